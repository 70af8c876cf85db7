/*
 * Wraps a QTreeWidget as a tree control whose TTreeNode objects each own one QTreeWidgetItem; the
 * item's UserRole data points back to its node. Nodes are owned by unique_ptr lists (m_roots or a
 * parent's m_children), and each node's m_siblings points at the list that holds it, which is how
 * DeleteNode finds what to erase. A viewport filter turns presses and releases into NM_CLICK and
 * NM_RCLICK notifications and drag starts, and it sends the pre-paint notification before each
 * paint. The delegate reads that answer to decide whether each row gets its own custom-draw
 * notification. Qt's currentItemChanged and itemExpanded signals feed CurrentChanged and
 * ItemExpanded, which keep m_selected and raise OnChange, OnExpanding and OnExpanded.
 */
#include "treeview.h"
#include "dragstart_p.h"

#include "scrollstep_p.h"
#include "shell/shellicons_qt.h"

#include <QEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>
#include <QStyledItemDelegate>
#include <QTreeWidget>

#include <algorithm>

// Holds the answer to the last pre-paint notification, shared through m_paint between the viewport
// filter that sets it and the delegate that reads it for each row.
struct TCustomTreeView::Paint {
    LRESULT prepaint = 0;
};

// Announces clicks before the view acts on them and starts each paint with
// the pre-paint notification.
class TreeViewportFilter : public QObject {
public:
    explicit TreeViewportFilter(TCustomTreeView* c) : control(c) {}
    bool eventFilter(QObject* viewport, QEvent* e) override
    {
        // The drag detector sees every viewport event first, and an event it consumes never
        // reaches the view, because a filter returning true stops it.
        if (dragStart.Watch(*control, viewport, e))
            return true;
        switch (e->type()) {
        case QEvent::Paint: {
            // Stored before Qt paints the rows, so every delegate paint in this pass reads the
            // same answer; returning false lets the viewport paint as usual.
            control->m_paint->prepaint = SendPrePaint<NMTVCUSTOMDRAW>(*control);
            return false;
        }
        case QEvent::Resize:
            // oldSize is the viewport's size before this resize; returning false still lets the
            // view handle the resize.
            KeepSelectedInView(static_cast<QResizeEvent*>(e)->oldSize());
            return false;
        case QEvent::MouseButtonPress: {
            auto* m = static_cast<QMouseEvent*>(e);
            // p is in viewport coordinates; c is mapped to the tree widget's coordinates, which
            // the notifications use.
            const QPoint p = m->position().toPoint();
            const QPoint c = control->TreeWidget()->viewport()->mapTo(control->TreeWidget(), p);
            // Only a left press is announced here; WndProc turns NM_CLICK into Click.
            if (m->button() == Qt::LeftButton)
                Notify(NM_CLICK, c);
            // Any button other than left and right is reported as mbMiddle.
            control->MouseDown(m->button() == Qt::LeftButton ? mbLeft : m->button() == Qt::RightButton ? mbRight : mbMiddle,
                ShiftStateFromQt(m->modifiers(), m->buttons()), p.x(), p.y());
            // The right button selects nothing when pressed: it may start a
            // drag of the node under it, and its click comes with the release.
            return m->button() == Qt::RightButton;
        }
        case QEvent::MouseButtonRelease: {
            auto* m = static_cast<QMouseEvent*>(e);
            const QPoint c = control->TreeWidget()->viewport()->mapTo(control->TreeWidget(), m->position().toPoint());
            // A right click is a press and release that started no drag, as
            // on the desktop: it selects the node with RightClickSelect and
            // is announced (the shell tree's menu opens then).
            if (m->button() == Qt::RightButton && !dragStart.Started()) {
                // GetNodeAt expects widget coordinates, hence c rather than the viewport point.
                if (control->RightClickSelect)
                    if (TTreeNode* node = control->GetNodeAt(c.x(), c.y()))
                        control->SetSelected(node);
                // Announced even when no node lies under the point.
                Notify(NM_RCLICK, c);
            }
            control->MouseUp(m->button() == Qt::LeftButton ? mbLeft : m->button() == Qt::RightButton ? mbRight : mbMiddle,
                ShiftStateFromQt(m->modifiers(), m->buttons()), c.x(), c.y());
            // Swallowing the right release as well as the press keeps Qt from acting on either
            // half of the right click.
            return m->button() == Qt::RightButton;
        }
        case QEvent::MouseButtonDblClick:
            // Returning false lets Qt also see the double click, which expands or collapses the
            // row because the constructor enables expandsOnDoubleClick.
            control->DblClick();
            return false;
        default:
            return false;
        }
    }
    // Sends the notification synchronously through Perform; nm lives on the stack, so its address
    // is valid only during that call.
    void Notify(UINT code, QPoint client)
    {
        NMMOUSE_PT nm;
        nm.hdr.hwndFrom = control->Handle();
        nm.hdr.code = code;
        nm.pt = Point(client.x(), client.y());
        control->Perform(CN_NOTIFY, 0, reinterpret_cast<LPARAM>(&nm));
    }
    // A window that gets its final size after the selected node was scrolled
    // into view (the window manager's frame, a scroll bar that appears) would
    // leave that node cut at the bottom edge: a node that was wholly in view
    // before the viewport shrank is brought back into view once the view has
    // laid itself out for the new size.
    void KeepSelectedInView(const QSize& oldSize)
    {
        QTreeWidget* tree = control->TreeWidget();
        QTreeWidgetItem* current = tree->currentItem();
        // A current item and a valid previous size are both needed to compare against the old
        // viewport.
        if (!current || !oldSize.isValid())
            return;
        const QRect r = tree->visualItemRect(current);
        // Only a row wholly inside the old viewport qualifies. For example, with an old height of
        // 300, a row spanning 280 to 299 qualifies; if the viewport shrinks to 290, that row is
        // cut and is scrolled back.
        if (r.isEmpty() || r.top() < 0 || r.bottom() >= oldSize.height())
            return;
        // A zero-delay timer runs after the view has laid itself out for the new size; using tree
        // as the context drops the call if the tree is destroyed first.
        QTimer::singleShot(0, tree, [tree, current] {
            // The current item may have changed before the timer fires; only the same item is
            // scrolled to.
            if (tree->currentItem() != current)
                return;
            const QRect now = tree->visualItemRect(current);
            if (!now.isEmpty() && (now.top() < 0 || now.bottom() >= tree->viewport()->height()))
                tree->scrollToItem(current);
        });
    }
    TCustomTreeView* control;
    DragStartDetector dragStart {TVN_BEGINDRAG, TVN_BEGINRDRAG};
};

