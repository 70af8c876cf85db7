#include "archive/zaduudecode.h"

#include "archive/zadcrc.h"
#include "archive/zadentrynames.h"
#include "archive/zadmimeheader.h"
#include "archive/zadhooks.h"
#include "rtl/sysutils.h"

#include <array>
#include <vector>

namespace {

constexpr int E_UNEXPECTEDEOL = 25177;
constexpr int E_LINEBEFOREBEGIN = 25241;
// A full data line is 61 characters; one running on past this is damaged.
constexpr std::size_t kLongestDataLine = 257;
// How many lines DecodeStreamToStream looks through for the first full line.
constexpr int kStreamSearchLines = 148;
constexpr std::size_t kOutputSize = 64 * 1024;

// 6-bit values by character, -1 for characters outside the alphabet.
struct TAlphabets {
    std::array<std::int8_t, 256> uu{}, xx{}, b64{};
    TAlphabets()
    {
        for (int c = 0; c < 256; ++c) {
            const char ch = static_cast<char>(c);
            uu[c] = static_cast<std::int8_t>(UUValue(ch));
            xx[c] = static_cast<std::int8_t>(XXValue(ch));
            b64[c] = -1;
        }
        // Mailers turn trailing zero characters into blanks.
        xx[' '] = 0;
        const char* b = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i)
            b64[static_cast<std::uint8_t>(b[i])] = static_cast<std::int8_t>(i);
    }
};
const TAlphabets& Alphabets()
{
    static const TAlphabets a;
    return a;
}

bool IsEndLine(const std::string& line) { return SameText(Trim(line), "end"); }

// The mode digits of a "begin" start line.
std::string StartMode(const std::string& line)
{
    std::size_t at = 6;
    while (at < line.size() && line[at] >= '0' && line[at] <= '9')
        ++at;
    return line.size() > 6 ? line.substr(6, at - 6) : std::string();
}

// Whether a line reads as a counted data line of an alphabet: its count
// and the characters it needs for that count are all in it.
bool FitsCounted(const std::string& line, const std::array<std::int8_t, 256>& t)
{
    if (line.empty() || t[static_cast<std::uint8_t>(line[0])] < 0)
        return false;
    const std::size_t needed = (static_cast<std::size_t>(t[static_cast<std::uint8_t>(line[0])]) + 2) / 3 * 4;
    if (line.size() - 1 < needed)
        return false;
    for (std::size_t i = 1; i <= needed; ++i)
        if (t[static_cast<std::uint8_t>(line[i])] < 0)
            return false;
    return true;
}

bool StartsWith(const std::string& line, const char* word) { return line.rfind(word, 0) == 0; }

// A decode table of a 64-character alphabet given by the text ("table" or
// "charmap" lines): the first occurrence of a character wins; a blank
// always counts as zero, as mailers turn trailing zero characters into blanks.
bool BuildAlphabet(const std::string& alphabet, std::array<std::int8_t, 256>& table)
{
    if (alphabet.size() != 64)
        return false;
    table.fill(-1);
    for (int i = 63; i >= 0; --i)
        table[static_cast<std::uint8_t>(alphabet[static_cast<std::size_t>(i)])] = static_cast<std::int8_t>(i);
    table[' '] = 0;
    return true;
}

// "size N" before a start line states the decoded size. Only a line that
// is the keyword and one word counts, so that prose beginning with "size"
// is passed over.
enum class TSizeLine { None, Number, Bad };
TSizeLine ReadSizeLine(const std::string& line)
{
    if (!StartsWith(line, "size "))
        return TSizeLine::None;
    const std::string word = Trim(line.substr(5));
    if (word.empty() || word.find_first_of(" \t") != std::string::npos)
        return TSizeLine::None;
    for (char c : word)
        if (c < '0' || c > '9')
            return TSizeLine::Bad;
    return TSizeLine::Number;
}

