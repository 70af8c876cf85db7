/*
 * Implements the 32-bit stream family: Windows handle and file streams, memory streams whose size
 * and position fit in 32 bits, a buffered reader, temporary streams that build a new archive and
 * hand it to their owner, and filter streams. Most copies go through TStream32::ChunkedCopy, which
 * reads the source in chunks and pushes each chunk through the destination's Write. The filter
 * classes override Write to compute a CRC, encrypt, decrypt or store, so constructing one with a
 * source runs the whole pass. Temporary streams finish in their destructors, where the owner's
 * move callbacks replace the archive.
 */
#include "zadstreams.h"

#include "archive/zadaes.h"
#include "archive/zadbase.h"
#include "archive/zadcrc.h"
#include "archive/zadcrypt.h"
#include "archive/zadgbls.h"
#include "archive/zadhooks.h"
#include "kernel/kernel.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <typeinfo>
#include <vector>

const char* const SReadError = "Stream read error";
const char* const SWriteError = "Stream write error";
const char* const SMemoryStreamError = "Out of memory while expanding memory stream";
const char* const SRangeError = "Range check error";
const char* const SSeekNotImplemented = "Seek not implemented";


namespace {
// Chunk sizes of the copy loops: 128 KB for CopyFrom and the TStream conversions, 1 MB for kernel
// copies between files, and the sizes the temporary and store streams pass to ChunkedCopy; memory
// streams grow in 8 KB steps.
constexpr std::int64_t kCopyChunk = 131072;
constexpr std::int64_t kDirectCopyChunk = 1 << 20;
constexpr std::int64_t kTempCopyChunk = 100000;
constexpr std::int64_t kStoreCopyChunk = 102400;
constexpr std::int32_t kMemoryDelta = 8192;
}  // namespace

// ---- TStream32 -------------------------------------------------------------------

std::int32_t TStream32::Seek32(std::int32_t offset, WORD origin)
{
    // Only the three origins are taken; a position beyond the 32-bit range cannot be told and
    // gives -1 rather than a wrapped value.
    if (origin > 2)
        return -1;
    const std::int64_t r = Seek(static_cast<std::int64_t>(offset), static_cast<TSeekOrigin>(origin));
    if (r < 0 || r > std::numeric_limits<std::int32_t>::max())
        return -1;
    return static_cast<std::int32_t>(r);
}

void TStream32::Progress(TStream32* sender)
{
    // Calls the handler that a copy has made active on sender, so progress reaches whoever drives
    // that copy.
    if (sender && sender->ActiveProgressHandler)
        sender->ActiveProgressHandler(sender);
}

std::int64_t TStream32::ChunkedCopy(TStream32* source, std::int64_t count, std::int64_t chunkLimit)
{
    // A count of 0 means the whole source from its first byte.
    if (count == 0) {
        source->SetPosition(0);
        count = source->Size();
    }
    bool neverCancelled = false;
    // The loop reads *ActiveCancelRef on each turn, so it must point somewhere even when no cancel
    // flag is given.
    ActiveCancelRef = CancelRef ? CancelRef : &neverCancelled;
    ActiveProgressHandler = ProgressHandler;
    std::int64_t copied = 0;
    // Between two plain files the kernel moves each chunk itself, without a
    // trip through our memory. Its chunks are 1 MB: at 128 KB the per-call
    // cost dominates, and a megabyte still takes well under a millisecond,
    // so the pump and the cancel polling between chunks stay as responsive.
    auto* fromFile = dynamic_cast<THandleStream32*>(source);
    auto* toFile = dynamic_cast<THandleStream32*>(this);
    // Only streams of exactly TFileStream32 qualify: the kernel copy would bypass a derived
    // class's Read or a read hook, and its progress would be lost.
    const bool direct = fromFile && toFile && fromFile->Valid() && toFile->Valid() && !source->ReadNotify &&
                        typeid(*source) == typeid(TFileStream32) && typeid(*this) == typeid(TFileStream32);
    // Example: copying 300 KB between two plain files takes one 300 KB chunk; through memory it
    // takes chunks of 128, 128 and 44 KB.
    const std::int64_t chunk = std::min(count, direct ? kDirectCopyChunk : chunkLimit);
    if (chunk <= 0)
        return 0;
    std::vector<char> buffer(direct ? 0 : static_cast<size_t>(chunk));
    while (count > 0 && !*ActiveCancelRef) {
        const auto n = static_cast<std::int32_t>(std::min(chunk, count));
        // Messages are pumped before every chunk, and the cancel flag is read again afterwards, so
        // a cancel pressed in between stops the copy before more is moved.
        ProcessMessages();
        if (*ActiveCancelRef)
            break;
        if (direct) {
            DWORD done = 0;
            const bool ok = CopyFileRange(fromFile->Handle(), toFile->Handle(), static_cast<DWORD>(n), &done);
            if (!ok)
                throw EWriteError(SWriteError);  // the last error says why (112: disk full)
            if (done != static_cast<DWORD>(n))
                throw EReadError(SReadError);  // the source ended early
        } else {
            source->ReadBuffer(buffer.data(), n);
            WriteBuffer(buffer.data(), n);
        }
        count -= n;
        copied += n;
    }
    ActiveCancelRef = nullptr;
    // The bytes moved, which are fewer than asked when the copy was cancelled.
    return copied;
}

