// The executable-header report over images built by PEBuilder, over damaged
// copies of them and over files that are no executables at all.
#include "app/pereport.h"
#include "test_support/read_hooks.h"
#include "pe_builder.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace {

std::vector<std::string> Report(const TempDir& dir, const std::string& name, const std::string& bytes)
{
    dir.Write(name, bytes);
    TStringList lines;
    GetPEFileInfo(dir.Path(name), lines);
    return lines.Items();
}

// A line without the spaces that pad its cells before their tabs: the
// report pads the cells of its tables so that their columns line up, and
// these tests check the cells' texts.
std::string Cells(const std::string& line)
{
    std::string out;
    for (char c : line) {
        if (c == '\t')
            while (!out.empty() && out.back() == ' ')
                out.pop_back();
        out += c;
    }
    return out;
}

bool Has(const std::vector<std::string>& lines, const std::string& line)
{
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return Cells(l) == Cells(line); });
}

size_t Count(const std::vector<std::string>& lines, const std::string& line)
{
    return static_cast<size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return Cells(l) == Cells(line); }));
}

size_t CountStartingWith(const std::vector<std::string>& lines, const std::string& prefix)
{
    return static_cast<size_t>(std::count_if(
        lines.begin(), lines.end(), [&](const std::string& l) { return Cells(l).rfind(Cells(prefix), 0) == 0; }));
}

void Put32(std::string& f, size_t at, std::uint32_t v) { std::memcpy(&f[at], &v, 4); }
void Put16(std::string& f, size_t at, std::uint16_t v) { std::memcpy(&f[at], &v, 2); }

// The DLLs of scripts/make-pe-fixtures.sh and the section names objdump
// lists for them.
const std::string kPeFixtures = std::string(VISTREL_TEST_DATA) + "/fixtures/pe/";

std::vector<std::string> FixtureReport(const std::string& name)
{
    TStringList lines;
    GetPEFileInfo(kPeFixtures + name, lines);
    return lines.Items();
}

std::vector<std::string> FileLines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// The character column at which each cell of a line starts in a view whose
// tab stops are every `tab` characters.
std::vector<size_t> CellStarts(const std::string& line, size_t tab)
{
    std::vector<size_t> starts {0};
    size_t column = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\t') {
            column = (column / tab + 1) * tab;
            // A tab that ends the line starts no cell.
            if (i + 1 < line.size())
                starts.push_back(column);
        } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++column;
        }
    }
    return starts;
}

// The report's tables: each header line with the lines of values under it.
struct ReportTableLines {
    std::string header;
    std::vector<std::string> rows;
};

std::vector<ReportTableLines> TablesOf(const std::vector<std::string>& lines)
{
    std::vector<ReportTableLines> tables;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string cells = Cells(lines[i]);
        size_t count = 0;
        if (cells.rfind("Name\tVAddress\t", 0) == 0 || cells.rfind("\tThunkRVA\t", 0) == 0) {
            // Down to the blank line after the table.
            while (i + 1 + count < lines.size() && lines[i + 1 + count] != " ")
                ++count;
        } else if (cells.rfind("Name\tExpTable\t", 0) == 0) {
            count = 2;
        } else if (cells.rfind("DllName\t", 0) == 0) {
            count = 1;
        } else {
            continue;
        }
        ReportTableLines t {lines[i], {}};
        for (size_t k = 1; k <= count && i + k < lines.size(); ++k)
            t.rows.push_back(lines[i + k]);
        tables.push_back(std::move(t));
    }
    return tables;
}

} // namespace

// MinGW writes section names longer than eight characters as offsets into
// the COFF string table ("/4"): the report shows the names they stand for,
// as objdump does, in PE32 and PE32+ images.
TEST(PEReport, LongSectionNamesComeFromTheStringTable)
{
    for (const char* name : {"mingw32", "mingw64"}) {
        SCOPED_TRACE(name);
        const auto lines = FixtureReport(std::string(name) + ".dll");
        const auto header = std::find_if(
            lines.begin(), lines.end(), [](const std::string& l) { return Cells(l).rfind("Name\tVAddress\t", 0) == 0; });
        ASSERT_NE(header, lines.end());
        const std::vector<std::string> expected = FileLines(kPeFixtures + name + ".sections");
        ASSERT_GE(expected.size(), 10u);
        std::vector<std::string> shown;
        for (auto row = header + 1; row != lines.end() && *row != " "; ++row)
            shown.push_back(Cells(*row).substr(0, Cells(*row).find('\t')));
        EXPECT_EQ(shown, expected);
        EXPECT_TRUE(Has(lines, "DllName:              \t" + std::string(name) + ".dll"));
        EXPECT_EQ(CountStartingWith(lines, "KERNEL32.dll\t"), 1u);
        for (const char* function : {"\tadd_numbers\t", "\tticks\t", "\tGetTickCount\t"})
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                [&](const std::string& l) { return Cells(l).find(function) != std::string::npos; })) << function;
    }
}

