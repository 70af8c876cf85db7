/*
 * Checks what the main window does as it starts and while it runs: defaults from a fresh settings
 * folder, missing or garbled settings, list styles and layouts with their menu checks, the
 * recent-file history, the status bar panels, the command line, and where the keyboard starts. The
 * AppTest cases write files under the test folder's "ini" directory before ShowMainWindow or Show
 * reads them, so each file must be written first. The two CommandLine tests need no window and
 * call the parsing helpers directly.
 */
#include "app_fixture.h"

#include "app/winmain.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QTest>

#include <unistd.h>

TEST_F(AppTest, FreshProgramFolderStartsWithTheDefaults)
{
    WriteDefaults();
    TForm1& f = ShowMainWindow();
    EXPECT_EQ(f.BaseCaption, "Vistrel 1.0");
    EXPECT_EQ(f.LayoutIndex(), 2);
    EXPECT_EQ(f.ListStyle(), 1);
    EXPECT_TRUE(f.ShowGrid);
    EXPECT_TRUE(f.SaveRecent);
    ASSERT_EQ(f.filter->Count(), 3);
    EXPECT_EQ(f.filter->Item(1), "Text(*.txt)");
    EXPECT_EQ(f.filter->ItemIndex(), 0);
    EXPECT_EQ(f.FileFilterMask(), "*.*");
    // Panel 6 counts what the file list shows of the selected folder.
    EXPECT_EQ(f.StatusBar1->Panel(6).Text, IntToStr(f.list->Items().Count()) + "Files");
    EXPECT_TRUE(f.list->GridLines());
    EXPECT_TRUE(f.ShowFileListsGrids1->Checked());
    EXPECT_TRUE(prompts->asked.empty()) << "a fresh start asks nothing";
}

// Here the main window is built by hand with no settings written, so only the fixed menu items
// remain: three under Folders and eight under File.
TEST_F(AppTest, MissingSettingsFilesReadAsEmptyAndStartUpFinishes)
{
    // No file at all: every list is empty and the splash window still goes.
    form = new TForm1(nullptr);
    // The splash window is handed to the main window before Show, and processEvents lets start-up
    // finish; the form then drops it, so Splash reads back as null.
    auto* splash = new TForm(nullptr);
    splash->Show();
    form->Splash = splash;
    form->Show();
    QCoreApplication::processEvents();
    EXPECT_EQ(form->Splash, nullptr);
    EXPECT_EQ(form->filter->Count(), 0);
    EXPECT_EQ(form->LayoutIndex(), 2);
    EXPECT_EQ(form->PlayAPlaylist1->Count(), 0);
    EXPECT_EQ(form->Folders1->Count(), 3);
    EXPECT_EQ(form->File1->Count(), 8);
    EXPECT_TRUE(prompts->asked.empty());
}

TEST_F(AppTest, GarbledValuesGiveDefaultsAndOutOfRangeFilterIsClamped)
{
    WriteDefaults();
    // Each value is garbled in its own way. "Layout=two" falls back to 2, "Showgrid=x" keeps the
    // grid on, and Filter 9 is past the two items, so the last index, 1, is taken. ViewMode 3
    // gives list style 4, the small icon view.
    dir.Write("ini/config.ini", "[IniParas]\r\nLayout=two\r\nViewMode=3\r\nFilter=9\r\nShowgrid=x\r\nSaverecent=0\r\n");
    // Lines pair a mask with its name, so "*.*"/"All files" and "*.txt"/"Text" make two items and
    // the fifth line has no partner.
    dir.Write("ini/filefilter.txt", "*.*\r\nAll files\r\n*.txt\r\nText\r\n*.dangling\r\n");
    TForm1& f = ShowMainWindow();
    EXPECT_EQ(f.LayoutIndex(), 2);
    EXPECT_EQ(f.ListStyle(), 4);
    EXPECT_EQ(f.list->ViewStyle(), TViewStyle::vsSmallIcon);
    EXPECT_TRUE(f.ShowGrid);
    EXPECT_FALSE(f.SaveRecent);
    ASSERT_EQ(f.filter->Count(), 2) << "the unpaired fifth line makes no item";
    EXPECT_EQ(f.filter->ItemIndex(), 1);
    EXPECT_EQ(f.FileFilterMask(), "*.txt");
    // With Saverecent=0 the history list is never made and File keeps only its eight fixed items.
    EXPECT_FALSE(f.RecentFiles);
    EXPECT_EQ(f.File1->Count(), 8);
}

