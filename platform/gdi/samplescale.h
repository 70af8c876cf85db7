// Narrowing colour samples to the 8 bits of a pixel, rounded to the
// nearest level as the common readers round when they show a picture
// (netpbm's pamdepth, ImageMagick's 8-bit output): a sample of n bits
// becomes v * 255 / (2^n - 1), and a colour of inverted CMYK (an ink sample
// under its black, both 8 bits) s * k / 255. Keeping the top byte instead,
// or dropping the remainder, leaves many pixels one level darker than every
// other reader shows them.
#pragma once

#include <cstdint>

// An unsigned sample of 1 to 32 bits.
inline std::uint8_t NarrowSampleTo8(std::uint64_t v, unsigned bits)
{
    const std::uint64_t max = (std::uint64_t{1} << bits) - 1;
    return static_cast<std::uint8_t>((v * 255u + max / 2) / max);
}

// A component sample of 1 to 31 bits that may be signed (JPEG 2000): a
// signed one is moved up by half its range, 2^(bits-1), so that its range
// starts at 0 as an unsigned one's does; a value outside the range is cut
// to it.
inline std::uint32_t UnsignedComponentSample(std::int64_t v, unsigned bits, bool sgnd)
{
    if (sgnd)
        v += std::int64_t{1} << (bits - 1);
    const std::int64_t max = (std::int64_t{1} << bits) - 1;
    return static_cast<std::uint32_t>(v < 0 ? 0 : v > max ? max : v);
}

// Such a sample narrowed to 8 bits, rounded.
inline std::uint8_t NarrowComponentSampleTo8(std::int64_t v, unsigned bits, bool sgnd)
{
    const std::uint32_t u = UnsignedComponentSample(v, bits, sgnd);
    return bits == 8 ? static_cast<std::uint8_t>(u) : NarrowSampleTo8(u, bits);
}

inline std::uint8_t Narrow16To8(std::uint32_t v) { return static_cast<std::uint8_t>((v * 255u + 32767u) / 65535u); }

// One colour of an inverted CMYK pixel: the ink's share of white under the
// black.
inline std::uint8_t InkUnderBlack(unsigned ink, unsigned black)
{
    return static_cast<std::uint8_t>((ink * black + 127u) / 255u);
}
