// The shell tree and list over a temporary folder tree and the real backend,
// with the test clock driving their timers: filling, the file filter,
// sorting by column clicks, selection by path and its order of events, the
// keyboard and notification delays, live refresh, custom-draw answers and
// header formats.
#include "shell_env.h"

#include "shell/ptshcontrols.h"
#include "shell/shlshares.h"
#include "test_support/scripted_prompts.h"
#include "test_support/patience.h"

#include "rtl/clock.h"
#include "rtl/sysutils.h"
#include "gui/forms.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

namespace {

// Between looks for what the change thread posts: the event loop that
// delivers it, then a short sleep.
void ProcessEventsAWhile()
{
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Collects display names in the list's current item order, so comparing with a vector checks both
// which names are listed and how they are sorted.
std::vector<std::string> Names(TPTCustomShellList& list)
{
    std::vector<std::string> out;
    for (int i = 0; i < list.Items().Count(); ++i)
        out.push_back(list.GetShListData(i)->GetDisplayName());
    return out;
}

// Fixture: data holds a.TXT (1 byte), b.txt (2), c.md (3), notes (1, no extension) and the folder
// chain sub/deeper, and other holds x.txt. The tree drives the list, which hides folders, shows
// hidden items and uses report view. Both controls are already filled when each test starts.
class ShellControls : public ::testing::Test {
protected:
    ShellControls()
    {
        // The controls need a Qt application object before any widget is made.
        EnsureQtApplication();
        env.dir.Write("home/data/b.txt", "bb");
        env.dir.Write("home/data/a.TXT", "a");
        env.dir.Write("home/data/c.md", "ccc");
        env.dir.Write("home/data/notes", "n");
        std::filesystem::create_directories(env.Home() + "/data/sub/deeper");
        env.dir.Write("home/other/x.txt", "x");
        tree = std::make_unique<TPTShellTree>(nullptr);
        list = std::make_unique<TPTShellList>(nullptr);
        tree->SetOptions(ptstoAutoFill | ptstoShowHidden);
        list->SetOptions(ptsloAutoFill | ptsloHideFoldersWhenLinkedToTree | ptsloShowHidden);
        list->SetViewStyle(TViewStyle::vsReport);
        // After this link a tree selection refills the list, which is what most tests below rely
        // on.
        tree->SetShellList(list.get());
        // The deferred first fills of both controls run here.
        QCoreApplication::processEvents();
    }
    ~ShellControls() override
    {
        // The list is released before the tree it is linked to. The event loop then delivers
        // anything they still had queued, all before env and its folders are destroyed with the
        // members.
        list.reset();
        tree.reset();
        QCoreApplication::processEvents();
    }
    std::string Data() const { return env.Home() + "/data"; }

    // Declared first, so it is built before and destroyed after the controls whose timers it
    // drives. Tests call clock.clock.Advance to fire those timers.
    ScopedManualClock clock;
    ShellEnv env;
    std::unique_ptr<TPTShellTree> tree;
    std::unique_ptr<TPTShellList> list;
};

TEST_F(ShellControls, SelectingAPathFillsTheListWithColumnsSortedByName)
{
    // One synchronous call: selection, list fill and column setup are done when it returns, with
    // no event processing in between.
    tree->SetSelectedPathName(Data());
    EXPECT_EQ(tree->GetSelectedPathName(), Data());
    // Report view over a file folder gives four columns, and Size is the one checked as
    // right-aligned.
    ASSERT_EQ(list->ColumnCount(), 4);
    EXPECT_EQ(list->Column(0).Caption, "Name");
    EXPECT_EQ(list->Column(1).Caption, "Size");
    EXPECT_TRUE(list->Column(1).RightAligned);
    EXPECT_EQ(list->Column(2).Caption, "Type");
    EXPECT_EQ(list->Column(3).Caption, "Modified");
    // Folders are the tree's: the list holds the files only.
    EXPECT_EQ(Names(*list), (std::vector<std::string> {"a.TXT", "b.txt", "c.md", "notes"}));
    // The texts come on demand from the items.
    EXPECT_EQ(list->Items()[1]->Caption(), "");
    // b.txt holds 2 bytes yet reads 1KB, so sizes round up to whole kilobytes rather than showing
    // 0.
    EXPECT_EQ(list->GetShListData(1)->GetColText(1), "1KB");
    EXPECT_FALSE(list->GetShListData(1)->GetColText(3).empty());
    // The selected node's folder has been loaded below the home node.
    ASSERT_NE(tree->Selected(), nullptr);
    EXPECT_EQ(tree->Selected()->Text(), "data");
}

TEST_F(ShellControls, OnChangeFiresBeforeTheListRefillsAndNotAgainForTheSameFolder)
{
    // other holds only x.txt, which gives the count of 1 the handler must see.
    tree->SetSelectedPathName(env.Home() + "/other");
    ASSERT_EQ(list->Items().Count(), 1);
    std::vector<int> countsSeen;
    // Records the list size at the moment the handler runs, proving the refill comes after
    // OnChange.
    tree->OnChange = [&](TObject*, TTreeNode*) { countsSeen.push_back(list->Items().Count()); };
    tree->SetSelectedPathName(Data());
    // The handler saw the previous folder's items; the list is current on return.
    EXPECT_EQ(countsSeen, std::vector<int> {1});
    EXPECT_EQ(list->Items().Count(), 4);
    // Selecting the folder already shown fires no second OnChange.
    tree->SetSelectedPathName(Data());
    EXPECT_EQ(countsSeen.size(), 1u) << "the same folder again changes nothing";
}

TEST_F(ShellControls, UnparsablePathSelectsTheDesktopRoot)
{
    tree->SetSelectedPathName(Data());
    // A path the shell cannot parse does not keep data selected: the tree falls back to its first
    // root-level node.
    tree->SetSelectedPathName("/no/such/folder/anywhere");
    EXPECT_EQ(tree->Selected(), tree->GetFirstRootLevelShellNode());
}

// Timeline in clock ms: changes come at 0, 200 and 400, the last back to home. The list fill waits
// 500 ms after the last change, so there is none at 899 and one at 900, showing home. The
// notification at 400 has its own 2000 ms delay, which is over by 2900.
TEST_F(ShellControls, KeyboardMovesReachTheListOnceAfterQuietAndNotificationsDoNotCancelThem)
{
    tree->SetSelectedPathName(Data());
    TTreeNode* data = tree->Selected();
    TTreeNode* home = data->Parent();
    ASSERT_NE(home, nullptr);
    int changes = 0, fills = 0;
    tree->OnChange = [&](TObject*, TTreeNode*) { ++changes; };
    list->OnFillStart = [&](TObject*) { ++fills; };
    // Three quick selection changes without a click (keyboard moves).
    tree->SetSelected(home);
    clock.clock.Advance(200);
    // Either node differs from home, so this counts as a second selection change.
    tree->SetSelected(data->GetFirstChild() ? data->GetFirstChild() : data);
    clock.clock.Advance(200);
    // A change notification in between keeps the pending selection.
    tree->Perform(AM_CHANGENOTIFY, 0, 0);
    tree->SetSelected(home);
    // OnChange fires at once for every move, while the list fill waits for quiet.
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(fills, 0);
    EXPECT_TRUE(tree->SelectionUpdatePending());
    EXPECT_TRUE(tree->RefreshScheduled());
    clock.clock.Advance(499);
    EXPECT_EQ(fills, 0);
    clock.clock.Advance(1);
    EXPECT_EQ(fills, 1);
    // Only the last move counts: the list shows home, not the node picked in between.
    EXPECT_EQ(list->Folder().GetPathName(), env.Home());
    // The refresh still runs when its own delay (2000 ms, not focused) is up.
    EXPECT_TRUE(tree->RefreshScheduled());
    clock.clock.Advance(2000);
    EXPECT_FALSE(tree->RefreshScheduled());
}

TEST_F(ShellControls, ANotificationWhileBusyIsKeptForTheEnd)
{
    tree->SetSelectedPathName(Data());
    // While busy, a change notification starts no timer but is remembered as pending.
    list->BeginBusy();
    list->Perform(AM_CHANGENOTIFY, 0, 0);
    EXPECT_FALSE(list->RefreshScheduled());
    EXPECT_TRUE(list->RefreshPending());
    // A file added after the notification is still picked up, since the refresh only reads the
    // folder at EndBusy.
    env.dir.Write("home/data/late.txt", "l");
    // EndBusy runs the kept refresh at once, without any clock advance. late.txt takes its sorted
    // place between c.md and notes.
    list->EndBusy();
    EXPECT_FALSE(list->RefreshPending());
    EXPECT_EQ(Names(*list), (std::vector<std::string> {"a.TXT", "b.txt", "c.md", "late.txt", "notes"}));
}

// Masks are split at ';', compared without case against bare file names, and taken as written, so
// a leading space belongs to the mask. Each case replaces the previous filter on the same folder.
TEST_F(ShellControls, FilterTable)
{
    tree->SetSelectedPathName(Data());
    struct Case {
        const char* filter;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"*.txt", {"a.TXT", "b.txt"}},
        {"*.TXT;*.MD", {"a.TXT", "b.txt", "c.md"}},
        {"*.txt;*.md", {"a.TXT", "b.txt", "c.md"}},
        {"*.txt; *.md", {"a.TXT", "b.txt"}},           // the second mask starts with a space
        {"../other/*.txt;*.md", {"c.md"}},             // a mask never reaches another folder
        {"sub/*;;*.md", {"c.md"}},                     // nor one below; empty masks drop out
        {"*.", {"notes"}},                              // names without an extension
        {"?.md", {"c.md"}},
        {"*.*", {"a.TXT", "b.txt", "c.md", "notes"}},
        {"", {"a.TXT", "b.txt", "c.md", "notes"}},
    };
    for (const Case& c : cases) {
        list->SetFileFilter(c.filter);
        EXPECT_EQ(Names(*list), c.names) << c.filter;
    }
    // From here on the filter is the empty one set by the last case above.
    int fills = 0;
    list->OnFillStart = [&](TObject*) { ++fills; };
    list->SetFileFilter("");
    EXPECT_EQ(fills, 0) << "the same filter text again does not refill";
    // Between filters that list everything the items stay; any other change
    // refills.
    struct Change {
        const char* filter;
        int fills;
        size_t count;
    };
    // Traced from the empty filter: "*.*" and "*" keep all four items without a fill, and "*.txt"
    // refills to 2. "*.*" then refills to 4, because the items had been filtered. Finally "" after
    // "*.*" does not refill.
    const Change changes[] = {{"*.*", 0, 4}, {"*", 0, 4}, {"*.txt", 1, 2}, {"*.*", 1, 4}, {"", 0, 4}};
    for (const Change& c : changes) {
        fills = 0;
        list->SetFileFilter(c.filter);
        EXPECT_EQ(fills, c.fills) << c.filter;
        EXPECT_EQ(Names(*list).size(), c.count) << c.filter;
    }
}

// Masks fold the case of every letter, not of ASCII alone: "ÉTÉ*.TXT"
// lists "Été.txt" and "été2.txt", "?" is one character however many bytes
// it takes, and a byte that is no UTF-8 matches only itself.
TEST_F(ShellControls, TheFilterIgnoresTheCaseOfEveryLetter)
{
    // Six files under a new folder, one whose name holds a byte that is not valid UTF-8. Results
    // are compared as sorted file names, so the list's own sort order plays no part.
    const std::string folder = env.Home() + "/intl";
    for (const char* name : {"plain.txt", "\xC3\x84rger.doc", "\xC3\x89t\xC3\xA9.txt", "\xC3\xA9t\xC3\xA9" "2.txt",
             "Stra\xC3\x9F" "e.md", "bad\xE9name.txt"})
        env.dir.Write(std::string("home/intl/") + name, "x");
    tree->SetSelectedPathName(folder);
    // Takes the last part of each item's path rather than its display name, so each result
    // compares byte for byte with the names written above.
    auto names = [&] {
        std::vector<std::string> out;
        for (int i = 0; i < list->Items().Count(); ++i)
            out.push_back(ExtractFileName(list->GetShListData(i)->GetPathName()));
        std::sort(out.begin(), out.end());
        return out;
    };
    struct Case {
        const char* filter;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"\xC3\x89T\xC3\x89*.TXT", {"\xC3\x89t\xC3\xA9.txt", "\xC3\xA9t\xC3\xA9" "2.txt"}},
        {"\xC3\xA4*", {"\xC3\x84rger.doc"}},
        {"?RGER.DOC", {"\xC3\x84rger.doc"}},
        {"STRASSE.MD;stra\xC3\x9F" "e.MD", {"Stra\xC3\x9F" "e.md"}},
        {"*.TXT", {"bad\xE9name.txt", "plain.txt", "\xC3\x89t\xC3\xA9.txt", "\xC3\xA9t\xC3\xA9" "2.txt"}},
        {"BAD\xE9*", {"bad\xE9name.txt"}},
        {"bad\xC3\xA9*", {}},
    };
    for (const Case& c : cases) {
        list->SetFileFilter(c.filter);
        EXPECT_EQ(names(), c.names) << c.filter;
    }
}

