#include "zadrecords.h"

#include "archive/zadcrc.h"
#include "archive/zadgbls.h"
#include "archive/zadheaders.h"
#include "archive/zadrarvolumes.h"
#include "archive/zadstreams.h"
#include "archive/zadvirov.h"
#include "archive/zadvolume.h"
#include "rar/unrar.h"
#include "rtl/findfile.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

// ---- ARC and PAK ------------------------------------------------------------------------

TArcHeader TArcHeader::Parse(const std::uint8_t* p, int n)
{
    std::uint8_t b[kSize] = {};
    std::memcpy(b, p, static_cast<size_t>(std::clamp(n, 0, kSize)));
    TArcHeader h;
    h.Signature = b[0];
    h.Method = b[1];
    const auto* name = reinterpret_cast<const char*>(b + 2);
    const void* zero = std::memchr(name, 0, 13);
    if (zero)
        h.Name.assign(name, static_cast<const char*>(zero));
    h.PackedSize = LoadLe32(b + 15);
    h.DateTime = LoadLe32(b + 19);
    h.Crc = LoadLe16(b + 23);
    h.UnpackedSize = h.Method == 1 ? h.PackedSize : LoadLe32(b + 25);
    return h;
}

bool ArcWalkGoesOn(const TArcHeader& h, bool pak)
{
    if (h.Signature != 0x1A || h.Method == 0)
        return false;
    return pak || h.Method != 31;
}

std::string ArcWalkEndRemark(const std::uint8_t* p, int got, std::int64_t pos, std::int64_t size)
{
    if (pos > size)
        return "the last entry's data would run " + std::to_string(pos - size) +
               " bytes past the end of the archive: its size field is damaged, or the archive is cut";
    if (pos < size && got > 0 && p[0] != 0x1A)
        return "no header at offset " + std::to_string(pos) +
               ", where the data of the entry before it end: that entry's size field is damaged";
    return {};
}

// ---- RAR ----------------------------------------------------------------------------------

namespace {

constexpr std::uint8_t kRarMarker[7] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};

bool ReadAt(TStream32& s, std::int64_t pos, void* buf, std::int32_t n) { return TVirOV::ReadAt(s, pos, buf, n); }


// The characters of a UTF-8 text: its bytes that begin one.
size_t Utf8CharCount(const std::string& text)
{
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char b) { return (b & 0xC0) != 0x80; }));
}

bool ReadZeroText(TStream32& s, std::int64_t pos, std::int64_t fileSize, int maxLen, std::string& text, bool* cut = nullptr)
{
    if (cut)
        *cut = fileSize - pos < maxLen + 1;
    const std::int64_t room = std::min<std::int64_t>(maxLen + 1, fileSize - pos);
    if (room <= 0)
        return false;
    std::string buf(static_cast<size_t>(room), '\0');
    if (!ReadAt(s, pos, buf.data(), static_cast<std::int32_t>(room)))
        return false;
    const size_t zero = buf.find('\0');
    if (zero == std::string::npos)
        return false;
    text = buf.substr(0, zero);
    return true;
}
}  // namespace

std::uint32_t TRarFileHeader::WindowsAttributes() const
{
    if (HostOS == 3)
        return (Attributes & 0x4000) ? 0x10 : 0x20;
    return Attributes;
}

TUnixTime RarExtendedMTime(TStream32& stream, std::int64_t at, std::int64_t end, const TRarFileHeader& h)
{
    // After the name: the salt (flag 0x400, 8 bytes), then the extended
    // times (flag 0x1000): a 16-bit word of four 4-bit fields, the
    // modification time's in the top one. A field with bit 8 holds a time:
    // the modification time is the header's DOS time (its own DOS time is
    // not repeated), bit 4 adds the second the DOS time cannot hold, and
    // the low two bits count the bytes of a fraction in 100 ns units, most
    // significant last. Every byte is read within the header.
    if (!(h.Flags & 0x1000))
        return {};
    if (h.Flags & 0x400)
        at += 8;
    std::uint8_t b[5] = {};
    if (end - at < 2 || !ReadAt(stream, at, b, 2))
        return {};
    const unsigned field = LoadLe16(b) >> 12;
    if (!(field & 8))
        return {};
    const int count = static_cast<int>(field & 3);
    if (end - at - 2 < count || (count > 0 && !ReadAt(stream, at + 2, b + 2, count)))
        return {};
    std::uint32_t units = 0;
    for (int j = 0; j < count; ++j)
        units |= static_cast<std::uint32_t>(b[2 + j]) << ((j + 3 - count) * 8);
    if (units >= 10000000)
        return {};
    const std::int64_t seconds = DosDateToUnix(zadConvertDate(static_cast<std::int32_t>(h.DosDateTime))) + ((field & 4) ? 1 : 0);
    return UnixTime(seconds, static_cast<std::int32_t>(units * 100));
}

std::string RarHeaderWithoutMissingTimes(TStream32& stream, std::int64_t pos, const TRarFileHeader& h)
{
    constexpr std::uint16_t kExtendedTimes = 0x1000;
    if (h.Type != 0x74 || !(h.Flags & kExtendedTimes) || h.HeadSize < TRarFileHeader::kFixedSize)
        return {};
    std::vector<std::uint8_t> b(h.HeadSize);
    if (!ReadAt(stream, pos, b.data(), h.HeadSize))
        return {};
    // After the name (and a salt, flag 0x400): a 16-bit word of four 4-bit
    // fields, modification, creation, access and archiving time; a field
    // with bit 8 holds a time, the DOS time of all but the first, then as
    // many bytes of fraction as its low two bits say.
    size_t at = TRarFileHeader::kFixedSize + ((h.Flags & 0x100) ? 8 : 0) + h.NameSize + ((h.Flags & 0x400) ? 8 : 0);
    bool fits = at + 2 <= b.size();
    if (fits) {
        const unsigned fields = LoadLe16(b.data() + at);
        at += 2;
        for (int i = 0; i < 4; ++i) {
            const unsigned field = (fields >> ((3 - i) * 4)) & 0xF;
            if (field & 8)
                at += (i == 0 ? 0 : 4) + (field & 3);
        }
        fits = at <= b.size();
    }
    if (fits || !RarHeaderCrcHolds(stream, pos, h))
        return {};
    b[4] = static_cast<std::uint8_t>(b[4] & ~(kExtendedTimes >> 8));
    const std::uint32_t crc = Crc32_buf(b.data() + 2, b.size() - 2, CRC_MASK) ^ CRC_MASK;
    b[0] = static_cast<std::uint8_t>(crc);
    b[1] = static_cast<std::uint8_t>(crc >> 8);
    return std::string(reinterpret_cast<const char*>(b.data()), TRarFileHeader::kBlockSize);
}

