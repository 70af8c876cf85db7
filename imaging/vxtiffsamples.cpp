// The TIFF reader's generic sample unpacker: every integer width from 1 to
// 32 bits and floating point of 16, 24, 32 and 64 bits, and the colour
// conversions of CIE L*a*b* and YCbCr pages.
#include "imaging/vxtiff_p.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace vxtiff {

namespace {

constexpr bool kLittle = std::endian::native == std::endian::little;

// A whole-byte sample of `size` bytes in the machine's byte order.
std::uint64_t NativeWord(const std::uint8_t* p, unsigned size)
{
    std::uint64_t v = 0;
    for (unsigned b = 0; b < size; ++b)
        v = (v << 8) | p[kLittle ? size - 1 - b : b];
    return v;
}

double HalfToDouble(std::uint16_t h)
{
    const int exponent = (h >> 10) & 0x1F;
    const int mantissa = h & 0x3FF;
    double v;
    if (exponent == 0)
        v = std::ldexp(mantissa, -24);  // subnormal
    else if (exponent == 31)
        v = mantissa ? std::nan("") : HUGE_VAL;
    else
        v = std::ldexp(mantissa + 1024, exponent - 25);
    return (h & 0x8000) ? -v : v;
}

// The 24-bit floating point of TIFF: a sign, 7 bits of exponent (bias 63)
// and 16 of mantissa. The greatest exponent is a number like the others
// (no infinity, no NaN), as the peers read it.
double Float24ToDouble(std::uint32_t f)
{
    const int exponent = (f >> 16) & 0x7F;
    const int mantissa = f & 0xFFFF;
    const double v = exponent == 0 ? std::ldexp(mantissa, -62 - 16)  // subnormal
                                   : std::ldexp(mantissa + 65536, exponent - 63 - 16);
    return (f & 0x800000) ? -v : v;
}

}  // namespace

bool CanUnpack(unsigned bits, SampleKind kind)
{
    if (kind == SampleKind::Float)
        return bits == 16 || bits == 24 || bits == 32 || bits == 64;
    return bits >= 1 && bits <= 32;
}

void UnpackSamples(const std::uint8_t* src, std::size_t count, unsigned bits, SampleKind kind, double* out,
                   std::size_t stride)
{
    if (kind == SampleKind::Float) {
        const unsigned size = bits / 8;
        for (std::size_t i = 0; i < count; ++i, src += size, out += stride) {
            switch (bits) {
            case 16: *out = HalfToDouble(static_cast<std::uint16_t>(NativeWord(src, 2))); break;
            case 24: *out = Float24ToDouble(static_cast<std::uint32_t>(NativeWord(src, 3))); break;
            case 32: {
                float f;
                std::memcpy(&f, src, sizeof f);
                *out = f;
                break;
            }
            default: {
                double d;
                std::memcpy(&d, src, sizeof d);
                *out = d;
                break;
            }
            }
        }
        return;
    }
    if (bits == 8) {
        for (std::size_t i = 0; i < count; ++i, out += stride)
            *out = src[i];
        return;
    }
    if (bits == 16 || bits == 24 || bits == 32) {
        const unsigned size = bits / 8;
        for (std::size_t i = 0; i < count; ++i, src += size, out += stride)
            *out = static_cast<double>(NativeWord(src, size));
        return;
    }
    // A stream of bits, highest first: each sample is gathered from the
    // bytes it spans.
    std::uint64_t offset = 0;
    for (std::size_t i = 0; i < count; ++i, offset += bits, out += stride) {
        std::uint64_t v = 0;
        unsigned got = 0;
        std::uint64_t at = offset;
        while (got < bits) {
            const unsigned inByte = static_cast<unsigned>(at % 8);
            const unsigned take = std::min(8 - inByte, bits - got);
            const unsigned byte = src[at / 8];
            v = (v << take) | ((byte >> (8 - inByte - take)) & ((1u << take) - 1));
            got += take;
            at += take;
        }
        *out = static_cast<double>(v);
    }
}

