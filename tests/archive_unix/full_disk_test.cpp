// Extraction onto a disk that fills up: every format's extractor reports the
// entry it could not write whole ("Disk full"), leaves no cut file behind as
// if it were whole, and counts only what it wrote whole. Each archive is
// extracted once into a roomy folder (the reference), then onto a small file
// system with no room for data or for names, in two degrees.
#include "every_format.h"
#include "unix_support.h"

#include "test_support/small_disk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace {

// What went wrong, one line each; empty when the run behaved.
std::string CheckFullDiskRun(const UnixExtraction& x, const std::map<std::string, std::string>& reference)
{
    std::ostringstream said;
    if (x.ErrorsWith(25160) != 1)
        said << x.ErrorsWith(25160) << " disk-full reports\n";
    if (std::none_of(x.ended.begin(), x.ended.end(), [](const auto& e) { return !e.second; }))
        said << "no entry ended as failed\n";
    int whole = 0;
    for (const auto& [rel, bytes] : x.files) {
        if (rel == "filler")
            continue;
        const auto ref = reference.find(rel);
        if (ref == reference.end())
            said << rel << ": not in the reference\n";
        else if (ref->second != bytes)
            said << rel << ": " << bytes.size() << " bytes left, whole it has " << ref->second.size() << "\n";
        else
            ++whole;
    }
    if (x.count != whole)
        said << "counted " << x.count << " extracted, " << whole << " whole on the disk\n";
    return said.str();
}

TEST(FullDisk, EveryExtractorReportsTheEntryItCouldNotWriteAndLeavesNoCutFile)
{
    TempDir made;
    for (const FormatCase& c : EveryFormatCases(made)) {
        SCOPED_TRACE(c.archive);
        auto setup = [&](TCustomDClass& e) { e.Password = c.password; };
        TempDir roomy;
        const UnixExtraction ref = ExtractArchive(c.archive, roomy.Root(), {}, setup);
        ASSERT_TRUE(ref.errors.empty()) << ref.errors.front().first << " " << ref.errors.front().second;
        ASSERT_EQ(ref.count, static_cast<int>(ref.files.size()));
        std::size_t pages = 0;
        for (const auto& [rel, bytes] : ref.files)
            pages += (bytes.size() + 4095) / 4096;
        const std::size_t size = std::max<std::size_t>(1 << 20, pages * 8192);
        // No room for data at all, and room for about half of it.
        for (const std::size_t freePages : {std::size_t{0}, pages / 2}) {
            SCOPED_TRACE("free pages " + std::to_string(freePages));
            TempDir small;
            const auto answer = RunOnSmallDisk(small.Root(), size, [&]() -> std::string {
                if (!FillDisk(small.Root(), static_cast<int>(freePages)))
                    return "the small disk could not be filled";
                return CheckFullDiskRun(ExtractArchive(c.archive, small.Root(), {}, setup), ref.files);
            });
            if (!answer)
                GTEST_SKIP() << "no small file system can be mounted here";
            EXPECT_EQ(*answer, "");
        }
        // Room for the folder itself and about half of the files' names
        // (each folder made takes a name too): the file that finds none is
        // reported alike.
        SCOPED_TRACE("no room for names");
        TempDir small;
        const auto answer = RunOnSmallDisk(
            small.Root(), size,
            [&]() { return CheckFullDiskRun(ExtractArchive(c.archive, small.Root(), {}, setup), ref.files); },
            "nr_inodes=" + std::to_string(1 + ref.files.size() / 2));
        ASSERT_TRUE(answer);
        EXPECT_EQ(*answer, "");
    }
}

}  // namespace
