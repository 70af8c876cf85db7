// The extractor of text archives, TUUDecode: every uuencoded, xxencoded,
// "begin-base64" file and every attachment of a mail message in a text, one
// after the other (a loop, so a text of many attachments needs no deeper
// stack). The start lines are those the lister and detection accept
// (zadtextmark.h).
//
// A file's data ends at its end line: "end" for uuencoding and
// xxencoding, "====" for begin-base64; a MIME part's at the boundary after
// it (a Base64 part's at any line that is no Base64, an empty line too),
// or with the text where no multipart holds it. A part whose multipart
// boundary never comes is cut short. Whether the counted lines
// are uuencoded or xxencoded is told by the first data line. A text that
// ends first continues in the next part of a split set (name.uue,
// name.uu1, ...) when OnNextVolume grants it or the part exists; a file
// whose end is not reached fails (25178 "EOL not found") and leaves
// nothing. There is no checksum: a file passes when its end was reached
// and no data line held a character outside the alphabet (25116).
//
// Lines before a start line may give the alphabet ("table" and two lines
// of 32 characters, or "charmap" and 64 characters) or the size ("size"
// and a number; another word there ends the run with 25114). With the
// mode 999 the text parts carry the parts of a split ZIP archive, each
// written to a file of its own named by its part's start line.
#pragma once

#include "archive/zadtextmark.h"
#include "archive/zadunbase.h"
#include "archive/zadvolume.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum TDecodeMethod { uudecode, xxdecode, B64Decode };

class TUUDecode : public TUnBase {
public:
    explicit TUUDecode(TComponent* owner = nullptr);
    ~TUUDecode() override;

    bool SupportsType(TArcType type) const override;

    // Decodes the first encoded data of a stream of bare encoded lines (no
    // start line) into outStream, which is then at its start. The data
    // begins at the first full line of the method within the first 148;
    // uuencoded and xxencoded data ends at its "end" line, Base64 at a
    // line that is no Base64. False when no data was found, the first line
    // is no uuencoded or xxencoded line (25326), a data line is damaged
    // (25116) or the end line is missing.
    bool DecodeStreamToStream(TStream32& inStream, TStream32& outStream, TDecodeMethod method);
    // Decodes count characters of Base64 text without line breaks into
    // outStream, four characters at a time (a rest under four is ignored):
    // "=" third gives one byte, "=" fourth two, "=" first none; a foreign
    // character keeps the value its position had in the group before.
    // The result is the number of bytes written.
    static std::int32_t DecodeBase64(const char* source, std::int32_t count, TStream32& outStream);
    // The same into dest, which has room for count / 4 * 3 bytes; the
    // result is the number of bytes put there.
    static std::int32_t DecodeBase64(const char* source, std::uint8_t* dest, std::int32_t count);
    void _Extract(TStream32*& inStream, TStream32* outStream) override;

    // The steps of a run, in the order _Extract takes them. InitRun starts
    // reading a text from its first line (the run does it); the steps then
    // read on from where the last one stopped.
    void InitRun(TStream32& inStream);
    // Decodes the next encoded file of the text: get_outfname, the file's
    // output, decode_file and, when the text ends before the file's end
    // line, get_start on each further part of a split set. False when no
    // file is left or the run must end (cancelled, disk full).
    bool _Decode(TStream32*& inStream, TStream32* outStream);
    // Reads up to the start line of the next file (in MaxHeaderLines lines
    // when that is set) and gives its name; lines before it may give the
    // alphabet ("table", "charmap") or the size ("size"). A MIME part's
    // header lines are read over up to its data. For uuencoded and
    // xxencoded data get_encmethod then sets the alphabet. False when the
    // text ends first or a header line is malformed (25114).
    bool get_outfname(std::string& name);
    // Looks at the data lines of the file just found (the first put back
    // for decode_file) and sets the alphabet from them with EncMethodSetup;
    // without detectAlphabet the alphabet a "table" or "charmap" gave stays.
    void get_encmethod(bool detectAlphabet);
    // The alphabet of counted lines: the one all the file's lines read in
    // best (get_encmethod judges them), or where they were not judged (the
    // data start in a later part) uuencode when the first data line reads
    // as uuencoded, xxencode otherwise; LeadChar becomes the line's first
    // character and FullLineLength the number of bytes it counts.
    void EncMethodSetup(const std::string& firstLine, bool detectAlphabet);
    // Decodes data lines into the output block, written to outStream
    // through WriteBuf, up to the file's end line: 0 when it was reached,
    // 1 when the input ended first or decoding stopped (cancelled, the
    // output failed, a damaged line: DataDamaged, reported with 25116).
    int decode_file(TStream32* outStream);
    // Goes on in the next part of a split set: its lines are read up to
    // the data. A repeated start line gives its name; data with no start
    // line before it is reported (25241) and decoded.
    void get_start(TStream32& inStream, std::string& name);
    // The next line of the text without its line end (a line feed or a
    // carriage return and a line feed); -1 at the end of the input.
    // fgets passes over lines too long for any encoding (prose between
    // files); GetString, which reads data, ends the input at such a line.
    int fgets(std::string& line);
    int GetString(std::string& line);
    // Writes the decoded bytes collected so far to outStream; false once
    // the current file's output failed.
    bool WriteBuf(TStream32* outStream);

