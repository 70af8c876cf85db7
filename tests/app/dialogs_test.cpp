/*
 * Exercises the program's dialogs by calling their event handlers directly on real forms: the
 * options dialog with its filter list, the playlist manager, the favourite folder editor and its
 * add dialog, plus the waiting on held list files and the layout sketches. Tests built on AppTest
 * seed files in dir first. They queue each answer on prompts before the handler that asks for it,
 * then check the files written and the main window's menus. The prompts record every question, so
 * tests can also check captions, folders and messages.
 */
#include "app_fixture.h"

#include "app/tools/playlistmanager.h"
#include "app/tools/programfiles.h"

#include "rtl/inifiles.h"
#include "rtl/streams.h"
#include "rtl/threads.h"

#include <chrono>
#include <future>

#include <QIcon>
#include <QMetaObject>
#include <QRadioButton>
#include <QWidget>

namespace {
// Runs a step inside the modal loop the next dialog opens.
void WhenModal(std::function<void()> step)
{
    // A queued call runs only once an event loop next processes events, which is the modal loop
    // the dialog opens, so the step sees the dialog shown; called at once, it would act before the
    // dialog is on screen.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(step), Qt::QueuedConnection);
}
}

TEST_F(AppTest, OptionsDialogShowsTheFilesAndSaveAllWritesThem)
{
    WriteDefaults();
    // Other=kept is a key the dialog does not show; the check at the end proves that saving keeps
    // keys it does not own.
    dir.Write("ini/config.ini", "[IniParas]\r\nIniDir=/home/u/\r\nLayout=3\r\nViewMode=2\r\nFilter=1\r\nShowgrid=0\r\nSaverecent=1\r\nOther=kept\r\n");
    TForm3 dialog(nullptr);
    TfrmAddFilter add(nullptr);
    dialog.FormShow(&dialog);
    // Showing twice checks that FormShow reloads the filters instead of appending to what the
    // first showing listed.
    dialog.FormShow(&dialog);
    EXPECT_EQ(dialog.Edit1->Text(), "/home/u/");
    EXPECT_FALSE(dialog.showgrid_checkbox->Checked());
    EXPECT_TRUE(dialog.saverecent_checkbox->Checked());
    // The ini holds the zero-based ItemIndex as is: Layout=3 selects index 3, and below, index 5
    // is saved as Layout=5.
    EXPECT_EQ(dialog.layout->ItemIndex(), 3);
    EXPECT_EQ(dialog.viewmode->ItemIndex(), 2);
    ASSERT_EQ(dialog.filter->Count(), 3) << "showing twice lists each filter once";
    ASSERT_EQ(dialog.ListView1->Items().Count(), 3);
    EXPECT_EQ(dialog.filter->ItemIndex(), 1);
    EXPECT_EQ(dialog.ListView1->Items()[2]->Caption(), "Archives");
    EXPECT_EQ(dialog.ListView1->Items()[2]->SubItems()[0], "*.zip;*.jar");

    // Add a filter, move the archives up, delete the first row.
    add.Edit1->SetText("Images");
    // The add-filter dialog is not handed the options dialog, yet its Button1Click adds the row to
    // that dialog's list, making four rows with Images last.
    add.Edit2->SetText("*.png");
    add.Button1Click(&add);
    dialog.ListView1->Items()[2]->SetSelected(true);
    // Button6Click moves the selected row up one, so Archives goes from row 2 to row 1 and Text
    // drops to row 2.
    dialog.Button6Click(&dialog);
    dialog.ListView1->Items()[0]->SetSelected(true);
    // Button5Click deletes the selected row 0, leaving Archives, Text, Images, the order the saved
    // file shows.
    dialog.Button5Click(&dialog);
    dialog.showgrid_checkbox->SetChecked(true);
    dialog.saverecent_checkbox->SetChecked(false);
    dialog.layout->SetItemIndex(5);
    // Button2Click saves everything at once: the filter list and every option, including those
    // left untouched.
    dialog.Button2Click(&dialog);

    // Each filter takes two lines in the file, the pattern first and then the name shown in the
    // list.
    EXPECT_EQ(dir.Read("ini/filefilter.txt"), "*.zip;*.jar\r\nArchives\r\n*.txt\r\nText\r\n*.png\r\nImages\r\n");
    TIniFile ini(dir.Path("ini/config.ini"));
    EXPECT_EQ(ini.ReadString("IniParas", "IniDir", ""), "/home/u/");
    EXPECT_EQ(ini.ReadInteger("IniParas", "Showgrid", -1), 1);
    EXPECT_EQ(ini.ReadInteger("IniParas", "Saverecent", -1), 0);
    EXPECT_EQ(ini.ReadInteger("IniParas", "Layout", -1), 5);
    EXPECT_EQ(ini.ReadInteger("IniParas", "ViewMode", -1), 2);
    EXPECT_EQ(ini.ReadInteger("IniParas", "Filter", -1), 1);
    EXPECT_EQ(ini.ReadString("IniParas", "Other", ""), "kept");
}

