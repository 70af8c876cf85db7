// The special folders: the home folder, the XDG base and user folders, the
// desktop's folder, the program's Send To folder, and the special folders
// (CSIDL numbers) located by path and by item list.
#include "shlapps.h"
#include "shlfolder_p.h"
#include "shlobj.h"

#include "rtl/sysutils.h"

#include <cstdlib>
#include <fstream>

namespace shellns {

std::string HomeFolder()
{
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/')
        return {};
    return NormalisePath(home);
}

// XDG base and user folders.
std::string XdgBase(const char* variable, const char* fallbackBelowHome)
{
    const char* value = std::getenv(variable);
    if (value && value[0] == '/')
        return NormalisePath(value);
    const std::string home = HomeFolder();
    return home.empty() ? std::string() : NormalisePath(home + "/" + fallbackBelowHome);
}

std::string XdgUserDir(const char* key, const char* fallbackBelowHome)
{
    const std::string home = HomeFolder();
    const std::string config = XdgBase("XDG_CONFIG_HOME", ".config");
    std::ifstream in(config + "/user-dirs.dirs");
    std::string line;
    const std::string prefix = std::string(key) + "=";
    while (std::getline(in, line)) {
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, prefix.size(), prefix) != 0)
            continue;
        std::string value = line.substr(start + prefix.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        if (value.rfind("$HOME", 0) == 0)
            value = home + value.substr(5);
        if (!value.empty() && value[0] == '/')
            return NormalisePath(value);
    }
    return home.empty() ? std::string() : NormalisePath(home + "/" + fallbackBelowHome);
}

std::string XdgDesktopFolder() { return XdgUserDir("XDG_DESKTOP_DIR", "Desktop"); }

// The desktop's folder in the file system: the XDG desktop folder, or the
// home folder when there is none (as the XDG rules say).
std::string DesktopDirectory()
{
    const std::string dir = XdgDesktopFolder();
    if (!dir.empty() && IsDirectory(dir))
        return dir;
    return HomeFolder();
}

} // namespace shellns

using namespace shellns;

namespace {

// The program's own per-user folder of Send To shortcuts and links.
std::string SendToFolder()
{
    const std::string data = XdgBase("XDG_DATA_HOME", ".local/share");
    return data.empty() ? std::string() : data + "/vistrel/SendTo";
}

// A new Send To folder gets links to the desktop and to the home folder, as
// the desktop gives a new user default Send To entries. The desktop's link
// names the folder the user's settings give it even before it exists (a new
// account has none until a desktop makes it): sending there makes it.
void WriteDefaultSendToEntries(const std::string& folder)
{
    struct Link {
        const char* file;
        const char* name;
        const char* icon;
        std::string target;
    };
    const Link links[] = {{"Desktop.desktop", "Desktop", "user-desktop", XdgDesktopFolder()},
        {"Home.desktop", "Home", "user-home", HomeFolder()}};
    for (const Link& link : links) {
        if (link.target.empty())
            continue;
        std::ofstream out(folder + "/" + link.file);
        out << "[Desktop Entry]\nType=Link\nName=" << link.name << "\nURL=" << ShellFileUrl(link.target)
            << "\nIcon=" << link.icon << "\n";
    }
}

// Where a special folder lives; "" when the namespace has no such folder.
// `create` tells whether the folder is ours to create when it is missing.
std::string SpecialFolderPath(int csidl, bool& create)
{
    create = false;
    switch (csidl) {
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY:
        return DesktopDirectory();
    case CSIDL_PERSONAL:
        return HomeFolder();
    case CSIDL_MYPICTURES:
        return XdgUserDir("XDG_PICTURES_DIR", "Pictures");
    case CSIDL_TEMPLATES:
        return XdgUserDir("XDG_TEMPLATES_DIR", "Templates");
    case CSIDL_APPDATA:
        create = true;
        return XdgBase("XDG_CONFIG_HOME", ".config");
    case CSIDL_LOCAL_APPDATA:
        create = true;
        return XdgBase("XDG_DATA_HOME", ".local/share");
    case CSIDL_SENDTO:
        create = true;
        return SendToFolder();
    default:
        return {};
    }
}

} // namespace

bool ShellSpecialFolderPath(int csidl, std::string& path)
{
    if (csidl == CSIDL_DRIVES)
        return false;
    bool create;
    path = SpecialFolderPath(csidl, create);
    if (path.empty())
        return false;
    if (create && !IsDirectory(path)) {
        ForceDirectories(path);
        if (csidl == CSIDL_SENDTO && IsDirectory(path))
            WriteDefaultSendToEntries(path);
    }
    if (!IsDirectory(path)) {
        path.clear();
        return false;
    }
    return true;
}

HRESULT SHGetSpecialFolderLocation(HWND, int csidl, LPITEMIDLIST* ppidl)
{
    if (!ppidl)
        return E_POINTER;
    *ppidl = nullptr;
    std::vector<BYTE> buffer;
    if (csidl == CSIDL_DESKTOP) {
        *ppidl = MakeList(buffer);
        return *ppidl ? S_OK : E_OUTOFMEMORY;
    }
    if (csidl == CSIDL_DRIVES) {
        EncodeItem(buffer, kComputer, kFolder, 0, 0, {});
        *ppidl = MakeList(buffer);
        return *ppidl ? S_OK : E_OUTOFMEMORY;
    }
    if (csidl == CSIDL_PERSONAL) {
        const std::string home = HomeFolder();
        if (home.empty() || !IsDirectory(home))
            return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
        EncodeItem(buffer, kRootItem, kFolder | kHome, 0, 0, home);
        *ppidl = MakeList(buffer);
        return *ppidl ? S_OK : E_OUTOFMEMORY;
    }
    bool create;
    if (SpecialFolderPath(csidl, create).empty())
        return E_INVALIDARG;  // a special folder this namespace does not have
    std::string path;
    if (!ShellSpecialFolderPath(csidl, path))
        return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    return ListFromPath(path, ppidl);
}
