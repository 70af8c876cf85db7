/*
 * Shows a TTextDocument in a Qt scroll area and lets the user select, edit, copy and scroll
 * through a text of any size. Each line is cut into rows at fixed byte distances from its start,
 * moved back to a character start. A row can therefore be found from a byte position without
 * laying out what comes before it. Laid-out rows live in a small most-recently-used cache that
 * loading, edits and resizes empty in part or whole. The top of the view is a row plus a visual
 * line within it, kept no further down than m_lastTop. The reader's notifications are queued onto
 * the widget's thread, where TakeLoaded takes the new chunks and Grown drops the rows they may
 * lengthen.
 */
#include "textview.h"

#include "rtl/filesave.h"
#include "rtl/sysutils.h"
#include "rtl/unicode.h"

#include <QAbstractScrollArea>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <list>
#include <memory>

namespace {

// The space in pixels between the viewport's left, top and bottom edges and the text; ContentWidth
// takes it off both sides.
constexpr int kMargin = 4;
// The distance of tab stops, as the plain text edit of small files has it.
constexpr qreal kTabStop = 80;
// The most bytes a row takes from a line; row j after the first starts at ls + j * K moved back to
// a character start, so up to three bytes early.
constexpr std::int64_t K = TTextFileView::kRowBytes;
// How many laid-out rows LayoutOf keeps; the least recently used one goes when one more is made.
constexpr std::size_t kCachedRows = 256;
// The vertical scroll bar's range stays below this; a larger text is
// counted in units of 2^shift bytes.
constexpr std::int64_t kMaxBarRange = std::int64_t(1) << 30;

bool IsWordByte(unsigned char c)
{
    // ASCII letters, digits and underscore, plus every byte of 80 or above, so each byte of any
    // multi-byte UTF-8 character counts as part of a word.
    return c >= 0x80 || c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The text a view shows for bytes, in UTF-8.
std::string ShownText(std::string_view bytes)
{
    std::string out;
    // The reserve is only a first size: each one-byte control shown as a control picture takes
    // three bytes in UTF-8, so the string may grow past it.
    out.reserve(bytes.size());
    ForEachViewChar(bytes, [&](char32_t ch, std::size_t) { AppendUtf8(out, ch); });
    return out;
}

} // namespace

// ---- the widget

class TTextFileView::Area : public QAbstractScrollArea {
public:
    explicit Area(TTextFileView* owner);
    ~Area() override;

    // The Area owns the text; the document's reader thread calls back into the Area, so the
    // document is cleared before the Area goes.
    TTextDocument doc;
    // caret and anchor are byte positions kept at character starts by SetSelection; the selection
    // lies between them, whichever comes first.
    std::int64_t caret = 0;
    std::int64_t anchor = 0;
    // With wrap, rows break at the viewport's width; without it each row is one visual line and
    // the horizontal bar scrolls.
    bool wrap = true;
    // Set by the owner; editing needs it clear and the document Editable.
    bool readOnly = false;

    bool Load(const std::string& fileName, bool detectUtf16);
    void Reset();
    void TakeLoaded();
    void WaitLoaded();
    bool CanEdit() const { return doc.Editable() && !readOnly; }
    void SetSelection(std::int64_t newAnchor, std::int64_t newCaret, bool scroll = true);
    void Replace(std::int64_t from, std::int64_t to, std::string_view text, bool typing);
    void ScrollToCaret();
    void Relayout();
    std::int64_t Top() const { return m_top.row.rs; }
    bool Copy();
    void Paste();
    void UndoEdit();
    const std::string& LineBreak() const { return m_lineBreak; }

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    // A row: the start of the bytes it shows and the start of their line.
    struct Row {
        // The byte where the row's bytes start.
        std::int64_t rs = 0;
        // The start of the line the row belongs to; rs - ls tells which row of the line it is.
        std::int64_t ls = 0;
        // Rows compare by rs alone, since a start byte fixes its line.
        bool operator==(const Row& o) const { return rs == o.rs; }
    };
    // Where the view starts: a row and the first of its visual lines shown.
    struct Place {
        Row row;
        // The visual line of the row's layout at the top of the view; nonzero only when the row
        // wraps.
        int sub = 0;
    };
    // A row laid out: its extent as Extent gives it, the QTextLayout of its shown text, and its
    // height.
    struct Layout {
        Row row;
        std::int64_t re = 0;   // the end of its bytes
        bool hasNext = false;  // a row follows
        Row next;
        std::vector<std::int32_t> byteAt;  // byte offset from rs of each UTF-16 unit, and of the end
        std::unique_ptr<QTextLayout> layout;
        qreal height = 0;
    };

    // Orders places by row start, then by visual line within the row.
    bool Before(const Place& a, const Place& b) const { return a.row.rs < b.row.rs || (a.row.rs == b.row.rs && a.sub < b.sub); }
    void Extent(const Row& r, std::int64_t& re, Row& next, bool& hasNext) const;
    bool PrevRow(const Row& r, Row& prev) const;
    Row RowOf(std::int64_t pos) const;
    std::int64_t RowStartAt(std::int64_t ls, std::int64_t j) const;
    Layout& LayoutOf(const Row& r);
    int IndexOf(const Layout& l, std::int64_t pos) const;
    bool ShowsCaret(const Layout& l, std::int64_t pos) const;
    void ForgetRowsFrom(std::int64_t pos);
    void ForgetAllRows();
    void ScrollLines(int n);
    void ClampTop();
    void UpdateLastTop();
    void UpdateBars();
    void OnBarAction(int action);
    void OnBarMoved(int value);
    int VisibleLines();
    std::int64_t HitTest(QPoint p);
    void MoveVertically(int lines, bool extend);
    void MoveTo(std::int64_t pos, bool extend, bool keepX = false);
    std::int64_t WordLeft(std::int64_t pos) const;
    std::int64_t WordRight(std::int64_t pos) const;
    void SelectWordAt(std::int64_t pos);
    void HomeEnd(bool end, bool extend);
    int ContentWidth() const { return std::max(1, viewport()->width() - 2 * kMargin); }
    void Changed();
    void SelectionChanged();
    void RestartBlink();
    void Grown(std::int64_t oldSize);
    void DetectLineBreak();

