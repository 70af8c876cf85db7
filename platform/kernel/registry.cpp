/*
 * Keeps registry keys and values in one text file under the user's config folder, each key a
 * section named by its root and its normalised path. Every TRegistry call reads the whole store
 * afresh with ReadStore, and each write rewrites it whole, so instances share nothing but the
 * file. OpenKey only records the section in m_current, which the later reads and writes need.
 * SystemParametersInfoA reads the wallpaper values through a TRegistry and applies them by running
 * gsettings through RunProgram. When it fails, it leaves the reason in g_wallpaperFailure for
 * WallpaperFailureText.
 */
#include "kernel/registry.h"

#include "rtl/classes.h"
#include "rtl/sysutils.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <cctype>
#include <csignal>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

std::string XdgFolder(const char* variable, const char* fallback)
{
    // Only an absolute value counts. An empty or relative one falls back to HOME, or to "/" when
    // HOME is unset or empty.
    if (const char* x = std::getenv(variable); x && *x == '/')
        return x;
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/") + "/" + fallback;
}

const char* RootName(HKEY root)
{
    switch (root) {
    case HKEY_CLASSES_ROOT: return "HKEY_CLASSES_ROOT";
    case HKEY_CURRENT_USER: return "HKEY_CURRENT_USER";
    case HKEY_LOCAL_MACHINE: return "HKEY_LOCAL_MACHINE";
    }
    // Any other root has no name, so Section answers "" and every key under it is refused.
    return nullptr;
}

// The store's text: a "[section]" line per key, then "name=value" lines.
// Backslash, line feed, carriage return, '=' and '[' at the start of a name
// are written as escapes, so any value reads back as it was written. A
// binary value is written as "\x" and two hexadecimal digits a byte, which
// no escaped string begins with (a backslash of a string is doubled).
struct StoreValue {
    std::string data;
    bool binary = false;
};
using Store = std::map<std::string, std::map<std::string, StoreValue>>;

std::string Escape(const std::string& s)
{
    std::string out;
    for (char c : s) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '=': out += "\\e"; break;
        // '[' is escaped, so a name line never starts with '['. ']' is escaped too, so no value
        // line ends in ']', and no "name=value" line can be taken for a section header.
        case '[': out += "\\b"; break;
        case ']': out += "\\c"; break;
        default: out += c;
        }
    }
    return out;
}

std::string Unescape(const std::string& s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // A lone backslash at the very end is kept as it is. An unknown escape, such as a doubled
        // backslash, yields its second character.
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        switch (s[++i]) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 'e': out += '='; break;
        case 'b': out += '['; break;
        case 'c': out += ']'; break;
        default: out += s[i];
        }
    }
    return out;
}

StoreValue ParseValue(const std::string& text)
{
    // Only an even length can hold whole byte pairs: "\x0aff" reads as the two bytes 0x0a and
    // 0xff.
    if (text.size() >= 2 && text[0] == '\\' && text[1] == 'x' && text.size() % 2 == 0) {
        StoreValue value {std::string(), true};
        for (std::size_t i = 2; i < text.size(); i += 2) {
            const int high = HexDigitValue(text[i]), low = HexDigitValue(text[i + 1]);
            // A character that is not a hex digit (a negative answer) makes the whole text read as
            // an escaped string.
            if (high < 0 || low < 0)
                return {Unescape(text), false};
            value.data += static_cast<char>(high * 16 + low);
        }
        return value;
    }
    return {Unescape(text), false};
}

