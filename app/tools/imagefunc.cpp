/*
 * Sets the desktop wallpaper from an image control's bitmap, opens a shown file together with its
 * stamp, and turns PNG files and packed or run-length-coded bitmaps into uncompressed bottom-up
 * DIB rows; it also turns and mirrors bitmaps. LoadPngDib checks the caller's record, opens the
 * file and lets RunPngRead fill one calloc'd block of header, palette and rows, which FreePngDib
 * releases. On failure LoadPngDib frees that block itself. UncompressPackedDib packs the parts it
 * is given, reads them through ReadPackedDib and reads the pixels back with GetDIBits into a block
 * the caller frees with std::free. TurnedOrMirrored allocates the result and hands the pixel moves
 * to MovePixels, chosen by bytes per pixel.
 */
#include "imagefunc.h"

#include "commonfunc.h"

#include "kernel/registry.h"
#include "gui/graphics.h"
#include "gui/extctrls.h"
#include "gui/forms.h"
#include "gdi/dibread.h"
#include "win/fileops.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <algorithm>
#include <limits>
#include <new>
#include <vector>

#include <png.h>

namespace {

// One row per style number, holding the two registry strings written for it.
struct WallpaperStyle {
    int style;
    const char* tile;
    const char* wallpaperStyle;
};
constexpr WallpaperStyle kWallpaperStyles[] = {
    {1, "0", "0"},  // centred
    {2, "0", "2"},  // stretched
    {3, "1", "0"},  // tiled
};

}  // namespace

void SetWallpaper(int style, TImage& image)
{
    // The whole folder path, however long: a cut path would leave the
    // setting pointing elsewhere than the bitmap.
    std::vector<char> folder(256);
    // When the buffer is too small, GetWindowsDirectoryA returns the size it needs, terminator
    // included. For a 300-character path the first call returns 301, the buffer becomes 301, and
    // the second call returns 300.
    UINT n = GetWindowsDirectoryA(folder.data(), static_cast<UINT>(folder.size()));
    if (n >= folder.size()) {
        folder.resize(n);
        n = GetWindowsDirectoryA(folder.data(), static_cast<UINT>(folder.size()));
    }
    // A result of 0 is a failure. A path still too long on the second call, because it grew in
    // between, is refused as well.
    if (n == 0 || n >= folder.size())
        throw EFCreateError("Cannot create the wallpaper's folder");
    const std::string path = std::string(folder.data(), n) + PathDelim + kWallpaperFileName;
    // The bitmap is the program's own file in its data folder, replaced by
    // each setting; a link put under its name goes, and the file it points
    // at is left as it is.
    if (IsSymbolicLink(path) && !DeleteFile(path))
        throw EFCreateError("Cannot create file \"" + path + "\". " + SysErrorMessage(GetLastError()));
    // The bitmap is written before the registry, so a failed save raises and leaves the registry
    // unchanged.
    image.Picture().Bitmap()->SaveToFile(path);

    TRegistry reg;
    reg.RootKey = HKEY_CURRENT_USER;
    // The true argument creates the key when it is missing. If the key cannot be opened, the
    // registry stays as it was, but the system is still told of the change below.
    if (reg.OpenKey("Control Panel\\Desktop\\", true)) {
        // A style that matches no row writes nothing to the registry.
        for (const WallpaperStyle& s : kWallpaperStyles)
            if (s.style == style) {
                reg.WriteString("WallPaper", path);
                reg.WriteString("TileWallPaper", s.tile);
                reg.WriteString("WallPaperStyle", s.wallpaperStyle);
            }
        reg.CloseKey();
    }
    // SPIF_SENDCHANGE broadcasts the change. A failure is reported to the user, not raised.
    if (!SystemParametersInfoA(SPI_SETDESKWALLPAPER, 0, nullptr, SPIF_SENDCHANGE))
        ShowMessage("The wallpaper could not be set.\n" + WallpaperFailureText());
}

// Stream is null when the file cannot be opened this way or its stamp cannot be taken.
TShownDocument OpenShownDocument(const std::string& path)
{
    TShownDocument document;
    if (std::FILE* stream = OpenRegularFileStream(path)) {
        // From here the shared pointer owns the stream, so the reset that follows a stamp failure
        // closes the file.
        document.Stream.reset(stream, [](std::FILE* f) { std::fclose(f); });
        if (!StampOfStream(stream, document.Stamp))
            document.Stream.reset();
    }
    return document;
}