bool RarHeaderCrcHolds(TStream32& stream, std::int64_t pos, const TRarFileHeader& h)
{
    std::vector<std::uint8_t> b(h.HeadSize);
    if (h.HeadSize < TRarFileHeader::kBlockSize || !ReadAt(stream, pos, b.data(), h.HeadSize))
        return false;
    const auto holds = [&](size_t end) {
        const std::uint32_t crc = Crc32_buf(b.data() + 2, end - 2, CRC_MASK) ^ CRC_MASK;
        return static_cast<std::uint16_t>(crc) == h.HeadCrc;
    };
    if (holds(b.size()))
        return true;
    // RAR 2.0 keeps a file's comment (flag 0x08) as a block of its own at
    // the end of the file header, after the name, and the header's CRC
    // covers the header up to it.
    constexpr std::uint16_t kFileComment = 0x08;
    const size_t nameAt = TRarFileHeader::kFixedSize + ((h.Flags & 0x100) ? 8 : 0);
    const size_t beforeComment = nameAt + h.NameSize;
    return h.Type == 0x74 && (h.Flags & kFileComment) && beforeComment < b.size() && holds(beforeComment);
}

TEntryStamp TRarFileHeader::Stamp() const
{
    TEntryStamp s;
    s.Time = MTime;
    if (HostOS == 3 && (Attributes & 0170000) == 0100000)
        s.Mode = static_cast<std::int32_t>(Attributes & 0777);
    return s;
}

bool TRarFileHeader::IsDirectory() const { return (Flags & 0xE0) == 0xE0 || (WindowsAttributes() & 0x10); }

bool IsRar5(TStream32& stream, std::int64_t start)
{
    std::uint8_t b[8];
    return ReadAt(stream, start, b, sizeof b) && std::memcmp(b, "Rar!\x1A\x07\x01\x00", 8) == 0;
}

namespace {

// The last of the marker blocks at start: a marker written twice stands
// before the main header as RAR and libarchive read past it.
std::int64_t LastRarMarker(TStream32& stream, std::int64_t start)
{
    constexpr int kMaxRepeats = 16;
    std::uint8_t b[7];
    for (int i = 0; i < kMaxRepeats && ReadAt(stream, start + 7, b, 7) && std::memcmp(b, kRarMarker, 7) == 0; ++i)
        start += 7;
    return start;
}

}  // namespace

std::int64_t RarFirstBlock(TStream32& stream, std::int64_t start)
{
    start = LastRarMarker(stream, start);
    std::uint8_t b[7 + 13];
    if (!ReadAt(stream, start, b, sizeof b) || std::memcmp(b, kRarMarker, 7) != 0 || b[7 + 2] != 0x73)
        return -1;
    const std::uint16_t mainSize = LoadLe16(b + 7 + 5);
    // A main header that runs past the end of the file is one cut short
    // (or a size field damaged): no block of the archive follows it.
    if (mainSize < 7 || mainSize > stream.Size() - start - 7)
        return -1;
    return start + 7 + mainSize;
}

bool RarMainHeaderCut(TStream32& stream, std::int64_t start)
{
    start = LastRarMarker(stream, start);
    std::uint8_t b[7 + 7];
    if (!ReadAt(stream, start, b, 7) || std::memcmp(b, kRarMarker, 7) != 0)
        return false;
    const std::int64_t left = stream.Size() - start - 7;
    if (left < 7)
        return true;
    return ReadAt(stream, start, b, sizeof b) && b[7 + 2] == 0x73 && left < LoadLe16(b + 7 + 5);
}

TRarRefusal RarRefusal(TStream32& stream, std::int64_t start)
{
    if (IsRar5(stream, start))
        return {E_UNSUPPORTEDVERSION, kRar5Remark};
    if (RarMainHeaderCut(stream, start))
        return {E_READERR, kRarMainHeaderCutRemark};
    start = LastRarMarker(stream, start);
    std::uint8_t b[7 + 3];
    if (ReadAt(stream, start, b, sizeof b) && std::memcmp(b, kRarMarker, 7) == 0 && b[7 + 2] != 0x73)
        return {E_BADHEADR, kRarNoMainHeaderRemark};
    return {E_BADHEADR, ""};
}

std::string RarWalkEndRemark(TRarBlock kind, std::int64_t offset)
{
    const std::string at = std::to_string(offset);
    return kind == TRarBlock::Cut ? "the archive ends inside the block at offset " + at
                                  : "the block at offset " + at + " contradicts its own sizes; the walk ends there";
}

int RarMainFlags(TStream32& stream, std::int64_t start)
{
    std::uint8_t b[7 + 13];
    if (RarFirstBlock(stream, start) < 0 || !ReadAt(stream, LastRarMarker(stream, start), b, sizeof b))
        return -1;
    return LoadLe16(b + 7 + 3);
}

