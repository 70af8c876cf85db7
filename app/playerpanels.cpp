// The panels of the preview area that outside components fill: the web
// browser, the PDF viewer with its tool bar, menu and status bar, the Flash
// panel, the RealAudio control, the video window of the media player and
// the OLE container.
#include "mainform.h"

#include "panelparts.h"

#include "media/mplayer.h"
#include "ole/olectrls.h"
#include "pdf/pdfviewer.h"
#include "web/webbrowser.h"

namespace {

// Makes a scroll box for the form, named, in the given colour and filling its parent; the caller
// then places a player control inside it.
TScrollBox* FillingScrollBox(TForm* form, TWinControl* parent, const std::string& name, TColor color)
{
    auto* box = new TScrollBox(form);
    box->SetName(name);
    box->SetAlign(alClient);
    box->SetColor(color);
    box->SetParent(parent);
    return box;
}

// Names a button made by PanelButton; the style defaults to a plain button, and the Select and
// Drag buttons pass tbsCheck instead.
TToolButton* PdfButton(TForm* form, TToolBar* bar, const std::string& name, const std::string& caption,
    const std::string& hint, TNotifyEvent onClick, TToolButtonStyle style = TToolButtonStyle::tbsButton)
{
    TToolButton* b = PanelButton(form, bar, caption, hint, std::move(onClick), style);
    b->SetName(name);
    return b;
}

} // namespace

