// Drawing into memory device contexts, the geometric operations and sampling.
#include "test_util.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace imgtest;

namespace {

// A memory DC with a 32-bit bitmap filled with one colour.
class Canvas {
public:
    // Makes a memory DC and a bitmap of w x h, then paints every pixel one SetPixel at a time, so
    // a test can tell which pixels Draw touched from those still holding the fill colour.
    Canvas(int w, int h, COLORREF fill)
    {
        m_dc = CreateCompatibleDC(nullptr);
        m_bmp = CreateCompatibleBitmap(nullptr, w, h);
        // The bitmap that was in the DC is kept so the destructor can put it back; GDI will not
        // delete a bitmap while it is still selected into a DC.
        m_old = SelectObject(m_dc, m_bmp);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                SetPixel(m_dc, x, y, fill);
    }
    // The order matters: restore the DC's old bitmap first, then delete our bitmap, then delete
    // the DC.
    ~Canvas()
    {
        SelectObject(m_dc, m_old);
        DeleteObject(m_bmp);
        DeleteDC(m_dc);
    }
    HDC dc() const { return m_dc; }
    // GetPixel returns a COLORREF, so the tests compare it with Ref() of an image colour rather
    // than with an RGBQUAD.
    COLORREF at(int x, int y) const { return GetPixel(m_dc, x, y); }

private:
    // All three handles belong to the Canvas and are released only in its destructor.
    HDC m_dc;
    HBITMAP m_bmp;
    HGDIOBJ m_old;
};

// Image rows are stored bottom-up, so DC row y holds image row 4 - y. A return of 1 means Draw
// painted something.
TEST(Draw, UnscaledCopyPutsTheTopRowFirst)
{
    VxImage img(7, 5, 24, 1);
    Paint24(img);
    Canvas c(7, 5, RGB(1, 1, 1));
    EXPECT_EQ(img.Draw(c.dc()), 1);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            ASSERT_EQ(c.at(x, y), Ref(img.GetPixelColor(x, 4 - y, false))) << x << "," << y;

    VxImage pal(7, 5, 4, 1);
    for (int i = 0; i < 16; ++i)
        pal.SetPaletteColor(static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 16), 3, 200);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            pal.SetPixelIndex(x, y, static_cast<std::uint8_t>((x + y) % 16));
    // A width and height of -1 draw at the image's own size.
    pal.Draw(c.dc(), 0, 0, -1, -1);
    // DC row 0 holds image row 4, where pixel 3 has index (3 + 4) % 16 = 7, so its red is 7 x 16 =
    // 112.
    EXPECT_EQ(c.at(3, 0), RGB(((3 + 4) % 16) * 16, 3, 200));
}

// When shrinking 8 x 6 to 4 x 3, column dx takes source column 2dx, and row dy takes bottom-up row
// 4 - 2dy. For example, dy = 0 reads row 4, the second row from the top.
TEST(Draw, HalfSizeNearestTakesEverySecondPixel)
{
    VxImage img(8, 6, 24, 1);
    Paint24(img);
    Canvas c(4, 3, 0);
    ASSERT_EQ(img.Draw(c.dc(), 0, 0, 4, 3), 1);
    for (int dy = 0; dy < 3; ++dy)
        for (int dx = 0; dx < 4; ++dx)
            EXPECT_EQ(c.at(dx, dy), Ref(img.GetPixelColor(2 * dx, 6 - 2 - 2 * dy, false))) << dx << "," << dy;
}

// Each call gives 0: the first has no pixels, the second no DC, the third a zero width.
TEST(Draw, NothingToDraw)
{
    VxImage empty;
    Canvas c(2, 2, 0);
    EXPECT_EQ(empty.Draw(c.dc()), 0);
    VxImage img(2, 2, 24, 1);
    EXPECT_EQ(img.Draw(nullptr), 0);
    EXPECT_EQ(img.Draw(c.dc(), 0, 0, 0, 5), 0);
}

