// Listing a ZIP of 100,000 entries through TVirOV's OnRead against
// "unzip -l" of the same archive with its output sent to /dev/null, in
// alternating pairs.
//
// Prints both times, then "ratio <ours / unzip> goal <= 1.2" as the last line.
#include "bench_support.h"

#include "archive/zadvirov.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr int kEntries = 100000;

void Put16(std::string& s, unsigned v)
{
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8);
}
void Put32(std::string& s, unsigned v)
{
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}
void Put64(std::string& s, std::uint64_t v)
{
    Put32(s, static_cast<unsigned>(v & 0xFFFFFFFFu));
    Put32(s, static_cast<unsigned>(v >> 32));
}

unsigned Crc32(const std::string& data)
{
    unsigned c = 0xFFFFFFFF;
    for (unsigned char b : data) {
        c ^= b;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    }
    return ~c;
}

// A ZIP of small stored files spread over 100 folders, written the way zip
// writes one (local headers with data, then the central directory).
std::string MakeArchive(const std::string& dir)
{
    const std::string name = dir + "/zip_list-zip64.zip";
    if (std::filesystem::exists(name))
        return name;
    std::string out, cd;
    out.reserve(12 << 20);
    cd.reserve(10 << 20);
    for (int i = 0; i < kEntries; ++i) {
        char path[64];
        std::snprintf(path, sizeof path, "folder%03d/file%06d.txt", i % 100, i);
        const std::string data = "entry " + std::to_string(i) + "\n";
        const unsigned crc = Crc32(data);
        const unsigned offset = static_cast<unsigned>(out.size());
        const unsigned nameLen = static_cast<unsigned>(std::char_traits<char>::length(path));
        Put32(out, 0x04034B50);
        Put16(out, 10);
        Put16(out, 0);
        Put16(out, 0);
        Put16(out, 0x6000);
        Put16(out, 0x3061);
        Put32(out, crc);
        Put32(out, static_cast<unsigned>(data.size()));
        Put32(out, static_cast<unsigned>(data.size()));
        Put16(out, nameLen);
        Put16(out, 0);
        out += path;
        out += data;
        Put32(cd, 0x02014B50);
        Put16(cd, 0x031E);
        Put16(cd, 10);
        Put16(cd, 0);
        Put16(cd, 0);
        Put16(cd, 0x6000);
        Put16(cd, 0x3061);
        Put32(cd, crc);
        Put32(cd, static_cast<unsigned>(data.size()));
        Put32(cd, static_cast<unsigned>(data.size()));
        Put16(cd, nameLen);
        Put16(cd, 0);
        Put16(cd, 0);
        Put16(cd, 0);
        Put16(cd, 0);
        Put32(cd, 0x81A40000u);
        Put32(cd, offset);
        cd += path;
    }
    const unsigned cdAt = static_cast<unsigned>(out.size());
    out += cd;
    // More than 65,535 entries: the count goes into a ZIP64 ending record
    // with its locator, and the counts of the plain ending say "see there",
    // as zip writes it (unzip refuses the archive without them).
    const unsigned end64At = static_cast<unsigned>(out.size());
    Put32(out, 0x06064B50);
    Put64(out, 44);  // the size of the rest of the record
    Put16(out, 45);
    Put16(out, 45);
    Put32(out, 0);
    Put32(out, 0);
    Put64(out, kEntries);
    Put64(out, kEntries);
    Put64(out, cd.size());
    Put64(out, cdAt);
    Put32(out, 0x07064B50);
    Put32(out, 0);
    Put64(out, end64At);
    Put32(out, 1);
    Put32(out, 0x06054B50);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, 0xFFFF);
    Put16(out, 0xFFFF);
    Put32(out, static_cast<unsigned>(cd.size()));
    Put32(out, cdAt);
    Put16(out, 0);
    std::ofstream(name, std::ios::binary) << out;
    return name;
}

int ListOurs(const std::string& file)
{
    TVirOV lister;
    lister.FileSpec.Add("*.*");
    std::size_t bytes = 0;
    int count = 0;
    lister.OnRead = [&](TObject*, std::int64_t, int) {
        // What the main window reads for its list row.
        bytes += lister.Filename.size() + lister.CompressMethodStr.size();
        bytes += static_cast<std::size_t>(lister.PackedSize + lister.UnpackedSize + lister.Ratio);
        ++count;
    };
    lister.SetArchiveFile(file);
    lister.Activate();
    benchmark::DoNotOptimize(bytes);
    return count;
}

}  // namespace

int main()
{
    const std::string file = MakeArchive(bench::DataDir());
    int count = 0;
    const bench::Side ours = [&] {
        const double seconds = bench::TimeCall([&] { count = ListOurs(file); });
        bench::CheckCount(count, kEntries, "entries listed through OnRead");
        return seconds;
    };
    const bench::PairTimes t = bench::Alternate(ours, bench::Command("unzip -l '" + file + "' > /dev/null"));

    std::printf("%d entries listed through OnRead\n", count);
    bench::PrintPair("TVirOV::Activate", "unzip -l", t);
    bench::PrintRatioLine(t.ratio, 1.2);
    return 0;
}
