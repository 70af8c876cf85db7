/*
 * Connects OLE drag and drop to the hex editor: TZAZDropTarget passes each drag event on to the
 * editor's SupportsOLEData, ModifyOLEDropEffect, InsertOLEData and drag-cell display, and
 * TZAZDropSource tells OLE whether a drag started here goes on, drops or stops. The target must be
 * activated before drops reach it and is deactivated and released through Free. No exception
 * leaves a COM method; each turns into an HRESULT with DROPEFFECT_NONE.
 */
#include "hexedit/zazdragdrop.h"

#include "hexedit/zuradhexex.h"

#include "gui/forms.h"

// The constructor takes one reference, which Free gives back.
TZAZDropTarget::TZAZDropTarget(TZURadUvudodEx* editor) : m_editor(editor) { AddRef(); }

HRESULT TZAZDropTarget::QueryInterface(REFIID riid, void** ppv)
{
    return QueryFor(riid, ppv, {&IID_IUnknown, &IID_IDropTarget});
}

void TZAZDropTarget::SetActive(bool value)
{
    if (value == m_active)
        return;
    m_active = value;
    if (value) {
        // The handle is kept so that revocation uses the window that was registered.
        m_window = m_editor->Handle();
        OleCheck(RegisterDragDrop(m_window, this));
        // A strong external lock keeps the object alive while OLE holds it as a drop target.
        OleCheck(CoLockObjectExternal(this, TRUE, FALSE));
    } else {
        // The lock ends even when the registration is gone already.
        const HRESULT revoked = RevokeDragDrop(m_window);
        // Unlocking with last-unlock-releases TRUE lets OLE drop its connections; a revocation
        // error is raised before an unlock error.
        const HRESULT unlocked = CoLockObjectExternal(this, FALSE, TRUE);
        OleCheck(revoked);
        OleCheck(unlocked);
    }
}

void TZAZDropTarget::Free()
{
    // A destructor cannot raise: a failing revocation is let go.
    try {
        SetActive(false);
    } catch (...) {
    }
    Release();
}

HRESULT TZAZDropTarget::DragEnter(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect)
{
    if (!effect)
        return E_INVALIDARG;
    try {
        const TPoint p{point.x, point.y};
        // Any answer but S_OK from SupportsOLEData is passed back with no effect, and the drag
        // cell is not shown.
        const HRESULT supported = m_editor->SupportsOLEData(data, keyState, p, *effect, oleDrop);
        if (supported != S_OK) {
            *effect = DROPEFFECT_NONE;
            return supported;
        }
        m_editor->ModifyOLEDropEffect(keyState, p, *effect);
        const TPoint client = m_editor->ScreenToClient(p);
        m_editor->ShowDragCell(client.X, client.Y);
        return S_OK;
    } catch (...) {
        *effect = DROPEFFECT_NONE;
        return E_FAIL;
    }
}

HRESULT TZAZDropTarget::DragOver(DWORD keyState, POINTL point, DWORD* effect)
{
    if (!effect)
        return E_INVALIDARG;
    try {
        const TPoint p{point.x, point.y};
        // When the effect cannot be adjusted at this point, the cell is hidden and no effect is
        // offered, yet S_OK is returned so the drag goes on.
        if (SUCCEEDED(m_editor->ModifyOLEDropEffect(keyState, p, *effect))) {
            const TPoint client = m_editor->ScreenToClient(p);
            m_editor->ShowDragCell(client.X, client.Y);
        } else {
            *effect = DROPEFFECT_NONE;
            m_editor->HideDragCell();
        }
        return S_OK;
    } catch (...) {
        *effect = DROPEFFECT_NONE;
        return E_FAIL;
    }
}

HRESULT TZAZDropTarget::DragLeave()
{
    try {
        m_editor->HideDragCell();
    } catch (...) {
    }
    return S_OK;
}

HRESULT TZAZDropTarget::Drop(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect)
{
    if (!effect)
        return E_INVALIDARG;
    HRESULT result = E_FAIL;
    try {
        const TPoint p{point.x, point.y};
        result = m_editor->SupportsOLEData(data, keyState, p, *effect, oleDrop);
        // Each step runs only when the one before answered S_OK; the first other result is
        // returned.
        if (result == S_OK)
            result = m_editor->ModifyOLEDropEffect(keyState, p, *effect);
        if (result == S_OK)
            result = m_editor->InsertOLEData(data, keyState, p, *effect, oleDrop);
    } catch (const std::exception& e) {
        // Shown here: nothing may unwind through the drag loop.
        try {
            if (Application)
                Application->ShowException(e);
        } catch (...) {
        }
        result = E_FAIL;
    } catch (...) {
        result = E_FAIL;
    }
    if (result != S_OK)
        *effect = DROPEFFECT_NONE;
    // The cell is hidden on every path, success or failure.
    try {
        m_editor->HideDragCell();
    } catch (...) {
    }
    return result;
}

HRESULT TZAZDropSource::QueryInterface(REFIID riid, void** ppv)
{
    return QueryFor(riid, ppv, {&IID_IUnknown, &IID_IDropSource});
}

HRESULT TZAZDropSource::QueryContinueDrag(BOOL escapePressed, DWORD keyState)
{
    if (escapePressed)
        return DRAGDROP_S_CANCEL;
    // Escape cancels, releasing the left button drops, and otherwise the drag continues.
    return (keyState & MK_LBUTTON) ? S_OK : DRAGDROP_S_DROP;
}

HRESULT TZAZDropSource::GiveFeedback(DWORD effect)
{
    // The low three bits are copy, move and link; only none, copy alone or move alone (0 to 2) get
    // the default cursors, and values 3 to 7 answer E_INVALIDARG.
    return (effect & 7) >= 3 ? E_INVALIDARG : DRAGDROP_S_USEDEFAULTCURSORS;
}
