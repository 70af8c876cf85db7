// Archive type detection from content: every signature of the table, the
// executable probes, wrappers, text markers and the ZIP set types.
#include "archive/zadbase.h"
#include "archive/zadstreams.h"
#include "lister_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <pthread.h>

namespace {

std::string Pad(std::string head, size_t size = 64, char fill = '\x11')
{
    if (head.size() < size)
        head.append(size - head.size(), fill);
    return head;
}

struct Detected {
    TArcType type;
    std::int64_t start;
    THeaderTypeState flags;
};

Detected DetectBytes(const std::string& bytes, const std::string& name = "", TzadDriveType drive = dtFixed,
                     const std::string& label = "DATA")
{
    TRegisterVirOV r;
    r.DriveQuery = [=](const std::string&, TzadDriveType& t, std::string& l) {
        t = drive;
        l = label;
        return true;
    };
    if (!name.empty()) {
        TempDir dir;
        dir.Write(name, bytes);
        r.SetArchiveFile(dir.Path(name));
        return {r.ArcType, r.ArchiveStartOffset, r.HeadFlag};
    }
    TMemoryStream32 m;
    m.WriteBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    const TArcType t = r.GetArcType(&m);
    return {t, r.ArchiveStartOffset, r.HeadFlag};
}

void Put16(std::string& s, size_t at, unsigned v)
{
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>(v >> 8);
}
void Put32(std::string& s, size_t at, unsigned v)
{
    Put16(s, at, v & 0xFFFF);
    Put16(s, at + 2, v >> 16);
}

// An executable stub of the given size whose DOS header says its image ends
// at imageEnd (pages of 512 bytes, bytes on the last page).
std::string Exe(size_t size, unsigned imageEnd = 0)
{
    std::string s(size, '\0');
    s[0] = 'M';
    s[1] = 'Z';
    if (imageEnd) {
        Put16(s, 4, imageEnd / 512 + 1);
        Put16(s, 2, imageEnd % 512);
    }
    return s;
}

// A stored entry's level-0 LHA header with its data, its checksum right.
std::string LhaLevel0Header(const std::string& name, const std::string& data)
{
    std::string h(22, '\0');
    std::memcpy(&h[2], "-lh0-", 5);
    Put16(h, 7, static_cast<unsigned>(data.size()));
    Put16(h, 11, static_cast<unsigned>(data.size()));
    h[21] = static_cast<char>(name.size());
    h += name + std::string(2, '\0');  // the data's CRC-16, unchecked here
    h[0] = static_cast<char>(h.size() - 2);
    unsigned sum = 0;
    for (size_t i = 2; i < h.size(); ++i)
        sum += static_cast<unsigned char>(h[i]);
    h[1] = static_cast<char>(sum);
    return h + data;
}

// A minimal PE file whose string resource 1 is text.
std::string PeWithString(size_t size, const std::u16string& text)
{
    std::string s(size, '\0');
    s[0] = 'M';
    s[1] = 'Z';
    Put32(s, 0x3C, 0x40);
    std::memcpy(&s[0x40], "PE\0\0", 4);
    Put16(s, 0x44, 0x14C);
    Put16(s, 0x46, 1);      // sections
    Put16(s, 0x54, 224);    // optional header size
    const size_t opt = 0x58;
    Put16(s, opt, 0x10B);
    Put32(s, opt + 96 + 16, 0x1000);  // resource directory RVA
    Put32(s, opt + 96 + 20, 0x100);
    const size_t sec = opt + 224;
    std::memcpy(&s[sec], ".rsrc\0\0\0", 8);
    Put32(s, sec + 8, 0x200);
    Put32(s, sec + 12, 0x1000);
    Put32(s, sec + 16, 0x200);
    Put32(s, sec + 20, 0x400);
    const size_t rs = 0x400;
    auto dir = [&](size_t at, unsigned id, unsigned offset) {
        Put16(s, at + 14, 1);
        Put32(s, at + 16, id);
        Put32(s, at + 20, offset);
    };
    dir(rs + 0x00, 6, 0x80000018);  // type: strings
    dir(rs + 0x18, 1, 0x80000030);  // block 1: ids 0..15
    dir(rs + 0x30, 0x409, 0x48);    // language
    Put32(s, rs + 0x48, 0x1058);    // data RVA
    Put32(s, rs + 0x4C, 0x60);
    size_t p = rs + 0x58;
    Put16(s, p, 0);  // string 0 empty
    p += 2;
    Put16(s, p, static_cast<unsigned>(text.size()));
    p += 2;
    for (char16_t c : text) {
        Put16(s, p, c);
        p += 2;
    }
    return s;
}

// A memory stream that counts the bytes read from it.
class TCountingStream : public TMemoryStream32 {
public:
    std::int64_t Read(void* buffer, std::int64_t count) override
    {
        const std::int64_t n = TMemoryStream32::Read(buffer, count);
        read += std::max<std::int64_t>(n, 0);
        return n;
    }
    std::int64_t read = 0;
};

}  // namespace

