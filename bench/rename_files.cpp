// The renamer's extension replacement of 10,000 selected files in one folder
// (".txt" to ".aaa"), timed from the click on "Execute the modification" to
// its message, against `rename 's/\.txt$/.aaa/' *.txt` in the same folder,
// in alternating pairs. Between runs the files get their old names back
// and the renamer's list shows them, every one selected (not timed). Every
// run of either side must rename all 10,000 files.
//
// The last line is "ratio <ours / rename> goal <= 1.5".
#include "bench_prompts.h"
#include "bench_support.h"

#include "app/tools/renamer.h"

#include "gui/forms.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

namespace {

constexpr int kFiles = 10000;

std::string MakeFolder(const std::string& dir)
{
    const std::string folder = dir + "/rename_files";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    char name[32];
    for (int i = 0; i < kFiles; ++i) {
        std::snprintf(name, sizeof name, "/file%05d.txt", i);
        std::ofstream(folder + name) << i;
    }
    return folder;
}

// Gives the renamed files their old names back.
void Restore(const std::string& folder)
{
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().extension() == ".aaa")
            std::filesystem::rename(e.path(), std::filesystem::path(e.path()).replace_extension(".txt"));
}

int CountWithExtension(const std::string& folder, const char* ext)
{
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        n += e.path().extension() == ext;
    return n;
}

} // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    EnsureQtApplication(&argc, argv);
    new TApplication();
    // The renamer ends each run with a message.
    bench::CountingPrompts& prompts = bench::InstallCountingPrompts();
    const std::string folder = MakeFolder(bench::DataDir());

    // The window as a person leaves it before each click: the folder open
    // with its files as they are now, every one selected, the text "aaa" on
    // the extension page. After a run the list shows the new names; the
    // restore gives the files their old names back, and the list is read
    // again before the next click (not timed).
    TfrmRenamer renamer(nullptr);
    renamer.Show();
    renamer.DirectoryListBox1->SetDirectory(folder);
    renamer.PageControl1->SetActivePage(renamer.TabSheet2);
    renamer.Edit1->SetText("aaa");
    auto selectEveryFile = [&] {
        renamer.FileListBox1->Update();
        std::vector<int> rows(static_cast<size_t>(renamer.FileListBox1->Count()));
        std::iota(rows.begin(), rows.end(), 0);
        renamer.FileListBox1->SelectRows(rows);
        bench::CheckCount(renamer.FileListBox1->SelCount(), kFiles, "files selected in the renamer's list");
    };

    const bench::Side ours = [&] {
        selectEveryFile();
        const int messages = prompts.messages;
        const double t = bench::TimeCall([&] { renamer.Button6Click(renamer.Button6); });
        bench::CheckCount(CountWithExtension(folder, ".aaa"), kFiles, "files renamed to .aaa by the renamer");
        bench::CheckWork(prompts.messages == messages + 1 && prompts.last == "Rename OK!",
            "the renamer ended with \"" + prompts.last + "\"");
        Restore(folder);
        return t;
    };
    const bench::Side peer = [&] {
        const double t = bench::TimeCommand("cd '" + folder + "' && rename 's/\\.txt$/.aaa/' *.txt");
        bench::CheckCount(CountWithExtension(folder, ".aaa"), kFiles, "files renamed to .aaa by rename");
        Restore(folder);
        return t;
    };
    const bench::PairTimes t = bench::Alternate(ours, peer);
    std::filesystem::remove_all(folder);

    std::printf("%d files renamed in each run\n", kFiles);
    bench::PrintPair("rename 10,000 files to .aaa", "rename", t);
    bench::PrintRatioLine(t.ratio, 1.5);
    return 0;
}
