// Runs a piece of a test on a file system with little room, so that writes
// fail as on a full disk, with ENOSPC from the kernel itself: a tmpfs of a
// few pages mounted over a folder in a mount namespace of the test's own,
// which the rest of the system never sees. As root the whole test process
// takes that namespace while it starts, still one thread, and mounts the
// small disk in place for the while of the work: a process with threads
// (the Qt tests have several) cannot be forked safely, as a lock another
// thread held at the fork stays held in the child. Without root the work
// runs in a forked child with a user namespace of its own, and answers a
// text for the test to check (by convention empty for success). Where no
// such file system can be made, the answer is nullopt and the test skips.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

namespace small_disk_detail {

inline bool WriteText(const char* path, const std::string& text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

// A mount namespace of the child's own, where it may mount.
inline bool OwnMountNamespace()
{
    if (::geteuid() == 0)
        return ::unshare(CLONE_NEWNS) == 0;
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    return ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 && WriteText("/proc/self/setgroups", "deny")
        && WriteText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1")
        && WriteText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}

// As root, the test process's own mount namespace, entered before main
// while no other thread runs; mounts made in it go with the process.
inline const bool processHasOwnMounts = ::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0
    && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;

inline std::string TmpfsOptions(std::size_t size, const std::string& options)
{
    return "size=" + std::to_string(size) + (options.empty() ? "" : "," + options);
}

}  // namespace small_disk_detail

// Mounts a tmpfs of size bytes (whole pages) over folder, in the process's
// own mounts or in a child's, and runs work on it. Further mount options (such as "nr_inodes=N", a disk with room
// for N names) follow the size.
inline std::optional<std::string> RunOnSmallDisk(const std::string& folder, std::size_t size,
                                                 const std::function<std::string()>& work,
                                                 const std::string& options = {})
{
    using namespace small_disk_detail;
    if (processHasOwnMounts) {
        if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, TmpfsOptions(size, options).c_str()) != 0)
            return std::nullopt;
        struct Unmount {
            const std::string& folder;
            ~Unmount() { ::umount2(folder.c_str(), MNT_DETACH); }
        } unmount{folder};
        return work();
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return std::string("no pipe");
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ::alarm(120);  // a child that hangs ends and fails the test instead of holding it
        std::string answer;
        if (!OwnMountNamespace() || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("tmpfs", folder.c_str(), "tmpfs", 0, TmpfsOptions(size, options).c_str()) != 0)
            answer = "\x01";  // no small disk here
        else
            answer = work();
        const ssize_t written = ::write(fds[1], answer.data(), answer.size());
        ::_exit(written == static_cast<ssize_t>(answer.size()) ? 0 : 1);
    }
    ::close(fds[1]);
    std::string answer;
    char buffer[512];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        answer.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = -1;
    ::waitpid(pid, &status, 0);
    if (answer == "\x01")
        return std::nullopt;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "child ended abnormally (" + std::to_string(status) + "): " + answer;
    return answer;
}

// Fills the file system that holds folder to the last byte with a file
// named filler, then frees pages of it again (4096 bytes each); false when
// it cannot.
inline bool FillDisk(const std::string& folder, int freePages)
{
    const std::string filler = folder + "/filler";
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    static const std::string page(4096, 'f');
    off_t size = 0;
    for (;;) {
        const ssize_t n = ::write(fd, page.data(), page.size());
        if (n <= 0)
            break;
        size += n;
    }
    const bool full = errno == ENOSPC;
    size = (size / 4096 - freePages) * 4096;
    const bool ok = full && size >= 0 && ::ftruncate(fd, size) == 0;
    ::close(fd);
    return ok;
}
