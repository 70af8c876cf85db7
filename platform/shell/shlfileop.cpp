// The file-operation engine. Every item is done with POSIX calls on paths
// that are never followed through a final symbolic link (lstat, O_NOFOLLOW,
// unlinkat), so a link is copied, moved or deleted as the link itself.
#include "shlfileop.h"

#include "kernel/kernel.h"
#include "win/fileops.h"
#include "win/wintypes.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>

namespace {

// Everything after the last slash: "a/b/c" gives "c", and a path without a slash is its own name.
// Callers pass trimmed paths, so a trailing slash never leaves an empty name.
std::string BaseNameOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder part: "a/b" gives "a" and "/x" gives "/" (the root keeps its slash). A bare "x" gives
// ".", so the result can always be joined or opened.
std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Adds a slash only when the folder lacks one: ("/", "x") gives "/x" and ("a", "x") gives "a/x".
// An empty folder yields the name alone.
std::string Join(const std::string& folder, const std::string& name)
{
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Drops trailing slashes but never the last character, so "/a/b//" becomes "/a/b" and "/" stays
// "/". BaseNameOf and FolderOf depend on this.
std::string Trimmed(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// Resolves links and dot segments. An empty string stands for any failure, including a path that
// does not exist, and callers test it as such.
std::string RealPath(const std::string& path)
{
    char buf[PATH_MAX];
    return ::realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

// True when path is the folder or lies below it, matched at a slash boundary. With folder "/a/b",
// "/a/b/c" is within but "/a/bc" is not, because the character after the prefix is 'c'. The root
// contains everything.
bool IsWithin(const std::string& path, const std::string& folder)
{
    if (folder == "/")
        return true;
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0
        && path[folder.size()] == '/');
}

std::string Reason(int err) { return ErrnoMessage(err); }

// Only called for modes IsSpecial accepts, so every kind that is not a FIFO or a socket, such as
// character and block devices, is named a device.
const char* KindOfSpecial(mode_t mode)
{
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    return "a device";
}

// Regular files, folders and links are the kinds the engine copies; any other kind is skipped with
// a problem.
bool IsSpecial(mode_t mode) { return !S_ISREG(mode) && !S_ISDIR(mode) && !S_ISLNK(mode); }

// A hidden name in the folder that no other item has: the engine's own
// temporary files and folders, renamed to their real names when complete.
std::string TemporaryName(const std::string& folder)
{
    // The counter is shared by every engine in the process and is atomic, so concurrent operations
    // never draw the same number. The process id keeps the names of different processes apart, and
    // the leading dot hides the name from plain listings.
    static std::atomic<unsigned> counter {0};
    return Join(folder, ".vistrel-part-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
}

// Removes a tree without following links; errno of the first failure.
int RemoveTree(int parentFd, const char* name)
{
    struct stat st;
    if (::fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    // A non-folder is unlinked directly, links included, so a link to a folder removes only the
    // link.
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(parentFd, name, 0) == 0 ? 0 : errno;
    // The folder is opened relative to its parent's descriptor with O_NOFOLLOW, so the walk stays
    // inside the tree it started in.
    const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        const int err = errno;
        ::close(fd);
        return err;
    }
    // The walk goes on past failures so that as much as possible is removed, and only the first
    // errno is kept: failures EACCES then EBUSY return EACCES.
    int first = 0;
    while (dirent* e = ::readdir(dir)) {
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, ".."))
            continue;
        if (const int err = RemoveTree(::dirfd(dir), e->d_name); err && !first)
            first = err;
    }
    ::closedir(dir);
    // Removal of the folder itself is tried even after a failure. It then fails as not empty, but
    // its errno counts only when nothing failed before.
    if (::unlinkat(parentFd, name, AT_REMOVEDIR) != 0 && !first)
        first = errno;
    return first;
}

// Cleans up the engine's own temporary files and folders. Relative paths resolve against the
// working directory.
int RemovePath(const std::string& path) { return RemoveTree(AT_FDCWD, path.c_str()); }

// One Engine serves one call of ShellFileOperation. Run dispatches to Transfer or Delete, each
// step writes problems, created paths, progress counters and the cancel flag into the members, and
// Run folds them into the returned result.
class Engine {
public:
    Engine(IShellFileOpUI& ui, bool renameOnCollision) : m_ui(ui), m_renameOnCollision(renameOnCollision) {}

    ShellFileOpResult Run(ShellFileOp op, const std::vector<std::string>& sources, const std::string& destination)
    {
        switch (op) {
        case ShellFileOp::Copy:
        case ShellFileOp::Move:
            Transfer(op == ShellFileOp::Move, sources, destination);
            break;
        case ShellFileOp::Trash:
        case ShellFileOp::Delete:
            Delete(op == ShellFileOp::Trash, sources);
            break;
        }
        // A cancel wins over any earlier error code: the result becomes aborted with
        // ERROR_CANCELLED even when problems were recorded before.
        if (m_cancelled) {
            m_result.aborted = true;
            m_result.error = ERROR_CANCELLED;
        }
        // Problems are collected over the whole run and shown in a single report at the end.
        if (!m_result.problems.empty())
            m_ui.ReportProblems(m_result.problems);
        return m_result;
    }

private:
    // Done, Skipped and Failed let a caller carry on with the next item; only Cancelled stops
    // every loop up to Run.
    enum class Outcome { Done, Skipped, Failed, Cancelled };

    // Every problem's text is kept, but only the first one's code becomes the result's error, and
    // later codes are dropped.
    void Problem(const std::string& text, DWORD code)
    {
        m_result.problems.push_back(text);
        if (!m_result.error)
            m_result.error = code;
    }
    void Failure(const std::string& verb, const std::string& path, int err)
    {
        Problem("Cannot " + verb + " \"" + path + "\": " + Reason(err) + ".", Win32ErrorFromErrno(err));
    }

    // Asks the UI for progress and whether to go on. Once the UI returns false the cancel is
    // sticky, and every later call returns false without asking again.
    bool Tick(const std::string& current)
    {
        if (m_cancelled)
            return false;
        if (!m_ui.Progress(current, m_done, m_total))
            m_cancelled = true;
        return !m_cancelled;
    }

    // ---- copy and move ----

    std::uint64_t SizeOf(const std::string& path)
    {
        // Sums the sizes of regular files only, through lstat, so links are not followed. Links,
        // special files and anything unreadable add 0, so the total is an estimate for progress
        // and never an error.
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0)
            return 0;
        if (!S_ISDIR(st.st_mode))
            return S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
        std::uint64_t total = 0;
        if (DIR* dir = ::opendir(path.c_str())) {
            while (dirent* e = ::readdir(dir))
                if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
                    total += SizeOf(Join(path, e->d_name));
            ::closedir(dir);
        }
        return total;
    }

    void Transfer(bool move, const std::vector<std::string>& sources, const std::string& destination)
    {
        m_verb = move ? "move" : "copy";
        const std::string dest = Trimmed(destination);
        // The destination is resolved once. The stat below follows links, so a link that leads to
        // a folder is accepted as the destination.
        const std::string realDest = RealPath(dest);
        struct stat dst;
        // A missing or non-folder destination stops the whole transfer before any item is touched.
        if (realDest.empty() || ::stat(realDest.c_str(), &dst) != 0 || !S_ISDIR(dst.st_mode)) {
            Problem("Cannot " + m_verb + " to \"" + dest + "\": " + SysErrorMessage(ERROR_PATH_NOT_FOUND) + ".",
                ERROR_PATH_NOT_FOUND);
            return;
        }
        // Sizes are summed up front only when the UI shows progress, because this walk reads every
        // source tree an extra time.
        if (m_ui.WantsProgress())
            for (const std::string& s : sources)
                m_total += SizeOf(Trimmed(s));
        for (size_t i = 0; i < sources.size() && !m_cancelled; ++i) {
            // Tells the conflict question whether more items follow, so the UI can offer to apply
            // one answer to all of them.
            m_more = i + 1 < sources.size();
            const std::string source = Trimmed(sources[i]);
            struct stat st;
            if (::lstat(source.c_str(), &st) != 0) {
                Failure(m_verb, source, errno);
                continue;
            }
            const std::string name = BaseNameOf(source);
            // The parent is resolved rather than the source itself, so a source that is a link is
            // compared by where the link lies, not by where it points.
            const std::string realParent = RealPath(FolderOf(source));
            if (S_ISDIR(st.st_mode)) {
                const std::string realSource = RealPath(source);
                // A folder cannot go into itself or below it. Copying /a into /a/b gives realDest
                // "/a/b", which IsWithin "/a", so that item is refused and the others go on.
                if (IsWithin(realDest, realSource)) {
                    Problem("Cannot " + m_verb + " \"" + source
                            + "\": The destination folder is the folder itself or one of its subfolders.",
                        ERROR_INVALID_PARAMETER);
                    continue;
                }
            }
            if (realParent == realDest) {
                // Its own folder: a move has nothing to do, a copy takes a new name.
                if (move)
                    continue;
                // In its own folder, "notes.txt" is copied under a free name such as "notes
                // (copy).txt", which ShellCopyName finds by probing the folder.
                const std::string copy = Join(dest, ShellCopyName(dest, name, S_ISDIR(st.st_mode)));
                if (!Tick(source))
                    break;
                if (CopyNew(source, copy, nullptr) == Outcome::Done)
                    m_result.created.push_back(copy);
                continue;
            }
            const std::string target = Join(dest, name);
            // Only a cancel stops the loop; a failed or skipped item leaves the rest to go on.
            if (Place(move, source, target, st, true) == Outcome::Cancelled)
                break;
        }
    }

    // Puts one item at the target: a plain copy or move when the target is
    // free, a merge of two folders, or the user's answer to a conflict.
    Outcome Place(bool move, const std::string& source, const std::string& target, const struct stat& st, bool top)
    {
        // The tick comes first, so the conflict question and any copy happen only while the user
        // has not cancelled.
        if (!Tick(source))
            return Outcome::Cancelled;
        struct stat tt;
        // Uses lstat, so a link at the target counts as an existing item even when it dangles.
        const bool exists = ::lstat(target.c_str(), &tt) == 0;
        if (!exists) {
            const Outcome o = move ? MoveNew(source, target, st) : CopyNew(source, target, nullptr);
            // Only top-level items are recorded as created; items placed inside a merge belong to
            // their folder.
            if (o == Outcome::Done && top)
                m_result.created.push_back(target);
            return o;
        }
        // Two folders are merged item by item instead of one replacing the other.
        if (S_ISDIR(st.st_mode) && S_ISDIR(tt.st_mode))
            return Merge(move, source, target, top);
        // Renaming on collision applies only to the items the caller named. A clash found inside a
        // merge still goes through the conflict question.
        if (m_renameOnCollision && top) {
            const std::string other = Join(FolderOf(target), ShellCopyName(FolderOf(target), BaseNameOf(target),
                S_ISDIR(st.st_mode)));
            const Outcome o = move ? MoveNew(source, other, st) : CopyNew(source, other, nullptr);
            if (o == Outcome::Done)
                m_result.created.push_back(other);
            return o;
        }
        // A folder never replaces a non-folder, nor the reverse. This is a plain failure and the
        // user is not asked.
        if (S_ISDIR(st.st_mode) != S_ISDIR(tt.st_mode)) {
            Problem("Cannot " + m_verb + " \"" + source + "\": \"" + target + "\" exists and is "
                    + (S_ISDIR(tt.st_mode) ? "a folder." : "no folder."),
                ERROR_ALREADY_EXISTS);
            return Outcome::Failed;
        }
        IShellFileOpUI::Conflict answer;
        // An answer given "for all" is reused for every later conflict of this run without asking
        // again.
        if (m_conflictForAll) {
            answer = m_conflictAnswer;
        } else {
            bool forAll = false;
            answer = m_ui.AskConflict(source, target, m_more, forAll);
            if (forAll) {
                m_conflictForAll = true;
                m_conflictAnswer = answer;
            }
        }
        switch (answer) {
        case IShellFileOpUI::Conflict::Cancel:
            m_cancelled = true;
            return Outcome::Cancelled;
        case IShellFileOpUI::Conflict::Skip:
            return Outcome::Skipped;
        case IShellFileOpUI::Conflict::Replace:
            break;
        }
        // Within one file system, a move replaces the target with a single rename.
        if (move && ::rename(source.c_str(), target.c_str()) == 0)
            return Outcome::Done;  // the old file goes only as the new one takes its name
        // Any failure other than crossing file systems is final; EXDEV falls through to copy and
        // then remove.
        if (move && errno != EXDEV) {
            Failure(m_verb, source, errno);
            return Outcome::Failed;
        }
        std::vector<std::string> copied;
        // With replace true, the finished copy is renamed over the target. For a move, the sources
        // it copied are collected so they can be removed afterwards.
        const Outcome o = CopyFileLike(source, target, st, true, move ? &copied : nullptr);
        if (o == Outcome::Done && move)
            RemoveSources(copied, {});
        return o;
    }

    // Both are folders: the source's items go into the target one by one.
    Outcome Merge(bool move, const std::string& source, const std::string& target, bool top)
    {
        DIR* dir = ::opendir(source.c_str());
        if (!dir) {
            Failure(m_verb, source, errno);
            return Outcome::Failed;
        }
        // All names are read and the folder is closed before any item is placed, so a move that
        // takes entries out of this folder does not disturb the listing.
        std::vector<std::string> names;
        while (dirent* e = ::readdir(dir))
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
                names.push_back(e->d_name);
        ::closedir(dir);
        // The outer m_more is saved and restored. Inside the merge, more items follow when either
        // this folder or the outer list has any left.
        const bool more = m_more;
        Outcome result = Outcome::Done;
        for (size_t i = 0; i < names.size(); ++i) {
            m_more = more || i + 1 < names.size();
            const std::string from = Join(source, names[i]);
            struct stat st;
            if (::lstat(from.c_str(), &st) != 0) {
                Failure(m_verb, from, errno);
                result = Outcome::Failed;
                continue;
            }
            const Outcome o = Place(move, from, Join(target, names[i]), st, false);
            if (o == Outcome::Cancelled)
                return o;
            // Outcomes combine with Failed above Skipped above Done: Done, Skipped, Done gives
            // Skipped, and any Failed gives Failed.
            if (o != Outcome::Done)
                result = o == Outcome::Failed ? Outcome::Failed : (result == Outcome::Failed ? result : o);
        }
        m_more = more;
        if (move)
            ::rmdir(source.c_str());  // emptied unless something stayed behind
        // A top folder counts as created only when every item inside merged without a skip or a
        // failure.
        if (top && result == Outcome::Done)
            m_result.created.push_back(target);
        return result;
    }

    Outcome MoveNew(const std::string& source, const std::string& target, const struct stat& st)
    {
        // One rename moves any kind of item at once, folders included, without copying a byte.
        if (RenameNoReplace(source, target) == 0) {
            m_done += S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
            return Outcome::Done;
        }
        // Only EXDEV, a target on another file system, leads to copying. Other errors fail the
        // item and leave the source untouched.
        if (errno != EXDEV) {
            Failure(m_verb, source, errno);
            return Outcome::Failed;
        }
        // Another file system: copy, then remove what was copied once the
        // copy stands under its name.
        std::vector<std::string> copied;
        std::vector<std::string> folders;
        const Outcome o = CopyNew(source, target, &copied, &folders);
        // Sources are also removed after a partial failure. Only items whose copies stand under
        // the target are listed, so a failed item and the folders that hold it stay at the source.
        if (o == Outcome::Done || o == Outcome::Failed)
            RemoveSources(copied, folders);
        return o;
    }

    void RemoveSources(const std::vector<std::string>& files, const std::vector<std::string>& folders)
    {
        // ENOENT is not reported, since an item that is already gone needs no removal.
        for (const std::string& f : files)
            if (::unlink(f.c_str()) != 0 && errno != ENOENT)
                Failure("remove", f, errno);
        // Folders are listed deepest first.
        for (const std::string& f : folders)
            ::rmdir(f.c_str());  // a folder that keeps a failed item stays
    }

    // Copies to a target that does not exist. A folder is built under a
    // temporary name and renamed when complete; its items go straight in.
    Outcome CopyNew(const std::string& source, const std::string& target, std::vector<std::string>* copied,
        std::vector<std::string>* folders = nullptr)
    {
        struct stat st;
        // The source is looked at again through lstat, because a merge or a copy into its own
        // folder passes only paths.
        if (::lstat(source.c_str(), &st) != 0) {
            Failure(m_verb, source, errno);
            return Outcome::Failed;
        }
        if (!S_ISDIR(st.st_mode))
            return CopyFileLike(source, target, st, false, copied);
        // The temporary folder lies beside the target, so the final rename stays on one file
        // system.
        const std::string temp = TemporaryName(FolderOf(target));
        // Mode 0700 keeps the folder writable while it is filled; the source's own mode is applied
        // only after its items are in.
        if (::mkdir(temp.c_str(), 0700) != 0) {
            Failure(m_verb, source, errno);
            return Outcome::Failed;
        }
        const Outcome o = CopyChildren(source, temp, copied, folders);
        // On cancel the half-built tree is removed and the copied list is emptied, so a move
        // removes nothing from the source.
        if (o == Outcome::Cancelled) {
            RemovePath(temp);
            if (copied)
                copied->clear();
            return o;
        }
        ::chmod(temp.c_str(), st.st_mode & 07777);
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::utimensat(AT_FDCWD, temp.c_str(), times, 0);
        // The finished folder takes its name only while that name is free. Otherwise the whole
        // copy is dropped and the item fails with the rename's error, saved before RemovePath can
        // change errno.
        if (RenameNoReplace(temp, target) != 0) {
            const int err = errno;
            RemovePath(temp);
            if (copied)
                copied->clear();
            Failure(m_verb, source, err);
            return Outcome::Failed;
        }
        // The source folder is pushed after everything below it, which keeps the folders list
        // deepest first for RemoveSources.
        if (folders)
            folders->push_back(source);
        // A folder whose children partly failed is still renamed into place, and it is reported as
        // Failed.
        return o;
    }

    Outcome CopyChildren(const std::string& source, const std::string& into, std::vector<std::string>* copied,
        std::vector<std::string>* folders)
    {
        DIR* dir = ::opendir(source.c_str());
        if (!dir) {
            Failure(m_verb, source, errno);
            return Outcome::Failed;
        }
        Outcome result = Outcome::Done;
        while (dirent* e = ::readdir(dir)) {
            if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, ".."))
                continue;
            const std::string from = Join(source, e->d_name);
            const std::string to = Join(into, e->d_name);
            // Each entry is a step of progress, so a cancel can stop between any two entries.
            if (!Tick(from)) {
                ::closedir(dir);
                return Outcome::Cancelled;
            }
            struct stat st;
            if (::lstat(from.c_str(), &st) != 0) {
                Failure(m_verb, from, errno);
                result = Outcome::Failed;
                continue;
            }
            Outcome o;
            if (S_ISDIR(st.st_mode)) {
                // Uses the same 0700-then-chmod order as CopyNew, so a source folder without write
                // permission, such as 0555, still receives its own items.
                if (::mkdir(to.c_str(), 0700) != 0) {
                    Failure(m_verb, from, errno);
                    result = Outcome::Failed;
                    continue;
                }
                o = CopyChildren(from, to, copied, folders);
                ::chmod(to.c_str(), st.st_mode & 07777);
                const struct timespec times[2] = {st.st_atim, st.st_mtim};
                ::utimensat(AT_FDCWD, to.c_str(), times, 0);
                // A cancelled subfolder is not listed, since the caller then removes the whole
                // temporary tree.
                if (folders && o != Outcome::Cancelled)
                    folders->push_back(from);
            } else {
                // Inside a folder being built, a file goes straight to its name.
                o = CopyFileLike(from, to, st, false, copied, true);
            }
            if (o == Outcome::Cancelled) {
                ::closedir(dir);
                return o;
            }
            // A Skipped child, such as a special file, does not change the result, so the folder
            // can still be Done.
            if (o == Outcome::Failed)
                result = o;
        }
        ::closedir(dir);
        return result;
    }

    // A file, a link or a special file to the target. Written under a
    // temporary name unless `direct` (inside a folder that is itself
    // temporary), then renamed: over the target when `replace`, else only
    // when the name is still free.
    Outcome CopyFileLike(const std::string& source, const std::string& target, const struct stat& st, bool replace,
        std::vector<std::string>* copied, bool direct = false)
    {
        // Special files are never opened; they give Skipped with a problem.
        if (IsSpecial(st.st_mode)) {
            Problem("Skipped \"" + source + "\": it is " + KindOfSpecial(st.st_mode) + ", which is never copied.",
                ERROR_NOT_SUPPORTED);
            return Outcome::Skipped;
        }
        // When direct, the target itself is written, because it already lies inside a temporary
        // folder that is not yet under its final name.
        const std::string temp = direct ? target : TemporaryName(FolderOf(target));
        Outcome o;
        if (S_ISLNK(st.st_mode))
            o = CopyLink(source, temp, st);
        else
            o = CopyData(source, temp, st);
        // A failed or cancelled copy removes its partial file; when direct, that file is the
        // target itself.
        if (o != Outcome::Done) {
            ::unlink(temp.c_str());
            return o;
        }
        if (!direct) {
            // With replace, the rename overwrites the target in one step, so the old content stays
            // whole until the new content is complete.
            const int rc = replace ? ::rename(temp.c_str(), target.c_str()) : RenameNoReplace(temp, target);
            if (rc != 0) {
                const int err = errno;
                ::unlink(temp.c_str());
                Failure(m_verb, source, err);
                return Outcome::Failed;
            }
        }
        // The source is recorded only after its copy holds its final name, so a move removes only
        // sources whose copies are in place.
        if (copied)
            copied->push_back(source);
        return Outcome::Done;
    }

    Outcome CopyLink(const std::string& source, const std::string& temp, const struct stat& st)
    {
        // A link's st_size is the length of its text. One more byte of room is made, and PATH_MAX
        // is used when the size reads as 0.
        std::string text(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
        const ssize_t n = ::readlink(source.c_str(), text.data(), text.size());
        if (n < 0) {
            Failure(m_verb, source, errno);
            return Outcome::Failed;
        }
        // readlink writes no terminating zero, so the string is cut to exactly the n bytes it
        // returned.
        text.resize(static_cast<size_t>(n));
        if (::symlink(text.c_str(), temp.c_str()) != 0) {
            Failure(m_verb, source, errno);
            return Outcome::Failed;
        }
        // AT_SYMLINK_NOFOLLOW sets the times of the new link itself, not of what it points to.
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::utimensat(AT_FDCWD, temp.c_str(), times, AT_SYMLINK_NOFOLLOW);
        return Outcome::Done;
    }

    Outcome CopyData(const std::string& source, const std::string& temp, const struct stat& st)
    {
        // O_NOFOLLOW makes the open fail if the source was replaced by a link after it was looked
        // at.
        const int in = ::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (in < 0) {
            Failure(m_verb, source, errno);
            return Outcome::Failed;
        }
        // O_EXCL never writes into an existing file. The permission bits come from the source and
        // are subject to the process umask; the bits above 0777 are not carried over.
        const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 0777);
        if (out < 0) {
            const int err = errno;
            ::close(in);
            Failure(m_verb, source, err);
            return Outcome::Failed;
        }
        Outcome o = Pump(in, out, source, st);
        // Times are set through the open descriptor, and only once every byte has arrived.
        if (o == Outcome::Done) {
            const struct timespec times[2] = {st.st_atim, st.st_mtim};
            ::futimens(out, times);
        }
        ::close(in);
        // Closing the output can report a late write error. It fails the copy only when nothing
        // failed before.
        if (::close(out) != 0 && o == Outcome::Done) {
            Failure(m_verb, source, errno);
            o = Outcome::Failed;
        }
        return o;
    }

    // The bytes: a clone where the file system shares extents, else the
    // kernel's copy, else reads and writes; a large file in chunks, with the
    // cancel looked at between them.
    Outcome Pump(int in, int out, const std::string& source, const struct stat& st)
    {
        // Each kernel-copy call moves at most 16 MiB, and files larger than that get a progress
        // tick after every step.
        constexpr std::uint64_t kChunk = 16u << 20;
        const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
        // One clone ioctl shares the whole file's data at once; an empty file skips it, since
        // there is nothing to share.
        if (size > 0 && m_cloneWorks && ::ioctl(out, FICLONE, in) == 0) {
            m_done += size;
            return Outcome::Done;
        }
        // Once here, cloning stays off for the rest of the run, so later files go straight to the
        // kernel copy.
        m_cloneWorks = false;
        std::uint64_t left = size;
        bool kernelCopy = m_kernelCopyWorks;
        // The kernel copy stops once the expected size is copied. The read-and-write path instead
        // runs to end of file, so a file that grew is copied whole.
        while (left > 0 || !kernelCopy) {
            if (kernelCopy) {
                // A 40 MiB file takes three calls of 16, 16 and 8 MiB, each followed by a tick.
                const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, static_cast<size_t>(std::min(left, kChunk)), 0);
                if (n < 0) {
                    if (errno == EINTR)
                        continue;
                    // The kernel copy is given up, for this and all later files, only before its
                    // first byte. A failure in the middle of a file fails the item, because the
                    // output is already partly written.
                    if ((errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) && left == size) {
                        kernelCopy = m_kernelCopyWorks = false;
                        continue;
                    }
                    Failure(m_verb, source, errno);
                    return Outcome::Failed;
                }
                if (n == 0)
                    break;  // the file shrank meanwhile
                left -= static_cast<std::uint64_t>(n);
                m_done += static_cast<std::uint64_t>(n);
            } else {
                // The 1 MiB buffer is allocated at first need and reused for every later file.
                if (m_buffer.empty())
                    m_buffer.resize(1u << 20);
                const ssize_t n = ::read(in, m_buffer.data(), m_buffer.size());
                if (n < 0) {
                    if (errno == EINTR)
                        continue;
                    Failure(m_verb, source, errno);
                    return Outcome::Failed;
                }
                if (n == 0)
                    break;
                // write may accept fewer bytes than offered, so the loop continues from the offset
                // until the whole block is out.
                for (ssize_t at = 0; at < n;) {
                    const ssize_t w = ::write(out, m_buffer.data() + at, static_cast<size_t>(n - at));
                    if (w < 0) {
                        if (errno == EINTR)
                            continue;
                        Failure(m_verb, source, errno);
                        return Outcome::Failed;
                    }
                    at += w;
                }
                m_done += static_cast<std::uint64_t>(n);
                // left is clamped at 0, so a file that grew cannot make it wrap around.
                left = left > static_cast<std::uint64_t>(n) ? left - static_cast<std::uint64_t>(n) : 0;
            }
            if (size > kChunk && !Tick(source))
                return Outcome::Cancelled;
        }
        return Outcome::Done;
    }

    // ---- delete ----

    void Delete(bool toTrash, const std::vector<std::string>& sources)
    {
        m_verb = "delete";
        std::vector<std::string> items;
        for (const std::string& s : sources)
            items.push_back(Trimmed(s));
        // Deleting for good asks first, while sending to the trash goes ahead without asking; a no
        // cancels the whole run.
        if (!toTrash && !m_ui.ConfirmDelete(items)) {
            m_cancelled = true;
            return;
        }
        // The trash takes an item whole, by a rename, so its progress counts
        // items; deleting for good removes every file and folder one by one,
        // and its progress counts them, so that a folder of many files moves
        // the window on and can be stopped between any two of them.
        if (!toTrash && m_ui.WantsProgress()) {
            // The total stays unknown (0) until the walk has counted all.
            std::uint64_t entries = 0;
            // A cancel during counting ends the delete before anything is removed.
            for (const std::string& item : items)
                if (!CountEntries(item, entries))
                    return;
            m_total = entries;
        } else {
            m_total = items.size();
        }
        for (const std::string& item : items) {
            if (!Tick(item))
                return;
            struct stat st;
            if (::lstat(item.c_str(), &st) != 0) {
                Failure(m_verb, item, errno);
                continue;
            }
            if (toTrash) {
                // The item is counted before the attempt, so a failed or declined item still moves
                // the progress on.
                ++m_done;
                if (MoveToTrash(item))
                    continue;
                // GetLastError is read at once, before access and later calls can replace it.
                const DWORD code = GetLastError();
                // When the item could be removed but no trash takes it, the
                // user decides about deleting it for good. When it cannot be
                // removed, the system says why (a read-only file system is
                // not a missing permission).
                if (::access(FolderOf(item).c_str(), W_OK) != 0) {
                    // errno comes from access: EROFS on a read-only file system, EACCES when the
                    // parent folder is not writable.
                    Failure(m_verb, item, errno);
                    continue;
                }
                // When the trash gave code 0, ERROR_ACCESS_DENIED names the reason. Declining
                // skips just this item.
                if (!m_ui.ConfirmDeleteWithoutTrash(item, SysErrorMessage(code ? code : ERROR_ACCESS_DENIED)))
                    continue;
            }
            // Reached by a permanent delete and by a trash failure the user accepted; the folder
            // flag from lstat chooses the walk.
            if (RemoveEntry(AT_FDCWD, item.c_str(), item, S_ISDIR(st.st_mode)) == Outcome::Cancelled)
                return;
        }
    }

    // Adds the entries of an item to entries: the item itself and, for a
    // folder, everything below it (links are not followed). The walk reads
    // the folders' lists only, and looks at the cancel between folders;
    // false once cancelled.
    bool CountEntries(const std::string& path, std::uint64_t& entries)
    {
        // A folder with two files and an empty subfolder counts 1 + 2 + 1 = 4, the same four steps
        // RemoveEntry later counts in m_done.
        ++entries;
        DIR* dir = ::opendir(path.c_str());
        if (!dir)
            return true;  // no folder, or one that cannot be read: the delete says why
        if (!Tick(path)) {
            ::closedir(dir);
            return false;
        }
        bool going = true;
        while (going) {
            const dirent* e = ::readdir(dir);
            if (!e)
                break;
            if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, ".."))
                continue;
            // d_type saves a stat per entry. When the file system reports DT_UNKNOWN, fstatat
            // without following links decides, so a link to a folder counts as one entry.
            bool folder = e->d_type == DT_DIR;
            if (e->d_type == DT_UNKNOWN) {
                struct stat st;
                folder = ::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
            }
            if (folder)
                going = CountEntries(Join(path, e->d_name), entries);
            else
                ++entries;
        }
        ::closedir(dir);
        return going;
    }

    // Removes one entry for good, a folder with everything below it, without
    // following links; each file and folder is a step of the progress, and
    // a cancel stops between two of them (what is removed by then stays
    // removed, the rest stays as it was). A failure is reported with the
    // entry's path and the walk goes on with the others.
    Outcome RemoveEntry(int parentFd, const char* name, const std::string& path, bool folder)
    {
        // A file, link or special file goes with one unlinkat relative to its parent's descriptor.
        if (!folder) {
            if (::unlinkat(parentFd, name, 0) != 0) {
                Failure(m_verb, path, errno);
                return Outcome::Failed;
            }
            ++m_done;
            return Outcome::Done;
        }
        // The folder is opened through the parent's descriptor with O_NOFOLLOW, so a link put in
        // its place makes the open fail instead of leading elsewhere.
        const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
        if (!dir) {
            Failure(m_verb, path, errno);
            // When fdopendir fails, the descriptor is still open and is closed here; when openat
            // failed there is nothing to close.
            if (fd >= 0)
                ::close(fd);
            return Outcome::Failed;
        }
        Outcome result = Outcome::Done;
        while (const dirent* e = ::readdir(dir)) {
            if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, ".."))
                continue;
            const std::string child = Join(path, e->d_name);
            // A tick before each child lets a cancel land between any two entries.
            if (!Tick(child)) {
                ::closedir(dir);
                return Outcome::Cancelled;
            }
            bool childFolder = e->d_type == DT_DIR;
            if (e->d_type == DT_UNKNOWN) {
                struct stat st;
                childFolder = ::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
            }
            const Outcome o = RemoveEntry(::dirfd(dir), e->d_name, child, childFolder);
            if (o == Outcome::Cancelled) {
                ::closedir(dir);
                return o;
            }
            if (o == Outcome::Failed)
                result = o;
        }
        ::closedir(dir);
        // A folder that keeps an entry that failed stays, and was named with it.
        if (result == Outcome::Done) {
            // Only an emptied folder is removed, and only then does it count as a step.
            if (::unlinkat(parentFd, name, AT_REMOVEDIR) != 0) {
                Failure(m_verb, path, errno);
                return Outcome::Failed;
            }
            ++m_done;
        }
        return result;
    }

    IShellFileOpUI& m_ui;
    // Applies to top-level collisions only; see Place.
    bool m_renameOnCollision;
    ShellFileOpResult m_result;
    std::string m_verb;
    bool m_cancelled = false;
    // Passed to AskConflict to tell whether more items follow the current one.
    bool m_more = false;
    bool m_conflictForAll = false;
    // Read only after m_conflictForAll is set, so this default is never used on its own.
    IShellFileOpUI::Conflict m_conflictAnswer = IShellFileOpUI::Conflict::Skip;
    // Shared across all files of the run: after a fallback, later files start with the next
    // method.
    bool m_cloneWorks = true;
    bool m_kernelCopyWorks = true;
    // For copy and move these are bytes; for delete they are entries or items. A total of 0 means
    // unknown.
    std::uint64_t m_done = 0;
    std::uint64_t m_total = 0;
    std::vector<char> m_buffer;
};

} // namespace

