// The applications for a type from a test tree of XDG folders (desktop files,
// mimeapps.list defaults and added and removed associations, a
// mimeinfo.cache), the Exec expansion, starting an application whose Exec
// is a script that records its arguments, the file clipboard formats, and
// the context menu of file-system items: its entries per item kind, verbs
// and help texts, "open" that never runs a program, copy, cut and paste.
#include "shell_env.h"

#include "shell/shlapps.h"
#include "shell/shlclip.h"

#include "test_support/scripted_prompts.h"
#include "test_support/patience.h"

#include "gui/forms.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Reads the whole file as raw bytes, so a non-UTF-8 byte or a NUL written by a started program
// comes back unchanged; a file that cannot be opened gives an empty string.
std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Waits for a file a started program writes.
bool WaitFor(const std::string& path)
{
    // The started program runs detached, so nothing can be joined on; the test can only poll for a
    // file it writes and report whether WaitPatiently saw it in time.
    return WaitPatiently([&] { return fs::exists(path); });
}

// Sets one environment variable for the object's lifetime and puts back the earlier state when
// destroyed, including the state of not being set at all.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : m_name(name)
    {
        const char* old = std::getenv(name);
        // Tells a variable that was unset apart from one set to an empty string, so the destructor
        // can unset it rather than leave it empty.
        m_had = old != nullptr;
        m_old = old ? old : "";
        ::setenv(name, value.c_str(), 1);
    }
    // Runs in reverse order of construction relative to other ScopedEnv members, so when several
    // override the same name the first saved value is the one that ends up restored.
    ~ScopedEnv()
    {
        if (m_had)
            ::setenv(m_name.c_str(), m_old.c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }

private:
    std::string m_name, m_old;
    bool m_had;
};

// HOME and the XDG folders of a test, with applications whose Exec is a
// script that writes each argument on a line of "<script>.out".
class Apps : public ::testing::Test {
protected:
    // Members are built in declaration order, so env (ShellEnv) sets its own XDG_DATA_DIRS,
    // XDG_CONFIG_DIRS and an unset XDG_CURRENT_DESKTOP first, and these ScopedEnv members then
    // override them. "share" stays on the data path after "sys", so the linked MIME database that
    // ShellEnv prepared is still found. On teardown the ScopedEnv values are restored first, then
    // ShellEnv restores the process's originals.
    Apps()
        : dataDirs("XDG_DATA_DIRS", env.dir.Path("sys") + ":" + env.dir.Path("share")), configDirs("XDG_CONFIG_DIRS", env.dir.Path("etcxdg")),
          desktop("XDG_CURRENT_DESKTOP", "Test")
    {
        // The launch and menu calls below need the Qt application and the Application object; the
        // prompt scripting in later tests dereferences Application.
        EnsureShellApplication();
        // The script's $0 is this path, so its records are "bin/record.out" and "bin/record.done"
        // beside it.
        recorder = env.dir.Path("bin/record");
        // Arguments are appended, not overwritten, so several starts of the script add to one .out
        // file; the empty .done file is created only after every argument has been written and
        // marks the run as finished.
        env.dir.Write("bin/record", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$0.out\"; done\n: > \"$0.done\"\n");
        ::chmod(recorder.c_str(), 0755);
        // Relative to HOME, this is the data folder ShellEnv points XDG_DATA_HOME at, so these are
        // the user's own applications.
        const std::string user = ".local/share/applications/";
        // Recorder claims text/plain, but the desktop-specific list below removes it, so it must
        // not appear for that type.
        Desktop("home/" + user + "recorder.desktop", "Recorder", "\"" + recorder + "\" %F", "text/plain;");
        // Editor declares no MIME type; it is reachable for text/plain only through the Added
        // Associations group of mimeapps.list.
        Desktop("home/" + user + "editor.desktop", "Editor", "\"" + recorder + "\" --edit %f", "");
        Desktop("sys/applications/viewer.desktop", "Viewer", "\"" + recorder + "\" --view %f", "text/plain;image/png;");
        // Uncached claims text/plain in its entry, but the system folder's mimeinfo.cache does not
        // list it, and the tests expect it to be absent.
        Desktop("sys/applications/uncached.desktop", "Uncached", "true %f", "text/plain;");
        Desktop("sys/applications/files.desktop", "Files", "\"" + recorder + "\" --folder %U", "inode/directory;");
        // Gone is listed in the cache for text/plain, but Hidden=true must keep it out of every
        // result.
        env.dir.Write("sys/applications/gone.desktop",
            "[Desktop Entry]\nType=Application\nName=Gone\nExec=true\nHidden=true\nMimeType=text/plain;\n");
        env.dir.Write("sys/applications/mimeinfo.cache",
            "[MIME Cache]\ntext/plain=viewer.desktop;gone.desktop;\nimage/png=viewer.desktop;\n"
            "inode/directory=files.desktop;\n");
        // missing.desktop has no entry anywhere, so the first installed default is viewer.desktop;
        // image/png loses viewer through the removed association even though the cache lists it.
        env.dir.Write("home/.config/mimeapps.list",
            "[Default Applications]\ntext/plain=missing.desktop;viewer.desktop;\n"
            "[Added Associations]\ntext/plain=editor.desktop;\n"
            "[Removed Associations]\nimage/png=viewer.desktop;\n");
        // The file name carries the desktop name set in XDG_CURRENT_DESKTOP ("Test") in lower
        // case, so the list is consulted only because that variable is set above.
        env.dir.Write("etcxdg/test-mimeapps.list", "[Removed Associations]\ntext/plain=recorder.desktop;\n");
    }

