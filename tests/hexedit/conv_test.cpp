/*
 * Unit tests for the hex editor's conversion helpers. They cover fixed and custom byte translation
 * tables and the buffer routines that apply them by kind, and OEM/ANSI/Unicode character mapping.
 * They also cover hex text to bytes and back, radix formatting and parsing with their exceptions,
 * overflow-checked unsigned 64-bit arithmetic, and colour and byte-swap helpers. Each test calls
 * the library directly with fixed inputs and checks exact outputs. The long-text hex test instead
 * computes its expected values with a digit-at-a-time reference lambda. The tkCustom cases expect
 * the custom table to be the identity when they run.
 */
#include "hexedit/zazconv.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <set>

namespace {

// Collecting each half into a set and requiring 256 distinct entries means no two bytes share a
// code. The loop then requires each half to undo the other, so a round trip through either
// direction gives back the original byte.
void ExpectInversePermutation(const TZAZCharConvTable& t)
{
    std::set<int> from(t[cctFromAnsi].begin(), t[cctFromAnsi].end());
    std::set<int> to(t[cctToAnsi].begin(), t[cctToAnsi].end());
    EXPECT_EQ(from.size(), 256u);
    EXPECT_EQ(to.size(), 256u);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(t[cctToAnsi][t[cctFromAnsi][i]], i);
        EXPECT_EQ(t[cctFromAnsi][t[cctToAnsi][i]], i);
    }
}

TEST(Translation, FixedTablesArePermutationsWithInverseHalves)
{
    // The custom table is checked as well, so it must be a valid pair of inverse halves in the
    // state it has when the test runs.
    ExpectInversePermutation(ZAZ_CCONV_MAC);
    ExpectInversePermutation(ZAZ_CCONV_BCD38);
    ExpectInversePermutation(ZAZCustomCharConv);
    // The Mac table leaves the 7-bit range alone; only the upper half is remapped.
    for (int i = 0; i < 128; ++i)
        EXPECT_EQ(ZAZ_CCONV_MAC[cctFromAnsi][i], i);
    // Spot checks pin single entries, so a table that was shuffled but is still invertible is
    // caught.
    EXPECT_EQ(ZAZ_CCONV_MAC[cctFromAnsi][0x80], 0xC4);
    EXPECT_EQ(ZAZ_CCONV_MAC[cctFromAnsi][0xFF], 0xD8);
    EXPECT_EQ(ZAZ_CCONV_BCD38[cctFromAnsi]['A'], 0xC1);
    EXPECT_EQ(ZAZ_CCONV_BCD38[cctToAnsi][0xC1], 'A');
    EXPECT_EQ(ZAZ_CCONV_BCD38[cctFromAnsi][' '], 0x40);
}

TEST(Translation, BufferRoutinesByKind)
{
    // ASCII letters and a digit, which most kinds keep, sit beside two high bytes that show each
    // kind's upper-half mapping.
    const std::uint8_t text[] = {'A', 'z', '0', 0xE9, 0x80};
    struct Case {
        int kind;
        std::uint8_t expected[5];
    };
    const Case cases[] = {
        {tkAsIs, {'A', 'z', '0', 0xE9, 0x80}},
        {tkDos8, {'A', 'z', '0', 0x82, '?'}},  // é is 82h in code page 437; the euro sign has no place there
        {tkASCII, {'A', 'z', '0', 0x82, '?'}},
        {tkMac, {'A', 'z', '0', 0x8E, 0xC4}},
        {tkBCD, {0xC1, 0xA9, 0xF0, 0x29, 0x80}},
        {tkCustom, {'A', 'z', '0', 0xE9, 0x80}},
        {tkCustom + 128, {'A', 'z', '0', 0xE9, 0x80}},  // the kind is taken modulo 128
    };
    for (const auto& c : cases) {
        std::uint8_t out[5];
        // Each kind translates out of ANSI into a separate buffer and then back. Only tkMac and
        // tkBCD must round-trip, because the Dos and ASCII kinds turn an unmappable byte into '?'
        // and cannot restore it.
        TranslateBufferFromAnsi(c.kind, text, out, 5);
        EXPECT_EQ(0, std::memcmp(out, c.expected, 5)) << "kind " << c.kind;
        std::uint8_t back[5];
        TranslateBufferToAnsi(c.kind, out, back, 5);
        if (c.kind == tkMac || c.kind == tkBCD) {
            EXPECT_EQ(0, std::memcmp(back, text, 5)) << "kind " << c.kind;
        }
    }
    // In place, and an unknown kind leaves the bytes alone.
    std::uint8_t buf[2] = {'A', 'B'};
    // Source and destination may be the same buffer, so the routine must read each byte before it
    // writes it.
    TranslateBufferFromAnsi(tkBCD, buf, buf, 2);
    EXPECT_EQ(buf[0], 0xC1);
    EXPECT_EQ(buf[1], 0xC2);
    // Kind 9 matches no case, so the buffer keeps the 0xC1 that the BCD pass left.
    TranslateBufferFromAnsi(9, buf, buf, 2);
    EXPECT_EQ(buf[0], 0xC1);
}

