/*
 * Holds one shell control's refresh state: change notifications start or restart a one-shot timer
 * whose expiry calls the delay callback, while a busy count turns notifications into a pending
 * refresh that runs when the last busy period ends. OwnChange marks the control's own change so
 * that its next notification is ignored. Watches keeps one change-notification thread. The free
 * functions drain an item enumerator and split two item lists into removed and added items.
 */
#include "ptshrefresh.h"

#include "ptshutils.h"

#include "rtl/clock.h"

TPTShellRefresh::TPTShellRefresh(std::function<void()> delayEnded, std::function<void()> refresh)
    : m_timer(std::make_unique<TTimer>(nullptr)), m_delayEnded(std::move(delayEnded)), m_refresh(std::move(refresh))
{
    m_timer->SetEnabled(false);
    // The timer disables itself before the callback runs, so each scheduling gives exactly one
    // call.
    m_timer->OnTimer = [this](TObject*) {
        m_timer->SetEnabled(false);
        m_delayEnded();
    };
}

void TPTShellRefresh::Notified(bool focused)
{
    // One notification is swallowed after OwnChange, since that one stems from the control's own
    // change.
    if (IgnoreNextNotification) {
        IgnoreNextNotification = false;
        return;
    }
    // While busy, a notification only marks a pending refresh and never touches the timer.
    if (Defer())
        return;
    // Every notification of a burst puts the refresh off again, so that a
    // burst gives one refresh after its end; one that never ends (a file
    // written on and on, a download) still gets a refresh every few delays.
    const unsigned delay = static_cast<unsigned>(focused ? PTSH_CHANGE_NOTIFY_FASTDELAY : PTSH_CHANGE_NOTIFY_DELAY);
    const std::uint64_t now = CurrentClock().NowMs();
    // An idle timer means a new burst, so its start time is noted; once a burst has lasted
    // kLongestBurstDelays delays, notifications stop restarting the timer, and the running
    // countdown fires.
    if (!m_timer->Enabled())
        m_burstStart = now;
    else if (now - m_burstStart >= kLongestBurstDelays * static_cast<std::uint64_t>(delay))
        return;
    // Disabling and then re-enabling the timer restarts its countdown with the new delay.
    m_timer->SetEnabled(false);
    m_timer->SetInterval(delay);
    m_timer->SetEnabled(true);
}

bool TPTShellRefresh::Defer()
{
    if (m_busy == 0)
        return false;
    m_pending = true;
    return true;
}

void TPTShellRefresh::EndBusy()
{
    // Only the call that brings the count to zero with a refresh pending runs it; a call while the
    // count is already 0 does nothing.
    if (m_busy > 0 && --m_busy == 0 && m_pending) {
        m_pending = false;
        m_refresh();
    }
}

void TPTShellRefresh::RunScheduled()
{
    // Runs a scheduled delay at once; it does nothing when none is waiting.
    if (!m_timer->Enabled())
        return;
    m_timer->SetEnabled(false);
    m_delayEnded();
}

TChangeHandlerThread& TPTShellRefresh::Watches(HWND window)
{
    // The thread is created once, and later calls clear its watches so that the caller can install
    // fresh ones.
    if (!m_changeThread)
        m_changeThread = std::make_unique<TChangeHandlerThread>(window, AM_CHANGENOTIFY);
    else
        m_changeThread->RemoveAll();
    return *m_changeThread;
}

void TPTShellRefresh::SetWatching(bool on, const std::function<void()>& install)
{
    if (on)
        install();
    else if (m_changeThread)
        m_changeThread->RemoveAll();
}

bool TPTShellRefresh::OwnChange(const std::function<bool()>& change)
{
    // The flag is set before the change so that the notification it causes is ignored; it is
    // cleared again if the change fails.
    IgnoreNextNotification = true;
    if (change())
        return true;
    IgnoreNextNotification = false;
    return false;
}

HRESULT PTEnumerateItems(IEnumIDList* items, const std::function<void(LPITEMIDLIST)>& take)
{
    for (;;) {
        LPITEMIDLIST item = nullptr;
        ULONG fetched = 0;
        const HRESULT hr = items->Next(1, &item, &fetched);
        // Enumeration stops at the first result other than S_OK, such as S_FALSE at the end, and
        // that result is returned.
        if (hr != S_OK)
            return hr;
        take(item);
    }
}

void PTSeparateChanges(TPTPidlList& shown, TPTPidlList& found)
{
    // The shown list must be sorted for BinarySearch to work.
    shown.SetSorted(true);
    // Walking backwards keeps the indices of unvisited items valid when one is deleted; items
    // found in both lists are dropped from both, leaving the removed items in shown and the new
    // ones in found.
    for (int i = found.GetCount() - 1; i >= 0; --i) {
        int at = 0;
        if (shown.BinarySearch(found.GetPIDL(i), at)) {
            shown.Delete(at);
            found.Delete(i);
        }
    }
}
