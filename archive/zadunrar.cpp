#include "zadunrar.h"

#include "archive/zadcrc.h"
#include "archive/zadcrypt.h"
#include "archive/zadgbls.h"
#include "archive/zadhooks.h"
#include "archive/zadrarvolumes.h"
#include "archive/zadvirov.h"
#include "kernel/kernel.h"
#include "rar/unrar.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int E_NOUNRARLIBRARY = 25260;
// A solid archive's later files continue the compressed stream of those
// before them; the library here does not decode such streams.
constexpr const char* kSolidRemark = "solid data, which the RAR library here does not decode";
constexpr const char* kNotReached = "the RAR library stopped before it";
constexpr int kStoredMethod = 0x30;
constexpr std::int64_t kCopyBlock = 65536;
constexpr int kMainEncryptedHeaders = 0x80;
constexpr int kMainVolume = 0x01;
constexpr int kMainSolid = 0x08;
constexpr int kEndNextVolume = 0x01;
constexpr std::uint8_t kEndBlock = 0x7B;

// What the RAR library can need to read an archive. Its buffers, a header
// and the virtual machine of RAR 2.9's filters (whose code and data the
// format keeps small) fit in the first; data packed by RAR 2.9 to 4 add
// the largest window that version decodes with and the PPMd model, whose
// size the data choose, up to 256 MB. Anything past that is no archive's
// need: a damaged or crafted one made the library ask a gigabyte and fill
// it for many seconds from a hundred bytes.
constexpr std::uint64_t kLibraryBuffers = 16ull << 20;
constexpr std::uint64_t kLargestWindow = 4ull << 20;
constexpr std::uint64_t kLargestPpmdModel = 257ull << 20;
constexpr int kFirstDecodedVersion = 29;

int Callback(UINT msg, LPARAM userData, LPARAM p1, LPARAM p2)
{
    auto* x = reinterpret_cast<TUnRar*>(userData);
    switch (msg) {
    case UCM_CHANGEVOLUME: return x->OnVolumeChange(reinterpret_cast<char*>(p1), static_cast<int>(p2));
    case UCM_PROCESSDATA: return x->OnData(reinterpret_cast<const std::uint8_t*>(p1), static_cast<std::int64_t>(p2));
    default: return -1;  // no password is ever given: the library cannot decrypt
    }
}

std::string Megabytes(std::uint64_t bytes) { return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MB"; }

// What is said when the bound on the library's memory stopped it.
std::string MemoryBoundRemark(HANDLE h, std::uint64_t bound)
{
    return "the RAR library asked for " + Megabytes(RARMemoryRefused(h)) + ", more than an archive of this kind can need (" +
           Megabytes(bound) + "), and was stopped there";
}

// The library's words for its last failure, as a report's remark.
std::string LibraryRemark(HANDLE h, std::uint64_t bound)
{
    if (RARMemoryRefused(h) > 0)
        return MemoryBoundRemark(h, bound);
    const std::string words = RARLibraryError(h);
    return words.empty() ? words : "the RAR library says: " + words;
}

struct Closer {
    HANDLE h;
    ~Closer()
    {
        if (h)
            RARCloseArchive(h);
    }
};

}  // namespace

bool IsUNRARDLLAvailable() { return RARLibraryAvailable(); }

std::string UnrarLibraryRemedy()
{
    return std::string("install the package ") + RARLibraryPackage() + " (" + RARLibraryFile() + ")";
}

int TUnRar::RARGetDllVersion() { return ::RARGetDllVersion(); }

bool TUnRar::SupportsType(TArcType type) const { return type == atRar || type == atRarExe; }

int TUnRar::OutProcessFileError(int code)
{
    static const struct {
        int code;
        int id;
    } kMap[] = {{ERAR_END_ARCHIVE, 25172}, {ERAR_NO_MEMORY, 25253},      {ERAR_BAD_DATA, 25116}, {ERAR_BAD_ARCHIVE, 25244},
                {ERAR_UNKNOWN_FORMAT, 25244}, {ERAR_EOPEN, 25235},     {ERAR_ECREATE, 25136},  {ERAR_EWRITE, 25136},
                {ERAR_ECLOSE, 25138},       {ERAR_EREAD, 25236},       {ERAR_UNKNOWN, 25135},  {ERAR_MISSING_PASSWORD, 26517}};
    for (const auto& m : kMap)
        if (m.code == code)
            return m.id;
    return 0;
}

