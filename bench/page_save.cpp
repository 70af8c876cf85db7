// "Save pages to files" of a 13-page TIFF of 8000 x 8000 pixels (2.5 GB,
// 192 MB a page), the whole way a person waits: the save started as the
// button starts it (the folder chosen), its pages read and written on the
// worker while the window's loop runs, until the report at the end. Against
// tiffcp writing the same 13 pages one file each (`tiffcp in.tif,N out.tif`),
// in alternating pairs; each run starts with an empty output folder (not
// timed), and every page file must be there whole afterwards: 8000 x 8000
// and at least the page's 192,000,000 bytes, for either side.
//
// The document is made once with ImageMagick and tiffcp and kept for later
// runs (about 2.5 GB in the benchmark folder). Besides the ratio, it prints
// the longest time the window's loop was held during our saves.
//
// The last line is "ratio <ours / tiffcp> goal <= 1".
#include "bench_prompts.h"
#include "bench_support.h"

#include "app/tools/pagesave.h"
#include "imaging/vximage.h"
#include "gui/forms.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using bench::Quoted;

namespace {

constexpr int kPages = 13;
constexpr int kSide = 8000;
constexpr std::int64_t kPageBytes = std::int64_t {kSide} * kSide * 3;
constexpr double kGoal = 1;

// The prompts of a save: the folder asked for is the output folder; the
// report at the end is kept.
class SavePrompts : public bench::CountingPrompts {
public:
    bool SelectDirectory(const std::string&, const std::string&, std::string& directory) override
    {
        directory = folder;
        return true;
    }
    std::string folder;
};

// The 13-page document, made once: one page of a plasma fractal resized to
// 8000 x 8000 (uncompressed RGB, as a scanner's pages are often kept), then
// thirteen copies of it joined by tiffcp.
std::string MakeDocument(const std::string& dir)
{
    const std::string tiff = dir + "/pages-13x8000.tif";
    if (fs::exists(tiff) && fs::file_size(tiff) > static_cast<std::uintmax_t>(kPages * kPageBytes))
        return tiff;
    // ImageMagick's usual policy may refuse a picture this large: a policy
    // of the benchmark's own lets it make the page.
    const std::string policy = dir + "/policy";
    fs::create_directories(policy);
    std::ofstream(policy + "/policy.xml")
        << "<policymap><policy domain=\"resource\" name=\"memory\" value=\"8GiB\"/>"
           "<policy domain=\"resource\" name=\"map\" value=\"8GiB\"/>"
           "<policy domain=\"resource\" name=\"width\" value=\"64KP\"/>"
           "<policy domain=\"resource\" name=\"height\" value=\"64KP\"/>"
           "<policy domain=\"resource\" name=\"area\" value=\"1GP\"/>"
           "<policy domain=\"resource\" name=\"disk\" value=\"16GiB\"/></policymap>\n";
    const std::string page = dir + "/page-8000.tif";
    bench::RunWork("MAGICK_CONFIGURE_PATH=" + Quoted(policy) + " convert -seed 17 -size 1000x1000 plasma:fractal "
        "-resize " + std::to_string(kSide) + "x" + std::to_string(kSide) + "! -depth 8 -type TrueColor "
        "-compress None " + Quoted(page));
    std::string pages;
    for (int i = 0; i < kPages; ++i)
        pages += " " + Quoted(page);
    bench::RunWork("tiffcp" + pages + " " + Quoted(tiff + ".part") + " && mv " + Quoted(tiff + ".part") + " "
        + Quoted(tiff));
    fs::remove(page);
    return tiff;
}

// Every page file there, whole: its picture's size, and at least the
// page's pixel bytes.
void CheckPages(const std::string& out, const std::string& stem, const std::string& who)
{
    for (int i = 1; i <= kPages; ++i) {
        const std::string file = out + "/" + stem + std::to_string(i) + ".tif";
        const std::int64_t bytes = bench::FileBytes(file);
        bench::CheckWork(bytes >= kPageBytes, who + " wrote " + std::to_string(bytes) + " bytes to " + file);
    }
    // The last page read back: the size of a whole page.
    VxImage last(0);
    const std::string file = out + "/" + stem + std::to_string(kPages) + ".tif";
    bench::CheckWork(last.Load(file.c_str(), VXFMT_TIF) && last.GetWidth() == kSide && last.GetHeight() == kSide,
        who + "'s last page does not read back whole: " + last.GetLastError());
    bench::CheckCount(bench::TallyOf(out).files, kPages, "files " + who + " left");
}

}  // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const std::string dir = bench::DataDir() + "/page_save";
    fs::create_directories(dir);
    const std::string tiff = MakeDocument(dir);
    const std::string out = dir + "/out";

    TApplication application;
    application.SetTitle("Vistrel");
    auto owned = std::make_unique<SavePrompts>();
    SavePrompts& prompts = *owned;
    application.SetPrompts(std::move(owned));
    prompts.folder = out;

    // The longest the window's loop was held in one go during our saves:
    // the gap between two turns of a timer that asks to run every 5 ms.
    double held = 0;
    const bench::Side ours = [&] {
        bench::FreshFolder(dir);
        prompts.messages = 0;
        QElapsedTimer gap;
        gap.start();
        QTimer beat;
        QObject::connect(&beat, &QTimer::timeout, [&] {
            held = std::max(held, gap.nsecsElapsed() / 1e9 - 0.005);
            gap.restart();
        });
        beat.start(5);
        const double seconds = bench::TimeCall([&] { SaveTiffPages(tiff, kPages); });
        beat.stop();
        bench::CheckWork(prompts.messages == 1 && prompts.last == std::to_string(kPages) + " files saved!",
            "the save said: " + prompts.last);
        CheckPages(out, "pages-13x8000_page_", "the page save");
        return seconds;
    };
    std::string command = "cd " + Quoted(out);
    for (int i = 0; i < kPages; ++i)
        command += " && tiffcp " + Quoted(tiff + "," + std::to_string(i)) + " page_" + std::to_string(i + 1) + ".tif";
    const bench::Side peer = [&] {
        bench::FreshFolder(dir);
        const double seconds = bench::TimeCommand(command);
        CheckPages(out, "page_", "tiffcp");
        return seconds;
    };
    const int pairs = argc > 1 ? std::atoi(argv[1]) : 5;
    const bench::PairTimes t = bench::Alternate(ours, peer, pairs);
    fs::remove_all(out);
    std::printf("%-60s %8.3f s\n", "longest the window's loop was held during our saves", held);
    bench::PrintPair("Save pages of 13 pages of 8000 x 8000", "tiffcp", t);
    bench::PrintRatioLine(t.ratio, kGoal);
    return 0;
}
