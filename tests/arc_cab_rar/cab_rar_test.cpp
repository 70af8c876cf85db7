// The cabinet and RAR extractors against the peers (cabextract, bsdtar),
// sets of cabinets and RAR volumes, and entries that must fail alone:
// damaged data, encryption, names that leave the target, and existing
// files that only a complete entry may replace.
#include "support.h"

#include "archive/zaduncab.h"
#include "archive/zadrarvolumes.h"
#include "archive/zadrecords.h"
#include "archive/zadunrar.h"
#include "archive/zadvirov.h"
#include "cabinet/fdi.h"
#include "rar/unrar.h"
#include "test_support/fuzz_corpus.h"

#include <gtest/gtest.h>

#include <set>
#include <zlib.h>

namespace {

std::string Cat(const std::string& a, const std::string& b, const TempDir& dir)
{
    const std::string joined = dir.Path("joined.rar");
    std::system(("cat '" + a + "' '" + b + "' > '" + joined + "'").c_str());
    return joined;
}

// Writes the CRC of the RAR block header at pos over its first two bytes.
void RewriteRarHeaderCrc(std::string& bytes, size_t pos)
{
    const size_t size = static_cast<std::uint8_t>(bytes[pos + 5]) | static_cast<std::uint8_t>(bytes[pos + 6]) << 8;
    const auto crc = static_cast<std::uint32_t>(
        ::crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + pos + 2), static_cast<uInt>(size - 2)));
    bytes[pos] = static_cast<char>(crc & 0xFF);
    bytes[pos + 1] = static_cast<char>((crc >> 8) & 0xFF);
}

// What the lister makes of an archive: its type, whether the walk
// succeeded, the entries it listed and the errors (code, remark) it said.
struct ListRun {
    TArcType type = atNA;
    bool activated = false;
    int listed = 0;
    std::vector<std::string> names;  // of the entries listed, in order
    std::vector<std::pair<int, std::string>> errors;
};

ListRun List(const std::string& archive)
{
    TVirOV v;
    v.FileSpec.Add("*.*");
    ListRun r;
    v.OnRead = [&](TObject*, std::int64_t, int) {
        ++r.listed;
        r.names.push_back(v.Filename);
    };
    v.OnError = [&](TObject*, const std::string&, const std::string& extended, const std::string&, int code) {
        r.errors.emplace_back(code, extended);
    };
    v.SetArchiveFile(archive);
    r.type = v.ArcType;
    r.activated = v.Activate();
    return r;
}

int ListedEntries(const std::string& archive)
{
    const ListRun r = List(archive);
    return r.activated ? r.listed : -1;
}

TEST(CabRarExtract, WithoutTheirLibrariesRarAndCabinetsSayWhatToInstall)
{
    ASSERT_TRUE(IsUNRARDLLAvailable());
    ASSERT_TRUE(IsUNCABDLLAvailable());
    // libarchive's own version number, 3.x.y as 300x00y.
    EXPECT_EQ(TUnRar::RARGetDllVersion() / 1000000, 3);
    {
        LibrariesAbsent absent;
        EXPECT_FALSE(IsUNRARDLLAvailable());
        EXPECT_FALSE(IsUNCABDLLAvailable());
        EXPECT_EQ(TUnRar::RARGetDllVersion(), -1);
        EXPECT_NE(RARLibraryReason().find("libarchive-absent.so.13"), std::string::npos) << RARLibraryReason();
        EXPECT_NE(FDILibraryReason().find("libmspack-absent.so.0"), std::string::npos) << FDILibraryReason();
        const struct {
            const char* fixture;
            int code;
            const char* remedy;
        } cases[] = {
            {"rar/single.rar", 25260, "install the package libarchive13 (libarchive.so.13)"},
            {"cab/mszip.cab", 25261, "install the package libmspack0 (libmspack.so.0)"},
        };
        for (const auto& c : cases) {
            TempDir out;
            const ExtractRun r = c.code == 25260 ? ExtractInto<TUnRar>(Fixture(c.fixture), out.Root())
                                                 : ExtractInto<TUnCab>(Fixture(c.fixture), out.Root());
            EXPECT_EQ(r.count, 0) << c.fixture;
            EXPECT_EQ(r.errors, (std::vector<std::pair<int, std::string>>{{c.code, Fixture(c.fixture)}})) << c.fixture;
            EXPECT_EQ(r.extended, std::vector<std::string>{c.remedy}) << c.fixture;
            EXPECT_TRUE(r.files.empty()) << c.fixture;
            // The lister reads the headers itself.
            EXPECT_EQ(ListedEntries(Fixture(c.fixture)), 3) << c.fixture;
        }
        EXPECT_EQ(LoadResString(25260), "RAR library not found");
        EXPECT_EQ(LoadResString(25261), "Cabinet library not found");
        // What the interfaces answer without their libraries.
        RAROpenArchiveDataEx open;
        const std::string rar = Fixture("rar/single.rar");
        open.ArcName = rar.c_str();
        EXPECT_EQ(RAROpenArchiveEx(&open), nullptr);
        EXPECT_EQ(open.OpenResult, static_cast<UINT>(ERAR_EOPEN));
        RARHeaderDataEx header;
        EXPECT_EQ(RARReadHeaderEx(nullptr, &header), ERAR_BAD_DATA);
        EXPECT_EQ(RARProcessFile(nullptr, RAR_TEST, nullptr, nullptr), ERAR_BAD_ARCHIVE);
        EXPECT_EQ(RARCloseArchive(nullptr), ERAR_SUCCESS);
        ERF erf;
        EXPECT_EQ(FDICreate(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, &erf), nullptr);
        EXPECT_TRUE(erf.fError);
    }
    // Found again, they extract again.
    TempDir out;
    EXPECT_EQ(ExtractInto<TUnRar>(Fixture("rar/single.rar"), out.Root()).count, 3);
    TempDir cabOut;
    EXPECT_EQ(ExtractInto<TUnCab>(Fixture("cab/mszip.cab"), cabOut.Root()).count, 3);
}

TEST(CabRarExtract, MatchesThePeers)
{
    TempDir work;
    const std::string joined = Cat(Fixture("rar/vol.part1.rar"), Fixture("rar/vol.part2.rar"), work);
    const struct {
        std::string fixture;
        std::string peer;
        std::string peerArchive;
        bool rar;
    } cases[] = {
        {"cab/stored.cab", "cabextract -q -d %d %a", "", false},
        {"cab/mszip.cab", "cabextract -q -d %d %a", "", false},
        {"cab/set1.cab", "cabextract -q -d %d %a", "", false},
        // A false signature in front: the cabinet is the sound one after it.
        {"repro/cab-false-signature-before-cabinet.cab", "cabextract -q -d %d %a", "", false},
        // The set's files are named in another case than the cabinets store
        // ("Split-2.CAB"): all six come from the first or a later cabinet.
        {"repro/cab-set-volume-names-in-other-case/split-1.cab", "cabextract -q -d %d %a", "", false},
        {"repro/cab-set-volume-names-in-other-case/split-3.cab", "cabextract -q -d %d %a",
         Fixture("repro/cab-set-volume-names-in-other-case/split-1.cab"), false},
        {"rar/single.rar", "bsdtar -x -C %d -f %a", "", true},
        {"rar/unicode.rar", "bsdtar -x -C %d -f %a", "", true},
        {"rar/long-name.rar", "bsdtar -x -C %d -f %a", "", true},
        // bsdtar reads a set as one stream.
        {"rar/vol.part1.rar", "bsdtar -x -C %d -f %a", joined, true},
    };
    for (const auto& c : cases) {
        TempDir ours, theirs;
        const std::string archive = Fixture(c.fixture);
        std::string peerArchive = c.peerArchive.empty() ? archive : c.peerArchive;
        if (c.fixture == "cab/set1.cab") {
            // cabextract takes the set's cabinets one by one.
            ASSERT_TRUE(Peer(c.peer, Fixture("cab/set2.cab"), theirs.Root()));
        }
        ASSERT_TRUE(Peer(c.peer, peerArchive, theirs.Root())) << c.peer << " " << c.fixture;
        const ExtractRun r = c.rar ? ExtractInto<TUnRar>(archive, ours.Root()) : ExtractInto<TUnCab>(archive, ours.Root());
        EXPECT_EQ(Digest(r.files), Digest(TreeOf(theirs.Root()))) << c.fixture;
        EXPECT_EQ(r.count, static_cast<int>(r.files.size())) << c.fixture;
        EXPECT_EQ(r.Passed(), r.count) << c.fixture;
        EXPECT_TRUE(r.errors.empty()) << c.fixture << " " << (r.errors.empty() ? 0 : r.errors[0].first);
    }
}