// Names of the "/n" form that lead nowhere stay as they are written.
TEST(PEReport, SectionNamesThatNameNoStringStayAsTheyAre)
{
    TempDir dir;
    struct Case {
        const char* name;        // the section header's eight bytes
        bool table;              // an image with a string table
        std::uint32_t symbols;   // symbols in front of it
        const char* shown;
    };
    const Case cases[] = {
        {"/4", true, 0, ".debug_info"},
        {"/16", true, 2, ".debug_abbrev"},
        {"//AAAAAE", true, 0, ".debug_info"},  // base-64 offset 4
        {"/4", false, 0, "/4"},
        {"/400", true, 0, "/400"},             // past the table's end
        {"/2", true, 0, "/2"},                 // inside its size field
        {"/4x", true, 0, "/4x"},
        {"/", true, 0, "/"},
        {"/4", true, 0x7FFFFFFF, "/4"},        // the table lies past the file's end
    };
    for (const Case& c : cases) {
        std::string image = PEBuilder::Build(false);
        std::memset(&image[0x58 + 0xE0], 0, 8);
        std::memcpy(&image[0x58 + 0xE0], c.name, std::strlen(c.name));
        if (c.table) {
            Put32(image, 0x44 + 8, static_cast<std::uint32_t>(image.size()));
            Put32(image, 0x44 + 12, c.symbols);
            if (c.symbols < 100)
                image.append(std::string(c.symbols * 18, 's'));
            const std::string strings = std::string(".debug_info\0.debug_abbrev\0", 26);
            std::string table(4, '\0');
            Put32(table, 0, static_cast<std::uint32_t>(4 + strings.size()));
            image += table + strings;
        }
        const auto lines = Report(dir, "named.dll", image);
        EXPECT_TRUE(Has(lines, std::string(c.shown) + "\t00001000\t00000200\t00000200\t00000200\t40000040\t"))
            << c.name;
    }
}

// Every value stands under its label, whatever the width of the view's tab
// stops: in the program's view (ten characters of its font), in editors
// (eight, four) and with section and library names longer than a stop.
TEST(PEReport, TableColumnsStandUnderTheirLabels)
{
    TempDir dir;
    const std::vector<std::vector<std::string>> reports = {FixtureReport("mingw32.dll"), FixtureReport("mingw64.dll"),
        Report(dir, "a.dll", PEBuilder::Build(false)), Report(dir, "a64.dll", PEBuilder::Build(true))};
    for (const auto& lines : reports) {
        const auto tables = TablesOf(lines);
        // Sections, data directory, and a descriptor with its thunks.
        ASSERT_GE(tables.size(), 4u);
        for (const ReportTableLines& t : tables) {
            ASSERT_FALSE(t.rows.empty()) << t.header;
            for (const size_t tab : {4, 8, 10})
                for (const std::string& row : t.rows)
                    EXPECT_EQ(CellStarts(row, tab), CellStarts(t.header, tab)) << "tab " << tab << "\n" << t.header << "\n" << row;
            // A cell that ends on a tab stop still stands apart from the next
            // one: a space comes between any text and the tab before the next cell.
            std::vector<std::string> all = t.rows;
            all.push_back(t.header);
            for (const std::string& line : all)
                for (size_t i = 1; i + 1 < line.size(); ++i) {
                    if (line[i] == '\t' && line[i - 1] != '\t') {
                        EXPECT_EQ(line[i - 1], ' ') << line;
                    }
                }
        }
    }
}

