// The commands of the shell tree and list over a temporary home: the menu
// functions with entries picked from inside the menu's loop, the key tables,
// the shell menu of a right click with its hints and its rename entry, F2 and
// rename in place, a renamed tree folder, copy and paste between folders,
// Del and Shift+Del, new-folder series and the shortcut texts.
#include "shell_env.h"

#include "shell/ptshcontrols.h"
#include "shell/shlmounts.h"
#include "shell/shlclip.h"

#include "test_support/scripted_prompts.h"
#include "test_support/small_disk.h"

#include "rtl/clock.h"
#include "gui/forms.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Reads the whole file in binary. A missing file gives an empty string, because the failed stream
// yields no characters.
std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// '&' marks are stripped before comparing, so "&Fifth" matches "Fifth". The first matching entry
// wins.
QAction* ActionNamed(QMenu* menu, const std::string& caption)
{
    for (QAction* a : menu->actions())
        if (a->text().remove('&').toStdString() == caption)
            return a;
    return nullptr;
}

// Picks an entry of the menu that opens next, from inside the menu's loop,
// as a user would with the keyboard: "Open With/Viewer" goes through the
// submenu. An empty path closes the menu with Escape. `seen` gets the
// captions of the top menu's entries.
void PickFromNextMenu(std::vector<std::string> path, std::vector<std::string>* seen = nullptr)
{
    // TrackPopupMenu and the right-click handlers block inside the menu's own loop. A zero-delay
    // single shot queued just before runs inside that loop, once the menu is open.
    QTimer::singleShot(0, [path, seen] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) {
            ADD_FAILURE() << "no menu is open";
            return;
        }
        // Separators are recorded as "-", so the sequence of entries can be compared whole.
        if (seen)
            for (QAction* a : menu->actions())
                seen->push_back(a->isSeparator() ? "-" : a->text().remove('&').toStdString());
        if (path.empty()) {
            QTest::keyClick(menu, Qt::Key_Escape);
            return;
        }
        // For each step but the last, the entry is made active and Right opens its submenu, where
        // the search goes on. The last step presses Return.
        for (size_t i = 0; i < path.size(); ++i) {
            QAction* action = ActionNamed(menu, path[i]);
            if (!action) {
                ADD_FAILURE() << "no entry " << path[i];
                // Escape closes the menu on a missing entry, so the blocked tracking call returns
                // instead of waiting for ever.
                QTest::keyClick(menu, Qt::Key_Escape);
                return;
            }
            menu->setActiveAction(action);
            if (i + 1 < path.size()) {
                QTest::keyClick(menu, Qt::Key_Right);
                menu = action->menu();
            } else {
                QTest::keyClick(menu, Qt::Key_Return);
            }
        }
    });
}

TEST(WinMenus, ItemsStatesAndTrackingWithOwnerMessages)
{
    EnsureShellApplication();
    HMENU menu = CreatePopupMenu();
    HMENU sub = CreatePopupMenu();
    ASSERT_TRUE(AppendMenuA(sub, MF_STRING, 7, "Se&venth"));
    ASSERT_TRUE(AppendMenuA(menu, MF_STRING, 5, "&Fifth"));
    ASSERT_TRUE(AppendMenuA(menu, MF_SEPARATOR, 0, nullptr));
    ASSERT_TRUE(AppendMenuA(menu, MF_STRING | MF_GRAYED, 6, "Grey"));
    // Inserting at position 1 leaves Fifth, More, the separator and Grey: four entries, with More
    // carrying no command id.
    ASSERT_TRUE(InsertMenuA(menu, 1, MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(sub), "&More"));
    ASSERT_TRUE(SetMenuDefaultItem(menu, 5, FALSE));
    EXPECT_EQ(GetMenuItemCount(menu), 4);
    EXPECT_EQ(GetMenuItemID(menu, 0), 5u);
    EXPECT_EQ(GetMenuItemID(menu, 1), static_cast<UINT>(-1));
    EXPECT_EQ(GetSubMenu(menu, 1), sub);
    EXPECT_EQ(GetMenuState(menu, 1, MF_BYPOSITION), MF_POPUP | (1u << 8));
    EXPECT_EQ(GetMenuState(menu, 6, MF_BYCOMMAND), MF_GRAYED);
    EXPECT_EQ(GetMenuState(menu, 7, MF_BYCOMMAND), 0u) << "by command the search goes into submenus";
    EXPECT_EQ(GetMenuState(menu, 99, MF_BYCOMMAND), static_cast<UINT>(-1));
    EXPECT_EQ(GetMenuDefaultItem(menu, FALSE, 0), 5u);
    char text[16];
    // The count is the 8 characters of "Se&venth", ampersand included; the text is copied as
    // stored.
    EXPECT_EQ(GetMenuStringA(menu, 7, text, sizeof text, MF_BYCOMMAND), 8);
    EXPECT_STREQ(text, "Se&venth");

    std::vector<TMessage> received;
    // The owner window records every message the menu sends while it is tracked.
    const HWND owner = AllocateHWnd([&](TMessage& m) { received.push_back(m); });
    PickFromNextMenu({"More", "Seventh"});
    // TPM_RETURNCMD makes the call return the chosen id, here 7 from the submenu.
    EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, 10, 10, 0, owner, nullptr), 7);
    std::vector<UINT> kinds;
    for (const TMessage& m : received)
        kinds.push_back(m.Msg);
    // The menu opens, the pointer reaches "More", the submenu opens, the
    // pointer reaches "Seventh", the menu closes.
    ASSERT_GE(received.size(), 5u);
    EXPECT_EQ(received.front().Msg, WM_INITMENUPOPUP);
    EXPECT_EQ(reinterpret_cast<HMENU>(received.front().WParam), menu);
    // The search starts past the first message, the top menu's own WM_INITMENUPOPUP, to find the
    // submenu's.
    const auto init = std::find_if(received.begin() + 1, received.end(),
        [&](const TMessage& m) { return m.Msg == WM_INITMENUPOPUP; });
    ASSERT_NE(init, received.end());
    EXPECT_EQ(reinterpret_cast<HMENU>(init->WParam), sub);
    EXPECT_EQ(LOWORD(init->LParam), 1u) << "the submenu's position";
    const auto hover = std::find_if(received.begin(), received.end(),
        [](const TMessage& m) { return m.Msg == WM_MENUSELECT && LOWORD(m.WParam) == 7; });
    ASSERT_NE(hover, received.end());
    EXPECT_EQ(reinterpret_cast<HMENU>(hover->LParam), sub);
    EXPECT_EQ(received.back().Msg, WM_MENUSELECT);
    EXPECT_EQ(HIWORD(received.back().WParam), 0xFFFFu) << "the closing code";

    PickFromNextMenu({});
    // Escape (the empty path) closes the menu with no choice.
    EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 10, 10, 0, owner, nullptr), 0) << "a cancelled menu answers 0";
    EXPECT_TRUE(DeleteMenu(menu, 1, MF_BYPOSITION));
    EXPECT_FALSE(IsMenu(sub)) << "DeleteMenu destroys the submenu";
    EXPECT_TRUE(DestroyMenu(menu));
    // The second destroy fails because the handle is already gone.
    EXPECT_FALSE(DestroyMenu(menu));
    DeallocateHWnd(owner);
}

