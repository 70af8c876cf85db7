// TIFF decoding: one page of a TIFF file into an image.
//
// YCbCr and LogL/LogLuv pages, and separated pages of inks other than CMYK,
// go through libtiff's RGBA reader, but for YCbCr in separate planes, which
// it does not take: its planes are read strip by strip and put together
// here, each chroma sample standing for the luma block its subsampling
// gives it. Every other page is read band by band
// (a strip, or a row of tiles, of each plane, contiguous or separate) and
// each sample unpacked by one generic unpacker (vxtiffsamples.cpp: integers
// of 1 to 32 bits, floating point of 16, 24, 32 and 64 bits) to a number,
// which the page's photometric interpretation turns into the image:
//
//   page                     image                 a sample becomes
//   grey, 1 or 4 bits        1 or 4 bpp            the rows as stored
//   grey, other depths       8 bpp, grey ramp      its level, narrowed
//   palette, up to 8 bits    4 or 8 bpp            its index
//   palette, 9 to 16 bits    24 bpp                its colour-map entry
//   RGB                      24 bpp                its level, narrowed
//   CMYK                     24 bpp                white less the ink, under
//                                                  the black
//   CIELab, ICCLab           24 bpp                sRGB (D65)
//
// A further sample (the first extra one) is alpha, on every kind of page,
// where the file declares its extra samples (ExtraSamples), or leaves a
// single one undeclared (RGB and one more, grey and one more: alpha to every
// reader). Two or more samples left undeclared are data of no named kind, as
// TIFF has them: none of them can be told to be alpha, and the page is
// opaque, its colour its photometric's own samples.
// Levels are worked on at 16 bits, as ImageMagick works on them (an n-bit
// level v is v / (2^n - 1) of 65535, rounded) and narrowed to 8 bits rounded
// (gdi/samplescale.h), so that a page shows as ImageMagick shows it.
// Colours stored multiplied by their alpha are divided at 16 bits. Signed
// integer samples (SampleFormat 2) show as ImageMagick shows them: a page
// whose colour is a single 16-bit min-is-black grey sample, without alpha, is
// moved up by half its range (the most negative black, 0 mid-grey); every
// other width and layout (8 and
// 32 bits, min-is-white, grey with alpha, RGB, CMYK) shows its stored bits
// read unsigned, a negative sample bright, as ImageMagick and tifftopnm both
// show them.
//
// Floating-point samples are levels over the range the page's
// SMinSampleValue and SMaxSampleValue name; without them, over 0 to 1, what
// lies outside clipped to black or white, as the peers and the test suites'
// reference renderings show them. Alpha is always over 0 to 1.
//
// 8-bit contiguous RGB in strips, by far the most common layout, is read
// straight into the rows.
#include "imaging/vxtiff.h"

#include "imaging/vxcodec_p.h"
#include "imaging/vxtiff_p.h"
#include "imaging/vxfile.h"
#include "gdi/samplescale.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr const char* kOpenFailed = "Error encountered while opening TIFF file";
constexpr const char* kNoPage = "Error: page not present in TIFF file";
constexpr const char* kDimensionsOnly = "output dimensions returned";
constexpr const char* kCancelled = "Cancelled";
constexpr const char* kNoRaster = "No space for raster buffer";
constexpr const char* kCorrupt = "Corrupted TIFF file!";
constexpr const char* kNoMemory = "VxImageTIF can't allocate memory";
constexpr const char* kCorruptTiled = "Corrupted tiled TIFF file!";
constexpr const char* kFloatLayout =
    "TIFF pages of floating-point samples can be shown only at 16, 24, 32 or 64 bits a sample";
constexpr const char* kWideSamples = "TIFF pages of integer samples can be shown only at 1 to 32 bits a sample";
constexpr const char* kWidePalette = "TIFF palette pages can be shown only at 1 to 16 bits a pixel";

// The fields of a page that steer its decoding, with the values used when a
// tag is absent.
struct TiffPage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t samples = 1;
    std::uint16_t bits = 1;
    std::uint32_t rowsPerStrip = 0xFFFFFFFF;
    std::uint16_t photometric = PHOTOMETRIC_MINISWHITE;
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    std::uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    std::uint16_t compression = COMPRESSION_NONE;
    std::uint16_t extraCount = 0;
    std::uint16_t firstExtra = EXTRASAMPLE_UNSPECIFIED;
    std::uint16_t inks = 4;  // colour samples of a separated (CMYK) page
    std::uint16_t inkSet = INKSET_CMYK;
};

TiffPage ReadPage(TIFF* tif)
{
    TiffPage p;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &p.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &p.height);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &p.samples);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &p.bits);
    TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &p.rowsPerStrip);
    const bool photometricGiven = TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &p.photometric);
    TIFFGetField(tif, TIFFTAG_ORIENTATION, &p.orientation);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &p.planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &p.sampleFormat);
    // A page of floating-point samples that does not say how to show them
    // holds values, the greater the brighter, as libtiff's own RGBA reader
    // and Pillow show one; min-is-white, the rule for other pages without
    // the tag, would show it as a negative.
    if (!photometricGiven && p.sampleFormat == SAMPLEFORMAT_IEEEFP)
        p.photometric = PHOTOMETRIC_MINISBLACK;
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &p.compression);
    std::uint16_t* extra = nullptr;
    if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &p.extraCount, &extra) && p.extraCount > 0 && extra)
        p.firstExtra = extra[0];
    else
        p.extraCount = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_NUMBEROFINKS, &p.inks);
    TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &p.inkSet);
    return p;
}

// Samples of a pixel that carry its colour; the first beyond them may be
// its alpha (HasAlphaSample).
std::uint32_t ColourSamples(const TiffPage& p)
{
    switch (p.photometric) {
    case PHOTOMETRIC_RGB:
    case PHOTOMETRIC_YCBCR:
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ICCLAB:
    case PHOTOMETRIC_ITULAB:
    case PHOTOMETRIC_LOGLUV:
        return 3;
    case PHOTOMETRIC_SEPARATED:
        return std::max<std::uint16_t>(p.inks, 1);
    default:
        return 1;
    }
}

// Whether the first sample past the colour ones is alpha: declared extra
// samples are (their first, of whatever kind), and so is a single one the
// file leaves undeclared, as every reader takes it. libtiff makes up an
// ExtraSamples list for undeclared samples but does not report it as set,
// so extraCount is 0 for them. Of two or more undeclared, none is.
bool HasAlphaSample(const TiffPage& p)
{
    const std::uint32_t colours = ColourSamples(p);
    return p.samples > colours && (p.extraCount > 0 || p.samples - colours == 1);
}

