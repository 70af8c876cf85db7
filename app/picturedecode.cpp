#include "picturedecode.h"

#include "tools/imagefunc.h"

#include "imaging/vxexif.h"
#include "imaging/vxfile.h"
#include "imaging/vximage.h"
#include "gui/jpeg.h"
#include "gui/metafile.h"
#include "win/fileops.h"

#include <algorithm>
#include <cstdio>

namespace {

// The message that tells the window a decode has ended.
constexpr UINT kPictureDecoded = WM_USER + 0x170;

// Panel 3's text for a bitmap's pixel-format code.
constexpr const char* kPixelFormatLabels[] = {"Device", "1bit", "4bit", "8bit", "15bit", "16bit", "24bit",
    "32bit", "Custom"};

// A new bitmap holding a graphic drawn at (0, 0) in its own size.
std::unique_ptr<TBitmap> BitmapOf(TGraphic& graphic)
{
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetSize(graphic.Width(), graphic.Height());
    bitmap->Canvas().StretchDraw(Rect(0, 0, graphic.Width(), graphic.Height()), &graphic);
    return bitmap;
}

// A new bitmap holding an image object drawn at (0, 0) in its own size. A
// picture with transparency keeps it as the bitmap's alpha channel, with
// the opacity the image draws each pixel with, so that the pane shows what
// lies behind it as it does behind a 32-bit BMP or a GIF, not white.
std::unique_ptr<TBitmap> BitmapOf(VxImage& image)
{
    auto bitmap = std::make_unique<TBitmap>();
    const int w = static_cast<int>(image.GetWidth()), h = static_cast<int>(image.GetHeight());
    if (!image.DrawsTransparency()) {
        bitmap->SetSize(w, h);
        image.Draw(bitmap->Canvas().Handle(), 0, 0, -1, -1, nullptr, false);
        return bitmap;
    }
    bitmap->SetPixelFormat(pf32bit);
    bitmap->Allocate(w, h);
    for (int y = 0; y < h; ++y) {
        // Image rows count from the bottom.
        const int row = h - 1 - y;
        std::uint8_t* out = bitmap->ScanLine(y);
        for (int x = 0; x < w; ++x) {
            const RGBQUAD c = image.GetPixelColor(x, row, false);
            out[4 * x] = c.rgbBlue;
            out[4 * x + 1] = c.rgbGreen;
            out[4 * x + 2] = c.rgbRed;
            out[4 * x + 3] = image.DrawnOpacity(x, row);
        }
    }
    bitmap->SetAlphaChannel(true);
    return bitmap;
}

// Every picture of the image classes is shown as a bitmap of 32-bit pixels
// (BitmapOf): one that, with it, passes what the machine can give is
// refused before a row is decoded.
constexpr std::uint32_t kShownBytesPerPixel = 4;

// Loads a file through the image classes; a failure raises with their
// reason, so the pane says why.
void LoadVxImage(VxImage& image, const std::string& path, int formatId, const std::atomic<bool>& stop)
{
    image.SetShownBytesPerPixel(kShownBytesPerPixel);
    image.SetStopFlag(&stop);
    const bool loaded = image.Load(path.c_str(), static_cast<std::uint32_t>(formatId));
    image.SetStopFlag(nullptr);
    if (!loaded)
        throw EInvalidGraphic(image.GetLastError());
}

void Decode(const TPictureRequest& request, const std::atomic<bool>& stop, TDecodedPicture& out)
{
    const std::string& path = request.Path;
    switch (request.Kind) {
    case 1:
    case 3: {
        // The graphic class registered for the file's extension.
        std::unique_ptr<TGraphic> graphic = TPicture::NewGraphicForFile(path);
        graphic->LoadFromFile(path);
        out.Width = graphic->Width();
        out.Height = graphic->Height();
        out.Damaged = graphic->Damaged();
        auto* bitmap = dynamic_cast<TBitmap*>(graphic.get());
        if (bitmap && bitmap->LoadedAlphaUnused())
            out.Remark = kAlphaUnusedRemark;
        if (request.Kind == 3) {
            out.PixelFormatCode = static_cast<std::uint8_t>(bitmap ? bitmap->PixelFormat() : pfDevice);
            out.HasPixelFormat = true;
            out.Label = kPixelFormatLabels[out.PixelFormatCode];
        }
        out.Graphic = std::move(graphic);
        break;
    }
    case 2: {
        auto jpeg = std::make_unique<TJPEGImage>();
        jpeg->SetStopFlag(&stop);
        jpeg->LoadFromFile(path);
        out.Damaged = jpeg->Damaged();
        std::unique_ptr<TBitmap> bitmap = BitmapOf(*jpeg);
        jpeg.reset();
        // A photo stands as the camera was held.
        bitmap = Upright(std::move(bitmap), JpegOrientation(path));
        out.Width = bitmap->Width();
        out.Height = bitmap->Height();
        out.PixelFormatCode = static_cast<std::uint8_t>(bitmap->PixelFormat());
        out.HasPixelFormat = true;
        out.Label = out.PixelFormatCode == 0 ? "24bit" : out.PixelFormatCode == 1 ? "8bit" : "";
        out.Graphic = std::move(bitmap);
        break;
    }
    case 5:
    case 6: {
        // An icon lets the pane show through where it is transparent, as
        // every picture with transparency does; a metafile draws on white.
        TIcon icon;
        TMetafile metafile;
        TGraphic& graphic = request.Kind == 5 ? static_cast<TGraphic&>(icon) : metafile;
        graphic.LoadFromFile(path);
        out.Width = graphic.Width();
        out.Height = graphic.Height();
        out.Damaged = graphic.Damaged();
        out.Graphic = request.Kind == 5 ? icon.ShownBitmap() : BitmapOf(metafile);
        break;
    }
    case 8: {
        VxImage shown(0);
        shown.SetFrame(request.Page);
        // The page is read from the file kept open for the page splitter, so
        // that what it saves is the document shown.
        auto document = std::make_shared<TShownDocument>(OpenShownDocument(path));
        if (document->Stream) {
            shown.SetShownBytesPerPixel(kShownBytesPerPixel);
            shown.SetStopFlag(&stop);
            const bool loaded = shown.Decode(document->Stream.get(), VXFMT_TIF);
            shown.SetStopFlag(nullptr);
            if (!loaded)
                throw EInvalidGraphic(shown.GetLastError());
            out.TiffDocument = std::move(document);
        } else {
            LoadVxImage(shown, path, VXFMT_TIF, stop);
        }
        // The TIFF reader counts the file's pages whichever page it reads.
        out.TiffPageCount = shown.GetFrameCount();
        out.Damaged = shown.IsDamaged();
        out.DamageText = shown.DamageText();
        out.Width = static_cast<int>(shown.GetWidth());
        out.Height = static_cast<int>(shown.GetHeight());
        out.Graphic = BitmapOf(shown);
        break;
    }
    case 9: {
        VxImage image(0);
        LoadVxImage(image, path, request.FormatId, stop);
        out.Damaged = image.IsDamaged();
        out.DamageText = image.DamageText();
        out.Width = static_cast<int>(image.GetWidth());
        out.Height = static_cast<int>(image.GetHeight());
        out.Graphic = BitmapOf(image);
        break;
    }
    case 4: {
        TPngDibRecord record;
        record.Path = path;
        if (LoadPngDib(record) == 0) {
            try {
                auto bitmap = std::make_unique<TBitmap>();
                bitmap->LoadFromDib(record.Block, static_cast<std::size_t>(record.BlockSize));
                out.Width = bitmap->Width();
                out.Height = bitmap->Height();
                out.Graphic = std::move(bitmap);
            } catch (const Exception&) {
            }
            FreePngDib(record);
        }
        break;
    }
    default: break;
    }
}

std::mutex g_hookLock;
TPictureDecodeHook g_hook;

}  // namespace

