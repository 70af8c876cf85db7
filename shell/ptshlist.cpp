#include "shell/ptshcombo.h"
#include "shell/ptshcontrols.h"
#include "shell/ptshguards_p.h"

#include "shell/ptshconsts.h"

#include "kernel/registry.h"
#include "rtl/findfile.h"
#include "shell/shlmounts.h"
#include "gui/forms.h"

#include <algorithm>
#include <numeric>
#include <array>
#include <cctype>
#include <unordered_set>
#include <utility>

namespace {

using ptsh::OwnedList;
using ptsh::ReleaseOnExit;

constexpr ULONG kListAttributes = 0x720B0000;

// The widths of the default columns as the user's settings give them: the
// binary value "DirectoryCols" read into eleven 16-bit words (the first
// four are the widths), with the number of bytes it held.
struct DirectoryColumns {
    std::array<std::uint16_t, 11> words {200, 60, 100, 120, 50};
    int byteCount = 10;
    bool operator==(const DirectoryColumns&) const = default;
};

// A value that is missing, longer than the eleven words or unreadable
// keeps the defaults.
DirectoryColumns ReadDirectoryColumns()
{
    DirectoryColumns columns;
    try {
        TRegistry registry;
        if (!registry.OpenKey("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer", false))
            return columns;
        const int size = registry.GetDataSize("DirectoryCols");
        if (size < 0 || size > 22)
            return columns;
        std::array<std::uint8_t, 22> bytes {};
        const int read = registry.ReadBinaryData("DirectoryCols", bytes.data(), size);
        // The words are little-endian; a short value changes only the
        // leading ones.
        for (int i = 0; i < read; ++i) {
            std::uint16_t& word = columns.words[static_cast<size_t>(i / 2)];
            word = i % 2 ? static_cast<std::uint16_t>((word & 0x00FF) | (bytes[static_cast<size_t>(i)] << 8))
                         : static_cast<std::uint16_t>((word & 0xFF00) | bytes[static_cast<size_t>(i)]);
        }
        columns.byteCount = read;
    } catch (const Exception&) {
        return DirectoryColumns();
    }
    return columns;
}

// What every shell list of the program shares: the column widths the user
// gave the last folder whose widths may be kept, for the next one shown in
// this run, and the settings the default columns were last built from (a
// change of those settings makes the default columns start afresh).
struct SharedColumns {
    std::vector<int> widths;
    bool built = false;
    DirectoryColumns settings;
};

SharedColumns& Shared()
{
    static SharedColumns shared;
    return shared;
}

} // namespace

bool PTMatchesMask(const std::string& name, const std::string& mask)
{
    if (mask.empty() || mask.find('/') != std::string::npos)
        return false;
    if (mask == "*" || mask == "*.*")
        return true;
    // "name." stands for the name without an extension.
    if (mask.size() > 1 && mask.back() == '.' && mask.find_first_of("*?") != std::string::npos) {
        if (name.find('.') != std::string::npos)
            return false;
        return MatchesWildcard(name, std::string_view(mask).substr(0, mask.size() - 1));
    }
    // "*.ext" also matches a name without extension when ext is "*".
    if (mask.size() > 2 && mask.compare(mask.size() - 2, 2, ".*") == 0 && name.find('.') == std::string::npos
        && MatchesWildcard(name, std::string_view(mask).substr(0, mask.size() - 2)))
        return true;
    return MatchesWildcard(name, mask);
}

TPTCustomShellList::TPTCustomShellList(TComponent* owner)
    : TPTCustomListView(owner),
      m_refresh(std::make_unique<TPTShellRefresh>([this] { TimerElapsed(); }, [this] { RefreshItems(); }))
{
    m_folder.OnChange = [this](TObject*) { HandleOnFolderChanged(); };
    SmallImages = ShellGetSystemImageList(ptsizSmall);
    LargeImages = ShellGetSystemImageList(ptsizLarge);
    PTDeviceChangeHandler()->Add(PTDeviceChangeMethod<TPTCustomShellList, &TPTCustomShellList::DeviceChangeDetected>(this));
    PostMessage(Handle(), AM_DEFERREDFILL, 0, 0);
    m_drop.SetActive(m_options & ptsloOleDrop, Handle());
}

