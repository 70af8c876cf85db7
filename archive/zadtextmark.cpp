#include "archive/zadtextmark.h"

#include "archive/zadgbls.h"
#include "rtl/sysutils.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

const std::string_view kBase64Marker = "Content-Transfer-Encoding: Base64";
// A file is carried as an attachment, or inline (as mpack writes it).
const std::string_view kDispositions[] = {"Content-Disposition: attachment; filename=\"",
                                          "Content-Disposition: inline; filename=\""};
const std::string_view kBeginBase64 = "begin-base64 ";
// The xxencode alphabet: a character's place is its 6-bit value.
const std::string_view kXXAlphabet = "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

bool StartsNoCase(const char* p, std::int32_t avail, std::string_view text)
{
    return avail >= static_cast<std::int32_t>(text.size()) && SameText(std::string_view(p, text.size()), text);
}

std::int32_t NextLine(const char* buf, std::int32_t n, std::int32_t i)
{
    const void* nl = std::memchr(buf + i, '\n', static_cast<size_t>(n - i));
    return nl ? static_cast<std::int32_t>(static_cast<const char*>(nl) - buf) + 1 : n;
}

// The permission bits a "begin" line gives before its name: three or four
// octal digits, then a blank (-1 for anything else, 999 among them).
std::int32_t ModeAt(const char* buf, std::int32_t n, std::int32_t at)
{
    std::int32_t mode = 0, digits = 0;
    // A fifth digit already rules the mode out: the count stops there, so
    // a long run of digits cannot overflow it.
    for (; at < n && digits <= 4 && buf[at] >= '0' && buf[at] <= '7'; ++at, ++digits)
        mode = mode * 8 + (buf[at] - '0');
    if (digits < 3 || digits > 4 || at >= n || buf[at] != ' ')
        return -1;
    return mode;
}

