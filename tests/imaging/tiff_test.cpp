// The TIFF codec: pages, the strip reader against libtiff's RGBA reader,
// the encoder's fields and compressions, and one hostile file per fault,
// each made here with libtiff (or patched from a fixture) and named after
// the fault.
#include "peer.h"
#include "test_util.h"

#include "imaging/vxtiff.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include <sys/statvfs.h>

#include <functional>

using namespace imgtest;

namespace {

class ProbeTif : public VxImageTIF {
public:
    VxImageAttributes& Info() { return m_info; }
};

std::vector<std::uint8_t> Bytes(VxMemFile& f)
{
    const std::int32_t size = f.Size();
    const std::uint8_t* b = f.GetBuffer(false);
    return std::vector<std::uint8_t>(b, b + (size > 0 ? size : 0));
}

// A TIFF file made by libtiff in memory: `tags` sets the fields, then each
// piece of data is written as one strip.
std::vector<std::uint8_t> WriteTiff(const std::function<void(TIFF*)>& tags,
                                    const std::vector<std::vector<std::uint8_t>>& strips)
{
    VxMemFile f;
    f.Open();
    TIFF* t = VxTiffOpenImage(&f, "w");
    EXPECT_NE(t, nullptr);
    tags(t);
    for (std::size_t i = 0; i < strips.size(); ++i)
        EXPECT_GE(TIFFWriteEncodedStrip(t, static_cast<std::uint32_t>(i), const_cast<std::uint8_t*>(strips[i].data()),
                                        static_cast<tmsize_t>(strips[i].size())),
                  0);
    TIFFClose(t);
    return Bytes(f);
}

void Basic(TIFF* t, std::uint32_t w, std::uint32_t h, std::uint16_t spp, std::uint16_t bps, std::uint16_t photometric)
{
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bps);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
}

// Runs `read` on directory `page` of a TIFF file in memory.
void WithTiff(std::vector<std::uint8_t> bytes, const std::function<void(TIFF*)>& read, tdir_t page = 0)
{
    VxMemFile f(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    TIFF* t = VxTiffOpenImage(&f, "r");
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(TIFFSetDirectory(t, page));
    read(t);
    TIFFClose(t);
}

std::uint16_t Field16(const std::vector<std::uint8_t>& bytes, ttag_t tag)
{
    std::uint16_t v = 0xFFFF;
    WithTiff(bytes, [&](TIFF* t) { TIFFGetFieldDefaulted(t, tag, &v); });
    return v;
}

std::vector<std::uint16_t> ExtraSamples(const std::vector<std::uint8_t>& bytes)
{
    std::vector<std::uint16_t> out;
    WithTiff(bytes, [&](TIFF* t) {
        std::uint16_t count = 0;
        std::uint16_t* values = nullptr;
        if (TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &count, &values))
            out.assign(values, values + count);
    });
    return out;
}

// Where the entry of tag lies in the first directory of a little-endian
// file; 0 when the directory has none.
std::size_t TagEntry(const std::vector<std::uint8_t>& b, std::uint16_t tag)
{
    const std::uint32_t ifd = VxGet16Test(b, 4) | (VxGet16Test(b, 6) << 16);
    const unsigned count = VxGet16Test(b, ifd);
    for (unsigned i = 0; i < count; ++i) {
        const std::size_t e = ifd + 2 + 12 * i;
        if (VxGet16Test(b, e) == tag)
            return e;
    }
    return 0;
}

// Sets the value of a SHORT or LONG field of the first directory of a
// little-endian file.
void PatchTag(std::vector<std::uint8_t>& b, std::uint16_t tag, std::uint32_t value)
{
    ASSERT_EQ(b[0], 'I');
    const std::size_t e = TagEntry(b, tag);
    ASSERT_NE(e, 0u) << "no tag " << tag;
    b[e + 8] = static_cast<std::uint8_t>(value);
    b[e + 9] = static_cast<std::uint8_t>(value >> 8);
    if (VxGet16Test(b, e + 2) == TIFF_LONG) {
        b[e + 10] = static_cast<std::uint8_t>(value >> 16);
        b[e + 11] = static_cast<std::uint8_t>(value >> 24);
    }
}

// Sets the index-th value of a LONG tag that holds more than one, in the
// array its entry points to.
void PatchTagValue(std::vector<std::uint8_t>& b, std::uint16_t tag, unsigned index, std::uint32_t value)
{
    ASSERT_EQ(b[0], 'I');
    const std::size_t e = TagEntry(b, tag);
    ASSERT_NE(e, 0u) << "no tag " << tag;
    ASSERT_EQ(VxGet16Test(b, e + 2), TIFF_LONG);
    ASSERT_GT(VxGet16Test(b, e + 4), 1u);
    const std::size_t at = (VxGet16Test(b, e + 8) | (VxGet16Test(b, e + 10) << 16)) + 4 * index;
    for (int k = 0; k < 4; ++k)
        b[at + k] = static_cast<std::uint8_t>(value >> (8 * k));
}

// A copy of a little-endian file of one directory with the directory and
// the values it points to moved to the front, before the data, as scanners
// write them: a cut of such a file keeps the page's description and loses
// the end of its data. Strip and tile offsets are moved with the data.
std::vector<std::uint8_t> DirectoryFirst(const std::vector<std::uint8_t>& b)
{
    EXPECT_EQ(b[0], 'I');
    const std::uint32_t ifd = VxGet32Test(b, 4);
    const unsigned count = VxGet16Test(b, ifd);
    const std::size_t ifdBytes = 2 + 12 * static_cast<std::size_t>(count) + 4;
    auto typeSize = [](unsigned type) -> std::size_t {
        switch (type) {
        case TIFF_SHORT: case TIFF_SSHORT: return 2;
        case TIFF_LONG: case TIFF_SLONG: case TIFF_FLOAT: case TIFF_IFD: return 4;
        case TIFF_RATIONAL: case TIFF_SRATIONAL: case TIFF_DOUBLE: return 8;
        default: return 1;
        }
    };
    std::vector<std::uint8_t> front(8 + ifdBytes);
    std::copy_n(b.begin(), 4, front.begin());
    front[4] = 8;
    std::copy_n(b.begin() + ifd, ifdBytes, front.begin() + 8);
    front[front.size() - 4] = front[front.size() - 3] = front[front.size() - 2] = front[front.size() - 1] = 0;
    auto put32 = [](std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t value) {
        for (int k = 0; k < 4; ++k)
            v[at + k] = static_cast<std::uint8_t>(value >> (8 * k));
    };
    std::vector<std::pair<std::size_t, std::size_t>> offsetArrays;  // where in front, how many
    for (unsigned i = 0; i < count; ++i) {
        const std::size_t e = 8 + 2 + 12 * static_cast<std::size_t>(i);
        const unsigned tag = VxGet16Test(front, e), type = VxGet16Test(front, e + 2);
        const std::uint32_t n = VxGet32Test(front, e + 4);
        const std::size_t bytes = typeSize(type) * n;
        std::size_t values = e + 8;
        if (bytes > 4) {
            const std::uint32_t at = VxGet32Test(front, e + 8);
            values = front.size();
            put32(front, e + 8, static_cast<std::uint32_t>(values));
            front.insert(front.end(), b.begin() + at, b.begin() + at + bytes);
        }
        if (tag == TIFFTAG_STRIPOFFSETS || tag == TIFFTAG_TILEOFFSETS) {
            EXPECT_EQ(type, TIFF_LONG);
            offsetArrays.emplace_back(values, n);
        }
    }
    const std::uint32_t moved = static_cast<std::uint32_t>(front.size() - 8);
    for (const auto& [at, n] : offsetArrays)
        for (std::size_t k = 0; k < n; ++k)
            put32(front, at + 4 * k, VxGet32Test(front, at + 4 * k) + moved);
    front.insert(front.end(), b.begin() + 8, b.end());
    return front;
}

bool IsOneOfOurTexts(const char* text)
{
    for (const char* t : {"Error encountered while opening TIFF file", "Error: page not present in TIFF file",
                          "VxImageTIF can't create image", "No space for raster buffer", "Corrupted TIFF file!",
                          "VxImageTIF can't allocate memory", "Corrupted tiled TIFF file!"})
        if (std::string(text) == t)
            return true;
    return false;
}

// ---- pages ----

