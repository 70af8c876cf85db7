#include "archive/zadunzip.h"

#include "archive/zadcrc.h"
#include "archive/zadexplode.h"
#include "archive/zadgbls.h"
#include "archive/zadhooks.h"
#include "archive/zadreduce.h"
#include "archive/zadshrink.h"
#include "archive/zadziplocal.h"
#include "archive/zadzipnames.h"
#include "archive/zadzlib.h"
#include "kernel/kernel.h"
#include "rtl/sysutils.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <numeric>

namespace {

constexpr int E_INCONSISTENTLOCAL = 25249;
constexpr int kBlock = 32768;
// Deflated entries of at most this many bytes, packed and unpacked, are
// inflated whole in memory.
constexpr std::int64_t kWholeEntry = 1 << 20;

bool ReadAt(TStream32* s, std::int64_t pos, void* buf, std::int32_t n)
{
    if (n == 0)
        return true;
    if (pos < 0 || s->Seek(pos, soBeginning) != pos)
        return false;
    return s->Read(buf, n) == n;
}

// A CRC as the tools print it: eight hexadecimal digits.
std::string CrcText(std::uint32_t crc)
{
    char text[9];
    std::snprintf(text, sizeof text, "%08x", crc);
    return text;
}

bool IsAesMethod(TEncryptionMethod m) { return m == emAES2_128 || m == emAES2_192 || m == emAES2_256; }

// Stored, shrunk, reduced (1 to 4), imploded, deflated and Deflate64.
bool IsDecodedMethod(std::uint32_t m) { return m <= 6 || m == 8 || m == 9; }

// The bytes of packed data in front of which an encrypted entry keeps its
// encryption header (and, for AES, behind which its authentication code).
std::int64_t EncryptionOverhead(const TZipEntry& e)
{
    if (!(e.Flags & 1))
        return 0;
    if (IsAesMethod(e.Encryption))
        return SALT_LENGTH(e.Aes.Strength) + PWD_VER_LENGTH + MAC_LENGTH(0);
    return e.Encryption == emZIP_v2 ? 12 : 0;
}

}  // namespace

std::string LocalHeaderReadingRemark(THeaderTypeState headFlag, TArcType type)
{
    // An end record whose directory is not there is named as such; most
    // often neither is there (a file cut short, or written by a stream
    // that never finished it). A part of a split set keeps neither: they
    // are on the set's last part.
    const char* lacks = IsZipSetPart(type)      ? "this part holds no central directory, which is on the set's last part"
                        : headFlag.Has(htEnding) ? "its end record's central directory is not there"
                                                 : "no central directory or end record";
    return std::string(lacks) + "; the entries were found by their local headers and the list may be incomplete";
}

bool IsSoundEmptyZip(const TZipCommon& reader, TStream32& stream)
{
    std::uint8_t rec[22];
    bool coded = false;
    if (ReadAt(&stream, std::max<std::int64_t>(reader.ArchiveStartOffset, 0), rec, 4) &&
        VerSig(LoadLe32(rec), htLocal, coded) == htLocal)
        return false;
    if (reader.EndingRead >= 0)
        return reader.DeclaredEntries == 0 && reader.End.CentralSize == 0;
    // An end record at the very start of the file is the whole archive
    // (with its comment); the search for one from the end starts after it.
    return ReadAt(&stream, 0, rec, sizeof rec) && LoadLe32(rec) == 0x06054B50 && LoadLe16(rec + 8) == 0 &&
           LoadLe16(rec + 10) == 0 && LoadLe32(rec + 12) == 0 && LoadLe32(rec + 16) == 0 &&
           LoadLe16(rec + 20) <= stream.Size() - static_cast<std::int64_t>(sizeof rec);
}

// A local header as the extractor reads it.
struct TUnZip::TLocalInfo {
    TLocal header;
    std::string rawName;  // as stored
    std::vector<std::uint8_t> extra;
    std::int64_t dataOffset = 0;
};

// What every entry of a run decodes with: kept from the first entry to the
// last, so that no entry allocates its buffers again.
struct TUnZip::TRunBuffers {
    explicit TRunBuffers(std::int8_t windowBits) : inflater(nullptr, emNone, windowBits), output(kBlock) {}
    TDecompressStream inflater;
    std::vector<std::uint8_t> output;
    TInflateBuffers deflate64;
    TExplodeBuffers explode;
    TShrinkBuffers shrink;
    TReduceBuffers reduce;
    // Entries inflated whole: their packed bytes and what they decode to.
    TWholeInflater whole;
    std::vector<std::uint8_t> wholeIn, wholeOut;
    // The current entry's data ran into an error of its own (not its end).
    bool invalidData = false;
};

TUnZip::TUnZip(TComponent* owner) : TUnBase(owner) {}
TUnZip::~TUnZip() = default;

TUnJar::TUnJar(TComponent* owner) : TUnZip(owner) {}

bool TUnZip::SupportsType(TArcType type) const
{
    return type == atZip || type == atZipExe || type == atJar || type == atJarExe || type == atZipMV || type == atZipDS;
}

bool TUnZip::IsDirectoryEntry(const TZipEntry& e) const { return e.IsFolder; }

bool TUnJar::IsDirectoryEntry(const TZipEntry& e) const { return !e.Name.empty() && e.Name.back() == '/'; }

TEncryptionMethod TUnZip::GetEncryptionMethod(WORD flags, const TAesHeader& aes, bool strong)
{
    if (!(flags & 1))
        return emNone;
    if (strong || (flags & 0x40))
        return emUnsupported;
    if (aes.Id == EXTRA_AES) {
        if (aes.VendorId != 0x4541 || aes.Strength < 1 || aes.Strength > 3)  // "AE"
            return emUnsupported;
        return static_cast<TEncryptionMethod>(aes.Strength);
    }
    return emZIP_v2;
}

bool TUnZip::VerifyPassword(std::uint8_t* header)
{
    if (!m_current)
        return false;
    return decrypt_pw(header, m_current->Flags, m_current->Crc, static_cast<std::int32_t>(m_current->DosDateTime), Password);
}

