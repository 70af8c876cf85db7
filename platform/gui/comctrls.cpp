/*
 * Wraps Qt widgets as the common controls: a tool bar with its buttons, a status bar, a page
 * control with its tab sheets, a list view with its items, navigation over tree nodes, and a
 * progress bar. Each control builds its Qt widget and hands it to SetWidget. The list view keeps
 * its items and their selected flags as the state that counts. A table model shows them to two Qt
 * views, a report table and an icon/list view, which share one selection model. Item edits flow
 * through ItemChanged and ItemsChanged into model updates and SyncSelectionToView, and user
 * selections come back through SelectionFromView. The m_syncing flag stops echoes between the two
 * directions, and BeginUpdate/EndUpdate hold the refreshes back until the last EndUpdate.
 */
#include "comctrls.h"

#include "listviewdelegate.h"
#include "scrollstep_p.h"
#include "menus.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QListView>
#include <QMouseEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>
#include <functional>

// ---- Tool bars -------------------------------------------------------------

namespace {
// A frame whose horizontal layout ends in a stretch; controls go in before that stretch, so they
// pack to the left and the spare room stays on the right.
class ToolBarWidget : public QFrame {
public:
    ToolBarWidget()
    {
        layout = new QHBoxLayout(this);
        layout->setContentsMargins(2, 1, 2, 1);
        layout->setSpacing(1);
        // The stretch must stay the last layout item, because ControlInserted inserts at count() -
        // 1.
        layout->addStretch(1);
    }
    QHBoxLayout* layout;
};

// A tool button that lets its owner attach the drop-down menu before Qt
// decides what a press does: Qt opens the menu of a press on the arrow only
// when the button already has one.
class ToolButtonWidget : public QToolButton {
public:
    // Runs before the base press handling on every press; when empty, the press goes straight to
    // QToolButton.
    std::function<void()> beforePress;

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (beforePress)
            beforePress();
        QToolButton::mousePressEvent(event);
    }
};
}

// Docks at the top with a default height of 29 pixels; the width of 200 is only a starting size.
TToolBar::TToolBar(TComponent* owner) : TWinControl(owner)
{
    SetWidget(new ToolBarWidget());
    SetAlign(alTop);
    SetBounds(0, 0, 200, 29);
}

// Tool buttons size themselves, while other controls are pinned to their current Width.
void TToolBar::ControlInserted(TControl* control)
{
    auto* bar = static_cast<ToolBarWidget*>(Widget());
    // A box on a tool bar keeps the width it was given.
    if (!dynamic_cast<TToolButton*>(control))
        control->Widget()->setFixedWidth(control->Width());
    // With two controls already placed, the layout holds three items (two widgets and the
    // stretch), so the new widget goes in at index 2, just before the stretch.
    bar->layout->insertWidget(bar->layout->count() - 1, control->Widget());
}

TToolButton::TToolButton(TComponent* owner) : TControl(owner)
{
    auto* b = new ToolButtonWidget();
    // The menu is attached on press rather than only on click, because by the time of the click Qt
    // has already decided whether the arrow opens a menu.
    b->beforePress = [this] { AttachDropdownMenu(); };
    b->setAutoRaise(true);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    SetWidget(b);
    m_widgetClicks = true;
    // Every Qt click goes through Click, so check state, the menu and OnClick are handled in one
    // place.
    QObject::connect(b, &QToolButton::clicked, [this](bool) { Click(); });
}

QToolButton* TToolButton::Button() const { return static_cast<QToolButton*>(Widget()); }

// The style is stored first, so AttachDropdownMenu and CaptionChanged see it. Check buttons become
// checkable, drop-down buttons get a split arrow (MenuButtonPopup), and separators and dividers
// become a disabled, 8-pixel-wide button showing "|".
void TToolButton::SetStyle(TToolButtonStyle style)
{
    m_style = style;
    QToolButton* b = Button();
    const bool separator = style == TToolButtonStyle::tbsSeparator || style == TToolButtonStyle::tbsDivider;
    b->setCheckable(style == TToolButtonStyle::tbsCheck);
    b->setPopupMode(style == TToolButtonStyle::tbsDropDown ? QToolButton::MenuButtonPopup : QToolButton::DelayedPopup);
    if (separator) {
        b->setEnabled(false);
        b->setFixedWidth(8);
        b->setText("|");
    }
}

bool TToolButton::Down() const { return m_down; }

// Makes the button checkable whatever its style, so a pressed state set from code shows even on
// plain buttons. Releasing the other grouped buttons calls SetDown(false), which does not reach
// this loop again.
void TToolButton::SetDown(bool down)
{
    m_down = down;
    Button()->setCheckable(true);
    Button()->setChecked(down);
    // Grouped check buttons behave as radio buttons.
    if (down && Grouped && Parent())
        for (int i = 0; i < Parent()->ControlCount(); ++i)
            if (auto* other = dynamic_cast<TToolButton*>(Parent()->Controls(i)))
                if (other != this && other->Grouped && other->m_down)
                    other->SetDown(false);
}

// A check button in a group always goes down on a click and cannot be released by clicking it; an
// ungrouped one toggles. For other checkable buttons, Qt has already toggled the checked state on
// the click, so it is put back to m_down.
void TToolButton::Click()
{
    if (m_style == TToolButtonStyle::tbsCheck)
        SetDown(Grouped ? true : !m_down);
    else if (Button()->isCheckable())
        Button()->setChecked(m_down);
    AttachDropdownMenu();
    if (OnClick)
        OnClick(this);
}

// Only drop-down buttons carry a menu. With no DropdownMenu, the menu is cleared to null, and the
// button is only touched when the menu actually differs.
void TToolButton::AttachDropdownMenu()
{
    if (m_style != TToolButtonStyle::tbsDropDown)
        return;
    QMenu* menu = DropdownMenu ? DropdownMenu->Menu() : nullptr;
    if (Button()->menu() != menu)
        Button()->setMenu(menu);
}