// A uuencoded or xxencoded line: its first character counts the bytes it
// carries, the others give them, four characters for three bytes. False
// when the count or a character it needs is outside the alphabet: the line
// is damaged and nothing of it is taken. Characters missing at the end (blanks
// a mailer cut) count as zero values; characters past the count are not read.
bool DecodeCountedLine(const std::string& line, const std::array<std::int8_t, 256>& t, std::vector<std::uint8_t>& out)
{
    const int n = line.empty() ? 0 : t[static_cast<std::uint8_t>(line[0])];
    if (n < 0)
        return false;
    const std::size_t needed = std::min(line.size() - 1, (static_cast<std::size_t>(n) + 2) / 3 * 4);
    for (std::size_t i = 1; i <= needed; ++i)
        if (t[static_cast<std::uint8_t>(line[i])] < 0)
            return false;
    const auto at = [&](std::size_t i) { return i < line.size() ? t[static_cast<std::uint8_t>(line[i])] : 0; };
    for (int done = 0, i = 1; done < n; done += 3, i += 4) {
        const int a = at(i), b = at(i + 1), c = at(i + 2), d = at(i + 3);
        const std::uint8_t bytes[3] = {static_cast<std::uint8_t>((a << 2) | (b >> 4)),
                                       static_cast<std::uint8_t>((b << 4) | (c >> 2)),
                                       static_cast<std::uint8_t>((c << 6) | d)};
        out.insert(out.end(), bytes, bytes + std::min(3, n - done));
    }
    return true;
}

} // namespace

// ---- Base64 groups ----------------------------------------------------------------------------

std::int32_t TUUDecode::DecodeBase64(const char* source, std::uint8_t* dest, std::int32_t count)
{
    const TAlphabets& tab = Alphabets();
    std::int32_t written = 0;
    int v[4] = {0, 0, 0, 0};
    for (std::int32_t i = 0; i + 4 <= count; i += 4) {
        bool pad[4];
        for (int k = 0; k < 4; ++k) {
            const char ch = source[i + k];
            pad[k] = ch == '=';
            const int value = tab.b64[static_cast<std::uint8_t>(ch)];
            if (value >= 0)
                v[k] = value;  // a foreign character keeps the position's last value
        }
        const int n = pad[2] ? 1 : pad[3] ? 2 : pad[0] ? 0 : 3;
        const std::uint8_t group[3] = {static_cast<std::uint8_t>((v[0] << 2) | (v[1] >> 4)),
                                       static_cast<std::uint8_t>((v[1] << 4) | (v[2] >> 2)),
                                       static_cast<std::uint8_t>((v[2] << 6) | v[3])};
        std::copy(group, group + n, dest + written);
        written += n;
    }
    return written;
}

std::int32_t TUUDecode::DecodeBase64(const char* source, std::int32_t count, TStream32& outStream)
{
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::max(count, 0)) / 4 * 3);
    const std::int32_t written = DecodeBase64(source, bytes.data(), count);
    return written == 0 || outStream.Write(bytes.data(), written) == written ? written : 0;
}

// The groups of a file's Base64 lines: a group may run on from one line
// into the next, so the characters of an unfinished one wait for it.
void TUUDecode::DecodeBase64Text(const char* text, std::size_t count)
{
    const auto decode = [this](const char* groups, std::size_t n) {
        const std::size_t at = m_block.size();
        m_block.resize(at + n / 4 * 3);
        const std::int32_t got = DecodeBase64(groups, m_block.data() + at, static_cast<std::int32_t>(n));
        m_block.resize(at + static_cast<std::size_t>(got));
    };
    if (!m_base64Rest.empty()) {
        const std::size_t take = std::min<std::size_t>(4 - m_base64Rest.size(), count);
        m_base64Rest.append(text, take);
        text += take;
        count -= take;
        if (m_base64Rest.size() < 4)
            return;
        decode(m_base64Rest.data(), 4);
    }
    const std::size_t whole = count / 4 * 4;
    decode(text, whole);
    m_base64Rest.assign(text + whole, count - whole);
}

