/*
 * Hands each OLE drop-target call on a control's window to the control's owner interface, turning
 * exceptions into E_FAIL with no effect. It also keeps that target registered while drops are on,
 * and drives another folder's target through a hover or a full drop. It starts drags with a drop
 * source for the pressed button and paces autoscroll on the program's clock. The registration's
 * window handle is its only state, and Active reads it.
 */
#include "shell/ptshdragdrop.h"

#include "shell/ptshutils.h"
#include "shell/shldragdrop.h"

#include "rtl/clock.h"
#include "gui/forms.h"

HRESULT TPTShellDropTarget::QueryInterface(REFIID riid, void** ppv)
{
    return QueryFor(riid, ppv, {&IID_IUnknown, &IID_IDropTarget});
}

namespace {
// A null effect pointer is refused before the owner runs. Any exception clears the effect, so the
// caller never acts on a half-set one.
template <class Call> HRESULT Guarded(DWORD* effect, Call call)
{
    if (!effect)
        return E_INVALIDARG;
    try {
        return call(*effect);
    } catch (...) {
        *effect = DROPEFFECT_NONE;
        return E_FAIL;
    }
}
} // namespace

HRESULT TPTShellDropTarget::DragEnter(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect)
{
    return Guarded(effect, [&](DWORD& e) { return m_owner.OnDropTarget_DragEnter(data, keyState, point, e); });
}

HRESULT TPTShellDropTarget::DragOver(DWORD keyState, POINTL point, DWORD* effect)
{
    return Guarded(effect, [&](DWORD& e) { return m_owner.OnDropTarget_DragOver(keyState, point, e); });
}

// DragLeave has no effect to clear, so only the result is mapped.
HRESULT TPTShellDropTarget::DragLeave()
{
    try {
        return m_owner.OnDropTarget_DragLeave();
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT TPTShellDropTarget::Drop(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect)
{
    return Guarded(effect, [&](DWORD& e) { return m_owner.OnDropTarget_Drop(data, keyState, point, e); });
}

TPTShellDropRegistration::TPTShellDropRegistration(IPTShellDropOwner& owner) : m_target(new TPTShellDropTarget(owner)) {}

TPTShellDropRegistration::~TPTShellDropRegistration()
{
    // A destructor cannot raise: a registration already gone is let go.
    if (m_window)
        RevokeDragDrop(m_window);
}

void TPTShellDropRegistration::SetActive(bool active, HWND window)
{
    if (active == Active())
        return;
    if (active) {
        // m_window is set only after RegisterDragDrop succeeds; if OleCheck raises, the
        // registration stays inactive.
        OleCheck(RegisterDragDrop(window, m_target.Get()));
        m_window = window;
    } else {
        // m_window is cleared before revoking, so a failing revoke still leaves the registration
        // inactive and the destructor won't revoke again.
        const HWND was = m_window;
        m_window = 0;
        OleCheck(RevokeDragDrop(was));
    }
}

HRESULT PTShellHover(IDropTarget* target, IDataObject* data, DWORD keyState, POINTL point, DWORD& effect)
{
    const DWORD offered = effect;
    const HRESULT entered = target->DragEnter(data, keyState, point, &effect);
    if (entered != S_OK) {
        target->DragLeave();
        effect = DROPEFFECT_NONE;
        return entered;
    }
    // DragEnter may have narrowed effect, so DragOver is asked about the full offer again.
    effect = offered;
    const HRESULT answer = target->DragOver(keyState, point, &effect);
    if (answer != S_OK)
        effect = DROPEFFECT_NONE;
    // Both paths end the hover with DragLeave.
    target->DragLeave();
    return answer;
}

HRESULT PTShellDropOn(IDropTarget* target, IDataObject* data, DWORD keyState, DWORD enterKeys, POINTL point,
    DWORD& effect)
{
    keyState |= enterKeys & (MK_LBUTTON | MK_RBUTTON);
    // Enter and over run on a scratch copy with their answers ignored, so Drop sees only the
    // caller's offer as narrowed by the data. For example, COPY|MOVE offered on data that allows
    // COPY gives COPY.
    DWORD scratch = effect;
    target->DragEnter(data, keyState, point, &scratch);
    scratch = effect;
    target->DragOver(keyState, point, &scratch);
    effect &= GetDataObjectEffects(data);
    TScreenCursorGuard hourglass;
    return target->Drop(data, keyState, point, &effect);
}

HRESULT PTShellRunDrag(IDataObject* data, DWORD okEffects, int button, DWORD& effect)
{
    TComPtr<IDropSource> source(new TShellDropSource(button));
    effect = DROPEFFECT_NONE;
    return DoDragDrop(data, source.Get(), okEffects, &effect);
}

void TPTShellAutoscroll::Start() { m_last = CurrentClock().NowMs(); }

bool TPTShellAutoscroll::Step(int x, int y, int width, int height, const std::function<bool(int, int)>& scroll)
{
    const std::uint64_t now = CurrentClock().NowMs();
    // The subtraction is unsigned, and a step exactly one delay after the last is still refused.
    if (now - m_last <= static_cast<std::uint64_t>(PTSH_AUTOSCROLL_MINDELAY_MS))
        return false;
    const int horizontal = x < PTSH_AUTOSCROLL_THRESHOLD_X ? -1 : x > width - PTSH_AUTOSCROLL_THRESHOLD_X ? 1 : 0;
    const int vertical = y < PTSH_AUTOSCROLL_THRESHOLD_Y ? -1 : y > height - PTSH_AUTOSCROLL_THRESHOLD_Y ? 1 : 0;
    // scroll is called only when the point lies in an edge zone.
    const bool moved = (horizontal || vertical) && scroll(horizontal, vertical);
    // The pace restarts after every step past the delay, even when nothing moved.
    m_last = now;
    return moved;
}
