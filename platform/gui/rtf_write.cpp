// The RTF writer: a document of paragraphs and tables as RTF that the reader
// in rtf.cpp reads back equal.
#include "rtf.h"
#include "rtf_p.h"

#include <algorithm>
#include <string>
#include <utility>

namespace {

// Decodes one UTF-8 sequence at s[i]; advances i. Bad bytes give U+FFFD.
std::uint32_t NextCodePoint(const std::string& s, size_t& i)
{
    // The length comes from the lead byte alone: 0xxxxxxx gives 1, 110xxxxx 2, 1110xxxx 3,
    // 11110xxx 4; continuation bytes and bytes from 0xF8 up give 0.
    const unsigned char c = static_cast<unsigned char>(s[i]);
    int len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    // A bad lead byte or a sequence cut off at the end of s advances one byte, so each remaining
    // byte is decoded on its own.
    if (len == 0 || i + static_cast<size_t>(len) > s.size()) {
        ++i;
        return 0xFFFD;
    }
    std::uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; k < len; ++k) {
        const unsigned char d = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
        if ((d & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (d & 0x3F);
    }
    i += static_cast<size_t>(len);
    return cp;
}

void WriteUnit(std::string& out, std::uint32_t unit)
{
    const int signedUnit = unit >= 0x8000 ? static_cast<int>(unit) - 65536 : static_cast<int>(unit);
    out += "\\u" + std::to_string(signedUnit) + "?";
}

void WriteText(std::string& out, const std::string& text)
{
    size_t i = 0;
    while (i < text.size()) {
        const std::uint32_t cp = NextCodePoint(text, i);
        if (cp == '\\' || cp == '{' || cp == '}') {
            out += '\\';
            out += static_cast<char>(cp);
        } else if (cp == '\t') {
            out += "\\tab ";
        } else if (cp == '\n') {
            out += "\\line ";
        } else if (cp < 0x20) {
            continue;
        } else if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x10000) {
            WriteUnit(out, cp);
        } else {
            // Code points above U+FFFF go as a surrogate pair: U+1F600 gives v = 0xF600, then
            // 0xD83D and 0xDE00.
            const std::uint32_t v = cp - 0x10000;
            WriteUnit(out, 0xD800 + (v >> 10));
            WriteUnit(out, 0xDC00 + (v & 0x3FF));
        }
    }
}

} // namespace

