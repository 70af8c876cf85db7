// Advice to the kernel about large memory blocks.
#pragma once

#include <cstddef>

// A large block that is about to be filled in one sweep (a whole file, a
// whole picture) is asked to be backed by huge pages: the kernel then takes
// one fault per 2 MB instead of one per 4 KB page, which on a virtual
// machine is most of the cost of filling it. Blocks under 8 MB, and kernels
// that do not offer huge pages, are left as they are.
void AdviseHugePages(void* block, std::size_t bytes);

// Has a helper thread fault in the whole pages of a large block that is
// about to be filled, so that the kernel's clearing of fresh pages runs
// beside the work that fills the block instead of in its way. The contents
// are never touched: a block freed meanwhile costs the helper a failed call
// and nothing else. The helper goes in the order the block will be filled,
// so that it keeps ahead of the filling instead of meeting it halfway, and a
// huge page at a time, so that the address-space lock the kernel holds while
// it populates never keeps another thread's mapping (a menu's window buffer)
// waiting for more than one page. Blocks under 8 MB are left alone.
enum class FillOrder { FromStart, FromEnd };
void PopulateInBackground(void* block, std::size_t bytes, FillOrder order = FillOrder::FromStart);

// A zeroed heap block (freed with std::free) that is about to be filled in
// one sweep from its start: huge pages advised and faulted in by the helper
// thread, as above. Null when there is no memory.
void* CallocForFill(std::size_t bytes);

// A zeroed block that is about to be filled in one sweep (a decoded
// picture). One of 8 MB or more is mapped from the system on its own, with
// the end its filling starts from on a 2 MB boundary: every page the filling
// reaches first is then a huge page the helper thread has already faulted
// in, where a heap block's unaligned end is a run of small pages that the
// filling faults in itself, one trap each, before the helper gets there.
// Smaller blocks come from the heap.
struct FillBlock {
    std::byte* data = nullptr;  // null when there was no memory
    void* mapping = nullptr;    // the block's own mapping, or null for a heap block
    std::size_t mappedBytes = 0;
};
FillBlock AllocateFillBlock(std::size_t bytes, FillOrder order);
void FreeFillBlock(const FillBlock& block);

// Faults in at once the whole pages of a mid-sized block (64 KB up to the
// 8 MB where the helper thread takes over) that is about to be filled, one
// call instead of a trap per 4 KB page: on a virtual machine the traps cost
// more than clearing the pages. Blocks of other sizes are left alone.
void PopulatePages(void* block, std::size_t bytes);

// Has the heap keep the memory of freed blocks up to 32 MB for the blocks
// that follow, and give free memory back to the system only past 64 MB.
// Left to itself the allocator maps a block of a few megabytes afresh each
// time and unmaps it when it is freed, so that the kernel clears its pages
// again for every drag of many files, every list of names, every mid-sized
// picture; the bigger blocks are mapped and unmapped as before. Called once
// at the start, before the program's work.
void KeepFreedBlocksForReuse();
