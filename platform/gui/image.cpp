// The image control.
#include "extctrls.h"

#include "gdi/wingdi.h"

#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

namespace {

// Paints only the exposed part of the control: the owner renders that area into an offscreen
// bitmap, which is then drawn at the area's position.
class ImageWidget : public QWidget {
public:
    explicit ImageWidget(TImage* owner) : m_owner(owner) {}

protected:
    void paintEvent(QPaintEvent* event) override
    {
        // Clipping the exposed rectangle to the widget keeps the buffer no larger than the visible
        // control.
        const QRect r = event->rect().intersected(rect());
        if (r.isEmpty())
            return;
        TBitmap buffer;
        // QRect's right and bottom are inclusive, so +1 gives an exclusive TRect: a 20x8 area at
        // (10,5) has right 29 and becomes Rect(10,5,30,13).
        m_owner->PaintArea(buffer, Rect(r.left(), r.top(), r.right() + 1, r.bottom() + 1));
        QPainter painter(this);
        painter.drawImage(r.topLeft(), buffer.Image());
    }

private:
    TImage* m_owner;
};

}  // namespace

TImage::TImage(TComponent* owner) : TControl(owner), m_picture(std::make_unique<TPicture>())
{
    SetWidget(new ImageWidget(this));
    // Every change of the picture goes through PictureChanged, which may resize the control and
    // always repaints it.
    m_picture->OnChange = [this](TObject*) { PictureChanged(); };
    SetBounds(0, 0, 105, 105);
}

TImage::~TImage() = default;

TCanvas& TImage::Canvas() { return m_picture->Bitmap()->Canvas(); }

void TImage::PictureChanged()
{
    // Auto size applies only to an unaligned control and a picture with both sides non-zero; an
    // empty picture keeps the current bounds.
    if (m_autoSize && Align() == alNone && m_picture->Width() > 0 && m_picture->Height() > 0)
        SetBounds(Left(), Top(), m_picture->Width(), m_picture->Height());
    Invalidate();
}

void TImage::SetAutoSize(bool autoSize)
{
    if (autoSize == m_autoSize)
        return;
    m_autoSize = autoSize;
    PictureChanged();
}

void TImage::SetCenter(bool center)
{
    if (center == m_center)
        return;
    m_center = center;
    Invalidate();
}

void TImage::SetProportional(bool proportional)
{
    if (proportional == m_proportional)
        return;
    m_proportional = proportional;
    Invalidate();
}

void TImage::SetStretch(bool stretch)
{
    if (stretch == m_stretch)
        return;
    m_stretch = stretch;
    Invalidate();
}

TRect TImage::DestRect() const { return DestRectFor(Width(), Height()); }

// Example: a 400x200 picture, proportional, in 100x100 gives aspect 2, so w=100 and h=50; centred,
// dx=0 and dy=25, giving Rect(0,25,100,75).
TRect TImage::DestRectFor(int cw, int ch) const
{
    int w = m_picture->Width(), h = m_picture->Height();
    // Stretched, or shrunk with its proportions when it does not fit; a
    // proportional picture that fits is never enlarged.
    if (m_stretch || (m_proportional && (w > cw || h > ch))) {
        if (m_proportional && w > 0 && h > 0) {
            const double aspect = static_cast<double>(w) / h;
            if (w > h) {
                w = cw;
                h = static_cast<int>(cw / aspect);
                // The second check clamps the other side: 300x200 in 100x50 first gives h=66,
                // which is over 50, so h=50 and w=75.
                if (h > ch) {
                    h = ch;
                    w = static_cast<int>(ch * aspect);
                }
            } else {
                h = ch;
                w = static_cast<int>(ch * aspect);
                if (w > cw) {
                    w = cw;
                    h = static_cast<int>(cw / aspect);
                }
            }
        } else {
            // Stretching without proportions, or a picture with a zero side, fills the whole
            // client area.
            w = cw;
            h = ch;
        }
    }
    TRect r = Rect(0, 0, w, h);
    if (m_center) {
        // A picture larger than the control and not scaled gets negative offsets, so centring
        // crops it equally on both sides.
        const int dx = (cw - w) / 2, dy = (ch - h) / 2;
        r = Rect(dx, dy, dx + w, dy + h);
    }
    return r;
}

void TImage::PaintArea(TBitmap& target, const TRect& area)
{
    target.SetPixelFormat(pf32bit);
    target.SetSize(area.Width(), area.Height());
    TCanvas& canvas = target.Canvas();
    // What the graphic leaves uncovered shows the colour of the control
    // below, as a control without a background of its own does.
    const TColor background = Parent() ? Parent()->Color() : clBtnFace;
    canvas.Brush().SetColor(background);
    canvas.FillRect(Rect(0, 0, area.Width(), area.Height()));
    TGraphic* graphic = m_picture->Graphic();
    if (!graphic || graphic->Empty())
        return;
    const TRect d = DestRect();
    // A graphic that cannot render (a GIF frame without any colour table)
    // leaves the background: an exception must not leave a paint event.
    try {
        // DestRect is in client coordinates; subtracting the area's top-left moves it into the
        // buffer's coordinates, where the area starts at (0,0).
        canvas.StretchDraw(Rect(d.Left - area.Left, d.Top - area.Top, d.Right - area.Left, d.Bottom - area.Top), graphic);
    } catch (const Exception&) {
    }
}
