// The class library's graphics: bitmaps as DIB sections read from every BMP
// depth and compression, icons, metafiles, JPEG, the picture's registry and
// the image control, against the pictures other readers make of the same
// files.
#include "fuzz/gui_graphics_fuzz_one.h"
#include "test_support/fuzz_corpus.h"
#include "test_support/metafile_builder.h"
#include "test_support/pnm.h"
#include "test_support/rendered_like.h"
#include "test_support/temp_dir.h"

#include "gdi/metafile.h"
#include "gdi/wingdi.h"
#include "gui/extctrls.h"
#include "gui/forms.h"
#include "gui/graphics.h"
#include "gui/jpeg.h"
#include "gui/metafile.h"
#include "rtl/streams.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include "test_support/bmp_flaw_cases.h"
#include "test_support/bmp_mask_cases.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include <csignal>

#include <sys/resource.h>
#include <unistd.h>

namespace {

std::string ImagingFixture(const std::string& name)
{
    return std::string(VISTREL_TEST_DATA) + "/../imaging/fixtures/" + name;
}

std::string ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The pixels of a bitmap as 0x00RRGGBB, top row first.
std::uint32_t PixelOf(const TBitmap& bitmap, int x, int y)
{
    return bitmap.Image().pixel(x, y) & 0xFFFFFFu;
}

// Every pixel of the bitmap equals the reference picture's.
::testing::AssertionResult SamePicture(const TBitmap& bitmap, const PnmPicture& ref, int tolerance = 0)
{
    if (bitmap.Width() != ref.width || bitmap.Height() != ref.height)
        return ::testing::AssertionFailure() << "size " << bitmap.Width() << "x" << bitmap.Height() << ", expected "
                                             << ref.width << "x" << ref.height;
    for (int y = 0; y < ref.height; ++y)
        for (int x = 0; x < ref.width; ++x) {
            const std::uint32_t a = PixelOf(bitmap, x, y), b = ref.At(x, y);
            for (int shift = 0; shift < 24; shift += 8)
                if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance)
                    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << std::hex << a
                                                         << ", expected " << b;
        }
    return ::testing::AssertionSuccess();
}

std::string Bytes(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }

void Put16(std::vector<std::uint8_t>& v, std::uint32_t x) { mftest::Put16(v, x); }
void Put32(std::vector<std::uint8_t>& v, std::uint32_t x) { mftest::Put32(v, x); }

// A 40-byte info header and its colour table.
void PutInfoHeader(std::vector<std::uint8_t>& v, int width, int height, int bits, std::uint32_t compression,
    std::uint32_t imageSize, const std::vector<std::uint32_t>& colours)
{
    Put32(v, 40);
    Put32(v, static_cast<std::uint32_t>(width));
    Put32(v, static_cast<std::uint32_t>(height));
    Put16(v, 1);
    Put16(v, static_cast<std::uint32_t>(bits));
    Put32(v, compression);
    Put32(v, imageSize);
    Put32(v, 0);
    Put32(v, 0);
    Put32(v, static_cast<std::uint32_t>(colours.size()));
    Put32(v, 0);
    for (std::uint32_t c : colours)
        Put32(v, c);
}

// A BMP file of an info header, a colour table and pixel bytes as given.
std::vector<std::uint8_t> BmpFile(int width, int height, int bits, std::uint32_t compression,
    const std::vector<std::uint32_t>& colours, const std::vector<std::uint8_t>& pixels)
{
    std::vector<std::uint8_t> v;
    const std::uint32_t offBits = 14 + 40 + static_cast<std::uint32_t>(colours.size()) * 4;
    Put16(v, 0x4D42);
    Put32(v, offBits + static_cast<std::uint32_t>(pixels.size()));
    Put32(v, 0);
    Put32(v, offBits);
    PutInfoHeader(v, width, height, bits, compression, static_cast<std::uint32_t>(pixels.size()), colours);
    v.insert(v.end(), pixels.begin(), pixels.end());
    return v;
}

void LoadBytes(TGraphic& graphic, const std::string& bytes)
{
    TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    stream.SetPosition(0);
    graphic.LoadFromStream(stream);
}

// An icon file of one entry: a 40-byte header of twice the height, the
// colour table, the colour rows and the AND mask rows, both bottom first.
std::vector<std::uint8_t> IconFile(int width, int height, int bits, const std::vector<std::uint32_t>& colours,
    const std::vector<std::uint8_t>& pixels, const std::vector<std::uint8_t>& mask)
{
    std::vector<std::uint8_t> v;
    Put16(v, 0);
    Put16(v, 1);
    Put16(v, 1);
    v.insert(v.end(), {static_cast<std::uint8_t>(width), static_cast<std::uint8_t>(height), 0, 0});
    Put16(v, 1);
    Put16(v, static_cast<std::uint32_t>(bits));
    Put32(v, static_cast<std::uint32_t>(40 + colours.size() * 4 + pixels.size() + mask.size()));
    Put32(v, 22);
    PutInfoHeader(v, width, 2 * height, bits, 0, 0, colours);
    v.insert(v.end(), pixels.begin(), pixels.end());
    v.insert(v.end(), mask.begin(), mask.end());
    return v;
}

// The graphic drawn over the whole of a white bitmap of the size, through
// the bitmap's device context, or through a canvas that has only a
// painter over the bitmap's pixels.
enum class DrawPath { DeviceContext, Painter };

std::unique_ptr<TBitmap> DrawnOverWhite(TGraphic& graphic, int width, int height, DrawPath path)
{
    auto target = std::make_unique<TBitmap>(width, height);
    if (path == DrawPath::DeviceContext) {
        target->Canvas().StretchDraw(Rect(0, 0, width, height), &graphic);
    } else {
        QPainter painter(&target->Image());
        TCanvas canvas;
        canvas.SetPainter(&painter);
        graphic.Draw(canvas, Rect(0, 0, width, height));
    }
    return target;
}

// An icon file whose one entry is a whole PNG file.
std::vector<std::uint8_t> PngIconFile(const QImage& image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    std::vector<std::uint8_t> v;
    Put16(v, 0);
    Put16(v, 1);
    Put16(v, 1);
    v.insert(v.end(), {static_cast<std::uint8_t>(image.width()), static_cast<std::uint8_t>(image.height()), 0, 0});
    Put16(v, 1);
    Put16(v, 32);
    Put32(v, static_cast<std::uint32_t>(png.size()));
    Put32(v, 22);
    v.insert(v.end(), png.begin(), png.end());
    return v;
}

std::uint32_t FileGet32(const std::string& bytes, std::size_t at)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
    return v;
}

const char* PathName(DrawPath path) { return path == DrawPath::DeviceContext ? "device context" : "painter"; }

} // namespace

