/*
 * The common base of the archive components: type sets per archive format, drive and set-type
 * detection, a suspendable elapsed-time clock, error reporting that pauses that clock around the
 * user's handler, cancel and progress plumbing, and the names shown for an entry's method,
 * attributes and type. The TZipCommon constructor binds the read, write and progress procedures to
 * this object's virtual methods, so the extractors call whatever a derived class overrides. Errors
 * pass through RaiseErrorStr/RaiseError, which consult the cancel flag through CancelRef and
 * RunStopped. CheckWildCard1 and CheckWildCard2 select entries by mask, and CheckWildCard2 can
 * rewrite the caller's spec list.
 */
#include "zadbase.h"

#include "archive/zadfilescan.h"
#include "archive/zadgbls.h"
#include "archive/zadhooks.h"
#include "kernel/kernel.h"

#include <algorithm>
#include <vector>

// Process-wide hooks, null until the host sets them; where the code here consults one (ConfirmHook
// in SetTempDir, FileTypeNameHook in _GetFileType), a null hook is passed over.
TProcessMessagesHook ProcessMessagesHook = nullptr;
TConfirmHook ConfirmHook = nullptr;
TRetryHook RetryHook = nullptr;
TFileTypeNameHook FileTypeNameHook = nullptr;

// Static, so the default keys are assigned by the first TZipCommon constructed in the process
// only.
bool TZipCommon::s_keysSeeded = false;

// ---- TZipTimer ------------------------------------------------------------------------

void TZipTimer::Start()
{
    // A new run starts with no elapsed time; StartTick also acts as the "running" mark tested by
    // the other three methods.
    ElapsedTime = 0;
    StartTick = GetTickCount();
}

void TZipTimer::Stop()
{
    // Only a running clock is stopped; clearing StartTick afterwards makes a second Stop leave
    // ElapsedTime as it is.
    if (static_cast<std::int32_t>(StartTick) > 0) {
        StopTick = GetTickCount();
        ElapsedTime = static_cast<float>(static_cast<std::int32_t>(StopTick - StartTick)) / 1000.0f;
        StartTick = 0;
    }
}

void TZipTimer::Suspend()
{
    // SuspendTick is not cleared by Resume, so Resume without a fresh Suspend shifts by an old
    // span.
    if (static_cast<std::int32_t>(StartTick) > 0)
        SuspendTick = GetTickCount();
}

void TZipTimer::Resume()
{
    // The start moves forward by the suspended span. E.g. start 1000, suspend at 3000, resume at
    // 5000 gives StartTick 3000; Stop at 6000 gives (6000-3000)/1000 = 3.0 s, leaving out the 2 s
    // in the handler.
    if (static_cast<std::int32_t>(StartTick) > 0 && static_cast<std::int32_t>(SuspendTick) > 0)
        StartTick = GetTickCount() + StartTick - SuspendTick;
}

// ---- TRegisterVirOV ---------------------------------------------------------------------

TRegisterVirOV::TRegisterVirOV(TComponent* owner) : TComponent(owner), VolumeNumberRef(&VolumeNumber) {}

void TRegisterVirOV::RaiseErrorStr(const std::string& fileName, const std::string& extendedMsg,
                                   const std::string& volumeID, int eCode)
{
    // With no handler assigned the report is dropped; this base never throws.
    if (OnError)
        OnError(this, fileName, extendedMsg, volumeID, eCode);
}

// E.g. 100 becomes 2000 and 40000 becomes 32767.
void TRegisterVirOV::SetZipCmntBufSize(int value) { ZipCmntBufSize = std::clamp(value, 2000, 32767); }

void TRegisterVirOV::WEI(TStream32* stream)
{
    // Nothing is written when the block is disabled or there is no stream; otherwise exactly 16
    // bytes go out.
    if (!PasswordIdBlockEnabled || !stream)
        return;
    std::uint8_t block[16];
    std::copy(std::begin(PasswordIdBlock), std::end(PasswordIdBlock), block);
    block[0] = 0x42;
    block[1] = 0x48;
    block[2] = 0x05;
    block[3] = 0x07;
    // The block is always coded from the starting data keys, whatever state an earlier coding left
    // the working keys in.
    WorkingDataKeys = StartingDataKeys;
    // Coded in place in the local copy, so PasswordIdBlock itself keeps its bytes.
    zadEncodeBuf(false, block, sizeof block);
    stream->WriteBuffer(block, sizeof block);
}

namespace {

// A linear search; the sets are a few entries long.
bool InSet(TArcType t, std::initializer_list<TArcType> set)
{
    return std::find(set.begin(), set.end(), t) != set.end();
}

// Shared by IsArcDecompressable, IsArcVerifyable and IsArcSearchable, which differ only by the
// cabinet types and atJarExe.
const std::initializer_list<TArcType> kDecompressable = {
    atAce, atAceExe, atArc, atArcExe, atArj, atArjExe, atB64,    atBh,    atBhExe, atCab,   atCabExe, atGZip, atJar,
    atLha, atLhaExe, atLzh, atLzhExe, atRar, atRarExe, atTar,    atUUE,   atZip,   atZipExe, atZipDS, atZipMV, atZoo};

}  // namespace

