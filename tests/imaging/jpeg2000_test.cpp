// The JPEG 2000 family codec: what the shared fixture table does not show
// (1-bit and scaled pictures, components as frames, the encoder's rules),
// the library layer's stream handling, and one hostile file per fault.
// Fixtures come from scripts/make-image-fixtures.sh (opj_compress,
// opj_decompress, netpbm's PNM tools, pnmtorast and rasttopnm).
#include "test_util.h"

#include "imaging/vxjp2.h"
#include "jpeg2000/jasper.h"
#include "win/memlimit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <unistd.h>

using namespace imgtest;

namespace {

struct PictureCase {
    const char* file;
    const char* reference;
    std::uint32_t formatId;
    std::uint32_t bpp;
    int tolerance;  // largest difference of a channel from the reference
};

// Pictures the encoder cannot write back (1-bit black and white has no
// grey-ramp palette; 12-bit grey arrives as RGB, which PGX cannot hold) and
// maxvals other than 2^n - 1, scaled once as netpbm scales them.
const PictureCase kPictures[] = {
    {"pnm_p4.pbm", "pnm_p4.ref.pnm", VXFMT_PNM, 1, 0},
    {"pnm_p1.pbm", "pnm_p1.ref.pnm", VXFMT_PNM, 1, 0},
    {"pnm_p5_maxval100.pgm", "pnm_p5_maxval100.ref.pnm", VXFMT_PNM, 8, 0},
    {"pnm_ramp100.pgm", "pnm_ramp100.ref.pnm", VXFMT_PNM, 8, 0},
    {"pnm_ramp1000.pgm", "pnm_ramp1000.ref.pnm", VXFMT_PNM, 24, 0},
    {"pnm_ramp65535.pgm", "pnm_ramp65535.ref.pnm", VXFMT_PNM, 24, 0},
    {"ras1.ras", "ras1.ref.pnm", VXFMT_RAS, 1, 0},
    {"ras1_rle.ras", "ras1_rle.ref.pnm", VXFMT_RAS, 1, 0},
    {"pgx12.pgx", "pgx12.ref.pnm", VXFMT_PGX, 24, 0},
};

::testing::AssertionResult NearPixels(const VxImage& image, const Picture& pic, int tolerance)
{
    if (static_cast<int>(image.GetWidth()) != pic.width || static_cast<int>(image.GetHeight()) != pic.height)
        return ::testing::AssertionFailure() << "size differs";
    for (int y = 0; y < pic.height; ++y)
        for (int x = 0; x < pic.width; ++x) {
            const RGBQUAD a = image.GetPixelColor(x, pic.height - 1 - y, false);
            const RGBQUAD b = pic.At(x, y);
            if (std::abs(a.rgbRed - b.rgbRed) > tolerance || std::abs(a.rgbGreen - b.rgbGreen) > tolerance ||
                std::abs(a.rgbBlue - b.rgbBlue) > tolerance)
                return ::testing::AssertionFailure() << "pixel (" << x << "," << y << ") is " << int(a.rgbRed)
                                                     << " expected " << int(b.rgbRed);
        }
    return ::testing::AssertionSuccess();
}

TEST(Jpeg2000Family, DecodesPicturesTheEncoderCannotWrite)
{
    for (const PictureCase& c : kPictures) {
        SCOPED_TRACE(c.file);
        VxImage image;
        ASSERT_TRUE(image.Load(FixturePath(c.file).c_str(), c.formatId)) << image.GetLastError();
        EXPECT_EQ(image.GetBpp(), c.bpp);
        EXPECT_EQ(image.GetType(), c.formatId);
        EXPECT_TRUE(NearPixels(image, ReadPnm(FixturePath(c.reference)), c.tolerance));
    }
}

TEST(Jpeg2000Family, GreyFileIsOneFrameOfEightBits)
{
    VxImage image;
    ASSERT_TRUE(image.Load(FixturePath("pnm_p5.pgm").c_str(), VXFMT_PNM));
    EXPECT_EQ(image.GetBpp(), 8u);
    EXPECT_EQ(image.GetFrameCount(), 1);
    EXPECT_TRUE(image.HasGreyRampPalette());
}

TEST(Jpeg2000Family, FindsTheFormatFromTheDataWhateverTheId)
{
    VxImage image;
    ASSERT_TRUE(image.Load(FixturePath("pnm_p6.ppm").c_str(), VXFMT_JP2)) << image.GetLastError();
    EXPECT_EQ(image.GetType(), VXFMT_JP2);
    EXPECT_TRUE(SamePixels(image, ReadPnm(FixturePath("pnm_p6.ref.pnm"))));
}

// Frames are the components of an image that is not three equal ones. In
// this code stream the first component is subsampled two ways, so the
// second is wider than the first: each row is read into a row as wide as
// its own component.
TEST(Jpeg2000Family, jpc_component_wider_than_first)
{
    const auto bytes = ReadFile(FixturePath("j2k_two_cmpts.j2k"));
    VxImage second;
    second.SetFrame(1);
    ASSERT_TRUE(DecodeBytes(second, bytes, VXFMT_JPC)) << second.GetLastError();
    EXPECT_EQ(second.GetFrameCount(), 2);
    EXPECT_EQ(second.GetBpp(), 8u);
    EXPECT_TRUE(SamePixels(second, ReadPnm(FixturePath("j2k_two_cmpts_frame1.ref.pnm"))));

    // The subsampled first component arrives at the image's full size.
    VxImage first;
    ASSERT_TRUE(DecodeBytes(first, bytes, VXFMT_JPC));
    EXPECT_EQ(first.GetWidth(), 37u);
    EXPECT_EQ(first.GetHeight(), 23u);

    VxImage beyond;
    beyond.SetFrame(2);
    EXPECT_FALSE(DecodeBytes(beyond, bytes, VXFMT_JPC));
    EXPECT_STREQ(beyond.GetLastError(), "wrong frame!");
    EXPECT_FALSE(beyond.IsValid());
}

TEST(Jpeg2000Family, EncoderRefusesWhatItsFormatsCannotHold)
{
    VxImage colours(4, 4, 4, VXFMT_BMP);
    colours.SetPaletteColor(1, 200, 10, 10);
    colours.FillPixels(1);
    bool ok = true;
    EncodeBytes(colours, VXFMT_JP2, &ok);
    EXPECT_FALSE(ok);
    EXPECT_STREQ(colours.GetLastError(), "JasPer can save only RGB or GrayScale images");

    VxImage rgb(4, 4, 24, VXFMT_BMP);
    Paint24(rgb);
    EncodeBytes(rgb, VXFMT_PGX, &ok);
    EXPECT_FALSE(ok);
    EXPECT_STREQ(rgb.GetLastError(), "PGX can save only GrayScale images");

    VxImage empty;
    EncodeBytes(empty, VXFMT_PNM, &ok);
    EXPECT_FALSE(ok);
    EXPECT_STREQ(empty.GetLastError(), "null image!!!");
}

TEST(Jpeg2000Family, EveryFormatWritesGreyAndColourThatReadsBack)
{
    VxImage grey(19, 11, 8, VXFMT_BMP);
    grey.SetGreyRampPalette();
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 19; ++x)
            grey.SetPixelIndex(x, y, static_cast<std::uint8_t>(x * 9 + y * 4));
    // Smooth colours: at the default rate (quality 90) the JPEG 2000 coding
    // of this picture fits losslessly.
    VxImage rgb(19, 11, 24, VXFMT_BMP);
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 19; ++x)
            rgb.SetPixelColor(x, y, RGBQUAD{static_cast<std::uint8_t>(x * 6), static_cast<std::uint8_t>(y * 9 + x),
                                            static_cast<std::uint8_t>(200 - y * 5), 0});
    for (std::uint32_t id = VXFMT_JP2; id <= VXFMT_RAS; ++id)
        for (VxImage* source : {&grey, &rgb}) {
            if (id == VXFMT_PGX && source == &rgb)
                continue;
            SCOPED_TRACE(testing::Message() << "id " << id << (source == &grey ? " grey" : " rgb"));
            bool ok = false;
            const auto bytes = EncodeBytes(*source, id, &ok);
            ASSERT_TRUE(ok) << source->GetLastError();
            VxImage back;
            ASSERT_TRUE(DecodeBytes(back, bytes, id)) << back.GetLastError();
            EXPECT_EQ(back.GetBpp(), source->GetBpp());
            EXPECT_TRUE(SameImage(back, *source));
        }
}

