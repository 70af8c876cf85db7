// The image combo and the shell folder combo over their real widgets: how
// an entry is drawn, the entries for a selected folder, going up, choosing
// an entry in the open list (with a linked tree or list), the one link a
// combo keeps, and the drop-down count.
#include "shell_env.h"

#include "shell/ptshcombo.h"

#include "gui/forms.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>

namespace {

// Three rounds of event processing, so that events queued while an earlier round was being handled
// are also run before the test reads the combo's state.
void Settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// Passes the colour through ColorToRGB, so system colours such as clHighlight and clWindow come
// out as the concrete QColor the painter writes, and pixel comparisons can match them.
QColor Resolved(TColor color) { return ToQColor(static_cast<TColor>(ColorToRGB(color))); }

// Draws entry 0 of the combo into an image, as the widget does.
QImage DrawEntry(TCustomComboBox& combo, UINT state)
{
    // The image matches the 300 by 20 rect handed over as rcItem. It is filled black first, so any
    // pixel the draw does not touch differs from both clWindow and clHighlight, and the background
    // checks mean something.
    QImage image(300, 20, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    TDrawContext dc;
    dc.Painter = &painter;
    // The record describes entry 0 as the widget would: the entry's object goes in itemData, and
    // the draw context around this painter goes in hDC.
    DRAWITEMSTRUCT item;
    item.CtlType = ODT_COMBOBOX;
    item.itemID = 0;
    item.itemState = state;
    item.hDC = &dc;
    item.rcItem = Rect(0, 0, 300, 20);
    item.itemData = reinterpret_cast<ULONG_PTR>(combo.ItemObject(0));
    // CN_DRAWITEM sends the record straight to the combo's owner-draw handling, so the drawing can
    // be checked without showing the widget.
    combo.Perform(CN_DRAWITEM, 0, reinterpret_cast<LPARAM>(&item));
    // Ending the painter flushes all painting into the image before it is returned.
    painter.end();
    return image;
}

// The first and one past the last column of the top row in the colour.
std::pair<int, int> Span(const QImage& image, const QColor& color)
{
    // Both stay -1 when the colour never occurs. Matches need not be contiguous: with matches at
    // columns 29 and 100 only, the result is {29, 101}.
    int first = -1, end = -1;
    for (int x = 0; x < image.width(); ++x)
        if (image.pixelColor(x, 0) == color) {
            if (first < 0)
                first = x;
            end = x + 1;
        }
    return {first, end};
}

// A folder whose items are one byte each, ordered by that byte; with a
// hook each comparison may start a sort of its own.
class ByteFolder final : public IShellFolder {
public:
    // Run at the start of every CompareIDs. The SortPidls test sets it to start a sort inside a
    // running one.
    std::function<void()> onCompare;
    // The folder offers no interfaces, and AddRef and Release return 1 without counting, because
    // it lives on the test's stack and is never freed through them.
    HRESULT QueryInterface(REFIID, void** ppv) override
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT ParseDisplayName(HWND, IBindCtx*, LPCWSTR, ULONG*, LPITEMIDLIST*, ULONG*) override { return E_NOTIMPL; }
    HRESULT EnumObjects(HWND, DWORD, IEnumIDList**) override { return E_NOTIMPL; }
    HRESULT BindToObject(LPCITEMIDLIST, IBindCtx*, REFIID, void**) override { return E_NOTIMPL; }
    HRESULT BindToStorage(LPCITEMIDLIST, IBindCtx*, REFIID, void**) override { return E_NOTIMPL; }
    // Items are ordered by their single byte. The sign goes back as the code of a success HRESULT:
    // comparing the items holding 3 and 1 gives x = 3 > y = 1, so the code is 1.
    HRESULT CompareIDs(LPARAM, LPCITEMIDLIST a, LPCITEMIDLIST b) override
    {
        if (onCompare)
            onCompare();
        const BYTE x = Byte(a), y = Byte(b);
        return MAKE_HRESULT_SUCCESS(x < y ? -1 : x > y ? 1 : 0);
    }
    HRESULT CreateViewObject(HWND, REFIID, void**) override { return E_NOTIMPL; }
    HRESULT GetAttributesOf(UINT, LPCITEMIDLIST*, ULONG*) override { return E_NOTIMPL; }
    HRESULT GetUIObjectOf(HWND, UINT, LPCITEMIDLIST*, REFIID, UINT*, void**) override { return E_NOTIMPL; }
    HRESULT GetDisplayNameOf(LPCITEMIDLIST, DWORD, STRRET*) override { return E_NOTIMPL; }
    HRESULT SetNameOf(HWND, LPCITEMIDLIST, LPCWSTR, DWORD, LPITEMIDLIST*) override { return E_NOTIMPL; }

    // Offset 2 is the first byte after the two-byte size field of the list's first item. This is
    // the byte that Item stores.
    static BYTE Byte(LPCITEMIDLIST list) { return reinterpret_cast<const BYTE*>(list)[2]; }
    static LPITEMIDLIST Item(BYTE b)
    {
        // The list is allocated through ShellMemAlloc, so the test can free it with ShellMemFree:
        // one 3-byte item (size field plus one data byte) followed by a zero terminator.
        auto* p = static_cast<BYTE*>(ShellMemAlloc(5));
        const BYTE bytes[] = {3, 0, b, 0, 0};
        std::memcpy(p, bytes, sizeof bytes);
        return reinterpret_cast<LPITEMIDLIST>(p);
    }
};

// One digit per list, so lists holding bytes 1, 2 and 3 read "123". This only reads well for bytes
// 0 to 9.
std::string BytesOf(const std::vector<LPITEMIDLIST>& lists)
{
    std::string out;
    for (LPITEMIDLIST l : lists)
        out += static_cast<char>('0' + ByteFolder::Byte(l));
    return out;
}

struct ImageComboTest : ::testing::Test {
    ImageComboTest() { EnsureShellApplication(); }
};

struct ShellComboTest : ::testing::Test {
    // Creates a/b/c and a sibling a/other under the temporary home, so there is a deep chain and a
    // folder that must not be listed. Waiting until the form is exposed gives the combo a real,
    // shown widget before any test drives it.
    ShellComboTest()
    {
        EnsureShellApplication();
        for (const char* dir : {"a/b/c", "a/other"})
            std::filesystem::create_directories(env.Home() + "/" + dir);
        form.SetBounds(0, 0, 500, 400);
        combo->SetParent(&form);
        combo->SetBounds(10, 10, 300, 24);
        form.Show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.Widget()));
        Settle();
    }

