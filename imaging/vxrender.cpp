// Drawing an image into a device context, and the geometric operations.
#include "imaging/vximage.h"

#include "gdi/clipkeeper.h"
#include "win/memlimit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// A 24-bit bottom-up DIB section selected into a memory DC, released on scope exit.
class Section {
public:
    // Builds the header of an uncompressed 24-bit DIB; a positive height makes it bottom-up, so
    // Row(0) is the bottom line. A failed step leaves m_bits null, which Valid reports, and the
    // destructor releases only what was made.
    Section(HDC compatible, int width, int height)
    {
        BITMAPINFO bmi{};
        bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bmi.bmiHeader.biWidth = width;
        bmi.bmiHeader.biHeight = height;
        bmi.bmiHeader.biPlanes = 1;
        bmi.bmiHeader.biBitCount = 24;
        bmi.bmiHeader.biCompression = BI_RGB;
        m_info = bmi;
        m_dc = CreateCompatibleDC(compatible);
        if (!m_dc)
            return;
        void* bits = nullptr;
        m_bitmap = CreateDIBSection(m_dc, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (!m_bitmap)
            return;
        m_old = SelectObject(m_dc, m_bitmap);
        m_bits = static_cast<std::uint8_t*>(bits);
        // DIB rows are padded to whole 32-bit words: a width of 5 gives 120 bits, rounded up to
        // 128, so 16 bytes per row.
        m_stride = (static_cast<std::size_t>(width) * 24 + 31) / 32 * 4;
    }
    ~Section()
    {
        // The earlier bitmap is selected back first, as a bitmap still selected into a DC cannot
        // be deleted.
        if (m_old)
            SelectObject(m_dc, m_old);
        if (m_bitmap)
            DeleteObject(m_bitmap);
        if (m_dc)
            DeleteDC(m_dc);
    }
    Section(const Section&) = delete;
    Section& operator=(const Section&) = delete;

    bool Valid() const { return m_bits != nullptr; }
    HDC Dc() const { return m_dc; }
    // No bounds check: r must be below the height given to the constructor.
    std::uint8_t* Row(int r) const { return m_bits + m_stride * static_cast<std::size_t>(r); }
    const BITMAPINFO* Info() const { return &m_info; }
    const std::uint8_t* Bits() const { return m_bits; }

private:
    HDC m_dc = nullptr;
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_old = nullptr;
    std::uint8_t* m_bits = nullptr;
    std::size_t m_stride = 0;
    BITMAPINFO m_info{};
};

// The opacity Draw gives a pixel of the colour, with its alpha plane's
// value (255 without one).
unsigned DrawOpacity(unsigned planeAlpha, unsigned alphaMax, bool paletteAlpha, const RGBQUAD& color)
{
    // Scales the plane value by alphaMax: with alphaMax 255 a plane value of 255 stays 255 (255 *
    // 256 >> 8); with alphaMax 128 it becomes 128. Palette alpha then scales it the same way by
    // the colour's reserved byte, e.g. 255 with reserved 127 gives 127.
    unsigned a = (planeAlpha * (alphaMax + 1)) >> 8;
    if (paletteAlpha)
        a = (a * (static_cast<unsigned>(color.rgbReserved) + 1)) >> 8;
    return a;
}

}  // namespace

bool VxImage::DrawsTransparency() const
{
    return m_info.transparentIndex != -1 || m_alpha != nullptr || (IsIndexed() && m_info.paletteAlphaEnabled);
}