TEST_F(AppTest, ListStylesAndTheirMenuChecks)
{
    WriteDefaults();
    TForm1& f = ShowMainWindow();
    struct Case {
        int style;
        TViewStyle view;
        TMenuItem* popup;
        TMenuItem* menu;
    };
    const Case cases[] = {
        {1, TViewStyle::vsReport, f.menuPP[0], f.menuVV1},
        {2, TViewStyle::vsList, f.menuPP[1], f.menuVV2},
        {3, TViewStyle::vsIcon, f.menuPP[2], f.menuVV3},
        {4, TViewStyle::vsSmallIcon, f.menuPP[3], f.menuVV4},
    };
    // Each style must set all three lists and check both the popup entry and the main menu entry.
    for (const Case& c : cases) {
        f.SetListStyle(c.style);
        for (TListView* v : std::initializer_list<TListView*> {f.list, f.slist, f.selectedlist})
            EXPECT_EQ(v->ViewStyle(), c.view) << c.style;
        EXPECT_TRUE(c.popup->Checked()) << c.style;
        EXPECT_TRUE(c.menu->Checked()) << c.style;
    }
    // The button cycles 4 -> 1.
    f.bviewtype->Click();
    EXPECT_EQ(f.ListStyle(), 1);
    // Other values are only stored; the button continues from them.
    f.SetListStyle(7);
    EXPECT_EQ(f.list->ViewStyle(), TViewStyle::vsReport);
    f.bviewtype->Click();
    EXPECT_EQ(f.ListStyle(), 4);
}

TEST_F(AppTest, LayoutsArrangeThePanels)
{
    WriteDefaults();
    TForm1& f = ShowMainWindow();
    struct Case {
        int layout;
        bool left, tree, rightTop, split1, split2, split3;
        TWinControl* rightTopParent;
        TAlign rightTopAlign;
    };
    const Case cases[] = {
        {1, true, true, true, true, true, false, f.PanelLeft, alClient},
        {2, true, true, true, true, false, true, f.PanelRight, alTop},
        {3, true, false, true, true, false, false, f.PanelLeft, alClient},
        {4, false, false, true, false, false, true, f.PanelRight, alTop},
        {5, false, false, false, false, false, false, f.PanelRight, alTop},
        {6, true, true, true, true, false, true, f.PanelRight, alLeft},
    };
    for (const Case& c : cases) {
        f.SetLayout(c.layout);
        SCOPED_TRACE(c.layout);
        EXPECT_EQ(f.PanelLeft->Visible(), c.left);
        // The tree is checked only while its panel shows; with the panel hidden the table does not
        // pin the tree's flag.
        if (c.left) {
            EXPECT_EQ(f.tree->Visible(), c.tree);
        }
        EXPECT_EQ(f.PanelRightTop->Visible(), c.rightTop);
        EXPECT_EQ(f.Splitter1->Visible(), c.split1);
        EXPECT_EQ(f.Splitter2->Visible(), c.split2);
        EXPECT_EQ(f.Splitter3->Visible(), c.split3);
        if (c.rightTop) {
            EXPECT_EQ(f.PanelRightTop->Parent(), c.rightTopParent);
            EXPECT_EQ(f.PanelRightTop->Align(), c.rightTopAlign);
        }
        // Menus are indexed from zero, so layout n checks item n - 1 in both menus.
        EXPECT_TRUE(f.menuL[c.layout - 1]->Checked());
        EXPECT_TRUE(f.menuV[c.layout - 1]->Checked());
    }
    // Layout 1: the tree above the file lists on the left, 200 high.
    f.SetLayout(1);
    EXPECT_EQ(f.tree->Height(), 200);
    EXPECT_EQ(f.tree->Top(), 0);
    EXPECT_GE(f.PanelRightTop->Top(), 200);
    // Layout 6: lists in the middle, 228 wide, the splitter at their right.
    f.SetLayout(6);
    EXPECT_EQ(f.PanelRightTop->Width(), 228);
    EXPECT_EQ(f.Splitter3->Left(), f.PanelRightTop->Left() + 228);
    // An out-of-range layout changes nothing visible; the button goes on from it.
    f.SetLayout(9);
    EXPECT_EQ(f.PanelRightTop->Width(), 228);
    f.layout->Click();
    EXPECT_EQ(f.LayoutIndex(), 4);
}

