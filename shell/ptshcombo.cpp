/*
 * Fills a combo with the shell namespace as one indented path. It starts with a desktop entry,
 * then the desktop's sorted folders, then Computer's folders below Computer's entry, and then the
 * chain of entries down to the selected folder. Only entries on the way to the selection get a
 * caption and icon when they are added; GetItemData fills in the rest later. A change of
 * m_selectedFolder, whether it comes from the user's choice, the linked tree or GoUp, pushes the
 * folder to the linked tree or list and refills the combo. The nesting counter m_updateLock keeps
 * that from running again while a fill or push is in progress.
 */
#include "shell/ptshcombo.h"
#include "shell/ptshguards_p.h"

#include "gui/forms.h"

#include <algorithm>

namespace {

using ptsh::OwnedList;
using ptsh::ReleaseOnExit;

// Attributes asked of the folders an entry is made for, and of the chain
// below an entry on the selected path.
constexpr ULONG kEntryAttributes = SFGAO_HASSUBFOLDER | SFGAO_FILESYSTEM | SFGAO_FOLDER | SFGAO_FILESYSANCESTOR
    | SFGAO_HIDDEN | SFGAO_SHARE | SFGAO_LINK;
constexpr ULONG kChainAttributes = SFGAO_HASSUBFOLDER | SFGAO_FOLDER | SFGAO_FILESYSANCESTOR | SFGAO_HIDDEN
    | SFGAO_SHARE | SFGAO_LINK;

// Holds a combo's update lock for a scope.
struct TUpdateLock {
    // The counter may nest; SelectedFolderChanged does nothing while it is above zero.
    explicit TUpdateLock(int& lock) : m_lock(lock) { ++m_lock; }
    ~TUpdateLock() { --m_lock; }
    TUpdateLock(const TUpdateLock&) = delete;
    TUpdateLock& operator=(const TUpdateLock&) = delete;
    int& m_lock;
};

// The folder a running sort compares in.
IShellFolder* g_sortFolder = nullptr;

// The mask is passed in as the set of attributes asked for. A failed query gives 0, so the item
// then counts as neither file system nor shared nor a link.
ULONG AttributesOf(IShellFolder* folder, LPCITEMIDLIST item, ULONG mask)
{
    ULONG attributes = mask;
    return SUCCEEDED(folder->GetAttributesOf(1, &item, &attributes)) ? attributes : 0;
}

// A share wins over a link. Overlay -1 means none.
int OverlayOf(ULONG attributes)
{
    if (attributes & SFGAO_SHARE)
        return 0;
    return (attributes & SFGAO_LINK) ? 1 : -1;
}

// A failed comparison counts as a different item.
bool SameItem(IShellFolder* folder, LPCITEMIDLIST a, LPCITEMIDLIST b)
{
    const HRESULT hr = folder->CompareIDs(0, a, b);
    return SUCCEEDED(hr) && HRESULT_CODE_SHORT(hr) == 0;
}

} // namespace

// The comparator captures nothing, so it reads the folder from g_sortFolder; a second sort while
// one runs would overwrite it, hence the throw. End clears the folder even when a comparison
// throws. The sort is stable, so items that compare equal or fail to compare keep their
// enumeration order.
void SortPidls(IShellFolder* folder, std::vector<LPITEMIDLIST>& lists)
{
    if (g_sortFolder)
        throw Exception("Recursive call to SortPidls");
    g_sortFolder = folder;
    struct End {
        ~End() { g_sortFolder = nullptr; }
    } end;
    std::stable_sort(lists.begin(), lists.end(), [](LPITEMIDLIST a, LPITEMIDLIST b) {
        const HRESULT hr = g_sortFolder->CompareIDs(0, a, b);
        return SUCCEEDED(hr) && HRESULT_CODE_SHORT(hr) < 0;
    });
}

TPTCustomShellCombo::TPTCustomShellCombo(TComponent* owner) : TPTCustomImageCombo(owner)
{
    SetImageList(ShellGetSystemImageList(ptsizSmall));
    m_selectedFolder.OnChange = [this](TObject*) { SelectedFolderChanged(); };
    // The first fill runs once the window is up.
    PostMessage(Handle(), AM_DEFERREDFILL, 0, 0);
}

// The lock is raised first so that clearing the entries cannot push a folder to the linked
// controls; then both links are cut.
TPTCustomShellCombo::~TPTCustomShellCombo()
{
    ++m_updateLock;
    ClearItems();
    if (m_shellTree)
        m_shellTree->SetShellCombo(nullptr);
    if (m_shellList)
        m_shellList->SetShellCombo(nullptr);
}

