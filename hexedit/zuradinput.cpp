// Keyboard and mouse input of the hex editor control: navigation keys,
// typing into the hex and character fields, presses, drags, the auto-scroll
// of a drag selection, the drop cell and the wheel.
#include "hexedit/zuradhex.h"

#include "gui/forms.h"

#include <algorithm>
#include <cctype>
#include <cstring>

// ====================================================================== keys

void TCustomZURadUvudod::WrongKey()
{
    // Typing code calls this instead of changing data. It only forwards to OnInvalidKey, so
    // without a handler a rejected key passes silently.
    if (OnInvalidKey)
        OnInvalidKey(this);
}

// The navigation relies on this cell layout. Column 0 is the offset gutter and rows 0 and 1 are
// the ruler. Hex columns run from 2 to 2*BytesPerRow()+1, two per byte. 2*BytesPerRow()+2 is the
// separator, and the character field starts at 2*BytesPerRow()+3. Row 2 holds the first data row.
void TCustomZURadUvudod::KeyDown(WORD& key, TShiftState shift)
{
    TCustomGrid::KeyDown(key, shift);  // OnKeyDown
    // In overwrite mode, an unmodified key other than Shift ends any selection before it acts. In
    // insert mode the selection survives, and Backspace, Delete and typing then replace it.
    if (shift == 0 && key != VK_SHIFT && !GetInsertMode())
        ResetSelection(true);
    const bool ctrl = (shift & ssCtrl) != 0;
    const bool inChar = GetIsCharFieldCol(Col());
    const std::int32_t visible = VisibleRowCount();
    // A target outside the grid is dropped silently, so a move past an edge leaves the caret where
    // it is.
    auto moveTo = [this](std::int32_t col, std::int32_t row) {
        if (col >= 0 && col < ColCount() && row >= 0 && row < RowCount())
            MoveColRow(col, row, true, true);
    };
    // The max with 2 keeps the target off the gutter columns, whatever GetOtherFieldCol returns.
    auto switchField = [&] { moveTo(std::max(2, GetOtherFieldCol(Col())), Row()); };
    switch (key) {
    case VK_BACK:
        // Backspace edits only in insert mode on a writable view: a selection is deleted whole,
        // otherwise InternalErase(true) runs. In overwrite mode it only steps left, and
        // Ctrl+Backspace does nothing.
        if (GetInsertMode() && !m_readOnlyView) {
            if (m_selAnchor != -1)
                DeleteSelection();
            else
                InternalErase(true);
        } else if (!ctrl) {
            StepLeft(m_selecting);
        }
        break;
    case VK_LEFT:
        if (ctrl)
            moveTo(2, Row());
        else
            StepLeft(m_selecting);
        break;
    case VK_TAB:
        if (shift == 0 || shift == ssShift)
            switchField();
        break;
    case VK_SHIFT:
        // Shift, alone or with Ctrl, sets m_selecting. StepLeft and StepRight receive it and then
        // move by whole units.
        if (shift == ssShift || shift == (ssShift | ssCtrl))
            m_selecting = true;
        break;
    case VK_PRIOR:
        if (ctrl) {
            moveTo(Col(), TopRow());
        } else {
            // Page Up moves both the caret and the top row by one screen less one row, neither
            // above row 2. Example: 20 visible rows, caret row 30 and top row 25 give caret row 11
            // and top row 6.
            const std::int32_t target = std::max(2, Row() - visible + 1);
            SetTopRow(std::max(2, TopRow() - visible + 1));
            moveTo(Col(), target);
        }
        break;
    case VK_NEXT:
        if (ctrl) {
            // Ctrl+Page Down goes to the last visible row, or to the last row when fewer rows
            // exist.
            moveTo(Col(), std::min(RowCount() - 1, TopRow() + visible - 1));
        } else {
            const std::int32_t target = std::min(RowCount() - 1, Row() + visible - 1);
            // The top row stops at RowCount()-visible so the last screen stays full. Example: 50
            // rows, 20 visible, top 25: min(30, 44) gives 30, and the caret goes to min(49,
            // Row()+19).
            SetTopRow(std::min(std::max(2, RowCount() - visible), TopRow() + visible - 1));
            moveTo(Col(), target);
        }
        break;
    case VK_END:
        if (ctrl) {
            MoveCaretTo(LastCaretPos(), inChar);
        } else {
            // The position before the next row's first byte is this row's last byte, passed
            // through TruncMaxPosition for a short last row. In the hex field the caret goes to
            // cell.X+1, the second column of that byte.
            std::int32_t last = GetPositionAtCursor(2, Row() + 1) - 1;
            TruncMaxPosition(last);
            const TGridCoord cell = GetCursorAtPos(last, inChar);
            moveTo(inChar ? cell.X : cell.X + 1, cell.Y);
        }
        break;
    case VK_HOME:
        // Ctrl+Home goes to position 0. Plain Home goes to the current field's first column: 2 in
        // the hex field, 2*BytesPerRow()+3 in the character field.
        if (ctrl)
            MoveCaretTo(0, inChar);
        else
            moveTo(inChar ? 2 * BytesPerRow() + 3 : 2, Row());
        break;
    case VK_UP:
        // Up never leaves the data rows, which start at row 2.
        if (!ctrl && Row() - 1 > 1)
            moveTo(Col(), Row() - 1);
        break;
    case VK_RIGHT:
        if (ctrl)
            moveTo(ColCount() - 1, Row());
        else
            StepRight(m_selecting);
        break;
    case VK_DOWN:
        if (!ctrl && Row() + 1 < RowCount())
            moveTo(Col(), Row() + 1);
        break;
    case VK_INSERT: SetInsertMode(!GetInsertMode()); break;
    case VK_DELETE:
        if (!m_readOnlyView) {
            // Delete edits only in insert mode or with Ctrl alone. It removes the selection when
            // there is one, else runs InternalErase(false). In overwrite mode without Ctrl it does
            // nothing.
            const bool eraseKey = GetInsertMode() || shift == ssCtrl;
            if (m_selAnchor != -1 && eraseKey)
                DeleteSelection();
            else if (eraseKey)
                InternalErase(false);
        }
        break;
    case 'T':
        if (ctrl)
            switchField();
        break;
    default:
        // Ctrl+digit jumps to that bookmark. Ctrl+Shift+digit sets it at the raw caret position
        // and records which field the caret is in.
        if (key >= '0' && key <= '9' && ctrl) {
            if (shift & ssShift)
                SetBookmarkVals(key - '0', RawCaretPos(), inChar);
            else
                GotoBookmark(key - '0');
        }
        break;
    }
}