void SetPictureDecodeHook(TPictureDecodeHook hook)
{
    std::lock_guard<std::mutex> hold(g_hookLock);
    g_hook = std::move(hook);
}

int JpegOrientation(const std::string& path)
{
    std::FILE* f = OpenRegularFileStream(path);
    if (!f)
        return 0;
    ExifInfoRecord record {};
    {
        VxIOFile file(f);
        VxExifInfo reader(&record);
        // The record keeps what the EXIF block said even when a later
        // section of the file cannot be read.
        reader.ReadSections(&file, VxExifInfo::kReadExif);
    }
    std::fclose(f);
    return record.isExif ? record.orientation : 0;
}

std::unique_ptr<TBitmap> Upright(std::unique_ptr<TBitmap> bitmap, int orientation)
{
    // The operations of TurnedOrMirrored that undo each orientation, in
    // order: 1 a quarter turn left, 2 right, 3 upside down, 4 left to right.
    static constexpr int kSteps[9][2] = {{0, 0}, {0, 0}, {4, 0}, {3, 4}, {3, 0}, {2, 4}, {2, 0}, {1, 4}, {1, 0}};
    if (orientation < 2 || orientation > 8 || !bitmap || bitmap->Empty())
        return bitmap;
    for (const int step : kSteps[orientation]) {
        if (step == 0)
            break;
        bitmap = TurnedOrMirrored(*bitmap, step);
    }
    return bitmap;
}