void TUnRar::_Extract(TStream32*&, TStream32*)
{
    if (!IsUNRARDLLAvailable()) {
        RaiseError(VolumeName, UnrarLibraryRemedy(), "0", E_NOUNRARLIBRARY);
        return;  // a cancelled run reports without raising
    }
    try {
        const std::string first = FirstVolumeOfSet(VolumeName);
        if (!first.empty())
            ExtractFile(first);
    } catch (...) {
    }
    m_items.clear();
}

HANDLE TUnRar::OpenForExtract(const std::string& arcName)
{
    RAROpenArchiveDataEx open;
    open.ArcName = arcName.c_str();
    open.ArcStart = StartOf(arcName);
    // The walk of the archive's first volume has just been made.
    open.Shown = ReadableHeaders(arcName);
    open.OpenMode = RAR_OM_EXTRACT;
    const HANDLE archive = RAROpenArchiveEx(&open);
    if (!archive)
        RaiseErrorStr(arcName, "", "0", OutProcessFileError(static_cast<int>(open.OpenResult)));
    return archive;
}

std::int64_t TUnRar::StartOf(const std::string& volume)
{
    return volume == ArchiveFile() ? std::max<std::int64_t>(ArchiveStartOffset, 0) : 0;
}

std::string TUnRar::FirstVolumeOfSet(const std::string& volume)
{
    // A later volume of a set (its main header marks a volume, but not the
    // first one) is extracted from the set's first volume, where the files
    // that run into it begin; the library cannot start inside a file.
    int flags = -1;
    {
        TFileStream32 file(volume, fmOpenRead | fmShareDenyWrite);
        if (file.Valid())
            flags = RarMainFlags(file, StartOf(volume));
    }
    const std::string first = RarSetBeginning(volume, flags);
    if (first.empty())
        return volume;
    if (!FileExists(first)) {
        // The entries of the volumes that are there are still read, from
        // the earliest of them: those that begin there come out whole, the
        // one that goes on from a volume that is missing is named.
        RaiseErrorStr(volume, "the set begins in " + ExtractFileName(first) + ", which is not there", "0",
                      E_BROKENCHAIN);
        return RarEarliestVolumeStanding(volume);
    }
    return first;
}

bool TUnRar::GetTotalSize(const std::string& volume, bool countSelection)
{
    m_items.clear();
    m_walkDamaged = false;
    m_nextAnnounced = false;
    TFileStream32 file(volume, fmOpenRead | fmShareDenyWrite);
    if (!file.Valid()) {
        RaiseErrorStr(volume, "", VolumeName, E_OPENERR);
        return false;
    }
    TBufferedReadStream32 s(&file, 65536);
    const std::int64_t size = s.Size();
    const std::int64_t start = StartOf(volume);
    std::int64_t pos = RarFirstBlock(s, start);
    if (pos < 0) {
        const TRarRefusal why = RarRefusal(s, start);
        RaiseErrorStr(volume, why.remark, VolumeName, why.code);
        return false;
    }
    m_solid = (RarMainFlags(s, start) & kMainSolid) != 0;
    while (!GetCancel()) {
        TRarFileHeader h;
        std::int64_t next = -1;
        const TRarBlock kind = ReadRarBlock(s, pos, size, h, next);
        if (kind == TRarBlock::End) {
            // RAR 3 and later end a volume with a block that says whether
            // another follows; before them a volume that ends inside a
            // file says so by that file's header.
            m_nextAnnounced = h.Type == kEndBlock ? (h.Flags & kEndNextVolume) != 0
                                                  : !m_items.empty() && m_items.back().Header.ContinuedInNext();
            break;
        }
        if (kind == TRarBlock::Bad || kind == TRarBlock::Cut) {
            RaiseErrorStr(volume, RarWalkEndRemark(kind, pos - start), VolumeName,
                          kind == TRarBlock::Cut ? E_READERR : E_BADHEADR);
            m_walkDamaged = true;
            break;
        }
        if (next <= pos)
            break;
        const std::int64_t at = pos;
        pos = next;
        if (kind != TRarBlock::File)
            continue;
        TItem item;
        item.Header = h;
        item.Name = RarEntryName(*this, h, &item.NameRemark);
        item.HeaderPos = at;
        if (countSelection && !h.IsDirectory() && !h.ContinuedFromPrevious() &&
            CheckWildCard2(this, item.Name, FileSpec, RecurseDirs, &ExcludeSpec)) {
            TotalUnpackedSize += static_cast<std::int64_t>(std::min<std::uint64_t>(h.UnpackedSize, INT64_MAX / 4));
            TotalPackedSize += static_cast<std::int64_t>(std::min<std::uint64_t>(h.PackedSize, INT64_MAX / 4));
            if (h.DosDateTime > static_cast<std::uint32_t>(MaxFileDate))
                MaxFileDate = static_cast<std::int32_t>(h.DosDateTime);
        }
        m_items.push_back(std::move(item));
    }
    return true;
}

