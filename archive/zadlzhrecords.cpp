#include "zadlzhrecords.h"

#include "archive/zadcrc.h"
#include "archive/zadentrynames.h"
#include "archive/zadgbls.h"
#include "archive/zadheaders.h"
#include "archive/zadrecords.h"
#include "archive/zadvirov.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

bool ReadAt(TStream32& s, std::int64_t pos, void* buf, std::int32_t n) { return TVirOV::ReadAt(s, pos, buf, n); }

// The text up to its first zero byte.
std::string UpToZero(const std::string& s) { return s.substr(0, s.find('\0')); }

// An LHA name field with its 0xFF separators as '/'.
std::string NameWithSeparators(std::string name)
{
    std::replace(name.begin(), name.end(), '\xFF', '/');
    return name;
}

}  // namespace

// ---- BH -------------------------------------------------------------------------------------

std::int64_t TBhHeader::DataSize() const
{
    if (!Encrypted())
        return PackedSize;
    return PackedSize >= kCipherHeader ? PackedSize - kCipherHeader : 0;
}

TLzhRead ReadBhHeader(TStream32& s, std::int64_t pos, std::int64_t fileSize, TBhHeader& h)
{
    h = TBhHeader{};
    // A position past the end: the data before it was cut off.
    if (pos < 0 || pos > fileSize)
        return TLzhRead::Bad;
    std::uint8_t b[TBhHeader::kSize] = {};
    if (fileSize - pos < TBhHeader::kSize) {
        // Fewer bytes than a header: the end, unless a header begins there
        // (its signature, or as much of it as there is), which is cut off.
        const auto avail = static_cast<std::int32_t>(std::min<std::int64_t>(fileSize - pos, 4));
        if (avail == 0 || !ReadAt(s, pos, b, avail))
            return TLzhRead::End;
        const std::uint8_t signature[4] = {0x42, 0x48, 0x05, 0x07};  // kSignature, little-endian
        return std::memcmp(b, signature, static_cast<size_t>(avail)) == 0 ? TLzhRead::Bad : TLzhRead::End;
    }
    if (!ReadAt(s, pos, b, TBhHeader::kSize))
        return TLzhRead::End;
    h.HeaderSize = LoadLe16(b + 4);
    if (LoadLe32(b) != TBhHeader::kSignature || h.HeaderSize == 0)
        return TLzhRead::End;
    h.VersionMadeBy = b[7];
    h.VersionNeeded = b[8];
    h.Flags = b[9];
    h.Method = b[10];
    h.DosDateTime = LoadLe32(b + 11);
    h.PackedSize = LoadLe32(b + 15);
    h.UnpackedSize = LoadLe32(b + 19);
    h.Crc = LoadLe32(b + 23);
    h.Attributes = LoadLe32(b + 27);
    h.NameLength = LoadLe16(b + 33);
    h.ExtraLength = LoadLe16(b + 35);
    const std::int64_t nameAt = pos + TBhHeader::kSize;
    if (h.NameUsable()) {
        h.RawName.assign(h.NameLength, '\0');
        if (!ReadAt(s, nameAt, h.RawName.data(), h.NameLength))
            return TLzhRead::Bad;
    }
    h.DataOffset = nameAt + h.NameLength + h.ExtraLength;
    h.NextOffset = h.DataOffset + h.PackedSize;
    if (h.DataOffset > fileSize)
        return TLzhRead::Bad;
    return TLzhRead::Entry;
}

// ---- LHA and LZH ----------------------------------------------------------------------------

std::string TLhaHeader::MethodText() const
{
    std::string text(MethodId, sizeof MethodId);
    for (char& c : text)
        if (c < 0x20 || c > 0x7E)
            c = '?';
    return text;
}