// The sort column is the header column plus one, negated when descending: name ascending is 1, a
// click on column 0 makes it -1, and a click on column 1 makes it 2.
TEST_F(ShellControls, ColumnClicksSortAndReverse)
{
    tree->SetSelectedPathName(Data());
    EXPECT_EQ(list->SortColumn(), 1);
    EXPECT_EQ(list->HeaderSortColumn(), 0);
    EXPECT_EQ(list->HeaderSortDirection(), ptsdDesc);  // an ascending sort shows the up triangle
    const std::vector<std::string> ascending = Names(*list);
    auto click = [&](int column) { list->ColClick(column); };
    // Clicking the column already sorted reverses the order; the second click below restores the
    // first order.
    click(0);
    std::vector<std::string> reversed(ascending.rbegin(), ascending.rend());
    EXPECT_EQ(Names(*list), reversed);
    EXPECT_EQ(list->SortColumn(), -1);
    EXPECT_EQ(list->HeaderSortDirection(), ptsdAsc);
    click(0);
    EXPECT_EQ(Names(*list), ascending);
    // By size: 1, 2, 3 and 1 bytes round up alike; names break no ties, order is stable.
    click(1);
    EXPECT_EQ(list->SortColumn(), 2);
    EXPECT_EQ(list->HeaderSortColumn(), 1);
}