TPTCustomShellList::~TPTCustomShellList()
{
    // The widths the user gave this list serve the next list of the run.
    StoreColumnWidths();
    PTDeviceChangeHandler()->Remove(PTDeviceChangeMethod<TPTCustomShellList, &TPTCustomShellList::DeviceChangeDetected>(this));
    m_refresh->EndWatching();
    if (m_shellTree)
        m_shellTree->SetShellList(nullptr);
    if (m_shellCombo)
        m_shellCombo->SetShellList(nullptr);
    ClearAllItems();
    if (m_details)
        m_details->Release();
    if (m_currentFolder)
        m_currentFolder->Release();
    ShellMemFree(m_currentList);
}

DWORD TPTCustomShellList::EnumFlags() const
{
    DWORD flags = SHCONTF_FOLDERS | SHCONTF_NONFOLDERS;
    if (m_options & ptsloShowHidden)
        flags |= SHCONTF_INCLUDEHIDDEN;
    return flags;
}

void TPTCustomShellList::SetOptions(TPTShellListOptions options)
{
    const TPTShellListOptions old = m_options;
    m_options = options;
    if ((old ^ options) & ptsloOleDrop)
        m_drop.SetActive(options & ptsloOleDrop, Handle());
    if ((old ^ options) & ptsloDynamicRefresh)
        m_refresh->SetWatching(options & ptsloDynamicRefresh, [this] { InstallChangeHandler(); });
    if ((old ^ options) & (ptsloHideFoldersWhenLinkedToTree | ptsloShowHidden))
        RefreshItems();
}

void TPTCustomShellList::SetShellTree(TPTCustomShellTree* tree) { m_shellTree = tree; }

TPTShListData* TPTCustomShellList::GetDataFromItem(TListItem* item) const
{
    return item ? static_cast<TPTShListData*>(item->Data) : nullptr;
}

TPTShListData* TPTCustomShellList::GetShListData(int index) const { return GetDataFromItem(Items()[index]); }

TPTShListData* TPTCustomShellList::GetSelectedItem() { return GetDataFromItem(Selected()); }

int TPTCustomShellList::ShellSelCount() const
{
    int n = 0;
    for (int i = 0; i < Items().Count(); ++i)
        if (Items()[i]->Selected() && Items()[i]->Data)
            ++n;
    return n;
}

void TPTCustomShellList::SelectAll()
{
    Items().BeginUpdate();
    TPTCustomListView::SelectAll();
    Items().EndUpdate();
}

// A folder on a network file system (SMB, NFS, SSH, WebDAV mounts), told
// by the type of the mount that holds it.
bool TPTCustomShellList::IsFolderNetworkShare()
{
    const std::string path = m_folder.GetPathName();
    return !path.empty() && ShellDriveTypeOfPath(path) == DRIVE_REMOTE;
}

IShellDetails* TPTCustomShellList::GetCurrentFolderIShellDetails()
{
    if (!m_detailsFetched) {
        m_detailsFetched = true;
        m_details = GetFolderShellDetails(m_currentFolder);
    }
    return m_details;
}

// ---- texts on demand ----

std::string TPTCustomShellList::ItemText(TListItem* item, int column)
{
    TPTShListData* data = GetDataFromItem(item);
    if (!data)
        return TPTCustomListView::ItemText(item, column);
    if (column == 0)
        return item->Caption().empty() ? data->GetDisplayName() : item->Caption();
    return data->GetColText(column);
}

// An item's own image index when it has one, else the system's small icon
// of the item (one index space for the small and the large list).
int TPTCustomShellList::ItemImageIndex(TListItem* item)
{
    GetImageIndex(item);
    if (item->ImageIndex() >= 1)
        return item->ImageIndex();
    TPTShListData* data = GetDataFromItem(item);
    return data ? ShellGetIconIndex(data->GetAbsoluteIdList(), SHGFI_SMALLICON) : item->ImageIndex();
}

// ---- adding and deleting ----

// A shared folder shows overlay 0, else a link overlay 1; a hidden item is
// drawn cut (dimmed).
void TPTCustomShellList::AddItemWithData(TPTShListData* data, ULONG attributes)
{
    TListItem* item = Items().Add();
    item->Data = data;
    item->SetOverlayIndex((attributes & SFGAO_SHARE) ? 0 : (attributes & SFGAO_LINK) ? 1 : -1);
    item->SetCut(attributes & SFGAO_HIDDEN);
}

void TPTCustomShellList::Delete(TListItem* item)
{
    auto* data = GetDataFromItem(item);
    if (data && OnDeleteItem)
        OnDeleteItem(this, item, data);
    item->Data = nullptr;
    delete data;
    TPTCustomListView::Delete(item);
}

void TPTCustomShellList::ClearAllItems()
{
    ClearSelection();
    Items().BeginUpdate();
    Items().Clear();
    Items().EndUpdate();
}

