// The glib binding's headers first: GLib names struct fields after words
// that Qt's headers make macros of.
#include <poppler.h>
#include <cairo-pdf.h>
#include <cairo.h>

#include "pdfprint.h"
#include "pdfdecrypt.h"
#include "printqueue.h"

#include "rtl/filesave.h"
#include "rtl/sysutils.h"

#include <poppler-qt6.h>

#include <QByteArray>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

template <typename T, void (*Free)(T*)>
struct TFreeWith {
    void operator()(T* p) const
    {
        if (p)
            Free(p);
    }
};
void UnrefObject(void* p) { g_object_unref(p); }
using TPopplerDocument = std::unique_ptr<PopplerDocument, TFreeWith<void, UnrefObject>>;
using TPopplerPage = std::unique_ptr<PopplerPage, TFreeWith<void, UnrefObject>>;
using TSurface = std::unique_ptr<cairo_surface_t, TFreeWith<cairo_surface_t, cairo_surface_destroy>>;
using TCairo = std::unique_ptr<cairo_t, TFreeWith<cairo_t, cairo_destroy>>;

// Where the cairo PDF surface's bytes go: the file being saved, or the
// print system's spool file. The first failure is kept and ends the writes.
class TPrintOutput {
public:
    virtual ~TPrintOutput() = default;
    static cairo_status_t Write(void* closure, const unsigned char* data, unsigned int length)
    {
        auto* self = static_cast<TPrintOutput*>(closure);
        if (!self->m_error.empty())
            return CAIRO_STATUS_WRITE_ERROR;
        try {
            self->Put(reinterpret_cast<const char*>(data), length);
        } catch (const std::exception& e) {
            self->m_error = e.what();
        }
        return self->m_error.empty() ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
    }
    const std::string& Error() const { return m_error; }
    // Puts bytes made elsewhere.
    void PutAll(const std::string& bytes) { Write(this, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned int>(bytes.size())); }

protected:
    virtual void Put(const char* data, size_t length) = 0;
    std::string m_error;
};

// The user's file, written whole beside its name and put in place only when
// every page is in it (TAtomicFileWriter): a print stopped or failed leaves
// the file as it was.
class TFileOutput : public TPrintOutput {
public:
    explicit TFileOutput(const std::string& name) : m_writer(name) {}
    void Commit() { m_writer.Commit(); }

private:
    void Put(const char* data, size_t length) override { m_writer.Write(std::string_view(data, length)); }
    TAtomicFileWriter m_writer;
};

// A private file in the temporary folder that the print system is given,
// removed when the job ends.
class TSpoolOutput : public TPrintOutput {
public:
    TSpoolOutput()
    {
        const char* tmp = std::getenv("TMPDIR");
        m_name = std::string(tmp && *tmp ? tmp : "/tmp") + "/vistrel-print-XXXXXX";
        m_fd = ::mkostemp(m_name.data(), O_CLOEXEC);
        if (m_fd < 0)
            m_error = "No file can be made for the printer: " + std::string(std::strerror(errno));
    }
    ~TSpoolOutput() override
    {
        if (m_fd >= 0) {
            ::close(m_fd);
            ::unlink(m_name.c_str());
        }
    }
    const std::string& Name() const { return m_name; }

private:
    void Put(const char* data, size_t length) override
    {
        while (length > 0) {
            const ssize_t n = ::write(m_fd, data, length);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                throw std::runtime_error("The file for the printer cannot be written: " + std::string(std::strerror(errno)));
            data += n;
            length -= static_cast<size_t>(n);
        }
    }
    std::string m_name;
    int m_fd = -1;
};

// A whole file in memory, for the work done on it before it is written.
class TMemoryOutput : public TPrintOutput {
public:
    const std::string& Bytes() const { return m_bytes; }

private:
    void Put(const char* data, size_t length) override { m_bytes.append(data, length); }
    std::string m_bytes;
};

// Turns the page of size w x h (points, as the document shows it) by
// rotation degrees clockwise onto a surface of the turned size.
void Turn(cairo_t* cr, int rotation, double w, double h)
{
    switch (rotation) {
    case 90:
        cairo_translate(cr, h, 0);
        cairo_rotate(cr, M_PI / 2);
        break;
    case 180:
        cairo_translate(cr, w, h);
        cairo_rotate(cr, M_PI);
        break;
    case 270:
        cairo_translate(cr, 0, w);
        cairo_rotate(cr, -M_PI / 2);
        break;
    default:
        break;
    }
}

