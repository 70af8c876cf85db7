// Extracting a ZIP of many small files with TUnZip::Extract against
// "unzip -q -o", each into a fresh folder on the same disk, in alternating
// pairs: 100,000 deflated files of 1 to 4 KB in 100 folders, where the
// cost is what each file costs (its name, its folder, its creation, date
// and mode) rather than the decoding.
// Emptying the output folder is left out of both sides' times. The archive
// is made once with zip in the benchmarks' data folder.
//
// After every run, ours and unzip's alike, each of the 100,000 files must
// be there with its content, or the benchmark ends with status 1 and
// prints no ratio line.
//
// Prints both times; the last line is "ratio <ours / unzip> goal <= 0.8".
#include "bench_support.h"

#include "archive/zadunzip.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 100000;
constexpr int kFolders = 100;
constexpr double kGoal = 0.8;

std::string RelativePath(int i)
{
    char name[64];
    std::snprintf(name, sizeof name, "folder%02d/file%06d.txt", i % kFolders, i);
    return name;
}

// The content of file i: 1 to 4 KB of text, a little different in every
// file, so that deflate packs it as it packs real text.
std::string Content(int i)
{
    static const char* const words[] = {"archive", "extract", "window", "folder", "deflate", "entry", "header",
        "viewer", "stream", "buffer", "panel", "listing", "method", "size", "ratio", "name"};
    std::mt19937 rng(static_cast<unsigned>(i) * 2654435761u + 1);
    const size_t size = 1024 + rng() % (3 * 1024 + 1);
    std::string s;
    s.reserve(size + 16);
    s += std::to_string(i);
    while (s.size() < size) {
        s += ' ';
        s += words[rng() % 16];
        if (rng() % 10 == 0)
            s += std::to_string(rng() % 100000) + "\n";
    }
    s.resize(size);
    return s;
}

std::string MakeArchive(const std::string& dir)
{
    const std::string zip = dir + "/many-small.zip";
    if (fs::exists(zip))
        return zip;
    const std::string src = dir + "/src";
    fs::remove_all(src);
    for (int f = 0; f < kFolders; ++f)
        fs::create_directories(src + "/" + RelativePath(f).substr(0, RelativePath(f).find('/')));
    // A file left short (a full disk) would make a smaller archive that
    // every later run takes as given.
    for (int i = 0; i < kFiles; ++i) {
        std::ofstream out(src + "/" + RelativePath(i), std::ios::binary);
        out << Content(i);
        out.close();
        if (!out)
            bench::CheckWork(false, "could not write " + src + "/" + RelativePath(i));
    }
    const std::string part = zip + ".part";
    fs::remove(part);
    bench::RunWork("cd " + bench::Quoted(src) + " && zip -q -r " + bench::Quoted(part) + " .");
    fs::rename(part, zip);
    fs::remove_all(src);
    return zip;
}

// Every file of the archive is in out with its content (CheckWork ends the
// program without a ratio line at the first that is not).
void CheckContents(const std::string& out, const char* who)
{
    std::string data;
    for (int i = 0; i < kFiles; ++i) {
        const std::string path = out + "/" + RelativePath(i);
        std::ifstream in(path, std::ios::binary);
        data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (!in.is_open() || data != Content(i))
            bench::CheckWork(false, std::string(who) + " left " + path + (in.is_open() ? " with other content" : " missing"));
    }
    bench::CheckWork(true, who);
}

// One side: a fresh output folder (not timed), the timed run, the check
// (not timed).
bench::Side Checked(const std::string& dir, const char* who, bench::Extraction work)
{
    return [dir, who, work = std::move(work)] {
        const std::string out = bench::FreshFolder(dir);
        const double seconds = bench::TimeCall([&] { work(out); });
        CheckContents(out, who);
        return seconds;
    };
}

}  // namespace

int main()
{
    const std::string dir = bench::DataDir() + "/zip_extract_many";
    fs::create_directories(dir);
    const std::string zip = MakeArchive(dir);

    const bench::PairTimes t = bench::Alternate(
        Checked(dir, "TUnZip::Extract",
                [&](const std::string& out) {
                    TUnZip z;
                    z.SetArchiveFile(zip);
                    z.SetExtractDir(out);
                    z.FileSpec.Add("*.*");
                    bench::CheckCount(z.Extract(), kFiles, "files counted by TUnZip::Extract");
                }),
        Checked(dir, "unzip", [&](const std::string& out) {
            bench::RunWork("unzip -q -o " + bench::Quoted(zip) + " -d " + bench::Quoted(out));
        }));
    fs::remove_all(dir + "/out");
    bench::PrintPair("TUnZip::Extract 100,000 small files", "unzip -q -o", t);
    bench::PrintRatioLine(t.ratio, kGoal);
    return 0;
}
