// Bit-field masks of a 16- or 32-bit BMP and whether each reader should
// call the file damaged: the format has each channel one run of bits and
// the channels apart. A zero mask is a channel the file does not have, and
// a 16-bit file's mask bits past its 16 are not read.
#pragma once

#include <cstdint>
#include <vector>

struct BmpMaskCase {
    const char* what;
    unsigned bits;
    std::uint32_t masks[4];  // red, green, blue, alpha
    bool damaged;
    // The pixel of every bit set as 0x00RRGGBB: 255 in each channel present.
    std::uint32_t Full() const
    {
        const auto present = [this](int i) { return (bits == 16 ? masks[i] & 0xFFFFu : masks[i]) != 0; };
        return (present(0) ? 0xFF0000u : 0u) | (present(1) ? 0x00FF00u : 0u) | (present(2) ? 0x0000FFu : 0u);
    }
};

inline constexpr BmpMaskCase kBmpMaskCases[] = {
    {"5-6-5", 16, {0xF800, 0x07E0, 0x001F, 0}, false},
    {"no blue", 16, {0xFF00, 0x00FF, 0, 0}, false},
    {"8-8-8-8", 32, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}, false},
    {"red in the top bit alone", 32, {0x80000000, 0x0000FF00, 0x000000FF, 0}, false},
    {"alpha past 16 bits", 16, {0x7C00, 0x03E0, 0x001F, 0x00FF0000}, false},
    {"red in two runs", 32, {0x80FF0000, 0x0000FF00, 0x000000FF, 0}, true},
    {"green with a gap", 16, {0xF800, 0x06E0, 0x001F, 0}, true},
    {"green sharing red's bits", 16, {0xF800, 0x0FE0, 0x001F, 0}, true},
    {"alpha sharing blue's bits", 32, {0x00FF0000, 0x0000FF00, 0x000000FF, 0x000000F0}, true},
};

// A 2 x 1 file of the case: a 56-byte info header holding the four masks,
// and pixels of every bit set and of none.
inline std::vector<std::uint8_t> BmpOfMasks(const BmpMaskCase& c)
{
    std::vector<std::uint8_t> b;
    const auto u16 = [&b](std::uint32_t v) { b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); };
    const auto u32 = [&](std::uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); };
    const std::uint32_t offset = 14 + 56, row = 4 * ((2 * c.bits + 31) / 32);
    b.insert(b.end(), {'B', 'M'});
    u32(offset + row);
    u32(0);
    u32(offset);
    u32(56);
    u32(2);
    u32(1);
    u16(1);
    u16(c.bits);
    u32(3);  // bit fields
    u32(row);
    u32(2835);
    u32(2835);
    u32(0);
    u32(0);
    for (std::uint32_t m : c.masks)
        u32(m);
    for (std::uint32_t i = 0; i < row; ++i)
        b.push_back(i < c.bits / 8 ? 0xFF : 0);
    return b;
}
