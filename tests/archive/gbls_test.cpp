// Pure helpers: paths, names, text, dates, attributes, method names, ratios.
#include "archive/zadbase.h"
#include "archive/zadgbls.h"
#include "archive/zadstreams.h"
#include "test_support/temp_dir.h"
#include "test_support/zone_guard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {

// Formats a TDateTime as "YYYY-MM-DD HH:MM:SS" so the date tests compare one string instead of six
// fields; the milliseconds are decoded but never printed, so 12:00:10.999 shows as 12:00:10.
std::string Stamp(TDateTime d)
{
    int y, mo, da, h, mi, s, ms;
    DecodeDate(d, y, mo, da);
    DecodeTime(d, h, mi, s, ms);
    return Format("%04d-%02d-%02d %02d:%02d:%02d", y, mo, da, h, mi, s);
}

}  // namespace

TEST(ArchivePaths, Table)
{
    // An empty directory gives an empty result, not "/a"; a directory that already ends in a slash
    // gets no second one.
    EXPECT_EQ(SlashSep("", "a"), "");
    EXPECT_EQ(SlashSep("/x/", "a"), "/x/a");
    EXPECT_EQ(SlashSep("/x", "a"), "/x/a");
    // Only one trailing slash is removed: "/a//" becomes "/a/".
    EXPECT_EQ(RemoveDirTail("/a//"), "/a/");
    EXPECT_EQ(_AppendDirTail(""), "");
    EXPECT_EQ(_AppendDirTail("/a"), "/a/");
    // A relative path gets a leading "/", and an absolute one is returned unchanged.
    EXPECT_EQ(AppendDrive("rel/x"), "/rel/x");
    EXPECT_EQ(AppendDrive("/abs"), "/abs");
    // Each pair is an input name and the temporary name expected for it: "a.zip" becomes "a.~zi",
    // "a.html" becomes "a.~htm", and a name with no extension gets ".~".
    const std::pair<const char*, const char*> tmp[] = {
        {"a.zip", "a.~zi"}, {"a.html", "a.~htm"}, {"a.gz", "a.~gz"}, {"a.c", "a.~c"}, {"a", "a.~"}, {"a.", "a..~."}};
    for (const auto& [in, out] : tmp)
        EXPECT_EQ(ChangeFileExtTmp(in), out) << in;
    // The string form drops the folders and everything from the first dot on:
    // "docs/archive.tar.gz" gives "archive", not "archive.tar".
    EXPECT_EQ(ExtractFilenameOnly(std::string("docs/archive.tar.gz")), "archive");
    // The char-pointer form is compared with a number: 4, the count of characters before the dot
    // in "name.ext".
    EXPECT_EQ(ExtractFilenameOnly("name.ext"), 4);
    EXPECT_TRUE(IsUncPath("//server/share"));
    EXPECT_FALSE(IsUncPath("/x"));
    // "/usr" counts as a drive path, but a path that begins with two slashes does not, since it is
    // taken as a UNC path.
    EXPECT_TRUE(IsDrivePath("/usr", 4));
    EXPECT_FALSE(IsDrivePath("//s", 3));
}

TEST(ArchiveNames, OemNamesBecomeUtf8)
{
    EXPECT_EQ(OemToUtf8("caf\x82"), "caf\xC3\xA9");                // é
    EXPECT_EQ(OemToUtf8("\x8E\x99\x9A"), "\xC3\x84\xC3\x96\xC3\x9C");  // ÄÖÜ
    EXPECT_EQ(OemToUtf8("\xE1"), "\xC3\x9F");                      // ß
    EXPECT_EQ(OemToUtf8("\xC9\xCD"), "\xE2\x95\x94\xE2\x95\x90");  // box drawing
    EXPECT_EQ(Utf8ToOem("caf\xC3\xA9"), "caf\x82");
    EXPECT_EQ(Utf8ToOem("\xE2\x82\xAC"), "?");  // the euro sign has no 437 form
    // The filter also turns each backslash into a slash, and it converts 0x81 to ü in the same
    // pass.
    EXPECT_EQ(_OemToCharFilter("dir\\f\x81.txt", true), "dir/f\xC3\xBC.txt");
    EXPECT_EQ(_OemToCharFilter("", true), "");
    EXPECT_EQ(CharToUnixOemFilter("a\\b\xC3\xBC", true), "a/b\x81");
    // A 0xFF byte becomes a slash, so "a", 0xFF, "b/c" reads "a/b/c".
    EXPECT_EQ(DecodeDir(std::string("a\xFF" "b/c")), "a/b/c");
    // Other high bytes, such as 0x81, are not converted to UTF-8 here.
    EXPECT_EQ(DecodeDir(std::string("\x81/x")), std::string("\x81/x"));
}