namespace {

// LoadPngDib's result codes. Only kPngOk means the record holds a block.
constexpr int kPngOk = 0;
constexpr int kPngBadRecord = 2;
constexpr int kPngNoMemory = 3;
constexpr int kPngLibraryError = 5;
constexpr int kPngUnknownColour = 7;
constexpr int kPngCannotOpen = 8;
// The largest whole block, in bytes (header, palette and rows), that is allowed. A bigger image is
// refused with kPngNoMemory.
constexpr std::uint64_t kPngMaxBlock = 256000000;

// libpng's error handler must not return. It jumps back to the setjmp in RunPngRead, which returns
// kPngLibraryError. Warnings are ignored.
void OnPngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnPngWarning(png_structp, png_const_charp) {}

// Stores the value low byte first, as DIB header fields are held: 40 becomes 28 00 00 00.
void Put32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The libpng part: every longjmp lands in this function, whose state is
// plain data (the block is released by the caller through the record).
int RunPngRead(std::FILE* file, TPngDibRecord& r)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
    if (!png)
        return kPngNoMemory;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return kPngNoMemory;
    }
    // After a jump, r.Block may already be allocated. LoadPngDib frees it, because the result is
    // not kPngOk.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return kPngLibraryError;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, colour = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colour, nullptr, nullptr, nullptr);
    int bits = 0;
    std::uint32_t entries = 0;
    // Chooses the DIB depth and palette size. Gray keeps depths 1, 4 and 8 with 2^depth gray
    // entries, and depth 16 becomes 8 bits with 256 entries. RGB becomes 24 bits with no palette,
    // in the B, G, R order of DIB rows.
    switch (colour) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        bits = depth > 8 ? 8 : depth;
        entries = 1u << bits;
        // 16-bit samples are scaled to 8 bits, rounded, as other readers
        // show them (libpng's stripping would keep their top byte).
        if (depth == 16)
            png_set_scale_16(png);
        if (colour == PNG_COLOR_TYPE_GRAY_ALPHA)
            png_set_strip_alpha(png);
        break;
    case PNG_COLOR_TYPE_RGB:
    case PNG_COLOR_TYPE_RGB_ALPHA:
        bits = 24;
        if (depth == 16)
            png_set_scale_16(png);
        if (colour == PNG_COLOR_TYPE_RGB_ALPHA)
            png_set_strip_alpha(png);
        png_set_bgr(png);
        break;
    // Palette images keep their indices at the file's own depth.
    case PNG_COLOR_TYPE_PALETTE:
        bits = depth;
        entries = 1u << depth;
        break;
    default:
        png_destroy_read_struct(&png, &info, nullptr);
        return kPngUnknownColour;
    }
    // For example, 2-bit gray becomes 8 bits with 4 entries, giving the gray ramp 0, 85, 170, 255.
    // A 2-bit palette keeps its 4 entries, so every index stays below 4.
    if (bits == 2) {
        // DIBs have no 2-bit rows: each sample is widened to a byte.
        png_set_packing(png);
        bits = 8;
        if (colour != PNG_COLOR_TYPE_PALETTE)
            entries = 4;
    }
    // This must come before png_read_update_info. Only then do the row size and the number of
    // passes reflect all the transformations asked for.
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // Sizes in 64 bits: a width near 2^31 times 3 bytes overflows 32.
    const std::uint64_t stride = (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(bits) + 31) / 32 * 4;
    const std::uint64_t paletteBytes = static_cast<std::uint64_t>(entries) * 4;
    const std::uint64_t bitsOffset = 40 + paletteBytes;
    // The block is a 40-byte header, then 4 bytes per palette entry, then the rows. The rowbytes
    // check keeps each row libpng writes inside its DIB row.
    const std::uint64_t total = bitsOffset + stride * height;
    if (width == 0 || height == 0 || width > 0x7FFFFFFF || total > kPngMaxBlock
        || png_get_rowbytes(png, info) > stride) {
        png_destroy_read_struct(&png, &info, nullptr);
        return kPngNoMemory;
    }
    // calloc zeroes the block, so the compression field (BI_RGB), the important-colours field and
    // the palette's fourth bytes stay 0.
    r.Block = static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(total), 1));
    if (!r.Block) {
        png_destroy_read_struct(&png, &info, nullptr);
        return kPngNoMemory;
    }
    r.BlockSize = total;
    r.PaletteOffset = 40;
    r.BitsOffset = bitsOffset;
    r.Palette = r.Block + 40;
    r.Bits = r.Block + bitsOffset;
    r.PaletteEntries = entries;
    std::uint8_t* h = r.Block;
    // The fields are the header size, width, a positive height (bottom-up rows), planes, bits per
    // pixel at 14, image size at 20, resolution at 24 and 28, and colours used at 32.
    Put32(h, 40);
    Put32(h + 4, width);
    Put32(h + 8, height);
    h[12] = 1;
    h[14] = static_cast<std::uint8_t>(bits);
    Put32(h + 20, static_cast<std::uint32_t>(stride * height));
    png_uint_32 resX = 0, resY = 0;
    int unit = 0;
    // The resolution is copied only when the file gives it in pixels per metre, the unit of the
    // DIB fields. Otherwise it stays 0.
    if (png_get_pHYs(png, info, &resX, &resY, &unit) && unit == PNG_RESOLUTION_METER) {
        Put32(h + 24, resX);
        Put32(h + 28, resY);
    }
    Put32(h + 32, entries);
    if (colour == PNG_COLOR_TYPE_PALETTE) {
        png_colorp palette = nullptr;
        int count = 0;
        // A PLTE chunk with fewer colours than entries leaves the remaining entries black.
        if (png_get_PLTE(png, info, &palette, &count))
            for (int i = 0; i < count && static_cast<std::uint32_t>(i) < entries; ++i) {
                r.Palette[4 * i] = palette[i].blue;
                r.Palette[4 * i + 1] = palette[i].green;
                r.Palette[4 * i + 2] = palette[i].red;
            }
    } else if (entries) {
        // An even gray ramp: 2 entries give 0 and 255, 16 entries rise by 17.
        for (std::uint32_t i = 0; i < entries; ++i) {
            const auto v = static_cast<std::uint8_t>(i * 255 / (entries - 1));
            r.Palette[4 * i] = r.Palette[4 * i + 1] = r.Palette[4 * i + 2] = v;
        }
    }
    // Row by row into the block's rows, bottom row first; an interlaced
    // file fills them over several passes.
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y)
            png_read_row(png, r.Bits + stride * (height - 1 - y), nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return kPngOk;
}

}  // namespace

