/*
 * Shows shell folders as a tree, keeps it in step with changes on disk, and passes the selected
 * folder to a linked shell list and combo. FillItems clears the tree and FillTree enumerates the
 * base folder under a new root node; deeper levels fill only when a node first opens, through
 * CanExpand and ExpandNode. m_updateLock marks spells in which the tree changes the selected
 * folder itself, so the locator's change event does not walk the tree again, and m_immediateUpdate
 * decides whether a selection reaches the linked controls at once or after the key timer. Change
 * notifications and device changes end in RefreshNodes, which compares each opened folder with a
 * fresh enumeration and removes or adds only the difference.
 */
#include "shell/ptshcombo.h"
#include "shell/ptshcontrols.h"
#include "shell/ptshguards_p.h"

#include "gui/forms.h"

namespace {

using ptsh::OwnedList;
using ptsh::ReleaseOnExit;

// The attribute mask passed to GetAttributesOf in AddNewShellNode, which fills it in; the
// file-system, folder, share, link and hidden tests there read the answer.
constexpr ULONG kTreeAttributes = 0xF20B0000;

// The order of CompareIDs: the low 16 bits as a signed value; failures are equal.
int CompareOrder(IShellFolder* folder, int column, LPCITEMIDLIST a, LPCITEMIDLIST b)
{
    // A missing folder or id list counts as equal, so such pairs keep no particular order.
    if (!folder || !a || !b)
        return 0;
    const HRESULT hr = folder->CompareIDs(column, a, b);
    // For example, a success whose low 16 bits are 0xFFFF gives -1, which places a before b.
    return FAILED(hr) ? 0 : HRESULT_CODE_SHORT(hr);
}

} // namespace

// Both refresh callbacks run RefreshNodes, so the end of a delay and the end of a busy spell lead
// to the same refresh.
TPTCustomShellTree::TPTCustomShellTree(TComponent* owner)
    : TPTCustomTreeView(owner), m_keyTimer(std::make_unique<TTimer>(nullptr)),
      m_refresh(std::make_unique<TPTShellRefresh>([this] { RefreshNodes(); }, [this] { RefreshNodes(); }))
{
    // The key timer starts off; Change arms it for keyboard moves and KeyTimerElapsed stops it
    // again.
    m_keyTimer->SetEnabled(false);
    m_keyTimer->OnTimer = [this](TObject*) { KeyTimerElapsed(); };
    // A change to either locator reaches the tree through these handlers, which return early while
    // m_updateLock is held.
    m_baseFolder.OnChange = [this](TObject*) { BaseFolderChanged(); };
    m_selectedFolder.OnChange = [this](TObject*) { SelectedFolderChanged(); };
    SetShowRoot(false);
    Images = ShellGetSystemImageList(ptsizSmall);
    // The same method object is removed in the destructor, so no device change reaches a destroyed
    // tree.
    PTDeviceChangeHandler()->Add(PTDeviceChangeMethod<TPTCustomShellTree, &TPTCustomShellTree::DeviceChangeDetected>(this));
    // The first fill runs once the window is up.
    PostMessage(Handle(), AM_DEFERREDFILL, 0, 0);
    // The drop target is active only with ptstoOleDrop; SetOptions switches it when that bit
    // changes.
    m_drop.SetActive(m_options & ptstoOleDrop, Handle());
}

TPTCustomShellTree::~TPTCustomShellTree()
{
    PTDeviceChangeHandler()->Remove(PTDeviceChangeMethod<TPTCustomShellTree, &TPTCustomShellTree::DeviceChangeDetected>(this));
    // Watching ends first, so no further change notification is posted to a tree that is being
    // torn down.
    m_refresh->EndWatching();
    // The lock and the silent flag keep ClearNodes' deletions and selection changes from reaching
    // the linked controls.
    ++m_updateLock;
    m_silentSelect = true;
    m_dragNode = nullptr;
    ClearNodes();
    // The links are cut last, so the list and combo no longer call back into this tree.
    if (m_shellList)
        m_shellList->SetShellTree(nullptr);
    if (m_shellCombo)
        m_shellCombo->SetShellTree(nullptr);
}

DWORD TPTCustomShellTree::EnumFlags() const
{
    // Folders are always enumerated; for example, ptstoShowHidden alone gives SHCONTF_FOLDERS |
    // SHCONTF_INCLUDEHIDDEN.
    DWORD flags = SHCONTF_FOLDERS;
    if (m_options & ptstoShowHidden)
        flags |= SHCONTF_INCLUDEHIDDEN;
    if (m_options & ptstoIncludeNonFolders)
        flags |= SHCONTF_NONFOLDERS;
    return flags;
}

