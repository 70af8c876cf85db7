// File operations: the one way the program opens a file to read its
// contents, copy and move that never replace a file, and a file's size and
// time. Failures set GetLastError through the one errno mapping.
#pragma once

#include "win/wintypes.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

// Opens a file for reading only when it is a regular file, and never waits
// doing so. Every viewer, export and copy opens its source here: a named
// pipe would block the open until a writer comes (the user-interface thread
// with it), and a device such as /dev/zero never ends. A path that already
// names no regular file is not opened at all (opening a device can act on
// it); one swapped for a pipe meanwhile is opened without blocking
// (O_NONBLOCK), looked at with fstat and closed again. Answers a descriptor
// in ordinary blocking mode, or -1 with the last error set: the open's own
// error, ERROR_ACCESS_DENIED for a folder, ERROR_OPEN_FAILED for a pipe,
// socket or device.
int OpenRegularFile(const std::string& fileName);
// Whether a file can be read at all, as OpenRegularFile would open it (it is
// opened and closed again): true with its size, false with the last error
// set (the system's reason: no such file, too many levels of symbolic links,
// permission denied, ERROR_OPEN_FAILED for no regular file).
bool ProbeRegularFile(const std::string& fileName, std::int64_t& size);
// OpenRegularFile as a C stream for reading ("rb"); null with the last
// error set when the file is refused or cannot be opened.
std::FILE* OpenRegularFileStream(const std::string& fileName);

// Renames a file, link or folder, never replacing what is under the new
// name, also in a race with another program. Answers 0, or -1 with errno
// set (EEXIST when the new name is taken). Every rename of the program that
// may not replace goes through here. The kernel's RENAME_NOREPLACE does it
// in one step; file systems that refuse that flag (FUSE mounts such as
// NTFS through ntfs-3g and FAT or exFAT through FUSE, NFS, SMB: EINVAL)
// get the same promise another way: a file is given its new name as a hard
// link, which the file system refuses when the name is taken, and only then
// loses the old one; where there are no hard links (FAT) and for folders,
// the new name is checked to be free and the rename done while the program
// holds a lock of the target's folder that every such rename of it takes.
int RenameNoReplace(const std::string& from, const std::string& to);

// How RenameNoReplace finds the file system, for tests: as it is, or as one
// that refuses RENAME_NOREPLACE (EINVAL), or also hard links (EPERM).
enum class TRenameSupport { AsItIs, NoNoReplaceFlag, NoNoReplaceFlagNoLinks };
void SetRenameSupportForTest(TRenameSupport support);

// Copies a file as CopyFile with fail-if-exists does: an existing target is
// never replaced (error 80), a failed copy leaves no target behind, and the
// copy keeps the source's modification time.
bool CopyFileNoReplace(const std::string& from, const std::string& to);
// Moves a file without replacing an existing target (error 80); across file
// systems it copies, then removes the source once the copy is complete.
// Within a file system it renames through RenameNoReplace.
bool MoveFileNoReplace(const std::string& from, const std::string& to);
// Size and modification time of an existing file (not following a final
// symbolic link is not wanted here: links are followed). False when absent.
bool FileSizeAndTime(const std::string& fileName, std::int64_t& size, std::time_t& modified);
// What tells one state of a file from another: the file (device and
// inode), its size and its modification time to the nanosecond. Two stamps
// that differ belong to another file, or to the same file written since.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
    bool operator==(const FileStamp&) const = default;
};
// The stamp of an open stream's file as it is now; false when it cannot
// be read (the last error set).
bool StampOfStream(std::FILE* stream, FileStamp& stamp);

// True when both names lead to one existing file (the same device and inode,
// links followed): a second name, a link or another spelling of a path.
// A tool that writes one file from another refuses such a pair.
bool IsSameFile(const std::string& a, const std::string& b);
