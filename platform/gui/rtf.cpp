#include "rtf.h"
#include "rtf_p.h"

#include "rtl/sysutils.h"
#include "rtl/unicode.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <string>

// ---- code pages ------------------------------------------------------------------

namespace {

// The iconv name of a Windows code page.
std::string IconvName(int codePage)
{
    switch (codePage) {
    case 437: return "CP437";
    case 850: return "CP850";
    case 874: return "CP874";
    case 932: return "CP932";
    case 936: return "GBK";
    case 949: return "CP949";
    case 950: return "BIG5";
    case 10000: return "MACINTOSH";
    case 65001: return "UTF-8";
    default:
        if (codePage >= 1250 && codePage <= 1258)
            return "CP" + std::to_string(codePage);
        return "CP1252";
    }
}

// Code page of a font's character set (\fcharsetN); 0 when the set names none.
int CodePageOfCharset(int charset)
{
    switch (charset) {
    case 0: return 1252;
    case 77: return 10000;
    case 128: return 932;
    case 129: return 949;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    case 255: return 437;
    default: return 0;
    }
}

// Converters from Windows code pages to UTF-8, each opened once and kept for
// the life of the decoder: glibc loads a code page's module at every
// iconv_open, which took most of the time of reading a document that
// switches code pages once a paragraph.
class CodePageDecoder {
public:
    CodePageDecoder() = default;
    ~CodePageDecoder()
    {
        for (const auto& [codePage, cd] : m_open)
            if (cd != kNone)
                ::iconv_close(cd);
    }
    CodePageDecoder(const CodePageDecoder&) = delete;
    CodePageDecoder& operator=(const CodePageDecoder&) = delete;

    // Appends the bytes' text to out; unmappable bytes become U+FFFD.
    void Decode(std::string_view bytes, int codePage, std::string& out)
    {
        // Every code page read here keeps ASCII as it is.
        if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
            out.append(bytes);
            return;
        }
        const iconv_t cd = Converter(codePage);
        if (cd == kNone) {
            for (unsigned char c : bytes)
                AppendUtf8(out, c < 0x80 ? c : 0xFFFD);
            return;
        }
        // A converter may hold the shift state of an earlier piece.
        ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
        // iconv reads its input through a pointer to non-const; it never writes there.
        char* inPtr = const_cast<char*>(bytes.data());
        size_t inLeft = bytes.size();
        m_buffer.resize(bytes.size() * 4 + 16);
        while (inLeft > 0) {
            char* outPtr = m_buffer.data();
            size_t outLeft = m_buffer.size();
            const size_t r = ::iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
            out.append(m_buffer.data(), m_buffer.size() - outLeft);
            if (r == static_cast<size_t>(-1)) {
                if (errno == E2BIG)
                    continue;
                // An unmappable or cut-off sequence: one replacement, then go on.
                AppendUtf8(out, 0xFFFD);
                ++inPtr;
                --inLeft;
                ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
            }
        }
    }

private:
    static inline const iconv_t kNone = reinterpret_cast<iconv_t>(-1);

    iconv_t Converter(int codePage)
    {
        const auto found = m_open.find(codePage);
        if (found != m_open.end())
            return found->second;
        iconv_t cd = ::iconv_open("UTF-8", IconvName(codePage).c_str());
        if (cd == kNone)
            cd = ::iconv_open("UTF-8", "CP1252");
        m_open.emplace(codePage, cd);
        return cd;
    }

    std::map<int, iconv_t> m_open;
    std::string m_buffer;
};

} // namespace

std::string CodePageToUtf8(std::string_view bytes, int codePage)
{
    std::string out;
    CodePageDecoder().Decode(bytes, codePage, out);
    return out;
}