    // An entry's path comes from the absolute item id list kept as the entry's data.
    std::string PathOf(int index) { return ShellGetPathFromIdList(combo->GetShComboData(index)->GetAbsIdList()); }
    int Indent(int index) { return combo->GetImageComboItem(index)->Indent(); }
    int IndexOfPath(const std::string& path)
    {
        for (int i = 0; i < combo->ItemCount(); ++i)
            if (PathOf(i) == path)
                return i;
        return -1;
    }
    // Computer has no file-system path for PathOf to match, so it is found by comparing each
    // entry's list with csidlDrives.
    int IndexOfComputer()
    {
        for (int i = 0; i < combo->ItemCount(); ++i)
            if (ShellCSIDLEqualsIdList(combo->GetShComboData(i)->GetAbsIdList(), csidlDrives))
                return i;
        return -1;
    }
    // Setting the path on the combo's selected-folder locator rebuilds the entries; the tests read
    // them right after this call.
    void Select(const std::string& path) { combo->GetSelectedFolder().SetPathName(path); }
    std::string SelectedPath() { return combo->GetSelectedFolder().GetPathName(); }
    QAbstractItemView* View() { return static_cast<QComboBox*>(combo->Widget())->view(); }
    // Opens the list, moves to the entry and presses Return in it.
    void Choose(int index)
    {
        // An ASSERT inside this void helper returns only from Choose, not from the test, so the
        // test goes on after a failure here.
        combo->SetDroppedDown(true);
        ASSERT_TRUE(combo->DroppedDown());
        View()->setCurrentIndex(View()->model()->index(index, 0));
        // Return in the open view commits the current index the way a user does, so the combo's
        // own choice handling runs rather than a direct index change.
        QTest::keyClick(View(), Qt::Key_Return);
        Settle();
    }

