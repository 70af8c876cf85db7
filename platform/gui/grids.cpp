/*
 * Implements a grid control drawn on a Qt widget. Column widths live in a vector and row heights
 * in a sparse map of non-default entries, and all cell geometry is found by walking those sizes:
 * first the fixed cells, then the scrolled ones starting at the top row and left column. Two Qt
 * scroll bars mirror the top row and left column. Their value changes come back through
 * OnScrollBar, and a re-entry flag keeps them from looping. Qt key, wheel and mouse events become
 * the class library's KeyDown, KeyPress and mouse calls. While a handler runs, its modifiers and
 * buttons sit on a stack that GetKeyState answers from. A drag that starts on a scrolled cell
 * moves the current cell and makes a timer that scrolls one cell at a time while the pointer is
 * outside.
 */
#include "grids.h"

#include "caret.h"

#include "rtl/unicode.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>

namespace {

// A function-local static, so it exists on first use; when it holds a function, GetKeyState
// answers through it alone.
std::function<short(int)>& KeyStateOverride()
{
    static std::function<short(int)> answer;
    return answer;
}

// The modifiers and buttons of the input events being handled, innermost
// last: what GetKeyState answers while a handler runs.
struct InputState {
    int modifiers;
    int buttons;
};
// Innermost entry last; GetKeyState reads only the back entry, and falls back to Qt's live state
// when the stack is empty.
std::vector<InputState>& InputStates()
{
    static std::vector<InputState> states;
    return states;
}
// Pushes on construction and pops on destruction, so a nested handler's state is dropped on any
// way out of its scope, exceptions included; copying is deleted so each push has exactly one pop.
class ScopedInputState {
public:
    ScopedInputState(int modifiers, int buttons) { InputStates().push_back({modifiers, buttons}); }
    ~ScopedInputState() { InputStates().pop_back(); }
    ScopedInputState(const ScopedInputState&) = delete;
    ScopedInputState& operator=(const ScopedInputState&) = delete;
};

// Pixels each scroll bar takes along the right or bottom edge, as UpdateScrollBars places them.
constexpr int kScrollBarExtent = 16;
constexpr unsigned kSelectTimerMs = 60;
// Qt's angleDelta for one standard wheel notch (15 degrees in eighths of a degree).
constexpr int kWheelNotch = 120;

// Turns the grid's shift state back into Qt modifier bits, so that a translated key's modifiers
// can be pushed for GetKeyState.
int QtModifiersOf(TShiftState shift)
{
    int m = 0;
    if (shift & ssShift)
        m |= Qt::ShiftModifier;
    if (shift & ssCtrl)
        m |= Qt::ControlModifier;
    if (shift & ssAlt)
        m |= Qt::AltModifier;
    return m;
}

}  // namespace

// The key that is itself Shift, Control or Alt is added to Shift, so the state says it is down
// however Qt reported the modifiers of that event.
TGridKey TranslateGridKey(int qtKey, int qtModifiers, std::uint32_t nativeScanCode)
{
    TGridKey k;
    k.Key = VirtualKeyFromQtKey(qtKey);
    k.Shift = ShiftStateFromQt(qtModifiers, 0);
    if (qtKey == Qt::Key_Shift)
        k.Shift |= ssShift;
    else if (qtKey == Qt::Key_Control)
        k.Shift |= ssCtrl;
    else if (qtKey == Qt::Key_Alt)
        k.Shift |= ssAlt;
    // X11 and Wayland key codes 10 to 19 are the keys of the digit row, 1 to
    // 9 and 0, on every layout: Windows names them VK_1 .. VK_0 whatever
    // they type.
    if (nativeScanCode >= 10 && nativeScanCode <= 19 && !(qtModifiers & Qt::KeypadModifier)) {
        // Scan code 10 gives '0' + 1 % 10 = '1', and 19 gives '0' + 10 % 10 = '0'; keypad digits
        // are excluded, so they keep their own virtual keys.
        k.Key = static_cast<WORD>('0' + (nativeScanCode - 9) % 10);
        return k;
    }
    // Without a key code (tests, other platforms) the shifted digits of a
    // US layout stand for their keys.
    if ((k.Shift & ssShift) && !(qtModifiers & Qt::KeypadModifier)) {
        // Index d is the digit whose shifted key the entry is; ')' at 0 gives '0', '!' at 1 gives
        // '1'. The entries differ, so at most one matches.
        static constexpr int kShiftedDigits[10] = {Qt::Key_ParenRight, Qt::Key_Exclam,     Qt::Key_At,
                                                   Qt::Key_NumberSign, Qt::Key_Dollar,     Qt::Key_Percent,
                                                   Qt::Key_AsciiCircum, Qt::Key_Ampersand, Qt::Key_Asterisk,
                                                   Qt::Key_ParenLeft};
        for (int d = 0; d < 10; ++d)
            if (kShiftedDigits[d] == qtKey)
                k.Key = static_cast<WORD>('0' + d);
    }
    return k;
}

