// The file-operation engine in one table of cases over temporary folders:
// copy, move (also across file systems when the machine has a second one),
// conflicts and their answers, merges, a folder into itself, links, a FIFO,
// a cancel in the middle of a large file; then delete to the trash and for
// good, and SHFileOperationA with its questions through the prompt service.
#include "shell_env.h"

#include "shell/shlfileop.h"

#include "test_support/scripted_prompts.h"

#include "gui/forms.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>

namespace fs = std::filesystem;

namespace {

// Answers every question the operation asks from fields set before the call, and records each
// question and progress tick so the checks can read them afterwards; the table loop makes a fresh
// instance for each case, so nothing carries over between rows.
class TestUI : public IShellFileOpUI {
public:
    // Records the target and the more flag, copies answerForAll into forAll on every call, then
    // pops the next queued answer; an empty queue means the conflict was not expected, so the case
    // fails and Cancel is returned to stop the operation.
    Conflict AskConflict(const std::string&, const std::string& target, bool more, bool& forAll) override
    {
        asked.push_back(target);
        moreSeen.push_back(more);
        forAll = answerForAll;
        if (answers.empty()) {
            ADD_FAILURE() << "unexpected conflict: " << target;
            return Conflict::Cancel;
        }
        const Conflict c = answers.front();
        answers.pop_front();
        return c;
    }
    // Records how many items each question covered; in the permanent delete test {1, 1} means two
    // calls, each asked once about one item.
    bool ConfirmDelete(const std::vector<std::string>& items) override
    {
        deleteQuestions.push_back(items.size());
        return confirm;
    }
    bool ConfirmDeleteWithoutTrash(const std::string&, const std::string&) override { return confirm; }
    // Keeps only the latest list, so a second report would replace the first rather than add to
    // it.
    void ReportProblems(const std::vector<std::string>& problems) override { reported = problems; }
    // Progress is always requested so every tick reaches Progress and is counted.
    bool WantsProgress() const override { return true; }
    // Returns false from the tick numbered cancelAtTick onward: with cancelAtTick 4, ticks 1 to 3
    // return true and tick 4 returns false, while the default -1 never cancels.
    bool Progress(const std::string&, std::uint64_t done, std::uint64_t total) override
    {
        ++ticks;
        steps.emplace_back(done, total);
        return cancelAtTick < 0 || ticks < cancelAtTick;
    }

    // Consumed from the front, one answer per conflict question, in the order the questions come.
    std::deque<Conflict> answers;
    bool answerForAll = false;
    bool confirm = true;
    int cancelAtTick = -1;
    int ticks = 0;
    // Each tick's done and total, in order; the folder delete test checks that done never falls
    // and what total is.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> steps;  // done and total at each tick
    std::vector<std::string> asked;
    std::vector<bool> moreSeen;
    std::vector<size_t> deleteQuestions;
    std::vector<std::string> reported;
};

// Reads the whole file as raw bytes; a file that cannot be opened reads as an empty string.
std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Uses lstat so a symbolic link counts as existing even when its target is gone, and the link is
// never followed.
bool Exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Names in a folder that the engine's temporary files would have.
int PartFiles(const std::string& folder)
{
    // Counts matches at any depth; rfind with start position 0 only matches the prefix at the
    // start of the name.
    int n = 0;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.path().filename().string().rfind(".vistrel-part-", 0) == 0)
            ++n;
    return n;
}

using Conflict = IShellFileOpUI::Conflict;

// One row of the table: setup fills a fresh TempDir, answer (null when no question is expected)
// primes the TestUI before the call, and check inspects the folder, the result and what the TestUI
// recorded.
struct Case {
    const char* name;
    std::function<void(TempDir&)> setup;
    ShellFileOp op;
    std::vector<std::string> sources;  // relative to the temporary folder
    // Relative to the temporary folder like the sources; the loop turns both into absolute paths.
    std::string destination;
    std::function<void(TestUI&)> answer;
    std::function<void(TempDir&, const ShellFileOpResult&, const TestUI&)> check;
};

