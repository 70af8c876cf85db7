// Worker threads: suspension, termination, calls handed to the
// user-interface thread, and waits that a manual clock steps.
#include "rtl/clock.h"
#include "rtl/threads.h"
#include "test_support/patience.h"
#include "gui/forms.h"
#include "win/splitwork.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>
#include <stdexcept>

namespace {

using namespace std::chrono_literals;

// Runs the Qt event loop until done() holds (see WaitPatiently).
template <class Done>
bool PumpUntil(Done done)
{
    // Each round lets Qt handle queued events for at most 5 ms, so calls posted to the main thread
    // run while the condition is polled. The result is WaitPatiently's, unchanged.
    return WaitPatiently(done, [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); });
}

// Test thread whose Execute runs a caller-supplied function with the thread itself, so a body can
// reach the protected members re-exported below.
class LambdaThread : public TThread {
public:
    // The base is built suspended (the first test shows nothing runs before Resume). When
    // destroyed is non-null it must outlive this object, because the destructor writes to it.
    explicit LambdaThread(std::function<void(LambdaThread&)> body, std::atomic<bool>* destroyed = nullptr)
        : TThread(true), m_body(std::move(body)), m_destroyed(destroyed)
    {
    }
    ~LambdaThread() override
    {
        // Ends the thread before the body it runs goes away.
        EndAndWait();
        // Set only after EndAndWait returns, so a test that sees the flag knows the body is no
        // longer running.
        if (m_destroyed)
            *m_destroyed = true;
    }
    using TThread::CheckSuspended;
    using TThread::Synchronize;
    using TThread::Terminated;

protected:
    // Runs on the worker. Anything the body lets escape is kept by TThread and read back through
    // FatalException, as the exception test checks.
    void Execute() override { m_body(*this); }

private:
    std::function<void(LambdaThread&)> m_body;
    std::atomic<bool>* m_destroyed;
};

// Every test here needs the Qt application, because Synchronize and OnTerminate are delivered
// through its event loop.
class Threads : public ::testing::Test {
protected:
    void SetUp() override { EnsureQtApplication(); }
};

TEST_F(Threads, ACreatedSuspendedThreadRunsFromItsFirstResume)
{
    std::atomic<int> runs{0};
    LambdaThread t([&](LambdaThread&) { ++runs; });
    // Gives a wrongly started thread time to run the body, so a zero count shows the constructor
    // really left it suspended.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(t.Suspended());
    t.Resume();
    t.WaitFor();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(t.Finished());
}

TEST_F(Threads, SynchronizeAndOnTerminateRunOnTheUserInterfaceThroughTheEventLoop)
{
    std::atomic<bool> syncOnMain{false}, terminateOnMain{false}, synced{false};
    LambdaThread t([&](LambdaThread& self) {
        // The worker blocks until this lambda has run on the main thread, so synced is set before
        // the body returns.
        self.Synchronize([&] {
            syncOnMain = IsMainThread();
            synced = true;
        });
    });
    // Checks both the thread and the sender: OnTerminate must run on the main thread and receive
    // this object.
    t.OnTerminate = [&](TObject* sender) { terminateOnMain = IsMainThread() && sender == &t; };
    t.Resume();
    // Nothing but the Qt event loop runs the queued calls here.
    ASSERT_TRUE(PumpUntil([&] { return t.Finished(); }));
    EXPECT_TRUE(synced);
    EXPECT_TRUE(syncOnMain);
    EXPECT_TRUE(terminateOnMain);
}

TEST_F(Threads, AWaitingCallerRunsTheQueuedCallsItself)
{
    // A plain int is enough because the calls run on this test thread while it waits, never at the
    // same time as the check below.
    int calls = 0;
    LambdaThread t([&](LambdaThread& self) {
        for (int i = 0; i < 3; ++i)
            self.Synchronize([&] { ++calls; });
    });
    t.Resume();
    t.WaitFor();  // would never return if the calls waited for the event loop
    EXPECT_EQ(calls, 3);
}

TEST_F(Threads, AnExceptionOfASynchronizedCallReachesTheWorker)
{
    std::atomic<bool> caught{false};
    LambdaThread t([&](LambdaThread& self) {
        try {
            // The throw happens on the main thread during the call, and the worker gets it back
            // from Synchronize, where it is caught.
            self.Synchronize([] { throw std::runtime_error("drawing failed"); });
        } catch (const std::runtime_error&) {
            caught = true;
        }
        // Escapes Execute, so the thread must record it and expose it through FatalException once
        // it has ended.
        throw std::logic_error("end");
    });
    t.Resume();
    t.WaitFor();
    EXPECT_TRUE(caught);
    EXPECT_TRUE(t.FatalException() != nullptr);
}

