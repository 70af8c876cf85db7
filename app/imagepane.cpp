// The image pane: loading a picture by kind, fitting and zooming it,
// rotating and mirroring it, the pages of a TIFF file, saving the picture
// and setting it as the desktop wallpaper.
#include "mainform.h"
#include "panelparts.h"
#include "picturedecode.h"

#include "tools/commonfunc.h"
#include "tools/imagefunc.h"
#include "tools/pagesave.h"

#include "imaging/vximage.h"
#include "gui/jpeg.h"
#include "gui/stdctrls.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

constexpr double ZoomTable[] = {0.02, 0.05, 0.07, 0.1, 0.15, 0.2, 0.3, 0.5, 0.7, 1, 1.2, 1.5, 2, 3, 5, 7, 10,
    20, 30, 50};
constexpr int kZoomSteps = static_cast<int>(std::size(ZoomTable));

// The percentage panel 5 shows: the factor times 100 to the nearest whole
// percent, so that every zoom step shows its own figure (the 32-bit factor
// of the 0.7 step is 0.69999999, which truncated read 69 %, and the 0.02
// step read 1 %).
std::string PercentText(float factor) { return IntToStr(std::llround(static_cast<double>(factor) * 100)) + "%"; }

int Scaled(int size, float factor) { return static_cast<int>(static_cast<double>(size) * factor); }

// The shown picture takes the pixels a turn or mirror moved, and with them
// their alpha.
void TakeMovedPixels(TBitmap& shown, TBitmap& moved)
{
    const bool alpha = moved.AlphaChannel();
    shown.TakeHandle(moved.ReleaseHandle(), moved.PixelFormat());
    shown.SetAlphaChannel(alpha);
}

}  // namespace