// Without a selection, the hex field steps one nibble column at a time. From a byte's second
// column it goes to the first; from the first column it goes to the previous byte's second column.
// When selecting, or in a Unicode character field, the step is m_bytesPerUnit bytes; a plain
// character field steps one byte.
void TCustomZURadUvudod::StepLeft(bool selecting)
{
    const std::int32_t p = GetPosAtCursor(Col(), Row());
    const bool inChar = GetIsCharFieldCol(Col());
    const std::int32_t unit = m_bytesPerUnit;
    std::int32_t q = (selecting || (m_layout.Unicode && inChar)) ? p - unit : p - 1;
    if (inChar) {
        MoveCaretTo(std::max(q, 0), true);
    } else if (selecting) {
        CheckUnit(q);
        MoveCaretTo(std::max(q, 0), false);
    } else if (Col() != GetCursorAtPos(p, false).X) {
        MoveColRow(Col() - 1, Row(), true, true);
    } else if (p - 1 >= 0) {
        const TGridCoord cell = GetCursorAtPos(p - 1, false);
        MoveColRow(cell.X + 1, cell.Y, true, true);
    }
}

// Mirror of StepLeft. In the hex field without a selection, the first column of byte p leads to
// its second column when p is inside the data. The second column leads to byte p+1 if it exists,
// or to the end position only in insert mode. Example: with 4 bytes and the caret on byte 3's
// second column, p+1 equals the size, so the caret moves only in insert mode.
void TCustomZURadUvudod::StepRight(bool selecting)
{
    const std::int32_t p = GetPosAtCursor(Col(), Row());
    const bool inChar = GetIsCharFieldCol(Col());
    const std::int32_t size = GetDataSize();
    const std::int32_t unit = m_bytesPerUnit;
    std::int32_t q = (selecting || (m_layout.Unicode && inChar)) ? p + unit : p + 1;
    if (inChar) {
        TruncMaxPosition(q);
        MoveCaretTo(q, true);
    } else if (selecting) {
        CheckUnit(q);
        TruncMaxPosition(q);
        MoveCaretTo(q, false);
    } else if (Col() == GetCursorAtPos(p, false).X && p < size) {
        MoveColRow(Col() + 1, Row(), true, true);
    } else if (p + 1 < size || (p + 1 == size && GetInsertMode())) {
        MoveCaretTo(p + 1, false);
    }
}