// Code points below 0x80 and from 0xA0 to 0xFF are the same byte. Any other one maps only if slot
// i of kCp1252Ctrl holds it, giving byte 0x80 + i; zero slots match nothing. On false, byte is
// left unchanged.
bool CharToCp1252(char32_t ch, std::uint8_t& byte)
{
    if (ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF)) {
        byte = static_cast<std::uint8_t>(ch);
        return true;
    }
    for (int i = 0; i < 32; ++i)
        if (kCp1252Ctrl[i] != 0 && kCp1252Ctrl[i] == ch) {
            byte = static_cast<std::uint8_t>(0x80 + i);
            return true;
        }
    return false;
}

// Answers 0x8000 (negative as a short) for a key or button that is down and 0 otherwise; the
// toggle bit is never set, and virtual keys other than these five answer 0.
short GetKeyState(int vk)
{
    if (KeyStateOverride())
        return KeyStateOverride()(vk);
    const short down = static_cast<short>(0x8000);
    Qt::KeyboardModifiers mods;
    Qt::MouseButtons buttons;
    if (!InputStates().empty()) {
        mods = Qt::KeyboardModifiers(InputStates().back().modifiers);
        buttons = Qt::MouseButtons(InputStates().back().buttons);
    } else {
        mods = QGuiApplication::queryKeyboardModifiers();
        buttons = QGuiApplication::mouseButtons();
    }
    switch (vk) {
    case VK_SHIFT: return (mods & Qt::ShiftModifier) ? down : 0;
    case VK_CONTROL: return (mods & Qt::ControlModifier) ? down : 0;
    case VK_MENU: return (mods & Qt::AltModifier) ? down : 0;
    case VK_LBUTTON: return (buttons & Qt::LeftButton) ? down : 0;
    case VK_RBUTTON: return (buttons & Qt::RightButton) ? down : 0;
    default: return 0;
    }
}

void SetKeyStateOverride(std::function<short(int)> answer) { KeyStateOverride() = std::move(answer); }

// m_colWidths is sized here from the initial column count, since every width lookup indexes it.
// The bars are children of the grid's widget and take no focus. They stay hidden until
// UpdateScrollBars decides to show them.
TCustomGrid::TCustomGrid(TComponent* owner) : TCustomControl(owner)
{
    m_colWidths.assign(static_cast<size_t>(m_colCount), m_defaultColWidth);
    QWidget* w = Widget();
    m_vscroll = new QScrollBar(Qt::Vertical, w);
    m_hscroll = new QScrollBar(Qt::Horizontal, w);
    m_vscroll->setFocusPolicy(Qt::NoFocus);
    m_hscroll->setFocusPolicy(Qt::NoFocus);
    m_vscroll->hide();
    m_hscroll->hide();
    QObject::connect(m_vscroll, &QScrollBar::valueChanged, [this](int v) { OnScrollBar(true, v); });
    QObject::connect(m_hscroll, &QScrollBar::valueChanged, [this](int v) { OnScrollBar(false, v); });
    SetColor(clWindow);
}

// The timer's handler captures this, so it is stopped first; the caret is destroyed only when this
// grid owns it.
TCustomGrid::~TCustomGrid()
{
    StopSelectTimer();
    if (CaretOwner() == this)
        DestroyCaret();
}

// ------------------------------------------------------------- dimensions

void TCustomGrid::SetColCount(std::int32_t count)
{
    // At least one column. Resizing keeps the existing widths and gives new columns the default
    // width.
    count = std::max(count, 1);
    if (count == m_colCount)
        return;
    m_colCount = count;
    m_colWidths.resize(static_cast<size_t>(count), m_defaultColWidth);
    m_fixedCols = std::min(m_fixedCols, count);
    // The max keeps the clamp's lower bound no greater than its upper one when every column is
    // fixed.
    m_col = std::clamp(m_col, m_fixedCols, std::max(m_fixedCols, count - 1));
    ClampTopLeft();
    UpdateScrollBars();
    Invalidate();
}

void TCustomGrid::SetRowCount(std::int32_t count)
{
    count = std::max(count, 1);
    if (count == m_rowCount)
        return;
    m_rowCount = count;
    // Heights are kept only for rows below the count, so removed rows' heights do not come back if
    // the count grows again.
    m_rowHeights.erase(m_rowHeights.lower_bound(count), m_rowHeights.end());
    m_row = std::clamp(m_row, m_fixedRows, std::max(m_fixedRows, count - 1));
    ClampTopLeft();
    UpdateScrollBars();
    Invalidate();
}

void TCustomGrid::SetFixedCols(std::int32_t count)
{
    // The fixed count never exceeds the column count, and the current column moves right of the
    // fixed ones.
    count = std::clamp(count, 0, m_colCount);
    if (count == m_fixedCols)
        return;
    m_fixedCols = count;
    m_col = std::max(m_col, count);
    ClampTopLeft();
    UpdateScrollBars();
    Invalidate();
}

