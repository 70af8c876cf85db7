// Reading packed DIBs: the info header, colour table and pixels of a BMP
// file without its file header, as the clipboard and icon resources hold
// them, into a new DIB section.
#pragma once

#include "gdi/wingdi.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct PackedDibInfo {
    int fileBitCount = 0;       // 1, 2, 4, 8, 16, 24 or 32 as stored
    DWORD compression = BI_RGB;
    DWORD masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha of 16- and 32-bit rows
    int width = 0;
    int height = 0;             // positive
    std::string error;          // why a read failed
    bool damaged = false;       // the data ended before the picture (rows are missing) or ran past a row
    bool alphaMask = false;     // the pixels carry an alpha mask
    bool alphaUsed = false;     // an alpha mask gave some pixel an alpha other than 0
};

// A top-down DIB section holding the picture: 1, 4, 8 and 24 bits keep
// their depth and colours, 16- and 32-bit rows (bit fields too) become 32
// bits with their channels widened; the fourth byte holds the alpha of an
// alpha mask (widened alike, straight), and is 0 where the DIB has none,
// as a 32-bit BI_RGB row's fourth byte is only padding. RLE8 and RLE4 are
// expanded. With heightOverride > 0 only that many rows of the stored
// height are read (an icon's colour image above its mask). Null, with
// info.error set, when the header is damaged, a size is out of range, the
// data cannot fill what the header claims (less than half of the rows
// stored as they are, or of what run-length codes can reach), or the
// pixels would need more than maxBytes; rows the data does not reach stay
// black, and info.damaged says so, as it does for run-length codes past a
// row's end or stored top-down, pixel indices past the colour table (drawn
// black), and a header the picture reads past (dibflaws.h). pixelOffset, when not 0, is where a
// file header puts the pixels (from the start of the info header): bytes
// between the colour table and it are passed over, and a table it cuts
// short keeps the entries before it (the indices past them draw black).
HBITMAP ReadPackedDib(const std::uint8_t* data, std::size_t size, std::uint64_t maxBytes, PackedDibInfo& info,
    int heightOverride = 0, std::size_t pixelOffset = 0);

// The offset just past the colour table of a packed DIB (where its pixels
// start), 0 when the header cannot be read.
std::size_t PackedDibPixelOffset(const std::uint8_t* data, std::size_t size);
