// Pixels of 2 bits (Windows CE bitmaps, PNG's 2-bit grey and palettes),
// which no bitmap here holds: they are kept at 4 bits a pixel, the next
// depth a bitmap has, with the same indices.
#pragma once

#include <cstdint>

// One row of 2-bit pixels (the first pixel in the top two bits) widened in
// place to 4 bits a pixel (the first in the high nibble); the row must have
// room for (width + 1) / 2 bytes. Going from the last pixel to the first
// never overwrites a value not read yet.
inline void WidenTwoBitRow(std::uint8_t* row, std::uint32_t width)
{
    for (std::uint32_t x = width; x-- > 0;) {
        const std::uint8_t v = (row[x / 4] >> ((3 - x % 4) * 2)) & 3;
        const int shift = (1 - static_cast<int>(x % 2)) * 4;
        row[x / 2] = static_cast<std::uint8_t>((row[x / 2] & ~(0x0F << shift)) | (v << shift));
    }
}