TEST_F(Threads, FreeOnTerminateDeletesTheThreadAfterOnTerminate)
{
    std::atomic<bool> destroyed{false};
    std::atomic<bool> terminatedFirst{false};
    // Allocated with new because FreeOnTerminate makes the thread delete itself; the test never
    // deletes it.
    auto* t = new LambdaThread([](LambdaThread&) {}, &destroyed);
    t->FreeOnTerminate = true;
    // True only if OnTerminate ran before the destructor set destroyed.
    t->OnTerminate = [&](TObject*) { terminatedFirst = !destroyed; };
    t->Resume();
    // Pumping lets the queued OnTerminate and the deletion after it run; destroyed turns true only
    // then.
    ASSERT_TRUE(PumpUntil([&] { return destroyed.load(); }));
    EXPECT_TRUE(terminatedFirst);
}

TEST_F(Threads, SuspendStopsTheThreadUntilResumeAndTerminateEndsIt)
{
    std::atomic<int> passes{0};
    // The passes counted when the thread first saw itself suspended: the
    // CheckSuspended right after must hold it there, however slowly the
    // thread got to it.
    std::atomic<int> held{-1};
    LambdaThread t([&](LambdaThread& self) {
        while (!self.Terminated()) {
            if (self.Suspended() && held < 0)
                held = passes.load();
            // The one point where this loop can be held: once held is recorded, passes must not
            // grow until Resume.
            self.CheckSuspended();
            ++passes;
            std::this_thread::sleep_for(1ms);
        }
    });
    t.Resume();
    // More than two counted passes show the resumed loop is running before it is suspended.
    ASSERT_TRUE(PumpUntil([&] { return passes > 2; }));
    t.Suspend();
    ASSERT_TRUE(PumpUntil([&] { return held >= 0; }));
    // At about 1 ms per pass, a thread that was not held would add passes during these 30 ms, so
    // equality shows it stopped.
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(passes, held);
    t.Resume();
    // Two passes beyond held show that Resume let the loop continue.
    ASSERT_TRUE(PumpUntil([&] { return passes > held + 2; }));
    // The loop only checks Terminated(), so it leaves at its next pass and WaitFor can return.
    t.Terminate();
    t.WaitFor();
    EXPECT_TRUE(t.Finished());
}

TEST_F(Threads, DeletingARunningThreadEndsIt)
{
    std::atomic<bool> destroyed{false};
    {
        LambdaThread t(
            [](LambdaThread& self) {
                // Ends only on Terminated, so the destructor's EndAndWait must set it, or leaving
                // the scope would hang.
                while (!self.Terminated())
                    std::this_thread::sleep_for(1ms);
            },
            &destroyed);
        t.Resume();
    }
    // Reaching this point at all shows the running thread was ended during destruction.
    EXPECT_TRUE(destroyed);
}

TEST(ClockWaits, TimedWaitsEndWhenTheManualClockPassesTheirDeadline)
{
    // For this scope the waits use a clock that moves only by Advance.
    ScopedManualClock scoped;
    TEvent event;
    std::atomic<int> result{-1};
    std::thread waiter([&] { result = static_cast<int>(event.WaitFor(100)); });
    // Ensures the waiter has started its timed wait, so the advances below count against its 100
    // ms deadline.
    ASSERT_TRUE(AwaitClockSleepers(1));
    // 99 of 100 ms: one short of the deadline, so the waiter must still be blocked after a real 20
    // ms.
    scoped.clock.Advance(99);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(result, -1);
    // The 100th ms reaches the deadline, so WaitFor returns wrTimeout and join completes.
    scoped.clock.Advance(1);
    waiter.join();
    EXPECT_EQ(result, static_cast<int>(TWaitResult::wrTimeout));
}

