// The shell list's commands: the default keys, Backspace and Enter, the
// shell's context menu of the selection, the default verb, rename in place
// and new folders.
#include "shell/ptshcontrols.h"
#include "shell/ptshguards_p.h"

#include "gui/forms.h"

namespace {

using ptsh::ReleaseOnExit;

} // namespace

// Asks the shown folder for the interface riid of this one item, passing the item's relative list.
// The out pointer is cleared first, so a caller sees null on every failure. It returns
// E_INVALIDARG when the row has no shell data or no folder is shown, and the caller owns the
// returned reference.
HRESULT TPTCustomShellList::GetUIObjectForItem(TListItem* item, REFIID riid, void** object)
{
    *object = nullptr;
    TPTShListData* data = GetDataFromItem(item);
    if (!data || !m_currentFolder)
        return E_INVALIDARG;
    LPCITEMIDLIST relative = data->GetRelativeIdList();
    return m_currentFolder->GetUIObjectOf(GetTopFormHandle(this), 1, &relative, riid, nullptr, object);
}

HRESULT TPTCustomShellList::GetUIObjectForAllSelected(REFIID riid, void** object)
{
    *object = nullptr;
    // The selected rows' lists are borrowed from their item data, not copied, so the rows must
    // outlive the call; they go to the folder in row order.
    std::vector<LPCITEMIDLIST> items;
    for (int i = 0; i < Items().Count(); ++i)
        if (TPTShListData* data = GetDataFromItem(Items()[i]); data && Items()[i]->Selected())
            items.push_back(data->GetRelativeIdList());
    // E_FAIL, not E_INVALIDARG, covers both an empty selection and a list with no shown folder.
    if (items.empty() || !m_currentFolder)
        return E_FAIL;
    return m_currentFolder->GetUIObjectOf(GetTopFormHandle(this), static_cast<UINT>(items.size()), items.data(), riid,
        nullptr, object);
}

HRESULT TPTCustomShellList::InvokeVerb(IContextMenu* menu, const std::string& verb)
{
    // The menu reference is taken over here and released when the method returns, whether or not
    // the verb succeeds.
    ReleaseOnExit<IContextMenu> release {menu};
    const HRESULT hr = InvokeContextMenuVerb(GetTopFormHandle(this), menu, verb);
    // Only a folder on a network share is refreshed after a verb here; other folders are left as
    // they are.
    if (IsFolderNetworkShare())
        RefreshItems();
    return hr;
}

HRESULT TPTCustomShellList::DoCommandForItem(TListItem* item, const std::string& verb)
{
    void* object = nullptr;
    const HRESULT hr = GetUIObjectForItem(item, IID_IContextMenu, &object);
    // On failure the error is passed back and no verb runs; on success InvokeVerb owns and
    // releases the menu.
    return FAILED(hr) ? hr : InvokeVerb(static_cast<IContextMenu*>(object), verb);
}

HRESULT TPTCustomShellList::DoCommandForAllSelected(const std::string& verb)
{
    void* object = nullptr;
    const HRESULT hr = GetUIObjectForAllSelected(IID_IContextMenu, &object);
    return FAILED(hr) ? hr : InvokeVerb(static_cast<IContextMenu*>(object), verb);
}

HRESULT TPTCustomShellList::DoCommandForFolder(const std::string& verb)
{
    void* object = nullptr;
    // The menu is for the shown folder itself, through its absolute list, so "paste" drops into
    // that folder. A failure raises through OleCheck instead of returning an HRESULT.
    OleCheck(ShellGetUIObjectOfIdList(m_folder.GetIdList(), IID_IContextMenu, &object));
    return InvokeVerb(static_cast<IContextMenu*>(object), verb);
}

