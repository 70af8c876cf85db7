#include "archive/zadmimeheader.h"

#include "archive/zaduudecode.h"
#include "rtl/unicode.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t kMaxField = 65536;
// Continued parameters beyond this many pieces are no name a mailer wrote.
constexpr int kMaxPieces = 256;

std::string Lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view Trimmed(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Text whose escapes (the escape character and two hexadecimal digits)
// stand for bytes; an escape character that starts none stays. In the "Q"
// form of an encoded word '_' stands for a blank too.
std::string Unescaped(std::string_view s, char escape, bool underscoreBlank = false)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == escape && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
            i += 2;
        } else {
            out += underscoreBlank && s[i] == '_' ? ' ' : s[i];
        }
    }
    return out;
}

std::string PercentDecoded(std::string_view s) { return Unescaped(s, '%'); }

// Bytes in a character set as text; the bytes as they are where the set is
// unknown or they are no text of it (the judge of names looks at them then).
std::string InCharset(std::string_view charset, const std::string& bytes)
{
    // A language may follow the set ("UTF-8*ru").
    charset = charset.substr(0, charset.find('*'));
    std::string text;
    return CharsetToUtf8(charset, bytes, text) ? text : bytes;
}

// The "B" form of an encoded word; a last group some mailers leave
// without its padding is padded.
std::string Base64Decoded(std::string_view s)
{
    std::string text(s);
    text.resize((text.size() + 3) / 4 * 4, '=');
    std::string out(text.size() / 4 * 3, '\0');
    const std::int32_t n = TUUDecode::DecodeBase64(text.data(), reinterpret_cast<std::uint8_t*>(out.data()),
                                                   static_cast<std::int32_t>(text.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

struct TEncodedWord {
    std::string charset;
    std::string bytes;
    std::size_t end = 0;  // just past its "?="
};

// The encoded word "=?charset?B|Q?text?=" at at, if one stands there.
std::optional<TEncodedWord> EncodedWordAt(std::string_view s, std::size_t at)
{
    if (s.compare(at, 2, "=?") != 0)
        return std::nullopt;
    const std::size_t q1 = s.find('?', at + 2);
    if (q1 == std::string_view::npos || q1 == at + 2 || q1 + 2 >= s.size() || s[q1 + 2] != '?')
        return std::nullopt;
    const char form = s[q1 + 1];
    const std::size_t close = s.find("?=", q1 + 3);
    if (close == std::string_view::npos || (form != 'B' && form != 'b' && form != 'Q' && form != 'q'))
        return std::nullopt;
    const std::string_view text = s.substr(q1 + 3, close - (q1 + 3));
    if (text.find_first_of(" \t") != std::string_view::npos)
        return std::nullopt;
    TEncodedWord w;
    w.charset = Lower(s.substr(at + 2, q1 - (at + 2)));
    w.bytes = form == 'B' || form == 'b' ? Base64Decoded(text) : Unescaped(text, '=', true);
    w.end = close + 2;
    return w;
}

// A text that may hold encoded words, as text. The blanks between two
// encoded words are no part of the text; the bytes of neighbouring words
// in one set are read together, since mailers split a long name inside a
// character.
std::string WithEncodedWordsDecoded(std::string_view s)
{
    std::string out, run, runCharset, blanks;
    const auto flushRun = [&] {
        if (!run.empty())
            out += InCharset(runCharset, run);
        run.clear();
    };
    for (std::size_t i = 0; i < s.size();) {
        if (const auto word = EncodedWordAt(s, i)) {
            if (run.empty() || word->charset != runCharset) {
                flushRun();
                // Blanks between words are dropped, not those before the first.
                if (out.empty() || !blanks.empty())
                    out += blanks;
            }
            blanks.clear();
            runCharset = word->charset;
            run += word->bytes;
            i = word->end;
            continue;
        }
        if (s[i] == ' ' || s[i] == '\t') {
            blanks += s[i++];
            continue;
        }
        flushRun();
        out += blanks;
        blanks.clear();
        out += s[i++];
    }
    flushRun();
    return out + blanks;
}

using TParams = std::vector<std::pair<std::string, std::string>>;

// The parameters after a field's value: "; attribute=value" each, the value
// a token or a quoted string (backslash escapes its next character).
TParams ParamsOf(std::string_view s)
{
    TParams params;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (IsBlank(s[i]) || s[i] == ';'))
            ++i;
        const std::size_t nameStart = i;
        while (i < s.size() && s[i] != '=' && s[i] != ';')
            ++i;
        std::string attribute = Lower(Trimmed(s.substr(nameStart, i - nameStart)));
        std::string value;
        if (i < s.size() && s[i] == '=') {
            ++i;
            while (i < s.size() && IsBlank(s[i]))
                ++i;
            if (i < s.size() && s[i] == '"') {
                for (++i; i < s.size() && s[i] != '"'; ++i) {
                    if (s[i] == '\\' && i + 1 < s.size())
                        ++i;
                    value += s[i];
                }
                // Past the closing quote, up to the next parameter.
                while (i < s.size() && s[i] != ';')
                    ++i;
            } else {
                const std::size_t valueStart = i;
                while (i < s.size() && s[i] != ';')
                    ++i;
                value = std::string(Trimmed(s.substr(valueStart, i - valueStart)));
            }
        }
        if (!attribute.empty())
            params.emplace_back(std::move(attribute), std::move(value));
    }
    return params;
}

const std::string* Find(const TParams& params, const std::string& attribute)
{
    for (const auto& p : params)
        if (p.first == attribute)
            return &p.second;
    return nullptr;
}

// The extended form "charset'language'bytes" with percent escapes.
std::string ExtendedValue(const std::string& value)
{
    const std::size_t q1 = value.find('\'');
    const std::size_t q2 = q1 == std::string::npos ? std::string::npos : value.find('\'', q1 + 1);
    if (q2 == std::string::npos)
        return PercentDecoded(value);
    return InCharset(Lower(value.substr(0, q1)), PercentDecoded(value.substr(q2 + 1)));
}

// A parameter's value in any of its forms; empty when the parameter is not there.
std::string ParamText(const TParams& params, const std::string& attribute)
{
    if (const std::string* extended = Find(params, attribute + "*"))
        return ExtendedValue(*extended);
    // Continued over numbered pieces: "name*0*" (with the set, escaped),
    // "name*1*" (escaped), "name*2" (literal) ...
    std::string charset, bytes;
    bool any = false;
    for (int k = 0; k < kMaxPieces; ++k) {
        const std::string piece = attribute + "*" + std::to_string(k);
        if (const std::string* escaped = Find(params, piece + "*")) {
            std::string text = *escaped;
            if (k == 0) {
                const std::size_t q1 = text.find('\'');
                const std::size_t q2 = q1 == std::string::npos ? std::string::npos : text.find('\'', q1 + 1);
                if (q2 != std::string::npos) {
                    charset = Lower(text.substr(0, q1));
                    text = text.substr(q2 + 1);
                }
            }
            bytes += PercentDecoded(text);
        } else if (const std::string* literal = Find(params, piece)) {
            bytes += *literal;
        } else {
            break;
        }
        any = true;
    }
    if (any)
        return charset.empty() ? bytes : InCharset(charset, bytes);
    if (const std::string* plain = Find(params, attribute))
        return WithEncodedWordsDecoded(*plain);
    return {};
}

}  // namespace