// Separators and dividers keep their "|" whatever their caption is.
void TToolButton::CaptionChanged()
{
    if (m_style != TToolButtonStyle::tbsSeparator && m_style != TToolButtonStyle::tbsDivider)
        Button()->setText(QString::fromStdString(Caption()));
}

// ---- Status bar ------------------------------------------------------------

namespace {
// Draws the bar itself, reading the bar's panels and text again on every paint, so any change only
// needs a repaint.
class StatusBarWidget : public QWidget {
public:
    explicit StatusBarWidget(TStatusBar* b) : bar(b) {}
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), ToQColor(clBtnFace));
        p.setPen(ToQColor(clBtnText));
        // In simple mode, one text covers the whole bar, indented 4 pixels, and the panels are not
        // drawn.
        if (bar->SimplePanel) {
            p.drawText(rect().adjusted(4, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                QString::fromStdString(bar->SimpleText));
            return;
        }
        int x = 0;
        for (int i = 0; i < bar->PanelCount(); ++i) {
            const TStatusPanel& panel = bar->Panel(i);
            // The last panel takes the rest of the bar.
            const int w = i + 1 == bar->PanelCount() ? std::max(panel.Width, width() - x) : panel.Width;
            // Leaves a 2-pixel gap after each panel and a 1-pixel margin above and below.
            const QRect r(x, 1, w - 2, height() - 2);
            p.setPen(ToQColor(clBtnShadow));
            // Shrunk by one pixel, because a rectangle outlined with a 1-pixel pen covers one
            // pixel more than its size.
            p.drawRect(r.adjusted(0, 0, -1, -1));
            p.setPen(ToQColor(clBtnText));
            p.drawText(r.adjusted(3, 0, -2, 0), Qt::AlignVCenter | Qt::AlignLeft,
                QString::fromStdString(panel.Text));
            x += w;
        }
    }
    TStatusBar* bar;
};
}

TStatusBar::TStatusBar(TComponent* owner) : TWinControl(owner)
{
    SetWidget(new StatusBarWidget(this));
    SetAlign(alBottom);
    SetBounds(0, 0, 200, 19);
}

// A negative count gives no panels. New panels are default-constructed, and panels beyond the
// count are dropped.
void TStatusBar::SetPanelCount(int count)
{
    m_panels.resize(static_cast<size_t>(std::max(0, count)));
    Repaint();
}

void TStatusBar::SetPanelText(int index, const std::string& text)
{
    // at() throws std::out_of_range for a bad index; a negative index becomes a huge size_t and
    // fails the same way.
    m_panels.at(static_cast<size_t>(index)).Text = text;
    Repaint();
}

void TStatusBar::SetPanelWidth(int index, int width)
{
    m_panels.at(static_cast<size_t>(index)).Width = width;
    Repaint();
}

// update() only schedules a paint, so several changes in a row lead to a single redraw.
void TStatusBar::Repaint() { Widget()->update(); }

// ---- Page control ----------------------------------------------------------

TTabSheet::TTabSheet(TComponent* owner) : TWinControl(owner) { SetWidget(new QWidget()); }

// The sheet leaves its old control before joining the new one, so it sits in only one control at a
// time; passing null just detaches it.
void TTabSheet::SetPageControl(TPageControl* pageControl)
{
    if (pageControl == m_pageControl)
        return;
    if (m_pageControl)
        m_pageControl->RemovePage(this);
    m_pageControl = pageControl;
    if (pageControl)
        pageControl->AddPage(this);
}

int TTabSheet::PageIndex() const
{
    if (!m_pageControl)
        return -1;
    const auto& pages = m_pageControl->m_pages;
    // Returns the position in the control's page list, which matches the tab order because AddPage
    // appends to both.
    return static_cast<int>(std::find(pages.begin(), pages.end(), this) - pages.begin());
}

void TTabSheet::CaptionChanged()
{
    if (m_pageControl)
        m_pageControl->RenamePage(this);
}

TPageControl::TPageControl(TComponent* owner) : TWinControl(owner)
{
    auto* tabs = new QTabWidget();
    SetWidget(tabs);
    // Turns the tab widget's current-tab changes into OnChange, unless the control itself is
    // adding, removing or selecting pages.
    QObject::connect(tabs, &QTabWidget::currentChanged, [this](int) {
        if (!m_silent && OnChange)
            OnChange(this);
    });
}

QTabWidget* TPageControl::Tabs() const { return static_cast<QTabWidget*>(Widget()); }

void TPageControl::AddPage(TTabSheet* page)
{
    // Adding the first tab makes it current, which would otherwise fire OnChange.
    m_silent = true;
    m_pages.push_back(page);
    // The tab widget shows the current page and hides the others itself.
    Tabs()->addTab(page->Widget(), QString::fromStdString(page->Caption()));
    m_silent = false;
}

void TPageControl::RemovePage(TTabSheet* page)
{
    // Removing the current tab moves the current tab elsewhere, so the change is kept silent here
    // too.
    m_silent = true;
    Tabs()->removeTab(Tabs()->indexOf(page->Widget()));
    m_pages.erase(std::remove(m_pages.begin(), m_pages.end(), page), m_pages.end());
    m_silent = false;
}

void TPageControl::RenamePage(TTabSheet* page)
{
    Tabs()->setTabText(Tabs()->indexOf(page->Widget()), QString::fromStdString(page->Caption()));
}

TTabSheet* TPageControl::ActivePage() const
{
    const int i = ActivePageIndex();
    return i >= 0 ? m_pages[static_cast<size_t>(i)] : nullptr;
}

int TPageControl::ActivePageIndex() const
{
    // Pages are matched by widget. With no tabs, or with a current widget that is not a sheet, the
    // result is -1.
    QWidget* current = Tabs()->currentWidget();
    for (size_t i = 0; i < m_pages.size(); ++i)
        if (m_pages[i]->Widget() == current)
            return static_cast<int>(i);
    return -1;
}

