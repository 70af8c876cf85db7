// The icon graphic.
//
// Icon file (little-endian): a 6-byte directory header (reserved 0, type 1,
// entry count) and one 16-byte entry per image:
//
//    0  1  width        0 means 256
//    1  1  height       0 means 256
//    2  1  colour count
//    3  1  reserved
//    4  2  planes
//    6  2  bit count
//    8  4  bytes in the image
//   12  4  offset of the image from the file's start
//
// An image is a packed DIB of twice the icon's height (the colours, then a
// 1-bit AND mask) or a whole PNG file. The fourth byte of a 32-bit BI_RGB
// icon pixel is its alpha; icons written before alpha leave it 0 and are
// drawn through the mask alone.
#include "graphics.h"

#include "graphicbytes_p.h"

#include "gdi/dibread.h"
#include "win/memlimit.h"
#include "gdi/gdi_p.h"
#include "gdi/wingdi.h"
#include "rtl/streams.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kDirSize = 6;
constexpr std::size_t kEntrySize = 16;
constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// An icon file larger than this is not an icon.
constexpr std::int64_t kMaxIconFile = 64 * 1024 * 1024;


struct Entry {
    int width;
    int height;
    int bits;
    std::size_t offset;
    std::size_t size;  // the bytes of the image the file holds
    bool png;
    bool cut;  // the file ends before the bytes the directory gives the image
};

// The bit depth an entry's image really has: the DIB header's, or 32 for
// a PNG, whatever the directory claims; the directory's when the file
// ends before the image's header.
int EntryBits(const std::uint8_t* image, std::size_t size, bool png, int claimed)
{
    if (png)
        return 32;
    return size >= 16 ? static_cast<int>(GraphicGet16(image + 14)) : claimed;
}

GdiBitmap* NewMask(int width, int height)
{
    GdiBitmap* mask = CreateBitmap(width, height, 1, 1, nullptr);
    return mask;
}

}  // namespace

TIcon::TIcon() = default;
TIcon::~TIcon() = default;