// Relies on the enum order: every valid type lies from atAce up to, not including, atArcTypeCount.
bool TRegisterVirOV::IsArcValid(TArcType t) { return t >= atAce && t < atArcTypeCount; }
bool TRegisterVirOV::IsZipped(TArcType t) { return InSet(t, {atJar, atJarExe, atZip, atZipExe}); }
bool TRegisterVirOV::IsCommentEditable(TArcType t) { return t == atZip; }
bool TRegisterVirOV::IsArcCompressable(TArcType t)
{
    return InSet(t, {atBh, atCab, atGZip, atJar, atLha, atLzh, atTar, atZip, atZipMV});
}
bool TRegisterVirOV::IsArcDecompressable(TArcType t) { return InSet(t, kDecompressable); }
bool TRegisterVirOV::IsArcVerifyable(TArcType t)
{
    // Cabinets are dropped from the decompressable set and atJarExe is added.
    return (InSet(t, kDecompressable) && t != atCab && t != atCabExe) || t == atJarExe;
}
bool TRegisterVirOV::IsArcSearchable(TArcType t) { return InSet(t, kDecompressable) || t == atJarExe; }
bool TRegisterVirOV::IsArcSplitable(TArcType t) { return InSet(t, {atJar, atJarExe, atZip, atZipExe, atZipMV}); }
const std::initializer_list<TArcType> Wrapper_ArcType = {atAce, atAceExe, atCab, atCabExe, atRar, atRarExe};
bool IsWrapperArcType(TArcType t) { return InSet(t, Wrapper_ArcType); }
bool isPasswordSupported(TArcType t) { return InSet(t, {atBh, atJar, atZip, atZipMV}); }
bool isAesSupported(TArcType t) { return InSet(t, {atJar, atJarExe, atZip, atZipExe, atZipDS, atZipMV}); }
bool isSeedKeysSupported(TArcType t)
{
    return InSet(t, {atBh, atBhExe, atJar, atJarExe, atZip, atZipExe, atZipDS, atZipMV});
}

bool TRegisterVirOV::QueryDrive(TzadDriveType& type, std::string& label)
{
    // The archive's own path is passed to the drive functions.
    const std::string path = m_archiveFile;
    // An assigned DriveQuery replaces both system calls entirely.
    if (DriveQuery)
        return DriveQuery(path, type, label);
    type = GetDriveType(path);
    if (type == dtNoDrive)
        return false;
    DWORD serial = 0, maxLen = 0, flags = 0;
    std::string fs;
    // The label comes from the volume information; the serial, length, flags and file system are
    // discarded.
    if (!GetVolumeInformationA(path, &label, &serial, &maxLen, &flags, &fs))
        return false;
    return true;
}

TArcType TRegisterVirOV::GetZipSetType()
{
    TzadDriveType type = dtUnknown;
    std::string label;
    // A drive that cannot be queried gives atNA, not a set type.
    if (!QueryDrive(type, label))
        return atNA;
    if (type == dtRemovable) {
        // The label's first word: with no space, find gives npos and the whole label is kept. E.g.
        // "pkback# 001" yields "pkback#", which upper-cased matches.
        std::string first = label.substr(0, label.find(' '));
        if (UpperCase(first) == "PKBACK#")
            return atZipDS;
    }
    // Any answered query that is not such a removable disk is taken as a multi-volume set.
    return atZipMV;
}

// ---- TZipCommon ---------------------------------------------------------------------------

TZipCommon::TZipCommon(TComponent* owner) : TRegisterVirOV(owner), CancelRef(&CancelFlag)
{
    if (!s_keysSeeded) {
        StartingHeadKeys = DEFAULT_HEAD_KEYS;
        StartingDataKeys = DEFAULT_DATA_KEYS;
        s_keysSeeded = true;
    }
    // Each lambda captures this, so the bound procedures dispatch to the virtual methods of the
    // most derived class; they must not be called once this component is destroyed.
    ReadBlockProc = [this](TStream32* in, TStream32* out, void* buf, bool enc, BYTE w, std::int32_t n, TDataType t) {
        return ReadProc(in, out, buf, enc, w, n, t);
    };
    WriteBlockProc = [this](TStream32*& out, void* buf, bool enc, BYTE w, std::int32_t n, TDataType t) {
        return ExtractWriteProc(out, buf, enc, w, n, t);
    };
    CompressWriteBlockProc = [this](TStream32*& out, void* buf, bool enc, BYTE w, std::int32_t n, TDataType t) {
        return CompressWriteProc(out, buf, enc, w, n, t);
    };
    ProgressCallback = [this](BYTE f, BYTE a) { ProgressProc(f, a); };
}

TZipCommon::~TZipCommon() = default;

