// The image object: pixel block, attributes, palette, pixel and alpha access.
#include "imaging/vximage.h"

#include "gdi/dibbitfield.h"
#include "win/memadvise.h"
#include "win/memlimit.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

namespace {

// Size of the info header that Create copies to the start of every pixel block; GetPalette finds
// the palette right after it.
constexpr std::uint32_t kHeaderSize = 40;

// Rounds any depth up to one of the four the block can hold: 0 gives 1, 2 or 3 give 4, 5 to 8 give
// 8, and 16 or 32 give 24. Only these four depths reach the header.
std::uint32_t NormaliseBpp(std::uint32_t bpp)
{
    if (bpp <= 1)
        return 1;
    if (bpp <= 4)
        return 4;
    if (bpp <= 8)
        return 8;
    return 24;
}

// The weights add up to 1024, so the shift divides by it and keeps the result in 0..255: pure
// white gives 255 * 1024 >> 10 = 255, and black gives 0.
int Grey(const RGBQUAD& c) { return (c.rgbBlue * 117 + c.rgbGreen * 601 + c.rgbRed * 306) >> 10; }

// Alpha counts too. The nearest-colour cache uses this test, so a colour that differs only in its
// fourth byte is searched again.
bool SameColor(const RGBQUAD& a, const RGBQUAD& b)
{
    return a.rgbBlue == b.rgbBlue && a.rgbGreen == b.rgbGreen && a.rgbRed == b.rgbRed &&
           a.rgbReserved == b.rgbReserved;
}

}  // namespace

VxImage::VxImage(std::uint32_t formatId) { InitDefaults(formatId); }

// Create may fail, for example on a zero size. The object is then left without a pixel block and
// with the reason in its last error.
VxImage::VxImage(std::uint32_t width, std::uint32_t height, std::uint32_t bpp, std::uint32_t formatId)
{
    InitDefaults(formatId);
    Create(width, height, bpp, formatId);
}

VxImage::VxImage(const VxImage& source, bool copyPixels, bool copySelection, bool copyAlpha)
{
    InitDefaults(source.m_info.formatId);
    Copy(source, copyPixels, copySelection, copyAlpha);
}

VxImage::~VxImage() { Destroy(); }

// The raw pointers are cleared first because Destroy frees them. A transparentIndex of -1 means no
// transparent index, which the pixel and colour getters test for. SetXDPI(96) also fills
// biXPelsPerMeter (3780).
void VxImage::InitDefaults(std::uint32_t formatId)
{
    m_block = nullptr;
    m_selection = nullptr;
    m_alpha = nullptr;
    std::memset(&m_header, 0, sizeof m_header);
    std::memset(&m_info, 0, sizeof m_info);
    m_info.formatId = formatId;
    m_info.jpegQuality = 90;
    m_info.alphaMax = 255;
    m_info.transparentIndex = -1;
    m_info.enabled = true;
    SetXDPI(96);
    SetYDPI(96);
}

// A null text leaves an empty error. Longer texts are cut to the buffer, and the terminator is
// always written.
void VxImage::SetError(const char* text)
{
    if (!text)
        text = "";
    std::strncpy(m_info.lastError, text, sizeof m_info.lastError - 1);
    m_info.lastError[sizeof m_info.lastError - 1] = '\0';
}

// The flag for a failed check survives only while every damage marked so far was of that kind.
// Once a picture is marked as missing a part, it stays that way. The first detail given is the one
// kept: later details are dropped while a "(...)" part is already in the text.
void VxImage::MarkDamaged(VxDamage damage, const char* detail)
{
    // A detail from a damage marked before belongs to that picture.
    if (!m_info.damaged)
        m_info.damageText[0] = '\0';
    // Part of a picture missing outweighs a failed check of what was read.
    m_info.damagedReadWhole = damage == VxDamage::ReadWhole && (!m_info.damaged || m_info.damagedReadWhole);
    m_info.damaged = true;
    // The text is rebuilt on every call. A ReadWhole damage with detail "x" gives
    // VXIMAGE_FAILED_CHECK_TEXT " (x)". A later damage of another kind keeps " (x)" but switches
    // to VXIMAGE_DAMAGED_TEXT.
    const char* text = m_info.damagedReadWhole ? VXIMAGE_FAILED_CHECK_TEXT : VXIMAGE_DAMAGED_TEXT;
    const char* open = std::strchr(m_info.damageText, '(');
    const std::string kept = open ? std::string(open) : std::string();
    const std::string said = detail && *detail && kept.empty() ? std::string("(") + detail + ")" : kept;
    std::snprintf(m_info.damageText, sizeof m_info.damageText, "%s%s%s", text, said.empty() ? "" : " ", said.c_str());
    SetError(DamageText());
}