std::uint8_t VxImage::DrawnOpacity(std::int32_t x, std::int32_t y) const
{
    // An empty image, a point outside it or a picture with no transparency counts as fully opaque;
    // otherwise the result follows the per-pixel test of an unscaled Draw.
    if (!m_block || !ContainsPoint(x, y) || !DrawsTransparency())
        return 255;
    const bool indexed = IsIndexed();
    const std::uint8_t index = indexed ? GetPixelIndexUnchecked(x, y) : 0;
    RGBQUAD color;
    if (indexed) {
        color = GetPalette()[index];
    } else {
        const std::uint8_t* p = GetPixelPointer(x, y);
        color = RGBQUAD{p[0], p[1], p[2], 0};
    }
    if (m_info.transparentIndex != -1) {
        const RGBQUAD transColor = GetTransparentColor();
        // Indexed images match on the index, true-colour ones on all four bytes, whose reserved
        // byte is 0 here, so a match also needs the transparent colour's reserved byte to be 0.
        if (indexed ? index == static_cast<std::uint32_t>(m_info.transparentIndex)
                    : std::memcmp(&color, &transColor, sizeof color) == 0)
            return 0;
    }
    const unsigned a = DrawOpacity(m_alpha ? GetAlphaAtUnchecked(x, y) : 255u, m_info.alphaMax,
                                   indexed && m_info.paletteAlphaEnabled, color);
    return static_cast<std::uint8_t>(std::min(a, 255u));
}

