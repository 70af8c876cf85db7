// Frames as pictures: their bitmaps and masks, drawing scaled, stretched,
// tiled and through the mask, bounds and pixel access, and the image's own
// size, palette and options.
#include "gif/gif_bytes.h"
#include "gif/gif_canvas.h"
#include "gif/gif_load.h"
#include "imaging/gif/gifdib.h"

#include <gtest/gtest.h>

#include <QImage>

namespace {

using gifbytes::Builder;
using gifbytes::Rgb;
using namespace gifcanvas;

// Index 0 is black, 1 red, 2 green and 3 blue, so the tests below can compare a frame's indices
// with clRed, clBlue and so on.
const std::vector<Rgb> kFour = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
// Packs a table entry with RGB, the same 0x00BBGGRR layout PixelOf returns, so the two compare
// directly.
TColor ColorOf(const Rgb& c) { return RGB(c.r, c.g, c.b); }

// Palette screens dither; tests of them set the screen kind for their scope.
struct PaletteScreen {
    // Sets both globals together, and the destructor sets both back to false rather than to
    // whatever they held before.
    explicit PaletteScreen(bool on) { PaletteDevice = DoAutoDither = on; }
    ~PaletteScreen() { PaletteDevice = DoAutoDither = false; }
};

TEST(GifFrame, AFileOfNoColourTableAtAllShowsEveryIndexBlack)
{
    // No global and no local table: the format leaves the colours to the
    // decoder, and the image classes show such a frame black.
    Builder b;
    // Only the screen size is given, with no colour list, and the frame below passes none either.
    b.Header(4, 1);
    b.Frame(0, 0, 4, 1, {0, 1, 2, 3});
    const LoadedGif g = LoadGif(b.Trailer().Str());
    ASSERT_EQ(g.error, "");
    TGIFSubImage* f = g.image->Images().Image(0);
    ASSERT_TRUE(f->GetPalette());
    EXPECT_EQ(g.image->GetPalette(), f->GetPalette());
    TBitmap* bitmap = f->GetBitmap();
    ASSERT_TRUE(bitmap);
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(PixelOf(*bitmap, x, 0), RGB(0, 0, 0)) << x;
}

// The first frame takes its colours from the global kFour and the second from its own table, and
// each frame's 8-bit bitmap must show every index in its frame's colours.
TEST(GifFrame, EveryFrameBitmapShowsItsPixelsInItsTable)
{
    const std::vector<Rgb> local = {{1, 2, 3}, {40, 50, 60}, {70, 80, 90}, {200, 210, 220}};
    Builder b;
    b.Header(4, 3, kFour);
    b.Frame(0, 0, 4, 3, {0, 1, 2, 3, 3, 2, 1, 0, 1, 1, 2, 2});
    // The frame is 3 x 2 at (1, 1) and carries the four-entry table local.
    b.Gce(1, 10).Frame(1, 1, 3, 2, {3, 0, 1, 2, 2, 3}, local, true);
    const LoadedGif g = LoadGif(b.Trailer().Str());
    ASSERT_EQ(g.error, "");
    for (int i = 0; i < 2; ++i) {
        TGIFSubImage* f = g.image->Images().Image(i);
        // Frame 0 has no table of its own, so its indices are read through kFour; frame 1 reads
        // them through local.
        const std::vector<Rgb>& table = i == 0 ? kFour : local;
        TBitmap* bitmap = f->GetBitmap();
        ASSERT_TRUE(bitmap);
        EXPECT_EQ(bitmap->PixelFormat(), pf8bit);
        ASSERT_EQ(bitmap->Width(), f->Width());
        ASSERT_EQ(bitmap->Height(), f->Height());
        for (int y = 0; y < f->Height(); ++y)
            for (int x = 0; x < f->Width(); ++x)
                EXPECT_EQ(PixelOf(*bitmap, x, y), ColorOf(table[f->GetPixel(x, y)])) << i << ": " << x << "," << y;
        // A second GetBitmap call returns the same pointer, so the bitmap is built once and kept.
        EXPECT_EQ(f->GetBitmap(), bitmap);  // kept
    }
}

TEST(GifFrame, MaskMarksTheTransparentIndexOnly)
{
    Builder b;
    // The third Gce argument is the transparent index, here 2; it sits at (0,0), (2,0) and (1,1),
    // which are exactly the true entries of expected.
    b.Header(3, 2, kFour).Gce(0, 0, 2).Frame(0, 0, 3, 2, {2, 1, 2, 0, 2, 3});
    b.Gce(0, 0, 3).Frame(0, 0, 3, 2, {0, 1, 1, 0, 1, 1});  // index 3 unused
    const LoadedGif g = LoadGif(b.Trailer().Str());
    ASSERT_EQ(g.error, "");
    TGIFSubImage* f = g.image->Images().Image(0);
    ASSERT_TRUE(f->HasMask());
    // The mask is a GDI bitmap, so it is selected into a memory DC to be read with GetPixel; white
    // marks a transparent pixel.
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, f->Mask());
    const bool expected[2][3] = {{true, false, true}, {false, true, false}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(GetPixel(dc, x, y) == RGB(255, 255, 255), expected[y][x]) << x << "," << y;
    // The old object is put back before DeleteDC so the mask is not left selected into a DC that
    // is deleted.
    SelectObject(dc, old);
    DeleteDC(dc);
    EXPECT_FALSE(g.image->Images().Image(1)->HasMask());
}

TEST(GifFrame, TransparentPixelsShowTheCanvasUnscaledAndStretched)
{
    Builder b;
    // Index 0 is transparent, and pixels (0,0) and (1,1) hold it.
    b.Header(2, 2, kFour).Gce(0, 0, 0).Frame(0, 0, 2, 2, {0, 1, 3, 0});
    const LoadedGif g = LoadGif(b.Trailer().Str());
    TGIFSubImage* f = g.image->Images().Image(0);
    // At scale 3 each frame pixel covers 3 x 3 canvas pixels; canvas x 4 maps to frame x 4 / 3 =
    // 1, for example.
    for (int scale : {1, 3}) {
        auto canvas = Canvas(2 * scale, 2 * scale);
        f->Draw(canvas->Canvas(), Rect(0, 0, 2 * scale, 2 * scale), true, false);
        for (int y = 0; y < 2 * scale; ++y)
            for (int x = 0; x < 2 * scale; ++x) {
                const int index = f->GetPixel(x / scale, y / scale);
                // Where the index is 0 the canvas keeps kBack; every other pixel shows its kFour
                // colour.
                EXPECT_EQ(PixelOf(*canvas, x, y), index == 0 ? kBack : ColorOf(kFour[index])) << scale << ": " << x << "," << y;
            }
    }
    // Without transparency the index's own colour shows.
    auto opaque = Canvas(2, 2);
    // With transparency off, index 0 paints its own table colour, black.
    f->Draw(opaque->Canvas(), Rect(0, 0, 2, 2), false, false);
    EXPECT_EQ(PixelOf(*opaque, 0, 0), clBlack);
}

TEST(GifFrame, PlacedByScalingTheScreenIntoTheRectangle)
{
    TGIFImage image;
    auto* frame = new TGIFSubImage(&image);
    image.Images().Add(frame);
    // The logical screen is 100 x 50, and the target rectangle below is twice that in both axes.
    image.SetWidth(100);
    image.SetHeight(50);
    frame->DoSetBounds(10, 5, 20, 10);
    // The frame is at (10, 5) and 20 x 10, so doubled it runs from (20, 10) to ((10+20)*2,
    // (5+10)*2) = (60, 30).
    EXPECT_EQ(frame->ScaleRect(Rect(0, 0, 200, 100)), Rect(20, 10, 60, 30));
}

TEST(GifFrame, TilesStepByTheScreenSize)
{
    Builder b;
    // This is a 10 x 10 screen with a single 2 x 2 red frame placed at (2, 3).
    b.Header(10, 10, kFour).Frame(2, 3, 2, 2, {1, 1, 1, 1});
    LoadedGif g = LoadGif(b.Trailer().Str());
    g.image->SetDrawOptions(static_cast<TGIFDrawOptions>(g.image->DrawOptions() | goTile));
    auto canvas = Canvas(25, 15);
    g.image->Draw(canvas->Canvas(), Rect(0, 0, 25, 15));
    // Only the top-left corner of each red block is kept: a red pixel whose left and upper
    // neighbours are not red.
    std::vector<TPoint> red;
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 25; ++x)
            if (PixelOf(*canvas, x, y) == clRed && (x == 0 || PixelOf(*canvas, x - 1, y) != clRed) &&
                (y == 0 || PixelOf(*canvas, x, y - 1) != clRed))
                red.push_back(Point(x, y));
    // The copies step by 10 without scaling: x = 2, 12, 22 inside 25, and y = 3, 13 inside 15,
    // which makes six blocks.
    EXPECT_EQ(red.size(), 6u);
    for (TPoint p : {Point(2, 3), Point(12, 3), Point(22, 3), Point(2, 13), Point(12, 13), Point(22, 13)})
        EXPECT_NE(std::find(red.begin(), red.end(), p), red.end()) << p.X << "," << p.Y;
}