    // Each entry also gets an action group with its own Exec=wrong, so a reader that picks up a
    // key from the wrong group is caught.
    void Desktop(const std::string& relative, const std::string& name, const std::string& exec, const std::string& types)
    {
        env.dir.Write(relative, "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec
                + "\nIcon=icon-" + name + "\nMimeType=" + types + "\n[Desktop Action New]\nExec=wrong\n");
    }

    // Waits for the .done marker, then returns the .out lines and deletes both files so the next
    // start records from empty; it returns nothing if the marker never appears. It suits a single
    // start only, since with several starts the first marker may appear before the others finish.
    std::vector<std::string> RecordedLines()
    {
        if (!WaitFor(recorder + ".done"))
            return {};
        std::vector<std::string> out;
        std::istringstream in(Read(recorder + ".out"));
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        fs::remove(recorder + ".out");
        fs::remove(recorder + ".done");
        return out;
    }

    // Reduces applications to their ids so the tests can compare order and membership.
    static std::vector<std::string> Ids(const std::vector<ShellApp>& apps)
    {
        std::vector<std::string> out;
        for (const ShellApp& a : apps)
            out.push_back(a.id);
        return out;
    }

    ShellEnv env;
    ScopedEnv dataDirs, configDirs, desktop;
    std::string recorder;
};

// Checks the order in which the lists and the cache combine; the test's comments below give the
// expected outcome for each entry.
TEST_F(Apps, DefaultsAddedRemovedAndCachedAssociationsInOrder)
{
    // The default that is installed comes first; the added association next;
    // the user's recorder is removed by the desktop's list; the cache of the
    // system folder lists viewer only (and gone is hidden).
    EXPECT_EQ(Ids(ShellAppsForType("text/plain")), (std::vector<std::string> {"viewer.desktop", "editor.desktop"}));
    // A type derived from text/plain has the same applications.
    EXPECT_EQ(Ids(ShellAppsForType("text/x-csrc")), (std::vector<std::string> {"viewer.desktop", "editor.desktop"}));
    EXPECT_TRUE(ShellAppsForType("image/png").empty()) << "a removed association is gone";
    ShellApp app;
    // The default comes from the Default Applications group after skipping the missing entry,
    // which gives viewer.desktop.
    ASSERT_TRUE(ShellDefaultAppForType("text/plain", app));
    EXPECT_EQ(app.name, "Viewer");
    EXPECT_EQ(app.exec, "\"" + recorder + "\" --view %f") << "the main group's Exec, not an action's";
    EXPECT_FALSE(ShellDefaultAppForType("application/x-nothing-here", app));
}

