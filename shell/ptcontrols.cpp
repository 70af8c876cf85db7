/*
 * Adds custom draw, context menus, label editing and header sort glyphs to tree and list views. On
 * each NM_CUSTOMDRAW, WndProc drops the previous TPTCustomDraw and builds a new one over the
 * notification and its result. It passes that object to the Ex handler at every stage and to the
 * plain handler only at item prepaint. Apply then turns font and brush changes and flags into the
 * result and the colour fields. The object is kept until the next notification, so the returned
 * pointer stays valid until then. SetHeaderODStyle picks native sort arrows or owner-drawn header
 * items; owner-drawn items arrive as WM_DRAWITEM and are painted by DrawHeader with DrawUpArrow or
 * DrawDownArrow.
 */
#include "shell/ptcontrols.h"

#include "shell/ptshutils.h"

#include <cstdlib>

namespace {

// Fonts are objects apart from their colour: one that differs only in colour
// is the font already selected.
bool SameFontFace(const TFont& a, const TFont& b)
{
    // Colour is left out of the comparison, since ApplyItem passes colour separately through the
    // text colour.
    return a.Name() == b.Name() && a.Size() == b.Size() && a.Style() == b.Style() && a.Charset() == b.Charset();
}

// True for major version 6 or later, with the major number in the high 16 bits.
bool ComCtl6() { return VersionHigh(COMCTL32_VER) >= 0x00060000; }

} // namespace

// ---- TPTCustomDraw ----

TPTCustomDraw::TPTCustomDraw(NMCUSTOMDRAW* notification, const TFont& controlFont, LRESULT* result)
    : m_notification(notification), m_controlFont(controlFont), m_result(result)
{
    // Reset assigns the same pointers again and clears every per-notification state.
    Reset(notification, result);
}

TPTCustomDraw::~TPTCustomDraw() = default;

void TPTCustomDraw::Reset(NMCUSTOMDRAW* notification, LRESULT* result)
{
    m_notification = notification;
    m_result = result;
    // A reused object must not carry a result, font or brush over from the previous notification.
    ResultSet = false;
    m_font.reset();
    m_brush.reset();
    FontChanged = BrushChanged = false;
}

std::unique_ptr<TFont> TPTCustomDraw::CreateFont()
{
    auto font = std::make_unique<TFont>();
    font->Assign(m_controlFont);
    // The font starts as the control's font in the DC's current text colour. Creating it sets no
    // flag; only a later change through OnChange does.
    font->SetColor(static_cast<TColor>(GetTextColor(GetHandle())));
    font->OnChange = [this](TObject*) { FontChanged = true; };
    return font;
}

std::unique_ptr<TBrush> TPTCustomDraw::CreateBrush()
{
    auto brush = std::make_unique<TBrush>();
    // The brush starts in the DC's current background colour.
    brush->SetColor(static_cast<TColor>(GetBkColor(GetHandle())));
    brush->OnChange = [this](TObject*) { BrushChanged = true; };
    return brush;
}

TFont& TPTCustomDraw::GetFont()
{
    if (!m_font)
        m_font = CreateFont();
    return *m_font;
}

void TPTCustomDraw::SetFont(const TFont& font)
{
    GetFont().Assign(font);
    FontChanged = true;
}

TBrush& TPTCustomDraw::GetBrush()
{
    if (!m_brush)
        m_brush = CreateBrush();
    return *m_brush;
}

void TPTCustomDraw::SetBrush(const TBrush& brush)
{
    GetBrush().Assign(brush);
    BrushChanged = true;
}

TCanvas& TPTCustomDraw::GetCanvas()
{
    if (!m_canvas)
        m_canvas = std::make_unique<TCanvas>();
    // The painter is refreshed on every call, since the DC can change between notifications.
    m_canvas->SetPainter(GetHandle() ? GetHandle()->Painter : nullptr);
    return *m_canvas;
}

TPTCustomDrawStage TPTCustomDraw::GetDrawStage() const
{
    // Subitem, erase and other stages map to ptcdsUnknown.
    switch (m_notification->dwDrawStage) {
    case CDDS_PREPAINT: return ptcdsPrePaint;
    case CDDS_POSTPAINT: return ptcdsPostPaint;
    case CDDS_ITEMPREPAINT: return ptcdsItemPrePaint;
    case CDDS_ITEMPOSTPAINT: return ptcdsItemPostPaint;
    default: return ptcdsUnknown;
    }
}

