// Rich Text Format: a reader that turns a document into paragraphs of
// formatted runs and tables of such paragraphs, and a writer that turns them
// back into RTF. Character formatting (font, size, bold, italic, underline,
// strike-out, colour), paragraph alignment, spacing and indents, tabs, line
// breaks and tables with their row and cell definitions (widths, borders,
// padding, shading, merges) are kept; pictures, objects and other groups the
// reader does not know are skipped without breaking the text, and the reader
// says which kinds of content a written copy would lose. Text is UTF-8;
// "\'hh" bytes are decoded under the code page of the document or of the
// current font's character set, "\uN" as Unicode.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct TRtfCharFormat {
    std::string FontName;     // empty: the reader's default font
    int HalfPoints = 24;      // \fsN
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool StrikeOut = false;
    bool HasColor = false;    // false: the automatic (window text) colour
    std::uint32_t Color = 0;  // 0x00RRGGBB when HasColor
    bool operator==(const TRtfCharFormat&) const = default;
};

struct TRtfRun {
    // UTF-8 text; '\t' a tab, '\n' a line break inside the paragraph.
    std::string Text;
    TRtfCharFormat Format;
    bool operator==(const TRtfRun&) const = default;
};

enum class TRtfAlign { Left, Center, Right, Justify };

struct TRtfParagraph {
    std::vector<TRtfRun> Runs;
    TRtfAlign Align = TRtfAlign::Left;
    // Spacing and indents in twips (1/1440 inch): \sbN, \saN, \liN, \riN,
    // \fiN. LineSpacing is \slN (0: single); with LineMultiple (\slmult1) it
    // counts in 240ths of a line, otherwise a positive value is a minimum and
    // a negative one an exact height.
    int SpaceBefore = 0;
    int SpaceAfter = 0;
    int LeftIndent = 0;
    int RightIndent = 0;
    int FirstIndent = 0;
    int LineSpacing = 0;
    bool LineMultiple = false;
    bool operator==(const TRtfParagraph&) const = default;
    std::string Text() const;
};

// One control word of a table row's or cell's definition, kept as read so
// that it is written back as it was. Words that name a colour (\brdrcfN,
// \clcbpatN, ...) hold the colour itself, 0x00RRGGBB, or -1 for the
// automatic colour, since the writer numbers its own colour table.
struct TRtfControl {
    std::string Word;
    bool HasParam = false;
    std::int32_t Param = 0;
    bool operator==(const TRtfControl&) const = default;
};

struct TRtfCell {
    // The cell's definition in order, ending with its right edge \cellxN.
    std::vector<TRtfControl> Format;
    std::vector<TRtfParagraph> Paragraphs;
    bool operator==(const TRtfCell&) const = default;
    // The right edge in twips from the left margin (the \cellx).
    int RightEdge() const;
};

struct TRtfRow {
    // The row's own definition in order (\trgaph, \trleft, \trql,
    // \trbrdrt with its border words, \trpaddl, ...).
    std::vector<TRtfControl> Format;
    std::vector<TRtfCell> Cells;
    bool operator==(const TRtfRow&) const = default;
};

struct TRtfTable {
    // The table stands before paragraph Before of the document (after the
    // last one when Before is the number of paragraphs).
    std::size_t Before = 0;
    std::vector<TRtfRow> Rows;
    bool operator==(const TRtfTable&) const = default;
};

struct TRtfDocument {
    // The paragraphs outside tables, in order.
    std::vector<TRtfParagraph> Paragraphs;
    // The tables, in order of their places among the paragraphs.
    std::vector<TRtfTable> Tables;
    // The paragraphs' texts joined with '\n'; a table gives a line per row,
    // its cells' texts joined by tabs.
    std::string PlainText() const;
    bool operator==(const TRtfDocument&) const = default;
};

// Kinds of content that a document read from RTF holds and that writing it
// back would lose (ReadRtf's losses).
enum TRtfLoss : std::uint32_t {
    rlNotRtf = 1u << 0,           // the data was no RTF (plain text)
    rlPictures = 1u << 1,         // pictures and drawings
    rlObjects = 1u << 2,          // embedded objects
    rlFields = 1u << 3,           // fields (their shown text is kept)
    rlHeadersFooters = 1u << 4,
    rlNotes = 1u << 5,            // footnotes and endnotes
    rlComments = 1u << 6,
    rlProperties = 1u << 7,       // document properties (\info, ...)
    rlStyles = 1u << 8,           // the style sheet and styles of paragraphs
    rlLists = 1u << 9,            // list numbering (its shown text is kept)
    rlPageLayout = 1u << 10,      // paper size, margins, page and section breaks
    rlTabStops = 1u << 11,
    rlParagraphBorders = 1u << 12,  // borders and shading of paragraphs
    rlCharFormat = 1u << 13,      // other character formatting
    rlBookmarks = 1u << 14,
    rlRevisions = 1u << 15,       // tracked changes
    rlNestedTables = 1u << 16,    // tables inside table cells (their text is kept)
    rlLargeTables = 1u << 17,     // table parts beyond the reader's limits (text kept)
    rlDamaged = 1u << 18,         // data past damage the reader stopped at
};

// True when the data starts (after blanks) with "{\rtf".
bool IsRtf(std::string_view data);
// Limits of the reader: cells in one table row (more are read as tabs in the
// row's last cell) and cells in all tables of a document (the rows beyond are
// read as paragraphs, their cells' texts joined by tabs).
constexpr std::size_t kRtfMaxRowCells = 256;
constexpr std::size_t kRtfMaxTableCells = 20000;

// Reads an RTF document. Data that is no RTF is taken as plain UTF-8 text,
// one paragraph per line, as a rich edit loads it. Damaged RTF (unbalanced
// groups, cut-off escapes) gives the text read up to the damage. When losses
// is given it receives the TRtfLoss bits of what writing the document back
// would lose (0 when WriteRtf gives the same content back).
// A reader on a worker thread may be stopped through stop: it then ends soon
// with a part of the document, which the caller drops.
TRtfDocument ReadRtf(std::string_view data, std::uint32_t* losses = nullptr, const std::atomic<bool>* stop = nullptr);
// Writes a document as RTF that ReadRtf reads back equal: adjacent runs of
// one format are merged and empty runs dropped, nothing else changes.
std::string WriteRtf(const TRtfDocument& document);
// The document as the writer puts it: adjacent equal-format runs merged and
// empty runs dropped; tables in order, each before an existing paragraph or
// at the end, adjacent ones joined (nothing separates them in RTF), rows
// without cells dropped; every cell has a paragraph and a right edge.
TRtfDocument NormalizeRtf(const TRtfDocument& document);
// The tables of a document of that many paragraphs, normalized alike.
std::vector<TRtfTable> NormalizeRtfTables(const std::vector<TRtfTable>& tables, std::size_t paragraphs);
// Bytes in a Windows code page (1252, 936, ...) to UTF-8; unmappable bytes
// become U+FFFD. Code page 65001 is UTF-8 itself.
std::string CodePageToUtf8(std::string_view bytes, int codePage);
