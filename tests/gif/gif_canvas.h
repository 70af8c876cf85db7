// Drawing frames in the tests: a canvas of a colour no frame uses, and the
// colour of a pixel of a bitmap.
#pragma once

#include "gdi/wingdi.h"
#include "gui/graphics.h"

#include <memory>

namespace gifcanvas {

constexpr TColor kBack = RGB(10, 200, 30);

// The colour of a pixel of a bitmap as 0x00BBGGRR.
inline TColor PixelOf(TBitmap& bitmap, int x, int y)
{
    return static_cast<TColor>(GetPixel(bitmap.Canvas().Handle(), x, y));
}

// A 32-bit canvas filled with kBack.
inline std::unique_ptr<TBitmap> Canvas(int w, int h)
{
    auto b = std::make_unique<TBitmap>();
    b->SetPixelFormat(pf32bit);
    b->SetSize(w, h);
    b->Canvas().Brush().SetColor(kBack);
    b->Canvas().FillRect(Rect(0, 0, w, h));
    return b;
}

}  // namespace gifcanvas
