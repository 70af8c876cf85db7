/*
 * Gives the shell's combo boxes their events and the image combo its owner drawing. WndProc turns
 * the close-up and selection-end notifications into virtual hooks that fire the matching events.
 * On each item deletion it hands the item's data to DeleteItem. The image combo stores a
 * heap-allocated TPTImageComboItem as each entry's object and frees it in its DeleteItem override,
 * so clearing the items frees the entries. Item setters repaint the owner, and AutoSize sets the
 * row height from the font and the image list.
 */
#include "shell/ptcombos.h"

#include "shell/shellapi.h"

#include "gui/winmenus.h"

#include <algorithm>

// ---- TPTCustomCombobox ----

void TPTCustomCombobox::WndProc(TMessage& message)
{
    // The notification code is in the high word of WParam. These three codes are consumed here and
    // never reach the base class; any other code falls through to it.
    if (message.Msg == CN_COMMAND) {
        switch (HIWORD(message.WParam)) {
        case CBN_CLOSEUP:
            CloseUp();
            return;
        case CBN_SELENDOK:
            SelEndOk();
            return;
        case CBN_SELENDCANCEL:
            SelEndCancel();
            return;
        default:
            break;
        }
    } else if (message.Msg == WM_DELETEITEM) {
        // The entry's data goes to the hook only when it is non-zero.
        auto* item = reinterpret_cast<DELETEITEMSTRUCT*>(message.LParam);
        if (item->itemData) {
            DeleteItem(reinterpret_cast<void*>(item->itemData));
            // Zeroed after the hook, so the base handler sees no data for an entry that DeleteItem
            // has already taken.
            item->itemData = 0;
        }
    }
    // Every message except the three consumed codes gets here, including WM_DELETEITEM after its
    // hook has run.
    TCustomComboBox::WndProc(message);
}

void TPTCustomCombobox::DeleteItem(void* item)
{
    if (OnDeleteItem)
        OnDeleteItem(this, item);
}

void TPTCustomCombobox::CloseUp()
{
    if (OnCloseUp)
        OnCloseUp(this);
}

void TPTCustomCombobox::SelEndCancel()
{
    if (OnSelEndCancel)
        OnSelEndCancel(this);
}

void TPTCustomCombobox::SelEndOk()
{
    if (OnSelEndOk)
        OnSelEndOk(this);
}

// ---- TPTImageComboItem ----

void TPTImageComboItem::Changed() { m_owner->Invalidate(); }

void TPTImageComboItem::SetIndent(int indent)
{
    m_indent = indent;
    Changed();
}

void TPTImageComboItem::SetImageIndex(int index)
{
    m_imageIndex = index;
    Changed();
}

void TPTImageComboItem::SetOverlayIndex(int index)
{
    m_overlayIndex = index;
    Changed();
}

void TPTImageComboItem::SetCaption(const std::string& caption)
{
    m_caption = caption;
    Changed();
}

// ---- TPTCustomImageCombo ----

TPTCustomImageCombo::TPTCustomImageCombo(TComponent* owner) : TPTCustomCombobox(owner)
{
    // Fixed owner-draw, so DrawItem paints every row at one height; the extended UI is switched on
    // through CB_SETEXTENDEDUI.
    SetStyle(TComboBoxStyle::csOwnerDrawFixed);
    Perform(CB_SETEXTENDEDUI, 1, 0);
    AutoSize();
}

// The entries go with the window, each through its deletion.
TPTCustomImageCombo::~TPTCustomImageCombo() { ClearItems(); }

TPTImageComboItem* TPTCustomImageCombo::AddItem(const std::string& caption, int imageIndex, int indent)
{
    // ItemCount() read before the append equals the position the new entry takes.
    auto* item = new TPTImageComboItem(this, ItemCount());
    // The combo's own text stays empty; the caption lives in the item and only DrawItem shows it.
    TCustomComboBox::AddItem(std::string(), item);
    // Each setter calls Changed, so the owner is invalidated once per call.
    item->SetCaption(caption);
    item->SetImageIndex(imageIndex);
    item->SetIndent(indent);
    return item;
}

