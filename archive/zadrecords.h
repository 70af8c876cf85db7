// The headers of the ARC, PAK, cabinet, RAR, ACE, HA and MsGZ archives as
// the lister reads them, and the ARC and RAR header readers the extractors
// share with it. Every reader takes the bytes it was given and a length,
// and never looks past them.
#pragma once

#include "archive/zadgbls.h"

#include <cstdint>
#include <string>
#include <vector>

class TVirOV;
class TStream32;
class TZipCommon;

// ---- ARC and PAK ------------------------------------------------------------------------

// A 29-byte ARC header. Method 1 (the oldest stored form) has no unpacked
// size: its header is 25 bytes and both sizes are the packed size.
struct TArcHeader {
    static constexpr int kSize = 29;
    static constexpr int kOldSize = 25;
    std::uint8_t Signature = 0;
    std::uint8_t Method = 0;
    std::string Name;  // up to the first zero of the 13 name bytes (empty without one)
    std::uint32_t PackedSize = 0;
    std::uint32_t DateTime = 0;  // DOS date low, DOS time high
    std::uint16_t Crc = 0;
    std::uint32_t UnpackedSize = 0;

    // Reads the header from the n bytes at p (n below 29 leaves the fields
    // beyond it as 0).
    static TArcHeader Parse(const std::uint8_t* p, int n);
    int HeaderSize() const { return Method == 1 ? kOldSize : kSize; }
    // The usual DOS date-time (time low, date high).
    std::int32_t DosDateTime() const { return static_cast<std::int32_t>((DateTime >> 16) | (DateTime << 16)); }
    bool IsDirectory() const { return Method == 30; }
};

// Whether an ARC walk goes on at a header of this signature and method
// (PAK archives end only at method 0).
bool ArcWalkGoesOn(const TArcHeader& h, bool pak);
// Why an ARC walk that stopped at pos of a file of size bytes, where got
// bytes p were read, stopped on damage: the entry before it claims data past
// the end of the file, or ends where no header follows; either is told as
// its size field's damage. "" for a regular end (the end mark, the end of
// the file).
std::string ArcWalkEndRemark(const std::uint8_t* p, int got, std::int64_t pos, std::int64_t size);

// ---- cabinets -----------------------------------------------------------------------------

// What a cabinet's header says of it and of its set.
struct TCabinetSetInfo {
    WORD Flags = 0;  // 1: a previous cabinet, 2: a next one, 4: reserved areas
    int Files = 0;
    BYTE Minor = 0, Major = 0;
    WORD SetId = 0;
    WORD Index = 0;  // in the set, the first being 0
    std::uint32_t FirstFile = 0;  // the first file entry's offset
    int Folders = 0;
    // Where the folder entries end, from the cabinet's start: where a
    // sound header puts its first file entry.
    std::int64_t FoldersEnd = 0;
    // Where the first of the folders' data begins, from the cabinet's start.
    std::uint32_t DataStart = 0;
    WORD FirstMethod = 0;
    std::string PrevCabinet, PrevDisk, NextCabinet, NextDisk;
    bool HasPrevious() const { return (Flags & 0x01) && !PrevCabinet.empty(); }
};
// A cabinet file entry's name as shown and written: attribute 0x80 marks a
// name stored in UTF-8; any other is in its writer's code page, read in the
// one the archive's names were judged to be in (TZipCommon::NameDecoder).
std::string CabinetEntryName(const TZipCommon& c, const std::string& raw, WORD attributes);
// Whether a cabinet file entry stands for a folder: attribute 0x10 with no
// data. The format stores no folders; an entry that declares data is a
// file whatever its attributes say (a damaged attribute word).
bool CabinetEntryIsFolder(WORD attributes, std::int64_t size);
// Reads the header of the cabinet at start; false when there is none.
bool ReadCabinetSetInfo(TStream32& stream, std::int64_t start, std::int64_t fileSize, TCabinetSetInfo& info);
// A cabinet file entry as its header stores it.
struct TCabinetFileEntry {
    std::string RawName;
    std::uint32_t Size = 0;
    WORD Folder = 0;  // 0xFFFD and 0xFFFF: continued from the cabinet before
    WORD Attributes = 0;
    bool ContinuedFromPrevious() const { return Folder == 0xFFFD || Folder == 0xFFFF; }
};
// The file entries of the cabinet at start, read where its header puts
// them, as many as are whole. cutAt is where the file ended inside one (-1
// when it did not).
std::vector<TCabinetFileEntry> ReadCabinetFileEntries(TStream32& stream, std::int64_t start, std::int64_t fileSize,
                                                      const TCabinetSetInfo& info, std::int64_t& cutAt);