TEST(ShellKeys, ShortcutTextsAndCodes)
{
    // Parsing ignores case ("ctrl+a", "shift+del") and takes "^" as a Ctrl prefix. "#106" gives
    // the raw code 106. A bare "Alt+", unknown text and the empty string all give 0.
    const std::vector<std::pair<std::string, WORD>> toCode = {
        {"ctrl+a", 0x4041}, {"^C", 0x4043}, {"Shift+Ctrl+F5", 0x6074}, {"Alt+", 0}, {"F24", 0x87}, {"Del", 0x2E},
        {"shift+del", 0x202E}, {"BkSp", 8}, {"#106", 106}, {"Nothing", 0}, {"", 0},
    };
    for (const auto& [text, code] : toCode)
        EXPECT_EQ(TextToKeyCode(text), code) << text;
    // Text comes back with modifiers in the order Shift, Ctrl, Alt. A code that has no name is
    // written as "#" and its number.
    const std::vector<std::pair<WORD, std::string>> toText = {
        {0x4041, "Ctrl+A"}, {0x2074, "Shift+F5"}, {0x006A, "#106"}, {0xE02E, "Shift+Ctrl+Alt+Del"}, {0x0061, "1"},
    };
    for (const auto& [code, text] : toText)
        EXPECT_EQ(KeyCodeToText(code), text) << code;
    // The default key table is indexed by the ptdk constants.
    const TPTShellControlDefKeyRec* keys = PTShellDefaultKeys();
    EXPECT_EQ(keys[ptdkSelectAll].ShortCut, 0x4041);
    EXPECT_EQ(keys[ptdkDelete].ShortCut, 0x2E);
    EXPECT_EQ(keys[ptdkRefresh].ShortCut, 0x74);
    EXPECT_EQ(keys[ptdkEdit].ShortCut, 0x71);
}

class ShellCommands : public ::testing::Test {
protected:
    ShellCommands()
    {
        EnsureShellApplication();
        // data holds a.txt, b.txt and a folder sub; other holds x.txt.
        env.dir.Write("home/data/a.txt", "a");
        env.dir.Write("home/data/b.txt", "b");
        env.dir.Write("home/data/sub/inner.txt", "i");
        env.dir.Write("home/other/x.txt", "x");
        form = std::make_unique<TForm>(nullptr);
        tree = new TPTShellTree(form.get());
        tree->SetParent(form.get());
        list = new TPTShellList(form.get());
        list->SetParent(form.get());
        tree->SetOptions(ptstoAutoFill | ptstoShowHidden | ptstoDefaultKeyHandling | ptstoContextMenus);
        // The list hides folders while it is linked to the tree, so data's list shows only its two
        // files, as the tests expect.
        list->SetOptions(ptsloAutoFill | ptsloHideFoldersWhenLinkedToTree | ptsloShowHidden | ptsloDefaultKeyHandling
            | ptsloContextMenus);
        list->SetViewStyle(TViewStyle::vsReport);
        list->SetMultiSelect(true);
        // With the link in place, selecting a folder in the tree fills the list with that folder.
        tree->SetShellList(list);
        form->SetBounds(0, 0, 600, 400);
        tree->SetBounds(0, 0, 250, 400);
        list->SetBounds(250, 0, 350, 400);
        form->Show();
        QCoreApplication::processEvents();
        // data is selected after the form is shown, so both controls start on it.
        tree->SetSelectedPathName(Data());
    }
    ~ShellCommands() override
    {
        // The form goes first, so the controls are destroyed while the temporary home still
        // exists. Events left behind by the destruction are handled next, and the clipboard is
        // cleared so copied or cut files do not reach the next test.
        form.reset();
        QCoreApplication::processEvents();
        QGuiApplication::clipboard()->clear();
    }
    std::string Data() const { return env.Home() + "/data"; }
    // Looks items up by display name, and returns nullptr when no item has it.
    TListItem* ItemNamed(const std::string& name)
    {
        for (int i = 0; i < list->Items().Count(); ++i)
            if (list->GetShListData(i)->GetDisplayName() == name)
                return list->Items()[i];
        return nullptr;
    }
    // The item is both selected and focused, because F2 edits the focused item. The ASSERT returns
    // only from this helper.
    void SelectOnly(const std::string& name)
    {
        list->ClearSelection();
        TListItem* item = ItemNamed(name);
        ASSERT_NE(item, nullptr) << name;
        item->SetSelected(true);
        list->SetItemFocused(item);
    }
    QWidget* ListView() const { return list->ActiveView(); }
    QWidget* TreeView() const { return tree->Widget(); }