TEST(Detection, SignatureTableForPlainFiles)
{
    struct Case {
        std::string head;
        TArcType type;
    };
    const Case cases[] = {
        {"MSCF", atCab},
        {"BH\x05\x07", atBh},
        {"\x13\x5D\x65\x8C", atMsGZ},
        {"Rar!", atRar},
        {"\xB7\xDF\x54\x57", atArc},
        {"PKG5", atUnknown},
        {std::string("\x24\x00-lh5-", 7), atLha},
        {"\x1A\x02", atArc},
        {"\x1A\x1E", atArc},
        {"\x1A\x08", atArc},
        {"\x1A\x09", atArc},
        {"\x1A\x0A", atPak},
        {"\x1A\x0B", atPak},
        {"\x1F\x1E", atGZip},
        {"%!", atGZip},
        {"\x1F\x8B", atGZip},
        {"\x1F\x9D", atGZip},
        {"\x1F\x9E", atGZip},
        {"\x1F\xA0", atGZip},
        {"HA", atHA},
        {"ZOO 2.10 Archive", atZoo},
        {"\xB7\x92", atArcExe},
        {"\x60\xEA", atArj},
        {"1234567**ACE**", atAce},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DetectBytes(Pad(c.head)).type, c.type) << c.head;
    EXPECT_EQ(DetectBytes(Pad("\xB7\x92")).start, 7716);
    EXPECT_EQ(DetectBytes(Pad("\xB7\xDF\x54\x57")).start, 0);
}

TEST(Detection, SizeLimitsAndGarbage)
{
    EXPECT_EQ(DetectBytes(std::string(19, '\x60')).type, atNA);
    EXPECT_EQ(DetectBytes(Pad("\x60\xEA", 20)).type, atArj);
    EXPECT_EQ(DetectBytes(std::string(300, 'q')).type, atNA);
    EXPECT_EQ(DetectBytes(Pad("PKG4")).type, atNA);
    EXPECT_EQ(DetectBytes(Pad("PKCI")).type, atNA);
}

TEST(Detection, ZipSetTypesFromTheDrive)
{
    const std::string spanned = Pad("PK\x07\x08", 200);
    EXPECT_EQ(DetectBytes(spanned, "", dtFixed, "DATA").type, atZipMV);
    EXPECT_EQ(DetectBytes(spanned, "", dtRemovable, "PKBACK# 001").type, atZipDS);
    EXPECT_EQ(DetectBytes(spanned, "", dtRemovable, "USBSTICK").type, atZipMV);
}

TEST(Detection, ZipBehindZerosAndJarByName)
{
    const std::string stored = ReadFixture("stored.zip");
    std::string local = stored.substr(0, stored.find(std::string("PK\x01\x02", 4)));
    const Detected d = DetectBytes(std::string(1000, '\0') + local);
    EXPECT_EQ(d.type, atZip);
    EXPECT_EQ(d.start, 1000);
    EXPECT_EQ(d.flags, (THeaderTypeState{htLocal}));
    EXPECT_EQ(DetectBytes(stored, "x.JAR").type, atJar);
    EXPECT_EQ(DetectBytes(stored, "x.zip").type, atZip);
    EXPECT_EQ(DetectBytes(ReadFixture("sfx.exe"), "x.jar").type, atZipExe);
    const Detected z = DetectBytes(stored);
    EXPECT_TRUE(z.flags.Has(htCentral) && z.flags.Has(htEnding) && z.flags.Has(htLocal));
    const Detected z64 = DetectBytes(ReadFixture("zip64-full.zip"));
    EXPECT_TRUE(z64.flags.Has(htLocator) && z64.flags.Has(htEnding64));
}

TEST(Detection, LhaBehindAWrapper)
{
    std::string s(400, 'x');
    s[0] = '\0';
    s[130] = '\x2D';
    s[131] = '\x6C';
    const Detected d = DetectBytes(s);
    EXPECT_EQ(d.type, atLha);
    EXPECT_EQ(d.start, 128);
}