// Two pixels are set to the key colour. Only those pixels may show the canvas colour; every other
// pixel must match the image.
TEST(Draw, ColourKeyShowsTheBackground)
{
    VxImage img(4, 4, 24, 1);
    Paint24(img);
    const RGBQUAD key{9, 8, 7, 0};
    img.SetPixelColor(1, 1, key);
    img.SetPixelColor(2, 3, key);
    img.SetTransparentColor(key);
    img.SetTransparentIndex(0);
    Canvas c(4, 4, RGB(50, 60, 70));
    img.Draw(c.dc());
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const RGBQUAD p = img.GetPixelColor(x, 3 - y, false);
            // RGBQUAD stores blue, green, red in that order, so {9, 8, 7} means blue 9, green 8
            // and red 7.
            const bool keyed = p.rgbBlue == 9 && p.rgbGreen == 8 && p.rgbRed == 7;
            EXPECT_EQ(c.at(x, y), keyed ? RGB(50, 60, 70) : Ref(p)) << x << "," << y;
        }

    // In a palette image, the pixels whose index equals the transparent index (5 here) show the
    // background, while index 0 still paints red.
    VxImage pal(3, 1, 8, 1);
    pal.SetPaletteColor(0, 255, 0, 0);
    pal.SetPaletteColor(5, 0, 0, 255);
    pal.SetPixelIndex(0, 0, 5);
    pal.SetPixelIndex(1, 0, 0);
    pal.SetPixelIndex(2, 0, 5);
    pal.SetTransparentIndex(5);
    Canvas d(3, 1, RGB(1, 2, 3));
    pal.Draw(d.dc());
    EXPECT_EQ(d.at(0, 0), RGB(1, 2, 3));
    EXPECT_EQ(d.at(1, 0), RGB(255, 0, 0));
    EXPECT_EQ(d.at(2, 0), RGB(1, 2, 3));
}

// Each alpha value here is a case: alpha 128 blends black with white, alpha 0 leaves the white
// background, and alpha 255 paints the black pixel.
TEST(Draw, AlphaBlendsWithTheBackground)
{
    VxImage img(3, 1, 24, 1);
    img.CreateAlphaPlane();
    for (int x = 0; x < 3; ++x)
        img.SetPixelColor(x, 0, RGBQUAD{0, 0, 0, 0});
    img.SetAlphaAt(0, 0, 128);
    img.SetAlphaAt(1, 0, 0);
    img.SetAlphaAt(2, 0, 255);
    Canvas c(3, 1, RGB(255, 255, 255));
    img.Draw(c.dc());
    EXPECT_EQ(c.at(0, 0), RGB(126, 126, 126));  // (255 x 127 + 0) >> 8
    EXPECT_EQ(c.at(1, 0), RGB(255, 255, 255));
    EXPECT_EQ(c.at(2, 0), RGB(0, 0, 0));
}

TEST(Draw, AlphaMaximumScalesEveryAlpha)
{
    class Half : public VxImage {
    public:
        // alphaMax sits in m_info, which the test reaches through a derived class, as ProbePng
        // does in the PNG tests.
        Half() : VxImage(2, 1, 24, 1) { m_info.alphaMax = 127; }
    } img;
    img.CreateAlphaPlane();
    img.SetPixelColor(0, 0, RGBQUAD{0, 0, 0, 0});
    img.SetPixelColor(1, 0, RGBQUAD{0, 0, 0, 0});
    Canvas c(2, 1, RGB(255, 255, 255));
    img.Draw(c.dc());
    // a = (255 x 128) >> 8 = 127, then (255 x 128) >> 8 = 127 per byte.
    EXPECT_EQ(c.at(0, 0), RGB(127, 127, 127));
}

// Pixel 0 uses entry 0, with alpha 255, and is drawn black. Pixel 1 uses entry 1, whose alpha of
// 127 lets half the white through.
TEST(Draw, PaletteAlphaScalesTheSample)
{
    class PaletteAlpha : public VxImage {
    public:
        // Without this flag the palette's fourth byte would not count as alpha.
        PaletteAlpha() : VxImage(2, 1, 8, 1) { m_info.paletteAlphaEnabled = true; }
    } img;
    img.SetPaletteColor(0, 0, 0, 0, 255);
    img.SetPaletteColor(1, 0, 0, 0, 127);
    img.SetPixelIndex(1, 0, 1);
    Canvas c(2, 1, RGB(255, 255, 255));
    img.Draw(c.dc());
    EXPECT_EQ(c.at(0, 0), RGB(0, 0, 0));
    // a = (255 x 256 >> 8) x (127 + 1) >> 8 = 127; white keeps (255 x 128) >> 8.
    EXPECT_EQ(c.at(1, 0), RGB(127, 127, 127));
}

