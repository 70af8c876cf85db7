/*
 * Decodes LArc's two LZSS methods into a sink. Each decoder primes a TRing's dictionary, sets
 * where writing starts, then reads literals and matches from a TLzhBitInput until the declared
 * size is produced, the sink refuses a block or the input overruns. TRing counts down the bytes
 * still owed and batches output into 32 KB blocks; Finish turns the outcome into a result and
 * sends the last partial block.
 */
#include "zadlarc.h"

#include "archive/zadlzhbits.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace {

// The ring and the output block of one entry. The block goes to the sink
// whenever it fills and once at the end.
template <int Bits>
class TRing {
public:
    static constexpr int kSize = 1 << Bits;

    TRing(std::int64_t unpackedSize, const TLzhSink& sink) : m_left(unpackedSize), m_sink(sink) { m_out.reserve(kBlock); }

    std::array<std::uint8_t, kSize>& Text() { return m_text; }
    void Start(int at) { m_pos = at; }
    bool Done() const { return m_left == 0; }

    // Writes one byte; false when the sink refused the block.
    bool Put(std::uint8_t b)
    {
        m_text[static_cast<size_t>(m_pos)] = b;
        // The mask wraps the write index because kSize is a power of two: in the 2 KB ring, 2047 +
        // 1 becomes 0.
        m_pos = (m_pos + 1) & (kSize - 1);
        m_out.push_back(b);
        --m_left;
        // A block is handed on only once it reaches kBlock bytes, and a refusal comes back as
        // false.
        return m_out.size() < kBlock || Flush();
    }
    // Copies length bytes from place on; never past the declared size.
    bool Copy(int place, int length)
    {
        // Each source byte is read after the previous Put, so a place just behind the write index
        // repeats bytes: place 100 with writing at 101 and length 4 gives four copies of byte 100.
        for (int k = 0; k < length && m_left > 0; ++k)
            if (!Put(m_text[static_cast<size_t>((place + k) & (kSize - 1))]))
                return false;
        return true;
    }
    bool Flush()
    {
        if (m_out.empty())
            return true;
        const bool taken = m_sink(m_out.data(), static_cast<std::int32_t>(m_out.size()));
        // The block is cleared even when refused, since every caller stops on false.
        m_out.clear();
        return taken;
    }

private:
    static constexpr size_t kBlock = 32768;
    std::array<std::uint8_t, kSize> m_text{};
    int m_pos = 0;
    std::int64_t m_left;
    const TLzhSink& m_sink;
    std::vector<std::uint8_t> m_out;
};

template <int Bits>
TLzhResult Finish(TRing<Bits>& ring, bool stopped, bool overrun)
{
    // A refused block outranks truncation, and only a clean finish sends the final block.
    if (stopped)
        return TLzhResult::Stopped;
    if (overrun)
        return TLzhResult::Truncated;
    return ring.Flush() ? TLzhResult::Ok : TLzhResult::Stopped;
}

}  // namespace

TLzhResult LArcLzsDecode(std::int64_t unpackedSize, const TLzhSource& source, const TLzhSink& sink)
{
    constexpr int kMaxMatch = 17;
    TRing<11> ring(unpackedSize, sink);
    ring.Text().fill(' ');
    // Writing starts 17 bytes before the ring's end, at 2031.
    ring.Start(TRing<11>::kSize - kMaxMatch);
    TLzhBitInput in(source);
    bool stopped = false;
    while (!ring.Done() && !stopped) {
        if (in.Get(1)) {
            const auto literal = static_cast<std::uint8_t>(in.Get(8));
            // Overrun is checked before writing, so an item cut short by the end of input is never
            // emitted.
            if (in.Overrun())
                break;
            stopped = !ring.Put(literal);
        } else {
            const auto place = static_cast<int>(in.Get(11));
            const auto length = static_cast<int>(in.Get(4)) + 2;
            if (in.Overrun())
                break;
            stopped = !ring.Copy(place, length);
        }
    }
    // Leaving the loop with bytes still owed means the input ran out.
    return Finish(ring, stopped, !ring.Done());
}

TLzhResult LArcLz5Decode(std::int64_t unpackedSize, const TLzhSource& source, const TLzhSink& sink)
{
    constexpr int kMaxMatch = 18;
    TRing<12> ring(unpackedSize, sink);
    auto& text = ring.Text();
    // The primed dictionary: 256 runs of 13 bytes, the byte values upward
    // and downward, 128 zeros, then blanks up to where writing starts; the
    // 18 bytes from there to the end of the ring are zeros.
    constexpr int kStart = TRing<12>::kSize - kMaxMatch;
    // The 3328 bytes of runs, then 256 upward, 256 downward and 128 zeros end at 3968, where the
    // blanks begin; with kStart at 4078 that leaves 110 blanks.
    constexpr int kBlanks = 256 * 13 + 512 + 128;
    for (int v = 0; v < 256; ++v)
        std::memset(&text[static_cast<size_t>(v * 13)], v, 13);
    for (int v = 0; v < 256; ++v) {
        text[static_cast<size_t>(256 * 13 + v)] = static_cast<std::uint8_t>(v);
        text[static_cast<size_t>(256 * 13 + 256 + v)] = static_cast<std::uint8_t>(255 - v);
    }
    std::memset(&text[256 * 13 + 512], 0, 128);
    std::memset(&text[kBlanks], ' ', kStart - kBlanks);
    std::memset(&text[kStart], 0, kMaxMatch);
    ring.Start(kStart);
    TLzhBitInput in(source);
    bool stopped = false;
    while (!ring.Done() && !stopped) {
        const std::uint32_t flags = in.Get(8);
        for (int item = 0; item < 8 && !ring.Done() && !stopped; ++item) {
            // Flag bits are taken from the lowest, so bit 0 governs the first item of the group.
            if (flags >> item & 1) {
                const auto literal = static_cast<std::uint8_t>(in.Get(8));
                if (in.Overrun())
                    break;
                stopped = !ring.Put(literal);
            } else {
                const std::uint32_t low = in.Get(8);
                const std::uint32_t high = in.Get(8);
                if (in.Overrun())
                    break;
                // The high nibble of the second byte sits above low: low 0x34 and high 0xA5 give
                // place 0xA34 and length 5 + 3 = 8.
                stopped = !ring.Copy(static_cast<int>(low | (high & 0xF0) << 4), static_cast<int>(high & 0x0F) + 3);
            }
        }
        // The inner break only leaves the group, so this check ends the entry.
        if (in.Overrun())
            break;
    }
    return Finish(ring, stopped, !ring.Done());
}
