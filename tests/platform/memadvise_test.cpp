// Blocks for large pictures: zeroed, whole, and freed by their own kind.
#include "win/memadvise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

constexpr std::size_t kMb = std::size_t(1) << 20;

TEST(FillBlock, EveryByteIsZeroedAndInsideTheBlocksOwnMemory)
{
    struct Case {
        std::size_t bytes;
        FillOrder order;
    };
    // Heap blocks, and mapped ones whose size is and is not a whole number
    // of huge pages, filled from either end.
    const Case cases[] = {
        {1, FillOrder::FromEnd},           {64 * 1024, FillOrder::FromStart},
        {8 * kMb - 1, FillOrder::FromEnd}, {8 * kMb, FillOrder::FromEnd},
        {8 * kMb, FillOrder::FromStart},   {36000054, FillOrder::FromEnd},
        {36000054, FillOrder::FromStart},  {10 * kMb + 1, FillOrder::FromEnd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        // A block freed dirty must not come back dirty.
        for (int round = 0; round < 2; ++round) {
            const FillBlock block = AllocateFillBlock(c.bytes, c.order);
            ASSERT_NE(block.data, nullptr);
            if (block.mapping) {
                const auto* first = static_cast<const std::byte*>(block.mapping);
                EXPECT_GE(block.data, first);
                EXPECT_LE(block.data + c.bytes, first + block.mappedBytes);
            }
            const std::byte* dirty =
                std::find_if(block.data, block.data + c.bytes, [](std::byte b) { return b != std::byte{0}; });
            ASSERT_EQ(dirty, block.data + c.bytes) << "dirty at " << (dirty - block.data);
            std::memset(block.data, 0xAB, c.bytes);
            FreeFillBlock(block);
        }
    }
}

}  // namespace
