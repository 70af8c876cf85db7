// Helpers of the imaging tests: reference pictures read from netpbm files,
// comparison with decoded images, and little-endian byte builders for
// hand-made files.
#pragma once

#include "imaging/vxfile.h"
#include "imaging/vximage.h"
#include "test_support/rendered_like.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace imgtest {

// The name is appended as it stands to the VISTREL_TEST_DATA macro's folder plus "/fixtures/", so
// a name beginning with "../" reaches outside the fixtures folder.
inline std::string FixturePath(const std::string& name) { return std::string(VISTREL_TEST_DATA) + "/fixtures/" + name; }

inline std::vector<std::uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields an empty vector rather than an error, because the stream
    // iterators then read nothing.
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A picture of RGB pixels, top row first; alpha in the reserved byte when
// the picture has alpha.
struct Picture {
    int width = 0;
    int height = 0;
    bool hasAlpha = false;
    std::vector<RGBQUAD> pixels;
    // Row-major with y counted from the top; y is widened to size_t before the multiply so large
    // pictures do not overflow int, and nothing checks that x and y lie inside the picture.
    RGBQUAD At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// Reads binary PBM, PGM and PPM and PAM as test_support/pnm.h does, alpha
// in the reserved byte.
inline Picture ReadPnm(const std::string& path)
{
    std::vector<std::uint8_t> alpha;
    const PnmPicture p = ReadPnmFile(path, &alpha);
    Picture pic;
    pic.width = p.width;
    pic.height = p.height;
    // Alpha is present only when ReadPnmFile filled the vector; it is then read at the same index
    // as each pixel.
    pic.hasAlpha = !alpha.empty();
    pic.pixels.reserve(p.pixels.size());
    for (std::size_t i = 0; i < p.pixels.size(); ++i) {
        const std::uint32_t c = p.pixels[i];
        // Each packed value holds the first field in its low byte, then the second, then the
        // third: 0x00112233 becomes 0x33, 0x22, 0x11 in the struct's field order.
        pic.pixels.push_back(RGBQUAD{static_cast<BYTE>(c), static_cast<BYTE>(c >> 8), static_cast<BYTE>(c >> 16),
                                     pic.hasAlpha ? alpha[i] : BYTE{0}});
    }
    return pic;
}

// Every pixel of the image equals the picture's (the image is bottom-up),
// each channel within the tolerance, alpha included when the picture has
// alpha (an image without an alpha channel is opaque).
inline ::testing::AssertionResult SamePixels(const VxImage& image, const Picture& pic, int tolerance = 0)
{
    // Sizes are checked first so the loops below index both sides within bounds.
    if (static_cast<int>(image.GetWidth()) != pic.width || static_cast<int>(image.GetHeight()) != pic.height)
        return ::testing::AssertionFailure() << "size " << image.GetWidth() << "x" << image.GetHeight() << " expected "
                                             << pic.width << "x" << pic.height;
    for (int y = 0; y < pic.height; ++y)
        for (int x = 0; x < pic.width; ++x) {
            // Picture row y, counted from the top, is image row height-1-y: for a 3-row picture,
            // the top row reads image row 2.
            const RGBQUAD a = image.GetPixelColor(x, pic.height - 1 - y, false);
            const RGBQUAD b = pic.At(x, y);
            // Channels are compared by absolute difference: with tolerance 2, 100 against 102
            // passes and 100 against 103 fails. Only the first differing pixel is reported.
            if (std::abs(a.rgbRed - b.rgbRed) > tolerance || std::abs(a.rgbGreen - b.rgbGreen) > tolerance ||
                std::abs(a.rgbBlue - b.rgbBlue) > tolerance)
                return ::testing::AssertionFailure()
                       << "pixel (" << x << "," << y << " from top) is " << int(a.rgbRed) << "," << int(a.rgbGreen)
                       << "," << int(a.rgbBlue) << " expected " << int(b.rgbRed) << "," << int(b.rgbGreen) << ","
                       << int(b.rgbBlue);
            // An image without alpha counts as 255 at each pixel, so a picture with alpha matches
            // it only where that alpha is 255.
            const int alpha = image.HasAlpha() ? image.GetAlphaAt(x, pic.height - 1 - y) : 255;
            // Alpha is compared exactly, with no tolerance, and not at all when the picture has no
            // alpha.
            if (pic.hasAlpha && alpha != b.rgbReserved)
                return ::testing::AssertionFailure() << "alpha of pixel (" << x << "," << y << " from top) is " << alpha
                                                     << " expected " << int(b.rgbReserved);
        }
    return ::testing::AssertionSuccess();
}

// A rendering against another renderer's (see test_support/rendered_like.h).
inline ::testing::AssertionResult RenderedLike(const VxImage& image, const Picture& reference,
                                               double allowedBadFraction = 0.04)
{
    auto rgb = [](const RGBQUAD& c) {
        // Packs three channels as 0x00RRGGBB, the same layout ReadPnm unpacks, so both sides reach
        // RenderedLikePicture in one order.
        return (static_cast<std::uint32_t>(c.rgbRed) << 16) | (static_cast<std::uint32_t>(c.rgbGreen) << 8) | c.rgbBlue;
    };
    PnmPicture ours, theirs;
    ours.width = static_cast<int>(image.GetWidth());
    ours.height = static_cast<int>(image.GetHeight());
    // Rows are flipped to top-first so they line up with the reference. Sizes are not compared
    // here; both are passed on as they are.
    for (int y = 0; y < ours.height; ++y)
        for (int x = 0; x < ours.width; ++x)
            ours.pixels.push_back(rgb(image.GetPixelColor(x, ours.height - 1 - y, false)));
    theirs.width = reference.width;
    theirs.height = reference.height;
    for (const RGBQUAD& c : reference.pixels)
        theirs.pixels.push_back(rgb(c));
    return RenderedLikePicture(ours, theirs, allowedBadFraction);
}

// Same size and same colours (alpha included) at every pixel.
inline ::testing::AssertionResult SameImage(const VxImage& a, const VxImage& b, bool withAlpha = false)
{
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight())
        return ::testing::AssertionFailure() << "sizes differ";
    for (std::uint32_t y = 0; y < a.GetHeight(); ++y)
        for (std::uint32_t x = 0; x < a.GetWidth(); ++x) {
            // Both images share one layout, so coordinates are compared directly with no flip.
            const RGBQUAD p = a.GetPixelColor(static_cast<int>(x), static_cast<int>(y), withAlpha);
            const RGBQUAD q = b.GetPixelColor(static_cast<int>(x), static_cast<int>(y), withAlpha);
            // The memcmp covers the three colour bytes at once; the fourth byte counts only when
            // withAlpha is set.
            if (std::memcmp(&p, &q, 3) != 0 || (withAlpha && p.rgbReserved != q.rgbReserved))
                return ::testing::AssertionFailure() << "pixel (" << x << "," << y << ") differs";
        }
    return ::testing::AssertionSuccess();
}