void TPageControl::SetActivePage(TTabSheet* page)
{
    // A program's own page change does not fire OnChange, as with the system's control.
    m_silent = true;
    // A null page leaves the current tab as it is.
    if (page)
        Tabs()->setCurrentWidget(page->Widget());
    m_silent = false;
}

// ---- List view -------------------------------------------------------------

class ListViewModel : public QAbstractTableModel {
public:
    // Shows the list view's items as rows and its columns as columns. All answers read the list
    // view live, and after Detach the view is null and the model is empty.
    explicit ListViewModel(TListView* v) : view(v) {}
    int rowCount(const QModelIndex& parent) const override
    {
        return parent.isValid() || !view ? 0 : view->m_items.Count();
    }
    int columnCount(const QModelIndex& parent) const override
    {
        // There is at least one column even when none are declared, so the icon and list styles
        // can still show each caption as column 0.
        return parent.isValid() || !view ? 0 : std::max(1, view->ColumnCount());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        // Rejects rows past the current item count, since views may still ask about indexes from
        // before a reset.
        if (!view || !index.isValid() || index.row() >= view->m_items.Count())
            return {};
        TListItem* item = view->m_items[index.row()];
        if (role == Qt::DisplayRole)
            return QString::fromStdString(view->ItemText(item, index.column()));
        // Only declared columns carry an alignment. The implicit column 0 of a list without
        // columns uses the default.
        if (role == Qt::TextAlignmentRole && index.column() < view->ColumnCount()) {
            const TListColumn& column = view->Column(index.column());
            if (column.RightAligned)
                return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
            if (column.Centered)
                return QVariant::fromValue(Qt::AlignHCenter | Qt::AlignVCenter);
        }
        return {};
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        if (view && o == Qt::Horizontal && role == Qt::DisplayRole && section < view->ColumnCount())
            return QString::fromStdString(view->Column(section).Caption);
        return {};
    }
    void Reset()
    {
        beginResetModel();
        endResetModel();
    }
    // The list is going: its views, which outlive it a little (a shown
    // window is closed and laid out once more while it is destroyed), see
    // no rows and no columns.
    void Detach()
    {
        beginResetModel();
        view = nullptr;
        endResetModel();
    }
    // Refreshes every cell of the row; columnCount is at least 1, so the last index is always a
    // valid column.
    void RowChanged(int row) { emit dataChanged(index(row, 0), index(row, columnCount({}) - 1)); }
    TListView* view;
};

namespace {
// A row that has the focus frame but is not selected (the first row of a
// folder just filled, before anything is chosen) is where the first arrow
// key goes, not the row beyond it: a person who comes to the list and
// presses Down expects the first file, not the second.
template <class View>
class ArrowTakesFocusedRowFirst : public View {
protected:
    // Only plain arrow keys are caught, and only when a current index exists but nothing is
    // selected. The key then selects the current row and goes no further: after a fill with row 0
    // current, Down selects row 0, and the next Down moves to row 1.
    void keyPressEvent(QKeyEvent* event) override
    {
        static constexpr int kArrows[] = {Qt::Key_Up, Qt::Key_Down, Qt::Key_Left, Qt::Key_Right};
        const QModelIndex current = this->currentIndex();
        QItemSelectionModel* selection = this->selectionModel();
        if (event->modifiers() == Qt::NoModifier && std::ranges::count(kArrows, event->key()) > 0
            && current.isValid() && selection && !selection->hasSelection()) {
            // In a table that selects rows, the Rows flag selects the whole row; otherwise
            // NoUpdate adds nothing, and only the current cell is selected.
            const auto rows = this->selectionBehavior() == QAbstractItemView::SelectRows
                ? QItemSelectionModel::Rows
                : QItemSelectionModel::NoUpdate;
            selection->setCurrentIndex(current, QItemSelectionModel::ClearAndSelect | rows);
            event->accept();
            return;
        }
        View::keyPressEvent(event);
    }
};

// The report view moves through rows as the system's list does: Home and End
// go to the first and the last row (Qt's table keeps them for the first and
// last cell of the current row, which with whole-row selection moves nothing).
class ReportTable : public ArrowTakesFocusedRowFirst<QTableView> {
protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override
    {
        if (action == MoveHome || action == MoveEnd)
            modifiers |= Qt::ControlModifier;
        return ArrowTakesFocusedRowFirst<QTableView>::moveCursor(action, modifiers);
    }
};
}

// The view of the icon, small-icon and list styles; it hands out the item
// options it paints with, so the list view can measure its items as drawn.
class ItemListView : public ArrowTakesFocusedRowFirst<QListView> {
public:
    // Exposes the protected initViewItemOption, so UpdateGrid can measure items with the same
    // options the view paints with.
    QStyleOptionViewItem ItemOption() const
    {
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        return option;
    }
};

namespace {
// A name wider than this many average characters ends in an ellipsis: the
// list view's columns stop growing there, the small-icon view's cells (which
// share one width, so that several fit side by side) sooner.
constexpr int kLongestNameChars = 40;
constexpr int kLongestSmallIconNameChars = 24;
// Room between the columns of the list view.
constexpr int kListColumnGap = 12;
}

// Measures an item as one line with its icon on the left, by asking the widget's style for the
// size of an item-view cell. A square decoration is counted only when IconSize is positive.
QSize ListViewDelegate::LineItemSize(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem item = option;
    item.text = index.data(Qt::DisplayRole).toString();
    item.features |= QStyleOptionViewItem::HasDisplay;
    item.decorationPosition = QStyleOptionViewItem::Left;
    if (const int icon = IconSize(); icon > 0) {
        item.features |= QStyleOptionViewItem::HasDecoration;
        item.decorationSize = QSize(icon, icon);
    }
    // Falls back to the application style when the option carries no widget.
    const QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    return style->sizeFromContents(QStyle::CT_ItemViewItem, &item, QSize(), option.widget);
}

void ListViewDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    ShowDropTarget(*option, index);
    // In the icon style, the name is centred under the icon and starts at the top of the text
    // area.
    if (m_view->ViewStyle() == TViewStyle::vsIcon)
        option->displayAlignment = Qt::AlignHCenter | Qt::AlignTop;
}

