/*
 * Exercises a widget layer built on Qt through gtest: posted messages, alignment layout, menus,
 * list-view selection events, page controls, timers on a manual clock, prompt helpers, modal
 * forms, canvas pixels, accelerator labels and component free-notifications. Each test builds its
 * forms on the stack, parents child controls to them and drives them with Qt test events or direct
 * calls. The shared fixture makes sure one global application object exists, so state put on it,
 * such as prompts or the main form, is put back by the tests that change it. The modal tests
 * register a WhenModal step before calling ShowModal, and that step runs from inside the modal
 * loop.
 */
#include "rtl/clock.h"
#include "test_support/modal_driver.h"
#include "test_support/scripted_prompts.h"
#include "gui/comctrls.h"
#include "gui/extctrls.h"
#include "gui/forms.h"
#include "gui/menus.h"
#include "gui/stdctrls.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {
// Base fixture for every test here; it holds no state of its own.
struct GuiTest : ::testing::Test {
    GuiTest()
    {
        // Only the first fixture creates the application; later ones find the global already set.
        // The check relies on the new object taking the global Application, the same thing the
        // ending-program test undoes when it restores the saved pointer.
        if (!Application)
            new TApplication();
    }
};
}

TEST_F(GuiTest, PostMessageFromAnotherThreadReachesTheWindowProcedure)
{
    std::vector<TMessage> got;
    // The handler appends to got by reference. It runs on the main thread when events are
    // processed, and the worker is joined before that, so got is never touched from two threads at
    // once.
    const HWND wnd = AllocateHWnd([&](TMessage& m) { got.push_back(m); });
    std::thread worker([wnd] {
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(PostMessage(wnd, WM_USER + 101, static_cast<WPARAM>(i), 7));
    });
    worker.join();
    // The three posts only queue their messages. This call delivers them in posting order, so
    // got[2] is the message with WParam 2.
    QCoreApplication::processEvents();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[2].Msg, WM_USER + 101);
    EXPECT_EQ(got[2].WParam, 2u);
    EXPECT_EQ(got[2].LParam, 7);
    DeallocateHWnd(wnd);
    // Once the handle is freed, posting to it fails and it is no longer a window, even though the
    // numeric handle value is still held.
    EXPECT_FALSE(PostMessage(wnd, WM_USER, 0, 0));
    EXPECT_FALSE(IsWindow(wnd));
}

TEST_F(GuiTest, MessagesQueuedForAFreedWindowAreDropped)
{
    int calls = 0;
    const HWND wnd = AllocateHWnd([&](TMessage&) { ++calls; });
    // The message is queued first and the window is freed next. Processing events afterwards must
    // not call the freed handler, so calls stays 0.
    PostMessage(wnd, WM_USER, 0, 0);
    DeallocateHWnd(wnd);
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 0);
}

TEST_F(GuiTest, AlignedChildrenShareTheClientArea)
{
    TForm form(nullptr);
    form.SetBounds(0, 0, 400, 300);
    auto* top = new TPanel(&form);
    top->SetBounds(0, 0, 10, 40);
    top->SetAlign(alTop);
    top->SetParent(&form);
    auto* left = new TPanel(&form);
    left->SetBounds(0, 0, 100, 10);
    left->SetAlign(alLeft);
    left->SetParent(&form);
    auto* bottom = new TPanel(&form);
    bottom->SetBounds(0, 0, 10, 20);
    bottom->SetAlign(alBottom);
    bottom->SetParent(&form);
    auto* client = new TPanel(&form);
    client->SetAlign(alClient);
    client->SetParent(&form);
    // Alignment is run once explicitly so that the bounds below are final before they are read.
    form.AlignControls();
    // The client height is read from the widget rather than assumed to be 300, because the form's
    // frame takes part of its 300 rows. The width checks, however, expect all 400 columns.
    const int h = form.ClientWidget()->height();
    // Top and bottom panels take the full width first and keep their heights of 40 and 20. The
    // left panel fills the band between them, rows 40 to h-20, and keeps its width of 100. The
    // client panel takes what is left, columns 100 to 400.
    EXPECT_EQ(top->BoundsRect(), Rect(0, 0, 400, 40));
    EXPECT_EQ(bottom->BoundsRect(), Rect(0, h - 20, 400, h));
    EXPECT_EQ(left->BoundsRect(), Rect(0, 40, 100, h - 20));
    EXPECT_EQ(client->BoundsRect(), Rect(100, 40, 400, h - 20));
    // A hidden control gives its room to the others.
    left->Hide();
    // No AlignControls call follows Hide, so hiding a control must trigger the relayout itself.
    // The client then spans from column 0.
    EXPECT_EQ(client->BoundsRect(), Rect(0, 40, 400, h - 20));
}

TEST_F(GuiTest, TopAlignedControlsStackByPosition)
{
    TForm form(nullptr);
    form.SetBounds(0, 0, 300, 300);
    auto* a = new TPanel(&form);
    a->SetBounds(0, 0, 10, 50);
    a->SetAlign(alTop);
    a->SetParent(&form);
    auto* b = new TPanel(&form);
    b->SetBounds(0, 0, 10, 5);
    b->SetAlign(alTop);
    b->SetParent(&form);
    // Placing b just below a keeps it below a.
    b->SetTop(a->Top() + a->Height() + 1);
    // a stays at 0. b, asked to be at 51, is packed against a's bottom edge and ends at 50, not
    // 51.
    EXPECT_EQ(a->Top(), 0);
    EXPECT_EQ(b->Top(), 50);
}

