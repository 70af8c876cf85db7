#include "filereader.h"

#include "streams.h"
#include "sysutils.h"

#include "win/fileops.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t kPiece = std::size_t(1) << 20;
constexpr std::size_t kMaxSizelessFile = static_cast<std::size_t>(TFileReader::kMaxSizelessBytes);

std::mutex g_hookLock;
std::shared_ptr<const TFileReader::TReadHook> g_hook;

void CallHook(const TFileReader& reader, std::int64_t offset)
{
    std::shared_ptr<const TFileReader::TReadHook> hook;
    {
        const std::lock_guard<std::mutex> lock(g_hookLock);
        hook = g_hook;
    }
    if (hook && *hook)
        (*hook)(reader, offset);
}

} // namespace

void TFileReader::SetReadHook(TReadHook hook)
{
    const std::lock_guard<std::mutex> lock(g_hookLock);
    g_hook = hook ? std::make_shared<const TReadHook>(std::move(hook)) : nullptr;
}

TFileReader::~TFileReader() { Close(); }

bool TFileReader::Open(const std::string& fileName)
{
    Close();
    const int fd = OpenRegularFile(fileName);
    if (fd < 0)
        return false;
    const TFileState state = FileStateOfHandle(fd);
    if (!state.Exists) {
        const int err = errno;
        ::close(fd);
        errno = err;
        SetLastErrorFromErrno();
        return false;
    }
    // Some of the kernel's files that state no size wait in their reads
    // until they have something (/proc/kmsg); not waiting there, a reader
    // waits in poll instead, where it can be told to stop.
    if (state.Size == 0) {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0)
            ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    }
    m_handle = fd;
    m_size = state.Size;
    m_state = state;
    m_fileName = fileName;
    return true;
}

void TFileReader::OpenOrRaise(const std::string& fileName)
{
    if (!Open(fileName))
        throw EFOpenError(Format("Cannot open file \"%s\". %s", fileName.c_str(), (SysErrorMessage(GetLastError()) + ".").c_str()));
}

void TFileReader::Close()
{
    if (m_handle >= 0)
        ::close(m_handle);
    m_handle = -1;
    m_size = 0;
}

void TFileReader::RaiseReadError(int err) const
{
    if (err == 0)
        throw EReadError(Format("The file \"%s\" changed while it was read: it is shorter than it was when it was opened.",
            m_fileName.c_str()));
    errno = err;
    const DWORD code = SetLastErrorFromErrno();
    throw EReadError(Format("Cannot read file \"%s\". %s", m_fileName.c_str(), (SysErrorMessage(code) + ".").c_str()));
}

std::size_t TFileReader::ReadSome(std::int64_t offset, void* buffer, std::size_t count) const
{
    return ReadPieces(offset, buffer, count, nullptr);
}

std::size_t TFileReader::ReadSome(
    std::int64_t offset, void* buffer, std::size_t count, const std::atomic<bool>& stop) const
{
    return ReadPieces(offset, buffer, count, &stop);
}

bool TFileReader::WaitReadable(const std::atomic<bool>* stop) const
{
    for (;;) {
        if (stop && stop->load())
            return false;
        pollfd p {m_handle, POLLIN, 0};
        const int r = ::poll(&p, 1, stop ? kStopPollMs : -1);
        // Ready, or an error the read itself will give.
        if (r > 0 || (r < 0 && errno != EINTR))
            return true;
    }
}

std::size_t TFileReader::ReadPieces(
    std::int64_t offset, void* buffer, std::size_t count, const std::atomic<bool>* stop) const
{
    if (m_handle < 0)
        RaiseReadError(EBADF);
    auto* out = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const std::size_t piece = std::min(count - done, kPiece);
        const std::int64_t at = offset + static_cast<std::int64_t>(done);
        CallHook(*this, at);
        // A disk file is always ready: the wait costs a call, no time.
        if (stop && !WaitReadable(stop))
            throw EAbort("The reading was stopped.");
        const ssize_t n = ::pread(m_handle, out + done, piece, at);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // A file of no size is opened not to wait (Open): it has no data
            // yet, so it is waited for here, hearing stop when there is one.
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                if (!WaitReadable(stop))
                    throw EAbort("The reading was stopped.");
                continue;
            }
            RaiseReadError(errno);
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

void TFileReader::ReadAt(std::int64_t offset, void* buffer, std::size_t count) const
{
    if (offset < 0 || offset > m_size || count > static_cast<std::uint64_t>(m_size - offset))
        throw EReadError(Format("Cannot read %zu bytes at %lld of file \"%s\": it holds %lld.", count,
            static_cast<long long>(offset), m_fileName.c_str(), static_cast<long long>(m_size)));
    if (ReadSome(offset, buffer, count) != count)
        RaiseReadError(0);
}

bool TFileReader::Changed() const
{
    // The name leads to the file read while it is that file unchanged: a
    // change made through the handle shows there too.
    return m_handle >= 0 && FileChangeSince(m_fileName, m_state) != TFileChange::None;
}

bool TFileReader::Shrunk() const
{
    struct stat st {};
    return m_handle >= 0 && ::fstat(m_handle, &st) == 0 && st.st_size < m_size;
}

std::string TFileReader::ReadAll(const std::atomic<bool>* stop) const
{
    if (m_handle < 0)
        RaiseReadError(EBADF);
    const bool sizeless = m_size == 0;
    const std::size_t wanted = sizeless ? kMaxSizelessFile : static_cast<std::size_t>(m_size);
    if (!sizeless) {
        const std::int64_t avail = AvailableMemory();
        if (static_cast<std::uint64_t>(m_size) > PTRDIFF_MAX || (avail >= 0 && m_size > avail))
            throw EOutOfMemory(Format("The file \"%s\" (%lld bytes) is larger than the memory this computer can still give.",
                m_fileName.c_str(), static_cast<long long>(m_size)));
    }
    std::string data;
    if (sizeless) {
        // Grown a piece at a time: such files are usually small.
        char piece[65536];
        for (;;) {
            const std::size_t n = ReadSome(static_cast<std::int64_t>(data.size()), piece, sizeof piece);
            if (n == 0)
                break;
            if (data.size() + n > wanted)
                throw EOutOfMemory(Format("The file \"%s\" does not end within %zu bytes.", m_fileName.c_str(), wanted));
            data.append(piece, n);
        }
        return data;
    }
    std::size_t got = 0;
    if (!stop) {
        data.resize(wanted);
        got = ReadSome(0, data.data(), wanted);
    } else {
        // The string grows a piece at a time within the room taken at once:
        // filling gigabytes with zeros first would not hear a stop.
        constexpr std::size_t kStopPiece = std::size_t {16} << 20;
        data.reserve(wanted);
        while (got < wanted) {
            if (stop->load(std::memory_order_relaxed))
                throw EAbort("The reading was stopped.");
            const std::size_t want = std::min(wanted - got, kStopPiece);
            data.resize(got + want);
            const std::size_t n = ReadSome(static_cast<std::int64_t>(got), data.data() + got, want);
            got += n;
            if (n < want)
                break;
        }
    }
    if (got < wanted) {
        // Some kernel files say a size they do not hold; a file on a disk
        // that ends early was cut short while it was read.
        if (Shrunk())
            RaiseReadError(0);
        data.resize(got);
    }
    return data;
}
