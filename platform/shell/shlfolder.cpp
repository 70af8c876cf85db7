// The shell namespace over the Linux file system.
//
// Desktop (the empty list)
//   Computer                  kComputer; holds one kDrive per mounted file system that matters
//   <home folder>             kRootItem with the absolute path, flagged kHome
//   <items of XDG desktop>    kRootItem with the absolute path
// Below a drive or a root item, kFile items name the entries of each folder.
//
// One folder can be reached by several routes (the home folder by itself or
// through its drive). The desktop compares absolute lists by their canonical
// route: a path below the home folder goes through the home item, any other
// through the drive that holds it, so both routes compare equal.
#include "shlfolder_p.h"
#include "shlobj.h"
#include "shldrop_p.h"
#include "shlmenu_p.h"
#include "shlmime_p.h"
#include "shlmounts.h"
#include "shlnotify.h"
#include "shlpidl_p.h"
#include "shlshares.h"

#include "rtl/sysutils.h"

#include <sys/stat.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

using namespace shellns;

namespace {

// Which folders have a folder below them: a scan of the whole folder that
// stops at the first folder it meets. The directory entries' own types
// answer for almost every entry without a look at the file; only links and
// entries of file systems that give no type are looked at, and after a few
// thousand of those, or past a quarter of a million entries, the scan takes
// the folder for one with subfolders (opening it tells the truth).
bool HasSubFolder(const std::string& path)
{
    // Past this many entries read, counting "." and "..", the scan stops and answers true. A
    // folder of 300,000 plain files therefore shows an expander it does not need.
    constexpr int kMostEntries = 262144;
    // This caps the entries that need an fstatat (links and untyped entries). The 4,097th such
    // look ends the scan with true.
    constexpr int kMostLooks = 4096;
    // O_DIRECTORY makes a path that is not a folder fail here. An unopenable folder reports no
    // subfolders rather than an error.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // On success fdopendir takes over the descriptor and closedir later closes it. On failure the
    // descriptor is still ours, so it is closed by hand.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    bool found = false;
    int scanned = 0, looked = 0;
    // The answer is the first folder met; the scan never sorts the entries and never reads the
    // rest of the folder.
    while (dirent* e = ::readdir(dir)) {
        if (++scanned > kMostEntries) {
            found = true;
            break;
        }
        // Skips exactly "." and "..". Other names beginning with a dot, hidden entries included,
        // still count as subfolders.
        if (e->d_name[0] == '.' && (e->d_name[1] == 0 || (e->d_name[1] == '.' && e->d_name[2] == 0)))
            continue;
        if (e->d_type == DT_DIR) {
            found = true;
            break;
        }
        // Flag 0 makes fstatat follow the link, so a link to a folder counts as a subfolder. A
        // broken link fails the stat and is passed over.
        if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
            if (++looked > kMostLooks) {
                found = true;
                break;
            }
            struct stat st;
            if (::fstatat(::dirfd(dir), e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode)) {
                found = true;
                break;
            }
        }
    }
    ::closedir(dir);
    return found;
}

class FolderBase;
HRESULT NewFolderForPath(const std::string& path, REFIID riid, void** ppv);
HRESULT NewComputerFolder(REFIID riid, void** ppv);

// ---- enumerators ----

class ListEnum final : public TComObject<IEnumIDList> {
public:
    // Holds each item's encoded bytes. Every Next makes a fresh list from them, so the enumerator
    // can be read again after Reset.
    explicit ListEnum(std::vector<std::vector<BYTE>> items) : m_items(std::move(items)) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override { return QueryFor(riid, ppv, {&IID_IUnknown, &IID_IEnumIDList}); }
    HRESULT Next(ULONG celt, LPITEMIDLIST* rgelt, ULONG* fetched) override
    {
        // As IEnumIDList requires, `fetched` may be null only when a single item is asked for.
        if (!rgelt || (celt > 1 && !fetched))
            return E_POINTER;
        ULONG n = 0;
        // Returns S_FALSE when the items run out before `celt`. For example, 3 items at position 2
        // asked for 5 give one list, *fetched = 1 and S_FALSE.
        while (n < celt && m_pos < m_items.size()) {
            rgelt[n] = MakeList(m_items[m_pos++]);
            if (!rgelt[n])
                break;
            ++n;
        }
        if (fetched)
            *fetched = n;
        return n == celt ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG celt) override
    {
        // Skip never moves past the end. With 5 items at position 3, Skip(4) gives left = 2, ends
        // at position 5 and returns S_FALSE.
        const size_t left = m_items.size() - m_pos;
        m_pos += std::min<size_t>(celt, left);
        return celt <= left ? S_OK : S_FALSE;
    }
    HRESULT Reset() override
    {
        m_pos = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumIDList** out) override
    {
        if (!out)
            return E_POINTER;
        // The clone takes its own copy of the encoded items and the current position, so the two
        // enumerators advance independently.
        auto* clone = new ListEnum(m_items);
        clone->m_pos = m_pos;
        // This AddRef is the reference the caller receives through `out`.
        clone->AddRef();
        *out = clone;
        return S_OK;
    }

private:
    std::vector<std::vector<BYTE>> m_items;
    size_t m_pos = 0;
};