// While a drop target is set, only its row is drawn selected and every other row is drawn
// unselected, whatever the real selection is. With no target, the options are left unchanged.
void ListViewDelegate::ShowDropTarget(QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const TListItem* drop = m_view->DropTarget();
    if (!drop)
        return;
    if (index.row() < m_view->Items().Count() && m_view->Items()[index.row()] == drop)
        option.state |= QStyle::State_Selected;
    else
        option.state &= ~QStyle::State_Selected;
}

// Only the icon/list view gets special sizes; the report table and any other widget use the base
// hint.
QSize ListViewDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* list = qobject_cast<const QListView*>(option.widget);
    if (!list)
        return QStyledItemDelegate::sizeHint(option, index);
    switch (m_view->ViewStyle()) {
    case TViewStyle::vsIcon:
    case TViewStyle::vsSmallIcon:
        // The icon styles use the grid cell set by UpdateGrid when there is one.
        if (list->gridSize().isValid())
            return list->gridSize();
        break;
    case TViewStyle::vsList: {
        QSize size = LineItemSize(option, index);
        // With an average character width of 7, the cap is 40 × 7 = 280 pixels. A name measured at
        // 150 pixels gets a cell 162 wide, and one measured at 400 gets 292.
        size.setWidth(std::min(size.width(), kLongestNameChars * list->fontMetrics().averageCharWidth()) + kListColumnGap);
        return size;
    }
    case TViewStyle::vsReport: break;
    }
    return QStyledItemDelegate::sizeHint(option, index);
}

// Holds the widgets behind a list view. The model and the selection model are given the stack as
// their Qt parent, and both views are added to the stack.
struct TListView::Views {
    QStackedWidget* stack;
    QTableView* table;
    ItemListView* list;
    ListViewModel* model;
    QItemSelectionModel* selection;
};

// Texts are allocated on first use, so an item with no caption and no sub-items carries only a
// null pointer.
TListItem::Texts& TListItem::OwnTexts()
{
    if (!m_texts)
        m_texts = std::make_unique<Texts>();
    return *m_texts;
}

const std::string& TListItem::Caption() const
{
    // Items without texts return this shared empty value, so the reference stays valid for the
    // caller.
    static const std::string none;
    return m_texts ? m_texts->caption : none;
}

const TStringList& TListItem::SubItems() const
{
    static const TStringList none;
    return m_texts ? m_texts->subItems : none;
}

void TListItem::SetCaption(std::string caption)
{
    // An empty caption on an item without texts needs no allocation, but the list is still told
    // the item changed.
    if (caption.empty() && !m_texts) {
        m_owner->ItemChanged(this);
        return;
    }
    OwnTexts().caption = std::move(caption);
    m_owner->ItemChanged(this);
}

TStringList& TListItem::SubItemsForUpdate()
{
    // The list is notified when the list is handed out, before the caller edits it.
    m_owner->ItemChanged(this);
    return OwnTexts().subItems;
}

void TListItem::Changed() { m_owner->ItemChanged(this); }

void TListItem::SetImageIndex(int index)
{
    m_imageIndex = index;
    m_owner->ItemChanged(this);
}

void TListItem::SetOverlayIndex(int index)
{
    // Indexes are clamped to -1..14, so 20 is stored as 14 and -5 as -1, which fits the signed
    // char field. An unchanged value sends no notification.
    index = std::clamp(index, -1, 14);
    if (index == m_overlayIndex)
        return;
    m_overlayIndex = static_cast<signed char>(index);
    m_owner->ItemChanged(this);
}

void TListItem::SetCut(bool cut)
{
    if (cut == m_cut)
        return;
    m_cut = cut;
    m_owner->ItemChanged(this);
}

void TListItem::SetSelected(bool selected)
{
    if (selected == m_selected)
        return;
    std::vector<TListItem*> deselected;
    // In single-select mode, selecting an item first clears every other selected item and records
    // it, so its deselection can be reported.
    if (selected && !m_owner->MultiSelect())
        for (auto& other : m_owner->m_items.m_items)
            if (other->m_selected) {
                other->m_selected = false;
                deselected.push_back(other.get());
            }
    m_selected = selected;
    // The view is updated before the handlers run, so the handlers see a view that matches the
    // flags.
    m_owner->SyncSelectionToView();
    if (selected)
        m_owner->ReportSelectionChanges(deselected, {this});
    else
        m_owner->ReportSelectionChanges({this}, {});
}

int TListItem::Index() const { return m_owner->m_items.IndexOf(this); }

TListItem* TListItems::operator[](int index) const
{
    // Negative and too-large indexes throw EListError, which names the index.
    if (index < 0 || index >= Count())
        throw EListError(Format("List index out of bounds (%d)", index));
    return m_items[static_cast<size_t>(index)].get();
}

TListItem* TListItems::Add() { return Insert(Count()); }

TListItem* TListItems::Insert(int index)
{
    // Count() itself is a valid position and appends, which is how Add works.
    if (index < 0 || index > Count())
        throw EListError(Format("List index out of bounds (%d)", index));
    // The raw pointer is kept so it can be returned after the unique_ptr in the vector takes
    // ownership.
    auto* raw = new TListItem(m_owner);
    m_items.insert(m_items.begin() + index, std::unique_ptr<TListItem>(raw));
    m_owner->ItemsChanged();
    return raw;
}

void TListItems::Delete(int index)
{
    // Indexing through operator[] checks the index before anything changes. ItemLeaving clears the
    // focus and drop-target pointers to the item before it is freed by the erase.
    m_owner->ItemLeaving((*this)[index]);
    m_owner->Delete((*this)[index]);
    m_items.erase(m_items.begin() + index);
    m_owner->ItemsChanged();
}

