// An entry whose name the file system makes another name of a file the run
// has written (a file system that folds case meets "A.txt" after "a.txt")
// fails once, for that reason, in every format, and the file written stays
// as it was. A hard link made at the entry's name just before it is written
// stands for the folded name: to the target folder both are the same thing,
// another name of a file of the run, found out when the entry is created.
#include "every_format.h"
#include "unix_support.h"

#include "test_support/fuzz_corpus.h"

#include <gtest/gtest.h>

TEST(SecondName, AnEntryMeetingAnotherNameOfAFileTheRunWroteFailsOnceForThatReason)
{
    TempDir made;
    int met = 0;
    for (const FormatCase& c : EveryFormatCases(made)) {
        SCOPED_TRACE(c.archive);
        TempDir out;
        std::string first, firstBytes, second;
        int failed = 0;
        auto setup = [&](TCustomDClass& x) {
            x.Password = c.password;
            x.OnEnd = [&](TObject*, const std::string& name, bool pass) {
                failed += !pass;
                if (pass && first.empty() && std::filesystem::is_regular_file(std::filesystem::symlink_status(name)))
                    first = name;
            };
            // The next entry after the first file written meets that file
            // under its own name.
            x.OnBegin = [&](TObject*, const std::string& name, int, bool&) {
                if (first.empty() || !second.empty())
                    return;
                second = name;
                firstBytes = Slurp(first);
                std::filesystem::create_directories(std::filesystem::path(name).parent_path());
                std::filesystem::create_hard_link(first, name);
            };
        };
        const UnixExtraction x = ExtractArchive(c.archive, out.Root(), {}, setup);
        if (second.empty())
            continue;  // an archive of one file
        ++met;
        EXPECT_EQ(failed, 1);
        const std::pair<int, std::string> told{
            25245, std::filesystem::path(second).filename().string() + ": an earlier entry of this archive has written this file"};
        EXPECT_EQ(x.errors, std::vector{told});
        EXPECT_EQ(Slurp(first), firstBytes);
        EXPECT_EQ(Slurp(second), firstBytes);
    }
    // Every format holds an archive of several files.
    EXPECT_GE(met, 15);
}
