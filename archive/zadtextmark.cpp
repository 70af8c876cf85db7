#include "archive/zadtextmark.h"

#include "archive/zadgbls.h"
#include "archive/zadmimeheader.h"
#include "rtl/sysutils.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

const std::string_view kBeginBase64 = "begin-base64 ";
// The xxencode alphabet: a character's place is its 6-bit value.
const std::string_view kXXAlphabet = "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// The mode of a start line: octal digits, then a blank or the line's end
// (a line that names no file); false for anything else. The permission bits are those of one to four digits; a
// longer run is a mode all the same (uudecode takes it), but gives none
// (-1), and is not counted into a number.
bool ReadMode(std::string_view line, std::size_t at, std::int32_t& mode)
{
    std::int32_t value = 0;
    std::size_t digits = 0;
    for (; at < line.size() && line[at] >= '0' && line[at] <= '7'; ++at, ++digits)
        if (digits < 4)
            value = value * 8 + (line[at] - '0');
    if (digits == 0 || (at < line.size() && line[at] != ' '))
        return false;
    mode = digits <= 4 ? value : -1;
    return true;
}

// The name behind the mode of a start line, which ends at a blank; empty
// when the line names no file.
std::string NameAfterMode(std::string_view line, std::size_t modeAt)
{
    const std::size_t blank = line.find(' ', modeAt);
    if (blank == std::string_view::npos || blank + 1 >= line.size())
        return {};
    std::string name;
    int pos = static_cast<int>(blank + 1);
    if (line[blank + 1] != '"' && line[blank + 1] != '\0')
        GetFilenameFromBuffer(line.data(), static_cast<int>(line.size()), pos, name);
    return name;
}

// Whether a start line's mode is one that writers give files of their own
// (6xx and 7xx, also written 06xx and 07xx), or 999, which marks a part of
// a split ZIP archive: such a line starts a file whatever follows it.
bool UsualMode(std::string_view line, std::size_t modeAt)
{
    const std::string_view mode = line.substr(modeAt, line.find(' ', modeAt) - modeAt);
    if (mode == "999")
        return true;
    const std::string_view digits = mode.size() > 1 && mode[0] == '0' ? mode.substr(1) : mode;
    return digits.size() >= 3 && (digits[0] == '6' || digits[0] == '7');
}

using TCountOf = int (*)(char c);

// uuencoded or xxencoded lines read in one alphabet: each starts with the
// count of bytes it carries and holds the characters that many bytes need;
// a line of no bytes or the line "end" closes the data. sound counts the
// lines that read, the evidence for the alphabet. Read as the extractor
// reads them (asEvidence false), a line may lack characters at its end
// (blanks, the value 0 of old uuencoders, that a mailer cut) and have more
// than its count needs. As evidence for the alphabet, a line must hold the
// characters its count needs and at most one more (a check character some
// encoders add): a line of letters and digits may read in both alphabets,
// but its length fits the count of one alone.
struct TCountedLines {
    TTextSize size;
    std::int64_t sound = 0;
};

TCountedLines CountedLines(TStream32& stream, std::int64_t from, TCountOf value, bool asEvidence)
{
    TTextLineReader lines(stream, from);
    std::string line;
    TCountedLines r;
    const auto foreign = [&r] {
        r.size.badLine = r.sound + 1;
        return r;
    };
    while (lines.Next(line)) {
        // An empty line is passed over, as the extractor passes it over (an
        // old uuencoder's line of no bytes, a blank, that a mailer cut).
        if (line.empty())
            continue;
        // Blanks are data in uuencoding (the value 0): only "end" is trimmed.
        const int count = value(line[0]);
        // The line of no bytes carries nothing else: a line of data whose
        // count reads as 0 in the other alphabet ('+' is 11 bytes in
        // uuencoding) is no end.
        if (SameText(Trim(line), "end") || (count == 0 && line.find_first_not_of(' ', 1) == std::string::npos)) {
            r.size.whole = true;
            return r;
        }
        if (count <= 0)
            return foreign();
        size_t needed = (static_cast<size_t>(count) * 4 + 2) / 3;
        if (asEvidence && (line.size() - 1 < needed || line.size() - 1 > (static_cast<size_t>(count) + 2) / 3 * 4 + 1))
            return foreign();
        needed = std::min(needed, line.size() - 1);
        for (size_t i = 1; i <= needed; ++i)
            if (value(line[i]) < 0)
                return foreign();
        r.size.bytes += count;
        ++r.sound;
    }
    if (lines.Overlong())
        return foreign();
    return r;
}