// A PDF of one empty page, with its cross-reference table.
QByteArray OnePageDocument()
{
    std::string pdf = "%PDF-1.4\n";
    const char* const objects[] = {"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
        "<</Type/Page/Parent 2 0 R/MediaBox[0 0 1 1]>>"};
    std::string table = "xref\n0 4\n0000000000 65535 f \n";
    for (size_t i = 0; i < std::size(objects); ++i) {
        char entry[24];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", pdf.size());
        table += entry;
        pdf += std::to_string(i + 1) + " 0 obj" + objects[i] + "endobj\n";
    }
    const size_t at = pdf.size();
    pdf += table + "trailer<</Size 4/Root 1 0 R>>\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
    return QByteArray(pdf.data(), static_cast<qsizetype>(pdf.size()));
}

// The options a printer is handed with the pages: the dialog's own for the
// queue, then the choices a printer carries out itself (copies, their
// collation, the order of the sheets, colour), which the job does not lay
// out in the file it sends.
std::vector<std::pair<std::string, std::string>> PrinterJobOptions(const TPdfPrintSettings& s)
{
    std::vector<std::pair<std::string, std::string>> options = s.PrinterOptions;
    options.emplace_back("copies", std::to_string(std::max(1, s.Copies)));
    options.emplace_back("multiple-document-handling",
        s.Collate ? "separate-documents-collated-copies" : "separate-documents-uncollated-copies");
    options.emplace_back("collate", s.Collate ? "true" : "false");
    options.emplace_back("outputorder", s.Reverse ? "reverse" : "normal");
    if (s.Grayscale)
        options.emplace_back("print-color-mode", "monochrome");
    return options;
}

} // namespace

TSheetPlace PlaceOnSheet(const TPrintSheet& sheet, double w, double h)
{
    TSheetPlace place;
    const double roomW = sheet.Width - sheet.Left - sheet.Right;
    const double roomH = sheet.Height - sheet.Top - sheet.Bottom;
    if (roomW < 1 || roomH < 1 || w <= 0 || h <= 0)
        return place;
    place.Scale = std::min({1.0, roomW / w, roomH / h});
    place.X = sheet.Left + (roomW - w * place.Scale) / 2;
    place.Y = sheet.Top + (roomH - h * place.Scale) / 2;
    return place;
}

std::vector<int> PrintSequence(const TPdfPrintSettings& settings)
{
    std::vector<int> copy = settings.Pages;
    if (settings.Reverse)
        std::reverse(copy.begin(), copy.end());
    const size_t copies = static_cast<size_t>(std::max(1, settings.Copies));
    std::vector<int> out;
    out.reserve(copy.size() * copies);
    if (settings.Collate) {
        for (size_t c = 0; c < copies; ++c)
            out.insert(out.end(), copy.begin(), copy.end());
    } else {
        for (const int page : copy)
            out.insert(out.end(), copies, page);
    }
    return out;
}

TPdfPrintJob::TPdfPrintJob(int fd, std::string password, TPdfPrintSettings settings, std::function<void()> progressed)
    : m_password(std::move(password)), m_settings(std::move(settings)),
      // A printer makes the copies and the order itself, told so.
      m_sequence(m_settings.OutputFile.empty() ? m_settings.Pages : PrintSequence(m_settings)),
      m_progressed(std::move(progressed))
{
    m_worker = std::thread([this, fd] {
        try {
            Run(fd);
        } catch (const std::exception& e) {
            Fail(e.what());
        }
        m_done.store(true);
        if (m_progressed)
            m_progressed();
    });
}

TPdfPrintJob::~TPdfPrintJob()
{
    Cancel();
    if (m_worker.joinable())
        m_worker.join();
}

std::string TPdfPrintJob::Error() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_error;
}

void TPdfPrintJob::Fail(const std::string& error)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_error = error;
}

