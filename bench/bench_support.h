// What the benchmark programs share: wall-clock seconds, medians, running a
// peer tool's shell command, timing ours against a peer in alternating
// pairs, and checking that every timed run did its work.
//
// Machines here are shared and their speed drifts over a run, so a ratio is
// never taken between our runs made first and the peer's made afterwards.
// `Alternate` runs one warm-up pair, then ours, peer, ours, peer ... for at
// least five pairs, and reports the median of the pairwise ratios: load that
// changes between pairs cancels out within each pair.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

namespace bench {

inline double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

inline double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    if (v.empty())
        return 0;
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// A path in single quotes for a shell command line.
inline std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// Runs a shell command; a failure is reported on stderr.
inline bool Run(const std::string& command)
{
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        return false;
    }
    return true;
}

// ---- the work that was timed ----------------------------------------------------------------
//
// A time says something only of work that was done: a window that lists no
// files, a decoder that refuses its file or a peer tool that is missing all
// answer at once. After every timed run, of ours and of the peer alike, a
// benchmark checks with CheckWork that the run did its work (files renamed,
// bytes written, pictures decoded, entries extracted). The first run that
// did not ends the program at once with status 1 and a line that says what
// was not done, so no ratio line is printed and no time of such a run
// counts. PrintRatioLine refuses a benchmark that checked nothing.

namespace detail {
inline int& WorkChecked()
{
    static int checks = 0;
    return checks;
}
} // namespace detail

inline void CheckWork(bool done, const std::string& what)
{
    if (done) {
        ++detail::WorkChecked();
        return;
    }
    std::fflush(stderr);
    std::printf("work not done: %s\n", what.c_str());
    std::fflush(stdout);
    // At once, without the destructors of windows and workers halfway
    // through their work.
    std::_Exit(1);
}

// "<done> of <expected> <what>" unless the two agree.
inline void CheckCount(std::int64_t done, std::int64_t expected, const std::string& what)
{
    CheckWork(done == expected, std::to_string(done) + " of " + std::to_string(expected) + " " + what);
}

// Runs a shell command whose work is timed: its failure (a missing tool, a
// refused input) ends the benchmark.
inline void RunWork(const std::string& command) { CheckWork(Run(command), "the command failed: " + command); }

// The regular files under a folder and their bytes.
struct Tally {
    std::int64_t files = 0;
    std::int64_t bytes = 0;
    bool operator==(const Tally&) const = default;
};

inline Tally TallyOf(const std::string& folder)
{
    Tally t;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file(ec) && !it->is_symlink(ec)) {
            ++t.files;
            t.bytes += static_cast<std::int64_t>(it->file_size(ec));
        }
    return t;
}

inline std::string Describe(const Tally& t)
{
    return std::to_string(t.files) + " files of " + std::to_string(t.bytes) + " bytes";
}

// The size of a file; -1 when there is none.
inline std::int64_t FileBytes(const std::string& path)
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return ec ? -1 : static_cast<std::int64_t>(size);
}

// A file of size pseudo-random bytes (xorshift: nothing in them makes a
// conversion easier), made once and kept for later runs.
inline std::string PseudoRandomFile(const std::string& path, std::size_t size)
{
    if (std::filesystem::exists(path) && std::filesystem::file_size(path) == size)
        return path;
    std::string data(size, '\0');
    std::uint32_t x = 2463534242u;
    for (char& c : data) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    std::ofstream(path, std::ios::binary) << data;
    return path;
}

// The wall-clock seconds a shell command takes; a command that fails ends
// the benchmark (CheckWork).
inline double TimeCommand(const std::string& command)
{
    const auto t0 = std::chrono::steady_clock::now();
    const bool ok = Run(command);
    const double seconds = Seconds(std::chrono::steady_clock::now() - t0);
    CheckWork(ok, "the command failed: " + command);
    return seconds;
}

// The wall-clock seconds one call takes.
inline double TimeCall(const std::function<void()>& work)
{
    const auto t0 = std::chrono::steady_clock::now();
    work();
    return Seconds(std::chrono::steady_clock::now() - t0);
}

