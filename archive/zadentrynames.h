// Names of entries that an archive stores without a usable one, handled the
// same way in every format, by the lister and the extractor alike:
//
// - A stored name that holds a NUL byte is taken up to that byte, as the
//   other tools take it (the C string it was meant to be), and the entry
//   says so; it never vanishes.
// - An entry stored with no name at all is listed and extracted as
//   "unnamed" (a second one of the archive "unnamed-2", and so on) and says
//   so with its place in the archive. A folder entry with no name is the
//   target folder itself and is passed over without a word.
#pragma once

#include <cstddef>
#include <string>

// The stored name up to its first NUL byte; cutAt is where that byte
// stood, or std::string::npos when the name holds none.
std::string NameBeforeNul(const std::string& stored, std::size_t& cutAt);
// What is said of a name that was cut at a NUL byte at cutAt.
std::string NulCutRemark(std::size_t cutAt);

// A name as a message shows it: whole up to 360 bytes; a longer one (a
// path thousands of folders deep) by its first and last 120 bytes around
// an ellipsis, cut where a UTF-8 character begins.
std::string NameForMessage(const std::string& name);

// The names given to the entries of one archive that are stored without a
// name, in the order the archive holds them. The lister and the extractor
// each keep one for their walk, so one entry has the same name in both.
class TUnnamedEntries {
public:
    // The name for the next entry without one: "unnamed", "unnamed-2", ...
    std::string Next();
    // What is said of the entry at place number (counted from 1 in the
    // archive) that was given the name given.
    static std::string Remark(int number, const std::string& given);

private:
    int m_given = 0;
};

// Counts the entries of one archive as a walk meets them and names those
// stored without a name, for a format whose names need nothing else.
class TEntryNaming {
public:
    // The name the next entry is listed and extracted under: its own, or
    // for an entry other than a folder that has none, the next unnamed one;
    // remark then says so, and is empty otherwise.
    std::string Of(std::string name, bool folder, std::string& remark);

private:
    int m_entries = 0;
    TUnnamedEntries m_unnamed;
};
