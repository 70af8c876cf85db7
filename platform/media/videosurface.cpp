#include "videosurface_p.h"

#include "mplayer.h"

#include <QEvent>
#include <QPainter>
#include <QVideoFrame>
#include <QVideoSink>

#include <algorithm>

namespace {

// One pixel of Y'CbCr as RGB (ITU-R BT.601), in studio or full range.
QRgb YuvToRgb(int y, int u, int v, bool fullRange)
{
    const double luma = fullRange ? y : (y - 16) * 255.0 / 219.0;
    const double scale = fullRange ? 1.0 : 255.0 / 224.0;
    const double cb = (u - 128) * scale, cr = (v - 128) * scale;
    const auto channel = [](double c) { return std::clamp(static_cast<int>(c + 0.5), 0, 255); };
    return qRgb(channel(luma + 1.402 * cr), channel(luma - 0.344136 * cb - 0.714136 * cr), channel(luma + 1.772 * cb));
}

// A planar 4:2:2 frame (what huffyuv and other lossless decoders give) as
// a picture. Qt's own conversion writes past the end of its picture for
// this format and takes the program down; the planes are read here within
// the bytes the frame maps. A frame whose planes are shorter than its size
// says gives no picture.
QImage FourTwoTwoImage(QVideoFrame frame)
{
    if (!frame.map(QVideoFrame::ReadOnly))
        return QImage();
    const int width = frame.width(), height = frame.height(), chromaWidth = (width + 1) / 2;
    bool whole = frame.planeCount() == 3;
    for (int plane = 0; whole && plane < 3; ++plane)
        whole = frame.bytesPerLine(plane) >= (plane == 0 ? width : chromaWidth) &&
                static_cast<qint64>(frame.mappedBytes(plane)) >= static_cast<qint64>(frame.bytesPerLine(plane)) * height;
    QImage image;
    if (whole && width > 0 && height > 0) {
        const bool fullRange = frame.surfaceFormat().colorRange() == QVideoFrameFormat::ColorRange_Full;
        image = QImage(width, height, QImage::Format_RGB32);
        for (int row = 0; row < height; ++row) {
            const uchar* y = frame.bits(0) + row * frame.bytesPerLine(0);
            const uchar* u = frame.bits(1) + row * frame.bytesPerLine(1);
            const uchar* v = frame.bits(2) + row * frame.bytesPerLine(2);
            auto* out = reinterpret_cast<QRgb*>(image.scanLine(row));
            for (int x = 0; x < width; ++x)
                out[x] = YuvToRgb(y[x], u[x / 2], v[x / 2], fullRange);
        }
    }
    frame.unmap();
    return image;
}

std::function<void()>& PictureHook()
{
    static std::function<void()> hook;
    return hook;
}

QImage FrameImage(const QVideoFrame& frame)
{
    if (PictureHook())
        PictureHook()();
    if (frame.pixelFormat() == QVideoFrameFormat::Format_YUV422P)
        return FourTwoTwoImage(frame);
    return frame.toImage();
}

} // namespace

void SetVideoPictureHook(std::function<void()> hook) { PictureHook() = std::move(hook); }

VideoSurface::VideoSurface(QWidget* parent) : QWidget(parent), m_sink(new QVideoSink(this))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The frame is only kept here and turned into a picture when painted.
    // Qt's renderer hands it over with a lock released and waits 300 ms for
    // the hand-over; when it takes longer (the first picture sets up the
    // conversion's graphics, seconds on a busy machine) the renderer fails
    // the stream and the video stops on its first frame.
    QObject::connect(m_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
        m_frame = frame;
        // An empty frame (the stream flushed) blanks the window.
        if (!frame.isValid())
            m_picture = QImage();
        update();
    });
}

VideoSurface::~VideoSurface() = default;

void VideoSurface::Clear()
{
    m_frame = QVideoFrame();
    m_picture = QImage();
    update();
}

void VideoSurface::FillParent()
{
    if (QWidget* p = parentWidget()) {
        p->installEventFilter(this);
        setGeometry(p->rect());
        raise();
    }
}

bool VideoSurface::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return false;
}

void VideoSurface::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (m_frame.isValid()) {
        m_picture = FrameImage(m_frame);
        m_frame = QVideoFrame();
    }
    if (m_picture.isNull())
        return;
    const QSize fit = m_picture.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - fit.width()) / 2, (height() - fit.height()) / 2), fit);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, m_picture);
}