void TForm1::CreateImagePanel()
{
    PanelImg = PreviewPanel(this, pcontent, "PanelImg");
    tbimg = PanelToolBar(this, PanelImg, "tbimg");
    PopupMenuImg = new TPopupMenu(this);
    PopupMenuImg->SetName("PopupMenuImg");
    ActualSize1 = PopupItem(this, PopupMenuImg, "Actual Size", [this](TObject* s) { ActualSize1Click(s); });
    AutoBestfit1 = PopupItem(this, PopupMenuImg, "Best fit", [this](TObject* s) { AutoBestfit1Click(s); });
    for (TMenuItem* item : {ActualSize1, AutoBestfit1}) {
        item->SetRadioItem(true);
        item->GroupIndex = 1;
    }
    AutoBestfit1->SetChecked(true);
    PopupItem(this, PopupMenuImg, "-");
    SetWallPaper1 = PopupItem(this, PopupMenuImg, "Set WallPaper");
    Centered1 = NewItem(this, "Centered", [this](TObject* s) { Centered1Click(s); });
    Tiled1 = NewItem(this, "Tiled", [this](TObject* s) { Tiled1Click(s); });
    Streched1 = NewItem(this, "Streched", [this](TObject* s) { Streched1Click(s); });
    for (TMenuItem* item : {Centered1, Tiled1, Streched1})
        SetWallPaper1->Add(item);
    PopupItem(this, PopupMenuImg, "-");
    SaveasaJPEG1 = PopupItem(this, PopupMenuImg, "Save as a JPEG...", [this](TObject* s) { SaveasaJPEG1Click(s); });
    SaveasaBMP1 = PopupItem(this, PopupMenuImg, "Save as a BMP...", [this](TObject* s) { SaveasaBMP1Click(s); });

    TToolButton* menuButton = PanelButton(this, tbimg, "Menu", "Menu", {}, TToolButtonStyle::tbsDropDown);
    menuButton->DropdownMenu = PopupMenuImg;
    menuButton->OnClick = [this, menuButton](TObject*) { PopupBelow(PopupMenuImg, menuButton); };
    PanelButton(this, tbimg, "", "", {}, TToolButtonStyle::tbsSeparator);
    leftrightmirror = PanelButton(this, tbimg, "Mirror", "left-right mirror",
        [this](TObject* s) { leftrightmirrorClick(s); });
    updownmirror = PanelButton(this, tbimg, "Flip", "up-down mirror", [this](TObject* s) { updownmirrorClick(s); });
    rotateleft = PanelButton(this, tbimg, "Left", "rotate 90 degrees to the left",
        [this](TObject* s) { rotateleftClick(s); });
    rorate = PanelButton(this, tbimg, "Right", "Image Rotate to Right", [this](TObject* s) { rorateClick(s); });
    PanelButton(this, tbimg, "", "", {}, TToolButtonStyle::tbsSeparator);
    zoomin = PanelButton(this, tbimg, "Zoom +", "Zoom in", [this](TObject* s) { zoominClick(s); });
    zoomout = PanelButton(this, tbimg, "Zoom -", "Zoom out", [this](TObject* s) { zoomoutClick(s); });
    PanelButton(this, tbimg, "", "", {}, TToolButtonStyle::tbsSeparator);
    ToolButton39 = PanelButton(this, tbimg, "Save pages", "Save pages to  files",
        [this](TObject* s) { ToolButton39Click(s); });
    ToolButton35 = PanelButton(this, tbimg, "Next", "Next page", [this](TObject* s) { ToolButton35Click(s); });
    ToolButton36 = PanelButton(this, tbimg, "Prev", "Prev page", [this](TObject* s) { ToolButton36Click(s); });
    EditPage = new TEdit(this);
    EditPage->SetName("EditPage");
    EditPage->SetReadOnly(true);
    EditPage->SetWidth(70);
    EditPage->SetParent(tbimg);
    for (TControl* c : std::initializer_list<TControl*> {ToolButton39, ToolButton35, ToolButton36, EditPage})
        c->SetVisible(false);

    sboximg = new TScrollBox(this);
    sboximg->SetName("sboximg");
    sboximg->SetAlign(alClient);
    sboximg->SetParent(PanelImg);
    img = new TImage(this);
    img->SetName("img");
    img->SetAutoSize(true);
    img->SetCenter(true);
    img->SetProportional(true);
    img->SetAlign(alClient);
    img->SetParent(sboximg);
    img->PopupMenu = PopupMenuImg;
    img->OnMouseDown = [this](TObject* s, TMouseButton b, TShiftState sh, int x, int y) { imgMouseDown(s, b, sh, x, y); };
    img->OnMouseMove = [this](TObject* s, TShiftState sh, int x, int y) { imgMouseMove(s, sh, x, y); };
    ImageLoading = new TLabel(this);
    ImageLoading->SetName("ImageLoading");
    ImageLoading->SetShowAccelChar(false);
    ImageLoading->SetCaption("Loading...");
    ImageLoading->SetVisible(false);
    ImageLoading->SetParent(sboximg);
}

void TForm1::LoadImage(int kind, int page, int formatId)
{
    // A file chosen anew: its number of pages comes with its first page.
    m_tiffPagesKnown = false;
    m_queuedPageSteps = 0;
    StartImageLoad(kind, page, formatId);
}

void TForm1::StartImageLoad(int kind, int page, int formatId)
{
    const bool tiff = kind == 8;
    for (TControl* c : std::initializer_list<TControl*> {EditPage, ToolButton35, ToolButton36, ToolButton39})
        c->SetVisible(tiff);
    ZoomIndex = -1;
    img->SetCursor(TCursor::crDefault);
    img->SetStretch(false);
    img->SetAutoSize(true);
    img->SetAlign(alClient);
    ImageKind = kind;
    m_shownTiff.reset();
    if (tiff)
        TiffPage = page;
    // The picture is decoded on a worker thread, so the window answers
    // meanwhile; until it comes the pane says so, and nothing of the earlier
    // picture stays on screen under this file's name (its memory goes too).
    img->Picture().SetGraphic(nullptr);
    ImageWidth = ImageHeight = 0;
    EnableImageCommands(false);
    PanelImg->BringToFront();
    ShowLoadingNote();
    ShowFileInfo(CurrentFile);
    if (!m_pictureDecoder)
        m_pictureDecoder = std::make_unique<TPictureDecoder>([this](TDecodedPicture& d) { ShowDecodedPicture(d); });
    m_pictureDecoder->Start(TPictureRequest {CurrentFile, kind, page, formatId});
}