TEST(Translation, OemConversionKeepsAsciiAndMapsAccents)
{
    for (int c = 0; c < 128; ++c) {
        EXPECT_EQ(OemToAnsiChar(static_cast<std::uint8_t>(c)), c);
        EXPECT_EQ(AnsiToOemChar(static_cast<std::uint8_t>(c)), c);
    }
    EXPECT_EQ(OemToAnsiChar(0x82), 0xE9);  // é
    EXPECT_EQ(OemToAnsiChar(0xC4), '-');   // box drawing best fit
    EXPECT_EQ(AnsiToOemChar(0xFC), 0x81);  // ü
    // 0x80 widens to U+20AC, not U+0080, so the ANSI page is not treated as Latin-1 throughout,
    // while 0xE9 keeps its Latin-1 value.
    EXPECT_EQ(AnsiCharToUnicode(0x80), u'\u20AC');
    EXPECT_EQ(AnsiCharToUnicode(0xE9), u'\u00E9');
}

TEST(HexText, ConvertHexToBinSkipsNonDigitsAndDropsLoneDigit)
{
    // The digits are 4,a,4,B,7 and the separators are skipped. The pairs 4a and 4B give two bytes,
    // and the trailing 7 has no partner and is dropped, so n is 2.
    const char text[] = "4a 4B-7";
    std::uint8_t out[4] = {};
    std::int32_t n = -1;
    ConvertHexToBin(text, out, 7, n, false);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(out[0], 0x4A);
    EXPECT_EQ(out[1], 0x4B);
    // With swap set, each pair's first digit goes to the low nibble: 4a gives 0xA4.
    ConvertHexToBin(text, out, 7, n, true);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(out[0], 0xA4);
    EXPECT_EQ(out[1], 0xB4);
    // n is an output that every call overwrites, as the -1 seed shows; an empty text with count 0
    // gives 0.
    ConvertHexToBin("", out, 0, n, false);
    EXPECT_EQ(n, 0);
}

TEST(HexText, ConvertBinToHex)
{
    const std::uint8_t bytes[] = {0x00, 0x4A, 0xFF};
    // Three bytes need six digits plus a terminator, so seven chars is exactly enough.
    char out[7];
    EXPECT_STREQ(ConvertBinToHex(bytes, out, 3, false), "004AFF");
    EXPECT_STREQ(ConvertBinToHex(bytes, out, 3, true), "00A4FF");
    EXPECT_STREQ(ConvertBinToHex(bytes, out, 0, false), "");
}

