// Archives cut into numbered pieces by a file splitter (split -d -a 3:
// name.001, name.002 ... or from name.000): the pieces are read as the one
// file they were cut from, by the library and by vx_archive, from the
// first piece or any later one; a piece missing is named, never read as a
// shorter archive; a reader that takes the archive by its name alone says
// that the pieces must be joined. The pieces are cut at test time from the
// committed archives.
#include "archive/zadbase.h"
#include "archive/zadpieces.h"
#include "archive/zadvirov.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string Committed(const std::string& relative) { return std::string(VISTREL_TEST_DATA) + "/../" + relative; }

struct Output {
    std::string text;
    int status = -1;
};

Output Shell(const std::string& command)
{
    Output out;
    if (FILE* pipe = ::popen((command + " 2>&1").c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.text.append(buffer, n);
        const int status = ::pclose(pipe);
        out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return out;
}

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

Output Tool(const std::string& args) { return Shell(std::string(VX_ARCHIVE) + " " + args); }

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::map<std::string, std::string> FilesBelow(const std::string& root)
{
    std::map<std::string, std::string> files;
    if (!std::filesystem::exists(root))
        return files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        if (e.is_regular_file())
            files[e.path().lexically_relative(root).string()] = ReadAll(e.path().string());
    return files;
}

// Copies the committed archive into dir as name and cuts it there into
// pieces of `bytes` bytes numbered from `from`; answers the copy's path.
std::string CutInto(const TempDir& dir, const std::string& committed, const std::string& name, int bytes, int from = 1)
{
    const std::string whole = dir.Path(name);
    std::filesystem::copy_file(committed, whole, std::filesystem::copy_options::overwrite_existing);
    const Output cut = Shell("split -b " + std::to_string(bytes) + " -d -a 3 --numeric-suffixes=" + std::to_string(from) +
                             " " + Quoted(whole) + " " + Quoted(whole + "."));
    EXPECT_EQ(cut.status, 0) << cut.text;
    return whole;
}

// Names and sizes of extracted files, for a failure's message.
std::string Described(const std::map<std::string, std::string>& files)
{
    std::string out;
    for (const auto& [name, bytes] : files)
        out += name + " (" + std::to_string(bytes.size()) + " bytes)\n";
    return out.empty() ? "nothing\n" : out;
}

// The kind, size and name of each line of a listing (its date left out).
std::vector<std::string> WithoutDates(const std::string& listing)
{
    std::vector<std::string> lines;
    std::string line;
    for (std::istringstream in(listing); std::getline(in, line);) {
        const std::size_t a = line.find('\t'), b = a == std::string::npos ? a : line.find('\t', a + 1),
                          c = b == std::string::npos ? b : line.find('\t', b + 1);
        lines.push_back(c == std::string::npos ? line : line.substr(0, b) + line.substr(c));
    }
    return lines;
}

int PieceCount(const std::string& whole)
{
    int n = 0;
    for (int i = 0; i <= 999; ++i) {
        char ext[8];
        std::snprintf(ext, sizeof ext, ".%03d", i);
        n += std::filesystem::exists(whole + ext);
    }
    return n;
}

// The archives read whole from their pieces, each cut so that a header
// or an entry's data runs across a piece's end.
struct Format {
    const char* committed;
    const char* name;
    int bytes;
    bool extracts;  // false: the reader takes the file by its name alone
};

const std::vector<Format> kFormats = {
    {"archive/fixtures/deflated.zip", "w.zip", 300, true},
    {"archive/fixtures/small.tar", "s.tar", 200, true},
    {"arc_arj/fixtures/small.arj", "a.arj", 100, true},
    {"arc_lzh/fixtures/lzh/folders.lzh", "l.lzh", 60, true},
    {"arc_cab_rar/fixtures/rar/single.rar", "whole.rar", 2000, false},
};

TEST(SplitterPieces, AreListedAndExtractedAsTheWholeArchiveFromAnyPiece)
{
    for (const Format& f : kFormats) {
        for (const int from : {1, 0}) {
            SCOPED_TRACE(std::string(f.name) + " numbered from " + std::to_string(from));
            TempDir dir;
            const std::string whole = CutInto(dir, Committed(f.committed), f.name, f.bytes, from);
            const int pieces = PieceCount(whole);
            ASSERT_GE(pieces, 3);
            const char* first = from == 0 ? ".000" : ".001";
            const Output expected = Tool("list " + Quoted(whole));
            ASSERT_EQ(expected.status, 0) << expected.text;
            for (const char* opened : {first, ".002"}) {
                const Output listed = Tool("list " + Quoted(whole + opened));
                EXPECT_EQ(listed.status, 0) << opened << "\n" << listed.text;
                EXPECT_EQ(listed.text, expected.text) << opened;
            }
            const Output extracted = Tool("extract " + Quoted(whole + first) + " " + Quoted(dir.Path("pieces")));
            if (f.extracts) {
                ASSERT_EQ(Tool("extract " + Quoted(whole) + " " + Quoted(dir.Path("whole"))).status, 0);
                EXPECT_EQ(extracted.status, 0) << extracted.text;
                const auto fromPieces = FilesBelow(dir.Path("pieces")), fromWhole = FilesBelow(dir.Path("whole"));
                EXPECT_FALSE(fromWhole.empty());
                EXPECT_TRUE(fromPieces == fromWhole) << Described(fromPieces) << "against\n" << Described(fromWhole);
            } else {
                // Refused, with the pieces named, and nothing written.
                EXPECT_EQ(extracted.status, 1) << extracted.text;
                EXPECT_NE(extracted.text.find("the first of " + std::to_string(pieces) + " pieces cut by a file splitter"),
                          std::string::npos)
                    << extracted.text;
                EXPECT_NE(extracted.text.find(std::string(f.name) + ".002"), std::string::npos) << extracted.text;
                EXPECT_TRUE(FilesBelow(dir.Path("pieces")).empty()) << Described(FilesBelow(dir.Path("pieces")));
            }
        }
    }
}

// A .tar.gz cut into pieces gives what the whole file gives: the TAR it
// holds, written whole under the whole file's name when the gzip header
// stores none.
TEST(SplitterPieces, AGzipFileIsReadWholeFromItsPieces)
{
    TempDir dir;
    const std::string tar = dir.Path("s.tar");
    std::filesystem::copy_file(Committed("archive/fixtures/small.tar"), tar);
    ASSERT_EQ(Shell("gzip -n " + Quoted(tar)).status, 0);
    const std::string whole = tar + ".gz";
    ASSERT_EQ(Shell("split -b 40 -d -a 3 --numeric-suffixes=1 " + Quoted(whole) + " " + Quoted(whole + ".")).status, 0);
    ASSERT_GE(PieceCount(whole), 3);
    const std::vector<std::string> listed = WithoutDates(Tool("list " + Quoted(whole + ".001")).text);
    EXPECT_EQ(listed, WithoutDates(Tool("list " + Quoted(whole)).text));
    EXPECT_EQ(listed, (std::vector<std::string>{"f\t10240\ts.tar", "entries 1"}));
    ASSERT_EQ(Tool("extract " + Quoted(whole) + " " + Quoted(dir.Path("whole"))).status, 0);
    EXPECT_EQ(Tool("extract " + Quoted(whole + ".001") + " " + Quoted(dir.Path("pieces"))).status, 0);
    const auto fromPieces = FilesBelow(dir.Path("pieces"));
    EXPECT_TRUE(fromPieces == FilesBelow(dir.Path("whole"))) << Described(fromPieces);
    ASSERT_EQ(fromPieces.count("s.tar"), 1u) << Described(fromPieces);
    EXPECT_TRUE(fromPieces.at("s.tar") == ReadAll(Committed("archive/fixtures/small.tar")));
}

// A piece missing before the last one present is named, whichever piece is
// opened, and no entry is listed or extracted; the first missing is named
// as such.
TEST(SplitterPieces, AMissingPieceIsNamedAndNothingIsReadWithoutIt)
{
    struct Case {
        const char* removed;
        const char* opened;
    };
    for (const Case c : {Case{".003", ".001"}, Case{".003", ".004"}, Case{".001", ".002"}}) {
        SCOPED_TRACE(std::string(c.removed) + " gone, " + c.opened + " opened");
        TempDir dir;
        const std::string whole = CutInto(dir, Committed("archive/fixtures/deflated.zip"), "w.zip", 300);
        std::filesystem::remove(whole + c.removed);
        const Output listed = Tool("list " + Quoted(whole + c.opened));
        EXPECT_EQ(listed.status, 2) << listed.text;
        EXPECT_NE(listed.text.find("w.zip" + std::string(c.removed) + " is missing"), std::string::npos) << listed.text;
        EXPECT_EQ(listed.text.find("\nf\t"), std::string::npos) << listed.text;
        const Output extracted = Tool("extract " + Quoted(whole + c.opened) + " " + Quoted(dir.Path("out")));
        EXPECT_NE(extracted.status, 0);
        EXPECT_NE(extracted.text.find("w.zip" + std::string(c.removed) + " is missing"), std::string::npos)
            << extracted.text;
        EXPECT_TRUE(FilesBelow(dir.Path("out")).empty()) << Described(FilesBelow(dir.Path("out")));
    }
}

// The library: the joined stream reads the bytes of the whole file across
// the pieces' ends, from any position, and the lister reads the first
// piece's name as the whole archive. Later pieces name the first.
TEST(SplitterPieces, TheJoinedStreamReadsTheWholeFile)
{
    TempDir dir;
    const std::string whole = CutInto(dir, Committed("archive/fixtures/deflated.zip"), "w.zip", 300);
    const std::string bytes = ReadAll(whole);
    const TSplitPieces pieces = SplitterPiecesOf(whole + ".003");
    ASSERT_TRUE(pieces.Complete());
    EXPECT_EQ(pieces.First(), whole + ".001");
    EXPECT_EQ(SplitterFirstPieceOf(whole + ".005"), whole + ".001");
    std::unique_ptr<TStream32> stream = OpenArchiveStream(whole + ".001", fmOpenRead);
    ASSERT_TRUE(stream);
    ASSERT_EQ(stream->Size(), static_cast<std::int64_t>(bytes.size()));
    for (const std::int64_t at : {0, 1, 299, 300, 590, 1200}) {
        SCOPED_TRACE(at);
        std::string got(700, '\0');
        ASSERT_EQ(stream->Seek(at, soBeginning), at);
        const std::int64_t n = stream->Read(got.data(), static_cast<std::int64_t>(got.size()));
        const std::int64_t expected = std::min<std::int64_t>(700, static_cast<std::int64_t>(bytes.size()) - at);
        ASSERT_EQ(n, expected);
        EXPECT_EQ(got.substr(0, static_cast<std::size_t>(n)), bytes.substr(static_cast<std::size_t>(at), expected));
        // One piece is open at a time.
        int open = 0;
        for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code ec;
            const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
            open += !ec && target.rfind(whole + ".", 0) == 0;
        }
        EXPECT_EQ(open, 1);
    }

    const auto namesIn = [](const std::string& archive) {
        std::vector<std::string> names;
        TVirOV v;
        v.FileSpec.Add("*.*");
        v.RecurseDirs = true;
        v.OnRead = [&v, &names](TObject*, std::int64_t, int) { names.push_back(v.Filename); };
        v.SetArchiveFile(archive);
        EXPECT_EQ(v.ArcType, atZip) << archive;
        EXPECT_TRUE(v.Activate()) << archive;
        return names;
    };
    const std::vector<std::string> names = namesIn(whole + ".001");
    EXPECT_EQ(names.size(), 4u);
    EXPECT_EQ(names, namesIn(whole));
    EXPECT_TRUE(IsArchiveSetVolume(whole + ".001"));
    EXPECT_TRUE(IsArchiveSetVolume(whole + ".004"));
    EXPECT_NE(ForeignFormatOf(whole + ".004").find("piece 4 of 5 cut by a file splitter; open the first, w.zip.001"),
              std::string::npos)
        << ForeignFormatOf(whole + ".004");
}

// Files that merely carry numbers are no cut: a lone name.001, the pieces
// of a file that is no archive, and RAR volumes named by their numbers,
// each of which begins with RAR's signature.
TEST(SplitterPieces, NumberedFilesThatAreNoCutAreLeftAlone)
{
    TempDir dir;
    std::filesystem::copy_file(Committed("archive/fixtures/deflated.zip"), dir.Path("lone.zip.001"));
    EXPECT_TRUE(SplitterPiecesOf(dir.Path("lone.zip.001")).Pieces.empty());
    EXPECT_EQ(OpenArchiveStream(dir.Path("lone.zip.001"), fmOpenRead)->Size(),
              static_cast<std::int64_t>(std::filesystem::file_size(dir.Path("lone.zip.001"))));

    {
        std::ofstream text(dir.Path("notes.txt"));
        for (int i = 0; i < 100; ++i)
            text << "line " << i << " of a text that is no archive\n";
    }
    ASSERT_EQ(Shell("split -b 1000 -d -a 3 --numeric-suffixes=1 " + Quoted(dir.Path("notes.txt")) + " " +
                    Quoted(dir.Path("notes.txt."))).status,
              0);
    EXPECT_TRUE(SplitterPiecesOf(dir.Path("notes.txt.001")).Complete());
    EXPECT_FALSE(IsArchiveSetVolume(dir.Path("notes.txt.001")));
    EXPECT_FALSE(IsArchiveSetVolume(dir.Path("notes.txt.002")));

    std::filesystem::copy_file(Committed("arc_cab_rar/fixtures/rar/vol.part1.rar"), dir.Path("set.001"));
    std::filesystem::copy_file(Committed("arc_cab_rar/fixtures/rar/vol.part2.rar"), dir.Path("set.002"));
    EXPECT_TRUE(SplitterPiecesOf(dir.Path("set.001")).Pieces.empty());
    EXPECT_EQ(SplitterFirstPieceOf(dir.Path("set.002")), dir.Path("set.002"));
}

}  // namespace