TEST(Detection, RealTarAndGzip)
{
    EXPECT_EQ(DetectBytes(ReadFixture("small.tar")).type, atTar);
    EXPECT_EQ(DetectBytes(ReadFixture("hello.txt.gz")).type, atGZip);
    std::string bad = ReadFixture("small.tar");
    bad[148] = '7';  // wrong checksum
    EXPECT_NE(DetectBytes(bad).type, atTar);
}

TEST(Detection, TextMarkers)
{
    EXPECT_EQ(DetectBytes(Pad("Some text\nbegin 644 report.txt\nM86\n", 100, '\n')).type, atUUE);
    EXPECT_EQ(DetectBytes(Pad("BEGIN 755 A.TXT\n", 100, '\n')).type, atUUE);
    EXPECT_EQ(DetectBytes(Pad("x\ncontent-transfer-encoding: BASE64\n", 100, '\n')).type, atB64);
    EXPECT_EQ(DetectBytes(Pad("x\nbegin 544 a\n", 100, '\n')).type, atNA);
    EXPECT_EQ(DetectBytes(Pad("x begin 644 a\n", 100, '\n')).type, atNA);  // not at a line start
}

TEST(Detection, ExecutableProbes)
{
    std::string arc = Exe(8000);
    arc[6674] = '\x1A';
    arc[6675] = '\x08';
    Detected d = DetectBytes(arc);
    EXPECT_EQ(d.type, atArcExe);
    EXPECT_EQ(d.start, 6674);
    std::string pak = Exe(9000);
    pak[8601] = '\x1A';
    pak[8602] = '\x0B';
    EXPECT_EQ(DetectBytes(pak).type, atPakExe);
    // An LHA header at 1945 counts when it is one: a method name alone there
    // is the stub's own text.
    std::string lha = Exe(3000);
    std::memcpy(&lha[1947], "-lh5-", 5);
    EXPECT_NE(DetectBytes(lha).type, atLhaExe);
    const std::string header = LhaLevel0Header("a", "x");
    lha.replace(1945, header.size(), header);
    d = DetectBytes(lha);
    EXPECT_EQ(d.type, atLhaExe);
    EXPECT_EQ(d.start, 1945);
    std::string zip = Exe(8000);
    std::memcpy(&zip[7612], "PK\x03\x04", 4);
    d = DetectBytes(zip);
    EXPECT_EQ(d.type, atZipExe);
    EXPECT_EQ(d.start, 7612);
    // The end of the DOS image, from the header's page counts.
    std::string rar = Exe(3000, 1500);
    std::memcpy(&rar[1500], "Rar!", 4);
    d = DetectBytes(rar);
    EXPECT_EQ(d.type, atRarExe);
    EXPECT_EQ(d.start, 1500);
    std::string arj = Exe(3000, 1000);
    std::memcpy(&arj[1000], "xx\x60\xEA", 4);
    std::memcpy(&arj[1002], "\x60\xEA", 2);
    d = DetectBytes(arj);
    EXPECT_EQ(d.type, atArjExe);
    EXPECT_EQ(d.start, 1002);
    // Found by the byte search from 17,000.
    std::string cab = Exe(40000);
    std::memcpy(&cab[20000], "MSCF\0\0\0\0", 8);
    d = DetectBytes(cab);
    EXPECT_EQ(d.type, atCabExe);
    EXPECT_EQ(d.start, 20000);
    EXPECT_EQ(DetectBytes(Exe(30000)).type, atNA);
}

TEST(Detection, AceSelfExtractorFoundThroughItsStringResource)
{
    std::string exe = PeWithString(13000, u"12345");
    std::memcpy(&exe[12352], "**ACE**", 7);
    const Detected d = DetectBytes(exe);
    EXPECT_EQ(d.type, atAceExe);
    EXPECT_EQ(d.start, 12345);
    // A resource that is no number ends that probe.
    std::string other = PeWithString(13000, u"12a45");
    std::memcpy(&other[12352], "**ACE**", 7);
    EXPECT_NE(DetectBytes(other).type, atAceExe);
}

