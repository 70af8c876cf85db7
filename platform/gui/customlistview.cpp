/*
 * Adds custom-draw notifications and an owner-drawable header to a list view shown by a report
 * table and an icon view. On each view's viewport, an event filter sends the pre-paint
 * notification when a paint starts and resets the shared Cycle. The same filter turns a
 * right-button release that started no drag into NM_RCLICK. A delegate sends one item notification
 * per row and paint, caches the answer, font and colours in the Cycle, and applies them to every
 * cell of that row. The header reads per-column formats, which are built lazily from column
 * alignment, and either draws a section itself or sends WM_DRAWITEM.
 */
#include "customlistview.h"
#include "listviewdelegate.h"
#include "dragstart_p.h"
#include "forms.h"

#include "shell/shellicons_qt.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionHeader>
#include <QStyledItemDelegate>
#include <QTableView>

// One paint of the view: the answer to the pre-paint notification and the
// item answer of the row being painted (a row's cells share it).
struct TCustomListView::Cycle {
    // Answer to the pre-paint notification; item notifications are sent only when it holds
    // CDRF_NOTIFYITEMDRAW.
    LRESULT prepaint = 0;
    // -1 means no row has been asked about in this paint yet.
    int row = -1;
    LRESULT answer = 0;
    TFont font;
    // The palette colours offered to the handler; a cached colour equal to its default leaves the
    // palette alone.
    COLORREF text = 0, textBk = 0, defaultText = 0, defaultBk = 0;
};

// Sends the pre-paint notification when the view starts a paint.
class PaintCycleFilter : public QObject {
public:
    PaintCycleFilter(TCustomListView* c, QObject* parent) : QObject(parent), control(c) {}
    bool eventFilter(QObject* viewport, QEvent* e) override
    {
        // The detector sees each event first; an event it consumes never reaches the view.
        if (dragStart.Watch(*control, viewport, e))
            return true;
        if (e->type() == QEvent::Paint) {
            // The constructor creates m_cycle, and both views share it with their delegates.
            TCustomListView::Cycle& cycle = *control->m_cycle;
            cycle.prepaint = SendPrePaint<NMLVCUSTOMDRAW>(*control);
            // Forgetting the row makes the first cell of the new paint ask again, even when it is
            // in the row painted last.
            cycle.row = -1;
        } else if (e->type() == QEvent::MouseButtonRelease
            && static_cast<QMouseEvent*>(e)->button() == Qt::RightButton && !dragStart.Started()) {
            // A right click is a press (which selects, as the view does) and
            // a release that started no drag, as on the desktop; the shell
            // list's menu opens with it.
            auto* view = static_cast<QAbstractItemView*>(control->ActiveView());
            // The event position is relative to the viewport; it is mapped into the view's
            // coordinates for the notification point.
            const QPoint c = view->viewport()->mapTo(view, static_cast<QMouseEvent*>(e)->position().toPoint());
            NMMOUSE_PT nm;
            nm.hdr.hwndFrom = control->Handle();
            nm.hdr.code = NM_RCLICK;
            nm.pt = Point(c.x(), c.y());
            // Sent synchronously; the filter still returns false, so the view also handles the
            // release.
            control->Perform(CN_NOTIFY, 0, reinterpret_cast<LPARAM>(&nm));
        }
        return false;
    }
    TCustomListView* control;
    DragStartDetector dragStart {LVN_BEGINDRAG, LVN_BEGINRDRAG};
};

