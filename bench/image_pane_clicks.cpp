// The image pane keeps answering clicks while a 192-megapixel JPEG loads.
//
// Has ImageMagick make a JPEG of 16000 x 12000 pixels, then, with the main
// window up (offscreen, 1200 x 900), shows it in the pane as a person does
// and, from the choice of the file until the picture has been painted
// fitted to the pane and then at two zoom steps, runs the window's event
// loop with a 5 ms timer standing for a person's clicks: the longest time
// any tick waited past its due time is how long a menu click waited. It
// does so for several loads and prints the longest wait of each against
// the same loop with no picture loading, which waits a few milliseconds.
// Last line: the longest wait of all in seconds (goal: at most 0.2).
#include "bench_support.h"

#include "app/mainform.h"
#include "app/optionsdialog.h"
#include "app/tools/folderlisteditor.h"
#include "app/tools/programfiles.h"
#include "vcl/forms.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {
using bench::Quoted;

constexpr int kWidth = 16000, kHeight = 12000;
constexpr double kGoal = 0.2;

// Runs the event loop until done() holds, ticking every 5 ms; the longest
// a tick came late, in seconds.
double LongestWait(const std::function<bool()>& done, double limitSeconds = 120)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    double longest = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        // A click opens a menu, whose window takes a buffer of its own:
        // memory asked of the system and written, as a person's click
        // costs the window's thread.
        std::vector<char> buffer(4u << 20);
        for (std::size_t i = 0; i < buffer.size(); i += 4096)
            buffer[i] = 1;
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, (now - last) / 1e9 - 0.005);
        last = clock.nsecsElapsed();
    });
    tick.start(5);
    while (!done() && clock.elapsed() < limitSeconds * 1000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // What lies between two events counts as well: a paint or a
        // message handled in one go.
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, (now - last) / 1e9 - 0.005);
    }
    return std::max(longest, 0.0);
}

}  // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const std::string dir = bench::DataDir() + "/image_pane_clicks";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir + "/ini");
    std::filesystem::create_directories(dir + "/mlist");
    std::filesystem::create_directories(dir + "/ffolders");
    std::ofstream(dir + "/ini/config.ini")
        << "[IniParas]\r\nIniDir=\r\nLayout=1\r\nViewMode=0\r\nFilter=0\r\nShowgrid=1\r\nSaverecent=0\r\n";
    std::ofstream(dir + "/ini/filefilter.txt") << "*.*\r\nAll files\r\n";
    std::ofstream(dir + "/ini/recent.txt");
    std::ofstream(dir + "/mlist/lindex.txt");
    std::ofstream(dir + "/ffolders/folders.txt");

    // ImageMagick's usual policy stops at 128 megapixels: a policy of the
    // benchmark's own lets it make the picture.
    const std::string policy = dir + "/policy";
    std::filesystem::create_directories(policy);
    std::ofstream(policy + "/policy.xml")
        << "<policymap><policy domain=\"resource\" name=\"memory\" value=\"8GiB\"/>"
           "<policy domain=\"resource\" name=\"map\" value=\"8GiB\"/>"
           "<policy domain=\"resource\" name=\"width\" value=\"64KP\"/>"
           "<policy domain=\"resource\" name=\"height\" value=\"64KP\"/>"
           "<policy domain=\"resource\" name=\"area\" value=\"1GP\"/>"
           "<policy domain=\"resource\" name=\"disk\" value=\"16GiB\"/></policymap>\n";
    const std::string jpg = dir + "/large.jpg";
    if (!bench::Run("MAGICK_CONFIGURE_PATH=" + Quoted(policy) + " convert -seed 17 -size 4000x3000 plasma:fractal "
                    "-resize " + std::to_string(kWidth) + "x" + std::to_string(kHeight) + "! -quality 90 " + Quoted(jpg)))
        return 1;

    new TApplication();
    Application->SetTitle("Vistrel");
    SetProgramDir(dir + "/");
    auto* form = new TForm1(nullptr);
    new TForm3(nullptr);
    new TfrmAddFilter(nullptr);
    new TForm6(nullptr);
    form->Show();
    form->SetBounds(0, 0, 1200, 900);
    QCoreApplication::processEvents();

    // The loop alone, for comparison.
    int idleTicks = 0;
    const double idle = LongestWait([&] { return ++idleTicks > 200; });
    std::printf("%-60s %8.3f s\n", "longest wait, nothing loading", idle);

    double worst = 0;
    for (int run = 0; run < 5; ++run) {
        form->CurrentFile = "";
        form->ViewCurrentFile();
        QCoreApplication::processEvents();
        // The file chosen, as a click in the list chooses it; then the
        // picture painted as shown, and at the next two zoom steps.
        form->CurrentFile = jpg;
        int stage = -1;
        const double wait = LongestWait([&] {
            if (stage == -1) {
                form->ViewCurrentFile();
                stage = 0;
                return false;
            }
            if (form->PictureDecoding())
                return false;
            if (stage < 3) {
                if (stage > 0)
                    form->ZoomImage(1);
                form->img->Repaint();
                ++stage;
                return false;
            }
            return true;
        }, 300);
        bench::CheckWork(form->ImageWidth == kWidth && form->ImageHeight == kHeight, "the picture was not shown");
        worst = std::max(worst, wait);
        std::printf("%-60s %8.3f s\n", ("load " + std::to_string(run + 1) + ", longest wait for a click").c_str(), wait);
    }
    std::filesystem::remove_all(dir);
    bench::PrintRatioLine(worst, kGoal);
    return 0;
}