TEST(TiffPages, LoadsThePageAskedForAndCountsThemAll)
{
    struct Case { int frame; const char* reference; std::uint32_t bpp; };
    for (const Case c : {Case{0, "tif_pages_0.ref.pnm", 1}, Case{1, "tif_pages_1.ref.pnm", 4},
                         Case{2, "tif_pages_2.ref.pnm", 24}}) {
        VxImage image;
        image.SetFrame(c.frame);
        ASSERT_TRUE(image.Load(FixturePath("tif_pages.tif").c_str(), VXFMT_TIF)) << image.GetLastError();
        EXPECT_EQ(image.GetFrameCount(), 3);
        EXPECT_EQ(image.GetBpp(), c.bpp);
        EXPECT_TRUE(SamePixels(image, ReadPnm(FixturePath(c.reference)))) << c.frame;
    }
}

TEST(TiffPages, MissingPageFailsAndStillCountsThePages)
{
    for (int frame : {3, 5, -1}) {
        VxImage image;
        image.SetFrame(frame);
        EXPECT_FALSE(image.Load(FixturePath("tif_pages.tif").c_str(), VXFMT_TIF));
        EXPECT_STREQ(image.GetLastError(), "Error: page not present in TIFF file");
        EXPECT_EQ(image.GetFrameCount(), 3);
        EXPECT_FALSE(image.IsValid());
    }
}

TEST(TiffPages, TypedLoadFallsBackToDetectionWithTheTiffReason)
{
    VxImage png;
    ASSERT_TRUE(png.Load(FixturePath("png_rgb.png").c_str(), VXFMT_TIF));
    EXPECT_EQ(png.GetType(), VXFMT_PNG);
    VxImage text;
    EXPECT_FALSE(text.Load(FixturePath("../tiff_test.cpp").c_str(), VXFMT_TIF));
    EXPECT_STREQ(text.GetLastError(), "Error encountered while opening TIFF file");
}

// A sparse file of 2 x 1 grey pages whose strips and directories lie at
// the given offsets, classic TIFF (32-bit offsets) or BigTIFF (64-bit);
// page k's pixels are 10 + 40k and 250 - 40k. Only the few bytes written
// take room on the disk.
bool WriteSparseTiff(const std::string& path, bool big, const std::vector<std::uint64_t>& pageAt)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = true;
    const auto put = [&](std::uint64_t at, const std::vector<std::uint8_t>& bytes) {
        ok = ok && fseeko(f, static_cast<off_t>(at), SEEK_SET) == 0 &&
             std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    };
    const auto le = [](std::uint64_t v, unsigned n) {
        std::vector<std::uint8_t> b;
        for (unsigned i = 0; i < n; ++i)
            b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return b;
    };
    const unsigned word = big ? 8 : 4;  // an offset, a count
    std::vector<std::uint8_t> header = {'I', 'I', static_cast<std::uint8_t>(big ? 43 : 42), 0};
    if (big)
        header.insert(header.end(), {8, 0, 0, 0});
    // Each page's strip, then its directory 8 bytes on; the first after the header.
    const std::uint64_t headerSize = big ? 16 : 8;
    const auto dataAt = [&](std::size_t k) { return pageAt[k] + (k == 0 ? headerSize : 0); };
    const auto first = le(dataAt(0) + 8, word);
    header.insert(header.end(), first.begin(), first.end());
    put(0, header);
    for (std::size_t k = 0; k < pageAt.size(); ++k) {
        const std::uint64_t data = dataAt(k), ifd = data + 8;
        put(data, {static_cast<std::uint8_t>(10 + 40 * k), static_cast<std::uint8_t>(250 - 40 * k)});
        // Tag, type (3 SHORT, 4 LONG, 16 LONG8), value.
        const std::uint64_t fields[][3] = {{256, 3, 2}, {257, 3, 1}, {258, 3, 8}, {259, 3, 1}, {262, 3, 1},
                                           {273, big ? 16u : 4u, data}, {277, 3, 1}, {278, 3, 1}, {279, 3, 2}};
        std::vector<std::uint8_t> dir = le(std::size(fields), big ? 8 : 2);
        for (const auto& field : fields) {
            for (const auto& part : {le(field[0], 2), le(field[1], 2), le(1, word), le(field[2], word)})
                dir.insert(dir.end(), part.begin(), part.end());
        }
        const auto next = le(k + 1 < pageAt.size() ? dataAt(k + 1) + 8 : 0, word);
        dir.insert(dir.end(), next.begin(), next.end());
        put(ifd, dir);
    }
    return std::fclose(f) == 0 && ok;
}

TEST(TiffPages, PagesPastTwoGigabytesAreRead)
{
    // A classic TIFF's offsets are unsigned and reach 4 GB; BigTIFF's reach
    // further. Every page is counted and read, through the C stream the
    // image pane reads from, none of them damaged.
    constexpr std::uint64_t kGiB = std::uint64_t {1} << 30;
    struct Case {
        const char* name;
        bool big;
        std::vector<std::uint64_t> pageAt;
    };
    const Case cases[] = {
        {"classic", false, {0, 2 * kGiB + 16, 4 * kGiB - 256}},
        {"BigTIFF", true, {0, 3 * kGiB, 5 * kGiB + 8}},
    };
    TempDir dir;
    struct statvfs disk {};
    ASSERT_EQ(statvfs(dir.Root().c_str(), &disk), 0);
    // Sparse where the file system allows; room for the whole, should it not.
    if (static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize < 6 * kGiB)
        GTEST_SKIP() << "less than 6 GB free in " << dir.Root();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Path(c.name);
        ASSERT_TRUE(WriteSparseTiff(path, c.big, c.pageAt));
        for (std::size_t k = 0; k < c.pageAt.size(); ++k) {
            std::FILE* f = std::fopen(path.c_str(), "rb");
            ASSERT_NE(f, nullptr);
            VxImage page;
            page.SetFrame(static_cast<std::int32_t>(k));
            const bool loaded = page.Decode(f, VXFMT_TIF);
            std::fclose(f);
            ASSERT_TRUE(loaded) << k << ": " << page.GetLastError();
            EXPECT_EQ(page.GetFrameCount(), static_cast<std::int32_t>(c.pageAt.size()));
            EXPECT_FALSE(page.IsDamaged()) << k;
            const int left = static_cast<int>(10 + 40 * k), right = static_cast<int>(250 - 40 * k);
            EXPECT_EQ(Ref(page.GetPixelColor(0, 0, false)), RGB(left, left, left)) << k;
            EXPECT_EQ(Ref(page.GetPixelColor(1, 0, false)), RGB(right, right, right)) << k;
        }
        std::filesystem::remove(path);
    }
}

// ---- decoding ----

// 8-bit contiguous RGB in strips is read strip by strip; it must give what
// libtiff's RGBA reader gives, pixel for pixel.
TEST(TiffDecode, RgbStripsMatchTheRgbaReader)
{
    struct Case { const char* file; tdir_t page; };
    for (const Case c : {Case{"tif_rgb.tif", 0}, Case{"tif_rgb_lzw.tif", 0}, Case{"tif_rgb_packbits.tif", 0},
                         Case{"tif_rgb_deflate.tif", 0}, Case{"tif_rgb_jpeg.tif", 0}, Case{"tif_pages.tif", 2}}) {
        SCOPED_TRACE(c.file);
        const auto bytes = ReadFile(FixturePath(c.file));
        VxImage image;
        image.SetFrame(static_cast<std::int32_t>(c.page));
        ASSERT_TRUE(DecodeBytes(image, bytes, VXFMT_TIF)) << image.GetLastError();
        WithTiff(
            bytes,
            [&](TIFF* t) {
                const std::uint32_t w = image.GetWidth(), h = image.GetHeight();
                std::vector<std::uint32_t> raster(static_cast<std::size_t>(w) * h);
                ASSERT_TRUE(TIFFReadRGBAImage(t, w, h, raster.data(), 1));
                for (std::uint32_t y = 0; y < h; ++y)
                    for (std::uint32_t x = 0; x < w; ++x) {
                        const std::uint32_t v = raster[static_cast<std::size_t>(y) * w + x];
                        const RGBQUAD q = image.GetPixelColor(static_cast<int>(x), static_cast<int>(y), false);
                        ASSERT_EQ(Ref(q), RGB(TIFFGetR(v), TIFFGetG(v), TIFFGetB(v))) << x << "," << y;
                    }
            },
            c.page);
    }
}