void TPTCustomShellTree::SetOptions(TPTShellTreeOptions options)
{
    const TPTShellTreeOptions old = m_options;
    m_options = options;
    // The XOR keeps only the bits that changed, so setting the same options again neither
    // registers the drop target twice nor reinstalls the watches.
    if ((old ^ options) & ptstoOleDrop)
        m_drop.SetActive(options & ptstoOleDrop, Handle());
    if ((old ^ options) & ptstoDynamicRefresh)
        m_refresh->SetWatching(options & ptstoDynamicRefresh, [this] { InstallChangeHandlersForAllLocalDrives(); });
}

TPTShTreeData* TPTCustomShellTree::GetDataFromNode(TTreeNode* node) const
{
    // A null node and a node without Data both answer null; every caller checks for that.
    return node ? static_cast<TPTShTreeData*>(node->Data) : nullptr;
}

TPTShTreeData* TPTCustomShellTree::GetSelectedItem() { return GetDataFromNode(Selected()); }

namespace {
// The node `left` places after this one in listing order within its
// subtree; counts down what it passes.
TTreeNode* NodeAtIndex(TTreeNode* node, int& left)
{
    // The order is pre-order and left drops by one for each node visited. For example, a root with
    // leaf children A and B and left 2 passes the root (2 to 1) and A (1 to 0), then answers B.
    if (left-- == 0)
        return node;
    for (int i = 0; i < node->Count(); ++i)
        if (TTreeNode* found = NodeAtIndex(node->Item(i), left))
            return found;
    return nullptr;
}
} // namespace

TPTShTreeData* TPTCustomShellTree::GetShTreeData(int index) const
{
    int left = index;
    // The count carries on from one root to the next; a negative index fails the guard at once,
    // and an index past the last node answers null once every root has been passed.
    for (int i = 0; left >= 0 && i < RootCount(); ++i)
        if (TTreeNode* node = NodeAtIndex(Root(i), left))
            return GetDataFromNode(node);
    return nullptr;
}

TTreeNode* TPTCustomShellTree::GetFirstRootLevelShellNode() const
{
    // Roots without Data are skipped, so the first root that carries shell data is answered.
    for (int i = 0; i < RootCount(); ++i)
        if (Root(i)->Data)
            return Root(i);
    return nullptr;
}

TTreeNode* TPTCustomShellTree::FindNodeWithIdList(TTreeNode* parent, LPCITEMIDLIST relativeList)
{
    // A null parent stands for the top level, which is answered with the first shell root.
    if (!parent)
        return GetFirstRootLevelShellNode();
    for (int i = 0; i < parent->Count(); ++i) {
        TTreeNode* child = parent->Item(i);
        TPTShTreeData* data = GetDataFromNode(child);
        if (!data)
            continue;
        IShellFolder* folder = data->GetParentIShf();
        // A zero result is a success code whose value is 0, which means the two relative lists
        // name the same item in this parent.
        if (folder && folder->CompareIDs(0, data->GetRelPidl(), relativeList) == 0)
            return child;
    }
    return nullptr;
}

void TPTCustomShellTree::SortNode(TTreeNode* node)
{
    // Children are ordered as the parent folder orders column 0; a node without data compares
    // equal to any other.
    auto compare = [this](TTreeNode* a, TTreeNode* b) {
        TPTShTreeData* da = GetDataFromNode(a);
        TPTShTreeData* db = GetDataFromNode(b);
        if (!da || !db)
            return 0;
        return CompareOrder(da->GetParentIShf(), 0, da->GetRelPidl(), db->GetRelPidl());
    };
    // The last argument is true only for the top level, where node is null.
    SortChildren(node, compare, node == nullptr);
}

// ---- filling ----

