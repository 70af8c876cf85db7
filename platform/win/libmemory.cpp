/*
 * Points a loaded library's import slots for malloc, calloc, realloc, strdup and free at counting
 * wrappers, and holds the budget of the current thread that those wrappers charge.
 * BoundLibraryAllocations reads the module's dynamic section for its symbol, name and relocation
 * tables, then writes a wrapper's address into each matching slot, reopening a page the loader
 * made read-only. Each wrapper reads t_budget, which TLibraryMemoryScope sets and restores; with
 * no scope open it calls the C library directly. Sizes are counted by malloc_usable_size, so Live
 * follows what the allocator hands out rather than what was asked for.
 */
#include "win/libmemory.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

namespace {

// The innermost scope's budget on this thread; null outside any scope, and then every wrapper
// passes straight through.
thread_local TLibraryMemoryBudget* t_budget = nullptr;

// Bytes the allocator really reserved for p, which may exceed the request; 0 for null, so
// free(nullptr) and realloc(nullptr, n) release nothing.
std::size_t Held(void* p) { return p ? ::malloc_usable_size(p) : 0; }

// Whether the budget has room for n bytes once `released` bytes it holds
// are given back (a block that grows).
bool Fits(const TLibraryMemoryBudget& b, std::size_t n, std::size_t released)
{
    // Live less the released bytes, floored at 0. Example: Limit 100, Live 70, growing a 30-byte
    // block to 50 gives after 40, and 40 <= 100 - 50 fits; a fresh malloc(50) has after 70 and is
    // refused. n <= Limit is tested first so Limit - n cannot wrap.
    const std::uint64_t after = b.Live - std::min<std::uint64_t>(b.Live, released);
    return n <= b.Limit && after <= b.Limit - n;
}

void* Refuse(TLibraryMemoryBudget& b, std::size_t n)
{
    // Keeps the largest refusal, so a later smaller one does not hide it; ENOMEM is what the C
    // functions set when memory runs out.
    b.Refused = std::max<std::uint64_t>(b.Refused, n);
    errno = ENOMEM;
    return nullptr;
}

void Take(TLibraryMemoryBudget& b, void* p)
{
    // Charged after the call; a null p adds 0, so a failed allocation costs nothing.
    b.Live += Held(p);
    b.Peak = std::max(b.Peak, b.Live);
}

// Floored at 0: a block allocated outside the scope and freed inside it would otherwise take Live
// below zero and wrap.
void Release(TLibraryMemoryBudget& b, std::size_t n) { b.Live -= std::min<std::uint64_t>(b.Live, n); }

void* BoundedMalloc(std::size_t n)
{
    TLibraryMemoryBudget* b = t_budget;
    if (!b)
        return std::malloc(n);
    if (!Fits(*b, n, 0))
        return Refuse(*b, n);
    void* p = std::malloc(n);
    Take(*b, p);
    return p;
}

void* BoundedCalloc(std::size_t count, std::size_t size)
{
    TLibraryMemoryBudget* b = t_budget;
    if (!b)
        return std::calloc(count, size);
    std::size_t n = 0;
    // A count times size that overflows is refused without calling calloc and recorded as
    // SIZE_MAX.
    if (__builtin_mul_overflow(count, size, &n))
        return Refuse(*b, SIZE_MAX);
    if (!Fits(*b, n, 0))
        return Refuse(*b, n);
    void* p = std::calloc(count, size);
    Take(*b, p);
    return p;
}

void* BoundedRealloc(void* old, std::size_t n)
{
    TLibraryMemoryBudget* b = t_budget;
    if (!b)
        return std::realloc(old, n);
    // Measured before realloc, since the old block may be gone afterwards.
    const std::size_t before = Held(old);
    if (!Fits(*b, n, before))
        return Refuse(*b, n);  // the old block stays the caller's, as realloc leaves it
    void* p = std::realloc(old, n);
    // On success the old block's bytes come off and the new one's go on; realloc(p, 0) may answer
    // null having freed p, so that case releases too. A failed growth leaves the count alone, as
    // the old block is still held.
    if (p || n == 0) {
        Release(*b, before);
        Take(*b, p);
    }
    return p;
}

char* BoundedStrdup(const char* s)
{
    const std::size_t n = std::strlen(s) + 1;
    // Goes through BoundedMalloc so the copy is charged: strlen + 1 bytes, 6 for "hello".
    auto* p = static_cast<char*>(BoundedMalloc(n));
    if (p)
        std::memcpy(p, s, n);
    return p;
}

void BoundedFree(void* p)
{
    // Released before the free, while p can still be measured.
    if (TLibraryMemoryBudget* b = t_budget)
        Release(*b, Held(p));
    std::free(p);
}

// Names matched against the library's imported symbols; a match gets the paired function's address
// written into its slot.
const struct {
    const char* name;
    void* replacement;
} kBounded[] = {
    {"malloc", reinterpret_cast<void*>(&BoundedMalloc)},
    {"calloc", reinterpret_cast<void*>(&BoundedCalloc)},
    {"realloc", reinterpret_cast<void*>(&BoundedRealloc)},
    {"strdup", reinterpret_cast<void*>(&BoundedStrdup)},
    {"free", reinterpret_cast<void*>(&BoundedFree)},
};

#if __ELF_NATIVE_CLASS == 64
unsigned RelocationType(ElfW(Xword) info) { return ELF64_R_TYPE(info); }
std::size_t RelocationSymbol(ElfW(Xword) info) { return ELF64_R_SYM(info); }
#else
unsigned RelocationType(ElfW(Word) info) { return ELF32_R_TYPE(info); }
std::size_t RelocationSymbol(ElfW(Word) info) { return ELF32_R_SYM(info); }
#endif

#if defined(__x86_64__)
// Only these two relocation types are rewritten: call slots of the PLT and address slots of the
// GOT.
constexpr unsigned kJumpSlot = R_X86_64_JUMP_SLOT;
constexpr unsigned kGlobalData = R_X86_64_GLOB_DAT;
#elif defined(__aarch64__)
constexpr unsigned kJumpSlot = R_AARCH64_JUMP_SLOT;
constexpr unsigned kGlobalData = R_AARCH64_GLOB_DAT;
#else
// ~0u marks an architecture whose relocations are not read; BoundLibraryAllocations then answers
// false.
constexpr unsigned kJumpSlot = ~0u;
constexpr unsigned kGlobalData = ~0u;
#endif

// Where the loader made a module's imports read-only once it had bound
// them (its PT_GNU_RELRO segment), found among the loaded objects by base.
struct TReadOnlyAfterLoad {
    ElfW(Addr) base = 0;
    ElfW(Addr) begin = 0;
    ElfW(Addr) end = 0;
};

// Returning 1 on the module whose base matches stops dl_iterate_phdr; begin and end stay 0 when it
// has no PT_GNU_RELRO, so WriteSlot then writes every slot directly.
int FindReadOnlyAfterLoad(dl_phdr_info* info, std::size_t, void* data)
{
    auto* r = static_cast<TReadOnlyAfterLoad*>(data);
    if (info->dlpi_addr != r->base)
        return 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type == PT_GNU_RELRO) {
            r->begin = info->dlpi_addr + ph.p_vaddr;
            r->end = r->begin + ph.p_memsz;
        }
    }
    return 1;
}