bool TPTCustomShellList::ShouldInclude(LPCITEMIDLIST folderList, LPCITEMIDLIST item, ULONG& attributes)
{
    attributes = kListAttributes;
    if (!m_currentFolder || FAILED(m_currentFolder->GetAttributesOf(1, &item, &attributes)))
        attributes = 0;  // an item whose attributes cannot be read is a plain item
    if (!(m_options & ptsloNonFilesystemAncestors) && !(attributes & (SFGAO_FILESYSTEM | SFGAO_FILESYSANCESTOR)))
        return false;
    if ((m_options & ptsloHideFoldersWhenLinkedToTree) && m_shellTree && (attributes & SFGAO_FOLDER)
        && (attributes & SFGAO_FILESYSTEM))
        return false;
    return CanAdd(m_currentFolder, folderList, attributes, item);
}

bool TPTCustomShellList::CanAdd(IShellFolder* folder, LPCITEMIDLIST folderList, ULONG attributes, LPCITEMIDLIST item)
{
    bool allow = true;
    if (m_filterActive && !(attributes & SFGAO_FOLDER)) {
        std::string name = ShellGetFriendlyNameFromIdList(folder, item, ptfnForParsing);
        const size_t slash = name.find_last_of('/');
        if (slash != std::string::npos)
            name = name.substr(slash + 1);
        allow = FilterApply(name, attributes);
    }
    if (allow && OnAddItem)
        OnAddItem(this, folder, folderList, item, attributes, allow);
    return allow;
}

// Takes the item list: it goes to the new item's data, or is freed. A
// failure on the way (an OnAddItem handler that raises) is told, and raised
// again so that the fill ends.
void TPTCustomShellList::AddNewShellItem(LPCITEMIDLIST folderList, LPITEMIDLIST item)
{
    try {
        ULONG attributes = 0;
        if (!ShouldInclude(folderList, item, attributes)) {
            ShellMemFree(std::exchange(item, nullptr));
            return;
        }
        auto data = std::make_unique<TPTShListData>(this);
        data->SetData(std::exchange(item, nullptr));
        AddItemWithData(data.get(), attributes);
        data.release();
    } catch (...) {
        ShellMemFree(item);
        if (Application)
            ShowMessage(PTLoadStr(SExceptionInAddNewShellItem));
        throw;
    }
}

// ---- filter ----

namespace {
// A filter that lets every file through.
bool ListsEverything(const std::string& filter) { return filter.empty() || filter == "*" || filter == "*.*"; }
} // namespace

void TPTCustomShellList::SetFileFilter(const std::string& filter)
{
    if (filter == m_fileFilter) {
        if (filter.empty())
            m_masks.reset();
        return;
    }
    // From one filter that lists everything to another (no filter, then
    // "*.*" as the program starts) the list would be filled again with the
    // same items: it keeps them.
    const bool sameItems = ListsEverything(filter) && ListsEverything(m_fileFilter);
    m_fileFilter = filter;
    if (!m_masks)
        m_masks = std::make_unique<TStringList>();
    m_masks->Clear();
    size_t start = 0;
    while (start <= filter.size()) {
        const size_t end = filter.find(';', start);
        const std::string mask = filter.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!mask.empty())
            m_masks->Add(mask);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    if ((m_options & ptsloAutoFill) && !sameItems)
        FillItems();
}

void TPTCustomShellList::FilterPreApply()
{
    m_filterActive = false;
    if (m_fileFilter.empty() || m_fileFilter == "*" || m_fileFilter == "*.*" || !m_masks)
        return;
    // Virtual folders are never filtered. The folder asked about is the one
    // about to be filled, not the one shown before it: a fill that follows
    // Computer filters like any other.
    if (m_folder.GetPathName().empty())
        return;
    m_filterActive = true;
}

// Names are matched against the masks one by one: a mask that matches
// nothing (or cannot match, such as one naming another folder) never keeps
// the others from matching, and a mask never reaches outside the folder.
bool TPTCustomShellList::FilterApply(const std::string& name, ULONG attributes)
{
    if (attributes & SFGAO_FOLDER)
        return true;
    for (int i = 0; i < m_masks->Count(); ++i)
        if (PTMatchesMask(name, (*m_masks)[i]))
            return true;
    return false;
}

void TPTCustomShellList::FilterPostApply() { m_filterActive = false; }

// ---- columns ----

void TPTCustomShellList::StoreColumnWidths()
{
    if (ColumnCount() == 0 || !m_widthsStorable)
        return;
    std::vector<int>& store = Shared().widths;
    store.clear();
    for (int i = 0; i < ColumnCount(); ++i)
        store.push_back(ColumnWidth(i));
}

