/*
 * Implements the runtime's threads, events and clock-aware sleeps. Every timed wait goes through
 * WaitOnClock, which waits on the condition variable directly under a real clock but, under a
 * manual clock, registers its deadline in g_sleepDeadlines (read by AwaitClockSleepers) and polls
 * the clock every real millisecond. Calls for the user-interface thread travel as shared SyncCall
 * records through g_syncQueue under g_syncLock. Post wakes the event loop through the hook,
 * CheckSynchronize runs the records and marks them done, and Synchronize blocks on g_syncDone
 * until its own record is done. TThread::Run runs Execute, then OnTerminate through Synchronize,
 * then sets m_finished, which WaitFor and the destructor wait for.
 */
#include "threads.h"

#include "clock.h"

#include <pthread.h>

#include <chrono>
#include <deque>
#include <list>
#include <memory>

namespace {

// Set while the program's statics are initialized; IsMainThread compares against it only when no
// isMainThread hook is installed.
const std::thread::id g_startThread = std::this_thread::get_id();

// Written by SetMainLoopHooks and read from any thread by Post and IsMainThread, hence atomic;
// null means no hook.
std::atomic<void (*)()> g_wakeMainLoop{nullptr};
std::atomic<bool (*)()> g_isMainLoopThread{nullptr};

// Deadlines of the threads asleep on a manual clock, so that a test can
// wait until a thread sleeps before it moves time (0: no deadline).
std::mutex g_sleepLock;
std::list<std::uint64_t> g_sleepDeadlines;

// Registers a sleeper's deadline for the life of one manual-clock wait; the destructor removes
// exactly that entry on every return path of WaitOnClock.
class ManualSleep {
public:
    explicit ManualSleep(std::uint64_t deadline)
    {
        std::lock_guard<std::mutex> lock(g_sleepLock);
        m_entry = g_sleepDeadlines.insert(g_sleepDeadlines.end(), deadline);
    }
    ~ManualSleep()
    {
        std::lock_guard<std::mutex> lock(g_sleepLock);
        g_sleepDeadlines.erase(m_entry);
    }

private:
    // A list iterator stays valid while other sleepers insert and erase their own entries, so each
    // sleeper can erase its entry directly.
    std::list<std::uint64_t>::iterator m_entry;
};

// Waits on cv until ready() holds or timeoutMs pass on the clock in force.
// A manual clock does not wake anyone when it moves, so the sleeper looks
// at it every real millisecond.
template <class Ready>
bool WaitOnClock(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, std::uint32_t timeoutMs, Ready ready)
{
    // Checked before the timeout, so a condition that already holds returns true even for a
    // timeout of 0.
    if (ready())
        return true;
    // A zero timeout only polls: it neither waits nor registers as a sleeper.
    if (timeoutMs == 0)
        return false;
    // Captured once, so a later swap of CurrentClock can end a manual wait in the loop below.
    Clock* clock = &CurrentClock();
    if (!clock->IsManual()) {
        if (timeoutMs == INFINITE) {
            // The predicate form absorbs spurious wakeups, so only ready() ends an unlimited wait.
            cv.wait(lock, ready);
            return true;
        }
        // wait_for with a predicate answers the predicate's final value: false only when the time
        // ran out with ready() still false.
        return cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
    }
    // 0 marks an unlimited sleeper; for example NowMs 1000 and timeoutMs 250 give 1250, and the
    // wait fails once the test moves the clock to 1250 or later.
    const std::uint64_t deadline = timeoutMs == INFINITE ? 0 : clock->NowMs() + timeoutMs;
    // Registered before the first wait, so AwaitClockSleepers counts this thread as soon as it
    // blocks.
    ManualSleep sleep(deadline);
    while (!ready()) {
        // A test that put the system clock back has ended its time steps.
        if (&CurrentClock() != clock || (deadline != 0 && clock->NowMs() >= deadline))
            return false;
        // Releases the lock for one real millisecond, then rechecks ready(), the clock and the
        // deadline.
        cv.wait_for(lock, std::chrono::milliseconds(1));
    }
    return true;
}

// Calls queued for the user-interface thread.
struct SyncCall {
    // Runs on the user-interface thread; error holds what it threw and done is set under
    // g_syncLock once it has run.
    std::function<void()> method;
    std::exception_ptr error;
    bool done = false;
};

// Guards both the queue and every record's done flag; g_syncDone is notified after each call
// finishes.
std::mutex g_syncLock;
std::condition_variable g_syncDone;
std::deque<std::shared_ptr<SyncCall>> g_syncQueue;

// Queues under the lock but wakes the loop after releasing it; without a wake hook the call waits
// until the user-interface thread calls CheckSynchronize.
void Post(std::shared_ptr<SyncCall> call)
{
    {
        std::lock_guard<std::mutex> lock(g_syncLock);
        g_syncQueue.push_back(std::move(call));
    }
    if (void (*wake)() = g_wakeMainLoop.load())
        wake();
}

}  // namespace