    // The manual clock is in place for the fixture's whole lifetime. The stepping-clock test puts
    // it back when it is done.
    ScopedManualClock clock;
    ShellEnv env;
    std::unique_ptr<TForm> form;
    TPTShellTree* tree = nullptr;
    TPTShellList* list = nullptr;
};

TEST_F(ShellCommands, RightClickShowsTheShellMenuWithHintsAndRenameEditsInPlace)
{
    ASSERT_EQ(list->Items().Count(), 2);
    std::vector<std::string> hints;
    // Collects every hint the list reports while its menu is open.
    list->OnPopupHint = [&](TObject*, const std::string& hint) { hints.push_back(hint); };
    std::vector<std::string> seen;
    // Queued before the click, because the menu blocks inside Perform below.
    PickFromNextMenu({"Rename"}, &seen);
    // A right click on b.txt selects it and shows its menu.
    const TRect r = list->ItemIconRect(ItemNamed("b.txt"));
    NMMOUSE_PT nm;
    nm.hdr.hwndFrom = list->Handle();
    nm.hdr.code = NM_RCLICK;
    nm.pt = Point(r.Left + 30, (r.Top + r.Bottom) / 2);
    // Sends NM_RCLICK the way the parent's notification would.
    list->Perform(CN_NOTIFY, 0, reinterpret_cast<LPARAM>(&nm));
    EXPECT_EQ(list->ShownMenu(), nullptr) << "the menu is forgotten when it closes";
    // No application is installed for text in the test's folders: no Open With.
    EXPECT_EQ(seen, (std::vector<std::string> {"Open", "-", "Send To", "-", "Cut", "Copy", "-", "Delete", "Rename", "-",
                        "Properties"}));
    EXPECT_TRUE(ItemNamed("b.txt")->Selected());
    ASSERT_FALSE(hints.empty());
    EXPECT_NE(hints.front(), "") << "the help text of the entry under the pointer";
    EXPECT_EQ(hints.back(), "") << "the menu's closing clears the hint";
    // Offset 18 started the edit instead of running a command.
    ASSERT_TRUE(list->IsEditing());
    QLineEdit* box = list->LabelEditor().Box();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text().toStdString(), "b.txt");
    // Surrounding spaces are dropped and the inner space kept, so the file becomes "renamed
    // b.txt".
    box->setText("  renamed b.txt ");
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_FALSE(list->IsEditing());
    EXPECT_EQ(Read(Data() + "/renamed b.txt"), "b");
    EXPECT_FALSE(fs::exists(Data() + "/b.txt"));
    EXPECT_NE(ItemNamed("renamed b.txt"), nullptr);
}

TEST_F(ShellCommands, F2EditsTheFocusedItemAndARefusedNameIsToldWithItsReason)
{
    // The scripted prompts record each message in asked instead of showing it, and answer with
    // buttons queued by PushButton.
    ScopedScriptedPrompts scripted(*Application);
    SelectOnly("a.txt");
    QTest::keyClick(ListView(), Qt::Key_F2);
    ASSERT_TRUE(list->IsEditing());
    // A name longer than the file system takes is refused, not cut.
    const std::string longName(300, 'n');
    list->LabelEditor().Box()->setText(QString::fromStdString(longName));
    QTest::keyClick(list->LabelEditor().Box(), Qt::Key_Return);
    EXPECT_TRUE(fs::exists(Data() + "/a.txt"));
    ASSERT_EQ(scripted.prompts->asked.size(), 1u);
    EXPECT_NE(scripted.prompts->asked[0].text.find("too long"), std::string::npos) << scripted.prompts->asked[0].text;
    // Escape cancels.
    QTest::keyClick(ListView(), Qt::Key_F2);
    ASSERT_TRUE(list->IsEditing());
    list->LabelEditor().Box()->setText("other.txt");
    QTest::keyClick(list->LabelEditor().Box(), Qt::Key_Escape);
    EXPECT_TRUE(fs::exists(Data() + "/a.txt"));
    EXPECT_FALSE(fs::exists(Data() + "/other.txt"));
}