TEST_F(AppTest, OptionsDialogNeverSavesAFilterIndexOfMinusOne)
{
    WriteDefaults();
    // Only three filters exist, so Filter=7 points at none and the combo box shows no selection.
    dir.Write("ini/config.ini", "[IniParas]\r\nFilter=7\r\n");
    TForm3 dialog(nullptr);
    dialog.FormShow(&dialog);
    EXPECT_EQ(dialog.filter->ItemIndex(), -1);
    // Saving with no selection stores 0, the first filter, rather than -1.
    dialog.Button2Click(&dialog);
    EXPECT_EQ(TIniFile(dir.Path("ini/config.ini")).ReadInteger("IniParas", "Filter", -1), 0);
}

TEST_F(AppTest, UnsavedFilterRowsAreGoneAtTheNextShowing)
{
    WriteDefaults();
    TForm3 dialog(nullptr);
    TfrmAddFilter add(nullptr);
    dialog.FormShow(&dialog);
    // With empty edit boxes the add dialog still adds a row, making four, but nothing reaches the
    // file until Button2Click.
    add.Button1Click(&add);
    EXPECT_EQ(dialog.ListView1->Items().Count(), 4);
    // FormShow reloads the list from the file, so the unsaved fourth row is gone.
    dialog.FormShow(&dialog);
    EXPECT_EQ(dialog.ListView1->Items().Count(), 3);
}

TEST_F(AppTest, DefaultPathButtonAddsTheTrailingDelimiter)
{
    TForm3 dialog(nullptr);
    // Button1Click asks for a folder through prompts and gives the answer one trailing delimiter:
    // "/data" becomes "/data/", while "/" is not doubled.
    prompts->PushText("/data");
    dialog.Button1Click(&dialog);
    EXPECT_EQ(dialog.Edit1->Text(), "/data/");
    prompts->PushText("/");
    dialog.Button1Click(&dialog);
    EXPECT_EQ(dialog.Edit1->Text(), "/");
    EXPECT_EQ(prompts->asked[0].caption, "Please select directory");
}

TEST_F(AppTest, SavedOptionsTakeEffectAtTheNextStart)
{
    WriteDefaults();
    {
        // The dialog lives only inside this block and is destroyed before the main window starts,
        // so the main window can learn the options only from the saved file.
        TForm3 dialog(nullptr);
        dialog.FormShow(&dialog);
        dialog.layout->SetItemIndex(4);
        dialog.viewmode->SetItemIndex(1);
        dialog.Button2Click(&dialog);
    }
    // ItemIndex 4 shows as LayoutIndex 5 because layouts count from 1; layout 5 has only the
    // content pane (see the sketch test), hence the hidden left panel, and viewmode 1 maps to
    // vsList.
    TForm1& f = ShowMainWindow();
    EXPECT_EQ(f.LayoutIndex(), 5);
    EXPECT_EQ(f.list->ViewStyle(), TViewStyle::vsList);
    EXPECT_FALSE(f.PanelLeft->Visible());
}