// Falls back to the fixed text for the damage kind when no text was written, and is empty for an
// undamaged image.
const char* VxImage::DamageText() const
{
    if (!m_info.damaged)
        return "";
    return m_info.damageText[0] ? m_info.damageText
                                : (m_info.damagedReadWhole ? VXIMAGE_FAILED_CHECK_TEXT : VXIMAGE_DAMAGED_TEXT);
}

// A borrower frees nothing and answers false, because its buffers belong to the image it borrows
// from. Create and AdoptPixels stop on that false. The pixel block lives in m_memory, and m_block
// only points into it.
bool VxImage::Destroy()
{
    if (IsBorrower())
        return false;
    std::free(m_selection);
    std::free(m_alpha);
    FreeFillBlock(m_memory);
    m_memory = FillBlock{};
    m_selection = nullptr;
    m_alpha = nullptr;
    m_block = nullptr;
    return true;
}

void* VxImage::Create(std::uint32_t width, std::uint32_t height, std::uint32_t bpp, std::uint32_t formatId)
{
    if (!Destroy())
        return nullptr;
    // Cleared at once so that an early failure leaves no pointer into the freed block.
    m_info.firstRow = nullptr;
    if (width == 0 || height == 0) {
        SetError("VxImage::Create : width and height must be greater than zero");
        return nullptr;
    }
    bpp = NormaliseBpp(bpp);

    // The block (header, palette and the padded rows) must fit the 32-bit
    // sizes of its header and what the machine can give. Sizes are worked
    // out in 128 bits so that no header field can make them wrap.
    const std::uint64_t rowWidth = (static_cast<std::uint64_t>(bpp) * width + 31) / 32 * 4;
    // Only the indexed depths carry a palette: 4 bytes per entry after the header. A 24-bit block
    // has none.
    const std::uint32_t colors = bpp == 1 ? 2 : bpp == 4 ? 16 : bpp == 8 ? 256 : 0;
    const unsigned __int128 dibSize =
        static_cast<unsigned __int128>(rowWidth) * height + kHeaderSize + colors * 4ull;
    // A picture to be shown counts with the bitmap it is shown as (the
    // block is under 4 GB when the sum is taken, so it cannot wrap).
    const unsigned __int128 shown =
        static_cast<unsigned __int128>(SaturatingProduct(width, height)) * m_info.shownBytesPerPixel;
    // Refused in any of these cases: a block larger than 32 bits can count, a block (or block plus
    // shown bitmap) that the memory limit rejects, or a size beyond what the header's signed LONG
    // fields hold. Rows are padded to 4 bytes: at 24 bits a width of 101 gives (2424 + 31) / 32 *
    // 4 = 304 bytes, not 303.
    if (dibSize > std::numeric_limits<std::uint32_t>::max() ||
        !PictureFitsInMemory(static_cast<std::uint64_t>(dibSize)) ||
        (shown > 0 && (dibSize + shown > std::numeric_limits<std::uint64_t>::max() ||
                       !PictureFitsInMemory(static_cast<std::uint64_t>(dibSize + shown)))) ||
        width > static_cast<std::uint32_t>(std::numeric_limits<LONG>::max()) ||
        height > static_cast<std::uint32_t>(std::numeric_limits<LONG>::max())) {
        SetError(PictureTooBigMessage(width, height).c_str());
        return nullptr;
    }

    m_header.biSize = kHeaderSize;
    m_header.biWidth = static_cast<LONG>(width);
    m_header.biHeight = static_cast<LONG>(height);
    m_header.biPlanes = 1;
    m_header.biBitCount = static_cast<WORD>(bpp);
    m_header.biCompression = BI_RGB;
    // Cannot wrap: the checks above proved the whole block fits in 32 bits.
    m_header.biSizeImage = static_cast<DWORD>(rowWidth * height);
    m_header.biClrUsed = colors;
    m_header.biClrImportant = 0;
    m_info.rowWidth = static_cast<std::uint32_t>(rowWidth);
    m_info.formatId = formatId;

    // Zeroed: the palette starts black and no pixel is left uninitialised.
    // A decoder fills the rows in one sweep while the kernel clears the
    // fresh pages on another thread; most fill the top row first, which
    // the bottom-up rows keep at the end of the block.
    m_memory = AllocateFillBlock(static_cast<std::size_t>(dibSize), FillOrder::FromEnd);
    m_block = reinterpret_cast<std::uint8_t*>(m_memory.data);
    if (!m_block) {
        SetError(PictureTooBigMessage(width, height).c_str());
        return nullptr;
    }
    // The block's own copy of the header is what GetRowBits reads biSize from, so it must be
    // written before any row is asked for.
    std::memcpy(m_block, &m_header, kHeaderSize);
    m_info.firstRow = GetRowBits(0);
    return m_block;
}