// A view of a cabinet in which its file entries follow its folder entries,
// as a decoder that looks for them nowhere else needs them: the view's
// bytes [To, To + Length) are the file's [From, From + Length), and its
// offset of the file entries says To. Length 0: no view is needed (the
// entries are there) or none can be made (an entry is cut off, or the
// folders' data lie where the entries would go).
struct TCabinetEntriesMove {
    std::int64_t To = 0, From = 0, Length = 0;
};
TCabinetEntriesMove CabinetEntriesMove(TStream32& stream, std::int64_t start, std::int64_t fileSize);
// What in a cabinet's header keeps a reader from its files, "" when nothing
// seen: file entries away from the end of the folder entries (where the
// decoder reads them, when no view can move them), no folder or file at all, file entries cut off at
// cutAt (-1 when whole).
std::string CabinetHeaderFault(const TCabinetSetInfo& info, std::int64_t cutAt);
// Where a set of cabinets begins, followed back from one of its cabinets.
struct TCabinetSetStart {
    // The set's first cabinet, or the earliest reached when the way back
    // is broken (the cabinet itself when none before it could be had).
    std::string First;
    // Why the way back is broken: 25901 a cabinet before it is missing,
    // 25904 one is of another set (File names it); 0 when it is not.
    int Code = 0;
    std::string File, Remark;
};
// Follows the previous-cabinet names back from the cabinet at path (its
// header at start): each only a file-name part, in the set's folder, of the
// same set and naming the one after it as its next.
TCabinetSetStart CabinetSetBeginning(const std::string& path, std::int64_t start);

// ---- RAR (the 1.5 to 4 format) --------------------------------------------------------------

// The fixed part of a RAR file header (type 0x74) and its name.
struct TRarFileHeader {
    static constexpr int kBlockSize = 7;
    static constexpr int kFixedSize = 32;
    std::uint16_t HeadCrc = 0;
    std::uint8_t Type = 0;
    std::uint16_t Flags = 0;
    std::uint16_t HeadSize = 0;
    std::uint64_t PackedSize = 0;  // with the high part when flag 0x100 is set
    std::uint64_t UnpackedSize = 0;
    std::uint8_t HostOS = 0;
    std::uint32_t FileCrc = 0;
    std::uint32_t DosDateTime = 0;
    std::uint8_t UnpackVersion = 0;
    std::uint8_t Method = 0;
    std::uint16_t NameSize = 0;
    std::uint32_t Attributes = 0;
    std::string RawName;  // NameSize bytes, read within the header
    // The modification time to the second and below, from the extended
    // times (flag 0x1000) of RAR 2.9 and later; not known without them.
    TUnixTime MTime;

    bool ContinuedFromPrevious() const { return Flags & 0x01; }
    bool ContinuedInNext() const { return Flags & 0x02; }
    bool IsEncrypted() const { return Flags & 0x04; }
    bool IsUnicode() const { return Flags & 0x200; }
    // The attributes as the library shows them: Unix modes become 16 or 32.
    std::uint32_t WindowsAttributes() const;
    // A Unix host's permission bits of a regular file (none for others).
    TEntryStamp Stamp() const;
    bool IsDirectory() const;
    // A Unix host's symbolic link: its data are the link's text.
    bool IsSymbolicLink() const { return HostOS == 3 && (Attributes & 0170000) == 0120000; }
};

// Whether a RAR archive of the format 5 starts at start ("Rar!" 1A 07 01
// 00), which neither the walk nor the RAR library reads.
bool IsRar5(TStream32& stream, std::int64_t start);
// What the lister and the extractor say of such an archive.
inline constexpr const char* kRar5Remark = "RAR 5 archives are not supported";

// What one block of a RAR walk is.
enum class TRarBlock { File, Skip, End, Bad, Cut };

