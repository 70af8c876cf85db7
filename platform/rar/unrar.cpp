#include "unrar.h"

#include "win/dynlib.h"
#include "win/libmemory.h"

#include <archive.h>
#include <archive_entry.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

// libarchive's entry points, looked up when the library is first needed.
struct TLibarchive {
    decltype(&::archive_entry_filetype) archive_entry_filetype = nullptr;
    decltype(&::archive_entry_is_encrypted) archive_entry_is_encrypted = nullptr;
    decltype(&::archive_entry_is_metadata_encrypted) archive_entry_is_metadata_encrypted = nullptr;
    decltype(&::archive_entry_mtime) archive_entry_mtime = nullptr;
    decltype(&::archive_entry_pathname) archive_entry_pathname = nullptr;
    decltype(&::archive_entry_pathname_utf8) archive_entry_pathname_utf8 = nullptr;
    decltype(&::archive_entry_size) archive_entry_size = nullptr;
    decltype(&::archive_entry_symlink) archive_entry_symlink = nullptr;
    decltype(&::archive_entry_symlink_utf8) archive_entry_symlink_utf8 = nullptr;
    decltype(&::archive_errno) archive_errno = nullptr;
    decltype(&::archive_error_string) archive_error_string = nullptr;
    decltype(&::archive_read_add_passphrase) archive_read_add_passphrase = nullptr;
    decltype(&::archive_read_data_block) archive_read_data_block = nullptr;
    decltype(&::archive_read_data_skip) archive_read_data_skip = nullptr;
    decltype(&::archive_read_free) archive_read_free = nullptr;
    decltype(&::archive_read_new) archive_read_new = nullptr;
    decltype(&::archive_read_next_header) archive_read_next_header = nullptr;
    decltype(&::archive_read_open1) archive_read_open1 = nullptr;
    decltype(&::archive_read_set_callback_data) archive_read_set_callback_data = nullptr;
    decltype(&::archive_read_set_read_callback) archive_read_set_read_callback = nullptr;
    decltype(&::archive_read_set_skip_callback) archive_read_set_skip_callback = nullptr;
    decltype(&::archive_read_support_format_rar) archive_read_support_format_rar = nullptr;
    decltype(&::archive_version_number) archive_version_number = nullptr;
};

TLibarchive g_libarchive;

TOptionalLibrary& Libarchive()
{
    TLibarchive& api = g_libarchive;
    static TOptionalLibrary library(
        "libarchive.so.13", "libarchive13",
        {
            {"archive_entry_filetype", EntrySlot(api.archive_entry_filetype)},
            {"archive_entry_is_encrypted", EntrySlot(api.archive_entry_is_encrypted)},
            {"archive_entry_is_metadata_encrypted", EntrySlot(api.archive_entry_is_metadata_encrypted)},
            {"archive_entry_mtime", EntrySlot(api.archive_entry_mtime)},
            {"archive_entry_pathname", EntrySlot(api.archive_entry_pathname)},
            {"archive_entry_pathname_utf8", EntrySlot(api.archive_entry_pathname_utf8)},
            {"archive_entry_size", EntrySlot(api.archive_entry_size)},
            {"archive_entry_symlink", EntrySlot(api.archive_entry_symlink)},
            {"archive_entry_symlink_utf8", EntrySlot(api.archive_entry_symlink_utf8)},
            {"archive_errno", EntrySlot(api.archive_errno)},
            {"archive_error_string", EntrySlot(api.archive_error_string)},
            {"archive_read_add_passphrase", EntrySlot(api.archive_read_add_passphrase)},
            {"archive_read_data_block", EntrySlot(api.archive_read_data_block)},
            {"archive_read_data_skip", EntrySlot(api.archive_read_data_skip)},
            {"archive_read_free", EntrySlot(api.archive_read_free)},
            {"archive_read_new", EntrySlot(api.archive_read_new)},
            {"archive_read_next_header", EntrySlot(api.archive_read_next_header)},
            {"archive_read_open1", EntrySlot(api.archive_read_open1)},
            {"archive_read_set_callback_data", EntrySlot(api.archive_read_set_callback_data)},
            {"archive_read_set_read_callback", EntrySlot(api.archive_read_set_read_callback)},
            {"archive_read_set_skip_callback", EntrySlot(api.archive_read_set_skip_callback)},
            {"archive_read_support_format_rar", EntrySlot(api.archive_read_support_format_rar)},
            // Only RARGetDllVersion asks for it.
            {"archive_version_number", EntrySlot(api.archive_version_number), false},
        });
    return library;
}

// The entry points, for code that runs only on a handle, which exists only
// while the library is there.
const TLibarchive& Lib() { return g_libarchive; }