    TTextFileView* m_owner;
    // ClampTop keeps it at or before m_lastTop.
    Place m_top;
    // The furthest the top may go down: from there the text's end shows at the bottom of the view.
    Place m_lastTop;
    // The vertical bar counts bytes shifted right by this much, so its range stays within
    // kMaxBarRange.
    int m_shift = 0;
    // Set while UpdateBars moves the bar, so OnBarMoved ignores the values it sets.
    bool m_settingBars = false;
    // The x a vertical move aims for, kept over consecutive vertical moves so the caret comes back
    // to its column after short lines; -1 until the next vertical move takes it.
    int m_desiredX = -1;
    bool m_selecting = false;
    bool m_caretOn = true;
    // Wheel angle not yet turned into scrolling, less than one notch of 120.
    int m_wheelRest = 0;
    // The widest row painted, for the horizontal range; it only grows until Relayout or Reset.
    qreal m_widest = 0;
    std::list<Layout> m_rows;  // most recently used first
    QTimer m_blink;
    QTimer m_autoScroll;
    QPoint m_lastMouse;
    // Set while a TakeLoaded call waits in the event queue; the reader thread reads and sets it,
    // hence atomic.
    std::atomic<bool> m_posted {false};
    TTextDocState m_lastState = TTextDocState::Empty;
    // Makes OnStateChange fire once per document for ChangedOnDisk.
    bool m_toldChanged = false;
    std::string m_lineBreak = "\n";
    // The selection last told to OnSelectionChange; -1 so the first call always tells.
    std::int64_t m_lastSelA = -1, m_lastSelB = -1;
};

TTextFileView::Area::Area(TTextFileView* owner) : m_owner(owner)
{
    // Takes focus by tab and by click, and receives composed text through inputMethodEvent.
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAutoFillBackground(false);
    // A single step is one bar unit; OnBarAction turns steps into visual lines instead.
    verticalScrollBar()->setSingleStep(1);
    // actionTriggered handles arrow and page clicks; valueChanged handles dragging the slider.
    QObject::connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this](int a) { OnBarAction(a); });
    QObject::connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) { OnBarMoved(v); });
    QObject::connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int) { viewport()->update(); });
    // Each blink phase is half the platform's cursor flash time, at least 100 ms.
    m_blink.setInterval(std::max(100, QGuiApplication::styleHints()->cursorFlashTime() / 2));
    QObject::connect(&m_blink, &QTimer::timeout, this, [this] {
        m_caretOn = !m_caretOn;
        viewport()->update();
    });
    // While a drag holds the mouse above or below the viewport, the view scrolls one visual line
    // every 50 ms and the selection follows.
    m_autoScroll.setInterval(50);
    QObject::connect(&m_autoScroll, &QTimer::timeout, this, [this] {
        const int h = viewport()->height();
        if (m_lastMouse.y() < 0)
            ScrollLines(-1);
        else if (m_lastMouse.y() >= h)
            ScrollLines(1);
        MoveTo(HitTest(m_lastMouse), true);
    });
}

TTextFileView::Area::~Area()
{
    // The reader stops before anything it might notify goes.
    doc.Clear();
}

void TTextFileView::Area::Reset()
{
    // Puts the view at the start of a new text, with no rows cached.
    m_rows.clear();
    m_top = {};
    m_lastTop = {};
    caret = anchor = 0;
    m_desiredX = -1;
    m_widest = 0;
    m_toldChanged = false;
    DetectLineBreak();
    // The current state counts as told, so Grown calls OnStateChange only when the state changes
    // later.
    m_lastState = doc.State();
    horizontalScrollBar()->setValue(0);
    // UpdateLastTop comes before UpdateBars, whose range comes from m_lastTop.
    UpdateLastTop();
    UpdateBars();
    viewport()->update();
    SelectionChanged();
}

bool TTextFileView::Area::Load(const std::string& fileName, bool detectUtf16)
{
    const bool opened = doc.Load(fileName, detectUtf16, [this] {
        // Called on the reader's thread: one call waits in the queue at a time.
        if (!m_posted.exchange(true))
            QMetaObject::invokeMethod(this, [this] { TakeLoaded(); }, Qt::QueuedConnection);
    });
    // Reset runs whether or not the file opened, and before any queued TakeLoaded can run on this
    // thread.
    Reset();
    return opened;
}

void TTextFileView::Area::TakeLoaded()
{
    // Cleared before taking, so a notification that comes during the take posts another call
    // instead of being lost.
    m_posted = false;
    // The old size tells Grown which cached rows the new bytes may lengthen.
    const std::int64_t oldSize = doc.Size();
    if (doc.TakeLoaded())
        Grown(oldSize);
}

void TTextFileView::Area::WaitLoaded()
{
    const std::int64_t oldSize = doc.Size();
    // Blocks until the reader ends, then updates the view once for all it took.
    doc.WaitLoaded();
    Grown(oldSize);
}

void TTextFileView::Area::Grown(std::int64_t oldSize)
{
    // Rows that ended at the old end may go on now.
    ForgetRowsFrom(oldSize);
    UpdateLastTop();
    UpdateBars();
    viewport()->update();
    // A state change, such as loading ending or failing, looks for the line break again over the
    // text now held and tells the owner.
    if (doc.State() != m_lastState) {
        m_lastState = doc.State();
        DetectLineBreak();
        if (m_owner->OnStateChange)
            m_owner->OnStateChange(m_owner);
    }
}

void TTextFileView::Area::DetectLineBreak()
{
    // Enter breaks a line as the text's first break does.
    m_lineBreak = "\n";
    // Only the first megabyte is looked at; a text with no break in it gets LF.
    const std::string head = doc.Bytes(0, std::min<std::int64_t>(doc.Size(), 1 << 20));
    const std::size_t at = head.find_first_of("\r\n");
    // In "ab\r\ncd" the first break is the CR at 2 and LF follows, so Enter types CR LF; a CR with
    // no LF after it gives CR.
    if (at != std::string::npos)
        m_lineBreak = head[at] == '\n' ? "\n" : head.compare(at, 2, "\r\n") == 0 ? "\r\n" : "\r";
}

// ---- rows

std::int64_t TTextFileView::Area::RowStartAt(std::int64_t ls, std::int64_t j) const
{
    // Row j of the line at ls starts at ls + j * K moved back by CharStart, so a row never starts
    // inside a character or between CR and LF.
    return j == 0 ? ls : doc.CharStart(ls + j * K);
}

void TTextFileView::Area::Extent(const Row& r, std::int64_t& re, Row& next, bool& hasNext) const
{
    // Works from the bytes alone: the row ends at the first break within its nominal K bytes or
    // right at their end, or else at the character start at or before that end.
    const std::int64_t size = doc.Size();
    // rs lies at most three bytes before ls + j * K, so adding three before dividing gives j: were
    // K 100, a row at ls + 198 gives (198 + 3) / 100 = 2.
    const std::int64_t j = (r.rs - r.ls + 3) / K;
    const std::int64_t limit = r.ls + (j + 1) * K;
    const std::int64_t scanEnd = std::min(size, limit);
    // One byte past scanEnd is read, to see a break that starts right at the nominal end.
    const std::string bytes = doc.Bytes(r.rs, std::min(size, scanEnd + 1));
    // A break right at the row's nominal end ends the line there, so that a
    // line whose length is a multiple of kRowBytes has no empty row after it.
    const std::size_t n = static_cast<std::size_t>(scanEnd - r.rs);
    const std::size_t at = bytes.find_first_of("\r\n");
    if (at != std::string::npos && at <= n) {
        re = r.rs + static_cast<std::int64_t>(at);
        // The next row starts a new line after the break; CR LF is skipped as one break.
        std::int64_t after = re + 1;
        if (bytes[at] == '\r') {
            // When the CR is the last byte read, the byte after it is read on its own.
            if (at + 1 < bytes.size())
                after += bytes[at + 1] == '\n' ? 1 : 0;
            else if (after < size && doc.Bytes(after, after + 1) == "\n")
                ++after;
        }
        next = {after, after};
        hasNext = true;
        return;
    }
    // No break: with more text after the nominal end, the row ends at the character start there
    // and the next row goes on in the same line.
    if (limit < size) {
        re = doc.CharStart(limit);
        if (re > r.rs) {
            next = {re, r.ls};
            hasNext = true;
            return;
        }
    }
    // The text ends within this row, which is its last.
    re = scanEnd;
    hasNext = false;
}

