/*
 * Turns data that another program offers through an OLE data object into bytes for the hex editor.
 * TFormatEnum collects the object's readable format entries once. GetOLEData fetches a format
 * through that entry, and OLEMediumToBytes reads the fetched medium according to its format into a
 * TZAZByteString, either as a view into the medium's block or as a vector the string owns. When
 * several wanted formats are offered, ChooseOLEFormat narrows the list and SelectOLEFormat builds
 * a modal dialog in code. The format last chosen there is kept in g_lastChosenFormat and
 * preselected the next time.
 */
#include "hexedit/zazolepaste.h"

#include "hexedit/zazconv.h"
#include "hexedit/zazdataobj.h"
#include "hexedit/zazerrors.h"

#include "rtl/sysutils.h"
#include "win/memadvise.h"
#include "gui/forms.h"
#include "gui/stdctrls.h"

#include <algorithm>
#include <cstring>

namespace {

// Display names of the standard formats, by number.
constexpr const char* kStandardNames[] = {
    nullptr,
    "Text",
    "Bitmap Picture",
    "Metafile Picture",
    "Microsoft Symbolic Link (SYLK) data",
    "Software Arts' Data Interchange Format",
    "Tagged Image File Format (TIFF) Picture",
    "OEM Text",
    "Device Independent Bitmap Picture",
    "Color Palete",
    "Pen Data",
    "RIFF Audio Data",
    "Wave Audio",
    "Unicode Text",
    "Enhanced Metafile Picture",
    "File List",
    "Text Locale",
};

// The format the dialog preselects: the one chosen last, none at start.
CLIPFORMAT g_lastChosenFormat = 0;

// Reads four bytes as a little-endian value, whatever the host's byte order or alignment: bytes 01
// 02 03 04 give 0x04030201. The caller must make sure four bytes are readable.
std::uint32_t U32At(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void Append(std::vector<std::uint8_t>& out, const void* p, std::size_t n)
{
    const auto* b = static_cast<const std::uint8_t*>(p);
    out.insert(out.end(), b, b + n);
}

// A bitmap handle as a BMP file image: 24 bits a pixel, bottom-up rows.
std::vector<std::uint8_t> BitmapFileImage(HBITMAP bitmap)
{
    // A null handle, a failed query, or a zero or negative width or height gives no bytes.
    BITMAP info{};
    if (!bitmap || GetObject(bitmap, sizeof info, &info) == 0 || info.bmWidth <= 0 || info.bmHeight <= 0)
        return {};
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = info.bmWidth;
    bmi.bmiHeader.biHeight = info.bmHeight;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 24;
    // Each row is padded to a multiple of four bytes, as DIB rows require: a width of 5 pixels
    // needs 15 bytes, which (15 + 3) & ~3 rounds to 16.
    const std::size_t row = (static_cast<std::size_t>(info.bmWidth) * 3 + 3) & ~std::size_t{3};
    const std::size_t pixels = row * static_cast<std::size_t>(info.bmHeight);
    bmi.bmiHeader.biSizeImage = static_cast<DWORD>(pixels);
    std::vector<std::uint8_t> bits(pixels);
    HDC dc = CreateCompatibleDC(nullptr);
    // GetDIBits converts the bitmap into the 24-bit layout that bmi describes. The memory DC is
    // deleted before the result is checked, so it is released on both paths.
    const int lines = GetDIBits(dc, bitmap, 0, static_cast<UINT>(info.bmHeight), bits.data(), &bmi, DIB_RGB_COLORS);
    DeleteDC(dc);
    if (lines <= 0)
        return {};
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;  // "BM"
    // Pixel data starts right after the two headers; a 24-bit image has no colour table between
    // them.
    file.bfOffBits = sizeof file + sizeof(BITMAPINFOHEADER);
    file.bfSize = static_cast<DWORD>(file.bfOffBits + pixels);
    std::vector<std::uint8_t> out;
    Append(out, &file, sizeof file);
    Append(out, &bmi.bmiHeader, sizeof bmi.bmiHeader);
    Append(out, bits.data(), bits.size());
    return out;
}

std::vector<std::uint8_t> EnhMetaFileBytes(HENHMETAFILE mf)
{
    // The first call, with no buffer, asks for the size and the second fills the vector. A zero
    // size or a size mismatch gives no bytes.
    const UINT n = GetEnhMetaFileBits(mf, 0, nullptr);
    std::vector<std::uint8_t> out(n);
    if (n == 0 || GetEnhMetaFileBits(mf, n, out.data()) != n)
        return {};
    return out;
}

std::vector<std::uint8_t> MetaFilePictBytes(const std::uint8_t* block, std::uint64_t size)
{
    if (!block || size < sizeof(METAFILEPICT))
        return {};
    // The block holds a METAFILEPICT, and its metafile handle is what gets serialised. memcpy
    // reads the structure without depending on the block's alignment.
    METAFILEPICT picture;
    std::memcpy(&picture, block, sizeof picture);
    auto* mf = static_cast<HMETAFILE>(picture.hMF);
    const UINT n = GetMetaFileBitsEx(mf, 0, nullptr);
    std::vector<std::uint8_t> out(n);
    if (n == 0 || GetMetaFileBitsEx(mf, n, out.data()) != n)
        return {};
    return out;
}

// A logical palette record: version 0x0300, entry count, the entries.
std::vector<std::uint8_t> PaletteBytes(HPALETTE palette)
{
    // The count is capped at 256 entries, so it always fits the two bytes written after the
    // version.
    const UINT count = std::min<UINT>(GetPaletteEntries(palette, 0, 0, nullptr), 256);
    if (count == 0)
        return {};
    std::vector<PALETTEENTRY> entries(count);
    GetPaletteEntries(palette, 0, count, entries.data());
    // The version 0x0300 is stored little-endian as 00 03, followed by the count low byte first;
    // 16 entries give the header 00 03 10 00.
    std::vector<std::uint8_t> out = {0x00, 0x03, static_cast<std::uint8_t>(count & 0xFF),
                                     static_cast<std::uint8_t>(count >> 8)};
    for (const PALETTEENTRY& e : entries)
        out.insert(out.end(), {e.peRed, e.peGreen, e.peBlue, e.peFlags});
    return out;
}

} // namespace

// ====================================================================== offered formats

TFormatEnum::TFormatEnum(IDataObject* data)
{
    TComPtr<IEnumFORMATETC> formats;
    // Only entries readable with GetData are listed. A null object or a failed enumeration leaves
    // the list empty, so HasFormat is then false for every format.
    if (!data || FAILED(data->EnumFormatEtc(DATADIR_GET, formats.Out())) || !formats)
        return;
    FORMATETC entry;
    while (formats->Next(1, &entry, nullptr) == S_OK)
        m_entries.push_back(entry);
}

bool TFormatEnum::HasFormat(CLIPFORMAT format) const
{
    return std::any_of(m_entries.begin(), m_entries.end(), [format](const FORMATETC& e) { return e.cfFormat == format; });
}

FORMATETC TFormatEnum::GetFormatEtc(CLIPFORMAT format) const
{
    // When the object lists a format more than once, the first entry wins.
    for (const FORMATETC& e : m_entries)
        if (e.cfFormat == format)
            return e;
    FORMATETC none;
    std::memset(&none, 0xFF, sizeof none);
    return none;
}

HRESULT GetOLEData(IDataObject* data, CLIPFORMAT format, STGMEDIUM& medium)
{
    // The medium is zeroed first, so a format that is not offered leaves an empty medium behind.
    medium = STGMEDIUM{};
    const TFormatEnum offered(data);
    if (!offered.HasFormat(format))
        return E_FAIL;
    // The object's own entry is passed, so its aspect and medium types are ones the object
    // actually offers.
    const FORMATETC entry = offered.GetFormatEtc(format);
    return data->GetData(&entry, &medium);
}

// ====================================================================== bytes

void TZAZByteString::View(std::uint8_t* data, std::uint64_t size, bool writable)
{
    m_owned.clear();
    // A zero size gives a null pointer and a null pointer gives size 0, so m_data and m_size
    // always agree on emptiness. Any owned bytes are dropped.
    m_data = size ? data : nullptr;
    m_size = data ? size : 0;
    m_writable = writable;
}

void TZAZByteString::Own(std::vector<std::uint8_t> bytes)
{
    m_owned = std::move(bytes);
    // m_data points into m_owned's buffer, which stays valid until m_owned is next changed. Owned
    // bytes may always be rewritten.
    m_data = m_owned.data();
    m_size = m_owned.size();
    m_writable = true;
}

void TZAZByteString::HexToBytes(bool prefixed, bool swapNibbles)
{
    // The text length must fit an int32 because HexTextToBin takes the count as one. The message
    // reports half the length, the number of bytes the digits would give.
    if (m_size > INT32_MAX)
        throw EZURadUvudod(Format(zaz_text::kFileTooLarge, static_cast<long long>(m_size / 2)));
    const auto* text = reinterpret_cast<const char*>(m_data);
    const auto count = static_cast<std::int32_t>(m_size);
    if (m_writable) {
        // Byte k is written at k, after its two digits were read from k or
        // later: nothing still to be read is overwritten.
        m_size = static_cast<std::uint64_t>(HexTextToBin(text, count, m_data, prefixed, swapNibbles));
        return;
    }
    // A view that may not be rewritten is converted into a new vector sized for the most bytes
    // possible, one per two digits. The vector is then cut to the count HexTextToBin returns.
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(m_size / 2));
    // The advice comes after reserve has allocated the buffer and before resize writes to it.
    AdviseHugePages(bytes.data(), bytes.capacity());
    bytes.resize(static_cast<std::size_t>(m_size / 2));
    bytes.resize(static_cast<std::size_t>(HexTextToBin(text, count, bytes.data(), prefixed, swapNibbles)));
    Own(std::move(bytes));
}