// The JPEG quality is the encoder's rate: quality q keeps q percent of the
// raw size, and 100 loses nothing.
TEST(Jpeg2000Family, QualityIsTheCompressedFractionOfTheRawSize)
{
    VxImage noise(64, 64, 24, VXFMT_BMP);
    std::srand(7);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            noise.SetPixelColor(x, y, RGBQUAD{static_cast<std::uint8_t>(std::rand()), static_cast<std::uint8_t>(std::rand()),
                                              static_cast<std::uint8_t>(std::rand()), 0});
    const std::size_t raw = 64 * 64 * 3;
    bool ok = false;
    const auto at90 = EncodeBytes(noise, VXFMT_JPC, &ok);
    ASSERT_TRUE(ok);
    // The rate counts the coded data; the main header comes on top.
    EXPECT_LE(at90.size(), raw * 90 / 100 + 64);
    EXPECT_GT(at90.size(), raw * 70 / 100);
    VxImage lossy;
    ASSERT_TRUE(DecodeBytes(lossy, at90, VXFMT_JPC));
    EXPECT_FALSE(SameImage(lossy, noise));
}

TEST(Jpeg2000Family, StreamAdapterLeavesTheCallersStreamOpen)
{
    std::FILE* f = std::fopen(FixturePath("ras24.ras").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    VxImage image;
    EXPECT_TRUE(image.Decode(f, VXFMT_RAS));
    // Still open and usable: the adapter's close did not close it.
    EXPECT_EQ(std::fseek(f, 0, SEEK_SET), 0);
    EXPECT_EQ(std::fgetc(f), 0x59);
    std::fclose(f);

    auto bytes = ReadFile(FixturePath("pnm_p5.pgm"));
    VxMemFile mem(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    jas_stream_t* stream = jas_stream_fdopen(0, "rb");
    ASSERT_NE(stream, nullptr);
    jas_stream_ops_t ops{};
    EXPECT_EQ(JasStreamAttachVxFile(&ops, &mem, stream), &ops);
    EXPECT_EQ(JasCxStreamSeek(&mem, 3, SEEK_SET), 3);
    EXPECT_EQ(JasCxStreamSeek(&mem, 2, SEEK_CUR), 5);
    EXPECT_EQ(JasCxStreamClose(&mem), 1);
    EXPECT_EQ(jas_stream_close(stream), 0);
    EXPECT_EQ(mem.Tell(), 5);
}

// Descriptor 0 only names the library's stream; no byte of it is read.
TEST(Jpeg2000Family, StandardInputIsNeverRead)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const int saved = dup(0);
    ASSERT_EQ(dup2(fds[0], 0), 0);
    ASSERT_EQ(write(fds[1], "X", 1), 1);
    VxImage image;
    EXPECT_TRUE(image.Load(FixturePath("jp2_rgb.jp2").c_str(), VXFMT_JP2));
    bool ok = false;
    EncodeBytes(image, VXFMT_PNM, &ok);
    EXPECT_TRUE(ok);
    char c = 0;
    EXPECT_EQ(read(0, &c, 1), 1);
    EXPECT_EQ(c, 'X');
    dup2(saved, 0);
    close(saved);
    close(fds[0]);
    close(fds[1]);
}

// Nothing global: decodes and encodes may run side by side.
TEST(Jpeg2000Family, DecodesOnSeveralThreadsAtOnce)
{
    const auto bytes = ReadFile(FixturePath("jp2_rgb.jp2"));
    const Picture ref = ReadPnm(FixturePath("jp2_rgb.ref.pnm"));
    bool ok[4] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            bool all = true;
            for (int i = 0; i < 5; ++i) {
                VxImage image;
                all = all && DecodeBytes(image, bytes, VXFMT_JP2) && SamePixels(image, ref);
                bool written = false;
                EncodeBytes(image, VXFMT_JPC, &written);
                all = all && written;
            }
            ok[t] = all;
        });
    for (auto& t : threads)
        t.join();
    for (bool b : ok)
        EXPECT_TRUE(b);
}