TRarBlock ReadRarBlock(TStream32& stream, std::int64_t pos, std::int64_t size, TRarFileHeader& h, std::int64_t& next)
{
    h = TRarFileHeader{};
    std::uint8_t b[TRarFileHeader::kFixedSize + 8] = {};
    if (pos < 0 || pos == size)
        return TRarBlock::End;
    if (size - pos < TRarFileHeader::kBlockSize || !ReadAt(stream, pos, b, TRarFileHeader::kBlockSize))
        return TRarBlock::Cut;
    h.HeadCrc = LoadLe16(b);
    h.Type = b[2];
    h.Flags = LoadLe16(b + 3);
    h.HeadSize = LoadLe16(b + 5);
    if (h.HeadSize < TRarFileHeader::kBlockSize)
        return TRarBlock::End;
    // A comment, and a main header met again (volumes joined into one
    // file), hold nothing after their header: stepped over, as unar and
    // the library read them.
    if (h.Type == 0x75 || h.Type == 0x73) {
        next = pos + h.HeadSize;
        return TRarBlock::Skip;
    }
    // A file header's packed size is part of its layout whether or not
    // its flags announce the added size, as RAR reads it.
    if (!(h.Flags & 0x8000) && h.Type != 0x74)
        return TRarBlock::End;
    if (h.HeadSize < 11)
        return TRarBlock::Bad;
    if (size - pos < h.HeadSize)
        return TRarBlock::Cut;
    const int fixed = std::min<int>(h.HeadSize, TRarFileHeader::kFixedSize + 8);
    if (!ReadAt(stream, pos, b, fixed))
        return TRarBlock::Cut;
    std::uint64_t packed = LoadLe32(b + 7);
    const bool isFile = h.Type == 0x74 && !(h.Flags & 0x4000);
    const bool wide = isFile && (h.Flags & 0x100);
    if (wide) {
        if (h.HeadSize < TRarFileHeader::kFixedSize + 8)
            return TRarBlock::Bad;
        packed |= static_cast<std::uint64_t>(LoadLe32(b + 32)) << 32;
    }
    // Positions only move forward and never past the archive.
    if (packed > static_cast<std::uint64_t>(size - pos - h.HeadSize) && !(isFile && (h.Flags & 0x02)))
        return TRarBlock::Cut;
    next = pos + h.HeadSize + static_cast<std::int64_t>(std::min<std::uint64_t>(packed, static_cast<std::uint64_t>(size - pos - h.HeadSize)));
    if (!isFile)
        return TRarBlock::Skip;
    if (h.HeadSize < TRarFileHeader::kFixedSize)
        return TRarBlock::Bad;
    h.PackedSize = packed;
    h.UnpackedSize = LoadLe32(b + 11) | (wide ? static_cast<std::uint64_t>(LoadLe32(b + 36)) << 32 : 0);
    h.HostOS = b[15];
    h.FileCrc = LoadLe32(b + 16);
    h.DosDateTime = LoadLe32(b + 20);
    h.UnpackVersion = b[24];
    h.Method = b[25];
    h.NameSize = LoadLe16(b + 26);
    h.Attributes = LoadLe32(b + 28);
    const int nameAt = TRarFileHeader::kFixedSize + (wide ? 8 : 0);
    if (h.NameSize == 0 || nameAt + h.NameSize > h.HeadSize)
        return TRarBlock::Bad;
    h.RawName.assign(h.NameSize, '\0');
    if (!ReadAt(stream, pos + nameAt, h.RawName.data(), h.NameSize))
        return TRarBlock::Bad;
    h.MTime = RarExtendedMTime(stream, pos + nameAt + h.NameSize, pos + h.HeadSize, h);
    return TRarBlock::File;
}

std::string RarEntryName(const TZipCommon& c, const TRarFileHeader& h, std::string* remark)
{
    if (remark)
        remark->clear();
    // Without the Unicode form, RAR on Unix (3) and BeOS (5) stores the
    // system's character set, on DOS, OS/2 and Windows an OEM code page.
    const std::string raw = h.RawName.substr(0, h.RawName.find('\0'));
    const auto plain = [&] { return c.DecodeStoredName(raw, h.HostOS == 3 || h.HostOS == 5 ? ncUtf8 : ncOem); };
    if (!h.IsUnicode())
        return plain();
    bool whole = true;
    const std::string decoded = ArchiveNameToUtf8(c.DecodeRarFileName(h.RawName, h.NameSize, &whole), ncUtf8, false);
    if (whole)
        return decoded;
    // The Unicode form ends where no writer ends it. The plain name is
    // whole, in the writer's character set: where it goes on from what
    // decoded (or nothing did), it is the name; otherwise what decoded is.
    const std::string stored = plain();
    const bool storedGoesOn = !stored.empty() && stored.compare(0, decoded.size(), decoded) == 0;
    if (remark) {
        const size_t count = Utf8CharCount(decoded);
        *remark = "its Unicode name is cut short after " + std::to_string(count) +
                  (count == 1 ? " character" : " characters") +
                  (storedGoesOn || decoded.empty() ? "; the name is taken from the plain name stored beside it"
                                                   : "; the name is taken as far as it decodes");
    }
    return storedGoesOn || decoded.empty() ? stored : decoded;
}

// ---- the lister's steps -------------------------------------------------------------------

// Counts and reports the current entry when the masks select it; a folder
// is shown only with ShowEmptyDirs and never counted.
void ReportEntry(TVirOV& v, std::int64_t offset, bool isDir, std::int64_t unpacked, std::int64_t packed)
{
    if (v.OnReadFile)
        v.OnReadFile(&v, v.Filename);
    if (!CheckWildCard1(&v, v.Filename, v.FileSpec, &v.ExcludeSpec))
        return;
    if (isDir) {
        if (!v.ShowEmptyDirs)
            return;
    } else {
        ++v.FileCount;
        v.IncTotals(unpacked, packed);
    }
    v.PackedSize = packed;
    v.UnpackedSize = unpacked;
    v.Ratio = static_cast<BYTE>(CalcRatio(packed, unpacked));
    v.doRead(offset);
}

void ClearEntry(TVirOV& v)
{
    v.VersionMadeBy = v.VersionNeeded = 0;
    v.Crc = 0;
    v.Encrypted = false;
    v.InternalAttr = 0;
    v.ExternalAttr = 0x20;
    v.MethodDetail = 0;
    v.HostOS = osMsdos;
}

std::string CabinetEntryName(const TZipCommon& c, const std::string& raw, WORD attributes)
{
    return (attributes & 0x80) ? ArchiveNameToUtf8(raw, ncUtf8, c.TranslateOemChar) : c.DecodeStoredName(raw, ncOem);
}

bool CabinetEntryIsFolder(WORD attributes, std::int64_t size) { return (attributes & 0x10) && size == 0; }