void TPTCustomShellList::KeyDown(WORD& key, TShiftState shift)
{
    TPTCustomListView::KeyDown(key, shift);
    // A key of 0 means the base class already handled it. Keys typed while a caption is being
    // edited belong to the editor.
    if (key == 0 || !(m_options & ptsloDefaultKeyHandling) || IsEditing())
        return;
    const WORD code = ShortCutOf(key, shift);
    const TPTShellControlDefKeyRec* keys = PTShellDefaultKeys();
    const WORD given = key;
    // The key is cleared before the command runs so that a matched shortcut counts as handled; the
    // final branch puts the original key back when no shortcut matches.
    key = 0;
    PTRunCommand([&] {
        if (code == keys[ptdkSelectAll].ShortCut) {
            SelectAll();
        } else if (code == keys[ptdkRefresh].ShortCut) {
            FillItems();
        } else if (code == keys[ptdkCopy].ShortCut) {
            DoCommandForAllSelected("copy");
        } else if (code == keys[ptdkCut].ShortCut) {
            DoCommandForAllSelected("cut");
        } else if (code == keys[ptdkPaste].ShortCut) {
            DoCommandForFolder("paste");
            // A paste can add files the list does not show yet, so the items are refreshed after
            // it.
            RefreshItems();
        } else if (code == keys[ptdkEdit].ShortCut) {
            if (TListItem* item = ItemFocused())
                EditCaption(item);
        } else if (code == keys[ptdkDelete].ShortCut || (code & ~0x2000) == keys[ptdkDelete].ShortCut) {
            // With Shift held the shell deletes for good (it reads the keyboard).
            DoCommandForAllSelected("delete");
            // The refresh drops the rows of the deleted items.
            RefreshItems();
        } else {
            key = given;
        }
    });
}

void TPTCustomShellList::KeyPress(char& key)
{
    if ((m_options & ptsloDefaultKeyHandling) && !IsEditing()) {
        // Character 8 (Backspace) goes up one level and character 13 (Enter) opens the selection.
        // Both are zeroed before the base class sees them.
        if (key == 8) {
            key = 0;
            PTRunCommand([&] { GoUp(1); });
        } else if (key == 13) {
            key = 0;
            PTRunCommand([&] { OpenSelectedItems(); });
        }
    }
    TPTCustomListView::KeyPress(key);
}

void TPTCustomShellList::ItemContextMenu(TListItem* item, TPoint& pos, TPopupMenu*& menu)
{
    TPTCustomListView::ItemContextMenu(item, pos, menu);
    // The base class may supply its own popup. When shell menus are on and no refresh is running,
    // the shell's menu is shown instead.
    if (!(m_options & ptsloContextMenus) || m_refresh->Busy())
        return;
    // The position is copied so that the lambda captures a fixed value.
    const TPoint at = pos;
    PTRunCommand([&] { ProcessMenuForAllSelected(at); });
    // Clearing the menu stops the control's own popup from following the shell's.
    menu = nullptr;
}

void TPTCustomShellList::TrackMenu(IShellFolder* folder, std::vector<LPITEMIDLIST>& items, UINT flags, TPoint pos)
{
    void* object = nullptr;
    std::vector<LPCITEMIDLIST> lists(items.begin(), items.end());
    if (FAILED(folder->GetUIObjectOf(GetTopFormHandle(this), static_cast<UINT>(lists.size()), lists.data(),
            IID_IContextMenu, nullptr, &object)) || !object)
        return;
    // The shell's menu items are numbered from PTSH_FIRST_COMMAND up to PTSH_LAST_COMMAND.
    // TPM_RETURNCMD makes TrackPopupMenu return the chosen id, or 0 when the menu is dismissed.
    auto* contextMenu = static_cast<IContextMenu*>(object);
    HMENU menu = CreatePopupMenu();
    struct Finish {
        TPTCustomShellList* list;
        HMENU menu;
        IContextMenu* contextMenu;
        ~Finish()
        {
            DestroyMenu(menu);
            contextMenu->Release();
            list->m_shownMenu = nullptr;
        }
    } finish {this, menu, contextMenu};
    OleCheck(contextMenu->QueryContextMenu(menu, 0, PTSH_FIRST_COMMAND, PTSH_LAST_COMMAND, flags));
    m_shownMenu = contextMenu;
    const TPoint screen = ClientToScreen(pos);
    const UINT command = static_cast<UINT>(
        TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, screen.X, screen.Y, 0, Handle(), nullptr));
    // The shell's rename entry is replaced by in-place editing of the focused row.
    if (command == PTSH_FIRST_COMMAND + PTSH_RENAME_OFFSET) {
        if (TListItem* focused = ItemFocused())
            EditCaption(focused);
    } else if (command >= PTSH_FIRST_COMMAND) {
        // Ids from the shell are turned back into offsets. For example, PTSH_FIRST_COMMAND + 7 is
        // invoked as 7.
        InvokeContextMenuCommand(GetTopFormHandle(this), contextMenu, command - PTSH_FIRST_COMMAND);
        if (IsFolderNetworkShare())
            RefreshItems();
    } else if (command > 0) {
        // Ids between 1 and PTSH_FIRST_COMMAND - 1 index the Send To list from 0, so id 3 calls
        // ProcessSendTo(2).
        ProcessSendTo(static_cast<int>(command) - 1);
    }
}

