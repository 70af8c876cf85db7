#include "zadnamescript.h"

#include "rtl/unicode.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

using TText = std::u32string;

// The names as a page reads them; nothing when one is no text of it.
std::optional<std::vector<TText>> ReadIn(int page, const std::vector<std::string>& names)
{
    std::vector<TText> read;
    std::string utf8;
    for (const std::string& raw : names) {
        if (!CodePageToUtf8(page, raw, utf8))
            return std::nullopt;
        TText text;
        for (std::size_t i = 0; i < utf8.size();)
            text += NextUtf8(utf8, i);
        read.push_back(std::move(text));
    }
    return read;
}

bool IsAsciiLetter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }

// The accented letters of Western European languages that Windows-1252
// holds: Latin-1's but Icelandic Ð ð Þ þ Ý ý, which other text's bytes
// make as often; Œ œ Ÿ. (Š š Ž ž are Central European.)
bool IsLatinLetter(char32_t c)
{
    if (c == 0xD0 || c == 0xF0 || c == 0xDE || c == 0xFE || c == 0xDD || c == 0xFD)
        return false;
    return (c >= 0xC0 && c <= 0xFF && c != 0xD7 && c != 0xF7) || c == 0x152 || c == 0x153 || c == 0x178;
}

// Accented letters no Western European word starts with (ß, ã, ù, ï ...),
// small or capital.
bool StartsNoWord(char32_t c)
{
    return std::u32string_view(U"ßãõùìòëïÿûÃÕÙÌÒËÏŸÛ").find(c) != std::u32string_view::npos;
}

bool IsLatinVowel(char32_t c)
{
    return std::u32string_view(U"aeiouyAEIOUYäöüÄÖÜ").find(c) != std::u32string_view::npos;
}

bool IsCyrillicLetter(char32_t c) { return c >= 0x400 && c <= 0x4FF && !(c >= 0x482 && c <= 0x489); }

bool IsLetter(char32_t c) { return IsAsciiLetter(c) || IsLatinLetter(c) || IsCyrillicLetter(c); }

bool IsUpper(char32_t c)
{
    if (c < 0x80)
        return c >= U'A' && c <= U'Z';
    if (c < 0x100)
        return c >= 0xC0 && c <= 0xDE;
    if (c < 0x180)
        return c == 0x152 || c == 0x178;  // Œ Ÿ; œ is small
    if (c < 0x430)
        return true;
    if (c < 0x460)
        return false;
    return c % 2 == 0;
}

// Punctuation a name may hold in any of these pages (quotes, dashes, the
// ellipsis, currency, degree and number signs); other characters outside
// ASCII that are no letters (¤ ¦ ± ×, box drawing) are no part of a name.
bool IsNameSign(char32_t c)
{
    switch (c) {
    case 0x2018: case 0x2019: case 0x201C: case 0x201D: case 0x2013: case 0x2014: case 0x2026: case 0xAB:
    case 0xBB: case 0xB0: case 0x20AC: case 0xA9: case 0xAE: case 0x2122: case 0xB7: case 0xBF: case 0xA1:
    case 0x2116:
        return true;
    default:
        return false;
    }
}

// The letters of a name split into words at anything that is no letter,
// the signs outside ASCII checked on the way: false when one is no name's
// sign, or stands beside a character outside ASCII, or between two letters
// where it is no apostrophe ("Don’t") or middle dot ("l·l").
bool SplitWords(const TText& name, std::vector<TText>& words)
{
    TText word;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char32_t c = name[i];
        if (IsLetter(c)) {
            word += c;
            continue;
        }
        if (!word.empty())
            words.push_back(std::move(word));
        word.clear();
        if (c < 0x80)
            continue;
        const char32_t before = i > 0 ? name[i - 1] : U' ', after = i + 1 < name.size() ? name[i + 1] : U' ';
        if (!IsNameSign(c) || before >= 0x80 || after >= 0x80)
            return false;
        if (IsAsciiLetter(before) && IsAsciiLetter(after) && c != 0x2019 && c != 0xB7)
            return false;
    }
    if (!word.empty())
        words.push_back(std::move(word));
    return true;
}

