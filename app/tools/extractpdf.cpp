#include "extractpdf.h"

#include "commonfunc.h"
#include "filebox.h"
#include "mainwindow.h"
#include "pdftext.h"

#include "pdf/pdfdecrypt.h"
#include "pdf/pdfviewer.h"
#include "gui/writetarget.h"
#include "rtl/bytesearch.h"
#include "rtl/classes.h"
#include "rtl/filereader.h"
#include "rtl/filesave.h"
#include "rtl/threads.h"
#include "win/fileops.h"

#include <atomic>
#include <exception>
#include <initializer_list>

TfrmPDF* frmPDF = nullptr;

// One step of a run (reading the input, extracting its text) on a thread of
// its own: the input may be gigabytes, and the window answers meanwhile.
// Stop ends the step soon: the reading between two pieces, the parser's
// searches of the bytes within a window of them, the text at its next line.
class TPdfTextStep : public TThread {
public:
    using TJob = std::function<void(const std::atomic<bool>& stop)>;
    explicit TPdfTextStep(TJob job) : TThread(true), m_job(std::move(job)) {}
    ~TPdfTextStep() override
    {
        Stop();
        EndAndWait();
    }

    void Stop() { m_stop = true; }
    bool Stopped() const { return m_stop.load(); }
    std::exception_ptr Error() const { return m_error; }

protected:
    void Execute() override
    {
        const TByteSearchStop searches(m_stop);
        try {
            m_job(m_stop);
        } catch (const EAbort&) {
            m_stop = true;
        } catch (...) {
            m_error = std::current_exception();
        }
    }

private:
    TJob m_job;
    std::atomic<bool> m_stop {false};
    std::exception_ptr m_error;
};

TfrmPDF::TfrmPDF(TComponent* owner) : TForm(owner)
{
    SetUpFileToolWindow(this, "frmPDF", "Extract plain text from PDF");
    const TFileBox input = PlaceFileBox(this, 0, "Input file name(PDF):", "Edit1", "Button3");
    const TFileBox output = PlaceFileBox(this, 1, "Output file name(TXT):", "Edit2", "Button4");
    const TToolButtons buttons = PlaceToolButtons(this, "Extract", "Button1", "Button2");
    Edit1 = input.Edit;
    Button3 = input.Button;
    Edit2 = output.Edit;
    Button4 = output.Button;
    Button1 = buttons.Action;
    Button2 = buttons.Close;

    OnShow = [this](TObject* s) { FormShow(s); };
    // Closing the window in any way stops a run under way.
    OnCloseQuery = [this](TObject*, bool&) {
        if (m_step)
            m_step->Stop();
    };
    Button1->OnClick = [this](TObject* s) { Button1Click(s); };
    Button2->OnClick = [this](TObject* s) { Button2Click(s); };
    Button3->OnClick = [this](TObject* s) { Button3Click(s); };
    Button4->OnClick = [this](TObject* s) { Button4Click(s); };
}

void TfrmPDF::FormShow(TObject*)
{
    const std::string current = MainWindowCurrentFile();
    const bool pdf = AnsiLowerCase(ExtractFileExt(current)) == ".pdf";
    Edit1->SetText(pdf ? current : "");
    Edit2->SetText(pdf ? current + ".txt" : "");
}

void TfrmPDF::Button3Click(TObject*)
{
    std::string file;
    if (ChooseFileToOpen("Open a PDF", "pdf", "pdf(*.pdf)|*.pdf", file))
        Edit1->SetText(file);
}

void TfrmPDF::Button4Click(TObject*)
{
    std::string file = Edit2->Text();
    if (ChooseFileToSave("Save as a TXT", "txt", "TXT(*.txt)|*.txt", file))
        Edit2->SetText(file);
}

void TfrmPDF::SetViewerDocument(const std::string& fileName, const std::string& password)
{
    m_viewerFile = fileName;
    m_viewerPassword = password;
}

bool TfrmPDF::RunStep(const std::function<void(const std::atomic<bool>& stop)>& job)
{
    TPdfTextStep step(job);
    struct TRunning {
        TfrmPDF* form;
        TRunning(TfrmPDF* f, TPdfTextStep* s) : form(f)
        {
            form->m_step = s;
            form->ShowWorking(true);
        }
        ~TRunning()
        {
            form->m_step = nullptr;
            form->ShowWorking(false);
        }
    } running(this, &step);
    // A modal window asked to close (its close box, Escape, Close) and the
    // program's end stop the step.
    RunWhileAnswering(*this, step, [&step] { step.Stop(); });
    if (step.Error())
        std::rethrow_exception(step.Error());
    return !step.Stopped();
}