void TPdfPrintJob::Run(int fd)
{
    // Poppler's Qt binding makes the library's global settings with its
    // first document and drops them with its last, where the glib binding
    // that prints only makes them when there are none: a document of the
    // Qt binding held for the job's life keeps them while its pages print.
    const std::unique_ptr<Poppler::Document> keepSettings = Poppler::Document::loadFromData(OnePageDocument());

    // A document of the job's own, read from its own descriptor (which the
    // document takes), with cairo's output for printing: fonts embedded once
    // as subsets, text kept as text, pictures at their own resolution.
    GError* error = nullptr;
    TPopplerDocument doc(poppler_document_new_from_fd(fd, m_password.c_str(), &error));
    if (!doc) {
        if (error)
            g_error_free(error);
        Fail("The document can no longer be read.");
        return;
    }

    // A printer that cannot take the job is said before any page is made.
    if (m_settings.OutputFile.empty()) {
        const std::string refusal = RefusalOf(m_settings.PrinterName, AskPrinter(m_settings.PrinterName));
        if (!refusal.empty()) {
            Fail(refusal);
            return;
        }
    }

    std::unique_ptr<TFileOutput> file;
    std::unique_ptr<TSpoolOutput> spool;
    TPrintOutput* output = nullptr;
    if (!m_settings.OutputFile.empty()) {
        file = std::make_unique<TFileOutput>(m_settings.OutputFile);
        output = file.get();
    } else {
        spool = std::make_unique<TSpoolOutput>();
        if (!spool->Error().empty()) {
            Fail(spool->Error());
            return;
        }
        output = spool.get();
    }
    // A file printed from a document that forbids copying its text forbids
    // it too, as the document does: it is made in memory and encrypted with
    // that rule before it is written.
    const bool copyingForbidden = file && !(poppler_document_get_permissions(doc.get()) & POPPLER_PERMISSIONS_OK_TO_COPY);
    TMemoryOutput memory;
    TPrintOutput* const drawn = copyingForbidden ? &memory : output;
    TSurface surface(cairo_pdf_surface_create_for_stream(&TPrintOutput::Write, drawn, 612, 792));
    if (!m_settings.Title.empty())
        cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_TITLE, m_settings.Title.c_str());
    const bool sideways = m_settings.Rotation == 90 || m_settings.Rotation == 270;
    for (size_t n = 0; n < m_sequence.size() && !m_cancel.load(); ++n) {
        TPopplerPage page(poppler_document_get_page(doc.get(), m_sequence[n] - 1));
        double w = 0, h = 0;
        if (page)
            poppler_page_get_size(page.get(), &w, &h);
        const bool usable = w >= 1 && h >= 1 && w < 1e6 && h < 1e6;
        if (!usable)
            w = 612, h = 792;
        // The page turned as the view shows it.
        const double turnedW = sideways ? h : w, turnedH = sideways ? w : h;
        const TPrintSheet& sheet = m_settings.Sheet;
        // Each page on the printer's paper inside its margins, or into a
        // file as a sheet of its own size.
        TSheetPlace place {0, 0, 1};
        if (sheet.Given()) {
            place = PlaceOnSheet(sheet, turnedW, turnedH);
            if (place.Scale <= 0) {
                Fail("The margins chosen leave no room on the paper for the page.");
                return;
            }
            cairo_pdf_surface_set_size(surface.get(), sheet.Width, sheet.Height);
        } else {
            cairo_pdf_surface_set_size(surface.get(), turnedW, turnedH);
        }
        TCairo cr(cairo_create(surface.get()));
        if (m_settings.Grayscale) {
            // Paper white under the page, then every colour's saturation
            // taken away: the page's greys as the printer's mono mode gives
            // them, its text still text.
            cairo_set_source_rgb(cr.get(), 1, 1, 1);
            cairo_paint(cr.get());
        }
        cairo_translate(cr.get(), place.X, place.Y);
        cairo_scale(cr.get(), place.Scale, place.Scale);
        // What a page draws beyond its box stays off the margins.
        cairo_rectangle(cr.get(), 0, 0, turnedW, turnedH);
        cairo_clip(cr.get());
        Turn(cr.get(), m_settings.Rotation, w, h);
        if (page && usable)
            poppler_page_render_for_printing(page.get(), cr.get());
        if (m_settings.Grayscale) {
            cairo_identity_matrix(cr.get());
            cairo_set_operator(cr.get(), CAIRO_OPERATOR_HSL_SATURATION);
            cairo_set_source_rgb(cr.get(), 0.5, 0.5, 0.5);
            cairo_paint(cr.get());
        }
        cairo_show_page(cr.get());
        if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) {
            Fail(!drawn->Error().empty() ? drawn->Error() : cairo_status_to_string(cairo_status(cr.get())));
            return;
        }
        m_printed.store(static_cast<int>(n + 1));
        if (m_progressed)
            m_progressed();
    }
    if (m_cancel.load())
        return;
    cairo_surface_finish(surface.get());
    if (copyingForbidden && cairo_surface_status(surface.get()) == CAIRO_STATUS_SUCCESS)
        output->PutAll(PdfForbiddingCopying(memory.Bytes()));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS || !output->Error().empty()) {
        Fail(!output->Error().empty() ? output->Error() : cairo_status_to_string(cairo_surface_status(surface.get())));
        return;
    }
    if (file) {
        file->Commit();
        return;
    }
    const int job = SubmitPrintFile(m_settings.PrinterName, spool->Name(),
        m_settings.Title.empty() ? "Document" : m_settings.Title, PrinterJobOptions(m_settings));
    m_queueJob.store(job);
    // A stopped printer keeps the job without printing it: the user hears
    // that nothing comes out until the printer is started again.
    const TPrinterState state = AskPrinter(m_settings.PrinterName);
    if (state.Stopped) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_notice = "The printer \"" + m_settings.PrinterName + "\" is stopped"
            + (state.Message.empty() ? "" : " (" + state.Message + ")") + ": the document waits in its queue as job "
            + std::to_string(job) + " until the printer is started again.";
    }
}

std::string TPdfPrintJob::Notice() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_notice;
}
