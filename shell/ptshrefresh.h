// The refresh rules the shell tree and the shell list share. A change
// notification starts (or restarts) a delay: 400 ms when the control has the
// focus, 2000 ms otherwise, so a burst of changes makes one refresh. While
// the control is busy (a drag out of it, a shell context menu, a label edit)
// a refresh is kept pending and runs once when the last busy spell ends. The
// control's own rename or new folder swallows the next notification.
#pragma once

#include "shell/ptshchange.h"
#include "shell/ptshutils.h"

#include "gui/extctrls.h"

#include <functional>
#include <memory>

class TPTShellRefresh {
public:
    // delayEnded runs when the delay after the last notification ends;
    // refresh runs a pending refresh when the control stops being busy.
    TPTShellRefresh(std::function<void()> delayEnded, std::function<void()> refresh);

    // A change notification reached the control.
    void Notified(bool focused);
    // True when the control is busy: the refresh asked for is kept pending.
    bool Defer();
    void BeginBusy() { ++m_busy; }
    void EndBusy();
    bool Pending() const { return m_pending; }
    bool Busy() const { return m_busy > 0; }

    bool Scheduled() const { return m_timer->Enabled(); }
    void Cancel() { m_timer->SetEnabled(false); }
    // Ends a scheduled delay at once (the refresh runs now).
    void RunScheduled();

    // Runs a change the control makes itself (a rename, a new folder): the
    // change notification it causes is swallowed, unless the change failed
    // (answered false) and causes none.
    bool OwnChange(const std::function<bool()>& change);

    // Set while the notification of the control's own change is awaited.
    bool IgnoreNextNotification = false;

    // The control's change thread, made on first need, posting message 1125
    // to the window; answered with no watch left, for the control to add
    // its own.
    TChangeHandlerThread& Watches(HWND window);
    // Watching switched on (install adds the control's watches) or off
    // (every watch goes).
    void SetWatching(bool on, const std::function<void()>& install);
    // Ends the change thread (the control goes).
    void EndWatching() { m_changeThread.reset(); }

private:
    std::unique_ptr<TChangeHandlerThread> m_changeThread;
    std::unique_ptr<TTimer> m_timer;
    std::function<void()> m_delayEnded;
    std::function<void()> m_refresh;
    int m_busy = 0;
    bool m_pending = false;
    // When the running delay's burst of notifications began.
    std::uint64_t m_burstStart = 0;
    static constexpr std::uint64_t kLongestBurstDelays = 4;
};

// Hands every item the enumeration gives (Next with S_OK) to take, which
// owns it from then on; the answer is the result that ended it (S_FALSE at
// the end of a complete enumeration).
HRESULT PTEnumerateItems(IEnumIDList* items, const std::function<void(LPITEMIDLIST)>& take);

// Takes out of both lists the items they share (found by a binary search of
// shown, which is sorted first), so that what stays in shown has vanished
// and what stays in found is new.
void PTSeparateChanges(TPTPidlList& shown, TPTPidlList& found);

// Fires a notification when a handler is set (a control's OnFillStart,
// OnFillComplete, OnFolderChanged).
inline void PTNotify(const TNotifyEvent& event, TObject* sender)
{
    if (event)
        event(sender);
}
