/*
 * Builds and reads "Shell IDList Array" blocks and serves them in drag and drop.
 * BuildIdListArrayGlobal first sums the lists' sizes, then feeds them to a TIdListArrayBuilder.
 * The builder reserves a header for the announced maximum, places the parent and the items, and on
 * TakeBlock closes any unused header space and shrinks the block. ReadIdListArray checks a
 * received block before pointing into it, and GetDataObjectEffects uses it to ask the items'
 * folder which effects they allow. TShellDataObject lends its built blocks to readers under a
 * reference to itself, and TShellDropSource ends a drag by the state of its one button.
 */
#include "shldragdrop.h"

#include "rtl/sysutils.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// The bytes of a list up to and including its terminator.
std::size_t ListSize(LPCITEMIDLIST list)
{
    // A null list is the empty list, which is its 2-byte terminator alone.
    if (!list)
        return 2;
    const auto* p = reinterpret_cast<const BYTE*>(list);
    std::size_t size = 0;
    // Each step adds the size the current item reports and reads the next item at that offset,
    // until an item of size zero (the terminator) ends the walk.
    for (USHORT cb = ItemIdSize(p); cb != 0; cb = ItemIdSize(p + size))
        size += cb;
    return size + 2;
}

// Least significant byte first: 0x11223344 becomes 44 33 22 11.
void PutDword(BYTE* at, std::uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        at[k] = static_cast<BYTE>(v >> (8 * k));
}

std::uint32_t GetDword(const BYTE* at)
{
    return static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8)
        | (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

// Whether a list starting at the offset ends with its terminator inside
// the block.
bool ListFits(const BYTE* block, std::size_t size, std::size_t at)
{
    // Each step needs a whole 2-byte size field inside the block before reading it, so a list
    // running off the end yields false rather than a read past size.
    while (at + 2 <= size) {
        const USHORT cb = ItemIdSize(block + at);
        if (cb == 0)
            return true;
        // A size of 0 or 1 would never move past the field itself, so the walk would not end.
        if (cb < 2)
            return false;
        at += cb;
    }
    return false;
}

} // namespace

CLIPFORMAT ShellIdListFormat()
{
    // Initialised once on first use; registering the same name again yields the same number.
    static const CLIPFORMAT format = static_cast<CLIPFORMAT>(RegisterClipboardFormatA("Shell IDList Array"));
    return format;
}

HRESULT BuildIdListArrayGlobal(LPCITEMIDLIST parent, const std::vector<LPCITEMIDLIST>& items, HGLOBAL* out)
{
    // The exact total is passed as the size hint, so the builder's first allocation holds every
    // list and Place never has to grow it.
    std::size_t bytes = 0;
    for (LPCITEMIDLIST item : items)
        bytes += ListSize(item);
    TIdListArrayBuilder builder(parent, items.size(), bytes);
    for (LPCITEMIDLIST item : items)
        builder.Add(item);
    *out = builder.TakeBlock();
    return *out ? S_OK : E_OUTOFMEMORY;
}

TIdListArrayBuilder::TIdListArrayBuilder(LPCITEMIDLIST parent, std::size_t maxCount, std::size_t bytesHint)
    : m_maxCount(maxCount)
{
    // Bounds the count so the header, 4 * (maxCount + 2) bytes, and the offsets after it stay
    // expressible in 32 bits.
    if (maxCount > std::numeric_limits<std::uint32_t>::max() / 8) {
        m_failed = true;
        return;
    }
    // The count field plus maxCount + 1 offsets: maxCount 3 gives 20 bytes, and the parent's list
    // starts at offset 20.
    const std::size_t header = 4 * (maxCount + 2);
    m_block = GlobalAlloc(GMEM_MOVEABLE, header + ListSize(parent) + bytesHint);
    m_failed = !m_block;
    if (m_failed)
        return;
    m_used = header;
    Place(parent);
}

TIdListArrayBuilder::~TIdListArrayBuilder() { GlobalFree(m_block); }

void TIdListArrayBuilder::Add(LPCITEMIDLIST item)
{
    // m_placed counts the parent, so with maxCount 2 the parent and two items bring it to 3, and a
    // third item fails the builder.
    if (m_placed > m_maxCount)
        m_failed = true;
    else
        Place(item);
}

