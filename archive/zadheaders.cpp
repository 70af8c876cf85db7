/*
 * Parses the fixed ZIP records (local and central headers, the end record, the ZIP64 locator and
 * end records) from raw bytes through a bounded reader, and walks extra fields for ZIP64 values,
 * high words, AES and strong-encryption data, Unicode paths and modification times. Entry names,
 * Unix modes and links depend on the host byte of VersionMadeBy. Signatures are classified by
 * kind, including variants whose second byte marks a coded header. DecodeHeader and EncodeHeader
 * reset WorkingHeadKeys from StartingHeadKeys before each header; the name and comment helpers do
 * not.
 */
#include "zadheaders.h"

#include "archive/zadcrc.h"
#include "archive/zadcrypt.h"
#include "archive/zadstreams.h"

#include <algorithm>

// Reads the kSize bytes at p in record order. The DOS time and date are kept apart while reading,
// then joined.
TLocal TLocal::Parse(const std::uint8_t* p)
{
    TBoundedReader r(p, kSize);
    TLocal h;
    std::uint16_t time = 0, date = 0;
    r.U32(h.Signature);
    r.U16(h.VersionNeeded);
    r.U16(h.Flags);
    r.U16(h.Method);
    r.U16(time);
    r.U16(date);
    r.U32(h.Crc);
    r.U32(h.PackedSize);
    r.U32(h.UnpackedSize);
    r.U16(h.NameLength);
    r.U16(h.ExtraLength);
    // The date goes in the high half and the time in the low half: date 0x5A21 with time 0x6000
    // gives 0x5A216000.
    h.DosDateTime = (static_cast<std::uint32_t>(date) << 16) | time;
    return h;
}

TCentral TCentral::Parse(const std::uint8_t* p)
{
    TBoundedReader r(p, kSize);
    TCentral h;
    std::uint16_t time = 0, date = 0;
    r.U32(h.Signature);
    r.U16(h.VersionMadeBy);
    r.U16(h.VersionNeeded);
    r.U16(h.Flags);
    r.U16(h.Method);
    r.U16(time);
    r.U16(date);
    r.U32(h.Crc);
    r.U32(h.PackedSize);
    r.U32(h.UnpackedSize);
    r.U16(h.NameLength);
    r.U16(h.ExtraLength);
    r.U16(h.CommentLength);
    r.U16(h.DiskNumberStart);
    r.U16(h.InternalAttr);
    r.U32(h.ExternalAttr);
    r.U32(h.RelativeOffset);
    h.DosDateTime = (static_cast<std::uint32_t>(date) << 16) | time;
    return h;
}

TEnd TEnd::Parse(const std::uint8_t* p)
{
    TBoundedReader r(p, kSize);
    TEnd h;
    r.U32(h.Signature);
    r.U16(h.ThisDisk);
    r.U16(h.CentralDisk);
    r.U16(h.EntriesThisDisk);
    r.U16(h.TotalEntries);
    r.U32(h.CentralSize);
    r.U32(h.CentralOffset);
    r.U16(h.CommentLength);
    return h;
}

TVirOV_End64 TVirOV_End64::Parse(const std::uint8_t* p)
{
    TBoundedReader r(p, kSize);
    TVirOV_End64 h;
    r.U32(h.Signature);
    // The 12 bytes between the signature and the central directory offset are stepped over,
    // because only the offset is kept.
    r.Skip(12);
    r.U64(h.CentralOffset);
    return h;
}

TWZipLocator TWZipLocator::Parse(const std::uint8_t* p)
{
    TBoundedReader r(p, kSize);
    TWZipLocator h;
    r.U32(h.Signature);
    r.U32(h.EndDisk);
    r.U64(h.EndOffset);
    r.U32(h.TotalDisks);
    return h;
}

TWZip_END64 TWZip_END64::Parse(const std::uint8_t* p)
{
    TBoundedReader r(p, kSize);
    TWZip_END64 h;
    r.U32(h.Signature);
    r.U64(h.RecordSize);
    r.U16(h.VersionMadeBy);
    r.U16(h.VersionNeeded);
    r.U32(h.ThisDisk);
    r.U32(h.CentralDisk);
    r.U64(h.EntriesThisDisk);
    r.U64(h.TotalEntries);
    r.U64(h.CentralSize);
    r.U64(h.CentralOffset);
    return h;
}

