/*
 * Basic string, path, file and date-time functions over POSIX calls. Number parsing goes through
 * Trim and strtoll, and every path function splits on '/' by the text alone, without asking the
 * file system. File functions call stat, lstat, mkdir, unlink or link, and on failure set the last
 * error from errno. RenameFile first tries a rename that may not replace, and turns to
 * RenameChangingCase only when that is refused with EEXIST. Date-time values are doubles counting
 * days from 1899-12-30; they pass through civil-day arithmetic for dates and through strftime for
 * the locale's text.
 */
#include "sysutils.h"

#include "win/fileops.h"
#include "win/wintypes.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <dirent.h>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

std::string Format(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    va_list copy;
    va_copy(copy, args);
    // The first call only measures. It reads a copy of the argument list because a va_list that
    // has been read once cannot be read again. When the count is 0 or negative (empty output or an
    // encoding error), the result is "".
    const int needed = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string out;
    if (needed > 0) {
        out.resize(static_cast<size_t>(needed));
        // The size may be out.size() + 1 because std::string keeps a terminating null after its
        // characters, so vsnprintf's own terminator lands there.
        std::vsnprintf(out.data(), out.size() + 1, fmt, args);
    }
    va_end(args);
    return out;
}

std::string IntToStr(long long value) { return std::to_string(value); }

std::string IntToHex(unsigned long long value, int digits)
{
    // The '*' takes digits as the minimum width, padded with zeros, and longer values are never
    // cut: IntToHex(255, 4) gives "00FF" and IntToHex(0x12345, 2) gives "12345".
    return Format("%0*llX", digits, value);
}

