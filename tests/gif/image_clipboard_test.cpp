// GIF images through the clipboard: copied and pasted back in this
// program, seen by other programs as image/gif and a picture, pasted from
// another program's image/gif, and other formats refused.
#include "gif/gif_bytes.h"
#include "gif/gif_load.h"
#include "test_support/fuzz_corpus.h"

#include "imaging/gif/gifimage.h"
#include "ole/ole2.h"
#include "ole/winclip.h"
#include "gui/forms.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

namespace {

using gifbytes::Builder;

TApplication& App()
{
    // The application is created once on the first call and never deleted, so every test shares
    // it.
    static TApplication* app = new TApplication();
    return *app;
}

std::string TwoFrames()
{
    Builder b;
    b.Header(3, 2, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}});
    // NETSCAPE2.0 application block with sub-block bytes {3, 1, 0, 0}.
    b.App("NETSCAPE2.0", {3, 1, 0, 0});
    b.Gce(dmNone, 10).Frame(0, 0, 3, 2, {0, 1, 2, 2, 1, 0});
    // The third Gce argument makes index 3 (white) transparent in the second frame.
    b.Gce(dmBackground, 20, 3).Frame(1, 0, 2, 2, {3, 1, 1, 3});
    return b.Trailer().Str();
}

// Registering the same name returns the same format id on every call.
UINT GifFormat() { return RegisterClipboardFormatA("GIF Image"); }

class GifClipboard : public ::testing::Test {
protected:
    // The application must exist before the clipboard is used, and TearDown clears the clipboard
    // so no test sees data left by another.
    void SetUp() override { App(); }
    void TearDown() override { QGuiApplication::clipboard()->clear(); }

    // What a program of the class library does to copy a graphic.
    void Copy(TGIFImage& image, std::uint32_t& format, HANDLE& data, HPALETTE& palette)
    {
        ASSERT_TRUE(OpenClipboard(nullptr));
        EmptyClipboard();
        // The image fills format, data and palette itself, and each handle is placed on the
        // clipboard only when it is non-null.
        image.SaveToClipboardFormat(format, data, palette);
        if (data)
            SetClipboardData(format, data);
        if (palette)
            SetClipboardData(CF_PALETTE, palette);
        CloseClipboard();
    }

    std::string PasteError(TGIFImage& image, UINT format)
    {
        EXPECT_TRUE(OpenClipboard(nullptr));
        // Both data and palette are null, so the image must fetch the format from the open
        // clipboard itself.
        const std::string error = ErrorOf([&] { image.LoadFromClipboardFormat(format, nullptr, nullptr); });
        CloseClipboard();
        return error;
    }
};

TEST_F(GifClipboard, CopyThenPasteGivesTheSameFrames)
{
    LoadedGif g = LoadGif(TwoFrames());
    ASSERT_EQ(g.error, "");
    std::uint32_t format = 0;
    HANDLE data = nullptr;
    HPALETTE palette = nullptr;
    Copy(*g.image, format, data, palette);
    // Only the picture comes back through format, yet the paste below finds the GIF format, so
    // SaveToClipboardFormat puts the GIF on the clipboard itself.
    EXPECT_EQ(format, CF_BITMAP) << "the picture for programs that know no GIF";

    TGIFImage pasted;
    EXPECT_EQ(PasteError(pasted, GifFormat()), "");
    // Equal saved bytes show that both frames and their extensions came through the round trip.
    EXPECT_EQ(SaveGif(pasted), SaveGif(*g.image));

    // Other programs see the file as image/gif and the picture as an image.
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(mime, nullptr);
    const QByteArray bytes = mime->data("image/gif");
    EXPECT_EQ(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())), SaveGif(*g.image));
    ASSERT_TRUE(mime->hasImage());
    const QImage picture = qvariant_cast<QImage>(mime->imageData());
    EXPECT_EQ(picture.size(), QSize(3, 2));
    // Pixel (0,0) holds index 0, which is red.
    EXPECT_EQ(picture.pixel(0, 0) & 0xFFFFFF, 0xFF0000u);
}