void TCustomGrid::SetFixedRows(std::int32_t count)
{
    count = std::clamp(count, 0, m_rowCount);
    if (count == m_fixedRows)
        return;
    m_fixedRows = count;
    m_row = std::max(m_row, count);
    ClampTopLeft();
    UpdateScrollBars();
    Invalidate();
}

// Every column, including one given its own width, takes the new width; there is no early return
// for an unchanged value.
void TCustomGrid::SetDefaultColWidth(std::int32_t width)
{
    m_defaultColWidth = width;
    std::fill(m_colWidths.begin(), m_colWidths.end(), width);
    ColWidthsChanged();
    UpdateScrollBars();
    Invalidate();
}

// All per-row heights are dropped, so every row takes the new default.
void TCustomGrid::SetDefaultRowHeight(std::int32_t height)
{
    m_defaultRowHeight = height;
    m_rowHeights.clear();
    RowHeightsChanged();
    UpdateScrollBars();
    Invalidate();
}

// An index outside the columns answers the default width instead of reading the vector.
std::int32_t TCustomGrid::ColWidths(std::int32_t col) const
{
    return col >= 0 && col < m_colCount ? m_colWidths[static_cast<size_t>(col)] : m_defaultColWidth;
}

void TCustomGrid::SetColWidths(std::int32_t col, std::int32_t width)
{
    if (col < 0 || col >= m_colCount || m_colWidths[static_cast<size_t>(col)] == width)
        return;
    m_colWidths[static_cast<size_t>(col)] = width;
    ColWidthsChanged();
    UpdateScrollBars();
    Invalidate();
}

std::int32_t TCustomGrid::RowHeights(std::int32_t row) const
{
    const auto it = m_rowHeights.find(row);
    return it == m_rowHeights.end() ? m_defaultRowHeight : it->second;
}

void TCustomGrid::SetRowHeights(std::int32_t row, std::int32_t height)
{
    if (row < 0 || row >= m_rowCount || RowHeights(row) == height)
        return;
    // A height equal to the default is stored by erasing the entry, so the map holds only
    // non-default heights.
    if (height == m_defaultRowHeight)
        m_rowHeights.erase(row);
    else
        m_rowHeights[row] = height;
    RowHeightsChanged();
    UpdateScrollBars();
    Invalidate();
}

void TCustomGrid::SetOptions(TGridOptions options)
{
    if (options == m_options)
        return;
    m_options = options;
    Invalidate();
}

void TCustomGrid::SetBorderStyle(TBorderStyle style)
{
    m_borderStyle = style;
    Invalidate();
}

// isVisibleTo asks about the bar relative to the grid's widget, so the width is right even before
// the grid itself is shown.
int TCustomGrid::ClientWidth() const
{
    return std::max(0, Width() - (m_vscroll->isVisibleTo(Widget()) ? m_vscroll->width() : 0));
}

int TCustomGrid::ClientHeight() const
{
    return std::max(0, Height() - (m_hscroll->isVisibleTo(Widget()) ? m_hscroll->height() : 0));
}

// ------------------------------------------------------------- geometry

namespace {

// Extent of cells [from, to) of a dimension.
template <typename Size>
long long Span(std::int32_t from, std::int32_t to, Size size)
{
    long long total = 0;
    for (std::int32_t i = from; i < to; ++i)
        total += size(i);
    return total;
}

}  // namespace

// Answers an empty rectangle for an index out of range, a scrolled cell left of the left column or
// above the top row, and a cell starting beyond the client area. Otherwise the cell's rectangle is
// clipped to the client area. Example: fixed column 64 wide, left column 3, columns 64 wide:
// column 5 starts at x = 64 + 64 + 64 = 192.
TRect TCustomGrid::CellRect(std::int32_t col, std::int32_t row) const
{
    if (col < 0 || row < 0 || col >= m_colCount || row >= m_rowCount)
        return {};
    const int cw = ClientWidth(), ch = ClientHeight();
    auto colWidth = [this](std::int32_t c) { return ColWidths(c); };
    auto rowHeight = [this](std::int32_t r) { return RowHeights(r); };
    const long long fixedW = Span(0, m_fixedCols, colWidth);
    const long long fixedH = Span(0, m_fixedRows, rowHeight);

    long long x;
    if (col < m_fixedCols)
        x = Span(0, col, colWidth);
    else if (col >= m_leftCol) {
        x = fixedW;
        // The walk stops once x passes the client width, so a far-off column costs no more than
        // the columns on screen.
        for (std::int32_t c = m_leftCol; c < col && x < cw; ++c)
            x += ColWidths(c);
    } else
        return {};
    long long y;
    if (row < m_fixedRows)
        y = Span(0, row, rowHeight);
    else if (row >= m_topRow) {
        y = fixedH;
        // Only rows on screen are walked, whatever the row count.
        for (std::int32_t r = m_topRow; r < row && y < ch; ++r)
            y += RowHeights(r);
    } else
        return {};
    if (x >= cw || y >= ch)
        return {};
    const long long right = std::min<long long>(x + ColWidths(col), cw);
    const long long bottom = std::min<long long>(y + RowHeights(row), ch);
    return Rect(static_cast<int>(x), static_cast<int>(y), static_cast<int>(right), static_cast<int>(bottom));
}