// The name behind a "begin" marker: after the mode, which ends at a blank.
// False when the line names no file.
bool NameAfterMode(const char* buf, std::int32_t n, std::int32_t modeAt, std::string& name)
{
    std::int32_t k = modeAt;
    while (k < n && buf[k] != ' ' && buf[k] != '\n')
        ++k;
    if (k >= n || buf[k] != ' ')
        return false;
    int pos = k + 1;
    name.clear();
    if (pos < n && buf[pos] != '\r' && buf[pos] != '\n' && buf[pos] != '\0' && buf[pos] != '"')
        GetFilenameFromBuffer(buf, n, pos, name);
    return !name.empty();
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

// The reading of counted lines the evidence of all of them favours.
const TCountedLines& BetterReading(const TCountedLines& uu, const TCountedLines& xx)
{
    if (uu.size.whole || (!xx.size.whole && uu.sound >= xx.sound))
        return uu;
    return xx;
}

// Base64 lines: characters of the alphabet with '=' padding. The bytes are
// three quarters of the characters, counted over all lines.
TTextSize Base64LinesSize(TStream32& stream, std::int64_t from, bool mime)
{
    TTextLineReader lines(stream, from);
    std::string line;
    TTextSize r;
    std::int64_t read = 0;  // lines after the marker, a MIME part's header lines too
    if (mime) {
        // The part's remaining header lines end at an empty line.
        bool headerEnded = false;
        while (lines.Next(line)) {
            ++read;
            if (line.empty()) {
                headerEnded = true;
                break;
            }
        }
        if (!headerEnded)
            return r;
    }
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
    // A MIME part may end with the file; "begin-base64" data needs its "====".
    if (lines.Overlong())
        r.badLine = read + 1;
    else if (mime && r.badLine == 0)
        r.whole = true;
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

TTextLineReader::TTextLineReader(TStream32& stream, std::int64_t from) : m_stream(stream), m_pos(from), m_buffer(65536) {}

bool TTextLineReader::Next(std::string& line)
{
    line.clear();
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

TTextMarker FindTextMarker(const char* buf, std::int32_t n, bool needName)
{
    TTextMarker m;
    for (std::int32_t i = 0; i + 3 <= n; i = NextLine(buf, n, i)) {
        const char* p = buf + i;
        const std::int32_t left = n - i;
        if (StartsNoCase(p, left, kBase64Marker)) {
            const std::int32_t j = NextLine(buf, n, i);
            if (!needName)
                return {TTextEncoding::Base64Mime, {}, j};
            const auto named = std::find_if(std::begin(kDispositions), std::end(kDispositions), [&](std::string_view d) {
                return n - j >= static_cast<std::int32_t>(d.size()) + 1 && StartsNoCase(buf + j, n - j, d);
            });
            if (named != std::end(kDispositions)) {
                int pos = j + static_cast<int>(named->size());
                GetFilenameFromBuffer(buf, n, pos, m.name);
                m.kind = TTextEncoding::Base64Mime;
                m.dataStart = NextLine(buf, n, j);
                return m;
            }
            continue;
        }
        TTextEncoding kind = TTextEncoding::None;
        std::int32_t modeAt = 0;
        if (StartsNoCase(p, left, kBeginBase64) && left > static_cast<std::int32_t>(kBeginBase64.size()) &&
            p[kBeginBase64.size()] >= '0' && p[kBeginBase64.size()] <= '7') {
            kind = TTextEncoding::Base64Begin;
            modeAt = i + static_cast<std::int32_t>(kBeginBase64.size());
        } else if (StartsNoCase(p, left, "begin 6") || StartsNoCase(p, left, "begin 7") ||
                   StartsNoCase(p, left, "begin 999 ")) {
            // 999 marks a part of a split ZIP archive.
            kind = TTextEncoding::UU;
            modeAt = i + 6;
        } else if ((StartsNoCase(p, left, "begin 06") || StartsNoCase(p, left, "begin 07")) && ModeAt(buf, n, i + 6) >= 0) {
            // Some encoders write the mode with four digits, a leading 0
            // ("begin 0744 run.sh"), as uudecode reads it too.
            kind = TTextEncoding::UU;
            modeAt = i + 6;
        }
        if (kind == TTextEncoding::None)
            continue;
        m.kind = kind;
        m.dataStart = NextLine(buf, n, i);
        m.mode = ModeAt(buf, n, modeAt);
        if (!NameAfterMode(buf, n, modeAt, m.name) && needName)
            continue;
        return m;
    }
    return {};
}

TArcType TextArcType(TTextEncoding kind)
{
    switch (kind) {
    case TTextEncoding::UU: return atUUE;
    case TTextEncoding::Base64Begin:
    case TTextEncoding::Base64Mime: return atB64;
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

TTextSize DecodedTextSize(TStream32& stream, std::int64_t dataStart, TTextEncoding kind)
{
    switch (kind) {
    case TTextEncoding::UU: {
        return CountedLines(stream, dataStart, CountedLinesAreXX(stream, dataStart) ? XXValue : UUValue, false).size;
    }
    case TTextEncoding::Base64Begin: return Base64LinesSize(stream, dataStart, false);
    case TTextEncoding::Base64Mime: return Base64LinesSize(stream, dataStart, true);
    default: return {};
    }
}

std::vector<TTextEntry> FindTextEntries(TStream32& stream)
{
    std::vector<TTextEntry> entries;
    TTextLineReader lines(stream, 0);
    lines.SkipLongLines = true;
    std::string line, next;
    bool pending = false;
    std::int64_t lineStart = 0, nextStart = 0;
    for (;;) {
        if (!pending) {
            lineStart = lines.Position();
            if (!lines.Next(line))
                break;
        }
        pending = false;
        std::string text = line + "\n";
        TTextMarker marker = FindTextMarker(text.data(), static_cast<std::int32_t>(text.size()), true);
        if (marker.kind == TTextEncoding::None &&
            FindTextMarker(text.data(), static_cast<std::int32_t>(text.size()), false).kind == TTextEncoding::Base64Mime) {
            // A MIME part's encoding line: the next line names the file.
            nextStart = lines.Position();
            if (!lines.Next(next))
                break;
            text = line + "\n" + next + "\n";
            marker = FindTextMarker(text.data(), static_cast<std::int32_t>(text.size()), true);
            if (marker.kind != TTextEncoding::Base64Mime) {
                line = next;
                lineStart = nextStart;
                pending = true;
                continue;
            }
            marker.dataStart = lines.Position();
        } else if (marker.kind != TTextEncoding::None) {
            marker.dataStart = lines.Position();
        }
        if (marker.kind == TTextEncoding::None)
            continue;
        TTextEntry e;
        e.marker = marker;
        e.markerStart = lineStart;
        e.decoded = DecodedTextSize(stream, marker.dataStart, marker.kind);
        entries.push_back(std::move(e));
    }
    return entries;
}