namespace {

// A ZIP64 value: the low 32 bits replace the header field, the upper 32
// bits become its high half, so a listing shows the size as declared.
void TakeZip64(TBoundedReader& f, std::uint32_t* field, std::uint32_t& high)
{
    // A value is taken only when the header field holds the 0xFFFFFFFF marker and eight bytes
    // remain. Otherwise f is not advanced, so the next marked field reads the next value. For
    // example, the value 0x100000010 gives field 0x10 and high 1.
    std::uint64_t v = 0;
    if (!field || *field != 0xFFFFFFFFu || !f.U64(v))
        return;
    *field = static_cast<std::uint32_t>(v);
    high = static_cast<std::uint32_t>(v >> 32);
}

}  // namespace

void ParseExtraField(const std::uint8_t* data, std::size_t len, THeaderType kind, const TExtraTarget& target,
                     TCentral64Hdr& hdr, TAesHeader& aes, std::vector<std::uint8_t>& strong)
{
    // The outputs are reset first, so a record without these fields leaves their defaults rather
    // than an earlier entry's values.
    hdr = TCentral64Hdr{};
    aes = TAesHeader{};
    strong.clear();
    TBoundedReader r(data, len);
    while (r.Has(4)) {
        std::uint16_t id = 0, size = 0;
        r.U16(id);
        r.U16(size);
        // Id and DataSize end up describing the last field read, whatever its kind.
        hdr.Id = id;
        hdr.DataSize = size;
        if (!r.Has(size))
            break;  // a field that claims more than the area holds ends the reading
        TBoundedReader f(r.Here(), size);
        switch (id) {
        case EXTRA_ZIP64:
            // Only the fields whose header value is 0xFFFFFFFF are present, in this order.
            TakeZip64(f, target.UnpackedSize, hdr.HighUnpacked);
            TakeZip64(f, target.PackedSize, hdr.HighPacked);
            if (kind == htCentral)
                TakeZip64(f, target.RelativeOffset, hdr.HighOffset);
            break;
        case EXTRA_HIGH_WORDS:
            // A central record carries three high words (6 bytes) and a local one carries two (4
            // bytes); anything shorter is ignored.
            if (size >= (kind == htCentral ? 6 : 4)) {
                std::uint16_t w = 0;
                f.U16(w);
                hdr.HighPacked = w;
                f.U16(w);
                hdr.HighUnpacked = w;
                if (kind == htCentral) {
                    f.U16(w);
                    hdr.HighOffset = w;
                }
            }
            break;
        case EXTRA_STRONG_ENCRYPTION:
            // The whole field is kept, with its 4-byte id and size header, hence the start at
            // Here() - 4.
            strong.assign(r.Here() - 4, r.Here() + size);
            break;
        case EXTRA_AES:
            // Seven bytes cover version (2), vendor (2), strength (1) and method (2).
            if (size >= 7) {
                aes.Id = id;
                aes.DataSize = size;
                f.U16(aes.VendorVersion);
                f.U16(aes.VendorId);
                f.U8(aes.Strength);
                f.U16(aes.Method);
            }
            break;
        default: break;
        }
        // The outer reader moves past the full declared size whatever f consumed, so a field's
        // short read cannot misalign the next one.
        r.Skip(size);
    }
}

TNameCoding ZipHostCoding(std::uint16_t versionMadeBy)
{
    // The host is the high byte: 0x031E gives 3, so names are read as UTF-8.
    switch (versionMadeBy >> 8) {
    case 3:   // Unix
    case 16:  // BeOS
    case 19:  // macOS
        return ncUtf8;
    default: return ncOem;
    }
}

