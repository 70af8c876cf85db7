// vx_pane: the image pane's own reading of a picture from the command line,
// for comparing it with other tools' (scripts/peer-suites.sh).
//
//   vx_pane OUT.pam FILE
//
// Decodes FILE as the pane does for its extension (the graphic class
// registered for it, the JPEG class standing a photo up, the icon with
// what it lets through, or the image classes) and writes the bitmap the
// pane shows to OUT as an 8-bit RGB_ALPHA PAM, top row first. Exits 0 for
// a sound picture, 3 with a message for one read from a damaged file, 4
// with the status bar's remark for a sound one shown otherwise than the
// file says (the picture is written in both), and 1 with the reason when
// nothing was shown.
#include "picturedecode.h"
#include "preview.h"

#include "gui/forms.h"

#include <atomic>
#include <cstdio>
#include <exception>
#include <vector>

namespace {

bool WritePam(TBitmap& bitmap, const char* path)
{
    std::FILE* out = std::fopen(path, "wb");
    if (!out)
        return false;
    const int w = bitmap.Width(), h = bitmap.Height();
    const bool alpha = bitmap.AlphaChannel();
    // Rows as 32-bit blue, green, red and alpha, whatever the bitmap holds.
    bitmap.SetPixelFormat(pf32bit);
    std::fprintf(out, "P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", w, h);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(w) * 4);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* in = bitmap.ScanLine(y);
        for (int x = 0; x < w; ++x) {
            row[4 * x] = in[4 * x + 2];
            row[4 * x + 1] = in[4 * x + 1];
            row[4 * x + 2] = in[4 * x];
            row[4 * x + 3] = alpha ? in[4 * x + 3] : 255;
        }
        std::fwrite(row.data(), 1, row.size(), out);
    }
    return std::fclose(out) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: vx_pane OUT.pam FILE\n");
        return 2;
    }
    TApplication application;
    const TPreviewTarget target = PreviewTargetOf(argv[2]);
    if (target.Viewer != TViewerKind::Image) {
        std::fprintf(stderr, "not a picture the pane shows\n");
        return 1;
    }
    const std::atomic<bool> go {false};
    TDecodedPicture decoded = DecodePicture(TPictureRequest {argv[2], target.ImageKind, 0, target.FormatId}, go);
    if (decoded.Error) {
        try {
            std::rethrow_exception(decoded.Error);
        } catch (const Exception& e) {
            std::fprintf(stderr, "%s\n", e.Message().c_str());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
        }
        return 1;
    }
    auto* bitmap = dynamic_cast<TBitmap*>(decoded.Graphic.get());
    if (!bitmap) {
        std::fprintf(stderr, "nothing shown\n");
        return 1;
    }
    if (!WritePam(*bitmap, argv[1])) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    if (decoded.Damaged) {
        std::fprintf(stderr, "damaged\n");
        return 3;
    }
    if (!decoded.Remark.empty()) {
        std::fprintf(stderr, "%s\n", decoded.Remark.c_str());
        return 4;
    }
    return 0;
}
