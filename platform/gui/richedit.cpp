#include "richedit.h"

#include "rtl/filesave.h"
#include "rtl/sysutils.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFrame>
#include <QTextTable>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cmath>
#include <span>
#include <unordered_map>

namespace {

Qt::Alignment ToQtAlign(TRtfAlign a)
{
    switch (a) {
    case TRtfAlign::Center: return Qt::AlignHCenter;
    case TRtfAlign::Right: return Qt::AlignRight;
    case TRtfAlign::Justify: return Qt::AlignJustify;
    default: return Qt::AlignLeft;
    }
}

TRtfAlign FromQtAlign(Qt::Alignment a)
{
    if (a & Qt::AlignHCenter)
        return TRtfAlign::Center;
    if (a & Qt::AlignRight)
        return TRtfAlign::Right;
    if (a & Qt::AlignJustify)
        return TRtfAlign::Justify;
    return TRtfAlign::Left;
}

QTextCharFormat ToQtFormat(const TRtfCharFormat& f)
{
    QTextCharFormat q;
    if (!f.FontName.empty())
        q.setFontFamilies({QString::fromStdString(f.FontName)});
    q.setFontPointSize(f.HalfPoints / 2.0);
    q.setFontWeight(f.Bold ? QFont::Bold : QFont::Normal);
    q.setFontItalic(f.Italic);
    q.setFontUnderline(f.Underline);
    q.setFontStrikeOut(f.StrikeOut);
    if (f.HasColor)
        q.setForeground(QColor(static_cast<int>((f.Color >> 16) & 0xFF), static_cast<int>((f.Color >> 8) & 0xFF),
            static_cast<int>(f.Color & 0xFF)));
    // The name travels with the text so that a font the system lacks is
    // still written back under its own name.
    q.setProperty(QTextFormat::UserProperty, QString::fromStdString(f.FontName));
    q.setProperty(QTextFormat::UserProperty + 1, f.HalfPoints);
    return q;
}

TRtfCharFormat FromQtFormat(const QTextCharFormat& q)
{
    TRtfCharFormat f;
    if (q.hasProperty(QTextFormat::UserProperty))
        f.FontName = q.property(QTextFormat::UserProperty).toString().toStdString();
    else if (!q.fontFamilies().toStringList().isEmpty())
        f.FontName = q.fontFamilies().toStringList().front().toStdString();
    if (q.hasProperty(QTextFormat::UserProperty + 1) && q.fontPointSize() * 2 == q.intProperty(QTextFormat::UserProperty + 1))
        f.HalfPoints = q.intProperty(QTextFormat::UserProperty + 1);
    else if (q.fontPointSize() > 0)
        f.HalfPoints = static_cast<int>(q.fontPointSize() * 2 + 0.5);
    f.Bold = q.fontWeight() >= QFont::DemiBold;
    f.Italic = q.fontItalic();
    f.Underline = q.fontUnderline();
    f.StrikeOut = q.fontStrikeOut();
    if (q.hasProperty(QTextFormat::ForegroundBrush) && q.foreground().style() != Qt::NoBrush) {
        const QColor c = q.foreground().color();
        f.HasColor = true;
        f.Color = static_cast<std::uint32_t>(c.red() << 16 | c.green() << 8 | c.blue());
    }
    return f;
}


// Properties that carry what the view does not show exactly (the twips of a
// paragraph's spacing, a table's row and cell definitions) through the
// edit, so that they are written back as they were read.
constexpr int kLayoutProperty = QTextFormat::UserProperty + 2;
constexpr int kFillerBlockProperty = QTextFormat::UserProperty + 3;
constexpr int kCellFormatProperty = QTextFormat::UserProperty + 4;
constexpr int kRowFormatProperty = QTextFormat::UserProperty + 5;
constexpr int kFillerCellProperty = QTextFormat::UserProperty + 6;

// Twips (1/1440 inch) as the view's pixels at 96 pixels an inch.
qreal Pixels(int twips) { return twips / 15.0; }
int Twips(qreal pixels) { return static_cast<int>(std::lround(pixels * 15.0)); }

QString LayoutText(const TRtfParagraph& p)
{
    return QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
        .arg(p.SpaceBefore)
        .arg(p.SpaceAfter)
        .arg(p.LeftIndent)
        .arg(p.RightIndent)
        .arg(p.FirstIndent)
        .arg(p.LineSpacing)
        .arg(p.LineMultiple ? 1 : 0);
}

QTextBlockFormat ToQtBlockFormat(const TRtfParagraph& p)
{
    QTextBlockFormat bf;
    bf.setAlignment(ToQtAlign(p.Align));
    if (p.SpaceBefore == 0 && p.SpaceAfter == 0 && p.LeftIndent == 0 && p.RightIndent == 0 && p.FirstIndent == 0
        && p.LineSpacing == 0 && !p.LineMultiple)
        return bf;
    bf.setTopMargin(Pixels(std::max(0, p.SpaceBefore)));
    bf.setBottomMargin(Pixels(std::max(0, p.SpaceAfter)));
    bf.setLeftMargin(Pixels(std::max(0, p.LeftIndent)));
    bf.setRightMargin(Pixels(std::max(0, p.RightIndent)));
    bf.setTextIndent(Pixels(p.FirstIndent));
    if (p.LineSpacing != 0 && p.LineMultiple)
        bf.setLineHeight(std::clamp(p.LineSpacing * 100.0 / 240.0, 10.0, 1000.0), QTextBlockFormat::ProportionalHeight);
    else if (p.LineSpacing > 0)
        bf.setLineHeight(Pixels(std::min(p.LineSpacing, 31680)), QTextBlockFormat::MinimumHeight);
    else if (p.LineSpacing < 0)
        bf.setLineHeight(Pixels(std::min(-static_cast<long long>(p.LineSpacing), 31680LL)), QTextBlockFormat::FixedHeight);
    bf.setProperty(kLayoutProperty, LayoutText(p));
    return bf;
}

// The paragraph's layout: as read when the block still has it, otherwise
// (a pasted block) from the view's margins.
void FromQtBlockFormat(const QTextBlockFormat& bf, TRtfParagraph& p)
{
    p.Align = FromQtAlign(bf.alignment());
    const QStringList kept = bf.stringProperty(kLayoutProperty).split(' ');
    if (kept.size() == 7) {
        int* const fields[] = {&p.SpaceBefore, &p.SpaceAfter, &p.LeftIndent, &p.RightIndent, &p.FirstIndent,
            &p.LineSpacing};
        for (int i = 0; i < 6; ++i)
            *fields[i] = kept[i].toInt();
        p.LineMultiple = kept[6] == QLatin1String("1");
        return;
    }
    p.SpaceBefore = Twips(bf.topMargin());
    p.SpaceAfter = Twips(bf.bottomMargin());
    p.LeftIndent = Twips(bf.leftMargin());
    p.RightIndent = Twips(bf.rightMargin());
    p.FirstIndent = Twips(bf.textIndent());
}

// A definition as text: "word" or "word=param", separated by spaces.
QString ControlsText(const std::vector<TRtfControl>& controls)
{
    QStringList words;
    for (const TRtfControl& c : controls)
        words << (c.HasParam ? QString::fromStdString(c.Word) + '=' + QString::number(c.Param)
                             : QString::fromStdString(c.Word));
    return words.join(' ');
}

std::vector<TRtfControl> ControlsFromText(const QString& text)
{
    std::vector<TRtfControl> controls;
    for (const QString& word : text.split(' ', Qt::SkipEmptyParts)) {
        const qsizetype eq = word.indexOf('=');
        if (eq < 0)
            controls.push_back(TRtfControl {word.toStdString(), false, 0});
        else
            controls.push_back(TRtfControl {word.left(eq).toStdString(), true, word.mid(eq + 1).toInt()});
    }
    return controls;
}

// ---- how a table's definitions look -------------------------------------------------------

int ControlValue(const std::vector<TRtfControl>& controls, const char* word, int fallback)
{
    for (const TRtfControl& c : controls)
        if (c.Word == word && c.HasParam)
            return c.Param;
    return fallback;
}

bool HasControl(const std::vector<TRtfControl>& controls, const char* word)
{
    return std::any_of(controls.begin(), controls.end(), [&](const TRtfControl& c) { return c.Word == word; });
}

QColor ColorOf(std::int32_t rgb)
{
    return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

struct BorderLook {
    bool present = false;
    QTextFrameFormat::BorderStyle style = QTextFrameFormat::BorderStyle_Solid;
    int width = 0;  // twips
    bool hasColor = false;
    std::int32_t color = 0;
};

QTextFrameFormat::BorderStyle StyleOf(const std::string& word, bool& none)
{
    none = word == "brdrnone" || word == "brdrnil" || word == "brdrtbl";
    if (word == "brdrdb" || word == "brdrtriple" || word.rfind("brdrthtn", 0) == 0 || word.rfind("brdrtnth", 0) == 0)
        return QTextFrameFormat::BorderStyle_Double;
    if (word == "brdrdot")
        return QTextFrameFormat::BorderStyle_Dotted;
    if (word.rfind("brdrdash", 0) == 0)
        return word == "brdrdashd" ? QTextFrameFormat::BorderStyle_DotDash
            : word == "brdrdashdd"  ? QTextFrameFormat::BorderStyle_DotDotDash
                                    : QTextFrameFormat::BorderStyle_Dashed;
    if (word == "brdrinset" || word == "brdrengrave")
        return QTextFrameFormat::BorderStyle_Inset;
    if (word == "brdroutset" || word == "brdremboss")
        return QTextFrameFormat::BorderStyle_Outset;
    return QTextFrameFormat::BorderStyle_Solid;
}

// The border that follows the word side (\clbrdrt, ...) in a definition.
BorderLook BorderOf(const std::vector<TRtfControl>& controls, const char* side)
{
    BorderLook look;
    bool in = false;
    for (const TRtfControl& c : controls) {
        if (c.Word == side) {
            in = look.present = true;
            continue;
        }
        if (!in)
            continue;
        if (c.Word.rfind("brdr", 0) != 0 && c.Word != "brsp")
            break;
        if (c.Word == "brdrw" && c.HasParam) {
            look.width = c.Param;
        } else if (c.Word == "brdrcf") {
            look.hasColor = c.Param >= 0;
            look.color = c.Param;
        } else if (c.Word != "brsp") {
            bool none = false;
            look.style = StyleOf(c.Word, none);
            if (none)
                look.present = false;
        }
    }
    return look;
}

// The padding of one side of a cell in twips: the cell's own, the row's, or
// the row's gap between text and cell edge.
int PaddingOf(const std::vector<TRtfControl>& cell, const std::vector<TRtfControl>& row, char side)
{
    const std::string s(1, side);
    const std::string cellWord = "clpad" + s, cellUnit = "clpadf" + s;
    const std::string rowWord = "trpadd" + s, rowUnit = "trpaddf" + s;
    if (ControlValue(cell, cellUnit.c_str(), 0) == 3)
        return ControlValue(cell, cellWord.c_str(), 0);
    if (ControlValue(row, rowUnit.c_str(), 0) == 3)
        return ControlValue(row, rowWord.c_str(), 0);
    return side == 'l' || side == 'r' ? ControlValue(row, "trgaph", 108) : 0;
}

QTextTableCellFormat CellLook(const TRtfCell& cell, const TRtfRow& row)
{
    QTextTableCellFormat f;
    const auto& c = cell.Format;
    struct Side {
        const char* word;
        char pad;
        void (QTextTableCellFormat::*width)(qreal);
        void (QTextTableCellFormat::*style)(QTextFrameFormat::BorderStyle);
        void (QTextTableCellFormat::*brush)(const QBrush&);
        void (QTextTableCellFormat::*padding)(qreal);
    };
    static const Side kSides[] = {
        {"clbrdrt", 't', &QTextTableCellFormat::setTopBorder, &QTextTableCellFormat::setTopBorderStyle,
            &QTextTableCellFormat::setTopBorderBrush, &QTextTableCellFormat::setTopPadding},
        {"clbrdrl", 'l', &QTextTableCellFormat::setLeftBorder, &QTextTableCellFormat::setLeftBorderStyle,
            &QTextTableCellFormat::setLeftBorderBrush, &QTextTableCellFormat::setLeftPadding},
        {"clbrdrb", 'b', &QTextTableCellFormat::setBottomBorder, &QTextTableCellFormat::setBottomBorderStyle,
            &QTextTableCellFormat::setBottomBorderBrush, &QTextTableCellFormat::setBottomPadding},
        {"clbrdrr", 'r', &QTextTableCellFormat::setRightBorder, &QTextTableCellFormat::setRightBorderStyle,
            &QTextTableCellFormat::setRightBorderBrush, &QTextTableCellFormat::setRightPadding},
    };
    for (const Side& side : kSides) {
        const BorderLook b = BorderOf(c, side.word);
        if (b.present) {
            // Hairlines still show, as one pixel.
            (f.*side.width)(std::clamp(Pixels(b.width), 1.0, 20.0));
            (f.*side.style)(b.style);
            (f.*side.brush)(QBrush(b.hasColor ? ColorOf(b.color) : QColor(Qt::black)));
        } else {
            (f.*side.width)(0);
            (f.*side.style)(QTextFrameFormat::BorderStyle_None);
        }
        (f.*side.padding)(std::clamp(Pixels(PaddingOf(c, row.Format, side.pad)), 0.0, 100.0));
    }
    const int background = ControlValue(c, "clcbpat", -1);
    if (background >= 0)
        f.setBackground(ColorOf(background));
    if (HasControl(c, "clvertalc"))
        f.setVerticalAlignment(QTextCharFormat::AlignMiddle);
    else if (HasControl(c, "clvertalb"))
        f.setVerticalAlignment(QTextCharFormat::AlignBottom);
    f.setProperty(kCellFormatProperty, ControlsText(cell.Format));
    f.setProperty(kRowFormatProperty, ControlsText(row.Format));
    return f;
}

// Where a table's cells go in the view's grid: each row's cells span the
// columns between their edges, the columns being every edge of any row.
// A table whose edges give too many columns is laid out one cell to a
// column instead; one whose grid would still hold far more places than
// cells (rows of very different cell counts) does not fit.
struct TableGrid {
    bool fits = true;
    int columns = 0;
    std::vector<qreal> widths;  // pixels, empty for the fallback layout
    // Per row, per cell: first column and number of columns.
    std::vector<std::vector<std::pair<int, int>>> spans;
};

TableGrid GridOf(std::span<const TRtfRow> rows)
{
    constexpr size_t kMaxGridColumns = 256;
    TableGrid grid;
    std::vector<std::vector<int>> rowEdges;
    std::vector<int> all;
    size_t cells = 0;
    for (const TRtfRow& row : rows) {
        std::vector<int> edges {std::clamp(ControlValue(row.Format, "trleft", 0), -31680, 31680)};
        for (const TRtfCell& cell : row.Cells)
            edges.push_back(std::max(edges.back() + 15, std::clamp(cell.RightEdge(), -31680, 63360)));
        all.insert(all.end(), edges.begin(), edges.end());
        rowEdges.push_back(std::move(edges));
        cells += row.Cells.size();
    }
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    const size_t columns = all.size() - 1;
    const size_t dense = 4 * cells + 64;
    if (columns <= kMaxGridColumns && columns * rows.size() <= dense) {
        grid.columns = static_cast<int>(columns);
        for (size_t i = 0; i + 1 < all.size(); ++i)
            grid.widths.push_back(Pixels(all[i + 1] - all[i]));
        for (const auto& edges : rowEdges) {
            std::vector<std::pair<int, int>> spans;
            for (size_t k = 0; k + 1 < edges.size(); ++k) {
                const int first = static_cast<int>(std::lower_bound(all.begin(), all.end(), edges[k]) - all.begin());
                const int last = static_cast<int>(std::lower_bound(all.begin(), all.end(), edges[k + 1]) - all.begin());
                spans.emplace_back(first, last - first);
            }
            grid.spans.push_back(std::move(spans));
        }
        return grid;
    }
    for (const TRtfRow& row : rows) {
        std::vector<std::pair<int, int>> spans;
        for (size_t k = 0; k < row.Cells.size(); ++k)
            spans.emplace_back(static_cast<int>(k), 1);
        grid.columns = std::max(grid.columns, static_cast<int>(row.Cells.size()));
        grid.spans.push_back(std::move(spans));
    }
    grid.fits = static_cast<size_t>(grid.columns) * rows.size() <= dense;
    return grid;
}

// The most cells of one grid (a row of more cells is a grid of its own).
// Qt lays a table out whole whenever any of it changes, and lays out the
// grid that goes in as one piece: a table of thousands of rows would hold
// the window for a second and more as it goes in, where grids of this size
// take some milliseconds each. The grids stand one under the other, the
// empty block between them hidden by the layout, and read back as one
// table.
constexpr size_t kMaxGridCells = 128;
// What a cell costs to put in and lay out, in characters of paragraphs that
// take as long: a part's size counts each cell of a grid so.
constexpr size_t kCellChars = 96;

size_t CellsOf(std::span<const TRtfRow> rows)
{
    size_t cells = 0;
    for (const TRtfRow& row : rows)
        cells += row.Cells.size();
    return cells;
}

// Rows [first, first + count) as parts whose grids fit and hold at most
// kMaxGridCells cells: halves until they do (a single row always does).
void SplitRows(std::span<const TRtfRow> rows, size_t first, size_t count, std::vector<std::span<const TRtfRow>>& parts)
{
    const std::span<const TRtfRow> part = rows.subspan(first, count);
    if (count <= 1 || (CellsOf(part) <= kMaxGridCells && GridOf(part).fits)) {
        parts.push_back(part);
        return;
    }
    SplitRows(rows, first, count / 2, parts);
    SplitRows(rows, first + count / 2, count - count / 2, parts);
}

struct CharFormatHash {
    size_t operator()(const TRtfCharFormat& f) const
    {
        size_t h = std::hash<std::string>()(f.FontName);
        h = h * 31 + static_cast<size_t>(f.HalfPoints);
        h = h * 31 + (f.Bold ? 1 : 0) + (f.Italic ? 2 : 0) + (f.Underline ? 4 : 0) + (f.StrikeOut ? 8 : 0);
        return h * 31 + (f.HasColor ? f.Color + 1 : 0);
    }
};

// The view's formats of a document's runs, each made once: a document has
// many runs and few formats.
class CharFormats {
public:
    const QTextCharFormat& Of(const TRtfCharFormat& f)
    {
        auto it = m_made.find(f);
        if (it == m_made.end())
            it = m_made.emplace(f, ToQtFormat(f)).first;
        return it->second;
    }

private:
    std::unordered_map<TRtfCharFormat, QTextCharFormat, CharFormatHash> m_made;
};

void InsertRuns(QTextCursor& c, const TRtfParagraph& p, CharFormats& formats)
{
    for (const TRtfRun& r : p.Runs) {
        QString text = QString::fromUtf8(r.Text.data(), static_cast<qsizetype>(r.Text.size()));
        if (r.Text.find('\n') != std::string::npos)
            text.replace(QChar('\n'), QChar::LineSeparator);
        c.insertText(text, formats.Of(r.Format));
    }
}

// Puts the paragraphs into the block at the cursor and new ones after it.
void InsertParagraphs(QTextCursor& c, const std::vector<TRtfParagraph>& paragraphs, CharFormats& formats)
{
    for (size_t k = 0; k < paragraphs.size(); ++k) {
        if (k)
            c.insertBlock(ToQtBlockFormat(paragraphs[k]));
        else
            c.setBlockFormat(ToQtBlockFormat(paragraphs[k]));
        InsertRuns(c, paragraphs[k], formats);
    }
}

// Inserts rows as one grid at the cursor, which must stand at the end of a
// block; the cursor ends in the (empty) block after the grid.
void InsertGrid(QTextCursor& c, std::span<const TRtfRow> rows, CharFormats& formats)
{
    const TableGrid grid = GridOf(rows);
    QTextTableFormat tf;
    tf.setBorder(0);
    tf.setBorderStyle(QTextFrameFormat::BorderStyle_None);
    tf.setBorderCollapse(true);
    tf.setCellSpacing(0);
    tf.setCellPadding(0);
    const std::vector<TRtfControl>& first = rows.front().Format;
    tf.setLeftMargin(std::clamp(Pixels(ControlValue(first, "trleft", 0) + ControlValue(first, "trgaph", 0)), 0.0, 500.0));
    tf.setAlignment(HasControl(first, "trqc") ? Qt::AlignHCenter : HasControl(first, "trqr") ? Qt::AlignRight : Qt::AlignLeft);
    if (!grid.widths.empty()) {
        QList<QTextLength> widths;
        for (qreal w : grid.widths)
            widths << QTextLength(QTextLength::FixedLength, w);
        tf.setColumnWidthConstraints(widths);
    }
    QTextTable* t = c.insertTable(static_cast<int>(rows.size()), std::max(1, grid.columns), tf);
    QTextTableCellFormat filler;
    filler.setProperty(kFillerCellProperty, true);
    for (int r = 0; r < t->rows(); ++r) {
        const TRtfRow& row = rows[static_cast<size_t>(r)];
        const auto& spans = grid.spans[static_cast<size_t>(r)];
        std::vector<bool> used(static_cast<size_t>(t->columns()), false);
        for (size_t k = 0; k < row.Cells.size(); ++k) {
            const auto [column, span] = spans[k];
            if (span > 1)
                t->mergeCells(r, column, 1, span);
            for (int i = column; i < column + span; ++i)
                used[static_cast<size_t>(i)] = true;
            QTextTableCell cell = t->cellAt(r, column);
            cell.setFormat(CellLook(row.Cells[k], row));
            QTextCursor cc = cell.firstCursorPosition();
            InsertParagraphs(cc, row.Cells[k].Paragraphs, formats);
        }
        // Grid places no cell of this row covers.
        for (int i = 0; i < t->columns(); ++i)
            if (!used[static_cast<size_t>(i)])
                t->cellAt(r, i).setFormat(filler);
    }
    c.setPosition(t->lastPosition() + 1);
}

TRtfParagraph ParagraphOf(const QTextBlock& b)
{
    TRtfParagraph p;
    FromQtBlockFormat(b.blockFormat(), p);
    for (auto it = b.begin(); !it.atEnd(); ++it) {
        const QTextFragment frag = it.fragment();
        if (!frag.isValid())
            continue;
        QString text = frag.text();
        text.replace(QChar::LineSeparator, QChar('\n'));
        p.Runs.push_back(TRtfRun {text.toStdString(), FromQtFormat(frag.charFormat())});
    }
    return p;
}

// The blocks from first to last (a cell's, or a frame's: tables inside
// give their blocks in order, flat).
std::vector<TRtfParagraph> ParagraphsBetween(QTextDocument* q, int first, int last)
{
    std::vector<TRtfParagraph> out;
    for (QTextBlock b = q->findBlock(first); b.isValid() && b.position() <= last; b = b.next())
        out.push_back(ParagraphOf(b));
    return out;
}

TRtfTable TableOf(QTextTable* t)
{
    TRtfTable table;
    for (int r = 0; r < t->rows(); ++r) {
        TRtfRow row;
        bool rowRead = false;
        for (int i = 0; i < t->columns(); ++i) {
            const QTextTableCell cell = t->cellAt(r, i);
            // A cell spanning columns shows at its first one only.
            if (cell.row() != r || cell.column() != i)
                continue;
            const QTextCharFormat f = cell.format();
            if (f.boolProperty(kFillerCellProperty))
                continue;
            if (!rowRead && f.hasProperty(kRowFormatProperty)) {
                row.Format = ControlsFromText(f.stringProperty(kRowFormatProperty));
                rowRead = true;
            }
            TRtfCell c;
            c.Format = ControlsFromText(f.stringProperty(kCellFormatProperty));
            c.Paragraphs = ParagraphsBetween(t->document(), cell.firstPosition(), cell.lastPosition());
            row.Cells.push_back(std::move(c));
        }
        table.Rows.push_back(std::move(row));
    }
    return table;
}

} // namespace

TRichEdit::TRichEdit(TComponent* owner) : TCustomMemo(owner)
{
    auto* edit = new QTextEdit();
    edit->setAcceptRichText(true);
    SetRichEdit(edit);
    m_fillTimer = new QTimer(edit);
    m_fillTimer->setInterval(0);
    QObject::connect(m_fillTimer, &QTimer::timeout, [this] { FillPart(); });
}

TRtfDocument TRichEdit::Document() const
{
    TRtfDocument doc;
    QTextDocument* q = TextDocument();
    for (auto it = q->rootFrame()->begin(); !it.atEnd(); ++it) {
        if (QTextFrame* frame = it.currentFrame()) {
            if (auto* table = qobject_cast<QTextTable*>(frame)) {
                doc.Tables.push_back(TableOf(table));
                doc.Tables.back().Before = doc.Paragraphs.size();
            } else {
                for (TRtfParagraph& p : ParagraphsBetween(q, frame->firstPosition(), frame->lastPosition()))
                    doc.Paragraphs.push_back(std::move(p));
            }
            continue;
        }
        const QTextBlock b = it.currentBlock();
        // The block that the view keeps before or after a table is no
        // paragraph of the document while it stays empty.
        if (b.blockFormat().boolProperty(kFillerBlockProperty) && b.length() <= 1)
            continue;
        doc.Paragraphs.push_back(ParagraphOf(b));
    }
    // The document's one empty block is no paragraph.
    if (doc.Tables.empty() && doc.Paragraphs.size() == 1 && doc.Paragraphs[0].Runs.empty())
        doc.Paragraphs.clear();
    return NormalizeRtf(doc);
}

// Fills an empty document with the paragraphs and the tables of an RTF
// document, in the order and shape the writer gives them, a part at a time;
// the runs go in as they are (the document joins runs of one format itself).
// A table goes in a grid at a time (SplitRows), so that no part holds more
// than one grid beyond its size. Nothing of it is recorded for undo while it
// fills.
class TDocumentFill {
public:
    // The document's tables as NormalizeRtfTables gives them (as ReadRtf
    // reads them): they are not copied again here, on the window's thread.
    TDocumentFill(QTextDocument* q, TRtfDocument document)
        : m_q(q), m_document(std::move(document)), m_undo(q->isUndoRedoEnabled())
    {
        m_filler.setProperty(kFillerBlockProperty, true);
        q->setUndoRedoEnabled(false);
    }