TEST(PEReport, Pe32ImageReportsEveryPartWithItsLabels)
{
    TempDir dir;
    const auto lines = Report(dir, "a.dll", PEBuilder::Build(false));
    const std::string rule(89, '-');
    ASSERT_GE(lines.size(), 10u);
    EXPECT_EQ(lines[0], "PE FORMAT FILE INFOMATION OF " + dir.Path("a.dll"));
    EXPECT_EQ(lines[1], rule);
    EXPECT_EQ(lines[2], " ");
    EXPECT_EQ(lines[3], "FileHeaderInfo");
    for (const char* expected : {
             "Machine:             \t014C",
             "NumberOfSections:    \t0001",
             "TimeDateStamp:       \t12345678",
             "SizeOfOptionalHeader:\t00E0",
             "Characteristics:     \t2102",
             "OptionHeaderInfo",
             "AddressOfEntryPoint:\t00001010",
             "ImageBase:          \t10000000",
             "BaseOfData:         \t00002000",
             "Subsystem:          \t00000002",
             "CheckSum:           \t0000",
             "DllCharacteristics: \t0040",
             "Name    \tVAddress\tVSize   \tROffset \tRSize   \tFlags\t",
             ".rdata\t00001000\t00000200\t00000200\t00000200\t40000040\t",
             "Name\tExpTable\tImpTable\tResource\tException\tSecurity\tRelotion\tDebug\tCopyright\tGlobalptr\t"
             "TlsTable\tLoadconfig\tBoundImport\tIAT\tDelayImport\tCOM\tNoUse\t",
             "RVA\t00001000\t00001080\t00000000\t00000000\t00000000\t00000000\t00000000\t00000000\t00000000\t00000000\t"
             "00000000\t00000000\t00000000\t00000000\t00000000\t00000000\t",
             "Base:                 \t00000001",
             "NumberOfFunctions:    \t00000003",
             "DllName:              \ttest.dll",
             "Ordinal \tRVA     \tFunctionName",
             "0001    \t00001010\tFuncA\t",
             "0003    \t00001020\t-\t",
             "DllName     \tFirstThunk\tTimeStamp\tForwardChin\tName    \tFirstThunk\t",
             "kernel32.dll\t000010C0\t00000000\t00000000\t00001120\t000010E0\t",
             "\tThunkRVA\tThunkValue\tHint\tFunctionName\t",
             "\t000010C0\t00001130\t0005\tExitProcess\t",
             "\t000010C4\t80000010\t-\tOrd:00000010\t",
         })
        EXPECT_TRUE(Has(lines, expected)) << expected;
    // The empty export slot still has its (empty) line, between its neighbours.
    const auto named = std::find(lines.begin(), lines.end(), "0001    \t00001010\tFuncA\t");
    ASSERT_NE(named, lines.end());
    EXPECT_EQ(*(named + 1), "");
    EXPECT_EQ(lines.back(), " ");
}

TEST(PEReport, Pe32PlusImageReadsItsOwnLayout)
{
    TempDir dir;
    const auto lines = Report(dir, "a64.dll", PEBuilder::Build(true));
    for (const char* expected : {
             "Machine:             \t8664",
             "ImageBase:          \t140000000",
             "BaseOfData:         \t-",
             "AddressOfEntryPoint:\t00001010",
             "0001    \t00001010\tFuncA\t",
             "\t000010C0\t00001130\t0005\tExitProcess\t",
             "\t000010C8\t8000000000000010\t-\tOrd:00000010\t",
         })
        EXPECT_TRUE(Has(lines, expected)) << expected;
}

TEST(PEReport, MissingPartsHaveTheirOwnLines)
{
    TempDir dir;
    std::string image = PEBuilder::Build(false);
    // No export and no import directory.
    Put32(image, 0x58 + 96, 0);
    Put32(image, 0x58 + 104, 0);
    const auto lines = Report(dir, "plain.exe", image);
    EXPECT_TRUE(Has(lines, "Can't get Export Directory!"));
    EXPECT_TRUE(Has(lines, "Can't get ImportDesc!"));
    EXPECT_FALSE(Has(lines, "Export Functions Table"));

    // A section name that fills all eight bytes shows all eight.
    std::string named = PEBuilder::Build(false);
    std::memcpy(&named[0x58 + 0xE0], "ABCDEFGH", 8);
    EXPECT_TRUE(Has(Report(dir, "named.exe", named), "ABCDEFGH\t00001000\t00000200\t00000200\t00000200\t40000040\t"));
}