int LoadPngDib(TPngDibRecord& r)
{
    // A record of another size or header size is refused before anything in it is changed.
    if (r.RecordSize != sizeof(TPngDibRecord) || r.HeaderSize != 40)
        return kPngBadRecord;
    r.Block = nullptr;
    r.BlockSize = 0;
    std::FILE* file = OpenRegularFileStream(r.Path);
    if (!file)
        return kPngCannotOpen;
    const int result = RunPngRead(file, r);
    std::fclose(file);
    // After any failure the partial block is gone, so the caller owns a block only when the result
    // is kPngOk.
    if (result != kPngOk)
        FreePngDib(r);
    return result;
}

// std::free of null does nothing, so calling this on a record already freed changes nothing
// further.
void FreePngDib(TPngDibRecord& r)
{
    std::free(r.Block);
    r.Block = nullptr;
    r.BlockSize = 0;
    r.Palette = nullptr;
    r.Bits = nullptr;
}

// Returns bottom-up rows at the source's depth, or nullptr on any failure. When uncompressed is
// given, it receives the header with a positive height, BI_RGB and image size 0.
std::uint8_t* UncompressPackedDib(
    const BITMAPINFOHEADER& header, const void* colours, const void* pixels, BITMAPINFOHEADER* uncompressed)
{
    const int bits = header.biBitCount;
    const bool coded = header.biCompression == BI_RLE8 || header.biCompression == BI_RLE4;
    const std::int64_t width = header.biWidth;
    // A top-down bitmap (negative height) is taken by its magnitude. The result is always
    // bottom-up.
    const std::int64_t height = header.biHeight < 0 ? -static_cast<std::int64_t>(header.biHeight) : header.biHeight;
    if (header.biSize != sizeof(BITMAPINFOHEADER) || width <= 0 || height <= 0 || !pixels
        || (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32))
        return nullptr;
    const std::uint64_t stride = (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(bits) + 31) / 32 * 4;
    // For 8 bits or fewer, the table has biClrUsed entries when that is nonzero and below 2^bits,
    // else the full table. An 8-bit bitmap with biClrUsed 16 gives 64 bytes. BI_BITFIELDS adds
    // three 4-byte masks.
    const std::uint64_t tableBytes = bits <= 8
        ? 4 * std::uint64_t {header.biClrUsed && header.biClrUsed < (1u << bits) ? header.biClrUsed : 1u << bits}
        : header.biCompression == BI_BITFIELDS ? 12 : 0;
    // Coded pixels take their length from biSizeImage. Uncompressed ones take stride × height, for
    // example 12 × height for a 3-pixel-wide 24-bit bitmap.
    const std::uint64_t pixelBytes = coded ? header.biSizeImage : stride * static_cast<std::uint64_t>(height);
    // The bitmap packed whole, as the reader of packed bitmaps takes it.
    std::vector<std::uint8_t> packed;
    try {
        packed.resize(sizeof header + tableBytes + pixelBytes);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    std::memcpy(packed.data(), &header, sizeof header);
    if (tableBytes) {
        if (!colours)
            return nullptr;
        std::memcpy(packed.data() + sizeof header, colours, tableBytes);
    }
    std::memcpy(packed.data() + sizeof header + tableBytes, pixels, pixelBytes);
    PackedDibInfo info;
    // The maximum value sets no size limit here.
    HBITMAP section = ReadPackedDib(packed.data(), packed.size(), std::numeric_limits<std::uint64_t>::max(), info);
    if (!section)
        return nullptr;

    // Read back bottom row first in the source's depth: palette indices as
    // they are, 24 and 32 bits as they are, and 16 bits through 32.
    const std::uint64_t size = stride * static_cast<std::uint64_t>(height);
    auto* block = static_cast<std::uint8_t*>(std::calloc(size ? size : 1, 1));
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colors[256];
    } read {};
    read.header = header;
    read.header.biHeight = static_cast<LONG>(height);
    read.header.biCompression = BI_RGB;
    read.header.biSizeImage = 0;
    // 16-bit pixels are asked for as 32 bits, then repacked below. Whatever masks the source used,
    // the result holds 5 bits per channel.
    read.header.biBitCount = static_cast<WORD>(bits == 16 ? 32 : bits);
    std::vector<std::uint8_t> wide;
    HDC dc = CreateCompatibleDC(nullptr);
    bool done = false;
    try {
        if (block && dc) {
            if (bits == 16)
                wide.resize(static_cast<std::size_t>(width * 4 * height));
            void* into = bits == 16 ? static_cast<void*>(wide.data()) : block;
            // GetDIBits returns the number of rows copied. Fewer than all of them counts as
            // failure.
            done = GetDIBits(dc, section, 0, static_cast<UINT>(height), into, reinterpret_cast<BITMAPINFO*>(&read),
                       DIB_RGB_COLORS) == static_cast<int>(height);
        }
    } catch (const std::bad_alloc&) {
        done = false;
    }
    if (dc)
        DeleteDC(dc);
    // The section and the DC are released on both paths, before the result is checked.
    DeleteObject(section);
    if (!done) {
        std::free(block);
        return nullptr;
    }
    if (bits == 16) {
        // 5 bits a channel, as an uncompressed 16-bit bitmap holds them.
        for (std::int64_t y = 0; y < height; ++y) {
            const std::uint8_t* from = wide.data() + y * width * 4;
            std::uint8_t* to = block + static_cast<std::uint64_t>(y) * stride;
            for (std::int64_t x = 0; x < width; ++x, from += 4) {
                // For example, B=255, G=0, R=8 gives (1 << 10) | 0 | 31 = 0x041F, stored as 1F 04.
                const auto v = static_cast<std::uint16_t>(((from[2] >> 3) << 10) | ((from[1] >> 3) << 5) | (from[0] >> 3));
                to[2 * x] = static_cast<std::uint8_t>(v & 0xFF);
                to[2 * x + 1] = static_cast<std::uint8_t>(v >> 8);
            }
        }
    }
    if (uncompressed) {
        *uncompressed = header;
        uncompressed->biHeight = static_cast<LONG>(height);
        uncompressed->biCompression = BI_RGB;
        uncompressed->biSizeImage = 0;
    }
    return block;
}