// Each row's lines value is the list of command lines expected, one inner vector per program
// start.
TEST_F(Apps, ExecLinesExpandByTheDesktopEntryRules)
{
    struct Row {
        const char* exec;
        std::vector<std::string> files;
        std::vector<std::vector<std::string>> lines;
    };
    // %f yields one line per file and %F a single line; %u percent-encodes the blank as %20 and
    // the percent sign as %25. %i becomes two words, --icon and the icon, and is dropped if no
    // icon is set; %c is the name and %k the entry's path. %d and %m are removed. An Exec with no
    // field code still gets the file appended, and %f with no files leaves the program alone.
    // Inside quotes a backslash escapes the next character, and %% gives a literal percent sign.
    const std::vector<Row> rows = {
        {"prog %f", {"/a b", "/c"}, {{"prog", "/a b"}, {"prog", "/c"}}},
        {"prog %F", {"/a b", "/c"}, {{"prog", "/a b", "/c"}}},
        {"prog %u", {"/a b%"}, {{"prog", "file:///a%20b%25"}}},
        {"prog %U", {"/x", "/y"}, {{"prog", "file:///x", "file:///y"}}},
        {"prog %i %c %k", {}, {{"prog", "--icon", "ico", "Name", "/apps/p.desktop"}}},
        {"\"/opt/my prog/run\" \"a \\\"q\\\" \\$b\" 100%%", {}, {{"/opt/my prog/run", "a \"q\" $b", "100%"}}},
        {"prog", {"/f"}, {{"prog", "/f"}}},
        {"prog --file=%f %d %m", {"/f"}, {{"prog", "--file=/f"}}},
        {"prog %f", {}, {{"prog"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.exec);
        ShellApp app;
        app.exec = row.exec;
        app.name = "Name";
        app.icon = "ico";
        app.path = "/apps/p.desktop";
        std::string error;
        EXPECT_EQ(ShellExpandExec(app, row.files, error), row.lines);
        EXPECT_TRUE(error.empty());
    }
    // An unclosed quote must give no command lines at all, with the reason in error instead of a
    // partial expansion.
    ShellApp broken;
    broken.exec = "prog \"unclosed";
    std::string error;
    EXPECT_TRUE(ShellExpandExec(broken, {"/f"}, error).empty());
    EXPECT_FALSE(error.empty());
}

TEST_F(Apps, AnApplicationStartsDetachedWithEveryByteOfItsArguments)
{
    // Blanks, quotes and a byte that is not UTF-8 reach the program as they are.
    const std::vector<std::string> files = {env.Home() + "/with blank.txt", env.Home() + "/\"quoted\" 'name'",
        env.Home() + "/caf\xE9.txt"};
    for (const std::string& f : files)
        std::ofstream(f) << "x";
    ShellApp app;
    ASSERT_TRUE(ShellFindApp("recorder.desktop", app));
    std::string error;
    ASSERT_TRUE(ShellLaunchApp(app, files, error)) << error;
    // recorder.desktop uses %F, so one start receives all three paths in order and RecordedLines
    // sees exactly them.
    EXPECT_EQ(RecordedLines(), files);

    // The exec now names a program that does not exist; the launch has to report failure, and
    // error has to carry the system's message.
    app.exec = "/no/such/program %f";
    EXPECT_FALSE(ShellLaunchApp(app, files, error));
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
}

// Builds a context menu for items that are all in the folder of the first path, which is the text
// before its last slash. Each item is parsed by its last path component relative to that folder.
// The item lists and the folder are freed only after GetUIObjectOf, which receives them. The
// result is null on failure, and the caller must Release it.
IContextMenu* MenuOf(const std::vector<std::string>& paths)
{
    IShellFolder* folder = nullptr;
    LPITEMIDLIST parent = ParsePath(paths.front().substr(0, paths.front().find_last_of('/')));
    EXPECT_TRUE(SUCCEEDED(ShellGetFolderFromIdList(parent, folder)));
    ShellMemFree(parent);
    std::vector<LPITEMIDLIST> items;
    for (const std::string& p : paths) {
        LPITEMIDLIST item = nullptr;
        // ParseDisplayName takes UTF-16, so the UTF-8 file name is widened first.
        const std::u16string wide = ShellUtf8ToWide(p.substr(p.find_last_of('/') + 1));
        EXPECT_TRUE(SUCCEEDED(folder->ParseDisplayName(0, nullptr, wide.c_str(), nullptr, &item, nullptr)));
        items.push_back(item);
    }
    void* object = nullptr;
    // GetUIObjectOf wants an array of const lists; this copies the pointers, not the lists they
    // point to.
    std::vector<LPCITEMIDLIST> lists(items.begin(), items.end());
    const HRESULT hr = folder->GetUIObjectOf(0, static_cast<UINT>(lists.size()), lists.data(), IID_IContextMenu,
        nullptr, &object);
    for (LPITEMIDLIST i : items)
        ShellMemFree(i);
    folder->Release();
    return SUCCEEDED(hr) ? static_cast<IContextMenu*>(object) : nullptr;
}

// Runs a command of the menu by its verb, or by its offset given as
// MAKEINTRESOURCEA, as the controls do.
HRESULT Invoke(IContextMenu* cm, const char* verb)
{
    // Zero-initialised so every field the menu may read is empty; only the size and the verb are
    // set. A small integer passed through MAKEINTRESOURCEA selects a command by offset.
    CMINVOKECOMMANDINFO info {};
    info.cbSize = sizeof info;
    info.lpVerb = verb;
    return cm->InvokeCommand(&info);
}

// The menu as "verb@offset" lines, "-" for separators, submenus indented.
std::vector<std::string> Entries(IContextMenu* cm, UINT flags)
{
    HMENU menu = CreatePopupMenu();
    // Command ids start at 1000, so subtracting 1000 below turns each id back into the offset that
    // GetCommandString and InvokeCommand expect.
    EXPECT_TRUE(SUCCEEDED(cm->QueryContextMenu(menu, 0, 1000, 0x7FFF, flags)));
    std::vector<std::string> out;
    // Held in std::function because a lambda cannot otherwise call itself for submenus.
    std::function<void(HMENU, const std::string&)> walk = [&](HMENU m, const std::string& indent) {
        for (int i = 0; i < GetMenuItemCount(m); ++i) {
            const UINT state = GetMenuState(m, static_cast<UINT>(i), MF_BYPOSITION);
            if (state & MF_SEPARATOR) {
                out.push_back(indent + "-");
            } else if (HMENU sub = GetSubMenu(m, i)) {
                // A submenu that is one greyed item is the Send To placeholder.
                if (GetMenuItemCount(sub) == 1 && (GetMenuState(sub, 0, MF_BYPOSITION) & MF_GRAYED)) {
                    out.push_back(indent + "send to>");
                    continue;
                }
                out.push_back(indent + ">");
                walk(sub, indent + "  ");
            } else {
                const UINT id = GetMenuItemID(m, i);
                char verb[MAX_PATH] = {};
                // The verb is asked for by offset; any command without a verb fails the EXPECT
                // here.
                EXPECT_EQ(cm->GetCommandString(id - 1000, GCS_VERBA, nullptr, verb, MAX_PATH), S_OK);
                out.push_back(indent + verb + "@" + std::to_string(id - 1000));
            }
        }
    };
    walk(menu, "");
    DestroyMenu(menu);
    return out;
}

// The rows show how the flags change the menu: CMF_CANRENAME adds rename at 18, a clipboard
// holding files adds paste at 26 for a folder only, and CMF_DEFAULTONLY leaves just open at 0.
TEST_F(Apps, MenuEntriesAndOffsetsPerKindOfItem)
{
    env.dir.Write("home/w/a.txt", "a");
    env.dir.Write("home/w/f/x", "x");
    // Starts from an empty clipboard so that paste does not appear from a leftover of another
    // test.
    QGuiApplication::clipboard()->clear();
    struct Row {
        std::string path;
        UINT flags;
        bool clipboardHasFiles;
        std::vector<std::string> entries;
    };
    const std::vector<Row> rows = {
        {env.Home() + "/w/a.txt", CMF_EXPLORE | CMF_CANRENAME, false,
            {"open@0", ">", "  openwith:viewer.desktop@32", "  openwith:editor.desktop@33", "-", "send to>", "-", "cut@24", "copy@25",
                "-", "delete@17", "rename@18", "-", "properties@19"}},
        {env.Home() + "/w/a.txt", CMF_EXPLORE, false,
            {"open@0", ">", "  openwith:viewer.desktop@32", "  openwith:editor.desktop@33", "-", "send to>", "-", "cut@24", "copy@25",
                "-", "delete@17", "-", "properties@19"}},
        {env.Home() + "/w/f", CMF_EXPLORE | CMF_CANRENAME, true,
            {"open@0", ">", "  openwith:files.desktop@32", "-", "send to>", "-", "cut@24", "copy@25", "paste@26", "-", "delete@17",
                "rename@18", "-", "properties@19"}},
        {env.Home() + "/w/f", CMF_EXPLORE, false,
            {"open@0", ">", "  openwith:files.desktop@32", "-", "send to>", "-", "cut@24", "copy@25", "-", "delete@17", "-",
                "properties@19"}},
        {env.Home() + "/w/a.txt", CMF_DEFAULTONLY, false, {"open@0"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path + " " + std::to_string(row.flags));
        if (row.clipboardHasFiles)
            ShellSetClipboardFiles({env.Home() + "/w/a.txt"}, ShellClipOp::Copy);
        else
            QGuiApplication::clipboard()->clear();
        IContextMenu* cm = MenuOf({row.path});
        ASSERT_NE(cm, nullptr);
        EXPECT_EQ(Entries(cm, row.flags), row.entries);
        char help[MAX_PATH] = {};
        // Offset 24 is cut in every row above; it must have a non-empty help text.
        EXPECT_EQ(cm->GetCommandString(24, GCS_HELPTEXTA, nullptr, help, MAX_PATH), S_OK);
        EXPECT_FALSE(std::string(help).empty());
        // No command sits at offset 5, so asking for its verb must give E_INVALIDARG rather than
        // an empty string.
        EXPECT_EQ(cm->GetCommandString(5, GCS_VERBA, nullptr, help, MAX_PATH), E_INVALIDARG);
        cm->Release();
    }
    // The home folder can be opened and copied, not moved, deleted or renamed.
    LPITEMIDLIST home = ParsePath(env.Home());
    void* object = nullptr;
    // The home folder's menu comes from its own list rather than through its parent, and its
    // entries are counted rather than compared in full.
    ASSERT_EQ(ShellGetUIObjectOfIdList(home, IID_IContextMenu, &object), S_OK);
    ShellMemFree(home);
    auto* cm = static_cast<IContextMenu*>(object);
    const std::vector<std::string> entries = Entries(cm, CMF_EXPLORE | CMF_CANRENAME);
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "delete@17"), 0);
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "rename@18"), 0);
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "copy@25"), 1);
    cm->Release();
}