// Walks fixed columns from 0, then scrolled ones from the left column, continuing pos. Example:
// fixed width 20, columns 30 wide, left column 4, x = 55: column 4 spans 20 to 50 and misses,
// column 5 spans 50 to 80 and is the answer. A point past the last column or row answers (-1, -1).
TGridCoord TCustomGrid::MouseCoord(int x, int y) const
{
    const int cw = ClientWidth(), ch = ClientHeight();
    if (x < 0 || y < 0 || x >= cw || y >= ch)
        return {-1, -1};
    std::int32_t col = -1, row = -1;
    long long pos = 0;
    for (std::int32_t c = 0; c < m_fixedCols && col < 0; ++c) {
        if (x < pos + ColWidths(c))
            col = c;
        pos += ColWidths(c);
    }
    for (std::int32_t c = m_leftCol; col < 0 && c < m_colCount && pos <= x; ++c) {
        if (x < pos + ColWidths(c))
            col = c;
        pos += ColWidths(c);
    }
    pos = 0;
    for (std::int32_t r = 0; r < m_fixedRows && row < 0; ++r) {
        if (y < pos + RowHeights(r))
            row = r;
        pos += RowHeights(r);
    }
    for (std::int32_t r = m_topRow; row < 0 && r < m_rowCount && pos <= y; ++r) {
        if (y < pos + RowHeights(r))
            row = r;
        pos += RowHeights(r);
    }
    if (col < 0 || row < 0)
        return {-1, -1};
    return {col, row};
}

// The last column and row include one only partly shown, since each loop tests the position before
// adding the size. LastCol starts at FirstCol - 1, so a range with no scrolled cell is empty.
TCustomGrid::TGridDrawInfo TCustomGrid::CalcDrawInfo() const
{
    TGridDrawInfo info;
    const int cw = ClientWidth(), ch = ClientHeight();
    long long x = Span(0, m_fixedCols, [this](std::int32_t c) { return ColWidths(c); });
    info.FirstCol = m_leftCol;
    info.LastCol = m_leftCol - 1;
    for (std::int32_t c = m_leftCol; c < m_colCount && x < cw; ++c) {
        x += ColWidths(c);
        info.LastCol = c;
    }
    long long y = Span(0, m_fixedRows, [this](std::int32_t r) { return RowHeights(r); });
    info.FirstRow = m_topRow;
    info.LastRow = m_topRow - 1;
    for (std::int32_t r = m_topRow; r < m_rowCount && y < ch; ++r) {
        y += RowHeights(r);
        info.LastRow = r;
    }
    info.GridWidth = static_cast<int>(std::min<long long>(x, cw));
    info.GridHeight = static_cast<int>(std::min<long long>(y, ch));
    return info;
}

// Counts only rows shown whole, stopping at the first whose bottom passes the client height; the
// scroll bars' page step uses this count.
std::int32_t TCustomGrid::VisibleRowCount() const
{
    const int ch = ClientHeight();
    long long y = Span(0, m_fixedRows, [this](std::int32_t r) { return RowHeights(r); });
    std::int32_t n = 0;
    for (std::int32_t r = m_topRow; r < m_rowCount; ++r) {
        y += RowHeights(r);
        if (y > ch)
            break;
        ++n;
    }
    return n;
}

std::int32_t TCustomGrid::VisibleColCount() const
{
    const int cw = ClientWidth();
    long long x = Span(0, m_fixedCols, [this](std::int32_t c) { return ColWidths(c); });
    std::int32_t n = 0;
    for (std::int32_t c = m_leftCol; c < m_colCount; ++c) {
        x += ColWidths(c);
        if (x > cw)
            break;
        ++n;
    }
    return n;
}

// Example: room 100, no fixed rows, ten rows of 25: four rows fit, so top = 6. When not even the
// last row fits, top stays at the row count and the answer is the last row.
std::int32_t TCustomGrid::MaxTopRow() const
{
    // The top row that shows the last row whole at the bottom.
    const long long room = ClientHeight() - Span(0, m_fixedRows, [this](std::int32_t r) { return RowHeights(r); });
    long long used = 0;
    std::int32_t top = m_rowCount;
    // Rows of no height would let the walk cover every row; it stops after
    // as many rows as the screen has pixels.
    for (long long steps = 0; top > m_fixedRows && used + RowHeights(top - 1) <= room && steps <= room + 64; ++steps) {
        used += RowHeights(top - 1);
        --top;
    }
    return std::clamp(top == m_rowCount ? m_rowCount - 1 : top, m_fixedRows, std::max(m_fixedRows, m_rowCount - 1));
}

