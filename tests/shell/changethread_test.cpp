// Events and waits, change notifications over inotify, the change thread with
// a recording poster, and the device-change relay on the class library's
// message loop.
#include "shell_env.h"
#include "test_support/patience.h"

#include "shell/ptshchange.h"
#include "shell/shlmounts.h"
#include "shell/shlnotify.h"

#include "gui/forms.h"
#include "rtl/clock.h"
#include "rtl/threads.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <dirent.h>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Counts the entries in /proc/self/fd, that is, open descriptors. The iterator holds one itself,
// but it does so in every call, so before-and-after comparisons still match.
int OpenFdCount()
{
    int n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

// Records each post instead of delivering it; wParam carries the slot that fired, which
// WaitForSlot matches.
class RecordingPoster final : public IPTMessagePoster {
public:
    bool Post(HWND window, UINT message, WPARAM wParam, LPARAM) override
    {
        std::lock_guard lock(mutex);
        posts.push_back({window, message, static_cast<int>(wParam)});
        // Notifies while holding the lock, so every waiting WaitForSlot rechecks its predicate
        // after each post.
        changed.notify_all();
        return true;
    }
    // Waits until a post for the slot arrives.
    bool WaitForSlot(int slot, std::chrono::milliseconds timeout = kPatience)
    {
        std::unique_lock lock(mutex);
        // False if no matching post arrives in time. The predicate also counts posts that were
        // already there before the wait.
        return changed.wait_for(lock, timeout, [&] {
            for (const auto& p : posts)
                if (p.slot == slot)
                    return true;
            return false;
        });
    }
    void Clear()
    {
        std::lock_guard lock(mutex);
        posts.clear();
    }
    size_t Count()
    {
        std::lock_guard lock(mutex);
        return posts.size();
    }
    struct Post_ {
        HWND window;
        UINT message;
        int slot;
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Post_> posts;
};

// Only stored in the records when RecordingPoster is used.
constexpr HWND kWindow = 0x4242;
// Watches both file and folder name changes.
constexpr DWORD kNames = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME;

TEST(Waits, EventsAndTimeouts)
{
    // Compared at the end to show both events were closed.
    const int handlesBefore = ShellOpenWaitHandleCount();
    HANDLE autoReset = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HANDLE manual = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    ASSERT_NE(autoReset, nullptr);
    HANDLE both[2] = {autoReset, manual};
    // Wait-any returns WAIT_OBJECT_0 plus the index of the signalled handle; index 1 is the manual
    // event, which is set.
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);  // a manual event stays set
    ResetEvent(manual);
    // With both unset, the 20 ms wait runs out.
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 20), WAIT_TIMEOUT);
    SetEvent(autoReset);
    EXPECT_EQ(WaitForSingleObject(autoReset, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(autoReset, 0), WAIT_TIMEOUT);  // the wait reset it
    std::thread setter([&] {
        std::this_thread::sleep_for(30ms);
        SetEvent(autoReset);
    });
    // Returns once the thread sets the event after about 30 ms, well inside 5000.
    EXPECT_EQ(WaitForSingleObject(autoReset, 5000), WAIT_OBJECT_0);
    setter.join();
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_FAILED);  // wait-all is not offered
    EXPECT_TRUE(CloseWaitableHandle(autoReset));
    EXPECT_TRUE(CloseWaitableHandle(manual));
    // A closed handle fails and leaves ERROR_INVALID_HANDLE as the last error.
    EXPECT_EQ(WaitForSingleObject(autoReset, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(ShellOpenWaitHandleCount(), handlesBefore);
}

TEST(ChangeNotification, FilterDeletionAndSubtree)
{
    TempDir dir;
    fs::create_directories(dir.Path("w/deep/er"));
    // An empty or missing path yields INVALID_HANDLE_VALUE, not null.
    EXPECT_EQ(FindFirstChangeNotificationA("", FALSE, kNames), INVALID_HANDLE_VALUE);
    EXPECT_EQ(FindFirstChangeNotificationA(dir.Path("none").c_str(), FALSE, kNames), INVALID_HANDLE_VALUE);

    // A file-name filter ignores a new folder and sees a new file.
    HANDLE files = FindFirstChangeNotificationA(dir.Path("w").c_str(), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME);
    ASSERT_NE(files, INVALID_HANDLE_VALUE);
    fs::create_directories(dir.Path("w/newdir"));
    // A folder must not fire a watch that filters on file names only; 100 ms gives a wrong signal
    // time to show.
    EXPECT_EQ(WaitForSingleObject(files, 100), WAIT_TIMEOUT);
    dir.Write("w/new.txt", "x");
    EXPECT_EQ(WaitForSingleObject(files, 3000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(files, 0), WAIT_OBJECT_0);  // signalled until re-armed
    // Re-arms the handle, so only changes after this call signal it again.
    EXPECT_TRUE(FindNextChangeNotification(files));
    EXPECT_EQ(WaitForSingleObject(files, 50), WAIT_TIMEOUT);

    // A subtree watch covers the folders below that have been loaded, also later ones.
    HANDLE tree = FindFirstChangeNotificationA(dir.Path("w").c_str(), TRUE, kNames);
    ASSERT_NE(tree, INVALID_HANDLE_VALUE);
    dir.Write("w/deep/er/unseen.txt", "x");
    EXPECT_EQ(WaitForSingleObject(tree, 100), WAIT_TIMEOUT);  // not loaded: not watched
    // Loading a folder inside the tree adds a watch for it to the subtree handle, which brings its
    // count to two.
    ShellNoteFolderLoaded(dir.Path("w/deep/er"));
    EXPECT_EQ(ShellChangeNotificationWatchCount(tree), 2);
    dir.Write("w/deep/er/seen.txt", "x");
    EXPECT_EQ(WaitForSingleObject(tree, 3000), WAIT_OBJECT_0);
    EXPECT_TRUE(FindNextChangeNotification(tree));

    // Two handles on one folder share the system's watch; closing one keeps the other.
    HANDLE second = FindFirstChangeNotificationA(dir.Path("w").c_str(), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME);
    ASSERT_NE(second, INVALID_HANDLE_VALUE);
    // Closing the second handle must keep the shared watch, so files still fires below.
    EXPECT_TRUE(FindCloseChangeNotification(second));
    dir.Write("w/again.txt", "x");
    EXPECT_EQ(WaitForSingleObject(files, 3000), WAIT_OBJECT_0);
    EXPECT_TRUE(FindNextChangeNotification(files));

    // The watched folder is deleted: re-arming fails.
    fs::remove_all(dir.Path("w"));
    // Deleting the folder signals the handle, and re-arming then fails because the folder is gone.
    EXPECT_EQ(WaitForSingleObject(files, 3000), WAIT_OBJECT_0);
    EXPECT_FALSE(FindNextChangeNotification(files));
    EXPECT_TRUE(FindCloseChangeNotification(files));
    EXPECT_TRUE(FindCloseChangeNotification(tree));
    // A second close of the same handle fails.
    EXPECT_FALSE(FindCloseChangeNotification(tree));
}

TEST(ChangeThread, WatchesNotifiesAndRemoves)
{
    TempDir dir;
    fs::create_directories(dir.Path("a"));
    fs::create_directories(dir.Path("b"));
    // Taken before the thread exists, so the checks after its scope show every descriptor and
    // handle was released.
    const int fdsBefore = OpenFdCount();
    const int handlesBefore = ShellOpenWaitHandleCount();
    {
        RecordingPoster poster;
        TChangeHandlerThread thread(kWindow, AM_CHANGENOTIFY, &poster);
        int slot = -1;
        // Empty and missing paths are refused.
        EXPECT_FALSE(thread.AddChangeNotification("", kNames, slot, false));
        EXPECT_FALSE(thread.AddChangeNotification(dir.Path("missing"), kNames, slot, false));
        int slotA = -1, slotB = -1;
        ASSERT_TRUE(thread.AddChangeNotification(dir.Path("a"), kNames, slotA, false));
        ASSERT_TRUE(thread.AddChangeNotification(dir.Path("b"), kNames, slotB, false));
        // Slots are handed out from 0 in the order the folders are added.
        EXPECT_EQ(slotA, 0);
        EXPECT_EQ(slotB, 1);
        dir.Write("b/file", "x");
        ASSERT_TRUE(poster.WaitForSlot(slotB));
        {
            std::lock_guard lock(poster.mutex);
            EXPECT_EQ(poster.posts[0].window, kWindow);
            EXPECT_EQ(poster.posts[0].message, 1125u);
        }
        // A deleted folder stops being watched; its slot is free again.
        fs::remove_all(dir.Path("a"));
        // Deleting a fires its slot once more, after which the worker drops that watch.
        ASSERT_TRUE(poster.WaitForSlot(slotA));
        fs::create_directories(dir.Path("c"));
        // The worker freed the slot right after posting, before it takes the next command.
        int slotC = -1;
        ASSERT_TRUE(thread.AddChangeNotification(dir.Path("c"), kNames, slotC, false));
        EXPECT_EQ(slotC, 0);

        // After RemoveAll no folder is watched, so the writes below must not post.
        ASSERT_TRUE(thread.RemoveAll());
        poster.Clear();
        dir.Write("b/other", "x");
        dir.Write("c/other", "x");
        // Gives any stray notification time to be posted before counting.
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(poster.Count(), 0u);
    }
    EXPECT_EQ(ShellOpenWaitHandleCount(), handlesBefore);
    EXPECT_EQ(OpenFdCount(), fdsBefore);
}

TEST(ChangeThread, SixtyThreeSlots)
{
    TempDir dir;
    const int fdsBefore = OpenFdCount();
    const int handlesBefore = ShellOpenWaitHandleCount();
    {
        RecordingPoster poster;
        TChangeHandlerThread thread(kWindow, AM_CHANGENOTIFY, &poster);
        // 64 folders: one more than the slots available.
        for (int i = 0; i < 64; ++i)
            fs::create_directories(dir.Path("d" + std::to_string(i)));
        for (int i = 0; i < 63; ++i) {
            int slot = -1;
            ASSERT_TRUE(thread.AddChangeNotification(dir.Path("d" + std::to_string(i)), kNames, slot, false));
            EXPECT_EQ(slot, i);
        }
        int slot = 99;
        // A refused add sets slot to -1, overwriting the 99 passed in.
        EXPECT_FALSE(thread.AddChangeNotification(dir.Path("d63"), kNames, slot, false));
        EXPECT_EQ(slot, -1);
        // The handle that found no slot was closed: only the 63 and the command event are open.
        EXPECT_EQ(ShellOpenWaitHandleCount(), handlesBefore + 63 + 1);
        // The earlier ones keep firing, the first and the last among them.
        dir.Write("d0/x", "x");
        dir.Write("d62/x", "x");
        EXPECT_TRUE(poster.WaitForSlot(0));
        EXPECT_TRUE(poster.WaitForSlot(62));
        // Destroying the thread while changes arrive.
        for (int i = 0; i < 63; ++i)
            dir.Write("d" + std::to_string(i) + "/y", "y");
    }
    // Destroying the thread while changes were pending still released every handle and descriptor.
    EXPECT_EQ(ShellOpenWaitHandleCount(), handlesBefore);
    EXPECT_EQ(OpenFdCount(), fdsBefore);
}

// A poster whose first post hangs until released: the worker is stuck there.
class BlockingPoster final : public IPTMessagePoster {
public:
    // Signals entry before blocking, so WaitEntered can tell the worker is stuck here until
    // Release.
    bool Post(HWND, UINT, WPARAM, LPARAM) override
    {
        std::unique_lock lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
        return true;
    }
    void WaitEntered()
    {
        std::unique_lock lock(mutex);
        // Gives up after kPatience without reporting whether the post ever started.
        changed.wait_for(lock, kPatience, [&] { return entered; });
    }
    void Release()
    {
        // Since released stays true, a post still waiting and any later one return at once.
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false, released = false;
};

// The owner's waits run on the clock in force: with time standing still the
// worker is waited for however late it runs; moved past the timeout, the
// owner gives up.
TEST(ChangeThread, WaitsForTheWorkerOnTheClockInForce)
{
    TempDir dir;
    for (const char* d : {"a", "b", "c", "d"})
        fs::create_directories(dir.Path(d));
    const int handlesBefore = ShellOpenWaitHandleCount();
    // From here on the owner's waits use a clock that only Advance moves.
    ScopedManualClock time;
    {
        BlockingPoster poster;
        TChangeHandlerThread thread(kWindow, AM_CHANGENOTIFY, &poster);
        int slot = -1;
        ASSERT_TRUE(thread.AddChangeNotification(dir.Path("a"), kNames, slot, false));
        dir.Write("a/x", "x");
        // The worker is now inside Post and cannot answer commands.
        poster.WaitEntered();

        // The worker hangs in its post; the add sleeps on the clock, and
        // finding it asleep there shows the wait is not on the wall clock.
        auto late = std::async(std::launch::async, [&] {
            int s = -1;
            return std::make_pair(thread.AddChangeNotification(dir.Path("b"), kNames, s, false), s);
        });
        // One sleeper: the add, waiting on the manual clock for the worker's reply.
        ASSERT_TRUE(AwaitClockSleepers(1));
        // A step short of the timeout leaves it asleep.
        time.clock.Advance(TChangeHandlerThread::kReplyTimeoutMs - 1);
        // Still asleep one step short of kReplyTimeoutMs.
        ASSERT_TRUE(AwaitClockSleepers(1));
        poster.Release();
        // Released, the worker answers, and the add succeeds with the next slot, 1.
        const auto [added, lateSlot] = late.get();
        EXPECT_TRUE(added);
        EXPECT_EQ(lateSlot, 1);
        // One command event plus the watch handles for a and b.
        EXPECT_EQ(ShellOpenWaitHandleCount(), handlesBefore + 1 + 2);
    }
    EXPECT_EQ(ShellOpenWaitHandleCount(), handlesBefore);
}

TEST(ChangeThread, ReplyTimeOutWithdrawsTheCommand)
{
    TempDir dir;
    for (const char* d : {"a", "b", "c"})
        fs::create_directories(dir.Path(d));
    const int handlesBefore = ShellOpenWaitHandleCount();
    ScopedManualClock time;
    {
        BlockingPoster poster;
        TChangeHandlerThread thread(kWindow, AM_CHANGENOTIFY, &poster);
        int slot = -1;
        ASSERT_TRUE(thread.AddChangeNotification(dir.Path("a"), kNames, slot, false));
        dir.Write("a/x", "x");
        poster.WaitEntered();
        // The worker does not answer in time: the add gives up and its handle is closed.
        auto late = std::async(std::launch::async, [&] {
            int s = 99;
            return std::make_pair(thread.AddChangeNotification(dir.Path("b"), kNames, s, false), s);
        });
        ASSERT_TRUE(AwaitClockSleepers(1));
        // A full timeout: the add stops waiting and fails.
        time.clock.Advance(TChangeHandlerThread::kReplyTimeoutMs);
        const auto [added, lateSlot] = late.get();
        EXPECT_FALSE(added);
        EXPECT_EQ(lateSlot, -1);
        // Only the command event and a's handle remain; b's handle was closed when the add gave
        // up.
        EXPECT_EQ(ShellOpenWaitHandleCount(), handlesBefore + 1 + 1);
        // The worker comes free only after the add was withdrawn.
        poster.Release();
        // The withdrawn command is not run late: the next add takes the next free slot.
        ASSERT_TRUE(thread.AddChangeNotification(dir.Path("c"), kNames, slot, false));
        // The withdrawn add never took slot 1, so c gets it.
        EXPECT_EQ(slot, 1);
        EXPECT_EQ(ShellOpenWaitHandleCount(), handlesBefore + 1 + 2);
    }
    EXPECT_EQ(ShellOpenWaitHandleCount(), handlesBefore);
}

// An owner that gives up waiting for a stuck worker to end goes on; the
// worker closes what it holds itself once it comes free.
TEST(ChangeThread, AStuckWorkerIsLeftToEndAlone)
{
    TempDir dir;
    fs::create_directories(dir.Path("a"));
    const int handlesBefore = ShellOpenWaitHandleCount();
    ScopedManualClock time;
    BlockingPoster poster;
    // Held by unique_ptr so destruction can run on another thread while the test steps the clock.
    auto thread = std::make_unique<TChangeHandlerThread>(kWindow, AM_CHANGENOTIFY, &poster);
    int slot = -1;
    ASSERT_TRUE(thread->AddChangeNotification(dir.Path("a"), kNames, slot, false));
    dir.Write("a/x", "x");
    poster.WaitEntered();
    // Destroying the thread waits on the manual clock for the worker to quit.
    auto destroyed = std::async(std::launch::async, [&] { thread.reset(); });
    ASSERT_TRUE(AwaitClockSleepers(1));
    // One short of kQuitTimeoutMs.
    time.clock.Advance(TChangeHandlerThread::kQuitTimeoutMs - 1);
    ASSERT_TRUE(AwaitClockSleepers(1));  // not yet given up
    // This step reaches the quit timeout, so the destructor returns without the worker.
    time.clock.Advance(1);
    destroyed.get();
    EXPECT_EQ(ShellOpenWaitHandleCount(), handlesBefore + 1 + 1);  // still held by the worker
    poster.Release();
    // Once its post returns, the worker closes the remaining handles itself.
    EXPECT_TRUE(WaitPatiently([&] { return ShellOpenWaitHandleCount() == handlesBefore; }));
}

// ---- device changes ----

class DeviceRelayTest : public ::testing::Test {
protected:
    // Creates an application only when none exists and keeps it in s_app, so teardown deletes only
    // its own.
    static void SetUpTestSuite()
    {
        EnsureQtApplication();
        if (!Application)
            s_app = new TApplication;
    }
    static void TearDownTestSuite()
    {
        // The relay is freed before the application is deleted.
        PTFreeDeviceChangeHandler();
        delete s_app;
        s_app = nullptr;
    }
public:
    void Pump()
    {
        // Several rounds, so messages posted while others are handled are also delivered.
        for (int i = 0; i < 5; ++i)
            Application->ProcessMessages();
    }
    void OnDevice(TPTDeviceChangeHandler* sender, TMessage& m)
    {
        // The sender must be the shared relay.
        EXPECT_EQ(sender, PTDeviceChangeHandler());
        seen.push_back({"first", m.WParam});
    }
    void OnDeviceSecond(TPTDeviceChangeHandler*, TMessage& m) { seen.push_back({"second", m.WParam}); }
    // The prompt shows this text with a full stop added, as the test below expects.
    void OnDeviceThrows(TPTDeviceChangeHandler*, TMessage&) { throw Exception("broken handler"); }

    std::vector<std::pair<std::string, WPARAM>> seen;
    static TApplication* s_app;
};
TApplication* DeviceRelayTest::s_app = nullptr;

// Records message-box texts instead of showing them; every other prompt declines.
class RecordingPrompts final : public TPromptService {
public:
    int MessageBox(const std::string& text, const std::string&, UINT) override
    {
        shown.push_back(text);
        return 1;
    }
    bool InputQuery(const std::string&, const std::string&, std::string&) override { return false; }
    bool SelectDirectory(const std::string&, const std::string&, std::string&) override { return false; }
    bool OpenFiles(const TFileDialogRequest&, std::vector<std::string>&) override { return false; }
    bool SaveFile(const TFileDialogRequest&, std::string&, int&) override { return false; }
    bool ChooseFont(TFont&) override { return false; }
    std::vector<std::string> shown;
};

TEST_F(DeviceRelayTest, RelaysEveryChangeToEachRegistrationInOrder)
{
    TPTDeviceChangeHandler* relay = PTDeviceChangeHandler();
    const auto first = PTDeviceChangeMethod<DeviceRelayTest, &DeviceRelayTest::OnDevice>(this);
    const auto second = PTDeviceChangeMethod<DeviceRelayTest, &DeviceRelayTest::OnDeviceSecond>(this);
    relay->Add(first);
    relay->Add(second);
    relay->Add(first);  // twice: runs twice
    PostMessage(relay->Handle(), WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0);
    Pump();
    using Seen = std::vector<std::pair<std::string, WPARAM>>;
    // Calls follow the order of adding, duplicates included.
    EXPECT_EQ(seen, (Seen{{"first", DBT_DEVICEARRIVAL}, {"second", DBT_DEVICEARRIVAL}, {"first", DBT_DEVICEARRIVAL}}));

    seen.clear();
    relay->Remove(first);  // one registration per call
    PostMessage(relay->Handle(), WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, 0);
    Pump();
    // Remove took the earlier copy of first, leaving second and then the later first.
    EXPECT_EQ(seen, (Seen{{"second", DBT_DEVICEREMOVECOMPLETE}, {"first", DBT_DEVICEREMOVECOMPLETE}}));

    // A method that raises is reported and the next one still runs.
    seen.clear();
    auto prompts = std::make_unique<RecordingPrompts>();
    RecordingPrompts* recorded = prompts.get();
    // SetPrompts hands back the previous service so it can be restored below.
    auto previous = Application->SetPrompts(std::move(prompts));
    relay->Remove(second);
    relay->Remove(first);
    const auto throws = PTDeviceChangeMethod<DeviceRelayTest, &DeviceRelayTest::OnDeviceThrows>(this);
    relay->Add(throws);
    relay->Add(second);
    PostMessage(relay->Handle(), WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0);
    Pump();
    // The throwing method did not keep second from running.
    EXPECT_EQ(seen, (Seen{{"second", DBT_DEVICEARRIVAL}}));
    ASSERT_EQ(recorded->shown.size(), 1u);
    EXPECT_EQ(recorded->shown[0], "broken handler.");
    Application->SetPrompts(std::move(previous));
    relay->Remove(throws);
    relay->Remove(second);
    // Every registration is removed, so later tests start with an empty relay.
    EXPECT_EQ(relay->Count(), 0);
}

TEST_F(DeviceRelayTest, ChangeThreadPostsToARealWindow)
{
    TempDir dir;
    std::vector<TMessage> received;
    // A real window whose handler records each message. The thread below gets no poster, so its
    // posts must reach this window.
    const HWND window = AllocateHWnd([&](TMessage& m) { received.push_back(m); });
    {
        TChangeHandlerThread thread(window, AM_CHANGENOTIFY);
        int slot = -1;
        // The temporary folder itself.
        ASSERT_TRUE(thread.AddChangeNotification(dir.Path(""), kNames, slot, false));
        dir.Write("new.txt", "x");
        // Pumps between checks, since the post reaches the handler only through the message loop.
        WaitPatiently([&] { return !received.empty(); }, [this] {
            Pump();
            std::this_thread::sleep_for(10ms);
        });
    }
    // Freed only after the thread's scope has ended.
    DeallocateHWnd(window);
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received[0].Msg, 1125u);
    // The only watch has slot 0, carried in WParam.
    EXPECT_EQ(received[0].WParam, 0u);
    EXPECT_EQ(received[0].LParam, 0);
}

TEST_F(DeviceRelayTest, MountTableChangesArriveAsDeviceChanges)
{
    TempDir dir;
    // Lines in /proc/self/mountinfo format: a root mount, and a second line that adds a mount at
    // /media/usb.
    const std::string table = "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n";
    const std::string usb = "40 22 8:17 / /media/usb rw - vfat /dev/sdb1 rw\n";
    dir.Write("mountinfo", table);
    ShellSetMountInfoPathForTest(dir.Path("mountinfo"));
    TPTDeviceChangeHandler* relay = PTDeviceChangeHandler();
    const auto first = PTDeviceChangeMethod<DeviceRelayTest, &DeviceRelayTest::OnDevice>(this);
    relay->Add(first);
    ShellRescanDrives();  // the table as the relay's monitor knows it
    Pump();
    // The notices from the first scan are discarded; only the changes below are checked.
    seen.clear();

    dir.Write("mountinfo", table + usb);
    // A mount added is relayed as arrival, and one taken away as removal complete.
    ShellRescanDrives();
    Pump();
    dir.Write("mountinfo", table);
    ShellRescanDrives();
    Pump();
    using Seen = std::vector<std::pair<std::string, WPARAM>>;
    EXPECT_EQ(seen, (Seen{{"first", DBT_DEVICEARRIVAL}, {"first", DBT_DEVICEREMOVECOMPLETE}}));
    relay->Remove(first);
    // Restores the default table path and rescans, so later tests see the real mounts.
    ShellSetMountInfoPathForTest("");
    ShellRescanDrives();
}

} // namespace
