// The PDF viewer: opening a document (with its password), the PDF status
// bar, and the commands of the PDF tool bar and menu.
#include "mainform.h"

#include "pdf/pdfviewer.h"
#include "tools/extractpdf.h"

#include "rtl/unicode.h"

#include <cmath>

void TForm1::ViewPdf()
{
    PanelPdf->BringToFront();
    try {
        // The document is read on a worker thread: a large or damaged file
        // (which the library reads whole) no longer holds the window. The
        // status bar names the file meanwhile, the control says it opens.
        ShowFileInfo(CurrentFile);
        OpenPdf(CurrentFile, "", false);
    } catch (...) {
        ShowStatusMessage("Failed to view the file!Error Code=0");
    }
}

void TForm1::OpenPdf(const std::string& path, const std::string& password, bool passwordGiven)
{
    pv->OpenAsync(path, password, password, [this, path, passwordGiven](int r) { PdfOpened(path, passwordGiven, r); });
    // The status follows the control, which closed the document shown
    // before: no page count of that one stays behind.
    ShowPdfStatus();
    sbpdf->SetPanelText(0, "Opening...");
}

void TForm1::PdfOpened(const std::string& path, bool passwordGiven, int r)
{
    ShowPdfStatus();
    if (r == TPdfViewerOcx::kLocked) {
        // While the password is asked for, the status bar names the locked
        // file. A wrong one is asked for again, saying so, until the right
        // one comes or the question is cancelled.
        ShowFileInfo(path);
        std::string password;
        if (!Application->Prompts().PasswordQuery(
                "PASSWORD", passwordGiven ? "The password is wrong. Type it again:" : "password", password)) {
            ShowStatusMessage("Password wrong or the file is corrupt.Error Code=" + IntToStr(r));
            return;
        }
        OpenPdf(path, password, true);
        return;
    }
    if (r < 0) {
        ShowStatusMessage("Failed to view this file! Error Code=" + IntToStr(r));
        return;
    }
    ShowFileInfo(path);
    RepeatShownFileChange();
}

void TForm1::PdfFileChanged()
{
    // Only while the document is the one on view.
    if (m_previewMode != 0 || pv->FileName() != CurrentFile || pv->PageCount() == 0)
        return;
    ShowStatusMessage("The file changed on the disk while it was shown: pages read from now on may be wrong or "
                      "blank. Choose it again to see it as it is now.");
}

void TForm1::AbandonPdfOpen()
{
    if (pv && pv->Opening())
        pv->Close();
}

void TForm1::FinishPdfOpen()
{
    // A password asked for again opens once more: wait for that one too.
    while (pv && pv->Opening())
        pv->FinishOpen();
}

void TForm1::ShowPdfStatus()
{
    sbpdf->SetPanelText(0, IntToStr(pv->CurrentPageNo()) + "/" + IntToStr(pv->PageCount()) + " pages");
    sbpdf->SetPanelText(1, "zoom:" + IntToStr(static_cast<long long>(std::trunc(pv->Scale() * 100))) + "%");
    // The page box shows the page of the document shown, ready to be typed over.
    Edit2->SetText(pv->PageCount() > 0 ? IntToStr(pv->CurrentPageNo()) : std::string());
}

// ---- tool bar -------------------------------------------------------------------------------

void TForm1::ToolButton14Click(TObject*)
{
    pv->ZoomIn();
    ShowPdfStatus();
}

void TForm1::ToolButton15Click(TObject*)
{
    pv->ZoomOut();
    ShowPdfStatus();
}

void TForm1::ToolButton3Click(TObject*)
{
    pv->GotoFirst();
    ShowPdfStatus();
}

void TForm1::ToolButton11Click(TObject*)
{
    pv->GotoPrev();
    ShowPdfStatus();
}

void TForm1::ToolButton12Click(TObject*)
{
    pv->GotoNext();
    ShowPdfStatus();
}

void TForm1::ToolButton13Click(TObject*)
{
    pv->GotoLast();
    ShowPdfStatus();
}

void TForm1::ToolButton16Click(TObject*) { pv->SetWorkMode(1); }

void TForm1::ToolButton17Click(TObject*) { pv->SetWorkMode(0); }

void TForm1::ToolButton19Click(TObject*)
{
    pv->FitActualSize();
    ShowPdfStatus();
}

void TForm1::ToolButton23Click(TObject*)
{
    pv->FitWidth();
    ShowPdfStatus();
}

void TForm1::ToolButton46Click(TObject*)
{
    pv->FitWindow();
    ShowPdfStatus();
}

void TForm1::ToolButton18Click(TObject*)
{
    std::string text;
    if (!InputQuery("Find", "Find String", text) || text.empty())
        return;
    // Searched on a worker: the window answers meanwhile, and the PDF
    // status bar says the search runs until it ends.
    sbpdf->SetPanelText(0, "Searching...");
    pv->Find(text, [this](bool found) {
        ShowPdfStatus();
        if (!found)
            Application->MessageBox("No found!", "Find", MB_OK | MB_ICONINFORMATION);
    });
}

void TForm1::ToolButton20Click(TObject*)
{
    int page = 0;
    if (TryStrToInt(Edit2->Text(), page))
        pv->Goto(page);
    ShowPdfStatus();
}

// ---- menu -----------------------------------------------------------------------------------

void TForm1::Rotate2Click(TObject*)
{
    pv->SetRotate(90);
    pv->Refresh();
}

void TForm1::Rotate901Click(TObject*)
{
    pv->SetRotate(-90);
    pv->Refresh();
}

void TForm1::Rotate1801Click(TObject*)
{
    pv->SetRotate(180);
    pv->Refresh();
}

void TForm1::Norotate1Click(TObject*)
{
    pv->SetRotate(0);
    pv->Refresh();
}

void TForm1::SelectAll2Click(TObject*) { pv->SelectAll(); }

void TForm1::Copy2Click(TObject*)
{
    if (pv->CanCopy() == 0) {
        ShowMessage("This document can not be copied.");
        return;
    }
    const std::string text = Utf16ToUtf8(pv->GetSelectedText());
    if (text.empty())
        return;
    // Through a hidden edit of the window: text set, all selected, copied.
    auto* edit = new TMemo(this);
    edit->Hide();
    edit->SetParent(this);
    edit->SetText(text);
    edit->SelectAll();
    edit->CopyToClipboard();
    delete edit;
}

void TForm1::ExtracttextfromPDF2Click(TObject*)
{
    if (pv->CanCopy() == 0) {
        ShowMessage("This document is not permitted to be copied.\nSo we can not get the text.");
        return;
    }
    if (frmPDF) {
        frmPDF->SetViewerDocument(pv->FileName(), pv->Password());
        frmPDF->ShowModal();
    }
}

void TForm1::ExtracttextfromPDF1Click(TObject* sender) { ExtracttextfromPDF2Click(sender); }

void TForm1::Clearselect1Click(TObject*) { pv->ClearSelect(); }

void TForm1::Clearfindresult1Click(TObject*) { pv->ClearResult(); }

void TForm1::Print1Click(TObject*) { pv->PrintSetup(); }
