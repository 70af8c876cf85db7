/*
 * Ties the component-style controls to Qt widgets. Each control wraps one QWidget, and an
 * EventForwarder filter sends that widget's events to the control's virtual HandleEvent, which
 * turns them into MouseDown, KeyDown, Click and the other overridable handlers and their On
 * callbacks. A windowed control keeps a list of its child controls and lays out the aligned ones
 * in AlignControls. It does so when a child is added, removed, resized, shown or realigned, or
 * when its own client area resizes. Controls that ask for a handle are entered in a table, so
 * FindControl maps a handle back to its control until that control is destroyed.
 */
#include "controls.h"

#include "menus.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QWidget>

#include <algorithm>
#include <unordered_map>

namespace {

// Passes every event of a control's widget to the control's virtual HandleEvent; a true result
// stops the event before the widget gets it.
class EventForwarder : public QObject {
public:
    explicit EventForwarder(TControl* c) : control(c) {}
    bool eventFilter(QObject*, QEvent* e) override { return control->HandleEvent(e); }
    TControl* control;
};

// Relayouts a windowed control's aligned children when its client area resizes.
class ClientResizeWatcher : public QObject {
public:
    explicit ClientResizeWatcher(TWinControl* c) : control(c) {}
    // Always returns false, so the resize still reaches the client widget itself after the
    // children are laid out.
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Resize)
            control->AlignControls();
        return false;
    }
    TWinControl* control;
};

// Any button other than right or middle, extra buttons included, is reported as the left one.
TMouseButton ButtonFromQt(Qt::MouseButton b)
{
    return b == Qt::RightButton ? mbRight : b == Qt::MiddleButton ? mbMiddle : mbLeft;
}

// Cursors with no case here fall back to the arrow.
Qt::CursorShape CursorShape(TCursor c)
{
    switch (c) {
    case TCursor::crHourGlass: return Qt::WaitCursor;
    case TCursor::crHandPoint: return Qt::PointingHandCursor;
    case TCursor::crSizeWE: return Qt::SplitHCursor;
    case TCursor::crSizeNS: return Qt::SplitVCursor;
    case TCursor::crDrag: return Qt::DragMoveCursor;
    case TCursor::crIBeam: return Qt::IBeamCursor;
    default: return Qt::ArrowCursor;
    }
}

}

// The widget of a custom control: paints through the control's canvas.
class PaintWidget : public QWidget {
public:
    // WA_OpaquePaintEvent keeps Qt from erasing the background before paintEvent, so what Paint
    // leaves undrawn is not cleared.
    explicit PaintWidget(TCustomControl* c) : control(c) { setAttribute(Qt::WA_OpaquePaintEvent); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The canvas holds this stack-local painter only for the duration of Paint and is cleared
        // right after, so it never keeps a dangling painter.
        control->Canvas().SetPainter(&painter);
        control->Paint();
        control->Canvas().SetPainter(nullptr);
    }
    TCustomControl* control;
};

// Qt's key codes for letters, digits and F keys run in order, so these map by offset: Key_C gives
// 'C' and Key_F3 gives VK_F1 + 2. Keys neither in a range nor in the table give 0, which the key
// handlers treat as no virtual key.
WORD VirtualKeyFromQtKey(int k)
{
    if (k >= Qt::Key_A && k <= Qt::Key_Z)
        return static_cast<WORD>('A' + (k - Qt::Key_A));
    if (k >= Qt::Key_0 && k <= Qt::Key_9)
        return static_cast<WORD>('0' + (k - Qt::Key_0));
    if (k >= Qt::Key_F1 && k <= Qt::Key_F24)
        return static_cast<WORD>(VK_F1 + (k - Qt::Key_F1));
    struct Map {
        int qt;
        WORD vk;
    };
    static constexpr Map table[] = {
        {Qt::Key_Backspace, VK_BACK}, {Qt::Key_Tab, VK_TAB}, {Qt::Key_Return, VK_RETURN},
        {Qt::Key_Enter, VK_RETURN}, {Qt::Key_Shift, VK_SHIFT}, {Qt::Key_Control, VK_CONTROL},
        {Qt::Key_Alt, VK_MENU}, {Qt::Key_Escape, VK_ESCAPE}, {Qt::Key_Space, VK_SPACE},
        {Qt::Key_PageUp, VK_PRIOR}, {Qt::Key_PageDown, VK_NEXT}, {Qt::Key_End, VK_END},
        {Qt::Key_Home, VK_HOME}, {Qt::Key_Left, VK_LEFT}, {Qt::Key_Up, VK_UP}, {Qt::Key_Right, VK_RIGHT},
        {Qt::Key_Down, VK_DOWN}, {Qt::Key_Insert, VK_INSERT}, {Qt::Key_Delete, VK_DELETE},
        {Qt::Key_Menu, VK_APPS}, {Qt::Key_Plus, VK_ADD}, {Qt::Key_Minus, VK_SUBTRACT},
        {Qt::Key_Asterisk, VK_MULTIPLY},
    };
    for (const Map& m : table)
        if (m.qt == k)
            return m.vk;
    return 0;
}