void TUnZip::_Extract(TStream32*& inStream, TStream32* outStream)
{
    if (!inStream)
        return;
    try {
        std::unique_ptr<TBufferedReadStream32> buffered;
        // The run's buffers go before the stream they read from.
        struct RunScope {
            TUnZip& z;
            ~RunScope()
            {
                z.m_run.reset();
                z.AES.reset();
                z.m_set.reset();
            }
        } scope{*this};
        // A spanned set is read from its last disk on; a split set found
        // by its local headers alone is read as the one part it is (its end
        // record is not there to say how many follow).
        TStream32* in = nullptr;
        if (ArcType == atZipDS || (ArcType == atZipMV && HeadFlag != THeaderTypeState{htLocal})) {
            if (!OpenSet(inStream))
                return;
            in = m_set.get();
        } else {
            buffered = std::make_unique<TBufferedReadStream32>(inStream);
            in = buffered.get();
        }
        m_run = std::make_unique<TRunBuffers>(maxbits());
        AES = std::make_unique<TzadAES>(in, nullptr);
        HeaderList = std::make_unique<TUnBaseHeaderObj>();
        m_entries.clear();
        if (HeadFlag == THeaderTypeState{htLocal}) {
            if (RecoveryBuildHeadArray(in) > 0)
                RecoveryProcessHeaders(in, outStream);
        } else if (BuildHeadArray(in) > 0) {
            ProcessHeaders(in, outStream);
        }
    } catch (...) {
        // The count so far stands.
    }
    m_current = nullptr;
    if (HeaderList)
        HeaderList->DONE();
    HeaderList.reset();
    m_entries.clear();
    m_records.clear();
}

bool TUnZip::OpenSet(TStream32*& inStream)
{
    // A run on a file it opened hands that file to the reader, which frees
    // it when it opens another part; a lent stream stays its owner's.
    const bool owned = InputIsArchiveFile;
    TStream32* part = inStream;
    if (owned)
        inStream = nullptr;
    if (ArcType == atZipDS) {
        DiskSpann.Init(this);
        if (owned && !DiskSpann.GetDisk(part, 0))
            return false;
    }
    m_lastDisk = End.ThisDisk;
    m_set = std::make_unique<TZipSetReader>(part, owned, m_lastDisk,
                                            [this](int disk, std::int64_t offset, TStream32*& p) { return OpenPart(disk, offset, p); });
    const std::string remark = SetDirectoryRemark();
    if (!remark.empty() || !HeadFlag.Has(htCentral)) {
        RaiseErrorStr(ArchiveFile(), remark, VolumeName, E_BADHEADR);
        return false;
    }
    if (ArcType == atZipMV) {
        // The parts under their own names: their sizes let declared sizes be
        // checked before anything is asked for.
        for (int d = 0; d < m_lastDisk; ++d) {
            int number = d;
            const std::string name = GetNextVolumeName(ArchiveFile(), number, m_lastDisk + 1, true);
            TFileStream32 f(name, fmOpenRead | fmShareDenyNone);
            if (f.Valid())
                m_set->SetPartSize(d, f.Size());
        }
    }
    VolumeNumber = m_lastDisk + 1;
    return true;
}

bool TUnZip::OpenPart(int disk, std::int64_t offset, TStream32*& part)
{
    if (!InputIsArchiveFile)
        return false;  // a lent stream is the only part there is
    if (disk > m_lastDisk) {
        RaiseErrorStr(Filename, "its data runs past the last part of the set", VolumeName, E_SIZEDIFFERENT);
        return false;
    }
    if (ArcType == atZipDS) {
        DiskSpann.DiskNumber = static_cast<WORD>(disk + 1);
        return DiskSpann.GetDisk(part, offset);
    }
    return GetNextZipVolume(part, disk, m_lastDisk + 1);
}

std::int64_t TUnZip::SetPosition(int disk, std::int64_t offset) const
{
    std::int64_t at = 0;
    for (int d = 0; d < disk; ++d) {
        const std::int64_t size = m_set->PartSize(d);
        if (size < 0)
            return -1;
        at += size;
    }
    return SaturatedAdd(at, offset);
}

bool TUnZip::SetRangeHolds(const TZipEntry& e)
{
    const std::int64_t start = SetPosition(e.DiskNumber, e.DataOffset);
    if (start < 0)
        return true;  // the parts before it are not known yet: reading keeps to its size
    const std::int64_t end = SaturatedAdd(start, e.PackedSize);
    const std::int64_t setEnd = SetPosition(m_lastDisk, m_set->PartSize(m_lastDisk));
    if (setEnd >= 0 && end > setEnd) {
        RaiseErrorStr(Filename,
                      "declares " + std::to_string(e.PackedSize) + " packed bytes, the set holds " +
                          std::to_string(setEnd - start) + " after its header",
                      VolumeName, E_SIZEDIFFERENT);
        return false;
    }
    const auto next = std::upper_bound(m_records.begin(), m_records.end(), std::make_pair(e.DiskNumber, e.HeaderOffset),
                                       [](const std::pair<int, std::int64_t>& k, const TRecordAt& r) {
                                           return k < std::make_pair(r.disk, r.offset);
                                       });
    if (next != m_records.end()) {
        const std::int64_t nextAt = SetPosition(next->disk, next->offset);
        if (nextAt >= 0 && end > nextAt) {
            RaiseErrorStr(Filename, "overlaps " + next->name, VolumeName, E_OVERLAP);
            return false;
        }
    }
    return true;
}

bool TUnZip::ReadLocal(TStream32* in, std::int64_t offset, TLocalInfo& local)
{
    if (offset < 0 || offset > in->Size() - TLocal::kSize || !ReadLocalHeader(*in, offset, local.header, local.rawName))
        return false;
    local.extra.assign(local.header.ExtraLength, 0);
    if (!ReadAt(in, offset + TLocal::kSize + local.header.NameLength, local.extra.data(), local.header.ExtraLength))
        return false;
    local.dataOffset = offset + TLocal::kSize + local.header.NameLength + local.header.ExtraLength;
    return true;
}