std::string WriteRtf(const TRtfDocument& input)
{
    // Normalizing first gives merged runs, tables in range and every cell a paragraph and a right
    // edge, which the loops below rely on.
    const TRtfDocument document = NormalizeRtf(input);
    std::vector<std::string> fonts;
    std::vector<std::uint32_t> colors;
    // Font numbers are given in order of first use, the empty default name included.
    auto fontIndex = [&](const std::string& name) {
        const auto it = std::find(fonts.begin(), fonts.end(), name);
        if (it != fonts.end())
            return static_cast<int>(it - fonts.begin());
        fonts.push_back(name);
        return static_cast<int>(fonts.size()) - 1;
    };
    // Colour numbers start at 1, since entry 0 of the colour table is the automatic colour written
    // as the lone ";".
    auto colorIndex = [&](std::uint32_t color) {
        const auto it = std::find(colors.begin(), colors.end(), color);
        if (it != colors.end())
            return static_cast<int>(it - colors.begin()) + 1;
        colors.push_back(color);
        return static_cast<int>(colors.size());
    };
    std::string body;
    // \pard resets paragraph properties, so values left at zero can be omitted; each run is a
    // group, so its formatting ends with it.
    auto writeParagraph = [&](const TRtfParagraph& p, bool inTable) {
        body += inTable ? "\\pard\\intbl" : "\\pard";
        switch (p.Align) {
        case TRtfAlign::Left: body += "\\ql"; break;
        case TRtfAlign::Center: body += "\\qc"; break;
        case TRtfAlign::Right: body += "\\qr"; break;
        case TRtfAlign::Justify: body += "\\qj"; break;
        }
        const std::pair<const char*, int> layout[] = {{"sb", p.SpaceBefore}, {"sa", p.SpaceAfter},
            {"li", p.LeftIndent}, {"ri", p.RightIndent}, {"fi", p.FirstIndent}, {"sl", p.LineSpacing}};
        for (const auto& [word, value] : layout)
            if (value != 0)
                body += "\\" + std::string(word) + std::to_string(value);
        if (p.LineMultiple)
            body += "\\slmult1";
        body += ' ';
        for (const TRtfRun& r : p.Runs) {
            const TRtfCharFormat& f = r.Format;
            // \f and \fs are always written; the flags and colour only when set.
            body += "{\\f" + std::to_string(fontIndex(f.FontName)) + "\\fs" + std::to_string(f.HalfPoints);
            if (f.Bold)
                body += "\\b";
            if (f.Italic)
                body += "\\i";
            if (f.Underline)
                body += "\\ul";
            if (f.StrikeOut)
                body += "\\strike";
            if (f.HasColor)
                body += "\\cf" + std::to_string(colorIndex(f.Color & 0xFFFFFF));
            body += ' ';
            WriteText(body, r.Text);
            body += '}';
        }
    };
    auto writeControls = [&](const std::vector<TRtfControl>& format) {
        for (const TRtfControl& c : format) {
            body += '\\';
            body += c.Word;
            // A colour word's parameter is renumbered into the writer's colour table; -1
            // (automatic) becomes 0.
            if (IsRtfColorWord(c.Word))
                body += std::to_string(c.Param < 0 ? 0 : colorIndex(static_cast<std::uint32_t>(c.Param) & 0xFFFFFF));
            else if (c.HasParam)
                body += std::to_string(c.Param);
        }
    };
    // Each row is \trowd, the row's definition, each cell's definition ending in its \cellx, then
    // the cells' paragraphs, with \par between them and \cell after a cell's last.
    auto writeTable = [&](const TRtfTable& table) {
        for (const TRtfRow& row : table.Rows) {
            body += "\\trowd";
            writeControls(row.Format);
            for (const TRtfCell& cell : row.Cells)
                writeControls(cell.Format);
            body += "\r\n";
            for (const TRtfCell& cell : row.Cells)
                for (size_t k = 0; k < cell.Paragraphs.size(); ++k) {
                    writeParagraph(cell.Paragraphs[k], true);
                    body += k + 1 < cell.Paragraphs.size() ? "\\par\r\n" : "\\cell\r\n";
                }
            body += "\\row\r\n";
        }
    };
    size_t table = 0;
    // The loop runs one step past the last paragraph, so tables with Before equal to the paragraph
    // count are written at the end.
    for (size_t i = 0; i <= document.Paragraphs.size(); ++i) {
        for (; table < document.Tables.size() && document.Tables[table].Before == i; ++table)
            writeTable(document.Tables[table]);
        if (i == document.Paragraphs.size())
            break;
        writeParagraph(document.Paragraphs[i], false);
        body += "\\par\r\n";
    }
    std::string out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl";
    // An empty document still gets a font 0, so that \deff0 names a font.
    if (fonts.empty())
        fonts.push_back("");
    for (size_t i = 0; i < fonts.size(); ++i) {
        out += "{\\f" + std::to_string(i) + "\\fnil\\fcharset0 ";
        WriteText(out, fonts[i]);
        out += ";}";
    }
    out += "}\r\n{\\colortbl ;";
    for (std::uint32_t c : colors)
        out += "\\red" + std::to_string((c >> 16) & 0xFF) + "\\green" + std::to_string((c >> 8) & 0xFF) + "\\blue"
            + std::to_string(c & 0xFF) + ";";
    out += "}\r\n\\viewkind4\r\n";
    out += body;
    out += "}\r\n";
    return out;
}