void TCustomZURadUvudod::KeyPress(char& key)
{
    TCustomGrid::KeyPress(key);  // OnKeyPress, which may change the key
    const std::uint8_t k = static_cast<std::uint8_t>(key);
    // Control characters (Backspace, Tab, Enter, Escape ...) do nothing here.
    if (m_readOnlyView || m_maskedChars.test(k))
        return;
    // In overwrite mode a caret at or past the data end has no byte to overwrite, so the key is
    // dropped without a report.
    if (RawCaretPos() >= GetDataSize() && !GetInsertMode())
        return;
    if (GetIsCharFieldCol(Col()))
        TypeChar(k);
    else
        TypeHexDigit(key);
}

// Reports only where typing could have changed data, matching the cases KeyPress drops silently.
void TCustomZURadUvudod::InvalidCharacter()
{
    // A character the field's code page cannot hold cannot be typed.
    if (m_readOnlyView || (RawCaretPos() >= GetDataSize() && !GetInsertMode()))
        return;
    WrongKey();
}

void TCustomZURadUvudod::TypeChar(std::uint8_t key)
{
    // The key is first translated into the field's code page and then checked against the mask
    // again. So a character that translates into a masked one is rejected.
    const std::uint8_t k = TranslateFromAnsiChar(key);
    if (m_maskedChars.test(k)) {
        WrongKey();
        return;
    }
    if (!GetInsertMode())
        ResetSelection(true);
    const std::int32_t unit = m_bytesPerUnit;
    std::uint8_t buffer[8] = {};
    // A Unicode field stores the character low byte first, after SwapWideChar for big endian. The
    // unit's other bytes stay 0.
    if (m_layout.Unicode) {
        char16_t w = AnsiCharToUnicode(k);
        if (m_unicodeBigEndian)
            SwapWideChar(w);
        buffer[0] = static_cast<std::uint8_t>(w & 0xFF);
        buffer[1] = static_cast<std::uint8_t>(w >> 8);
    } else {
        buffer[0] = k;
    }
    const std::int32_t p = RawCaretPos();
    const std::int32_t size = GetDataSize();
    const std::uint8_t* data = m_data.Memory();
    // Missing bytes count as 0. oldWide needs two bytes at p, so it is 0 on the last byte.
    const std::uint8_t old = (size == 0 || p >= size) ? 0 : data[p];
    const char16_t oldWide = (size == 0 || p >= size - 1) ? 0 : static_cast<char16_t>(data[p] | (data[p + 1] << 8));
    if (GetInsertMode()) {
        if (m_selAnchor == -1) {
            // Insert mode without a selection handles three cases. At the end it appends a unit.
            // With the caret inside a unit it overwrites only the byte at p. At a unit boundary it
            // inserts a whole unit. Example: with unit 2, p 3 is inside a unit, so byte 3 takes
            // buffer[0].
            if (p == size)
                AppendBuffer(buffer, unit, {}, true);
            else if (p % unit != 0)
                IntChangeByte(old, buffer[0], p, Col(), Row());
            else
                InsertBuffer(buffer, unit, p, {}, false);
            m_selecting = false;
        } else {
            ReplaceSelection(buffer, unit, {}, false);
        }
    } else if (m_layout.Unicode) {
        IntChangeWideChar(oldWide, static_cast<char16_t>(buffer[0] | (buffer[1] << 8)), p, Col(), Row());
    } else {
        IntChangeByte(old, k, p, Col(), Row());
    }
    // The caret then advances through KeyDown as a plain Right key. With no modifier, that also
    // clears the selection in overwrite mode.
    WORD right = VK_RIGHT;
    KeyDown(right, 0);
}