// Key events pass 0 for the buttons, so only mouse events carry ssLeft, ssRight and ssMiddle.
TShiftState ShiftStateFromQt(int modifiers, int buttons)
{
    TShiftState s = 0;
    if (modifiers & Qt::ShiftModifier)
        s |= ssShift;
    if (modifiers & Qt::AltModifier)
        s |= ssAlt;
    if (modifiers & Qt::ControlModifier)
        s |= ssCtrl;
    if (buttons & Qt::LeftButton)
        s |= ssLeft;
    if (buttons & Qt::RightButton)
        s |= ssRight;
    if (buttons & Qt::MiddleButton)
        s |= ssMiddle;
    return s;
}

namespace {

// The controls whose window handle was asked for, by handle.
std::unordered_map<HWND, TControl*>& ControlsByHandle()
{
    // Filled by TControl::Handle and emptied by the destructor, so a handle maps to a control only
    // while that control exists.
    static std::unordered_map<HWND, TControl*> map;
    return map;
}

} // namespace

TControl* FindControl(HWND handle)
{
    // nullptr for a handle that no live control asked for.
    const auto it = ControlsByHandle().find(handle);
    return it == ControlsByHandle().end() ? nullptr : it->second;
}

TControl::TControl(TComponent* owner) : TComponent(owner) {}

TControl::~TControl()
{
    // Owned components are destroyed first, while the handle, the parent link and the widget still
    // exist.
    DestroyComponents();
    if (m_handle) {
        ControlsByHandle().erase(m_handle);
        DeallocateHWnd(m_handle);
    }
    if (m_parent)
        m_parent->RemoveControl(this);
    if (m_widget) {
        // The forwarder is removed before the widget goes, so events sent while the widget is torn
        // down do not reach this half-destroyed control.
        m_widget->removeEventFilter(m_filter.get());
        // The widget may already be gone with a parent widget that Qt freed.
        QPointer<QWidget> guard(m_widget);
        m_widget = nullptr;
        delete guard.data();
    }
}

QWidget* TControl::Widget() const { return m_widget; }

// Routes the widget's events to HandleEvent and keeps Qt from deleting the widget when it closes,
// since the destructor deletes it. The font becomes Tahoma 8 whatever the widget had, and later
// changes to the font go to FontChanged.
void TControl::SetWidget(QWidget* widget)
{
    m_widget = widget;
    m_filter = std::make_unique<EventForwarder>(this);
    widget->installEventFilter(m_filter.get());
    widget->setAttribute(Qt::WA_DeleteOnClose, false);
    m_font.FromQFont(widget->font());
    m_font.SetName("Tahoma");
    m_font.SetSize(8);
    widget->setFont(m_font.ToQFont());
    m_font.OnChange = [this](TObject*) { FontChanged(); };
}

void TControl::SetParent(TWinControl* parent)
{
    if (parent == m_parent)
        return;
    if (m_parent)
        m_parent->RemoveControl(this);
    m_parent = parent;
    if (!m_widget)
        return;
    // The geometry is put back after setParent. The widget is shown again only under a new parent,
    // since Qt hides a widget whose parent changes, so a detached control stays hidden.
    const QRect geometry = m_widget->geometry();
    m_widget->setParent(parent ? parent->ClientWidget() : nullptr);
    m_widget->setGeometry(geometry);
    if (parent) {
        parent->InsertControl(this);
        m_widget->setVisible(m_visible);
    }
}