    // Members initialise in declaration order, so the temporary home exists before the form and
    // combo are built. In reverse, the combo goes with its owner form before env.
    ShellEnv env;
    TForm form {nullptr};
    // The form owns the combo as its owner; the fixture never deletes it.
    TPTShellCombo* combo = new TPTShellCombo(&form);
};

} // namespace

TEST_F(ImageComboTest, AnEntryIsDrawnIndentedWithOnlyItsCaptionHighlighted)
{
    TForm form(nullptr);
    auto* combo = new TPTImageCombo(&form);
    combo->SetParent(&form);
    TPTImageComboItem* item = combo->AddItem("Documents", -1, 2);
    EXPECT_EQ(item->Index(), 0);
    EXPECT_EQ(combo->GetImageComboItem(0), item);
    TCanvas measure;
    measure.Font().Assign(combo->Font());
    const int textWidth = measure.TextWidth("Documents");
    // Without images the entry height is the height of "Wg" plus 2. Setting an image list later
    // raises it to at least the icon height.
    EXPECT_EQ(combo->ItemHeight(), measure.TextHeight("Wg") + 2);

    struct Case {
        const char* name;
        void* images;
        UINT state;
        int left;
    };
    const int icon = 16;
    // In the list, an entry starts at 2 × 12 plus 5, and with images 16 more for the icon: 24 + 16
    // + 5 = 45. In the face (ODS_COMBOBOXEDIT) neither indent nor icon applies, so it starts at 5.
    const Case cases[] = {
        {"in the list, no images", nullptr, ODS_SELECTED, 2 * 12 + 5},
        {"in the face, no images", nullptr, ODS_SELECTED | ODS_COMBOBOXEDIT, 5},
        {"in the list, with images", ShellGetSystemImageList(ptsizSmall), ODS_SELECTED, 2 * 12 + icon + 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        combo->SetImageList(c.images);
        const QImage image = DrawEntry(*combo, c.state);
        const auto [first, end] = Span(image, Resolved(clHighlight));
        EXPECT_EQ(first, c.left);
        // The highlight runs 3 columns past the caption's measured width. With images and a text
        // width of 60, that covers columns 45 to 107, so end is 108.
        EXPECT_EQ(end, c.left + textWidth + 3);
        // The column just left of the highlight and the far bottom-right corner are both clWindow.
        // This shows the whole rect was filled, not only the caption.
        EXPECT_EQ(image.pixelColor(c.left - 1, 0), Resolved(clWindow));
        EXPECT_EQ(image.pixelColor(299, 19), Resolved(clWindow));
    }
    // Unselected, the caption is on the control's colour.
    EXPECT_EQ(Span(DrawEntry(*combo, 0), Resolved(clHighlight)).first, -1);
    // The image list from the last case is still set here, which is what raises the height.
    EXPECT_GE(combo->ItemHeight(), 16) << "as high as the images at least";
}

TEST_F(ImageComboTest, EveryEntryGoesThroughTheDeletionEvent)
{
    std::vector<std::string> deleted;
    {
        TForm form(nullptr);
        auto* combo = new TPTImageCombo(&form);
        // Every entry's caption is recorded as the event fires: once for RemoveItem, then once for
        // each entry left when the form's destruction takes the combo.
        combo->OnDeleteItem = [&](TObject*, TPTImageComboItem* item) { deleted.push_back(item->Caption()); };
        combo->AddItem("one", -1, 0);
        combo->AddItem("two", -1, 1);
        combo->AddItem("three", -1, 1);
        combo->RemoveItem(1);
        EXPECT_EQ(deleted, std::vector<std::string>({"two"}));
    }
    // The form is gone after the block, and the two entries left were deleted in their list order.
    EXPECT_EQ(deleted, std::vector<std::string>({"two", "one", "three"}));
}

TEST_F(ShellComboTest, ADeepFolderShowsItsChainBelowTheDesktopAndComputer)
{
    const std::string deep = env.Home() + "/a/b/c";
    Select(deep);
    ASSERT_GT(combo->ItemCount(), 5);
    EXPECT_EQ(Indent(0), 0);
    // The Desktop has no path for PathOf to compare, so it is recognised by the length of its id
    // list.
    EXPECT_EQ(IdListLen(combo->GetShComboData(0)->GetAbsIdList()), 2u) << "the Desktop";

    // Computer at 1 with its drives at 2 below it.
    const int computer = IndexOfComputer();
    ASSERT_GT(computer, 0);
    EXPECT_EQ(Indent(computer), 1);
    // "/" ends the drive entries under Computer. The loop checks every entry from just after
    // Computer up to and including it.
    const int root = IndexOfPath("/");
    ASSERT_GT(root, computer);
    for (int i = computer + 1; i <= root; ++i)
        EXPECT_EQ(Indent(i), 2);

    // Home at 1, then a, b and c, the last selected and named at once.
    const int home = IndexOfPath(env.Home());
    ASSERT_GT(home, 0);
    EXPECT_EQ(Indent(home), 1);
    const std::vector<std::string> chain = {"a", "a/b", "a/b/c"};
    // If home is at 4, then a is at 5 with indent 2, b at 6 with indent 3 and c at 7 with indent
    // 4. The last of these is the selection.
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(PathOf(home + 1 + k), env.Home() + "/" + chain[k]);
        EXPECT_EQ(Indent(home + 1 + k), 2 + k);
    }
    EXPECT_EQ(combo->ItemIndex(), home + 3);
    EXPECT_EQ(combo->GetImageComboItem(home + 3)->Caption(), "c");
    EXPECT_GE(combo->GetImageComboItem(home + 3)->ImageIndex(), 0);
    // The sibling "other" is not listed: only the path is.
    EXPECT_EQ(IndexOfPath(env.Home() + "/a/other"), -1);

    // The others get their captions and icons when the list draws them.
    TPTImageComboItem* a = combo->GetImageComboItem(home + 1);
    // Entries the list has not drawn have no caption and image -1. Grabbing the open view renders
    // it, and that fills them in.
    EXPECT_EQ(a->Caption(), "");
    EXPECT_EQ(a->ImageIndex(), -1);
    combo->SetDroppedDown(true);
    View()->grab();
    combo->SetDroppedDown(false);
    Settle();
    // The entry is looked up again after the list closes rather than reusing the earlier pointer.
    a = combo->GetImageComboItem(home + 1);
    EXPECT_EQ(a->Caption(), "a");
    EXPECT_GE(a->ImageIndex(), 0);
}