std::string ZipUnicodePath(const std::uint8_t* extra, std::size_t len, const std::string& rawName)
{
    TBoundedReader r(extra, len);
    while (r.Has(4)) {
        std::uint16_t id = 0, size = 0;
        r.U16(id);
        r.U16(size);
        if (!r.Has(size))
            break;
        // More than 5 bytes means a version byte, a 4-byte CRC and at least one byte of name. The
        // path is used only for version 1 and when the CRC matches the raw name, so a stale path
        // left after the name changed is ignored.
        if (id == EXTRA_UNICODE_PATH && size > 5) {
            TBoundedReader f(r.Here(), size);
            std::uint8_t version = 0;
            std::uint32_t crc = 0;
            f.U8(version);
            f.U32(crc);
            const std::uint32_t stored = Crc32_buf(rawName.data(), rawName.size(), CRC_MASK) ^ CRC_MASK;
            if (version == 1 && crc == stored)
                return std::string(reinterpret_cast<const char*>(f.Here()), f.Remaining());
        }
        r.Skip(size);
    }
    return {};
}

std::string ZipMethodName(std::uint32_t method)
{
    switch (method) {
    case 0: return "Stored";
    case 1: return "Shrunk";
    case 2: case 3: case 4: case 5: return "Reduced";
    case 6: return "Imploded";
    case 7: return "Tokenized";
    case 8: return "Deflate";
    case 9: return "Deflate64";
    case 10: return "PKWARE DCL Implode";
    case 12: return "BZip2";
    case 14: return "LZMA";
    case 16: return "IBM z/OS CMPSC";
    case 18: return "IBM TERSE";
    case 19: return "IBM LZ77";
    case 20: case 93: return "Zstandard";
    case 94: return "MP3";
    case 95: return "XZ";
    case 96: return "JPEG";
    case 97: return "WavPack";
    case 98: return "PPMd";
    case 99: return "AES";
    // Unlisted methods, such as 11 or 13, give an empty name.
    default: return {};
    }
}

std::string ZipEntryName(const std::string& rawName, std::uint16_t flags, TNameCoding hostCoding,
                         const TNameDecoder& names, bool translate, const std::uint8_t* extra, std::size_t extraLen)
{
    // Flag bit 0x0800 wins over everything else. Next comes a Unicode path extra field whose CRC
    // matches, and last the host's coding.
    if (flags & 0x0800)
        return ArchiveNameToUtf8(rawName, ncUtf8, translate);
    const std::string unicode = ZipUnicodePath(extra, extraLen, rawName);
    if (!unicode.empty())
        return ArchiveNameToUtf8(unicode, ncUtf8, translate);
    return names.Decode(rawName, hostCoding, translate);
}

// Scans forward from dataAt in 64 KiB windows, each read 16 bytes longer so that a descriptor
// straddling a window edge is seen whole. A signature counts only when its packed size equals its
// distance from dataAt: with dataAt 100, a descriptor at 1100 must claim 1000. Returns its offset,
// or -1 when none is found or a read comes up short.
std::int64_t FindDataDescriptor(TStream32& stream, std::int64_t dataAt, std::int64_t size, std::uint32_t& crc,
                                std::uint32_t& packed, std::uint32_t& unpacked)
{
    constexpr std::int64_t kStep = 65536;
    std::vector<std::uint8_t> buf(kStep + 16);
    for (std::int64_t at = dataAt; at >= 0 && at < size; at += kStep) {
        const auto want = static_cast<std::int32_t>(std::min<std::int64_t>(static_cast<std::int64_t>(buf.size()), size - at));
        if (want < 16 || stream.Seek(at, soBeginning) != at || stream.Read(buf.data(), want) != want)
            return -1;
        for (std::int32_t i = 0; i + 16 <= want; ++i) {
            // The one-byte test rejects most offsets before the 32-bit compare.
            if (buf[static_cast<size_t>(i)] != 0x50 || LoadLe32(&buf[static_cast<size_t>(i)]) != DATA_DESCRIPTOR_SIGNATURE)
                continue;
            const std::uint32_t c = LoadLe32(&buf[static_cast<size_t>(i) + 8]);
            // The layout after the signature is CRC at +4, packed size at +8 and unpacked size at
            // +12.
            if (static_cast<std::int64_t>(c) == at + i - dataAt) {
                crc = LoadLe32(&buf[static_cast<size_t>(i) + 4]);
                packed = c;
                unpacked = LoadLe32(&buf[static_cast<size_t>(i) + 12]);
                return at + i;
            }
        }
    }
    return -1;
}