// ---- The text read line by line ---------------------------------------------------------------

struct TUUDecode::TInput {
    std::unique_ptr<TStream32> part;  // a later part of a split set
    std::unique_ptr<TTextLineReader> lines;
    std::string back;  // a line put back, read again next
    bool hasBack = false;
    std::int64_t lastStart = 0, backStart = 0;  // where the line read last, and the one put back, start
    int volume = 0;
    int files = 0;  // files found so far, the place of the current one
    TTextScan scan;  // what the marker reader has learnt of the text
    TUnnamedEntries unnamed;  // names for attachments that name no file
    std::int64_t consumed = 0;
    std::int64_t count = 0;  // lines read
};

TUUDecode::TUUDecode(TComponent* owner) : TUnBase(owner) {}
TUUDecode::~TUUDecode() = default;

bool TUUDecode::SupportsType(TArcType type) const { return type == atUUE || type == atB64; }

void TUUDecode::InitRun(TStream32& inStream)
{
    m_in = std::make_unique<TInput>();
    m_in->lines = std::make_unique<TTextLineReader>(inStream, 0);
    m_block.clear();
    m_base64Rest.clear();
    m_marker = TTextMarker{};
    m_zipParts = false;
    m_file = TFile{};
    EntryWriteFailed = false;
    m_table = nullptr;
    m_custom.reset();
    m_leadChar = 'h';
    m_fullLineLength = 45;
    m_badHeader = m_damaged = false;
}

bool TUUDecode::ReadLine(bool skipLongLines, std::string& line)
{
    if (!m_in) {
        line.clear();
        return false;
    }
    if (m_in->hasBack) {
        line.swap(m_in->back);
        m_in->hasBack = false;
        m_in->lastStart = m_in->backStart;
        return true;
    }
    // A line too long for data ends the input: it stays ended.
    if (m_in->lines->Overlong()) {
        line.clear();
        return false;
    }
    m_in->lines->SkipLongLines = skipLongLines;
    if (!m_in->lines->Next(line)) {
        line.clear();
        return false;
    }
    m_in->lastStart = m_in->lines->LineStart();
    m_in->consumed += static_cast<std::int64_t>(line.size()) + 1;
    if (++m_in->count % 4096 == 0) {
        doBranchProgress(m_in->consumed, TotalUnpackedSize, TotalUnpackedSize);
        ProcessMessages();
    }
    return true;
}

void TUUDecode::UnreadLine(std::string& line)
{
    m_in->back.swap(line);
    m_in->hasBack = true;
    m_in->backStart = m_in->lastStart;
}

// The text's lines as the marker reader takes them: fgets, and a line given
// back read again.
struct TUUDecode::TLines : TTextLineSource {
    explicit TLines(TUUDecode& decoder) : u(decoder) {}
    bool NextLine(std::string& line) override { return u.fgets(line) >= 0; }
    void PutBack(std::string line) override { u.UnreadLine(line); }
    TUUDecode& u;
};

int TUUDecode::fgets(std::string& line) { return ReadLine(true, line) ? static_cast<int>(line.size()) : -1; }

int TUUDecode::GetString(std::string& line) { return ReadLine(false, line) ? static_cast<int>(line.size()) : -1; }

// ---- The run ----------------------------------------------------------------------------------

void TUUDecode::_Extract(TStream32*& inStream, TStream32* outStream)
{
    if (!inStream)
        return;
    try {
        InitRun(*inStream);
        HeaderList = std::make_unique<TUnBaseHeaderObj>();
        TotalPackedSize = TotalUnpackedSize = RemainingUnpackedSize = inStream->Size();
        while (!GetCancel() && !DiskFull && _Decode(inStream, outStream)) {
        }
    } catch (...) {
        // The count so far stands.
    }
    m_in.reset();
}

