// Drives and volumes over the mount table, time-zone rules from tzdata, the
// tick count and the freedesktop trash.

#include "kernel.h"
#include "mounts.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <sstream>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace {

// Resolves every symbolic link and every "." or ".." in the path and gives back an absolute path.
// It returns an empty string when realpath fails, for example on a missing path. The buffer is
// PATH_MAX bytes because realpath writes at most that many into it.
std::string RealPathOf(const std::string& path)
{
    char buf[PATH_MAX];
    if (!::realpath(path.c_str(), buf))
        return {};
    return buf;
}

// The mount that holds the path.
bool FindMount(const std::string& path, MountEntry& found)
{
    // An empty path stands for the current folder. The path is resolved first, so a path through a
    // symbolic link finds the mount that holds the link's target.
    const std::string real = RealPathOf(path.empty() ? std::string(".") : path);
    if (real.empty())
        return false;
    // The mount table is read again on every call, so mounts made or removed since the last call
    // are seen. The entry that FindMountOf returns is copied out to the caller.
    const std::vector<MountEntry> mounts = ReadMountTable();
    const MountEntry* e = FindMountOf(mounts, real);
    if (e)
        found = *e;
    return e != nullptr;
}

bool OneOf(const std::string& s, std::initializer_list<const char*> list)
{
    for (const char* x : list)
        if (s == x)
            return true;
    return false;
}

}  // namespace

// On success the result always ends in '/', so callers can append names to it: "/mnt/usb" becomes
// "/mnt/usb/", and "/" stays "/".
std::string GetMountPointOf(const std::string& path)
{
    MountEntry e;
    if (!FindMount(path, e)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return {};
    }
    std::string mp = e.mountPoint;
    if (mp.back() != '/')
        mp += '/';
    return mp;
}

// The checks run in a fixed order, and the first match wins: network file systems, optical
// formats, RAM file systems, removable block devices, then devices with major number 0.
UINT GetDriveTypeA(const std::string& path)
{
    MountEntry e;
    if (path.empty() || !FindMount(path, e))
        return DRIVE_NO_ROOT_DIR;
    const std::string& t = e.fsType;
    if (IsNetworkFileSystem(t))
        return DRIVE_REMOTE;
    if (OneOf(t, {"iso9660", "udf"}))
        return DRIVE_CDROM;
    if (OneOf(t, {"tmpfs", "ramfs"}))
        return DRIVE_RAMDISK;
    if (e.major != 0 && IsRemovableBlockDevice(e.major, e.minor))
        return DRIVE_REMOVABLE;
    // A major number of 0 means no real block device stands behind the mount. btrfs, zfs, overlay
    // and fuse.portal skip this test and count as fixed. Any other such mount is fixed only when
    // its source starts with "/dev/": a source of "proc", for example, gives DRIVE_UNKNOWN.
    if (e.major == 0 && !OneOf(t, {"btrfs", "zfs", "overlay", "fuse.portal"}))
        return e.source.rfind("/dev/", 0) == 0 ? DRIVE_FIXED : DRIVE_UNKNOWN;
    return DRIVE_FIXED;
}