void TIdListArrayBuilder::Place(LPCITEMIDLIST list)
{
    // Failure is sticky: after one failed list, no later list is placed, and TakeBlock returns
    // null.
    if (m_failed)
        return;
    const std::size_t n = ListSize(list);
    if (m_used + n > std::numeric_limits<std::uint32_t>::max()) {
        m_failed = true;
        return;
    }
    if (m_used + n > GlobalSize(m_block)) {
        // Growing to at least double keeps the number of reallocations low when the hint was 0 or
        // too small.
        HGLOBAL grown = GlobalReAlloc(m_block, std::max(m_used + n, 2 * GlobalSize(m_block)), GMEM_MOVEABLE);
        if (!grown) {
            m_failed = true;
            return;
        }
        m_block = grown;
    }
    auto* p = static_cast<BYTE*>(GlobalLock(m_block));
    // Offset slot m_placed sits after the count field: the parent's offset is at byte 4, item k's
    // at 4 + 4k.
    PutDword(p + 4 + 4 * m_placed, static_cast<std::uint32_t>(m_used));
    if (list) {
        std::memcpy(p + m_used, list, n);
    } else {
        p[m_used] = 0;  // the empty list: its terminator alone
        p[m_used + 1] = 0;
    }
    m_used += n;
    ++m_placed;
}

LPCITEMIDLIST TIdListArrayBuilder::ListOf(HGLOBAL block, std::size_t k)
{
    // The offset of list k is read from the header and added to the block's address, so the result
    // is only valid while the block stays where it is.
    const auto* p = static_cast<const BYTE*>(GlobalLock(block));
    return reinterpret_cast<LPCITEMIDLIST>(p + GetDword(p + 4 + 4 * k));
}

HGLOBAL TIdListArrayBuilder::TakeBlock()
{
    if (m_failed)
        return nullptr;
    auto* p = static_cast<BYTE*>(GlobalLock(m_block));
    // The parent was placed by the constructor, so the items are one fewer than the lists.
    const std::size_t count = m_placed - 1;
    // Fewer items than the header had room for: the lists move down to the
    // end of the header that fits them, their offsets with them.
    const std::size_t gap = 4 * (m_maxCount - count);
    if (gap > 0) {
        const std::size_t lists = 4 * (m_maxCount + 2);
        // Example: maxCount 5 with 3 items reserved 28 header bytes but needs 20, so the gap is 8;
        // the lists move from 28 to 20 and each of the 4 offsets drops by 8.
        std::memmove(p + lists - gap, p + lists, m_used - lists);
        for (std::size_t k = 0; k < m_placed; ++k)
            PutDword(p + 4 + 4 * k, GetDword(p + 4 + 4 * k) - static_cast<std::uint32_t>(gap));
        m_used -= gap;
    }
    PutDword(p, static_cast<std::uint32_t>(count));
    // The block shrinks to the bytes used. If this fails, the builder still owns the old block and
    // frees it.
    HGLOBAL block = GlobalReAlloc(m_block, m_used, GMEM_MOVEABLE);
    if (!block)
        return nullptr;
    // Ownership passes to the caller: the destructor frees null, and a second TakeBlock returns
    // null.
    m_block = nullptr;
    m_failed = true;
    return block;
}

HRESULT BuildHDropGlobal(const std::vector<std::string>& paths, HGLOBAL* out)
{
    *out = DropFilesBlock(paths);
    return *out ? S_OK : E_OUTOFMEMORY;
}

bool ReadIdListArray(const BYTE* block, std::size_t size, ShellIdListArray& out)
{
    out = ShellIdListArray{};
    if (!block || size < 8)
        return false;
    // Read into 64 bits so that count + 2 and the multiplications below cannot wrap.
    const std::uint64_t count = GetDword(block);
    // Every item needs an offset and at least a terminator.
    if (count > (size - 8) / 6)
        return false;
    const std::size_t header = 4 * (static_cast<std::size_t>(count) + 2);
    std::vector<LPCITEMIDLIST> lists;
    lists.reserve(static_cast<std::size_t>(count) + 1);
    // Inclusive bound: count + 1 offsets, the parent's first. An offset pointing into the header
    // or at a list with no terminator inside the block rejects the whole block.
    for (std::size_t k = 0; k <= count; ++k) {
        const std::size_t at = GetDword(block + 4 + 4 * k);
        if (at < header || !ListFits(block, size, at))
            return false;
        lists.push_back(reinterpret_cast<LPCITEMIDLIST>(block + at));
    }
    out.parent = lists[0];
    out.items.assign(lists.begin() + 1, lists.end());
    return true;
}

