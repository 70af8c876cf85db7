// The hex editor control's grid: column and row layout, metrics, the layout
// properties, the cell-to-position mapping and the offset gutter's texts.
#include "hexedit/zuradhex.h"

#include "gui/caret.h"

#include <algorithm>

// ====================================================================== layout

void TCustomZURadUvudod::SetRulerString()
{
    // Builds the hex and character ruler texts from the row width, ruler unit, Unicode mode,
    // number base and hex case, so every setter that changes one of these calls it again.
    MakeRulerStrings(m_layout.BytesPerRow, m_layout.RulerUnit, m_layout.Unicode, m_rulerNumberBase, m_hexLowerCase,
                     m_hexRuler, m_charRuler);
}

void TCustomZURadUvudod::CalcSizes()
{
    const std::int32_t size = GetDataSize();
    // Change marks reaching past the current data size are cut, so no mark refers to a byte that
    // is no longer there.
    m_changes.Cut(size);
    SetColCount(CalcColCount());
    // The row count depends on insert mode, because in insert mode the caret may also stand on the
    // end slot behind the last byte.
    SetRowCount(m_layout.RowCount(size, GetInsertMode()));
    // Column 0 is the offset gutter and column 1 a 6-pixel spacer; row 0 is the ruler and row 1
    // has zero height, as AdjustMetrics sizes them.
    SetFixedCols(2);
    SetFixedRows(2);
    // Runs after the counts are set, because SetOffsetDisplayWidth reads RowCount() for the widest
    // offset.
    AdjustMetrics();
}

void TCustomZURadUvudod::AdjustMetrics()
{
    // The canvas gets the control's font first, so the text measurements below use it.
    Canvas().Font().Assign(Font());
    // Kept at least 1, so widths and caret sizes derived from it are never zero.
    m_charWidth = std::max(1, Canvas().TextWidth("w"));
    const std::int32_t rowHeight = Canvas().TextHeight("yY") + 2;
    SetOffsetDisplayWidth();
    SetColWidths(1, 6);
    const auto widths = m_layout.ColumnWidths(m_charWidth);
    // Entries 0 and 1 are skipped because the gutter and spacer widths are set separately.
    for (std::int32_t c = 2; c < static_cast<std::int32_t>(widths.size()); ++c)
        SetColWidths(c, widths[static_cast<size_t>(c)]);
    if (DefaultRowHeight() != rowHeight)
        SetDefaultRowHeight(rowHeight);
    // A hidden ruler gets height 0 rather than being removed, so row indices stay the same either
    // way.
    SetRowHeights(0, m_showRuler ? rowHeight + 3 : 0);
    SetRowHeights(1, 0);
    // The cell rectangles may have moved, so the caret is placed again.
    CheckSetCaret();
}

void TCustomZURadUvudod::SetOffsetDisplayWidth()
{
    // RowCount() minus the two fixed rows minus one is the index of the last data row, so
    // reference is the offset its first byte shows; for example, 66 rows of 16 bytes give 63 * 16
    // = 1008.
    const std::int32_t rows = std::max(0, RowCount() - 3);
    const auto reference = static_cast<std::uint32_t>(static_cast<std::int64_t>(rows) * m_layout.BytesPerRow);
    std::size_t length;
    // m_inOffsetEvent stops recursion: a width or offset request made from inside the handler
    // falls through to the format. m_isMaxOffset tells the handler, through IsMaxOffset, that this
    // call only measures width.
    if (OnGetOffsetText && !m_inOffsetEvent) {
        std::string text;
        m_inOffsetEvent = true;
        m_isMaxOffset = true;
        m_offsetEventUsed = true;
        try {
            OnGetOffsetText(this, reference, text);
        } catch (...) {
            // The flags are cleared before the exception goes on, so later calls still reach the
            // handler.
            m_inOffsetEvent = false;
            m_isMaxOffset = false;
            throw;
        }
        m_inOffsetEvent = false;
        m_isMaxOffset = false;
        length = text.size();
    } else {
        // With offCalcWidth the format first derives its digit count from the reference offset.
        if (m_offsetFormat.Flags & offCalcWidth)
            m_offsetFormat.CalcWidth(reference);
        length = GetOffsetString(reference).size();
    }
    // The gutter is one character wider than the longest offset text. In auto mode (-1), a
    // 10-character text with 8-pixel characters gives 11 * 8 + 21 = 109 pixels.
    m_offsetLength = static_cast<std::int32_t>(length) + 1;
    SetColWidths(0, m_gutterWidth == -1 ? m_offsetLength * m_charWidth + 21 : m_gutterWidth);
}