// Deletes every matching item in a single pass and refreshes the views once. The removed items
// stay alive in the swapped-out vector until the function returns, which is after ItemsChanged.
void TListItems::DeleteIf(const std::function<bool(TListItem*)>& predicate)
{
    std::vector<std::unique_ptr<TListItem>> kept;
    kept.reserve(m_items.size());
    for (auto& item : m_items) {
        if (predicate(item.get())) {
            m_owner->ItemLeaving(item.get());
            m_owner->Delete(item.get());
        }
        else
            kept.push_back(std::move(item));
    }
    m_items.swap(kept);
    m_owner->ItemsChanged();
}

void TListItems::Clear()
{
    for (auto& item : m_items) {
        m_owner->ItemLeaving(item.get());
        m_owner->Delete(item.get());
    }
    m_items.clear();
    m_owner->ItemsChanged();
}

void TListItems::CustomSort(const std::function<int(TListItem*, TListItem*)>& compare)
{
    // The comparison puts a before b when it returns a negative value, and equal items keep their
    // order. Passing true tells ItemsChanged that only the order changed, so the small-icon grid
    // is not measured again.
    std::stable_sort(m_items.begin(), m_items.end(),
        [&compare](const auto& a, const auto& b) { return compare(a.get(), b.get()) < 0; });
    m_owner->ItemsChanged(true);
}

// The first `sorted` items must already be in compare order. Only the rest is sorted, and the two
// runs are then merged: with 10 items and sorted = 7, rows 7 to 9 are sorted and merged into rows
// 0 to 6. A value of Count or more does nothing, and a negative value sorts everything.
void TListItems::CustomSortAfter(int sorted, const std::function<int(TListItem*, TListItem*)>& compare)
{
    sorted = std::clamp(sorted, 0, Count());
    if (sorted == Count())
        return;
    const auto less = [&compare](const auto& a, const auto& b) { return compare(a.get(), b.get()) < 0; };
    const auto middle = m_items.begin() + sorted;
    std::stable_sort(middle, m_items.end(), less);
    std::inplace_merge(m_items.begin(), middle, m_items.end(), less);
    m_owner->ItemsChanged(true);
}

void TListItems::Arrange(const std::vector<std::size_t>& order)
{
    // An order that names a row twice or leaves one out changes nothing.
    std::vector<bool> named(m_items.size(), false);
    // order[k] is the old index of the row that goes to position k: with three rows, order {2, 0,
    // 1} puts old row 2 first. The order is checked in full, and EListError is thrown before any
    // item moves.
    bool whole = order.size() == m_items.size();
    for (std::size_t k = 0; whole && k < order.size(); ++k) {
        whole = order[k] < named.size() && !named[order[k]];
        if (whole)
            named[order[k]] = true;
    }
    if (!whole)
        throw EListError("List order does not name every row once");
    std::vector<std::unique_ptr<TListItem>> arranged;
    arranged.reserve(m_items.size());
    for (std::size_t k : order)
        arranged.push_back(std::move(m_items[k]));
    m_items.swap(arranged);
    m_owner->ItemsChanged(true);
}

// Update calls nest. While the level is above zero, ItemsChanged, ItemChanged and
// SyncSelectionToView return at once.
void TListItems::BeginUpdate() { ++m_owner->m_updateLevel; }

void TListItems::EndUpdate()
{
    // An EndUpdate without a matching BeginUpdate is ignored. The last EndUpdate does one full
    // refresh that is not marked as a reorder, so the small-icon grid is measured again.
    if (m_owner->m_updateLevel > 0 && --m_owner->m_updateLevel == 0)
        m_owner->ItemsChanged();
}

void TListItems::Exchange(int a, int b)
{
    (void)(*this)[a];
    (void)(*this)[b];
    // The two index operations above only check a and b, throwing EListError before anything is
    // swapped.
    std::swap(m_items[static_cast<size_t>(a)], m_items[static_cast<size_t>(b)]);
    m_owner->ItemsChanged(true);
}

int TListItems::IndexOf(const TListItem* item) const
{
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i].get() == item)
            return static_cast<int>(i);
    return -1;
}

// Both views share one model and one selection model, so the selection and the current item carry
// over when the style changes.
TListView::TListView(TComponent* owner) : TWinControl(owner), m_items(this), m_views(std::make_unique<Views>())
{
    Views& v = *m_views;
    v.stack = new QStackedWidget();
    v.model = new ListViewModel(this);
    v.model->setParent(v.stack);
    v.table = new ReportTable();
    v.list = new ItemListView();
    v.list->setItemDelegate(new ListViewDelegate(this, v.list));
    v.table->setModel(v.model);
    v.list->setModel(v.model);
    v.selection = new QItemSelectionModel(v.model, v.stack);
    // The selection model is set after setModel, because setModel gives a view a new selection
    // model of its own.
    v.table->setSelectionModel(v.selection);
    v.list->setSelectionModel(v.selection);
    v.table->verticalHeader()->hide();
    v.table->verticalHeader()->setDefaultSectionSize(18);
    v.table->setSelectionBehavior(QAbstractItemView::SelectRows);
    v.table->setShowGrid(false);
    v.table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    v.table->horizontalHeader()->setHighlightSections(false);
    v.list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    v.stack->addWidget(v.table);
    v.stack->addWidget(v.list);
    SetWidget(v.stack);
    // Applies single selection to both views, so they agree with m_multiSelect from the start.
    SetMultiSelect(false);
    QObject::connect(v.selection, &QItemSelectionModel::selectionChanged,
        [this](const QItemSelection&, const QItemSelection&) { SelectionFromView(); });
    // Remembers the focused item from the user's moves; changes made by the list view itself
    // (m_syncing) are left out, so a reset does not lose the focus.
    QObject::connect(v.selection, &QItemSelectionModel::currentChanged, [this](const QModelIndex& current, const QModelIndex&) {
        if (!m_syncing)
            m_focused = current.isValid() && current.row() < m_items.Count() ? m_items[current.row()] : nullptr;
    });
    QObject::connect(v.table->horizontalHeader(), &QHeaderView::sectionClicked, [this](int section) { ColClick(section); });
    auto dbl = [this](const QModelIndex&) { DblClick(); };
    QObject::connect(v.table, &QAbstractItemView::doubleClicked, dbl);
    QObject::connect(v.list, &QAbstractItemView::doubleClicked, dbl);
    // Starts in the icon style, which also shows the icon/list view and sets its grid.
    SetViewStyle(TViewStyle::vsIcon);
}