void TPTCustomShellList::InitColumns(IShellDetails* details)
{
    StoreColumnWidths();
    const std::vector<int>& store = Shared().widths;
    ClearColumns();
    const bool hasPath = !ShellGetPathFromIdList(m_currentList).empty();
    if (!details) {
        const DirectoryColumns settings = ReadDirectoryColumns();
        const char* captions[4] = {SColumnName, SColumnSize, SColumnType, SColumnModified};
        for (int i = 0; i < 4; ++i)
            AddColumn(PTLoadStr(captions[i]), settings.words[static_cast<size_t>(i)], i == 1);
        if (!store.empty() && Shared().built && Shared().settings == settings)
            for (int i = 0; i < std::min<int>(4, static_cast<int>(store.size())); ++i)
                SetColumnWidth(i, store[static_cast<size_t>(i)]);
        Shared().built = true;
        Shared().settings = settings;
        m_columnMode = 2;
        m_widthsStorable = true;
    } else {
        for (UINT n = 0;; ++n) {
            SHELLDETAILS sd {};
            sd.str.uType = STRRET_WSTR;
            if (FAILED(details->GetDetailsOf(nullptr, n, &sd)))
                break;
            const std::string caption = StrretToString(nullptr, sd.str);
            StrretFree(sd.str);
            // The folder's format: 0 left, 1 right, 2 centred.
            if (sd.fmt == LVCFMT_CENTER)
                AddCenteredColumn(caption, sd.cxChar * 7);
            else
                AddColumn(caption, sd.cxChar * 7, sd.fmt == LVCFMT_RIGHT);
        }
        if (hasPath && !store.empty())
            for (int i = 0; i < std::min<int>(ColumnCount(), static_cast<int>(store.size())); ++i)
                SetColumnWidth(i, store[static_cast<size_t>(i)]);
        m_columnMode = 1;
        m_widthsStorable = hasPath;
    }
    SetHeaderODStyle();
    const int sort = m_sortColumn;
    m_sortColumn = sort + 1;  // forces the header to follow
    SetSortColumn(std::abs(sort) > ColumnCount() ? 1 : sort);
}

// ---- filling ----

void TPTCustomShellList::FillItems()
{
    if (m_refresh->Defer())
        return;
    m_filledInOrder = false;
    TScreenCursorGuard hourGlass;
    ClearAllItems();
    ReleaseOnExit<IShellFolder> folder;
    OleCheck(ShellGetFolderFromIdList(m_folder.GetIdList(), folder.p));
    Items().BeginUpdate();
    try {
        FilterPreApply();
        FillList(folder.p, m_folder.GetIdList());
        FilterPostApply();
    } catch (...) {
        FilterPostApply();
        Items().EndUpdate();
        throw;
    }
    Items().EndUpdate();
    if (!std::exchange(m_filledInOrder, false))
        SortList();
    if (Items().Count() > 0)
        SetItemFocused(Items()[0]);
    if (ViewStyle() == TViewStyle::vsIcon || ViewStyle() == TViewStyle::vsSmallIcon)
        ScrollToTop();
    if (m_options & ptsloDynamicRefresh)
        InstallChangeHandler();
}