void TCustomZURadUvudod::SetBytesPerRow(std::int32_t value)
{
    if (value == m_layout.BytesPerRow)
        return;
    // Unicode characters are two bytes each, so the row width must then be even; for example, 15
    // is refused.
    if (value < 1 || value > 256 || (m_layout.Unicode && value % 2 != 0))
        throw EZURadUvudod(zaz_text::kInvalidBytesPerLine);
    // With offCalcRow the row width becomes the offset unit, which is stored in 8 bits, so 256
    // cannot be used.
    if ((m_offsetFormat.Flags & offCalcRow) && value > 255)
        throw ERangeError("Range check error");
    // The selection, the caret's byte, its field and its nibble are saved here, because the new
    // layout gives every byte other cells.
    const std::int32_t anchor = m_selAnchor, start = m_selStart, end = m_selEnd;
    const bool field = GetIsCharFieldCol(Col());
    std::int32_t pos = GetPositionAtCursor(Col(), Row());
    // The caret is past the first column of its byte, for example on the second hex digit, when
    // its column differs from the byte's first cell.
    const bool lowNibble = Col() != GetCursorAtPos(pos, field).X;
    m_layout.BytesPerRow = value;
    if (m_offsetFormat.Flags & offCalcRow)
        m_offsetFormat.BytesPerUnit = static_cast<std::uint8_t>(value);
    SetRulerString();
    CalcSizes();
    // A caret on the end slot or past the data is pulled back to the last byte.
    if (pos >= GetDataSize())
        pos = GetDataSize() - 1;
    TGridCoord cell = GetCursorAtPos(pos, field);
    if (lowNibble)
        ++cell.X;
    MoveColRow(cell.X, cell.Y, true, true);
    SetSelection(anchor, start, end);
    Invalidate();
}

void TCustomZURadUvudod::SetBytesPerColumn(std::int32_t value)
{
    if (value == m_layout.BytesPerColumn)
        return;
    if (value < 1 || value > 256 || (m_layout.Unicode && value % 2 != 0))
        throw EZURadUvudod(zaz_text::kInvalidBytesPerColumn);
    if ((m_offsetFormat.Flags & offCalcColumn) && value > 255)
        throw ERangeError("Range check error");
    // Only column grouping changes, so the row and column counts stay and only widths and the
    // ruler are redone.
    m_layout.BytesPerColumn = value;
    if (m_offsetFormat.Flags & offCalcColumn)
        m_offsetFormat.BytesPerUnit = static_cast<std::uint8_t>(value);
    AdjustMetrics();
    SetRulerString();
    Invalidate();
}

void TCustomZURadUvudod::SetBytesPerUnit(std::int32_t value)
{
    if (value == m_bytesPerUnit)
        return;
    // Unicode mode allows only 2-byte units.
    if (m_layout.Unicode && value != 2)
        throw EZURadUvudod(zaz_text::kUnicodeUnit);
    if (value != 1 && value != 2 && value != 4 && value != 8)
        throw EZURadUvudod(Format(zaz_text::kInvalidBytesPerUnit, value));
    m_bytesPerUnit = value;
    // A ruler unit of -1 means the ruler follows the data unit.
    if (m_rulerBytesPerUnit == -1)
        m_layout.RulerUnit = value;
    if (m_offsetFormat.Flags & offBytesPerUnit)
        m_offsetFormat.BytesPerUnit = static_cast<std::uint8_t>(m_layout.RulerUnit);
    AdjustMetrics();
    SetRulerString();
    // A selection that is not a whole number of units is dropped; for example, 3 bytes selected
    // with unit 2.
    if (GetSelCount() % value != 0)
        SetSelection(-1, -1, -1);
    Invalidate();
}