std::string ShellCopyName(const std::string& folder, const std::string& name, bool isFolder)
{
    std::string stem = name, ext;
    const size_t dot = name.find_last_of('.');
    // Only a file keeps its extension after the suffix. A folder, or a name whose only dot leads
    // it, takes the suffix at the end: "report.txt" gives "report (copy).txt", and ".bashrc" gives
    // ".bashrc (copy)".
    if (!isFolder && dot != std::string::npos && dot > 0)
        stem = name.substr(0, dot), ext = name.substr(dot);
    // Numbers rise until lstat fails on the candidate, so "report (copy).txt" is followed by
    // "report (copy 2).txt". A dangling link counts as taken.
    for (int n = 1;; ++n) {
        const std::string candidate = stem + (n == 1 ? " (copy)" : " (copy " + std::to_string(n) + ")") + ext;
        struct stat st;
        if (::lstat(Join(folder, candidate).c_str(), &st) != 0)
            return candidate;
    }
}

ShellFileOpResult ShellFileOperation(ShellFileOp op, const std::vector<std::string>& sources,
    const std::string& destination, IShellFileOpUI& ui, bool renameOnCollision)
{
    // A fresh engine for each call, so "for all" answers and copy fallbacks do not carry from one
    // call to the next.
    Engine engine(ui, renameOnCollision);
    return engine.Run(op, sources, destination);
}