TEST(PEReport, FilesThatAreNoImages)
{
    TempDir dir;
    TStringList lines;
    GetPEFileInfo(dir.Path("missing.exe"), lines);
    EXPECT_EQ(lines.Items(), std::vector<std::string> {"Failed to load file!"});
    EXPECT_EQ(Report(dir, "empty.exe", ""), std::vector<std::string> {"Failed to load file!"});
    EXPECT_EQ(Report(dir, "text.exe", "hello, world"), std::vector<std::string> {"The file is not a PE file!"});
    EXPECT_EQ(Report(dir, "mz.exe", "MZ"), std::vector<std::string> {"The file is not a PE file!"});
}

TEST(PEReport, DamagedImagesGiveACleanReport)
{
    TempDir dir;
    const std::string good = PEBuilder::Build(false);
    struct Case {
        const char* name;
        std::function<void(std::string&)> damage;
        const char* expectedLine;
    };
    const std::vector<Case> cases = {
        {"nt_offset_past_end", [](std::string& f) { Put32(f, 60, 0x7FFFFFF0); }, "The file is not a PE file!"},
        {"nt_offset_wraps", [](std::string& f) { Put32(f, 60, 0xFFFFFFFE); }, "The file is not a PE file!"},
        {"cut_in_file_header", [](std::string& f) { f.resize(0x50); }, "Unable to get FileHeaderInfo!"},
        {"cut_in_optional_header", [](std::string& f) { f.resize(0x80); }, "Unable to get OptionHeaderInfo!"},
        {"sections_past_end", [](std::string& f) { Put16(f, 0x46, 0xFFFF); },
            "(The section table runs past the end of the file.)"},
        {"cut_in_section_data", [](std::string& f) { f.resize(0x290); }, "(The import table runs past the end of the file.)"},
        {"functions_past_end", [](std::string& f) { Put32(f, 0x200 + 20, 0xFFFFFFFF); },
            "(The function table runs past the end of the file.)"},
        {"name_ordinals_huge", [](std::string& f) { Put32(f, 0x200 + 24, 0xFFFFFFFF); }, "0001    \t00001010\tFuncA\t"},
        {"dll_name_outside", [](std::string& f) { Put32(f, 0x200 + 0x80 + 12, 0x90000000); }, "\tThunkRVA\tThunkValue\tHint\tFunctionName\t"},
        {"thunk_name_outside", [](std::string& f) { Put32(f, 0x200 + 0xC0, 0x7000); },
            "\t000010C0\t00007000\t-\tMemAddr:00007000\t"},
        {"name_runs_to_end", [](std::string& f) { std::memset(&f[0x300], 'x', 0x100); }, "Export Dir Table"},
    };
    for (const Case& c : cases) {
        std::string image = good;
        c.damage(image);
        const auto lines = Report(dir, std::string(c.name) + ".exe", image);
        EXPECT_TRUE(Has(lines, c.expectedLine)) << c.name;
    }
}

// An executable that another program cuts short while the report reads it:
// the report keeps what it read and ends with a line that says why. The
// import table lies 128 KB into the file, past the first blocks the report
// reads; the file is cut to 4 KB just before the report reads there.
TEST(PEReport, AnImageCutShortWhileItIsReadEndsTheReportWithTheReason)
{
    TempDir dir;
    const std::uint32_t imports = 0x1000 + 0x20000;
    PEImageWriter w(false, 0x21000);
    w.Directory(1, imports, 0x28);
    w.Descriptor(imports, imports + 0x40, 0, imports + 0x60, imports + 0x40);
    w.U32(imports + 0x40, imports + 0x80);
    w.Text(imports + 0x60, "kernel32.dll");
    w.HintName(imports + 0x80, 5, "ExitProcess");
    const std::string path = dir.Path("cut.exe");
    dir.Write("cut.exe", w.Bytes());
    ASSERT_TRUE(Has(Report(dir, "whole.exe", w.Bytes()), "\t00021040\t00021080\t0005\tExitProcess\t"));

    TStringList lines;
    {
        const CutShortOnRead cut(path, 0xFFFF, 0x1000);
        GetPEFileInfo(path, lines);
        EXPECT_TRUE(cut.Cut());
    }
    const std::vector<std::string> report = lines.Items();
    EXPECT_TRUE(Has(report, "FileHeaderInfo"));
    EXPECT_TRUE(Has(report, "Section Table"));
    EXPECT_FALSE(Has(report, "kernel32.dll\t00021040\t00000000\t00000000\t00021060\t00021040\t"));
    ASSERT_FALSE(report.empty());
    EXPECT_EQ(report.back().rfind("Failed to read the rest of the file: ", 0), 0u) << report.back();
    EXPECT_NE(report.back().find("changed while it was read"), std::string::npos) << report.back();
}