void TCustomZURadUvudod::SetRulerBytesPerUnit(std::int32_t value)
{
    if (value == m_rulerBytesPerUnit)
        return;
    if (value != -1 && value != 1 && value != 2 && value != 4 && value != 8)
        throw EZURadUvudod(Format(zaz_text::kInvalidRulerUnit, value));
    m_rulerBytesPerUnit = value;
    // -1 makes the ruler follow BytesPerUnit again.
    m_layout.RulerUnit = value == -1 ? m_bytesPerUnit : value;
    if (m_offsetFormat.Flags & offBytesPerUnit)
        m_offsetFormat.BytesPerUnit = static_cast<std::uint8_t>(m_layout.RulerUnit);
    AdjustMetrics();
    SetRulerString();
    Invalidate();
}

void TCustomZURadUvudod::SetBytesPerBlock(std::int32_t value)
{
    // The value is not range-checked; only column widths change.
    if (value == m_layout.BytesPerBlock)
        return;
    m_layout.BytesPerBlock = value;
    AdjustMetrics();
}

void TCustomZURadUvudod::SetSeparateBlocksInCharField(bool value)
{
    if (value == m_layout.SeparateBlocksInCharField)
        return;
    m_layout.SeparateBlocksInCharField = value;
    // Both ways at once, so the character field never keeps stale gaps.
    if (m_layout.BytesPerBlock > 1)
        AdjustMetrics();
}

void TCustomZURadUvudod::SetShowRuler(bool value)
{
    // While loading, even an unchanged value runs AdjustMetrics, so row 0 gets its height.
    if (value == m_showRuler && !IsLoading())
        return;
    m_showRuler = value;
    AdjustMetrics();
}

void TCustomZURadUvudod::SetRulerNumberBase(std::int32_t value)
{
    // Bases outside 2..16 become 16 instead of raising an error; for example, 20 gives 16.
    if (value < 2 || value > 16)
        value = 16;
    if (value == m_rulerNumberBase)
        return;
    m_rulerNumberBase = value;
    SetRulerString();
    if (m_showRuler)
        Invalidate();
}

void TCustomZURadUvudod::SetGutterWidth(std::int32_t value)
{
    if (value == m_gutterWidth)
        return;
    // Any negative value becomes -1, meaning auto width; for example, -5 is stored as -1.
    m_gutterWidth = value < 0 ? -1 : value;
    SetOffsetDisplayWidth();
    Invalidate();
}

void TCustomZURadUvudod::SetUnicodeChars(bool value)
{
    if (value == m_layout.Unicode)
        return;
    if (value) {
        if (m_layout.BytesPerRow % 2 != 0)
            throw EZURadUvudod(zaz_text::kInvalidBytesPerLine);
        if (m_layout.BytesPerColumn % 2 != 0)
            throw EZURadUvudod(zaz_text::kInvalidBytesPerColumn);
        if (GetDataSize() % 2 != 0)
            throw EZURadUvudod(zaz_text::kOddUnicode);
        // The translation is reset because SetTranslation refuses any other kind in Unicode mode.
        m_translation = tkAsIs;
    }
    // The caret keeps its byte and field: a character column means another
    // byte once the characters change their width.
    const bool field = GetIsCharFieldCol(Col());
    const std::int32_t pos = GetPositionAtCursor(Col(), Row());
    // Set before SetBytesPerUnit, because switching back to unit 1 would throw while Unicode was
    // still on.
    m_layout.Unicode = value;
    SetColCount(CalcColCount());
    SetBytesPerUnit(value ? 2 : 1);
    CalcSizes();
    SetRulerString();
    // Read after SetBytesPerUnit, which may already have cleared a selection that is not a whole
    // number of units.
    const std::int32_t anchor = m_selAnchor, start = m_selStart, end = m_selEnd;
    std::int32_t target = std::clamp(pos, 0, LastCaretPos());
    // The caret moves to the start of its unit; for example, position 7 becomes 6 with unit 2.
    CheckUnit(target);
    const TGridCoord cell = GetCursorAtPos(target, field);
    MoveColRow(cell.X, cell.Y, true, true);
    SetSelection(anchor, start, end);
    Invalidate();
}

