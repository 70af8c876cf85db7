// What the parts of the namespace backend share (private to it): the paths
// and names of items, the special folders, and the order of items. The
// folders themselves are in shlfolder.cpp.
#pragma once

#include "shlpidl_p.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace shellns {

// ---- paths and names (shlnames.cpp) ----

HRESULT HResultFromErrno(int err);
// Collapses repeated slashes, "." and ".." (lexically) and drops a trailing slash.
std::string NormalisePath(const std::string& path);
std::string JoinPath(const std::string& folder, std::string_view name);
std::string BaseName(const std::string& path);
bool IsUnder(const std::string& path, const std::string& folder);
bool IsDirectory(const std::string& path);

// The texts of the size and date columns.
std::string SizeText(std::uint64_t bytes);
std::string ModifiedText(std::int64_t mtimeNs);
// A name into a STRRET record.
HRESULT SetStrRet(STRRET* name, std::string_view text);

// The canonical route of an absolute path: through the home folder for a
// path below it, otherwise through the drive that holds it.
struct Route {
    bool viaHome = false;
    std::string root;                    // the home folder or the drive's mount point
    std::vector<std::string> components; // names below it
};
Route RouteOf(const std::string& absolutePath);
// The path that an absolute list names; false for virtual items.
bool PathOfItems(const std::vector<Item>& items, std::string& path);
// The absolute list of an existing path along its canonical route.
HRESULT ListFromPath(const std::string& absolutePath, LPITEMIDLIST* ppidl);
// Renames one entry of a folder as SetNameOf asks.
HRESULT RenameEntry(HWND owner, const std::string& folder, const std::string& oldName, LPCWSTR newName,
    std::string& newPath);

// ---- special folders (shlknownfolders.cpp) ----

// The home folder, normalised; "" when HOME is no absolute path.
std::string HomeFolder();
// An XDG base folder ($variable, or the fallback below the home folder).
std::string XdgBase(const char* variable, const char* fallbackBelowHome);
// An XDG user folder of user-dirs.dirs, or the fallback below the home folder.
std::string XdgUserDir(const char* key, const char* fallbackBelowHome);
// The desktop's folder in the file system.
std::string DesktopDirectory();
// The folder user-dirs.dirs names for the desktop (as xdg-user-dir DESKTOP
// answers, $HOME/Desktop without a setting), made or not.
std::string XdgDesktopFolder();

// ---- the order of items (shlcompare.cpp) ----

// The parsing name of "Computer".
inline constexpr const char* kComputerParsingName = "::{20D04FE0-3AEA-1069-A2D8-08002B30309D}";

// Names ordered the way a file manager orders them.
int NaturalCompare(std::string_view a, std::string_view b);
// A comparison's sign as CompareIDs answers it.
HRESULT CompareResult(int c);
// Folders first, then by the column (0 name, 1 size, 2 type, 3 date).
int CompareColumn(int column, const Item& a, const Item& b);
// Relative lists below one folder, level by level from the given indexes.
int CompareRelative(int column, const std::vector<Item>& a, size_t ia, const std::vector<Item>& b, size_t ib);
// Absolute lists below the desktop, by their canonical routes.
int CompareAbsolute(int column, const std::vector<Item>& a, const std::vector<Item>& b);

// A folder of the namespace as its sort sees it.
class ItemOrder {
public:
    // The order of two relative lists below the folder (CompareIDs' column).
    virtual int CompareItems(int column, const std::vector<Item>& a, const std::vector<Item>& b) = 0;
    // True when the folder's single-level items compare by CompareColumn (a
    // folder of the file system), so that a sort by type names each once.
    virtual bool ItemsCompareByColumn() const { return false; }

protected:
    ~ItemOrder() = default;
};

} // namespace shellns