TEST_F(AppTest, PlaylistsAreCreatedRenamedAndRemoved)
{
    WriteDefaults();
    TForm1& f = ShowMainWindow();
    TForm4 manager(nullptr);
    manager.FormShow(&manager);

    prompts->PushText("Jazz");
    // Each created list appends its name and number to lindex.txt and gets an empty file mN.txt;
    // here the numbers run 1, 2, 3.
    manager.Button1Click(&manager);
    prompts->PushText("Rock");
    manager.Button1Click(&manager);
    prompts->PushText("Pop");
    manager.Button1Click(&manager);
    EXPECT_EQ(dir.Read("mlist/lindex.txt"), "Jazz\r\n1\r\nRock\r\n2\r\nPop\r\n3\r\n");
    EXPECT_TRUE(dir.Exists("mlist/m3.txt"));
    ASSERT_EQ(manager.ListView1->Items().Count(), 3);
    EXPECT_EQ(manager.ListView1->Items()[0]->Caption(), "1:Jazz");
    // Creating a list also rebuilds both playlist menus of the main window from the index.
    EXPECT_EQ(MenuCaptions(f.PlayAPlaylist1), (std::vector<std::string> {"Jazz", "Rock", "Pop"}));
    EXPECT_EQ(f.PopupPlaylist->Items()->Count(), 3);

    // Removing one in the middle leaves a gap in the numbers.
    manager.ListView1->Items()[1]->SetSelected(true);
    // Selecting the row alone does not make it current; the select handler sets
    // CurrentListFileName, which Button2Click then removes.
    manager.ListView1SelectItem(manager.ListView1, manager.ListView1->Items()[1], true);
    EXPECT_EQ(manager.CurrentListFileName, TForm4::GetListFileName(2));
    manager.Button2Click(&manager);
    EXPECT_FALSE(dir.Exists("mlist/m2.txt"));
    prompts->PushText("Blues");
    // Numbers are not packed: after removing 2 the highest is 3, so Blues takes 4 and 2 stays a
    // gap.
    manager.Button1Click(&manager);
    EXPECT_EQ(dir.Read("mlist/lindex.txt"), "Jazz\r\n1\r\nPop\r\n3\r\nBlues\r\n4\r\n");

    // Renaming: an empty name changes nothing and rebuilds nothing. The
    // index is changed behind the manager's back, so a rebuild would show.
    manager.ListView1->Items()[0]->SetSelected(true);
    const std::string byHand = "Jazz\r\n1\r\nPop\r\n3\r\nBlues by hand\r\n4\r\n";
    // The index is rewritten on disk without the manager knowing; menus built from it would show
    // "Blues by hand", so the menus tell whether a rebuild ran.
    dir.Write("mlist/lindex.txt", byHand);
    prompts->PushText("");
    // Button7Click renames the selected list; an empty answer leaves both the file and the menus
    // as they were.
    manager.Button7Click(&manager);
    EXPECT_EQ(dir.Read("mlist/lindex.txt"), byHand);
    EXPECT_EQ(MenuCaptions(f.PlayAPlaylist1), (std::vector<std::string> {"Jazz", "Pop", "Blues"}));
    prompts->PushText("Cool Jazz");
    // A real rename reads the index from disk, changes only the selected row's name and rebuilds
    // the menus, so the hand-made change survives and shows in them.
    manager.Button7Click(&manager);
    EXPECT_EQ(dir.Read("mlist/lindex.txt"), "Cool Jazz\r\n1\r\nPop\r\n3\r\nBlues by hand\r\n4\r\n");
    EXPECT_EQ(MenuCaptions(f.PlayAPlaylist1), (std::vector<std::string> {"Cool Jazz", "Pop", "Blues by hand"}));
}

// The name box of "Create New List": Cancel writes nothing and rebuilds the
// menus, an empty name does neither. The index is changed behind the
// manager's back, so a rebuild shows in the menus.
TEST_F(AppTest, CreatingAPlaylistCancelledRebuildsTheMenusAndAnEmptyNameNothing)
{
    WriteDefaults();
    dir.Write("mlist/lindex.txt", "Jazz\r\n1\r\n");
    dir.Write("mlist/m1.txt", "");
    TForm1& f = ShowMainWindow();
    TForm4 manager(nullptr);
    manager.FormShow(&manager);
    ASSERT_EQ(MenuCaptions(f.PlayAPlaylist1), std::vector<std::string> {"Jazz"});
    const std::string byHand = "Jazz\r\n1\r\nRock\r\n2\r\n";
    dir.Write("mlist/lindex.txt", byHand);
    prompts->PushText("");
    // An empty name writes nothing and creates no m3.txt (3 being the number that would come after
    // Rock's 2), and it leaves the menus as first built.
    manager.Button1Click(&manager);
    EXPECT_EQ(dir.Read("mlist/lindex.txt"), byHand);
    EXPECT_FALSE(dir.Exists("mlist/m3.txt"));
    EXPECT_EQ(MenuCaptions(f.PlayAPlaylist1), std::vector<std::string> {"Jazz"}) << "an empty name rebuilds nothing";
    prompts->PushCancel();
    // Cancel writes nothing either, yet rebuilds the menus, which now pick up Rock from the file.
    manager.Button1Click(&manager);
    EXPECT_EQ(dir.Read("mlist/lindex.txt"), byHand);
    EXPECT_FALSE(dir.Exists("mlist/m3.txt"));
    EXPECT_EQ(MenuCaptions(f.PlayAPlaylist1), (std::vector<std::string> {"Jazz", "Rock"})) << "Cancel rebuilds";
}