namespace {

// Turns or mirrors the pixels of one bitmap into another, b bytes a pixel,
// in square tiles so that both sides stay in the cache. Operations: 1 a
// quarter turn left, 2 right, 3 upside down, 4 left to right.
template <int b>
void MovePixels(TBitmap& from, TBitmap& to, int operation)
{
    const int w = from.Width(), h = from.Height();
    // Row pointers are taken once, before any copying. For a turn, the target has as many rows as
    // the source is wide.
    std::vector<std::uint8_t*> src(static_cast<std::size_t>(h)), dst(static_cast<std::size_t>(to.Height()));
    for (int y = 0; y < h; ++y)
        src[static_cast<std::size_t>(y)] = from.ScanLine(y);
    for (int y = 0; y < to.Height(); ++y)
        dst[static_cast<std::size_t>(y)] = to.ScanLine(y);
    if (operation == 3 || operation == 4) {
        for (int y = 0; y < h; ++y) {
            // Upside down sends row y to row h − 1 − y, copied whole. Left to right keeps the row
            // and reverses its pixels.
            std::uint8_t* d = dst[static_cast<std::size_t>(operation == 3 ? h - 1 - y : y)];
            const std::uint8_t* s = src[static_cast<std::size_t>(y)];
            if (operation == 3) {
                std::memcpy(d, s, static_cast<std::size_t>(w) * b);
                continue;
            }
            for (int x = 0; x < w; ++x)
                std::memcpy(d + static_cast<std::size_t>(w - 1 - x) * b, s + static_cast<std::size_t>(x) * b, b);
        }
        return;
    }
    constexpr int tile = 64;
    // Works in 64 × 64 tiles. For example, with w=3 and h=2, a right turn puts the pixel (0, 0) in
    // row 0, column 1.
    for (int y0 = 0; y0 < h; y0 += tile)
        for (int x0 = 0; x0 < w; x0 += tile) {
            const int y1 = std::min(h, y0 + tile), x1 = std::min(w, x0 + tile);
            for (int x = x0; x < x1; ++x) {
                // Right: (x, y) goes to row x, column h - 1 - y. Left: to
                // row w - 1 - x, column y.
                std::uint8_t* d = dst[static_cast<std::size_t>(operation == 2 ? x : w - 1 - x)];
                for (int y = y0; y < y1; ++y) {
                    const int column = operation == 2 ? h - 1 - y : y;
                    std::memcpy(d + static_cast<std::size_t>(column) * b,
                        src[static_cast<std::size_t>(y)] + static_cast<std::size_t>(x) * b, b);
                }
            }
        }
}

}  // namespace

