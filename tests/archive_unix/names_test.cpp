// Names of files made on Linux, in archives written by Linux tools (recipes
// in scripts/make-unix-archive-fixtures.sh): the lister shows each name as
// the peers do, the extractor writes it under that name, and extracting
// just that name (what "extract selected" asks for) extracts it.
#include "unix_support.h"

#include "archive/zadgbls.h"

#include <gtest/gtest.h>

#include <iconv.h>

namespace {

const std::string kGrusse = "grüße.txt";
const std::string kCafeInvalid = "caf%E9.txt";  // Latin-1 é is no UTF-8: escaped

struct NameCase {
    const char* fixture;
    std::vector<std::string> names;
};

const NameCase kNameCases[] = {
    {"names/infozip.zip", {kGrusse, kCafeInvalid}},    // host Unix, no UTF-8 flag
    {"names/dos.zip", {kGrusse}},                      // host DOS: code page 437
    {"names/unicode-path.zip", {"Ελλάδα.txt"}},         // the 0x7075 field over "??????.txt"
    {"names/grüße.arj", {kGrusse}},                    // ARJ host Unix
    {"names/gnu.tar", {kGrusse, kCafeInvalid}},
    {"names/pax.tar", {kGrusse}},
    {"names/grüße.txt.gz", {kGrusse}},                 // the name gzip -N stored
    {"names/unix.lzh", {kGrusse}},                     // LHA system 'U'
    // The generic system id of a Java LHA on Linux, Latin-1 bytes: no
    // UTF-8, kept apart as a Unix host's names are.
    {"names/jlha.lzh", {"gr%FC%DFe.txt"}},
    {"names/unix.rar", {kGrusse}},                     // RAR host Unix without the Unicode field
    // DOS and Windows hosts' OEM code pages, judged from all names of the
    // archive together; names that show no other page stay 437.
    {"names/oem-437.zip", {"Bücher/Übung 1.txt", "Straße.txt", "Señor Müller.txt"}},
    {"names/oem-850.zip", {"Ærøskøbing/façade.txt", "Øl og smørrebrød.txt", "Señora Müller.txt"}},
    {"names/oem-852.zip", {"Dokumenty/Zażółć gęślą jaźń.txt", "Łódź.txt", "Żółw.txt"}},
    {"names/oem-866.zip", {"Документы/отчёт за май.txt", "фото.jpg", "тест.txt"}},
    {"names/oem-932.zip", {"資料/会議録.txt", "テスト.txt", "表.txt"}},
    {"names/oem-936.zip", {"文档/报告.txt", "中文.txt"}},
    {"names/oem-949.zip", {"문서/보고서.txt", "한국어.txt"}},
    {"names/oem-950.zip", {"文件/報告.txt", "繁體中文.txt"}},
    {"names/oem-65001.zip", {"Fotos/Grüße aus Köln.jpg", "Привет.txt", "日本語.txt"}},
    // Russian Windows's 866 bytes that also make valid Shift-JIS ("筵矮.txt").
    {"names/cp866-read-as-shift-jis.zip", {"exe/test.exe", "jpg/test.jpg", "тест.txt"}},
};

// Text in a character set, through the system's converter.
std::string InCharset(const std::string& charset, const std::string& utf8)
{
    const iconv_t cd = iconv_open(charset.c_str(), "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return {};
    std::string out(utf8.size() * 4, '\0');
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size(), outLeft = out.size();
    char* to = out.data();
    const size_t r = iconv(cd, &in, &inLeft, &to, &outLeft);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1))
        return {};
    out.resize(out.size() - outLeft);
    return out;
}

// Bytes that are no UTF-8 become "%" and their hexadecimal digits one byte
// at a time, so names that differ in them stay apart; well-formed sequences
// stay.
TEST(UnixNames, InvalidUtf8BytesAreEscapedOneByOne)
{
    const struct {
        std::string in, out;
    } cases[] = {
        {"plain.txt", "plain.txt"},
        {"gr\xC3\xBC\xC3\x9F" "e", "gr\xC3\xBC\xC3\x9F" "e"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},  // U+1F600
        {"caf\xE9", "caf%E9"},                       // Latin-1
        {"\xC0\xAF..", "%C0%AF.."},                 // an overlong '/'
        {"\xED\xA0\x80", "%ED%A0%80"},             // a surrogate
        {"\xF4\x90\x80\x80", "%F4%90%80%80"},     // past U+10FFFF
        {"\xE2\x82", "%E2%82"},                     // cut short
        {"\xD0\xD2\xC9\xD7\xC5\xD4", "%D0%D2%C9%D7%C5%D4"},  // KOI8-R lower case
        {"\xF0\xF2\xE9\xF7\xE5\xF4", "%F0%F2%E9%F7%E5%F4"},  // and upper case: apart
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EscapeInvalidUtf8(c.in), c.out);
        EXPECT_EQ(IsValidUtf8(c.in), c.in == c.out);
    }
    EXPECT_EQ(ArchiveNameToUtf8("a\\b", ncUtf8, true), "a/b");
    EXPECT_EQ(ArchiveNameToUtf8("\x81", ncUnknown, true), "\xC3\xBC");  // no UTF-8: code page 437
    EXPECT_EQ(ArchiveNameToUtf8("\xC3\xBC", ncUnknown, true), "\xC3\xBC");
    EXPECT_EQ(ArchiveNameToUtf8("\xC3\xBC", ncOem, true), "\xE2\x94\x9C\xE2\x95\x9D");
}