void TIcon::LoadFromStream(TStream& stream)
{
    const std::int64_t size = stream.Size() - stream.Position();
    if (size > kMaxIconFile)
        throw EInvalidGraphic("Icon image is not valid: the file is larger than an icon can be");
    if (size < static_cast<std::int64_t>(kDirSize))
        throw EInvalidGraphic("Icon image is not valid: the file is shorter than an icon's header");
    std::string file(static_cast<std::size_t>(size), '\0');
    stream.ReadBuffer(file.data(), size);
    const auto* data = reinterpret_cast<const std::uint8_t*>(file.data());
    if (GraphicGet16(data) != 0 || GraphicGet16(data + 2) != 1)
        throw EInvalidGraphic("Icon image is not valid: the file does not start with an icon's header");
    const std::size_t count = GraphicGet16(data + 4);
    if (count == 0)
        throw EInvalidGraphic("Icon image is not valid: the icon holds no image");
    if (kDirSize + count * kEntrySize > file.size())
        throw EInvalidGraphic("The icon file is damaged: it ends in its directory");

    // The entry nearest 32 x 32, and of those the one with the most colours.
    // The choice follows the directory, so that a file cut short shows the
    // entry the whole file shows, as far as the file holds it, and says it
    // is damaged; it never turns to another entry in silence.
    const Entry* best = nullptr;
    std::vector<Entry> entries;
    entries.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* e = data + kDirSize + i * kEntrySize;
        const std::size_t offset = GraphicGet32(e + 12), claimed = GraphicGet32(e + 8);
        if (claimed < 8)
            continue;
        const std::size_t held = offset < file.size() ? std::min(claimed, file.size() - offset) : 0;
        Entry entry {e[0] ? e[0] : 256, e[1] ? e[1] : 256, 0, offset, held, false, held < claimed};
        const std::uint8_t* image = held > 0 ? data + offset : data;
        entry.png = held >= 8 && std::memcmp(image, kPngSignature, 8) == 0;
        entry.bits = EntryBits(image, held, entry.png, GraphicGet16(e + 6));
        entries.push_back(entry);
    }
    for (const Entry& e : entries) {
        auto distance = [](const Entry& x) { return std::abs(x.width - 32) + std::abs(x.height - 32); };
        if (!best || distance(e) < distance(*best) || (distance(e) == distance(*best) && e.bits > best->bits))
            best = &e;
    }
    if (!best)
        throw EInvalidGraphic("Icon image is not valid: no entry of its directory holds an image");
    // The file is cut short where the directory places an image's bytes
    // past its end, whichever image is shown.
    const bool anyCut = std::any_of(entries.begin(), entries.end(), [](const Entry& e) { return e.cut; });
    const std::string endsBefore = "The icon file is damaged: it ends before its image of " +
                                   std::to_string(best->width) + " x " + std::to_string(best->height) + " pixels";
    if (best->cut && (best->size < 8 || (!best->png && best->size < 40)))
        throw EInvalidGraphic(endsBefore);

    auto colors = std::make_unique<TBitmap>();
    GdiBitmap* mask = nullptr;
    // Rows or mask beyond the end of the file. A directory that claims more
    // bytes than the image needs says nothing of damage.
    bool cut = false;
    const std::uint8_t* image = data + best->offset;
    if (best->png) {
        QImage png;
        if (!png.loadFromData(image, static_cast<int>(best->size), "PNG") || png.isNull())
            throw EInvalidGraphic(best->cut ? endsBefore
                                            : "Icon image is not valid: its PNG image of " + std::to_string(best->width) +
                                                  " x " + std::to_string(best->height) + " pixels cannot be read");
        if (!PictureFitsInMemory(static_cast<std::uint64_t>(png.width()) * static_cast<std::uint64_t>(png.height()) * 4))
            throw EInvalidGraphic("Icon image is too large");
        png = png.convertToFormat(QImage::Format_ARGB32);
        colors->SetPixelFormat(pf32bit);
        colors->SetSize(png.width(), png.height());
        mask = NewMask(png.width(), png.height());
        // The colours keep their straight alpha, which draws them; the mask
        // (half transparent and more counts as transparent) is what the
        // icon gives as its mask.
        bool anyAlpha = false;
        for (int y = 0; y < png.height(); ++y) {
            auto* line = reinterpret_cast<const QRgb*>(png.constScanLine(y));
            std::uint8_t* dst = colors->ScanLine(y);
            std::vector<std::uint32_t> bits(static_cast<std::size_t>(png.width()));
            for (int x = 0; x < png.width(); ++x) {
                const QRgb c = line[x];
                dst[4 * x] = static_cast<std::uint8_t>(qBlue(c));
                dst[4 * x + 1] = static_cast<std::uint8_t>(qGreen(c));
                dst[4 * x + 2] = static_cast<std::uint8_t>(qRed(c));
                dst[4 * x + 3] = static_cast<std::uint8_t>(qAlpha(c));
                anyAlpha = anyAlpha || qAlpha(c) != 0;
                bits[static_cast<std::size_t>(x)] = qAlpha(c) < 128 ? 0xFFFFFF : 0;
            }
            mask->surface.WriteSpan(0, y, png.width(), bits.data());
        }
        // Wholly transparent: drawn through the mask, which lets all of the
        // background through while the colours XORed over it are black.
        if (anyAlpha)
            colors->SetAlphaChannel(true);
        else
            for (int y = 0; y < png.height(); ++y)
                std::memset(colors->ScanLine(y), 0, 4 * static_cast<std::size_t>(png.width()));
    } else {
        if (best->size < 40)
            throw EInvalidGraphic("Icon image is not valid: its image of " + std::to_string(best->width) + " x " +
                                  std::to_string(best->height) + " pixels has no bitmap header");
        const int dibHeight = static_cast<std::int32_t>(GraphicGet32(image + 8));
        const int height = std::abs(dibHeight) / 2;
        PackedDibInfo info;
        GdiBitmap* xorBits = height > 0 ? ReadPackedDib(image, best->size, PictureMemoryLimit(), info, height) : nullptr;
        if (!xorBits)
            throw EInvalidGraphic(best->cut ? endsBefore
                                            : "Icon image is not valid: its bitmap of " + std::to_string(best->width) +
                                                  " x " + std::to_string(best->height) + " pixels cannot be read");
        const TPixelFormat format = info.fileBitCount == 1 ? pf1bit
            : info.fileBitCount == 2 || info.fileBitCount == 4 ? pf4bit
            : info.fileBitCount == 8 ? pf8bit : info.fileBitCount == 24 ? pf24bit : pf32bit;
        colors->TakeHandle(xorBits, format);
        cut = info.damaged;
        const int width = info.width;
        mask = NewMask(width, height);
        // The AND mask follows the colour rows as the file stores them (16
        // bits a pixel, which the bitmap holds in 32), bottom row first; a
        // mask cut short by the file leaves the rest opaque.
        const std::size_t fileStride = (static_cast<std::size_t>(width) * static_cast<std::size_t>(info.fileBitCount) + 31)
            / 32 * 4;
        const std::size_t pixels = PackedDibPixelOffset(image, best->size);
        const std::size_t start = pixels + fileStride * static_cast<std::size_t>(height);
        const std::size_t maskStride = (static_cast<std::size_t>(width) + 31) / 32 * 4;
        for (int y = 0; y < height; ++y) {
            const std::size_t at = start + maskStride * static_cast<std::size_t>(y);
            if (at + maskStride > best->size) {
                cut = true;
                break;
            }
            std::memcpy(mask->surface.Row(height - 1 - y), image + at, std::min(maskStride, mask->surface.stride));
        }
        // A 32-bit image with alpha says with it what shows, and is blended
        // by it. The reader leaves the fourth byte of BI_RGB rows 0, as it
        // is padding in a bitmap file; in an icon it is the alpha, taken
        // here from the stored rows (bottom row first unless the height is
        // negative). Bit fields give theirs through an alpha mask.
        if (info.fileBitCount == 32) {
            GdiSurface& s = xorBits->surface;
            if (info.compression == BI_RGB) {
                for (int y = 0; y < height; ++y) {
                    const std::size_t at = pixels + fileStride * static_cast<std::size_t>(y);
                    if (at + fileStride > best->size)
                        break;
                    std::uint8_t* row = s.Row(dibHeight < 0 ? y : height - 1 - y);
                    for (int x = 0; x < width; ++x)
                        row[4 * x + 3] = image[at + 4 * static_cast<std::size_t>(x) + 3];
                }
            }
            bool anyAlpha = false;
            for (int y = 0; y < height && !anyAlpha; ++y)
                for (int x = 0; x < width && !anyAlpha; ++x)
                    anyAlpha = s.Row(y)[4 * x + 3] != 0;
            colors->SetAlphaChannel(anyAlpha);
        }
    }
    m_colors = std::move(colors);
    m_mask = std::make_unique<TBitmap>();
    m_mask->TakeHandle(mask, pf1bit);
    m_width = m_colors->Width();
    m_height = m_colors->Height();
    m_bitCount = best->bits;
    m_file = std::move(file);
    SetDamaged(cut || anyCut);
    Changed();
}