bool IsMimeFieldLine(std::string_view line)
{
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return false;
    return std::all_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(colon),
                       [](char c) { return c > ' ' && c < 0x7F; });
}

bool IsMimeFoldedLine(std::string_view line) { return !line.empty() && (line[0] == ' ' || line[0] == '\t'); }

void TMimeHeader::AddField(std::string_view field)
{
    const std::size_t colon = field.find(':');
    if (colon == std::string_view::npos)
        return;
    const std::string name = Lower(Trimmed(field.substr(0, colon)));
    const std::string_view value = field.substr(colon + 1);
    const std::size_t semicolon = value.find(';');
    const std::string main = Lower(Trimmed(value.substr(0, semicolon)));
    const std::string_view params = semicolon == std::string_view::npos ? std::string_view() : value.substr(semicolon);
    // A field given twice counts the first time, as mail readers take it.
    if (name == "content-transfer-encoding" && m_encoding.empty()) {
        m_encoding = Lower(Trimmed(value));
    } else if (name == "content-type" && m_type.empty()) {
        m_type = main;
        m_typeParams = params;
    } else if (name == "content-disposition" && m_disposition.empty()) {
        m_disposition = main;
        m_dispositionParams = params;
    }
}

std::string TMimeHeader::FileName() const
{
    std::string name = ParamText(ParamsOf(m_dispositionParams), "filename");
    if (name.empty())
        name = ParamText(ParamsOf(m_typeParams), "name");
    return name;
}

TMimeTransfer TMimeHeader::Transfer() const
{
    if (m_encoding == "base64")
        return TMimeTransfer::Base64;
    if (m_encoding == "quoted-printable")
        return TMimeTransfer::QuotedPrintable;
    if (m_encoding.empty() || m_encoding == "7bit" || m_encoding == "8bit" || m_encoding == "binary")
        return TMimeTransfer::AsIs;
    return TMimeTransfer::Other;
}

bool TMimeHeader::CarriesFile() const
{
    if (Transfer() == TMimeTransfer::Other || m_type.rfind("multipart/", 0) == 0 || m_type == "message/rfc822")
        return false;
    return m_disposition == "attachment" || !FileName().empty();
}

std::string TMimeHeader::Boundary() const
{
    if (m_type.rfind("multipart/", 0) != 0)
        return {};
    const TParams params = ParamsOf(m_typeParams);
    const std::string* boundary = Find(params, "boundary");
    return boundary ? *boundary : std::string();
}

bool IsMimeBoundaryLine(std::string_view line, const std::vector<std::string>& boundaries)
{
    if (line.size() < 3 || line[0] != '-' || line[1] != '-')
        return false;
    for (const std::string& b : boundaries) {
        if (b.empty() || line.compare(2, b.size(), b) != 0)
            continue;
        std::string_view rest = line.substr(2 + b.size());
        if (rest.substr(0, 2) == "--")
            rest.remove_prefix(2);
        if (Trimmed(rest).empty())
            return true;
    }
    return false;
}

std::string QuotedPrintableLine(std::string_view line, bool& soft)
{
    soft = !line.empty() && line.back() == '=';
    if (soft)
        line.remove_suffix(1);
    return Unescaped(line, '=');
}

TMimeBlockEnd ReadMimeHeader(const std::string& first, const std::function<bool(std::string&)>& next,
                             TMimeHeader& header, std::string& stop)
{
    std::string field = first.substr(0, kMaxField), line;
    while (next(line)) {
        if (line.empty()) {
            header.AddField(field);
            return TMimeBlockEnd::EmptyLine;
        }
        if (IsMimeFoldedLine(line)) {
            if (field.size() < kMaxField)
                field.append(line, 0, kMaxField - field.size());
            continue;
        }
        header.AddField(field);
        if (!IsMimeFieldLine(line)) {
            stop = line;
            return TMimeBlockEnd::OtherLine;
        }
        field = line.substr(0, kMaxField);
    }
    header.AddField(field);
    return TMimeBlockEnd::TextEnd;
}