// Removing the last playlist deletes its file, so the next one created
// takes its number again, with a file made anew and empty.
TEST_F(AppTest, TheNumberOfARemovedLastPlaylistIsUsedAgain)
{
    WriteDefaults();
    dir.Write("mlist/lindex.txt", "Jazz\r\n1\r\nRock\r\n2\r\n");
    dir.Write("mlist/m1.txt", "/music/a.mp3\r\n");
    dir.Write("mlist/m2.txt", "/music/b.mp3\r\n");
    TForm4 manager(nullptr);
    manager.FormShow(&manager);
    manager.ListView1->Items()[1]->SetSelected(true);
    manager.ListView1SelectItem(manager.ListView1, manager.ListView1->Items()[1], true);
    // Removing the last list, number 2, deletes m2.txt; with the highest number now 1 and no
    // m2.txt on disk, the next list takes 2.
    manager.Button2Click(&manager);
    EXPECT_EQ(dir.Read("mlist/lindex.txt"), "Jazz\r\n1\r\n");
    EXPECT_FALSE(dir.Exists("mlist/m2.txt"));
    prompts->PushText("Blues");
    manager.Button1Click(&manager);
    EXPECT_EQ(dir.Read("mlist/lindex.txt"), "Jazz\r\n1\r\nBlues\r\n2\r\n");
    // The new m2.txt starts empty rather than holding the removed list's file, and m1.txt is
    // untouched.
    EXPECT_EQ(dir.Read("mlist/m2.txt"), "");
    EXPECT_EQ(dir.Read("mlist/m1.txt"), "/music/a.mp3\r\n");
}

TEST_F(AppTest, CreatingAPlaylistWorksOnAnEmptyOrDamagedIndexAndCancelAddsNothing)
{
    WriteDefaults();
    TForm4 manager(nullptr);
    manager.FormShow(&manager);
    // Cancel on an empty index leaves it empty.
    prompts->PushCancel();
    manager.Button1Click(&manager);
    EXPECT_EQ(dir.Read("mlist/lindex.txt"), "");
    prompts->PushText("First");
    manager.Button1Click(&manager);
    EXPECT_EQ(dir.Read("mlist/lindex.txt"), "First\r\n1\r\n");

    // B is followed by a line that is no number, and the trailing C has no number line at all.
    dir.Write("mlist/lindex.txt", "A\r\n4\r\nB\r\nbroken\r\nC");
    prompts->PushText("D");
    manager.Button1Click(&manager);
    // The highest readable number is 4, so D takes 5; the unreadable pair is kept as written, and
    // the unpaired C is dropped when the index is written back.
    EXPECT_EQ(dir.Read("mlist/lindex.txt"), "A\r\n4\r\nB\r\nbroken\r\nD\r\n5\r\n");

    // A list file the index does not name is never emptied: the new list
    // takes the next number that names no file.
    dir.Write("mlist/m6.txt", "/music/kept.mp3\r\n");
    prompts->PushText("E");
    // 6 comes after 5 but m6.txt exists, so E takes 7 and m6.txt keeps its content.
    manager.Button1Click(&manager);
    EXPECT_EQ(dir.Read("mlist/lindex.txt"), "A\r\n4\r\nB\r\nbroken\r\nD\r\n5\r\nE\r\n7\r\n");
    EXPECT_EQ(dir.Read("mlist/m6.txt"), "/music/kept.mp3\r\n");
    EXPECT_EQ(dir.Read("mlist/m7.txt"), "");
}

TEST_F(AppTest, PlaylistFilesAreAddedRemovedAndImportedFromM3u)
{
    WriteDefaults();
    dir.Write("mlist/lindex.txt", "Jazz\r\n1\r\n");
    dir.Write("mlist/m1.txt", "/music/a.mp3\r\n");
    TForm4 manager(nullptr);
    manager.FormShow(&manager);
    // The file buttons stay disabled until a list is current.
    EXPECT_FALSE(manager.addfile->Enabled());
    manager.ListView1->Items()[0]->SetSelected(true);
    manager.ListView1SelectItem(manager.ListView1, manager.ListView1->Items()[0], true);
    EXPECT_TRUE(manager.addfile->Enabled());
    // ListView2 lists the current list's files, one row per line of m1.txt.
    ASSERT_EQ(manager.ListView2->Items().Count(), 1);

    prompts->PushFiles({"/music/b.mp3", "/music/c.wav"});
    // The chosen files are appended in the order given, after the existing ones.
    manager.addfileClick(&manager);
    EXPECT_EQ(dir.Read("mlist/m1.txt"), "/music/a.mp3\r\n/music/b.mp3\r\n/music/c.wav\r\n");

    manager.ListView2->Items()[1]->SetSelected(true);
    // Removing the selected row 1 drops /music/b.mp3 from the file.
    manager.removefileClick(&manager);
    EXPECT_EQ(dir.Read("mlist/m1.txt"), "/music/a.mp3\r\n/music/c.wav\r\n");

    dir.Write("list.m3u", "#EXTM3U\n#EXTINF:1,One\n/m/one.mp3\n#EXTINF:2,Two\n/m/two.mp3\n");
    prompts->PushFiles({dir.Path("list.m3u")});
    // Import appends only the path lines of the playlist; the #EXTM3U and #EXTINF tag lines are
    // dropped.
    manager.importClick(&manager);
    EXPECT_EQ(dir.Read("mlist/m1.txt"), "/music/a.mp3\r\n/music/c.wav\r\n/m/one.mp3\r\n/m/two.mp3\r\n");
    dir.Write("two.m3u", "#EXTM3U\n#EXTINF:1,One\n");
    prompts->PushFiles({dir.Path("two.m3u")});
    // A playlist with tags and no paths adds nothing, so the four rows stay.
    manager.importClick(&manager);
    EXPECT_EQ(manager.ListView2->Items().Count(), 4);
}