// The cases build on each other, each starting from the names the previous one left. The list
// changes only when the 2000 ms refresh delay after the notification is over: nothing at 1999,
// everything at 2000.
TEST_F(ShellControls, LiveRefreshPutsNewFilesInTheirSortedPlaceAndDropsVanishedOnes)
{
    tree->SetSelectedPathName(Data());
    list->SetOptions(list->Options() | ptsloDynamicRefresh);
    // Made here or pasted: each new file takes its place in the order of the
    // sort column, ascending or descending; the selection stays on its file.
    struct Case {
        int sortColumn;
        std::vector<const char*> made, gone;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {1, {"0new.txt"}, {"b.txt"}, {"0new.txt", "a.TXT", "c.md", "notes"}},
        {1, {"zz.txt", "b2.txt", "m.txt"}, {}, {"0new.txt", "a.TXT", "b2.txt", "c.md", "m.txt", "notes", "zz.txt"}},
        {-1, {"d.txt"}, {"zz.txt"}, {"notes", "m.txt", "d.txt", "c.md", "b2.txt", "a.TXT", "0new.txt"}},
    };
    for (const Case& c : cases) {
        // The third case switches to descending (-1) before the refresh, so its new file lands in
        // reversed name order.
        list->SetSortColumn(c.sortColumn);
        // c.md is reselected each round and is never removed, so every round can check that the
        // selection stayed on it.
        list->ClearSelection();
        for (int i = 0; i < list->Items().Count(); ++i)
            if (list->GetShListData(i)->GetDisplayName() == "c.md")
                list->Items()[i]->SetSelected(true);
        for (const char* name : c.made)
            env.dir.Write(std::string("home/data/") + name, "n");
        for (const char* name : c.gone)
            std::filesystem::remove(Data() + "/" + name);
        // Counted after the disk changes but before any refresh, so the next check proves nothing
        // was applied early.
        const int before = list->Items().Count();
        list->Perform(AM_CHANGENOTIFY, 0, 0);
        clock.clock.Advance(1999);
        // At 1999 ms the additions and removals are on disk but not yet shown.
        EXPECT_EQ(list->Items().Count(), before);
        clock.clock.Advance(1);
        EXPECT_EQ(Names(*list), c.names);
        ASSERT_NE(list->Selected(), nullptr);
        EXPECT_EQ(list->GetSelectedItem()->GetDisplayName(), "c.md");
        // Exactly one item stays selected, so inserted or dropped rows do not shift the selection
        // onto a neighbour.
        EXPECT_EQ(list->SelCount(), 1);
    }
}

// Here the notification comes from the backend's change thread, not a direct Perform. The test
// therefore polls the event loop until a refresh is scheduled, then runs it with 2000 ms of clock.
TEST_F(ShellControls, RealChangeNotificationsReachTheList)
{
    tree->SetSelectedPathName(Data());
    list->SetOptions(list->Options() | ptsloDynamicRefresh);
    env.dir.Write("home/data/from-shell.txt", "s");
    // A rename must show up as both a new name and a vanished one.
    std::filesystem::rename(Data() + "/c.md", Data() + "/renamed.md");
    // The change thread posts its message; the event loop delivers it.
    ASSERT_TRUE(WaitPatiently([&] { return list->RefreshScheduled(); }, ProcessEventsAWhile));
    clock.clock.Advance(2000);
    const auto names = Names(*list);
    EXPECT_NE(std::find(names.begin(), names.end(), "from-shell.txt"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "renamed.md"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "c.md"), names.end());
}