void TCustomZURadUvudod::TypeHexDigit(char key)
{
    static constexpr char kDigits[] = "0123456789abcdef0123456789ABCDEF";
    // sizeof minus 1 leaves the terminating NUL out of the search. Both letter cases are accepted.
    if (key == 0 || !std::memchr(kDigits, key, sizeof kDigits - 1)) {
        WrongKey();
        return;
    }
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(key)));
    // Example: 'b' becomes 'B' and gives digit 11.
    const std::uint8_t digit = static_cast<std::uint8_t>(upper <= '9' ? upper - '0' : upper - 'A' + 10);
    if (!GetInsertMode())
        ResetSelection(true);
    const std::int32_t p = RawCaretPos();
    const std::int32_t size = GetDataSize();
    const std::uint8_t old = p < size ? m_data.Memory()[p] : 0;
    // True when the caret is on the column that shows the high nibble. That is the first column of
    // byte p, or the second one when m_swapNibbles is set.
    const bool highColumn = Col() - (m_swapNibbles ? 1 : 0) == GetCursorAtPos(p, false).X;
    const bool hasSelection = m_selAnchor != -1;
    // On that column, or with a selection, the digit replaces the high nibble; otherwise it
    // replaces the low one. Example: old 0x3C and digit 0xA give 0xAC on the high column and 0x3A
    // on the low one.
    const std::uint8_t value = (highColumn || hasSelection) ? static_cast<std::uint8_t>(digit * 16 + (old & 0x0F))
                                                            : static_cast<std::uint8_t>((old & 0xF0) + digit);
    const std::int32_t unit = m_bytesPerUnit;
    WORD right = VK_RIGHT;
    // (Col()-2) % (2*unit) == 0 picks the first column of a unit. Example: unit 1 and digit 7 give
    // buffer 0x70, or 0x07 with swapped nibbles; the unit's other bytes stay 0.
    if (GetInsertMode() && ((Col() - 2) % (2 * unit) == 0 || hasSelection)) {
        // A new unit: the digit goes into the nibble shown first.
        std::uint8_t buffer[8] = {};
        if (hasSelection)
            buffer[0] = m_swapNibbles ? digit : static_cast<std::uint8_t>(digit << 4);
        else
            buffer[0] = m_swapNibbles ? static_cast<std::uint8_t>(value & 0x0F) : static_cast<std::uint8_t>(value & 0xF0);
        if (size == 0)
            AppendBuffer(buffer, unit, {}, false);
        else if (hasSelection)
            ReplaceSelection(buffer, unit, {}, false);
        else
            InsertBuffer(buffer, unit, p, {}, false);
        m_selecting = false;
        KeyDown(right, 0);
    } else if (p < size) {
        IntChangeByte(old, value, p, Col(), Row());
        m_selecting = false;
        KeyDown(right, 0);
    }
}

// ====================================================================== mouse

TGridCoord TCustomZURadUvudod::CheckMouseCoord(int& x, int& y)
{
    // x and y are references. In insert mode, a point on the last hex or last character column,
    // beyond its first character width, moves to the first cell of the same field on the next row.
    // The caller's coordinates follow, so clicks and drags behind a row's end land on the next
    // row's first byte. The last row is left alone.
    TGridCoord cell = MouseCoord(x, y);
    if (!m_insertMode || cell.X < 0 || cell.Y < 0 || cell.Y + 1 >= RowCount())
        return cell;
    const std::int32_t lastChar = ColCount() - 1;
    const std::int32_t lastHex = 2 * BytesPerRow() + 1;
    if (cell.X != lastChar && cell.X != lastHex)
        return cell;
    const TRect r = CellRect(cell.X, cell.Y);
    if (x <= r.Left + m_charWidth)
        return cell;
    // Behind the end of a row: the insert position before the next row's
    // first byte.
    const std::int32_t first = cell.X == lastChar ? 2 * BytesPerRow() + 3 : 2;
    const TRect f = CellRect(first, cell.Y);
    y += RowHeights(cell.Y);
    if (!f.IsEmpty())
        x = f.Left;
    return GridCoord(first, cell.Y + 1);
}