void TControl::RequestRealign()
{
    // Only aligned controls make the parent lay out again; an alNone control keeps its own bounds.
    if (m_parent && m_align != alNone)
        m_parent->AlignControls();
}

void TControl::SetAlign(TAlign align)
{
    if (align == m_align)
        return;
    const TAlign previous = m_align;
    m_align = align;
    // AlignChanged gets the previous alignment while m_align already holds the new one, and the
    // parent lays out afterwards.
    AlignChanged(previous);
    if (m_parent)
        m_parent->AlignControls();
}

void TControl::SetVisible(bool visible)
{
    // Returns early when the flag is unchanged and the control either has no widget, has no
    // parent, or has a widget that already shows the right state.
    if (visible == m_visible && (!m_widget || m_widget->isVisibleTo(m_widget->parentWidget()) == visible || !m_parent))
        return;
    m_visible = visible;
    // A parentless widget is only ever hidden here, since showing it would make it a top-level
    // window.
    if (m_widget && (m_parent || !visible))
        m_widget->setVisible(visible);
    if (m_parent)
        m_parent->AlignControls();
}

bool TControl::Showing() const { return m_widget && m_widget->isVisible(); }

void TControl::SetEnabled(bool enabled)
{
    m_enabled = enabled;
    if (m_widget)
        m_widget->setEnabled(enabled);
}

int TControl::Left() const { return m_widget ? m_widget->x() : 0; }
int TControl::Top() const { return m_widget ? m_widget->y() : 0; }
int TControl::Width() const { return m_widget ? m_widget->width() : 0; }
int TControl::Height() const { return m_widget ? m_widget->height() : 0; }

void TControl::SetBounds(int left, int top, int width, int height)
{
    if (!m_widget)
        return;
    // Negative sizes are clamped to 0, so SetBounds(5, 5, -3, 20) gives a width of 0. An unchanged
    // rectangle returns early and starts no layout.
    const QRect r(left, top, std::max(0, width), std::max(0, height));
    if (r == m_widget->geometry())
        return;
    m_widget->setGeometry(r);
    // A windowed control lays out its own children at the new size first; then its parent lays out
    // if this control is aligned.
    if (auto* self = dynamic_cast<TWinControl*>(this))
        self->AlignControls();
    RequestRealign();
}

void TControl::SetCaption(const std::string& caption)
{
    // CaptionChanged runs only when the text really changes.
    if (caption == m_caption)
        return;
    m_caption = caption;
    CaptionChanged();
}

void TControl::CaptionChanged() {}

void TControl::SetHint(const std::string& hint)
{
    m_hint = hint;
    if (m_widget)
        m_widget->setToolTip(QString::fromStdString(hint));
}

void TControl::FontChanged()
{
    if (m_widget)
        m_widget->setFont(m_font.ToQFont());
}

void TControl::SetColor(TColor color)
{
    m_color = color;
    // Both the Window and Base roles take the colour, so plain and input widgets alike paint it,
    // and autofill makes the widget fill its background with it.
    if (m_widget) {
        QPalette pal = m_widget->palette();
        pal.setColor(QPalette::Window, ToQColor(color));
        pal.setColor(QPalette::Base, ToQColor(color));
        m_widget->setPalette(pal);
        m_widget->setAutoFillBackground(true);
    }
}

void TControl::SetCursor(TCursor cursor)
{
    m_cursor = cursor;
    if (m_widget)
        m_widget->setCursor(CursorShape(cursor));
}

void TControl::BringToFront()
{
    if (m_widget)
        m_widget->raise();
}

void TControl::SendToBack()
{
    if (m_widget)
        m_widget->lower();
}

void TControl::Invalidate()
{
    if (m_widget)
        m_widget->update();
}

void TControl::SetRedraw(bool on)
{
    if (m_widget)
        m_widget->setUpdatesEnabled(on);
}

void TControl::Repaint()
{
    if (m_widget)
        m_widget->repaint();
}

void TControl::Update()
{
    if (m_widget)
        m_widget->repaint();
}