TEST_F(AppTest, EveryLayoutEnteredFromEveryOtherShowsThePreviewAtAUsableSize)
{
    WriteDefaults();
    TForm1& f = ShowMainWindow();
    QWidget* window = f.Widget();
    auto onWindow = [window](TControl* c) {
        return QRect(c->Widget()->mapTo(window, QPoint(0, 0)), c->Widget()->size());
    };
    // All 30 ordered pairs of different layouts are run, because a layout can leave sizes and
    // parents behind that break the next one.
    for (int from = 1; from <= 6; ++from) {
        for (int to = 1; to <= 6; ++to) {
            if (from == to)
                continue;
            f.SetLayout(from);
            f.SetLayout(to);
            // Geometry settles only after events run, so mapTo and size are read after
            // processEvents.
            QCoreApplication::processEvents();
            SCOPED_TRACE(std::to_string(from) + " to " + std::to_string(to));
            ASSERT_TRUE(f.pcontent->Showing());
            const QRect content = onWindow(f.pcontent);
            // At least a third of the window's width and half its height.
            EXPECT_GE(content.width(), window->width() / 3);
            EXPECT_GE(content.height(), window->height() / 2);
            // Splitters are thin bars beside the panels, never over the preview.
            for (TSplitter* s : {f.Splitter1, f.Splitter2, f.Splitter3}) {
                if (!s->Showing())
                    continue;
                EXPECT_LE(std::min(s->Width(), s->Height()), 8) << s->Name();
                EXPECT_FALSE(onWindow(s).intersects(content)) << s->Name();
            }
        }
    }
}

TEST_F(AppTest, RecentListKeepsSixNewestFirstAndBuildsTheFileMenu)
{
    WriteDefaults();
    // Eight lines are written and only the first six, /a to /f, are kept.
    dir.Write("ini/recent.txt", "/a\r\n/b\r\n/c\r\n/d\r\n/e\r\n/f\r\n/g\r\n/h\r\n");
    TForm1& f = ShowMainWindow();
    ASSERT_EQ(f.RecentFiles->Count(), 6) << "a longer file keeps six entries";
    // File has 15 items: six fixed ones at 0 to 6, the history at 7 to 12, a separator at 13, and
    // Exit at 14.
    EXPECT_EQ(f.File1->Count(), 8 + 6 + 1);
    EXPECT_EQ(f.File1->Items(7)->Caption(), "&1:/a");
    EXPECT_EQ(f.File1->Items(12)->Caption(), "&6:/f");
    EXPECT_TRUE(f.File1->Items(13)->IsLine());
    EXPECT_EQ(f.File1->Items(14)->Caption(), "E&xit");

    // "/c" moves to the front without a second copy, and "/new" goes before it, so the oldest
    // entry, "/f", drops off the end.
    f.AddRecentFile("/c");
    f.AddRecentFile("/new");
    f.BuildHistoryMenu();
    EXPECT_EQ(f.RecentFiles->Items(), (std::vector<std::string> {"/new", "/c", "/a", "/b", "/d", "/e"}));
    EXPECT_EQ(f.File1->Items(7)->Caption(), "&1:/new");

    // Clicking a history item opens exactly that path and selects filter 0.
    const std::string file = dir.Path("x y.txt");
    dir.Write("x y.txt", "1234");
    f.AddRecentFile(file);
    f.BuildHistoryMenu();
    // Filter 2 is chosen first so the test can show that a history click puts it back to 0.
    f.SelectFilter(2);
    f.File1->Items(7)->Click();
    EXPECT_EQ(f.CurrentFile, file);
    EXPECT_EQ(f.filter->ItemIndex(), 0);
    EXPECT_EQ(f.StatusBar1->Panel(1).Text, "4Bytes");
    EXPECT_EQ(f.Caption(), "Vistrel 1.0 - " + file);

    TCloseAction action = caHide;
    f.FormClose(&f, action);
    // FormClose saves the history newest first, so the file begins with the last path added and a
    // CRLF.
    EXPECT_EQ(dir.Read("ini/recent.txt").substr(0, file.size() + 2), file + "\r\n");
}