TEST(Detection, ByteSearchInsidePlainFiles)
{
    std::string s(5000, 'g');
    std::memcpy(&s[3000], "Rar!", 4);
    const Detected d = DetectBytes(s);
    EXPECT_EQ(d.type, atRarExe);
    EXPECT_EQ(d.start, 3000);
    // A ZIP behind a foreign header is listed from its central directory.
    const std::string inner = ReadFixture("stored.zip");
    TempDir dir;
    dir.Write("wrapped.bin", std::string(777, 'w') + inner);
    const Listing l = ListFile(dir.Path("wrapped.bin"));
    EXPECT_TRUE(l.result);
    EXPECT_EQ(l.entries.size(), 2u);
}

TEST(Detection, VolumeNumbering)
{
    TempDir dir;
    dir.Write("archive.r01", Pad("Rar!", 100));
    dir.Write("archive.arj", Pad("\x60\xEA", 100));
    TRegisterVirOV r;
    r.SetArchiveFile(dir.Path("archive.r01"));
    EXPECT_EQ(r.ArcType, atRar);
    EXPECT_EQ(r.VolumeLetter, 'r');
    EXPECT_EQ(r.VolumeNumber, 2);
    r.SetArchiveFile(dir.Path("archive.arj"));
    EXPECT_EQ(r.VolumeNumber, 1);
    r.SetArchiveFile(dir.Path("missing.zip"));
    EXPECT_EQ(r.ArcType, atNA);
    EXPECT_EQ(r.ArchiveFile(), "");
}

TEST(Detection, FormatsThisProgramDoesNotReadAreNamed)
{
    // Written by each format's own tool (scripts/make-foreign-format-fixtures.sh);
    // a file of no format is refused in the general words alone.
    const struct {
        const char* fixture;
        const char* words;
    } cases[] = {
        {"foreign/words.7z", "a 7z archive; this program does not read 7z archives"},
        {"foreign/words.txt.xz", "an xz compressed file; this program does not read xz files"},
        {"foreign/words.txt.bz2", "a bzip2 compressed file; this program does not read bzip2 files"},
        {"foreign/words.txt.zst", "a zstd compressed file; this program does not read zstd files"},
        {"foreign/words.txt.lzma", "an lzma compressed file; this program does not read lzma files"},
        {"foreign/words.tar.lz", "an lzip compressed file; this program does not read lzip files"},
        {"foreign/words.tar.xz", "an xz compressed file; this program does not read xz files"},
        {"foreign/words.tar.bz2", "a bzip2 compressed file; this program does not read bzip2 files"},
        {"foreign/words-newc.cpio", "a cpio archive; this program does not read cpio archives"},
        {"foreign/words-odc.cpio", "a cpio archive; this program does not read cpio archives"},
        {"foreign/words-head.iso", "an ISO 9660 disc image; this program does not read disc images"},
    };
    for (const auto& c : cases) {
        const Listing l = ListFile(FixturePath(c.fixture));
        EXPECT_FALSE(l.result) << c.fixture;
        EXPECT_EQ(l.errors, std::vector<int>{E_UNSUPPORTEDTYPE}) << c.fixture;
        EXPECT_EQ(l.errorTexts, std::vector<std::string>{c.words}) << c.fixture;
        EXPECT_EQ(ForeignFormatOf(FixturePath(c.fixture)), c.words) << c.fixture;
    }
    const Listing text = ListBytes(std::string(500, 'z'), "plain.txt");
    EXPECT_EQ(text.errors, std::vector<int>{E_UNSUPPORTEDTYPE});
    EXPECT_EQ(text.errorTexts, std::vector<std::string>{""});
    // A file of no bytes is said as such, whatever its name.
    const Listing empty = ListBytes("", "empty.zip");
    EXPECT_EQ(empty.errors, std::vector<int>{E_UNSUPPORTEDTYPE});
    EXPECT_EQ(empty.errorTexts, std::vector<std::string>{"a file of 0 bytes, which holds no archive"});
}