bool TCustomZURadUvudod::CursorOverSelection(int x, int y)
{
    const TGridCoord cell = MouseCoord(x, y);
    // Fixed cells and the separator column never count as selection, nor do positions at or past
    // the data end.
    if (cell.X < 2 || cell.Y < 2 || cell.X == 2 * BytesPerRow() + 2)
        return false;
    const std::int32_t pos = GetPositionAtCursor(cell.X, cell.Y);
    return pos < GetDataSize() && IsSelected(pos);
}

bool TCustomZURadUvudod::GetMouseOverSelection()
{
    const TPoint p = MousePos();
    return CursorOverSelection(p.X, p.Y);
}

bool TCustomZURadUvudod::MouseOverFixed(int x, int y) const
{
    const TGridCoord cell = MouseCoord(x, y);
    return cell.X < 2 || cell.Y < 2;
}

// A press on the selection or on a fixed cell bypasses the grid's own press handling, so caret and
// selection do not move yet. The control only takes focus, and OnMouseDown is raised at the end of
// this method instead.
void TCustomZURadUvudod::MouseDown(TMouseButton button, TShiftState shift, int x, int y)
{
    m_selecting = false;
    m_pressOnSelection = false;
    TGridCoord cell{-1, -1};
    if (button == mbLeft)
        cell = CheckMouseCoord(x, y);
    const bool overSelection = GetMouseOverSelection();
    const bool skipGrid = overSelection || MouseOverFixed(x, y);
    if (skipGrid) {
        // The control takes the focus where it may, and always when no form
        // holds it (it is a window of its own then).
        if (!IsDesigning() && (CanFocus() || !GetParentForm(this)))
            SetFocus();
    } else {
        TCustomGrid::MouseDown(button, shift, x, y);
    }
    // A press on the control that its form would focus anyway, while
    // another window is active, brings its window to the front with it.
    if (TForm* form = GetParentForm(this); form && form->ActiveControl() == this && !form->Active() && Widget())
        FocusWindow();
    // A left press on a data cell outside the selection clears the selection. Unless it is a
    // double click, m_selecting is set.
    if (button == mbLeft && !overSelection && cell.X > 1 && cell.Y > 1) {
        ResetSelection(true);
        // A drag from here extends the selection from the pressed byte.
        if (!(shift & ssDouble))
            m_selecting = true;
    }
    // The press point lets MouseMove tell a click from a drag. Any movement clears
    // m_pressOnSelection, and MouseUp acts only while it is still set.
    if (button == mbLeft && overSelection) {
        m_pressPoint = {x, y};
        m_pressOnSelection = true;
    }
    // The base handler was skipped, so OnMouseDown is raised here, and only when the control
    // actually holds the focus.
    if (skipGrid && OnMouseDown && Focused())
        OnMouseDown(this, button, shift, x, y);
}

void TCustomZURadUvudod::MouseMove(TShiftState shift, int x, int y)
{
    // With only the left button down, the point goes through CheckMouseCoord, so a drag wraps at
    // row ends as the press did.
    if (shift == ssLeft)
        CheckMouseCoord(x, y);
    TCustomGrid::MouseMove(shift, x, y);
    if (m_pressOnSelection && (x != m_pressPoint.X || y != m_pressPoint.Y))
        m_pressOnSelection = false;
    // With no button down, the cursor is an arrow over the selection or fixed cells and an I-beam
    // everywhere else.
    if (shift == 0)
        SetCursor(CursorOverSelection(x, y) || MouseOverFixed(x, y) ? TCursor::crArrow : TCursor::crIBeam);
}