// Paints nodes after asking the control how.
class TreeDrawDelegate : public QStyledItemDelegate {
public:
    TreeDrawDelegate(TCustomTreeView* c, QObject* parent) : QStyledItemDelegate(parent), control(c) {}
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        // Runs after ShowDropTarget has adjusted the state, so the icon choice below follows the
        // drop target when a drag is under way.
        QStyledItemDelegate::initStyleOption(option, index);
        TTreeNode* node = TCustomTreeView::NodeOf(control->TreeWidget()->itemFromIndex(index));
        ShowDropTarget(*option, node);
        if (!node || !control->Images)
            return;
        const bool selected = option->state & QStyle::State_Selected;
        // A negative index means the node shows no icon.
        const int image = selected ? node->SelectedIndex : node->ImageIndex;
        if (image < 0)
            return;
        // OverlayIndex is passed as OverlayIndex + 1, so an OverlayIndex of -1 gives 0.
        option->icon = ShellImageListIcon(control->Images, image, static_cast<UINT>(node->OverlayIndex + 1));
        option->features |= QStyleOptionViewItem::HasDecoration;
        option->decorationSize = QSize(16, 16);
    }
    // While a drag shows a node as its target, that node looks selected and
    // the selected one does not.
    void ShowDropTarget(QStyleOptionViewItem& option, TTreeNode* node) const
    {
        // With no drop target, Qt's own selection state is left as it is.
        if (!control->m_dropTarget)
            return;
        if (node == control->m_dropTarget)
            option.state |= QStyle::State_Selected;
        else
            option.state &= ~QStyle::State_Selected;
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& optionIn, const QModelIndex& index) const override
    {
        // An invalid index yields no node, and such a row is painted plainly below.
        TTreeNode* node = index.isValid() ? TCustomTreeView::NodeOf(control->TreeWidget()->itemFromIndex(index)) : nullptr;
        QStyleOptionViewItem option(optionIn);
        ShowDropTarget(option, node);
        if (node) {
            // Images are asked for when a node is first drawn.
            control->GetImageIndex(node);
            control->GetSelectedIndex(node);
        }
        // opt receives the changes for drawing (disabled look for Cut nodes, a new font, colours),
        // while option keeps the original selected state and rect.
        QStyleOptionViewItem opt(option);
        if (node && node->Cut)
            opt.state &= ~QStyle::State_Enabled;
        // Per-row notifications are sent only when the pre-paint answer set CDRF_NOTIFYITEMDRAW.
        if (!node || !(control->m_paint->prepaint & CDRF_NOTIFYITEMDRAW)) {
            QStyledItemDelegate::paint(painter, opt, index);
            return;
        }
        const bool selected = option.state & QStyle::State_Selected;
        // The draw context is handed over as hdc so a handler can change its font; the handler
        // signals that change with CDRF_NEWFONT.
        TDrawContext dc;
        dc.Painter = painter;
        dc.Font.Assign(control->Font());
        dc.TextColor = FromQColor(option.palette.color(QPalette::Text));
        dc.BkColor = FromQColor(option.palette.color(QPalette::Base));
        NMTVCUSTOMDRAW nm;
        nm.nmcd.hdr.hwndFrom = control->Handle();
        nm.nmcd.hdr.code = NM_CUSTOMDRAW;
        nm.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
        nm.nmcd.hdc = &dc;
        const QRect r = option.rect;
        // Qt's right and bottom edges are inclusive, the RECT's are exclusive. For example, a
        // QRect at left 0 with width 100 has right 99, which gives an rc right of 100.
        nm.nmcd.rc = Rect(r.left(), r.top(), r.right() + 1, r.bottom() + 1);
        // dwItemSpec carries the node pointer and lItemlParam carries its Data.
        nm.nmcd.dwItemSpec = reinterpret_cast<ULONG_PTR>(node);
        nm.nmcd.uItemState = selected ? CDIS_SELECTED : 0;
        nm.nmcd.lItemlParam = reinterpret_cast<LPARAM>(node->Data);
        nm.clrText = dc.TextColor;
        nm.clrTextBk = dc.BkColor;
        nm.iLevel = node->Level();
        // The defaults are kept so that only colours the handler actually changed are applied.
        const COLORREF defaultText = nm.clrText, defaultBk = nm.clrTextBk;
        const LRESULT answer = control->Perform(CN_NOTIFY, 0, reinterpret_cast<LPARAM>(&nm));
        if (answer & CDRF_SKIPDEFAULT)
            return;
        if (answer & CDRF_NEWFONT)
            opt.font = dc.Font.ToQFont();
        // Selected rows keep the style's selection colours; handler colours are ignored for them.
        if (!selected) {
            if (nm.clrText != defaultText) {
                opt.palette.setColor(QPalette::Text, ToQColor(nm.clrText));
                opt.palette.setColor(QPalette::WindowText, ToQColor(nm.clrText));
            }
            if (nm.clrTextBk != defaultBk)
                painter->fillRect(option.rect, ToQColor(nm.clrTextBk));
        }
        QStyledItemDelegate::paint(painter, opt, index);
        // The post-paint notification reuses nm with the same rect and draw context after the
        // default paint.
        if (answer & CDRF_NOTIFYPOSTPAINT) {
            nm.nmcd.dwDrawStage = CDDS_ITEMPOSTPAINT;
            control->Perform(CN_NOTIFY, 0, reinterpret_cast<LPARAM>(&nm));
        }
    }
    TCustomTreeView* control;
};

