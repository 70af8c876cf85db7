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
const std::string kCafe = "café.txt";  // stored as Latin-1, read as the archive's Western page

struct NameCase {
    const char* fixture;
    std::vector<std::string> names;
};

const NameCase kNameCases[] = {
    {"names/infozip.zip", {kGrusse, kCafe}},           // host Unix, no UTF-8 flag
    {"names/dos.zip", {kGrusse}},                      // host DOS: code page 437
    {"names/unicode-path.zip", {"Ελλάδα.txt"}},         // the 0x7075 field over "??????.txt"
    {"names/grüße.arj", {kGrusse}},                    // ARJ host Unix
    {"names/gnu.tar", {kGrusse, kCafe}},
    {"names/pax.tar", {kGrusse}},
    {"names/grüße.txt.gz", {kGrusse}},                 // the name gzip -N stored
    {"names/unix.lzh", {kGrusse}},                     // LHA system 'U'
    // The generic system id of a Java LHA on Linux, Latin-1 bytes: no
    // UTF-8, read as a Unix host's names are.
    {"names/jlha.lzh", {kGrusse}},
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
    // Names in a legacy character set, judged for the whole archive in every
    // format (scripts/make-legacy-name-fixtures.sh).
    {"names/legacy-cp866.arj", {"Документы/отчёт за май.txt", "Письмо маме.txt", "фото на память.jpg"}},
    {"names/legacy-cp866.arc", {"ДОКУМЕНТ.TXT", "ОТЧЁТ.TXT", "ПИСЬМО.DOC", "ФОТО.JPG"}},
    {"names/legacy-koi8r.zip", {"фото на память.jpg", "Письмо маме.txt", "Документы/отчёт за май.txt"}},
    {"names/legacy-cp1251.zip", {"Письмо маме.txt", "Документы/отчёт за май.txt", "фото на память.jpg"}},
    {"names/legacy-cp866.cab", {"Документы/отчёт за май.txt", "Письмо маме.txt", "фото на память.jpg"}},
    // KOI8-R, one name of which read alone looks like Shift-JIS.
    {"names/cab-koi8r-names.cab",
     {"Здравствуйте, это канал об аниме?", "Да.", "Как мне пропатчить KDE2 под FreeBSD?"}},
    // Code page 866 of a Unix host, with bytes in the middle that make UTF-8.
    {"names/zip-cp866-names-partly-valid-utf8.zip", {"ПРИВЕТ", "привет"}},
    // One UTF-8 name of a DOS host without the flag, composed or not: UTF-8
    // as a second such name makes it.
    {"names/zip-lone-utf8-name-without-flag-read-as-cp437.zip", {"grün.png"}},
    {"names/zip-lone-nfd-utf8-name-read-as-cp437.zip", {"a/gru\u0308n.png"}},
    // Russian words in DOS-era formats: code page 866 in mixed case (zip -k),
    // a KOI8-R locale's bytes (arc on Linux).
    {"names/zip-dos-host-cp866-mixed-case-read-as-cp437.zip",
     {"списокфа.TXT", "ЧИТАЙ.TXT", "Отчёт/Документ.DOC", "Приветми.TXT"}},
    {"names/arc-koi8r-names-read-as-cp437.arc", {"Отчёт.doc", "Привет.txt", "ЧИТАЙ.txt"}},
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

// A name that is no UTF-8 as a whole has each byte above 0x7F written as
// "%" and its hexadecimal digits, those of well-formed sequences among them:
// it shows as its bytes, never half as text, and names that differ in those
// bytes stay apart; valid UTF-8 stays.
TEST(UnixNames, NamesThatAreNoUtf8AreEscapedWhole)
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
        // CP866 "привет", whose middle bytes E0 A8 A2 happen to be valid UTF-8 (U+0A22)
        {"\xAF\xE0\xA8\xA2\xA5\xE2", "%AF%E0%A8%A2%A5%E2"},
        {"caf\xC3\xA9 \xE9t\xE9", "caf%C3%A9 %E9t%E9"},  // UTF-8 é beside Latin-1 é
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EscapeInvalidUtf8(c.in), c.out);
        EXPECT_EQ(IsValidUtf8(c.in), c.in == c.out);
        EXPECT_EQ(ArchiveNameToUtf8(c.in, ncUtf8, true), c.out);  // no page judged
    }
    EXPECT_EQ(ArchiveNameToUtf8("a\\b", ncUtf8, true), "a/b");
    EXPECT_EQ(ArchiveNameToUtf8("\x81", ncUnknown, true), "\xC3\xBC");  // no UTF-8: code page 437
    EXPECT_EQ(ArchiveNameToUtf8("\xC3\xBC", ncUnknown, true), "\xC3\xBC");
    EXPECT_EQ(ArchiveNameToUtf8("\xC3\xBC", ncOem, true), "\xE2\x94\x9C\xE2\x95\x9D");
}