bool TUUDecode::_Decode(TStream32*& /*inStream*/, TStream32* outStream)
{
    std::string name;
    if (!get_outfname(name))
        return false;
    ++m_in->files;
    // An attachment that names no file is written under a name of its own,
    // the one the lister gives it, and says so.
    const bool unnamed = name.empty();
    if (unnamed)
        name = m_in->unnamed.Next();
    BeginFile(name, outStream);
    if (unnamed && m_file.selected)
        RaiseErrorStr(m_file.name, TUnnamedEntries::Remark(m_in->files, name), VolumeName, E_INVALIDFILENAME);
    bool reached = false;
    for (;;) {
        if (decode_file(m_file.out) == 0) {
            reached = true;
            break;
        }
        // The text ended before the data: the next part of a split set.
        if (GetCancel() || m_file.writeFailed || m_damaged || m_in->lines->Overlong() ||
            !InputIsArchiveFile || IsMimePart(m_marker.kind))
            break;
        std::string startName;
        if (!OpenNextPart(startName))
            break;
        if (m_zipParts && !startName.empty()) {
            // The ZIP part before ended with its text part.
            EndFile(true);
            BeginFile(startName, outStream);
        }
    }
    EndFile(reached);
    m_custom.reset();
    return !DiskFull && !GetCancel();
}

bool TUUDecode::get_outfname(std::string& name)
{
    m_badHeader = false;
    TLines lines(*this);
    std::string line;
    for (int searched = 0; !GetCancel() && !DiskFull && fgets(line) >= 0;) {
        if (++searched > MaxHeaderLines && MaxHeaderLines > 0)
            return false;
        if (ReadHeaderLine(line))
            continue;
        if (DiskFull || GetCancel() || m_badHeader)
            return false;
        const TTextMarker marker = ReadTextMarker(line, lines, m_in->scan);
        if (marker.kind == TTextEncoding::None)
            continue;
        m_marker = marker;
        // Named as the lister names it: the text's names are judged together.
        name = NameDecoder.UnixNameText(marker.name, TranslateOemChar);
        // Mode 999 marks a set of ZIP parts: each text part carries one ZIP
        // part, a file of its own named by the text part's start line.
        m_zipParts = marker.kind == TTextEncoding::UU && StartMode(line) == "999";
        if (m_zipParts)
            ArcType = atZipMV;
        if (marker.kind == TTextEncoding::UU)
            Algorithm = uudecode;
        else if (marker.kind == TTextEncoding::Base64Begin || marker.kind == TTextEncoding::Base64Mime)
            Algorithm = B64Decode;
        m_table = nullptr;
        m_base64Rest.clear();
        // A MIME part's header was read to its end with the marker.
        if (marker.kind == TTextEncoding::UU)
            get_encmethod(!m_custom);
        return true;
    }
    return false;
}

bool TUUDecode::ReadHeaderLine(const std::string& line)
{
    m_badHeader = false;
    std::string alphabet;
    if (line == "table") {
        // The alphabet follows on two lines of 32 characters.
        std::string first, second;
        if (fgets(first) < 32 || fgets(second) < 32)
            m_badHeader = true;
        else
            alphabet = first.substr(0, 32) + second.substr(0, 32);
    } else if (StartsWith(line, "charmap ")) {
        alphabet = line.substr(8);
    } else {
        const TSizeLine size = ReadSizeLine(line);
        m_badHeader = size == TSizeLine::Bad;
        if (size == TSizeLine::None)
            return false;
    }
    if (!alphabet.empty()) {
        m_custom = std::make_unique<TTable>();
        m_badHeader = !BuildAlphabet(alphabet, *m_custom);
    }
    if (m_badHeader) {
        RaiseErrorStr(ArchiveFile(), line, VolumeName, E_BADHEADR);
        return false;
    }
    return true;
}