// Little-endian byte builder for hand-made files.
struct Bytes {
    std::vector<std::uint8_t> v;
    // Each builder returns *this so calls chain, for example Bytes().u16(1).u32(2).v.
    Bytes& u8(unsigned x)
    {
        v.push_back(static_cast<std::uint8_t>(x));
        return *this;
    }
    // Low byte first: u16(0x1234) appends 34 12, and bits above 16 are masked away.
    // u32(0x11223344) appends 44 33 22 11.
    Bytes& u16(unsigned x) { return u8(x & 0xFF).u8((x >> 8) & 0xFF); }
    Bytes& u32(std::uint32_t x) { return u16(x & 0xFFFF).u16(x >> 16); }
    Bytes& raw(const std::vector<std::uint8_t>& b)
    {
        v.insert(v.end(), b.begin(), b.end());
        return *this;
    }
    Bytes& fill(std::size_t n, std::uint8_t b)
    {
        v.insert(v.end(), n, b);
        return *this;
    }
};

// Decodes bytes with a format id; the memory stream reads them in place.
inline bool DecodeBytes(VxImage& image, std::vector<std::uint8_t> bytes, std::uint32_t formatId)
{
    // The vector is a by-value copy that lives until Decode returns, so the stream can read it in
    // place. An empty vector gives a null buffer, and Open is called on the stream instead.
    VxMemFile f(bytes.empty() ? nullptr : bytes.data(), static_cast<std::int32_t>(bytes.size()));
    if (bytes.empty())
        f.Open();
    return image.Decode(&f, formatId);
}

inline std::vector<std::uint8_t> EncodeBytes(VxImage& image, std::uint32_t formatId, bool* ok = nullptr)
{
    VxMemFile f;
    f.Open();
    const bool r = image.Encode(&f, formatId);
    // ok is set even when encoding fails; whatever was written by then is still returned.
    if (ok)
        *ok = r;
    const std::int32_t size = f.Size();
    const std::uint8_t* b = f.GetBuffer(false);
    // A negative Size yields an empty vector rather than a bad range.
    return std::vector<std::uint8_t>(b, b + (size > 0 ? size : 0));
}

inline unsigned VxGet16Test(const std::vector<std::uint8_t>& b, std::size_t at)
{
    // at() throws std::out_of_range past the end; bytes 34 12 read as 0x1234.
    return b.at(at) | (b.at(at + 1) << 8);
}

inline std::uint32_t VxGet32Test(const std::vector<std::uint8_t>& b, std::size_t at)
{
    // Two 16-bit halves, low half first: bytes 44 33 22 11 give 0x11223344.
    return static_cast<std::uint32_t>(VxGet16Test(b, at)) | (static_cast<std::uint32_t>(VxGet16Test(b, at + 2)) << 16);
}

// The reserved byte is dropped, so comparisons made through Ref ignore alpha.
inline COLORREF Ref(const RGBQUAD& q) { return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue); }

// A 24-bit test picture with distinct colours.
inline void Paint24(VxImage& img)
{
    // Values wrap through the 8-bit cast. At x=2, y=3 the fields are 37, 92 and (42^0x5A)=112; at
    // x=15 the first is 258, stored as 2.
    for (std::uint32_t y = 0; y < img.GetHeight(); ++y)
        for (std::uint32_t x = 0; x < img.GetWidth(); ++x)
            img.SetPixelColor(static_cast<int>(x), static_cast<int>(y),
                              RGBQUAD{static_cast<std::uint8_t>(x * 17 + 3), static_cast<std::uint8_t>(y * 29 + 5),
                                      static_cast<std::uint8_t>((x * y * 7) ^ 0x5A), 0});
}

}  // namespace imgtest