// Colours stored multiplied by their alpha (associated alpha): the image
// keeps them straight, as every other reader gives them, and divides down
// as they do, so that the same file gives the same pixels everywhere.
void Unpremultiply(std::uint8_t* bgr, const std::uint8_t* alpha, std::uint32_t width)
{
    for (std::uint32_t x = 0; x < width; ++x, bgr += 3) {
        const unsigned a = alpha[x];
        if (a == 255)
            continue;
        for (int c = 0; c < 3; ++c)
            bgr[c] = static_cast<std::uint8_t>(a == 0 ? 0 : std::min(255u, bgr[c] * 255u / a));
    }
}

// What the coded data of a page must at least hold, by compression: the
// bytes of samples (as the page packs them) one byte of coded data can
// stand for at best, and the bits every row takes whatever it holds. A
// compression whose coding can reach any ratio has no row here: JPEG (an
// arithmetic-coded flat picture takes a few bytes whatever its size), JBIG,
// ZSTD, LZMA, WebP, LERC, the logarithmic and the rarer ones; the memory
// the machine can give bounds those.
struct TiffCoding {
    std::uint16_t compression;
    std::uint64_t maxExpansion;  // 0: no bound by bytes
    std::uint64_t leastRowBits;  // 0: no bound by rows
};
constexpr TiffCoding kCodings[] = {
    // Stored samples take a byte each; a page cut short still shows what
    // it holds down to a 64th of its rows.
    {COMPRESSION_NONE, 64, 0},
    // A run of 128 bytes in two.
    {COMPRESSION_PACKBITS, 64, 0},
    // A code of 9 bits or more for a string of at most 4096 bytes.
    {COMPRESSION_LZW, 4096, 0},
    // A match of 258 bytes in two bits.
    {COMPRESSION_ADOBE_DEFLATE, 1032, 0},
    {COMPRESSION_DEFLATE, 1032, 0},
    // A byte for a run of up to 63 four-bit pixels.
    {COMPRESSION_THUNDERSCAN, 32, 0},
    // Fax rows: modified Huffman rows start on a byte (or a 16-bit word);
    // a two-dimensional row like the one above it takes a bit.
    {COMPRESSION_CCITTRLE, 0, 8},
    {COMPRESSION_CCITTRLEW, 0, 16},
    {COMPRESSION_CCITTFAX3, 0, 1},
    {COMPRESSION_CCITTFAX4, 0, 1},
};

// The least bytes of coded data that `packed` bytes of samples in `rows`
// rows can come from under a compression.
std::uint64_t LeastCodedBytes(std::uint16_t compression, std::uint64_t packed, std::uint64_t rows)
{
    for (const TiffCoding& c : kCodings) {
        if (c.compression != compression)
            continue;
        const std::uint64_t byBytes = c.maxExpansion ? packed / c.maxExpansion : 0;
        const std::uint64_t byRows = SaturatingProduct(rows, c.leastRowBits) / 8;
        return std::max(byBytes, byRows);
    }
    return 0;
}

struct TiffFree {
    void operator()(std::uint8_t* p) const { _TIFFfree(p); }
};
using TiffBuffer = std::unique_ptr<std::uint8_t[], TiffFree>;

bool IsGrey(std::uint16_t photometric)
{
    return photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK;
}

bool IsLab(std::uint16_t photometric)
{
    return photometric == PHOTOMETRIC_CIELAB || photometric == PHOTOMETRIC_ICCLAB ||
           photometric == PHOTOMETRIC_ITULAB;
}

bool IsCmyk(const TiffPage& p)
{
    return p.photometric == PHOTOMETRIC_SEPARATED && p.inkSet == INKSET_CMYK && p.inks == 4 && p.samples >= 4;
}

// Pages libtiff's RGBA reader converts: the colour models whose samples the
// band reader does not take apart (YCbCr, with its subsampling and its
// JPEG coding; the logarithmic ones), inks other than CMYK, and colour
// models it does not know at all, which the RGBA reader refuses with their
// reason.
bool ReadsAsRgba(const TiffPage& p)
{
    switch (p.photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_RGB:
    case PHOTOMETRIC_PALETTE:
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ICCLAB:
    case PHOTOMETRIC_ITULAB:
        return false;
    case PHOTOMETRIC_SEPARATED:
        return !IsCmyk(p);
    default:
        return true;
    }
}

// YCbCr of 8-bit samples in separate planes, in strips: libtiff's RGBA
// reader does not take such a page, whose chroma planes are smaller than
// the luma by its subsampling, so the planes are read and put together here
// (JPEG-coded planes are left to it).
bool ReadsAsSeparateYCbCr(TIFF* tif, const TiffPage& p)
{
    return p.photometric == PHOTOMETRIC_YCBCR && p.planar == PLANARCONFIG_SEPARATE && p.bits == 8 &&
           (p.samples == 3 || p.samples == 4) && p.sampleFormat != SAMPLEFORMAT_IEEEFP && !TIFFIsTiled(tif) &&
           p.compression != COMPRESSION_JPEG && p.compression != COMPRESSION_OJPEG;
}

// 8-bit contiguous RGB (with unassociated or associated alpha) in strips:
// read directly, rows as stored.
bool ReadsAsRgbStrips(TIFF* tif, const TiffPage& p)
{
    if (p.photometric != PHOTOMETRIC_RGB || p.bits != 8 || p.planar != PLANARCONFIG_CONTIG ||
        p.sampleFormat == SAMPLEFORMAT_IEEEFP || TIFFIsTiled(tif))
        return false;
    if (p.samples == 3)
        return p.extraCount == 0;
    return p.samples == 4 && p.extraCount == 1 &&
           (p.firstExtra == EXTRASAMPLE_ASSOCALPHA || p.firstExtra == EXTRASAMPLE_UNASSALPHA);
}

// One colour of a CMYK pixel: the ink's share of white under the black, as
// ImageMagick works it out at 16 bits, then narrowed.
std::uint8_t CmykChannel16(std::uint32_t ink, std::uint32_t black)
{
    return Narrow16To8(((65535u - ink) * (65535u - black) + 32767u) / 65535u);
}

std::uint32_t ImageBpp(const TiffPage& p, bool rgba)
{
    if (rgba)
        return 24;
    if (IsGrey(p.photometric))
        return p.bits == 1 ? 1 : p.bits == 4 ? 4 : 8;
    if (p.photometric == PHOTOMETRIC_PALETTE)
        return p.bits == 4 ? 4 : p.bits <= 8 ? 8 : 24;
    return 24;
}

