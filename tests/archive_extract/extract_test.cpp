// The ZIP extractor over fixtures made by zip, 7z and jar: every archive
// extracts byte for byte as 7z extracts it; overwrite, skip, rename,
// passwords, cancel, failed authentication and short writes behave as the
// framework promises.
//
// Fixtures: scripts/make-extract-fixtures.sh.
#include "extract_support.h"

#include "rtl/sysutils.h"
#include "win/wintypes.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Reads the whole file as binary. A path that cannot be opened yields an empty string, so the size
// checks below fail instead of throwing.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// 7z's output is the reference. For each fixture, the extractor's count must equal the number of
// files 7z wrote, no entry may fail or report an error, and both trees must match name for name
// and byte for byte.
TEST(ZipExtract, MatchesSevenZipByteForByte)
{
    const struct {
        const char* fixture;
        const char* password;
        bool jar;
    } cases[] = {
        {"stored.zip", "", false},         {"deflated.zip", "", false},      {"descriptor.zip", "", false},
        {"deflate64.zip", "", false},      {"deflate64-docs.zip", "", false}, {"aes128.zip", "Secret1", false},
        {"aes256.zip", "Secret1", false},  {"aes256-stored.zip", "Secret1", false},
        {"zipcrypto.zip", "Secret1", false}, {"test.jar", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        TempDir ours, ref;
        // If 7z cannot extract the fixture, or cannot be run at all, this case stops here, before
        // the extractor is tried.
        ASSERT_TRUE(Reference7z(Fixture(c.fixture), ref.Root(), c.password));
        // The jar fixture is read through TUnJar and the rest through TUnZip. Both are driven
        // through the same TUnZip pointer.
        std::unique_ptr<TUnZip> z = c.jar ? std::make_unique<TUnJar>() : std::make_unique<TUnZip>();
        ExtractLog log;
        Attach(*z, log);
        Prepare(*z, Fixture(c.fixture), ours.Root());
        z->Password = c.password;
        const auto theirs = TreeOf(ref.Root());
        // TreeOf counts regular files and symlinks, not folders, so directory entries must not add
        // to the extractor's count either.
        EXPECT_EQ(z->Extract(), static_cast<int>(theirs.size()));
        EXPECT_EQ(log.Failed(), 0);
        // gtest builds the streamed message only when the expectation fails, so front() is reached
        // only when errors holds at least one entry.
        EXPECT_TRUE(log.errors.empty()) << log.errors.front().first;
        const auto mine = TreeOf(ours.Root());
        EXPECT_EQ(mine.size(), theirs.size());
        // Each name comes from the reference, and the sizes were compared just above, so an extra
        // file on this side still shows as a mismatch.
        for (const auto& [name, data] : theirs) {
            auto it = mine.find(name);
            ASSERT_NE(it, mine.end()) << name;
            // The comparison uses == inside EXPECT_TRUE, so a mismatch prints only the name and
            // never a file's whole contents.
            EXPECT_TRUE(it->second == data) << name;
        }
    }
}

// With CreateStoredDirs set, a stored folder entry is created on disk. It gets an OnEnd that
// reports success, but never an OnBegin.
TEST(ZipExtract, DirectoryEntriesEndWithoutBeginning)
{
    TempDir d;
    TUnZip z;
    ExtractLog log;
    Attach(z, log);
    Prepare(z, Fixture("deflated.zip"), d.Root());
    z.CreateStoredDirs = true;
    z.Extract();
    EXPECT_TRUE(DirectoryExists(d.Path("empty_dir")));
    bool dirEnded = false;
    // Reported names can carry the extract folder's path, so entries are matched by substring.
    for (const auto& e : log.ended)
        dirEnded |= e.first.find("empty_dir") != std::string::npos && e.second;
    EXPECT_TRUE(dirEnded);
    for (const auto& b : log.begun)
        EXPECT_EQ(b.find("empty_dir"), std::string::npos);
}

// The local header names the entry differently from the central directory. Error 25249 is raised
// once, and the file is written under the central name.
TEST(ZipExtract, LocalNameThatDiffersIsReportedNotObeyed)
{
    TempDir d;
    TUnZip z;
    ExtractLog log;
    Attach(z, log);
    Prepare(z, Fixture("localname.zip"), d.Root());
    z.Extract();
    EXPECT_EQ(log.ErrorsWith(25249), 1);
    EXPECT_TRUE(FileExists(d.Path("readme.txt")));
    EXPECT_FALSE(FileExists(d.Path("README.EXE")));
}

// Each case patches one four-byte little-endian field of the first local header in a copy of the
// archive. An error is expected only when the value is nonzero and differs from the central one.
TEST(ZipExtract, ALocalCrcOrSizeThatDiffersIsSaidAndTheCentralOneRead)
{
    // readme.txt of stored.zip with a field of its local header replaced
    // (the CRC at offset 14, the packed size at 18): a value the central
    // directory does not hold is a damaged header, said as such; 0 stands
    // for none. The data, which the central values describe, extract.
    const std::string stored = ReadAll(Fixture("stored.zip"));
    // The archive starts with a local header, so offsets 14 and 18 fall inside the first entry's
    // header.
    ASSERT_EQ(stored.compare(0, 4, "PK\x03\x04"), 0);
    const struct {
        const char* what;
        size_t at;
        std::string value;
        int said;
    } cases[] = {
        {"the CRC as stored", 14, stored.substr(14, 4), 0},
        {"the CRC of other bytes", 14, std::string("\x12\x34\x56\x78", 4), 1},
        {"no CRC", 14, std::string(4, '\0'), 0},
        {"a packed size of 1 byte more", 18, std::string("\x43\x4f\x00\x00", 4), 1},
    };
    // 0x4F42 is 20290, the central packed size. The "1 byte more" case writes 0x4F43, which is
    // 20291.
    ASSERT_EQ(stored.substr(18, 4), std::string("\x42\x4f\x00\x00", 4));  // 20290
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir in, d;
        std::string bytes = stored;
        // The replacement is the same length, so every later offset in the archive stays where it
        // was.
        bytes.replace(c.at, 4, c.value);
        in.Write("local.zip", bytes);
        TUnZip z;
        ExtractLog log;
        Attach(z, log);
        Prepare(z, in.Path("local.zip"), d.Root());
        z.Extract();
        EXPECT_EQ(log.ErrorsWith(25249), c.said);
        // The full 20290 bytes come out even with a packed size of 20291 in the local header,
        // because the central size governs the read.
        EXPECT_EQ(ReadAll(d.Path("readme.txt")).size(), 20290u);
        ASSERT_FALSE(log.ended.empty());
        EXPECT_TRUE(log.ended.front().second);
    }
}