std::string FormatValue(const StoreValue& value)
{
    if (!value.binary)
        return Escape(value.data);
    static const char hex[] = "0123456789abcdef";
    std::string out = "\\x";
    for (unsigned char c : value.data) {
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

// A missing or unreadable store reads as empty; lines it cannot place are
// dropped.
Store ReadStore()
{
    Store store;
    std::string text;
    try {
        text = ReadWholeFile(RegistryStorePath());
    } catch (const Exception&) {
        return store;
    }
    std::istringstream in(text);
    std::string line, section;
    while (std::getline(in, line)) {
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            section = Unescape(line.substr(1, line.size() - 2));
            // Touching the section keeps a key with no values, so a key OpenKey created survives a
            // read.
            store[section];
            continue;
        }
        const std::size_t eq = line.find('=');
        // Lines before the first section, or without '=', are dropped. The first '=' splits the
        // line, since an escaped name holds none.
        if (section.empty() || eq == std::string::npos)
            continue;
        store[section][Unescape(line.substr(0, eq))] = ParseValue(line.substr(eq + 1));
    }
    return store;
}

void WriteStore(const Store& store)
{
    std::string text;
    for (const auto& [section, values] : store) {
        text += "[" + Escape(section) + "]\n";
        for (const auto& [name, value] : values)
            text += Escape(name) + "=" + FormatValue(value) + "\n";
    }
    const std::string path = RegistryStorePath();
    // The store's folder is made first, so the very first write also works.
    ForceDirectories(path.substr(0, path.find_last_of('/')));
    WriteFileAtomically(path, text);
}

std::string NormaliseKey(const std::string& key)
{
    // Example: "\Software\App\" becomes "Software\App"; inner backslashes stay.
    std::size_t a = 0, b = key.size();
    while (a < b && key[a] == '\\')
        ++a;
    while (b > a && key[b - 1] == '\\')
        --b;
    return key.substr(a, b - a);
}

// What running a program came to.
enum class RunResult { Ran, Failed, Missing };

// Runs a program found on PATH with its arguments, without a shell: Ran when
// it exited with 0 within the time allowed, Missing when it could not be
// started. Its output goes to output when one is given (a few kilobytes at
// most are kept), and nowhere otherwise.
RunResult RunProgram(const std::vector<std::string>& args, std::string* output = nullptr)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    // posix_spawnp needs the argument list to end with a null pointer.
    argv.push_back(nullptr);
    int pipeFds[2] = {-1, -1};
    // The pipe is non-blocking, so drain can empty it while polling, without waiting on the child.
    if (output && ::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        return RunResult::Failed;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (output)
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end, so reads can reach end of file once the child has closed
    // its own.
    if (output)
        ::close(pipeFds[1]);
    const auto drain = [&] {
        char buffer[4096];
        ssize_t n;
        while (output && (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
            if (output->size() < 65536)
                output->append(buffer, static_cast<size_t>(n));
    };
    if (rc != 0) {
        if (output)
            ::close(pipeFds[0]);
        // posix_spawnp answers an error number rather than setting errno. A program that is not
        // found or not executable counts as Missing.
        return rc == ENOENT || rc == EACCES ? RunResult::Missing : RunResult::Failed;
    }
    // gsettings answers at once; one that hangs (a settings service that
    // does not respond) is given up after ten seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status = 0;
    bool done = false;
    for (;;) {
        drain();
        // Polling with WNOHANG every 5 ms keeps the pipe drained and the deadline checked while
        // the child runs; reading on past 65536 kept bytes throws the rest away, so a child never
        // stalls on a full pipe.
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid) {
            done = true;
            break;
        }
        // EINTR retries; any other waitpid error ends the wait with done false, which answers
        // Failed.
        if (ended < 0 && errno != EINTR)
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A final drain takes what the child wrote just before it exited.
    drain();
    if (output)
        ::close(pipeFds[0]);
    return done && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? RunResult::Ran : RunResult::Failed;
}

// Whether a session bus (D-Bus) can be reached, through which the desktop's
// settings service is asked.
bool SessionBusReachable()
{
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
        return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st {};
    // Without an address in the environment, the bus is looked for as a socket named "bus" in
    // XDG_RUNTIME_DIR.
    return runtime && *runtime && ::stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

std::string g_wallpaperFailure;

BOOL WallpaperFailed(const std::string& why)
{
    // Records the reason for WallpaperFailureText and answers FALSE, so a caller can return the
    // call directly.
    g_wallpaperFailure = why;
    return FALSE;
}

// A file URI for a path: bytes other than unreserved ones and '/' are
// percent-escaped.
std::string FileUri(const std::string& path)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~')
            uri += static_cast<char>(c);
        else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri;
}

}  // namespace

std::string RegistryStorePath() { return XdgFolder("XDG_CONFIG_HOME", ".config") + "/vistrel/registry"; }

TRegistry::TRegistry() = default;
TRegistry::~TRegistry() = default;

std::string TRegistry::Section(const std::string& key) const
{
    const char* root = RootName(RootKey);
    // Example: under HKEY_CURRENT_USER, "\Control Panel\Desktop" gives the section
    // "HKEY_CURRENT_USER\Control Panel\Desktop".
    return root ? std::string(root) + "\\" + NormaliseKey(key) : std::string();
}

bool TRegistry::OpenKey(const std::string& key, bool canCreate)
{
    const std::string section = Section(key);
    if (section.empty())
        return false;
    Store store = ReadStore();
    // A created key is written at once, so it exists even if no value is ever set. When that write
    // fails, no key is left open.
    if (!store.count(section)) {
        if (!canCreate)
            return false;
        store[section];
        try {
            WriteStore(store);
        } catch (const Exception&) {
            return false;
        }
    }
    m_current = section;
    return true;
}

void TRegistry::CloseKey() { m_current.clear(); }

bool TRegistry::KeyExists(const std::string& key)
{
    const std::string section = Section(key);
    return !section.empty() && ReadStore().count(section) != 0;
}

bool TRegistry::ValueExists(const std::string& name)
{
    if (m_current.empty())
        return false;
    const Store store = ReadStore();
    auto it = store.find(m_current);
    return it != store.end() && it->second.count(name) != 0;
}

void TRegistry::Write(const std::string& name, const std::string& data, bool binary)
{
    if (m_current.empty())
        throw ERegistryException("Failed to set data for '" + name + "'");
    Store store = ReadStore();
    // A read-modify-write of the whole file: a value of the same name is replaced, and its type
    // may change with it.
    store[m_current][name] = StoreValue {data, binary};
    try {
        WriteStore(store);
    } catch (const Exception&) {
        throw ERegistryException("Failed to set data for '" + name + "'");
    }
}

bool TRegistry::Read(const std::string& name, std::string& data, bool& binary)
{
    if (m_current.empty())
        return false;
    const Store store = ReadStore();
    auto it = store.find(m_current);
    if (it == store.end())
        return false;
    auto v = it->second.find(name);
    if (v == it->second.end())
        return false;
    data = v->second.data;
    binary = v->second.binary;
    return true;
}

void TRegistry::WriteString(const std::string& name, const std::string& value) { Write(name, value, false); }

std::string TRegistry::ReadString(const std::string& name)
{
    std::string data;
    bool binary = false;
    if (!Read(name, data, binary))
        return {};
    if (binary)
        throw ERegistryException("Invalid data type for '" + name + "'");
    return data;
}

int TRegistry::GetDataSize(const std::string& name)
{
    std::string data;
    bool binary = false;
    if (!Read(name, data, binary))
        return -1;
    // A string counts its terminator: "abc" gives 4, while three binary bytes give 3.
    return static_cast<int>(data.size()) + (binary ? 0 : 1);
}

int TRegistry::ReadBinaryData(const std::string& name, void* buffer, int bufferSize)
{
    std::string data;
    bool binary = false;
    // A negative bufferSize is taken as 0, so only empty data fits. Missing values, string values
    // and values too large all raise the same exception.
    if (!Read(name, data, binary) || !binary || data.size() > static_cast<std::size_t>(std::max(bufferSize, 0)))
        throw ERegistryException("Invalid data type for '" + name + "'");
    // Empty data copies nothing, so buffer may then be null.
    if (!data.empty())
        std::memcpy(buffer, data.data(), data.size());
    return static_cast<int>(data.size());
}

void TRegistry::WriteBinaryData(const std::string& name, const void* buffer, int size)
{
    // A negative size writes an empty binary value.
    Write(name, std::string(static_cast<const char*>(buffer), static_cast<std::size_t>(std::max(size, 0))), true);
}

UINT GetWindowsDirectoryA(char* buffer, UINT size)
{
    const std::string folder = XdgFolder("XDG_DATA_HOME", ".local/share") + "/vistrel";
    if (!ForceDirectories(folder))
        return 0;
    // Example: for a 28-character folder, size 28 answers 29 and copies nothing; size 29 copies it
    // and answers 28. A null buffer only asks for the size.
    if (!buffer || folder.size() + 1 > size)
        return static_cast<UINT>(folder.size() + 1);
    std::memcpy(buffer, folder.c_str(), folder.size() + 1);
    return static_cast<UINT>(folder.size());
}

BOOL SystemParametersInfoA(UINT action, UINT, void* value, UINT)
{
    // The reason is cleared first, so a success leaves "".
    g_wallpaperFailure.clear();
    if (action != SPI_SETDESKWALLPAPER) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WallpaperFailed("The setting is not one this program can make.");
    }
    TRegistry reg;
    // With no stored key, only an explicit path can go on. ReadString on the unopened registry
    // then answers "", so tiling and style fall back to centered.
    if (!reg.OpenKey("Control Panel\\Desktop", false) && !value)
        return WallpaperFailed("No wallpaper is chosen.");
    const std::string picture = value ? static_cast<const char*>(value) : reg.ReadString("WallPaper");
    const bool tiled = reg.ReadString("TileWallPaper") == "1";
    const std::string style = reg.ReadString("WallPaperStyle");
    // Tiling wins over the style. Only style "2" stretches; any other style gives centered.
    const char* options = tiled ? "wallpaper" : style == "2" ? "stretched" : "centered";
    if (picture.empty())
        return WallpaperFailed("No wallpaper is chosen.");
    const std::string uri = FileUri(picture);
    const char* schema = "org.gnome.desktop.background";
    std::string keys;
    // Listing the schema's keys checks both gsettings and the schema before anything is changed.
    switch (RunProgram({"gsettings", "list-keys", schema}, &keys)) {
    case RunResult::Missing:
        return WallpaperFailed("The desktop's settings tool (gsettings) is not installed.");
    case RunResult::Failed:
        return WallpaperFailed("This desktop has no background settings (" + std::string(schema) + ").");
    case RunResult::Ran: break;
    }
    // The values are set in this order, and the first failing command stops the rest; args[3]
    // names its key.
    for (const std::vector<std::string>& args : {
             std::vector<std::string> {"gsettings", "set", schema, "picture-options", options},
             std::vector<std::string> {"gsettings", "set", schema, "picture-uri", uri},
             std::vector<std::string> {"gsettings", "set", schema, "picture-uri-dark", uri},
         })
        if (RunProgram(args) != RunResult::Ran)
            return WallpaperFailed("The desktop's settings tool (gsettings) failed to set " + args[3] + ".");
    // gsettings answers success even where nothing took the values (no
    // session bus to reach the settings service): they are read back.
    const auto kept = [&](const char* key, const std::string& expected) {
        std::string now;
        if (RunProgram({"gsettings", "get", schema, key}, &now) != RunResult::Ran)
            return false;
        while (!now.empty() && (now.back() == '\n' || now.back() == '\r'))
            now.pop_back();
        // gsettings prints a string value in single quotes: "centered" reads back as "'centered'".
        return now == "'" + expected + "'";
    };
    // Only picture-uri and picture-options are read back; picture-uri-dark is not checked.
    if (!kept("picture-uri", uri) || !kept("picture-options", options))
        return WallpaperFailed(SessionBusReachable()
                ? "The desktop's settings did not keep the new wallpaper."
                : "There is no session bus (D-Bus) to reach the desktop's settings through.");
    return TRUE;
}

std::string WallpaperFailureText() { return g_wallpaperFailure; }