TEST_F(GuiTest, MenuItemsInsertAndDeleteByIndex)
{
    TForm form(nullptr);
    TMainMenu menu(&form);
    auto* file = NewItem(&form, "&File");
    menu.Items()->Add(file);
    for (const char* c : {"Normal", "Ascii", "-", "E&xit"})
        file->Add(NewItem(&form, c));
    // The items are Normal 0, Ascii 1, "-" 2 and E&xit 3. Inserting at 3 puts the new item before
    // Exit, and Exit moves to index 4.
    file->Insert(3, NewItem(&form, "&1:/tmp/a"));
    ASSERT_EQ(file->Count(), 5);
    EXPECT_EQ(file->Items(3)->Caption(), "&1:/tmp/a");
    EXPECT_EQ(file->Items(4)->Caption(), "E&xit");
    file->Delete(3);
    EXPECT_EQ(file->Count(), 4);
    // After the delete the count is 4, so valid indexes are 0 to 3 and deleting index 4 throws
    // EMenuError.
    EXPECT_THROW(file->Delete(4), EMenuError);
    // Index 6 lies past the count of 4, so the insert is refused with EMenuError.
    EXPECT_THROW(file->Insert(6, NewItem(&form, "x")), EMenuError);
}

TEST_F(GuiTest, RadioMenuItemsUncheckTheirGroup)
{
    TForm form(nullptr);
    TPopupMenu popup(&form);
    TMenuItem* items[3];
    for (auto*& item : items) {
        item = NewItem(&form, "x");
        item->SetRadioItem(true);
        // All three items share group 1. That shared group is what ties their check marks
        // together.
        item->GroupIndex = 1;
        popup.Items()->Add(item);
    }
    items[0]->SetChecked(true);
    // Checking the third item of group 1 clears the first one.
    items[2]->SetChecked(true);
    EXPECT_FALSE(items[0]->Checked());
    EXPECT_TRUE(items[2]->Checked());
}

TEST_F(GuiTest, ListViewReportsSelectionChangesPerRow)
{
    TForm form(nullptr);
    auto* lv = new TListView(&form);
    lv->SetParent(&form);
    lv->AddColumn("Name", 100);
    lv->AddColumn("Size", 50, true);
    lv->SetViewStyle(TViewStyle::vsReport);
    lv->SetMultiSelect(true);
    for (const char* name : {"a", "b", "c"}) {
        TListItem* it = lv->Items().Add();
        it->SetCaption(name);
        it->SubItemsForUpdate().Add("1");
    }
    std::vector<std::pair<std::string, bool>> events;
    lv->OnSelectItem = [&](TObject*, TListItem* item, bool selected) { events.push_back({item->Caption(), selected}); };
    // Selecting c and then b in multi-select mode reports one event each, and c stays selected.
    lv->Items()[2]->SetSelected(true);
    lv->Items()[1]->SetSelected(true);
    // With b and c selected, Selected() gives b: it is both the lower index and the last one
    // selected.
    EXPECT_EQ(lv->Selected()->Caption(), "b");
    EXPECT_EQ(lv->SelCount(), 2);
    // Deleting the selected b sends no deselect event. Selected() then falls to c, the remaining
    // selected row.
    lv->Items().Delete(1);
    EXPECT_EQ(lv->Selected()->Caption(), "c");
    lv->ClearSelection();
    lv->SelectAll();
    using Events = std::vector<std::pair<std::string, bool>>;
    // The trace is c on and b on from the two selections, c off from ClearSelection, and a single
    // a-on event from SelectAll, although SelectAll selects both a and c.
    EXPECT_EQ(events, (Events {{"c", true}, {"b", true}, {"c", false}, {"a", true}}))
        << "program changes are reported like the user's; select-all reports once";
    EXPECT_EQ(lv->SelCount(), 2);

    // One selected row at a time: the old row is reported deselected first.
    lv->SetMultiSelect(false);
    lv->ClearSelection();
    events.clear();
    // After the delete the rows are a and c, so Items()[1] is c. Single-select reports a on, then
    // a off before c on.
    lv->Items()[0]->SetSelected(true);
    lv->Items()[1]->SetSelected(true);
    EXPECT_EQ(events, (Events {{"a", true}, {"a", false}, {"c", true}}));
}

TEST_F(GuiTest, OnlyTheActivePageShows)
{
    TForm form(nullptr);
    form.SetBounds(0, 0, 300, 200);
    auto* pages = new TPageControl(&form);
    pages->SetAlign(alClient);
    pages->SetParent(&form);
    TTabSheet* sheets[3];
    for (auto*& sheet : sheets) {
        sheet = new TTabSheet(&form);
        sheet->SetPageControl(pages);
    }
    // The active page is set before the form is shown, and showing must keep the other sheets
    // hidden.
    pages->SetActivePage(sheets[1]);
    form.Show();
    EXPECT_FALSE(sheets[0]->Widget()->isVisible());
    EXPECT_TRUE(sheets[1]->Widget()->isVisible());
    EXPECT_FALSE(sheets[2]->Widget()->isVisible());
}

TEST_F(GuiTest, TimersRunOnTheManualClock)
{
    ScopedManualClock clock;
    TTimer timer(nullptr);
    timer.SetInterval(400);
    int fired = 0;
    timer.OnTimer = [&](TObject*) { ++fired; };
    // At 399 of 400 ms nothing fires. The first tick comes exactly when the interval is reached.
    clock.clock.Advance(399);
    EXPECT_EQ(fired, 0);
    clock.clock.Advance(1);
    EXPECT_EQ(fired, 1);
    // Going from 400 to 1200 crosses the ticks at 800 and 1200, so the count rises by 2 to 3.
    // Ticks are not merged into one.
    clock.clock.Advance(800);
    EXPECT_EQ(fired, 3);
    // The timer fired without ever being enabled explicitly, so it starts enabled. Disabling it
    // stops all further ticks.
    timer.SetEnabled(false);
    clock.clock.Advance(2000);
    EXPECT_EQ(fired, 3);
}

