#include "targetfolder.h"

#include "partfiles.h"
#include "win/sharelocks.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// A folder is opened for walking only: never through a link, never for
// reading its contents.
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// How deep the kept chain of open folders goes; a folder below is opened
// for one step of a walk and closed at the next.
constexpr size_t kKeptFolders = 64;

bool IsLinkAt(int dir, const std::string& name)
{
    struct stat st {};
    return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

void SetLinkTime(int dir, const char* name, const std::int64_t* seconds, std::int32_t nanoseconds)
{
    if (!seconds)
        return;
    struct timespec ts[2];
    ts[0].tv_sec = 0;
    ts[0].tv_nsec = UTIME_OMIT;
    ts[1].tv_sec = static_cast<time_t>(*seconds);
    ts[1].tv_nsec = nanoseconds >= 0 && nanoseconds < 1000000000 ? nanoseconds : 0;
    // A link's time is a courtesy: a file system that keeps none is no failure.
    ::utimensat(dir, name, ts, AT_SYMLINK_NOFOLLOW);
}

bool Fail(DWORD code)
{
    SetLastError(code);
    return false;
}

std::pair<std::uint64_t, std::uint64_t> IdOf(const struct stat& st)
{
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// A new file in dir, open for reading and writing, under a hidden name of
// its own (".vistrel-PID-N.part", the next N that is free): what a run
// killed while writing leaves is never taken for one of the archive's
// files. -1 with errno set.
int CreateHidden(int dir, mode_t mode, std::string& name)
{
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = PartFileName(::getpid(), counter.fetch_add(1));
        const int fd = ::openat(dir, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// A new file in dir without a name (O_TMPFILE), open for reading and
// writing; kept its own descriptor of it (it lives as long as one is open,
// and the caller's is closed before Commit links it in). -1 with errno set.
int CreateUnnamed(int dir, int& kept)
{
    // Linking a file without a name in needs /proc where the process may
    // not link by descriptor alone.
    static const bool procFd = ::access("/proc/self/fd", F_OK) == 0;
    if (!procFd) {
        errno = EOPNOTSUPP;
        return -1;
    }
    const int fd = ::openat(dir, ".", O_RDWR | O_TMPFILE | O_CLOEXEC, 0666);
    if (fd < 0)
        return -1;
    kept = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (kept < 0) {
        const int err = errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

// Gives the file without a name open at fd the name leaf in dir, never
// replacing what stands there (errno EEXIST). Linking by descriptor alone
// needs a privilege; else the descriptor's entry in /proc is linked.
int LinkUnnamed(int fd, int dir, const char* leaf)
{
    static std::atomic<bool> byDescriptor{true};
    if (byDescriptor.load(std::memory_order_relaxed)) {
        if (::linkat(fd, "", dir, leaf, AT_EMPTY_PATH) == 0)
            return 0;
        if (errno != ENOENT && errno != EPERM)
            return -1;
        byDescriptor.store(false, std::memory_order_relaxed);
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, path.c_str(), dir, leaf, AT_SYMLINK_FOLLOW);
}

// Whether the program's other openers of the file at name let it be
// replaced: their share modes are tested as an open that reads, writes and
// shares nothing tests them (the open that emptied such a file before it
// was replaced instead). A file that opens for neither reading nor writing
// is held by none of them.
bool SharesAllowReplacing(int dir, const char* name)
{
    constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = ::openat(dir, name, O_RDONLY | kFlags);
    if (fd < 0)
        fd = ::openat(dir, name, O_WRONLY | kFlags);
    if (fd < 0)
        return true;
    const bool allowed = AcquireShareLocks(fd, TShareRequest{true, true, false, false});
    ::close(fd);
    return allowed;
}

// Renames from to to within dir, never replacing what stands at to (errno
// EEXIST). File systems that refuse RENAME_NOREPLACE get a second name,
// which is refused when taken, and the first one removed; where there are
// no hard links either (FAT) the name is checked to be free just before.
int RenameNoReplaceAt(int dir, const char* from, const char* to)
{
    if (::syscall(SYS_renameat2, dir, from, dir, to, 1u /* RENAME_NOREPLACE */) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    if (::linkat(dir, from, dir, to, 0) == 0) {
        ::unlinkat(dir, from, 0);
        return 0;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS && errno != EMLINK)
        return -1;
    struct stat st {};
    if (::fstatat(dir, to, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return -1;
    }
    if (errno != ENOENT)
        return -1;
    return ::renameat(dir, from, dir, to);
}

}  // namespace

TTargetFolder::TTargetFolder(std::string root) : m_root(std::move(root))
{
    while (m_root.size() > 1 && m_root.back() == '/')
        m_root.pop_back();
}

TTargetFolder::~TTargetFolder()
{
    RemoveUnfinished();
    CloseChain(0);
    if (m_rootFd >= 0)
        ::close(m_rootFd);
}

void TTargetFolder::CloseFolder(int fd)
{
    bool held = false;
    for (auto& [rel, u] : m_unfinished) {
        if (u.Dir != fd || u.OwnsDir)
            continue;
        if (held)
            u.Dir = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        u.OwnsDir = true;
        held = true;
    }
    if (!held)
        ::close(fd);
}

void TTargetFolder::CloseChain(size_t from)
{
    for (size_t i = from; i < m_chain.size(); ++i)
        CloseFolder(m_chain[i].Fd);
    if (from < m_chain.size())
        m_chain.resize(from);
    if (m_deep >= 0)
        CloseFolder(m_deep);
    m_deep = -1;
}

int TTargetFolder::RootFd(bool make)
{
    if (m_rootFd >= 0)
        return m_rootFd;
    // The target folder itself is the user's choice: a link to it is followed.
    m_rootFd = ::open(m_root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    // The hidden files a killed run left there go as this run begins.
    if (struct stat folder {}; m_rootFd >= 0 && ::fstat(m_rootFd, &folder) == 0 && m_swept.insert(IdOf(folder)).second)
        RemoveStaleParts(m_rootFd);
    if (m_rootFd < 0 && errno == ENOENT && make && !m_root.empty()) {
        bool madeLast = false;
        for (size_t at = m_root.find('/', 1);; at = m_root.find('/', at + 1)) {
            const std::string part = m_root.substr(0, at);
            madeLast = ::mkdir(part.c_str(), 0777) == 0;
            if (!madeLast && errno != EEXIST)
                break;
            if (at == std::string::npos)
                break;
        }
        m_rootMade = madeLast;
        m_rootFd = ::open(m_root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    return m_rootFd;
}

int TTargetFolder::Parent(std::string_view rel, bool make, std::string_view& name, TLookup* why)
{
    m_missing = false;
    const size_t slash = rel.rfind('/');
    name = slash == std::string_view::npos ? rel : rel.substr(slash + 1);
    if (name.empty()) {
        SetLastError(ERROR_INVALID_NAME);
        return -1;
    }
    int fd = RootFd(make);
    if (fd < 0) {
        m_missing = !make && errno == ENOENT;
        SetLastErrorFromErrno();
        return -1;
    }
    if (slash == std::string_view::npos)
        return fd;
    // The folders on the way, each with where its path ends in rel: a
    // path is cut from rel only where it is reported, so that a walk costs
    // the length of rel, however deep.
    struct TPart {
        std::string_view Name;
        size_t End;
    };
    std::vector<TPart> parts;
    const std::string_view folders = rel.substr(0, slash);
    for (size_t start = 0; start <= folders.size();) {
        size_t end = folders.find('/', start);
        if (end == std::string_view::npos)
            end = folders.size();
        parts.push_back({folders.substr(start, end - start), end});
        start = end + 1;
    }
    size_t keep = 0;
    while (keep < parts.size() && keep < m_chain.size() && m_chain[keep].Name == parts[keep].Name)
        ++keep;
    CloseChain(keep);
    // What the run knows of the folder the walk stands in (kNone: nothing,
    // nor of anything below it).
    TPathTree::TNode node = TPathTree::kRoot;
    for (size_t i = 0; i < keep; ++i)
        node = m_names.Child(node, parts[i].Name);
    if (keep > 0)
        fd = m_chain[keep - 1].Fd;
    for (size_t i = keep; i < parts.size(); ++i) {
        TPathTree::TNode here = m_names.Child(node, parts[i].Name);
        // What the run made as a file or a link is never walked into.
        if (here != TPathTree::kNone && m_names.Marks(here).Made()) {
            if (why) {
                why->State = m_names.Marks(here).Link ? TState::RunLink : TState::Written;
                why->At = std::string(rel.substr(0, parts[i].End));
            }
            SetLastError(ERROR_ACCESS_DENIED);
            return -1;
        }
        const std::string part(parts[i].Name);
        int next = ::openat(fd, part.c_str(), kFolderFlags);
        if (next < 0 && errno == ENOENT) {
            if (!make) {
                m_missing = true;
                SetLastError(ERROR_PATH_NOT_FOUND);
                return -1;
            }
            if (::mkdirat(fd, part.c_str(), 0777) == 0) {
                // A folder of the user's on the way is known from here down.
                here = node != TPathTree::kNone ? m_names.AddChild(node, parts[i].Name)
                                                : m_names.Add(rel.substr(0, parts[i].End));
                m_names.Marks(here).MadeFolder = true;
            } else if (errno != EEXIST) {
                SetLastErrorFromErrno();
                return -1;
            }
            next = ::openat(fd, part.c_str(), kFolderFlags);
        }
        if (next < 0) {
            const int err = errno;
            if ((err == ENOTDIR || err == ELOOP) && IsLinkAt(fd, part)) {
                if (why) {
                    why->State = TState::Link;
                    why->At = std::string(rel.substr(0, parts[i].End));
                }
                SetLastError(ERROR_ACCESS_DENIED);
                return -1;
            }
            errno = err;
            SetLastErrorFromErrno();
            return -1;
        }
        if (m_deep < 0 && m_chain.size() < kKeptFolders) {
            m_chain.push_back({part, next});
        } else {
            // Below the kept chain only the folder the walk stands in stays
            // open: a name of any depth holds a bounded number of descriptors.
            if (m_deep >= 0)
                CloseFolder(m_deep);
            m_deep = next;
        }
        fd = next;
        node = here;
    }
    return fd;
}

TTargetFolder::TLookup TTargetFolder::Look(std::string_view rel)
{
    TLookup r;
    const std::string key(rel);
    if (m_names.MarksOf(rel).Made()) {
        r.State = TState::Written;
        r.At = key;
        return r;
    }
    std::string_view name;
    const int dir = Parent(rel, false, name, &r);
    // A missing folder on the way: nothing below it exists. Any other
    // failure is for the creation to report.
    if (dir < 0)
        return r;
    if (InFolderRunMade(rel, name)) {
        if (m_names.MarksOf(rel).MadeFolder)
            r.State = TState::Folder;
        return r;
    }
    struct stat st {};
    if (::fstatat(dir, std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return r;
    if (S_ISLNK(st.st_mode)) {
        r.State = TState::Link;
        r.At = key;
    } else if (S_ISDIR(st.st_mode)) {
        r.State = TState::Folder;
    } else if (m_writtenIds.count(IdOf(st))) {
        r.State = TState::Written;
        r.At = key;
    }
    return r;
}

bool TTargetFolder::InFolderRunMade(std::string_view rel, std::string_view name) const
{
    // A folder the run made holds only what the run put there.
    return MadeFolder(rel.substr(0, rel.size() - name.size() - (rel.size() > name.size() ? 1 : 0)));
}

bool TTargetFolder::MakeFolder(std::string_view rel)
{
    if (rel.empty())
        return RootFd(true) >= 0 || Fail(GetLastError());
    if (m_names.MarksOf(rel).Made())
        return Fail(ERROR_ALREADY_EXISTS);
    const std::string key(rel);
    // The folder is the parent of a name below it.
    std::string_view name;
    const std::string probe = key + "/.";
    return Parent(probe, true, name, nullptr) >= 0;
}

void TTargetFolder::RecordWritten(const std::string& rel, std::uint64_t dev, std::uint64_t ino)
{
    ForgetWritten(rel);
    TPathTree::TMarks& marks = m_names.Marks(m_names.Add(rel));
    marks.Written = true;
    marks.Id = {dev, ino};
    ++m_writtenIds[marks.Id];
}

void TTargetFolder::ForgetLink(const std::string& key)
{
    if (const TPathTree::TNode node = m_names.Find(key); node != TPathTree::kNone)
        m_names.Marks(node).Link = false;
}

void TTargetFolder::ForgetWritten(const std::string& key)
{
    const TPathTree::TNode node = m_names.Find(key);
    if (node == TPathTree::kNone || !m_names.Marks(node).Written)
        return;
    TPathTree::TMarks& marks = m_names.Marks(node);
    marks.Written = false;
    // Another name of the same file (a hard link the run made) keeps it known.
    const auto id = m_writtenIds.find(marks.Id);
    if (id != m_writtenIds.end() && --id->second <= 0)
        m_writtenIds.erase(id);
}

bool TTargetFolder::ClearName(int dir, const std::string& key, const std::string& name, bool replace)
{
    const bool made = m_names.MarksOf(key).Made();
    if (made && !replace)
        return Fail(ERROR_ALREADY_EXISTS);
    if (!replace)
        return true;
    if (!made) {
        // A link is replaced itself, never what it names; anything else
        // that was there before the run is for the caller to judge.
        struct stat st {};
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode))
            return true;
    }
    if (::unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT) {
        SetLastErrorFromErrno();
        return false;
    }
    ForgetWritten(key);
    ForgetLink(key);
    return true;
}

int TTargetFolder::NewName(std::string_view rel, bool replace, std::string& leaf, bool clear)
{
    const std::string key(rel);
    if (m_names.MarksOf(key).Made() && !replace) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return -1;
    }
    std::string_view name;
    const int dir = Parent(rel, true, name, nullptr);
    if (dir < 0)
        return -1;
    leaf.assign(name);
    return !clear || ClearName(dir, key, leaf, replace) ? dir : -1;
}

HANDLE TTargetFolder::CreateFile(std::string_view rel, std::int32_t* mode, bool replace, bool nameFree)
{
    const std::string key(rel);
    std::string n;
    // The name is not cleared: what stands there stays until the new file
    // is whole and renamed over it.
    const int dir = NewName(rel, replace, n, false);
    if (dir < 0)
        return INVALID_HANDLE_VALUE;
    if (const auto earlier = m_unfinished.find(key); earlier != m_unfinished.end())
        Drop(earlier, true);
    TUnfinished u{dir, false, -1, {}, n, false, {}};
    int fd = -1;
    struct stat there {};
    // In a folder the run made, a name the run has not used is free; the
    // link or rename that names the file still refuses one taken since.
    const TPathTree::TMarks known = m_names.MarksOf(key);
    const bool runMade = InFolderRunMade(rel, n);
    const bool surelyFree = runMade && !known.Made() && !known.MadeFolder;
    // A folder that was there before the run may hold the hidden file a
    // killed run left: it goes before the first file is written there.
    if (struct stat folder {}; !runMade && ::fstat(dir, &folder) == 0 && m_swept.insert(IdOf(folder)).second)
        RemoveStaleParts(dir);
    if (!surelyFree && ::fstatat(dir, n.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
        // Found free and now taken: nobody agreed to replace that file.
        if (nameFree) {
            SetLastError(ERROR_FILE_EXISTS);
            return INVALID_HANDLE_VALUE;
        }
        fd = CreateBeside(dir, key, n, replace, there, u.Hidden);
        u.Replaces = true;
    } else if (!surelyFree && errno != ENOENT) {
        SetLastErrorFromErrno();
        return INVALID_HANDLE_VALUE;
    } else {
        // Nothing to keep whole at the name: the file is made without one,
        // so that a run killed meanwhile leaves nothing, and is linked in
        // by Commit. Where the file system makes no such file it gets a
        // hidden name.
        fd = CreateUnnamed(dir, u.File);
        if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL || errno == ENOENT))
            fd = CreateHidden(dir, 0666, u.Hidden);
        if (fd < 0)
            SetLastErrorFromErrno();
    }
    if (fd < 0)
        return INVALID_HANDLE_VALUE;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const DWORD error = Win32ErrorFromErrno(errno);
        ::close(fd);
        if (u.File >= 0)
            ::close(u.File);
        if (!u.Hidden.empty())
            ::unlinkat(dir, u.Hidden.c_str(), 0);
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    // Nobody else has opened the new file: its locks are taken, with no
    // test of others'. They keep other openers off it while it is written
    // under a hidden name; a file without a name has no other openers.
    if (u.File < 0)
        TakeShareLocks(fd, TShareRequest{true, true, false, false});
    u.Id = IdOf(st);
    m_unfinished[key] = std::move(u);
    if (mode)
        *mode = static_cast<std::int32_t>(st.st_mode & 07777);
    SetLastError(ERROR_SUCCESS);
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(fd));
}

int TTargetFolder::CreateBeside(int dir, const std::string& key, const std::string& n, bool replace,
                                const struct stat& there, std::string& hidden)
{
    // What stands at the name is what the file will replace: a file, or a
    // link itself (never what it names) when the user agreed; never a
    // folder, a pipe or a device, never a file the run wrote under another
    // name (what a file system that folds case makes of a second name).
    const TPathTree::TMarks known = m_names.MarksOf(key);
    const bool ownName = known.Written && known.Id == IdOf(there);
    DWORD refusal = ERROR_SUCCESS;
    if (S_ISLNK(there.st_mode) ? !replace : !S_ISREG(there.st_mode))
        refusal = ERROR_ACCESS_DENIED;
    else if (S_ISREG(there.st_mode) && m_writtenIds.count(IdOf(there)) && !ownName)
        refusal = ERROR_ALREADY_EXISTS;
    if (refusal != ERROR_SUCCESS) {
        SetLastError(refusal);
        return -1;
    }
    if (S_ISREG(there.st_mode) && !SharesAllowReplacing(dir, n.c_str()))
        return -1;
    const bool keepsFile = S_ISREG(there.st_mode);
    // A file replaced keeps its permission bits, so the new one starts
    // private and takes them; one replacing a link starts as the umask
    // makes it.
    const int fd = CreateHidden(dir, keepsFile ? 0600 : 0666, hidden);
    if (fd < 0) {
        SetLastErrorFromErrno();
        return -1;
    }
    if (keepsFile) {
        // Owner first: a change of owner clears bits that fchmod then sets.
        // Another user's file becomes the extracting user's where the
        // system allows no other owner.
        if (::fchown(fd, there.st_uid, there.st_gid) != 0)
            ::fchown(fd, static_cast<uid_t>(-1), there.st_gid);
        ::fchmod(fd, there.st_mode & 0777);
    }
    return fd;
}

bool TTargetFolder::Commit(std::string_view rel)
{
    const std::string key(rel);
    const auto it = m_unfinished.find(key);
    if (it == m_unfinished.end())
        return Fail(ERROR_FILE_NOT_FOUND);
    const TUnfinished& u = it->second;
    // Only what stood at the name when the file was created was agreed to
    // be replaced; anything put there since stays.
    const int moved = u.File >= 0 ? LinkUnnamed(u.File, u.Dir, u.Leaf.c_str())
        : u.Replaces              ? ::renameat(u.Dir, u.Hidden.c_str(), u.Dir, u.Leaf.c_str())
                                  : RenameNoReplaceAt(u.Dir, u.Hidden.c_str(), u.Leaf.c_str());
    if (moved != 0) {
        const int err = errno;
        // Taken meanwhile: by another name of a file the run wrote (what a
        // file system that folds case makes of a second name, where the
        // creation did not look), or by another program.
        DWORD error = Win32ErrorFromErrno(err);
        if (err == EEXIST) {
            struct stat st {};
            const bool runs = ::fstatat(u.Dir, u.Leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)
                && m_writtenIds.count(IdOf(st));
            error = runs ? ERROR_ALREADY_EXISTS : ERROR_FILE_EXISTS;
        }
        Drop(it, true);
        SetLastError(error);
        return false;
    }
    const auto id = u.Id;
    Drop(it, false);
    // The name is the new file's now: what the run had made there before
    // (a file, a link) is no longer there under it.
    ForgetLink(key);
    RecordWritten(key, id.first, id.second);
    SetLastError(ERROR_SUCCESS);
    return true;
}

bool TTargetFolder::WouldReplace(std::string_view rel) const
{
    const auto it = m_unfinished.find(std::string(rel));
    return it != m_unfinished.end() && it->second.Replaces;
}

void TTargetFolder::Drop(std::map<std::string, TUnfinished>::iterator it, bool unlink)
{
    const TUnfinished& u = it->second;
    // A file without a name goes with its last descriptor.
    if (unlink && !u.Hidden.empty())
        ::unlinkat(u.Dir, u.Hidden.c_str(), 0);
    if (u.File >= 0)
        ::close(u.File);
    if (u.OwnsDir)
        ::close(u.Dir);
    m_unfinished.erase(it);
}

void TTargetFolder::RemoveUnfinished()
{
    while (!m_unfinished.empty())
        Drop(m_unfinished.begin(), true);
}

bool TTargetFolder::MakeLink(std::string_view rel, const std::string& target, const std::int64_t* seconds,
                             std::int32_t nanoseconds, bool replace)
{
    const std::string key(rel);
    std::string n;
    const int dir = NewName(rel, replace, n);
    if (dir < 0)
        return false;
    if (::symlinkat(target.c_str(), dir, n.c_str()) != 0) {
        if (errno != EEXIST) {
            SetLastErrorFromErrno();
            return false;
        }
        struct stat st {};
        if (::fstatat(dir, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            SetLastErrorFromErrno();
            return false;
        }
        if (S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode))
            return Fail(ERROR_ACCESS_DENIED);
        if (m_writtenIds.count(IdOf(st)))
            return Fail(ERROR_ALREADY_EXISTS);
        if (::unlinkat(dir, n.c_str(), 0) != 0 || ::symlinkat(target.c_str(), dir, n.c_str()) != 0) {
            SetLastErrorFromErrno();
            return false;
        }
    }
    SetLinkTime(dir, n.c_str(), seconds, nanoseconds);
    m_names.Marks(m_names.Add(key)).Link = true;
    SetLastError(ERROR_SUCCESS);
    return true;
}

bool TTargetFolder::MakeHardLink(std::string_view rel, std::string_view existing, bool replace)
{
    const std::string key(rel), from(existing);
    const TPathTree::TMarks written = m_names.MarksOf(from);
    if (!written.Written || key == from)
        return Fail(ERROR_FILE_NOT_FOUND);
    const auto id = written.Id;
    // The walk to rel may close the folders of the walk to existing: the
    // folder of the file linked to is held by a descriptor of its own.
    std::string_view fromName;
    const int fromParent = Parent(from, false, fromName, nullptr);
    if (fromParent < 0)
        return false;
    const std::string fromLeaf(fromName);
    const int fromDir = ::fcntl(fromParent, F_DUPFD_CLOEXEC, 0);
    if (fromDir < 0) {
        SetLastErrorFromErrno();
        return false;
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fromDir};
    // Still the very file the run wrote, not a link or a file put there since.
    struct stat st {};
    if (::fstatat(fromDir, fromLeaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        IdOf(st) != id)
        return Fail(ERROR_FILE_NOT_FOUND);
    std::string n;
    const int dir = NewName(rel, replace, n);
    if (dir < 0)
        return false;
    // Without AT_SYMLINK_FOLLOW: the name given is linked, never what a
    // link there would name. A file already at rel is not removed for it.
    if (::linkat(fromDir, fromLeaf.c_str(), dir, n.c_str(), 0) != 0) {
        if (errno == EEXIST)
            return Fail(ERROR_ALREADY_EXISTS);
        SetLastErrorFromErrno();
        return false;
    }
    RecordWritten(key, id.first, id.second);
    SetLastError(ERROR_SUCCESS);
    return true;
}

HANDLE TTargetFolder::OpenFolder(std::string_view rel)
{
    std::string_view name;
    const int dir = Parent(rel, false, name, nullptr);
    if (dir < 0)
        return INVALID_HANDLE_VALUE;
    const int fd = ::openat(dir, std::string(name).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        SetLastErrorFromErrno();
        return INVALID_HANDLE_VALUE;
    }
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(fd));
}

bool TTargetFolder::Remove(std::string_view rel)
{
    const std::string key(rel);
    // A file not renamed into place yet goes under its hidden name: what
    // stands at rel (the file it was to replace) stays as it is.
    if (const auto it = m_unfinished.find(key); it != m_unfinished.end()) {
        Drop(it, true);
        return true;
    }
    ForgetWritten(key);
    std::string_view name;
    const int dir = Parent(rel, false, name, nullptr);
    if (dir < 0)
        return false;
    if (::unlinkat(dir, std::string(name).c_str(), 0) != 0) {
        SetLastErrorFromErrno();
        return false;
    }
    return true;
}

std::string TTargetFolder::PathOfOpenFile(HANDLE handle)
{
    return "/proc/self/fd/" + std::to_string(reinterpret_cast<std::intptr_t>(handle));
}

bool TTargetFolder::MakeLinkAtPath(const std::string& path, const std::string& target, const std::int64_t* seconds,
                                   std::int32_t nanoseconds)
{
    if (::symlink(target.c_str(), path.c_str()) != 0) {
        struct stat st {};
        if (errno != EEXIST || ::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            if (errno == EEXIST)
                return Fail(ERROR_ACCESS_DENIED);
            SetLastErrorFromErrno();
            return false;
        }
        if (::unlink(path.c_str()) != 0 || ::symlink(target.c_str(), path.c_str()) != 0) {
            SetLastErrorFromErrno();
            return false;
        }
    }
    SetLinkTime(AT_FDCWD, path.c_str(), seconds, nanoseconds);
    SetLastError(ERROR_SUCCESS);
    return true;
}