    // The working state the steps leave: the first character of the
    // current file's first data line, the bytes it counts, and whether a
    // data line of it was damaged.
    char LeadChar() const { return m_leadChar; }
    int FullLineLength() const { return m_fullLineLength; }
    bool DataDamaged() const { return m_damaged; }

    // The method of the last uuencoded, xxencoded or Base64 file decoded:
    // an output, each file being decoded as its start line says (a value
    // set beforehand is not read).
    TDecodeMethod Algorithm = uudecode;
    // How many lines are searched for the start of the next file; 0 (the
    // default) searches the whole text, as the lister does, so a file after
    // a long letter is found by both.
    int MaxHeaderLines = 0;
    TNextVolumeName NextVolumeName = nvChangeExt;
    bool VolumeLongFilenames = false;
    // The first part number the options form offers for a split set. It is
    // kept for the form alone: decoding finds the parts by their names and
    // never reads it. A value above 10 is kept as 10.
    std::uint8_t VolumeStartNum() const { return m_volumeStartNum; }
    void SetVolumeStartNum(std::uint8_t number) { m_volumeStartNum = number > 10 ? 10 : number; }

private:
    struct TInput;
    struct TLines;
    // The file being decoded: where its bytes go and how it ends.
    struct TFile {
        std::string name;  // the name its errors carry
        TStream32* out = nullptr;    // its output, opened for it
        TStream32* given = nullptr;  // the run's output stream
        bool selected = true, refused = false, extract = false, opened = false, writeFailed = false;
        // Its lines are read over, not written (not selected, refused,
        // declined by OnBegin, or its output could not be opened).
        bool readOver = false;
    };
    using TTable = std::array<std::int8_t, 256>;
    // Takes a line before a start line that sets the alphabet ("table",
    // "charmap") or states the size ("size"); a malformed one is reported
    // (25114) and sets m_badHeader, which ends the run.
    bool ReadHeaderLine(const std::string& line);
    bool ReadLine(bool skipLongLines, std::string& line);
    void UnreadLine(std::string& line);
    void DecodeBase64Text(const char* text, std::size_t count);
    // Opens the next part of a split set and reads up to its data; false
    // when there is none or it is refused or cannot be opened.
    bool OpenNextPart(std::string& startName);
    void BeginFile(const std::string& name, TStream32* outStream);
    void EndFile(bool reached);
    std::unique_ptr<TInput> m_in;
    std::vector<std::uint8_t> m_block;      // decoded bytes not yet written
    std::string m_base64Rest;               // characters of an unfinished Base64 group
    TTextMarker m_marker;                   // the start of the current file
    bool m_zipParts = false;                // mode 999: each part a file of its own
    TFile m_file;
    const TTable* m_table = nullptr;        // the alphabet of counted lines
    std::unique_ptr<TTable> m_custom;       // the alphabet the header gave
    // The judgement of all the lines for EncMethodSetup: 1 xxencoded, 0
    // uuencoded, -1 none.
    int m_evidence = -1;
    char m_leadChar = 'h';
    int m_fullLineLength = 45;
    bool m_badHeader = false;
    bool m_damaged = false;
    std::uint8_t m_volumeStartNum = 0;
};