void TCustomZURadUvudod::SetUnicodeBigEndian(bool value)
{
    if (value == m_unicodeBigEndian)
        return;
    m_unicodeBigEndian = value;
    if (m_layout.Unicode)
        Invalidate();
}

void TCustomZURadUvudod::CreateCaretGlyph()
{
    // Only a caret this control owns is destroyed, since the system caret may belong to another
    // window.
    if (CaretOwner() == this)
        DestroyCaret();
    const int h = std::max(1, DefaultRowHeight() - 2);
    const int w = std::max(1, m_charWidth);
    m_caretBitmap->SetSize(w, h);
    TCanvas& c = m_caretBitmap->Canvas();
    c.Brush().SetColor(clBlack);
    c.FillRect(Rect(0, 0, w, h));
    TZAZCaretKind kind = m_caretKind;
    // In auto mode a read-only view gets a bottom bar, insert mode a 2-pixel left bar, and
    // overwrite mode the full cell.
    if (kind == ckAuto)
        kind = m_readOnlyView ? ckBottom : (m_insertMode ? ckLeft : ckFull);
    TRect mark = Rect(0, 0, w, h);
    if (kind == ckLeft)
        mark = Rect(0, 0, std::min(2, w), h);
    else if (kind == ckBottom)
        mark = Rect(0, std::max(0, h - 2), w, h);
    c.Brush().SetColor(clWhite);
    c.FillRect(mark);
    CreateCaret(this, m_caretBitmap.get(), w, h);
    ShowCaret(this);
}

void TCustomZURadUvudod::CheckSetCaret() { PlaceCaretOnCell(Col(), Row()); }

void TCustomZURadUvudod::PlaceCaretOnCell(std::int32_t col, std::int32_t row)
{
    const TRect r = CellRect(col, row);
    // A rectangle whose Left and Bottom sum to 0 counts as no visible cell, so the caret is parked
    // outside the client area with column -1.
    if (r.Left + r.Bottom == 0)
        IntSetCaretPos(-50, -50, -1);
    else
        IntSetCaretPos(r.Left, r.Top, col);
}

std::int32_t TCustomZURadUvudod::GetPosAtCursor(std::int32_t col, std::int32_t row)
{
    // Unlike GetPositionAtCursor, this also records the column's field in m_inCharField.
    m_inCharField = GetIsCharFieldCol(col);
    return m_layout.PositionAt(col, row);
}

std::int32_t TCustomZURadUvudod::GetPositionAtCursor(std::int32_t col, std::int32_t row) const
{
    return m_layout.PositionAt(col, row);
}

TGridCoord TCustomZURadUvudod::GetCursorAtPos(std::int32_t pos, bool inCharField) const
{
    TGridCoord c;
    m_layout.CellAt(pos, inCharField, c.X, c.Y);
    return c;
}

std::int32_t TCustomZURadUvudod::GetOtherFieldCol(std::int32_t col)
{
    m_inCharField = GetIsCharFieldCol(col);
    return m_layout.OtherFieldCol(col);
}