    // Appends paragraphs, and the grids of the tables before them, until at
    // least chars characters went in (a cell counting as kCellChars more) or
    // the document is whole. A part is one edit, which a view lays out as
    // the edit ends.
    void Append(size_t chars)
    {
        if (m_whole)
            return;
        const int start = m_q->characterCount();
        size_t cells = 0;
        QTextCursor c(m_q);
        c.movePosition(QTextCursor::End);
        c.beginEditBlock();
        const std::vector<TRtfTable>& tables = m_document.Tables;
        const size_t count = m_document.Paragraphs.size();
        while (static_cast<size_t>(m_q->characterCount() - start) + cells * kCellChars < chars) {
            if (m_table < tables.size() && tables[m_table].Before == m_next) {
                if (m_grids.empty())
                    SplitRows(tables[m_table].Rows, 0, tables[m_table].Rows.size(), m_grids);
                // The block before a grid stays empty: the layout hides it.
                if (m_open)
                    c.setBlockFormat(m_filler);
                cells += CellsOf(m_grids[m_grid]);
                InsertGrid(c, m_grids[m_grid++], m_formats);
                m_open = true;
                if (m_grid == m_grids.size()) {
                    m_grids.clear();
                    m_grid = 0;
                    ++m_table;
                }
                continue;
            }
            if (m_next == count) {
                if (m_open && !tables.empty())
                    c.setBlockFormat(m_filler);
                m_whole = true;
                break;
            }
            const TRtfParagraph& p = m_document.Paragraphs[m_next++];
            if (m_open)
                c.setBlockFormat(ToQtBlockFormat(p));
            else
                c.insertBlock(ToQtBlockFormat(p));
            m_open = false;
            InsertRuns(c, p, m_formats);
        }
        c.endEditBlock();
        if (m_whole)
            m_q->setUndoRedoEnabled(m_undo);
        m_q->setModified(false);
    }