// Another program rewrites a shown file in place (its name stays): the
// watch hears the write, and the refresh shows the new size and date in the
// file's own row, which keeps its place and selection. A change of mode
// alone is heard too; and a burst of writes that never ends still refreshes.
TEST_F(ShellControls, AFileRewrittenByAnotherProgramShowsItsNewSizeAndDate)
{
    // b.txt is found by name, selected, and its size and date texts are kept for comparison. It is
    // then rewritten in place, given an old modification time, and refreshed through the real
    // watch.
    tree->SetSelectedPathName(Data());
    list->SetOptions(list->Options() | ptsloDynamicRefresh);
    const auto row = [&](const std::string& name) -> TListItem* {
        for (int i = 0; i < list->Items().Count(); ++i)
            if (list->GetShListData(i)->GetDisplayName() == name)
                return list->Items()[i];
        return nullptr;
    };
    TListItem* b = row("b.txt");
    ASSERT_NE(b, nullptr);
    b->SetSelected(true);
    // Taken before the write, while the 2-byte file still shows 1KB.
    const std::string oldSize = list->GetDataFromItem(b)->GetColText(1);
    const std::string oldDate = list->GetDataFromItem(b)->GetColText(3);
    const auto waitForRefresh = [&] { return WaitPatiently([&] { return list->RefreshScheduled(); }, ProcessEventsAWhile); };
    {
        // Written in place, as an editor that keeps the file's inode does.
        FILE* f = std::fopen((Data() + "/b.txt").c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        // Writing 5000 bytes from offset 0 with "r+b" grows the 2-byte file but keeps its inode,
        // so its size text must move past 1KB.
        const std::string more(5000, 'x');
        std::fwrite(more.data(), 1, more.size(), f);
        std::fclose(f);
    }
    // Sets the modification time to a fixed second count and leaves the access time alone with
    // UTIME_OMIT. The date column must then change even if the write fell in the same second as
    // before.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000, 0}};  // 2001-09-09
    ASSERT_EQ(::utimensat(AT_FDCWD, (Data() + "/b.txt").c_str(), times, 0), 0);
    // The write and the time change must be heard by the watch; only then does advancing the clock
    // run the refresh.
    ASSERT_TRUE(waitForRefresh());
    clock.clock.Advance(2000);
    // The same TListItem pointer: the refresh updates the row in place instead of rebuilding the
    // list.
    ASSERT_EQ(row("b.txt"), b) << "the row stays the file's";
    EXPECT_TRUE(b->Selected());
    EXPECT_NE(list->GetDataFromItem(b)->GetColText(1), oldSize);
    EXPECT_NE(list->GetDataFromItem(b)->GetColText(3), oldDate);
    EXPECT_EQ(Names(*list), (std::vector<std::string> {"a.TXT", "b.txt", "c.md", "notes"}));

    // A mode changed by another program is heard as well.
    ASSERT_EQ(::chmod((Data() + "/c.md").c_str(), 0444), 0);
    // Mode 0444 changes only c.md's permissions, with no new content or name, yet a refresh must
    // still be scheduled.
    EXPECT_TRUE(waitForRefresh());
    // Lets that refresh run before the burst starts.
    clock.clock.Advance(2000);

    // A burst that never ends: every notification would put the refresh off
    // again; after a few delays it runs all the same.
    env.dir.Write("home/data/grown.txt", "g");
    int refreshes = 0;
    list->OnFillComplete = [&](TObject*) { ++refreshes; };
    // Notifications 1000 ms apart would keep pushing a 2000 ms delay back. The loop stops once a
    // fill completes, after at most 20 rounds, and exactly one refresh must have run.
    for (int i = 0; i < 20 && refreshes == 0; ++i) {
        list->Perform(AM_CHANGENOTIFY, 0, 0);
        clock.clock.Advance(1000);
    }
    EXPECT_EQ(refreshes, 1);
    EXPECT_NE(row("grown.txt"), nullptr);
}

TEST_F(ShellControls, AVanishedSelectedFolderSelectsItsParent)
{
    // Selecting deeper opens data and sub on the way, so removing sub takes the selected node with
    // it.
    tree->SetSelectedPathName(Data() + "/sub/deeper");
    ASSERT_EQ(tree->GetSelectedPathName(), Data() + "/sub/deeper");
    std::filesystem::remove_all(Data() + "/sub");
    tree->Perform(AM_CHANGENOTIFY, 0, 0);
    // With the selected node gone, the selection moves up past sub, which vanished too, to data,
    // and the list follows.
    clock.clock.Advance(2000);
    EXPECT_EQ(tree->GetSelectedPathName(), Data());
    EXPECT_EQ(list->Folder().GetPathName(), Data());
}

TEST_F(ShellControls, RealFolderChangesKeepTheTreesOpenFolders)
{
    // deepest gives deeper a child folder, so expanding deeper has something to open.
    std::filesystem::create_directories(Data() + "/sub/deeper/deepest");
    tree->SetOptions(tree->Options() | ptstoDynamicRefresh);
    tree->SetSelectedPathName(Data() + "/sub/deeper");
    TTreeNode* deeper = tree->Selected();
    ASSERT_EQ(deeper->Text(), "deeper");
    // Selecting by path already expanded the ancestors, which the next assertion checks.
    tree->Expand(deeper);
    TTreeNode* sub = deeper->Parent();
    TTreeNode* data = sub->Parent();
    TTreeNode* home = data->Parent();
    ASSERT_TRUE(tree->Expanded(sub) && tree->Expanded(data) && tree->Expanded(home));
    // A new folder beside the open one sorts in before it; files come and go.
    std::filesystem::create_directories(Data() + "/aaa-new");
    env.dir.Write("home/data/sub/new.txt", "n");
    std::filesystem::remove(Data() + "/b.txt");
    ASSERT_TRUE(WaitPatiently([&] { return tree->RefreshScheduled(); }, ProcessEventsAWhile));
    clock.clock.Advance(2000);
    // data now holds only aaa-new and sub, since b.txt was a file and never a tree node. sub keeps
    // its node pointer, so the refresh merged the children rather than rebuilding them.
    ASSERT_EQ(data->Count(), 2);
    EXPECT_EQ(data->Item(0)->Text(), "aaa-new");
    EXPECT_EQ(data->Item(1), sub);
    for (TTreeNode* open : {home, data, sub, deeper})
        EXPECT_TRUE(tree->Expanded(open)) << open->Text();
    EXPECT_EQ(tree->Selected(), deeper);
    EXPECT_EQ(list->Folder().GetPathName(), Data() + "/sub/deeper");
}

// The handler throws on data's second item. The exception escapes SetSelectedPathName, and the
// list must show neither other's x.txt nor part of data.
TEST_F(ShellControls, FailingAddItemHandlerLeavesNoHalfList)
{
    tree->SetSelectedPathName(env.Home() + "/other");
    int seen = 0;
    list->OnAddItem = [&](TObject*, IShellFolder*, LPCITEMIDLIST, LPCITEMIDLIST, ULONG, bool&) {
        if (++seen == 2)
            throw Exception("refused");
    };
    EXPECT_THROW(tree->SetSelectedPathName(Data()), Exception);
    // Nothing of either folder is listed under the other's name.
    for (int i = 0; i < list->Items().Count(); ++i)
        EXPECT_EQ(ExtractFilePath(list->GetShListData(i)->GetPathName()), Data() + "/");
    EXPECT_EQ(list->Items().Count(), 0);
}

// With the hide-folders option cleared and the list refilled, home's folders appear in the list,
// so data can be opened from there.
TEST_F(ShellControls, OpenItemBranches)
{
    tree->SetSelectedPathName(env.Home());
    list->SetOptions(list->Options() & ~ptsloHideFoldersWhenLinkedToTree);
    list->RefreshItems();
    const auto names = Names(*list);
    const auto at = std::find(names.begin(), names.end(), "data");
    ASSERT_NE(at, names.end());
    // A folder item becomes the shown folder, through the tree.
    list->OpenItem(list->Items()[static_cast<int>(at - names.begin())]);
    EXPECT_EQ(tree->GetSelectedPathName(), Data());
    EXPECT_EQ(list->Folder().GetPathName(), Data());
    // A file goes to the double-click handler first; handled means nothing else.
    int asked = 0;
    // Marking the open as handled stops the default opening, so the shown folder stays data.
    list->OnDblClickOpen = [&](TObject*, bool& handled) {
        ++asked;
        handled = true;
    };
    const auto files = Names(*list);
    const auto b = std::find(files.begin(), files.end(), "b.txt");
    ASSERT_NE(b, files.end());
    list->OpenItem(list->Items()[static_cast<int>(b - files.begin())]);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(list->Folder().GetPathName(), Data());
}

// ---- custom draw and header ----

TEST_F(ShellControls, CustomDrawAnswers)
{
    // Plain controls without handlers answer each draw stage: the tree always answers 0, the list
    // answers 0x20 for stages with the low bit set and 0 otherwise.
    TPTCustomTreeView plainTree(nullptr);
    TPTCustomListView plainList(nullptr);
    TDrawContext dc;
    dc.Font.Assign(plainTree.Font());
    NMTVCUSTOMDRAW tv;
    tv.nmcd.hdr.code = NM_CUSTOMDRAW;
    tv.nmcd.hdc = &dc;
    NMLVCUSTOMDRAW lv;
    lv.nmcd.hdr.code = NM_CUSTOMDRAW;
    lv.nmcd.hdc = &dc;
    lv.nmcd.dwItemSpec = static_cast<ULONG_PTR>(-1);
    for (DWORD stage : {CDDS_PREPAINT, CDDS_ITEMPREPAINT, CDDS_ITEMPOSTPAINT}) {
        tv.nmcd.dwDrawStage = lv.nmcd.dwDrawStage = stage;
        EXPECT_EQ(plainTree.Perform(CN_NOTIFY, 0, reinterpret_cast<LPARAM>(&tv)), 0) << stage;
        EXPECT_EQ(plainList.Perform(CN_NOTIFY, 0, reinterpret_cast<LPARAM>(&lv)), (stage & 1) ? 0x20 : 0) << stage;
    }
    // A handler's font: a new face is selected (CDRF_NEWFONT), a new colour
    // only changes the text colour.
    struct Case {
        bool newFace;
        LRESULT expected;
    };
    // Each round resets the draw context's font, so the style check sees only this round's
    // handler.
    for (const Case c : {Case {false, 0}, Case {true, CDRF_NEWFONT}}) {
        dc.Font.Assign(plainTree.Font());
        plainTree.OnPTCustomDraw = [&](TObject*, TPTCustomDraw* cd, TTreeNode*) {
            TFont f;
            f.Assign(plainTree.Font());
            f.SetColor(clRed);
            if (c.newFace)
                f.SetStyle(fsBold);
            cd->SetFont(f);
            TBrush b;
            b.SetColor(clYellow);
            cd->SetBrush(b);
        };
        tv.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
        // Colours are zeroed so the checks see only what the handler wrote.
        tv.clrText = 0;
        tv.clrTextBk = 0;
        // Both rounds expect CDRF_NOTIFYITEMDRAW at item pre-paint; CDRF_NEWFONT is added only in
        // the round that changes the style.
        EXPECT_EQ(plainTree.Perform(CN_NOTIFY, 0, reinterpret_cast<LPARAM>(&tv)), c.expected | CDRF_NOTIFYITEMDRAW);
        EXPECT_EQ(tv.clrText, ColorToRGB(clRed));
        EXPECT_EQ(tv.clrTextBk, ColorToRGB(clYellow));
        EXPECT_EQ(dc.Font.Style(), c.newFace ? fsBold : 0);
    }
    // SkipDefault asks the control to draw nothing of the item.
    plainTree.OnPTCustomDraw = [](TObject*, TPTCustomDraw* cd, TTreeNode*) { cd->SkipDefault = true; };
    EXPECT_EQ(plainTree.Perform(CN_NOTIFY, 0, reinterpret_cast<LPARAM>(&tv)) & CDRF_SKIPDEFAULT, CDRF_SKIPDEFAULT);
}

TEST_F(ShellControls, HeaderFormatsFollowTheDisplayMode)
{
    tree->SetSelectedPathName(Data());
    // In left-align mode every header item is owner-drawn: Size aligned right, the rest left, with
    // no sort flags.
    list->SetHeaderSortDisplayMode(ptlvLeftAlign);
    for (int i = 0; i < list->HeaderItemCount(); ++i)
        EXPECT_EQ(list->GetHeaderItemFormat(i), HDF_OWNERDRAW | (i == 1 ? HDF_RIGHT : HDF_LEFT)) << i;
    // Common controls 6 draw their own arrows in this mode.
    list->SetHeaderSortDisplayMode(ptlvRightOfText);
    EXPECT_EQ(list->GetHeaderItemFormat(0), HDF_STRING | HDF_SORTDOWN);  // column 1 ascending
    EXPECT_EQ(list->GetHeaderItemFormat(1), HDF_STRING | HDF_RIGHT);
    // With no sort column, no header item carries either arrow flag.
    list->SetHeaderSortColumn(-1);
    for (int i = 0; i < list->HeaderItemCount(); ++i)
        EXPECT_EQ(list->GetHeaderItemFormat(i) & (HDF_SORTUP | HDF_SORTDOWN), 0);
}

TEST(HeaderGlyphs, GeometryAndTriangles)
{
    EnsureQtApplication();
    // a = (2 + 18) / 2 - 1 = 9; top = (2 + 18 - 9) / 2 - 1 = 4.
    EXPECT_EQ(PTHeaderGlyphRect(Rect(4, 2, 100, 18)), Rect(4, 4, 14, 13));
    // A white 20x20 bitmap; every pixel the arrows do not paint stays white, which the clNone
    // check relies on.
    TBitmap bmp(20, 20);
    bmp.Canvas().Brush().SetColor(clWhite);
    bmp.Canvas().FillRect(Rect(0, 0, 20, 20));
    DrawUpArrow(bmp.Canvas(), Rect(2, 2, 12, 12), clNone, clBlack, clRed);
    // h = 9, w = 10: apex at (6, 2), base along row 10 in the second colour.
    EXPECT_EQ(bmp.Canvas().Pixel(6, 2), clBlack);
    EXPECT_EQ(bmp.Canvas().Pixel(5, 10), clRed);
    EXPECT_EQ(bmp.Canvas().Pixel(15, 15), clWhite) << "a fill of clNone leaves the background";
    DrawDownArrow(bmp.Canvas(), Rect(2, 2, 12, 12), clSilver, clBlack, clRed);
    EXPECT_EQ(bmp.Canvas().Pixel(5, 2), clBlack);  // the top edge in the first colour
    EXPECT_EQ(bmp.Canvas().Pixel(6, 6), clSilver);
}

} // namespace

