// Extracting a 200 MB ZIP of 2,000 files through the archive panel of a
// shown main window, the whole way a person waits: the archive chosen in
// the file list of its folder, "Extract..." pressed, the extract dialog
// taken as it comes (the archive's own folder, "All Files", stored
// folders, overwrites confirmed), the extractor run with the handlers the
// program binds (progress bar, overwrite question, end of entry) while the
// window shows that folder, the panel put back and the folder chosen in
// the tree. Against `unzip -q -o` of the same archive in the same folder,
// in alternating pairs; before each run the folder is emptied of all but
// the archive (not timed). Both sides must leave the same files and bytes.
//
// The last line is "ratio <panel / unzip> goal <= 0.8".
#include "bench_prompts.h"
#include "bench_support.h"

#include "app/archivepanel.h"
#include "app/extractdialogs.h"
#include "app/mainform.h"
#include "app/optionsdialog.h"
#include "app/tools/folderlisteditor.h"
#include "app/tools/programfiles.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <functional>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 2000;
constexpr std::int64_t kFileBytes = 100 * 1024;  // 2,000 of them: about 200 MB

// 2,000 files of 100 KB in 20 folders, a third each text, incompressible
// bytes and records, zipped with zip once and kept for later runs.
std::string MakeArchive(const std::string& dir)
{
    const std::string zip = dir + "/panel-2000.zip";
    if (fs::exists(zip))
        return zip;
    const std::string src = dir + "/panel-src";
    fs::remove_all(src);
    std::mt19937 rng(7);
    const char* words[] = {"archive", "extract", "window", "folder", "deflate", "entry", "header", "viewer"};
    for (int i = 0; i < kFiles; ++i) {
        const std::string folder = src + "/dir" + std::to_string(i % 20);
        fs::create_directories(folder);
        std::string data;
        data.reserve(static_cast<size_t>(kFileBytes));
        while (static_cast<std::int64_t>(data.size()) < kFileBytes) {
            switch (i % 3) {
            case 0:
                data += words[rng() % 8];
                data += rng() % 10 == 0 ? '\n' : ' ';
                break;
            case 1: {
                const std::uint32_t v = rng();
                data.append(reinterpret_cast<const char*>(&v), 4);
                break;
            }
            default: {
                char rec[48];
                std::snprintf(rec, sizeof rec, "%08zu;%05u;record\n", data.size(), static_cast<unsigned>(rng() % 100000));
                data += rec;
            }
            }
        }
        data.resize(static_cast<size_t>(kFileBytes));
        std::ofstream(folder + "/file" + std::to_string(i) + ".dat", std::ios::binary) << data;
    }
    bench::RunWork("cd " + bench::Quoted(src) + " && zip -q -r " + bench::Quoted(zip + ".part") + " .");
    fs::rename(zip + ".part", zip);
    fs::remove_all(src);
    return zip;
}

// The program's own folder with the settings of a first start, on the
// folder the person works in.
void WriteProgramFolder(const std::string& program, const std::string& startFolder)
{
    for (const char* sub : {"ini", "mlist", "ffolders"})
        fs::create_directories(program + "/" + sub);
    std::ofstream(program + "/ini/config.ini") << "[IniParas]\r\nIniDir=" << startFolder
                                               << "\r\nLayout=1\r\nViewMode=0\r\nFilter=0\r\nShowgrid=1\r\nSaverecent=1\r\n";
    std::ofstream(program + "/ini/filefilter.txt") << "*.*\r\nAll files\r\n";
    std::ofstream(program + "/ini/recent.txt");
    std::ofstream(program + "/mlist/lindex.txt");
    std::ofstream(program + "/ffolders/folders.txt");
}

// Empties the folder of everything but the archive, keeping the folder
// itself (the window watches it).
void EmptyAllBut(const std::string& folder, const std::string& keep)
{
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename() != keep)
            fs::remove_all(e.path());
}

}  // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    EnsureQtApplication(&argc, argv);
    const std::string dir = bench::DataDir() + "/panel_extract";
    fs::create_directories(dir);
    const std::string made = MakeArchive(dir);
    // The folder the person works in: the archive, and what is extracted
    // from it beside it.
    const std::string folder = dir + "/folder";
    const std::string name = fs::path(made).filename().string();
    const std::string zip = folder + "/" + name;
    fs::create_directories(folder);
    if (!fs::exists(zip))
        fs::create_hard_link(made, zip);
    EmptyAllBut(folder, name);
    const std::string program = dir + "/program";
    WriteProgramFolder(program, folder);
    SetProgramDir(program + "/");

    TApplication application;
    application.SetTitle("Vistrel");
    bench::CountingPrompts& prompts = bench::InstallCountingPrompts();
    new TForm3(nullptr);
    new TfrmAddFilter(nullptr);
    new TForm6(nullptr);
    auto* form = new TForm1(nullptr);
    form->SetBounds(0, 0, 1200, 800);
    form->Show();
    form->SelectStartFolder(folder);
    form->CurrentFile = zip;
    form->ViewArchive();
    TArchivePanel& panel = *form->ArchivePanel;
    bench::CheckCount(panel.ListView1->Items().Count(), kFiles, "rows listed by the panel");

    // The extract dialog, taken as it comes: Extract pressed. No other
    // dialog may come.
    panel.RunModal = [&](TForm* dialog) {
        if (dialog != panel.frmExtract)
            return static_cast<int>(mrCancel);
        panel.frmExtract->BitBtn1Click(nullptr);
        return panel.frmExtract->ModalResult();
    };
    // What unzip leaves beside the archive is what every run must leave.
    EmptyAllBut(folder, name);
    bench::RunWork("cd " + bench::Quoted(folder) + " && unzip -q -o " + bench::Quoted(name));
    bench::Tally expected = bench::TallyOf(folder);
    --expected.files;
    expected.bytes -= bench::FileBytes(zip);
    bench::CheckCount(expected.files, kFiles, "files unzip extracted");
    const auto side = [&](const std::function<void()>& work, const std::string& what) -> bench::Side {
        return [&, work, what] {
            EmptyAllBut(folder, name);
            const double seconds = bench::TimeCall(work);
            bench::Tally t = bench::TallyOf(folder);
            --t.files;
            t.bytes -= bench::FileBytes(zip);
            bench::CheckWork(t == expected, what + " wrote " + bench::Describe(t) + " where " +
                                                bench::Describe(expected) + " were expected");
            return seconds;
        };
    };
    const bench::PairTimes t = bench::Alternate(
        side(
            [&] {
                panel.bextractClick(nullptr);
                bench::CheckWork(prompts.messages == 0, "the panel said: " + prompts.last);
                bench::CheckWork(panel.StatusText().empty(), "the panel's status: " + panel.StatusText());
            },
            "the archive panel"),
        side([&] { bench::RunWork("cd " + bench::Quoted(folder) + " && unzip -q -o " + bench::Quoted(name)); },
             "unzip -q -o"));
    EmptyAllBut(folder, name);
    delete form;
    bench::PrintPair("archive panel extracting 200 MB in 2,000 files", "unzip -q -o", t);
    bench::PrintRatioLine(t.ratio, 0.8);
    return 0;
}