void TUUDecode::get_encmethod(bool detectAlphabet)
{
    std::string line;
    // Where the data begin: at a line read ahead and given back, if any.
    std::int64_t dataStart = m_in->hasBack ? m_in->backStart : m_in->lines->Position();
    while (GetString(line) == 0)
        dataStart = m_in->lines->Position();
    if (line.empty())
        return;  // the input ended: the alphabet is set by the data of the next part
    if (!IsEndLine(line)) {
        // Whether the lines are uuencoded or xxencoded is judged on all of
        // them, as the lister judges it: a short first line of letters and
        // digits may read in both alphabets.
        if (detectAlphabet)
            m_evidence = CountedLinesAreXX(m_in->lines->Stream(), dataStart) ? 1 : 0;
        EncMethodSetup(line, detectAlphabet);
        m_evidence = -1;
    }
    UnreadLine(line);
}

void TUUDecode::EncMethodSetup(const std::string& firstLine, bool detectAlphabet)
{
    const TAlphabets& tab = Alphabets();
    if (!detectAlphabet) {
        m_table = m_custom ? m_custom.get() : m_table ? m_table : &tab.xx;
    } else {
        const bool xx = m_evidence >= 0 ? m_evidence == 1 : !FitsCounted(firstLine, tab.uu);
        m_table = xx ? &tab.xx : &tab.uu;
        Algorithm = xx ? xxdecode : uudecode;
    }
    m_leadChar = firstLine.empty() ? '\0' : firstLine[0];
    m_fullLineLength = std::max<int>((*m_table)[static_cast<std::uint8_t>(m_leadChar)], 0);
}

int TUUDecode::decode_file(TStream32* outStream)
{
    m_damaged = false;
    std::string line;
    int result = 1;
    bool stopped = false;  // left before the end of the input
    std::string pendingEnd;  // a MIME part's line end, written when a line follows it
    while (!GetCancel() && GetString(line) >= 0) {
        if (m_marker.kind == TTextEncoding::UU) {
            if (IsEndLine(line)) {
                result = 0;
                stopped = true;
                break;
            }
            if (line.empty())
                continue;
            if (!m_table)
                EncMethodSetup(line, !m_custom);
            const auto inAlphabet = [&](std::size_t i) {
                return i < line.size() && (*m_table)[static_cast<std::uint8_t>(line[i])] >= 0;
            };
            if (line.size() > kLongestDataLine && (*m_table)[static_cast<std::uint8_t>(line[0])] == m_fullLineLength &&
                inAlphabet(kLongestDataLine - 1) && inAlphabet(kLongestDataLine))
                RaiseErrorStr(VolumeName, "", "0", E_UNEXPECTEDEOL);
            if (!DecodeCountedLine(line, *m_table, m_block)) {
                // With no checksum, a character foreign to the alphabet is
                // the only sign of damage: the file is not written wrong.
                m_damaged = stopped = true;
                if (m_file.selected)
                    RaiseErrorStr(m_file.name, "line " + std::to_string(m_in->count) + " holds a character outside the alphabet",
                                  VolumeName, E_BADBLOCK);
                break;
            }
        } else if (m_marker.kind == TTextEncoding::MimeQuoted || m_marker.kind == TTextEncoding::MimeAsIs) {
            // The data run to the boundary, whose line end is its own.
            if (IsMimeBoundaryLine(line, m_marker.boundaries)) {
                result = 0;
                stopped = true;
                break;
            }
            const auto lineEnd = static_cast<std::size_t>(m_in->lines->Position() - m_in->lastStart) - line.size();
            bool soft = false;
            const std::string bytes = m_marker.kind == TTextEncoding::MimeQuoted ? QuotedPrintableLine(line, soft) : line;
            m_block.insert(m_block.end(), pendingEnd.begin(), pendingEnd.end());
            m_block.insert(m_block.end(), bytes.begin(), bytes.end());
            pendingEnd = soft || lineEnd == 0 ? "" : lineEnd == 1 ? "\n" : "\r\n";
        } else {
            if (m_marker.kind == TTextEncoding::Base64Begin && line == "====") {
                result = 0;
                stopped = true;
                break;
            }
            if (!IsBase64Line(line)) {
                // A MIME part's data ends at any line that is no Base64 (its
                // boundary, an empty line), which may start the next file.
                if (m_marker.kind == TTextEncoding::Base64Mime) {
                    UnreadLine(line);
                    result = 0;
                }
                stopped = true;
                break;
            }
            DecodeBase64Text(line.data(), line.size());
        }
        if (m_block.size() >= kOutputSize && !WriteBuf(outStream)) {
            stopped = true;
            break;
        }
    }
    // A MIME part that no multipart holds ends with the text, its last
    // line end with it; one inside a multipart is cut short without its
    // boundary.
    if (!stopped && !GetCancel() && !m_in->lines->Overlong() && IsMimePart(m_marker.kind) &&
        m_marker.boundaries.empty()) {
        m_block.insert(m_block.end(), pendingEnd.begin(), pendingEnd.end());
        result = 0;
    }
    if (result == 0 && m_base64Rest.size() >= 2) {
        // A last group written without its "=" padding.
        m_base64Rest.resize(4, '=');
        DecodeBase64Text("", 0);
    }
    m_base64Rest.clear();
    WriteBuf(outStream);
    return result;
}