std::int64_t TStream32::CopyFrom(TStream32* source, std::int64_t count)
{
    return ChunkedCopy(source, count, kCopyChunk);
}

// ---- handle and file streams --------------------------------------------------------

THandleStream32::THandleStream32(HANDLE handle) : m_handle(handle) {}

// The handle is not closed here: a handle stream borrows it, as the one CalcFileCRC wraps around a
// caller's handle does, while TFileStream32 closes the handle it opened.
THandleStream32::~THandleStream32() { m_handle = INVALID_HANDLE_VALUE; }

std::int64_t THandleStream32::Read(void* buffer, std::int64_t count)
{
    if (!Valid() || count <= 0)
        return 0;
    // ReadFile takes a 32-bit count, so one call reads at most 2 GB - 1 bytes; a failed call
    // counts as 0 bytes read.
    count = std::min<std::int64_t>(count, std::numeric_limits<std::int32_t>::max());
    DWORD done = 0;
    if (!ReadFile(m_handle, buffer, static_cast<DWORD>(count), &done))
        done = 0;
    // The read hook runs only when bytes arrived, after RemainingRef has been lowered by the count
    // asked for.
    if (done > 0 && ReadNotify) {
        if (RemainingRef)
            *RemainingRef -= count;
        ReadNotify(this);
    }
    return static_cast<std::int32_t>(done);
}

std::int64_t THandleStream32::Write(const void* buffer, std::int64_t count)
{
    if (!Valid() || count <= 0)
        return 0;
    count = std::min<std::int64_t>(count, std::numeric_limits<std::int32_t>::max());
    DWORD done = 0;
    // A failed WriteFile leaves done at 0, so the caller sees a short write through the returned
    // count.
    WriteFile(m_handle, buffer, static_cast<DWORD>(count), &done);
    return done;
}

std::int64_t THandleStream32::Seek(std::int64_t offset, TSeekOrigin origin)
{
    if (!Valid())
        return -1;
    std::int64_t pos = -1;
    // TSeekOrigin goes straight to SetFilePointerEx, so its values 0, 1 and 2 must match
    // FILE_BEGIN, FILE_CURRENT and FILE_END.
    if (!SetFilePointerEx(m_handle, offset, &pos, static_cast<DWORD>(origin)))
        return -1;
    return pos;
}

std::int32_t THandleStream32::Seek32(std::int32_t offset, WORD origin)
{
    if (origin > 2)
        return -1;
    const std::int64_t r = Seek(static_cast<std::int64_t>(offset), static_cast<TSeekOrigin>(origin));
    return r < 0 || r > std::numeric_limits<std::int32_t>::max() ? -1 : static_cast<std::int32_t>(r);
}

void THandleStream32::SetSize(std::int64_t newSize)
{
    // The file is cut or grown at the new size, which also leaves the position there; any failure
    // throws EOSError with the system's message.
    if (!Valid() || Seek(newSize, soBeginning) != newSize || !SetEndOfFile(m_handle)) {
        const DWORD code = Valid() ? GetLastError() : ERROR_INVALID_HANDLE;
        throw EOSError(SysErrorMessage(code), code);
    }
}

std::int64_t THandleStream32::Size()
{
    std::int64_t size = 0;
    // A failure reads as an empty file.
    if (!Valid() || !GetFileSizeEx(m_handle, &size))
        return 0;
    return size;
}

TFileStream32::TFileStream32(const std::string& fileName, unsigned mode) : THandleStream32(OpenHandle(fileName, mode)) {}