namespace {

// ---- control words of tables and of what the writer drops --------------------------

enum class WordKind : std::uint8_t {
    Other,
    RowFormat,        // part of a row's definition
    CellFormat,       // part of a cell's definition (\cellx ends it)
    BorderFormat,     // a border's style, width, colour, spacing
    RowBorder,        // \trbrdrX: border words that follow belong to the row
    CellBorder,       // \clbrdrX: ... to the cell
    ParagraphBorder,  // \brdrX, \box: ... to the paragraph, which the writer drops
    Lost,             // formatting the writer drops (the loss bit says what)
    LostWhenOn,       // ... when its parameter is not 0
};

struct WordInfo {
    WordKind kind = WordKind::Other;
    std::uint32_t loss = 0;
};

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

WordInfo ClassifyWord(std::string_view w)
{
    static const std::pair<const char*, WordInfo> kWords[] = {
        // Rows.
        {"trgaph", {WordKind::RowFormat}}, {"trleft", {WordKind::RowFormat}}, {"trrh", {WordKind::RowFormat}},
        {"trql", {WordKind::RowFormat}}, {"trqr", {WordKind::RowFormat}}, {"trqc", {WordKind::RowFormat}},
        {"trhdr", {WordKind::RowFormat}}, {"trkeep", {WordKind::RowFormat}},
        {"trkeepfollow", {WordKind::RowFormat}}, {"trautofit", {WordKind::RowFormat}},
        {"ltrrow", {WordKind::RowFormat}}, {"rtlrow", {WordKind::RowFormat}}, {"taprtl", {WordKind::RowFormat}},
        {"lastrow", {WordKind::RowFormat}}, {"trcbpat", {WordKind::RowFormat}}, {"trcfpat", {WordKind::RowFormat}},
        {"trshdng", {WordKind::RowFormat}}, {"tabsnoovrlp", {WordKind::RowFormat}},
        {"irow", {WordKind::RowFormat}}, {"irowband", {WordKind::RowFormat}},
        {"trbrdrt", {WordKind::RowBorder}}, {"trbrdrl", {WordKind::RowBorder}}, {"trbrdrb", {WordKind::RowBorder}},
        {"trbrdrr", {WordKind::RowBorder}}, {"trbrdrh", {WordKind::RowBorder}}, {"trbrdrv", {WordKind::RowBorder}},
        // Cells.
        {"cellx", {WordKind::CellFormat}}, {"clbrdrt", {WordKind::CellBorder}}, {"clbrdrl", {WordKind::CellBorder}},
        {"clbrdrb", {WordKind::CellBorder}}, {"clbrdrr", {WordKind::CellBorder}},
        {"cldglu", {WordKind::CellBorder}}, {"cldgll", {WordKind::CellBorder}},
        // Borders (of whatever the last border word named).
        {"brsp", {WordKind::BorderFormat}}, {"brdrt", {WordKind::ParagraphBorder}},
        {"brdrb", {WordKind::ParagraphBorder}}, {"brdrl", {WordKind::ParagraphBorder}},
        {"brdrr", {WordKind::ParagraphBorder}}, {"brdrbtw", {WordKind::ParagraphBorder}},
        {"brdrbar", {WordKind::ParagraphBorder}}, {"box", {WordKind::ParagraphBorder}},
        // What the writer drops.
        {"s", {WordKind::LostWhenOn, rlStyles}}, {"cs", {WordKind::LostWhenOn, rlStyles}},
        {"ds", {WordKind::LostWhenOn, rlStyles}}, {"ts", {WordKind::LostWhenOn, rlStyles}},
        {"ls", {WordKind::LostWhenOn, rlLists}},
        {"paperw", {WordKind::Lost, rlPageLayout}}, {"paperh", {WordKind::Lost, rlPageLayout}},
        {"margl", {WordKind::Lost, rlPageLayout}}, {"margr", {WordKind::Lost, rlPageLayout}},
        {"margt", {WordKind::Lost, rlPageLayout}}, {"margb", {WordKind::Lost, rlPageLayout}},
        {"landscape", {WordKind::Lost, rlPageLayout}}, {"gutter", {WordKind::LostWhenOn, rlPageLayout}},
        {"sect", {WordKind::Lost, rlPageLayout}}, {"page", {WordKind::Lost, rlPageLayout}},
        {"column", {WordKind::Lost, rlPageLayout}}, {"pagebb", {WordKind::LostWhenOn, rlPageLayout}},
        {"pgwsxn", {WordKind::Lost, rlPageLayout}}, {"pghsxn", {WordKind::Lost, rlPageLayout}},
        {"marglsxn", {WordKind::Lost, rlPageLayout}}, {"margrsxn", {WordKind::Lost, rlPageLayout}},
        {"margtsxn", {WordKind::Lost, rlPageLayout}}, {"margbsxn", {WordKind::Lost, rlPageLayout}},
        {"lndscpsxn", {WordKind::Lost, rlPageLayout}},
        {"tx", {WordKind::Lost, rlTabStops}}, {"tb", {WordKind::Lost, rlTabStops}},
        {"cbpat", {WordKind::LostWhenOn, rlParagraphBorders}}, {"cfpat", {WordKind::LostWhenOn, rlParagraphBorders}},
        {"shading", {WordKind::LostWhenOn, rlParagraphBorders}},
        {"super", {WordKind::LostWhenOn, rlCharFormat}}, {"sub", {WordKind::LostWhenOn, rlCharFormat}},
        {"up", {WordKind::LostWhenOn, rlCharFormat}}, {"dn", {WordKind::LostWhenOn, rlCharFormat}},
        {"highlight", {WordKind::LostWhenOn, rlCharFormat}}, {"cb", {WordKind::LostWhenOn, rlCharFormat}},
        {"chcbpat", {WordKind::LostWhenOn, rlCharFormat}}, {"chshdng", {WordKind::LostWhenOn, rlCharFormat}},
        {"v", {WordKind::LostWhenOn, rlCharFormat}}, {"caps", {WordKind::LostWhenOn, rlCharFormat}},
        {"scaps", {WordKind::LostWhenOn, rlCharFormat}}, {"outl", {WordKind::LostWhenOn, rlCharFormat}},
        {"shad", {WordKind::LostWhenOn, rlCharFormat}}, {"embo", {WordKind::LostWhenOn, rlCharFormat}},
        {"impr", {WordKind::LostWhenOn, rlCharFormat}}, {"expnd", {WordKind::LostWhenOn, rlCharFormat}},
        {"expndtw", {WordKind::LostWhenOn, rlCharFormat}}, {"striked", {WordKind::LostWhenOn, rlCharFormat}},
        {"uld", {WordKind::LostWhenOn, rlCharFormat}}, {"uldb", {WordKind::LostWhenOn, rlCharFormat}},
        {"ulw", {WordKind::LostWhenOn, rlCharFormat}}, {"uldash", {WordKind::LostWhenOn, rlCharFormat}},
        {"uldashd", {WordKind::LostWhenOn, rlCharFormat}}, {"uldashdd", {WordKind::LostWhenOn, rlCharFormat}},
        {"ulth", {WordKind::LostWhenOn, rlCharFormat}}, {"ulwave", {WordKind::LostWhenOn, rlCharFormat}},
        {"ulhwave", {WordKind::LostWhenOn, rlCharFormat}}, {"ululdbwave", {WordKind::LostWhenOn, rlCharFormat}},
        {"ulldash", {WordKind::LostWhenOn, rlCharFormat}}, {"ulthd", {WordKind::LostWhenOn, rlCharFormat}},
        {"ulthdash", {WordKind::LostWhenOn, rlCharFormat}}, {"deleted", {WordKind::LostWhenOn, rlRevisions}},
        {"revised", {WordKind::LostWhenOn, rlRevisions}},
    };
    // Looked up once per control word of the text: a hash, not a scan.
    static const std::unordered_map<std::string_view, WordInfo> kTable(std::begin(kWords), std::end(kWords));
    const auto found = kTable.find(w);
    if (found != kTable.end())
        return found->second;
    if (w.empty() || (w[0] != 't' && w[0] != 'c' && w[0] != 'b'))
        return {};
    static const std::pair<const char*, WordKind> kPrefixes[] = {{"trpadd", WordKind::RowFormat},
        {"trspd", WordKind::RowFormat}, {"trftsWidth", WordKind::RowFormat}, {"trwWidth", WordKind::RowFormat},
        {"trpat", WordKind::RowFormat}, {"trbg", WordKind::RowFormat}, {"tbl", WordKind::RowFormat},
        {"tpos", WordKind::RowFormat}, {"tdfrmtxt", WordKind::RowFormat}, {"cl", WordKind::CellFormat},
        {"brdr", WordKind::BorderFormat}};
    for (const auto& [prefix, kind] : kPrefixes)
        if (StartsWith(w, prefix))
            return {kind};
    return {};
}


} // namespace

bool IsRtfColorWord(std::string_view w)
{
    return w == "brdrcf" || w == "clcbpat" || w == "clcfpat" || w == "trcbpat" || w == "trcfpat";
}

// ---- document ----------------------------------------------------------------------

