/*
 * Converts text among UTF-8, UTF-16, code page 437 and the encodings iconv knows. AppendUtf8 is
 * the one UTF-8 encoder that the UTF-16 and code page 437 paths feed, and NextUtf8 and
 * Utf8SequenceAt decode UTF-8 leniently and strictly. Code pages and named character sets go
 * through ConvertThroughIconv, with converters kept per thread and page for code pages and opened
 * afresh for each charset call. The keep-bytes pair maps every byte outside well-formed UTF-8 to
 * U+DC80..U+DCFF and back, so any byte string comes through Utf8ToUtf16KeepingBytes followed by
 * Utf16ToUtf8KeepingBytes unchanged.
 */
#include "unicode.h"

#include "iconvtext.h"

#include <cerrno>
#include <memory>
#include <vector>


void AppendUtf8(std::string& out, char32_t c)
{
    // Invalid values are replaced first, so each branch below sees only a valid scalar.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        c = 0xFFFD;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        // Only U+10000..U+10FFFF reach here, so c >> 18 is at most 4.
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

namespace {

// UTF-16 to UTF-8: a surrogate pair is one character and an unpaired
// surrogate U+FFFD (AppendUtf8 takes it so), except, with keepBytes, the
// escapes U+DC80 to U+DCFF, which turn back into the bytes they stand for.
std::string Utf16ToUtf8Converted(std::u16string_view text, bool keepBytes)
{
    std::string out;
    // A lower bound: each unit yields at least one byte.
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600; the low unit is
        // consumed with ++i.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (keepBytes && u >= 0xDC80 && u <= 0xDCFF) {
            // U+DC80..U+DCFF minus 0xDC00 gives the bytes 0x80..0xFF.
            out.push_back(static_cast<char>(u - 0xDC00));
        } else {
            AppendUtf8(out, u);
        }
    }
    return out;
}

} // namespace

std::string Utf16ToUtf8(std::u16string_view text) { return Utf16ToUtf8Converted(text, false); }

std::string Utf16LeBytesToUtf8(const std::uint8_t* data, std::size_t size)
{
    // size / 2 rounds down; each unit is low byte first, so 41 00 gives U+0041.
    std::u16string wide(size / 2, u'\0');
    for (size_t i = 0; i < wide.size(); ++i)
        wide[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    return Utf16ToUtf8(wide);
}

std::string Cp437ToUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        AppendUtf8(out, Cp437ToUnicode(static_cast<std::uint8_t>(c)));
    return out;
}

namespace {

// The converter's name of a Windows code page: "CP" and its number, but for
// the pages of other standards that Windows numbers too.
std::string IconvNameOfPage(int page)
{
    switch (page) {
    case 20866: return "KOI8-R";
    case 21866: return "KOI8-U";
    case 51932: return "EUC-JP";
    // For instance page 1251 becomes "CP1251".
    default: return "CP" + std::to_string(page);
    }
}

}  // namespace

// Failed opens are cached too: the entry keeps the invalid descriptor, so later calls for that
// page fail without trying again.
bool CodePageToUtf8(int page, std::string_view text, std::string& out)
{
    // One converter per page and thread, opened on first use: opening one
    // searches the converter modules.
    struct Converter {
        int page = 0;
        iconv_t cd = reinterpret_cast<iconv_t>(-1);
        ~Converter()
        {
            if (cd != reinterpret_cast<iconv_t>(-1))
                ::iconv_close(cd);
        }
    };
    // Per thread because an iconv descriptor carries conversion state and cannot serve two threads
    // at once; found by a linear search, as only a few pages are in use.
    thread_local std::vector<std::unique_ptr<Converter>> converters;
    Converter* converter = nullptr;
    for (const auto& c : converters)
        if (c->page == page)
            converter = c.get();
    if (!converter) {
        converters.push_back(std::make_unique<Converter>());
        converter = converters.back().get();
        converter->page = page;
        converter->cd = ::iconv_open("UTF-8", IconvNameOfPage(page).c_str());
    }
    if (converter->cd == reinterpret_cast<iconv_t>(-1))
        return false;
    // ConvertThroughIconv resets the descriptor's state first, so a reused converter starts clean.
    return ConvertThroughIconv(converter->cd, text, out, false);
}