void TForm1::FinishPictureDecode()
{
    if (m_pictureDecoder)
        m_pictureDecoder->Finish();
}

bool TForm1::PictureDecoding() const { return m_pictureDecoder && m_pictureDecoder->Busy(); }

void TForm1::AbandonPictureDecode()
{
    m_queuedPageSteps = 0;
    if (m_pictureDecoder && m_pictureDecoder->Busy()) {
        m_pictureDecoder->Abandon();
        ImageLoading->SetVisible(false);
    }
}

void TForm1::ShowLoadingNote()
{
    // A page of a TIFF file says which page comes, and which one the page
    // buttons pressed meanwhile lead to; the page box shows it at once.
    std::string note = "Loading...";
    if (ImageKind == 8) {
        const std::string page = IntToStr(TiffPage + 1);
        if (m_tiffPagesKnown) {
            note = "Loading page " + page + " of " + IntToStr(TiffPageCount) + "...";
            EditPage->SetText(page + " / " + IntToStr(TiffPageCount));
        } else {
            note = "Loading page " + page + "...";
            if (m_queuedPageSteps != 0)
                note += " then page " + IntToStr(std::max(1, TiffPage + 1 + m_queuedPageSteps));
            EditPage->SetText(page + " / ...");
        }
    }
    ImageLoading->SetCaption(note);
    ImageLoading->SetVisible(true);
    PlaceLoadingNote();
}

void TForm1::PlaceLoadingNote()
{
    ImageLoading->SetBounds(std::max(0, (sboximg->Width() - ImageLoading->Width()) / 2),
        std::max(0, (sboximg->Height() - ImageLoading->Height()) / 2), ImageLoading->Width(), ImageLoading->Height());
}

void TForm1::EnableImageCommands(bool enabled)
{
    // A GIF is neither turned nor saved; every command waits for a picture.
    const bool editable = enabled && ImageKind != 1;
    for (TControl* c : std::initializer_list<TControl*> {leftrightmirror, updownmirror, rotateleft, rorate})
        c->SetEnabled(editable);
    for (TMenuItem* item : {SetWallPaper1, SaveasaJPEG1, SaveasaBMP1})
        item->SetEnabled(editable);
    for (TControl* c : std::initializer_list<TControl*> {zoomin, zoomout, ToolButton39})
        c->SetEnabled(enabled);
    // The page buttons answer while a page loads: a step is taken at once
    // when the number of pages is known, else once the first page has come.
    for (TControl* c : std::initializer_list<TControl*> {ToolButton35, ToolButton36})
        c->SetEnabled(enabled || ImageKind == 8);
}