void TPTCustomShellTree::FillItems()
{
    // While the control is busy the fill waits; when the busy spell ends the pending refresh runs
    // RefreshNodes instead.
    if (m_refresh->Defer())
        return;
    TScreenCursorGuard hourGlass;
    // The lock keeps the cleared selection and the node deletions away from the linked controls,
    // and it is dropped again before a rethrow.
    ++m_updateLock;
    try {
        SetSelected(nullptr);
        ClearNodes();
    } catch (...) {
        --m_updateLock;
        throw;
    }
    --m_updateLock;
    ReleaseOnExit<IShellFolder> folder;
    LPCITEMIDLIST base = m_baseFolder.GetIdList();
    // Without a base folder the tree starts at the desktop; OleCheck throws when no folder can be
    // obtained.
    OleCheck(base ? ShellGetFolderFromIdList(base, folder.p) : ShellGetDesktopFolder(folder.p));
    // FillTree throws EAbort when the enumeration cannot start or fails with E_FAIL; the part that
    // was filled stays, and the selection is still applied.
    try {
        FillTree(folder.p, nullptr);
    } catch (const EAbort&) {
    }
    // A stored selected folder is walked to again; otherwise the first node is selected, with an
    // immediate update so the list follows at once.
    if (m_selectedFolder.GetIdList())
        DoSetSelectedIdList(m_selectedFolder.GetIdList());
    else if (GetFirstNode()) {
        m_immediateUpdate = true;
        SetSelected(GetFirstNode());
    }
    // A keyboard update still waiting on the key timer is run now instead.
    Synchronize(false);
    // With ptstoDynamicRefresh on, the watch is installed again after every full fill.
    if (m_options & ptstoDynamicRefresh)
        InstallChangeHandlersForAllLocalDrives();
}

void TPTCustomShellTree::FillTree(IShellFolder* folder, TTreeNode* node)
{
    FillStart();
    // FillComplete runs when complete goes out of scope, so it pairs with FillStart on every exit,
    // the EAbort throws included.
    struct Complete {
        TPTCustomShellTree* tree;
        ~Complete() { tree->FillComplete(); }
    } complete {this};
    LPCITEMIDLIST parentAbs = nullptr;
    // A null node means a new root made from the base folder, named after it or after the desktop
    // when the base gives no name.
    const bool createRoot = node == nullptr;
    if (node) {
        parentAbs = GetDataFromNode(node)->GetAbsPidl();
    } else {
        LPCITEMIDLIST base = m_baseFolder.GetIdList();
        std::string text = base ? ShellGetFriendlyNameForLastIdListElement(base) : std::string();
        if (text.empty()) {
            IShellFolder* desktop = nullptr;
            if (SUCCEEDED(ShellGetDesktopFolder(desktop)) && desktop) {
                static const BYTE empty[2] = {0, 0};
                text = ShellGetFriendlyNameFromIdList(desktop, reinterpret_cast<LPCITEMIDLIST>(empty), ptfnNormal);
                desktop->Release();
            }
        }
        node = AddChild(nullptr, text);
        auto* data = new TPTShTreeData(this);
        data->SetData(nullptr, base);
        // The extra reference goes with the folder into the root's data through SetThisIShf.
        folder->AddRef();
        data->SetThisIShf(folder);
        node->Data = data;
        // Only the root gets real icons here; child nodes start at 0 and GetImageIndex fetches
        // theirs when first drawn.
        node->ImageIndex = ShellGetIconIndex(base, SHGFI_SMALLICON);
        node->SelectedIndex = ShellGetIconIndex(base, SHGFI_SMALLICON | SHGFI_OPENICON);
        DoOnInsertItem(node);
        parentAbs = data->GetAbsPidl();
    }
    ReleaseOnExit<IEnumIDList> items;
    // An enumeration that cannot start ends the fill with EAbort, which FillItems and ExpandNode
    // catch.
    if (FAILED(folder->EnumObjects(GetParentHWND(), EnumFlags(), &items.p)) || !items.p) {
        // The node keeps its button: an empty drive can be opened again later.
        SetHasChildren(node, true);
        throw EAbort("");
    }
    const HRESULT hr = PTEnumerateItems(items.p, [&](LPITEMIDLIST item) {
        // OwnedList holds the item the enumeration handed over for the length of one callback.
        OwnedList owned {item};
        // One item that cannot be read does not end the whole folder.
        (void)AddNewShellNode(folder, parentAbs, item, node);
    });
    // The expand button stays only when at least one child was added, so an empty folder loses it.
    SetHasChildren(node, node->Count() > 0);
    // E_FAIL ends the fill quietly and leaves the children added so far unsorted; S_FALSE is the
    // normal end, and any other result is thrown by OleCheck.
    if (hr == E_FAIL)
        throw EAbort("");
    if (hr != S_FALSE)
        OleCheck(hr);
    SortNode(node);
    // Only a new root is opened here; a node filled on expansion opens in the usual way.
    if (createRoot)
        Expand(node, false);
}