// Draw must clip to the intersection of its own rectangle and the DC's clip region, and afterwards
// leave the DC's region as it found it.
TEST(Draw, ClipRectangleLimitsThePaintAndTheRegionComesBack)
{
    VxImage img(6, 6, 24, 1);
    Paint24(img);
    Canvas c(6, 6, RGB(5, 5, 5));
    // A clip region of two rectangles, which a bounding box would not restore.
    HRGN a = CreateRectRgn(0, 0, 3, 3);
    HRGN b = CreateRectRgn(3, 3, 6, 6);
    CombineRgn(a, a, b, RGN_OR);
    SelectClipRgn(c.dc(), a);
    RECT before;
    GetClipBox(c.dc(), &before);

    const RECT clip{1, 1, 4, 4};
    img.Draw(c.dc(), 0, 0, -1, -1, &clip, false);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) {
            const bool inRect = x >= 1 && x < 4 && y >= 1 && y < 4;
            const bool inRegion = (x < 3 && y < 3) || (x >= 3 && y >= 3);
            // GetPixel fails for points outside the clip region, so the region is lifted to read
            // each pixel and then selected again. SelectClipRgn takes a copy, so a remains the
            // test's to delete.
            SelectClipRgn(c.dc(), nullptr);
            const COLORREF got = c.at(x, y);
            SelectClipRgn(c.dc(), a);
            EXPECT_EQ(got, inRect && inRegion ? Ref(img.GetPixelColor(x, 5 - y, false)) : RGB(5, 5, 5))
                << x << "," << y;
        }
    RECT after;
    GetClipBox(c.dc(), &after);
    EXPECT_TRUE(EqualRect(&before, &after));
    // (4, 1) lies inside the region's bounding box but in neither of its rectangles.
    EXPECT_FALSE(PtVisible(c.dc(), 4, 1));  // still two rectangles, not their box
    DeleteObject(a);
    DeleteObject(b);
}

TEST(Draw, SmoothScalingInterpolates)
{
    VxImage flat(10, 10, 24, 1);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            flat.SetPixelColor(x, y, RGBQUAD{40, 80, 120, 0});
    Canvas c(23, 17, 0);
    flat.Draw(c.dc(), 0, 0, 23, 17, nullptr, true);
    // Inside, the fixed-point weights sum to one exactly; at the edges the
    // floating weights may lose one unit to truncation.
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 23; ++x) {
            ASSERT_NEAR(GetRValue(c.at(x, y)), 120, 1);
            ASSERT_NEAR(GetGValue(c.at(x, y)), 80, 1);
            ASSERT_NEAR(GetBValue(c.at(x, y)), 40, 1);
        }
    // (11, 8) is well inside the canvas, where the weights are exact, so no rounding tolerance is
    // allowed there.
    EXPECT_EQ(c.at(11, 8), RGB(120, 80, 40));

    // Two columns, black and white, stretched: smoothing makes greys.
    VxImage two(2, 1, 24, 1);
    two.SetPixelColor(1, 0, RGBQUAD{255, 255, 255, 0});
    Canvas d(8, 1, 0);
    two.Draw(d.dc(), 0, 0, 8, 1, nullptr, true);
    bool grey = false;
    for (int x = 0; x < 8; ++x)
        grey |= GetRValue(d.at(x, 0)) > 0 && GetRValue(d.at(x, 0)) < 255;
    EXPECT_TRUE(grey);
}

// Fills an image of any depth with a pattern of indices or colours, and an alpha plane.
void Pattern(VxImage& img)
{
    const int w = static_cast<int>(img.GetWidth()), h = static_cast<int>(img.GetHeight());
    if (img.IsIndexed()) {
        for (std::uint32_t i = 0; i < img.GetNumColors(); ++i)
            img.SetPaletteColor(static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(i),
                                static_cast<std::uint8_t>(255 - i));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                img.SetPixelIndex(x, y, static_cast<std::uint8_t>((x * 5 + y * 3 + x * y) % img.GetNumColors()));
    } else {
        Paint24(img);
    }
    // Every depth gets an alpha plane, so the geometry tests also check that alpha moves with the
    // pixels.
    img.CreateAlphaPlane();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.SetAlphaAt(x, y, static_cast<std::uint8_t>(x * 31 + y * 11));
}