TEST(ZipExtract, AnEndRecordTheDirectoryDoesNotBearOutIsSaid)
{
    // stored.zip (six entries, no comment) with its end record or last
    // central header patched: a directory size other than its headers
    // take, a byte between the directory and the end record, or a comment
    // that runs past the end record is a damaged archive, said once; the
    // entries are read where the directory's offset places them and
    // extract as they are.
    const std::string stored = ReadAll(Fixture("stored.zip"));
    // An end record with no comment is 22 bytes long and closes the file.
    const size_t end = stored.size() - 22;
    ASSERT_EQ(stored.compare(end, 4, "PK\x05\x06"), 0);
    // Bytes 12 to 15 of the end record hold the central directory's size: 0x156, which is 342.
    ASSERT_EQ(stored.substr(end + 12, 4), std::string("\x56\x01\x00\x00", 4));  // 342 bytes
    // The last central header is a fixed 46 bytes plus the 9-byte name "empty.txt", with no extra
    // field or comment.
    const size_t last = end - 46 - 9;  // empty.txt's central header
    ASSERT_EQ(stored.compare(last, 4, "PK\x01\x02"), 0);
    const struct {
        const char* what;
        // Each patch takes the archive by value and returns a changed copy. The lambdas capture
        // nothing, so they convert to plain function pointers.
        std::string (*patch)(std::string, size_t, size_t);
        const char* said;  // nullptr: nothing
    } cases[] = {
        {"as written", [](std::string b, size_t, size_t) { return b; }, nullptr},
        {"a size 1 byte short",
         [](std::string b, size_t e, size_t) { return b.replace(e + 12, 2, std::string("\x55\x01", 2)); },
         "the end record gives the central directory's size as 341 bytes, its headers take 342"},
        {"a byte before the end record", [](std::string b, size_t e, size_t) { return b.insert(e, "X"); },
         "1 byte that is no record lies between the central directory and the end record"},
        {"a comment longer than the directory",
         [](std::string b, size_t, size_t l) { return b.replace(l + 32, 2, std::string("\x16\x00", 2)); },
         "the central directory's last header runs 22 bytes past the end record"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir in, d;
        in.Write("end.zip", c.patch(stored, end, last));
        TUnZip z;
        ExtractLog log;
        Attach(z, log);
        Prepare(z, in.Path("end.zip"), d.Root());
        z.Extract();
        // This is an ASSERT so that extended.front() below is only read once exactly one 25114
        // error is known to exist.
        ASSERT_EQ(log.ErrorsWith(25114), c.said ? 1 : 0);
        if (c.said)
            EXPECT_NE(log.extended.front().find(c.said), std::string::npos) << log.extended.front();
        // Whatever the damage, all six entries must still end and pass.
        EXPECT_EQ(log.ended.size(), 6u);
        EXPECT_EQ(log.Failed(), 0);
        EXPECT_EQ(ReadAll(d.Path("readme.txt")).size(), 20290u);
    }
}

TEST(ZipExtract, OverwriteQuestions)
{
    struct Case {
        const char* what;
        TOverwriteMode answer;
        std::string rename;
        bool cancel;
        // An empty expectOld means the entry must have replaced the old file, which the test
        // judges by size rather than content.
        const char* expectOld;  // content of readme.txt afterwards ("" = replaced)
    };
    const Case cases[] = {
        {"skip", omSkip, "", false, "old"},
        {"overwrite", omOverwrite, "", false, ""},
        {"rename", omOverwrite, "renamed.txt", false, "old"},
        {"cancel", omOverwrite, "", true, "old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir d;
        d.Write("readme.txt", "old");
        TUnZip z;
        ExtractLog log;
        Attach(z, log);
        Prepare(z, Fixture("deflated.zip"), d.Root());
        // Only readme.txt exists beforehand, so the handler should be asked exactly once.
        z.ConfirmOverwrites = true;
        int asked = 0;
        z.OnFileExists = [&](TObject*, const std::string& name, std::string& newName, TOverwriteMode& mode) {
            ++asked;
            EXPECT_EQ(name, d.Path("readme.txt"));
            // Cancel is requested inside the handler, and mode is still set to omOverwrite. The
            // old file must survive anyway, and later entries such as docs/notes.txt must not be
            // written.
            if (c.cancel) {
                // The dialog's Cancel: the answer left in mode must not count.
                z.SetCancel(true);
                mode = omOverwrite;
                return;
            }
            mode = c.answer;
            // A new name sends the entry to renamed.txt and leaves readme.txt untouched.
            if (!c.rename.empty())
                newName = d.Path(c.rename);
        };
        z.Extract();
        EXPECT_EQ(asked, 1);
        const std::string now = ReadAll(d.Path("readme.txt"));
        if (*c.expectOld) {
            EXPECT_EQ(now, c.expectOld);
        } else {
            EXPECT_GT(now.size(), 1000u);
        }
        if (!c.rename.empty()) {
            EXPECT_GT(ReadAll(d.Path(c.rename)).size(), 1000u);
        }
        if (c.cancel) {
            EXPECT_FALSE(FileExists(d.Path("docs/notes.txt")));
        }
    }
}

TEST(ZipExtract, SkipModeSkipsOnlyExistingFiles)
{
    TempDir d;
    d.Write("readme.txt", "old");
    TUnZip z;
    ExtractLog log;
    Attach(z, log);
    Prepare(z, Fixture("deflated.zip"), d.Root());
    // The skip mode is set without ConfirmOverwrites. The existing readme.txt keeps "old", the
    // other entries are still written, and the returned count is 3.
    z.OverwriteMode = omSkip;
    EXPECT_EQ(z.Extract(), 3);
    EXPECT_EQ(ReadAll(d.Path("readme.txt")), "old");
    EXPECT_TRUE(FileExists(d.Path("docs/notes.txt")));
}

TEST(ZipExtract, ExistingFileWithoutHandlerIsReportedAndKept)
{
    TempDir d;
    d.Write("readme.txt", "old");
    TUnZip z;
    ExtractLog log;
    Attach(z, log);
    Prepare(z, Fixture("deflated.zip"), d.Root());
    // ConfirmOverwrites is set but no OnFileExists handler is attached. The existing file is
    // reported with error 25270 and left untouched.
    z.ConfirmOverwrites = true;
    z.Extract();
    EXPECT_EQ(log.ErrorsWith(25270), 1);
    EXPECT_EQ(ReadAll(d.Path("readme.txt")), "old");
}

TEST(ZipExtract, PasswordRetryThroughTheEvent)
{
    TempDir d;
    TUnZip z;
    ExtractLog log;
    Attach(z, log);
    Prepare(z, Fixture("aes256.zip"), d.Root());
    // The handler answers "wrong" first and then "Secret1". Setting again to true asks the
    // extractor to try each answer.
    std::vector<std::string> answers = {"wrong", "Secret1"};
    int asked = 0;
    z.OnGetPassword = [&](TObject*, const std::string&, std::string& pw, TSeedKeyRecord&, TSeedKeyRecord&, bool& again) {
        // Clamping the index to 1 means any further call also gets "Secret1".
        pw = answers[static_cast<size_t>(std::min(asked, 1))];
        ++asked;
        again = true;
    };
    EXPECT_EQ(z.Extract(), 4);
    // The handler is asked only twice for the whole run: the second encrypted entry uses the
    // password that worked, which Passwords[0] then holds.
    EXPECT_EQ(asked, 2);  // the second entry uses the password that worked
    // The wrong password is reported exactly once, with error 26517.
    EXPECT_EQ(log.ErrorsWith(26517), 1);
    EXPECT_EQ(log.Failed(), 0);
    EXPECT_EQ(z.Passwords[0], "Secret1");
}

TEST(ZipExtract, RefusedPasswordDoesNotSkipLaterEntriesWithAKnownPassword)
{
    for (const char* fixture : {"twopw.zip", "mixed.zip"}) {
        SCOPED_TRACE(fixture);
        TempDir d;
        TUnZip z;
        ExtractLog log;
        Attach(z, log);
        Prepare(z, Fixture(fixture), d.Root());
        // "second" opens docs/notes.txt only. The handler declines to supply another password, so
        // readme.txt must fail while notes.txt still extracts in full.
        z.Password = "second";
        int asked = 0;
        z.OnGetPassword = [&](TObject*, const std::string&, std::string&, TSeedKeyRecord&, TSeedKeyRecord&, bool& again) {
            ++asked;
            again = false;
        };
        EXPECT_EQ(z.Extract(), 1);
        std::string notes;
        // docs/notes.txt holds "notes\n" fifty times.
        for (int i = 0; i < 50; ++i)
            notes += "notes\n";
        EXPECT_EQ(ReadAll(d.Path("docs/notes.txt")), notes);
        EXPECT_FALSE(FileExists(d.Path("readme.txt")));
        EXPECT_EQ(log.Failed(), 1);
    }
}

TEST(ZipExtract, FailedAuthenticationRemovesTheOutput)
{
    TempDir d;
    std::string bytes = ReadAll(Fixture("aes256-stored.zip"));
    // The first entry's data starts after its 30-byte header, its name, its
    // extra field, the 16-byte salt and the 2-byte verifier.
    const size_t nameLen = static_cast<unsigned char>(bytes[26]) | (static_cast<unsigned char>(bytes[27]) << 8);
    const size_t extraLen = static_cast<unsigned char>(bytes[28]) | (static_cast<unsigned char>(bytes[29]) << 8);
    // Flipping one bit 100 bytes into the encrypted data leaves the header and every size intact.
    // The run must still end with nothing counted, one failed entry and no readme.txt left behind.
    bytes[30 + nameLen + extraLen + 18 + 100] ^= 0x01;
    d.Write("tampered.zip", bytes);
    TempDir out;
    TUnZip z;
    ExtractLog log;
    Attach(z, log);
    Prepare(z, d.Path("tampered.zip"), out.Root());
    z.Password = "Secret1";
    EXPECT_EQ(z.Extract(), 0);
    EXPECT_EQ(log.Failed(), 1);
    EXPECT_FALSE(FileExists(out.Path("readme.txt")));
}

TEST(ZipExtract, AesPasswordOver128BytesIsRefusedClearly)
{
    TempDir d;
    TUnZip z;
    ExtractLog log;
    Attach(z, log);
    Prepare(z, Fixture("aes256-stored.zip"), d.Root());
    // A 129-character password is one over 128. It must yield error 26517 at least once and no
    // output.
    z.Password = std::string(129, 'x');
    EXPECT_EQ(z.Extract(), 0);
    EXPECT_GE(log.ErrorsWith(26517), 1);
    EXPECT_FALSE(FileExists(d.Path("readme.txt")));
}

TEST(ZipExtract, ExtractToPointerNeverPassesTheRoom)
{
    TUnZip z;
    ExtractLog log;
    Attach(z, log);
    z.SetArchiveFile(Fixture("deflated.zip"));
    // Sixty-four guard bytes past the largest room show whether anything was written beyond it.
    std::vector<char> buf(20290 + 64, '#');
    // Room for all of readme.txt.
    EXPECT_EQ(z.ExtractToPointer("readme.txt", buf.data(), 20290), 1);
    EXPECT_EQ(std::string(buf.data(), 8), "line 0 o");
    // Room for 1000 bytes only: the rest is refused, the bytes after stay.
    std::fill(buf.begin(), buf.end(), '#');
    // With room for 1000 bytes the call returns 0 and reports error 25136, and the guard bytes
    // after byte 1000 stay '#'.
    EXPECT_EQ(z.ExtractToPointer("readme.txt", buf.data(), 1000), 0);
    EXPECT_EQ(std::string(buf.data() + 1000, 64), std::string(64, '#'));
    EXPECT_EQ(log.ErrorsWith(25136), 1);
    // Prepare was never called, so FileSpec held no masks before the call, and the count of 0
    // shows the call's own mask was removed afterwards.
    EXPECT_EQ(z.FileSpec.Count(), 0);  // the masks of before the call are back
}

namespace {
// A user stream that takes limit bytes and then reports a full disk.
class FullStream : public TMemoryStream32 {
public:
    // The stream accepts at most 5000 bytes in total.
    std::int64_t limit = 5000;
    std::int64_t Write(const void* buf, std::int64_t count) override
    {
        // With 4000 bytes held and a 3000-byte write, n is 1000: ERROR_DISK_FULL is set and 1000
        // bytes are written. Once 5000 bytes are held, n is 0 and nothing is written.
        const std::int64_t n = std::min(count, std::max<std::int64_t>(0, limit - Size()));
        if (n < count)
            SetLastError(ERROR_DISK_FULL);
        return n > 0 ? TMemoryStream32::Write(buf, n) : 0;
    }
};
}  // namespace

TEST(ZipExtract, FullDiskStopsTheRunWithOneMessage)
{
    TUnZip z;
    ExtractLog log;
    Attach(z, log);
    z.SetArchiveFile(Fixture("deflated.zip"));
    FullStream s;
    // Every entry is sent into the one stream that fills up. The result must be a single 25160
    // message, no 25136 message, and no further entry begun.
    z.ExtractToFileStream("*.*", &s);
    EXPECT_EQ(log.ErrorsWith(25160), 1);
    EXPECT_EQ(log.ErrorsWith(25136), 0);
    EXPECT_EQ(log.begun.size(), 1u);  // the run stops at the entry that filled the disk
    EXPECT_EQ(log.Failed(), 1);
}

TEST(ZipExtract, MemoryStreamTargetAndVerify)
{
    TUnZip z;
    ExtractLog log;
    Attach(z, log);
    // No extract folder is given, because the entries go to memory.
    Prepare(z, Fixture("deflate64.zip"), "");
    TDecompMemoryStream m;
    EXPECT_EQ(z.ExtractToMemoryStream(&m), 2);
    ASSERT_EQ(m.Count(), 2);
    EXPECT_EQ(m.GetFileName(0), "far.bin");
    EXPECT_EQ(m.GetFileSize(0), 205000);
    // The entries lie back to back in the stream: far.bin takes offsets 0 to 204999, and the
    // second entry (20290 bytes) starts at 205000.
    EXPECT_EQ(m.GetFileOffset(1), 205000);
    EXPECT_EQ(m.Size(), 205000 + 20290);
    // ExtractToVerify must accept both entries without a failed end.
    EXPECT_EQ(z.ExtractToVerify(), 2);
    EXPECT_EQ(log.Failed(), 0);
    // A null target stream extracts nothing and raises error 25255.
    EXPECT_EQ(z.ExtractToMemoryStream(nullptr), 0);
    EXPECT_EQ(log.ErrorsWith(25255), 1);
}

TEST(ZipExtract, CancelDuringProgressStopsTheRun)
{
    TempDir d;
    TUnZip z;
    ExtractLog log;
    Attach(z, log);
    Prepare(z, Fixture("deflated.zip"), d.Root());
    // Every progress call requests cancel. At most one entry may begin, and the deepest file is
    // never written.
    z.OnProgress = [&](TObject*, BYTE, BYTE) { z.SetCancel(true); };
    z.Extract();
    EXPECT_LE(log.begun.size(), 1u);
    EXPECT_FALSE(FileExists(d.Path("docs/deep/data.bin")));
}

TEST(ZipExtract, OtherLayouts)
{
    // ZIP64 records, a self-extractor whose offsets were not adjusted for
    // its stub (the first local header is found by a search), and an
    // archive cut before its central directory (the local headers are walked).
    TempDir work;
    const std::string stored = ReadAll(Fixture("stored.zip"));
    // The first central header marks the cut. Everything before it is the local headers and their
    // data.
    const size_t central = stored.find(std::string("PK\x01\x02", 4));
    ASSERT_NE(central, std::string::npos);
    work.Write("nocentral.zip", stored.substr(0, central));
    const struct {
        std::string archive;
        std::string reference;
    } cases[] = {
        {std::string(VISTREL_TEST_DATA) + "/../archive/fixtures/zip64.zip", ""},
        {std::string(VISTREL_TEST_DATA) + "/../archive/fixtures/sfx-unadjusted.exe", ""},
        {work.Path("nocentral.zip"), Fixture("stored.zip")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archive);
        TempDir ours, ref;
        // 7z is run on the intact stored.zip for the truncated case, so the full archive's files
        // are the reference.
        ASSERT_TRUE(Reference7z(c.reference.empty() ? c.archive : c.reference, ref.Root()));
        TUnZip z;
        ExtractLog log;
        Attach(z, log);
        Prepare(z, c.archive, ours.Root());
        const auto theirs = TreeOf(ref.Root());
        EXPECT_EQ(z.Extract(), static_cast<int>(theirs.size()));
        EXPECT_EQ(log.Failed(), 0);
        EXPECT_EQ(TreeOf(ours.Root()), theirs);
    }
}

TEST(ZipExtract, DamagedDeflate64DataFailsItsEntryOnly)
{
    TempDir work, out;
    std::string bytes = ReadAll(Fixture("deflate64.zip"));
    // Damage the middle of the first entry's data (far.bin, 66 KB packed).
    for (size_t i = 20000; i < 20040; ++i)
        bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
    work.Write("damaged.zip", bytes);
    TUnZip z;
    ExtractLog log;
    Attach(z, log);
    Prepare(z, work.Path("damaged.zip"), out.Root());
    z.Extract();
    // This is an ASSERT so that indexing ended[0] and ended[1] is only done when there are exactly
    // two entries.
    ASSERT_EQ(log.ended.size(), 2u);
    EXPECT_FALSE(log.ended[0].second);
    EXPECT_TRUE(log.ended[1].second);
    EXPECT_EQ(ReadAll(out.Path("readme.txt")).size(), 20290u);
}

TEST(ZipExtract, BeginVetoReadOnlyTargetsAndDates)
{
    TempDir d;
    d.Write("readme.txt", "old");
    // readme.txt is made read-only for its owner beforehand. The extractor must still replace it.
    std::filesystem::permissions(d.Path("readme.txt"), std::filesystem::perms::owner_read);
    TUnZip z;
    ExtractLog log;
    Attach(z, log);
    Prepare(z, Fixture("deflated.zip"), d.Root());
    // Vetoing notes.txt: no output, not counted, no OnEnd for it.
    z.OnBegin = [&log](TObject*, const std::string& name, int, bool& extract) {
        log.begun.push_back(name);
        // The veto applies only to names containing "notes.txt". Every other entry proceeds.
        extract = name.find("notes.txt") == std::string::npos;
    };
    z.DateAttribute = daMaxFileDate;
    EXPECT_EQ(z.Extract(), 3);
    EXPECT_FALSE(FileExists(d.Path("docs/notes.txt")));
    for (const auto& e : log.ended)
        EXPECT_EQ(e.first.find("notes.txt"), std::string::npos);
    // The read-only file was made writable and replaced.
    EXPECT_EQ(ReadAll(d.Path("readme.txt")).size(), 20290u);
    // Every file has the latest date among the entries.
    const auto t1 = std::filesystem::last_write_time(d.Path("readme.txt"));
    const auto t2 = std::filesystem::last_write_time(d.Path("docs/deep/data.bin"));
    // Under daMaxFileDate, the two files' write times must be equal.
    EXPECT_EQ(t1, t2);
}

TEST(ZipExtract, EntryPointsRefuseWhatTheyCannotUse)
{
    TUnZip z;
    ExtractLog log;
    Attach(z, log);
    // With no archive set, Extract returns 0 and raises error 25192.
    EXPECT_EQ(z.Extract(), 0);
    EXPECT_EQ(log.ErrorsWith(25192), 1);
    z.SetArchiveFile(Fixture("deflated.zip"));
    EXPECT_EQ(z.ExtractToFileStream("readme.txt", nullptr), 0);
    EXPECT_EQ(z.ExtractToPointer("readme.txt", nullptr, 10), 0);
    // A null stream and a null buffer each raise error 25258, once apiece.
    EXPECT_EQ(log.ErrorsWith(25258), 2);
    TDecompMemoryStream m;
    // An item added with a 300-character name reads back with the date the test expects and its
    // name cut to 255 characters.
    m.AddItem(TStreamHeader{0, 5, 0, std::string(300, 'n')});
    EXPECT_EQ(m.GetFileDate(0), 0x00210020);
    EXPECT_EQ(m.GetFileName(0).size(), 255u);
}