TListView::~TListView() { m_views->model->Detach(); }

QWidget* TListView::ActiveView() const { return m_views->stack->currentWidget(); }

void TListView::AddColumn(const std::string& caption, int width, bool rightAligned)
{
    AddColumn(TListColumn {caption, width, rightAligned, false});
}

void TListView::AddCenteredColumn(const std::string& caption, int width)
{
    AddColumn(TListColumn {caption, width, false, true});
}

// The model is reset so the views ask for the new column count. Every width is then applied again,
// and the selection is rebuilt so selected rows span the new column.
void TListView::AddColumn(const TListColumn& column)
{
    m_columns.push_back(column);
    m_views->model->Reset();
    for (int i = 0; i < ColumnCount(); ++i)
        m_views->table->setColumnWidth(i, m_columns[static_cast<size_t>(i)].Width);
    SyncSelectionToView();
    ColumnsChanged();
}

int TListView::DesignedColumnWidth(const std::string& caption, int designWidth, const std::string& usualText) const
{
    const QFontMetrics text(m_views->table->font());
    const QFontMetrics header(m_views->table->horizontalHeader()->font());
    // Scales the design width by the font's average character width, rounded: at an average width
    // of 1.5 × kDesignCharWidth, a design width of 100 becomes 150.
    const int scaled = (designWidth * text.averageCharWidth() + kDesignCharWidth / 2) / kDesignCharWidth;
    // The cell's margins, and in the header room for the sort mark.
    const int cellMargin = 2 * text.averageCharWidth() + 4;
    const int headerMargin = cellMargin + header.height();
    // The widest of the four wins, so the column never ends up narrower than its design width, its
    // scaled width, the usual text or the caption.
    return std::max({designWidth, scaled, text.horizontalAdvance(QString::fromStdString(usualText)) + cellMargin,
        header.horizontalAdvance(QString::fromStdString(caption)) + headerMargin});
}

void TListView::AddDesignedColumn(const std::string& caption, int designWidth, const std::string& usualText,
    bool rightAligned)
{
    AddColumn(caption, DesignedColumnWidth(caption, designWidth, usualText), rightAligned);
}

void TListView::ClearColumns()
{
    m_columns.clear();
    m_views->model->Reset();
    SyncSelectionToView();
    ColumnsChanged();
}

// Returns 0 for an index out of range. When the table reports 0, as it does for a hidden column,
// the stored width is returned instead.
int TListView::ColumnWidth(int index) const
{
    if (index < 0 || index >= ColumnCount())
        return 0;
    const int shown = m_views->table->columnWidth(index);
    return shown > 0 ? shown : m_columns[static_cast<size_t>(index)].Width;
}

void TListView::SetColumnWidth(int index, int width)
{
    if (index < 0 || index >= ColumnCount())
        return;
    m_columns[static_cast<size_t>(index)].Width = width;
    m_views->table->setColumnWidth(index, width);
}

std::string TListView::ItemText(TListItem* item, int column)
{
    if (column == 0)
        return item->Caption();
    const int sub = column - 1;
    // Column n above 0 shows sub-item n - 1, and a missing sub-item shows as an empty string.
    return sub < item->SubItems().Count() ? item->SubItems()[sub] : std::string();
}

void TListView::ColClick(int column)
{
    if (OnColumnClick)
        OnColumnClick(this, column);
}

QTableView* TListView::ReportView() const { return m_views->table; }
QListView* TListView::IconView() const { return m_views->list; }
QAbstractItemModel* TListView::ItemModel() const { return m_views->model; }

void TListView::SelectAll()
{
    // Does nothing in single-select mode, and only items not already selected change.
    if (!m_multiSelect)
        return;
    TListItem* first = nullptr;
    for (auto& item : m_items.m_items)
        if (!item->m_selected) {
            item->m_selected = true;
            if (!first)
                first = item.get();
        }
    SyncSelectionToView();
    // One report for the whole change, naming the first row it selected, so
    // selecting thousands of rows does not run a handler thousands of times.
    if (first)
        ReportSelectionChanges({}, {first});
}

void TListView::SetItemFocused(TListItem* item)
{
    // An item that is not in the list clears the focus. NoUpdate moves the current index without
    // changing the selection.
    const int row = item ? m_items.IndexOf(item) : -1;
    m_focused = row >= 0 ? item : nullptr;
    m_syncing = true;
    m_views->selection->setCurrentIndex(row >= 0 ? m_views->model->index(row, 0) : QModelIndex(),
        QItemSelectionModel::NoUpdate);
    m_syncing = false;
}

bool TListView::ItemInSight(TListItem* item) const
{
    const int row = item ? m_items.IndexOf(item) : -1;
    auto* view = qobject_cast<QAbstractItemView*>(ActiveView());
    if (row < 0 || !view)
        return false;
    // An item counts as in sight when any part of its rectangle overlaps the viewport.
    return view->visualRect(m_views->model->index(row, 0)).intersects(view->viewport()->rect());
}

void TListView::MakeVisible(TListItem* item, bool partialOk)
{
    const int row = item ? m_items.IndexOf(item) : -1;
    auto* view = qobject_cast<QAbstractItemView*>(ActiveView());
    // With partialOk, an item that is even partly visible is not scrolled to.
    if (row < 0 || !view || (partialOk && ItemInSight(item)))
        return;
    view->scrollTo(m_views->model->index(row, 0), QAbstractItemView::EnsureVisible);
}

