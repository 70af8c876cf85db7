// The target folder of an extraction: nothing is walked or written through
// a symbolic link, whoever made it, nothing the run wrote is written again,
// under any of its names, and a file takes its name only once it is whole.
#include "kernel/targetfolder.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

namespace {

namespace fs = std::filesystem;

bool Write(HANDLE h, const std::string& text)
{
    DWORD done = 0;
    const bool ok = WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &done) && done == text.size();
    CloseHandle(h);
    return ok;
}

// Writes a whole file at rel, as an entry is written: created, written,
// closed, then given its name.
bool Put(TTargetFolder& t, const std::string& rel, const std::string& text, bool replace = false)
{
    return Write(t.CreateFile(rel, nullptr, replace), text) && t.Commit(rel);
}

// The names in a folder, hidden ones too.
std::set<std::string> NamesIn(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.insert(e.path().filename().string());
    return names;
}

std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(TargetFolder, WhatTheRunWroteIsNeverWrittenAgainUnderAnyName)
{
    TempDir box;
    TTargetFolder t(box.Path("out"));  // made with the first file
    ASSERT_TRUE(Put(t, "a/x.txt", "first"));
    EXPECT_EQ(t.Look("a/x.txt").State, TTargetFolder::TState::Written);
    EXPECT_EQ(t.CreateFile("a/x.txt"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    // A second name of the same file (what a file system that folds case
    // makes of "A/X.TXT"): in a folder the run made only the run's own
    // names are known, and naming the new file finds the file out; in the
    // user's folder the look-up does already.
    ASSERT_EQ(::link(box.Path("out/a/x.txt").c_str(), box.Path("out/a/y.txt").c_str()), 0);
    EXPECT_FALSE(Put(t, "a/y.txt", "second"));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(t.MakeLink("a/y.txt", "elsewhere"));
    EXPECT_EQ(Read(box.Path("out/a/x.txt")), "first");
    TTargetFolder user(box.Path("out/a"));
    ASSERT_TRUE(Put(user, "z.txt", "z"));
    ASSERT_EQ(::link(box.Path("out/a/z.txt").c_str(), box.Path("out/a/w.txt").c_str()), 0);
    EXPECT_EQ(user.Look("w.txt").State, TTargetFolder::TState::Written);
    // Nor is a file the run wrote a folder to walk into.
    EXPECT_EQ(t.Look("a/x.txt/z").State, TTargetFolder::TState::Written);
    EXPECT_FALSE(t.MakeFolder("a/x.txt"));
    // A file that did not become complete is removed and its name free again.
    EXPECT_TRUE(t.Remove("a/x.txt"));
    EXPECT_FALSE(fs::exists(box.Path("out/a/x.txt")));
    EXPECT_TRUE(Put(t, "a/x.txt", "again"));
    EXPECT_EQ(Read(box.Path("out/a/x.txt")), "again");
}

// A tree far deeper than the descriptors the walk keeps open, made below a
// folder of the user's: every folder the run made is known as its own, the
// user's is not, and what the run wrote at the bottom is never walked into.
TEST(TargetFolder, AFolderTreeOfAnyDepth)
{
    TempDir box;
    fs::create_directories(box.Path("out/user"));
    TTargetFolder t(box.Path("out"));
    std::string deep = "user";
    std::vector<std::string> folders;
    for (int i = 0; i < 1500; ++i) {
        deep += "/d";
        folders.push_back(deep);
    }
    const std::string file = deep + "/f.txt";
    ASSERT_TRUE(Put(t, file, "bottom"));
    EXPECT_EQ(Read(box.Path("out/" + file)), "bottom");
    EXPECT_FALSE(t.MadeFolder("user"));
    for (const size_t depth : {0u, 63u, 64u, 65u, 1499u})
        EXPECT_TRUE(t.MadeFolder(folders[depth])) << depth;
    EXPECT_FALSE(t.MadeFolder(file));
    EXPECT_EQ(t.Look(deep).State, TTargetFolder::TState::Folder);
    EXPECT_EQ(t.Look(file).State, TTargetFolder::TState::Written);
    const TTargetFolder::TLookup through = t.Look(file + "/below");
    EXPECT_EQ(through.State, TTargetFolder::TState::Written);
    EXPECT_EQ(through.At, file);
    EXPECT_FALSE(t.MakeFolder(file + "/below"));
    // A branch halfway down: the folders above it are the same ones.
    const std::string branch = folders[700] + "/e/g.txt";
    ASSERT_TRUE(Put(t, branch, "branch"));
    EXPECT_TRUE(t.MadeFolder(folders[700] + "/e"));
    EXPECT_EQ(Read(box.Path("out/" + branch)), "branch");
    EXPECT_EQ(NamesIn(box.Path("out/" + folders[700])), (std::set<std::string>{"d", "e"}));
    EXPECT_EQ(t.CreateFile(file), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
}

TEST(TargetFolder, NoLinkIsWalkedOrWrittenThrough)
{
    TempDir box;
    fs::create_directories(box.Path("out"));
    fs::create_directories(box.Path("outside"));
    fs::create_directory_symlink(box.Path("outside"), box.Path("out/in"));
    fs::create_symlink(box.Path("outside/file"), box.Path("out/file"));
    TTargetFolder t(box.Path("out"));
    const TTargetFolder::TLookup through = t.Look("in/x.txt");
    EXPECT_EQ(through.State, TTargetFolder::TState::Link);
    EXPECT_EQ(through.At, "in");
    EXPECT_EQ(t.Look("file").State, TTargetFolder::TState::Link);
    EXPECT_EQ(t.CreateFile("in/x.txt"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(t.CreateFile("file"), INVALID_HANDLE_VALUE);
    EXPECT_FALSE(t.MakeFolder("in/sub"));
    EXPECT_FALSE(t.MakeLink("file", "elsewhere"));
    EXPECT_TRUE(fs::is_empty(box.Path("outside")));

    // The links the run makes: kept as written, never walked into, never
    // written over.
    ASSERT_TRUE(t.MakeLink("made", "../outside"));
    EXPECT_EQ(fs::read_symlink(box.Path("out/made")).string(), "../outside");
    EXPECT_EQ(t.Look("made/x.txt").State, TTargetFolder::TState::RunLink);
    EXPECT_EQ(t.Look("made").State, TTargetFolder::TState::Written);
    EXPECT_EQ(t.CreateFile("made"), INVALID_HANDLE_VALUE);
    EXPECT_FALSE(t.MakeLink("made", "again"));
    EXPECT_TRUE(fs::is_empty(box.Path("outside")));
}

TEST(TargetFolder, AFolderSwappedForALinkAfterItsWalkIsNotFollowed)
{
    TempDir box;
    fs::create_directories(box.Path("outside"));
    TTargetFolder t(box.Path("out"));
    ASSERT_TRUE(Put(t, "d/a.txt", "a"));
    // Another program moves the folder away and puts a link in its place:
    // the folder held open is still the one written into.
    fs::rename(box.Path("out/d"), box.Path("out/moved"));
    fs::create_directory_symlink(box.Path("outside"), box.Path("out/d"));
    ASSERT_TRUE(Put(t, "d/b.txt", "b"));
    EXPECT_TRUE(fs::is_empty(box.Path("outside")));
    EXPECT_EQ(Read(box.Path("out/moved/b.txt")), "b");
}

TEST(TargetFolder, WhatWasThereBeforeTheRun)
{
    TempDir box;
    fs::create_directories(box.Path("out/folder"));
    std::ofstream(box.Path("out/old.txt")) << "the user's";
    ASSERT_EQ(::mkfifo(box.Path("out/pipe").c_str(), 0600), 0);
    TTargetFolder t(box.Path("out"));
    EXPECT_EQ(t.Look("old.txt").State, TTargetFolder::TState::Free);
    EXPECT_EQ(t.Look("folder").State, TTargetFolder::TState::Folder);
    // A pipe is refused at once, never waited on.
    EXPECT_EQ(t.CreateFile("pipe"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(t.CreateFile("folder"), INVALID_HANDLE_VALUE);
    // A link replaces a file (as tar and unzip replace one), never a folder.
    EXPECT_FALSE(t.MakeLink("folder", "x"));
    const std::int64_t seconds = 1709634030;
    ASSERT_TRUE(t.MakeLink("old.txt", "target", &seconds));
    EXPECT_EQ(fs::read_symlink(box.Path("out/old.txt")).string(), "target");
    struct stat st {};
    ASSERT_EQ(::lstat(box.Path("out/old.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, seconds);
}

// What the user agreed to replace (replace): a file or link the run made
// at the name, or a link that was there, goes, the link itself and never
// what it names; a second name the run made of a file keeps its content.
TEST(TargetFolder, ReplacingWhatStandsAtAName)
{
    TempDir box;
    fs::create_directories(box.Path("out"));
    fs::create_directories(box.Path("outside"));
    std::ofstream(box.Path("outside/victim")) << "victim";
    fs::create_symlink(box.Path("outside/victim"), box.Path("out/old-link"));
    TTargetFolder t(box.Path("out"));
    ASSERT_TRUE(Put(t, "old-link", "file now", true));
    EXPECT_FALSE(fs::is_symlink(box.Path("out/old-link")));
    EXPECT_EQ(Read(box.Path("out/old-link")), "file now");
    EXPECT_EQ(Read(box.Path("outside/victim")), "victim");

    ASSERT_TRUE(Put(t, "a.txt", "first"));
    ASSERT_TRUE(t.MakeHardLink("b.txt", "a.txt"));
    EXPECT_EQ(fs::hard_link_count(box.Path("out/a.txt")), 2u);
    EXPECT_EQ(t.Look("b.txt").State, TTargetFolder::TState::Written);
    ASSERT_TRUE(Put(t, "a.txt", "second", true));
    EXPECT_EQ(Read(box.Path("out/a.txt")), "second");
    EXPECT_EQ(Read(box.Path("out/b.txt")), "first");
    // Still known as written under the name that kept it.
    EXPECT_EQ(t.CreateFile("b.txt"), INVALID_HANDLE_VALUE);

    ASSERT_TRUE(t.MakeLink("made", "../outside/victim"));
    ASSERT_TRUE(t.MakeLink("made", "elsewhere", nullptr, 0, true));
    EXPECT_EQ(fs::read_symlink(box.Path("out/made")).string(), "elsewhere");
    ASSERT_TRUE(Put(t, "made", "over the link", true));
    EXPECT_EQ(Read(box.Path("outside/victim")), "victim");
    // A folder is never replaced.
    fs::create_directories(box.Path("out/folder"));
    EXPECT_EQ(t.CreateFile("folder", nullptr, true), INVALID_HANDLE_VALUE);
}

// A hard link is made only to a file this run wrote, never through a link
// nor to a file that was there before the run.
TEST(TargetFolder, HardLinksOnlyToWhatTheRunWrote)
{
    TempDir box;
    fs::create_directories(box.Path("out"));
    std::ofstream(box.Path("out/users.txt")) << "the user's";
    fs::create_directories(box.Path("outside"));
    TTargetFolder t(box.Path("out"));
    EXPECT_FALSE(t.MakeHardLink("copy.txt", "users.txt"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(fs::exists(box.Path("out/copy.txt")));

    ASSERT_TRUE(Put(t, "d/mine.txt", "mine"));
    ASSERT_TRUE(t.MakeHardLink("e/deep/again.txt", "d/mine.txt"));
    EXPECT_EQ(Read(box.Path("out/e/deep/again.txt")), "mine");
    EXPECT_EQ(fs::hard_link_count(box.Path("out/d/mine.txt")), 2u);
    // Swapped for a link after it was written: no link to what that names.
    fs::rename(box.Path("out/d/mine.txt"), box.Path("out/d/moved.txt"));
    fs::create_symlink(box.Path("outside"), box.Path("out/d/mine.txt"));
    EXPECT_FALSE(t.MakeHardLink("third.txt", "d/mine.txt"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(box.Path("out/third.txt"))));
    // Nor through a link on the way to the new name.
    fs::create_directory_symlink(box.Path("outside"), box.Path("out/via"));
    EXPECT_FALSE(t.MakeHardLink("via/x.txt", "e/deep/again.txt"));
    EXPECT_TRUE(fs::is_empty(box.Path("outside")));
}

// A file is written under a hidden name and takes its own only when it is
// committed whole: until then the file it replaces is untouched, and one
// that never becomes whole leaves no trace, whether it is removed, the run
// ends, or something else took the name meanwhile.
TEST(TargetFolder, AFileTakesItsNameOnlyWhenWhole)
{
    TempDir box;
    fs::create_directories(box.Path("out"));
    fs::create_directories(box.Path("outside"));
    std::ofstream(box.Path("out/old.txt")) << "the user's";
    ASSERT_EQ(::chmod(box.Path("out/old.txt").c_str(), 0640), 0);
    // A second name of the user's file, outside the target folder.
    ASSERT_EQ(::link(box.Path("out/old.txt").c_str(), box.Path("outside/other-name").c_str()), 0);
    const std::set<std::string> before = NamesIn(box.Path("out"));
    {
        TTargetFolder t(box.Path("out"));
        std::int32_t mode = -1;
        const HANDLE h = t.CreateFile("old.txt", &mode, true);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        EXPECT_EQ(mode, 0640);  // the replaced file's bits
        DWORD done = 0;
        ASSERT_TRUE(WriteFile(h, "new", 3, &done));
        // Half written: the user's file stands as it was, the new one
        // under one hidden name beside it.
        EXPECT_EQ(Read(box.Path("out/old.txt")), "the user's");
        std::set<std::string> during = NamesIn(box.Path("out"));
        ASSERT_EQ(during.size(), before.size() + 1);
        for (const std::string& n : before)
            during.erase(n);
        EXPECT_EQ(during.begin()->front(), '.');
        ASSERT_TRUE(WriteFile(h, " content", 8, &done));
        CloseHandle(h);
        ASSERT_TRUE(t.Commit("old.txt"));
        EXPECT_EQ(Read(box.Path("out/old.txt")), "new content");
        EXPECT_EQ(fs::status(box.Path("out/old.txt")).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        // A new file: the other name keeps the user's bytes.
        EXPECT_EQ(Read(box.Path("outside/other-name")), "the user's");
        EXPECT_EQ(fs::hard_link_count(box.Path("outside/other-name")), 1u);
        EXPECT_EQ(NamesIn(box.Path("out")), before);
        EXPECT_FALSE(t.Commit("old.txt"));  // nothing left to commit

        // Removed before it was whole: the name is as it was.
        ASSERT_TRUE(Write(t.CreateFile("old.txt", nullptr, true), "cut"));
        ASSERT_TRUE(Write(t.CreateFile("fresh/new.txt"), "cut"));
        EXPECT_TRUE(t.Remove("old.txt"));
        EXPECT_TRUE(t.Remove("fresh/new.txt"));
        EXPECT_EQ(Read(box.Path("out/old.txt")), "new content");
        EXPECT_TRUE(fs::is_empty(box.Path("out/fresh")));
        EXPECT_EQ(t.Look("fresh/new.txt").State, TTargetFolder::TState::Free);

        // Another program takes a free name meanwhile: its file stays, and
        // the entry's goes.
        ASSERT_TRUE(Write(t.CreateFile("race.txt"), "the entry's"));
        std::ofstream(box.Path("out/race.txt")) << "another program's";
        EXPECT_FALSE(t.Commit("race.txt"));
        EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
        EXPECT_EQ(Read(box.Path("out/race.txt")), "another program's");
        EXPECT_EQ(t.Look("race.txt").State, TTargetFolder::TState::Free);
        fs::remove(box.Path("out/race.txt"));

        // Still being written when the run ends.
        ASSERT_TRUE(Write(t.CreateFile("fresh/late.txt"), "cut"));
        ASSERT_TRUE(Write(t.CreateFile("old.txt", nullptr, true), "cut"));
    }
    EXPECT_TRUE(fs::is_empty(box.Path("out/fresh")));
    EXPECT_EQ(NamesIn(box.Path("out")), (std::set<std::string>{"fresh", "old.txt"}));
    EXPECT_EQ(Read(box.Path("out/old.txt")), "new content");

    // A file another opener of the program holds without sharing writes
    // is not replaced.
    const HANDLE held = CreateFileA(box.Path("out/old.txt"), GENERIC_READ, 0, OPEN_EXISTING, 0);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    TTargetFolder t(box.Path("out"));
    EXPECT_EQ(t.CreateFile("old.txt", nullptr, true), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    CloseHandle(held);
    EXPECT_TRUE(Put(t, "old.txt", "replaced", true));
    EXPECT_EQ(NamesIn(box.Path("out")), (std::set<std::string>{"fresh", "old.txt"}));
}

// A file whose name is free is written with no name at all until it is
// committed: while it is written the folder shows nothing of it (a run
// killed then leaves nothing), and however it ends unfinished (removed, the
// run over, the entry begun again) nothing of it is left.
TEST(TargetFolder, AFileAtAFreeNameIsSeenOnlyOnceWhole)
{
    enum class End { Removed, RunOver, BegunAgain };
    for (const End end : {End::Removed, End::RunOver, End::BegunAgain}) {
        SCOPED_TRACE(static_cast<int>(end));
        TempDir box;
        fs::create_directories(box.Path("out/sub"));
        {
            TTargetFolder t(box.Path("out"));
            const HANDLE h = t.CreateFile("sub/new.txt");
            ASSERT_NE(h, INVALID_HANDLE_VALUE);
            DWORD done = 0;
            ASSERT_TRUE(WriteFile(h, "half", 4, &done));
            CloseHandle(h);
            EXPECT_TRUE(fs::is_empty(box.Path("out/sub")));
            EXPECT_EQ(t.Look("sub/new.txt").State, TTargetFolder::TState::Free);
            if (end == End::Removed) {
                EXPECT_TRUE(t.Remove("sub/new.txt"));
                EXPECT_FALSE(t.Commit("sub/new.txt"));
            } else if (end == End::BegunAgain) {
                ASSERT_TRUE(Put(t, "sub/new.txt", "whole"));
            }
        }
        if (end != End::BegunAgain) {
            EXPECT_TRUE(fs::is_empty(box.Path("out/sub")));
            continue;
        }
        EXPECT_EQ(NamesIn(box.Path("out/sub")), (std::set<std::string>{"new.txt"}));
        EXPECT_EQ(Read(box.Path("out/sub/new.txt")), "whole");
    }
}

// A name found free (nameFree: nobody was asked about it) that another
// program takes before the file is created keeps that program's file; where
// the user agreed beforehand to replace whatever stands there, it is
// replaced whole.
TEST(TargetFolder, ANameTakenAfterItWasFoundFreeIsKept)
{
    TempDir box;
    fs::create_directories(box.Path("out"));
    TTargetFolder t(box.Path("out"));
    EXPECT_EQ(t.Look("late.txt").State, TTargetFolder::TState::Free);
    std::ofstream(box.Path("out/late.txt")) << "another program's";
    EXPECT_EQ(t.CreateFile("late.txt", nullptr, true, true), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    EXPECT_EQ(Read(box.Path("out/late.txt")), "another program's");
    EXPECT_EQ(NamesIn(box.Path("out")), (std::set<std::string>{"late.txt"}));
    ASSERT_TRUE(Put(t, "late.txt", "the entry's", true));
    EXPECT_EQ(Read(box.Path("out/late.txt")), "the entry's");
    // Still free when it is created: written as any file.
    ASSERT_TRUE(Write(t.CreateFile("free.txt", nullptr, true, true), "free"));
    ASSERT_TRUE(t.Commit("free.txt"));
    EXPECT_EQ(Read(box.Path("out/free.txt")), "free");
}

// Files still being written keep their folder while the walk goes on to
// other folders and back, one or several in the same folder, so each takes
// its name where it was created.
TEST(TargetFolder, UnfinishedFilesKeepTheirFolderAsTheWalkMovesOn)
{
    TempDir box;
    // One of them replaces a file, so it is written under a hidden name.
    fs::create_directories(box.Path("out/a/b"));
    std::ofstream(box.Path("out/a/b/kept.txt")) << "the user's";
    TTargetFolder t(box.Path("out"));
    const std::vector<std::string> rels = {"a/b/one.txt", "a/b/two.txt", "a/b/kept.txt", "c/three.txt",
                                           "a/four.txt"};
    for (const std::string& rel : rels)
        ASSERT_TRUE(Write(t.CreateFile(rel), rel)) << rel;
    // Deeper than the kept chain of folders, and back.
    std::string deep;
    for (int i = 0; i < 70; ++i)
        deep += "d/";
    ASSERT_TRUE(Write(t.CreateFile(deep + "deep.txt"), "deep"));
    ASSERT_TRUE(Write(t.CreateFile(deep + "d/deeper.txt"), "deeper"));
    for (const std::string& rel : rels)
        EXPECT_TRUE(t.Commit(rel)) << rel;
    EXPECT_TRUE(t.Commit(deep + "deep.txt"));
    EXPECT_TRUE(t.Commit(deep + "d/deeper.txt"));
    for (const std::string& rel : rels)
        EXPECT_EQ(Read(box.Path("out/" + rel)), rel);
    EXPECT_EQ(Read(box.Path("out/" + deep + "deep.txt")), "deep");
    EXPECT_EQ(Read(box.Path("out/" + deep + "d/deeper.txt")), "deeper");
    EXPECT_EQ(NamesIn(box.Path("out/a/b")), (std::set<std::string>{"one.txt", "two.txt", "kept.txt"}));
    EXPECT_EQ(NamesIn(box.Path("out/a")), (std::set<std::string>{"b", "four.txt"}));
}

}  // namespace