// A 0 x 0 screen keeps frames as read; tiling stepped by 0 for ever.
TEST(GifFrame, gif_zero_screen_tile)
{
    Builder b;
    // The screen is 0 x 0, yet both frames are larger than it and one is offset.
    b.Header(0, 0, kFour).Gce(0, 0, 0).Frame(0, 0, 2, 2, {0, 1, 2, 3}).Frame(1, 1, 2, 2, {1, 1, 1, 1});
    LoadedGif g = LoadGif(b.Trailer().Str());
    ASSERT_EQ(g.error, "");
    ASSERT_EQ(g.image->Images().Count(), 2);
    // The loader leaves the screen width at 0 instead of widening it to fit the frames.
    EXPECT_EQ(g.image->Width(), 0);
    auto canvas = Canvas(8, 8);
    // Every frame is drawn into the 8 x 8 rectangle both with and without transparency; the test
    // only needs these calls to return.
    for (int i = 0; i < 2; ++i)
        for (bool transparent : {false, true})
            g.image->Images().Image(i)->Draw(canvas->Canvas(), Rect(0, 0, 8, 8), transparent, true);
    g.image->SetDrawOptions(static_cast<TGIFDrawOptions>(g.image->DrawOptions() | goTile));
    // Tiling by a zero step would never advance, so this Draw returning at all is part of what the
    // test checks.
    g.image->Draw(canvas->Canvas(), Rect(0, 0, 8, 8));
    // The centre of the canvas is expected to keep kBack after all these draws.
    EXPECT_EQ(PixelOf(*canvas, 4, 4), kBack);
}