// Long texts go through the block-wise path: it must give exactly what one
// digit at a time gives, whatever stands between the digits and wherever a
// block begins, in place or into another buffer, with either nibble order.
TEST(HexText, LongTextsDecodeAsDigitByDigit)
{
    // Digit-at-a-time model: non-hex characters are skipped and a first digit waits in pending for
    // its partner. A digit still pending at the end is dropped, and swap puts the later digit in
    // the high nibble.
    auto reference = [](const std::string& text, bool swap) {
        std::string out;
        int pending = -1;
        for (unsigned char c : text) {
            // (c | 0x20) lowercases A-F, so one subtraction serves both cases. c is an unsigned
            // char, so high bytes are valid arguments for isxdigit.
            const int v = std::isxdigit(c) ? (std::isdigit(c) ? c - '0' : (c | 0x20) - 'a' + 10) : -1;
            if (v < 0)
                continue;
            if (pending < 0) {
                pending = v;
                continue;
            }
            out.push_back(static_cast<char>(swap ? (v << 4) | pending : (pending << 4) | v));
            pending = -1;
        }
        return out;
    };
    std::string digits;
    // Index step 7 modulo 22 is coprime with 22, so the 300 digits use every symbol in both cases
    // in a scrambled order.
    for (int i = 0; i < 300; ++i)
        digits += "0123456789abcdefABCDEF"[(i * 7) % 22];
    // The variants move digits against any block boundary. An odd count leaves a lone trailing
    // digit, and a leading lone digit shifts every pair by one. The separators include the
    // neighbours of the digit ranges ('/', '@', 'G', '`', 'g') and a high byte, placed at
    // positions unrelated to any block size.
    const struct {
        const char* name;
        std::string text;
    } texts[] = {
        {"digits only", digits},
        {"odd count", digits + "F"},
        {"blanks every 2", [&] { std::string t; for (size_t i = 0; i < digits.size(); i += 2) t += digits.substr(i, 2) + " "; return t; }()},
        {"one lone digit first", "7 " + digits},
        {"separators inside blocks", [&] { std::string t = digits; for (size_t i = 5; i < t.size(); i += 37) t[i] = "-:\n\xC1G@`g/"[i % 10]; return t; }()},
        {"high and odd bytes", [&] { std::string t = digits; for (size_t i = 3; i < t.size(); i += 29) t[i] = static_cast<char>(0x80 + i % 128); return t; }()},
    };
    for (const auto& t : texts)
        for (bool swap : {false, true})
            for (size_t start : {0u, 1u, 15u, 17u}) {
                SCOPED_TRACE(std::string(t.name) + (swap ? " swapped" : "") + " from " + std::to_string(start));
                const std::string text = t.text.substr(start);
                const std::string expected = reference(text, swap);
                // size/2 + 1 bytes covers the most any text can give, since each byte needs two
                // digits; only the first n are compared.
                std::string out(text.size() / 2 + 1, '\0');
                std::int32_t n = -1;
                ConvertHexToBin(text.data(), reinterpret_cast<std::uint8_t*>(out.data()),
                                static_cast<std::int32_t>(text.size()), n, swap);
                EXPECT_EQ(out.substr(0, static_cast<size_t>(n)), expected);
                // In place works because output byte k needs at least 2k+2 input characters, so
                // writes always trail reads.
                std::string inPlace = text;
                ConvertHexToBin(inPlace.data(), reinterpret_cast<std::uint8_t*>(inPlace.data()),
                                static_cast<std::int32_t>(inPlace.size()), n, swap);
                EXPECT_EQ(inPlace.substr(0, static_cast<size_t>(n)), expected);
            }
    // And back: every byte value, at every offset a block may start from.
    std::string bytes;
    // 101 is odd, so i*101 truncated to a byte visits every value in the first 256 entries; the
    // extra 37 move the end off any block boundary.
    for (int i = 0; i < 256 + 37; ++i)
        bytes.push_back(static_cast<char>(i * 101));
    for (bool swap : {false, true}) {
        // One spare char preset to 'x' lets the final check prove that the terminator is written
        // right after the last digit.
        std::string hex(2 * bytes.size() + 1, 'x');
        ConvertBinToHex(reinterpret_cast<const std::uint8_t*>(bytes.data()), hex.data(),
                        static_cast<std::int32_t>(bytes.size()), swap);
        for (size_t i = 0; i < bytes.size(); ++i) {
            const auto b = static_cast<unsigned char>(bytes[i]);
            // Digits are uppercase; with swap the low nibble is written first.
            const std::string pair = {"0123456789ABCDEF"[swap ? b & 15 : b >> 4], "0123456789ABCDEF"[swap ? b >> 4 : b & 15]};
            ASSERT_EQ(hex.substr(2 * i, 2), pair) << i;
        }
        EXPECT_EQ(hex.back(), '\0');
    }
}

