// The one rename that never replaces, on every kind of file system: local
// ones that take RENAME_NOREPLACE, and those that answer it with EINVAL
// (FUSE mounts of NTFS and FAT drives, NFS, SMB), with and without hard
// links. Each way runs the same cases through every caller (the runtime's
// RenameFile, the move of the file lists, the kernel's MoveFile, a save
// under a new name). As root the same cases also run on real NTFS and FAT
// images mounted through their FUSE drivers.
#include "kernel/kernel.h"
#include "rtl/filesave.h"
#include "rtl/sysutils.h"
#include "test_support/fuse_mount.h"
#include "test_support/named_temp_files.h"
#include "test_support/temp_dir.h"
#include "win/fileops.h"
#include "win/wintypes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <cerrno>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

struct SupportGuard {
    explicit SupportGuard(TRenameSupport s) { SetRenameSupportForTest(s); }
    ~SupportGuard() { SetRenameSupportForTest(TRenameSupport::AsItIs); }
};

std::string Read(const std::string& path)
{
    std::string out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[256];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
            out.append(buffer, n);
        std::fclose(f);
    }
    return out;
}

void Write(const std::string& path, const std::string& data)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
}

bool Exists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The cases every file system must pass, in folder (empty, writable).
// links: the file system has symbolic links. folderKeepsEntries: a renamed
// folder still holds its entries (fusefat loses them, under mv as well).
void RenamesNeverReplace(const std::string& folder, bool links, bool folderKeepsEntries = true)
{
    const auto at = [&](const std::string& name) { return folder + "/" + name; };
    Write(at("a.txt"), "first");
    Write(at("b.txt"), "second");

    // A free name: the file goes, content and all, and keeps one name.
    ASSERT_EQ(RenameNoReplace(at("a.txt"), at("c.txt")), 0) << ErrnoMessage(errno);
    EXPECT_EQ(Read(at("c.txt")), "first");
    EXPECT_FALSE(Exists(at("a.txt")));
    struct stat st {};
    ASSERT_EQ(::lstat(at("c.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 1u);

    // A taken name refuses, and both files stay as they were.
    errno = 0;
    EXPECT_EQ(RenameNoReplace(at("b.txt"), at("c.txt")), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(Read(at("b.txt")), "second");
    EXPECT_EQ(Read(at("c.txt")), "first");

    // A folder goes to a free name; never over an empty folder (which a
    // plain rename would replace) nor over a file.
    ASSERT_EQ(::mkdir(at("dir").c_str(), 0755), 0);
    Write(at("dir/inner"), "inside");
    ASSERT_EQ(::mkdir(at("empty").c_str(), 0755), 0);
    EXPECT_EQ(RenameNoReplace(at("dir"), at("empty")), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(RenameNoReplace(at("dir"), at("b.txt")), -1);
    EXPECT_EQ(errno, EEXIST);
    ASSERT_EQ(RenameNoReplace(at("dir"), at("moved")), 0) << ErrnoMessage(errno);
    EXPECT_FALSE(Exists(at("dir")));
    EXPECT_TRUE(Exists(at("moved")));
    if (folderKeepsEntries) {
        EXPECT_EQ(Read(at("moved/inner")), "inside");
    }
    EXPECT_TRUE(Exists(at("empty")));

    // A missing source says so.
    EXPECT_EQ(RenameNoReplace(at("none"), at("other")), -1);
    EXPECT_EQ(errno, ENOENT);

    if (links) {
        // A symbolic link is renamed itself, never what it points at.
        ASSERT_EQ(::symlink("c.txt", at("link").c_str()), 0);
        ASSERT_EQ(RenameNoReplace(at("link"), at("link2")), 0) << ErrnoMessage(errno);
        ASSERT_EQ(::lstat(at("link2").c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        EXPECT_EQ(Read(at("c.txt")), "first");
        EXPECT_TRUE(Exists(at("c.txt")));
    }

    // The callers: the runtime's rename, the lists' move, the kernel's move
    // and a save under a new name.
    EXPECT_TRUE(RenameFile(at("c.txt"), at("d.txt"))) << GetLastError();
    EXPECT_FALSE(RenameFile(at("d.txt"), at("b.txt")));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
    EXPECT_TRUE(MoveFileNoReplace(at("d.txt"), at("moved/d.txt"))) << GetLastError();
    EXPECT_FALSE(MoveFileNoReplace(at("moved/d.txt"), at("b.txt")));
    EXPECT_TRUE(MoveFileA(at("moved/d.txt"), at("e.txt"))) << GetLastError();
    EXPECT_FALSE(MoveFileA(at("e.txt"), at("b.txt")));
    EXPECT_EQ(Read(at("b.txt")), "second");
    EXPECT_EQ(Read(at("e.txt")), "first");
    EXPECT_NO_THROW(WriteFileAtomically(at("saved.txt"), "saved"));
    EXPECT_EQ(Read(at("saved.txt")), "saved");
    EXPECT_NO_THROW(WriteFileAtomically(at("saved.txt"), "again"));
    EXPECT_EQ(Read(at("saved.txt")), "again");
}

class RenameWays : public ::testing::TestWithParam<TRenameSupport> {};

TEST_P(RenameWays, RenamesNeverReplaceAndEveryCallerWorks)
{
    const SupportGuard support(GetParam());
    TempDir dir;
    std::filesystem::create_directory(dir.Path("fs"));
    RenamesNeverReplace(dir.Path("fs"), true);
}

TEST_P(RenameWays, TwoRenamesOntoOneNameInARaceNeverReplaceEachOther)
{
    const SupportGuard support(GetParam());
    TempDir dir;
    // Two threads move their own file onto one name at once, over and over:
    // each time exactly one wins and the other's file stays where it was.
    for (int round = 0; round < 200; ++round) {
        const std::string a = dir.Path("a" + std::to_string(round));
        const std::string b = dir.Path("b" + std::to_string(round));
        const std::string target = dir.Path("t" + std::to_string(round));
        Write(a, "a");
        Write(b, "b");
        std::atomic<int> wins {0};
        std::atomic<bool> go {false};
        const auto mover = [&](const std::string& from) {
            while (!go.load()) {
            }
            if (RenameNoReplace(from, target) == 0)
                ++wins;
        };
        std::thread first(mover, a);
        std::thread second(mover, b);
        go = true;
        first.join();
        second.join();
        ASSERT_EQ(wins.load(), 1) << "round " << round;
        ASSERT_NE(Exists(a), Exists(b)) << "round " << round;
        ASSERT_EQ(Read(target), Exists(a) ? "b" : "a") << "round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P(FileSystems, RenameWays,
    ::testing::Values(TRenameSupport::AsItIs, TRenameSupport::NoNoReplaceFlag,
        TRenameSupport::NoNoReplaceFlagNoLinks),
    [](const ::testing::TestParamInfo<TRenameSupport>& info) {
        switch (info.param) {
        case TRenameSupport::AsItIs: return std::string("Local");
        case TRenameSupport::NoNoReplaceFlag: return std::string("WithoutTheFlag");
        default: return std::string("WithoutTheFlagOrHardLinks");
        }
    });

TEST(RenameWays, SavesThroughANamedTemporaryFileWithoutTheFlag)
{
    // File systems without the flag have no unnamed files either: the save
    // goes through a hidden name, renamed over the target or onto its name.
    const SupportGuard support(TRenameSupport::NoNoReplaceFlagNoLinks);
    const NamedTemporaryFiles named;
    TempDir dir;
    EXPECT_NO_THROW(WriteFileAtomically(dir.Path("new.txt"), "one"));
    EXPECT_NO_THROW(WriteFileAtomically(dir.Path("new.txt"), "two"));
    EXPECT_EQ(Read(dir.Path("new.txt")), "two");
    EXPECT_EQ(dir.Names(), std::vector<std::string> {"new.txt"});
}

// Real NTFS and FAT drives through their FUSE drivers, which answer
// RENAME_NOREPLACE with EINVAL as the kernel's NFS and SMB clients do.
TEST(RenameOnFuseMounts, NtfsThroughNtfs3g)
{
    TempDir dir;
    const TFuseMount mount("ntfs", dir.Path("ntfs.img"), dir.Path("mnt"));
    if (!mount.Mounted())
        GTEST_SKIP() << mount.Why();
    RenamesNeverReplace(dir.Path("mnt"), true);
}

TEST(RenameOnFuseMounts, FatThroughFusefatIgnoresCaseAndStillRenames)
{
    TempDir dir;
    const TFuseMount mount("fat", dir.Path("fat.img"), dir.Path("mnt"));
    if (!mount.Mounted())
        GTEST_SKIP() << mount.Why();
    const std::string fs = dir.Path("mnt");
    RenamesNeverReplace(fs, false, false);
    // FAT ignores letter case: "b.txt" and "B.TXT" are one entry, so a
    // rename that changes the case alone must still go through, and a file
    // of another name must still not take that entry's place.
    ASSERT_TRUE(Exists(fs + "/B.TXT"));
    EXPECT_TRUE(RenameFile(fs + "/b.txt", fs + "/B.TXT")) << GetLastError();
    EXPECT_EQ(Read(fs + "/B.TXT"), "second");
    EXPECT_FALSE(RenameFile(fs + "/e.txt", fs + "/b.TXT"));
    EXPECT_EQ(Read(fs + "/e.txt"), "first");
    EXPECT_TRUE(RenameFile(fs + "/moved", fs + "/MOVED")) << GetLastError();
    bool spelled = false;
    for (const auto& e : std::filesystem::directory_iterator(fs))
        spelled = spelled || e.path().filename() == "MOVED";
    EXPECT_TRUE(spelled) << "the folder is listed under its new spelling";
}

} // namespace
