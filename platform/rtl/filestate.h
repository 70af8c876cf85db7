// What a file was when a program read it or last wrote it: enough to tell,
// before the program saves over it, whether another program has written to
// it, replaced it or removed it since (a log another program appends to, a
// document edited elsewhere meanwhile), so that the save can ask first
// instead of throwing that work away.
#pragma once

#include <cstdint>
#include <string>

struct TFileState {
    bool Exists = false;
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    std::int64_t Size = 0;
    std::int64_t ModifiedSeconds = 0;
    std::int64_t ModifiedNanoseconds = 0;

    bool operator==(const TFileState&) const = default;
};

// The state of the file a name leads to (symbolic links followed); one that
// does not Exist when there is none.
TFileState FileStateOf(const std::string& fileName);
// The state of a file open as a handle of the class library's file
// functions (a stream's Handle()).
TFileState FileStateOfHandle(int handle);

// How a file stands against the state it was read in.
enum class TFileChange {
    None,      // as it was read, or it was never read (no state to compare)
    Changed,   // written to since, or replaced by another file of its name
    Removed,   // deleted or moved away since
};
TFileChange FileChangeSince(const std::string& fileName, const TFileState& read);
