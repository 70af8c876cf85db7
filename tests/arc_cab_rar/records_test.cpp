// The lister over ARC, PAK, cabinet, RAR, ACE, HA and MsGZ archives: the
// entries each shows, sets walked in one listing, and the walks' bounds on
// damaged headers. Fixtures: scripts/make-arc-cab-rar-fixtures.sh.
#include "../archive/lister_support.h"

#include "archive/zadgbls.h"
#include "archive/zadheaders.h"
#include "archive/zadrecords.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* fixture;
    TArcType type;
    std::vector<std::string> names;
    std::vector<std::string> methods;  // empty: not compared
};

class RecordsTest : public ::testing::TestWithParam<Case> {};

TEST_P(RecordsTest, ListsTheEntries)
{
    const Case& c = GetParam();
    const Listing l = ListFile(FixturePath(c.fixture));
    EXPECT_EQ(l.type, c.type);
    EXPECT_TRUE(l.result);
    EXPECT_TRUE(l.errors.empty());
    EXPECT_EQ(Names(l), c.names);
    if (!c.methods.empty()) {
        std::vector<std::string> m;
        for (const auto& e : l.entries)
            m.push_back(e.method);
        EXPECT_EQ(m, c.methods);
    }
    EXPECT_EQ(l.totalFiles, static_cast<int>(c.names.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, RecordsTest,
    ::testing::Values(
        // Method names as "arc v" gives them: 8 (arc's crunch) here, 9 in
        // squashed.arc, 7 in crunch5-7.arc.
        Case{"arc/mixed.arc", atArc, {"four.bin", "marker.bin", "random.bin", "runs.txt", "text.txt", "tiny.txt"},
             {"Squeezed", "Crunched", "Stored", "Packed", "Crunched", "Stored"}},
        Case{"arc/squashed.arc", atArc, {"four.bin", "text.txt"}, {"Squeezed", "Squashed"}},
        Case{"arc/crunch5-7.arc", atArc, {"OLD5.TXT", "OLD6.BIN", "NEW7.TXT", "OLDSTORE.TXT", "SUB/INSIDE.TXT", "SUB/DEEP.BIN"},
             {"Crunched", "Crunched", "Crunched", "Stored", "Stored", "Crunched"}},
        // Methods 10 and 11 in an archive taken for ARC.
        Case{"arc/later.arc", atArc, {"PLAIN.TXT", "TEN.DAT", "ELEVEN.DAT"}, {"Stored", "Pack12", "Stored"}},
        Case{"arc/pak.pak", atPak, {"CRUSHED.DAT", "PLAIN.TXT", "DISTILL.DAT"}, {"Crushed", "Stored", "Distill"}},
        Case{"cab/mszip.cab", atCab, {"text.txt", "random.bin", "four.bin"}, {"MsZIP", "MsZIP", "MsZIP"}},
        // A set: the file that runs on into the second cabinet is listed once.
        Case{"cab/set1.cab", atCab, {"first.txt", "second.txt", "third.txt"}, {}},
        Case{"rar/single.rar", atRar, {"docs/alpha.txt", "beta.bin", "empty.txt"}, {"Stored", "Stored", "Stored"}},
        Case{"rar/vol.part1.rar", atRar, {"before.txt", "split.txt", "after.txt"}, {}},
        Case{"rar/unicode.rar", atRar, {"grüße/naïve.txt", "plain.txt"}, {}},
        // Made by RAR itself: 1.5's compression, an archive after a
        // picture, a set of six volumes holding two files.
        Case{"repro/rar-made-by-rar-1.5.rar", atRar, {"EXE/TEST.EXE", "JPG/TEST.JPG", "TECT.TXT"}, {}},
        Case{"repro/rar-appended-to-jpeg.jpg", atRarExe, {"тест.txt", "exe/test.exe", "jpg/test.jpg"}, {}},
        Case{"repro/rar-volume-set/test_rar_multivolume_multiple_files.part1.rar", atRar,
             {"LibarchiveAddingTest2.html", "LibarchiveAddingTest.html"}, {}},
        Case{"rar/long-name.rar", atRar, {std::string(100, 'x') + "/" + std::string(100, 'y') + "/" + std::string(100, 'z') + ".txt"}, {}},
        Case{"list/files.ace", atAce, {"readme.txt", "dir/data.bin"}, {"Normal", "Normal"}},
        // HA keeps the folder apart from the name, ended by 0xFF.
        Case{"list/files.ha", atHA, {"one.txt", "sub/two.txt", "sub/deep/three.txt"}, {"HSC", "Cpy", "Cpy"}},
        // MsGZ names keep their bytes unconverted.
        Case{"list/files.msgz", atMsGZ, {"setup.ini", "\x81" "ber.txt"}, {"", ""}}));

TEST(RecordsDetail, SizesDatesAndFolders)
{
    // A split RAR entry is reported once, with the packed parts summed.
    const Listing vol = ListFile(FixturePath("rar/vol.part1.rar"));
    ASSERT_EQ(vol.entries.size(), 3u);
    EXPECT_EQ(vol.entries[1].unpacked, 76000);
    EXPECT_EQ(vol.entries[1].packed, 76000);
    // ARC dates are stored with date and time exchanged.
    const Listing arc = ListFile(FixturePath("arc/crunch5-7.arc"), true);
    ASSERT_FALSE(arc.entries.empty());
    int y, m, d, h, mi, s, ms;
    DecodeDate(arc.entries[0].date, y, m, d);
    DecodeTime(arc.entries[0].date, h, mi, s, ms);
    EXPECT_EQ((std::vector<int>{y, m, d, h, mi, s}), (std::vector<int>{2024, 3, 5, 10, 20, 30}));
    // With ShowEmptyDirs the directory header shows first, not counted.
    const std::vector<std::string> withDirs = Names(arc);
    EXPECT_NE(std::find(withDirs.begin(), withDirs.end(), "SUB/"), withDirs.end());
    EXPECT_EQ(arc.totalFiles, 6);
    const Listing rar = ListFile(FixturePath("rar/single.rar"), true);
    EXPECT_EQ(Names(rar).front(), "docs/");
    // A 64-bit size field leads to the next header.
    EXPECT_EQ(rar.entries.back().name, "empty.txt");
}

TEST(RecordsDetail, HaEntriesShowAsArchivedFiles)
{
    // HA stores no attributes; both attribute fields say "archive".
    const Listing ha = ListFile(FixturePath("list/files.ha"));
    ASSERT_EQ(ha.entries.size(), 3u);
    for (const ListedEntry& e : ha.entries) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(e.internalAttr, 0x20);
        EXPECT_EQ(e.externalAttr, 0x20);
    }
}

TEST(RecordsHostile, WalksEndWithinTheirBounds)
{
    // An MsGZ entry of length 0 ends the walk after the entries before it,
    // and says so: the entries after it were lost in silence.
    const Listing msgz = ListFile(FixturePath("hostile/zero-length.msgz"));
    EXPECT_EQ(Names(msgz), (std::vector<std::string>{"first.txt"}));
    EXPECT_EQ(msgz.errors, (std::vector<int>{E_BADHEADR}));
    EXPECT_FALSE(msgz.result);
    // An MsGZ archive whose entries cannot be found says why, where it was
    // listed as empty.
    {
        const std::string good = ReadFixture("list/files.msgz");
        std::string outside = good, noLength = good;
        outside.replace(41, 4, std::string("\xF0\xFF\xFF\x7F", 4));  // the entries' place
        noLength.replace(58, 2, std::string(2, '\0'));                // the first block's length
        const struct {
            const char* what;
            std::string bytes;
            int error;
        } cases[] = {
            {"entries placed outside the file", outside, E_BADHEADR},
            {"a block without a length", noLength, E_BADHEADR},
            {"cut inside the blocks", good.substr(0, 60), E_BADHEADR},
        };
        TempDir dir;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            dir.Write("x.msgz", c.bytes);
            const Listing cut = ListFile(dir.Path("x.msgz"));
            EXPECT_TRUE(cut.entries.empty());
            EXPECT_EQ(cut.errors, (std::vector<int>{c.error}));
            EXPECT_FALSE(cut.result);
        }
    }
    // A RAR 5 archive is not listed as RAR 4 garbage: it is said to be
    // unsupported.
    const Listing rar5 = ListFile(FixturePath("hostile/rar5.rar"));
    EXPECT_FALSE(rar5.result);
    EXPECT_TRUE(rar5.entries.empty());
    EXPECT_EQ(rar5.errors, (std::vector<int>{E_UNSUPPORTEDVERSION}));
    EXPECT_EQ(rar5.errorTexts, (std::vector<std::string>{"RAR 5 archives are not supported"}));
    // A packed size past the end ends the ARC walk behind that entry.
    const Listing huge = ListFile(FixturePath("hostile/huge-size.arc"));
    EXPECT_EQ(Names(huge), (std::vector<std::string>{"FIRST.TXT", "HUGE.BIN"}));
}

