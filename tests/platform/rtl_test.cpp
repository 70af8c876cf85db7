/*
 * Exercises the runtime library helpers against real files in a fresh temporary folder: line
 * lists, the commit-or-discard file writer, the ini reader and writer, path, rename, error-text,
 * date and integer helpers, UTF-8 conversion, share-mode locks and the growable memory stream.
 * Each test builds its own TempDir, so no test sees another's files. The tests check observable
 * results: file bytes, folder listings, thrown exception types and messages, and last-error codes.
 */
#include "rtl/classes.h"
#include "rtl/filesave.h"
#include "rtl/inifiles.h"
#include "rtl/streams.h"
#include "rtl/unicode.h"
#include "win/sharelocks.h"
#include "win/wintypes.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <filesystem>
#include <functional>
#include <vector>

TEST(StringList, ReadsEveryLineEndingAndWritesCrLf)
{
    TStringList list;
    // CR LF, a lone LF and a lone CR each end one line, and the final "e" counts without an
    // ending, so the text splits into a, b, c, d, an empty line and e: six entries.
    list.SetText("a\r\nb\nc\rd\r\n\r\ne");
    ASSERT_EQ(list.Count(), 6);
    EXPECT_EQ(list[0], "a");
    EXPECT_EQ(list[1], "b");
    EXPECT_EQ(list[2], "c");
    EXPECT_EQ(list[3], "d");
    EXPECT_EQ(list[4], "");
    EXPECT_EQ(list[5], "e");
    // Writing back uses CR LF after every line, the last one included, whatever ending it was read
    // with.
    EXPECT_EQ(list.Text(), "a\r\nb\r\nc\r\nd\r\n\r\ne\r\n");
}

TEST(StringList, IndexErrorsRaise)
{
    TStringList list;
    list.Add("x");
    // With one entry, index 1 is already one past the end, and negative indexes are out of bounds
    // too.
    EXPECT_THROW(list[1], EStringListError);
    EXPECT_THROW(list[-2], EStringListError);
    EXPECT_THROW(list.Delete(3), EStringListError);
    try {
        (void)list[-2];
    } catch (const EStringListError& e) {
        // The message quotes the index exactly as the caller passed it, sign included.
        EXPECT_EQ(e.Message(), "List index out of bounds (-2)");
    }
}

TEST(StringList, MissingFileRaisesOpenError)
{
    TempDir dir;
    TStringList list;
    EXPECT_THROW(list.LoadFromFile(dir.Path("missing.txt")), EFOpenError);
}

TEST(StringList, SaveReplacesWholeFile)
{
    TempDir dir;
    const std::string f = dir.Path("l.txt");
    // The old content is longer than what is saved, so any leftover tail would show up on reload
    // as a second line.
    dir.Write("l.txt", "old content that is long\r\n");
    TStringList list;
    list.Add("one");
    list.SaveToFile(f);
    TStringList back;
    back.LoadFromFile(f);
    ASSERT_EQ(back.Count(), 1);
    EXPECT_EQ(back[0], "one");
}