void TPTCustomDraw::SetResult(LRESULT value)
{
    *m_result = value;
    // Marks the result as the handler's own, so ApplyItem neither overwrites it nor adds most
    // flags.
    ResultSet = true;
}

void TPTCustomDraw::ApplyItem(COLORREF& textColor, COLORREF& textBkColor)
{
    // Without a handler's answer the result starts at 0.
    if (!ResultSet)
        *m_result = 0;
    const DWORD stage = m_notification->dwDrawStage;
    if (stage == CDDS_PREPAINT) {
        // At prepaint, item notifications are requested only when ItemNotify is set and the
        // handler gave no answer.
        if (!ResultSet && ItemNotify)
            *m_result |= CDRF_NOTIFYITEMDRAW;
        return;
    }
    // Stages other than prepaint and item prepaint get no further changes.
    if (stage != CDDS_ITEMPREPAINT)
        return;
    if (SkipDefault) {
        if (!ResultSet)
            *m_result |= CDRF_SKIPDEFAULT;
        return;
    }
    // CDRF_NEWFONT is added even when the handler set the result itself. It is added only when the
    // face differs from the DC's font; a colour-only change goes through textColor.
    if (FontChanged && m_font) {
        HDC_CD dc = GetHandle();
        if (dc && !SameFontFace(dc->Font, *m_font)) {
            dc->Font.Assign(*m_font);
            *m_result |= CDRF_NEWFONT;
        }
        textColor = ColorToRGB(m_font->Color());
    }
    // A changed brush sets only the text background colour.
    if (BrushChanged && m_brush)
        textBkColor = ColorToRGB(m_brush->Color());
}

void TPTTvCustomDraw::Apply()
{
    NMTVCUSTOMDRAW* nm = GetMpTvCd();
    ApplyItem(nm->clrText, nm->clrTextBk);
}

// A list handler's own answer is kept, as the tree keeps it: the handler that
// calls SetResult decides.
void TPTLvCustomDraw::Apply()
{
    NMLVCUSTOMDRAW* nm = GetMpLvCd();
    ApplyItem(nm->clrText, nm->clrTextBk);
}

// ---- TPTCustomTreeView ----

TPTCustomTreeView::TPTCustomTreeView(TComponent* owner) : TCustomTreeView(owner) {}
TPTCustomTreeView::~TPTCustomTreeView() = default;

void TPTCustomTreeView::InvalidateNode(TTreeNode* node, bool, bool) { TCustomTreeView::InvalidateNode(node); }

std::unique_ptr<TPTCustomDraw> TPTCustomTreeView::CreateCustomDraw(NMCUSTOMDRAW* notification, LRESULT* result)
{
    // The tree asks for item notifications at prepaint through ItemNotify; the list view's object
    // does not.
    auto cd = std::make_unique<TPTTvCustomDraw>(notification, Font(), result);
    cd->ItemNotify = true;
    return cd;
}

TPTCustomDraw* TPTCustomTreeView::PTCustomDraw(NMCUSTOMDRAW* notification, LRESULT* result)
{
    const bool hasPlain = static_cast<bool>(OnPTCustomDraw);
    const bool hasEx = static_cast<bool>(OnPTCustomDrawEx);
    std::unique_ptr<TPTCustomDraw> cd;
    TTreeNode* node = nullptr;
    // Only item stages carry a node in dwItemSpec.
    const bool item = notification->dwDrawStage & CDDS_ITEM;
    if (hasEx) {
        cd = CreateCustomDraw(notification, result);
        node = item ? reinterpret_cast<TTreeNode*>(notification->dwItemSpec) : nullptr;
        OnPTCustomDrawEx(this, cd.get(), node);
    }
    // The plain handler reuses the Ex handler's object when there is one, so both sets of changes
    // are applied together.
    if (hasPlain && notification->dwDrawStage == CDDS_ITEMPREPAINT) {
        if (!cd) {
            cd = CreateCustomDraw(notification, result);
            node = reinterpret_cast<TTreeNode*>(notification->dwItemSpec);
        }
        OnPTCustomDraw(this, cd.get(), node);
    }
    if (cd)
        cd->Apply();
    // When the stage's low bit is set and any handler is attached, item notifications are added
    // regardless of ResultSet.
    if ((notification->dwDrawStage & 1) && (hasPlain || hasEx))
        *result |= CDRF_NOTIFYITEMDRAW;
    // Kept until the next notification, when WndProc resets it.
    m_lastCustomDraw = std::move(cd);
    return m_lastCustomDraw.get();
}