TEST(GifFrame, DitheredOnAPaletteScreen)
{
    PaletteScreen screen(true);
    Builder b;
    // White and (51,102,153) are both web-palette colours, since each channel is a multiple of 51;
    // index 0 is transparent.
    b.Header(4, 1, {{0, 0, 0}, {255, 255, 255}, {51, 102, 153}}).Gce(0, 0, 0).Frame(0, 0, 4, 1, {1, 2, 0, 2});
    const LoadedGif g = LoadGif(b.Trailer().Str());
    // The image turns dithering on because PaletteScreen set DoAutoDither.
    ASSERT_TRUE(g.image->GetDoDither());
    TBitmap* bitmap = g.image->Images().Image(0)->GetBitmap();
    ASSERT_TRUE(bitmap);
    // Exact web colours come through dithering unchanged.
    EXPECT_EQ(PixelOf(*bitmap, 0, 0), RGB(255, 255, 255));
    EXPECT_EQ(PixelOf(*bitmap, 1, 0), RGB(51, 102, 153));
    EXPECT_EQ(PixelOf(*bitmap, 3, 0), RGB(51, 102, 153));
    // The transparent pixel holds the web entry after its colour's.
    EXPECT_EQ(bitmap->ScanLine(0)[2], 1);
    std::uint32_t colors[216];
    // GetColors gives 0x00RRGGBB with blue stepping fastest, so entry 1 is (0,0,51) and entry 215
    // is white.
    bitmap->GetColors(0, 216, colors);
    EXPECT_EQ(colors[215], 0x00FFFFFFu);
    EXPECT_EQ(colors[1], 0x00000033u);
    EXPECT_TRUE(g.image->Images().Image(0)->HasMask());
}

