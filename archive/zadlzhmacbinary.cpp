/*
 * Splits a decoded stream so that only a MacBinary file's data fork reaches keep, while every byte
 * still reaches one of the two sinks in order. Feed holds back the first 128 bytes until Sound can
 * judge them, then Route sends each run to keep or pass by its position against the fork's bounds.
 * Finish must be called at the end so that data shorter than a header are still handed on.
 */
#include "zadlzhmacbinary.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

constexpr std::int32_t kHeader = 128;

std::uint32_t LoadBe32(const std::uint8_t* p)
{
    return (static_cast<std::uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

// Rounds up to a whole number of 128-byte blocks: 0 stays 0, 1 to 128 give 128, 129 gives 256.
std::int64_t Padded(std::int64_t n) { return (n + kHeader - 1) / kHeader * kHeader; }

}  // namespace

TMacBinaryCut::TMacBinaryCut(std::int64_t size, TSink keep, TSink pass)
    : m_size(size), m_keep(std::move(keep)), m_pass(std::move(pass))
{
}

bool TMacBinaryCut::Sound(const std::uint8_t* h, std::int64_t size, std::int64_t& from, std::int64_t& to)
{
    // Bytes 0, 74 and 82 are zero in every MacBinary version; the Finder's
    // name is 1 to 63 bytes long. A MacBinary II secondary header (its
    // length at 120) stands before the data fork.
    const int nameLength = h[1];
    if (h[0] != 0 || h[74] != 0 || h[82] != 0 || nameLength < 1 || nameLength > 63)
        return false;
    const std::int64_t data = LoadBe32(h + 83);
    const std::int64_t resource = LoadBe32(h + 87);
    const std::int64_t secondary = (h[120] << 8) | h[121];
    if (data > INT32_MAX || resource > INT32_MAX)
        return false;
    // Example: no secondary header, a data fork of 300 bytes and no resource fork need a size of
    // 128 + 384 = 512, giving from = 128 and to = 428.
    if (kHeader + Padded(secondary) + Padded(data) + Padded(resource) != size)
        return false;
    from = kHeader + Padded(secondary);
    to = from + data;
    return true;
}

bool TMacBinaryCut::Route(const std::uint8_t* data, std::int32_t count)
{
    // The data fork's part goes to keep, the rest to pass, in order.
    while (count > 0) {
        std::int64_t end = m_pos + count;
        bool inFork = true;
        // In the Whole state inFork stays true, so every byte goes to keep; in Cut the headers
        // before from, and the padding and resource fork after to, go to pass.
        if (m_state == State::Cut && m_pos < m_from) {
            end = m_from;
            inFork = false;
        } else if (m_state == State::Cut && m_pos < m_to) {
            end = m_to;
        } else if (m_state == State::Cut) {
            inFork = false;
        }
        const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(end - m_pos, count));
        if (!(inFork ? m_keep : m_pass)(data, n))
            return false;
        data += n;
        count -= n;
        m_pos += n;
    }
    return true;
}

bool TMacBinaryCut::Feed(const std::uint8_t* data, std::int32_t count)
{
    if (m_state == State::Looking) {
        const std::int32_t take = std::min(count, kHeader - m_held);
        std::memcpy(m_head + m_held, data, static_cast<size_t>(take));
        m_held += take;
        data += take;
        count -= take;
        if (m_held < kHeader)
            return true;
        m_state = Sound(m_head, m_size, m_from, m_to) ? State::Cut : State::Whole;
        // The held header goes out before this call's remaining bytes, so the sinks see the bytes
        // in their order.
        if (!Route(m_head, kHeader))
            return false;
    }
    return Route(data, count);
}

bool TMacBinaryCut::Finish()
{
    if (m_state != State::Looking)
        return true;
    m_state = State::Whole;
    return Route(m_head, m_held);
}