TEST(CabRarExtract, CabinetFilesThatCannotBeDecodedFailByName)
{
    constexpr int kCorruptInput = 25140;
    // Each file the library cannot give fails, named, with its reason, and
    // the run says no cancel nobody made; the others extract as cabextract
    // writes them.
    const std::string cut = Slurp(Fixture("cab/mszip.cab")).substr(0, 100);
    // The folder's data said to begin at 50, where the file entries would
    // go if they were moved to follow the folder entries, as the library
    // needs them: they cannot be.
    std::string overlap = Slurp(Fixture("hostile/files-apart.cab"));
    overlap[36] = 50;
    overlap[37] = 0;
    const struct {
        const char* what;
        std::string fixture;  // empty: made here
        std::string made;     // written as made.cab
        std::vector<std::pair<int, std::string>> errors;
        std::string remark;  // the first error's
        std::set<std::string> failed;
    } cases[] = {
        // Its folder is marked as continued from a cabinet before, which
        // the header does not name: it was listed and passed over in silence.
        {"continued from a previous cabinet", "repro/cab-file-continued-from-previous-cabinet.cab", "",
         {{E_BROKENCHAIN, "mszip.txt"}},
         "it is continued from the previous cabinet, which this cabinet does not name",
         {"mszip.txt"}},
        // A damaged attribute word holds the folder bit; the entry declares
        // 2 GB and was taken for a folder and passed over in silence. Its
        // data do not decode, which is said of it by name.
        {"folder bit with data", "repro/cab-damaged-name-listed-not-extracted.cab", "",
         {{kCorruptInput, " \x14hello.jl\x06%F3\x05"}},
         "its compressed data (MsZIP) do not decode",
         {" \x14hello.jl\x06%F3\x05"}},
        // Cut inside its file entries: the library reads none of them. The
        // whole ones are named, and the cabinet is said once for the one cut
        // off, without "User canceled".
        {"cut cabinet", "", cut,
         {{kCorruptInput, "text.txt"}, {kCorruptInput, "random.bin"}, {kCorruptInput, "made.cab"}},
         "the cabinet cannot be read: the cabinet ends at byte 100, inside its file entries",
         {"text.txt", "random.bin"}},
        // The header puts its file entries apart from its folder entries,
        // where the library does not look for them, and they cannot be
        // shown to it there: it reads none of them, and each is named with
        // the place the header gives.
        {"file entries apart over data", "", overlap,
         {{kCorruptInput, "text.txt"}, {kCorruptInput, "random.bin"}, {kCorruptInput, "four.bin"}},
         "the cabinet cannot be read: its header puts the file entries at byte 76, but its folder entries end at "
         "byte 44",
         {"text.txt", "random.bin", "four.bin"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir in, ours, theirs;
        in.Write("made.cab", c.made);
        const std::string archive = c.fixture.empty() ? in.Path("made.cab") : Fixture(c.fixture);
        const ExtractRun r = ExtractInto<TUnCab>(archive, ours.Root());
        std::vector<std::pair<int, std::string>> errors;
        for (auto e : r.errors)
            errors.emplace_back(e.first, c.fixture.empty() ? ExtractFileName(e.second) : e.second);
        EXPECT_EQ(errors, c.errors);
        if (!r.extended.empty()) {
            EXPECT_EQ(r.extended[0], c.remark);
        }
        std::set<std::string> failed;
        for (const auto& [name, pass] : r.ended)
            if (!pass)
                failed.insert(std::filesystem::path(name).filename().string());
        EXPECT_EQ(failed, c.failed);
        Peer("cabextract -q -d %d %a", archive, theirs.Root());  // fails for the same files
        EXPECT_EQ(Digest(r.files), Digest(TreeOf(theirs.Root())));
    }
    // The damaged entry is listed as the file it is.
    TVirOV v;
    v.FileSpec.Add("*.*");
    std::vector<std::pair<std::string, int>> listed;
    v.OnRead = [&](TObject*, std::int64_t, int) { listed.emplace_back(v.Filename, v.ExternalAttr & 0x10); };
    v.SetArchiveFile(Fixture("repro/cab-damaged-name-listed-not-extracted.cab"));
    ASSERT_TRUE(v.Activate());
    EXPECT_EQ(listed, (std::vector<std::pair<std::string, int>>{{" \x14hello.jl\x06%F3\x05", 0}}));
}

TEST(CabRarExtract, FileEntriesWhereTheHeaderPutsThem)
{
    // Apart from the folder entries, where libmspack does not look for
    // them: the files extract as bsdtar and 7z give them (cabextract finds
    // no cabinet), as the lister shows them.
    const std::string archive = Fixture("hostile/files-apart.cab");
    TempDir ours, theirs;
    const ExtractRun r = ExtractInto<TUnCab>(archive, ours.Root());
    EXPECT_TRUE(r.errors.empty());
    EXPECT_EQ(r.count, 3);
    ASSERT_TRUE(Peer("bsdtar -xf %a -C %d", archive, theirs.Root()));
    EXPECT_EQ(Digest(r.files), Digest(TreeOf(theirs.Root())));
    // The same files as the cabinet it was made from, as cabextract gives them.
    TempDir original;
    ASSERT_TRUE(Peer("cabextract -q -d %d %a", Fixture("cab/mszip.cab"), original.Root()));
    EXPECT_EQ(Digest(r.files), Digest(TreeOf(original.Root())));
    EXPECT_EQ(ListedEntries(archive), 3);
}

TEST(CabRarExtract, CabinetAfterAStub)
{
    TempDir ours, theirs;
    const ExtractRun r = ExtractInto<TUnCab>(Fixture("cab/stub.exe"), ours.Root());
    ASSERT_TRUE(Peer("cabextract -q -d %d %a", Fixture("cab/mszip.cab"), theirs.Root()));
    EXPECT_EQ(Digest(r.files), Digest(TreeOf(theirs.Root())));
}

TEST(CabRarExtract, SelectedCabinetFiles)
{
    TempDir out;
    const ExtractRun r = ExtractInto<TUnCab>(Fixture("cab/mszip.cab"), out.Root(), {"four.bin"});
    EXPECT_EQ(r.count, 1);
    EXPECT_EQ(r.files.size(), 1u);
    EXPECT_TRUE(r.files.count("four.bin"));
}

TEST(CabRarExtract, DamagedCabinetDataFailsTheFile)
{
    TempDir out;
    const ExtractRun r = ExtractInto<TUnCab>(Fixture("hostile/bad-checksum.cab"), out.Root());
    EXPECT_TRUE(r.files.empty());
    EXPECT_EQ(r.count, 0);
    ASSERT_EQ(r.ended.size(), 1u);
    EXPECT_FALSE(r.ended[0].second);
    EXPECT_EQ(r.Errors(25140), 1);
    ASSERT_EQ(r.extended.size(), 1u);
    EXPECT_EQ(r.extended[0], "a checksum of its data does not hold");
}

TEST(CabRarExtract, NamesOutsideTheTargetAreRefusedOneByOne)
{
    // ".." is refused; a name from the root lands below the target folder.
    for (bool rar : {false, true}) {
        TempDir root;
        const std::string target = root.Path("target/");
        std::filesystem::create_directories(target);
        const ExtractRun r = rar ? ExtractInto<TUnRar>(Fixture("hostile/names.rar"), target)
                          : ExtractInto<TUnCab>(Fixture("hostile/names.cab"), target);
        std::map<std::string, std::string> expected{{"good.txt", "good\n"}, {"abs.txt", "abs\n"}};
        if (rar)
            expected["\xC3\xA1" "bs.txt"] = "abs unicode\n";
        EXPECT_EQ(r.files, expected) << rar;
        EXPECT_EQ(TreeOf(root.Root()).size(), expected.size()) << rar;
        EXPECT_EQ(r.Errors(E_INVALIDFILENAME), rar ? 2 : 1) << rar;
        EXPECT_EQ(r.count, static_cast<int>(expected.size()));
    }
}

TEST(CabRarExtract, AnOutputThatDoesNotOpenSkipsThatFileAlone)
{
    TempDir out;
    std::filesystem::create_directories(out.Path("text.txt"));
    const ExtractRun r = ExtractInto<TUnCab>(Fixture("cab/mszip.cab"), out.Root());
    EXPECT_EQ(r.Errors(E_OPENERR), 1);
    EXPECT_EQ(r.count, 2);
    EXPECT_TRUE(r.files.count("random.bin"));
    EXPECT_TRUE(r.files.count("four.bin"));
}

TEST(CabRarExtract, NextCabinetNamedOutsideIsLookedForInTheSetsFolder)
{
    TempDir out;
    const ExtractRun r = ExtractInto<TUnCab>(Fixture("hostile/next-outside.cab"), out.Root());
    EXPECT_EQ(r.files.count("only.txt"), 1u);
    ASSERT_EQ(r.volumesAsked.size(), 1u);
    EXPECT_EQ(r.volumesAsked[0], ExtractFilePath(Fixture("hostile/next-outside.cab")) + "x.cab");
}

TEST(CabRarExtract, RarEncryptedAndRar5)
{
    TempDir out;
    out.Write("secret.txt", "mine");
    const ExtractRun r = ExtractInto<TUnRar>(Fixture("rar/encrypted.rar"), out.Root());
    // The entry is reported as protected, alone; the entry after it is
    // extracted and the user's file stays as it was.
    EXPECT_EQ(r.Errors(E_PASSWORDPROTECTED), 1);
    EXPECT_EQ(r.Errors(E_UNSUPPORTEDTYPE), 0);
    EXPECT_EQ(r.files, (std::map<std::string, std::string>{{"open.txt", "open\n"}, {"secret.txt", "mine"}}));
    EXPECT_EQ(r.count, 1);

    TempDir five;
    const ExtractRun r5 = ExtractInto<TUnRar>(Fixture("hostile/rar5.rar"), five.Root());
    EXPECT_EQ(r5.Errors(E_UNSUPPORTEDVERSION), 1);
    EXPECT_EQ(r5.Errors(E_BADHEADR), 0);
    EXPECT_TRUE(r5.files.empty());
}

TEST(CabRarExtract, RarReplacesAFileOnlyWithACompleteEntry)
{
    TempDir work, out;
    // A copy whose alpha data has one byte changed: its CRC fails.
    std::ifstream in(Fixture("rar/single.rar"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    bytes[bytes.find("alpha\n") + 3] = 'X';
    work.Write("bad.rar", bytes);
    out.Write("docs/alpha.txt", "the user's");
    out.Write("beta.bin", "old beta");
    const ExtractRun bad = ExtractInto<TUnRar>(work.Path("bad.rar"), out.Root(), {"docs/alpha.txt"});
    EXPECT_EQ(out.Read("docs/alpha.txt"), "the user's");
    EXPECT_EQ(bad.Passed(), 0);
    // A good entry replaces the old file, nothing else is left behind.
    const ExtractRun good = ExtractInto<TUnRar>(Fixture("rar/single.rar"), out.Root(), {"beta.bin"});
    EXPECT_EQ(good.count, 1);
    EXPECT_EQ(out.Read("beta.bin").size(), 5000u);
    EXPECT_EQ(TreeOf(out.Root()).size(), 2u);
}

TEST(CabRarExtract, RarVolumesAreAskedFor)
{
    TempDir out;
    const ExtractRun r = ExtractInto<TUnRar>(Fixture("rar/vol.part1.rar"), out.Root());
    EXPECT_EQ(r.count, 3);
    ASSERT_EQ(r.volumesAsked.size(), 1u);
    EXPECT_EQ(r.volumesAsked[0], Fixture("rar/vol.part2.rar"));
    EXPECT_EQ(r.volumeIds, std::vector<int>{2});  // its place in the set, as ARJ's volumes are asked for
    EXPECT_EQ(r.files.at("split.txt").size(), 76000u);

    // Named the older way: set.rar, then set.r00, the second.
    TempDir older, into;
    std::filesystem::copy_file(Fixture("rar/vol.part1.rar"), older.Path("set.rar"));
    std::filesystem::copy_file(Fixture("rar/vol.part2.rar"), older.Path("set.r00"));
    const ExtractRun o = ExtractInto<TUnRar>(older.Path("set.rar"), into.Root());
    EXPECT_EQ(o.count, 3);
    EXPECT_EQ(o.volumesAsked, std::vector<std::string>{older.Path("set.r00")});
    EXPECT_EQ(o.volumeIds, std::vector<int>{2});

    // The second volume missing: the split entry fails and leaves nothing.
    TempDir alone, dest;
    std::filesystem::copy_file(Fixture("rar/vol.part1.rar"), alone.Path("vol.part1.rar"));
    const ExtractRun cut = ExtractInto<TUnRar>(alone.Path("vol.part1.rar"), dest.Root());
    EXPECT_EQ(cut.files, (std::map<std::string, std::string>{{"before.txt", "before\n"}}));
    EXPECT_EQ(cut.volumesAsked.size(), 1u);
}

TEST(CabRarExtract, TheSecondCabinetIsAskedForOnceAsTheSecond)
{
    // The folder that runs on joins the second cabinet; that one is not
    // asked for again, and whatever cabinet the run was begun with, it is
    // asked for as the second of its set.
    for (const char* opened : {"cab/set1.cab", "cab/set2.cab"}) {
        TempDir out;
        const ExtractRun r = ExtractInto<TUnCab>(Fixture(opened), out.Root());
        EXPECT_EQ(r.count, 3) << opened;
        EXPECT_EQ(r.volumesAsked, std::vector<std::string>{Fixture("cab/set2.cab")}) << opened;
        EXPECT_EQ(r.volumeIds, std::vector<int>{2}) << opened;
    }
}

TEST(CabRarExtract, AMissingCabinetIsSaidAsSuch)
{
    // set1.cab without set2.cab and no one to ask: the folder's data run
    // on into the missing cabinet, so first.txt fails (cabextract fails it
    // too) for that reason, where it was called corrupt and a cancel the
    // user never made was reported after it.
    TempDir dir;
    dir.Write("set1.cab", Slurp(Fixture("cab/set1.cab")));
    TUnCab x;
    ExtractRun r;
    Watch(x, r);
    x.OnNextVolume = nullptr;
    x.SetArchiveFile(dir.Path("set1.cab"));
    x.SetExtractDir(dir.Path("out"));
    x.FileSpec.Clear();
    x.FileSpec.Add("*.*");
    EXPECT_EQ(x.Extract(), 0);
    EXPECT_TRUE(TreeOf(dir.Path("out")).empty());
    // second.txt, which the run never reached, is named and fails too, as
    // cabextract names it, where nothing was said of it.
    EXPECT_EQ(r.ended, (std::vector<std::pair<std::string, bool>>{{dir.Path("out/first.txt"), false},
                                                                   {"second.txt", false}}));
    EXPECT_EQ(r.errors, (std::vector<std::pair<int, std::string>>{{E_REQUIREDEVENT, dir.Path("set1.cab")},
                                                                   {E_BROKENCHAIN, "first.txt"},
                                                                   {E_BROKENCHAIN, "second.txt"}}));
    EXPECT_EQ(r.extended[1], "its data run on into set2.cab, which is not there");
    EXPECT_EQ(r.extended[2], "the run stopped before it at set2.cab, which is not there");
}

// The archives RAR made, from the reproducers: one after a picture, a set
// of six volumes, RAR 1.5's compression and encrypted headers.
std::string RarSet(int part)
{
    return Fixture("repro/rar-volume-set/test_rar_multivolume_multiple_files.part" + std::to_string(part) + ".rar");
}

TEST(CabRarExtract, RarArchivesMadeByRarExtractAsThePeersGiveThem)
{
    const struct {
        std::string archive;
        std::string reference;  // what unar extracts (Debian's 7z reads no RAR data)
    } cases[] = {
        // Handed to the library where the lister found it, behind the picture.
        {Fixture("repro/rar-appended-to-jpeg.jpg"), Fixture("repro/rar-appended-to-jpeg.jpg")},
        {RarSet(1), RarSet(1)},
        // A later volume is extracted from the set's first.
        {RarSet(4), RarSet(1)},
        // RAR 2.0 file headers holding a file comment, whose header CRC
        // covers the header up to the comment: the library refuses them
        // (Header CRC error), the stored entries are taken without it.
        {Fixture("repro/rar-2.0-file-comments-stored-entries-refused.rar"),
         Fixture("repro/rar-2.0-file-comments-stored-entries-refused.rar")},
        // RAR 2.9 file headers flagged as holding extended times they have
        // no room for: the library refused the first such header and every
        // packed entry after it (Invalid header size); it is shown each
        // such header without the flag, and decodes all forty files.
        {Fixture("repro/rar-2.9-half-the-files-refused-invalid-header-size.rar"),
         Fixture("repro/rar-2.9-half-the-files-refused-invalid-header-size.rar")},
    };
    for (const auto& c : cases) {
        TempDir ours, theirs;
        ASSERT_TRUE(Peer("unar -q -D -o %d %a", c.reference, theirs.Root())) << c.reference;
        const ExtractRun r = ExtractInto<TUnRar>(c.archive, ours.Root());
        EXPECT_EQ(Digest(r.files), Digest(TreeOf(theirs.Root()))) << c.archive;
        EXPECT_EQ(r.count, static_cast<int>(r.files.size())) << c.archive;
        EXPECT_EQ(r.Passed(), r.count) << c.archive;
        EXPECT_TRUE(r.errors.empty()) << c.archive << " " << (r.errors.empty() ? 0 : r.errors[0].first);
    }
}

TEST(CabRarExtract, TheVolumeAfterAnotherIsNamedAsRarNamesIt)
{
    // Numbered by name (main header flag 0x10): the last number before the
    // extension counts, at its width, growing after nines; otherwise the
    // extension counts. A self-extracting first volume is followed by a
    // .rar; the letters keep their case.
    const struct {
        const char* volume;
        bool numbered;
        const char* next;
    } cases[] = {
        {"/a/set.part1.rar", true, "/a/set.part2.rar"},       {"/a/set.part09.rar", true, "/a/set.part10.rar"},
        {"/a/set.part9.rar", true, "/a/set.part10.rar"},      {"/a/set.part0999.rar", true, "/a/set.part1000.rar"},
        {"/a/set.000.rar", true, "/a/set.001.rar"},           {"/a/set.PART1.EXE", true, "/a/set.PART2.RAR"},
        {"/a/v2/set.rar", true, "/a/v2/set.r00"},             {"/a/set.rar", false, "/a/set.r00"},
        {"/a/set.part1.rar", false, "/a/set.part1.r00"},      {"/a/set.r00", false, "/a/set.r01"},
        {"/a/set.r99", false, "/a/set.s00"},                  {"/a/SET.R09", false, "/a/SET.R10"},
        {"/a/set.exe", false, "/a/set.r00"},                  {"/a/set.000", false, "/a/set.001"},
        // A number alone as the extension counts in either kind of set,
        // whatever digits the name holds before it.
        {"/a/set.000", true, "/a/set.001"},                   {"/a/set2007.001", true, "/a/set2007.002"},
        {"/a/set2007.009", false, "/a/set2007.010"},          {"/a/set.999", true, ""},
        {"/a/set", false, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RARNextVolumeName(c.volume, c.numbered), c.next) << c.volume;
}

// The volume's end block without the place it stores (flag 0x08), as
// volumes of RAR writers before 3 and those that left it out are.
std::string WithoutStoredPlace(std::string bytes)
{
    size_t pos = 7;
    while (pos + 7 <= bytes.size()) {
        const auto byte = [&](size_t at) { return static_cast<std::uint8_t>(bytes[at]); };
        const int type = byte(pos + 2);
        const int flags = byte(pos + 3) | byte(pos + 4) << 8;
        const size_t size = byte(pos + 5) | byte(pos + 6) << 8;
        if (type == 0x7B) {
            bytes[pos + 3] = static_cast<char>(flags & ~0x08);
            RewriteRarHeaderCrc(bytes, pos);
            break;
        }
        const size_t data = (flags & 0x8000) || type == 0x74
                                ? static_cast<size_t>(byte(pos + 7) | byte(pos + 8) << 8 | byte(pos + 9) << 16 |
                                                      static_cast<std::uint32_t>(byte(pos + 10)) << 24)
                                : 0;
        pos += size + data;
    }
    return bytes;
}

// A copy of the set of test-documents.000.rar, .001.rar and .002.rar in
// a folder of its own, each volume renamed: the digits of its number after
// first (the .000.rar's), from the extension end given, as in names like
// test-documents.001 made from test-documents.000.rar by first 1 and end "".
void CopyDocumentsSet(const TempDir& into, int first, const std::string& end, bool stored = true)
{
    const std::string set = Fixture("repro/rar-volumes-named-000-001-002/");
    for (int v = 0; v < 3; ++v) {
        const std::string bytes = Slurp(set + "test-documents.00" + std::to_string(v) + ".rar");
        into.Write("test-documents.00" + std::to_string(first + v) + end, stored ? bytes : WithoutStoredPlace(bytes));
    }
}

TEST(CabRarExtract, RarVolumesNumberedFromZeroOrOneAreFollowed)
{
    // Volumes named .000.rar, .001.rar, .002.rar (numbered by name, as the
    // main header says), or renamed to a number alone, .000, .001, .002 or
    // .001, .002, .003, as file splitters name their pieces: whichever
    // volume is opened, the set is read from the first, each later volume
    // asked for by its place, and the files are unar's of the .rar set
    // (unar and 7z read a volume of bare numbers alone, or nothing).
    const std::string set = Fixture("repro/rar-volumes-named-000-001-002/");
    TempDir theirs;
    ASSERT_TRUE(Peer("unar -q -D -o %d %a", set + "test-documents.000.rar", theirs.Root()));
    const auto expected = Digest(TreeOf(theirs.Root()));
    ASSERT_EQ(expected.size(), 9u);
    const struct {
        int first;
        const char* end;
        bool stored;  // the volumes store their place
    } namings[] = {
        {0, ".rar", true}, {0, "", true}, {1, "", true}, {0, "", false}, {1, "", false},
    };
    for (const auto& n : namings) {
        TempDir in;
        CopyDocumentsSet(in, n.first, n.end, n.stored);
        const auto name = [&](int place) { return "test-documents.00" + std::to_string(n.first + place) + n.end; };
        for (int opened = 0; opened < 3; ++opened) {
            SCOPED_TRACE(name(opened) + (n.stored ? "" : ", no place stored"));
            EXPECT_EQ(ListedEntries(in.Path(name(opened))), 9);
            TempDir ours;
            const ExtractRun r = ExtractInto<TUnRar>(in.Path(name(opened)), ours.Root());
            EXPECT_EQ(Digest(r.files), expected);
            EXPECT_TRUE(r.errors.empty());
            std::vector<std::string> asked;
            for (const auto& v : r.volumesAsked)
                asked.push_back(ExtractFileName(v));
            EXPECT_EQ(asked, (std::vector<std::string>{name(1), name(2)}));
            EXPECT_EQ(r.volumeIds, (std::vector<int>{2, 3}));
        }
    }
}

TEST(CabRarExtract, ARarSetWithoutItsFirstVolumeGivesTheEntriesOfTheVolumesThere)
{
    // A set whose first volume (or first two) is missing, opened by each
    // volume that is there: listing and extraction say which volume the set
    // begins in, by the name looked for, and read the volumes there from
    // the earliest: every entry that begins in them is listed and comes out
    // whole, as unar gives it, and the one that goes on from a volume that
    // is not there is named with that volume and counted as failed. unar
    // fails it too and leaves a piece of it; 7z and bsdtar extract none.
    const std::string documents = Fixture("repro/rar-volumes-named-000-001-002/");
    const std::string parts = Fixture("repro/rar-volume-set/test_rar_multivolume_multiple_files.part");
    TempDir whole;
    ASSERT_TRUE(Peer("unar -q -D -o %d %a", documents + "test-documents.000.rar", whole.Root()));
    ASSERT_TRUE(Peer("unar -q -D -o %d %a", parts + "1.rar", whole.Root()));
    const auto truth = Digest(TreeOf(whole.Root()));
    const std::vector<std::string> documentsThere = {"testPDF.pdf", "testPPT.ppt", "testRTF.rtf", "testTXT.txt",
                                                     "testWORD.doc"};
    const std::vector<std::string> partsThere = {"LibarchiveAddingTest2.html", "LibarchiveAddingTest.html"};
    struct Case {
        const char* label;
        std::vector<std::pair<std::string, std::string>> volumes;  // from, named
        bool stored;                      // the volumes keep the place they store
        const char* firstMissing;         // the set's first volume, as looked for
        const char* before;               // the volume missing before those there
        std::vector<std::string> listed;  // the entries the volumes there hold
    };
    const auto numbered = [&](int from, int to, const std::string& end, int firstName) {
        std::vector<std::pair<std::string, std::string>> v;
        for (int i = from; i <= to; ++i)
            v.emplace_back(documents + "test-documents.00" + std::to_string(i) + ".rar",
                           "test-documents.00" + std::to_string(firstName + i) + end);
        return v;
    };
    const auto partSet = [&](int from, const std::string& stem, bool byExtension) {
        std::vector<std::pair<std::string, std::string>> v;
        for (int i = from; i <= 6; ++i)
            v.emplace_back(parts + std::to_string(i) + ".rar",
                           byExtension ? stem + ".r0" + std::to_string(i - 2) : stem + std::to_string(i) + ".rar");
        return v;
    };
    const std::vector<Case> cases = {
        {".001.rar and .002.rar", numbered(1, 2, ".rar", 0), true, "test-documents.000.rar", "test-documents.000.rar",
         documentsThere},
        {".001.rar and .002.rar storing no place", numbered(1, 2, ".rar", 0), false, "test-documents.000.rar",
         "test-documents.000.rar", documentsThere},
        {".001 and .002", numbered(1, 2, "", 0), true, "test-documents.000", "test-documents.000", documentsThere},
        {".001 and .002 storing no place", numbered(1, 2, "", 0), false, "test-documents.000", "test-documents.000",
         documentsThere},
        {".002 and .003 of a set from .001", numbered(1, 2, "", 1), true, "test-documents.001", "test-documents.001",
         documentsThere},
        {".part2.rar on", partSet(2, "set.part", false), true, "set.part1.rar", "set.part1.rar", partsThere},
        {".part3.rar on", partSet(3, "set.part", false), true, "set.part1.rar", "set.part2.rar", partsThere},
        {".r00 on", partSet(2, "set", true), true, "set.rar", "set.rar", partsThere},
        {".r01 on", partSet(3, "set", true), true, "set.rar", "set.r00", partsThere},
    };
    for (const Case& c : cases) {
        TempDir in;
        for (const auto& [from, named] : c.volumes)
            in.Write(named, c.stored ? Slurp(from) : WithoutStoredPlace(Slurp(from)));
        const std::string beginsWhere = std::string("the set begins in ") + c.firstMissing + ", which is not there";
        const std::string goesOnFrom = std::string("it goes on from ") + c.before + ", which is not there";
        std::map<std::string, std::string> expected;
        for (size_t i = 1; i < c.listed.size(); ++i)
            expected[c.listed[i]] = truth.at(c.listed[i]);
        for (const auto& [from, opened] : c.volumes) {
            SCOPED_TRACE(std::string(c.label) + ", opened by " + opened);
            const ListRun listed = List(in.Path(opened));
            EXPECT_EQ(listed.errors, (std::vector<std::pair<int, std::string>>{{E_BROKENCHAIN, beginsWhere}}));
            EXPECT_EQ(listed.names, c.listed);
            TempDir out;
            const ExtractRun r = ExtractInto<TUnRar>(in.Path(opened), out.Root());
            EXPECT_EQ(Digest(r.files), expected);
            EXPECT_EQ(r.errors, (std::vector<std::pair<int, std::string>>{{E_BROKENCHAIN, in.Path(opened)},
                                                                          {E_BROKENCHAIN, c.listed.front()}}));
            EXPECT_EQ(r.extended, (std::vector<std::string>{beginsWhere, goesOnFrom}));
            // Each entry there ends once: the first failed, the others whole
            // (named by the file written).
            std::vector<std::pair<std::string, bool>> ended, expectedEnds;
            for (const auto& [name, good] : r.ended)
                ended.emplace_back(ExtractFileName(name), good);
            for (const std::string& name : c.listed)
                expectedEnds.emplace_back(name, name != c.listed.front());
            EXPECT_EQ(ended, expectedEnds);
        }
    }
}

TEST(CabRarExtract, AMissingRarVolumeIsNamedAndNobodyIsSaidToHaveCancelled)
{
    // The middle volume missing, nobody to ask: the library's report names
    // the volume it looked for, the file that goes on into it says so, and
    // the files after it are named; none of this is "User canceled".
    const std::string set = Fixture("repro/rar-volumes-named-000-001-002/");
    TempDir in, out;
    for (const char* v : {"test-documents.000.rar", "test-documents.002.rar"})
        std::filesystem::copy_file(set + v, in.Path(v));
    TUnRar x;
    ExtractRun r;
    Watch(x, r);
    x.OnNextVolume = nullptr;
    std::vector<std::string> volumes;
    x.OnError = [&](TObject*, const std::string& file, const std::string& extended, const std::string& volume, int code) {
        r.errors.emplace_back(code, file);
        r.extended.push_back(extended);
        volumes.push_back(ExtractFileName(volume));
    };
    x.SetArchiveFile(in.Path("test-documents.000.rar"));
    x.SetExtractDir(out.Root());
    x.FileSpec.Add("*.*");
    x.Extract();
    ASSERT_GE(r.errors.size(), 2u);
    EXPECT_EQ(r.errors[0].first, E_REQUIREDEVENT);
    EXPECT_EQ(volumes[0], "test-documents.001.rar");
    EXPECT_EQ(r.errors[1], (std::pair<int, std::string>{E_BROKENCHAIN, "testPDF.pdf"}));
    EXPECT_EQ(r.extended[1], "it goes on in test-documents.001.rar, which is not there");
    std::set<std::string> named;
    for (size_t i = 2; i < r.errors.size(); ++i) {
        EXPECT_EQ(r.errors[i].first, E_BROKENCHAIN);
        named.insert(r.errors[i].second);
    }
    EXPECT_EQ(named, (std::set<std::string>{"testPPT.ppt", "testRTF.rtf", "testTXT.txt", "testWORD.doc"}));
    EXPECT_EQ(TreeOf(out.Root()).size(), 4u);
    EXPECT_EQ(r.Errors(E_USERCANCELED), 0);
}

TEST(CabRarExtract, NoVolumeIsAskedForWhereTheSetHasEnded)
{
    // The library asks for the volume after every volume of a set. Where
    // the one read says none follows, nothing is asked: a set whose last
    // volume has no end block (as RAR before 2.9 writes it, its last file
    // whole), and an archive whose main header marks a volume but runs
    // past the end of the file, which is said to be cut, by the lister and
    // the extractor alike. Each was "User canceled" where the question was
    // declined.
    TempDir in, out;
    std::filesystem::copy_file(Fixture("rar/vol.part1.rar"), in.Path("vol.part1.rar"));
    const std::string last = Slurp(Fixture("rar/vol.part2.rar"));
    ASSERT_EQ(static_cast<std::uint8_t>(last[last.size() - 5]), 0x7B);
    in.Write("vol.part2.rar", last.substr(0, last.size() - 7));
    const ExtractRun r = ExtractInto<TUnRar>(in.Path("vol.part1.rar"), out.Root());
    EXPECT_TRUE(r.errors.empty());
    EXPECT_EQ(r.volumesAsked.size(), 1u);
    EXPECT_EQ(r.files.size(), 3u);

    const std::string cut = Fixture("repro/rar-damaged-says-user-canceled.rar");
    const ListRun l = List(cut);
    EXPECT_EQ(l.errors, (std::vector<std::pair<int, std::string>>{{25236, kRarMainHeaderCutRemark}}));
    TempDir none;
    const ExtractRun c = ExtractInto<TUnRar>(cut, none.Root());
    EXPECT_EQ(c.errors.size(), 1u);
    EXPECT_EQ(c.extended, std::vector<std::string>{kRarMainHeaderCutRemark});
    EXPECT_TRUE(c.volumesAsked.empty());
}

TEST(CabRarExtract, RarCompressionTheLibraryCannotReadIsNamed)
{
    // RAR 1.5's archive: every file fails alone, in words that say why.
    TempDir out;
    const ExtractRun r = ExtractInto<TUnRar>(Fixture("repro/rar-made-by-rar-1.5.rar"), out.Root());
    EXPECT_EQ(r.count, 0);
    EXPECT_TRUE(r.files.empty());
    EXPECT_EQ(r.Errors(E_UNSUPPORTEDMETHOD), 3);
    EXPECT_EQ(r.Errors(E_BADBLOCK), 0);
    EXPECT_EQ(r.extended, std::vector<std::string>(3, "made by RAR 1.5, whose compression the RAR library cannot read"));
    EXPECT_EQ(r.ended.size(), 3u);
    EXPECT_EQ(r.Passed(), 0);

    // Stored entries of RAR 1.5 and 2.0 come out; their packed ones say why not.
    TempDir old;
    const ExtractRun o = ExtractInto<TUnRar>(Fixture("rar/old-versions.rar"), old.Root());
    EXPECT_EQ(o.files, (std::map<std::string, std::string>{{"stored15.txt", "stored by RAR 1.5\n"},
                                                             {"stored20.txt", "stored by RAR 2.0\n"}}));
    EXPECT_EQ(o.count, 2);
    EXPECT_EQ(o.errors, (std::vector<std::pair<int, std::string>>{{E_UNSUPPORTEDMETHOD, "packed15.txt"},
                                                                  {E_UNSUPPORTEDMETHOD, "packed20.txt"}}));
    EXPECT_EQ(o.extended, (std::vector<std::string>{"made by RAR 1.5, whose compression the RAR library cannot read",
                                                    "made by RAR 2.0, whose compression the RAR library cannot read"}));
}

TEST(CabRarExtract, RarEncryptedHeadersAskForThePasswordAndSayWhatTheLibraryCannot)
{
    const std::string archive = Fixture("repro/rar-encrypted-headers-password-test.rar");
    const struct {
        bool handler;
        bool given;
        std::string said;
    } cases[] = {
        {true, true, kRarEncryptedHeadersRemark},
        {true, false, "its headers are encrypted, and no password was given"},
        {false, false, "its headers are encrypted, and no password was given"},
    };
    for (const auto& c : cases) {
        TempDir out;
        TUnRar x;
        ExtractRun r;
        Watch(x, r);
        std::vector<std::string> asked;
        if (c.handler)
            x.OnGetPassword = [&](TObject*, const std::string& name, std::string& password, TSeedKeyRecord&,
                                  TSeedKeyRecord&, bool& tryAgain) {
                asked.push_back(name);
                password = c.given ? "test" : "";
                tryAgain = c.given;
            };
        x.SetArchiveFile(archive);
        x.SetExtractDir(out.Root());
        x.FileSpec.Add("*.*");
        EXPECT_EQ(x.Extract(), 0);
        EXPECT_EQ(asked, c.handler ? std::vector<std::string>{archive} : std::vector<std::string>{});
        EXPECT_EQ(r.errors, (std::vector<std::pair<int, std::string>>{{E_PASSWORDPROTECTED, archive}}));
        EXPECT_EQ(r.extended, std::vector<std::string>{c.said});
        EXPECT_TRUE(TreeOf(out.Root()).empty());
    }
}

TEST(CabRarExtract, EntriesOfLaterVolumesTheLibraryNeverReachesAreNamed)
{
    // The third of six volumes is missing: the first file runs into it, the
    // second begins in it. The main window asks for no volume; both files
    // are named, the second by the later volumes that hold the rest of it.
    TempDir set, out;
    for (int part : {1, 2, 4, 5, 6})
        set.Write(ExtractFileName(RarSet(part)), Slurp(RarSet(part)));
    TUnRar x;
    ExtractRun r;
    Watch(x, r);
    x.OnNextVolume = nullptr;
    x.SetArchiveFile(set.Path(ExtractFileName(RarSet(1))));
    x.SetExtractDir(out.Root());
    x.FileSpec.Add("*.*");
    EXPECT_EQ(x.Extract(), 0);
    EXPECT_TRUE(TreeOf(out.Root()).empty());
    std::set<std::string> named;
    for (const auto& e : r.errors)
        if (e.first == 25135)
            named.insert(e.second);
    EXPECT_EQ(named, (std::set<std::string>{"LibarchiveAddingTest2.html", "LibarchiveAddingTest.html"}));
    EXPECT_EQ(r.Errors(E_REQUIREDEVENT), 1);  // the volume nobody could be asked for
    // Each ends as failed, the one the library never reached too, so that
    // a caller that tells the failed entries (the panel's boxes) names it.
    std::set<std::string> failed;
    for (const auto& [name, pass] : r.ended)
        if (!pass)
            failed.insert(ExtractFileName(name));
    EXPECT_EQ(failed, (std::set<std::string>{"LibarchiveAddingTest2.html", "LibarchiveAddingTest.html"}));
    EXPECT_EQ(r.Passed(), 0);
}

TEST(CabRarExtract, EachWayTheLibraryFailsHasItsMessage)
{
    // single.rar: docs/alpha.txt, then beta.bin (5,000 stored bytes from
    // offset 750), then empty.txt.
    const std::string whole = Slurp(Fixture("rar/single.rar"));
    std::string damaged = whole;
    damaged[3000] = static_cast<char>(damaged[3000] ^ 0x55);
    enum class Volume { None, Refused, Unasked };
    const struct {
        const char* what;
        std::string bytes;     // the archive; empty: vol.part1.rar alone
        const char* inTheWay;  // a folder where the file would go
        Volume volume;         // how the missing second volume is met
        int id;                // the message of the failure
        const char* failed;    // the entry OnEnd reports failed
        std::set<std::string> written;
    } cases[] = {
        {"data damaged", damaged, nullptr, Volume::None, E_CRCERROR, "beta.bin", {"docs/alpha.txt", "empty.txt"}},
        {"archive cut", whole.substr(0, 3000), nullptr, Volume::None, 25236, nullptr, {"docs/alpha.txt"}},
        {"file cannot be made", whole, "beta.bin", Volume::None, 25235, "beta.bin", {"docs/alpha.txt", "empty.txt"}},
        {"volume refused", {}, nullptr, Volume::Refused, 25443, "split.txt", {"before.txt"}},
        {"volume missing, nobody to ask", {}, nullptr, Volume::Unasked, 25135, "split.txt", {"before.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir in, out;
        std::string archive;
        if (c.volume != Volume::None) {
            archive = in.Path("vol.part1.rar");
            std::filesystem::copy_file(Fixture("rar/vol.part1.rar"), archive);
        } else {
            archive = in.Path("single.rar");
            in.Write("single.rar", c.bytes);
        }
        if (c.inTheWay)
            std::filesystem::create_directories(out.Path(c.inTheWay));
        TUnRar x;
        ExtractRun r;
        Watch(x, r);
        if (c.volume == Volume::Unasked)
            x.OnNextVolume = nullptr;
        x.SetArchiveFile(archive);
        x.SetExtractDir(out.Root());
        x.FileSpec.Add("*.*");
        x.Extract();
        std::string seen;
        for (const auto& e : r.errors)
            seen += std::to_string(e.first) + " " + e.second + "; ";
        EXPECT_GE(r.Errors(c.id), 1) << seen;
        std::set<std::string> failed;
        for (const auto& [name, pass] : r.ended)
            if (!pass)
                failed.insert(std::filesystem::path(name).filename().string());
        EXPECT_EQ(failed, c.failed ? std::set<std::string>{c.failed} : std::set<std::string>{});
        std::set<std::string> written;
        for (const auto& f : TreeOf(out.Root()))
            written.insert(f.first);
        EXPECT_EQ(written, c.written);
    }
}

TEST(CabRarExtract, TheLibraryHoldsNoMoreMemoryThanTheArchiveCanNeed)
{
    // A 4-byte entry whose filter announces a gigabyte of static data: the
    // library asks for it at once and would fill it for many seconds. It
    // is refused at the bound of what a RAR 2.9 archive can need (its
    // window and the largest PPMd model), said as such, and nothing is
    // written; the entry is listed as any other. Packed archives that need
    // what their format allows still extract (see the peers' tests above).
    TempDir out;
    const std::string archive = Fixture("hostile/rar-filter-static-data-1gb.rar");
    EXPECT_EQ(ListedEntries(archive), 1);
    const ExtractRun r = ExtractInto<TUnRar>(archive, out.Root());
    EXPECT_EQ(r.errors, (std::vector<std::pair<int, std::string>>{{25253, "static.txt"}}));
    ASSERT_EQ(r.extended.size(), 1u);
    EXPECT_EQ(r.extended[0],
              "the RAR library asked for 954 MB, more than an archive of this kind can need (277 MB), and was stopped there");
    ASSERT_EQ(r.ended.size(), 1u);
    EXPECT_FALSE(r.ended[0].second);
    EXPECT_TRUE(r.files.empty());
}

TEST(CabRarExtract, RarUnicodeNameCutShortIsTakenAsFarAsItDecodes)
{
    // The file header's Unicode name ends right after its first flags
    // byte: nothing of it decodes, and the plain name beside it (UTF-8, a
    // Unix host's) is whole. The entry was listed and extracted by nobody,
    // with no word; it is now taken by that name and said to be. Where a
    // character decodes before the cut and the plain name goes on from
    // it, the plain name is taken too; where the two differ, the name is
    // what decoded.
    const std::string whole = Slurp(Fixture("repro/rar-cut-unicode-name-lists-nothing.rar"));
    constexpr size_t kHeader = 0x14;
    constexpr size_t kName = kHeader + 32;
    const auto nameSize = [&](const std::string& b) {
        return static_cast<size_t>(static_cast<std::uint8_t>(b[kHeader + 26]) | static_cast<std::uint8_t>(b[kHeader + 27]) << 8);
    };
    const std::string plain = "café-résumé-日本語.txt";
    ASSERT_EQ(whole.substr(kName, plain.size() + 3), plain + std::string("\0\0\0", 3));
    // The archive with its Unicode form (after the high byte) replaced.
    const auto withForm = [&](const std::string& form) {
        std::string b = whole;
        const size_t end = kName + nameSize(b);
        b.replace(end - 1, 1, form);
        const size_t grown = form.size() - 1;
        const auto add = [&](size_t at) {
            const size_t v = (static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8) + grown;
            b[at] = static_cast<char>(v & 0xFF);
            b[at + 1] = static_cast<char>(v >> 8);
        };
        add(kHeader + 5);
        add(kHeader + 26);
        RewriteRarHeaderCrc(b, kHeader);
        return b;
    };
    const struct {
        const char* what;
        std::string bytes;
        std::string name;
        std::string said;
    } cases[] = {
        {"nothing decodes", whole, plain,
         "its Unicode name is cut short after 0 characters; the name is taken from the plain name stored beside it"},
        {"the plain name goes on", withForm(std::string("\x08" "ca\x30", 4)), plain,
         "its Unicode name is cut short after 2 characters; the name is taken from the plain name stored beside it"},
        {"the two differ", withForm(std::string("\x88" "\x30\x04" "z\x30", 5)), "\u0430z",
         "its Unicode name is cut short after 2 characters; the name is taken as far as it decodes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir in, out;
        in.Write("cut.rar", c.bytes);
        const ListRun l = List(in.Path("cut.rar"));
        EXPECT_EQ(l.listed, 1);
        EXPECT_EQ(l.errors, (std::vector<std::pair<int, std::string>>{{E_INVALIDFILENAME, c.said}}));
        const ExtractRun r = ExtractInto<TUnRar>(in.Path("cut.rar"), out.Root());
        EXPECT_EQ(r.errors, (std::vector<std::pair<int, std::string>>{{E_INVALIDFILENAME, c.name}}));
        EXPECT_EQ(r.extended, std::vector<std::string>{c.said});
        EXPECT_EQ(r.files, (std::map<std::string, std::string>{{c.name, "utf8-name-payload\n"}}));
        EXPECT_EQ(r.Passed(), 1);
    }
}

TEST(CabRarExtract, RarFileHeadersThatDoNotAnnounceTheirPackedSize)
{
    // A file header holds its packed size whether or not flag 0x8000 says
    // so, as RAR and the RAR library read it: single.rar with the flag
    // cleared in every file header lists and extracts as it is, where the
    // walk ended at the first such header and listed nothing, in silence.
    std::string bytes = Slurp(Fixture("rar/single.rar"));
    int cleared = 0;
    for (size_t pos = 0x14; pos + 11 <= bytes.size() && static_cast<std::uint8_t>(bytes[pos + 2]) == 0x74;) {
        const auto at = [&](size_t i) { return static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[pos + i])); };
        const std::uint32_t size = at(5) | at(6) << 8;
        const std::uint32_t packed = at(7) | at(8) << 8 | at(9) << 16 | at(10) << 24;
        bytes[pos + 4] = static_cast<char>(at(4) & 0x7F);
        RewriteRarHeaderCrc(bytes, pos);
        pos += size + packed;
        ++cleared;
    }
    ASSERT_GE(cleared, 3);
    TempDir in, ours, theirs;
    in.Write("single.rar", bytes);
    EXPECT_EQ(ListedEntries(in.Path("single.rar")), ListedEntries(Fixture("rar/single.rar")));
    const ExtractRun r = ExtractInto<TUnRar>(in.Path("single.rar"), ours.Root());
    ASSERT_TRUE(Peer("bsdtar -x -C %d -f %a", Fixture("rar/single.rar"), theirs.Root()));
    EXPECT_TRUE(r.errors.empty());
    EXPECT_EQ(Digest(r.files), Digest(TreeOf(theirs.Root())));
}

TEST(CabRarExtract, RarEntriesAfterOneWithDamagedDataStillExtract)
{
    // A byte changed in the packed data of the archive's first file: the
    // library fails that file and goes on, so the two after it extract, as
    // unar and 7z read it, where the run ended at the damaged one. Changed
    // elsewhere, the data decode to more than the header declares, which is
    // said as such, not as a broken chain of volumes. The first failure is
    // told with the library's own words where they are its verdict.
    const std::string whole = Slurp(Fixture("repro/rar-appended-to-jpeg.jpg"));
    const struct {
        size_t at;
        std::vector<std::pair<int, std::string>> errors;
        std::set<std::string> written;
        std::string said;  // how the first error's remark begins
    } cases[] = {
        {41000, {{E_BADBLOCK, "тест.txt"}}, {"exe/test.exe", "jpg/test.jpg"}, "the RAR library says: "},
        {40600,
         {{E_SIZEDIFFERENT, "тест.txt"}, {E_BADBLOCK, "exe/test.exe"}, {E_BADBLOCK, "jpg/test.jpg"}},
         {},
         "declares 15498 bytes, its data give more"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at);
        std::string bytes = whole;
        bytes[c.at] = static_cast<char>(bytes[c.at] ^ 0x55);
        TempDir in, out;
        in.Write("damaged.jpg", bytes);
        const ExtractRun r = ExtractInto<TUnRar>(in.Path("damaged.jpg"), out.Root());
        EXPECT_EQ(r.errors, c.errors);
        ASSERT_FALSE(r.extended.empty());
        EXPECT_EQ(r.extended.front().substr(0, c.said.size()), c.said);
        std::set<std::string> written;
        for (const auto& f : r.files)
            written.insert(f.first);
        EXPECT_EQ(written, c.written);
        EXPECT_EQ(r.Passed(), static_cast<int>(c.written.size()));
    }
}

TEST(CabRarExtract, RarHeadersTheLibraryRefusesAreWalkedWithoutIt)
{
    // single.rar's second file header (docs/alpha.txt, at 0x38) marked as
    // holding extended times that it has no room for: the library refuses
    // that header and every one after, where unar and 7z read past it. The
    // stored entries are taken from the archive as they are and written
    // once their CRC holds. With the header's own CRC left stale, the
    // library refuses it for that reason, which is told, and the walk does
    // not trust it either: that entry alone is named, the others extract.
    constexpr size_t kAlphaHeader = 0x38;
    constexpr char kExtendedTimes = 0x10;  // flag 0x1000, in the flags' high byte
    const std::string whole = Slurp(Fixture("rar/single.rar"));
    ASSERT_EQ(whole.substr(kAlphaHeader + 32, 14), "docs\\alpha.txt");
    TempDir theirs;
    ASSERT_TRUE(Peer("bsdtar -x -C %d -f %a", Fixture("rar/single.rar"), theirs.Root()));
    std::map<std::string, std::string> withoutAlpha = TreeOf(theirs.Root());
    ASSERT_EQ(withoutAlpha.erase("docs/alpha.txt"), 1u);
    const struct {
        const char* what;
        bool headerCrcHolds;
        std::vector<std::pair<int, std::string>> errors;
        std::string said;
        std::map<std::string, std::string> files;
    } cases[] = {
        {"times flag without times", true, {}, "", TreeOf(theirs.Root())},
        {"header CRC stale", false, {{E_BADBLOCK, "docs/alpha.txt"}}, "the RAR library stopped before it (", withoutAlpha},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = whole;
        bytes[kAlphaHeader + 4] = static_cast<char>(bytes[kAlphaHeader + 4] | kExtendedTimes);
        if (c.headerCrcHolds)
            RewriteRarHeaderCrc(bytes, kAlphaHeader);
        TempDir in, out;
        in.Write("single.rar", bytes);
        const ExtractRun r = ExtractInto<TUnRar>(in.Path("single.rar"), out.Root());
        EXPECT_EQ(r.errors, c.errors);
        if (!c.said.empty()) {
            ASSERT_EQ(r.extended.size(), 1u);
            EXPECT_EQ(r.extended[0].substr(0, c.said.size()), c.said);
        }
        EXPECT_EQ(Digest(r.files), Digest(c.files));
        EXPECT_EQ(r.Passed(), 3 - static_cast<int>(c.errors.size()));
    }
}

TEST(CabRarExtract, RarStoredDataTakenWithoutTheLibraryStillMustHoldTheirCrc)
{
    // As above, the library refusing alpha's header; a byte of beta.bin's
    // stored data changed too: the walk takes its data from the archive,
    // its CRC fails, and nothing is written under its name.
    constexpr size_t kAlphaHeader = 0x38;
    constexpr size_t kInBeta = 0x2be + 48 + 100;
    std::string bytes = Slurp(Fixture("rar/single.rar"));
    bytes[kAlphaHeader + 4] = static_cast<char>(bytes[kAlphaHeader + 4] | 0x10);
    RewriteRarHeaderCrc(bytes, kAlphaHeader);
    bytes[kInBeta] = static_cast<char>(bytes[kInBeta] ^ 0x55);
    TempDir in, out;
    in.Write("single.rar", bytes);
    const ExtractRun r = ExtractInto<TUnRar>(in.Path("single.rar"), out.Root());
    EXPECT_EQ(r.errors, (std::vector<std::pair<int, std::string>>{{E_CRCERROR, "beta.bin"}}));
    std::set<std::string> written;
    for (const auto& f : TreeOf(out.Root()))
        written.insert(f.first);
    EXPECT_EQ(written, (std::set<std::string>{"docs/alpha.txt", "empty.txt"}));
}

TEST(CabRarExtract, RarMarkerWrittenTwice)
{
    // The marker block twice before the main header: RAR and the library
    // read past the first, where the walk called the header bad and listed
    // nothing.
    const std::string original = Slurp(Fixture("rar/single.rar"));
    TempDir in, ours, theirs;
    in.Write("twice.rar", original.substr(0, 7) + original);
    EXPECT_EQ(ListedEntries(in.Path("twice.rar")), ListedEntries(Fixture("rar/single.rar")));
    const ExtractRun r = ExtractInto<TUnRar>(in.Path("twice.rar"), ours.Root());
    ASSERT_TRUE(Peer("bsdtar -x -C %d -f %a", Fixture("rar/single.rar"), theirs.Root()));
    EXPECT_TRUE(r.errors.empty());
    EXPECT_EQ(Digest(r.files), Digest(TreeOf(theirs.Root())));
}

}  // namespace

TEST(CabRarExtract, RarWalkThatEndsAtDamageSaysOnlyWhere)
{
    // single.rar cut inside its first block, and with that block's header
    // size below its fields: the walk says where it ends and why, and no
    // "Nothing to do" follows for the entries it never reached.
    const std::string whole = Slurp(Fixture("rar/single.rar"));
    std::string contradicts = whole;
    contradicts[20 + 5] = 9;  // the first block's header size, below the 11 of any block with a size
    contradicts[20 + 6] = 0;
    const struct {
        const char* what;
        std::string bytes;
        int id;
        std::string words;
    } cases[] = {
        {"cut in the first block", whole.substr(0, 30), 25236, "the archive ends inside the block at offset 20"},
        {"first block contradicts itself", contradicts, 25114,
         "the block at offset 20 contradicts its own sizes; the walk ends there"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir in, out;
        in.Write("single.rar", c.bytes);
        const ExtractRun r = ExtractInto<TUnRar>(in.Path("single.rar"), out.Root());
        EXPECT_EQ(r.errors, (std::vector<std::pair<int, std::string>>{{c.id, in.Path("single.rar")}}));
        EXPECT_EQ(r.extended, std::vector<std::string>{c.words});
        EXPECT_TRUE(TreeOf(out.Root()).empty());
    }
}

TEST(CabRarExtract, RarCutAnywhereInItsFirstBlocksIsSaidCutByListerAndExtractor)
{
    // single.rar cut after each of its first 30 bytes and inside its end
    // block. Its marker ends at 7 and its main header at 20, where the first
    // file block starts; an archive of marker and main header alone is an
    // empty archive (7z lists it so), any byte more is a block cut short.
    const std::string whole = Slurp(Fixture("rar/single.rar"));
    std::vector<std::size_t> lengths;
    for (std::size_t n = 7; n <= 30; ++n)
        lengths.push_back(n);
    for (std::size_t cut = 1; cut < 7; ++cut)
        lengths.push_back(whole.size() - cut);
    for (const std::size_t n : lengths) {
        SCOPED_TRACE(n);
        std::string said;
        if (n < 20)
            said = kRarMainHeaderCutRemark;
        else if (n > 20 && n <= 30)
            said = "the archive ends inside the block at offset 20";
        else if (n > 30)
            said = "the archive ends inside the block at offset " + std::to_string(whole.size() - 7);
        TempDir in, out;
        in.Write("cut.rar", whole.substr(0, n));

        using Reports = std::vector<std::pair<int, std::string>>;
        const ListRun l = List(in.Path("cut.rar"));
        EXPECT_EQ(l.type, atRar);
        EXPECT_EQ(l.activated, said.empty());
        EXPECT_EQ(l.errors, (said.empty() ? Reports{} : Reports{{25236, said}}));
        EXPECT_EQ(l.listed, n > 30 ? 3 : 0);

        const ExtractRun r = ExtractInto<TUnRar>(in.Path("cut.rar"), out.Root());
        if (said.empty()) {
            EXPECT_EQ(r.errors, (Reports{{25268, in.Path("cut.rar")}}));
        } else {
            EXPECT_EQ(r.errors.front(), (std::pair<int, std::string>(25236, in.Path("cut.rar"))));
            EXPECT_EQ(r.extended.front(), said);
        }
        if (n <= 30) {
            EXPECT_TRUE(TreeOf(out.Root()).empty());
        }
    }
}

TEST(CabRarExtract, RarMarkerWithoutItsMainHeaderIsSaidSoByListerAndExtractor)
{
    // single.rar without its main header (bytes 7 to 20): a file block
    // follows the marker. The lister and the extractor say what is missing,
    // where both called the header bad without a word, and nothing is written.
    const std::string whole = Slurp(Fixture("rar/single.rar"));
    TempDir in, out;
    in.Write("headless.rar", whole.substr(0, 7) + whole.substr(20));
    const ListRun l = List(in.Path("headless.rar"));
    EXPECT_EQ(l.type, atRar);
    EXPECT_FALSE(l.activated);
    EXPECT_EQ(l.errors, (std::vector<std::pair<int, std::string>>{{E_BADHEADR, kRarNoMainHeaderRemark}}));
    const ExtractRun r = ExtractInto<TUnRar>(in.Path("headless.rar"), out.Root());
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(r.errors[0].first, E_BADHEADR);
    EXPECT_EQ(r.extended[0], kRarNoMainHeaderRemark);
    EXPECT_TRUE(TreeOf(out.Root()).empty());
}

TEST(CabRarExtract, RarMainHeaderMetAgainIsSteppedOver)
{
    // single.rar with its main header written again before beta.bin's file
    // block (at 0x2be), as in volumes joined into one file: unar and the
    // library step over it, where the walk ended there and the lister
    // showed one entry of three, the extractor dropping the others unnamed.
    constexpr size_t kBetaBlock = 0x2be;
    const std::string whole = Slurp(Fixture("rar/single.rar"));
    TempDir in, ours, theirs;
    in.Write("again.rar", whole.substr(0, kBetaBlock) + whole.substr(7, 13) + whole.substr(kBetaBlock));
    EXPECT_EQ(ListedEntries(in.Path("again.rar")), ListedEntries(Fixture("rar/single.rar")));
    const ExtractRun r = ExtractInto<TUnRar>(in.Path("again.rar"), ours.Root());
    ASSERT_TRUE(Peer("bsdtar -x -C %d -f %a", Fixture("rar/single.rar"), theirs.Root()));
    EXPECT_TRUE(r.errors.empty());
    EXPECT_EQ(Digest(r.files), Digest(TreeOf(theirs.Root())));
}