// Paints cells after asking the control how (once per row and paint).
class CustomDrawDelegate : public ListViewDelegate {
public:
    CustomDrawDelegate(TCustomListView* c, QObject* parent) : ListViewDelegate(c, parent), control(c) {}
    int IconSize() const override
    {
        const bool large = control->ViewStyle() == TViewStyle::vsIcon;
        // For example, in report view with no SmallImages the result is 0, so no room is reserved
        // for an icon.
        return (large ? control->LargeImages : control->SmallImages) ? (large ? 32 : 16) : 0;
    }
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        ListViewDelegate::initStyleOption(option, index);
        // Only the first column carries an icon, and a row with no item gets none.
        if (index.column() != 0 || index.row() >= control->Items().Count())
            return;
        const bool large = control->ViewStyle() == TViewStyle::vsIcon;
        void* images = large ? control->LargeImages : control->SmallImages;
        if (!images)
            return;
        TListItem* item = control->Items()[index.row()];
        const int image = control->ItemImageIndex(item);
        // A negative image index means the item shows no icon.
        if (image < 0)
            return;
        // The overlay is passed shifted by one, so an OverlayIndex of -1 becomes 0.
        option->icon = ShellImageListIcon(images, image, static_cast<UINT>(item->OverlayIndex() + 1));
        option->features |= QStyleOptionViewItem::HasDecoration;
        option->decorationSize = large ? QSize(32, 32) : QSize(16, 16);
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& optionIn, const QModelIndex& index) const override
    {
        QStyleOptionViewItem option(optionIn);
        ShowDropTarget(option, index);
        // A cut item (a hidden file) is drawn dimmed, its icon and its texts.
        if (index.row() < control->Items().Count() && control->Items()[index.row()]->Cut())
            option.state &= ~QStyle::State_Enabled;
        TCustomListView::Cycle& cycle = *control->m_cycle;
        // Without item notifications, or for a row beyond Items, the cell is painted as the style
        // paints it, and no notification is sent.
        if (!(cycle.prepaint & CDRF_NOTIFYITEMDRAW) || index.row() >= control->Items().Count()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        const bool selected = option.state & QStyle::State_Selected;
        // Consecutive cells of one row reuse the cached answer. With three columns, the first cell
        // painted in row 5 sends the notification and the other two read the Cycle.
        if (cycle.row != index.row()) {
            TListItem* item = control->Items()[index.row()];
            TDrawContext dc;
            dc.Painter = painter;
            dc.Font.Assign(control->Font());
            dc.TextColor = FromQColor(option.palette.color(QPalette::Text));
            dc.BkColor = FromQColor(option.palette.color(QPalette::Base));
            NMLVCUSTOMDRAW nm;
            nm.nmcd.hdr.hwndFrom = control->Handle();
            nm.nmcd.hdr.code = NM_CUSTOMDRAW;
            nm.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
            nm.nmcd.hdc = &dc;
            const QRect r = option.rect;
            // The rectangle spans the control's full width rather than the cell. QRect's bottom is
            // inclusive, so one is added to get an exclusive bottom.
            nm.nmcd.rc = Rect(0, r.top(), control->Width(), r.bottom() + 1);
            nm.nmcd.dwItemSpec = static_cast<ULONG_PTR>(index.row());
            nm.nmcd.uItemState = selected ? CDIS_SELECTED : 0;
            nm.nmcd.lItemlParam = reinterpret_cast<LPARAM>(item->Data);
            nm.clrText = dc.TextColor;
            nm.clrTextBk = dc.BkColor;
            cycle.defaultText = dc.TextColor;
            cycle.defaultBk = dc.BkColor;
            // The handler may change clrText, clrTextBk and dc.Font; all three are read back after
            // the call.
            cycle.answer = control->Perform(CN_NOTIFY, 0, reinterpret_cast<LPARAM>(&nm));
            cycle.row = index.row();
            cycle.font.Assign(dc.Font);
            cycle.text = nm.clrText;
            cycle.textBk = nm.clrTextBk;
        }
        // The handler drew the row itself, so none of its cells is painted here.
        if (cycle.answer & CDRF_SKIPDEFAULT)
            return;
        QStyleOptionViewItem opt(option);
        // The handler's font is used only when the answer asks for CDRF_NEWFONT.
        if (cycle.answer & CDRF_NEWFONT)
            opt.font = cycle.font.ToQFont();
        // Selected rows keep the selection colours, as with the system's list.
        if (!selected) {
            if (cycle.text != cycle.defaultText) {
                opt.palette.setColor(QPalette::Text, ToQColor(cycle.text));
                opt.palette.setColor(QPalette::WindowText, ToQColor(cycle.text));
            }
            if (cycle.textBk != cycle.defaultBk)
                painter->fillRect(option.rect, ToQColor(cycle.textBk));
        }
        QStyledItemDelegate::paint(painter, opt, index);
    }
    TCustomListView* control;
};

