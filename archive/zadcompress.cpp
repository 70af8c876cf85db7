/*
 * Builds, updates and reads archives for a compressor component. A run resets its counters, lists
 * the old archive's entries into a TCompressHeaderObj, and scans the file specs to mark each entry
 * to keep, add, rename or drop. ExecuteCompression then walks that list in order, copying kept
 * records from the old archive and packing new files through PackFile into a temporary archive.
 * TNewArchive holds that temporary archive and puts it in place only after Commit; a run that
 * returns earlier leaves it uncommitted. The base class's header hooks only report an unsupported
 * type, so writing entries needs a derived class that supplies them.
 */
#include "archive/zadcompress.h"

#include "archive/zadcrc.h"
#include "archive/zaddeflate.h"
#include "archive/zadgbls.h"
#include "archive/zadhooks.h"
#include "archive/zadvolume.h"
#include "archive/zadaes.h"
#include "kernel/kernel.h"
#include "rtl/sysutils.h"

#include <algorithm>
#include <new>

namespace {

// The extensions of packed formats: deflating them again gains nothing.
const char* const kStoredExtensions[] = {".ACE", ".ARC", ".ARJ", ".BH",  ".CAB", ".ENC", ".GZ",  ".HA",  ".JAR",
                                         ".LHA", ".LZH", ".MIM", ".PAK", ".PK3", ".PK_", ".RAR", ".TAR", ".TGZ",
                                         ".UUE", ".UU",  ".WAR", ".XXE", ".Z",   ".ZIP", ".ZOO", ".ZAD"};

bool StartsWithNoCase(const std::string& s, const std::string& prefix)
{
    // An empty prefix never matches, so an empty root leaves names unchanged in FormatFileName.
    return !prefix.empty() && s.size() >= prefix.size() && AnsiLowerCase(s.substr(0, prefix.size())) == AnsiLowerCase(prefix);
}

// The temporary archive of a run: it replaces the old archive when freed,
// unless the run did not commit it.
class TNewArchive {
public:
    TNewArchive(TZipCommon* owner, const std::string& archive, TCompressionMethod method)
    {
        if (method == cmTempMem) {
            auto* mem = new TTempMemStream(owner, archive, fmCreate);
            m_mode = &mem->Mode;
            m_stream.reset(mem);
        } else {
            auto* file = new TTempFileStream(owner, archive, owner->ReadTempDir(), fmCreate);
            file->DeleteOptions = doFinal;
            m_mode = &file->Mode;
            m_stream.reset(file);
        }
        m_stream->CancelRef = owner->CancelRef;
    }
    // The body runs before m_stream is destroyed, so m_mode still points into the living stream
    // when it is cleared; after Commit it is never dereferenced.
    ~TNewArchive()
    {
        if (!m_commit)
            *m_mode = 0;  // freed without taking the old archive's place
    }
    TNewArchive(const TNewArchive&) = delete;
    TNewArchive& operator=(const TNewArchive&) = delete;
    TStream32* Stream() const { return m_stream.get(); }
    bool Valid() const
    {
        auto* file = dynamic_cast<TTempFileStream*>(m_stream.get());
        // A memory stream is always valid; only a temporary file can fail to open.
        return !file || file->Valid();
    }
    // Puts the new archive in place now.
    void Commit()
    {
        m_commit = true;
        // Freeing the stream with m_commit set is what puts the new archive in place.
        m_stream.reset();
    }

private:
    std::unique_ptr<TStream32> m_stream;
    // Points into m_stream's Mode field, so it is valid only while m_stream holds that stream.
    unsigned* m_mode = nullptr;
    bool m_commit = false;
};

}  // namespace

// ====================================================================== the entry list