void TPTCustomShellCombo::WndProc(TMessage& message)
{
    // This does nothing when Loaded has already filled the combo, or when autofill is off.
    if (message.Msg == AM_DEFERREDFILL) {
        if (!IsLoading() && (m_options & ptscoAutofill) && ItemCount() == 0)
            FillItems();
        return;
    }
    TPTCustomImageCombo::WndProc(message);
}

void TPTCustomShellCombo::Loaded()
{
    if (!(m_options & ptscoAutofill))
        return;
    // The lock stops the pushes to the tree or list below from refilling the combo a second time.
    TUpdateLock lock {m_updateLock};
    FillItems();
    if (m_shellTree) {
        m_shellTree->SetSelectedFolder(&m_selectedFolder);
        m_shellTree->RefreshNodes();
    } else if (m_shellList) {
        m_shellList->SetFolder(&m_selectedFolder);
    }
}

TPTShComboData* TPTCustomShellCombo::GetShComboData(int index) const
{
    TPTImageComboItem* item = GetImageComboItem(index);
    return item ? static_cast<TPTShComboData*>(item->Data) : nullptr;
}

namespace {
// Links the combo to a control of one kind in its slot, unless a control of
// the other kind is linked: the previous one is unlinked on both sides.
template <class Control>
void Link(TPTCustomShellCombo* combo, Control*& slot, Control* control, bool otherLinked)
{
    // Example: with a tree linked, SetShellList(list) is ignored, while SetShellList(nullptr)
    // still unlinks a list. Setting the same control again does nothing.
    if (control == slot || (control && otherLinked))
        return;
    if (slot)
        slot->SetShellCombo(nullptr);
    slot = control;
    if (control)
        control->SetShellCombo(combo);
}
} // namespace

void TPTCustomShellCombo::SetShellTree(TPTCustomShellTree* tree) { Link(this, m_shellTree, tree, m_shellList); }

void TPTCustomShellCombo::SetShellList(TPTCustomShellList* list) { Link(this, m_shellList, list, m_shellTree); }

// Setting the id list fires m_selectedFolder.OnChange, so the combo refills through
// SelectedFolderChanged.
void TPTCustomShellCombo::TreeChanged(TTreeNode* node)
{
    if (!m_shellTree || !node)
        return;
    if (TPTShTreeData* data = m_shellTree->GetDataFromNode(node))
        m_selectedFolder.SetIdList(data->GetAbsPidl());
}

// The linked controls are told false so that they do not call back into the combo.
void TPTCustomShellCombo::Synchronize(bool alsoLinked)
{
    if (!alsoLinked)
        return;
    if (m_shellTree)
        m_shellTree->Synchronize(false);
    if (m_shellList)
        m_shellList->Synchronize(false);
}

void TPTCustomShellCombo::SelectedFolderChanged()
{
    if (m_updateLock > 0)
        return;
    TUpdateLock lock {m_updateLock};
    if (m_shellTree)
        m_shellTree->SetSelectedFolder(&m_selectedFolder);
    else if (m_shellList)
        m_shellList->SetFolder(&m_selectedFolder);
    FillItems();
}

// EndItemsUpdate ends the update even when filling throws. When no entry matched the path, the
// desktop entry, which is always first, is selected.
void TPTCustomShellCombo::FillItems()
{
    TUpdateLock lock {m_updateLock};
    BeginUpdate();
    struct EndItemsUpdate {
        TPTCustomShellCombo& combo;
        ~EndItemsUpdate() { combo.EndUpdate(); }
    } endUpdate {*this};
    SetItemIndex(-1);
    ClearItems();
    TPTIdListArray levels(m_selectedFolder.GetIdList());
    ReleaseOnExit<IShellFolder> desktop;
    OleCheck(ShellGetDesktopFolder(desktop.p));
    // Level -1 makes FillCombo add the desktop entry first; levels holds the selected folder's id
    // list one level per entry.
    FillCombo(desktop.p, nullptr, &levels, -1);
    if (ItemIndex() < 0 && ItemCount() > 0)
        SetItemIndex(0);
}

bool TPTCustomShellCombo::CanAdd(IShellFolder*, LPCITEMIDLIST, int, ULONG, LPCITEMIDLIST) { return true; }