TPoint TControl::ClientToScreen(TPoint p) const
{
    // Without a widget the point comes back unchanged.
    const QPoint q = m_widget ? m_widget->mapToGlobal(QPoint(p.X, p.Y)) : QPoint(p.X, p.Y);
    return {q.x(), q.y()};
}

TPoint TControl::ScreenToClient(TPoint p) const
{
    const QPoint q = m_widget ? m_widget->mapFromGlobal(QPoint(p.X, p.Y)) : QPoint(p.X, p.Y);
    return {q.x(), q.y()};
}

HWND TControl::Handle()
{
    // The handle is made on first request and entered in the table for FindControl; messages sent
    // to it reach WndProc.
    if (!m_handle) {
        m_handle = AllocateHWnd([this](TMessage& m) { WndProc(m); });
        ControlsByHandle()[m_handle] = this;
    }
    return m_handle;
}

void TControl::WndProc(TMessage&) {}

// Calls WndProc directly with a fresh message and returns the Result that the handler left in it.
LRESULT TControl::Perform(UINT msg, WPARAM wParam, LPARAM lParam)
{
    TMessage m;
    m.Msg = msg;
    m.WParam = wParam;
    m.LParam = lParam;
    WndProc(m);
    return m.Result;
}

void TControl::Click()
{
    if (OnClick)
        OnClick(this);
}

void TControl::DblClick()
{
    if (OnDblClick)
        OnDblClick(this);
}

void TControl::MouseDown(TMouseButton button, TShiftState shift, int x, int y)
{
    if (OnMouseDown)
        OnMouseDown(this, button, shift, x, y);
}

void TControl::MouseUp(TMouseButton button, TShiftState shift, int x, int y)
{
    if (OnMouseUp)
        OnMouseUp(this, button, shift, x, y);
}

void TControl::MouseMove(TShiftState shift, int x, int y)
{
    if (OnMouseMove)
        OnMouseMove(this, shift, x, y);
}

void TControl::Resize()
{
    if (OnResize)
        OnResize(this);
}

void TControl::ContextPopup(TPoint pos, bool& handled)
{
    if (OnContextPopup)
        OnContextPopup(this, pos, handled);
}

// Returns false for every event except a context menu that was handled, so the widget still does
// its own processing of mouse and resize events.
bool TControl::HandleEvent(QEvent* e)
{
    switch (e->type()) {
    case QEvent::MouseButtonPress: {
        auto* m = static_cast<QMouseEvent*>(e);
        MouseDown(ButtonFromQt(m->button()), ShiftStateFromQt(m->modifiers(), m->buttons()),
            m->position().toPoint().x(), m->position().toPoint().y());
        return false;
    }
    case QEvent::MouseButtonRelease: {
        auto* m = static_cast<QMouseEvent*>(e);
        const QPoint p = m->position().toPoint();
        MouseUp(ButtonFromQt(m->button()), ShiftStateFromQt(m->modifiers(), m->buttons()), p.x(), p.y());
        // A click is a left-button release that lands inside the widget; it is skipped when
        // m_widgetClicks is set.
        if (!m_widgetClicks && m->button() == Qt::LeftButton && m_widget && m_widget->rect().contains(p))
            Click();
        return false;
    }
    case QEvent::MouseButtonDblClick:
        DblClick();
        return false;
    case QEvent::MouseMove: {
        auto* m = static_cast<QMouseEvent*>(e);
        MouseMove(ShiftStateFromQt(m->modifiers(), m->buttons()), m->position().toPoint().x(),
            m->position().toPoint().y());
        return false;
    }
    case QEvent::Resize:
        Resize();
        return false;
    case QEvent::ContextMenu: {
        auto* c = static_cast<QContextMenuEvent*>(e);
        bool handled = false;
        const TPoint pos{c->pos().x(), c->pos().y()};
        ContextPopup(pos, handled);
        // Only when no OnContextPopup handler took the event does an AutoPopup menu open, at the
        // pointer's position in screen coordinates; the event is then eaten so Qt does not handle
        // it too.
        if (!handled && PopupMenu && PopupMenu->AutoPopup) {
            CancelMode();
            PopupMenu->PopupComponent = this;
            const TPoint screen = ClientToScreen(pos);
            PopupMenu->Popup(screen.X, screen.Y);
            handled = true;
        }
        return handled;
    }
    default:
        return false;
    }
}