// A word in small letters, in capitals, or a capital and small letters.
bool CasedAsAWord(const TText& word)
{
    const bool allUpper = std::all_of(word.begin(), word.end(), IsUpper);
    return allUpper || std::none_of(word.begin() + 1, word.end(), IsUpper);
}

// What a reading of the names shows of its script: whether it reads as
// that script's writing at all, how many of its characters are the
// script's own (the evidence), and how usual those characters are in the
// language (Cyrillic only: the sum of their log frequencies).
struct TVerdict {
    bool reads = false;
    int evidence = 0;
    double usual = 0;
};

// The verdict on every word of the names, each weighed by wordReads, which
// adds what the word shows and says whether it reads as the script's; the
// names read when every word does and one of them showed some evidence.
template <typename WordReads>
TVerdict ReadWords(const std::vector<TText>& names, WordReads wordReads)
{
    TVerdict v;
    for (const TText& name : names) {
        std::vector<TText> words;
        if (!SplitWords(name, words))
            return {};
        for (const TText& word : words)
            if (!wordReads(word, v))
                return {};
    }
    v.reads = v.evidence > 0;
    return v;
}

// ---- Western European ----------------------------------------------------------------

// Accented letters among ASCII letters: "café", "Übung", "GRÖSSE",
// "réécrire"; never three together ("ÐÒÉ×ÅÔ" is KOI8-R), a word of them
// alone ("ÄÁ"), a capital after a small letter ("rÉsumé"), or one that
// starts no word first.
bool LatinWordReads(const TText& word, TVerdict& v)
{
    const auto accented = std::count_if(word.begin(), word.end(), [](char32_t c) { return c >= 0x80; });
    if (accented == 0)
        return true;
    if (std::any_of(word.begin(), word.end(), IsCyrillicLetter))
        return false;
    if ((word.size() > 1 && accented == static_cast<long>(word.size())) || StartsNoWord(word.front()))
        return false;
    int run = 0;
    for (std::size_t i = 0; i < word.size(); ++i) {
        run = word[i] >= 0x80 ? run + 1 : 0;
        if (run >= 3)
            return false;
        if (word[i] >= 0x80 && IsUpper(word[i]) && i > 0 && !IsUpper(word[i - 1]))
            return false;
        if (word[i] == 0xDF && !IsLatinVowel(word[i - 1]))  // ß follows a vowel: Straße, Größe
            return false;
    }
    v.evidence += static_cast<int>(accented);
    return true;
}

// ---- Russian -------------------------------------------------------------------------

char32_t CyrillicSmall(char32_t c)
{
    if (c >= 0x410 && c <= 0x42F)
        return c + 0x20;
    if (c >= 0x400 && c <= 0x40F)
        return c + 0x50;
    return c;
}

// How often each small Russian letter, а to я, stands in Russian text, in
// hundredths of a percent; ё after them.
constexpr int kRussianFrequency[] = {801, 159, 454, 170, 298, 845, 94, 165, 735, 121, 349, 440, 321, 670, 1097, 281,
                                     473, 547, 626, 262, 26,  97,  48, 144, 73,  36,  4,   190, 174, 32,  64,  201};
constexpr double kRareLetter = 2;  // Cyrillic letters Russian has not (ђ, љ, ї ...)
// Names are seldom written in capitals alone, and small letters of KOI8-R
// are capitals of 1251: a word in capitals counts as if each of its letters
// were half as frequent.
constexpr double kCapitalsPenalty = 0.7;

double RussianLogFrequency(char32_t small)
{
    if (small >= 0x430 && small <= 0x44F)
        return std::log(kRussianFrequency[small - 0x430]);
    // ё, which counts of running text fold into е, is common in names.
    return std::log(small == 0x451 ? 20 : kRareLetter);
}

bool IsCyrillicVowel(char32_t small)
{
    return std::u32string_view(U"аеёиоуыэюяіїєў").find(small) != std::u32string_view::npos;
}