std::int32_t VxImage::Draw(HDC dc, std::int32_t x, std::int32_t y, std::int32_t cx, std::int32_t cy,
                           const RECT* clip, bool smooth)
{
    // Returns 0 only for an empty image, a null DC, a zero size or a disabled image; every other
    // case returns 1, even when nothing lands inside the clip box.
    if (!m_block || !dc || cx == 0 || cy == 0 || !m_info.enabled)
        return 0;
    const std::int32_t width = m_header.biWidth, height = m_header.biHeight;
    // A negative size stands for the image's own width or height.
    if (cx < 0)
        cx = width;
    if (cy < 0)
        cy = height;
    const bool transparent = m_info.transparentIndex != -1;
    const bool alpha = m_alpha != nullptr;

    // A clip rectangle narrows the DC's clip region for this call only; the
    // region is put back exactly as it was, not just its bounding box.
    std::unique_ptr<ClipKeeper> keeper;
    if (clip) {
        keeper = std::make_unique<ClipKeeper>(dc);
        HRGN r = CreateRectRgnIndirect(clip);
        // RGN_AND intersects the DC's clip region with the rectangle; the DC keeps its own copy,
        // so the temporary region is deleted at once.
        ExtSelectClipRgn(dc, r, RGN_AND);
        DeleteObject(r);
    }

    RECT box;
    GetClipBox(dc, &box);
    // The far edges are summed in 64 bits so x + cx cannot overflow, then each edge is clamped
    // into the clip box: x -5, cx 20 and a box from 0 to 100 give left 0, right 15, destW 15.
    const std::int64_t x2 = static_cast<std::int64_t>(x) + cx, y2 = static_cast<std::int64_t>(y) + cy;
    const std::int32_t top = std::min<std::int64_t>(box.bottom, std::max<std::int64_t>(box.top, y));
    const std::int32_t left = std::min<std::int64_t>(box.right, std::max<std::int64_t>(box.left, x));
    const std::int32_t right = std::max<std::int64_t>(box.left, std::min<std::int64_t>(box.right, x2));
    const std::int32_t bottom = std::max<std::int64_t>(box.top, std::min<std::int64_t>(box.bottom, y2));
    const std::int32_t destW = right - left, destH = bottom - top;
    const bool unscaled = cx == width && cy == height;
    // The palette-alpha flag alone also sends the image through the blending path, even when it is
    // not indexed.
    const bool opaque = !transparent && !alpha && !m_info.paletteAlphaEnabled;

    // The fast path hands the image's own bits to GDI, with m_block read as the BITMAPINFO; GDI
    // clipping trims it, so the box computed above plays no part here.
    if (opaque && unscaled) {
        SetStretchBltMode(dc, COLORONCOLOR);
        SetDIBitsToDevice(dc, x, y, static_cast<DWORD>(cx), static_cast<DWORD>(cy), 0, 0, 0,
                          static_cast<UINT>(cy), m_info.firstRow, reinterpret_cast<const BITMAPINFO*>(m_block),
                          DIB_RGB_COLORS);
        return 1;
    }
    if (destW <= 0 || destH <= 0)
        return 1;

    Section section(dc, destW, destH);
    if (!section.Valid())
        return 1;
    // Blending needs what is already on the device under the rectangle; an opaque image overwrites
    // every pixel, so the copy is skipped.
    if (!opaque)
        BitBlt(section.Dc(), 0, 0, destW, destH, dc, left, top, SRCCOPY);

    // Source pixels per destination pixel: drawing a 10-wide image 20 wide gives sx 0.5.
    const float sx = static_cast<float>(width) / static_cast<float>(cx);
    const float sy = static_cast<float>(height) / static_cast<float>(cy);
    const bool indexed = IsIndexed();
    const RGBQUAD* palette = GetPalette();
    const RGBQUAD transColor = GetTransparentColor();
    const bool useSmooth = smooth && !unscaled;
    const unsigned alphaMax = m_info.alphaMax;

    // Source columns of the destination columns, worked out once.
    std::vector<std::int32_t> srcX(static_cast<std::size_t>(destW));
    std::vector<float> srcFx(static_cast<std::size_t>(destW));
    for (std::int32_t c = 0; c < destW; ++c) {
        if (unscaled) {
            srcX[static_cast<std::size_t>(c)] = left - x + c;
            srcFx[static_cast<std::size_t>(c)] = static_cast<float>(left - x + c);
        } else {
            // Destination column c sits at device x left + c; its offset from x times sx is the
            // source column: sx 0.5, left = x and c = 5 give fx 2.5 and column 2. The clamp keeps
            // float rounding inside the image.
            const float fx = static_cast<float>(c + left - x) * sx;
            srcFx[static_cast<std::size_t>(c)] = fx;
            srcX[static_cast<std::size_t>(c)] =
                std::clamp(static_cast<std::int32_t>(std::floor(fx)), 0, width - 1);
        }
    }

    for (std::int32_t r = 0; r < destH; ++r) {
        std::int32_t sy0;
        float fy;
        if (unscaled) {
            // Section row r is device row bottom - 1 - r, image row bottom - 1 - r - y from the
            // top, hence bottom-up source row height - bottom + y + r: with height 10, y 0 and
            // bottom 10, r 0 reads source row 0.
            sy0 = height - bottom + y + r;
            fy = static_cast<float>(sy0);
        } else {
            // The same mapping scaled: height 10 drawn 20 high (sy 0.5), y 0, bottom 20 gives fy 0
            // for r 0 and 9.5, row 9, for r 19.
            fy = static_cast<float>(height) - static_cast<float>(bottom - r - y) * sy;
            sy0 = std::clamp(static_cast<std::int32_t>(std::floor(fy)), 0, height - 1);
        }
        std::uint8_t* dst = section.Row(r);
        const std::uint8_t* srow = m_info.firstRow + static_cast<std::size_t>(sy0) * m_info.rowWidth;
        // The alpha plane holds one byte per pixel, width bytes per row, and is indexed by the
        // same row number sy0 as the pixels.
        const std::uint8_t* arow = alpha ? m_alpha + static_cast<std::size_t>(sy0) * width : nullptr;
        for (std::int32_t c = 0; c < destW; ++c, dst += 3) {
            const std::int32_t sx0 = srcX[static_cast<std::size_t>(c)];
            RGBQUAD color;
            std::uint8_t index = 0;
            // Read even when smoothing, because the transparent-index test below uses the nearest
            // pixel's index.
            if (indexed) {
                index = GetPixelIndexUnchecked(sx0, sy0);
            }
            if (useSmooth) {
                color = SampleInterpolated(srcFx[static_cast<std::size_t>(c)] - 0.5f, fy - 0.5f, 2, 5, nullptr);
            } else if (indexed) {
                color = palette[index];
            } else {
                const std::uint8_t* p = srow + static_cast<std::size_t>(sx0) * 3;
                color = RGBQUAD{p[0], p[1], p[2], 0};
            }
            if (opaque) {
                dst[0] = color.rgbBlue;
                dst[1] = color.rgbGreen;
                dst[2] = color.rgbRed;
                continue;
            }
            // Opacity comes from the nearest pixel's alpha even when the colour was interpolated.
            const unsigned a = DrawOpacity(arow ? arow[sx0] : 255u, alphaMax, indexed && m_info.paletteAlphaEnabled, color);
            // A matching pixel is skipped, leaving the background copied into the section.
            if (transparent) {
                const bool match = indexed ? index == static_cast<std::uint32_t>(m_info.transparentIndex)
                                           : std::memcmp(&color, &transColor, sizeof color) == 0;
                if (match)
                    continue;
            }
            if (a == 0)
                continue;
            // Anything below full opacity is mixed and shifted by 8: a = 128, background blue 0
            // and colour blue 255 give (0 * 127 + 255 * 128) >> 8 = 127.
            if (a >= 255) {
                dst[0] = color.rgbBlue;
                dst[1] = color.rgbGreen;
                dst[2] = color.rgbRed;
            } else {
                dst[0] = static_cast<std::uint8_t>((dst[0] * (255 - a) + color.rgbBlue * a) >> 8);
                dst[1] = static_cast<std::uint8_t>((dst[1] * (255 - a) + color.rgbGreen * a) >> 8);
                dst[2] = static_cast<std::uint8_t>((dst[2] * (255 - a) + color.rgbRed * a) >> 8);
            }
        }
    }
    SetDIBitsToDevice(dc, left, top, static_cast<DWORD>(destW), static_cast<DWORD>(destH), 0, 0, 0,
                      static_cast<UINT>(destH), section.Bits(), section.Info(), DIB_RGB_COLORS);
    return 1;
}