TWinControl::TWinControl(TComponent* owner) : TControl(owner) {}

TWinControl::~TWinControl()
{
    // The loop below walks a copy of m_controls, because each SetParent(nullptr) calls
    // RemoveControl, which erases from that list.
    DestroyComponents();
    // Children that belong to other owners outlive this parent's widget only
    // as orphans: detach them first.
    for (TControl* c : std::vector<TControl*>(m_controls))
        c->SetParent(nullptr);
    if (m_clientFilter && ClientWidget())
        ClientWidget()->removeEventFilter(m_clientFilter.get());
}

QWidget* TWinControl::ClientWidget() const { return Widget(); }

void TWinControl::InsertControl(TControl* control)
{
    // The resize watcher is installed once, with the first child, so a windowed control without
    // children carries no watcher.
    if (!m_clientFilter && ClientWidget()) {
        m_clientFilter = std::make_unique<ClientResizeWatcher>(this);
        ClientWidget()->installEventFilter(m_clientFilter.get());
    }
    m_controls.push_back(control);
    // ControlInserted already finds the new control in m_controls, and it runs before the layout.
    ControlInserted(control);
    AlignControls();
}

void TWinControl::RemoveControl(TControl* control)
{
    m_controls.erase(std::remove(m_controls.begin(), m_controls.end(), control), m_controls.end());
    AlignControls();
}

void TWinControl::AlignControls()
{
    QWidget* client = ClientWidget();
    // m_aligning blocks re-entry, since placing a child can lead back here, for instance through a
    // resize handler that calls SetBounds.
    if (!client || m_aligning)
        return;
    m_aligning = true;
    // The area shrinks as each edge is filled, in the order top, bottom, left, right and then
    // client. QRect's right() and bottom() are inclusive, hence the +1 below.
    QRect area = client->contentsRect();
    // Within one alignment the control nearer the edge goes first; ties keep
    // the order in which the controls were placed.
    auto byEdge = [&](TAlign align) {
        std::vector<TControl*> list;
        for (TControl* c : m_controls)
            if (c->Align() == align && c->Visible() && c->Widget())
                list.push_back(c);
        // For bottom and right the far edge decides, so the control lying closest to the bottom or
        // right edge is placed first, nearest that edge.
        std::stable_sort(list.begin(), list.end(), [align](TControl* a, TControl* b) {
            switch (align) {
            case alTop: return a->Top() < b->Top();
            case alBottom: return a->Top() + a->Height() > b->Top() + b->Height();
            case alLeft: return a->Left() < b->Left();
            case alRight: return a->Left() + a->Width() > b->Left() + b->Width();
            default: return false;
            }
        });
        return list;
    };
    // Hidden widgets get their resize events only when shown, so nested
    // windowed controls are laid out here directly.
    auto place = [](TControl* c, int x, int y, int w, int h) {
        // Sizes are clamped to 0, and an unchanged rectangle is skipped so it starts no nested
        // layout.
        const QRect r(x, y, std::max(0, w), std::max(0, h));
        if (c->Widget()->geometry() == r)
            return;
        c->Widget()->setGeometry(r);
        if (auto* win = dynamic_cast<TWinControl*>(c))
            win->AlignControls();
    };
    for (TControl* c : byEdge(alTop)) {
        place(c, area.left(), area.top(), area.width(), c->Height());
        area.setTop(area.top() + c->Height());
    }
    for (TControl* c : byEdge(alBottom)) {
        // Take a contents rect from 0 to 99 high. A 20-high top control sits at y 0 and leaves the
        // top at 20. A 10-high bottom control sits at 99 + 1 - 10 = 90 and leaves the bottom at
        // 89, so a client control gets y 20 and height 70.
        place(c, area.left(), area.bottom() + 1 - c->Height(), area.width(), c->Height());
        area.setBottom(area.bottom() - c->Height());
    }
    for (TControl* c : byEdge(alLeft)) {
        place(c, area.left(), area.top(), c->Width(), area.height());
        area.setLeft(area.left() + c->Width());
    }
    for (TControl* c : byEdge(alRight)) {
        place(c, area.right() + 1 - c->Width(), area.top(), c->Width(), area.height());
        area.setRight(area.right() - c->Width());
    }
    // Each alClient control gets the whole remaining area, so several of them overlap.
    for (TControl* c : byEdge(alClient))
        place(c, area.left(), area.top(), area.width(), area.height());
    m_aligning = false;
}

