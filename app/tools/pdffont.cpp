/*
 * Turns the fonts of a PDF document into text and advance widths for each code of a shown string.
 * TPdfFont::Load sends a font down a simple or a composite path by its /Subtype. A simple font
 * fills 256-entry tables of text and width, in this order: base encoding, the program's own
 * encoding, /Differences, /ToUnicode, then /Widths or the standard widths, each step overriding
 * the one before. A composite font keeps two TPdfCMap maps, one that splits bytes into codes and
 * one that gives their text, plus CID widths from /W. Decode then walks a string's bytes through
 * these tables; TPdfCMap::Parse must run before CodeLength or Lookup find anything.
 */
#include "pdffont.h"

#include "pdfdocument.h"

#include <algorithm>

namespace {

// A character map or an embedded font program is read up to this size.
constexpr std::size_t kMaxProgram = 4u << 20;
// The widths and characters a font may list; beyond, entries are dropped.
constexpr std::size_t kMaxEntries = 1u << 20;

// Codes of different byte lengths stay apart: <41> is Key(0x41, 1) = 0x100000041 and <0041> is
// Key(0x41, 2) = 0x200000041.
std::uint64_t Key(std::uint32_t code, std::size_t length) { return std::uint64_t(length) << 32 | code; }

// Reads the bytes as one big-endian number, so 0x01 0x02 gives 0x0102; callers keep to four bytes,
// since more would shift the first bytes out of the 32 bits.
std::uint32_t BigEndian(std::string_view bytes)
{
    std::uint32_t v = 0;
    for (unsigned char c : bytes)
        v = v << 8 | c;
    return v;
}

// The characters of UTF-16BE bytes, surrogate pairs joined; a single byte
// stands for itself.
std::u32string Utf16Be(std::string_view bytes)
{
    std::u32string text;
    if (bytes.size() == 1) {
        text += static_cast<unsigned char>(bytes[0]);
        return text;
    }
    // Bytes are read two at a time and a trailing odd byte is dropped. A high surrogate followed
    // by a low one is joined: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. An
    // unpaired surrogate is kept as it stands.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        char32_t u = static_cast<unsigned char>(bytes[i]) << 8 | static_cast<unsigned char>(bytes[i + 1]);
        if (u >= 0xD800 && u < 0xDC00 && i + 3 < bytes.size()) {
            const char32_t low = static_cast<unsigned char>(bytes[i + 2]) << 8 | static_cast<unsigned char>(bytes[i + 3]);
            if (low >= 0xDC00 && low < 0xE000) {
                u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        text += u;
    }
    return text;
}

// The characters a bfchar or bfrange destination names: UTF-16BE bytes, or
// a glyph name.
std::u32string Destination(const TPdfObject& o)
{
    if (o.IsString())
        return Utf16Be(o.Text);
    if (o.IsName())
        return PdfGlyphNameText(o.Text);
    // Any other kind of destination gives no text; bfchar stores that as an empty entry and
    // bfrange skips it.
    return {};
}

// Drops a subset tag of six characters and '+', so "ABCDEF+Courier" becomes "Courier"; a name of
// seven characters or fewer is left alone.
std::string_view Stripped(std::string_view baseFont)
{
    if (baseFont.size() > 7 && baseFont[6] == '+')
        baseFont.remove_prefix(7);
    return baseFont;
}

// The encoding that an embedded Type 1 font program carries in its clear
// text ("dup 12 /fi put" lines before eexec), or none.
bool BuiltinType1Encoding(std::string_view program, std::array<std::string, 256>& names)
{
    // Only the clear text before eexec is searched for dup lines.
    const std::size_t eexec = program.find("eexec");
    if (eexec != std::string_view::npos)
        program = program.substr(0, eexec);
    const std::size_t at = program.find("/Encoding");
    if (at == std::string_view::npos)
        return false;
    // The lexer starts just past the nine characters of "/Encoding".
    TPdfLexer lexer(program, at + 9);
    std::vector<TPdfObject> last;
    bool any = false;
    TPdfObject o;
    while (ParsePdfObject(lexer, o, false)) {
        // StandardEncoding means the program names the standard encoding instead of listing codes,
        // and readonly or def ends the definition, so reading stops at any of them.
        if (o.IsKeyword("StandardEncoding") || o.IsKeyword("readonly") || o.IsKeyword("def"))
            break;
        // The last four objects are kept so that, when put arrives, "dup 12 /fi put" shows as dup,
        // number, name, and names[12] becomes "fi". Codes outside 0..255 are ignored.
        if (o.IsKeyword("put") && last.size() >= 3 && last[last.size() - 3].IsKeyword("dup")
            && last[last.size() - 2].IsNumber() && last.back().IsName()) {
            const std::int64_t code = last[last.size() - 2].Int(-1);
            if (code >= 0 && code < 256) {
                names[static_cast<std::size_t>(code)] = last.back().Text;
                any = true;
            }
        }
        last.push_back(o);
        if (last.size() > 4)
            last.erase(last.begin());
    }
    return any;
}

// The characters of a glyph name in a font; the dingbats font's names
// ("a12") are its own.
std::u32string GlyphText(std::string_view name, bool dingbats)
{
    // Dingbat names are tried first only for the ZapfDingbats font; a name not found there falls
    // back to the glyph list.
    if (dingbats)
        if (const char32_t c = PdfDingbatGlyphToUnicode(name))
            return std::u32string(1, c);
    return PdfGlyphNameText(name);
}

} // namespace

// Operands pile up until a keyword arrives. The three end keywords consume them, and every keyword
// then clears them, so begin keywords and the counts before blocks leave nothing behind.
void TPdfCMap::Parse(std::string_view program)
{
    TPdfLexer lexer(program);
    std::vector<TPdfObject> operands;
    TPdfObject o;
    while (ParsePdfObject(lexer, o, false)) {
        if (o.Kind != TPdfObject::TKind::Keyword) {
            if (operands.size() < kMaxEntries)
                operands.push_back(std::move(o));
            continue;
        }
        if (o.Text == "endcodespacerange") {
            // Operands come in low/high pairs; a pair of unequal lengths, or one that is empty or
            // longer than four bytes, is dropped.
            for (std::size_t i = 0; i + 1 < operands.size(); i += 2) {
                const TPdfObject& low = operands[i];
                const TPdfObject& high = operands[i + 1];
                if (low.IsString() && high.IsString() && low.Text.size() == high.Text.size() && !low.Text.empty()
                    && low.Text.size() <= 4)
                    m_codeSpace.push_back({BigEndian(low.Text), BigEndian(high.Text), low.Text.size()});
            }
        } else if (o.Text == "endbfchar") {
            // A later bfchar for the same code and length replaces an earlier one.
            for (std::size_t i = 0; i + 1 < operands.size(); i += 2) {
                const TPdfObject& code = operands[i];
                if (code.IsString() && !code.Text.empty() && code.Text.size() <= 4 && m_chars.size() < kMaxEntries)
                    m_chars[Key(BigEndian(code.Text), code.Text.size())] = Destination(operands[i + 1]);
            }
        } else if (o.Text == "endbfrange") {
            // Operands come in low, high, destination triples; a reversed range or one with ends
            // of different lengths is skipped.
            for (std::size_t i = 0; i + 2 < operands.size(); i += 3) {
                const TPdfObject& low = operands[i];
                const TPdfObject& high = operands[i + 1];
                const TPdfObject& dst = operands[i + 2];
                if (!low.IsString() || !high.IsString() || low.Text.empty() || low.Text.size() > 4
                    || low.Text.size() != high.Text.size() || BigEndian(low.Text) > BigEndian(high.Text))
                    continue;
                TRange r {BigEndian(low.Text), BigEndian(high.Text), low.Text.size(), {}, {}};
                // An array destination gives one text per code, in order; any other destination is
                // the text of Low, and later codes add their offset to its last character.
                if (dst.IsArray()) {
                    for (const TPdfObject& d : dst.Elements())
                        r.Each.push_back(Destination(d));
                } else {
                    r.First = Destination(dst);
                    // A range whose first text is empty is skipped, so Lookup can always take
                    // First.back().
                    if (r.First.empty())
                        continue;
                }
                if (m_ranges.size() < kMaxEntries)
                    m_ranges.push_back(std::move(r));
            }
        }
        operands.clear();
    }
    // Sorted by Low for the binary search in Lookup.
    std::sort(m_ranges.begin(), m_ranges.end(), [](const TRange& a, const TRange& b) { return a.Low < b.Low; });
}

std::size_t TPdfCMap::CodeLength(std::string_view bytes) const
{
    // The shortest length whose code space holds every byte wins. With a space <8140> <9FFC> and
    // bytes 0x85 0x60: no one-byte space exists, and at length two 0x85 lies in 0x81..0x9F and
    // 0x60 in 0x40..0xFC, so the result is 2.
    for (std::size_t length = 1; length <= 4 && length <= bytes.size(); ++length) {
        for (const TCodeSpace& s : m_codeSpace) {
            if (s.Length != length)
                continue;
            // Each byte lies between the bytes of the range's ends.
            bool inside = true;
            for (std::size_t k = 0; k < length && inside; ++k) {
                const unsigned shift = static_cast<unsigned>(8 * (length - 1 - k));
                const unsigned b = static_cast<unsigned char>(bytes[k]);
                inside = b >= ((s.Low >> shift) & 0xFF) && b <= ((s.High >> shift) & 0xFF);
            }
            if (inside)
                return length;
        }
    }
    // Bytes in no space take the shortest length of any space, but no more than the bytes left and
    // at least one; with no code space at all the result is one byte.
    std::size_t shortest = 4;
    for (const TCodeSpace& s : m_codeSpace)
        shortest = std::min(shortest, s.Length);
    return m_codeSpace.empty() ? 1 : std::min(shortest, std::max<std::size_t>(bytes.size(), 1));
}

// Exact bfchar entries win over ranges.
const std::u32string* TPdfCMap::Lookup(std::uint32_t code, std::size_t length) const
{
    if (const auto it = m_chars.find(Key(code, length)); it != m_chars.end())
        return &it->second;
    // upper_bound finds the first range that starts above code, so stepping back visits the ranges
    // that start at or below it, nearest first.
    auto it = std::upper_bound(m_ranges.begin(), m_ranges.end(), code, [](std::uint32_t c, const TRange& r) { return c < r.Low; });
    // Ranges do not overlap in a sound map; a few neighbours are looked at
    // for maps with codes of several lengths.
    for (int tries = 0; tries < 4 && it != m_ranges.begin(); ++tries) {
        --it;
        if (it->Length != length || code > it->High)
            continue;
        // For a range <20> <7E> whose first text is "A", code 0x22 gives offset 2 and the text
        // "C".
        const std::uint32_t offset = code - it->Low;
        if (!it->Each.empty())
            return offset < it->Each.size() ? &it->Each[offset] : nullptr;
        // Texts built from a range's first text are stored in m_made under the code's key, so each
        // code's text is built once and later calls return the stored string.
        const std::uint64_t key = Key(code, length);
        if (const auto made = m_made.find(key); made != m_made.end())
            return &made->second;
        std::u32string text = it->First;
        text.back() += offset;
        return &m_made.emplace(key, std::move(text)).first->second;
    }
    return nullptr;
}

// Builds one font on the first call and hands that same font to every caller. Each code gets its
// PDFDoc character, if it has one, and a width of half the font size.
std::shared_ptr<const TPdfFont> TPdfFont::Fallback()
{
    static const std::shared_ptr<const TPdfFont> font = [] {
        auto f = std::shared_ptr<TPdfFont>(new TPdfFont);
        const TPdfEncoding& doc = PdfEncoding(TPdfEncodingName::PdfDoc);
        for (int c = 0; c < 256; ++c) {
            if (doc[c])
                f->m_text[c] = std::u32string(1, doc[c]);
            f->m_width[c] = 0.5;
        }
        return f;
    }();
    return font;
}

// Only Type0 is composite; every other subtype, a missing one included, is read as a simple font.
std::shared_ptr<const TPdfFont> TPdfFont::Load(const TPdfObject& dict, const TPdfDocument& document)
{
    auto font = std::shared_ptr<TPdfFont>(new TPdfFont);
    if (document.Resolve(dict.Get("Subtype")).IsName("Type0"))
        font->LoadComposite(dict, document);
    else
        font->LoadSimple(dict, document);
    return font;
}

void TPdfFont::LoadSimple(const TPdfObject& dict, const TPdfDocument& document)
{
    const std::string subtype = document.Resolve(dict.Get("Subtype")).Text;
    const std::string_view baseFont = Stripped(document.Resolve(dict.Get("BaseFont")).Text);
    const TPdfObject& descriptor = document.Resolve(dict.Get("FontDescriptor"));
    // The flag of value 4 in /Flags marks a symbolic font. It only matters for a TrueType font
    // with no named encoding, which then takes PDFDoc instead of WinAnsi.
    const bool symbolic = (descriptor.Get("Flags").Int(0) & 4) != 0;

    // The base encoding: named by the font, else the font program's own.
    const TPdfObject& encoding = document.Resolve(dict.Get("Encoding"));
    // The name comes from /Encoding itself or from its dictionary's /BaseEncoding. When there is
    // neither, the name is empty and the standard font, the subtype or the font program chooses.
    std::string baseName = encoding.IsName() ? encoding.Text : document.Resolve(encoding.Get("BaseEncoding")).Text;
    const TPdfStandardFont standard = PdfStandardFont(baseFont);
    const bool dingbats = standard == TPdfStandardFont::ZapfDingbats;
    const TPdfEncoding* base = nullptr;
    if (baseName == "WinAnsiEncoding")
        base = &PdfEncoding(TPdfEncodingName::WinAnsi);
    else if (baseName == "MacRomanEncoding")
        base = &PdfEncoding(TPdfEncodingName::MacRoman);
    else if (baseName == "StandardEncoding")
        base = &PdfEncoding(TPdfEncodingName::Standard);
    else if (standard == TPdfStandardFont::Symbol)
        base = &PdfEncoding(TPdfEncodingName::Symbol);
    else if (dingbats)
        base = &PdfEncoding(TPdfEncodingName::ZapfDingbats);
    else if (subtype == "TrueType")
        base = &PdfEncoding(symbolic ? TPdfEncodingName::PdfDoc : TPdfEncodingName::WinAnsi);
    else
        base = &PdfEncoding(TPdfEncodingName::Standard);
    for (int c = 0; c < 256; ++c)
        m_text[c] = (*base)[c] ? std::u32string(1, (*base)[c]) : std::u32string();

    // Used only when no base encoding is named and the font is not TrueType. The names found
    // override the base table, and .notdef leaves a code as it was.
    if (baseName.empty() && subtype != "TrueType") {
        // A Type 1 program's own encoding (TeX's fonts carry theirs).
        std::array<std::string, 256> names;
        std::string program;
        const TPdfObject& file = descriptor.Get("FontFile");
        if (!file.IsNull() && document.StreamBytes(file, kMaxProgram, program) && BuiltinType1Encoding(program, names))
            for (int c = 0; c < 256; ++c)
                if (!names[c].empty() && names[c] != ".notdef")
                    m_text[c] = GlyphText(names[c], dingbats);
    }

    // The differences from the base encoding: a code, then the glyph names
    // of it and the codes after it.
    std::int64_t code = -1;
    // For example [32 /space /exclam 65 /A] sets 32 to space, 33 to exclam and 65 to A. Names
    // before any number, or beyond 255, are skipped.
    for (const TPdfObject& d : document.Resolve(encoding.Get("Differences")).Elements()) {
        const TPdfObject& e = document.Resolve(d);
        if (e.IsNumber()) {
            code = e.Int(-1);
        } else if (e.IsName() && code >= 0 && code < 256) {
            m_text[static_cast<std::size_t>(code)] = GlyphText(e.Text, dingbats);
            ++code;
        }
    }

    // The glyph each code draws, as the character its name stands for: a
    // standard font's width is that glyph's, whatever /ToUnicode says the
    // code means.
    std::array<char32_t, 256> glyphs {};
    // The glyphs are taken before /ToUnicode overrides m_text, so the standard widths below follow
    // the glyph that is drawn.
    for (int c = 0; c < 256; ++c)
        glyphs[c] = m_text[c].empty() ? 0 : m_text[c][0];

    std::string program;
    const TPdfObject& toUnicode = dict.Get("ToUnicode");
    if (!toUnicode.IsNull() && document.StreamBytes(toUnicode, kMaxProgram, program)) {
        TPdfCMap map;
        map.Parse(program);
        // A simple font's codes are single bytes; some writers give them
        // in two (<00ad>, with a code space of <0000> <FFFF>).
        for (std::uint32_t c = 0; c < 256; ++c) {
            const std::u32string* text = map.Lookup(c, 1);
            if (!text)
                text = map.Lookup(c, 2);
            if (text)
                m_text[c] = *text;
        }
    }

    // Widths in thousandths of the size, or in glyph units scaled by the
    // font matrix for a Type 3 font.
    double scale = 0.001;
    // A Type 3 font's widths are in glyph units, and the first element of /FontMatrix scales them,
    // for example 0.01 for a 100-unit grid.
    if (subtype == "Type3") {
        const TPdfArray& matrix = document.Resolve(dict.Get("FontMatrix")).Elements();
        if (!matrix.empty() && document.Resolve(matrix[0]).IsNumber())
            scale = document.Resolve(matrix[0]).Number;
    }
    const TPdfObject& widths = document.Resolve(dict.Get("Widths"));
    // FirstChar 32 means /Widths[0] belongs to code 32, so code 65 reads /Widths[33]. Codes before
    // it or past the array's end take /MissingWidth, or 0 if that is not a number.
    const std::int64_t first = dict.Get("FirstChar").Int(0);
    const double missing = descriptor.Get("MissingWidth").IsNumber() ? descriptor.Get("MissingWidth").Number : 0;
    for (int c = 0; c < 256; ++c) {
        if (widths.IsArray()) {
            const std::int64_t i = c - first;
            const TPdfArray& w = widths.Elements();
            const TPdfObject& value = i >= 0 && i < static_cast<std::int64_t>(w.size()) ? document.Resolve(w[static_cast<std::size_t>(i)]) : PdfNull();
            m_width[c] = (value.IsNumber() ? value.Number : missing) * scale;
        } else {
            // The standard fonts may leave out their widths: the widths of
            // the glyphs are known. A code whose glyph has no name we know
            // goes by the character /ToUnicode gives it.
            const char32_t glyph = glyphs[c] ? glyphs[c] : (m_text[c].empty() ? 0 : m_text[c][0]);
            m_width[c] = PdfStandardWidth(standard, glyph) / 1000.0;
        }
    }
}

void TPdfFont::LoadComposite(const TPdfObject& dict, const TPdfDocument& document)
{
    // Set first, so Decode takes the multi-byte path even when no encoding or widths load.
    m_composite = true;
    const TPdfObject& encoding = document.Resolve(dict.Get("Encoding"));
    if (encoding.IsName()) {
        const std::string& name = encoding.Text;
        // Identity names keep the default of two-byte codes. A name containing UCS2 or UTF16 marks
        // the codes as Unicode values, which Decode falls back on when /ToUnicode has no entry.
        m_identity = name == "Identity-H" || name == "Identity-V";
        m_unicodeCodes = name.find("UCS2") != std::string::npos || name.find("UTF16") != std::string::npos;
    } else if (document.IsStream(encoding)) {
        std::string program;
        if (document.StreamBytes(dict.Get("Encoding"), kMaxProgram, program))
            m_encoding.Parse(program);
        m_identity = false;
    }
    std::string program;
    const TPdfObject& toUnicode = dict.Get("ToUnicode");
    if (!toUnicode.IsNull() && document.StreamBytes(toUnicode, kMaxProgram, program))
        m_toUnicode.Parse(program);

    const TPdfArray& descendants = document.Resolve(dict.Get("DescendantFonts")).Elements();
    // Only the first descendant is read. With none, cidFont is null and every lookup below falls
    // back to its default.
    const TPdfObject& cidFont = descendants.empty() ? PdfNull() : document.Resolve(descendants[0]);
    const TPdfObject& dw = document.Resolve(cidFont.Get("DW"));
    // /DW defaults to 1000, the full font size.
    m_defaultWidth = (dw.IsNumber() ? dw.Number : 1000) / 1000.0;
    // [c [w1 w2 ...]] gives the widths of c, c + 1, ...; [c1 c2 w] one width
    // for c1 to c2.
    const TPdfArray& w = document.Resolve(cidFont.Get("W")).Elements();
    // [1 [500 600] 10 20 400] gives CID 1 a width of 0.5, CID 2 a width of 0.6, and CIDs 10..20 a
    // width of 0.4. A non-number where a start is expected is skipped, and an incomplete tail ends
    // the loop.
    for (std::size_t i = 0; i < w.size() && m_cidWidths.size() < kMaxEntries;) {
        const TPdfObject& a = document.Resolve(w[i]);
        if (!a.IsNumber()) {
            ++i;
            continue;
        }
        const std::int64_t c = a.Int(0);
        if (i + 1 < w.size() && document.Resolve(w[i + 1]).IsArray()) {
            std::int64_t cid = c;
            for (const TPdfObject& v : document.Resolve(w[i + 1]).Elements()) {
                const TPdfObject& width = document.Resolve(v);
                if (width.IsNumber() && cid >= 0 && m_cidWidths.size() < kMaxEntries)
                    m_cidWidths[static_cast<std::uint32_t>(cid)] = width.Number / 1000.0;
                ++cid;
            }
            i += 2;
        } else if (i + 2 < w.size()) {
            const std::int64_t last = document.Resolve(w[i + 1]).Int(-1);
            const TPdfObject& width = document.Resolve(w[i + 2]);
            if (width.IsNumber() && c >= 0 && last >= c && m_cidRanges.size() < kMaxEntries)
                m_cidRanges.push_back({static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(last), width.Number / 1000.0});
            i += 3;
        } else {
            break;
        }
    }
}

// Single widths from /W are checked first, then ranges in /W order with the first match winning,
// then /DW.
double TPdfFont::CompositeWidth(std::uint32_t cid) const
{
    if (const auto it = m_cidWidths.find(cid); it != m_cidWidths.end())
        return it->second;
    for (const TCidRange& r : m_cidRanges)
        if (cid >= r.First && cid <= r.Last)
            return r.Width;
    return m_defaultWidth;
}

void TPdfFont::Decode(std::string_view bytes, std::vector<TPdfChar>& out) const
{
    // A simple font reads each byte as one code, and only byte 32 is marked as a word space.
    if (!m_composite) {
        for (unsigned char c : bytes)
            out.push_back({m_text[c], m_width[c], c == 32});
        return;
    }
    for (std::size_t i = 0; i < bytes.size();) {
        const std::string_view rest = bytes.substr(i);
        // Codes are two bytes unless a code space says otherwise. The encoding CMap's spaces come
        // first; /ToUnicode's are used only when the named encoding is neither Identity nor
        // Unicode.
        std::size_t length = 2;
        if (m_encoding.HasCodeSpace())
            length = m_encoding.CodeLength(rest);
        else if (!m_identity && !m_unicodeCodes && m_toUnicode.HasCodeSpace())
            length = m_toUnicode.CodeLength(rest);
        // A code cut short at the string's end takes the bytes that are left, and CodeLength gives
        // at least one, so the loop always advances.
        length = std::min(length, rest.size());
        const std::uint32_t code = BigEndian(rest.substr(0, length));
        i += length;
        TPdfChar ch;
        if (const std::u32string* text = m_toUnicode.Lookup(code, length)) {
            ch.Text = *text;
        } else if (m_unicodeCodes && code > 0 && (code < 0xD800 || code > 0xDFFF)) {
            auto it = m_unicodeOfCode.find(code);
            if (it == m_unicodeOfCode.end())
                it = m_unicodeOfCode.emplace(code, std::u32string(1, static_cast<char32_t>(code))).first;
            ch.Text = it->second;
        }
        // The code itself is taken as the CID when its width is looked up.
        ch.Width = CompositeWidth(code);
        ch.WordSpace = length == 1 && code == 32;
        out.push_back(ch);
    }
}