TEvent::TEvent(bool manualReset, bool initialState) : m_manualReset(manualReset), m_signalled(initialState) {}

// All waiters are woken; for an auto-reset event the first to retake the lock clears the flag in
// WaitFor, and the others find it false and go on waiting.
void TEvent::SetEvent()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_signalled = true;
    }
    m_cv.notify_all();
}

// Needs no notify: waiters only wait for the flag to become true.
void TEvent::ResetEvent()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_signalled = false;
}

TWaitResult TEvent::WaitFor(std::uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_lock);
    if (!WaitOnClock(lock, m_cv, timeoutMs, [this] { return m_signalled; }))
        return TWaitResult::wrTimeout;
    // The signal is consumed while the lock is still held, so no other waiter can see it.
    if (!m_manualReset)
        m_signalled = false;
    return TWaitResult::wrSignaled;
}

// Waits on a private condition variable nobody notifies, with a predicate that is always false, so
// only the timeout ends it; with INFINITE on a real clock it never returns.
void SleepOnClock(std::uint32_t ms)
{
    if (ms == 0) {
        std::this_thread::yield();
        return;
    }
    std::mutex m;
    std::condition_variable cv;
    std::unique_lock<std::mutex> lock(m);
    WaitOnClock(lock, cv, ms, [] { return false; });
}

// Counts registered sleepers whose deadline is 0 or still ahead: with NowMs 1000 and deadlines {0,
// 1250, 900} two count, as the one at 900 is about to return.
bool AwaitClockSleepers(int count, std::uint32_t realTimeoutMs)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(realTimeoutMs);
    for (;;) {
        {
            // The clock is read before g_sleepLock is taken.
            const std::uint64_t now = CurrentClock().NowMs();
            std::lock_guard<std::mutex> lock(g_sleepLock);
            int asleep = 0;
            for (const std::uint64_t deadline : g_sleepDeadlines)
                if (deadline == 0 || deadline > now)
                    ++asleep;
            if (asleep >= count)
                return true;
        }
        if (std::chrono::steady_clock::now() >= giveUp)
            return false;
        // A worker that must pass a Synchronize before it sleeps could never get there unless this
        // thread runs the queue meanwhile.
        if (IsMainThread())
            CheckSynchronize();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// A null field restores the fallback of that hook.
void SetMainLoopHooks(const TMainLoopHooks& hooks)
{
    g_wakeMainLoop = hooks.wake;
    g_isMainLoopThread = hooks.isMainThread;
}

bool IsMainThread()
{
    if (bool (*isMain)() = g_isMainLoopThread.load())
        return isMain();
    return std::this_thread::get_id() == g_startThread;
}

// Takes one record at a time and runs it without the lock, so workers can post meanwhile and calls
// queued by a running call are run in this same loop.
bool CheckSynchronize()
{
    bool ran = false;
    for (;;) {
        std::shared_ptr<SyncCall> call;
        {
            std::lock_guard<std::mutex> lock(g_syncLock);
            if (g_syncQueue.empty())
                break;
            call = g_syncQueue.front();
            g_syncQueue.pop_front();
        }
        ran = true;
        try {
            call->method();
        } catch (...) {
            // The exception is kept in the record for Synchronize to raise again; for
            // QueueOnMainThread nobody reads it.
            call->error = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> lock(g_syncLock);
            // Set under g_syncLock because Synchronize's wait predicate reads it under that lock;
            // setting it outside could lose the wakeup.
            call->done = true;
        }
        g_syncDone.notify_all();
    }
    return ran;
}

// m_suspended starts true and Resume clears it; a thread created suspended has no std::thread
// until its first Resume.
TThread::TThread(bool createSuspended) : m_suspended(true)
{
    if (!createSuspended)
        Resume();
}

TThread::~TThread()
{
    if (m_thread.joinable()) {
        // When Run deletes its own object the destructor runs on that very thread, where a join
        // would wait on itself.
        if (m_thread.get_id() == std::this_thread::get_id()) {
            m_thread.detach();
            return;
        }
        EndAndWait();
        m_thread.join();
    }
}

void TThread::EndAndWait()
{
    // Terminate comes first so that the thread, once resumed, finds m_terminated set.
    Terminate();
    if (!m_started)
        return;
    Resume();
    WaitFor();
}

void TThread::Resume()
{
    // The exchange lets only the first Resume create the std::thread; later calls clear the flag
    // under the lock and wake CheckSuspended.
    if (!m_started.exchange(true)) {
        m_suspended = false;
        m_thread = std::thread([this] { Run(); });
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_suspended = false;
    }
    m_cv.notify_all();
}

void TThread::Suspend()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_suspended = true;
}