void TListView::SetViewStyle(TViewStyle style)
{
    m_viewStyle = style;
    Views& v = *m_views;
    // The list and icon styles select only the cell they draw: the selected
    // items are selected again as whole rows, so the details style shows
    // them across every column.
    SyncSelectionToView();
    // The report style only switches pages. The icon/list view keeps its settings for the next
    // switch back.
    if (style == TViewStyle::vsReport) {
        v.stack->setCurrentWidget(v.table);
        // Focus given to the list goes to the view that takes its keys.
        v.stack->setFocusProxy(v.table);
        return;
    }
    // Every layout property is set for each style: Qt keeps a property set
    // once across view modes, so a grid or flow of one style would otherwise
    // stay in the next.
    QListView* list = v.list;
    list->setViewMode(style == TViewStyle::vsIcon ? QListView::IconMode : QListView::ListMode);
    list->setMovement(QListView::Static);
    // Items are laid out again when the view's size changes: the list style
    // fills columns as high as the view, the icon styles rows as wide.
    list->setResizeMode(QListView::Adjust);
    list->setWrapping(true);
    list->setFlow(style == TViewStyle::vsList ? QListView::TopToBottom : QListView::LeftToRight);
    list->setWordWrap(style == TViewStyle::vsIcon);
    list->setTextElideMode(Qt::ElideRight);
    list->setSpacing(0);
    list->setUniformItemSizes(false);
    UpdateGrid();
    v.stack->setCurrentWidget(list);
    v.stack->setFocusProxy(list);
}

// The icon style's cells hold a large icon and two lines of its name; the
// small-icon style's cells are as wide as the widest name (up to a limit);
// the list style has no grid, each column being as wide as its widest name.
// A changed row (changedRow 0 or more) can only widen the small-icon cells.
void TListView::UpdateGrid(int changedRow)
{
    ItemListView* list = m_views->list;
    const QFontMetrics fm = list->fontMetrics();
    QSize grid;
    if (m_viewStyle == TViewStyle::vsIcon) {
        grid = QSize(std::max(76, 16 * fm.averageCharWidth()), 32 + 2 * fm.lineSpacing() + 14);
    } else if (m_viewStyle == TViewStyle::vsSmallIcon) {
        auto* delegate = static_cast<ListViewDelegate*>(list->itemDelegate());
        const QStyleOptionViewItem option = list->ItemOption();
        auto width = [&](int row) { return delegate->LineItemSize(option, m_views->model->index(row, 0)).width() + 8; };
        const int limit = kLongestSmallIconNameChars * fm.averageCharWidth() + 32;
        int widest = 48;
        if (changedRow >= 0)
            widest = std::max(list->gridSize().width(), width(changedRow));
        else
            for (int row = 0; row < m_items.Count(); ++row)
                widest = std::max(widest, width(row));
        grid = QSize(std::min(widest, limit), std::max(18, fm.lineSpacing() + 4));
    }
    // The grid is set only when it differs, so an unchanged grid triggers no new layout.
    if (list->gridSize() != grid)
        list->setGridSize(grid);
}

// Both grids are derived from font metrics, so a new font needs a new grid.
void TListView::FontChanged()
{
    TWinControl::FontChanged();
    if (m_viewStyle != TViewStyle::vsReport)
        UpdateGrid();
}

// When hiding, the selection colours shown without focus become the normal background and text
// colours, so the selection disappears. Otherwise they copy the focused highlight, so the
// selection looks the same with or without focus.
void SetSelectionHiddenWithoutFocus(QAbstractItemView* view, bool hide)
{
    QPalette pal = view->palette();
    const QColor highlight = hide ? pal.color(QPalette::Active, QPalette::Base) : pal.color(QPalette::Active, QPalette::Highlight);
    const QColor text = hide ? pal.color(QPalette::Active, QPalette::Text) : pal.color(QPalette::Active, QPalette::HighlightedText);
    pal.setColor(QPalette::Inactive, QPalette::Highlight, highlight);
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText, text);
    view->setPalette(pal);
}