bool TTextFileView::Area::PrevRow(const Row& r, Row& prev) const
{
    // r goes on a line, so the previous row is row j - 1 of that line.
    if (r.rs > r.ls) {
        const std::int64_t j = (r.rs - r.ls + 3) / K;
        prev = {RowStartAt(r.ls, std::max<std::int64_t>(j - 1, 0)), r.ls};
        return true;
    }
    if (r.rs <= 0)
        return false;
    // r starts a line: PrevChar steps back over the break before it, CR LF as one, into the
    // previous line.
    const std::int64_t breakStart = doc.PrevChar(r.rs);
    const std::int64_t ls = doc.LineStart(doc.LineOf(breakStart));
    std::int64_t j = (breakStart - ls) / K;
    // A break right at row j's nominal start ends row j - 1, as Extent has it, so row j does not
    // exist: were K 100 and the break at ls + 100, j is 1 but the last row is row 0.
    if (j > 0 && RowStartAt(ls, j) >= breakStart)
        --j;
    prev = {RowStartAt(ls, j), ls};
    return true;
}

TTextFileView::Area::Row TTextFileView::Area::RowOf(std::int64_t pos) const
{
    // Finds the row from the line start and pos - ls, with no layout; the nominal row j may be one
    // off either way, as checked below.
    pos = std::clamp<std::int64_t>(pos, 0, doc.Size());
    const std::int64_t ls = doc.LineStart(doc.LineOf(pos));
    const std::int64_t j = (pos - ls) / K;
    const Row row {RowStartAt(ls, j), ls};
    std::int64_t re;
    Row next;
    bool hasNext;
    if (j > 0) {
        // Row j exists only when row j - 1 goes on in the same line: a line
        // that ends at a row boundary ends with that row.
        const Row before {RowStartAt(ls, j - 1), ls};
        Extent(before, re, next, hasNext);
        if (!(hasNext && next.ls == ls && next.rs == row.rs))
            return before;
    }
    // The next row's start may lie up to three bytes before its nominal
    // place, at or before pos.
    Extent(row, re, next, hasNext);
    // Were K 100 and row 3 at ls + 298, pos ls + 299 gives j = 2, and row 2's next start 298 is at
    // or before it, so row 3 is answered.
    if (hasNext && next.ls == ls && next.rs <= pos)
        return next;
    return row;
}