BOOL GetVolumeInformationA(const std::string& path, std::string* label, DWORD* serial, DWORD* maxComponentLength,
                           DWORD* fileSystemFlags, std::string* fileSystemName)
{
    MountEntry e;
    if (path.empty() || !FindMount(path, e)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    struct statvfs vfs {};
    // statvfs is called on the mount point, not on the given path, so every path on one volume
    // reports the same values.
    if (::statvfs(e.mountPoint.c_str(), &vfs) != 0) {
        SetLastErrorFromErrno();
        return FALSE;
    }
    if (label)
        *label = VolumeLabelOf(e.source);
    if (serial)
        *serial = static_cast<DWORD>(vfs.f_fsid ^ (vfs.f_fsid >> 32));
    if (maxComponentLength)
        *maxComponentLength = static_cast<DWORD>(vfs.f_namemax);
    if (fileSystemFlags)
        *fileSystemFlags = (vfs.f_flag & ST_RDONLY) ? FILE_READ_ONLY_VOLUME : 0;
    if (fileSystemName)
        *fileSystemName = e.fsType;
    return TRUE;
}

// statvfs is called on the path itself, with no mount lookup. The free count uses f_bavail, the
// blocks open to unprivileged users, times the fragment size: 1000 blocks of 4096 bytes give
// 4,096,000 bytes.
BOOL GetDiskFreeSpaceExA(const std::string& path, std::int64_t* freeBytes, std::int64_t* totalBytes)
{
    struct statvfs vfs {};
    if (path.empty() || ::statvfs(path.c_str(), &vfs) != 0) {
        SetLastErrorFromErrno();
        return FALSE;
    }
    if (freeBytes)
        *freeBytes = static_cast<std::int64_t>(vfs.f_bavail) * static_cast<std::int64_t>(vfs.f_frsize);
    if (totalBytes)
        *totalBytes = static_cast<std::int64_t>(vfs.f_blocks) * static_cast<std::int64_t>(vfs.f_frsize);
    return TRUE;
}

// ---- time zone ----------------------------------------------------------------------

namespace {

// Reads a zone name (letters, or <...> quoted).
bool ParseName(const std::string& s, size_t& i, std::string& name)
{
    // The quoted form, such as <+03>, allows digits and signs in the name and leaves i just past
    // the '>'. An unquoted name must have at least three letters.
    name.clear();
    if (i < s.size() && s[i] == '<') {
        const size_t close = s.find('>', i);
        if (close == std::string::npos)
            return false;
        name = s.substr(i + 1, close - i - 1);
        i = close + 1;
        return !name.empty();
    }
    while (i < s.size() && std::isalpha(static_cast<unsigned char>(s[i])))
        name += s[i++];
    return name.size() >= 3;
}

// [+-]hh[:mm[:ss]] in seconds.
bool ParseOffset(const std::string& s, size_t& i, long& seconds)
{
    // Takes up to three colon-separated parts: "-5:30" gives -19800. A colon that is followed by
    // no digits fails. The sign stays as written, and in POSIX a positive offset means west of
    // UTC.
    int sign = 1;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        sign = s[i] == '-' ? -1 : 1;
        ++i;
    }
    if (i >= s.size() || !std::isdigit(static_cast<unsigned char>(s[i])))
        return false;
    long parts[3] = {0, 0, 0};
    for (int p = 0; p < 3; ++p) {
        long v = 0;
        bool digits = false;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
            v = v * 10 + (s[i++] - '0');
            digits = true;
        }
        if (!digits)
            return false;
        parts[p] = v;
        if (p < 2 && i < s.size() && s[i] == ':')
            ++i;
        else
            break;
    }
    seconds = sign * (parts[0] * 3600 + parts[1] * 60 + parts[2]);
    return true;
}

// ",Mm.w.d[/time]"; the other rule forms (Jn, n) have no weekday-of-month
// shape and are refused.
bool ParseRule(const std::string& s, size_t& i, SYSTEMTIME& date)
{
    // Expects the form Mm.w.d: a month from 1 to 12, a week from 1 to 5 where 5 means the last,
    // and a weekday from 0 to 6 where 0 is Sunday. When "/time" is absent, the change happens at
    // 02:00.
    if (i >= s.size() || s[i] != 'M')
        return false;
    ++i;
    int v[3] = {0, 0, 0};
    for (int p = 0; p < 3; ++p) {
        bool digits = false;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
            v[p] = v[p] * 10 + (s[i++] - '0');
            digits = true;
        }
        if (!digits)
            return false;
        if (p < 2) {
            if (i >= s.size() || s[i] != '.')
                return false;
            ++i;
        }
    }
    if (v[0] < 1 || v[0] > 12 || v[1] < 1 || v[1] > 5 || v[2] > 6)
        return false;
    long at = 2 * 3600;
    if (i < s.size() && s[i] == '/') {
        ++i;
        if (!ParseOffset(s, i, at))
            return false;
    }
    // The rule record holds a time of day; times outside one day (allowed by
    // POSIX for a few zones) are clamped to it.
    if (at < 0)
        at = 0;
    if (at > 23 * 3600 + 59 * 60 + 59)
        at = 23 * 3600 + 59 * 60 + 59;
    // The week of the month goes in wDay and the weekday in wDayOfWeek, and the year stays 0. For
    // example, "M3.2.0/2" gives month 3, week 2, Sunday, at 02:00:00.
    date = SYSTEMTIME{};
    date.wMonth = static_cast<WORD>(v[0]);
    date.wDay = static_cast<WORD>(v[1]);
    date.wDayOfWeek = static_cast<WORD>(v[2]);
    date.wHour = static_cast<WORD>(at / 3600);
    date.wMinute = static_cast<WORD>(at / 60 % 60);
    date.wSecond = static_cast<WORD>(at % 60);
    return true;
}

// A TZif file ends with a POSIX rule set between its last two newlines. For data ending in
// "\nEST5EDT,M3.2.0,M11.1.0\n", this returns "EST5EDT,M3.2.0,M11.1.0". Anything that does not
// start with "TZif" and end in a newline gives an empty string.
std::string ReadFooter(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return {};
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (data.size() < 5 || data.compare(0, 4, "TZif") != 0 || data.back() != '\n')
        return {};
    // The search starts before the final newline, so it finds the newline that opens the footer.
    const size_t start = data.rfind('\n', data.size() - 2);
    if (start == std::string::npos)
        return {};
    return data.substr(start + 1, data.size() - start - 2);
}

}  // namespace