// Random byte changes of a good image must never make the report read
// outside the file; a failing input is left on disk for replay.
TEST(PEReport, MutatedImagesNeverCrash)
{
    TempDir dir;
    std::mt19937 rng(1234);
    for (bool plus : {false, true}) {
        const std::string good = PEBuilder::Build(plus);
        for (int round = 0; round < 300; ++round) {
            std::string image = good;
            const int changes = 1 + static_cast<int>(rng() % 8);
            for (int k = 0; k < changes; ++k)
                image[rng() % image.size()] = static_cast<char>(rng());
            if (rng() % 4 == 0)
                image.resize(rng() % image.size() + 1);
            dir.Write("mutated.exe", image);
            TStringList lines;
            GetPEFileInfo(dir.Path("mutated.exe"), lines);
            EXPECT_GT(lines.Count(), 0);
        }
    }
}

// Descriptor k names the one long thunk table from slot k on. Each slot is
// listed once; the later descriptors say that the rest of their table is
// listed above, instead of listing it again (300 x 600 lines before).
TEST(PEReport, OverlappingThunkTablesListEachSlotOnce)
{
    TempDir dir;
    const std::uint32_t descriptors = 300, thunks = 600;
    const auto lines = Report(dir, "overlap.dll", PECrafted::OverlappingThunkTables(descriptors, thunks));
    EXPECT_EQ(CountStartingWith(lines, "DllName     \t"), descriptors);
    EXPECT_EQ(Count(lines, "(The rest of this thunk table is listed above.)"), descriptors - 1);
    // The first table runs to the end of the section, with no zero slot.
    EXPECT_EQ(Count(lines, "(The thunk table runs past the end of the file.)"), 1u);
    const size_t thunkLines = static_cast<size_t>(std::count_if(lines.begin(), lines.end(),
        [](const std::string& l) { return l.size() > 2 && l[0] == '\t' && Cells(l).find("\t0001\tFunc\t") != std::string::npos; }));
    EXPECT_EQ(thunkLines, thunks);
    EXPECT_LT(lines.size(), 3000u);
}

// The directory's size ends the walk: descriptors beyond it are not read,
// though no zero descriptor comes before them.
TEST(PEReport, DescriptorsStopAtTheEndOfTheImportDirectory)
{
    TempDir dir;
    struct Case {
        std::uint32_t sizeInDescriptors, present;
        size_t listed;
    };
    for (const Case& c : {Case {1, 3, 1}, Case {2, 3, 2}, Case {5, 3, 3}, Case {0, 3, 0}}) {
        const auto lines = Report(dir, "dir.dll", PECrafted::DescriptorsPastTheDirectory(c.sizeInDescriptors, c.present));
        EXPECT_EQ(CountStartingWith(lines, "b.dll\t"), c.listed) << c.sizeInDescriptors;
        // Descriptor 0's table: its one thunk names the hint/name entry.
        EXPECT_EQ(Count(lines, "\t00001068\t00001058\t0002\tCall\t"), c.listed > 0 ? 1u : 0u) << c.sizeInDescriptors;
    }
}

// Import by ordinal is bit 31 of a PE32 thunk (0x80010001 is ordinal 1);
// a forwarded export shows the address of its forwarder text like any
// other function; a forwarder chain of -1 prints as it is.
TEST(PEReport, OrdinalsAndForwarders)
{
    TempDir dir;
    const auto lines = Report(dir, "fwd.dll", PECrafted::OrdinalsAndForwarders());
    for (const char* expected : {
             "user32.dll\t00001140\t00000000\tFFFFFFFF\t00001180\t00001160\t",
             "\t00001140\t80010001\t-\tOrd:00000001\t",
             "\t00001144\t00001190\t0007\tMessageBoxA\t",
             "\t00001148\t8000FFFF\t-\tOrd:0000FFFF\t",
             "0001    \t00001040\tHeapAlloc\t",
             "DllName:              \tf.dll",
         })
        EXPECT_TRUE(Has(lines, expected)) << expected;
    EXPECT_EQ(CountStartingWith(lines, "\tThunkRVA"), 1u);
}