void TPTCustomShellList::ProcessSendTo(int index)
{
    const std::vector<TPTSendToEntry>* entries = PTSendToList();
    // A missing list or an index outside it does nothing.
    if (!entries || index < 0 || static_cast<size_t>(index) >= entries->size())
        return;
    const std::string name = (*entries)[static_cast<size_t>(index)].Name;
    if (TComPtr<IDataObject> object = SelectionDataObject())
        SendToTarget(name, object.Get());
}

void TPTCustomShellList::ProcessMenuForAllSelected(TPoint pos)
{
    if (!m_currentFolder)
        return;
    // Copies: the items may be refreshed away while the menu is open.
    std::vector<LPITEMIDLIST> items;
    struct Free {
        std::vector<LPITEMIDLIST>& lists;
        ~Free()
        {
            for (LPITEMIDLIST l : lists)
                ShellMemFree(l);
        }
    } free {items};
    for (int i = 0; i < Items().Count(); ++i)
        if (TPTShListData* data = GetDataFromItem(Items()[i]); data && Items()[i]->Selected())
            items.push_back(CopyIdList(nullptr, data->GetRelativeIdList()));
    if (items.empty())
        return;
    TPTShListData* focused = GetDataFromItem(ItemFocused());
    UINT flags = CMF_EXPLORE;
    // Rename is offered only when the focused row has a file-system path and the list is not
    // ReadOnly.
    if (focused && !focused->GetPathName().empty() && !ReadOnly)
        flags |= CMF_CANRENAME;
    IShellFolder* folder = m_currentFolder;
    // The extra reference keeps the folder alive for the whole menu, even if m_currentFolder is
    // replaced while it is open.
    folder->AddRef();
    ReleaseOnExit<IShellFolder> keep {folder};
    TrackMenu(folder, items, flags, pos);
}

void TPTCustomShellList::ProcessMenu(TListItem* item, TPoint pos)
{
    TPTShListData* data = GetDataFromItem(item);
    if (!data || !m_currentFolder)
        return;
    std::vector<LPITEMIDLIST> items {CopyIdList(nullptr, data->GetRelativeIdList())};
    struct Free {
        std::vector<LPITEMIDLIST>& lists;
        ~Free() { ShellMemFree(lists.front()); }
    } free {items};
    IShellFolder* folder = m_currentFolder;
    folder->AddRef();
    ReleaseOnExit<IShellFolder> keep {folder};
    // The EndBusy guard pairs with this BeginBusy, so the busy state ends even if TrackMenu
    // raises.
    BeginBusy();
    struct EndBusy {
        TPTCustomShellList* list;
        ~EndBusy() { list->EndBusy(); }
    } end {this};
    // Unlike ProcessMenuForAllSelected, rename here depends only on ReadOnly.
    TrackMenu(folder, items, CMF_EXPLORE | (ReadOnly ? 0 : CMF_CANRENAME), pos);
}

void TPTCustomShellList::InvokeDefaultVerb(const std::vector<LPCITEMIDLIST>& items)
{
    if (!m_currentFolder || items.empty())
        return;
    HMENU menu = nullptr;
    IContextMenu* contextMenu = nullptr;
    std::vector<LPCITEMIDLIST> lists = items;
    if (FAILED(ShellCreateContextMenu(GetTopFormHandle(this), m_currentFolder, static_cast<UINT>(lists.size()),
            lists.data(), PTSH_FIRST_COMMAND, CMF_EXPLORE, menu, contextMenu)) || !contextMenu) {
        return;
    }
    ReleaseOnExit<IContextMenu> release {contextMenu};
    struct Destroy {
        HMENU m;
        ~Destroy() { DestroyMenu(m); }
    } destroy {menu};
    // GetMenuDefaultItem returns -1 when the menu has no default item. The other check skips ids
    // below the range handed to the shell.
    const UINT command = GetMenuDefaultItem(menu, FALSE, 0);
    if (command != static_cast<UINT>(-1) && command >= PTSH_FIRST_COMMAND)
        InvokeContextMenuCommand(GetTopFormHandle(this), contextMenu, command - PTSH_FIRST_COMMAND);
}

