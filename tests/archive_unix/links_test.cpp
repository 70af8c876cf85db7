// Links made as links, names that never collide, the dates and modes peers
// restore (recipes in scripts/make-archive-link-fixtures.sh): each archive
// is extracted by us and by the tool a user would run on it, and the two
// trees agree in names, contents, link targets, modes and times; what we
// cannot do is said by name.
#include "unix_support.h"

#include "archive/zadgbls.h"
#include "test_support/zone_guard.h"

#include <gtest/gtest.h>

#include <optional>

#include <sys/resource.h>

namespace {

using Errors = std::vector<std::pair<int, std::string>>;

std::string LinkFixture(const std::string& name) { return UnixFixture("links/" + name); }

// What must agree beside names, kinds and contents: times of files,
// folders and links, and modes (unless kNoModes). Modes are compared less
// the umask: we never restore more, whereas tar and lhasa run by root do.
enum : int { kFileTimes = 1, kFolderTimes = 2, kLinkTimes = 4, kAllTimes = 7, kNoModes = 8 };

struct PeerCase {
    const char* fixture;
    const char* peer;  // run in an empty folder, the archive's path after it
    std::vector<std::string> listed;
    // Our name and the peer's, where the peer writes the stored bytes as
    // they stand (no UTF-8) and we write a name of text.
    std::vector<std::pair<std::string, std::string>> renamed;
    int times;        // which times must agree, and whether modes do
    const char* tz;   // the zone both run in ("" the suite's)
    Errors errors;    // what we say (code, "file: extended message")
};

const std::string kLower = "привет", kUpper = "ПРИВЕТ";
const std::string kLowerRaw = "\xD0\xD2\xC9\xD7\xC5\xD4", kUpperRaw = "\xF0\xF2\xE9\xF7\xE5\xF4";
// Shift-JIS "表だよ/一覧表.txt" and "表だよ/漢字.txt": 表 ends in 0x5C.
const std::string kJaFolder = "表だよ";
const std::string kJaFolderRaw = "\x95\\\x82\xBE\x82\xE6";

const PeerCase kPeerCases[] = {
    // KOI8-R names that differ in case only: two files, as tar and unzip keep them.
    {"koi8r-names.tar", "tar -xf", {kLower, kUpper}, {{kLower, kLowerRaw}, {kUpper, kUpperRaw}}, kAllTimes, "", {}},
    {"koi8r-names.zip", "unzip -q", {kLower, kUpper}, {{kLower, kLowerRaw}, {kUpper, kUpperRaw}}, kFileTimes, "", {}},
    // A Windows host's Shift-JIS names: one folder of two files, no folder
    // cut out of a character.
    {"shift-jis-names.zip", "unzip -q", {kJaFolder + "/一覧表.txt", kJaFolder + "/漢字.txt"},
     {{kJaFolder, kJaFolderRaw},
      {kJaFolder + "/一覧表.txt", kJaFolderRaw + "/\x88\xEA\x97\x97\x95\\.txt"},
      {kJaFolder + "/漢字.txt", kJaFolderRaw + "/\x8A\xBF\x8E\x9A.txt"}},
     kFileTimes, "", {}},
    // Links as links: relative, with a '/', absolute, to a folder.
    // (unzip leaves a link undated; we date it as tar does.)
    {"symlinks.zip", "unzip -q", {"dir/file.txt", "dir/sub/up-and-over", "dir/same-folder", "folder/inside.txt", "absolute", "folder-link"},
     {}, kFileTimes | kFolderTimes, "", {}},
    {"symlinks.tar", "tar -xf", {"dir/file.txt", "dir/sub/up-and-over", "dir/same-folder", "folder/inside.txt", "absolute", "folder-link"},
     {}, kAllTimes, "", {}},
    // LHA links whose target holds a '/', before the files they name.
    // (lhasa leaves links undated, and dates their folder before it makes
    // them in it; we date both.)
    {"lha-symlinks-with-slash.lzh", "lhasa x", {"dir2/symlink1", "dir2/symlink2", "file1", "file2"}, {}, kFileTimes, "", {}},
    // arj's hard link: the content of the entry it names.
    {"hard-link.arj", "arj x -y", {"a.txt", "b.txt"}, {}, kFileTimes, "", {}},
    // uuencode's mode.
    {"mode-755.uue", "uudecode", {"run.sh"}, {}, 0, "", {}},
    // A mode of four digits with a leading 0 ("begin 0744 run.sh").
    {"mode-0744-four-digits.uue", "uudecode", {"run.sh"}, {}, 0, "", {}},
    // A folder dated by its DOS date alone.
    {"folder-dos-date.zip", "unzip -q", {"d/f.txt"}, {}, kFileTimes | kFolderTimes, "", {}},
    // The universal-time field and the old Unix field over a DOS time made
    // nine hours away.
    {"ut-and-old-unix-extra.zip", "unzip -q", {"file3", "__MACOSX/._file3"}, {}, kFileTimes | kFolderTimes, "Asia/Tokyo", {}},
    // Names from the root (and a drive) land below the target.
    {"rooted.tar", "bsdtar -xf", {"/rooted/a.txt"}, {}, kFileTimes, "", {}},
    {"rooted.zip", "bsdtar -xf", {"/rooted/a.txt", "C:/dos/b.txt"}, {}, kFileTimes, "", {}},
    // (lhasa makes files without a stored mode 0600; we make them as unzip
    // does, 0666 less the umask.)
    {"rooted.lzh", "lhasa x", {"/rooted/c.txt", "/full/path/d.txt"}, {}, kFileTimes | kNoModes, "", {}},
};

TEST(ArchiveLinks, TreesAreThePeersTrees)
{
    for (const PeerCase& c : kPeerCases) {
        SCOPED_TRACE(c.fixture);
        // Both run in the case's zone: DOS dates are local time.
        std::optional<ZoneGuard> zone;
        if (*c.tz)
            zone.emplace(c.tz, ReloadTimeZoneInformation);
        const std::string archive = LinkFixture(c.fixture);
        const UnixListing l = ListArchive(archive);
        EXPECT_TRUE(l.result);
        EXPECT_EQ(l.names, c.listed);

        TempDir ours, theirs;
        const UnixExtraction x = ExtractArchive(archive, ours.Root());
        EXPECT_EQ(x.errors, c.errors);
        RunPeer(c.peer, archive, theirs.Root());
        std::map<std::string, Node> expected = PeerNodesBelow(theirs.Root(), c.renamed);
        ASSERT_FALSE(expected.empty()) << c.peer;
        std::map<std::string, Node> got = NodesBelow(ours.Root());
        const mode_t umask = ::umask(022);
        ::umask(umask);
        for (auto* tree : {&expected, &got})
            for (auto& [name, node] : *tree) {
                const int which = node.kind == 'f' ? kFileTimes : node.kind == 'd' ? kFolderTimes : kLinkTimes;
                if (!(c.times & which))
                    node.mtime = 0;
                if (node.mode >= 0)
                    node.mode = (c.times & kNoModes) ? 0 : node.mode & ~static_cast<int>(umask);
            }
        EXPECT_EQ(got, expected);
    }
}

// Where no peer is the measure: what goes through a link is refused by
// name, a name given twice replaces the file or link the run made there
// (the run replaces what is there: no question is set), the link itself,
// and nothing lands outside the target folder.
struct SafetyCase {
    const char* fixture;
    std::map<std::string, std::string> files;  // what the target holds (links: "-> text")
    Errors errors;
    int written;  // entries extracted (a name written twice counts twice)
};

const SafetyCase kSafetyCases[] = {
    {"through-link.tar", {{"lnk", "-> ../outside"}, {"good.txt", "good\n"}},
     {{25245, "evil.txt: it passes through lnk, a symbolic link an earlier entry of this archive made"}}, 2},
    {"through-link.zip", {{"lnk", "-> ../outside"}, {"good.txt", "good\n"}},
     {{25245, "evil.txt: it passes through lnk, a symbolic link an earlier entry of this archive made"}}, 2},
    {"link-then-same-name.tar", {{"lnk", "evil\n"}, {"good.txt", "good\n"}}, {}, 3},
    // A link whose text fails its CRC is not made, and not counted.
    {"bad-crc-link.zip", {{"good.txt", "good\n"}}, {}, 1},
    // tar keeps the later copy, and so does a run that replaces.
    {"duplicate.tar", {{"twice.txt", "second\n"}}, {}, 2},
    {"koi8r-names.zip", {{kLower, "lower\n"}, {kUpper, "upper\n"}}, {}, 2},
};

TEST(ArchiveLinks, NothingGoesThroughOrOverWhatTheRunMade)
{
    for (const SafetyCase& c : kSafetyCases) {
        SCOPED_TRACE(c.fixture);
        TempDir box;
        const std::string target = box.Path("target");
        std::filesystem::create_directories(target);
        std::filesystem::create_directories(box.Path("outside"));
        const UnixExtraction x = ExtractArchive(LinkFixture(c.fixture), target);
        EXPECT_EQ(x.files, c.files);
        EXPECT_EQ(x.errors, c.errors);
        EXPECT_EQ(x.count, c.written);
        EXPECT_TRUE(std::filesystem::is_empty(box.Path("outside")));
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status("/tmp/victim")));
        EXPECT_EQ(FilesBelow(box.Root()).size(), c.files.size());
    }
}