HRESULT TPTCustomShellTree::AddNewShellNode(IShellFolder* folder, LPCITEMIDLIST parentAbsList, LPCITEMIDLIST item,
    TTreeNode* parentNode)
{
    // A null item adds nothing yet still answers S_OK, so callers detect an addition through the
    // child count or m_lastInserted.
    if (!item)
        return S_OK;
    ULONG attrs = kTreeAttributes;
    // SFGAO_STREAM is asked for only from shell32 version 6.0 on.
    if (VersionHigh(SHELL32_VER) >= 0x00060000)
        attrs |= SFGAO_STREAM;
    const HRESULT hr = folder->GetAttributesOf(1, &item, &attrs);
    if (FAILED(hr))
        return hr;
    // Without ptstoVirtualFolders only file-system items and their ancestors are kept; a rejected
    // item still answers S_OK.
    if (!(m_options & ptstoVirtualFolders) && !(attrs & (SFGAO_FILESYSTEM | SFGAO_FILESYSANCESTOR)))
        return S_OK;
    if (!CanAdd(folder, parentAbsList, item, attrs))
        return S_OK;
    TTreeNode* node = AddChild(parentNode, ShellGetFriendlyNameFromIdList(folder, item, ptfnInFolder));
    // For example, an item that has SFGAO_FOLDER but no SFGAO_HASSUBFOLDER gets a button only with
    // ptstoIncludeNonFolders.
    const bool children = (m_options & ptstoIncludeNonFolders)
        ? (attrs & (SFGAO_HASSUBFOLDER | SFGAO_FOLDER)) != 0
        : (attrs & SFGAO_HASSUBFOLDER) && (attrs & SFGAO_FOLDER);
    SetHasChildren(node, children);
    // The share overlay wins over the link overlay, and -1 means no overlay.
    node->OverlayIndex = (attrs & SFGAO_SHARE) ? 0 : (attrs & SFGAO_LINK) ? 1 : -1;
    node->Cut = attrs & SFGAO_HIDDEN;
    // 0 marks the icon as not yet fetched; GetImageIndex and GetSelectedIndex replace it when the
    // node is drawn.
    node->ImageIndex = 0;
    node->SelectedIndex = 0;
    auto* data = new TPTShTreeData(this);
    data->SetData(GetDataFromNode(parentNode), item);
    node->Data = data;
    DoOnInsertItem(node);
    return S_OK;
}

bool TPTCustomShellTree::CanAdd(IShellFolder* folder, LPCITEMIDLIST parentAbsList, LPCITEMIDLIST item, ULONG attributes)
{
    // The item is allowed unless an OnAddItem handler clears allow.
    bool allow = true;
    if (OnAddItem)
        OnAddItem(this, folder, parentAbsList, item, attributes, allow);
    return allow;
}

void TPTCustomShellTree::DoOnInsertItem(TTreeNode* node)
{
    // DoSetSelectedIdList reads m_lastInserted to find the node it has just added, and Delete
    // clears it when that node goes.
    m_lastInserted = node;
    if (OnInsertItem)
        OnInsertItem(this, node);
}

void TPTCustomShellTree::FillStart() { PTNotify(OnFillStart, this); }

void TPTCustomShellTree::FillComplete() { PTNotify(OnFillComplete, this); }

void TPTCustomShellTree::GetImageIndex(TTreeNode* node)
{
    // 0 is the value AddNewShellNode gives, so the first call asks the shell for the icon of the
    // node's absolute id list.
    if (node->ImageIndex == 0)
        if (TPTShTreeData* data = GetDataFromNode(node))
            node->ImageIndex = ShellGetIconIndex(data->GetAbsPidl(), SHGFI_SMALLICON);
    TPTCustomTreeView::GetImageIndex(node);
}

void TPTCustomShellTree::GetSelectedIndex(TTreeNode* node)
{
    if (node->SelectedIndex == 0)
        if (TPTShTreeData* data = GetDataFromNode(node))
            node->SelectedIndex = ShellGetIconIndex(data->GetAbsPidl(), SHGFI_SMALLICON | SHGFI_OPENICON);
    TPTCustomTreeView::GetSelectedIndex(node);
}

void TPTCustomShellTree::Loaded()
{
    // The body runs only once, while the loading state is still on.
    if (!IsLoading())
        return;
    // A tree linked to a shell combo does not fill itself here.
    if ((m_options & ptstoAutoFill) && !m_shellCombo) {
        if (!GetFirstNode())
            FillItems();
        if (m_shellList)
            m_shellList->SetFolder(&m_selectedFolder);
    }
    // Ending the loading state opens no node: a node that asked to open
    // meanwhile would read its folder before the program is ready.
    m_expansionRefused = true;
    SetLoading(false);
    m_expansionRefused = false;
}