TEST_F(ShellComboTest, AFolderOnTheDesktopIsSelectedAndOnlyComputerOpens)
{
    Select(env.Home());
    const int home = IndexOfPath(env.Home());
    ASSERT_GT(home, 0);
    EXPECT_EQ(combo->ItemIndex(), home);
    EXPECT_EQ(Indent(home), 1);
    const int computer = IndexOfComputer();
    // For every entry after the Desktop: an indent of 2 appears only after Computer with nothing
    // but indent-2 entries between, and every other entry has indent 1. So only Computer is
    // opened.
    for (int i = 1; i < combo->ItemCount(); ++i) {
        if (Indent(i) == 2) {
            EXPECT_GT(i, computer) << "entry " << i << " below Computer only";
            for (int j = computer + 1; j < i; ++j)
                EXPECT_EQ(Indent(j), 2);
        } else {
            EXPECT_EQ(Indent(i), 1);
        }
    }
}

TEST_F(ShellComboTest, GoUpSelectsTheAncestorThatManyLevelsUp)
{
    const struct {
        int levels;
        std::string path;
    } cases[] = {{1, "/a/b"}, {2, "/a"}, {3, ""}, {9, "<desktop>"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.levels);
        // Selected again for each case, because GoUp moves the selection.
        Select(env.Home() + "/a/b/c");
        combo->GoUp(c.levels);
        if (c.path == "<desktop>") {
            // The Desktop's locator holds a null id list, and its entry is index 0.
            EXPECT_EQ(combo->GetSelectedFolder().GetIdList(), nullptr);
            EXPECT_EQ(combo->ItemIndex(), 0);
        } else {
            EXPECT_EQ(SelectedPath(), env.Home() + c.path);
            EXPECT_EQ(PathOf(combo->ItemIndex()), env.Home() + c.path);
        }
    }
    // At the Desktop there is nothing above.
    combo->GoUp(1);
    EXPECT_EQ(combo->GetSelectedFolder().GetIdList(), nullptr);
}

