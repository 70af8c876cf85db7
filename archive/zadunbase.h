// The extraction framework every extractor builds on: the entry points and
// the run driver, the per-entry protocol with its events (OnBegin,
// OnRenameFile, OnFileExists, OnEnd, OnGetPassword), the overwrite and date
// options, the output targets, the password loop, the CRC test, the read and
// write procedures with their decryption and CRC hooks, the copy of stored
// entries, and the composition of output paths.
//
// An extractor supplies only its format's walk (_Extract) and calls, per
// entry: doOnBegin -> Open_OutFile -> its decoder -> CloseAndSetDate ->
// doOnEnd.
//
// Output paths are composed in one place, SetFilename, which keeps every
// output inside the target folder: a leading '/' or drive letter is
// dropped (the name then stands below the target folder, as the peers
// extract it); names with ".." components, names empty after cleaning,
// names that would pass through a symbolic link or a file this run wrote,
// and a name of the target folder itself ("." or "/") for anything but a
// folder entry are refused (OnError 25245 with the reason, the entry is
// skipped and the rest of the archive goes on). A link at the name itself,
// or a file an earlier entry wrote there, is asked about as any existing
// file (doOnBegin), and only that answer replaces it: the link itself,
// never what it names.
// Files, folders and links are then made relative to the target folder's
// descriptor, never through a link (TTargetFolder), so that no entry
// writes through a link an earlier entry made. A file is written under a
// hidden name beside its own and renamed into place by CloseAndSetDate,
// once whole: an extraction that stops leaves no cut file under a real
// name, and a file it replaces stays whole until then.
#pragma once

#include "archive/zadaes.h"
#include "archive/zadbase.h"
#include "archive/zadinflate.h"
#include "kernel/targetfolder.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

enum TCpuType { cptAuto, cpt80286, cpt80386, cpt80486 };

// One entry of a memory-stream target.
struct TStreamHeader {
    std::int32_t FileDate = 0;
    std::int64_t FileSize = 0;
    std::int64_t FileOffset = 0;
    std::string FileName;  // at most 255 characters
};

class TDecompMemoryStream : public TMemoryStream32 {
public:
    bool AddItem(const TStreamHeader& header);
    // A stored date not above 1980-01-01 00:01:00 reads as that date.
    std::int32_t GetFileDate(int index) const;
    std::int64_t GetFileSize(int index) const;
    std::int64_t GetFileOffset(int index) const;
    std::string GetFileName(int index) const;
    int Count() const { return static_cast<int>(m_items.size()); }
    void ClearList() { m_items.clear(); }
    void ClearMemory();

private:
    const TStreamHeader* At(int index) const;
    std::vector<TStreamHeader> m_items;
};

// One entry selected for a run.
struct TUnBaseFileInfo {
    std::int32_t ExternalAttr = 0;
    WORD DiskNumber = 0;
    std::int64_t HeaderOffset = 0;
};

// The entries selected for a run, with an optional copy of each raw header.
class TUnBaseHeaderObj {
public:
    void Init() { CLEAR_LIST(); }
    // Room for count entries with a header of headerLength bytes each, so
    // that a long list is laid out once rather than moved as it grows.
    void Reserve(std::size_t count, WORD headerLength);
    bool AddItem(const TUnBaseFileInfo& info, const void* header, WORD headerLength);
    TUnBaseFileInfo* FileLocationData(int index);
    // The index-th header copy (empty past the last).
    std::span<const std::uint8_t> HeaderData(int index) const;
    void CLEAR_LIST();
    void DONE() { CLEAR_LIST(); }
    int Count() const { return static_cast<int>(m_info.size()); }

private:
    std::vector<TUnBaseFileInfo> m_info;
    // The header copies end to end; m_headerEnds[i] is where the i-th ends.
    std::vector<std::uint8_t> m_headerBytes;
    std::vector<std::size_t> m_headerEnds;
};

class TCustomDClass : public TZipCommon {
public:
    explicit TCustomDClass(TComponent* owner = nullptr);
    ~TCustomDClass() override;

    // ---- entry points (each returns the number of entries extracted) ---------------------
    int Extract();
    int ExtractToFileStream(const std::string& fileName, TStream32* stream);
    // Copies the matching entries to buffer, never more than room bytes in
    // all: an entry that does not fit is reported and fails its CRC test.
    int ExtractToPointer(const std::string& fileName, void* buffer, std::int64_t room);
    int ExtractToMemoryStream(TDecompMemoryStream* stream);
    int ExtractToVerify();
    int ExtractToNul();
    // Decodes the matching entries and discards the bytes (a search run).
    int ExtractToSearch();
    int ExtractStreamToDisk(TStream32*& inStream);
    // The same from an open stream into OutMemoryStream (nothing on disk).
    int ExtractStreamToMemory(TStream32*& inStream);

