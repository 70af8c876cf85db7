// Printing a PDF into a file against poppler-utils' pdftocairo.
//
// Writes a manual of about 400 pages with groff's man macros through
// PostScript and ps2pdf (fonts embedded as subsets, as a manual usually
// comes), then times, in alternating pairs on the same warm file, the PDF
// panel's "Print ..." of pages 101 to 140 into a file (the print dialog
// answered by the benchmark, the progress window up and the window's loop
// running, as a user prints) against `pdftocairo -pdf -f 101 -l 140`. Each
// run must give 40 pages whose words are the words of those pages. Prints
// the size of both files and their ratio (goal: at most 2); last line: the
// time ratio (goal: at most 2).
#include "bench_prompts.h"
#include "bench_support.h"

#include "pdf/pdfviewer.h"

#include "gui/forms.h"

#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {
using bench::Quoted;

constexpr int kSections = 870;
constexpr int kFrom = 101;
constexpr int kTo = 140;
constexpr double kGoal = 2.0;
constexpr double kSizeGoal = 2.0;

// Answers the print dialog with a file and the pages to print.
class PrintPrompts : public bench::CountingPrompts {
public:
    bool PrintSetup(const TPrintRequest&, TPrintChoice& choice) override
    {
        choice = answer;
        return true;
    }
    TPrintChoice answer;
};

// A manual page's source: sections of option lists, paragraphs in bold and
// italic, and an indented example now and then.
void WriteManual(const std::string& path)
{
    std::ofstream out(path, std::ios::binary);
    out << ".TH VXBENCH 1 \"2026\" \"bench\" \"Benchmark manual\"\n.SH NAME\nvxbench \\- a long manual\n";
    for (int s = 1; s <= kSections; ++s) {
        out << ".SH SECTION " << s << "\n.PP\nThis section " << s
            << " describes how the quick brown fox jumps over the lazy dog, in \\fBbold\\fP and \\fIitalic\\fP words, "
               "with numbers "
            << s * 17 << " and " << s * 31 << " to tell one page from the next.\n";
        for (int o = 1; o <= 6; ++o)
            out << ".TP\n.BI \\-\\-option" << o << "\\-" << s << " \" value\"\nOption " << o << " of section " << s
                << " sets the value that the program reads when it starts, unless the environment says otherwise.\n";
        if (s % 3 == 0)
            out << ".PP\n.RS\n.nf\nvxbench --section " << s << " --verbose input.txt > output.txt\n.fi\n.RE\n";
    }
}

// The words of a PDF's pages (all of them, or from to), separated by one space.
std::string Words(const std::string& pdf, int from = 0, int to = 0)
{
    const std::string text = bench::DataDir() + "/pdf_print_words.txt";
    std::filesystem::remove(text);
    std::string range = from > 0 ? " -f " + std::to_string(from) + " -l " + std::to_string(to) : "";
    if (!bench::Run("pdftotext" + range + " " + Quoted(pdf) + " " + Quoted(text)))
        return {};
    std::ifstream in(text, std::ios::binary);
    std::ostringstream words;
    std::string word;
    while (in >> word)
        words << word << ' ';
    return words.str();
}

int Pages(const std::string& pdf)
{
    const std::string info = bench::DataDir() + "/pdf_print_info.txt";
    if (!bench::Run("pdfinfo " + Quoted(pdf) + " > " + Quoted(info)))
        return -1;
    std::ifstream in(info);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("Pages:", 0) == 0)
            return std::atoi(line.c_str() + 6);
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    EnsureQtApplication(&argc, argv);
    new TApplication();
    auto owned = std::make_unique<PrintPrompts>();
    PrintPrompts& prompts = *owned;
    Application->SetPrompts(std::move(owned));

    const std::string dir = bench::DataDir() + "/pdf_print_";
    const std::string pdf = dir + "manual.pdf";
    if (!std::filesystem::exists(pdf)) {
        WriteManual(dir + "manual.1");
        if (!bench::Run("groff -man -Tps " + Quoted(dir + "manual.1") + " | ps2pdf - " + Quoted(pdf + ".part"))
            || !bench::Run("mv " + Quoted(pdf + ".part") + " " + Quoted(pdf)))
            return 1;
    }
    const int pages = Pages(pdf);
    bench::CheckWork(pages >= kTo, "the manual has " + std::to_string(pages) + " pages, fewer than " + std::to_string(kTo));
    const std::string expected = Words(pdf, kFrom, kTo);
    bench::CheckWork(expected.size() > 1000, "the manual's pages " + std::to_string(kFrom) + " to "
            + std::to_string(kTo) + " hold no text");

    TForm form(nullptr);
    form.SetBounds(0, 0, 1000, 800);
    auto* viewer = new TPdfViewerOcx(&form);
    viewer->SetAlign(alClient);
    viewer->SetParent(&form);
    form.Show();
    bench::CheckWork(viewer->Open(pdf, "", "") == TPdfViewerOcx::kOpened, "the manual did not open");

    const std::string ourFile = dir + "ours.pdf";
    const std::string peerFile = dir + "peer.pdf";
    prompts.answer.OutputFile = ourFile;
    prompts.answer.FromPage = kFrom;
    prompts.answer.ToPage = kTo;
    // Every run's file must hold the pages asked for, with their words.
    const auto checkPrinted = [&](const std::string& file, const std::string& name) {
        bench::CheckCount(Pages(file), kTo - kFrom + 1, "pages printed by " + name);
        bench::CheckWork(Words(file) == expected, name + " printed other words than those of the pages");
    };
    const bench::Side ours = bench::WritesFile(ourFile,
        [&] {
            const int messages = prompts.messages;
            const double seconds = bench::TimeCall([&] { viewer->PrintSetup(); });
            bench::CheckWork(prompts.messages == messages, "the print said: " + prompts.last);
            checkPrinted(ourFile, "the PDF panel");
            return seconds;
        },
        -1, "the PDF panel's print");
    const bench::Side peer = bench::WritesFile(peerFile,
        [&] {
            const double seconds = bench::TimeCommand("pdftocairo -pdf -f " + std::to_string(kFrom) + " -l "
                + std::to_string(kTo) + " " + Quoted(pdf) + " " + Quoted(peerFile));
            checkPrinted(peerFile, "pdftocairo");
            return seconds;
        },
        -1, "pdftocairo");
    const bench::PairTimes t = bench::Alternate(ours, peer);
    const double ourBytes = static_cast<double>(bench::FileBytes(ourFile));
    const double peerBytes = static_cast<double>(bench::FileBytes(peerFile));
    std::printf("pdf_print file size: ours %.0f bytes, pdftocairo %.0f bytes (%.1f KB a page), ratio %.3f, goal <= %g\n",
        ourBytes, peerBytes, peerBytes / 1024 / (kTo - kFrom + 1), ourBytes / peerBytes, kSizeGoal);
    bench::PrintPair("pdf_print " + std::to_string(pages) + "-page manual, pages " + std::to_string(kFrom) + " to "
            + std::to_string(kTo) + " into a file",
        "pdftocairo -pdf", t);
    bench::PrintRatioLine(t.ratio, kGoal);
    return 0;
}