// The delegate is parented to the tree, so Qt deletes it; the viewport filter is owned by
// m_viewportFilter instead. The context menu is suppressed because right clicks arrive as
// NM_RCLICK from the filter.
TCustomTreeView::TCustomTreeView(TComponent* owner) : TWinControl(owner), m_paint(std::make_unique<Paint>())
{
    auto* tree = new QTreeWidget();
    tree->setHeaderHidden(true);
    tree->setColumnCount(1);
    tree->setItemDelegate(new TreeDrawDelegate(this, tree));
    tree->setUniformRowHeights(true);
    tree->setExpandsOnDoubleClick(true);
    tree->setContextMenuPolicy(Qt::PreventContextMenu);
    SetWidget(tree);
    m_viewportFilter = std::make_unique<TreeViewportFilter>(this);
    tree->viewport()->installEventFilter(m_viewportFilter.get());
    QObject::connect(tree, &QTreeWidget::currentItemChanged,
        [this](QTreeWidgetItem* current, QTreeWidgetItem*) { CurrentChanged(current); });
    QObject::connect(tree, &QTreeWidget::itemExpanded, [this](QTreeWidgetItem* item) { ItemExpanded(item); });
}

TCustomTreeView::~TCustomTreeView()
{
    // m_destroying stops CurrentChanged and Detach from selecting or notifying while the node
    // lists are torn down. Removing the filter and blocking signals keeps later tree events from
    // reaching this object as it is destroyed.
    m_destroying = true;
    if (QTreeWidget* tree = TreeWidget()) {
        tree->viewport()->removeEventFilter(m_viewportFilter.get());
        tree->blockSignals(true);
    }
}