// ---- expansion ----

bool TPTCustomShellTree::CanExpand(TTreeNode* node)
{
    // While loading ends no node opens, and no fill starts.
    if (m_expansionRefused)
        return false;
    if (!TPTCustomTreeView::CanExpand(node))
        return false;
    // The folder fills before the expansion goes ahead, so true is answered even when the folder
    // turned out empty.
    ExpandNode(node);
    return true;
}

void TPTCustomShellTree::ExpandNode(TTreeNode* node)
{
    TPTShTreeData* data = GetDataFromNode(node);
    // A node fills only once: one that already has children, shows no button or carries no data is
    // left as it is.
    if (node->Count() > 0 || !node->HasChildren() || !data)
        return;
    TScreenCursorGuard hourGlass;
    IShellFolder* folder = data->GetThisIShf();
    if (!folder)
        return;
    try {
        FillTree(folder, node);
    } catch (const EAbort&) {
    }
}

// ---- selection ----

void TPTCustomShellTree::SetSelectedPathName(const std::string& path)
{
    // While the tree holds its lock, a path set from outside is dropped.
    if (m_updateLock > 0)
        return;
    m_selectedFolder.SetPathName(path);
}

std::string TPTCustomShellTree::GetSelectedPathName()
{
    TPTShTreeData* data = GetSelectedItem();
    return data ? data->GetPathName() : std::string();
}

void TPTCustomShellTree::SelectedFolderChanged()
{
    // UpdateLinked sets m_selectedFolder under the lock, so the change it causes returns here
    // instead of walking the tree again.
    if (m_updateLock > 0)
        return;
    // Before the first fill there is nothing to walk; FillItems applies the stored selection
    // afterwards.
    if (GetFirstNode())
        DoSetSelectedIdList(m_selectedFolder.GetIdList());
}

void TPTCustomShellTree::BaseFolderChanged()
{
    if (IsLoading())
        return;
    // The selection is cleared under the lock so that SelectedFolderChanged ignores it; the fill
    // then picks a new one.
    ++m_updateLock;
    m_selectedFolder.Clear();
    --m_updateLock;
    if (m_options & ptstoAutoFill) {
        m_immediateUpdate = true;
        FillItems();
    }
}

void TPTCustomShellTree::SetSelectedFolder(const TPTShellLocator* locator)
{
    // The locator is copied only outside the lock and the loading state; otherwise the linked list
    // is just pointed at the current selected folder.
    if (m_updateLock == 0 && !IsLoading()) {
        m_selectedFolder.Assign(locator);
        return;
    }
    if (m_shellList)
        m_shellList->SetFolder(&m_selectedFolder);
}

void TPTCustomShellTree::SetBaseFolder(const TPTShellLocator* locator)
{
    // The base folder cannot be changed while the tree is loading.
    if (!IsLoading())
        m_baseFolder.Assign(locator);
}

void TPTCustomShellTree::SetShellList(TPTCustomShellList* list)
{
    // Setting the same list again does nothing; a previous list is unlinked first, so no two lists
    // point back to this tree.
    if (list == m_shellList)
        return;
    if (m_shellList)
        m_shellList->SetShellTree(nullptr);
    m_shellList = list;
    if (list) {
        list->SetShellTree(this);
        list->SetFolder(&m_selectedFolder);
    }
}