// Rounds down to a unit boundary; for example, 13 with 4-byte units gives 12.
void TCustomZURadUvudod::CheckUnit(std::int32_t& pos) const { pos = (pos / m_bytesPerUnit) * m_bytesPerUnit; }

void TCustomZURadUvudod::CheckSelectUnit(std::int32_t& start, std::int32_t& end) const
{
    CheckUnit(start);
    CheckUnit(end);
    const std::int32_t last = GetDataSize() - 1;
    std::int32_t& larger = end >= start ? end : start;
    // Whichever end is larger is stretched to the end of its unit, capped at the last byte. Start
    // 5, end 2 with unit 4 and 6 bytes give start min(4 + 3, 5) = 5 and end 0.
    larger = std::min(larger + m_bytesPerUnit - 1, last);
}

std::int32_t TCustomZURadUvudod::DisplayStart() const
{
    if (GetDataSize() == 0)
        return -1;
    // Column 2 is the first data column, so this is the first byte of the top visible row.
    return GetPositionAtCursor(2, TopRow());
}

std::int32_t TCustomZURadUvudod::DisplayEnd() const
{
    if (GetDataSize() == 0)
        return -1;
    // Computed in 64 bits and capped at the last byte; for example, start 320 with 10 visible rows
    // of 16 bytes gives 479.
    const std::int64_t end = static_cast<std::int64_t>(DisplayStart()) +
                             static_cast<std::int64_t>(VisibleRowCount()) * m_layout.BytesPerRow - 1;
    return static_cast<std::int32_t>(std::min<std::int64_t>(GetDataSize() - 1, end));
}

std::int32_t TCustomZURadUvudod::DropPosition() const
{
    if (!m_showDragCell)
        return -1;
    // The drop position is aligned down to a unit, like the caret.
    std::int32_t pos = GetPositionAtCursor(m_dragCell.X, m_dragCell.Y);
    CheckUnit(pos);
    return pos;
}

// ====================================================================== offsets

void TCustomZURadUvudod::SetOffsetFormat(const std::string& text)
{
    if (text == m_offsetFormat.Format)
        return;
    // The parser changes nothing when it fails, so the previous format stays.
    m_offsetFormat.Parse(text, m_layout.BytesPerRow, m_layout.BytesPerColumn, m_layout.RulerUnit);
    // A new format may change the offset length, so the gutter is measured again.
    SetOffsetDisplayWidth();
    Invalidate();
}

std::string TCustomZURadUvudod::GetOffsetString(std::uint32_t position)
{
    if (OnGetOffsetText && !m_inOffsetEvent) {
        std::string text;
        m_inOffsetEvent = true;
        // False marks an ordinary row request, as opposed to the width measurement in
        // SetOffsetDisplayWidth.
        m_isMaxOffset = false;
        try {
            OnGetOffsetText(this, position, text);
        } catch (...) {
            m_inOffsetEvent = false;
            throw;
        }
        m_inOffsetEvent = false;
        return text;
    }
    return m_offsetFormat.OffsetString(position, m_hexLowerCase);
}

std::string TCustomZURadUvudod::GetAnyOffsetString(std::uint32_t position)
{
    // With no format, the offset is shown plainly in base 16.
    if (m_offsetFormat.Format.empty())
        return IntToRadix(position, 16);
    return GetOffsetString(position);
}

void TCustomZURadUvudod::UpdateGetOffsetText()
{
    // For use after the handler's texts change: the gutter is re-measured and repainted.
    SetOffsetDisplayWidth();
    Invalidate();
}

void TCustomZURadUvudod::SetHexLowerCase(bool value)
{
    if (value == m_hexLowerCase)
        return;
    m_hexLowerCase = value;
    // The digit table and the ruler follow the chosen case.
    m_digits = value ? "0123456789abcdef" : "0123456789ABCDEF";
    SetRulerString();
    Invalidate();
}
