#include "archive/zadunbase.h"
#include "archive/zadpieces.h"

#include "archive/zadcrc.h"
#include "archive/zadentrynames.h"
#include "archive/zadgbls.h"
#include "archive/zadhooks.h"
#include "archive/zadvirov.h"
#include "kernel/kernel.h"
#include "rtl/streams.h"
#include "rtl/sysutils.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr int kBlock = 32768;
constexpr int E_NOMEMSTREAM = 25255;
constexpr int E_NOFILESTREAM = 25258;
constexpr int E_CLOSEERR = 25138;

bool IsZipType(TArcType t)
{
    return t == atJar || t == atJarExe || t == atZip || t == atZipExe || t == atZipDS || t == atZipMV;
}

bool IsAes(TEncryptionMethod m) { return m == emAES2_128 || m == emAES2_192 || m == emAES2_256; }

// The longest path the system names (PATH_MAX, its closing NUL included).
// A file of a longer path is one no program opens by its name, and GNU tar
// refuses to make one. The bound is the depth bound too: with a byte and a
// separator for every folder, a path of 4,095 bytes holds at most 2,047
// folders, and such a walk costs a few milliseconds.
constexpr size_t kSystemPathMax = 4096;

// A number as people read it, in groups of three digits.
std::string Grouped(size_t n)
{
    std::string digits = std::to_string(n);
    for (size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, ",");
    return digits;
}

}  // namespace

// ---- TDecompMemoryStream --------------------------------------------------------------------

bool TDecompMemoryStream::AddItem(const TStreamHeader& header)
{
    m_items.push_back(header);
    if (m_items.back().FileName.size() > 255)
        m_items.back().FileName.resize(255);
    return true;
}

const TStreamHeader* TDecompMemoryStream::At(int index) const
{
    return index >= 0 && index < Count() ? &m_items[static_cast<size_t>(index)] : nullptr;
}

std::int32_t TDecompMemoryStream::GetFileDate(int index) const
{
    const TStreamHeader* h = At(index);
    const std::int32_t d = h ? h->FileDate : 0;
    return d <= kFallbackDosDate ? kFallbackDosDate : d;
}
std::int64_t TDecompMemoryStream::GetFileSize(int index) const { return At(index) ? At(index)->FileSize : 0; }
std::int64_t TDecompMemoryStream::GetFileOffset(int index) const { return At(index) ? At(index)->FileOffset : 0; }
std::string TDecompMemoryStream::GetFileName(int index) const { return At(index) ? At(index)->FileName : std::string(); }

void TDecompMemoryStream::ClearMemory()
{
    ClearList();
    Clear();
}


// ---- TUnBaseHeaderObj -------------------------------------------------------------------------

void TUnBaseHeaderObj::Reserve(std::size_t count, WORD headerLength)
{
    m_info.reserve(count);
    if (headerLength != 0) {
        m_headerBytes.reserve(count * headerLength);
        m_headerEnds.reserve(count);
    }
}