TEST(TiffDecode, ColourMapOfBytesIsTakenAsItIsAndOfWordsScaled)
{
    for (const bool words : {false, true}) {
        const auto file = WriteTiff(
            [&](TIFF* t) {
                Basic(t, 2, 1, 1, 8, PHOTOMETRIC_PALETTE);
                std::uint16_t r[256] = {}, g[256] = {}, b[256] = {};
                r[1] = words ? 0xFFFF : 200;
                g[1] = words ? 0x8080 : 100;
                b[1] = words ? 0x0101 : 50;
                TIFFSetField(t, TIFFTAG_COLORMAP, r, g, b);
            },
            {{0, 1}});
        VxImage image;
        ASSERT_TRUE(DecodeBytes(image, file, VXFMT_TIF)) << image.GetLastError();
        EXPECT_EQ(image.GetBpp(), 8u);
        EXPECT_EQ(Ref(image.GetPixelColor(1, 0, false)), words ? RGB(255, 128, 1) : RGB(200, 100, 50));
    }
}

TEST(TiffDecode, WhatThePageDoesNotHoldIsBlack)
{
    // The strip lies past the end of the file: the colour raster of the
    // RGBA reader, the band reader's strips and tiles are cleared before
    // libtiff fills them, so the page is black, the same at every run, and
    // says it is damaged; never what the memory held before.
    struct Case {
        const char* name;
        std::uint16_t spp, bits, photometric;
        bool tiled;
    };
    const Case cases[] = {
        {"YCbCr (RGBA reader)", 3, 8, PHOTOMETRIC_YCBCR, false},
        {"tiled RGB", 3, 8, PHOTOMETRIC_RGB, true},
        {"16-bit RGB", 3, 16, PHOTOMETRIC_RGB, false},
        {"grey", 1, 8, PHOTOMETRIC_MINISBLACK, false},
        // Samples of ink, and of whiteness: black is not all zeros.
        {"CMYK", 4, 8, PHOTOMETRIC_SEPARATED, false},
        {"tiled CMYK", 4, 8, PHOTOMETRIC_SEPARATED, true},
        {"grey, 0 is white", 1, 8, PHOTOMETRIC_MINISWHITE, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint32_t w = 16, h = 16;
        VxMemFile f;
        f.Open();
        TIFF* t = VxTiffOpenImage(&f, "w");
        ASSERT_NE(t, nullptr);
        Basic(t, w, h, c.spp, c.bits, c.photometric);
        if (c.photometric == PHOTOMETRIC_YCBCR)
            TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, 1, 1);
        std::vector<std::uint8_t> data(static_cast<std::size_t>(w) * h * c.spp * c.bits / 8, 0x99);
        if (c.tiled) {
            TIFFSetField(t, TIFFTAG_TILEWIDTH, w);
            TIFFSetField(t, TIFFTAG_TILELENGTH, h);
            ASSERT_GE(TIFFWriteEncodedTile(t, 0, data.data(), static_cast<tmsize_t>(data.size())), 0);
        } else {
            ASSERT_GE(TIFFWriteEncodedStrip(t, 0, data.data(), static_cast<tmsize_t>(data.size())), 0);
        }
        TIFFClose(t);
        auto bytes = Bytes(f);
        PatchTag(bytes, c.tiled ? TIFFTAG_TILEOFFSETS : TIFFTAG_STRIPOFFSETS, 0x7FFFFF00);
        VxImage image;
        ASSERT_TRUE(DecodeBytes(image, bytes, VXFMT_TIF)) << image.GetLastError();
        EXPECT_TRUE(image.IsDamaged());
        for (int y = 0; y < static_cast<int>(h); ++y)
            for (int x = 0; x < static_cast<int>(w); ++x)
                ASSERT_EQ(Ref(image.GetPixelColor(x, y, false)), RGB(0, 0, 0)) << x << "," << y;
    }
}

TEST(TiffDecode, AStripPastTheFileEndIsBlackBelowTheStripsRead)
{
    // The RGBA reader's whole-page read goes on past a strip it cannot read
    // and converts what its buffer held last: the strip above, again.
    const std::uint32_t w = 8, h = 16;
    VxMemFile f;
    f.Open();
    TIFF* t = VxTiffOpenImage(&f, "w");
    ASSERT_NE(t, nullptr);
    Basic(t, w, h, 3, 8, PHOTOMETRIC_YCBCR);
    TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, 1, 1);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h / 2);
    std::vector<std::uint8_t> half(static_cast<std::size_t>(w) * h / 2 * 3, 0x99);
    ASSERT_GE(TIFFWriteEncodedStrip(t, 0, half.data(), static_cast<tmsize_t>(half.size())), 0);
    ASSERT_GE(TIFFWriteEncodedStrip(t, 1, half.data(), static_cast<tmsize_t>(half.size())), 0);
    TIFFClose(t);
    auto bytes = Bytes(f);
    VxImage whole;
    ASSERT_TRUE(DecodeBytes(whole, bytes, VXFMT_TIF)) << whole.GetLastError();
    const COLORREF colour = Ref(whole.GetPixelColor(0, 0, false));
    ASSERT_NE(colour, RGB(0, 0, 0));
    PatchTagValue(bytes, TIFFTAG_STRIPOFFSETS, 1, 0x7FFFFF00);
    VxImage image;
    ASSERT_TRUE(DecodeBytes(image, bytes, VXFMT_TIF)) << image.GetLastError();
    EXPECT_TRUE(image.IsDamaged());
    // Rows count from the bottom: the first strip is the upper half.
    for (int y = 0; y < static_cast<int>(h); ++y)
        for (int x = 0; x < static_cast<int>(w); ++x)
            ASSERT_EQ(Ref(image.GetPixelColor(x, y, false)), y >= static_cast<int>(h / 2) ? colour : RGB(0, 0, 0))
                << x << "," << y;
}

// Samples beyond the colour ones that the file does not declare (it has no
// ExtraSamples tag, which the format asks for): a single one is read as the
// alpha it most often is; two or more are data of no named kind, none of
// them alpha. Readers differ on them: the picture is said to be read whole
// from a file that does not check out. Declared ones say nothing.
TEST(TiffDecode, SamplesLeftUndeclaredAndTheFileDoesNotCheckOut)
{
    struct Case {
        const char* what;
        std::uint16_t spp;
        std::uint16_t photometric;
        bool declared;
        bool alpha;
    } cases[] = {
        {"grey and one sample", 2, PHOTOMETRIC_MINISBLACK, false, true},
        {"grey and two samples", 3, PHOTOMETRIC_MINISBLACK, false, false},
        {"RGB and one sample", 4, PHOTOMETRIC_RGB, false, true},
        {"RGB and two samples", 5, PHOTOMETRIC_RGB, false, false},
        {"grey and declared alpha", 2, PHOTOMETRIC_MINISBLACK, true, true},
        {"RGB and declared alpha", 4, PHOTOMETRIC_RGB, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> pixels;
        for (int x = 0; x < 3; ++x)
            for (int i = 0; i < c.spp; ++i)
                pixels.push_back(static_cast<std::uint8_t>(x * 60 + i * 20 + 10));
        const auto bytes = WriteTiff(
            [&](TIFF* t) {
                Basic(t, 3, 1, c.spp, 8, c.photometric);
                const std::uint16_t alpha[] = {EXTRASAMPLE_UNASSALPHA, EXTRASAMPLE_UNSPECIFIED};
                if (c.declared)
                    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, alpha);
            },
            {pixels});
        ASSERT_EQ(TagEntry(bytes, TIFFTAG_EXTRASAMPLES) != 0, c.declared) << "the file as written";
        VxImage image;
        ASSERT_TRUE(DecodeBytes(image, bytes, VXFMT_TIF)) << image.GetLastError();
        ASSERT_EQ(image.HasAlpha(), c.alpha);
        const std::uint16_t colours = c.photometric == PHOTOMETRIC_RGB ? 3 : 1;
        for (int x = 0; x < 3; ++x) {
            if (c.alpha)
                EXPECT_EQ(image.GetAlphaAt(x, 0), x * 60 + colours * 20 + 10) << x;
            const int v = x * 60 + 10;
            const COLORREF colour = colours == 3 ? RGB(v, v + 20, v + 40) : RGB(v, v, v);
            EXPECT_EQ(Ref(image.GetPixelColor(x, 0, false)), colour) << x;
        }
        EXPECT_EQ(image.IsDamaged(), !c.declared);
        EXPECT_STREQ(image.DamageText(), c.declared ? "" : VXIMAGE_FAILED_CHECK_TEXT);
    }
}

