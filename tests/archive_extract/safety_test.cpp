// Every output path is composed by SetFilename, which keeps extraction
// inside the target folder: traversal names, absolute names and names that
// pass through a symbolic link already on disk are refused with OnError
// 25245 and skipped, and the rest of the archive still extracts.
//
// Fixtures: traversal.zip and symlink.zip from scripts/make-extract-fixtures.sh.
#include "extract_support.h"

#include "rtl/sysutils.h"

#include <gtest/gtest.h>

#include <filesystem>

TEST(ExtractSafety, SafeRelativeNames)
{
    const struct {
        const char* stored;
        const char* safe;
    } cases[] = {
        {"a.txt", "a.txt"},          {"dir\\a.txt", "dir/a.txt"},  {"./a/./b//c", "a/b/c"},
        {"D:a.txt", "a.txt"},        {"../x", ""},                 {"/abs", "abs"},
        {"\\abs", "abs"},            {"a/../../x", ""},            {"a/..", ""},
        {"C:\\x\\a.txt", "x/a.txt"}, {"C:/x", "x"},                {"./", ""},
        {"", ""},                    {"...", "..."},               {"a..b/c", "a..b/c"},
        {"//server/share/a", "server/share/a"},                    {"/../x", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SafeRelativeName(c.stored), c.safe) << c.stored;
}

TEST(ExtractSafety, TraversalEntriesAreRefusedAndTheRestExtracts)
{
    TempDir box;
    const std::string target = box.Path("target") + "/";
    std::filesystem::create_directories(target);
    TUnZip z;
    ExtractLog log;
    Attach(z, log);
    Prepare(z, Fixture("traversal.zip"), target);
    EXPECT_EQ(z.Extract(), 3);
    EXPECT_EQ(TreeOf(target).size(), 3u);
    EXPECT_TRUE(FileExists(target + "good1.txt"));
    EXPECT_TRUE(FileExists(target + "sub/good2.txt"));
    // A name from the root lands below the target, as unzip puts it.
    EXPECT_TRUE(FileExists(target + "abs_escape.txt"));
    // Nothing landed beside or above the target.
    EXPECT_EQ(TreeOf(box.Root()).size(), 3u);
    EXPECT_FALSE(FileExists("/abs_escape.txt"));
    // ../, a/../../ and ..\ refused, each with its reason (./ is the target
    // folder itself).
    EXPECT_EQ(log.ErrorsWith(25245), 3);
    EXPECT_EQ(log.Failed(), 3);
    int climbing = 0;
    for (const std::string& words : log.extended)
        climbing += words.starts_with("a part of it is \"..\", the folder above, which is never followed");
    EXPECT_EQ(climbing, 3);
}

TEST(ExtractSafety, NamesWithoutStoredFoldersKeepOnlyTheirFileName)
{
    TempDir box;
    const std::string target = box.Path("target") + "/";
    std::filesystem::create_directories(target);
    TUnZip z;
    ExtractLog log;
    Attach(z, log);
    Prepare(z, Fixture("traversal.zip"), target);
    z.UseStoredDirs = false;
    z.Extract();
    EXPECT_EQ(log.ErrorsWith(25245), 0);  // every name keeps a usable file name
    EXPECT_EQ(log.Failed(), 0);
    EXPECT_TRUE(FileExists(target + "escape1.txt"));
    EXPECT_TRUE(FileExists(target + "good2.txt"));
    EXPECT_EQ(TreeOf(box.Root()).size(), TreeOf(target).size());
}

TEST(ExtractSafety, LinksOnDiskAreNotFollowed)
{
    TempDir box;
    const std::string target = box.Path("target") + "/";
    const std::string outside = box.Path("outside") + "/";
    std::filesystem::create_directories(target);
    std::filesystem::create_directories(outside);
    std::filesystem::create_directory_symlink(outside, target + "link");
    TUnZip z;
    ExtractLog log;
    Attach(z, log);
    Prepare(z, Fixture("symlink.zip"), target);
    // The link entry "link" replaces the link there (the run replaces what
    // is there: no question is set), itself; "link/evil.txt" would pass
    // through it and is refused.
    EXPECT_EQ(z.Extract(), 2);
    EXPECT_TRUE(FileExists(target + "good.txt"));
    EXPECT_TRUE(std::filesystem::is_empty(outside));
    EXPECT_EQ(log.ErrorsWith(25245), 1);
    EXPECT_NE(std::filesystem::read_symlink(target + "link"), std::filesystem::path(outside));
}

TEST(ExtractSafety, ALinkEntryIsMadeALinkAndNothingIsWrittenThroughIt)
{
    TempDir box;
    const std::string target = box.Path("target") + "/";
    std::filesystem::create_directories(target);
    std::filesystem::create_directories(box.Path("outside"));
    TUnZip z;
    ExtractLog log;
    Attach(z, log);
    Prepare(z, Fixture("symlink.zip"), target);
    EXPECT_EQ(z.Extract(), 2);
    // The link keeps its text as stored, pointing out of the target as
    // unzip makes it; the entry that goes through it is refused by name.
    EXPECT_TRUE(IsSymbolicLink(target + "link"));
    EXPECT_EQ(std::filesystem::read_symlink(target + "link").string(), "../outside");
    EXPECT_TRUE(FileExists(target + "good.txt"));
    EXPECT_TRUE(std::filesystem::is_empty(box.Path("outside")));
    ASSERT_EQ(log.ErrorsWith(25245), 1);
    EXPECT_EQ(log.errors[0].second, "link/evil.txt");
    EXPECT_EQ(log.extended[0], "it passes through link, a symbolic link an earlier entry of this archive made");
}

TEST(ExtractSafety, EmptyTargetFolderMeansTheArchivesFolder)
{
    TempDir box;
    box.Write("a.zip", "");
    std::filesystem::copy_file(Fixture("stored.zip"), box.Path("a.zip"), std::filesystem::copy_options::overwrite_existing);
    TUnZip z;
    ExtractLog log;
    Attach(z, log);
    z.SetArchiveFile(box.Path("a.zip"));
    z.FileSpec.Add("readme.txt");
    EXPECT_EQ(z.Extract(), 1);
    EXPECT_TRUE(FileExists(box.Path("readme.txt")));
}
