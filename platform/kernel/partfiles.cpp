#include "partfiles.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::string_view kPrefix = ".vistrel-";
constexpr std::string_view kSuffix = ".part";

// A run of decimal digits without a leading zero, of at most max digits.
bool IsNumber(std::string_view text, size_t max)
{
    if (text.empty() || text.size() > max || (text[0] == '0' && text.size() > 1))
        return false;
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// When the process pid started, in seconds since 1970; false when it
// cannot be read.
bool ProcessStart(pid_t pid, double& start)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return false;
    // The name in parentheses may hold blanks and parentheses of its own:
    // the fields go on after the last ')'. The start is the 22nd field,
    // the 20th after the name, in clock ticks since the system started.
    const size_t close = line.rfind(')');
    if (close == std::string::npos)
        return false;
    std::istringstream fields(line.substr(close + 1));
    std::string field;
    unsigned long long ticks = 0;
    for (int i = 3; i <= 22; ++i) {
        if (!(fields >> field))
            return false;
        if (i == 22)
            ticks = std::strtoull(field.c_str(), nullptr, 10);
    }
    std::ifstream system("/proc/stat");
    long long boot = -1;
    for (std::string key; system >> key;) {
        if (key == "btime") {
            system >> boot;
            break;
        }
        std::getline(system, key);
    }
    const long hz = ::sysconf(_SC_CLK_TCK);
    if (boot < 0 || hz <= 0)
        return false;
    start = static_cast<double>(boot) + static_cast<double>(ticks) / static_cast<double>(hz);
    return true;
}

}  // namespace

std::string PartFileName(pid_t pid, unsigned n)
{
    return std::string(kPrefix) + std::to_string(pid) + "-" + std::to_string(n) + std::string(kSuffix);
}

pid_t PartFileWriter(std::string_view name)
{
    if (name.size() <= kPrefix.size() + kSuffix.size() || name.substr(0, kPrefix.size()) != kPrefix ||
        name.substr(name.size() - kSuffix.size()) != kSuffix)
        return 0;
    const std::string_view middle = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
    const size_t dash = middle.find('-');
    if (dash == std::string_view::npos || !IsNumber(middle.substr(0, dash), 9) ||
        !IsNumber(middle.substr(dash + 1), 10))
        return 0;
    const long pid = std::strtol(std::string(middle.substr(0, dash)).c_str(), nullptr, 10);
    return pid > 0 ? static_cast<pid_t>(pid) : 0;
}

bool PartWriterGone(pid_t pid, long long modified)
{
    if (pid <= 0)
        return false;
    if (::kill(pid, 0) != 0 && errno == ESRCH)
        return true;
    // The number is in use. It is another process's only when that one
    // started after the file last changed: the writer started before it
    // wrote. The clocks of the two times differ by parts of a second (and
    // the system's start is kept in whole seconds): a process that started
    // within two seconds of the change may be the writer.
    double start = 0;
    if (!ProcessStart(pid, start))
        return false;
    return start > static_cast<double>(modified) + 2.0;
}

int RemoveStaleParts(int dir)
{
    const int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    DIR* listing = ::fdopendir(fd);
    if (!listing) {
        ::close(fd);
        return 0;
    }
    const pid_t self = ::getpid();
    const uid_t user = ::geteuid();
    int removed = 0;
    while (const dirent* e = ::readdir(listing)) {
        const pid_t writer = PartFileWriter(e->d_name);
        // This process's own are files of a run going on.
        if (writer == 0 || writer == self)
            continue;
        struct stat st {};
        if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) || st.st_uid != user)
            continue;
        if (!PartWriterGone(writer, static_cast<long long>(st.st_mtim.tv_sec)))
            continue;
        if (::unlinkat(fd, e->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(listing);
    return removed;
}