void OLEMediumToBytes(std::uint8_t* block, void* handle, CLIPFORMAT format, std::uint64_t size, bool bigEndian,
                      bool writable, TZAZByteString& bytes)
{
    const TZAZClipFormats& f = ZAZClipFormats();
    // The result starts empty, so every early return below leaves an empty byte string.
    bytes.View(nullptr, 0, false);
    // A null block counts as size 0, so the header checks below reject it.
    if (!block)
        size = 0;
    if (format == f.Own) {
        // The editor's own format needs a header of kZAZClipHeader bytes with the expected
        // signature and version. A count at offset 8 that reads as zero or negative as an int32
        // gives nothing, and a larger count is cut to the bytes after the header.
        if (size < kZAZClipHeader || U32At(block) != kZAZClipSignature || U32At(block + 4) != kZAZClipVersion)
            return;
        const auto n = static_cast<std::int32_t>(U32At(block + 8));
        if (n <= 0)
            return;
        bytes.View(block + kZAZClipHeader, std::min<std::uint64_t>(static_cast<std::uint64_t>(n), size - kZAZClipHeader),
                   writable);
    } else if (format == f.RegEditHexData) {
        if (size < 4)
            return;
        // Starts with a 4-byte little-endian length. For example, a 10-byte block claiming length
        // 100 gives the 6 bytes that follow the length.
        bytes.View(block + 4, std::min<std::uint64_t>(U32At(block), size - 4), writable);
    } else if (format == CF_TEXT || format == CF_OEMTEXT || format == f.RichText) {
        // Text ends at its first zero byte, or at the block's end when there is no zero byte.
        const void* zero = std::memchr(block, 0, static_cast<std::size_t>(size));
        bytes.View(block, zero ? static_cast<std::uint64_t>(static_cast<std::uint8_t*>(const_cast<void*>(zero)) - block)
                               : size,
                   writable);
    } else if (format == CF_UNICODETEXT) {
        // Whole 16-bit characters only: an odd last byte is no character.
        std::uint64_t n = 0;
        // Scans two bytes at a time until a 16-bit zero. For example, bytes 41 00 42 00 00 00 give
        // n = 4.
        while (n + 1 < size && (block[n] | block[n + 1]) != 0)
            n += 2;
        if (!bigEndian) {
            bytes.View(block, n, writable);
            return;
        }
        // Big-endian output needs a swapped copy; the medium's block is not rewritten, even when
        // writable is true.
        std::vector<std::uint8_t> swapped(block, block + n);
        for (std::uint64_t i = 0; i + 1 < n; i += 2)
            std::swap(swapped[i], swapped[i + 1]);
        bytes.Own(std::move(swapped));
    } else if (format == CF_BITMAP) {
        // Bitmaps, enhanced metafiles and palettes are serialised from the handle, and block and
        // size are not used.
        bytes.Own(BitmapFileImage(static_cast<HBITMAP>(handle)));
    } else if (format == CF_ENHMETAFILE) {
        bytes.Own(EnhMetaFileBytes(static_cast<HENHMETAFILE>(handle)));
    } else if (format == CF_METAFILEPICT) {
        bytes.Own(MetaFilePictBytes(block, size));
    } else if (format == CF_DIB) {
        if (size == 0)
            return;
        // A DIB has no file header, so 14 zero bytes are prepended with only the BM signature set;
        // bfSize and bfOffBits stay 0.
        std::vector<std::uint8_t> out(sizeof(BITMAPFILEHEADER), 0);
        out[0] = 'B';
        out[1] = 'M';
        out.insert(out.end(), block, block + size);
        bytes.Own(std::move(out));
    } else if (format == CF_PALETTE) {
        bytes.Own(PaletteBytes(static_cast<HPALETTE>(handle)));
    } else if (format == CF_LOCALE) {
        // A locale takes two bytes; a shorter block gives nothing.
        if (size >= 2)
            bytes.View(block, 2, writable);
    } else {
        // Any other format is taken as the whole block.
        bytes.View(block, size, writable);
    }
}