void TUnRar::CollectSetEntries(const std::string& first)
{
    m_set.clear();
    for (const TItem& item : m_items)
        m_set.push_back({item.Header, item.Name});
    int flags = -1;
    {
        TFileStream32 file(first, fmOpenRead | fmShareDenyWrite);
        if (file.Valid())
            flags = RarMainFlags(file, StartOf(first));
    }
    if (flags < 0 || !(flags & kMainVolume))
        return;
    // The later volumes beside the first, read for the names of their
    // entries alone: an entry the library never reaches is named by them.
    // Where the set is read from a later volume (its first is missing),
    // those after that one.
    const std::string setFirst = m_volumeOrdinal > 1 ? RarFirstVolumeName(first) : first;
    const std::vector<std::string> volumes = RarSetVolumes(setFirst.empty() ? first : setFirst);
    const size_t from = static_cast<size_t>(std::find(volumes.begin(), volumes.end(), first) - volumes.begin());
    for (size_t v = from + 1; v < volumes.size() && !GetCancel(); ++v) {
        TFileStream32 file(volumes[v], fmOpenRead | fmShareDenyWrite);
        if (!file.Valid())
            continue;
        TBufferedReadStream32 s(&file, 65536);
        const std::int64_t size = s.Size();
        std::int64_t pos = RarFirstBlock(s, 0);
        bool last = false;
        while (pos >= 0) {
            TRarFileHeader h;
            std::int64_t next = -1;
            const TRarBlock kind = ReadRarBlock(s, pos, size, h, next);
            if (kind == TRarBlock::End) {
                // The end block of the set's last volume announces no other.
                last = h.Type == kEndBlock && !(h.Flags & kEndNextVolume);
                break;
            }
            if (kind == TRarBlock::Bad || kind == TRarBlock::Cut || next <= pos)
                break;
            pos = next;
            if (kind != TRarBlock::File)
                continue;
            std::string name = RarEntryName(*this, h);
            // The rest of an entry begun in the volume before.
            if (h.ContinuedFromPrevious() && !m_set.empty() && m_set.back().Name == name)
                continue;
            m_set.push_back({h, std::move(name)});
        }
        if (last)
            break;
    }
}

void TUnRar::ExtractEncryptedHeaders(const std::string& arcName)
{
    // The names, sizes and CRCs of the entries are encrypted with their
    // data: the walk of the headers sees nothing, only the library could.
    std::string password = Password;
    if (password.empty() && OnGetPassword) {
        Timer.Suspend();
        TSeedKeyRecord headerKeys = DUMMY_KEYS;
        TSeedKeyRecord dataKeys = DUMMY_KEYS;
        bool tryAgain = true;
        OnGetPassword(this, arcName, password, headerKeys, dataKeys, tryAgain);
        Timer.Resume();
        if (!tryAgain)
            password.clear();
    }
    if (password.empty()) {
        RaiseErrorStr(arcName, "its headers are encrypted, and no password was given", "0", E_PASSWORDPROTECTED);
        return;
    }
    Closer archive{OpenForExtract(arcName)};
    if (!archive.h)
        return;
    RARSetPassword(archive.h, password.c_str());
    RARHeaderDataEx header;
    const int r = RARReadHeaderEx(archive.h, &header);
    RaiseErrorStr(arcName,
                  r == ERAR_SUCCESS ? std::string("its headers are encrypted, which this program cannot walk")
                                    : std::string(kRarEncryptedHeadersRemark),
                  "0", E_PASSWORDPROTECTED);
}

