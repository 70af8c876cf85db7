// A frame cut short whose full colour table leaves no index to mark the
// pixels its data never reached (ImageMagick's pictures of 256 colours cut
// by head, made by scripts/make-gif-full-table-fixtures.sh): those pixels
// are transparent wherever the frame's transparency counts, and a save
// refuses rather than write them as colours.
#include "gif/gif_canvas.h"
#include "gif/gif_load.h"
#include "test_support/fuzz_corpus.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <set>

namespace {

std::string Fixture(const std::string& name) { return std::string(VISTREL_TEST_DATA) + "/../imaging/fixtures/" + name; }

using namespace gifcanvas;

// The rows of a frame in the order its data holds them.
std::vector<int> RowsInDataOrder(int height, bool interlaced)
{
    std::vector<int> rows;
    if (!interlaced) {
        for (int y = 0; y < height; ++y)
            rows.push_back(y);
        return rows;
    }
    for (const auto& [start, step] : {std::pair {0, 8}, {4, 8}, {2, 4}, {1, 2}})
        for (int y = start; y < height; y += step)
            rows.push_back(y);
    return rows;
}

// What each place of the logical screen shows once the frames are drawn
// one over another with nothing cleared: a colour, or -1 where no frame
// covers it.
std::vector<std::int64_t> Composed(TGIFImage& image)
{
    std::vector<std::int64_t> screen(static_cast<std::size_t>(image.Width()) * image.Height(), -1);
    for (int i = 0; i < image.Images().Count(); ++i) {
        TGIFSubImage* f = image.Images().Image(i);
        if (f->Empty())
            continue;
        TGIFColorMap& table = f->GetActiveColorMap();
        for (int y = 0; y < f->Height(); ++y)
            for (int x = 0; x < f->Width(); ++x)
                if (!f->SeeThroughAt(f->PixelAt(x, y)))
                    screen[static_cast<std::size_t>(f->Top() + y) * image.Width() + f->Left() + x] =
                        table.GetColor(f->GetPixel(x, y));
    }
    return screen;
}

struct CutCase {
    const char* whole;
    const char* cut;
    bool interlaced;
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.cut; }

const CutCase kCuts[] = {{"gif_full_table.gif", "gif_full_table_cut.gif", false},
                         {"gif_full_table_i.gif", "gif_full_table_i_cut.gif", true}};

class FullTableCut : public ::testing::TestWithParam<CutCase> {
protected:
    void SetUp() override
    {
        whole = LoadGif(Slurp(Fixture(GetParam().whole)));
        cut = LoadGif(Slurp(Fixture(GetParam().cut)));
        ASSERT_EQ(whole.error, "");
        ASSERT_EQ(cut.error, "");
        ASSERT_EQ(cut.image->Images().Count(), 1);
        f = cut.image->Images().Image(0);
        w = whole.image->Images().Image(0);
        ASSERT_EQ(f->GetInterlaced(), GetParam().interlaced);
        ASSERT_EQ(f->GetBoundsRect(), w->GetBoundsRect());
    }