void TWinControl::SetFocus()
{
    if (Widget())
        Widget()->setFocus(Qt::OtherFocusReason);
}

void TWinControl::FocusWindow()
{
    if (!Widget())
        return;
    // Unlike SetFocus, this makes the widget's window the active one before moving the focus into
    // it.
    Widget()->activateWindow();
    Widget()->setFocus(Qt::ActiveWindowFocusReason);
}

bool TWinControl::Focused() const { return Widget() && Widget()->hasFocus(); }

// isVisible is false while any ancestor is hidden, so a control on a hidden page cannot take the
// focus.
bool TWinControl::CanFocus() const { return Widget() && Widget()->isVisible() && Widget()->isEnabled(); }

void TWinControl::KeyDown(WORD& key, TShiftState shift)
{
    if (OnKeyDown)
        OnKeyDown(this, key, shift);
}

void TWinControl::KeyUp(WORD& key, TShiftState shift)
{
    if (OnKeyUp)
        OnKeyUp(this, key, shift);
}

void TWinControl::KeyPress(char& key)
{
    if (OnKeyPress)
        OnKeyPress(this, key);
}

void TWinControl::DoEnter()
{
    if (OnEnter)
        OnEnter(this);
}

void TWinControl::DoExit()
{
    if (OnExit)
        OnExit(this);
}

bool TWinControl::HandleEvent(QEvent* e)
{
    switch (e->type()) {
    case QEvent::KeyPress: {
        auto* k = static_cast<QKeyEvent*>(e);
        // A key with no virtual key skips KeyDown but can still produce a KeyPress.
        WORD key = VirtualKeyFromQtKey(k->key());
        const TShiftState shift = ShiftStateFromQt(k->modifiers(), 0);
        if (key)
            KeyDown(key, shift);
        // A KeyDown handler that sets key to 0 consumes a mapped key: the event stops, and no
        // KeyPress follows.
        if (key == 0 && VirtualKeyFromQtKey(k->key()) != 0)
            return true;
        const QString text = k->text();
        // KeyPress gets only single ASCII characters typed without Ctrl; a handler that sets the
        // character to 0 likewise stops the event.
        if (text.size() == 1 && text[0].unicode() < 0x80 && !(shift & ssCtrl)) {
            char c = static_cast<char>(text[0].unicode());
            KeyPress(c);
            if (c == 0)
                return true;
        }
        return false;
    }
    case QEvent::KeyRelease: {
        auto* k = static_cast<QKeyEvent*>(e);
        WORD key = VirtualKeyFromQtKey(k->key());
        if (key)
            KeyUp(key, ShiftStateFromQt(k->modifiers(), 0));
        return false;
    }
    case QEvent::FocusIn:
        DoEnter();
        return false;
    case QEvent::FocusOut:
        DoExit();
        return false;
    default:
        // Mouse, resize and context-menu events go to the base handling.
        return TControl::HandleEvent(e);
    }
}

TCustomControl::TCustomControl(TComponent* owner) : TWinControl(owner)
{
    auto* w = new PaintWidget(this);
    // StrongFocus lets the control take the focus by Tab and by click, so its key handlers can
    // run.
    w->setFocusPolicy(Qt::StrongFocus);
    SetWidget(w);
}

void TCustomControl::Paint()
{
    if (OnPaint)
        OnPaint(this);
}

void TCustomControl::PaintTo(TBitmap& bitmap)
{
    // A fresh white image each time: what the control leaves unpainted shows.
    bitmap.SetSize(0, 0);
    bitmap.SetSize(Width(), Height());
    // Paint draws into the bitmap's image through the same canvas that PaintWidget uses on screen.
    QPainter painter(&bitmap.Image());
    m_canvas.SetPainter(&painter);
    Paint();
    m_canvas.SetPainter(nullptr);
}