std::vector<std::pair<std::int64_t, std::string>> TUnRar::ReadableHeaders(const std::string& volume) const
{
    std::vector<std::pair<std::int64_t, std::string>> shown;
    TFileStream32 file(volume, fmOpenRead | fmShareDenyWrite);
    if (!file.Valid())
        return shown;
    for (const TItem& item : m_items) {
        std::string readable = RarHeaderWithoutMissingTimes(file, item.HeaderPos, item.Header);
        if (!readable.empty())
            shown.emplace_back(item.HeaderPos, std::move(readable));
    }
    return shown;
}

std::uint64_t TUnRar::LibraryMemoryBound() const
{
    const bool packed = std::any_of(m_set.begin(), m_set.end(), [](const TSetEntry& e) {
        return !e.Header.IsDirectory() && e.Header.Method != kStoredMethod && e.Header.UnpackVersion >= kFirstDecodedVersion;
    });
    return kLibraryBuffers + (packed ? kLargestWindow + kLargestPpmdModel : 0);
}

std::string TUnRar::Undecodable(const TRarFileHeader& h) const
{
    if (h.IsDirectory() || RARLibraryDecodes(h.UnpackVersion, h.Method))
        return {};
    // RAR 2.9 replaced the compression of RAR 1.5 (version 15) and of RAR
    // 2.0 (20, and 26 for files over 2 GB).
    constexpr int kRar20 = 20;
    return std::string("made by RAR ") + (h.UnpackVersion < kRar20 ? "1.5" : "2.0") +
           ", whose compression the RAR library cannot read";
}

void TUnRar::ReportUnreached(size_t index, size_t end, int code, const std::string& why)
{
    for (size_t i = index; i < std::min(end, m_set.size()) && !GetCancel(); ++i) {
        const TSetEntry& e = m_set[i];
        if (e.Header.IsDirectory() || !CheckWildCard2(this, e.Name, FileSpec, RecurseDirs, &ExcludeSpec))
            continue;
        const std::string undecodable = Undecodable(e.Header);
        if (!undecodable.empty())
            FailUnbegun(e.Name, undecodable, "0", E_UNSUPPORTEDMETHOD);
        else if (m_solid && (e.Header.Flags & 0x10))
            FailUnbegun(e.Name, kSolidRemark, "0", E_UNSUPPORTEDMETHOD);
        else
            FailUnbegun(e.Name, why, "0", code);
    }
}