TEST_F(AppTest, ImportingAnM3uTakesEveryPathLineBesideThePlaylist)
{
    WriteDefaults();
    dir.Write("mlist/lindex.txt", "Jazz\r\n1\r\n");
    dir.Write("mlist/m1.txt", "");
    // The folder path ends in a delimiter, so relative entries are expected as this folder
    // followed directly by the line.
    const std::string lists = dir.Path("lists/");
    // Each case pairs a playlist's text with the exact lines the import must append. Relative
    // paths are joined without being normalised, so ../three.mp3 stays as written. Only file
    // addresses with no host or with localhost become paths, with %20 decoded, while http
    // addresses are kept as they are.
    struct Case {
        const char* name;
        std::string m3u;
        std::string added;
    } cases[] = {
        {"plain paths, one a line", "/m/one.mp3\n/m/two.mp3\n/m/three.mp3\n/m/four.mp3\n/m/five.mp3\n",
            "/m/one.mp3\r\n/m/two.mp3\r\n/m/three.mp3\r\n/m/four.mp3\r\n/m/five.mp3\r\n"},
        {"extended, with a tag before each path", "#EXTM3U\r\n#EXTINF:1,One\r\n/m/one.mp3\r\n#EXTINF:2,Two\r\n/m/two.mp3\r\n",
            "/m/one.mp3\r\n/m/two.mp3\r\n"},
        {"extended, tags missing or doubled", "#EXTM3U\n/m/one.mp3\n#EXTINF:2,Two\n#EXTALB:Album\n/m/two.mp3\n",
            "/m/one.mp3\r\n/m/two.mp3\r\n"},
        {"blank lines, spaces and comments", "\n  /m/one.mp3  \n\n# a comment\n\t\n/m/two.mp3",
            "/m/one.mp3\r\n/m/two.mp3\r\n"},
        {"relative paths are beside the playlist", "one.mp3\nsub/two.mp3\n../three.mp3\n",
            lists + "one.mp3\r\n" + lists + "sub/two.mp3\r\n" + lists + "../three.mp3\r\n"},
        {"a byte-order mark", "\xEF\xBB\xBFone.mp3\n", lists + "one.mp3\r\n"},
        {"file addresses and streams", "file:///m/a%20b.mp3\nfile://localhost/m/c.mp3\nfile://host/m/d.mp3\nhttp://radio/x\n",
            "/m/a b.mp3\r\n/m/c.mp3\r\nhttp://radio/x\r\n"},
        {"only tags", "#EXTM3U\n#EXTINF:1,One\n", ""},
        {"a single path", "/m/one.mp3", "/m/one.mp3\r\n"},
        {"empty", "", ""},
    };
    TForm4 manager(nullptr);
    manager.FormShow(&manager);
    manager.ListView1->Items()[0]->SetSelected(true);
    manager.ListView1SelectItem(manager.ListView1, manager.ListView1->Items()[0], true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the same one-line list, so the expected file is "/kept.mp3"
        // followed by what the case adds.
        dir.Write("mlist/m1.txt", "/kept.mp3\r\n");
        dir.Write("lists/list.m3u", c.m3u);
        prompts->PushFiles({dir.Path("lists/list.m3u")});
        manager.importClick(&manager);
        EXPECT_EQ(dir.Read("mlist/m1.txt"), "/kept.mp3\r\n" + c.added);
        // Each added path ends in a line break, so counting '\n' gives the number of new rows: the
        // plain case adds 5, making 6 rows with the kept one.
        EXPECT_EQ(manager.ListView2->Items().Count(), 1 + static_cast<int>(std::count(c.added.begin(), c.added.end(), '\n')));
    }
}

TEST_F(AppTest, MusicFileDialogsOpenInTheFolderTheMainWindowShows)
{
    WriteDefaults();
    dir.Write("mlist/lindex.txt", "Jazz\r\n1\r\n");
    dir.Write("music/a.mp3", "");
    TForm1& f = ShowMainWindow();
    // The main window's tree moves to the music folder, which both open dialogs must start in.
    f.SelectStartFolder(dir.Path("music"));
    TForm4 manager(nullptr);
    manager.FormShow(&manager);
    manager.ListView1->Items()[0]->SetSelected(true);
    manager.ListView1SelectItem(manager.ListView1, manager.ListView1->Items()[0], true);
    // A cancelled dialog is still recorded as asked, and the record is all this test looks at.
    prompts->PushCancel();
    manager.addfileClick(&manager);
    prompts->PushCancel();
    manager.importClick(&manager);
    ASSERT_EQ(prompts->asked.size(), 2u);
    for (const auto& asked : prompts->asked) {
        SCOPED_TRACE(asked.text);
        EXPECT_EQ(asked.kind, "open");
        // The recorded folder may lack the trailing delimiter, so one is added before comparing.
        EXPECT_EQ(IncludeTrailingPathDelimiter(asked.folder), dir.Path("music/"));
    }
}