    LoadedGif whole, cut;
    TGIFSubImage* f = nullptr;  // the cut frame
    TGIFSubImage* w = nullptr;  // the whole file's
};

TEST_P(FullTableCut, ThePixelsReadKeepTheirColoursAndTheRestAreUnreadWithNoIndexSpent)
{
    EXPECT_TRUE(cut.image->Damaged());
    EXPECT_TRUE(f->Incomplete());
    // The read pixels show every entry of the full table: none was free.
    ASSERT_EQ(f->GetActiveColorMap().Count(), 256);
    ASSERT_EQ(f->Unread().size(), f->Pixels().size());
    std::set<int> shown;
    for (std::size_t i = 0; i < f->Pixels().size(); ++i)
        if (!f->Unread()[i])
            shown.insert(f->Pixels()[i]);
    EXPECT_EQ(shown.size(), 256u);
    EXPECT_EQ(f->TransparentIndex(), -1);
    EXPECT_EQ(f->GetActiveColorMap().Count(), w->GetActiveColorMap().Count());
    EXPECT_TRUE(cut.image->GetIsTransparent());
    EXPECT_FALSE(whole.image->GetIsTransparent());

    // In the data's order: read pixels, then unread ones to the end, each
    // read one as the whole file has it.
    std::size_t read = 0, unread = 0;
    for (int y : RowsInDataOrder(f->Height(), f->GetInterlaced()))
        for (int x = 0; x < f->Width(); ++x) {
            const std::size_t i = f->PixelAt(x, y);
            if (f->Unread()[i]) {
                ++unread;
                EXPECT_TRUE(f->SeeThroughAt(i));
                continue;
            }
            ASSERT_EQ(unread, 0u) << "a pixel read after an unread one, at " << x << "," << y;
            ++read;
            EXPECT_FALSE(f->SeeThroughAt(i));
            EXPECT_EQ(f->Pixels()[i], w->Pixels()[i]) << x << "," << y;
        }
    EXPECT_GT(read, f->Pixels().size() / 2);
    EXPECT_GT(unread, 0u);
}

TEST_P(FullTableCut, TheMaskAndTheDrawnFrameLeaveTheUnreadPixelsToWhatLiesBeneath)
{
    for (const bool dither : {false, true}) {
        SCOPED_TRACE(dither ? "dithered" : "plain");
        PaletteDevice = DoAutoDither = dither;
        f->FreeBitmap();
        f->FreeMask();
        w->FreeBitmap();
        ASSERT_TRUE(f->HasMask());
        TBitmap* bitmap = f->GetBitmap();
        TBitmap* full = w->GetBitmap();
        ASSERT_TRUE(bitmap && full);
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, f->Mask());
        auto canvas = Canvas(f->Width(), f->Height());
        f->Draw(canvas->Canvas(), f->GetClientRect(), true, false);
        int wrong = 0;
        for (int y = 0; y < f->Height(); ++y)
            for (int x = 0; x < f->Width(); ++x) {
                const bool unread = f->Unread()[f->PixelAt(x, y)];
                wrong += (GetPixel(dc, x, y) == RGB(255, 255, 255)) != unread;
                if (unread)
                    wrong += PixelOf(*canvas, x, y) != kBack;
                else if (!dither)
                    wrong += PixelOf(*canvas, x, y) != PixelOf(*full, x, y) || PixelOf(*bitmap, x, y) != PixelOf(*full, x, y);
            }
        EXPECT_EQ(wrong, 0);
        SelectObject(dc, old);
        DeleteDC(dc);
        // Drawn through the image, as a viewer draws it, at twice the size.
        auto twice = Canvas(2 * f->Width(), 2 * f->Height());
        cut.image->Draw(twice->Canvas(), Rect(0, 0, 2 * f->Width(), 2 * f->Height()));
        for (int y = 0; y < f->Height(); ++y)
            for (int x = 0; x < f->Width(); ++x)
                if (f->Unread()[f->PixelAt(x, y)])
                    wrong += PixelOf(*twice, 2 * x + 1, 2 * y + 1) != kBack;
        EXPECT_EQ(wrong, 0);
    }
    PaletteDevice = DoAutoDither = false;
}

TEST_P(FullTableCut, ASaveRefusesWithTheReasonAndLeavesTheFileAsItWas)
{
    TempDir dir;
    const std::string path = dir.Path("kept.gif");
    const std::string before = Slurp(Fixture(GetParam().whole));
    {
        std::ofstream out(path, std::ios::binary);
        out << before;
    }
    EXPECT_EQ(ErrorOf([&] { cut.image->SaveToFile(path); }), gifmsg::UnreadNotSavable);
    EXPECT_EQ(Slurp(path), before);
    TMemoryStream stream;
    EXPECT_EQ(ErrorOf([&] { cut.image->SaveToStream(stream); }), gifmsg::UnreadNotSavable);
    EXPECT_EQ(stream.Size(), 0);
}

TEST_P(FullTableCut, ACopyAndTheOptimisedImageShowWhatWasRead)
{
    TGIFImage copy;
    copy.Assign(cut.image.get());
    ASSERT_EQ(copy.Images().Count(), 1);
    EXPECT_EQ(copy.Images().Image(0)->Unread(), f->Unread());
    EXPECT_EQ(copy.Images().Image(0)->Pixels(), f->Pixels());

    // The whole picture with the cut one over it: the unread pixels let the
    // first frame show, so the screen is the whole picture's; merging,
    // cropping and the table passes keep it so.
    LoadedGif two = LoadGif(Slurp(Fixture(GetParam().whole)));
    two.image->Add(f);
    ASSERT_EQ(two.image->Images().Count(), 2);
    const std::vector<std::int64_t> before = Composed(*two.image);
    EXPECT_EQ(before, Composed(*whole.image));
    two.image->Optimize(ooCrop | ooMerge | ooCleanup | ooColorMap);
    EXPECT_EQ(Composed(*two.image), before);

    // Cropped alone, the frame shows the same at each place of the screen.
    const std::vector<std::int64_t> alone = Composed(*cut.image);
    f->Crop();
    EXPECT_EQ(Composed(*cut.image), alone);
    EXPECT_LE(f->Height(), w->Height());
}

INSTANTIATE_TEST_SUITE_P(GifFixtures, FullTableCut, ::testing::ValuesIn(kCuts),
                         [](const auto& info) { return std::string(info.param.interlaced ? "Interlaced" : "Plain"); });

}  // namespace
