#include "win/memadvise.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <system_error>
#include <thread>

namespace {

constexpr std::size_t kLargeBlock = std::size_t(8) << 20;
constexpr std::size_t kMidBlock = std::size_t(64) << 10;
constexpr std::uintptr_t kHugePage = std::uintptr_t(2) << 20;

std::uintptr_t RoundUpToHugePage(std::uintptr_t n) { return (n + kHugePage - 1) & ~(kHugePage - 1); }

// madvise takes whole pages: the pages that lie entirely inside the block.
// False when there are none.
bool WholePages(void* block, std::size_t bytes, void*& begin, std::size_t& length)
{
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t first = (start + page - 1) & ~(page - 1);
    const std::uintptr_t end = (start + bytes) & ~(page - 1);
    if (end <= first)
        return false;
    begin = reinterpret_cast<void*>(first);
    length = end - first;
    return true;
}

}  // namespace

void AdviseHugePages(void* block, std::size_t bytes)
{
    void* begin = nullptr;
    std::size_t length = 0;
    if (block && bytes >= kLargeBlock && WholePages(block, bytes, begin, length))
        ::madvise(begin, length, MADV_HUGEPAGE);
}

void PopulateInBackground(void* block, std::size_t bytes, FillOrder order)
{
    void* begin = nullptr;
    std::size_t length = 0;
    if (!block || bytes < kLargeBlock || !WholePages(block, bytes, begin, length))
        return;
    // The kernel holds the process's address-space lock while it populates
    // a range, through the clearing of every page and any compaction that
    // finds it a huge page: one call over a whole picture held it for a
    // second and more, and every thread that maps or unmaps memory meanwhile
    // waited for it (the window's thread opening a menu, whose window's
    // buffer is a new mapping, and the decoder growing its heap). So the
    // helper goes a huge page at a time, and a mapping asked for between two
    // calls waits for one page at most. The kernel populates a range in
    // address order, so a block filled from its end is walked last page
    // first. A kernel without MADV_POPULATE_WRITE (before 5.14) answers
    // EINVAL and the pages fault in as they are filled, as they always did;
    // a block freed meanwhile answers ENOMEM and ends the walk.
    auto fromStart = [begin, length] {
        std::uintptr_t start = reinterpret_cast<std::uintptr_t>(begin);
        const std::uintptr_t end = start + length;
        while (start < end) {
            const std::uintptr_t stop = std::min(end, (start + kHugePage) & ~(kHugePage - 1));
            if (::madvise(reinterpret_cast<void*>(start), stop - start, MADV_POPULATE_WRITE) != 0)
                return;
            start = stop;
        }
    };
    auto fromEnd = [begin, length] {
        const auto first = reinterpret_cast<std::uintptr_t>(begin);
        std::uintptr_t end = first + length;
        while (end > first) {
            const std::uintptr_t start = std::max(first, (end - 1) & ~(kHugePage - 1));
            if (::madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE) != 0)
                return;
            end = start;
        }
    };
    try {
        if (order == FillOrder::FromEnd)
            std::thread(fromEnd).detach();
        else
            std::thread(fromStart).detach();
    } catch (const std::system_error&) {
    }
}

void* CallocForFill(std::size_t bytes)
{
    void* block = std::calloc(bytes ? bytes : 1, 1);
    AdviseHugePages(block, bytes);
    PopulateInBackground(block, bytes);
    return block;
}

FillBlock AllocateFillBlock(std::size_t bytes, FillOrder order)
{
    FillBlock block;
    if (bytes < kLargeBlock) {
        block.data = static_cast<std::byte*>(std::calloc(bytes ? bytes : 1, 1));
        return block;
    }
    // Room to put either end of the block on a huge-page boundary.
    const std::uintptr_t span = RoundUpToHugePage(bytes);
    if (span < bytes || span > std::numeric_limits<std::size_t>::max() - kHugePage)
        return block;
    const std::size_t mapped = span + kHugePage;
    void* p = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return block;
    const std::uintptr_t alignedStart = RoundUpToHugePage(reinterpret_cast<std::uintptr_t>(p));
    const std::uintptr_t start = order == FillOrder::FromEnd ? alignedStart + span - bytes : alignedStart;
    block.data = reinterpret_cast<std::byte*>(start);
    block.mapping = p;
    block.mappedBytes = mapped;
    AdviseHugePages(block.data, bytes);
    PopulateInBackground(block.data, bytes, order);
    return block;
}

void FreeFillBlock(const FillBlock& block)
{
    if (block.mapping)
        ::munmap(block.mapping, block.mappedBytes);
    else
        std::free(block.data);
}

void PopulatePages(void* block, std::size_t bytes)
{
    void* begin = nullptr;
    std::size_t length = 0;
    // Without MADV_POPULATE_WRITE the call fails and the pages fault in as
    // they are filled.
    if (block && bytes >= kMidBlock && bytes < kLargeBlock && WholePages(block, bytes, begin, length))
        ::madvise(begin, length, MADV_POPULATE_WRITE);
}

void KeepFreedBlocksForReuse()
{
    // The values the allocator itself settles on once a block of 32 MB has
    // been freed, set from the start.
    ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 64 << 20);
}