// A pixel past its table once read memory behind it in the dithered bitmap.
TEST(GifFrame, gif_pixel_past_table)
{
    Builder b;
    // There is no global table; the local table has two entries, red and blue, and the middle
    // pixel's index 200 lies far past it.
    b.Header(3, 1).Frame(0, 0, 3, 1, {1, 200, 0}, {{255, 0, 0}, {0, 0, 255}});
    for (bool dither : {false, true}) {
        PaletteScreen screen(dither);
        // Trailer is called on a copy, so b stays as built for the second pass.
        const LoadedGif g = LoadGif(Builder(b).Trailer().Str());
        TBitmap* bitmap = g.image->Images().Image(0)->GetBitmap();
        ASSERT_TRUE(bitmap);
        // With dithering the out-of-table pixel is expected to show red, and without it black.
        EXPECT_EQ(PixelOf(*bitmap, 1, 0), dither ? clRed : clBlack) << dither;
    }
}

TEST(GifFrame, BoundsPixelsAndTheirErrors)
{
    TGIFImage image;
    std::vector<std::string> warnings;
    // Every warning message is collected so that the order and wording can be checked.
    image.OnGIFWarning = [&](TObject*, TGIFSeverity, const std::string& m) { warnings.push_back(m); };
    auto* f = new TGIFSubImage(&image);
    image.Images().Add(f);
    // Placing a 30 x 20 frame on an empty image grows the screen to fit it, and no warning is
    // raised.
    f->DoSetBounds(0, 0, 30, 20);
    EXPECT_EQ(image.Width(), 30);
    EXPECT_EQ(image.Height(), 20);
    EXPECT_TRUE(warnings.empty());
    // Widening the frame to 40 also widens the image, raising the two warnings below in this
    // order.
    f->SetBounds(TGIFSubImage::bWidth, 40);
    EXPECT_EQ(image.Width(), 40);
    EXPECT_EQ(warnings, (std::vector<std::string> {"Image width too small for contained frames", "Image exceeds Logical Screen size"}));
    // The resized frame is 40 x 20, which is 800 bytes, all index 0.
    EXPECT_EQ(f->Pixels(), std::vector<std::uint8_t>(800, 0));
    // x = 40 is one past the last column, and row -1 is below the first.
    EXPECT_EQ(ErrorOf([&] { f->GetPixel(40, 0); }), "Invalid pixel coordinates");
    EXPECT_EQ(ErrorOf([&] { f->GetScanline(-1); }), "Invalid pixel coordinates");
    // Setting back the rectangle the frame reports makes it one pixel larger in each direction, 40
    // x 20 becoming 41 x 21, and the image width follows to 41.
    f->SetBoundsRect(f->GetBoundsRect());
    EXPECT_EQ(f->Width(), 41);
    EXPECT_EQ(f->Height(), 21);
    // Shrinking the screen below a frame throws, and the width stays at 41.
    EXPECT_EQ(ErrorOf([&] { image.SetWidth(20); }), "Image width too small for contained frames");
    EXPECT_EQ(image.Width(), 41);
    EXPECT_EQ(ErrorOf([&] { image.SetHeight(3); }), "Image height too small for contained frames");
}

TEST(GifImage, OptionsAndPalette)
{
    TGIFImage image;
    // Only 3 to 8 bits are accepted.
    EXPECT_EQ(ErrorOf([&] { image.SetReductionBits(2); }), "Invalid Bits Per Pixel value");
    EXPECT_EQ(ErrorOf([&] { image.SetReductionBits(9); }), "Invalid Bits Per Pixel value");
    image.SetReductionBits(3);
    image.SetReductionBits(8);
    EXPECT_EQ(image.ReductionBits(), 8);
    // The speed is clamped to the range 0 to 1000, not refused.
    image.SetAnimationSpeed(-5);
    EXPECT_EQ(image.AnimationSpeed(), 0);
    image.SetAnimationSpeed(5000);
    EXPECT_EQ(image.AnimationSpeed(), 1000);
    // An empty image has no palette while the screen is not a palette device.
    EXPECT_EQ(image.GetPalette(), nullptr);
    EXPECT_TRUE(image.Empty());
    EXPECT_EQ(image.GetVersion(), gvUnknown);
    PaletteScreen screen(true);
    // On a palette screen the same empty image hands out the 216-colour web palette.
    HPALETTE web = image.GetPalette();
    ASSERT_TRUE(web);
    PALETTEENTRY entries[256];
    EXPECT_EQ(GetPaletteEntries(web, 0, 256, entries), 216u);
    EXPECT_EQ(entries[215].peRed, 255);
}

