// The image pane on a shown main window: every kind of picture through the
// preview, the layout and zoom steps, TIFF pages, rotation and mirrors, the
// saves through the shared dialog, the page splitter and the wallpaper.
#include "app_fixture.h"

#include "app/picturedecode.h"
#include "app/preview.h"
#include "app/tools/imagefunc.h"
#include "app/tools/pagesave.h"
#include "gif/gif_bytes.h"
#include "imaging/vxfile.h"
#include "imaging/vximage.h"
#include "kernel/registry.h"
#include "rtl/clock.h"
#include "rtl/threads.h"
#include "test_support/named_temp_files.h"
#include "test_support/pnm.h"
#include "test_support/patience.h"
#include "gui/extctrls.h"
#include "gui/graphics.h"
#include "gui/jpeg.h"
#include "gui/menus.h"
#include "gui/stdctrls.h"
#include "gui/comctrls.h"

#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <csignal>
#include <fstream>
#include <cstdlib>
#include <filesystem>

#include <sys/resource.h>

namespace {

std::string ImagingFixture(const std::string& name)
{
    return std::string(VISTREL_TEST_DATA) + "/../imaging/fixtures/" + name;
}

std::string PaneFixture(const std::string& name)
{
    return std::string(VISTREL_TEST_DATA) + "/fixtures/images/" + name;
}

std::uint32_t PixelOf(const TBitmap& bitmap, int x, int y) { return bitmap.Image().pixel(x, y) & 0xFFFFFFu; }

bool SamePixels(const TBitmap& a, const TBitmap& b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return false;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            if (PixelOf(a, x, y) != PixelOf(b, x, y))
                return false;
    return true;
}

// Every channel of every pixel within tolerance levels of the reference's.
bool SamePicture(const TBitmap& a, const PnmPicture& ref, int tolerance = 0)
{
    if (a.Width() != ref.width || a.Height() != ref.height)
        return false;
    for (int y = 0; y < ref.height; ++y)
        for (int x = 0; x < ref.width; ++x)
            for (int shift : {0, 8, 16}) {
                const int ours = static_cast<int>(PixelOf(a, x, y) >> shift & 0xFF);
                const int theirs = static_cast<int>(ref.At(x, y) >> shift & 0xFF);
                if (std::abs(ours - theirs) > tolerance)
                    return false;
            }
    return true;
}

// Files may grow to `bytes` only while the object lives: a write past it
// fails, whoever runs the test.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = m_old;
        small.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_handler);
    }

private:
    struct rlimit m_old {};
    void (*m_handler)(int) = nullptr;
};

class ImagePaneTest : public AppTest {
protected:
    ImagePaneTest()
    {
        WriteDefaults();
        ShowMainWindow();
        form->SetBounds(0, 0, 1200, 900);
        QCoreApplication::processEvents();
    }

    void View(const std::string& path)
    {
        form->CurrentFile = path;
        form->ViewCurrentFile();
        form->FinishPictureDecode();
        QCoreApplication::processEvents();
    }
    std::string Panel(int i) const { return form->StatusBar1->Panel(i).Text; }
    TBitmap& Shown() const { return *form->img->Picture().Bitmap(); }

    // A picture of the size written as a BMP into the test folder.
    std::string WriteBmp(const std::string& name, int width, int height, TPixelFormat format = pf24bit)
    {
        TBitmap bitmap;
        bitmap.SetPixelFormat(format);
        bitmap.SetSize(width, height);
        // Bytes of a pattern: colours at 24 bits, palette indices at 8.
        const int bytes = format == pf24bit ? 3 : 1;
        for (int y = 0; y < height; ++y) {
            std::uint8_t* row = bitmap.ScanLine(y);
            for (int x = 0; x < width * bytes; ++x)
                row[x] = static_cast<std::uint8_t>(x * 7 + y * 13);
        }
        const std::string path = dir.Path(name);
        bitmap.SaveToFile(path);
        return path;
    }
};

// Holds the decodes of the files named so on the worker until the test lets
// them go or the decode is abandoned, and remembers whether it was.
class HeldDecodes {
public:
    explicit HeldDecodes(std::string marker) : m_marker(std::move(marker))
    {
        SetPictureDecodeHook([this](const TPictureRequest& request, const std::atomic<bool>& stop) {
            if (request.Path.find(m_marker) == std::string::npos)
                return;
            std::unique_lock<std::mutex> hold(m_lock);
            ++m_held;
            m_cv.notify_all();
            // The window sets stop without a word to this condition, so it is
            // looked at every few milliseconds.
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!m_released && !stop.load() && std::chrono::steady_clock::now() < giveUp)
                m_cv.wait_for(hold, std::chrono::milliseconds(5));
            m_stoppedWhileHeld = m_stoppedWhileHeld || stop.load();
            ++m_done;
            m_cv.notify_all();
        });
    }
    ~HeldDecodes()
    {
        Release();
        SetPictureDecodeHook({});
    }
    void Release()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_released = true;
        m_cv.notify_all();
    }
    // Waits until n decodes were held and have gone on.
    bool AwaitDone(int n)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_cv.wait_for(hold, std::chrono::seconds(30), [&] { return m_done >= n; });
    }
    bool AwaitHeld(int n)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_cv.wait_for(hold, std::chrono::seconds(30), [&] { return m_held >= n; });
    }
    bool StoppedWhileHeld()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_stoppedWhileHeld;
    }

private:
    std::string m_marker;
    std::mutex m_lock;
    std::condition_variable m_cv;
    int m_held = 0;
    int m_done = 0;
    bool m_released = false;
    bool m_stoppedWhileHeld = false;
};

