// GIF files written by gifsicle, pamtogif and gifbuild (made by
// scripts/make-gif-fixtures.sh): every frame's bitmap against the frame
// giftopnm -image=all read, and the extensions the tools wrote.
#include "gif/gif_load.h"
#include "test_support/fuzz_corpus.h"
#include "test_support/pnm.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

std::string Fixture(const std::string& name) { return std::string(VISTREL_TEST_DATA) + "/fixtures/" + name; }

LoadedGif LoadFixture(const std::string& name) { return LoadGif(Slurp(Fixture(name))); }

// The pictures other programs' test suites bend the format with, shared
// with the image classes' tests (scripts/make-odd-picture-fixtures.sh).
std::string PeerFixture(const std::string& name)
{
    return std::string(VISTREL_TEST_DATA) + "/../imaging/fixtures/" + name;
}

// Pixels of a bitmap that differ from the picture, (x0, y0) of the bitmap
// showing its top-left pixel, each pixel of it covering scale x scale.
int WrongPixels(TBitmap& bitmap, const PnmPicture& ref, int x0 = 0, int y0 = 0, int scale = 1)
{
    int wrong = 0;
    for (int y = 0; y < ref.height * scale; ++y)
        for (int x = 0; x < ref.width * scale; ++x) {
            const COLORREF c = GetPixel(bitmap.Canvas().Handle(), x0 + x, y0 + y);
            const std::uint32_t rgb = (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
            wrong += rgb != ref.At(x / scale, y / scale);
        }
    return wrong;
}

TEST(GifFixtures, EveryFrameBitmapMatchesGiftopnm)
{
    const struct {
        const char* name;
        int frames;
    } cases[] = {{"still_transparent", 1}, {"still_interlaced", 1}, {"anim_none", 3},
                 {"anim_background", 3}, {"anim_previous", 3},  {"extensions", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LoadedGif g = LoadFixture(std::string(c.name) + ".gif");
        ASSERT_EQ(g.error, "");
        EXPECT_TRUE(g.warnings().empty());
        ASSERT_EQ(g.image->Images().Count(), c.frames);
        for (int i = 0; i < c.frames; ++i) {
            const PnmPicture ref = ReadPnmFile(Fixture(std::string(c.name) + ".frame" + std::to_string(i) + ".ppm"));
            TBitmap* bitmap = g.image->Images().Image(i)->GetBitmap();
            ASSERT_TRUE(bitmap);
            ASSERT_EQ(bitmap->Width(), ref.width) << i;
            ASSERT_EQ(bitmap->Height(), ref.height) << i;
            int wrong = 0;
            for (int y = 0; y < ref.height; ++y)
                for (int x = 0; x < ref.width; ++x) {
                    const COLORREF c = GetPixel(bitmap->Canvas().Handle(), x, y);
                    const std::uint32_t rgb = (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
                    wrong += rgb != ref.At(x, y);
                }
            EXPECT_EQ(wrong, 0) << "frame " << i;
        }
    }
}

TEST(GifFixtures, ExtensionsTheToolsWrote)
{
    const LoadedGif none = LoadFixture("anim_none.gif");
    const LoadedGif background = LoadFixture("anim_background.gif");
    const LoadedGif previous = LoadFixture("anim_previous.gif");
    const auto loops = [](const LoadedGif& g) {
        TGIFExtensionList& list = g.image->Images().Image(0)->Extensions();
        for (int i = 0; i < list.Count(); ++i)
            if (auto* loop = dynamic_cast<TGIFAppExtNSLoop*>(list.Extension(i)))
                return loop->Loops();
        return -1;
    };
    EXPECT_EQ(loops(none), 0);
    EXPECT_EQ(loops(background), 3);
    EXPECT_EQ(loops(previous), -1);
    const struct {
        const LoadedGif* g;
        TDisposalMethod disposal;
        int delay;
        bool transparent;
    } cases[] = {{&none, dmNone, 10, false}, {&background, dmBackground, 5, false}, {&previous, dmPrevious, 0, true}};
    for (const auto& c : cases)
        for (int i = 0; i < 3; ++i) {
            TGIFSubImage* f = c.g->image->Images().Image(i);
            ASSERT_TRUE(f->GraphicControlExtension()) << i;
            EXPECT_EQ(f->GraphicControlExtension()->GetDisposal(), c.disposal) << i;
            EXPECT_EQ(f->GraphicControlExtension()->GetDelay(), c.delay) << i;
            EXPECT_EQ(f->Transparent(), c.transparent && i > 0) << i;
        }
    EXPECT_TRUE(previous.image->Images().Image(1)->GetInterlaced());
    EXPECT_FALSE(none.image->Images().Image(1)->GetInterlaced());
    EXPECT_EQ(previous.image->Images().Image(1)->GetBoundsRect(), Rect(3, 2, 8, 6));

    const LoadedGif ext = LoadFixture("extensions.gif");
    TGIFExtensionList& list = ext.image->Images().Image(0)->Extensions();
    ASSERT_EQ(list.Count(), 2);
    auto* text = dynamic_cast<TGIFTextExtension*>(list.Extension(0));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->Text(), std::vector<std::string> {"Hi"});
    EXPECT_EQ(text->GetBounds(3), 4);
    EXPECT_EQ(text->GetBounds(4), 2);
    EXPECT_EQ(text->GetColorIndex(1), 1);
    EXPECT_EQ(text->GetForegroundColor(), RGB(0, 0, 255));
    auto* app = dynamic_cast<TGIFUnknownAppExtension*>(list.Extension(1));
    ASSERT_TRUE(app);
    EXPECT_EQ(app->GetIdentifier(), "VISTRELX");
    EXPECT_EQ(app->GetAuthentication(), "1.0");
    ASSERT_EQ(app->Blocks().size(), 1u);
    TGIFSubImage* second = ext.image->Images().Image(1);
    EXPECT_EQ(second->ColorMap().Count(), 4);
    EXPECT_TRUE(second->GetInterlaced());
}

TEST(GifFixtures, TheStillTransparentGifMasksItsWhite)
{
    const LoadedGif g = LoadFixture("still_transparent.gif");
    TGIFSubImage* f = g.image->Images().Image(0);
    ASSERT_TRUE(f->Transparent());
    EXPECT_EQ(f->GraphicControlExtension()->GetTransparentColor(), RGB(255, 255, 255));
    EXPECT_TRUE(f->HasMask());
}

TEST(GifFixtures, TwelveBitCodesFromTheStartDecodeAsGiftopnmReadsThem)
{
    // A minimum code size of 11: literal codes up to 2047, 12 bits wide
    // from the first. A size of 12 would leave the codes no room and is
    // refused with a message.
    const std::string bytes = Slurp(PeerFixture("gif_lzw_code_size11.gif"));
    const LoadedGif g = LoadGif(bytes);
    ASSERT_EQ(g.error, "");
    EXPECT_TRUE(g.warnings().empty());
    ASSERT_EQ(g.image->Images().Count(), 1);
    TBitmap* bitmap = g.image->Images().Image(0)->GetBitmap();
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(WrongPixels(*bitmap, ReadPnmFile(PeerFixture("gif_lzw_code_size11.ref.pnm"))), 0);

    std::string wider = bytes;
    const std::size_t codeSize = 13 + 256 * 3 + 10;
    ASSERT_EQ(wider[codeSize], 11);
    wider[codeSize] = 12;
    EXPECT_EQ(LoadGif(wider).error, "Invalid LZW code size");
}

TEST(GifFixtures, FramesReachingPastTheScreenCountAndAreClippedWhenDrawn)
{
    // Four frames on a 13 x 7 screen: a full one, one reaching 2 pixels
    // past the right and bottom edges, one wholly past the right edge, one
    // inside; each kept under the next. Drawn in turn into the screen's
    // rectangle of a larger bitmap, at its size and at twice it, each
    // leaves the picture ImageMagick composes, and nothing outside the
    // rectangle.
    const LoadedGif g = LoadGif(Slurp(PeerFixture("gif_frames_off_screen.gif")));
    ASSERT_EQ(g.error, "");
    ASSERT_EQ(g.image->Images().Count(), 4);
    EXPECT_EQ(g.image->Width(), 13);
    EXPECT_EQ(g.image->Height(), 7);
    EXPECT_EQ(g.image->Images().Image(1)->GetBoundsRect(), Rect(9, 4, 15, 9));
    for (const int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        const TRect screen = Rect(3, 2, 3 + 13 * scale, 2 + 7 * scale);
        TBitmap target(40, 24);
        target.Canvas().Brush().SetColor(clFuchsia);
        target.Canvas().FillRect(Rect(0, 0, 40, 24));
        for (int i = 0; i < 4; ++i) {
            g.image->Images().Image(i)->Draw(target.Canvas(), screen, false, false);
            const PnmPicture ref =
                ReadPnmFile(PeerFixture("gif_frames_off_screen.coalesce" + std::to_string(i) + ".ref.pam"));
            EXPECT_EQ(WrongPixels(target, ref, screen.Left, screen.Top, scale), 0) << "frame " << i;
            int outside = 0;
            for (int y = 0; y < 24; ++y)
                for (int x = 0; x < 40; ++x) {
                    const bool in = x >= screen.Left && x < screen.Right && y >= screen.Top && y < screen.Bottom;
                    outside += !in && GetPixel(target.Canvas().Handle(), x, y) != RGB(255, 0, 255);
                }
            EXPECT_EQ(outside, 0) << "frame " << i;
        }
    }
}

TEST(GifFixtures, ACutFileIsRefusedOrShownDamaged)
{
    // Cut anywhere, a file is refused with a message, or shows what it
    // holds and says it is damaged, or gives every frame of the whole file
    // as the whole file does (cut only after its last frame's data).
    const std::vector<std::string> files = {
        Fixture("anim_background.gif"), Fixture("anim_previous.gif"),  Fixture("extensions.gif"),
        Fixture("still_interlaced.gif"), Fixture("still_transparent.gif"), PeerFixture("gif_still91.gif"),
        PeerFixture("gif_interlaced_h10.gif"), PeerFixture("gif_lzw_code_size11.gif")};
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const std::string bytes = Slurp(file);
        const LoadedGif whole = LoadGif(bytes);
        ASSERT_EQ(whole.error, "");
        ASSERT_FALSE(whole.image->Damaged());
        const int frames = whole.image->Images().Count();
        int damaged = 0;
        for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
            const LoadedGif g = LoadGif(bytes.substr(0, cut));
            if (!g.error.empty())
                continue;
            if (g.image->Damaged()) {
                ++damaged;
                continue;
            }
            ASSERT_EQ(g.image->Images().Count(), frames) << "cut at " << cut;
            for (int i = 0; i < frames; ++i)
                ASSERT_EQ(g.image->Images().Image(i)->Pixels(), whole.image->Images().Image(i)->Pixels())
                    << "cut at " << cut << ", frame " << i;
        }
        // A file cut half-way is one of those shown damaged.
        EXPECT_TRUE(LoadGif(bytes.substr(0, bytes.size() / 2)).image->Damaged() ||
                    !LoadGif(bytes.substr(0, bytes.size() / 2)).error.empty());
        EXPECT_GT(damaged, 0);
    }
}