// A name's bytes that are no UTF-8 (a Latin-1 "é" here) are the file's as
// much as the others: typing in front of them renames the file to what was
// typed plus the old bytes, as mv would, never to replacement characters.
TEST_F(ShellCommands, F2KeepsTheBytesOfANameThatAreNoUtf8)
{
    const std::string odd = "bad\xE9name.txt";
    env.dir.Write("home/data/" + odd, "latin");
    list->RefreshItems();
    SelectOnly(odd);
    QTest::keyClick(ListView(), Qt::Key_F2);
    ASSERT_TRUE(list->IsEditing());
    QLineEdit* box = list->LabelEditor().Box();
    // Clearing the selection and putting the cursor at 0 makes the typed text go in front instead
    // of replacing the preselected name.
    box->deselect();
    box->setCursorPosition(0);
    QTest::keyClicks(box, "r_");
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(Read(Data() + "/r_" + odd), "latin");
    EXPECT_FALSE(fs::exists(Data() + "/" + odd));
    EXPECT_NE(ItemNamed("r_" + odd), nullptr);
    // The tree's folders alike.
    fs::create_directory(Data() + "/sub\xE9");
    tree->RefreshNodes();
    tree->SetSelectedPathName(Data() + "/sub\xE9");
    ASSERT_EQ(tree->GetSelectedPathName(), Data() + "/sub\xE9");
    QTest::keyClick(TreeView(), Qt::Key_F2);
    ASSERT_TRUE(tree->IsEditing());
    QLineEdit* treeBox = tree->LabelEditor().Box();
    treeBox->deselect();
    // For the folder, the cursor goes to the end, so "2" is appended.
    treeBox->setCursorPosition(treeBox->text().size());
    QTest::keyClicks(treeBox, "2");
    QTest::keyClick(treeBox, Qt::Key_Return);
    // The literal is split so "\xE9" ends before the "2"; written as one, the hex escape would
    // swallow the 2.
    EXPECT_TRUE(fs::is_directory(Data() + "/sub\xE9" "2"));
}

// The main window holds its list on a tab page: a refused name is told
// there too, with the reason, and the old name stays.
TEST_F(ShellCommands, F2OnATabPageTellsAClashOrARefusedName)
{
    auto* pages = new TPageControl(form.get());
    pages->SetParent(form.get());
    pages->SetBounds(250, 0, 350, 400);
    auto* sheet = new TTabSheet(form.get());
    sheet->SetPageControl(pages);
    // The list now sits on a tab sheet inside a page control.
    list->SetParent(sheet);
    list->SetAlign(alClient);
    QCoreApplication::processEvents();
    struct Case {
        std::string name;
        const char* reason;
    };
    // Each in the system's own words, or what is wrong with a name that no
    // file system takes.
    const Case cases[] = {{"b.txt", ": File exists."}, {std::string(300, 'n'), ": File name too long."},
        {"x/y.txt", ": A name cannot contain \"/\"."}, {"..", ": \"..\" is reserved by the file system."}};
    for (const Case& c : cases) {
        // Fresh scripted prompts per case, so each case must raise exactly one message.
        ScopedScriptedPrompts scripted(*Application);
        SelectOnly("a.txt");
        QTest::keyClick(ListView(), Qt::Key_F2);
        ASSERT_TRUE(list->IsEditing());
        list->LabelEditor().Box()->setText(QString::fromStdString(c.name));
        QTest::keyClick(list->LabelEditor().Box(), Qt::Key_Return);
        // After every refused name both files keep their contents, so nothing was renamed or
        // overwritten.
        EXPECT_EQ(Read(Data() + "/a.txt"), "a");
        EXPECT_EQ(Read(Data() + "/b.txt"), "b");
        ASSERT_EQ(scripted.prompts->asked.size(), 1u) << c.reason;
        EXPECT_NE(scripted.prompts->asked[0].text.find(c.reason), std::string::npos) << scripted.prompts->asked[0].text;
        EXPECT_NE(ItemNamed("a.txt"), nullptr);
    }
}

// A name with a leading dot hides the item: the renamed item or folder is
// drawn dimmed, and undimmed when the dot goes again.
TEST_F(ShellCommands, ARenameToAHiddenNameDimsTheItem)
{
    // The first round hides a.txt behind a leading dot, the second takes the dot away.
    for (const auto& [from, to] : {std::pair {"a.txt", ".a.txt"}, std::pair {".a.txt", "a.txt"}}) {
        SelectOnly(from);
        QTest::keyClick(ListView(), Qt::Key_F2);
        ASSERT_TRUE(list->IsEditing());
        list->LabelEditor().Box()->setText(to);
        QTest::keyClick(list->LabelEditor().Box(), Qt::Key_Return);
        ASSERT_NE(ItemNamed(to), nullptr) << to;
        // Cut() is the dimmed state, expected exactly when the new name starts with a dot.
        EXPECT_EQ(ItemNamed(to)->Cut(), to[0] == '.') << to;
    }
    // The tree's selection is still data from the fixture. It is renamed to ".data" and then back.
    for (const char* to : {".data", "data"}) {
        QTest::keyClick(TreeView(), Qt::Key_F2);
        ASSERT_TRUE(tree->IsEditing());
        tree->LabelEditor().Box()->setText(to);
        QTest::keyClick(tree->LabelEditor().Box(), Qt::Key_Return);
        ASSERT_EQ(tree->Selected()->Text(), to);
        EXPECT_EQ(tree->Selected()->Cut, to[0] == '.') << to;
    }
}