TEST(TiffDecode, APageTheFileDoesNotHoldWholeIsDamaged)
{
    // Fixtures of every compression and layout with their directory put
    // first, as scanners write them, read as before; cut halfway through
    // their data, each shows what it holds and says it is damaged. A page
    // of one strip whose byte count is 0 (libtiff then reckons it to the
    // end of the file) cut too.
    struct Case {
        const char* name;
        bool oneStrip;
    };
    const Case cases[] = {
        {"tif_rgb.tif", false},       {"tif_rgb_packbits.tif", false}, {"tif_rgb_lzw.tif", false},
        {"tif_rgb_deflate.tif", false}, {"tif_rgb_jpeg.tif", false},   {"tif_ycbcr_jpeg.tif", false},
        {"tif_rgb_tiled.tif", false}, {"tif_rgba_planar.tif", false}, {"tif_bw_g4.tif", true},
        {"tif_pal8.tif", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto original = ReadFile(FixturePath(c.name));
        const auto moved = DirectoryFirst(original);
        VxImage before, after;
        ASSERT_TRUE(DecodeBytes(before, original, VXFMT_TIF)) << before.GetLastError();
        ASSERT_TRUE(DecodeBytes(after, moved, VXFMT_TIF)) << after.GetLastError();
        EXPECT_FALSE(after.IsDamaged());
        EXPECT_TRUE(SameImage(before, after, true));
        const std::size_t dataStart = moved.size() - (original.size() - 8);
        const std::size_t dataBytes = VxGet32Test(original, 4) - 8;
        std::vector<std::vector<std::uint8_t>> cuts = {
            std::vector<std::uint8_t>(moved.begin(), moved.begin() + dataStart + dataBytes / 2)};
        if (c.oneStrip) {
            cuts.push_back(cuts[0]);
            PatchTag(cuts[1], TIFFTAG_STRIPBYTECOUNTS, 0);
        }
        for (const auto& cut : cuts) {
            VxImage image;
            ASSERT_TRUE(DecodeBytes(image, cut, VXFMT_TIF)) << image.GetLastError();
            EXPECT_TRUE(image.IsDamaged());
            EXPECT_EQ(image.GetWidth(), before.GetWidth());
        }
    }
}

TEST(TiffDecode, CutScannerAndFaxPagesAreDamaged)
{
    // An old-style JPEG page whose strip passes the end of the file (its
    // codec shows what it finds with no more than a warning), and a fax page
    // whose byte count is 0, cut at row 740 of 3507: both damaged, the
    // fax's rows past its data black where they were white paper.
    VxImage scan;
    ASSERT_TRUE(DecodeBytes(scan, ReadFile(FixturePath("tif_old_jpeg_cut.tif")), VXFMT_TIF)) << scan.GetLastError();
    EXPECT_TRUE(scan.IsDamaged());
    EXPECT_EQ(scan.GetWidth(), 1632u);
    VxImage fax;
    ASSERT_TRUE(DecodeBytes(fax, ReadFile(FixturePath("tif_g4_no_byte_counts_cut.tif")), VXFMT_TIF)) << fax.GetLastError();
    EXPECT_TRUE(fax.IsDamaged());
    ASSERT_EQ(fax.GetHeight(), 3507u);
    EXPECT_EQ(Ref(fax.GetPixelColor(5, 5, false)), RGB(0, 0, 0)) << "the bottom rows";
    EXPECT_EQ(Ref(fax.GetPixelColor(5, 3500, false)), RGB(255, 255, 255)) << "the top margin";
}

TEST(TiffDecode, ResolutionInCentimetresBecomesDotsPerInch)
{
    VxImage image;
    ASSERT_TRUE(image.Load(FixturePath("tif_cm.tif").c_str(), VXFMT_TIF));
    EXPECT_EQ(image.GetXDPI(), 300);  // (118.11 x 2.54 + 0.5) truncated
    EXPECT_EQ(image.GetYDPI(), 300);
}

TEST(TiffDecode, DimensionsOnlyReadStopsAfterTheHeader)
{
    ProbeTif image;
    image.Info().stopRequest = -1;
    auto bytes = ReadFile(FixturePath("tif_rgb_lzw.tif"));
    VxMemFile f(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    EXPECT_TRUE(image.Decode(&f));
    EXPECT_EQ(image.GetWidth(), 37u);
    EXPECT_EQ(image.GetHeight(), 21u);
    EXPECT_FALSE(image.IsValid());
    EXPECT_STREQ(image.GetLastError(), "output dimensions returned");

    // A stream that is no TIFF file has no dimensions to give.
    ProbeTif text;
    text.Info().stopRequest = -1;
    std::uint8_t junk[] = "hello, this is no picture";
    VxMemFile g(junk, sizeof junk);
    EXPECT_FALSE(text.Decode(&g));
    EXPECT_STREQ(text.GetLastError(), "Error encountered while opening TIFF file");
}

// ---- encoding ----

TEST(TiffEncode, BilevelPagesAreWrittenMinIsWhite)
{
    VxImage page;
    ASSERT_TRUE(page.Load(FixturePath("tif_bw_g4.tif").c_str(), VXFMT_TIF));
    ASSERT_EQ(page.GetBpp(), 1u);
    EXPECT_EQ(Ref(page.GetPaletteColor(0)), RGB(255, 255, 255));
    bool ok = false;
    auto bytes = EncodeBytes(page, VXFMT_TIF, &ok);
    ASSERT_TRUE(ok) << page.GetLastError();
    EXPECT_EQ(Field16(bytes, TIFFTAG_PHOTOMETRIC), PHOTOMETRIC_MINISWHITE);
    EXPECT_EQ(Field16(bytes, TIFFTAG_COMPRESSION), COMPRESSION_CCITTFAX4);
    VxImage again;
    ASSERT_TRUE(DecodeBytes(again, bytes, VXFMT_TIF));
    EXPECT_TRUE(SamePixels(again, ReadPnm(FixturePath("tif_bw_g4.ref.pnm"))));

    // Entry 0 black: the palette is swapped and the pixels inverted, so the
    // picture stays as it was.
    VxImage black(9, 2, 1, VXFMT_BMP);
    black.SetPaletteColor(0, 0, 0, 0);
    black.SetPaletteColor(1, 255, 255, 255);
    black.FillPixels(0);
    black.SetPixelIndex(3, 1, 1);
    black.SetPixelIndex(8, 0, 1);
    VxImage before(black, true, false, false);
    bytes = EncodeBytes(black, VXFMT_TIF, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(Field16(bytes, TIFFTAG_PHOTOMETRIC), PHOTOMETRIC_MINISWHITE);
    EXPECT_EQ(Ref(black.GetPaletteColor(0)), RGB(255, 255, 255));
    EXPECT_EQ(black.GetPixelIndex(3, 1), 0);
    EXPECT_TRUE(SameImage(black, before));
    ASSERT_TRUE(DecodeBytes(again, bytes, VXFMT_TIF));
    EXPECT_TRUE(SameImage(again, before));
}

TEST(TiffEncode, SavingBilevelKeepsThePicturesColourLookupTrue)
{
    // Saving a 1-bit picture whose first entry is the darker swaps its
    // palette and inverts its bytes in the picture itself (the saved page is
    // min-is-white); the picture's own nearest-colour lookup must forget the
    // index it had found, or white paints black afterwards.
    VxImage image(8, 2, 1, VXFMT_BMP);
    image.SetPaletteColor(0, 0, 0, 0);
    image.SetPaletteColor(1, 255, 255, 255);
    image.SetPixelColor(0, 0, RGBQUAD{255, 255, 255, 0});
    VxMemFile f;
    f.Open();
    ASSERT_TRUE(image.Encode(&f, VXFMT_TIF)) << image.GetLastError();
    image.SetPixelColor(1, 0, RGBQUAD{255, 255, 255, 0});
    EXPECT_EQ(Ref(image.GetPixelColor(0, 0, false)), RGB(255, 255, 255));
    EXPECT_EQ(Ref(image.GetPixelColor(1, 0, false)), RGB(255, 255, 255));
    EXPECT_EQ(Ref(image.GetPixelColor(2, 0, false)), RGB(0, 0, 0));
}

TEST(TiffEncode, GreyRampIsMinIsBlackAndLzwWithPredictor)
{
    VxImage grey;
    ASSERT_TRUE(grey.Load(FixturePath("tif_grey8.tif").c_str(), VXFMT_TIF));
    EXPECT_TRUE(grey.HasGreyRampPalette());
    grey.SetFormatOption(0, VXFMT_TIF);
    bool ok = false;
    const auto bytes = EncodeBytes(grey, VXFMT_TIF, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(Field16(bytes, TIFFTAG_PHOTOMETRIC), PHOTOMETRIC_MINISBLACK);
    EXPECT_EQ(Field16(bytes, TIFFTAG_COMPRESSION), COMPRESSION_LZW);
    EXPECT_EQ(Field16(bytes, TIFFTAG_PREDICTOR), PREDICTOR_HORIZONTAL);
}

TEST(TiffEncode, KeepsTheCompressionThePageWasReadWith)
{
    struct Case { const char* file; std::uint16_t compression; };
    for (const Case c : {Case{"tif_rgb.tif", COMPRESSION_NONE}, Case{"tif_rgb_lzw.tif", COMPRESSION_LZW},
                         Case{"tif_rgb_packbits.tif", COMPRESSION_PACKBITS},
                         Case{"tif_rgb_deflate.tif", COMPRESSION_ADOBE_DEFLATE}}) {
        VxImage image;
        ASSERT_TRUE(image.Load(FixturePath(c.file).c_str(), VXFMT_TIF));
        bool ok = false;
        const auto bytes = EncodeBytes(image, VXFMT_TIF, &ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(Field16(bytes, TIFFTAG_COMPRESSION), c.compression) << c.file;
    }
    // A 24-bit image that was never a TIFF page is written as JPEG.
    VxImage rgb(13, 7, 24, VXFMT_BMP);
    Paint24(rgb);
    bool ok = false;
    const auto bytes = EncodeBytes(rgb, VXFMT_TIF, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(Field16(bytes, TIFFTAG_COMPRESSION), COMPRESSION_JPEG);
}

TEST(TiffEncode, tiff_unwritable_compression)
{
    // Pages read with a compression libtiff only decodes are written with
    // their depth's default instead of failing.
    struct Depth { std::uint32_t bpp; std::uint16_t expected; };
    for (const std::uint32_t kept : std::initializer_list<std::uint32_t>{COMPRESSION_OJPEG, COMPRESSION_NEXT, COMPRESSION_THUNDERSCAN,
                                     COMPRESSION_SGILOG, COMPRESSION_SGILOG24, COMPRESSION_JBIG, 12345u}) {
        for (const Depth d : {Depth{1, COMPRESSION_CCITTFAX4}, Depth{8, COMPRESSION_LZW}, Depth{24, COMPRESSION_JPEG}}) {
            VxImage image(16, 16, d.bpp, VXFMT_TIF);
            image.FillPixels(0);
            if (d.bpp == 8)
                image.SetGreyRampPalette();
            image.SetFormatOption(kept, VXFMT_TIF);
            bool ok = false;
            const auto bytes = EncodeBytes(image, VXFMT_TIF, &ok);
            ASSERT_TRUE(ok) << kept << " at " << d.bpp << ": " << image.GetLastError();
            EXPECT_EQ(Field16(bytes, TIFFTAG_COMPRESSION), d.expected) << kept << " at " << d.bpp;
        }
    }
    // A compression that does not fit the depth (Group 4 for grey) too.
    VxImage grey(8, 8, 8, VXFMT_TIF);
    grey.SetFormatOption(COMPRESSION_CCITTFAX4, VXFMT_TIF);
    bool ok = false;
    EXPECT_EQ(Field16(EncodeBytes(grey, VXFMT_TIF, &ok), TIFFTAG_COMPRESSION), COMPRESSION_LZW);
}

TEST(TiffEncode, tiff_alpha_without_extra_samples)
{
    // RGBA and index plus alpha are marked as unassociated alpha, so that
    // the alpha comes back.
    VxImage rgba(11, 5, 24, VXFMT_BMP);
    Paint24(rgba);
    VxImage indexed(11, 5, 8, VXFMT_BMP);
    for (int i = 0; i < 256; ++i)
        indexed.SetPaletteColor(static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i), 0, static_cast<std::uint8_t>(255 - i));
    for (VxImage* image : {&rgba, &indexed}) {
        image->CreateAlphaPlane();
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 11; ++x) {
                if (image == &indexed)
                    image->SetPixelIndex(x, y, static_cast<std::uint8_t>(x * 20 + y));
                image->SetAlphaAt(x, y, static_cast<std::uint8_t>(x * 23 + y * 7));
            }
        image->SetFormatOption(COMPRESSION_LZW, VXFMT_TIF);
        bool ok = false;
        const auto bytes = EncodeBytes(*image, VXFMT_TIF, &ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(ExtraSamples(bytes), std::vector<std::uint16_t>{EXTRASAMPLE_UNASSALPHA});
        VxImage again;
        ASSERT_TRUE(DecodeBytes(again, bytes, VXFMT_TIF)) << again.GetLastError();
        ASSERT_TRUE(again.HasAlpha());
        EXPECT_TRUE(SameImage(again, *image, true));
    }
}

TEST(TiffEncode, AppendedPagesMakeOneNumberedFile)
{
    VxMemFile f;
    f.Open();
    {
        VxImageTIF writer;
        VxImage source(6, 4, 8, VXFMT_TIF);
        source.SetGreyRampPalette();
        for (int page = 1; page <= 3; ++page) {
            source.FillPixels(static_cast<std::uint8_t>(page * 50));
            writer.BorrowPixels(&source);
            ASSERT_TRUE(writer.Encode(&f, page < 3)) << writer.GetLastError();
        }
    }
    const auto bytes = Bytes(f);
    for (tdir_t page = 0; page < 3; ++page) {
        WithTiff(
            bytes,
            [&](TIFF* t) {
                std::uint32_t type = 0;
                std::uint16_t number = 0, count = 0;
                char* name = nullptr;
                EXPECT_TRUE(TIFFGetField(t, TIFFTAG_SUBFILETYPE, &type));
                EXPECT_EQ(type, static_cast<std::uint32_t>(FILETYPE_PAGE));
                EXPECT_TRUE(TIFFGetField(t, TIFFTAG_PAGENUMBER, &number, &count));
                EXPECT_EQ(number, page + 1);
                EXPECT_TRUE(TIFFGetField(t, TIFFTAG_PAGENAME, &name));
                EXPECT_STREQ(name, ("Page " + std::to_string(page + 1)).c_str());
            },
            page);
        VxImage image;
        image.SetFrame(static_cast<std::int32_t>(page));
        ASSERT_TRUE(DecodeBytes(image, bytes, VXFMT_TIF));
        EXPECT_EQ(image.GetFrameCount(), 3);
        EXPECT_EQ(image.GetPixelIndex(2, 2), (page + 1) * 50);
    }
}

TEST(TiffEncode, TifftopnmReadsTheSavedFiles)
{
    if (!HaveTool("tifftopnm"))
        GTEST_SKIP() << "tifftopnm is not installed";
    for (const char* file : {"tif_grey8.tif", "tif_pal4.tif", "tif_bw_g4.tif", "tif_rgb_deflate.tif"}) {
        VxImage image;
        ASSERT_TRUE(image.Load(FixturePath(file).c_str(), VXFMT_TIF));
        bool ok = false;
        Picture peer;
        ASSERT_TRUE(PeerDecode("tifftopnm", "", EncodeBytes(image, VXFMT_TIF, &ok), peer)) << file;
        ASSERT_TRUE(ok);
        EXPECT_TRUE(SamePixels(image, peer)) << file;
    }
}

// A stream whose writes fail once `limit` bytes would be passed.
class FullDisk : public VxMemFile {
public:
    explicit FullDisk(std::size_t limit) : m_limit(limit) { Open(); }
    std::size_t Write(const void* buffer, std::size_t size, std::size_t count) override
    {
        if (static_cast<std::size_t>(std::max(Tell(), 0)) + size * count > m_limit)
            return 0;
        return VxMemFile::Write(buffer, size, count);
    }

private:
    std::size_t m_limit;
};

TEST(TiffEncode, tiff_full_disk_reported)
{
    // Wherever the disk fills up, pixels or the directory written when the
    // file is closed, the save fails.
    VxImage grey(40, 30, 8, VXFMT_TIF);
    grey.SetGreyRampPalette();
    grey.FillPixels(77);
    grey.SetFormatOption(COMPRESSION_NONE, VXFMT_TIF);
    bool ok = false;
    const std::size_t full = EncodeBytes(grey, VXFMT_TIF, &ok).size();
    ASSERT_TRUE(ok);
    for (std::size_t limit = 0; limit < full; limit += 7) {
        FullDisk disk(limit);
        EXPECT_FALSE(grey.Encode(&disk, VXFMT_TIF)) << limit << " of " << full;
    }
    FullDisk roomy(full);
    EXPECT_TRUE(grey.Encode(&roomy, VXFMT_TIF));
}

// ---- hostile files ----

TEST(TiffHostile, tiff_tile_width_zero)
{
    for (const std::uint16_t tag : {TIFFTAG_TILEWIDTH, TIFFTAG_TILELENGTH}) {
        auto bytes = ReadFile(FixturePath("tif_grey8_tiled.tif"));
        PatchTag(bytes, tag, 0);
        VxImage image;
        EXPECT_FALSE(DecodeBytes(image, bytes, VXFMT_TIF)) << tag;
        EXPECT_TRUE(IsOneOfOurTexts(image.GetLastError())) << image.GetLastError();
    }
}

TEST(TiffHostile, tiff_rgb_below_eight_bits)
{
    // Three samples of 4 and 2 bits: nothing reads three whole bytes a
    // pixel from these rows; they are unpacked sample by sample. The grey
    // page's two samples past its grey one are undeclared, so its file does
    // not check out; nothing of either picture is missing.
    for (const std::uint16_t photometric : {PHOTOMETRIC_RGB, PHOTOMETRIC_MINISBLACK}) {
        for (const std::uint16_t bits : {std::uint16_t{2}, std::uint16_t{4}}) {
            const std::uint32_t w = 7, h = 3;
            const std::size_t line = (w * 3 * bits + 7) / 8;
            const auto file = WriteTiff([&](TIFF* t) { Basic(t, w, h, 3, bits, photometric); },
                                        {std::vector<std::uint8_t>(line * h, 0x5A)});
            VxImage image;
            ASSERT_TRUE(DecodeBytes(image, file, VXFMT_TIF)) << image.GetLastError();
            EXPECT_EQ(image.GetBpp(), photometric == PHOTOMETRIC_RGB ? 24u : bits == 4 ? 4u : 8u);
            EXPECT_STREQ(image.DamageText(), photometric == PHOTOMETRIC_RGB ? "" : VXIMAGE_FAILED_CHECK_TEXT);
        }
    }
}

TEST(TiffHostile, tiff_layout_the_rgba_reader_refuses)
{
    // Separated samples of inks other than CMYK: no reader here takes them,
    // so the page is refused with the reason rather than shown black as
    // damaged.
    const std::uint32_t w = 3, h = 2;
    const auto file = WriteTiff(
        [&](TIFF* t) {
            Basic(t, w, h, 4, 8, PHOTOMETRIC_SEPARATED);
            TIFFSetField(t, TIFFTAG_INKSET, INKSET_MULTIINK);
        },
        {std::vector<std::uint8_t>(w * h * 4, 0x40)});
    VxImage image;
    EXPECT_FALSE(DecodeBytes(image, file, VXFMT_TIF));
    EXPECT_FALSE(image.IsValid());
    EXPECT_NE(std::string(image.GetLastError()).find("InkSet=2"), std::string::npos) << image.GetLastError();
}

// Samples of a row written as 16-, 24-, 32- or 64-bit floating point, in
// the machine's order as libtiff writes them.
std::vector<std::uint8_t> FloatRow(const std::vector<double>& values, unsigned bits)
{
    std::vector<std::uint8_t> row;
    for (const double v : values) {
        std::uint8_t b[8] = {};
        if (bits == 64) {
            std::memcpy(b, &v, 8);
        } else if (bits == 32) {
            const float f = static_cast<float>(v);
            std::memcpy(b, &f, 4);
        } else if (bits == 24) {
            // A sign, 7 bits of exponent (bias 63), 16 of mantissa; of the
            // values used here: 0, 0.25, 0.5, 1.
            const std::uint32_t t = v == 0 ? 0 : v == 0.25 ? 0x3D0000 : v == 0.5 ? 0x3E0000 : 0x3F0000;
            b[0] = static_cast<std::uint8_t>(t);
            b[1] = static_cast<std::uint8_t>(t >> 8);
            b[2] = static_cast<std::uint8_t>(t >> 16);
        } else {
            // Halves of the values used here: 0, 0.25, 0.5, 1.
            const std::uint16_t h = v == 0 ? 0 : v == 0.25 ? 0x3400 : v == 0.5 ? 0x3800 : 0x3C00;
            std::memcpy(b, &h, 2);
        }
        row.insert(row.end(), b, b + bits / 8);
    }
    return row;
}

TEST(TiffHostile, tiff_floating_point_layouts_shown_as_levels)
{
    // Every layout of floating-point samples is shown, its levels over 0 to
    // 1 (what lies outside clipped), alpha with them; widths no writer
    // uses are refused with the reason.
    struct Case {
        const char* name;
        std::uint16_t spp, bits, photometric;
        std::vector<double> pixel;  // the samples of each of the two pixels
        COLORREF colour;
        int alpha;  // -1: no alpha plane
    };
    const Case cases[] = {
        {"32-bit grey with alpha", 2, 32, PHOTOMETRIC_MINISBLACK, {0.5, 0.25}, RGB(128, 128, 128), 64},
        {"16-bit grey", 1, 16, PHOTOMETRIC_MINISBLACK, {0.5}, RGB(128, 128, 128), -1},
        {"24-bit grey", 1, 24, PHOTOMETRIC_MINISBLACK, {0.25}, RGB(64, 64, 64), -1},
        {"16-bit RGB with alpha", 4, 16, PHOTOMETRIC_RGB, {1, 0.5, 0, 0.25}, RGB(255, 128, 0), 64},
        {"32-bit RGB", 3, 32, PHOTOMETRIC_RGB, {0, 0.25, 1}, RGB(0, 64, 255), -1},
        // Outside 0 to 1 is clipped to black and white, not stretched over.
        {"32-bit RGB beyond 0 to 1", 3, 32, PHOTOMETRIC_RGB, {-0.25, 0.5, 1.5}, RGB(0, 128, 255), -1},
        {"64-bit grey below 0", 1, 64, PHOTOMETRIC_MINISBLACK, {-3.5}, RGB(0, 0, 0), -1},
        // White less the inks: a quarter of yellow leaves three quarters of blue.
        {"64-bit CMYK", 4, 64, PHOTOMETRIC_SEPARATED, {1, 0, 0.25, 0}, RGB(0, 255, 191), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> samples = c.pixel;
        samples.insert(samples.end(), c.pixel.begin(), c.pixel.end());
        const auto file = WriteTiff(
            [&](TIFF* t) {
                Basic(t, 2, 1, c.spp, c.bits, c.photometric);
                TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
                if (c.alpha >= 0) {
                    const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
                    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
                }
            },
            {FloatRow(samples, c.bits)});
        VxImage image;
        ASSERT_TRUE(DecodeBytes(image, file, VXFMT_TIF)) << image.GetLastError();
        EXPECT_FALSE(image.IsDamaged());
        for (int x = 0; x < 2; ++x) {
            EXPECT_EQ(Ref(image.GetPixelColor(x, 0, false)), c.colour) << x;
            EXPECT_EQ(image.HasAlpha() ? image.GetAlphaAt(x, 0) : -1, c.alpha) << x;
        }
    }
    const auto eightBit = WriteTiff(
        [](TIFF* t) {
            Basic(t, 2, 1, 1, 8, PHOTOMETRIC_MINISBLACK);
            TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
        },
        {std::vector<std::uint8_t>(2, 0x3F)});
    VxImage image;
    EXPECT_FALSE(DecodeBytes(image, eightBit, VXFMT_TIF));
    EXPECT_NE(std::string(image.GetLastError()).find("floating-point samples can be shown only at 16, 24, 32 or 64 bits"),
              std::string::npos)
        << image.GetLastError();
}

TEST(TiffDecode, APageWithoutItsPhotometricTag)
{
    // Without the tag a page is min-is-white, but one of floating-point
    // samples holds values, the greater the brighter (over 0 to 1, what
    // lies outside clipped).
    struct Case {
        const char* name;
        std::uint16_t format, bits;
        std::vector<std::uint8_t> row;
        int levels[3];
    };
    const Case cases[] = {
        {"8-bit integers", SAMPLEFORMAT_UINT, 8, {64, 255, 0}, {191, 0, 255}},
        {"32-bit floating point", SAMPLEFORMAT_IEEEFP, 32, FloatRow({0.25, 1.5, -1}, 32), {64, 255, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = WriteTiff(
            [&](TIFF* t) {
                Basic(t, 3, 1, 1, c.bits, PHOTOMETRIC_MINISBLACK);
                TIFFUnsetField(t, TIFFTAG_PHOTOMETRIC);
                TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, c.format);
            },
            {c.row});
        WithTiff(file, [](TIFF* t) {
            std::uint16_t photometric = 0;
            EXPECT_EQ(TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric), 0);
        });
        VxImage image;
        ASSERT_TRUE(DecodeBytes(image, file, VXFMT_TIF)) << image.GetLastError();
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(Ref(image.GetPixelColor(x, 0, false)), RGB(c.levels[x], c.levels[x], c.levels[x])) << x;
    }
}

// Samples of a signed integer type, as stored: two's complement of `bits`
// bits in the machine's order.
std::vector<std::uint8_t> SignedRow(const std::vector<std::int64_t>& samples, unsigned bits)
{
    std::vector<std::uint8_t> row;
    for (const std::int64_t v : samples) {
        const auto u = static_cast<std::uint64_t>(v);
        for (unsigned b = 0; b < bits / 8; ++b)
            row.push_back(static_cast<std::uint8_t>(u >> (8 * b)));
    }
    return row;
}

// A one-row page of signed integer samples.
std::vector<std::uint8_t> SignedPage(unsigned bits, std::uint16_t spp, std::uint16_t photometric, bool alpha,
                                     const std::vector<std::int64_t>& samples, std::uint16_t format = SAMPLEFORMAT_INT)
{
    return WriteTiff(
        [&](TIFF* t) {
            Basic(t, static_cast<std::uint32_t>(samples.size() / spp), 1, spp, static_cast<std::uint16_t>(bits),
                  photometric);
            TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, format);
            if (alpha) {
                const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
                TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
            }
        },
        {SignedRow(samples, bits)});
}

TEST(TiffDecode, SignedGreyLevels)
{
    // A single 16-bit grey sample is moved up by half its range (the most
    // negative black, 0 mid-grey), as ImageMagick shows it; 8 and 32 bits
    // and min-is-white show their stored bits unsigned, as ImageMagick and
    // tifftopnm show them: -128 is 0x80, 128, and -1 is white. The 32-bit
    // 0x80000000 is 127 as ImageMagick scales it (v / 65537, truncated), and
    // white less that, 128, where min is white.
    struct Case {
        unsigned bits;
        std::uint16_t photometric;
        int levels[4];  // of the most negative sample, -1, 0, the most positive
    };
    const Case cases[] = {
        {8, PHOTOMETRIC_MINISBLACK, {128, 255, 0, 127}},
        {16, PHOTOMETRIC_MINISBLACK, {0, 127, 128, 255}},
        {32, PHOTOMETRIC_MINISBLACK, {127, 255, 0, 127}},
        {8, PHOTOMETRIC_MINISWHITE, {127, 0, 255, 128}},
        {16, PHOTOMETRIC_MINISWHITE, {127, 0, 255, 128}},
        {32, PHOTOMETRIC_MINISWHITE, {128, 0, 255, 128}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, photometric " << c.photometric);
        const std::int64_t low = -(std::int64_t {1} << (c.bits - 1)), high = (std::int64_t {1} << (c.bits - 1)) - 1;
        VxImage grey;
        ASSERT_TRUE(DecodeBytes(grey, SignedPage(c.bits, 1, c.photometric, false, {low, -1, 0, high}), VXFMT_TIF))
            << grey.GetLastError();
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(Ref(grey.GetPixelColor(x, 0, false)), RGB(c.levels[x], c.levels[x], c.levels[x])) << x;
    }
}

TEST(TiffDecode, SignedColourAndAlphaShowTheirStoredBits)
{
    // Grey with alpha, RGB, RGB with alpha and CMYK of signed samples show
    // as the unsigned samples of the same bytes, at every width.
    struct Layout {
        const char* name;
        std::uint16_t spp, photometric;
        bool alpha;
    };
    const Layout layouts[] = {
        {"grey and alpha", 2, PHOTOMETRIC_MINISBLACK, true},
        {"RGB", 3, PHOTOMETRIC_RGB, false},
        {"RGBA", 4, PHOTOMETRIC_RGB, true},
        {"CMYK", 4, PHOTOMETRIC_SEPARATED, false},
    };
    for (const unsigned bits : {8u, 16u, 32u})
        for (const Layout& l : layouts) {
            SCOPED_TRACE(testing::Message() << l.name << " of " << bits << " bits");
            const std::int64_t low = -(std::int64_t {1} << (bits - 1)), high = (std::int64_t {1} << (bits - 1)) - 1;
            const std::int64_t ring[] = {low, -1, 0, high, low / 2, high / 3};
            std::vector<std::int64_t> samples;
            for (std::size_t i = 0; i < 3u * l.spp; ++i)
                samples.push_back(ring[(i * 5 + i / l.spp) % 6]);
            VxImage asSigned, asUnsigned;
            ASSERT_TRUE(DecodeBytes(asSigned, SignedPage(bits, l.spp, l.photometric, l.alpha, samples), VXFMT_TIF))
                << asSigned.GetLastError();
            ASSERT_TRUE(DecodeBytes(asUnsigned,
                                    SignedPage(bits, l.spp, l.photometric, l.alpha, samples, SAMPLEFORMAT_UINT),
                                    VXFMT_TIF))
                << asUnsigned.GetLastError();
            ASSERT_EQ(asSigned.HasAlpha(), l.alpha);
            for (int x = 0; x < 3; ++x) {
                EXPECT_EQ(Ref(asSigned.GetPixelColor(x, 0, false)), Ref(asUnsigned.GetPixelColor(x, 0, false))) << x;
                if (l.alpha) {
                    EXPECT_EQ(asSigned.GetAlphaAt(x, 0), asUnsigned.GetAlphaAt(x, 0)) << x;
                }
            }
        }
    // The stored bits, not a level moved by half: 0x80 of 8-bit RGB is 128.
    VxImage rgb;
    ASSERT_TRUE(DecodeBytes(rgb, SignedPage(8, 3, PHOTOMETRIC_RGB, false, {-128, -1, 0}), VXFMT_TIF));
    EXPECT_EQ(Ref(rgb.GetPixelColor(0, 0, false)), RGB(128, 255, 0));
}

TEST(TiffDecode, SignedGreyBesideUndeclaredSamplesIsGreyAlone)
{
    // Grey of signed samples beside two samples no ExtraSamples tag declares
    // (scripts/make-tiff-signed-fixtures.sh): the extra ones are no alpha,
    // so the page shows as the same grey samples alone do (the single
    // 16-bit sample moved up by half its range), opaque, and its file does
    // not check out.
    struct Case {
        std::int32_t page;
        const char* reference;
    } cases[] = {
        {0, "tif_signed_8_0.ref.pam"},
        {1, "tif_signed_16_0.ref.pam"},
        {2, "tif_signed_32_0.ref.pam"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reference);
        VxImage image;
        image.SetFrame(c.page);
        ASSERT_TRUE(image.Load(FixturePath("tif_signed_undeclared_extras.tif").c_str(), VXFMT_TIF))
            << image.GetLastError();
        EXPECT_FALSE(image.HasAlpha());
        EXPECT_EQ(image.GetBpp(), 8u);
        EXPECT_TRUE(SamePixels(image, ReadPnm(FixturePath(c.reference))));
        EXPECT_STREQ(image.DamageText(), VXIMAGE_FAILED_CHECK_TEXT);
    }
}

TEST(TiffHostile, tiff_sixteen_bit_samples_half_packed)
{
    // Grey and alpha of 16 bits: every sample of the row is scaled to 8
    // bits and rounded, v * 255 / 65535 to the nearest level.
    const std::uint32_t w = 4;
    std::vector<std::uint8_t> row;
    for (std::uint32_t x = 0; x < w; ++x) {
        const std::uint16_t grey = static_cast<std::uint16_t>(0x1000 * (x + 1) + 0x11);
        const std::uint16_t alpha = static_cast<std::uint16_t>(0xF000 - 0x2000 * x + 0x22);
        for (const std::uint16_t v : {grey, alpha}) {
            row.push_back(static_cast<std::uint8_t>(v));  // libtiff writes the machine's order
            row.push_back(static_cast<std::uint8_t>(v >> 8));
        }
    }
    const auto file = WriteTiff(
        [&](TIFF* t) {
            Basic(t, w, 1, 2, 16, PHOTOMETRIC_MINISBLACK);
            const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
            TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
        },
        {row});
    VxImage image;
    ASSERT_TRUE(DecodeBytes(image, file, VXFMT_TIF)) << image.GetLastError();
    ASSERT_EQ(image.GetBpp(), 8u);
    ASSERT_TRUE(image.HasAlpha());
    for (std::uint32_t x = 0; x < w; ++x) {
        const double grey = 0x1000 * (x + 1) + 0x11, alpha = 0xF000 - 0x2000 * x + 0x22;
        EXPECT_EQ(image.GetPixelIndex(static_cast<int>(x), 0), std::lround(grey * 255 / 65535)) << x;
        EXPECT_EQ(image.GetAlphaAt(static_cast<int>(x), 0), std::lround(alpha * 255 / 65535)) << x;
    }
}

TEST(TiffHostile, tiff_narrow_and_wide_samples_copied_unexpanded)
{
    struct Case {
        const char* name;
        std::uint16_t bits, photometric;
        std::vector<std::uint8_t> row;  // four pixels
        std::vector<COLORREF> expected;
    };
    std::uint16_t map[3][256] = {};
    const COLORREF colours[4] = {RGB(10, 20, 30), RGB(200, 0, 0), RGB(0, 200, 0), RGB(0, 0, 200)};
    for (int i = 0; i < 4; ++i) {
        map[0][i] = GetRValue(colours[i]);
        map[1][i] = GetGValue(colours[i]);
        map[2][i] = GetBValue(colours[i]);
    }
    const Case cases[] = {
        {"2-bit grey", 2, PHOTOMETRIC_MINISBLACK, {0x1B}, {RGB(0, 0, 0), RGB(85, 85, 85), RGB(170, 170, 170), RGB(255, 255, 255)}},
        {"2-bit min-is-white", 2, PHOTOMETRIC_MINISWHITE, {0x1B}, {RGB(255, 255, 255), RGB(170, 170, 170), RGB(85, 85, 85), RGB(0, 0, 0)}},
        {"1-bit palette", 1, PHOTOMETRIC_PALETTE, {0x50}, {colours[0], colours[1], colours[0], colours[1]}},
        {"2-bit palette", 2, PHOTOMETRIC_PALETTE, {0xE4}, {colours[3], colours[2], colours[1], colours[0]}},
        // 12-bit samples 0xABC 0x123 0xFFF 0x080, packed from the top bit.
        {"12-bit grey", 12, PHOTOMETRIC_MINISBLACK, {0xAB, 0xC1, 0x23, 0xFF, 0xF0, 0x80},
         {RGB(0xAB, 0xAB, 0xAB), RGB(0x12, 0x12, 0x12), RGB(0xFF, 0xFF, 0xFF), RGB(0x08, 0x08, 0x08)}},
    };
    for (const Case& c : cases) {
        const auto file = WriteTiff(
            [&](TIFF* t) {
                Basic(t, 4, 1, 1, c.bits, c.photometric);
                if (c.photometric == PHOTOMETRIC_PALETTE)
                    TIFFSetField(t, TIFFTAG_COLORMAP, map[0], map[1], map[2]);
            },
            {c.row});
        VxImage image;
        ASSERT_TRUE(DecodeBytes(image, file, VXFMT_TIF)) << c.name << ": " << image.GetLastError();
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(Ref(image.GetPixelColor(x, 0, false)), c.expected[static_cast<std::size_t>(x)]) << c.name << " " << x;
    }
}

TEST(TiffDecode, YCbCrInSeparatePlanes)
{
    // 5 x 3 pixels of luma 100 with chroma subsampled 2 x 2 (3 x 2 chroma
    // samples, the last column and row covering one luma sample across or
    // down), neutral but for the block of pixel (4, 2), whose red difference
    // is 100: red 100 + 100 x 1.402, green (100 - 0.114 x 100 - 0.299 x red)
    // / 0.587. A fourth plane is alpha at full size.
    const std::vector<std::uint8_t> luma(15, 100), blue(6, 128), alpha = {255, 255, 255, 255, 255, 255, 255, 255,
                                                                          255, 255, 255, 255, 255, 255, 0};
    std::vector<std::uint8_t> red(6, 128);
    red[5] = 228;
    const auto file = WriteTiff(
        [](TIFF* t) {
            Basic(t, 5, 3, 4, 8, PHOTOMETRIC_YCBCR);
            TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_SEPARATE);
            TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, 2, 2);
            const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
            TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
        },
        {luma, blue, red, alpha});
    VxImage image;
    ASSERT_TRUE(DecodeBytes(image, file, VXFMT_TIF)) << image.GetLastError();
    EXPECT_FALSE(image.IsDamaged());
    ASSERT_TRUE(image.HasAlpha());
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            const bool tinted = x == 4 && y == 2;
            EXPECT_EQ(Ref(image.GetPixelColor(x, 2 - y, false)), tinted ? RGB(240, 29, 100) : RGB(100, 100, 100))
                << x << "," << y;
            EXPECT_EQ(image.GetAlphaAt(x, 2 - y), tinted ? 0 : 255) << x << "," << y;
        }
}

TEST(TiffDecode, PagesCodedAtTheirCompressionsBest)
{
    // What a page's coded data must hold is reckoned on its samples as the
    // file packs them: a 1-bit palette page shown at 8 bits a pixel, in
    // PackBits runs of 128 bytes from two, and a flat grey page of ZSTD,
    // whose coding has no bound, are read whole; the first was refused when
    // its picture's bytes were held against the file.
    struct Case {
        const char* name;
        std::uint16_t compression, bits, photometric;
        std::uint32_t side;
    };
    const Case cases[] = {
        {"1-bit palette, PackBits", COMPRESSION_PACKBITS, 1, PHOTOMETRIC_PALETTE, 4096},
        {"8-bit grey, ZSTD", COMPRESSION_ZSTD, 8, PHOTOMETRIC_MINISBLACK, 4000},
    };
    std::uint16_t map[3][2] = {{0x3030, 0xFFFF}, {0x6060, 0xFFFF}, {0x9090, 0xFFFF}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!TIFFIsCODECConfigured(c.compression))
            continue;
        const std::vector<std::uint8_t> strip((static_cast<std::size_t>(c.side) * c.bits + 7) / 8 * c.side, 0);
        const auto file = WriteTiff(
            [&](TIFF* t) {
                Basic(t, c.side, c.side, 1, c.bits, c.photometric);
                TIFFSetField(t, TIFFTAG_COMPRESSION, c.compression);
                if (c.photometric == PHOTOMETRIC_PALETTE)
                    TIFFSetField(t, TIFFTAG_COLORMAP, map[0], map[1], map[2]);
            },
            {strip});
        ASSERT_LT(file.size() * 32, strip.size()) << "coded at better than 32 to 1";
        VxImage image;
        ASSERT_TRUE(DecodeBytes(image, file, VXFMT_TIF)) << image.GetLastError();
        EXPECT_FALSE(image.IsDamaged());
        EXPECT_EQ(image.GetWidth(), c.side);
        const COLORREF expected = c.photometric == PHOTOMETRIC_PALETTE ? RGB(0x30, 0x60, 0x90) : RGB(0, 0, 0);
        for (const int at : {0, static_cast<int>(c.side) - 1})
            EXPECT_EQ(Ref(image.GetPixelColor(at, at, false)), expected);
    }
}

TEST(TiffHostile, tiff_buffers_past_the_limit)
{
    // A few hundred bytes asking for a 30000 x 30000 colour raster, and a
    // grey page cut into tiles of a gigabyte each: both are refused before
    // anything that size is allocated.
    const auto huge = WriteTiff(
        [](TIFF* t) {
            Basic(t, 30000, 30000, 3, 8, PHOTOMETRIC_RGB);
            TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 1);
            TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
        },
        {std::vector<std::uint8_t>(90000, 7)});
    auto tiles = ReadFile(FixturePath("tif_grey8_tiled.tif"));
    PatchTag(tiles, TIFFTAG_TILEWIDTH, 32768);
    PatchTag(tiles, TIFFTAG_TILELENGTH, 32768);
    struct Case { const std::vector<std::uint8_t>* file; const char* text; };
    for (const Case c : {Case{&huge, "The file is too short for a picture of 30000 x 30000 pixels"}, Case{&tiles, "VxImageTIF can't allocate memory"}}) {
        VxImage image;
        EXPECT_FALSE(DecodeBytes(image, *c.file, VXFMT_TIF));
        EXPECT_STREQ(image.GetLastError(), c.text);
    }
}

}  // namespace
