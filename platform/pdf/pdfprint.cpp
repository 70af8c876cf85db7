#include "pdfprint.h"
#include "pdfdocument.h"

#include "rtl/filesave.h"
#include "rtl/sysutils.h"

#include <QBuffer>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>

#include <algorithm>

namespace {

// The resolution of a printed file's coordinates (its vectors do not depend
// on it; what Poppler must rasterise, such as soft masks, does).
constexpr int kFileDpi = 300;
// The invisible text layer is drawn in this size and scaled onto each word.
constexpr int kTextLayerPixels = 100;

// Maps the page's points (unrotated) onto area, turned by rotation and
// scaled to fit as the page is rendered.
QTransform PageToArea(const QSizeF& page, int rotation, const QRectF& area, double scale)
{
    const bool sideways = rotation == 90 || rotation == 270;
    const QSizeF shown = sideways ? page.transposed() : page;
    QTransform t;
    t.translate(area.left() + shown.width() * scale / 2, area.top() + shown.height() * scale / 2);
    t.rotate(rotation);
    t.scale(scale, scale);
    t.translate(-page.width() / 2, -page.height() / 2);
    return t;
}

// The words Poppler reads on the page, drawn where they stand in a
// transparent pen: invisible, but text to a reader of the printed file.
void DrawTextLayer(QPainter& painter, Poppler::Page& page, const QTransform& toArea)
{
    QFont font(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    font.setPixelSize(kTextLayerPixels);
    const QFontMetricsF metrics(font);
    painter.save();
    painter.setFont(font);
    painter.setPen(QColor(0, 0, 0, 0));
    for (const std::unique_ptr<Poppler::TextBox>& box : page.textList()) {
        const QRectF r = box->boundingBox();
        const QString text = box->text();
        const double advance = metrics.horizontalAdvance(text);
        if (text.isEmpty() || advance <= 0 || r.width() <= 0 || r.height() <= 0)
            continue;
        QTransform word;
        word.translate(r.left(), r.top());
        word.scale(r.width() / advance, r.height() / (metrics.ascent() + metrics.descent()));
        painter.setTransform(word * toArea);
        painter.drawText(QPointF(0, metrics.ascent()), text);
    }
    painter.restore();
}

} // namespace

TPdfPrintJob::TPdfPrintJob(int fd, std::string password, TPdfPrintSettings settings, std::function<void()> progressed)
    : m_password(std::move(password)), m_settings(std::move(settings)), m_progressed(std::move(progressed))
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
    // A document of the job's own: Poppler's documents are not shared
    // between threads, and the view goes on painting its own.
    TLoadedDocument loaded = LoadDocument(fd, m_password, m_password, nullptr);
    if (loaded.Result != TPdfViewerOcx::kOpened) {
        Fail("The document can no longer be read.");
        return;
    }
    Poppler::Document& doc = *loaded.Doc;
    doc.setRenderBackend(Poppler::Document::QPainterBackend);
    const bool textLayer = doc.okToCopy();

    QByteArray output;
    QBuffer buffer(&output);
    std::unique_ptr<QPdfWriter> file;
    std::unique_ptr<QPrinter> printer;
    QPagedPaintDevice* device = nullptr;
    if (!m_settings.OutputFile.empty()) {
        buffer.open(QIODevice::WriteOnly);
        file = std::make_unique<QPdfWriter>(&buffer);
        file->setTitle(QString::fromStdString(m_settings.Title));
        file->setCreator(QString());
        file->setResolution(kFileDpi);
        device = file.get();
    } else {
        printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setDocName(QString::fromStdString(m_settings.Title));
        printer->setPrinterName(QString::fromStdString(m_settings.PrinterName));
        printer->setCopyCount(std::max(1, m_settings.Copies));
        device = printer.get();
    }

    QPainter painter;
    for (int i = m_settings.FromPage; i <= m_settings.ToPage && !m_cancel.load(); ++i) {
        const std::unique_ptr<Poppler::Page> page = doc.page(i - 1);
        const QSizeF size = page ? page->pageSizeF() : QSizeF();
        const bool usable = size.width() >= 1 && size.height() >= 1;
        const bool sideways = m_settings.Rotation == 90 || m_settings.Rotation == 270;
        const QSizeF shown = sideways ? size.transposed() : size;
        // Into a file each page keeps its own size; a printer has its paper.
        if (file && usable)
            file->setPageLayout(QPageLayout(QPageSize(shown, QPageSize::Point), QPageLayout::Portrait, QMarginsF()));
        if (i == m_settings.FromPage) {
            if (!painter.begin(device)) {
                Fail(printer ? "The printer cannot be used." : "The file cannot be written.");
                return;
            }
        } else if (!device->newPage()) {
            Fail("The printer cannot be used.");
            return;
        }
        if (page && usable) {
            const QRectF area = painter.viewport();
            const double scale = std::min(area.width() / shown.width(), area.height() / shown.height());
            const double dpi = 72 * scale;
            page->renderToPainter(&painter, dpi, dpi, -1, -1, -1, -1, RotationOf(m_settings.Rotation),
                Poppler::Page::NoPainterFlags);
            if (textLayer)
                DrawTextLayer(painter, *page, PageToArea(size, m_settings.Rotation, area, scale));
        }
        m_printed.store(i - m_settings.FromPage + 1);
        if (m_progressed)
            m_progressed();
    }
    if (m_cancel.load()) {
        if (printer)
            printer->abort();
        return;
    }
    painter.end();
    if (file)
        SaveWholeFile(m_settings.OutputFile, std::string_view(output.constData(), static_cast<size_t>(output.size())));
}
