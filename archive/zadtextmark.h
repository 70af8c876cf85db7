// Uuencoded, xxencoded and Base64 text archives have no binary headers: a
// marker line starts each encoded file, and the encoded lines themselves
// say how many bytes they carry. Type detection and the lister both read
// them here, so that the type, the entry and its size always agree.
//
//   begin 644 name (or 0644)            uuencoded or xxencoded lines, then
//   M<60 characters: 45 bytes>          a line of no bytes and "end"; the
//   `                                   first character of a line gives
//   end                                 the bytes it carries
//
//   begin-base64 644 name               Base64 lines, then "===="
//
//   Content-Type: ...; name="name"      a MIME part: header fields in any
//   Content-Transfer-Encoding: base64   order, folded or not, that say the
//   Content-Disposition: attachment;    part is Base64 and name a file (or
//     filename="name"                   make it an attachment); an empty
//                                       line, then Base64 lines up to an
//                                       empty line or a "--" boundary
//
// Start lines are read without regard to case. The mode is one to four
// octal digits, as uuencode writes it ("begin 0 name" for a file of mode 0).
#pragma once

#include "archive/zadconsts.h"
#include "archive/zadstreams.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// MimeQuoted and MimeAsIs are MIME parts whose data are quoted-printable,
// or the file's bytes as they are (7bit, 8bit, binary).
enum class TTextEncoding { None, UU, Base64Begin, Base64Mime, MimeQuoted, MimeAsIs };
inline bool IsMimePart(TTextEncoding kind)
{
    return kind == TTextEncoding::Base64Mime || kind == TTextEncoding::MimeQuoted || kind == TTextEncoding::MimeAsIs;
}

struct TTextMarker {
    TTextEncoding kind = TTextEncoding::None;
    std::string name;             // the encoded file's name; may be empty
    std::int64_t dataStart = 0;   // where the lines after the marker begin
    std::int32_t mode = -1;       // the start line's octal permission bits (-1: none)
    // A MIME part's: the boundaries of the multiparts read before it, at
    // one of which its data end. None known, its data end with the text.
    std::vector<std::string> boundaries;
};

// What a scan of a text has learnt on its way: the boundaries of the
// multiparts whose headers it has read.
struct TTextScan {
    std::vector<std::string> boundaries;
};

// Where a marker's further lines come from (the lister's reader of the
// text, the extractor's): the next line without its line end, and a line
// given back, which the next call returns again.
class TTextLineSource {
public:
    virtual ~TTextLineSource() = default;
    virtual bool NextLine(std::string& line) = 0;
    virtual void PutBack(std::string line) = 0;
};

// The encoded file that line (just taken from lines) starts, kind None when
// it starts none. The marker reads on from lines as far as it needs and
// gives back the line after it where that is no part of it:
// - a start line ("begin", a mode, a name): where the mode is none a
//   writer gives a file of its own (6xx and 7xx) the line after it must be
//   encoded data, as prose beginning with "begin 2 ..." is no file;
// - a MIME part: its whole header, up to the empty line after it, whose
//   fields say it carries a file (zadmimeheader.h). An attachment that
//   names no file has an empty name. A multipart's header adds its
//   boundary to the scan.
TTextMarker ReadTextMarker(const std::string& line, TTextLineSource& lines, TTextScan& scan);

// A start line alone, as a later part of a split file repeats it: its
// kind, mode and name (none for other lines).
TTextMarker StartLineMarker(std::string_view line);

// The kind of the first marker of a text, read through the whole of it
// (detection): a start line, a MIME part that carries a file, or any MIME
// part in Base64. A line holding a NUL byte ends the search: the file is
// no text.
TTextEncoding FirstTextMarker(TStream32& stream);

// atUUE for uuencoded and xxencoded text, atB64 for Base64, atNA for none.
TArcType TextArcType(TTextEncoding kind);

// What the encoded lines of a file read as: the bytes its sound lines
// decode to, counted up to its end (its end line; for a MIME part the
// boundary after it, a Base64 part's any line that is no Base64, or the
// text's end where no boundary is known), and, where that end is not
// reached, why not: a line foreign to the encoding (counted from
// dataStart, the first being 1) or the text ending first.
struct TTextSize {
    std::int64_t bytes = 0;
    bool whole = false;
    std::int64_t badLine = 0;  // 0: no foreign line; the text ended first
    // What the lister says of a file that is not whole.
    std::string Damage() const;
};
TTextSize DecodedTextSize(TStream32& stream, const TTextMarker& marker);

// Whether the counted lines from dataStart are xxencoded: judged on all of
// them, not on the first alone (a short line of letters and digits reads in
// both alphabets): the alphabet in which they read whole to their end line,
// else the one in which they read further; uuencoding when both read alike.
bool CountedLinesAreXX(TStream32& stream, std::int64_t dataStart);

// One encoded file of a text: its marker, where the marker's first line
// starts and what its lines decode to.
struct TTextEntry {
    TTextMarker marker;
    std::int64_t markerStart = 0;
    TTextSize decoded;
};
// Every encoded file of a text, found line by line through the whole text
// as the extractor finds them (ReadTextMarker): start lines that name a
// file, MIME parts that carry one. Without sizes, what the files' lines
// decode to is not read (names alone are wanted).
std::vector<TTextEntry> FindTextEntries(TStream32& stream, bool sizes = true);

// The 6-bit value of a uuencoded or xxencoded character; -1 for none.
int UUValue(char c);
int XXValue(char c);
bool IsBase64Char(char c);
// A line of Base64 characters and '=' padding (not empty).
bool IsBase64Line(std::string_view line);

// Longer lines belong to no encoding this library reads.
inline constexpr std::size_t kMaxTextLine = 4096;

// Reads the lines of a stream from a position, without their line ends.
class TTextLineReader {
public:
    TTextLineReader(TStream32& stream, std::int64_t from);
    // The next line; false at the end of the stream or for a line longer
    // than kMaxTextLine (Overlong() tells which).
    bool Next(std::string& line);
    bool Overlong() const { return m_overlong; }
    // Where the next line starts.
    std::int64_t Position() const { return m_pos - (m_len - m_at); }
    // Where the line Next gave last starts.
    std::int64_t LineStart() const { return m_lineStart; }
    TStream32& Stream() const { return m_stream; }
    // Pass over lines longer than kMaxTextLine instead of stopping at them
    // (a search for marker lines in prose).
    bool SkipLongLines = false;

private:
    bool Fill();
    TStream32& m_stream;
    std::int64_t m_pos;
    std::vector<char> m_buffer;
    std::int32_t m_at = 0;
    std::int32_t m_len = 0;
    bool m_overlong = false;
    std::int64_t m_lineStart = 0;
};
