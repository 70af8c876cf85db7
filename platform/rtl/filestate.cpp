/*
 * Turns stat results into TFileState snapshots of a file's device, inode, size and nanosecond
 * modification time, and compares a stored snapshot with the file as it is now. A failed stat
 * yields a default-constructed state.
 */
#include "filestate.h"

#include <cerrno>
#include <sys/stat.h>

namespace {

TFileState StateOf(const struct stat& st)
{
    TFileState s;
    s.Exists = true;
    s.Device = static_cast<std::uint64_t>(st.st_dev);
    s.Inode = static_cast<std::uint64_t>(st.st_ino);
    s.Size = static_cast<std::int64_t>(st.st_size);
    s.ModifiedSeconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    s.ModifiedNanoseconds = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
    return s;
}

}  // namespace

TFileState FileStateOf(const std::string& fileName)
{
    struct stat st {};
    return ::stat(fileName.c_str(), &st) == 0 ? StateOf(st) : TFileState{};
}

TFileState FileStateOfHandle(int handle)
{
    struct stat st {};
    return handle >= 0 && ::fstat(handle, &st) == 0 ? StateOf(st) : TFileState{};
}

TFileChange FileChangeSince(const std::string& fileName, const TFileState& read)
{
    // A state with no file behind it always answers None.
    if (!read.Exists)
        return TFileChange::None;
    struct stat st {};
    // A vanished name or path answers Removed; any other stat failure, such as a refused
    // permission, answers Changed.
    if (::stat(fileName.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? TFileChange::Removed : TFileChange::Changed;
    return StateOf(st) == read ? TFileChange::None : TFileChange::Changed;
}