// Data prepended to an archive whose offsets were not adjusted moves every
// local header by the same distance: the first entry's header is searched
// within 32 KB after where it should be, and a header found there counts
// only when it names the entry (a bad offset alone is no displacement).
bool TUnZip::FindDisplacedLocal(TStream32* in, TZipEntry& e, std::int64_t& displacement, TStrayLocalSearch& search)
{
    if (e.HeaderOffset < 0 || e.HeaderOffset >= ArchiveSize)
        return false;
    const std::int64_t at = search.Scan(*in, e.HeaderOffset + 1, e.RawName);
    if (at < 0)
        return false;
    displacement = at - e.HeaderOffset;
    e.HeaderOffset = at;
    return true;
}

int TUnZip::BuildHeadArray(TStream32* in)
{
    Timer.Suspend();
    struct Resume {
        TZipTimer& t;
        ~Resume() { t.Resume(); }
    } resume{Timer};
    std::int64_t pos = ArchiveStartOffset;
    std::int64_t displacement = 0;
    TStrayLocalSearch search;
    TZipEntryNames names;
    std::uint8_t hdr[TCentral::kSize];
    std::int64_t index = 0;
    bool directoryEnded = false;
    bool signatureEnded = false;
    // Room for as many entries as the rest of the file can hold records,
    // up to a count that costs little, so that collecting a large
    // directory moves no entry.
    constexpr std::int64_t kReservedEntries = 1 << 18;
    if (pos >= 0 && pos < ArchiveSize) {
        m_entries.reserve(static_cast<size_t>(std::min((ArchiveSize - pos) / TCentral::kSize, kReservedEntries)));
        AdviseLargePages(m_entries.data(), m_entries.capacity() * sizeof(TZipEntry));
    }
    while (!GetCancel()) {
        bool coded = false;
        if (pos < 0 || pos > ArchiveSize - 4 || !ReadAt(in, pos, hdr, 4))
            break;
        if (VerSig(LoadLe32(hdr), htCentral, coded) != htCentral) {
            directoryEnded = true;
            // A digital signature belongs to the directory, whose size counts it.
            signatureEnded = LoadLe32(hdr) == 0x05054B50;
            break;
        }
        if (pos > ArchiveSize - TCentral::kSize || !ReadAt(in, pos, hdr, TCentral::kSize))
            break;
        if (coded)
            DecodeHeader(hdr, htCentral);
        const TCentral c = TCentral::Parse(hdr);
        std::string raw(c.NameLength, '\0');
        std::vector<std::uint8_t> extra(c.ExtraLength);
        if (!ReadAt(in, pos + TCentral::kSize, raw.data(), c.NameLength) ||
            !ReadAt(in, pos + TCentral::kSize + c.NameLength, extra.data(), c.ExtraLength))
            break;
        if (coded)
            DecodeFilename(raw.data(), raw.size());
        TZipEntry e;
        e.RawName = raw;
        TCentral64Hdr h64;
        std::uint32_t p32 = c.PackedSize, u32 = c.UnpackedSize, o32 = c.RelativeOffset;
        ParseExtraField(extra.data(), extra.size(), htCentral, {&p32, &u32, &o32}, h64, e.Aes, StrongEncryptionHeader);
        e.PackedSize = WideValue(p32, h64.HighPacked);
        e.UnpackedSize = WideValue(u32, h64.HighUnpacked);
        e.Name = names.Of(raw, c.Flags, ZipHostCoding(c.VersionMadeBy), NameDecoder, TranslateOemChar, extra.data(),
                          extra.size(), ZipIsFolder({}, c.VersionMadeBy, c.ExternalAttr, e.PackedSize, e.UnpackedSize),
                          e.NameRemark);
        e.IsFolder = ZipIsFolder(e.Name, c.VersionMadeBy, c.ExternalAttr, e.PackedSize, e.UnpackedSize);
        StoredName = e.Name;
        // A folder stored without a name is the target folder itself.
        if (!e.Name.empty() && CheckWildCard2(this, StoredName, FileSpec, RecurseDirs, &ExcludeSpec)) {
            e.Strong = !StrongEncryptionHeader.empty();
            e.Flags = c.Flags;
            e.Method = c.Method;
            e.DosDateTime = c.DosDateTime;
            e.Crc = c.Crc;
            e.ExternalAttr = static_cast<std::int32_t>(c.ExternalAttr);
            e.Stamp.Time = ZipExtraModTime(extra.data(), extra.size());
            e.Stamp.Mode = ZipUnixMode(c.VersionMadeBy, c.ExternalAttr);
            e.IsLink = ZipIsSymbolicLink(c.VersionMadeBy, c.ExternalAttr);
            e.Encryption = GetEncryptionMethod(c.Flags, e.Aes, e.Strong);
            e.HeaderOffset = SaturatedAdd(WideValue(o32, h64.HighOffset), SfxAdjust + displacement);
            std::copy(hdr, hdr + TCentral::kSize, e.CentralHeader.begin());
            e.HasCentralHeader = true;
            e.DiskNumber = c.DiskNumberStart;
            // The local header must be where the central header says; for the
            // first entry, data prepended without adjusting the offsets is
            // absorbed by a search. A missing header fails its entry alone.
            // The headers of a set lie on other parts: they are read when
            // their entry is extracted, and no part is past the last.
            TLocalInfo local;
            bool found = false;
            if (m_set) {
                found = static_cast<int>(e.DiskNumber) <= m_lastDisk;
            } else {
                found = ReadLocal(in, e.HeaderOffset, local);
                if (!found && index == 0 && FindDisplacedLocal(in, e, displacement, search))
                    found = ReadLocal(in, e.HeaderOffset, local);
                // Elsewhere, a header that names the entry is read where
                // it is found, and said.
                if (!found) {
                    const std::int64_t at =
                        search.Find(*in, e.HeaderOffset, WideValue(o32, h64.HighOffset), e.RawName, e.Crc);
                    if (at >= 0 && ReadLocal(in, at, local)) {
                        RaiseErrorStr(StoredName, StrayLocalRemark(e.HeaderOffset, at), VolumeName, E_BADLOCALOFFSET);
                        e.HeaderOffset = at;
                        found = true;
                    }
                }
                e.DataOffset = local.dataOffset;
            }
            if (!found)
                RaiseErrorStr(StoredName, "", VolumeName, E_BADLOCALOFFSET);
            else
                m_entries.push_back(std::move(e));
        }
        ++index;
        pos += TCentral::kSize + c.NameLength + c.ExtraLength + c.CommentLength;
    }
    // The end record's claims, once the whole directory has been read (or
    // its last header ran past the end record, which is said).
    const bool ranPast = !directoryEnded && index > 0 && EndingRead >= 0 && pos > EndingRead;
    if ((directoryEnded || ranPast) && !GetCancel()) {
        const std::string remark = DirectoryRemark(index, signatureEnded ? -1 : pos);
        if (!remark.empty())
            RaiseErrorStr(ArchiveFile(), remark, VolumeName, E_BADHEADR);
    }
    CommitEntries();
    return HeaderList->Count();
}