int SHFileOperationA(SHFILEOPSTRUCTA* op)
{
    if (!op || !op->pFrom)
        return static_cast<int>(ERROR_INVALID_PARAMETER);
    std::vector<std::string> sources;
    // pFrom is a list of zero-terminated names ended by an empty one, so "a\0b\0\0" yields "a" and
    // "b".
    for (const char* p = op->pFrom; *p; p += std::strlen(p) + 1)
        sources.emplace_back(p);
    // A null pTo becomes an empty string, which realpath cannot resolve, so a copy or move then
    // reports the destination as not found.
    const std::string to = op->pTo ? op->pTo : "";
    std::unique_ptr<IShellFileOpUI> ui = ShellPromptFileOpUI(op->fFlags);
    ShellFileOpResult result;
    switch (op->wFunc) {
    case FO_COPY:
    case FO_MOVE:
        result = ShellFileOperation(op->wFunc == FO_COPY ? ShellFileOp::Copy : ShellFileOp::Move, sources, to, *ui,
            op->fFlags & FOF_RENAMEONCOLLISION);
        break;
    case FO_DELETE:
        // FOF_ALLOWUNDO chooses the trash. Without it the items are deleted for good once
        // ConfirmDelete agrees.
        result = ShellFileOperation((op->fFlags & FOF_ALLOWUNDO) ? ShellFileOp::Trash : ShellFileOp::Delete, sources,
            "", *ui);
        break;
    case FO_RENAME:
        // A rename takes exactly one source and a destination, runs without the UI and leaves
        // fAnyOperationsAborted unchanged.
        if (sources.size() != 1 || to.empty())
            return static_cast<int>(ERROR_INVALID_PARAMETER);
        if (RenameNoReplace(sources[0], to) != 0)
            return static_cast<int>(Win32ErrorFromErrno(errno));
        return 0;
    default:
        return static_cast<int>(ERROR_INVALID_PARAMETER);
    }
    op->fAnyOperationsAborted = result.aborted ? TRUE : FALSE;
    // The caller receives the first recorded Win32 code, or ERROR_CANCELLED after a cancel.
    return static_cast<int>(result.error);
}