// Sizes such as 13 x 7 and 70 x 67 give rows that do not end on a byte boundary at 1 and 4 bpp.
// The 1 x 9 case is a single column.
TEST(Geometry, RotateLeftThenRightIsTheIdentityAtEveryDepth)
{
    for (std::uint32_t bpp : {1u, 4u, 8u, 24u}) {
        for (auto [w, h] : {std::pair{13u, 7u}, std::pair{10u, 3u}, std::pair{1u, 9u}, std::pair{70u, 67u}}) {
            VxImage img(w, h, bpp, 1);
            Pattern(img);
            VxImage original(img, true, false, true);
            ASSERT_TRUE(img.RotateLeft());
            EXPECT_EQ(img.GetWidth(), h);
            EXPECT_EQ(img.GetHeight(), w);
            // new(x, y) = old(y, W - 1 - x), W the new width.
            const int W = static_cast<int>(h);
            for (int y = 0; y < static_cast<int>(w); y += 3)
                for (int x = 0; x < W; x += 2)
                    ASSERT_EQ(Ref(img.GetPixelColor(x, y, true)), Ref(original.GetPixelColor(y, W - 1 - x, true)));
            ASSERT_TRUE(img.RotateRight());
            EXPECT_TRUE(SameImage(img, original, true)) << bpp << " " << w << "x" << h;
        }
    }
}

TEST(Geometry, RotateIntoADestinationLeavesTheSource)
{
    VxImage img(10, 3, 24, 1);
    Paint24(img);
    VxImage dest;
    // With a destination the result goes into dest, and img keeps its 10 x 3 size.
    ASSERT_TRUE(img.RotateRight(&dest));
    EXPECT_EQ(dest.GetWidth(), 3u);
    EXPECT_EQ(dest.GetHeight(), 10u);
    EXPECT_EQ(img.GetWidth(), 10u);
    // Right: new(x, y) = old(H - 1 - y, x).
    EXPECT_EQ(Ref(dest.GetPixelColor(2, 0, false)), Ref(img.GetPixelColor(9, 2, false)));
    VxImage empty;
    EXPECT_FALSE(empty.RotateLeft());
}

// A flip followed by a mirror turns the image half way round, so new (x, y) must equal old (10 -
// x, 4 - y).
TEST(Geometry, FlipAndMirrorAtEveryDepth)
{
    for (std::uint32_t bpp : {1u, 4u, 8u, 24u}) {
        VxImage img(11, 5, bpp, 1);
        Pattern(img);
        VxImage original(img, true, false, true);
        ASSERT_TRUE(img.Flip());
        ASSERT_TRUE(img.Mirror());
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 11; ++x) {
                const RGBQUAD a = img.GetPixelColor(x, y, true), b = original.GetPixelColor(10 - x, 4 - y, true);
                // The colour bytes are compared first; the fourth byte, which carries alpha here,
                // is checked on its own.
                ASSERT_EQ(std::memcmp(&a, &b, 3), 0) << bpp;
                ASSERT_EQ(a.rgbReserved, b.rgbReserved);
            }
    }
}

TEST(Geometry, NegativeInvertsColoursPalettesOrGreyIndices)
{
    VxImage rgb(3, 2, 24, 1);
    rgb.SetPixelColor(0, 0, RGBQUAD{0, 100, 255, 0});
    rgb.SetTransparentColor(RGBQUAD{1, 2, 3, 0});
    // Each channel becomes 255 - v. The transparent colour is inverted too, so the key still marks
    // the same pixels.
    ASSERT_TRUE(rgb.Negative());
    EXPECT_EQ(Ref(rgb.GetPixelColor(0, 0, false)), RGB(0, 155, 255));
    EXPECT_EQ(rgb.GetTransparentColor().rgbBlue, 254);

    VxImage pal(2, 1, 1, 1);
    pal.SetPaletteColor(0, 10, 20, 30);
    pal.SetPaletteColor(1, 200, 200, 200);
    // In a palette image the palette entries are inverted, so red 10 becomes 245.
    pal.Negative();
    EXPECT_EQ(pal.GetPaletteColor(0).rgbRed, 245);

    VxImage grey(2, 1, 8, 1);
    grey.SetGreyRampPalette();
    grey.SetPixelIndex(0, 0, 10);
    // With a grey ramp palette the indices are inverted instead: 10 becomes 245 and the unset 0
    // becomes 255.
    grey.Negative();
    EXPECT_EQ(grey.GetPixelIndex(0, 0), 245);
    EXPECT_EQ(grey.GetPixelIndex(1, 0), 255);
}