TPTImageComboItem* TPTCustomShellCombo::AddEntry(const std::string& caption, int image, int indent,
    IShellFolder* folder, LPCITEMIDLIST parentList, LPCITEMIDLIST item, ULONG attributes)
{
    auto data = std::make_unique<TPTShComboData>(this);
    data->SetData(folder, parentList, item);
    TPTImageComboItem* entry = AddItem(caption, image, indent);
    entry->Data = data.release();
    entry->SetOverlayIndex(OverlayOf(attributes));
    return entry;
}

void TPTCustomShellCombo::FillCombo(IShellFolder* folder, LPCITEMIDLIST folderList, TPTIdListArray* levels, int level)
{
    OwnedList computer;
    OleCheck(ShellGetSpecialFolderIdList(GetTopFormHandle(this), csidlDrives, computer.p));
    OwnedList parentList;
    // The desktop entry is made from an empty id list, has no parent folder and gets its caption
    // and icon here; its children follow at level 1.
    if (level < 0) {
        static const BYTE empty[2] = {0, 0};
        const auto* desktopList = reinterpret_cast<LPCITEMIDLIST>(empty);
        AddEntry(ShellGetFriendlyNameFromIdList(folder, desktopList, ptfnNormal),
            ShellGetIconIndex(desktopList, SHGFI_SMALLICON), 0, folder, nullptr, nullptr, 0);
        level = 1;
    } else {
        parentList.p = CopyIdList(nullptr, folderList);
    }

    ReleaseOnExit<IEnumIDList> enumerator;
    const HRESULT started = folder->EnumObjects(GetTopFormHandle(this), SHCONTF_FOLDERS, &enumerator.p);
    // A call that succeeds but gives no enumerator is turned into E_FAIL so that OleCheck raises.
    if (FAILED(started) || !enumerator.p)
        OleCheck(FAILED(started) ? started : E_FAIL);
    std::vector<LPITEMIDLIST> items;
    struct FreeAll {
        std::vector<LPITEMIDLIST>& lists;
        ~FreeAll()
        {
            for (LPITEMIDLIST l : lists)
                ShellMemFree(l);
        }
    } freeAll {items};
    // The loop ends on S_FALSE or when nothing is fetched. An error raises, and FreeAll frees the
    // lists already collected.
    for (;;) {
        LPITEMIDLIST item = nullptr;
        ULONG fetched = 0;
        const HRESULT hr = enumerator.p->Next(1, &item, &fetched);
        OleCheck(hr);
        if (hr != S_OK || fetched == 0)
            break;
        items.push_back(item);
    }
    SortPidls(folder, items);

    for (LPITEMIDLIST item : items) {
        const ULONG attributes = AttributesOf(folder, item, kEntryAttributes);
        const bool fileSystem = attributes & (SFGAO_FILESYSTEM | SFGAO_FILESYSANCESTOR);
        if (!((m_options & ptscoNonFilesystemAncestors) || fileSystem)
            || !CanAdd(folder, parentList.p, level, attributes, item))
            continue;
        // Example: with a three-level selected path, the level-1 item equal to levels[0] is on the
        // path but not selected (3 != 1), so AddChain adds levels 1 and 2 below it.
        const bool onPath = levels && levels->GetCount() >= level && SameItem(folder, item, levels->GetItem(level - 1));
        const bool selected = onPath && level == levels->GetCount();
        OwnedList absolute {ConcatIdLists(nullptr, parentList.p, item)};
        // Entries off the selection get an empty caption and image -1; GetItemData fills them in
        // when they are shown.
        TPTImageComboItem* entry = selected
            ? AddEntry(ShellGetFriendlyNameFromIdList(folder, item, ptfnInFolder),
                  ShellGetIconIndex(absolute.p, SHGFI_SMALLICON | SHGFI_OPENICON), level, folder, parentList.p, item,
                  attributes)
            : AddEntry(std::string(), -1, level, folder, parentList.p, item, attributes);
        auto* data = static_cast<TPTShComboData*>(entry->Data);
        // Computer is found by its absolute list, and only among the desktop's children.
        const bool isComputer = level == 1 && CompareAbsIdLists(absolute.p, computer.p) == 0;
        if (selected)
            SetItemIndex(entry->Index());
        else if (onPath && !isComputer)
            AddChain(data, *levels, level);
        // Computer always opens below its entry, carrying the path on when
        // it lies below Computer.
        if (isComputer)
            FillCombo(data->GetThisIShf(), data->GetAbsIdList(), onPath && !selected ? levels : nullptr, 2);
        // Once the path's entry is found, later siblings can no longer match, so the chain is
        // added only once.
        if (onPath)
            levels = nullptr;
    }
}

