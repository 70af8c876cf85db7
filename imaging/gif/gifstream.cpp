/*
 * Byte-level helpers for reading GIF data from a TStream: exact reads that raise on short data,
 * single-byte reads that give -1 at the end, skips that never pass the end, and walks over
 * length-prefixed sub-blocks that a zero byte ends.
 */
#include "imaging/gif/gifstream.h"

#include <algorithm>

namespace gifio {

void ReadExact(TStream& stream, void* buffer, std::int64_t count)
{
    if (count <= 0)
        return;
    if (stream.Read(buffer, count) != count)
        GIFError(gifmsg::OutOfData);
}

int GetStreamByte(TStream& stream)
{
    std::uint8_t b = 0;
    // -1 can never be a byte value, so callers can tell the end of the stream apart from data.
    return stream.Read(&b, 1) == 1 ? b : -1;
}

void PutBack(TStream& stream) { stream.Seek(-1, soCurrent); }

std::int64_t Remaining(TStream& stream) { return std::max<std::int64_t>(0, stream.Size() - stream.Position()); }

void Skip(TStream& stream, std::int64_t count)
{
    if (count > 0)
        stream.Seek(std::min(count, Remaining(stream)), soCurrent);
}

bool SkipSubBlocks(TStream& stream)
{
    for (int n = GetStreamByte(stream); n != 0; n = GetStreamByte(stream)) {
        // The end of the stream, or a length longer than what is left, gives false.
        if (n < 0 || Remaining(stream) < n)
            return false;
        Skip(stream, n);
    }
    return true;
}

void ReadTextSubBlocks(TStream& stream, std::vector<std::string>& lines)
{
    lines.clear();
    char buffer[255];
    // Each sub-block becomes one line, cut at its first NUL; the end of the stream or a zero
    // length stops the loop.
    for (int n = GetStreamByte(stream); n > 0; n = GetStreamByte(stream)) {
        ReadExact(stream, buffer, n);
        const auto end = std::find(buffer, buffer + n, '\0');
        lines.emplace_back(buffer, end);
    }
}

}  // namespace gifio