    // ---- options ------------------------------------------------------------------------------
    TCpuType CpuType = cptAuto;
    TUnBase_OnFileExists OnFileExists;
    bool CreateStoredDirs = false;
    bool RestoreFileAttr = true;

    // ---- the protocol the extractors follow -------------------------------------------------
    // Whether this extractor reads archives of the type. A run on a file
    // that is no archive, or on a type the extractor does not read, reports
    // 25244 "Invalid or unsupported archive type for this operation" and
    // extracts nothing.
    virtual bool SupportsType(TArcType type) const;
    virtual void _Extract(TStream32*& inStream, TStream32* outStream);
    virtual bool doOnEnd(BYTE crcWidth, std::uint32_t storedCrc);
    // An entry the run never began (its part or volume is not there, the
    // run ended before it): reported with why, then ended as failed, as an
    // entry the extractor began and failed ends, so that a caller that
    // counts the failures through OnEnd counts it among them.
    void FailUnbegun(const std::string& name, const std::string& why, const std::string& volume, int code);
    // Ends an entry as failed through OnEnd, for an entry whose failure was
    // reported already or needs no report of its own.
    void EndAsFailed(const std::string& name);
    virtual bool VerifyPassword(std::uint8_t* header);

    bool InitializeArcFile(TStream32*& inStream);
    void DestroyArcFile(TStream32*& inStream);
    int UnBase_Execute(TStream32*& inStream, TStream32* outStream);
    // The code page of the stored names, judged as the lister judges them.
    // An archive an outside library reads comes without a stream: its
    // headers are read through one of their own, closed before the library
    // opens the archive.
    int JudgeNames(TStream32* inStream);
    void Reset();
    bool doOnBegin(bool isDirectory);
    // Opens the entry's output. False, with the last error set and nothing
    // reported, when it cannot be: the caller reports (ReportOpenFailure).
    bool Open_OutFile(TStream32*& outStream, const std::string& fileName, const std::string& storedName);
    bool Close_OutFile(TStream32*& stream);
    // Dates the output, by DateAttribute: the file date is the stamp's exact
    // time when it has one, else the DOS date-time; then, with
    // RestoreFileAttr, the stamp's permission bits; a file of the target
    // folder takes its name and the read-only bit when doOnEnd knows the
    // entry's check (SettleOutput).
    // Call it only for an entry whose data came whole: an output never
    // given to it is removed (DiscardOutput, or at the run's end).
    void CloseAndSetDate(TStream32*& stream, const std::string& fileName, std::int32_t dosDateTime, std::int32_t attr,
                         const TEntryStamp& stamp = {});
    // Tries Password, then Passwords, then (when ask) OnGetPassword. True
    // when a password was verified.
    bool RequestPassword(TStream32* inStream, bool ask = true);
    void AdjustProgress(const TInflateRec& rec);
    // Gives up an entry that doOnBegin accepted: it is no longer counted,
    // its progress is accounted and its CRC test fails.
    void FailEntry(const TInflateRec& rec);
    // Reports an output that took fewer bytes than it was given, or that
    // could not be created, by the last error: a full disk as 25160 "Disk
    // full" naming the file (once; DiskFull then ends the run: doOnBegin
    // begins no later entry), a name the target folder refuses as another
    // name of a file the run wrote as 25245 "Invalid file name", anything
    // else as 25136 "Error writing to file" or 25235 "Error opening file".
    // Open_OutFile reports nothing: its caller reports once, here. Nothing
    // is thrown: the entry ends through its extractor's own failure path,
    // which removes what it wrote, however deep in a decoder or an outside
    // library the write was.
    void ReportWriteFailure(const std::string& fileName);
    void ReportOpenFailure(const std::string& fileName);

    // ---- declared sizes ---------------------------------------------------------------------
    // An entry's sizes are claims of its header. The data path never writes
    // more of an entry than it declares (BeginEntryOutput sets the limit;
    // -1: none), and after decoding EntrySizeAgrees reports 25193 "File size
    // different" when the data gave more, or ended (dataEnded) before giving
    // all it declares.
    void BeginEntryOutput(std::int64_t declared);
    bool EntrySizeAgrees(bool dataEnded);
    std::int64_t EntryLimit = -1;
    std::int64_t EntryWritten = 0;
    bool EntryTooLong = false;
    // For the memory-stream target: false, with 25254 reported, when an
    // entry of the declared size would pass what memory can hold (the rule
    // of the hex editor's loading), checked before anything is allocated.
    bool RoomForEntry(std::int64_t declared);
    std::int64_t Unstore(TStream32* inStream, TStream32*& outStream, BYTE crcWidth, const TInflateRec& rec);