TEST_F(GuiTest, PromptHelpersGoThroughTheScriptedService)
{
    ScopedScriptedPrompts scripted(*Application);
    // A scripted cancel makes InputBox return the default it was given unchanged.
    scripted.prompts->PushCancel();
    EXPECT_EQ(InputBox("Description", "Description of the folder:", "/home/x/"), "/home/x/");
    scripted.prompts->PushText("Jazz");
    std::string name = "New List";
    EXPECT_TRUE(InputQuery("Create new list", "Please input a new playlist name:", name));
    EXPECT_EQ(name, "Jazz");
    // ShowMessage needs no scripted answer, but it is still recorded as the third prompt.
    ShowMessage("Path is invalid.");
    ASSERT_EQ(scripted.prompts->asked.size(), 3u);
    // The proposed text recorded for the prompt is the value before the answer overwrote name.
    EXPECT_EQ(scripted.prompts->asked[1].proposed, "New List");
    EXPECT_EQ(scripted.prompts->asked[2].text, "Path is invalid.");
}

TEST_F(GuiTest, ModalFormReturnsTheButtonsResult)
{
    TForm dialog(nullptr);
    auto* ok = new TButton(&dialog);
    ok->SetParent(&dialog);
    ok->ModalResult = mrOk;
    int result = 0;
    // The button is pressed from inside the modal loop.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [ok] { ok->Click(); }, Qt::QueuedConnection);
    result = dialog.ShowModal();
    EXPECT_EQ(result, mrOk);
    // Returning from ShowModal leaves the form hidden.
    EXPECT_FALSE(dialog.Widget()->isVisible());
}

