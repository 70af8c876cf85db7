// The class library's combo box over its real widget: the notifications of
// opening, choosing and closing the list in every way, the deletion of
// items with objects, the extended interface and the owner-drawn face.
#include "gui/combobox.h"
#include "gui/forms.h"
#include "gui/winmenus.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// A combo that writes down what reaches its window procedure.
class RecordingCombo : public TCustomComboBox {
public:
    using TCustomComboBox::TCustomComboBox;
    // Holds the notification code from the high word of WParam of each CN_COMMAND, in order of
    // arrival. Open() clears it, so a test compares only what came after the list was opened.
    std::vector<UINT> codes;
    // Holds the item id and item data of each WM_DELETEITEM, so a test can tell which items were
    // announced as they were removed.
    std::vector<std::pair<UINT, ULONG_PTR>> deleted;
    std::vector<DRAWITEMSTRUCT> drawn;
    // Stays -2 until a CBN_SELENDOK arrives. Using -1 instead would be confused with "no item
    // chosen", so a case that never ends with OK leaves it at -2.
    int indexAtSelEndOk = -2;

    // Records first and then always hands the message on. The recorded ItemIndex at CBN_SELENDOK
    // is therefore the one a handler of that notification sees.
    void WndProc(TMessage& message) override
    {
        if (message.Msg == CN_COMMAND) {
            codes.push_back(HIWORD(message.WParam));
            if (HIWORD(message.WParam) == CBN_SELENDOK)
                indexAtSelEndOk = ItemIndex();
        } else if (message.Msg == WM_DELETEITEM) {
            const auto* item = reinterpret_cast<const DELETEITEMSTRUCT*>(message.LParam);
            deleted.emplace_back(item->itemID, item->itemData);
        } else if (message.Msg == CN_DRAWITEM) {
            drawn.push_back(*reinterpret_cast<const DRAWITEMSTRUCT*>(message.LParam));
        }
        TCustomComboBox::WndProc(message);
    }
};

// Every test starts with a shown 300x200 form holding the combo, with its three items "alpha",
// "beta" and "gamma" and item 0 chosen.
struct ComboBoxTest : ::testing::Test {
    ComboBoxTest()
    {
        // The application object is made only when none exists, so later tests in the same process
        // reuse it.
        if (!Application)
            new TApplication();
        form.SetBounds(0, 0, 300, 200);
        combo->SetParent(&form);
        combo->SetBounds(10, 10, 200, 24);
        for (const char* name : {"alpha", "beta", "gamma"})
            combo->AddItem(name);
        combo->SetItemIndex(0);
        form.Show();
        // Waits until the form is on screen, so the key presses, clicks and grabs that follow
        // reach a visible widget.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.Widget()));
    }
    QComboBox* Box() { return static_cast<QComboBox*>(combo->Widget()); }
    QAbstractItemView* View() { return Box()->view(); }
    // The list is open; the notifications seen so far are forgotten.
    void Open()
    {
        // Opening sends CBN_DROPDOWN. Clearing the codes afterwards keeps that code out of the
        // closing cases' expectations.
        combo->SetDroppedDown(true);
        ASSERT_TRUE(combo->DroppedDown());
        combo->codes.clear();
    }
    // Runs the notifications the event loop delivers.
    void Settle()
    {
        // Runs several passes, so that events posted while earlier events were handled are also
        // delivered before the test checks.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    TForm form {nullptr};
    RecordingCombo* combo = new RecordingCombo(&form);
};

} // namespace

TEST_F(ComboBoxTest, OpeningTellsTheDropDownFirstAndTakesTheDropDownCount)
{
    int dropDowns = 0;
    // The handler shrinks the drop-down count while it runs. The check of maxVisibleItems() being
    // 2 shows that the list is set up after OnDropDown, not before.
    combo->OnDropDown = [&](TObject*) {
        ++dropDowns;
        combo->SetDropDownCount(2);
    };
    combo->SetDroppedDown(true);
    EXPECT_TRUE(combo->DroppedDown());
    EXPECT_EQ(combo->codes, std::vector<UINT>({CBN_DROPDOWN}));
    EXPECT_EQ(dropDowns, 1);
    EXPECT_EQ(Box()->maxVisibleItems(), 2);
    combo->SetDroppedDown(false);
    Settle();
}

