// The shell allocator, UTF-8/UTF-16 conversion of names, and item encoding.
#include "shlobj.h"
#include "shlpidl_p.h"

#include "rtl/unicode.h"

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

// Every block carries its size in front of it so that GetSize answers exactly.
constexpr size_t kBlockHeader = 16;

// Each block is a malloc block whose first kBlockHeader bytes hold the requested size, and callers
// get the address just past it. Realloc, Free and GetSize step back kBlockHeader bytes, so they
// accept only pointers from this allocator.
class ShellMalloc final : public IMalloc {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IMalloc) {
            *ppv = this;
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The allocator lives for the whole program; references are not counted.
    ULONG AddRef() override { return 2; }
    // Nothing is freed at zero, because the object is a static that outlives its users.
    ULONG Release() override { return 1; }
    void* Alloc(SIZE_T cb) override
    {
        if (cb > SIZE_MAX - kBlockHeader)
            return nullptr;
        auto* block = static_cast<BYTE*>(std::malloc(cb + kBlockHeader));
        if (!block)
            return nullptr;
        // Example: Alloc(10) mallocs 26 bytes, stores 10 at the start and returns the address 16
        // bytes in.
        std::memcpy(block, &cb, sizeof cb);
        return block + kBlockHeader;
    }
    void* Realloc(void* pv, SIZE_T cb) override
    {
        // A null pv yields null without allocating.
        if (!pv)
            return nullptr;
        if (cb > SIZE_MAX - kBlockHeader)
            return nullptr;
        // On failure realloc returns null, and the old block, header included, stays valid.
        auto* block = static_cast<BYTE*>(std::realloc(static_cast<BYTE*>(pv) - kBlockHeader, cb + kBlockHeader));
        if (!block)
            return nullptr;
        std::memcpy(block, &cb, sizeof cb);
        return block + kBlockHeader;
    }
    void Free(void* pv) override
    {
        if (pv)
            std::free(static_cast<BYTE*>(pv) - kBlockHeader);
    }
    SIZE_T GetSize(void* pv) override
    {
        if (!pv)
            return static_cast<SIZE_T>(-1);
        SIZE_T cb;
        std::memcpy(&cb, static_cast<BYTE*>(pv) - kBlockHeader, sizeof cb);
        return cb;
    }
    // Any non-null pointer gives -1, as no record of blocks is kept.
    int DidAlloc(void* pv) override { return pv ? -1 : 0; }
    void HeapMinimize() override {}
};

ShellMalloc g_malloc;

} // namespace

// No reference is added, since counts are not kept.
HRESULT SHGetMalloc(IMalloc** ppMalloc)
{
    if (!ppMalloc)
        return E_POINTER;
    *ppMalloc = &g_malloc;
    return S_OK;
}

// These pointers are offset from the malloc block, so they must be released with CoTaskMemFree or
// IMalloc::Free, never with plain free.
void* CoTaskMemAlloc(SIZE_T cb) { return g_malloc.Alloc(cb); }
void CoTaskMemFree(void* pv) { g_malloc.Free(pv); }

// COM needs no set-up here: our objects are plain in-process classes.
HRESULT CoInitialize(void*) { return S_OK; }
void CoUninitialize() {}

std::u16string ShellUtf8ToWide(std::string_view text) { return Utf8ToUtf16KeepingBytes(text); }

std::string ShellWideToUtf8(std::u16string_view text) { return Utf16ToUtf8KeepingBytes(text); }

std::string ShellWideToUtf8(LPCWSTR text)
{
    if (!text)
        return {};
    return ShellWideToUtf8(std::u16string_view(text));
}

// The caller frees the result, terminator included, with CoTaskMemFree; the result is null if
// allocation fails.
LPWSTR ShellAllocWide(std::string_view text)
{
    const std::u16string w = ShellUtf8ToWide(text);
    auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((w.size() + 1) * sizeof(char16_t)));
    if (out)
        std::memcpy(out, w.c_str(), (w.size() + 1) * sizeof(char16_t));
    return out;
}

