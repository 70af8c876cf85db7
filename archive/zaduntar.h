// The TAR extractor TUnTar. A first pass walks the headers with the same
// reader the lister uses (every header's checksum tested, long names and
// pax records applied to the entry after them), a second pass copies each
// selected entry's data. TAR carries no checksum of the data: an entry
// passes when all its bytes were copied.
//
// Folders are created (with CreateStoredDirs); files are written with
// their time (pax fractions included) and their permission bits. A
// symbolic link is made as a link (other targets than files get its text
// as data); a hard link to a member this run wrote is made a hard link of
// that file, any other gets the content of the member it names, read
// again from the archive (never a name as data), and one naming no member
// before it fails alone (25192). A sparse file is written as the file it
// stands for: its segments at their offsets, the rest holes where the
// output is a file, zeros otherwise; a map that contradicts itself fails
// that entry (25114). A damaged header is reported (25114) and passed over
// to the next one; an archive that is cut is reported where it is (25114
// "Bad file header"), and the entries before the cut still extract; an
// entry whose data the cut takes fails and leaves no file. An entry of a
// type tar does not know is extracted as a file (25327 says so), a piece
// of a file continued from another volume is refused (25135), devices and
// FIFOs are not made (26800). Names cut at a NUL byte and entries without
// a name are said (25245), as the lister says them.
#pragma once

#include "archive/zadtar.h"
#include "archive/zadunbase.h"

#include <string>
#include <vector>

class TUnTar : public TUnBase {
public:
    using TUnBase::TUnBase;

    bool SupportsType(TArcType type) const override;
    void _Extract(TStream32*& inStream, TStream32* outStream) override;

    int BuildHeadArray(TStream32* inStream);
    void ProcessHeaders(TStream32* inStream, TStream32* outStream);
    bool OpenAndExtractFile(TStream32* inStream, TStream32* outStream, const TTarEntry& entry);

private:
    // The member whose data an entry writes: itself, or for a hard link the
    // file member it names (nullptr when there is none before it).
    const TTarEntry* ContentOf(const TTarEntry& e) const;
    // Copies a member's data (a sparse file's segments with their holes);
    // the bytes left unwritten.
    std::int64_t CopyContent(TStream32* in, TStream32*& outStream, const TTarEntry& content);
    bool WriteHole(TStream32*& outStream, std::int64_t length);
    std::vector<TTarEntry> m_entries;
    // Every file member of the archive, selected or not, for hard links;
    // m_linked[i]: index of entry i's content there (a file entry's own),
    // -1 for none.
    std::vector<TTarEntry> m_files;
    std::vector<int> m_linked;
    // Where this run wrote each member of m_files below the target folder
    // (empty: not written), for its hard links.
    std::vector<std::string> m_writtenRel;
};