// A code stream main header: SOC, then SIZ with one size for every component.
std::vector<std::uint8_t> CodeStreamHeader(std::uint32_t width, std::uint32_t height, std::uint32_t tile,
                                           unsigned components)
{
    std::vector<std::uint8_t> v;
    auto be16 = [&](unsigned x) {
        v.push_back(static_cast<std::uint8_t>(x >> 8));
        v.push_back(static_cast<std::uint8_t>(x));
    };
    auto be32 = [&](std::uint32_t x) {
        be16(x >> 16);
        be16(x & 0xFFFF);
    };
    be16(0xFF4F);
    be16(0xFF51);
    be16(38 + 3 * components);
    be16(0);
    be32(width);
    be32(height);
    be32(0);
    be32(0);
    be32(tile);
    be32(tile);
    be32(0);
    be32(0);
    be16(components);
    for (unsigned c = 0; c < components; ++c) {
        v.push_back(7);
        v.push_back(1);
        v.push_back(1);
    }
    be16(0xFFD9);
    return v;
}

// Hostile headers are refused from their size marker alone, before the
// decoder allocates for them; the same header at a sane size is read on.
TEST(Jpeg2000Family, jpc_header_sizes_checked_before_decoding)
{
    struct Case {
        const char* name;
        std::uint32_t width, height, tile;
        unsigned components;
        const char* error;
    } cases[] = {
        {"jpc_huge_size", 60000, 60000, 60000, 3, "The file is too short for a picture of 60000 x 60000 pixels"},
        {"jpc_too_many_components", 8, 8, 8, 65, "error: cannot load image data: Stream too short"},
        {"jpc_tile_count_overflow", 50000, 50000, 1, 1,
         "error: cannot load image data: Invalid number of tiles: 2500000000 (at most 65535)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VxImage image;
        EXPECT_FALSE(DecodeBytes(image, CodeStreamHeader(c.width, c.height, c.tile, c.components), VXFMT_JPC));
        EXPECT_STREQ(image.GetLastError(), c.error);
    }
    // A JP2 file whose image header promises more than its code stream may.
    Bytes jp2;
    jp2.raw({0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A});
    jp2.raw({0, 0, 0, 30, 'j', 'p', '2', 'h', 0, 0, 0, 22, 'i', 'h', 'd', 'r', 0, 1, 0, 0, 0, 1, 0, 0, 0, 3, 7, 7, 0, 0});
    VxImage image;
    EXPECT_FALSE(DecodeBytes(image, jp2.v, VXFMT_JP2));
    EXPECT_STREQ(image.GetLastError(), "The file is too short for a picture of 65536 x 65536 pixels");
}

// A header the decoder refuses before anything is decoded says what in it
// is refused: a size marker naming no picture, a box whose length cannot
// be, a JP2 file without its code stream.
TEST(Jpeg2000Family, HeaderRefusalsNameTheirFault)
{
    struct Case {
        const char* name;
        std::size_t at;       // byte of the size marker set, from the stream's start
        std::uint8_t value;   // its new value
        const char* reason;
    } cases[] = {
        {"tile width of 0", 24 + 3, 0, "Error with SIZ marker: invalid tile size (0 x 16)"},
        {"image offset past the width", 16 + 3, 40, "Error with SIZ marker: the image area is empty (0 x 16)"},
        {"tile offset past the image offset", 32 + 3, 1, "Error with SIZ marker: illegal tile offset"},
        {"no components", 41, 0, "Error with SIZ marker: 0 components (1 to 16384 are read)"},
        {"40-bit samples", 42, 39, "component 0 has 40-bit samples (up to 31 are read)"},
        {"sampling step of 0", 43, 0, "component 0 has a sampling step of 0 (0 x 1)"},
        {"no SIZ marker", 3, 0x52,
         "the file starts with the signature of none of JP2, JPEG 2000 code stream, PNM, PGX and Sun raster"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = CodeStreamHeader(16, 16, 16, 1);
        bytes[c.at] = c.value;
        VxImage image;
        EXPECT_FALSE(DecodeBytes(image, bytes, VXFMT_JPC));
        EXPECT_EQ(std::string(image.GetLastError()), std::string("error: cannot load image data: ") + c.reason);
    }
    struct Jp2Case {
        const char* name;
        std::vector<std::uint8_t> boxes;  // after the signature box
        const char* reason;
        std::size_t zeros = 0;  // bytes of 0 after the boxes
    } jp2Cases[] = {
        {"a box shorter than its header", {0, 0, 0, 7, 'f', 't', 'y', 'p'}, "Invalid box size 7 for box 'ftyp'"},
        {"a box type of control bytes", {0, 0, 0, 3, 1, '\n', 'a', 'b'}, "Invalid box size 3 for box '??ab'"},
        {"no code stream", {0, 0, 0, 12, 'f', 'r', 'e', 'e', 1, 2, 3, 4}, "the file ends before its code stream box"},
        {"a code stream box of no code stream", {0, 0, 0, 50, 'j', 'p', '2', 'c', 0xFF, 0x4F, 0xFF, 0x52},
         "the code stream does not start with its SOC and SIZ markers", 38},
        {"an empty image header",
         {0, 0, 0, 30, 'j', 'p', '2', 'h', 0, 0, 0, 22, 'i', 'h', 'd', 'r', 0, 0, 0, 0, 0, 0, 0, 8, 0, 1, 7, 7, 0, 0},
         "the image header names an empty image (8 x 0)"},
        {"an image header of no components",
         {0, 0, 0, 30, 'j', 'p', '2', 'h', 0, 0, 0, 22, 'i', 'h', 'd', 'r', 0, 0, 0, 8, 0, 0, 0, 8, 0, 0, 7, 7, 0, 0},
         "Invalid number of components (ihdr): 0"},
    };
    for (const Jp2Case& c : jp2Cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> bytes = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
        bytes.insert(bytes.end(), c.boxes.begin(), c.boxes.end());
        bytes.resize(bytes.size() + c.zeros, 0);
        VxImage image;
        EXPECT_FALSE(DecodeBytes(image, bytes, VXFMT_JP2));
        EXPECT_EQ(std::string(image.GetLastError()), std::string("error: cannot load image data: ") + c.reason);
    }
}

// PAM's picture tuple types as Netpbm defines them: a BLACKANDWHITE sample
// (maxval 1) of 0 is black, and _ALPHA adds an opacity sample. A header
// Netpbm's own converters refuse is refused naming what in it is refused.
TEST(Jpeg2000Family, PamTupleTypes)
{
    const std::string bw = std::string("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 2\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE_ALPHA\nENDHDR\n") +
                           std::string("\0\1\1\0", 4);
    VxImage image;
    ASSERT_TRUE(DecodeBytes(image, std::vector<std::uint8_t>(bw.begin(), bw.end()), VXFMT_PNM)) << image.GetLastError();
    EXPECT_EQ(Ref(image.GetPixelColor(0, 0, false)), RGB(0, 0, 0));
    EXPECT_EQ(Ref(image.GetPixelColor(1, 0, false)), RGB(255, 255, 255));
    EXPECT_EQ(image.GetAlphaAt(0, 0), 255);
    EXPECT_EQ(image.GetAlphaAt(1, 0), 0);

    struct Case {
        const char* header;
        const char* reason;
    } cases[] = {
        {"P7\nWIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nENDHDR\n", "the PAM header names no TUPLTYPE"},
        {"P7\nWIDTH 2\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\n", "PAM TUPLTYPE CMYK is not a picture's"},
        {"P7\nWIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE BLACKANDWHITE\nENDHDR\n",
         "PAM MAXVAL 255 does not fit TUPLTYPE BLACKANDWHITE (should be 1)"},
        {"P7\nWIDTH 2\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n", "PAM DEPTH 2 does not fit TUPLTYPE RGB"},
        {"P7\nWIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nCOLOURS 3\nENDHDR\n",
         "unknown PAM header line COLOURS"},
        {"P7\nWIDTH 2\nHEIGHT 1\nDEPTH 9\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n", "PAM DEPTH is not a number from 1 to 4"},
        {"P7\nWIDTH two\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n",
         "PAM WIDTH is not a number up to 16777216"},
        {"P7\nWIDTH 2\nHEIGHT 1\nDEPTH 1\nTUPLTYPE GRAYSCALE\nENDHDR\n", "the PAM header lacks WIDTH, HEIGHT, DEPTH or MAXVAL"},
        {"P7\nWIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\n", "the PAM header ends before ENDHDR"},
        {"P5\n2 x\n255\n", "the width or height is not a number up to 16777216"},
        {"P5\n2 1\n255x", "no white space ends the header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        std::vector<std::uint8_t> bytes(c.header, c.header + std::strlen(c.header));
        bytes.resize(bytes.size() + 8, 0x01);
        VxImage refused;
        EXPECT_FALSE(DecodeBytes(refused, bytes, VXFMT_PNM));
        EXPECT_EQ(std::string(refused.GetLastError()), std::string("error: cannot load image data: ") + c.reason);
    }
}

// A signed PGX sample s of precision p is shown as the level s + 2^(p-1)
// of p bits, stored in two's complement over its bytes. A stored value its
// precision cannot hold is shown as the nearest level it can and the file
// called damaged, the whole picture read; values that fit are never.
TEST(Jpeg2000Family, PgxSamplesBeyondTheirPrecisionAreDamage)
{
    auto pgx = [](const char* header, std::initializer_list<std::uint8_t> samples) {
        std::vector<std::uint8_t> bytes(header, header + std::strlen(header));
        bytes.insert(bytes.end(), samples);
        return bytes;
    };
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::vector<int> levels;  // of the first row, 8-bit
        bool beyond;
    } cases[] = {
        // -128, -1, 0, 127 and two values past the sign: every byte fits.
        {"signed 8", pgx("PG ML - 8 4 1\n", {0x80, 0xFF, 0x00, 0x7F}), {0, 127, 128, 255}, false},
        // -2048, -5, 0, 2047, as big-endian 16-bit words.
        {"signed 12", pgx("PG ML - 12 4 1\n", {0xF8, 0x00, 0xFF, 0xFB, 0x00, 0x00, 0x07, 0xFF}),
         {0, 127, 128, 255}, false},
        {"signed 12, little-endian", pgx("PG LM - 12 2 1\n", {0x00, 0xF8, 0xFF, 0x07}), {0, 255}, false},
        // 12337 and -4096 cannot be 12-bit samples: the nearest levels.
        {"signed 12 beyond", pgx("PG ML - 12 2 1\n", {0x30, 0x31, 0xF0, 0x00}), {255, 0}, true},
        // 4096 cannot be an unsigned 12-bit sample; 4095 is the top level.
        {"unsigned 12 beyond", pgx("PG ML + 12 2 1\n", {0x10, 0x00, 0x0F, 0xFF}), {255, 255}, true},
        {"signed 16", pgx("PG ML - 16 2 1\n", {0x30, 0x31, 0x80, 0x00}), {176, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VxImage image;
        ASSERT_TRUE(DecodeBytes(image, c.bytes, VXFMT_PGX)) << image.GetLastError();
        ASSERT_EQ(image.GetWidth(), c.levels.size());
        for (std::size_t x = 0; x < c.levels.size(); ++x)
            EXPECT_EQ(image.GetPixelColor(static_cast<std::int32_t>(x), 0, false).rgbRed, c.levels[x]) << x;
        EXPECT_EQ(image.IsDamaged(), c.beyond);
        if (c.beyond) {
            EXPECT_STREQ(image.GetLastError(), VXIMAGE_FAILED_CHECK_TEXT);
        }
    }
}

TEST(Jpeg2000Family, pnm_huge_dimensions_refused_before_allocation)
{
    struct Case {
        const char* header;
        const char* error;
    } cases[] = {
        {"P6\n1048576 1048576\n255\n", "The file is too short for a picture of 1048576 x 1048576 pixels"},
        {"P5\n100000 100000\n255\n", "The file is too short for a picture of 100000 x 100000 pixels"},
        {"P4\n2000000 1\n", "The file is too short for a picture of 2000000 x 1 pixels"},
        {"P7\nWIDTH 65535\nHEIGHT 65535\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n",
         "The file is too short for a picture of 65535 x 65535 pixels"},
        {"P2\n3 3\n0\n", "error: cannot load image data: maxval out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        std::vector<std::uint8_t> bytes(c.header, c.header + std::strlen(c.header));
        bytes.resize(bytes.size() + 64, 0x55);
        VxImage image;
        EXPECT_FALSE(DecodeBytes(image, bytes, VXFMT_PNM));
        EXPECT_FALSE(image.IsValid());
        EXPECT_STREQ(image.GetLastError(), c.error);
    }
}

// Formats whose samples are stored as they are: a file cut short (its last
// two rows gone) shows the rows it holds as the whole file does, the rest
// black, and says it is damaged; one holding a quarter of its data is a
// header claiming what the file cannot hold, refused before anything is
// allocated.
TEST(Jpeg2000Family, StoredRowsCutShortShowWhatTheFileHolds)
{
    struct Case {
        const char* file;
        std::uint32_t formatId;
        std::size_t rowBytes;  // one row as the file stores it
    } cases[] = {
        {"pnm_p6.ppm", VXFMT_PNM, 37 * 3},      {"pnm_p6_16bit.ppm", VXFMT_PNM, 37 * 6},
        {"pnm_p5.pgm", VXFMT_PNM, 37},          {"pnm_p4.pbm", VXFMT_PNM, 5},
        {"pam_rgba16.pam", VXFMT_PNM, 13 * 8},  {"pam_ga.pam", VXFMT_PNM, 13 * 2},
        {"ras8_cmap.ras", VXFMT_RAS, 14},       {"ras24.ras", VXFMT_RAS, 112},
        {"ras1.ras", VXFMT_RAS, 2},             {"pgx8.pgx", VXFMT_PGX, 37},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const auto bytes = ReadFile(FixturePath(c.file));
        VxImage whole;
        ASSERT_TRUE(DecodeBytes(whole, bytes, c.formatId)) << whole.GetLastError();
        ASSERT_FALSE(whole.IsDamaged());
        const std::uint32_t w = whole.GetWidth(), h = whole.GetHeight();
        const std::size_t data = c.rowBytes * h;
        ASSERT_GT(bytes.size(), data);
        const std::size_t header = bytes.size() - data;

        VxImage shown;
        const std::vector<std::uint8_t> cut(bytes.begin(), bytes.end() - static_cast<std::ptrdiff_t>(2 * c.rowBytes));
        ASSERT_TRUE(DecodeBytes(shown, cut, c.formatId)) << shown.GetLastError();
        EXPECT_TRUE(shown.IsDamaged());
        EXPECT_STREQ(shown.GetLastError(), VXIMAGE_DAMAGED_TEXT);
        ASSERT_EQ(shown.GetWidth(), w);
        ASSERT_EQ(shown.GetHeight(), h);
        for (std::uint32_t row = 0; row < h; ++row)  // counted from the top, as the file stores them
            for (std::uint32_t x = 0; x < w; ++x) {
                const std::int32_t y = static_cast<std::int32_t>(h - 1 - row);
                const RGBQUAD got = shown.GetPixelColor(static_cast<std::int32_t>(x), y, false);
                const RGBQUAD want = row < h - 2 ? whole.GetPixelColor(static_cast<std::int32_t>(x), y, false)
                                                 : RGBQUAD{0, 0, 0, 0};
                ASSERT_EQ(Ref(got), Ref(want)) << "pixel " << x << " of row " << row;
            }

        VxImage refused;
        EXPECT_FALSE(DecodeBytes(refused,
                                 std::vector<std::uint8_t>(bytes.begin(), bytes.begin() +
                                                                              static_cast<std::ptrdiff_t>(header + data / 4)),
                                 c.formatId));
        EXPECT_FALSE(refused.IsValid());
        EXPECT_EQ(std::string(refused.GetLastError()), "The file is too short for a picture of " + std::to_string(w) +
                                                           " x " + std::to_string(h) + " pixels");
    }
}

// Plain PNM and run-length Sun raster cut short: what was read is shown.
TEST(Jpeg2000Family, TextAndRunsCutShortShowWhatTheFileHolds)
{
    for (const char* file : {"pnm_p3.ppm", "pnm_p2.pgm", "pnm_p1.pbm", "ras8_grey_rle.ras"}) {
        SCOPED_TRACE(file);
        const auto bytes = ReadFile(FixturePath(file));
        VxImage whole;
        ASSERT_TRUE(DecodeBytes(whole, bytes, file[0] == 'r' ? VXFMT_RAS : VXFMT_PNM)) << whole.GetLastError();
        VxImage shown;
        ASSERT_TRUE(DecodeBytes(shown, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + bytes.size() * 3 / 4),
                                file[0] == 'r' ? VXFMT_RAS : VXFMT_PNM))
            << shown.GetLastError();
        EXPECT_TRUE(shown.IsDamaged());
        // The top row came from the file; the bottom one was never reached.
        const std::int32_t top = static_cast<std::int32_t>(whole.GetHeight() - 1);
        for (std::int32_t x = 0; x < static_cast<std::int32_t>(whole.GetWidth()); ++x) {
            EXPECT_EQ(Ref(shown.GetPixelColor(x, top, false)), Ref(whole.GetPixelColor(x, top, false))) << x;
            EXPECT_EQ(Ref(shown.GetPixelColor(x, 0, false)), 0u) << x;
        }
    }
}

// Data the decoder refuses is refused with the decoder's own reason:
// OpenJPEG's first complaint about a damaged code stream, and a maxval
// outside the Netpbm formats' 1 to 65535. Every peer refuses these files.
TEST(Jpeg2000Family, RefusedDataSaysTheDecodersReason)
{
    struct Case {
        const char* file;
        std::uint32_t formatId;
        const char* reason;  // what the message holds after the common words
    } cases[] = {
        {"j2k_bad_levels.j2k", VXFMT_JPC, "Invalid value for numresolutions : 41"},
        {"jp2_bad_levels.jp2", VXFMT_JP2, "Invalid value for numresolutions : 41"},
        {"j2k_bad_tile_index.j2k", VXFMT_JPC, "Invalid tile number 5"},
        // An image header box of another width than the code stream's.
        {"jp2_ihdr_other_width.jp2", VXFMT_JP2, "Error with SIZ marker: IHDR w(40) h(24) vs. SIZ w(38) h(24)"},
        {"pnm_maxval0.pgm", VXFMT_PNM, "maxval out of range"},
        {"pnm_maxval70000.ppm", VXFMT_PNM, "maxval out of range"},
    };
    const std::string common = "error: cannot load image data: ";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        VxImage image;
        EXPECT_FALSE(image.Load(FixturePath(c.file).c_str(), c.formatId));
        EXPECT_FALSE(image.IsValid());
        const std::string error = image.GetLastError();
        EXPECT_EQ(error.substr(0, common.size()), common) << error;
        EXPECT_NE(error.find(c.reason, common.size()), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
    // The reason belongs to one decode: a sound file read after a refused
    // one through the same image loads.
    VxImage image;
    EXPECT_FALSE(image.Load(FixturePath("pnm_maxval0.pgm").c_str(), VXFMT_PNM));
    EXPECT_TRUE(image.Load(FixturePath("pnm_p5.pgm").c_str(), VXFMT_PNM)) << image.GetLastError();
    // A maxval at the format's bound is read.
    VxImage widest;
    const std::string top = "P5\n1 1\n65535\n\xFF\xFF";
    ASSERT_TRUE(DecodeBytes(widest, std::vector<std::uint8_t>(top.begin(), top.end()), VXFMT_PNM))
        << widest.GetLastError();
    EXPECT_EQ(Ref(widest.GetPixelColor(0, 0, false)), RGB(255, 255, 255));
}

// A JP2 file whose boxes cannot be right is shown as its code stream says,
// as opj_decompress shows it, and called damaged. Channel definitions that
// describe a channel twice, or give one a type the format reserves, are
// ignored: the components take their roles by their count (a fourth
// beyond the colour is opacity, a fifth makes none), where before they
// took a component described as no opacity for one. An image header whose
// bit depth or component count the code stream contradicts says nothing
// of the picture. The sound file they are made from is not damaged; the
// others are said to be read whole, as nothing of their picture is missing.
TEST(Jpeg2000Family, BoxesThatCannotBeRightAreShownAsTheCodeStreamSaysAndCalledDamaged)
{
    struct Case {
        const char* file;
        const char* reference;
        bool damaged;
    } cases[] = {
        {"jp2_alpha_first.jp2", "jp2_alpha_first.ref.pam", false},
        {"jp2_cdef_channel_twice.jp2", "jp2_cdef_channel_twice.ref.pam", true},
        {"jp2_cdef_reserved_type.jp2", "jp2_cdef_reserved_type.ref.pam", true},
        {"jp2_cdef_six_for_five.jp2", "jp2_cdef_six_for_five.ref.pam", true},
        {"jp2_ihdr_other_depth.jp2", "jp2_ihdr_other_depth.ref.pam", true},
        {"jp2_ihdr_other_count.jp2", "jp2_ihdr_other_count.ref.pam", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        VxImage image;
        ASSERT_TRUE(image.Load(FixturePath(c.file).c_str(), VXFMT_JP2)) << image.GetLastError();
        EXPECT_EQ(image.IsDamaged(), c.damaged);
        if (c.damaged) {
            EXPECT_STREQ(image.GetLastError(), VXIMAGE_FAILED_CHECK_TEXT);
        }
        EXPECT_TRUE(SamePixels(image, ReadPnm(FixturePath(c.reference))));
    }
}

// A palette gives each index its colour, whatever the bit depth of each of
// its columns (scripts/make-jp2-palette-fixtures.sh): a sound one as
// opj_decompress gives each column. An entry beyond what its column's depth
// holds (a damaged file: a 1-bit signed column of -1 and 0 that holds 127
// and 1 besides) is shown as the nearest level it can hold, and the file is
// said not to check out. Indices of the fixtures: 0 1 2 3 / 3 2 1 0.
TEST(Jpeg2000Family, APaletteGivesEachIndexItsColour)
{
    VxImage sound;
    ASSERT_TRUE(sound.Load(FixturePath("jp2_palette_depths.jp2").c_str(), VXFMT_JP2)) << sound.GetLastError();
    EXPECT_EQ(sound.GetBpp(), 24u);
    EXPECT_FALSE(sound.IsDamaged());
    EXPECT_TRUE(SamePixels(sound, ReadPnm(FixturePath("jp2_palette_depths.ref.pnm"))));

    VxImage damaged;
    ASSERT_TRUE(damaged.Load(FixturePath("jp2_palette_beyond.jp2").c_str(), VXFMT_JP2)) << damaged.GetLastError();
    EXPECT_EQ(damaged.GetBpp(), 24u);
    EXPECT_TRUE(damaged.IsDamaged());
    EXPECT_STREQ(damaged.DamageText(), VXIMAGE_FAILED_CHECK_TEXT);
    // Entries (10, 20, 0), (30, 40, -1), (50, 60, 127), (70, 80, 1): the
    // signed column's 0 is its top level, -1 its bottom one, and 127 and 1
    // are nearest 0.
    const COLORREF expected[4] = {RGB(10, 20, 255), RGB(30, 40, 0), RGB(50, 60, 255), RGB(70, 80, 255)};
    const int indices[2][4] = {{0, 1, 2, 3}, {3, 2, 1, 0}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(Ref(damaged.GetPixelColor(x, 1 - y, false)), expected[indices[y][x]]) << x << "," << y;
}

// A JPEG 2000 file cut short, as a download that stopped leaves it, is
// refused with OpenJPEG's reason (the decoder reads code streams strictly);
// a JP2 file says that it is too short, as its code stream box claims more
// than it holds.
TEST(Jpeg2000Family, CodeStreamCutShortIsRefused)
{
    struct Case {
        const char* file;
        const char* error;
    } cases[] = {
        {"jp2_rgba.jp2", "The file is too short for a picture of 37 x 21 pixels"},
        {"j2k_rgb.j2k", "error: cannot load image data: Tile part length size inconsistent with stream length"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const auto bytes = ReadFile(FixturePath(c.file));
        VxImage whole;
        ASSERT_TRUE(DecodeBytes(whole, bytes, VXFMT_JP2)) << whole.GetLastError();
        VxImage cut;
        EXPECT_FALSE(DecodeBytes(cut, std::vector<std::uint8_t>(bytes.begin(), bytes.end() - bytes.size() / 4), VXFMT_JP2));
        EXPECT_FALSE(cut.IsValid());
        EXPECT_STREQ(cut.GetLastError(), c.error);
    }
}

// A tiled code stream whose file lacks tiles shows the tiles it holds and
// says how many it lacks (scripts/make-j2k-tile-fixtures.sh: six tiles of
// 16 x 16 in two rows of three): tiles left out before the end of the code
// stream, which OpenJPEG decodes without a word, and a file cut half way
// into a tile-part, code stream or JP2. Only the part the tiles in the file
// cover is decoded, the rest of the picture black: the top row, or the one
// tile in the middle of the bottom row. The sound files raise no word.
TEST(Jpeg2000Family, TilesTheFileLacksAreCalledDamagedAndCounted)
{
    struct Case {
        const char* file;
        std::uint32_t formatId;
        const char* detail;  // empty for a sound file
        unsigned tilesHeld;  // bit i for tile i, in raster order
    } cases[] = {
        {"j2k_tiles.j2k", VXFMT_JPC, "", 0x3F},
        {"jp2_tiles.jp2", VXFMT_JP2, "", 0x3F},
        {"j2k_tiles_missing.j2k", VXFMT_JPC, "(3 of 6 tiles are not in the file)", 0x07},
        {"j2k_tiles_cut.j2k", VXFMT_JPC, "(3 of 6 tiles are not whole in the file)", 0x07},
        {"jp2_tiles_cut.jp2", VXFMT_JP2, "(3 of 6 tiles are not whole in the file)", 0x07},
        {"j2k_tile_4_alone.j2k", VXFMT_JPC, "(5 of 6 tiles are not in the file)", 0x10},
    };
    const Picture sound = ReadPnm(FixturePath("j2k_tiles.ref.pnm"));
    ASSERT_EQ(sound.width, 48);
    ASSERT_EQ(sound.height, 32);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        VxImage image;
        ASSERT_TRUE(image.Load(FixturePath(c.file).c_str(), c.formatId)) << image.GetLastError();
        const bool damaged = *c.detail != '\0';
        EXPECT_EQ(image.IsDamaged(), damaged);
        if (damaged) {
            EXPECT_EQ(std::string(image.DamageText()), std::string(VXIMAGE_DAMAGED_TEXT) + " " + c.detail);
            EXPECT_STREQ(image.GetLastError(), image.DamageText());
        }
        ASSERT_EQ(image.GetWidth(), 48u);
        ASSERT_EQ(image.GetHeight(), 32u);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 48; ++x) {
                const RGBQUAD a = image.GetPixelColor(x, 31 - y, false);
                const bool held = (c.tilesHeld >> (y / 16 * 3 + x / 16)) & 1;
                ASSERT_EQ(Ref(a), held ? Ref(sound.At(x, y)) : RGB(0, 0, 0)) << x << "," << y;
            }
    }
}

// The bound on a picture is the memory the machine can give, not a count
// of samples: a bitmap of more than 2^27 samples (16400 x 8200, half of its
// rows present) is read, and one whose samples the memory cannot hold is
// refused, naming its size.
TEST(Jpeg2000Family, LargePicturesAreBoundByMemoryAlone)
{
    const std::string header = "P4\n16400 8200\n";
    std::vector<std::uint8_t> bytes(header.begin(), header.end());
    bytes.resize(bytes.size() + 2050 * 4100, 0x0F);
    VxImage image;
    ASSERT_TRUE(DecodeBytes(image, bytes, VXFMT_PNM)) << image.GetLastError();
    EXPECT_TRUE(image.IsDamaged());
    EXPECT_EQ(image.GetWidth(), 16400u);
    EXPECT_EQ(image.GetPixelIndex(0, 8199), 1);  // the top row's first pixel: a 0 bit, white
    EXPECT_EQ(image.GetPixelIndex(4, 8199), 0);

    ScopedPictureMemoryLimit scoped(std::uint64_t{16400} * 8200 * 4 - 1);
    VxImage refused;
    EXPECT_FALSE(DecodeBytes(refused, bytes, VXFMT_PNM));
    EXPECT_STREQ(refused.GetLastError(), "Picture of 16400 x 8200 pixels is too big for the memory of this computer");
}

// A run of the byte-encoded type may reach beyond the last row; the rows
// take what they need and the rest is dropped.
TEST(Jpeg2000Family, ras_run_beyond_the_picture)
{
    Bytes ras;
    for (std::uint32_t w : {0x59A66A95u, 4u, 2u, 8u, 0u, 2u, 0u, 0u})
        ras.u8(w >> 24).u8((w >> 16) & 0xFF).u8((w >> 8) & 0xFF).u8(w & 0xFF);
    ras.u8(0x80).u8(0xFF).u8(0x40);  // 256 bytes of 0x40 for 8 pixels
    VxImage image;
    ASSERT_TRUE(DecodeBytes(image, ras.v, VXFMT_RAS)) << image.GetLastError();
    EXPECT_EQ(image.GetWidth(), 4u);
    EXPECT_EQ(image.GetPixelIndex(3, 1), 0x40);
}

}  // namespace
