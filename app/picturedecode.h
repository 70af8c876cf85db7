// Decoding the image pane's pictures away from the window's thread.
//
// A picture of tens of megapixels takes a second or more to decode; the
// window keeps answering meanwhile. DecodePicture does the work that needs
// no control (reading the file, drawing it into the bitmap the pane shows,
// standing a photo up as its camera says), on any thread; TPictureDecoder
// runs it on a worker thread of its own and hands the result to the
// user-interface thread, where the pane takes it. A later request abandons
// the earlier one: its decode ends at the decoder's next check of the stop
// flag where the decoder has one, and its result is dropped in any case.
#pragma once

#include "gui/graphics.h"
#include "gui/messages.h"
#include "imaging/vximage.h"
#include "tools/imagefunc.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

// What the pane asks for: the file, the image kind, the TIFF page and the
// image classes' format id, as the preview dispatch gives them.
struct TPictureRequest {
    std::string Path;
    int Kind = 0;
    int Page = 0;
    int FormatId = 0;
};

// Said of a bitmap whose alpha mask leaves every pixel fully transparent:
// the mask is taken as unused.
inline constexpr const char* kAlphaUnusedRemark =
    "Every pixel's alpha in the file is 0 (fully transparent); the picture is shown opaque";

// What a decode gives the pane.
struct TDecodedPicture {
    // The graphic the picture takes: the loaded GIF or BMP itself, a bitmap
    // for every other kind; null when the load failed.
    std::unique_ptr<TGraphic> Graphic;
    int Width = 0;
    int Height = 0;
    // Shown from a damaged file, and what the status bar says of it.
    bool Damaged = false;
    std::string DamageText = VXIMAGE_DAMAGED_TEXT;
    // What the status bar says of a picture from a sound file that is shown
    // otherwise than the file says; empty for most.
    std::string Remark;
    // The class library's pixel-format code and the status bar's label for
    // it (BMP and JPEG).
    std::uint8_t PixelFormatCode = 0;
    bool HasPixelFormat = false;
    std::string Label;
    int TiffPageCount = 0;
    // The TIFF file the page was read from, kept open (see SaveTiffPages).
    std::shared_ptr<TShownDocument> TiffDocument;
    // The exception that ended the load, to be handled as a viewer's.
    std::exception_ptr Error;
};

// The EXIF orientation (1 to 8) of a JPEG file; 0 when it has none or
// cannot be read.
int JpegOrientation(const std::string& path);
// Turns and mirrors a bitmap from how a camera stored it to how it is meant
// to stand (EXIF orientation 2 to 8; anything else leaves it as it is).
std::unique_ptr<TBitmap> Upright(std::unique_ptr<TBitmap> bitmap, int orientation);

// Decodes the request's file as the pane shows it. Every failure is kept in
// the result's Error. A stop flag that turns true makes the decoders that
// look at it fail early; the result then does not matter.
TDecodedPicture DecodePicture(const TPictureRequest& request, const std::atomic<bool>& stop);

// Tests: called on the worker before each decode with the request and its
// stop flag, so a test can hold a decode (empty: none).
using TPictureDecodeHook = std::function<void(const TPictureRequest&, const std::atomic<bool>&)>;
void SetPictureDecodeHook(TPictureDecodeHook hook);

// One worker thread that decodes the latest request. Start and Abandon, and
// the callback, belong to the user-interface thread.
class TPictureDecoder {
public:
    using TDoneEvent = std::function<void(TDecodedPicture&)>;
    explicit TPictureDecoder(TDoneEvent onDone);
    // Abandons what runs and waits for the worker, which stops at its
    // decoder's next check.
    ~TPictureDecoder();
    TPictureDecoder(const TPictureDecoder&) = delete;
    TPictureDecoder& operator=(const TPictureDecoder&) = delete;

    // Decodes the request; an earlier one not yet delivered is abandoned.
    // The result reaches onDone through the event loop.
    void Start(const TPictureRequest& request);
    // Abandons the request not yet delivered, if any.
    void Abandon();
    // A request is being decoded and not yet delivered.
    bool Busy() const;
    // Waits for the request being decoded and delivers its result now
    // (tests, and callers that need the picture at once).
    void Finish();

private:
    void Run();
    void Deliver();

    TDoneEvent m_onDone;
    HWND m_wnd = 0;
    mutable std::mutex m_lock;
    std::condition_variable m_cv;
    std::thread m_thread;
    bool m_quit = false;
    // Requests are numbered; only the latest one's result is delivered.
    std::uint64_t m_latest = 0;
    bool m_busy = false;
    std::optional<TPictureRequest> m_pending;
    std::shared_ptr<std::atomic<bool>> m_stop;  // the running decode's
    std::optional<TDecodedPicture> m_result;
    std::uint64_t m_resultId = 0;
};