TEST_F(Apps, OpenStartsTheDefaultApplicationAndNeverRunsAProgram)
{
    // Captures the questions and messages the shell shows, so the refusal below can be checked
    // without a dialog.
    ScopedScriptedPrompts scripted(*Application);
    env.dir.Write("home/w/notes.txt", "n");
    env.dir.Write("home/w/run-me.sh", "#!/bin/sh\n: > \"$0.ran\"\n");
    ::chmod((env.Home() + "/w/run-me.sh").c_str(), 0755);
    env.dir.Write("home/w/prog", std::string("\x7F" "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x02\0\x3E\0", 20) + std::string(100, '\0'));
    ::chmod((env.Home() + "/w/prog").c_str(), 0755);

    IContextMenu* cm = MenuOf({env.Home() + "/w/notes.txt"});
    ASSERT_NE(cm, nullptr);
    EXPECT_EQ(Invoke(cm, "open"), S_OK);
    // The default for text/plain is viewer, whose Exec adds --view before the file.
    EXPECT_EQ(RecordedLines(), (std::vector<std::string> {"--view", env.Home() + "/w/notes.txt"}));
    cm->Release();

    // A shell script opens as text in the text application; it never runs.
    cm = MenuOf({env.Home() + "/w/run-me.sh"});
    ASSERT_NE(cm, nullptr);
    EXPECT_EQ(Invoke(cm, "open"), S_OK);
    EXPECT_EQ(RecordedLines(), (std::vector<std::string> {"--view", env.Home() + "/w/run-me.sh"}));
    EXPECT_FALSE(fs::exists(env.Home() + "/w/run-me.sh.ran"));
    cm->Release();

    // A binary program is refused with a message.
    cm = MenuOf({env.Home() + "/w/prog"});
    ASSERT_NE(cm, nullptr);
    EXPECT_TRUE(FAILED(Invoke(cm, "open")));
    // Exactly one message is expected, and its text must say the file is a program.
    ASSERT_EQ(scripted.prompts->asked.size(), 1u);
    EXPECT_NE(scripted.prompts->asked[0].text.find("is a program"), std::string::npos);
    cm->Release();

    // Rename is edited in place by the controls; invoked directly it fails.
    cm = MenuOf({env.Home() + "/w/notes.txt"});
    // Offset 18 is rename in the menu table above.
    EXPECT_TRUE(FAILED(Invoke(cm, MAKEINTRESOURCEA(18))));
    EXPECT_EQ(Invoke(cm, "no-such-verb"), E_INVALIDARG);
    cm->Release();
}