void TUnRar::ExtractFile(const std::string& arcName)
{
    RemainingUnpackedSize = 0;
    FileCount = 0;
    TotalPackedSize = TotalUnpackedSize = 0;
    m_volumeOrdinal = RarVolumeOrdinal(arcName);
    m_startVolume = arcName;
    int flags = -1;
    {
        TFileStream32 file(arcName, fmOpenRead | fmShareDenyWrite);
        if (file.Valid())
            flags = RarMainFlags(file, StartOf(arcName));
    }
    if (flags >= 0 && (flags & kMainEncryptedHeaders)) {
        ExtractEncryptedHeaders(arcName);
        return;
    }
    if (!GetTotalSize(arcName, true))
        return;
    CollectSetEntries(arcName);
    // An archive whose walk was said to be damaged has nothing more to say
    // when nothing is selected: the damage is why.
    if (!m_walkDamaged && TotalUnpackedSize <= 0 && TotalPackedSize <= 0 &&
        std::none_of(m_set.begin(), m_set.end(), [this](const TSetEntry& e) {
            return CheckWildCard2(this, e.Name, FileSpec, RecurseDirs, &ExcludeSpec);
        })) {
        RaiseErrorStr(arcName, "", "0", E_NOTHINGTODO);
        return;
    }
    RemainingUnpackedSize = TotalUnpackedSize;
    Closer archive{OpenForExtract(arcName)};
    if (!archive.h)
        return;
    RARSetCallback(archive.h, Callback, reinterpret_cast<LPARAM>(this));
    m_libraryMemory = LibraryMemoryBound();
    RARSetMemoryLimit(archive.h, m_libraryMemory);
    m_library = archive.h;
    m_entryIndex = 0;
    m_stopCode = 0;
    m_missingVolume.clear();
    RARHeaderDataEx header;
    int r = RARReadHeaderEx(archive.h, &header);
    // The library's headers follow the set's entries one by one.
    size_t reached = 0;
    bool goOn = true;
    while (r == ERAR_SUCCESS && m_entryIndex < m_items.size() && !GetCancel()) {
        ++reached;
        goOn = ProcessEntry(archive.h);
        ++m_entryIndex;
        if (!goOn)
            break;
        r = RARReadHeaderEx(archive.h, &header);
    }
    m_library = nullptr;
    if (GetCancel())
        return;
    // Where the library stopped before the set's end, every selected entry
    // it did not reach is reported by name: none is lost in silence. A
    // header it refused after an entry that went well is its first word:
    // that word is told with them.
    const bool refusedHeader = goOn && r != ERAR_SUCCESS && r != ERAR_END_ARCHIVE;
    const int code = refusedHeader ? OutProcessFileError(r) : m_stopCode;
    const std::string words = !refusedHeader || m_stopCode != 0 ? std::string()
                              : RARMemoryRefused(archive.h) > 0 ? MemoryBoundRemark(archive.h, m_libraryMemory)
                                                                 : RARLibraryError(archive.h);
    std::string why = words.empty() ? std::string(kNotReached) : std::string(kNotReached) + " (" + words + ")";
    if (!m_missingVolume.empty())
        why = std::string(kNotReached) + ", at the volume " + m_missingVolume + ", which is not there";
    if (refusedHeader && !(flags & kMainVolume) && m_set.size() == m_items.size())
        FinishWithoutLibrary(arcName, reached, code != 0 ? code : E_BADBLOCK, why);
    else
        ReportUnreached(reached, m_set.size(), code != 0 ? code : E_BADBLOCK, why);
}

void TUnRar::FinishWithoutLibrary(const std::string& arcName, size_t index, int code, const std::string& why)
{
    // The walk read every header the library refused from here on; data
    // that need no decoder are taken from the archive as they are, and
    // their CRC still decides whether they are written.
    TFileStream32 file(arcName, fmOpenRead | fmShareDenyWrite);
    TBufferedReadStream32 volume(&file, kCopyBlock);
    m_copyFrom = &volume;
    size_t i = index;
    for (; i < m_items.size() && !GetCancel(); ++i) {
        if (!file.Valid() || !Copyable(volume, m_items[i])) {
            ReportUnreached(i, i + 1, code, why);
            continue;
        }
        m_entryIndex = i;
        if (!ProcessEntry(nullptr)) {
            ++i;
            break;
        }
    }
    m_copyFrom = nullptr;
    if (!GetCancel())
        ReportUnreached(i, m_set.size(), code, why);
}

bool TUnRar::Copyable(TStream32& volume, const TItem& item) const
{
    const TRarFileHeader& h = item.Header;
    if (!RarHeaderCrcHolds(volume, item.HeaderPos, h))
        return false;
    if (h.IsDirectory())
        return true;
    return !h.IsEncrypted() && h.Method == kStoredMethod && !h.ContinuedFromPrevious() && !h.ContinuedInNext() &&
           h.PackedSize == h.UnpackedSize;
}

int TUnRar::ProcessData(void* handle, int operation, const std::string& path, TStream32* out)
{
    if (!m_copyFrom)
        return RARProcessFile(handle, operation, nullptr, path.empty() ? nullptr : path.c_str());
    if (operation == RAR_SKIP)
        return ERAR_SUCCESS;  // the next entry is found by its own position
    return CopyStored(operation == RAR_EXTRACT ? out : nullptr);
}