TEST(GifImage, SingleFrameDrawsWithItsTransparencyAndBitmapIsTheFrame)
{
    Builder b;
    // Index 3 is transparent and pixel 0 holds it.
    b.Header(2, 1, kFour).Gce(0, 0, 3).Frame(0, 0, 2, 1, {3, 1});
    LoadedGif g = LoadGif(b.Trailer().Str());
    auto canvas = Canvas(2, 1);
    // Drawing the image honours transparency, so pixel 0 keeps kBack.
    g.image->Draw(canvas->Canvas(), Rect(0, 0, 2, 1));
    EXPECT_EQ(PixelOf(*canvas, 0, 0), kBack);
    EXPECT_EQ(PixelOf(*canvas, 1, 0), clRed);
    // The image's bitmap ignores transparency and shows index 3 in its table colour, blue.
    TBitmap* bitmap = g.image->GetBitmap();
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(PixelOf(*bitmap, 0, 0), clBlue);
    EXPECT_EQ(PixelOf(*bitmap, 1, 0), clRed);
}

TEST(GifImage, DrawCalledWhileDrawingReturnsAtOnce)
{
    Builder b;
    b.Header(2, 1, kFour).Frame(0, 0, 2, 1, {1, 2});
    LoadedGif g = LoadGif(b.Trailer().Str());
    auto outer = Canvas(2, 1), inner = Canvas(2, 1);
    int nested = 0;
    // The handler calls Draw again while the outer Draw is announcing its start.
    g.image->OnProgress = [&](TObject*, TProgressStage stage, std::uint8_t, bool, const TRect&, const std::string& m) {
        if (stage == psStarting && m == "Rendering...") {
            ++nested;
            g.image->Draw(inner->Canvas(), Rect(0, 0, 2, 1));
        }
    };
    g.image->Draw(outer->Canvas(), Rect(0, 0, 2, 1));
    // The inner call returned without starting again, since only one start was seen, and it
    // painted nothing into inner, while the outer Draw still drew red.
    EXPECT_EQ(nested, 1);
    EXPECT_EQ(PixelOf(*inner, 0, 0), kBack);
    EXPECT_EQ(PixelOf(*outer, 0, 0), clRed);
}

TEST(GifImage, BitmapOfASmallerFirstFrameIsItPlacedOnTheScreen)
{
    Builder b;
    // Background index 0 is black; the first frame is a 2 x 2 blue block at (2, 0), and the second
    // frame is 1 x 1.
    b.Header(4, 2, kFour, 0).Frame(2, 0, 2, 2, {3, 3, 3, 3}).Frame(0, 0, 1, 1, {1});
    LoadedGif g = LoadGif(b.Trailer().Str());
    TBitmap* bitmap = g.image->GetBitmap();
    ASSERT_TRUE(bitmap);
    // The bitmap has the screen's width, 4, not the first frame's width of 2.
    EXPECT_EQ(bitmap->Width(), 4);
    EXPECT_EQ(PixelOf(*bitmap, 3, 1), clBlue);
    // (0,0) lies outside the first frame, and it shows white rather than background index 0, which
    // is black.
    EXPECT_EQ(PixelOf(*bitmap, 0, 0), clWhite);  // a new bitmap's own white
    EXPECT_EQ(g.image->GetBitmap(), bitmap);
    // Changing the screen size makes the next GetBitmap return a bitmap of the new width, 5.
    g.image->SetWidth(5);
    EXPECT_NE(g.image->GetBitmap(), nullptr);
    EXPECT_EQ(g.image->GetBitmap()->Width(), 5);
}

TEST(GifImage, BackgroundIndexOutsideTheTableWarnsAndTakesZero)
{
    Builder b;
    b.Header(2, 1, kFour, 2).Frame(0, 0, 2, 1, {1, 2});
    LoadedGif g = LoadGif(b.Trailer().Str());
    // Background index 2 of kFour is green, and it is accepted without a warning.
    EXPECT_EQ(g.image->GetBackgroundColor(), RGB(0, 255, 0));
    // Index 9 is past the four-entry table, so it is replaced by 0 and one warning is raised.
    g.image->SetBackgroundColorIndex(9);
    EXPECT_EQ(g.image->GetBackgroundColorIndex(), 0);
    EXPECT_EQ(g.warnings(), std::vector<std::string> {"Invalid color index"});
}