std::string TRtfParagraph::Text() const
{
    std::string s;
    for (const TRtfRun& r : Runs)
        s += r.Text;
    return s;
}

namespace {

void AppendTableText(const TRtfTable& table, std::string& s)
{
    for (const TRtfRow& row : table.Rows) {
        if (!s.empty())
            s += '\n';
        for (size_t c = 0; c < row.Cells.size(); ++c) {
            if (c)
                s += '\t';
            const auto& paragraphs = row.Cells[c].Paragraphs;
            for (size_t k = 0; k < paragraphs.size(); ++k) {
                if (k)
                    s += ' ';
                s += paragraphs[k].Text();
            }
        }
    }
}

// Joins neighbouring runs of one format and drops empty runs, in place.
void MergeRuns(std::vector<TRtfRun>& runs)
{
    size_t kept = 0;
    for (size_t i = 0; i < runs.size(); ++i) {
        if (runs[i].Text.empty())
            continue;
        if (kept > 0 && runs[kept - 1].Format == runs[i].Format)
            runs[kept - 1].Text += runs[i].Text;
        else if (kept++ != i)
            runs[kept - 1] = std::move(runs[i]);
    }
    runs.resize(kept);
}

TRtfParagraph NormalizeParagraph(const TRtfParagraph& p)
{
    // The paragraph's layout without its runs, which are copied merged.
    TRtfParagraph q;
    q.Align = p.Align;
    q.SpaceBefore = p.SpaceBefore;
    q.SpaceAfter = p.SpaceAfter;
    q.LeftIndent = p.LeftIndent;
    q.RightIndent = p.RightIndent;
    q.FirstIndent = p.FirstIndent;
    q.LineSpacing = p.LineSpacing;
    q.LineMultiple = p.LineMultiple;
    for (const TRtfRun& r : p.Runs) {
        if (r.Text.empty())
            continue;
        if (!q.Runs.empty() && q.Runs.back().Format == r.Format)
            q.Runs.back().Text += r.Text;
        else
            q.Runs.push_back(r);
    }
    return q;
}

// A cell without a right edge is given one an inch right of the cell
// before it (or of the row's left edge), as the writer must write one.
constexpr int kDefaultCellWidth = 1440;

int LeftEdgeOf(const TRtfRow& row)
{
    for (const TRtfControl& c : row.Format)
        if (c.Word == "trleft" && c.HasParam)
            return c.Param;
    return 0;
}

int RightEdgeOf(const std::vector<TRtfControl>& format, bool& found)
{
    found = !format.empty() && format.back().Word == "cellx" && format.back().HasParam;
    return found ? format.back().Param : 0;
}

// The words of a row's (or a cell's) definition that the reader would keep
// there, so that what the writer writes reads back the same. The \cellx
// that ends a cell's definition is left to the caller.
std::vector<TRtfControl> DefinitionWords(const std::vector<TRtfControl>& format, bool cell)
{
    std::vector<TRtfControl> out;
    for (const TRtfControl& c : format) {
        const WordKind kind = ClassifyWord(c.Word).kind;
        const bool keep = kind == WordKind::BorderFormat
            || (cell ? (kind == WordKind::CellFormat || kind == WordKind::CellBorder)
                     : (kind == WordKind::RowFormat || kind == WordKind::RowBorder));
        if (keep && c.Word != "cellx")
            out.push_back(c);
    }
    return out;
}

} // namespace

int TRtfCell::RightEdge() const
{
    bool found = false;
    return RightEdgeOf(Format, found);
}

std::string TRtfDocument::PlainText() const
{
    std::string s;
    size_t table = 0;
    bool first = true;
    for (size_t i = 0; i <= Paragraphs.size(); ++i) {
        for (; table < Tables.size() && Tables[table].Before <= i; ++table) {
            if (!first)
                s += '\n';
            std::string rows;
            AppendTableText(Tables[table], rows);
            s += rows;
            first = false;
        }
        if (i == Paragraphs.size())
            break;
        if (!first)
            s += '\n';
        s += Paragraphs[i].Text();
        first = false;
    }
    return s;
}

TRtfDocument NormalizeRtf(const TRtfDocument& document)
{
    TRtfDocument out;
    out.Paragraphs.reserve(document.Paragraphs.size());
    for (const TRtfParagraph& p : document.Paragraphs)
        out.Paragraphs.push_back(NormalizeParagraph(p));
    out.Tables = NormalizeRtfTables(document.Tables, out.Paragraphs.size());
    return out;
}

std::vector<TRtfTable> NormalizeRtfTables(const std::vector<TRtfTable>& input, size_t paragraphs)
{
    std::vector<TRtfTable> out;
    std::vector<TRtfTable> tables = input;
    std::stable_sort(tables.begin(), tables.end(), [](const TRtfTable& a, const TRtfTable& b) { return a.Before < b.Before; });
    for (TRtfTable& t : tables) {
        TRtfTable n;
        n.Before = std::min(t.Before, paragraphs);
        for (const TRtfRow& row : t.Rows) {
            if (row.Cells.empty())
                continue;
            TRtfRow r;
            r.Format = DefinitionWords(row.Format, false);
            int edge = LeftEdgeOf(row);
            for (const TRtfCell& cell : row.Cells) {
                TRtfCell c;
                c.Format = DefinitionWords(cell.Format, true);
                bool found = false;
                const int right = RightEdgeOf(cell.Format, found);
                if (found)
                    edge = right;
                else
                    edge = edge > INT32_MAX - kDefaultCellWidth ? INT32_MAX : edge + kDefaultCellWidth;
                c.Format.push_back(TRtfControl {"cellx", true, edge});
                for (const TRtfParagraph& p : cell.Paragraphs)
                    c.Paragraphs.push_back(NormalizeParagraph(p));
                if (c.Paragraphs.empty())
                    c.Paragraphs.emplace_back();
                r.Cells.push_back(std::move(c));
            }
            n.Rows.push_back(std::move(r));
        }
        if (n.Rows.empty())
            continue;
        if (!out.empty() && out.back().Before == n.Before) {
            auto& rows = out.back().Rows;
            rows.insert(rows.end(), std::make_move_iterator(n.Rows.begin()), std::make_move_iterator(n.Rows.end()));
        } else {
            out.push_back(std::move(n));
        }
    }
    return out;
}

