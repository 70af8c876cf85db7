// The RTF reader and writer on documents shaped like the common writers'
// output and on broken ones; the rich edit and the plain text view.
#include "app_fixture.h"

#include "rtl/sysutils.h"
#include "gui/memo.h"

#include <QEventLoop>
#include <QTest>
#include <QTextEdit>
#include <QTextTable>
#include "gui/richedit.h"
#include "gui/rtf.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

// Readable failure output.
void PrintTo(const TRtfParagraph& p, std::ostream* os)
{
    *os << "\n  [align " << static_cast<int>(p.Align) << " sb" << p.SpaceBefore << " sa" << p.SpaceAfter << " li"
        << p.LeftIndent << " ri" << p.RightIndent << " fi" << p.FirstIndent << " sl" << p.LineSpacing
        << (p.LineMultiple ? "*" : "") << "]";
    for (const auto& r : p.Runs)
        *os << " {" << r.Format.FontName << "/" << r.Format.HalfPoints << (r.Format.Bold ? "/b" : "")
            << (r.Format.Italic ? "/i" : "") << (r.Format.Underline ? "/u" : "") << (r.Format.StrikeOut ? "/s" : "")
            << (r.Format.HasColor ? "/c" + std::to_string(r.Format.Color) : "") << " \"" << r.Text << "\"}";
}

void PrintTo(const std::vector<TRtfControl>& format, std::ostream* os)
{
    for (const auto& c : format)
        *os << "\\" << c.Word << (c.HasParam ? std::to_string(c.Param) : "");
}

void PrintTo(const TRtfDocument& doc, std::ostream* os)
{
    for (const auto& p : doc.Paragraphs)
        PrintTo(p, os);
    for (const auto& t : doc.Tables) {
        *os << "\n  table before " << t.Before;
        for (const auto& row : t.Rows) {
            *os << "\n   row ";
            PrintTo(row.Format, os);
            for (const auto& cell : row.Cells) {
                *os << "\n    cell ";
                PrintTo(cell.Format, os);
                for (const auto& p : cell.Paragraphs)
                    PrintTo(p, os);
            }
        }
    }
}