bool CharsetToUtf8(std::string_view charset, std::string_view text, std::string& out)
{
    // The converter knows the names mail uses, case ignored; a name made of
    // anything else is none (it would reach the converter's file lookup).
    if (charset.empty() || charset.size() > 40 ||
        charset.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.:") !=
            std::string_view::npos)
        return false;
    // The copy supplies the terminating null that a string_view lacks; this descriptor is closed
    // again after one conversion.
    const iconv_t cd = ::iconv_open("UTF-8", std::string(charset).c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    const bool converted = ConvertThroughIconv(cd, text, out, false);
    ::iconv_close(cd);
    return converted;
}

// Requires i < s.size(). Lenient: overlong forms, surrogates and values past U+10FFFF are not
// rejected; a stray continuation byte gives U+FFFD and advances one byte, and a sequence broken
// midway leaves i on the offending byte so it is decoded next.
char32_t NextUtf8(std::string_view s, std::size_t& i)
{
    const auto c = static_cast<unsigned char>(s[i++]);
    if (c < 0x80)
        return c;
    const int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
    if (extra < 0)
        return 0xFFFD;
    // Strips the lead's length bits: 1, 2 and 3 extra bytes keep 0x1F, 0x0F and 0x07.
    char32_t cp = c & (0x3F >> extra);
    for (int k = 0; k < extra; ++k) {
        if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80)
            return 0xFFFD;
        cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
    }
    return cp;
}

std::string Utf8ToCp437(std::string_view text)
{
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const char32_t cp = NextUtf8(text, i);
        if (cp < 0x80) {
            out += static_cast<char>(cp);
            continue;
        }
        // Non-ASCII characters are looked up by linear search of the upper half; anything not
        // found stays '?'.
        char mapped = '?';
        for (int k = 0; k < 128; ++k)
            if (kCp437High[k] == cp) {
                mapped = static_cast<char>(0x80 + k);
                break;
            }
        out += mapped;
    }
    return out;
}

// Requires i < n. Unlike NextUtf8, it accepts only the shortest form of a value.
std::size_t Utf8SequenceAt(const unsigned char* p, std::size_t n, std::size_t i)
{
    const unsigned char c = p[i];
    if (c < 0x80)
        return 1;
    std::size_t len;
    std::uint32_t cp;
    if ((c & 0xE0) == 0xC0) {
        len = 2;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (i + len > n)
        return 0;
    for (std::size_t k = 1; k < len; ++k) {
        if ((p[i + k] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    // Indexed by length: C0 80 decodes to 0, below kMin[2] = 0x80, so it is overlong and rejected.
    static constexpr std::uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

// Resets the descriptor's state and clears out, then converts in chunks of the 4096-byte buffer;
// on failure without replaceInvalid, out keeps what was converted before the bad sequence.
bool ConvertThroughIconv(iconv_t cd, std::string_view text, std::string& out, bool replaceInvalid)
{
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    out.clear();
    char buffer[4096];
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    while (inLeft > 0) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        const size_t r = ::iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, static_cast<size_t>(outPtr - buffer));
        // E2BIG only means the buffer filled: its bytes were appended and the rest converts on the
        // next pass; errno is read only when iconv failed.
        if (r != static_cast<size_t>(-1) || errno == E2BIG)
            continue;
        if (!replaceInvalid)
            return false;
        // With replaceInvalid each bad or incomplete position costs one input byte and one U+FFFD,
        // and the state is reset before going on.
        AppendUtf8(out, U'\uFFFD');
        ++in;
        --inLeft;
        ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    // Whatever a converter holds back for a shift state comes out last.
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    ::iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    out.append(buffer, static_cast<size_t>(outPtr - buffer));
    return true;
}

// Lead bytes C0, C1 and F5..FF, and continuation bytes in lead position, get no length and are
// escaped.
std::u16string Utf8ToUtf16KeepingBytes(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char b = s[i];
        char32_t c = 0;
        size_t len = 0;
        if (b < 0x80) {
            c = b;
            len = 1;
        } else if (b >= 0xC2 && b <= 0xDF) {
            // C2..DF already guarantee a value of at least 0x80, so two-byte forms need no
            // overlong test.
            c = b & 0x1F;
            len = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            c = b & 0x0F;
            len = 3;
        } else if (b >= 0xF0 && b <= 0xF4) {
            c = b & 0x07;
            len = 4;
        }
        bool ok = len > 0 && i + len <= n;
        for (size_t k = 1; ok && k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                ok = false;
            else
                c = (c << 6) | (s[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not valid UTF-8.
        if (ok && ((len == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) || (len == 4 && (c < 0x10000 || c > 0x10FFFF))))
            ok = false;
        if (!ok) {
            // Only the lead byte is escaped and consumed, so E2 41 becomes U+DCE2 then 'A'.
            out.push_back(static_cast<char16_t>(0xDC00 + b));
            ++i;
            continue;
        }
        if (c >= 0x10000) {
            // Example: U+1F600 leaves 0xF600, giving D800 + 0x3D = D83D and DC00 + 0x200 = DE00.
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
        i += len;
    }
    return out;
}

std::string Utf16ToUtf8KeepingBytes(std::u16string_view text) { return Utf16ToUtf8Converted(text, true); }