    bool Whole() const { return m_whole; }

private:
    QTextDocument* m_q;
    const TRtfDocument m_document;
    const bool m_undo;
    CharFormats m_formats;
    QTextBlockFormat m_filler;
    // The next paragraph, table and grid of it to go in; open: the last
    // block holds no paragraph yet.
    size_t m_next = 0;
    size_t m_table = 0;
    std::vector<std::span<const TRtfRow>> m_grids;
    size_t m_grid = 0;
    bool m_open = true;
    bool m_whole = false;
};

namespace {

void FillDocument(QTextDocument* q, const TRtfDocument& document)
{
    TDocumentFill fill(q, TRtfDocument {document.Paragraphs,
        NormalizeRtfTables(document.Tables, document.Paragraphs.size())});
    fill.Append(SIZE_MAX);
}

} // namespace

// One read of a file: the worker thread reads and parses the file, then
// hands the parsed document to the view's thread, which fills the view with
// it a part at a time.
struct TRichEdit::Load {
    std::string fileName;
    std::function<void(std::exception_ptr)> done;
    std::atomic<bool> abandoned {false};
    std::thread worker;
    std::mutex lock;
    std::condition_variable ended;
    bool finished = false;  // under lock
    // The results, the worker's until finished, the view's after.
    TRtfDocument document;
    std::uint32_t losses = 0;
    TFileState state;
    std::exception_ptr error;
    // The view's, once the worker ended: the document going into the view.
    std::unique_ptr<TDocumentFill> fill;