// Whether a line is counted data of an alphabet by its length too: the
// characters its count needs and at most one more, or the line of no bytes.
bool CountedLineFits(std::string_view line, TCountOf value)
{
    const int count = line.empty() ? -1 : value(line[0]);
    if (count < 0)
        return false;
    if (count == 0)
        return line.find_first_not_of(' ', 1) == std::string_view::npos;
    const size_t needed = (static_cast<size_t>(count) * 4 + 2) / 3;
    if (line.size() - 1 < needed || line.size() - 1 > (static_cast<size_t>(count) + 2) / 3 * 4 + 1)
        return false;
    for (size_t i = 1; i <= needed; ++i)
        if (value(line[i]) < 0)
            return false;
    return true;
}

// Whether the line after a start line is where the file's data begins.
bool DataFollows(TTextEncoding kind, std::string_view next)
{
    if (kind == TTextEncoding::Base64Begin)
        return next == "====" || IsBase64Line(next);
    return SameText(Trim(std::string(next)), "end") || CountedLineFits(next, UUValue) || CountedLineFits(next, XXValue);
}

// Multiparts nest a few levels; a text naming more boundaries than this
// keeps the latest.
constexpr std::size_t kMaxBoundaries = 64;

// Reads a line source on to the empty line that ends a MIME part's header.
TTextMarker ReadMimePart(const std::string& first, TTextLineSource& lines, TTextScan& scan)
{
    TMimeHeader header;
    std::string stop;
    const TMimeBlockEnd end =
        ReadMimeHeader(first, [&lines](std::string& line) { return lines.NextLine(line); }, header, stop);
    const std::string boundary = header.Boundary();
    if (!boundary.empty() && std::find(scan.boundaries.begin(), scan.boundaries.end(), boundary) == scan.boundaries.end()) {
        if (scan.boundaries.size() == kMaxBoundaries)
            scan.boundaries.erase(scan.boundaries.begin());
        scan.boundaries.push_back(boundary);
    }
    bool dataFollows = end == TMimeBlockEnd::EmptyLine;
    if (end == TMimeBlockEnd::OtherLine) {
        // A mailer that left out the empty line has Base64 data right
        // behind the header; any other line may start something else.
        dataFollows = header.Transfer() == TMimeTransfer::Base64 && IsBase64Line(stop);
        lines.PutBack(std::move(stop));
    }
    if (!dataFollows || !header.CarriesFile())
        return {};
    TTextMarker m;
    switch (header.Transfer()) {
    case TMimeTransfer::Base64: m.kind = TTextEncoding::Base64Mime; break;
    case TMimeTransfer::QuotedPrintable: m.kind = TTextEncoding::MimeQuoted; break;
    default: m.kind = TTextEncoding::MimeAsIs; break;
    }
    m.name = header.FileName();
    m.boundaries = scan.boundaries;
    return m;
}