constexpr size_t kReadBlock = 1 << 20;

// What the library may hold while it opens an archive and before the
// caller says what the archive can need: its buffers and a header.
constexpr std::uint64_t kOpeningMemory = 16ull << 20;

struct Handle {
    archive* a = nullptr;
    std::string volume;  // the volume being read
    int fd = -1;
    bool moreVolumes = false;  // the volume's main header marks a set
    bool numbered = false;     // and its volumes are numbered by name
    std::vector<char> buffer;
    UNRARCALLBACK callback = nullptr;
    LPARAM userData = 0;
    archive_entry* entry = nullptr;
    bool headerRead = false;
    bool stopped = false;  // the callback answered -1
    bool password = false;  // one was given
    std::string failure;    // the library's words for the last call's failure
    TLibraryMemoryBudget memory;
    // Bytes the library is shown in place of a volume's own (RARShowBytes).
    struct TShown {
        std::string volume;
        std::int64_t at;
        std::string bytes;
    };
    std::vector<TShown> shown;
};

// Puts the bytes shown in place of the volume's own over those just read
// from offset at into the buffer.
void ShowInPlace(Handle& h, std::int64_t at, char* buffer, std::int64_t n)
{
    for (const Handle::TShown& s : h.shown) {
        if (s.volume != h.volume)
            continue;
        const std::int64_t begin = std::max(at, s.at);
        const std::int64_t end = std::min(at + n, s.at + static_cast<std::int64_t>(s.bytes.size()));
        if (begin < end)
            std::memcpy(buffer + (begin - at), s.bytes.data() + (begin - s.at), static_cast<size_t>(end - begin));
    }
}

// The flags of the main header of the volume open as fd, its archive
// beginning at start (0x01 a volume of a set, 0x10 volumes numbered by
// name); 0 where there is none.
int MainFlags(int fd, off_t start)
{
    unsigned char b[7 + 13];
    if (::pread(fd, b, sizeof b, start) != static_cast<ssize_t>(sizeof b) || b[7 + 2] != 0x73)
        return 0;
    return b[7 + 3] | b[7 + 4] << 8;
}