// Streams the entries of one folder; each Next reads and stats the next entries.
// The entries of a file-system folder, in the order of their names: the
// whole folder is read at the first request and its names sorted, so that
// the items come in the order a list shows them and their lists lie in
// memory in that order (a walk over many rows then reads memory in turn).
class DirEnum final : public TComObject<IEnumIDList> {
public:
    // The enumerator owns `dir` from here on; the destructor closes it, and with it the descriptor
    // it was opened on.
    DirEnum(std::string path, DIR* dir, DWORD flags) : m_path(std::move(path)), m_dir(dir), m_flags(flags) {}
    ~DirEnum() { ::closedir(m_dir); }
    HRESULT QueryInterface(REFIID riid, void** ppv) override { return QueryFor(riid, ppv, {&IID_IUnknown, &IID_IEnumIDList}); }
    HRESULT Next(ULONG celt, LPITEMIDLIST* rgelt, ULONG* fetched) override
    {
        if (!rgelt || (celt > 1 && !fetched))
            return E_POINTER;
        // The first Next after construction or Reset reads and sorts the whole folder. Later calls
        // only walk m_order.
        if (!m_read)
            ReadNames();
        ULONG n = 0;
        std::vector<BYTE> buffer;
        while (n < celt && m_next < m_order.size()) {
            // `name` points into m_names, where each name is stored with its terminating zero, so
            // it can go straight to StatItem as a C string.
            const Entry& e = m_entries[m_order[m_next++]];
            const char* name = m_names.c_str() + e.offset;
            BYTE flags = 0;
            std::uint64_t size = 0;
            std::int64_t mtime = 0;
            // The empty path and the open folder's descriptor make the stat relative to this
            // folder. A name that can no longer be stat'ed is dropped and does not count toward
            // `celt`.
            if (!StatItem(::dirfd(m_dir), name, std::string(), flags, size, mtime))
                continue;  // the entry went away since the folder was read
            const bool folder = flags & kFolder;
            // The SHCONTF filter is applied after the stat. An entry kept by ReadNames only
            // because its directory type was a link or unknown is dropped here if it turns out not
            // to be a folder.
            if (folder ? !(m_flags & SHCONTF_FOLDERS) : !(m_flags & SHCONTF_NONFOLDERS))
                continue;
            buffer.clear();
            // An entry EncodeItem cannot encode is passed over without ending the enumeration.
            if (!EncodeItem(buffer, kFile, flags, size, mtime, std::string_view(name, e.length)))
                continue;
            rgelt[n] = MakeList(buffer);
            // A failed allocation stops the batch. The items made so far are still returned with
            // S_FALSE.
            if (!rgelt[n])
                break;
            ++n;
        }
        if (fetched)
            *fetched = n;
        return n == celt ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG celt) override
    {
        // Skip walks item by item through Next, so entries that Next drops for vanishing or
        // filtering are not counted as skipped.
        for (ULONG k = 0; k < celt; ++k) {
            LPITEMIDLIST item = nullptr;
            if (Next(1, &item, nullptr) != S_OK)
                return S_FALSE;
            CoTaskMemFree(item);
        }
        return S_OK;
    }
    // After the rewind, the cleared m_read makes the next Next read the folder afresh. Entries
    // added or removed since then show up, and ReadNames sets m_next back to zero.
    HRESULT Reset() override
    {
        ::rewinddir(m_dir);
        m_read = false;
        return S_OK;
    }
    HRESULT Clone(IEnumIDList**) override { return E_NOTIMPL; }

private:
    struct Entry {
        // An offset rather than a pointer, because appending later names can move m_names' buffer
        // and would leave pointers dangling.
        std::size_t offset;  // of the name in m_names
        std::size_t length;
    };
    void ReadNames()
    {
        // Every earlier name and position is cleared, so a read after Reset starts from an empty
        // list.
        m_read = true;
        m_names.clear();
        m_entries.clear();
        m_order.clear();
        m_next = 0;
        while (dirent* e = ::readdir(m_dir)) {
            const char* name = e->d_name;
            // "." and ".." are never listed, with or without SHCONTF_INCLUDEHIDDEN.
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            if (name[0] == '.' && !(m_flags & SHCONTF_INCLUDEHIDDEN))
                continue;
            // An enumeration of folders alone passes over the entries the
            // directory itself calls files without asking about each.
            if (!(m_flags & SHCONTF_NONFOLDERS) && e->d_type != DT_DIR && e->d_type != DT_LNK
                && e->d_type != DT_UNKNOWN)
                continue;
            const std::size_t length = std::strlen(name);
            m_entries.push_back({m_names.size(), length});
            // `length + 1` also copies the terminating zero, which Next relies on to pass the name
            // as a C string.
            m_names.append(name, length + 1);
        }
        // Only indices are sorted, so the names and entries stay where they were appended.
        m_order.resize(m_entries.size());
        for (std::size_t k = 0; k < m_order.size(); ++k)
            m_order[k] = k;
        // NaturalCompare sets the order. For example "file2" comes before "file10", which a plain
        // byte comparison would reverse.
        std::sort(m_order.begin(), m_order.end(), [this](std::size_t a, std::size_t b) {
            return NaturalCompare(NameOf(a), NameOf(b)) < 0;
        });
    }
    // A view of the name without its terminating zero, for the comparisons of the sort.
    std::string_view NameOf(std::size_t k) const
    {
        return std::string_view(m_names.data() + m_entries[k].offset, m_entries[k].length);
    }
    std::string m_path;
    DIR* m_dir;
    DWORD m_flags;
    bool m_read = false;
    std::string m_names;
    std::vector<Entry> m_entries;
    // Holds the indices into m_entries in sorted order. m_next is the next position in it to hand
    // out.
    std::vector<std::size_t> m_order;
    std::size_t m_next = 0;
};

// ---- folders ----

class FolderBase : public TComObject<IShellFolder2>, public ItemOrder {
public:
    // Every folder of this namespace answers to IShellFolder and IShellFolder2 alike.
    HRESULT QueryInterface(REFIID riid, void** ppv) override { return QueryFor(riid, ppv, {&IID_IUnknown, &IID_IShellFolder, &IID_IShellFolder2}); }