// Same walk as MaxTopRow, over the columns that fit the width left by the fixed ones.
std::int32_t TCustomGrid::MaxLeftCol() const
{
    const long long room = ClientWidth() - Span(0, m_fixedCols, [this](std::int32_t c) { return ColWidths(c); });
    long long used = 0;
    std::int32_t left = m_colCount;
    while (left > m_fixedCols && used + ColWidths(left - 1) <= room) {
        used += ColWidths(left - 1);
        --left;
    }
    return std::clamp(left == m_colCount ? m_colCount - 1 : left, m_fixedCols, std::max(m_fixedCols, m_colCount - 1));
}

// ------------------------------------------------------------- scrolling

void TCustomGrid::SetTopRow(std::int32_t row)
{
    // Clamped to the fixed rows and MaxTopRow; the scroll bars and repaint come before the
    // TopLeftChanged notification.
    row = std::clamp(row, m_fixedRows, MaxTopRow());
    if (row == m_topRow)
        return;
    m_topRow = row;
    UpdateScrollBars();
    Invalidate();
    TopLeftChanged();
}

void TCustomGrid::SetLeftCol(std::int32_t col)
{
    col = std::clamp(col, m_fixedCols, MaxLeftCol());
    if (col == m_leftCol)
        return;
    m_leftCol = col;
    UpdateScrollBars();
    Invalidate();
    TopLeftChanged();
}

// Keeps the top row and left column within range after a size or count change; it does not touch
// the scroll bars, which its callers update.
void TCustomGrid::ClampTopLeft()
{
    const std::int32_t top = std::clamp(m_topRow, m_fixedRows, MaxTopRow());
    const std::int32_t left = std::clamp(m_leftCol, m_fixedCols, MaxLeftCol());
    if (top != m_topRow || left != m_leftCol) {
        m_topRow = top;
        m_leftCol = left;
        Invalidate();
        TopLeftChanged();
    }
}

// A target above the top row becomes the top. Otherwise the walk back finds the smallest top that
// still shows the target whole, and the top only moves forward to it. Example: room 100, rows 25
// high, target 12, top 3: rows 9 to 12 fill 100, so top becomes 9. A fixed target leaves that axis
// alone.
void TCustomGrid::ScrollIntoView(std::int32_t col, std::int32_t row)
{
    std::int32_t top = m_topRow;
    if (row >= m_fixedRows) {
        if (row < m_topRow)
            top = row;
        else {
            const long long room =
                ClientHeight() - Span(0, m_fixedRows, [this](std::int32_t r) { return RowHeights(r); });
            long long used = RowHeights(row);
            std::int32_t first = row;
            // Walk back from the target only as far as the screen reaches.
            for (long long steps = 0; first > m_fixedRows && used + RowHeights(first - 1) <= room && steps <= room + 64;
                 ++steps)
                used += RowHeights(--first);
            if (m_topRow < first)
                top = first;
        }
    }
    std::int32_t left = m_leftCol;
    if (col >= m_fixedCols) {
        if (col < m_leftCol)
            left = col;
        else {
            const long long room =
                ClientWidth() - Span(0, m_fixedCols, [this](std::int32_t c) { return ColWidths(c); });
            long long used = ColWidths(col);
            std::int32_t first = col;
            while (first > m_fixedCols && used + ColWidths(first - 1) <= room)
                used += ColWidths(--first);
            if (m_leftCol < first)
                left = first;
        }
    }
    // Clamped against the counts, not against MaxTopRow or MaxLeftCol.
    top = std::clamp(top, m_fixedRows, std::max(m_fixedRows, m_rowCount - 1));
    left = std::clamp(left, m_fixedCols, std::max(m_fixedCols, m_colCount - 1));
    if (top != m_topRow || left != m_leftCol) {
        m_topRow = top;
        m_leftCol = left;
        UpdateScrollBars();
        Invalidate();
        TopLeftChanged();
    }
}

void TCustomGrid::UpdateScrollBars()
{
    // setRange and setValue emit valueChanged, which reaches OnScrollBar; the flag makes both
    // calls ignore it, and blocks re-entry here.
    if (m_updatingScrollBars)
        return;
    m_updatingScrollBars = true;
    QWidget* w = Widget();
    // Twice: showing one bar narrows the room for the other.
    for (int pass = 0; pass < 2; ++pass) {
        // A bar is needed when more rows than fit exist, or when the grid is already scrolled and
        // must be able to scroll back.
        const bool needV = MaxTopRow() > m_fixedRows || m_topRow > m_fixedRows;
        const bool needH = MaxLeftCol() > m_fixedCols || m_leftCol > m_fixedCols;
        m_vscroll->setVisible(needV);
        m_hscroll->setVisible(needH);
        m_vscroll->setGeometry(w->width() - kScrollBarExtent, 0, kScrollBarExtent,
                               w->height() - (needH ? kScrollBarExtent : 0));
        m_hscroll->setGeometry(0, w->height() - kScrollBarExtent, w->width() - (needV ? kScrollBarExtent : 0),
                               kScrollBarExtent);
    }
    // Scroll bar values are row and column indices, so the range runs from the first scrolled
    // index to the largest top or left, and a page is the count of whole rows or columns shown.
    m_vscroll->setRange(m_fixedRows, std::max(m_fixedRows, MaxTopRow()));
    m_vscroll->setPageStep(std::max(1, VisibleRowCount()));
    m_vscroll->setValue(m_topRow);
    m_hscroll->setRange(m_fixedCols, std::max(m_fixedCols, MaxLeftCol()));
    m_hscroll->setPageStep(std::max(1, VisibleColCount()));
    m_hscroll->setValue(m_leftCol);
    m_updatingScrollBars = false;
}