bool IsRtf(std::string_view data)
{
    size_t i = 0;
    while (i < data.size() && (data[i] == ' ' || data[i] == '\t' || data[i] == '\r' || data[i] == '\n'))
        ++i;
    return data.substr(i, 5) == "{\\rtf";
}

// ---- reader ------------------------------------------------------------------------

namespace {

enum class Dest { Text, Skip, FontTable, FontEntry, ColorTable };

struct GroupState {
    TRtfCharFormat format;
    Dest dest = Dest::Text;
    int uc = 1;
    int font = -1;
    bool fontTableEntry = false;
    // Inside an \object group: its \result is text again, read in the
    // destination the object stood in.
    bool inObject = false;
    Dest objectOuter = Dest::Text;
};

struct FontInfo {
    std::string name;
    int codePage = 0;
};

// Destinations whose contents are never text.
bool IsSkippedDestination(std::string_view word)
{
    static const char* const kSkip[] = {"stylesheet", "info", "pict", "object", "header", "headerl", "headerr",
        "headerf", "footer", "footerl", "footerr", "footerf", "footnote", "fldinst", "themedata", "colorschememapping",
        "latentstyles", "datastore", "listtable", "listoverridetable", "rsidtbl", "xmlnstbl", "generator",
        "nonshppict", "bkmkstart", "bkmkend", "pgdsctbl", "revtbl", "filetbl", "mmathPr", "xe", "tc", "txe",
        "template", "docvar", "userprops", "operator", "author", "title", "subject", "comment", "keywords",
        "doccomm", "company", "creatim", "revtim", "printim", "buptim", "password", "passwordhash", "wgrffmtfilter",
        "fchars", "lchars", "pnseclvl", "shpinst", "sp", "do", "atnid", "atnauthor", "annotation", "objdata",
        "blipuid", "panose", "falt", "fontemb", "fontfile", "nonesttables"};
    // Asked for every control word: a hash, not a scan.
    static const std::unordered_set<std::string_view> kSet(std::begin(kSkip), std::end(kSkip));
    return kSet.count(word) != 0;
}

// What skipping a destination loses of the document (0: nothing a reader
// shows, as a generator's name or a font's alternative names).
std::uint32_t DestinationLoss(std::string_view word)
{
    static const std::pair<const char*, std::uint32_t> kLoss[] = {{"pict", rlPictures}, {"shppict", rlPictures},
        {"nonshppict", rlPictures}, {"shp", rlPictures}, {"shpinst", rlPictures}, {"do", rlPictures},
        {"object", rlObjects}, {"objdata", rlObjects}, {"fldinst", rlFields}, {"xe", rlFields}, {"tc", rlFields},
        {"txe", rlFields}, {"formfield", rlFields}, {"datafield", rlFields}, {"header", rlHeadersFooters},
        {"headerl", rlHeadersFooters}, {"headerr", rlHeadersFooters}, {"headerf", rlHeadersFooters},
        {"footer", rlHeadersFooters}, {"footerl", rlHeadersFooters}, {"footerr", rlHeadersFooters},
        {"footerf", rlHeadersFooters}, {"footnote", rlNotes}, {"annotation", rlComments}, {"atnid", rlComments},
        {"atnauthor", rlComments}, {"atrfstart", rlComments}, {"info", rlProperties}, {"userprops", rlProperties},
        {"docvar", rlProperties}, {"stylesheet", rlStyles}, {"listtable", rlLists}, {"listoverridetable", rlLists},
        {"pn", rlLists}, {"bkmkstart", rlBookmarks}, {"nesttableprops", rlNestedTables}};
    for (const auto& [name, loss] : kLoss)
        if (word == name)
            return loss;
    return 0;
}

class RtfReader {
public:
    std::uint32_t Losses() const { return m_losses; }

    RtfReader(std::string_view data, const std::atomic<bool>* stop) : m_data(data), m_stop(stop) {}

    TRtfDocument Read()
    {
        m_states.push_back(GroupState {});
        size_t& i = m_pos;
        size_t nextStopCheck = 0;
        // The first group is the document itself.
        while (i < m_data.size()) {
            if (m_stop && i >= nextStopCheck) {
                if (m_stop->load(std::memory_order_relaxed))
                    break;
                nextStopCheck = i + 65536;
            }
            const char c = m_data[i];
            if (c == '{') {
                EndPendingSurrogate();
                FlushBytes();
                ++i;
                GroupState next = m_states.back();
                next.fontTableEntry = false;
                if (m_states.size() > 4096) {
                    // Nesting this deep is no document: the rest is skipped.
                    m_losses |= rlDamaged;
                    break;
                }
                if (next.dest == Dest::FontTable)
                    next.dest = Dest::FontEntry;
                m_states.push_back(next);
                m_skipLeft = 0;
                // "{\*\word" marks a destination that readers not knowing it skip.
                if (m_data.substr(i, 2) == "\\*") {
                    i += 2;
                    const std::string word = PeekWord();
                    if (!IsKnownStarredDestination(word)) {
                        // A row of a table inside a cell ends in this group,
                        // which is skipped: its text ends a paragraph here.
                        if (word == "nesttableprops" && m_states[m_states.size() - 2].dest == Dest::Text)
                            EndParagraph();
                        m_states.back().dest = Dest::Skip;
                        m_losses |= DestinationLoss(word);
                    }
                }
            } else if (c == '}') {
                EndPendingSurrogate();
                FlushBytes();
                ++i;
                EndGroup();
                if (m_states.size() <= 1)
                    break;
            } else if (c == '\\') {
                ControlWord();
            } else if (c == '\r' || c == '\n') {
                ++i;
            } else {
                ++i;
                TextByte(static_cast<unsigned char>(c));
            }
        }
        EndPendingSurrogate();
        FlushBytes();
        if (!m_paragraph.Runs.empty())
            EndParagraph();
        CloseTable();
        // As NormalizeRtf gives it, without copying the text.
        for (TRtfParagraph& p : m_doc.Paragraphs)
            MergeRuns(p.Runs);
        m_doc.Tables = NormalizeRtfTables(m_doc.Tables, m_doc.Paragraphs.size());
        return std::move(m_doc);
    }

private:
    GroupState& State() { return m_states.back(); }

    std::string PeekWord() const
    {
        size_t j = m_pos;
        if (j >= m_data.size() || m_data[j] != '\\')
            return {};
        ++j;
        std::string word;
        while (j < m_data.size() && std::isalpha(static_cast<unsigned char>(m_data[j])))
            word += m_data[j++];
        return word;
    }

