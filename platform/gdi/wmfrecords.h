// The walk over the records of a Windows metafile, which the metafile
// objects, the player and the image classes' WMF reader share.
//
// After the 18-byte metafile header, a record is
//
//   0  4  rdSize      the record's size in 16-bit words, at least 3 (it
//                     counts itself and the function)
//   4  2  rdFunction  0 for the end record
//   6     the parameters
//
// and the data may end, or hold a record whose size does not fit in what is
// left, before the end record.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::size_t kWmfHeaderSize = 18;

// Hands each record before the end record to visit(function, record, size)
// (the record's first byte and its size in bytes, which lies inside the
// data), in order, as long as visit answers true. True when the walk came
// to the end record; false when the data ended before it, a record's size
// did not fit in the data, or visit stopped the walk.
template <class Visit>
bool WalkWmfRecords(const std::uint8_t* data, std::size_t size, Visit&& visit)
{
    constexpr std::size_t kRecordHeader = 6;
    std::size_t pos = kWmfHeaderSize;
    while (size > pos && size - pos >= kRecordHeader) {
        const std::uint8_t* r = data + pos;
        const auto function = static_cast<std::uint16_t>(r[4] | (r[5] << 8));
        if (function == 0)
            return true;
        const std::uint64_t words = static_cast<std::uint64_t>(r[0]) | (static_cast<std::uint64_t>(r[1]) << 8) |
                                    (static_cast<std::uint64_t>(r[2]) << 16) | (static_cast<std::uint64_t>(r[3]) << 24);
        if (words * 2 < kRecordHeader || words * 2 > size - pos)
            return false;
        if (!visit(function, r, static_cast<std::size_t>(words * 2)))
            return false;
        pos += static_cast<std::size_t>(words * 2);
    }
    return false;
}