int TUnZip::RecoveryBuildHeadArray(TStream32* in)
{
    Timer.Suspend();
    struct Resume {
        TZipTimer& t;
        ~Resume() { t.Resume(); }
    } resume{Timer};
    // An empty archive has no directory to miss and no header to walk.
    if (IsSoundEmptyZip(*this, *in))
        return 0;
    if (OnCorruptZipHeader) {
        bool cancel = true;
        OnCorruptZipHeader(this, HeadFlag, cancel);
        if (cancel)
            return 0;
    }
    std::int64_t pos = std::max<std::int64_t>(ArchiveStartOffset, 0);
    std::uint8_t sig[4];
    if (ReadAt(in, pos, sig, 4) && LoadLe32(sig) == DATA_DESCRIPTOR_SIGNATURE)
        pos += 4;
    TLocalInfo local;
    TZipEntryNames names;
    while (!GetCancel() && ReadLocal(in, pos, local)) {
        const TLocal& l = local.header;
        const std::vector<std::uint8_t>& extra = local.extra;
        TZipEntry e;
        e.RawName = local.rawName;
        e.Name = names.Of(local.rawName, l.Flags, ncUnknown, NameDecoder, TranslateOemChar, extra.data(), extra.size(),
                          false, e.NameRemark);
        e.IsFolder = !e.Name.empty() && e.Name.back() == '/';
        TCentral64Hdr h64;
        std::uint32_t p32 = l.PackedSize, u32 = l.UnpackedSize;
        ParseExtraField(extra.data(), extra.size(), htLocal, {&p32, &u32, nullptr}, h64, e.Aes, StrongEncryptionHeader);
        e.Strong = !StrongEncryptionHeader.empty();
        e.Flags = l.Flags;
        e.Method = l.Method;
        e.DosDateTime = l.DosDateTime;
        e.Crc = l.Crc;
        e.PackedSize = WideValue(p32, h64.HighPacked);
        e.UnpackedSize = WideValue(u32, h64.HighUnpacked);
        e.HeaderOffset = pos;
        e.DataOffset = local.dataOffset;
        e.Stamp.Time = ZipExtraModTime(extra.data(), extra.size());
        e.DiskNumber = 1;
        e.Encryption = GetEncryptionMethod(l.Flags, e.Aes, e.Strong);
        StoredName = e.Name;
        std::int64_t next = e.DataEnd();
        if (e.PackedSize <= 0 && (l.Flags & 0x08)) {
            // Sizes and CRC follow the data (written to a pipe): the walk
            // steps to the descriptor, as the lister does, and goes on after
            // it; without one it ends at this entry's data.
            std::uint32_t crc = 0, p32 = 0, u32 = 0;
            const std::int64_t desc = FindDataDescriptor(*in, e.DataOffset, ArchiveSize, crc, p32, u32);
            if (desc < 0) {
                if (!e.Name.empty() && CheckWildCard2(this, StoredName, FileSpec, RecurseDirs, &ExcludeSpec))
                    m_entries.push_back(std::move(e));
                pos = ArchiveSize;  // the walk cannot step over the data: it ends with this entry
                break;
            }
            e.Crc = crc;
            e.PackedSize = p32;
            e.UnpackedSize = u32;
            next = desc + 16;
        }
        if (!e.Name.empty() && CheckWildCard2(this, StoredName, FileSpec, RecurseDirs, &ExcludeSpec))
            m_entries.push_back(std::move(e));
        pos = next;
    }
    // The walk ends at the central directory or at the end of the file;
    // anywhere else no header is where one is due, as the lister says too.
    // A local header that the end of the file cuts short is said as such.
    std::uint8_t at[4];
    bool coded = false;
    const bool signature = pos < ArchiveSize && ReadAt(in, pos, at, 4);
    if (!GetCancel() && pos < ArchiveSize &&
        !(signature && (VerSig(LoadLe32(at), htCentral, coded) == htCentral || IsEndOfZipDirectory(LoadLe32(at)))))
        RaiseErrorStr(ArchiveFile(),
                      signature && VerSig(LoadLe32(at), htLocal, coded) == htLocal
                          ? "the local header at offset " + std::to_string(pos) + " is cut short by the end of the file"
                          : "no header at offset " + std::to_string(pos) + ", where the local headers lead",
                      VolumeName, E_BADHEADR);
    CommitEntries();
    return HeaderList->Count();
}

