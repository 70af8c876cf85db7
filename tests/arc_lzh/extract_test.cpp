// The BH, LHA/LZH and ZOO extractors: one conformance table (extracts equal
// to the peer or to the inputs, a cut copy fails what it cuts and nothing
// else, traversal names are refused), then each format's own rules:
// unsupported methods leave no file, BH passwords, folders, dates, Mac
// files in MacBinary form.
// Fixtures: scripts/make-lzh-fixtures.sh, scripts/make-lzh-system-fixtures.sh.
#include "../archive/lister_support.h"
#include "../arc_cab_rar/support.h"

#include "archive/zadcrc.h"

#include "archive/zadlzhmacbinary.h"
#include "archive/zadunbh.h"
#include "archive/zadunlha.h"
#include "archive/zadunzoo.h"
#include "test_support/fuzz_corpus.h"

#include <gtest/gtest.h>

#include <set>
#include <sys/stat.h>

namespace {

using Files = std::map<std::string, std::string>;

std::string Input(const std::string& name) { return Slurp(Fixture("inputs/" + name)); }

// What the BH fixtures hold, by name.
Files BhContents()
{
    const std::string text = Input("text.txt"), readme = Input("readme.txt");
    return {{"stored.txt", readme},       {"deflate.txt", text},         {"deflate2.txt", readme},
            {"docs/fused1.txt", text},    {"fused3.bin", Input("far.bin")}, {"secret-stored.txt", readme},
            {"secret-deflate.txt", text}, {"secret-fused1.txt", text}};
}

enum class Kind { Bh, Lha, Zoo };

ExtractRun ExtractWith(Kind kind, const std::string& archive, const std::string& dir)
{
    switch (kind) {
    case Kind::Bh: {
        TUnBh x;
        x.Password = "secret";
        return ExtractInto<TUnBh>(archive, dir, {"*.*"}, &x);
    }
    case Kind::Lha: return ExtractInto<TUnLha>(archive, dir);
    case Kind::Zoo: return ExtractInto<TUnZoo>(archive, dir);
    }
    return {};
}

struct Conformance {
    Kind kind;
    const char* fixture;
    const char* peer;  // null: compared with the inputs
};

class LzhConformance : public ::testing::TestWithParam<Conformance> {};

TEST_P(LzhConformance, ExtractsEqualToTheReference)
{
    const Conformance& c = GetParam();
    TempDir ours, theirs;
    const ExtractRun r = ExtractWith(c.kind, Fixture(c.fixture), ours.Root());
    Files expected;
    if (c.peer) {
        ASSERT_TRUE(Peer(c.peer, Fixture(c.fixture), theirs.Root())) << c.peer;
        expected = TreeOf(theirs.Root());
    } else {
        expected = BhContents();
    }
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(Digest(r.files), Digest(expected)) << c.fixture;
    EXPECT_EQ(r.count, static_cast<int>(r.files.size())) << c.fixture;
    EXPECT_EQ(r.Passed(), static_cast<int>(r.ended.size())) << c.fixture;
    EXPECT_TRUE(r.errors.empty()) << c.fixture << " " << (r.errors.empty() ? 0 : r.errors[0].first);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, LzhConformance,
    ::testing::Values(Conformance{Kind::Lha, "lzh/level0.lzh", "cd %d && lhasa xq %a"},
                      Conformance{Kind::Lha, "lzh/level1.lzh", "cd %d && lhasa xq %a"},
                      Conformance{Kind::Lha, "lzh/level2.lzh", "cd %d && lhasa xq %a"},
                      Conformance{Kind::Lha, "lzh/stored.lzh", "cd %d && lhasa xq %a"},
                      Conformance{Kind::Lha, "lzh/sfx.exe", "cd %d && lhasa xq %a"},
                      Conformance{Kind::Lha, "lzh/wrapped.lzh", "cd %d && lhasa xq %a"},
                      Conformance{Kind::Lha, "lzh/lh1-level0.lzh", "cd %d && lhasa xq %a"},
                      Conformance{Kind::Lha, "lzh/lh1-level1.lzh", "cd %d && lhasa xq %a"},
                      Conformance{Kind::Lha, "lzh/lh4.lzh", "cd %d && lhasa xq %a"},
                      // LArc's LZSS methods, and its stored one
                      Conformance{Kind::Lha, "lzh/larc-lzs.lzh", "cd %d && lhasa xq %a"},
                      Conformance{Kind::Lha, "lzh/larc-lz5.lzh", "cd %d && lhasa xq %a"},
                      Conformance{Kind::Lha, "lzh/larc-lz4-stored.lzs", "bsdtar -xf %a -C %d"},
                      // -lz5- copying from the end of its primed ring, which holds zeros
                      Conformance{Kind::Lha, "lzh/larc-lz5-ring-end.lzh", "cd %d && lhasa xq %a"},
                      Conformance{Kind::Lha, "repro/lha-larc-lz5-initial-dictionary.lzs", "cd %d && lhasa xq %a"},
                      // LHA for Unix on macOS: folders in level-0 names end in 0xFF
                      Conformance{Kind::Lha, "repro/lha-level-0-ff-folder-separator.lha", "unar -q -D -o %d %a"},
                      Conformance{Kind::Zoo, "zoo/mixed.zoo", "unar -q -D -o %d %a"},
                      Conformance{Kind::Bh, "bh/mixed.bh", nullptr}, Conformance{Kind::Bh, "bh/sfx.exe", nullptr}));

TEST(LzhExtract, LharksOwnLh7)
{
    // LHark's "-lh7-" codes lengths and positions as deflate does; no peer
    // here reads it. Its archive of the GPL, as LHark's -lh5- holds it too.
    TempDir out;
    const ExtractRun r = ExtractWith(Kind::Lha, Fixture("repro/lha-lh7-lhark.lzh"), out.Root());
    EXPECT_TRUE(r.errors.empty());
    EXPECT_EQ(r.count, 1);
    ASSERT_EQ(r.ended.size(), 1u);
    EXPECT_TRUE(r.ended[0].second);
    EXPECT_EQ(r.files, (Files{{"GPL-2", Slurp(Fixture("../../archive_unix/fixtures/formats/inputs/gpl-2"))}}));
}

TEST(LzhConformanceDamage, DamagedCopiesFailWhatIsDamagedAndNothingElse)
{
    const Files lzh = TreeOf([] {
        static TempDir d;
        Peer("cd %d && lhasa xq %a", Fixture("lzh/level1.lzh"), d.Root());
        return d.Root();
    }());
    const struct {
        Kind kind;
        const char* fixture;
        Files whole;
    } cases[] = {
        {Kind::Lha, "hostile/lha-cut-data.lzh", lzh},
        {Kind::Lha, "hostile/lha-cut-header.lzh", {{"fine.txt", "fine\n"}}},
        // a header size that leaves less than its own name
        {Kind::Lha, "hostile/lha-rest-below-zero.lzh", {{"fine.txt", "fine\n"}}},
        // an lh1 entry whose data ends long before its claimed size
        {Kind::Lha, "hostile/lh1-claims-more.lzh", {{"fine.txt", "fine\n"}}},
        // LArc's methods whose data end before their declared size
        {Kind::Lha, "hostile/larc-lzs-cut.lzh", {{"mixed.bin", Input("larc-mixed.bin")}}},
        {Kind::Lha, "hostile/larc-lz5-cut.lzh", {{"mixed.bin", Input("larc-mixed.bin")}}},
        // a chain that links back to an entry already visited
        {Kind::Zoo, "hostile/zoo-loop.zoo", {{"fine.txt", "fine\n"}, {"second.txt", "fine\n"}}},
        {Kind::Zoo, "hostile/zoo-cut.zoo", {{"readme.txt", Input("readme.txt")}, {"text.txt", Input("text.txt")}}},
        {Kind::Bh, "hostile/bh-cut.bh", BhContents()},
    };
    for (const auto& c : cases) {
        TempDir out;
        const ExtractRun r = ExtractWith(c.kind, Fixture(c.fixture), out.Root());
        // The cut is reported, and every file left behind is whole.
        EXPECT_FALSE(r.errors.empty()) << c.fixture;
        EXPECT_EQ(r.count, static_cast<int>(r.files.size())) << c.fixture;
        for (const auto& [name, bytes] : r.files) {
            ASSERT_TRUE(c.whole.count(name)) << c.fixture << ": " << name;
            EXPECT_EQ(bytes, c.whole.at(name)) << c.fixture << ": " << name;
        }
    }
}

TEST(LzhConformanceDamage, TraversalNamesAreRefusedAndRootedNamesStayInside)
{
    const struct {
        Kind kind;
        const char* fixture;
        int refused;
        Files files;
    } cases[] = {
        // a level-1 folder "..", a level-0 name "..\", a level-2 folder "/tmp/"
        {Kind::Lha, "hostile/lha-traversal.lzh", 2, {{"fine.txt", "fine\n"}, {"tmp/abs.txt", "fine\n"}}},
        // folders "../../escaped" and "/tmp"
        {Kind::Zoo, "hostile/zoo-traversal.zoo", 1, {{"fine.txt", "fine\n"}, {"tmp/abs.txt", "fine\n"}}},
        // names "..\..\escaped.txt" and "\abs.txt"
        {Kind::Bh, "hostile/bh-traversal.bh", 1, {{"fine.txt", "fine\n"}, {"abs.txt", "fine\n"}}},
    };
    for (const auto& c : cases) {
        TempDir box;
        const std::string target = box.Path("target/");
        std::filesystem::create_directories(target);
        const ExtractRun r = ExtractWith(c.kind, Fixture(c.fixture), target);
        EXPECT_EQ(r.files, c.files) << c.fixture;
        EXPECT_EQ(r.Errors(25245), c.refused) << c.fixture;
        EXPECT_EQ(r.count, 2) << c.fixture;
        // Nothing beside the target folder.
        EXPECT_EQ(TreeOf(box.Root()).size(), 2u) << c.fixture;
        EXPECT_FALSE(std::filesystem::exists("/tmp/abs.txt"));
    }
}

TEST(LzhExtract, UnsupportedMethodsAreReportedAndLeaveNoFile)
{
    const struct {
        Kind kind;
        const char* fixture;
        int unsupported;
        Files files;
        std::vector<std::string> named;  // the refusals' extended messages, where they name the method
    } cases[] = {
        // -lh2-, -lh3- and PMarc's -pm2-, each named in its refusal
        {Kind::Lha, "hostile/lha-methods.lzh", 3, {{"fine.txt", "fine\n"}},
         {"method -lh2-", "method -lh3-", "method -pm2-"}},
        {Kind::Bh, "hostile/bh-methods.bh", 1, {{"fine.txt", "fine\n"}}, {}},
        // ZOO method 3; the deleted entry is skipped, and two entries sharing
        // one short name extract under their long names.
        {Kind::Zoo, "hostile/zoo-deleted-shared.zoo", 1,
         {{"fine.txt", "fine\n"}, {"long file one.txt", "one\n"}, {"long file two.txt", "two\n"}}, {}},
    };
    for (const auto& c : cases) {
        TempDir out;
        const ExtractRun r = ExtractWith(c.kind, Fixture(c.fixture), out.Root());
        EXPECT_EQ(r.Errors(25326), c.unsupported) << c.fixture;
        if (!c.named.empty()) {
            EXPECT_EQ(r.extended, c.named) << c.fixture;
        }
        EXPECT_EQ(r.files, c.files) << c.fixture;
        EXPECT_EQ(r.count, static_cast<int>(c.files.size())) << c.fixture;
        EXPECT_EQ(r.Passed(), static_cast<int>(c.files.size())) << c.fixture;
    }
}

// A stored level-2 LHA entry of system 'U', named by a name record when
// name is given; without one it has no name at all.
std::string Level2(const std::string& name, const std::string& data, bool withName = true)
{
    const auto le16 = [](std::size_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; };
    const auto le32 = [&](std::size_t v) { return le16(v & 0xFFFF) + le16(v >> 16); };
    const std::string names = withName ? std::string(1, '\x01') + name + le16(0) : std::string();
    const std::string rest = "-lh0-" + le32(data.size()) + le32(data.size()) + le32(1709634030) + "\x20\x02" +
                             le16(Crc16_buf(data.data(), data.size(), 0)) + "U" + le16(names.size()) + names;
    return le16(rest.size() + 2) + rest + data;
}

TEST(LzhExtract, AnEntryWithoutANameIsListedAndExtractedUnnamed)
{
    // Listed as nothing and extracted as "0, failed 0" (lhasa lists nothing
    // either, unar calls it "." and fails it). Each gets a name of its own,
    // said with its place in the archive, in the lister and the extractor.
    const auto said = [](int entry, const std::string& name) {
        return "entry " + std::to_string(entry) + " of the archive has no name; it is listed and extracted as " + name;
    };
    TempDir made;
    made.Write("unnamed.lzh", Level2("first.txt", "first\n") + Level2("", "second\n", false) +
                                  Level2("", "third\n", false) + std::string(1, '\0'));
    const Listing l = ListFile(made.Path("unnamed.lzh"));
    EXPECT_EQ(Names(l), (std::vector<std::string>{"first.txt", "unnamed", "unnamed-2"}));
    EXPECT_EQ(l.errorTexts, (std::vector<std::string>{said(2, "unnamed"), said(3, "unnamed-2")}));
    TempDir out;
    const ExtractRun r = ExtractWith(Kind::Lha, made.Path("unnamed.lzh"), out.Root());
    EXPECT_EQ(r.files, (Files{{"first.txt", "first\n"}, {"unnamed", "second\n"}, {"unnamed-2", "third\n"}}));
    EXPECT_EQ(r.errors, (std::vector<std::pair<int, std::string>>{{25245, out.Path("unnamed")},
                                                                  {25245, out.Path("unnamed-2")}}));
    EXPECT_EQ(r.extended, (std::vector<std::string>{said(2, "unnamed"), said(3, "unnamed-2")}));
    EXPECT_EQ(r.Passed(), 3);

    // A level-0 header whose name length byte is 0 where a 5-byte name
    // stood: its data (the GPL, -lz5-) extract whole under the name given;
    // the entry fails its check, since the name's bytes are read as the CRC.
    const std::string repro = Fixture("repro/lha-name-length-0-entry-dropped.lzs");
    const Listing found = ListFile(repro);
    EXPECT_EQ(Names(found), std::vector<std::string>{"unnamed"});
    EXPECT_EQ(found.errorTexts, std::vector<std::string>{said(1, "unnamed")});
    TempDir into;
    const ExtractRun x = ExtractWith(Kind::Lha, repro, into.Root());
    EXPECT_EQ(x.files, (Files{{"unnamed", Slurp(Fixture("../../archive_unix/fixtures/formats/inputs/gpl-2"))}}));
    EXPECT_EQ(x.extended, std::vector<std::string>{said(1, "unnamed")});
    EXPECT_EQ(x.ended, (std::vector<std::pair<std::string, bool>>{{into.Path("unnamed"), false}}));
}

TEST(LzhExtract, BhPasswordsOpenOnlyTheirEntries)
{
    const Files all = BhContents();
    Files plain;
    for (const auto& [name, bytes] : all)
        if (name.rfind("secret-", 0) != 0)
            plain[name] = bytes;
    // A wrong password, then the user gives up: the encrypted entries are
    // skipped (asked once), the others extract.
    {
        TempDir out;
        TUnBh x;
        int asked = 0;
        x.OnGetPassword = [&](TObject*, const std::string&, std::string& p, TSeedKeyRecord&, TSeedKeyRecord&, bool& again) {
            again = asked++ == 0;
            p = "wrong";
        };
        const ExtractRun r = ExtractInto<TUnBh>(Fixture("bh/mixed.bh"), out.Root(), {"*.*"}, &x);
        EXPECT_EQ(r.files, plain);
        EXPECT_EQ(r.count, static_cast<int>(plain.size()));
        EXPECT_EQ(asked, 2);
    }
    // The right password through the prompt opens all three.
    {
        TempDir out;
        TUnBh x;
        x.OnGetPassword = [](TObject*, const std::string&, std::string& p, TSeedKeyRecord&, TSeedKeyRecord&, bool& again) {
            p = "secret";
            again = true;
        };
        const ExtractRun r = ExtractInto<TUnBh>(Fixture("bh/mixed.bh"), out.Root(), {"secret-*.*"}, &x);
        EXPECT_EQ(r.count, 3);
        EXPECT_EQ(r.Passed(), 3);
        EXPECT_EQ(r.files.size(), 3u);
        EXPECT_EQ(r.files.at("secret-fused1.txt"), all.at("secret-fused1.txt"));
    }
}

// Every folder below the root, files' folders included.
std::set<std::string> FoldersIn(const std::string& root)
{
    std::set<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        if (e.is_directory())
            out.insert(std::filesystem::relative(e.path(), root).generic_string());
    return out;
}

template <class Extractor>
ExtractRun ExtractFolders(const std::string& archive, const std::string& dir, bool useStoredDirs, bool createStoredDirs)
{
    Extractor x;
    x.UseStoredDirs = useStoredDirs;
    x.CreateStoredDirs = createStoredDirs;
    return ExtractInto<Extractor>(archive, dir, {"*.*"}, &x);
}

TEST(LzhExtract, FolderEntriesAndStoredFolders)
{
    // LHA folder entries (an empty one among them) and ZOO's folder field:
    // a folder entry makes its folder only with CreateStoredDirs, stored
    // folders are used only with UseStoredDirs.
    const std::string readme = Input("readme.txt");
    const struct {
        Kind kind;
        const char* fixture;
        bool useStoredDirs, createStoredDirs;
        std::vector<std::string> files;
        std::set<std::string> folders;
    } cases[] = {
        {Kind::Lha, "lzh/folders.lzh", true, true, {"tree/full/readme.txt"}, {"tree", "tree/empty", "tree/full"}},
        {Kind::Lha, "lzh/folders.lzh", true, false, {"tree/full/readme.txt"}, {"tree", "tree/full"}},
        {Kind::Lha, "lzh/folders.lzh", false, false, {"readme.txt"}, {}},
        {Kind::Zoo, "zoo/mixed.zoo", true, false, {"docs/deeper/a long file name.txt", "readme.txt", "text.txt"}, {"docs", "docs/deeper"}},
        {Kind::Zoo, "zoo/mixed.zoo", false, false, {"a long file name.txt", "readme.txt", "text.txt"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + (c.useStoredDirs ? " stored folders" : " flat") + (c.createStoredDirs ? ", folder entries" : ""));
        TempDir out;
        const ExtractRun r = c.kind == Kind::Lha ? ExtractFolders<TUnLha>(Fixture(c.fixture), out.Root(), c.useStoredDirs, c.createStoredDirs)
                                                 : ExtractFolders<TUnZoo>(Fixture(c.fixture), out.Root(), c.useStoredDirs, c.createStoredDirs);
        std::vector<std::string> names;
        for (const auto& f : r.files)
            names.push_back(f.first);
        std::vector<std::string> expected = c.files;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected);
        EXPECT_EQ(FoldersIn(out.Root()), c.folders);
        for (const auto& [name, pass] : r.ended)
            EXPECT_TRUE(pass) << name;
        if (c.kind == Kind::Lha) {
            EXPECT_EQ(r.files.at(expected[0]), readme);
        }
    }
}

TEST(LzhExtract, FolderEntriesAndDates)
{
    // A BH folder entry: no OnBegin, passes its check.
    for (bool create : {false, true}) {
        TempDir out;
        TUnBh x;
        x.Password = "secret";
        x.CreateStoredDirs = create;
        const ExtractRun r = ExtractInto<TUnBh>(Fixture("bh/mixed.bh"), out.Root(), {"*.*"}, &x);
        EXPECT_EQ(std::count(r.begun.begin(), r.begun.end(), out.Path("docs")), 0);
        for (const auto& [name, pass] : r.ended)
            EXPECT_TRUE(pass) << name;
        EXPECT_EQ(r.count, 8);
        EXPECT_TRUE(std::filesystem::is_directory(out.Path("docs")));  // docs/fused1.txt is in it either way
    }
    // Level-2 times are Unix times, also from a header written on MS-DOS.
    TempDir out;
    const ExtractRun r = ExtractInto<TUnLha>(Fixture("hostile/lha-level2-msdos.lzh"), out.Root());
    ASSERT_EQ(r.files.size(), 1u);
    struct stat st {};
    ASSERT_EQ(::stat(out.Path("dos.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1709634030);
}

TEST(LzhExtract, SelectionByMaskAndTotals)
{
    TempDir out;
    TUnLha x;
    const ExtractRun r = ExtractInto<TUnLha>(Fixture("lzh/level2.lzh"), out.Root(), {"docs/*.*"}, &x);
    EXPECT_EQ(r.count, 2);
    EXPECT_EQ(r.files.size(), 2u);
    EXPECT_TRUE(r.files.count("docs/sub/random.bin"));
    EXPECT_EQ(x.TotalUnpackedSize, 560 + 3000);
}

TEST(LzhExtract, MacFilesInMacBinaryFormGiveTheirDataFork)
{
    // Entries of system id 'm' whose data are a sound MacBinary form of
    // exactly their size are written as their data fork, as lhasa writes
    // them; one that only begins like it, and one of another system, stay
    // whole. Every entry's CRC is of the stored form and holds.
    TempDir ours, theirs;
    const std::string archive = Fixture("lzh/macbinary.lzh");
    const ExtractRun r = ExtractWith(Kind::Lha, archive, ours.Root());
    ASSERT_TRUE(Peer("cd %d && lhasa xq %a", archive, theirs.Root()));
    EXPECT_TRUE(r.errors.empty());
    EXPECT_EQ(r.Passed(), 4);
    EXPECT_EQ(r.files, TreeOf(theirs.Root()));
    ASSERT_EQ(r.files.count("mac.txt"), 1u);
    // The data fork alone: no header before it, no padding or resource fork after.
    EXPECT_EQ(r.files.at("mac.txt"), r.files.at("plain.txt"));
    EXPECT_NE(r.files.at("mac.txt").size() % 128, 0u);
    EXPECT_EQ(r.files.at("raw.txt").size(), 256u);
    EXPECT_EQ(r.files.at("unix.txt").size() % 128, 0u);
}

// A MacBinary form: a header naming "f", then the forks padded to 128 bytes.
std::string MacBinaryForm(const std::string& data, const std::string& resource)
{
    std::string h(128, '\0');
    h[1] = 1;
    h[2] = 'f';
    for (int i = 0; i < 4; ++i) {
        h[83 + i] = static_cast<char>(data.size() >> (24 - 8 * i));
        h[87 + i] = static_cast<char>(resource.size() >> (24 - 8 * i));
    }
    const auto pad = [](std::string s) { return s + std::string((128 - s.size() % 128) % 128, '\0'); };
    return h + pad(data) + (resource.empty() ? "" : pad(resource));
}

TEST(LzhExtract, MacBinaryCutKeepsTheDataForkInAnyPieces)
{
    const std::string data(300, 'd'), resource(40, 'r');
    const std::string form = MacBinaryForm(data, resource);
    std::string notFirstByte = form;
    notFirstByte[0] = 1;
    std::string noName = form;
    noName[1] = 0;
    const struct {
        const char* what;
        std::string bytes;
        std::int64_t size;  // declared
        std::string kept;
    } cases[] = {
        {"sound form", form, static_cast<std::int64_t>(form.size()), data},
        {"data fork alone", MacBinaryForm(data, ""), 128 + 384, data},
        {"empty data fork", MacBinaryForm("", resource), 256, ""},
        {"size other than the forks make", form + std::string(128, '\0'), static_cast<std::int64_t>(form.size()) + 128,
         form + std::string(128, '\0')},
        {"first byte set", notFirstByte, static_cast<std::int64_t>(form.size()), notFirstByte},
        {"no name", noName, static_cast<std::int64_t>(form.size()), noName},
        {"shorter than a header", std::string(100, '\0'), 100, std::string(100, '\0')},
    };
    for (const auto& c : cases) {
        for (const std::int32_t piece : {1, 7, 128, 200, 65536}) {
            SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece));
            std::string kept, all;
            TMacBinaryCut cut(
                c.size,
                [&](const std::uint8_t* p, std::int32_t n) {
                    kept.append(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
                    all.append(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
                    return true;
                },
                [&](const std::uint8_t* p, std::int32_t n) {
                    all.append(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
                    return true;
                });
            for (size_t at = 0; at < c.bytes.size(); at += static_cast<size_t>(piece)) {
                const size_t n = std::min(c.bytes.size() - at, static_cast<size_t>(piece));
                ASSERT_TRUE(cut.Feed(reinterpret_cast<const std::uint8_t*>(c.bytes.data() + at), static_cast<std::int32_t>(n)));
            }
            ASSERT_TRUE(cut.Finish());
            EXPECT_EQ(kept, c.kept);
            EXPECT_EQ(all, c.bytes);  // every byte on, in order, for the CRC
        }
    }
}

TEST(LzhExtract, OsTwoAttributeHeaderGivesTheMode)
{
    // OS/2's LHA keeps the Unix permission in its attribute header (0x7F);
    // the file gets it (0640), as bsdtar and unar make it, where it got the
    // default mode.
    TempDir out;
    const ExtractRun r = ExtractWith(Kind::Lha, Fixture("lzh/os2-attributes.lzh"), out.Root());
    EXPECT_TRUE(r.errors.empty());
    struct stat st {};
    ASSERT_EQ(::stat(out.Path("os2.txt").c_str(), &st), 0);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0640u & ~mask);
}


TEST(LzhExtract, LevelZeroUnixExtensionGivesTimesModeAndLinks)
{
    // LHA for Unix follows a level-0 header's CRC with the Unix time, mode,
    // owner and group; the entries take that time (not the DOS date-time
    // of the base header, 2024 here) and mode, and an -lhd- entry whose
    // mode says link is a link, as lhasa and bsdtar make them.
    TempDir out;
    TUnLha x;
    x.UseStoredDirs = true;
    x.CreateStoredDirs = true;
    const ExtractRun r = ExtractInto<TUnLha>(Fixture("lzh/level0-unix.lzh"), out.Root(), {"*.*"}, &x);
    EXPECT_TRUE(r.errors.empty());
    struct stat st {};
    ASSERT_EQ(::lstat(out.Path("dir/file.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 172802);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0640u & ~mask);
    ASSERT_EQ(::lstat(out.Path("dir").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 86401);
    ASSERT_EQ(::lstat(out.Path("link").c_str(), &st), 0);
    ASSERT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(std::filesystem::read_symlink(out.Path("link")).string(), "dir/file.txt");
}

}  // namespace