// Decodes one page into an image that it creates.
class TiffPageReader {
public:
    // troubles gathers what libtiff met, among it the data it could not read.
    TiffPageReader(VxImage& image, VxImageAttributes& info, TIFF* tif, VxFile* stream, std::int64_t start,
                   const TiffPage& page, const VxTiffTroubles& troubles)
        : m_image(image), m_info(info), m_tif(tif), m_stream(stream), m_start(start), m_page(page),
          m_troubles(troubles)
    {
    }

    void Run()
    {
        const TiffPage& p = m_page;
        if (p.bits == 0 || p.bits > 64)
            VxRaise(kCorrupt);
        ReadPlacement();
        m_info.transparentIndex = -1;
        m_separateYCbCr = ReadsAsSeparateYCbCr(m_tif, p);
        m_rgba = ReadsAsRgba(p) && !m_separateYCbCr;
        m_kind = p.sampleFormat == SAMPLEFORMAT_IEEEFP ? vxtiff::SampleKind::Float : vxtiff::SampleKind::Integer;
        // Only one signed layout has its levels moved: see the top of the file.
        m_signed = p.sampleFormat == SAMPLEFORMAT_INT && m_kind == vxtiff::SampleKind::Integer && p.bits == 16 &&
                   p.photometric == PHOTOMETRIC_MINISBLACK && !HasAlphaSample(p);
        if (!m_rgba) {
            if (!vxtiff::CanUnpack(p.bits, m_kind))
                VxRaise(m_kind == vxtiff::SampleKind::Float ? kFloatLayout : kWideSamples);
            if (p.photometric == PHOTOMETRIC_PALETTE && p.bits > 16)
                VxRaise(kWidePalette);
        }
        m_bpp = ImageBpp(p, m_rgba);
        CheckStop();
        if (!FileCanHold(PackedBytes(p.width, p.height), p.height))
            VxRaiseDataMissing(p.width, p.height);
        if (!m_image.Create(p.width, p.height, m_bpp, VXFMT_TIF) ||
            (HasAlphaSample(p) && !m_image.CreateAlphaPlane())) {
            if (p.width == 0 || p.height == 0)
                VxRaise(m_image.GetLastError());
            RaiseTooBig();
        }
        m_image.SetFormatOption(p.compression, VXFMT_TIF);
        m_cutShort = DataPastFileEnd();
        if (m_rgba) {
            ReadRgbaRaster();
        } else if (m_separateYCbCr) {
            ReadSeparateYCbCr();
        } else if (ReadsAsRgbStrips(m_tif, p)) {
            ReadRgbStrips();
        } else {
            BuildPalette();
            if (m_kind == vxtiff::SampleKind::Float)
                FindFloatRange();
            m_values.assign(static_cast<std::size_t>(p.width) * p.samples, 0.0);
            ForEachRow([this](std::uint32_t imageRow, const std::uint8_t* const* planes) { StoreRow(imageRow, planes); });
        }
        ApplyOrientation();
        if (m_cutShort)
            m_image.MarkDamaged();
    }

private:
    void CheckStop() const
    {
        if (m_image.StopRequested())
            VxRaise(kCancelled);
    }

    // Whether a strip or tile of the page lies, by its offset and byte count,
    // past the end of the file: the file does not hold the page whole (a cut
    // download), whatever the compression's reader makes of what is there.
    // Old-style JPEG reads its data by itself and shows what it finds with
    // no more than a warning, and other codecs stop at the end of the file
    // with a picture that looks whole. Blocks of no bytes (sparse ones) are
    // left to the codecs.
    bool DataPastFileEnd() const
    {
        const std::int64_t size = m_stream->Size64();
        if (size < 0)
            return false;
        const auto fileSize = static_cast<std::uint64_t>(size);
        // Strips or tiles, of every plane.
        const std::uint32_t blocks = TIFFNumberOfStrips(m_tif);
        for (std::uint32_t i = 0; i < blocks; ++i) {
            if ((i & 0xFFFF) == 0)
                CheckStop();
            int failed = 0;
            const std::uint64_t offset = TIFFGetStrileOffsetWithErr(m_tif, i, &failed);
            const std::uint64_t count = TIFFGetStrileByteCountWithErr(m_tif, i, &failed);
            if (failed)
                return true;
            if (count > 0 && (offset > fileSize || count > fileSize - offset))
                return true;
        }
        return false;
    }

    // Bytes of samples in `rows` rows of `columns` pixels, as the page packs
    // them (every plane; subsampled chroma counted at full size).
    std::uint64_t PackedBytes(std::uint64_t columns, std::uint64_t rows) const
    {
        const std::uint64_t bits = static_cast<std::uint64_t>(m_page.bits) * m_page.samples;
        const std::uint64_t row = (SaturatingProduct(columns, bits) + 7) / 8;
        return SaturatingProduct(row, rows);
    }

    // Whether the file holds enough coded data for `packed` bytes of samples
    // in `rows` rows, at the best its compression can do.
    bool FileCanHold(std::uint64_t packed, std::uint64_t rows)
    {
        if (!m_stream->Seek64(m_start, 0))
            return false;
        VxReader in(m_stream);
        const std::int64_t left = in.Remaining();
        return left < 0 || LeastCodedBytes(m_page.compression, packed, rows) <= static_cast<std::uint64_t>(left);
    }

    // A working buffer, cleared: within what a picture may take, and, for
    // `rows` rows of `columns` pixels, backed by data. What libtiff leaves
    // unwritten in it (a strip or tile it could not read) is black, never
    // what the memory held before.
    TiffBuffer Allocate(std::uint64_t bytes, std::uint64_t columns, std::uint64_t rows, const char* failure)
    {
        if (bytes == 0 || !FileCanHold(PackedBytes(columns, rows), rows))
            VxRaise(failure);
        if (!PictureFitsInMemory(bytes))
            RaiseTooBig();
        TiffBuffer b(static_cast<std::uint8_t*>(_TIFFmalloc(static_cast<tmsize_t>(bytes))));
        if (!b)
            RaiseTooBig();
        std::memset(b.get(), 0, static_cast<std::size_t>(bytes));
        return b;
    }

