// The decode benchmarks' own side as a whole process, like the peer tools
// they are timed against: loads one image file with a format id and exits.
// The peer matrices (scripts/peer-matrix-*.sh) use it to read our side of
// each file as a picture.
//
//   vx_decode FILE FORMAT_ID [WIDTH HEIGHT]
//   vx_decode --pam OUT FILE FORMAT_ID [FRAME]
//
// Exits 0 when the file decoded (to a picture of WIDTH x HEIGHT pixels,
// when they are given), 1 with the decoder's message otherwise. With --pam
// the picture (page FRAME, 0 when not given) is written to OUT as an 8-bit
// RGB_ALPHA PAM, top row first, each pixel at the opacity it is drawn with
// (its alpha, 0 for a transparent index or colour, 255 otherwise); a
// picture read from a damaged file is written too, and the exit status is 3
// with the decoder's message.
#include "imaging/vximage.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

bool WritePam(const VxImage& image, const char* path)
{
    std::FILE* out = std::fopen(path, "wb");
    if (!out)
        return false;
    const std::uint32_t w = image.GetWidth(), h = image.GetHeight();
    std::fprintf(out, "P7\nWIDTH %u\nHEIGHT %u\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n",
                 static_cast<unsigned>(w), static_cast<unsigned>(h));
    std::vector<std::uint8_t> row(static_cast<std::size_t>(w) * 4);
    for (std::uint32_t r = 0; r < h; ++r) {
        // Rows are stored bottom first.
        const auto y = static_cast<std::int32_t>(h - 1 - r);
        for (std::uint32_t x = 0; x < w; ++x) {
            const RGBQUAD c = image.GetPixelColor(static_cast<std::int32_t>(x), y, false);
            std::uint8_t* p = &row[4 * static_cast<std::size_t>(x)];
            p[0] = c.rgbRed;
            p[1] = c.rgbGreen;
            p[2] = c.rgbBlue;
            p[3] = image.DrawnOpacity(static_cast<std::int32_t>(x), y);
        }
        std::fwrite(row.data(), 1, row.size(), out);
    }
    return std::fclose(out) == 0;
}

int DecodeToPam(int argc, char** argv)
{
    VxImage image;
    if (argc == 6)
        image.SetFrame(static_cast<std::int32_t>(std::strtol(argv[5], nullptr, 10)));
    if (!image.Load(argv[3], static_cast<std::uint32_t>(std::strtoul(argv[4], nullptr, 10))) || !image.IsValid()) {
        std::fprintf(stderr, "vx_decode: %s: %s\n", argv[3], image.GetLastError());
        return 1;
    }
    if (!WritePam(image, argv[2])) {
        std::fprintf(stderr, "vx_decode: cannot write %s\n", argv[2]);
        return 2;
    }
    if (image.IsDamaged()) {
        std::fprintf(stderr, "vx_decode: %s: %s\n", argv[3], image.GetLastError());
        return 3;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--pam") == 0 && (argc == 5 || argc == 6))
        return DecodeToPam(argc, argv);
    if (argc != 3 && argc != 5) {
        std::fprintf(stderr, "usage: vx_decode FILE FORMAT_ID [WIDTH HEIGHT]\n"
                             "       vx_decode --pam OUT FILE FORMAT_ID [FRAME]\n");
        return 2;
    }
    VxImage image;
    if (!image.Load(argv[1], static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10))) || !image.IsValid()) {
        std::fprintf(stderr, "vx_decode: %s: %s\n", argv[1], image.GetLastError());
        return 1;
    }
    if (argc == 5 && (image.GetWidth() != std::strtoul(argv[3], nullptr, 10)
                         || image.GetHeight() != std::strtoul(argv[4], nullptr, 10))) {
        std::fprintf(stderr, "vx_decode: %s: %u x %u pixels where %s x %s were expected\n", argv[1],
            static_cast<unsigned>(image.GetWidth()), static_cast<unsigned>(image.GetHeight()), argv[3], argv[4]);
        return 1;
    }
    return 0;
}
