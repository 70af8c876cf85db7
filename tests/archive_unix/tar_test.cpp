// TAR archives that tar reads, read as tar reads them (fixtures made by
// scripts/make-tar-fixtures.sh): each is listed, extracted by us and by
// "tar -xf", and the trees agree in names, kinds, contents, modes and
// times; where they cannot, the case names what differs and we say why.
#include "unix_support.h"

#include "archive/zadtar.h"

#include <gtest/gtest.h>

namespace {

using Errors = std::vector<std::pair<int, std::string>>;

std::string TarFixture(const std::string& name) { return UnixFixture("tar/" + name); }

struct TarCase {
    const char* fixture;
    std::vector<std::string> listed;  // files and links, as the lister names them
    // Our name and tar's, where tar writes the stored bytes as they stand
    // (no UTF-8) and we write a name of text.
    std::vector<std::pair<std::string, std::string>> renamed;
    // What tar makes and we do not, or makes otherwise, by name.
    std::vector<std::string> notMade;    // devices and FIFOs: we write files, folders and links
    std::vector<std::string> otherStamp; // odd fields: tar takes them for -1, we leave them out
    bool folderTimes;                    // false where tar makes folders the archive does not hold
    Errors listErrors;                   // the lister's reports (code, extended message)
    Errors errors;                       // the extractor's (code, "file: extended message")
};

const std::string kDamaged = "the header at offset 1536 is damaged (its checksum does not match); skipped to the next header at offset 3584";
const std::string kDamagedBeforeZeros = "the header at offset 1024 is damaged (its checksum does not match); no header follows it";
const std::string kOdd = "its modification time and mode fields hold no number; it is read without them";
const std::string kUnknown = "its type 'Q' is not one this reader knows; it is extracted as an ordinary file";
const std::string kContinued = "it continues a file begun on an earlier volume of the archive";
const std::string kDigits200 = [] {
    std::string s;
    for (int i = 0; i < 20; ++i)
        s += "0123456789";
    return s;
}();
const std::string kNulCut = "its stored name holds a NUL byte after 200 bytes; the name is taken up to it";
const std::string kBadRecord = "the pax header at offset 0 holds a record that cannot be read (it does not end in a newline, "
                               "at byte 0); the records from there on are left out";
const std::string kDueAfterPax = "the archive ends after the pax header at offset 2048, where the member it describes is due";
const std::string kInsideHeader = "the archive ends inside the header at offset 3072: 200 bytes of its 512 are there";
const std::string kNoMember = "the archive ends after the pax header at offset 0, where the member it describes is due";
const std::string kGlobalCut = "the archive ends inside the padding after the global pax header at offset 0";
const std::string kTwoPax = "2 pax headers describe it, the first at offset 0; the last, at offset 1024, was read alone";
// tar extracts these silently; a run that writes nothing says why.
const std::string kLabelOnly = "the archive holds its volume label \"LABEL\" and no member; nothing is written";
const std::string kNamelessOnly =
    "the archive holds no member but a folder without a name, the target folder itself; nothing is written";
const std::string kNoMemberAtAll = "the archive holds no member; nothing is written";

const TarCase kTarCases[] = {
    // A damaged header is passed over to the next sound one, and said.
    {"damaged-second-header.tar", {"f1", "f3"}, {}, {}, {}, true, {{25114, kDamaged}},
     {{25114, "damaged-second-header.tar: " + kDamaged}}},
    // ...but zero blocks on the way end the archive, as they end tar's.
    {"damage-before-zeros.tar", {"first.txt"}, {}, {}, {}, true, {{25114, kDamagedBeforeZeros}},
     {{25114, "damage-before-zeros.tar: " + kDamagedBeforeZeros}}},
    // Checksums summed over signed bytes, also in the first header.
    {"signed-checksums.tar", {"f1", "fé", "f3"}, {{"fé", "f\xE9"}}, {}, {}, true, {}, {}},
    {"signed-first-name.tar", {"./café.txt"}, {{"café.txt", "caf\xE9.txt"}}, {}, {}, true, {}, {}},
    // GNU headers keep times where POSIX keeps the prefix; 'D' is a folder.
    {"gnu-incremental.tar", {"incsrc/b", "incsrc/sub/a"}, {}, {}, {}, true, {}, {}},
    // A type tar does not know either is a file, with a word.
    {"unknown-type.tar", {"f1", "f2", "f3"}, {}, {}, {}, true, {}, {{25327, "f2: " + kUnknown}}},
    // Links, folders, devices and FIFOs have no data, whatever their size.
    {"hard-link-with-size.tar", {"xmcd-3.3.2/docs_d/READMf", "xmcd-3.3.2/README"}, {}, {}, {}, false, {}, {}},
    {"no-data-types.tar", {"first.txt", "hard", "soft", "last.txt"}, {}, {"fifo", "device"}, {}, true, {},
     {{26800, "fifo: it is a FIFO, which is not made"}, {26800, "device: it is a character device, which is not made"}}},
    // Numbers with NULs in front; fields that hold no number cost only what they held.
    {"numeric-field-leading-nul.tar", {"tmp/f.txt"}, {}, {}, {}, false, {}, {}},
    {"odd-fields.tar", {"a.txt", "b.txt", "c.txt"}, {}, {}, {"b.txt"}, true, {{25114, kOdd}}, {{25114, "b.txt: " + kOdd}}},
    // A piece of a file begun on another volume is not a file.
    {"continued.tar", {"big.bin", "small.txt"}, {}, {}, {}, true, {}, {{25135, "big.bin: " + kContinued}}},
    // Solaris ACL headers describe the member after them: they are no
    // files, and the folders they precede are folders.
    {"solaris-acl-headers.tar", {"file-with-posix-acls", "file-with-nfsv4-acls"}, {}, {}, {}, true, {}, {}},
    // A pax path holding a NUL byte is taken up to it, and said.
    {"pax-path-with-nul.tar", {kDigits200, "after.txt"}, {}, {}, {}, true, {{25245, kNulCut}},
     {{25245, kDigits200 + ": " + kNulCut}}},
    // pax records that cannot be read are said; the member is read without them.
    {"pax-bad-record.tar", {std::string(100, 'a'), "after.txt"}, {}, {}, {}, true, {{25114, kBadRecord}},
     {{25114, std::string(100, 'a') + ": " + kBadRecord}}},
    // Of two pax headers before a member the later one holds whole: none of
    // the earlier one's records (here its long path) is kept.
    {"pax-two-headers.tar", {"b.txt"}, {}, {}, {}, true, {{25114, kTwoPax}}, {{25114, "b.txt: " + kTwoPax}}},
    // Without its end blocks an archive ends where a header would start,
    // as tar and bsdtar take it; anywhere else it is cut, and said so after
    // what it holds.
    {"no-end-blocks.tar", {"first.txt", "second.txt"}, {}, {}, {}, true, {}, {}},
    {"one-header.tar", {}, {}, {}, {}, true, {}, {}},
    {"label-only.tar", {}, {}, {}, {}, true, {}, {{25268, "label-only.tar: " + kLabelOnly}}},
    {"ends-after-pax-header.tar", {"a.txt"}, {}, {}, {}, true, {{25114, kDueAfterPax}},
     {{25114, "ends-after-pax-header.tar: " + kDueAfterPax}}},
    {"ends-inside-header.tar", {"a.txt"}, {}, {}, {}, true, {{25114, kInsideHeader}},
     {{25114, "ends-inside-header.tar: " + kInsideHeader}}},
    {"pax-header-no-member.tar", {}, {}, {}, {}, true, {{25114, kNoMember}}, {{25114, "pax-header-no-member.tar: " + kNoMember}}},
    {"global-header-cut.tar", {}, {}, {}, {}, true, {{25114, kGlobalCut}}, {{25114, "global-header-cut.tar: " + kGlobalCut}}},
    // Folders alone, and no entries at all.
    {"folders-only.tar", {}, {}, {}, {}, true, {}, {}},
    {"nameless-folder-only.tar", {}, {}, {}, {}, true, {}, {{25268, "nameless-folder-only.tar: " + kNamelessOnly}}},
    {"empty.tar", {}, {}, {}, {}, true, {}, {{25268, "empty.tar: " + kNoMemberAtAll}}},
};

TEST(TarAsTarReadsIt, TreesAreTars)
{
    const mode_t umask = ::umask(022);
    ::umask(umask);
    for (const TarCase& c : kTarCases) {
        SCOPED_TRACE(c.fixture);
        const std::string archive = TarFixture(c.fixture);
        const UnixListing l = ListArchive(archive);
        EXPECT_EQ(l.type, atTar);
        EXPECT_EQ(l.names, c.listed);
        EXPECT_EQ(l.errors, c.listErrors);
        EXPECT_EQ(l.result, c.listErrors.empty());

        TempDir ours, theirs;
        const UnixExtraction x = ExtractArchive(archive, ours.Root());
        EXPECT_EQ(x.errors, c.errors);
        RunPeer("tar -xf", archive, theirs.Root());
        std::map<std::string, Node> expected = PeerNodesBelow(theirs.Root(), c.renamed);
        for (const std::string& name : c.notMade) {
            ASSERT_TRUE(expected.count(name)) << name;
            EXPECT_NE(expected[name].kind, 'f') << name;
            expected.erase(name);
        }
        std::map<std::string, Node> got = NodesBelow(ours.Root());
        for (auto* tree : {&expected, &got})
            for (auto& [name, node] : *tree) {
                if (node.mode >= 0)
                    node.mode &= ~static_cast<int>(umask);
                const bool odd = std::find(c.otherStamp.begin(), c.otherStamp.end(), name) != c.otherStamp.end();
                if (odd || (node.kind == 'd' && !c.folderTimes))
                    node.mtime = 0;
                if (odd)
                    node.mode = 0;
            }
        EXPECT_EQ(got, expected);
    }
}

// Where tar writes what it cannot: an entry cut in its data is a file of
// what is there (tar's is empty), and an entry without a name is "." to
// tar, which fails to open it, and skipped by bsdtar. We write a whole
// file or none, and name the nameless.
TEST(TarAsTarReadsIt, CutAndNamelessEntriesAreSaid)
{
    const std::string kCutData = "the archive ends inside its data: 1 byte of 2 are there";
    const std::string kCutPadding = "the archive ends inside the padding after its data";
    const std::string kUnnamed1 = "entry 1 of the archive has no name; it is listed and extracted as unnamed";
    const std::string kUnnamed2 = "entry 4 of the archive has no name; it is listed and extracted as unnamed-2";
    const struct {
        const char* fixture;
        std::vector<std::string> listed;
        Errors listErrors;
        std::map<std::string, std::string> files;
        Errors errors;
        int failed;
    } cases[] = {
        // The data are whole: the file is, and the archive is said to be cut.
        {"cut-in-padding.tar", {"first.txt", "second.txt"}, {{25114, kCutPadding}},
         {{"first.txt", "first file\n"}, {"second.txt", "xy"}}, {{25114, "second.txt: " + kCutPadding}}, 0},
        // The data are not: the entry fails, writing nothing.
        {"cut-in-data.tar", {"first.txt", "second.txt"}, {{25114, kCutData}}, {{"first.txt", "first file\n"}},
         {{25114, "second.txt: " + kCutData}}, 1},
        // The nameless folder is the target folder.
        {"empty-names.tar", {"unnamed", "named.txt", "unnamed-2"}, {{25245, kUnnamed1}, {25245, kUnnamed2}},
         {{"unnamed", "no name\n"}, {"named.txt", "named\n"}, {"unnamed-2", "no name either\n"}},
         {{25245, "unnamed: " + kUnnamed1}, {25245, "unnamed-2: " + kUnnamed2}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        const UnixListing l = ListArchive(TarFixture(c.fixture));
        EXPECT_EQ(l.names, c.listed);
        EXPECT_EQ(l.errors, c.listErrors);
        EXPECT_FALSE(l.result);
        TempDir out;
        const UnixExtraction x = ExtractArchive(TarFixture(c.fixture), out.Root());
        EXPECT_EQ(x.files, c.files);
        EXPECT_EQ(x.errors, c.errors);
        EXPECT_EQ(std::count_if(x.ended.begin(), x.ended.end(), [](const auto& e) { return !e.second; }), c.failed);
        // The first entry alone: a cut after it is said all the same.
        TempDir first;
        const UnixExtraction y = ExtractArchive(TarFixture(c.fixture), first.Root(), {c.listed.front()});
        EXPECT_EQ(y.files.size(), 1u);
        EXPECT_EQ(y.errors, Errors(c.errors.begin(), c.errors.begin() + 1));
    }
}

// The extracted file whose fields held no number is there, dated as the
// archive file is (rather than tar's -1, 1969-12-31 23:59:59).
TEST(TarAsTarReadsIt, OddFieldsLeaveTheFileDatedAsTheArchive)
{
    TempDir out;
    ExtractArchive(TarFixture("odd-fields.tar"), out.Root());
    EXPECT_NEAR(static_cast<double>(MTimeOf(out.Path("b.txt")).first),
                static_cast<double>(MTimeOf(TarFixture("odd-fields.tar")).first), 2.0);
    EXPECT_EQ(MTimeOf(out.Path("a.txt")).first, 1709634030);
}

TEST(TarAsTarReadsIt, NumericFieldsReadAsTarReadsThem)
{
    const struct {
        std::string field;  // 12 bytes, a size field
        bool number;
        std::int64_t value;
        bool negativeAllowed = false;
    } cases[] = {
        {std::string("00000001750 ", 12), true, 1000},
        {std::string("     1750\0\0\0", 12), true, 1000},
        // One NUL in front is passed over, blanks after it too...
        {std::string("\0   0000010\0", 12), true, 8},
        // ...but a second NUL ends the number: the digits after it are not
        // read (tar and bsdtar read this size as 0).
        {std::string("\0\0\0\0\0\0\0" "0016\0", 12), true, 0},
        {std::string(12, '\0'), true, 0},
        {std::string(12, ' '), true, 0},
        {std::string(" \0 12", 5) + std::string(7, '\0'), true, 0},
        // Only the byte after the digits must end them.
        {std::string("0000010\0xyz\0", 12), true, 8},
        {std::string("77777777777\0", 12), true, 8589934591},
        {std::string("12z4\0       ", 12), false, 0},
        {std::string("-12\0        ", 12), false, 0},
        {std::string("\x80\0\0\0\0\0\0\x01\x40\0\0\0", 12), true, 5368709120},
        {std::string(12, '\xFF'), false, 0},
        {std::string(12, '\xFF'), true, -1, true},
        {std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x00", 12), true, -256, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.field));
        std::int64_t value = -7;
        EXPECT_EQ(TarNumber(reinterpret_cast<const std::uint8_t*>(c.field.data()), 12, value, c.negativeAllowed), c.number);
        if (c.number) {
            EXPECT_EQ(value, c.value);
        }
    }
}

} // namespace