QTreeWidget* TCustomTreeView::TreeWidget() const { return static_cast<QTreeWidget*>(Widget()); }

void TCustomTreeView::SetHideSelection(bool on)
{
    m_hideSelection = on;
    SetSelectionHiddenWithoutFocus(TreeWidget(), on);
}

TTreeNode* TCustomTreeView::NodeOf(QTreeWidgetItem* item)
{
    // Reads the node pointer AddChild stored in column 0's UserRole; a null item gives null.
    return item ? static_cast<TTreeNode*>(item->data(0, Qt::UserRole).value<void*>()) : nullptr;
}

// Appends the node last among its siblings, or among the roots when parent is null; the Qt item is
// created under the parent's item or the tree, so it also lands last. The returned pointer stays
// valid until DeleteNode erases the node from its list.
TTreeNode* TCustomTreeView::AddChild(TTreeNode* parent, const std::string& text)
{
    auto node = std::make_unique<TTreeNode>();
    TTreeNode* raw = node.get();
    raw->m_parent = parent;
    raw->m_tree = this;
    raw->m_text = text;
    raw->m_item = parent ? new QTreeWidgetItem(parent->m_item) : new QTreeWidgetItem(TreeWidget());
    raw->m_item->setText(0, QString::fromStdString(text));
    raw->m_item->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void*>(raw)));
    // The expand indicator stays hidden until children exist or SetHasChildren asks for it.
    raw->m_item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
    auto& list = parent ? parent->m_children : m_roots;
    raw->m_siblings = &list;
    list.push_back(std::move(node));
    return raw;
}

int TCustomTreeView::NodeCount() const
{
    int n = 0;
    // Counts every node depth-first, so descendants of collapsed nodes are included.
    std::function<void(const std::vector<std::unique_ptr<TTreeNode>>&)> walk = [&](const auto& list) {
        for (const auto& c : list) {
            ++n;
            walk(c->m_children);
        }
    };
    walk(m_roots);
    return n;
}

void TCustomTreeView::DeleteChildren(TTreeNode* node)
{
    // Deleting from the back means each erase removes the vector's last element.
    while (!node->m_children.empty())
        DeleteNode(node->m_children.back().get());
}

void TCustomTreeView::SetDropTarget(TTreeNode* node)
{
    if (node == m_dropTarget)
        return;
    m_dropTarget = node;
    // The whole viewport is repainted so both the old and the new target are redrawn through
    // ShowDropTarget.
    TreeWidget()->viewport()->update();
}

bool TCustomTreeView::ScrollByLine(int horizontal, int vertical)
{
    return ScrollAreaByLine(TreeWidget(), horizontal, vertical);
}

void TCustomTreeView::Detach(TTreeNode* node)
{
    // Clears the drop target when HasAsParent places it under the node being deleted.
    if (m_dropTarget && m_dropTarget->HasAsParent(node))
        m_dropTarget = nullptr;
    // The selection leaves a deleted node the way the system's tree moves it:
    // to the next sibling, else the previous one, else the parent.
    if (m_selected && m_selected->HasAsParent(node)) {
        TTreeNode* next = node->GetNextSibling();
        if (!next)
            next = node->GetPrevSibling();
        if (!next)
            next = node->Parent();
        m_selected = nullptr;
        // During destruction the selection is only cleared, with no new node chosen and no
        // OnChange.
        if (!m_destroying)
            SetSelected(next);
    }
}