namespace {

// Desktop is open from the start and holds Computer and a node for the home folder, found by path
// because its text is not checked. Home reports children before they are listed, and lists them
// only on Expand.
TEST_F(ShellControls, DesktopRootHoldsComputerAndHomeLoadedOnDemand)
{
    TTreeNode* root = tree->GetFirstRootLevelShellNode();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->Text(), "Desktop");
    EXPECT_TRUE(tree->Expanded(root));
    TTreeNode* computer = nullptr;
    TTreeNode* home = nullptr;
    for (int i = 0; i < root->Count(); ++i) {
        if (root->Item(i)->Text() == "Computer")
            computer = root->Item(i);
        if (tree->GetDataFromNode(root->Item(i))->GetPathName() == env.Home())
            home = root->Item(i);
    }
    ASSERT_NE(computer, nullptr);
    ASSERT_NE(home, nullptr);
    // Children are enumerated when a node first opens.
    EXPECT_TRUE(home->HasChildren());
    EXPECT_EQ(home->Count(), 0);
    tree->Expand(home);
    std::vector<std::string> names;
    for (int i = 0; i < home->Count(); ++i)
        names.push_back(home->Item(i)->Text());
    // Hidden folders too (the tree shows them); in the shell's name order.
    EXPECT_EQ(names, (std::vector<std::string> {".config", "data", "Desk top", "other"}));
    // "other" has no subfolders: no button.
    EXPECT_FALSE(home->Item(3)->HasChildren());
    // Item(1) is data, which holds sub, so it keeps its button.
    EXPECT_TRUE(home->Item(1)->HasChildren());
}

// A folder of thousands of files and no folder has no button, however far
// its only folder lies in the listing: a scan that gave up after a few
// thousand entries took such a folder for one with subfolders.
TEST_F(ShellControls, AFolderOfManyFilesHasAButtonOnlyWithAFolderInside)
{
    // Each folder gets the given number of empty files; manyandone also gets zz, its only
    // subfolder among 20000 files.
    const auto fill = [&](const std::string& folder, int files) {
        std::filesystem::create_directories(folder);
        for (int i = 0; i < files; ++i)
            std::ofstream(folder + "/f" + std::to_string(i) + ".txt");
    };
    fill(env.Home() + "/many", 20000);
    fill(env.Home() + "/manyandone", 20000);
    std::filesystem::create_directories(env.Home() + "/manyandone/zz");
    fill(env.Home() + "/manyandone/zz", 1);
    TTreeNode* root = tree->GetFirstRootLevelShellNode();
    ASSERT_NE(root, nullptr);
    TTreeNode* home = nullptr;
    for (int i = 0; i < root->Count(); ++i)
        if (tree->GetDataFromNode(root->Item(i))->GetPathName() == env.Home())
            home = root->Item(i);
    ASSERT_NE(home, nullptr);
    tree->Expand(home);
    // Keyed by node text so the checks do not depend on the order of home's children.
    std::map<std::string, bool> button;
    for (int i = 0; i < home->Count(); ++i)
        button[home->Item(i)->Text()] = home->Item(i)->HasChildren();
    ASSERT_EQ(button.count("many"), 1u);
    ASSERT_EQ(button.count("manyandone"), 1u);
    EXPECT_FALSE(button["many"]);
    EXPECT_TRUE(button["manyandone"]);
}

} // namespace

