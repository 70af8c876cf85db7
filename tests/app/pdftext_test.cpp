// The PDF text window: the content interpreter's lines, word gaps and
// characters; the stream filters; the walk of loose blocks with its empty,
// damaged and oversized ones; real documents against pdftotext, their pages
// in order through updates and a linearized layout; the window
// with encrypted documents and runs that find nothing; and the fuzz corpus.
//
// Fixtures: tests/app/fixtures/convert/*.pdf, made by
// scripts/make-convert-fixtures.sh: cases*.pdf and encodings.pdf by qpdf
// from hand-written content streams (cases_password.pdf and
// cases_restricted.pdf encrypted by qpdf), groff_*.pdf by groff and
// ghostscript's ps2pdf, writer.pdf by LibreOffice; standard_fonts.pdf
// (ps2pdf) and spacing.pdf (qpdf) by scripts/make-pdf-font-fixtures.sh;
// writer_pages*.pdf (LibreOffice, and qpdf's linearized and encrypted
// copies) by scripts/make-pdf-writer-fixtures.sh.
#include "app/tools/extractpdf.h"
#include "app/tools/pdfcontent.h"
#include "app/tools/pdfdocument.h"
#include "app/tools/pdfencodings.h"
#include "app/tools/pdffilters.h"
#include "app/tools/pdftext.h"
#include "fuzz/pdf_text_fuzz_one.h"
#include "pdf/pdfdecrypt.h"
#include "pdf/pdfviewer.h"
#include "test_support/file_size_limit.h"
#include "test_support/fuzz_corpus.h"
#include "test_support/named_temp_files.h"
#include "test_support/run_command.h"
#include "tool_form_fixture.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string kFixtures = std::string(VISTREL_TEST_DATA) + "/fixtures/convert/";

// The text of the cases fixtures, as pdftotext gives it but for the tab of
// the wide gap and the line ends.
const std::string kCasesText = "First line\r\nSecondline\r\nHello World\r\nLeft\tRight\r\nKerned\r\na)b\r\n";

std::string Deflate(const std::string& data)
{
    uLongf size = compressBound(data.size());
    std::string out(size, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                  data.size(), Z_BEST_COMPRESSION),
        Z_OK);
    out.resize(size);
    return out;
}

// A stream block as a PDF file holds it, without the object around it.
std::string Block(const std::string& data, const std::string& eol = "\r\n")
{
    return "<< /Length " + std::to_string(data.size()) + " >>\nstream" + eol + data + eol + "endstream\nendobj\n";
}

std::string Extract(const std::string& pdf, TPdfTextResult* result = nullptr, TPdfContentLimits limits = {})
{
    std::string text;
    const TPdfTextResult r = ExtractPdfText(reinterpret_cast<const std::uint8_t*>(pdf.data()), pdf.size(),
        [&](std::string_view t) { text += t; }, limits);
    if (result)
        *result = r;
    EXPECT_EQ(r.TextBytes, text.size());
    return text;
}

// Content read without a document (every font the stand-in one: PDFDoc
// characters half a unit wide), in one piece or a byte at a time.
std::string ContentText(const std::string& content, bool bytewise)
{
    std::string text;
    TPdfTextLayout layout([&](std::string_view t) {
        text += t;
        return true;
    });
    TPdfContentReader reader(nullptr, layout, TPdfObject {});
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(content.data());
    if (bytewise) {
        for (std::size_t i = 0; i < content.size(); ++i)
            reader.Feed(bytes + i, 1, false);
        reader.Feed(nullptr, 0, true);
    } else {
        reader.Feed(bytes, content.size(), true);
    }
    layout.EndBlock();
    return text;
}

std::string Decode(const std::string& data, const std::string& filter, TPdfDecodeResult* result = nullptr)
{
    std::string out;
    const TPdfDecodeResult r = DecodePdfStream(data, TPdfObject::MakeName(filter), PdfNull(),
        [&](const std::uint8_t* d, std::size_t n) {
            out.append(reinterpret_cast<const char*>(d), n);
            return true;
        });
    if (result)
        *result = r;
    return out;
}

// PDF's LZW as a writer codes it: a clear code first, codes of 9 to 12 bits
// most significant bit first, growing one code early, the table cleared
// when full, the end code last.
std::string LzwEncode(const std::string& data)
{
    std::string out;
    std::uint32_t bits = 0;
    int count = 0;
    int width = 9;
    auto put = [&](int code) {
        bits = bits << width | static_cast<std::uint32_t>(code);
        count += width;
        while (count >= 8) {
            out += static_cast<char>(bits >> (count - 8));
            count -= 8;
        }
    };
    std::map<std::string, int> table;
    int next = 258;
    put(256);
    std::string w;
    for (char c : data) {
        const std::string wc = w + c;
        if (wc.size() == 1 || table.count(wc)) {
            w = wc;
            continue;
        }
        put(w.size() == 1 ? static_cast<unsigned char>(w[0]) : table[w]);
        table[wc] = next++;
        // The reader's table is one code behind; with early change it
        // widens when it holds one code less than the width's last.
        if (next >= (1 << width) && width < 12)
            ++width;
        if (next == 4094) {
            put(256);
            table.clear();
            next = 258;
            width = 9;
        }
        w = std::string(1, c);
    }
    if (!w.empty())
        put(w.size() == 1 ? static_cast<unsigned char>(w[0]) : table[w]);
    put(257);
    if (count > 0)
        out += static_cast<char>(bits << (8 - count));
    return out;
}

// The words of a text, whatever separates them.
std::multiset<std::string> Words(const std::string& text)
{
    std::multiset<std::string> words;
    std::istringstream in(text);
    for (std::string w; in >> w;)
        words.insert(w);
    return words;
}

} // namespace