    // A page the memory cannot hold is named by the size it shows at, turned
    // as its orientation says.
    [[noreturn]] void RaiseTooBig() const
    {
        const bool turned = m_page.orientation >= ORIENTATION_LEFTTOP && m_page.orientation <= ORIENTATION_LEFTBOT;
        VxRaiseTooBig(turned ? m_page.height : m_page.width, turned ? m_page.width : m_page.height);
    }

    // Resolution and position of the page.
    void ReadPlacement()
    {
        std::uint16_t unit = RESUNIT_INCH;
        TIFFGetFieldDefaulted(m_tif, TIFFTAG_RESOLUTIONUNIT, &unit);
        auto dpi = [unit](float value) {
            double v = value;
            if (unit == RESUNIT_CENTIMETER)
                v = v * 2.54 + 0.5;
            return VxClampToInt32(v);
        };
        float value = 0;
        if (TIFFGetField(m_tif, TIFFTAG_XRESOLUTION, &value))
            m_image.SetXDPI(dpi(value));
        if (TIFFGetField(m_tif, TIFFTAG_YRESOLUTION, &value))
            m_image.SetYDPI(dpi(value));
        if (TIFFGetField(m_tif, TIFFTAG_XPOSITION, &value))
            m_info.xOffset = VxClampToInt32(value);
        if (TIFFGetField(m_tif, TIFFTAG_YPOSITION, &value))
            m_info.yOffset = VxClampToInt32(value);
    }

    // YCbCr coefficients that cannot be (a share of no more than nothing,
    // or not a number, as a rational of denominator 0 gives) are the
    // defaults of the format, as other readers take them; with them the
    // RGBA reader's conversion divides by zero and the page is lost.
    void MendYCbCrCoefficients()
    {
        float* coefficients = nullptr;
        if (m_page.photometric != PHOTOMETRIC_YCBCR ||
            !TIFFGetField(m_tif, TIFFTAG_YCBCRCOEFFICIENTS, &coefficients) || !coefficients)
            return;
        for (int i = 0; i < 3; ++i) {
            if (!(coefficients[i] > 0 && coefficients[i] < 1)) {
                float defaults[3] = {0.299f, 0.587f, 0.114f};
                TIFFSetField(m_tif, TIFFTAG_YCBCRCOEFFICIENTS, defaults);
                return;
            }
        }
    }