void TThread::Terminate()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_terminated = true;
    }
    m_cv.notify_all();
}

void TThread::CheckSuspended()
{
    std::unique_lock<std::mutex> lock(m_lock);
    m_cv.wait(lock, [this] { return !m_suspended || m_terminated; });
}

int TThread::WaitFor()
{
    // A thread never started answers ReturnValue at once.
    if (!m_started)
        return ReturnValue;
    std::unique_lock<std::mutex> lock(m_lock);
    // Off the user-interface thread it simply blocks until Run sets m_finished.
    if (!IsMainThread()) {
        m_cv.wait(lock, [this] { return m_finished.load(); });
        return ReturnValue;
    }
    while (!m_finished) {
        // Queued calls run without m_lock, as such a call may use this thread's methods that take
        // it.
        lock.unlock();
        CheckSynchronize();
        lock.lock();
        // Waits at most one millisecond, then drains the queue again, because the worker's
        // Synchronize or OnTerminate may be queued.
        m_cv.wait_for(lock, std::chrono::milliseconds(1), [this] { return m_finished.load(); });
    }
    return ReturnValue;
}

void QueueOnMainThread(std::function<void()> call)
{
    auto queued = std::make_shared<SyncCall>();
    queued->method = std::move(call);
    Post(std::move(queued));
}

// On the user-interface thread the method runs directly, since a queued call would wait for the
// very thread that must run it.
void TThread::Synchronize(const std::function<void()>& method)
{
    if (IsMainThread()) {
        method();
        return;
    }
    // A suspended thread stops here until Resume or Terminate.
    CheckSuspended();
    // The record is shared, so it lives until both this thread and CheckSynchronize are done with
    // it.
    auto call = std::make_shared<SyncCall>();
    call->method = method;
    Post(call);
    std::unique_lock<std::mutex> lock(g_syncLock);
    g_syncDone.wait(lock, [&] { return call->done; });
    if (call->error)
        std::rethrow_exception(call->error);
}

void TThread::Run()
{
    // Named so that a look at the process tells the workers apart.
    pthread_setname_np(pthread_self(), "TThread");
    try {
        Execute();
    } catch (...) {
        // Kept for FatalException instead of leaving the thread, where an uncaught exception would
        // end the process.
        m_fatal = std::current_exception();
    }
    if (OnTerminate) {
        try {
            Synchronize([this] { OnTerminate(this); });
        } catch (...) {
            // An exception from Execute takes precedence over one from OnTerminate.
            if (!m_fatal)
                m_fatal = std::current_exception();
        }
    }
    // Once finished, the owner may delete the object (its destructor joins
    // this thread), so nothing of it is read after that.
    const bool freeOnTerminate = FreeOnTerminate;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_finished = true;
        // Notified before the lock is released, because a waiter that retakes the lock may destroy
        // the object, m_cv with it.
        m_cv.notify_all();
    }
    // OnTerminate has run: the thread frees its object itself, as nothing
    // else refers to it, and needs no event loop to do so (the destructor
    // detaches a thread that deletes its own object).
    if (freeOnTerminate)
        delete this;
}