void TUnZip::RefuseOverlaps()
{
    const size_t n = m_entries.size();
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), size_t{0});
    // A record's place: its part (in a set) and its offset there.
    auto where = [this](size_t i) {
        return std::make_pair(m_set ? static_cast<int>(m_entries[i].DiskNumber) : 0, m_entries[i].HeaderOffset);
    };
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return where(a) < where(b); });
    // What each refused entry overlaps: the entry of that index, or the
    // central directory; kKept for an entry that stays.
    constexpr size_t kKept = SIZE_MAX;
    constexpr size_t kCentralDirectory = SIZE_MAX - 1;
    std::vector<size_t> refusedFor(n, kKept);
    // Entries on one record: the first in the directory keeps it.
    for (size_t k = 1, keeper = order[0]; k < n; ++k) {
        if (where(order[k]) == where(keeper))
            refusedFor[order[k]] = keeper;
        else
            keeper = order[k];
    }
    // Data that covers the next entry's header, or runs into the central
    // directory. Data claimed past the end of the archive covers nothing:
    // the entry fails on its sizes instead.
    std::vector<size_t> kept;
    for (size_t i : order)
        if (refusedFor[i] == kKept)
            kept.push_back(i);
    // In a set the data's end is known only once its local header is read
    // (SetRangeHolds): here the records are noted in the order of the set.
    m_records.clear();
    if (m_set) {
        for (size_t i : kept)
            m_records.push_back({static_cast<int>(m_entries[i].DiskNumber), m_entries[i].HeaderOffset, m_entries[i].Name});
        m_records.push_back({m_lastDisk, std::max<std::int64_t>(CentralDirStart, 0), "the central directory"});
        kept.clear();
    }
    for (size_t k = 0; k < kept.size(); ++k) {
        const TZipEntry& x = m_entries[kept[k]];
        const std::int64_t end = x.DataEnd();
        if (end > ArchiveSize)
            continue;
        if (k + 1 < kept.size() && m_entries[kept[k + 1]].HeaderOffset < end)
            refusedFor[kept[k]] = kept[k + 1];
        else if (CentralDirStart >= 0 && x.HeaderOffset < CentralDirStart && end > CentralDirStart)
            refusedFor[kept[k]] = kCentralDirectory;
    }
    // Most archives refuse nothing: their entries stay where they are.
    if (std::all_of(refusedFor.begin(), refusedFor.end(), [](size_t r) { return r == kKept; }))
        return;
    // Said before any entry moves: the names are those of m_entries.
    for (size_t i = 0; i < n; ++i) {
        if (refusedFor[i] == kKept)
            continue;
        const std::string overlapped =
            refusedFor[i] == kCentralDirectory ? "the central directory" : m_entries[refusedFor[i]].Name;
        RaiseErrorStr(m_entries[i].Name, "overlaps " + overlapped, VolumeName, E_OVERLAP);
    }
    std::vector<TZipEntry> honest;
    honest.reserve(n);
    for (size_t i = 0; i < n; ++i)
        if (refusedFor[i] == kKept)
            honest.push_back(std::move(m_entries[i]));
    m_entries = std::move(honest);
}

void TUnZip::CommitEntries()
{
    if (!m_entries.empty())
        RefuseOverlaps();
    HeaderList->Reserve(m_entries.size(), TCentral::kSize);
    for (const TZipEntry& e : m_entries) {
        // The folder bit says what the entry was taken for.
        TUnBaseFileInfo info;
        info.DiskNumber = e.DiskNumber;
        info.HeaderOffset = e.HeaderOffset;
        info.ExternalAttr = IsDirectoryEntry(e) ? e.ExternalAttr | 0x10 : e.ExternalAttr & ~0x10;
        HeaderList->AddItem(info, e.HasCentralHeader ? e.CentralHeader.data() : nullptr,
                            static_cast<WORD>(e.CentralHeader.size()));
        if (e.DosDateTime > static_cast<std::uint32_t>(MaxFileDate))
            MaxFileDate = static_cast<std::int32_t>(e.DosDateTime);
        TotalPackedSize = SaturatedAdd(TotalPackedSize, e.PackedSize);
        TotalUnpackedSize = SaturatedAdd(TotalUnpackedSize, e.UnpackedSize);
    }
}

void TUnZip::ProcessHeaders(TStream32* in, TStream32* out)
{
    RemainingUnpackedSize = TotalUnpackedSize;
    InflateRec.ProgressTotal = TotalUnpackedSize;
    // The entries given to OpenAndExtractFile so far.
    int reached = 0;
    // The part that holds the entry under way, or its local header, could
    // not be read: the report of the part named that entry.
    bool partLost = false;
    for (int i = 0; i < static_cast<int>(m_entries.size()); ++i) {
        if (GetCancel() || DiskFull)
            break;
        reached = i;
        const TZipEntry& e = m_entries[static_cast<size_t>(i)];
        m_current = &e;
        CurrentFileInfo = HeaderList->FileLocationData(i);
        SetEncryptionMethod(e.Encryption);
        AesHeader = e.Aes;
        InflateRec.BitFlag = e.Flags;
        InflateRec.CompressMethod = e.Method;
        InflateRec.PackedSize = e.PackedSize;
        InflateRec.UnpackedSize = e.UnpackedSize;
        EntryDosDate = static_cast<std::int32_t>(e.DosDateTime);
        StoredName = e.Name;
        Filename = StoredName;  // what a part asked for on the way is asked for
        TLocalInfo local;
        bool located = false;
        if (m_set) {
            // The entry's part, its local header (which may go on into the
            // next part), then its data as far as it declares.
            if (!m_set->SelectDisk(e.DiskNumber, e.HeaderOffset)) {
                partLost = true;
                break;
            }
            m_set->FollowUntil(SaturatedAdd(e.HeaderOffset, TLocal::kSize + 2 * 0xFFFF));
            located = ReadLocal(in, e.HeaderOffset, local);
            if (m_set->PartMissing()) {
                partLost = true;
                break;
            }
            if (located)
                m_set->FollowUntil(SaturatedAdd(local.dataOffset, e.PackedSize));
            m_entries[static_cast<size_t>(i)].DataOffset = local.dataOffset;
        } else {
            located = ReadLocal(in, e.HeaderOffset, local);
        }
        if (!located || in->Seek(local.dataOffset, soBeginning) != local.dataOffset) {
            RaiseErrorStr(StoredName, "", VolumeName, E_BADLOCALOFFSET);
            AdjustProgress(InflateRec);
            continue;
        }
        // The central directory's time fields first; where it has none (it
        // often carries only the DOS date-time), the local header's.
        if (!e.Stamp.Time.Known)
            m_entries[static_cast<size_t>(i)].Stamp.Time = ZipExtraModTime(local.extra.data(), local.extra.size());
        // The entry is written under its central name; a local header that
        // names something else is reported, not obeyed.
        const std::string localName = ZipEntryName(local.rawName, local.header.Flags, ncUnknown, NameDecoder,
                                                   TranslateOemChar, local.extra.data(), local.extra.size());
        if (!LocalNameAgrees(local.rawName, localName, e))
            RaiseErrorStr(StoredName, localName, VolumeName, E_INCONSISTENTLOCAL);
        // A local header that holds a CRC of its own (its sizes do not
        // follow the data) and one other than the central directory's is
        // damaged: the data are checked against the central one, and the
        // disagreement is said, where it passed in silence.
        if (!(local.header.Flags & 0x0008) && local.header.Crc != 0 && local.header.Crc != e.Crc)
            RaiseErrorStr(StoredName,
                          "its local header holds the CRC " + CrcText(local.header.Crc) +
                              ", the central directory " + CrcText(e.Crc) + ", which the data are checked against",
                          VolumeName, E_INCONSISTENTLOCAL);
        // Its sizes likewise (a ZIP64 header keeps them in its extra field,
        // a size beyond 4 GiB is compared by its low 32 bits).
        const auto sizeDiffers = [](std::uint32_t held, std::int64_t central) {
            return held != 0xFFFFFFFFu && held != static_cast<std::uint32_t>(central);
        };
        if (!(local.header.Flags & 0x0008) &&
            (local.header.PackedSize != 0 || local.header.UnpackedSize != 0) &&
            (sizeDiffers(local.header.PackedSize, e.PackedSize) || sizeDiffers(local.header.UnpackedSize, e.UnpackedSize)))
            RaiseErrorStr(StoredName,
                          "its local header holds the sizes " + std::to_string(local.header.PackedSize) + " packed, " +
                              std::to_string(local.header.UnpackedSize) + " unpacked, the central directory " +
                              std::to_string(e.PackedSize) + " and " + std::to_string(e.UnpackedSize) +
                              ", which are read",
                          VolumeName, E_INCONSISTENTLOCAL);
        if (FileAccessMethod == faFile)
            SetFilename(StoredName);
        else
            Filename = StoredName;
        if (!e.NameRemark.empty())
            RaiseErrorStr(FileAccessMethod == faFile ? Filename : StoredName, e.NameRemark, VolumeName, E_INVALIDFILENAME);
        OpenAndExtractFile(in, out, i, CurrentFileInfo->ExternalAttr);
        reached = i + 1;
    }
    m_current = nullptr;
    // A run that a missing part ended (not a part the user refused) leaves
    // the entries after it unread: each is named, none passes in silence.
    // The entry under way when its part could not be read was named by the
    // part's report: it ends failed without being named again.
    if (!RunStopped && (!partLost || GetCancel()))
        return;
    size_t next = static_cast<size_t>(reached);
    if (partLost && next < m_entries.size())
        EndAsFailed(m_entries[next++].Name);
    for (; next < m_entries.size(); ++next)
        FailUnbegun(m_entries[next].Name, "not extracted: the run ended where a part of the set could not be read",
                    VolumeName, E_BROKENCHAIN);
}

