/*
 * Both functions read a document from memory with qpdf and write it back into a memory buffer.
 * Decryption writes the document with its encryption dropped. The copy-forbidding form writes it
 * with R6 encryption, an empty user password and an owner password of 32 random hex digits.
 */
#include "pdfdecrypt.h"

#include "pdfviewer.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFWriter.hh>

#include <random>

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
        // plain is filled only after a full write, so it stays empty on every failure; only qpdf's
        // password error gives kLocked.
        return e.getErrorCode() == qpdf_e_password ? TPdfViewerOcx::kLocked : TPdfViewerOcx::kDamaged;
    } catch (const std::exception&) {
        return TPdfViewerOcx::kDamaged;
    }
}

std::string PdfForbiddingCopying(const std::string& plain)
{
    std::random_device random;
    std::string owner;
    for (int i = 0; i < 32; ++i)
        owner += "0123456789abcdef"[random() % 16];
    QPDF document;
    document.setSuppressWarnings(true);
    document.processMemoryFile("printed", plain.data(), plain.size());
    QPDFWriter writer(document);
    writer.setOutputMemory();
    // Of the permission flags only text extraction is false; printing is full and the metadata is
    // encrypted.
    writer.setR6EncryptionParameters("", owner.c_str(), true, false, true, true, true, true, qpdf_r3p_full, true);
    writer.write();
    const std::shared_ptr<Buffer> out = writer.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(out->getBuffer()), out->getSize());
}
