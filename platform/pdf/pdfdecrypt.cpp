#include "pdfdecrypt.h"

#include "pdfviewer.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFWriter.hh>

int PdfDecryptedCopy(const std::string& bytes, const std::string& password, std::string& plain)
{
    plain.clear();
    try {
        QPDF document;
        // Damage the library works round is not the reader's to report.
        document.setSuppressWarnings(true);
        document.processMemoryFile("document", bytes.data(), bytes.size(), password.c_str());
        QPDFWriter writer(document);
        writer.setOutputMemory();
        writer.setPreserveEncryption(false);
        writer.write();
        const std::shared_ptr<Buffer> out = writer.getBufferSharedPointer();
        plain.assign(reinterpret_cast<const char*>(out->getBuffer()), out->getSize());
        return TPdfViewerOcx::kOpened;
    } catch (const QPDFExc& e) {
        return e.getErrorCode() == qpdf_e_password ? TPdfViewerOcx::kLocked : TPdfViewerOcx::kDamaged;
    } catch (const std::exception&) {
        return TPdfViewerOcx::kDamaged;
    }
}