// An entry named "." or "/" stands for the target folder itself: only a
// folder entry may, and a link or file of that name is refused, even while
// the target folder is still to be made (as a link there would send every
// later entry elsewhere).
TEST(ArchiveLinks, NoEntryButAFolderIsTheTargetFolderItself)
{
    for (const bool storedDirs : {true, false}) {
        for (const char* fixture : {"dot-link.tar", "dot-link.zip"}) {
            SCOPED_TRACE(std::string(fixture) + (storedDirs ? "" : " without stored folders"));
            TempDir box;
            // A link made at the target folder's place would lead to "outside".
            std::filesystem::create_directories(box.Path("in"));
            const std::string target = box.Path("in/target");
            std::filesystem::create_directories(box.Path("outside"));
            const UnixExtraction x =
                ExtractArchive(LinkFixture(fixture), target, {}, [&](TCustomDClass& e) { e.UseStoredDirs = storedDirs; });
            EXPECT_TRUE(std::filesystem::is_empty(box.Path("outside")));
            EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::symlink_status(target)));
            EXPECT_EQ(x.files, (std::map<std::string, std::string>{{"evil.txt", "evil\n"}}));
            EXPECT_EQ(x.errors, (Errors{{25245, "target: it names the target folder itself"}}));
            EXPECT_EQ(x.count, 1);
        }
    }
}