std::uint16_t ScaleToQuantum(double value, unsigned bits)
{
    const double max = std::ldexp(1.0, static_cast<int>(bits)) - 1;
    if (!(value > 0))
        return 0;
    if (value >= max)
        return 65535;
    // ImageMagick takes a 32-bit sample as v / 65537 with the remainder
    // dropped (2^32 - 1 is 65535 x 65537), where rounding would show the
    // midpoints one level brighter than it does.
    if (bits == 32)
        return static_cast<std::uint16_t>(value / 65537.0);
    return static_cast<std::uint16_t>(65535.0 * value / max + 0.5);
}

std::uint16_t UnitToQuantum(double value)
{
    if (!(value > 0))
        return 0;
    if (value >= 1)
        return 65535;
    return static_cast<std::uint16_t>(value * 65535.0 + 0.5);
}

void LabToRgb16(double l, double a, double b, std::uint16_t rgb[3])
{
    // L*a*b* to XYZ under the D65 white, then the sRGB primaries and curve.
    constexpr double epsilon = 216.0 / 24389.0, kappa = 24389.0 / 27.0;
    const double fy = (l + 16) / 116;
    const double fx = fy + a / 500;
    const double fz = fy - b / 200;
    auto inverse = [&](double f) { return f * f * f > epsilon ? f * f * f : (116 * f - 16) / kappa; };
    const double x = 0.950456 * inverse(fx);
    const double y = l > kappa * epsilon ? fy * fy * fy : l / kappa;
    const double z = 1.088754 * inverse(fz);
    const double linear[3] = {3.2404542 * x - 1.5371385 * y - 0.4985314 * z,
                              -0.9692660 * x + 1.8760108 * y + 0.0415560 * z,
                              0.0556434 * x - 0.2040259 * y + 1.0572252 * z};
    for (int c = 0; c < 3; ++c) {
        const double v = linear[c];
        rgb[c] = UnitToQuantum(v > 0.0031308 ? 1.055 * std::pow(v, 1 / 2.4) - 0.055 : 12.92 * v);
    }
}

YCbCrToRgb::YCbCrToRgb(const float* luma, const float* referenceBlackWhite)
{
    m_red = 0.299;
    m_green = 0.587;
    m_blue = 0.114;
    if (luma && luma[0] > 0 && luma[0] < 1 && luma[1] > 0 && luma[1] < 1 && luma[2] > 0 && luma[2] < 1) {
        m_red = luma[0];
        m_green = luma[1];
        m_blue = luma[2];
    }
    const double defaults[6] = {0, 255, 128, 255, 128, 255};
    for (int c = 0; c < 3; ++c) {
        double black = defaults[2 * c], white = defaults[2 * c + 1];
        if (referenceBlackWhite && std::isfinite(referenceBlackWhite[2 * c]) &&
            std::isfinite(referenceBlackWhite[2 * c + 1]) &&
            referenceBlackWhite[2 * c + 1] - referenceBlackWhite[2 * c] >= 1) {
            black = referenceBlackWhite[2 * c];
            white = referenceBlackWhite[2 * c + 1];
        }
        m_black[c] = black;
        m_scale[c] = (c == 0 ? 255.0 : 127.0) / (white - black);
    }
    m_neutral = static_cast<unsigned>(std::clamp(std::lround(m_black[1]), 0L, 255L));
}

void YCbCrToRgb::Convert(unsigned y, unsigned cb, unsigned cr, std::uint8_t bgr[3]) const
{
    const double luma = (y - m_black[0]) * m_scale[0];
    const double blueDiff = (cb - m_black[1]) * m_scale[1];
    const double redDiff = (cr - m_black[2]) * m_scale[2];
    const double red = luma + redDiff * (2 - 2 * m_red);
    const double blue = luma + blueDiff * (2 - 2 * m_blue);
    const double green = (luma - m_blue * blue - m_red * red) / m_green;
    auto level = [](double v) { return static_cast<std::uint8_t>(std::clamp(std::floor(v + 0.5), 0.0, 255.0)); };
    bgr[0] = level(blue);
    bgr[1] = level(green);
    bgr[2] = level(red);
}

}  // namespace vxtiff