void TPTCustomShellList::FillList(IShellFolder* folder, LPCITEMIDLIST absoluteList)
{
    FillStart();
    struct Complete {
        TPTCustomShellList* list;
        ~Complete() { list->FillComplete(); }
    } complete {this};
    // The list's folder becomes the one being filled before any item is made,
    // so every item names a file of the folder the list shows.
    ShellMemFree(m_currentList);
    m_currentList = CopyIdList(nullptr, absoluteList);
    folder->AddRef();
    if (m_currentFolder)
        m_currentFolder->Release();
    m_currentFolder = folder;
    if (m_details)
        m_details->Release();
    m_details = nullptr;
    m_detailsFetched = false;
    InitColumns(GetCurrentFolderIShellDetails());

    ReleaseOnExit<IEnumIDList> items;
    m_fillResult = folder->EnumObjects(0, EnumFlags(), &items.p);
    if (SUCCEEDED(m_fillResult) && !items.p)
        m_fillResult = E_FAIL;
    if (FAILED(m_fillResult))
        return;
    std::vector<LPITEMIDLIST> collected;
    collected.reserve(500);
    struct FreeLeft {
        std::vector<LPITEMIDLIST>& lists;
        size_t from = 0;
        ~FreeLeft()
        {
            for (size_t i = from; i < lists.size(); ++i)
                ShellMemFree(lists[i]);
        }
    } freeLeft {collected};
    const HRESULT hr = PTEnumerateItems(items.p, [&](LPITEMIDLIST item) { collected.push_back(item); });
    if (hr == E_FAIL) {
        m_fillResult = hr;
        return;
    }
    if (hr != S_FALSE && hr != static_cast<HRESULT>(0x80070103))
        OleCheck(hr);
    // The items take the list's order before their rows are made, so that
    // the rows lie in memory in the order they are shown and walked (a drag
    // of many items, a select-all, the painting), and the fill's own sort
    // finds nothing to do.
    if (m_sortColumn != 0 && collected.size() > 1) {
        const std::vector<LPCITEMIDLIST> lists(collected.begin(), collected.end());
        const std::vector<std::size_t> order =
            ShellSortIdLists(folder, std::abs(m_sortColumn) - 1, m_sortColumn < 0, lists);
        for (std::size_t k = 0; k < order.size(); ++k)
            collected[k] = const_cast<LPITEMIDLIST>(lists[order[k]]);
        m_filledInOrder = true;
    }
    try {
        for (size_t i = 0; i < collected.size(); ++i) {
            freeLeft.from = i + 1;
            AddNewShellItem(m_currentList, collected[i]);
        }
    } catch (...) {
        // A fill that breaks off leaves no half list behind.
        Items().Clear();
        throw;
    }
}

void TPTCustomShellList::FillStart() { PTNotify(OnFillStart, this); }

void TPTCustomShellList::FillComplete() { PTNotify(OnFillComplete, this); }

void TPTCustomShellList::FolderChanged() { PTNotify(OnFolderChanged, this); }

// ---- folder ----

void TPTCustomShellList::SetFolder(const TPTShellLocator* locator) { m_folder.Assign(locator); }

void TPTCustomShellList::HandleOnFolderChanged()
{
    if (m_folderChangeLock == 0) {
        ++m_folderChangeLock;
        try {
            if (m_shellTree)
                m_shellTree->DoSetSelectedIdList(m_folder.GetIdList());
            else if (m_shellCombo)
                m_shellCombo->GetSelectedFolder().SetIdList(m_folder.GetIdList());
            FillItems();
        } catch (...) {
            --m_folderChangeLock;
            throw;
        }
        --m_folderChangeLock;
    }
    FolderChanged();
}

void TPTCustomShellList::TreeChanged(TTreeNode* node)
{
    if (!node || node->TreeView()->Selected() != node || !node->Data)
        return;
    m_folder.SetIdList(static_cast<TPTShTreeData*>(node->Data)->GetAbsPidl());
}

void TPTCustomShellList::GoUp(int levels)
{
    if (m_options & ptsloDontChangeFolder)
        return;
    if (m_shellTree) {
        m_shellTree->GoUp(levels);
        return;
    }
    if (m_shellCombo) {
        m_shellCombo->GoUp(levels);
        return;
    }
    TPTIdListArray array(m_folder.GetIdList());
    if (array.GetCount() > 0)
        m_folder.SetIdList(array.GoUp(std::min(levels, array.GetCount())));
}

void TPTCustomShellList::Synchronize(bool alsoLinked)
{
    if (alsoLinked && m_shellCombo)
        m_shellCombo->Synchronize(false);
    if (alsoLinked && m_shellTree)
        m_shellTree->Synchronize(false);
    m_refresh->RunScheduled();
}

// ---- sorting ----

void TPTCustomShellList::SetSortColumn(int column)
{
    SetHeaderSortColumn(std::abs(column) - 1);
    SetHeaderSortDirection(column >= 0 ? ptsdDesc : ptsdAsc);
    m_sortColumnSet = true;
    if (column != m_sortColumn) {
        m_sortColumn = column;
        SortList();
    }
}

std::function<int(TListItem*, TListItem*)> TPTCustomShellList::SortComparison()
{
    const int column = std::abs(m_sortColumn) - 1;
    const int sign = m_sortColumn < 0 ? -1 : 1;
    IShellFolder* folder = m_currentFolder;
    return [this, folder, column, sign](TListItem* a, TListItem* b) {
        auto* da = GetDataFromItem(a);
        auto* db = GetDataFromItem(b);
        if (!da || !db)
            return 0;
        const HRESULT hr = folder->CompareIDs(column, da->GetRelativeIdList(), db->GetRelativeIdList());
        return FAILED(hr) ? 0 : sign * HRESULT_CODE_SHORT(hr);
    };
}