int TUnRar::CopyStored(TStream32* out)
{
    const TItem& item = m_items[m_entryIndex];
    std::int64_t at = item.HeaderPos + item.Header.HeadSize;
    std::int64_t left = static_cast<std::int64_t>(item.Header.PackedSize);
    std::vector<std::uint8_t> block(static_cast<size_t>(std::min(left, kCopyBlock)));
    while (left > 0) {
        const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(left, kCopyBlock));
        if (!TVirOV::ReadAt(*m_copyFrom, at, block.data(), n))
            return ERAR_EREAD;
        // The callback's answer, as the library hears it.
        if (OnData(block.data(), n) == -1)
            return ERAR_UNKNOWN;
        if (out && out->Write(block.data(), n) != n)
            return ERAR_EWRITE;
        at += n;
        left -= n;
    }
    return ERAR_SUCCESS;
}

bool TUnRar::Skip(void* handle)
{
    const int result = ProcessData(handle, RAR_SKIP, {}, nullptr);
    m_stopCode = m_entryBytes > m_entrySize ? E_BADBLOCK : OutProcessFileError(result);
    return result == ERAR_SUCCESS;
}

bool TUnRar::ProcessEntry(void* handle)
{
    // A copy: a volume change during the entry replaces the list.
    const TItem item = m_items[m_entryIndex];
    const TRarFileHeader& h = item.Header;
    StoredName = item.Name;
    m_expectedCrc = h.FileCrc;
    m_entrySize = static_cast<std::int64_t>(std::min<std::uint64_t>(h.UnpackedSize, INT64_MAX / 4));
    m_entryBytes = 0;
    m_operation = 0;
    // A name cut short in the archive is said wherever the entry is taken.
    const auto sayName = [&] {
        if (!item.NameRemark.empty())
            RaiseErrorStr(StoredName, item.NameRemark, VolumeName, E_INVALIDFILENAME);
    };
    if (h.IsDirectory()) {
        if (CreateStoredDirs && UseStoredDirs && WriteToFile() &&
            CheckWildCard2(this, StoredName, FileSpec, RecurseDirs, &ExcludeSpec)) {
            sayName();
            SetFilename(StoredName);
            if (!FilenameRefused && !Filename.empty()) {
                // The folder gets its time and a Unix host's mode when the run ends.
                TEntryStamp stamp = h.Stamp();
                if (h.HostOS == 3 && (h.Attributes & 0170000) == 0040000)
                    stamp.Mode = static_cast<std::int32_t>(h.Attributes & 0777);
                NoteFolderStamp(Filename, stamp, static_cast<std::int32_t>(h.DosDateTime));
                MakeEntryFolder(Filename);
            }
        }
        return Skip(handle);
    }
    if (!CheckWildCard2(this, StoredName, FileSpec, RecurseDirs, &ExcludeSpec))
        return Skip(handle);
    if (h.ContinuedFromPrevious()) {
        // Only the volume the run began with starts inside a file (the
        // set's first is missing): what came before is not there, and the
        // library is not asked to decode the rest.
        const std::string before = RarVolumeNameBefore(m_startVolume);
        FailUnbegun(StoredName,
                    before.empty() ? std::string("it goes on from a volume before " + ExtractFileName(m_startVolume) +
                                                 ", which is not there")
                                   : "it goes on from " + ExtractFileName(before) + ", which is not there",
                    "0", E_BROKENCHAIN);
        return Skip(handle);
    }
    sayName();

    InflateRec = TInflateRec{};
    InflateRec.UnpackedSize = m_entrySize;
    InflateRec.PackedSize = static_cast<std::int64_t>(std::min<std::uint64_t>(h.PackedSize, INT64_MAX / 4));
    InflateRec.ProgressTotal = TotalUnpackedSize;
    EntryDosDate = static_cast<std::int32_t>(h.DosDateTime);
    FileDate = ConvertDate(EntryDosDate);
    Crc32Val = 0xFFFFFFFFu;
    SetFilename(StoredName);
    if (FilenameRefused) {
        // Reported there; nothing is written, and the entry counts as
        // failed, as in every other format.
        AdjustProgress(InflateRec);
        ForceCrcFail = true;
        doOnEnd(32, 0);
        return Skip(handle);
    }
    if (!doOnBegin(false)) {
        AdjustProgress(InflateRec);
        return Skip(handle);
    }
    const std::string undecodable = Undecodable(h);
    if (h.IsEncrypted() || !undecodable.empty()) {
        // The library does not decrypt, nor decode the compression of RAR
        // 1.5 and 2.0: the entry fails alone, nothing is asked.
        if (h.IsEncrypted())
            RaiseErrorStr(StoredName, "the RAR library here cannot decrypt it", "0", E_PASSWORDPROTECTED);
        else
            RaiseErrorStr(StoredName, undecodable, "0", E_UNSUPPORTEDMETHOD);
        FailEntry(InflateRec);
        doOnEnd(32, ~Crc32Val);
        return Skip(handle);
    }
    int result = ERAR_SUCCESS;
    DWORD writeError = ERROR_SUCCESS;  // why the library could not write the file
    bool openReported = false;         // the entry's file could not be made, and that was told
    bool good = false;
    if (WriteToFile() && h.IsSymbolicLink()) {
        // A link's data are its text: read through the library, tested,
        // then made a link.
        m_operation = 1;
        m_out = nullptr;
        std::string text;
        TCaptureScope capture(*this, &text);
        BeginEntryOutput(m_entrySize);
        result = ProcessData(handle, RAR_TEST, {}, nullptr);
        good = LocalOnEnd(result == ERAR_SUCCESS) && EntrySizeAgrees(true) && !EntryWriteFailed;
        BeginEntryOutput(-1);
        capture.End();
        if (good && text.size() > static_cast<size_t>(kMaxLinkText)) {
            RaiseErrorStr(Filename, kLinkTooLong, VolumeName, E_WRITE);
            good = false;
        } else if (good) {
            good = MakeEntryLink(text, h.Stamp(), EntryDosDate);
        }
    } else if (WriteToFile()) {
        m_operation = 2;
        // The library writes by path: into the file Open_OutFile made
        // beside the entry's name, reached through its open handle, which
        // takes the name once the entry is whole and tested.
        TStream32* file = nullptr;
        auto* opened = Open_OutFile(file, Filename, StoredName) ? dynamic_cast<THandleStream32*>(file) : nullptr;
        if (!opened) {
            // Told here, with the reason the target folder gave, and not
            // again as the library's failure below.
            ReportOpenFailure(Filename);
            openReported = true;
            result = ERAR_ECREATE;
        } else {
            const std::string path = TTargetFolder::PathOfOpenFile(opened->Handle());
            result = ProcessData(handle, RAR_EXTRACT, path, opened);
            writeError = GetLastError();
            good = LocalOnEnd(result == ERAR_SUCCESS);
        }
        if (good)
            CloseAndSetDate(file, Filename, EntryDosDate, static_cast<std::int32_t>(h.WindowsAttributes()), h.Stamp());
        else if (file)
            DiscardOutput(file, Filename);
        delete file;
    } else {
        m_operation = 1;
        m_out = nullptr;
        if (Open_OutFile(m_out, Filename, StoredName)) {
            BeginEntryOutput(m_entrySize);
            result = ProcessData(handle, RAR_TEST, {}, nullptr);
            good = LocalOnEnd(result == ERAR_SUCCESS) && EntrySizeAgrees(true) && !EntryWriteFailed;
            BeginEntryOutput(-1);
            CloseAndSetDate(m_out, Filename, EntryDosDate, 0x20);
        } else {
            ReportOpenFailure(Filename);
            result = ProcessData(handle, RAR_SKIP, {}, nullptr);
        }
    }
    m_operation = 0;
    if (openReported) {
        // Told where the file could not be made.
    } else if ((result == ERAR_EWRITE || result == ERAR_ECREATE) && writeError == ERROR_DISK_FULL) {
        // The library wrote the file by its path.
        SetLastError(writeError);
        ReportWriteFailure(Filename);
    } else if (result != ERAR_SUCCESS && m_entryBytes > m_entrySize) {
        // Our callback stopped the library there: no chain was broken.
        RaiseErrorStr(StoredName, "declares " + std::to_string(m_entrySize) + " bytes, its data give more", "0",
                      E_SIZEDIFFERENT);
    } else if (result == ERAR_UNKNOWN && !m_missingVolume.empty()) {
        // The library stopped where the volume that holds the rest is not.
        RaiseErrorStr(StoredName, "it goes on in " + m_missingVolume + ", which is not there", "0", E_BROKENCHAIN);
    } else if (result != ERAR_SUCCESS && m_solid && (h.Flags & 0x10)) {
        RaiseErrorStr(StoredName, kSolidRemark, "0", E_UNSUPPORTEDMETHOD);
    } else if (result != ERAR_SUCCESS) {
        RaiseErrorStr(StoredName, m_copyFrom ? std::string() : LibraryRemark(handle, m_libraryMemory), "0",
                      OutProcessFileError(result));
    }
    if (!good)
        FailEntry(InflateRec);
    doOnEnd(32, good ? Crc32Val : ~Crc32Val);
    // An encrypted entry fails alone, and so does one whose data the
    // library found damaged: the next header is asked for, and where the
    // library cannot go on from the damage, it says so there and the
    // entries after are named as not reached. Any other error ends the run.
    m_stopCode = m_entryBytes > m_entrySize ? E_BADBLOCK : OutProcessFileError(result);
    return result == ERAR_SUCCESS || result == ERAR_UNKNOWN_FORMAT || result == ERAR_ECREATE || result == ERAR_BAD_DATA;
}