TEST_F(AppTest, RecentListIsNeitherReadNorWrittenWhenDisabled)
{
    WriteDefaults();
    dir.Write("ini/config.ini", "[IniParas]\r\nSaverecent=0\r\n");
    dir.Write("ini/recent.txt", "/kept\r\n");
    TForm1& f = ShowMainWindow();
    EXPECT_EQ(f.File1->Count(), 8);
    f.OpenFilePath("/somewhere");
    TCloseAction action = caHide;
    f.FormClose(&f, action);
    // With saving off, the file written before start-up is still the same after the open and the
    // close.
    EXPECT_EQ(dir.Read("ini/recent.txt"), "/kept\r\n");
}

TEST_F(AppTest, StatusPanelHelpers)
{
    WriteDefaults();
    TForm1& f = ShowMainWindow();
    for (int i = 0; i < 8; ++i)
        f.SetStatusPanel(i, "p" + std::to_string(i));
    // The message goes to panel 0 and clears panels 1 to 5, while panels 6 and 7 keep what was set
    // before.
    f.ShowStatusMessage("Failed");
    EXPECT_EQ(f.StatusBar1->Panel(0).Text, "Failed");
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(f.StatusBar1->Panel(i).Text, "");
    EXPECT_EQ(f.StatusBar1->Panel(6).Text, "p6");
    EXPECT_EQ(f.StatusBar1->Panel(7).Text, "p7");
    dir.Write("f.bin", std::string(1234, 'x'));
    f.ShowFileInfo(dir.Path("f.bin"));
    EXPECT_EQ(f.StatusBar1->Panel(1).Text, "1234Bytes");
    EXPECT_EQ(f.Caption(), f.BaseCaption + " - " + dir.Path("f.bin"));
    EXPECT_GT(f.StatusBar1->Panel(0).Width, 20);
    // A vanished file shows size 0 and the zero date-time.
    f.ShowFileInfo(dir.Path("gone"));
    EXPECT_EQ(f.StatusBar1->Panel(1).Text, "0Bytes");
}