bool ReadCabinetSetInfo(TStream32& s, std::int64_t start, std::int64_t fileSize, TCabinetSetInfo& info)
{
    // CFHEADER: "MSCF", reserved (4), cbCabinet (4), reserved (4),
    // coffFiles (4) at 16, reserved (4), minor (1) at 24, major (1),
    // cFolders (2) at 26, cFiles (2) at 28, flags (2) at 30, setID (2) at
    // 32, iCabinet (2) at 34; then with flag 4 the reserve sizes, with flag
    // 1 the previous cabinet's and disk's names, with flag 2 the next's.
    info = TCabinetSetInfo{};
    std::uint8_t h[36];
    if (!ReadAt(s, start, h, sizeof h) || std::memcmp(h, "MSCF", 4) != 0)
        return false;
    info.Flags = LoadLe16(h + 30);
    info.Files = LoadLe16(h + 28);
    info.Minor = h[24];
    info.Major = h[25];
    info.SetId = LoadLe16(h + 32);
    info.Index = LoadLe16(h + 34);
    info.FirstFile = LoadLe32(h + 16);
    info.Folders = LoadLe16(h + 26);
    std::int64_t pos = start + 36;
    int folderReserve = 0;
    if (info.Flags & 0x04) {
        std::uint8_t r[4];
        if (!ReadAt(s, pos, r, 4))
            return false;
        pos += 4 + LoadLe16(r);
        folderReserve = r[2];
    }
    if (info.Flags & 0x01) {
        if (!ReadZeroText(s, pos, fileSize, 255, info.PrevCabinet))
            return false;
        pos += info.PrevCabinet.size() + 1;
        if (!ReadZeroText(s, pos, fileSize, 255, info.PrevDisk))
            return false;
        pos += info.PrevDisk.size() + 1;
    }
    if (info.Flags & 0x02) {
        if (!ReadZeroText(s, pos, fileSize, 255, info.NextCabinet) ||
            !ReadZeroText(s, pos + info.NextCabinet.size() + 1, fileSize, 255, info.NextDisk))
            return false;
        pos += info.NextCabinet.size() + 1 + info.NextDisk.size() + 1;
    }
    info.FoldersEnd = pos - start + static_cast<std::int64_t>(info.Folders) * (8 + folderReserve);
    // CFFOLDER: coffCabStart (4), cCFData (2), typeCompress (2), reserve.
    info.DataStart = 0xFFFFFFFFu;
    for (int i = 0; i < info.Folders; ++i) {
        std::uint8_t folder[8];
        if (!ReadAt(s, pos + static_cast<std::int64_t>(i) * (8 + folderReserve), folder, 8))
            break;
        if (i == 0)
            info.FirstMethod = LoadLe16(folder + 6);
        info.DataStart = std::min(info.DataStart, LoadLe32(folder));
    }
    return true;
}

TCabinetEntriesMove CabinetEntriesMove(TStream32& s, std::int64_t start, std::int64_t fileSize)
{
    TCabinetSetInfo info;
    if (!ReadCabinetSetInfo(s, start, fileSize, info) || info.FirstFile == info.FoldersEnd)
        return {};
    std::int64_t cutAt = -1;
    const std::vector<TCabinetFileEntry> entries = ReadCabinetFileEntries(s, start, fileSize, info, cutAt);
    if (cutAt >= 0 || static_cast<int>(entries.size()) != info.Files)
        return {};
    std::int64_t length = 0;
    for (const TCabinetFileEntry& e : entries)
        length += 16 + static_cast<std::int64_t>(e.RawName.size()) + 1;
    if (info.DataStart < info.FoldersEnd + length)
        return {};
    return {info.FoldersEnd, info.FirstFile, length};
}

std::vector<TCabinetFileEntry> ReadCabinetFileEntries(TStream32& s, std::int64_t start, std::int64_t fileSize,
                                                      const TCabinetSetInfo& info, std::int64_t& cutAt)
{
    // CFFILE: cbFile (4), uoffFolderStart (4), iFolder (2), date (2),
    // time (2), attribs (2), then the name up to its zero byte.
    std::vector<TCabinetFileEntry> entries;
    cutAt = -1;
    std::int64_t pos = start + info.FirstFile;
    for (int i = 0; i < info.Files; ++i) {
        std::uint8_t e[16];
        TCabinetFileEntry entry;
        bool cut = fileSize - pos < 16;
        if (cut || !ReadAt(s, pos, e, 16) || !ReadZeroText(s, pos + 16, fileSize, 255, entry.RawName, &cut)) {
            if (cut)
                cutAt = fileSize - start;
            break;
        }
        entry.Size = LoadLe32(e);
        entry.Folder = LoadLe16(e + 8);
        entry.Attributes = LoadLe16(e + 14);
        entries.push_back(entry);
        pos += 16 + static_cast<std::int64_t>(entry.RawName.size()) + 1;
    }
    return entries;
}

std::string CabinetHeaderFault(const TCabinetSetInfo& info, std::int64_t cutAt)
{
    if (info.Folders == 0 || info.Files == 0)
        return std::string("its header declares no ") + (info.Folders == 0 ? "folder" : "file");
    if (info.FirstFile != info.FoldersEnd)
        return "its header puts the file entries at byte " + std::to_string(info.FirstFile) +
               ", but its folder entries end at byte " + std::to_string(info.FoldersEnd);
    if (cutAt >= 0)
        return "the cabinet ends at byte " + std::to_string(cutAt) + ", inside its file entries";
    return {};
}

TCabinetSetStart CabinetSetBeginning(const std::string& path, std::int64_t start)
{
    TCabinetSetStart result;
    result.First = path;
    std::string seen = "|" + ExtractFileName(path) + "|";
    for (;;) {
        TFileStream32 file(result.First, fmOpenRead | fmShareDenyWrite);
        TCabinetSetInfo info;
        if (!file.Valid() || !ReadCabinetSetInfo(file, result.First == path ? start : 0, file.Size(), info) ||
            !info.HasPrevious())
            return result;
        const std::string previous = HeaderVolumeName(result.First, info.PrevCabinet);
        if (previous.empty() || seen.find("|" + ExtractFileName(previous) + "|") != std::string::npos)
            return result;
        TFileStream32 prevFile(previous, fmOpenRead | fmShareDenyWrite);
        TCabinetSetInfo prev;
        if (!prevFile.Valid()) {
            // The files that begin in the missing part cannot be read.
            result.Code = E_FIRSTCABINET;
            result.File = previous;
            result.Remark = "the set begins in " + ExtractFileName(previous) + ", which is not there";
            return result;
        }
        if (!ReadCabinetSetInfo(prevFile, 0, prevFile.Size(), prev) || prev.SetId != info.SetId ||
            !SameText(ExtractFileName(HeaderVolumeName(previous, prev.NextCabinet)), ExtractFileName(result.First))) {
            result.Code = E_NOTOFTHISSET;
            result.File = previous;
            return result;
        }
        seen += ExtractFileName(previous) + "|";
        result.First = previous;
    }
}