TEST_F(GuiTest, CanvasDrawsExactPixelsOnABitmap)
{
    TBitmap bmp(10, 10);
    TCanvas& c = bmp.Canvas();
    c.Brush().SetColor(clRed);
    // The rectangle's right and bottom edges are exclusive: Rect(2,2,5,4) fills columns 2 to 4 and
    // rows 2 to 3. That is why (4,3) is red and (5,3) stays the white background.
    c.FillRect(Rect(2, 2, 5, 4));
    c.Pen().SetColor(clBlue);
    c.MoveTo(0, 9);
    c.LineTo(4, 9);
    const QImage& img = bmp.Image();
    // Masking with 0xFFFFFF drops the alpha byte, so only the colour is compared.
    EXPECT_EQ(img.pixel(2, 2) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(img.pixel(4, 3) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(img.pixel(5, 3) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(img.pixel(3, 9) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(img.pixel(4, 9) & 0xFFFFFF, 0xFFFFFFu) << "the end point of a line is not drawn";
}

namespace {

// A main window whose file list has the focus, and a dialog with an edit, an
// OK button (Default) and a Cancel button (Cancel).
struct ModalTest : GuiTest {
    // Members are built in declaration order: the scripted prompts first, then main with its list,
    // then the dialog. Destruction runs in reverse after the destructor body has checked the modal
    // steps.
    ModalTest() : main(nullptr), dialog(nullptr)
    {
        main.SetBounds(0, 0, 400, 300);
        list = new TListView(&main);
        list->SetAlign(alClient);
        list->SetViewStyle(TViewStyle::vsReport);
        list->AddColumn("Name", 100);
        list->SetParent(&main);
        for (const char* name : {"a", "b", "c", "d", "e"})
            list->Items().Add()->SetCaption(name);
        main.Show();
        main.Widget()->activateWindow();
        // Row 0 starts selected. ExpectInputBack and the "main gets no keys" checks count from
        // this row.
        ClickRow(list->ActiveView(), 0);

        dialog.SetBounds(50, 50, 240, 120);
        edit = new TEdit(&dialog);
        edit->SetBounds(8, 8, 200, 22);
        edit->SetParent(&dialog);
        ok = new TButton(&dialog);
        ok->SetCaption("OK");
        ok->SetBounds(8, 60, 75, 25);
        ok->ModalResult = mrOk;
        ok->SetDefault(true);
        ok->SetParent(&dialog);
        cancel = new TButton(&dialog);
        cancel->SetCaption("Cancel");
        cancel->SetBounds(90, 60, 75, 25);
        cancel->ModalResult = mrCancel;
        cancel->Cancel = true;
        cancel->SetParent(&dialog);
        // The edit takes the focus whenever the dialog shows, so Return and Escape in the closing
        // ways land in the edit and not on a button.
        dialog.OnShow = [this](TObject*) { edit->SetFocus(); };
    }
    // Fails the test if a registered WhenModal step was never consumed by a modal loop.
    ~ModalTest() override { ExpectNoPendingModalSteps(); }
    // Gives -1 when no row is selected, so a lost selection shows up as a mismatch in the
    // comparisons below.
    int Selected() const { return list->Selected() ? list->Selected()->Index() : -1; }
    // The main window takes keys again: Down moves the list's selection.
    void ExpectInputBack()
    {
        EXPECT_FALSE(dialog.Widget()->isVisible());
        EXPECT_TRUE(HasInput(main.Widget())) << "the main window is not the active window";
        // With five rows and the selection at 0, Down moves it to 1 and Up back to 0. The round
        // trip leaves the selection as it was for the next way.
        const int before = Selected();
        PressKey(main.Widget(), Qt::Key_Down);
        EXPECT_EQ(Selected(), before + 1) << "the key did not reach the list";
        PressKey(main.Widget(), Qt::Key_Up);
        EXPECT_EQ(Selected(), before);
    }
    // Declared before the forms so the scripted prompts are in place when the forms are built and
    // are still there when they are destroyed.
    ScopedScriptedPrompts scripted {*Application};
    TForm main;
    TListView* list;
    TForm dialog;
    TEdit* edit;
    TButton *ok, *cancel;
};

}  // namespace

TEST_F(ModalTest, EveryWayOfClosingGivesTheInputBack)
{
    struct Way {
        const char* name;
        std::function<void(ModalTest&, QWidget*)> close;
        int result;
    };
    // The close box, Close() and Hide() all give mrCancel. A result set in code comes back
    // unchanged as mrRetry.
    const Way ways[] = {
        {"OK button", [](ModalTest& t, QWidget*) { ClickWidget(t.ok->Widget()); }, mrOk},
        {"Cancel button", [](ModalTest& t, QWidget*) { ClickWidget(t.cancel->Widget()); }, mrCancel},
        {"Escape in the edit", [](ModalTest&, QWidget* w) { PressKey(w, Qt::Key_Escape); }, mrCancel},
        {"Return in the edit", [](ModalTest&, QWidget* w) { PressKey(w, Qt::Key_Return); }, mrOk},
        {"Enter on the keypad", [](ModalTest&, QWidget* w) { PressKey(w, Qt::Key_Enter, Qt::KeypadModifier); }, mrOk},
        {"close box", [](ModalTest&, QWidget* w) { PressCloseBox(w); }, mrCancel},
        {"result set in code", [](ModalTest& t, QWidget*) { t.dialog.SetModalResult(mrRetry); }, mrRetry},
        {"Close in code", [](ModalTest& t, QWidget*) { t.dialog.Close(); }, mrCancel},
        {"hidden in code", [](ModalTest& t, QWidget*) { t.dialog.Hide(); }, mrCancel},
    };
    // The same dialog is reused for all nine ways, so each way must also leave it able to show
    // modally again.
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        bool modal = false;
        // The step is registered before ShowModal and runs inside its loop. The key sent to main
        // must not move the list off row 0.
        WhenModal([&](QWidget* w) {
            ASSERT_EQ(w, dialog.Widget());
            modal = true;
            // The dialog holds the keys; the main window gets none.
            Settle();
            EXPECT_EQ(QGuiApplication::focusWindow(), w->windowHandle());
            PressKey(main.Widget(), Qt::Key_Down);
            EXPECT_EQ(Selected(), 0);
            way.close(*this, w);
        });
        EXPECT_EQ(dialog.ShowModal(), way.result);
        EXPECT_TRUE(modal);
        ExpectInputBack();
    }
}

TEST_F(ModalTest, ReturnClicksTheFocusedButtonAndModifiersLeaveTheKeysAlone)
{
    WhenModal([&](QWidget* w) {
        // Escape with Ctrl and Return with Shift must be ignored as dialog keys, so the dialog is
        // still shown after them.
        PressKey(w, Qt::Key_Escape, Qt::ControlModifier);
        PressKey(w, Qt::Key_Return, Qt::ShiftModifier);
        EXPECT_TRUE(w->isVisible()) << "keys with Ctrl or Shift are no dialog keys";
        cancel->SetFocus();
        // Cancel has the focus, so Return clicks it and not the default OK button, giving
        // mrCancel.
        PressKey(w, Qt::Key_Return);
    });
    EXPECT_EQ(dialog.ShowModal(), mrCancel) << "Return clicks the focused button, not the default one";
    ExpectInputBack();

    // A disabled default button is not clicked.
    ok->SetEnabled(false);
    WhenModal([&](QWidget* w) {
        // Return finds the default button disabled and does nothing. Escape then closes the dialog
        // through the Cancel button.
        PressKey(w, Qt::Key_Return);
        EXPECT_TRUE(w->isVisible());
        PressKey(w, Qt::Key_Escape);
    });
    EXPECT_EQ(dialog.ShowModal(), mrCancel);
    ExpectInputBack();
}

TEST_F(ModalTest, CloseQueryCanKeepTheFormOpenAndOnCloseSeesEveryClosing)
{
    int asked = 0, closed = 0;
    // The first query sets asked to 1 and refuses. The second sets it to 2 and allows the close.
    dialog.OnCloseQuery = [&](TObject*, bool& canClose) { canClose = ++asked > 1; };
    dialog.OnClose = [&](TObject*, TCloseAction& action) {
        ++closed;
        EXPECT_EQ(action, caHide);
    };
    WhenModal([&](QWidget* w) {
        PressCloseBox(w);
        // Later runs after the refused close has been handled. The dialog is still modal, and the
        // result has not been set.
        Later([&, w] {
            EXPECT_TRUE(w->isVisible()) << "OnCloseQuery refused";
            EXPECT_EQ(QApplication::activeModalWidget(), w);
            EXPECT_EQ(dialog.ModalResult(), mrNone);
            // Return clicks OK, and that close is asked again too. The second query allows it, so
            // OnClose runs exactly once, with caHide.
            PressKey(w, Qt::Key_Return);
        });
    });
    EXPECT_EQ(dialog.ShowModal(), mrOk);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(closed, 1);
    ExpectInputBack();
}

TEST_F(ModalTest, AnExceptionInsideTheLoopIsShownAndTheFormStillCloses)
{
    auto* boom = new TButton(&dialog);
    boom->SetBounds(170, 60, 60, 25);
    boom->SetParent(&dialog);
    // An exception thrown by a click handler is caught inside the loop and shown as an error box.
    // The dialog stays open and modal.
    boom->OnClick = [](TObject*) { throw Exception("Disk not ready"); };
    dialog.OnCloseQuery = [](TObject*, bool&) { throw Exception("Cannot ask"); };
    WhenModal([&](QWidget* w) {
        ClickWidget(boom->Widget());
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(QApplication::activeModalWidget(), w);
        // A failing close question keeps the form open, like a refusal.
        PressKey(w, Qt::Key_Escape);
        Later([&, w] {
            EXPECT_TRUE(w->isVisible());
            EXPECT_EQ(QApplication::activeModalWidget(), w);
            // With the query removed, the next Escape closes the dialog with mrCancel.
            dialog.OnCloseQuery = nullptr;
            PressKey(w, Qt::Key_Escape);
        });
    });
    EXPECT_EQ(dialog.ShowModal(), mrCancel);
    auto& asked = scripted.prompts->asked;
    ASSERT_EQ(asked.size(), 2u);
    // The shown text gains a trailing full stop: "Disk not ready" becomes "Disk not ready.".
    EXPECT_EQ(asked[0].text, "Disk not ready.");
    EXPECT_EQ(asked[0].flags, MB_OK | MB_ICONERROR);
    EXPECT_EQ(asked[1].text, "Cannot ask.");
    ExpectInputBack();
}

TEST_F(ModalTest, AnExceptionThatLeavesTheLoopStillGivesTheInputBack)
{
    // A message handler with no handler of its own around it: the exception
    // ends the loop and reaches the caller of ShowModal.
    const HWND wnd = AllocateHWnd([](TMessage&) { throw Exception("Device lost"); });
    // The post happens inside the loop. The handler's exception ends ShowModal and propagates to
    // the caller.
    WhenModal([wnd](QWidget*) { PostMessage(wnd, WM_USER, 0, 0); });
    EXPECT_THROW(dialog.ShowModal(), Exception);
    DeallocateHWnd(wnd);
    // After the exception the form is no longer modal and hidden, and input must be back on the
    // main window.
    EXPECT_FALSE(dialog.Modal());
    ExpectInputBack();
    // The form shows modally again as before.
    WhenModal([](QWidget* w) { PressKey(w, Qt::Key_Escape); });
    EXPECT_EQ(dialog.ShowModal(), mrCancel);
    ExpectInputBack();
}

TEST_F(ModalTest, AModalFormInsideAModalFormGivesTheInputBackToIt)
{
    TForm inner(nullptr);
    inner.SetBounds(80, 80, 160, 80);
    auto* close = new TButton(&inner);
    close->SetBounds(8, 8, 75, 25);
    close->Cancel = true;
    close->ModalResult = mrAbort;
    close->SetParent(&inner);
    // The inner form opens from inside the outer modal loop. Escape clicks the inner Cancel
    // button, giving mrAbort.
    ok->OnClick = [&](TObject*) {
        // The button's result ends the outer form once the inner one is done.
        WhenModal([&](QWidget* w) { PressKey(w, Qt::Key_Escape); }, dialog.Widget());
        EXPECT_EQ(inner.ShowModal(), mrAbort);
        // When the inner form ends, the outer dialog must hold the input again. Only after OnClick
        // returns does OK's mrOk end the outer dialog.
        EXPECT_TRUE(HasInput(dialog.Widget()) || QApplication::activeModalWidget() == dialog.Widget());
        EXPECT_EQ(QGuiApplication::focusWindow(), dialog.Widget()->windowHandle());
    };
    WhenModal([&](QWidget* w) { PressKey(w, Qt::Key_Return); });
    EXPECT_EQ(dialog.ShowModal(), mrOk);
    ExpectInputBack();
}

TEST_F(ModalTest, TheRealMessageAndInputBoxesGiveTheInputBack)
{
    // SetPrompts hands back the scripted service. It is kept here and restored at the end so the
    // fixture's prompts are in place again.
    std::unique_ptr<TPromptService> scriptedService = Application->SetPrompts(CreateQtPromptService());
    // A box is a dialog: no minimise or maximise, a size of its own, and
    // wide enough for its whole title in the bold face title bars use.
    auto ExpectFixedDialog = [](QWidget* w) {
        const Qt::WindowFlags flags = w->windowFlags();
        EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
        EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
        EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
        EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
        EXPECT_EQ(w->minimumSize(), w->maximumSize()) << w->metaObject()->className() << " " << w->windowTitle().toStdString();
        QFont bold = QApplication::font();
        bold.setBold(true);
        // The width must exceed the bold title's advance by 60 pixels, so the whole title fits in
        // the title bar.
        EXPECT_GT(w->width(), QFontMetrics(bold).horizontalAdvance(w->windowTitle()) + 60) << w->windowTitle().toStdString();
    };
    auto clickButton = [](QWidget* w, const QString& text) {
        for (QPushButton* b : w->findChildren<QPushButton*>())
            if (b->text().remove('&') == text) {
                ClickWidget(b);
                return;
            }
        ADD_FAILURE() << "no button " << text.toStdString();
    };
    struct Case {
        const char* name;
        UINT flags;
        std::function<void(QWidget*)> answer;
        int result;
    };
    // Escape and the close box take the box's cancel answer: No on Yes/No, OK on OK alone, Cancel
    // where there is one.
    const Case cases[] = {
        {"Yes", MB_YESNO | MB_ICONQUESTION, [&](QWidget* w) { clickButton(w, "Yes"); }, IDYES},
        {"Escape on Yes/No", MB_YESNO, [](QWidget* w) { PressKey(w, Qt::Key_Escape); }, IDNO},
        {"Retry", MB_RETRYCANCEL, [&](QWidget* w) { clickButton(w, "Retry"); }, IDRETRY},
        {"close box on OK", MB_OK, [](QWidget* w) { PressCloseBox(w); }, IDOK},
        {"Escape on OK/Cancel", MB_OKCANCEL, [](QWidget* w) { PressKey(w, Qt::Key_Escape); }, IDCANCEL},
        {"No on Yes/No/Cancel", MB_YESNOCANCEL, [&](QWidget* w) { clickButton(w, "No"); }, IDNO},
        {"Escape on Yes/No/Cancel", MB_YESNOCANCEL, [](QWidget* w) { PressKey(w, Qt::Key_Escape); }, IDCANCEL},
        {"close box on Yes/No/Cancel", MB_YESNOCANCEL, [](QWidget* w) { PressCloseBox(w); }, IDCANCEL},
        // Return presses the default button: the first, or the one named.
        {"Return on Yes/No", MB_YESNO, [](QWidget* w) { PressKey(w, Qt::Key_Return); }, IDYES},
        {"Return on Yes/No, No the default", MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2,
            [](QWidget* w) { PressKey(w, Qt::Key_Return); }, IDNO},
        {"Return on Yes/No/Cancel, No the default", MB_YESNOCANCEL | MB_DEFBUTTON2,
            [](QWidget* w) { PressKey(w, Qt::Key_Return); }, IDNO},
        {"Return on Yes/No/Cancel, Cancel the default", MB_YESNOCANCEL | MB_DEFBUTTON3,
            [](QWidget* w) { PressKey(w, Qt::Key_Return); }, IDCANCEL},
        {"Return on OK/Cancel, Cancel the default", MB_OKCANCEL | MB_DEFBUTTON2,
            [](QWidget* w) { PressKey(w, Qt::Key_Return); }, IDCANCEL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WhenModal([&](QWidget* w) {
            ASSERT_NE(qobject_cast<QMessageBox*>(w), nullptr);
            EXPECT_EQ(static_cast<QMessageBox*>(w)->text(), "Replace it?");
            ExpectFixedDialog(w);
            c.answer(w);
        });
        // The message box runs its own modal loop, and the registered step answers it from inside
        // that loop.
        EXPECT_EQ(Application->MessageBox("Replace it?", "Vistrel", c.flags), c.result);
        ExpectInputBack();
    }

    // The input box: typed text and Return answer; Escape and the close box cancel.
    std::string value = "NewFolder";
    WhenModal([&](QWidget* w) {
        ExpectFixedDialog(w);
        QLineEdit* line = w->findChild<QLineEdit*>();
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->echoMode(), QLineEdit::Normal);
        EXPECT_EQ(line->text(), "NewFolder");
        line->selectAll();
        // selectAll makes the typed "Docs" replace the proposed "NewFolder" instead of adding to
        // it.
        QTest::keyClicks(line, "Docs");
        PressKey(w, Qt::Key_Return);
    });
    EXPECT_TRUE(InputQuery("Create New Folder", "New folder name:", value));
    EXPECT_EQ(value, "Docs");
    ExpectInputBack();
    // The unary plus turns both captureless lambdas into plain function pointers, so the
    // initializer list has a single element type.
    for (auto cancelWith : {+[](QWidget* w) { PressKey(w, Qt::Key_Escape); }, +[](QWidget* w) { PressCloseBox(w); }}) {
        WhenModal([cancelWith](QWidget* w) { cancelWith(w); });
        EXPECT_FALSE(InputQuery("Create New Folder", "New folder name:", value));
        // A cancelled query leaves the value from the last accepted answer, "Docs", untouched.
        EXPECT_EQ(value, "Docs");
        ExpectInputBack();
    }

    // The password box hides what is typed and answers it.
    std::string password;
    WhenModal([](QWidget* w) {
        QLineEdit* line = w->findChild<QLineEdit*>();
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->echoMode(), QLineEdit::Password);
        QTest::keyClicks(line, "Secret1");
        // The display text must not contain the typed characters. What is returned is still the
        // real text.
        EXPECT_EQ(line->displayText().toStdString().find("Secret1"), std::string::npos);
        PressKey(w, Qt::Key_Return);
    });
    EXPECT_TRUE(Application->Prompts().PasswordQuery("Encrypted file...", "Enter password", password));
    EXPECT_EQ(password, "Secret1");
    ExpectInputBack();
    Application->SetPrompts(std::move(scriptedService));
}

TEST_F(ModalTest, EndingTheProgramClosesEveryModalWindowAndLaterOnesAnswerCancel)
{
    // An application object of this test's own: its end is for good.
    TApplication* shared = Application;
    {
        // Constructing this object replaces the global Application, which the saved pointer
        // restores after the block ends.
        TApplication ending;
        ending.SetPrompts(CreateQtPromptService());
        int boxAnswer = 0;
        ok->OnClick = [&](TObject*) {
            // Return on the dialog clicks OK. OK's handler then opens a message box, and the
            // program is ended from inside that nested loop.
            WhenModal([&](QWidget*) { ending.Terminate(); }, dialog.Widget());
            boxAnswer = ending.MessageBox("Replace it?", "Vistrel", MB_YESNO);
        };
        WhenModal([&](QWidget* w) { PressKey(w, Qt::Key_Return); });
        // The OK button's result is overruled: the program ends.
        EXPECT_EQ(dialog.ShowModal(), mrCancel);
        EXPECT_EQ(boxAnswer, IDCANCEL);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_FALSE(dialog.Widget()->isVisible());

        bool shown = false;
        dialog.OnShow = [&](TObject*) { shown = true; };
        // After the end, every modal request returns cancel at once without showing. OnShow never
        // runs, and InputQuery gives false.
        EXPECT_EQ(dialog.ShowModal(), mrCancel);
        EXPECT_EQ(ending.MessageBox("Again?", "Vistrel", MB_YESNO), IDCANCEL);
        std::string value = "x";
        EXPECT_FALSE(InputQuery("Create New Folder", "New folder name:", value));
        EXPECT_FALSE(shown);
    }
    // Restores the shared application for the tests that follow.
    Application = shared;
}

TEST_F(GuiTest, LabelsDrawTheirAcceleratorUnlessTold)
{
    TForm form(nullptr);
    form.SetBounds(0, 0, 300, 100);
    auto* label = new TLabel(&form);
    label->SetParent(&form);
    label->SetCaption("Extract &To:");
    form.Show();
    // Renders the label onto a white image of its own size so that dark pixels can be counted.
    auto draw = [&] {
        QImage image(label->Widget()->size(), QImage::Format_RGB32);
        image.fill(Qt::white);
        label->Widget()->render(&image);
        return image;
    };
    // Drawn as "Extract To:" with the T underlined: the same picture as the
    // plain text but for one or two rows of underline, and no "&".
    const QImage accel = draw();
    QLabel plain("Extract To:");
    plain.setFont(label->Widget()->font());
    plain.resize(label->Widget()->size());
    QImage expected(plain.size(), QImage::Format_RGB32);
    expected.fill(Qt::white);
    plain.render(&expected);
    // Counts the pixels in row y whose gray value is below 128, which is taken here as ink.
    auto dark = [](const QImage& image, int y) {
        int n = 0;
        for (int x = 0; x < image.width(); ++x)
            n += qGray(image.pixel(x, y)) < 128;
        return n;
    };
    const int tWidth = plain.fontMetrics().horizontalAdvance("T");
    int extra = 0, underline = 0;
    for (int y = 0; y < accel.height(); ++y) {
        // The rows compare the accelerated label with plain "Extract To:". The largest excess in
        // one row is the underline.
        const int more = dark(accel, y) - dark(expected, y);
        extra += more;
        underline = std::max(underline, more);
    }
    // For a T about 8 pixels wide, the underline row must add at least 6 dark pixels, and all rows
    // together at most 18.
    EXPECT_GE(underline, tWidth - 2) << "a line as wide as the T";
    EXPECT_LE(extra, 2 * tWidth + 2) << "nothing but the underline added: no \"&\" drawn";
    // Gives the rightmost column that holds any dark pixel, or -1 for a blank image.
    auto lastInk = [](const QImage& image) {
        for (int x = image.width() - 1; x >= 0; --x)
            for (int y = 0; y < image.height(); ++y)
                if (qGray(image.pixel(x, y)) < 128)
                    return x;
        return -1;
    };
    // Shaped in three runs, the text loses a kerning pair or two: an "&"
    // would take far more.
    EXPECT_NEAR(lastInk(accel), lastInk(expected), 3) << "the & takes no room";

    // "&&" is one "&", and with ShowAccelChar off the caption shows as it stands.
    label->SetCaption("Tom && Jerry");
    const QImage doubled = draw();
    label->SetShowAccelChar(false);
    label->SetCaption("Tom & Jerry");
    // "&&" with accelerators on draws the same image as a literal "&" with them off. The widget
    // text is then passed on as it stands.
    EXPECT_EQ(draw(), doubled);
    EXPECT_EQ(static_cast<QLabel*>(label->Widget())->text(), "Tom & Jerry");
}

TEST_F(GuiTest, MenuLinesAreSeparators)
{
    TForm form(nullptr);
    TPopupMenu popup(&form);
    for (const char* c : {"Open", "-", "Exit"})
        popup.Items()->Add(NewItem(&form, c));
    // Each item becomes one action, and "-" becomes a separator while its caption stays "-".
    const QList<QAction*> actions = popup.Menu()->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_FALSE(actions[0]->isSeparator());
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_FALSE(actions[2]->isSeparator());
    EXPECT_EQ(popup.Items()->Items(1)->Caption(), "-");

    // Drawn, the line shows no "-": the menu's picture with a separator of
    // its own making is the same.
    QMenu reference;
    reference.addAction("Open");
    reference.addSeparator();
    reference.addAction("Exit");
    popup.Menu()->ensurePolished();
    // The reference menu gets the popup's font and the larger of the two size hints. The grabbed
    // images can then match pixel for pixel.
    reference.setFont(popup.Menu()->font());
    const QSize size = popup.Menu()->sizeHint().expandedTo(reference.sizeHint());
    popup.Menu()->resize(size);
    reference.resize(size);
    EXPECT_EQ(popup.Menu()->grab().toImage(), reference.grab().toImage());
}

TEST_F(GuiTest, TheFirstPressOnADropDownArrowOpensItsMenu)
{
    TForm form(nullptr);
    form.SetBounds(0, 0, 300, 100);
    auto* bar = new TToolBar(&form);
    bar->SetParent(&form);
    auto* button = new TToolButton(&form);
    button->SetParent(bar);
    button->SetStyle(TToolButtonStyle::tbsDropDown);
    button->SetCaption("Layout");
    TPopupMenu popup(&form);
    popup.Items()->Add(NewItem(&form, "Tree left"));
    button->DropdownMenu = &popup;
    int clicks = 0;
    button->OnClick = [&](TObject*) { ++clicks; };
    form.Show();

    // The arrow sits at the right edge of the button; Qt runs the menu in a
    // loop of its own, so the check happens from inside it.
    QWidget* widget = button->Widget();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(widget->window()));
    QWidget* opened = nullptr;
    // The zero-delay timer fires inside the menu's own event loop. It records the open popup and
    // closes it so that mousePress can return.
    QTimer::singleShot(0, [&] {
        opened = QApplication::activePopupWidget();
        if (opened)
            opened->close();
    });
    // The press lands 3 pixels from the right edge at mid height, on the arrow, and not on the
    // button face.
    QTest::mousePress(widget, Qt::LeftButton, {}, QPoint(widget->width() - 3, widget->height() / 2));
    EXPECT_EQ(opened, popup.Menu());
    // Pressing the arrow opens the menu without firing OnClick.
    EXPECT_EQ(clicks, 0);
}

namespace {

// A component that records what it hears.
class Listener : public TComponent {
public:
    using TComponent::TComponent;
    std::vector<std::pair<TComponent*, TOperation>> heard;
    TComponentLink<TComponent> Other{this};

protected:
    // Records each notice, then passes it on so the base class keeps its own bookkeeping.
    void Notification(TComponent* component, TOperation operation) override
    {
        heard.emplace_back(component, operation);
        TComponent::Notification(component, operation);
    }
};

}  // namespace

TEST_F(GuiTest, ComponentsHearOfTheComponentsTheyReferToGoing)
{
    // The owner hears of its own components coming and going.
    Listener owner(nullptr);
    auto* child = new TComponent(&owner);
    delete child;
    // The pointer is compared only as a value after the delete. The owner heard of the child going
    // in and going out.
    EXPECT_EQ(owner.heard, (std::vector<std::pair<TComponent*, TOperation>>{{child, opInsert}, {child, opRemove}}));

    // Any other component only when it asked; the request binds both ways.
    struct Row {
        const char* what;
        bool ask, withdraw, listenerGoesFirst;
        size_t heard;
    } rows[] = {
        {"asked", true, false, false, 1},
        {"never asked", false, false, false, 0},
        {"asked and withdrew", true, true, false, 0},
        {"the listener goes first", true, false, true, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        auto* listener = new Listener(nullptr);
        auto* target = new TComponent(nullptr);
        if (r.ask)
            target->FreeNotification(listener);
        if (r.withdraw)
            listener->RemoveFreeNotification(target);
        size_t heard = 0;
        // When the listener is freed first, the target must have dropped its request, so freeing
        // the target touches nothing freed. heard is never read and stays 0.
        if (r.listenerGoesFirst) {
            delete listener;  // target must have forgotten it
            delete target;
        } else {
            delete target;
            heard = listener->heard.size();
            delete listener;
        }
        EXPECT_EQ(heard, r.heard);
    }

    // A link is cleared when what it refers to goes, whoever owns it.
    Listener holder(nullptr);
    auto* first = new TComponent(&owner);
    auto* second = new TComponent(nullptr);
    // Assigning the link twice moves it from first to second. Freeing first, which is owned by
    // another component, leaves the link on second.
    holder.Other = first;
    holder.Other = second;  // the earlier request costs only a notification
    delete first;
    EXPECT_EQ(holder.Other.Get(), second);
    delete second;
    // Freeing the linked component clears the link to null.
    EXPECT_EQ(holder.Other.Get(), nullptr);
}

TEST_F(GuiTest, PropertiesReferringToAMenuOrFormForgetItWhenItGoes)
{
    TForm form(nullptr);
    auto* panel = new TPanel(&form);
    panel->SetParent(&form);
    auto* button = new TToolButton(&form);
    auto* popup = new TPopupMenu(&form);
    auto* dropdown = new TPopupMenu(&form);
    auto* mainMenu = new TMainMenu(&form);
    panel->PopupMenu = popup;
    button->DropdownMenu = dropdown;
    form.SetMenu(mainMenu);
    popup->PopupComponent = panel;
    // Freeing each menu clears every property that refers to it: the panel's popup, the button's
    // dropdown and the form's menu.
    delete popup;
    delete dropdown;
    delete mainMenu;
    EXPECT_EQ(panel->PopupMenu.Get(), nullptr);
    EXPECT_EQ(button->DropdownMenu.Get(), nullptr);
    EXPECT_EQ(form.Menu(), nullptr);
    form.SetMenu(nullptr);  // nothing of the freed menu is touched

    auto* menu = new TPopupMenu(&form);
    menu->PopupComponent = panel;
    // Freeing the panel clears the popup's PopupComponent.
    delete panel;
    EXPECT_EQ(menu->PopupComponent.Get(), nullptr);

    TForm* second = new TForm(nullptr);
    TForm* main = Application->MainForm();
    // The application is shared by all tests. The main form is cleared when its form is freed and
    // then put back.
    Application->SetMainForm(second);
    delete second;
    EXPECT_EQ(Application->MainForm(), nullptr);
    Application->SetMainForm(main);
}

TEST_F(GuiTest, ARightClickAsksTheEventFirstThenThePopupMenu)
{
    TForm form(nullptr);
    form.SetBounds(0, 0, 200, 100);
    auto* panel = new TPanel(&form);
    panel->SetParent(&form);
    panel->SetBounds(0, 0, 200, 100);
    auto* menu = new TPopupMenu(&form);
    int shown = 0;
    menu->OnPopup = [&](TObject*) { ++shown; };
    panel->PopupMenu = menu;
    auto rightClick = [&] {
        QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(10, 10), panel->Widget()->mapToGlobal(QPoint(10, 10)));
        QCoreApplication::sendEvent(panel->Widget(), &e);
        // Hides any menu the event opened, so each right click starts with the menu closed.
        menu->Menu()->hide();
    };
    std::vector<std::string> order;
    bool handle = false;
    // Runs before any menu is shown. Setting handled stops the menu, and the position given is the
    // click's widget position.
    panel->OnContextPopup = [&](TObject* sender, TPoint pos, bool& handled) {
        EXPECT_EQ(sender, panel);
        EXPECT_EQ(pos.X, 10);
        order.push_back(handle ? "handled" : "passed");
        handled = handle;
    };
    rightClick();
    EXPECT_EQ(shown, 1);
    // Showing the menu records the panel as the component it popped up for.
    EXPECT_EQ(menu->PopupComponent.Get(), panel);
    handle = true;
    rightClick();
    EXPECT_EQ(shown, 1);
    handle = false;
    // With AutoPopup off, the event is still asked but no menu shows, so shown stays 1.
    menu->AutoPopup = false;
    rightClick();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(order, (std::vector<std::string>{"passed", "handled", "passed"}));
    // A freed menu is forgotten: the next right click still asks the event
    // and touches no freed menu (the sanitizers would see it).
    menu->AutoPopup = true;
    delete menu;
    EXPECT_EQ(panel->PopupMenu.Get(), nullptr);
    QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(10, 10), panel->Widget()->mapToGlobal(QPoint(10, 10)));
    QCoreApplication::sendEvent(panel->Widget(), &e);
    // The fourth call comes from the event after the menu was freed. The property is already null,
    // so no menu is shown.
    EXPECT_EQ(order.size(), 4u);
}
