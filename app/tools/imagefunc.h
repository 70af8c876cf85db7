// The image routines of the image pane: the desktop wallpaper, the
// document a multi-page file was shown from (which its pages are saved
// from, pagesave.h), and the stand-alone PNG loader.
#pragma once

#include "gdi/wingdi.h"
#include "win/fileops.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

class TImage;
class TBitmap;

// The file the wallpaper is written to, in the program's data folder.
constexpr const char* kWallpaperFileName = "wallpaperfromvistrel2.bmp";

// Writes the image control's picture as a bitmap (a picture holding another
// kind of graphic gives it up for an empty bitmap) to the wallpaper file,
// whole or not at all, stores its path and the style (1 centred, 2
// stretched, 3 tiled) under "Control Panel\Desktop" and asks the desktop to
// show it; a desktop that cannot show it is named with the reason in a
// message. Raises when the bitmap cannot be written.
void SetWallpaper(int style, TImage& image);

// A multi-page file as the pane showed it: kept open, so that what is saved
// of it is the document shown even once another program has put another
// file at its name, with its stamp then, which tells whether the file was
// written since.
struct TShownDocument {
    std::shared_ptr<std::FILE> Stream;
    FileStamp Stamp;
};

// Opens the file for reading and stamps it; an empty document (no stream)
// when it cannot be opened.
TShownDocument OpenShownDocument(const std::string& path);

// The record the stand-alone PNG loader fills.
struct TPngDibRecord {
    std::uint32_t RecordSize = sizeof(TPngDibRecord);
    std::uint32_t HeaderSize = 40;  // must be 40
    std::string Path;
    // Out: one zero-filled block (free it with FreePngDib) holding a 40-byte
    // bitmap info header, the palette and the rows, bottom row first, each
    // padded to 4 bytes.
    std::uint8_t* Block = nullptr;
    std::uint64_t BlockSize = 0;
    std::uint32_t PaletteOffset = 0;
    std::uint64_t BitsOffset = 0;
    std::uint8_t* Palette = nullptr;
    std::uint8_t* Bits = nullptr;
    std::uint32_t PaletteEntries = 0;
};

// Reads a PNG file into a packed DIB: grey images become 1 to 8 bits with
// a grey palette, RGB and RGBA 24 bits without one, palette images keep
// their depth and palette; 16-bit samples are cut to 8 bits and alpha is
// dropped. Answers 0 on success, 2 for a record of the wrong size, 3 when
// memory or the library's structures cannot be had (a picture over the
// image classes' memory limit among them), 5 for data the library refuses,
// 7 for an unknown colour type and 8 when the file cannot be opened (only
// regular files are).
int LoadPngDib(TPngDibRecord& record);
void FreePngDib(TPngDibRecord& record);

// The PNG loader's companion: a packed bitmap of any compression (run-length
// coded in 8 or 4 bits, bit fields), its info header, colour table (or bit
// field masks) and pixels given apart, as an uncompressed one of the same
// size and depth. Answers the pixels, rows bottom row first, each padded to
// 4 bytes, in a new zero-filled block (free it with std::free), and fills
// uncompressed, when given, with the header that goes with them: the
// source's with compression none and image size 0 (and the height of rows
// stored bottom row first). The pixels of a coded
// bitmap are biSizeImage bytes; nullptr when memory runs out or the bitmap
// cannot be read. A 16-bit result has 5 bits a channel.
std::uint8_t* UncompressPackedDib(const BITMAPINFOHEADER& header, const void* colours, const void* pixels,
    BITMAPINFOHEADER* uncompressed = nullptr);

// The bitmap an operation makes of the source: 1 a quarter turn left, 2
// right, 3 upside down, 4 left to right. It has the source's format (8, 24
// or 32 bits; a palette keeps its colours, 32-bit pixels their alpha). The
// pixels move in memory, in square tiles for the turns, so both sides stay
// in the cache.
std::unique_ptr<TBitmap> TurnedOrMirrored(TBitmap& source, int operation);