TEST(RecordsDetail, RarVolumesAreAskedForByTheirPlaceInTheSet)
{
    // The second volume is asked for as 2, under either way of naming.
    TempDir dir;
    dir.Write("vol.part1.rar", ReadFixture("rar/vol.part1.rar"));
    dir.Write("vol.part2.rar", ReadFixture("rar/vol.part2.rar"));
    dir.Write("set.rar", ReadFixture("rar/vol.part1.rar"));
    dir.Write("set.r00", ReadFixture("rar/vol.part2.rar"));
    for (const char* first : {"vol.part1.rar", "set.rar"}) {
        SCOPED_TRACE(first);
        TVirOV v;
        Listing out;
        Attach(v, out);
        std::vector<int> ids;
        v.OnNextVolume = [&ids](TObject*, std::string&, int id, bool exists, bool& cancel) {
            ids.push_back(id);
            cancel = !exists;
        };
        v.SetArchiveFile(dir.Path(first));
        v.Activate();
        EXPECT_EQ(Names(out), (std::vector<std::string>{"before.txt", "split.txt", "after.txt"}));
        EXPECT_EQ(ids, std::vector<int>{2});
    }
}

TEST(RecordsDetail, ALaterRarVolumeIsListedFromTheSetsFirst)
{
    // Each volume of the set lists the set's two files once, asking for the
    // volumes after the first by their places in the set.
    const std::string set = FixturePath("repro/rar-volume-set/");
    const std::string base = "test_rar_multivolume_multiple_files.part";
    for (int opened : {1, 3, 4, 6}) {
        SCOPED_TRACE(opened);
        TVirOV v;
        Listing out;
        Attach(v, out);
        std::vector<std::string> asked;
        std::vector<int> ids;
        v.OnNextVolume = [&](TObject*, std::string& name, int id, bool exists, bool& cancel) {
            asked.push_back(ExtractFileName(name));
            ids.push_back(id);
            cancel = !exists;
        };
        v.SetArchiveFile(set + base + std::to_string(opened) + ".rar");
        EXPECT_TRUE(v.Activate());
        EXPECT_TRUE(out.errors.empty());
        EXPECT_EQ(Names(out), (std::vector<std::string>{"LibarchiveAddingTest2.html", "LibarchiveAddingTest.html"}));
        EXPECT_EQ(ids, (std::vector<int>{2, 3, 4, 5, 6}));
        EXPECT_EQ(asked.front(), base + "2.rar");
        EXPECT_EQ(asked.back(), base + "6.rar");
    }
    // Without the first volume the listing says where the set begins.
    TempDir dir;
    for (int i = 3; i <= 6; ++i)
        dir.Write(base + std::to_string(i) + ".rar", ReadFixture("repro/rar-volume-set/" + base + std::to_string(i) + ".rar"));
    const Listing alone = ListFile(dir.Path(base + "3.rar"));
    EXPECT_EQ(alone.errors, std::vector<int>{25135});
    EXPECT_EQ(alone.errorTexts, std::vector<std::string>{"the set begins in " + base + "1.rar, which is not there"});
    EXPECT_EQ(Names(alone).back(), "LibarchiveAddingTest.html");
}