TEST(GifDib, WriterLayoutAndErrors)
{
    TBitmap bitmap;
    // A 4-bit format and a zero width are both refused in the constructor.
    EXPECT_EQ(ErrorOf([&] { TDIBWriter w(bitmap, pf4bit, 2, 2, nullptr); }), "Unsupported PixelFormat");
    EXPECT_EQ(ErrorOf([&] { TDIBWriter w(bitmap, pf8bit, 0, 2, nullptr); }), "Invalid image dimensions");

    // LOGPALETTE already holds one entry, so this leaves room for at least 16.
    std::vector<std::uint8_t> storage(sizeof(LOGPALETTE) + 16 * sizeof(PALETTEENTRY));
    auto* pal = reinterpret_cast<LOGPALETTE*>(storage.data());
    pal->palVersion = 0x300;
    pal->palNumEntries = 16;
    for (int i = 0; i < 16; ++i)
        pal->palPalEntry[i] = {static_cast<BYTE>(i * 16 + 1), 2, 3, 0};
    HPALETTE palette = CreatePalette(pal);
    {
        TDIBWriter w(bitmap, pf8bit, 3, 2, palette);
        w.GetScanline(0)[0] = 5;
        w.GetScanline(1)[2] = 7;
        // Row 2 is refused because the picture has only rows 0 and 1.
        EXPECT_EQ(ErrorOf([&] { w.GetScanline(2); }), "Scan line index out of range");
        // Top-down as the bitmap keeps them, three pixels padded to four.
        EXPECT_EQ(w.GetScanline(1) - w.GetScanline(0), 4);
        w.Store();
    }
    // The bitmap's table has 256 entries, and entries past the palette's 16 are zero.
    ASSERT_EQ(bitmap.ColorCount(), 256);
    std::uint32_t colors[256];
    bitmap.GetColors(0, 256, colors);
    EXPECT_EQ(colors[1], 0x00110203u);
    for (int i = 16; i < 256; ++i)
        EXPECT_EQ(colors[i], 0u) << i;
    EXPECT_EQ(bitmap.ScanLine(0)[0], 5);
    EXPECT_EQ(bitmap.ScanLine(1)[2], 7);
    {
        // A picture never stored is dropped and the bitmap keeps its own.
        TDIBWriter w(bitmap, pf8bit, 5, 5, palette);
        // This writer is never stored, so the 9 written here never reaches bitmap.
        w.GetScanline(0)[0] = 9;
    }
    EXPECT_EQ(bitmap.Width(), 3);
    EXPECT_EQ(bitmap.ScanLine(0)[0], 5);
    // The test frees the palette itself once both writers are gone.
    DeleteObject(palette);
}

// Row sizes of a 65,535-pixel-square frame once overflowed 32 bits.
TEST(GifDib, gif_dib_rowbytes_64bit)
{
    // RowBytes takes width, bits per pixel and the alignment in bits: 65535 * 24 = 1,572,840 bits,
    // rounded up to a multiple of 32 gives 1,572,864 bits, which is 196,608 bytes.
    EXPECT_EQ(RowBytes(65535, 24, 32), 196608u);
    // 65535 * 8 = 524,280 bits, rounded to 524,288 bits, is 65,536 bytes.
    EXPECT_EQ(RowBytes(65535, 8, 32), 65536u);
    // With 16-bit alignment a single 1-bit pixel still takes 2 bytes.
    EXPECT_EQ(RowBytes(1, 1, 16), 2u);
    // 0xFFFFFFFF pixels at 4 bytes each is 0x3FFFFFFFC bytes, a size that needs more than 32 bits.
    EXPECT_EQ(RowBytes(0xFFFFFFFFull, 32, 32), 0x3FFFFFFFCull);
    TBitmap bitmap;
    // About 196,608 * 65,535 bytes are needed; the constructor accepts the size, and the
    // allocation failure surfaces at the first GetScanline.
    TDIBWriter w(bitmap, pf24bit, 65535, 65535, nullptr);
    EXPECT_EQ(ErrorOf([&] { w.GetScanline(0); }), "Failed to allocate memory for GIF DIB");
}

}  // namespace