std::string TLhaHeader::StoredPath() const
{
    // Level-0 names carry their folders themselves, with any of the
    // separators: the name converter turns '\' and '/' (it knows which '\'
    // ends a character); LHA for Unix (on macOS too) writes the folder
    // field's 0xFF there, a byte that is part of no character in the code
    // pages names are read in.
    const std::string name = NameWithSeparators(RawName);
    const std::string folder = DecodeDir(RawFolder);
    if (folder.empty())
        return name;
    if (name.empty())
        return folder;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool TLhaHeader::IsLink() const
{
    // OS-9's attributes make no links.
    if (MethodChar() != 'd' || OsId == 'K' || (UnixMode >= 0 && (UnixMode & 0170000) != 0120000))
        return false;
    return RawName.find('|') != std::string::npos || RawFolder.find('|') != std::string::npos;
}

namespace {

// How a header's stored bytes are to be read, by the system id; the
// generic id (0) of a level-1 to level-3 header is a program's that runs
// on any host (level 0 has no id at all).
enum class TLhaOrigin { Unix, Oem, Generic, Unknown };

TLhaOrigin LhaOrigin(const TLhaHeader& h)
{
    if (h.OsId == 'U')
        return TLhaOrigin::Unix;
    if (h.OsId == 'M' || h.OsId == '2' || h.OsId == 'w' || h.OsId == 'W')
        return TLhaOrigin::Oem;
    if (h.OsId == 0 && h.Level >= 1)
        return TLhaOrigin::Generic;
    return TLhaOrigin::Unknown;
}

std::string StoredBytesToUtf8(const TLhaHeader& h, const std::string& raw, const TNameDecoder& names, bool translate)
{
    switch (LhaOrigin(h)) {
    case TLhaOrigin::Unix:
    case TLhaOrigin::Generic: return names.Decode(raw, ncUtf8, translate);
    case TLhaOrigin::Oem: return names.Decode(raw, ncOem, translate);
    case TLhaOrigin::Unknown: break;
    }
    return names.Decode(raw, ncUnknown, translate);
}

// A UTF-16 extended header's text as UTF-8; in a folder the unit 0xFFFF
// separates the folders, as the byte 0xFF does in the code-page form.
std::string Utf16Field(const std::string& data, bool folder)
{
    std::u16string units(data.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        units[i] = static_cast<char16_t>(static_cast<unsigned char>(data[2 * i]) |
                                         static_cast<unsigned char>(data[2 * i + 1]) << 8);
        if (folder && (units[i] == 0xFFFF || units[i] == u'\\'))
            units[i] = u'/';
    }
    units = units.substr(0, units.find(u'\0'));
    return Utf16ToUtf8(units);
}

}  // namespace

std::string TLhaHeader::EntryName(const TNameDecoder& names, bool translate) const
{
    if (IsLink()) {
        std::string path = StoredPath();
        path.erase(path.find('|'));
        return StoredBytesToUtf8(*this, path, names, translate);
    }
    if (!HasUnicodeName && !HasUnicodeFolder)
        return StoredBytesToUtf8(*this, StoredPath(), names, translate);
    // Each part from its UTF-16 form where there is one, from its stored
    // bytes where there is none.
    const std::string folder = HasUnicodeFolder ? UnicodeFolder
                                                : StoredBytesToUtf8(*this, DecodeDir(RawFolder), names, translate);
    const std::string name = HasUnicodeName ? ArchiveNameToUtf8(UnicodeName, ncUtf8, translate)
                                            : StoredBytesToUtf8(*this, NameWithSeparators(RawName), names, translate);
    if (folder.empty())
        return name;
    if (name.empty())
        return folder;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string TLhaHeader::LinkTarget() const
{
    if (!IsLink())
        return {};
    // Its '\' separate folders as the name's do (a level-0 header holds
    // "dir\link|..\file" in its name field, as DOS separates a path).
    const std::string path = StoredPath();
    std::string target = path.substr(path.find('|') + 1);
    std::replace(target.begin(), target.end(), '\\', '/');
    return target;
}

std::int32_t TLhaHeader::DosDateTime() const
{
    if (Level >= 2 || HasUnixTime)
        return DateTimeToDosDateTime(UnixTimeToDateTime(::UnixTime(Level >= 2 ? Time : UnixTime)));
    return static_cast<std::int32_t>(Time);
}

TEntryStamp TLhaHeader::Stamp() const
{
    TEntryStamp s;
    if (HasUnixTime)
        s.Time = ::UnixTime(UnixTime);
    else if (Level >= 2)
        s.Time = ::UnixTime(Time);
    // OS-9/68k keeps its own attributes in the permission field: read,
    // write and execute of the owner in bits 0 to 2, of everyone else in
    // bits 3 to 5 (bit 7 marks a folder).
    if (UnixMode >= 0 && OsId == 'K') {
        const int owner = (UnixMode & 1 ? 4 : 0) | (UnixMode & 2 ? 2 : 0) | (UnixMode & 4 ? 1 : 0);
        const int others = (UnixMode & 8 ? 4 : 0) | (UnixMode & 16 ? 2 : 0) | (UnixMode & 32 ? 1 : 0);
        s.Mode = owner << 6 | others << 3 | others;
        return s;
    }
    // The bits of a regular file or a folder only: a link has none of its
    // own. Bare permission bits, without the kind of file, are the entry's.
    if (UnixMode >= 0 && ((UnixMode & 0170000) == 0100000 || (UnixMode & 0170000) == 0040000 ||
                          ((UnixMode & 0170000) == 0 && (UnixMode & 0777) != 0)))
        s.Mode = UnixMode & 0777;
    return s;
}

namespace {

// One extended header's type and data (its size field excluded).
void TakeExtended(TLhaHeader& h, const std::uint8_t* p, std::size_t n)
{
    if (n == 0)
        return;
    const std::string data(reinterpret_cast<const char*>(p + 1), n - 1);
    if (p[0] == 1)
        h.RawName = UpToZero(data);
    else if (p[0] == 2)
        h.RawFolder = UpToZero(data);
    else if (p[0] == 0x44) {
        h.UnicodeName = Utf16Field(data, false);
        h.HasUnicodeName = true;
    } else if (p[0] == 0x45) {
        h.UnicodeFolder = Utf16Field(data, true);
        h.HasUnicodeFolder = true;
    }
    else if (p[0] == 0x50 && data.size() >= 2)
        h.UnixMode = LoadLe16(p + 1);
    // OS/2's LHA (level 3) keeps the MS-DOS attribute, the Unix permission,
    // group and owner and two times in one header; a mode of its own (0x50)
    // comes first.
    else if (p[0] == 0x7F && data.size() >= 4 && h.UnixMode < 0)
        h.UnixMode = LoadLe16(p + 3);
    else if (p[0] == 0x54 && data.size() >= 4) {
        h.UnixTime = LoadLe32(p + 1);
        h.HasUnixTime = true;
    }
}

// A Bad header, with what is wrong with it in the words of the report.
TLzhRead Damaged(TLhaHeader& h, std::int64_t pos, const std::string& what)
{
    h.Damage = "the header at offset " + std::to_string(pos) + " is damaged (" + what + ")";
    return TLzhRead::Bad;
}

// A header, or a part of it, that the end of the archive cuts off.
TLzhRead CutShort(TLhaHeader& h, std::int64_t pos, std::int64_t fileSize, const std::string& part, std::int64_t need)
{
    h.Damage = "the archive ends inside the " + part + " at offset " + std::to_string(pos) + ": " +
               std::to_string(need) + " bytes, " + std::to_string(std::max<std::int64_t>(fileSize - pos, 0)) + " left";
    return TLzhRead::Bad;
}

TLzhRead Unreadable(TLhaHeader& h, std::int64_t pos)
{
    h.Damage = "the header at offset " + std::to_string(pos) + " cannot be read";
    return TLzhRead::Bad;
}

// Level 0 and 1: a base header of up to 257 bytes; level 1 then has its
// extended headers in front of the data, counted in the packed size.
TLzhRead ReadLhaLevel01(TStream32& s, std::int64_t pos, std::int64_t fileSize, const std::uint8_t* first, TLhaHeader& h)
{
    const int total = first[0] + 2;
    const int nameLength = first[21];
    const int fixedAfterName = h.Level == 0 ? 2 : 5;  // CRC; level 1 adds the system id and the next size
    // A level-0 header that ends right after its name stores no CRC; the
    // peers read its data as they come.
    h.HasCrc = h.Level != 0 || TLhaHeader::kBaseSize + nameLength < total;
    if (TLhaHeader::kBaseSize + nameLength + (h.HasCrc ? fixedAfterName : 0) > total)
        return Damaged(h, pos,
                       "its size of " + std::to_string(total) + " bytes cannot hold its name of " +
                           std::to_string(nameLength) + " bytes and the fields after it");
    if (fileSize - pos < total)
        return CutShort(h, pos, fileSize, "header", total);
    std::vector<std::uint8_t> b(static_cast<size_t>(total));
    if (!ReadAt(s, pos, b.data(), total))
        return Unreadable(h, pos);
    h.RawName.assign(reinterpret_cast<const char*>(&b[22]), static_cast<size_t>(nameLength));
    if (h.HasCrc)
        h.Crc = LoadLe16(&b[22 + nameLength]);
    // The checksum byte is the sum of the header's bytes after the first two.
    std::uint8_t sum = 0;
    for (int i = 2; i < total; ++i)
        sum = static_cast<std::uint8_t>(sum + b[static_cast<size_t>(i)]);
    h.HeaderCheckHolds = sum == first[1];
    std::int64_t at = pos + total;
    std::int64_t dataLeft = h.PackedSize;
    // LHA for Unix follows a level-0 header's CRC with an extension of its
    // own: 'U', a version byte, the Unix time, then the mode (and owner and
    // group, not kept here). Its time is the entry's, as the peers take it.
    const int unixAt = 24 + nameLength;
    if (h.Level == 0 && total - unixAt >= 6 && b[static_cast<size_t>(unixAt)] == 'U') {
        h.OsId = 'U';
        h.UnixTime = LoadLe32(&b[static_cast<size_t>(unixAt + 2)]);
        h.HasUnixTime = true;
        if (total - unixAt >= 8)
            h.UnixMode = LoadLe16(&b[static_cast<size_t>(unixAt + 6)]);
    }
    if (h.Level == 1) {
        h.OsId = static_cast<char>(b[24 + nameLength]);
        std::uint16_t next = LoadLe16(&b[total - 2]);
        std::vector<std::uint8_t> ext;
        while (next != 0) {
            if (next < 3)
                return Damaged(h, pos, "its extended header at offset " + std::to_string(at) + " is " +
                                           std::to_string(next) + " bytes, less than its own fields");
            if (next > dataLeft)
                return Damaged(h, pos, "its extended header at offset " + std::to_string(at) +
                                           " runs past the packed size of " + std::to_string(h.PackedSize) + " bytes");
            if (fileSize - at < next)
                return CutShort(h, at, fileSize, "extended header", next);
            ext.resize(next);
            if (!ReadAt(s, at, ext.data(), next))
                return Unreadable(h, pos);
            TakeExtended(h, ext.data(), next - 2u);
            at += next;
            dataLeft -= next;
            next = LoadLe16(&ext[next - 2u]);
        }
    }
    h.DataOffset = at;
    h.PackedSize = static_cast<std::uint32_t>(dataLeft);
    h.NextOffset = at + dataLeft;
    return TLzhRead::Entry;
}

// Where the chain of extended headers that starts at b[at], with the size
// of its first header in next, ends; -1 when a header is smaller than its
// own fields or runs past limit. Each header is its type, its data and the
// size of the next one (width bytes); its size counts all three.
std::int64_t ExtendedChainEnd(const std::uint8_t* b, std::int64_t at, std::uint32_t next, std::int64_t limit, int width)
{
    while (next != 0) {
        if (next < static_cast<std::uint32_t>(width) + 1 || next > limit - at)
            return -1;
        at += next;
        next = width == 2 ? LoadLe16(b + at - 2) : LoadLe32(b + at - 4);
    }
    return at;
}

// Takes the extended headers of a chain that ExtendedChainEnd found whole,
// in the header b of total bytes. The common extended header (type 0)
// begins with the CRC-16 of the whole header, taken with those two bytes
// zero.
void TakeExtendedChain(TLhaHeader& h, const std::uint8_t* b, std::int64_t total, std::int64_t at, std::uint32_t next,
                       int width)
{
    std::int64_t crcAt = -1;
    while (next != 0) {
        if (b[at] == 0 && next >= static_cast<std::uint32_t>(width) + 3)
            crcAt = at + 1;
        TakeExtended(h, b + at, next - static_cast<std::uint32_t>(width));
        at += next;
        next = width == 2 ? LoadLe16(b + at - 2) : LoadLe32(b + at - 4);
    }
    if (crcAt >= 0) {
        const std::uint8_t zero[2] = {0, 0};
        std::uint16_t crc = Crc16_buf(b, static_cast<std::size_t>(crcAt), 0);
        crc = Crc16_buf(zero, 2, crc);
        crc = Crc16_buf(b + crcAt + 2, static_cast<std::size_t>(total - crcAt - 2), crc);
        h.HeaderCheckHolds = crc == LoadLe16(b + crcAt);
    }
}

// What levels 2 and 3 share past their sizes: the data's CRC and the
// system id at the same places, the extended headers, the data right after
// the header of total bytes at pos.
void TakeLevel23Header(TLhaHeader& h, const std::uint8_t* b, std::int64_t pos, std::int64_t total, std::int64_t first,
                       std::uint32_t next, int width)
{
    h.Crc = LoadLe16(b + 21);
    h.OsId = static_cast<char>(b[23]);
    TakeExtendedChain(h, b, total, first, next, width);
    h.DataOffset = pos + total;
    h.NextOffset = h.DataOffset + h.PackedSize;
}

// Level 2: the whole header, extended headers included, is counted by its
// 16-bit size.
//
//   offset size field
//        0    2 header size (the whole header)
//        2    5 method id
//        7    4 packed size
//       11    4 unpacked size
//       15    4 modification time (Unix seconds)
//       19    1 reserved
//       20    1 level (2)
//       21    2 CRC-16 of the data
//       23    1 system id
//       24    2 size of the first extended header
//       26      extended headers: type (1), data, size of the next (2)
TLzhRead ReadLhaLevel2(TStream32& s, std::int64_t pos, std::int64_t fileSize, const std::uint8_t* first, TLhaHeader& h)
{
    constexpr int kFixed = 26;
    // OS-9/68k's LHA counts its level-2 headers two bytes short: the chain
    // it wrote runs two bytes past that count, and its data follow the chain.
    constexpr int kOskShortfall = 2;
    int total = LoadLe16(first);
    if (total < kFixed)
        return Damaged(h, pos, "its size of " + std::to_string(total) + " bytes is less than the " +
                                   std::to_string(kFixed) + " of its fields");
    if (fileSize - pos < total)
        return CutShort(h, pos, fileSize, "header", total);
    const auto readable = static_cast<int>(std::min<std::int64_t>(total + kOskShortfall, fileSize - pos));
    std::vector<std::uint8_t> b(static_cast<size_t>(readable));
    if (!ReadAt(s, pos, b.data(), readable))
        return Unreadable(h, pos);
    const bool osk = b[23] == 'K';
    const std::uint16_t next = LoadLe16(&b[24]);
    if (ExtendedChainEnd(b.data(), kFixed, next, total, 2) < 0) {
        if (!osk || ExtendedChainEnd(b.data(), kFixed, next, readable, 2) != total + kOskShortfall)
            return Damaged(h, pos, "its extended headers run past its size of " + std::to_string(total) + " bytes");
        total += kOskShortfall;
    }
    TakeLevel23Header(h, b.data(), pos, total, kFixed, next, 2);
    return TLzhRead::Entry;
}

// Level 3 (OS/2's LHA and others): as level 2 with 32-bit header and
// extended-header sizes.
//
//   offset size field
//        0    2 the width of the size fields (4)
//        2    5 method id
//        7    4 packed size
//       11    4 unpacked size
//       15    4 modification time (Unix seconds)
//       19    1 reserved
//       20    1 level (3)
//       21    2 CRC-16 of the data
//       23    1 system id
//       24    4 header size (the whole header)
//       28    4 size of the first extended header
//       32      extended headers: type (1), data, size of the next (4)
TLzhRead ReadLhaLevel3(TStream32& s, std::int64_t pos, std::int64_t fileSize, const std::uint8_t* first, TLhaHeader& h)
{
    constexpr int kFixed = 32;
    // Far more than names, times and attributes take; a header is read
    // whole, so its size is bounded before anything is allocated.
    constexpr std::uint32_t kLargestHeader = 1 << 20;
    if (LoadLe16(first) != 4)
        return Damaged(h, pos, "its size fields are " + std::to_string(LoadLe16(first)) + " bytes wide, not 4");
    if (fileSize - pos < kFixed)
        return CutShort(h, pos, fileSize, "header", kFixed);
    std::uint8_t fixed[kFixed];
    if (!ReadAt(s, pos, fixed, kFixed))
        return Unreadable(h, pos);
    const std::uint32_t total = LoadLe32(fixed + 24);
    if (total < kFixed || total > kLargestHeader)
        return Damaged(h, pos, "its size of " + std::to_string(total) + " bytes is not between " +
                                   std::to_string(kFixed) + " and " + std::to_string(kLargestHeader));
    if (fileSize - pos < total)
        return CutShort(h, pos, fileSize, "header", total);
    std::vector<std::uint8_t> b(total);
    if (!ReadAt(s, pos, b.data(), static_cast<std::int32_t>(total)))
        return Unreadable(h, pos);
    const std::uint32_t next = LoadLe32(&b[28]);
    if (ExtendedChainEnd(b.data(), kFixed, next, total, 4) < 0)
        return Damaged(h, pos, "its extended headers run past its size of " + std::to_string(total) + " bytes");
    TakeLevel23Header(h, b.data(), pos, total, kFixed, next, 4);
    return TLzhRead::Entry;
}

}  // namespace

TLzhRead ReadLhaHeader(TStream32& s, std::int64_t pos, std::int64_t fileSize, TLhaHeader& h)
{
    h = TLhaHeader{};
    std::uint8_t b[TLhaHeader::kBaseSize] = {};
    const std::int64_t left = fileSize - pos;
    // A position past the end: the data before it was cut off.
    if (pos < 0 || left < 0) {
        h.Damage = "the archive ends at offset " + std::to_string(fileSize) +
                   ", inside the data of the entry before the header due at offset " + std::to_string(pos);
        return TLzhRead::Bad;
    }
    if (left == 0 || !ReadAt(s, pos, b, 1) || b[0] == 0)
        return TLzhRead::End;
    if (left < TLhaHeader::kBaseSize)
        return CutShort(h, pos, fileSize, "header", TLhaHeader::kBaseSize);
    if (!ReadAt(s, pos, b, TLhaHeader::kBaseSize))
        return Unreadable(h, pos);
    h.Level = b[20];
    // No LHA writes a level above 3: such a header is damage, not an end.
    if (h.Level > 3)
        return Damaged(h, pos, "level " + std::to_string(h.Level) + ", where the levels are 0 to 3");
    std::memcpy(h.MethodId, b + 2, 5);
    h.PackedSize = LoadLe32(b + 7);
    h.UnpackedSize = LoadLe32(b + 11);
    h.Time = LoadLe32(b + 15);
    h.Attribute = b[19];
    switch (h.Level) {
    case 2: return ReadLhaLevel2(s, pos, fileSize, b, h);
    case 3: return ReadLhaLevel3(s, pos, fileSize, b, h);
    default: return ReadLhaLevel01(s, pos, fileSize, b, h);
    }
}

bool LhaHeaderSound(TStream32& s, std::int64_t pos, std::int64_t fileSize)
{
    TLhaHeader h;
    return ReadLhaHeader(s, pos, fileSize, h) == TLzhRead::Entry && h.MethodId[0] == '-' && h.MethodId[4] == '-' &&
           h.HeaderCheckHolds && h.NextOffset <= fileSize;
}

// ---- ZOO ------------------------------------------------------------------------------------

std::string TZooEntry::StoredName() const
{
    const std::string name = LongName.empty() ? ShortName : LongName;
    if (Folder.empty())
        return name;
    return Folder.back() == '/' ? Folder + name : Folder + "/" + name;
}

std::int64_t ReadZooArchiveHeader(TStream32& s, std::int64_t fileSize)
{
    std::uint8_t b[34];
    if (fileSize < static_cast<std::int64_t>(sizeof b) || !ReadAt(s, 0, b, sizeof b))
        return -1;
    const std::uint32_t first = LoadLe32(b + 24);
    if (first + LoadLe32(b + 28) != 0 || first == 0 || first >= fileSize)
        return -1;
    return first;
}

TLzhRead ReadZooEntry(TStream32& s, std::int64_t pos, std::int64_t fileSize, TZooEntry& e)
{
    e = TZooEntry{};
    e.Offset = pos;
    // Every entry has 51 fixed bytes; type 2 adds the variable part's size,
    // the time zone and the entry's CRC (56 bytes), and only an entry whose
    // variable part is not empty goes on with the name and folder lengths
    // (58). zoo 2.10 ends its chain with an entry of 56 bytes at the end of
    // the file.
    constexpr int kType1Size = 51, kType2Size = 56;
    std::uint8_t b[TZooEntry::kSize] = {};
    const auto avail = static_cast<std::int32_t>(std::clamp<std::int64_t>(fileSize - pos, 0, TZooEntry::kSize));
    if (pos < 0 || avail < kType1Size || !ReadAt(s, pos, b, avail))
        return TLzhRead::Bad;
    if (LoadLe32(b) != TZooEntry::kTag || (b[4] == 2 && avail < kType2Size))
        return TLzhRead::Bad;
    e.Type = b[4];
    e.Method = b[5];
    e.NextOffset = static_cast<std::int32_t>(LoadLe32(b + 6));
    e.DataOffset = static_cast<std::int32_t>(LoadLe32(b + 10));
    e.Date = LoadLe16(b + 14);
    e.Time = LoadLe16(b + 16);
    e.Crc = LoadLe16(b + 18);
    e.UnpackedSize = LoadLe32(b + 20);
    e.PackedSize = LoadLe32(b + 24);
    e.MajorVersion = b[28];
    e.MinorVersion = b[29];
    e.Deleted = b[30] & 1;
    e.CommentOffset = static_cast<std::int32_t>(LoadLe32(b + 32));
    e.CommentLength = LoadLe16(b + 36);
    e.ShortName = UpToZero(std::string(reinterpret_cast<const char*>(b + 38), 13));
    // Type-2 entries carry a variable part: the lengths of the long name
    // and the folder, then both texts.
    const int variable = e.Type == 2 ? LoadLe16(b + 51) : 0;
    if (variable >= 2 && avail < TZooEntry::kSize)
        return TLzhRead::Bad;
    const int nameLength = variable >= 2 ? b[56] : 0;
    const int folderLength = variable >= 2 ? b[57] : 0;
    if (variable >= 2 && nameLength + folderLength > 0) {
        if (nameLength + folderLength + 2 > variable)
            return TLzhRead::Bad;
        std::string texts(static_cast<size_t>(nameLength + folderLength), '\0');
        if (!ReadAt(s, pos + TZooEntry::kSize, texts.data(), static_cast<std::int32_t>(texts.size())))
            return TLzhRead::Bad;
        e.LongName = UpToZero(texts.substr(0, static_cast<size_t>(nameLength)));
        e.Folder = UpToZero(texts.substr(static_cast<size_t>(nameLength)));
    }
    return TLzhRead::Entry;
}

TLzhRead TZooWalk::Next(TZooEntry& e)
{
    for (;;) {
        if (m_next <= 0)
            return TLzhRead::End;
        if (m_next <= m_last || m_next >= m_size)
            return TLzhRead::Bad;
        m_last = m_next;
        const TLzhRead r = ReadZooEntry(m_s, m_next, m_size, e);
        if (r != TLzhRead::Entry)
            return r;
        if (e.NextOffset == 0)
            return TLzhRead::End;
        m_next = e.NextOffset;
        if (!e.Deleted)
            return TLzhRead::Entry;
    }
}

// ---- the lister's steps -------------------------------------------------------------------

namespace {

// The names of the walk's entries, as the extractors name them
// (TUnLzhBase::Select); every format's setup starts it afresh.
TEntryNaming g_lzhNames;

void ReportLzhEntry(TVirOV& v, std::int64_t offset, const std::string& name, bool isDir, std::int64_t unpacked,
                    std::int64_t packed, int method, WORD flag, const std::string& methodName = {})
{
    std::string remark;
    v.Filename = g_lzhNames.Of(name, isDir, remark);
    if (!remark.empty())
        v.ReportDamage(E_INVALIDFILENAME, v.Filename, remark);
    v.MethodDetail = method;
    v.CompressMethod = static_cast<WORD>(method);
    v.CompressMethodStr = methodName.empty() ? v.GetCompressMethodStr(static_cast<WORD>(method), flag) : methodName;
    ReportEntry(v, offset, isDir, unpacked, packed);
}

void EndOrFail(TVirOV& v, TLzhRead r, const std::string& damage = {})
{
    if (r == TLzhRead::Bad)
        v.FailWalk(E_BADHEADR, {}, damage);
    else
        v.NextHeaderOffset = v.EndOffset;
}

// ---- BH

void BhSetup(TVirOV& v, TStream32&)
{
    g_lzhNames = {};
    v.HeaderBlockSize = TBhHeader::kSize;
}

void BhStep(TVirOV& v, TStream32& s)
{
    const std::int64_t pos = v.ArchiveStartOffset;
    TBhHeader h;
    const TLzhRead r = ReadBhHeader(s, pos, v.ArchiveSize, h);
    if (r != TLzhRead::Entry)
        return EndOrFail(v, r);
    v.NextHeaderOffset = h.NextOffset;
    if (!h.NameUsable())
        return;
    ClearEntry(v);
    v.FileDate = v.ConvertDate(static_cast<std::int32_t>(h.DosDateTime));
    v.VersionMadeBy = h.VersionMadeBy;
    v.VersionNeeded = h.VersionNeeded;
    v.Encrypted = h.Encrypted();
    v.Crc = h.Crc;
    v.InternalAttr = h.Attributes & 0xFFFF;
    v.ExternalAttr = static_cast<std::int32_t>(h.Attributes);
    ReportLzhEntry(v, pos, v.DecodeStoredName(h.RawName, ncOem), h.IsDirectory(), h.UnpackedSize, h.DataSize(), h.Method, h.Flags);
}

// ---- LHA and LZH

void LhaSetup(TVirOV& v, TStream32&)
{
    g_lzhNames = {};
    v.HeaderBlockSize = TLhaHeader::kBaseSize;
}

void LhaStep(TVirOV& v, TStream32& s)
{
    const std::int64_t pos = v.ArchiveStartOffset;
    TLhaHeader h;
    const TLzhRead r = ReadLhaHeader(s, pos, v.ArchiveSize, h);
    if (r != TLzhRead::Entry)
        return EndOrFail(v, r, h.Damage);
    v.NextHeaderOffset = h.NextOffset;
    ClearEntry(v);
    const TEntryStamp stamp = h.Stamp();
    v.FileDate = stamp.Time.Known ? UnixTimeToDateTime(stamp.Time) : v.ConvertDate(h.DosDateTime());
    v.Crc = h.Crc;
    v.InternalAttr = 32;
    // The folder bit says what the entry is, as the lister's callers read
    // it: LHA for Unix and Windows' writers store -lhd- folders with 0x20,
    // and a link or OS/2's extended-attribute data may carry 0x10.
    v.ExternalAttr = h.IsDirectory() ? h.Attribute | 0x10 : h.Attribute & ~0x10;
    // A link lists as an entry whose content is its target's text.
    if (h.IsLink()) {
        const auto size = static_cast<std::int64_t>(h.LinkTarget().size());
        ReportLzhEntry(v, pos, h.EntryName(v.NameDecoder, v.TranslateOemChar), false, size, size, '0', 0);
        return;
    }
    // LArc's ids are named as they stand: their digits are not LHA's
    // methods; so is UNLHA32's -lhx-, which has no digit.
    std::string methodName;
    if (h.MethodChar() == 'x')
        methodName = h.MethodText();
    else if (h.IsLArcMethod())
        methodName = h.MethodChar() == '4' ? "Stored" : h.MethodText();
    ReportLzhEntry(v, pos, h.EntryName(v.NameDecoder, v.TranslateOemChar), h.IsDirectory(), h.UnpackedSize, h.PackedSize,
                   static_cast<unsigned char>(h.MethodChar()), 0, methodName);
}

// ---- ZOO

struct ZooList {
    std::int64_t last = -1;
} g_zoo;

void ZooSetup(TVirOV& v, TStream32& s)
{
    g_zoo = ZooList{};
    g_lzhNames = {};
    const std::int64_t first = ReadZooArchiveHeader(s, v.ArchiveSize);
    if (first < 0) {
        v.FailWalk(E_BADHEADR);
        return;
    }
    v.ArchiveStartOffset = first;
    v.HeaderBlockSize = TZooEntry::kSize;
}

void ZooStep(TVirOV& v, TStream32& s)
{
    // One entry per step: the walk's own rules (forward links, deleted
    // entries, the closing entry) through a walk started at this entry.
    TZooWalk walk(s, v.ArchiveSize, v.ArchiveStartOffset);
    TZooEntry e;
    const TLzhRead r = walk.Next(e);
    if (r != TLzhRead::Entry)
        return EndOrFail(v, r);
    v.NextHeaderOffset = e.NextOffset;
    ClearEntry(v);
    if (e.CommentLength > 0 && e.CommentOffset > 0 && v.CommentBuffer.size() > e.CommentLength &&
        ReadAt(s, e.CommentOffset, v.CommentBuffer.data(), e.CommentLength)) {
        v.CommentBuffer[e.CommentLength] = '\0';
        v.FileComment = v.CommentBuffer.data();
    } else if (!v.CommentBuffer.empty()) {
        v.CommentBuffer[0] = '\0';
    }
    v.FileDate = v.ConvertDate(e.DosDateTime());
    v.VersionMadeBy = e.MajorVersion;
    v.VersionNeeded = e.MinorVersion;
    v.Crc = e.Crc;
    ReportLzhEntry(v, e.Offset, v.DecodeStoredName(e.StoredName(), ncOem), false, e.UnpackedSize, e.PackedSize, e.Method, 0);
}

// The walk stops short of the last HeaderBlockSize bytes of the file; a
// header that starts there (too short to be whole), or a position past the
// end, is read by the step itself, so that a cut archive is reported rather
// than ending quietly.
template <void (*Step)(TVirOV&, TStream32&)>
void ReadTail(TVirOV& v, TStream32& s)
{
    if (v.NextHeaderOffset < 0 || v.NextHeaderOffset == v.EndOffset)
        return;
    v.ArchiveStartOffset = v.NextHeaderOffset;
    Step(v, s);
}

}  // namespace

void RegisterLzhListFormats()
{
    TVirOV::RegisterListFormat({atBh, atBhExe}, TListFormat{BhSetup, BhStep, ReadTail<BhStep>});
    TVirOV::RegisterListFormat({atLha, atLhaExe, atLzh, atLzhExe}, TListFormat{LhaSetup, LhaStep, ReadTail<LhaStep>});
    TVirOV::RegisterListFormat({atZoo}, TListFormat{ZooSetup, ZooStep, ReadTail<ZooStep>});
}