    // Colour pages through libtiff's RGBA reader. It is told the page is
    // stored top row first and its alpha associated, so that it neither
    // turns nor premultiplies: the orientation is applied as for every page,
    // and alpha kept straight.
    void ReadRgbaRaster()
    {
        const std::uint32_t w = m_page.width, h = m_page.height;
        TiffBuffer raster = Allocate(SaturatingProduct(SaturatingProduct(w, h), 4), w, h, kNoRaster);
        auto* px = reinterpret_cast<std::uint32_t*>(raster.get());
        TIFFSetField(m_tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
        MendYCbCrCoefficients();
        const bool associated = m_page.extraCount > 0 && m_page.firstExtra == EXTRASAMPLE_ASSOCALPHA;
        if (m_page.extraCount > 0 && m_page.firstExtra == EXTRASAMPLE_UNASSALPHA) {
            std::uint16_t* extra = nullptr;
            std::uint16_t count = 0;
            TIFFGetField(m_tif, TIFFTAG_EXTRASAMPLES, &count, &extra);
            std::vector<std::uint16_t> asRead(extra, extra + count);
            asRead[0] = EXTRASAMPLE_ASSOCALPHA;
            TIFFSetField(m_tif, TIFFTAG_EXTRASAMPLES, count, asRead.data());
        }
        // A layout the reader cannot take at all is refused with its reason,
        // not shown as a black page.
        char reason[1024] = {};
        if (!TIFFRGBAImageOK(m_tif, reason))
            VxRaise(reason[0] ? reason : kCorrupt);
        // Past a strip or tile it cannot read, libtiff's whole-page reader
        // goes on and converts what its buffer last held (another strip's
        // samples, or zeros: white in CMYK): such a page is read again
        // band by band, and a band that cannot be read stays black.
        const int before = m_troubles.unread;
        if (!TIFFReadRGBAImage(m_tif, w, h, px, 0) || m_troubles.unread > before) {
            m_cutShort = true;
            ReadRgbaBands(px);
        }
        // The raster's first row is the bottom one, like the image's.
        for (std::uint32_t r = 0; r < h; ++r) {
            CheckStop();
            std::uint8_t* row = m_image.GetRowBits(r);
            std::uint8_t* alpha = m_image.GetAlphaPointer(0, static_cast<std::int32_t>(r));
            const std::uint32_t* src = px + static_cast<std::size_t>(r) * w;
            for (std::uint32_t x = 0; x < w; ++x) {
                const std::uint32_t v = src[x];
                row[3 * x] = static_cast<std::uint8_t>(TIFFGetB(v));
                row[3 * x + 1] = static_cast<std::uint8_t>(TIFFGetG(v));
                row[3 * x + 2] = static_cast<std::uint8_t>(TIFFGetR(v));
                if (alpha)
                    alpha[x] = static_cast<std::uint8_t>(TIFFGetA(v));
            }
            if (alpha && associated)
                Unpremultiply(row, alpha, w);
        }
    }

    // Fills the page's raster (bottom row first) strip by strip or tile by
    // tile through libtiff's RGBA reader, leaving a band it cannot read
    // black. Each band comes bottom row first too: its row k from the top
    // is its (rows - 1 - k)-th.
    void ReadRgbaBands(std::uint32_t* px)
    {
        const std::uint32_t w = m_page.width, h = m_page.height;
        std::fill_n(px, static_cast<std::size_t>(w) * h, 0u);
        const bool tiled = TIFFIsTiled(m_tif);
        std::uint32_t bandWidth = w, bandRows = 0;
        if (tiled) {
            TIFFGetField(m_tif, TIFFTAG_TILEWIDTH, &bandWidth);
            TIFFGetField(m_tif, TIFFTAG_TILELENGTH, &bandRows);
        } else {
            bandRows = std::clamp<std::uint32_t>(m_page.rowsPerStrip, 1, h);
        }
        if (bandWidth == 0 || bandRows == 0)
            return;
        TiffBuffer band = Allocate(SaturatingProduct(SaturatingProduct(bandWidth, bandRows), 4), bandWidth, bandRows, kNoRaster);
        auto* bp = reinterpret_cast<std::uint32_t*>(band.get());
        for (std::uint32_t top = 0; top < h; top += bandRows) {
            CheckStop();
            const std::uint32_t rows = std::min(bandRows, h - top);
            for (std::uint32_t left = 0; left < w; left += bandWidth) {
                const int read = tiled ? TIFFReadRGBATileExt(m_tif, left, top, bp, 1)
                                       : TIFFReadRGBAStripExt(m_tif, top, bp, 1);
                if (!read)
                    continue;
                // A tile at the picture's edge holds its part at the top of
                // the full tile's rows; a strip holds only its own rows.
                const std::uint32_t held = tiled ? bandRows : rows;
                const std::uint32_t columns = std::min(bandWidth, w - left);
                for (std::uint32_t k = 0; k < rows; ++k)
                    std::copy_n(bp + static_cast<std::size_t>(held - 1 - k) * bandWidth, columns,
                                px + static_cast<std::size_t>(h - 1 - (top + k)) * w + left);
            }
        }
    }

    // A YCbCr page in separate planes, strip by strip: each strip of a
    // chroma plane holds the strip's rows and columns divided by the
    // subsampling, rounded up; each chroma sample stands for the block of
    // luma samples it covers. A fourth plane is alpha, at full size.
    void ReadSeparateYCbCr()
    {
        const std::uint32_t w = m_page.width, h = m_page.height;
        std::uint16_t across = 2, down = 2;
        TIFFGetFieldDefaulted(m_tif, TIFFTAG_YCBCRSUBSAMPLING, &across, &down);
        if ((across != 1 && across != 2 && across != 4) || (down != 1 && down != 2 && down != 4))
            VxRaise(kCorrupt);
        float* luma = nullptr;
        float* reference = nullptr;
        TIFFGetFieldDefaulted(m_tif, TIFFTAG_YCBCRCOEFFICIENTS, &luma);
        TIFFGetFieldDefaulted(m_tif, TIFFTAG_REFERENCEBLACKWHITE, &reference);
        const vxtiff::YCbCrToRgb convert(luma, reference);
        const std::uint32_t rows = std::clamp<std::uint32_t>(m_page.rowsPerStrip, 1, h);
        const std::uint32_t chromaWidth = (w + across - 1) / across;
        const std::uint64_t lumaBytes = SaturatingProduct(w, rows);
        const std::uint64_t chromaBytes = SaturatingProduct(chromaWidth, (rows + down - 1) / down);
        TiffBuffer lumaBand = Allocate(lumaBytes, w, rows, kNoMemory);
        TiffBuffer blueBand = Allocate(chromaBytes, chromaWidth, rows / down, kNoMemory);
        TiffBuffer redBand = Allocate(chromaBytes, chromaWidth, rows / down, kNoMemory);
        TiffBuffer alphaBand = HasAlphaSample(m_page) ? Allocate(lumaBytes, w, rows, kNoMemory) : TiffBuffer();
        // Reads one plane's strip; what it does not give is `missing`.
        auto readStrip = [&](std::uint32_t top, std::uint16_t plane, std::uint8_t* band, std::uint64_t bytes,
                             std::uint8_t missing) {
            const auto want = static_cast<tmsize_t>(bytes);
            const tmsize_t got = TIFFReadEncodedStrip(m_tif, TIFFComputeStrip(m_tif, top, plane), band, want);
            const tmsize_t kept = std::max<tmsize_t>(got, 0);
            if (kept < want) {
                m_cutShort = true;
                std::memset(band + kept, missing, static_cast<std::size_t>(want - kept));
            }
        };
        const auto neutral = static_cast<std::uint8_t>(convert.NeutralChroma());
        for (std::uint32_t top = 0; top < h; top += rows) {
            CheckStop();
            const std::uint32_t nrow = std::min(rows, h - top);
            const std::uint64_t chromaHere = SaturatingProduct(chromaWidth, (nrow + down - 1) / down);
            readStrip(top, 0, lumaBand.get(), SaturatingProduct(w, nrow), 0);
            readStrip(top, 1, blueBand.get(), chromaHere, neutral);
            readStrip(top, 2, redBand.get(), chromaHere, neutral);
            if (alphaBand)
                readStrip(top, 3, alphaBand.get(), SaturatingProduct(w, nrow), 0);
            for (std::uint32_t y = 0; y < nrow; ++y) {
                const std::uint32_t imageRow = h - 1 - (top + y);
                std::uint8_t* dst = m_image.GetRowBits(imageRow);
                const std::uint8_t* lumaRow = lumaBand.get() + static_cast<std::size_t>(y) * w;
                const std::size_t chromaRow = static_cast<std::size_t>(y / down) * chromaWidth;
                for (std::uint32_t x = 0; x < w; ++x)
                    convert.Convert(lumaRow[x], blueBand[chromaRow + x / across], redBand[chromaRow + x / across],
                                    dst + 3 * static_cast<std::size_t>(x));
                if (std::uint8_t* alpha = m_image.GetAlphaPointer(0, static_cast<std::int32_t>(imageRow)); alpha && alphaBand)
                    std::memcpy(alpha, alphaBand.get() + static_cast<std::size_t>(y) * w, w);
            }
        }
    }

    void ReadRgbStrips()
    {
        const std::uint32_t w = m_page.width;
        const std::uint32_t spp = m_page.samples;
        const bool associated = spp == 4 && m_page.firstExtra == EXTRASAMPLE_ASSOCALPHA;
        ForEachRow([&](std::uint32_t imageRow, const std::uint8_t* const* planes) {
            const std::uint8_t* src = planes[0];
            std::uint8_t* dst = m_image.GetRowBits(imageRow);
            if (spp == 3) {
                for (std::uint32_t x = 0; x < w; ++x, src += 3, dst += 3) {
                    dst[0] = src[2];
                    dst[1] = src[1];
                    dst[2] = src[0];
                }
                return;
            }
            std::uint8_t* alpha = m_image.GetAlphaPointer(0, static_cast<std::int32_t>(imageRow));
            for (std::uint32_t x = 0; x < w; ++x, src += 4, dst += 3) {
                dst[0] = src[2];
                dst[1] = src[1];
                dst[2] = src[0];
                if (alpha)
                    alpha[x] = src[3];
            }
            if (alpha && associated)
                Unpremultiply(m_image.GetRowBits(imageRow), alpha, w);
        });
    }

    // The palette of an indexed image, or the colour map of a palette page
    // wider than 8 bits, which the image takes as colours.
    void BuildPalette()
    {
        const std::uint16_t photometric = m_page.photometric;
        if (photometric == PHOTOMETRIC_PALETTE) {
            std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
            if (!TIFFGetField(m_tif, TIFFTAG_COLORMAP, &red, &green, &blue) || !red || !green || !blue) {
                // The colour map could not be read (it often lies after the
                // pixels, where a cut file ends): the indices show as greys
                // of a damaged picture.
                m_cutShort = true;
                if (m_image.GetNumColors() > 0)
                    m_image.SetGreyRampPalette();
                else
                    m_greyMap = true;
                return;
            }
            // libtiff holds 2^bits entries per channel. A map of 8-bit values
            // (no entry above 255) is taken as it is, as some writers store
            // it; any other is scaled from 16 bits.
            const std::uint32_t count = 1u << m_page.bits;
            bool wide = false;
            for (std::uint32_t i = 0; i < count && !wide; ++i)
                wide = red[i] > 255 || green[i] > 255 || blue[i] > 255;
            auto channel = [wide](std::uint16_t v) {
                return wide ? Narrow16To8(v) : static_cast<std::uint8_t>(v & 0xFF);
            };
            m_colourMap.resize(count);
            for (std::uint32_t i = 0; i < count; ++i)
                m_colourMap[i] = RGBQUAD{channel(blue[i]), channel(green[i]), channel(red[i]), 0};
            const std::uint32_t n = m_image.GetNumColors();
            if (n > 0) {
                RGBQUAD table[256] = {};
                std::copy_n(m_colourMap.begin(), std::min(count, n), table);
                m_image.SetPalette(table, n);
            }
            return;
        }
        const std::uint32_t n = m_image.GetNumColors();
        if (n == 0)
            return;
        RGBQUAD table[256] = {};
        if (m_page.bits == 1) {
            table[photometric == PHOTOMETRIC_MINISBLACK ? 1 : 0] = RGBQUAD{255, 255, 255, 0};
        } else {
            const std::uint32_t step = 255 / (n - 1);
            for (std::uint32_t i = 0; i < n; ++i) {
                const auto v = static_cast<std::uint8_t>(photometric == PHOTOMETRIC_MINISWHITE ? 255 - step * i
                                                                                                : step * i);
                table[i] = RGBQUAD{v, v, v, 0};
            }
        }
        m_image.SetPalette(table, n);
    }

    // What the bytes of a strip or tile that cannot be read are taken for,
    // so that its part shows black: full ink where samples are ink (CMYK)
    // or whiteness is 0, nothing elsewhere.
    std::uint8_t MissingByte() const
    {
        const bool inverse = m_page.photometric == PHOTOMETRIC_SEPARATED || m_page.photometric == PHOTOMETRIC_MINISWHITE;
        return inverse && m_kind == vxtiff::SampleKind::Integer ? 0xFF : 0;
    }

    // Reads the page band by band (a strip, or a row of tiles, of each plane)
    // and hands every row to fn with the picture row it goes to (rows count
    // from the bottom) and the row's bytes in each plane. A strip or tile
    // that cannot be read leaves its part black and the page damaged.
    template <typename RowFn> void ForEachRow(RowFn&& fn)
    {
        const TiffPage& p = m_page;
        const std::uint32_t w = p.width, h = p.height;
        const bool separate = p.planar == PLANARCONFIG_SEPARATE && p.samples > 1;
        const std::uint32_t planes = separate ? p.samples : 1;
        const std::uint32_t perPlane = separate ? 1 : p.samples;
        const std::uint64_t line = (static_cast<std::uint64_t>(p.bits) * w * perPlane + 7) / 8;
        // libtiff's own reckoning of a row must be ours, or its strips and
        // tiles would be read past our buffers.
        if (static_cast<std::uint64_t>(TIFFScanlineSize64(m_tif)) != line)
            VxRaise(kCorrupt);
        const bool tiled = TIFFIsTiled(m_tif);
        std::uint32_t rows = 0, tileWidth = 0;
        std::uint64_t tileRow = 0, tileSize = 0;
        TiffBuffer tile;
        if (tiled) {
            std::uint32_t tileLength = 0;
            TIFFGetField(m_tif, TIFFTAG_TILEWIDTH, &tileWidth);
            TIFFGetField(m_tif, TIFFTAG_TILELENGTH, &tileLength);
            // A tile of no size never advances; one that ends inside a byte
            // cannot be laid beside the next by whole bytes.
            tileRow = static_cast<std::uint64_t>(TIFFTileRowSize64(m_tif));
            tileSize = static_cast<std::uint64_t>(TIFFTileSize64(m_tif));
            if (tileWidth == 0 || tileLength == 0 || tileRow == 0 ||
                (static_cast<std::uint64_t>(tileWidth) * perPlane * p.bits) % 8 != 0 ||
                tileRow != static_cast<std::uint64_t>(tileWidth) * perPlane * p.bits / 8 ||
                tileSize < tileRow * tileLength)
                VxRaise(kCorruptTiled);
            rows = tileLength;
            tile = Allocate(tileSize, tileWidth, tileLength, kNoMemory);
        } else {
            rows = std::clamp<std::uint32_t>(p.rowsPerStrip, 1, h);
        }
        const std::uint64_t bandBytes = SaturatingProduct(line, std::min(rows, h));
        TiffBuffer bands = Allocate(SaturatingProduct(bandBytes, planes), w, std::min(rows, h), kNoMemory);
        std::vector<const std::uint8_t*> rowStarts(planes);

        for (std::uint32_t ys = 0; ys < h; ys += rows) {
            CheckStop();
            const std::uint32_t nrow = std::min(rows, h - ys);
            for (std::uint32_t s = 0; s < planes; ++s) {
                std::uint8_t* band = bands.get() + bandBytes * s;
                if (tiled) {
                    std::uint64_t colb = 0;
                    for (std::uint32_t col = 0; col < w && colb < line; col += tileWidth, colb += tileRow) {
                        if (TIFFReadTile(m_tif, tile.get(), col, ys, 0, static_cast<std::uint16_t>(s)) < 0) {
                            m_cutShort = true;
                            std::memset(tile.get(), MissingByte(), static_cast<std::size_t>(tileSize));
                        }
                        // The last tile of a row may reach past the image
                        // edge: only what lies inside is kept.
                        const auto columns = static_cast<std::uint32_t>(std::min(tileRow, line - colb));
                        CopyTileToRows(band + colb, tile.get(), nrow, columns, static_cast<std::uint32_t>(line - columns),
                                       static_cast<std::uint32_t>(tileRow - columns));
                    }
                } else {
                    const auto want = static_cast<tmsize_t>(line * nrow);
                    // A codec that meets the end of its data may answer
                    // with the whole strip and leave its last rows as they
                    // were: they show black, as missing rows do.
                    std::memset(band, MissingByte(), static_cast<std::size_t>(want));
                    const tmsize_t got = TIFFReadEncodedStrip(
                        m_tif, TIFFComputeStrip(m_tif, ys, static_cast<std::uint16_t>(s)), band, want);
                    if (got < want) {
                        m_cutShort = true;
                        const tmsize_t kept = std::max<tmsize_t>(got, 0);
                        std::memset(band + kept, MissingByte(), static_cast<std::size_t>(want - kept));
                    }
                }
            }
            for (std::uint32_t y = 0; y < nrow; ++y) {
                for (std::uint32_t s = 0; s < planes; ++s)
                    rowStarts[s] = bands.get() + bandBytes * s + line * y;
                fn(h - 1 - (ys + y), rowStarts.data());
            }
        }
    }

    static void CopyTileToRows(std::uint8_t* out, const std::uint8_t* in, std::uint32_t rows, std::uint32_t columns,
                               std::uint32_t outSkew, std::uint32_t inSkew)
    {
        VxImageTIF::CopyTileToRows(out, in, rows, columns, outSkew, inSkew);
    }

    // Every sample of a row as a number, pixel after pixel.
    void UnpackRow(const std::uint8_t* const* planes)
    {
        const TiffPage& p = m_page;
        if (p.planar == PLANARCONFIG_SEPARATE && p.samples > 1) {
            for (std::uint32_t s = 0; s < p.samples; ++s)
                vxtiff::UnpackSamples(planes[s], p.width, p.bits, m_kind, m_values.data() + s, p.samples);
        } else {
            vxtiff::UnpackSamples(planes[0], static_cast<std::size_t>(p.width) * p.samples, p.bits, m_kind,
                                  m_values.data(), 1);
        }
        if (m_signed) {
            // Two's complement moved up by half the range: the top bit
            // flipped, so the most negative sample is 0.
            const double half = std::ldexp(1.0, static_cast<int>(p.bits) - 1);
            for (double& v : m_values)
                v = v >= half ? v - half : v + half;
        }
    }

    // A level (colour or alpha) on the 16-bit scale.
    std::uint16_t Level(double v, bool alpha) const
    {
        if (m_kind == vxtiff::SampleKind::Integer)
            return vxtiff::ScaleToQuantum(v, m_page.bits);
        if (alpha)
            return vxtiff::UnitToQuantum(v);
        return vxtiff::UnitToQuantum((v / 2 - m_floatLow / 2) / (m_floatHigh / 2 - m_floatLow / 2));
    }

    std::uint8_t Level8(double v, bool alpha = false) const { return Narrow16To8(Level(v, alpha)); }

    // An index of a palette page; a sample beyond the map (or not a
    // number) is the first entry.
    std::uint32_t Index(double v) const
    {
        return v >= 0 && v < static_cast<double>(m_colourMap.size()) ? static_cast<std::uint32_t>(v) : 0;
    }

    void StoreRow(std::uint32_t imageRow, const std::uint8_t* const* planes)
    {
        const TiffPage& p = m_page;
        const std::uint32_t w = p.width;
        std::uint8_t* row = m_image.GetRowBits(imageRow);
        // Rows stored as the image keeps them.
        if (p.samples == 1 && m_kind == vxtiff::SampleKind::Integer && m_bpp <= 8 &&
            (p.bits == 8 || p.bits == m_bpp)) {
            std::memcpy(row, planes[0],
                        static_cast<std::size_t>(std::min<std::uint64_t>((std::uint64_t{p.bits} * w + 7) / 8,
                                                                         m_image.GetRowStride())));
            return;
        }
        UnpackRow(planes);
        const std::uint32_t spp = p.samples;
        const std::uint32_t colours = ColourSamples(p);
        const bool hasAlpha = HasAlphaSample(p);
        const bool associated = hasAlpha && p.firstExtra == EXTRASAMPLE_ASSOCALPHA;
        std::uint8_t* alphaRow = m_image.GetAlphaPointer(0, static_cast<std::int32_t>(imageRow));
        const auto y = static_cast<std::int32_t>(imageRow);
        for (std::uint32_t x = 0; x < w; ++x) {
            const double* s = m_values.data() + static_cast<std::size_t>(x) * spp;
            const std::uint16_t alpha = hasAlpha ? Level(s[colours], true) : 65535;
            if (alphaRow)
                alphaRow[x] = Narrow16To8(alpha);
            if (m_bpp <= 8) {
                // Grey levels, or palette indices (of 1, 4 or 8 bpp alike).
                std::uint8_t index;
                if (p.photometric == PHOTOMETRIC_PALETTE || m_bpp < 8)
                    index = static_cast<std::uint8_t>(s[0] >= 0 && s[0] <= 255 ? s[0] : 0);
                else
                    index = Level8(s[0]);
                m_image.SetPixelIndex(static_cast<std::int32_t>(x), y, index);
                continue;
            }
            std::uint8_t* bgr = row + 3 * static_cast<std::size_t>(x);
            if (p.photometric == PHOTOMETRIC_PALETTE) {
                if (m_greyMap) {
                    const double top = std::ldexp(1.0, p.bits) - 1;
                    const auto v = static_cast<std::uint32_t>(std::clamp(s[0] >= 0 ? s[0] : 0.0, 0.0, top));
                    bgr[0] = bgr[1] = bgr[2] = static_cast<std::uint8_t>(v >> (p.bits - 8));
                } else {
                    const RGBQUAD c = m_colourMap[Index(s[0])];
                    bgr[0] = c.rgbBlue;
                    bgr[1] = c.rgbGreen;
                    bgr[2] = c.rgbRed;
                }
                continue;
            }
            std::uint16_t rgb[3];
            if (p.photometric == PHOTOMETRIC_SEPARATED) {
                const std::uint32_t k = Level(s[3], false);
                bgr[0] = CmykChannel16(Level(s[2], false), k);
                bgr[1] = CmykChannel16(Level(s[1], false), k);
                bgr[2] = CmykChannel16(Level(s[0], false), k);
                continue;
            }
            if (IsLab(p.photometric))
                LabLevels(s, rgb);
            else
                for (int c = 0; c < 3; ++c)
                    rgb[c] = Level(s[c], false);
            if (associated && alpha < 65535)
                for (std::uint16_t& c : rgb)
                    c = static_cast<std::uint16_t>(alpha == 0 ? 0 : std::min<std::uint32_t>(65535, c * 65535u / alpha));
            bgr[0] = Narrow16To8(rgb[2]);
            bgr[1] = Narrow16To8(rgb[1]);
            bgr[2] = Narrow16To8(rgb[0]);
        }
    }

    // A CIELab pixel (a and b signed) or an ICCLab one (a and b offset by
    // half the range) to 16-bit sRGB, as ImageMagick reads them: each sample
    // is first a 16-bit level like any other, a and b of CIELab are moved by
    // half the scale (which turns the signed into the offset), then L runs
    // from 0 to 100 and a and b from -127.5 to 127.5 over the scale. A
    // signed 8-bit a of 69 is so 69.0 and one of -56 is -55.0, which keeps a
    // page's colours what the peers show.
    void LabLevels(const double* s, std::uint16_t rgb[3]) const
    {
        double l, a, b;
        if (m_kind == vxtiff::SampleKind::Float) {
            l = s[0];
            a = s[1];
            b = s[2];
        } else {
            const unsigned bits = m_page.bits;
            const bool signedAxes = m_page.photometric == PHOTOMETRIC_CIELAB;
            auto axis = [&](double v) {
                double q = vxtiff::ScaleToQuantum(v, bits);
                if (signedAxes)
                    q = q < 32768 ? q + 32768 : q - 32768;
                return 255 * (q / 65535 - 0.5);
            };
            l = vxtiff::ScaleToQuantum(s[0], bits) * 100.0 / 65535;
            a = axis(s[1]);
            b = axis(s[2]);
        }
        vxtiff::LabToRgb16(l, a, b, rgb);
    }

    // The range floating-point levels are shown over: see the top of the
    // file.
    void FindFloatRange()
    {
        double low = 0, high = 0;
        if (TIFFGetField(m_tif, TIFFTAG_SMINSAMPLEVALUE, &low) && TIFFGetField(m_tif, TIFFTAG_SMAXSAMPLEVALUE, &high) &&
            std::isfinite(low) && std::isfinite(high) && high > low) {
            m_floatLow = low;
            m_floatHigh = high;
        }
    }

    // Orientation 6 has the first row on the right and the first column on
    // top: the stored picture is turned a quarter clockwise to stand
    // upright; 8 is the opposite turn; 5 and 7 are their mirror images.
    // A page the memory cannot hold turned is refused, not shown unturned.
    void ApplyOrientation()
    {
        bool ok = true;
        switch (m_page.orientation) {
        case ORIENTATION_TOPRIGHT: ok = m_image.Mirror(); break;
        case ORIENTATION_BOTRIGHT: ok = m_image.Flip() && m_image.Mirror(); break;
        case ORIENTATION_BOTLEFT: ok = m_image.Flip(); break;
        case ORIENTATION_LEFTTOP: ok = m_image.RotateRight() && m_image.Mirror(); break;
        case ORIENTATION_RIGHTTOP: ok = m_image.RotateRight(); break;
        case ORIENTATION_RIGHTBOT: ok = m_image.RotateLeft() && m_image.Mirror(); break;
        case ORIENTATION_LEFTBOT: ok = m_image.RotateLeft(); break;
        default: break;
        }
        if (!ok)
            VxRaise(m_image.GetLastError());
    }

    VxImage& m_image;
    VxImageAttributes& m_info;
    TIFF* m_tif;
    VxFile* m_stream;
    std::int64_t m_start;
    TiffPage m_page;
    bool m_rgba = false;
    bool m_separateYCbCr = false;
    vxtiff::SampleKind m_kind = vxtiff::SampleKind::Integer;
    bool m_signed = false;  // 16-bit grey in two's complement, shown moved up
    std::uint32_t m_bpp = 0;
    bool m_cutShort = false;
    const VxTiffTroubles& m_troubles;
    std::vector<double> m_values;       // the samples of the row at hand
    std::vector<RGBQUAD> m_colourMap;   // a palette page's colours, 2^bits of them
    bool m_greyMap = false;             // a wide palette page without its map
    double m_floatLow = 0;
    double m_floatHigh = 1;
};

}  // namespace

