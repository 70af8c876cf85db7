// One colour channel of a packed pixel (16-bit and 32-bit BMP, 15- and
// 16-bit Targa), given by its mask.
//
// The channel's value v of n bits is scaled to 0..255 as v * 255 / (2^n - 1),
// rounded to the nearest level (samplescale.h), at every width: a 5-bit 31
// gives 255, 3 gives 25, a 10-bit 99 gives 25, a 1-bit 1 gives 255. Shifting
// the bits up, with or without repeating them below, darkens some levels of
// odd widths and of fields wider than 8 bits by one, and a 2-3-1 field far
// more. A zero mask is a channel that is absent and reads as 0.
#pragma once

#include "gdi/samplescale.h"

#include <cstdint>

class DibBitfield {
public:
    DibBitfield() = default;
    explicit DibBitfield(std::uint32_t mask)
    {
        if (mask == 0)
            return;
        m_field = mask;
        while (!(mask & 1u)) {
            mask >>= 1;
            ++m_shift;
        }
        // The field runs from its lowest to its highest set bit.
        while (mask) {
            mask >>= 1;
            ++m_bits;
        }
        if (m_bits <= 8)
            for (std::uint32_t v = 0; v < (1u << m_bits); ++v)
                m_table[v] = NarrowSampleTo8(v, static_cast<unsigned>(m_bits));
    }

    bool Present() const { return m_bits != 0; }

    std::uint8_t operator()(std::uint32_t word) const
    {
        if (m_bits == 0)
            return 0;
        const std::uint32_t v = (word & m_field) >> m_shift;
        return m_bits <= 8 ? m_table[v] : NarrowSampleTo8(v, static_cast<unsigned>(m_bits));
    }

private:
    std::uint32_t m_field = 0;
    int m_shift = 0;
    int m_bits = 0;
    std::uint8_t m_table[256] = {};
};

// The masks (red, green, blue, alpha) of a 16- or 32-bit pixel stored
// without bit fields: 5-5-5 or 8-8-8 colour, and the alpha mask the header
// gave in masks[3] (0 where it has none), kept where it lies in the bits
// the colours leave. The format names the colour masks of the headers of
// 56 bytes and more for bit fields alone, but their alpha mask for every
// pixel of 16 and 32 bits, so such a header's BI_RGB pixels carry alpha.
inline void DibPlainMasks(unsigned bits, std::uint32_t masks[4])
{
    const bool wide = bits == 32;
    masks[0] = wide ? 0x00FF0000u : 0x7C00u;
    masks[1] = wide ? 0x0000FF00u : 0x03E0u;
    masks[2] = wide ? 0x000000FFu : 0x001Fu;
    const std::uint32_t free = (wide ? 0xFFFFFFFFu : 0xFFFFu) & ~(masks[0] | masks[1] | masks[2]);
    if ((masks[3] & ~free) != 0)
        masks[3] = 0;
}