void TCustomTreeView::DeleteNode(TTreeNode* node)
{
    if (!node)
        return;
    // Clearing the kept top node makes RestoreScrollPosition fall back to the saved scroll bar
    // value.
    if (m_kept.top && m_kept.top->HasAsParent(node))
        m_kept.top = nullptr;
    // Order matters: the selection leaves the subtree first, then children are deleted (each
    // raising OnDeletion, deepest first), then OnDeletion is raised for this node while it is
    // still in its list.
    Detach(node);
    DeleteChildren(node);
    Delete(node);
    auto& list = *node->m_siblings;
    // Signals are blocked so Qt's current-item change on deleting the item does not reach
    // CurrentChanged; the prior blocked state is restored because the destructor leaves signals
    // blocked.
    const bool wasCurrentBlocked = TreeWidget()->signalsBlocked();
    TreeWidget()->blockSignals(true);
    delete node->m_item;
    TreeWidget()->blockSignals(wasCurrentBlocked);
    // Erasing the unique_ptr destroys the node, so node must not be used after this line.
    list.erase(std::find_if(list.begin(), list.end(), [node](const auto& p) { return p.get() == node; }));
}

void TCustomTreeView::ClearNodes()
{
    // Clearing the selection first raises OnChange once with null, instead of Detach moving the
    // selection to a sibling for each root deleted.
    SetSelected(nullptr);
    while (!m_roots.empty())
        DeleteNode(m_roots.back().get());
}

void TCustomTreeView::BeginUpdate()
{
    // Nested calls are counted, and only the outermost pair toggles updates. For example, Begin,
    // Begin, End leaves updates off until the second End; an End without a Begin is ignored.
    if (m_updateLevel++ == 0)
        TreeWidget()->setUpdatesEnabled(false);
}

void TCustomTreeView::EndUpdate()
{
    if (m_updateLevel > 0 && --m_updateLevel == 0)
        TreeWidget()->setUpdatesEnabled(true);
}

void TCustomTreeView::SetSelected(TTreeNode* node)
{
    if (node == m_selected)
        return;
    // setCurrentItem raises currentItemChanged, whose handler CurrentChanged updates m_selected
    // and raises OnChange.
    TreeWidget()->setCurrentItem(node ? node->m_item : nullptr);
    // Qt keeps no current item for nullptr only when the tree allows it.
    if (!node && m_selected)
        CurrentChanged(nullptr);
}

void TCustomTreeView::CurrentChanged(QTreeWidgetItem* current)
{
    TTreeNode* node = NodeOf(current);
    if (node == m_selected || m_destroying)
        return;
    m_selected = node;
    if (node)
        node->m_item->setSelected(true);
    else
        TreeWidget()->clearSelection();
    // m_silentSelect keeps tracking the selection but suppresses OnChange.
    if (!m_silentSelect)
        Change(node);
}

