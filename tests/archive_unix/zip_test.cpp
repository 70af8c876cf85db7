// ZIP archives whose names, kinds and end records other readers take one
// way and an older reader of ours another (fixtures in fixtures/zip, made
// by scripts/make-zip-edge-fixtures.sh or kept as found): each is listed
// and extracted, and what is listed, written and said is the truth the
// case states.
#include "unix_support.h"

#include "archive/zadzipnames.h"

#include <gtest/gtest.h>

namespace {

using Errors = std::vector<std::pair<int, std::string>>;

std::string ZipFixture(const std::string& name) { return UnixFixture("zip/" + name); }

struct ZipCase {
    const char* fixture;
    std::vector<std::string> listed;
    Errors listErrors;                          // the lister's (code, extended message)
    Errors errors;                              // the extractor's (code, "file: extended message")
    std::map<std::string, std::string> files;   // what is written: name -> bytes
};

const std::string kSigs = "PK\x06\x06PK\x06\x07";
const std::string kSig1 = "PK\x06\x06", kSig2 = "PK\x06\x07";
std::string NulCut(int bytes)
{
    return "its stored name holds a NUL byte after " + std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes") +
           "; the name is taken up to it";
}
const std::string kUnnamed = "entry 1 of the archive has no name; it is listed and extracted as unnamed";
const std::string kEndContradicts = "the end record gives the central directory as 74 bytes at offset 82, the ZIP64 end "
                                    "record as 66 bytes at offset 74, by which it was read";
std::string CommentHoldsZip(int other, int own)
{
    return "the archive's comment holds another end record, at offset " + std::to_string(other) +
           ", whose central directory is not where it says; the archive's own, at offset " + std::to_string(own) +
           ", was read";
}
const std::string kTwoReadings = "the end record at offset 100 holds another in its comment, at offset 183, and the "
                                 "file bears out the central directory of each; the last one was read";
std::string StrayLocal(const std::string& where, int found)
{
    return "the central directory places its local header " + where + "; the header that names it at offset " +
           std::to_string(found) + " was read";
}
const std::string kStrayA = StrayLocal("at offset 32, where none is", 0);
const std::string kStrayB = StrayLocal("at offset 78, where none is", 62);
const std::string kStrayBeforeStart = StrayLocal("47 bytes before the start of the file", 0);
const std::string kDirectoryBefore = "the end record places the central directory at 171, it starts at 124";
const std::string kLookalike = "PK\x06\x06" + std::string(52, 'n') + "PK\x06\x07" + std::string(16, 'm');

const ZipCase kZipCases[] = {
    // Names that hold the ZIP64 signatures (and NUL bytes after them): the
    // 32-bit directory is read, since no sound ZIP64 record is there, and
    // each name is taken up to its NUL.
    {"zip-name-holds-zip64-signatures.zip", {kSigs}, {{25245, NulCut(8)}}, {{25245, kSigs + ": " + NulCut(8)}},
     {{kSigs, ""}}},
    {"zip-names-hold-zip64-signatures-two-files.zip", {kSig1, kSig2}, {{25245, NulCut(4)}, {25245, NulCut(4)}},
     {{25245, kSig1 + ": " + NulCut(4)}, {25245, kSig2 + ": " + NulCut(4)}}, {{kSig1, ""}, {kSig2, ""}}},
    // Both signatures where a ZIP64 end record and its locator would stand,
    // in a name: no record is there, and no claim of one is reported.
    {"locator-lookalike.zip", {"first.txt", kLookalike}, {}, {}, {{"first.txt", "first\n"}, {kLookalike, "last\n"}}},
    // A NUL byte in a name: the name up to it, as unzip and bsdtar write it.
    {"zip-name-with-nul-byte.zip", {"a"}, {{25245, NulCut(1)}}, {{25245, "a: " + NulCut(1)}},
     {{"a", "This is a test file\n\n"}}},
    // No name at all: a name of ours, said.
    {"zip-entry-with-empty-name.zip", {"unnamed"}, {{25245, kUnnamed}}, {{25245, "unnamed: " + kUnnamed}},
     {{"unnamed", ""}}},
    // Every DOS attribute bit on an empty file of a Unix host whose mode
    // says regular file: a file, as every peer makes it.
    {"zip-empty-file-dos-attributes-ff.zip", {"testfile.txt"}, {}, {}, {{"testfile.txt", ""}}},
    // A single-file ZIP64 archive whose 32-bit end record holds 0xFFFF
    // disk numbers: the ZIP64 record's say it is no set.
    {"zip64-end-record-disk-ffff-single-file.zip", {"-"}, {}, {}, {{"-", "a\n"}}},
    // ZIP64 records where nothing needs them: the 32-bit record's offset is
    // all ones, its size the same, and nothing is said. Where its numbers
    // contradict the ZIP64 record's, the directory is read by the ZIP64
    // record and the contradiction said (unzip, following the 32-bit
    // record, finds no directory).
    {"zip64-forced.zip", {"test.txt"}, {}, {}, {{"test.txt", "This is a test.\n"}}},
    {"zip64-end-record-contradicts.zip", {"test.txt"}, {{25114, kEndContradicts}},
     {{25114, "zip64-end-record-contradicts.zip: " + kEndContradicts}}, {{"test.txt", "This is a test.\n"}}},
    // Damaged past reading: the entry is listed and fails with a reason.
    {"zip-deflate64-distance-out-of-bounds.zip", {"unnamed"}, {{25245, kUnnamed}},
     {{25245, "unnamed: " + kUnnamed}, {25193, "unnamed: declares 394571 packed bytes, the archive holds 603 after its header"}},
     {}},
    // A stored entry whose sizes are 4 GiB apart is its packed bytes, as
    // unzip reads it, and said; its CRC holds.
    {"stored-size-off-by-4gib.zip", {"hello.txt"}, {},
     {{25193, "hello.txt: stored, declares 5 packed and 4294967301 unpacked bytes, a multiple of 4 GiB apart: the "
              "packed bytes are taken"}},
     {{"hello.txt", "hello"}}},
    // A method the library does not decode is named, and nothing is written.
    {"bzip2.zip", {"packed.txt"}, {}, {{25326, "packed.txt: BZip2, method 12"}}, {}},
    // A ZIP stored in the archive's comment brings its own end records after
    // the archive's, whose directory counts from the inner ZIP's start: the
    // archive's own entries are read (as 7z reads them; unzip reads the
    // inner ZIP's) and the other reading is said.
    {"zip-comment-holds-a-zip.zip", {"outer.txt"}, {{25114, CommentHoldsZip(222, 100)}},
     {{25114, "zip-comment-holds-a-zip.zip: " + CommentHoldsZip(222, 100)}}, {{"outer.txt", "outer\n"}}},
    {"zip-holds-another-zip-in-its-comment.zip", {"testfile.txt"}, {{25114, CommentHoldsZip(298, 100)}},
     {{25114, "zip-holds-another-zip-in-its-comment.zip: " + CommentHoldsZip(298, 100)}}, {{"testfile.txt", ""}}},
    // So is an end record's look-alike in the comment, which took the
    // reading of a damaged archive.
    {"zip-comment-looks-like-an-end-record.zip", {"a.txt"}, {{25114, CommentHoldsZip(110, 88)}},
     {{25114, "zip-comment-looks-like-an-end-record.zip: " + CommentHoldsZip(110, 88)}}, {{"a.txt", "a\n"}}},
    // Where the file bears out both, the last is read, as unzip reads it,
    // and the other is said (and the local header's other name).
    {"zip-comment-holds-a-second-sound-reading.zip", {"second-name.txt"}, {{25114, kTwoReadings}},
     {{25114, "zip-comment-holds-a-second-sound-reading.zip: " + kTwoReadings}, {25249, "second-name.txt: outer.txt"}},
     {{"second-name.txt", "outer\n"}}},
    // Local headers that are not where the central directory places them
    // are looked for where their stored offsets say and a little after:
    // one that names the entry is read there, and said. Offsets that leave
    // out the data descriptors (unzip reads the first entry, 7z and bsdtar
    // nothing)...
    {"zip-offsets-leave-out-descriptors.zip", {"a.txt", "b.txt"}, {{25115, kStrayA}, {25115, kStrayB}},
     {{25115, "a.txt: " + kStrayA}, {25115, "b.txt: " + kStrayB}},
     {{"a.txt", "first text\n"}, {"b.txt", "second text\n"}}},
    // ...and an entry cut out of the middle of the file, the entries after
    // it where the directory's shift puts them (as bsdtar reads it; unzip
    // and 7z read nothing): the entry cut out fails alone.
    {"zip-middle-entry-cut-out.zip", {"a.txt", "b.txt", "c.txt"},
     {{25115, kStrayBeforeStart}, {25114, ""}, {25114, kDirectoryBefore}},
     {{25115, "a.txt: " + kStrayBeforeStart}, {25115, "b.txt: "}, {25114, "zip-middle-entry-cut-out.zip: " + kDirectoryBefore}},
     {{"a.txt", "first text\n"}, {"c.txt", "third text, somewhat longer than the others\n"}}},
};

TEST(ZipNamesAndKinds, ListedWrittenAndSaidAsTheCaseStates)
{
    for (const ZipCase& c : kZipCases) {
        SCOPED_TRACE(c.fixture);
        const std::string archive = ZipFixture(c.fixture);
        const UnixListing l = ListArchive(archive);
        EXPECT_EQ(l.type, atZip);
        EXPECT_EQ(l.names, c.listed);
        EXPECT_EQ(l.errors, c.listErrors);

        TempDir out;
        const UnixExtraction x = ExtractArchive(archive, out.Root());
        EXPECT_EQ(x.errors, c.errors);
        EXPECT_EQ(x.files, c.files);
        // Files only: no folder is made for an entry taken for a file.
        for (const auto& e : std::filesystem::recursive_directory_iterator(out.Root()))
            EXPECT_FALSE(e.is_directory()) << e.path();
    }
}

// The lister says what each entry was taken for: the folder bit of the
// attributes it reports is the kind the extractor writes.
TEST(ZipNamesAndKinds, ReportedAttributesCarryTheKind)
{
    TVirOV v;
    v.FileSpec.Add("*.*");
    std::vector<std::int32_t> attrs;
    v.OnRead = [&](TObject*, std::int64_t, int) { attrs.push_back(v.ExternalAttr); };
    v.SetArchiveFile(ZipFixture("zip-empty-file-dos-attributes-ff.zip"));
    ASSERT_TRUE(v.Activate());
    ASSERT_EQ(attrs.size(), 1u);
    EXPECT_EQ(attrs[0] & 0x10, 0);
    EXPECT_EQ(attrs[0] & 0xEF, 0xEF);  // the other DOS bits as stored
}

// The DOS read-only bit among those 0xFF bits does not override the Unix
// mode the entry keeps (0775): the file is written as the peers write it.
TEST(ZipNamesAndKinds, UnixModeOutweighsTheDosReadOnlyBit)
{
    const mode_t umask = ::umask(022);
    ::umask(umask);
    TempDir out;
    const UnixExtraction x = ExtractArchive(ZipFixture("zip-empty-file-dos-attributes-ff.zip"), out.Root());
    ASSERT_EQ(x.count, 1);
    EXPECT_EQ(ModeOf(out.Path("testfile.txt")), 0775 & ~static_cast<int>(umask));
}

// The rule behind the kinds, beside the fixtures: a name ending in '/' is
// a folder; a Unix host's mode decides where it holds a kind of file;
// otherwise the DOS folder bit does, for an entry without data or size.
TEST(ZipNamesAndKinds, FolderRule)
{
    constexpr std::uint16_t kUnix = 3 << 8, kDos = 0;
    const struct {
        const char* name;
        std::uint16_t madeBy;
        std::uint32_t attr;
        std::int64_t packed, unpacked;
        bool folder;
    } cases[] = {
        {"d/", kDos, 0x00, 0, 0, true},
        {"d/", kUnix, 0100644u << 16, 0, 0, true},
        {"d", kDos, 0x10, 0, 0, true},
        {"d", kDos, 0x10, 2, 0, false},        // data: a file
        {"d", kDos, 0x10, 0, 5, false},        // a size: a file
        {"f", kUnix, (0100775u << 16) | 0xFF, 0, 0, false},
        {"d", kUnix, (0040755u << 16), 0, 0, true},
        {"d", kUnix, 0x10, 0, 0, true},        // no kind in the mode: the DOS bit
        {"f", kUnix, 0x20, 0, 0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZipIsFolder(c.name, c.madeBy, c.attr, c.packed, c.unpacked), c.folder)
            << c.name << " " << c.madeBy << " " << std::hex << c.attr << " " << c.packed << " " << c.unpacked;
}

// Two entries under one password: the question for the first is declined,
// the second is not asked for, and both say why nothing was written.
TEST(ZipNamesAndKinds, EveryEncryptedEntryLeftSaysWhy)
{
    TempDir out;
    int asked = 0;
    const UnixExtraction x = ExtractArchive(ZipFixture("encrypted-two.zip"), out.Root(), {}, [&](TCustomDClass& z) {
        z.OnGetPassword = [&](TObject*, const std::string&, std::string&, TSeedKeyRecord&, TSeedKeyRecord&, bool& again) {
            ++asked;
            again = false;
        };
    });
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(x.count, 0);
    EXPECT_EQ(x.errors, (Errors{{25290, "one.txt: the password question was cancelled, so it was skipped"},
                                {25290, "two.txt: the password question was cancelled, so it was skipped"}}));
    EXPECT_TRUE(x.files.empty());

    // The password known opens both, without a question.
    TempDir opened;
    const UnixExtraction y = ExtractArchive(ZipFixture("encrypted-two.zip"), opened.Root(), {}, [&](TCustomDClass& z) {
        z.Password = "secret";
    });
    EXPECT_TRUE(y.errors.empty());
    EXPECT_EQ(y.files, (std::map<std::string, std::string>{{"one.txt", "one\n"}, {"two.txt", "two\n"}}));
}

// A file whose local headers do not lead where they should (a spanning
// mark, then a byte, then a header) is said to be damaged by the walk of
// the local headers, where the run ended with nothing said.
TEST(ZipNamesAndKinds, LocalWalkThatFindsNoHeaderSaysSo)
{
    TempDir dir, out;
    std::string bytes = std::string("PK\x07\x08") + "X" + "PK\x03\x04";
    bytes += std::string(22, '\0') + std::string("\x01\0\0\0", 4) + "a";
    const std::string archive = dir.Path("mark-then-byte.zip");
    std::ofstream(archive, std::ios::binary) << bytes;
    TUnZip z;
    std::vector<std::pair<int, std::string>> errors;
    z.OnError = [&](TObject*, const std::string&, const std::string& ext, const std::string&, int code) {
        errors.emplace_back(code, ext);
    };
    z.SetArchiveFile(archive);
    z.SetExtractDir(out.Root());
    z.FileSpec.Add("*.*");
    EXPECT_EQ(z.Extract(), 0);
    EXPECT_EQ(errors, (Errors{{25114, "no header at offset 4, where the local headers lead"}}));
    EXPECT_TRUE(FilesBelow(out.Root()).empty());
}

}  // namespace