#include <QAbstractScrollArea>
#include <QMouseEvent>
#include <QWidget>

namespace {

// Press then release, each sent synchronously to the viewport at p, which must be in viewport
// coordinates; the global position is derived from it.
void ClickAt(QWidget* viewport, QPoint p)
{
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(p), viewport->mapToGlobal(QPointF(p)), Qt::LeftButton,
        Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(p), viewport->mapToGlobal(QPointF(p)), Qt::LeftButton,
        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &release);
}

// A mouse click selects at once: the list follows without the 500 ms wait that keyboard moves get,
// and OnClick fires once.
TEST_F(ShellControls, AClickReachesTheListAtOnceAndOnlyThatClick)
{
    tree->SetBounds(0, 0, 300, 400);
    tree->Widget()->show();
    tree->SetSelectedPathName(Data());
    TTreeNode* data = tree->Selected();
    TTreeNode* sub = data->GetFirstChild();
    ASSERT_NE(sub, nullptr);
    ASSERT_EQ(sub->Text(), "sub");
    int clicks = 0;
    tree->OnClick = [&](TObject*) { ++clicks; };
    auto* area = static_cast<QAbstractScrollArea*>(tree->Widget());
    const TRect r = tree->NodeRect(sub, true);
    // NodeRect is in the widget's coordinates; mapping into the viewport allows for the frame
    // before clicking the centre of sub.
    const QPoint inViewport = area->viewport()->mapFrom(area, QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
    ClickAt(area->viewport(), inViewport);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(tree->Selected(), sub);
    EXPECT_FALSE(tree->SelectionUpdatePending());
    EXPECT_EQ(list->Folder().GetPathName(), Data() + "/sub");
    // The next selection change without a click waits for quiet again.
    tree->SetSelected(data);
    EXPECT_TRUE(tree->SelectionUpdatePending());
    // 500 ms after a change without a click, the list follows, the same delay keyboard moves get.
    clock.clock.Advance(500);
    EXPECT_EQ(list->Folder().GetPathName(), Data());
}

// The selected folder stays wholly in view when the tree gets smaller after
// it was scrolled there (as when the window takes its final size).
TEST_F(ShellControls, TheSelectedFolderStaysInViewWhenTheTreeShrinks)
{
    // Sixty folders d10 to d69 under deeper make the tree long enough to scroll.
    for (int i = 10; i < 70; ++i)
        std::filesystem::create_directories(Data() + "/sub/deeper/d" + std::to_string(i));
    tree->SetBounds(0, 0, 300, 600);
    tree->Widget()->show();
    QCoreApplication::processEvents();
    auto* area = static_cast<QAbstractScrollArea*>(tree->Widget());
    for (const int height : {500, 360, 200, 90}) {
        tree->SetBounds(0, 0, 300, 600);
        QCoreApplication::processEvents();
        // For each height the tree is first back at 600 and then selects d(height/10+10): d60 for
        // 500, d46 for 360, d30 for 200, d19 for 90. After that the tree shrinks to the height.
        tree->SetSelectedPathName(Data() + "/sub/deeper/d" + std::to_string(height / 10 + 10));
        const TRect before = tree->NodeRect(tree->Selected(), false);
        // The node lies fully inside the viewport at height 600, so a failure below comes from the
        // shrink itself.
        ASSERT_LE(before.Bottom, area->viewport()->mapTo(area, QPoint(0, area->viewport()->height())).y());
        tree->SetBounds(0, 0, 300, height);
        QCoreApplication::processEvents();
        const TRect r = tree->NodeRect(tree->Selected(), false);
        const QRect shown(area->viewport()->mapTo(area, QPoint(0, 0)), area->viewport()->size());
        EXPECT_GE(r.Top, shown.top()) << height;
        // QRect::bottom() is top + height - 1, one less than the viewport's lower edge, hence the
        // + 1.
        EXPECT_LE(r.Bottom, shown.bottom() + 1) << height;
    }
}

// The filter holds in a folder clicked after any other, a virtual one too.
TEST_F(ShellControls, TheFilterHoldsInAFolderClickedAfterAnyOther)
{
    // Clicks a node of another kind (Computer, the desktop, or home), then data. After each pair
    // the list of data must still apply "*.txt".
    tree->SetBounds(0, 0, 300, 400);
    tree->Widget()->show();
    tree->SetSelectedPathName(Data());
    TTreeNode* data = tree->Selected();
    TTreeNode* root = tree->GetFirstRootLevelShellNode();
    TTreeNode* computer = nullptr;
    for (int i = 0; i < root->Count(); ++i)
        if (root->Item(i)->Text() == "Computer")
            computer = root->Item(i);
    ASSERT_NE(computer, nullptr);
    list->SetFileFilter("*.txt");
    ASSERT_EQ(Names(*list), (std::vector<std::string> {"a.TXT", "b.txt"}));
    auto* area = static_cast<QAbstractScrollArea*>(tree->Widget());
    auto click = [&](TTreeNode* node) {
        const TRect r = tree->NodeRect(node, true);
        ClickAt(area->viewport(), area->viewport()->mapFrom(area, QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2)));
        EXPECT_EQ(tree->Selected(), node);
    };
    struct Case {
        const char* name;
        TTreeNode* before;
    };
    // data->Parent() is the home node, a filtered folder like data itself.
    const Case cases[] = {{"Computer", computer}, {"the desktop", root}, {"a filtered folder", data->Parent()}};
    for (const Case& c : cases) {
        click(c.before);
        click(data);
        EXPECT_EQ(Names(*list), (std::vector<std::string> {"a.TXT", "b.txt"})) << "after " << c.name;
    }
}

} // namespace

#include <QAbstractItemView>
#include <QImage>

namespace {

// Counts clearly red pixels (red above 150, green and blue below 90), so grey edges of black text
// do not count.
int RedPixels(const TBitmap& bmp)
{
    int n = 0;
    const QImage& img = bmp.Image();
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            n += c.red() > 150 && c.green() < 90 && c.blue() < 90;
        }
    return n;
}

// The list is painted three times: plain, with the handler turning row 1's font red, and with the
// handler skipping default drawing. More than 10 red pixels shows the colour reached the text;
// none after SkipDefault shows the text was not drawn.
TEST_F(ShellControls, CustomDrawAnswersSteerThePainting)
{
    list->SetBounds(0, 0, 500, 200);
    tree->SetSelectedPathName(Data());
    TBitmap plain;
    list->PaintTo(plain);
    EXPECT_EQ(RedPixels(plain), 0);
    int itemCalls = 0;
    list->OnCustomDrawSh = [&](TObject*, TPTCustomDraw* cd, TListItem* item, TPTShListData* data) {
        ++itemCalls;
        ASSERT_NE(data, nullptr);
        if (item->Index() == 1)
            cd->GetFont().SetColor(clRed);
    };
    TBitmap red;
    list->PaintTo(red);
    // The handler runs once per row; there are four files here.
    EXPECT_EQ(itemCalls, list->Items().Count()) << "one item pre-paint per row shown";
    EXPECT_GT(RedPixels(red), 10) << "the handler's font colour reaches the row's text";
    // Skipping the default drawing leaves the rows empty.
    list->OnCustomDrawSh = [&](TObject*, TPTCustomDraw* cd, TListItem* item, TPTShListData*) {
        cd->SkipDefault = true;
        if (item->Index() == 1)
            cd->GetFont().SetColor(clRed);
    };
    TBitmap skipped;
    list->PaintTo(skipped);
    EXPECT_EQ(RedPixels(skipped), 0);
}

