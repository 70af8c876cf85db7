// TAR headers, read the same way by the lister and the extractor.
//
// A TAR archive is a chain of 512-byte headers, each followed by its data
// padded to a multiple of 512 bytes:
//
//   offset size field
//        0  100 name (zero-terminated unless it fills the field)
//      100    8 mode          (octal text)
//      108    8 owner id      (octal text)
//      116    8 group id      (octal text)
//      124   12 size          (octal text, or base-256 when the top bit of the first byte is set)
//      136   12 mtime         (octal text or base-256, Unix seconds)
//      148    8 checksum      (octal text: the header's byte sum with this field as blanks)
//      156    1 typeflag      ('0' or NUL file, '1' hard link, '2' symbolic link, '3'/'4'
//                              character/block device, '5' folder, '6' FIFO, '7' contiguous
//                              file, 'D' GNU folder with its dump list as data, 'S' GNU sparse
//                              file, 'L'/'K' GNU long name/link, 'M' GNU file continued from
//                              another volume, 'x'/'X'/'g' pax records, 'A' Solaris ACL,
//                              'V' volume label)
//      157  100 linkname
//      257    8 magic         ("ustar\0" and "00" for POSIX; "ustar  \0" for GNU's formats)
//      345  155 prefix        (POSIX only: the folder part of a name too long for the name
//                              field; 131 bytes when "tar\0" ends the header)
//      345   24 GNU: the access and change times, in place of the prefix
//      386   96 GNU 'S': four (offset, size) pairs of 12 octal bytes each, the map of the
//                              data segments
//      482    1 GNU 'S': 1 when 512-byte blocks of 21 more pairs (and their own flag at
//                              504) follow the header, before the data
//      483   12 GNU 'S': the file's real size
//
// Numbers are read as GNU tar reads them: one NUL a writer left in front
// (the field before it overflowed) and blanks are passed over, octal digits
// end at a NUL or blank, a field without digits is 0, and a first byte with
// its top bit set starts a base-256 number. The checksum is the header's
// byte sum taken as unsigned bytes or, as old Sun and System V tars summed
// it, as signed ones; either is accepted.
//
// Only files, and types this reader does not know (which tar extracts as
// files), have data behind their header; a link, folder, device or FIFO has
// none whatever its size field says (old tars wrote the linked file's size
// into a hard link's header), except GNU's 'D' folder, whose dump list is
// passed over.
//
// Records that describe the entry after them (GNU long names and links, pax
// records, Solaris ACLs) are consumed by the reader and applied to that
// entry; they are never entries of their own, and the ACLs are not kept.
// A pax path or link holding a NUL byte is taken up to it, as tar takes it,
// and the entry says so; pax records that cannot be read are said too.
// pax records give the entry's path, link, size and
// modification time (seconds with a fraction), and GNU's sparse maps:
// format 0.0 as repeated GNU.sparse.offset/numbytes records, 0.1 as one
// GNU.sparse.map record, 1.0 as decimal lines at the start of the data
// (count, then offset and size per segment, padded to a block); the real
// name and size stand in GNU.sparse.name and GNU.sparse.size/realsize.
// A sparse file's data are its segments one after the other; the rest of
// the file is holes.
//
// A block that is no header (its checksum does not hold, or its size is no
// number) is damage: the reader says so and goes on at the next block that
// is a header, as tar does ("Skipping to next header"). A zero block, or
// the end of the file where a header would start, ends the archive (tar and
// bsdtar take an archive without its end blocks). An archive that ends
// anywhere else is cut, and the reader says where: inside a header, inside
// an entry's data or padding (the entry is given, with what is missing),
// inside a record, or after records whose member never comes.
#pragma once

#include "archive/zadconsts.h"
#include "archive/zadgbls.h"
#include "archive/zadstreams.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

inline constexpr int kTarBlock = 512;

// The sum of the 512 header bytes as unsigned values, with the 8 bytes of
// the checksum field counted as blanks.
std::uint32_t CalcCheckSum(const std::uint8_t* header);
// True when the checksum field holds the header's sum, of unsigned or of
// signed bytes (an all-zero block fails: its sum is 256).
bool ValidateTarHeader(const std::uint8_t* header);
// True for a block whose bytes outside the checksum field are all zero: the
// end of the archive.
bool IsTarZeroBlock(const std::uint8_t* block);
// A numeric field as GNU tar reads it (above). False when the field holds
// something else than a number, or one above 2^63 - 1; with allowNegative
// the base-256 form may be negative (times before 1970).
bool TarNumber(const std::uint8_t* field, int length, std::int64_t& value, bool allowNegative = false);

// One data segment of a sparse file: where it stands in the file.
struct TTarSegment {
    std::int64_t Offset = 0;
    std::int64_t Size = 0;
};

