// The TIFF reader's sample unpacker and colour conversions, apart from the
// page walking in vxtiff.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vxtiff {

// How the bits of a sample are to be taken (the page's SampleFormat).
enum class SampleKind { Integer, Float };

// Reads `count` samples of `bits` bits from a row as libtiff hands it over
// and writes each to out[i * stride] as a number: an integer sample as its
// value, a floating-point one as the value it codes.
//
// libtiff hands samples of 16, 32 and 64 bits (and of 24, which it swaps as
// triples) over in the machine's byte order; samples of any other width are
// a stream of bits, the first sample in the highest bits of the first byte.
// Integers of 1 to 32 bits are read. Floating point comes in 16 (IEEE half),
// 24 (a sign, 7 bits of exponent, 16 of mantissa), 32 and 64 bits.
void UnpackSamples(const std::uint8_t* src, std::size_t count, unsigned bits, SampleKind kind, double* out,
                   std::size_t stride);

// Whether UnpackSamples reads samples of this width and kind.
bool CanUnpack(unsigned bits, SampleKind kind);

// An integer sample of `bits` bits on the 16-bit scale pictures are worked
// on, rounded (v / (2^bits - 1) of 65535); of 32 bits, v / 65537 truncated,
// as ImageMagick scales them.
std::uint16_t ScaleToQuantum(double value, unsigned bits);

// A value on the 0..1 scale to 16 bits, rounded and clamped; NaN is 0.
std::uint16_t UnitToQuantum(double value);

// CIE L*a*b* (L 0..100, a and b -128..127, D65 white) to 16-bit sRGB
// (red, green, blue).
void LabToRgb16(double l, double a, double b, std::uint16_t rgb[3]);

// YCbCr samples of a page to RGB, as the TIFF rules work them out: each
// sample brought to its full range by ReferenceBlackWhite (luma over 255
// levels, chroma over 127 either side of nothing), then the luma split by
// YCbCrCoefficients (the shares of red, green and blue), rounded.
class YCbCrToRgb {
public:
    // Coefficients and references a page gives; ones that cannot be (a
    // share outside 0 to 1, a white no further than its black) are taken
    // as the rules' defaults.
    YCbCrToRgb(const float* luma, const float* referenceBlackWhite);
    void Convert(unsigned y, unsigned cb, unsigned cr, std::uint8_t bgr[3]) const;
    // The sample that stands for no colour (where chroma is missing).
    unsigned NeutralChroma() const { return m_neutral; }

private:
    double m_red, m_green, m_blue;
    double m_black[3], m_scale[3];
    unsigned m_neutral;
};

}  // namespace vxtiff