void TForm1::ShowDecodedPicture(TDecodedPicture& decoded)
{
    ImageLoading->SetVisible(false);
    if (decoded.Error) {
        // As the preview handles a viewer's failure: the reason a picture
        // could not be read, over the blank panel.
        m_queuedPageSteps = 0;
        ShowViewFailure(decoded.Error);
        return;
    }
    const int kind = ImageKind;
    if (kind == 8) {
        TiffPageCount = decoded.TiffPageCount;
        m_tiffPagesKnown = true;
        // Steps asked for while the first page loaded lead on from it, as
        // far as the file has pages.
        const int target = std::clamp(TiffPage + m_queuedPageSteps, 0, std::max(TiffPageCount - 1, 0));
        m_queuedPageSteps = 0;
        if (target != TiffPage) {
            StartImageLoad(8, target, VXFMT_TIF);
            return;
        }
    }
    const int w = decoded.Width, h = decoded.Height;
    if (decoded.Graphic)
        img->Picture().SetGraphic(std::move(decoded.Graphic));
    if (decoded.HasPixelFormat)
        PixelFormatCode = decoded.PixelFormatCode;
    m_shownTiff = std::move(decoded.TiffDocument);
    if (kind == 8)
        EditPage->SetText(IntToStr(TiffPage + 1) + " / " + IntToStr(TiffPageCount));
    ImageWidth = w;
    ImageHeight = h;

    if (m_fitImage) {
        img->SetAlign(alClient);
        ZoomFactor = FitFactor();
    } else {
        ZoomFactor = 1.0f;
        img->SetAlign(alNone);
        const int left = (sboximg->Width() - w) / 2, top = (sboximg->Height() - h) / 2;
        img->SetBounds(left, top, w, h);
        if (left < 0 || top < 0)
            img->SetCursor(TCursor::crHandPoint);
    }
    PanelImg->BringToFront();
    EnableImageCommands(true);
    TickImageLayout();

    ShowFileInfo(CurrentFile);
    SetStatusPanel(4, IntToStr(w) + "x" + IntToStr(h));
    SetStatusPanel(5, PercentText(ZoomFactor));
    StatusBar1->SetPanelText(3, decoded.Label);
    // A picture from a damaged file is shown, and the status bar says what
    // of it could be read beside the file's name, keeping its size and zoom;
    // so it says why a sound file's picture is shown otherwise than it says.
    if (decoded.Damaged)
        SetStatusPanel(0, CurrentFile + ": " + decoded.DamageText);
    else if (!decoded.Remark.empty())
        SetStatusPanel(0, CurrentFile + ": " + decoded.Remark);
    RepeatShownFileChange();
}

void TForm1::FindZoomIndex(int direction, float factor)
{
    // The factor is the float a step of the table became: a step is compared
    // as that float, or 10 % would lie below 0.1f and zooming out from it
    // would pick 10 % again.
    if (direction == 1) {
        for (int i = 0; i < kZoomSteps; ++i)
            if (factor < static_cast<float>(ZoomTable[i])) {
                ZoomIndex = i;
                return;
            }
    } else {
        for (int i = kZoomSteps - 1; i >= 0; --i)
            if (static_cast<float>(ZoomTable[i]) < factor) {
                ZoomIndex = i;
                return;
            }
    }
}

void TForm1::LayoutZoomedImage()
{
    // Once zoomed the pane scrolls by dragging: the box's own scroll bars
    // stay off for the rest of the session.
    sboximg->SetAutoScroll(false);
    img->SetStretch(true);
    img->SetAutoSize(false);
    img->SetAlign(alNone);
    const int w = Scaled(ImageWidth, ZoomFactor), h = Scaled(ImageHeight, ZoomFactor);
    const int left = (sboximg->Width() - w) / 2, top = (sboximg->Height() - h) / 2;
    img->SetBounds(left, top, w, h);
    img->SetCursor(left < 0 || top < 0 ? TCursor::crHandPoint : TCursor::crDefault);
}

float TForm1::FitFactor() const
{
    if (ImageWidth == 0 || ImageHeight == 0)
        return 1.0f;
    const float rx = static_cast<float>(sboximg->Width()) / static_cast<float>(ImageWidth);
    const float ry = static_cast<float>(sboximg->Height()) / static_cast<float>(ImageHeight);
    return rx >= 1 && ry >= 1 ? 1.0f : std::min(rx, ry);
}

void TForm1::TickImageLayout()
{
    // "Best fit" is ticked while the picture is fitted to the pane, "Actual
    // Size" while it shows at 100 % otherwise, neither at any other zoom.
    const bool fitted = m_fitImage && ZoomIndex == -1;
    const bool actual = !fitted && ZoomFactor == 1.0f;
    AutoBestfit1->SetChecked(fitted);
    ActualSize1->SetChecked(actual);
}