TEST(Sampling, EdgesKernelsAndModes)
{
    VxImage img(4, 3, 24, 1);
    Paint24(img);
    const RGBQUAD p = img.SampleInterpolated(2, 1, 2, 1);
    EXPECT_EQ(Ref(p), Ref(img.GetPixelColor(2, 1, false)));
    // Mode 5 clamps, as the FoldCoordinates cases show, so x = -3.5 reads column 0.
    EXPECT_EQ(Ref(img.SampleInterpolated(-3.5f, 1, 2, 5)), Ref(img.GetPixelColor(0, 1, false)));
    const RGBQUAD far = img.SampleInterpolated(-100, -100, 2, 1, nullptr);
    EXPECT_EQ(far.rgbRed, 255);
    EXPECT_EQ(far.rgbReserved, 0);
    const RGBQUAD fill{1, 2, 3, 4};
    // When a fill colour is given, a point far outside returns it; blue 1 is the fill's first
    // byte.
    EXPECT_EQ(img.SampleInterpolated(50, 50, 3, 1, &fill).rgbBlue, 1);
    // Box: the pixel whose cell holds the point.
    EXPECT_EQ(Ref(img.SampleInterpolated(1.3f, 1.6f, 7, 5)), Ref(img.GetPixelColor(1, 2, false)));
    // Nearest rounds.
    EXPECT_EQ(Ref(img.SampleInterpolated(2.6f, 0.4f, 1, 5)), Ref(img.GetPixelColor(3, 0, false)));
    // Half way between two pixels, bilinear gives their mean (fixed point).
    const RGBQUAD a = img.GetPixelColor(1, 1, false), b = img.GetPixelColor(2, 1, false);
    EXPECT_NEAR(img.SampleInterpolated(1.5f, 1, 2, 5).rgbBlue, (a.rgbBlue + b.rgbBlue) / 2, 1);
    // Kernels whose weights sum to one keep a flat picture flat.
    VxImage flat(8, 8, 24, 1);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            flat.SetPixelColor(x, y, RGBQUAD{100, 150, 200, 0});
    // Each of these kernels is checked at a point between pixels; with weights that sum to one, a
    // flat image must stay within one unit of its colour.
    for (std::uint8_t method : {3, 5, 8, 14, 16}) {
        const RGBQUAD s = flat.SampleInterpolated(3.3f, 4.7f, method, 5);
        EXPECT_NEAR(s.rgbBlue, 100, 1) << int(method);
        EXPECT_NEAR(s.rgbRed, 200, 1) << int(method);
    }
    // Every method survives points far outside and non-numbers.
    for (int method = 0; method <= 17; ++method)
        for (std::uint8_t mode = 0; mode <= 7; ++mode) {
            img.SampleInterpolated(-1e30f, 1e30f, static_cast<std::uint8_t>(method), mode);
            img.SampleInterpolated(std::nanf(""), 2, static_cast<std::uint8_t>(method), mode);
            img.SampleInterpolated(3.9f, -0.9f, static_cast<std::uint8_t>(method), mode);
        }
}

TEST(Sampling, FoldCoordinates)
{
    VxImage img(5, 4, 8, 1);
    struct Case { int x, y; std::uint8_t mode; int ex, ey; };
    // Mode 4 wraps: for a 5 x 4 image, -1 becomes 4 and 6 becomes 2. Mode 5 clamps to 0..4 and
    // 0..3. Mode 1 leaves (7, 7) as it is. A point already inside, such as (2, 2), is left
    // unchanged.
    for (const Case c : {Case{-1, 6, 4, 4, 2}, Case{-7, -9, 5, 0, 0}, Case{9, 2, 5, 4, 2}, Case{-2, 5, 6, 2, 2},
                         Case{7, -1, 6, 2, 1}, Case{7, 7, 1, 7, 7}, Case{2, 2, 4, 2, 2}}) {
        int x = c.x, y = c.y;
        img.FoldCoordinates(x, y, c.mode);
        EXPECT_EQ(x, c.ex) << c.x << "," << c.y << " mode " << int(c.mode);
        EXPECT_EQ(y, c.ey) << c.x << "," << c.y << " mode " << int(c.mode);
    }
    img.SetTransparentIndex(3);
    img.SetPaletteColor(3, 9, 9, 9);
    // With a transparent index set, the colour beyond the edge in mode 2 is taken from that
    // palette entry, (9, 9, 9).
    EXPECT_EQ(img.GetColorBeyondEdge(-1, 0, 2).rgbRed, 9);
}

}  // namespace