TEST(FileOperations, TableOfCases)
{
    const std::vector<Case> cases = {
        {"copy a file keeps its bytes and time", [](TempDir& d) {
             d.Write("src/a.txt", "alpha");
             // Both access and modification times are set to 1000000 seconds so the check can tell
             // a kept source time from the time of copying.
             struct timespec t[2] = {{1000000, 0}, {1000000, 0}};
             ::utimensat(AT_FDCWD, d.Path("src/a.txt").c_str(), t, 0);
             fs::create_directories(d.Path("dst"));
         }, ShellFileOp::Copy, {"src/a.txt"}, "dst", nullptr,
            [](TempDir& d, const ShellFileOpResult& r, const TestUI&) {
                EXPECT_EQ(r.error, 0u);
                EXPECT_EQ(Read(d.Path("dst/a.txt")), "alpha");
                EXPECT_EQ(Read(d.Path("src/a.txt")), "alpha");
                struct stat st;
                ASSERT_EQ(::stat(d.Path("dst/a.txt").c_str(), &st), 0);
                EXPECT_EQ(st.st_mtim.tv_sec, 1000000);
                // Exactly one created path is reported, the absolute path of the new file.
                EXPECT_EQ(r.created, std::vector<std::string> {d.Path("dst/a.txt")});
            }},
        {"copy a tree copies links as links", [](TempDir& d) {
             d.Write("src/t/one.txt", "1");
             d.Write("src/t/deep/two.txt", "22");
             // A relative link that points outside the copied tree; the check expects its text
             // copied unchanged, not resolved or rewritten.
             fs::create_symlink("../outside.txt", d.Path("src/t/link"));
             // A link to a folder inside the tree; it must arrive as a link, not as a second copy
             // of the folder.
             fs::create_symlink("deep", d.Path("src/t/dirlink"));
             d.Write("src/outside.txt", "o");
             fs::create_directories(d.Path("dst"));
         }, ShellFileOp::Copy, {"src/t"}, "dst", nullptr,
            [](TempDir& d, const ShellFileOpResult& r, const TestUI&) {
                EXPECT_EQ(r.error, 0u);
                EXPECT_EQ(Read(d.Path("dst/t/deep/two.txt")), "22");
                EXPECT_TRUE(fs::is_symlink(d.Path("dst/t/link")));
                EXPECT_EQ(fs::read_symlink(d.Path("dst/t/link")).string(), "../outside.txt");
                EXPECT_TRUE(fs::is_symlink(d.Path("dst/t/dirlink")));
                // No temporary part files may remain anywhere under the destination after a
                // successful copy.
                EXPECT_EQ(PartFiles(d.Path("dst")), 0);
            }},
        {"a copy into its own folder takes a new name", [](TempDir& d) { d.Write("src/a.txt", "a"); },
            ShellFileOp::Copy, {"src/a.txt", "src/a.txt"}, "src", nullptr,
            [](TempDir& d, const ShellFileOpResult& r, const TestUI&) {
                EXPECT_EQ(r.error, 0u);
                // The same file is copied twice into its own folder: the first copy takes "a
                // (copy).txt", and because that name is then taken the second gets "a (copy
                // 2).txt".
                EXPECT_EQ(Read(d.Path("src/a (copy).txt")), "a");
                EXPECT_EQ(Read(d.Path("src/a (copy 2).txt")), "a");
            }},
        {"a move into its own folder does nothing", [](TempDir& d) { d.Write("src/a.txt", "a"); },
            ShellFileOp::Move, {"src/a.txt"}, "src", nullptr,
            [](TempDir& d, const ShellFileOpResult& r, const TestUI&) {
                EXPECT_EQ(r.error, 0u);
                EXPECT_EQ(Read(d.Path("src/a.txt")), "a");
                // Exactly one entry remains, so the move neither duplicated nor renamed the file.
                EXPECT_EQ(std::distance(fs::directory_iterator(d.Path("src")), fs::directory_iterator()), 1);
            }},
        {"move within a file system renames", [](TempDir& d) {
             d.Write("src/f/x.txt", "x");
             fs::create_directories(d.Path("dst"));
         }, ShellFileOp::Move, {"src/f"}, "dst", nullptr,
            [](TempDir& d, const ShellFileOpResult& r, const TestUI&) {
                EXPECT_EQ(r.error, 0u);
                // The source folder is gone and its contents arrived under the destination, as a
                // rename within one file system would leave them.
                EXPECT_FALSE(Exists(d.Path("src/f")));
                EXPECT_EQ(Read(d.Path("dst/f/x.txt")), "x");
            }},
        {"a conflict answered Skip leaves the target", [](TempDir& d) {
             d.Write("src/a.txt", "new");
             d.Write("dst/a.txt", "old");
         }, ShellFileOp::Copy, {"src/a.txt"}, "dst", [](TestUI& ui) { ui.answers = {Conflict::Skip}; },
            [](TempDir& d, const ShellFileOpResult& r, const TestUI& ui) {
                // Skipping a conflict is not an error; the single question was asked and the old
                // content stays.
                EXPECT_EQ(r.error, 0u);
                EXPECT_EQ(ui.asked.size(), 1u);
                EXPECT_EQ(Read(d.Path("dst/a.txt")), "old");
            }},
        {"Replace for all answers the next conflict too", [](TempDir& d) {
             d.Write("src/a.txt", "new a");
             d.Write("src/b.txt", "new b");
             d.Write("dst/a.txt", "old a");
             d.Write("dst/b.txt", "old b");
         }, ShellFileOp::Copy, {"src/a.txt", "src/b.txt"}, "dst",
            [](TestUI& ui) {
                ui.answers = {Conflict::Replace};
                ui.answerForAll = true;
            },
            [](TempDir& d, const ShellFileOpResult& r, const TestUI& ui) {
                EXPECT_EQ(r.error, 0u);
                // With answerForAll set, the first answer also covers b.txt, so only one question
                // is asked; more is true because b.txt was still waiting.
                EXPECT_EQ(ui.asked.size(), 1u);
                EXPECT_EQ(ui.moreSeen, std::vector<bool> {true});
                EXPECT_EQ(Read(d.Path("dst/a.txt")), "new a");
                EXPECT_EQ(Read(d.Path("dst/b.txt")), "new b");
                EXPECT_EQ(PartFiles(d.Path("dst")), 0);
            }},
        {"Cancel stops before the other items", [](TempDir& d) {
             d.Write("src/a.txt", "new");
             d.Write("src/b.txt", "b");
             d.Write("dst/a.txt", "old");
         }, ShellFileOp::Move, {"src/a.txt", "src/b.txt"}, "dst", [](TestUI& ui) { ui.answers = {Conflict::Cancel}; },
            [](TempDir& d, const ShellFileOpResult& r, const TestUI&) {
                // Cancel on the first item aborts the whole move: a.txt stays in both places with
                // its own content and b.txt is never started.
                EXPECT_TRUE(r.aborted);
                EXPECT_EQ(r.error, ERROR_CANCELLED);
                EXPECT_EQ(Read(d.Path("dst/a.txt")), "old");
                EXPECT_EQ(Read(d.Path("src/a.txt")), "new");
                EXPECT_FALSE(Exists(d.Path("dst/b.txt")));
            }},
        {"a folder meets a folder of its name: they merge", [](TempDir& d) {
             d.Write("src/f/new.txt", "n");
             d.Write("src/f/same.txt", "source");
             d.Write("dst/f/kept.txt", "k");
             d.Write("dst/f/same.txt", "target");
         }, ShellFileOp::Move, {"src/f"}, "dst", [](TestUI& ui) { ui.answers = {Conflict::Replace}; },
            [](TempDir& d, const ShellFileOpResult& r, const TestUI& ui) {
                EXPECT_EQ(r.error, 0u);
                // The two folders merge without a question; only the file present on both sides is
                // asked about, and the move leaves no source folder behind.
                EXPECT_EQ(ui.asked, std::vector<std::string> {d.Path("dst/f/same.txt")});
                EXPECT_EQ(Read(d.Path("dst/f/new.txt")), "n");
                EXPECT_EQ(Read(d.Path("dst/f/kept.txt")), "k");
                EXPECT_EQ(Read(d.Path("dst/f/same.txt")), "source");
                EXPECT_FALSE(Exists(d.Path("src/f")));
            }},
        {"a folder never goes into itself", [](TempDir& d) { d.Write("src/f/sub/x", "x"); },
            ShellFileOp::Copy, {"src/f"}, "src/f/sub", nullptr,
            [](TempDir& d, const ShellFileOpResult& r, const TestUI& ui) {
                // A destination inside the source is refused with one reported problem and nothing
                // is created inside the folder.
                EXPECT_NE(r.error, 0u);
                ASSERT_EQ(ui.reported.size(), 1u);
                EXPECT_NE(ui.reported[0].find("subfolders"), std::string::npos);
                EXPECT_FALSE(Exists(d.Path("src/f/sub/f")));
            }},
        {"a file never replaces a folder", [](TempDir& d) {
             d.Write("src/a", "file");
             fs::create_directories(d.Path("dst/a"));
         }, ShellFileOp::Copy, {"src/a"}, "dst", nullptr,
            [](TempDir& d, const ShellFileOpResult& r, const TestUI& ui) {
                // A file meeting a folder of the same name is reported and fails with
                // ERROR_ALREADY_EXISTS; the folder stays a folder.
                EXPECT_EQ(r.error, ERROR_ALREADY_EXISTS);
                EXPECT_EQ(ui.reported.size(), 1u);
                EXPECT_TRUE(fs::is_directory(d.Path("dst/a")));
            }},
        {"a FIFO is skipped and reported, never opened", [](TempDir& d) {
             d.Write("src/f/plain.txt", "p");
             // Opening a FIFO for reading blocks until a writer appears, so the case would hang if
             // the engine opened it instead of skipping it.
             ASSERT_EQ(::mkfifo(d.Path("src/f/pipe").c_str(), 0600), 0);
             fs::create_directories(d.Path("dst"));
         }, ShellFileOp::Copy, {"src/f"}, "dst", nullptr,
            [](TempDir& d, const ShellFileOpResult& r, const TestUI& ui) {
                // The skip gives the result its error, yet the regular file next to the FIFO is
                // still copied.
                EXPECT_EQ(r.error, ERROR_NOT_SUPPORTED);
                ASSERT_EQ(ui.reported.size(), 1u);
                EXPECT_NE(ui.reported[0].find("FIFO"), std::string::npos);
                EXPECT_EQ(Read(d.Path("dst/f/plain.txt")), "p");
                EXPECT_FALSE(Exists(d.Path("dst/f/pipe")));
            }},
        {"a cancel in the middle of a large file leaves no partial copy", [](TempDir& d) {
             d.Write("src/f/x", "x");
             // 40 << 20 is 41,943,040 bytes, large enough that its copy takes more than one
             // progress tick.
             std::ofstream(d.Path("src/big.bin"), std::ios::binary) << std::string(40u << 20, 'b');
             fs::create_directories(d.Path("dst"));
         }, ShellFileOp::Copy, {"src/f", "src/big.bin"}, "dst",
            // Tick 1 starts the folder, 2 its file, 3 the big file, 4 is after its first chunk.
            [](TestUI& ui) { ui.cancelAtTick = 4; },
            [](TempDir& d, const ShellFileOpResult& r, const TestUI&) {
                EXPECT_TRUE(r.aborted);
                // The unfinished copy is removed; the source keeps its full 40 << 20 bytes.
                EXPECT_FALSE(Exists(d.Path("dst/big.bin")));
                EXPECT_EQ(PartFiles(d.Path("dst")), 0);
                EXPECT_EQ(fs::file_size(d.Path("src/big.bin")), 40u << 20);
                EXPECT_EQ(Read(d.Path("dst/f/x")), "x") << "the items done before the cancel stay";
            }},
    };
    // SCOPED_TRACE puts the case name on every failure, and each row gets its own TempDir and
    // TestUI.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        c.setup(dir);
        TestUI ui;
        // A null answer leaves every default: no queued answers, confirm true, no cancel.
        if (c.answer)
            c.answer(ui);
        std::vector<std::string> sources;
        for (const std::string& s : c.sources)
            sources.push_back(dir.Path(s));
        // Sources and destination are made absolute before the call, since the table holds
        // relative paths.
        const ShellFileOpResult r = ShellFileOperation(c.op, sources, dir.Path(c.destination), ui);
        c.check(dir, r, ui);
    }
}