HANDLE TFileStream32::OpenHandle(const std::string& fileName, unsigned mode)
{
    // fmCreate creates or truncates the file, opened for reading and writing and shared with no
    // one.
    if (mode == fmCreate)
        return CreateFileA(fileName, GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
    static const DWORD access[4] = {GENERIC_READ, GENERIC_WRITE, GENERIC_READ | GENERIC_WRITE, 0};
    // Sharing 0 (compatibility) and 0x40 share everything; 0x10 nothing;
    // 0x20 denies writing; 0x30 denies reading.
    static const DWORD share[5] = {FILE_SHARE_READ | FILE_SHARE_WRITE, 0, FILE_SHARE_READ, FILE_SHARE_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE};
    // The low two bits pick the access (3 is refused) and bits 4 to 6 pick the sharing. Example:
    // mode 0x22 opens for reading and writing, shared for reading only.
    const DWORD acc = access[mode & 3];
    const unsigned shareIndex = (mode >> 4) & 7;
    // A refused mode gives an invalid handle with ERROR_INVALID_PARAMETER set, as a failed open
    // would.
    if (acc == 0 || shareIndex > 4) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    return CreateFileA(fileName, acc, share[shareIndex], OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
}

TFileStream32::~TFileStream32()
{
    // A file stream owns the handle it opened and closes it here.
    if (Valid())
        CloseHandle(m_handle);
    m_handle = INVALID_HANDLE_VALUE;
}

// ---- memory streams ------------------------------------------------------------------

std::int64_t TCustomMemoryStream32::Read(void* buffer, std::int64_t count)
{
    // A position outside [0, size) reads nothing; otherwise at most the bytes up to the end are
    // copied.
    if (m_position < 0 || count < 0 || m_position >= m_size)
        return 0;
    const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(count, m_size - m_position));
    std::memcpy(buffer, m_memory + m_position, static_cast<size_t>(n));
    m_position += n;
    return n;
}

std::int32_t TCustomMemoryStream32::Seek32(std::int32_t offset, WORD origin)
{
    std::int64_t p = m_position;
    // An unknown origin leaves the position as it is; a result outside the 32-bit range throws
    // rather than wraps. A negative position is kept, and reads at it return nothing.
    switch (origin) {
    case 0: p = offset; break;
    case 1: p = static_cast<std::int64_t>(m_position) + offset; break;
    case 2: p = static_cast<std::int64_t>(m_size) + offset; break;
    default: break;
    }
    if (p < std::numeric_limits<std::int32_t>::min() || p > std::numeric_limits<std::int32_t>::max())
        throw ERangeError(SRangeError);
    m_position = static_cast<std::int32_t>(p);
    return m_position;
}

std::int64_t TCustomMemoryStream32::Seek(std::int64_t offset, TSeekOrigin origin)
{
    // The 64-bit offset must itself fit in 32 bits.
    if (offset < std::numeric_limits<std::int32_t>::min() || offset > std::numeric_limits<std::int32_t>::max())
        throw ERangeError(SRangeError);
    return Seek32(static_cast<std::int32_t>(offset), static_cast<WORD>(origin));
}

void TCustomMemoryStream32::SetPointer(void* ptr, std::int32_t size)
{
    // Adopts the block as it is: nothing is copied, and the capacity and position are left
    // untouched.
    m_memory = static_cast<char*>(ptr);
    m_size = size;
}

void TCustomMemoryStream32::SaveToStream(TStream32* dest)
{
    if (m_size != 0)
        dest->WriteBuffer(m_memory, m_size);
}

void TCustomMemoryStream32::SaveToFile(const std::string& fileName)
{
    TFileStream32 f(fileName, fmCreate);
    // A file that cannot be created is passed over without an error.
    if (f.Valid())
        SaveToStream(&f);
}

TMemoryStream32::~TMemoryStream32() { Clear(); }

void* TMemoryStream32::Realloc(std::int32_t& newCapacity)
{
    // Capacities are rounded up to a multiple of 8 KB, except one equal to the current size.
    // Example: asking for 10000 bytes gives 16384, and newCapacity reports it for SetCapacity to
    // record.
    if (newCapacity > 0 && newCapacity != m_size) {
        const std::int64_t rounded = (static_cast<std::int64_t>(newCapacity) + (kMemoryDelta - 1)) / kMemoryDelta * kMemoryDelta;
        if (rounded > std::numeric_limits<std::int32_t>::max())
            throw EStreamError(SMemoryStreamError);
        newCapacity = static_cast<std::int32_t>(rounded);
    }
    if (newCapacity == m_capacity)
        return m_memory;
    // A capacity of 0 frees the block; a failed realloc throws, and the old block stays in place.
    if (newCapacity == 0) {
        std::free(m_memory);
        return nullptr;
    }
    void* p = std::realloc(m_memory, static_cast<size_t>(newCapacity));
    if (!p)
        throw EStreamError(SMemoryStreamError);
    return p;
}

void TMemoryStream32::SetCapacity(std::int32_t newCapacity)
{
    m_memory = static_cast<char*>(Realloc(newCapacity));
    m_capacity = newCapacity;
}

std::int64_t TMemoryStream32::Write(const void* buffer, std::int64_t count)
{
    if (m_position < 0 || count < 0)
        return 0;
    const std::int64_t end = static_cast<std::int64_t>(m_position) + count;
    // Nothing is written when the write would end at or before 0.
    if (end <= 0)
        return 0;
    if (end > std::numeric_limits<std::int32_t>::max())
        throw EStreamError(SMemoryStreamError);
    // The stream grows to the end of the write. Example: at position 8 with size 10, writing 5
    // bytes makes the size 13.
    if (end > m_size) {
        if (end > m_capacity)
            SetCapacity(static_cast<std::int32_t>(end));
        m_size = static_cast<std::int32_t>(end);
    }
    std::memcpy(m_memory + m_position, buffer, static_cast<size_t>(count));
    m_position = static_cast<std::int32_t>(end);
    return count;
}

void TMemoryStream32::SetSize(std::int64_t newSize)
{
    if (newSize < 0 || newSize > std::numeric_limits<std::int32_t>::max())
        throw ERangeError(SRangeError);
    const std::int32_t oldPosition = m_position;
    // The capacity follows the size both ways, so shrinking gives memory back; a position past the
    // new end is pulled back to it.
    SetCapacity(static_cast<std::int32_t>(newSize));
    m_size = static_cast<std::int32_t>(newSize);
    if (oldPosition > m_size)
        m_position = m_size;
}

void TMemoryStream32::Clear()
{
    SetCapacity(0);
    m_size = 0;
    m_position = 0;
}

void TMemoryStream32::LoadFromStream(TStream32* source)
{
    // The stream holds at most 2 GB: a larger source is refused whole
    // rather than loaded in part, and the stream stays as it was.
    const std::int64_t size = source->Size();
    if (size < 0 || size > std::numeric_limits<std::int32_t>::max())
        throw EStreamError(SMemoryStreamError);
    source->SetPosition(0);
    SetSize(size);
    if (m_size != 0)
        source->ReadBuffer(m_memory, m_size);
}

void TMemoryStream32::LoadFromFile(const std::string& fileName)
{
    // Opened for reading with writing denied to others; a file that cannot be opened leaves the
    // stream as it was.
    TFileStream32 f(fileName, fmOpenRead | fmShareDenyWrite);
    if (f.Valid())
        LoadFromStream(&f);
}

// ---- comment stream ----------------------------------------------------------------------

std::int64_t TMainCommentStream::CopyFrom(TStream32* source, std::int64_t count)
{
    Clear();
    // Loading replaces the comment and records where it began in the source.
    CommentOffset = source->Position();
    const std::int64_t n = TStream32::CopyFrom(source, count);
    // The copy goes through Write, which sets Changed, but a comment that was just loaded is not
    // an edit.
    Changed = false;
    m_position = 0;
    return n;
}

std::int64_t TMainCommentStream::Read(void* buffer, std::int64_t count)
{
    // Every read starts at the comment's first byte and leaves the position at 0, so repeated
    // reads give the same text.
    m_position = 0;
    const std::int64_t n = TMemoryStream32::Read(buffer, count);
    m_position = 0;
    return n;
}

std::int64_t TMainCommentStream::Write(const void* buffer, std::int64_t count)
{
    const std::int64_t n = TMemoryStream32::Write(buffer, count);
    if (n > 0)
        Changed = true;
    return n;
}

void TMainCommentStream::ReadComment(char* buf, std::size_t bufSize, WORD& len)
{
    len = 0;
    if (m_size == 0 || !buf || bufSize == 0)
        return;
    // At most 65535 bytes, since len is a WORD, and no more than the buffer holds; no terminator
    // is added.
    const auto n = static_cast<std::int32_t>(std::min<std::size_t>({bufSize, static_cast<std::size_t>(m_size), 0xFFFF}));
    std::memcpy(buf, m_memory, static_cast<size_t>(n));
    m_position = 0;
    len = static_cast<WORD>(n);
}

bool TMainCommentStream::isChanged(const char* buf, std::int32_t len)
{
    // The text counts as unchanged only when the length and every byte match.
    return !(len == m_size && CompareMem(buf, m_memory, len));
}

bool TMainCommentStream::WriteComment(const char* buf, std::int32_t len)
{
    // Nothing is done for a null buffer, or for a text equal to the stored one unless an edit is
    // already pending. A len of 0 on a non-empty comment empties it and returns true, as Write
    // reports 0 of 0 bytes.
    if (!buf || (!Changed && !isChanged(buf, len)))
        return false;
    Clear();
    const std::int64_t n = Write(buf, len);
    m_position = 0;
    return n == len;
}

// ---- temporary streams -----------------------------------------------------------------

namespace {

void BindTempCallbacks(TStream32* s, TZipCommon* owner)
{
    // The stream's move and progress hooks call the owner's handlers, and the stream shares the
    // owner's cancel flag.
    s->MoveFileProc = [owner](TObject* sender, const std::string& to, const std::string& from, bool sameDrive) {
        owner->TempFileMoveFile(sender, to, from, sameDrive);
    };
    s->MoveBeginProc = [owner](TObject* sender, const std::string& archive, const std::string& temp, bool& cancel) {
        owner->TempFileMoveBegin(sender, archive, temp, cancel);
    };
    s->MoveEndProc = [owner](TObject* sender) { owner->TempFileMoveEnd(sender); };
    s->ReadNotify = [owner](TObject* sender) { owner->TempFileProgress(sender); };
    s->CancelRef = owner->CancelRef;
}

// A new archive that did not take its place is said, never lost in
// silence: a full disk as 25160, any other failure as 25350 with the
// system's reason.
void ReportFailedMove(TZipCommon* owner, DWORD error)
{
    if (error == ERROR_DISK_FULL)
        owner->RaiseErrorStr(owner->ArchiveFile(), "", "0", E_DISKFULL);
    else
        owner->RaiseErrorStr(owner->ArchiveFile(), error != ERROR_SUCCESS ? SysErrorMessage(error) : std::string(), "0",
                             E_UPDATEARCHIVE);
}

}  // namespace

TTempMemStream::TTempMemStream(TZipCommon* owner, const std::string& fileName, unsigned mode) : Owner(owner), Mode(mode)
{
    BindTempCallbacks(this, owner);
    // A created stream is built in memory for FinalName, and TempName is only a label then;
    // otherwise TempName names the file, which is not read here.
    if (mode == fmCreate) {
        IsCreate = true;
        FinalName = fileName;
        TempName = "NoName";
    } else {
        TempName = fileName;
    }
}

TTempMemStream::~TTempMemStream()
{
    try {
        Finish();
    } catch (...) {
        // Reported through the owner's OnError; a destructor does not throw.
    }
    Clear();
}

void TTempMemStream::Finish()
{
    // Nothing is moved for a stream that does not create, after a cancel, or without a target
    // name.
    if (!IsCreate || (CancelRef && *CancelRef) || Mode == 0 || FinalName.empty())
        return;
    // The memory-built archive is written to a temporary file first, so
    // the move callback gets a real file and the file stream's rules
    // (replace only when complete) apply.
    const std::string tmp = GetTempFileNameA(Owner->ReadTempDir(), "zad");
    DWORD error = ERROR_SUCCESS;
    bool failed = false;
    // A name that could not be had, or a short write, is a failure with the system's last error as
    // its reason.
    if (tmp.empty()) {
        error = GetLastError();
        failed = true;
    } else {
        TFileStream32 f(tmp, fmCreate);
        if (!f.Valid() || f.Write(m_memory, m_size) != m_size) {
            error = GetLastError();
            failed = true;
        }
    }
    try {
        if (!failed) {
            bool cancel = CancelRef && *CancelRef;
            // The begin handler may cancel; then the file is not moved and no failure is reported.
            if (MoveBeginProc)
                MoveBeginProc(this, FinalName, tmp, cancel);
            if (!cancel && MoveFileProc)
                MoveFileProc(this, FinalName, tmp, false);
        }
    } catch (...) {
        // A handler that throws counts as a failure with the last system error; the exception does
        // not leave Finish.
        error = GetLastError();
        failed = true;
    }
    // The end handler runs whether the move was made, cancelled or failed, and the temporary file
    // is erased in each case before any failure is reported.
    if (MoveEndProc)
        MoveEndProc(this);
    if (!tmp.empty())
        _EraseFile(tmp, doFinal);
    if (failed)
        ReportFailedMove(Owner, error);
}

std::int64_t TTempMemStream::CopyFrom(TStream32* source, std::int64_t count)
{
    // A count of 0 means the whole source from its start; the count asked for is returned.
    if (count == 0) {
        source->SetPosition(0);
        count = source->Size();
    }
    ChunkedCopy(source, count, kTempCopyChunk);
    return count;
}

std::int64_t TTempMemStream::Read(void* buffer, std::int32_t, std::int64_t count)
{
    const std::int64_t n = TMemoryStream32::Read(buffer, count);
    // The owner's remaining size falls by the count asked for before the hook shows the progress.
    if (ReadNotify) {
        Owner->RemainingUnpackedSize -= count;
        ReadNotify(this);
    }
    return n;
}

TTempFileStream::TTempFileStream(TZipCommon* owner, const std::string& fileName, const std::string& tempPath, unsigned mode)
    : Owner(owner), Mode(mode)
{
    BindTempCallbacks(this, owner);
    if (mode == fmCreate) {
        IsCreate = true;
        FinalName = fileName;
        TempName = GetTempFileNameStr(tempPath);
        // The temporary name must already exist as a file, since it is opened with OPEN_EXISTING,
        // and no one else may share it while the archive is built.
        if (!TempName.empty())
            m_handle = CreateFileA(TempName, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    } else {
        TempName = fileName;
        // Otherwise the named file is opened under OpenHandle's mode rules.
        m_handle = OpenHandle(fileName, mode);
    }
}

std::int64_t TTempFileStream::Read(void* buffer, std::int64_t count)
{
    if (!Valid() || count <= 0)
        return 0;
    count = std::min<std::int64_t>(count, std::numeric_limits<std::int32_t>::max());
    DWORD done = 0;
    if (!ReadFile(m_handle, buffer, static_cast<DWORD>(count), &done))
        done = 0;
    // Progress is counted only while the owner still expects unpacked bytes.
    if (ReadNotify && Owner->RemainingUnpackedSize > 0) {
        Owner->RemainingUnpackedSize -= count;
        ReadNotify(this);
    }
    return done;
}

std::int64_t TTempFileStream::CopyFrom(TStream32* source, std::int64_t count)
{
    if (count == 0) {
        source->SetPosition(0);
        count = source->Size();
    }
    ChunkedCopy(source, count, kTempCopyChunk);
    return count;
}

void TTempFileStream::Finish()
{
    const bool cancelled = CancelRef && *CancelRef;
    if (!IsCreate || cancelled || Mode == 0 || FinalName.empty())
        return;
    const std::string tempDir = Owner->ReadTempDir();
    const std::string mountTemp = GetMountPointOf(tempDir);
    // Both are on the same drive only when both mount points are known and equal; a target without
    // a folder part is judged by the current folder ".".
    const bool sameDrive = !mountTemp.empty() && mountTemp == GetMountPointOf(ExtractFilePath(FinalName).empty() ? "." : ExtractFilePath(FinalName));
    // The handle is closed before the move, since it was opened sharing nothing and the move needs
    // the file.
    if (Valid())
        CloseHandle(m_handle);
    m_handle = INVALID_HANDLE_VALUE;
    bool cancel = cancelled;
    try {
        if (MoveBeginProc)
            MoveBeginProc(this, FinalName, TempName, cancel);
        if (!cancel && MoveFileProc)
            MoveFileProc(this, FinalName, TempName, sameDrive);
    } catch (...) {
        const DWORD error = GetLastError();
        // The end handler runs only when the owner's archive is over 64 KB, on failure as on
        // success; a failure is reported and then thrown on to the caller.
        if (Owner->ArchiveSize > 65536 && MoveEndProc)
            MoveEndProc(this);
        ReportFailedMove(Owner, error);
        throw;
    }
    if (Owner->ArchiveSize > 65536 && MoveEndProc)
        MoveEndProc(this);
}

TTempFileStream::~TTempFileStream()
{
    try {
        Finish();
    } catch (...) {
        // Reported through the owner's OnError; a destructor does not throw.
    }
    if (Valid())
        CloseHandle(m_handle);
    m_handle = INVALID_HANDLE_VALUE;
    // The temporary file of a created stream is erased in every case.
    if (IsCreate && !TempName.empty())
        _EraseFile(TempName, doFinal);
}

// ---- buffered reading ------------------------------------------------------------------

TBufferedReadStream32::TBufferedReadStream32(TStream32* source, std::int32_t bufferSize)
    : m_source(source), m_bufferSize(std::max(bufferSize, 4096)), m_size(source->Size())
{
}

TBufferedReadStream32::TWindow* TBufferedReadStream32::WindowAt(std::int64_t pos)
{
    // Two windows are kept: the one holding pos is reused; otherwise the least recently used one
    // is refilled from pos. Example: reading back and forth between a header and data far apart
    // keeps both in memory.
    TWindow* w = &m_windows[0];
    if (!w->Holds(pos)) {
        TWindow* other = &m_windows[1];
        if (other->Holds(pos))
            w = other;
        else {
            // The buffers are allocated when first needed: a short walk
            // keeps to one.
            if (other->LastUse < w->LastUse)
                w = other;
            if (w->Data.empty())
                w->Data.resize(static_cast<size_t>(m_bufferSize));
            w->Start = pos;
            // The window holds no bytes until the read succeeds, so a failed fill leaves it empty.
            w->Length = 0;
            if (m_source->Seek(pos, soBeginning) != pos)
                return nullptr;
            const std::int64_t n = m_source->Read(w->Data.data(), static_cast<std::int64_t>(w->Data.size()));
            if (n <= 0)
                return nullptr;
            w->Length = static_cast<std::int32_t>(n);
        }
    }
    // Each use stamps the window, which is how the older window is found.
    w->LastUse = ++m_uses;
    return w;
}

std::int64_t TBufferedReadStream32::Read(void* buffer, std::int64_t count)
{
    // The size is the source's size at construction, so bytes past it are never read through this
    // stream.
    if (count <= 0 || m_pos < 0 || m_pos >= m_size)
        return 0;
    auto* out = static_cast<char*>(buffer);
    std::int64_t done = 0;
    while (done < count && m_pos < m_size) {
        const std::int64_t left = count - done;
        // A read of at least a buffer's length that no window covers bypasses the windows and
        // leaves them as they were.
        if (left >= m_bufferSize && !m_windows[0].Holds(m_pos) && !m_windows[1].Holds(m_pos)) {
            // Large reads go straight to the source.
            if (m_source->Seek(m_pos, soBeginning) != m_pos)
                break;
            const std::int64_t n = m_source->Read(out + done, left);
            if (n <= 0)
                break;
            done += n;
            m_pos += n;
            continue;
        }
        const TWindow* w = WindowAt(m_pos);
        if (!w)
            break;
        const auto offset = static_cast<std::int32_t>(m_pos - w->Start);
        // One window gives at most what it holds past the position; the loop takes the rest from
        // the next window.
        const std::int64_t n = std::min<std::int64_t>(left, w->Length - offset);
        std::memcpy(out + done, w->Data.data() + offset, static_cast<size_t>(n));
        done += n;
        m_pos += n;
    }
    return done;
}

std::int64_t TBufferedReadStream32::Seek(std::int64_t offset, TSeekOrigin origin)
{
    std::int64_t p = offset;
    if (origin == soCurrent)
        p = m_pos + offset;
    else if (origin == soEnd)
        p = m_size + offset;
    // A negative position is refused with -1 and the old position kept; a position past the end is
    // taken, and reads there return nothing.
    if (p < 0)
        return -1;
    m_pos = p;
    return m_pos;
}

// ---- filter streams ------------------------------------------------------------------

TCalcStreamCRC::TCalcStreamCRC(TStream32* source, std::int64_t count, BYTE crcWidth, const zad_stream_plus& plus,
                               bool* cancelRef, TNotifyEvent progress)
    : Source(source), CrcWidth(crcWidth), Crc(crcWidth == 16 ? 0 : CRC_MASK), Plus(plus)
{
    // The CRC starts at 0 for 16 bits and at CRC_MASK for 32.
    CancelRef = cancelRef;
    ProgressHandler = progress;
    source->ActiveProgressHandler = progress;
    // Copying here runs the source through Write, so the CRC is complete when the constructor
    // returns; a count of 0 covers the whole source.
    CopyFrom(source, count);
}

std::int64_t TCalcStreamCRC::Write(const void* buffer, std::int64_t count)
{
    // Bytes are only checked, never stored; each chunk lowers the remaining count and calls the
    // source's active progress handler.
    if (CrcWidth == 16)
        Crc = Crc16_buf(buffer, static_cast<size_t>(count), static_cast<std::uint16_t>(Crc));
    else
        Crc = Crc32_buf(buffer, static_cast<size_t>(count), Crc);
    if (Source->ActiveProgressHandler) {
        if (Plus.RemainingRef)
            *Plus.RemainingRef -= count;
        Source->ActiveProgressHandler(Source);
    }
    return count;
}

std::uint32_t CalcStreamCRC16(TStream32* stream, std::int64_t count, const zad_stream_plus& plus)
{
    TCalcStreamCRC c(stream, count, 16, plus, nullptr, nullptr);
    // The stream is left at its start.
    stream->SetPosition(0);
    return c.Crc;
}

std::uint32_t CalcStreamCRC32(TStream32* stream, std::int64_t count, const zad_stream_plus& plus, bool* cancelRef,
                              TNotifyEvent progress)
{
    TCalcStreamCRC c(stream, count, 32, plus, cancelRef, progress);
    stream->SetPosition(0);
    // The register is returned as it stands, not inverted: TEncryptStream XORs it with CRC_MASK
    // itself.
    return c.Crc;
}

std::uint32_t CalcFileCRC(HANDLE handle, std::int64_t count, const zad_stream_plus& plus, bool* cancelRef,
                          TNotifyEvent progress)
{
    // The caller's handle is borrowed: the handle stream's destructor leaves it open.
    THandleStream32 s(handle);
    return CalcStreamCRC32(&s, count, plus, cancelRef, progress);
}

TStoreStream::TStoreStream(TStream32* dest, BYTE crcWidth, const zad_stream_plus& plus)
    : Dest(dest), CrcWidth(crcWidth), Plus(plus)
{
    // The high byte of Flags picks the treatment: 0 stores and computes the CRC, 4 encodes with
    // zadEncodeBuf, and 1 to 3 encrypt with zadEncryptBuf. The encrypted kinds start from Crc16Val
    // or Crc32Val instead of a fresh CRC and do not update it.
    const int kind = plus.Flags >> 8;
    if (kind == 0)
        Crc = crcWidth == 16 ? 0 : CRC_MASK;
    else
        Crc = crcWidth == 16 ? Crc16Val : Crc32Val;
    CancelRef = plus.CancelRef;
}

std::int64_t TStoreStream::Write(const void* buffer, std::int64_t count)
{
    const int kind = Plus.Flags >> 8;
    std::vector<char> work;
    const void* out = buffer;
    if (kind == 0) {
        if (CrcWidth == 16)
            Crc = Crc16_buf(buffer, static_cast<size_t>(count), static_cast<std::uint16_t>(Crc));
        else if (CrcWidth == 32)
            Crc = Crc32_buf(buffer, static_cast<size_t>(count), Crc);
    } else if (kind >= 1 && kind <= 4) {
        // The encryptors work in place, so the caller's bytes are copied first.
        work.assign(static_cast<const char*>(buffer), static_cast<const char*>(buffer) + count);
        if (kind == 4)
            zadEncodeBuf(false, work.data(), work.size());
        else
            zadEncryptBuf(work.data(), static_cast<std::int32_t>(count));  // the current AES entry's context
        out = work.data();
    }
    if (Plus.RemainingRef)
        *Plus.RemainingRef -= count;
    Dest->WriteBuffer(out, count);
    m_total += count;
    // Progress is told only during CopyFrom, which sets the source.
    if (m_source)
        Progress(m_source);
    return count;
}

std::int32_t TStoreStream::Seek32(std::int32_t offset, WORD origin)
{
    // Only the position query (offset 0 from the current position) is answered, with the bytes
    // written so far; any other seek gives -1.
    if (offset == 0 && origin == 1)
        return static_cast<std::int32_t>(m_total);
    return -1;
}

std::int64_t TStoreStream::Seek(std::int64_t offset, TSeekOrigin origin)
{
    if (offset < std::numeric_limits<std::int32_t>::min() || offset > std::numeric_limits<std::int32_t>::max())
        throw ERangeError(SRangeError);
    return Seek32(static_cast<std::int32_t>(offset), static_cast<WORD>(origin));
}

std::int64_t TStoreStream::CopyFrom(TStream32* source, std::int64_t count)
{
    if (count == 0) {
        source->SetPosition(0);
        count = source->Size();
    }
    m_source = source;
    ChunkedCopy(source, count, kStoreCopyChunk);
    m_source = nullptr;
    return count;
}

void TStoreStream::CopyStream(TStream32* source)
{
    // The source takes this stream's cancel flag and progress handler, and is then copied whole
    // from its start.
    source->CancelRef = CancelRef;
    source->ProgressHandler = ProgressHandler;
    source->ActiveProgressHandler = ProgressHandler;
    CopyFrom(source, 0);
}

TEncryptStream::TEncryptStream(TStream32* source, TStream32* dest, std::int64_t count, const std::string& password,
                               bool writeHeader)
    : Dest(dest)
{
    // The CRC of the plain data is taken first, since the 12-byte header is built from it;
    // CalcStreamCRC32 leaves the source rewound.
    Crc = CalcStreamCRC32(source, count, zad_stream_plus{}) ^ CRC_MASK;
    Header = zadEncryptHead(password, 0, Crc);
    if (writeHeader)
        dest->WriteBuffer(Header.data(), 12);
    // Copying through Write encrypts the whole source, from its start, into Dest.
    TStream32::CopyFrom(source, 0);
}

TEncryptStream::~TEncryptStream()
{
    // Dest is left at its start.
    if (Dest)
        Dest->SetPosition(0);
}

std::int64_t TEncryptStream::Write(const void* buffer, std::int64_t count)
{
    std::vector<char> work(static_cast<const char*>(buffer), static_cast<const char*>(buffer) + count);
    zadEncodeBuf(false, work.data(), work.size());
    Dest->WriteBuffer(work.data(), count);
    return count;
}

TDecryptStream::TDecryptStream(TStream32* source, TStream32* dest, const std::string& password)
    : Dest(dest), Password(password)
{
    // An empty password, or keys that cannot be seeded, leaves Dest unwritten.
    if (password.empty() || seed_keys(password) != 0)
        return;
    // Only the bytes from the source's current position onwards are decrypted.
    const std::int64_t left = source->Size() - source->Position();
    if (left > 0)
        TStream32::CopyFrom(source, left);
}

TDecryptStream::~TDecryptStream()
{
    if (Dest)
        Dest->SetPosition(0);
}

std::int64_t TDecryptStream::Write(const void* buffer, std::int64_t count)
{
    std::vector<char> work(static_cast<const char*>(buffer), static_cast<const char*>(buffer) + count);
    zadDecodeBuf(false, work.data(), work.size());
    Dest->WriteBuffer(work.data(), count);
    return count;
}

TDecryptStreamCRC::TDecryptStreamCRC(TStream32* source, TStream32* dest, const std::string& password, std::uint32_t check)
    : Dest(dest), Password(password)
{
    // Fewer than 12 bytes left cannot hold the encryption header, so nothing is done.
    if (source->Size() - source->Position() < 12)
        return;
    // While HeaderRead is false, the first 12 bytes go through Write into Header and are not
    // decrypted to Dest.
    TStream32::CopyFrom(source, 12);
    if (m_headerFill != 12)
        return;
    // A copy of the stored header is kept before decrypt_pw is given it.
    std::memcpy(HeaderCopy, Header + 12, 12);
    HeaderRead = true;
    m_ok = decrypt_pw(Header, 0, check, 0, password);
    // A password that fails the check against check leaves Dest unwritten.
    if (!m_ok)
        return;
    const std::int64_t left = source->Size() - source->Position();
    if (left > 0)
        TStream32::CopyFrom(source, left);
}

TDecryptStreamCRC::~TDecryptStreamCRC()
{
    if (Dest)
        Dest->SetPosition(0);
}

std::int64_t TDecryptStreamCRC::Write(const void* buffer, std::int64_t count)
{
    if (!HeaderRead) {
        // Header bytes are gathered up to 12, and the whole count is reported as taken so that the
        // copy goes on.
        const auto take = static_cast<std::int32_t>(std::min<std::int64_t>(count, 12 - m_headerFill));
        std::memcpy(Header + 12 + m_headerFill, buffer, static_cast<size_t>(take));
        m_headerFill += take;
        return count;
    }
    std::vector<char> work(static_cast<const char*>(buffer), static_cast<const char*>(buffer) + count);
    zadDecodeBuf(false, work.data(), work.size());
    Dest->WriteBuffer(work.data(), count);
    return count;
}

std::uint32_t EncryptBuffer(const void* source, void* dest, std::int32_t count, const std::string& password, bool writeHeader)
{
    // Bad arguments give 0xFFFFFFFF in place of a CRC.
    if (!source || !dest || password.empty() || count <= 0)
        return 0xFFFFFFFFu;
    TMemoryStream32 in, out;
    in.WriteBuffer(source, count);
    std::uint32_t crc;
    {
        TEncryptStream e(&in, &out, 0, password, writeHeader);
        crc = e.Crc;
    }
    // dest must hold count bytes, plus 12 more when the header is written.
    std::memcpy(dest, out.Memory(), static_cast<size_t>(out.Size()));
    return crc;
}

std::uint32_t zadEncryptStream(TStream32* inStream, TStream32* outStream, const std::string& password, bool writeHeader,
                               std::int32_t maxLen, std::string& headerText, std::int64_t count)
{
    TEncryptStream e(inStream, outStream, count, password, writeHeader);
    // headerText keeps the first maxLen bytes of the header, and none for a negative maxLen.
    headerText = e.Header.substr(0, static_cast<size_t>(std::max(maxLen, 0)));
    return e.Crc;
}

bool zadDecryptStreamCRC(TStream32* inStream, TStream32* outStream, const std::string& password, std::uint32_t check)
{
    TDecryptStreamCRC d(inStream, outStream, password, check);
    // True when the password passed the header check.
    return d.PasswordOk();
}

void TStreamTozadStream(TStream& src, TStream32& dst)
{
    std::vector<char> buf(static_cast<size_t>(kCopyChunk));
    try {
        // Copies from src's current position to its end; dst is rewound whether the copy ends or
        // throws.
        std::int64_t left = src.Size() - src.Position();
        while (left > 0) {
            const std::int64_t n = std::min(left, kCopyChunk);
            src.ReadBuffer(buf.data(), n);
            dst.WriteBuffer(buf.data(), n);
            left -= n;
        }
    } catch (...) {
        dst.SetPosition(0);
        throw;
    }
    dst.SetPosition(0);
}

void zadStreamToTStream(TStream32& src, TStream& dst, std::int64_t count)
{
    // The count is cut to what src holds past its position; a count of 0 or less copies nothing,
    // but dst is still rewound.
    count = std::min(count, src.Size() - src.Position());
    std::vector<char> buf(static_cast<size_t>(std::max<std::int64_t>(0, std::min(count, kCopyChunk))));
    while (count > 0) {
        const std::int64_t n = std::min(count, kCopyChunk);
        ProcessMessages();
        src.ReadBuffer(buf.data(), n);
        dst.WriteBuffer(buf.data(), n);
        count -= n;
    }
    dst.SetPosition(0);
}

// Blocks come back zeroed; the first argument is not used.
void* zadAllocMem(void*, unsigned items, unsigned size) { return std::calloc(items, size); }
void zadFreeMem(void*, void* ptr) { std::free(ptr); }
