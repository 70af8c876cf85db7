// An encrypted PDF document written again without its encryption, so that
// the program's own text reader reads its pages as it reads a plain copy;
// and a printed copy of a document that forbids copying its text given the
// same rule.
#pragma once

#include <string>

// Decrypts the bytes of a PDF file with the password (tried as the user's
// and as the owner's; "" opens a document that only restricts what may be
// done) into plain. Answers TPdfViewerOcx's codes: kOpened, kLocked (the
// password does not open it) or kDamaged.
int PdfDecryptedCopy(const std::string& bytes, const std::string& password, std::string& plain);

// The PDF file plain encrypted so that it opens without a password but
// forbids taking its text out, as the document it was printed from does
// (its owner password random and forgotten). Raises std::runtime_error when
// qpdf cannot read plain.
std::string PdfForbiddingCopying(const std::string& plain);
