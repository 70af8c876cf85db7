// vx_archive's output, through the program: names and reports that hold
// control characters (scripts/make-control-name-fixtures.sh) are printed
// with those escaped, so that an archive cannot rewrite the terminal's
// screen or forge a line of the output.
#include "test_support/run_command.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <string>
#include <vector>

namespace {

std::string Fixture(const std::string& name)
{
    return std::string(VISTREL_TEST_DATA) + "/fixtures/names/control/" + name;
}

// Runs the program with its standard error after its output.
std::string RunTool(const std::string& args) { return RunCommand(std::string(VX_ARCHIVE) + " " + args + " 2>&1"); }

// A byte that moves the terminal or makes a line or field: C0 but the
// newlines that end the program's own lines and the tabs between its
// fields, DEL, and the C1 controls as UTF-8 (C2 80 to C2 9F).
bool HoldsControl(const std::string& line)
{
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto b = static_cast<unsigned char>(line[i]);
        if ((b < 0x20 && b != '\t') || b == 0x7F)
            return true;
        if (b == 0xC2 && i + 1 < line.size() && static_cast<unsigned char>(line[i + 1]) <= 0x9F)
            return true;
    }
    return false;
}

const std::vector<std::string> kListed = {
    "f\t5\t1709634030\tred\\x1b[31mtext.txt",
    "f\t5\t1709634030\ttwo\\x0alines.txt",
    "f\t5\t1709634030\tbell\\x07\\x0dback.txt",
    "f\t5\t1709634030\t\\xc2\\x9b2Jcsi.txt",
};

TEST(VxArchiveOutput, ListedNamesShowTheirControlCharactersEscaped)
{
    struct Case {
        const char* fixture;
        std::vector<std::string> lines;
    };
    std::vector<std::string> zip = kListed, tar = kListed;
    zip.push_back("entries 4");
    tar.push_back("f\t0\t1709634030\tlink\\x0aerror 0: forged");
    tar.push_back("entries 5");
    for (const Case& c : {Case{"control-names.zip", zip}, Case{"control-names.tar", tar}}) {
        SCOPED_TRACE(c.fixture);
        const std::vector<std::string> lines = TextLines(RunTool("list '" + Fixture(c.fixture) + "'"));
        EXPECT_EQ(lines, c.lines);
        for (const std::string& line : lines)
            EXPECT_FALSE(HoldsControl(line)) << line;
    }
}

// The files are written under their names as stored; what the program
// says of them, the names in its reports and the words of the report
// alike, shows their control characters escaped.
TEST(VxArchiveOutput, ReportsShowTheirControlCharactersEscaped)
{
    TempDir dir;
    const std::vector<std::string> lines = TextLines(RunTool("extract '" + Fixture("control-names.tar") + "' '" + dir.Root() + "'"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "error 25192: File not found: " + dir.Root() +
                            "link\\x0aerror 0: forged: hard link to gone\\x1b]0;title\\x07, which the archive does "
                            "not hold before it");
    EXPECT_EQ(lines[1], "extracted 4, failed 1");
    for (const std::string& line : lines)
        EXPECT_FALSE(HoldsControl(line)) << line;
    for (const char* name : {"red\x1b[31mtext.txt", "two\nlines.txt", "bell\a\rback.txt", "\u009b2Jcsi.txt"})
        EXPECT_TRUE(std::filesystem::is_regular_file(dir.Root() + name)) << name;

    TempDir zipDir;
    EXPECT_EQ(TextLines(RunTool("extract '" + Fixture("control-names.zip") + "' '" + zipDir.Root() + "'")),
              std::vector<std::string>{"extracted 4, failed 0"});
}

}  // namespace