// Words wholly of Cyrillic letters, cased as words, none starting with a
// soft or hard sign or ы, none of four letters or more without a vowel or
// with five consonants together ("жпнд" is Chinese read as KOI8-R).
bool CyrillicWordReads(const TText& word, TVerdict& v)
{
    if (std::none_of(word.begin(), word.end(), IsCyrillicLetter))
        return true;
    if (!std::all_of(word.begin(), word.end(), IsCyrillicLetter) || !CasedAsAWord(word))
        return false;
    const char32_t first = CyrillicSmall(word.front());
    if (first == U'ь' || first == U'ъ' || first == U'ы')
        return false;
    int consonants = 0;
    bool vowel = false;
    double usual = 0;
    for (const char32_t c : word) {
        const char32_t small = CyrillicSmall(c);
        const bool isVowel = IsCyrillicVowel(small);
        vowel = vowel || isVowel;
        consonants = isVowel ? 0 : consonants + 1;
        if (consonants >= 5)
            return false;
        usual += RussianLogFrequency(small);
    }
    if (!vowel && word.size() >= 4)
        return false;
    if (word.size() > 1 && std::all_of(word.begin(), word.end(), IsUpper))
        usual -= kCapitalsPenalty * static_cast<double>(word.size());
    v.usual += usual;
    v.evidence += static_cast<int>(word.size());
    return true;
}

// ---- Japanese ------------------------------------------------------------------------

bool IsKana(char32_t c)
{
    return (c >= 0x3041 && c <= 0x3096) || c == 0x309D || c == 0x309E || (c >= 0x30A1 && c <= 0x30FA) ||
           (c >= 0x30FC && c <= 0x30FE);
}
bool IsHalfWidthKana(char32_t c) { return c >= 0xFF66 && c <= 0xFF9F; }
bool IsIdeograph(char32_t c) { return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3005 && c <= 0x3007); }

// Full-width digits and letters, the ideographic space, comma, stop and
// brackets, the middle dot, full-width parentheses and the wave dash.
bool IsJapaneseSign(char32_t c)
{
    return (c >= 0xFF10 && c <= 0xFF19) || (c >= 0xFF21 && c <= 0xFF3A) || (c >= 0xFF41 && c <= 0xFF5A) ||
           (c >= 0x3000 && c <= 0x3002) || (c >= 0x300C && c <= 0x3011) || c == 0x30FB || c == 0xFF08 ||
           c == 0xFF09 || c == 0xFF5E || c == 0x301C;
}

struct TJapanese {
    bool reads = false;
    int kana = 0, halfWidthKana = 0, ideographs = 0;
    bool latinBesideKanji = false;  // an ASCII letter next to a kanji
};

// Kana, kanji and Japanese signs; half-width katakana apart from ASCII
// letters and from characters of full width, as no writer mixes them.
TJapanese JapaneseReading(const std::vector<TText>& names)
{
    TJapanese j;
    for (const TText& name : names)
        for (std::size_t i = 0; i < name.size(); ++i) {
            const char32_t c = name[i];
            if (c < 0x80 || IsJapaneseSign(c))
                continue;
            const bool latinBeside =
                (i > 0 && IsAsciiLetter(name[i - 1])) || (i + 1 < name.size() && IsAsciiLetter(name[i + 1]));
            if (IsKana(c)) {
                ++j.kana;
            } else if (IsHalfWidthKana(c)) {
                if (latinBeside)
                    return {};
                ++j.halfWidthKana;
            } else if (IsIdeograph(c)) {
                ++j.ideographs;
                j.latinBesideKanji = j.latinBesideKanji || latinBeside;
            } else {
                return {};
            }
        }
    j.reads = j.kana + j.halfWidthKana + j.ideographs >= 2 && (j.halfWidthKana == 0 || j.kana + j.ideographs == 0);
    return j;
}