// Bias is the standard offset in minutes, positive west of UTC. For "EST5EDT", Bias is 300, and
// the daylight offset defaults to one hour less, so DaylightBias is -60. info is written only on
// success.
bool ParsePosixTimeZone(const std::string& rule, TIME_ZONE_INFORMATION* info)
{
    TIME_ZONE_INFORMATION tz;
    size_t i = 0;
    long stdOffset = 0;
    if (!ParseName(rule, i, tz.StandardName) || !ParseOffset(rule, i, stdOffset))
        return false;
    tz.Bias = static_cast<LONG>(stdOffset / 60);
    if (i < rule.size()) {
        if (!ParseName(rule, i, tz.DaylightName))
            return false;
        long dstOffset = stdOffset - 3600;
        // An explicit daylight offset is read only when the next character is not the comma that
        // starts the rules.
        if (i < rule.size() && rule[i] != ',' && !ParseOffset(rule, i, dstOffset))
            return false;
        tz.DaylightBias = static_cast<LONG>((dstOffset - stdOffset) / 60);
        SYSTEMTIME start, end;
        if (i < rule.size() && rule[i] == ',') {
            ++i;
            if (!ParseRule(rule, i, start) || i >= rule.size() || rule[i] != ',')
                return false;
            ++i;
            if (!ParseRule(rule, i, end))
                return false;
        } else {
            // No rule given: the POSIX default of the US rules.
            start = SYSTEMTIME{0, 3, 0, 2, 2, 0, 0, 0};
            end = SYSTEMTIME{0, 11, 0, 1, 2, 0, 0, 0};
        }
        tz.DaylightDate = start;
        tz.StandardDate = end;
    }
    *info = tz;
    return true;
}

// A leading ':' in TZ is dropped. An absolute name is read as given, and any other name is looked
// up under the zoneinfo folder. When no TZif footer is found there, TZ itself must parse as a
// POSIX rule. Without TZ, /etc/localtime is read, and "UTC0" is used when that fails.
DWORD GetTimeZoneInformation(TIME_ZONE_INFORMATION* info)
{
    std::string rule;
    const char* env = std::getenv("TZ");
    if (env && *env) {
        std::string name = env[0] == ':' ? env + 1 : env;
        const std::string dir = "/usr/share/zoneinfo/";
        rule = ReadFooter(name[0] == '/' ? name : dir + name);
        // This parse only checks that TZ itself is a valid rule. On success the same text is
        // parsed again below.
        if (rule.empty() && !ParsePosixTimeZone(name, info))
            return TIME_ZONE_ID_INVALID;
        if (rule.empty())
            rule = name;
    } else {
        rule = ReadFooter("/etc/localtime");
        if (rule.empty())
            rule = "UTC0";
    }
    if (!ParsePosixTimeZone(rule, info)) {
        *info = TIME_ZONE_INFORMATION{};
        return TIME_ZONE_ID_INVALID;
    }
    // ParseRule and the default rules always set a month from 1 to 12, so a month of 0 means no
    // daylight part was applied.
    if (info->DaylightDate.wMonth == 0)
        return TIME_ZONE_ID_UNKNOWN;
    // Whether daylight time is in effect now comes from the C library's localtime, not from the
    // rules parsed above.
    const time_t now = std::time(nullptr);
    struct tm tm {};
    ::localtime_r(&now, &tm);
    return tm.tm_isdst > 0 ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_STANDARD;
}

// ---- trash ------------------------------------------------------------------------

namespace {

// An unset or empty XDG_DATA_HOME falls back to HOME + "/.local/share". Without HOME, the result
// is "//.local/share".
std::string DataHome()
{
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x)
        return x;
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "/") + "/.local/share";
}

// The folder and any missing parents. The whole path is tried first: the
// trash's folders exist after the first deletion, and a deletion of
// thousands of files then costs one call per folder, not one per level.
bool MakeDirs(const std::string& path, mode_t mode)
{
    // Trailing slashes are trimmed so that mkdir sees the folder's own name; "/" itself stays as
    // it is.
    std::string dir = path;
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    if (dir.empty() || ::mkdir(dir.c_str(), mode) == 0 || errno == EEXIST)
        return true;
    // Only ENOENT, a missing parent, leads to creating the parents and then trying again. Any
    // other error fails at once.
    if (errno != ENOENT)
        return false;
    const size_t slash = dir.find_last_of('/');
    if (slash == std::string::npos || slash == 0 || !MakeDirs(dir.substr(0, slash), mode))
        return false;
    return ::mkdir(dir.c_str(), mode) == 0 || errno == EEXIST;
}

