// What extraction keeps of an archive, measured against the tool a user
// would run on it (recipes in scripts/make-extract-keep-fixtures.sh): hard
// links made as links, the folders an archive stores (empty ones too, and
// ones stored after their files, with their times),
// permission bits stored without the kind of file, times to the second
// where the format keeps them, and a name given twice or a link already
// there, which is asked about as any existing file and replaced only by
// the user's answer, the link itself and never what it names.
#include "unix_support.h"

#include "test_support/run_command.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ctime>

namespace {

std::string KeepFixture(const std::string& name) { return UnixFixture("keep/" + name); }

// One thing on disk as lstat sees it; files that are one file under
// several names share their group (the first name met of them).
struct Node {
    char kind = '?';
    std::string data;
    int mode = -1;
    std::int64_t mtime = 0;
    std::string sameAs;
    bool operator==(const Node&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Node& n)
{
    return os << n.kind << " '" << n.data << "' " << std::oct << n.mode << std::dec << " " << n.mtime << " same as '"
              << n.sameAs << "'";
}

std::map<std::string, Node> NodesBelow(const std::string& root)
{
    std::map<std::string, Node> nodes;
    std::map<std::pair<dev_t, ino_t>, std::string> seen;
    std::vector<std::filesystem::path> paths;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        paths.push_back(e.path());
    std::sort(paths.begin(), paths.end());
    for (const auto& p : paths) {
        Node n;
        struct stat st {};
        ::lstat(p.c_str(), &st);
        n.mode = static_cast<int>(st.st_mode & 07777) & ~022;
        n.mtime = st.st_mtim.tv_sec;
        const std::string rel = p.lexically_relative(root).string();
        if (S_ISLNK(st.st_mode)) {
            n.kind = 'l';
            n.data = std::filesystem::read_symlink(p).string();
            n.mode = -1;
        } else if (S_ISDIR(st.st_mode)) {
            n.kind = 'd';
        } else {
            n.kind = 'f';
            std::ifstream in(p, std::ios::binary);
            n.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            n.sameAs = seen.emplace(std::make_pair(st.st_dev, st.st_ino), rel).first->second;
        }
        nodes[rel] = n;
    }
    return nodes;
}

struct PeerCase {
    const char* fixture;
    const char* peer;  // run in an empty folder, the archive's path after it
};

// Every case's tree is the peer's: names, kinds, bytes, hard links, modes
// (less the usual umask, which root's tar ignores) and times in seconds.
const PeerCase kPeerCases[] = {
    {"hard-link.tar", "tar -xf"},
    {"hard-link.tar", "bsdtar -xf"},
    {"arj-unix-hard-link.arj", "arj x -y"},
    {"empty-folders.zip", "unzip -q"},
    {"empty-folders.tar", "tar -xf"},
    {"folders-and-times.rar", "bsdtar -xf"},
    {"private-modes.zip", "unzip -q"},
    {"duplicate.zip", "unzip -q -o"},
    {"folder-after-files.tar", "tar -xf"},
    {"folder-after-files.zip", "bsdtar -xf"},  // unzip leaves a folder that is there undated
    {"folder-after-files.rar", "bsdtar -xf"},
};

TEST(ArchiveKeep, TreesAreThePeersTrees)
{
    const mode_t umask = ::umask(022);
    for (const PeerCase& c : kPeerCases) {
        SCOPED_TRACE(std::string(c.fixture) + " against " + c.peer);
        const std::string archive = KeepFixture(c.fixture);
        TempDir ours, theirs;
        const std::int64_t start = std::time(nullptr);
        const UnixExtraction x = ExtractArchive(archive, ours.Root());
        EXPECT_TRUE(x.errors.empty()) << x.errors.front().second;
        RunCommand("cd '" + theirs.Root() + "' && " + c.peer + " '" + archive + "' > /dev/null 2>&1");
        // A folder the archive stores no time for is dated when it is
        // made, by each side in its own second: such times read as "now".
        const auto settled = [start](std::map<std::string, Node> nodes) {
            for (auto& [rel, n] : nodes)
                if (n.kind == 'd' && n.mtime >= start)
                    n.mtime = -1;
            return nodes;
        };
        const auto expected = settled(NodesBelow(theirs.Root()));
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(settled(NodesBelow(ours.Root())), expected);
    }
    ::umask(umask);
}

// The details the trees take for granted, said outright.
TEST(ArchiveKeep, HardLinksFoldersAndModes)
{
    const mode_t umask = ::umask(022);
    {
        TempDir box;
        const UnixExtraction x = ExtractArchive(KeepFixture("hard-link.tar"), box.Root());
        EXPECT_EQ(x.count, 3);
        struct stat a {}, b {}, c {};
        ::lstat(box.Path("a.txt").c_str(), &a);
        ::lstat(box.Path("b.txt").c_str(), &b);
        ::lstat(box.Path("sub/c.txt").c_str(), &c);
        EXPECT_EQ(a.st_nlink, 3u);
        EXPECT_EQ(b.st_ino, a.st_ino);
        EXPECT_EQ(c.st_ino, a.st_ino);
    }
    {
        // Only the member named in the mask is extracted: its hard link
        // cannot be one, and gets the content.
        TempDir box;
        const UnixExtraction x = ExtractArchive(KeepFixture("hard-link.tar"), box.Root(), {"b.txt"});
        EXPECT_EQ(x.files, (std::map<std::string, std::string>{{"b.txt", "shared content\n"}}));
    }
    {
        TempDir box;
        ExtractArchive(KeepFixture("empty-folders.zip"), box.Root());
        EXPECT_TRUE(std::filesystem::is_directory(box.Path("top/empty")));
        EXPECT_TRUE(std::filesystem::is_directory(box.Path("top/levels/deeper")));
        EXPECT_EQ(ModeOf(box.Path("top/empty")), 0750);
    }
    {
        TempDir box;
        const UnixExtraction x = ExtractArchive(KeepFixture("private-modes.zip"), box.Root());
        EXPECT_EQ(x.count, 3);
        EXPECT_EQ(ModeOf(box.Path("private.txt")), 0600);
        EXPECT_EQ(ModeOf(box.Path("group.txt")), 0640);
        EXPECT_EQ(ModeOf(box.Path("setuid.sh")), 0755);  // never set-user-id
    }
    ::umask(umask);
}

// Times kept to the second and below: RAR's extended time, and a .Z or
// a piped gzip, which keep none, take the archive file's own time whole
// as uncompress and gunzip give it.
TEST(ArchiveKeep, TimesKeepTheirSecond)
{
    {
        TempDir box;
        ExtractArchive(KeepFixture("folders-and-times.rar"), box.Root());
        TempDir theirs;
        RunCommand("cd '" + theirs.Root() + "' && bsdtar -xf '" + KeepFixture("folders-and-times.rar") + "'");
        const auto ours = MTimeOf(box.Path("top/odd.txt"));
        EXPECT_EQ(ours.first, MTimeOf(theirs.Path("top/odd.txt")).first);
        EXPECT_EQ(ours.first % 2, 1);
        EXPECT_EQ(ours.second, 250000000);
    }
    struct Case {
        const char* fixture;
        const char* peer;
        const char* output;
    };
    for (const Case& c : {Case{"dated.txt.Z", "uncompress", "dated.txt"}, Case{"piped.tgz", "gunzip", "piped.tar"}}) {
        SCOPED_TRACE(c.fixture);
        TempDir box;
        std::filesystem::create_directories(box.Path("ours"));
        std::filesystem::create_directories(box.Path("theirs"));
        const std::string archive = box.Path(c.fixture);
        std::filesystem::copy_file(KeepFixture(c.fixture), archive);
        const struct timespec odd[2] = {{0, UTIME_OMIT}, {1234567891, 500000000}};
        ASSERT_EQ(::utimensat(AT_FDCWD, archive.c_str(), odd, 0), 0);
        const UnixExtraction x = ExtractArchive(archive, box.Path("ours"));
        EXPECT_EQ(x.count, 1);
        RunCommand("cp -p '" + archive + "' '" + box.Path("theirs") + "' && cd '" + box.Path("theirs") + "' && " + c.peer +
                   " '" + c.fixture + "'");
        const auto ours = MTimeOf(box.Path(std::string("ours/") + c.output));
        EXPECT_EQ(ours, MTimeOf(box.Path(std::string("theirs/") + c.output)));
        EXPECT_EQ(ours, (std::pair<std::int64_t, long>{1234567891, 500000000}));
    }
}

// A folder stored after the files it holds takes its stored time all the
// same: every folder is dated once everything inside it is written.
TEST(ArchiveKeep, AFolderStoredAfterItsFilesKeepsItsTime)
{
    const std::int64_t stored = 1309083630;  // 2011-06-26 10:20:30 UTC
    for (const char* fixture : {"folder-after-files.tar", "folder-after-files.zip", "folder-after-files.rar"}) {
        SCOPED_TRACE(fixture);
        TempDir box;
        const UnixExtraction x = ExtractArchive(KeepFixture(fixture), box.Root());
        EXPECT_EQ(x.count, 1);
        EXPECT_EQ(x.files, (std::map<std::string, std::string>{{"late/inner/file.txt", "inside\n"}}));
        for (const char* rel : {"late/inner/file.txt", "late/inner", "late"})
            EXPECT_EQ(MTimeOf(box.Path(rel)).first, stored) << rel;
    }
}

// A name the run already wrote, or a link already there, is asked about as
// any existing file; the answer decides, and a link is replaced itself.
TEST(ArchiveKeep, ANameWrittenTwiceOrALinkThereIsAsked)
{
    struct Case {
        const char* what;
        bool storedDirs;
        TOverwriteMode answer;
        std::map<std::string, std::string> files;
        std::vector<std::string> asked;
    };
    const Case cases[] = {
        {"no replaces nothing", true, omSkip, {{"x.txt", "first\n"}, {"a/y.txt", "a\n"}, {"b/y.txt", "b\n"}}, {"x.txt"}},
        {"yes replaces", true, omOverwrite, {{"x.txt", "second\n"}, {"a/y.txt", "a\n"}, {"b/y.txt", "b\n"}}, {"x.txt"}},
        {"one folder, no", false, omSkip, {{"x.txt", "first\n"}, {"y.txt", "a\n"}}, {"x.txt", "y.txt"}},
        {"one folder, yes", false, omOverwrite, {{"x.txt", "second\n"}, {"y.txt", "b\n"}}, {"x.txt", "y.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir box;
        std::vector<std::string> asked;
        const UnixExtraction x = ExtractArchive(KeepFixture("duplicate.zip"), box.Root(), {}, [&](TCustomDClass& e) {
            e.UseStoredDirs = c.storedDirs;
            e.ConfirmOverwrites = true;
            e.OnFileExists = [&](TObject*, const std::string& name, std::string&, TOverwriteMode& mode) {
                asked.push_back(std::filesystem::path(name).lexically_relative(box.Root()).string());
                mode = c.answer;
            };
        });
        EXPECT_EQ(x.files, c.files);
        EXPECT_EQ(asked, c.asked);
        EXPECT_TRUE(x.errors.empty());
    }

    // A link at the name, left by an earlier extraction: asked about; No
    // leaves it, Yes replaces the link itself, and what it names is never
    // touched.
    for (const TOverwriteMode answer : {omSkip, omOverwrite}) {
        SCOPED_TRACE(answer == omSkip ? "no" : "yes");
        TempDir box;
        std::filesystem::create_directories(box.Path("target"));
        std::filesystem::create_directories(box.Path("outside"));
        std::ofstream(box.Path("outside/victim.txt")) << "victim\n";
        std::filesystem::create_symlink(box.Path("outside/victim.txt"), box.Path("target/x.txt"));
        int questions = 0;
        const UnixExtraction x = ExtractArchive(KeepFixture("duplicate.zip"), box.Path("target"), {"x.txt"},
                                                [&](TCustomDClass& e) {
                                                    e.ConfirmOverwrites = true;
                                                    e.OnFileExists = [&](TObject*, const std::string&, std::string&,
                                                                         TOverwriteMode& mode) {
                                                        ++questions;
                                                        mode = answer;
                                                    };
                                                });
        EXPECT_EQ(questions, 2);  // the link, then the first x.txt
        EXPECT_EQ(x.files.at("x.txt"), answer == omSkip ? "-> " + box.Path("outside/victim.txt") : "second\n");
        EXPECT_EQ(FilesBelow(box.Path("outside")), (std::map<std::string, std::string>{{"victim.txt", "victim\n"}}));
        EXPECT_TRUE(x.errors.empty());
    }
}

}  // namespace
