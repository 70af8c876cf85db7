/*
 * Runs an in-place line edit over a tree or list item's label, and routes a list view's keys to
 * the control before the view acts on them. Begin creates a QLineEdit as a child of the control's
 * widget and installs a BoxFilter, which turns Enter, Return, Escape and loss of focus into
 * Finish. Finish reads the text, schedules the box's deletion, returns the focus to the control
 * and only then calls the Done callback. The State's finishing flag makes Active false while
 * Finish runs, so nothing that reaches Finish during the teardown can run it twice.
 * RouteListViewKeys installs a ViewKeyRouter on each item view.
 */
#include "itemedit.h"

#include "rtl/unicode.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTreeWidget>

// The box is a QPointer, so it reads null if Qt deletes the box along with its parent widget.
struct TLabelEditor::State {
    QPointer<QLineEdit> box;
    Done done;
    std::unique_ptr<QObject> filter;
    // True only while Finish is tearing the edit down; Active and Box treat the editor as idle
    // then.
    bool finishing = false;
};

namespace {

class BoxFilter : public QObject {
public:
    explicit BoxFilter(TLabelEditor* editor) : m_editor(editor) {}
    // Enter, Return and Escape are consumed after finishing the edit; a focus-out accepts the text
    // but is still passed on to the box.
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(e)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
                m_editor->Finish(key != Qt::Key_Escape);
                return true;
            }
        } else if (e->type() == QEvent::FocusOut) {
            m_editor->Finish(true);
        }
        return false;
    }

private:
    TLabelEditor* m_editor;
};

// Hands key events of an item view to the control first.
class ViewKeyRouter : public QObject {
public:
    ViewKeyRouter(TCustomListView* list, QObject* parent) : QObject(parent), m_list(list) {}
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        // Anything other than a key event reaches the view untouched.
        if (e->type() != QEvent::KeyPress && e->type() != QEvent::KeyRelease)
            return false;
        // Moving through the rows stays the view's own, as it always was.
        switch (static_cast<QKeyEvent*>(e)->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            return false;
        default:
            break;
        }
        if (m_list->HandleEvent(e))
            return true;
        // The view acts on what is left; a key it ignores stops here, so the
        // control does not see it a second time on its way up.
        watched->event(e);
        e->accept();
        return true;
    }

private:
    TCustomListView* m_list;
};

} // namespace

TLabelEditor::TLabelEditor() : m_state(std::make_unique<State>()) {}

TLabelEditor::~TLabelEditor()
{
    // The filter is removed before deleting, so the box's deletion does not route events through a
    // filter whose editor is being destroyed.
    if (m_state->box) {
        m_state->box->removeEventFilter(m_state->filter.get());
        delete m_state->box.data();
    }
}

bool TLabelEditor::Begin(TWinControl* control, TRect rect, const std::string& text, Done done)
{
    // An edit already running, or a control with no widget, leaves everything as it was.
    if (Active() || !control || !control->Widget())
        return false;
    auto* box = new QLineEdit(control->Widget());
    box->setFrame(true);
    // A name's bytes that are no UTF-8 stay in the box as they are (as
    // unpaired surrogates), so that a rename changes only what is typed.
    box->setText(QString::fromStdU16String(Utf8ToUtf16KeepingBytes(text)));
    box->selectAll();
    // The box is at least its natural height and is centred on the label: a 16-pixel label with a
    // 22-pixel hint gives a top of rect.Top + (16 - 22) / 2, which is rect.Top - 3.
    const int height = std::max(rect.Bottom - rect.Top, box->sizeHint().height());
    // The widest of three bounds: the label plus 40, 120 pixels, or the text plus 24, so short
    // labels still get a usable box.
    const int width = std::max({rect.Right - rect.Left + 40, 120, box->fontMetrics().horizontalAdvance(box->text()) + 24});
    box->setGeometry(rect.Left, rect.Top + (rect.Bottom - rect.Top - height) / 2, width, height);
    m_state->box = box;
    m_state->done = std::move(done);
    m_state->filter = std::make_unique<BoxFilter>(this);
    m_state->finishing = false;
    box->installEventFilter(m_state->filter.get());
    box->show();
    box->raise();
    // With the focus in the box, typing goes straight into it, and a later focus-out ends the
    // edit.
    box->setFocus(Qt::OtherFocusReason);
    return true;
}

bool TLabelEditor::Active() const { return m_state->box && !m_state->finishing; }

QLineEdit* TLabelEditor::Box() const { return Active() ? m_state->box.data() : nullptr; }

void TLabelEditor::Finish(bool accept)
{
    if (!Active())
        return;
    m_state->finishing = true;
    QLineEdit* box = m_state->box;
    // The text is taken before the box is hidden and deleted.
    const std::string text = Utf16ToUtf8KeepingBytes(box->text().toStdU16String());
    box->removeEventFilter(m_state->filter.get());
    QWidget* owner = box->parentWidget();
    box->hide();
    // Deleted later rather than now, since Finish is often called from inside the box's own event
    // filter.
    box->deleteLater();
    m_state->box = nullptr;
    if (owner && !owner->hasFocus())
        owner->setFocus(Qt::OtherFocusReason);
    // The callback is moved out and the state is cleared before it runs, so the callback may call
    // Begin for a new edit.
    Done done = std::move(m_state->done);
    m_state->done = nullptr;
    m_state->finishing = false;
    if (done)
        done(accept, text);
}

TRect TreeNodeLabelRect(TCustomTreeView& tree, TTreeNode* node) { return tree.NodeRect(node, true); }

TRect ListItemLabelRect(TCustomListView& list, TListItem* item)
{
    auto* view = static_cast<QAbstractItemView*>(list.ActiveView());
    // A null item, or one the list does not hold, gives an empty rectangle.
    const int row = item ? list.Items().IndexOf(item) : -1;
    if (!view || row < 0)
        return {};
    QRect r = view->visualRect(view->model()->index(row, 0));
    // visualRect is in viewport coordinates; this maps it into the coordinates of the view's
    // parent widget.
    r.moveTopLeft(view->viewport()->mapTo(view->parentWidget(), r.topLeft()));
    // The name stands right of the small icon in the report and list styles.
    if (list.ViewStyle() == TViewStyle::vsReport || list.ViewStyle() == TViewStyle::vsList)
        r.setLeft(r.left() + 20);
    // Qt's right and bottom are inclusive, hence the +1 for the exclusive TRect.
    return Rect(r.left(), r.top(), r.right() + 1, r.bottom() + 1);
}

void RouteListViewKeys(TCustomListView& list)
{
    QWidget* stack = list.Widget();
    if (!stack)
        return;
    // Only direct children of the control's widget are routed; each router is parented to its view
    // and is destroyed with it.
    for (QAbstractItemView* view : stack->findChildren<QAbstractItemView*>(Qt::FindDirectChildrenOnly))
        view->installEventFilter(new ViewKeyRouter(&list, view));
}