bool TCompressHeaderObj::AddItem(const TCompressFileInfo& info, const std::string& name, std::int32_t rootLength,
                                 const void* rawHeader, std::size_t headerSize)
{
    try {
        Item item;
        item.info = info;
        item.name = name;
        // Clamped so the root never reaches past the name: rootLength 10 for "a.txt" becomes 5,
        // and -3 becomes 0.
        item.rootLength = std::clamp<std::int32_t>(rootLength, 0, static_cast<std::int32_t>(name.size()));
        if (rawHeader && headerSize > 0) {
            const auto* p = static_cast<const std::uint8_t*>(rawHeader);
            item.raw.assign(p, p + headerSize);
        }
        m_items.push_back(std::move(item));
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void TCompressHeaderObj::SetName(int index, std::string name, std::int32_t rootLength)
{
    Item& item = m_items.at(static_cast<std::size_t>(index));
    item.name = std::move(name);
    item.rootLength = std::clamp<std::int32_t>(rootLength, 0, static_cast<std::int32_t>(item.name.size()));
}

int TCompressHeaderObj::IndexOf(const std::string& storedName) const
{
    // A linear search that returns the first match, so a duplicate stored name is found only at
    // its lowest index.
    for (int i = 0; i < Count(); ++i)
        if (StoredName(i) == storedName)
            return i;
    return -1;
}

// ====================================================================== settings

TCustomCClass::TCustomCClass(TComponent* owner) : TZipCommon(owner), m_rootDir(GetCurrentDirectoryA())
{
    // Files with these extensions are listed in StoreFilesOfType so the run can tell which files
    // to store unpacked.
    for (const char* ext : kStoredExtensions)
        StoreFilesOfType.Add(ext);
}

TCustomCClass::~TCustomCClass() = default;

void TCustomCClass::SetArchiveFile(const std::string& name)
{
    std::string file = name;  // as given, a '\' being a byte of a name
    // Only the cmTarGzip method with a ".gz" name builds a TAR first; with any other method a
    // ".gz" name is an ordinary archive name.
    m_tarGzip = m_compressMethod == cmTarGzip && AnsiLowerCase(ExtractFileExt(file)) == ".gz";
    if (m_tarGzip) {
        // The TAR is named without ".gz" and compressed at the end; it is
        // built in a temporary file, and whatever file has the TAR's name
        // now is left alone.
        file.resize(file.size() - 3);
        ArcType = atTarGZip;
    } else if (ArcType == atTarGZip) {
        ArcType = atNA;
    }
    if (!file.empty() && ExtractFileExt(file).empty())
        file += m_defaultExt;
    m_archive = file;
    // A tar-gzip run always starts a new TAR, so the existing file is never parsed.
    m_isNew = m_tarGzip || file.empty() || !FileExists(file);
    if (!m_isNew)
        TZipCommon::SetArchiveFile(file);  // detects the type as every component does
    // -1 means the headers' start is not known yet; GetFirst and _Compress treat it as 0.
    ArchiveStartOffset = -1;
    *CancelRef = false;
}

void TCustomCClass::SetDefaultExt(const std::string& value)
{
    std::string ext = AnsiLowerCase(value);
    if (!ext.empty() && ext[0] != '.')
        ext = "." + ext;
    // Lowercased, given a dot and cut to four characters: "ZIPX" becomes ".zip", and "lzh" becomes
    // ".lzh".
    m_defaultExt = ext.substr(0, 4);
}

void TCustomCClass::SetRootDir(const std::string& value)
{
    m_rootDir = value.empty() ? GetCurrentDirectoryA() : _AppendDirTail(value);
}

bool TCustomCClass::SetCompressMethod(TCompressMethod method)
{
    // A method outside AllowedMethods is refused and the old method stays.
    if (!(AllowedMethods & MethodBit(method)))
        return false;
    m_compressMethod = method;
    return true;
}

WORD TCustomCClass::SetDeflateBitFlag(WORD flags) const
{
    static constexpr WORD kBits[] = {6, 4, 0, 2};  // super fast, fast, normal, maximum
    // Clears bits 1 and 2 of the flags and sets them from DeflateType's entry: flags 0x0007 with
    // an entry of 2 give 0x0003.
    return static_cast<WORD>((flags & ~6) | kBits[DeflateType]);
}

void TCustomCClass::SetFilename(const std::string& name) { Filename = FormatFileName(name, m_rootDir); }

std::string TCustomCClass::GetDefaultDir() const
{
    std::string common;
    bool first = true;
    // Keeps the longest common folder prefix of all specs, cut back to its last '/': "/a/bc/x" and
    // "/a/bd/y" share "/a/b", which becomes "/a/". An empty FileSpec gives "".
    for (const std::string& line : FileSpec) {
        const std::string folder = ExtractFilePath(line);
        if (first) {
            common = folder;
            first = false;
            continue;
        }
        std::size_t n = 0;
        while (n < common.size() && n < folder.size() && common[n] == folder[n])
            ++n;
        common = common.substr(0, n);
        common = common.substr(0, common.find_last_of('/') == std::string::npos ? 0 : common.find_last_of('/') + 1);
    }
    return common;
}

std::string TCustomCClass::FormatFileName(const std::string& name, const std::string& rootDir) const
{
    switch (StoredDirNames) {
    case sdNone: return ExtractFileName(name);
    case sdAbsolute:
    case sdAbsoluteNoDrv: return name;  // paths here have no drive part
    case sdAbsoluteNoRoot: return !name.empty() && name[0] == '/' ? name.substr(1) : name;
    // The root is compared without regard to case; a name outside the root is stored whole.
    case sdRelative: return StartsWithNoCase(name, rootDir) ? name.substr(rootDir.size()) : name;
    case sdRelativeStoreStart: {
        // From the last folder of the root on.
        const std::string root = RemoveDirTail(rootDir);
        const std::size_t slash = root.find_last_of('/');
        const std::string parent = slash == std::string::npos ? std::string() : root.substr(0, slash + 1);
        return StartsWithNoCase(name, parent) ? name.substr(parent.size()) : name;
    }
    case sdExplorer_Auto:
    case sdExplorer_UserDefineDefaultDir: {
        const std::string base = _AppendDirTail(DefaultDir);
        if (StartsWithNoCase(name, base))
            return name.substr(base.size());
        // A name under neither DefaultDir nor m_baseDir keeps only its file name.
        return StartsWithNoCase(name, m_baseDir) ? name.substr(m_baseDir.size()) : ExtractFileName(name);
    }
    }
    return name;
}

bool TCustomCClass::HandleNonWriteableFile(const std::string& name)
{
    if (Cancel() || OverwriteMode != omOverwrite)
        return false;
    const DWORD attr = GetFileAttributesA(name);
    // Only a file whose attributes can be read and that is not read-only passes without asking;
    // any other case goes to the event.
    if (attr != INVALID_FILE_ATTRIBUTES && !(attr & FILE_ATTRIBUTE_READONLY))
        return true;
    if (!OnNonWriteableArchive) {
        Report(E_REQUIREDEVENT, "OnNonWriteableArchive");
        return false;
    }
    bool writeable = false;
    OnNonWriteableArchive(this, name, writeable);
    if (writeable)
        SetFileAttributesA(name, FILE_ATTRIBUTE_NORMAL);
    return writeable;
}

void TCustomCClass::Report(int code, const std::string& extended)
{
    RaiseErrorStr(m_archive, extended, VolumeName, code);
}

// ====================================================================== the base's defaults

std::int32_t TCustomCClass::GetHeadSize()
{
    // A compressor that writes entries must give its header size.
    Report(E_UNSUPPORTEDTYPE, "GetHeadSize");
    // A head size of 0 makes AddEntry add nothing.
    return 0;
}

void TCustomCClass::CommentObjDone(bool) { Report(E_UNSUPPORTEDTYPE); }

void TCustomCClass::SetFileComment(int, const std::string&, int) { Report(E_UNSUPPORTEDTYPE); }

int TCustomCClass::CommentObjInit()
{
    Report(E_UNSUPPORTEDTYPE);
    return 0;
}

std::uint8_t* TCustomCClass::GetHeadPtr()
{
    Report(E_UNSUPPORTEDTYPE, "GetHeadPtr");
    return nullptr;
}

bool TCustomCClass::GetFirst(std::string& name, TStream32* stream, TCompressHeaderObj&)
{
    // The -1 that SetArchiveFile leaves in ArchiveStartOffset reads from offset 0.
    stream->SetPosition(std::max<std::int64_t>(ArchiveStartOffset, 0));
    return ReadHeader(stream, name, 0);
}

bool TCustomCClass::getNext(std::string& name, TStream32* stream) { return ReadHeader(stream, name, 0); }

// ====================================================================== a run

int TCustomCClass::Compress()
{
    if ((StoredDirNames == sdExplorer_Auto || StoredDirNames == sdExplorer_UserDefineDefaultDir) && FileSpec.Count() > 0)
        m_baseDir = ExtractFilePath(RemoveDirTail(ExtractFilePath(FileSpec[0])));
    FileAccessMethod = faFile;
    if (!SetDefaultValues())
        return 0;
    return doCompress();
}

bool TCustomCClass::SetDefaultValues()
{
    FileCount = 0;
    m_added = m_dropped = 0;
    TotalUnpackedSize = RemainingUnpackedSize = 0;
    ProgressByFile = ProgressByArchive = 0;
    *CancelRef = false;
    m_replaced = false;
    m_erase.clear();
    VolumeName = m_archive;
    m_isNew = m_tarGzip || m_archive.empty() || !FileExists(m_archive);
    // A drive that holds no disk ends the run before anything is read.
    auto report = [this](const std::string& f, const std::string& m, const std::string& v, int code) {
        RaiseErrorStr(f, m, v, code);
    };
    // The report lambda passes the drive check's errors straight to RaiseErrorStr with their own
    // file name and volume.
    if (!m_archive.empty() && !DiskManager.GetDriveInfo(m_archive, nullptr, report, nullptr, InsertDiskQuestion(), true))
        return false;
    // The AES key derivation takes at most 128 bytes of password; a longer
    // one would leave the entries coded with no key at all.
    if (Switch != swRead && !Password.empty() && EncryptionMethod >= emAES2_128 && EncryptionMethod <= emAES2_256 &&
        Password.size() > static_cast<std::size_t>(MAX_PWD_LENGTH)) {
        Report(26517, "the password is longer than 128 bytes");
        return false;
    }
    // A read run writes no headers, so it does not ask the derived class for a size.
    m_headSize = Switch == swRead ? 0 : GetHeadSize();
    if (FileSpec.Count() > 0) {
        // A delete run matches stored names, so no default folder is cut from them.
        if (Switch == swDelete)
            DefaultDir.clear();
        else if (StoredDirNames == sdExplorer_Auto)
            DefaultDir = GetDefaultDir();
        else if (StoredDirNames == sdExplorer_UserDefineDefaultDir && DefaultDir.empty()) {
            Report(25271, "DefaultDir");
            return false;
        }
    }
    return true;
}

int TCustomCClass::doCompress()
{
    const std::string folder = ExtractFilePath(m_archive);
    // An archive in a missing folder is refused before any temporary file is made.
    if (!folder.empty() && !DirectoryExists(folder)) {
        Report(25158, folder);
        return 0;
    }
    if (m_archive.empty() || Cancel())
        return 0;
    TCompressHeaderObj list;
    try {
        _Compress(list);
    } catch (...) {
        // The temporary archive went with the unwinding; the old one stays.
        FileCount = 0;
        return 0;
    }
    // Sources are erased only after the new archive has replaced the old one, so a failed run
    // never loses them.
    if (m_replaced && Switch == swMove && !Cancel()) {
        for (const std::string& name : m_erase) {
            if (Cancel())
                break;
            // With MoveOnlyArchived set, a source is erased only when its stored name is in the
            // list.
            if (MoveOnlyArchived && list.IndexOf(FormatFileName(name, m_rootDir)) < 0)
                continue;
            _EraseFile(name, DeleteOptions);
        }
    }
    return Cancel() ? 0 : FileCount;
}

void TCustomCClass::TempFileMoveFile(TObject* sender, const std::string& toFileName, const std::string& fromFileName,
                                     bool sameDrive)
{
    TZipCommon::TempFileMoveFile(sender, toFileName, fromFileName, sameDrive);
    // Set after the base call returns, so a move that throws leaves m_replaced false.
    m_replaced = true;  // only once the move went through
}

void TCustomCClass::ReadFileInfo()
{
    if (!OnRead) {
        Report(E_REQUIREDEVENT, "OnRead");
        return;
    }
    TFileStream32 archive(m_archive, fmOpenRead | fmShareDenyWrite);
    if (!archive.Valid()) {
        Report(E_OPENERR);
        return;
    }
    TCompressHeaderObj none;
    std::string name;
    for (bool ok = GetFirst(name, &archive, none); ok && !Cancel(); ok = getNext(name, &archive)) {
        // The position right after this entry's header is read, and it is passed to OnRead.
        const std::int64_t pos = archive.Position();
        DecypherHeader(name);
        ++FileCount;
        OnRead(this, pos, FileCount);
    }
}

void TCustomCClass::_Compress(TCompressHeaderObj& list)
{
    if (Switch == swRead) {
        if (!m_isNew)
            ReadFileInfo();
        return;
    }
    // Refresh and delete need an existing archive; on a new one they report 26859 and stop.
    if (m_isNew && (Switch == swRefresh || Switch == swDelete)) {
        Report(26859);
        return;
    }
    if (!m_isNew && !HandleNonWriteableFile(m_archive))
        return;
    if (OnActivate)
        OnActivate(this);
    // Made before old and parts, so those are destroyed first on every return and the old file is
    // closed before the temporary archive is freed.
    TNewArchive created(this, m_archive, CompressionMethod);
    if (!created.Valid()) {
        Report(E_OPENERR, ReadTempDir());
        return;
    }
    TStream32* newArchive = created.Stream();
    std::unique_ptr<TFileStream32> old;
    std::unique_ptr<TZipSetReader> parts;
    TStream32* oldArchive = nullptr;
    if (!m_isNew) {
        // Opened for reading only while denying writes, so no one can write the old archive while
        // it is copied.
        old = std::make_unique<TFileStream32>(m_archive, fmOpenRead | fmShareDenyWrite);
        if (!old->Valid()) {
            Report(E_OPENERR);
            return;
        }
        // The file may have changed since ArchiveFile was set, and the run
        // needs where its headers start (a stub's length) again.
        ArcType = GetArcType(old.get());
        ArchiveSize = old->Size();
        oldArchive = old.get();
        if (MultiVolumeSource()) {
            // Read from the last part on; the others are asked for as
            // entries need them.
            const int total = End.ThisDisk + 1;
            parts = std::make_unique<TZipSetReader>(old.get(), false, End.ThisDisk,
                                                    [this, total](int disk, std::int64_t, TStream32*& part) {
                                                        delete part;
                                                        part = nullptr;
                                                        TTempFileStream* next = nullptr;
                                                        int number = disk;
                                                        const bool ok = OpenNextZipVolume(next, number, total);
                                                        part = next;
                                                        return ok;
                                                    });
            oldArchive = parts.get();
        }
        // On delete, FileSpec names the entries to drop, so exclude masks would only get in the
        // way.
        if (Switch == swDelete)
            ExcludeSpec.Clear();
        oldArchive->SetPosition(std::max<std::int64_t>(ArchiveStartOffset, 0));
        ArcToList(oldArchive, list);
        CopyStub(old.get(), newArchive, list);
    }
    if (list.Count() == 0)
        ArchiveSize = 0;
    doFileScan(oldArchive, newArchive, list);
    // Returning here frees the uncommitted temporary archive, and the old archive stays.
    if (Cancel() || (m_added == 0 && m_dropped == 0))
        return;  // nothing changed: the old archive stays
    // When every entry is dropped, the archive gets an empty end header instead of no content.
    if (Switch == swDelete && m_dropped == list.Count())
        WriteZeroByteZipHeader(newArchive);
    // The old archive's streams are closed before cleanup and commit, which replace that file.
    parts.reset();
    old.reset();
    if (!doCleanUp(newArchive, list) || Cancel())
        return;
    if (m_tarGzip) {
        // The TAR goes straight into "<name>.tar.gz"; a file named like
        // the TAR itself is never touched.
        const std::string target = TarGzipName();
        // The TAR in created is never committed, so only the ".gz" file replaces anything.
        TNewArchive gz(this, target, CompressionMethod);
        if (!gz.Valid()) {
            Report(E_OPENERR, ReadTempDir());
            return;
        }
        doTarGzip(newArchive, gz.Stream());
        if (Cancel())
            return;
        gz.Commit();
        if (m_replaced)
            m_archive = target;
    } else {
        created.Commit();
    }
    if (!m_replaced) {
        // Without a replace, the run reports no files, even though entries were packed.
        FileCount = 0;  // the new archive never took the old one's place
        return;
    }
    doFinish(list);
    if (OnDeactivate)
        OnDeactivate(this);
}

bool TCustomCClass::NeedsWork(TCompressHeaderObj& list) const
{
    for (int i = 0; i < list.Count(); ++i)
        if (list.FileLocationData(i).Action != eaKeep)
            return true;
    return false;
}

void TCustomCClass::MarkDeletions(TCompressHeaderObj& list)
{
    for (int i = 0; i < list.Count(); ++i) {
        const std::string stored = list.StoredName(i);
        for (const std::string& line : FileSpec) {
            // A spec with no folder matches file names in any folder: "*.tmp" drops "sub/a.tmp"
            // because "a.tmp" matches; a spec with a folder is formatted like a stored name and
            // matched against the whole name.
            const std::string mask = ExtractFilePath(line).empty() ? line : FormatFileName(line, m_rootDir);
            const std::string target = ExtractFilePath(line).empty() ? ExtractFileName(stored) : stored;
            if (MatchesMask(target, mask)) {
                list.FileLocationData(i).Action = eaDrop;
                break;
            }
        }
    }
}

void TCustomCClass::doFileScan(TStream32* oldArchive, TStream32* newArchive, TCompressHeaderObj& list)
{
    if (Switch != swDelete) {
        TzadFileScan scan;
        scan.SetFileSpec(FileSpec);
        scan.Attributes = StoreEmptyDirs ? (Attributes | AttrBit(fsDirectory)) : Attributes;
        scan.AttributesEx = AttributesEx;
        scan.ScanOptions = soScanDir;
        scan.RecurseDirs = RecurseDirs;
        scan.IncludeHiddenDirs = IncludeHiddenDirs;
        scan.SetRootDir(m_rootDir);
        // The scan can move the root as it goes, and stored names follow it.
        scan.OnRootDirChange = [this](TObject*, const std::string& dir) { m_rootDir = dir; };
        scan.OnScanFile = OnScanFile;
        scan.OnRecurseDir = OnRecurseDir;
        scan.FileHandler = [&](TObject*, const std::string& dir, const TScanFindData& fd, TCompressHeaderObj*) {
            // Stopping the scan and returning false end the walk at the next file.
            if (Cancel())
                scan.Stop();
            return !Cancel() && DoUpdateFilesList(dir, fd, list);
        };
        scan.Scan();
        TotalUnpackedSize = RemainingUnpackedSize = scan.FilesSize();
    } else {
        MarkDeletions(list);
    }
    const bool work = NeedsWork(list);
    if (Cancel() || !work) {
        if (!Cancel())
            Report(25268);
        return;
    }
    ExecuteCompression(oldArchive, newArchive, list);
}

bool TCustomCClass::DoUpdateFilesList(const std::string& dir, const TScanFindData& fd, TCompressHeaderObj& list)
{
    if (fd.Attributes & kAttrDirectory) {
        // A folder is listed only when empty folders are stored and this one is empty.
        if (!StoreEmptyDirs || !isDirEmpty(dir))
            return false;
        FileInArchive(dir, fd, list);
        return true;
    }
    const std::string ext = AnsiLowerCase(ExtractFileExt(fd.Name));
    // The extension is lowercased before lookup, so only lowercase entries with a leading dot in
    // ExcludeExts ever match.
    if (!ext.empty() && std::find(ExcludeExts.begin(), ExcludeExts.end(), ext) != ExcludeExts.end()) {
        if (OnExcludeFile)
            OnExcludeFile(this, SlashSep(dir, fd.Name));
        return false;
    }
    return SearchRecProc(dir, fd, list);
}

bool TCustomCClass::SearchRecProc(const std::string& dir, const TScanFindData& fd, TCompressHeaderObj& list)
{
    const std::string full = SlashSep(dir, fd.Name);
    // Sets Filename to the stored form before the exclude check and the listing.
    SetFilename(full);
    if (FileInExcludeList(dir, fd.Name, "", "", fd.Attributes))
        return false;
    FileInArchive(full, fd, list);
    return true;
}

void TCustomCClass::AddEntry(const std::string& fullName, const TScanFindData& fd, TCompressHeaderObj& list, int index)
{
    if (m_headSize == 0)
        return;
    TCompressFileInfo info;
    info.Action = eaAdd;
    info.Size = fd.Size;
    info.Date = UnixTimeToLocalDosDateTime(fd.LastWrite);
    info.Attributes = fd.Attributes;
    // Only methods from emAES2_128 to emZIP_v2 with a password set are recorded; any other case
    // stores the entry unencrypted.
    if (!Password.empty() && EncryptionMethod >= emAES2_128 && EncryptionMethod <= emZIP_v2)
        info.EncryptMethod = static_cast<BYTE>(EncryptionMethod);
    info.HeaderEncrypted = EncryptHeaders ? 1 : 0;
    InitializeHeader(info);
    const std::string stored = FormatFileName(fullName, m_rootDir);
    // The part cut off as the root: "/data/docs/a.txt" stored as "docs/a.txt" gives 6.
    const auto rootLength = static_cast<std::int32_t>(fullName.size() - stored.size());
    if (index >= 0) {
        // An index replaces an existing entry in place, so it keeps its position in the list.
        list.FileLocationData(index) = info;
        list.SetName(index, fullName, rootLength);
        return;
    }
    if (!list.AddItem(info, fullName, rootLength, GetHeadPtr(), static_cast<std::size_t>(m_headSize)))
        throw EOutOfMemory("Out of memory");
}

void TCustomCClass::FileInArchive(const std::string& fullName, const TScanFindData& fd, TCompressHeaderObj& list)
{
    const std::int32_t date = UnixTimeToLocalDosDateTime(fd.LastWrite);
    // Dates are compared unsigned, so a negative value counts as a very late date.
    if (static_cast<std::uint32_t>(date) > static_cast<std::uint32_t>(MaxFileDate))
        MaxFileDate = date;
    const std::string stored = FormatFileName(fullName, m_rootDir);
    // A new archive has no entries, so the lookup is skipped.
    const int index = m_isNew ? -1 : list.IndexOf(stored);
    if (index < 0) {
        if (Switch != swRefresh)
            AddEntry(fullName, fd, list);
        return;
    }
    TCompressFileInfo& info = list.FileLocationData(index);
    // An entry already added in this run is not checked a second time.
    if (info.Action == eaAdd)
        return;
    GetHeaderInfo(list.RawHeader(index), info);
    // An entry is unchanged when its size, date and attributes all match, and the size is not
    // negative.
    const bool unchanged = info.Size == fd.Size && info.Date == date && info.Attributes == fd.Attributes && info.Size >= 0;
    if (Switch == swRefresh) {
        if (unchanged)
            info.Action = eaKeep;
        else if (static_cast<std::uint32_t>(date) > static_cast<std::uint32_t>(info.Date))
            AddEntry(fullName, fd, list, index);
        return;
    }
    bool replace = false;
    if (!unchanged) {
        if (!OnReplaceFile)
            Report(E_REQUIREDEVENT, "OnReplaceFile");
        else
            OnReplaceFile(this, stored, replace, info.Size, fd.Size, info.Date, date, info.Attributes, fd.Attributes);
        if (replace) {
            // The old record is dropped and the file is added again as a new entry at the end of
            // the list.
            info.Action = eaDrop;
            AddEntry(fullName, fd, list);
            return;
        }
    }
    std::string newName;
    if (OnDuplicateName) {
        do {
            newName.clear();
            OnDuplicateName(this, stored, newName);
        } while (!newName.empty() && list.IndexOf(newName) >= 0);
    }
    if (!newName.empty()) {
        // The old entry is kept under the new name, and the file on disk is added under the old
        // one.
        list.FileLocationData(index).Action = eaRename;
        list.SetName(index, newName, 0);
        AddEntry(fullName, fd, list);
    } else {
        list.FileLocationData(index).Action = eaKeep;
    }
}

void TCustomCClass::ExecuteCompression(TStream32* oldArchive, TStream32* newArchive, TCompressHeaderObj& list)
{
    if (OnElapsedTime)
        Timer.Start();
    for (int i = 0; i < list.Count() && !Cancel(); ++i) {
        FileCount = i + 1;
        TCompressFileInfo& info = list.FileLocationData(i);
        // New entries already hold the scan's info; the others are reread from their raw headers.
        if (info.Action != eaAdd)
            GetHeaderInfo(list.RawHeader(i), info);
        switch (info.Action) {
        case eaKeep:
        case eaRename:
            if (oldArchive)
                CopyRecord(oldArchive, newArchive, i, list);
            break;
        case eaDrop:
            ++m_dropped;
            if (OnDropEntry)
                OnDropEntry(this, list.StoredName(i), m_dropped, 0);
            break;
        case eaAdd: {
            if (IsFolderName(list.Name(i)) && !StoreEmptyDirs) {
                info.Action = eaDrop;
                break;
            }
            const std::int64_t before = newArchive->Size();
            bool ok = false;
            PackFile(newArchive, i, ok, list);
            if (ok) {
                ++m_added;
                // Sources of packed files are kept for doCompress to erase after a successful
                // replace; folders are never erased.
                if (Switch == swMove && !IsFolderName(list.Name(i)))
                    m_erase.push_back(list.Name(i));
            } else if (Cancel()) {
                // On cancel, this file is not counted, the rest of the list is dropped, and the
                // archive is cut back to its size before this entry.
                --FileCount;
                for (int k = i + 1; k < list.Count(); ++k)
                    list.FileLocationData(k).Action = eaDrop;
                newArchive->SetSize(before);
            }
            if (!ok)
                list.FileLocationData(i).Action = eaDrop;
            break;
        }
        default: break;
        }
    }
    // Written after the last entry even when the loop ended on cancel.
    AppendLhaEnd(newArchive);
    if (OnElapsedTime) {
        Timer.Stop();
        OnElapsedTime(this, Timer.ElapsedTime);
    }
}

void TCustomCClass::doRenameFile(std::string& name, int index, TCompressHeaderObj& list)
{
    if (!OnRenameFile)
        return;
    const std::string folder = ExtractFilePath(name);
    std::string candidate = name;
    for (;;) {
        std::string answer;
        OnRenameFile(this, candidate, answer);
        // An empty answer, or one naming the current file, leaves the name unchanged.
        if (answer.empty() || folder + answer == name)
            return;
        candidate = folder + answer;
        // A name already stored asks the handler again with that name as the candidate.
        if (list.IndexOf(FormatFileName(candidate, m_rootDir)) < 0)
            break;
    }
    list.FileLocationData(index).Action = eaRename;
    name = candidate;
}

void TCustomCClass::PackFile(TStream32* newArchive, int index, bool& ok, TCompressHeaderObj& list)
{
    ok = false;
    const std::string name = list.Name(index);
    // Packing the temporary file into itself is skipped, which leaves ok false so the entry is
    // dropped.
    if (CompressionMethod == cmTempFile && (name == m_archive || (m_tarGzip && name == TarGzipName())))
        return;  // the archive never packs itself
    Filename = name;
    bool extract = true;
    if (OnBegin)
        OnBegin(this, Filename, list.Count(), extract);
    SetFilename(name);
    // A handler that declines the file leaves ok false, and the entry is dropped.
    if (!extract)
        return;
    if (list.FileLocationData(index).Action != eaRename) {
        std::string renamed = name;
        doRenameFile(renamed, index, list);
        if (renamed != name)
            SetFilename(renamed);  // stored under the new name, read from the old
    }
    // The entry's header starts at the archive's current end.
    list.FileLocationData(index).HeaderPos = newArchive->Size();
    struct End {
        TCustomCClass& c;
        ~End() { c.doOnEnd(); }
    } end{*this};
    ok = AddFileProc(newArchive, index, list);
}
