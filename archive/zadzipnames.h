// The name and kind of a ZIP entry as the lister and the extractor give
// them, one routine for both walks (the central directory's and the local
// headers'):
//
// - The stored name is read in its character set (ZipEntryName) and taken
//   up to a NUL byte it holds, as unzip and bsdtar take it; an entry stored
//   without a name is listed and extracted as "unnamed" ("unnamed-2" ...);
//   both say so (zadentrynames, shared with the other formats).
// - A name ending in '/' is a folder. Otherwise a Unix host's mode, where
//   it holds a kind of file, says whether the entry is one; failing that the
//   DOS folder bit does, for an entry without data or size: a writer that
//   set every DOS bit on an empty file made a file, as every other reader
//   takes it.
#pragma once

#include "archive/zadentrynames.h"
#include "archive/zadheaders.h"

#include <cstdint>
#include <string>

bool ZipIsFolder(const std::string& name, std::uint16_t versionMadeBy, std::uint32_t externalAttr, std::int64_t packed,
                 std::int64_t unpacked);

// The names of one archive's entries, in the order a walk meets them.
class TZipEntryNames {
public:
    // The name of the next entry (decoded as ZipEntryName decodes it);
    // remark says what was made of a name that was cut or missing, and is
    // empty otherwise. A folder stored without a name (the target folder
    // itself) keeps its empty name, without a remark.
    std::string Of(const std::string& rawName, std::uint16_t flags, TNameCoding hostCoding, const TNameDecoder& names,
                   bool translate, const std::uint8_t* extra, std::size_t extraLen, bool folder, std::string& remark);

private:
    int m_entries = 0;
    TUnnamedEntries m_unnamed;
};