TEST(CommandLine, FileAfterTheExecutablesName)
{
    struct Case {
        const char* raw;
        const char* file;
    };
    const Case cases[] = {
        {"vistrel /home/u/a.txt", "/home/u/a.txt"},
        {"\"vistrel\" \"/home/u/my file.txt\"", "/home/u/my file.txt"},
        {"VISTREL /x/Y.TXT", "/x/Y.TXT"},
        {"vistrel", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileFromCommandLine(c.raw, "vistrel"), c.file) << c.raw;
    // An argument with a space is quoted when the line is built, so parsing that line gives the
    // same path back.
    EXPECT_EQ(RawCommandLine("vistrel", {"/a b/c.txt"}), "vistrel \"/a b/c.txt\"");
    EXPECT_EQ(FileFromCommandLine(RawCommandLine("vistrel", {"/a b/c.txt"}), "vistrel"), "/a b/c.txt");
}

TEST(CommandLine, PathsAreMadeFullAgainstTheCallersFolder)
{
    TempDir here;
    const std::string before = GetCurrentDir();
    // Relative arguments are resolved against the working directory, so the test moves into its
    // own folder.
    ASSERT_EQ(::chdir(here.Root().c_str()), 0);
    // The folder is read back after chdir so the expected paths use the same spelling the code
    // under test will see.
    const std::string folder = GetCurrentDir();
    struct Case {
        std::vector<std::string> args;
        std::string path;
    };
    const Case cases[] = {
        {{"notes.txt"}, folder + "/notes.txt"},
        {{"./sub/../notes.txt"}, folder + "/notes.txt"},
        {{"my notes.txt"}, folder + "/my notes.txt"},
        {{"sub/"}, folder + "/sub/"},
        {{"."}, folder + "/"},
        {{"/etc/./hosts"}, "/etc/hosts"},
        {{"//tmp//x"}, "/tmp/x"},
        {{"/.."}, "/"},
        {{}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CommandLinePath("vistrel", c.args), c.path) << (c.args.empty() ? "" : c.args[0]);
    ASSERT_EQ(::chdir(before.c_str()), 0);
}

TEST_F(AppTest, AFolderOnTheCommandLineOpensWithNoFileChosen)
{
    WriteDefaults();
    dir.Write("docs/a.txt", "first");
    form = new TForm1(nullptr);
    form->HasCommandLineFile = true;
    // The trailing slash marks a folder. The tree selects it and lists its single file, but no
    // file opens and nothing goes into the history.
    form->CommandLineFile = dir.Path("docs") + "/";
    form->Show();
    QCoreApplication::processEvents();
    EXPECT_EQ(form->TreeSelectedPath(), dir.Path("docs"));
    EXPECT_EQ(form->list->Items().Count(), 1);
    EXPECT_TRUE(form->CurrentFile.empty());
    EXPECT_EQ(form->StatusBar1->Panel(0).Text, "");
    EXPECT_EQ(form->RecentFiles->Count(), 0);
    EXPECT_TRUE(prompts->asked.empty());
}

TEST_F(AppTest, CommandLineFileOpensAndFilterReturnsToTheFirst)
{
    WriteDefaults();
    // The saved filter is 2; opening a file from the command line sets it back to 0 and adds that
    // file to the history.
    dir.Write("ini/config.ini", "[IniParas]\r\nFilter=2\r\n");
    dir.Write("doc one.txt", "hello");
    form = new TForm1(nullptr);
    form->HasCommandLineFile = true;
    form->CommandLineFile = dir.Path("doc one.txt");
    form->Show();
    QCoreApplication::processEvents();
    EXPECT_EQ(form->CurrentFile, dir.Path("doc one.txt"));
    EXPECT_EQ(form->filter->ItemIndex(), 0);
    EXPECT_EQ(form->RecentFiles->Count(), 1);
}

TEST_F(AppTest, OpenedFileIsTheSelectedRowAndNextStepsOnFromIt)
{
    WriteDefaults();
    dir.Write("a.txt", "first");
    dir.Write("b.txt", "second");
    dir.Write("c.txt", "third");
    TForm1& f = ShowMainWindow();
    f.OpenFilePath(dir.Path("b.txt"));
    QCoreApplication::processEvents();
    EXPECT_EQ(f.CurrentFile, dir.Path("b.txt"));
    EXPECT_EQ(f.DiskListSelectedPath(), dir.Path("b.txt"));
    // Next goes on from the selected row, b, to the row after it, c.
    f.bnextClick(&f);
    EXPECT_EQ(f.CurrentFile, dir.Path("c.txt"));
    // A path the folder does not list is still shown, with no row selected.
    f.OpenFilePath(dir.Path("b.txt") + "-gone");
    EXPECT_EQ(f.CurrentFile, dir.Path("b.txt") + "-gone");
}

// The keyboard starts in the file list, in every layout that shows it: the
// first key a person presses walks the files instead of changing the filter
// box, which comes first in the tab order.
TEST_F(AppTest, TheKeyboardStartsInTheFileList)
{
    WriteDefaults();
    dir.Write("start/a.txt", "first");
    dir.Write("start/b.txt", "second");
    for (const int style : {0, 2}) {
        SCOPED_TRACE(style);
        // Each round writes a full config with its own view mode. Mode 0 gives the report view,
        // where Down walks rows, and mode 2 gives the icon view, where Right does.
        dir.Write("ini/config.ini", "[IniParas]\r\nIniDir=" + dir.Path("start") + "\r\nLayout=1\r\nViewMode="
                + std::to_string(style) + "\r\nFilter=0\r\nShowgrid=1\r\nSaverecent=1\r\n");
        TForm1& f = ShowMainWindow();
        QWidget* window = f.Widget();
        window->activateWindow();
        QApplication::setActiveWindow(window);
        // Keys only reach the focus widget once the window is really active, so the test waits for
        // that before sending any.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        ASSERT_EQ(f.list->Items().Count(), 2);
        EXPECT_EQ(QApplication::focusWidget(), f.list->ActiveView());
        QTest::keyClick(QApplication::focusWidget(), style == 0 ? Qt::Key_Down : Qt::Key_Right);
        QCoreApplication::processEvents();
        EXPECT_EQ(f.filter->ItemIndex(), 0);
        EXPECT_EQ(f.FileFilterMask(), "*.*");
        EXPECT_EQ(f.list->Items().Count(), 2);
        // The first key takes the first file.
        EXPECT_EQ(f.CurrentFile, dir.Path("start/a.txt"));
        // The main window and the three global windows are freed, so the second round starts with
        // none of the first round's windows.
        delete form;
        form = nullptr;
        delete Form3;
        delete frmAddFilter;
        delete Form6;
    }
}