void TPTCustomShellList::SortList()
{
    if (m_sortColumn == 0 || !m_currentFolder)
        return;
    // The folder orders the items' lists in one go, which reads each list
    // once; the rows follow. Items without data compare equal to any other,
    // which only a comparison of rows keeps.
    std::vector<LPCITEMIDLIST> lists;
    lists.reserve(static_cast<size_t>(Items().Count()));
    for (int i = 0; i < Items().Count(); ++i) {
        TPTShListData* data = GetDataFromItem(Items()[i]);
        if (!data) {
            Items().CustomSort(SortComparison());
            return;
        }
        lists.push_back(data->GetRelativeIdList());
    }
    Items().Arrange(ShellSortIdLists(m_currentFolder, std::abs(m_sortColumn) - 1, m_sortColumn < 0, lists));
}

void TPTCustomShellList::ColClick(int column)
{
    m_sortColumnSet = false;
    TPTCustomListView::ColClick(column);
    if (m_sortColumnSet)
        return;
    SetSortColumn(column + 1 == m_sortColumn ? -m_sortColumn : column + 1);
}

// ---- opening ----

bool TPTCustomShellList::DblClickOpen()
{
    bool handled = false;
    if (OnDblClickOpen)
        OnDblClickOpen(this, handled);
    return !handled;
}

void TPTCustomShellList::NavigateTo(LPCITEMIDLIST absoluteList)
{
    if (m_options & ptsloDontChangeFolder)
        return;
    LPITEMIDLIST copy = CopyIdList(nullptr, absoluteList);
    struct Free {
        LPITEMIDLIST p;
        ~Free() { ShellMemFree(p); }
    } free {copy};
    ClearAllItems();
    if (m_shellTree) {
        TPTShellLocator target;
        target.SetIdList(copy);
        m_shellTree->SetSelectedFolder(&target);
    } else if (m_shellCombo) {
        m_shellCombo->GetSelectedFolder().SetIdList(copy);
    } else {
        m_folder.SetIdList(copy);
    }
}

void TPTCustomShellList::OpenItem(TListItem* item)
{
    Synchronize(true);
    TPTShListData* data = GetDataFromItem(item);
    if (!data) {
        DblClickOpen();
        return;
    }
    TScreenCursorGuard hourGlass;
    if (data->IsFolder()) {
        NavigateTo(data->GetAbsoluteIdList());
        return;
    }
    if (data->IsLnkShortcut()) {
        TLinkData link;
        link.NoUI = true;
        if (SUCCEEDED(ResolveShortcut(data->GetPathName(), link, false)) && DirectoryExists(link.PathName)) {
            LPITEMIDLIST target = nullptr;
            if (SUCCEEDED(ShellGetIdListFromPath(link.PathName, target))) {
                NavigateTo(target);
                ShellMemFree(target);
                return;
            }
        }
    }
    if (DblClickOpen())
        InvokeDefaultVerb({data->GetRelativeIdList()});
}

void TPTCustomShellList::OpenSelectedItems()
{
    Synchronize(true);
    if (ShellSelCount() > 1) {
        if (DblClickOpen()) {
            std::vector<LPCITEMIDLIST> items;
            for (int i = 0; i < Items().Count(); ++i)
                if (TPTShListData* data = GetDataFromItem(Items()[i]); data && Items()[i]->Selected())
                    items.push_back(data->GetRelativeIdList());
            InvokeDefaultVerb(items);
        }
        return;
    }
    if (TListItem* item = Selected())
        OpenItem(item);
}

void TPTCustomShellList::DblClick()
{
    TPTCustomListView::DblClick();
    OpenSelectedItems();
}

// ---- refresh ----

void TPTCustomShellList::InstallChangeHandler()
{
    m_refresh->Cancel();
    TChangeHandlerThread& watches = m_refresh->Watches(Handle());
    const std::string path = m_folder.GetPathName();
    int slot = 0;
    // Names come and go, and a file another program rewrites or changes
    // the mode of has a new size, date or look in its row.
    if (!path.empty())
        watches.AddChangeNotification(path,
            FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_SIZE
                | FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_ATTRIBUTES,
            slot, false);
}

void TPTCustomShellList::ChangeNotified() { m_refresh->Notified(Focused()); }

void TPTCustomShellList::TimerElapsed()
{
    // A selection waiting in the linked tree or combo reaches the list
    // first, so the refresh reads the folder the user chose.
    ++m_folderChangeLock;
    try {
        Synchronize(true);
    } catch (...) {
        --m_folderChangeLock;
        throw;
    }
    --m_folderChangeLock;
    RefreshItems();
}