// Walks from index level to the end of levels. Each entry is indented position+1 and is built in
// the folder of the entry just added. Example: count 3 and level 1 give positions 1 and 2 at
// indents 2 and 3, and position 2 is the deepest and is selected.
void TPTCustomShellCombo::AddChain(TPTShComboData* parent, TPTIdListArray& levels, int level)
{
    IShellFolder* folder = parent->GetThisIShf();
    OwnedList parentList {CopyIdList(nullptr, parent->GetAbsIdList())};
    TPTImageComboItem* last = nullptr;
    const int count = levels.GetCount();
    for (int position = level; position < count; ++position) {
        OwnedList item {CopyIdList(nullptr, levels.GetItem(position))};
        const ULONG attributes = AttributesOf(folder, item.p, kChainAttributes);
        const bool deepest = position == count - 1;
        OwnedList absolute {ConcatIdLists(nullptr, parentList.p, item.p)};
        last = deepest
            ? AddEntry(ShellGetItemDisplayName(folder, item.p, SHGDN_INFOLDER | SHGDN_FORADDRESSBAR),
                  ShellGetIconIndex(absolute.p, SHGFI_SMALLICON | SHGFI_OPENICON), position + 1, folder,
                  parentList.p, item.p, attributes)
            : AddEntry(std::string(), -1, position + 1, folder, parentList.p, item.p, attributes);
        if (deepest)
            break;
        auto* data = static_cast<TPTShComboData*>(last->Data);
        folder = data->GetThisIShf();
        // The old parent list is freed before it is replaced; OwnedList frees the last one.
        ShellMemFree(parentList.p);
        parentList.p = CopyIdList(nullptr, data->GetAbsIdList());
    }
    if (last)
        SetItemIndex(last->Index());
}

void TPTCustomShellCombo::GetItemData(TPTImageComboItem* item)
{
    TPTCustomImageCombo::GetItemData(item);
    auto* data = static_cast<TPTShComboData*>(item->Data);
    if (!data)
        return;
    // Only entries with a parent folder can be named here; the desktop entry has none but was
    // named when it was added.
    if (item->Caption().empty() && data->GetParentIShf())
        item->SetCaption(ShellGetFriendlyNameFromIdList(data->GetParentIShf(), data->GetRelIdList(), ptfnInFolder));
    if (item->ImageIndex() == -1)
        item->SetImageIndex(ShellGetIconIndex(data->GetAbsIdList(), SHGFI_SMALLICON));
}

void TPTCustomShellCombo::DeleteItem(void* data)
{
    auto* item = static_cast<TPTImageComboItem*>(data);
    // The handler runs while the item and its shell data are still valid.
    if (OnDeleteItem)
        OnDeleteItem(this, item);
    delete static_cast<TPTShComboData*>(item->Data);
    delete item;
}

void TPTCustomShellCombo::SelEndOk()
{
    TPTCustomImageCombo::SelEndOk();
    // Setting the folder refills the combo through SelectedFolderChanged.
    if (TPTShComboData* data = GetShComboData(ItemIndex()))
        m_selectedFolder.SetIdList(data->GetAbsIdList());
}

void TPTCustomShellCombo::GoUp(int levels)
{
    const int selected = ItemIndex();
    if (selected < 0)
        return;
    // The walk stops at the first earlier entry whose indent is at most indent - levels. Example:
    // indent 3 and levels 1 give threshold 3, so the walk passes the indent-3 entries back to the
    // indent-2 parent. Levels 0 leaves the selection unchanged, and index 0 is the lowest the walk
    // can reach.
    const int threshold = GetImageComboItem(selected)->Indent() - levels + 1;
    int position = selected;
    while (position > 0 && GetImageComboItem(position)->Indent() >= threshold)
        --position;
    if (position != selected)
        m_selectedFolder.SetIdList(GetShComboData(position)->GetAbsIdList());
}

void TPTCustomShellCombo::DropDown()
{
    if (AutoDropDownCount && Screen) {
        // Example: a screen height of 1080, y 500 and an item height of 20 give (1080-500-1)/20 =
        // 28 rows.
        const int y = ClientToScreen(Point(0, Top() + Height())).Y;
        // An item height of 0 (rows that take no room) counts as 1.
        SetDropDownCount((Screen->Height() - y - 1) / std::max(1, ItemHeight()));
    }
    TPTCustomImageCombo::DropDown();
}