bool TUUDecode::WriteBuf(TStream32* outStream)
{
    if (!m_file.readOver && !m_block.empty() && !m_file.writeFailed) {
        WriteBlockProc(outStream, m_block.data(), false, 0, static_cast<std::int32_t>(m_block.size()), dtData);
        m_file.writeFailed = EntryWriteFailed || DiskFull;
    }
    m_block.clear();
    return !m_file.writeFailed;
}

bool TUUDecode::OpenNextPart(std::string& startName)
{
    std::string name = GetNextVolName(ArchiveFile(), ++m_in->volume, NextVolumeName, VolumeLongFilenames);
    if (name.empty() || (!OnNextVolume && !FileExists(name)) || !GetNextVolume(name, m_in->volume))
        return false;
    auto part = std::make_unique<TFileStream32>(name, fmOpenRead | fmShareDenyWrite);
    if (!part->Valid()) {
        RaiseErrorStr(name, "", IntToStr(m_in->volume), E_OPENERR);
        return false;
    }
    VolumeName = name;
    m_in->part = std::move(part);
    get_start(*m_in->part, startName);
    return true;
}

void TUUDecode::get_start(TStream32& inStream, std::string& name)
{
    name.clear();
    m_in->lines = std::make_unique<TTextLineReader>(inStream, 0);
    m_in->hasBack = false;
    // Before the first data line nothing tells data from other text.
    if (m_marker.kind != TTextEncoding::UU || !m_table)
        return;
    // A later part may repeat the start line or carry other text before
    // its data; data with no start line is noted.
    std::string line;
    while (GetString(line) >= 0) {
        if (line.empty())
            continue;
        const TTextMarker start = StartLineMarker(line);
        if (start.kind == TTextEncoding::UU) {
            name = NameDecoder.UnixNameText(start.name, TranslateOemChar);
            return;
        }
        if (IsEndLine(line)) {
            UnreadLine(line);
            return;
        }
        if (!FitsCounted(line, *m_table))
            continue;
        RaiseErrorStr(VolumeName,
                      "line starting with " + std::to_string(static_cast<std::uint8_t>(line[0])) + " found before \"begin\"",
                      "0", E_LINEBEFOREBEGIN);
        UnreadLine(line);
        return;
    }
}

// ---- One file's output ------------------------------------------------------------------------