TUnixTime ZipExtraModTime(const std::uint8_t* extra, std::size_t len)
{
    // Each kind keeps its last valid value. The result prefers NTFS, then the universal time, then
    // the old Unix field.
    TUnixTime universal, ntfs, oldUnix;
    TBoundedReader r(extra, len);
    while (r.Has(4)) {
        std::uint16_t id = 0, size = 0;
        r.U16(id);
        r.U16(size);
        if (!r.Has(size))
            break;
        TBoundedReader f(r.Here(), size);
        if (id == EXTRA_UNIVERSAL_TIME) {
            std::uint8_t flags = 0;
            std::uint32_t seconds = 0;
            // Bit 0 of the flags says a modification time follows them.
            if (f.U8(flags) && (flags & 1) && f.U32(seconds))
                universal = UnixTime(seconds);
        } else if (id == EXTRA_OLD_UNIX) {
            std::uint32_t access = 0, seconds = 0;
            if (f.U32(access) && f.U32(seconds))
                oldUnix = UnixTime(seconds);
        } else if (id == EXTRA_NTFS && f.Skip(4)) {
            while (f.Has(4)) {
                std::uint16_t tag = 0, tagSize = 0;
                f.U16(tag);
                f.U16(tagSize);
                if (!f.Has(tagSize))
                    break;
                std::uint64_t mtime = 0;
                // Tag 1 must hold at least 24 bytes; its first 8 are read as the modification
                // time, and 0 counts as unset.
                if (tag == 1 && tagSize >= 24 && f.U64(mtime) && mtime != 0) {
                    constexpr std::int64_t kUnixEpoch = 116444736000000000LL;  // 1970 in 100 ns since 1601
                    const auto units = static_cast<std::int64_t>(std::min<std::uint64_t>(mtime, INT64_MAX)) - kUnixEpoch;
                    std::int64_t seconds = units / 10000000, rest = units % 10000000;
                    // Floor division keeps the nanoseconds non-negative before 1970. For example,
                    // units -5 give seconds -1 and rest 9999995, that is 999999500 ns.
                    if (rest < 0) {
                        rest += 10000000;
                        --seconds;
                    }
                    ntfs = UnixTime(seconds, static_cast<std::int32_t>(rest * 100));
                    break;
                }
                f.Skip(tagSize);
            }
        }
        r.Skip(size);
    }
    return ntfs.Known ? ntfs : universal.Known ? universal : oldUnix;
}

std::int32_t ZipUnixMode(std::uint16_t versionMadeBy, std::uint32_t externalAttr)
{
    // The mode sits in the upper 16 bits of the external attributes, and only hosts read as UTF-8
    // supply one; other hosts give -1. For example, 0x81A40000 gives 0100644.
    std::uint32_t mode = externalAttr >> 16;
    if (ZipHostCoding(versionMadeBy) != ncUtf8)
        return -1;
    // Some writers (Python's zipfile, given bare permissions) store the
    // permission bits without the kind of file: they are a file's, or a
    // folder's when the DOS bits say folder, and are kept as stored.
    if ((mode & 0170000) == 0 && (mode & 07777) != 0)
        mode |= (externalAttr & 0x10) ? 0040000 : 0100000;
    // Only a regular file's or a folder's mode: a link has none of its own.
    if ((mode & 0170000) != 0100000 && (mode & 0170000) != 0040000)
        return -1;
    return static_cast<std::int32_t>(mode);
}

bool ZipIsSymbolicLink(std::uint16_t versionMadeBy, std::uint32_t externalAttr)
{
    // The link test uses the same host rule, with the file kind 0120000 in the mode half.
    return ZipHostCoding(versionMadeBy) == ncUtf8 && ((externalAttr >> 16) & 0170000) == 0120000;
}

bool IsEndOfZipDirectory(std::uint32_t signature)
{
    // The encrypted result of VerSig is not needed here.
    bool coded = false;
    return VerSig(signature, htEnding, coded) == htEnding || signature == ZIP64_END_SIGNATURE ||
           signature == ZIP64_LOCATOR_SIGNATURE || signature == 0x05054B50 /* digital signature */;
}