void TPTCustomShellTree::DoSetSelectedIdList(LPCITEMIDLIST absoluteList)
{
    if (m_updateLock > 0)
        return;
    // The walk goes from the base folder's depth to the target's, one level at a time. For
    // example, a one-level base and a three-level target search levels 1 and 2, finding or adding
    // one child at each.
    m_immediateUpdate = true;
    TPTIdListArray baseLevels(m_baseFolder.GetIdList());
    TPTIdListArray target(absoluteList);
    const int depth = target.GetCount();
    const int baseDepth = baseLevels.GetCount();
    BeginUpdate();
    // EndUpdate and scrolling to the selection happen on every exit, the early returns included.
    struct End {
        TPTCustomShellTree* tree;
        ~End()
        {
            tree->EndUpdate();
            tree->MakeVisible(tree->Selected());
        }
    } end {this};
    TTreeNode* root = GetFirstRootLevelShellNode();
    if (!root)
        return;
    // An empty target selects the root, and a target no deeper than the base selects and opens it.
    if (depth == 0) {
        SetSelected(root);
        return;
    }
    if (depth <= baseDepth) {
        SetSelected(root);
        Expand(root, false);
        return;
    }
    Expand(root, false);
    TTreeNode* current = root;
    for (int level = baseDepth; level < depth; ++level) {
        // The level's relative id list is copied, and owned frees the copy at the end of the
        // iteration.
        LPITEMIDLIST rel = CopyIdList(nullptr, target.GetItem(level));
        OwnedList owned {rel};
        TTreeNode* child = FindNodeWithIdList(current, rel);
        if (!child) {
            // A folder the tree does not list (a hidden one): add it.
            TPTShTreeData* data = GetDataFromNode(current);
            IShellFolder* folder = data ? data->GetThisIShf() : nullptr;
            // AddNewShellNode answers S_OK even when it adds nothing, so a changed m_lastInserted
            // is what shows that a node was added.
            TTreeNode* before = m_lastInserted;
            const HRESULT hr =
                folder ? AddNewShellNode(folder, data->GetAbsPidl(), rel, current) : E_FAIL;
            // A folder that can be neither found nor added ends the walk
            // with a beep; the deepest folder reached is selected.
            if (FAILED(hr) || m_lastInserted == before) {
                MessageBeep(0xFFFFFFFF);
                break;
            }
            child = m_lastInserted;
        }
        const bool last = level == depth - 1;
        // Every level on the way opens; the last one opens only when the linked list has
        // ptsloHideFoldersWhenLinkedToTree set.
        if (!last || (m_shellList && (m_shellList->Options() & ptsloHideFoldersWhenLinkedToTree)))
            Expand(child, false);
        current = child;
    }
    if (Selected() == current) {
        // Already the selected node: the linked list still shows the target.
        UpdateLinked(current);
        return;
    }
    SetSelected(current);
}

void TPTCustomShellTree::UpdateLinked(TTreeNode* node)
{
    TPTShTreeData* data = GetDataFromNode(node);
    if (!data)
        return;
    // Under the lock the change to m_selectedFolder does not walk the tree again; the lock and the
    // immediate flag are reset on every exit, the rethrow included.
    ++m_updateLock;
    try {
        m_selectedFolder.SetIdList(data->GetAbsPidl());
        if (m_shellList)
            m_shellList->TreeChanged(node);
        if (m_shellCombo)
            m_shellCombo->TreeChanged(node);
    } catch (...) {
        --m_updateLock;
        m_immediateUpdate = false;
        throw;
    }
    --m_updateLock;
    m_immediateUpdate = false;
}

void TPTCustomShellTree::Change(TTreeNode* node)
{
    // While locked or loading, the new selection is only recorded in the locator, and the linked
    // controls are not told.
    if (m_updateLock > 0 || IsLoading()) {
        if (TPTShTreeData* data = GetDataFromNode(node))
            m_selectedFolder.SetIdList(data->GetAbsPidl());
        return;
    }
    TPTCustomTreeView::Change(node);
    if (!GetDataFromNode(node))
        return;
    // A click, a walk from code or the lack of a list updates at once; anything else, such as
    // arrow keys, restarts the key timer, so only the selection left when it fires reaches the
    // list.
    if (m_immediateUpdate || !m_shellList) {
        m_keyTimer->SetEnabled(false);
        UpdateLinked(node);
        return;
    }
    m_keyTimer->SetEnabled(false);
    m_keyTimer->SetInterval(static_cast<unsigned>(PTSH_TREE_KEY_UPDATE_DELAY));
    m_keyTimer->SetEnabled(true);
}

// A click reaches the list at once only for the selection it makes.
void TPTCustomShellTree::MouseUp(TMouseButton button, TShiftState shift, int x, int y)
{
    m_immediateUpdate = false;
    TPTCustomTreeView::MouseUp(button, shift, x, y);
}

void TPTCustomShellTree::KeyTimerElapsed()
{
    // The timer fires once per restart: it is stopped before the update.
    m_keyTimer->SetEnabled(false);
    if (TTreeNode* node = Selected())
        UpdateLinked(node);
}

void TPTCustomShellTree::GoUp(int levels)
{
    TTreeNode* node = Selected();
    // Nothing happens when nothing is selected or the selection is a root.
    if (!node || !node->Parent())
        return;
    // The climb stops at the top: for example, levels 5 from a node two levels deep ends on its
    // root.
    for (int i = 0; i < levels && node->Parent(); ++i)
        node = node->Parent();
    m_immediateUpdate = true;
    SetSelected(node);
}