TEST(ArchiveNames, ReadingNamesFromData)
{
    TMemoryStream32 m;
    const std::string data = std::string(10, '.') + std::string("abc\0def", 7);
    m.WriteBuffer(data.data(), static_cast<std::int32_t>(data.size()));
    std::int64_t pos = 10;
    std::string name;
    // The read starts at offset 10 and runs up to the NUL. It returns 4, the three characters plus
    // the terminator, and moves pos past the NUL to 14.
    EXPECT_EQ(ReadFilename_NullTerminate(&m, pos, name), 4);
    EXPECT_EQ(name, "abc");
    EXPECT_EQ(pos, 14);
    const char buf[] = "name.txt\"more";
    int p = 0;
    // The name stops at the quote, yet p ends at 13, the count it was given, and not at the
    // quote's offset of 8.
    GetFilenameFromBuffer(buf, 13, p, name);
    EXPECT_EQ(name, "name.txt");
    EXPECT_EQ(p, 13);
    // The gzip bytes 1F 8B read as a little-endian word give 0x8B1F; the word in the other order
    // is refused.
    EXPECT_TRUE(IsGZipSignAttr(0x8B1F));
    EXPECT_FALSE(IsGZipSignAttr(0x1F8B));
    EXPECT_EQ(SwapWords(0x12345678), 0x56781234);
}

TEST(ArchiveText, SmallHelpers)
{
    std::string s = "a;b;c", token;
    // The text before the first delimiter becomes the token and the rest stays in s. When the
    // delimiter is absent, the whole text becomes the token and s is left empty.
    GetToken(s, ";", token);
    EXPECT_EQ(token, "a");
    EXPECT_EQ(s, "b;c");
    GetToken(s, "|", token);
    EXPECT_EQ(token, "b;c");
    EXPECT_EQ(s, "");
    TStringList list;
    // Both ',' and ';' separate items, and empty fields are skipped: ",a,,b;" gives the two items
    // "a" and "b".
    StrToTStrings(",a,,b;", list);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list[1], "b");
    TStringList none;
    StrToTStrings(";;", none);
    EXPECT_EQ(none.Count(), 0);
    EXPECT_EQ(TStringsToStr(list, ';'), "a;b");
    EXPECT_EQ(TStringsToStr(list, 'x'), "");
    // Only the digits are kept: "1.234,5 KB" becomes "12345".
    EXPECT_EQ(UnformatNumber("1.234,5 KB"), "12345");
    EXPECT_TRUE(CompareMem("a", "b", 0));
    char bytes[5] = {'q', 'w', 'e', 'r', 't'};
    // The copy runs forward one byte at a time over the overlap, so each byte takes the one just
    // written before it and "qwert" becomes "qqqqq".
    CopyMem(bytes, bytes + 1, 4);
    EXPECT_EQ(std::string(bytes, 5), "qqqqq");
    // Width is measured as a byte count, so ShortName's limit is a number of characters here.
    auto width = [](const std::string& t) { return static_cast<int>(t.size()); };
    EXPECT_EQ(ShortName(width, 100, "/alpha/beta/file.txt"), "/alpha/beta/file.txt");
    // At a width of 19 the leading folders become "..." and "/.../gamma/file.txt" fits exactly. At
    // 18 only the file name is kept after "/.../". At 1 nothing fits, so the bare file name is
    // returned even though it is wider than the limit.
    EXPECT_EQ(ShortName(width, 19, "/alpha/beta/gamma/file.txt"), "/.../gamma/file.txt");
    EXPECT_EQ(ShortName(width, 18, "/alpha/beta/gamma/file.txt"), "/.../file.txt");
    EXPECT_EQ(ShortName(width, 1, "/alpha/beta/file.txt"), "file.txt");
}