    static bool IsKnownStarredDestination(const std::string& word)
    {
        // Starred groups whose text belongs to the document.
        return word == "fldrslt" || word == "pntext" || word == "listtext";
    }

    void EndGroup()
    {
        if (m_states.size() > 1) {
            const GroupState ended = m_states.back();
            m_states.pop_back();
            if (ended.dest == Dest::FontEntry && State().dest == Dest::FontTable)
                FinishFontEntry();
        }
        m_skipLeft = 0;
    }

    int CodePage() const
    {
        const GroupState& s = m_states.back();
        if (s.font >= 0) {
            const auto it = m_fonts.find(s.font);
            if (it != m_fonts.end() && it->second.codePage != 0)
                return it->second.codePage;
        }
        return m_codePage;
    }

    void TextByte(unsigned char b)
    {
        if (m_skipLeft > 0) {
            --m_skipLeft;
            return;
        }
        EndPendingSurrogate();
        // Control characters are no text (a literal tab is a tab).
        if (b < 0x20 && b != '\t')
            return;
        switch (State().dest) {
        case Dest::Text:
            m_bytes += static_cast<char>(b);
            break;
        case Dest::FontEntry:
        case Dest::FontTable:
            if (b == ';')
                FinishFontEntry();
            else
                m_fontBytes += static_cast<char>(b);
            break;
        case Dest::ColorTable:
            if (b == ';') {
                m_colors.push_back(m_colorSet ? (m_red << 16 | m_green << 8 | m_blue) : kAutoColor);
                m_red = m_green = m_blue = 0;
                m_colorSet = false;
            }
            break;
        case Dest::Skip:
            break;
        }
    }

    void FinishFontEntry()
    {
        if (m_fontNumber >= 0 && !m_fontDone) {
            FontInfo& f = m_fonts[m_fontNumber];
            FlushFontBytes();
            std::string name;
            for (char c : m_fontName)
                if (static_cast<unsigned char>(c) >= 0x20)
                    name += c;
            while (!name.empty() && name.back() == ' ')
                name.pop_back();
            while (!name.empty() && name.front() == ' ')
                name.erase(0, 1);
            f.name = name;
            m_fontDone = true;
        }
        m_fontName.clear();
        m_fontBytes.clear();
    }

    // Decodes the font name's pending bytes under the font's code page.
    void FlushFontBytes()
    {
        if (m_fontBytes.empty())
            return;
        const auto it = m_fonts.find(m_fontNumber);
        const int codePage = it != m_fonts.end() && it->second.codePage ? it->second.codePage : m_codePage;
        m_decoder.Decode(m_fontBytes, codePage, m_fontName);
        m_fontBytes.clear();
    }

    void FlushBytes()
    {
        if (m_bytes.empty())
            return;
        m_text.clear();
        m_decoder.Decode(m_bytes, CodePage(), m_text);
        m_bytes.clear();
        AppendText(m_text);
    }

    void AppendText(const std::string& text)
    {
        if (text.empty() || State().dest != Dest::Text)
            return;
        TRtfCharFormat format = State().format;
        if (State().font < 0) {
            const auto it = m_fonts.find(State().font >= 0 ? State().font : m_defaultFont);
            format.FontName = it != m_fonts.end() ? it->second.name : std::string();
        }
        if (!m_paragraph.Runs.empty() && m_paragraph.Runs.back().Format == format)
            m_paragraph.Runs.back().Text += text;
        else
            m_paragraph.Runs.push_back(TRtfRun {text, format});
    }

    void AppendCodePoint(std::uint32_t cp)
    {
        if (cp < 0x20 && cp != '\t' && cp != '\n')
            return;
        FlushBytes();
        std::string s;
        AppendUtf8(s, cp);
        AppendText(s);
    }

    // Ends the paragraph: into the current table cell when the paragraph
    // is in a table, otherwise into the document after any open table.
    void EndParagraph()
    {
        TRtfParagraph p = TakeParagraph();
        if (m_inTable) {
            m_cell.Paragraphs.push_back(std::move(p));
            m_cellOpen = true;
            return;
        }
        CloseTable();
        m_doc.Paragraphs.push_back(std::move(p));
    }

    TRtfParagraph TakeParagraph()
    {
        EndPendingSurrogate();
        FlushBytes();
        // The layout in force at the paragraph's end is the paragraph's.
        TRtfParagraph p = m_layout;
        p.Runs = std::move(m_paragraph.Runs);
        p.Align = m_align;
        m_paragraph = TRtfParagraph {};
        return p;
    }

    // ---- tables ----
    //
    // A row is "\trowd <row and cell definitions> <cells> \row"; a cell is
    // paragraphs marked \intbl, the last ending with \cell instead of \par.
    // Definitions hold until the next \trowd and may come before or after the
    // row's cells (some writers repeat them before \row), so they are given
    // to the cells at \row. A paragraph outside a table ends the table.

    // Ends the cell with the current paragraph, or with the paragraphs it
    // has when withParagraph is false.
    void EndCell(bool withParagraph = true)
    {
        if (withParagraph)
            m_cell.Paragraphs.push_back(TakeParagraph());
        if (m_row.Cells.size() < kRtfMaxRowCells) {
            m_row.Cells.push_back(std::move(m_cell));
        } else {
            // Past the limit a cell's text joins the row's last one after a tab.
            m_losses |= rlLargeTables;
            JoinParagraphs(m_row.Cells.back().Paragraphs, std::move(m_cell.Paragraphs));
        }
        m_cell = TRtfCell {};
        m_cellOpen = false;
    }

    // Appends more to paragraphs: the first of more continues the last of
    // paragraphs after a tab.
    static void JoinParagraphs(std::vector<TRtfParagraph>& paragraphs, std::vector<TRtfParagraph> more)
    {
        if (more.empty())
            return;
        if (paragraphs.empty()) {
            paragraphs = std::move(more);
            return;
        }
        auto& runs = paragraphs.back().Runs;
        const TRtfCharFormat format = runs.empty() ? TRtfCharFormat {} : runs.back().Format;
        runs.push_back(TRtfRun {"\t", format});
        runs.insert(runs.end(), more.front().Runs.begin(), more.front().Runs.end());
        paragraphs.insert(paragraphs.end(), std::make_move_iterator(more.begin() + 1), std::make_move_iterator(more.end()));
    }