TTextFileView::Area::Layout& TTextFileView::Area::LayoutOf(const Row& r)
{
    // A hit moves to the front of the list; the reference answered stays good until that row is
    // dropped from the cache.
    for (auto it = m_rows.begin(); it != m_rows.end(); ++it) {
        if (it->row.rs == r.rs) {
            if (it != m_rows.begin())
                m_rows.splice(m_rows.begin(), m_rows, it);
            return m_rows.front();
        }
    }
    Layout l;
    l.row = r;
    Extent(r, l.re, l.next, l.hasNext);
    const std::string bytes = doc.Bytes(r.rs, l.re);
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    l.byteAt.reserve(bytes.size() + 1);
    std::int32_t offset = 0;
    // Each shown character becomes one or two UTF-16 units; byteAt gives each unit the byte offset
    // of its character, so both halves of a surrogate pair share one offset.
    ForEachViewChar(bytes, [&](char32_t ch, std::size_t len) {
        if (ch >= 0x10000) {
            text.append(QChar(QChar::highSurrogate(ch)));
            text.append(QChar(QChar::lowSurrogate(ch)));
            l.byteAt.push_back(offset);
            l.byteAt.push_back(offset);
        } else {
            text.append(QChar(static_cast<char16_t>(ch)));
            l.byteAt.push_back(offset);
        }
        offset += static_cast<std::int32_t>(len);
    });
    // The extra entry maps the index after the last unit to the row's length, where a caret may
    // stand.
    l.byteAt.push_back(offset);
    l.layout = std::make_unique<QTextLayout>(text, font());
    QTextOption option;
    // A word too long for the width breaks anywhere; without wrap a width of 1e7 pixels keeps the
    // row on one visual line.
    option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    option.setTabStopDistance(kTabStop);
    l.layout->setTextOption(option);
    l.layout->setCacheEnabled(true);
    l.layout->beginLayout();
    qreal y = 0;
    for (;;) {
        QTextLine line = l.layout->createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(wrap ? ContentWidth() : 1e7);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    l.layout->endLayout();
    // A row with no visual lines still takes one line spacing.
    l.height = std::max<qreal>(y, QFontMetricsF(font()).lineSpacing());
    m_rows.push_front(std::move(l));
    if (m_rows.size() > kCachedRows)
        m_rows.pop_back();
    return m_rows.front();
}

int TTextFileView::Area::IndexOf(const Layout& l, std::int64_t pos) const
{
    // A position inside a character maps to the next character, and one before a surrogate pair to
    // its high half, as lower_bound takes the first unit at or after it.
    const auto local = static_cast<std::int32_t>(std::clamp<std::int64_t>(pos - l.row.rs, 0, l.re - l.row.rs));
    const auto it = std::lower_bound(l.byteAt.begin(), l.byteAt.end(), local);
    return static_cast<int>(it - l.byteAt.begin());
}

bool TTextFileView::Area::ShowsCaret(const Layout& l, std::int64_t pos) const
{
    // The caret shows only within the row's bytes, both ends included.
    if (pos < l.row.rs || pos > l.re)
        return false;
    // At a row boundary inside a line the caret shows at the next row's start.
    return pos < l.re || !l.hasNext || l.next.ls != l.row.ls;
}

void TTextFileView::Area::ForgetRowsFrom(std::int64_t pos)
{
    // Rows that reach pos or that end the text may end elsewhere once bytes follow pos, so they
    // are laid out again when next needed.
    m_rows.remove_if([pos](const Layout& l) { return l.re >= pos || !l.hasNext; });
}

void TTextFileView::Area::ForgetAllRows() { m_rows.clear(); }

void TTextFileView::Area::Relayout()
{
    // For wrap and font changes: every row is laid out again and the top goes to its row's first
    // visual line, as the old one may not exist.
    ForgetAllRows();
    m_widest = 0;
    m_top.sub = 0;
    UpdateLastTop();
    ClampTop();
    UpdateBars();
    viewport()->update();
}

// ---- scrolling

int TTextFileView::Area::VisibleLines()
{
    // Counts whole lines of the font's spacing below the top margin, at least one; visual lines of
    // other heights are not measured.
    const qreal line = QFontMetricsF(font()).lineSpacing();
    return std::max(1, static_cast<int>((viewport()->height() - kMargin) / std::max<qreal>(line, 1)));
}

void TTextFileView::Area::ScrollLines(int n)
{
    while (n > 0) {
        // Checked before each step, so going down the top never passes m_lastTop.
        if (!Before(m_top, m_lastTop))
            break;
        Layout& l = LayoutOf(m_top.row);
        if (m_top.sub + 1 < l.layout->lineCount())
            ++m_top.sub;
        else if (l.hasNext)
            m_top = {l.next, 0};
        else
            break;
        --n;
    }
    while (n < 0) {
        if (m_top.sub > 0) {
            --m_top.sub;
        } else {
            Row prev;
            if (!PrevRow(m_top.row, prev))
                break;
            // Going up into the previous row lands on its last visual line.
            m_top = {prev, std::max(0, LayoutOf(prev).layout->lineCount() - 1)};
        }
        ++n;
    }
    ClampTop();
    UpdateBars();
    viewport()->update();
}

void TTextFileView::Area::ClampTop()
{
    // A top past m_lastTop, as after the view grows taller or the text shrinks, goes back to it.
    if (Before(m_lastTop, m_top))
        m_top = m_lastTop;
}

void TTextFileView::Area::UpdateLastTop()
{
    // The place where the text's end shows at the bottom of the view.
    const qreal room = viewport()->height() - kMargin;
    // Starts from the text's last visual line and steps back one visual line at a time while the
    // heights fit: with 100 pixels of room and lines of 16, used runs 16, 32 and on to 96, and a
    // seventh line would make 112, so six lines show.
    Row r = RowOf(doc.Size());
    Layout* l = &LayoutOf(r);
    int sub = l->layout->lineCount() - 1;
    // A row laid out with no lines counts its own height.
    qreal used = sub >= 0 ? l->layout->lineAt(sub).height() : l->height;
    Place place {r, std::max(sub, 0)};
    for (;;) {
        qreal h;
        Place prev = place;
        if (prev.sub > 0) {
            --prev.sub;
            h = l->layout->lineAt(prev.sub).height();
        } else {
            Row p;
            if (!PrevRow(prev.row, p))
                break;
            l = &LayoutOf(p);
            prev = {p, std::max(0, l->layout->lineCount() - 1)};
            h = l->layout->lineCount() > 0 ? l->layout->lineAt(prev.sub).height() : l->height;
        }
        if (used + h > room)
            break;
        used += h;
        place = prev;
    }
    m_lastTop = place;
}

void TTextFileView::Area::UpdateBars()
{
    m_shift = 0;
    // A text of 5 GiB stays above 2^30 until shifted by 3 (640 MiB), so each bar unit is then 8
    // bytes.
    while ((doc.Size() >> m_shift) > kMaxBarRange)
        ++m_shift;
    m_settingBars = true;
    QScrollBar* bar = verticalScrollBar();
    // At the first row a top on a later visual line adds one, so a value of 0 means the very top.
    const int max = static_cast<int>(m_lastTop.row.rs >> m_shift) + (m_lastTop.row.rs == 0 && m_lastTop.sub > 0 ? 1 : 0);
    bar->setRange(0, max);
    // A page is about the bytes a screen shows.
    bar->setPageStep(std::max(1, static_cast<int>(std::min<std::int64_t>(doc.Size(), 80 * VisibleLines()) >> m_shift)));
    bar->setValue(static_cast<int>(m_top.row.rs >> m_shift) + (m_top.row.rs == 0 && m_top.sub > 0 ? 1 : 0));
    m_settingBars = false;
}

void TTextFileView::Area::OnBarAction(int action)
{
    int lines = 0;
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd: lines = 1; break;
    case QAbstractSlider::SliderSingleStepSub: lines = -1; break;
    // A page keeps one visual line of the old screen in view.
    case QAbstractSlider::SliderPageStepAdd: lines = VisibleLines() - 1; break;
    case QAbstractSlider::SliderPageStepSub: lines = -(VisibleLines() - 1); break;
    default: return;
    }
    ScrollLines(lines);
    // The bar has already moved its slider by its own step when this signal comes; putting the
    // slider at the value UpdateBars just set replaces that step.
    verticalScrollBar()->setSliderPosition(verticalScrollBar()->value());
}

void TTextFileView::Area::OnBarMoved(int value)
{
    if (m_settingBars)
        return;
    // The value goes back to bytes by the shift: with shift 3, 1000 gives byte 8000, and the top
    // goes to the first visual line of the row that holds it.
    const std::int64_t pos = static_cast<std::int64_t>(value) << m_shift;
    m_top = {RowOf(std::min(pos, doc.Size())), 0};
    ClampTop();
    viewport()->update();
}

void TTextFileView::Area::ScrollToCaret()
{
    const Row caretRow = RowOf(caret);
    Layout& cl = LayoutOf(caretRow);
    const int idx = IndexOf(cl, caret);
    const int caretLine = std::max(0, cl.layout->lineForTextPosition(idx).lineNumber());
    const Place target {caretRow, caretLine};
    // A caret above the top makes its visual line the top.
    if (Before(target, m_top)) {
        m_top = target;
    } else {
        // Visible when it lies within a screen below the top.
        Place p = m_top;
        qreal y = 0;
        const qreal room = viewport()->height() - kMargin;
        bool visible = false;
        // At most 4 * VisibleLines() + 8 visual lines are walked; the walk ends earlier once their
        // heights fill the room.
        for (int guard = 0; guard < 4 * VisibleLines() + 8; ++guard) {
            Layout& l = LayoutOf(p.row);
            const qreal h = l.layout->lineCount() > 0 ? l.layout->lineAt(p.sub).height() : l.height;
            if (y + h > room)
                break;
            if (p.row.rs == target.row.rs && p.sub == target.sub) {
                visible = true;
                break;
            }
            y += h;
            if (p.sub + 1 < l.layout->lineCount())
                ++p.sub;
            else if (l.hasNext)
                p = {l.next, 0};
            else
                break;
        }
        if (!visible) {
            // A caret below the screen goes to its bottom: it is made the top, then the top goes
            // up VisibleLines - 1 visual lines.
            m_top = target;
            ScrollLines(-(VisibleLines() - 1));
        }
    }
    ClampTop();
    // Sideways, without wrapping.
    if (!wrap && cl.layout->lineCount() > 0) {
        const qreal x = cl.layout->lineForTextPosition(idx).cursorToX(idx);
        QScrollBar* h = horizontalScrollBar();
        // The horizontal bar moves just enough to show the caret, keeping two pixels free on the
        // right.
        if (x < h->value())
            h->setValue(static_cast<int>(x));
        else if (x > h->value() + ContentWidth() - 2)
            h->setValue(static_cast<int>(x) - ContentWidth() + 2);
    }
    UpdateBars();
    viewport()->update();
}