void TZipCommon::RaiseErrorStr(const std::string& fileName, const std::string& extendedMsg,
                               const std::string& volumeID, int eCode)
{
    // The clock is paused for the handler and resumed on both the normal and the exception path,
    // so handler time never counts.
    Timer.Suspend();
    // A real cancel turns any code into E_USERCANCELED; after StopRun the original code is kept.
    if (GetCancel() && !RunStopped)
        eCode = E_USERCANCELED;
    try {
        // Only reports; unlike RaiseError nothing is thrown here.
        TRegisterVirOV::RaiseErrorStr(fileName, extendedMsg, volumeID, eCode);
    } catch (...) {
        Timer.Resume();
        throw;
    }
    Timer.Resume();
}

void TZipCommon::RaiseError(const std::string& fileName, const std::string& extendedMsg, const std::string& volumeID,
                            int eCode)
{
    Timer.Suspend();
    try {
        if (GetCancel() && !RunStopped)
            eCode = E_USERCANCELED;
        if (OnError)
            OnError(this, fileName, extendedMsg, volumeID, eCode);
        // Tested after the handler, so a handler that sets Cancel suppresses the throw; the thrown
        // E_RAISE passes the catch below, which resumes the clock and rethrows it.
        if (!GetCancel())
            throw E_RAISE(LoadResString(eCode));
    } catch (...) {
        Timer.Resume();
        throw;
    }
    Timer.Resume();
}

// The write failure is reported for the current entry with volume "0", and raised unless
// cancelled.
void TZipCommon::doWriteError() { RaiseError(Filename, "", "0", E_WRITE); }

void TZipCommon::ReportUnsupportedType(const std::string& volumeID)
{
    // The extended message names the trimmed detected type when there is one, else what
    // UnopenedFileWords says of the file, which may be empty.
    RaiseErrorStr(ArchiveFile(), IsArcValid(ArcType) ? Trim(ArcTypeName()) : UnopenedFileWords(ArchiveFile()), volumeID,
                  E_UNSUPPORTEDTYPE);
}

void TZipCommon::StopRun()
{
    *CancelRef = true;
    // Written through CancelRef, so a flag shared by another object stops it too.
    RunStopped = true;
}

void TZipCommon::SetCancel(bool value)
{
    *CancelRef = value;
    // Any explicit cancel or uncancel ends a StopRun state, so what is reported next uses the
    // cancel code again.
    RunStopped = false;
    // Setting true reports E_USERCANCELED at once; it does not throw.
    if (value)
        RaiseErrorStr(Filename, "", VolumeName, E_USERCANCELED);
}

void TZipCommon::ProgressProc(BYTE byFile, BYTE byArchive)
{
    // Messages are pumped first so the host stays responsive even when no OnProgress is assigned.
    ProcessMessages();
    if (OnProgress)
        OnProgress(this, byFile, byArchive);
}

void TZipCommon::doBranchProgress(std::int64_t fileDone, std::int64_t fileTotal, std::int64_t jobTotal)
{
    try {
        ProgressByFile = CalcProgress64(fileDone, fileTotal);
        // Sizes are claims of the headers: what is left counts between none
        // and the whole job, so the difference never overflows.
        const std::int64_t left = std::clamp<std::int64_t>(RemainingUnpackedSize, 0, std::max<std::int64_t>(jobTotal, 0));
        // E.g. jobTotal 1000 with 1500 left claimed clamps to 1000 and gives 0 done; with -5 left
        // it clamps to 0 and gives 1000 done.
        ProgressByArchive = CalcProgress64(jobTotal - left, jobTotal);
        if (ProgressCallback)
            ProgressCallback(ProgressByFile, ProgressByArchive);
    } catch (...) {
        // A progress handler never ends the operation.
    }
}

void TZipCommon::GlobalProgress(TObject* sender)
{
    // Without OnProgress no percentage is computed at all.
    if (!OnProgress)
        return;
    auto* s = dynamic_cast<TStream32*>(sender);
    // A stream sender's position counts as the bytes done of the current entry; any other sender
    // counts as 0.
    doBranchProgress(s ? s->Position() : 0, UnpackedSize, TotalUnpackedSize);
}

// The out stream, encryption flag, CRC width and data type are ignored: the bytes come back as
// read.
std::int32_t TZipCommon::ReadProc(TStream32* inStream, TStream32*, void* buf, bool, BYTE, std::int32_t count, TDataType)
{
    // Nothing is read for a zero count or a null stream.
    if (count == 0 || !inStream)
        return 0;
    const std::int32_t n = inStream->Read(buf, count);
    // A negative read result counts as nothing read.
    return n < 0 ? 0 : n;
}

std::int32_t TZipCommon::ReadFilename(TStream32* stream, std::string& dest, int len)
{
    dest.clear();
    // E.g. len 300 reads at most 255 bytes; a negative len reads none.
    const int want = std::clamp(len, 0, 255);
    if (!stream || want == 0)
        return 0;
    dest.resize(static_cast<size_t>(want));
    const std::int64_t got = std::max<std::int64_t>(stream->Read(dest.data(), want), 0);
    // A short read shrinks dest to the bytes that came, so dest.size() always equals the result.
    dest.resize(static_cast<size_t>(got));
    return static_cast<std::int32_t>(got);
}

