// The gif_decode benchmark's graphic-class side as a whole process, like
// the peer tool: loads each GIF file named with the GIF graphic class and
// builds every frame's bitmap. The pictures' peer matrix reads its GIF
// files with the graphic class through it too.
//
//   gif_load FILE FRAMES [FILE FRAMES]...
//   gif_load --pam OUT FILE FORMAT_ID [FRAME]
//
// Exits 0 when every file loaded with the number of frames given, 1 with
// the error otherwise. With --pam the frame's bitmap, at the frame's own
// size, is written to OUT as an 8-bit RGB_ALPHA PAM, top row first, alpha 0
// where the frame's mask lets what lies beneath show (a transparent index,
// a pixel never read) (FORMAT_ID, taken as vx_decode takes it, is not
// looked at); the exit status is 3 with a message when the file was read
// damaged.
#include "imaging/gif/gifimage.h"
#include "rtl/streams.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int FrameToPam(const char* out, const char* file, int frame)
{
    try {
        TFileStream stream(file, fmOpenRead);
        TGIFImage image;
        image.LoadFromStream(stream);
        if (frame < 0 || frame >= image.Images().Count())
            throw Exception("no frame " + std::to_string(frame));
        TGIFSubImage* f = image.Images().Image(frame);
        // The mask first: making it may make the bitmap anew.
        const bool masked = f->HasMask();
        TBitmap* bitmap = f->GetBitmap();
        if (!bitmap)
            throw Exception("no bitmap for the frame");
        const int w = bitmap->Width(), h = bitmap->Height();
        std::FILE* o = std::fopen(out, "wb");
        if (!o)
            throw Exception(std::string("cannot write ") + out);
        HDC maskDc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = masked ? SelectObject(maskDc, f->Mask()) : nullptr;
        const auto clear = [&](int x, int y) { return masked && GetPixel(maskDc, x, y) == RGB(255, 255, 255); };
        std::fprintf(o, "P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", w, h);
        std::vector<std::uint8_t> row(static_cast<std::size_t>(w) * 4);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const COLORREF c = GetPixel(bitmap->Canvas().Handle(), x, y);
                std::uint8_t* p = &row[4 * static_cast<std::size_t>(x)];
                p[0] = GetRValue(c);
                p[1] = GetGValue(c);
                p[2] = GetBValue(c);
                p[3] = clear(x, y) ? 0 : 255;
            }
            std::fwrite(row.data(), 1, row.size(), o);
        }
        std::fclose(o);
        if (masked)
            SelectObject(maskDc, old);
        DeleteDC(maskDc);
        if (image.Damaged()) {
            std::fprintf(stderr, "gif_load: %s: The file is damaged\n", file);
            return 3;
        }
        return 0;
    } catch (const Exception& e) {
        std::fprintf(stderr, "gif_load: %s: %s\n", file, e.what());
        return 1;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if ((argc == 5 || argc == 6) && std::strcmp(argv[1], "--pam") == 0)
        return FrameToPam(argv[2], argv[3], argc == 6 ? std::atoi(argv[5]) : 0);
    if (argc < 3 || argc % 2 != 1) {
        std::fprintf(stderr, "usage: gif_load FILE FRAMES [FILE FRAMES]...\n");
        return 2;
    }
    for (int i = 1; i < argc; i += 2) {
        try {
            TFileStream stream(argv[i], fmOpenRead);
            TGIFImage image;
            image.LoadFromStream(stream);
            if (image.Images().Count() != std::atoi(argv[i + 1]))
                throw Exception(std::to_string(image.Images().Count()) + " frames where " + argv[i + 1] + " were expected");
            for (int f = 0; f < image.Images().Count(); ++f)
                if (!image.Images().Image(f)->GetBitmap())
                    throw Exception("no bitmap for a frame");
        } catch (const Exception& e) {
            std::fprintf(stderr, "gif_load: %s: %s\n", argv[i], e.what());
            return 1;
        }
    }
    return 0;
}