// ---- painting

void TTextFileView::Area::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    const QPalette& pal = palette();
    painter.fillRect(viewport()->rect(), pal.color(QPalette::Base));
    painter.setPen(pal.color(QPalette::Text));
    const std::int64_t selA = std::min(anchor, caret);
    const std::int64_t selB = std::max(anchor, caret);
    const int xOrigin = kMargin - (wrap ? 0 : horizontalScrollBar()->value());
    Place p = m_top;
    Layout* l = &LayoutOf(p.row);
    // y starts above the margin by the height of the top row's hidden visual lines, so visual line
    // sub is drawn first.
    qreal y = kMargin - (l->layout->lineCount() > p.sub ? l->layout->lineAt(p.sub).y() : 0);
    qreal widest = 0;
    const bool drawCaret = hasFocus() && m_caretOn;
    for (;;) {
        widest = std::max(widest, l->layout->maximumWidth());
        QList<QTextLayout::FormatRange> selections;
        // The selection's part within this row in UTF-16 units; a selection that goes on past re
        // includes the row's end.
        if (selA < selB && selA <= l->re && selB > l->row.rs) {
            QTextLayout::FormatRange range;
            range.start = IndexOf(*l, std::max(selA, l->row.rs));
            range.length = IndexOf(*l, std::min(selB, l->re)) - range.start;
            range.format.setBackground(pal.brush(QPalette::Highlight));
            range.format.setForeground(pal.brush(QPalette::HighlightedText));
            selections.append(range);
        }
        l->layout->draw(&painter, QPointF(xOrigin, y), selections);
        // At a row boundary inside a line ShowsCaret lets only one row draw the caret.
        if (drawCaret && ShowsCaret(*l, caret))
            l->layout->drawCursor(&painter, QPointF(xOrigin, y), IndexOf(*l, caret), 1);
        y += l->height;
        // Rows are drawn until the viewport is full or the text ends.
        if (y >= viewport()->height() || !l->hasNext)
            break;
        l = &LayoutOf(l->next);
    }
    // Without wrap the horizontal range follows the widest row drawn so far.
    if (!wrap && widest > m_widest) {
        m_widest = widest;
        horizontalScrollBar()->setRange(0, std::max(0, static_cast<int>(m_widest) - ContentWidth() + 2));
        horizontalScrollBar()->setPageStep(ContentWidth());
    }
    // A part of the file that could not be read again is told to the owner once, from the event
    // loop after painting.
    if (doc.ChangedOnDisk() && !m_toldChanged) {
        m_toldChanged = true;
        QTimer::singleShot(0, this, [this] {
            if (m_owner->OnStateChange)
                m_owner->OnStateChange(m_owner);
        });
    }
}

void TTextFileView::Area::resizeEvent(QResizeEvent* e)
{
    QAbstractScrollArea::resizeEvent(e);
    // Wrapped rows depend on the width; unwrapped ones keep their layout.
    if (wrap)
        ForgetAllRows();
    // m_lastTop depends on the height, and the horizontal page step on the width.
    UpdateLastTop();
    ClampTop();
    UpdateBars();
    horizontalScrollBar()->setPageStep(ContentWidth());
}

void TTextFileView::Area::changeEvent(QEvent* e)
{
    QAbstractScrollArea::changeEvent(e);
    // A new font changes every row's layout.
    if (e->type() == QEvent::FontChange)
        Relayout();
}

// ---- caret and selection

void TTextFileView::Area::SetSelection(std::int64_t newAnchor, std::int64_t newCaret, bool scroll)
{
    // Both ends are clamped to the text and moved to a character start, so a selection never
    // splits a character or a CR LF.
    anchor = doc.CharStart(std::clamp<std::int64_t>(newAnchor, 0, doc.Size()));
    caret = doc.CharStart(std::clamp<std::int64_t>(newCaret, 0, doc.Size()));
    RestartBlink();
    // With scroll false the view stays where it is, as Select All wants.
    if (scroll)
        ScrollToCaret();
    viewport()->update();
    SelectionChanged();
}

void TTextFileView::Area::SelectionChanged()
{
    // The owner is told only when the anchor or the caret moved.
    if (caret == m_lastSelB && anchor == m_lastSelA)
        return;
    m_lastSelA = anchor;
    m_lastSelB = caret;
    if (m_owner->OnSelectionChange)
        m_owner->OnSelectionChange(m_owner);
}

void TTextFileView::Area::Changed()
{
    if (m_owner->OnChange)
        m_owner->OnChange(m_owner);
}

void TTextFileView::Area::RestartBlink()
{
    // The caret shows at once after each move or edit; the timer runs only with focus.
    m_caretOn = true;
    if (hasFocus())
        m_blink.start();
}

void TTextFileView::Area::MoveTo(std::int64_t pos, bool extend, bool keepX)
{
    // Any move but a vertical one forgets the x vertical moves aim for.
    if (!keepX)
        m_desiredX = -1;
    // extend keeps the anchor, so the selection runs from it to pos.
    SetSelection(extend ? anchor : pos, pos);
}

void TTextFileView::Area::MoveVertically(int lines, bool extend)
{
    Row r = RowOf(caret);
    Layout* l = &LayoutOf(r);
    int idx = IndexOf(*l, caret);
    int li = std::max(0, l->layout->lineForTextPosition(idx).lineNumber());
    // The x is taken only when none is kept, so a caret moved through short lines comes back to
    // its first column.
    if (m_desiredX < 0 && l->layout->lineCount() > 0)
        m_desiredX = static_cast<int>(l->layout->lineAt(li).cursorToX(idx));
    // Each step goes to the next visual line in the row or the first of the next row; the text's
    // end stops it.
    for (; lines > 0; --lines) {
        if (li + 1 < l->layout->lineCount()) {
            ++li;
        } else if (l->hasNext) {
            r = l->next;
            l = &LayoutOf(r);
            li = 0;
        } else {
            break;
        }
    }
    for (; lines < 0; ++lines) {
        if (li > 0) {
            --li;
        } else {
            Row prev;
            if (!PrevRow(r, prev))
                break;
            r = prev;
            l = &LayoutOf(r);
            li = std::max(0, l->layout->lineCount() - 1);
        }
    }
    std::int64_t pos = r.rs;
    if (l->layout->lineCount() > 0) {
        const QTextLine line = l->layout->lineAt(li);
        int target = line.xToCursor(m_desiredX);
        // The end of a wrapped line is the next line's start: stay on this one.
        if (li + 1 < l->layout->lineCount() && target >= line.textStart() + line.textLength())
            target = std::max(line.textStart(), line.textStart() + line.textLength() - 1);
        // The UTF-16 index goes back to a byte through byteAt, clamped to its entries.
        pos = r.rs + l->byteAt[static_cast<std::size_t>(std::clamp(target, 0, static_cast<int>(l->byteAt.size()) - 1))];
    }
    // keepX keeps the x for the next vertical move.
    MoveTo(pos, extend, true);
}