bool VxImage::Flip()
{
    if (!m_block)
        return false;
    // The copy must be valid and keep any alpha plane; KeptWhole checks both before any row is
    // written.
    auto tmp = std::make_unique<VxImage>(*this, false, false, true);
    if (!KeptWhole(*tmp))
        return false;
    const std::uint32_t h = GetHeight();
    for (std::uint32_t i = 0; i < h; ++i)
        std::memcpy(tmp->GetRowBits(i), GetRowBits(h - 1 - i), m_info.rowWidth);
    // Pixels and alpha plane are flipped separately; if the plane cannot be flipped the image
    // keeps its pixels and reports a picture too big.
    if (tmp->HasAlpha() && !tmp->FlipAlphaPlane()) {
        SetError(PictureTooBigMessage(GetWidth(), GetHeight()));
        return false;
    }
    return AdoptPixels(*tmp);
}

bool VxImage::Mirror()
{
    if (!m_block)
        return false;
    auto tmp = std::make_unique<VxImage>(*this, false, false, true);
    if (!KeptWhole(*tmp))
        return false;
    const std::int32_t w = m_header.biWidth, h = m_header.biHeight;
    for (std::int32_t i = 0; i < h; ++i) {
        const std::uint8_t* src = GetRowBits(static_cast<std::uint32_t>(i));
        std::uint8_t* dst = tmp->GetRowBits(static_cast<std::uint32_t>(i));
        // Eight-bit rows reverse byte by byte and 24-bit rows three bytes at a time; any other
        // depth goes pixel by pixel through its index.
        switch (GetBpp()) {
        case 8:
            std::reverse_copy(src, src + w, dst);
            break;
        case 24:
            for (std::int32_t j = 0; j < w; ++j)
                std::memcpy(dst + 3 * j, src + 3 * (w - 1 - j), 3);
            break;
        default:
            for (std::int32_t j = 0; j < w; ++j)
                tmp->SetPixelIndex(j, i, GetPixelIndex(w - 1 - j, i));
        }
    }
    if (tmp->HasAlpha() && !tmp->MirrorAlphaPlane()) {
        SetError(PictureTooBigMessage(GetWidth(), GetHeight()));
        return false;
    }
    return AdoptPixels(*tmp);
}