namespace {

// The fixtures: typed after the common writers' output, and made by
// LibreOffice (scripts/make-rtf-fixtures.sh).
const char* const kFixtures[] = {
    "wordpad.rtf", "word.rtf", "libreoffice.rtf", "libreoffice-table.rtf", "libreoffice-astral.rtf"};

// The lines of libreoffice-astral.rtf: characters beyond U+FFFF (emoji, CJK
// of the extension planes, a musical symbol) beside basic-plane CJK.
const std::vector<std::string> kAstralLines = {
    "Smile \xF0\x9F\x98\x80 and thumbs \xF0\x9F\x91\x8D bold up.",
    "\xF0\xA0\xAE\xB7\xE9\x87\x8E\xE5\xAE\xB6 and \xF0\xA9\xB8\xBD, then \xF0\x9D\x84\x9E end."};

std::string Fixture(const std::string& name)
{
    std::ifstream in(std::string(VISTREL_TEST_DATA) + "/fixtures/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> Texts(const TRtfDocument& doc)
{
    std::vector<std::string> out;
    for (const auto& p : doc.Paragraphs)
        out.push_back(p.Text());
    return out;
}

// The document's lines: paragraphs, and a table's rows as their cells'
// texts joined by tabs.
std::vector<std::string> Lines(const TRtfDocument& doc)
{
    std::vector<std::string> out;
    const std::string text = doc.PlainText();
    if (doc.Paragraphs.empty() && doc.Tables.empty())
        return out;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        out.push_back(text.substr(start, end - start));
    out.push_back(text.substr(start));
    return out;
}

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

// The run that holds the text, or nullptr.
const TRtfRun* RunWith(const TRtfDocument& doc, const std::string& text)
{
    for (const auto& p : doc.Paragraphs)
        for (const auto& r : p.Runs)
            if (r.Text.find(text) != std::string::npos)
                return &r;
    return nullptr;
}

} // namespace

TEST(Rtf, WordPadDocument)
{
    const TRtfDocument doc = ReadRtf(Fixture("wordpad.rtf"));
    EXPECT_EQ(Texts(doc), (std::vector<std::string> {"Quarterly Report",
                              "Sales grew by 12 percent in Q3; see the red figures.",
                              "Column A\tColumn B\nsecond line {braces} and a backslash \\",
                              "underlined blue, caf\xC3\xA9 and \xE2\x80\x9Cquotes\xE2\x80\x9D."}));
    EXPECT_EQ(doc.Paragraphs[0].Align, TRtfAlign::Center);
    EXPECT_EQ(doc.Paragraphs[1].Align, TRtfAlign::Left);
    const TRtfRun* title = RunWith(doc, "Quarterly");
    ASSERT_TRUE(title);
    EXPECT_TRUE(title->Format.Bold);
    EXPECT_EQ(title->Format.HalfPoints, 32);
    EXPECT_EQ(title->Format.FontName, "Calibri");
    const TRtfRun* red = RunWith(doc, "red");
    ASSERT_TRUE(red);
    EXPECT_TRUE(red->Format.HasColor);
    EXPECT_EQ(red->Format.Color, 0xFF0000u);
    EXPECT_TRUE(RunWith(doc, "Q3")->Format.Italic);
    EXPECT_EQ(RunWith(doc, "Column A")->Format.FontName, "Arial");
    const TRtfRun* blue = RunWith(doc, "underlined blue");
    EXPECT_TRUE(blue->Format.Underline);
    EXPECT_EQ(blue->Format.Color, 0x0000FFu);
}

TEST(Rtf, WordProcessorDocumentSkipsItsMachinery)
{
    const TRtfDocument doc = ReadRtf(Fixture("word.rtf"));
    EXPECT_EQ(Texts(doc), (std::vector<std::string> {
                              "Hello world \xE2\x80\x94 a \xE2\x80\x9Ctest\xE2\x80\x9D.",
                              "\xE4\xB8\xAD\xE6\x96\x87 and \xE4\xB8\xAD\xE6\x96\x87.",
                              "a link then a picture: after it.",
                          }));
    EXPECT_TRUE(RunWith(doc, "Hello")->Format.Bold);
    EXPECT_EQ(RunWith(doc, "Hello")->Format.FontName, "Calibri");
    EXPECT_EQ(RunWith(doc, "\xE4\xB8\xAD\xE6\x96\x87")->Format.FontName, "SimSun");
    EXPECT_TRUE(RunWith(doc, "a link")->Format.Underline);
    EXPECT_EQ(RunWith(doc, " after it.")->Format.Color, 0xC0504Du);
}

TEST(Rtf, LibreOfficeDocument)
{
    const TRtfDocument doc = ReadRtf(Fixture("libreoffice.rtf"));
    EXPECT_EQ(Texts(doc), (std::vector<std::string> {"Right aligned bold", "Green italic \xE2\x82\xAC euro"}));
    EXPECT_EQ(doc.Paragraphs[0].Align, TRtfAlign::Right);
    EXPECT_EQ(RunWith(doc, "Right")->Format.FontName, "Liberation Serif");
    EXPECT_TRUE(RunWith(doc, "bold")->Format.Bold);
    EXPECT_TRUE(RunWith(doc, "Green")->Format.Italic);
    EXPECT_EQ(RunWith(doc, "Green")->Format.Color, 0x008000u);
}

// LibreOffice writes a character beyond U+FFFF as a surrogate pair with a
// \uc change between its halves; the pair reads as one character, and the
// writer writes it back as the pair, never as two replacement characters.
TEST(Rtf, CharactersBeyondTheBasicPlaneAsLibreOfficeWritesThem)
{
    const TRtfDocument doc = ReadRtf(Fixture("libreoffice-astral.rtf"));
    EXPECT_EQ(Lines(doc), kAstralLines);
    const TRtfRun* bold = RunWith(doc, "\xF0\x9F\x91\x8D bold");
    ASSERT_NE(bold, nullptr);
    EXPECT_TRUE(bold->Format.Bold);
    const std::string written = WriteRtf(doc);
    EXPECT_EQ(Count(written, "\\u-10179?\\u-8704?"), 1u) << written;  // U+1F600
    EXPECT_EQ(Count(written, "\\u-10174?\\u-8265?"), 1u) << written;  // U+20BB7
    EXPECT_EQ(Count(written, "\\u-3?"), 0u) << written;                 // no U+FFFD
}

TEST(Rtf, WrittenDocumentsReadBackEqual)
{
    TRtfDocument built;
    TRtfCharFormat plain;
    plain.FontName = "Courier New";
    TRtfCharFormat fancy;
    fancy.FontName = "\xE5\xAE\x8B\xE4\xBD\x93";  // a CJK font name
    fancy.HalfPoints = 37;
    fancy.Bold = fancy.Italic = fancy.Underline = fancy.StrikeOut = true;
    fancy.HasColor = true;
    fancy.Color = 0x123456;
    built.Paragraphs.push_back({{{"Braces {} and \\ backslash\ttab", plain}, {"line\nbreak", fancy}}, TRtfAlign::Justify});
    built.Paragraphs.push_back({{}, TRtfAlign::Left});
    built.Paragraphs.push_back({{{"\xF0\x9F\x98\x80 emoji, \xE4\xB8\xAD, caf\xC3\xA9", fancy}}, TRtfAlign::Right});
    built.Paragraphs.push_back({{}, TRtfAlign::Center});
    TRtfParagraph spaced {{{"spaced", plain}}, TRtfAlign::Left};
    spaced.SpaceBefore = 240;
    spaced.SpaceAfter = 120;
    spaced.LeftIndent = 720;
    spaced.RightIndent = 360;
    spaced.FirstIndent = -360;
    spaced.LineSpacing = 276;
    spaced.LineMultiple = true;
    built.Paragraphs.push_back(spaced);
    // A table between the first two paragraphs: colours by value (-1 the
    // automatic one), a cell of two paragraphs, an empty cell.
    TRtfTable table;
    table.Before = 1;
    TRtfRow row;
    row.Format = {{"trgaph", true, 108}, {"trleft", true, -108}, {"trqc", false, 0}, {"trbrdrt", false, 0},
        {"brdrs", false, 0}, {"brdrw", true, 10}};
    row.Cells.push_back({{{"clbrdrb", false, 0}, {"brdrdb", false, 0}, {"brdrcf", true, 0xFF8000},
                             {"clcbpat", true, -1}, {"clvertalc", false, 0}, {"cellx", true, 2000}},
        {{{{"top", fancy}}, TRtfAlign::Center}, spaced}});
    row.Cells.push_back({{{"cellx", true, 4000}}, {TRtfParagraph {}}});
    table.Rows = {row, row};
    built.Tables.push_back(table);
    EXPECT_EQ(ReadRtf(WriteRtf(built)), built);

    for (const char* name : kFixtures) {
        const TRtfDocument doc = ReadRtf(Fixture(name));
        EXPECT_EQ(ReadRtf(WriteRtf(doc)), doc) << name;
    }
    EXPECT_TRUE(ReadRtf(WriteRtf(TRtfDocument {})).Paragraphs.empty());
}

TEST(Rtf, BrokenDocumentsKeepTheTextBeforeTheDamage)
{
    struct Case {
        std::string data;
        std::vector<std::string> texts;
    };
    const std::string deep = "{\\rtf1 a" + std::string(100000, '{') + "b" + std::string(100000, '}') + "}";
    const std::vector<Case> cases = {
        {"{\\rtf1 Hello {\\b bold", {"Hello bold"}},
        {"{\\rtf1 abc\\'4", {"abc"}},
        {"{\\rtf1 abc\\'zzdef}", {"abcdef"}},
        {"{\\rtf1 abc\\bin999999 xyz}", {"abc"}},
        {"{\\rtf1 a} b", {"a"}},
        {"{\\rtf1 x\\u55357?}", {"x\xEF\xBF\xBD"}},
        {"{\\rtf1 \\u-3913?}", {"\xEF\x82\xB7"}},
        {"{\\rtf1 {\\pict 0123456789abcdef}{\\*\\unknown hidden}shown\\par}", {"shown"}},
        {"{\\rtf1 \\fs999999999 \\cf99 \\f77 x\\uc99999 \\u65 yz}", {"xA"}},
        {"{\\rtf1 x\\", {"x"}},
        {deep, {"a"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Texts(ReadRtf(c.data)), c.texts) << c.data.substr(0, 60);
}

TEST(Rtf, PlainTextAndCodePages)
{
    EXPECT_EQ(Texts(ReadRtf("one\r\ntwo\nthree")), (std::vector<std::string> {"one", "two", "three"}));
    EXPECT_EQ(CodePageToUtf8("\xD6\xD0", 936), "\xE4\xB8\xAD");
    EXPECT_EQ(CodePageToUtf8("\xE9", 1252), "\xC3\xA9");
    EXPECT_EQ(CodePageToUtf8("\xC0", 1251), "\xD0\x90");
    // A cut double-byte character becomes one replacement character.
    EXPECT_EQ(CodePageToUtf8("a\xD6", 936), "a\xEF\xBF\xBD");
    EXPECT_EQ(Texts(ReadRtf("{\\rtf1\\ansi\\ansicpg1251 \\'c0\\'c1}")), std::vector<std::string> {"\xD0\x90\xD0\x91"});
}

namespace {

const std::string kReplacement = "\xEF\xBF\xBD";

struct TextCase {
    const char* name;  // the file of the fuzz corpus that holds the input
    std::string data;
    std::vector<std::string> texts;
    std::uint32_t losses = 0;
};

// Documents that were read wrongly, with the text a faithful reader gives.
std::vector<TextCase> CraftedCases()
{
    const std::string fonts = "{\\fonttbl{\\f0 Times;}{\\f1\\fcharset134 SimSun;}{\\f2\\fcharset204 Arial Cyr;}}";
    return {
        // A surrogate pair is two neighbouring \uN.
        {"rtf_surrogate_pair", "{\\rtf1 \\u-10179?\\u-8704?!}", {"\xF0\x9F\x98\x80!"}},
        {"rtf_surrogate_pair_uc2", "{\\rtf1\\uc2 \\u-10179\\'3f\\'3f\\u-8704\\'3f\\'3f!}", {"\xF0\x9F\x98\x80!"}},
        // A \uc change between the halves belongs to the character.
        {"rtf_surrogate_pair_uc_change", "{\\rtf1\\uc0 \\u55357\\uc1 \\u56832\\'3f!}", {"\xF0\x9F\x98\x80!"}},
        {"rtf_surrogate_pair_uc_change_in_group", "{\\rtf1 {\\uc0 \\u55357\\uc1 \\u56832\\'3f}x}",
            {"\xF0\x9F\x98\x80x"}},
        // Halves that are not neighbours are no character: each is U+FFFD,
        // never joined with a later, unrelated half.
        {"rtf_surrogates_apart", "{\\rtf1 a\\u-10179?b\\par c\\u-8704?d}",
            {"a" + kReplacement + "b", "c" + kReplacement + "d"}},
        {"rtf_surrogates_in_two_groups", "{\\rtf1 {\\u-10179?}{\\u-8704?}}", {kReplacement + kReplacement}},
        {"rtf_surrogate_high_at_end", "{\\rtf1 x\\u-10179?}", {"x" + kReplacement}},
        {"rtf_surrogate_high_then_high", "{\\rtf1 \\u-10179?\\u-10179?\\u-8704?}",
            {kReplacement + "\xF0\x9F\x98\x80"}},
        {"rtf_surrogate_low_alone", "{\\rtf1 \\u-8704?z}", {kReplacement + "z"}},
        // Bytes read before a code-page change keep the page they came under.
        {"rtf_ansicpg_midtext", "{\\rtf1\\ansi caf\\'e9 \\ansicpg1251 \\'cf}", {"caf\xC3\xA9 \xD0\x9F"}},
        // An object's result is text, as a field's result is.
        {"rtf_object_result",
            "{\\rtf1 before {\\object\\objemb{\\*\\objclass Word.Document.8}{\\*\\objdata 0102}"
            "{\\result {\\b shown result}}} after}",
            {"before shown result after"}, rlObjects},
        {"rtf_object_without_result", "{\\rtf1 a{\\object{\\*\\objdata 01}}b}", {"ab"}, rlObjects},
        // One converter per code page serves the whole read, groups in
        // different pages and broken sequences alike.
        {"rtf_codepage_groups",
            "{\\rtf1\\ansi" + fonts + "\\f0 a {\\f2 \\'cf\\'f0} b\\par c {\\f1 \\'d6\\'d0}{\\f2 \\'ec}{\\f1 x\\'d6}"
            "{\\f1 \\'d6\\'d0} d}",
            {"a \xD0\x9F\xD1\x80 b", "c \xE4\xB8\xAD\xD0\xBCx" + kReplacement + "\xE4\xB8\xAD d"}},
        // Tables: a table's rows read as lines of tab-separated cells here.
        // A row's definition may come after its cells (some writers repeat
        // it before \row); text after the last \cell is one more cell.
        {"rtf_table_definition_after_cells",
            "{\\rtf1 before\\par\\intbl a\\cell b\\cell\\trowd\\cellx1000\\cellx2000\\row\\pard after\\par}",
            {"before", "a\tb", "after"}},
        {"rtf_table_row_without_cell_end", "{\\rtf1\\trowd\\cellx500 \\intbl a\\cell b\\row\\pard c\\par}",
            {"a\tb", "c"}},
        {"rtf_table_cut_off", "{\\rtf1\\trowd\\clbrdrt\\brdrs\\cellx500\\intbl a\\cell b", {"a\tb"}},
        {"rtf_table_row_without_cells", "{\\rtf1\\trowd\\cellx500\\row x\\par}", {"x"}},
        // A table inside a cell keeps its text in the outer cell.
        {"rtf_table_nested",
            "{\\rtf1\\trowd\\cellx4000\\pard\\intbl\\itap2 x\\nestcell y\\nestcell"
            "{\\*\\nesttableprops\\trowd\\cellx100\\cellx200\\nestrow}{\\nonesttables\\par}"
            "\\pard\\intbl\\itap1 z\\cell\\row}",
            {"x\ty\t z"}, rlNestedTables},
        // Page layout, styles, paragraph borders and raised text are named.
        {"rtf_formatting_the_writer_drops",
            "{\\rtf1{\\stylesheet{\\s1 Heading;}}\\paperw11906\\margl1134 \\pard\\s1\\brdrb\\brdrs a"
            "{\\super 2}\\tx720\\tab b\\par}",
            {"a2\tb"}, rlStyles | rlPageLayout | rlParagraphBorders | rlCharFormat | rlTabStops},
    };
}

const std::string kRtfCorpus = std::string(VISTREL_TEST_DATA) + "/../../fuzz/corpus/rtf_read";

} // namespace

TEST(Rtf, CraftedDocumentsReadFaithfully)
{
    for (const TextCase& c : CraftedCases()) {
        std::uint32_t losses = 0;
        EXPECT_EQ(Lines(ReadRtf(c.data, &losses)), c.texts) << c.name;
        EXPECT_EQ(losses, c.losses) << c.name;
    }
}

// The corpus of the RTF fuzz target holds the crafted documents and the
// fixtures; with VISTREL_WRITE_RTF_CORPUS set the test writes them anew.
TEST(RtfFuzzCorpus, HoldsTheCraftedDocuments)
{
    const bool write = std::getenv("VISTREL_WRITE_RTF_CORPUS") != nullptr;
    std::vector<std::pair<std::string, std::string>> files;
    for (const TextCase& c : CraftedCases())
        files.emplace_back(c.name, c.data);
    for (const char* name : kFixtures)
        files.emplace_back(name, Fixture(name));
    for (const auto& [name, data] : files) {
        if (write)
            std::ofstream(kRtfCorpus + "/" + name, std::ios::binary) << data;
        std::ifstream in(kRtfCorpus + "/" + name, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        EXPECT_EQ(ss.str(), data) << name;
    }
}

TEST(RtfFuzzCorpus, ReplaysWithoutFindings)
{
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(kRtfCorpus)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        SCOPED_TRACE(entry.path().string());
        const TRtfDocument read = ReadRtf(ss.str());
        EXPECT_EQ(ReadRtf(WriteRtf(read)), NormalizeRtf(read));
        ++files;
    }
    EXPECT_GE(files, CraftedCases().size() + std::size(kFixtures));
}

class TextControlTest : public AppTest {};

TEST_F(TextControlTest, RichEditKeepsTheDocument)
{
    TRichEdit edit(nullptr);
    for (const char* name : kFixtures) {
        const TRtfDocument doc = ReadRtf(Fixture(name));
        edit.SetDocument(doc);
        EXPECT_EQ(edit.Document(), doc) << name;
        EXPECT_FALSE(edit.Modified());
    }
    edit.LoadFromFile(std::string(VISTREL_TEST_DATA) + "/fixtures/word.rtf");
    edit.SaveToFile(dir.Path("again.rtf"));
    TRichEdit second(nullptr);
    second.LoadFromFile(dir.Path("again.rtf"));
    EXPECT_EQ(second.Document(), edit.Document());
    EXPECT_THROW(second.LoadFromFile(dir.Path("missing.rtf")), EFOpenError);
    EXPECT_EQ(second.Document(), edit.Document());
}

// A character beyond U+FFFF of a document LibreOffice wrote shows as one
// character in the view, the caret steps over it whole, and the view saves
// it as the surrogate pair.
TEST_F(TextControlTest, RichEditShowsAndSavesCharactersBeyondTheBasicPlane)
{
    TRichEdit edit(nullptr);
    edit.LoadFromFile(std::string(VISTREL_TEST_DATA) + "/fixtures/libreoffice-astral.rtf");
    EXPECT_EQ(edit.Text(), kAstralLines[0] + "\n" + kAstralLines[1]);
    // "Smile " and then the emoji, selected with one Shift+Right.
    edit.SetSelStart(6);
    QTest::keyClick(edit.Widget(), Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(edit.SelText(), "\xF0\x9F\x98\x80");
    QTest::keyClicks(edit.Widget(), "X");
    edit.SaveToFile(dir.Path("saved.rtf"));
    const std::string saved = dir.Read("saved.rtf");
    EXPECT_EQ(Count(saved, "\\u-3?"), 0u) << saved;
    std::vector<std::string> expected = kAstralLines;
    expected[0] = "Smile X and thumbs \xF0\x9F\x91\x8D bold up.";
    EXPECT_EQ(Lines(ReadRtf(saved)), expected);
}

// Read on a worker thread, a document shows as LoadFromFile shows it; the
// view is empty and read-only meanwhile; a read abandoned by another one, by
// CancelLoad or by the view's end never reports; a file that cannot be read
// reports its error.
TEST_F(TextControlTest, RichEditReadsOnAWorkerThread)
{
    TRichEdit edit(nullptr);
    auto wait = [&] {
        while (edit.Loading())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    };
    std::vector<std::string> reported;
    auto report = [&](const std::string& name) {
        return [&reported, name](std::exception_ptr error) { reported.push_back(error ? name + " failed" : name); };
    };
    for (const char* name : kFixtures) {
        const std::string path = std::string(VISTREL_TEST_DATA) + "/fixtures/" + name;
        TRichEdit sync(nullptr);
        sync.LoadFromFile(path);
        reported.clear();
        edit.StartLoadFromFile(path, report(name));
        EXPECT_TRUE(edit.Loading());
        EXPECT_TRUE(edit.ReadOnly());
        EXPECT_TRUE(edit.Document().Paragraphs.empty());
        wait();
        EXPECT_EQ(reported, std::vector<std::string> {name});
        EXPECT_EQ(edit.Document(), sync.Document()) << name;
        EXPECT_EQ(edit.LoadedLosses(), sync.LoadedLosses()) << name;
        EXPECT_FALSE(edit.ReadOnly());
        EXPECT_FALSE(edit.Modified());
    }

    // Abandoned: by a later read, and by CancelLoad.
    const std::string word = std::string(VISTREL_TEST_DATA) + "/fixtures/word.rtf";
    const std::string pad = std::string(VISTREL_TEST_DATA) + "/fixtures/wordpad.rtf";
    reported.clear();
    edit.StartLoadFromFile(word, report("first"));
    edit.StartLoadFromFile(pad, report("second"));
    wait();
    edit.StartLoadFromFile(word, report("cancelled"));
    edit.CancelLoad();
    EXPECT_FALSE(edit.Loading());
    EXPECT_FALSE(edit.ReadOnly());
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(reported, std::vector<std::string> {"second"});

    // WaitLoaded waits, and the error of a file that cannot be read reaches done.
    std::exception_ptr error;
    edit.StartLoadFromFile(dir.Path("missing.rtf"), [&](std::exception_ptr e) { error = e; });
    edit.WaitLoaded();
    EXPECT_FALSE(edit.Loading());
    ASSERT_TRUE(error);
    EXPECT_THROW(std::rethrow_exception(error), EFOpenError);
    EXPECT_TRUE(edit.Document().Paragraphs.empty());

    // A view that goes while it reads.
    {
        TRichEdit gone(nullptr);
        gone.StartLoadFromFile(word, report("gone"));
    }
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(reported, std::vector<std::string> {"second"});
}

TEST_F(TextControlTest, MemoLinesSelectionAndSearch)
{
    TMemo memo(nullptr);
    memo.SetText("first line\nSecond word\nthird word");
    EXPECT_EQ(memo.Lines().Items(), (std::vector<std::string> {"first line", "Second word", "third word"}));
    EXPECT_EQ(memo.LineIndex(1), 11);
    EXPECT_EQ(memo.LineFromChar(13), 1);
    EXPECT_EQ(memo.FindText("word", 0), 18);
    EXPECT_EQ(memo.FindText("word", 19), 29);
    EXPECT_EQ(memo.FindText("WORD", 0), -1);
    memo.SetSelStart(18);
    memo.SetSelLength(4);
    EXPECT_EQ(memo.SelStart(), 18);
    EXPECT_EQ(memo.SelText(), "word");
    memo.SetSelStart(1000);
    EXPECT_EQ(memo.SelStart(), 33);
    memo.Clear();
    EXPECT_EQ(memo.Lines().Count(), 0);
}

// Random changes of the fixtures must never crash the reader or the writer;
// a failing input is left on disk for replay.
TEST(Rtf, MutatedDocumentsNeverCrash)
{
    std::mt19937 rng(99);
    static const char kTokens[] = "{}\\'*u-0123456789abcdef;";
    for (const char* name : kFixtures) {
        const std::string good = Fixture(name);
        for (int round = 0; round < 200; ++round) {
            std::string doc = good;
            const int changes = 1 + static_cast<int>(rng() % 10);
            for (int k = 0; k < changes; ++k) {
                const size_t at = rng() % doc.size();
                if (rng() % 2)
                    doc[at] = kTokens[rng() % (sizeof kTokens - 1)];
                else
                    doc[at] = static_cast<char>(rng());
            }
            if (rng() % 4 == 0)
                doc.resize(rng() % doc.size());
            std::ofstream(std::string(::testing::TempDir()) + "rtf_mutation_last.rtf", std::ios::binary) << doc;
            const TRtfDocument read = ReadRtf(doc);
            const std::string written = WriteRtf(read);
            EXPECT_EQ(ReadRtf(written), NormalizeRtf(read)) << name << " round " << round;
        }
    }
}

namespace {

// Each row's cells, a cell's paragraphs joined by '|'.
std::vector<std::vector<std::string>> CellTexts(const TRtfTable& table)
{
    std::vector<std::vector<std::string>> out;
    for (const auto& row : table.Rows) {
        out.emplace_back();
        for (const auto& cell : row.Cells) {
            std::string text;
            for (size_t k = 0; k < cell.Paragraphs.size(); ++k)
                text += (k ? "|" : "") + cell.Paragraphs[k].Text();
            out.back().push_back(text);
        }
    }
    return out;
}

const TRtfControl* ControlOf(const TRtfCell& cell, const std::string& word)
{
    for (const auto& c : cell.Format)
        if (c.Word == word)
            return &c;
    return nullptr;
}

} // namespace

// A document LibreOffice wrote (scripts/make-rtf-fixtures.sh) with a page
// header, fields, a picture and a bordered table with a shaded cell, a cell
// of two paragraphs and a cell spanning two columns.
TEST(RtfTable, LibreOfficeTableReadsAsRowsAndCells)
{
    std::uint32_t losses = 0;
    const TRtfDocument doc = ReadRtf(Fixture("libreoffice-table.rtf"), &losses);
    EXPECT_EQ(losses, rlPictures | rlFields | rlHeadersFooters | rlProperties | rlStyles | rlPageLayout);
    EXPECT_EQ(Texts(doc), (std::vector<std::string> {"Quarterly report", "Dated 3/5/24, page 1, see the report site.",
                              "A picture:  after it.", "End of report."}));
    ASSERT_EQ(doc.Tables.size(), 1u);
    const TRtfTable& table = doc.Tables[0];
    EXPECT_EQ(table.Before, 3u);
    EXPECT_EQ(CellTexts(table), (std::vector<std::vector<std::string>> {{"Item", "Qty", "Price"},
                                    {"Apples", "12", "3.50"}, {"Pears|second line", "4", "7.25"}, {"Total", "10.75"}}));
    std::vector<std::vector<int>> edges;
    for (const auto& row : table.Rows) {
        edges.emplace_back();
        for (const auto& cell : row.Cells) {
            edges.back().push_back(cell.RightEdge());
            // Every cell is framed: its left and bottom borders are its own.
            for (const char* side : {"clbrdrl", "clbrdrb"})
                EXPECT_TRUE(ControlOf(cell, side)) << side << " of " << cell.Paragraphs[0].Text();
        }
    }
    EXPECT_EQ(edges, (std::vector<std::vector<int>> {{2828, 4534, 6803}, {2828, 4534, 6803}, {2828, 4534, 6803}, {4534, 6803}}));
    const TRtfControl* shade = ControlOf(table.Rows[1].Cells[1], "clcbpat");
    ASSERT_TRUE(shade);
    EXPECT_EQ(shade->Param, 0xFFFF00);
    const TRtfParagraph& head = table.Rows[0].Cells[0].Paragraphs[0];
    EXPECT_EQ(head.Align, TRtfAlign::Center);
    EXPECT_TRUE(head.Runs.at(0).Format.Bold);
}

TEST(RtfTable, WrittenBackWithItsDefinitions)
{
    const std::string original = Fixture("libreoffice-table.rtf");
    const TRtfDocument doc = ReadRtf(original);
    const std::string written = WriteRtf(doc);
    for (const char* word : {"\\trowd", "\\cellx", "\\row", "\\clbrdrt", "\\clbrdrl", "\\clbrdrb", "\\clbrdrr",
             "\\brdrs", "\\brdrw", "\\brdrcf", "\\clcbpat", "\\clpadl", "\\clvertalt", "\\trql"})
        EXPECT_EQ(Count(written, word), Count(original, word)) << word;
    EXPECT_EQ(Count(written, "\\cell") - Count(written, "\\cellx"), Count(original, "\\cell") - Count(original, "\\cellx"));
    std::uint32_t losses = 1;
    EXPECT_EQ(ReadRtf(written, &losses), doc);
    EXPECT_EQ(losses, 0u) << "what the writer writes it reads back whole";
}

// Tables built to exhaust a reader: cells beyond the row's and the
// document's limits, definitions of thousands of words, edges far out.
TEST(RtfTable, AbsurdTablesStayBounded)
{
    std::string wide = "{\\rtf1\\trowd";
    for (size_t i = 0; i < kRtfMaxRowCells + 50; ++i)
        wide += "\\cellx" + std::to_string(100 * (i + 1));
    for (size_t i = 0; i < kRtfMaxRowCells + 6; ++i)
        wide += "\\intbl c" + std::to_string(i) + "\\cell";
    wide += "\\row}";
    std::uint32_t losses = 0;
    TRtfDocument doc = ReadRtf(wide, &losses);
    ASSERT_EQ(doc.Tables.size(), 1u);
    const TRtfRow& row = doc.Tables[0].Rows.at(0);
    ASSERT_EQ(row.Cells.size(), kRtfMaxRowCells);
    const std::string last = "c" + std::to_string(kRtfMaxRowCells - 1);
    EXPECT_EQ(row.Cells.back().Paragraphs.at(0).Text(), last + "\tc256\tc257\tc258\tc259\tc260\tc261");
    EXPECT_EQ(losses, static_cast<std::uint32_t>(rlLargeTables));
    EXPECT_EQ(ReadRtf(WriteRtf(doc)), doc);

    // Rows beyond the document's cells are paragraphs of tab-separated cells.
    std::string many = "{\\rtf1";
    const size_t rows = kRtfMaxTableCells / 100 + 2;
    for (size_t r = 0; r < rows; ++r) {
        many += "\\trowd\\cellx100";
        for (int c = 0; c < 100; ++c)
            many += "\\intbl x\\cell";
        many += "\\row\r\n";
    }
    many += "}";
    doc = ReadRtf(many, &losses);
    ASSERT_EQ(doc.Tables.size(), 1u);
    EXPECT_EQ(doc.Tables[0].Rows.size(), kRtfMaxTableCells / 100);
    ASSERT_EQ(doc.Paragraphs.size(), 2u);
    EXPECT_EQ(Count(doc.Paragraphs[0].Text(), "\t"), 99u);
    EXPECT_EQ(losses, static_cast<std::uint32_t>(rlLargeTables));

    std::string words = "{\\rtf1\\trowd";
    for (int i = 0; i < 100000; ++i)
        words += "\\clbrdrt\\brdrs";
    words += "\\cellx2147483647\\cellx-2147483647\\cellx5\\intbl a\\cell b\\cell c\\cell d\\cell\\row}";
    doc = ReadRtf(words, &losses);
    ASSERT_EQ(doc.Tables.size(), 1u);
    // At most 512 words of a definition and the cell's edge.
    EXPECT_LE(doc.Tables[0].Rows[0].Cells[0].Format.size(), 513u);
    EXPECT_EQ(CellTexts(doc.Tables[0]), (std::vector<std::vector<std::string>> {{"a", "b", "c", "d"}}));
    EXPECT_EQ(ReadRtf(WriteRtf(doc)), doc);
}

// The view shows a table as a grid of bordered cells, keeps it through the
// edit, and a word typed into a cell is written back in that cell.
TEST_F(TextControlTest, RichEditShowsTablesAsGrids)
{
    TRichEdit edit(nullptr);
    const TRtfDocument doc = ReadRtf(Fixture("libreoffice-table.rtf"));
    edit.SetDocument(doc);
    auto* widget = qobject_cast<QTextEdit*>(edit.Widget());
    ASSERT_TRUE(widget);
    QTextTable* table = nullptr;
    for (QTextFrame* frame : widget->document()->rootFrame()->childFrames())
        if (auto* t = qobject_cast<QTextTable*>(frame))
            table = t;
    ASSERT_TRUE(table);
    EXPECT_EQ(table->rows(), 4);
    EXPECT_EQ(table->columns(), 3);
    EXPECT_EQ(table->cellAt(3, 0).columnSpan(), 2);
    const QTextTableCellFormat item = table->cellAt(0, 0).format().toTableCellFormat();
    EXPECT_GT(item.leftBorder(), 0);
    EXPECT_GT(item.bottomBorder(), 0);
    EXPECT_EQ(table->cellAt(1, 1).format().background().color(), QColor(255, 255, 0));
    EXPECT_EQ(edit.Document(), doc);

    const int at = edit.FindText("Apples", 0);
    ASSERT_GE(at, 0);
    edit.SetSelStart(at);
    QTest::keyClicks(widget, "Green ");
    EXPECT_TRUE(edit.Modified());
    const TRtfDocument edited = edit.Document();
    ASSERT_EQ(edited.Tables.size(), 1u);
    EXPECT_EQ(CellTexts(edited.Tables[0]), (std::vector<std::vector<std::string>> {{"Item", "Qty", "Price"},
                                               {"Green Apples", "12", "3.50"}, {"Pears|second line", "4", "7.25"},
                                               {"Total", "10.75"}}));
    EXPECT_EQ(edited.Paragraphs, doc.Paragraphs);
    edit.SaveToFile(dir.Path("edited.rtf"));
    const std::string written = ReadWholeFile(dir.Path("edited.rtf"));
    EXPECT_EQ(Count(written, "\\trowd"), 4u);
    EXPECT_EQ(Count(written, "\\clbrdrl"), Count(Fixture("libreoffice-table.rtf"), "\\clbrdrl"));

    // A table as the first and last part of a document, and one of edges
    // no page holds.
    TRtfDocument alone = ReadRtf("{\\rtf1\\trowd\\cellx2147483647\\cellx-5\\cellx100000\\intbl a\\cell b\\cell c\\cell\\row}");
    edit.SetDocument(alone);
    EXPECT_EQ(edit.Document(), alone);

    // A row of the most cells above thousands of one-cell rows would be a
    // grid of millions of places: the view shows it as grids that fit, and
    // keeps it one table.
    std::string sparse = "{\\rtf1\\trowd";
    for (size_t c = 0; c < kRtfMaxRowCells; ++c)
        sparse += "\\cellx" + std::to_string(10 * (c + 1));
    for (size_t c = 0; c < kRtfMaxRowCells; ++c)
        sparse += "\\intbl w\\cell";
    sparse += "\\row\\trowd\\cellx99999";
    for (int r = 0; r < 5000; ++r)
        sparse += "\\intbl n\\cell\\row";
    sparse += "}";
    const TRtfDocument tall = ReadRtf(sparse);
    ASSERT_EQ(tall.Tables.size(), 1u);
    edit.SetDocument(tall);
    size_t places = 0;
    for (QTextFrame* frame : widget->document()->rootFrame()->childFrames())
        if (auto* t = qobject_cast<QTextTable*>(frame))
            places += static_cast<size_t>(t->rows() * t->columns());
    EXPECT_LT(places, 4 * (kRtfMaxRowCells + 5000) + 64);
    EXPECT_EQ(edit.Document(), tall);
}