namespace {

// A zero-terminated text of at most maxLen bytes at pos, within the file;
// false when it has no end there (cut: the file ended first).

// ---- ARC and PAK

struct ArcWalk {
    std::string dirPrefix;
} g_arc;

void ArcSetup(TVirOV& v, TStream32&)
{
    g_arc = ArcWalk{};
    v.HeaderBlockSize = TArcHeader::kSize;
}

void ArcStep(TVirOV& v, TStream32&)
{
    const bool pak = v.ArcType == atPak || v.ArcType == atPakExe;
    const std::int64_t pos = v.ArchiveStartOffset;
    const TArcHeader h = TArcHeader::Parse(v.HeaderBlock.data(), TArcHeader::kSize);
    if (!ArcWalkGoesOn(h, pak)) {
        const std::string damage = ArcWalkEndRemark(v.HeaderBlock.data(), TArcHeader::kSize, pos, v.ArchiveSize);
        if (!damage.empty())
            v.FailWalk(E_BADHEADR, {}, damage);
        v.NextHeaderOffset = v.EndOffset;
        return;
    }
    ClearEntry(v);
    const bool isDir = !pak && h.IsDirectory();
    std::int64_t packed = h.PackedSize;
    std::int64_t unpacked = h.UnpackedSize;
    std::string name = v.DecodeStoredName(h.Name, ncOem);
    if (isDir) {
        g_arc.dirPrefix += name + "/";
        v.Filename = g_arc.dirPrefix;
        packed = unpacked = 0;
    } else {
        v.Filename = g_arc.dirPrefix + name;
    }
    v.NextHeaderOffset = pos + h.HeaderSize() + packed;
    v.FileDate = v.ConvertDate(h.DosDateTime());
    v.Crc = h.Crc;
    v.MethodDetail = h.Method;
    v.CompressMethod = h.Method;
    v.CompressMethodStr = v.GetCompressMethodStr(h.Method, 0);
    v.ExternalAttr = v.InternalAttr = isDir ? 0x10 : 0x20;
    ReportEntry(v, pos, isDir || (pak && h.Method == 30), unpacked, packed);
}

// The walk stops where fewer bytes than a header remain: the end mark
// (1A 00) or nothing. A header begun there and cut off is reported, never
// taken for the end.
void ArcTail(TVirOV& v, TStream32& s)
{
    const std::int64_t pos = v.NextHeaderOffset;
    if (pos > v.ArchiveSize && pos != v.EndOffset) {
        v.FailWalk(E_BADHEADR, {}, ArcWalkEndRemark(nullptr, 0, pos, v.ArchiveSize));
        return;
    }
    if (pos < 0 || pos >= v.ArchiveSize || pos == v.EndOffset)
        return;
    std::uint8_t b[TArcHeader::kSize] = {};
    const auto avail = static_cast<std::int32_t>(std::min<std::int64_t>(v.ArchiveSize - pos, TArcHeader::kSize));
    if (!ReadAt(s, pos, b, avail))
        return;
    const std::string damage = ArcWalkEndRemark(b, avail, pos, v.ArchiveSize);
    if (!damage.empty()) {
        v.FailWalk(E_BADHEADR, {}, damage);
        return;
    }
    const TArcHeader h = TArcHeader::Parse(b, avail);
    const bool pak = v.ArcType == atPak || v.ArcType == atPakExe;
    if (avail < 2 || !ArcWalkGoesOn(h, pak))
        return;
    if (avail < h.HeaderSize()) {
        v.FailWalk(E_BADHEADR, {}, "the header at " + std::to_string(pos) + " is cut off");
        return;
    }
}

// ---- cabinets

struct CabWalk {
    int filesLeft = 0;
    WORD flags = 0;
    WORD method = 0;
    BYTE minor = 0, major = 0;
    std::string nextCabinet, nextDisk;
    bool continued = false;  // the walk came from the previous cabinet
    int place = 1;           // of the cabinet being read in its set, the first being 1
} g_cab;

// Reads the cabinet header at start into g_cab; the first file entry's
// position, or -1 when there is no cabinet there.
std::int64_t ReadCabinetHeader(TStream32& s, std::int64_t start, std::int64_t fileSize)
{
    TCabinetSetInfo info;
    if (!ReadCabinetSetInfo(s, start, fileSize, info))
        return -1;
    CabWalk c;
    c.flags = info.Flags;
    c.filesLeft = info.Files;
    c.minor = info.Minor;
    c.major = info.Major;
    c.nextCabinet = info.NextCabinet;
    c.nextDisk = info.NextDisk;
    c.method = info.FirstMethod;
    c.place = info.Index < kMaxVolumes ? info.Index + 1 : 1;
    g_cab = c;
    return start + info.FirstFile;
}

void CabSetup(TVirOV& v, TStream32& s)
{
    g_cab = CabWalk{};
    std::int64_t first = ReadCabinetHeader(s, v.ArchiveStartOffset, v.ArchiveSize);
    if (first < 0) {
        v.FailWalk(E_BADHEADR);
        return;
    }
    // A cabinet that continues an earlier one of its set is listed from the
    // set's first, where the files that run into it begin, as the extractor
    // reads it.
    const TCabinetSetStart set = CabinetSetBeginning(v.ArchiveFile(), v.ArchiveStartOffset);
    if (set.Code != 0)
        v.RaiseErrorStr(set.Code == E_FIRSTCABINET ? v.ArchiveFile() : set.File, set.Remark, "0", set.Code);
    if (set.First != v.ArchiveFile()) {
        if (!v.SwitchVolume(set.First))
            return;
        first = ReadCabinetHeader(*v.VolumeStream, 0, v.ArchiveSize);
        if (first < 0) {
            v.FailWalk(E_BADHEADR, set.First);
            return;
        }
    }
    v.ArchiveStartOffset = first;
    v.HeaderBlockSize = 16;
}

// Moves the walk to the next cabinet of a set, when the header names one.
void CabNextCabinet(TVirOV& v)
{
    if (!(g_cab.flags & 0x02) || g_cab.nextCabinet.empty()) {
        v.NextHeaderOffset = v.EndOffset;
        return;
    }
    // Only the file-name part of the stored name is used, in the set's folder.
    std::string name = HeaderVolumeName(v.VolumeName, g_cab.nextCabinet);
    // Asked for by its place in the set, as the other formats' volumes are.
    const int place = g_cab.place + 1;
    if (name.empty() || SameText(name, v.VolumeName) || !v.GetNextVolume(name, place, true)) {
        v.NextHeaderOffset = v.EndOffset;
        return;
    }
    const std::string disk = g_cab.nextDisk;
    if (!v.SwitchVolume(name))
        return;
    const std::int64_t first = ReadCabinetHeader(*v.VolumeStream, 0, v.ArchiveSize);
    if (first < 0) {
        v.FailWalk(E_BADHEADR, name);
        return;
    }
    v.NextHeaderOffset = first;
    g_cab.continued = true;
    g_cab.place = place;
}

void CabStep(TVirOV& v, TStream32& s)
{
    const std::int64_t pos = v.ArchiveStartOffset;
    if (g_cab.filesLeft <= 0) {
        CabNextCabinet(v);
        return;
    }
    --g_cab.filesLeft;
    const std::uint8_t* e = v.HeaderBlock.data();
    std::string raw;
    bool cut = false;
    if (!ReadZeroText(s, pos + 16, v.ArchiveSize, 255, raw, &cut)) {
        v.FailWalk(cut ? E_READERR : E_BADHEADR);
        return;
    }
    v.NextHeaderOffset = pos + 16 + raw.size() + 1;
    // A file that runs on from the previous cabinet was listed there.
    const WORD folder = LoadLe16(e + 8);
    if (g_cab.continued && (folder == 0xFFFD || folder == 0xFFFF)) {
        if (g_cab.filesLeft == 0 && !v.GetCancel())
            CabNextCabinet(v);
        return;
    }
    ClearEntry(v);
    const WORD attr = LoadLe16(e + 14);
    // Attribute 0x80 marks a UTF-8 name.
    v.Filename = CabinetEntryName(v, raw, attr);
    const std::int64_t size = LoadLe32(e);
    v.FileDate = v.ConvertDate(static_cast<std::int32_t>((static_cast<std::uint32_t>(LoadLe16(e + 10)) << 16) | LoadLe16(e + 12)));
    v.VersionMadeBy = g_cab.minor;
    v.VersionNeeded = g_cab.major;
    v.CompressMethod = g_cab.method;
    v.CompressMethodStr = v.GetCompressMethodStr(g_cab.method, 0);
    // A file's attributes lose a folder bit its data deny.
    const bool isFolder = CabinetEntryIsFolder(attr, size);
    v.ExternalAttr = v.InternalAttr = isFolder ? attr : static_cast<WORD>(attr & ~0x10);
    ReportEntry(v, pos, isFolder, size, size);
    v.Ratio = 0;
    if (g_cab.filesLeft == 0 && !v.GetCancel())
        CabNextCabinet(v);
}

// ---- RAR

struct RarWalk {
    std::int64_t packedTotal = 0;
    int place = 1;  // of the volume being read in its set, the first being 1
    std::int64_t start = 0;  // where the volume being read starts in its file
    bool numbered = false;   // the set's volumes are numbered by name (main header flag 0x10)
} g_rar;

void RarSetup(TVirOV& v, TStream32& s)
{
    g_rar = RarWalk{};
    std::int64_t first = RarFirstBlock(s, v.ArchiveStartOffset);
    if (first < 0) {
        const TRarRefusal why = RarRefusal(s, v.ArchiveStartOffset);
        v.FailWalk(why.code, {}, why.remark);
        return;
    }
    g_rar.start = v.ArchiveStartOffset;
    const int flags = RarMainFlags(s, v.ArchiveStartOffset);
    g_rar.numbered = flags & 0x10;
    if (flags & 0x80) {
        v.FailWalk(E_PASSWORDPROTECTED, {}, kRarEncryptedHeadersRemark);
        return;
    }
    g_rar.place = RarVolumeOrdinal(v.ArchiveFile());
    // A later volume of a set is listed from the set's first, where the
    // entries that run into it begin, as the extractor reads it.
    std::string beginning = RarSetBeginning(v.ArchiveFile(), flags);
    if (!beginning.empty() && !FileExists(beginning)) {
        v.RaiseErrorStr(v.ArchiveFile(), "the set begins in " + ExtractFileName(beginning) + ", which is not there", "0",
                        E_BROKENCHAIN);
        // The entries of the volumes that are there are listed, from the
        // earliest of them, as the extractor reads them.
        beginning = RarEarliestVolumeStanding(v.ArchiveFile());
        if (beginning == v.ArchiveFile())
            beginning.clear();
    }
    if (!beginning.empty()) {
        if (!v.SwitchVolume(beginning))
            return;
        first = RarFirstBlock(*v.VolumeStream, 0);
        if (first < 0) {
            v.FailWalk(E_BADHEADR, beginning);
            return;
        }
        g_rar.place = RarVolumeOrdinal(beginning);
        g_rar.start = 0;
        // The volume read first says how all are named.
        g_rar.numbered = RarMainFlags(*v.VolumeStream, 0) & 0x10;
    }
    v.ArchiveStartOffset = first;
    v.HeaderBlockSize = TRarFileHeader::kBlockSize;
}

// Opens the volume after the current one; false when there is none.
bool RarNextVolume(TVirOV& v)
{
    // Named after the volume being read, as RAR and its library name them
    // (arc.part2.rar after arc.part1.rar, arc.001.rar after arc.000.rar,
    // arc.r00 after arc.rar), and asked for by its place in the set, as the
    // other formats' volumes are. A missing volume is reported by
    // GetNextVolume (a refusal cancels the walk there): the walk ends
    // without a cancel of its own.
    std::string name = RARNextVolumeName(v.VolumeName, g_rar.numbered);
    if (!v.GetNextVolume(name, g_rar.place + 1))
        return false;
    ++g_rar.place;
    if (!v.SwitchVolume(name))
        return false;
    g_rar.start = 0;
    const std::int64_t first = RarFirstBlock(*v.VolumeStream, 0);
    if (first < 0) {
        v.FailWalk(E_READERR, name);
        return false;
    }
    v.NextHeaderOffset = first;
    return true;
}

void RarStep(TVirOV& v, TStream32& s)
{
    const std::int64_t pos = v.ArchiveStartOffset;
    TRarFileHeader h;
    std::int64_t next = v.EndOffset;
    switch (ReadRarBlock(s, pos, v.ArchiveSize, h, next)) {
    case TRarBlock::End: v.NextHeaderOffset = v.EndOffset; return;
    case TRarBlock::Bad: v.FailWalk(E_BADHEADR, {}, RarWalkEndRemark(TRarBlock::Bad, pos - g_rar.start)); return;
    case TRarBlock::Cut: v.FailWalk(E_READERR, {}, RarWalkEndRemark(TRarBlock::Cut, pos - g_rar.start)); return;
    case TRarBlock::Skip: v.NextHeaderOffset = next; return;
    case TRarBlock::File: break;
    }
    v.NextHeaderOffset = next;
    ClearEntry(v);
    std::string nameRemark;
    v.Filename = RarEntryName(v, h, &nameRemark);
    const bool isDir = h.IsDirectory();
    if (isDir && (v.Filename.empty() || v.Filename.back() != '/'))
        v.Filename += '/';
    g_rar.packedTotal = h.ContinuedFromPrevious() ? g_rar.packedTotal + static_cast<std::int64_t>(h.PackedSize)
                                                  : static_cast<std::int64_t>(h.PackedSize);
    if (h.ContinuedInNext() && !isDir) {
        if (RarNextVolume(v))
            return;  // reported with its last part
        // Its next volume is missing: the entry is listed with the parts
        // read, as the peers list it, and the walk ends.
        if (v.WalkFailed() || v.GetCancel())
            return;
    }
    v.FileDate = v.ConvertDate(static_cast<std::int32_t>(h.DosDateTime));
    v.VersionMadeBy = h.UnpackVersion;
    v.Crc = h.FileCrc;
    v.Encrypted = h.IsEncrypted();
    v.HostOS = h.HostOS;
    v.ExternalAttr = static_cast<std::int32_t>(h.WindowsAttributes());
    v.InternalAttr = static_cast<WORD>(v.ExternalAttr);
    v.CompressMethod = h.Method;
    v.CompressMethodStr = v.GetCompressMethodStr(h.Method, 0);
    const std::int64_t unpacked = static_cast<std::int64_t>(std::min<std::uint64_t>(h.UnpackedSize, INT64_MAX));
    if (!nameRemark.empty() && CheckWildCard1(&v, v.Filename, v.FileSpec, &v.ExcludeSpec))
        v.ReportDamage(E_INVALIDFILENAME, v.Filename, nameRemark);
    ReportEntry(v, pos, isDir, unpacked, h.ContinuedInNext() ? 0 : g_rar.packedTotal);
}

// The walk stops by itself where fewer bytes are left than a block's first
// 7: they are a block cut within them, not the archive's end.
void RarFinish(TVirOV& v, TStream32&)
{
    const std::int64_t left = v.EndOffset - v.NextHeaderOffset;
    if (left > 0 && left < TRarFileHeader::kBlockSize)
        v.FailWalk(E_READERR, {}, RarWalkEndRemark(TRarBlock::Cut, v.NextHeaderOffset - g_rar.start));
}

// ---- ACE

struct AceWalk {
    WORD madeBy = 0;
    std::int64_t packedTotal = 0;
    int volumes = 0;
} g_ace;

// Reads the main header at start; where the first file header lies, or -1.
std::int64_t AceMainHeader(TStream32& s, std::int64_t start)
{
    std::uint8_t m[31];
    if (!ReadAt(s, start, m, sizeof m) || std::memcmp(m + 7, "**ACE**", 7) != 0)
        return -1;
    g_ace.madeBy = m[15];
    return start + 4 + LoadLe16(m + 2);
}

void AceSetup(TVirOV& v, TStream32& s)
{
    g_ace = AceWalk{};
    const std::int64_t first = AceMainHeader(s, v.ArchiveStartOffset);
    if (first < 0) {
        v.FailWalk(E_BADHEADR);
        return;
    }
    v.ArchiveStartOffset = first;
    v.HeaderBlockSize = 35;
}

void AceStep(TVirOV& v, TStream32& s)
{
    const std::int64_t pos = v.ArchiveStartOffset;
    const std::uint8_t* b = v.HeaderBlock.data();
    const WORD headSize = LoadLe16(b + 2);
    if (b[4] != 1) {
        v.NextHeaderOffset = v.EndOffset;
        return;
    }
    const WORD flags = LoadLe16(b + 5);
    const std::int64_t packed = LoadLe32(b + 7);
    const std::int64_t unpacked = LoadLe32(b + 11);
    const WORD nameLen = LoadLe16(b + 33);
    // The name lies within the header.
    if (35 + nameLen > 4 + headSize) {
        v.FailWalk(E_BADHEADR);
        return;
    }
    std::string raw(nameLen, '\0');
    if (!ReadAt(s, pos + 35, raw.data(), nameLen)) {
        v.FailWalk(E_READERR);
        return;
    }
    v.NextHeaderOffset = pos + 4 + headSize + packed;
    ClearEntry(v);
    v.Filename = v.DecodeStoredName(raw, ncOem);
    g_ace.packedTotal = (flags & 0x1000) ? g_ace.packedTotal + packed : packed;
    v.FileDate = v.ConvertDate(static_cast<std::int32_t>(LoadLe32(b + 15)));
    v.VersionMadeBy = v.VersionNeeded = g_ace.madeBy;
    v.Crc = LoadLe32(b + 23);
    v.Encrypted = flags & 0x4000;
    v.ExternalAttr = static_cast<std::int32_t>(LoadLe32(b + 19));
    v.InternalAttr = static_cast<WORD>(v.ExternalAttr);
    v.CompressMethod = b[28];
    v.CompressMethodStr = v.GetCompressMethodStr(b[28], 0);
    const bool isDir = v.ExternalAttr & 0x10;
    if (!(flags & 0x1000) || isDir)
        ReportEntry(v, pos, isDir, unpacked, g_ace.packedTotal);
    if ((flags & 0x2000) && !v.GetCancel()) {
        std::string name = v.GetNextVolumeName(v.VolumeName, g_ace.volumes);
        if (!v.GetNextVolume(name, g_ace.volumes + 1))
            return;
        ++g_ace.volumes;
        if (!v.SwitchVolume(name))
            return;
        const std::int64_t first = AceMainHeader(*v.VolumeStream, 0);
        if (first < 0)
            v.FailWalk(E_BADHEADR, name);
        else
            v.NextHeaderOffset = first;
    }
}

// ---- HA

void HaSetup(TVirOV& v, TStream32&)
{
    v.ArchiveStartOffset = 3;
    v.HeaderBlockSize = 18;
}

// HA stores an entry's folder apart from its name, each folder ended by
// 0xFF; a '/' or a backslash is taken as a separator too. The stored name is the
// folder and the name joined, with '/' for 0xFF.
std::string HaStoredName(std::string path, const std::string& name)
{
    std::replace(path.begin(), path.end(), '\xFF', '/');
    if (!path.empty() && path.back() != '/' && path.back() != '\\')
        path += '/';
    return path + name;
}

void HaStep(TVirOV& v, TStream32& s)
{
    const std::int64_t pos = v.ArchiveStartOffset;
    const std::uint8_t* b = v.HeaderBlock.data();
    std::string path, name;
    if (!ReadZeroText(s, pos + 18, v.ArchiveSize, 255, path) ||
        !ReadZeroText(s, pos + 18 + path.size() + 1, v.ArchiveSize, 255, name)) {
        v.FailWalk(E_BADHEADR);
        return;
    }
    const std::int64_t afterName = pos + 18 + path.size() + 1 + name.size() + 1;
    std::uint8_t mdiLength = 0;
    if (!ReadAt(s, afterName, &mdiLength, 1)) {
        v.FailWalk(E_BADHEADR);
        return;
    }
    const std::int64_t packed = LoadLe32(b + 2);
    const std::int64_t unpacked = LoadLe32(b + 6);
    // The next entry starts behind the machine information and the data;
    // its block one byte before it.
    v.NextHeaderOffset = afterName + 1 + mdiLength + packed - 1;
    ClearEntry(v);
    v.Filename = v.DecodeStoredName(HaStoredName(path, name), ncOem);
    v.FileDate = Now();
    v.VersionMadeBy = v.VersionNeeded = b[1] >> 4;
    v.CompressMethod = b[1] & 0x0F;
    v.CompressMethodStr = v.GetCompressMethodStr(v.CompressMethod, 0);
    v.Crc = LoadLe32(b + 10);
    // HA keeps no DOS attributes: every entry shows as a plain archived file.
    v.InternalAttr = 0x20;
    ReportEntry(v, pos, false, unpacked, packed);
}

// ---- MsGZ

void MsGzSetup(TVirOV& v, TStream32& s)
{
    // Where no entry can be found, that is said: the archive is not taken
    // for an empty one.
    std::uint8_t m[54];
    if (!ReadAt(s, v.ArchiveStartOffset, m, sizeof m)) {
        v.FailWalk(E_READERR, {}, "the archive ends inside its main header");
        return;
    }
    std::int64_t pos = LoadLe32(m + 41);
    if (pos <= 0 || pos >= v.ArchiveSize) {
        v.FailWalk(E_BADHEADR, {}, "its main header points outside the file, where its entries would begin");
        return;
    }
    while (pos > 0 && pos < v.ArchiveSize) {
        std::uint8_t head[6];
        if (!ReadAt(s, pos, head, 1))
            break;
        if (head[0] == 0) {
            v.ArchiveStartOffset = pos + 1;
            v.HeaderBlockSize = 29;
            return;
        }
        const WORD length = ReadAt(s, pos, head, 6) ? LoadLe16(head + 4) : 0;
        if (length == 0) {
            v.FailWalk(E_BADHEADR, {}, "the block at offset " + std::to_string(pos) + " before the entries has no length");
            return;
        }
        pos += length;
    }
    v.FailWalk(E_BADHEADR, {}, "the blocks before the entries run past the end of the file");
}

void MsGzStep(TVirOV& v, TStream32& s)
{
    const std::int64_t pos = v.ArchiveStartOffset;
    const std::uint8_t* b = v.HeaderBlock.data();
    const std::uint32_t entryLength = LoadLe32(b + 22);
    std::string name(b[28], '\0');
    if (entryLength == 0) {
        v.FailWalk(E_BADHEADR, {}, "the entry at offset " + std::to_string(pos) + " has a length of 0; the walk ends there");
        return;
    }
    if (!ReadAt(s, pos + 29, name.data(), b[28])) {
        v.FailWalk(E_READERR, {}, "the archive ends inside the entry at offset " + std::to_string(pos));
        return;
    }
    v.NextHeaderOffset = pos + entryLength;
    ClearEntry(v);
    v.Filename = name;
    const std::uint32_t dt = LoadLe32(b + 14);
    v.FileDate = v.ConvertDate(static_cast<std::int32_t>((dt >> 16) | (dt << 16)));
    v.CompressMethodStr.clear();
    v.CompressMethod = 0;
    v.ExternalAttr = static_cast<std::int32_t>(LoadLe32(b + 18));
    v.InternalAttr = static_cast<WORD>(v.ExternalAttr);
    ReportEntry(v, LoadLe32(b + 10), false, LoadLe32(b + 2), LoadLe32(b + 6));
}

}  // namespace

void RegisterRecordListFormats()
{
    TVirOV::RegisterListFormat({atArc, atArcExe, atPak, atPakExe}, TListFormat{ArcSetup, ArcStep, ArcTail});
    TVirOV::RegisterListFormat({atCab, atCabExe}, TListFormat{CabSetup, CabStep, nullptr});
    TVirOV::RegisterListFormat({atRar, atRarExe}, TListFormat{RarSetup, RarStep, RarFinish});
    TVirOV::RegisterListFormat({atAce, atAceExe}, TListFormat{AceSetup, AceStep, nullptr});
    TVirOV::RegisterListFormat({atHA}, TListFormat{HaSetup, HaStep, nullptr});
    TVirOV::RegisterListFormat({atMsGZ}, TListFormat{MsGzSetup, MsGzStep, nullptr});
}