std::unique_ptr<TBitmap> TurnedOrMirrored(TBitmap& source, int operation)
{
    const bool turn = operation == 1 || operation == 2;
    auto result = std::make_unique<TBitmap>();
    result->SetPixelFormat(source.PixelFormat());
    // A quarter turn swaps width and height: 640 × 480 becomes 480 × 640.
    result->Allocate(turn ? source.Height() : source.Width(), turn ? source.Width() : source.Height());
    // Palette bitmaps keep their colour table, so the moved indices still mean the same colours.
    if (source.ColorCount() > 0) {
        std::vector<std::uint32_t> colours(static_cast<std::size_t>(source.ColorCount()));
        source.GetColors(0, source.ColorCount(), colours.data());
        result->SetColors(0, source.ColorCount(), colours.data());
    }
    // 8 bits moves 1 byte per pixel and 24 bits moves 3. Every other depth is moved as 4 bytes per
    // pixel.
    switch (source.BitsPerPixel()) {
    case 8: MovePixels<1>(source, *result, operation); break;
    case 24: MovePixels<3>(source, *result, operation); break;
    default: MovePixels<4>(source, *result, operation); break;
    }
    // Whole 32-bit pixels moved: their alpha moved with them.
    result->SetAlphaChannel(source.AlphaChannel());
    return result;
}