void TCustomZURadUvudod::MouseUp(TMouseButton button, TShiftState shift, int x, int y)
{
    CheckMouseCoord(x, y);
    TCustomGrid::MouseUp(button, shift, x, y);
    if (m_pressOnSelection) {
        // A click on the selection without a drag puts the caret there.
        m_pressOnSelection = false;
        ResetSelection(true);
        const TGridCoord cell = MouseCoord(x, y);
        if (cell.X >= 2 && cell.Y >= 2)
            MoveColRow(cell.X, cell.Y, true, true);
    }
    // Any drag cell still shown is removed on release.
    if (m_showDragCell)
        HideDragCell();
}

void TCustomZURadUvudod::CancelMode()
{
    m_selecting = false;
    TCustomGrid::CancelMode();
}

void TCustomZURadUvudod::SelectTimer()
{
    // An auto-scroll tick reaches the grid only while the grid is selecting and the pointer, after
    // the row-end mapping, is over a cell.
    if (!GridSelecting())
        return;
    const TPoint p = MousePos();
    int x = p.X, y = p.Y;
    const TGridCoord cell = CheckMouseCoord(x, y);
    if (cell.X != -1 && cell.Y != -1)
        TCustomGrid::SelectTimer();
}

// Maps the pointer to a drop position: column at least 2, row from 2 to the last row, position
// clamped from 0 to the data size. A drop onto a selected byte snaps to the selection start. The
// drop cell is placed in the caret's field, and only the old and new cells repaint.
std::int32_t TCustomZURadUvudod::ShowDragCell(int x, int y)
{
    const TGridCoord hit = MouseCoord(x, y);
    const std::int32_t col = std::max(hit.X, 2);
    const std::int32_t row = std::clamp(hit.Y, 2, std::max(2, RowCount() - 1));
    const std::int32_t size = GetDataSize();
    std::int32_t drop = std::clamp(GetPositionAtCursor(col, row), 0, size);
    if (IsSelected(drop))
        drop = m_selStart;
    CheckUnit(drop);
    m_showDragCell = true;
    const std::int32_t rows = VisibleRowCount();
    // At an edge the view scrolls one row or column. The checks hit.Y >= 3 and hit.X >= 3 keep the
    // top row and left column from going below 2, and the other side stops at the last row or
    // column.
    if (hit.Y <= TopRow() && hit.Y >= 3)
        SetTopRow(TopRow() - 1);
    else if (hit.Y >= TopRow() + rows - 1 && hit.Y < RowCount() - 1)
        SetTopRow(TopRow() + 1);
    const std::int32_t cols = VisibleColCount();
    if (hit.X <= LeftCol() && hit.X >= 3)
        SetLeftCol(LeftCol() - 1);
    else if (hit.X >= LeftCol() + cols - 1 && hit.X < ColCount() - 1)
        SetLeftCol(LeftCol() + 1);
    const TGridCoord cell = GetCursorAtPos(drop, GetIsCharFieldCol(Col()));
    if (!(cell == m_dragCell)) {
        InvalidateCell(m_dragCell.X, m_dragCell.Y);
        m_dragCell = cell;
        InvalidateCell(cell.X, cell.Y);
    }
    return drop;
}

void TCustomZURadUvudod::HideDragCell()
{
    m_showDragCell = false;
    Invalidate();
}

// ====================================================================== wheel

bool TCustomZURadUvudod::DoMouseWheelDown(TShiftState shift, TPoint mousePos)
{
    if (shift != 0)
        return TCustomGrid::DoMouseWheelDown(shift, mousePos);
    // A plain wheel step scrolls one screen less one row, at least one row (20 visible rows give
    // 19), with the same bottom limit as Page Down. CheckSetCaret runs afterwards. Any modifier
    // leaves the wheel to the base grid.
    const std::int32_t page = std::max(1, VisibleRowCount() - 1);
    SetTopRow(std::min(std::max(2, RowCount() - VisibleRowCount()), TopRow() + page));
    CheckSetCaret();
    return true;
}

bool TCustomZURadUvudod::DoMouseWheelUp(TShiftState shift, TPoint mousePos)
{
    if (shift != 0)
        return TCustomGrid::DoMouseWheelUp(shift, mousePos);
    const std::int32_t page = std::max(1, VisibleRowCount() - 1);
    // Scrolling up, the top row stops at 2.
    SetTopRow(std::max(2, TopRow() - page));
    CheckSetCaret();
    return true;
}