// Opens a volume for reading from start, where its archive begins.
bool OpenVolume(Handle& h, const std::string& name, off_t start = 0)
{
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    if (start > 0 && ::lseek(fd, start, SEEK_SET) != start) {
        ::close(fd);
        return false;
    }
    if (h.fd >= 0)
        ::close(h.fd);
    h.fd = fd;
    h.volume = name;
    const int flags = MainFlags(fd, start);
    h.moreVolumes = flags & 0x01;
    // The set's first volume says how all are named.
    h.numbered = h.numbered || (flags & 0x10);
    return true;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Counts up the decimal digits of text from `last` back to `first`,
// carrying; false when every one was 9 (they are then all 0).
bool StepDigits(std::string& text, size_t first, size_t last)
{
    for (size_t i = last + 1; i-- > first;) {
        if (text[i] != '9') {
            ++text[i];
            return true;
        }
        text[i] = '0';
    }
    return false;
}

la_ssize_t ReadCallback(archive*, void* client, const void** data)
{
    auto& h = *static_cast<Handle*>(client);
    for (;;) {
        const off_t at = h.shown.empty() ? 0 : ::lseek(h.fd, 0, SEEK_CUR);
        const ssize_t n = ::read(h.fd, h.buffer.data(), h.buffer.size());
        if (n > 0) {
            if (!h.shown.empty() && at >= 0)
                ShowInPlace(h, at, h.buffer.data(), n);
            *data = h.buffer.data();
            return n;
        }
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        // The end of a volume of a set: the next one, named by the callback.
        if (!h.moreVolumes || h.stopped)
            return 0;
        char next[kRarNameBufferSize] = {};
        std::snprintf(next, sizeof next, "%s", RARNextVolumeName(h.volume, h.numbered).c_str());
        if (next[0] == 0)
            return 0;
        if (h.callback && h.callback(UCM_CHANGEVOLUME, h.userData, reinterpret_cast<LPARAM>(next), RAR_VOL_ASK) == -1) {
            h.stopped = true;
            return 0;
        }
        if (!OpenVolume(h, next))
            return -1;
        if (h.callback)
            h.callback(UCM_CHANGEVOLUME, h.userData, reinterpret_cast<LPARAM>(next), RAR_VOL_NOTIFY);
        // The reader goes on at the new volume's marker block.
    }
}

la_int64_t SkipCallback(archive*, void* client, la_int64_t request)
{
    auto& h = *static_cast<Handle*>(client);
    // Within the volume only; the reader reads across volume ends.
    struct stat st {};
    const off_t at = ::lseek(h.fd, 0, SEEK_CUR);
    if (at < 0 || ::fstat(h.fd, &st) != 0)
        return 0;
    const la_int64_t n = std::min<la_int64_t>(request, st.st_size - at);
    if (n <= 0 || ::lseek(h.fd, n, SEEK_CUR) < 0)
        return 0;
    return n;
}

std::uint32_t DosDateTime(std::time_t t)
{
    std::tm tm {};
    if (!::localtime_r(&t, &tm) || tm.tm_year < 80)
        return (1 << 21) | (1 << 16);
    const std::uint32_t date = ((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday;
    const std::uint32_t time = (tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2);
    return (date << 16) | time;
}

// Keeps libarchive's words for the failure it just reported.
void NoteFailure(Handle& h)
{
    const char* words = Lib().archive_error_string(h.a);
    h.failure = words ? words : "";
}

// libarchive's verdict on a failed read, as a result code.
int FailureOf(Handle& h)
{
    NoteFailure(h);
    if (h.stopped)
        return ERAR_UNKNOWN;
    if (h.memory.Refused)
        return ERAR_NO_MEMORY;
    if (h.entry && Lib().archive_entry_is_encrypted(h.entry))
        return ERAR_UNKNOWN_FORMAT;
    return Lib().archive_errno(h.a) == ENOMEM ? ERAR_NO_MEMORY : ERAR_BAD_DATA;
}

bool WriteAll(int fd, const char* p, size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

}  // namespace

bool RARLibraryAvailable() { return Libarchive().Available(); }
const char* RARLibraryFile() { return Libarchive().Soname().c_str(); }
const char* RARLibraryPackage() { return Libarchive().Package().c_str(); }
std::string RARLibraryReason() { return Libarchive().Reason(); }

HANDLE RAROpenArchiveEx(RAROpenArchiveDataEx* data)
{
    if (!data || !data->ArcName || !RARLibraryAvailable()) {
        if (data)
            data->OpenResult = ERAR_EOPEN;
        return nullptr;
    }
    auto* h = new Handle;
    h->buffer.resize(kReadBlock);
    h->memory.Limit = kOpeningMemory;
    // Where its imports cannot be bound the library takes what it asks.
    BoundLibraryAllocations(Libarchive().Module());
    for (const auto& [at, bytes] : data->Shown)
        RARShowBytes(h, data->ArcName, at, bytes);
    if (data->ArcStart < 0 || !OpenVolume(*h, data->ArcName, static_cast<off_t>(data->ArcStart))) {
        data->OpenResult = ERAR_EOPEN;
        delete h;
        return nullptr;
    }
    bool opened = false;
    {
        TLibraryMemoryScope bounded(h->memory);
        h->a = Lib().archive_read_new();
        Lib().archive_read_support_format_rar(h->a);
        Lib().archive_read_set_read_callback(h->a, ReadCallback);
        Lib().archive_read_set_skip_callback(h->a, SkipCallback);
        Lib().archive_read_set_callback_data(h->a, h);
        opened = Lib().archive_read_open1(h->a) == ARCHIVE_OK;
    }
    if (!opened) {
        data->OpenResult = ERAR_BAD_ARCHIVE;
        RARCloseArchive(h);
        return nullptr;
    }
    data->OpenResult = ERAR_SUCCESS;
    data->CmtSize = 0;
    data->CmtState = 0;
    return h;
}

int RARCloseArchive(HANDLE handle)
{
    auto* h = static_cast<Handle*>(handle);
    if (!RARLibraryAvailable() && !h)
        return ERAR_SUCCESS;
    if (!h)
        return ERAR_ECLOSE;
    if (h->a) {
        TLibraryMemoryScope bounded(h->memory);
        Lib().archive_read_free(h->a);
    }
    if (h->fd >= 0)
        ::close(h->fd);
    delete h;
    return ERAR_SUCCESS;
}

void RARSetPassword(HANDLE handle, const char* password)
{
    auto* h = static_cast<Handle*>(handle);
    if (!h || !password || !*password)
        return;
    TLibraryMemoryScope bounded(h->memory);
    if (Lib().archive_read_add_passphrase(h->a, password) == ARCHIVE_OK)
        h->password = true;
}

void RARSetCallback(HANDLE handle, UNRARCALLBACK callback, LPARAM userData)
{
    auto* h = static_cast<Handle*>(handle);
    if (!h)
        return;
    h->callback = callback;
    h->userData = userData;
}

int RARReadHeaderEx(HANDLE handle, RARHeaderDataEx* header)
{
    auto* h = static_cast<Handle*>(handle);
    if (!RARLibraryAvailable() && !h)
        return ERAR_BAD_DATA;
    if (!h || !header)
        return ERAR_BAD_ARCHIVE;
    h->failure.clear();
    TLibraryMemoryScope bounded(h->memory);
    const int r = Lib().archive_read_next_header(h->a, &h->entry);
    if (r == ARCHIVE_EOF)
        return ERAR_END_ARCHIVE;
    if (r < ARCHIVE_WARN) {
        NoteFailure(*h);
        // Encrypted headers: the reader marks the entry it could not read.
        const bool hidden = h->entry && Lib().archive_entry_is_metadata_encrypted(h->entry);
        h->entry = nullptr;
        if (h->stopped)
            return ERAR_UNKNOWN;
        if (h->memory.Refused)
            return ERAR_NO_MEMORY;
        if (hidden)
            return h->password ? ERAR_UNKNOWN_FORMAT : ERAR_MISSING_PASSWORD;
        return ERAR_BAD_DATA;
    }
    h->headerRead = true;
    *header = RARHeaderDataEx{};
    std::snprintf(header->ArcName, sizeof header->ArcName, "%s", h->volume.c_str());
    const char* name = Lib().archive_entry_pathname_utf8(h->entry);
    if (!name)
        name = Lib().archive_entry_pathname(h->entry);
    std::snprintf(header->FileName, sizeof header->FileName, "%s", name ? name : "");
    const auto size = static_cast<std::uint64_t>(Lib().archive_entry_size(h->entry));
    header->UnpSize = static_cast<UINT>(size);
    header->UnpSizeHigh = static_cast<UINT>(size >> 32);
    header->Flags = Lib().archive_entry_is_encrypted(h->entry) ? 0x04 : 0;
    header->FileTime = DosDateTime(Lib().archive_entry_mtime(h->entry));
    header->FileAttr = Lib().archive_entry_filetype(h->entry) == AE_IFDIR ? 0x10 : 0x20;
    header->HostOS = 3;
    return ERAR_SUCCESS;
}

int RARProcessFile(HANDLE handle, int operation, const char* destPath, const char* destName)
{
    auto* h = static_cast<Handle*>(handle);
    if (!h || !h->headerRead || !h->entry)
        return ERAR_BAD_ARCHIVE;
    h->headerRead = false;
    h->failure.clear();
    TLibraryMemoryScope bounded(h->memory);
    if (operation == RAR_SKIP)
        return Lib().archive_read_data_skip(h->a) == ARCHIVE_OK ? ERAR_SUCCESS : FailureOf(*h);
    if (Lib().archive_entry_is_encrypted(h->entry))
        return ERAR_UNKNOWN_FORMAT;
    int fd = -1;
    std::string target;
    if (operation == RAR_EXTRACT) {
        if (destName && *destName) {
            target = destName;
        } else {
            const char* name = Lib().archive_entry_pathname_utf8(h->entry);
            target = std::string(destPath ? destPath : "") + (name ? name : "");
        }
        if (Lib().archive_entry_filetype(h->entry) == AE_IFDIR) {
            Lib().archive_read_data_skip(h->a);
            return (::mkdir(target.c_str(), 0777) == 0 || errno == EEXIST) ? ERAR_SUCCESS : ERAR_ECREATE;
        }
        fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) {
            SetLastErrorFromErrno();
            return ERAR_ECREATE;
        }
    }
    int result = ERAR_SUCCESS;
    if (Lib().archive_entry_filetype(h->entry) == AE_IFLNK) {
        // A symbolic link's data are its target's text (what the archive
        // stores and its CRC covers); the reader hands it over as the
        // entry's link instead of as data.
        const char* text = Lib().archive_entry_symlink_utf8(h->entry);
        if (!text)
            text = Lib().archive_entry_symlink(h->entry);
        const std::string link = text ? text : "";
        Lib().archive_read_data_skip(h->a);
        if (!link.empty() && h->callback &&
            h->callback(UCM_PROCESSDATA, h->userData, reinterpret_cast<LPARAM>(link.data()),
                        static_cast<LPARAM>(link.size())) == -1) {
            h->stopped = true;
            result = ERAR_UNKNOWN;
        } else if (fd >= 0 && !WriteAll(fd, link.data(), link.size())) {
            SetLastErrorFromErrno();
            result = ERAR_EWRITE;
        }
        if (fd >= 0 && ::close(fd) != 0 && result == ERAR_SUCCESS)
            result = ERAR_ECLOSE;
        if (fd >= 0 && result != ERAR_SUCCESS)
            ::unlink(target.c_str());
        return result;
    }
    for (;;) {
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        const int r = Lib().archive_read_data_block(h->a, &block, &size, &offset);
        if (r == ARCHIVE_EOF)
            break;
        if (r < ARCHIVE_WARN) {
            result = FailureOf(*h);
            break;
        }
        if (size == 0)
            continue;
        if (h->callback && h->callback(UCM_PROCESSDATA, h->userData, reinterpret_cast<LPARAM>(block),
                                       static_cast<LPARAM>(size)) == -1) {
            h->stopped = true;
            result = ERAR_UNKNOWN;
            break;
        }
        if (fd >= 0 && (::lseek(fd, offset, SEEK_SET) != offset || !WriteAll(fd, static_cast<const char*>(block), size))) {
            // Why it failed (a full disk) is the caller's to tell.
            SetLastErrorFromErrno();
            result = ERAR_EWRITE;
            break;
        }
    }
    if (fd >= 0 && ::close(fd) != 0 && result == ERAR_SUCCESS)
        result = ERAR_ECLOSE;
    if (fd >= 0 && result != ERAR_SUCCESS)
        ::unlink(target.c_str());
    return result;
}

std::string RARLibraryError(HANDLE handle)
{
    const auto* h = static_cast<const Handle*>(handle);
    return h ? h->failure : std::string();
}

void RARShowBytes(HANDLE handle, const std::string& volume, std::int64_t at, const std::string& bytes)
{
    if (auto* h = static_cast<Handle*>(handle); h && at >= 0 && !bytes.empty())
        h->shown.push_back({volume, at, bytes});
}

void RARSetMemoryLimit(HANDLE handle, std::uint64_t bytes)
{
    if (auto* h = static_cast<Handle*>(handle))
        h->memory.Limit = bytes;
}

std::uint64_t RARMemoryRefused(HANDLE handle)
{
    const auto* h = static_cast<const Handle*>(handle);
    return h ? h->memory.Refused : 0;
}

std::string RARNextVolumeName(const std::string& name, bool numbered)
{
    const size_t slash = name.rfind('/');
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot + 1 == name.size())
        return {};
    std::string next = name;
    const bool upper = std::isupper(static_cast<unsigned char>(name[dot + 1]));
    // An extension of digits alone (arc.000, arc.001) is the volume's
    // number, however the set was named when it was written.
    const bool digitsOnly = name.size() - dot - 1 == 3 && IsDigit(name[dot + 1]) && IsDigit(name[dot + 2]) &&
                            IsDigit(name[dot + 3]);
    if (numbered && !digitsOnly) {
        // The last run of digits before the extension, wherever it stands
        // (arc.part1.rar, arc.000.rar, arc1.rar): a run of nines grows by
        // a digit. A self-extracting first volume's next is a .rar.
        size_t end = dot;
        const size_t stop = slash == std::string::npos ? 0 : slash + 1;
        while (end > stop && !IsDigit(next[end - 1]))
            --end;
        if (end > stop) {
            size_t begin = end - 1;
            while (begin > stop && IsDigit(next[begin - 1]))
                --begin;
            if (!StepDigits(next, begin, end - 1))
                next.insert(begin, 1, '1');
            const size_t extension = next.rfind('.');
            return next.substr(0, extension) + (upper ? ".RAR" : ".rar");
        }
    }
    // By the extension: arc.rar (or a self-extractor's arc.exe) is followed
    // by arc.r00, whose digits count up to r99 and carry into the letter
    // (s00 ... z99); an extension of digits (arc.000) counts up as they do.
    std::string ext = name.substr(dot + 1);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext.size() != 3 || ext == "exe" || ext == "sfx" || !IsDigit(ext[1]) || !IsDigit(ext[2]))
        return name.substr(0, dot) + (upper ? ".R00" : ".r00");
    if (!StepDigits(next, dot + 2, dot + 3)) {
        char& lead = next[dot + 1];
        if (IsDigit(lead) && lead != '9')
            ++lead;
        else if (std::isalpha(static_cast<unsigned char>(lead)) && std::tolower(static_cast<unsigned char>(lead)) != 'z')
            ++lead;
        else
            return {};  // past .999 or .z99: no writer goes on
    }
    return next;
}

bool RARLibraryDecodes(int unpackVersion, int method)
{
    constexpr int kStored = 0x30;
    constexpr int kFirstDecodedVersion = 29;
    return method == kStored || unpackVersion >= kFirstDecodedVersion;
}

int RARGetDllVersion()
{
    if (!RARLibraryAvailable())
        return -1;
    return Lib().archive_version_number ? Lib().archive_version_number() : 0;
}