// Every way of closing the list, and what it reports: a choice reports the
// change, the end with OK (the chosen item current by then) and the
// close-up; everything else the end with cancel and the close-up.
TEST_F(ComboBoxTest, EveryWayOfClosingTheListReportsItsEnd)
{
    // Each case holds a name for the trace, an action that closes the open list, the codes
    // expected after Open() cleared them, and the item index afterwards.
    struct Case {
        const char* name;
        std::function<void(ComboBoxTest&)> close;
        std::vector<UINT> codes;
        int index;
    };
    const std::vector<Case> cases = {
        {"Return on an item", [](ComboBoxTest& t) {
             // Makes "gamma" (row 2) current in the list before Return chooses it.
             t.View()->setCurrentIndex(t.View()->model()->index(2, 0));
             QTest::keyClick(t.View(), Qt::Key_Return);
         }, {CBN_SELCHANGE, CBN_SELENDOK, CBN_CLOSEUP}, 2},
        {"click on an item", [](ComboBoxTest& t) {
             const QRect row = t.View()->visualRect(t.View()->model()->index(1, 0));
             QTest::mouseMove(t.View()->viewport(), row.center());
             QTest::mouseClick(t.View()->viewport(), Qt::LeftButton, {}, row.center());
         }, {CBN_SELCHANGE, CBN_SELENDOK, CBN_CLOSEUP}, 1},
        {"Escape", [](ComboBoxTest& t) {
             // Moves the highlight to row 2 before Escape. The expected index stays 0, because
             // highlighting an item is not choosing it.
             t.View()->setCurrentIndex(t.View()->model()->index(2, 0));
             QTest::keyClick(t.View(), Qt::Key_Escape);
         }, {CBN_SELENDCANCEL, CBN_CLOSEUP}, 0},
        {"click outside", [](ComboBoxTest&) {
             QWidget* popup = QApplication::activePopupWidget();
             ASSERT_NE(popup, nullptr);
             // Clicks 50 pixels beyond the popup's width and height, in the popup's own
             // coordinates, so the point lies outside the list.
             QTest::mouseClick(popup, Qt::LeftButton, {}, QPoint(popup->width() + 50, popup->height() + 50));
         }, {CBN_SELENDCANCEL, CBN_CLOSEUP}, 0},
        {"closed by the program", [](ComboBoxTest& t) { t.combo->SetDroppedDown(false); },
         {CBN_SELENDCANCEL, CBN_CLOSEUP}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from item 0, so the expected index 0 means that nothing was chosen.
        combo->SetItemIndex(0);
        Open();
        combo->indexAtSelEndOk = -2;
        c.close(*this);
        Settle();
        EXPECT_FALSE(combo->DroppedDown());
        EXPECT_EQ(combo->codes, c.codes);
        EXPECT_EQ(combo->ItemIndex(), c.index);
        // Only the choosing cases (index 1 or 2) receive CBN_SELENDOK. In the cancelling cases the
        // sentinel stays at -2, so it is not checked.
        if (c.index != 0) {
            EXPECT_EQ(combo->indexAtSelEndOk, c.index);
        }
    }
}

TEST_F(ComboBoxTest, ItemsWithObjectsAreAnnouncedBeforeTheyGo)
{
    int a = 0, b = 0;
    combo->ClearItems();
    combo->AddItem("plain");
    combo->AddItem("first", &a);
    combo->AddItem("second", &b);
    EXPECT_EQ(combo->ItemObject(1), &a);
    // Removing "first" announces its index 1 and its object &a. "second" then moves up to index 1.
    combo->RemoveItem(1);
    EXPECT_EQ(combo->deleted, (std::vector<std::pair<UINT, ULONG_PTR>> {{1, reinterpret_cast<ULONG_PTR>(&a)}}));
    EXPECT_EQ(combo->ItemText(1), "second");
    combo->deleted.clear();
    combo->ClearItems();
    // Clearing announces only the item holding an object, at its current index 1. "plain" has no
    // object and is not reported.
    EXPECT_EQ(combo->deleted, (std::vector<std::pair<UINT, ULONG_PTR>> {{1, reinterpret_cast<ULONG_PTR>(&b)}}));
    EXPECT_EQ(combo->ItemCount(), 0);
}

TEST_F(ComboBoxTest, TheExtendedInterfaceOpensWithDownAndIgnoresF4)
{
    combo->SetFocus();
    QTest::keyClick(combo->Widget(), Qt::Key_Down);
    // Without the extended interface, Down moves from item 0 to item 1 and the list stays closed.
    EXPECT_EQ(combo->ItemIndex(), 1) << "the ordinary interface moves on";
    EXPECT_FALSE(combo->DroppedDown());

    // With the extended interface on, F4 no longer opens the list. Down opens it without moving,
    // so the index stays at the 1 left by the first key press.
    combo->Perform(CB_SETEXTENDEDUI, 1, 0);
    EXPECT_EQ(combo->Perform(CB_GETEXTENDEDUI, 0, 0), 1);
    QTest::keyClick(combo->Widget(), Qt::Key_F4);
    EXPECT_FALSE(combo->DroppedDown());
    QTest::keyClick(combo->Widget(), Qt::Key_Down);
    EXPECT_TRUE(combo->DroppedDown());
    EXPECT_EQ(combo->ItemIndex(), 1) << "Down only opened the list";
    combo->SetDroppedDown(false);
    Settle();
}

TEST_F(ComboBoxTest, AnOwnerDrawnFaceAndListAreDrawnByTheControl)
{
    int object = 0;
    combo->AddItem("with object", &object);
    // Item 3 is the "with object" item added after the three fixture items. With the item height
    // set to 20, the face's height comes out at 26.
    combo->SetStyle(TComboBoxStyle::csOwnerDrawFixed);
    combo->SetItemHeight(20);
    EXPECT_EQ(combo->Height(), 26);
    combo->SetItemIndex(3);
    combo->drawn.clear();
    // Grabbing paints the widget, which yields exactly one CN_DRAWITEM for the face. It is flagged
    // ODS_COMBOBOXEDIT and carries item 3's data.
    combo->Widget()->grab();
    ASSERT_EQ(combo->drawn.size(), 1u);
    EXPECT_EQ(combo->drawn[0].CtlType, ODT_COMBOBOX);
    EXPECT_EQ(combo->drawn[0].itemID, 3u);
    EXPECT_TRUE(combo->drawn[0].itemState & ODS_COMBOBOXEDIT);
    EXPECT_EQ(combo->drawn[0].itemData, reinterpret_cast<ULONG_PTR>(&object));

    combo->SetItemIndex(-1);
    combo->drawn.clear();
    combo->Widget()->grab();
    ASSERT_EQ(combo->drawn.size(), 1u);
    // With no item chosen, the face is still drawn, with item id -1 read back as a signed value.
    EXPECT_EQ(static_cast<int>(combo->drawn[0].itemID), -1);

    Open();
    combo->drawn.clear();
    View()->grab();
    // With the list open there are four items, so at least four draws are expected. List rows lack
    // the edit flag and are drawn 20 high.
    ASSERT_GE(combo->drawn.size(), 4u);
    EXPECT_FALSE(combo->drawn[0].itemState & ODS_COMBOBOXEDIT);
    EXPECT_EQ(combo->drawn[0].rcItem.Height(), 20);
    combo->SetDroppedDown(false);
    Settle();
}