void TPTCustomShellList::RefreshItems()
{
    if (m_refresh->Defer())
        return;
    if (Items().Count() == 0 || !m_currentFolder) {
        FillItems();
        return;
    }
    TScreenCursorGuard hourGlass;
    FillStart();
    FilterPreApply();
    struct Finish {
        TPTCustomShellList* list;
        ~Finish()
        {
            list->FilterPostApply();
            list->FillComplete();
        }
    } finish {this};
    const bool hasPath = !ShellGetPathFromIdList(m_currentList).empty();
    TPTPidlList current;
    if (!hasPath)
        current.ShellFolder = m_currentFolder;
    for (int i = 0; i < Items().Count(); ++i)
        if (TPTShListData* d = GetDataFromItem(Items()[i]))
            current.AddObject(const_cast<LPITEMIDLIST>(d->GetRelativeIdList()), Items()[i]);
    current.Sort();
    current.SetSorted(true);
    current.Duplicates = 1;
    TPTPidlList found;
    found.Malloc = ShellIMalloc();
    ReleaseOnExit<IEnumIDList> items;
    m_fillResult = m_currentFolder->EnumObjects(0, EnumFlags(), &items.p);
    if (SUCCEEDED(m_fillResult) && !items.p)
        m_fillResult = E_FAIL;
    if (FAILED(m_fillResult))
        return;  // nothing known about what vanished: the list stays as it is
    const HRESULT hr = PTEnumerateItems(items.p, [&](LPITEMIDLIST item) { found.Add(item); });
    if (hr != S_FALSE && hr != static_cast<HRESULT>(0x80070103)) {
        m_fillResult = FAILED(hr) ? hr : E_FAIL;
        return;  // an enumeration that broke off is no list of what is there
    }
    PTSeparateChanges(current, found);
    TakeRewrittenItems(current, found);
    Items().BeginUpdate();
    try {
        std::unordered_set<TListItem*> vanished;
        for (int i = 0; i < current.GetCount(); ++i)
            vanished.insert(static_cast<TListItem*>(current.GetObject(i)));
        if (!vanished.empty())
            Items().DeleteIf([&vanished](TListItem* item) { return vanished.count(item) > 0; });
        // New items take their place in the list's order, as they would
        // after entering the folder again; the others keep theirs.
        const int kept = Items().Count();
        for (int i = 0; i < found.GetCount(); ++i) {
            LPITEMIDLIST item = found.GetPIDL(i);
            found.SetPIDL(i, nullptr);
            AddNewShellItem(m_currentList, item);
        }
        if (Items().Count() > kept && m_sortColumn != 0)
            Items().CustomSortAfter(kept, SortComparison());
    } catch (...) {
        Items().EndUpdate();
        throw;
    }
    Items().EndUpdate();
}

// The lists of a file-system folder hold each file's size and date, so a
// file rewritten since the last reading is among both the vanished and the
// found. The folder's comparison of column 0 orders by kind and name only:
// equal there, they are one file, whose row keeps its place, selection and
// focus and shows the new facts.
void TPTCustomShellList::TakeRewrittenItems(TPTPidlList& vanished, TPTPidlList& found)
{
    if (vanished.GetCount() == 0 || found.GetCount() == 0 || !m_currentFolder)
        return;
    IShellFolder* folder = m_currentFolder;
    const auto compare = [folder](LPCITEMIDLIST a, LPCITEMIDLIST b) {
        return static_cast<int>(HRESULT_CODE_SHORT(folder->CompareIDs(0, a, b)));
    };
    const auto byName = [&](TPTPidlList& list) {
        std::vector<int> order(static_cast<size_t>(list.GetCount()));
        std::iota(order.begin(), order.end(), 0);
        std::sort(order.begin(), order.end(),
            [&](int a, int b) { return compare(list.GetPIDL(a), list.GetPIDL(b)) < 0; });
        return order;
    };
    const std::vector<int> gone = byName(vanished);
    const std::vector<int> back = byName(found);
    std::vector<int> takenGone;
    std::vector<int> takenBack;
    for (size_t i = 0, j = 0; i < gone.size() && j < back.size();) {
        const int c = compare(vanished.GetPIDL(gone[i]), found.GetPIDL(back[j]));
        if (c < 0) {
            ++i;
        } else if (c > 0) {
            ++j;
        } else {
            auto* item = static_cast<TListItem*>(vanished.GetObject(gone[i]));
            if (TPTShListData* data = GetDataFromItem(item)) {
                LPITEMIDLIST list = found.GetPIDL(back[j]);
                found.SetPIDL(back[j], nullptr);
                ULONG attributes = kListAttributes;
                LPCITEMIDLIST asked = list;
                if (FAILED(folder->GetAttributesOf(1, &asked, &attributes)))
                    attributes = 0;
                data->SetData(list);
                item->SetOverlayIndex((attributes & SFGAO_SHARE) ? 0 : (attributes & SFGAO_LINK) ? 1 : -1);
                item->SetCut(attributes & SFGAO_HIDDEN);
                item->Changed();
                takenGone.push_back(gone[i]);
                takenBack.push_back(back[j]);
            }
            ++i;
            ++j;
        }
    }
    std::sort(takenGone.rbegin(), takenGone.rend());
    std::sort(takenBack.rbegin(), takenBack.rend());
    for (const int k : takenGone)
        vanished.Delete(k);
    for (const int k : takenBack)
        found.Delete(k);
}