// Frequent characters of Chinese (simplified and traditional) and frequent
// Korean syllables: the text that ideographs alone, read as Japanese,
// might as well be.
constexpr std::u32string_view kCommonChinese =
    U"的一是不了人我在有他这个们中来上大为和国地到以说时要就出会可也你对生能而子那得于着下自之年过发后作里用道行所然"
    U"家种事成方多经么去法学如都同现当没动面起看定天分还进好小部其些主样理心她本前开但因只从想实日军者意无力它与长把"
    U"机十民第公此已工使情明性知全三又关点正业外将两高间由问很最重并物手应战向头文体政美相见被利什二等产或新己制身果"
    U"加西斯月话合回特代内信表化老给世位次度门任常先海通教儿原东声提立及比员解水名真论处走义各入几口认条平系气题活尔"
    U"更别打女变四神总何电数安少报才结反受目太量再感建务做接必场件计管期市直德资命山金指克许统区保至队形社便空决治展"
    U"马科司五基眼书非则听白却界达光放强即像难且权思王象完设式色路记南品住告类求据程北边死张该交规万取拉格望觉术领共"
    U"确传师观清今切院让识候带导争运笑飞风步改收根干造言联持组每济车亲极林服快办议往元英士证近失转夫令准布始怎呢存未"
    U"远叫台单影具罗字爱击流备兵连调深商算质团集百需价花党华城石级整府离况亚请技际约示复病息究线似官火断精满支视消越"
    U"器容照须九增研写称企八功吗包片史委乎查轻易早曾除农找装广显吧阿李标谈吃图念六引历首医局突专费号尽另周较注语仅考"
    U"落青随选列武红响虽推势参希古众构房半节土投某案黑维革划敌致陈律足态护七兴派孩验责营星够章音跟志底站严巴例防族供"
    U"們個這來為說時會對過發後裡學現動開還進樣經實軍無與長機產們當體見門問頭戰從聽關點業將兩間題電數報結東處義記"
    U"話認條氣歲總變書錄檔圖片資料文件夾視頻照專輯歌曲報告檔案";
constexpr std::u32string_view kCommonKorean =
    U"이다는의에가하고을를지기사서리자어도로수대한시인나정아일그전있보게부주해면상원문제동성국요장구라방니공우화생들소"
    U"내만비경학발여조으위연세중신선유것개무관실적입불데명진물교파분회모미안거트마용식결간역금치월현드차행체과와오타단"
    U"표통본후영각계말민바날터심운법업건청강산출반품외추료집양저했었음습께글목록폴더새설백랑친족노래악사진번호";

// Whether the bytes read in the page as text most of whose characters
// outside ASCII are common in it.
bool CommonTextIn(int page, const std::vector<std::string>& names, std::u32string_view common)
{
    const auto read = ReadIn(page, names);
    if (!read)
        return false;
    int all = 0, usual = 0;
    for (const TText& name : *read)
        for (const char32_t c : name) {
            if (c < 0x80)
                continue;
            ++all;
            usual += common.find(c) != std::u32string_view::npos;
        }
    return 2 * usual > all;
}

// Whether every kanji of the names (stored in EUC-JP or Shift-JIS) is of
// the first level of the Japanese standard, the common ones: those whose
// first byte is 0xB0 to 0xCF in EUC-JP, 0x88 to 0x98 in Shift-JIS. Other
// text's bytes pair up as kanji of both levels alike.
bool CommonKanjiOnly(int page, const std::vector<std::string>& names)
{
    for (const std::string& raw : names)
        for (std::size_t i = 0; i < raw.size(); ++i) {
            const auto b = static_cast<unsigned char>(raw[i]);
            if (b < 0x80 || (page == 932 && b >= 0xA1 && b <= 0xDF))
                continue;  // ASCII, a half-width katakana
            const bool rare = page == 932 ? b > 0x98 : b == 0x8F || b >= 0xD0;
            if (rare)
                return false;
            ++i;  // the second byte; below the kanji the reading holds kana alone
        }
    return true;
}