void TTextFileView::Area::HomeEnd(bool end, bool extend)
{
    // Home and End go to the ends of the caret's visual line, not of its text line.
    Layout& l = LayoutOf(RowOf(caret));
    const int idx = IndexOf(l, caret);
    int target = 0;
    if (l.layout->lineCount() > 0) {
        const QTextLine line = l.layout->lineForTextPosition(idx);
        target = end ? line.textStart() + line.textLength() : line.textStart();
        // On a wrapped visual line other than the last, the end index is also the next line's
        // start, so End stops one unit earlier to stay on it.
        if (end && line.lineNumber() + 1 < l.layout->lineCount())
            target = std::max(line.textStart(), target - 1);
    }
    MoveTo(l.row.rs + l.byteAt[static_cast<std::size_t>(std::clamp(target, 0, static_cast<int>(l.byteAt.size()) - 1))],
        extend);
}

std::int64_t TTextFileView::Area::WordRight(std::int64_t pos) const
{
    // At most 4096 bytes are looked at; a longer run stops the move there.
    const std::string s = doc.Bytes(pos, std::min(doc.Size(), pos + 4096));
    std::size_t i = 0;
    // Skips the rest of the current word, then the bytes after it, landing on the next word's
    // start: at the f of "foo, bar" it stops at the b.
    while (i < s.size() && IsWordByte(static_cast<unsigned char>(s[i])))
        ++i;
    while (i < s.size() && !IsWordByte(static_cast<unsigned char>(s[i])))
        ++i;
    // i stays 0 only when nothing follows pos; otherwise the place is moved to a character start,
    // as the window may end inside a character.
    return i == 0 ? doc.NextChar(pos) : doc.CharStart(pos + static_cast<std::int64_t>(i));
}

std::int64_t TTextFileView::Area::WordLeft(std::int64_t pos) const
{
    const std::int64_t from = std::max<std::int64_t>(0, pos - 4096);
    const std::string s = doc.Bytes(from, pos);
    std::size_t i = s.size();
    // WordRight run backwards over at most 4096 bytes: skips non-word bytes, then the word before
    // them, landing on its start; i stays at the window's size only when pos is 0.
    while (i > 0 && !IsWordByte(static_cast<unsigned char>(s[i - 1])))
        --i;
    while (i > 0 && IsWordByte(static_cast<unsigned char>(s[i - 1])))
        --i;
    return i == s.size() ? doc.PrevChar(pos) : doc.CharStart(from + static_cast<std::int64_t>(i));
}

void TTextFileView::Area::SelectWordAt(std::int64_t pos)
{
    const std::int64_t from = std::max<std::int64_t>(0, pos - 4096);
    const std::string s = doc.Bytes(from, std::min(doc.Size(), pos + 4096));
    std::size_t a = static_cast<std::size_t>(pos - from);
    std::size_t b = a;
    // The word bytes on both sides of pos, within 4096 bytes each way, make the word.
    while (a > 0 && IsWordByte(static_cast<unsigned char>(s[a - 1])))
        --a;
    while (b < s.size() && IsWordByte(static_cast<unsigned char>(s[b])))
        ++b;
    // Outside a word one character is selected, a CR LF as one.
    if (a == b)
        b = static_cast<std::size_t>(doc.NextChar(pos) - from);
    SetSelection(doc.CharStart(from + static_cast<std::int64_t>(a)), doc.CharStart(from + static_cast<std::int64_t>(b)));
}

std::int64_t TTextFileView::Area::HitTest(QPoint point)
{
    // Walks visual lines down from the top; without wrap the horizontal scroll adds to x.
    const qreal x = point.x() - kMargin + (wrap ? 0 : horizontalScrollBar()->value());
    Place p = m_top;
    Layout* l = &LayoutOf(p.row);
    qreal y = kMargin - (l->layout->lineCount() > p.sub ? l->layout->lineAt(p.sub).y() : 0);
    // A point above the top margin, as in a drag above the view, maps into the top visual line.
    if (point.y() < kMargin && l->layout->lineCount() > 0) {
        const QTextLine line = l->layout->lineAt(p.sub);
        return p.row.rs + l->byteAt[static_cast<std::size_t>(std::clamp(line.xToCursor(x), 0, static_cast<int>(l->byteAt.size()) - 1))];
    }
    for (;;) {
        for (int i = 0; i < l->layout->lineCount(); ++i) {
            const QTextLine line = l->layout->lineAt(i);
            // The first visual line whose bottom lies below the point takes it; the top row's
            // hidden lines end above the margin, so they never match.
            if (point.y() < y + line.y() + line.height()) {
                int target = line.xToCursor(x);
                // As in MoveVertically, the end of a wrapped visual line stays on that line.
                if (i + 1 < l->layout->lineCount() && target >= line.textStart() + line.textLength())
                    target = std::max(line.textStart(), target - 1);
                return l->row.rs + l->byteAt[static_cast<std::size_t>(std::clamp(target, 0, static_cast<int>(l->byteAt.size()) - 1))];
            }
        }
        y += l->height;
        // Below the last row, or four row heights past the viewport's bottom, the point maps to
        // the end of the last row walked.
        if (!l->hasNext || y > viewport()->height() + 4 * l->height)
            return l->re;
        l = &LayoutOf(l->next);
    }
}

// ---- editing

void TTextFileView::Area::Replace(std::int64_t from, std::int64_t to, std::string_view text, bool typing)
{
    // Edits are dropped unless the document is Editable and the view is not read-only.
    if (!CanEdit())
        return;
    const std::int64_t top = m_top.row.rs;
    doc.Replace(from, to, text, typing);
    const std::int64_t delta = static_cast<std::int64_t>(text.size()) - (to - from);
    // The edit shifts every byte after from, so every cached row goes.
    ForgetAllRows();
    // The top keeps its byte place: after from it moves by delta but not before from. Top 500 with
    // [100, 110) replaced by 3 bytes gives delta -7 and 493; top 105 with [100, 200) removed gives
    // 100.
    m_top = {RowOf(top > from ? std::max(from, top + delta) : top), 0};
    const std::int64_t pos = from + static_cast<std::int64_t>(text.size());
    // m_lastTop comes first, as ScrollToCaret clamps the top to it.
    UpdateLastTop();
    // The caret goes after the inserted text with nothing selected.
    anchor = caret = pos;
    m_desiredX = -1;
    RestartBlink();
    ScrollToCaret();
    SelectionChanged();
    Changed();
}