    void EndRow()
    {
        // Text after the last \cell of a row is one more cell.
        FlushBytes();
        if (!m_paragraph.Runs.empty())
            EndCell();
        else if (m_cellOpen)
            EndCell(false);
        TRtfRow row = std::move(m_row);
        m_row = TRtfRow {};
        if (row.Cells.empty())
            return;
        row.Format = m_rowFormat;
        for (size_t c = 0; c < row.Cells.size() && c < m_cellFormats.size(); ++c)
            row.Cells[c].Format = m_cellFormats[c];
        if (m_tableCells + row.Cells.size() > kRtfMaxTableCells) {
            // Past the limit rows are read as paragraphs, cells joined by tabs.
            m_losses |= rlLargeTables;
            CloseTable();
            std::vector<TRtfParagraph> paragraphs;
            for (TRtfCell& cell : row.Cells)
                JoinParagraphs(paragraphs, std::move(cell.Paragraphs));
            for (TRtfParagraph& p : paragraphs)
                m_doc.Paragraphs.push_back(std::move(p));
            return;
        }
        if (m_table.Rows.empty())
            m_table.Before = m_doc.Paragraphs.size();
        m_tableCells += row.Cells.size();
        m_table.Rows.push_back(std::move(row));
    }

    void CloseTable()
    {
        FlushBytes();
        if (m_cellOpen || !m_row.Cells.empty())
            EndRow();
        if (!m_table.Rows.empty())
            m_doc.Tables.push_back(std::move(m_table));
        m_table = TRtfTable {};
    }

    // A control word of a row's or cell's definition; false when w is none.
    bool TableWord(const WordInfo& info, std::string_view w, bool hasParam, int n)
    {
        if (info.kind == WordKind::Other)
            return false;
        TRtfControl control {std::string(w), hasParam, n};
        if (IsRtfColorWord(w)) {
            const bool known = hasParam && n > 0 && static_cast<size_t>(n) < m_colors.size()
                && m_colors[static_cast<size_t>(n)] != kAutoColor;
            control.Param = known ? static_cast<std::int32_t>(m_colors[static_cast<size_t>(n)]) : -1;
            control.HasParam = true;
        }
        switch (info.kind) {
        case WordKind::RowBorder:
            m_border = Border::Row;
            AddControl(m_rowFormat, std::move(control));
            return true;
        case WordKind::RowFormat:
            m_border = Border::None;
            AddControl(m_rowFormat, std::move(control));
            return true;
        case WordKind::CellBorder:
            m_border = Border::Cell;
            AddControl(m_cellFormat, std::move(control));
            return true;
        case WordKind::CellFormat:
            m_border = Border::None;
            AddControl(m_cellFormat, std::move(control));
            if (w == "cellx") {
                if (m_cellFormats.size() < kRtfMaxRowCells)
                    m_cellFormats.push_back(std::move(m_cellFormat));
                else
                    m_losses |= rlLargeTables;
                m_cellFormat.clear();
            }
            return true;
        case WordKind::BorderFormat:
            if (m_border == Border::Row)
                AddControl(m_rowFormat, std::move(control));
            else if (m_border == Border::Cell)
                AddControl(m_cellFormat, std::move(control));
            else if (m_border == Border::Paragraph)
                m_losses |= rlParagraphBorders;
            return true;
        case WordKind::ParagraphBorder:
            m_border = Border::Paragraph;
            m_losses |= rlParagraphBorders;
            return true;
        default:
            return false;
        }
    }

    void AddControl(std::vector<TRtfControl>& format, TRtfControl control)
    {
        // A definition of hundreds of words is no table a writer made; the
        // edge that ends a cell's is always kept.
        if (format.size() >= kMaxDefinitionWords && control.Word != "cellx") {
            m_losses |= rlLargeTables;
            return;
        }
        format.push_back(std::move(control));
    }

    void ControlWord()
    {
        size_t& i = m_pos;
        ++i;  // the backslash
        if (i >= m_data.size())
            return;
        const char c = m_data[i];
        if (!std::isalpha(static_cast<unsigned char>(c))) {
            ++i;
            ControlSymbol(c);
            return;
        }
        const size_t wordStart = i;
        while (i < m_data.size() && std::isalpha(static_cast<unsigned char>(m_data[i])) && i - wordStart < 32)
            ++i;
        const std::string_view word = m_data.substr(wordStart, i - wordStart);
        bool hasParam = false;
        long long param = 0;
        bool negative = false;
        if (i < m_data.size() && m_data[i] == '-' && i + 1 < m_data.size()
            && std::isdigit(static_cast<unsigned char>(m_data[i + 1]))) {
            negative = true;
            ++i;
        }
        int digits = 0;
        while (i < m_data.size() && std::isdigit(static_cast<unsigned char>(m_data[i]))) {
            if (digits < 10)
                param = param * 10 + (m_data[i] - '0');
            ++digits;
            ++i;
            hasParam = true;
        }
        if (negative)
            param = -param;
        if (i < m_data.size() && m_data[i] == ' ')
            ++i;
        Word(word, hasParam, static_cast<int>(std::clamp<long long>(param, -2147483647LL, 2147483647LL)));
    }

    void ControlSymbol(char c)
    {
        switch (c) {
        case '\'': {
            if (m_pos + 2 > m_data.size()) {
                m_pos = m_data.size();
                return;
            }
            const int hi = HexDigitValue(m_data[m_pos]);
            const int lo = HexDigitValue(m_data[m_pos + 1]);
            m_pos += 2;
            if (hi < 0 || lo < 0)
                return;
            TextByte(static_cast<unsigned char>(hi * 16 + lo));
            return;
        }
        case '\\':
        case '{':
        case '}':
            TextByte(static_cast<unsigned char>(c));
            return;
        case '~':
            Special(0x00A0);
            return;
        case '_':
            Special(0x2011);
            return;
        case '-':
            return;  // optional hyphen
        case '\r':
        case '\n':
            if (State().dest == Dest::Text && m_skipLeft == 0)
                EndParagraph();
            return;
        case '\t':
            Special('\t');
            return;
        default:
            return;
        }
    }

    // A character given by a control word; counts as one skipped character
    // after \uN.
    void Special(std::uint32_t cp)
    {
        if (m_skipLeft > 0) {
            --m_skipLeft;
            return;
        }
        EndPendingSurrogate();
        if (State().dest == Dest::Text)
            AppendCodePoint(cp);
    }