    // ---- the data path ----------------------------------------------------------------------
    std::int32_t ReadProc(TStream32* inStream, TStream32* outStream, void* buf, bool isEncrypted, BYTE crcWidth,
                          std::int32_t count, TDataType readType) override;
    std::int32_t ExtractWriteProc(TStream32*& outStream, void* buf, bool isEncrypted, BYTE crcWidth,
                                  std::int32_t count, TDataType writeType) override;
    std::int32_t WriteData(TStream32*& outStream, const void* buf, BYTE crcWidth, std::int32_t count, TDataType writeType);
    void UpdateCrcBuffer(BYTE crcWidth, const void* buf, std::int32_t count);
    void UpdateEncryptBuffer(bool isEncrypted, void* buf, std::int32_t count);

    // ---- output paths -----------------------------------------------------------------------
    // Composes Filename below ExtractDir from a stored name ('\' or '/'
    // separators). A refused name empties Filename, sets FilenameRefused and
    // reports 25245 "Invalid file name" with the reason.
    void SetFilename(const std::string& name) override;
    bool FilenameRefused = false;
    // Whether every entry's name is one file name, never a path: gzip's, the
    // last part of its stored name or the archive file's own name. Such a
    // name is kept whole, its '\' and ':' bytes of the name as the system
    // takes them.
    virtual bool NamesAreFileNames() const { return false; }
    // Makes the folder of a folder entry (its composed Filename, or a path
    // a handler chose). False when it cannot be made.
    bool MakeEntryFolder(const std::string& folder);
    // Makes the current entry's Filename a symbolic link holding target as
    // stored, dated with the stamp's time or else the DOS date-time (the
    // link itself; 0: none). The link
    // stands inside the target folder; what it names is never followed by
    // this run. False after reporting (25136 with the reason).
    bool MakeEntryLink(const std::string& target, const TEntryStamp& stamp, std::int32_t dosDateTime = 0);
    // Makes the current entry's Filename a second name (a hard link) of the
    // file an earlier entry of this run wrote at existingRel (EntryRel of
    // that entry), inside the target folder and never through a link. False
    // when that cannot be (no such file of the run, a file system without
    // hard links, a file already at the name): the caller writes a copy.
    bool MakeEntryHardLink(const std::string& existingRel);
    // The current entry's path below the target folder, as SetFilename
    // composed it; empty for other targets and paths a handler chose.
    std::string EntryRel() const;
    // Whether a link, or a file an earlier entry of the run wrote, stands
    // at the current entry's name (asked about as an existing file).
    bool EntryNameTaken() const { return m_entryTaken && Filename == m_entryPath; }
    // While set, the data path appends an entry's data here (a link's text)
    // instead of writing it to the target.
    std::string* CaptureTo = nullptr;
    // Whether the run's input is the archive file the run opened itself
    // (Extract and the other file entry points), rather than a stream the
    // caller lent: only then may an extractor close it and open the other
    // parts of a set in its place.
    bool InputIsArchiveFile = false;