// The bytes of a quoted-printable or as-is part's lines, up to the boundary
// after them; the line end before the boundary belongs to the boundary.
TTextSize MimeLinesSize(TStream32& stream, const TTextMarker& marker)
{
    TTextLineReader lines(stream, marker.dataStart);
    std::string line;
    TTextSize r;
    std::int64_t read = 0;
    std::int64_t pendingEnd = 0;  // the line end before the line read next
    while (lines.Next(line)) {
        ++read;
        if (IsMimeBoundaryLine(line, marker.boundaries)) {
            r.whole = true;
            return r;
        }
        const std::int64_t lineEnd = lines.Position() - lines.LineStart() - static_cast<std::int64_t>(line.size());
        bool soft = false;
        const std::size_t bytes = marker.kind == TTextEncoding::MimeQuoted ? QuotedPrintableLine(line, soft).size() : line.size();
        r.bytes += pendingEnd + static_cast<std::int64_t>(bytes);
        pendingEnd = soft ? 0 : lineEnd;
    }
    if (lines.Overlong()) {
        r.badLine = read + 1;
        return r;
    }
    // The part ends with the text where no multipart holds it.
    r.bytes += pendingEnd;
    r.whole = marker.boundaries.empty();
    return r;
}

// A MIME field saying its part is in Base64.
bool IsBase64EncodingField(const std::string& line)
{
    if (!IsMimeFieldLine(line))
        return false;
    const std::size_t colon = line.find(':');
    return SameText(Trim(line.substr(0, colon)), "Content-Transfer-Encoding") &&
           SameText(Trim(line.substr(colon + 1)), "base64");
}

// The lines of a reader as a line source that can give one line back.
class TReaderLines : public TTextLineSource {
public:
    explicit TReaderLines(TTextLineReader& reader) : m_reader(reader) {}
    bool NextLine(std::string& line) override
    {
        if (m_hasBack) {
            line.swap(m_back);
            m_hasBack = false;
            m_lastStart = m_backStart;
            return true;
        }
        if (!m_reader.Next(line))
            return false;
        m_lastStart = m_reader.LineStart();
        return true;
    }
    void PutBack(std::string line) override
    {
        m_back = std::move(line);
        m_hasBack = true;
        m_backStart = m_lastStart;
    }
    // Where the line NextLine gave last starts, and where the next one does.
    std::int64_t LastStart() const { return m_lastStart; }
    std::int64_t Position() const { return m_hasBack ? m_backStart : m_reader.Position(); }

private:
    TTextLineReader& m_reader;
    std::string m_back;
    bool m_hasBack = false;
    std::int64_t m_lastStart = 0, m_backStart = 0;
};

// The reading of counted lines the evidence of all of them favours.
const TCountedLines& BetterReading(const TCountedLines& uu, const TCountedLines& xx)
{
    if (uu.size.whole || (!xx.size.whole && uu.sound >= xx.sound))
        return uu;
    return xx;
}

// Base64 lines: characters of the alphabet with '=' padding. The bytes are
// three quarters of the characters, counted over all lines. A MIME part's
// lines end at any line that is no Base64, and with the text where
// endsWithText (no multipart holds it).
TTextSize Base64LinesSize(TStream32& stream, std::int64_t from, bool mime, bool endsWithText)
{
    TTextLineReader lines(stream, from);
    std::string line;
    TTextSize r;
    std::int64_t read = 0;  // lines after the marker
    std::int64_t chars = 0;
    while (lines.Next(line)) {
        ++read;
        if ((!mime && line == "====") || (mime && (line.empty() || line.rfind("--", 0) == 0))) {
            r.whole = true;
            break;
        }
        if (std::any_of(line.begin(), line.end(), [](char c) { return !IsBase64Char(c) && c != '='; })) {
            r.badLine = read;
            break;
        }
        chars += static_cast<std::int64_t>(std::count_if(line.begin(), line.end(), IsBase64Char));
    }
    // A MIME part may end with the text; "begin-base64" data needs its "====".
    if (lines.Overlong())
        r.badLine = read + 1;
    else if (mime && r.badLine == 0 && !r.whole)
        r.whole = endsWithText;
    r.bytes = chars * 3 / 4;
    return r;
}

}  // namespace

int UUValue(char c) { return c >= 0x20 && c <= 0x60 ? (c - 0x20) & 0x3F : -1; }