// ====================================================================== choosing a format

std::string ZAZFormatDisplayName(CLIPFORMAT format)
{
    // Formats 1 to 16 take their name from the table; 0 and higher numbers ask the system for a
    // registered name.
    if (format > 0 && format < std::size(kStandardNames))
        return kStandardNames[format];
    char name[256];
    const int n = GetClipboardFormatNameA(format, name, sizeof name);
    // A failed lookup returns 0, which makes the name empty, so the number is shown in parentheses
    // instead, for example (50000).
    const std::string trimmed = Trim(std::string(name, static_cast<std::size_t>(std::max(n, 0))));
    return trimmed.empty() ? "(" + std::to_string(format) + ")" : trimmed;
}

bool ChooseOLEFormat(const TClipFormats& formats, std::int32_t high, IDataObject* data, bool& hexText,
                     CLIPFORMAT& chosen)
{
    const TFormatEnum offered(data);
    TClipFormats kept;
    // Only the first high + 1 formats are considered, in their given order, and indices past the
    // vector's end are ignored.
    for (std::int32_t i = 0; i <= high && i < static_cast<std::int32_t>(formats.size()); ++i)
        if (offered.HasFormat(formats[static_cast<std::size_t>(i)]))
            kept.push_back(formats[static_cast<std::size_t>(i)]);
    if (kept.empty())
        return false;
    if (kept.size() == 1) {
        chosen = kept.front();
        return true;
    }
    // The kept list is passed whole, so its last index is the dialog's high.
    return SelectOLEFormat(kept, static_cast<std::int32_t>(kept.size()) - 1, chosen, hexText);
}