// The names of one archive as the lister and the extractor read them: the
// page judged from all of them, then each name read with it.
std::vector<std::string> ArchiveNames(const std::vector<std::string>& stored, TNameCoding coding, int* judged = nullptr)
{
    TNameSample sample;
    TNameDecoder sampling{0, &sample};
    for (const std::string& raw : stored)
        sampling.Decode(raw, coding, true);
    const TNameDecoder names{sample.Guess()};
    if (judged)
        *judged = names.Page;
    std::vector<std::string> shown;
    for (const std::string& raw : stored)
        shown.push_back(names.Decode(raw, coding, true));
    return shown;
}

// The OEM names of an archive are code page 437 unless they show another,
// Shift-JIS among them: a character of code page 932 may end in the byte of
// '\', which is then no separator. The page is the archive's, never one
// name's: Japanese names that 437 could also read are Japanese beside one
// that 437 cannot read.
TEST(UnixNames, OemNamesAreCodePage437OrShiftJisAsAWhole)
{
    const struct {
        std::vector<std::string> stored, shown;
    } cases[] = {
        {{"gr\x81\xE1" "e.txt"}, {"grüße.txt"}},                              // 437 (also two bytes of 932)
        {{"caf\x82\\menu.txt"}, {"café/menu.txt"}},                          // 437: 0x82 0x5C is no 932 character
        {{"\x95\\\x82\xBE\x82\xE6/\x88\xEA\x97\x97\x95\\.txt"}, {"表だよ/一覧表.txt"}},  // 932, 0x5C inside 表
        {{"\x95\\\x83\x41.txt"}, {"表ア.txt"}},                              // one file, not "ò" and "âA.txt"
        {{"\x8A\xBF\x8E\x9A\\\x8A\xBF.txt"}, {"漢字/漢.txt"}},                // a '\' of its own stays a separator
        // テスト alone reads as 437 ("âeâXâg"); beside 表 it is Japanese too.
        {{"\x83\x65\x83\x58\x83\x67.txt", "\x95\\.txt"}, {"テスト.txt", "表.txt"}},
        {{"\x83\x65\x83\x58\x83\x67.txt", "gr\x81\xE1" "e.txt"}, {"âeâXâg.txt", "grüße.txt"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ArchiveNames(c.stored, ncOem), c.shown) << c.shown.front();
}

// The character set is judged from all names of an archive together: a page
// whose letters make its language's text, never one that only happens to
// hold the bytes; too little evidence is no judgement (0). A Unix host's
// names are judged where they are no UTF-8, but never as the DOS pages that
// share 437's letters.
TEST(UnixNames, CodePageIsJudgedFromAllNamesTogether)
{
    const struct {
        const char* charset;  // the names' character set
        TNameCoding coding;   // as the archive stores them
        std::vector<std::string> names;
        int judged;
    } cases[] = {
        {"CP866", ncOem, {"Документы/отчёт за май.txt", "фото.jpg"}, 866},
        {"CP852", ncOem, {"Zażółć gęślą jaźń.txt", "Łódź.txt"}, 852},
        {"CP932", ncOem, {"新しいフォルダ/文書.txt", "テスト.txt"}, 932},
        {"CP936", ncOem, {"文档/报告.txt", "中文.txt"}, 936},
        {"CP949", ncOem, {"문서/보고서.txt", "한국어.txt"}, 949},
        {"CP950", ncOem, {"文件/報告.txt", "繁體中文.txt"}, 950},
        {"UTF-8", ncOem, {"Grüße aus Köln.jpg", "Привет.txt"}, kUtf8Page},
        // One UTF-8 name is read as two are, composed or decomposed.
        {"UTF-8", ncOem, {"grün.png"}, kUtf8Page},
        {"UTF-8", ncOem, {"gru\u0308n.png"}, kUtf8Page},
        // Code page 866 whose bytes are valid UTF-8 of no living writing
        // ("сад" is U+1824, a Mongolian letter) is no UTF-8.
        {"CP866", ncOem, {"сад.txt"}, 0},
        // Russian words the detector is unsure of: 866 in mixed case, as
        // zip -k stores it, and KOI8-R stored by a DOS-era format's writer.
        {"CP866", ncOem, {"Документ.TXT", "Привет.TXT", "ЧИТАЙ.TXT", "отчёт.DOC"}, 866},
        {"KOI8-R", ncOem, {"Отчёт.doc", "Привет.txt", "ЧИТАЙ.txt"}, 20866},
        {"CP1251", ncOem, {"Документы/отчёт за май.txt", "фото.jpg"}, 1251},
        {"KOI8-R", ncOem, {"Здравствуйте, это канал об аниме?", "Да.", "Как мне пропатчить KDE2 под FreeBSD?"}, 20866},
        // Western names, some of which the detector takes for 852: they
        // stay 437.
        {"CP437", ncOem, {"Señor.txt", "pâté.txt", "Français.doc"}, 0},
        {"CP437", ncOem, {"Bücher/Übung 1.pdf", "résumé.doc", "naïve.txt"}, 0},
        {"CP850", ncOem, {"façade.doc", "crème brûlée.txt"}, 0},  // the same bytes in 437
        // No model of the detector: Latin-script names with letters where
        // 437 has signs (ø, which 437 reads as ¢).
        {"CP850", ncOem, {"Ærøskøbing/façade.txt", "Øl og smørrebrød.txt"}, 850},
        // Capitals alone, as DOS wrote them; capitals of 1251 are KOI8-R's
        // small letters.
        {"CP866", ncOem, {"ДОКУМЕНТ.TXT", "ОТЧЁТ.TXT", "ФОТО.JPG", "ПИСЬМО.DOC"}, 866},
        {"CP866", ncOem, {"ИГРА.EXE", "ЗВУК.DAT"}, 866},
        {"CP1251", ncOem, {"ДОКУМЕНТ.TXT", "ОТЧЁТ.TXT", "ФОТО.JPG", "ПИСЬМО.DOC"}, 1251},
        {"CP437", ncOem, {"ÜBUNG.TXT", "GRÖSSE.DOC", "MÜLLER.BAK"}, 0},
        // Too little to judge by: one short name.
        {"CP866", ncOem, {"Дом"}, 0},
        // Two short words, one of which 437 cannot read.
        {"CP932", ncOem, {"資料/会議録.txt", "テスト.txt"}, 932},
        // A Unix host's names in a legacy set.
        {"CP866", ncUtf8, {"ПРИВЕТ", "привет"}, 866},
        {"KOI8-R", ncUtf8, {"Привет мир.txt", "Документы/отчёт.txt"}, 20866},
        {"EUC-JP", ncUtf8, {"新しいフォルダ/文書.txt", "日本語のテキスト.txt"}, 51932},
        {"ISO-8859-1", ncUtf8, {"Ærøskøbing/façade.txt", "Øl og smørrebrød.txt"}, 1252},
        {"ISO-8859-1", ncUtf8, {"café.txt"}, 1252},
        {"ISO-8859-1", ncUtf8, {"ÉTÉ 2024/Übung.txt", "niño.txt"}, 1252},
        {"KOI8-R", ncUtf8, {"привет", "ПРИВЕТ"}, 20866},
        {"CP1251", ncUtf8, {"Привет мир.txt"}, 1251},
        {"SHIFT_JIS", ncUtf8, {"テスト.txt"}, 932},
        // Two Cyrillic letters are too few to tell KOI8-R from 1251, and as
        // Latin-1 they are a word of accented capitals alone ("ÄÁ").
        {"KOI8-R", ncUtf8, {"да.txt"}, 0},
        // Capitals of 1251 are small letters of KOI8-R, and kanji of EUC-JP
        // too: a word that two pages read as Cyrillic is read in none.
        {"CP1251", ncUtf8, {"ПРИВЕТ"}, 0},
        // Greek, which Latin-1 reads as runs of accented letters.
        {"ISO-8859-7", ncUtf8, {"Ελλάδα.txt"}, 0},
    };
    for (const auto& c : cases) {
        std::vector<std::string> stored;
        for (const std::string& name : c.names) {
            stored.push_back(InCharset(c.charset, name));
            ASSERT_FALSE(stored.back().empty()) << name;
        }
        int judged = -1;
        const std::vector<std::string> shown = ArchiveNames(stored, c.coding, &judged);
        EXPECT_EQ(judged, c.judged) << c.charset << " " << c.names.front();
        if (c.judged != 0) {
            EXPECT_EQ(shown, c.names) << c.charset;
        }
    }
    // The page judged reads the names; one that is no text of it falls back
    // to 437 (an OEM name) or is escaped (a Unix host's).
    EXPECT_EQ(ArchiveNameToUtf8(InCharset("CP866", "тест\\a.txt"), ncOem, true, 866), "тест/a.txt");
    EXPECT_EQ(ArchiveNameToUtf8("\x95\\\x83\x41.txt", ncOem, true, 932), "表ア.txt");
    EXPECT_EQ(ArchiveNameToUtf8("caf\x82", ncOem, true, 936), "café");  // a lead byte without its second
    EXPECT_EQ(ArchiveNameToUtf8("caf\x82", ncUtf8, true, 936), "caf%82");
    EXPECT_EQ(ArchiveNameToUtf8("\x81", ncOem, false, 866), "%81");
    // A Unix host's UTF-8 stays UTF-8 whatever the page.
    EXPECT_EQ(ArchiveNameToUtf8("gr\xC3\xBC\xC3\x9F" "e", ncUtf8, true, 866), "grüße");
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

// TAR archives GNU tar wrote of files named in a legacy character set
// (scripts/make-legacy-tar-name-fixtures.sh): names that are no UTF-8 are
// read in the one page judged from all the names of the archive, in the
// lister and the extractor alike; a name that is UTF-8 stays. Each file
// holds "data of " and the name it was written under.
struct TarNameCase {
    const char* fixture;
    // The name shown, and the one its writer gave, which the file holds.
    std::vector<std::pair<std::string, std::string>> names;
};

const std::vector<std::pair<std::string, std::string>> kRussian = {
    {"Документы/отчёт за май.txt", "Документы/отчёт за май.txt"},
    {"Письмо маме.txt", "Письмо маме.txt"},
    {"фото на память.jpg", "фото на память.jpg"},
};
const std::vector<std::pair<std::string, std::string>> kRussianKoi8 = {kRussian[2], kRussian[0], kRussian[1]};
const std::vector<std::pair<std::string, std::string>> kJapanese = {
    {"テスト.txt", "テスト.txt"}, {"資料/会議録.txt", "資料/会議録.txt"}, {"表.txt", "表.txt"}};
const std::vector<std::pair<std::string, std::string>> kLatin1 = {
    {"Grüße aus Köln.txt", "Grüße aus Köln.txt"},
    {"Señora Müller.txt", "Señora Müller.txt"},
    {"Ærøskøbing/façade.txt", "Ærøskøbing/façade.txt"},
};

const TarNameCase kTarNameCases[] = {
    {"names/tar/legacy-cp866-gnu.tar", kRussian},
    {"names/tar/legacy-cp866-ustar.tar", kRussian},
    {"names/tar/legacy-cp866-pax.tar", kRussian},  // the bytes in pax path records
    {"names/tar/legacy-koi8-r-gnu.tar", kRussianKoi8},
    {"names/tar/legacy-koi8-r-ustar.tar", kRussianKoi8},
    {"names/tar/legacy-cp1251-gnu.tar", kRussian},
    {"names/tar/legacy-cp1251-ustar.tar", kRussian},
    {"names/tar/legacy-shift_jis-gnu.tar", kJapanese},
    {"names/tar/legacy-shift_jis-ustar.tar", kJapanese},
    {"names/tar/legacy-latin-1-gnu.tar", kLatin1},
    {"names/tar/legacy-latin-1-ustar.tar", kLatin1},
    // A UTF-8 name among code page 866 ones stays UTF-8.
    {"names/tar/mixed-utf8-cp866.tar", {kRussian[0], kRussian[1], {"Ελλάδα.txt", "Ελλάδα.txt"}, kRussian[2]}},
};

TEST(UnixNames, TarNamesInALegacyCharacterSetAreReadInTheArchivesPage)
{
    for (const TarNameCase& c : kTarNameCases) {
        SCOPED_TRACE(c.fixture);
        const std::string archive = UnixFixture(c.fixture);
        std::vector<std::string> shown;
        std::map<std::string, std::string> files;
        for (const auto& [name, written] : c.names) {
            shown.push_back(name);
            files[name] = "data of " + written + "\n";
        }
        const UnixListing l = ListArchive(archive);
        EXPECT_TRUE(l.result);
        EXPECT_EQ(l.names, shown);
        EXPECT_TRUE(l.errors.empty()) << l.errors.front().second;

        TempDir all;
        const UnixExtraction x = ExtractArchive(archive, all.Root());
        EXPECT_TRUE(x.errors.empty()) << x.errors.front().second;
        EXPECT_EQ(x.files, files);

        // A name the lister shows selects its entry.
        TempDir one;
        const UnixExtraction s = ExtractArchive(archive, one.Root(), {shown.back()});
        EXPECT_EQ(s.files, (std::map<std::string, std::string>{*files.find(shown.back())}));
    }
}

// GNU tar archives of names in one character set each, as a user's locale
// on Linux names files (scripts/make-tar-name-page-fixtures.sh): where all
// the names together clearly read as one page's writing they are read in it,
// every one whole; where they do not (Greek, which no judged page reads as
// such, two pages in one archive, random bytes) every one stays escaped
// whole. Each file holds "data of " and the name it was written under.
TEST(UnixNames, TarNamesOfALocaleAreReadWhereTheirScriptIsClear)
{
    const struct {
        const char* fixture;
        std::vector<std::pair<std::string, std::string>> names;  // the character set and the name written
        bool read;  // read in the page, else escaped
    } cases[] = {
        {"latin1-french", {{"ISO-8859-1", "café.txt"}, {"ISO-8859-1", "crème brûlée.txt"},
                           {"ISO-8859-1", "Hôtel de ville/façade.jpg"}}, true},
        {"latin1-german", {{"ISO-8859-1", "Übung.txt"}, {"ISO-8859-1", "Größe.txt"},
                           {"ISO-8859-1", "Müller/Straße.doc"}}, true},
        {"latin1-spanish", {{"ISO-8859-1", "niño.txt"}, {"ISO-8859-1", "año nuevo.txt"},
                            {"ISO-8859-1", "Señora.txt"}}, true},
        {"cp1252-quotes", {{"CP1252", "Œuvres complètes.txt"}, {"CP1252", "Don’t stop – live.mp3"}}, true},
        // Case alone tells these two apart; 1251 reads the same bytes as
        // capitals and small letters too, of rarer letters.
        {"koi8r-short", {{"KOI8-R", "привет"}, {"KOI8-R", "ПРИВЕТ"}}, true},
        {"koi8r-long", {{"KOI8-R", "Здравствуйте, это канал об аниме.txt"},
                        {"KOI8-R", "Как мне пропатчить KDE2 под FreeBSD.txt"}}, true},
        {"cp866", {{"CP866", "привет.txt"}, {"CP866", "ПРИВЕТ.txt"}}, true},
        {"cp1251", {{"CP1251", "привет.txt"}, {"CP1251", "Москва/Красная площадь.jpg"}}, true},
        {"shift_jis", {{"SHIFT_JIS", "漢字.txt"}, {"SHIFT_JIS", "テスト.txt"}}, true},
        // Kanji alone, whose bytes Chinese and Korean read as rare characters.
        {"eucjp-kanji", {{"EUC-JP", "漢字.txt"}}, true},
        {"eucjp-kana", {{"EUC-JP", "日本語のテキスト.txt"}, {"EUC-JP", "写真/夏休み.jpg"}}, true},
        // Korean and Chinese, whose bytes EUC-JP reads as kanji too: never
        // Japanese.
        {"euckr", {{"EUC-KR", "한국어 문서.txt"}, {"EUC-KR", "사진/가족 여행.jpg"}}, true},
        {"gb2312", {{"GB2312", "中文.txt"}, {"GB2312", "报告/文档.txt"}}, true},
        {"greek", {{"ISO-8859-7", "Ελλάδα.txt"}, {"ISO-8859-7", "Αθήνα.txt"}}, false},
        {"mixed", {{"ISO-8859-1", "café.txt"}, {"KOI8-R", "привет.txt"}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        const std::string archive = UnixFixture(std::string("names/tar/pages/") + c.fixture + ".tar");
        std::vector<std::string> shown;
        std::map<std::string, std::string> files;
        for (const auto& [charset, name] : c.names) {
            const std::string stored = InCharset(charset, name);
            ASSERT_FALSE(stored.empty()) << name;
            ASSERT_FALSE(IsValidUtf8(stored)) << name;
            shown.push_back(c.read ? name : EscapeInvalidUtf8(stored));
            files[shown.back()] = "data of " + name + "\n";
        }
        UnixListing l = ListArchive(archive);
        EXPECT_TRUE(l.result);
        std::sort(l.names.begin(), l.names.end());
        std::sort(shown.begin(), shown.end());
        EXPECT_EQ(l.names, shown);

        TempDir all;
        const UnixExtraction x = ExtractArchive(archive, all.Root());
        EXPECT_TRUE(x.errors.empty()) << x.errors.front().second;
        EXPECT_EQ(x.files, files);
    }
}

// Names of random bytes above 0x7F among ASCII letters read as no page's
// writing, though Latin-1 gives each byte a character: escaped, as stored.
TEST(UnixNames, TarNamesOfRandomBytesStayEscaped)
{
    const std::string archive = UnixFixture("names/tar/pages/random.tar");
    const UnixListing l = ListArchive(archive);
    EXPECT_TRUE(l.result);
    ASSERT_EQ(l.names.size(), 4u);
    TempDir all;
    const UnixExtraction x = ExtractArchive(archive, all.Root());
    EXPECT_TRUE(x.errors.empty()) << x.errors.front().second;
    ASSERT_EQ(x.files.size(), 4u);
    for (const std::string& name : l.names) {
        SCOPED_TRACE(name);
        EXPECT_NE(name.find('%'), std::string::npos);
        // Nothing outside ASCII: every byte above 0x7F is "%" and its digits.
        EXPECT_TRUE(std::all_of(name.begin(), name.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; }));
        EXPECT_EQ(x.files.count(name), 1u);
    }
}

// A symbolic link's text and a hard link's target in the legacy page are
// read in it too: the link points at the file under its name as shown.
TEST(UnixNames, TarLinksInALegacyCharacterSetAreReadInTheArchivesPage)
{
    const std::string archive = UnixFixture("names/tar/legacy-cp866-links.tar");
    const UnixListing l = ListArchive(archive);
    EXPECT_TRUE(l.result);
    EXPECT_EQ(l.names, (std::vector<std::string>{"Документы/отчёт за май.txt", "Письмо маме.txt", "копия.txt",
                                                 "ссылка.txt", "фото на память.jpg"}));
    TempDir all;
    const UnixExtraction x = ExtractArchive(archive, all.Root());
    EXPECT_TRUE(x.errors.empty()) << x.errors.front().second;
    const std::string letter = "data of Письмо маме.txt\n";
    EXPECT_EQ(x.files, (std::map<std::string, std::string>{{"Документы/отчёт за май.txt", "data of Документы/отчёт за май.txt\n"},
                                                         {"Письмо маме.txt", letter},
                                                         {"копия.txt", letter},
                                                         {"ссылка.txt", "-> Письмо маме.txt"},
                                                         {"фото на память.jpg", "data of фото на память.jpg\n"}}));
}

}  // namespace