TEST_F(Apps, OpenWithStartsTheChosenApplicationForEveryItem)
{
    env.dir.Write("home/w/a.txt", "a");
    env.dir.Write("home/w/b.txt", "b");
    IContextMenu* cm = MenuOf({env.Home() + "/w/a.txt", env.Home() + "/w/b.txt"});
    ASSERT_NE(cm, nullptr);
    // Offsets 32 and on are the applications for both items, default first.
    EXPECT_EQ(Invoke(cm, MAKEINTRESOURCEA(33)), S_OK);
    // The editor's Exec has %f: one start per file; both write to the record.
    std::vector<std::string> lines;
    // Two separate starts write into the same .out file and either may create .done first, so the
    // lines are polled until all four are in. They are then sorted, since the order of the two
    // starts is not fixed.
    WaitPatiently([&] {
        lines.clear();
        std::istringstream in(Read(recorder + ".out"));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines.size() >= 4;
    });
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string> {"--edit", "--edit", env.Home() + "/w/a.txt", env.Home() + "/w/b.txt"}));
    cm->Release();

    // A selection of several types offers only the applications of all of them.
    env.dir.Write("home/w/f/x", "x");
    const std::string a = env.Home() + "/w/a.txt", b = env.Home() + "/w/b.txt", f = env.Home() + "/w/f";
    // A duplicated item does not change the list; a file and a folder together share no
    // application, so that row expects no openwith entries.
    const struct {
        std::vector<std::string> items;
        std::vector<std::string> openWith;
    } rows[] = {
        {{a, b, a}, {"  openwith:viewer.desktop@32", "  openwith:editor.desktop@33"}},
        {{a, f, b}, {}},
        {{f, f}, {"  openwith:files.desktop@32"}},
    };
    for (const auto& row : rows) {
        cm = MenuOf(row.items);
        ASSERT_NE(cm, nullptr);
        std::vector<std::string> openWith;
        for (const std::string& e : Entries(cm, CMF_EXPLORE))
            if (e.rfind("  openwith:", 0) == 0)
                openWith.push_back(e);
        EXPECT_EQ(openWith, row.openWith) << row.items.size() << " items";
        cm->Release();
    }
}