void TCustomTreeView::SetHasChildren(TTreeNode* node, bool hasChildren)
{
    if (!node)
        return;
    node->m_hasChildren = hasChildren;
    // ShowIndicator shows the expand arrow on a childless node, so a node whose children are added
    // when it opens can still be opened.
    node->m_item->setChildIndicatorPolicy(
        hasChildren ? QTreeWidgetItem::ShowIndicator : QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

bool TCustomTreeView::Expanded(const TTreeNode* node) const { return node && node->m_item->isExpanded(); }

void TCustomTreeView::Expand(TTreeNode* node, bool recursive)
{
    if (!node)
        return;
    if (!node->m_item->isExpanded()) {
        if (!CanExpand(node))
            return;
        // m_expanding makes ItemExpanded ignore the itemExpanded signal, so CanExpand and
        // Expanded_ are not run a second time.
        m_expanding = true;
        node->m_item->setExpanded(true);
        m_expanding = false;
        Expanded_(node);
    }
    // An already open node skips CanExpand, but recursion still descends; Count() is read on each
    // pass, so children added by OnExpanded are expanded too.
    if (recursive)
        for (int i = 0; i < node->Count(); ++i)
            Expand(node->Item(i), true);
}

void TCustomTreeView::ItemExpanded(QTreeWidgetItem* item)
{
    if (m_expanding)
        return;
    TTreeNode* node = NodeOf(item);
    if (!node)
        return;
    // The user opened the node: it stays open only when CanExpand allows it.
    bool allowed = false;
    // If CanExpand throws, the row is closed again before the exception propagates, so the view
    // never shows a node open that was not allowed.
    try {
        allowed = CanExpand(node);
    } catch (...) {
        m_expanding = true;
        item->setExpanded(false);
        m_expanding = false;
        throw;
    }
    if (!allowed) {
        m_expanding = true;
        item->setExpanded(false);
        m_expanding = false;
        return;
    }
    Expanded_(node);
}

void TCustomTreeView::Collapse(TTreeNode* node)
{
    if (node)
        node->m_item->setExpanded(false);
}

void TCustomTreeView::SortChildren(TTreeNode* parent, const std::function<int(TTreeNode*, TTreeNode*)>& compare,
    bool recursive)
{
    auto& list = parent ? parent->m_children : m_roots;
    std::vector<TTreeNode*> before;
    before.reserve(list.size());
    for (auto& child : list)
        before.push_back(child.get());
    // A stable sort keeps equal nodes in their order; compare below zero places a before b.
    std::stable_sort(list.begin(), list.end(),
        [&compare](const auto& a, const auto& b) { return compare(a.get(), b.get()) < 0; });
    bool moved = false;
    for (size_t i = 0; i < list.size() && !moved; ++i)
        moved = list[i].get() != before[i];
    // Qt items are moved only when the order actually changed.
    if (moved)
        ReorderItems(parent);
    if (recursive)
        for (auto& child : list)
            SortChildren(child.get(), compare, true);
}

void TCustomTreeView::ReorderItems(TTreeNode* parent)
{
    auto& list = parent ? parent->m_children : m_roots;
    QTreeWidget* tree = TreeWidget();
    const bool blocked = tree->signalsBlocked();
    // Blocked signals keep the current item's removal and re-adding away from CurrentChanged, so
    // m_selected and OnChange are untouched.
    tree->blockSignals(true);
    // Taking items out of the view forgets which of them were open and which
    // was current: note both first and give them back afterwards.
    std::vector<TTreeNode*> open;
    std::function<void(TTreeNode*)> noteOpen = [&](TTreeNode* n) {
        if (n->m_item->isExpanded())
            open.push_back(n);
        for (auto& c : n->m_children)
            noteOpen(c.get());
    };
    for (auto& child : list)
        noteOpen(child.get());
    QTreeWidgetItem* current = tree->currentItem();
    if (parent) {
        // The taken items are the same ones held by the nodes, so they are added back from list in
        // sorted order.
        const QList<QTreeWidgetItem*> taken = parent->m_item->takeChildren();
        (void)taken;
        for (auto& child : list)
            parent->m_item->addChild(child->m_item);
    } else {
        while (tree->topLevelItemCount() > 0)
            tree->takeTopLevelItem(0);
        for (auto& root : list)
            tree->addTopLevelItem(root->m_item);
    }
    for (TTreeNode* n : open)
        n->m_item->setExpanded(true);
    if (current && tree->currentItem() != current)
        tree->setCurrentItem(current);
    tree->blockSignals(blocked);
}

void TCustomTreeView::KeepScrollPosition()
{
    QTreeWidget* tree = TreeWidget();
    // Saves the node in the first row, its y offset and both scroll values; RestoreScrollPosition
    // consumes them.
    QTreeWidgetItem* top = tree->itemAt(0, 0);
    m_kept.top = NodeOf(top);
    m_kept.topY = top ? tree->visualItemRect(top).top() : 0;
    m_kept.vertical = tree->verticalScrollBar()->value();
    m_kept.horizontal = tree->horizontalScrollBar()->value();
}

void TCustomTreeView::RestoreScrollPosition()
{
    QTreeWidget* tree = TreeWidget();
    QScrollBar* vbar = tree->verticalScrollBar();
    // The node of the first row goes back to it; when it has gone, the
    // scroll bar goes back to its old value.
    const QRect r = m_kept.top ? tree->visualItemRect(m_kept.top->m_item) : QRect();
    if (r.height() > 0) {
        const int delta = r.top() - m_kept.topY;
        const bool perItem = tree->verticalScrollMode() == QAbstractItemView::ScrollPerItem;
        // In per-item mode the scroll bar counts rows, so the pixel delta is divided by the row
        // height. For example, a kept node at y 0 that is now at y 60 with 20-pixel rows moves the
        // bar by 3 per item, or by 60 per pixel.
        vbar->setValue(vbar->value() + (perItem ? delta / r.height() : delta));
    } else {
        vbar->setValue(m_kept.vertical);
    }
    tree->horizontalScrollBar()->setValue(m_kept.horizontal);
    // Resetting clears the kept node so a later deletion or restore does not use it.
    m_kept = {};
}

void TCustomTreeView::MakeVisible(TTreeNode* node)
{
    if (node)
        TreeWidget()->scrollToItem(node->m_item);
}

TRect TCustomTreeView::NodeRect(const TTreeNode* node, bool textOnly) const
{
    if (!node)
        return {};
    QTreeWidget* tree = TreeWidget();
    QRect r = tree->visualItemRect(node->m_item);
    // Without textOnly the rect spans the full viewport width; the result is in widget coordinates
    // with exclusive right and bottom edges.
    if (!textOnly) {
        r.setLeft(0);
        r.setRight(tree->viewport()->width() - 1);
    }
    r.moveTopLeft(tree->viewport()->mapTo(tree, r.topLeft()));
    return Rect(r.left(), r.top(), r.right() + 1, r.bottom() + 1);
}

TTreeNode* TCustomTreeView::GetNodeAt(int x, int y) const
{
    QTreeWidget* tree = TreeWidget();
    // x and y are widget coordinates, mapped into the viewport before the lookup.
    return NodeOf(tree->itemAt(tree->viewport()->mapFrom(tree, QPoint(x, y))));
}

void TCustomTreeView::InvalidateNode(TTreeNode* node)
{
    if (!node)
        return;
    QTreeWidget* tree = TreeWidget();
    tree->viewport()->update(tree->visualItemRect(node->m_item));
}

void TCustomTreeView::SetShowRoot(bool on)
{
    m_showRoot = on;
    TreeWidget()->setRootIsDecorated(on);
}

void TCustomTreeView::PaintTo(TBitmap& bitmap)
{
    QWidget* w = Widget();
    // At least 1 by 1, so a widget with no size still renders into a valid image.
    bitmap.SetSize(std::max(1, w->width()), std::max(1, w->height()));
    w->render(&bitmap.Image());
}

bool TCustomTreeView::CanExpand(TTreeNode* node)
{
    // Expansion is allowed unless an OnExpanding handler sets allow to false.
    bool allow = true;
    if (OnExpanding)
        OnExpanding(this, node, allow);
    return allow;
}

void TCustomTreeView::Expanded_(TTreeNode* node)
{
    if (OnExpanded)
        OnExpanded(this, node);
}

void TCustomTreeView::Change(TTreeNode* node)
{
    if (OnChange)
        OnChange(this, node);
}

void TCustomTreeView::Delete(TTreeNode* node)
{
    if (OnDeletion)
        OnDeletion(this, node);
}

void TCustomTreeView::GetImageIndex(TTreeNode* node)
{
    if (OnGetImageIndex)
        OnGetImageIndex(this, node);
}

void TCustomTreeView::GetSelectedIndex(TTreeNode* node)
{
    if (OnGetSelectedIndex)
        OnGetSelectedIndex(this, node);
}

void TCustomTreeView::WndProc(TMessage& message)
{
    // Each CN_NOTIFY is answered here with 0 and goes no further; only NM_CLICK does anything.
    if (message.Msg == CN_NOTIFY) {
        const auto* hdr = reinterpret_cast<const NMHDR*>(message.LParam);
        message.Result = 0;
        if (hdr && hdr->code == NM_CLICK)
            Click();
        return;
    }
    TWinControl::WndProc(message);
}

bool TCustomTreeView::HandleEvent(QEvent* event)
{
    // Clicks come through the viewport (announced as NM_CLICK there).
    switch (event->type()) {
    // TWinControl's mouse handling is bypassed for these events, because the viewport filter
    // already calls MouseDown, MouseUp and DblClick.
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        return false;
    default:
        return TWinControl::HandleEvent(event);
    }
}
