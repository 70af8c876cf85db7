// The image pane keeps answering clicks while a 192-megapixel JPEG loads.
//
// Has ImageMagick make a JPEG of 16000 x 12000 pixels, then, with the main
// window up (1200 x 900), shows it in the pane as a person does and, from
// the choice of the file until the picture has been painted fitted to the
// pane and then at two zoom steps, clicks a menu again and again: each
// click opens a new menu window over the pane, and the click's wait is the
// time from the click until that window has been painted. The window
// takes a buffer of its own, which on X is a shared-memory segment mapped
// into the program, as every menu a person opens is; so the benchmark is
// run on an X server (bench/image_pane_clicks.sh runs it under Xvfb; on
// the offscreen platform a menu's buffer is plain heap memory and misses
// what a mapping waits for). Between clicks, any time the event loop was
// held in one go counts too (a paint, a message handled). It does so for
// several loads and prints the longest wait of each against the same
// clicks with no picture loading, which wait a few milliseconds.
// Last line: the longest wait of all in seconds (goal: at most 0.2).
#include "bench_support.h"

#include "app/mainform.h"
#include "app/optionsdialog.h"
#include "app/tools/folderlisteditor.h"
#include "app/tools/programfiles.h"
#include "gui/forms.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QMenu>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <fstream>
#include <vector>

namespace {
using bench::Quoted;

constexpr int kWidth = 16000, kHeight = 12000;
constexpr double kGoal = 0.2;

// Tells when the menu it watches has been painted.
class PaintWatch : public QObject {
public:
    bool painted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return QObject::eventFilter(watched, event);
    }
};

struct Waits {
    double longest = 0;  // seconds
    int menus = 0;       // menus opened and painted
};

// Runs the event loop until done() holds, clicking a menu open 20 ms after
// the last one was painted and closed: the longest a click waited for its
// menu, or the loop was held between two of its turns.
Waits ClickMenus(QWidget* over, const std::function<bool()>& done, double limitSeconds = 120)
{
    QElapsedTimer clock;
    clock.start();
    Waits waits;
    std::unique_ptr<QMenu> menu;
    PaintWatch watch;
    qint64 clickedAt = 0, nextClick = 0;
    qint64 last = clock.nsecsElapsed();
    while (!done() && clock.elapsed() < limitSeconds * 1000) {
        qint64 now = clock.nsecsElapsed();
        if (!menu && now >= nextClick) {
            // A menu as a menu bar's: a new window, the items of a File menu.
            menu = std::make_unique<QMenu>(over);
            for (const char* item : {"Open...", "Save as a JPEG...", "Save as a BMP...", "Set WallPaper", "Actual Size",
                     "Best fit", "Properties", "Exit"})
                menu->addAction(item);
            watch.painted = false;
            menu->installEventFilter(&watch);
            clickedAt = now;
            menu->popup(over->mapToGlobal(QPoint(40, 40)));
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        now = clock.nsecsElapsed();
        // The loop held in one go: a paint or a message handled.
        waits.longest = std::max(waits.longest, (now - last) / 1e9 - 0.005);
        last = now;
        if (menu) {
            waits.longest = std::max(waits.longest, (now - clickedAt) / 1e9);
            if (watch.painted) {
                ++waits.menus;
                menu->hide();
                menu.reset();
                nextClick = now + 20'000'000;
            }
        }
    }
    if (menu)
        menu->hide();
    waits.longest = std::max(waits.longest, 0.0);
    return waits;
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

    // The clicks alone, for comparison.
    QElapsedTimer idleClock;
    idleClock.start();
    const Waits idle = ClickMenus(form->Widget(), [&] { return idleClock.elapsed() > 2000; });
    bench::CheckWork(idle.menus > 0, "no menu was opened");
    std::printf("%-60s %8.3f s\n", "longest wait for a menu, nothing loading", idle.longest);

    double worst = 0;
    for (int run = 0; run < 5; ++run) {
        form->CurrentFile = "";
        form->ViewCurrentFile();
        QCoreApplication::processEvents();
        // The file chosen, as a click in the list chooses it; then the
        // picture painted as shown, and at the next two zoom steps.
        form->CurrentFile = jpg;
        int stage = -1;
        const Waits waits = ClickMenus(form->Widget(), [&] {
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
        bench::CheckWork(waits.menus > 0, "no menu was opened during the load");
        worst = std::max(worst, waits.longest);
        std::printf("%-60s %8.3f s\n",
            ("load " + std::to_string(run + 1) + ", longest wait for a menu (" + std::to_string(waits.menus) + " opened)")
                .c_str(),
            waits.longest);
    }
    std::filesystem::remove_all(dir);
    bench::PrintRatioLine(worst, kGoal);
    return 0;
}