bool TUnRar::LocalOnEnd(bool good)
{
    // A failure of the library's is told by the caller, with its code; what
    // the library gave and our test refuses is told here, never passed over.
    if (!good || GetCancel())
        return false;
    if (m_entryBytes != m_entrySize) {
        RaiseErrorStr(StoredName,
                      "declares " + std::to_string(m_entrySize) + " bytes, the RAR library gave " +
                          std::to_string(m_entryBytes),
                      VolumeName, E_SIZEDIFFERENT);
        return false;
    }
    if (Crc32Val != m_expectedCrc && (Crc32Val ^ CRC_MASK) != m_expectedCrc) {
        RaiseErrorStr(StoredName, "", VolumeName, E_CRCERROR);
        return false;
    }
    return true;
}

int TUnRar::OnVolumeChange(char* name, int mode)
{
    if (mode == RAR_VOL_NOTIFY)
        return 0;
    std::string next = name;
    // The library asks at the end of every volume of a set. Where the
    // volume read says no other follows (or its walk ended at damage), the
    // set has ended: a volume that is not there is asked for from nobody.
    if (!m_nextAnnounced && !FileExists(next))
        return -1;
    // Asked for by its place in the set, as the other formats' volumes are.
    if (!GetNextVolume(next, m_volumeOrdinal + 1)) {
        if (!FileExists(next))
            m_missingVolume = ExtractFileName(next);
        ProgressProc(100, 100);
        return -1;
    }
    std::snprintf(name, kRarNameBufferSize, "%s", next.c_str());
    VolumeName = next;
    ++m_volumeOrdinal;
    // The list of the new volume; its first item is the rest of the entry
    // being read, whose last part holds the whole file's CRC.
    const std::int64_t total = TotalUnpackedSize;
    const std::int64_t packed = TotalPackedSize;
    if (!GetTotalSize(next, false))
        return -1;
    TotalUnpackedSize = total;
    TotalPackedSize = packed;
    for (auto& [at, bytes] : ReadableHeaders(next))
        RARShowBytes(m_library, next, at, bytes);
    m_entryIndex = 0;
    if (!m_items.empty() && m_items.front().Header.ContinuedFromPrevious())
        m_expectedCrc = m_items.front().Header.FileCrc;
    return 0;
}

int TUnRar::OnData(const std::uint8_t* data, std::int64_t count)
{
    if (GetCancel())
        return -1;
    if (m_operation == 0 || count <= 0)
        return 0;
    m_entryBytes += count;
    if (m_entryBytes > m_entrySize)
        return -1;  // more than the header declares
    if (m_operation == 2)
        UpdateCrcBuffer(32, data, static_cast<std::int32_t>(count));
    else
        ExtractWriteProc(m_out, const_cast<std::uint8_t*>(data), false, 32, static_cast<std::int32_t>(count), dtData);
    RemainingUnpackedSize -= std::min<std::int64_t>(count, RemainingUnpackedSize);
    doBranchProgress(m_entryBytes, m_entrySize, TotalUnpackedSize);
    ProcessMessages();
    return GetCancel() ? -1 : 0;
}