TEST(RecordsDetail, TheVolumesBeforeAMissingOneAreListed)
{
    // A set whose second volume is not there, listed with no one to ask:
    // the entries of the first are listed, the one that runs on into the
    // missing volume too (as lsar, bsdtar and 7z list it), and the missing
    // volume is the one report, where the walk also reported a cancel
    // nobody asked for and left out the entry that runs on.
    struct Case {
        const char* fixture;
        const char* name;
        std::vector<std::string> names;
        const char* missing;
    };
    for (const Case& c : {Case{"rar/vol.part1.rar", "vol.part1.rar", {"before.txt", "split.txt"}, "vol.part2.rar"},
                          Case{"cab/set1.cab", "set1.cab", {"first.txt", "second.txt"}, "set2.cab"}}) {
        SCOPED_TRACE(c.fixture);
        TempDir dir;
        dir.Write(c.name, ReadFixture(c.fixture));
        TVirOV v;
        Listing out;
        Attach(v, out);
        std::vector<std::string> volumes;
        v.OnError = [&out, &volumes](TObject*, const std::string&, const std::string& ext, const std::string& volume,
                                     int code) {
            out.errors.push_back(code);
            out.errorTexts.push_back(ext);
            volumes.push_back(ExtractFileName(volume));
        };
        v.SetArchiveFile(dir.Path(c.name));
        v.Activate();
        EXPECT_EQ(Names(out), c.names);
        EXPECT_EQ(out.errors, std::vector<int>{E_REQUIREDEVENT});
        EXPECT_EQ(out.errorTexts, std::vector<std::string>{"OnNextVolume"});
        EXPECT_EQ(volumes, std::vector<std::string>{c.missing});
    }
}