// Takes the source's attributes, then builds a fresh block of the same size and depth. Without
// copyPixels only the palette comes over, and the pixels stay zeroed. The selection and alpha
// planes are copied only when asked for. If their allocation fails they are simply left out.
void VxImage::Copy(const VxImage& source, bool copyPixels, bool copySelection, bool copyAlpha)
{
    // A borrower shares another image's buffers and can never get its own.
    if (IsBorrower() || &source == this)
        return;
    m_info = source.m_info;
    // This image owns what Create gives it, so it must not keep the source's borrower link.
    m_info.borrowerSource = nullptr;
    m_info.firstRow = nullptr;
    if (!Create(source.GetWidth(), source.GetHeight(), source.GetBpp(), source.m_info.formatId))
        return;
    if (copyPixels && source.m_block)
        std::memcpy(m_block, source.m_block, std::min(GetDibSize(), source.GetDibSize()));
    else
        SetPalette(source.GetPalette(), std::min<std::uint32_t>(source.GetNumColors(), 256));
    // Recomputed because copying the whole block also brought over the source's header.
    m_info.firstRow = GetRowBits(0);
    const std::size_t plane = PlaneSize();
    if (copySelection && source.m_selection) {
        m_selection = static_cast<std::uint8_t*>(std::malloc(plane));
        if (m_selection)
            std::memcpy(m_selection, source.m_selection, plane);
    }
    if (copyAlpha && source.m_alpha) {
        m_alpha = static_cast<std::uint8_t*>(std::malloc(plane));
        if (m_alpha)
            std::memcpy(m_alpha, source.m_alpha, plane);
    }
}

// Only for an image with no pixel block: one with pixels keeps its attributes untouched.
void VxImage::CopyAttributes(const VxImage& source)
{
    if (m_block)
        return;
    // The row pointers and the borrower link describe this object's own
    // buffers, which an image without a pixel block does not have.
    const VxImageAttributes own = m_info;
    m_info = source.m_info;
    m_info.rowWidth = own.rowWidth;
    m_info.firstRow = own.firstRow;
    m_info.borrowerSource = own.borrowerSource;
}

// Moves the buffers and attributes over and leaves the source empty, with header and attributes
// zeroed. VxImageICO::DecodePngEntry uses this and then puts back its own format, frame count and
// frame to load. It fails when this image is a borrower, because Destroy refuses.
bool VxImage::AdoptPixels(VxImage& source)
{
    // Taking over a borrower's buffers would free memory it does not own.
    if (&source == this || source.IsBorrower())
        return false;
    if (!Destroy())
        return false;
    m_header = source.m_header;
    m_info = source.m_info;
    m_block = source.m_block;
    m_memory = source.m_memory;
    m_selection = source.m_selection;
    m_alpha = source.m_alpha;
    std::memset(&source.m_header, 0, sizeof source.m_header);
    std::memset(&source.m_info, 0, sizeof source.m_info);
    source.m_block = nullptr;
    source.m_memory = FillBlock{};
    source.m_selection = nullptr;
    source.m_alpha = nullptr;
    return true;
}

// Shares the source's block, selection and alpha without taking m_memory. The source must outlive
// this image, since nothing here keeps the buffers alive. borrowerSource records where they came
// from, and ForgetNearestColour follows it.
void VxImage::BorrowPixels(const VxImage* source)
{
    if (!source || source == this)
        return;
    // An owner lets go of its own buffers first so that they are not lost.
    if (!IsBorrower())
        Destroy();
    m_header = source->m_header;
    m_info = source->m_info;
    m_block = source->m_block;
    m_selection = source->m_selection;
    m_alpha = source->m_alpha;
    m_info.borrowerSource = const_cast<VxImage*>(source);
}

// The rows follow the header and the palette, in the block's stored order. For an 8-bit image row
// 0 starts at 40 + 1024 bytes. Row 0 comes back whenever there is a block, rows at or past the
// height give null, and the others lie rowWidth bytes apart.
std::uint8_t* VxImage::GetRowBits(std::uint32_t row) const
{
    if (!m_block)
        return nullptr;
    std::uint32_t headerSize;
    std::memcpy(&headerSize, m_block, sizeof headerSize);
    std::uint8_t* first = m_block + headerSize + GetPaletteSize();
    if (row == 0)
        return first;
    if (row >= GetHeight())
        return nullptr;
    return first + static_cast<std::size_t>(row) * m_info.rowWidth;
}

// Header, palette and padded rows together: the amount Copy copies with the pixels.
std::uint32_t VxImage::GetDibSize() const { return GetPaletteSize() + m_header.biSize + m_header.biSizeImage; }