TEST_F(ShellCommands, ARenamedSelectedItemIsAnnouncedUnderItsNewName)
{
    SelectOnly("a.txt");
    std::vector<std::string> announced;
    // Records the display name of each newly selected item; deselections are ignored.
    list->OnSelectItem = [&](TObject*, TListItem* item, bool selected) {
        if (selected)
            announced.push_back(list->GetShListData(item->Index())->GetDisplayName());
    };
    QTest::keyClick(ListView(), Qt::Key_F2);
    ASSERT_TRUE(list->IsEditing());
    list->LabelEditor().Box()->setText("renamed.txt");
    QTest::keyClick(list->LabelEditor().Box(), Qt::Key_Return);
    EXPECT_TRUE(fs::exists(Data() + "/renamed.txt"));
    // A single announcement, with the new name only.
    EXPECT_EQ(announced, std::vector<std::string> {"renamed.txt"});
}

TEST_F(ShellCommands, ARenamedTreeFolderKeepsTheListOnItAndSwallowsItsOwnNotification)
{
    TTreeNode* data = tree->Selected();
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->Text(), "data");
    QTest::keyClick(TreeView(), Qt::Key_F2);
    ASSERT_TRUE(tree->IsEditing());
    tree->LabelEditor().Box()->setText("renamed");
    QTest::keyClick(tree->LabelEditor().Box(), Qt::Key_Return);
    EXPECT_TRUE(fs::is_directory(env.Home() + "/renamed"));
    // The same node object stays selected and is renamed, rather than being replaced.
    EXPECT_EQ(tree->Selected(), data);
    EXPECT_EQ(data->Text(), "renamed");
    EXPECT_EQ(tree->GetSelectedPathName(), env.Home() + "/renamed");
    EXPECT_EQ(list->Folder().GetPathName(), env.Home() + "/renamed");
    EXPECT_EQ(list->Items().Count(), 2);
    // The tree's own change notification causes no refresh.
    tree->Perform(AM_CHANGENOTIFY, 0, 0);
    EXPECT_FALSE(tree->RefreshScheduled());
    tree->Perform(AM_CHANGENOTIFY, 0, 0);
    EXPECT_TRUE(tree->RefreshScheduled()) << "only the one notification is swallowed";
}