// The report header: item formats decide between the control's own drawing
// (WM_DRAWITEM) and the header's, with its sort arrows.
class CustomDrawHeader : public QHeaderView {
public:
    CustomDrawHeader(TCustomListView* c) : QHeaderView(Qt::Horizontal), control(c)
    {
        setSectionsClickable(true);
        setHighlightSections(false);
    }
    void paintSection(QPainter* painter, const QRect& rect, int logical) const override
    {
        if (!rect.isValid())
            return;
        // An out-of-range section gets format 0, which lacks HDF_OWNERDRAW and so takes the
        // style's path.
        const int format = control->GetHeaderItemFormat(logical);
        QStyleOptionHeader opt;
        initStyleOption(&opt);
        opt.rect = rect;
        opt.section = logical;
        opt.position = QStyleOptionHeader::Middle;
        if (!(format & HDF_OWNERDRAW)) {
            opt.text = model() ? model()->headerData(logical, Qt::Horizontal, Qt::DisplayRole).toString() : QString();
            const int justify = format & HDF_JUSTIFYMASK;
            opt.textAlignment = Qt::AlignVCenter
                | (justify == HDF_RIGHT ? Qt::AlignRight : justify == HDF_CENTER ? Qt::AlignHCenter : Qt::AlignLeft);
            // When both sort flags are set, HDF_SORTUP wins.
            opt.sortIndicator = (format & HDF_SORTUP) ? QStyleOptionHeader::SortUp
                : (format & HDF_SORTDOWN) ? QStyleOptionHeader::SortDown
                                          : QStyleOptionHeader::None;
            style()->drawControl(QStyle::CE_Header, &opt, painter, this);
            return;
        }
        // The frame comes from the style; the face is the control's.
        style()->drawControl(QStyle::CE_HeaderSection, &opt, painter, this);
        // Saving and restoring the painter keeps the handler's changes from leaking into the next
        // section.
        painter->save();
        TDrawContext dc;
        dc.Painter = painter;
        dc.Font.Assign(control->Font());
        DRAWITEMSTRUCT dis;
        dis.CtlType = ODT_HEADER;
        dis.itemID = static_cast<UINT>(logical);
        dis.hDC = &dc;
        // Right and bottom are made exclusive from QRect's inclusive edges.
        dis.rcItem = Rect(rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1);
        control->Perform(WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&dis));
        painter->restore();
    }
    TCustomListView* control;
};

TCustomListView::TCustomListView(TComponent* owner) : TListView(owner), m_cycle(std::make_unique<Cycle>())
{
    QTableView* table = ReportView();
    auto* header = new CustomDrawHeader(this);
    table->setHorizontalHeader(header);
    // The header repaint is only scheduled here, so format changes made inside ColClick still show
    // at that paint.
    QObject::connect(header, &QHeaderView::sectionClicked, [this](int section) {
        InvalidateHeader();
        ColClick(section);
    });
    for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(table), static_cast<QAbstractItemView*>(IconView())}) {
        // The delegate and the filter are parented to their view, which deletes them.
        view->setItemDelegate(new CustomDrawDelegate(this, view));
        view->viewport()->installEventFilter(new PaintCycleFilter(this, view));
        // Views get no context-menu events; right clicks reach the control only as the filter's
        // NM_RCLICK.
        view->setContextMenuPolicy(Qt::PreventContextMenu);
    }
    table->setWordWrap(false);
    table->setTextElideMode(Qt::ElideRight);
}

TCustomListView::~TCustomListView() = default;

void TCustomListView::GetImageIndex(TListItem* item)
{
    if (OnGetImageIndex)
        RunEventHandler([&] { OnGetImageIndex(this, item); });
}

void TCustomListView::SyncFormats() const
{
    // Existing formats are kept; new columns get a string format from their alignment, and extra
    // formats are dropped. With 2 formats and 4 columns, entries 2 and 3 are added; with 5 formats
    // and 3 columns, the list is cut to 3.
    const size_t n = static_cast<size_t>(ColumnCount());
    while (m_headerFormats.size() < n) {
        const size_t i = m_headerFormats.size();
        const TListColumn& column = Column(static_cast<int>(i));
        m_headerFormats.push_back(
            HDF_STRING | (column.RightAligned ? HDF_RIGHT : column.Centered ? HDF_CENTER : HDF_LEFT));
    }
    m_headerFormats.resize(n);
}

