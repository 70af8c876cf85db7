// Layouts the peers read and readers tend to miss (recipes in
// scripts/make-archive-format-fixtures.sh): sparse files that end in a
// hole, compress files of a few bytes, LHA level-3 and OS-9/68k headers, LHA
// self-extractors behind stubs of their own, ZIP names given twice and
// strong encryption, a RAR set opened at a later volume. Each lists and
// extracts as its peer gives it, or says what cannot be done.
#include "unix_support.h"

#include "archive/zadrarvolumes.h"
#include "archive/zadrecords.h"
#include "rtl/sysutils.h"
#include "test_support/fuzz_corpus.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace {

using Errors = std::vector<std::pair<int, std::string>>;

std::string Input(const std::string& name) { return Slurp(UnixFixture("formats/inputs/" + name)); }

// The file both sparse members stand for: two runs of data, then a hole to 1 MiB.
std::string HoleAtTheEnd()
{
    std::string b(1 << 20, '\0');
    std::string start, middle;
    for (int i = 0; i < 20; ++i)
        start += "start of the file\n";
    for (int i = 0; i < 400; ++i)
        middle += "middle data ";
    b.replace(0, start.size(), start);
    b.replace(300000, middle.size(), middle);
    return b;
}

struct FormatCase {
    const char* fixture;
    TArcType type;
    std::string password;  // the answer to the password question
    std::vector<std::string> listed;
    std::map<std::string, std::string> files;
    Errors errors;  // code, "file: extended message"
};

const std::vector<FormatCase>& Cases()
{
    static const std::vector<FormatCase> cases = {
        // GNU tar's map ends with an empty segment at the real size: the
        // file keeps its length, as tar and bsdtar make it.
        {"formats/sparse-gnu-hole-end.tar", atTar, "", {"hole-end.bin"}, {{"hole-end.bin", HoleAtTheEnd()}}, {}},
        {"formats/sparse-pax-hole-end.tar", atTar, "", {"hole-end.bin"}, {{"hole-end.bin", HoleAtTheEnd()}}, {}},
        // compress writes "42" in 6 bytes and nothing in 3; uncompress gives them back.
        {"formats/tiny.txt.Z", atGZip, "", {"tiny.txt"}, {{"tiny.txt", "42"}}, {}},
        {"formats/empty.txt.Z", atGZip, "", {"empty.txt"}, {{"empty.txt", ""}}, {}},
        // Level 3: 32-bit header sizes, a folder entry; lhasa reads them.
        {"formats/level3.lzh", atLha, "", {"docs/readme.txt", "story.txt"},
         {{"docs/readme.txt", Input("readme.txt")}, {"story.txt", Input("story.txt")}}, {}},
        // OS-9/68k's level-2 headers count themselves two bytes short.
        {"formats/osk.lzh", atLha, "", {"one.txt", "sub/two.txt"},
         {{"one.txt", Input("one.txt")}, {"sub/two.txt", Input("two.txt")}}, {}},
        // Self-extractors: method names and a header-like text in the stub
        // are passed over; the archive past the first 64 KB is found.
        {"formats/win-sfx.exe", atLhaExe, "", {"one.txt", "two.txt"},
         {{"one.txt", Input("one.txt")}, {"two.txt", Input("two.txt")}}, {}},
        {"formats/amiga-sfx.run", atLhaExe, "", {"one.txt", "two.txt"},
         {{"one.txt", Input("one.txt")}, {"two.txt", Input("two.txt")}}, {}},
        // A Windows stub of 16 KB, its archive before where the search of
        // executables starts; lhasa and 7z find it (inputs/gpl-2 is what
        // 7z extracts).
        // An LHA of Windows: names and folders in its UTF-16 extended
        // headers, the Shift-JIS forms where it wrote none; bsdtar writes
        // the same.
        {"names/lha-utf16-names-ignored.lzh", atLha, "",
         {"ÜÖÄüöä/äöüÄÖÜ.txt", "ÜÖÄüöä/テスト.txt", "テスト/äöüÄÖÜ.txt", "äöüÄÖÜ.txt"},
         {{"ÜÖÄüöä/äöüÄÖÜ.txt", "äöüÄÖÜ"}, {"ÜÖÄüöä/テスト.txt", "Test in Japanese Katakana"},
          {"テスト/äöüÄÖÜ.txt", "äöüÄÖÜ"}, {"äöüÄÖÜ.txt", "äöüÄÖÜ"}},
         {}},
        {"formats/lha-windows-sfx-not-found.exe", atLhaExe, "", {"gpl-2"}, {{"gpl-2", Input("gpl-2")}}, {}},
        // Names given twice, as a stand-in and a Unicode path field bound
        // to it: no false alarm. A field bound to another name than its
        // header's is stale and ignored: the local header that names
        // "second - xx.txt" beside the central "second - å.txt" is said, as is
        // one that names another file; the central name is written.
        {"formats/unicode-stand-in.zip", atZip, "", {"first - ö.txt", "second - å.txt", "third.txt"},
         {{"first - ö.txt", "first\n"}, {"second - å.txt", "second\n"}, {"third.txt", "third\n"}},
         {{25249, "second - å.txt: second - xx.txt"}, {25249, "third.txt: other.txt"}}},
        // The same as found: the local header of File 4 names "xx" beside a
        // field of the central name's CRC. (bsdtar and unar take the local
        // headers' names and write "File 4 - xx.txt"; unzip and 7z, as we,
        // the central directory's, and unzip says the same.)
        {"formats/zip-unicode-path-stale-local-field.zip", atZip, "",
         {"File 1.txt", "File 2 - ö.txt", "File 3 - ä.txt", "File 4 - å.txt"},
         {{"File 1.txt", "Test file"}, {"File 2 - ö.txt", "Test file"}, {"File 3 - ä.txt", "Test file"},
          {"File 4 - å.txt", "Test file"}},
         {{25249, "File 4 - å.txt: File 4 - xx.txt"}}},
        // Strong encryption says what it is, and the entry of the
        // traditional cipher after it is still asked for its password.
        {"formats/strong.zip", atZip, "secret", {"strong.txt", "locked.txt"},
         {{"locked.txt", "opened with the password\n"}},
         {{25290, "strong.txt: strong encryption, which is not supported"}}},
    };
    return cases;
}

