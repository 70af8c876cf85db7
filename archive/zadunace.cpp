/*
 * Tests or extracts ACE archives by passing the decoding to a TAceLibrary that the factory makes,
 * and by answering that library's callbacks. _Extract first scans the headers itself
 * (GetArchiveTotals) for the totals, entry count, latest date and empty folders, then calls the
 * library's Test or Extract. The library then calls back through Info, Request and State.
 * StartFile, Progress and EndFile share m_entry, which holds the current entry's output stream,
 * library path, kept-aside file and progress, so StartFile must finish any earlier entry before it
 * resets it. With no factory set, a run reports E_ACELIBRARY and does nothing more.
 */
#include "zadunace.h"

#include "archive/zadcrc.h"
#include "archive/zadgbls.h"
#include "archive/zadhooks.h"
#include "kernel/kernel.h"

#include <algorithm>
#include <cstring>

namespace {

// Error codes given to RaiseErrorStr: for the library missing or failing to start, for a password
// that failed on the last attempt, and for an entry's output that would not close.
constexpr int E_ACELIBRARY = 25103;
constexpr int E_PASSWORDFAILED = 26522;
constexpr int E_CLOSEERR = 25138;
// What is missing, in this system's terms: there is no ACE 2 decoder for
// Linux (Debian's unace reads ACE 1 only).
constexpr const char* kNoAceLibrary = "none is available on this system";
// Short names for the three answers a callback can give.
constexpr int kOk = ACE_CALLBACK_RETURN_OK, kNo = ACE_CALLBACK_RETURN_NO, kCancel = ACE_CALLBACK_RETURN_CANCEL;

// Header layout of an ACE archive, as the scan reads it:
//   main header  CRC16(2) HEAD_SIZE(2) type(1) flags(2) "**ACE**"(7) ...
//                31 bytes read; the first file header follows at 4 + HEAD_SIZE
//   file header  CRC16(2) HEAD_SIZE(2) type(1)=1 flags(2) PSIZE(4) SIZE(4)
//                FTIME(4) ATTR(4) CRC32(4) TECH(4) PARM(2) FNAME_SIZE(2) name
//                the data (PSIZE bytes) follow at 4 + HEAD_SIZE
constexpr int kMainRead = 31;
// The fixed part of a file header up to FNAME_SIZE: 2+2+1+2+4+4+4+4+4+4+2+2 = 35 bytes, so the
// name starts at pos + 35.
constexpr int kFileRead = 35;
// An entry continued from the previous volume, not counted again in the totals.
constexpr int kFlagContinuedFromPrevious = 0x1000;

// A function-local static, so the factory exists on first use from any translation unit; an empty
// function means no library.
std::function<std::unique_ptr<TAceLibrary>()>& Factory()
{
    static std::function<std::unique_ptr<TAceLibrary>()> factory;
    return factory;
}

// True only when the seek lands exactly on pos and all n bytes are read, so a short read near the
// end of the file gives false.
bool ReadAt(TStream32& s, std::int64_t pos, void* buf, std::int32_t n)
{
    return s.Seek(pos, soBeginning) == pos && s.Read(buf, n) == n;
}

// Drops trailing slashes but keeps a lone "/": "a/b//" becomes "a/b", and "/" stays "/".
std::string WithoutTail(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

}  // namespace

void SetAceLibraryFactory(std::function<std::unique_ptr<TAceLibrary>()> factory) { Factory() = std::move(factory); }
bool IsAceLibraryAvailable() { return static_cast<bool>(Factory()); }

TUnACE::~TUnACE() = default;

bool TUnACE::SupportsType(TArcType type) const { return type == atAce || type == atAceExe; }

// For example, masks "*.txt" and "a*" give "*.txt\ra*\r".
std::string TUnACE::MaskList() const
{
    if (FileSpec.Count() == 0)
        return "*";
    std::string list;
    for (const std::string& m : FileSpec)
        list += m + '\r';
    return list;
}

// ---- the scan -------------------------------------------------------------------------------

bool TUnACE::GetArchiveTotals(const std::string& archiveName)
{
    // Others may read the archive while it is scanned, but not write it.
    TFileStream32 f(archiveName, fmOpenRead | fmShareDenyWrite);
    if (!f.Valid()) {
        RaiseErrorStr(archiveName, "", VolumeName, E_OPENERR);
        return false;
    }
    // Each call replaces the totals rather than adding to them, so a volume change leaves the new
    // volume's totals; MaxFileDate only ever grows.
    m_entries = 0;
    TotalPackedSize = 0;
    TotalUnpackedSize = 0;
    try {
        const std::int64_t size = f.Size();
        // Only the archive itself may sit behind a stub; its volumes start at 0.
        const std::int64_t start = SameText(archiveName, ArchiveFile()) ? std::max<std::int64_t>(ArchiveStartOffset, 0) : 0;
        std::uint8_t m[kMainRead];
        // The signature sits at offset 7, after CRC, size, type and flags.
        if (!ReadAt(f, start, m, kMainRead) || std::memcmp(m + 7, "**ACE**", 7) != 0)
            return false;
        // For example, a main header with HEAD_SIZE 27 at offset 0 puts the first file header at
        // 31.
        std::int64_t pos = start + 4 + LoadLe16(m + 2);
        std::vector<std::string> folders;
        // The scan stops with true, keeping the totals so far, when fewer than 35 bytes remain or
        // a header of another type comes.
        while (pos + kFileRead <= size) {
            std::uint8_t b[kFileRead];
            if (!ReadAt(f, pos, b, kFileRead) || b[4] != 1)
                break;
            const WORD headSize = LoadLe16(b + 2);
            const WORD flags = LoadLe16(b + 5);
            const std::int64_t packed = LoadLe32(b + 7);
            const std::int64_t unpacked = LoadLe32(b + 11);
            // Compared as unsigned below, so a date with the high bit set counts as later.
            const auto date = static_cast<std::int32_t>(LoadLe32(b + 15));
            const std::uint32_t attributes = LoadLe32(b + 19);
            const WORD nameLength = LoadLe16(b + 33);
            // The name lies within its header.
            if (kFileRead + nameLength > 4 + headSize)
                return false;
            std::string raw(nameLength, '\0');
            if (nameLength && !ReadAt(f, pos + kFileRead, raw.data(), nameLength))
                return false;
            // Stored names are read in the OEM code page.
            const std::string name = DecodeStoredName(raw, ncOem);
            // Folder entries are only gathered when writing with CreateStoredDirs; trailing
            // slashes go, so they compare with ExtractFileDir of file names.
            if (attributes & 0x10) {
                if (WriteToFile() && CreateStoredDirs)
                    folders.push_back(WithoutTail(name));
            } else {
                // A folder a file lands in comes into being with the file.
                folders.erase(std::remove(folders.begin(), folders.end(), ExtractFileDir(name)), folders.end());
                if (!(flags & kFlagContinuedFromPrevious) && CheckWildCard2(this, name, FileSpec, RecurseDirs, &ExcludeSpec)) {
                    TotalPackedSize += packed;
                    TotalUnpackedSize += unpacked;
                    // The remaining size starts out as the whole total.
                    RemainingUnpackedSize = TotalUnpackedSize;
                    ++m_entries;
                    if (static_cast<std::uint32_t>(date) > static_cast<std::uint32_t>(MaxFileDate))
                        MaxFileDate = date;
                }
            }
            // The next header follows this header and its packed data.
            pos += 4 + headSize + packed;
        }
        // The folders no file fills, where the run's own rules put them.
        if (UseStoredDirs && !ExtractDir.empty())
            for (const std::string& folder : folders) {
                // A folder whose SafeRelativeName is empty is not made.
                const std::string relative = SafeRelativeName(folder);
                if (!relative.empty())
                    CreateDirEx(IncludeTrailingPathDelimiter(ExtractDir) + relative);
            }
        return true;
    } catch (...) {
        return false;
    }
}

// ---- the library's callbacks -------------------------------------------------------------

TAceCallbacks TUnACE::Callbacks()
{
    // Every callback except Error checks for cancellation first, so a cancel stops the library at
    // its next callback; any error cancels.
    TAceCallbacks c;
    c.Info = [this](int code) { return GetCancel() ? kCancel : AnswerInfo(code); };
    c.Error = [](int) { return kCancel; };
    c.Request = [this](int code, TAceRequest& r) { return GetCancel() ? kCancel : AnswerRequest(code, r); };
    c.State = [this](int code, TAceFileState& s) { return GetCancel() ? kCancel : AnswerState(code, s); };
    return c;
}

int TUnACE::AnswerInfo(int code)
{
    switch (code) {
    case ACE_CALLBACK_INFO_FILELISTCREATE:
    // The count of processed entries starts again both when a file list begins and when it ends.
    case ACE_CALLBACK_INFO_FILELISTCREATEEND: m_processedEntries = 0; return kOk;
    case ACE_CALLBACK_INFO_FILELISTADD: ++m_processedEntries; return kOk;
    default: return kNo;
    }
}

int TUnACE::AnswerRequest(int code, TAceRequest& request)
{
    switch (code) {
    case ACE_CALLBACK_REQUEST_CHANGEVOLUME: {
        // A volume change cannot go on without an OnNextVolume handler.
        if (!OnNextVolume) {
            RaiseErrorStr(ArchiveFile(), "OnNextVolume", VolumeName, E_REQUIREDEVENT);
            return kCancel;
        }
        // Volume 1 is the first after the archive: arc.c00, arc.c01 ...
        std::string name = GetNextVolumeName(VolumeName, request.VolumeNumber - 1);
        if (!GetNextVolume(name, request.VolumeNumber))
            return kCancel;
        request.ArchiveName = name;
        VolumeNumber = request.VolumeNumber;
        // A chosen volume that does not exist gets No rather than Cancel.
        if (!FileExists(name))
            return kNo;
        // The new volume is scanned, so the totals become its own.
        return GetArchiveTotals(name) ? kOk : kCancel;
    }
    case ACE_CALLBACK_REQUEST_OVERWRITE:
        // When overwriting, the existing file's attributes are reset first, so a read-only file
        // can be replaced.
        if (OverwriteMode == omSkip)
            return kNo;
        SetFileAttributesA(request.FileName, FILE_ATTRIBUTE_NORMAL);
        return kOk;
    case ACE_CALLBACK_REQUEST_PASSWORD: return AnswerPassword(request);
    default: return kCancel;
    }
}

int TUnACE::AnswerPassword(TAceRequest& request)
{
    if (!OnGetPassword) {
        RaiseErrorStr(request.FileName, "OnGetPassword", VolumeName, E_REQUIREDEVENT);
        return kCancel;
    }
    try {
        // Asks up to PasswordAttempts times, taking the first non-empty password; the handler
        // stops it by clearing again. With PasswordAttempts 0 or less it cancels without asking.
        for (int attempt = 1; attempt <= PasswordAttempts; ++attempt) {
            TSeedKeyRecord header{}, data{};
            bool again = true;
            OnGetPassword(this, request.FileName, Password, header, data, again);
            if (!Password.empty()) {
                request.Password = Password;
                return kOk;
            }
            if (attempt == PasswordAttempts)
                RaiseErrorStr(request.FileName, "", VolumeName, E_PASSWORDFAILED);
            if (!again || GetCancel()) {
                RaiseErrorStr(request.FileName, kNoPasswordGiven, VolumeName, E_PASSWORDPROTECTED);
                return kCancel;
            }
        }
        return kCancel;
    } catch (...) {
        request.Password.clear();
        return kNo;
    }
}

int TUnACE::AnswerState(int code, TAceFileState& state)
{
    switch (code) {
    case ACE_CALLBACK_STATE_STARTFILE: return StartFile(state);
    case ACE_CALLBACK_STATE_PROGRESS: Progress(state); return kOk;
    case ACE_CALLBACK_STATE_ENDFILE: EndFile(state); return kOk;
    default: return kOk;
    }
}

int TUnACE::StartFile(TAceFileState& state)
{
    // An entry whose end state never came gets its kept-aside file back and its output closed
    // before m_entry is reset.
    RestoreKeptFile();
    if (m_entry.Out)
        Close_OutFile(m_entry.Out);
    m_entry = TEntry{};
    m_entry.Size = state.Size;
    m_entry.DosDateTime = state.DosDateTime;
    StoredName = DecodeStoredName(state.StoredName, ncOem);
    const bool isDir = state.Attributes & 0x10;
    const bool selected = CheckWildCard2(this, StoredName, FileSpec, RecurseDirs, &ExcludeSpec);
    // A listing only adds to the totals, as the scan does.
    if (state.Operation == TAceOperation::List) {
        if (selected && !isDir) {
            TotalPackedSize += state.PackedSize;
            TotalUnpackedSize += state.Size;
            ++m_entries;
            if (static_cast<std::uint32_t>(state.DosDateTime) > static_cast<std::uint32_t>(MaxFileDate))
                MaxFileDate = state.DosDateTime;
        }
        return kOk;
    }
    if (isDir)
        return kOk;  // the library makes the folder; there is nothing to report
    // Filled before the selection check, as the progress and failure calls below read it.
    InflateRec = TInflateRec{};
    InflateRec.UnpackedSize = state.Size;
    InflateRec.PackedSize = state.PackedSize;
    InflateRec.ProgressTotal = TotalUnpackedSize;
    EntryDosDate = state.DosDateTime;
    FileDate = ConvertDate(state.DosDateTime);
    if (!selected)
        return kNo;
    SetFilename(StoredName);
    // FilenameRefused is set by SetFilename.
    if (FilenameRefused) {
        // Reported by SetFilename; the entry counts as failed.
        AdjustProgress(InflateRec);
        ForceCrcFail = true;
        doOnEnd(32, 0);
        return kNo;
    }
    // Under test the component opens its own output for Filename, and the decoded bytes reach it
    // through Progress; the CRC starts at all ones.
    if (state.Operation == TAceOperation::Test) {
        if (!doOnBegin(false)) {
            AdjustProgress(InflateRec);
            return kNo;
        }
        if (!Open_OutFile(m_entry.Out, Filename, StoredName)) {
            if (FileAccessMethod == faFile)
                ReportOpenFailure(Filename);
            FailEntry(InflateRec);
            doOnEnd(32, Crc32Val);
            return kNo;
        }
        Crc32Val = 0xFFFFFFFFu;
        BeginEntryOutput(state.Size);
        m_entry.Selected = true;
        return kOk;
    }
    // The library writes where it says, unless it takes the component's path.
    if (state.TargetName.empty())
        state.TargetName = Filename;
    m_entry.LibraryTarget = state.TargetName;
    const std::string root = IncludeTrailingPathDelimiter(WithoutTail(ExtractDir));
    // The target must begin with ExtractDir and a delimiter, and the rest must come out of
    // SafeRelativeName unchanged; "/elsewhere/x" under root "/out/" fails the first test.
    if (m_entry.LibraryTarget.compare(0, root.size(), root) != 0 ||
        SafeRelativeName(m_entry.LibraryTarget.substr(root.size())) != m_entry.LibraryTarget.substr(root.size())) {
        // Nothing is written outside the target folder, whoever names the path.
        RaiseErrorStr(m_entry.LibraryTarget, "", VolumeName, E_INVALIDFILENAME);
        AdjustProgress(InflateRec);
        return kNo;
    }
    // Remembered so EndFile can remove folders made only for the library's path.
    m_entry.FolderExisted = DirectoryExists(ExtractFileDir(m_entry.LibraryTarget));
    if (!doOnBegin(false)) {
        AdjustProgress(InflateRec);
        return kNo;
    }
    // Moved when the component named the entry other than where the library writes it.
    m_entry.Moved = Filename != m_entry.LibraryTarget;
    if (m_entry.Moved && (FileExists(m_entry.LibraryTarget) || DirectoryExists(m_entry.LibraryTarget))) {
        // What stands at the library's path is not this entry's to replace
        // (the entry was named elsewhere, often because of it): it steps
        // aside while the library writes, and comes back afterwards.
        const std::string folder = ExtractFilePath(m_entry.LibraryTarget);
        // Tries ".kept-0-name" up to ".kept-999-name" in the same folder, taking the first free
        // name to which the move succeeds.
        for (int n = 0; n < 1000 && m_entry.KeptFile.empty(); ++n) {
            const std::string aside = folder + ".kept-" + std::to_string(n) + "-" + ExtractFileName(m_entry.LibraryTarget);
            if (!FileExists(aside) && !DirectoryExists(aside) && MoveFileA(m_entry.LibraryTarget, aside))
                m_entry.KeptFile = aside;
        }
        if (m_entry.KeptFile.empty()) {
            RaiseErrorStr(m_entry.LibraryTarget, "", VolumeName, E_OPENERR);
            FailEntry(InflateRec);
            doOnEnd(32, Crc32Val);
            return kNo;
        }
    }
    Crc32Val = 0xFFFFFFFFu;
    m_entry.Selected = true;
    return kOk;
}

void TUnACE::Progress(const TAceFileState& state)
{
    if (!m_entry.Selected)
        return;
    // Only a test writes bytes here; an extraction's bytes are written by the library.
    if (state.Operation == TAceOperation::Test && state.Data && state.DataSize > 0)
        ExtractWriteProc(m_entry.Out, const_cast<void*>(state.Data), false, 32, state.DataSize, dtData);
    // A negative step counts as 0, the remaining size never drops below 0, and an entry's progress
    // never exceeds its size.
    const std::int64_t step = std::max<std::int64_t>(state.ProcessedBytes, 0);
    m_entry.Processed += step;
    RemainingUnpackedSize -= std::min(step, RemainingUnpackedSize);
    doBranchProgress(std::min(m_entry.Processed, m_entry.Size), m_entry.Size, TotalUnpackedSize);
    // Lets the user interface answer during long entries.
    ProcessMessages();
}

void TUnACE::EndFile(const TAceFileState& state)
{
    if (!m_entry.Selected)
        return;
    m_entry.Selected = false;
    if (state.Operation == TAceOperation::Test) {
        // Whole only when the CRC matched, the size agreed and no write failed.
        const bool whole = state.CrcOk && EntrySizeAgrees(true) && !EntryWriteFailed;
        if (m_entry.Out && !Close_OutFile(m_entry.Out))
            RaiseErrorStr(Filename, "", VolumeName, E_CLOSEERR);
        m_entry.Out = nullptr;
        // -1 ends the entry's output.
        BeginEntryOutput(-1);
        doOnEnd_Local(whole, 128);
        return;
    }
    // Extraction: the move is only tried when the CRC matched, and a failed move also fails the
    // entry.
    bool pass = state.CrcOk;
    if (m_entry.Moved) {
        pass = pass && MoveTarget();
        if (!pass)
            DeleteFileA(m_entry.LibraryTarget);
        RestoreKeptFile();
        // Folders made only for the library's path are removed again, from the innermost up.
        if (!m_entry.FolderExisted)
            RemoveCreatedFolders(ExtractFileDir(m_entry.LibraryTarget));
    }
    // A file whose data failed is not left behind.
    if (!pass)
        DeleteFileA(Filename);
    doOnEnd_Local(pass, state.Attributes);
}

bool TUnACE::MoveTarget()
{
    const std::string& from = m_entry.LibraryTarget;
    CreateDirEx(ExtractFileDir(Filename));
    // A plain replace first; it fails across file systems.
    if (ReplaceFileA(from, Filename))
        return true;
    // Another file system: a copy beside the target takes its place once complete.
    const std::string partial = ExtractFilePath(Filename) + ".moving-" + ExtractFileName(Filename);
    bool copied = false;
    {
        TFileStream32 in(from, fmOpenRead | fmShareDenyWrite);
        TFileStream32 out(partial, fmCreate);
        if (in.Valid() && out.Valid()) {
            const std::int64_t size = in.Size();
            // Copied only when both the count CopyFrom gives and the output's size equal the
            // source's size.
            copied = out.CopyFrom(&in, 0) == size && out.Size() == size;
        }
    }
    if (copied && ReplaceFileA(partial, Filename)) {
        DeleteFileA(from);
        return true;
    }
    // On any failure the partial copy goes, and the library's file is left for EndFile to delete.
    DeleteFileA(partial);
    RaiseErrorStr(Filename, "", VolumeName, E_OPENERR);
    return false;
}

void TUnACE::RestoreKeptFile()
{
    if (m_entry.KeptFile.empty())
        return;
    // Given back only when the library's path is free again; KeptFile is cleared either way.
    if (!FileExists(m_entry.LibraryTarget) && !DirectoryExists(m_entry.LibraryTarget))
        MoveFileA(m_entry.KeptFile, m_entry.LibraryTarget);
    m_entry.KeptFile.clear();
}

void TUnACE::RemoveCreatedFolders(const std::string& folder)
{
    const std::string root = WithoutTail(ExtractDir);
    std::string at = WithoutTail(folder);
    // Innermost first, up to the target folder, while each is empty.
    while (at.size() > root.size() && at.compare(0, root.size(), root) == 0 && at[root.size()] == '/') {
        if (!RemoveDirectoryA(at))
            break;
        at = ExtractFileDir(at);
    }
}

void TUnACE::doOnEnd_Local(bool crcPass, std::uint32_t attributes)
{
    // When the file will not open for writing, the stream is deleted here and no date is set.
    if (WriteToFile() && crcPass) {
        // The library's file takes the entry's date and, with RestoreFileAttr,
        // its attributes (128, normal, leaves them).
        TStream32* file = new TFileStream32(Filename, fmOpenReadWrite);
        if (static_cast<TFileStream32*>(file)->Valid())
            CloseAndSetDate(file, Filename, m_entry.DosDateTime, attributes == 128 ? 0x20 : static_cast<std::int32_t>(attributes));
        else
            delete file;
    }
    if (!crcPass)
        FailEntry(InflateRec);
    // Set from the result, so doOnEnd reports the entry as failed or passed.
    ForceCrcFail = !crcPass;
    doOnEnd(32, Crc32Val);
}

// ---- the run ------------------------------------------------------------------------------------

void TUnACE::_Extract(TStream32*&, TStream32*)
{
    // Per-run state starts fresh.
    VolumeName = ArchiveFile();
    m_entry = TEntry{};
    m_processedEntries = 0;
    ProgressByFile = 0;
    ProgressByArchive = 0;
    std::unique_ptr<TAceLibrary> library = Factory() ? Factory()() : nullptr;
    if (!library) {
        RaiseErrorStr(ArchiveFile(), kNoAceLibrary, VolumeName, E_ACELIBRARY);
        return;
    }
    // Whatever ends the run, a file kept aside comes back and an entry's
    // output is closed.
    struct Cleanup {
        TUnACE& c;
        ~Cleanup()
        {
            c.RestoreKeptFile();
            if (c.m_entry.Out)
                c.Close_OutFile(c.m_entry.Out);
            c.m_entry.Out = nullptr;
        }
    } cleanup{*this};
    TAceInit init;
    init.TempDir = GetTempPathStr();
    init.Callbacks = Callbacks();
    // Both the library's start and the scan must succeed; the scan's totals feed the progress.
    if (library->Init(init) != 0 || !GetArchiveTotals(VolumeName)) {
        RaiseErrorStr(ArchiveFile(), "", VolumeName, E_ACELIBRARY);
        return;
    }
    TAceOptions options;
    options.Masks = MaskList();
    options.Password = Password;
    if (WriteToFile()) {
        options.Destination = ExtractDir;
        // Without stored folders, the library drops the paths.
        options.DropPaths = !UseStoredDirs;
        library->Extract(VolumeName, options);
    } else {
        // Not writing files means a test, whose bytes go to the output through Progress.
        library->Test(VolumeName, options);
    }
}
