// The paths and names of the namespace's items: paths taken apart and put
// together, the canonical route of a path and its item list, the texts of
// names and columns, renaming, and the path of an item list.
#include "shlfolder_p.h"
#include "shlmounts.h"
#include "shlobj.h"
#include "shlui_p.h"

#include "rtl/sysutils.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace shellns {

HRESULT HResultFromErrno(int err) { return HRESULT_FROM_WIN32(Win32ErrorFromErrno(err)); }

std::string NormalisePath(const std::string& path)
{
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < path.size()) {
        while (i < path.size() && path[i] == '/')
            ++i;
        const size_t start = i;
        while (i < path.size() && path[i] != '/')
            ++i;
        if (i == start)
            break;
        std::string part = path.substr(start, i - start);
        if (part == ".")
            continue;
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        parts.push_back(std::move(part));
    }
    std::string out;
    for (const auto& p : parts)
        out += "/" + p;
    return out.empty() ? "/" : out;
}

std::string JoinPath(const std::string& folder, std::string_view name)
{
    std::string out = folder;
    if (out.empty() || out.back() != '/')
        out.push_back('/');
    out.append(name);
    return out;
}

std::string BaseName(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsUnder(const std::string& path, const std::string& folder)
{
    if (folder == "/")
        return !path.empty() && path[0] == '/';
    return path.compare(0, folder.size(), folder) == 0 && (path.size() == folder.size() || path[folder.size()] == '/');
}

bool IsDirectory(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string SizeText(std::uint64_t bytes)
{
    std::uint64_t kb = bytes / 1024 + (bytes % 1024 ? 1 : 0);
    std::string digits = std::to_string(kb);
    std::string grouped;
    for (size_t k = 0; k < digits.size(); ++k) {
        if (k && (digits.size() - k) % 3 == 0)
            grouped.push_back(',');
        grouped.push_back(digits[k]);
    }
    return grouped + "KB";
}

std::string ModifiedText(std::int64_t mtimeNs)
{
    const TDateTime t = UnixToLocalDateTime(static_cast<std::time_t>(mtimeNs / 1000000000));
    return DateToStr(t) + " " + TimeToStr(t);
}

// A text that fits the record's own buffer goes there (its bytes as they
// are: the ANSI code page is UTF-8), so a name costs no allocation; a longer
// one is allocated wide.
HRESULT SetStrRet(STRRET* name, std::string_view text)
{
    if (text.size() < sizeof name->cStr && text.find('\0') == std::string_view::npos) {
        name->uType = STRRET_CSTR;
        std::memcpy(name->cStr, text.data(), text.size());
        name->cStr[text.size()] = 0;
        return S_OK;
    }
    name->uType = STRRET_WSTR;
    name->pOleStr = ShellAllocWide(text);
    return name->pOleStr ? S_OK : E_OUTOFMEMORY;
}

namespace {

ShellDrive DriveHolding(const std::string& path, const std::vector<ShellDrive>& drives)
{
    const ShellDrive* best = nullptr;
    for (const auto& d : drives)
        if (IsUnder(path, d.mountPoint) && (!best || d.mountPoint.size() > best->mountPoint.size()))
            best = &d;
    if (best)
        return *best;
    ShellDrive root;  // a mount table without "/" still has the root folder
    root.mountPoint = "/";
    root.type = DRIVE_FIXED;
    return root;
}

} // namespace

Route RouteOf(const std::string& absolutePath)
{
    Route r;
    const std::string path = NormalisePath(absolutePath);
    const std::string home = HomeFolder();
    std::string rest;
    if (!home.empty() && home != "/" && IsUnder(path, home)) {
        r.viaHome = true;
        r.root = home;
    } else {
        r.root = DriveHolding(path, ShellCurrentDrives()).mountPoint;
    }
    rest = path.substr(r.root == "/" ? 0 : r.root.size());
    size_t i = 0;
    while (i < rest.size()) {
        while (i < rest.size() && rest[i] == '/')
            ++i;
        const size_t start = i;
        while (i < rest.size() && rest[i] != '/')
            ++i;
        if (i > start)
            r.components.push_back(rest.substr(start, i - start));
    }
    return r;
}

// The path that an absolute list names; false for virtual items.
bool PathOfItems(const std::vector<Item>& items, std::string& path)
{
    if (items.empty()) {
        path = DesktopDirectory();
        return !path.empty();
    }
    size_t k = 0;
    if (items[0].kind == kComputer) {
        if (items.size() < 2 || items[1].kind != kDrive)
            return false;
        path = std::string(items[1].name);
        k = 2;
    } else if (items[0].kind == kRootItem) {
        path = std::string(items[0].name);
        k = 1;
    } else {
        return false;
    }
    for (; k < items.size(); ++k) {
        if (items[k].kind != kFile)
            return false;
        path = JoinPath(path, items[k].name);
    }
    return true;
}

// Builds the absolute list of an existing path along its canonical route.
// A symbolic link at the end is the item itself, followed or not: a dangling
// link and a link loop have their lists too.
HRESULT ListFromPath(const std::string& absolutePath, LPITEMIDLIST* ppidl)
{
    const std::string path = NormalisePath(absolutePath);
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return HResultFromErrno(errno);
    const Route route = RouteOf(path);
    std::vector<BYTE> buffer;
    std::string current = route.root;
    if (route.viaHome) {
        EncodeItem(buffer, kRootItem, kFolder | kHome, 0, 0, route.root);
    } else {
        EncodeItem(buffer, kComputer, kFolder, 0, 0, {});
        EncodeItem(buffer, kDrive, kFolder, 0, 0, route.root);
    }
    for (const auto& name : route.components) {
        current = JoinPath(current, name);
        BYTE flags = 0;
        std::uint64_t size = 0;
        std::int64_t mtime = 0;
        if (!StatItem(-1, name.c_str(), current, flags, size, mtime))
            return HResultFromErrno(errno);
        if (!EncodeItem(buffer, kFile, flags, size, mtime, name))
            return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    }
    *ppidl = MakeList(buffer);
    return *ppidl ? S_OK : E_OUTOFMEMORY;
}

// Renames one entry of a folder as SetNameOf asks: never over an existing
// item, a name the file system refuses with its reason, told to the user
// when the call names an owner window.
HRESULT RenameEntry(HWND owner, const std::string& folder, const std::string& oldName, LPCWSTR newName,
    std::string& newPath)
{
    const std::string name = newName ? ShellWideToUtf8(newName) : std::string();
    const std::string from = JoinPath(folder, oldName);
    HRESULT hr = S_OK;
    // A name the file system cannot hold at all is refused with what is
    // wrong with it; the file system's own refusal with its reason.
    std::string reason;
    if (name.empty())
        reason = "A name cannot be empty";
    else if (name == "." || name == "..")
        reason = "\"" + name + "\" is reserved by the file system";
    else if (name.find('/') != std::string::npos)
        reason = "A name cannot contain \"/\"";
    if (!reason.empty()) {
        hr = HRESULT_FROM_WIN32(ERROR_INVALID_NAME);
    } else if (!RenameFile(from, JoinPath(folder, name))) {
        hr = HRESULT_FROM_WIN32(GetLastError() ? GetLastError() : ERROR_ACCESS_DENIED);
        reason = SysErrorMessage(static_cast<DWORD>(hr) & 0xFFFF);
    }
    if (FAILED(hr)) {
        if (owner)
            shellui::Error("Cannot rename \"" + oldName + "\" to \"" + name + "\": " + reason + ".",
                "Error Renaming File or Folder");
        return hr;
    }
    newPath = JoinPath(folder, name);
    return S_OK;
}

} // namespace shellns

using namespace shellns;

bool ShellPathFromIDList(LPCITEMIDLIST pidl, std::string& path)
{
    path.clear();
    std::vector<Item> items;
    if (!DecodeList(pidl, items))
        return false;
    if (!PathOfItems(items, path)) {
        path.clear();
        return false;
    }
    return true;
}

BOOL SHGetPathFromIDListA(LPCITEMIDLIST pidl, char* pszPath)
{
    if (!pszPath)
        return FALSE;
    pszPath[0] = 0;
    std::string path;
    if (!ShellPathFromIDList(pidl, path) || path.size() >= static_cast<size_t>(MAX_PATH))
        return FALSE;
    std::memcpy(pszPath, path.c_str(), path.size() + 1);
    return TRUE;
}

bool ShellStatPath(const std::string& path, ShellFileFacts& facts)
{
    struct stat st;
    // A link that leads nowhere (or in a loop) shows its own facts.
    if (path.empty() || (::stat(path.c_str(), &st) != 0 && ::lstat(path.c_str(), &st) != 0))
        return false;
    facts.folder = S_ISDIR(st.st_mode);
    facts.size = facts.folder ? 0 : static_cast<std::uint64_t>(st.st_size);
    facts.lastWriteUnix = st.st_mtim.tv_sec;
    facts.changeUnix = st.st_ctim.tv_sec;
    return true;
}

bool ShellIsDriveRoot(const std::string& path)
{
    const std::string normalised = NormalisePath(path);
    for (const auto& d : ShellCurrentDrives())
        if (d.mountPoint == normalised)
            return true;
    return false;
}