// A link the target folder holds already at an entry's name is never
// written through: skipping leaves it, replacing replaces the link itself.
TEST(ArchiveLinks, ALinkAlreadyThereIsNeverFollowed)
{
    for (const TOverwriteMode mode : {omSkip, omOverwrite}) {
        TempDir box;
        const std::string target = box.Path("target");
        std::filesystem::create_directories(target);
        std::filesystem::create_directories(box.Path("outside"));
        std::filesystem::create_symlink(box.Path("outside/twice.txt"), target + "/twice.txt");
        const UnixExtraction x = ExtractArchive(LinkFixture("duplicate.tar"), target, {},
                                                [&](TCustomDClass& e) { e.OverwriteMode = mode; });
        EXPECT_EQ(x.count, mode == omSkip ? 0 : 2);
        EXPECT_TRUE(std::filesystem::is_empty(box.Path("outside")));
        EXPECT_EQ(x.files.at("twice.txt"), mode == omSkip ? "-> " + box.Path("outside/twice.txt") : "second\n");
        EXPECT_TRUE(x.errors.empty());
    }
}

// A folder entry's date and mode are given when the run ends; a link a
// later entry made on the folder's way (here where the folder was not made,
// without CreateStoredDirs) never carries them to a folder outside.
TEST(ArchiveLinks, AFolderStampNeverGoesThroughALinkMadeAfterIt)
{
    struct Case {
        bool createStoredDirs;
        std::map<std::string, std::string> files;
        Errors errors;
    };
    const Case cases[] = {
        {false, {{"lnk", "-> ../outside"}}, {}},
        {true, {}, {{25136, "lnk: the symbolic link cannot replace what is there"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.createStoredDirs);
        TempDir box;
        const std::string target = box.Path("target");
        const std::string outside = box.Path("outside/sub");
        std::filesystem::create_directories(target);
        std::filesystem::create_directories(outside);
        ::chmod(outside.c_str(), 0700);
        const struct timespec times[2] = {{0, UTIME_OMIT}, {1500000000, 0}};
        ::utimensat(AT_FDCWD, outside.c_str(), times, 0);
        const UnixExtraction x = ExtractArchive(LinkFixture("folder-then-link.tar"), target, {},
                                                [&](TCustomDClass& e) { e.CreateStoredDirs = c.createStoredDirs; });
        EXPECT_EQ(x.files, c.files);
        EXPECT_EQ(x.errors, c.errors);
        EXPECT_EQ(ModeOf(outside), 0700);
        EXPECT_EQ(MTimeOf(outside).first, 1500000000);
        // The folder itself is dated where it was made.
        if (c.createStoredDirs) {
            EXPECT_EQ(MTimeOf(target + "/lnk/sub").first, 981173106);
        }
    }
}

// The folders of a deep name are walked with a bounded number of open
// descriptors: a name 300 folders deep extracts under a limit of 100 more
// descriptors than the test holds, as unzip extracts it, and the run
// leaves none open.
TEST(ArchiveLinks, ADeepNameTakesFewDescriptors)
{
    const auto openDescriptors = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator());
    };
    TempDir box;
    const auto before = openDescriptors();
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    struct rlimit low = saved;
    low.rlim_cur = static_cast<rlim_t>(before + 100);
    // The limit holds for the run only: the test's own walk of the tree
    // after it takes a descriptor a folder.
    const UnixExtraction x = ExtractArchive(LinkFixture("deep.zip"), box.Root(), {}, [&](TCustomDClass& e) {
        e.OnDeactivate = [&](TObject*) { ::setrlimit(RLIMIT_NOFILE, &saved); };
        ::setrlimit(RLIMIT_NOFILE, &low);
    });
    ::setrlimit(RLIMIT_NOFILE, &saved);
    std::string deep;
    for (int i = 0; i < 300; ++i)
        deep += "d/";
    EXPECT_EQ(x.files, (std::map<std::string, std::string>{{deep + "deep.txt", "deep\n"}}));
    EXPECT_EQ(x.errors, Errors{});
    EXPECT_EQ(x.count, 1);
    EXPECT_EQ(openDescriptors(), before);
}

// The lister and the extractor give each entry one name through one
// converter: the names listed select exactly their entries.
TEST(ArchiveLinks, EachListedNameSelectsItsEntry)
{
    for (const char* fixture : {"koi8r-names.tar", "koi8r-names.zip", "shift-jis-names.zip", "lha-symlinks-with-slash.lzh"}) {
        SCOPED_TRACE(fixture);
        const UnixListing l = ListArchive(LinkFixture(fixture));
        ASSERT_FALSE(l.names.empty());
        for (const std::string& name : l.names) {
            TempDir one;
            const UnixExtraction s = ExtractArchive(LinkFixture(fixture), one.Root(), {name});
            EXPECT_EQ(s.count, 1) << name;
            EXPECT_EQ(s.files.count(name), 1u) << name;
        }
    }
}

}  // namespace
