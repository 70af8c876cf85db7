// The text of a PDF file as the PDF text window writes it, on standard
// output: the program's own reader, an encrypted document decrypted first.
// For the peer comparison of scripts/peer-matrix-pdf.sh.
//
//   vx_pdftext FILE [PASSWORD]
//
// Exit status: 0 with the text written, 1 when the file cannot be read, 2
// when it is encrypted and the password does not open it.
#include "app/tools/pdftext.h"
#include "pdf/pdfdecrypt.h"
#include "pdf/pdfviewer.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: vx_pdftext FILE [PASSWORD]\n");
        return 1;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "vx_pdftext: cannot open %s\n", argv[1]);
        return 1;
    }
    std::string pdf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto write = [](std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); };
    TPdfTextResult result = ExtractPdfText(reinterpret_cast<const std::uint8_t*>(pdf.data()), pdf.size(), write);
    if (result.Encrypted) {
        std::string plain;
        const int code = PdfDecryptedCopy(pdf, argc > 2 ? argv[2] : "", plain);
        if (code != TPdfViewerOcx::kOpened) {
            std::fprintf(stderr, "vx_pdftext: %s\n", code == TPdfViewerOcx::kLocked ? "wrong password" : "cannot decrypt");
            return code == TPdfViewerOcx::kLocked ? 2 : 1;
        }
        ExtractPdfText(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size(), write);
    }
    return 0;
}