// The darkest grey of a rectangle (0 black, 255 white).
int Darkest(const QImage& image, const QRect& rect)
{
    // qGray folds red, green and blue into one 0 to 255 value. Pixels outside the image are
    // skipped, and a rectangle with no valid pixel gives 255.
    int darkest = 255;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (image.valid(x, y))
                darkest = std::min(darkest, qGray(image.pixel(x, y)));
    return darkest;
}

// A link carries the link emblem over its icon and a hidden item is drawn
// dimmed, in the list and in the tree alike.
TEST_F(ShellControls, LinksShowTheirEmblemAndHiddenItemsAreDimmed)
{
    // Files and folders, plain and hidden, with a symlink to one of each. A folder is named in a
    // test exports file, which makes it a shared folder for the tree.
    env.dir.Write("home/data/plain.txt", "p");
    env.dir.Write("home/data/other.txt", "o");
    env.dir.Write("home/data/.hidden.txt", "h");
    std::filesystem::create_symlink("plain.txt", Data() + "/link.txt");
    std::filesystem::create_directories(Data() + "/plain");
    std::filesystem::create_directories(Data() + "/.hidden");
    std::filesystem::create_symlink("plain", Data() + "/linked");
    std::filesystem::create_directories(Data() + "/shared");
    env.dir.Write("exports", Data() + "/shared *(ro)\n");
    ShellSetShareSourcesForTest("/nonexistent", "/nonexistent", env.dir.Path("exports"));
    // Restore resets the share sources when the test ends, even when an ASSERT returns early.
    struct Restore {
        ~Restore() { ShellSetShareSourcesForTest("", "", ""); }
    } restore;
    list->SetBounds(0, 0, 500, 300);
    tree->SetBounds(0, 0, 300, 500);
    tree->SetSelectedPathName(Data());
    tree->Expand(tree->Selected());

    auto* view = static_cast<QAbstractItemView*>(list->ActiveView());
    view->viewport()->resize(480, 260);
    // Both images are converted to RGB32, so pixel values from the list and the tree compare
    // directly.
    const QImage listImage = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    auto row = [&](const std::string& name) {
        for (int i = 0; i < list->Items().Count(); ++i)
            if (list->GetShListData(i)->GetDisplayName() == name)
                return view->visualRect(view->model()->index(i, 0));
        ADD_FAILURE() << "no row " << name;
        return QRect();
    };
    TBitmap treeBitmap;
    tree->PaintTo(treeBitmap);
    const QImage treeImage = treeBitmap.Image().convertToFormat(QImage::Format_RGB32);
    auto node = [&](const std::string& name) {
        TTreeNode* data = tree->Selected();
        for (int i = 0; i < data->Count(); ++i)
            if (data->Item(i)->Text() == name) {
                const TRect r = tree->NodeRect(data->Item(i), true);
                return QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
            }
        ADD_FAILURE() << "no node " << name;
        return QRect();
    };
    // Pairs each view's image with the rectangles of its items; the list has no shared row, so
    // that check is skipped for it.
    struct View {
        const char* name;
        const QImage& image;
        QRect plain, other, link, hidden, shared;
    };
    // The list leaves folders to the tree: its shared folders are the tree's.
    const View views[] = {
        {"list", listImage, row("plain.txt"), row("other.txt"), row("link.txt"), row(".hidden.txt"), QRect()},
        {"tree", treeImage, node("plain"), node("sub"), node("linked"), node(".hidden"), node("shared")},
    };
    for (const View& v : views) {
        SCOPED_TRACE(v.name);
        // The icon sits at the left of the row's first cell; the text follows.
        auto icon = [&](const QRect& r) {
            const QImage cell = v.image.copy(r);
            for (int x = 0; x < cell.width(); ++x)
                for (int y = 0; y < cell.height(); ++y)
                    if (cell.pixel(x, y) != cell.pixel(0, 0))
                        return v.image.copy(QRect(r.left() + x, r.top(), 16, r.height()));
            return QImage();
        };
        // Skips 26 pixels at the row's left and takes the rest as the text area.
        auto text = [&](const QRect& r) { return QRect(r.left() + 26, r.top(), r.width() - 26, r.height()); };
        ASSERT_FALSE(icon(v.plain).isNull());
        EXPECT_EQ(icon(v.plain), icon(v.other)) << "two plain items of a type look alike";
        EXPECT_NE(icon(v.link), icon(v.plain)) << "the link carries an emblem";
        EXPECT_NE(icon(v.hidden), icon(v.plain)) << "the hidden item's icon is dimmed";
        // Lightness is compared through the darkest pixel: the hidden name must be more than 40
        // grey levels lighter than the plain one.
        EXPECT_GT(Darkest(v.image, text(v.hidden)), Darkest(v.image, text(v.plain)) + 40)
            << "the hidden item's name is dimmed";
        EXPECT_EQ(Darkest(v.image, text(v.link)), Darkest(v.image, text(v.plain))) << "a link's name is not";
        if (!v.shared.isNull()) {
            EXPECT_NE(icon(v.shared), icon(v.plain)) << "a shared folder carries an emblem";
            EXPECT_NE(icon(v.shared), icon(v.link)) << "another than a link's";
        }
    }
}

// A width set by hand on column 0 stays when the tree moves the list to another folder.
TEST_F(ShellControls, ColumnWidthsCarryOverToTheNextFolder)
{
    tree->SetSelectedPathName(Data());
    list->SetColumnWidth(0, 321);
    tree->SetSelectedPathName(env.Home() + "/other");
    EXPECT_EQ(list->ColumnWidth(0), 321);
}

namespace {
// Makes the protected ItemImageIndex callable from the test and changes nothing else.
class IconList : public TPTShellList {
public:
    using TPTShellList::TPTShellList;
    using TPTShellList::ItemImageIndex;
};
} // namespace