bool TUnZip::LocalNameAgrees(const std::string& rawName, const std::string& name, const TZipEntry& e) const
{
    // A local header whose stored name is a stand-in ("xx" for what its
    // code page cannot hold) beside a Unicode path field agrees when its
    // field is bound to that stand-in (its CRC is the local name's) and
    // gives the central name. A field bound to another name is stale: the
    // stored name was changed after it was written, and the stored name
    // is what the header says.
    return rawName == e.RawName || name == e.Name;
}

void TUnZip::RecoveryProcessHeaders(TStream32* in, TStream32* out) { ProcessHeaders(in, out); }

bool TUnZip::DeclaredSizesHold(const TZipEntry& e, std::uint32_t method)
{
    if (m_set && !SetRangeHolds(e))
        return false;
    std::string what;
    const std::int64_t data = e.PackedSize - EncryptionOverhead(e);
    if (!m_set && e.DataEnd() > ArchiveSize)
        what = "declares " + std::to_string(e.PackedSize) + " packed bytes, the archive holds " +
               std::to_string(std::max<std::int64_t>(ArchiveSize - e.DataOffset, 0)) + " after its header";
    else if (data < 0)
        what = "declares " + std::to_string(e.PackedSize) + " packed bytes, fewer than its encryption header";
    else if (method == 0 && data != e.UnpackedSize)
        what = "stored, declares " + std::to_string(data) + " packed and " + std::to_string(e.UnpackedSize) +
               " unpacked bytes";
    if (!what.empty()) {
        RaiseErrorStr(Filename, what, VolumeName, E_SIZEDIFFERENT);
        return false;
    }
    return RoomForEntry(e.UnpackedSize);
}

