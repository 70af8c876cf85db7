// Faults of a BMP that leave its picture readable: a reader shows what the
// file holds and says the file is damaged, where passing over them would
// show the picture as sound.
#pragma once

#include <cstdint>

// Header sizes the format has: the 12-byte core header, the OS/2 2.x
// header of up to 64 bytes, cut after any field down to 16 (which takes in
// the 40-, 52- and 56-byte Windows headers), and the 108- and 124-byte
// Windows headers.
inline bool DibHeaderSizeKnown(std::uint32_t size)
{
    return size == 12 || (size >= 16 && size <= 64) || size == 108 || size == 124;
}

// A header whose size no writer uses, whose plane count is not 1, or whose
// colour count is more than its bit count can index (over 8 bits the table
// is optional and any count goes).
inline bool DibHeaderFlawed(std::uint32_t headerSize, unsigned planes, unsigned bits, std::uint32_t colorsUsed)
{
    return !DibHeaderSizeKnown(headerSize) || planes != 1 || (bits <= 8 && colorsUsed > (1u << bits));
}

// Bit-field masks (red, green, blue, alpha) of a 16- or 32-bit file of
// which one is not a single run of bits, or two share a bit: the format has
// each channel one run and the channels apart, and a reader can only guess
// at the colours of such a file. A zero mask is a channel the file does not
// have; bits past the pixel's width are not read.
inline bool DibMasksFlawed(const std::uint32_t masks[4], unsigned bits)
{
    std::uint32_t taken = 0;
    for (int i = 0; i < 4; ++i) {
        const std::uint32_t mask = bits == 16 ? masks[i] & 0xFFFFu : masks[i];
        const std::uint32_t lowest = mask & (~mask + 1u);
        // One run of bits carries into a single bit above it when its
        // lowest bit is added.
        if (((mask + lowest) & mask) != 0 || (taken & mask) != 0)
            return true;
        taken |= mask;
    }
    return false;
}

// Whether a row of width pixels of 1, 4 or 8 bits (leftmost in the high
// bits) holds an index at or past the colours the table gave.
inline bool DibRowIndexPastTable(const std::uint8_t* row, unsigned bits, std::uint32_t width, std::uint32_t colors)
{
    if (colors >= (1u << bits))
        return false;
    const unsigned perByte = 8 / bits;
    const unsigned mask = (1u << bits) - 1;
    for (std::uint32_t x = 0; x < width; ++x) {
        const unsigned shift = 8 - bits * (x % perByte + 1);
        if (((row[x / perByte] >> shift) & mask) >= colors)
            return true;
    }
    return false;
}