    ~Load()
    {
        if (worker.joinable())
            worker.join();
    }
};

namespace {

// What a read of the file gives: its state before the read, its document
// (tables as NormalizeRtfTables gives them) and what a written copy would
// lose.
TRtfDocument ReadDocument(const std::string& fileName, TFileState& state, std::uint32_t& losses,
    const std::atomic<bool>* stop)
{
    // Taken before the read: a change while it reads shows as a change.
    state = FileStateOf(fileName);
    const std::string data = ReadWholeFile(fileName);
    return ReadRtf(data, &losses, stop);
}

} // namespace

TRichEdit::~TRichEdit()
{
    CancelLoad();
    // Each waits for its worker as it goes.
    m_abandoned.clear();
}

void TRichEdit::SetDocument(const TRtfDocument& document)
{
    CancelLoad();
    auto* doc = new QTextDocument();
    FillDocument(doc, document);
    AdoptDocument(doc);
    SetSelStart(0);
}

void TRichEdit::LoadFromFile(const std::string& fileName)
{
    CancelLoad();
    TFileState state;
    std::uint32_t losses = 0;
    TRtfDocument read = ReadDocument(fileName, state, losses, nullptr);
    auto* doc = new QTextDocument();
    TDocumentFill(doc, std::move(read)).Append(SIZE_MAX);
    AdoptDocument(doc);
    SetSelStart(0);
    m_loadedLosses = losses;
    m_fileState = state;
}

void TRichEdit::StartLoadFromFile(const std::string& fileName, std::function<void(std::exception_ptr)> done)
{
    CancelLoad();
    auto load = std::make_shared<Load>();
    load->fileName = fileName;
    load->done = std::move(done);
    m_load = load;
    // The view is emptied meanwhile: it would go on laying out what it
    // showed, on the window's thread, as the new document is read.
    AdoptDocument(new QTextDocument());
    SetReadOnly(true);
    QPointer<QWidget> view(Widget());
    // The worker holds the read, not the view: a view gone meanwhile drops the
    // call that would hand the document over.
    load->worker = std::thread([load = load.get(), weak = std::weak_ptr<Load>(load), view, this] {
        try {
            load->document = ReadDocument(load->fileName, load->state, load->losses, &load->abandoned);
            // An abandoned document goes here, not on the window's thread.
            if (load->abandoned)
                load->document = {};
        } catch (...) {
            load->error = std::current_exception();
        }
        {
            const std::lock_guard<std::mutex> guard(load->lock);
            load->finished = true;
        }
        load->ended.notify_all();
        if (view && !load->abandoned)
            QMetaObject::invokeMethod(view, [this, weak] {
                if (const std::shared_ptr<Load> ended = weak.lock())
                    Finish(ended);
            }, Qt::QueuedConnection);
    });
}

void TRichEdit::ForgetEndedLoads()
{
    std::erase_if(m_abandoned, [](const std::shared_ptr<Load>& load) {
        const std::lock_guard<std::mutex> guard(load->lock);
        return load->finished;
    });
}

void TRichEdit::WaitLoaded()
{
    const std::shared_ptr<Load> load = m_load;
    if (!load)
        return;
    {
        std::unique_lock<std::mutex> guard(load->lock);
        load->ended.wait(guard, [&] { return load->finished; });
    }
    Finish(load);
    if (m_load == load && load->fill) {
        EndLayout();
        load->fill->Append(SIZE_MAX);
        EndFill();
    }
}

void TRichEdit::CancelLoad()
{
    ForgetEndedLoads();
    if (!m_load)
        return;
    m_fillTimer->stop();
    const bool filling = m_load->fill != nullptr;
    m_load->fill.reset();
    // The worker stops within a piece of the file; the window does not
    // wait for it.
    m_load->abandoned = true;
    m_abandoned.push_back(std::move(m_load));
    // A part of the document shown never stays in the view.
    if (filling)
        AdoptDocument(new QTextDocument());
    SetReadOnly(false);
}

void TRichEdit::Finish(const std::shared_ptr<Load>& load)
{
    if (load != m_load || load->fill)
        return;
    if (load->worker.joinable())
        load->worker.join();
    if (load->error) {
        m_load.reset();
        SetReadOnly(false);
        if (load->done)
            load->done(load->error);
        return;
    }
    // The view shows the document as it goes in: a part each turn of the
    // window's loop, laid out as it goes in.
    load->fill = std::make_unique<TDocumentFill>(TextDocument(), std::move(load->document));
    SetSelStart(0);
    m_fillTimer->start();
}

void TRichEdit::FillPart()
{
    if (!m_load || !m_load->fill) {
        m_fillTimer->stop();
        return;
    }
    // A layout the view started anew (at a new width) ends first: text added
    // while it runs would leave the text after its progress unlaid out.
    EndLayout();
    QElapsedTimer clock;
    clock.start();
    m_load->fill->Append(m_fillChars);
    // Parts of about kFillPartMs each, however fast the machine: a click
    // waits for one part at most.
    const qint64 took = clock.elapsed();
    if (took < kFillPartMs / 2)
        m_fillChars = std::min(m_fillChars * 2, kMaxFillChars);
    else if (took > kFillPartMs * 2)
        m_fillChars = std::max(m_fillChars / 2, kMinFillChars);
    if (m_load->fill->Whole())
        EndFill();
}

void TRichEdit::EndFill()
{
    m_fillTimer->stop();
    const std::shared_ptr<Load> load = std::move(m_load);
    load->fill.reset();
    SetReadOnly(false);
    SetModified(false);
    m_loadedLosses = load->losses;
    m_fileState = load->state;
    if (load->done)
        load->done(nullptr);
}

void TRichEdit::SaveToFile(const std::string& fileName) { m_fileState = SaveWholeFile(fileName, WriteRtf(Document())); }
