// Extracting TAR archives of deep paths with TUnTar::Extract against the
// peer tools, each into a fresh folder on the same disk, in alternating
// pairs:
//   - a member 222,371 folders deep (444,749 bytes of path in a GNU long
//     name, the shape of node-tar's "excessively deep" test archive) and a
//     file after it, against GNU tar's "tar -xf", which refuses the member
//     as we do (goal <= 3; it took hours, folder by folder),
//   - a tree as deep as a path the system names can go: 200 files, one in
//     every tenth folder of a chain of 2,000 one-byte folders, against
//     bsdtar, which builds the same tree (goal <= 1.5).
// Emptying the output folder is left out of both sides' times. The
// archives are made once with Python's tarfile in the benchmarks' data
// folder.
//
// Prints both times; the last line is the deep member's ratio:
// "ratio <ours / tar -xf> goal <= 3".
#include "bench_support.h"

#include "archive/zaduntar.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr int kExcessiveDepth = 222371;
constexpr int kChain = 2000;
constexpr double kGoal = 3.0;
constexpr double kTreeGoal = 1.5;

// Writes the archive with Python's tarfile unless an earlier run did; the
// program stands in single quotes, its strings in double ones.
std::string MakeArchive(const std::string& path, const std::string& members)
{
    if (fs::exists(path))
        return path;
    const std::string part = path + ".part";
    bench::RunWork("python3 -c " + bench::Quoted("import io, sys, tarfile\n"
                                                 "t = tarfile.open(sys.argv[1], \"w\", format=tarfile.GNU_FORMAT)\n"
                                                 "for name in " + members + ":\n"
                                                 "    i = tarfile.TarInfo(name); data = name[-20:].encode()\n"
                                                 "    i.size = len(data); i.mtime = 1709634030\n"
                                                 "    t.addfile(i, io.BytesIO(data))\n"
                                                 "t.close()\n") +
                   " " + bench::Quoted(part));
    fs::rename(part, path);
    return path;
}

}  // namespace

int main()
{
    const std::string dir = bench::DataDir() + "/deep_tar_extract";
    fs::create_directories(dir);
    const std::string excessive =
        MakeArchive(dir + "/excessively-deep.tar", "[\"a/\" * " + std::to_string(kExcessiveDepth) + " + \"foo.txt\", \"next.txt\"]");
    const std::string tree = MakeArchive(dir + "/chain.tar", "[\"a/\" * k + \"f%d.txt\" % k for k in range(10, " +
                                                                 std::to_string(kChain + 1) + ", 10)]");

    int count = 0;
    const bench::PairTimes t = bench::CompareExtractions(
        dir,
        [&](const std::string& out) {
            bench::ExtractAll<TUnTar>(excessive, count)(out);
            bench::CheckCount(count, 1, "entries extracted by TUnTar::Extract");
        },
        "TUnTar::Extract",
        // GNU tar refuses the member and ends with status 2: only its
        // having written the next file counts.
        bench::ToolExtraction("cd %d && { tar -xf %a 2>/dev/null; test -f next.txt; }", excessive), "tar -xf");
    const bench::PairTimes treeTimes = bench::CompareExtractions(
        dir,
        [&](const std::string& out) {
            bench::ExtractAll<TUnTar>(tree, count)(out);
            bench::CheckCount(count, kChain / 10, "entries extracted by TUnTar::Extract");
        },
        "TUnTar::Extract", bench::ToolExtraction("bsdtar -xf %a -C %d", tree), "bsdtar -xf");
    fs::remove_all(dir + "/out");
    bench::PrintPair("TUnTar::Extract, a tree 2,000 folders deep", "bsdtar -xf", treeTimes, kTreeGoal);
    bench::PrintPair("TUnTar::Extract, a member 222,371 folders deep", "tar -xf", t);
    bench::PrintRatioLine(t.ratio, kGoal);
    return 0;
}
