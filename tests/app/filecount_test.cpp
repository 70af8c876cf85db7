// Panel 6 of the status bar counts what the "Disk Files" list shows, after
// every fill, filter change and refresh.
#include "app_fixture.h"

#include "rtl/clock.h"

#include <filesystem>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

TEST_F(AppTest, FileCountFollowsTheListThroughFillsFiltersAndRefreshes)
{
    ManualClock& clock = UseManualClock();
    WriteDefaults();
    for (const char* name : {"files/one.txt", "files/two.txt", "files/three.md", "files/four.zip", "files/sub/five.txt"})
        dir.Write(name, "x");
    dir.Write("ini/config.ini", "[IniParas]\r\nIniDir=" + dir.Path("files") + "\r\nLayout=1\r\nViewMode=0\r\nFilter=0\r\n");
    TForm1& f = ShowMainWindow();
    auto shown = [&] { return f.StatusBar1->Panel(6).Text; };
    // The folders are the tree's: four files.
    ASSERT_EQ(f.list->Items().Count(), 4);
    EXPECT_EQ(shown(), "4Files");

    f.SelectFilter(1);  // *.txt
    EXPECT_EQ(shown(), "2Files");
    f.SelectFilter(0);
    EXPECT_EQ(shown(), "4Files");

    // Files made and deleted by other programs reach the list by its refresh.
    auto refresh = [&] {
        f.list->Perform(AM_CHANGENOTIFY, 0, 0);
        clock.Advance(2000);
    };
    dir.Write("files/six.txt", "x");
    refresh();
    ASSERT_EQ(f.list->Items().Count(), 5);
    EXPECT_EQ(shown(), "5Files");
    std::filesystem::remove(dir.Path("files/one.txt"));
    std::filesystem::remove(dir.Path("files/two.txt"));
    refresh();
    ASSERT_EQ(f.list->Items().Count(), 3);
    EXPECT_EQ(shown(), "3Files");

    // Another folder chosen in the tree: its own count, not the last one's.
    f.tree->SetSelectedPathName(dir.Path("files/sub"));
    ASSERT_EQ(f.list->Items().Count(), 1);
    EXPECT_EQ(shown(), "1Files");
}

namespace {

// A folder no one may read (mode 000) for the life of the object. Modes do
// not stop root: a test run as root reads the folder as an ordinary user,
// through this thread's file-system user, which takes root's power over
// modes with it while it is not 0. Ready() tells whether the folder is
// unreadable now.
class UnreadableFolder {
public:
    explicit UnreadableFolder(const std::string& path) : m_path(path)
    {
        ::chmod(path.c_str(), 0);
        if (::geteuid() == 0) {
            ::setfsuid(65534);
            m_asUser = static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1))) == 65534;
        }
    }
    ~UnreadableFolder()
    {
        if (::geteuid() == 0)
            ::setfsuid(0);
        ::chmod(m_path.c_str(), 0755);
    }
    bool Ready() const { return ::geteuid() != 0 || m_asUser; }

private:
    std::string m_path;
    bool m_asUser = false;
};

} // namespace

TEST_F(AppTest, AFolderThatCannotBeReadSaysWhyInTheStatusBar)
{
    WriteDefaults();
    dir.Write("files/one.txt", "x");
    dir.Write("files/locked/inner.txt", "x");
    // The way down to the folder stays open to anyone.
    for (const std::string& path : {dir.Root(), dir.Path("files")})
        ::chmod(path.c_str(), 0755);
    dir.Write("ini/config.ini", "[IniParas]\r\nIniDir=" + dir.Path("files") + "\r\nLayout=1\r\nViewMode=0\r\nFilter=0\r\n");
    TForm1& f = ShowMainWindow();
    ASSERT_EQ(f.StatusBar1->Panel(6).Text, "1Files");
    {
        UnreadableFolder locked(dir.Path("files/locked"));
        if (!locked.Ready())
            GTEST_SKIP() << "running as root without the power to act as another user";
        f.tree->SetSelectedPathName(dir.Path("files/locked"));
    }
    EXPECT_EQ(f.list->Items().Count(), 0);
    EXPECT_EQ(f.StatusBar1->Panel(6).Text, "0Files");
    EXPECT_EQ(f.StatusBar1->Panel(0).Text, "Cannot read the folder " + dir.Path("files/locked") + ": Permission denied.");
    // A folder that can be read says nothing of the kind.
    f.tree->SetSelectedPathName(dir.Path("files"));
    EXPECT_EQ(f.StatusBar1->Panel(6).Text, "1Files");
    EXPECT_EQ(f.StatusBar1->Panel(0).Text.find("Cannot read"), std::string::npos);
}