    void Word(std::string_view w, bool hasParam, int n)
    {
        // Any control word but a \uN or a \ucN, or a fallback character
        // being skipped, comes between the halves of a surrogate pair. A
        // writer that gives the high half no fallback and the low half one
        // writes "\uc0 \u55357\uc1 \u56832\'3f": the \uc1 stands between
        // the halves and belongs to the character.
        if (m_skipLeft == 0 && !(w == "u" && hasParam) && w != "uc")
            EndPendingSurrogate();
        GroupState& s = State();
        // Destinations.
        if (w == "fonttbl") {
            s.dest = Dest::FontTable;
            return;
        }
        if (w == "colortbl") {
            s.dest = Dest::ColorTable;
            m_red = m_green = m_blue = 0;
            m_colorSet = false;
            return;
        }
        if (w == "result" && s.inObject) {
            // An object's result: the text a reader without the object shows.
            s.dest = s.objectOuter;
            return;
        }
        if (w == "object") {
            s.inObject = true;
            s.objectOuter = s.dest;
        }
        if (IsSkippedDestination(w)) {
            FlushBytes();
            s.dest = Dest::Skip;
            m_losses |= DestinationLoss(w);
            return;
        }
        if (w == "bin") {
            // Raw binary data of the given length.
            FlushBytes();
            const size_t count = hasParam && n > 0 ? static_cast<size_t>(n) : 0;
            m_pos = std::min(m_data.size(), m_pos + count);
            return;
        }
        if (s.dest == Dest::FontTable || s.dest == Dest::FontEntry) {
            if (w == "f" && hasParam) {
                FinishFontEntryIfPending();
                m_fontNumber = n;
                m_fontDone = false;
                m_fontName.clear();
                m_fontBytes.clear();
                m_fonts[n];
            } else if (w == "fcharset" && m_fontNumber >= 0) {
                m_fonts[m_fontNumber].codePage = CodePageOfCharset(n);
            } else if (w == "cpg" && m_fontNumber >= 0) {
                m_fonts[m_fontNumber].codePage = n;
            } else if (w == "u" && hasParam && m_fontNumber >= 0) {
                FlushFontBytes();
                const std::uint32_t unit = static_cast<std::uint32_t>(n < 0 ? n + 65536 : n) & 0xFFFF;
                if (unit >= 0x20)
                    AppendUtf8(m_fontName, unit);
                m_skipLeft = s.uc;
            }
            return;
        }
        if (s.dest == Dest::ColorTable) {
            if (w == "red")
                m_red = static_cast<std::uint32_t>(std::clamp(n, 0, 255)), m_colorSet = true;
            else if (w == "green")
                m_green = static_cast<std::uint32_t>(std::clamp(n, 0, 255)), m_colorSet = true;
            else if (w == "blue")
                m_blue = static_cast<std::uint32_t>(std::clamp(n, 0, 255)), m_colorSet = true;
            return;
        }
        // Unicode characters and their fallbacks.
        if (w == "uc") {
            s.uc = std::clamp(n, 0, 16);
            return;
        }
        if (w == "u" && hasParam) {
            const std::uint32_t unit = static_cast<std::uint32_t>(n < 0 ? n + 65536 : n) & 0xFFFF;
            m_skipLeft = 0;
            // A surrogate pair is two neighbouring \uN (the first one's
            // fallback characters between them); a half without its
            // neighbour is no character and reads as U+FFFD.
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                EndPendingSurrogate();
                m_highSurrogate = unit;
            } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                if (m_highSurrogate)
                    AppendCodePointIfText(0x10000 + ((m_highSurrogate - 0xD800) << 10) + (unit - 0xDC00));
                else
                    AppendCodePointIfText(0xFFFD);
                m_highSurrogate = 0;
            } else {
                EndPendingSurrogate();
                AppendCodePointIfText(unit);
            }
            m_skipLeft = s.uc;
            return;
        }
        if (m_skipLeft > 0) {
            --m_skipLeft;
            return;
        }
        if (s.dest != Dest::Text)
            return;
        if (TextWord(w, hasParam, n))
            return;
        // Document settings. Bytes read so far keep the code page they came
        // under.
        if (w == "ansicpg" || w == "mac" || w == "pc" || w == "pca")
            FlushBytes();
        if (w == "ansicpg") {
            m_codePage = n > 0 ? n : 1252;
        } else if (w == "mac") {
            m_codePage = 10000;
        } else if (w == "pc") {
            m_codePage = 437;
        } else if (w == "pca") {
            m_codePage = 850;
        } else if (w == "deff") {
            m_defaultFont = n;
        }
        // Characters.
        else if (w == "par" || w == "sect" || w == "page") {
            EndParagraph();
        } else if (w == "line") {
            AppendCodePoint('\n');
        } else if (w == "tab") {
            AppendCodePoint('\t');
        } else if (w == "emdash") {
            AppendCodePoint(0x2014);
        } else if (w == "endash") {
            AppendCodePoint(0x2013);
        } else if (w == "bullet") {
            AppendCodePoint(0x2022);
        } else if (w == "lquote") {
            AppendCodePoint(0x2018);
        } else if (w == "rquote") {
            AppendCodePoint(0x2019);
        } else if (w == "ldblquote") {
            AppendCodePoint(0x201C);
        } else if (w == "rdblquote") {
            AppendCodePoint(0x201D);
        } else if (w == "emspace") {
            AppendCodePoint(0x2003);
        } else if (w == "enspace") {
            AppendCodePoint(0x2002);
        }
        // Character formatting.
        else {
            FlushBytes();
            const bool on = !hasParam || n != 0;
            if (w == "plain") {
                s.format = TRtfCharFormat {};
                s.font = -1;
            } else if (w == "b") {
                s.format.Bold = on;
            } else if (w == "i") {
                s.format.Italic = on;
            } else if (w == "ul" || w == "uld" || w == "uldb" || w == "ulw" || w == "uldash" || w == "ulth"
                || w == "ulwave") {
                s.format.Underline = on;
            } else if (w == "ulnone") {
                s.format.Underline = false;
            } else if (w == "strike") {
                s.format.StrikeOut = on;
            } else if (w == "fs" && hasParam) {
                s.format.HalfPoints = std::clamp(n, 2, 3276);
            } else if (w == "f" && hasParam) {
                s.font = n;
                const auto it = m_fonts.find(n);
                s.format.FontName = it != m_fonts.end() ? it->second.name : std::string();
            } else if (w == "cf") {
                if (n > 0 && static_cast<size_t>(n) < m_colors.size() && m_colors[static_cast<size_t>(n)] != kAutoColor) {
                    s.format.HasColor = true;
                    s.format.Color = m_colors[static_cast<size_t>(n)];
                } else {
                    s.format.HasColor = false;
                    s.format.Color = 0;
                }
            } else if (w == "ql") {
                m_align = TRtfAlign::Left;
            } else if (w == "qc") {
                m_align = TRtfAlign::Center;
            } else if (w == "qr") {
                m_align = TRtfAlign::Right;
            } else if (w == "qj") {
                m_align = TRtfAlign::Justify;
            }
        }
    }

    // Words of tables, of paragraph layout and of what the writer drops;
    // false for the others.
    bool TextWord(std::string_view w, bool hasParam, int n)
    {
        const WordInfo info = ClassifyWord(w);
        if (info.kind == WordKind::Lost || info.kind == WordKind::LostWhenOn) {
            if (info.kind == WordKind::Lost || !hasParam || n != 0)
                m_losses |= info.loss;
            // What the reader makes of it (a break, an underline) still counts.
            return false;
        }
        if (TableWord(info, w, hasParam, n))
            return true;
        if (w == "trowd") {
            m_rowFormat.clear();
            m_cellFormats.clear();
            m_cellFormat.clear();
            m_border = Border::None;
        } else if (w == "intbl") {
            m_inTable = true;
        } else if (w == "itap") {
            // The nesting depth of the paragraph: 0 outside tables, 1 in a
            // table, more in a table inside a cell.
            m_inTable = n > 0;
            if (n > 1)
                m_losses |= rlNestedTables;
        } else if (w == "cell") {
            EndCell();
        } else if (w == "row") {
            EndRow();
        } else if (w == "nestcell") {
            // A cell of a table inside a cell: its text stays, after a tab.
            m_losses |= rlNestedTables;
            Special('\t');
        } else if (w == "nestrow") {
            m_losses |= rlNestedTables;
            EndParagraph();
        } else if (w == "pard") {
            FlushBytes();
            m_align = TRtfAlign::Left;
            m_layout = TRtfParagraph {};
            m_inTable = false;
            m_border = Border::None;
        } else if (w == "sb") {
            m_layout.SpaceBefore = n;
        } else if (w == "sa") {
            m_layout.SpaceAfter = n;
        } else if (w == "li" || w == "lin") {
            m_layout.LeftIndent = n;
        } else if (w == "ri" || w == "rin") {
            m_layout.RightIndent = n;
        } else if (w == "fi") {
            m_layout.FirstIndent = n;
        } else if (w == "sl") {
            m_layout.LineSpacing = n;
        } else if (w == "slmult") {
            m_layout.LineMultiple = !hasParam || n != 0;
        } else {
            return false;
        }
        return true;
    }

    void AppendCodePointIfText(std::uint32_t cp)
    {
        if (State().dest == Dest::Text)
            AppendCodePoint(cp);
    }

    // A high surrogate whose low half did not come next: U+FFFD in its place.
    void EndPendingSurrogate()
    {
        if (!m_highSurrogate)
            return;
        m_highSurrogate = 0;
        AppendCodePointIfText(0xFFFD);
    }

    void FinishFontEntryIfPending()
    {
        if (m_fontNumber >= 0 && !m_fontDone)
            FinishFontEntry();
    }

    static constexpr std::uint32_t kAutoColor = 0xFFFFFFFFu;

    std::string_view m_data;
    const std::atomic<bool>* m_stop = nullptr;
    size_t m_pos = 0;
    std::vector<GroupState> m_states;
    TRtfDocument m_doc;
    TRtfParagraph m_paragraph;
    TRtfAlign m_align = TRtfAlign::Left;
    std::string m_bytes;
    std::string m_text;
    CodePageDecoder m_decoder;
    int m_skipLeft = 0;
    std::uint32_t m_highSurrogate = 0;
    int m_codePage = 1252;
    int m_defaultFont = 0;
    std::map<int, FontInfo> m_fonts;
    int m_fontNumber = -1;
    bool m_fontDone = true;
    std::string m_fontName;
    std::string m_fontBytes;
    std::vector<std::uint32_t> m_colors;
    std::uint32_t m_red = 0, m_green = 0, m_blue = 0;
    bool m_colorSet = false;
    std::uint32_t m_losses = 0;

    // Tables: the paragraph's layout and place, the current definitions
    // (row, cells so far, the cell being defined), and what was read of the
    // cell, row and table.
    enum class Border { None, Row, Cell, Paragraph };
    static constexpr size_t kMaxDefinitionWords = 512;
    TRtfParagraph m_layout;
    bool m_inTable = false;
    Border m_border = Border::None;
    std::vector<TRtfControl> m_rowFormat;
    std::vector<std::vector<TRtfControl>> m_cellFormats;
    std::vector<TRtfControl> m_cellFormat;
    TRtfCell m_cell;
    bool m_cellOpen = false;
    TRtfRow m_row;
    TRtfTable m_table;
    size_t m_tableCells = 0;
};

} // namespace

