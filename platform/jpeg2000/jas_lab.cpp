// CIELab samples to sRGB.
//
// A sample v of precision p stands for (v - offset) x range / (2^p - 1).
// Without parameters in the file, L* spans 100 from 0, a* 170 centred at
// 2^(p-1), b* 200 with 0 at 2^(p-2) + 2^(p-3). The values are taken as a
// colour-managed reader takes Lab, relative to the D50 white of its
// connection space, whichever illuminant the file names, as the format's
// own decoder shows them (reading a file's D65 as the white moves saturated
// colours by up to 6 levels from its pictures). XYZ is adapted to D65 by
// the Bradford transform, as the sRGB profile does, and goes through
// sRGB's primaries and transfer curve. Colours outside sRGB are clipped.
#include "jpeg2000/jas_p.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

using Vec = std::array<double, 3>;
using Mat = std::array<Vec, 3>;

Vec Apply(const Mat& m, const Vec& v)
{
    return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2], m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
            m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

Mat Multiply(const Mat& a, const Mat& b)
{
    Mat r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
    return r;
}

Mat Inverse(const Mat& m)
{
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    Mat r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const int i1 = (j + 1) % 3, i2 = (j + 2) % 3, j1 = (i + 1) % 3, j2 = (i + 2) % 3;
            r[i][j] = (m[i1][j1] * m[i2][j2] - m[i1][j2] * m[i2][j1]) / det;
        }
    return r;
}

// XYZ of chromaticity (x, y) at Y = 1.
Vec WhiteOf(double x, double y) { return {x / y, 1.0, (1 - x - y) / y}; }

// XYZ relative to `white` to linear sRGB: Bradford adaptation to D65, then
// the matrix of sRGB's primaries.
Mat XyzToLinearSrgb(const Vec& white)
{
    const Mat bradford{{{0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}}};
    const Vec d65 = WhiteOf(0.3127, 0.3290);
    const Vec from = Apply(bradford, white), to = Apply(bradford, d65);
    const Mat scale{{{to[0] / from[0], 0, 0}, {0, to[1] / from[1], 0}, {0, 0, to[2] / from[2]}}};
    const Mat adapt = Multiply(Inverse(bradford), Multiply(scale, bradford));

    // The primaries' XYZ, each scaled so that together they make D65.
    const Vec red = WhiteOf(0.64, 0.33), green = WhiteOf(0.30, 0.60), blue = WhiteOf(0.15, 0.06);
    const Mat primaries{{{red[0], green[0], blue[0]}, {red[1], green[1], blue[1]}, {red[2], green[2], blue[2]}}};
    const Vec s = Apply(Inverse(primaries), d65);
    Mat rgbToXyz = primaries;
    for (auto& row : rgbToXyz)
        for (int j = 0; j < 3; ++j)
            row[j] *= s[j];
    return Multiply(Inverse(rgbToXyz), adapt);
}

double LabInverse(double t)
{
    constexpr double delta = 6.0 / 29.0;
    return t > delta ? t * t * t : 3 * delta * delta * (t - 4.0 / 29.0);
}

double SrgbEncode(double v)
{
    v = std::clamp(v, 0.0, 1.0);
    return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}

}  // namespace

void JasLabToRgb(jas_image_t* image, const JasLabParameters& parameters)
{
    jas_image_cmpt_t* const* c = image->cmpts_;
    double range[3], offset[3], scale[3];
    for (int k = 0; k < 3; ++k) {
        const int prec = c[k]->prec_;
        const double top = static_cast<double>(JasMaxValue(prec));
        if (parameters.given) {
            range[k] = parameters.range[k];
            offset[k] = parameters.offset[k];
        } else {
            static const double kRanges[3] = {100, 170, 200};
            range[k] = kRanges[k];
            offset[k] = k == 0   ? 0
                        : k == 1 ? std::ldexp(1.0, prec - 1)
                                 : std::ldexp(1.0, prec - 2) + std::ldexp(1.0, prec - 3);
        }
        scale[k] = range[k] / top;
    }
    const Vec white{0.9642, 1.0, 0.8249};
    const Mat toRgb = XyzToLinearSrgb(white);
    const std::size_t n = static_cast<std::size_t>(c[0]->width_) * static_cast<std::size_t>(c[0]->height_);
    for (std::size_t i = 0; i < n; ++i) {
        const double l = (c[0]->data_[i] - offset[0]) * scale[0];
        const double a = (c[1]->data_[i] - offset[1]) * scale[1];
        const double b = (c[2]->data_[i] - offset[2]) * scale[2];
        const double fy = (l + 16) / 116;
        const Vec xyz{white[0] * LabInverse(fy + a / 500), white[1] * LabInverse(fy), white[2] * LabInverse(fy - b / 200)};
        const Vec rgb = Apply(toRgb, xyz);
        for (int k = 0; k < 3; ++k)
            c[k]->data_[i] = static_cast<std::int32_t>(std::floor(SrgbEncode(rgb[k]) * 65535 + 0.5));
    }
    for (int k = 0; k < 3; ++k) {
        c[k]->prec_ = 16;
        c[k]->sgnd_ = 0;
    }
}