TEST(ArchiveFormats, EachListsAndExtractsAsItsPeerGivesIt)
{
    for (const FormatCase& c : Cases()) {
        SCOPED_TRACE(c.fixture);
        const std::string archive = UnixFixture(c.fixture);
        const UnixListing l = ListArchive(archive);
        EXPECT_EQ(l.type, c.type);
        EXPECT_EQ(l.names, c.listed);
        EXPECT_TRUE(l.errors.empty()) << l.errors.front().first;
        TempDir out;
        int asked = 0;
        const UnixExtraction x = ExtractArchive(archive, out.Root(), {}, [&](TCustomDClass& e) {
            e.OnGetPassword = [&](TObject*, const std::string&, std::string& p, TSeedKeyRecord&, TSeedKeyRecord&,
                                  bool& again) {
                ++asked;
                p = c.password;
                again = !c.password.empty() && asked == 1;
            };
        });
        EXPECT_EQ(x.files, c.files);
        EXPECT_EQ(x.errors, c.errors);
        EXPECT_EQ(x.count, static_cast<int>(c.files.size()));
        EXPECT_EQ(asked, c.password.empty() ? 0 : 1);
    }
}

TEST(ArchiveFormats, ATrailingHoleIsLengthNotData)
{
    for (const char* fixture : {"formats/sparse-gnu-hole-end.tar", "formats/sparse-pax-hole-end.tar"}) {
        SCOPED_TRACE(fixture);
        TempDir out;
        ExtractArchive(UnixFixture(fixture), out.Root());
        struct stat st {};
        ASSERT_EQ(::stat(out.Path("hole-end.bin").c_str(), &st), 0);
        EXPECT_EQ(st.st_size, 1 << 20);
        EXPECT_EQ(MTimeOf(out.Path("hole-end.bin")).first, 1709634030);
        if (KeepsHoles(out.Root())) {
            EXPECT_LT(st.st_blocks * 512, 64 * 1024);
        }
        // To memory the hole is zeros up to the real size.
        TDecompMemoryStream mem;
        TUnTar t;
        t.SetArchiveFile(UnixFixture(fixture));
        t.FileSpec.Add("*.*");
        EXPECT_EQ(t.ExtractToMemoryStream(&mem), 1);
        ASSERT_EQ(mem.Size(), 1 << 20);
        EXPECT_TRUE(std::string(static_cast<const char*>(mem.Memory()), 1 << 20) == HoleAtTheEnd());
    }
}

TEST(ArchiveFormats, LhaHeadersOfEveryLevelKeepTheirTimesAndModes)
{
    const mode_t mask = ::umask(022);
    ::umask(mask);
    // Level 3 keeps Unix time; OS-9/68k's attributes become the owner's
    // bits and everyone else's, as lhasa makes them.
    const struct {
        const char* fixture;
        const char* name;
        int mode;  // -1: none stored
    } files[] = {
        {"formats/level3.lzh", "story.txt", -1},
        {"formats/level3.lzh", "docs/readme.txt", -1},
        {"formats/osk.lzh", "one.txt", 0744},
        {"formats/osk.lzh", "sub/two.txt", 0666},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(std::string(f.fixture) + " " + f.name);
        TempDir out;
        const UnixExtraction x = ExtractArchive(UnixFixture(f.fixture), out.Root(), {f.name});
        ASSERT_EQ(x.count, 1);
        EXPECT_EQ(MTimeOf(out.Path(f.name)).first, 1709634030);
        if (f.mode >= 0) {
            EXPECT_EQ(ModeOf(out.Path(f.name)), f.mode & ~static_cast<int>(mask));
        }
    }
}