void TPTCustomShellTree::Synchronize(bool alsoLinked)
{
    if (alsoLinked && m_shellList)
        m_shellList->Synchronize(false);
    if (alsoLinked && m_shellCombo)
        m_shellCombo->Synchronize(false);
    // A keyboard update still waiting on the timer is run now rather than later.
    if (m_keyTimer->Enabled())
        KeyTimerElapsed();
}

void TPTCustomShellTree::WndProc(TMessage& message)
{
    switch (message.Msg) {
    case AM_CHANGENOTIFY:
        // The notification only starts or restarts the refresh delay, and the focus decides its
        // length.
        ChangeNotified();
        return;
    case AM_DEFERREDFILL:
        // A tree being loaded fills when its loading ends.
        if (!GetFirstNode() && (m_options & ptstoAutoFill) && !IsLoading())
            FillItems();
        return;
    case CN_NOTIFY: {
        const auto* hdr = reinterpret_cast<const NMHDR*>(message.LParam);
        // A click selects with an immediate update, and MouseUp clears the flag afterwards.
        if (hdr->code == NM_CLICK)
            m_immediateUpdate = true;
        if ((hdr->code == TVN_BEGINDRAG || hdr->code == TVN_BEGINRDRAG) && (m_options & ptstoOleDrag)) {
            const TPoint pt = reinterpret_cast<const NMMOUSE_PT*>(message.LParam)->pt;
            // A left-button drag passes 0 and a right-button drag passes 1, with the node under
            // the point where it started.
            OleBeginDrag(GetNodeAt(pt.X, pt.Y), hdr->code == TVN_BEGINDRAG ? 0 : 1);
            return;
        }
        break;
    }
    default:
        break;
    }
    // While a shell context menu is shown, its messages are handled first; anything it leaves goes
    // to the default handling.
    if (!HandleShownMenuMessage(message, m_shownMenu, this, OnPopupHint,
            [this](TMessage& m) { TPTCustomTreeView::WndProc(m); }))
        TPTCustomTreeView::WndProc(message);
}

// ---- change notifications and refresh ----

void TPTCustomShellTree::ChangeNotified() { m_refresh->Notified(Focused()); }

void TPTCustomShellTree::InstallChangeHandlersForAllLocalDrives()
{
    // Watches answers the change thread with no watch left, so the root watch added below is the
    // only one.
    TChangeHandlerThread& watches = m_refresh->Watches(Handle());
    // One subtree watch on the file system's root: it covers every folder the
    // tree has loaded, which are the folders it shows.
    DWORD filter = FILE_NOTIFY_CHANGE_DIR_NAME;
    if (m_options & ptstoIncludeNonFolders)
        filter |= FILE_NOTIFY_CHANGE_FILE_NAME;
    int slot = 0;
    watches.AddChangeNotification("/", filter, slot, true);
}