TEST_F(GifClipboard, PastesAnotherProgramsGif)
{
    // Qt's clipboard takes ownership of the QMimeData passed to setMimeData.
    auto* mime = new QMimeData;
    const std::string file = TwoFrames();
    mime->setData("image/gif", QByteArray(file.data(), static_cast<int>(file.size())));
    QGuiApplication::clipboard()->setMimeData(mime);

    TGIFImage pasted;
    EXPECT_EQ(PasteError(pasted, GifFormat()), "");
    EXPECT_EQ(pasted.Images().Count(), 2);
    EXPECT_EQ(SaveGif(pasted), SaveGif(*LoadGif(file).image));
}

TEST_F(GifClipboard, PastesAPictureAsOneFrame)
{
    QImage picture(3, 2, QImage::Format_RGB32);
    const QRgb colors[6] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0xFF0000, 0x0000FF};
    for (int i = 0; i < 6; ++i)
        picture.setPixel(i % 3, i / 3, colors[i] | 0xFF000000u);
    QGuiApplication::clipboard()->setImage(picture);

    TGIFImage pasted;
    EXPECT_EQ(PasteError(pasted, CF_BITMAP), "");
    ASSERT_EQ(pasted.Images().Count(), 1);
    TBitmap shown;
    // AssignTo draws the single frame into an ordinary bitmap so its colours can be compared
    // exactly.
    pasted.AssignTo(&shown);
    ASSERT_EQ(shown.Width(), 3);
    ASSERT_EQ(shown.Height(), 2);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(shown.Image().pixel(i % 3, i / 3) & 0xFFFFFF, colors[i]) << i;
}

TEST_F(GifClipboard, OtherFormatsAreRefused)
{
    auto* mime = new QMimeData;
    mime->setText("not a picture");
    QGuiApplication::clipboard()->setMimeData(mime);
    TGIFImage image;
    // With only text on the clipboard, the text format, CF_DIB and the GIF format all give the
    // same refusal, and the image stays empty.
    for (UINT format : {static_cast<UINT>(CF_TEXT), static_cast<UINT>(CF_DIB), GifFormat()})
        EXPECT_EQ(PasteError(image, format), gifmsg::UnknownClipboardFormat) << format;
    EXPECT_TRUE(image.Empty());
}

TEST_F(GifClipboard, AnEmptyImageCopiesNothing)
{
    TGIFImage empty;
    std::uint32_t format = 77;
    // These sentinel values show that an empty image leaves every output untouched.
    HANDLE data = reinterpret_cast<HANDLE>(0x1234);
    HPALETTE palette = nullptr;
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    empty.SaveToClipboardFormat(format, data, palette);
    EXPECT_FALSE(IsClipboardFormatAvailable(GifFormat()));
    CloseClipboard();
    EXPECT_EQ(format, 77u);
    EXPECT_EQ(data, reinterpret_cast<HANDLE>(0x1234));
}

TEST_F(GifClipboard, AClipboardNotOpenRefusesTheGif)
{
    LoadedGif g = LoadGif(TwoFrames());
    std::uint32_t format = 0;
    HANDLE data = nullptr;
    HPALETTE palette = nullptr;
    // With no clipboard open the copy fails, and the handle it built is not returned.
    EXPECT_EQ(ErrorOf([&] { g.image->SaveToClipboardFormat(format, data, palette); }), gifmsg::ClipboardFailed);
    EXPECT_EQ(data, nullptr) << "the picture made for the clipboard is freed";
}

TEST_F(GifClipboard, AnImageWithPixelsNeverReadThatNoIndexCarriesCopiesNothing)
{
    // ImageMagick's picture of 256 colours cut short: its GIF cannot be
    // written as it was read, so the copy refuses with that reason and
    // leaves neither the GIF nor the picture behind.
    LoadedGif g = LoadGif(Slurp(std::string(VISTREL_TEST_DATA) + "/../imaging/fixtures/gif_full_table_cut.gif"));
    ASSERT_EQ(g.error, "");
    // The frame keeps pixels the cut file never reached.
    ASSERT_FALSE(g.image->Images().Image(0)->Unread().empty());
    std::uint32_t format = 0;
    HANDLE data = nullptr;
    HPALETTE palette = nullptr;
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    // The copy is refused with this reason, and neither the GIF format nor any handle is left
    // behind.
    EXPECT_EQ(ErrorOf([&] { g.image->SaveToClipboardFormat(format, data, palette); }), gifmsg::UnreadNotSavable);
    EXPECT_FALSE(IsClipboardFormatAvailable(GifFormat()));
    CloseClipboard();
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(palette, nullptr);
}

}  // namespace