TEST_F(ShellComboTest, ChoosingComputerSetsTheLinkedTreesFolder)
{
    auto* tree = new TPTShellTree(&form);
    tree->SetParent(&form);
    tree->SetBounds(10, 50, 200, 300);
    // Linking from the combo also sets the tree's link back, which the next line checks.
    combo->SetShellTree(tree);
    EXPECT_EQ(tree->ShellCombo(), combo);
    Select(env.Home() + "/a/b");
    EXPECT_EQ(tree->SelectedFolder().GetPathName(), env.Home() + "/a/b");

    Choose(IndexOfComputer());
    EXPECT_TRUE(ShellCSIDLEqualsIdList(tree->SelectedFolder().GetIdList(), csidlDrives));
    EXPECT_TRUE(ShellCSIDLEqualsIdList(combo->GetSelectedFolder().GetIdList(), csidlDrives));
    EXPECT_EQ(combo->ItemIndex(), IndexOfComputer());
    // Choosing Computer rebuilds the entries for its chain, so home's subfolders no longer appear.
    EXPECT_EQ(IndexOfPath(env.Home() + "/a"), -1) << "the old chain is gone";

    // And the tree's own selection reaches the combo.
    tree->SetSelectedPathName(env.Home() + "/a");
    Settle();
    EXPECT_EQ(SelectedPath(), env.Home() + "/a");
    EXPECT_EQ(PathOf(combo->ItemIndex()), env.Home() + "/a");
}

TEST_F(ShellComboTest, AnAncestorChosenInTheListReachesALinkedListAndClosingOtherwiseChangesNothing)
{
    auto* list = new TPTShellList(&form);
    list->SetParent(&form);
    list->SetBounds(10, 50, 300, 300);
    combo->SetShellList(list);
    Select(env.Home() + "/a/b/c");
    EXPECT_EQ(list->Folder().GetPathName(), env.Home() + "/a/b/c");

    const int a = IndexOfPath(env.Home() + "/a");
    // Choosing the ancestor through the open list both moves the linked list and reselects the
    // entry.
    Choose(a);
    EXPECT_EQ(list->Folder().GetPathName(), env.Home() + "/a");
    EXPECT_EQ(PathOf(combo->ItemIndex()), env.Home() + "/a");

    // Escape and a click outside leave the folder.
    combo->SetDroppedDown(true);
    // Escape is pressed while a different entry (the Desktop at 0) is current, so a cancelled list
    // must not commit that entry.
    View()->setCurrentIndex(View()->model()->index(0, 0));
    QTest::keyClick(View(), Qt::Key_Escape);
    Settle();
    combo->SetDroppedDown(true);
    QWidget* popup = QApplication::activePopupWidget();
    ASSERT_NE(popup, nullptr);
    // The click lands 40 pixels beyond the popup's bottom-right corner, outside it, which closes
    // the list without a choice.
    QTest::mouseClick(popup, Qt::LeftButton, {}, QPoint(popup->width() + 40, popup->height() + 40));
    Settle();
    EXPECT_FALSE(combo->DroppedDown());
    EXPECT_EQ(list->Folder().GetPathName(), env.Home() + "/a");

    // The list goes up through the combo.
    list->GoUp(1);
    EXPECT_EQ(SelectedPath(), env.Home());
    EXPECT_EQ(list->Folder().GetPathName(), env.Home());
}