    // ---- run state ---------------------------------------------------------------------------
    std::string StoredName;
    bool PasswordFailed = false;
    // Set when the question for a password was declined: the entries left
    // shut were not opened for want of a password, none was wrong.
    bool PasswordDeclined = false;
    std::unique_ptr<TUnBaseHeaderObj> HeaderList;
    TUnBaseFileInfo OwnFileInfo;
    TUnBaseFileInfo* CurrentFileInfo = &OwnFileInfo;
    TStream32* OutUserStream = nullptr;
    TDecompMemoryStream* OutMemoryStream = nullptr;
    std::uint8_t* OutPointer = nullptr;
    std::uint8_t* OutPointerEnd = nullptr;
    TInflateRec InflateRec;
    TInflateProc InflateProcRec;
    // The current entry's DOS date-time (the memory-stream target records it).
    std::int32_t EntryDosDate = 0;
    // The AES object of the entry being extracted (ZIP).
    std::unique_ptr<TzadAES> AES;
    // Set when the current entry's output is unusable (short write, disk
    // full, room exhausted): the entry fails and its output file is removed.
    bool EntryWriteFailed = false;
    bool DiskFull = false;
    // Whether the current entry's password was refused for this entry only.
    bool EntryPasswordFailed = false;
    // Makes the next doOnEnd fail the entry whatever the CRC (a refused name,
    // a failed authentication, an unusable output).
    bool ForceCrcFail = false;

protected:
    // Removes an output file that did not become complete.
    void DiscardOutput(TStream32*& outStream, const std::string& fileName);
    // Ends an entry's output: a file the entry opened itself (never the
    // caller's stream, out) is removed when discard is set and closed
    // otherwise; the entry's size limit is lifted.
    void EndEntryOutput(TStream32*& outStream, TStream32* out, bool discard);
    int RunWith(TFileAccessMethod method);
    int RunOnStream(TStream32*& inStream, TFileAccessMethod method);
    virtual bool TryPassword(TStream32* inStream, std::uint8_t* work);
    // A folder entry's stored time and mode, given to the folder when the
    // run ends (its files are in it by then, whatever the order of the
    // entries, and a folder without write permission still takes them);
    // only a folder this run made, before its entry came or for it, so
    // that no folder of the user's changes. A folder
    // whose entry has only a DOS date-time (dosDateTime, 0 for none) is
    // dated from it. Call before the folder is made. A folder below the
    // target folder is reached through it when the run ends, never through
    // a link (one a later entry made on its way included).
    void NoteFolderStamp(const std::string& folder, const TEntryStamp& stamp, std::int32_t dosDateTime = 0);
    bool m_countedEntry = false;
    // Takes the entry being extracted off FileCount: it wrote no file.
    void UncountEntry();

private:
    void ApplyFolderStamps();
    // Gives the file the entry wrote in the target folder (written under a
    // hidden name) its name, once it is whole, dated and given its mode.
    // False after reporting why not: the entry then fails.
    bool PlaceOutput(const std::string& fileName);
    // Gives the entry's file its name once its check is known: a sound
    // entry's always; a damaged one's (pass false) only where nothing stood
    // at the name, as the peers write it. Where a file stood (the user's,
    // or one an earlier entry wrote, that the user agreed to replace) a
    // damaged entry never replaces it: its data are removed and the entry
    // fails saying so (reported set). Answers whether the entry passes.
    bool SettleOutput(bool pass, bool& reported);
    // A file CloseAndSetDate finished, not yet given its name, and the DOS
    // attributes to set once it has it (-1: none).
    struct TUnplaced {
        std::string FileName;
        std::int32_t ReadOnlyAttr = -1;
    };
    std::optional<TUnplaced> m_unplaced;
    // The run's target folder for a path SetFilename composed (rel gets its
    // relative path); null for any other path (one a handler chose) and for
    // targets other than files.
    TTargetFolder* TargetOf(const std::string& fileName, std::string& rel);
    void RefuseName(const std::string& name, const std::string& reason);
    struct TFolderStamp {
        std::string Path;
        std::string Rel;  // below the target folder; empty for a path a handler chose
        TEntryStamp Stamp;
    };
    std::vector<TFolderStamp> m_folderStamps;
    std::unique_ptr<TTargetFolder> m_target;
    std::string m_targetDir;
    std::string m_entryRel;   // the relative path SetFilename composed (empty: the target folder itself)
    std::string m_entryPath;  // and the Filename it made of it
    bool m_entryTaken = false;      // a link or a file of the run stands at that name
    bool m_replaceGranted = false;  // doOnBegin let the entry replace what stands there
    bool m_nameFree = false;        // doOnBegin found nothing at that name and asked nobody
    // The stream Open_OutFile made over a file of the target folder and the
    // file's permission bits as it found them (-1: not known), until the
    // stream is closed: equal bits are not set again.
    TStream32* m_outputStream = nullptr;
    std::int32_t m_outputMode = -1;
};

// The longest link text made a link (a path, as the system takes one).
constexpr std::int64_t kMaxLinkText = 4095;
inline constexpr const char* kLinkTooLong = "a symbolic link whose target is longer than a path can be";

// Points CaptureTo at a text for as long as it lives (or until End).
class TCaptureScope {
public:
    TCaptureScope(TCustomDClass& x, std::string* text) : m_x(x) { m_x.CaptureTo = text; }
    ~TCaptureScope() { End(); }
    void End() { m_x.CaptureTo = nullptr; }

private:
    TCustomDClass& m_x;
};

class TUnBase : public TCustomDClass {
public:
    using TCustomDClass::TCustomDClass;
};

// A stored name made safe to join below a folder: '\' turned into '/',
// "." and empty components dropped, a leading drive letter with its colon
// and the separators at the start removed (an absolute name lands below the
// folder). Empty when the name must be refused (a ".." component, or
// nothing left).
std::string SafeRelativeName(const std::string& storedName);