std::string CPassword(bool decode, const std::string& password, BYTE shift)
{
    std::string result = password;
    // Arithmetic is done on the unsigned byte value, then narrowed back to char; e.g. 'A' (65)
    // decoded with shift 70 gives 65-70 = -5, stored as byte 251.
    for (char& c : result)
        c = static_cast<char>(static_cast<BYTE>(c) + (decode ? -shift : shift));
    return result;
}

std::int32_t TZipCommon::ExtractWriteProc(TStream32*& outStream, void* buf, bool, BYTE, std::int32_t count, TDataType)
{
    // The buffer is written unchanged; with no stream nothing is written and 0 comes back.
    return outStream ? outStream->Write(buf, count) : 0;
}

std::int32_t TZipCommon::CompressWriteProc(TStream32*& outStream, void* buf, bool isEncrypted, BYTE, std::int32_t count,
                                           TDataType writeType)
{
    // The traditional cipher codes the data (never the headers) of the
    // formats that know it, in place, with the data keys as they stand.
    if (isEncrypted && writeType == dtData && count > 0 && isSeedKeysSupported(ArcType))
        zadEncodeBuf(false, buf, static_cast<std::size_t>(count));
    // The buffer is coded before the null check, so the caller's bytes are changed even when no
    // stream takes them.
    return outStream ? outStream->Write(buf, count) : 0;
}

TDateTime TZipCommon::ConvertDate(std::int32_t dosDateTime)
{
    // DOS dates run to 2107: the comparison is unsigned, so dates from 2044
    // on (top bit set) keep their year. Only values before the first day
    // of 1980 (no month) are no date; 1980-01-01 00:00:00 is one.
    constexpr std::uint32_t kFirstDosDay = 0x00210000;
    try {
        if (static_cast<std::uint32_t>(dosDateTime) < kFirstDosDay)
            dosDateTime = kFallbackDosDate;
        // Any exception from the conversion gives kFallbackDate instead of propagating.
        return zadConvertDate(dosDateTime);
    } catch (...) {
        return kFallbackDate;
    }
}

std::int32_t TZipCommon::GetDateTime(std::int32_t dosDateTime)
{
    // MaxFileDate is set elsewhere; until then it holds kFallbackDosDate. A value outside the
    // three cases keeps the entry's own date.
    switch (DateAttribute) {
    case daFileDate: return dosDateTime;
    case daSysDate: return DateTimeToDosDateTime(Now());
    case daMaxFileDate: return MaxFileDate;
    }
    return dosDateTime;
}

void TZipCommon::SetExcludeExts(const TStringList& list) { ExcludeExts.Assign(list); }

void TZipCommon::TempFileMoveBegin(TObject* sender, const std::string& archive, const std::string& tempFileName, bool& cancel)
{
    // With no handler, cancel keeps the value the caller passed.
    if (OnTmpFileMoveBegin)
        OnTmpFileMoveBegin(sender, archive, tempFileName, cancel);
}

void TZipCommon::TempFileMoveEnd(TObject* sender)
{
    if (OnTmpFileMoveEnd)
        OnTmpFileMoveEnd(sender);
}

void TZipCommon::TempFileProgress(TObject* sender)
{
    if (!OnTmpFileProgress)
        return;
    // Reported through the same path as GlobalProgress, with the stream's position as the bytes
    // done.
    auto* s = dynamic_cast<TStream32*>(sender);
    doBranchProgress(s ? s->Position() : 0, UnpackedSize, TotalUnpackedSize);
}