void TForm1::LayoutTransformedImage()
{
    // A picture fitted to the pane stays fitted when a turn changes its
    // shape; a zoomed one keeps its scale.
    if (m_fitImage && ZoomIndex == -1) {
        ZoomFactor = FitFactor();
        SetStatusPanel(5, PercentText(ZoomFactor));
    }
    LayoutZoomedImage();
}

void TForm1::ZoomImage(int direction)
{
    if (ZoomIndex == -1)
        FindZoomIndex(direction, ZoomFactor);
    else if (direction == 0 && ZoomIndex > 0)
        --ZoomIndex;
    else if (direction == 1 && ZoomIndex < kZoomSteps - 1)
        ++ZoomIndex;
    if (ZoomIndex == -1)
        return;
    ZoomFactor = static_cast<float>(ZoomTable[ZoomIndex]);
    LayoutZoomedImage();
    SetStatusPanel(5, PercentText(ZoomFactor));
    TickImageLayout();
}

void TForm1::zoominClick(TObject*) { ZoomImage(1); }
void TForm1::zoomoutClick(TObject*) { ZoomImage(0); }

void TForm1::RotateImage(int direction)
{
    if (ImageKind == 2 && PixelFormatCode == 0)
        RotateImageFast(1, direction);
    else if (ImageKind == 2 && PixelFormatCode == 1)
        RotateImageFast(3, direction);
    else if (ImageKind == 3 && PixelFormatCode == 6)
        RotateImageFast(1, direction);
    else if (ImageKind == 3 && PixelFormatCode == 7)
        RotateImageFast(2, direction);
    else
        TransformImageByPixels(direction);
}

void TForm1::RotateImageFast(int format, int direction)
{
    TScreenCursorGuard hourglass;
    img->SetAlign(alNone);
    std::swap(ImageWidth, ImageHeight);
    TBitmap& shown = *img->Picture().Bitmap();
    static constexpr TPixelFormat formats[] = {pf24bit, pf24bit, pf32bit, pf8bit};
    const TPixelFormat wanted = formats[format >= 1 && format <= 3 ? format : 1];
    // The rows are read in place when the bitmap already has the format
    // asked for; otherwise from a converted copy.
    TBitmap converted;
    TBitmap* source = &shown;
    if (shown.PixelFormat() != wanted) {
        converted.Assign(shown);
        converted.SetPixelFormat(wanted);
        source = &converted;
    }
    std::unique_ptr<TBitmap> turned = TurnedOrMirrored(*source, direction == 2 ? 2 : 1);
    TakeMovedPixels(shown, *turned);
    LayoutTransformedImage();
    ShowImageSize();
}

void TForm1::ShowImageSize() { SetStatusPanel(4, IntToStr(ImageWidth) + "x" + IntToStr(ImageHeight)); }

void TForm1::TransformImageByPixels(int operation)
{
    TScreenCursorGuard hourglass;
    if (operation == 1 || operation == 2)
        std::swap(ImageWidth, ImageHeight);
    img->SetAlign(alNone);
    // The picture's pixels move in memory to where the per-pixel copies of
    // the canvas would put them; palette bitmaps move their indices and
    // keep their colours.
    TBitmap& shown = *img->Picture().Bitmap();
    const TPixelFormat format = shown.PixelFormat();
    const bool bytes = shown.BitsPerPixel() >= 8;
    TBitmap widened;
    TBitmap* source = &shown;
    if (!bytes) {
        widened.Assign(shown);
        widened.SetPixelFormat(pf8bit);
        source = &widened;
    }
    std::unique_ptr<TBitmap> moved = TurnedOrMirrored(*source, operation);
    if (!bytes)
        moved->SetPixelFormat(format);
    TakeMovedPixels(shown, *moved);
    LayoutTransformedImage();
    // A turn exchanges the sides the status bar names.
    ShowImageSize();
}