void TTextFileView::Area::UndoEdit()
{
    if (!CanEdit())
        return;
    std::int64_t from = 0, to = 0;
    const std::int64_t top = m_top.row.rs;
    if (!doc.Undo(from, to))
        return;
    ForgetAllRows();
    // The top keeps its byte place, clamped to the text's new size.
    m_top = {RowOf(std::min(top, doc.Size())), 0};
    UpdateLastTop();
    // The caret goes after the text the undo put back.
    anchor = caret = to;
    ScrollToCaret();
    SelectionChanged();
    Changed();
}

bool TTextFileView::Area::Copy()
{
    const std::int64_t a = std::min(anchor, caret), b = std::max(anchor, caret);
    // An empty selection copies nothing and counts as success.
    if (a == b)
        return true;
    // Above kMaxClipboardBytes nothing is copied; the owner is told, and false stops a cut.
    if (b - a > kMaxClipboardBytes) {
        if (m_owner->OnNotice)
            m_owner->OnNotice("The selection is too large to copy: it holds more than 64 MB.");
        return false;
    }
    // The clipboard gets the text as shown, with the characters shown for odd bytes in their
    // place.
    const std::string shown = ShownText(doc.Bytes(a, b));
    QGuiApplication::clipboard()->setText(QString::fromUtf8(shown.data(), static_cast<qsizetype>(shown.size())));
    return true;
}

void TTextFileView::Area::Paste()
{
    if (!CanEdit())
        return;
    // Pasted text replaces the selection as its own undo step, not merged with typing.
    const QByteArray text = QGuiApplication::clipboard()->text().toUtf8();
    if (text.isEmpty())
        return;
    Replace(std::min(anchor, caret), std::max(anchor, caret), std::string_view(text.constData(), static_cast<std::size_t>(text.size())), false);
}

// ---- input

bool TTextFileView::Area::event(QEvent* e)
{
    // Tab is typed into the text instead of moving the focus.
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        // Ctrl+Tab goes on to the base class.
        if ((k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) && !(k->modifiers() & Qt::ControlModifier)) {
            keyPressEvent(k);
            return true;
        }
    }
    return QAbstractScrollArea::event(e);
}

void TTextFileView::Area::keyPressEvent(QKeyEvent* e)
{
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    const std::int64_t selA = std::min(anchor, caret), selB = std::max(anchor, caret);
    // Standard shortcuts are matched first, then single keys.
    if (e->matches(QKeySequence::Copy)) {
        Copy();
    } else if (e->matches(QKeySequence::Cut)) {
        // A cut removes the selection only when the copy succeeded.
        if (CanEdit() && Copy())
            Replace(selA, selB, {}, false);
    } else if (e->matches(QKeySequence::Paste)) {
        Paste();
    } else if (e->matches(QKeySequence::Undo)) {
        UndoEdit();
    } else if (e->matches(QKeySequence::SelectAll)) {
        SetSelection(0, doc.Size(), false);
    } else {
        switch (e->key()) {
        case Qt::Key_Left:
            // Left or Right without Shift on a selection only collapses it to that end.
            if (!shift && selA != selB)
                MoveTo(selA, false);
            else
                MoveTo(ctrl ? WordLeft(caret) : doc.PrevChar(caret), shift);
            break;
        case Qt::Key_Right:
            if (!shift && selA != selB)
                MoveTo(selB, false);
            else
                MoveTo(ctrl ? WordRight(caret) : doc.NextChar(caret), shift);
            break;
        case Qt::Key_Up:
            // Ctrl+Up and Ctrl+Down scroll without moving the caret.
            if (ctrl)
                ScrollLines(-1);
            else
                MoveVertically(-1, shift);
            break;
        case Qt::Key_Down:
            if (ctrl)
                ScrollLines(1);
            else
                MoveVertically(1, shift);
            break;
        case Qt::Key_PageUp:
            // Page keys scroll the view and move the caret by the same VisibleLines - 1 visual
            // lines.
            ScrollLines(-(VisibleLines() - 1));
            MoveVertically(-(VisibleLines() - 1), shift);
            break;
        case Qt::Key_PageDown:
            ScrollLines(VisibleLines() - 1);
            MoveVertically(VisibleLines() - 1, shift);
            break;
        case Qt::Key_Home:
            if (ctrl)
                MoveTo(0, shift);
            else
                HomeEnd(false, shift);
            break;
        case Qt::Key_End:
            if (ctrl)
                MoveTo(doc.Size(), shift);
            else
                HomeEnd(true, shift);
            break;
        case Qt::Key_Backspace:
            // With no selection one character goes, a CR LF as one; Replace ignores it all when
            // the text cannot be edited.
            if (selA != selB)
                Replace(selA, selB, {}, false);
            else if (caret > 0)
                Replace(doc.PrevChar(caret), caret, {}, false);
            break;
        case Qt::Key_Delete:
            // Shift+Delete with a selection cuts.
            if (shift && selA != selB) {
                if (CanEdit() && Copy())
                    Replace(selA, selB, {}, false);
            } else if (selA != selB) {
                Replace(selA, selB, {}, false);
            } else if (caret < doc.Size()) {
                Replace(caret, doc.NextChar(caret), {}, false);
            }
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Enter types the break the text already uses.
            Replace(selA, selB, m_lineBreak, false);
            break;
        case Qt::Key_Tab:
            // Tab and typed text pass typing, so consecutive typing at one place is undone as one.
            Replace(selA, selB, "\t", true);
            break;
        case Qt::Key_Insert:
            // Ctrl+Insert copies and Shift+Insert pastes.
            if (ctrl)
                Copy();
            else if (shift)
                Paste();
            break;
        default: {
            const QString text = e->text();
            const bool printable = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
                // Surrogates pass, so characters beyond the BMP, which come as pairs, are typed.
                return c.isPrint() || c.isSurrogate();
            });
            // Ctrl with a letter is a command; AltGr comes as Ctrl and Alt.
            const bool command = (e->modifiers() & Qt::ControlModifier) && !(e->modifiers() & Qt::AltModifier);
            if (printable && !command) {
                const QByteArray utf8 = text.toUtf8();
                Replace(selA, selB, std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())), true);
            } else {
                // Other keys are ignored and go on to the parent widgets.
                e->ignore();
                return;
            }
        }
        }
    }
    e->accept();
}

void TTextFileView::Area::inputMethodEvent(QInputMethodEvent* e)
{
    // Only committed text is inserted; text being composed is not shown.
    const QByteArray utf8 = e->commitString().toUtf8();
    if (!utf8.isEmpty())
        Replace(std::min(anchor, caret), std::max(anchor, caret),
            std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())), true);
    e->accept();
}

void TTextFileView::Area::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    m_lastMouse = e->position().toPoint();
    const std::int64_t pos = HitTest(m_lastMouse);
    // Shift+click extends the selection from the anchor.
    MoveTo(pos, e->modifiers() & Qt::ShiftModifier);
    m_selecting = true;
}