    HRESULT BindToStorage(LPCITEMIDLIST, IBindCtx*, REFIID, void** ppv) override
    {
        if (ppv)
            *ppv = nullptr;
        return E_NOTIMPL;
    }
    HRESULT CreateViewObject(HWND, REFIID, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // Items of the file system have a context menu, and folders among them
    // a drop target; icon extractors are not objects of this namespace.
    HRESULT GetUIObjectOf(HWND owner, UINT cidl, LPCITEMIDLIST* apidl, REFIID riid, UINT*, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        // The drop-target request is sent on before the general checks. DropTargetOf applies its
        // own rule of exactly one item.
        if (riid == IID_IDropTarget)
            return DropTargetOf(owner, cidl, apidl, ppv);
        if (riid != IID_IContextMenu)
            return E_NOINTERFACE;
        if (cidl == 0 || !apidl)
            return E_INVALIDARG;
        // Every item must be a valid non-empty list with a file-system path. One virtual item
        // among them fails the whole request, and no menu is made for the rest.
        std::vector<shellmenu::Item> items;
        for (UINT k = 0; k < cidl; ++k) {
            std::vector<Item> list;
            if (!apidl[k] || !DecodeList(apidl[k], list) || list.empty())
                return E_INVALIDARG;
            shellmenu::Item item;
            if (!PathOf(list, item.path))
                return E_NOINTERFACE;  // a virtual item has no menu of its own
            item.attributes = 0;
            // The attributes asked for are the capability bits plus folder and file-system, so the
            // menu can tell what each item may do.
            const HRESULT hr = AttributesOf(list, SFGAO_CAPABILITYMASK | SFGAO_FOLDER | SFGAO_FILESYSTEM, item.attributes);
            if (FAILED(hr))
                return hr;
            items.push_back(std::move(item));
        }
        return shellmenu::CreateContextMenu(std::move(items), riid, ppv);
    }

    // A file-system folder (or a link to one) takes drops, and so does a
    // desktop file that links to a folder or starts an application.
    HRESULT DropTargetOf(HWND owner, UINT cidl, LPCITEMIDLIST* apidl, void** ppv)
    {
        std::vector<Item> list;
        // A drop target stands for one item only. Any other count, or an undecodable list, is
        // E_INVALIDARG.
        if (cidl != 1 || !apidl || !apidl[0] || !DecodeList(apidl[0], list) || list.empty())
            return E_INVALIDARG;
        std::string path;
        if (!PathOf(list, path))
            return E_NOINTERFACE;
        // A folder is checked before the desktop-file suffix, so a folder whose name ends in
        // ".desktop" still takes drops as a folder.
        if (IsDirectory(path))
            return shelldrop::CreateFolderDropTarget(owner, path, IID_IDropTarget, ppv);
        if (EndsWithDesktop(path))
            return shelldrop::CreateDesktopEntryDropTarget(owner, path, IID_IDropTarget, ppv);
        return E_NOINTERFACE;
    }

    static bool EndsWithDesktop(const std::string& path)
    {
        static constexpr char kSuffix[] = ".desktop";
        const size_t n = sizeof kSuffix - 1;
        // The path must be longer than the suffix. "a.desktop" (9 characters against 8) matches,
        // while a bare ".desktop" does not.
        return path.size() > n && path.compare(path.size() - n, n, kSuffix) == 0;
    }

    HRESULT BindToObject(LPCITEMIDLIST pidl, IBindCtx*, REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        std::vector<Item> items;
        if (!pidl || !DecodeList(pidl, items) || items.empty())
            return E_INVALIDARG;
        // The list is relative to this folder, so binding starts at its first item.
        return BindItems(items, 0, riid, ppv);
    }

    HRESULT GetAttributesOf(UINT cidl, LPCITEMIDLIST* apidl, ULONG* rgfInOut) override
    {
        if (!rgfInOut)
            return E_POINTER;
        const ULONG asked = *rgfInOut;
        // With no items the in-out value is left as the caller set it.
        if (cidl == 0)
            return S_OK;
        if (!apidl) {
            *rgfInOut = 0;
            return E_INVALIDARG;
        }
        // Starts with all bits set and is ANDed with each item's attributes. Only the attributes
        // shared by every item survive; a folder and a file together lose SFGAO_FOLDER.
        ULONG result = ~0u;
        for (UINT k = 0; k < cidl; ++k) {
            std::vector<Item> items;
            if (!apidl[k] || !DecodeList(apidl[k], items) || items.empty()) {
                *rgfInOut = 0;
                return E_INVALIDARG;
            }
            ULONG attrs = 0;
            // Each item is asked for the same bits the caller asked. The first item that fails
            // sets the answer to 0 and ends the call with its error.
            const HRESULT hr = AttributesOf(items, asked, attrs);
            if (FAILED(hr)) {
                *rgfInOut = 0;
                return hr;
            }
            result &= attrs;
        }
        *rgfInOut = result & (asked | SFGAO_FOLDER | SFGAO_FILESYSTEM | SFGAO_FILESYSANCESTOR | SFGAO_CAPABILITYMASK |
                              SFGAO_LINK | SFGAO_HIDDEN | SFGAO_STREAM) & ~SFGAO_VALIDATE;
        *rgfInOut &= asked;
        // The answer holds only bits the caller asked for, and never SFGAO_VALIDATE, which is a
        // request rather than an attribute.
        return S_OK;
    }

    HRESULT GetDisplayNameOf(LPCITEMIDLIST pidl, DWORD uFlags, STRRET* name) override
    {
        if (!name)
            return E_POINTER;
        // Kept between calls, as the names of many items are asked in turn.
        thread_local std::vector<Item> items;
        // No empty-list check here: an empty list is passed on, and each DisplayNameOf then names
        // the folder itself.
        thread_local std::string text;
        if (!DecodeList(pidl, items))
            return E_INVALIDARG;
        // The buffer is cleared because thread_local keeps the previous call's text.
        text.clear();
        const HRESULT hr = DisplayNameOf(items, uFlags, text);
        if (FAILED(hr))
            return hr;
        return SetStrRet(name, text);
    }

    HRESULT CompareIDs(LPARAM lParam, LPCITEMIDLIST pidl1, LPCITEMIDLIST pidl2) override
    {
        // Kept between calls: a sort compares many times, and decoding
        // allocates nothing once these have room.
        thread_local std::vector<Item> a, b;
        if (!DecodeList(pidl1, a) || !DecodeList(pidl2, b))
            return E_INVALIDARG;
        // Columns 0 to 3 are name, size, type and modified, as in GetDetailsOf. Any higher column
        // in the low bits of lParam is rejected.
        const int column = static_cast<int>(lParam & SHCIDS_COLUMNMASK);
        if (column > 3)
            return E_INVALIDARG;
        return CompareResult(CompareItems(column, a, b));
    }

    HRESULT SetNameOf(HWND, LPCITEMIDLIST, LPCWSTR, DWORD, LPITEMIDLIST* ppidlOut) override
    {
        if (ppidlOut)
            *ppidlOut = nullptr;
        return E_NOTIMPL;
    }

    // IShellFolder2: the four columns of a file list.
    HRESULT GetDefaultSearchGUID(GUID*) override { return E_NOTIMPL; }
    HRESULT EnumSearches(IUnknown** ppenum) override
    {
        if (ppenum)
            *ppenum = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetDefaultColumn(DWORD, ULONG* pSort, ULONG* pDisplay) override
    {
        if (!pSort || !pDisplay)
            return E_POINTER;
        *pSort = 0;
        *pDisplay = 0;
        return S_OK;
    }
    HRESULT GetDefaultColumnState(UINT iColumn, DWORD* pcsFlags) override
    {
        if (!pcsFlags)
            return E_POINTER;
        // The column types by index: name is text, size a number, type text and modified a date.
        static const DWORD states[] = {SHCOLSTATE_TYPE_STR, SHCOLSTATE_TYPE_INT, SHCOLSTATE_TYPE_STR,
                                       SHCOLSTATE_TYPE_DATE};
        // The bound is checked before `states` is indexed.
        if (iColumn >= 4)
            return E_INVALIDARG;
        *pcsFlags = states[iColumn] | SHCOLSTATE_ONBYDEFAULT;
        return S_OK;
    }
    HRESULT GetDetailsEx(LPCITEMIDLIST, const SHCOLUMNID*, void*) override { return E_NOTIMPL; }
    HRESULT MapColumnToSCID(UINT, SHCOLUMNID*) override { return E_NOTIMPL; }
    HRESULT GetDetailsOf(LPCITEMIDLIST pidl, UINT iColumn, SHELLDETAILS* psd) override
    {
        if (!psd)
            return E_POINTER;
        if (iColumn >= 4)
            return E_INVALIDARG;
        static const char* titles[] = {"Name", "Size", "Type", "Modified"};
        // In characters. A size reads like "1,048,576 KB" for a gigabyte.
        static const int widths[] = {25, 14, 20, 20};
        // The size column is right-aligned so its digits line up. The width is set before the null
        // check, so a header request gets it as well.
        psd->fmt = iColumn == 1 ? LVCFMT_RIGHT : LVCFMT_LEFT;
        psd->cxChar = widths[iColumn];
        // A null pidl asks for the column's title instead of an item's value.
        if (!pidl)
            return SetStrRet(&psd->str, titles[iColumn]);
        std::vector<Item> items;
        if (!DecodeList(pidl, items) || items.empty())
            return E_INVALIDARG;
        const Item& last = items.back();
        const bool folder = last.flags & kFolder;
        std::string text;
        switch (iColumn) {
        case 0: {
            const HRESULT hr = DisplayNameOf(items, SHGDN_INFOLDER, text);
            if (FAILED(hr))
                return hr;
            break;
        }
        case 1:
            // Only a file that is not a folder shows a size. Folders, drives, Computer and root
            // items leave the column empty.
            if (last.kind == kFile && !folder)
                text = SizeText(last.size);
            break;
        case 2:
            // Computer and drives get fixed type names. Everything else is typed from its name,
            // with the folder flag passed along.
            text = last.kind == kComputer ? "System Folder"
                 : last.kind == kDrive    ? "Local Disk"
                                          : FileTypeName(std::string(last.name), folder);
            break;
        case 3:
            // A root item shows a time only when it has a nonzero one. The home item is encoded
            // with mtime 0 and so shows none.
            if (last.kind == kFile || (last.kind == kRootItem && last.mtimeNs))
                text = ModifiedText(last.mtimeNs);
            break;
        }
        return SetStrRet(&psd->str, text);
    }

public:
    // The attributes of one relative list below this folder.
    virtual HRESULT AttributesOf(const std::vector<Item>& items, ULONG asked, ULONG& attrs) = 0;
    virtual HRESULT DisplayNameOf(const std::vector<Item>& items, DWORD flags, std::string& text) = 0;
    // Binds the relative list from index `from` on.
    virtual HRESULT BindItems(const std::vector<Item>& items, size_t from, REFIID riid, void** ppv) = 0;
    // The file-system path of a relative list; false for virtual items.
    virtual bool PathOf(const std::vector<Item>& items, std::string& path) = 0;

protected:
    static HRESULT FileAttributes(const std::string& path, const Item& item, ULONG asked, ULONG& attrs)
    {
        BYTE flags = item.flags;
        // SFGAO_VALIDATE forces a fresh stat of the path instead of trusting the flags stored in
        // the item. A path that has gone makes the call fail with the system's error.
        if (asked & SFGAO_VALIDATE) {
            std::uint64_t size;
            std::int64_t mtime;
            const std::string name = BaseName(path);
            if (!StatItem(-1, name.c_str(), path, flags, size, mtime))
                return HResultFromErrno(errno);
            // After the fresh stat every flag comes from the file system except kHidden, which
            // stays as the item recorded it.
            flags = static_cast<BYTE>((flags & ~kHidden) | (item.flags & kHidden));
        }
        // Every file-system item may be copied, moved, linked, renamed and deleted here. Callers
        // such as the desktop's home item strip bits afterwards.
        attrs = SFGAO_CANCOPY | SFGAO_CANMOVE | SFGAO_CANLINK | SFGAO_CANRENAME | SFGAO_CANDELETE |
                SFGAO_HASPROPSHEET | SFGAO_FILESYSTEM;
        if (flags & kFolder) {
            attrs |= SFGAO_FOLDER | SFGAO_FILESYSANCESTOR | SFGAO_DROPTARGET | SFGAO_STORAGE;
            // The subfolder scan and the share lookup run only when those bits are asked for. The
            // scan opens and reads the folder.
            if ((asked & SFGAO_HASSUBFOLDER) && HasSubFolder(path))
                attrs |= SFGAO_HASSUBFOLDER;
            if ((asked & SFGAO_SHARE) && ShellIsSharedFolder(path))
                attrs |= SFGAO_SHARE;
        } else {
            attrs |= SFGAO_STREAM;
        }
        if (flags & kLink)
            attrs |= SFGAO_LINK;
        if (flags & kHidden)
            attrs |= SFGAO_HIDDEN;
        if (flags & kReadOnly)
            attrs |= SFGAO_READONLY;
        return S_OK;
    }

};

// A folder of the file system: its relative lists are kFile items.
class FsFolder final : public FolderBase {
public:
    explicit FsFolder(std::string path) : m_path(std::move(path)) {}

    // Parses a path relative to this folder into a list of one kFile item per component.
    // "a//b/./c" gives three items (a, b and c), each stat'ed in turn.
    HRESULT ParseDisplayName(HWND, IBindCtx*, LPCWSTR text, ULONG* eaten, LPITEMIDLIST* ppidl,
                             ULONG* attributes) override
    {
        if (!ppidl)
            return E_POINTER;
        *ppidl = nullptr;
        if (!text || !*text)
            return E_INVALIDARG;
        const std::string relative = ShellWideToUtf8(text);
        // A leading slash is rejected because absolute paths belong to the desktop's parser.
        if (relative[0] == '/')
            return E_INVALIDARG;
        std::vector<BYTE> buffer;
        std::string current = m_path;
        size_t i = 0;
        while (i < relative.size()) {
            const size_t start = i;
            while (i < relative.size() && relative[i] != '/')
                ++i;
            const std::string name = relative.substr(start, i - start);
            // Steps over the slash. At the end of the text this moves past the size and ends the
            // loop.
            ++i;
            if (name.empty() || name == ".")
                continue;
            // ".." is never followed, so a parsed list cannot climb above this folder.
            if (name == "..")
                return E_INVALIDARG;
            current = JoinPath(current, name);
            BYTE flags;
            std::uint64_t size = 0;
            std::int64_t mtime;
            // Each component is stat'ed by its full path. A missing component fails the whole
            // parse with that component's error.
            if (!StatItem(-1, name.c_str(), current, flags, size, mtime))
                return HResultFromErrno(errno);
            if (!EncodeItem(buffer, kFile, flags, size, mtime, name))
                return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
        }
        // Text made only of slashes and "." leaves the buffer empty and is rejected.
        if (buffer.empty())
            return E_INVALIDARG;
        *ppidl = MakeList(buffer);
        if (!*ppidl)
            return E_OUTOFMEMORY;
        // The whole text is reported as eaten, since every component was consumed or rejected.
        if (eaten)
            *eaten = static_cast<ULONG>(std::char_traits<char16_t>::length(text));
        if (attributes && *attributes) {
            LPCITEMIDLIST one = *ppidl;
            // The requested attributes are filled in place. Their failure does not fail the parse,
            // which has already produced the list.
            GetAttributesOf(1, &one, attributes);
        }
        return S_OK;
    }

    HRESULT EnumObjects(HWND, DWORD grfFlags, IEnumIDList** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        // The folder is opened when the enumerator is asked for, so a missing or unreadable folder
        // fails here rather than on the first Next.
        const int fd = ::open(m_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return HResultFromErrno(errno);
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            // errno is saved before close, which may overwrite it.
            const int err = errno;
            ::close(fd);
            return HResultFromErrno(err);
        }
        // Noted only once the folder has opened, so a failed open does not count as a load.
        ShellNoteFolderLoaded(m_path);
        auto* e = new DirEnum(m_path, dir, grfFlags);
        e->AddRef();
        *out = e;
        return S_OK;
    }

    HRESULT SetNameOf(HWND owner, LPCITEMIDLIST pidl, LPCWSTR newName, DWORD, LPITEMIDLIST* ppidlOut) override
    {
        if (ppidlOut)
            *ppidlOut = nullptr;
        std::vector<Item> items;
        // Only a single kFile item directly in this folder can be renamed.
        if (!DecodeList(pidl, items) || items.size() != 1 || items[0].kind != kFile || !newName)
            return E_INVALIDARG;
        std::string newPath;
        // Renaming never replaces an existing item.
        const HRESULT hr = RenameEntry(owner, m_path, std::string(items[0].name), newName, newPath);
        if (FAILED(hr))
            return hr;
        const std::string name = BaseName(newPath);
        // The new item's list is rebuilt from a fresh stat. If that stat or the encoding fails,
        // the rename still succeeds and *ppidlOut stays null.
        if (ppidlOut) {
            std::vector<BYTE> buffer;
            BYTE flags;
            std::uint64_t size = 0;
            std::int64_t mtime;
            if (StatItem(-1, name.c_str(), JoinPath(m_path, name), flags, size, mtime) &&
                EncodeItem(buffer, kFile, flags, size, mtime, name))
                *ppidlOut = MakeList(buffer);
        }
        return S_OK;
    }

    const std::string& Path() const { return m_path; }

    // Builds the path by joining each item's name to this folder's path. For m_path "/home/u" and
    // items docs, a.txt it gives "/home/u/docs/a.txt"; any non-file item yields false.
    bool PathOf(const std::vector<Item>& items, std::string& path) override
    {
        path = m_path;
        for (const auto& item : items) {
            if (item.kind != kFile)
                return false;
            path = JoinPath(path, item.name);
        }
        return true;
    }

    HRESULT AttributesOf(const std::vector<Item>& items, ULONG asked, ULONG& attrs) override
    {
        std::string path = m_path;
        for (const auto& item : items) {
            if (item.kind != kFile)
                return E_INVALIDARG;
            path = JoinPath(path, item.name);
        }
        // The attributes are those of the last item; the earlier items only make up the path.
        return FileAttributes(path, items.back(), asked, attrs);
    }
    HRESULT DisplayNameOf(const std::vector<Item>& items, DWORD flags, std::string& text) override
    {
        if (items.empty()) {
            // An empty list names the folder itself: its full path for parsing, otherwise its last
            // component.
            text = (flags & SHGDN_FORPARSING) ? m_path : BaseName(m_path);
            return S_OK;
        }
        for (const auto& item : items)
            if (item.kind != kFile)
                return E_INVALIDARG;
        // Parsing without SHGDN_INFOLDER gives the full path. Any other request gives just the
        // last item's name.
        if ((flags & SHGDN_FORPARSING) && !(flags & SHGDN_INFOLDER)) {
            std::string path = m_path;
            for (const auto& item : items)
                path = JoinPath(path, item.name);
            text = path;
        } else
            text.assign(items.back().name);
        return S_OK;
    }
    int CompareItems(int column, const std::vector<Item>& a, const std::vector<Item>& b) override
    {
        // Both lists are relative to this folder, so comparison starts at their first items.
        return CompareRelative(column, a, 0, b, 0);
    }
    bool ItemsCompareByColumn() const override { return true; }
    HRESULT BindItems(const std::vector<Item>& items, size_t from, REFIID riid, void** ppv) override
    {
        std::string path = m_path;
        for (size_t k = from; k < items.size(); ++k) {
            // Every item from `from` on must be a folder. If `from` equals the size, the result is
            // a folder for m_path itself.
            if (items[k].kind != kFile || !(items[k].flags & kFolder))
                return E_INVALIDARG;
            path = JoinPath(path, items[k].name);
        }
        return NewFolderForPath(path, riid, ppv);
    }

private:
    std::string m_path;
};

// "Computer": one item per drive.
class ComputerFolder final : public FolderBase {
public:
    // Drives cannot be reached by name from Computer, so every text is rejected.
    HRESULT ParseDisplayName(HWND, IBindCtx*, LPCWSTR, ULONG*, LPITEMIDLIST* ppidl, ULONG*) override
    {
        if (ppidl)
            *ppidl = nullptr;
        return E_INVALIDARG;
    }
    HRESULT EnumObjects(HWND, DWORD grfFlags, IEnumIDList** out) override
    {
        if (!out)
            return E_POINTER;
        std::vector<std::vector<BYTE>> items;
        // Drives are folders, so an enumeration of non-folders alone is empty. Each drive is
        // encoded as kDrive with its mount point as its name.
        if (grfFlags & SHCONTF_FOLDERS)
            for (const auto& d : ShellCurrentDrives()) {
                std::vector<BYTE> item;
                if (EncodeItem(item, kDrive, kFolder, 0, 0, d.mountPoint))
                    items.push_back(std::move(item));
            }
        auto* e = new ListEnum(std::move(items));
        e->AddRef();
        *out = e;
        return S_OK;
    }

    HRESULT AttributesOf(const std::vector<Item>& items, ULONG asked, ULONG& attrs) override
    {
        // The first item must be a drive. Deeper items are files below its mount point and take
        // ordinary file attributes.
        if (items[0].kind != kDrive)
            return E_INVALIDARG;
        const std::string mountPoint(items[0].name);
        if (items.size() > 1) {
            std::string path = mountPoint;
            for (size_t k = 1; k < items.size(); ++k) {
                if (items[k].kind != kFile)
                    return E_INVALIDARG;
                path = JoinPath(path, items[k].name);
            }
            return FileAttributes(path, items.back(), asked, attrs);
        }
        if ((asked & SFGAO_VALIDATE) && !IsDirectory(mountPoint))
            return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
        // A drive can be copied and linked but has no rename, delete or move bits.
        attrs = SFGAO_FOLDER | SFGAO_FILESYSTEM | SFGAO_FILESYSANCESTOR | SFGAO_DROPTARGET | SFGAO_HASPROPSHEET |
                SFGAO_CANLINK | SFGAO_CANCOPY | SFGAO_STORAGE;
        if ((asked & SFGAO_HASSUBFOLDER) && HasSubFolder(mountPoint))
            attrs |= SFGAO_HASSUBFOLDER;
        if ((asked & SFGAO_SHARE) && ShellIsSharedFolder(mountPoint))
            attrs |= SFGAO_SHARE;
        const UINT type = DriveType(mountPoint);
        if (type == DRIVE_REMOVABLE || type == DRIVE_CDROM)
            attrs |= SFGAO_REMOVABLE;
        // A mount point the process cannot write to is read-only, except when running as root.
        if (::access(mountPoint.c_str(), W_OK) != 0 && ::geteuid() != 0)
            attrs |= SFGAO_READONLY;
        return S_OK;
    }
    HRESULT DisplayNameOf(const std::vector<Item>& items, DWORD flags, std::string& text) override
    {
        if (items.empty()) {
            text = (flags & SHGDN_FORPARSING) ? kComputerParsingName : "Computer";
            return S_OK;
        }
        if (items[0].kind != kDrive)
            return E_INVALIDARG;
        if (items.size() == 1) {
            const std::string mountPoint(items[0].name);
            if (flags & SHGDN_FORPARSING) {
                text = mountPoint;
            } else {
                // Outside parsing, a drive shows its label when the current drive list has a
                // non-empty one for this mount point. Otherwise it shows the mount point.
                text = mountPoint;
                for (const auto& d : ShellCurrentDrives())
                    if (d.mountPoint == mountPoint && !d.label.empty())
                        text = d.label;
            }
            return S_OK;
        }
        // Items below a drive are named by a temporary FsFolder rooted at the mount point, with
        // the drive item itself removed.
        FsFolder parent(std::string(items[0].name));
        return parent.DisplayNameOf(std::vector<Item>(items.begin() + 1, items.end()), flags, text);
    }
    int CompareItems(int column, const std::vector<Item>& a, const std::vector<Item>& b) override
    {
        // An empty list sorts before any other.
        if (a.empty() || b.empty())
            return a.empty() ? (b.empty() ? 0 : -1) : 1;
        // Drives are ordered by mount point. Only within one drive do the remaining items compare
        // by the column.
        if (const int c = NaturalCompare(a[0].name, b[0].name))
            return c;
        return CompareRelative(column, a, 1, b, 1);
    }
    HRESULT BindItems(const std::vector<Item>& items, size_t from, REFIID riid, void** ppv) override
    {
        if (items[from].kind != kDrive)
            return E_INVALIDARG;
        // A temporary folder at the mount point binds the rest. If the drive is the last item, the
        // result is the drive's own folder.
        FsFolder drive{std::string(items[from].name)};
        return drive.BindItems(items, from + 1, riid, ppv);
    }

    bool PathOf(const std::vector<Item>& items, std::string& path) override
    {
        if (items[0].kind != kDrive)
            return false;
        path = std::string(items[0].name);
        for (size_t k = 1; k < items.size(); ++k) {
            if (items[k].kind != kFile)
                return false;
            path = JoinPath(path, items[k].name);
        }
        return true;
    }

    // A drive that is not in the current list, for example one unmounted meanwhile, is
    // DRIVE_UNKNOWN.
    static UINT DriveType(const std::string& mountPoint)
    {
        for (const auto& d : ShellCurrentDrives())
            if (d.mountPoint == mountPoint)
                return d.type;
        return DRIVE_UNKNOWN;
    }
};

// The desktop: Computer, the home folder and the items of the XDG desktop folder.
class DesktopFolder final : public FolderBase {
public:
    HRESULT ParseDisplayName(HWND, IBindCtx*, LPCWSTR text, ULONG* eaten, LPITEMIDLIST* ppidl,
                             ULONG* attributes) override
    {
        if (!ppidl)
            return E_POINTER;
        *ppidl = nullptr;
        if (!text || !*text)
            return E_INVALIDARG;
        std::string path = ShellWideToUtf8(text);
        // The Computer parsing name gives a one-item list for Computer and is checked before any
        // path rules.
        if (path == kComputerParsingName) {
            std::vector<BYTE> buffer;
            EncodeItem(buffer, kComputer, kFolder, 0, 0, {});
            *ppidl = MakeList(buffer);
            return *ppidl ? S_OK : E_OUTOFMEMORY;
        }
        if (path.rfind("file://", 0) == 0)
            path = path.substr(7);
        if (path.empty() || path[0] != '/')
            return E_INVALIDARG;
        // ListFromPath builds the list for the absolute path.
        const HRESULT hr = ListFromPath(path, ppidl);
        if (FAILED(hr))
            return hr;
        if (eaten)
            *eaten = static_cast<ULONG>(std::char_traits<char16_t>::length(text));
        if (attributes && *attributes) {
            LPCITEMIDLIST one = *ppidl;
            GetAttributesOf(1, &one, attributes);
        }
        return S_OK;
    }

    HRESULT EnumObjects(HWND, DWORD grfFlags, IEnumIDList** out) override
    {
        if (!out)
            return E_POINTER;
        std::vector<std::vector<BYTE>> items;
        const std::string home = HomeFolder();
        // Computer comes first, then the home folder when it exists, and both only when folders
        // are asked for. The desktop entries follow in the order readdir gives them, unsorted.
        if (grfFlags & SHCONTF_FOLDERS) {
            std::vector<BYTE> computer;
            EncodeItem(computer, kComputer, kFolder, 0, 0, {});
            items.push_back(std::move(computer));
            if (!home.empty() && IsDirectory(home)) {
                std::vector<BYTE> item;
                EncodeItem(item, kRootItem, kFolder | kHome, 0, 0, home);
                items.push_back(std::move(item));
            }
        }
        const std::string desktop = DesktopDirectory();
        // When the desktop directory is the home folder itself, its entries are not listed,
        // because the home item already stands for them.
        if (!desktop.empty() && desktop != home) {
            if (DIR* dir = ::opendir(desktop.c_str())) {
                ShellNoteFolderLoaded(desktop);
                while (dirent* e = ::readdir(dir)) {
                    const char* name = e->d_name;
                    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                        continue;
                    if (name[0] == '.' && !(grfFlags & SHCONTF_INCLUDEHIDDEN))
                        continue;
                    BYTE flags;
                    std::uint64_t size = 0;
                    std::int64_t mtime;
                    const std::string path = JoinPath(desktop, name);
                    // Each entry is stat'ed against the open desktop folder. An entry that cannot
                    // be stat'ed is left out.
                    if (!StatItem(::dirfd(dir), name, path, flags, size, mtime))
                        continue;
                    if ((flags & kFolder) ? !(grfFlags & SHCONTF_FOLDERS) : !(grfFlags & SHCONTF_NONFOLDERS))
                        continue;
                    std::vector<BYTE> item;
                    // Desktop entries are kRootItem items named by their absolute path, so each
                    // can be rebuilt on its own without the desktop folder.
                    if (EncodeItem(item, kRootItem, flags, size, mtime, path))
                        items.push_back(std::move(item));
                }
                ::closedir(dir);
            }
        }
        auto* e = new ListEnum(std::move(items));
        e->AddRef();
        *out = e;
        return S_OK;
    }

    HRESULT AttributesOf(const std::vector<Item>& items, ULONG asked, ULONG& attrs) override
    {
        switch (items[0].kind) {
        case kComputer: {
            if (items.size() == 1) {
                // Computer's own attributes are fixed, and it always reports subfolders without
                // looking at the drives.
                attrs = SFGAO_FOLDER | SFGAO_HASSUBFOLDER | SFGAO_FILESYSANCESTOR | SFGAO_HASPROPSHEET | SFGAO_CANLINK;
                return S_OK;
            }
            ComputerFolder computer;
            // Deeper lists go to a temporary ComputerFolder with the Computer item removed, so its
            // first item is a drive.
            return computer.AttributesOf(std::vector<Item>(items.begin() + 1, items.end()), asked, attrs);
        }
        case kRootItem: {
            std::string path(items[0].name);
            for (size_t k = 1; k < items.size(); ++k) {
                if (items[k].kind != kFile)
                    return E_INVALIDARG;
                path = JoinPath(path, items[k].name);
            }
            const HRESULT hr = FileAttributes(path, items.back(), asked, attrs);
            // Only the home item itself loses rename, delete and move. Items below it keep the
            // full file rights.
            if (SUCCEEDED(hr) && items.size() == 1 && (items[0].flags & kHome))
                attrs &= ~(SFGAO_CANRENAME | SFGAO_CANDELETE | SFGAO_CANMOVE);
            return hr;
        }
        default:
            return E_INVALIDARG;
        }
    }
    HRESULT DisplayNameOf(const std::vector<Item>& items, DWORD flags, std::string& text) override
    {
        if (items.empty()) {
            // For parsing, the desktop's name is its XDG directory.
            text = (flags & SHGDN_FORPARSING) ? DesktopDirectory() : "Desktop";
            return S_OK;
        }
        if (items[0].kind == kComputer) {
            ComputerFolder computer;
            return computer.DisplayNameOf(std::vector<Item>(items.begin() + 1, items.end()), flags, text);
        }
        if (items[0].kind != kRootItem)
            return E_INVALIDARG;
        const std::string root(items[0].name);
        if (items.size() == 1) {
            // Parsing alone gives the absolute path. "Home" is the name shown for the home item,
            // while parsing-in-folder and editing get the real last component.
            if ((flags & SHGDN_FORPARSING) && !(flags & SHGDN_INFOLDER))
                text = root;
            else if ((items[0].flags & kHome) && !(flags & (SHGDN_FORPARSING | SHGDN_FOREDITING)))
                text = "Home";
            else
                text = BaseName(root);
            return S_OK;
        }
        // Items below a root item are named by a temporary FsFolder rooted at its path.
        FsFolder folder(root);
        return folder.DisplayNameOf(std::vector<Item>(items.begin() + 1, items.end()), flags, text);
    }
    int CompareItems(int column, const std::vector<Item>& a, const std::vector<Item>& b) override
    {
        // Lists from the desktop are absolute and reach one folder by several routes, so
        // comparison goes through CompareAbsolute rather than item by item.
        return CompareAbsolute(column, a, b);
    }
    HRESULT BindItems(const std::vector<Item>& items, size_t from, REFIID riid, void** ppv) override
    {
        const Item& first = items[from];
        if (first.kind == kComputer) {
            // Computer alone binds to a new Computer folder; deeper lists bind below the drive
            // they name.
            if (from + 1 == items.size())
                return NewComputerFolder(riid, ppv);
            ComputerFolder computer;
            return computer.BindItems(items, from + 1, riid, ppv);
        }
        // A root item must be a folder to be bound. A desktop file gives E_INVALIDARG.
        if (first.kind != kRootItem || !(first.flags & kFolder))
            return E_INVALIDARG;
        FsFolder root{std::string(first.name)};
        if (from + 1 == items.size())
            return NewFolderForPath(root.Path(), riid, ppv);
        return root.BindItems(items, from + 1, riid, ppv);
    }

    bool PathOf(const std::vector<Item>& items, std::string& path) override { return PathOfItems(items, path); }

    // The entries of the desktop folder can be renamed; Computer and the
    // home folder cannot.
    HRESULT SetNameOf(HWND owner, LPCITEMIDLIST pidl, LPCWSTR newName, DWORD, LPITEMIDLIST* ppidlOut) override
    {
        if (ppidlOut)
            *ppidlOut = nullptr;
        std::vector<Item> items;
        if (!DecodeList(pidl, items) || items.size() != 1 || !newName)
            return E_INVALIDARG;
        // Computer and the home item cannot be renamed; only other root items, the desktop
        // entries, can.
        if (items[0].kind != kRootItem || (items[0].flags & kHome))
            return E_ACCESSDENIED;
        const std::string path(items[0].name);
        std::string newPath;
        // The entry is renamed in the folder that holds it, so DirOf and BaseName split its
        // absolute name.
        const HRESULT hr = RenameEntry(owner, DirOf(path), BaseName(path), newName, newPath);
        if (FAILED(hr))
            return hr;
        if (ppidlOut) {
            std::vector<BYTE> buffer;
            BYTE flags;
            std::uint64_t size = 0;
            std::int64_t mtime;
            const std::string name = BaseName(newPath);
            // The new list keeps the absolute path as its name. As in FsFolder, a failed stat
            // leaves *ppidlOut null while the rename stands.
            if (StatItem(-1, name.c_str(), newPath, flags, size, mtime)
                && EncodeItem(buffer, kRootItem, flags, size, mtime, newPath))
                *ppidlOut = MakeList(buffer);
        }
        return S_OK;
    }

private:
    static std::string DirOf(const std::string& path)
    {
        const size_t slash = path.find_last_of('/');
        // A path whose only slash is the first character yields "/". For example "/x" gives "/",
        // and "/home/u/Desktop/x" gives "/home/u/Desktop".
        return slash == 0 ? std::string("/") : path.substr(0, slash);
    }
};

HRESULT NewFolderForPath(const std::string& path, REFIID riid, void** ppv)
{
    // The AddRef holds the object across QueryInterface. The Release afterwards leaves it alive
    // only through the reference QueryInterface handed out, and frees it when the interface is
    // refused.
    auto* folder = new FsFolder(path);
    folder->AddRef();
    const HRESULT hr = folder->QueryInterface(riid, ppv);
    folder->Release();
    return hr;
}

HRESULT NewComputerFolder(REFIID riid, void** ppv)
{
    auto* folder = new ComputerFolder;
    folder->AddRef();
    const HRESULT hr = folder->QueryInterface(riid, ppv);
    folder->Release();
    return hr;
}

} // namespace

// Each call makes a new desktop folder object rather than sharing one.
HRESULT SHGetDesktopFolder(IShellFolder** ppshf)
{
    if (!ppshf)
        return E_POINTER;
    auto* desktop = new DesktopFolder;
    // This reference is the one handed to the caller, who releases it.
    desktop->AddRef();
    *ppshf = desktop;
    return S_OK;
}