TEST(GraphicBitmap, ReadsEveryDepthAndCompressionAsTheReferenceReadersDo)
{
    struct Case {
        const char* file;
        TPixelFormat format;
    };
    const Case cases[] = {
        {"bmp1", pf1bit}, {"bmp4", pf4bit}, {"bmp8", pf8bit}, {"bmp24", pf24bit}, {"bmp8_core", pf8bit},
        {"bmp8_rle8", pf8bit}, {"bmp1_v5", pf1bit}, {"bmp4_v5", pf4bit}, {"bmp8_v5", pf8bit},
        {"bmp8_rle8_v5", pf8bit}, {"bmp24_v5", pf24bit}, {"bmp16_555_v5", pf15bit}, {"bmp16_565_v5", pf16bit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TBitmap bitmap;
        bitmap.LoadFromFile(ImagingFixture(std::string(c.file) + ".bmp"));
        EXPECT_EQ(bitmap.PixelFormat(), c.format);
        // ImageMagick's references of 5- and 6-bit fields are shifted up, a
        // level from the rounded scale.
        const int tolerance = c.format == pf15bit || c.format == pf16bit ? 1 : 0;
        EXPECT_TRUE(SamePicture(bitmap, ReadPnmFile(ImagingFixture(std::string(c.file) + ".ref.pnm")), tolerance));
    }
}

TEST(GraphicBitmap, ShowsFilesThatBendTheFormatAsOtherReadersDo)
{
    // scripts/make-odd-picture-fixtures.sh: RLE8 rows coding more pixels
    // than the width (cut at the width, ImageMagick's reference), and OS/2
    // 2.x headers with a 16-entry colour table, of 64 bytes and cut to 16
    // (Pillow's reference of the first: ImageMagick reads that table as
    // 3-byte entries). The run-length file is shown as that reference and
    // said to be damaged, since no sound coder writes past a row's end; the
    // OS/2 files are sound.
    struct Case {
        const char* file;
        const char* reference;
        bool damaged;
    };
    for (const Case& c : {Case {"bmp8_rle8_long_rows.bmp", "bmp8_rle8_long_rows.ref.pnm", true},
             Case {"bmp8_os2v2_pal16.bmp", "bmp8_os2v2_pal16.ref.pnm", false},
             Case {"bmp8_os2v2_hdr16.bmp", "bmp8_os2v2_pal16.ref.pnm", false}}) {
        SCOPED_TRACE(c.file);
        TBitmap bitmap;
        bitmap.LoadFromFile(ImagingFixture(c.file));
        EXPECT_EQ(bitmap.PixelFormat(), pf8bit);
        EXPECT_EQ(bitmap.Damaged(), c.damaged);
        EXPECT_TRUE(SamePicture(bitmap, ReadPnmFile(ImagingFixture(c.reference))));
    }

    // Indices past the 16 entries (200 and 16, the bottom row's first two
    // pixels) have no colour and draw black; the next pixel keeps its own.
    const PnmPicture ref = ReadPnmFile(ImagingFixture("bmp8_os2v2_pal16.ref.pnm"));
    for (const char* file : {"bmp8_os2v2_pal16.bmp", "bmp8_os2v2_hdr16.bmp"}) {
        SCOPED_TRACE(file);
        std::string bytes = ReadFileBytes(ImagingFixture(file));
        const std::size_t pixels = static_cast<std::uint8_t>(bytes[10]);
        bytes[pixels] = static_cast<char>(200);
        bytes[pixels + 1] = 16;
        TBitmap bitmap;
        LoadBytes(bitmap, bytes);
        const int bottom = bitmap.Height() - 1;
        EXPECT_EQ(PixelOf(bitmap, 0, bottom), 0u);
        EXPECT_EQ(PixelOf(bitmap, 1, bottom), 0u);
        EXPECT_EQ(PixelOf(bitmap, 2, bottom), ref.At(2, bottom));
    }
}

TEST(GraphicBitmap, FaultsAPictureCanBeReadPastAreShownAndCalledDamaged)
{
    // Both readers show these alike (test_support/bmp_flaw_cases.h).
    TBitmap sound;
    sound.LoadFromFile(ImagingFixture(kBmpFlawSound));
    for (const BmpFlawCase& c : kBmpFlawCases) {
        SCOPED_TRACE(c.file);
        TBitmap bitmap;
        bitmap.LoadFromFile(ImagingFixture(c.file));
        EXPECT_EQ(bitmap.Damaged(), c.damaged);
        ASSERT_EQ(bitmap.Width(), sound.Width());
        ASSERT_EQ(bitmap.Height(), sound.Height());
        const bool turned = c.Turned();
        const bool blackCorner = c.BottomLeftBlack();
        const int h = sound.Height();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < sound.Width(); ++x) {
                const std::uint32_t want = blackCorner && x == 0 && y == h - 1 ? 0u : PixelOf(sound, x, turned ? h - 1 - y : y);
                ASSERT_EQ(PixelOf(bitmap, x, y), want) << x << "," << y;
            }
    }
}

TEST(GraphicBitmap, BitFieldMasksNotOneRunOrSharingBitsAreShownAndCalledDamaged)
{
    // The image classes hold their reader to the same table.
    for (const BmpMaskCase& c : kBmpMaskCases) {
        SCOPED_TRACE(c.what);
        TBitmap bitmap;
        LoadBytes(bitmap, Bytes(BmpOfMasks(c)));
        EXPECT_EQ(bitmap.Damaged(), c.damaged);
        ASSERT_EQ(bitmap.Width(), 2);
        if (!c.damaged) {
            EXPECT_EQ(PixelOf(bitmap, 0, 0), c.Full());
            EXPECT_EQ(PixelOf(bitmap, 1, 0), 0u);
        }
    }
}

TEST(GraphicBitmap, ExpandsRunLengthDataWithDeltasAndAbsoluteRuns)
{
    const std::vector<std::uint32_t> palette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
    // RLE4, 5 x 2 (bottom row first): a run of 3 alternating 1 and 2, an
    // absolute run 3 0 1, end of line; then a delta of 2 and a run of 3 of
    // index 2; end of bitmap.
    const std::vector<std::uint8_t> rle4 = {3, 0x12, 0, 3, 0x30, 0x10, 0, 0, 0, 2, 2, 0, 3, 0x22, 0, 1};
    TBitmap four;
    LoadBytes(four, Bytes(BmpFile(5, 2, 4, BI_RLE4, palette, rle4)));
    EXPECT_EQ(four.PixelFormat(), pf4bit);
    // Colour table entries are RGBQUADs: as words, 0x00RRGGBB.
    const std::uint32_t bottom4[] = {0xFF0000, 0x00FF00, 0xFF0000, 0x0000FF, 0x000000};
    const std::uint32_t top4[] = {0x000000, 0x000000, 0x00FF00, 0x00FF00, 0x00FF00};
    for (int x = 0; x < 5; ++x) {
        EXPECT_EQ(PixelOf(four, x, 1), bottom4[x]) << x;
        EXPECT_EQ(PixelOf(four, x, 0), top4[x]) << x;
    }
    // RLE8, 4 x 2: the bottom row a run of 4 of index 1; the top row left
    // unreached (index 0) past the end of the data.
    const std::vector<std::uint8_t> rle8 = {4, 1, 0, 0};
    TBitmap eight;
    LoadBytes(eight, Bytes(BmpFile(4, 2, 8, BI_RLE8, palette, rle8)));
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(PixelOf(eight, x, 1), 0xFF0000u);
        EXPECT_EQ(PixelOf(eight, x, 0), 0u);
    }
}

