#include "fileops.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

bool Fail(int err)
{
    SetLastError(Win32ErrorFromErrno(err));
    return false;
}

bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

std::atomic<TRenameSupport> g_renameSupport {TRenameSupport::AsItIs};

int RenameWithFlag(const char* from, const char* to)
{
    if (g_renameSupport.load(std::memory_order_relaxed) != TRenameSupport::AsItIs) {
        errno = EINVAL;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, 1u /* RENAME_NOREPLACE */));
}

// A second name for the entry itself (a link is linked, not followed).
int HardLink(const char* from, const char* to)
{
    if (g_renameSupport.load(std::memory_order_relaxed) == TRenameSupport::NoNoReplaceFlagNoLinks) {
        errno = EPERM;
        return -1;
    }
    return ::linkat(AT_FDCWD, from, AT_FDCWD, to, 0);
}

// The answers of a file system that has no hard links for this entry (FAT
// has none; protected_hardlinks refuses links to another user's file).
bool NoHardLinkHere(int err) { return err == EPERM || err == EOPNOTSUPP || err == ENOSYS || err == EMLINK; }

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The lock every rename without the kernel's flag holds on the target's
// folder while it checks the name and renames: a mutex of the process and
// flock on the folder, which other copies of the program take too. Where
// the file system has no such locks (NFS refuses flock on a folder opened
// for reading) the mutex still orders the renames of this process.
class TFolderLock {
public:
    explicit TFolderLock(const std::string& folder) : m_guard(Mutex())
    {
        m_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_fd >= 0)
            while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~TFolderLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);  // releases the flock
    }
    TFolderLock(const TFolderLock&) = delete;
    TFolderLock& operator=(const TFolderLock&) = delete;

private:
    static std::mutex& Mutex()
    {
        static std::mutex mutex;
        return mutex;
    }
    std::lock_guard<std::mutex> m_guard;
    int m_fd = -1;
};

int RenameWithoutFlag(const std::string& from, const std::string& to)
{
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0)
        return -1;
    if (!S_ISDIR(st.st_mode)) {
        // link() refuses a name that is taken in one step of the file
        // system itself, whoever else is at work in the folder.
        if (HardLink(from.c_str(), to.c_str()) == 0) {
            if (::unlink(from.c_str()) == 0)
                return 0;
            const int err = errno;
            ::unlink(to.c_str());  // the file keeps the one name it had
            errno = err;
            return -1;
        }
        if (!NoHardLinkHere(errno))
            return -1;
    }
    const TFolderLock lock(FolderOf(to));
    struct stat there {};
    if (::lstat(to.c_str(), &there) == 0) {
        errno = EEXIST;
        return -1;
    }
    if (errno != ENOENT)
        return -1;
    return ::rename(from.c_str(), to.c_str());
}

// The error of a path that is no regular file.
DWORD NotRegularError(mode_t mode) { return S_ISDIR(mode) ? ERROR_ACCESS_DENIED : ERROR_OPEN_FAILED; }

} // namespace

int RenameNoReplace(const std::string& from, const std::string& to)
{
    if (RenameWithFlag(from.c_str(), to.c_str()) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    return RenameWithoutFlag(from, to);
}

void SetRenameSupportForTest(TRenameSupport support) { g_renameSupport.store(support); }

int OpenRegularFile(const std::string& fileName)
{
    struct stat st {};
    if (::stat(fileName.c_str(), &st) != 0) {
        SetLastErrorFromErrno();
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        SetLastError(NotRegularError(st.st_mode));
        return -1;
    }
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        SetLastErrorFromErrno();
        return -1;
    }
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        SetLastError(Win32ErrorFromErrno(err));
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        SetLastError(NotRegularError(st.st_mode));
        return -1;
    }
    // Reads of a regular file never wait anyway; the flag goes so that the
    // descriptor behaves as any other.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

bool ProbeRegularFile(const std::string& fileName, std::int64_t& size)
{
    const int fd = OpenRegularFile(fileName);
    if (fd < 0)
        return false;
    struct stat st {};
    const bool ok = ::fstat(fd, &st) == 0;
    const int err = errno;
    ::close(fd);
    if (!ok)
        return Fail(err);
    size = static_cast<std::int64_t>(st.st_size);
    return true;
}

std::FILE* OpenRegularFileStream(const std::string& fileName)
{
    const int fd = OpenRegularFile(fileName);
    if (fd < 0)
        return nullptr;
    std::FILE* f = ::fdopen(fd, "rb");
    if (!f) {
        SetLastErrorFromErrno();
        ::close(fd);
    }
    return f;
}

bool CopyFileNoReplace(const std::string& from, const std::string& to)
{
    // Only a regular file is copied: a pipe or a device has no end to copy.
    const int in = OpenRegularFile(from);
    if (in < 0)
        return false;
    struct stat st {};
    if (::fstat(in, &st) != 0) {
        const int err = errno;
        ::close(in);
        return Fail(err);
    }
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777);
    if (out < 0) {
        const int err = errno;
        ::close(in);
        return Fail(err);
    }
    std::vector<char> buffer(1 << 17);
    int err = 0;
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            err = errno;
            break;
        }
        if (got == 0)
            break;
        if (!WriteAll(out, buffer.data(), static_cast<size_t>(got))) {
            err = errno;
            break;
        }
    }
    if (err == 0) {
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(out, times);
    }
    ::close(in);
    if (::close(out) != 0 && err == 0)
        err = errno;
    if (err != 0) {
        // A partial copy is never left behind under the target's name.
        ::unlink(to.c_str());
        return Fail(err);
    }
    return true;
}

bool MoveFileNoReplace(const std::string& from, const std::string& to)
{
    if (RenameNoReplace(from, to) == 0)
        return true;
    if (errno != EXDEV)
        return Fail(errno);
    if (!CopyFileNoReplace(from, to))
        return false;
    if (::unlink(from.c_str()) != 0) {
        const int err = errno;
        ::unlink(to.c_str());
        return Fail(err);
    }
    return true;
}

bool FileSizeAndTime(const std::string& fileName, std::int64_t& size, std::time_t& modified)
{
    struct stat st {};
    if (::stat(fileName.c_str(), &st) != 0)
        return Fail(errno);
    size = st.st_size;
    modified = st.st_mtime;
    return true;
}

bool StampOfStream(std::FILE* stream, FileStamp& stamp)
{
    struct stat st {};
    if (!stream || ::fstat(::fileno(stream), &st) != 0)
        return Fail(stream ? errno : EBADF);
    stamp.device = static_cast<std::uint64_t>(st.st_dev);
    stamp.inode = static_cast<std::uint64_t>(st.st_ino);
    stamp.size = st.st_size;
    stamp.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

bool IsSameFile(const std::string& a, const std::string& b)
{
    struct stat sa {}, sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev
        && sa.st_ino == sb.st_ino;
}