TRtfDocument ReadRtf(std::string_view data, std::uint32_t* losses, const std::atomic<bool>* stop)
{
    if (losses)
        *losses = IsRtf(data) ? 0u : static_cast<std::uint32_t>(rlNotRtf);
    if (!IsRtf(data)) {
        TRtfDocument doc;
        size_t start = 0;
        while (start <= data.size()) {
            size_t end = data.find_first_of("\r\n", start);
            if (end == std::string_view::npos)
                end = data.size();
            TRtfParagraph p;
            // Text as the view holds it: well-formed UTF-8 without control
            // characters other than tabs.
            std::string line;
            for (char c : CodePageToUtf8(data.substr(start, end - start), 65001))
                if (static_cast<unsigned char>(c) >= 0x20 || c == '\t')
                    line += c;
            if (!line.empty())
                p.Runs.push_back(TRtfRun {line, TRtfCharFormat {}});
            if (end == data.size()) {
                if (!line.empty())
                    doc.Paragraphs.push_back(std::move(p));
                break;
            }
            doc.Paragraphs.push_back(std::move(p));
            start = end + (data.substr(end, 2) == "\r\n" ? 2 : 1);
        }
        return doc;
    }
    RtfReader reader(data, stop);
    TRtfDocument doc = reader.Read();
    if (losses)
        *losses = reader.Losses();
    return doc;
}