// A text is hex text only when it is nothing else; its bytes come from its
// digits with every "0x" passed over, also in place and past a block of 16.
TEST(HexText, OnlyATextOfNothingButDigitsIsHexText)
{
    // 40 'a's give 20 bytes of 0xAA. The " 0x" prefix in the middle is passed over, and 34 '1's
    // give 17 bytes of 0x11.
    const std::string longRun = std::string(40, 'a') + " 0x" + std::string(34, '1');
    // Any character that is not a digit, a blank or a prefix at the start of a run makes the whole
    // text NotHex. A prefix must be followed directly by digits, pairs may straddle blanks, and an
    // odd digit total is reported rather than dropped.
    const struct {
        std::string text;
        THexTextKind kind;
        std::string bytes;  // what a hex text gives
    } cases[] = {
        {"PASTED", THexTextKind::NotHex, ""},
        {"Hello there", THexTextKind::NotHex, ""},
        {"41 4a-ZZ 0", THexTextKind::NotHex, ""},
        {"", THexTextKind::NotHex, ""},
        {" \r\n\t", THexTextKind::NotHex, ""},
        {"0x", THexTextKind::NotHex, ""},
        {"0x 12", THexTextKind::NotHex, ""},
        {"0xDE0xAD", THexTextKind::NotHex, ""},
        {"DE,AD", THexTextKind::NotHex, ""},
        {std::string(20, 'e') + "g", THexTextKind::NotHex, ""},
        {"DEADBEEF", THexTextKind::Bytes, "\xDE\xAD\xBE\xEF"},
        {"de ad be ef", THexTextKind::Bytes, "\xDE\xAD\xBE\xEF"},
        {"0xDE 0xAD", THexTextKind::Bytes, "\xDE\xAD"},
        {"0XdeAD\r\n0x00\t", THexTextKind::Bytes, std::string("\xDE\xAD\0", 3)},
        {"d e a d", THexTextKind::Bytes, "\xDE\xAD"},
        {longRun, THexTextKind::Bytes, std::string(20, '\xAA') + std::string(17, '\x11')},
        {"DEADBEE", THexTextKind::OddDigits, ""},
        {"0xA 0xB", THexTextKind::OddDigits, ""},
        {std::string(33, '0'), THexTextKind::OddDigits, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("\"" + c.text + "\"");
        // The 0 of "0x" is itself a hex digit, so the Prefixed flag from the classification is
        // what tells HexTextToBin to skip prefixes.
        const THexTextShape shape = ClassifyHexText(c.text.data(), c.text.size());
        EXPECT_EQ(shape.Kind, c.kind);
        if (c.kind != THexTextKind::Bytes)
            continue;
        // size/2 is enough room because each byte takes at least two characters; HexTextToBin
        // returns the count written, which bounds the comparison.
        std::string out(c.text.size() / 2, '\0');
        const auto n = static_cast<std::int32_t>(c.text.size());
        EXPECT_EQ(out.substr(0, static_cast<size_t>(HexTextToBin(c.text.data(), n,
                                    reinterpret_cast<std::uint8_t*>(out.data()), shape.Prefixed, false))),
                  c.bytes);
        std::string inPlace = c.text;
        EXPECT_EQ(inPlace.substr(0, static_cast<size_t>(HexTextToBin(inPlace.data(), n,
                                        reinterpret_cast<std::uint8_t*>(inPlace.data()), shape.Prefixed, false))),
                  c.bytes);
    }
    EXPECT_EQ(ClassifyHexText("4142", 3).Kind, THexTextKind::OddDigits);  // the count bounds the text
}

TEST(Radix, IntToRadix)
{
    // IntToRadixLen pads with leading zeros up to the length but never truncates, as 123456 with
    // length 2 shows.
    EXPECT_EQ(IntToRadixLen(255, 16, 4), "00FF");
    EXPECT_EQ(IntToRadix(0, 2), "0");
    EXPECT_EQ(IntToRadix(0xFFFFFFFFu, 16), "FFFFFFFF");
    EXPECT_EQ(IntToRadix(5, 2), "101");
    EXPECT_EQ(IntToOctal(8), "10");
    EXPECT_EQ(IntToRadix64(0xFFFFFFFFFFFFFFFFull, 16), "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(IntToRadixLen64(10, 10, 5), "00010");
    EXPECT_EQ(IntToRadixLen(123456, 10, 2), "123456");
    // A radix outside 2..16 would divide by zero or never end.
    EXPECT_THROW(IntToRadix(5, 0), EZURadUvudod);
    EXPECT_THROW(IntToRadix(5, 1), EZURadUvudod);
    EXPECT_THROW(IntToRadix64(5, 17), EZURadUvudod);
}

TEST(Radix, RadixToIntAndErrors)
{
    EXPECT_EQ(RadixToInt("ff", 16), 255);
    // An empty string parses as 0 rather than raising.
    EXPECT_EQ(RadixToInt("", 16), 0);
    EXPECT_EQ(RadixToInt("777", 8), 511);
    EXPECT_EQ(OctalToInt("10"), 8);
    EXPECT_EQ(RadixToInt("7FFFFFFF", 16), 0x7FFFFFFF);
    EXPECT_EQ(RadixToInt64("7FFFFFFFFFFFFFFF", 16), INT64_MAX);
    // The message writes the radix itself in hex with an h suffix: 8 appears as "8h" and 16 as
    // "10h".
    try {
        RadixToInt("19", 8);
        FAIL();
    } catch (const EZURadUvudod& e) {
        EXPECT_EQ(e.Message(), "Invalid character 9, cannot convert using radix 8h");
    }
    try {
        RadixToInt("G", 16);
        FAIL();
    } catch (const EZURadUvudod& e) {
        EXPECT_EQ(e.Message(), "Invalid character G, cannot convert using radix 10h");
    }
    // The result is signed 32-bit: 0x80000000 overflows even though it fits in 32 bits, and a
    // ninth digit overflows too.
    EXPECT_THROW(RadixToInt("80000000", 16), EIntOverflow);
    EXPECT_THROW(RadixToInt("100000000", 16), EIntOverflow);
    EXPECT_THROW(RadixToInt64("8000000000000000", 16), EIntOverflow);
}

TEST(Radix, CheckRadixToIntPrefixesAndSuffixes)
{
    struct Case {
        const char* text;
        std::int32_t value;
    };
    // 0x, $ and a trailing h select hex, o or O before or after selects octal, and % before or
    // after selects binary. No marker means decimal, and a leading minus is accepted.
    const Case cases[] = {{"0xff", 255}, {"$FF", 255}, {"FFh", 255}, {"10o", 8}, {"o10", 8}, {"O10", 8},
                          {"101%", 5},   {"%101", 5},  {"12", 12},   {"0XA", 10}, {"-5", -5}};
    for (const auto& c : cases) {
        EXPECT_EQ(CheckRadixToInt(c.text), c.value) << c.text;
        EXPECT_EQ(CheckRadixToInt64(c.text), c.value) << c.text;
    }
    EXPECT_EQ(CheckRadixToInt64("$100000000"), 0x100000000ll);
    // A text with no marker that is not decimal raises EConvertError, while a marker followed by a
    // bad digit raises the radix error.
    EXPECT_THROW(CheckRadixToInt("12x"), EConvertError);
    EXPECT_THROW(CheckRadixToInt64("abc"), EConvertError);
    EXPECT_THROW(CheckRadixToInt("$FG"), EZURadUvudod);
}

// The Try forms report overflow or division by zero by returning false; the plain forms raise
// EIntOverflow or EDivByZero instead.
TEST(Unsigned64, ArithmeticWithOverflow)
{
    const std::uint64_t kMax = ~0ull;
    std::uint64_t r = 0;
    EXPECT_FALSE(TrySubtractU64(1, 2, r));
    EXPECT_TRUE(TrySubtractU64(2, 1, r));
    EXPECT_EQ(r, 1u);
    EXPECT_FALSE(TryAddU64(kMax, 1, r));
    EXPECT_TRUE(TryAddU64(kMax - 1, 1, r));
    EXPECT_EQ(r, kMax);
    // 2^32 * 2^32 is 2^64, one past the range, while 2^31 * 2^32 is 2^63 and fits.
    EXPECT_FALSE(TryMultiplyU64(1ull << 32, 1ull << 32, r));
    EXPECT_TRUE(TryMultiplyU64(1ull << 31, 1ull << 32, r));
    EXPECT_EQ(r, 1ull << 63);
    EXPECT_FALSE(TryDivideU64(5, 0, r));
    EXPECT_FALSE(TryModuloU64(5, 0, r));
    EXPECT_TRUE(TryModuloU64(7, 3, r));
    EXPECT_EQ(r, 1u);
    EXPECT_THROW(AddU64(kMax, 1), EIntOverflow);
    EXPECT_THROW(SubtractU64(0, 1), EIntOverflow);
    EXPECT_THROW(MultiplyU64(kMax, 2), EIntOverflow);
    EXPECT_THROW(DivideU64(1, 0), EDivByZero);
    EXPECT_THROW(ModuloU64(1, 0), EDivByZero);
    EXPECT_EQ(DivideU64(kMax, 2), kMax >> 1);
}

TEST(Helpers, SwapFadeInvert)
{
    char16_t c = 0x1234;
    SwapWideChar(c);
    EXPECT_EQ(c, 0x3412);
    EXPECT_EQ(FadeToGrayRGB(0xFFFFFF), 0xFFFFFFu);
    EXPECT_EQ(FadeToGrayRGB(0x0000FF), 0x494949u);  // pure red: 74 * 255 / 256 = 73
    EXPECT_EQ(FadeToGrayRGB(0x00FF00), 0x919191u);  // green: 146 * 255 / 256 = 145
    // InvertRGB flips the low 24 bits and clears the top byte: 0x00FFFF00 gives 0x000000FF, and
    // 0xFF000000 gives 0x00FFFFFF.
    EXPECT_EQ(InvertRGB(0x00FFFF00), 0x000000FFu);
    EXPECT_EQ(InvertRGB(0xFF000000), 0x00FFFFFFu);
    EXPECT_EQ(Min(3, -1), -1);
    EXPECT_EQ(Max(3, -1), 3);
}

}  // namespace