TEST(ClockWaits, AnAutoResetEventLetsOneWaiterThroughPerSignal)
{
    ScopedManualClock scoped;
    TEvent event;
    std::atomic<int> through{0};
    // A true comparison adds 1, so through counts the waiters that were signalled.
    std::thread a([&] { through += event.WaitFor(INFINITE) == TWaitResult::wrSignaled; });
    std::thread b([&] { through += event.WaitFor(INFINITE) == TWaitResult::wrSignaled; });
    // Both must be waiting before the signal, or one could arrive after it and miss or take it.
    ASSERT_TRUE(AwaitClockSleepers(2));
    event.SetEvent();
    ASSERT_TRUE(PumpUntil([&] { return through > 0; }));
    // Leaves time for a wrongly released second waiter to be counted.
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(through, 1) << "one signal let one waiter through";
    event.SetEvent();
    a.join();
    b.join();
    EXPECT_EQ(through, 2);
    // Each signal was taken by one waiter, so the auto-reset event is unset again.
    EXPECT_EQ(event.WaitFor(0), TWaitResult::wrTimeout);

    // Both waits below succeed, so this event starts set and a successful wait leaves it set; only
    // ResetEvent clears it.
    TEvent manual(true, true);
    EXPECT_EQ(manual.WaitFor(0), TWaitResult::wrSignaled);
    EXPECT_EQ(manual.WaitFor(0), TWaitResult::wrSignaled);
    manual.ResetEvent();
    EXPECT_EQ(manual.WaitFor(0), TWaitResult::wrTimeout);
}

TEST(ClockWaits, SleepsAndTickCountsFollowTheManualClock)
{
    ScopedManualClock scoped;
    const std::uint32_t start = timeGetTime();
    // Both tick sources read the manual clock, so they agree while it stands still.
    EXPECT_EQ(start, GetTickCount());
    std::atomic<bool> woke{false};
    std::thread sleeper([&] {
        SleepOnClock(500);
        woke = true;
    });
    ASSERT_TRUE(AwaitClockSleepers(1));
    scoped.clock.Advance(499);
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(woke);
    scoped.clock.Advance(1);
    sleeper.join();
    EXPECT_TRUE(woke);
    // Unsigned subtraction, so the difference is right even if the count wrapped between the two
    // reads.
    EXPECT_EQ(timeGetTime() - start, 500u);
}

}  // namespace

// Large memory work split among threads: every index in exactly one slice,
// slices on the alignment, small work on the calling thread alone.
TEST(SplitLargeWork, EveryIndexOnceInAlignedSlices)
{
    // Each case gives count, minimum slice, alignment and whether more than one slice is expected
    // on a machine with several cores. For example, 1000 items with a minimum of 4096 stay whole,
    // while 40000 with a minimum of 4096 split.
    const struct {
        std::int64_t count, minSlice, align;
        bool split;
    } cases[] = {
        {0, 4, 1, false}, {3, 4, 1, false}, {1000, 4096, 16, false}, {1000, 100, 16, true},
        {1001, 100, 4096, false}, {40000, 4096, 4096, true}, {12345, 1000, 7, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        // One counter per index, atomic because slices may run on different threads at once.
        std::vector<std::atomic<int>> seen(static_cast<size_t>(c.count));
        std::mutex lock;
        std::vector<std::pair<std::int64_t, std::int64_t>> slices;
        std::set<std::thread::id> threads;
        SplitLargeWork(c.count, c.minSlice, c.align, [&](std::int64_t begin, std::int64_t end) {
            for (std::int64_t i = begin; i < end; ++i)
                ++seen[static_cast<size_t>(i)];
            // Only the shared lists need the lock; the counters are already atomic.
            std::lock_guard<std::mutex> hold(lock);
            slices.emplace_back(begin, end);
            threads.insert(std::this_thread::get_id());
        });
        for (const auto& s : seen)
            ASSERT_EQ(s.load(), 1);
        // Only slice ends short of count must be aligned. With 12345 and alignment 7, inner ends
        // are multiples of 7, but the last slice ends at 12345.
        for (const auto& [begin, end] : slices)
            if (end != c.count) {
                EXPECT_EQ(end % c.align, 0);
            }
        // With a single core, no case is expected to produce more than one slice.
        EXPECT_EQ(slices.size() > 1, c.split && std::thread::hardware_concurrency() > 1);
        if (!c.split && c.count > 0) {
            // Work too small to split runs only on the calling thread.
            EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
        }
    }
    // 9 << 20 = 9437184 bytes each, filled with a position-dependent pattern so a missing or
    // misplaced byte changes the comparison.
    std::vector<char> from(9 << 20), to(9 << 20);
    for (size_t i = 0; i < from.size(); ++i)
        from[i] = static_cast<char>(i * 31 / 7);
    CopyLargeBlock(to.data(), from.data(), from.size());
    EXPECT_EQ(to, from);
}