bool SelectOLEFormat(const TClipFormats& offered, std::int32_t high, CLIPFORMAT& chosen, bool& hexText)
{
    TForm dialog(Application);
    dialog.SetBorderStyle(TFormBorderStyle::bsDialog);
    dialog.Position = TPosition::poMainFormCenter;
    dialog.SetCaption("Select Data Format");
    // The client area is a quarter of the screen in each direction, at least 240 by 180 pixels.
    const int width = std::max(Screen->Width() / 4, 240);
    const int clientHeight = std::max(Screen->Height() / 4, 180);
    dialog.SetClientSize(width, clientHeight);
    constexpr int kButtonHeight = 25, kCheckHeight = 17;
    const int buttonWidth = width / 2 - 32;
    const int buttonTop = clientHeight - 8 - kButtonHeight;

    auto* ok = new TButton(&dialog);
    ok->SetParent(&dialog);
    ok->SetCaption("OK");
    ok->ModalResult = mrOk;
    ok->SetDefault(true);
    // OK starts disabled and is enabled only when the list has items.
    ok->SetEnabled(false);
    ok->SetBounds(16, buttonTop, buttonWidth, kButtonHeight);
    auto* cancel = new TButton(&dialog);
    cancel->SetParent(&dialog);
    cancel->SetCaption("Cancel");
    cancel->ModalResult = mrCancel;
    cancel->Cancel = true;
    cancel->SetBounds(width - 16 - buttonWidth, buttonTop, buttonWidth, kButtonHeight);
    auto* hex = new TCheckBox(&dialog);
    hex->SetParent(&dialog);
    hex->SetCaption("Hex Text");
    // Hex Text starts disabled and is usable only while a text or OEM text format is selected.
    hex->SetEnabled(false);
    hex->SetChecked(hexText);
    hex->SetBounds(16, buttonTop - 8 - kCheckHeight, width - 16, kCheckHeight);
    auto* list = new TListBox(&dialog);
    list->SetParent(&dialog);
    list->SetAlign(alTop);
    // The list fills the top and leaves room for the buttons, the check box and the 8 and 16 pixel
    // gaps around them.
    list->SetHeight(clientHeight - kButtonHeight - 16 - 8 - kCheckHeight);

    // The last chosen format is preselected when it is offered again; otherwise the first item is.
    int preselect = 0;
    for (std::int32_t i = 0; i <= high && i < static_cast<std::int32_t>(offered.size()); ++i) {
        const CLIPFORMAT format = offered[static_cast<std::size_t>(i)];
        if (format == g_lastChosenFormat)
            preselect = list->Count();
        list->AddItem(ZAZFormatDisplayName(format), format);
    }
    ok->SetEnabled(list->Count() > 0);
    list->SetItemIndex(preselect);
    auto isText = [list] {
        const int i = list->ItemIndex();
        const auto format = i >= 0 ? list->ItemValue(i) : 0;
        return format == CF_TEXT || format == CF_OEMTEXT;
    };
    // A click re-evaluates whether Hex Text is usable; a double click acts like pressing OK.
    list->OnClick = [hex, isText](TObject*) { hex->SetEnabled(isText()); };
    list->OnDblClick = [ok](TObject*) { ok->Click(); };
    hex->SetEnabled(isText());

    // Cancel, closing the dialog, or having no item selected leaves chosen and hexText unchanged.
    if (dialog.ShowModal() != mrOk || list->ItemIndex() < 0)
        return false;
    chosen = static_cast<CLIPFORMAT>(list->ItemValue(list->ItemIndex()));
    // hexText changes only for the two text formats, so the ticked state is kept when another
    // format is chosen.
    if (chosen == CF_TEXT || chosen == CF_OEMTEXT)
        hexText = hex->Checked();
    g_lastChosenFormat = chosen;
    return true;
}