TEST_F(AppTest, FavouriteFoldersAreAddedModifiedAndRemoved)
{
    WriteDefaults();
    TForm1& f = ShowMainWindow();
    TForm5 editor(nullptr);
    editor.FormShow(&editor);

    Form6->Edit1->SetText("Temp");
    Form6->Edit2->SetText(dir.Root());
    // With Editor set, adding a folder also refreshes this editor's list, which is why the editor
    // below shows two rows.
    Form6->Editor = &editor;
    Form6->Button2Click(Form6);
    Form6->Edit1->SetText("Nowhere");
    Form6->Edit2->SetText(dir.Path("missing"));
    // A folder that does not exist is refused with a message and is not written.
    Form6->Button2Click(Form6);
    EXPECT_EQ(prompts->asked.back().text, "Path is invalid.");
    Form6->Edit2->SetText("/tmp");
    Form6->Edit1->SetText("Typed");
    Form6->Button2Click(Form6);
    // folders.txt holds a description line and then a path line for each folder.
    EXPECT_EQ(dir.Read("ffolders/folders.txt"), "Temp\r\n" + dir.Root() + "\r\nTyped\r\n/tmp\r\n");
    ASSERT_EQ(editor.ListView1->Items().Count(), 2);
    EXPECT_EQ(editor.ListView1->Items()[1]->Caption(), "2:Typed");
    // Folders1 holds three other items before the folders, so two folders make five, the second at
    // index 4, captioned as description-path.
    EXPECT_EQ(f.Folders1->Count(), 5);
    EXPECT_EQ(f.Folders1->Items(4)->Caption(), "Typed-/tmp");

    editor.ListView1->Items()[0]->SetSelected(true);
    prompts->PushText("Scratch");
    // bModifyClick asks for a new description for the selected folder and rebuilds the menu entry.
    editor.bModifyClick(&editor);
    EXPECT_EQ(f.Folders1->Items(3)->Caption(), "Scratch-" + dir.Root());
    editor.ListView1->Items()[0]->SetSelected(true);
    // Removing the first folder leaves only Typed, and the menu drops back to four items.
    editor.bRemoveClick(&editor);
    EXPECT_EQ(dir.Read("ffolders/folders.txt"), "Typed\r\n/tmp\r\n");
    EXPECT_EQ(f.Folders1->Count(), 4);
}

TEST_F(AppTest, PathsWithALineBreakNeverEnterTheLineLists)
{
    WriteDefaults();
    dir.Write("mlist/lindex.txt", "Jazz\r\n1\r\n");
    dir.Write("mlist/m1.txt", "");
    dir.Write("two\nlines/a.txt", "a");
    dir.Write("plain.txt", "p");
    const std::string odd = dir.Path("two\nlines");
    TForm1& f = ShowMainWindow();

    // The recent files: the file shows, but is not remembered.
    f.CurrentFile = odd + "/a.txt";
    // A path with a line break would split into two lines of recent.txt, so the file is viewed but
    // not added; only plain.txt is counted.
    f.ViewCurrentFile();
    f.CurrentFile = dir.Path("plain.txt");
    f.ViewCurrentFile();
    EXPECT_EQ(f.RecentFiles->Count(), 1);
    f.SaveRecentList();
    EXPECT_EQ(dir.Read("ini/recent.txt"), dir.Path("plain.txt") + "\r\n");

    // The favourite folders, from the tree and from the add dialog.
    f.SelectStartFolder(odd);
    ASSERT_EQ(ExcludeTrailingPathDelimiter(f.TreeSelectedPath()), odd);
    // From the tree, the odd folder is refused with the line-break message before anything is
    // written.
    f.Addcurrentfoldertofolderlist1Click(nullptr);
    Form6->Edit1->SetText("Odd");
    Form6->Edit2->SetText(odd);
    // The add dialog refuses it too, giving the second of the two messages checked next.
    Form6->Button2Click(Form6);
    EXPECT_EQ(prompts->Messages(), (std::vector<std::string> {kLineBreakInFolderName, kLineBreakInFolderName}));
    EXPECT_EQ(dir.Read("ffolders/folders.txt"), "");
    // A description typed with a line break stays on one line.
    f.SelectStartFolder(dir.Root());
    // Adding from the tree asks for a description, and the line break typed in it becomes a space.
    prompts->PushText("first\nsecond");
    f.Addcurrentfoldertofolderlist1Click(nullptr);
    EXPECT_EQ(dir.Read("ffolders/folders.txt"), "first second\r\n" + f.TreeSelectedPath() + "\r\n");

    // Playlists: such a file is left out, and the name of a list stays on one line.
    TForm4 manager(nullptr);
    manager.FormShow(&manager);
    manager.ListView1->Items()[0]->SetSelected(true);
    manager.ListView1SelectItem(manager.ListView1, manager.ListView1->Items()[0], true);
    prompts->PushFiles({odd + "/a.mp3", "/music/b.mp3"});
    // The odd file is left out with a message, while the other chosen file is still added.
    manager.addfileClick(&manager);
    EXPECT_EQ(dir.Read("mlist/m1.txt"), "/music/b.mp3\r\n");
    EXPECT_EQ(prompts->Messages().back(), kLineBreakInFileName);
    prompts->PushText("New\nList");
    // A list name typed with a line break is joined with a space, as the description was.
    manager.Button1Click(&manager);
    EXPECT_EQ(dir.Read("mlist/lindex.txt"), "Jazz\r\n1\r\nNew List\r\n2\r\n");
}