TEST(GraphicBitmap, RunLengthDataThatEndsEarlyOrPassesARowsEndIsCalledDamaged)
{
    const std::vector<std::uint32_t> palette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
    struct Case {
        const char* what;
        int width;
        int bits;
        std::vector<std::uint8_t> codes;  // two rows, bottom first
        bool damaged;
    };
    const Case cases[] = {
        {"RLE8 sound", 4, 8, {4, 1, 0, 0, 2, 2, 2, 3, 0, 1}, false},
        {"RLE8 ends before the end of the bitmap", 4, 8, {4, 1, 0, 0, 2, 2}, true},
        {"RLE8 run past the row", 4, 8, {6, 1, 0, 0, 4, 2, 0, 1}, true},
        {"RLE8 absolute run past the row", 4, 8, {0, 5, 1, 2, 3, 1, 2, 0, 0, 0, 4, 2, 0, 1}, true},
        {"RLE8 delta past the row", 4, 8, {2, 1, 0, 2, 3, 0, 0, 0, 4, 2, 0, 1}, true},
        {"RLE8 the top left after the last row", 4, 8, {4, 1, 0, 0, 4, 2, 0, 0}, false},
        {"RLE8 coded into the row's padding", 3, 8, {4, 1, 0, 0, 3, 2, 0, 1}, false},
        {"RLE4 coded into the row's padding", 5, 4, {8, 0x12, 0, 0, 6, 0x33, 0, 1}, false},
        // Absolute runs carry pixel values: past the picture's edge they
        // are damage, even inside the padding, but for RLE4's last nibble.
        {"RLE8 absolute run into the row's padding", 2, 8, {0, 3, 1, 1, 1, 0, 0, 0, 2, 2, 0, 1}, true},
        {"RLE8 absolute run to the picture's edge", 3, 8, {0, 3, 1, 1, 1, 0, 0, 0, 3, 2, 0, 1}, false},
        {"RLE4 absolute run into the last pixel's byte", 5, 4, {0, 6, 0x11, 0x11, 0x11, 0, 0, 0, 5, 0x22, 0, 1},
         false},
        {"RLE4 absolute run into the row's padding", 5, 4, {0, 7, 0x11, 0x11, 0x11, 0x10, 0, 0, 5, 0x22, 0, 1},
         true},
        {"RLE4 run past the padding", 5, 4, {10, 0x12, 0, 0, 6, 0x33, 0, 1}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TBitmap bitmap;
        LoadBytes(bitmap, Bytes(BmpFile(c.width, 2, c.bits, c.bits == 8 ? BI_RLE8 : BI_RLE4, palette, c.codes)));
        EXPECT_EQ(bitmap.Damaged(), c.damaged);
        // What the codes reach is drawn either way: the bottom row's first
        // pixel is index 1.
        EXPECT_EQ(PixelOf(bitmap, 0, 1), 0xFF0000u);
    }
}

TEST(GraphicBitmap, RefusesDamagedAndOversizedFilesAndKeepsWhatItHad)
{
    TBitmap bitmap(3, 2);
    const std::vector<std::uint8_t> good = BmpFile(1, 1, 24, BI_RGB, {}, {1, 2, 3, 0});
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Case> cases = {
        {"not a BMP", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"cut inside the header", std::vector<std::uint8_t>(good.begin(), good.begin() + 30)},
        {"60000 x 60000 at 24 bits", BmpFile(60000, 60000, 24, BI_RGB, {}, {0, 0, 0, 0})},
        {"unknown bit count", BmpFile(2, 2, 7, BI_RGB, {}, std::vector<std::uint8_t>(8))},
        {"run-length coding of 24 bits", BmpFile(2, 2, 24, BI_RLE8, {}, std::vector<std::uint8_t>(16))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(LoadBytes(bitmap, Bytes(c.bytes)), EInvalidGraphic);
        EXPECT_EQ(bitmap.Width(), 3);
        EXPECT_EQ(bitmap.Height(), 2);
    }
}

TEST(GraphicBitmap, AFileCutShortShowsItsRowsAndAClaimItCannotHoldIsRefused)
{
    // bmp24.bmp: 13 x 7 at 24 bits, rows of 40 bytes stored bottom row
    // first, the last byte of the file ending the top row.
    const std::string whole = ReadFileBytes(ImagingFixture("bmp24.bmp"));
    TBitmap full;
    LoadBytes(full, whole);
    ASSERT_FALSE(full.Damaged());
    ASSERT_EQ(full.Height(), 7);
    const std::size_t row = 40;
    // Two rows gone: the five it holds are shown as the whole file shows
    // them, the top two black, and the bitmap says it is damaged.
    TBitmap cut;
    LoadBytes(cut, whole.substr(0, whole.size() - 2 * row));
    EXPECT_TRUE(cut.Damaged());
    ASSERT_EQ(cut.Width(), full.Width());
    ASSERT_EQ(cut.Height(), full.Height());
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 13; ++x)
            EXPECT_EQ(PixelOf(cut, x, y), y < 2 ? 0u : PixelOf(full, x, y)) << x << "," << y;
    // Less than half of the rows, or a few bytes claiming gigabytes: the
    // file cannot hold what its header claims, and nothing is allocated
    // for it.
    struct Case {
        const char* what;
        std::string bytes;
        const char* error;
    };
    const Case cases[] = {
        {"two rows of seven", whole.substr(0, whole.size() - 5 * row),
         "The file is too short for a picture of 13 x 7 pixels"},
        {"65535 x 65535 at 8 bits in 200 bytes", Bytes(BmpFile(65535, 65535, 8, BI_RGB, {}, std::vector<std::uint8_t>(146))),
         "The file is too short for a picture of 65535 x 65535 pixels"},
        {"65535 x 65535 run-length coded in 200 bytes",
         Bytes(BmpFile(65535, 65535, 8, BI_RLE8, {}, std::vector<std::uint8_t>(146))),
         "The file is too short for a picture of 65535 x 65535 pixels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TBitmap bitmap(3, 2);
        try {
            LoadBytes(bitmap, c.bytes);
            ADD_FAILURE() << "loaded";
        } catch (const EInvalidGraphic& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
        EXPECT_EQ(bitmap.Width(), 3);
    }
}

TEST(GraphicBitmap, TwoBitPixelsAsBmptopnmReadsThem)
{
    // Windows CE's 2-bit pixels, which no tool here writes: 7 x 2 of four
    // colours, held at 4 bits; a depth the format does not have is refused
    // by name.
    const std::vector<std::uint8_t> rows = {0x1B, 0x18, 0, 0, 0xE4, 0xE4, 0, 0};
    const std::string file = Bytes(BmpFile(7, 2, 2, BI_RGB, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}, rows));
    TBitmap bitmap;
    LoadBytes(bitmap, file);
    EXPECT_FALSE(bitmap.Damaged());
    EXPECT_EQ(bitmap.PixelFormat(), pf4bit);
    TempDir dir;
    dir.Write("two.bmp", file);
    EXPECT_TRUE(SamePicture(bitmap, ReadPnmBytes(CommandOutput("bmptopnm '" + dir.Path("two.bmp") + "' 2>/dev/null"))));
    TBitmap wide;
    try {
        LoadBytes(wide, Bytes(BmpFile(2, 2, 64, BI_RGB, {}, std::vector<std::uint8_t>(32, 1))));
        ADD_FAILURE() << "64-bit pixels were read";
    } catch (const EInvalidGraphic& e) {
        EXPECT_STREQ(e.what(), "Bitmaps of 64 bits a pixel are not read (1, 2, 4, 8, 16, 24 and 32 bits are)");
    }
}

TEST(GraphicBitmap, SavesFilesThatBmptopnmReadsBack)
{
    TempDir dir;
    for (TPixelFormat format : {pf8bit, pf24bit, pf32bit}) {
        SCOPED_TRACE(static_cast<int>(format));
        TBitmap source;
        source.LoadFromFile(ImagingFixture("bmp8.bmp"));
        source.SetPixelFormat(format);
        const std::string path = dir.Path("out.bmp");
        source.SaveToFile(path);
        EXPECT_TRUE(SamePicture(source, ReadPnmBytes(CommandOutput("bmptopnm '" + path + "' 2>/dev/null"))));
    }
}

TEST(GraphicBitmap, PixelsDrawnThroughTheCanvasSurviveAChangeOfPixelFormat)
{
    for (TPixelFormat format : {pf8bit, pf24bit, pf32bit}) {
        SCOPED_TRACE(static_cast<int>(format));
        TBitmap bitmap(4, 3);
        bitmap.Canvas().Brush().SetColor(clRed);
        bitmap.Canvas().FillRect(Rect(0, 0, 2, 3));
        bitmap.SetPixelFormat(format);
        EXPECT_EQ(PixelOf(bitmap, 0, 0), 0xFF0000u);
        EXPECT_EQ(PixelOf(bitmap, 1, 2), 0xFF0000u);
        EXPECT_EQ(PixelOf(bitmap, 3, 1), 0xFFFFFFu);
    }
}

TEST(GraphicBitmap, AFailedSaveLeavesTheFileItWouldReplace)
{
    TempDir dir;
    dir.Write("sub/keep.bmp", "old contents");
    TBitmap bitmap(40, 40);
    // Files may grow to 100 bytes only: the write of the new file fails
    // part-way, whoever runs the test.
    struct rlimit old {};
    ::getrlimit(RLIMIT_FSIZE, &old);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 100;
    ::setrlimit(RLIMIT_FSIZE, &small);
    EXPECT_THROW(bitmap.SaveToFile(dir.Path("sub/keep.bmp")), EFCreateError);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(dir.Read("sub/keep.bmp"), "old contents");
    EXPECT_EQ(dir.Names(), std::vector<std::string> {"sub"});
    EXPECT_EQ(std::filesystem::directory_iterator(dir.Path("sub"))->path().filename(), "keep.bmp");
}

TEST(GraphicBitmap, AlphaFromAnAlphaMaskIsBlendedOverTheTargetOnEitherCanvas)
{
    // ImageMagick's 8 x 4 picture with alpha at 32 bits (blue, green, red,
    // alpha from the file header's offset, 32 bytes a row) and as ARGB4444.
    // The 32-bit file with every alpha 0 declares alpha it does not use;
    // its pixel bytes under a 40-byte BI_RGB header have a fourth byte
    // that is padding. Both show their colours opaque; only the first says
    // its mask was taken as unused.
    const std::string v5 = ReadFileBytes(ImagingFixture("bmp32_alpha8x4.bmp"));
    const std::size_t offBits = FileGet32(v5, 10);
    ASSERT_EQ(v5.size(), offBits + 8 * 4 * 4);
    std::string unused = v5;
    for (std::size_t i = 0; i < 32; ++i)
        unused[offBits + 4 * i + 3] = 0;
    const std::vector<std::uint8_t> pixels(v5.begin() + static_cast<std::ptrdiff_t>(offBits), v5.end());
    const std::string padded = Bytes(BmpFile(8, 4, 32, BI_RGB, {}, pixels));
    // The same 124-byte file stored BI_RGB: its header's alpha mask holds
    // for uncompressed pixels too; one over the red bits does not.
    std::string plain = v5;
    plain[30] = static_cast<char>(BI_RGB);
    std::string overRed = plain;
    overRed[14 + 52 + 2] = static_cast<char>(0xFF);
    overRed[14 + 52 + 3] = 0;
    struct Case {
        const char* what;
        std::string file;
        TPixelFormat format;
        bool alpha;
        bool alphaUnused;
        const char* reference;
    };
    const Case cases[] = {
        {"32 bits, alpha mask", v5, pf32bit, true, false, "bmp32_alpha8x4.white.ref.pnm"},
        {"ARGB4444", ReadFileBytes(ImagingFixture("bmp16_argb4444.bmp")), pfCustom, true, false,
         "bmp16_argb4444.white.ref.pnm"},
        {"32 bits, alpha mask, every alpha 0", unused, pf32bit, false, true, "bmp32_alpha8x4.opaque.ref.pnm"},
        {"32 bits BI_RGB, 40-byte header", padded, pf32bit, false, false, "bmp32_alpha8x4.opaque.ref.pnm"},
        {"32 bits BI_RGB, 124-byte header", plain, pf32bit, true, false, "bmp32_alpha8x4.white.ref.pnm"},
        {"32 bits BI_RGB, alpha mask over the red bits", overRed, pf32bit, false, false,
         "bmp32_alpha8x4.opaque.ref.pnm"},
    };
    for (const Case& c : cases)
        for (DrawPath path : {DrawPath::DeviceContext, DrawPath::Painter}) {
            SCOPED_TRACE(std::string(c.what) + ", " + PathName(path));
            TBitmap bitmap;
            LoadBytes(bitmap, c.file);
            EXPECT_EQ(bitmap.PixelFormat(), c.format);
            EXPECT_EQ(bitmap.AlphaChannel(), c.alpha);
            EXPECT_EQ(bitmap.LoadedAlphaUnused(), c.alphaUnused);
            EXPECT_TRUE(SamePicture(*DrawnOverWhite(bitmap, 8, 4, path), ReadPnmFile(ImagingFixture(c.reference)), 1));
        }
}

TEST(GraphicBitmap, KeepsTheFilesAlphaCarriesItThroughAssignAndDropsItWithTheCanvas)
{
    // The fourth byte of each pixel is the file's alpha (rows stored bottom
    // first); ARGB4444's four bits are widened by repeating them.
    const std::string v5 = ReadFileBytes(ImagingFixture("bmp32_alpha8x4.bmp"));
    const std::string argb = ReadFileBytes(ImagingFixture("bmp16_argb4444.bmp"));
    TBitmap wide, narrow;
    LoadBytes(wide, v5);
    LoadBytes(narrow, argb);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            const std::size_t stored = static_cast<std::size_t>(3 - y), column = static_cast<std::size_t>(x);
            const auto alpha = static_cast<std::uint8_t>(v5[FileGet32(v5, 10) + stored * 32 + 4 * column + 3]);
            EXPECT_EQ(wide.ScanLine(y)[4 * x + 3], alpha) << x << "," << y;
            const auto high = static_cast<std::uint8_t>(argb[FileGet32(argb, 10) + stored * 16 + 2 * column + 1]) >> 4;
            EXPECT_EQ(narrow.ScanLine(y)[4 * x + 3], high * 17) << x << "," << y;
        }
    EXPECT_TRUE(wide.AlphaChannel()) << "ScanLine keeps the alpha";

    const PnmPicture blended = ReadPnmFile(ImagingFixture("bmp32_alpha8x4.white.ref.pnm"));
    const PnmPicture opaque = ReadPnmFile(ImagingFixture("bmp32_alpha8x4.opaque.ref.pnm"));
    TBitmap copy;
    copy.Assign(wide);
    EXPECT_TRUE(copy.AlphaChannel());
    EXPECT_TRUE(SamePicture(*DrawnOverWhite(copy, 8, 4, DrawPath::DeviceContext), blended, 1));
    // Taking the canvas, or a new size, leaves the pixels opaque.
    copy.Canvas();
    EXPECT_FALSE(copy.AlphaChannel());
    EXPECT_TRUE(SamePicture(*DrawnOverWhite(copy, 8, 4, DrawPath::DeviceContext), opaque));
    wide.SetSize(8, 5);
    EXPECT_FALSE(wide.AlphaChannel());
    // Another copy mode combines the colours as it does for any bitmap.
    TBitmap target(8, 4);
    target.Canvas().CopyMode = SRCAND;
    target.Canvas().StretchDraw(Rect(0, 0, 8, 4), &narrow);
    EXPECT_EQ(PixelOf(target, 0, 0), PixelOf(narrow, 0, 0));
}

TEST(GraphicJpeg, DecodesAsDjpegAndEncodesBaselineAtQuality90)
{
    TJPEGImage jpeg;
    jpeg.LoadFromFile(ImagingFixture("jpg_rgb.jpg"));
    EXPECT_TRUE(SamePicture(jpeg.Bitmap(), ReadPnmFile(ImagingFixture("jpg_rgb.ref.pnm"))));

    TempDir dir;
    TJPEGImage out;
    TBitmap source;
    source.LoadFromFile(ImagingFixture("bmp24.bmp"));
    out.Assign(source);
    out.SaveToFile(dir.Path("out.jpg"));
    const std::string file = dir.Read("out.jpg");
    // Baseline (SOF0, no SOF2), and the luminance table of quality 90: the
    // standard table's 16 scaled to 3.
    EXPECT_NE(file.find("\xFF\xC0"), std::string::npos);
    EXPECT_EQ(file.find("\xFF\xC2"), std::string::npos);
    const std::size_t dqt = file.find("\xFF\xDB");
    ASSERT_NE(dqt, std::string::npos);
    EXPECT_EQ(static_cast<unsigned char>(file[dqt + 5]), 3);
    // djpeg reads the file, as the class reads it back.
    TJPEGImage back;
    back.LoadFromFile(dir.Path("out.jpg"));
    EXPECT_TRUE(SamePicture(back.Bitmap(), ReadPnmBytes(CommandOutput("djpeg -pnm '" + dir.Path("out.jpg") + "'"))));
    EXPECT_EQ(back.Width(), source.Width());

    EXPECT_THROW(LoadBytes(out, "\xFF\xD8\xFF\xE0 not really"), EInvalidGraphic);
}

TEST(GraphicJpeg, FourColourFilesShowAsImageMagickAndDjpegShowThem)
{
    // ImageMagick's CMYK file (stored as YCCK) and Ghostscript's (plain
    // CMYK), both with Adobe's inverted values: libjpeg gives them no blue,
    // green and red rows, the graphic converts them, rounding each colour as
    // the peers do.
    const struct {
        const char* file;
        const char* reference;
    } cases[] = {{"jpg_cmyk.jpg", "jpg_cmyk.im.ref.pnm"}, {"jpg_cmyk_plain.jpg", "jpg_cmyk_plain.ref.pnm"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        TJPEGImage jpeg;
        jpeg.LoadFromFile(ImagingFixture(c.file));
        EXPECT_FALSE(jpeg.Damaged());
        EXPECT_TRUE(SamePicture(jpeg.Bitmap(), ReadPnmFile(ImagingFixture(c.reference))));
    }
}

TEST(GraphicJpeg, AFileCutShortShowsWhatItHoldsAndSaysSo)
{
    const std::string whole = ReadFileBytes(ImagingFixture("jpg_rgb.jpg"));
    TJPEGImage full;
    LoadBytes(full, whole);
    EXPECT_FALSE(full.Damaged());
    TJPEGImage cut;
    LoadBytes(cut, whole.substr(0, whole.size() * 2 / 3));
    EXPECT_TRUE(cut.Damaged());
    EXPECT_EQ(cut.Width(), full.Width());
    EXPECT_EQ(PixelOf(cut.Bitmap(), 0, 0), PixelOf(full.Bitmap(), 0, 0)) << "the top rows were read";
    // Cut before its picture data, it is refused for the cut, where libjpeg
    // named what the end marker put in the data's place made of a table.
    for (std::size_t size : {std::size_t{2}, std::size_t{100}, whole.find("\xFF\xDA") + 4}) {
        SCOPED_TRACE(size);
        TJPEGImage header;
        try {
            LoadBytes(header, whole.substr(0, size));
            ADD_FAILURE() << "shown as " << header.Width() << " x " << header.Height();
        } catch (const EInvalidGraphic& e) {
            EXPECT_STREQ(e.what(), "JPEG error: Premature end of JPEG file: it ends in its header");
        }
    }
}

TEST(GraphicJpeg, ArithmeticCodingIsBoundOnlyByTheMemory)
{
    // 6000 x 6000 flat pixels in 208 bytes: read as djpeg reads them.
    TJPEGImage jpeg;
    jpeg.LoadFromFile(ImagingFixture("jpg_arithmetic_flat_6000.jpg"));
    EXPECT_FALSE(jpeg.Damaged());
    // The picture is flat: a grid of its points with the far corner against
    // djpeg's reading at an eighth of the size (36 million pixels take
    // minutes to compare under the sanitizers).
    const PnmPicture peer =
        ReadPnmBytes(CommandOutput("djpeg -pnm -scale 1/8 '" + ImagingFixture("jpg_arithmetic_flat_6000.jpg") + "'"));
    ASSERT_EQ(peer.width, 750);
    ASSERT_EQ(jpeg.Bitmap().Width(), 6000);
    ASSERT_EQ(jpeg.Bitmap().Height(), 6000);
    for (int y = 0; y < 6000; y += 857)
        for (int x = 0; x < 6000; x += 857)
            EXPECT_EQ(PixelOf(jpeg.Bitmap(), x, y), peer.At(x / 8, y / 8)) << x << "," << y;
    EXPECT_EQ(PixelOf(jpeg.Bitmap(), 5999, 5999), peer.At(749, 749));
}

TEST(GraphicJpeg, TooManyScansAreRefused)
{
    // A progressive file of thousands of scans of a few bytes each keeps
    // a decoder busy for minutes; past 100 scans it is refused. The file:
    // the progressive fixture with its scans repeated (every scan after the
    // first DC one is a refinement or AC scan, which may be repeated).
    const std::string file = ReadFileBytes(ImagingFixture("jpg_progressive.jpg"));
    std::vector<std::size_t> scans;
    for (std::size_t i = file.find("\xFF\xDA"); i != std::string::npos; i = file.find("\xFF\xDA", i + 2))
        scans.push_back(i);
    ASSERT_GE(scans.size(), 3u);
    const std::size_t end = file.rfind("\xFF\xD9");
    // The last scan (with its tables) repeated until there are 150.
    const std::string last = file.substr(scans.back(), end - scans.back());
    std::string many = file.substr(0, end);
    while (many.size() < file.size() + last.size() * (150 - scans.size()))
        many += last;
    many += "\xFF\xD9";
    TJPEGImage jpeg;
    try {
        LoadBytes(jpeg, many);
        ADD_FAILURE() << "150 scans were decoded";
    } catch (const EInvalidGraphic& e) {
        EXPECT_STREQ(e.what(), "JPEG error: JPEG file has too many scans");
    }
}

TEST(GraphicIcon, TakesTheEntryNearest32AndDrawsItThroughItsMask)
{
    struct Case {
        const char* file;
        const char* reference;
    };
    for (const Case& c : {Case {"ico4.ico", "ico4.ref.pnm"}, Case {"ico3.ico", "ico3_frame1.ref.pnm"}}) {
        SCOPED_TRACE(c.file);
        TIcon icon;
        icon.LoadFromFile(ImagingFixture(c.file));
        const PnmPicture ref = ReadPnmFile(ImagingFixture(c.reference));
        EXPECT_EQ(icon.Width(), ref.width);
        TBitmap drawn(icon.Width(), icon.Height());
        drawn.Canvas().Draw(0, 0, &icon);
        EXPECT_TRUE(SamePicture(drawn, ref));
    }
}

TEST(GraphicIcon, OddEntriesShowAsImageMagickShowsThem)
{
    // scripts/make-odd-picture-fixtures.sh. A 1-bit icon of both colours
    // whose mask clears a third of it shows the target there, on either
    // canvas, as ImageMagick's reading flattened over white does. An icon
    // whose entry claims 16 x 32 for a 16 x 16 bitmap is 16 x 16.
    TIcon both;
    both.LoadFromFile(ImagingFixture("ico1_mask_both_colours.ico"));
    EXPECT_EQ(both.BitCount(), 1);
    const PnmPicture overWhite = ReadPnmFile(ImagingFixture("ico1_mask_both_colours.white.ref.pnm"));
    for (DrawPath path : {DrawPath::DeviceContext, DrawPath::Painter}) {
        SCOPED_TRACE(PathName(path));
        EXPECT_TRUE(SamePicture(*DrawnOverWhite(both, 16, 16, path), overWhite));
    }
    TIcon taller;
    taller.LoadFromFile(ImagingFixture("ico4_entry_taller.ico"));
    EXPECT_EQ(taller.Width(), 16);
    EXPECT_EQ(taller.Height(), 16);
    EXPECT_FALSE(taller.Damaged());
    EXPECT_TRUE(SamePicture(*DrawnOverWhite(taller, 16, 16, DrawPath::DeviceContext),
        ReadPnmFile(ImagingFixture("ico4_entry_taller.ref.pnm"))));
}

TEST(GraphicIcon, ItsMaskKeepsTheBackgroundWhereTheIconIsClear)
{
    // A 2 x 2 icon at 24 bits: colours red, green (top), blue, white
    // (bottom); the AND mask clears the top-left pixel.
    std::vector<std::uint8_t> v;
    Put16(v, 0);
    Put16(v, 1);
    Put16(v, 1);
    v.insert(v.end(), {2, 2, 0, 0});
    Put16(v, 1);
    Put16(v, 24);
    const std::uint32_t size = 40 + 2 * 8 + 2 * 4;
    Put32(v, size);
    Put32(v, 22);
    Put32(v, 40);
    Put32(v, 2);
    Put32(v, 4);
    Put16(v, 1);
    Put16(v, 24);
    for (int i = 0; i < 6; ++i)
        Put32(v, 0);
    // Colour rows, bottom first: blue, white; then red, green. The masked
    // pixel's colour is black, as icon writers store it.
    v.insert(v.end(), {255, 0, 0, 255, 255, 255, 0, 0});
    v.insert(v.end(), {0, 0, 0, 0, 255, 0, 0, 0});
    // Mask rows, bottom first: all shown; top row: the left pixel clear.
    v.insert(v.end(), {0x00, 0, 0, 0, 0x80, 0, 0, 0});
    TIcon icon;
    LoadBytes(icon, Bytes(v));
    TBitmap target(2, 2);
    target.Canvas().Brush().SetColor(clRed);
    target.Canvas().FillRect(Rect(0, 0, 2, 2));
    target.Canvas().Draw(0, 0, &icon);
    EXPECT_EQ(PixelOf(target, 0, 0), 0xFF0000u);  // the background shows
    EXPECT_EQ(PixelOf(target, 1, 0), 0x00FF00u);
    EXPECT_EQ(PixelOf(target, 0, 1), 0x0000FFu);
    EXPECT_EQ(PixelOf(target, 1, 1), 0xFFFFFFu);
}

TEST(GraphicIcon, AnEntryWithAlphaIsBlendedOverTheTargetOnEitherCanvas)
{
    // A 4 x 1 entry at 32 bits (blue, green, red, alpha): opaque red; blue
    // at alpha 128; red at 0 with its mask bit set (XORed it would show
    // cyan); black at 0 with its mask bit clear (XORed it would show
    // black). Over white: red, the blue halfway to white, white, white. The
    // same pixels as a PNG entry blend alike.
    const std::vector<std::uint8_t> pixels = {0, 0, 255, 255, 255, 0, 0, 128, 0, 0, 255, 0, 0, 0, 0, 0};
    const std::vector<std::uint8_t> mask = {0x20, 0, 0, 0};
    QImage png(4, 1, QImage::Format_ARGB32);
    const QRgb pngPixels[] = {qRgba(255, 0, 0, 255), qRgba(0, 0, 255, 128), qRgba(255, 0, 0, 0), qRgba(0, 0, 0, 0)};
    for (int x = 0; x < 4; ++x)
        png.setPixel(x, 0, pngPixels[x]);
    const PnmPicture blended {4, 1, {0xFF0000, 0x7F7FFF, 0xFFFFFF, 0xFFFFFF}};
    // Drawn at twice its size, each pixel covers two by two.
    PnmPicture doubled {8, 2, {}};
    for (int i = 0; i < 16; ++i)
        doubled.pixels.push_back(blended.At(i % 8 / 2, 0));
    struct Case {
        const char* what;
        std::string file;
        PnmPicture reference;
    };
    const Case cases[] = {
        {"ImageMagick's soft circle, black at 30 %", ReadFileBytes(ImagingFixture("ico32_soft.ico")),
         ReadPnmFile(ImagingFixture("ico32_soft.white.ref.pnm"))},
        {"opaque, half, clear pixels and a mask", Bytes(IconFile(4, 1, 32, {}, pixels, mask)), blended},
        {"the same at twice its size", Bytes(IconFile(4, 1, 32, {}, pixels, mask)), doubled},
        {"the same as a PNG entry", Bytes(PngIconFile(png)), blended},
    };
    for (const Case& c : cases)
        for (DrawPath path : {DrawPath::DeviceContext, DrawPath::Painter}) {
            SCOPED_TRACE(std::string(c.what) + ", " + PathName(path));
            TIcon icon;
            LoadBytes(icon, c.file);
            EXPECT_EQ(icon.BitCount(), 32);
            const auto drawn = DrawnOverWhite(icon, c.reference.width, c.reference.height, path);
            EXPECT_TRUE(SamePicture(*drawn, c.reference, 1));
        }
}

TEST(GraphicIcon, EntriesWithoutAlphaAreStillDrawnThroughTheirMask)
{
    // A 4 x 1 entry: red shown, black masked, red masked, black shown. Over
    // white: red, white (the mask keeps it), cyan (red XORed over the kept
    // white), black. At 32 bits whose fourth bytes are all 0, as icons
    // were written before alpha, at 16 bits (rows of half the bytes the
    // bitmap holds them in, the mask right after them) and at 8 bits.
    const std::vector<std::uint8_t> mask = {0x60, 0, 0, 0};
    struct Case {
        const char* what;
        std::vector<std::uint8_t> file;
    };
    const Case cases[] = {
        {"32 bits, alpha all 0", IconFile(4, 1, 32, {}, {0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 255, 0, 0, 0, 0, 0}, mask)},
        {"16 bits", IconFile(4, 1, 16, {}, {0x00, 0x7C, 0, 0, 0x00, 0x7C, 0, 0}, mask)},
        {"8 bits", IconFile(4, 1, 8, {0x000000, 0xFF0000}, {1, 0, 1, 0}, mask)},
    };
    const PnmPicture expected {4, 1, {0xFF0000, 0xFFFFFF, 0x00FFFF, 0x000000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TIcon icon;
        LoadBytes(icon, Bytes(c.file));
        EXPECT_TRUE(SamePicture(*DrawnOverWhite(icon, 4, 1, DrawPath::DeviceContext), expected));
    }
}

// Where the reference (ImageMagick's reading, with alpha) shows through,
// the bitmap's alpha is 0; elsewhere its alpha is opaque and its colour the
// reference's, row by row from the top, over the rows given.
::testing::AssertionResult ShownLikeReference(TBitmap& shown, const std::string& reference, int fromRow = 0)
{
    std::vector<std::uint8_t> alpha;
    const PnmPicture ref = ReadPnmFile(ImagingFixture(reference), &alpha);
    if (shown.Width() != ref.width || shown.Height() != ref.height)
        return ::testing::AssertionFailure() << "size " << shown.Width() << " x " << shown.Height();
    if (shown.PixelFormat() != pf32bit)
        return ::testing::AssertionFailure() << "no alpha bytes";
    int wrong = 0;
    for (int y = fromRow; y < ref.height; ++y) {
        const std::uint8_t* row = shown.ScanLine(y);
        for (int x = 0; x < ref.width; ++x) {
            const std::uint8_t a = alpha[static_cast<std::size_t>(y) * ref.width + x];
            const std::uint8_t* p = row + 4 * x;
            const std::uint32_t colour = (p[2] << 16) | (p[1] << 8) | p[0];
            const bool alike = shown.AlphaChannel() ? p[3] == a : a == 255;
            wrong += !alike || (a != 0 && colour != ref.At(x, y));
        }
    }
    if (wrong > 0)
        return ::testing::AssertionFailure() << wrong << " pixels differ";
    return ::testing::AssertionSuccess();
}

TEST(GraphicIcon, ItsShownBitmapIsTransparentWhereTheMaskOrAlphaSays)
{
    // A 4 x 1 entry of red shown, black masked, red masked, black shown: a
    // masked pixel is transparent whatever its colour (the red one would
    // invert the screen drawn through the mask). An entry with alpha keeps
    // its alpha; one whose mask clears nothing is opaque.
    const std::vector<std::uint8_t> mask = {0x60, 0, 0, 0};
    struct Case {
        const char* what;
        std::vector<std::uint8_t> file;
        std::vector<int> alpha;  // -1: an opaque bitmap, no alpha channel
    };
    const Case cases[] = {
        {"24 bits", IconFile(4, 1, 24, {}, {0, 0, 255, 0, 0, 0, 0, 0, 255, 0, 0, 0}, mask), {255, 0, 0, 255}},
        {"32 bits, alpha all 0", IconFile(4, 1, 32, {}, {0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 255, 0, 0, 0, 0, 0}, mask),
         {255, 0, 0, 255}},
        {"8 bits", IconFile(4, 1, 8, {0x000000, 0xFF0000}, {1, 0, 1, 0}, mask), {255, 0, 0, 255}},
        {"32 bits with alpha", IconFile(4, 1, 32, {}, {0, 0, 255, 255, 0, 0, 0, 128, 0, 0, 255, 0, 0, 0, 0, 9}, mask),
         {255, 128, 0, 9}},
        {"no pixel masked", IconFile(4, 1, 8, {0x000000, 0xFF0000}, {1, 0, 1, 0}, {0, 0, 0, 0}), {-1, -1, -1, -1}},
    };
    const std::uint32_t colours[] = {0xFF0000, 0x000000, 0xFF0000, 0x000000};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TIcon icon;
        LoadBytes(icon, Bytes(c.file));
        const auto shown = icon.ShownBitmap();
        ASSERT_EQ(shown->Width(), 4);
        EXPECT_EQ(shown->AlphaChannel(), c.alpha[0] >= 0);
        for (int x = 0; x < 4; ++x) {
            const std::uint8_t* p = shown->ScanLine(0) + 4 * x;
            if (c.alpha[x] >= 0)
                EXPECT_EQ(p[3], c.alpha[x]) << x;
            if (c.alpha[x] != 0)
                EXPECT_EQ(static_cast<std::uint32_t>((p[2] << 16) | (p[1] << 8) | p[0]), colours[x]) << x;
        }
    }
    // An icon of 24 bits whose mask clears pixels stored white, as
    // ImageMagick, GraphicsMagick and Pillow show it.
    TIcon white;
    white.LoadFromFile(ImagingFixture("ico24_and_mask.ico"));
    EXPECT_TRUE(ShownLikeReference(*white.ShownBitmap(), "ico24_and_mask.ref.pam"));
}

TEST(GraphicIcon, AFileCutShortShowsTheEntryTheWholeFileShowsAndSaysDamaged)
{
    // ImageMagick's icon of 16, 48 and 32 pixels (32 bits, stored in that
    // order): the whole file shows the 32-pixel entry, its last. A copy cut
    // inside that entry shows what it holds of it, said damaged; a copy that
    // ends before its header refuses in words, never showing another entry.
    const std::string whole = ReadFileBytes(ImagingFixture("ico_three_entries.ico"));
    const std::size_t last = 10822;  // where the 32-pixel entry begins
    ASSERT_EQ(whole.size(), last + 4264);
    struct Case {
        const char* what;
        std::size_t size;
        int fromRow;  // rows from the top that the cut copy lacks; -1: refused
    };
    const Case cases[] = {
        {"whole", whole.size(), 0},
        {"cut inside the mask", whole.size() - 100, 0},
        {"cut after the colour rows", last + 40 + 4096, 0},
        {"cut halfway through the colour rows (bottom row first)", last + 40 + 2048, 16},
        {"cut inside the entry's header", last + 20, -1},
        {"cut before the entry", last, -1},
        {"cut inside the 48-pixel entry", 5000, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TIcon icon;
        if (c.fromRow < 0) {
            try {
                LoadBytes(icon, whole.substr(0, c.size));
                ADD_FAILURE() << "shown as " << icon.Width() << " x " << icon.Height();
            } catch (const EInvalidGraphic& e) {
                EXPECT_STREQ(e.what(), "The icon file is damaged: it ends before its image of 32 x 32 pixels");
            }
            continue;
        }
        LoadBytes(icon, whole.substr(0, c.size));
        EXPECT_EQ(icon.Width(), 32);
        EXPECT_EQ(icon.Damaged(), c.size < whole.size());
        EXPECT_TRUE(ShownLikeReference(*icon.ShownBitmap(), "ico_three_entries.32.ref.pam", c.fromRow));
    }
}

TEST(GraphicIcon, AFileCutShortInAnEntryNotShownIsDamaged)
{
    // ppmtowinicon's icon of 8, 16 and 64 pixels: the 16-pixel entry is
    // shown. A copy cut inside the last entry holds the shown one whole,
    // yet the file is cut short, which the icon says; cut inside the
    // directory it is refused in words.
    const std::string whole = ReadFileBytes(ImagingFixture("ico3.ico"));
    struct Case {
        const char* what;
        std::size_t size;
        bool damaged;
        const char* refusal;
    } cases[] = {
        {"whole", whole.size(), false, nullptr},
        {"cut inside the last entry", whole.size() * 3 / 4, true, nullptr},
        {"cut by its last byte", whole.size() - 1, true, nullptr},
        {"cut inside the directory", 30, false, "The icon file is damaged: it ends in its directory"},
        {"cut inside the header", 4, false, "Icon image is not valid: the file is shorter than an icon's header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TIcon icon;
        if (c.refusal) {
            try {
                LoadBytes(icon, whole.substr(0, c.size));
                ADD_FAILURE() << "shown as " << icon.Width() << " x " << icon.Height();
            } catch (const EInvalidGraphic& e) {
                EXPECT_STREQ(e.what(), c.refusal);
            }
            continue;
        }
        LoadBytes(icon, whole.substr(0, c.size));
        EXPECT_EQ(icon.Width(), 16);
        EXPECT_EQ(icon.Damaged(), c.damaged);
    }
}

TEST(GraphicMetafile, SizesComeFromTheHeaderAt96Dpi)
{
    // A placeable WMF of 1440 x 720 units at 1440 units an inch: one inch
    // by half an inch.
    mftest::Wmf wmf(0, 0, 1440, 720, 1440);
    wmf.Window(0, 0, 1440, 720).Brush(mftest::Rgb(0, 0, 255)).Select(0).NullPen().Select(1).Rectangle(0, 0, 1440, 720);
    TMetafile placeable;
    LoadBytes(placeable, Bytes(wmf.Build()));
    EXPECT_EQ(placeable.Width(), 96);
    EXPECT_EQ(placeable.Height(), 48);
    EXPECT_FALSE(placeable.Enhanced());
    TBitmap drawn(96, 48);
    drawn.Canvas().Draw(0, 0, &placeable);
    EXPECT_EQ(PixelOf(drawn, 48, 24), 0x0000FFu);

    TMetafile emf;
    emf.LoadFromFile(ImagingFixture("emf_fig2dev.emf"));
    ENHMETAHEADER header {};
    std::ifstream in(ImagingFixture("emf_fig2dev.emf"), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::memcpy(&header, bytes.data(), sizeof header);
    EXPECT_TRUE(emf.Enhanced());
    EXPECT_EQ(emf.Width(), (header.rclFrame.right - header.rclFrame.left) * 96 / 2540);
    EXPECT_EQ(emf.Height(), (header.rclFrame.bottom - header.rclFrame.top) * 96 / 2540);

    // A bad checksum, and bytes that are no metafile, leave it as it was.
    EXPECT_THROW(LoadBytes(emf, Bytes(wmf.Build(1))), EInvalidGraphic);
    EXPECT_THROW(LoadBytes(emf, std::string(200, 'x')), EInvalidGraphic);
    EXPECT_TRUE(emf.Enhanced());
}

// A metafile file as the graphic shows it: played at its own size onto a
// white bitmap.
PnmPicture DrawnMetafile(const std::string& path)
{
    TMetafile metafile;
    metafile.LoadFromFile(path);
    TBitmap drawn(metafile.Width(), metafile.Height());
    drawn.Canvas().Brush().SetColor(clWhite);
    drawn.Canvas().FillRect(Rect(0, 0, metafile.Width(), metafile.Height()));
    drawn.Canvas().Draw(0, 0, &metafile);
    PnmPicture picture;
    picture.width = drawn.Width();
    picture.height = drawn.Height();
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            picture.pixels.push_back(PixelOf(drawn, x, y));
    return picture;
}

TEST(GraphicMetafile, DrawsFilesOtherProgramsWroteAsTheyShowThem)
{
    // LibreOffice's WMF whose header counts the placeable header in its
    // size, and its EMF of a circle whose paths are curves carried on by
    // lines, against LibreOffice's renderings.
    const struct {
        const char* file;
        const char* reference;
    } cases[] = {{"wmf_size_with_placeable.wmf", "wmf_size_with_placeable.ref.pnm"},
                 {"emf_libreoffice_circle.emf", "emf_libreoffice_circle.ref.pnm"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_TRUE(RenderedLikePicture(DrawnMetafile(ImagingFixture(c.file)), ReadPnmFile(ImagingFixture(c.reference))));
    }
}

TEST(GraphicPicture, FindsItsClassByExtensionAndGivesUpOtherGraphicsForABitmap)
{
    TPicture picture;
    int changes = 0;
    picture.OnChange = [&](TObject*) { ++changes; };
    picture.LoadFromFile(ImagingFixture("ico4.ico"));
    EXPECT_NE(dynamic_cast<TIcon*>(picture.Graphic()), nullptr);
    EXPECT_GT(changes, 0);
    try {
        picture.LoadFromFile("/nonexistent/anim.gif");
        FAIL() << "no class is registered for .gif";
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(e.Message(), "Unknown picture file extension (.gif)");
    }
    EXPECT_NE(dynamic_cast<TIcon*>(picture.Graphic()), nullptr);

    // A class registered later is found by its extension, any case.
    struct Counted : TBitmap {};
    TPicture::RegisterFileFormat("GIF", "Test", [] { return std::unique_ptr<TGraphic>(std::make_unique<Counted>()); });
    EXPECT_THROW(picture.LoadFromFile("/nonexistent/x.gif"), EFOpenError);
    TPicture::UnregisterFileFormat("gif");
    EXPECT_TRUE(TPicture::SupportsClipboardFormat(2));
    EXPECT_FALSE(TPicture::SupportsClipboardFormat(0xC123));

    TBitmap* bitmap = picture.Bitmap();
    ASSERT_NE(bitmap, nullptr);
    EXPECT_TRUE(bitmap->Empty());
    EXPECT_EQ(picture.Graphic(), bitmap);
}

TEST(GraphicImage, PlacesThePictureByItsLayoutSettings)
{
    if (!Application)
        new TApplication();
    TImage image(nullptr);
    image.SetBounds(0, 0, 400, 300);
    auto bitmap = std::make_unique<TBitmap>(1000, 500);
    image.Picture().SetGraphic(std::move(bitmap));
    struct Case {
        bool stretch, proportional, center;
        TRect expected;
    };
    const Case cases[] = {
        {false, false, false, Rect(0, 0, 1000, 500)},
        {false, true, true, Rect(0, 50, 400, 250)},   // shrunk with its proportions, centred
        {true, false, false, Rect(0, 0, 400, 300)},
        {true, true, false, Rect(0, 0, 400, 200)},
    };
    for (const Case& c : cases) {
        image.SetStretch(c.stretch);
        image.SetProportional(c.proportional);
        image.SetCenter(c.center);
        EXPECT_EQ(image.DestRect(), c.expected);
    }
    // A small picture is never enlarged by proportional alone.
    image.Picture().SetGraphic(std::make_unique<TBitmap>(100, 50));
    image.SetStretch(false);
    image.SetProportional(true);
    image.SetCenter(true);
    EXPECT_EQ(image.DestRect(), Rect(150, 125, 250, 175));
    // Auto-size follows the picture while the control is not aligned.
    image.SetAutoSize(true);
    image.Picture().SetGraphic(std::make_unique<TBitmap>(30, 20));
    EXPECT_EQ(image.Width(), 30);
    EXPECT_EQ(image.Height(), 20);
}

TEST(GraphicImage, PaintsThroughABackBufferAndFollowsItsBitmap)
{
    if (!Application)
        new TApplication();
    TImage image(nullptr);
    image.SetBounds(0, 0, 4, 4);
    TBitmap* bitmap = image.Picture().Bitmap();
    bitmap->SetSize(4, 4);
    bitmap->Canvas().Brush().SetColor(clBlue);
    bitmap->Canvas().FillRect(Rect(0, 0, 4, 4));
    TBitmap shown;
    image.PaintArea(shown, Rect(1, 1, 3, 3));
    EXPECT_EQ(shown.Width(), 2);
    EXPECT_EQ(PixelOf(shown, 0, 0), 0x0000FFu);
    bitmap->Canvas().SetPixel(2, 2, clLime);
    image.PaintArea(shown, Rect(1, 1, 3, 3));
    EXPECT_EQ(PixelOf(shown, 1, 1), 0x00FF00u);
}

TEST(GraphicCanvas, CopyRectStretchesBetweenDeviceContextsWithItsCopyMode)
{
    TBitmap source(2, 1);
    source.Canvas().SetPixel(0, 0, clRed);
    source.Canvas().SetPixel(1, 0, clBlue);
    TBitmap target(4, 2);
    target.Canvas().CopyRect(Rect(0, 0, 4, 2), source.Canvas(), Rect(0, 0, 2, 1));
    EXPECT_EQ(PixelOf(target, 1, 1), 0xFF0000u);
    EXPECT_EQ(PixelOf(target, 2, 0), 0x0000FFu);
    target.Canvas().CopyMode = SRCINVERT;
    target.Canvas().CopyRect(Rect(0, 0, 4, 2), source.Canvas(), Rect(0, 0, 2, 1));
    EXPECT_EQ(PixelOf(target, 3, 1), 0u);
}

TEST(GraphicFuzzCorpus, EveryInputLoadsOrIsRefused)
{
    if (!Application)
        new TApplication();
    EXPECT_GT(ReplayFuzzCorpus("gui_graphics", [](const std::string& input) {
        GuiGraphicsFuzzOne(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    }), 0);
}