void TCustomListView::ColumnsChanged()
{
    // Clearing rebuilds every column's format from its current alignment, which discards formats
    // set earlier through SetHeaderItemFormat.
    m_headerFormats.clear();
    SyncFormats();
}

int TCustomListView::GetHeaderItemFormat(int index) const
{
    SyncFormats();
    return index >= 0 && index < static_cast<int>(m_headerFormats.size()) ? m_headerFormats[static_cast<size_t>(index)]
                                                                          : 0;
}

void TCustomListView::SetHeaderItemFormat(int index, int format)
{
    SyncFormats();
    // An out-of-range index is ignored.
    if (index < 0 || index >= static_cast<int>(m_headerFormats.size()))
        return;
    m_headerFormats[static_cast<size_t>(index)] = format;
    ReportView()->horizontalHeader()->viewport()->update();
}

TRect TCustomListView::HeaderItemRect(int index) const
{
    QHeaderView* h = ReportView()->horizontalHeader();
    if (index < 0 || index >= ColumnCount())
        return {};
    const int left = h->sectionViewportPosition(index);
    // Given in header viewport coordinates, using the header's full height.
    return Rect(left, 0, left + h->sectionSize(index), h->height());
}

void TCustomListView::InvalidateHeader() { ReportView()->horizontalHeader()->viewport()->update(); }

int TCustomListView::HeaderHeight() const
{
    // Only the report view shows a header; other styles give 0.
    return ViewStyle() == TViewStyle::vsReport ? ReportView()->horizontalHeader()->sizeHint().height() : 0;
}

TListItem* TCustomListView::GetItemAt(int x, int y) const
{
    auto* view = static_cast<QAbstractItemView*>(ActiveView());
    // x and y are in the coordinates of the view's parent widget; they are mapped into the
    // viewport before hit-testing.
    const QPoint p = view->viewport()->mapFrom(view->parentWidget(), QPoint(x, y));
    const QModelIndex index = view->indexAt(p);
    return index.isValid() && index.row() < Items().Count() ? Items()[index.row()] : nullptr;
}

TRect TCustomListView::ItemIconRect(TListItem* item) const
{
    auto* view = static_cast<QAbstractItemView*>(ActiveView());
    const int row = item ? Items().IndexOf(item) : -1;
    if (row < 0)
        return {};
    QRect r = view->visualRect(ItemModel()->index(row, 0));
    // Maps the rectangle back into the view's parent coordinates, the same frame that GetItemAt
    // takes.
    r.moveTopLeft(view->viewport()->mapTo(view->parentWidget(), r.topLeft()));
    if (ViewStyle() == TViewStyle::vsReport)
        r.setWidth(std::min(r.width(), 18));
    return Rect(r.left(), r.top(), r.right() + 1, r.bottom() + 1);
}

void TCustomListView::ScrollToTop()
{
    auto* view = static_cast<QAbstractItemView*>(ActiveView());
    view->verticalScrollBar()->setValue(0);
    view->horizontalScrollBar()->setValue(0);
}

void TCustomListView::PaintTo(TBitmap& bitmap)
{
    QWidget* w = Widget();
    // A zero-sized widget is grown to at least 1×1 so the render has an image to draw into.
    if (w->width() <= 0 || w->height() <= 0)
        w->resize(std::max(w->width(), 1), std::max(w->height(), 1));
    w->ensurePolished();
    // A widget that was never shown lays itself out on the first render.
    if (!w->testAttribute(Qt::WA_WState_Created))
        w->setAttribute(Qt::WA_DontShowOnScreen, true);
    bitmap.SetSize(w->width(), w->height());
    w->render(&bitmap.Image());
}

void TCustomListView::WndProc(TMessage& message)
{
    if (message.Msg == CN_NOTIFY) {
        // No handler: every stage draws as the control would.
        message.Result = CDRF_DODEFAULT;
        return;
    }
    TListView::WndProc(message);
}