TEST(GifFixtures, ACutFrameShowsOnlyThePixelsItsDataHolds)
{
    // ImageMagick's stills, plain and interlaced, cut inside their pixel
    // data (each file's last 32 bytes are pixel data): every pixel shown is
    // the whole file's, the pixels the data never reached are transparent
    // (not a colour of the table as if read), and the image is damaged.
    for (const char* name : {"gif_still16.gif", "gif_still91.gif", "gif_interlaced_h10.gif"}) {
        const std::string bytes = Slurp(PeerFixture(name));
        const LoadedGif whole = LoadGif(bytes);
        ASSERT_EQ(whole.error, "");
        TBitmap* full = whole.image->Images().Image(0)->GetBitmap();
        ASSERT_TRUE(full);
        for (const std::size_t lost : {4, 16, 32}) {
            SCOPED_TRACE(std::string(name) + " without its last " + std::to_string(lost) + " bytes");
            const LoadedGif g = LoadGif(bytes.substr(0, bytes.size() - lost));
            ASSERT_EQ(g.error, "");
            EXPECT_TRUE(g.image->Damaged());
            ASSERT_EQ(g.image->Images().Count(), 1);
            TGIFSubImage* f = g.image->Images().Image(0);
            TBitmap* bitmap = f->GetBitmap();
            ASSERT_TRUE(bitmap);
            ASSERT_EQ(bitmap->Width(), full->Width());
            ASSERT_EQ(bitmap->Height(), full->Height());
            const int clear =
                f->Transparent() && f->GraphicControlExtension() ? f->GraphicControlExtension()->GetTransparentColorIndex() : -1;
            int shown = 0, unread = 0;
            for (int y = 0; y < bitmap->Height(); ++y)
                for (int x = 0; x < bitmap->Width(); ++x) {
                    if (f->GetPixel(x, y) == clear) {
                        ++unread;
                        continue;
                    }
                    ++shown;
                    EXPECT_EQ(GetPixel(bitmap->Canvas().Handle(), x, y), GetPixel(full->Canvas().Handle(), x, y))
                        << x << "," << y;
                }
            EXPECT_GT(shown, 0);
            EXPECT_GT(unread, 0);
            EXPECT_TRUE(f->HasMask());
        }
    }
}

TEST(GifFixtures, AnExtensionNoReaderKnowsIsPassedOverAsImageMagickDoes)
{
    const LoadedGif g = LoadGif(Slurp(PeerFixture("gif_unknown_extension_block.gif")));
    ASSERT_EQ(g.error, "");
    ASSERT_EQ(g.image->Images().Count(), 1);
    const PnmPicture ref = ReadPnmFile(PeerFixture("gif_unknown_extension_block.coalesce0.ref.pam"));
    TBitmap* bitmap = g.image->Images().Image(0)->GetBitmap();
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(WrongPixels(*bitmap, ref), 0);
}

}  // namespace