void TPTCustomShellTree::RefreshNodes()
{
    if (m_refresh->Defer())
        return;
    // An empty tree gets a full fill instead.
    if (!GetFirstNode()) {
        FillItems();
        return;
    }
    TScreenCursorGuard hourGlass;
    FillStart();
    // The lock keeps the clearing and restoring of the selection away from the linked controls
    // until Finish drops it.
    ++m_updateLock;
    // The rows stay where the user sees them: a refresh comes from changes
    // made elsewhere, not from anything done in the tree.
    KeepScrollPosition();
    // The selection is cleared silently and restored in Finish, moved up to an ancestor if its
    // node vanished; an error while reselecting is swallowed.
    TTreeNode* remembered = Selected();
    m_silentSelect = true;
    SetSelected(nullptr);
    m_silentSelect = false;
    struct Finish {
        TPTCustomShellTree* tree;
        TTreeNode*& remembered;
        ~Finish()
        {
            --tree->m_updateLock;
            if (remembered) {
                tree->m_immediateUpdate = true;
                try {
                    tree->SetSelected(remembered);
                } catch (...) {
                }
            }
            tree->RestoreScrollPosition();
            tree->FillComplete();
        }
    } finish {this, remembered};
    // Finish was declared first, so its destructor runs after EndUpdate: the reselect, the scroll
    // restore and FillComplete follow the repaint.
    BeginUpdate();
    try {
        RefreshNode(GetFirstRootLevelShellNode(), remembered);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TPTCustomShellTree::RefreshNode(TTreeNode* node, TTreeNode*& remembered)
{
    if (!node)
        return;
    TPTShTreeData* data = GetDataFromNode(node);
    // A node with a button but no children was never opened, so there is nothing loaded to
    // compare; its folder is read in full when it opens.
    if (!data || (node->HasChildren() && node->Count() == 0))
        return;
    IShellFolder* folder = data->GetThisIShf();
    if (!folder)
        return;
    TPTPidlList current;
    current.ShellFolder = folder;
    // current holds each shown child's relative id list with its node, sorted so that
    // PTSeparateChanges can search it.
    for (int i = 0; i < node->Count(); ++i)
        if (TPTShTreeData* d = GetDataFromNode(node->Item(i)))
            current.AddObject(const_cast<LPITEMIDLIST>(d->GetRelPidl()), node->Item(i));
    current.Sort();
    TPTPidlList found;
    found.Malloc = ShellIMalloc();
    ReleaseOnExit<IEnumIDList> items;
    bool complete = false;
    if (SUCCEEDED(folder->EnumObjects(0, EnumFlags(), &items.p)) && items.p)
        complete = PTEnumerateItems(items.p, [&](LPITEMIDLIST item) { found.Add(item); }) == S_FALSE;
    // An enumeration that cannot start or breaks off says nothing about what
    // vanished: the node keeps its children.
    if (complete) {
        // After the separation current holds the vanished children and found the new items;
        // deleting from the end keeps the remaining indexes valid.
        PTSeparateChanges(current, found);
        for (int i = current.GetCount() - 1; i >= 0; --i) {
            auto* child = static_cast<TTreeNode*>(current.GetObject(i));
            // When the remembered node lies under a vanished child, it moves up to that child's
            // parent, which stays.
            if (remembered && remembered->HasAsParent(child))
                remembered = child->Parent();
            DeleteNode(child);
        }
        bool added = false;
        for (int i = 0; i < found.GetCount(); ++i) {
            // The child count is compared because AddNewShellNode may filter an item out and still
            // succeed.
            const int before = node->Count();
            (void)AddNewShellNode(folder, data->GetAbsPidl(), found.GetPIDL(i), node);
            added = added || node->Count() > before;
        }
        // The button is set and the children sorted again only when something was added.
        if (added) {
            SetHasChildren(node, true);
            SortNode(node);
        }
    }
    // Every remaining child, new ones included, is compared in turn, depth first.
    for (int i = 0; i < node->Count(); ++i)
        RefreshNode(node->Item(i), remembered);
}

void TPTCustomShellTree::DeviceChangeDetected(TPTDeviceChangeHandler*, TMessage& message)
{
    // A drive change leads to the same refresh as a change notification.
    PTRefreshAfterDriveChange(message, [this] { RefreshNodes(); });
}

void TPTCustomShellTree::Delete(TTreeNode* node)
{
    TPTShTreeData* data = GetDataFromNode(node);
    // OnDeleteItem sees the data before it is freed.
    if (data && OnDeleteItem)
        OnDeleteItem(this, node, data);
    // m_lastInserted and m_dragNode are cleared so that neither keeps pointing at a deleted node.
    if (m_lastInserted == node)
        m_lastInserted = nullptr;
    if (m_dragNode == node)
        m_dragNode = nullptr;
    // Data is cleared before the delete, so the node never points at freed data.
    node->Data = nullptr;
    delete data;
    TPTCustomTreeView::Delete(node);
}

// ---- custom draw ----

TPTCustomDraw* TPTCustomShellTree::PTCustomDraw(NMCUSTOMDRAW* notification, LRESULT* result)
{
    // Only item stages carry the node in dwItemSpec; other stages draw with a null node and null
    // data.
    TTreeNode* node =
        (notification->dwDrawStage & CDDS_ITEM) ? reinterpret_cast<TTreeNode*>(notification->dwItemSpec) : nullptr;
    return PTRunShellCustomDraw(CreateCustomDraw(notification, result), notification, result, m_lastCustomDraw,
        [&](TPTCustomDraw* cd) { PTCustomDrawSh(cd, node, GetDataFromNode(node)); });
}

void TPTCustomShellTree::PTCustomDrawSh(TPTCustomDraw* cd, TTreeNode* node, TPTShTreeData* data)
{
    PTFireShellCustomDraw(this, OnCustomDrawShEx, OnCustomDrawSh, cd, node, data);
}