// Writes one import slot, opening the page for writing when the loader
// closed it.
bool WriteSlot(void** slot, void* value, const TReadOnlyAfterLoad& closed)
{
    const auto at = reinterpret_cast<ElfW(Addr)>(slot);
    if (at < closed.begin || at >= closed.end) {
        *slot = value;
        return true;
    }
    // Only the page holding the slot is reopened, and set back to read-only after the write.
    // Example: page 4096, slot at 0x7f0012345ff8, first 0x7f0012345000.
    const auto page = static_cast<ElfW(Addr)>(::sysconf(_SC_PAGESIZE));
    void* first = reinterpret_cast<void*>(at & ~(page - 1));
    if (::mprotect(first, page, PROT_READ | PROT_WRITE) != 0)
        return false;
    *slot = value;
    ::mprotect(first, page, PROT_READ);
    return true;
}

}  // namespace

bool BoundLibraryAllocations(HMODULE module)
{
    if (!module || kJumpSlot == ~0u)
        return false;
    link_map* map = nullptr;
    if (::dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_ld)
        return false;
    // Modules already bound, guarded by the lock: a second call for the same module answers true
    // without rewriting.
    static std::mutex lock;
    static std::set<const link_map*> bound;
    std::lock_guard<std::mutex> guard(lock);
    if (bound.count(map))
        return true;

    const ElfW(Addr) base = map->l_addr;
    // The loader keeps the dynamic section's addresses relocated on most
    // systems, as offsets on some: an address below the base is an offset.
    const auto address = [base](ElfW(Addr) v) { return v < base ? v + base : v; };
    const ElfW(Sym)* symbols = nullptr;
    const char* names = nullptr;
    const ElfW(Rela)* plt = nullptr;
    std::size_t pltSize = 0;
    const ElfW(Rela)* data = nullptr;
    std::size_t dataSize = 0;
    bool pltIsRela = false;
    for (const ElfW(Dyn)* d = map->l_ld; d->d_tag != DT_NULL; ++d) {
        switch (d->d_tag) {
        case DT_SYMTAB: symbols = reinterpret_cast<const ElfW(Sym)*>(address(d->d_un.d_ptr)); break;
        case DT_STRTAB: names = reinterpret_cast<const char*>(address(d->d_un.d_ptr)); break;
        case DT_JMPREL: plt = reinterpret_cast<const ElfW(Rela)*>(address(d->d_un.d_ptr)); break;
        case DT_PLTRELSZ: pltSize = d->d_un.d_val; break;
        case DT_PLTREL: pltIsRela = d->d_un.d_val == DT_RELA; break;
        case DT_RELA: data = reinterpret_cast<const ElfW(Rela)*>(address(d->d_un.d_ptr)); break;
        case DT_RELASZ: dataSize = d->d_un.d_val; break;
        default: break;
        }
    }
    // Without symbols and names no slot can be named; a PLT of REL entries would be read with the
    // wrong layout, so it is refused.
    if (!symbols || !names || (plt && !pltIsRela))
        return false;
    TReadOnlyAfterLoad closed;
    closed.base = base;
    ::dl_iterate_phdr(FindReadOnlyAfterLoad, &closed);

    int found = 0;
    const auto rebind = [&](const ElfW(Rela)* table, std::size_t bytes) {
        // Entries are bytes over entry size: 240 bytes of 24-byte Rela entries are 10.
        for (std::size_t i = 0; table && i < bytes / sizeof(ElfW(Rela)); ++i) {
            const ElfW(Rela)& r = table[i];
            const unsigned type = RelocationType(r.r_info);
            if (type != kJumpSlot && type != kGlobalData)
                continue;
            const char* name = names + symbols[RelocationSymbol(r.r_info)].st_name;
            for (const auto& f : kBounded) {
                if (std::strcmp(name, f.name) != 0)
                    continue;
                if (WriteSlot(reinterpret_cast<void**>(base + r.r_offset), f.replacement, closed))
                    ++found;
                break;
            }
        }
    };
    rebind(plt, pltSize);
    rebind(data, dataSize);
    // Nothing rewritten answers false and the module is not remembered, so a later call tries
    // again.
    if (found == 0)
        return false;
    bound.insert(map);
    return true;
}

TLibraryMemoryScope::TLibraryMemoryScope(TLibraryMemoryBudget& budget) : m_previous(t_budget) { t_budget = &budget; }

TLibraryMemoryScope::~TLibraryMemoryScope() { t_budget = m_previous; }