// A user's change of a bar goes through SetTopRow or SetLeftCol, which clamp it and set the bars
// again; Scrolled is told afterwards.
void TCustomGrid::OnScrollBar(bool vertical, int value)
{
    if (m_updatingScrollBars)
        return;
    if (vertical)
        SetTopRow(value);
    else
        SetLeftCol(value);
    Scrolled(vertical);
}

// ------------------------------------------------------------- current cell

bool TCustomGrid::SelectCell(std::int32_t col, std::int32_t row)
{
    bool canSelect = true;
    if (OnSelectCell)
        OnSelectCell(this, col, row, canSelect);
    return canSelect;
}

// Raises for an index out of range; a vetoed move changes nothing. Both the old and the new cell
// are repainted, so the old one loses its current-cell drawing.
void TCustomGrid::MoveColRow(std::int32_t col, std::int32_t row, bool /*moveAnchor*/, bool show)
{
    if (col < 0 || row < 0 || col >= m_colCount || row >= m_rowCount)
        throw EInvalidOperation("Grid index out of range");
    if (!SelectCell(col, row))
        return;
    const std::int32_t oldCol = m_col, oldRow = m_row;
    m_col = col;
    m_row = row;
    if (oldCol != col || oldRow != row) {
        InvalidateCell(oldCol, oldRow);
        InvalidateCell(col, row);
    }
    if (show)
        ScrollIntoView(col, row);
}

// ------------------------------------------------------------- painting

void TCustomGrid::InvalidateRect(const TRect& r)
{
    // Off-screen cells give an empty rectangle from CellRect and are skipped here.
    if (!r.IsEmpty() && Widget())
        Widget()->update(r.Left, r.Top, r.Width(), r.Height());
}

void TCustomGrid::InvalidateCell(std::int32_t col, std::int32_t row) { InvalidateRect(CellRect(col, row)); }

// Column 0's rectangle gives the row's vertical extent; when it is empty, nothing is repainted.
void TCustomGrid::InvalidateRow(std::int32_t row)
{
    const TRect first = CellRect(0, row);
    if (!first.IsEmpty())
        InvalidateRect(Rect(0, first.Top, ClientWidth(), first.Bottom));
}

void TCustomGrid::InvalidateCol(std::int32_t col)
{
    // Row 0 first, then the top row, for a grid whose row 0 is scrolled out of view.
    TRect r = CellRect(col, 0);
    if (r.IsEmpty())
        r = CellRect(col, m_topRow);
    if (!r.IsEmpty())
        InvalidateRect(Rect(r.Left, 0, r.Right, ClientHeight()));
}

// The default cell only fills with the control's colour.
void TCustomGrid::DrawCell(std::int32_t, std::int32_t, const TRect& rect)
{
    Canvas().Brush().SetColor(Color());
    Canvas().FillRect(rect);
}

// The client area is cleared first, so space past the last cell shows the control's colour. Fixed
// rows are drawn, then the visible scrolled rows, each with the fixed columns and then the visible
// scrolled ones. OnPaint runs last and draws over the cells.
void TCustomGrid::Paint()
{
    TCanvas& canvas = Canvas();
    canvas.Brush().SetColor(Color());
    canvas.FillRect(Rect(0, 0, ClientWidth(), ClientHeight()));
    const TGridDrawInfo info = CalcDrawInfo();
    auto paintRows = [&](std::int32_t r0, std::int32_t r1) {
        for (std::int32_t r = r0; r <= r1; ++r) {
            for (std::int32_t c = 0; c < m_fixedCols; ++c)
                DrawCell(c, r, CellRect(c, r));
            for (std::int32_t c = info.FirstCol; c <= info.LastCol; ++c)
                DrawCell(c, r, CellRect(c, r));
        }
    };
    // An empty range when there are no fixed rows.
    paintRows(0, m_fixedRows - 1);
    paintRows(info.FirstRow, info.LastRow);
    if (OnPaint)
        OnPaint(this);
}

void TCustomGrid::Resize()
{
    // The scroll bars come first: showing or hiding them changes the client size that ClampTopLeft
    // measures against.
    UpdateScrollBars();
    ClampTopLeft();
    TCustomControl::Resize();
}