TEST(PdfContentText, LinesAndGapsFollowWhereTheTextIsDrawn)
{
    // The stand-in font at size 10 makes every character 5 units wide: a
    // gap of more than 1 unit is a word space, one of 10 or more a tab, a
    // move across the line of more than 5 a new line.
    struct Case {
        const char* name;
        std::string content;
        std::string text;
    } cases[] = {
        {"a string", "BT /F1 10 Tf (Hello) Tj ET", "Hello\r\n"},
        {"T* to the next line", "BT /F1 10 Tf 12 TL (a) Tj T* (b) Tj ET", "a\r\nb\r\n"},
        {"' to the next line", "BT /F1 10 Tf 12 TL (a) Tj (b) ' ET", "a\r\nb\r\n"},
        {"\" to the next line", "BT /F1 10 Tf 12 TL (a) Tj 0 0 (b) \" ET", "a\r\nb\r\n"},
        {"Td down a line", "BT /F1 10 Tf (a) Tj 0 -14 Td (b) Tj ET", "a\r\nb\r\n"},
        {"TD down a line", "BT /F1 10 Tf (a) Tj 0 -14 TD (b) Tj ET", "a\r\nb\r\n"},
        {"Td up a line", "BT /F1 10 Tf (a) Tj 0 14 Td (b) Tj ET", "a\r\nb\r\n"},
        {"Tm to another line", "BT /F1 10 Tf 1 0 0 1 72 700 Tm (a) Tj 1 0 0 1 72 680 Tm (b) Tj ET", "a\r\nb\r\n"},
        {"a subscript stays on its line", "BT /F1 10 Tf (H) Tj 5 -3 Td (2) Tj ET", "H2\r\n"},
        {"Td that goes on with the word", "BT /F1 10 Tf (ab) Tj 10 0 Td (cd) Tj ET", "abcd\r\n"},
        {"Td along the line: a word gap", "BT /F1 10 Tf (ab) Tj 15 0 Td (c) Tj ET", "ab c\r\n"},
        {"Td along the line by a whole size: a tab", "BT /F1 10 Tf (a) Tj 20 0 Td (b) Tj ET", "a\tb\r\n"},
        {"TJ with -250", "BT /F1 10 Tf [(Hello) -250 (World)] TJ ET", "Hello World\r\n"},
        {"TJ with -1200", "BT /F1 10 Tf [(Hello) -1200 (World)] TJ ET", "Hello\tWorld\r\n"},
        {"TJ with -50", "BT /F1 10 Tf [(Hello) -50 (World)] TJ ET", "HelloWorld\r\n"},
        {"character spacing makes the gaps", "BT /F1 10 Tf 3 Tc (abc) Tj ET", "a b c\r\n"},
        {"word spacing widens a space", "BT /F1 10 Tf 3 Tw (a b) Tj ET", "a b\r\n"},
        // A space is a word gap when it leaves the glyphs round it more
        // than 3% of the size apart: the gap is the space's advance plus the
        // letter spacing after the glyph before it (5 + 2 Tc + Tw here).
        // Narrowed to nothing it only kerns the letters together, as
        // PostScript converters write kerning. pdftotext reads each of these
        // lines the same way.
        {"a space narrowed to kern", "BT /F1 10 Tf -5 Tw (PA TTERN) Tj ET", "PATTERN\r\n"},
        {"a space narrowed to a hair's gap", "BT /F1 10 Tf -4.5 Tw (PA TTERN) Tj ET", "PA TTERN\r\n"},
        {"a space narrowed but still a gap", "BT /F1 10 Tf -3 Tw (a b) Tj ET", "a b\r\n"},
        {"letter spacing below zero closes what the space leaves", "BT /F1 10 Tf -1 Tc -3 Tw (PA TTERN) Tj ET",
            "PATTERN\r\n"},
        {"letter spacing below zero, a gap left", "BT /F1 10 Tf -1 Tc -2 Tw (PA TTERN) Tj ET", "PA TTERN\r\n"},
        {"letter spacing below zero, a space not narrowed to nothing", "BT /F1 10 Tf -1.5 Tc -2 Tw (PA TTERN) Tj ET",
            "PATTERN\r\n"},
        {"letter spacing above zero, the space pulled back", "BT /F1 10 Tf 0.5 Tc -6 Tw (PA TTERN) Tj ET",
            "PATTERN\r\n"},
        {"a space, then a kern back over it", "BT /F1 10 Tf [(PA ) 500 (TTERN)] TJ ET", "PATTERN\r\n"},
        {"spaces at the start of a line", "BT /F1 10 Tf (a) Tj 0 -14 Td (  b) Tj ET", "a\r\nb\r\n"},
        // A space widened to a whole size or more: a tab, as a table's gap.
        {"word spacing makes a column gap", "BT /F1 10 Tf 20 Tw (a b) Tj ET", "a\tb\r\n"},
        {"a scaled text matrix", "BT /F1 10 Tf 2 0 0 2 0 0 Tm (ab) Tj 0 -2 Td (c) Tj ET", "abc\r\n"},
        {"text turned by cm", "0 1 -1 0 300 0 cm BT /F1 10 Tf (ab) Tj 15 0 Td (c) Tj 0 -14 Td (d) Tj ET",
            "ab c\r\nd\r\n"},
        {"two text objects on one line", "BT /F1 10 Tf (a) Tj ET BT /F1 10 Tf 5 0 Td (b) Tj ET", "ab\r\n"},
        {"two text objects on two lines", "BT /F1 10 Tf 0 20 Td (a) Tj ET BT /F1 10 Tf (b) Tj ET", "a\r\nb\r\n"},
        {"a character printed over itself", "BT /F1 10 Tf (Bold) Tj ET BT /F1 10 Tf 0.3 0 Td (Bold) Tj ET", "Bold\r\n"},
        {"q and Q keep the font", "BT /F1 10 Tf (a) Tj q /F1 30 Tf Q 0 -14 Td (b) Tj ET", "a\r\nb\r\n"},
        {"an escaped parenthesis", "BT /F1 10 Tf (a\\)b) Tj ET", "a)b\r\n"},
        {"escapes and octal codes", "BT /F1 10 Tf (a\\\\b\\101\\nc) Tj ET", "a\\bAc\r\n"},
        {"a hex string", "BT /F1 10 Tf <48 65 6C6C 6F> Tj ET", "Hello\r\n"},
        {"text outside BT and ET", "(x) Tj BT /F1 10 Tf (y) Tj ET (z) Tj", "y\r\n"},
        {"BT not between whitespace", "xBT (y) Tj ET BTx (z) Tj ET", ""},
        {"operators inside a string", "BT /F1 10 Tf ( ET ) Tj ( BT ) Tj ET", "ET BT\r\n"},
        {"control bytes dropped, PDFDoc characters", "BT /F1 10 Tf (a\x01\t\xe9\xff\x80\x93) Tj ET",
            "a\xc3\xa9\xc3\xbf\xe2\x80\xa2" "fi\r\n"},
        {"an inline image skipped", "BT /F1 10 Tf (a) Tj ET BI /W 2 /H 1 ID \x01(b) Tj EI\x02\n EI BT /F1 10 Tf 5 0 Td (c) Tj ET",
            "ac\r\n"},
        {"a comment", "BT /F1 10 Tf (a) Tj % (b) Tj\n(c) Tj ET", "ac\r\n"},
        {"no font size: any move counts", "BT (a) Tj 10 0 TD (b) Tj 0 -1 Td (c) Tj ET", "a\tb\r\nc\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ContentText(c.content, false), c.text);
        // The same fed a byte at a time: a token cut between pieces waits
        // for the rest.
        EXPECT_EQ(ContentText(c.content, true), c.text);
    }
}

TEST(PdfFilters, DecodeTheFiltersOfContentStreams)
{
    const std::string text = "BT (Hello) Tj ET";
    struct Case {
        const char* name;
        std::string data;
        std::string filter;
        std::string decoded;
        TPdfDecodeResult result;
    } cases[] = {
        {"deflate", Deflate(text), "FlateDecode", text, TPdfDecodeResult::Ok},
        {"deflate with bytes after its end", Deflate(text) + "\r\n%%", "FlateDecode", text, TPdfDecodeResult::Ok},
        {"no zlib data", "plain text", "FlateDecode", "", TPdfDecodeResult::Damaged},
        {"hex, spaces and an odd digit", "48 65 6c6C6f2\n>ignored", "ASCIIHexDecode", "Hello ", TPdfDecodeResult::Ok},
        {"ASCII85 with z and a short last group", "z87cURD]j7B\nEbo7~>", "ASCII85Decode",
            std::string(4, '\0') + "Hello world", TPdfDecodeResult::Ok},
        {"run length", std::string("\x04Hello\xfe!\x80", 9), "RunLengthDecode", "Hello!!!", TPdfDecodeResult::Ok},
        // Codes 256, 65, 66, 258, 260 (known only as it is made), 257.
        {"LZW, a code before the table holds it", std::string("\x80\x10\x48\x50\x28\x24\x04", 7), "LZWDecode",
            "ABABABA", TPdfDecodeResult::Ok},
        {"a picture", "\xff\xd8\xff\xe0", "DCTDecode", "", TPdfDecodeResult::Unsupported},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TPdfDecodeResult r;
        EXPECT_EQ(Decode(c.data, c.filter, &r), c.decoded);
        EXPECT_EQ(r, c.result);
    }
    // Deflate cut short gives what came before the cut.
    const std::string longer = text + " BT (" + std::string(3000, 'x') + ") Tj ET";
    TPdfDecodeResult r;
    const std::string part = Decode(Deflate(longer).substr(0, 12), "FlateDecode", &r);
    EXPECT_EQ(r, TPdfDecodeResult::Damaged);
    EXPECT_FALSE(part.empty());
    EXPECT_EQ(longer.substr(0, part.size()), part);
    // LZW over a long text: every code width and a cleared table.
    std::mt19937 rng(3);
    std::string longText;
    for (int i = 0; i < 60000; ++i)
        longText += static_cast<char>('a' + rng() % (i % 7 == 0 ? 26 : 3));
    EXPECT_TRUE(Decode(LzwEncode(longText), "LZWDecode") == longText);
}

TEST(PdfFilters, APngPredictorAndAChainOfFilters)
{
    // Rows of three bytes, each with its filter type: Sub, Up, Average, Paeth.
    const std::string rows = std::string("\x01\x01\x01\x01", 4) + std::string("\x02\x01\x01\x01", 4)
        + std::string("\x03\x00\x00\x00", 4) + std::string("\x04\x01\x00\x00", 4);
    auto parms = std::make_shared<TPdfDict>();
    parms->emplace_back("Predictor", TPdfObject::MakeNumber(12));
    parms->emplace_back("Columns", TPdfObject::MakeNumber(3));
    TPdfObject parmsObject;
    parmsObject.Kind = TPdfObject::TKind::Dict;
    parmsObject.Dict = parms;
    std::string out;
    const auto sink = [&](const std::uint8_t* d, std::size_t n) {
        out.append(reinterpret_cast<const char*>(d), n);
        return true;
    };
    EXPECT_EQ(DecodePdfStream(Deflate(rows), TPdfObject::MakeName("FlateDecode"), parmsObject, sink), TPdfDecodeResult::Ok);
    EXPECT_EQ(out, std::string("\x01\x02\x03\x02\x03\x04\x01\x02\x03\x02\x02\x03", 12));

    // ASCII85 over deflate, as ghostscript writes pages.
    TPdfObject chain;
    chain.Kind = TPdfObject::TKind::Array;
    chain.Array = std::make_shared<TPdfArray>(TPdfArray {TPdfObject::MakeName("AHx"), TPdfObject::MakeName("Fl")});
    std::string hex;
    for (unsigned char c : Deflate("BT (x) Tj ET")) {
        static const char digits[] = "0123456789abcdef";
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    out.clear();
    EXPECT_EQ(DecodePdfStream(hex + ">", chain, PdfNull(), sink), TPdfDecodeResult::Ok);
    EXPECT_EQ(out, "BT (x) Tj ET");
    // The sink stops the decoding.
    int pieces = 0;
    EXPECT_EQ(DecodePdfStream(std::string(200000, 'x'), PdfNull(), PdfNull(),
                  [&](const std::uint8_t*, std::size_t) { return ++pieces < 2; }),
        TPdfDecodeResult::Stopped);
    EXPECT_EQ(pieces, 2);
}

TEST(PdfBlocks, LooseBlocksAreWalkedAndThoseWithoutTextSkipped)
{
    const std::string a = Block(Deflate("BT (one) Tj ET\nQ\n"));
    const std::string b = Block(Deflate("BT (two) Tj ET\nQ\n"), "\n");
    struct Case {
        const char* name;
        std::string pdf;
        std::string text;
    } cases[] = {
        {"two blocks", a + b, "one\r\ntwo\r\n"},
        {"an uncompressed block between", a + Block("BT (plain) Tj ET\nQ\n") + b, "one\r\ntwo\r\n"},
        {"a picture block between", a + Block("\xff\xd8\xff\xe0 JFIF data") + b, "one\r\ntwo\r\n"},
        // "stream", CR LF, "endstream": the data would end before it starts.
        {"an empty block", a + "stream\r\nendstream\n" + b, "one\r\ntwo\r\n"},
        {"an empty block after LF", a + "stream\nendstream\n" + b, "one\r\ntwo\r\n"},
        {"keywords back to back", "streamendstream" + a, "one\r\n"},
        {"a damaged block", a + Block(Deflate("BT (lost) Tj ET\nQ\n").substr(0, 8)) + b, "one\r\ntwo\r\n"},
        // A lone CR before "endstream" stays part of the data, after the
        // zlib stream's end.
        {"a lone CR", "stream\r\n" + Deflate("BT (cr) Tj ET\nQ\n") + "\rendstream" + b, "cr\r\ntwo\r\n"},
        {"a last block without endstream", a + "stream\r\n" + Deflate("BT (cut) Tj ET\nQ\n"), "one\r\n"},
        {"endstream before stream ends the walk", "endstream " + a, ""},
        {"no blocks", "%PDF-1.4\n%%EOF\n", ""},
        {"nothing", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Extract(c.pdf), c.text);
    }
}

TEST(PdfBlocks, ABlockThatInflatesFarBeyondItsSizeGivesAllItsText)
{
    // A listing compresses far better than ten to one; all of it is read.
    std::string listing = "BT /F1 10 Tf 12 TL\n";
    std::string expected;
    for (int i = 0; i < 20000; ++i) {
        listing += "(line of the listing) ' ";
        expected += "line of the listing\r\n";
    }
    listing += "ET\n";
    const std::string deflated = Deflate(listing);
    ASSERT_GT(listing.size(), 100 * deflated.size());
    TPdfTextResult result;
    EXPECT_TRUE(Extract(Block(deflated), &result) == expected);
    EXPECT_FALSE(result.Cut);

    // The text of one block, and its decoded size, have a limit: what lies
    // beyond is left out and said so; the next block is read.
    TPdfContentLimits limits;
    limits.MaxText = 1000;
    const std::string two = Block(deflated) + Block(Deflate("BT (next) Tj ET\n"));
    const std::string text = Extract(two, &result, limits);
    EXPECT_TRUE(result.Cut);
    EXPECT_GE(text.size(), 1000u);
    EXPECT_LT(text.size(), 1100u);
    EXPECT_EQ(text.substr(text.size() - 6), "next\r\n");
    limits = {};
    limits.MaxContent = 24 * 1024;
    EXPECT_EQ(Extract(two, &result, limits).substr(0, 21), "line of the listing\r\n");
    EXPECT_TRUE(result.Cut);
}

namespace {

// The text pdftotext gives, in UTF-8.
std::string Pdftotext(const std::string& file) { return RunCommand("pdftotext -enc UTF-8 '" + file + "' - 2>/dev/null"); }

// The text of standard_fonts.pdf: a line in each Times, Helvetica and
// Courier font, then Symbol's and ZapfDingbats'.
const std::string kLatinFontLine =
    "TypographyWAVE final\xe2\x80\x9cquoted\xe2\x80\x9d dash\xe2\x80\x94" "dash\xc3\x86\xc3\x98\xc5\x92\r\n";
const std::string kStandardFontsText = [] {
    std::string text;
    for (int i = 0; i < 12; ++i)
        text += kLatinFontLine;
    // "alpha beta gamma delta infinity plus-minus" and so on; "check mark,
    // heavy check mark, ..., circled one, circled two" and so on.
    return text
        + "\xce\xb1\xce\xb2\xce\xb3\xce\xb4\xe2\x88\x9e\xc2\xb1 \xe2\x8c\xa9\xce\xbe\xe2\x8c\xaa"
          "\xe2\x88\x91\xe2\x88\xab \xe2\x84\xa6\xe2\x88\x86\xce\xa0\xce\xa3\xce\xbb\xc2\xb5"
          "\xce\xbd\xce\xbf\xcf\x80\xce\xb8\r\n"
          "\xe2\x9c\x93\xe2\x9c\x94\xe2\x9c\x95\xe2\x9c\x96\xe2\x91\xa0\xe2\x91\xa1 "
          "\xe2\x9c\x81\xe2\x9c\x82\xe2\x9c\x83\xe2\x9c\x84\xe2\x96\xa0\xe2\x9d\x8f\xe2\x9d\x90\xe2\x9d\x91 "
          "\xe2\x9e\xa1\xe2\x9e\xa2\xe2\x96\xb2\xe2\x96\xbc\xe2\x97\x86\xe2\x9d\x96\r\n";
}();

// A document of one page whose content shows text in the fonts given as
// "/Name << font dictionary >>" entries. Its objects are found by the walk
// over the bytes, without a cross-reference table.
std::string OnePagePdf(const std::string& fonts, const std::string& content)
{
    return "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
           "2 0 obj << /Type /Pages /Count 1 /Kids [3 0 R] >> endobj\n"
           "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << "
        + fonts + " >> >> /Contents 4 0 R >> endobj\n4 0 obj << /Length " + std::to_string(content.size())
        + " >>\nstream\n" + content + "\nendstream\nendobj\ntrailer << /Root 1 0 R >>\n%%EOF\n";
}

} // namespace

TEST(PdfDocuments, TheWordsAndLinesOfRealDocumentsAreThoseOfPdftotext)
{
    struct Case {
        const char* file;
        // Our text; pdftotext's has the same words, in these lines unless it
        // sets columns apart.
        std::string text;
    } cases[] = {
        {"cases.pdf", kCasesText},
        {"cases_objstm.pdf", kCasesText},
        {"cases_plain.pdf", kCasesText},
        {"encodings.pdf",
            "WinAnsi: Caf\xc3\xa9 \xe2\x80\x9cquoted\xe2\x80\x9d \xe2\x82\xac 5 na\xc3\xafve\r\n"
            "MacRoman: Caf\xc3\xa9 na\xc3\xafve \xe2\x80\x9cquoted\xe2\x80\x9d \xe2\x80\xa2 x\r\n"
            "Standard: it\xe2\x80\x99s \xe2\x80\x9c" "fine\xe2\x80\x9d \xe2\x80\x94 dash fine\r\n"
            "Differences: \xc3\xa9t\xc3\xa9 file \xe2\x86\x92 \xe2\x82\xac\r\n"},
        {"groff_man.pdf",
            "CAFE(1)\tTest Manual\tCAFE(1)\r\nNAME\r\ncaf\xc3\xa9 \xe2\x88\x92 a test of the \xc3\xa9mission\r\n"
            "DESCRIPTION\r\nHello world, this is a test of the \xc3\xa9mission. Line two of the paragraph goes on and "
            "on so that it wraps onto a\r\nsecond line of output text in the PDF.\r\n\"Quotes\" and na\xc3\xafve "
            "fa\xc3\xa7" "ade \xe2\x80\x94 dashes \xe2\x80\x93 fi ligature office.\r\nName\tCount\tPrice\r\n"
            "apples\t12\t0.50\r\npears\t7\t1.25\r\ntest\t2024\t1\r\n"},
        // Ghostscript's kerning by narrowed spaces; groff's own writer's
        // minus signs (hyphens by its /ToUnicode) and symbol-font brackets.
        {"groff_kerning.pdf",
            "OPTIONS(1)\tGeneral Commands Manual\tOPTIONS(1)\r\nOPTIONS\r\n\xe2\x88\x92\xe2\x88\x92hide=PATTERN\r\n"
            "do not list entries matching shell PATTERN, given on invocation\r\n"
            "\xe2\x88\x92r, \xe2\x88\x92\xe2\x88\x92reverse\r\nreverse order; we have a legal FAT, volume\r\n"
            "Report bugs to \xe2\x8c\xa9" "bug@example.org\xe2\x8c\xaa.\r\n1\r\n"},
        {"gropdf_options.pdf",
            "OPTIONS(1) General Commands Manual OPTIONS(1)\r\nOPTIONS\r\n--hide=PATTERN\r\n"
            "do not list entries matching shell PATTERN, given on invocation\r\n"
            "-r, --reverse\r\nreverse order; we have a legal FAT, volume\r\n"
            "Report bugs to \xe2\x8c\xa9" "bug@example.org\xe2\x8c\xaa.\r\n1\r\n"},
        {"writer.pdf",
            "Caf\xc3\xa9 au lait, na\xc3\xafve fa\xc3\xa7" "ade.\r\nSecond paragraph with \xe2\x80\x9cquotes\xe2\x80\x9d "
            "\xe2\x80\x94 and a dash \xe2\x80\x93 ok.\r\n"},
        // The fourteen standard fonts, which ghostscript names without
        // widths: each word ends where the sum of its glyphs' widths puts
        // it, and the gap after it is a little under or over a word gap.
        {"standard_fonts.pdf", kStandardFontsText},
        // Letter and word spacing round a space, above and below zero.
        {"spacing.pdf", "PATTERN\r\nPA TTERN\r\nPATTERN\r\nPATTERN\r\nPA TTERN\r\nPA TTERN\r\nPATTERN\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string file = kFixtures + c.file;
        const std::string text = Extract(Slurp(file));
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(Words(text), Words(Pdftotext(file)));
    }
    // The ASCII85 copy of the groff page reads the same; the listing, whose
    // content inflates more than ten times, gives every line.
    EXPECT_EQ(Extract(Slurp(kFixtures + "groff_man_ascii85.pdf")), Extract(Slurp(kFixtures + "groff_man.pdf")));
    const std::string listing = Extract(Slurp(kFixtures + "groff_listing.pdf"));
    EXPECT_EQ(Words(listing), Words(Pdftotext(kFixtures + "groff_listing.pdf")));
    for (int i = 1; i <= 50; ++i) {
        char line[80];
        std::snprintf(line, sizeof line, "\r\nentry %03d: the same words on every line of the listing\r\n", i);
        EXPECT_NE(listing.find(line), std::string::npos) << line;
    }
}

TEST(PdfFonts, TheStandardFontsMeasureTheirGlyphsWithoutWidths)
{
    // A font name picks the font and its style; the width of "m" (or of
    // the Symbol font's alpha and a dingbat) is that of the font's metrics.
    struct Case {
        const char* baseFont;
        char32_t c;
        int width;
    } cases[] = {
        {"Times-Roman", 'm', 778}, {"Times-Bold", 'm', 833}, {"Times-Italic", 'm', 722}, {"Times-BoldItalic", 'm', 778},
        {"ABCDEF+Times-Bold", 'm', 833}, {"TimesNewRomanPS-BoldItalicMT", 'm', 778}, {"TimesNewRoman,Italic", 'm', 722},
        {"Helvetica", 'm', 833}, {"Helvetica-Oblique", 'm', 833}, {"Helvetica-Bold", 'm', 889},
        {"Helvetica-BoldOblique", 'm', 889}, {"Arial,Bold", 'm', 889}, {"ArialMT", 'm', 833},
        {"Courier-BoldOblique", 'm', 600}, {"CourierNewPSMT", 0x141, 600},
        // Beyond ASCII: fi, the em dash, L with stroke, g with cedilla.
        {"Times-Roman", 0xFB01, 556}, {"Helvetica-Bold", 0xFB01, 611}, {"Times-Italic", 0x2014, 889},
        {"Helvetica", 0x141, 556}, {"Times-Bold", 0x123, 500},
        {"Symbol", 0x3B1, 631}, {"Symbol", 0x232A, 329}, {"Symbol", 0x2211, 713},
        // The symbol font's Delta by its code's Greek letter and by its name.
        {"Symbol", 0x394, 612}, {"Symbol", 0x2206, 612},
        {"ZapfDingbats", 0x2713, 755}, {"ZapfDingbats", 0x2794, 894},
        // A character the font lacks, and a font that is none of them.
        {"Helvetica", 0x4E00, 556}, {"Times-Roman", 0x4E00, 500}, {"Frutiger-Roman", 'm', 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.baseFont);
        EXPECT_EQ(PdfStandardWidth(PdfStandardFont(c.baseFont), c.c), c.width) << std::hex << std::uint32_t(c.c);
    }

    // A man page printed through ghostscript: an address in angle brackets
    // of the symbol font, which it names without widths, then a word 2.5
    // units after the bracket's end (a quarter of the size).
    const std::string symbol = "/S << /Type /Font /Subtype /Type1 /BaseFont /Symbol /Encoding << /BaseEncoding "
                               "/WinAnsiEncoding /Differences [225 /angleleft 241 /angleright] >> >> "
                               "/T << /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>";
    EXPECT_EQ(Extract(OnePagePdf(symbol, "BT /S 10 Tf 72 700 Td <e1> Tj /T 10 Tf 3.29 0 Td (site) Tj /S 10 Tf "
                                         "13.89 0 Td <f1> Tj /T 10 Tf 5.79 0 Td (are) Tj ET")),
        "\xe2\x8c\xa9site\xe2\x8c\xaa are\r\n");
    // The bracket's own code in the symbol font's encoding, the word a
    // twentieth of the size after it.
    EXPECT_EQ(Extract(OnePagePdf("/S << /Type /Font /Subtype /Type1 /BaseFont /Symbol >> "
                                 "/T << /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>",
                  "BT /S 10 Tf 72 700 Td <f1> Tj /T 10 Tf 3.79 0 Td (are) Tj ET")),
        "\xe2\x8c\xaa" "are\r\n");
    // Dingbats named by their glyph names, without a /ToUnicode: a19 and
    // a20 are 755 and 846 thousandths wide.
    EXPECT_EQ(Extract(OnePagePdf("/D << /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats /Encoding << "
                                 "/Differences [65 /a19 /a20] >> >> /T << /Type /Font /Subtype /Type1 /BaseFont /Courier >>",
                  "BT /D 10 Tf 72 700 Td (AB) Tj /T 10 Tf 16.51 0 Td (ok) Tj /D 10 Tf 5 -20 Td (BA) Tj /T 10 Tf 18.51 0 Td "
                  "(ok) Tj ET")),
        "\xe2\x9c\x93\xe2\x9c\x94ok\r\n\xe2\x9c\x94\xe2\x9c\x93 ok\r\n");
}

TEST(PdfFonts, TheSymbolAndDingbatsFontsReadTheirOwnCodes)
{
    // Fonts without an encoding use their own: the symbol font's letters,
    // signs and the pieces of tall brackets, and the dingbats. Each code is
    // drawn as a word of its own; the characters are those pdftotext gives,
    // but for the symbol font's Delta, Omega and mu, which stay Greek.
    struct Case {
        const char* font;
        std::string codes;
        std::string text;
    } cases[] = {
        {"Symbol", "41 44 57 6d 70", "\xce\x91 \xce\x94 \xce\xa9 \xce\xbc \xcf\x80"},
        {"Symbol", "c0 c1 c5 d1 e1 e5 f1 f2",
            "\xe2\x84\xb5 \xe2\x84\x91 \xe2\x8a\x95 \xe2\x88\x87 \xe2\x8c\xa9 \xe2\x88\x91 \xe2\x8c\xaa \xe2\x88\xab"},
        {"Symbol", "bd e6 fe", "\xef\xa3\xa6 \xef\xa3\xab \xef\xa3\xbe"},
        {"ZapfDingbats", "21 33 34 48 ac d4 fe",
            "\xe2\x9c\x81 \xe2\x9c\x93 \xe2\x9c\x94 \xe2\x98\x85 \xe2\x91\xa0 \xe2\x9e\x94 \xe2\x9e\xbe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codes);
        std::string content = "BT /F 10 Tf 72 700 Td";
        std::istringstream codes(c.codes);
        for (std::string code; codes >> code;)
            content += " <" + code + "> Tj 12 0 Td";
        content += " ET";
        EXPECT_EQ(Extract(OnePagePdf(std::string("/F << /Type /Font /Subtype /Type1 /BaseFont /") + c.font + " >>", content)),
            c.text + "\r\n");
    }
}

namespace {

// The text of writer_pages.pdf: on each page its header (whose faded last
// word the page draws through a form), body and footer, in the order the
// page draws them (the second page's shape and its words first), the pages
// in order.
const std::string kWriterPagesText =
    "Running header alpha\r\nPage one opens here.\r\nPage one faded words close here.\r\nRunning footer omega\r\n"
    "Shape words\r\nRunning header alpha\r\nPage two opens here.\r\nRunning footer omega\r\n"
    "Running header alpha\r\nPage three opens here.\r\nRunning footer omega\r\n";

} // namespace

TEST(PdfDocuments, AWritersPagesComeInOrderHoweverTheFileIsLaidOut)
{
    struct Case {
        const char* file;
        bool encrypted; // with the user password "secret"
    } cases[] = {
        {"writer_pages.pdf", false},
        // The catalog, and the encryption, named only by the first page's
        // trailer at the start of the file.
        {"writer_pages_linearized.pdf", false},
        {"writer_pages_linearized_password.pdf", true},
        {"writer_pages_linearized_objstm_password.pdf", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string pdf = Slurp(kFixtures + c.file);
        TPdfTextResult result;
        const std::string text = Extract(pdf, &result);
        EXPECT_EQ(result.Encrypted, c.encrypted);
        if (c.encrypted) {
            EXPECT_EQ(text, "");
            std::string plain;
            ASSERT_EQ(PdfDecryptedCopy(pdf, "secret", plain), TPdfViewerOcx::kOpened);
            pdf = std::move(plain);
        }
        EXPECT_EQ(TPdfDocument(pdf).Pages().size(), 3u);
        EXPECT_EQ(Extract(pdf), kWriterPagesText);
    }
    EXPECT_EQ(Words(kWriterPagesText), Words(Pdftotext(kFixtures + "writer_pages.pdf")));
}

TEST(PdfDocuments, AnUpdateAppendedToTheFileGivesItsPages)
{
    const auto object = [](int num, const std::string& body) {
        return std::to_string(num) + " 0 obj\n" + body + "\nendobj\n";
    };
    const auto content = [&](int num, const std::string& text) {
        const std::string data = "BT /F1 12 Tf 72 720 Td (" + text + ") Tj ET";
        return object(num, "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream");
    };
    const std::string page = "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 << /Type /Font /Subtype /Type1"
                             " /BaseFont /Helvetica >> >> >> /Contents ";
    const std::string original = "%PDF-1.4\n" + object(1, "<< /Type /Catalog /Pages 2 0 R >>")
        + object(2, "<< /Type /Pages /Count 2 /Kids [3 0 R 5 0 R] >>") + object(3, page + "4 0 R >>")
        + content(4, "first") + object(5, page + "6 0 R >>") + content(6, "second")
        + "trailer << /Root 1 0 R /Size 7 >>\n%%EOF\n";
    // The second revision rewrites the first page's text and drops the
    // second page, whose objects stay in the file unused.
    const std::string updated = original + content(4, "first revised")
        + object(2, "<< /Type /Pages /Count 1 /Kids [3 0 R] >>") + "trailer << /Root 1 0 R /Size 7 /Prev 9 >>\n%%EOF\n";
    struct Case {
        const char* name;
        std::string pdf;
        std::size_t pages;
        std::string text;
    } cases[] = {
        {"the original", original, 2, "first\r\nsecond\r\n"},
        {"updated", updated, 1, "first revised\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TPdfDocument(c.pdf).Pages().size(), c.pages);
        EXPECT_EQ(Extract(c.pdf), c.text);
    }
}

TEST(PdfDocuments, AnEncryptedDocumentIsNotReadAsPlainStreams)
{
    for (const char* name : {"cases_password.pdf", "cases_restricted.pdf"}) {
        SCOPED_TRACE(name);
        TPdfTextResult result;
        EXPECT_EQ(Extract(Slurp(kFixtures + name), &result), "");
        EXPECT_TRUE(result.Encrypted);
    }
}

namespace {

class PdfTextForm : public ToolFormTest<TfrmPDF> {
protected:
    void Extract(const std::string& input, const std::string& output) { Run(form->Button1, input, output); }
    std::vector<std::string> Messages() const
    {
        std::vector<std::string> out;
        for (const auto& a : prompts->asked)
            out.push_back(a.kind == "input" ? "asked " + a.caption : a.text);
        return out;
    }
    static std::string Question(const std::string& path)
    {
        return "\"" + path + "\" already exists.\nDo you want to replace it?";
    }
};

} // namespace

TEST_F(PdfTextForm, WritesTheTextOfRealPdfFiles)
{
    for (const char* name : {"cases.pdf", "cases_objstm.pdf", "cases_plain.pdf"}) {
        SCOPED_TRACE(name);
        prompts->asked.clear();
        std::filesystem::remove(dir.Path("out.txt"));
        Extract(kFixtures + name, dir.Path("out.txt"));
        EXPECT_EQ(Messages(), std::vector<std::string> {"Extract OK!"});
        EXPECT_EQ(dir.Read("out.txt"), kCasesText);
    }
    EXPECT_EQ(dir.Names(), std::vector<std::string> {"out.txt"});
}

TEST_F(PdfTextForm, AnExistingOutputIsReplacedOnlyOnYes)
{
    dir.Write("out.txt", "an older text");
    const std::string out = dir.Path("out.txt");
    // No, and the close box or Escape (which answer Cancel), keep it.
    for (int answer : {IDNO, IDCANCEL}) {
        prompts->asked.clear();
        prompts->PushButton(answer);
        Extract(kFixtures + "cases.pdf", out);
        EXPECT_EQ(Messages(), std::vector<std::string> {Question(out)});
        EXPECT_EQ(prompts->asked[0].caption, "Extract plain text from PDF");
        EXPECT_EQ(prompts->asked[0].flags & 0xF, MB_YESNO);
        EXPECT_EQ(dir.Read("out.txt"), "an older text");
    }
    prompts->asked.clear();
    prompts->PushButton(IDYES);
    Extract(kFixtures + "cases.pdf", out);
    EXPECT_EQ(Messages(), (std::vector<std::string> {Question(out), "Extract OK!"}));
    EXPECT_EQ(dir.Read("out.txt"), kCasesText);
    // A run that writes nothing after a Yes leaves the older file too.
    dir.Write("out.txt", "an older text");
    dir.Write("empty.pdf", "");
    prompts->asked.clear();
    prompts->PushButton(IDYES);
    Extract(dir.Path("empty.pdf"), out);
    EXPECT_EQ(dir.Read("out.txt"), "an older text");
    // A new name is written without a question.
    prompts->asked.clear();
    Extract(kFixtures + "cases.pdf", dir.Path("new.txt"));
    EXPECT_EQ(Messages(), std::vector<std::string> {"Extract OK!"});
    EXPECT_EQ(dir.Read("new.txt"), kCasesText);
    EXPECT_EQ(dir.Names(), (std::vector<std::string> {"empty.pdf", "new.txt", "out.txt"}));
}

TEST_F(PdfTextForm, AnEncryptedDocumentIsReadWithItsPassword)
{
    struct Case {
        const char* name;
        const char* file;
        const char* viewerPassword;          // the viewer shows the file with it; null: it shows another file
        std::vector<std::string> answers;    // typed into the password question
        std::vector<std::string> messages;
        bool written;
    } cases[] = {
        {"the viewer's password", "cases_password.pdf", "secret", {}, {"Extract OK!"}, true},
        {"an empty user password", "cases_restricted.pdf", nullptr, {}, {"Extract OK!"}, true},
        {"another file: the password asked for", "cases_password.pdf", nullptr, {"secret"},
            {"asked password", "Extract OK!"}, true},
        {"a wrong password, asked again", "cases_password.pdf", nullptr, {"wrong", "wrong too", "secret"},
            {"asked password", "asked The password is wrong. Type it again:",
                "asked The password is wrong. Type it again:", "Extract OK!"},
            true},
        {"a wrong password, then cancelled", "cases_password.pdf", nullptr, {"wrong"},
            {"asked password", "asked The password is wrong. Type it again:",
                "The PDF file is encrypted and the password does not open it: no text was extracted."},
            false},
        {"the question cancelled", "cases_password.pdf", nullptr, {},
            {"asked password", "The PDF file is encrypted and the password does not open it: no text was extracted."},
            false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompts->asked.clear();
        std::filesystem::remove(dir.Path("out.txt"));
        const std::string file = kFixtures + c.file;
        form->SetViewerDocument(c.viewerPassword ? file : kFixtures + "cases.pdf", c.viewerPassword ? c.viewerPassword : "");
        for (const std::string& a : c.answers)
            prompts->PushText(a);
        if (!c.written)
            prompts->PushCancel();
        Extract(file, dir.Path("out.txt"));
        std::vector<std::string> messages;
        for (const auto& a : prompts->asked) {
            messages.push_back(a.kind == "input" ? "asked " + a.text : a.text);
            if (a.kind == "input") {
                EXPECT_EQ(a.caption, "PASSWORD");
                EXPECT_TRUE(a.password);
                EXPECT_EQ(a.proposed, "");
            }
        }
        EXPECT_EQ(messages, c.messages);
        if (c.written) {
            // Decrypted, the pages give the text of the plain copy, laid out alike.
            EXPECT_EQ(dir.Read("out.txt"), kCasesText);
            EXPECT_EQ(dir.Names(), std::vector<std::string> {"out.txt"});
        } else {
            EXPECT_TRUE(dir.Names().empty());
        }
        prompts->answers.clear();
    }
}

TEST_F(PdfTextForm, ALinearizedEncryptedDocumentAsksForItsPassword)
{
    for (const char* name : {"writer_pages_linearized_password.pdf", "writer_pages_linearized_objstm_password.pdf"}) {
        SCOPED_TRACE(name);
        prompts->asked.clear();
        std::filesystem::remove(dir.Path("out.txt"));
        prompts->PushText("secret");
        Extract(kFixtures + name, dir.Path("out.txt"));
        EXPECT_EQ(Messages(), (std::vector<std::string> {"asked PASSWORD", "Extract OK!"}));
        EXPECT_EQ(dir.Read("out.txt"), kWriterPagesText);
        prompts->answers.clear();
    }
}

TEST_F(PdfTextForm, ARunThatFindsNoTextSaysSoAndWritesNothing)
{
    dir.Write("empty.pdf", "");
    dir.Write("pictures.pdf", "%PDF-1.4\n" + Block(Deflate("q 10 0 0 10 0 0 cm /Im1 Do Q\n")) + "%%EOF\n");
    for (const char* name : {"empty.pdf", "pictures.pdf"}) {
        SCOPED_TRACE(name);
        prompts->asked.clear();
        Extract(dir.Path(name), dir.Path("out.txt"));
        EXPECT_EQ(Messages(), std::vector<std::string> {"No text was found in the PDF file: no text file was written."});
    }
    EXPECT_EQ(dir.Names(), (std::vector<std::string> {"empty.pdf", "pictures.pdf"}));
}

TEST_F(PdfTextForm, ProposesTheShownPdfWithTxtAppended)
{
    ExpectProposal("/docs/a.pdf", "/docs/a.pdf", "/docs/a.pdf.txt");
    ExpectProposal("/docs/B.PDF", "/docs/B.PDF", "/docs/B.PDF.txt");
    ExpectProposal("/docs/a.txt", "", "");
    ExpectProposal("", "", "");
}

TEST_F(PdfTextForm, RefusesToWriteOverItsInput)
{
    const std::string pdf = Slurp(kFixtures + "cases.pdf");
    dir.Write("a.pdf", pdf);
    Extract(dir.Path("a.pdf"), dir.Root() + "./a.pdf");
    EXPECT_EQ(Messages(), std::vector<std::string> {"The output file must not be the input file!"});
    EXPECT_EQ(dir.Read("a.pdf"), pdf);
    EXPECT_EQ(dir.Names(), std::vector<std::string> {"a.pdf"});
}

TEST_F(PdfTextForm, FailuresLeaveNoOutputBehind)
{
    dir.Write("empty.pdf", "");
    dir.Write("sub/keep", "");
    struct Case {
        const char* name;
        std::string input, output;
        std::string message;
    } cases[] = {
        {"a missing input", dir.Path("missing.pdf"), dir.Path("out.txt"), "Unable to open the input file!"},
        {"a folder as input", dir.Path("sub"), dir.Path("out.txt"), "Unable to open the input file!"},
        {"no input name", "", dir.Path("out.txt"), "Unable to open the input file!"},
        {"a missing output folder", kFixtures + "cases.pdf", dir.Path("missing/out.txt"),
            "Unable to create the output file!\nCannot create file \"" + dir.Path("missing/out.txt")
                + "\". No such file or directory."},
        {"a folder as output", kFixtures + "cases.pdf", dir.Path("sub"),
            "\"" + dir.Path("sub") + "\" is a folder: no file can be written under its name."},
        {"no output name", kFixtures + "cases.pdf", "", "Unable to create the output file!\nNo output file name was given."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompts->asked.clear();
        Extract(c.input, c.output);
        EXPECT_EQ(Messages(), std::vector<std::string> {c.message});
        EXPECT_EQ(dir.Names(), (std::vector<std::string> {"empty.pdf", "sub"}));
    }
}

// A folder the user may not write gives the system's reason, as every
// other writer does. Root writes everywhere: the test writes as an ordinary
// user through the thread's file-system user. The input lies beside, where
// that user may read it wherever the sources were checked out.
TEST_F(PdfTextForm, AReadOnlyFolderSaysWhyNothingWasWritten)
{
    dir.Write("in.pdf", Slurp(kFixtures + "cases.pdf"));
    dir.Write("ro/keep", "");
    ::chmod(dir.Root().c_str(), 0755);
    ::chmod(dir.Path("ro").c_str(), 0555);
    if (::geteuid() == 0)
        ::setfsuid(65534);
    const bool asUser = static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1))) != 0;
    Extract(dir.Path("in.pdf"), dir.Path("ro/out.txt"));
    if (::geteuid() == 0)
        ::setfsuid(0);
    ::chmod(dir.Path("ro").c_str(), 0755);
    ASSERT_TRUE(asUser) << "the test could not write as an ordinary user";
    EXPECT_EQ(Messages(), std::vector<std::string> {"Unable to create the output file!\nCannot create file \""
                                                    + dir.Path("ro/out.txt") + "\". Permission denied."});
    EXPECT_EQ(dir.Names(), (std::vector<std::string> {"in.pdf", "ro"}));
    EXPECT_FALSE(dir.Exists("ro/out.txt"));
}

TEST_F(PdfTextForm, AWriteFailureIsReportedAndKeepsTheOlderText)
{
    dir.Write("out.txt", "an older text");
    WithEachKindOfTemporaryFile([&] {
        prompts->asked.clear();
        prompts->PushButton(IDYES);
        {
            const FileSizeLimit full(10);
            Extract(kFixtures + "cases.pdf", dir.Path("out.txt"));
        }
        const std::vector<std::string> messages = Messages();
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_EQ(messages[0], Question(dir.Path("out.txt")));
        EXPECT_EQ(messages[1].rfind("Unable to write the output file!", 0), 0u) << messages[1];
        EXPECT_EQ(dir.Read("out.txt"), "an older text");
        EXPECT_EQ(dir.Names(), std::vector<std::string> {"out.txt"});
    });
}

TEST_F(PdfTextForm, TheDialogsFillTheBoxes)
{
    prompts->PushFiles({"/docs/a.pdf"});
    ClickWidget(form->Button3->Widget());
    prompts->PushText("/docs/words.txt");
    ClickWidget(form->Button4->Widget());
    EXPECT_EQ(form->Edit1->Text(), "/docs/a.pdf");
    EXPECT_EQ(form->Edit2->Text(), "/docs/words.txt");
    ASSERT_EQ(prompts->asked.size(), 2u);
    EXPECT_EQ(prompts->asked[0].caption, "Open a PDF");
    EXPECT_EQ(prompts->asked[0].text, "pdf(*.pdf)|*.pdf");
    EXPECT_EQ(prompts->asked[1].caption, "Save as a TXT");
    EXPECT_EQ(prompts->asked[1].text, "TXT(*.txt)|*.txt");
}

TEST(PdfTextFuzzCorpus, ReplaysEveryInput)
{
    EXPECT_GE(ReplayFuzzCorpus("pdf_text", [](const std::string& bytes) {
        PdfTextFuzzOne(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }), 5);
}

TEST(PdfTextFuzzCorpus, MutatedInputsNeverCrash)
{
    // The small document often; the two of real writers, with their fonts
    // and character maps, fewer times (each pass reads all of them).
    for (const auto& [name, rounds] : {std::pair {"cases.pdf", 300}, {"groff_man.pdf", 25}, {"writer.pdf", 25}}) {
        SCOPED_TRACE(name);
        const std::string pdf = Slurp(kFixtures + name);
        RunMutatedInputs("pdf-text-fuzz-last.bin", pdf, pdf.size(), 6, rounds, 20261211, [](const std::string& bytes) {
            PdfTextFuzzOne(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        });
    }
}