void TTextFileView::Area::mouseMoveEvent(QMouseEvent* e)
{
    if (!m_selecting || !(e->buttons() & Qt::LeftButton))
        return;
    m_lastMouse = e->position().toPoint();
    // Above or below the viewport the autoscroll timer scrolls and extends instead.
    if (m_lastMouse.y() < 0 || m_lastMouse.y() >= viewport()->height()) {
        if (!m_autoScroll.isActive())
            m_autoScroll.start();
        return;
    }
    // Back inside, the selection follows the mouse directly.
    m_autoScroll.stop();
    SetSelection(anchor, HitTest(m_lastMouse));
}

void TTextFileView::Area::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) {
        m_selecting = false;
        m_autoScroll.stop();
    }
}

void TTextFileView::Area::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        SelectWordAt(HitTest(e->position().toPoint()));
}

void TTextFileView::Area::wheelEvent(QWheelEvent* e)
{
    const QPoint delta = e->angleDelta();
    // Without wrap, Shift or a sideways wheel scrolls horizontally by half the angle delta.
    if (!wrap && (e->modifiers() & Qt::ShiftModifier || delta.x() != 0)) {
        const int d = delta.x() != 0 ? delta.x() : delta.y();
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - d / 2);
        e->accept();
        return;
    }
    // Angle deltas add up to notches of 120, each scrolling three visual lines: three events of 40
    // make one notch, and a positive delta scrolls up.
    m_wheelRest += delta.y();
    const int notches = m_wheelRest / 120;
    m_wheelRest -= notches * 120;
    if (notches != 0)
        ScrollLines(-3 * notches);
    e->accept();
}

void TTextFileView::Area::focusInEvent(QFocusEvent* e)
{
    QAbstractScrollArea::focusInEvent(e);
    RestartBlink();
    viewport()->update();
}

void TTextFileView::Area::focusOutEvent(QFocusEvent* e)
{
    QAbstractScrollArea::focusOutEvent(e);
    // Without focus the caret stops blinking and any drag ends.
    m_blink.stop();
    m_selecting = false;
    m_autoScroll.stop();
    viewport()->update();
}

// ---- the control

TTextFileView::TTextFileView(TComponent* owner) : TWinControl(owner)
{
    // The control hands its Area to SetWidget and gives it the control's font.
    m_area = new Area(this);
    SetWidget(m_area);
    m_area->setFont(Font().ToQFont());
}

// The reader stops before the Area it notifies goes.
TTextFileView::~TTextFileView() { m_area->doc.Clear(); }

bool TTextFileView::LoadFromFile(const std::string& fileName, bool detectUtf16)
{
    return m_area->Load(fileName, detectUtf16);
}

void TTextFileView::SetText(const std::string& text)
{
    m_area->doc.SetText(text);
    // Every new document brings the view back to its start.
    m_area->Reset();
}

void TTextFileView::Clear()
{
    m_area->doc.Clear();
    m_area->Reset();
}

const TTextDocument& TTextFileView::Document() const { return m_area->doc; }

void TTextFileView::WaitLoaded() { m_area->WaitLoaded(); }

bool TTextFileView::Modified() const { return m_area->doc.Modified(); }

void TTextFileView::SetModified(bool modified) { m_area->doc.SetModified(modified); }

// True also while the document is not Editable: loading, read on demand or failed.
bool TTextFileView::ReadOnly() const { return !m_area->CanEdit(); }

void TTextFileView::SetReadOnly(bool readOnly) { m_area->readOnly = readOnly; }

bool TTextFileView::WordWrap() const { return m_area->wrap; }

void TTextFileView::SetWordWrap(bool wrap)
{
    if (wrap == m_area->wrap)
        return;
    m_area->wrap = wrap;
    // With wrap there is nothing to scroll sideways.
    m_area->setHorizontalScrollBarPolicy(wrap ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    m_area->Relayout();
}

std::int64_t TTextFileView::SelStart() const { return std::min(m_area->anchor, m_area->caret); }

std::int64_t TTextFileView::SelLength() const { return std::abs(m_area->caret - m_area->anchor); }

void TTextFileView::SetSelStart(std::int64_t pos) { m_area->SetSelection(pos, pos); }

void TTextFileView::SetSelLength(std::int64_t length)
{
    const std::int64_t start = SelStart();
    // The anchor stays at SelStart and the caret goes length bytes on; SetSelection clamps and
    // moves it to a character start.
    m_area->SetSelection(start, start + length);
}

std::string TTextFileView::SelText() const
{
    // The text as shown, not the raw bytes.
    return ShownText(m_area->doc.Bytes(SelStart(), SelStart() + SelLength()));
}

void TTextFileView::SelectAll() { m_area->SetSelection(0, m_area->doc.Size(), false); }

std::int64_t TTextFileView::CaretLine() const { return m_area->doc.LineOf(m_area->caret); }

std::int64_t TTextFileView::CaretColumn() const
{
    const TTextDocument& d = m_area->doc;
    // The column counts UTF-16 units from the line start.
    return d.Chars(d.LineStart(d.LineOf(m_area->caret)), m_area->caret);
}

void TTextFileView::ScrollCaret() { m_area->ScrollToCaret(); }

std::int64_t TTextFileView::TopPosition() const { return m_area->Top(); }

bool TTextFileView::CutToClipboard()
{
    if (!m_area->CanEdit() || !m_area->Copy())
        return false;
    m_area->Replace(SelStart(), SelStart() + SelLength(), {}, false);
    return true;
}

bool TTextFileView::CopyToClipboard() { return m_area->Copy(); }

void TTextFileView::PasteFromClipboard() { m_area->Paste(); }

void TTextFileView::Undo() { m_area->UndoEdit(); }

bool TTextFileView::CanUndo() const { return m_area->CanEdit() && m_area->doc.CanUndo(); }

void TTextFileView::InsertText(const std::string& text)
{
    // Inserted text counts as typing, merged with typing at the same place into one undo step.
    m_area->Replace(SelStart(), SelStart() + SelLength(), text, true);
}

std::int64_t TTextFileView::FindText(const std::string& text, std::int64_t start) const
{
    // Searches the bytes from start with no way to stop early.
    return m_area->doc.Find(text, start);
}

std::string TTextFileView::Text() const
{
    std::string out;
    // Always the text as shown.
    m_area->doc.WriteTo([&](std::string_view piece) { out.append(piece); }, true);
    return out;
}

TFileState TTextFileView::SaveToFile(const std::string& fileName, bool asShown) const
{
    // The text goes to the file only through TAtomicFileWriter's Commit; the answer is what
    // Committed reports.
    TAtomicFileWriter out(fileName);
    m_area->doc.WriteTo([&](std::string_view piece) { out.Write(piece); }, asShown);
    out.Commit();
    return out.Committed();
}

void TTextFileView::FontChanged()
{
    TWinControl::FontChanged();
    // The new font reaches the Area, whose changeEvent lays every row out again.
    m_area->setFont(Font().ToQFont());
}