void TZipCommon::TempFileMoveFile(TObject* sender, const std::string& toFileName, const std::string& fromFileName, bool sameDrive)
{
    auto* senderStream = dynamic_cast<TStream32*>(sender);
    if (sameDrive) {
        // One rename replaces the old file atomically, and only once the new
        // one is complete.
        if (!ReplaceFileA(fromFileName, toFileName))
            throw EFCreateError(LoadResString(E_OPENERR));
        return;
    }
    // Across file systems: copy into a new file beside the target first;
    // the target is replaced only when that copy is whole.
    TFileStream32 source(fromFileName, fmOpenRead | fmShareDenyWrite);
    if (!source.Valid())
        throw EFOpenError(LoadResString(E_OPENERR));
    const std::int64_t size = source.Size();
    // The move becomes the whole job, so the archive percentage follows this one copy; the source
    // stream is given RemainingUnpackedSize to update as it reads.
    UnpackedSize = TotalUnpackedSize = RemainingUnpackedSize = size;
    source.RemainingRef = &RemainingUnpackedSize;
    if (senderStream) {
        // The copy borrows the sender's cancel flag and read notification, so the move can be
        // cancelled and reported like the run.
        source.CancelRef = senderStream->CancelRef;
        source.ReadNotify = senderStream->ReadNotify;
    }
    // A bare file name puts the sibling in the current folder.
    const std::string dir = ExtractFilePath(toFileName).empty() ? std::string("./") : ExtractFilePath(toFileName);
    const std::string sibling = GetTempFileNameA(dir, ".zad");
    if (sibling.empty())
        throw EFCreateError(LoadResString(E_OPENERR));
    bool complete = false;
    DWORD error = ERROR_SUCCESS;
    try {
        // Scoped so the target is closed before ReplaceFileA runs on it.
        TFileStream32 target(sibling, fmCreate);
        if (target.Valid()) {
            if (senderStream)
                target.CancelRef = senderStream->CancelRef;
            // An empty source copies nothing and counts as complete unless cancelled.
            const std::int64_t copied = size > 0 ? target.CopyFrom(&source, size) : 0;
            complete = copied == size && !(target.CancelRef && *target.CancelRef);
        } else {
            error = GetLastError();
        }
    } catch (...) {
        // DeleteFileA can overwrite the last error, so it is saved before the delete and restored
        // before the rethrow.
        error = GetLastError();
        DeleteFileA(sibling);
        SetLastError(error);
        throw;
    }
    if (complete && ReplaceFileA(sibling, toFileName))
        return;
    // Reached when a complete copy could not replace the target, or when the sibling could not be
    // created; the error of that step is kept for the caller.
    if (complete || error != ERROR_SUCCESS) {
        error = error != ERROR_SUCCESS ? error : GetLastError();
        DeleteFileA(sibling);
        SetLastError(error);
        throw EFCreateError(LoadResString(E_OPENERR));
    }
    DeleteFileA(sibling);  // cancelled: the old file stays as it was
}

bool TZipCommon::ReadExtraFieldHeader(TStream32* stream, WORD length, TCentral64Hdr& hdr, THeaderType kind)
{
    // A zero length reads nothing and counts as whole.
    std::vector<std::uint8_t> area(length);
    const bool whole = length == 0 || stream->Read(area.data(), length) == length;
    if (!whole)
        area.clear();
    TExtraTarget target;
    // Only the central header has a relative offset to widen; the local one passes nullptr.
    if (kind == htCentral)
        target = {&Central.PackedSize, &Central.UnpackedSize, &Central.RelativeOffset};
    else
        target = {&Local.PackedSize, &Local.UnpackedSize, nullptr};
    ParseExtraField(area.data(), area.size(), kind, target, hdr, AesHeader, StrongEncryptionHeader);
    return whole;
}

std::string TZipCommon::WinAttrToString(int attr, char filler) const { return ::WinAttrToString(attr, filler); }
std::string TZipCommon::UnixAttrToStr(int mode, char filler) const { return ::UnixAttrToStr(mode, filler); }

int TZipCommon::UnixModeOf(int attr) const
{
    if ((ArcType == atAce || ArcType == atRar || ArcType == atRarExe) && HostOS == osUnix)
        return attr;
    // ZIP's "version made by" names the system in its upper byte: 3 Unix,
    // 16 BeOS, 19 macOS. Their writers keep the mode in the upper 16 bits
    // of the external attributes and DOS's bits in the lower ones; a writer
    // that leaves the upper half empty gave no mode.
    // A TAR entry's lister keeps its mode there likewise.
    const bool zip = ArcType == atZip || ArcType == atZipExe || ArcType == atZipDS || ArcType == atZipMV
        || ArcType == atJar || ArcType == atJarExe;
    const bool tar = ArcType == atTar || ArcType == atTarGZip;
    // E.g. VersionMadeBy 0x031E gives system 3; external attributes 0x81A40020 then give mode
    // 0x81A4.
    const int system = VersionMadeBy >> 8;
    const int mode = static_cast<int>(static_cast<std::uint32_t>(attr) >> 16);
    if (((zip && (system == 3 || system == 16 || system == 19)) || tar) && mode != 0)
        return mode;
    // -1 tells FileAttrToString to fall back to the Windows form.
    return -1;
}

std::string TZipCommon::FileAttrToString(int attr, char filler) const
{
    // With no valid archive type the attributes have no meaning and an empty string comes back.
    if (!IsArcValid(ArcType))
        return {};
    if (const int mode = UnixModeOf(attr); mode >= 0)
        return ::UnixAttrToStr(mode, filler);
    return ::WinAttrToString(attr, filler);
}

int TZipCommon::GetEncryptionMethod() const
{
    if (!Encrypted)
        return 0;
    // Strong encryption wins over an AES field.
    if (Central64Hdr.Id == EXTRA_STRONG_ENCRYPTION || !StrongEncryptionHeader.empty())
        return 9;
    if (AesHeader.Id == EXTRA_AES) {
        // Strength outside 1 to 3 or an unknown vendor version gives 0, the same as not encrypted.
        if (AesHeader.Strength < 1 || AesHeader.Strength > 3)
            return 0;
        if (AesHeader.VendorVersion == 1)
            return 2 + AesHeader.Strength;
        if (AesHeader.VendorVersion == 2)
            return 5 + AesHeader.Strength;
        return 0;
    }
    // Encrypted with neither strong nor AES fields.
    return 2;
}