TEST(AtomicFileWriter, TargetChangesOnlyOnCommit)
{
    TempDir dir;
    const std::string f = dir.Path("t.txt");
    dir.Write("t.txt", "the user's file");
    // Restricting the file to owner read and write (0600) lets the later check confirm that a
    // commit keeps the target's permission bits.
    std::filesystem::permissions(f, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    {
        TAtomicFileWriter out(f);
        out.Write("one ");
        out.Write("two");
        EXPECT_EQ(dir.Read("t.txt"), "the user's file");
        out.Commit();
    }
    EXPECT_EQ(dir.Read("t.txt"), "one two");
    EXPECT_EQ(std::filesystem::status(f).permissions(),
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    {
        // The writer is destroyed without Commit, so the target must keep its last committed
        // bytes.
        TAtomicFileWriter dropped(f);
        dropped.Write("never committed");
    }
    EXPECT_EQ(dir.Read("t.txt"), "one two");
    // Only the target is listed, so the discarded writer left no working file behind.
    EXPECT_EQ(dir.Names(), std::vector<std::string> {"t.txt"});

    try {
        TAtomicFileWriter out(dir.Path("no/such/folder/t.txt"));
        ADD_FAILURE() << "created a file in a missing folder";
    } catch (const EFCreateError& e) {
        // rfind from position 0 is a prefix test: the message must start with the quoted path, and
        // any system reason may follow it.
        EXPECT_EQ(e.Message().rfind("Cannot create file \"" + dir.Path("no/such/folder/t.txt") + "\". ", 0), 0u)
            << e.Message();
    }
}

TEST(IniFile, ReadsDefaultsForMissingAndGarbledValues)
{
    TempDir dir;
    // Layout appears in both sections, so reading it from IniParas also checks that the other
    // section's value never leaks into it.
    dir.Write("c.ini", "[IniParas]\r\nLayout=abc\r\nViewMode= 3 \r\nFilter=2x\r\n[Other]\r\nLayout=5\r\n");
    TIniFile ini(dir.Path("c.ini"));
    // "abc" is not a number, so the default 1 comes back; " 3 " still gives 3 because the spaces
    // are ignored; "2x" has trailing junk and falls back to 0.
    EXPECT_EQ(ini.ReadInteger("IniParas", "Layout", 1), 1);
    EXPECT_EQ(ini.ReadInteger("IniParas", "ViewMode", 0), 3);
    EXPECT_EQ(ini.ReadInteger("IniParas", "Filter", 0), 0);
    EXPECT_EQ(ini.ReadInteger("IniParas", "Showgrid", 1), 1);
    EXPECT_EQ(ini.ReadString("IniParas", "IniDir", "def"), "def");
    // A file that does not exist reads as empty, so every read returns its default instead of
    // failing.
    TIniFile missing(dir.Path("none.ini"));
    EXPECT_EQ(missing.ReadInteger("IniParas", "Layout", 1), 1);
}

TEST(IniFile, WritingKeepsOtherKeysAndSections)
{
    TempDir dir;
    dir.Write("c.ini", "; comment\r\n[IniParas]\r\nLayout=2\r\nKeep=yes\r\n\r\n[Other]\r\nX=1\r\n");
    TIniFile ini(dir.Path("c.ini"));
    ini.WriteInteger("IniParas", "Layout", 4);
    ini.WriteString("IniParas", "IniDir", "/home/u/");
    // New keys land after the section's last key, before its blank line, and a new section is
    // appended at the end; the comment line and the other keys stay where they were.
    ini.WriteString("New", "K", "v");
    EXPECT_EQ(ini.ReadInteger("IniParas", "Layout", 0), 4);
    EXPECT_EQ(ini.ReadString("IniParas", "IniDir", ""), "/home/u/");
    EXPECT_EQ(ini.ReadString("IniParas", "Keep", ""), "yes");
    EXPECT_EQ(ini.ReadString("Other", "X", ""), "1");
    EXPECT_EQ(ini.ReadString("New", "K", ""), "v");
    EXPECT_EQ(dir.Read("c.ini"),
        "; comment\r\n[IniParas]\r\nLayout=4\r\nKeep=yes\r\nIniDir=/home/u/\r\n\r\n[Other]\r\nX=1\r\n[New]\r\nK=v\r\n");
}

TEST(IniFile, CreatesMissingFile)
{
    TempDir dir;
    TIniFile ini(dir.Path("new.ini"));
    ini.WriteInteger("IniParas", "Filter", 3);
    EXPECT_EQ(dir.Read("new.ini"), "[IniParas]\r\nFilter=3\r\n");
}

TEST(SysUtils, FileNameParts)
{
    struct Case {
        const char* name;
        const char* path;
        const char* file;
        const char* ext;
    };
    // The path part keeps its trailing slash, and the extension comes from the last dot in the
    // file name alone, so the dot in folder "b.d" is ignored and "c.tar.gz" yields ".gz".
    const Case cases[] = {
        {"/a/b/c.txt", "/a/b/", "c.txt", ".txt"},
        {"/a/b.d/c", "/a/b.d/", "c", ""},
        {"c.tar.gz", "", "c.tar.gz", ".gz"},
        {"/", "/", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExtractFilePath(c.name), c.path) << c.name;
        EXPECT_EQ(ExtractFileName(c.name), c.file) << c.name;
        EXPECT_EQ(ExtractFileExt(c.name), c.ext) << c.name;
    }
    EXPECT_EQ(IncludeTrailingPathDelimiter("/x"), "/x/");
    // A path that already ends in a delimiter gets no second one.
    EXPECT_EQ(IncludeTrailingPathDelimiter("/"), "/");
}

TEST(SysUtils, RenameNeverReplaces)
{
    TempDir dir;
    dir.Write("a", "A");
    dir.Write("b", "B");
    // The taken name makes the rename fail with "b" untouched and "a" still in place, which is why
    // the next rename of "a" can succeed.
    EXPECT_FALSE(RenameFile(dir.Path("a"), dir.Path("b")));
    EXPECT_EQ(dir.Read("b"), "B");
    EXPECT_TRUE(RenameFile(dir.Path("a"), dir.Path("c")));
    EXPECT_EQ(dir.Read("c"), "A");
}

// Error texts read as this system's own words: a failure of the system
// names its own reason, and a code set by the program reads as the failure
// it stands for.
TEST(SysUtils, ErrorTextsNameTheSystemsReason)
{
    TempDir dir;
    dir.Write("a", "A");
    std::filesystem::create_directories(dir.Path("sub"));
    struct Case {
        const char* what;
        std::function<bool()> fails;
        DWORD code;
        const char* text;
    };
    const Case cases[] = {
        {"a name too long", [&] { return !RenameFile(dir.Path("a"), dir.Path(std::string(300, 'n'))); },
            ERROR_FILENAME_EXCED_RANGE, "File name too long"},
        {"a missing file", [&] { return !RenameFile(dir.Path("none"), dir.Path("b")); }, ERROR_FILE_NOT_FOUND,
            "No such file or directory"},
        {"a name taken", [&] { return !RenameFile(dir.Path("a"), dir.Path("sub")); }, ERROR_FILE_EXISTS,
            "File exists"},
        {"a folder moved into itself", [&] { return !RenameFile(dir.Path("sub"), dir.Path("sub/inner")); },
            ERROR_INVALID_PARAMETER, "Invalid argument"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Resetting first means a code left over from an earlier case cannot make a later case
        // pass.
        SetLastError(ERROR_SUCCESS);
        ASSERT_TRUE(c.fails());
        EXPECT_EQ(GetLastError(), c.code);
        EXPECT_EQ(SysErrorMessage(GetLastError()), c.text);
    }
    // Another code than the last error reads as the failure it stands for.
    EXPECT_EQ(SysErrorMessage(ERROR_ACCESS_DENIED), "Permission denied");
    // Codes set by the program.
    SetLastError(ERROR_FILE_NOT_FOUND);
    // A code the program sets itself is translated exactly like one the system returned.
    EXPECT_EQ(SysErrorMessage(GetLastError()), "No such file or directory");
    EXPECT_EQ(SysErrorMessage(ERROR_DISK_FULL), "No space left on device");
    EXPECT_EQ(SysErrorMessage(ERROR_INVALID_NAME), "Invalid file name");
    EXPECT_EQ(SysErrorMessage(ERROR_SHARING_VIOLATION), "The file is being used by another process");
    // errno values, in English whatever the locale.
    EXPECT_EQ(ErrnoMessage(EISDIR), "Is a directory");
    EXPECT_EQ(ErrnoMessage(EINVAL), "Invalid argument");
    // Errno 0 has a text of its own rather than an empty string.
    EXPECT_EQ(ErrnoMessage(0), "Success");
}

TEST(SysUtils, DateTimeRoundTripsAndPicksItsParts)
{
    const TDateTime d = EncodeDate(2024, 2, 29);
    int y, m, dd;
    DecodeDate(d, y, m, dd);
    EXPECT_EQ(y, 2024);
    EXPECT_EQ(m, 2);
    EXPECT_EQ(dd, 29);
    // Day 0 is 30 December 1899, so 1 January 1970 lies 25569 days later; the leap day of 2024
    // must survive the encode and decode round trip.
    EXPECT_DOUBLE_EQ(EncodeDate(1899, 12, 30), 0.0);
    EXPECT_DOUBLE_EQ(EncodeDate(1970, 1, 1), 25569.0);
    // Midnight shows the date alone, a value below 1 the time alone.
    EXPECT_EQ(DateTimeToStr(d), DateToStr(d));
    EXPECT_EQ(DateTimeToStr(EncodeTime(13, 5, 0, 0)), TimeToStr(EncodeTime(13, 5, 0, 0)));
    EXPECT_EQ(DateTimeToStr(d + EncodeTime(13, 5, 0, 0)), DateToStr(d) + " " + TimeToStr(EncodeTime(13, 5, 0, 0)));
}

TEST(SysUtils, StrToIntRules)
{
    int v = 0;
    EXPECT_TRUE(TryStrToInt(" -12 ", v));
    EXPECT_EQ(v, -12);
    EXPECT_FALSE(TryStrToInt("1.5", v));
    // Eleven digits are beyond the 32-bit limit of 2147483647, so the conversion fails instead of
    // wrapping.
    EXPECT_FALSE(TryStrToInt("99999999999", v));
    EXPECT_THROW(StrToInt("x"), EConvertError);
}

TEST(Unicode, Utf16AndCodePage437BecomeUtf8)
{
    EXPECT_EQ(Utf16ToUtf8(u"a\u00e9\u20ac"), "a\xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(Utf16ToUtf8(std::u16string {0xD83D, 0xDE00}), "\xF0\x9F\x98\x80");
    EXPECT_EQ(Utf16ToUtf8(std::u16string {0xD83D, u'x'}), "\xEF\xBF\xBDx") << "an unpaired surrogate";
    const std::uint8_t le[] = {'h', 0, 0xE9, 0, 0xFF};
    // Five bytes hold two complete 16-bit units plus one unpaired byte.
    EXPECT_EQ(Utf16LeBytesToUtf8(le, sizeof le), "h\xC3\xA9") << "the odd last byte is dropped";
    EXPECT_EQ(Cp437ToUtf8("\x80\xE1\xFF"), "\xC3\x87\xC3\x9F\xC2\xA0");
    std::string out;
    // 0x110000 is one past the highest Unicode code point and produces the same bytes as the
    // unpaired surrogate above.
    AppendUtf8(out, 0x110000);
    EXPECT_EQ(out, "\xEF\xBF\xBD");
}

TEST(FileShareModes, LaterOpensHonourEarlierShareModes)
{
    TempDir dir;
    dir.Write("f", "data");
    const std::string f = dir.Path("f");
    const int reader = FileOpen(f, fmOpenRead | fmShareDenyWrite);
    ASSERT_GE(reader, 0);
    // The reader denies writing, so any later write open is refused, even one that shares
    // everything.
    EXPECT_LT(FileOpen(f, fmOpenWrite | fmShareDenyNone), 0);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    // This open only reads, which the first open shares, and it shares reading itself, which the
    // first open needs.
    const int second = FileOpen(f, fmOpenRead | fmShareDenyNone);
    EXPECT_GE(second, 0) << "reading is shared";
    // An exclusive create conflicts with both open readers, and the check on the file's bytes
    // shows the refusal came before any truncation.
    EXPECT_LT(FileCreate(f, fmShareExclusive), 0);
    EXPECT_EQ(dir.Read("f"), "data") << "a refused create never truncates";
    FileClose(second);
    FileClose(reader);
    // Once both handles are closed their locks are gone, so the write that was refused earlier now
    // succeeds.
    const int writer = FileOpen(f, fmOpenWrite | fmShareDenyNone);
    EXPECT_GE(writer, 0) << "the locks go with the handles";
    FileClose(writer);
}

TEST(FileShareModes, EveryPairOfOpensFollowsTheShareRule)
{
    // Each open's access and sharing against an earlier open's, on two
    // descriptors of one file: the second is refused exactly when it asks
    // for an access the first does not share, or does not share an access
    // the first has.
    TempDir dir;
    dir.Write("f", "data");
    const std::string f = dir.Path("f");
    // Each of the four request flags comes from one bit of a number below 16, so the nested loops
    // cover all 256 ordered pairs of requests.
    auto request = [](unsigned bits) { return TShareRequest{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0}; };
    for (unsigned a = 0; a < 16; ++a) {
        for (unsigned b = 0; b < 16; ++b) {
            const TShareRequest first = request(a), second = request(b);
            // Fresh descriptors are opened each round and closed at its end, so no lock from one
            // pair carries into the next.
            const int fd1 = ::open(f.c_str(), O_RDWR | O_CLOEXEC);
            const int fd2 = ::open(f.c_str(), O_RDWR | O_CLOEXEC);
            ASSERT_GE(fd1, 0);
            ASSERT_GE(fd2, 0);
            ASSERT_TRUE(AcquireShareLocks(fd1, first));
            // The check runs in both directions: the second open must share what the first is
            // using, and the first must share what the second asks for.
            const bool conflict = (second.read && !first.shareRead) || (second.write && !first.shareWrite)
                || (first.read && !second.shareRead) || (first.write && !second.shareWrite);
            SetLastError(0);
            EXPECT_EQ(AcquireShareLocks(fd2, second), !conflict) << "first " << a << ", second " << b;
            if (conflict) {
                EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
            }
            ::close(fd2);
            ::close(fd1);
        }
    }
}

TEST(MemoryStream, AppendsAcrossTheGrowthStepsKeepEveryByte)
{
    // Small pieces up past the point where the block starts growing ahead of
    // its size, then a rewrite in the middle, a shrink and a regrow.
    TMemoryStream stream;
    std::vector<std::uint8_t> expected;
    // A fixed seed for a linear congruential generator, with the top byte of each step used as
    // data, makes the bytes vary yet stay the same on every run.
    std::uint32_t state = 12345;
    std::uint8_t piece[777];
    // Pieces of 777 bytes cross block boundaries at odd offsets; 4049 of them (3,146,073 bytes)
    // are the first count to reach 3 MiB.
    while (expected.size() < 3u * 1024 * 1024) {
        for (std::uint8_t& b : piece)
            b = static_cast<std::uint8_t>((state = state * 1103515245u + 12345u) >> 24);
        ASSERT_EQ(stream.Write(piece, sizeof piece), std::int64_t(sizeof piece));
        expected.insert(expected.end(), piece, piece + sizeof piece);
        ASSERT_EQ(stream.Size(), std::int64_t(expected.size()));
    }
    // Overwriting inside the existing data must leave the size unchanged.
    stream.Seek(1000, soBeginning);
    stream.Write("middle", 6);
    std::memcpy(expected.data() + 1000, "middle", 6);
    ASSERT_EQ(stream.Size(), std::int64_t(expected.size()));
    EXPECT_EQ(std::memcmp(stream.Memory(), expected.data(), expected.size()), 0);

    // Shrinking to 2,097,155 bytes and then appending 4 bytes at the end gives 2,097,159, which
    // shows the cut really moved the end of the stream.
    stream.SetSize(2 * 1024 * 1024 + 3);
    expected.resize(2 * 1024 * 1024 + 3);
    stream.Seek(0, soEnd);
    stream.Write("tail", 4);
    expected.insert(expected.end(), {'t', 'a', 'i', 'l'});
    ASSERT_EQ(stream.Size(), std::int64_t(expected.size()));
    EXPECT_EQ(std::memcmp(stream.Memory(), expected.data(), expected.size()), 0);
    std::vector<std::uint8_t> back(expected.size());
    stream.Seek(0, soBeginning);
    EXPECT_EQ(stream.Read(back.data(), std::int64_t(back.size())), std::int64_t(back.size()));
    EXPECT_EQ(back, expected);
}