bool TUnZip::OpenAndExtractFile(TStream32* in, TStream32* out, int index, std::int32_t attr)
{
    const TZipEntry& e = m_entries[static_cast<size_t>(index)];
    const bool isDir = IsDirectoryEntry(e);
    // A link to files is made a link; other targets get its text as data.
    const bool asLink = e.IsLink && !isDir && FileAccessMethod == faFile;
    TStream32* outStream = out;
    if (FilenameRefused) {
        // Refused by SetFilename (reported there): nothing is written.
        AdjustProgress(InflateRec);
        ForceCrcFail = true;
        return doOnEnd(32, e.Crc);
    }
    if (!doOnBegin(isDir)) {
        AdjustProgress(InflateRec);
        return false;
    }
    try {
        EntryPasswordFailed = false;
        Encrypted = !isDir && (e.Flags & 1);
        if (Encrypted) {
            if (EncryptionMethod == emUnsupported) {
                // No password is asked for: none would open it. Later
                // entries of a cipher this library knows are still asked for.
                EntryPasswordFailed = true;
            } else {
                if (EncryptionMethod == emNone)
                    SetEncryptionMethod(emZIP_v2);
                // After a refused password the user is not asked again, but
                // passwords already known are still tried; an entry none
                // opens says so under the refusal's own code, so that the
                // entries a refused password left shut are told together.
                const bool ask = !PasswordFailed;
                if (!RequestPassword(in, ask)) {
                    EntryPasswordFailed = true;
                    PasswordFailed = true;
                    if (!ask && PasswordDeclined)
                        RaiseErrorStr(Filename, kNoPasswordGiven, VolumeName, E_PASSWORDPROTECTED);
                    else if (!ask)
                        RaiseErrorStr(Filename,
                                      "no password known opens it; after the password for an earlier entry was "
                                      "refused, none is asked for",
                                      VolumeName, E_INVALIDPASSWORD);
                }
            }
        }
        const std::uint32_t method = (e.Method == 99 && e.Aes.Id == EXTRA_AES) ? e.Aes.Method : e.Method;
        if (!isDir && method == 0) {
            // A stored entry whose unpacked size differs from its packed
            // bytes by a multiple of 4 GiB (a writer that got a ZIP64 upper
            // half wrong) is its packed bytes, as unzip reads it; its CRC
            // still decides.
            TZipEntry& entry = m_entries[static_cast<size_t>(index)];
            const std::int64_t data = entry.PackedSize - EncryptionOverhead(entry);
            if (data >= 0 && data != entry.UnpackedSize && ((data ^ entry.UnpackedSize) & 0xFFFFFFFF) == 0) {
                RaiseErrorStr(Filename,
                              "stored, declares " + std::to_string(data) + " packed and " +
                                  std::to_string(entry.UnpackedSize) +
                                  " unpacked bytes, a multiple of 4 GiB apart: the packed bytes are taken",
                              VolumeName, E_SIZEDIFFERENT);
                entry.UnpackedSize = data;
                InflateRec.UnpackedSize = data;
            }
        }
        if (isDir) {
            NoteFolderStamp(Filename, e.Stamp, static_cast<std::int32_t>(e.DosDateTime));
            if (FileAccessMethod == faFile && CreateStoredDirs && !MakeEntryFolder(Filename))
                ForceCrcFail = true;
            Crc32Val = e.Crc;
        } else if (!IsDecodedMethod(method)) {
            // Nothing is created for a method the library does not decode.
            RaiseErrorStr(Filename, MethodWords(ZipMethodName(method), method), VolumeName, E_UNSUPPORTEDMETHOD);
            FailEntry(InflateRec);
        } else if (Encrypted && EntryPasswordFailed) {
            if (EncryptionMethod == emUnsupported)
                RaiseErrorStr(Filename,
                              e.Strong || (e.Flags & 0x40) ? "strong encryption, which is not supported"
                                                           : "an encryption that is not supported",
                              VolumeName, E_PASSWORDPROTECTED);
            FailEntry(InflateRec);
            Filename = StoredName;
        } else if (!DeclaredSizesHold(e, method)) {
            // Nothing is created for sizes the archive cannot bear out.
            FailEntry(InflateRec);
        } else if (asLink && e.UnpackedSize > kMaxLinkText) {
            RaiseErrorStr(Filename, kLinkTooLong, VolumeName, E_WRITE);
            FailEntry(InflateRec);
        } else if (!asLink && !Open_OutFile(outStream, Filename, StoredName)) {
            ReportOpenFailure(Filename);
            FailEntry(InflateRec);
        } else {
            // A link's text is decoded into memory, tested, then made a link.
            std::string linkText;
            TCaptureScope capture(*this, asLink ? &linkText : nullptr);
            BeginEntryOutput(e.UnpackedSize);
            ExtractFile(InflateRec, outStream, in);
            capture.End();
            // Data a decoder found invalid gave a partial file: it fails like
            // a short one and leaves nothing.
            // A stop asked for meanwhile leaves the entry cut: it is removed.
            bool good = EntrySizeAgrees(!m_run->invalidData) && !m_run->invalidData && !EntryWriteFailed && !DiskFull &&
                        !GetCancel();
            // A continuation refused or missing leaves the entry incomplete.
            if (m_set && m_set->PartMissing())
                good = false;
            if (Encrypted && IsAesMethod(EncryptionMethod)) {
                // The authentication code replaces the CRC for AE-2; AE-1
                // entries carry a real CRC as well, and both are checked.
                const bool macOk = AES && AES->zadDecryptEnd();
                const bool crcOk = e.Aes.VendorVersion != 1 || (Crc32Val ^ CRC_MASK) == e.Crc;
                if (!macOk || !crcOk)
                    good = false;
                Crc32Val = e.Crc;
            } else {
                Crc32Val ^= CRC_MASK;
            }
            if (!good) {
                FailEntry(InflateRec);
                if (!asLink)
                    DiscardOutput(outStream, Filename);
            } else if (asLink) {
                // A text that fails its CRC is no link's: none is made, the
                // entry is not counted, and doOnEnd says so.
                if (Crc32Val != e.Crc || !MakeEntryLink(linkText, e.Stamp, static_cast<std::int32_t>(e.DosDateTime)))
                    FailEntry(InflateRec);
            } else {
                CloseAndSetDate(outStream, Filename, static_cast<std::int32_t>(e.DosDateTime), attr, e.Stamp);
            }
        }
    } catch (...) {
        ForceCrcFail = true;
        EndEntryOutput(outStream, out, true);
    }
    EndEntryOutput(outStream, out, false);
    return doOnEnd(32, e.Crc);
}

bool TUnZip::ExtractFile(const TInflateRec& recIn, TStream32*& outStream, TStream32* in)
{
    TInflateRec rec = recIn;
    Crc32Val = CRC_MASK;
    m_run->invalidData = false;
    if (m_current)
        rec.PackedSize -= EncryptionOverhead(*m_current);
    InflateRec = rec;
    const std::int64_t dataAt = in->Position();
    std::uint32_t method = rec.CompressMethod;
    if (method == 99 && AesHeader.Id == EXTRA_AES)
        method = AesHeader.Method;
    bool finished = true;
    try {
        switch (method) {
        case 0: finished = Unstore(in, outStream, 32, rec) == 0; break;
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 6: finished = ExtractLegacy(method, in, outStream); break;
        case 8: finished = ExtractInflate32(in, outStream, maxbits()); break;
        case 9: finished = ExtractInflate64(in, outStream, maxbits()); break;
        default:
            RaiseErrorStr(Filename, MethodWords(ZipMethodName(method), method), VolumeName, E_UNSUPPORTEDMETHOD);
            AdjustProgress(rec);
            ForceCrcFail = true;
            break;
        }
    } catch (const E_RAISE&) {
        // Reported through OnError already (a full disk, for example); the
        // entry ends here.
        EntryWriteFailed = true;
    }
    // What follows the packed data (an authentication code) is read from
    // its own position, however much of the data the decoder took.
    in->Seek(dataAt + rec.PackedSize, soBeginning);
    return finished;
}