std::uint32_t VxImage::GetPaletteSize() const { return m_header.biClrUsed * 4; }

// y is counted in stored row order, the same order GetRowBits and the pixel getters use.
bool VxImage::ContainsPoint(std::int32_t x, std::int32_t y) const
{
    return x >= 0 && y >= 0 && x < m_header.biWidth && y < m_header.biHeight;
}

// The byte is repeated so that every pixel gets the value. At 1 bit any nonzero value sets every
// pixel to index 1. At 4 bits 5 becomes 0x55. The row padding is filled too.
void VxImage::FillPixels(std::uint8_t value)
{
    if (!m_block)
        return;
    if (GetBpp() == 1)
        value = value ? 255 : 0;
    else if (GetBpp() == 4)
        value = static_cast<std::uint8_t>((value & 15) * 17);
    std::memset(m_info.firstRow, value, m_header.biSizeImage);
}

// Only 24-bit images have a pointer here: 3 bytes, blue first. There is no bounds check, so the
// caller must pass a point inside the image.
std::uint8_t* VxImage::GetPixelPointer(std::int32_t x, std::int32_t y) const
{
    if (!m_block || IsIndexed())
        return nullptr;
    return m_info.firstRow + static_cast<std::ptrdiff_t>(y) * m_info.rowWidth + static_cast<std::ptrdiff_t>(x) * 3;
}

// Only whole triples within one row are swapped: a length of 10 swaps 3 pixels and leaves the last
// byte alone.
void VxImage::SwapRedBlue(std::uint8_t* buffer, std::uint32_t length) const
{
    if (!buffer || IsIndexed())
        return;
    length = std::min(length, m_info.rowWidth);
    for (std::uint32_t i = 0; i + 3 <= length; i += 3)
        std::swap(buffer[i], buffer[i + 2]);
}

// The masks may be any bit fields: each channel is widened to 0..255 (see
// DibBitfield), so a 5-bit 31 gives 255 as in every other reader.
void VxImage::ExpandBitfields(const std::uint8_t* source, std::uint32_t redMask, std::uint32_t greenMask,
                              std::uint32_t blueMask, std::uint32_t bpp)
{
    if (!m_block || !source || GetBpp() != 24)
        return;
    const std::uint32_t width = GetWidth(), height = GetHeight();
    if (bpp == 16) {
        // Only the low 16 bits of each mask matter to a 16-bit pixel.
        const DibBitfield red(redMask & 0xFFFF), green(greenMask & 0xFFFF), blue(blueMask & 0xFFFF);
        // Source rows of 2 bytes per pixel, padded to 4 bytes: a width of 3 gives 8 bytes.
        const std::size_t srcStride = static_cast<std::size_t>((width + 1) / 2) * 4;
        for (std::uint32_t y = height; y-- > 0;) {
            const std::uint8_t* src = source + srcStride * y;
            std::uint8_t* dst = m_info.firstRow + static_cast<std::size_t>(m_info.rowWidth) * y;
            for (std::uint32_t x = width; x-- > 0;) {
                // Each 16-bit pixel is read low byte first.
                const std::uint32_t w = src[2 * x] | (static_cast<std::uint32_t>(src[2 * x + 1]) << 8);
                const std::uint8_t b = blue(w), g = green(w), r = red(w);
                dst[3 * x] = b;
                dst[3 * x + 1] = g;
                dst[3 * x + 2] = r;
            }
        }
    } else if (bpp == 32) {
        // The 32-bit source is taken as blue, green, red and an unused byte, whatever the masks
        // say.
        const std::size_t srcStride = static_cast<std::size_t>(width) * 4;
        for (std::uint32_t y = height; y-- > 0;) {
            const std::uint8_t* src = source + srcStride * y;
            std::uint8_t* dst = m_info.firstRow + static_cast<std::size_t>(m_info.rowWidth) * y;
            for (std::uint32_t x = width; x-- > 0;) {
                const std::uint8_t b = src[4 * x], g = src[4 * x + 1], r = src[4 * x + 2];
                dst[3 * x] = b;
                dst[3 * x + 1] = g;
                dst[3 * x + 2] = r;
            }
        }
    }
}

// Negative when a is darker than b, so it can order colours by brightness.
int VxImage::CompareByGray(const RGBQUAD& a, const RGBQUAD& b) { return Grey(a) - Grey(b); }

// A COLORREF holds red in its low byte, so the channels are swapped into RGBQUAD order. Alpha is
// 0.
RGBQUAD VxImage::ColorRefToRgbQuad(COLORREF color)
{
    return RGBQUAD{GetBValue(color), GetGValue(color), GetRValue(color), 0};
}

