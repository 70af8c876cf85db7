// Paths longer than the system names: an entry whose path below the target
// folder would pass 4,095 bytes is refused with the reason before any folder
// is made for it, and the archive goes on with its next entry. The whole
// path counts, the target folder's own included.
//
// Fixtures: deep/ from scripts/make-deep-path-fixtures.sh (a first member
// 2,100 folders deep, 4,210 bytes, then next.txt); the others are the
// format fixtures of the extractor tests.
#include "unix_support.h"

#include "archive/zadentrynames.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

namespace fs = std::filesystem;

const char* const kDeepFixtures[] = {"deep/pax.tar", "deep/gnu.tar", "deep/deep.zip", "deep/level2.lzh",
                                     "deep/deep.rar"};

bool RefusedForLength(const UnixExtraction& x, const std::string& length)
{
    return std::any_of(x.errors.begin(), x.errors.end(), [&](const auto& e) {
        return e.first == 25245 &&
               e.second.find("its path would be " + length + " bytes long, and the system names no path longer than "
                             "4,095 bytes") != std::string::npos;
    });
}

// A folder whose own path is length bytes long, made below box.
std::string FolderOfLength(const TempDir& box, size_t length)
{
    std::string path = box.Path("t");
    while (path.size() < length) {
        // The bytes after the next separator; no step leaves room for a
        // separator alone.
        const size_t room = length - path.size() - 1;
        size_t step = std::min<size_t>(room, 200);
        if (room - step == 1)
            --step;
        path += "/" + std::string(step, 'x');
    }
    fs::create_directories(path);
    return path;
}

// The entries the extraction ended as failed.
std::vector<std::string> Failures(const UnixExtraction& x)
{
    std::vector<std::string> names;
    for (const auto& [name, pass] : x.ended)
        if (!pass)
            names.push_back(name);
    return names;
}

}  // namespace

TEST(DeepPaths, AMemberDeeperThanTheSystemNamesIsRefusedAndTheNextExtracts)
{
    for (const char* fixture : kDeepFixtures) {
        SCOPED_TRACE(fixture);
        // The listing keeps the whole name.
        const UnixListing list = ListArchive(UnixFixture(fixture));
        ASSERT_EQ(list.names.size(), 2u);
        EXPECT_EQ(list.names[0].size(), 4210u);
        EXPECT_EQ(list.names[0].substr(4200), "bottom.txt");
        EXPECT_EQ(list.names[1], "next.txt");

        TempDir box;
        const std::string out = box.Path("out");
        fs::create_directories(out);
        const UnixExtraction x = ExtractArchive(UnixFixture(fixture), out);
        const std::string length = std::to_string((out.size() + 1 + 4210) / 1000) + "," +
                                   std::to_string((out.size() + 1 + 4210) % 1000 + 1000).substr(1);
        EXPECT_TRUE(RefusedForLength(x, length)) << (x.errors.empty() ? "" : x.errors[0].second);
        EXPECT_EQ(x.files, (std::map<std::string, std::string>{{"next.txt", "next\n"}}));
        // The refused entry counts as failed, under its whole name.
        EXPECT_EQ(Failures(x), std::vector<std::string>{list.names[0]});
        // Not one of its folders was made.
        EXPECT_FALSE(fs::exists(out + "/a"));
    }
}

// A name of thousands of bytes is said by its start and its end, each cut
// where a character begins; a name a message can hold is said whole.
TEST(DeepPaths, ALongNameIsSaidByItsStartAndItsEnd)
{
    const std::string fits(360, 'n');
    EXPECT_EQ(NameForMessage(fits), fits);
    const std::string deep = std::string(4200, 'a') + "bottom.txt";
    EXPECT_EQ(NameForMessage(deep), std::string(120, 'a') + "\u2026" + deep.substr(deep.size() - 120));
    std::string euros = "x";
    for (int i = 0; i < 200; ++i)
        euros += "\u20ac";  // three bytes each
    // Byte 120 is inside a character: the start ends before it.
    EXPECT_EQ(NameForMessage(euros), euros.substr(0, 118) + "\u2026" + euros.substr(euros.size() - 120));
}

// Below a target folder of a long path, the entry whose path comes to 4,096
// bytes is refused and the others extract; one byte less and it extracts.
TEST(DeepPaths, TheWholePathCountsToTheByte)
{
    const char* const fixtures[] = {
        "../../arc_arj/fixtures/m0.arj",          // longest: sub/nested.txt
        "../../arc_lzh/fixtures/zoo/mixed.zoo",   // docs/deeper/a long file name.txt
        "../../arc_lzh/fixtures/lzh/level2.lzh",  // docs/sub/random.bin
        "../../arc_cab_rar/fixtures/arc/stored.arc",
        "../../arc_cab_rar/fixtures/cab/mszip.cab",
    };
    for (const char* fixture : fixtures) {
        SCOPED_TRACE(fixture);
        const std::string archive = UnixFixture(fixture);
        const UnixListing list = ListArchive(archive);
        ASSERT_TRUE(list.result);
        std::string longest;
        for (const auto& name : list.names)
            if (name.back() != '/' && name.size() > longest.size())
                longest = name;
        for (const bool fits : {false, true}) {
            SCOPED_TRACE(fits ? "4,095 bytes" : "4,096 bytes");
            TempDir box;
            const std::string out = FolderOfLength(box, 4095 - longest.size() - (fits ? 1 : 0));
            const UnixExtraction x = ExtractArchive(archive, out);
            EXPECT_EQ(RefusedForLength(x, "4,096"), !fits);
            EXPECT_EQ(x.ErrorsWith(25245), fits ? 0 : 1);
            EXPECT_EQ(Failures(x).size(), fits ? 0u : 1u);
            for (const auto& name : list.names)
                if (name.back() != '/')
                    EXPECT_EQ(x.files.count(name), name == longest && !fits ? 0u : 1u) << name;
            // No folder was made for the refused entry alone (these
            // archives hold no folder entries).
            const std::string folder = longest.substr(0, longest.rfind('/') + 1);
            const bool shared = std::any_of(list.names.begin(), list.names.end(), [&](const std::string& n) {
                return n != longest && (n + "/").compare(0, folder.size(), folder) == 0;
            });
            if (!fits && !folder.empty() && !shared)
                EXPECT_FALSE(fs::exists(out + "/" + folder));
        }
    }
}