void PumpEvents(int times = 20)
{
    for (int i = 0; i < times; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

TEST_F(ImagePaneTest, ShowsEveryKindWithItsSizeAndDepth)
{
    struct Case {
        const char* file;
        int kind;
        const char* label;
        const char* reference;  // "" where no netpbm reference is kept
    };
    const Case cases[] = {
        {"bmp1.bmp", 3, "1bit", "bmp1.ref.pnm"},
        {"bmp4.bmp", 3, "4bit", "bmp4.ref.pnm"},
        {"bmp8.bmp", 3, "8bit", "bmp8.ref.pnm"},
        {"bmp24.bmp", 3, "24bit", "bmp24.ref.pnm"},
        {"bmp16_555_v5.bmp", 3, "15bit", "bmp16_555_v5.ref.pnm"},
        {"bmp16_565_v5.bmp", 3, "16bit", "bmp16_565_v5.ref.pnm"},
        {"bmp32_alpha.bmp", 3, "32bit", ""},
        {"jpg_rgb.jpg", 2, "24bit", "jpg_rgb.ref.pnm"},
        {"ico4.ico", 5, "", "ico4.ref.pnm"},
        {"emf_fig2dev.emf", 6, "", ""},
        {"tif_rgb.tif", 8, "", "tif_rgb.ref.pnm"},
        {"png_rgb.png", 9, "", "png_rgb.ref.pnm"},
        {"tga24.tga", 9, "", "tga24.ref.pnm"},
        {"pcx24.pcx", 9, "", "pcx24.ref.pnm"},
        {"wbmp.wbmp", 9, "", "wbmp.ref.pnm"},
        {"jp2_rgb.jp2", 9, "", "jp2_rgb.ref.pnm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        View(ImagingFixture(c.file));
        EXPECT_EQ(FrontPreviewPanel(), "PanelImg");
        EXPECT_EQ(form->ImageKind, c.kind);
        EXPECT_EQ(Panel(0), ImagingFixture(c.file));
        EXPECT_EQ(Panel(3), c.label);
        EXPECT_EQ(Panel(4), std::to_string(Shown().Width()) + "x" + std::to_string(Shown().Height()));
        EXPECT_EQ(Panel(5), "100%");
        EXPECT_EQ(form->ToolButton35->Visible(), c.kind == 8);
        if (*c.reference) {
            // ImageMagick's references of 5- and 6-bit fields are shifted
            // up, a level from the rounded scale.
            const int tolerance = std::string(c.label) == "15bit" || std::string(c.label) == "16bit" ? 1 : 0;
            EXPECT_TRUE(SamePicture(Shown(), ReadPnmFile(ImagingFixture(c.reference)), tolerance));
        }
    }
}

TEST_F(ImagePaneTest, NetpbmNamesShowAsPictures)
{
    // A raw colour picture of a reference, and small grey and bitmap ones
    // written here (a bitmap's 1 is black).
    const std::string ppm = dir.Path("photo.ppm");
    std::filesystem::copy_file(ImagingFixture("png_rgb.ref.pnm"), ppm);
    View(ppm);
    EXPECT_EQ(FrontPreviewPanel(), "PanelImg");
    EXPECT_TRUE(SamePicture(Shown(), ReadPnmFile(ImagingFixture("png_rgb.ref.pnm"))));
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::uint32_t> pixels;
    };
    const Case cases[] = {
        {"grey.pgm", std::string("P5\n2 2\n255\n\x00\xFF\x80\x40", 15),
            {0x000000, 0xFFFFFF, 0x808080, 0x404040}},
        {"plain.pgm", "P2 2 2 255 0 255 128 64\n", {0x000000, 0xFFFFFF, 0x808080, 0x404040}},
        {"mask.pbm", "P4\n4 1\n\xA0", {0x000000, 0xFFFFFF, 0x000000, 0xFFFFFF}},
        {"colours.pam", std::string("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n\xFF\x00\x00\x00\x80\xFF", 65),
            {0xFF0000, 0x0080FF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dir.Write(c.name, c.bytes);
        View(dir.Path(c.name));
        EXPECT_EQ(FrontPreviewPanel(), "PanelImg");
        ASSERT_EQ(Shown().Width() * Shown().Height(), static_cast<int>(c.pixels.size()));
        for (size_t i = 0; i < c.pixels.size(); ++i)
            EXPECT_EQ(PixelOf(Shown(), static_cast<int>(i) % Shown().Width(), static_cast<int>(i) / Shown().Width()),
                c.pixels[i])
                << i;
    }
}

TEST_F(ImagePaneTest, AFailedLoadLeavesNoPictureOfAnotherFileOnShowAndSaysWhy)
{
    struct Case {
        const char* name;
        std::string bytes;
        const char* reason;  // after "Failed to open this file! "
    } cases[] = {
        {"broken.png", "\x89PNG\r\n\x1a\n not really", "invalid chunk type"},
        {"cut.bmp", std::string("BM\x10\0\0\0", 6), "Bitmap image is not valid"},
        // A GIF cut short after its signature.
        {"anim.gif", "GIF89a", "Premature end of data"},
        // Six bytes whose header claims 11000 x 11000 pixels.
        {"claim.wbmp", std::string("\0\0\xD5\x78\xD5\x78", 6),
            "The file is too short for a picture of 11000 x 11000 pixels"},
    };
    View(ImagingFixture("bmp24.bmp"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dir.Write(c.name, c.bytes);
        View(dir.Path(c.name));
        EXPECT_EQ(FrontPreviewPanel(), "PanelBlank");
        EXPECT_EQ(Panel(0).rfind(std::string(kFailedToOpenMessage) + " ", 0), 0u) << Panel(0);
        EXPECT_NE(Panel(0).find(c.reason), std::string::npos) << Panel(0);
    }
}

TEST_F(ImagePaneTest, AFourColourJpegShowsAsImageMagickShowsIt)
{
    // ImageMagick's CMYK file (stored as YCCK): once "Failed to open this
    // file!", it shows as ImageMagick renders it, within its rounding.
    View(ImagingFixture("jpg_cmyk.jpg"));
    EXPECT_EQ(FrontPreviewPanel(), "PanelImg");
    EXPECT_EQ(form->ImageKind, 2);
    const PnmPicture ref = ReadPnmFile(ImagingFixture("jpg_cmyk.im.ref.pnm"));
    ASSERT_EQ(Shown().Width(), ref.width);
    ASSERT_EQ(Shown().Height(), ref.height);
    int worst = 0;
    for (int y = 0; y < ref.height; ++y)
        for (int x = 0; x < ref.width; ++x)
            for (int shift = 0; shift < 24; shift += 8)
                worst = std::max(worst, std::abs(static_cast<int>((PixelOf(Shown(), x, y) >> shift) & 0xFF) -
                                                 static_cast<int>((ref.At(x, y) >> shift) & 0xFF)));
    EXPECT_LE(worst, 1);
}

TEST_F(ImagePaneTest, AFileCutShortShowsWhatItHoldsAndTheStatusBarSaysSo)
{
    // Each file cut at two thirds: shown (the rows it holds, the rest
    // black), its size in panel 4, and panel 0 says it is damaged.
    struct Case {
        const char* file;
        const char* cutName;
        int kind;
    };
    for (const Case c : {Case {"jpg_rgb.jpg", "cut.jpg", 2}, Case {"png_rgb.png", "cut.png", 9},
             Case {"tga24_rle.tga", "cut.tga", 9}, Case {"bmp8_rle8.bmp", "cut.bmp", 3},
             Case {"pnm_p6.ppm", "cut.ppm", 9}, Case {"ras24.ras", "cut.ras", 9},
             Case {"gif_lzw_code_size11.gif", "cut.gif", 1}}) {
        SCOPED_TRACE(c.file);
        std::ifstream in(ImagingFixture(c.file), std::ios::binary);
        const std::string whole {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // The whole file says nothing of the kind.
        View(ImagingFixture(c.file));
        EXPECT_EQ(Panel(0), ImagingFixture(c.file));
        const std::string size = Panel(4);
        dir.Write(c.cutName, whole.substr(0, whole.size() * 2 / 3));
        View(dir.Path(c.cutName));
        EXPECT_EQ(FrontPreviewPanel(), "PanelImg");
        EXPECT_EQ(form->ImageKind, c.kind);
        EXPECT_EQ(Panel(0), dir.Path(c.cutName) + ": The file is damaged: only part of the picture could be read");
        EXPECT_EQ(Panel(4), size);
    }
}

// A picture read whole from a file that fails a check of its own (here
// its zlib checksum) is shown and said damaged, without claiming that part
// of it is missing.
TEST_F(ImagePaneTest, APictureReadWholeFromAFileFailingItsChecksumSaysSo)
{
    View(ImagingFixture("png_wrong_adler32.png"));
    EXPECT_EQ(FrontPreviewPanel(), "PanelImg");
    EXPECT_EQ(Panel(0), ImagingFixture("png_wrong_adler32.png") +
                            ": The file is damaged: the whole picture was read, but the file does not check out");
    View(ImagingFixture("png_right_adler32.png"));
    EXPECT_EQ(Panel(0), ImagingFixture("png_right_adler32.png"));
}

// A BMP whose alpha mask leaves every pixel fully transparent is shown
// opaque, and the status bar says why it shows otherwise than the file
// says; the same file with its alpha says nothing of the kind.
TEST_F(ImagePaneTest, ABitmapWhoseAlphaClearsEveryPixelIsShownOpaqueAndSaysSo)
{
    std::ifstream in(ImagingFixture("bmp32_alpha8x4.bmp"), std::ios::binary);
    std::string clear {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::size_t pixels = static_cast<std::uint8_t>(clear[10]) | static_cast<std::size_t>(static_cast<std::uint8_t>(clear[11])) << 8;
    ASSERT_EQ(clear.size(), pixels + 8 * 4 * 4);
    for (std::size_t i = pixels + 3; i < clear.size(); i += 4)
        clear[i] = 0;
    dir.Write("clear.bmp", clear);
    View(dir.Path("clear.bmp"));
    EXPECT_EQ(FrontPreviewPanel(), "PanelImg");
    EXPECT_EQ(Panel(0), dir.Path("clear.bmp") +
                            ": Every pixel's alpha in the file is 0 (fully transparent); the picture is shown opaque");
    View(ImagingFixture("bmp32_alpha8x4.bmp"));
    EXPECT_EQ(Panel(0), ImagingFixture("bmp32_alpha8x4.bmp"));
}

// Where a GIF's last image descriptor starts: the blocks walked from the
// logical screen on, each extension and image passed over with its
// sub-blocks.
std::size_t LastGifImageStart(const std::string& gif)
{
    const auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(gif.at(at)); };
    const auto table = [&](std::uint8_t flags) { return flags & 0x80 ? 3u << ((flags & 7) + 1) : 0u; };
    const auto subBlocks = [&](std::size_t at) {
        while (byte(at) != 0)
            at += 1 + byte(at);
        return at + 1;
    };
    std::size_t at = 13 + table(byte(10)), last = 0;
    while (byte(at) != ';') {
        if (byte(at) == '!') {
            at = subBlocks(at + 2);
        } else {
            last = at;
            at = subBlocks(at + 10 + table(byte(at + 9)) + 1);
        }
    }
    return last;
}

TEST_F(ImagePaneTest, AnAnimationCutInALaterFramesHeadShowsItsFramesAndSaysSo)
{
    std::ifstream in(ImagingFixture("gif_anim3.gif"), std::ios::binary);
    const std::string whole {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    View(ImagingFixture("gif_anim3.gif"));
    const std::string size = Panel(4);
    // Cut in the descriptor of its third frame.
    dir.Write("cut.gif", whole.substr(0, LastGifImageStart(whole) + 5));
    View(dir.Path("cut.gif"));
    EXPECT_EQ(FrontPreviewPanel(), "PanelImg");
    EXPECT_EQ(form->ImageKind, 1);
    EXPECT_EQ(Panel(0), dir.Path("cut.gif") + ": The file is damaged: only part of the picture could be read");
    EXPECT_EQ(Panel(4), size);
}

TEST_F(ImagePaneTest, AGifOfAFullTableCutShortShowsThePaneWhereTheFileEnds)
{
    // ImageMagick's picture of 256 colours, each used above the cut: the
    // rows read are painted as the whole file's, the last rows, which the
    // file never reaches, show the pane's own colour.
    const auto paint = [&](TBitmap& painted) {
        form->img->PaintArea(painted, Rect(0, 0, form->img->Width(), form->img->Height()));
    };
    View(ImagingFixture("gif_full_table.gif"));
    TBitmap whole, cut;
    paint(whole);
    const TRect d = form->img->DestRect();
    ASSERT_EQ(d.Width(), 96);
    ASSERT_EQ(d.Height(), 128);
    View(ImagingFixture("gif_full_table_cut.gif"));
    EXPECT_EQ(Panel(0), ImagingFixture("gif_full_table_cut.gif") +
                            ": The file is damaged: only part of the picture could be read");
    ASSERT_EQ(form->img->DestRect(), d);
    paint(cut);
    const std::uint32_t background = ColorToRGB(form->img->Parent()->Color());
    const std::uint32_t bgr = ((background & 0xFF) << 16) | (background & 0xFF00) | ((background >> 16) & 0xFF);
    int wrong = 0;
    for (int x = 0; x < 96; ++x) {
        for (int y : {0, 1, 40})
            wrong += PixelOf(cut, d.Left + x, d.Top + y) != PixelOf(whole, d.Left + x, d.Top + y);
        for (int y : {126, 127})
            wrong += PixelOf(cut, d.Left + x, d.Top + y) != bgr;
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(ImagePaneTest, AnAnimatedGifPlaysAndStopsWhenAnotherFileIsChosen)
{
    // Two 2 x 2 frames, red then green, 10 units (120 ms) each, looping.
    ManualClock& clock = UseManualClock();
    gifbytes::Builder gif;
    gif.Header(2, 2, {{255, 0, 0}, {0, 255, 0}}).App("NETSCAPE2.0", {3, 1, 0, 0});
    gif.Gce(0, 10).Frame(0, 0, 2, 2, {0, 0, 0, 0}).Gce(0, 10).Frame(0, 0, 2, 2, {1, 1, 1, 1}).Trailer();
    dir.Write("anim.gif", gif.Str());
    View(dir.Path("anim.gif"));
    EXPECT_EQ(FrontPreviewPanel(), "PanelImg");
    EXPECT_EQ(form->ImageKind, 1);
    // What the pane shows, as the image control paints it.
    auto shown = [this] {
        TBitmap painted;
        form->img->PaintArea(painted, Rect(0, 0, form->img->Width(), form->img->Height()));
        const TRect d = form->img->DestRect();
        return PixelOf(painted, d.Left + d.Width() / 2, d.Top + d.Height() / 2);
    };
    EXPECT_EQ(shown(), 0xFF0000u) << "the first frame";
    // The frame's delay passes: the painter draws the second frame, and
    // the pane repaints with it.
    ASSERT_TRUE(AwaitClockSleepers(1)) << "the animation waits for its next frame";
    clock.Advance(120);
    WaitPatiently([&] { return shown() == 0x00FF00u; }, [] {
        CheckSynchronize();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    });
    EXPECT_EQ(shown(), 0x00FF00u) << "the second frame after its delay";
    // Another file chosen: the animation ends with its image; nothing waits
    // to draw a next frame.
    ASSERT_TRUE(AwaitClockSleepers(1));
    View(ImagingFixture("bmp24.bmp"));
    EXPECT_EQ(form->ImageKind, 3);
    EXPECT_FALSE(AwaitClockSleepers(1, 200)) << "the animation still runs";
}

TEST_F(ImagePaneTest, FitsOrCentresAndZoomsInTheTableSteps)
{
    const int boxW = form->sboximg->Width(), boxH = form->sboximg->Height();
    ASSERT_GT(boxW, 100);
    // Best fit: a small picture at its size; a large one by the smaller ratio.
    View(WriteBmp("small.bmp", boxW / 4, boxH / 6));
    EXPECT_EQ(form->ZoomFactor, 1.0f);
    EXPECT_EQ(Panel(5), "100%");
    View(WriteBmp("wide.bmp", boxW * 5 / 2, boxH));
    const float expected = std::min(static_cast<float>(boxW) / (boxW * 5 / 2), 1.0f);
    EXPECT_EQ(form->ZoomFactor, expected);
    EXPECT_EQ(Panel(5), std::to_string(std::lround(static_cast<double>(expected) * 100)) + "%");

    struct Step {
        float from;
        int direction;
        int index;  // -1: no step
        const char* panel;
    };
    const Step steps[] = {
        {0.4f, 1, 7, "50%"}, {1.0f, 0, 8, "70%"}, {50.0f, 1, -1, nullptr}, {0.01f, 0, -1, nullptr},
        {0.03f, 0, 0, "2%"}, {1.1f, 1, 10, "120%"},
        // A factor that is a step of the table goes to the next step, though
        // the table's step and the factor differ in their last bits.
        {0.1f, 0, 2, "7%"}, {0.7f, 1, 9, "100%"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.from);
        form->ZoomIndex = -1;
        form->ZoomFactor = s.from;
        form->SetStatusPanel(5, "before");
        form->ZoomImage(s.direction);
        EXPECT_EQ(form->ZoomIndex, s.index);
        EXPECT_EQ(Panel(5), s.panel ? s.panel : "before");
    }
    // At the ends of the table the index stays.
    form->ZoomIndex = 19;
    form->ZoomImage(1);
    EXPECT_EQ(form->ZoomIndex, 19);
    EXPECT_EQ(form->ZoomFactor, 50.0f);
    EXPECT_EQ(form->img->Width(), static_cast<int>(form->ImageWidth * 50.0));
    EXPECT_EQ(form->img->Cursor(), TCursor::crHandPoint);
    EXPECT_FALSE(form->sboximg->AutoScroll());

    // Actual size: one pixel wider than the pane still starts at 0 (-1 / 2
    // truncates), two pixels wider overflow and take the hand cursor.
    form->ActualSize1->Click();
    EXPECT_TRUE(form->ActualSize1->Checked());
    EXPECT_FALSE(form->AutoBestfit1->Checked());
    View(WriteBmp("one.bmp", boxW + 1, 10));
    EXPECT_EQ(form->img->Left(), 0);
    EXPECT_EQ(form->img->Cursor(), TCursor::crDefault);
    View(WriteBmp("two.bmp", boxW + 2, 10));
    EXPECT_EQ(form->img->Left(), -1);
    EXPECT_EQ(form->img->Cursor(), TCursor::crHandPoint);
    // Dragging moves the overflowing picture, kept inside the box.
    form->img->SetBounds(0, 0, boxW * 2, boxH * 2);
    form->imgMouseDown(nullptr, mbLeft, ssLeft, 50, 50);
    form->imgMouseMove(nullptr, ssLeft, 20, 30);
    EXPECT_EQ(form->img->Left(), -30);
    EXPECT_EQ(form->img->Top(), -20);
    form->imgMouseMove(nullptr, 0, 0, 0);
    EXPECT_EQ(form->img->Left(), -30);
}

TEST_F(ImagePaneTest, TiffPagesStepFromTheFirstToTheLast)
{
    View(PaneFixture("five_pages.tif"));
    EXPECT_EQ(form->EditPage->Text(), "1 / 5");
    EXPECT_TRUE(form->EditPage->Visible());
    form->ToolButton36Click(nullptr);
    form->FinishPictureDecode();
    EXPECT_EQ(form->EditPage->Text(), "1 / 5");
    for (int page = 2; page <= 5; ++page) {
        form->ToolButton35Click(nullptr);
        form->FinishPictureDecode();
        EXPECT_EQ(form->EditPage->Text(), std::to_string(page) + " / 5");
        EXPECT_EQ(Panel(4), std::to_string(7 + page) + "x" + std::to_string(5 + page));
    }
    form->ToolButton35Click(nullptr);
    form->FinishPictureDecode();
    EXPECT_EQ(form->EditPage->Text(), "5 / 5");
    EXPECT_EQ(PixelOf(Shown(), 0, 0), 0xFFFFFFu);  // the fifth page is white
    View(ImagingFixture("bmp24.bmp"));
    EXPECT_FALSE(form->EditPage->Visible());
}

// Page buttons pressed while a page loads are taken, every press, and the
// pane says which page comes. While the first page of a file loads, its
// number of pages is not known yet: the steps wait for it. Later each press
// moves on at once, leaving the page that loads behind.
TEST_F(ImagePaneTest, PageStepsPressedWhileAPageLoadsAreTakenAndSaidSo)
{
    // Page n of the file is 7 + n pixels wide and 5 + n high.
    const std::string tiff = dir.Path("held_pages.tif");
    std::filesystem::copy_file(PaneFixture("five_pages.tif"), tiff);
    {
        HeldDecodes held("held_pages");
        form->CurrentFile = tiff;
        form->ViewCurrentFile();
        ASSERT_TRUE(held.AwaitHeld(1));
        PumpEvents();
        ASSERT_TRUE(form->ToolButton35->Visible());
        ASSERT_TRUE(form->ToolButton35->Enabled());
        EXPECT_EQ(form->EditPage->Text(), "1 / ...");
        for (int press = 0; press < 3; ++press)
            form->ToolButton35->Click();
        EXPECT_EQ(form->ImageLoading->Caption(), "Loading page 1... then page 4");
        EXPECT_EQ(form->EditPage->Text(), "1 / ...");
        held.Release();
        form->FinishPictureDecode();
        form->FinishPictureDecode();
    }
    PumpEvents();
    EXPECT_EQ(form->EditPage->Text(), "4 / 5");
    EXPECT_EQ(Panel(4), "11x9");

    {
        HeldDecodes held("held_pages");
        form->ToolButton36->Click();
        ASSERT_TRUE(held.AwaitHeld(1));
        EXPECT_EQ(form->EditPage->Text(), "3 / 5");
        EXPECT_EQ(form->ImageLoading->Caption(), "Loading page 3 of 5...");
        // Two more, and one past the first page, which goes nowhere.
        for (int press = 0; press < 3; ++press)
            form->ToolButton36->Click();
        EXPECT_EQ(form->EditPage->Text(), "1 / 5");
        EXPECT_EQ(form->ImageLoading->Caption(), "Loading page 1 of 5...");
        ASSERT_TRUE(held.AwaitDone(1));
        EXPECT_TRUE(held.StoppedWhileHeld()) << "the page left behind is abandoned";
        held.Release();
        form->FinishPictureDecode();
    }
    PumpEvents();
    EXPECT_EQ(form->EditPage->Text(), "1 / 5");
    EXPECT_EQ(Panel(4), "8x6");
    EXPECT_FALSE(form->ImageLoading->Visible());

    // A file chosen anew forgets the steps and the pages of the last one.
    HeldDecodes held("held_pages");
    form->CurrentFile = tiff;
    form->ViewCurrentFile();
    ASSERT_TRUE(held.AwaitHeld(1));
    EXPECT_EQ(form->EditPage->Text(), "1 / ...");
    EXPECT_EQ(form->ImageLoading->Caption(), "Loading page 1...");
    held.Release();
    form->FinishPictureDecode();
    EXPECT_EQ(form->EditPage->Text(), "1 / 5");
}

TEST_F(ImagePaneTest, RotationsAndMirrorsMoveThePixels)
{
    View(ImagingFixture("bmp24.bmp"));
    TBitmap original;
    original.Assign(Shown());
    const int w = original.Width(), h = original.Height();
    const std::string across = std::to_string(w) + "x" + std::to_string(h);
    const std::string turned = std::to_string(h) + "x" + std::to_string(w);
    EXPECT_EQ(Panel(4), across);
    form->rorateClick(nullptr);
    EXPECT_EQ(Shown().Width(), h);
    EXPECT_EQ(form->ImageWidth, h);
    EXPECT_EQ(Panel(4), turned);
    EXPECT_EQ(PixelOf(Shown(), h - 1, 0), PixelOf(original, 0, 0));
    form->rotateleftClick(nullptr);
    EXPECT_TRUE(SamePixels(Shown(), original));
    EXPECT_EQ(form->ImageWidth, w);
    EXPECT_EQ(Panel(4), across);

    form->leftrightmirrorClick(nullptr);
    EXPECT_EQ(PixelOf(Shown(), 0, 0), PixelOf(original, w - 1, 0));
    form->updownmirrorClick(nullptr);
    EXPECT_EQ(PixelOf(Shown(), 0, 0), PixelOf(original, w - 1, h - 1));
    form->updownmirrorClick(nullptr);
    form->leftrightmirrorClick(nullptr);
    EXPECT_TRUE(SamePixels(Shown(), original));
    EXPECT_EQ(Panel(4), across);

    // A picture with alpha keeps it through a turn and a mirror, each
    // pixel's alpha moving with its colour.
    View(ImagingFixture("bmp32_alpha8x4.bmp"));
    ASSERT_TRUE(Shown().AlphaChannel());
    original.Assign(Shown());
    // The top row's second pixel is 16 % opaque: turned right it is the
    // second row's last, mirrored then its first.
    const std::uint8_t alpha = original.ScanLine(0)[4 + 3];
    ASSERT_EQ(alpha, 41);
    form->rorateClick(nullptr);
    ASSERT_TRUE(Shown().AlphaChannel());
    EXPECT_EQ(Shown().ScanLine(1)[4 * (original.Height() - 1) + 3], alpha);
    form->leftrightmirrorClick(nullptr);
    EXPECT_TRUE(Shown().AlphaChannel());
    EXPECT_EQ(Shown().ScanLine(1)[3], alpha);

    // A 4-bit picture turns through its indices and keeps its colours.
    View(ImagingFixture("bmp4.bmp"));
    original.Assign(Shown());
    form->rotateleftClick(nullptr);
    EXPECT_EQ(Panel(4), std::to_string(original.Height()) + "x" + std::to_string(original.Width()));
    EXPECT_EQ(Shown().PixelFormat(), pf4bit);
    EXPECT_EQ(PixelOf(Shown(), 0, 0), PixelOf(original, original.Width() - 1, 0));
    form->rorateClick(nullptr);
    EXPECT_TRUE(SamePixels(Shown(), original));
}

TEST_F(ImagePaneTest, TheEightBitFastRotationPlacesPixelsAndKeepsThePalette)
{
    View(WriteBmp("p8.bmp", 200, 100, pf8bit));
    ASSERT_EQ(Shown().PixelFormat(), pf8bit);
    TBitmap original;
    original.Assign(Shown());
    form->RotateImageFast(3, 2);
    EXPECT_EQ(Shown().Width(), 100);
    EXPECT_EQ(Shown().Height(), 200);
    EXPECT_EQ(Shown().ScanLine(0)[99], original.ScanLine(0)[0]);
    EXPECT_EQ(PixelOf(Shown(), 99, 0), PixelOf(original, 0, 0));
    form->RotateImageFast(3, 1);
    form->RotateImageFast(3, 1);
    EXPECT_EQ(Shown().ScanLine(0)[0], original.ScanLine(0)[199]);
    EXPECT_EQ(PixelOf(Shown(), 0, 0), PixelOf(original, 199, 0));
}

TEST_F(ImagePaneTest, AStillGifShowsThePaneThroughItsTransparencyAndTakesNoRotationMirrorOrSave)
{
    // A 4 x 2 GIF whose index 0 is transparent: its left half.
    gifbytes::Builder gif;
    gif.Header(4, 2, {{0, 0, 0}, {255, 0, 0}}).Gce(0, 0, 0).Frame(0, 0, 4, 2, {0, 0, 1, 1, 0, 0, 1, 1}).Trailer();
    dir.Write("still.gif", gif.Str());
    View(dir.Path("still.gif"));
    EXPECT_EQ(FrontPreviewPanel(), "PanelImg");
    EXPECT_EQ(form->ImageKind, 1);
    EXPECT_EQ(Panel(4), "4x2");
    EXPECT_EQ(Panel(3), "");
    ASSERT_TRUE(form->img->Picture().Graphic());
    EXPECT_EQ(form->img->Picture().Graphic()->Width(), 4);

    TBitmap painted;
    const TRect d = form->img->DestRect();
    form->img->PaintArea(painted, Rect(0, 0, form->img->Width(), form->img->Height()));
    const std::uint32_t background = ColorToRGB(form->img->Parent()->Color());
    const auto bgr = [](std::uint32_t c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); };
    EXPECT_EQ(PixelOf(painted, d.Left, d.Top), bgr(background));
    EXPECT_EQ(PixelOf(painted, d.Left + d.Width() - 1, d.Top), 0xFF0000u);

    for (TControl* c : {static_cast<TControl*>(form->rorate), static_cast<TControl*>(form->rotateleft),
             static_cast<TControl*>(form->leftrightmirror), static_cast<TControl*>(form->updownmirror)})
        EXPECT_FALSE(c->Enabled());
    EXPECT_FALSE(form->SaveasaJPEG1->Enabled());
    EXPECT_FALSE(form->SaveasaBMP1->Enabled());
    EXPECT_FALSE(form->SetWallPaper1->Enabled());
    View(ImagingFixture("bmp24.bmp"));
    EXPECT_TRUE(form->rorate->Enabled());
    EXPECT_TRUE(form->SaveasaBMP1->Enabled());
}

TEST_F(ImagePaneTest, EveryTransparentPictureShowsThePaneBehindIt)
{
    // PNG, Targa and JPEG 2000 through the image classes, a 32-bit BMP, two
    // icons' masks: each painted pixel is the picture's colour over the
    // pane's, as much as its alpha says (a GIF's transparency likewise, in
    // the test above), where the PNG once showed white and the BMP grey.
    const std::uint32_t background = ColorToRGB(form->img->Parent()->Color());
    const int bg[3] = {static_cast<int>(background & 0xFF), static_cast<int>((background >> 8) & 0xFF),
                       static_cast<int>((background >> 16) & 0xFF)};
    for (const auto& [file, reference] : {std::pair {"png_rgba.png", "png_rgba.ref.pam"},
             std::pair {"png_ga8.png", "png_ga8.ref.pam"}, std::pair {"tga32_alpha.tga", "tga32_alpha.ref.pam"},
             std::pair {"jp2_rgba.jp2", "jp2_rgba.ref.pam"}, std::pair {"bmp32_alpha.bmp", "bmp32_alpha.ref.pam"},
             std::pair {"ico1_mask_both_colours.ico", "ico1_mask_both_colours.ref.pam"},
             // The mask clears pixels stored white, which drawn through it
             // would invert what lies behind.
             std::pair {"ico24_and_mask.ico", "ico24_and_mask.ref.pam"}}) {
        SCOPED_TRACE(file);
        View(ImagingFixture(file));
        ASSERT_EQ(FrontPreviewPanel(), "PanelImg");
        std::vector<std::uint8_t> alpha;
        const PnmPicture ref = ReadPnmFile(ImagingFixture(reference), &alpha);
        ASSERT_EQ(alpha.size(), ref.pixels.size());
        const TRect d = form->img->DestRect();
        ASSERT_EQ(d.Width(), ref.width);
        TBitmap painted;
        form->img->PaintArea(painted, Rect(0, 0, form->img->Width(), form->img->Height()));
        int seeThrough = 0, worst = 0;
        for (int y = 0; y < ref.height; ++y)
            for (int x = 0; x < ref.width; ++x) {
                const int a = alpha[static_cast<std::size_t>(y) * ref.width + x];
                seeThrough += a < 255;
                const std::uint32_t shown = PixelOf(painted, d.Left + x, d.Top + y);
                for (int k = 0; k < 3; ++k) {
                    const int colour = static_cast<int>((ref.At(x, y) >> (16 - 8 * k)) & 0xFF);
                    const int want = (colour * a + bg[k] * (255 - a) + 127) / 255;
                    worst = std::max(worst, std::abs(static_cast<int>((shown >> (16 - 8 * k)) & 0xFF) - want));
                }
            }
        EXPECT_GT(seeThrough, 0);
        EXPECT_LE(worst, 2);
        // A JPEG copy, which holds no transparency, lays the picture over
        // white, the colour the copy showed before it kept its alpha.
        prompts->PushText(dir.Path("flat"));
        form->SaveasaJPEG1Click(nullptr);
        const PnmPicture jpeg = ReadPnmBytes(CommandOutput("djpeg -pnm '" + dir.Path("flat.jpg") + "'"));
        ASSERT_EQ(jpeg.width, ref.width);
        int clear = 0, dark = 0;
        for (int y = 0; y < ref.height; ++y)
            for (int x = 0; x < ref.width; ++x) {
                if (alpha[static_cast<std::size_t>(y) * ref.width + x] >= 32)
                    continue;
                ++clear;
                for (int k = 0; k < 3; ++k)
                    dark += ((jpeg.At(x, y) >> (8 * k)) & 0xFF) < 190;
            }
        EXPECT_GT(clear, 0);
        EXPECT_EQ(dark, 0);
        std::remove(dir.Path("flat.jpg").c_str());
    }
}

// A GIF with no colour table at all, which the format allows, is shown
// with every index black, as the image classes and the peers show index 0,
// where the pane painted only its own background with no word.
TEST_F(ImagePaneTest, AGifWithoutColourTablesShowsItsPixelsBlack)
{
    gifbytes::Builder gif;
    gif.Header(2, 2).Frame(0, 0, 2, 2, {0, 1, 1, 0}).Trailer();
    dir.Write("bare.gif", gif.Str());
    View(dir.Path("bare.gif"));
    EXPECT_EQ(FrontPreviewPanel(), "PanelImg");
    TBitmap painted;
    form->img->PaintArea(painted, Rect(0, 0, form->img->Width(), form->img->Height()));
    const TRect d = form->img->DestRect();
    ASSERT_NE(ColorToRGB(form->img->Parent()->Color()) & 0xFFFFFF, 0u);
    EXPECT_EQ(PixelOf(painted, d.Left, d.Top), 0u);
    EXPECT_EQ(PixelOf(painted, d.Right - 1, d.Top), 0u);
}

TEST_F(ImagePaneTest, SavesAsJpegAndBmpWholeOrNotAtAll)
{
    View(ImagingFixture("bmp24.bmp"));
    prompts->PushText(dir.Path("copy"));
    form->SaveasaJPEG1Click(nullptr);
    EXPECT_EQ(prompts->asked.back().caption, "Save as a JPEG");
    EXPECT_EQ(prompts->asked.back().text, "JPEG images(*.jpg,*.jpeg)|*.jpg;*.jpeg");
    const PnmPicture jpeg = ReadPnmBytes(CommandOutput("djpeg -pnm '" + dir.Path("copy.jpg") + "'"));
    EXPECT_EQ(jpeg.width, Shown().Width());
    EXPECT_EQ(jpeg.height, Shown().Height());

    prompts->PushText(dir.Path("copy"));
    form->SaveasaBMP1Click(nullptr);
    EXPECT_EQ(prompts->asked.back().caption, "Save as a BMP");
    EXPECT_TRUE(SamePicture(Shown(), ReadPnmBytes(CommandOutput("bmptopnm '" + dir.Path("copy.bmp") + "' 2>/dev/null"))));

    // A save that fails part-way leaves the file it would have replaced.
    dir.Write("keep.jpg", "old");
    dir.Write("keep.bmp", "old");
    View(WriteBmp("big.bmp", 300, 300));
    {
        FileSizeLimit limit(200);
        prompts->PushText(dir.Path("keep.jpg"));
        prompts->PushButton(IDYES);
        EXPECT_THROW(form->SaveasaJPEG1Click(nullptr), Exception);
        prompts->PushText(dir.Path("keep.bmp"));
        prompts->PushButton(IDYES);
        EXPECT_THROW(form->SaveasaBMP1Click(nullptr), Exception);
    }
    EXPECT_EQ(dir.Read("keep.jpg"), "old");
    EXPECT_EQ(dir.Read("keep.bmp"), "old");
}

TEST_F(ImagePaneTest, SplitsATiffIntoOneFileAPage)
{
    TempDir out;
    View(ImagingFixture("tif_pages.tif"));
    prompts->PushText(out.Root());
    form->ToolButton39Click(nullptr);
    form->FinishPageSave();
    EXPECT_EQ(prompts->asked.front().caption, "Select a directory to save the files:");
    EXPECT_EQ(prompts->asked.back().text, "3 files saved!");
    EXPECT_EQ(out.Names(), (std::vector<std::string> {"tif_pages_page_1.tif", "tif_pages_page_2.tif",
                               "tif_pages_page_3.tif"}));
    for (int p = 0; p < 3; ++p) {
        const std::string info = CommandOutput("tiffinfo '" + out.Path("tif_pages_page_" + std::to_string(p + 1) + ".tif") + "' 2>&1");
        EXPECT_NE(info.find("Compression Scheme:"), std::string::npos) << info;
        const PnmPicture ref = ReadPnmFile(ImagingFixture("tif_pages_" + std::to_string(p) + ".ref.pnm"));
        EXPECT_NE(info.find("Image Width: " + std::to_string(ref.width) + " "), std::string::npos) << info;
    }
    prompts->asked.clear();

    // A damaged second page ends the walk after the first, and the report
    // says why.
    TempDir damaged;
    prompts->PushText(damaged.Root());
    SaveTiffPages(PaneFixture("damaged_page2.tif"), 3);
    EXPECT_EQ(prompts->asked.back().text.rfind("1 files saved!\nPage 2 could not be read: ", 0), 0u)
        << prompts->asked.back().text;
    EXPECT_EQ(damaged.Names(), std::vector<std::string> {"damaged_page2_page_1.tif"});

    // Pages that cannot be written are not counted, leave nothing and are
    // named with the reason.
    TempDir full;
    prompts->PushText(full.Root());
    {
        FileSizeLimit limit(50);
        SaveTiffPages(ImagingFixture("tif_pages.tif"), 3);
    }
    const std::string report = prompts->asked.back().text;
    EXPECT_EQ(report.rfind("0 files saved!\nPage 1 could not be written: Cannot create file \"" + full.Path("tif_pages_page_1.tif"), 0), 0u) << report;
    EXPECT_NE(report.find("\nPage 3 could not be written: "), std::string::npos) << report;
    EXPECT_TRUE(full.Names().empty());

    // A cancelled folder dialog does nothing.
    prompts->PushCancel();
    const std::size_t asked = prompts->asked.size();
    SaveTiffPages(ImagingFixture("tif_pages.tif"), 3);
    EXPECT_EQ(prompts->asked.size(), asked + 1);
}

TEST_F(ImagePaneTest, SavePagesWritesTheDocumentShownOrAsksWhenItWasWritten)
{
    // The pages come from the file shown, even once another program has
    // put a picture of one page at its name; a file written in place since
    // it was shown is named in a question, and No saves nothing.
    const std::string onePage = WriteBmp("one.bmp", 50, 50);
    VxImage small(0);
    ASSERT_TRUE(small.Load(onePage.c_str(), VXFMT_BMP));
    ASSERT_TRUE(small.Save(dir.Path("one.tif").c_str(), VXFMT_TIF));
    const std::string shown = dir.Path("shown.tif");
    std::filesystem::copy_file(ImagingFixture("tif_pages.tif"), shown);
    View(shown);
    ASSERT_EQ(form->TiffPageCount, 3);
    std::filesystem::rename(dir.Path("one.tif"), shown);

    TempDir out;
    prompts->PushText(out.Root());
    form->ToolButton39Click(nullptr);
    form->FinishPageSave();
    EXPECT_EQ(prompts->asked.back().text, "3 files saved!");
    ASSERT_EQ(out.Names().size(), 3u);
    for (int p = 0; p < 3; ++p) {
        VxImage page(0);
        ASSERT_TRUE(page.Load(out.Path("shown_page_" + std::to_string(p + 1) + ".tif").c_str(), VXFMT_TIF));
        const PnmPicture ref = ReadPnmFile(ImagingFixture("tif_pages_" + std::to_string(p) + ".ref.pnm"));
        ASSERT_EQ(static_cast<int>(page.GetWidth()), ref.width);
        ASSERT_EQ(static_cast<int>(page.GetHeight()), ref.height);
        int wrong = 0;
        for (int y = 0; y < ref.height; ++y)
            for (int x = 0; x < ref.width; ++x) {
                const RGBQUAD c = page.GetPixelColor(x, ref.height - 1 - y, false);
                wrong += ((std::uint32_t {c.rgbRed} << 16) | (c.rgbGreen << 8) | c.rgbBlue) != ref.At(x, y);
            }
        EXPECT_EQ(wrong, 0) << p;
    }

    // Written in place: the file shown is another now.
    std::filesystem::remove(shown);
    std::filesystem::copy_file(ImagingFixture("tif_pages.tif"), shown);
    View(shown);
    {
        VxImage again(0);
        ASSERT_TRUE(again.Load(onePage.c_str(), VXFMT_BMP));
        VxMemFile encoded;
        ASSERT_TRUE(encoded.Open() && again.Encode(&encoded, VXFMT_TIF));
        std::ofstream(shown, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(encoded.GetBuffer(false)), encoded.Size());
    }
    TempDir declined;
    prompts->asked.clear();
    prompts->PushButton(IDNO);
    form->ToolButton39Click(nullptr);
    form->FinishPageSave();
    ASSERT_EQ(prompts->asked.size(), 1u);
    EXPECT_NE(prompts->asked.back().text.find(shown + " has been changed since it was shown"), std::string::npos);
    EXPECT_TRUE(declined.Names().empty());
    EXPECT_TRUE(out.Names().size() == 3u);

    // Yes saves the one page the file holds now.
    TempDir now;
    prompts->PushButton(IDYES);
    prompts->PushText(now.Root());
    form->ToolButton39Click(nullptr);
    form->FinishPageSave();
    EXPECT_EQ(prompts->asked.back().text, "1 files saved!");
    EXPECT_EQ(now.Names(), std::vector<std::string> {"shown_page_1.tif"});
}

TEST_F(ImagePaneTest, PageFilesOfTheSameNameAreReplacedOnlyOnYes)
{
    TempDir out;
    const std::string tiff = ImagingFixture("tif_pages.tif");
    const std::string second = out.Path("tif_pages_page_2.tif");
    const std::string question = "\"" + second + "\" already exists.\nDo you want to replace it?";
    constexpr int kReturnKey = -1;
    struct Case {
        const char* name;
        int answer;
        const char* report;
        std::vector<std::string> names;
        bool replaced;
    } cases[] = {
        {"No keeps that file and saves the other pages", IDNO,
            "2 files saved!\n1 page was not saved: the file already there was kept.",
            {"tif_pages_page_1.tif", "tif_pages_page_2.tif", "tif_pages_page_3.tif"}, false},
        {"Return answers No", kReturnKey, "2 files saved!\n1 page was not saved: the file already there was kept.",
            {"tif_pages_page_1.tif", "tif_pages_page_2.tif", "tif_pages_page_3.tif"}, false},
        {"Cancel keeps it and stops", IDCANCEL, "1 files saved!", {"tif_pages_page_1.tif", "tif_pages_page_2.tif"}, false},
        {"Yes replaces it", IDYES, "3 files saved!",
            {"tif_pages_page_1.tif", "tif_pages_page_2.tif", "tif_pages_page_3.tif"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(out.Root());
        std::filesystem::create_directories(out.Root());
        out.Write("tif_pages_page_2.tif", "the user's file");
        prompts->asked.clear();
        prompts->PushText(out.Root());
        c.answer == kReturnKey ? prompts->PushReturn() : prompts->PushButton(c.answer);
        SaveTiffPages(tiff, 3);
        ASSERT_EQ(prompts->asked.size(), 3u);
        EXPECT_EQ(prompts->asked[1].text, question);
        EXPECT_EQ(prompts->asked[1].caption, "Save pages to files");
        EXPECT_EQ(prompts->asked[1].flags & 0xF, MB_YESNOCANCEL);
        EXPECT_EQ(prompts->asked[2].text, c.report);
        EXPECT_EQ(out.Names(), c.names);
        if (c.replaced) {
            const PnmPicture ref = ReadPnmFile(ImagingFixture("tif_pages_1.ref.pnm"));
            EXPECT_NE(CommandOutput("tiffinfo '" + second + "' 2>&1").find("Image Width: " + std::to_string(ref.width) + " "),
                std::string::npos);
        } else {
            EXPECT_EQ(out.Read("tif_pages_page_2.tif"), "the user's file");
        }
    }
}

namespace {

// Holds the page saves' writes into one page's file once it has begun, until
// the save is stopped or the test lets it go, and remembers whether it was
// stopped meanwhile.
class HeldPageWrites {
public:
    explicit HeldPageWrites(int page) : m_state(std::make_shared<State>())
    {
        // The hook shares the state: a worker let go at the end of a test
        // may still be leaving it after this object is gone.
        SetPageSaveWriteHook([state = m_state, page](int p, std::uint64_t written, const std::atomic<bool>& stop) {
            if (p != page || written == 0)
                return;
            std::unique_lock<std::mutex> hold(state->lock);
            state->held = true;
            state->cv.notify_all();
            const auto giveUp = std::chrono::steady_clock::now() + kPatience;
            while (!state->released && !stop.load() && std::chrono::steady_clock::now() < giveUp)
                state->cv.wait_for(hold, std::chrono::milliseconds(5));
            state->stopped = state->stopped || stop.load();
        });
    }
    ~HeldPageWrites()
    {
        Release();
        SetPageSaveWriteHook({});
    }
    void Release()
    {
        std::lock_guard<std::mutex> hold(m_state->lock);
        m_state->released = true;
        m_state->cv.notify_all();
    }
    bool Held()
    {
        std::lock_guard<std::mutex> hold(m_state->lock);
        return m_state->held;
    }
    bool Stopped()
    {
        std::lock_guard<std::mutex> hold(m_state->lock);
        return m_state->stopped;
    }

private:
    struct State {
        std::mutex lock;
        std::condition_variable cv;
        bool held = false;
        bool released = false;
        bool stopped = false;
    };
    std::shared_ptr<State> m_state;
};

} // namespace

// The pages are read and written on a worker. Held in the middle of the
// second page's file, the window goes on answering (a timer of the test
// keeps firing), the progress window says which page is written, and the
// page's file stands under no name yet; Cancel drops it, so that no page
// file stands cut or empty under its name, and the report says where the
// save stopped. The window's close likewise stops a save and reports nothing.
TEST_F(ImagePaneTest, PagesAreSavedBesideTheWindowAndAStoppedSaveLeavesNoPageFileCut)
{
    const std::string tiff = dir.Path("pages.tif");
    std::filesystem::copy_file(ImagingFixture("tif_pages.tif"), tiff);
    View(tiff);
    WithEachKindOfTemporaryFile([&] {
        TempDir out;
        {
            HeldPageWrites held(1);
            prompts->PushText(out.Root());
            form->ToolButton39Click(nullptr);
            ASSERT_TRUE(WaitPatiently([&] { return held.Held(); }, [] { PumpEvents(1); }));
            int ticks = 0;
            QTimer timer;
            QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
            timer.start(1);
            ASSERT_TRUE(WaitPatiently([&] { return ticks >= 20; }, [] { PumpEvents(1); }));
            timer.stop();

            TPageSave* save = form->PageSave();
            ASSERT_NE(save, nullptr);
            EXPECT_TRUE(save->Running());
            EXPECT_TRUE(save->Window()->Visible());
            EXPECT_EQ(save->PageLabel()->Caption(), "Page 2 of 3: pages_page_2.tif");
            EXPECT_EQ(save->StageLabel()->Caption().rfind("Writing the page: ", 0), 0u) << save->StageLabel()->Caption();
            EXPECT_EQ(save->Bar()->Position(), 3);
            // What a kill now would leave: the first page whole, the second
            // under no name or a hidden one.
            for (const std::string& name : out.Names())
                EXPECT_TRUE(name == "pages_page_1.tif" || name.front() == '.') << name;

            QTest::mouseClick(save->CancelButton()->Widget(), Qt::LeftButton);
            EXPECT_EQ(save->StageLabel()->Caption(), "Stopping...");
            EXPECT_FALSE(save->CancelButton()->Enabled());
            form->FinishPageSave();
            EXPECT_TRUE(held.Stopped());
            EXPECT_FALSE(save->Running());
            EXPECT_FALSE(save->Window()->Visible());
        }
        EXPECT_EQ(prompts->asked.back().text,
            "1 files saved!\nThe save was stopped at page 2: it and the pages after it were not saved.");
        EXPECT_EQ(out.Names(), std::vector<std::string> {"pages_page_1.tif"});
        VxImage first(0);
        EXPECT_TRUE(first.Load(out.Path("pages_page_1.tif").c_str(), VXFMT_TIF)) << first.GetLastError();
    });

    // The window closed in the middle of the first page: the save ends with
    // it, leaving nothing and saying nothing.
    TempDir closing;
    HeldPageWrites held(0);
    prompts->PushText(closing.Root());
    const std::size_t asked = prompts->asked.size();
    form->ToolButton39Click(nullptr);
    ASSERT_TRUE(WaitPatiently([&] { return held.Held(); }, [] { PumpEvents(1); }));
    delete form;
    form = nullptr;
    EXPECT_TRUE(held.Stopped());
    EXPECT_TRUE(closing.Names().empty());
    EXPECT_EQ(prompts->asked.size(), asked + 1) << "nothing but the folder";
}

namespace {

// The environment of one wallpaper test: the XDG folders in the test
// folder, gsettings writing a key file there, PATH as given.
class WallpaperEnvironment {
public:
    WallpaperEnvironment(const TempDir& dir, const std::string& path)
    {
        Set("XDG_CONFIG_HOME", dir.Path("config"));
        Set("XDG_DATA_HOME", dir.Path("data with a long name/" + std::string(120, 'd') + "/" + std::string(120, 'e')));
        Set("GSETTINGS_BACKEND", "keyfile");
        Set("PATH", path);
    }
    ~WallpaperEnvironment()
    {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it)
            if (it->second.first)
                ::setenv(it->first.c_str(), it->second.second.c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
    }

    void Set(const std::string& name, const std::string& value)
    {
        Save(name);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    void Unset(const std::string& name)
    {
        Save(name);
        ::unsetenv(name.c_str());
    }

private:
    void Save(const std::string& name)
    {
        const char* old = std::getenv(name.c_str());
        m_saved.emplace_back(name, std::make_pair(old != nullptr, old ? std::string(old) : std::string()));
    }
    std::vector<std::pair<std::string, std::pair<bool, std::string>>> m_saved;
};

bool HasDesktopSettings()
{
    return !CommandOutput("command -v gsettings").empty()
        && !CommandOutput("gsettings list-keys org.gnome.desktop.background 2>/dev/null").empty();
}

std::string SystemPath() { return std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"; }

std::string Gsettings(const std::string& key)
{
    std::string v = CommandOutput("gsettings get org.gnome.desktop.background " + key + " 2>/dev/null");
    while (!v.empty() && v.back() == '\n')
        v.pop_back();
    return v;
}

} // namespace

TEST_F(ImagePaneTest, SetsTheWallpaperInEachStyle)
{
    if (!HasDesktopSettings())
        GTEST_SKIP() << "gsettings or the desktop background's schema is not installed";
    View(ImagingFixture("bmp24.bmp"));
    WallpaperEnvironment env(dir, SystemPath());
    struct Case {
        TMenuItem* item;
        const char* options;
        const char* tile;
        const char* style;
    };
    const Case cases[] = {
        {form->Centered1, "'centered'", "0", "0"},
        {form->Streched1, "'stretched'", "0", "2"},
        {form->Tiled1, "'wallpaper'", "1", "0"},
    };
    // The data folder's path is longer than 255 characters: it is kept whole.
    const std::string bitmap = std::string(std::getenv("XDG_DATA_HOME")) + "/vistrel/" + kWallpaperFileName;
    ASSERT_GT(bitmap.size(), 255u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        c.item->Click();
        EXPECT_EQ(Gsettings("picture-options"), c.options);
        EXPECT_EQ(Gsettings("picture-uri").substr(0, 8), "'file://");
        EXPECT_NE(Gsettings("picture-uri-dark").find(kWallpaperFileName), std::string::npos);
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey("Control Panel\\Desktop", false));
        EXPECT_EQ(reg.ReadString("WallPaper"), bitmap);
        EXPECT_EQ(reg.ReadString("TileWallPaper"), c.tile);
        EXPECT_EQ(reg.ReadString("WallPaperStyle"), c.style);
    }
    TBitmap written;
    written.LoadFromFile(bitmap);
    EXPECT_TRUE(SamePixels(written, Shown()));
}

TEST_F(ImagePaneTest, WithoutGsettingsOnlyTheBitmapAndTheValuesAreWritten)
{
    View(ImagingFixture("bmp24.bmp"));
    WallpaperEnvironment env(dir, dir.Path("no-programs"));
    // A picture holding another kind of graphic gives it up for an empty bitmap.
    auto icon = std::make_unique<TIcon>();
    icon->LoadFromFile(ImagingFixture("ico4.ico"));
    form->img->Picture().SetGraphic(std::move(icon));
    form->Centered1->Click();
    const std::string bitmap = std::string(std::getenv("XDG_DATA_HOME")) + "/vistrel/" + kWallpaperFileName;
    EXPECT_TRUE(std::filesystem::exists(bitmap));
    EXPECT_NE(dynamic_cast<TBitmap*>(form->img->Picture().Graphic()), nullptr);
    EXPECT_TRUE(form->img->Picture().Bitmap()->Empty());
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Control Panel\\Desktop", false));
    EXPECT_EQ(reg.ReadString("WallPaper"), bitmap);
    EXPECT_FALSE(std::filesystem::exists(dir.Path("config/glib-2.0")));
    // It says why nothing was set.
    EXPECT_EQ(prompts->asked.back().text,
        "The wallpaper could not be set.\nThe desktop's settings tool (gsettings) is not installed.");
}

TEST_F(ImagePaneTest, WithoutASessionBusTheWallpaperSaysItWasNotSet)
{
    if (!HasDesktopSettings())
        GTEST_SKIP() << "gsettings or the desktop background's schema is not installed";
    View(ImagingFixture("bmp24.bmp"));
    WallpaperEnvironment env(dir, SystemPath());
    // The settings go through the settings service, which no session bus
    // reaches: gsettings says nothing and keeps nothing.
    env.Set("GSETTINGS_BACKEND", "dconf");
    env.Unset("DBUS_SESSION_BUS_ADDRESS");
    env.Unset("DISPLAY");
    env.Set("XDG_RUNTIME_DIR", dir.Path("runtime"));
    std::filesystem::create_directories(dir.Path("runtime"));
    prompts->asked.clear();
    form->Centered1->Click();
    ASSERT_FALSE(prompts->asked.empty());
    EXPECT_EQ(prompts->asked.back().text,
        "The wallpaper could not be set.\nThere is no session bus (D-Bus) to reach the desktop's settings through.");
    // The bitmap was written all the same.
    EXPECT_TRUE(std::filesystem::exists(std::string(std::getenv("XDG_DATA_HOME")) + "/vistrel/" + kWallpaperFileName));
}

TEST_F(ImagePaneTest, TheWallpaperReplacesALinkUnderItsNameNotWhatItPointsAt)
{
    if (!HasDesktopSettings())
        GTEST_SKIP() << "gsettings or the desktop background's schema is not installed";
    View(ImagingFixture("bmp24.bmp"));
    WallpaperEnvironment env(dir, SystemPath());
    const std::string folder = std::string(std::getenv("XDG_DATA_HOME")) + "/vistrel/";
    std::filesystem::create_directories(folder);
    dir.Write("photo.bmp", "the user's picture");
    std::filesystem::create_symlink(dir.Path("photo.bmp"), folder + kWallpaperFileName);
    prompts->asked.clear();
    form->Centered1->Click();
    EXPECT_TRUE(prompts->asked.empty());
    EXPECT_EQ(dir.Read("photo.bmp"), "the user's picture");
    EXPECT_FALSE(std::filesystem::is_symlink(folder + kWallpaperFileName));
    TBitmap written;
    written.LoadFromFile(folder + kWallpaperFileName);
    EXPECT_TRUE(SamePixels(written, Shown()));
}

TEST(PngDibLoader, ReadsEveryColourTypeIntoAPackedDib)
{
    struct Case {
        const char* file;
        int bits;
        std::uint32_t entries;
        const char* reference = nullptr;
    };
    // 16-bit samples come to 8 bits rounded, as pngtopam's reading
    // narrowed by pamdepth.
    const Case cases[] = {
        {"png_rgb.png", 24, 0, "png_rgb.ref.pnm"}, {"png_rgba.png", 24, 0}, {"png_grey8.png", 8, 256},
        {"png_bw.png", 1, 2}, {"png_pal4.png", 4, 16}, {"png_grey2_interlaced.png", 8, 4},
        {"png_rgb16.png", 24, 0, "png_rgb16.ref.pnm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TPngDibRecord record;
        record.Path = ImagingFixture(c.file);
        ASSERT_EQ(LoadPngDib(record), 0);
        EXPECT_EQ(record.Block[14], c.bits);
        EXPECT_EQ(record.PaletteEntries, c.entries);
        EXPECT_EQ(record.BitsOffset, 40u + 4u * c.entries);
        TBitmap bitmap;
        bitmap.LoadFromDib(record.Block, static_cast<std::size_t>(record.BlockSize));
        FreePngDib(record);
        if (c.reference) {
            EXPECT_TRUE(SamePicture(bitmap, ReadPnmFile(ImagingFixture(c.reference))));
        }
    }
    TPngDibRecord wrong;
    wrong.HeaderSize = 12;
    EXPECT_EQ(LoadPngDib(wrong), 2);
    TPngDibRecord missing;
    missing.Path = "/nonexistent.png";
    EXPECT_EQ(LoadPngDib(missing), 8);
    TPngDibRecord notPng;
    notPng.Path = ImagingFixture("bmp24.bmp");
    EXPECT_EQ(LoadPngDib(notPng), 5);
    EXPECT_EQ(notPng.Block, nullptr);
}

namespace {

// A BMP file's parts: its info header, colour table and pixels.
struct BmpParts {
    std::string bytes;
    BITMAPINFOHEADER header {};
    const std::uint8_t* colours = nullptr;
    const std::uint8_t* pixels = nullptr;
};

BmpParts ReadBmpParts(const std::string& path)
{
    BmpParts p;
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    p.bytes = ss.str();
    if (p.bytes.size() < 54)
        return p;
    std::uint32_t pixelOffset = 0;
    std::memcpy(&pixelOffset, p.bytes.data() + 10, 4);
    std::memcpy(&p.header, p.bytes.data() + 14, sizeof p.header);
    p.colours = reinterpret_cast<const std::uint8_t*>(p.bytes.data()) + 54;
    p.pixels = reinterpret_cast<const std::uint8_t*>(p.bytes.data()) + pixelOffset;
    return p;
}

// The colour of the pixel at (x, row) of uncompressed bottom-up rows.
std::uint32_t ColourAt(const BITMAPINFOHEADER& h, const std::uint8_t* colours, const std::uint8_t* rows, int x, int row)
{
    const std::size_t stride = (static_cast<std::size_t>(h.biWidth) * h.biBitCount + 31) / 32 * 4;
    const std::uint8_t* p = rows + stride * static_cast<std::size_t>(row);
    if (h.biBitCount == 8)
        p = colours + 4 * p[x];
    else
        p += static_cast<std::size_t>(x) * (h.biBitCount / 8);
    return static_cast<std::uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16));
}

} // namespace

// The PNG loader's companion turns run-length coded bitmaps (ImageMagick's,
// scripts/make-dib-fixtures.sh) into uncompressed ones of the same size and
// depth whose pixels are those ImageMagick stores uncompressed; an
// uncompressed bitmap comes back as it was.
TEST(PngDibLoader, UncompressesAPackedBitmap)
{
    const struct {
        std::string coded, plain;
    } cases[] = {
        {"fixtures/images/rle8-gradient.bmp", "fixtures/images/rle8-gradient-plain.bmp"},
        {"fixtures/images/rle8-noise.bmp", "fixtures/images/rle8-noise-plain.bmp"},
        {"../imaging/fixtures/bmp24.bmp", "../imaging/fixtures/bmp24.bmp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.coded);
        const BmpParts coded = ReadBmpParts(std::string(VISTREL_TEST_DATA) + "/" + c.coded);
        const BmpParts plain = ReadBmpParts(std::string(VISTREL_TEST_DATA) + "/" + c.plain);
        ASSERT_EQ(plain.header.biCompression, static_cast<DWORD>(BI_RGB));
        BITMAPINFOHEADER header {};
        std::uint8_t* rows = UncompressPackedDib(coded.header, coded.colours, coded.pixels, &header);
        ASSERT_NE(rows, nullptr);
        EXPECT_EQ(header.biCompression, static_cast<DWORD>(BI_RGB));
        EXPECT_EQ(header.biSizeImage, 0u);
        EXPECT_EQ(header.biBitCount, coded.header.biBitCount);
        EXPECT_EQ(header.biWidth, plain.header.biWidth);
        EXPECT_EQ(header.biHeight, plain.header.biHeight);
        int differ = 0;
        for (int y = 0; y < plain.header.biHeight; ++y)
            for (int x = 0; x < plain.header.biWidth; ++x)
                differ += ColourAt(header, coded.colours, rows, x, y)
                    != ColourAt(plain.header, plain.colours, plain.pixels, x, y);
        EXPECT_EQ(differ, 0);
        std::free(rows);
    }
    // Coded data that cannot fill the picture it claims gives nothing.
    BmpParts cut = ReadBmpParts(std::string(VISTREL_TEST_DATA) + "/fixtures/images/rle8-noise.bmp");
    cut.header.biSizeImage = 4;
    EXPECT_EQ(UncompressPackedDib(cut.header, cut.colours, cut.pixels), nullptr);
}

TEST_F(ImagePaneTest, TheWindowAnswersWhileAPictureDecodesAndALaterChoiceAbandonsIt)
{
    HeldDecodes held("held");
    std::filesystem::copy_file(ImagingFixture("png_rgb.png"), dir.Path("held.png"));
    View(ImagingFixture("bmp24.bmp"));
    ASSERT_TRUE(form->rorate->Enabled());

    // The view returns while the picture is still being decoded: the pane
    // says so, holds nothing of the earlier picture, and offers no command
    // on a picture it does not have yet.
    form->CurrentFile = dir.Path("held.png");
    form->ViewCurrentFile();
    ASSERT_TRUE(held.AwaitHeld(1));
    PumpEvents();
    EXPECT_TRUE(form->PictureDecoding());
    EXPECT_EQ(FrontPreviewPanel(), "PanelImg");
    EXPECT_TRUE(form->ImageLoading->Visible());
    EXPECT_EQ(form->ImageLoading->Caption(), "Loading...");
    EXPECT_EQ(Panel(0), dir.Path("held.png"));
    EXPECT_EQ(Panel(4), "");
    EXPECT_TRUE(form->img->Picture().Bitmap()->Empty());
    for (TControl* c : std::initializer_list<TControl*> {form->rorate, form->rotateleft, form->leftrightmirror,
             form->updownmirror, form->zoomin, form->zoomout})
        EXPECT_FALSE(c->Enabled()) << c->Name();
    EXPECT_FALSE(form->SaveasaJPEG1->Enabled());
    EXPECT_FALSE(form->SaveasaBMP1->Enabled());

    // Another picture chosen meanwhile shows; the held one, abandoned, is
    // told to stop and never replaces it.
    View(ImagingFixture("bmp8.bmp"));
    EXPECT_TRUE(held.StoppedWhileHeld());
    ASSERT_TRUE(held.AwaitDone(1));
    PumpEvents();
    EXPECT_EQ(Panel(0), ImagingFixture("bmp8.bmp"));
    EXPECT_EQ(Panel(3), "8bit");
    EXPECT_FALSE(form->ImageLoading->Visible());
    EXPECT_TRUE(form->rorate->Enabled());
    EXPECT_TRUE(SamePicture(Shown(), ReadPnmFile(ImagingFixture("bmp8.ref.pnm"))));

    // A file of another kind chosen while a picture decodes: its view stays.
    dir.Write("notes.txt", "plain words");
    form->CurrentFile = dir.Path("held.png");
    form->ViewCurrentFile();
    ASSERT_TRUE(held.AwaitHeld(2));
    View(dir.Path("notes.txt"));
    ASSERT_TRUE(held.AwaitDone(2));
    PumpEvents();
    EXPECT_EQ(FrontPreviewPanel(), "PanelRichedit");
    EXPECT_EQ(Panel(0), dir.Path("notes.txt"));
    EXPECT_FALSE(form->PictureDecoding());

    // Let go, the decode ends and the picture shows as if it had never waited.
    held.Release();
    View(dir.Path("held.png"));
    EXPECT_EQ(FrontPreviewPanel(), "PanelImg");
    EXPECT_FALSE(form->ImageLoading->Visible());
    EXPECT_TRUE(SamePicture(Shown(), ReadPnmFile(ImagingFixture("png_rgb.ref.pnm"))));
}

TEST_F(ImagePaneTest, ClosingTheWindowWhileAPictureDecodesEndsTheDecode)
{
    HeldDecodes held("held");
    std::filesystem::copy_file(ImagingFixture("jpg_rgb.jpg"), dir.Path("held.jpg"));
    form->CurrentFile = dir.Path("held.jpg");
    form->ViewCurrentFile();
    ASSERT_TRUE(held.AwaitHeld(1));
    delete form;
    form = nullptr;
    EXPECT_TRUE(held.StoppedWhileHeld());
    EXPECT_TRUE(held.AwaitDone(1));
}

TEST_F(ImagePaneTest, AnAbandonedDecodeStopsInsideTheDecoder)
{
    // The decoders that look at the stop flag fail at once with it set,
    // those of the class library's JPEG and of the image classes alike.
    const std::atomic<bool> stop {true};
    struct Case {
        const char* file;
        int kind;
        int formatId;
        const char* reason;
    };
    for (const Case& c : {Case {"jpg_rgb.jpg", 2, 0, TJPEGImage::kCancelledText}, Case {"png_rgb.png", 9, 4, "ancel"},
             Case {"tif_rgb.tif", 8, 6, "ancel"}, Case {"tga24.tga", 9, 7, "Cancelled"}}) {
        SCOPED_TRACE(c.file);
        TDecodedPicture decoded = DecodePicture(TPictureRequest {ImagingFixture(c.file), c.kind, 0, c.formatId}, stop);
        EXPECT_FALSE(decoded.Graphic);
        ASSERT_TRUE(decoded.Error);
        try {
            std::rethrow_exception(decoded.Error);
        } catch (const Exception& e) {
            EXPECT_NE(e.Message().find(c.reason), std::string::npos) << e.Message();
        }
        const std::atomic<bool> go {false};
        EXPECT_TRUE(DecodePicture(TPictureRequest {ImagingFixture(c.file), c.kind, 0, c.formatId}, go).Graphic);
    }
}

TEST_F(ImagePaneTest, APhotoStandsAsItsCameraWasHeld)
{
    // Each orientation against ImageMagick's -auto-orient of the same file
    // (scripts/make-exif-orientation-fixtures.sh); the stored pictures of
    // 5 to 8 lie on their side.
    auto exif = [](const std::string& name) { return PaneFixture("exif/" + name); };
    auto closeTo = [](const TBitmap& shown, const PnmPicture& ref) {
        if (shown.Width() != ref.width || shown.Height() != ref.height)
            return false;
        for (int y = 0; y < ref.height; ++y)
            for (int x = 0; x < ref.width; ++x)
                for (int shift = 0; shift < 24; shift += 8)
                    if (std::abs(static_cast<int>((PixelOf(shown, x, y) >> shift) & 0xFF) -
                                 static_cast<int>((ref.At(x, y) >> shift) & 0xFF)) > 2)
                        return false;
        return true;
    };
    for (int n = 1; n <= 8; ++n) {
        SCOPED_TRACE(n);
        const std::string name = "orientation-" + std::to_string(n);
        View(exif(name + ".jpg"));
        EXPECT_EQ(Panel(4), "32x16");
        EXPECT_EQ(form->ImageWidth, 32);
        EXPECT_TRUE(closeTo(Shown(), ReadPnmFile(exif(name + ".ref.ppm"))));
    }
    // Without EXIF a JPEG shows as stored.
    View(exif("no-exif.jpg"));
    EXPECT_TRUE(closeTo(Shown(), ReadPnmFile(exif("orientation-1.ref.ppm"))));

    // Turns and saves act on the picture as it stands: turned right, the
    // upright picture's top left corner (red) is at the top right.
    View(exif("orientation-6.jpg"));
    form->rorateClick(nullptr);
    EXPECT_EQ(Panel(4), "16x32");
    EXPECT_EQ(PixelOf(Shown(), 15, 0) & 0xF0F0F0, 0xF00000u);
    form->rotateleftClick(nullptr);
    prompts->PushText(dir.Path("standing"));
    form->SaveasaBMP1Click(nullptr);
    TBitmap saved;
    saved.LoadFromFile(dir.Path("standing.bmp"));
    EXPECT_TRUE(closeTo(saved, ReadPnmFile(exif("orientation-6.ref.ppm"))));
}

TEST_F(ImagePaneTest, TheLayoutItemsTickWhatThePictureShowsAt)
{
    const int boxW = form->sboximg->Width(), boxH = form->sboximg->Height();
    // Wider than the pane: best fit shows it shrunk.
    View(WriteBmp("wide.bmp", boxW * 2, boxH / 2));
    ASSERT_TRUE(form->AutoBestfit1->Checked());
    ASSERT_LT(form->ZoomFactor, 1.0f);
    // Zoomed in step by step to 700 %: no longer fitted, nor at actual size.
    while (form->ZoomFactor < 7.0f)
        form->zoominClick(nullptr);
    EXPECT_EQ(Panel(5), "700%");
    EXPECT_FALSE(form->AutoBestfit1->Checked());
    EXPECT_FALSE(form->ActualSize1->Checked());
    // Back at 100 %, the picture shows at its actual size.
    while (form->ZoomFactor > 1.0f)
        form->zoomoutClick(nullptr);
    EXPECT_EQ(Panel(5), "100%");
    EXPECT_TRUE(form->ActualSize1->Checked());
    EXPECT_FALSE(form->AutoBestfit1->Checked());
    // The next picture is fitted again, as the menu chose, and says so.
    View(WriteBmp("tall.bmp", boxW / 4, boxH * 3));
    EXPECT_TRUE(form->AutoBestfit1->Checked());
    EXPECT_FALSE(form->ActualSize1->Checked());
    EXPECT_LE(form->img->Height(), boxH);
    // Turned, a fitted picture is fitted in its new shape.
    form->rorateClick(nullptr);
    EXPECT_TRUE(form->AutoBestfit1->Checked());
    EXPECT_LE(form->img->Width(), boxW);
    EXPECT_LE(form->img->Height(), boxH);
    EXPECT_EQ(form->ZoomFactor, std::min(1.0f, static_cast<float>(boxW) / (boxH * 3)));
    // Chosen again, "Best fit" fits the picture shown.
    form->zoominClick(nullptr);
    ASSERT_FALSE(form->AutoBestfit1->Checked());
    form->AutoBestfit1->Click();
    form->FinishPictureDecode();
    EXPECT_TRUE(form->AutoBestfit1->Checked());
    EXPECT_EQ(form->ZoomIndex, -1);
}