// Null for a 24-bit image or one without a block. Every palette setter below does nothing then.
RGBQUAD* VxImage::GetPalette() const
{
    if (!m_block || m_header.biClrUsed == 0)
        return nullptr;
    return reinterpret_cast<RGBQUAD*>(m_block + kHeaderSize);
}

// An index past the palette gives black with alpha 0, not an error.
RGBQUAD VxImage::GetPaletteColor(std::uint8_t index) const
{
    RGBQUAD* pal = GetPalette();
    if (!pal || index >= m_header.biClrUsed)
        return RGBQUAD{0, 0, 0, 0};
    return pal[index];
}

// Any output pointer may be null, and that channel is skipped.
bool VxImage::GetPaletteRgb(std::uint32_t index, std::uint8_t* red, std::uint8_t* green, std::uint8_t* blue) const
{
    RGBQUAD* pal = GetPalette();
    if (!pal || index >= m_header.biClrUsed)
        return false;
    if (red)
        *red = pal[index].rgbRed;
    if (green)
        *green = pal[index].rgbGreen;
    if (blue)
        *blue = pal[index].rgbBlue;
    return true;
}

void VxImage::SetPaletteColor(std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                              std::uint8_t alpha)
{
    SetPaletteEntry(index, RGBQUAD{blue, green, red, alpha});
}

// A borrower shares its palette memory with its source, so the source's cache is cleared as well.
void VxImage::ForgetNearestColour()
{
    m_info.nearestValid = false;
    if (m_info.borrowerSource)
        m_info.borrowerSource->m_info.nearestValid = false;
}

// Any palette change drops the cached nearest colour, because the cached index may no longer be
// the nearest.
void VxImage::SetPaletteEntry(std::uint8_t index, RGBQUAD color)
{
    RGBQUAD* pal = GetPalette();
    if (!pal || index >= m_header.biClrUsed)
        return;
    pal[index] = color;
    m_info.nearestValid = false;
}

// A missing green reuses red, and a missing blue reuses green, so red alone gives a grey palette.
// Entries past the palette are ignored, and alpha is kept.
void VxImage::SetPaletteChannels(std::uint32_t count, const std::uint8_t* red, const std::uint8_t* green,
                                 const std::uint8_t* blue)
{
    RGBQUAD* pal = GetPalette();
    if (!red || !pal)
        return;
    if (!green)
        green = red;
    if (!blue)
        blue = green;
    count = std::min(count, m_header.biClrUsed);
    for (std::uint32_t i = 0; i < count; ++i) {
        pal[i].rgbRed = red[i];
        pal[i].rgbGreen = green[i];
        pal[i].rgbBlue = blue[i];
    }
    m_info.nearestValid = false;
}

// The triples are in red, green, blue order and are turned into the palette's blue-first order.
void VxImage::SetPaletteTriples(const std::uint8_t* triples, std::uint32_t count)
{
    RGBQUAD* pal = GetPalette();
    if (!triples || !pal)
        return;
    count = std::min(count, m_header.biClrUsed);
    for (std::uint32_t i = 0; i < count; ++i) {
        pal[i].rgbRed = triples[3 * i];
        pal[i].rgbGreen = triples[3 * i + 1];
        pal[i].rgbBlue = triples[3 * i + 2];
    }
    m_info.nearestValid = false;
}

// memmove lets entries point into this palette itself. At most the palette's size is copied, alpha
// bytes included, and a shorter list leaves the remaining entries as they were.
void VxImage::SetPalette(const RGBQUAD* entries, std::uint32_t count)
{
    RGBQUAD* pal = GetPalette();
    if (!entries || !pal)
        return;
    const std::uint64_t bytes = std::min<std::uint64_t>(static_cast<std::uint64_t>(count) * 4, GetPaletteSize());
    std::memmove(pal, entries, static_cast<std::size_t>(bytes));
    m_info.nearestValid = false;
}

void VxImage::SetGreyRampPalette()
{
    RGBQUAD* pal = GetPalette();
    if (!pal || m_header.biClrUsed < 2)
        return;
    // 2 colours give a step of 255 (0, 255), 16 give 17 (0 to 255), and 256 give 1. Alpha is left
    // untouched.
    const std::uint32_t step = 255 / (m_header.biClrUsed - 1);
    for (std::uint32_t i = 0; i < m_header.biClrUsed; ++i) {
        const auto v = static_cast<std::uint8_t>(i * step);
        pal[i].rgbBlue = pal[i].rgbGreen = pal[i].rgbRed = v;
    }
    m_info.nearestValid = false;
}