// A list linked to no tree. The handler runs at paint time, once per row, and an index it sets on
// the item takes the place of the shell's small-icon index.
TEST_F(ShellControls, OnGetImageIndexFiresWhenAnIconIsDrawnAndMayGiveItsOwn)
{
    IconList own(nullptr);
    own.SetViewStyle(TViewStyle::vsReport);
    own.SetBounds(0, 0, 400, 300);
    TPTShellLocator folder;
    folder.SetPathName(Data());
    own.SetFolder(&folder);
    std::vector<std::string> asked;
    own.OnGetImageIndex = [&](TObject* sender, TListItem* item) {
        EXPECT_EQ(sender, &own);
        const std::string name = own.GetDataFromItem(item)->GetDisplayName();
        asked.push_back(name);
        if (name == "c.md")
            item->SetImageIndex(7);
    };
    TBitmap bitmap;
    own.PaintTo(bitmap);
    EXPECT_EQ(asked.size(), static_cast<size_t>(own.Items().Count())) << "once for each row drawn";
    auto row = [&](const std::string& name) -> TListItem* {
        for (int i = 0; i < own.Items().Count(); ++i)
            if (own.GetShListData(i)->GetDisplayName() == name)
                return own.Items()[i];
        return nullptr;
    };
    TListItem* own7 = row("c.md");
    TListItem* plain = row("b.txt");
    ASSERT_NE(own7, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(own.ItemImageIndex(own7), 7);
    EXPECT_EQ(own.ItemImageIndex(plain),
        ShellGetIconIndex(own.GetDataFromItem(plain)->GetAbsoluteIdList(), SHGFI_SMALLICON));
}

// With scripted prompts installed, a throwing OnAddItem is reported once through the application's
// prompt with a fixed text. The exception still reaches SetFolder's caller, and the list stays
// empty.
TEST_F(ShellControls, AnItemThatFailsToBeAddedIsToldAndEndsTheFill)
{
    EnsureShellApplication();
    ScopedScriptedPrompts scripted(*Application);
    TPTShellList own(nullptr);
    own.OnAddItem = [&](TObject*, IShellFolder* folder, LPCITEMIDLIST, LPCITEMIDLIST item, ULONG, bool&) {
        if (ShellGetFriendlyNameFromIdList(folder, item, ptfnInFolder) == "c.md")
            throw Exception("no room");
    };
    TPTShellLocator folder;
    folder.SetPathName(Data());
    EXPECT_THROW(own.SetFolder(&folder), Exception);
    ASSERT_EQ(scripted.prompts->asked.size(), 1u);
    EXPECT_EQ(scripted.prompts->asked[0].text, "Exception in AddNewShellItem");
    EXPECT_EQ(own.Items().Count(), 0) << "no half list is left";
}

namespace {
// An explorer object of the process that answers for the browser or not.
class Explorer final : public IUnknown {
public:
    explicit Explorer(bool browser) : m_browser(browser) {}
    // Hands out itself for IUnknown, and for IShellBrowser only when made with browser true.
    // Either way it takes a count.
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        if (riid != IID_IUnknown && !(m_browser && riid == IID_IShellBrowser))
            return E_NOINTERFACE;
        *ppv = this;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    // Starts at 1 for the test's own hold; Release never frees the object, which lives on the
    // stack.
    ULONG refs = 1;

private:
    bool m_browser;
};
} // namespace

TEST_F(ShellControls, AShellExtensionAskingForTheBrowserGetsTheExplorersOrNone)
{
    // With no instance explorer set, the list answers 0.
    EXPECT_EQ(list->Perform(WM_GETISHELLBROWSER, 0, 0), 0) << "the program keeps no explorer object";
    Explorer browser(true), plain(false);
    SHSetInstanceExplorer(&browser);
    // With an object that gives IShellBrowser, the answer is that object's own pointer.
    EXPECT_EQ(list->Perform(WM_GETISHELLBROWSER, 0, 0), reinterpret_cast<LRESULT>(static_cast<IUnknown*>(&browser)));
    // refs goes from 1 to 2 when the process takes the object, and answering the message leaves it
    // there.
    EXPECT_EQ(browser.refs, 2u) << "only the process holds a reference; the answer none";
    SHSetInstanceExplorer(&plain);
    // Replacing the instance explorer releases the previous one back to 1.
    EXPECT_EQ(browser.refs, 1u);
    // plain gives no IShellBrowser, so the answer is 0 even though an explorer is set.
    EXPECT_EQ(list->Perform(WM_GETISHELLBROWSER, 0, 0), 0);
    SHSetInstanceExplorer(nullptr);
    EXPECT_EQ(plain.refs, 1u);
}

// A tree marked as loading puts off its first fill and its OnChange. A path selected while loading
// is applied at Loaded and fills the list without an event; the first change after that fires
// once.
TEST_F(ShellControls, ALoadingTreeFillsWhenItsLoadingEndsAndTellsNothingBefore)
{
    TPTShellTree loading(nullptr);
    TPTShellList shown(nullptr);
    loading.SetLoading(true);
    loading.SetOptions(ptstoAutoFill | ptstoShowHidden);
    shown.SetOptions(ptsloAutoFill | ptsloHideFoldersWhenLinkedToTree | ptsloShowHidden);
    loading.SetShellList(&shown);
    QCoreApplication::processEvents();
    // Nothing is built while loading, even after the event loop ran the deferred work.
    EXPECT_EQ(loading.GetFirstNode(), nullptr) << "the first fill waits for the loading to end";
    int changes = 0;
    loading.OnChange = [&](TObject*, TTreeNode*) { ++changes; };
    loading.SetSelectedPathName(Data());
    loading.Loaded();
    EXPECT_FALSE(loading.IsLoading());
    EXPECT_EQ(loading.GetSelectedPathName(), Data());
    EXPECT_EQ(changes, 0) << "no change event while loading";
    EXPECT_EQ(Names(shown), (std::vector<std::string> {"a.TXT", "b.txt", "c.md", "notes"}));
    loading.SetSelectedPathName(env.Home() + "/other");
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(Names(shown), std::vector<std::string> {"x.txt"});
}

// A list on Computer alone, linked to no tree, refills on a device-change message whose first
// parameter is 0x8000 and ignores one with 0x0007, both sent through the shared handler.
TEST_F(ShellControls, ADeviceArrivalRefillsComputer)
{
    TPTShellList alone(nullptr);
    TPTShellLocator computer;
    computer.SetCSIDL(csidlDrives);
    alone.SetFolder(&computer);
    ASSERT_GT(alone.Items().Count(), 0);
    int fills = 0;
    alone.OnFillStart = [&](TObject*) { ++fills; };
    TMessage arrival {AM_DEVICECHANGE, 0x8000, 0, 0};
    PTDeviceChangeHandler()->BroadcastToList(arrival);
    EXPECT_EQ(fills, 1);
    TMessage other {AM_DEVICECHANGE, 0x0007, 0, 0};
    PTDeviceChangeHandler()->BroadcastToList(other);
    EXPECT_EQ(fills, 1) << "other device events are ignored";
}

class RecordingList : public TPTShellList {
public:
    using TPTShellList::TPTShellList;
    std::vector<std::string> opened;

protected:
    // Records each item's parsing name instead of running anything, so the test can see what would
    // be opened.
    void InvokeDefaultVerb(const std::vector<LPCITEMIDLIST>& items) override
    {
        for (LPCITEMIDLIST item : items)
            opened.push_back(ShellGetFriendlyNameFromIdList(GetListFolder(), item, ptfnForParsing));
    }
};

// The list has no tree and no OnDblClickOpen, so opening a file falls through to the default verb.
// The assertion pins a.TXT at index 1 before it is opened, and the recorded name is its full path.
TEST_F(ShellControls, AFileNobodyTakesOverRunsItsDefaultVerb)
{
    RecordingList own(nullptr);
    TPTShellLocator folder;
    folder.SetPathName(Data());
    own.SetFolder(&folder);
    ASSERT_EQ(own.GetShListData(1)->GetDisplayName(), "a.TXT");
    own.OpenItem(own.Items()[1]);
    EXPECT_EQ(own.opened, std::vector<std::string> {Data() + "/a.TXT"});
}

} // namespace