bool TCustomGrid::HandleEvent(QEvent* e)
{
    switch (e->type()) {
    case QEvent::FocusIn: {
        const bool r = TCustomControl::HandleEvent(e);
        FocusChanged(true);
        return r;
    }
    case QEvent::FocusOut: {
        const bool r = TCustomControl::HandleEvent(e);
        FocusChanged(false);
        return r;
    }
    case QEvent::Show:
        if (!m_windowCreated) {
            m_windowCreated = true;
            // CreateWnd runs once, on the first Show.
            CreateWnd();
        }
        return TCustomControl::HandleEvent(e);
    case QEvent::Wheel: {
        auto* wheel = static_cast<QWheelEvent*>(e);
        const QPoint p = wheel->position().toPoint();
        m_mousePos = {p.x(), p.y()};
        // The vertical delta counts; the horizontal one is used only when the vertical is 0.
        int delta = wheel->angleDelta().y();
        if (delta == 0)
            delta = wheel->angleDelta().x();
        // Fine-grained wheels report parts of a notch: they add up to one.
        m_wheelRemainder += delta;
        ScopedInputState state(static_cast<int>(wheel->modifiers()), static_cast<int>(wheel->buttons()));
        const TShiftState shift = ShiftStateFromQt(wheel->modifiers(), wheel->buttons());
        for (; m_wheelRemainder >= kWheelNotch; m_wheelRemainder -= kWheelNotch)
            DoMouseWheelUp(shift, m_mousePos);
        for (; m_wheelRemainder <= -kWheelNotch; m_wheelRemainder += kWheelNotch)
            DoMouseWheelDown(shift, m_mousePos);
        return true;
    }
    case QEvent::KeyPress:
        return HandleKeyPress(e);
    case QEvent::KeyRelease: {
        auto* k = static_cast<QKeyEvent*>(e);
        // Key events carry no buttons, so the buttons of the last mouse event stand in for them.
        ScopedInputState state(static_cast<int>(k->modifiers()), m_mouseButtons);
        return TCustomControl::HandleEvent(e);
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: {
        auto* m = static_cast<QMouseEvent*>(e);
        const QPoint p = m->position().toPoint();
        m_mousePos = {p.x(), p.y()};
        // Position, buttons and modifiers are kept for the selection timer and later key events,
        // which run outside any mouse event.
        m_mouseButtons = static_cast<int>(m->buttons());
        m_mouseModifiers = static_cast<int>(m->modifiers());
        ScopedInputState state(m_mouseModifiers, m_mouseButtons);
        if (e->type() != QEvent::MouseButtonDblClick)
            return TCustomControl::HandleEvent(e);
        // The second press of a double click: the double click first, then
        // the press marked as double, as Windows delivers them.
        DblClick();
        const TMouseButton button =
            m->button() == Qt::RightButton ? mbRight : m->button() == Qt::MiddleButton ? mbMiddle : mbLeft;
        MouseDown(button, ShiftStateFromQt(m->modifiers(), m->buttons()) | ssDouble, p.x(), p.y());
        // The synthesized press is not handed to the base handler.
        return false;
    }
    default:
        return TCustomControl::HandleEvent(e);
    }
}

bool TCustomGrid::HandleKeyPress(QEvent* e)
{
    auto* k = static_cast<QKeyEvent*>(e);
    const TGridKey translated = TranslateGridKey(k->key(), k->modifiers(), k->nativeScanCode());
    // The translated shift is added, so a Shift key press shows Shift down in GetKeyState during
    // its own KeyDown.
    ScopedInputState state(static_cast<int>(k->modifiers()) | QtModifiersOf(translated.Shift), m_mouseButtons);
    const std::uint32_t code = GetDialogCode();
    // Keys a dialog would take for itself unless the control asks for them:
    // Tab moves the focus, Return and Escape go to the form's buttons.
    const bool tab = translated.Key == VK_TAB;
    // An unwanted Tab is handed back before KeyDown runs. Return and Escape do reach KeyDown, but
    // are then handed back with no KeyPress.
    if (tab && !(code & (DLGC_WANTTAB | DLGC_WANTALLKEYS)))
        return false;
    WORD key = translated.Key;
    if (key)
        KeyDown(key, translated.Shift);
    if ((translated.Key == VK_RETURN || translated.Key == VK_ESCAPE) && !(code & DLGC_WANTALLKEYS))
        return false;
    // Ctrl or Alt alone make no character (both together are AltGr).
    const bool ctrl = k->modifiers() & Qt::ControlModifier;
    const bool alt = k->modifiers() & Qt::AltModifier;
    const std::u32string text = k->text().toStdU32String();
    // Only text of one code point makes a character; ctrl == alt means neither or both. A
    // character with no single-byte code goes to InvalidCharacter.
    if (text.size() == 1 && ctrl == alt) {
        std::uint8_t byte = 0;
        if (CharToCp1252(text[0], byte)) {
            char c = static_cast<char>(byte);
            KeyPress(c);
        } else {
            InvalidCharacter();
        }
    }
    return true;
}

void TCustomGrid::StopSelectTimer()
{
    // Disabled before it is destroyed.
    if (m_selectTimer) {
        m_selectTimer->SetEnabled(false);
        m_selectTimer.reset();
    }
}

void TCustomGrid::MouseDown(TMouseButton button, TShiftState shift, int x, int y)
{
    // The focus moves first, then the current cell.
    if (CanFocus())
        SetFocus();
    if (button == mbLeft) {
        const TGridCoord cell = MouseCoord(x, y);
        // Only a left press on a scrolled cell starts a selection; (-1, -1) from MouseCoord fails
        // the test.
        if (cell.X >= m_fixedCols && cell.Y >= m_fixedRows) {
            m_gridState = GridState::Selecting;
            if (!m_selectTimer) {
                // Made now so that it runs on the clock in force now.
                m_selectTimer = std::make_unique<TTimer>(nullptr);
                m_selectTimer->SetInterval(kSelectTimerMs);
                // The handler runs outside any event, so it pushes the modifiers and buttons last
                // seen.
                m_selectTimer->OnTimer = [this](TObject*) {
                    ScopedInputState state(m_mouseModifiers, m_mouseButtons);
                    SelectTimer();
                };
            }
            // The base handler runs after this move, so OnMouseDown sees the new current cell.
            MoveColRow(cell.X, cell.Y, true, true);
        }
    }
    TCustomControl::MouseDown(button, shift, x, y);
}

void TCustomGrid::MouseMove(TShiftState shift, int x, int y)
{
    if (m_gridState == GridState::Selecting) {
        const TGridCoord cell = MouseCoord(x, y);
        // A drag moves the current cell without scrolling it into view; the timer does the
        // scrolling.
        if (cell.X >= m_fixedCols && cell.Y >= m_fixedRows && (cell.X != m_col || cell.Y != m_row))
            MoveColRow(cell.X, cell.Y, false, false);
    }
    TCustomControl::MouseMove(shift, x, y);
}

void TCustomGrid::MouseUp(TMouseButton button, TShiftState shift, int x, int y)
{
    if (m_gridState == GridState::Selecting) {
        const TGridCoord cell = MouseCoord(x, y);
        // The release makes a last move, then ends the selection and its timer.
        if (cell.X >= m_fixedCols && cell.Y >= m_fixedRows && (cell.X != m_col || cell.Y != m_row))
            MoveColRow(cell.X, cell.Y, false, false);
        m_gridState = GridState::Normal;
        StopSelectTimer();
    }
    TCustomControl::MouseUp(button, shift, x, y);
}

// Ends a drag selection without moving the current cell.
void TCustomGrid::CancelMode()
{
    if (m_gridState == GridState::Selecting) {
        m_gridState = GridState::Normal;
        StopSelectTimer();
    }
}

void TCustomGrid::SelectTimer()
{
    if (m_gridState != GridState::Selecting)
        return;
    const TPoint p = m_mousePos;
    const long long fixedW = Span(0, m_fixedCols, [this](std::int32_t c) { return ColWidths(c); });
    const long long fixedH = Span(0, m_fixedRows, [this](std::int32_t r) { return RowHeights(r); });
    // The far edges of the cells shown whole.
    long long fullRight = fixedW;
    for (std::int32_t c = m_leftCol; c < m_colCount && fullRight + ColWidths(c) <= ClientWidth(); ++c)
        fullRight += ColWidths(c);
    long long fullBottom = fixedH;
    for (std::int32_t r = m_topRow; r < m_rowCount && fullBottom + RowHeights(r) <= ClientHeight(); ++r)
        fullBottom += RowHeights(r);
    std::int32_t col = m_col, row = m_row;
    // At most one column and one row per tick. A pointer left of the fixed area steps back, and
    // one past the last whole cell steps forward. MoveColRow then scrolls the new cell into view.
    if (p.X < fixedW && col > m_fixedCols)
        --col;
    else if (p.X > fullRight && col < m_colCount - 1)
        ++col;
    if (p.Y < fixedH && row > m_fixedRows)
        --row;
    else if (p.Y > fullBottom && row < m_rowCount - 1)
        ++row;
    if (col != m_col || row != m_row)
        MoveColRow(col, row, true, true);
}

// Moves the current row down one through SetRow, stopping at the last row; the wheel always counts
// as handled.
bool TCustomGrid::DoMouseWheelDown(TShiftState, TPoint)
{
    if (m_row < m_rowCount - 1)
        SetRow(m_row + 1);
    return true;
}

// Moves the current row up one, stopping at the first scrolled row.
bool TCustomGrid::DoMouseWheelUp(TShiftState, TPoint)
{
    if (m_row > m_fixedRows)
        SetRow(m_row - 1);
    return true;
}