namespace {

// Method names per family of archive types: names[method - first].
struct MethodTable {
    std::initializer_list<TArcType> types;
    // The method number of names[0]; e.g. PAK starts at 2, so method 2 is "Stored" and method 1
    // has no name here.
    int first;
    std::initializer_list<const char*> names;
};

const MethodTable kMethodTables[] = {
    {{atAce, atAceExe}, 0, {"Fastest", "Fast", "Normal", "Good", "Best", "Lzw", "Unsupported"}},
    // arc itself lists methods 7 and 8 as crunched and 9 as squashed; it
    // knows no method 10 or 11.
    {{atArc, atArcExe}, 1, {"Stored", "Stored", "Packed", "Squeezed", "Crunched", "Crunched", "Crunched", "Crunched", "Squashed", "Pack12", "Stored"}},
    {{atArj, atArjExe}, 0, {"Stored", "Most", "2nd Most", "2nd Fast", "Fastest"}},
    {{atBh, atBhExe}, 0, {"Stored", "Fused1", "Deflate", "Fused3"}},
    {{atHA}, 0, {"Cpy", "Asc", "HSC"}},
    {{atJar, atJarExe, atZip, atZipExe, atZipDS, atZipMV}, 0, {"Stored", "Shrunk", "Reduce-1", "Reduce-2", "Reduce-3", "Reduce-4", "Imploded", "Tokened"}},
    {{atPak, atPakExe}, 2, {"Stored", "RLE", "Squeezed", "FixedLen", "FixedLen", "FixedLen", "Varible", "Varible", "Crushed", "Distill"}},
    {{atZoo}, 0, {"Stored", "Fastest", "Greatest"}},
};

const char* FromTable(TArcType t, int method)
{
    for (const MethodTable& m : kMethodTables) {
        // The first table that lists the type decides; a method outside its range gives nullptr,
        // not a search of later tables.
        if (std::find(m.types.begin(), m.types.end(), t) == m.types.end())
            continue;
        const int i = method - m.first;
        if (i >= 0 && i < static_cast<int>(m.names.size()))
            return m.names.begin()[i];
        return nullptr;
    }
    return nullptr;
}

}  // namespace

std::string TZipCommon::GetCompressMethodStr(WORD method, WORD flag) const
{
    static const std::string unsupported = "Unsupported";
    // The table is tried first; the switch below runs only for methods it does not name.
    if (const char* name = FromTable(ArcType, method))
        return name;
    switch (ArcType) {
    case atArc:
    // For ARC and ARJ the directory mark comes from MethodDetail, not from the method number.
    case atArcExe: return MethodDetail == 30 ? "<Dir>" : unsupported;
    case atArj:
    case atArjExe: return MethodDetail == 3 ? "<Dir>" : unsupported;
    case atBh:
    case atBhExe: return method == 8 ? GetDeflateMethodStr(flag) : unsupported;
    case atCab:
    case atCabExe: {
        const int m = method & 0x0F;
        static const char* names[4] = {"Stored", "MsZIP", "Quantum", "Lzx"};
        // Only the low four bits count; e.g. 0x0F gives "Lzx15".
        return m < 4 ? std::string(names[m]) : "Lzx" + std::to_string(m);
    }
    case atGZip:
        // compress: the method byte is its flags byte, the largest code
        // width in bits 0-4 (9 to 16), block mode in bit 7.
        if (GZipMagic == 0x9D1F && (method & 0x1F) >= 9 && (method & 0x1F) <= 16 && !(method & 0x60))
            return "LzwMAGIC";
        if (method == 0)
            return "Stored";
        if (method == 8)
            return "Deflate";
        if (method == 144)
            return "LzwMAGIC";
        if (GZipMagic == 0x1E1F)
            return "PackMAGIC";
        if (GZipMagic == 0xA01F)
            return "LzhMAGIC";
        return unsupported;
    case atHA: return method == 14 ? "<Dir>" : method == 15 ? "Special" : unsupported;
    case atJar:
    case atJarExe:
    case atZip:
    case atZipExe:
    case atZipDS:
    case atZipMV:
        if (method == 8)
            return GetDeflateMethodStr(flag);
        if (method == 9)
            return GetDeflateMethodStr64(flag);
        if (method == 10)
            return "DCL-implode";
        // The AES header's own method replaces 99; the check that it is not 99 stops the call from
        // recursing forever.
        if (method == 99 && AesHeader.Id == EXTRA_AES && AesHeader.Method != 99)
            return GetCompressMethodStr(AesHeader.Method, flag);
        // Bit 0x10 of the external attributes is the directory attribute.
        return (ExternalAttr & 0x10) ? "<Dir>" : unsupported;
    case atLha:
    case atLhaExe:
    case atLzh:
    case atLzhExe:
        if (method == '0')
            return "Stored";
        if (method >= '1' && method <= '7')
            return "Frozen-" + std::string(1, static_cast<char>(method));
        return method == 'd' ? "<Dir>" : unsupported;
    case atRar:
    case atRarExe: {
        // A directory is named before its method is looked at.
        if (ExternalAttr & 0x10)
            return "<Dir>";
        static const char* names[6] = {"Stored", "Fastest", "Fast", "Normal", "Good", "Best"};
        return method >= '0' && method <= '5' ? std::string(names[method - '0']) : unsupported;
    }
    case atTar:
        if (method == 0)
            return "Tarred";
        // A name whose file-name part is empty ends in a separator and is shown as a directory.
        return ExtractFileName(Filename).empty() ? "<Dir>" : unsupported;
    default: return unsupported;
    }
}

