// Loading a 10 MB RTF document into the rich-text view as the preview does
// (read, parse and build the document on the view's worker thread while the
// window's loop runs, then show it) against "unrtf --text" on the same file,
// in alternating pairs. bench/rtf_load.sh makes the two documents: plain
// paragraphs (printed above), and the same with one group in a Cyrillic font
// per paragraph, whose code page 1251 the reader converts (the last line).
//
// Usage: bench_rtf_load PLAIN.rtf CODEPAGES.rtf
// The last line is "ratio <ours / unrtf> goal <= 0.2".
#include "bench_support.h"

#include "gui/forms.h"
#include "gui/richedit.h"

#include <QCoreApplication>
#include <QEventLoop>


#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// The paragraphs of a document of bench/rtf_load.sh: one "\\par" and line
// break each.
int Paragraphs(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    const std::string rtf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int n = 0;
    for (size_t at = rtf.find("\\par\r\n"); at != std::string::npos; at = rtf.find("\\par\r\n", at + 1))
        ++n;
    return n;
}

bench::PairTimes Compare(TRichEdit& view, const std::string& file)
{
    // Each load (which replaces what the view shows, or raises) must show
    // every paragraph of the document.
    const int paragraphs = Paragraphs(file);
    bench::CheckWork(paragraphs > 0, "no paragraphs in " + file);
    const bench::Side ours = [&] {
        bool ended = false;
        const double seconds = bench::TimeCall([&] {
            view.StartLoadFromFile(file, [&](std::exception_ptr error) { ended = !error; });
            while (view.Loading())
                QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
            QCoreApplication::processEvents();
        });
        // Counted after the clock: the lines the view shows once the load ended.
        const int lines = ended ? view.LineCount() : 0;
        bench::CheckWork(lines >= paragraphs, std::to_string(lines) + " lines shown of a document of "
            + std::to_string(paragraphs) + " paragraphs");
        return seconds;
    };
    return bench::Alternate(ours, bench::Command("unrtf --text '" + file + "' > /dev/null 2>&1"), 5);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_rtf_load PLAIN.rtf CODEPAGES.rtf (see bench/rtf_load.sh)\n");
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    EnsureQtApplication(&argc, argv);
    TRichEdit view(nullptr);
    view.SetBounds(0, 0, 800, 600);
    view.Show();
    QCoreApplication::processEvents();

    const bench::PairTimes plain = Compare(view, argv[1]);
    bench::PrintPair("rtf_load 10 MB plain", "unrtf --text", plain);
    const bench::PairTimes codePages = Compare(view, argv[2]);
    bench::PrintPair("rtf_load 10 MB, a code-page group per paragraph", "unrtf --text", codePages);
    bench::PrintRatioLine(codePages.ratio, 0.2);
    return 0;
}