// Archives no reading opens are said as what they are, not refused in the
// general words alone (scripts/make-unreadable-archive-fixtures.sh).
TEST(Detection, ArchivesThatCannotBeOpenedSayWhatTheyAre)
{
    TempDir lone;
    std::filesystem::copy_file(FixturePath("unreadable/piece.z02"), lone.Path("piece.z02"));
    const struct {
        std::string path;
        std::string words;
    } cases[] = {
        {FixturePath("unreadable/rar14.rar"), "a RAR archive of version 1.4; this program does not read RAR 1.4 archives"},
        {FixturePath("unreadable/piece.z02"),
         "a piece of a split ZIP set; open the set by its last piece, piece.zip, which holds its directory"},
        {lone.Path("piece.z02"), "a piece of a split ZIP set; its last piece, piece.zip, which holds its directory and "
                                 "through which the set is opened, is not here"},
        {FixturePath("unreadable/sfx-cut.exe"), "a ZIP archive behind a program of 37 bytes (a self-extractor), cut "
                                                "short: its end record, which holds its directory, is missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const Listing l = ListFile(c.path);
        EXPECT_FALSE(l.result);
        EXPECT_EQ(l.errors, std::vector<int>{E_UNSUPPORTEDTYPE});
        EXPECT_EQ(l.errorTexts, std::vector<std::string>{c.words});
    }
    // A whole ZIP, behind a program or not, and a file of other bytes are
    // not taken for a cut one.
    EXPECT_EQ(ForeignFormatOf(FixturePath("deflated.zip")), "");
    EXPECT_EQ(ForeignFormatOf(FixturePath("sfx.exe")), "");
    lone.Write("noise.bin", std::string(3000, 'P') + "PK\x03\x04" + std::string(3000, '\0'));
    EXPECT_EQ(ForeignFormatOf(lone.Path("noise.bin")), "");
}

// A file that states no size is not read for a signature: the kernel's
// files are made as they are read, and some only once (/proc/kmsg waits for
// the kernel's next line and gives each line to one reader). Here the name
// of this thread, which the kernel shows as such a file, starts as a 7z
// archive does.
TEST(Detection, AFileThatStatesNoSizeIsNotReadForASignature)
{
    const std::string path = "/proc/thread-self/comm";
    char before[16] = {};
    ASSERT_EQ(pthread_getname_np(pthread_self(), before, sizeof before), 0);
    const std::string magic = "7z\xBC\xAF\x27\x1C";
    ASSERT_EQ(pthread_setname_np(pthread_self(), magic.c_str()), 0);
    std::ifstream in(path, std::ios::binary);
    const std::string shown((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(shown.substr(0, magic.size()), magic);
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
    EXPECT_EQ(ForeignFormatOf(path), "");
    pthread_setname_np(pthread_self(), before);
}

TEST(Detection, LzmaIsToldByEveryFieldOfItsHeader)
{
    const std::string kLzma = "an lzma compressed file; this program does not read lzma files";
    // Written by xz across its options, and files of other kinds
    // (scripts/make-lzma-sniff-fixtures.sh); the UTF-32 text starts as an
    // lzma header would, its size field aside.
    const struct {
        const char* fixture;
        bool lzma;
    } files[] = {
        {"preset0.lzma", true}, {"preset9e.lzma", true}, {"dict4k.lzma", true},
        {"dict1536k.lzma", true}, {"dict-rounded.lzma", true}, {"lc0lp4pb4.lzma", true},
        {"lc4lp0pb0.lzma", true}, {"empty.lzma", true}, {"piped.lzma", true},
        {"text-utf8.txt", false}, {"text-utf16le.txt", false}, {"text-utf32le.txt", false},
        {"picture.png", false}, {"picture.bmp", false}, {"picture.gif", false},
        {"picture.jpg", false}, {"picture.tga", false}, {"picture.tif", false},
        {"picture.pcx", false},
    };
    for (const auto& f : files) {
        const std::string path = FixturePath(std::string("foreign/lzma/") + f.fixture);
        ASSERT_TRUE(std::filesystem::exists(path)) << path;
        EXPECT_EQ(ForeignFormatOf(path), f.lzma ? kLzma : "") << f.fixture;
    }

    // A header xz wrote with one field changed to what no writer puts there,
    // or to the edge of what one may.
    const auto le64 = [](std::uint64_t v) {
        std::string s(8, '\0');
        for (size_t i = 0; i < 8; ++i)
            s[i] = static_cast<char>(v >> (8 * i));
        return s;
    };
    const struct {
        const char* what;
        size_t at;
        std::string bytes;
        bool lzma;
    } edits[] = {
        {"properties 224 (lc 8, lp 4, pb 4)", 0, "\xE0", true},
        {"properties 225", 0, "\xE1", false},
        {"dictionary 4 KiB + 1", 1, std::string("\x01\x10\x00\x00", 4), false},
        {"dictionary 2 KiB", 1, std::string("\x00\x08\x00\x00", 4), false},
        {"dictionary 1.5 GiB", 1, std::string("\x00\x00\x00\x60", 4), true},
        {"dictionary 3 GiB", 1, std::string("\x00\x00\x00\xC0", 4), false},
        {"size just below 256 GiB", 5, le64((std::uint64_t{1} << 38) - 1), true},
        {"size 256 GiB", 5, le64(std::uint64_t{1} << 38), false},
        {"size of text bytes", 5, "abcdefgh", false},
        {"size all but one bit set", 5, le64(~std::uint64_t{1}), false},
        {"first byte of the range coder", 13, "\x01", false},
    };
    const std::string real = ReadFixture("foreign/lzma/preset0.lzma");
    ASSERT_GT(real.size(), 14u);
    TempDir dir;
    for (const auto& e : edits) {
        std::string changed = real;
        changed.replace(e.at, e.bytes.size(), e.bytes);
        dir.Write("changed", changed);
        EXPECT_EQ(ForeignFormatOf(dir.Path("changed")), e.lzma ? kLzma : "") << e.what;
    }
}

TEST(Detection, TypeSets)
{
    EXPECT_FALSE(TRegisterVirOV::IsArcValid(atUnknown));
    EXPECT_TRUE(TRegisterVirOV::IsArcValid(atHA));
    EXPECT_TRUE(TRegisterVirOV::IsArcVerifyable(atJarExe));
    EXPECT_FALSE(TRegisterVirOV::IsArcVerifyable(atCab));
    EXPECT_TRUE(TRegisterVirOV::IsArcSearchable(atJarExe));
    EXPECT_FALSE(TRegisterVirOV::IsArcDecompressable(atJarExe));
    EXPECT_TRUE(isSeedKeysSupported(atBhExe));
    EXPECT_FALSE(isPasswordSupported(atZipExe));
    EXPECT_FALSE(TRegisterVirOV::IsZipped(static_cast<TArcType>(99)));
}

// Texts in a file that look like LHA headers are each tested by reading the
// header they claim: up to a megabyte of a level-3 header, the chain of a
// level-1 header's extended headers up to the end of the file. The search
// for an archive behind a self-extractor's stub tests a bounded number of
// them with a bounded reading, and still finds the archive behind a stub
// that names the methods.
TEST(Detection, TheLhaSearchTestsABoundedNumberOfHeaderLikeTexts)
{
    // A claimed level-3 header of a megabyte whose data runs past the file.
    std::string fake(32, '\0');
    Put16(fake, 0, 4);
    std::memcpy(&fake[2], "-lh5-", 5);
    Put32(fake, 7, 0xFFFFFFFFu);
    fake[20] = 3;
    Put32(fake, 24, 1u << 20);
    std::string level3(2 << 20, 'g');
    for (size_t at = 100; at + fake.size() <= level3.size(); at += 1024)
        level3.replace(at, fake.size(), fake);
    // Level-1 headers whose chains of extended headers of 64 KB each run to
    // the end of 16 MB, one header in each link of the chains.
    std::string level1(16 << 20, 'g');
    constexpr size_t kLink = 0xFFF0;
    for (size_t at = 100; at + kLink + 32 <= level1.size(); at += kLink) {
        std::string h(27, '\0');
        h[0] = 25;  // a header of 27 bytes without a name
        std::memcpy(&h[2], "-lh5-", 5);
        Put32(h, 7, 0xFFFFFFF0u);
        h[20] = 1;
        level1.replace(at, h.size(), h);
        // The size of each extended header ends the one before it.
        Put16(level1, at + 25, static_cast<unsigned>(kLink));
    }
    for (const std::string* bytes : {&level3, &level1}) {
        TRegisterVirOV r;
        TCountingStream m;
        m.WriteBuffer(bytes->data(), static_cast<std::int32_t>(bytes->size()));
        m.read = 0;
        EXPECT_EQ(r.GetArcType(&m), atNA);
        EXPECT_LT(m.read, std::int64_t{300} << 20);
    }

    // A stub with the method names as texts, its archive behind the part
    // the first search reads.
    std::string stub(600000, 'g');
    for (size_t at = 1000; at < 50000; at += 1000)
        stub.replace(at, 5, "-lh" + std::string(1, static_cast<char>('0' + at / 1000 % 8)) + "-");
    const std::string header = LhaLevel0Header("a.txt", "data");
    const Detected d = DetectBytes(stub + header + std::string(1, '\0'));
    EXPECT_EQ(d.type, atLhaExe);
    EXPECT_EQ(d.start, static_cast<std::int64_t>(stub.size()));
}