void TForm1::CreatePlayerPanels()
{
    // The web browser fills Panelbs; ViewHtml brings that panel forward and navigates it to the
    // current file.
    Panelbs = PreviewPanel(this, pcontent, "Panelbs");
    bs = new TCppWebBrowser(this);
    bs->SetName("bs");
    bs->SetAlign(alClient);
    bs->SetParent(Panelbs);

    PanelPdf = PreviewPanel(this, pcontent, "PanelPdf");
    // This one menu serves both the Misc drop-down and the viewer's right click (pv->PopupMenu
    // below), so the two reach the same handlers.
    PopupMenuPdf = new TPopupMenu(this);
    PopupMenuPdf->SetName("PopupMenuPdf");
    Rotate2 = PopupItem(this, PopupMenuPdf, "Rotate 90", [this](TObject* s) { Rotate2Click(s); });
    Rotate901 = PopupItem(this, PopupMenuPdf, "Rotate -90", [this](TObject* s) { Rotate901Click(s); });
    Rotate1801 = PopupItem(this, PopupMenuPdf, "Rotate 180", [this](TObject* s) { Rotate1801Click(s); });
    Norotate1 = PopupItem(this, PopupMenuPdf, "No rotate", [this](TObject* s) { Norotate1Click(s); });
    // A "-" caption with no handler makes a separator between the groups of items.
    PopupItem(this, PopupMenuPdf, "-", {});
    SelectAll2 = PopupItem(this, PopupMenuPdf, "Select All Text", [this](TObject* s) { SelectAll2Click(s); });
    Copy2 = PopupItem(this, PopupMenuPdf, "Copy", [this](TObject* s) { Copy2Click(s); });
    Clearselect1 = PopupItem(this, PopupMenuPdf, "Clear select", [this](TObject* s) { Clearselect1Click(s); });
    Clearfindresult1 = PopupItem(this, PopupMenuPdf, "Clear found result",
        [this](TObject* s) { Clearfindresult1Click(s); });
    PopupItem(this, PopupMenuPdf, "-", {});
    Print1 = PopupItem(this, PopupMenuPdf, "Print ...", [this](TObject* s) { Print1Click(s); });
    ExtracttextfromPDF2 = PopupItem(this, PopupMenuPdf, "Extract text from Pdf file...",
        [this](TObject* s) { ExtracttextfromPDF2Click(s); });

    tbpdf = PanelToolBar(this, PanelPdf, "tbpdf");
    TToolButton* misc = PdfButton(this, tbpdf, "ToolButton1", "Misc", "misc", {}, TToolButtonStyle::tbsDropDown);
    // The button is made with no handler, then given the menu and a click that opens it below the
    // button, so a click on the face, not only the arrow, shows the menu.
    misc->DropdownMenu = PopupMenuPdf;
    misc->OnClick = [this, misc](TObject*) { PopupBelow(PopupMenuPdf, misc); };
    ToolButton14 = PdfButton(this, tbpdf, "ToolButton14", "Zoom in", "zoom in", [this](TObject* s) { ToolButton14Click(s); });
    ToolButton15 = PdfButton(this, tbpdf, "ToolButton15", "Zoom out", "zoom out", [this](TObject* s) { ToolButton15Click(s); });
    ToolButton3 = PdfButton(this, tbpdf, "ToolButton3", "|<", "first page", [this](TObject* s) { ToolButton3Click(s); });
    ToolButton11 = PdfButton(this, tbpdf, "ToolButton11", "<", "previous page", [this](TObject* s) { ToolButton11Click(s); });
    ToolButton12 = PdfButton(this, tbpdf, "ToolButton12", ">", "next page", [this](TObject* s) { ToolButton12Click(s); });
    ToolButton13 = PdfButton(this, tbpdf, "ToolButton13", ">|", "last page", [this](TObject* s) { ToolButton13Click(s); });
    ToolButton16 = PdfButton(this, tbpdf, "ToolButton16", "Select", "select mode",
        [this](TObject* s) { ToolButton16Click(s); }, TToolButtonStyle::tbsCheck);
    ToolButton17 = PdfButton(this, tbpdf, "ToolButton17", "Drag", "drag mode",
        [this](TObject* s) { ToolButton17Click(s); }, TToolButtonStyle::tbsCheck);
    // Grouped check buttons act as one choice: pressing Select releases Drag, and the other way
    // round.
    ToolButton16->Grouped = true;
    ToolButton17->Grouped = true;
    // The bar starts with drag mode pressed.
    ToolButton17->SetDown(true);
    ToolButton19 = PdfButton(this, tbpdf, "ToolButton19", "100%", "Actual size", [this](TObject* s) { ToolButton19Click(s); });
    ToolButton23 = PdfButton(this, tbpdf, "ToolButton23", "Width", "Fit Width", [this](TObject* s) { ToolButton23Click(s); });
    ToolButton46 = PdfButton(this, tbpdf, "ToolButton46", "Height", "Fit Height", [this](TObject* s) { ToolButton46Click(s); });
    ToolButton18 = PdfButton(this, tbpdf, "ToolButton18", "Find", "Find text", [this](TObject* s) { ToolButton18Click(s); });
    ToolButton20 = PdfButton(this, tbpdf, "ToolButton20", "Goto ", "Goto ", [this](TObject* s) { ToolButton20Click(s); });
    Edit2 = new TEdit(this);
    Edit2->SetName("Edit2");
    Edit2->SetBounds(0, 0, 40, 22);
    Edit2->SetParent(tbpdf);
    // Enter in the page box goes to the page typed, as "Goto " does.
    Edit2->OnKeyDown = [this](TObject* sender, WORD& key, TShiftState shift) {
        // Only a bare Enter counts; with Shift, Alt or Ctrl held the key is left alone. Setting
        // key to 0 keeps the box from handling the Enter itself.
        if (key == VK_RETURN && !(shift & (ssShift | ssAlt | ssCtrl))) {
            key = 0;
            ToolButton20Click(sender);
        }
    };

    sbpdf = new TStatusBar(this);
    sbpdf->SetName("sbpdf");
    sbpdf->SetParent(PanelPdf);
    sbpdf->SetPanelCount(2);
    sbpdf->SetPanelWidth(0, 100);
    sbpdf->SetPanelWidth(1, 50);
    // The viewer sits in its own inner panel, PanelPdf2, inside PanelPdf, beside the tool bar and
    // status bar.
    PanelPdf2 = PreviewPanel(this, PanelPdf, "PanelPdf2");
    pv = new TPdfViewerOcx(this);
    pv->SetName("pv");
    pv->SetAlign(alClient);
    pv->SetParent(PanelPdf2);
    pv->PopupMenu = PopupMenuPdf;
    // The page counter and the page box follow the page shown, however it
    // came into view.
    pv->OnPageChange = [this](TObject*) { ShowPdfStatus(); };
    pv->OnFileChanged = [this](TObject*) { PdfFileChanged(); };
    // What became of a print job is said in the status bar.
    pv->OnPrintStatus = [this](const std::string& words) { ShowStatusMessage(words); };
    // Ctrl+C copies the selection as the menu's "Copy" does.
    pv->OnKeyDown = [this](TObject* sender, WORD& key, TShiftState shift) {
        // Only Ctrl+C without Alt or Shift copies; zeroing key stops the viewer from handling the
        // same keystroke again.
        if (key == 'C' && (shift & ssCtrl) && !(shift & (ssAlt | ssShift))) {
            key = 0;
            Copy2Click(sender);
        }
    };

    // The panel stays empty here: ViewFlash makes the Flash control on its first use and sets this
    // panel as its parent.
    PanelFlash = PreviewPanel(this, pcontent, "PanelFlash");

    ScrollBoxReal = FillingScrollBox(this, pcontent, "ScrollBoxReal", clBtnFace);
    real = new TRealAudio(this);
    real->SetName("real");
    real->SetAlign(alClient);
    real->SetParent(ScrollBoxReal);
    // The control stays hidden until ViewRealAudio calls Show as it hands the control a file.
    real->Hide();
    // The handlers read the source and the message from the control when the event fires, so they
    // name the file that failed even after the view has moved on.
    real->OnFailure = [this](TObject*) { PlaybackFailed(real->Source(), real->ErrorMessage()); };
    real->OnEndedShort = [this](TObject*) { PlaybackEndedShort(real->Source(), real->EndedShortMessage()); };
    real->OnEnded = [this](TObject*) { PlaybackEnded(); };
    // Both players share MediaOpened and MediaOpenWaits; these tell the players apart by the
    // sender, comparing it with real.
    real->OnOpened = [this](TObject* sender) { MediaOpened(sender); };
    real->OnOpenWaits = [this](TObject* sender) { MediaOpenWaits(sender); };

    ScrollAvi = FillingScrollBox(this, pcontent, "ScrollAvi", clBlack);
    Panel1 = PreviewPanel(this, ScrollAvi, "Panel1", clBlack);
    // The media player gets no parent here; for a video, PlayMedia gives it Panel1 as its display
    // before the file is opened.
    mp = new TMediaPlayer(this);
    mp->SetName("mp");
    // For mp the file is named by FileName, read when the event fires, which during a playlist is
    // the entry being played.
    mp->OnFailure = [this](TObject*) { PlaybackFailed(mp->FileName, mp->ErrorMessage()); };
    mp->OnEndedShort = [this](TObject*) { PlaybackEndedShort(mp->FileName, mp->EndedShortMessage()); };
    mp->OnEnded = [this](TObject*) { PlaybackEnded(); };
    mp->OnOpened = [this](TObject* sender) { MediaOpened(sender); };
    mp->OnOpenWaits = [this](TObject* sender) { MediaOpenWaits(sender); };

    sbox = FillingScrollBox(this, pcontent, "sbox", clWhite);
    // The OLE container sits in a white scroll box; ViewOleDocument brings it forward once a
    // document is made from the current file.
    ole = new TOleContainer(this);
    ole->SetName("ole");
    ole->SetHint("DoubleClick to view  the  whole  document.");
    ole->SetParent(sbox);
    // A conversion error is reported as the current file's, since EndOtherOleConversion destroys
    // any other document's conversion before another view.
    ole->OnObjectError = [this](TObject*, const EOleSysError& error) { OleObjectError(error); };
}