TDecodedPicture DecodePicture(const TPictureRequest& request, const std::atomic<bool>& stop)
{
    TDecodedPicture out;
    try {
        Decode(request, stop, out);
    } catch (...) {
        out = TDecodedPicture {};
        out.Error = std::current_exception();
    }
    return out;
}

// ---- the worker

TPictureDecoder::TPictureDecoder(TDoneEvent onDone) : m_onDone(std::move(onDone))
{
    m_wnd = AllocateHWnd([this](TMessage& message) {
        if (message.Msg == kPictureDecoded)
            Deliver();
    });
}

TPictureDecoder::~TPictureDecoder()
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_quit = true;
        if (m_stop)
            m_stop->store(true);
    }
    m_cv.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    // A message the worker posted last goes with the handle.
    DeallocateHWnd(m_wnd);
}

void TPictureDecoder::Start(const TPictureRequest& request)
{
    std::optional<TDecodedPicture> dropped;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        ++m_latest;
        m_pending = request;
        m_busy = true;
        if (m_stop)
            m_stop->store(true);
        dropped.swap(m_result);
        if (!m_thread.joinable())
            m_thread = std::thread([this] { Run(); });
    }
    m_cv.notify_all();
}

void TPictureDecoder::Abandon()
{
    std::optional<TDecodedPicture> dropped;
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_busy)
        return;
    ++m_latest;
    m_pending.reset();
    m_busy = false;
    if (m_stop)
        m_stop->store(true);
    dropped.swap(m_result);
}

bool TPictureDecoder::Busy() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_busy;
}

void TPictureDecoder::Finish()
{
    {
        std::unique_lock<std::mutex> hold(m_lock);
        m_cv.wait(hold, [this] { return !m_busy || (m_result && m_resultId == m_latest); });
    }
    Deliver();
}

void TPictureDecoder::Deliver()
{
    std::optional<TDecodedPicture> result;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (!m_busy || !m_result || m_resultId != m_latest)
            return;
        result.swap(m_result);
        m_busy = false;
    }
    m_onDone(*result);
}

void TPictureDecoder::Run()
{
    std::unique_lock<std::mutex> hold(m_lock);
    for (;;) {
        m_cv.wait(hold, [this] { return m_quit || m_pending; });
        if (m_quit)
            return;
        const TPictureRequest request = std::move(*m_pending);
        m_pending.reset();
        const std::uint64_t id = m_latest;
        auto stop = std::make_shared<std::atomic<bool>>(false);
        m_stop = stop;
        hold.unlock();
        TPictureDecodeHook hook;
        {
            std::lock_guard<std::mutex> hookHold(g_hookLock);
            hook = g_hook;
        }
        if (hook)
            hook(request, *stop);
        std::optional<TDecodedPicture> result(DecodePicture(request, *stop));
        hold.lock();
        if (m_stop == stop)
            m_stop.reset();
        if (id != m_latest || m_quit) {
            // Abandoned: the picture goes here, on the worker.
            hold.unlock();
            result.reset();
            hold.lock();
            continue;
        }
        m_result.swap(result);
        m_resultId = id;
        m_cv.notify_all();
        PostMessage(m_wnd, kPictureDecoded, 0, 0);
    }
}