DWORD GetDataObjectEffects(IDataObject* data)
{
    constexpr DWORD all = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
    FORMATETC format{ShellIdListFormat(), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    // Without a usable block, nothing restricts the drop, so every effect is reported.
    if (!data || data->QueryGetData(&format) != S_OK || FAILED(data->GetData(&format, &medium)))
        return all;
    struct Release {
        STGMEDIUM& m;
        ~Release() { ReleaseStgMedium(&m); }
    } release{medium};
    if (medium.tymed != TYMED_HGLOBAL || !medium.hGlobal)
        return all;
    const auto* block = static_cast<const BYTE*>(GlobalLock(medium.hGlobal));
    struct Unlock {
        HGLOBAL h;
        ~Unlock() { GlobalUnlock(h); }
    } unlock{medium.hGlobal};
    ShellIdListArray lists;
    if (!ReadIdListArray(block, GlobalSize(medium.hGlobal), lists))
        return all;
    if (lists.items.empty())
        return all;
    TComPtr<IShellFolder> desktop;
    OleCheck(SHGetDesktopFolder(desktop.Out()));
    TComPtr<IShellFolder> folder;
    // An empty parent list is the desktop itself, which needs no binding.
    if (ItemIdSize(lists.parent) == 0)
        folder = desktop;
    else
        OleCheck(desktop->BindToObject(lists.parent, nullptr, IID_IShellFolder, reinterpret_cast<void**>(folder.Out())));
    // These attribute bits have the same values as the copy, move and link drop effects, so the
    // answer masks the effects directly. GetAttributesOf clears the bits that any item lacks.
    // OleCheck turns a failed result into the exception the header names.
    ULONG attributes = SFGAO_CANCOPY | SFGAO_CANMOVE | SFGAO_CANLINK;
    OleCheck(folder->GetAttributesOf(static_cast<UINT>(lists.items.size()), lists.items.data(), &attributes));
    return all & attributes;
}

// ====================================================================== data object

namespace {
// The paths packed when every item has one; none otherwise.
TDropNames PathsOfEveryItem(const std::vector<std::string>& paths)
{
    // One empty path marks a virtual item, and CF_HDROP could not name it.
    for (const std::string& path : paths)
        if (path.empty())
            return TDropNames();
    return TDropNames(paths);
}
} // namespace

TShellDataObject::TShellDataObject(LPCITEMIDLIST parent, const std::vector<LPCITEMIDLIST>& items,
                                   const std::vector<std::string>& paths)
    : TShellDataObject(PathsOfEveryItem(paths), parent, items)
{
}

TShellDataObject::TShellDataObject(TDropNames&& paths, LPCITEMIDLIST parent,
                                   const std::vector<LPCITEMIDLIST>& items)
{
    // With no items, neither block is built and no format is offered.
    if (items.empty())
        return;
    // A block that cannot be had leaves its format out of the offer.
    if (BuildIdListArrayGlobal(parent, items, &m_idList) == S_OK)
        m_formats.push_back(ContentFormat(ShellIdListFormat()));
    // An empty TDropNames counts 0, which never equals a non-empty item count, so CF_HDROP stays
    // out.
    if (paths.Count() == items.size() && (m_hdrop = paths.TakeBlock()))
        m_formats.push_back(ContentFormat(CF_HDROP));
}

TShellDataObject::TShellDataObject(TDropNames&& paths, HGLOBAL idListArray) : m_idList(idListArray)
{
    // The item count is the block's first 32-bit value. A count of 0 offers no format, but the
    // block is still owned and freed by the destructor.
    const std::size_t count = m_idList ? GetDword(static_cast<const BYTE*>(GlobalLock(m_idList))) : 0;
    if (count == 0)
        return;
    m_formats.push_back(ContentFormat(ShellIdListFormat()));
    if (paths.Count() == count && (m_hdrop = paths.TakeBlock()))
        m_formats.push_back(ContentFormat(CF_HDROP));
}

TShellDataObject::~TShellDataObject()
{
    // Both handles are freed here because GetData only lends them.
    GlobalFree(m_idList);
    GlobalFree(m_hdrop);
}

HGLOBAL TShellDataObject::BlockOf(CLIPFORMAT format) const
{
    if (format == CF_HDROP)
        return m_hdrop;
    return format == ShellIdListFormat() ? m_idList : nullptr;
}

// The index and the target device of a request are not compared.
HRESULT TShellDataObject::QueryGetData(const FORMATETC* format)
{
    if (!format)
        return E_INVALIDARG;
    if (format->dwAspect != DVASPECT_CONTENT)
        return DV_E_FORMATETC;
    bool seen = false;
    for (const FORMATETC& offered : m_formats)
        if (offered.cfFormat == format->cfFormat) {
            // The caller may ask for several media at once; any overlap with TYMED_HGLOBAL
            // suffices.
            if (offered.tymed & format->tymed)
                return S_OK;
            seen = true;
        }
    // The format is known, but not in a medium the caller accepts.
    return seen ? DV_E_TYMED : DV_E_FORMATETC;
}

HRESULT TShellDataObject::GetData(const FORMATETC* format, STGMEDIUM* medium)
{
    const HRESULT hr = StartGetData(format, medium);
    if (hr != S_OK)
        return hr;
    // The reader gets the object's own block, not a copy of many megabytes:
    // the medium holds a reference to the object, which releasing the
    // medium gives back.
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = BlockOf(format->cfFormat);
    // Because pUnkForRelease is set, the reader must neither free nor change hGlobal.
    medium->pUnkForRelease = this;
    AddRef();
    return S_OK;
}

HRESULT TShellDataObject::GetDataHere(const FORMATETC*, STGMEDIUM*) { return E_NOTIMPL; }

HRESULT TShellDataObject::GetCanonicalFormatEtc(const FORMATETC*, FORMATETC* out)
{
    // No target device is given, as the interface expects even when the call fails.
    if (out)
        out->ptd = nullptr;
    return E_NOTIMPL;
}

namespace {

// Skipping more entries than are left moves to the end and answers S_FALSE;
// a clone stands where the original stands, so that a reader can go on
// from there twice.
class TShellFormatEnumerator : public TEnumFormatEtc {
public:
    TShellFormatEnumerator(std::vector<FORMATETC> entries, std::size_t position) : TEnumFormatEtc(std::move(entries))
    {
        // Clamped so that a position past the end reads as the end.
        m_position = std::min(position, m_entries.size());
    }
    HRESULT Skip(ULONG count) override
    {
        // Example: 2 entries at position 1 leave 1, so Skip(3) stops at 2 and answers S_FALSE.
        const std::size_t left = m_entries.size() - m_position;
        if (count > left) {
            m_position = m_entries.size();
            return S_FALSE;
        }
        m_position += count;
        return S_OK;
    }
    HRESULT Clone(IEnumFORMATETC** out) override
    {
        if (!out)
            return E_POINTER;
        try {
            *out = new TShellFormatEnumerator(m_entries, m_position);
        } catch (const std::bad_alloc&) {
            *out = nullptr;
            return E_OUTOFMEMORY;
        }
        (*out)->AddRef();
        return S_OK;
    }
};

} // namespace

// Each enumerator starts at the first offered format, "Shell IDList Array" before CF_HDROP.
IEnumFORMATETC* TShellDataObject::NewFormatEnumerator() { return new TShellFormatEnumerator(m_formats, 0); }

// ====================================================================== drop source

namespace {
// Indexed by the button number: 0 left, 1 right, 2 middle.
constexpr DWORD kButtonBits[] = {MK_LBUTTON, MK_RBUTTON, MK_MBUTTON};
constexpr DWORD kAllButtons = MK_LBUTTON | MK_RBUTTON | MK_MBUTTON;
} // namespace

// An out-of-range button number falls back to the left button.
TShellDropSource::TShellDropSource(int button) : m_button(kButtonBits[button >= 0 && button < 3 ? button : 0]) {}

HRESULT TShellDropSource::QueryInterface(REFIID riid, void** ppv)
{
    // Only IUnknown and IDropSource are answered.
    return QueryFor(riid, ppv, {&IID_IUnknown, &IID_IDropSource});
}

HRESULT TShellDropSource::QueryContinueDrag(BOOL escapePressed, DWORD keyState)
{
    // Example: a drag with the left button, when the right button is also pressed, is cancelled.
    if (escapePressed || (keyState & kAllButtons & ~m_button))
        return DRAGDROP_S_CANCEL;
    // The drag goes on while its own button is held; releasing it drops.
    return (keyState & m_button) ? S_OK : DRAGDROP_S_DROP;
}

// The system's standard cursors show the current effect.
HRESULT TShellDropSource::GiveFeedback(DWORD) { return DRAGDROP_S_USEDEFAULTCURSORS; }