// One side of a pair: does its work once and answers the seconds to count.
// Most sides are `Timed(work)`; a side that must leave out its own set-up
// (emptying an output folder, say) measures itself and answers the time.
using Side = std::function<double()>;

inline Side Timed(std::function<void()> work)
{
    return [work = std::move(work)] { return TimeCall(work); };
}

inline Side Command(const std::string& command)
{
    return [command] { return TimeCommand(command); };
}

// One side of a pair that writes the file at path: the file is removed
// before each run (not timed), so that a run that writes nothing cannot
// pass on the file of the run before, and must have expectedBytes after it
// (with expectedBytes -1: at least one byte).
inline Side WritesFile(const std::string& path, Side side, std::int64_t expectedBytes, const std::string& name)
{
    return [path, side = std::move(side), expectedBytes, name] {
        std::filesystem::remove(path);
        const double seconds = side();
        const std::int64_t bytes = FileBytes(path);
        if (expectedBytes < 0)
            CheckWork(bytes > 0, name + " wrote nothing to " + path);
        else
            CheckCount(bytes, expectedBytes, "bytes written to " + path + " by " + name);
        return seconds;
    };
}

struct PairTimes {
    double ours = 0;   // median seconds of our runs
    double peer = 0;   // median seconds of the peer's runs
    double ratio = 0;  // median of ours / peer over the pairs
    std::vector<double> ratios;
};

// Times `ours` and `peer` alternately: one warm-up pair that is not counted,
// then `pairs` pairs (at least five), ours first in every pair.
inline PairTimes Alternate(const Side& ours, const Side& peer, int pairs = 7)
{
    pairs = std::max(pairs, 5);
    ours();
    peer();
    std::vector<double> a, b;
    PairTimes t;
    for (int i = 0; i < pairs; ++i) {
        const double x = ours();
        const double y = peer();
        a.push_back(x);
        b.push_back(y);
        t.ratios.push_back(y > 0 ? x / y : 0);
    }
    t.ours = Median(a);
    t.peer = Median(b);
    t.ratio = Median(t.ratios);
    return t;
}

// "<name>: ours 12.345 ms, <peer> 10.000 ms, ratio 1.234 (median of 7
// alternating pairs, 1.101 to 1.350)[, goal <= 1.5]": the spread of the
// pairwise ratios shows how much the machine's load moved during the run.
// A goal is printed for comparisons other than the one of the last line.
inline void PrintPair(const std::string& name, const std::string& peerName, const PairTimes& t, double goal = 0)
{
    const auto [lo, hi] = std::minmax_element(t.ratios.begin(), t.ratios.end());
    std::printf("%s: ours %.3f ms, %s %.3f ms, ratio %.3f (median of %zu alternating pairs, %.3f to %.3f)", name.c_str(),
        t.ours * 1e3, peerName.c_str(), t.peer * 1e3, t.ratio, t.ratios.size(), lo == t.ratios.end() ? 0.0 : *lo,
        hi == t.ratios.end() ? 0.0 : *hi);
    if (goal > 0)
        std::printf(", goal <= %g", goal);
    std::printf("\n");
    std::fflush(stdout);
}

// The folder for a benchmark's generated data, created when missing:
// VISTREL_BENCH_DIR when set, else vistrel-bench in the temporary folder.
// Ours and the peer read and write there alike, so both use the same disk.
inline std::string DataDir()
{
    const char* env = std::getenv("VISTREL_BENCH_DIR");
    const char* tmp = std::getenv("TMPDIR");
    const std::filesystem::path dir = env && *env ? std::filesystem::path(env)
                                                  : std::filesystem::path(tmp && *tmp ? tmp : "/tmp") / "vistrel-bench";
    std::filesystem::create_directories(dir);
    return dir.string();
}

#ifdef VISTREL_SOURCE_DIR
// Makes a file of the converter benchmarks with the project's fixture script,
// unless it is there from an earlier run.
inline bool EnsureConvertFixture(const char* kind, const std::string& path)
{
    return std::filesystem::exists(path)
        || Run(Quoted(std::string(VISTREL_SOURCE_DIR) + "/scripts/make-convert-fixtures.sh") + " " + kind + " "
               + Quoted(path));
}
#endif