// Computer lists the drives: it is filled again.
void TPTCustomShellList::DeviceChangeDetected(TPTDeviceChangeHandler*, TMessage& message)
{
    PTRefreshAfterDriveChange(message, [this] {
        if (ShellFindCSIDLFromIdList(m_folder.GetIdList()) == csidlDrives)
            FillItems();
    });
}

// The process's explorer object keeps its browser alive: the answer holds
// no reference, as the extensions that ask expect.
LRESULT TPTCustomShellList::ShellBrowserOfExplorer()
{
    ReleaseOnExit<IUnknown> explorer;
    if (FAILED(SHGetInstanceExplorer(&explorer.p)) || !explorer.p)
        return 0;
    void* browser = nullptr;
    if (FAILED(explorer.p->QueryInterface(IID_IShellBrowser, &browser)) || !browser)
        return 0;
    static_cast<IUnknown*>(browser)->Release();
    return reinterpret_cast<LRESULT>(browser);
}

void TPTCustomShellList::WndProc(TMessage& message)
{
    switch (message.Msg) {
    case AM_CHANGENOTIFY:
        ChangeNotified();
        return;
    case AM_DEFERREDFILL:
        if (Items().Count() == 0 && (m_options & ptsloAutoFill) && !m_currentFolder)
            FillItems();
        return;
    case AM_DEFERREDEDIT:
        DeferredEdit();
        return;
    case WM_GETISHELLBROWSER:
        message.Result = ShellBrowserOfExplorer();
        return;
    case CN_NOTIFY:
        // A right click selects the item under it first (only it, unless it
        // is selected already), or clears the selection on empty space, as
        // the system's list does before it reports the click.
        if (reinterpret_cast<const NMHDR*>(message.LParam)->code == NM_RCLICK) {
            const TPoint pt = reinterpret_cast<const NMMOUSE_PT*>(message.LParam)->pt;
            if (TListItem* item = GetItemAt(pt.X, pt.Y)) {
                if (!item->Selected()) {
                    ClearSelection();
                    item->SetSelected(true);
                }
                SetItemFocused(item);
            } else {
                ClearSelection();
            }
        }
        // A drag of the selection; without the option it is dropped.
        if (const int code = reinterpret_cast<const NMHDR*>(message.LParam)->code;
            code == LVN_BEGINDRAG || code == LVN_BEGINRDRAG) {
            if (m_options & ptsloOleDrag)
                OleBeginDrag(code == LVN_BEGINDRAG ? 0 : 1);
            return;
        }
        break;
    default:
        break;
    }
    if (!HandleShownMenuMessage(message, m_shownMenu, this, OnPopupHint,
            [this](TMessage& m) { TPTCustomListView::WndProc(m); }))
        TPTCustomListView::WndProc(message);
}

// ---- custom draw ----

TPTCustomDraw* TPTCustomShellList::PTCustomDraw(NMCUSTOMDRAW* notification, LRESULT* result)
{
    TListItem* item = nullptr;
    if (notification->dwDrawStage & CDDS_ITEM) {
        const int row = static_cast<int>(notification->dwItemSpec);
        item = row >= 0 && row < Items().Count() ? Items()[row] : nullptr;
    }
    return PTRunShellCustomDraw(CreateCustomDraw(notification, result), notification, result, m_lastCustomDraw,
        [&](TPTCustomDraw* cd) { PTCustomDrawSh(cd, item, GetDataFromItem(item)); });
}

void TPTCustomShellList::PTCustomDrawSh(TPTCustomDraw* cd, TListItem* item, TPTShListData* data)
{
    PTFireShellCustomDraw(this, OnCustomDrawShEx, OnCustomDrawSh, cd, item, data);
}