void TListView::SetRowSelect(bool on)
{
    m_rowSelect = on;
    // Only the report table changes; the icon/list view always selects single cells.
    m_views->table->setSelectionBehavior(on ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
}

void TListView::SetHideSelection(bool on)
{
    m_hideSelection = on;
    SetSelectionHiddenWithoutFocus(m_views->table, on);
    SetSelectionHiddenWithoutFocus(m_views->list, on);
}

void TListView::SetGridLines(bool on)
{
    m_gridLines = on;
    m_views->table->setShowGrid(on);
}

void TListView::SetMultiSelect(bool on)
{
    m_multiSelect = on;
    const auto mode = on ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection;
    m_views->table->setSelectionMode(mode);
    m_views->list->setSelectionMode(mode);
}

TListItem* TListView::Selected() const
{
    // Returns the first selected item in row order, or null when none is selected.
    for (const auto& item : m_items.m_items)
        if (item->m_selected)
            return item.get();
    return nullptr;
}

int TListView::SelCount() const
{
    return static_cast<int>(std::count_if(m_items.m_items.begin(), m_items.m_items.end(),
        [](const auto& item) { return item->m_selected; }));
}

void TListView::ClearSelection()
{
    std::vector<TListItem*> deselected;
    for (auto& item : m_items.m_items)
        if (item->m_selected) {
            item->m_selected = false;
            deselected.push_back(item.get());
        }
    SyncSelectionToView();
    ReportSelectionChanges(deselected, {});
}

TListItem* TListView::ItemFocused() const
{
    // Reads the current index from the selection model, not from m_focused.
    const QModelIndex current = m_views->selection->currentIndex();
    return current.isValid() && current.row() < m_items.Count() ? m_items[current.row()] : nullptr;
}

void TListView::ItemsChanged(bool reordered)
{
    // During an update, BeginUpdate/EndUpdate do the refresh later, in one go.
    if (m_updateLevel > 0)
        return;
    // A model reset clears the views' selection and current index. m_syncing keeps the signals
    // this raises from overwriting the items' flags and m_focused, which are then put back below.
    m_syncing = true;
    m_views->model->Reset();
    m_syncing = false;
    // The same names in another order need no other cells.
    if (m_viewStyle == TViewStyle::vsSmallIcon && !reordered)
        UpdateGrid();
    SyncSelectionToView();
    if (m_focused)
        SetItemFocused(m_focused);
}

// Clears the list view's pointers to an item that is about to be freed.
void TListView::ItemLeaving(TListItem* item)
{
    if (item == m_focused)
        m_focused = nullptr;
    if (item == m_dropTarget)
        m_dropTarget = nullptr;
}

bool TListView::ScrollByLine(int horizontal, int vertical)
{
    // Scrolls whichever view is shown, returning the shared helper's result.
    return ScrollAreaByLine(qobject_cast<QAbstractScrollArea*>(ActiveView()), horizontal, vertical);
}

void TListView::SetDropTarget(TListItem* item)
{
    if (item == m_dropTarget)
        return;
    m_dropTarget = item;
    // Repaints only the visible view, so ShowDropTarget takes effect at once.
    if (QWidget* view = ActiveView())
        if (auto* items = qobject_cast<QAbstractItemView*>(view))
            items->viewport()->update();
}

void TListView::ItemChanged(const TListItem* item)
{
    if (m_updateLevel > 0)
        return;
    const int row = m_items.IndexOf(item);
    if (row >= 0) {
        m_views->model->RowChanged(row);
        // A changed name can only widen the small-icon cells, so only that row is measured.
        if (m_viewStyle == TViewStyle::vsSmallIcon)
            UpdateGrid(row);
    }
}

// Rebuilds the whole view selection from the flags, each selected item spanning every column.
// m_syncing stops SelectionFromView from reading it back.
void TListView::SyncSelectionToView()
{
    if (m_updateLevel > 0)
        return;
    m_syncing = true;
    QItemSelection sel;
    for (int i = 0; i < m_items.Count(); ++i)
        if (m_items.m_items[static_cast<size_t>(i)]->m_selected)
            sel.select(m_views->model->index(i, 0), m_views->model->index(i, m_views->model->columnCount({}) - 1));
    m_views->selection->select(sel, QItemSelectionModel::ClearAndSelect);
    m_syncing = false;
}

// With five rows where row 1 is flagged and the view now selects rows 3 to 4, row 1 is reported as
// deselected and then rows 3 and 4 as selected.
void TListView::SelectionFromView()
{
    if (m_syncing)
        return;
    // A row is selected when any of its cells is: the report style selects
    // whole rows, the list and icon styles only the cell they draw.
    std::vector<bool> now(static_cast<size_t>(m_items.Count()), false);
    for (const QItemSelectionRange& range : m_views->selection->selection())
        for (int row = range.top(); row <= range.bottom() && row < m_items.Count(); ++row)
            if (row >= 0)
                now[static_cast<size_t>(row)] = true;
    // Deselections are reported before selections, one event per row.
    std::vector<TListItem*> deselected, selected;
    for (int i = 0; i < m_items.Count(); ++i) {
        TListItem* item = m_items.m_items[static_cast<size_t>(i)].get();
        if (item->m_selected != now[static_cast<size_t>(i)]) {
            item->m_selected = now[static_cast<size_t>(i)];
            (item->m_selected ? selected : deselected).push_back(item);
        }
    }
    ReportSelectionChanges(deselected, selected);
}

void TListView::ReportSelectionChanges(const std::vector<TListItem*>& deselected, const std::vector<TListItem*>& selected)
{
    // The flags are already updated when handlers are skipped, because no handler is set or the
    // control is being destroyed.
    if (!OnSelectItem || IsDestroying())
        return;
    for (TListItem* item : deselected)
        OnSelectItem(this, item, false);
    for (TListItem* item : selected)
        OnSelectItem(this, item, true);
}

// ---- Tree nodes ------------------------------------------------------------

void TTreeNode::SetText(const std::string& text)
{
    m_text = text;
    // The text is always stored, and the tree widget item is updated only when there is one.
    if (m_item)
        m_item->setText(0, QString::fromStdString(text));
}

int TTreeNode::Index() const
{
    // Top-level nodes use their m_siblings list and child nodes use their parent's children. A
    // node with neither, or missing from its list, gives -1.
    const auto* list = m_siblings ? m_siblings : m_parent ? &m_parent->m_children : nullptr;
    if (!list)
        return -1;
    for (size_t i = 0; i < list->size(); ++i)
        if ((*list)[i].get() == this)
            return static_cast<int>(i);
    return -1;
}

TTreeNode* TTreeNode::GetNextSibling() const
{
    const auto* list = m_siblings ? m_siblings : m_parent ? &m_parent->m_children : nullptr;
    const int i = Index();
    // Returns null for the last node and for a node with no list.
    return list && i >= 0 && i + 1 < static_cast<int>(list->size()) ? (*list)[static_cast<size_t>(i + 1)].get() : nullptr;
}

TTreeNode* TTreeNode::GetPrevSibling() const
{
    const auto* list = m_siblings ? m_siblings : m_parent ? &m_parent->m_children : nullptr;
    const int i = Index();
    return list && i > 0 ? (*list)[static_cast<size_t>(i - 1)].get() : nullptr;
}

bool TTreeNode::HasAsParent(const TTreeNode* other) const
{
    // The walk starts at the node itself, so a node counts as having itself as a parent.
    for (const TTreeNode* n = this; n; n = n->m_parent)
        if (n == other)
            return true;
    return false;
}

// ---- Progress bar ----------------------------------------------------------

TProgressBar::TProgressBar(TComponent* owner) : TWinControl(owner)
{
    auto* p = new QProgressBar();
    // New bars run from 0 to 100 until SetRange changes the range.
    p->setRange(0, 100);
    SetWidget(p);
}

int TProgressBar::Position() const { return static_cast<QProgressBar*>(Widget())->value(); }

void TProgressBar::SetPosition(int position) { static_cast<QProgressBar*>(Widget())->setValue(position); }

void TProgressBar::SetRange(int min, int max) { static_cast<QProgressBar*>(Widget())->setRange(min, max); }