TEST(ArchiveFormats, ASelfExtractorWithoutAnArchiveSaysSo)
{
    const UnixListing l = ListArchive(UnixFixture("formats/no-archive.exe"));
    EXPECT_EQ(l.type, atNA);
    EXPECT_TRUE(l.names.empty());
    EXPECT_EQ(l.errors, (Errors{{25244, ""}}));
}

TEST(ArchiveFormats, TheSearchForAnLhaArchiveReachesFarButEnds)
{
    // The archive of win-sfx.exe behind a stub of 1 MB is found; behind one
    // of 16 MB it is past the bound of the search, and the file is no archive.
    const std::string sfx = Slurp(UnixFixture("formats/win-sfx.exe"));
    const std::string stub = sfx.substr(0, 70000);
    const std::string archive = sfx.substr(70000);
    for (const std::int64_t size : {std::int64_t{1} << 20, std::int64_t{16} << 20}) {
        SCOPED_TRACE(size);
        std::string big = stub;
        while (static_cast<std::int64_t>(big.size()) < size)
            big += stub.substr(2);
        big.resize(static_cast<size_t>(size));
        TempDir dir;
        dir.Write("big.exe", big + archive);
        const UnixListing l = ListArchive(dir.Path("big.exe"));
        if (size < (std::int64_t{16} << 20)) {
            EXPECT_EQ(l.type, atLhaExe);
            EXPECT_EQ(l.names, (std::vector<std::string>{"one.txt", "two.txt"}));
        } else {
            EXPECT_EQ(l.type, atNA);
            EXPECT_TRUE(l.names.empty());
        }
    }
}

TEST(ArchiveFormats, ARarSetOpenedAtALaterVolumeExtractsFromItsFirst)
{
    const std::string rars = std::string(VISTREL_TEST_DATA) + "/../arc_cab_rar/fixtures/rar/";
    TempDir set;
    set.Write("vol.part1.rar", Slurp(rars + "vol.part1.rar"));
    set.Write("vol.part2.rar", Slurp(rars + "vol.part2.rar"));
    TempDir all;
    const UnixExtraction whole = ExtractArchive(set.Path("vol.part1.rar"), all.Root());
    ASSERT_EQ(whole.files.size(), 3u);
    TempDir out;
    const UnixExtraction x = ExtractArchive(set.Path("vol.part2.rar"), out.Root());
    EXPECT_EQ(x.files, whole.files);
    EXPECT_TRUE(x.errors.empty());

    // Without its first volume it says which one is missing, names the file
    // that goes on from it, and gives what begins in the volume there, as
    // the whole set holds it.
    std::remove(set.Path("vol.part1.rar").c_str());
    TempDir alone;
    const UnixExtraction y = ExtractArchive(set.Path("vol.part2.rar"), alone.Root());
    EXPECT_EQ(y.errors, (Errors{{25135, "vol.part2.rar: the set begins in vol.part1.rar, which is not there"},
                                {25135, "split.txt: it goes on from vol.part1.rar, which is not there"}}));
    ASSERT_FALSE(y.files.empty());
    EXPECT_EQ(y.files.count("split.txt"), 0u);
    for (const auto& [name, bytes] : y.files)
        EXPECT_EQ(bytes, whole.files.at(name)) << name;
}

TEST(ArchiveFormats, TheFirstVolumeOfARarSetByName)
{
    const struct {
        const char* volume;
        const char* first;
    } names[] = {
        {"/a/set.part2.rar", "/a/set.part1.rar"},   {"/a/set.part03.rar", "/a/set.part01.rar"},
        {"/a/set.PART120.RAR", "/a/set.PART001.RAR"}, {"/a/set.r00", "/a/set.rar"},
        {"/a/SET.S12", "/a/SET.RAR"},                {"/a/set.part1.rar", ""},
        {"/a/set.rar", ""},                          {"/a/set.zip", ""},
        // Other numbers than RAR's .partN count only where a volume's
        // header says so: a name alone does not make a set.
        {"/a/set.002.rar", ""},                      {"/a/photos.2007.rar", ""},
        {"/a/set.002", ""},
    };
    for (const auto& n : names)
        EXPECT_EQ(RarFirstVolumeName(n.volume), n.first) << n.volume;
}

}  // namespace