bool TPTCustomShellList::CanEdit(TListItem* item, std::string& text)
{
    TPTShListData* data = GetDataFromItem(item);
    // Rows without shell data are left to the base class.
    if (!data)
        return TPTCustomListView::CanEdit(item, text);
    if (!data->GetEditable() || !TPTCustomListView::CanEdit(item, text))
        return false;
    // The text to edit is the name for editing, not the caption shown.
    text = ShellGetFriendlyNameFromIdList(m_currentFolder, data->GetRelativeIdList(), ptfnForEditing);
    // Began records the starting text, which Edit later compares against through Changed.
    m_labelEdit.Began(text);
    return true;
}

void TPTCustomShellList::EditEnded() { m_labelEdit.Ended(); }

void TPTCustomShellList::Edit(TListItem* item, const std::string& text)
{
    TPTShListData* data = GetDataFromItem(item);
    if (!data) {
        TPTCustomListView::Edit(item, text);
        return;
    }
    // The name is trimmed before OnEdited sees it and before any change test.
    std::string name = PTTrimBlanks(text);
    if (OnEdited)
        OnEdited(this, item, name);
    // When the name is unchanged or no folder is shown, the rename is not attempted.
    if (!m_labelEdit.Changed(name) || !m_currentFolder)
        return;
    TScreenCursorGuard hourGlass;
    LPITEMIDLIST renamed = nullptr;
    // On failure the row keeps its old data and caption.
    if (FAILED(m_labelEdit.Rename(m_currentFolder, GetTopFormHandle(this), data->GetRelativeIdList(), name, renamed)))
        return;
    // The item keeps no caption of its own: its name comes from its data.
    if (renamed)
        data->SetData(renamed);
    else
        data->Flush();
    // A new name may hide the file or show it again.
    ULONG attributes = SFGAO_HIDDEN;
    LPCITEMIDLIST relative = data->GetRelativeIdList();
    // Only SFGAO_HIDDEN is asked for. If the query fails, the row's cut look stays as it was.
    if (SUCCEEDED(m_currentFolder->GetAttributesOf(1, &relative, &attributes)))
        item->SetCut(attributes & SFGAO_HIDDEN);
    item->SetCaption("");
    Repaint();
    // The selection is announced again, so whoever shows the selected file
    // (the preview, the status bar) follows it to its new name.
    if (item->Selected() && OnSelectItem)
        OnSelectItem(this, item, true);
}

bool TPTCustomShellList::CreateNewFolder(bool edit)
{
    const std::string path = m_folder.GetPathName();
    std::string name;
    // A virtual folder (Computer) has no place for a new folder.
    if (path.empty() || !m_refresh->OwnChange([&] { return PTShCreateNewFolder(path, name); }))
        return false;
    // Only when the shown folder is the desktop does the list wait before refreshing.
    if (ShellFindCSIDLFromIdList(m_folder.GetIdList()) == csidlDesktop)
        BusySleep(2100);
    RefreshItems();
    // The caption is edited after a posted message. That way the refreshed rows are searched only
    // when the message is handled, not now.
    if (edit) {
        m_newFolderName = name;
        PostMessage(Handle(), AM_DEFERREDEDIT, 0, 0);
    }
    return true;
}

void TPTCustomShellList::DeferredEdit()
{
    for (int i = 0; i < Items().Count(); ++i) {
        TPTShListData* data = GetDataFromItem(Items()[i]);
        // Rows are matched on display name, and the first match is edited. If no row matches,
        // nothing happens.
        if (data && data->GetDisplayName() == m_newFolderName) {
            SetItemFocused(Items()[i]);
            EditCaption(Items()[i]);
            return;
        }
    }
}