void TPTCustomTreeView::NodeContextMenu(TTreeNode* node, TPoint& pos, TPopupMenu*& menu)
{
    if (OnNodeContextMenu)
        OnNodeContextMenu(this, node, pos, menu);
}

void TPTCustomTreeView::DoNodeContextMenu(TTreeNode* node, TPoint pos)
{
    TPopupMenu* menu = PopupMenu;
    NodeContextMenu(node, pos, menu);
    // A right click sets NodeMenuShown every time; this keyboard path sets it only when the hook
    // swapped the menu.
    if (menu != PopupMenu)
        NodeMenuShown = true;
    if (menu) {
        const TPoint screen = ClientToScreen(pos);
        menu->Popup(screen.X, screen.Y);
    }
}

void TPTCustomTreeView::DoPreNodeContextMenu()
{
    if (TTreeNode* node = Selected()) {
        const TRect r = NodeRect(node, true);
        // The centre of the node's rectangle, in client coordinates; DoNodeContextMenu converts it
        // to screen.
        DoNodeContextMenu(node, Point((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
    } else if (PopupMenu) {
        const TPoint screen = ClientToScreen(Point(0, 0));
        PopupMenu->Popup(screen.X, screen.Y);
    }
}

bool TPTCustomTreeView::CanEdit(TTreeNode* node, std::string&)
{
    // ReadOnly refuses without asking the handler; the handler may also clear allow.
    bool allow = !ReadOnly;
    if (allow && OnEditing)
        OnEditing(this, node, allow);
    return allow;
}

void TPTCustomTreeView::Edit(TTreeNode* node, const std::string& text)
{
    // A copy, so OnEdited can change the text before it is stored.
    std::string name = text;
    if (OnEdited)
        OnEdited(this, node, name);
    node->SetText(name);
}

bool TPTCustomTreeView::EditLabel(TTreeNode* node)
{
    // A second edit is refused while one is running.
    if (!node || IsEditing())
        return false;
    std::string text = node->Text();
    if (!CanEdit(node, text))
        return false;
    MakeVisible(node);
    // The callback applies accepted text and then closes the edit in either case. If Begin fails,
    // EditEnded is called here instead, so the editing state always ends.
    const bool begun = m_labelEditor.Begin(this, TreeNodeLabelRect(*this, node), text,
        [this, node](bool accepted, const std::string& typed) {
            if (accepted)
                Edit(node, typed);
            EditEnded();
        });
    if (!begun)
        EditEnded();
    return begun;
}

void TPTCustomTreeView::KeyDown(WORD& key, TShiftState shift)
{
    // Only Shift, Alt and Ctrl count, so other shift states do not block the menu keys.
    const TShiftState mods = shift & (ssShift | ssAlt | ssCtrl);
    if ((key == VK_APPS && mods == 0) || (key == VK_F10 && mods == ssShift)) {
        // The key is zeroed before it reaches the base class, so that class receives key 0.
        key = 0;
        DoPreNodeContextMenu();
    }
    TCustomTreeView::KeyDown(key, shift);
}

void TPTCustomTreeView::WndProc(TMessage& message)
{
    if (message.Msg == CN_NOTIFY) {
        auto* hdr = reinterpret_cast<NMHDR*>(message.LParam);
        if (hdr->code == NM_CUSTOMDRAW) {
            // The result is cleared and the old object dropped before the new one is built; the
            // notification never reaches the base class.
            message.Result = 0;
            m_lastCustomDraw.reset();
            PTCustomDraw(reinterpret_cast<NMCUSTOMDRAW*>(hdr), &message.Result);
            return;
        }
        if (hdr->code == NM_RCLICK) {
            // Right clicks not on a node are left to the base class. On a node, the menu opens and
            // the message still goes on to the base class.
            const TPoint pt = reinterpret_cast<NMMOUSE_PT*>(hdr)->pt;
            if (TTreeNode* node = GetNodeAt(pt.X, pt.Y)) {
                TPoint pos = pt;
                DoNodeContextMenu(node, pos);
                NodeMenuShown = true;
            }
        }
    }
    TCustomTreeView::WndProc(message);
}

// ---- TPTCustomListView ----

TPTCustomListView::TPTCustomListView(TComponent* owner) : TCustomListView(owner) { RouteListViewKeys(*this); }

TPTCustomListView::~TPTCustomListView() = default;

void TPTCustomListView::SetViewStyle(TViewStyle style)
{
    // The same style is a no-op. Switching to report view reapplies the header formats.
    if (style == ViewStyle())
        return;
    TCustomListView::SetViewStyle(style);
    if (style == TViewStyle::vsReport)
        SetHeaderODStyle();
}

void TPTCustomListView::ColumnsChanged()
{
    TCustomListView::ColumnsChanged();
    // The columns may have rebuilt the header items, so their formats are set again.
    SetHeaderODStyle();
}

void TPTCustomListView::SetHeaderSortColumn(int column)
{
    if (column == m_headerSortColumn)
        return;
    // Invalidation comes before the format change, which invalidates again itself.
    m_headerSortColumn = column;
    InvalidateHeader();
    SetHeaderODStyle();
}

void TPTCustomListView::SetHeaderSortDirection(TPTLvSortDirection direction)
{
    if (direction == m_headerSortDirection)
        return;
    m_headerSortDirection = direction;
    // The direction only affects the formats when a sort column is set.
    if (m_headerSortColumn >= 0)
        SetHeaderODStyle();
    InvalidateHeader();
}

void TPTCustomListView::SetHeaderSortDisplayMode(TPTLvHeaderSortDisplayMode mode)
{
    if (mode == m_headerSortDisplayMode)
        return;
    // Common controls before 4.70 have no owner-drawn header items.
    m_headerSortDisplayMode = VersionHigh(COMCTL32_VER) > 0x00040045 ? mode : ptlvNone;
    SetHeaderODStyle();
    InvalidateHeader();
}

void TPTCustomListView::SetHeaderODStyle()
{
    // Only report view has a header. The level counter stops re-entry while formats are being
    // written.
    if (ViewStyle() != TViewStyle::vsReport || m_headerStyleLevel > 0)
        return;
    ++m_headerStyleLevel;
    // Owner drawing is used for every mode except ptlvNone, and except ptlvRightOfText on common
    // controls 6, where the native arrows serve.
    const bool ownerDraw =
        m_headerSortDisplayMode != ptlvNone && !(ComCtl6() && m_headerSortDisplayMode == ptlvRightOfText);
    for (int i = HeaderItemCount() - 1; i >= 0; --i) {
        // Only the justification bits survive; every other format bit is rebuilt.
        int format = GetHeaderItemFormat(i) & HDF_JUSTIFYMASK;
        if (ownerDraw) {
            format |= HDF_OWNERDRAW;
        } else {
            format |= HDF_STRING;
            // Without owner drawing, including in ptlvNone, the sort column gets the native up or
            // down arrow.
            if (i == m_headerSortColumn)
                format |= m_headerSortDirection == ptsdAsc ? HDF_SORTUP : HDF_SORTDOWN;
        }
        SetHeaderItemFormat(i, format);
    }
    InvalidateHeader();
    --m_headerStyleLevel;
}

// Builds the glyph box at the left edge of x, with its size taken from the midpoint of Top and
// Bottom. Example: Top 2, Bottom 18 gives a = 9, Left..Left+10 across and 4..13 down.
TRect PTHeaderGlyphRect(const TRect& x)
{
    const int a = (x.Top + x.Bottom) / 2 - 1;
    TRect g;
    g.Left = x.Left;
    g.Right = x.Left + a + 1;
    g.Top = (x.Top + x.Bottom - a) / 2 - 1;
    g.Bottom = g.Top + a;
    return g;
}

namespace {

TRect Moved(TRect r, int dx)
{
    // Shifts the rectangle sideways only.
    r.Left += dx;
    r.Right += dx;
    return r;
}

} // namespace

void TPTCustomListView::DrawHeader(int column, TRect rect)
{
    // The header canvas takes the list's font on a button-face brush, and the cell is inset by 2
    // on each side.
    m_headerCanvas.Font().Assign(Font());
    m_headerCanvas.Brush().SetColor(clBtnFace);
    rect.Left += 2;
    rect.Top += 2;
    rect.Right -= 2;
    rect.Bottom -= 2;
    // With HeaderDefaultDrawing off, nothing is painted into the cell.
    if (HeaderDefaultDrawing)
        DefaultDrawHeader(column, rect);
}

void TPTCustomListView::DefaultDrawHeader(int column, TRect r)
{
    // Header items with no matching column are skipped.
    if (column < 0 || column >= ColumnCount())
        return;
    TRect t = r;
    // The caption gets a further 4-pixel margin on each side.
    t.Left += 4;
    t.Right -= 4;
    // Drawing is clipped to the cell; the clip is cleared again at the end.
    m_headerCanvas.SetClipRect(r);
    const TListColumn& col = Column(column);
    const int justify = GetHeaderItemFormat(column) & HDF_JUSTIFYMASK;
    // The header item's justification chooses the DrawText alignment.
    const UINT align = justify == HDF_RIGHT ? DT_RIGHT : justify == HDF_CENTER ? DT_CENTER : DT_LEFT;
    const UINT flags = DT_SINGLELINE | DT_END_ELLIPSIS | DT_VCENTER | align;
    const bool sortColumn = column == m_headerSortColumn;
    auto caption = [&](TRect& into) { DrawText(m_headerCanvas, col.Caption, into, flags); };
    switch (m_headerSortDisplayMode) {
    case ptlvNone:
        caption(t);
        break;
    case ptlvLeftAlign:
        // The glyph is drawn only in the sort column and only when the column is wider than 15;
        // the caption then starts 5 pixels past the glyph.
        if (sortColumn && ColumnWidth(column) > 15) {
            const TRect g = PTHeaderGlyphRect(t);
            DrawHeaderGlyphs(column, g);
            t.Left = g.Right + 5;
        }
        caption(t);
        break;
    case ptlvRightOfText:
        // For right-justified columns, the glyph sits 5 pixels inside the right edge and the
        // caption ends 4 pixels before it.
        if (justify == HDF_RIGHT) {
            if (sortColumn) {
                TRect g = PTHeaderGlyphRect(t);
                g = Moved(g, t.Width() - g.Width() - 5);
                DrawHeaderGlyphs(column, g);
                t.Right = g.Left - 4;
            }
            caption(t);
        } else {
            // Otherwise the caption is drawn first and then measured. The measured box is shifted
            // by its own width plus 5 to place the glyph after the text.
            caption(t);
            TRect m = t;
            DrawText(m_headerCanvas, col.Caption, m, DT_CALCRECT | DT_RIGHT | flags);
            m = Moved(m, m.Width() + 5);
            DrawHeaderGlyphs(column, PTHeaderGlyphRect(m));
        }
        break;
    case ptlvRightAlign: {
        // The glyph box is computed for every column, but DrawHeaderGlyphs draws only for the sort
        // column; only that column's caption is shortened.
        TRect g = PTHeaderGlyphRect(t);
        g = Moved(g, t.Width() - g.Width() - 5);
        DrawHeaderGlyphs(column, g);
        if (sortColumn)
            t.Right = g.Left - 4;
        caption(t);
        break;
    }
    }
    m_headerCanvas.SetClipRect(TRect {});
}

void TPTCustomListView::DrawHeaderGlyphs(int column, TRect glyph)
{
    // Draws nothing unless this is the sort column and the column is wider than twice the glyph.
    if (column != m_headerSortColumn || ColumnWidth(column) <= 2 * glyph.Width())
        return;
    // A descending sort shows the up arrow; any other direction shows the down arrow.
    if (m_headerSortDirection == ptsdDesc)
        DrawUpArrow(m_headerCanvas, glyph, clBtnFace, clBtnShadow, clBtnHighlight);
    else
        DrawDownArrow(m_headerCanvas, glyph, clBtnFace, clBtnShadow, clBtnHighlight);
}

namespace {

// Needs at least one point; the first is a move and each later one a line.
void Polyline(TCanvas& canvas, TColor color, std::initializer_list<TPoint> points)
{
    canvas.Pen().SetColor(color);
    auto it = points.begin();
    canvas.MoveTo(it->X, it->Y);
    for (++it; it != points.end(); ++it)
        canvas.LineTo(it->X, it->Y);
}

struct ArrowBox {
    int h, w, l, t, m;
    explicit ArrowBox(const TRect& r)
    {
        // The height is forced odd, so the apex falls on one pixel column. Example: a box 10 high
        // gives h 9, w 10 and m at l+4.
        h = (r.Bottom - r.Top - 1) | 1;
        w = h + 1;
        l = r.Left;
        t = r.Top;
        m = l + (w - 1) / 2;
    }
};

void FillBox(TCanvas& canvas, const ArrowBox& b, TColor fill)
{
    // With clNone, the background is left as it is.
    if (fill == clNone)
        return;
    canvas.Brush().SetColor(fill);
    canvas.FillRect(Rect(b.l, b.t, b.l + b.w, b.t + b.h));
}

} // namespace

void DrawUpArrow(TCanvas& canvas, const TRect& r, TColor fill, TColor first, TColor second)
{
    const ArrowBox b(r);
    FillBox(canvas, b, fill);
    // The first colour draws the left edge from the apex down; the second draws the bottom and the
    // right edge back up.
    Polyline(canvas, first, {Point(b.m, b.t), Point(b.l, b.t + b.h - 2), Point(b.l, b.t + b.h - 1)});
    Polyline(canvas, second, {Point(b.l, b.t + b.h - 1), Point(b.l + b.w - 1, b.t + b.h - 1), Point(b.m + 1, b.t - 1)});
}

void DrawDownArrow(TCanvas& canvas, const TRect& r, TColor fill, TColor first, TColor second)
{
    const ArrowBox b(r);
    FillBox(canvas, b, fill);
    // The first colour draws the left slope and the top edge; the second draws the right slope.
    Polyline(canvas, first, {Point(b.m, b.t + b.h - 1), Point(b.l, b.t + 1), Point(b.l, b.t), Point(b.l + b.w - 1, b.t)});
    Polyline(canvas, second, {Point(b.m + 1, b.t + b.h - 1), Point(b.l + b.w, b.t - 1)});
}

std::unique_ptr<TPTCustomDraw> TPTCustomListView::CreateCustomDraw(NMCUSTOMDRAW* notification, LRESULT* result)
{
    // ItemNotify stays off here, so ApplyItem requests no item notifications; PTCustomDraw adds
    // the subitem flag itself.
    return std::make_unique<TPTLvCustomDraw>(notification, Font(), result);
}

TPTCustomDraw* TPTCustomListView::PTCustomDraw(NMCUSTOMDRAW* notification, LRESULT* result)
{
    const bool hasPlain = static_cast<bool>(OnPTCustomDraw);
    const bool hasEx = static_cast<bool>(OnPTCustomDrawEx);
    std::unique_ptr<TPTCustomDraw> cd;
    TListItem* item = nullptr;
    const bool isItem = notification->dwDrawStage & CDDS_ITEM;
    // Maps the row number in dwItemSpec to an item, or nullptr when it is out of range.
    auto itemAt = [&]() -> TListItem* {
        const int row = static_cast<int>(notification->dwItemSpec);
        return row >= 0 && row < Items().Count() ? Items()[row] : nullptr;
    };
    if (hasEx) {
        cd = CreateCustomDraw(notification, result);
        item = isItem ? itemAt() : nullptr;
        OnPTCustomDrawEx(this, cd.get(), item);
    }
    if (hasPlain && notification->dwDrawStage == CDDS_ITEMPREPAINT) {
        if (!cd) {
            cd = CreateCustomDraw(notification, result);
            item = itemAt();
        }
        OnPTCustomDraw(this, cd.get(), item);
    }
    if (cd)
        cd->Apply();
    // Unlike the tree, the subitem flag is requested even when no handler is attached.
    if (notification->dwDrawStage & 1)
        *result |= CDRF_NOTIFYSUBITEMDRAW;
    m_lastCustomDraw = std::move(cd);
    return m_lastCustomDraw.get();
}

void TPTCustomListView::ItemContextMenu(TListItem* item, TPoint& pos, TPopupMenu*& menu)
{
    if (OnItemContextMenu)
        OnItemContextMenu(this, item, pos, menu);
}

void TPTCustomListView::DoItemContextMenu(TPoint pos)
{
    TPopupMenu* menu = PopupMenu;
    // The hook is given the focused item, not necessarily the clicked one.
    ItemContextMenu(ItemFocused(), pos, menu);
    // Set every time, unlike the tree, whether or not the menu was swapped.
    ItemMenuShown = true;
    if (menu) {
        const TPoint screen = ClientToScreen(pos);
        menu->Popup(screen.X, screen.Y);
    }
}

void TPTCustomListView::DoPreItemContextMenu(TPoint pos)
{
    auto plainMenu = [&] {
        if (PopupMenu) {
            const TPoint screen = ClientToScreen(pos);
            PopupMenu->Popup(screen.X, screen.Y);
        }
        ItemMenuShown = true;
    };
    TListItem* focused = ItemFocused();
    // A right click on an item opens the item menu at the click. A keyboard request with no
    // focused item gets the plain menu.
    if (!focused || ItemRightClicked) {
        if (ItemRightClicked)
            DoItemContextMenu(pos);
        else
            plainMenu();
        return;
    }
    // The focused item if it is selected, otherwise the list's Selected().
    TListItem* target = focused->Selected() ? focused : Selected();
    if (!target) {
        plainMenu();
        return;
    }
    const TRect r = ItemIconRect(target);
    // The menu opens at the centre of the target's icon.
    DoItemContextMenu(Point((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
}

bool TPTCustomListView::CanEdit(TListItem* item, std::string&)
{
    bool allow = !ReadOnly;
    if (allow && OnEditing)
        OnEditing(this, item, allow);
    return allow;
}

void TPTCustomListView::Edit(TListItem* item, const std::string& text)
{
    std::string caption = text;
    if (OnEdited)
        OnEdited(this, item, caption);
    item->SetCaption(caption);
}

bool TPTCustomListView::EditCaption(TListItem* item)
{
    if (!item || IsEditing())
        return false;
    std::string text = ItemText(item, 0);
    if (!CanEdit(item, text))
        return false;
    const bool begun = m_labelEditor.Begin(this, ListItemLabelRect(*this, item), text,
        [this, item](bool accepted, const std::string& typed) {
            // The item may have been deleted while the editor was open, so the text is applied
            // only if the item is still in the list.
            if (accepted && Items().IndexOf(item) >= 0)
                Edit(item, typed);
            EditEnded();
        });
    if (!begun)
        EditEnded();
    return begun;
}

void TPTCustomListView::KeyDown(WORD& key, TShiftState shift)
{
    const TShiftState mods = shift & (ssShift | ssAlt | ssCtrl);
    if ((key == VK_APPS && mods == 0) || (key == VK_F10 && mods == ssShift)) {
        key = 0;
        // The (0, 0) position is used only when no item is chosen as target.
        DoPreItemContextMenu(Point(0, 0));
    }
    TCustomListView::KeyDown(key, shift);
}

void TPTCustomListView::WndProc(TMessage& message)
{
    if (message.Msg == WM_DRAWITEM) {
        auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(message.LParam);
        if (dis->CtlType == ODT_HEADER) {
            // The painter is set only for this one header item's drawing. Result 1 marks the item
            // as drawn, and the message does not reach the base class.
            m_headerCanvas.SetPainter(dis->hDC ? dis->hDC->Painter : nullptr);
            DrawHeader(static_cast<int>(dis->itemID), dis->rcItem);
            m_headerCanvas.SetPainter(nullptr);
            message.Result = 1;
            return;
        }
    }
    if (message.Msg == CN_NOTIFY) {
        auto* hdr = reinterpret_cast<NMHDR*>(message.LParam);
        switch (hdr->code) {
        case LVN_BEGINDRAG:
        case LVN_BEGINRDRAG:
            // Drag start is recorded, and the message still goes on to the base class.
            DragBegun = true;
            break;
        case NM_CUSTOMDRAW:
            message.Result = 0;
            m_lastCustomDraw.reset();
            PTCustomDraw(reinterpret_cast<NMCUSTOMDRAW*>(hdr), &message.Result);
            return;
        case NM_RCLICK: {
            const TPoint pt = reinterpret_cast<NMMOUSE_PT*>(hdr)->pt;
            // ItemRightClicked is true only during this call.
            ItemRightClicked = GetItemAt(pt.X, pt.Y) != nullptr;
            DoPreItemContextMenu(pt);
            ItemRightClicked = false;
            break;
        }
        default:
            break;
        }
    }
    TCustomListView::WndProc(message);
}

// Runs the caller's handler on cd, applies it, and keeps it in kept. cd must not be null. At
// stages with the CDDS_PREPAINT bit, item notifications are added after Apply.
TPTCustomDraw* PTRunShellCustomDraw(std::unique_ptr<TPTCustomDraw> cd, const NMCUSTOMDRAW* notification,
    LRESULT* result, std::unique_ptr<TPTCustomDraw>& kept, const std::function<void(TPTCustomDraw*)>& fire)
{
    fire(cd.get());
    cd->Apply();
    if (notification->dwDrawStage & CDDS_PREPAINT)
        *result |= CDRF_NOTIFYITEMDRAW;
    kept = std::move(cd);
    return kept.get();
}