// Another copy of the program that writes a list at the same moment holds
// it for a while (two windows closed at once): a load and a save wait for
// it instead of reading the list as empty or failing as the window closes,
// and a file held for good is still told. The wait runs on a manual clock
// that the test moves one step of the waiter's at a time, so how soon a
// busy machine wakes a sleeping thread changes nothing.
TEST(ProgramLists, AnotherCopysHoldIsWaitedOut)
{
    TempDir dir;
    const std::string path = dir.Path("recent.txt");
    dir.Write("recent.txt", "/home/a.txt\r\n");
    ScopedManualClock time;
    auto hold = [&] {
        // Opening with exclusive sharing plays the other copy's hold: other opens of the file fail
        // until FileClose.
        const int held = FileOpen(path, fmOpenReadWrite | fmShareExclusive);
        EXPECT_GE(held, 0);
        return held;
    };
    // Moves the clock in 10 ms steps, each once the waiter sleeps again,
    // until the waiter ends or the clock has moved ms; gives the time moved.
    auto advanceWhileWaiting = [&](std::future<void>& waiter, std::uint64_t ms) {
        std::uint64_t moved = 0;
        while (moved < ms) {
            // Polls in 1 ms slices until the waiter has finished or AwaitClockSleepers reports it
            // asleep on the clock, so the clock never moves while the waiter is still working.
            while (waiter.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready &&
                   !AwaitClockSleepers(1, 1)) {
            }
            // The inner loop also stops when the waiter ends, and this check keeps the clock from
            // moving after that.
            if (waiter.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
                break;
            // Only whole 10 ms steps are counted, so the value returned is always a multiple of
            // 10.
            time.clock.Advance(10);
            moved += 10;
        }
        return moved;
    };

    int held = hold();
    TStringList read;
    // The load runs on its own thread so that this thread can move the clock while the load waits
    // out the hold.
    std::future<void> waiter = std::async(std::launch::async, [&] { LoadListOrEmpty(read, path); });
    // A list is written whole under a new name, so a load may read it
    // while another copy holds it; if the hold keeps it out, it waits.
    advanceWhileWaiting(waiter, 300);
    // Releasing the file lets the waiting load read it; 100 ms more on the clock gives it room for
    // its next try.
    FileClose(held);
    advanceWhileWaiting(waiter, 100);
    waiter.get();
    // The load returns the file's line, not the empty list it would give after failing.
    EXPECT_EQ(read.Text(), "/home/a.txt\r\n");

    TStringList next;
    next.Add("/home/b.txt");
    held = hold();
    waiter = std::async(std::launch::async, [&] { SaveListFile(next, path); });
    // A return of exactly 1900 means the save was still waiting when the loop ran out, not that it
    // ended early.
    EXPECT_EQ(advanceWhileWaiting(waiter, 1900), 1900u) << "the save waits while the file is held";
    FileClose(held);
    advanceWhileWaiting(waiter, 100);
    // After the release the save completes within 100 ms of clock and throws nothing.
    EXPECT_NO_THROW(waiter.get());
    EXPECT_EQ(dir.Read("recent.txt"), "/home/b.txt\r\n");

    // Held for good: the save gives up after two seconds and says so.
    held = hold();
    waiter = std::async(std::launch::async, [&] { SaveListFile(read, path); });
    // 5000 ms is more than the save waits, so the loop ends when the save gives up, somewhere from
    // 2000 ms on.
    const std::uint64_t waited = advanceWhileWaiting(waiter, 5000);
    EXPECT_GE(waited, 2000u);
    EXPECT_LT(waited, 5000u) << "the save gives up";
    // Giving up reaches the test as EFCreateError from the future, and the file keeps the last
    // saved text.
    EXPECT_THROW(waiter.get(), EFCreateError);
    FileClose(held);
    EXPECT_EQ(dir.Read("recent.txt"), "/home/b.txt\r\n");
}

TEST_F(AppTest, AddFolderDialogSelectAddsTheTrailingDelimiter)
{
    TForm6 add(nullptr);
    prompts->PushText("/srv/data");
    // Button1Click asks for a folder, and "/srv/data" gains the trailing delimiter.
    add.Button1Click(&add);
    EXPECT_EQ(add.Edit2->Text(), "/srv/data/");
    EXPECT_EQ(prompts->asked[0].caption, "Select Path to search");
}

TEST_F(AppTest, ConfigMenuShowsTheOptionsDialogModally)
{
    WriteDefaults();
    TForm1& f = ShowMainWindow();
    bool shown = false;
    // Runs inside the modal loop that config2 opens: it records whether the dialog is visible then
    // and closes it with Button3Click, so the modal loop, and Click with it, can return.
    WhenModal([&] {
        shown = Form3->Widget()->isVisible();
        Form3->Button3Click(Form3);
    });
    f.config2->Click();
    EXPECT_TRUE(shown);
    // Once Click has returned, the dialog is hidden again.
    EXPECT_FALSE(Form3->Widget()->isVisible());
}

TEST(LayoutSketches, PanesStandWhereTheLayoutNamesThem)
{
    using P = TLayoutPane;
    struct Spot {
        double x, y;
        P pane;
    };
    // Points inside each pane, in fractions of the picture.
    const std::vector<Spot> expected[] = {
        {{0.2, 0.25, P::Tree}, {0.2, 0.75, P::List}, {0.7, 0.2, P::Content}, {0.7, 0.8, P::Content}},
        {{0.2, 0.25, P::Tree}, {0.2, 0.75, P::Tree}, {0.7, 0.2, P::List}, {0.7, 0.8, P::Content}},
        {{0.2, 0.25, P::List}, {0.2, 0.75, P::List}, {0.7, 0.2, P::Content}, {0.7, 0.8, P::Content}},
        {{0.2, 0.2, P::List}, {0.8, 0.2, P::List}, {0.2, 0.8, P::Content}, {0.8, 0.8, P::Content}},
        {{0.2, 0.2, P::Content}, {0.8, 0.2, P::Content}, {0.2, 0.8, P::Content}, {0.8, 0.8, P::Content}},
        {{0.15, 0.5, P::Tree}, {0.45, 0.5, P::List}, {0.8, 0.5, P::Content}},
    };
    // Each entry of expected is one layout, numbered from 1, so layout n uses expected[n - 1];
    // layout 5 is all content and layout 6 is three columns.
    const int w = 72, h = 48;
    for (int layout = 1; layout <= 6; ++layout) {
        SCOPED_TRACE(layout);
        TBitmap sketch(w, h);
        DrawLayoutSketch(sketch.Canvas(), Rect(0, 0, w, h), layout);
        for (const Spot& s : expected[layout - 1]) {
            // The pane's colour fills most of a small square around the point
            // (the marks of the tree and list cross some of it).
            const int cx = static_cast<int>(s.x * w), cy = static_cast<int>(s.y * h);
            int match = 0, total = 0;
            // The square spans 7 by 7, so 49 pixels are tested around each point.
            for (int y = cy - 3; y <= cy + 3; ++y)
                for (int x = cx - 3; x <= cx + 3; ++x, ++total)
                    match += sketch.Canvas().Pixel(x, y) == LayoutPaneColor(s.pane);
            // More than half must match: at least 25 of the 49 pixels.
            EXPECT_GT(match * 2, total) << "at " << s.x << "," << s.y;
        }
    }
}

TEST_F(AppTest, ViewTabShowsASketchBesideEachLayout)
{
    TForm3 dialog(nullptr);
    // The layout group holds six radio buttons, each carrying its sketch as an icon.
    const QList<QRadioButton*> items = dialog.layout->Widget()->findChildren<QRadioButton*>();
    ASSERT_EQ(items.size(), 6);
    QImage first;
    for (QRadioButton* item : items) {
        ASSERT_FALSE(item->icon().isNull()) << item->text().toStdString();
        const QImage picture = item->icon().pixmap(item->iconSize()).toImage();
        // Each picture is compared only with the one before it, the first with an empty image, so
        // neighbouring layouts must differ.
        EXPECT_NE(picture, first);
        first = picture;
    }
}
