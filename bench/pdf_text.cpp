// The PDF text window against poppler-utils' pdftotext.
//
// Has the fixture script make a PDF of 500 pages, each with forty lines of
// text and a JPEG picture, then times, in alternating pairs on the same warm
// file, a click on "Extract" in the PDF text window (offscreen) against
// `pdftotext` writing the text of the same file. Last line: the ratio
// (goal: at most 0.25).
#include "bench_prompts.h"
#include "bench_support.h"

#include "app/tools/extractpdf.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {
using bench::Quoted;
constexpr double kGoal = 0.25;
} // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    EnsureQtApplication(&argc, argv);
    new TApplication();
    bench::CountingPrompts& prompts = bench::InstallCountingPrompts();

    const std::string dir = bench::DataDir() + "/pdf_text_";
    const std::string pdf = dir + "500.pdf";
    if (!bench::EnsureConvertFixture("pdf500", pdf))
        return 1;
    const std::string ourText = dir + "ours.txt";
    const std::string peerText = dir + "peer.txt";

    TfrmPDF form(nullptr);
    form.Show();
    form.Edit1->SetText(pdf);
    form.Edit2->SetText(ourText);
    // Each run writes its text file anew (the file of the run before is
    // removed first) with the last page's heading in it; ours ends with
    // its message.
    const auto hasLastPage = [](const std::string& text, const std::string& name) {
        bench::CheckWork(bench::Run("grep -q 'Page 500 of the long document' " + Quoted(text)),
            "the text of " + name + " lacks the last page");
    };
    const bench::Side ours = bench::WritesFile(ourText,
        [&] {
            const int messages = prompts.messages;
            const double seconds = bench::TimeCall([&] { form.Button1Click(form.Button1); });
            bench::CheckWork(prompts.messages == messages + 1 && prompts.last == "Extract OK!",
                "the PDF text window said: " + prompts.last);
            hasLastPage(ourText, "the PDF text window");
            return seconds;
        },
        -1, "the PDF text window");
    const bench::Side peer = bench::WritesFile(peerText,
        [&] {
            const double seconds = bench::TimeCommand("pdftotext " + Quoted(pdf) + " " + Quoted(peerText));
            hasLastPage(peerText, "pdftotext");
            return seconds;
        },
        -1, "pdftotext");
    const bench::PairTimes t = bench::Alternate(ours, peer);
    std::filesystem::remove(ourText);
    std::filesystem::remove(peerText);
    bench::PrintPair("pdf_text 500 pages of text and pictures", "pdftotext", t);
    bench::PrintRatioLine(t.ratio, kGoal);
    return 0;
}