namespace {

// Rotation by a quarter turn. Left: new(x, y) = old(y, W - 1 - x); right:
// new(x, y) = old(H - 1 - y, x), W and H being the new width and height. The
// new image is walked in 64 x 64 blocks so that both images stay in cache.
// A turned picture the memory cannot hold leaves the image as it was and
// the reason in error.
bool Rotate(VxImage& self, VxImage* destination, bool left, std::string& error)
{
    // An invalid image fails with error left empty, so no message is set.
    if (!self.IsValid())
        return false;
    const std::int32_t W = static_cast<std::int32_t>(self.GetHeight());
    const std::int32_t H = static_cast<std::int32_t>(self.GetWidth());
    auto tmp = std::make_unique<VxImage>();
    tmp->CopyAttributes(self);
    // A failed Create or alpha plane passes the new image's error out and leaves self untouched.
    if (!tmp->Create(static_cast<std::uint32_t>(W), static_cast<std::uint32_t>(H), self.GetBpp(), self.GetType()) ||
        (self.HasAlpha() && !tmp->CreateAlphaPlane())) {
        error = tmp->GetLastError();
        return false;
    }
    tmp->SetPalette(self.GetPalette(), std::min<std::uint32_t>(self.GetNumColors(), 256));
    const bool rgb = self.GetBpp() == 24;
    const bool mono = self.GetBpp() == 1;
    if (mono) {
        // A source byte at a time: zero bytes cost nothing, and each set bit
        // sets one destination bit (the new image starts cleared). Bits in
        // the padding of a row lie beyond the width and are dropped.
        const std::int32_t oldW = H, oldH = W;
        const std::uint32_t stride = self.GetRowStride(), newStride = tmp->GetRowStride();
        std::uint8_t* dst = tmp->GetRowBits(0);
        for (std::int32_t oy = 0; oy < oldH; ++oy) {
            const std::uint8_t* row = self.GetRowBits(static_cast<std::uint32_t>(oy));
            for (std::uint32_t b = 0; b < stride; ++b) {
                if (!row[b])
                    continue;
                for (int z = 0; z < 8; ++z) {
                    const std::int32_t ox = static_cast<std::int32_t>(8 * b) + z;
                    if (!(row[b] & (0x80 >> z)) || ox >= oldW)
                        continue;
                    // Turning left with W = 5, a set bit at old (3, 0) goes to new (4, 3): byte 0
                    // of row 3, mask 0x80 >> 4.
                    const std::int32_t nx = left ? W - 1 - oy : oy;
                    const std::int32_t ny = left ? ox : H - 1 - ox;
                    dst[static_cast<std::size_t>(ny) * newStride + static_cast<std::size_t>(nx) / 8] |=
                        static_cast<std::uint8_t>(0x80 >> (nx % 8));
                }
            }
        }
    }
    constexpr std::int32_t kBlock = 64;
    // One-bit pixels are already done, so for them the block walk runs only to copy the alpha
    // plane.
    for (std::int32_t bx = 0; bx < W && (!mono || self.HasAlpha()); bx += kBlock) {
        for (std::int32_t by = 0; by < H; by += kBlock) {
            const std::int32_t ex = std::min(W, bx + kBlock), ey = std::min(H, by + kBlock);
            for (std::int32_t ny = by; ny < ey; ++ny) {
                for (std::int32_t nx = bx; nx < ex; ++nx) {
                    // Maps each new pixel back to its old one, so every new pixel is written
                    // exactly once.
                    const std::int32_t ox = left ? ny : H - 1 - ny;
                    const std::int32_t oy = left ? W - 1 - nx : nx;
                    if (rgb)
                        std::memcpy(tmp->GetPixelPointer(nx, ny), self.GetPixelPointer(ox, oy), 3);
                    else if (!mono)
                        tmp->SetPixelIndex(nx, ny, self.GetPixelIndexUnchecked(ox, oy));
                    if (self.HasAlpha())
                        tmp->SetAlphaAt(nx, ny, self.GetAlphaAtUnchecked(ox, oy));
                }
            }
        }
    }
    // With a destination, that image takes the turned pixels and self keeps its own.
    return (destination ? destination : &self)->AdoptPixels(*tmp);
}

}  // namespace