namespace shellns {

namespace {
// Least significant byte first: v 0x0102 over 2 bytes gives p[0] 0x02 and p[1] 0x01.
void PutLE(BYTE* p, std::uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        p[i] = static_cast<BYTE>(v >> (8 * i));
}
std::uint64_t GetLE(const BYTE* p, int bytes)
{
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}
} // namespace

// Item layout: size at 0, signature at 2, kind at 3, flags at 4, item size at 6 and modification
// time at 14, all little-endian, then the name with no terminator. out.name is a view into p, so
// it lives only as long as that memory.
bool DecodeItem(const BYTE* p, Item& out)
{
    const USHORT cb = ItemIdSize(p);
    if (cb < kHeaderSize || p[2] != kSignature || p[3] < kComputer || p[3] > kFile)
        return false;
    out.kind = static_cast<ItemKind>(p[3]);
    out.flags = p[4];
    out.size = GetLE(p + 6, 8);
    out.mtimeNs = static_cast<std::int64_t>(GetLE(p + 14, 8));
    out.name = std::string_view(reinterpret_cast<const char*>(p + kHeaderSize), cb - kHeaderSize);
    if (out.name.find('\0') != std::string_view::npos)
        return false;
    // A file name must be a single path component.
    if (out.kind == kFile && (out.name.empty() || out.name.find('/') != std::string_view::npos || out.name == "." ||
                              out.name == ".."))
        return false;
    if ((out.kind == kDrive || out.kind == kRootItem) && (out.name.empty() || out.name[0] != '/'))
        return false;
    return true;
}

// Appends one item in the layout DecodeItem reads, or returns false with buffer untouched if the
// item would exceed the 16-bit size field. Pointers into buffer taken earlier may be invalidated
// by the resize.
bool EncodeItem(std::vector<BYTE>& buffer, ItemKind kind, BYTE flags, std::uint64_t size, std::int64_t mtimeNs,
                std::string_view name)
{
    const size_t cb = kHeaderSize + name.size();
    if (cb > 0xFFFF)
        return false;
    const size_t at = buffer.size();
    buffer.resize(at + cb);
    BYTE* p = buffer.data() + at;
    PutLE(p, cb, 2);
    p[2] = kSignature;
    p[3] = kind;
    p[4] = flags;
    p[5] = 0;
    PutLE(p + 6, size, 8);
    PutLE(p + 14, static_cast<std::uint64_t>(mtimeNs), 8);
    if (!name.empty())
        std::memcpy(p + kHeaderSize, name.data(), name.size());
    return true;
}

// The two zero bytes form the zero-size entry that ends the list; an empty items vector gives just
// this terminator.
LPITEMIDLIST MakeList(const std::vector<BYTE>& items)
{
    auto* p = static_cast<BYTE*>(CoTaskMemAlloc(items.size() + 2));
    if (!p)
        return nullptr;
    if (!items.empty())
        std::memcpy(p, items.data(), items.size());
    p[items.size()] = 0;
    p[items.size() + 1] = 0;
    return reinterpret_cast<LPITEMIDLIST>(p);
}

// A null list decodes as empty. On a bad item it returns false and keeps the items decoded before
// it; each name is a view into pidl's memory.
bool DecodeList(LPCITEMIDLIST pidl, std::vector<Item>& items)
{
    items.clear();
    if (!pidl)
        return true;
    const auto* p = reinterpret_cast<const BYTE*>(pidl);
    // The walk stops at the first item whose size reads as zero, which is the terminator MakeList
    // writes.
    while (USHORT cb = ItemIdSize(p)) {
        Item item;
        if (!DecodeItem(p, item))
            return false;
        items.push_back(item);
        p += cb;
    }
    return true;
}

// With dirFd at or above zero, name is looked up relative to that folder; otherwise fullPath is
// used. The first look does not follow links. A link then takes its folder flag and size from its
// target, or is marked broken with size 0.
bool StatItem(int dirFd, const char* name, const std::string& fullPath, BYTE& flags, std::uint64_t& size,
              std::int64_t& mtimeNs)
{
    struct stat st;
    const bool relative = dirFd >= 0;
    if ((relative ? ::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) : ::lstat(fullPath.c_str(), &st)) != 0)
        return false;
    flags = 0;
    if (name[0] == '.')
        flags |= kHidden;
    if (S_ISLNK(st.st_mode)) {
        flags |= kLink;
        struct stat target;
        if ((relative ? ::fstatat(dirFd, name, &target, 0) : ::stat(fullPath.c_str(), &target)) == 0) {
            if (S_ISDIR(target.st_mode))
                flags |= kFolder;
            else
                size = static_cast<std::uint64_t>(target.st_size);
        } else {
            flags |= kBrokenLink;
            size = 0;
        }
    } else if (S_ISDIR(st.st_mode)) {
        flags |= kFolder;
        size = 0;
    } else {
        size = static_cast<std::uint64_t>(st.st_size);
    }
    if (!(flags & kFolder) && !(flags & kLink))
        size = static_cast<std::uint64_t>(st.st_size);
    mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    // The effective IDs are read once for the process and kept.
    static const uid_t uid = ::geteuid();
    static const gid_t gid = ::getegid();
    // The root user gets no read-only flag. Anyone else is checked against the owner bits, then
    // the effective group's bits, then the other bits, in that order. Links are never flagged
    // read-only.
    if (uid != 0) {
        bool writable;
        if (st.st_uid == uid)
            writable = st.st_mode & S_IWUSR;
        else if (st.st_gid == gid)
            writable = st.st_mode & S_IWGRP;
        else
            writable = st.st_mode & S_IWOTH;
        if (!writable && !(flags & kLink))
            flags |= kReadOnly;
    }
    return true;
}

} // namespace shellns

// Every request fails with *ppv cleared, since no classes are registered.
HRESULT CoCreateInstance(REFCLSID, IUnknown*, DWORD, REFIID, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    return REGDB_E_CLASSNOTREG;
}

namespace {
// The process's explorer object; the UI thread sets and reads it.
IUnknown* g_instanceExplorer = nullptr;
} // namespace

// The new object gets its reference before the old one is released, so setting the object already
// held keeps it alive.
void SHSetInstanceExplorer(IUnknown* explorer)
{
    if (explorer)
        explorer->AddRef();
    if (g_instanceExplorer)
        g_instanceExplorer->Release();
    g_instanceExplorer = explorer;
}

// On success the caller owns a reference and must Release it.
HRESULT SHGetInstanceExplorer(IUnknown** explorer)
{
    if (!explorer)
        return E_POINTER;
    *explorer = g_instanceExplorer;
    if (!g_instanceExplorer)
        return E_FAIL;
    g_instanceExplorer->AddRef();
    return S_OK;
}