TEST(RecordsDetail, RarHeadersThatAreEncryptedAreSaidToBe)
{
    // Made by RAR with -hp: even the names are encrypted.
    const Listing l = ListFile(FixturePath("repro/rar-encrypted-headers-password-test.rar"));
    EXPECT_EQ(l.type, atRar);
    EXPECT_FALSE(l.result);
    EXPECT_TRUE(l.entries.empty());
    EXPECT_EQ(l.errors, std::vector<int>{E_PASSWORDPROTECTED});
    EXPECT_EQ(l.errorTexts, std::vector<std::string>{kRarEncryptedHeadersRemark});
}

TEST(RecordsDetail, ACabinetSetIsListedFromItsFirstCabinet)
{
    // Opened at either cabinet, the set is listed from the first, the
    // second asked for as the second (its place in the set, as RAR's and
    // ARJ's volumes are).
    for (const char* opened : {"cab/set1.cab", "cab/set2.cab"}) {
        TVirOV v;
        Listing out;
        Attach(v, out);
        std::vector<int> ids;
        v.OnNextVolume = [&ids](TObject*, std::string&, int id, bool exists, bool& cancel) {
            ids.push_back(id);
            cancel = !exists;
        };
        v.SetArchiveFile(FixturePath(opened));
        EXPECT_TRUE(v.Activate()) << opened;
        EXPECT_TRUE(out.errors.empty()) << opened;
        EXPECT_EQ(Names(out), (std::vector<std::string>{"first.txt", "second.txt", "third.txt"})) << opened;
        EXPECT_EQ(ids, std::vector<int>{2}) << opened;
    }
    // Without the first, the second lists what it holds and says where the
    // set begins.
    TempDir dir;
    dir.Write("set2.cab", ReadFixture("cab/set2.cab"));
    const Listing alone = ListFile(dir.Path("set2.cab"));
    EXPECT_EQ(Names(alone), (std::vector<std::string>{"second.txt", "third.txt"}));
    EXPECT_EQ(alone.errors, std::vector<int>{25901});
    EXPECT_EQ(alone.errorTexts, std::vector<std::string>{"the set begins in set1.cab, which is not there"});
}

TEST(RecordsHostile, NextCabinetStaysInTheArchivesFolder)
{
    TVirOV v;
    Listing out;
    Attach(v, out);
    std::vector<std::string> asked;
    v.OnNextVolume = [&asked](TObject*, std::string& name, int, bool, bool& cancel) {
        asked.push_back(name);
        cancel = true;
    };
    v.SetArchiveFile(FixturePath("hostile/next-outside.cab"));
    v.Activate();
    EXPECT_EQ(Names(out), (std::vector<std::string>{"only.txt"}));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], ExtractFilePath(FixturePath("hostile/next-outside.cab")) + "x.cab");
}

TEST(RecordsHostile, CutHeadersAndNamesWithoutEnds)
{
    const std::string rar = ReadFixture("rar/single.rar");
    // Cut inside the second file header: the first entry stays, the cut one is reported.
    const size_t at = rar.find("beta.bin");
    const Listing cut = ListBytes(rar.substr(0, at - 10), "cut.rar");
    EXPECT_EQ(Names(cut), (std::vector<std::string>{"docs/alpha.txt"}));
    EXPECT_EQ(cut.errors, (std::vector<int>{E_READERR}));
    // A cabinet name that runs to the end of the file without its zero byte.
    std::string cab = ReadFixture("cab/stored.cab");
    const size_t name = cab.find("four.bin");
    cab = cab.substr(0, name + 4);
    const Listing cabCut = ListBytes(cab, "cut.cab");
    EXPECT_EQ(Names(cabCut), (std::vector<std::string>{"text.txt", "random.bin"}));
    EXPECT_FALSE(cabCut.result);
    EXPECT_EQ(cabCut.errors, (std::vector<int>{E_READERR}));
    // An ACE name longer than its header is refused.
    std::string ace = ReadFixture("list/files.ace");
    const size_t first = ace.find("readme.txt");
    ace[first - 2] = static_cast<char>(0xF0);
    const Listing aceBad = ListBytes(ace, "bad.ace");
    EXPECT_TRUE(aceBad.entries.empty());
    EXPECT_FALSE(aceBad.result);
    EXPECT_EQ(aceBad.errors, (std::vector<int>{E_BADHEADR}));
}