TPTImageComboItem* TPTCustomImageCombo::GetImageComboItem(int index) const
{
    return static_cast<TPTImageComboItem*>(ItemObject(index));
}

void TPTCustomImageCombo::SetIndentPixels(int pixels)
{
    m_indentPixels = pixels;
    Invalidate();
}

void TPTCustomImageCombo::SetImageList(void* list)
{
    m_imageList = list;
    Invalidate();
    // While the form is loading, the height is left alone.
    if (!IsLoading())
        AutoSize();
}

void TPTCustomImageCombo::SetAutoSizeHeight(bool on)
{
    m_autoSizeHeight = on;
    AutoSize();
}

void TPTCustomImageCombo::FontChanged()
{
    TPTCustomCombobox::FontChanged();
    AutoSize();
}

void TPTCustomImageCombo::AutoSize()
{
    // m_sizing blocks re-entry while SetItemHeight runs.
    if (!m_autoSizeHeight || m_sizing)
        return;
    m_sizing = true;
    TCanvas measure;
    measure.Font().Assign(Font());
    // Example: TextHeight 13 gives 15; a 16x16 image list raises it to 16.
    int height = measure.TextHeight("Wg") + 2;
    int width = 0, imageHeight = 0;
    if (m_imageList && ImageList_GetIconSize(m_imageList, &width, &imageHeight))
        height = std::max(height, imageHeight);
    SetItemHeight(height);
    m_sizing = false;
}

void TPTCustomImageCombo::GetItemData(TPTImageComboItem* item)
{
    if (OnGetItemData)
        OnGetItemData(this, item);
}

void TPTCustomImageCombo::DrawItem(int index, const TRect& rect, UINT state)
{
    // With an OnDrawItem handler, the base DrawItem takes the row and none of the image drawing
    // below runs.
    if (OnDrawItem) {
        TPTCustomCombobox::DrawItem(index, rect, state);
        return;
    }
    TPTImageComboItem* item = GetImageComboItem(index);
    if (!item)
        return;
    // Lets a handler fill an image index of -1 or an empty caption before the entry is used.
    GetItemData(item);
    TCanvas& canvas = Canvas();
    // The face shows the chosen entry without its indent.
    const int level = (state & ODS_COMBOBOXEDIT) ? 0 : item->Indent();
    // The control colour clears the whole row; the earlier brush is put back so the caption box
    // keeps the highlight colour.
    const TColor brush = canvas.Brush().Color();
    canvas.Brush().SetColor(Color());
    canvas.FillRect(rect);
    canvas.Brush().SetColor(brush);
    int imageWidth = 0, imageHeight = 0;
    const bool images = m_imageList && ImageList_GetIconSize(m_imageList, &imageWidth, &imageHeight);
    // Example: 12 pixels per level at indent 2 starts the image 24 pixels in.
    const int left = rect.Left + m_indentPixels * level;
    if (images) {
        UINT style = (state & ODS_SELECTED) ? ILD_SELECTED : ILD_NORMAL;
        if (item->OverlayIndex() >= 0)
            style |= INDEXTOOVERLAYMASK(static_cast<UINT>(item->OverlayIndex()) + 1);
        // Centred vertically: an 18-pixel row and a 16-pixel image draw 1 pixel below the top.
        ImageList_Draw(m_imageList, item->ImageIndex(), canvas, left + 2,
            rect.Top + (rect.Height() - imageHeight) / 2, style);
    }
    if (item->Caption().empty())
        return;
    // Only the caption is highlighted, in a box as wide as its text.
    TRect text;
    // Example: left 0 and a 16-pixel image put the caption box at 21.
    text.Left = left + (images ? imageWidth : 0) + 4 + 1;
    text.Top = rect.Top;
    text.Right = text.Left + canvas.TextWidth(item->Caption()) + 3;
    text.Bottom = rect.Bottom;
    canvas.TextRect(text, text.Left + 1, text.Top + 1, item->Caption());
}

void TPTCustomImageCombo::DeleteItem(void* data)
{
    auto* item = static_cast<TPTImageComboItem*>(data);
    if (OnDeleteItem)
        OnDeleteItem(this, item);
    // The entry is freed right after the event, so a handler must not keep the pointer.
    delete item;
}