void TUUDecode::BeginFile(const std::string& name, TStream32* outStream)
{
    // With nothing to write, the lines are still passed over, so that the
    // next file is found after them.
    StoredName = name;
    InflateRec = TInflateRec{};
    m_file = TFile{};
    m_file.name = name;
    m_file.out = m_file.given = outStream;
    // The masks select files as the lister names them; the others are read over.
    m_file.readOver = true;
    m_file.selected = CheckWildCard2(this, StoredName, FileSpec, RecurseDirs, &ExcludeSpec);
    if (!m_file.selected)
        return;
    if (FileAccessMethod == faFile)
        SetFilename(StoredName);
    else
        Filename = StoredName;
    m_file.refused = FilenameRefused;
    m_file.extract = !m_file.refused && doOnBegin(false);
    if (!m_file.extract)
        return;
    m_file.name = Filename;
    m_file.opened = Open_OutFile(m_file.out, Filename, StoredName);
    m_file.readOver = !m_file.opened;
    if (!m_file.opened) {
        ReportOpenFailure(Filename);
        FailEntry(InflateRec);
    }
}

void TUUDecode::EndFile(bool reached)
{
    TFile& f = m_file;
    if (!reached && !f.writeFailed && !m_damaged && !GetCancel() && f.selected)
        RaiseErrorStr(f.name, "", VolumeName, E_EOLNOTFOUND);
    const bool good = reached && !f.writeFailed && !m_damaged && !GetCancel() && f.opened;
    if (f.opened) {
        if (good) {
            // The start line's mode, as uudecode gives it (never set-user-id,
            // set-group-id or sticky).
            TEntryStamp stamp;
            if (m_marker.mode >= 0)
                stamp.Mode = m_marker.mode & 0777;
            CloseAndSetDate(f.out, Filename, ArchiveDate, 0, stamp);
        } else {
            FailEntry(InflateRec);
            DiscardOutput(f.out, Filename);
        }
        if (FileAccessMethod == faFile && f.out && f.out != f.given)
            delete f.out;
    }
    if (f.refused || f.opened || f.extract) {
        if (!good)
            ForceCrcFail = true;
        Crc32Val = 0;
        doOnEnd(32, 0);
    }
    m_file = TFile{};
}

// ---- Bare encoded lines -----------------------------------------------------------------------

bool TUUDecode::DecodeStreamToStream(TStream32& inStream, TStream32& outStream, TDecodeMethod method)
{
    // Bare encoded lines, with no start line: the data begins at the first
    // full line of the method (61 characters led by "M" or "h" for 45
    // bytes, 76 Base64 characters).
    const bool counted = method != B64Decode;
    const char lead = method == uudecode ? 'M' : 'h';
    const std::size_t full = counted ? 61 : 76;
    const TFileAccessMethod access = FileAccessMethod;
    FileAccessMethod = faFile;
    InitRun(inStream);
    m_marker.kind = counted ? TTextEncoding::UU : TTextEncoding::Base64Mime;
    m_file.name = ArchiveFile();
    Algorithm = method;
    std::string line;
    bool found = false;
    for (int examined = 0; examined < kStreamSearchLines && GetString(line) >= 0; ++examined) {
        if (counted && examined == 0 && (line.empty() || (line[0] != 'M' && line[0] != 'h'))) {
            RaiseErrorStr(ArchiveFile(), "", VolumeName, E_UNSUPPORTEDMETHOD);
            break;
        }
        if (line.size() == full && (!counted || line[0] == lead) && (counted || IsBase64Line(line))) {
            found = true;
            UnreadLine(line);
            break;
        }
    }
    int result = 1;
    if (found) {
        if (counted)
            get_encmethod(true);
        result = decode_file(&outStream);
    }
    // Bare Base64 lines have no end line: they end with the text.
    const bool ended = found && !m_file.writeFailed && !m_damaged && !m_in->lines->Overlong() && (result == 0 || !counted);
    outStream.Seek(0, soBeginning);
    m_in.reset();
    m_file = TFile{};
    FileAccessMethod = access;
    return ended;
}