TEST(ArchiveFiles, EmptyFoldersAndErasing)
{
    TempDir dir;
    std::filesystem::create_directories(dir.Path("e/sub/deeper"));
    // Nested folders with no files still count as empty. A file at any depth, a missing folder, or
    // an unreadable subfolder gives false.
    EXPECT_TRUE(isDirEmpty(dir.Path("e")));
    dir.Write("e/sub/deeper/f", "x");
    EXPECT_FALSE(isDirEmpty(dir.Path("e")));
    EXPECT_FALSE(isDirEmpty(dir.Path("missing")));
    std::filesystem::create_directories(dir.Path("ro/sub"));
    std::filesystem::permissions(dir.Path("ro/sub"), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    EXPECT_FALSE(isDirEmpty(dir.Path("ro")));
    // Full permissions are restored so that the temporary folder can be removed.
    std::filesystem::permissions(dir.Path("ro/sub"), std::filesystem::perms::owner_all);
    EXPECT_TRUE(CreateDirEx(dir.Path("a/b/c")));
    EXPECT_TRUE(_DirectoryExists(dir.Path("a/b/c")));
    dir.Write("ro.txt", "x");
    // Attribute 0x01, read-only, makes IsWriteable false, but a final erase still removes the
    // file.
    _SetFileAttributes(dir.Path("ro.txt"), 0x01);
    EXPECT_FALSE(IsWriteable(dir.Path("ro.txt")));
    EXPECT_TRUE(_EraseFile(dir.Path("ro.txt"), doFinal));
    EXPECT_FALSE(dir.Exists("ro.txt"));
    EXPECT_FALSE(_EraseFile(dir.Path("gone"), doAllowUndo));
    const std::string t = GetTempFileNameStr(dir.Path("made/here"));
    // Only the prefix is checked: the name lies in the given folder and starts with "zad".
    EXPECT_EQ(t.rfind(dir.Path("made/here") + "/zad", 0), 0u);

    // A '*' or '?' is a byte of a name, never a mask that finds another
    // file: "s*r" is not there when only "sxr" is, and erasing it leaves
    // "sxr" alone.
    dir.Write("masks/sxr", "another file");
    EXPECT_FALSE(_FileExists(dir.Path("masks/s*r")));
    EXPECT_FALSE(_FileExists(dir.Path("masks/s?r")));
    EXPECT_FALSE(_EraseFile(dir.Path("masks/s*r"), doFinal));
    EXPECT_TRUE(dir.Exists("masks/sxr"));
    dir.Write("masks/s*r", "named with a star");
    // The form with an attribute out-parameter also finds a name that holds a literal '*'.
    std::uint32_t attr = 0;
    EXPECT_TRUE(_FileExists(dir.Path("masks/s*r"), attr));
    EXPECT_TRUE(_EraseFile(dir.Path("masks/s*r"), doFinal));
    EXPECT_FALSE(dir.Exists("masks/s*r"));
    EXPECT_TRUE(dir.Exists("masks/sxr"));
}

TEST(ArchiveDates, LeapYearsAndMonths)
{
    EXPECT_FALSE(IsLeapYear(1900));
    EXPECT_TRUE(IsLeapYear(2000));
    EXPECT_TRUE(IsLeapYear(2004));
    EXPECT_FALSE(IsLeapYear(2100));
    // The day is clamped to the end of the target month: 31 January plus one month is 29 February
    // in the leap year 2004.
    EXPECT_EQ(Stamp(AddMonths(1, EncodeDate(2004, 1, 31))), "2004-02-29 00:00:00");
    EXPECT_EQ(Stamp(AddMonths(-2, EncodeDate(2004, 1, 15))), "2003-11-15 00:00:00");
    EXPECT_EQ(Stamp(AddMonths(13, EncodeDate(2003, 12, 1))), "2005-01-01 00:00:00");
}

TEST(ArchiveDates, UnixAndDosInAZoneWithoutBias)
{
    ZoneGuard zone("UTC0", ReloadTimeZoneInformation);
    // The conversions run under the zone string "UTC0", so local time and UTC match. Zero seconds
    // gives 1980-01-01 00:01:00, the same value zadConvertDate gives for 0, not the epoch.
    const std::pair<std::int32_t, const char*> cases[] = {
        {86400, "1970-01-02 00:00:00"},  // midnight stays midnight
        {90000, "1970-01-02 01:00:00"},
        {0, "1980-01-01 00:01:00"},
        {-86400, "1969-12-31 00:00:00"},  // before 1970 stays before 1970
        {951782400, "2000-02-29 00:00:00"},
        {1072915200, "2004-01-01 00:00:00"},
    };
    for (const auto& [secs, text] : cases)
        EXPECT_EQ(Stamp(UnixDateToDos(secs)), text) << secs;
    // Converting back gives seconds since 1970, and a date before 1970 gives a negative count.
    EXPECT_EQ(DosDateToUnix(EncodeDate(2004, 1, 1)), 1072915200);
    EXPECT_EQ(DosDateToUnix(EncodeDate(2000, 3, 1)), 951868800);
    EXPECT_EQ(DosDateToUnix(EncodeDate(1969, 12, 31)), -86400);
}

TEST(ArchiveDates, DaylightSavingInAFixedZone)
{
    // The zone is one hour ahead of UTC, with summer time from the last Sunday of March to the
    // last Sunday of October at 03:00. In 2004 those Sundays are 28 March and 31 October.
    ZoneGuard zone("CET-1CEST,M3.5.0,M10.5.0/3", ReloadTimeZoneInformation);
    // These four checks sit one minute on either side of each switch.
    EXPECT_FALSE(IsDaylightTime(EncodeDate(2004, 3, 28) + EncodeTime(1, 59, 0, 0)));
    EXPECT_TRUE(IsDaylightTime(EncodeDate(2004, 3, 28) + EncodeTime(2, 0, 0, 0)));
    EXPECT_TRUE(IsDaylightTime(EncodeDate(2004, 10, 31) + EncodeTime(2, 59, 0, 0)));
    EXPECT_FALSE(IsDaylightTime(EncodeDate(2004, 10, 31) + EncodeTime(3, 0, 0, 0)));
    EXPECT_FALSE(IsDaylightTime(EncodeDate(2004, 1, 10)));
    // Winter: one hour ahead of UTC; summer: two.
    EXPECT_EQ(Stamp(LocalTimeToUniversal(EncodeDate(2004, 1, 10) + EncodeTime(12, 0, 0, 0))), "2004-01-10 11:00:00");
    EXPECT_EQ(Stamp(LocalTimeToUniversal(EncodeDate(2004, 7, 10) + EncodeTime(12, 0, 0, 0))), "2004-07-10 10:00:00");
    EXPECT_EQ(Stamp(UnixDateToDos(1089460800)), "2004-07-10 14:00:00");  // 12:00 UTC
    // The reverse of the conversion above: 14:00 local in July is 12:00 UTC.
    EXPECT_EQ(DosDateToUnix(EncodeDate(2004, 7, 10) + EncodeTime(14, 0, 0, 0)), 1089460800);
}

TEST(ArchiveDates, DosDateTimes)
{
    TZipCommon c;
    auto dos = [](int y, int mo, int d, int h, int mi, int s) {
        // Packs a DOS date and time: the years after 1980 from bit 25, the month from bit 21, the
        // day from bit 16, the hour from bit 11, the minute from bit 5, and half the seconds in
        // the low bits. For 2004-03-01 12:00:10 the year field is 24 and the seconds field is 5.
        return static_cast<std::int32_t>((static_cast<std::uint32_t>(y - 1980) << 25) | (mo << 21) | (d << 16) | (h << 11) | (mi << 5) | (s / 2));
    };
    EXPECT_EQ(Stamp(zadConvertDate(0)), "1980-01-01 00:01:00");
    EXPECT_EQ(Stamp(zadConvertDate(dos(2004, 3, 1, 12, 0, 10))), "2004-03-01 12:00:10");
    EXPECT_EQ(Stamp(zadConvertDate(dos(2004, 13, 1, 12, 0, 10))), "1980-01-01 12:01:10");  // fallback date plus its time
    // Hour 24 is out of range. Unlike the month-13 case above, the whole value falls back to
    // 1980-01-01 00:01:00 and no time is kept.
    EXPECT_EQ(Stamp(zadConvertDate(dos(2004, 1, 1, 24, 0, 0))), "1980-01-01 00:01:00");
    // The member ConvertDate accepts years up to 2107, the largest a 7-bit year field can hold
    // (1980 + 127).
    EXPECT_EQ(Stamp(c.ConvertDate(dos(2050, 6, 1, 8, 30, 0))), "2050-06-01 08:30:00");  // not turned into 1980
    EXPECT_EQ(Stamp(c.ConvertDate(dos(2107, 12, 31, 23, 59, 58))), "2107-12-31 23:59:58");
    // The value 5 has month and day 0, so it gets the fallback.
    EXPECT_EQ(Stamp(c.ConvertDate(5)), "1980-01-01 00:01:00");
    EXPECT_EQ(DateTimeToDosDateTime(EncodeDate(2004, 3, 1) + EncodeTime(12, 0, 10, 0)), dos(2004, 3, 1, 12, 0, 10));
}

TEST(ArchiveOctal, FieldsOfTarHeaders)
{
    // Spaces inside the field are skipped and the digits joined: "12 34" reads as octal 1234,
    // which is 668.
    EXPECT_EQ(OctStrToInt("0000644 "), 420);
    EXPECT_EQ(OctStrToInt("12 34"), 668);
    EXPECT_EQ(OctStrToInt(""), 0);
    char buf[4];
    // The number is written in octal as width minus one zero-padded digits, followed by a space,
    // or by a NUL when the flag is true.
    IntToOctStr(8, 4, false, buf);
    EXPECT_EQ(std::string(buf, 4), "010 ");
    IntToOctStr(8, 4, true, buf);
    EXPECT_EQ(std::string(buf, 4), std::string("010\0", 4));
    // Octal 777777 needs six digits but only three fit, and the field reads "777".
    IntToOctStr(0777777, 4, false, buf);
    EXPECT_EQ(std::string(buf, 4), "777 ");
}

TEST(ArchiveAttributes, Texts)
{
    // Each row pairs a Windows attribute value and a filler with the five-letter text expected.
    // The filler fills each position whose bit is clear: 0x21, archive plus read-only, gives
    // "ar___".
    const std::tuple<int, char, const char*> win[] = {{0x21, '_', "ar___"}, {0x4012, '_', "d__e_"}, {0x07, '-', "-rsh-"}, {0, '_', "_____"}};
    for (const auto& [attr, filler, text] : win)
        EXPECT_EQ(WinAttrToString(attr, filler), text) << attr;
    // 0x8800 has setuid without owner execute and shows 'S'. 0x8840 adds owner execute and shows
    // 's'.
    const std::tuple<int, char, const char*> unix_[] = {{0x41ED, '-', "drwxr-xr-x"}, {0x8800, '-', "---S------"}, {0x8840, '-', "---s------"}, {0x81A4, '-', "-rw-r--r--"}, {0xA1FF, '-', "lrwxrwxrwx"}};
    for (const auto& [mode, filler, text] : unix_)
        EXPECT_EQ(UnixAttrToStr(mode, filler), text) << mode;
    TZipCommon c;
    // With no valid archive type set, the text is empty.
    EXPECT_EQ(c.FileAttrToString(0x20, '_'), "");  // no valid archive type
    c.ArcType = atRar;
    c.HostOS = osUnix;
    EXPECT_EQ(c.FileAttrToString(0x41ED, '-'), "drwxr-xr-x");
    c.ArcType = atZip;
    EXPECT_EQ(c.FileAttrToString(0x20, '_'), "a____");
    // A ZIP entry keeps a Unix mode in the upper half of its external
    // attributes when a Unix-like system made it (zip on Linux writes
    // 0x81A40000 for a file of mode 644), and DOS's bits in the lower half.
    const struct {
        TArcType type;
        WORD madeBy;
        std::uint32_t attr;
        int mode;
        const char* text;
    } zips[] = {
        {atZip, 0x031E, 0x81A40000u, 0x81A4, "-rw-r--r--"},
        {atZip, 0x031E, 0x41ED0010u, 0x41ED, "drwxr-xr-x"},
        {atZip, 0x0314, 0xA1FF0000u, 0xA1FF, "lrwxrwxrwx"},
        {atJar, 0x133F, 0x81ED0000u, 0x81ED, "-rwxr-xr-x"},  // made on macOS
        {atZip, 0x0014, 0x00000020u, -1, "a----"},         // made on DOS
        {atZip, 0x0A14, 0x81A40020u, -1, "a----"},         // made on NTFS: no mode
        {atZip, 0x031E, 0x00000010u, -1, "d----"},         // on Unix, no mode given
        {atGZip, 0x031E, 0x81A40000u, -1, "-----"},
        // A TAR entry's lister keeps its mode in the upper half too.
        {atTar, 0, 0x41ED0010u, 0x41ED, "drwxr-xr-x"},
        {atTarGZip, 0, 0xA1FF0000u, 0xA1FF, "lrwxrwxrwx"},
        {atTar, 0, 0x00000000u, -1, "-----"},  // a mode field that held no number
    };
    // The high byte of made-by names the system that made the entry: 3 is Unix, 0x13 is macOS, 0
    // is DOS and 0x0A is NTFS. When UnixModeOf returns -1, the text falls back to the DOS letters
    // in the lower half, as the rows above expect.
    for (const auto& z : zips) {
        c.ArcType = z.type;
        c.VersionMadeBy = z.madeBy;
        EXPECT_EQ(c.UnixModeOf(static_cast<int>(z.attr)), z.mode) << std::hex << z.attr;
        EXPECT_EQ(c.FileAttrToString(static_cast<int>(z.attr), '-'), z.text) << std::hex << z.attr;
    }
}

TEST(ArchiveMethods, NamesByArchiveType)
{
    TZipCommon c;
    struct Case {
        TArcType type;
        int method, flag, extAttr;
        const char* name;
    };
    const Case cases[] = {
        {atZip, 8, 2, 0, "DFLT-X"},     {atZip, 8, 3, 0, "DFLT-N"},      {atZip, 8, 6, 0, "DFLT-S"},
        {atZip, 9, 4, 0, "DFLT-64F"},   {atZip, 0, 0, 0, "Stored"},      {atZip, 12, 0, 0, "Unsupported"},
        {atZip, 12, 0, 0x10, "<Dir>"},  {atJar, 6, 0, 0, "Imploded"},    {atZip, 10, 0, 0, "DCL-implode"},
        {atArj, 4, 0, 0, "Fastest"},    {atCab, 0x1503, 0, 0, "Lzx"},    {atCab, 0x0F05, 0, 0, "Lzx5"},
        {atLha, '5', 0, 0, "Frozen-5"}, {atLha, 'd', 0, 0, "<Dir>"},     {atPak, 9, 0, 0, "Varible"},
        {atZoo, 2, 0, 0, "Greatest"},   {atHA, 15, 0, 0, "Special"},     {atGZip, 8, 0, 0, "Deflate"},
        {atRar, '3', 0, 0, "Normal"},   {atAce, 5, 0, 0, "Lzw"},         {atBh, 8, 2, 0, "DFLT-X"},
        {atTar, 0, 0, 0, "Tarred"},     {atUUE, 0, 0, 0, "Unsupported"}, {atArc, 2, 0, 0, "Stored"},
    };
    // The name depends on ArcType, the method, the flag and ExternalAttr. ZIP method 12 is
    // "Unsupported" unless ExternalAttr has 0x10, when it shows "<Dir>". A BH entry takes the ZIP
    // deflate names.
    for (const Case& k : cases) {
        c.ArcType = k.type;
        c.ExternalAttr = k.extAttr;
        EXPECT_EQ(c.GetCompressMethodStr(static_cast<WORD>(k.method), static_cast<WORD>(k.flag)), k.name)
            << k.type << " " << k.method;
    }
    c.Encrypted = true;
    // Encryption with no AES header gives method 2.
    EXPECT_EQ(c.GetEncryptionMethod(), 2);
    // The WinZip AES extra field, id 0x9901, vendor version 2 and strength 3 (256 bits), selects
    // "Aes2_256".
    c.AesHeader.Id = 0x9901;
    c.AesHeader.VendorVersion = 2;
    c.AesHeader.Strength = 3;
    EXPECT_EQ(EncryptionMethodStr[c.GetEncryptionMethod()], std::string("Aes2_256"));
    // The type text is the upper-cased extension followed by " File", or just "File" when there is
    // no extension.
    EXPECT_EQ(c._GetFileType("x.abc"), "ABC File");
    EXPECT_EQ(c._GetFileType("noext"), "File");
    // The lookup ignores case but needs the leading dot; without it the result is -1.
    EXPECT_EQ(c.IsArchiveExt(".zip"), 23);
    EXPECT_EQ(c.IsArchiveExt(".ZiP"), 23);
    EXPECT_EQ(c.IsArchiveExt("zip"), -1);
}

TEST(ArchiveRatios, HalfEvenRounding)
{
    // The ratio is the percentage saved, 100 minus packed over unpacked, rounded half to even: 1/8
    // saves 87.5, which becomes 88, and 3/8 saves 62.5, which becomes 62. A packed size above the
    // unpacked size, or two zero sizes, gives 0, and the last row checks sizes past 32 bits.
    const std::tuple<std::int64_t, std::int64_t, int> ratios[] = {
        {30, 100, 70}, {100, 100, 0}, {0, 0, 0}, {150, 100, 0}, {1, 8, 88} /* 87.5 -> 88 */, {3, 8, 62} /* 62.5 -> 62 */,
        {5000000000LL, 10000000000LL, 50}};
    for (const auto& [p, u, r] : ratios)
        EXPECT_EQ(CalcRatio(p, u), r) << p << "/" << u;
    // Progress is done over total as a percentage, with the same rounding, held between 0 and 100;
    // a total of 0 gives 0.
    const std::tuple<std::int64_t, std::int64_t, int> progress[] = {
        {1, 3, 33}, {5, 0, 0}, {1, 8, 12} /* 12.5 -> 12 */, {3, 8, 38} /* 37.5 -> 38 */, {-5, 10, 0}, {20, 10, 100}, {2, 3, 67}};
    for (const auto& [d, t, r] : progress)
        EXPECT_EQ(CalcProgress64(d, t), r) << d << "/" << t;
    EXPECT_EQ(CalcProgressDbl(1, 8), 12);
    EXPECT_EQ(CalcProgress32(3, 8), 38);
}

TEST(ArchiveRarNames, UnicodeNameDecoding)
{
    // Flags 0xC0 (copy with correction), length 0x81 -> 3 characters, correction 1.
    const std::uint8_t enc[] = {0x04, 0xC0, 0x81, 0x01};
    char16_t out[8];
    // The first byte, 0x04, is the high byte. Flags 0xC0 selects a copy with correction. 0x81 has
    // its top bit set, so a correction byte follows, and the length is (0x81 & 0x7F) + 2 = 3. 'a'
    // is 0x61, plus 1 gives 0x62, and with the high byte that makes 0x0462.
    DecodeRarFN("abc", enc, 4, out, 7);
    EXPECT_EQ(out[0], 0x0462);
    EXPECT_EQ(out[2], 0x0464);
    EXPECT_EQ(out[3], 0);
    TZipCommon c;
    const std::string field = std::string("name.txt\0", 9) + std::string("\x00\xC0\x06", 3);
    // The encoded form follows the NUL. Length byte 0x06 has no top bit, so eight characters are
    // copied from "name.txt" with no correction.
    EXPECT_EQ(c.DecodeRarFileName(field, static_cast<WORD>(field.size())), "name.txt");
    // Never writes past the room it is given.
    char16_t tiny[2] = {0x7777, 0x7777};
    const std::uint8_t many[] = {0x00, 0x00, 'a', 'b', 'c', 'd'};
    // With room for 2, one character is written and the last slot holds the terminator.
    DecodeRarFN("", many, 6, tiny, 2);
    EXPECT_EQ(tiny[1], 0);
}

TEST(ArchiveRarNames, AUnicodeFormCutShortIsToldFromOneThatEnds)
{
    // A writer ends the form after an operation: the last flags byte may
    // leave slots unused, but never stands alone at the end, and no
    // operation lacks its bytes.
    const struct {
        const char* what;
        std::vector<std::uint8_t> encoded;
        bool whole;
        std::u16string decoded;
    } cases[] = {
        {"ends after its operations", {0x00, 0x00, 'a', 'b'}, true, u"ab"},
        {"a character of the high byte's page", {0x04, 0x40, 0x30}, true, u"\u0430"},
        {"a flags byte and nothing after", {0x00, 0x00}, false, u""},
        {"a second flags byte alone", {0x00, 0x00, 'a', 'b', 'c', 'd', 0x00}, false, u"abcd"},
        {"a two-byte character cut", {0x00, 0x20, 'a', 0x30}, false, u"a"},
        {"a copy with correction cut", {0x00, 0x30, 'a', 0x81}, false, u"a"},
        {"the high byte alone", {0x00}, false, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        char16_t out[16] = {};
        // The buffer is zeroed and the room passed is 15 of 16, so the decoded text always ends at
        // a NUL. The result tells whether the form ended after a whole operation, and the
        // characters decoded before a cut are still kept.
        EXPECT_EQ(DecodeRarFN("abcdef", c.encoded.data(), static_cast<int>(c.encoded.size()), out, 15), c.whole);
        EXPECT_EQ(std::u16string(out), c.decoded);
    }
}