// A DOS or Windows host's name is code page 437 unless it reads as code
// page 932 (Shift-JIS), whose characters may end in the byte of '\'.
TEST(UnixNames, OemNamesAreCodePage437OrShiftJis)
{
    const struct {
        std::string stored, shown;
    } cases[] = {
        {"gr\x81\xE1" "e.txt", "grüße.txt"},                                  // 437 (also two bytes of 932)
        {"caf\x82\\menu.txt", "café/menu.txt"},                              // 437: 0x82 0x5C is no 932 character
        {"\x95\\\x82\xBE\x82\xE6/\x88\xEA\x97\x97\x95\\.txt", "表だよ/一覧表.txt"},  // 932, 0x5C inside 表
        {"\x95\\\x83\x41.txt", "表ア.txt"},                                  // one file, not "ò" and "âA.txt"
        {"\x8A\xBF\x8E\x9A\\\x8A\xBF.txt", "漢字/漢.txt"},                    // a '\' of its own stays a separator
    };
    for (const auto& c : cases)
        EXPECT_EQ(ArchiveNameToUtf8(c.stored, ncOem, true), c.shown) << c.shown;
}

// The OEM code page is judged from all names of an archive together: a page
// whose letters make its language's text, never one that only happens to
// hold the bytes; too little evidence, or a page no DOS or Windows host
// wrote names in, is no judgement (0).
TEST(UnixNames, OemCodePageIsJudgedFromAllNamesTogether)
{
    const struct {
        const char* charset;  // the names' character set
        std::vector<std::string> names;
        int judged;
    } cases[] = {
        {"CP866", {"Документы/отчёт за май.txt", "фото.jpg"}, 866},
        {"CP852", {"Zażółć gęślą jaźń.txt", "Łódź.txt"}, 852},
        {"CP932", {"新しいフォルダ/文書.txt", "テスト.txt"}, 932},
        {"CP936", {"文档/报告.txt", "中文.txt"}, 936},
        {"CP949", {"문서/보고서.txt", "한국어.txt"}, 949},
        {"CP950", {"文件/報告.txt", "繁體中文.txt"}, 950},
        {"UTF-8", {"Grüße aus Köln.jpg", "Привет.txt"}, kUtf8Page},
        // Western names, some of which the detector takes for 852: they
        // stay with the rule of single names (437).
        {"CP437", {"Señor.txt", "pâté.txt", "Français.doc"}, 0},
        {"CP437", {"Bücher/Übung 1.pdf", "résumé.doc", "naïve.txt"}, 0},
        {"CP850", {"façade.doc", "crème brûlée.txt"}, 0},  // the same bytes in 437
        // No model of the detector: Latin-script names with letters where
        // 437 has signs (ø, which 437 reads as ¢).
        {"CP850", {"Ærøskøbing/façade.txt", "Øl og smørrebrød.txt"}, 850},
        // Too little to judge by: one short name, two short katakana words.
        {"CP866", {"Дом"}, 0},
        {"CP932", {"資料/会議録.txt", "テスト.txt"}, 0},
        // KOI8-R is no OEM code page of a DOS or Windows host.
        {"KOI8-R", {"Привет мир.txt", "Документы/отчёт.txt"}, 0},
    };
    for (const auto& c : cases) {
        TOemNameSample sample;
        for (const std::string& name : c.names) {
            const std::string raw = InCharset(c.charset, name);
            ASSERT_FALSE(raw.empty()) << name;
            sample.Add(raw);
        }
        EXPECT_EQ(sample.Guess(), c.judged) << c.charset << " " << c.names.front();
    }
    // The page judged reads the names; one that is no text of it falls back.
    EXPECT_EQ(ArchiveNameToUtf8(InCharset("CP866", "тест\\a.txt"), ncOem, true, 866), "тест/a.txt");
    EXPECT_EQ(ArchiveNameToUtf8("\x95\\\x83\x41.txt", ncOem, true, 932), "表ア.txt");
    EXPECT_EQ(ArchiveNameToUtf8("caf\x82", ncOem, true, 936), "café");  // a lead byte without its second
    EXPECT_EQ(ArchiveNameToUtf8("\x81", ncOem, false, 866), "%81");
}

TEST(UnixNames, ListerAndExtractorGiveOneNamePerEntry)
{
    for (const NameCase& c : kNameCases) {
        SCOPED_TRACE(c.fixture);
        const std::string archive = UnixFixture(c.fixture);
        const UnixListing l = ListArchive(archive);
        EXPECT_TRUE(l.result);
        EXPECT_EQ(l.names, c.names);
        EXPECT_TRUE(l.errors.empty()) << l.errors.front().first;

        TempDir all;
        const UnixExtraction x = ExtractArchive(archive, all.Root());
        EXPECT_EQ(x.count, static_cast<int>(c.names.size()));
        EXPECT_TRUE(x.errors.empty()) << x.errors.front().first << " " << x.errors.front().second;
        std::vector<std::string> written;
        for (const auto& f : x.files)
            written.push_back(f.first);
        std::vector<std::string> expected = c.names;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(written, expected);

        // Each listed name selects exactly its own entry.
        for (const std::string& name : l.names) {
            TempDir one;
            const UnixExtraction s = ExtractArchive(archive, one.Root(), {name});
            EXPECT_EQ(s.count, 1) << name;
            ASSERT_EQ(s.files.size(), 1u) << name;
            EXPECT_EQ(s.files.begin()->first, name);
        }
    }
}

}  // namespace