// A second file system: /dev/shm is a tmpfs on most machines.
TEST(FileOperations, AMoveAcrossFileSystemsCopiesThenRemovesTheSource)
{
    TempDir dir;
    struct stat a, b;
    // Equal st_dev values mean one file system, where a move would be a plain rename and the copy
    // path would not be exercised, so the test is skipped.
    if (::stat("/dev/shm", &b) != 0 || ::access("/dev/shm", W_OK) != 0 || ::stat(dir.Root().c_str(), &a) != 0
        || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second writable file system";
    std::string other = "/dev/shm/vistrel-move-XXXXXX";
    // mkdtemp rewrites the XXXXXX in place, so it needs the writable buffer that data() gives.
    ASSERT_NE(::mkdtemp(other.data()), nullptr);
    // Removes the folder on every way out of the test, including a failed ASSERT after this point.
    struct Clean {
        std::string p;
        ~Clean() { fs::remove_all(p); }
    } clean {other};
    fs::create_directories(other + "/f/deep");
    std::ofstream(other + "/f/deep/x.txt") << "cross";
    // A relative link inside the moved tree; it must arrive as a link.
    fs::create_symlink("deep/x.txt", other + "/f/link");
    fs::create_directories(dir.Path("dst"));
    TestUI ui;
    const ShellFileOpResult r = ShellFileOperation(ShellFileOp::Move, {other + "/f"}, dir.Path("dst"), ui);
    EXPECT_EQ(r.error, 0u);
    EXPECT_EQ(Read(dir.Path("dst/f/deep/x.txt")), "cross");
    EXPECT_TRUE(fs::is_symlink(dir.Path("dst/f/link")));
    // After the copy the source folder on the other file system is removed.
    EXPECT_FALSE(Exists(other + "/f"));
}

TEST(FileOperations, TrashTakesFilesAndLinksThemselves)
{
    // ShellEnv gives the test its own home, under which the trash folder is checked.
    ShellEnv env;
    env.dir.Write("home/w/a.txt", "a");
    env.dir.Write("home/w/target.txt", "t");
    fs::create_symlink("target.txt", env.Home() + "/w/link");
    TestUI ui;
    const ShellFileOpResult r = ShellFileOperation(ShellFileOp::Trash,
        {env.Home() + "/w/a.txt", env.Home() + "/w/link"}, "", ui);
    EXPECT_EQ(r.error, 0u);
    // Moving to the trash asks no confirmation, so ConfirmDelete is never called.
    EXPECT_TRUE(ui.deleteQuestions.empty()) << "the trash needs no question";
    const std::string trash = env.Home() + "/.local/share/Trash/";
    EXPECT_EQ(Read(trash + "files/a.txt"), "a");
    // The info file records the original absolute path on its Path= line.
    EXPECT_NE(Read(trash + "info/a.txt.trashinfo").find("Path=" + env.Home() + "/w/a.txt"), std::string::npos);
    // The link itself goes to the trash as a link; its target file stays where it was.
    EXPECT_TRUE(fs::is_symlink(trash + "files/link"));
    EXPECT_EQ(Read(env.Home() + "/w/target.txt"), "t") << "the link's target stays";
    EXPECT_FALSE(Exists(env.Home() + "/w/link"));
}

TEST(FileOperations, DeleteForGoodAsksAndNeverFollowsLinks)
{
    TempDir dir;
    dir.Write("keep/precious.txt", "p");
    dir.Write("gone/f/x.txt", "x");
    // An absolute link inside the doomed tree pointing at a folder outside it; deleting must
    // remove the link only, never what it points to.
    fs::create_symlink(dir.Path("keep"), dir.Path("gone/f/to-keep"));
    TestUI ui;
    // The first call is declined: it must abort and remove nothing; the second call is confirmed.
    ui.confirm = false;
    ShellFileOpResult r = ShellFileOperation(ShellFileOp::Delete, {dir.Path("gone")}, "", ui);
    EXPECT_TRUE(r.aborted);
    EXPECT_TRUE(Exists(dir.Path("gone/f/x.txt")));
    ui.confirm = true;
    r = ShellFileOperation(ShellFileOp::Delete, {dir.Path("gone")}, "", ui);
    EXPECT_EQ(r.error, 0u);
    // Each call asked once about one item, the folder, not once per file inside it.
    EXPECT_EQ(ui.deleteQuestions, (std::vector<size_t> {1, 1}));
    EXPECT_FALSE(Exists(dir.Path("gone")));
    EXPECT_EQ(Read(dir.Path("keep/precious.txt")), "p");
}

// Deleting a folder for good moves on file by file: the progress counts
// every file and folder below it, and a cancel stops between two of them,
// leaving what was not reached as it was.
TEST(FileOperations, DeletingAFolderForGoodTicksPerFileAndStopsOnCancel)
{
    constexpr int kFolders = 4, kFiles = 150;
    // The folder itself, its subfolders, their files and one link.
    constexpr std::uint64_t kEntries = 1 + kFolders + kFolders * kFiles + 1;
    // 600 files across four subfolders, plus a link out to a folder whose file must survive the
    // delete.
    const auto make = [](TempDir& dir) {
        for (int f = 0; f < kFolders; ++f)
            for (int i = 0; i < kFiles; ++i)
                dir.Write("many/sub" + std::to_string(f) + "/file" + std::to_string(i) + ".txt", "x");
        dir.Write("outside/kept.txt", "kept");
        fs::create_symlink(dir.Path("outside"), dir.Path("many/link-out"));
    };
    // Counts regular files still under the folder; the recursive iterator does not descend through
    // the link to the outside folder by default.
    const auto remaining = [](TempDir& dir) {
        int n = 0;
        for (const auto& e : fs::recursive_directory_iterator(dir.Path("many")))
            n += e.is_regular_file() ? 1 : 0;
        return n;
    };

    {
        SCOPED_TRACE("to the end");
        TempDir dir;
        make(dir);
        TestUI ui;
        const ShellFileOpResult r = ShellFileOperation(ShellFileOp::Delete, {dir.Path("many")}, "", ui);
        EXPECT_EQ(r.error, 0u);
        EXPECT_FALSE(Exists(dir.Path("many")));
        EXPECT_EQ(Read(dir.Path("outside/kept.txt")), "kept");
        // While the folders are counted the total is not known yet (0);
        // then every file and folder is a tick of its own.
        int removing = 0;
        // The previous done value, so each removing tick can be checked not to fall below it.
        std::uint64_t last = 0;
        for (const auto& [done, total] : ui.steps) {
            EXPECT_TRUE(total == 0 || total == kEntries) << total;
            if (total == 0)
                continue;
            ++removing;
            EXPECT_GE(done, last);
            last = done;
        }
        // At least one removing tick per file, that is at least 600.
        EXPECT_GE(removing, kFolders * kFiles);
        // The last tick comes before the last file, its folder and the
        // folder itself go.
        EXPECT_GE(last, kEntries - 3);
    }
    {
        SCOPED_TRACE("cancelled half way");
        TempDir dir;
        make(dir);
        TestUI ui;
        // 4 * 150 / 2 is 300, so Progress returns false on its 300th call; between 1 and 599 files
        // left shows that some were removed and some kept.
        ui.cancelAtTick = kFolders * kFiles / 2;
        const ShellFileOpResult r = ShellFileOperation(ShellFileOp::Delete, {dir.Path("many")}, "", ui);
        EXPECT_TRUE(r.aborted);
        EXPECT_EQ(r.error, ERROR_CANCELLED);
        EXPECT_EQ(ui.ticks, ui.cancelAtTick) << "nothing is removed after the cancel";
        ASSERT_TRUE(Exists(dir.Path("many")));
        const int left = remaining(dir);
        EXPECT_GT(left, 0);
        EXPECT_LT(left, kFolders * kFiles);
        EXPECT_EQ(Read(dir.Path("outside/kept.txt")), "kept");
    }
}

TEST(FileOperations, SHFileOperationAsksThroughThePromptService)
{
    // The prompt service is scripted on the application, so SHFileOperationA's questions take
    // queued answers instead of waiting for a user.
    EnsureShellApplication();
    ScopedScriptedPrompts scripted(*Application);
    TempDir dir;
    dir.Write("src/a.txt", "new");
    dir.Write("src/b.txt", "new b");
    dir.Write("dst/a.txt", "old");
    dir.Write("dst/b.txt", "old b");
    // pFrom is a list of nul-terminated paths ended by an extra nul; the string keeps the embedded
    // nul after each path and c_str adds the final one.
    const std::string from = dir.Path("src/a.txt") + '\0' + dir.Path("src/b.txt") + '\0';
    const std::string to = dir.Path("dst");
    SHFILEOPSTRUCTA op {};
    op.wFunc = FO_COPY;
    op.pFrom = from.c_str();
    op.pTo = to.c_str();
    op.fFlags = FOF_SILENT;
    // Replace a.txt, and not the same for the rest; then Return on b.txt,
    // which answers No: it is skipped.
    scripted.prompts->PushButton(IDYES);
    scripted.prompts->PushButton(IDNO);
    scripted.prompts->PushReturn();
    // A skipped file is not an abort: the call returns 0 and fAnyOperationsAborted stays false.
    EXPECT_EQ(SHFileOperationA(&op), 0);
    EXPECT_FALSE(op.fAnyOperationsAborted);
    EXPECT_EQ(Read(dir.Path("dst/a.txt")), "new");
    EXPECT_EQ(Read(dir.Path("dst/b.txt")), "old b");
    // Three questions in all; the first is the replace question for a.txt and names its full path.
    ASSERT_EQ(scripted.prompts->asked.size(), 3u);
    EXPECT_EQ(scripted.prompts->asked[0].caption, "Confirm File Replace");
    EXPECT_NE(scripted.prompts->asked[0].text.find(dir.Path("dst/a.txt")), std::string::npos);

    // A permanent delete asks first; a No keeps everything.
    const std::string del = dir.Path("dst/a.txt") + '\0';
    SHFILEOPSTRUCTA d {};
    d.wFunc = FO_DELETE;
    d.pFrom = del.c_str();
    d.fFlags = FOF_SILENT;
    // A No button and the Return key both decline; each call returns ERROR_CANCELLED, sets
    // fAnyOperationsAborted and keeps the file.
    for (bool returnKey : {false, true}) {
        returnKey ? scripted.prompts->PushReturn() : scripted.prompts->PushButton(IDNO);
        EXPECT_EQ(SHFileOperationA(&d), static_cast<int>(ERROR_CANCELLED));
        EXPECT_TRUE(d.fAnyOperationsAborted);
        EXPECT_TRUE(Exists(dir.Path("dst/a.txt")));
    }
}

// A name starting with a dot takes the suffix at its end; x.tar.gz takes it before the last
// extension only, and since "x.tar (copy).gz" exists it becomes "(copy 2)"; a folder name (true)
// takes it at the end, after ".d".
TEST(FileOperations, CopyNamesSkipNamesThatAreTaken)
{
    TempDir dir;
    dir.Write("f/.bashrc", "");
    dir.Write("f/x.tar.gz", "");
    dir.Write("f/x.tar (copy).gz", "");
    EXPECT_EQ(ShellCopyName(dir.Path("f"), ".bashrc", false), ".bashrc (copy)");
    EXPECT_EQ(ShellCopyName(dir.Path("f"), "x.tar.gz", false), "x.tar (copy 2).gz");
    EXPECT_EQ(ShellCopyName(dir.Path("f"), "folder.d", true), "folder.d (copy)");
}

} // namespace