// Cut data must carry three formats at once: the GNOME list with "cut" first and no trailing
// newline, the KDE cut marker "1", and a uri-list with CRLF after each URI. The byte that is not
// UTF-8 is percent-escaped as it stands.
TEST_F(Apps, ClipboardFormatsOfOtherFileManagers)
{
    const std::vector<std::string> files = {"/tmp/a b.txt", "/tmp/caf\xE9"};
    std::unique_ptr<QMimeData> ours(ShellFilesMimeData(files, ShellClipOp::Cut));
    EXPECT_EQ(ours->data("x-special/gnome-copied-files").toStdString(), "cut\nfile:///tmp/a%20b.txt\nfile:///tmp/caf%E9");
    EXPECT_EQ(ours->data("application/x-kde-cutselection").toStdString(), "1");
    EXPECT_EQ(ours->data("text/uri-list").toStdString(), "file:///tmp/a%20b.txt\r\nfile:///tmp/caf%E9\r\n");

    struct Row {
        const char* name;
        std::function<void(QMimeData&)> fill;
        bool found;
        ShellClipOp op;
        std::vector<std::string> paths;
    };
    // The rows show what is read back. A localhost host is accepted as local, and the newer GNOME
    // form in plain text is read. Malformed escapes stay literal. An escaped zero byte rejects the
    // whole data, as do another host, a web address and a bare path given as text.
    const std::vector<Row> rows = {
        {"GNOME copy", [](QMimeData& d) { d.setData("x-special/gnome-copied-files", "copy\nfile:///x/y%20z\n"); },
            true, ShellClipOp::Copy, {"/x/y z"}},
        {"KDE cut", [](QMimeData& d) {
             d.setData("text/uri-list", "file:///x/one\r\nfile://localhost/x/two\r\n");
             d.setData("application/x-kde-cutselection", "1");
         }, true, ShellClipOp::Cut, {"/x/one", "/x/two"}},
        {"newer GNOME text", [](QMimeData& d) { d.setText("x-special/nautilus-clipboard\ncut\nfile:///x/t\n"); },
            true, ShellClipOp::Cut, {"/x/t"}},
        {"escaped bytes that are no UTF-8, stray percent signs", [](QMimeData& d) {
             d.setData("x-special/gnome-copied-files", "copy\nfile:///x/caf%E9%zz%2");
         }, true, ShellClipOp::Copy, {"/x/caf\xE9%zz%2"}},
        {"an escaped zero byte", [](QMimeData& d) { d.setData("x-special/gnome-copied-files", "copy\nfile:///x/a%00b"); },
            false, ShellClipOp::Copy, {}},
        {"another host", [](QMimeData& d) { d.setData("text/uri-list", "file://far/x\r\n"); }, false,
            ShellClipOp::Copy, {}},
        {"a web address", [](QMimeData& d) { d.setData("text/uri-list", "https://example.org/\r\n"); }, false,
            ShellClipOp::Copy, {}},
        {"plain text", [](QMimeData& d) { d.setText("/x/y"); }, false, ShellClipOp::Copy, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QMimeData data;
        row.fill(data);
        std::vector<std::string> paths;
        ShellClipOp op;
        EXPECT_EQ(ShellFilesFromMimeData(&data, paths, op), row.found);
        EXPECT_EQ(paths, row.paths);
        // op is left uninitialised when nothing is found, so it is compared only for rows that
        // expect files.
        if (row.found) {
            EXPECT_EQ(op, row.op);
        }
    }
}

TEST_F(Apps, CutAndPasteMovesAndEmptiesTheClipboard)
{
    ScopedScriptedPrompts scripted(*Application);
    env.dir.Write("home/from/a.txt", "a");
    env.dir.Write("home/to/keep", "k");
    // Another file manager cut the file.
    auto* data = new QMimeData;
    // Sets the clipboard as another program would, with the GNOME format alone; the clipboard
    // takes ownership of the QMimeData.
    data->setData("x-special/gnome-copied-files", QByteArray::fromStdString("cut\n" + ShellFileUrl(env.Home() + "/from/a.txt")));
    QGuiApplication::clipboard()->setMimeData(data);
    IContextMenu* cm = MenuOf({env.Home() + "/to"});
    ASSERT_NE(cm, nullptr);
    EXPECT_EQ(Invoke(cm, "paste"), S_OK);
    EXPECT_EQ(Read(env.Home() + "/to/a.txt"), "a");
    EXPECT_FALSE(fs::exists(env.Home() + "/from/a.txt"));
    // A paste after a cut moves the file, and the clipboard must then hold no files, so a second
    // paste cannot move the file again.
    EXPECT_FALSE(ShellClipboardHasFiles());
    cm->Release();

    // Copy puts the files on the clipboard for the others.
    cm = MenuOf({env.Home() + "/to/a.txt"});
    EXPECT_EQ(Invoke(cm, "copy"), S_OK);
    std::vector<std::string> paths;
    ShellClipOp op;
    ASSERT_TRUE(ShellGetClipboardFiles(paths, op));
    EXPECT_EQ(op, ShellClipOp::Copy);
    EXPECT_EQ(paths, std::vector<std::string> {env.Home() + "/to/a.txt"});
    cm->Release();
    // Neither the move nor the copy may ask any question or show any message.
    EXPECT_TRUE(scripted.prompts->asked.empty());
}

TEST_F(Apps, PropertiesNameTheFacts)
{
    ScopedScriptedPrompts scripted(*Application);
    env.dir.Write("home/w/a.txt", "12345");
    env.dir.Write("home/w/f/one", "1");
    env.dir.Write("home/w/f/sub/two", "22");
    // The link's target is relative, so the properties must show "a.txt" as written rather than a
    // resolved path.
    fs::create_symlink("a.txt", env.Home() + "/w/link");
    // Folder f holds one and sub/two, so it counts 2 files and 1 folder, and its size is 1 + 2 = 3
    // bytes; a.txt has 5 bytes.
    for (const auto& [path, expected] : std::vector<std::pair<std::string, std::vector<std::string>>> {
             {env.Home() + "/w/a.txt", {"Name: a.txt", "text/plain", "Folder: " + env.Home() + "/w", "5 bytes",
                                           "Modified: ", "Permissions: rw", "Owner: "}},
             {env.Home() + "/w/f", {"Name: f", "File Folder", "Contains: 2 files, 1 folders", "3 bytes"}},
             {env.Home() + "/w/link", {"Symbolic link", "Link target: a.txt"}},
         }) {
        IContextMenu* cm = MenuOf({path});
        ASSERT_NE(cm, nullptr);
        EXPECT_EQ(Invoke(cm, "properties"), S_OK);
        cm->Release();
        ASSERT_FALSE(scripted.prompts->asked.empty());
        // Properties are shown through the prompt service, so the last message asked is the
        // properties text, and each expected fact must appear in it.
        const std::string text = scripted.prompts->asked.back().text;
        for (const std::string& e : expected)
            EXPECT_NE(text.find(e), std::string::npos) << e << " in\n" << text;
    }
}

} // namespace
