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

const TarCase kTarCases[] = {
    // A damaged header is passed over to the next sound one, and said.
    {"damaged-second-header.tar", {"f1", "f3"}, {}, {}, {}, true, {{25114, kDamaged}},
     {{25114, "damaged-second-header.tar: " + kDamaged}}},
    // ...but zero blocks on the way end the archive, as they end tar's.
    {"damage-before-zeros.tar", {"first.txt"}, {}, {}, {}, true, {{25114, kDamagedBeforeZeros}},
     {{25114, "damage-before-zeros.tar: " + kDamagedBeforeZeros}}},
    // Checksums summed over signed bytes, also in the first header.
    {"signed-checksums.tar", {"f1", "f%E9", "f3"}, {{"f%E9", "f\xE9"}}, {}, {}, true, {}, {}},
    {"signed-first-name.tar", {"./caf%E9.txt"}, {{"caf%E9.txt", "caf\xE9.txt"}}, {}, {}, true, {}, {}},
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
    // Folders alone, and no entries at all.
    {"folders-only.tar", {}, {}, {}, {}, true, {}, {}},
    {"empty.tar", {}, {}, {}, {}, true, {}, {}},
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