void VxImageTIF::CopyTileToRows(std::uint8_t* out, const std::uint8_t* in, std::uint32_t rows, std::uint32_t columns,
                                std::uint32_t outSkew, std::uint32_t inSkew)
{
    for (std::uint32_t r = 0; r < rows; ++r) {
        std::memcpy(out, in, columns);
        out += static_cast<std::size_t>(columns) + outSkew;
        in += static_cast<std::size_t>(columns) + inSkew;
    }
}

bool VxImageTIF::Decode(VxFile* stream)
{
    TIFF* tif = nullptr;
    bool dimensionsKnown = false;
    VxTiffTroubles troubles;
    try {
        if (!stream)
            VxRaise(kOpenFailed);
        const std::int64_t start = stream->Tell64();
        tif = VxTiffOpenImage(stream, "r", &troubles);
        if (!tif)
            VxRaise(kOpenFailed);
        MarkHeaderRecognised();
        m_info.framesFound = static_cast<std::int32_t>(
            std::min<tdir_t>(TIFFNumberOfDirectories(tif), std::numeric_limits<std::int32_t>::max()));
        if (m_info.frameToLoad < 0 || !TIFFSetDirectory(tif, static_cast<tdir_t>(m_info.frameToLoad)))
            VxRaise(kNoPage);
        const TiffPage page = ReadPage(tif);
        if (m_info.stopRequest == -1) {
            m_header.biWidth = static_cast<LONG>(page.width);
            m_header.biHeight = static_cast<LONG>(page.height);
            dimensionsKnown = true;
            VxRaise(kDimensionsOnly);
        }
        TiffPageReader(*this, m_info, tif, stream, start, page, troubles).Run();
        TIFFClose(tif);
        // Samples the file leaves undeclared (one read as the page's alpha,
        // more as data of no named kind) are read otherwise by some
        // readers: the file is said not to check out.
        if (troubles.unread > 0)
            MarkDamaged();
        else if (troubles.undeclaredExtras)
            MarkDamaged(VxDamage::ReadWhole);
        return true;
    } catch (const VxCodecError& e) {
        SetError(e.text);
    } catch (const std::bad_alloc&) {
        SetError(kNoMemory);
    }
    if (tif)
        TIFFClose(tif);
    // A dimensions-only read succeeds once it has the dimensions; a file it
    // could not even open stays a failure.
    return dimensionsKnown;
}