struct TTarEntry {
    std::string Name;      // '/' separated, without a trailing '/', as text (TTarReader)
    std::string LinkName;  // a symbolic link's text, or the member a hard link names (TTarReader)
    char Type = '0';
    std::int64_t Size = 0;  // bytes of data behind the header
    std::int64_t MTime = 0; // Unix seconds (negative before 1970)
    std::int32_t MTimeNs = 0;
    bool HasMTime = false;
    std::int32_t Mode = -1;  // the mode field's permission bits, -1 when it holds none
    std::uint32_t CheckSum = 0;
    std::int64_t HeaderOffset = 0;  // the entry's own header (after any long-name records)
    std::int64_t DataOffset = 0;
    // A sparse file: its real size and its segments, whose bytes follow one
    // another from SegmentsOffset. SparseBad: a map that contradicts itself
    // or the data (segments out of order, past the real size, more bytes
    // than the entry holds).
    bool Sparse = false;
    bool SparseBad = false;
    std::int64_t RealSize = 0;
    std::int64_t SegmentsOffset = 0;
    std::vector<TTarSegment> Segments;
    // A type this reader does not know: its data are taken for a file's.
    bool UnknownType = false;
    // The fields whose text is no number ("mode", "modification time"): the
    // entry is read without them.
    std::string OddFields;
    // The member's place in the archive, counted from 1 (records not counted).
    int Number = 0;
    // What its header or the records before it hold that is odd (a name cut
    // at a NUL byte, records that cannot be read), as (code, words) to report.
    std::vector<std::pair<int, std::string>> Remarks;
    // Why the archive ends inside this entry, empty when it does not: its
    // data are cut (DataCut: the bytes are not all there) or only the
    // padding after them.
    std::string Cut;
    bool DataCut = false;
    bool IsDir() const { return Type == '5' || Type == 'D'; }
    bool IsLink() const { return Type == '1' || Type == '2'; }
    bool IsHardLink() const { return Type == '1'; }
    bool IsFile() const { return Type == 0 || Type == '0' || Type == '7' || Type == 'S' || UnknownType; }
    // GNU 'M': the rest of a file whose beginning is on an earlier volume.
    bool IsContinued() const { return Type == 'M'; }
    // The size of the file the entry stands for (a sparse file's real size).
    std::int64_t FileSize() const { return Sparse ? RealSize : Size; }
    // Files, links and folders are entries; devices and FIFOs are not.
    bool Listed() const;
};

// The entry's mode with its file type bits (folder, symbolic link, file; a
// hard link is a file), 0 when the mode field holds none.
std::uint32_t TarUnixMode(const TTarEntry& e);
// What an entry with odd fields lacks, in words for a report.
std::string TarOddFieldsText(const TTarEntry& e);

// An entry without a name is given one (TUnnamedEntries, with a remark);
// false for a folder without one, which is the target folder itself and no
// entry to list or extract.
class TUnnamedEntries;
bool NameTarEntry(TTarEntry& e, TUnnamedEntries& unnamed);

// Walks the headers from a position. Next gives the next entry, with any
// long-name and pax records before it applied.
//
// Names are the writing system's bytes: UTF-8 on the systems that write TAR
// today; other systems wrote a legacy character set, which is judged from
// all the names of the archive together (TNameDecoder, with the names' '\'
// kept as a character). A name that is no UTF-8 is read in the judged page,
// and has its bytes escaped (EscapeInvalidUtf8) where there is none or it is
// no text of it; a link's text is read the same way, and otherwise stays as
// stored, to be written as such. pax records are UTF-8 by definition, but
// GNU tar stores a name it cannot convert there as its bytes, without
// saying hdrcharset=BINARY: such a path is read as the others are.
class TTarReader {
public:
    // Entry: an entry was read (it may be cut: TTarEntry::Cut). End: a zero
    // block, the end of the file where a header would start, or the end
    // after a cut entry. Damaged: blocks from DamagedAt() were no header;
    // the walk goes on at Position(). Cut: the archive ends where it cannot
    // (inside a header or record, or before the member records describe);
    // the walk ends. Damage() says why for the last two.
    enum class TStep { Entry, End, Damaged, Cut };
    TTarReader(TStream32& stream, std::int64_t position, const TNameDecoder& names, bool translate,
               int membersBefore = 0);
    TStep Next(TTarEntry& entry);
    // The text of the last volume label read (GNU 'V'), empty when none was.
    const std::string& VolumeLabel() const { return m_label; }
    // Where the header after the last entry given stands.
    std::int64_t Position() const { return m_pos; }
    // The members given so far, with those counted before the reader began.
    int Members() const { return m_members; }
    // Why the header at the damage is none and where the walk goes on, or
    // where and how the archive is cut, in words for a report.
    std::string Damage() const;

private:
    bool ReadData(std::int64_t offset, std::int64_t size, std::string& data);
    // GNU 'S': the pairs of the header and of the extension blocks after it;
    // moves dataAt past those blocks. False when the blocks run past the end.
    bool ReadGnuSparse(const std::uint8_t* header, std::int64_t& dataAt, TTarEntry& e);
    // pax 1.0: the map at the start of the data.
    void ReadSparseMap(TTarEntry& e);
    // Passes over the blocks after a damaged header at `at` up to the next
    // header, zero block or the end of the file.
    TStep SkipDamage(std::int64_t at, const char* why);
    TStep CutAt(std::string words);
    TStream32& m_stream;
    TNameDecoder m_names;
    bool m_translate;
    std::int64_t m_size;
    std::int64_t m_pos;
    int m_members;
    // An entry given was cut: the archive has nothing more.
    bool m_ended = false;
    std::int64_t m_damagedAt = -1;
    const char* m_damage = "";
    std::string m_cut;  // the words of the last Cut step
    std::string m_label;
};
