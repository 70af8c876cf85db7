// The heap memory an optional library takes while it works for us, bounded
// by what its input can need.
//
// A library loaded while the program runs decodes what a file says: a
// damaged or hostile file can make it ask for a gigabyte and spend seconds
// filling it from a few bytes of input. Its own imports of malloc, calloc,
// realloc, strdup and free are pointed at functions of ours, which count
// what it holds against the budget of the call running on the thread and
// refuse a request past it (the library sees a failed allocation, as it
// would when the machine ran out, and says so in its own words). Nothing
// else in the process is touched: the rest of the program, and the
// library's calls made outside a budget, allocate as they always do.
#pragma once

#include "win/dynlib.h"

#include <cstdint>

// What calls into a library may hold at once, and what they did hold.
struct TLibraryMemoryBudget {
    std::uint64_t Limit = 0;
    std::uint64_t Live = 0;     // bytes the library holds now
    std::uint64_t Peak = 0;     // the most it held at once
    std::uint64_t Refused = 0;  // the largest request refused; 0 while none was
};

// Points the library's imports of the allocation functions at the bounded
// ones. False where they cannot be found (another object format, an
// architecture whose relocations are not read here): the library then
// takes whatever it asks for.
bool BoundLibraryAllocations(HMODULE module);

// While it lives, the bounded library's allocations on this thread are
// counted against the budget (scopes nest: the innermost counts).
class TLibraryMemoryScope {
public:
    explicit TLibraryMemoryScope(TLibraryMemoryBudget& budget);
    ~TLibraryMemoryScope();
    TLibraryMemoryScope(const TLibraryMemoryScope&) = delete;
    TLibraryMemoryScope& operator=(const TLibraryMemoryScope&) = delete;

private:
    TLibraryMemoryBudget* m_previous;
};