TEST_F(ShellComboTest, ASecondLinkOfTheOtherKindIsRefused)
{
    auto* tree = new TPTShellTree(&form);
    auto* list = new TPTShellList(&form);
    // Once a tree is linked, linking a list is ignored entirely: the combo keeps the tree and the
    // list gets no link back.
    combo->SetShellTree(tree);
    combo->SetShellList(list);
    EXPECT_EQ(combo->ShellTree(), tree);
    EXPECT_EQ(combo->ShellList(), nullptr);
    EXPECT_EQ(list->ShellCombo(), nullptr);
    EXPECT_EQ(tree->ShellCombo(), combo);

    // Unlinking with null clears the tree's link back too. After that the list can be linked, and
    // the tree is refused in its turn.
    combo->SetShellTree(nullptr);
    EXPECT_EQ(tree->ShellCombo(), nullptr);
    combo->SetShellList(list);
    combo->SetShellTree(tree);
    EXPECT_EQ(combo->ShellList(), list);
    EXPECT_EQ(combo->ShellTree(), nullptr);
    EXPECT_EQ(tree->ShellCombo(), nullptr);

    // A linked control that goes forgets the link on both sides.
    delete list;
    EXPECT_EQ(combo->ShellList(), nullptr);
}

TEST_F(ShellComboTest, TheDropDownCountFillsTheScreenBelowEvenWithoutItemHeight)
{
    // A height of 0 is tried as well; the expected count then divides by 1 instead.
    for (int height : {20, 0}) {
        SCOPED_TRACE(height);
        combo->SetItemHeight(height);
        // The screen y just below the combo. If the screen is 1080 high and y is 34, the count at
        // height 20 is (1080 − 34 − 1) / 20 = 52.
        const int y = combo->ClientToScreen(Point(0, combo->Top() + combo->Height())).Y;
        combo->SetDroppedDown(true);
        EXPECT_EQ(combo->DropDownCount(), (Screen->Height() - y - 1) / std::max(1, height));
        combo->SetDroppedDown(false);
        Settle();
    }
}

TEST(SortPidls, SortsInTheFoldersOrderAndRefusesToNest)
{
    ByteFolder folder;
    std::vector<LPITEMIDLIST> lists;
    // Items holding 3, 1 and 2 must come out ordered by the folder's comparison, as "123".
    for (BYTE b : {3, 1, 2})
        lists.push_back(ByteFolder::Item(b));
    SortPidls(&folder, lists);
    EXPECT_EQ(BytesOf(lists), "123");

    // A sort started from inside a running one raises, and the running one
    // is over afterwards, so the next sort works.
    std::string message;
    // The hook calls SortPidls on an empty vector from within the outer sort's comparison. The
    // exception it raises passes out through CompareIDs and the outer sort to the catch below.
    folder.onCompare = [&] {
        std::vector<LPITEMIDLIST> inner;
        SortPidls(&folder, inner);
    };
    try {
        SortPidls(&folder, lists);
    } catch (const Exception& e) {
        message = e.Message();
    }
    EXPECT_EQ(message, "Recursive call to SortPidls");
    folder.onCompare = nullptr;
    // Reversed to "321", so the later sort has to reorder the items, which shows the guard against
    // nesting was released.
    std::reverse(lists.begin(), lists.end());
    SortPidls(&folder, lists);
    EXPECT_EQ(BytesOf(lists), "123");
    // The items came from ShellMemAlloc in Item and are freed the same way.
    for (LPITEMIDLIST l : lists)
        ShellMemFree(l);
}