// Shrunk (1), reduced (2 to 5) and imploded (6) entries, through the
// library's own decoders and the run's buffers. A decoder that finds the
// data invalid ends the entry; the shrink and reduce decoders name what
// was wrong.
bool TUnZip::ExtractLegacy(std::uint32_t method, TStream32* in, TStream32*& out)
{
    InflateProcRec.CancelFlag = CancelRef;
    int fault = 0;
    TInflateResult r = TInflateResult::InvalidData;
    if (method == 1)
        r = Unshrink(in, out, InflateRec, InflateProcRec, m_run->shrink, fault);
    else if (method <= 5)
        r = Unreduce(in, out, InflateRec, InflateProcRec, static_cast<int>(method) - 1, m_run->reduce, fault);
    else
        r = Explode(in, out, InflateRec, InflateProcRec, m_run->explode);
    m_run->invalidData = r == TInflateResult::InvalidData;
    if (fault != 0)
        RaiseErrorStr(Filename, "", VolumeName, fault);
    else if (m_run->invalidData)
        ReportUndecodable(method);
    return r == TInflateResult::Ok;
}

// Packed data their decoder finds invalid are damaged or, encrypted, read
// through a wrong password whose check byte happened to hold: said so,
// rather than left to the CRC check the entry never reaches.
void TUnZip::ReportUndecodable(std::uint32_t method)
{
    RaiseErrorStr(Filename,
                  "its packed data (" + ZipMethodName(method) + ") do not decode" +
                      (Encrypted ? ": it is damaged, or the password is wrong" : ""),
                  VolumeName, E_BADBLOCK);
}

bool TUnZip::ExtractInflate32(TStream32* in, TStream32*& out, std::int8_t maxBits)
{
    is64Bit = false;
    return ExtractInflate(in, out, maxBits);
}

bool TUnZip::ExtractInflate64(TStream32* in, TStream32*& out, std::int8_t maxBits)
{
    is64Bit = true;
    return ExtractInflate(in, out, maxBits);
}

// A small entry is inflated whole, by an inflater about twice as fast as the
// streaming one on a few kilobytes (where a run over many small files spends
// much of its time), and written with one write once its bytes are known
// good: complete deflate data of exactly the declared size whose CRC is the
// stored one. Any other entry, and an encrypted one or one of a set, takes
// the streaming path from its start, which decodes, writes and reports it
// as ever: a damaged entry is decoded twice, a good one once.
bool TUnZip::InflateWhole(TStream32* in, TStream32*& out)
{
    const std::int64_t packed = InflateRec.PackedSize, unpacked = InflateRec.UnpackedSize;
    if (Encrypted || m_set || !m_current || packed < 0 || unpacked < 0 || packed > kWholeEntry ||
        unpacked > kWholeEntry || GetCancel())
        return false;
    TRunBuffers& r = *m_run;
    const std::int64_t dataAt = in->Position();
    r.wholeIn.resize(static_cast<size_t>(std::max<std::int64_t>(packed, 1)));
    r.wholeOut.resize(static_cast<size_t>(std::max<std::int64_t>(unpacked, 1)));
    if (in->Read(r.wholeIn.data(), packed) == packed &&
        r.whole.Inflate(r.wholeIn.data(), static_cast<size_t>(packed), r.wholeOut.data(), static_cast<size_t>(unpacked))) {
        Crc32Val = CRC_MASK;
        UpdateCrcBuffer(32, r.wholeOut.data(), static_cast<std::int32_t>(unpacked));
        if ((Crc32Val ^ CRC_MASK) == m_current->Crc) {
            ProcessMessages();
            // The CRC is counted already: the write does not count it again.
            WriteBlockProc(out, r.wholeOut.data(), false, 0, static_cast<std::int32_t>(unpacked), dtData);
            RemainingUnpackedSize -= std::min<std::int64_t>(unpacked, RemainingUnpackedSize);
            doBranchProgress(unpacked, unpacked, TotalUnpackedSize);
            return true;
        }
        Crc32Val = CRC_MASK;
    }
    in->Seek(dataAt, soBeginning);
    return false;
}

// Decodes until the deflate data ends: the data path stops an entry that
// gives more than it declares, and the caller compares what it gave.
bool TUnZip::ExtractInflate(TStream32* in, TStream32*& out, std::int8_t)
{
    const std::int64_t dataAt = in->Position();
    if (is64Bit) {
        InflateProcRec.CancelFlag = CancelRef;
        const TInflateResult r = InflateEx(this, in, out, InflateRec, InflateProcRec, &m_run->deflate64);
        m_run->invalidData = r == TInflateResult::InvalidData;
        if (m_run->invalidData)
            ReportUndecodable(9);
        in->Seek(dataAt + InflateRec.PackedSize, soBeginning);
        return r == TInflateResult::Ok;
    }
    if (InflateWhole(in, out))
        return true;
    bool ok = true;
    TDecompressStream& ds = m_run->inflater;
    ds.Restart(in, Encrypted ? EncryptionMethod : emNone, InflateRec.PackedSize);
    ds.CancelRef = CancelRef;
    std::uint8_t* buf = m_run->output.data();
    std::int64_t produced = 0;
    while (!GetCancel()) {
        ProcessMessages();
        const std::uint64_t before = ds.TotalOut();
        const std::int32_t n = ds.Read(buf, kZadTransferSize, kBlock);
        const auto got = static_cast<std::int32_t>(ds.TotalOut() - before);
        if (got > 0) {
            WriteBlockProc(out, buf, false, 32, got, dtData);
            if (EntryWriteFailed)
                break;
            produced += got;
            RemainingUnpackedSize -= std::min<std::int64_t>(got, RemainingUnpackedSize);
        }
        doBranchProgress(produced, InflateRec.UnpackedSize, TotalUnpackedSize);
        if (n < 0) {
            // Z_BUF_ERROR: the packed bytes ran out before the deflate data ended.
            m_run->invalidData = n != Z_BUF_ERROR;
            if (m_run->invalidData)
                ReportUndecodable(8);
            ok = false;
            break;
        }
        if (ds.StreamEnd() || got == 0)
            break;
    }
    if (RemainingUnpackedSize > 0)
        RemainingUnpackedSize -= std::clamp<std::int64_t>(InflateRec.UnpackedSize - produced, 0, RemainingUnpackedSize);
    // The bytes after the packed data (an authentication code, the next
    // header) are read from their own position.
    ds.Restart(nullptr, emNone, -1);
    in->Seek(dataAt + InflateRec.PackedSize, soBeginning);
    return ok;
}