// Entry i must be grey level i exactly, so only an identity ramp counts. A 16-entry ramp with a
// step of 17 does not.
bool VxImage::HasGreyRampPalette() const
{
    RGBQUAD* pal = GetPalette();
    if (!pal)
        return false;
    for (std::uint32_t i = 0; i < m_header.biClrUsed; ++i)
        if (pal[i].rgbBlue != i || pal[i].rgbGreen != i || pal[i].rgbRed != i)
            return false;
    return true;
}

// Every pixel of either index is remapped after the swap, so the picture looks the same. This
// walks the whole image.
void VxImage::ExchangePaletteEntries(std::uint8_t index1, std::uint8_t index2)
{
    RGBQUAD* pal = GetPalette();
    if (!pal || index1 >= m_header.biClrUsed || index2 >= m_header.biClrUsed)
        return;
    std::swap(pal[index1], pal[index2]);
    m_info.nearestValid = false;
    const std::int32_t w = m_header.biWidth, h = m_header.biHeight;
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x) {
            const std::uint8_t i = GetPixelIndexUnchecked(x, y);
            if (i == index1)
                SetPixelIndex(x, y, index2);
            else if (i == index2)
                SetPixelIndex(x, y, index1);
        }
}

// Remembers the last colour asked for, so repeated calls with the same colour skip the search.
// Only biClrImportant entries are searched when that field is set. Distance is squared RGB, and
// alpha is ignored. An exact match stops early, and ties keep the lower index.
std::uint8_t VxImage::FindNearestPaletteIndex(RGBQUAD color)
{
    RGBQUAD* pal = GetPalette();
    if (!pal)
        return 0;
    if (m_info.nearestValid && SameColor(m_info.nearestColor, color))
        return m_info.nearestIndex;
    m_info.nearestColor = color;
    m_info.nearestValid = true;
    std::uint32_t count = m_header.biClrImportant ? m_header.biClrImportant : m_header.biClrUsed;
    count = std::min(count, m_header.biClrUsed);
    // Above the largest possible distance (3 * 255 * 255 = 195075), so the first entry searched is
    // always taken.
    long best = 200000;
    std::uint32_t bestIndex = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const long db = pal[i].rgbBlue - color.rgbBlue, dg = pal[i].rgbGreen - color.rgbGreen,
                   dr = pal[i].rgbRed - color.rgbRed;
        const long d = db * db + dg * dg + dr * dr;
        if (d == 0) {
            bestIndex = i;
            break;
        }
        if (d < best) {
            best = d;
            bestIndex = i;
        }
    }
    m_info.nearestIndex = static_cast<std::uint8_t>(bestIndex);
    return m_info.nearestIndex;
}

bool VxImage::PaletteHasAlpha() const
{
    RGBQUAD* pal = GetPalette();
    if (!pal)
        return false;
    for (std::uint32_t i = 0; i < m_header.biClrUsed; ++i)
        if (pal[i].rgbReserved)
            return true;
    return false;
}

// Only indexed images answer, and others get 0. Outside the image the transparent index is given
// when set. Otherwise it is the first byte of pixel data, which at 1 or 4 bits holds several
// packed pixels.
std::uint8_t VxImage::GetPixelIndex(std::int32_t x, std::int32_t y) const
{
    if (!m_block || !IsIndexed())
        return 0;
    if (!ContainsPoint(x, y)) {
        if (m_info.transparentIndex != -1)
            return static_cast<std::uint8_t>(m_info.transparentIndex);
        return m_info.firstRow[0];
    }
    return GetPixelIndexUnchecked(x, y);
}

std::uint8_t VxImage::GetPixelIndexUnchecked(std::int32_t x, std::int32_t y) const
{
    const std::uint32_t bpp = GetBpp();
    // The byte holding pixel x is x * bpp / 8 into the row: at 4 bits, x = 5 is in byte 2.
    const std::uint8_t* p = m_info.firstRow + static_cast<std::size_t>(y) * m_info.rowWidth +
                            (static_cast<std::size_t>(x) * bpp) / 8;
    if (bpp == 8)
        return *p;
    // Even x is the high nibble (shift 4), odd x the low one (shift 0). At 1 bit, x = 0 is bit 7.
    if (bpp == 4)
        return static_cast<std::uint8_t>((*p >> (4 * (1 - x % 2))) & 15);
    return static_cast<std::uint8_t>((*p >> (7 - x % 8)) & 1);
}