// dir/out, emptied (or made): where an extracting benchmark writes, fresh
// for every run.
inline std::string FreshFolder(const std::string& dir)
{
    const std::string out = dir + "/out";
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);
    return out;
}

// An extraction, writing into the folder it is given.
using Extraction = std::function<void(const std::string& out)>;

// What the reference extraction (a peer tool's) leaves in a fresh dir/out:
// the files and bytes every timed run of either side must leave there too.
inline Tally ReferenceTally(const std::string& dir, const Extraction& reference, const std::string& name)
{
    const std::string out = FreshFolder(dir);
    reference(out);
    const Tally t = TallyOf(out);
    CheckWork(t.files > 0, name + " extracted nothing");
    return t;
}

// An extraction into out must have left the files and bytes of expected.
inline void CheckExtracted(const std::string& out, const Tally& expected, const std::string& name)
{
    const Tally t = TallyOf(out);
    CheckWork(t == expected, name + " wrote " + Describe(t) + " where " + Describe(expected) + " were expected");
}

// One side of an extracting pair: each run starts in an empty dir/out
// (emptying it and counting what it wrote are not timed) and must leave the
// files and bytes of expected there.
inline Side CheckedExtraction(const std::string& dir, Extraction work, const Tally& expected, const std::string& name)
{
    return [dir, work = std::move(work), expected, name] {
        const std::string out = FreshFolder(dir);
        const double seconds = TimeCall([&] { work(out); });
        CheckExtracted(out, expected, name);
        return seconds;
    };
}

// Our extraction of every entry of the archive with the extractor class;
// count takes the number of entries the last run reported.
template <class Extractor>
Extraction ExtractAll(const std::string& archive, int& count)
{
    return [&archive, &count](const std::string& out) {
        Extractor x;
        x.SetArchiveFile(archive);
        x.SetExtractDir(out);
        x.FileSpec.Add("*.*");
        count = x.Extract();
    };
}

// A peer tool's extraction: the command with %d standing for the output
// folder (and %a for the archive, when given), its own output discarded.
inline Extraction ToolExtraction(const std::string& command, const std::string& archive = {})
{
    return [command, archive](const std::string& out) {
        std::string c = command;
        c.replace(c.find("%d"), 2, Quoted(out));
        if (const size_t a = c.find("%a"); a != std::string::npos)
            c.replace(a, 2, Quoted(archive));
        RunWork(c + " < /dev/null > /dev/null");
    };
}

// Times our extraction against a peer tool's in alternating pairs; the
// peer's output, extracted once beforehand, is what both must write on
// every run.
inline PairTimes CompareExtractions(const std::string& dir, const Extraction& ours, const std::string& oursName,
    const Extraction& peer, const std::string& peerName, int pairs = 7)
{
    const Tally expected = ReferenceTally(dir, peer, peerName);
    return Alternate(CheckedExtraction(dir, ours, expected, oursName), CheckedExtraction(dir, peer, expected, peerName),
        pairs);
}

// Megabytes of a line of /proc/self/status: "VmRSS" (now), "VmHWM" (peak).
inline double StatusMb(const char* key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(key);
    while (std::getline(in, line))
        if (line.compare(0, n, key) == 0 && line.size() > n && line[n] == ':')
            return std::atof(line.c_str() + n + 1) / 1024.0;
    return 0;
}

// Starts the peak ("VmHWM") afresh from the memory in use now, so that the
// peak of one piece of work can be read afterwards.
inline void ResetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The last line of every benchmark: "ratio <value> goal <= <goal>"; only
// for a benchmark that checked the work it timed (CheckWork).
inline void PrintRatioLine(double ratio, double goal)
{
    CheckWork(detail::WorkChecked() > 0, "the benchmark checked none of the work it timed");
    std::printf("ratio %.3f goal <= %g\n", ratio, goal);
    std::fflush(stdout);
}

} // namespace bench