std::string TZipCommon::_GetFileType(const std::string& fileName) const
{
    if (FileTypeNameHook) {
        // An empty answer from the hook falls through to the extension rule.
        const std::string t = FileTypeNameHook(fileName);
        if (!t.empty())
            return t;
    }
    const std::string ext = ExtractFileExt(fileName);
    // No extension or a lone dot gives "File"; ".txt" gives "TXT File".
    if (ext.size() <= 1)
        return "File";
    return UpperCase(ext.substr(1)) + " File";
}

std::string TZipCommon::DecodeRarFileName(const std::string& fileName, WORD nameSize, bool* whole) const
{
    // The header's name field is at most nameSize bytes of fileName.
    const std::string field = fileName.substr(0, std::min<size_t>(nameSize, fileName.size()));
    const size_t zero = field.find('\0');
    if (whole)
        *whole = true;
    // Without a NUL the field is a plain name and counts as whole.
    if (zero == std::string::npos)
        return field;
    const std::string ansi = field.substr(0, zero);
    const int encSize = static_cast<int>(field.size() - zero - 1);
    // E.g. nameSize 20 with the NUL at 8 gives an 8-byte ANSI part, 11 coded bytes and up to 19
    // decoded characters.
    const int maxDec = std::min<int>(std::max<int>(nameSize - 1, 1), 511);
    // One extra zero element keeps the result terminated even at maxDec characters.
    std::vector<char16_t> wide(static_cast<size_t>(maxDec) + 1, 0);
    std::string padded = ansi;
    padded.resize(static_cast<size_t>(maxDec) + 1, '\0');
    const bool decoded =
        DecodeRarFN(padded.c_str(), reinterpret_cast<const std::uint8_t*>(field.data() + zero + 1), encSize, wide.data(), maxDec);
    if (whole)
        *whole = decoded;
    return Utf16ToUtf8(wide.data());
}

int TZipCommon::IsArchiveExt(const std::string& ext) const
{
    static const char* exts[26] = {".ACE", ".ARC", ".ARJ", ".BH",  ".CAB", ".ENC", ".GZ",  ".HA",  ".JAR",
                                   ".LHA", ".LZH", ".MIM", ".PAK", ".PK3", ".PK_", ".RAR", ".TAR", ".TGZ",
                                   ".UUE", ".UU",  ".WAR", ".XXE", ".Z",   ".ZIP", ".ZOO", ".ZAD"};
    // Case-insensitive and dot included, so ".zip" gives 23 while "zip" gives -1.
    for (int i = 0; i < 26; ++i)
        if (SameText(ext, exts[i]))
            return i;
    return -1;
}

bool TZipCommon::FileInExcludeList(const std::string& path, const std::string& fileName, const std::string&,
                                   const std::string&, int attr)
{
    const std::string lowerPath = LowerCase(path);
    for (const std::string& e : ExcludeSpec) {
        // An entry with '/' is a folder part, up to and including its last '/', plus a mask for
        // the name after it.
        if (e.find('/') != std::string::npos) {
            std::string p = LowerCase(Trim(e.substr(0, e.find_last_of('/') + 1)));
            // The folder is anchored with a leading '/', so "tmp/" becomes "/tmp/" and only
            // matches whole folder names.
            if (p.empty() || p[0] != '/')
                p = "/" + p;
            bool folder = false;
            if (lowerPath.size() >= p.size())
                folder = RecurseDirs ? lowerPath.find(p) != std::string::npos
                                     : lowerPath.compare(lowerPath.size() - p.size(), p.size(), p) == 0;
            // A directory (attribute 0x10) in a listed folder is excluded whatever the mask says.
            if (folder && ((attr & 0x10) || MatchesMask(fileName, e.substr(e.find_last_of('/') + 1))))
                return true;
        } else if (MatchesMask(fileName, e)) {
            return true;
        }
    }
    return false;
}

void TZipCommon::SetExtractDir(const std::string& dir)
{
    // The folder is the user's as given, every byte of it ('\' included).
    ExtractDir = dir.empty() ? std::string() : _AppendDirTail(dir);
}

void TZipCommon::SetAttribute(TzadFileAttribute attr, bool value)
{
    Attributes = value ? (Attributes | AttrBit(attr)) : (Attributes & ~AttrBit(attr));
}

void TZipCommon::SetAttributeEx(TzadFileAttribute attr, bool value)
{
    AttributesEx = value ? (AttributesEx | AttrBit(attr)) : (AttributesEx & ~AttrBit(attr));
}