void TForm1::rotateleftClick(TObject*) { RotateImage(1); }
void TForm1::rorateClick(TObject*) { RotateImage(2); }
void TForm1::Rotate1Click(TObject*) { RotateImage(2); }
void TForm1::updownmirrorClick(TObject*) { TransformImageByPixels(3); }
void TForm1::leftrightmirrorClick(TObject*) { TransformImageByPixels(4); }

void TForm1::AutoBestfit1Click(TObject*)
{
    m_fitImage = true;
    AutoBestfit1->SetChecked(true);
    if (!CurrentFile.empty())
        ViewCurrentFile();
}

void TForm1::ActualSize1Click(TObject*)
{
    m_fitImage = false;
    ActualSize1->SetChecked(true);
    if (!CurrentFile.empty())
        ViewCurrentFile();
}

void TForm1::ToolButton35Click(TObject*) { StepTiffPage(1); }
void TForm1::ToolButton36Click(TObject*) { StepTiffPage(-1); }

void TForm1::StepTiffPage(int direction)
{
    // Pressed while the first page of a file loads, the step waits for it,
    // since the number of pages comes with it; every press counts.
    if (!m_tiffPagesKnown) {
        if (!PictureDecoding())
            return;
        m_queuedPageSteps += direction;
        ShowLoadingNote();
        return;
    }
    // Otherwise each press moves on at once, abandoning a page still
    // loading: three presses during a load lead three pages on.
    const int target = TiffPage + direction;
    if (target < 0 || target >= TiffPageCount)
        return;
    StartImageLoad(8, target, VXFMT_TIF);
}

void TForm1::ToolButton39Click(TObject*)
{
    // One save at a time: pressed again, the button shows the save under way.
    if (m_pageSave && m_pageSave->Running()) {
        m_pageSave->ShowWindow();
        return;
    }
    if (std::unique_ptr<TPageSave> save = TPageSave::Start(CurrentFile, TiffPageCount, m_shownTiff))
        m_pageSave = std::move(save);
}

void TForm1::FinishPageSave()
{
    if (m_pageSave)
        m_pageSave->Finish();
}

void TForm1::StopPageSave() { m_pageSave.reset(); }

void TForm1::imgMouseDown(TObject*, TMouseButton, TShiftState, int x, int y)
{
    DragStartX = x;
    DragStartY = y;
}

void TForm1::imgMouseMove(TObject*, TShiftState shift, int x, int y)
{
    if (shift & ssLeft)
        PanImage(x, y, DragStartX, DragStartY, *img, *sboximg);
}

void TForm1::SaveasaJPEG1Click(TObject*)
{
    PrepareSaveDialog("Save as a JPEG", "JPEG images(*.jpg,*.jpeg)|*.jpg;*.jpeg");
    sd.DefaultExt = "jpg";
    TWriteTarget target;
    if (!ExecuteSaveDialog(target))
        return;
    TJPEGImage jpeg;
    TBitmap& shown = *img->Picture().Bitmap();
    if (shown.AlphaChannel()) {
        // A JPEG holds no transparency: the picture is laid over white.
        TBitmap flat(shown.Width(), shown.Height());
        flat.Canvas().Draw(0, 0, &shown);
        jpeg.Assign(flat);
    } else {
        jpeg.Assign(shown);
    }
    jpeg.SaveToFile(target.FileName());
    target.Written();
}

void TForm1::SaveasaBMP1Click(TObject*)
{
    PrepareSaveDialog("Save as a BMP", "BMP images(*.bmp)|*.bmp");
    sd.DefaultExt = "bmp";
    TWriteTarget target;
    if (!ExecuteSaveDialog(target))
        return;
    img->Picture().Bitmap()->SaveToFile(target.FileName());
    target.Written();
}

void TForm1::Centered1Click(TObject*) { SetWallpaper(1, *img); }
void TForm1::Tiled1Click(TObject*) { SetWallpaper(3, *img); }
void TForm1::Streched1Click(TObject*) { SetWallpaper(2, *img); }