THeaderType VerSig(std::uint32_t signature, THeaderType kind, bool& encrypted)
{
    encrypted = false;
    switch (kind) {
    case htLocal:
        // The mask keeps every byte except the second, and that byte must be 0x4B to 0x4E, with
        // 0x4C and 0x4E marking a coded header. For example, 0x04034C50 is an encrypted local
        // header, while 0x04034D50 is local and not encrypted.
        if ((signature & 0xFFFF00FFu) == 0x04030050u) {
            const std::uint32_t v = (signature >> 8) & 0xFF;
            if (v >= 0x4B && v <= 0x4E) {
                encrypted = v == 0x4C || v == 0x4E;
                return htLocal;
            }
        }
        break;
    case htCentral:
        if ((signature & 0xFFFF00FFu) == 0x02010050u) {
            const std::uint32_t v = (signature >> 8) & 0xFF;
            if (v >= 0x4B && v <= 0x4E) {
                encrypted = v == 0x4C || v == 0x4E;
                return htCentral;
            }
        }
        break;
    case htEnding:
        if (signature == END_OF_CENTRAL_SIGNATURE || signature == END_OF_CENTRAL64_OWN)
            return htEnding;
        if (signature == END_OF_CENTRAL_CODED || signature == END_OF_CENTRAL64_OWN_CODED) {
            encrypted = true;
            return htEnding;
        }
        break;
    default: break;
    }
    return htNone;
}

bool IsHeaderEncrypted(std::uint32_t s)
{
    return s == 0x04034C50 || s == 0x02014C50 || s == 0x06054C50 || s == 0x06055C50 || s == 0x04034E50 || s == 0x02014E50;
}

bool IsZipCompatible(std::uint32_t s)
{
    // Only the 0x4B and 0x4C variants of local and central headers count here, not 0x4D or 0x4E.
    return s == 0x04034B50 || s == 0x04034C50 || s == 0x02014B50 || s == 0x02014C50;
}

bool is64BitEndingHdr(std::uint32_t s) { return s == END_OF_CENTRAL64_OWN || s == END_OF_CENTRAL64_OWN_CODED; }

std::uint32_t DefSig(THeaderType kind, bool encrypted)
{
    switch (kind) {
    case htLocal: return encrypted ? LOCAL_FILE_HEADER_CODED : LOCAL_FILE_HEADER_SIGNATURE;
    case htCentral: return encrypted ? CENTRAL_FILE_HEADER_CODED : CENTRAL_FILE_HEADER_SIGNATURE;
    case htEnding: return END_OF_CENTRAL_SIGNATURE;
    // Any other kind gets the data descriptor signature.
    default: return DATA_DESCRIPTOR_SIGNATURE;
    }
}

bool GetZipCompatible() { return true; }

namespace {

// Bytes after the signature that the coding covers.
std::size_t CodedLength(const std::uint8_t* buffer, THeaderType kind)
{
    switch (kind) {
    case htLocal: return 26;
    case htCentral: return 42;
    // The coding covers the record after its 4-byte signature: 30 - 4 for a local header, 46 - 4
    // for a central one, and 18 or 22 for an ending, the longer one for the 64-bit ending
    // variants.
    case htEnding: return is64BitEndingHdr(LoadLe32(buffer)) ? 22 : 18;
    default: return 0;
    }
}

}  // namespace

void DecodeHeader(std::uint8_t* buffer, THeaderType kind)
{
    // The working keys restart from the starting keys, so each header decodes the same way
    // whatever was decoded before it.
    WorkingHeadKeys = StartingHeadKeys;
    zadDecodeBuf(true, buffer + 4, CodedLength(buffer, kind));
}

void EncodeHeader(std::uint8_t* buffer, THeaderType kind)
{
    // Encoding restarts from the same keys, so it mirrors DecodeHeader.
    WorkingHeadKeys = StartingHeadKeys;
    zadEncodeBuf(true, buffer + 4, CodedLength(buffer, kind));
}

void DecodeFilename(void* buffer, std::size_t length) { zadDecodeBuf(true, buffer, length); }
void DecodeComment(void* buffer, std::size_t length) { zadDecodeBuf(true, buffer, length); }
void EncodeFilename(void* buffer, std::size_t length) { zadEncodeBuf(true, buffer, length); }
void EncodeComment(void* buffer, std::size_t length) { zadEncodeBuf(true, buffer, length); }