std::string TZipCommon::ReadTempDir()
{
    // An unset or vanished folder is replaced by the system's temporary path, which is stored.
    if (TempDir.empty() || !_DirectoryExists(TempDir))
        TempDir = GetTempPathStr();
    return TempDir;
}

void TZipCommon::SetTempDir(const std::string& value)
{
    // While loading, the value is stored unchecked, so no question is asked then.
    if (IsLoading()) {
        TempDir = value;
        return;
    }
    std::string v = value.empty() ? GetTempPathStr() : _AppendDirTail(value);
    if (!_DirectoryExists(v)) {
        // Without a ConfirmHook the folder is not created and the system path is used.
        const bool yes = ConfirmHook && ConfirmHook("", v + "\r\r" + LoadResString(E_CREATEDIRQUERY));
        if (yes)
            CreateDirEx(v);
        else
            v.clear();
    }
    // A refused or failed creation also falls back to the system path, so TempDir is never left
    // naming a missing folder.
    if (v.empty() || !_DirectoryExists(v))
        v = GetTempPathStr();
    TempDir = v;
}

// ---- selection masks ------------------------------------------------------------------------

namespace {

// The folder part of a name: the text up to its last separator, without it
// unless it is the root's own '/'.
std::string FolderPart(const std::string& name)
{
    // Examples: "a/b/c.txt" gives "a/b", "/x" gives "/", "name" gives "".
    const size_t p = name.find_last_of("/\\:");
    if (p == std::string::npos)
        return {};
    if (p == 0 && (name[0] == '/' || name[0] == '\\'))
        return name.substr(0, 1);
    return name.substr(0, p);
}

std::string WithTail(const std::string& dir)
{
    // An empty folder stays empty, so names without folders compare equal.
    if (dir.empty() || dir.back() == '/' || dir.back() == '\\')
        return dir;
    return dir + "/";
}

bool MatchesAny(const std::string& name, const TStringList* list, std::string* which = nullptr)
{
    if (!list)
        return false;
    for (const std::string& m : *list)
        if (!m.empty() && MatchesMask(name, m)) {
            if (which)
                *which = m;
            return true;
        }
    return false;
}

}  // namespace

bool CheckWildCard2(TZipCommon* sender, const std::string& name, TStringList& fileSpec, bool recurseDirs, TStringList* excludeSpec)
{
    if (name.empty())
        return false;
    // orig is kept because current may be cut to its file name or given a trailing '.' while a
    // line is tested.
    const std::string orig = name;
    const std::string nameDir = WithTail(FolderPart(name));
    std::string current = name;
    for (int i = 0; i < fileSpec.Count(); ++i) {
        std::string line = fileSpec[i];
        if (line.empty())
            continue;
        // The exclusion test runs before each non-empty line, on the name as the previous line
        // left it.
        if (excludeSpec && excludeSpec->Count() > 0 && MatchesAny(current, excludeSpec)) {
            if (sender && sender->OnExcludeFile)
                sender->OnExcludeFile(sender, current);
            return false;
        }
        // An exact case-insensitive match selects before any folder rule applies.
        if (SameText(line, orig))
            return true;
        current = orig;
        const std::string specDir = WithTail(FolderPart(line));
        bool applies;
        if (!recurseDirs) {
            // Without recursion the name's folder must equal the line's folder, tail included.
            applies = SameText(nameDir, specDir);
        } else {
            applies = true;
            // With recursion, a line without a folder is matched against the file name alone.
            if (specDir.empty())
                current = ExtractFileName(DOSToUnixFilename(current));
        }
        if (!applies)
            continue;
        if (MatchesMask(current, line))
            return true;
        // A second try adds '.' to a name and a line that lack one, so a mask ending in '.' can
        // match a name without an extension.
        if (current.find('.') == std::string::npos)
            current += '.';
        if (line.find('.') == std::string::npos) {
            line += '.';
            // The dotted line is written back into the caller's list and stays there for later
            // calls.
            fileSpec.SetString(i, line);
        }
        if (MatchesMask(current, line))
            return true;
    }
    return false;
}

bool CheckWildCard1(TZipCommon* sender, const std::string& name, const TStringList& fileSpec, const TStringList* excludeSpec)
{
    if (name.empty())
        return false;
    // The first line whose mask matches decides: its exclusion check alone sets the result.
    for (const std::string& line : fileSpec) {
        if (line.empty())
            continue;
        std::string tested = name;
        // A '.' is added only when the line has one and the name does not; e.g. "README" is tested
        // as "README." against "*.*".
        if (line.find('.') != std::string::npos && name.find('.') == std::string::npos)
            tested += '.';
        if (!MatchesMask(tested, line))
            continue;
        if (!excludeSpec || excludeSpec->Count() == 0)
            return true;
        if (MatchesAny(tested, excludeSpec)) {
            if (sender && sender->OnExcludeFile)
                sender->OnExcludeFile(sender, tested);
            return false;
        }
        return true;
    }
    return false;
}