// The index is cut to the depth's bits before it is stored, so 18 at 4 bits stores 2. Neighbouring
// pixels in the byte are kept.
void VxImage::SetPixelIndex(std::int32_t x, std::int32_t y, std::uint8_t index)
{
    if (!m_block || !IsIndexed() || !ContainsPoint(x, y))
        return;
    const std::uint32_t bpp = GetBpp();
    std::uint8_t* p = m_info.firstRow + static_cast<std::size_t>(y) * m_info.rowWidth +
                      (static_cast<std::size_t>(x) * bpp) / 8;
    if (bpp == 8) {
        *p = index;
    } else if (bpp == 4) {
        const int shift = 4 * (1 - x % 2);
        *p = static_cast<std::uint8_t>((*p & ~(15 << shift)) | ((index & 15) << shift));
    } else {
        const int shift = 7 - x % 8;
        *p = static_cast<std::uint8_t>((*p & ~(1 << shift)) | ((index & 1) << shift));
    }
}

RGBQUAD VxImage::GetPixelColor(std::int32_t x, std::int32_t y, bool withAlpha) const
{
    // Starts from the stored transparent colour, whose fourth byte is what a pixel without an
    // alpha plane returns.
    RGBQUAD color = m_info.transparentColor;
    if (!m_block || !ContainsPoint(x, y)) {
        // Outside the image the transparent colour is given: the palette entry for indexed images,
        // the stored colour at 24 bits. Without a transparent index it is pixel (0, 0), which
        // always exists once there is a block.
        if (m_info.transparentIndex != -1)
            return GetBpp() < 24 ? GetPaletteColor(static_cast<std::uint8_t>(m_info.transparentIndex)) : color;
        if (m_block)
            return GetPixelColor(0, 0, true);
        return color;
    }
    if (IsIndexed()) {
        color = GetPaletteColor(GetPixelIndexUnchecked(x, y));
    } else {
        const std::uint8_t* p = GetPixelPointer(x, y);
        color.rgbBlue = p[0];
        color.rgbGreen = p[1];
        color.rgbRed = p[2];
    }
    if (withAlpha && m_alpha)
        color.rgbReserved = GetAlphaAtUnchecked(x, y);
    return color;
}

// No bounds or block check. Indexed pixels give the palette entry as stored, and 24-bit ones take
// alpha from the plane when there is one, else 0.
RGBQUAD VxImage::GetPixelColorUnchecked(std::int32_t x, std::int32_t y) const
{
    if (IsIndexed())
        return GetPaletteColor(GetPixelIndexUnchecked(x, y));
    const std::uint8_t* p = GetPixelPointer(x, y);
    return RGBQUAD{p[0], p[1], p[2], m_alpha ? GetAlphaAtUnchecked(x, y) : std::uint8_t{0}};
}

// An indexed image stores the nearest palette index, and alpha is dropped. A 24-bit image writes
// alpha only when an alpha plane exists.
void VxImage::SetPixelColor(std::int32_t x, std::int32_t y, RGBQUAD color, bool withAlpha)
{
    if (!m_block || !ContainsPoint(x, y))
        return;
    if (IsIndexed()) {
        SetPixelIndex(x, y, FindNearestPaletteIndex(color));
        return;
    }
    std::uint8_t* p = GetPixelPointer(x, y);
    p[0] = color.rgbBlue;
    p[1] = color.rgbGreen;
    p[2] = color.rgbRed;
    if (withAlpha)
        SetAlphaAt(x, y, color.rgbReserved);
}

void VxImage::SetPixelColorRef(std::int32_t x, std::int32_t y, COLORREF color)
{
    SetPixelColor(x, y, ColorRefToRgbQuad(color), false);
}

// A new plane starts fully opaque (255). The icon decoder relies on this when it clears only the
// masked pixels.
bool VxImage::CreateAlphaPlane()
{
    if (m_alpha)
        return true;
    if (PlaneSize() == 0)
        return false;
    // The plane counts against the memory a picture may take together with
    // the pixel block.
    if (PictureFitsInMemory(GetDibSize() + static_cast<std::uint64_t>(PlaneSize())))
        m_alpha = static_cast<std::uint8_t*>(std::malloc(PlaneSize()));
    if (!m_alpha) {
        SetError(PictureTooBigMessage(GetWidth(), GetHeight()).c_str());
        return false;
    }
    std::memset(m_alpha, 255, PlaneSize());
    return true;
}

void VxImage::DeleteAlphaPlane()
{
    std::free(m_alpha);
    m_alpha = nullptr;
}

// The plane holds one byte per pixel with no padding, so row y starts y * width bytes in. Points
// outside the image are ignored.
void VxImage::SetAlphaAt(std::int32_t x, std::int32_t y, std::uint8_t value)
{
    if (m_alpha && ContainsPoint(x, y))
        m_alpha[static_cast<std::size_t>(x) + static_cast<std::size_t>(y) * GetWidth()] = value;
}

// 0 also comes back when there is no plane, so callers such as the icon encoder test HasAlpha
// first.
std::uint8_t VxImage::GetAlphaAt(std::int32_t x, std::int32_t y) const
{
    if (!m_alpha || !ContainsPoint(x, y))
        return 0;
    return GetAlphaAtUnchecked(x, y);
}