int XXValue(char c)
{
    const size_t i = kXXAlphabet.find(c);
    return i == std::string_view::npos ? -1 : static_cast<int>(i);
}

bool IsBase64Char(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

bool IsBase64Line(std::string_view line)
{
    return !line.empty() && std::all_of(line.begin(), line.end(), [](char c) { return IsBase64Char(c) || c == '='; });
}

TTextLineReader::TTextLineReader(TStream32& stream, std::int64_t from) : m_stream(stream), m_pos(from), m_buffer(65536) {}

bool TTextLineReader::Next(std::string& line)
{
    line.clear();
    m_lineStart = Position();
    bool any = false;
    for (;;) {
        if (m_at == m_len && !Fill())
            return any;  // the last line, without a line end
        const char* p = m_buffer.data() + m_at;
        const void* nl = std::memchr(p, '\n', static_cast<size_t>(m_len - m_at));
        const std::int32_t take = nl ? static_cast<std::int32_t>(static_cast<const char*>(nl) - p) : m_len - m_at;
        line.append(p, static_cast<size_t>(take));
        m_at += take;
        any = true;
        if (line.size() > kMaxTextLine) {
            if (!SkipLongLines) {
                m_overlong = true;
                return false;
            }
            // Passed over up to its line end; the search goes on after it.
            line.clear();
            if (!nl)
                continue;
            ++m_at;
            m_lineStart = Position();
            continue;
        }
        if (nl) {
            ++m_at;
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return true;
        }
    }
}

bool TTextLineReader::Fill()
{
    m_at = m_len = 0;
    if (m_stream.Seek(m_pos, soBeginning) != m_pos)
        return false;
    const std::int64_t got = m_stream.Read(m_buffer.data(), static_cast<std::int64_t>(m_buffer.size()));
    if (got <= 0)
        return false;
    m_len = static_cast<std::int32_t>(got);
    m_pos += got;
    return true;
}

TTextMarker StartLineMarker(std::string_view line)
{
    TTextMarker m;
    std::size_t modeAt = 0;
    if (line.size() > kBeginBase64.size() && SameText(line.substr(0, kBeginBase64.size()), kBeginBase64)) {
        m.kind = TTextEncoding::Base64Begin;
        modeAt = kBeginBase64.size();
    } else if (line.size() > 6 && SameText(line.substr(0, 6), "begin ")) {
        m.kind = TTextEncoding::UU;
        modeAt = 6;
    }
    if (m.kind == TTextEncoding::None)
        return {};
    // 999 marks a part of a split ZIP archive: a start line, but no mode.
    const bool zipPart = m.kind == TTextEncoding::UU && line.substr(modeAt, 4) == "999 ";
    if (zipPart)
        m.mode = -1;
    else if (!ReadMode(line, modeAt, m.mode))
        return {};
    m.name = NameAfterMode(line, modeAt);
    return m;
}

namespace {

// Whether a start line starts a file: by its mode, or by the data after it.
bool StartsAFile(const TTextMarker& m, const std::string& line, TTextLineSource& lines)
{
    if (UsualMode(line, m.kind == TTextEncoding::Base64Begin ? kBeginBase64.size() : 6))
        return true;
    std::string next;
    const bool any = lines.NextLine(next);
    const bool data = any && DataFollows(m.kind, next);
    if (any)
        lines.PutBack(std::move(next));
    return data;
}

}  // namespace

TTextMarker ReadTextMarker(const std::string& line, TTextLineSource& lines, TTextScan& scan)
{
    if (IsMimeFieldLine(line))
        return ReadMimePart(line, lines, scan);
    const TTextMarker m = StartLineMarker(line);
    if (m.kind == TTextEncoding::None || m.name.empty() || !StartsAFile(m, line, lines))
        return {};
    return m;
}

TTextEncoding FirstTextMarker(TStream32& stream)
{
    TTextLineReader reader(stream, 0);
    reader.SkipLongLines = true;
    TReaderLines lines(reader);
    TTextScan scan;
    std::string line;
    while (lines.NextLine(line)) {
        if (line.find('\0') != std::string::npos)
            return TTextEncoding::None;
        // Any part in Base64 makes a text archive, one that names no file
        // too: the lister then says that nothing names a file.
        if (IsBase64EncodingField(line))
            return TTextEncoding::Base64Mime;
        if (IsMimeFieldLine(line)) {
            TMimeHeader header;
            std::string stop;
            if (ReadMimeHeader(line, [&lines](std::string& l) { return lines.NextLine(l); }, header, stop) ==
                TMimeBlockEnd::OtherLine)
                lines.PutBack(std::move(stop));
            if (header.Transfer() == TMimeTransfer::Base64)
                return TTextEncoding::Base64Mime;
            if (header.CarriesFile())
                return header.Transfer() == TMimeTransfer::QuotedPrintable ? TTextEncoding::MimeQuoted
                                                                            : TTextEncoding::MimeAsIs;
            continue;
        }
        // A start line counts without a name: the lister then says that
        // nothing names a file.
        const TTextMarker m = StartLineMarker(line);
        if (m.kind != TTextEncoding::None && StartsAFile(m, line, lines))
            return m.kind;
    }
    return TTextEncoding::None;
}

TArcType TextArcType(TTextEncoding kind)
{
    switch (kind) {
    case TTextEncoding::UU: return atUUE;
    case TTextEncoding::Base64Begin:
    case TTextEncoding::Base64Mime:
    case TTextEncoding::MimeQuoted:
    case TTextEncoding::MimeAsIs: return atB64;
    default: return atNA;
    }
}

std::string TTextSize::Damage() const
{
    if (whole)
        return {};
    if (badLine > 0)
        return "line " + std::to_string(badLine) + " after its start is not encoded data; " + std::to_string(bytes) +
               " bytes read before it";
    return "the text ends before its end line; " + std::to_string(bytes) + " bytes read";
}

bool CountedLinesAreXX(TStream32& stream, std::int64_t dataStart)
{
    const TCountedLines uu = CountedLines(stream, dataStart, UUValue, true);
    const TCountedLines xx = CountedLines(stream, dataStart, XXValue, true);
    return &BetterReading(uu, xx) == &xx;
}

TTextSize DecodedTextSize(TStream32& stream, const TTextMarker& marker)
{
    switch (marker.kind) {
    case TTextEncoding::UU: {
        const bool xx = CountedLinesAreXX(stream, marker.dataStart);
        return CountedLines(stream, marker.dataStart, xx ? XXValue : UUValue, false).size;
    }
    case TTextEncoding::Base64Begin: return Base64LinesSize(stream, marker.dataStart, false, true);
    case TTextEncoding::Base64Mime: return Base64LinesSize(stream, marker.dataStart, true, marker.boundaries.empty());
    case TTextEncoding::MimeQuoted:
    case TTextEncoding::MimeAsIs: return MimeLinesSize(stream, marker);
    default: return {};
    }
}

std::vector<TTextEntry> FindTextEntries(TStream32& stream, bool sizes)
{
    std::vector<TTextEntry> entries;
    TTextLineReader reader(stream, 0);
    reader.SkipLongLines = true;
    TReaderLines lines(reader);
    TTextScan scan;
    std::string line;
    while (lines.NextLine(line)) {
        const std::int64_t lineStart = lines.LastStart();
        TTextMarker marker = ReadTextMarker(line, lines, scan);
        if (marker.kind == TTextEncoding::None)
            continue;
        marker.dataStart = lines.Position();
        TTextEntry e;
        e.marker = marker;
        e.markerStart = lineStart;
        if (sizes)
            e.decoded = DecodedTextSize(stream, marker);
        entries.push_back(std::move(e));
    }
    return entries;
}