// Letters, digits, '/' and "-_.~" pass through unchanged. Every other byte becomes %XX in
// uppercase hex, so a space gives %20 and a two-byte UTF-8 character gives two escapes.
std::string PercentEncode(const std::string& path)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~')
            out += static_cast<char>(c);
        else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace

std::string HomeTrashDir() { return DataHome() + "/Trash/"; }

BOOL MoveToTrash(const std::string& fileName)
{
    // The folder is resolved, the name is not: a symbolic link goes to the
    // trash itself, never the file it points at.
    std::string name = fileName;
    // Trailing slashes are trimmed so that "dir/" moves the folder itself to the trash.
    while (name.size() > 1 && name.back() == '/')
        name.pop_back();
    const size_t slash = name.find_last_of('/');
    // For example, "a/b/link" gives the resolved folder of "a/b" and the name "link". A bare "x"
    // is resolved against ".".
    const std::string folder = RealPathOf(slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash));
    name = slash == std::string::npos ? name : name.substr(slash + 1);
    const std::string real = folder.empty() || name.empty() || name == "." || name == ".."
        ? std::string()
        : (folder == "/" ? "/" : folder + "/") + name;
    struct stat st {};
    // lstat checks the entry itself, so a dangling link can still go to the trash.
    if (real.empty() || ::lstat(real.c_str(), &st) != 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    std::string trash = HomeTrashDir();
    // The result of MakeDirs is not checked here: the stat below decides which trash to use.
    MakeDirs(trash, 0700);
    struct stat tst {};
    // When the home trash is on another device than the file, the file goes to a .Trash-UID folder
    // at the top of its own mount instead.
    if (::stat(trash.c_str(), &tst) != 0 || tst.st_dev != st.st_dev) {
        // The file lives on another file system: its own top-level trash.
        std::string top = GetMountPointOf(real);
        if (top.empty())
            return FALSE;
        trash = top + ".Trash-" + std::to_string(::getuid()) + "/";
    }
    if (!MakeDirs(trash + "files", 0700) || !MakeDirs(trash + "info", 0700)) {
        SetLastErrorFromErrno();
        return FALSE;
    }
    const std::string base = name;
    // Reserve a unique name by creating its .trashinfo file exclusively.
    int fd = -1;
    // Each try creates the .trashinfo file with O_EXCL, which reserves the name. When "report" is
    // taken, "report.1" and then "report.2" follow, up to 9999 tries.
    for (int n = 1; n < 10000; ++n) {
        fd = ::open((trash + "info/" + name + ".trashinfo").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0)
            break;
        if (errno != EEXIST) {
            SetLastErrorFromErrno();
            return FALSE;
        }
        name = base + "." + std::to_string(n);
    }
    if (fd < 0) {
        SetLastError(ERROR_FILE_EXISTS);
        return FALSE;
    }
    const time_t now = std::time(nullptr);
    struct tm tm {};
    ::localtime_r(&now, &tm);
    char when[32];
    // The deletion date is local time with no zone, in the form 2024-01-31T08:05:09.
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S", &tm);
    const std::string info = "[Trash Info]\nPath=" + PercentEncode(real) + "\nDeletionDate=" + when + "\n";
    const bool written = ::write(fd, info.data(), info.size()) == static_cast<ssize_t>(info.size());
    ::close(fd);
    const std::string infoFile = trash + "info/" + name + ".trashinfo";
    // On failure the info file is removed, so no entry is left that names nothing. A short write
    // is reported as ERROR_DISK_FULL.
    if (!written || !MoveFileA(real, trash + "files/" + name)) {
        const DWORD err = written ? GetLastError() : ERROR_DISK_FULL;
        ::unlink(infoFile.c_str());
        SetLastError(err);
        return FALSE;
    }
    return TRUE;
}

// Returns the number of physical pages times the page size. When sysconf cannot tell either value,
// it returns 4 GiB.
std::uint64_t PhysicalMemorySize()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return std::uint64_t{1} << 32;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

// Rounds the start up and the end down to page boundaries, so only whole pages inside the buffer
// get the advice. With 4096-byte pages, data at 0x1010 and size 0x3000 give 0x2000 to 0x4000. A
// buffer smaller than one page makes no call.
void AdviseLargePages(void* data, std::size_t size)
{
    static const auto pageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (start + pageSize - 1) / pageSize * pageSize;
    const std::uintptr_t end = (start + size) / pageSize * pageSize;
    if (end > first)
        ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}