bool TryStrToInt(const std::string& text, int& value)
{
    const std::string t = Trim(text);
    if (t.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(t.c_str(), &end, 10);
    // errno catches values beyond long long, end == start means no digits, *end catches trailing
    // text such as "12a", and the range test rejects "3000000000", which fits long long but not
    // int. On any failure value is left untouched.
    if (errno != 0 || end == t.c_str() || *end != '\0' || v < INT_MIN || v > INT_MAX)
        return false;
    value = static_cast<int>(v);
    return true;
}

int StrToInt(const std::string& text)
{
    int value = 0;
    if (!TryStrToInt(text, value))
        throw EConvertError("'" + text + "' is not a valid integer value");
    return value;
}

int StrToIntDef(const std::string& text, int defaultValue)
{
    int value = 0;
    return TryStrToInt(text, value) ? value : defaultValue;
}

int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string LowerCase(std::string_view text)
{
    std::string out(text);
    // Works byte by byte, so a multi-byte UTF-8 letter is never mapped as one character;
    // AnsiLowerCase does that.
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string UpperCase(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string Trim(std::string_view text)
{
    size_t b = 0, e = text.size();
    // Every byte up to ' ' counts as blank, including tabs, line breaks, other control characters
    // and NUL.
    while (b < e && static_cast<unsigned char>(text[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ')
        --e;
    return std::string(text.substr(b, e - b));
}

bool SameText(std::string_view a, std::string_view b) { return LowerCase(a) == LowerCase(b); }

int Pos(std::string_view needle, std::string_view haystack)
{
    const size_t p = haystack.find(needle);
    // An empty needle is found at offset 0 and so gives 1.
    return p == std::string_view::npos ? 0 : static_cast<int>(p) + 1;
}

std::string ExtractFilePath(const std::string& fileName)
{
    const size_t p = fileName.rfind(PathDelim);
    return p == std::string::npos ? std::string() : fileName.substr(0, p + 1);
}

std::string ExtractFileDir(const std::string& fileName)
{
    const size_t p = fileName.rfind(PathDelim);
    if (p == std::string::npos)
        return {};
    // A name directly under the root keeps the root: "/etc" gives "/", "a/b" gives "a", and "name"
    // gives "".
    return p == 0 ? std::string("/") : fileName.substr(0, p);
}

std::string ExtractFileName(const std::string& fileName)
{
    const size_t p = fileName.rfind(PathDelim);
    return p == std::string::npos ? fileName : fileName.substr(p + 1);
}

std::string ExtractFileExt(const std::string& fileName)
{
    // Searching for '/' too keeps a dot in a folder name from counting: "dir.d/file" has no
    // extension, "a/b.tar.gz" gives ".gz", and ".bashrc" gives ".bashrc" whole.
    const size_t p = fileName.find_last_of("./");
    if (p == std::string::npos || fileName[p] != '.')
        return {};
    return fileName.substr(p);
}

std::string ChangeFileExt(const std::string& fileName, const std::string& ext)
{
    const size_t p = fileName.find_last_of("./");
    if (p == std::string::npos || fileName[p] != '.')
        return fileName + ext;
    return fileName.substr(0, p) + ext;
}

std::string IncludeTrailingPathDelimiter(const std::string& path)
{
    if (!path.empty() && path.back() == PathDelim)
        return path;
    return path + PathDelim;
}

std::string ExcludeTrailingPathDelimiter(const std::string& path)
{
    // The size test keeps "/" itself as the root instead of emptying it.
    if (path.size() > 1 && path.back() == PathDelim)
        return path.substr(0, path.size() - 1);
    return path;
}

std::string GetCurrentDir()
{
    std::string buffer(PATH_MAX, '\0');
    // Starts at PATH_MAX and doubles on ERANGE; any other failure, such as a removed working
    // folder, gives "/".
    while (!::getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE)
            return "/";
        buffer.resize(buffer.size() * 2);
    }
    buffer.resize(std::strlen(buffer.c_str()));
    return buffer;
}

std::string ExpandFileName(const std::string& fileName)
{
    if (fileName.empty())
        return fileName;
    const std::string full = fileName[0] == PathDelim ? fileName : IncludeTrailingPathDelimiter(GetCurrentDir()) + fileName;
    std::vector<std::string> steps;
    size_t at = 0;
    // Using <= reads the step after the last delimiter; when full ends with '/' that step is empty
    // and is skipped. ".." at the root stays at the root.
    while (at <= full.size()) {
        const size_t next = std::min(full.find(PathDelim, at), full.size());
        const std::string step = full.substr(at, next - at);
        if (step == "..") {
            if (!steps.empty())
                steps.pop_back();
        } else if (!step.empty() && step != ".") {
            steps.push_back(step);
        }
        at = next + 1;
    }
    std::string out;
    for (const std::string& step : steps)
        out += PathDelim + step;
    if (out.empty())
        return std::string(1, PathDelim);
    const char last = full.back();
    // A name ending in '/', "." or ".." names a folder and keeps a trailing delimiter:
    // "/a/b/../c/./d/" gives "/a/c/d/", and "/a/b/.." gives "/a/".
    const bool folderForm = last == PathDelim || full.ends_with("/.") || full.ends_with("/..") || full == "." || full == "..";
    if (folderForm)
        out += PathDelim;
    return out;
}

bool FileExists(const std::string& fileName)
{
    struct stat st {};
    // stat follows links, so a link to a file counts and a link that leads nowhere does not.
    return ::stat(fileName.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& dirName)
{
    struct stat st {};
    return !dirName.empty() && ::stat(dirName.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsSymbolicLink(const std::string& name)
{
    struct stat st {};
    return !name.empty() && ::lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool ForceDirectories(const std::string& dirName)
{
    const std::string dir = ExcludeTrailingPathDelimiter(dirName);
    if (dir.empty())
        return false;
    if (DirectoryExists(dir))
        return true;
    const std::string parent = ExtractFileDir(dir);
    // Recurses up the parents until one exists. For a relative single name the parent is "", so
    // only that folder is made.
    if (!parent.empty() && parent != dir && !ForceDirectories(parent))
        return false;
    // EEXIST is accepted because another process may create the folder meanwhile; DirectoryExists
    // then still refuses a file of that name.
    if (::mkdir(dir.c_str(), 0777) == 0 || errno == EEXIST)
        return DirectoryExists(dir);
    SetLastErrorFromErrno();
    return false;
}

bool DeleteFile(const std::string& fileName)
{
    if (::unlink(fileName.c_str()) == 0)
        return true;
    SetLastErrorFromErrno();
    return false;
}

namespace {

// True when newName reaches the entry oldName names only through the file
// system's disregard of letter case: the folder lists the old spelling and
// no entry spelled as the new name, and no entry but the old one is the new
// name in other letter case. FUSE file systems give each spelling an inode
// number of its own, so the inodes cannot tell.
bool ListingHasOneEntryFor(const std::string& folder, const std::string& oldBase, const std::string& newBase)
{
    // A name without a folder part is listed in the working folder.
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return false;
    const std::string folded = AnsiLowerCase(newBase);
    bool old = false;
    bool other = false;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == oldBase)
            old = true;
        else if (name == newBase || AnsiLowerCase(name) == folded)
            other = true;
    }
    ::closedir(dir);
    return old && !other;
}

// On a file system that ignores letter case (vfat, exfat, FAT and NTFS
// through FUSE) a new name that differs from the old one in case alone
// finds the file itself, so a rename that may not replace refuses it, and a
// plain rename may do nothing. Only then, when both names lead to one entry
// of one folder (one inode with one link, or one folder; or a listing that
// holds the old spelling alone), the file goes through a temporary name
// beside it. A failed second step takes the old name back. Answers false
// with errno set: EEXIST when the names lead to two entries.
bool RenameChangingCase(const std::string& oldName, const std::string& newName)
{
    const std::string folder = ExtractFilePath(oldName);
    struct stat a {}, b {};
    const bool bothThere = folder == ExtractFilePath(newName) && ::lstat(oldName.c_str(), &a) == 0
        && ::lstat(newName.c_str(), &b) == 0;
    // One inode with one link, or a folder, is one entry. A file with st_nlink above 1 may be a
    // second hard link, so it needs the case-blind name test and the listing instead.
    const bool oneEntry = bothThere
        && ((a.st_dev == b.st_dev && a.st_ino == b.st_ino && (S_ISDIR(a.st_mode) || a.st_nlink == 1))
            || (AnsiLowerCase(ExtractFileName(oldName)) == AnsiLowerCase(ExtractFileName(newName))
                && ListingHasOneEntryFor(folder, ExtractFileName(oldName), ExtractFileName(newName))));
    if (!oneEntry) {
        errno = EEXIST;
        return false;
    }
    // The pid and the attempt number make the temporary name; EEXIST on it only means the name is
    // taken, so the next number is tried, at most 100 times.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temp = folder + Format(".vistrel-rename-%d-%d", static_cast<int>(::getpid()), attempt);
        if (RenameNoReplace(oldName, temp) != 0) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        if (RenameNoReplace(temp, newName) == 0)
            return true;
        // errno is kept across the step that takes the old name back, so the caller sees why the
        // second step failed.
        const int err = errno;
        RenameNoReplace(temp, oldName);
        errno = err;
        return false;
    }
    errno = EEXIST;
    return false;
}

} // namespace

bool RenameFile(const std::string& oldName, const std::string& newName)
{
    // Only a target that already exists leads to the case-change path, for example renaming
    // "Readme" to "README" on a file system that ignores letter case.
    if (RenameNoReplace(oldName, newName) == 0 || (errno == EEXIST && RenameChangingCase(oldName, newName)))
        return true;
    SetLastErrorFromErrno();
    return false;
}

bool CreateHardLink(const std::string& newName, const std::string& existingName)
{
    // link takes the existing name first, the reverse of this function's parameters.
    if (::link(existingName.c_str(), newName.c_str()) == 0)
        return true;
    SetLastErrorFromErrno();
    return false;
}

std::int64_t FileSizeOf(const std::string& fileName)
{
    struct stat st {};
    // stat follows links; a folder gives its own st_size.
    if (::stat(fileName.c_str(), &st) != 0)
        return -1;
    return st.st_size;
}


std::string ExeName()
{
    char buf[PATH_MAX];
    // readlink writes no terminator, so the length it returns builds the string; 0 or failure
    // gives "".
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return {};
    return std::string(buf, static_cast<size_t>(n));
}

std::string ExeDir() { return ExtractFilePath(ExeName()); }

namespace {
// Days from 1899-12-30 to 1970-01-01.
constexpr double kUnixEpochDays = 25569.0;

// Days since 1970-01-01 of a proleptic Gregorian date.
long long DaysFromCivil(long long y, unsigned m, unsigned d)
{
    // Years are counted from March so that a leap day falls last. Example: 2000-03-01 has era 5,
    // yoe 0 and doy 0, and 5 × 146097 − 719468 gives 11017.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

void CivilFromDays(long long z, int& y, int& m, int& d)
{
    // The inverse of DaysFromCivil. Example: 0 becomes z 719468, era 4, doe 135080, yoe 369 and
    // doy 306; then mp is 10, d is 1 and m is 1, and the year is 1969 + 1 = 1970.
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long yy = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yy + (m <= 2));
}

std::tm ToTm(TDateTime value)
{
    std::tm tm {};
    int y, mo, d, h, mi, s, ms;
    DecodeDate(value, y, mo, d);
    DecodeTime(value, h, mi, s, ms);
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    // Milliseconds are dropped, and -1 sets no daylight-saving flag.
    tm.tm_isdst = -1;
    return tm;
}

std::string Strftime(const char* fmt, const std::tm& tm)
{
    char buf[128];
    // strftime returns 0 when the text does not fit in 128 bytes, and the result is then "".
    const size_t n = std::strftime(buf, sizeof buf, fmt, &tm);
    return std::string(buf, n);
}
}

TDateTime EncodeDate(int year, int month, int day)
{
    // Month and day are not range-checked. EncodeDate(1970, 1, 1) gives 25569.
    return static_cast<double>(DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day))) + kUnixEpochDays;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec)
{
    // EncodeTime(12, 0, 0, 0) gives 0.5.
    return (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + msec) / 86400000.0;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day)
{
    // floor takes a negative value to the earlier day, and the fraction counts forward from it:
    // -1.25 is 1899-12-28 at 18:00.
    const long long days = static_cast<long long>(std::floor(value)) - static_cast<long long>(kUnixEpochDays);
    CivilFromDays(days, year, month, day);
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec)
{
    const double frac = value - std::floor(value);
    long long ms = std::llround(frac * 86400000.0);
    // A fraction within half a millisecond of midnight would round to a full day, which DecodeDate
    // does not see, so it is held at 23:59:59.999.
    if (ms >= 86400000)
        ms = 86399999;
    hour = static_cast<int>(ms / 3600000);
    minute = static_cast<int>(ms / 60000 % 60);
    second = static_cast<int>(ms / 1000 % 60);
    msec = static_cast<int>(ms % 1000);
}

TDateTime UnixToLocalDateTime(std::time_t t)
{
    std::tm tm {};
    ::localtime_r(&t, &tm);
    return EncodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday) + EncodeTime(tm.tm_hour, tm.tm_min, tm.tm_sec, 0);
}

TDateTime Now() { return UnixToLocalDateTime(std::time(nullptr)); }

std::string DateToStr(TDateTime value) { return Strftime("%x", ToTm(value)); }
std::string TimeToStr(TDateTime value) { return Strftime("%X", ToTm(value)); }

std::string DateTimeToStr(TDateTime value)
{
    // Values from 0 up to but not including 1 carry no date, so 0 itself prints as a time.
    if (value < 1 && value >= 0)
        return TimeToStr(value);
    if (value == std::floor(value))
        return DateToStr(value);
    return DateToStr(value) + " " + TimeToStr(value);
}

std::string OleErrorText(std::int32_t hr)
{
    // Codes of the form 0x8007xxxx carry a Windows error code in their low 16 bits, so that code's
    // own message is used.
    if ((static_cast<std::uint32_t>(hr) & 0xFFFF0000u) == 0x80070000u)
        return SysErrorMessage(static_cast<DWORD>(hr) & 0xFFFFu);
    switch (hr) {
    case E_FAIL:
        return "Unspecified error";
    case E_NOTIMPL:
        return "Not implemented";
    case E_NOINTERFACE:
        return "No such interface supported";
    case E_POINTER:
        return "Invalid pointer";
    case E_UNEXPECTED:
        return "Catastrophic failure";
    case REGDB_E_CLASSNOTREG:
        return "Class not registered";
    default:
        return Format("OLE error %08X", static_cast<unsigned>(hr));
    }
}

void OleCheck(std::int32_t hr)
{
    // FAILED is true for a negative result, the ones whose severity bit is set.
    if (FAILED(hr))
        throw EOleSysError(OleErrorText(hr), hr);
}