// Japanese: kana, or common kanji that neither Chinese nor Korean of the
// same bytes read as common text of theirs.
bool ClearlyJapanese(int page, const TJapanese& j, const std::vector<std::string>& names)
{
    if (!j.reads)
        return false;
    if (j.kana > 0)
        return true;
    if (j.halfWidthKana > 0)
        return j.halfWidthKana >= 4;
    return !j.latinBesideKanji && CommonKanjiOnly(page, names) && !CommonTextIn(936, names, kCommonChinese) &&
           !CommonTextIn(950, names, kCommonChinese) && !CommonTextIn(949, names, kCommonKorean);
}

// ---- the judgement -------------------------------------------------------------------

// Fewer Cyrillic letters than this are too few to tell KOI8-R from 1251 by.
constexpr int kLeastCyrillic = 4;
// How much more usual, per letter, the letters of the Russian reading taken
// must be than those of the next (a factor of e^0.4, 1.5).
constexpr double kCyrillicMargin = 0.4;
// The least mean log frequency of the letters of a Russian reading: Russian
// words reach 5.5 to 6.5 ("фото" 5.9, "привет" 6.3), short ones of rare
// letters less ("съёмка" 4.8); letters drawn at random about 5.
constexpr double kLeastUsual = 5.0;

// The Russian page the names clearly read in; cyrillic tells whether any
// of the pages reads them as Cyrillic words at all.
int RussianPage(const std::vector<std::string>& names, bool& cyrillic)
{
    int best = 0;
    double bestUsual = 0, nextUsual = -1e9;
    for (const int page : {20866, 1251, 866}) {
        const auto read = ReadIn(page, names);
        if (!read)
            continue;
        const TVerdict v = ReadWords(*read, CyrillicWordReads);
        cyrillic = cyrillic || v.reads;
        if (!v.reads || v.evidence < kLeastCyrillic)
            continue;
        const double usual = v.usual / v.evidence;
        if (best == 0 || usual > bestUsual) {
            nextUsual = best == 0 ? nextUsual : bestUsual;
            best = page;
            bestUsual = usual;
        } else {
            nextUsual = std::max(nextUsual, usual);
        }
    }
    return best != 0 && bestUsual >= kLeastUsual && bestUsual - nextUsual >= kCyrillicMargin ? best : 0;
}

// The Japanese page the names read in; kana tells whether that reading
// holds kana, weaker evidence otherwise.
int JapanesePage(const std::vector<std::string>& names, bool& kana)
{
    int found = 0;
    bool halfWidth = false;
    for (const int page : {51932, 932}) {
        const auto read = ReadIn(page, names);
        if (!read)
            continue;
        const TJapanese j = JapaneseReading(*read);
        if (!ClearlyJapanese(page, j, names))
            continue;
        // Two bytes of EUC-JP may be two half-width katakana of Shift-JIS:
        // the reading with full-width characters wins; two of those, none.
        if (found != 0) {
            if (halfWidth == (j.halfWidthKana > 0))
                return 0;
            if (halfWidth) {
                found = page;
                kana = j.kana > 0;
            }
            continue;
        }
        found = page;
        halfWidth = j.halfWidthKana > 0;
        kana = j.kana > 0;
    }
    return found;
}

}  // namespace

int RussianNamesPage(const std::vector<std::string>& names)
{
    bool cyrillic = false;
    return names.empty() ? 0 : RussianPage(names, cyrillic);
}

int UnixNamesPage(const std::vector<std::string>& names)
{
    if (names.empty())
        return 0;
    const auto latin = ReadIn(1252, names);
    const int western = latin && ReadWords(*latin, LatinWordReads).reads ? 1252 : 0;
    bool cyrillic = false;
    const int russian = RussianPage(names, cyrillic);
    bool kana = false;
    const int japanese = JapanesePage(names, kana);
    // Kanji alone are weak evidence: bytes of Cyrillic text pair up as kanji
    // too, so they stand only where no other script reads the names, not
    // even as Cyrillic words of a page left undecided.
    int strong = 0, found = 0;
    for (const int page : {western, russian, kana ? japanese : 0})
        if (page != 0) {
            ++strong;
            found = page;
        }
    if (strong == 0)
        return cyrillic ? 0 : japanese;
    return strong == 1 ? found : 0;
}