// Reads the block at pos of a RAR 1.5-4 archive. File: h holds the file
// header and its name; Skip: a block to step over to next; End: the walk
// ends (a block without the long-block flag other than a comment or a main
// header, a zero size); Bad: the block
// contradicts itself (its name runs past its header, a size too small for
// its fields); Cut: it runs past the end of the stream, or the stream ends
// within the 7 bytes every block starts with (a stream that ends exactly
// where a block would start ends the walk cleanly, as archives without an
// end block do).
// The modification time of a file header's extended times, read from at
// (after its name) up to end (the end of the header).
TUnixTime RarExtendedMTime(TStream32& stream, std::int64_t at, std::int64_t end, const TRarFileHeader& h);
// The first 7 bytes of the file header h at pos as the RAR library can read
// them, where it would refuse the header as stored: flagged as holding
// extended times (0x1000) that its size leaves no room for, which RAR, unar
// and 7z read past, the flag is cleared and the header CRC made to cover
// the header so. Empty where the library reads the header as it is, or
// where its CRC does not hold as stored (damage is not dressed up).
std::string RarHeaderWithoutMissingTimes(TStream32& stream, std::int64_t pos, const TRarFileHeader& h);
TRarBlock ReadRarBlock(TStream32& stream, std::int64_t pos, std::int64_t size, TRarFileHeader& h, std::int64_t& next);
// What the lister and the extractor both say of a walk that ended at a Bad
// or Cut block found at offset (counted from the archive's start).
std::string RarWalkEndRemark(TRarBlock kind, std::int64_t offset);
// Whether the stream holds the marker of a RAR 1.5-4 archive at start but
// ends before that marker's main header does: a cut archive, said as such,
// not a file of another kind.
bool RarMainHeaderCut(TStream32& stream, std::int64_t start);
inline constexpr const char* kRarMainHeaderCutRemark = "the archive ends inside its main header";
inline constexpr const char* kRarNoMainHeaderRemark = "no main header follows the RAR marker";
// Why no walk begins at start, where RarFirstBlock finds no archive: RAR 5
// (25328), a main header cut (25236), a marker followed by another block
// than the main header, or no marker (25114); the message and its remark.
struct TRarRefusal {
    int code;
    const char* remark;
};
TRarRefusal RarRefusal(TStream32& stream, std::int64_t start);
// Whether the header CRC of the file header h, read at pos, holds (its low
// 16 bits of the CRC-32 of the header after the CRC field, up to a RAR 2.0
// file comment the header holds).
bool RarHeaderCrcHolds(TStream32& stream, std::int64_t pos, const TRarFileHeader& h);
// Where the first block after the marker and main header of a RAR archive
// at start lies; -1 when there is no 1.5-4 RAR archive there (a RAR 5
// archive is none) or its main header runs past the end of the file.
std::int64_t RarFirstBlock(TStream32& stream, std::int64_t start);
// The flags of the main header of the RAR archive at start (0x01 a volume
// of a set, 0x08 solid, 0x100 the set's first volume); -1 when there is no
// 1.5-4 RAR archive there.
int RarMainFlags(TStream32& stream, std::int64_t start);
// The name of a file header as the library shows it ('/' separators).
// A Unicode name cut short is taken as far as it decodes, or as the plain
// name stored beside it where that goes on from what decoded; remark, when
// given, says so ("" for a name read whole).
std::string RarEntryName(const TZipCommon& c, const TRarFileHeader& h, std::string* remark = nullptr);
// What the lister and the extractor say of an archive whose headers are
// encrypted: the names of its entries are hidden.
inline constexpr const char* kRarEncryptedHeadersRemark =
    "its headers are encrypted, which the RAR library cannot read: not even the names of its entries can be shown";

// ---- the lister ---------------------------------------------------------------------------

// Gives the lister the steps of the formats of this file.
void RegisterRecordListFormats();

// For the format steps: counts and reports the current entry when the masks
// select it (a folder is shown only with ShowEmptyDirs and never counted),
// and resets the entry fields a header may not set.
void ReportEntry(TVirOV& v, std::int64_t offset, bool isDir, std::int64_t unpacked, std::int64_t packed);
void ClearEntry(TVirOV& v);