std::uint8_t* VxImage::GetAlphaPointer(std::int32_t x, std::int32_t y) const
{
    if (!m_alpha || !ContainsPoint(x, y))
        return nullptr;
    return m_alpha + static_cast<std::size_t>(x) + static_cast<std::size_t>(y) * GetWidth();
}

std::uint8_t VxImage::GetAlphaAtUnchecked(std::int32_t x, std::int32_t y) const
{
    return m_alpha[static_cast<std::size_t>(x) + static_cast<std::size_t>(y) * GetWidth()];
}

// Builds the flipped copy in a new buffer. If that allocation fails, the plane is left as it was
// and false is returned.
bool VxImage::FlipAlphaPlane()
{
    if (!m_alpha)
        return false;
    auto* plane = static_cast<std::uint8_t*>(std::malloc(PlaneSize()));
    if (!plane)
        return false;
    const std::size_t w = GetWidth(), h = GetHeight();
    for (std::size_t y = 0; y < h; ++y)
        std::memcpy(plane + y * w, m_alpha + (h - 1 - y) * w, w);
    std::free(m_alpha);
    m_alpha = plane;
    return true;
}

// Reverses each row into a new buffer. The old plane stays when that allocation fails.
bool VxImage::MirrorAlphaPlane()
{
    if (!m_alpha)
        return false;
    auto* plane = static_cast<std::uint8_t*>(std::malloc(PlaneSize()));
    if (!plane)
        return false;
    const std::size_t w = GetWidth(), h = GetHeight();
    for (std::size_t y = 0; y < h; ++y)
        std::reverse_copy(m_alpha + y * w, m_alpha + (y + 1) * w, plane + y * w);
    std::free(m_alpha);
    m_alpha = plane;
    return true;
}

bool VxImage::DeleteSelection()
{
    std::free(m_selection);
    m_selection = nullptr;
    // The box is left at the width with its right edge at 0, so it spans no column.
    m_info.selectionBox = RECT{m_header.biWidth, 0, 0, m_header.biHeight};
    return true;
}

// Without a selection plane every point inside the image counts as selected.
bool VxImage::SelectionHasPoint(std::int32_t x, std::int32_t y) const
{
    if (!ContainsPoint(x, y))
        return false;
    return !m_selection || m_selection[static_cast<std::size_t>(x) + static_cast<std::size_t>(y) * GetWidth()] != 0;
}

// An indexed image with a transparent index answers with that palette entry. Otherwise the stored
// colour is used.
RGBQUAD VxImage::GetTransparentColor() const
{
    if (GetBpp() < 24 && m_info.transparentIndex != -1)
        return GetPaletteColor(static_cast<std::uint8_t>(m_info.transparentIndex));
    return m_info.transparentColor;
}

// The alpha byte is always stored as 0.
void VxImage::SetTransparentColor(RGBQUAD color)
{
    color.rgbReserved = 0;
    m_info.transparentColor = color;
}

// 4 whenever an alpha plane exists, whatever the depth. Otherwise 1 for indexed depths and 2 for
// 24 bits.
std::uint8_t VxImage::GetColorType() const
{
    if (m_alpha)
        return 4;
    return GetBpp() <= 8 ? 1 : 2;
}

// Zero or negative becomes 96. The header gets pixels per metre, dpi / 0.0254 rounded: 96 gives
// 3780, 300 gives 11811.
void VxImage::SetXDPI(std::int32_t dpi)
{
    if (dpi <= 0)
        dpi = 96;
    m_info.xDpi = dpi;
    m_header.biXPelsPerMeter = static_cast<LONG>(std::floor(dpi * 10000.0 / 254.0 + 0.5));
}

void VxImage::SetYDPI(std::int32_t dpi)
{
    if (dpi <= 0)
        dpi = 96;
    m_info.yDpi = dpi;
    m_header.biYPelsPerMeter = static_cast<LONG>(std::floor(dpi * 10000.0 / 254.0 + 0.5));
}

// Format 0 stands for the image's current format. An id past the table gives 0 here and false from
// SetFormatOption.
std::uint32_t VxImage::GetFormatOption(std::uint32_t formatId) const
{
    if (formatId == 0)
        formatId = m_info.formatId;
    if (formatId >= VXFMT_COUNT)
        return 0;
    return m_info.codecOptions[formatId];
}

bool VxImage::SetFormatOption(std::uint32_t option, std::uint32_t formatId)
{
    if (formatId == 0)
        formatId = m_info.formatId;
    if (formatId >= VXFMT_COUNT)
        return false;
    m_info.codecOptions[formatId] = option;
    return true;
}