bool VxImage::RotateLeft(VxImage* destination)
{
    std::string error;
    if (Rotate(*this, destination, true, error))
        return true;
    // An empty error leaves any earlier message in place.
    if (!error.empty())
        SetError(error);
    return false;
}

bool VxImage::RotateRight(VxImage* destination)
{
    std::string error;
    if (Rotate(*this, destination, false, error))
        return true;
    if (!error.empty())
        SetError(error);
    return false;
}

// Checks a working copy before pixels change: an invalid copy passes on its own error, and a copy
// that lost the image's alpha plane counts as a picture too big.
bool VxImage::KeptWhole(const VxImage& copy)
{
    if (!copy.IsValid()) {
        SetError(copy.GetLastError());
        return false;
    }
    if (HasAlpha() && !copy.HasAlpha()) {
        SetError(PictureTooBigMessage(GetWidth(), GetHeight()));
        return false;
    }
    return true;
}

bool VxImage::Negative()
{
    if (!m_block)
        return false;
    const RECT& box = m_info.selectionBox;
    if (GetBpp() == 24) {
        if (!m_selection) {
            // Without a selection every byte of the pixel data, row padding included, is inverted
            // in one pass.
            for (std::uint32_t i = 0; i < m_header.biSizeImage; ++i)
                m_info.firstRow[i] = static_cast<std::uint8_t>(~m_info.firstRow[i]);
        } else {
            // y rises from box.bottom to box.top; only points inside the selection change.
            for (std::int32_t yy = box.bottom; yy < box.top; ++yy)
                for (std::int32_t xx = box.left; xx < box.right; ++xx)
                    if (SelectionHasPoint(xx, yy)) {
                        RGBQUAD c = GetPixelColor(xx, yy, false);
                        c.rgbBlue = static_cast<std::uint8_t>(~c.rgbBlue);
                        c.rgbGreen = static_cast<std::uint8_t>(~c.rgbGreen);
                        c.rgbRed = static_cast<std::uint8_t>(~c.rgbRed);
                        SetPixelColor(xx, yy, c, false);
                    }
        }
        // The transparent colour is inverted too, so the same pixels still match it.
        m_info.transparentColor.rgbBlue = static_cast<std::uint8_t>(~m_info.transparentColor.rgbBlue);
        m_info.transparentColor.rgbGreen = static_cast<std::uint8_t>(~m_info.transparentColor.rgbGreen);
        m_info.transparentColor.rgbRed = static_cast<std::uint8_t>(~m_info.transparentColor.rgbRed);
    } else if (!HasGreyRampPalette()) {
        // Inverting the palette changes every pixel at once, selection or not; nearestValid is
        // cleared because the colours behind the indices changed.
        RGBQUAD* pal = GetPalette();
        for (std::uint32_t i = 0; pal && i < m_header.biClrUsed; ++i) {
            pal[i].rgbBlue = static_cast<std::uint8_t>(~pal[i].rgbBlue);
            pal[i].rgbGreen = static_cast<std::uint8_t>(~pal[i].rgbGreen);
            pal[i].rgbRed = static_cast<std::uint8_t>(~pal[i].rgbRed);
        }
        m_info.nearestValid = false;
    } else {
        // A grey ramp stays a ramp, so indices are inverted instead: in an 8-bit image index 10
        // becomes 245.
        const bool sel = m_selection != nullptr;
        const std::int32_t x0 = sel ? box.left : 0, x1 = sel ? box.right : m_header.biWidth;
        const std::int32_t y0 = sel ? box.bottom : 0, y1 = sel ? box.top : m_header.biHeight;
        for (std::int32_t yy = y0; yy < y1; ++yy)
            for (std::int32_t xx = x0; xx < x1; ++xx)
                if (SelectionHasPoint(xx, yy))
                    SetPixelIndex(xx, yy, static_cast<std::uint8_t>(~GetPixelIndex(xx, yy)));
    }
    return true;
}