TEST(RecordsDetection, EveryArcMethodStartsAnArc)
{
    for (int method = 1; method <= 9; ++method) {
        std::string header(29, '\0');
        header[0] = 0x1A;
        header[1] = static_cast<char>(method);
        header.replace(2, 5, "A.TXT");
        const Listing l = ListBytes(header + std::string("\x1a\x00", 2), "t.arc");
        EXPECT_EQ(l.type, atArc) << method;
    }
}

TEST(RecordsHostile, ADamagedArcSizeFieldIsToldAsSuch)
{
    // squashed.arc: four.bin, then text.txt, then the end mark. Its first
    // size field (at offset 15) made 200 bytes larger points into the
    // second header; made huge, past the end of the file.
    const std::string arc = ReadFixture("arc/squashed.arc");
    const auto withSize = [&arc](std::uint32_t size) {
        std::string b = arc;
        for (int i = 0; i < 4; ++i)
            b[15 + i] = static_cast<char>(size >> (8 * i));
        return b;
    };
    const std::uint32_t packed = LoadLe32(reinterpret_cast<const std::uint8_t*>(arc.data()) + 15);
    const struct {
        std::uint32_t size;
        const char* found;
    } cases[] = {
        {packed + 200, "where the data of the entry before it end: that entry's size field is damaged"},
        {0x7FFF0000u, "past the end of the archive: its size field is damaged, or the archive is cut"},
    };
    for (const auto& c : cases) {
        const Listing l = ListBytes(withSize(c.size), "damaged.arc");
        EXPECT_EQ(Names(l), std::vector<std::string>{"four.bin"}) << c.found;
        EXPECT_FALSE(l.result) << c.found;
        EXPECT_EQ(l.errors, std::vector<int>{E_BADHEADR}) << c.found;
        ASSERT_EQ(l.errorTexts.size(), 1u);
        EXPECT_NE(l.errorTexts[0].find(c.found), std::string::npos) << l.errorTexts[0];
    }
}

}  // namespace

TEST(RecordsHostile, CabinetFileEntriesApartFromTheFolderEntries)
{
    // Where the header puts the file entries, and whether a view can show
    // them right after the folder entries, where libmspack reads them.
    const std::string apart = ReadFixture("hostile/files-apart.cab");
    std::string overData = apart;  // the folder's data said to begin at 50
    overData[36] = 50;
    overData[37] = 0;
    // Three entries: 16 bytes each and the names with their zero bytes.
    constexpr std::int64_t kEntries = 3 * 16 + 9 + 11 + 9;
    const struct {
        const char* what;
        std::string bytes;
        TCabinetEntriesMove move;
        std::string fault;
    } cases[] = {
        {"as gcab writes it", ReadFixture("cab/mszip.cab"), {}, ""},
        {"a gap before the entries", apart, {44, 76, kEntries}, "its header puts the file entries at byte 76, but "
                                                                "its folder entries end at byte 44"},
        {"folder data where the entries would go", overData, {}, "its header puts the file entries at byte 76, but "
                                                                 "its folder entries end at byte 44"},
        {"an entry cut off", apart.substr(0, 110), {}, "its header puts the file entries at byte 76, but its "
                                                       "folder entries end at byte 44"},
        {"no files", ReadFixture("cab/mszip.cab").replace(28, 2, std::string(2, '\0')), {},
         "its header declares no file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TMemoryStream32 s;
        s.Write(c.bytes.data(), static_cast<std::int64_t>(c.bytes.size()));
        const TCabinetEntriesMove move = CabinetEntriesMove(s, 0, s.Size());
        EXPECT_EQ(move.To, c.move.To);
        EXPECT_EQ(move.From, c.move.From);
        EXPECT_EQ(move.Length, c.move.Length);
        TCabinetSetInfo info;
        ASSERT_TRUE(ReadCabinetSetInfo(s, 0, s.Size(), info));
        std::int64_t cutAt = -1;
        ReadCabinetFileEntries(s, 0, s.Size(), info, cutAt);
        EXPECT_EQ(CabinetHeaderFault(info, cutAt), c.fault);
    }
    // A cabinet cut inside entries that sit where they belong says so.
    const std::string whole = ReadFixture("cab/mszip.cab");
    TMemoryStream32 cut;
    cut.Write(whole.data(), 100);
    TCabinetSetInfo info;
    ASSERT_TRUE(ReadCabinetSetInfo(cut, 0, cut.Size(), info));
    std::int64_t cutAt = -1;
    EXPECT_EQ(ReadCabinetFileEntries(cut, 0, cut.Size(), info, cutAt).size(), 2u);
    EXPECT_EQ(cutAt, 100);
    EXPECT_EQ(CabinetHeaderFault(info, cutAt), "the cabinet ends at byte 100, inside its file entries");
}