void TIcon::SaveToStream(TStream& stream)
{
    if (m_file.empty())
        throw EInvalidGraphicOperation("Cannot save an empty icon");
    stream.WriteBuffer(m_file.data(), static_cast<std::int64_t>(m_file.size()));
}

std::unique_ptr<TBitmap> TIcon::ShownBitmap() const
{
    auto shown = std::make_unique<TBitmap>();
    if (Empty())
        return shown;
    const QImage colors = m_colors->Image().convertToFormat(QImage::Format_ARGB32);
    const QImage& mask = m_mask->Image();
    const bool alpha = m_colors->AlphaChannel();
    shown->SetPixelFormat(pf32bit);
    shown->Allocate(m_width, m_height);
    bool seeThrough = false;
    for (int y = 0; y < m_height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(colors.constScanLine(y));
        const auto* m = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
        std::uint8_t* out = shown->ScanLine(y);
        for (int x = 0; x < m_width; ++x, out += 4) {
            const QRgb c = line[x];
            out[0] = static_cast<std::uint8_t>(qBlue(c));
            out[1] = static_cast<std::uint8_t>(qGreen(c));
            out[2] = static_cast<std::uint8_t>(qRed(c));
            out[3] = alpha ? static_cast<std::uint8_t>(m_colors->ScanLine(y)[4 * x + 3]) : qRed(m[x]) ? 0 : 255;
            seeThrough = seeThrough || out[3] != 255;
        }
    }
    shown->SetAlphaChannel(seeThrough);
    return shown;
}

void TIcon::Draw(TCanvas& canvas, const TRect& rect)
{
    if (Empty() || rect.IsEmpty())
        return;
    if (m_colors->AlphaChannel()) {
        // Blended over the target by the bitmap, on either kind of canvas.
        const std::uint32_t mode = canvas.CopyMode;
        canvas.CopyMode = SRCCOPY;
        m_colors->Draw(canvas, rect);
        canvas.CopyMode = mode;
        return;
    }
    if (canvas.Handle()) {
        const std::uint32_t mode = canvas.CopyMode;
        canvas.CopyMode = SRCAND;
        m_mask->Draw(canvas, rect);
        canvas.CopyMode = SRCINVERT;
        m_colors->Draw(canvas, rect);
        canvas.CopyMode = mode;
        return;
    }
    if (QPainter* p = canvas.Painter()) {
        QImage shown = m_colors->Image().convertToFormat(QImage::Format_ARGB32);
        const QImage& mask = m_mask->Image();
        for (int y = 0; y < shown.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(shown.scanLine(y));
            auto* m = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
            for (int x = 0; x < shown.width(); ++x)
                if (qRed(m[x]))
                    line[x] = 0;
        }
        p->drawImage(QRect(rect.Left, rect.Top, rect.Width(), rect.Height()), shown);
    }
}