void TfrmPDF::ShowWorking(bool working)
{
    // Nothing starts a second run meanwhile; Close stays, and stops it.
    for (TControl* c : std::initializer_list<TControl*> {Edit1, Edit2, Button1, Button3, Button4})
        c->SetEnabled(!working);
}

void TfrmPDF::Button1Click(TObject*)
{
    const std::string input = Edit1->Text();
    const std::string output = Edit2->Text();
    // The input is read whole, in pieces, before the output exists: an
    // output naming the input would otherwise empty the PDF before a byte of
    // it was read, and a PDF that another program cuts short meanwhile ends
    // the extraction with a message and no output.
    // The file stays open for the run, so that a change made to it
    // meanwhile (another program writing it where it lies) is seen at the
    // end: the text would be a mix of two versions.
    TFileReader source;
    std::string pdf;
    try {
        source.OpenOrRaise(input);
        if (!RunStep([&](const std::atomic<bool>& stop) { pdf = source.ReadAll(&stop); }))
            return;
    } catch (const EFOpenError&) {
        ShowMessage("Unable to open the input file!");
        return;
    } catch (const Exception& e) {
        ShowMessage("Unable to read the input file!\n" + e.Message());
        return;
    }
    if (IsSameFile(input, output)) {
        ShowMessage("The output file must not be the input file!");
        return;
    }
    TWriteTarget target;
    if (target.Ask(output, "Extract plain text from PDF") != IDYES)
        return;
    if (output.empty()) {
        ShowMessage("Unable to create the output file!\nNo output file name was given.");
        return;
    }
    std::unique_ptr<TAtomicFileWriter> out;
    try {
        out = std::make_unique<TAtomicFileWriter>(output);
    } catch (const EFCreateError& e) {
        // The system's reason, as every other writer gives it: a folder the
        // user may not write, a missing folder, a read-only disk.
        ShowMessage("Unable to create the output file!\n" + e.Message());
        return;
    }
    std::uint64_t written = 0;
    std::atomic<bool> const* running = nullptr;
    const auto write = [&](std::string_view text) {
        if (running && running->load())
            throw EAbort("The extraction was stopped.");
        written += text.size();
        out->Write(text);
    };
    // The text of a document's bytes, on the step's thread; false when
    // the run was stopped, and then nothing is written.
    const auto extract = [&](const std::string& bytes, TPdfTextResult& result) {
        return RunStep([&](const std::atomic<bool>& stop) {
            running = &stop;
            result = ExtractPdfText(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), write);
            running = nullptr;
        });
    };
    bool cut = false;
    try {
        const TScreenCursorGuard busy;
        TPdfTextResult result;
        if (!extract(pdf, result))
            return;
        if (result.Encrypted) {
            // Decrypted first, then read as a plain copy is, so the same
            // pages give the same text: with the password the viewer opened
            // this document with, else an empty one (a document that only
            // restricts what may be done), else the user's, asked for again
            // while it is wrong.
            std::string password = !m_viewerFile.empty() && IsSameFile(m_viewerFile, input) ? m_viewerPassword : "";
            std::string plain;
            int code = PdfDecryptedCopy(pdf, password, plain);
            for (bool wrong = false; code == TPdfViewerOcx::kLocked; wrong = true) {
                password.clear();
                if (!Application->Prompts().PasswordQuery(
                        "PASSWORD", wrong ? "The password is wrong. Type it again:" : "password", password))
                    break;
                code = PdfDecryptedCopy(pdf, password, plain);
            }
            if (code == TPdfViewerOcx::kLocked) {
                ShowMessage("The PDF file is encrypted and the password does not open it: no text was extracted.");
                return;
            }
            if (code != TPdfViewerOcx::kOpened) {
                ShowMessage("The PDF file is encrypted and cannot be read: no text was extracted.");
                return;
            }
            std::string().swap(pdf);
            if (!extract(plain, result))
                return;
        }
        // The document's bytes, gigabytes perhaps, go before anything is said.
        std::string().swap(pdf);
        cut = result.Cut;
        if (source.Changed()) {
            ShowMessage("The PDF file changed while its text was extracted: no text file was written.");
            return;
        }
        if (written == 0) {
            ShowMessage("No text was found in the PDF file: no text file was written.");
            return;
        }
        out->Commit();
        target.Written();
    } catch (const EFCreateError& e) {
        // Nothing of a half-written text stays behind.
        ShowMessage("Unable to write the output file!\n" + e.Message());
        return;
    }
    ShowMessage(cut ? "Extract OK!\nSome page content was too large: its text was cut." : "Extract OK!");
}

void TfrmPDF::Button2Click(TObject*) { Close(); }