bool TUnBaseHeaderObj::AddItem(const TUnBaseFileInfo& info, const void* header, WORD headerLength)
{
    try {
        m_info.push_back(info);
        if (header && headerLength != 0) {
            const auto* p = static_cast<const std::uint8_t*>(header);
            m_headerBytes.insert(m_headerBytes.end(), p, p + headerLength);
            m_headerEnds.push_back(m_headerBytes.size());
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

TUnBaseFileInfo* TUnBaseHeaderObj::FileLocationData(int index)
{
    return index >= 0 && index < Count() ? &m_info[static_cast<size_t>(index)] : nullptr;
}

std::span<const std::uint8_t> TUnBaseHeaderObj::HeaderData(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= m_headerEnds.size())
        return {};
    const size_t i = static_cast<size_t>(index);
    const size_t start = i == 0 ? 0 : m_headerEnds[i - 1];
    return {m_headerBytes.data() + start, m_headerEnds[i] - start};
}

void TUnBaseHeaderObj::CLEAR_LIST()
{
    m_info.clear();
    m_headerBytes.clear();
    m_headerEnds.clear();
}

// ---- safe names ---------------------------------------------------------------------------------

std::string SafeRelativeName(const std::string& storedName)
{
    std::string s = storedName;
    std::replace(s.begin(), s.end(), '\\', '/');
    // A drive letter and the root: the name stands below the target folder,
    // as unzip, 7z, lhasa and bsdtar extract it.
    if (s.size() >= 2 && s[1] == ':' && std::isalpha(static_cast<unsigned char>(s[0])))
        s.erase(0, 2);
    std::string out;
    size_t start = 0;
    while (start <= s.size()) {
        size_t end = s.find('/', start);
        if (end == std::string::npos)
            end = s.size();
        const std::string part = s.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..")
            return {};
        if (!out.empty())
            out += '/';
        out += part;
    }
    return out;
}

// ---- TCustomDClass ------------------------------------------------------------------------------

TCustomDClass::TCustomDClass(TComponent* owner) : TZipCommon(owner)
{
    CreateStoredDirs = false;
    AsciiTranslation = false;
    DateAttribute = daFileDate;
    RecurseDirs = true;
    RestoreFileAttr = true;
    InflateProcRec.ReadProc = ReadBlockProc;
    InflateProcRec.WriteProc = WriteBlockProc;
    InflateProcRec.ProgressProc = ProgressCallback;
    InflateProcRec.ProgressLeft = &RemainingUnpackedSize;
    InflateProcRec.CancelFlag = CancelRef;
}

TCustomDClass::~TCustomDClass() = default;

bool TCustomDClass::SupportsType(TArcType) const { return false; }

void TCustomDClass::_Extract(TStream32*&, TStream32*) {}

bool TCustomDClass::VerifyPassword(std::uint8_t*) { return false; }

void TCustomDClass::Reset()
{
    *CancelRef = false;
    RunStopped = false;
    FileCount = 0;
    Encrypted = false;
    NextHeaderOffset = 0;
    MaxFileDate = 0;
    TotalPackedSize = 0;
    TotalUnpackedSize = 0;
    if (VolumeNumberRef)
        *VolumeNumberRef = -1;
    PasswordFailed = false;
    PasswordDeclined = false;
    ProgressByArchive = 0;
    RemainingUnpackedSize = 0;
    OwnFileInfo = TUnBaseFileInfo{};
    CurrentFileInfo = &OwnFileInfo;
    if (CpuType == cpt80486)
        CpuType = cptAuto;
    VolumeName = ArchiveFile();
    DiskFull = false;
    EntryWriteFailed = false;
    FilenameRefused = false;
    BeginEntryOutput(-1);
    InflateProcRec.CancelFlag = CancelRef;
}

bool TCustomDClass::InitializeArcFile(TStream32*& inStream)
{
    inStream = nullptr;
    if (ArchiveFile().empty()) {
        RaiseErrorStr(ArchiveFile(), "", VolumeName, E_FILENOTFOUND);
        return false;
    }
    // A split or spanned set is read from the drive that holds it: one that
    // cannot be examined (no disk, an unreadable volume) ends the run before
    // any part is asked for. Such sets are only read, so a write-protected
    // disk is no obstacle.
    if (ArcType == atZipDS || ArcType == atZipMV) {
        auto report = [this](const std::string& fileName, const std::string& msgEx, const std::string& volumeID, int code) {
            RaiseErrorStr(fileName, msgEx, volumeID, code);
        };
        if (!DiskManager.GetDriveInfo(ArchiveFile(), nullptr, report, nullptr, InsertDiskQuestion(), true))
            return false;
    }
    // The outside library opens the archive itself and says when it cannot;
    // it is given a file by its name, so the pieces of a file splitter's
    // cut cannot be handed to it as one.
    if (IsWrapperArcType(ArcType)) {
        if (const TSplitPieces pieces = SplitterPiecesOf(ArchiveFile()); pieces.Complete()) {
            RaiseErrorStr(ArchiveFile(), SplitterPiecesJoinWords(pieces), VolumeName, E_UNSUPPORTEDTYPE);
            return false;
        }
        return true;
    }
    std::unique_ptr<TStream32> f = OpenArchiveStream(ArchiveFile(), fmOpenRead | fmShareDenyWrite);
    if (!f) {
        RaiseErrorStr(ArchiveFile(), "", VolumeName, E_OPENERR);
        return false;
    }
    ArchiveSize = f->Size();
    inStream = f.release();
    return true;
}

void TCustomDClass::DestroyArcFile(TStream32*& inStream)
{
    delete inStream;
    inStream = nullptr;
}

int TCustomDClass::JudgeNames(TStream32* inStream)
{
    if (inStream)
        return TVirOV::ArchiveNamePage(*this, *inStream);
    if (!InputIsArchiveFile || !IsWrapperArcType(ArcType))
        return 0;
    TFileStream32 archive(ArchiveFile(), fmOpenRead | fmShareDenyWrite);
    return archive.Valid() ? TVirOV::ArchiveNamePage(*this, archive) : 0;
}

int TCustomDClass::UnBase_Execute(TStream32*& inStream, TStream32* outStream)
{
    const std::string remembered = m_archiveFile;
    try {
        Reset();
        if (OnActivate)
            OnActivate(this);
        if (OnElapsedTime)
            Timer.Start();
        Filename.clear();
        EndOffset = ArchiveSize;
        if (ArcType != atGZip && ArcType != atMsGZ)
            AsciiTranslation = false;
        m_folderStamps.clear();
        // Names are judged before any is read, so that an entry has the
        // name the lister shows.
        NameDecoder = TNameDecoder{JudgeNames(inStream)};
        if (IsArcValid(ArcType) && SupportsType(ArcType))
            _Extract(inStream, outStream);
        else
            ReportUnsupportedType(VolumeName);
    } catch (...) {
        // Nothing leaves an entry point; the count so far stands.
    }
    try {
        // What never became whole goes before the folders are dated, so
        // that removing it changes no folder's time.
        if (m_target)
            m_target->RemoveUnfinished();
        ApplyFolderStamps();
    } catch (...) {
    }
    m_unplaced.reset();
    m_target.reset();
    m_entryRel.clear();
    m_entryPath.clear();
    try {
        if (OnElapsedTime) {
            Timer.Stop();
            OnElapsedTime(this, Timer.ElapsedTime);
        }
        if (OnDeactivate)
            OnDeactivate(this);
    } catch (...) {
    }
    m_archiveFile = remembered;
    return FileCount;
}

void TCustomDClass::NoteFolderStamp(const std::string& folder, const TEntryStamp& stamp, std::int32_t dosDateTime)
{
    if (FileAccessMethod != faFile || folder.empty())
        return;
    // Below the target folder the stamp is given through it, so that no
    // link a later entry makes on the folder's way can carry it elsewhere.
    std::string rel;
    const TTargetFolder* target = TargetOf(folder, rel);
    // A folder of the user's keeps its time and mode; one this run made
    // for the files stored before the folder's own entry takes them.
    if (DirectoryExists(folder) && !(target && target->MadeFolder(rel)))
        return;
    TEntryStamp s = stamp;
    // A DOS date-time is local time, as unzip reads it for folders too.
    if (!s.Time.Known && dosDateTime != 0)
        s.Time = UnixTime(DosDateToUnix(zadConvertDate(dosDateTime)));
    const bool dated = DateAttribute == daFileDate && s.Time.Known;
    const bool moded = RestoreFileAttr && s.Mode >= 0;
    if (!dated && !moded)
        return;
    m_folderStamps.push_back({ExcludeTrailingPathDelimiter(folder), rel, s});
}

void TCustomDClass::ApplyFolderStamps()
{
    // The deepest first: dating a folder's subfolder touches no time of its own.
    std::stable_sort(m_folderStamps.begin(), m_folderStamps.end(),
                     [](const TFolderStamp& a, const TFolderStamp& b) { return a.Path.size() > b.Path.size(); });
    for (const TFolderStamp& f : m_folderStamps) {
        FILETIME ft{};
        const bool dated = DateAttribute == daFileDate && f.Stamp.Time.Known;
        if (dated) {
            ft = FileTimeFromUnix(f.Stamp.Time.Seconds);
            std::uint64_t v = (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
            v += static_cast<std::uint64_t>(std::clamp(f.Stamp.Time.Nanoseconds, 0, 999'999'999) / 100);
            ft.dwLowDateTime = static_cast<DWORD>(v);
            ft.dwHighDateTime = static_cast<DWORD>(v >> 32);
        }
        const std::int32_t mode = RestoreFileAttr ? f.Stamp.Mode : -1;
        if (f.Rel.empty() || !m_target) {
            if (DirectoryExists(f.Path))
                SetFolderStamp(f.Path, dated ? &ft : nullptr, mode);
            continue;
        }
        const HANDLE h = m_target->OpenFolder(f.Rel);
        if (h != INVALID_HANDLE_VALUE) {
            SetFolderStamp(h, dated ? &ft : nullptr, mode);
            CloseHandle(h);
        }
    }
    m_folderStamps.clear();
}

int TCustomDClass::RunWith(TFileAccessMethod method)
{
    FileAccessMethod = method;
    TStream32* in = nullptr;
    if (!InitializeArcFile(in))
        return 0;
    InputIsArchiveFile = true;
    UnBase_Execute(in, nullptr);
    InputIsArchiveFile = false;
    DestroyArcFile(in);
    return FileCount;
}

int TCustomDClass::Extract() { return RunWith(faFile); }

int TCustomDClass::ExtractToFileStream(const std::string& fileName, TStream32* stream)
{
    if (!stream) {
        RaiseErrorStr(fileName, "", VolumeName, E_NOFILESTREAM);
        return 0;
    }
    TStringList saved;
    saved.Assign(FileSpec);
    FileSpec.Clear();
    FileSpec.Add(fileName);
    OutUserStream = stream;
    int n = 0;
    try {
        n = RunWith(faUserStream);
    } catch (...) {
    }
    FileSpec.Assign(saved);
    OutUserStream = nullptr;
    return n;
}

int TCustomDClass::ExtractToPointer(const std::string& fileName, void* buffer, std::int64_t room)
{
    if (!buffer) {
        RaiseErrorStr(fileName, "", VolumeName, E_NOFILESTREAM);
        return 0;
    }
    TStringList saved;
    saved.Assign(FileSpec);
    FileSpec.Clear();
    FileSpec.Add(fileName);
    OutPointer = static_cast<std::uint8_t*>(buffer);
    OutPointerEnd = OutPointer + std::max<std::int64_t>(room, 0);
    int n = 0;
    try {
        n = RunWith(faPointer);
    } catch (...) {
    }
    FileSpec.Assign(saved);
    OutPointer = OutPointerEnd = nullptr;
    return n;
}

int TCustomDClass::ExtractToMemoryStream(TDecompMemoryStream* stream)
{
    if (!stream) {
        RaiseErrorStr(ArchiveFile(), "", VolumeName, E_NOMEMSTREAM);
        return 0;
    }
    OutMemoryStream = stream;
    const int n = RunWith(faMemoryStream);
    OutMemoryStream = nullptr;
    return n;
}

int TCustomDClass::ExtractToVerify() { return RunWith(faVerify); }
int TCustomDClass::ExtractToNul() { return RunWith(faNul); }
int TCustomDClass::ExtractToSearch() { return RunWith(faSearch); }

int TCustomDClass::RunOnStream(TStream32*& inStream, TFileAccessMethod method)
{
    if (!inStream)
        return 0;
    // Nothing leaves an entry point: a detection that fails on damaged
    // bytes is an archive that does not open.
    try {
        ArcType = GetArcType(inStream);
        ArchiveSize = inStream->Size();
    } catch (...) {
        ArcType = atNA;
    }
    FileAccessMethod = method;
    return UnBase_Execute(inStream, nullptr);
}

int TCustomDClass::ExtractStreamToDisk(TStream32*& inStream) { return RunOnStream(inStream, faFile); }

int TCustomDClass::ExtractStreamToMemory(TStream32*& inStream)
{
    if (!OutMemoryStream) {
        RaiseErrorStr(ArchiveFile(), "", VolumeName, E_NOMEMSTREAM);
        return 0;
    }
    return RunOnStream(inStream, faMemoryStream);
}

// ---- one entry ------------------------------------------------------------------------------

bool TCustomDClass::doOnBegin(bool isDirectory)
{
    m_countedEntry = false;
    // A full disk takes nothing more: the run begins no later entry.
    if (DiskFull)
        return false;
    if (isDirectory)
        return true;
    // Only a folder entry may stand for the target folder itself ("." or
    // "/"): a file or a link made there, before the folder is, would take
    // its place and send every later entry elsewhere.
    if (FileAccessMethod == faFile && m_entryRel.empty() && !m_entryPath.empty() && Filename == m_entryPath) {
        RaiseErrorStr(Filename, "it names the target folder itself", VolumeName, E_INVALIDFILENAME);
        return false;
    }
    Timer.Suspend();
    struct Resume {
        TZipTimer& t;
        ~Resume() { t.Resume(); }
    } resume{Timer};
    bool extract = true;
    if (OnBegin) {
        if (FileAccessMethod == faFile) {
            if (OnRenameFile) {
                std::string newName = Filename;
                OnRenameFile(this, Filename, newName);
                if (!newName.empty()) {
                    CreateDirEx(ExtractFileDir(newName));
                    Filename = newName;
                }
            }
            OnBegin(this, Filename, FileCount + 1, extract);
        } else {
            OnBegin(this, StoredName, FileCount + 1, extract);
        }
    }
    if (GetCancel() || !extract)
        return false;
    if (FileAccessMethod != faFile) {
        ++FileCount;
        m_countedEntry = true;
        return true;
    }
    if (Filename.empty())
        return false;
    // A link at the name, or a file an earlier entry wrote, is there as any
    // file is; nothing is learnt through the link.
    const auto taken = [this] { return m_entryTaken && Filename == m_entryPath; };
    const auto exists = [&] { return taken() || FileExists(Filename) || DirectoryExists(Filename); };
    if (!ConfirmOverwrites) {
        // Skipping concerns files that are there; a new file is always written.
        if (OverwriteMode == omSkip && exists())
            return false;
        ++FileCount;
        m_countedEntry = true;
        m_replaceGranted = true;
        // Skipping found the name free: what another program puts there
        // now is skipped too, never replaced.
        m_nameFree = OverwriteMode == omSkip;
        return true;
    }
    OverwriteMode = omOverwrite;
    const bool existed = exists();
    if (existed) {
        const DWORD firstAttr = taken() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesA(Filename);
        if (!OnFileExists) {
            RaiseErrorStr(Filename, "OnFileExists", VolumeName, E_REQUIREDEVENT);
            OverwriteMode = omSkip;
        } else {
            do {
                std::string newName;
                OnFileExists(this, Filename, newName, OverwriteMode);
                if (GetCancel())
                    return false;  // a cancelled question never overwrites
                if (newName.empty())
                    newName = Filename;
                CreateDirEx(ExtractFileDir(newName));
                if (OverwriteMode == omOverwrite) {
                    if (SameText(newName, Filename))
                        break;
                    Filename = newName;
                }
            } while (!GetCancel() && OverwriteMode != omSkip && exists());
        }
        if (!GetCancel() && OverwriteMode == omOverwrite && firstAttr != INVALID_FILE_ATTRIBUTES &&
            (firstAttr & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN))) {
            if (firstAttr & (FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY)) {
                RaiseErrorStr(Filename, "", VolumeName, E_WRITE);
                return false;
            }
            SetFileAttributesA(Filename, FILE_ATTRIBUTE_NORMAL);
        }
    }
    if (!GetCancel() && OverwriteMode == omOverwrite && !Filename.empty()) {
        // A folder of that name cannot be replaced by a file.
        if (!taken() && DirectoryExists(Filename)) {
            RaiseErrorStr(Filename, "", VolumeName, E_WRITE);
            return false;
        }
        ++FileCount;
        m_countedEntry = true;
        m_replaceGranted = true;
        // Nobody was asked about a name found free: a file another program
        // puts there before the entry is created is kept.
        m_nameFree = !existed;
        return true;
    }
    return false;
}

bool TCustomDClass::Open_OutFile(TStream32*& outStream, const std::string& fileName, const std::string& storedName)
{
    EntryWriteFailed = false;
    m_outputStream = nullptr;
    m_outputMode = -1;
    if (Encrypted && (EntryPasswordFailed))
        return true;
    if (fileName.empty())
        return false;
    std::string rel;
    if (TTargetFolder* target = FileAccessMethod == faFile ? TargetOf(fileName, rel) : nullptr) {
        const HANDLE h = target->CreateFile(rel, &m_outputMode, m_replaceGranted, m_nameFree);
        if (h == INVALID_HANDLE_VALUE) {
            // Another name of a file this run wrote (a file system that
            // folds case) is never replaced, nor a file put at a name found
            // free; the caller reports which (ReportOpenFailure).
            outStream = nullptr;
            return false;
        }
        outStream = new TFileStream32(h);
        m_outputStream = outStream;
        return true;
    }
    switch (FileAccessMethod) {
    case faFile:
    case faAppend: {
        CreateDirEx(ExtractFileDir(fileName));
        auto* f = FileAccessMethod == faFile ? new TFileStream32(fileName, fmCreate)
                                             : new TFileStream32(fileName, fmOpenReadWrite | fmShareDenyWrite);
        if (!f->Valid()) {
            delete f;
            outStream = nullptr;
            return false;
        }
        if (FileAccessMethod == faAppend)
            f->Seek(std::int64_t{0}, soEnd);
        outStream = f;
        return true;
    }
    case faMemoryStream:
        if (!OutMemoryStream)
            return false;
        OutMemoryStream->AddItem(TStreamHeader{EntryDosDate, InflateRec.UnpackedSize, OutMemoryStream->Position(),
                                               storedName.substr(0, 255)});
        return true;
    case faUserStream: return OutUserStream != nullptr;
    default: return true;
    }
}

bool TCustomDClass::Close_OutFile(TStream32*& stream)
{
    switch (FileAccessMethod) {
    case faFile:
    case faAppend:
        try {
            delete stream;
            stream = nullptr;
            return true;
        } catch (...) {
            stream = nullptr;
            return false;
        }
    case faMemoryStream:
    case faUserStream:
    case faPointer: return true;
    default: return false;
    }
}

void TCustomDClass::DiscardOutput(TStream32*& outStream, const std::string& fileName)
{
    if (FileAccessMethod != faFile) {
        return;
    }
    m_outputStream = nullptr;
    delete outStream;
    outStream = nullptr;
    std::string rel;
    if (TTargetFolder* target = TargetOf(fileName, rel))
        target->Remove(rel);
    else if (!fileName.empty())
        DeleteFileA(fileName);
}

void TCustomDClass::EndEntryOutput(TStream32*& outStream, TStream32* out, bool discard)
{
    if (FileAccessMethod == faFile && outStream && outStream != out) {
        m_outputStream = nullptr;
        if (discard)
            DiscardOutput(outStream, Filename);
        delete outStream;
        outStream = nullptr;
    }
    BeginEntryOutput(-1);
}

void TCustomDClass::CloseAndSetDate(TStream32*& stream, const std::string& fileName, std::int32_t dosDateTime,
                                    std::int32_t attr, const TEntryStamp& stamp)
{
    if (FileAccessMethod != faFile && FileAccessMethod != faAppend) {
        Filename = StoredName;
        return;
    }
    const bool targetFile = stream && stream == m_outputStream;
    const std::int32_t knownMode = targetFile ? m_outputMode : -1;
    m_outputStream = nullptr;
    if (auto* h = dynamic_cast<THandleStream32*>(stream); h && h->Valid()) {
        FILETIME ft;
        if (DateAttribute == daFileDate && stamp.Time.Known) {
            ft = FileTimeFromUnix(stamp.Time.Seconds);
            std::uint64_t v = (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
            v += static_cast<std::uint64_t>(std::clamp(stamp.Time.Nanoseconds, 0, 999'999'999) / 100);
            ft.dwLowDateTime = static_cast<DWORD>(v);
            ft.dwHighDateTime = static_cast<DWORD>(v >> 32);
        } else {
            ft = FileTimeFromUnix(DosDateToUnix(zadConvertDate(GetDateTime(dosDateTime))));
        }
        SetFileTime(h->Handle(), nullptr, nullptr, &ft);
        if (RestoreFileAttr && stamp.Mode >= 0)
            SetFilePermissionBits(h->Handle(), static_cast<DWORD>(stamp.Mode), knownMode);
    }
    if (!Close_OutFile(stream))
        RaiseErrorStr(fileName, "", VolumeName, E_CLOSEERR);
    // The DOS read-only bit counts where the archive keeps no Unix mode:
    // a mode it keeps is the whole answer, as the peers take it.
    const bool readOnly = RestoreFileAttr && stamp.Mode < 0 && attr != 0x20 && (attr & FILE_ATTRIBUTE_READONLY);
    // Whole, dated and with its mode, a file of the target folder takes its
    // name once the entry's check is known (doOnEnd, SettleOutput).
    if (targetFile) {
        m_unplaced = TUnplaced{fileName, readOnly ? attr : -1};
        return;
    }
    if (readOnly)
        SetFileAttributesA(fileName, static_cast<DWORD>(attr));
}

bool TCustomDClass::SettleOutput(bool pass, bool& reported)
{
    const TUnplaced u = std::move(*m_unplaced);
    m_unplaced.reset();
    std::string rel;
    TTargetFolder* target = TargetOf(u.FileName, rel);
    if (!pass && target && target->WouldReplace(rel)) {
        target->Remove(rel);
        UncountEntry();
        RaiseErrorStr(u.FileName, "its data are damaged; the file already at this name was kept", VolumeName,
                      E_CRCERROR);
        reported = true;
        return false;
    }
    const bool placed = PlaceOutput(u.FileName);
    if (placed && u.ReadOnlyAttr >= 0)
        SetFileAttributesA(u.FileName, static_cast<DWORD>(u.ReadOnlyAttr));
    return pass && placed;
}

bool TCustomDClass::PlaceOutput(const std::string& fileName)
{
    std::string rel;
    TTargetFolder* target = TargetOf(fileName, rel);
    if (!target || target->Commit(rel))
        return true;
    const DWORD error = GetLastError();
    if (error == ERROR_DISK_FULL || error == ERROR_ALREADY_EXISTS)
        ReportOpenFailure(fileName);
    else
        RaiseErrorStr(fileName,
                      error == ERROR_FILE_EXISTS ? "another program put a file at this name while it was written"
                                                 : SysErrorMessage(error),
                      VolumeName, E_WRITE);
    // The entry is not extracted, whatever its CRC says.
    UncountEntry();
    ForceCrcFail = true;
    return false;
}

bool TCustomDClass::doOnEnd(BYTE crcWidth, std::uint32_t storedCrc)
{
    bool pass = false;
    if (!GetCancel() && !ForceCrcFail) {
        const std::uint32_t r = crcWidth == 16 ? Crc16Val : Crc32Val;
        pass = r == storedCrc || (r ^ CRC_MASK) == storedCrc;
    }
    // A damaged entry's data take its name only where it replaces nothing,
    // as the peers write it; a file at the name stays.
    bool reported = false;
    if (m_unplaced)
        pass = SettleOutput(pass, reported);
    const std::string n = FileAccessMethod == faFile ? Filename : StoredName;
    if (OnEnd) {
        Timer.Suspend();
        try {
            OnEnd(this, n.empty() ? StoredName : n, pass);
        } catch (...) {
            Timer.Resume();
            throw;
        }
        Timer.Resume();
    } else if (!pass && OnError && !reported) {
        RaiseErrorStr(n, "", VolumeName, E_CRCERROR);
    }
    ForceCrcFail = false;
    return pass;
}

void TCustomDClass::FailUnbegun(const std::string& name, const std::string& why, const std::string& volume, int code)
{
    RaiseErrorStr(name, why, volume, code);
    EndAsFailed(name);
}

void TCustomDClass::EndAsFailed(const std::string& name)
{
    if (!OnEnd)
        return;
    Timer.Suspend();
    try {
        OnEnd(this, name, false);
    } catch (...) {
        Timer.Resume();
        throw;
    }
    Timer.Resume();
}

void TCustomDClass::ReportWriteFailure(const std::string& fileName)
{
    if (GetLastError() != ERROR_DISK_FULL) {
        RaiseErrorStr(fileName, "", ArchiveFile(), E_WRITE);
        return;
    }
    if (!DiskFull) {
        DiskFull = true;
        RaiseErrorStr(ArchiveFile(), fileName, "0", E_DISKFULL);
    }
}

void TCustomDClass::ReportOpenFailure(const std::string& fileName)
{
    // The system's reason (permission denied, no such folder) goes with it.
    // The target folder refuses a name that is another name of a file the
    // run wrote (a file system that folds case): the entry is told as a
    // name that cannot be used, once, with that reason.
    const DWORD error = GetLastError();
    if (error == ERROR_DISK_FULL)
        ReportWriteFailure(fileName);
    else if (error == ERROR_ALREADY_EXISTS)
        RaiseErrorStr(fileName, "an earlier entry of this archive has written this file", VolumeName,
                      E_INVALIDFILENAME);
    else
        RaiseErrorStr(fileName, error != ERROR_SUCCESS ? SysErrorMessage(error) : std::string(), VolumeName, E_OPENERR);
}

void TCustomDClass::UncountEntry()
{
    if (m_countedEntry && FileCount > 0)
        --FileCount;
    m_countedEntry = false;
}

void TCustomDClass::AdjustProgress(const TInflateRec& rec)
{
    RemainingUnpackedSize -= std::min(rec.UnpackedSize, RemainingUnpackedSize);
    doBranchProgress(rec.UnpackedSize, rec.UnpackedSize, TotalUnpackedSize);
}

void TCustomDClass::FailEntry(const TInflateRec& rec)
{
    UncountEntry();
    AdjustProgress(rec);
    ForceCrcFail = true;
}

// ---- declared sizes -------------------------------------------------------------------------

void TCustomDClass::BeginEntryOutput(std::int64_t declared)
{
    EntryLimit = declared;
    EntryWritten = 0;
    EntryTooLong = false;
}

bool TCustomDClass::EntrySizeAgrees(bool dataEnded)
{
    // An output that failed (told by the data path) says nothing of the
    // size of the data.
    if (EntryWriteFailed && !EntryTooLong)
        return false;
    std::string what;
    if (EntryTooLong)
        what = "declares " + std::to_string(EntryLimit) + " bytes, its data gives more";
    else if (dataEnded && EntryLimit >= 0 && EntryWritten < EntryLimit && !GetCancel())
        what = "declares " + std::to_string(EntryLimit) + " bytes, its data ends after " + std::to_string(EntryWritten);
    if (what.empty())
        return true;
    RaiseErrorStr(FileAccessMethod == faFile ? Filename : StoredName, what, VolumeName, E_SIZEDIFFERENT);
    return false;
}

bool TCustomDClass::RoomForEntry(std::int64_t declared)
{
    if (FileAccessMethod != faMemoryStream || !OutMemoryStream)
        return true;
    // The stream holds at most 2 GB; beyond what memory can give, Linux
    // would grant the space and kill the program on first touch.
    const std::int64_t avail = AvailableMemory();
    if (declared <= INT32_MAX - OutMemoryStream->Size() && (avail < 0 || declared <= avail))
        return true;
    RaiseErrorStr(StoredName, "declares " + std::to_string(declared) + " bytes", VolumeName, E_MEMSTREAMFULL);
    return false;
}

// ---- passwords --------------------------------------------------------------------------------

bool TCustomDClass::TryPassword(TStream32* inStream, std::uint8_t* work)
{
    if (IsAes(EncryptionMethod)) {
        if (!AES)
            return false;
        BYTE headerLength = 0;
        const bool ok = AES->zadDecryptInit(Password, AesHeader.Strength, headerLength);
        if (!ok && AES->PasswordTooLong())
            RaiseErrorStr(Filename, "Password longer than 128 bytes", VolumeName, E_INVALIDPASSWORD);
        return ok;
    }
    (void)inStream;
    return VerifyPassword(work);
}

bool TCustomDClass::RequestPassword(TStream32* inStream, bool ask)
{
    Timer.Suspend();
    struct Resume {
        TZipTimer& t;
        ~Resume() { t.Resume(); }
    } resume{Timer};
    if (EncryptionMethod != emZIP_v2 && !IsAes(EncryptionMethod))
        return false;
    std::uint8_t work[25] = {};
    if (EncryptionMethod == emZIP_v2) {
        // The 12-byte encryption header, kept in bytes 12..23 so that every
        // candidate decrypts the same bytes.
        if (ReadBlockProc(inStream, nullptr, work + 12, false, 0, 12, dtHeader) != 12)
            return false;
    }
    if (TryPassword(inStream, work))
        return true;
    for (int i = 0; i < Passwords.Count(); ++i) {
        Password = Passwords[i];
        if (TryPassword(inStream, work))
            return true;
    }
    if (!ask)
        return false;
    if (!OnGetPassword) {
        RaiseErrorStr(Filename, "OnGetPassword", VolumeName, E_REQUIREDEVENT);
        return false;
    }
    bool tryAgain = true;
    for (int attempt = 0; attempt < PasswordAttempts && !GetCancel(); ++attempt) {
        OnGetPassword(this, Filename, Password, StartingHeadKeys, StartingDataKeys, tryAgain);
        if (!tryAgain) {
            // The question was declined: no password was tried, none was
            // wrong. A run stopped meanwhile says so instead (RaiseErrorStr).
            PasswordDeclined = true;
            RaiseErrorStr(Filename, kNoPasswordGiven, VolumeName, E_PASSWORDPROTECTED);
            return false;
        }
        if (EncryptionMethod == emZIP_v2)
            Crc32Val = CRC_MASK;
        if (TryPassword(inStream, work)) {
            Passwords.Insert(0, Password);
            return true;
        }
        RaiseErrorStr(Filename, Password, VolumeName, E_INVALIDPASSWORD);
        Password.clear();
    }
    return false;
}

// ---- the data path --------------------------------------------------------------------------

void TCustomDClass::UpdateCrcBuffer(BYTE crcWidth, const void* buf, std::int32_t count)
{
    if (count <= 0)
        return;
    if (crcWidth == 32) {
        // zlib's crc32 inverts before and after; the register here is kept raw.
        Crc32Val = ~static_cast<std::uint32_t>(
            crc32(static_cast<uLong>(~Crc32Val), static_cast<const Bytef*>(buf), static_cast<uInt>(count)));
    } else if (crcWidth == 16) {
        Crc16Val = Crc16_buf(buf, static_cast<std::size_t>(count), Crc16Val);
    }
}

void TCustomDClass::UpdateEncryptBuffer(bool isEncrypted, void* buf, std::int32_t count)
{
    if (!isEncrypted || count <= 0)
        return;
    if (ArcType == atBh || ArcType == atBhExe) {
        zadDecodeBuf(false, buf, static_cast<std::size_t>(count));
    } else if (IsZipType(ArcType)) {
        // The entry's method decides (not the order of its extra fields).
        if (IsAes(EncryptionMethod))
            zadDecryptBuf(buf, count);
        else if (EncryptionMethod == emZIP_v2)
            zadDecodeBuf(false, buf, static_cast<std::size_t>(count));
    }
}

std::int32_t TCustomDClass::ReadProc(TStream32* inStream, TStream32*, void* buf, bool isEncrypted, BYTE crcWidth,
                                     std::int32_t count, TDataType)
{
    if (count <= 0 || !inStream)
        return 0;
    std::int32_t n = 0;
    try {
        n = inStream->Read(buf, count);
    } catch (const EReadError&) {
        n = 0;
    }
    if (n <= 0)
        return 0;
    UpdateEncryptBuffer(isEncrypted, buf, n);
    UpdateCrcBuffer(crcWidth, buf, n);
    return n;
}

std::int32_t TCustomDClass::ExtractWriteProc(TStream32*& outStream, void* buf, bool isEncrypted, BYTE crcWidth,
                                             std::int32_t count, TDataType writeType)
{
    if (isEncrypted && writeType == dtData && IsZipType(ArcType)) {
        if (IsAes(EncryptionMethod))
            zadDecryptBuf(buf, count);
        else if (EncryptionMethod == emZIP_v2)
            zadDecodeBuf(false, buf, static_cast<std::size_t>(count));
    }
    return WriteData(outStream, buf, crcWidth, count, writeType);
}

std::int32_t TCustomDClass::WriteData(TStream32*& outStream, const void* buf, BYTE crcWidth, std::int32_t count,
                                      TDataType writeType)
{
    if (count <= 0)
        return 0;
    // Once an entry's output failed, the rest of it is dropped: the failure
    // is counted and reported once.
    if (EntryWriteFailed)
        return 0;
    // Never more than the entry declares: what fits is written, and the
    // entry then fails (EntrySizeAgrees reports it).
    bool tooLong = false;
    if (writeType == dtData && EntryLimit >= 0 && count > EntryLimit - EntryWritten) {
        count = static_cast<std::int32_t>(std::max<std::int64_t>(EntryLimit - EntryWritten, 0));
        tooLong = true;
    }
    if (tooLong && count == 0) {
        EntryTooLong = EntryWriteFailed = true;
        return 0;
    }
    auto put = [&](const void* p, std::int32_t n) -> std::int32_t {
        if (CaptureTo) {
            CaptureTo->append(static_cast<const char*>(p), static_cast<size_t>(n));
            return n;
        }
        switch (FileAccessMethod) {
        case faFile:
        case faAppend: return outStream ? outStream->Write(p, n) : 0;
        case faMemoryStream: return OutMemoryStream ? OutMemoryStream->Write(p, n) : 0;
        case faUserStream: return OutUserStream ? OutUserStream->Write(p, n) : 0;
        case faPointer: {
            const std::int64_t room = OutPointer && OutPointerEnd ? OutPointerEnd - OutPointer : 0;
            const auto k = static_cast<std::int32_t>(std::min<std::int64_t>(room, n));
            if (k > 0) {
                std::memcpy(OutPointer, p, static_cast<size_t>(k));
                OutPointer += k;
            }
            return k;
        }
        case faVerify:
        case faNul:
        // A search run decodes to find, not to keep: the bytes go nowhere.
        case faSearch: return n;
        default: return 0;
        }
    };
    SetLastError(0);
    std::int32_t written = 0;
    if (AsciiTranslation) {
        const auto* b = static_cast<const std::uint8_t*>(buf);
        std::int32_t from = 0;
        bool complete = true;
        for (std::int32_t i = 0; i < count && complete; ++i) {
            if (b[i] == '\n' && (i == 0 || b[i - 1] != '\r')) {
                if (i > from)
                    complete = put(b + from, i - from) == i - from;
                if (complete)
                    complete = put("\r\n", 2) == 2;
                from = i + 1;
            }
        }
        if (complete && from < count)
            complete = put(b + from, count - from) == count - from;
        written = complete ? count : 0;
    } else {
        written = put(buf, count);
    }
    if (written < count) {
        EntryWriteFailed = true;
        UncountEntry();
        ReportWriteFailure(Filename);
        return written;
    }
    if (writeType == dtData) {
        UpdateCrcBuffer(crcWidth, buf, count);
        EntryWritten += written;
    }
    if (tooLong)
        EntryTooLong = EntryWriteFailed = true;
    return written;
}

std::int64_t TCustomDClass::Unstore(TStream32* inStream, TStream32*& outStream, BYTE crcWidth, const TInflateRec& rec)
{
    std::int64_t remaining = rec.UnpackedSize;
    const bool readEncrypted = (ArcType == atArj || ArcType == atArjExe) && (rec.BitFlag & 1);
    const bool writeEncrypted = (ArcType == atBh || ArcType == atBhExe || IsZipType(ArcType)) && (rec.BitFlag & 1);
    std::vector<std::uint8_t> buf(static_cast<size_t>(std::clamp<std::int64_t>(remaining, 1, kBlock)));
    while (remaining > 0) {
        const auto want = static_cast<std::int32_t>(std::min<std::int64_t>(remaining, kBlock));
        const std::int32_t got = ReadBlockProc(inStream, nullptr, buf.data(), readEncrypted, 0, want, dtData);
        if (got <= 0)
            break;
        remaining -= got;
        RemainingUnpackedSize -= std::clamp<std::int64_t>(got, 0, std::max<std::int64_t>(RemainingUnpackedSize, 0));
        WriteBlockProc(outStream, buf.data(), writeEncrypted, crcWidth, got, dtData);
        if (EntryWriteFailed)
            break;
        doBranchProgress(rec.UnpackedSize - remaining, rec.UnpackedSize, TotalUnpackedSize);
        ProcessMessages();
        if (GetCancel())
            break;
    }
    return remaining;
}

// ---- output paths ----------------------------------------------------------------------------

void TCustomDClass::RefuseName(const std::string& name, const std::string& reason)
{
    Filename.clear();
    FilenameRefused = true;
    m_entryRel.clear();
    m_entryPath.clear();
    RaiseErrorStr(name, reason, VolumeName, E_INVALIDFILENAME);
}

TTargetFolder* TCustomDClass::TargetOf(const std::string& fileName, std::string& rel)
{
    if (FileAccessMethod != faFile || !m_target || m_entryRel.empty() || fileName != m_entryPath)
        return nullptr;
    rel = m_entryRel;
    return m_target.get();
}

void TCustomDClass::SetFilename(const std::string& name)
{
    FilenameRefused = false;
    m_entryRel.clear();
    m_entryPath.clear();
    m_entryTaken = false;
    m_replaceGranted = false;
    m_nameFree = false;
    if (name.empty()) {
        Filename.clear();
        return;
    }
    if (ExtractDir.empty()) {
        const std::string arcDir = ExtractFilePath(ArchiveFile());
        SetExtractDir(arcDir.empty() ? _GetCurrentDir() : arcDir);
    }
    const std::string dir = _AppendDirTail(ExtractDir);
    std::string rel;
    if (NamesAreFileNames() && name.find('/') == std::string::npos && name != "." && name != "..") {
        rel = name;
    } else if (UseStoredDirs) {
        rel = SafeRelativeName(name);
        // "./" (the first entry of "tar cf x.tar ."), and "/", are the
        // target folder itself.
        if (rel.empty() && name.find_first_not_of("./\\") == std::string::npos && name.find("..") == std::string::npos) {
            Filename = ExcludeTrailingPathDelimiter(dir);
            if (FileAccessMethod == faFile)
                m_entryPath = Filename;  // doOnBegin lets only a folder entry stand for it
            return;
        }
    } else {
        std::string base = name;
        const size_t p = base.find_last_of("/\\:");
        if (p != std::string::npos)
            base = base.substr(p + 1);
        if (base.empty() || base == ".") {
            // A folder entry without its stored folders is the target folder itself.
            Filename = ExcludeTrailingPathDelimiter(dir);
            if (FileAccessMethod == faFile)
                m_entryPath = Filename;  // doOnBegin lets only a folder entry stand for it
            return;
        }
        if (base != "..")
            rel = base;
    }
    if (rel.empty()) {
        RefuseName(name, "a part of it is \"..\", the folder above, which is never followed, so that nothing is "
                         "written outside the target folder");
        return;
    }
    Filename = dir + rel;
    if (FileAccessMethod != faFile)
        return;
    // Refused before any folder is walked or made for it.
    const size_t pathLength = IncludeTrailingPathDelimiter(ExpandFileName(dir)).size() + rel.size();
    if (pathLength >= kSystemPathMax) {
        RefuseName(NameForMessage(name), "its path would be " + Grouped(pathLength) +
                                              " bytes long, and the system names no path longer than " +
                                              Grouped(kSystemPathMax - 1) + " bytes");
        return;
    }
    // What the path meets below the target folder, without following any
    // link: no entry is written through a link, or over what this run
    // wrote before.
    if (!m_target || m_targetDir != dir) {
        m_target = std::make_unique<TTargetFolder>(dir);
        m_targetDir = dir;
    }
    // A link or a file of the run at the name itself is there as any file
    // is: the entry asks before it replaces it (doOnBegin), and then
    // replaces the link itself, never what it names. Nothing is written
    // through one on the way.
    const TTargetFolder::TLookup look = m_target->Look(rel);
    switch (look.State) {
    case TTargetFolder::TState::Link:
        if (look.At == rel) {
            m_entryTaken = true;
            break;
        }
        RefuseName(name, "it passes through " + look.At + ", a symbolic link already there");
        return;
    case TTargetFolder::TState::RunLink:
        RefuseName(name, "it passes through " + look.At + ", a symbolic link an earlier entry of this archive made");
        return;
    case TTargetFolder::TState::Written:
        if (look.At == rel) {
            m_entryTaken = true;
            break;
        }
        RefuseName(name, "it passes through " + look.At + ", which an earlier entry of this archive wrote");
        return;
    default: break;
    }
    m_entryRel = rel;
    m_entryPath = Filename;
}

bool TCustomDClass::MakeEntryFolder(const std::string& folder)
{
    std::string rel;
    TTargetFolder* target = TargetOf(folder, rel);
    if (target ? target->MakeFolder(rel) : CreateDirEx(folder))
        return true;
    // A folder entry that makes no folder says why (a folder the user may
    // not write in, a file of that name), where its entry failed in silence.
    const DWORD error = GetLastError();
    if (error == ERROR_DISK_FULL)
        ReportWriteFailure(folder);
    else
        RaiseErrorStr(folder, error != ERROR_SUCCESS ? SysErrorMessage(error) : std::string(), VolumeName, E_CREATEDIR);
    return false;
}

bool TCustomDClass::MakeEntryLink(const std::string& target, const TEntryStamp& stamp, std::int32_t dosDateTime)
{
    std::string reason;
    if (target.empty() || target.find('\0') != std::string::npos) {
        reason = "a symbolic link without a target that can be made";
    } else {
        TUnixTime time = stamp.Time;
        if (!time.Known && dosDateTime != 0)
            time = UnixTime(DosDateToUnix(zadConvertDate(dosDateTime)));
        const bool dated = DateAttribute == daFileDate && time.Known;
        const std::int64_t* seconds = dated ? &time.Seconds : nullptr;
        std::string rel;
        bool made = false;
        if (TTargetFolder* folder = TargetOf(Filename, rel)) {
            made = folder->MakeLink(rel, target, seconds, time.Nanoseconds, m_replaceGranted);
        } else {
            CreateDirEx(ExtractFileDir(Filename));
            made = TTargetFolder::MakeLinkAtPath(Filename, target, seconds, time.Nanoseconds);
        }
        if (made)
            return true;
        const DWORD error = GetLastError();
        reason = error == ERROR_ALREADY_EXISTS  ? "an earlier entry of this archive has written this name"
                 : error == ERROR_ACCESS_DENIED ? "the symbolic link cannot replace what is there"
                                                : SysErrorMessage(error);
    }
    RaiseErrorStr(Filename, reason, VolumeName, E_WRITE);
    return false;
}

bool TCustomDClass::MakeEntryHardLink(const std::string& existingRel)
{
    std::string rel;
    TTargetFolder* target = TargetOf(Filename, rel);
    return target && !existingRel.empty() && target->MakeHardLink(rel, existingRel, m_replaceGranted);
}

std::string TCustomDClass::EntryRel() const
{
    return FileAccessMethod == faFile && m_target && Filename == m_entryPath ? m_entryRel : std::string();
}