// A report that would grow past its cap ends with a line that says so, and
// holds no more than the cap.
TEST(PEReport, RunawayReportIsCut)
{
    TempDir dir;
    const auto lines = Report(dir, "long.dll", PECrafted::LongNames(2500));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "(The report was cut here: it runs past 100000 lines or 8 MB of text.)");
    size_t bytes = 0;
    for (const auto& l : lines)
        bytes += l.size() + 1;
    EXPECT_LE(bytes, (8u << 20) + 100);
    EXPECT_GT(CountStartingWith(lines, "\t0000"), 2000u);

    // An ordinary report is not cut.
    EXPECT_NE(Report(dir, "a.dll", PEBuilder::Build(false)).back().rfind("(The report was cut", 0), 0u);
}

// An address that two sections cover belongs to the first in table order.
TEST(PEReport, OverlappingSectionsAnswerInTableOrder)
{
    TempDir dir;
    std::string image = PEBuilder::Build(false);
    // A second section over the first one's export directory, its raw data
    // an empty stretch of the first one's.
    Put16(image, 0x46, 2);
    const size_t second = 0x58 + 0xE0 + 40;
    std::memcpy(&image[second], ".shadow", 7);
    Put32(image, second + 8, 0x80);
    Put32(image, second + 12, 0x1000);
    Put32(image, second + 16, 0x80);
    Put32(image, second + 20, 0x380);
    EXPECT_TRUE(Has(Report(dir, "first.dll", image), "DllName:              \ttest.dll"));

    // The same two headers swapped: now the shadow answers for 0x1000.
    std::string swapped = image;
    std::memcpy(&swapped[0x58 + 0xE0], &image[second], 40);
    std::memcpy(&swapped[second], &image[0x58 + 0xE0], 40);
    const auto lines = Report(dir, "swapped.dll", swapped);
    EXPECT_TRUE(Has(lines, "DllName:              \t"));
    EXPECT_FALSE(Has(lines, "0001    \t00001010\tFuncA\t"));
    // 0x1080 on lies only in .rdata: the import table is still found there.
    EXPECT_TRUE(Has(lines, "\t000010C0\t00001130\t0005\tExitProcess\t"));
}

// ---- fuzz corpus ---------------------------------------------------------------

namespace {

const std::string kPeCorpus = std::string(VISTREL_TEST_DATA) + "/../../fuzz/corpus/pe_report";

// The crafted files of the corpus and the builders that make them. With
// VISTREL_WRITE_PE_CORPUS set, the test writes them anew.
std::vector<std::pair<std::string, std::string>> CraftedCorpus()
{
    return {
        {"pe_overlapping_thunk_tables", PECrafted::OverlappingThunkTables(100, 518)},
        {"pe_descriptors_past_directory", PECrafted::DescriptorsPastTheDirectory(1, 3)},
        {"pe_ordinals_and_forwarders", PECrafted::OrdinalsAndForwarders()},
        {"pe_long_names", PECrafted::LongNames(2500)},
        {"pe32", PEBuilder::Build(false)},
        {"pe32plus", PEBuilder::Build(true)},
    };
}

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace

TEST(PEReportFuzzCorpus, CraftedFilesAreTheBuildersOwn)
{
    const bool write = std::getenv("VISTREL_WRITE_PE_CORPUS") != nullptr;
    for (const auto& [name, bytes] : CraftedCorpus()) {
        if (write)
            std::ofstream(kPeCorpus + "/" + name, std::ios::binary) << bytes;
        EXPECT_EQ(ReadBytes(kPeCorpus + "/" + name), bytes) << name;
    }
}

TEST(PEReportFuzzCorpus, ReplaysWithoutFindings)
{
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(kPeCorpus)) {
        const std::string bytes = ReadBytes(entry.path().string());
        SCOPED_TRACE(entry.path().string());
        TStringList lines;
        GetPEImageInfo(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), "corpus.exe", lines);
        EXPECT_GT(lines.Count(), 0);
        ++files;
    }
    EXPECT_GE(files, CraftedCorpus().size());
}
