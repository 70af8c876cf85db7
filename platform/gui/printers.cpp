/*
 * Wraps a QPrinter and a QPainter that Device() builds on first use. Changing the output file or
 * printer index drops them, so the next use builds them again. BeginDoc starts the painter and
 * lends it to the canvas. EndDoc, NewPage and Abort need a running job. Printing() is simply
 * whether the painter is active. Printer() and SetPrinter() keep one process-wide object.
 */
#include "printers.h"

#include <QMarginsF>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

// Exists only after Device() has run. Whether its painter is active is the only record of a
// running job.
struct TPrinter::Impl {
    // The device's own resolution (1200 dpi for PDF files), as the system's
    // printer drivers report theirs.
    QPrinter printer{QPrinter::HighResolution};
    QPainter painter;
};

namespace {

constexpr const char* kNoDefaultPrinter = "There is no default printer currently selected";
constexpr const char* kPrinting = "Printing in progress";
constexpr const char* kNotPrinting = "Printer is not currently printing";

// The printable area as the device reports it: the sheet less the margins
// it cannot print on (none for a PDF file).
QRect PaintRect(QPrinter& printer) { return printer.pageLayout().paintRectPixels(printer.resolution()); }

}  // namespace

TPrinter::TPrinter() = default;

// Detaches the canvas before ending the painter, so the canvas never holds a painter that has
// ended. A job still running at destruction is ended, not aborted.
TPrinter::~TPrinter()
{
    if (m_impl && m_impl->painter.isActive()) {
        m_canvas.SetPainter(nullptr);
        m_impl->painter.end();
    }
}

// Const with a mutable m_impl, so queries like PageWidth can build the device. An index of -1, or
// one the current list no longer has, leaves QPrinter's own default printer.
TPrinter::Impl& TPrinter::Device() const
{
    if (!m_impl) {
        m_impl = std::make_unique<Impl>();
        QPrinter& p = m_impl->printer;
        p.setFullPage(false);
        // Margins as small as the device allows: the printable area is the
        // device's, and callers put their own margins inside it.
        p.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
        if (!m_outputFileName.empty()) {
            p.setOutputFormat(QPrinter::PdfFormat);
            p.setOutputFileName(QString::fromStdString(m_outputFileName));
        } else {
            const QStringList names = QPrinterInfo::availablePrinterNames();
            if (m_printerIndex >= 0 && m_printerIndex < names.size())
                p.setPrinterName(names[m_printerIndex]);
        }
    }
    return *m_impl;
}

void TPrinter::CheckIdle() const
{
    if (Printing())
        throw EPrinter(kPrinting);
}

void TPrinter::BeginDoc()
{
    // Checked first, so a running job's device is never touched.
    CheckIdle();
    Impl& d = Device();
    // Without an output file the job needs a printer of the system's.
    if (m_outputFileName.empty() && QPrinterInfo::availablePrinterNames().isEmpty())
        throw EPrinter(kNoDefaultPrinter);
    d.printer.setDocName(QString::fromStdString(Title));
    if (!d.painter.begin(&d.printer)) {
        if (!m_outputFileName.empty())
            throw EPrinter("Cannot create file \"" + m_outputFileName + "\"");
        throw EPrinter(kNoDefaultPrinter);
    }
    // Reset only once the job has started, so a failed BeginDoc leaves Aborted() as the last job
    // left it.
    m_aborted = false;
    m_pageNumber = 1;
    m_canvas.SetPainter(&d.painter);
}

void TPrinter::CheckPrinting() const
{
    if (!Printing())
        throw EPrinter(kNotPrinting);
}

void TPrinter::EndDoc()
{
    CheckPrinting();
    // The canvas lets go of the painter before it ends, as in the destructor.
    m_canvas.SetPainter(nullptr);
    m_impl->painter.end();
    m_pageNumber = 0;
}

void TPrinter::NewPage()
{
    CheckPrinting();
    // The page number is counted here, not read from the device. BeginDoc gives 1, and each
    // NewPage adds one.
    m_impl->printer.newPage();
    ++m_pageNumber;
}

void TPrinter::Abort()
{
    CheckPrinting();
    // The printer is told to abort before the painter ends, so ending it does not finish the job
    // normally.
    m_impl->printer.abort();
    m_canvas.SetPainter(nullptr);
    m_impl->painter.end();
    m_aborted = true;
    m_pageNumber = 0;
}

bool TPrinter::Printing() const { return m_impl && m_impl->painter.isActive(); }
bool TPrinter::Aborted() const { return m_aborted; }
int TPrinter::PageNumber() const { return m_pageNumber; }
TCanvas& TPrinter::Canvas() { return m_canvas; }

const std::string& TPrinter::OutputFileName() const { return m_outputFileName; }

void TPrinter::SetOutputFileName(const std::string& fileName)
{
    CheckIdle();
    m_outputFileName = fileName;
    // The device is set up afresh for the next use.
    m_impl.reset();
}

std::vector<std::string> TPrinter::Printers() const
{
    std::vector<std::string> names;
    for (const QString& name : QPrinterInfo::availablePrinterNames())
        names.push_back(name.toStdString());
    return names;
}

int TPrinter::PrinterIndex() const { return m_printerIndex; }

void TPrinter::SetPrinterIndex(int index)
{
    CheckIdle();
    // Valid indices run from -1 to count - 1. With two printers, 2 raises EPrinter and keeps the
    // old index.
    if (index < -1 || index >= static_cast<int>(QPrinterInfo::availablePrinterNames().size()))
        throw EPrinter("Printer selected is not valid");
    m_printerIndex = index;
    m_impl.reset();
}

// Each query builds the device if needed, so it works outside a job. A printable area 8 inches
// wide at 1200 dpi gives 9600.
int TPrinter::PageWidth() const { return PaintRect(Device().printer).width(); }
int TPrinter::PageHeight() const { return PaintRect(Device().printer).height(); }
int TPrinter::PixelsPerInchX() const { return Device().printer.logicalDpiX(); }
int TPrinter::PixelsPerInchY() const { return Device().printer.logicalDpiY(); }

int TPrinter::PhysicalWidth() const
{
    QPrinter& p = Device().printer;
    return p.pageLayout().fullRectPixels(p.resolution()).width();
}

int TPrinter::PhysicalHeight() const
{
    QPrinter& p = Device().printer;
    return p.pageLayout().fullRectPixels(p.resolution()).height();
}

// The paint rectangle is in whole-sheet coordinates, so its corner is the unprintable margin. That
// is 0 for a PDF file, whose margins are zero.
int TPrinter::PhysicalOffsetX() const { return PaintRect(Device().printer).left(); }
int TPrinter::PhysicalOffsetY() const { return PaintRect(Device().printer).top(); }

namespace {
std::unique_ptr<TPrinter> g_printer;
}

TPrinter* Printer()
{
    if (!g_printer)
        g_printer = std::make_unique<TPrinter>();
    return g_printer.get();
}

TPrinter* SetPrinter(TPrinter* printer)
{
    // release() rather than reset(), so the previous object is not destroyed. Passing nullptr
    // leaves no object, and Printer() makes a fresh one on its next call.
    TPrinter* previous = g_printer.release();
    g_printer.reset(printer);
    return previous;
}