TEST_F(ShellCommands, CopyInTheListPastesIntoATreeFolder)
{
    SelectOnly("a.txt");
    // Ctrl+C in the list. After that, Ctrl+V on the tree pastes into the tree's selected folder.
    QTest::keyClick(ListView(), Qt::Key_C, Qt::ControlModifier);
    tree->SetSelectedPathName(env.Home() + "/other");
    QTest::keyClick(TreeView(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Read(env.Home() + "/other/a.txt"), "a");
    EXPECT_TRUE(fs::exists(Data() + "/a.txt")) << "a copy keeps the source";
    // Cut and paste through the list's own folder moves.
    tree->SetSelectedPathName(Data());
    SelectOnly("b.txt");
    QTest::keyClick(ListView(), Qt::Key_X, Qt::ControlModifier);
    tree->SetSelectedPathName(env.Home() + "/other");
    QTest::keyClick(ListView(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Read(env.Home() + "/other/b.txt"), "b");
    EXPECT_FALSE(fs::exists(Data() + "/b.txt"));
    EXPECT_NE(ItemNamed("b.txt"), nullptr) << "the list refreshes after a paste";
    EXPECT_FALSE(ShellClipboardHasFiles()) << "a cut is pasted once";
    // Ctrl+V with nothing to paste runs nothing (not the menu's first command).
    const int before = list->Items().Count();
    QTest::keyClick(ListView(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(list->Items().Count(), before);
}

TEST_F(ShellCommands, DelMovesToTheTrashAndShiftDelDeletesForGoodAfterAsking)
{
    ScopedScriptedPrompts scripted(*Application);
    SelectOnly("a.txt");
    QTest::keyClick(ListView(), Qt::Key_Delete);
    EXPECT_FALSE(fs::exists(Data() + "/a.txt"));
    // Del moves the file into the trash under the home's .local/share/Trash, without asking.
    EXPECT_EQ(Read(env.Home() + "/.local/share/Trash/files/a.txt"), "a");
    EXPECT_EQ(ItemNamed("a.txt"), nullptr) << "the list refreshes after the delete";
    EXPECT_TRUE(scripted.prompts->asked.empty());

    SelectOnly("b.txt");
    // IDNO is queued for the confirmation, so the first Shift+Del keeps the file. IDYES then lets
    // the second one delete it.
    scripted.prompts->PushButton(IDNO);
    QTest::keyClick(ListView(), Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_TRUE(fs::exists(Data() + "/b.txt"));
    scripted.prompts->PushButton(IDYES);
    QTest::keyClick(ListView(), Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_FALSE(fs::exists(Data() + "/b.txt"));
    // A deletion for good puts nothing in the trash.
    EXPECT_FALSE(fs::exists(env.Home() + "/.local/share/Trash/files/b.txt"));
    ASSERT_EQ(scripted.prompts->asked.size(), 2u);
    EXPECT_EQ(scripted.prompts->asked[0].caption, "Confirm File Delete");
    EXPECT_EQ(scripted.prompts->asked[0].text,
        "Are you sure you want to delete \"" + Data() + "/b.txt\" for good?\n\nIt cannot be restored.");
}

namespace {

// A clock that moves 5 ms each time it is read: work that looks at the
// clock between its steps sees time pass at a rate of its own steps.
class SteppingClock : public Clock {
public:
    // Each read adds 5 to the counter, so the first read returns 1005 and the second 1010. The
    // counter is mutable and atomic so that a const method can advance it.
    std::uint64_t NowMs() const override { return m_now += 5; }
    bool IsManual() const override { return true; }

private:
    mutable std::atomic<std::uint64_t> m_now {1000};
};

} // namespace

// Shift+Del of a folder of many files in the tree moves on file by file:
// the progress window comes up while the files go, its bar moves, and its
// Cancel stops the delete between two files, leaving the rest where it was.
TEST_F(ShellCommands, ShiftDelOfAFolderOfManyFilesShowsItsProgressAndCancelStopsIt)
{
    // 2000 files make the delete take many steps, and with each step reading the stepping clock,
    // enough time appears to pass for the progress window to show.
    constexpr int kFiles = 2000;
    fs::create_directories(Data() + "/many");
    for (int i = 0; i < kFiles; ++i)
        std::ofstream(Data() + "/many/f" + std::to_string(i) + ".txt") << "x";
    // The list shows no folders beside the tree: the folder is chosen there.
    tree->SetSelectedPathName(Data() + "/many");
    ScopedScriptedPrompts scripted(*Application);
    scripted.prompts->PushButton(IDYES);

    // Installs the stepping clock for the delete; afterwards the fixture's clock is put back.
    SteppingClock stepping;
    SetCurrentClock(&stepping);
    int shownValue = -1, shownMaximum = -1;
    std::string label;
    QTimer watch;
    // The zero-interval timer fires repeatedly inside the delete's loop. It acts once: the first
    // time the modal progress dialog shows a value above 0, it records the dialog and clicks
    // Cancel.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
        if (!dialog || shownValue >= 0 || dialog->value() <= 0)
            return;
        shownValue = dialog->value();
        shownMaximum = dialog->maximum();
        label = dialog->labelText().toStdString();
        auto* cancel = dialog->findChild<QPushButton*>();
        ASSERT_NE(cancel, nullptr);
        QTest::mouseClick(cancel, Qt::LeftButton);
    });
    watch.start(0);
    // The key press blocks until the delete, with its dialog, returns.
    QTest::keyClick(TreeView(), Qt::Key_Delete, Qt::ShiftModifier);
    watch.stop();
    SetCurrentClock(&clock.clock);

    ASSERT_GT(shownValue, 0) << "no progress window showed files gone";
    EXPECT_LT(shownValue, shownMaximum);
    // rfind with position 0 is a prefix test: the label must start with the many folder's path.
    EXPECT_EQ(label.rfind(Data() + "/many/", 0), 0u) << label;
    ASSERT_TRUE(fs::exists(Data() + "/many"));
    int left = 0;
    for (const auto& e : fs::directory_iterator(Data() + "/many"))
        left += e.is_regular_file() ? 1 : 0;
    // Some files are left and some are gone, so the cancel stopped the delete partway.
    EXPECT_GT(left, 0);
    EXPECT_LT(left, kFiles);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    ASSERT_EQ(scripted.prompts->asked.size(), 1u) << "nothing but the question before";
    EXPECT_EQ(scripted.prompts->asked[0].caption, "Confirm File Delete");
}

// Del, Shift+Del and F2 on a file of a read-only file system (a tmpfs
// mounted read-only in the test's own mounts) give the system's reason, the
// same for all three, and leave the file as it was.
TEST_F(ShellCommands, RefusalsOnAReadOnlyFileSystemGiveTheSystemsReason)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a read-only file system here takes root";
    const std::string folder = Data() + "/ro";
    fs::create_directories(folder);
    ScopedScriptedPrompts scripted(*Application);
    // The folder is put on a 64 KiB disk while the lambda runs. An empty answer, or the marker
    // returned when the remount fails, skips the test below.
    const auto answer = RunOnSmallDisk(folder, 64 * 1024, [&]() -> std::string {
        std::ofstream(folder + "/f.txt") << "f";
        // Remounts the disk read-only after f.txt was written, so every later change there is
        // refused.
        if (::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            return "\x01";
        tree->SetSelectedPathName(folder);
        SelectOnly("f.txt");
        // Three attempts in turn: Del, Shift+Del with IDYES queued for its confirmation, and an F2
        // rename to g.txt.
        QTest::keyClick(ListView(), Qt::Key_Delete);
        SelectOnly("f.txt");
        scripted.prompts->PushButton(IDYES);
        QTest::keyClick(ListView(), Qt::Key_Delete, Qt::ShiftModifier);
        SelectOnly("f.txt");
        QTest::keyClick(ListView(), Qt::Key_F2);
        if (!list->IsEditing())
            return "F2 began no edit";
        list->LabelEditor().Box()->setText("g.txt");
        QTest::keyClick(list->LabelEditor().Box(), Qt::Key_Return);
        const std::string kept = Read(folder + "/f.txt");
        // Moves the tree off the folder before the lambda returns.
        tree->SetSelectedPathName(Data());
        return kept;
    });
    if (!answer || *answer == "\x01")
        GTEST_SKIP() << "no read-only file system can be mounted here";
    EXPECT_EQ(*answer, "f");
    std::vector<std::string> refusals;
    // The Shift+Del confirmation is set aside; what remains are the three refusals.
    for (const auto& asked : scripted.prompts->asked)
        if (asked.caption != "Confirm File Delete")
            refusals.push_back(asked.text);
    ASSERT_EQ(refusals.size(), 3u);
    for (const std::string& text : refusals) {
        EXPECT_NE(text.find("Read-only file system"), std::string::npos) << text;
        EXPECT_EQ(text.find("Permission denied"), std::string::npos) << text;
    }
}

class KeyList : public TPTShellList {
public:
    using TPTShellList::TPTShellList;
    // Makes the protected KeyDown callable from the test.
    void CallKeyDown(WORD& key, TShiftState shift) { KeyDown(key, shift); }
};
class KeyTree : public TPTShellTree {
public:
    using TPTShellTree::TPTShellTree;
    void CallKeyDown(WORD& key, TShiftState shift) { KeyDown(key, shift); }
};

TEST_F(ShellCommands, UnmatchedKeysAreGivenBackAndReachOnKeyDownOnce)
{
    // Parentless controls with only default key handling, so KeyDown can be tested without
    // widgets.
    KeyTree ownTree(nullptr);
    KeyList ownList(nullptr);
    ownTree.SetOptions(ptstoDefaultKeyHandling);
    ownList.SetOptions(ptsloDefaultKeyHandling);
    int treeKeys = 0, listKeys = 0;
    ownTree.OnKeyDown = [&](TObject*, WORD&, TShiftState) { ++treeKeys; };
    ownList.OnKeyDown = [&](TObject*, WORD&, TShiftState) { ++listKeys; };
    WORD key = 'A';
    ownTree.CallKeyDown(key, ssCtrl);
    // A key left unchanged is handed back unhandled; a handled key is set to 0.
    EXPECT_EQ(key, 'A') << "Ctrl+A is no command of the tree";
    key = 'Q';
    ownList.CallKeyDown(key, ssCtrl);
    EXPECT_EQ(key, 'Q');
    key = VK_F5;
    ownList.CallKeyDown(key, 0);
    EXPECT_EQ(key, 0) << "F5 refills the list";
    // The counts match the calls, one to the tree and two to the list, F5 included: OnKeyDown ran
    // for each key, matched or not.
    EXPECT_EQ(treeKeys, 1);
    EXPECT_EQ(listKeys, 2);
    // Through the real widgets as well: an unmatched key, once.
    int keysSeen = 0;
    list->OnKeyDown = [&](TObject*, WORD& k, TShiftState) {
        if (k == 'Q')
            ++keysSeen;
    };
    // Through the real widget, an unmatched Ctrl+Q must reach OnKeyDown exactly once.
    QTest::keyClick(ListView(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(keysSeen, 1);
}

TEST_F(ShellCommands, TheTreeMenuRenamesAFolderOnItsRenameEntry)
{
    tree->SetSelectedPathName(env.Home() + "/other");
    TTreeNode* other = tree->Selected();
    ASSERT_NE(other, nullptr);
    std::vector<std::string> seen;
    PickFromNextMenu({"Rename"}, &seen);
    const TRect r = tree->NodeRect(other, true);
    NMMOUSE_PT nm;
    nm.hdr.hwndFrom = tree->Handle();
    nm.hdr.code = NM_RCLICK;
    // The click point is 2 pixels inside the left of the node's rect, halfway down it.
    nm.pt = Point(r.Left + 2, (r.Top + r.Bottom) / 2);
    tree->Perform(CN_NOTIFY, 0, reinterpret_cast<LPARAM>(&nm));
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "Open With"), 0) << "no application opens folders here";
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "Rename"), 1);
    ASSERT_TRUE(tree->IsEditing());
    EXPECT_EQ(tree->LabelEditor().Box()->text().toStdString(), "other");
    tree->LabelEditor().Box()->setText("moved");
    QTest::keyClick(tree->LabelEditor().Box(), Qt::Key_Return);
    EXPECT_TRUE(fs::exists(env.Home() + "/moved/x.txt"));
}

TEST_F(ShellCommands, NewFolderSeriesTakeTheFirstFreeName)
{
    ScopedScriptedPrompts scripted(*Application);
    // New Folder and New Folder (2) exist, so (3) is the first free name.
    fs::create_directories(Data() + "/New Folder");
    fs::create_directories(Data() + "/New Folder (2)");
    std::string name;
    ASSERT_TRUE(PTShCreateNewFolder(Data(), name));
    EXPECT_EQ(name, "New Folder (3)");
    // With New Folder through (50) taken, the next name comes from the second series: fldr exists,
    // so fldr2.
    for (int n = 4; n <= 50; ++n)
        fs::create_directories(Data() + "/New Folder (" + std::to_string(n) + ")");
    fs::create_directories(Data() + "/fldr");
    ASSERT_TRUE(PTShCreateNewFolder(Data(), name));
    EXPECT_EQ(name, "fldr2");
    EXPECT_TRUE(scripted.prompts->asked.empty());

    // A parent that is a file: each series fails with the system's reason,
    // then the final warning names the first name.
    std::ofstream(env.Home() + "/plain") << "p";
    // Under a plain file every attempt fails. The three messages come in the order asserted, each
    // with the system's reason.
    EXPECT_FALSE(PTShCreateNewFolder(env.Home() + "/plain", name));
    ASSERT_EQ(scripted.prompts->asked.size(), 3u);
    EXPECT_EQ(scripted.prompts->asked[0].text, "Unable to create the folder 'New Folder'\n\nNot a directory");
    EXPECT_EQ(scripted.prompts->asked[1].text, "Unable to create the folder 'fldr'\n\nNot a directory");
    EXPECT_EQ(scripted.prompts->asked[2].text, "Unable to create the folder 'New Folder'\n\nFile exists");
}

TEST_F(ShellCommands, TheListCreatesAFolderAndEditsItsName)
{
    KeyList own(form.get());
    own.SetParent(form.get());
    own.SetOptions(ptsloAutoFill | ptsloDefaultKeyHandling);
    TPTShellLocator folder;
    folder.SetPathName(Data());
    own.SetFolder(&folder);
    const int before = own.Items().Count();
    // true asks for the new folder's name to be edited. The new folder appears as an item straight
    // away.
    ASSERT_TRUE(own.CreateNewFolder(true));
    EXPECT_TRUE(fs::is_directory(Data() + "/New Folder"));
    EXPECT_EQ(own.Items().Count(), before + 1);
    // The edit starts only once queued events are handled.
    QCoreApplication::processEvents();  // message 1126
    ASSERT_TRUE(own.IsEditing());
    EXPECT_EQ(own.LabelEditor().Box()->text().toStdString(), "New Folder");
    own.LabelEditor().Box()->setText("Named");
    QTest::keyClick(own.LabelEditor().Box(), Qt::Key_Return);
    EXPECT_TRUE(fs::is_directory(Data() + "/Named"));
    // The tree's new folder lands below the selected node and is edited there.
    ASSERT_TRUE(tree->CreateNewFolder(true));
    ASSERT_TRUE(tree->IsEditing());
    EXPECT_EQ(tree->LabelEditor().Box()->text().toStdString(), "New Folder");
    QTest::keyClick(tree->LabelEditor().Box(), Qt::Key_Escape);
}

// A folder on a network mount tells nobody of its changes: the list reads
// it again after each command it runs there, and only there.
TEST_F(ShellCommands, ACommandInAFolderOnANetworkMountReadsTheFolderAgain)
{
    const std::string other = env.Home() + "/other";
    // A mount table with data on a cifs mount, so the list takes data for a network share.
    env.dir.Write("mountinfo", "28 1 254:0 / / rw - ext4 /dev/vda rw\n"
                               "40 28 0:50 / " + Data() + " rw - cifs //server/data rw\n");
    ShellSetMountInfoPathForTest(env.dir.Path("mountinfo"));
    // Restore points mount reading back at the default when the test leaves, even after a failed
    // ASSERT.
    struct Restore {
        ~Restore() { ShellSetMountInfoPathForTest(""); }
    } restore;
    EXPECT_TRUE(list->IsFolderNetworkShare());
    // Another program adds a file; no notification reaches the list.
    env.dir.Write("home/data/new.txt", "n");
    SelectOnly("a.txt");
    // Running a command in the network folder reads it again, so new.txt appears.
    EXPECT_EQ(list->DoCommandForAllSelected("copy"), S_OK);
    EXPECT_NE(ItemNamed("new.txt"), nullptr);

    tree->SetSelectedPathName(other);
    EXPECT_FALSE(list->IsFolderNetworkShare());
    env.dir.Write("home/other/new.txt", "n");
    SelectOnly("x.txt");
    EXPECT_EQ(list->DoCommandForAllSelected("copy"), S_OK);
    EXPECT_EQ(ItemNamed("new.txt"), nullptr) << "a local folder waits for its notification";
    // Mount types of network file systems, and paths that are none.
    const struct {
        const char* type;
        bool network;
    } types[] = {{"nfs", true}, {"nfs4", true}, {"smb3", true}, {"fuse.sshfs", true}, {"davfs", true},
        {"ext4", false}, {"tmpfs", false}};
    for (const auto& t : types) {
        // The table is rewritten for other with each type, and the list's answer is checked
        // against it.
        env.dir.Write("mountinfo", std::string("28 1 254:0 / / rw - ext4 /dev/vda rw\n40 28 0:50 / ") + other + " rw - "
            + t.type + " server:/x rw\n");
        ShellSetMountInfoPathForTest(env.dir.Path("mountinfo"));
        EXPECT_EQ(list->IsFolderNetworkShare(), t.network) << t.type;
    }
    TPTShellLocator computer;
    computer.SetCSIDL(csidlDrives);
    // Computer has no path, so it is never a network share.
    list->SetFolder(&computer);
    EXPECT_FALSE(list->IsFolderNetworkShare()) << "a place without a path";
}

TEST_F(ShellCommands, AMissingVerbRunsNothing)
{
    // With the clipboard empty there is no paste verb.
    QGuiApplication::clipboard()->clear();
    SelectOnly("a.txt");
    void* object = nullptr;
    ASSERT_EQ(list->GetUIObjectForAllSelected(IID_IContextMenu, &object), S_OK);
    auto* cm = static_cast<IContextMenu*>(object);
    // The lookup gives -1 for a missing verb; the upper-case "COPY" is found.
    EXPECT_EQ(FindContextMenuVerb(cm, "paste"), -1);
    EXPECT_EQ(FindContextMenuVerb(cm, "COPY"), 25);
    // Invoking a verb that is not there answers E_INVALIDARG and runs nothing.
    EXPECT_EQ(InvokeContextMenuVerb(0, cm, std::string("paste")), E_INVALIDARG);
    cm->Release();
    // The tree's root has no parent: nothing happens.
    EXPECT_EQ(tree->DoCommandForNode(tree->GetFirstRootLevelShellNode(), "delete"), S_FALSE);
}

} // namespace
