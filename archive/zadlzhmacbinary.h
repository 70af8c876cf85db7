// Macintosh files as Mac LHA archivers pack them: the whole file in
// MacBinary form, a 128-byte header (the Finder's name, type, creator,
// dates and the lengths of both forks), then the data fork and the
// resource fork, each padded to a multiple of 128 bytes. The entry's size
// and CRC are of that form; what the user's file is, and what unpackers on
// other systems write, is the data fork alone.
//
// TMacBinaryCut sits between an entry's decoder and its output: every
// decoded byte goes on for the CRC and the size, and only the data fork's
// bytes are written. Data that do not begin with a sound MacBinary header
// of exactly the entry's size are passed on whole.
#pragma once

#include <cstdint>
#include <functional>

class TMacBinaryCut {
public:
    // Takes bytes in order; false stops the entry.
    using TSink = std::function<bool(const std::uint8_t* data, std::int32_t count)>;

    // size: the entry's declared size; keep receives the bytes to write,
    // pass those only to be counted.
    TMacBinaryCut(std::int64_t size, TSink keep, TSink pass);

    bool Feed(const std::uint8_t* data, std::int32_t count);
    // At the data's end: hands on what is still held back (data shorter
    // than a header are no MacBinary).
    bool Finish();
    // Whether the data were found to be MacBinary (known once 128 bytes came).
    bool Cut() const { return m_state == State::Cut; }

    // Whether the 128 bytes at header begin a MacBinary file of exactly
    // size bytes; from, to: where its data fork lies.
    static bool Sound(const std::uint8_t* header, std::int64_t size, std::int64_t& from, std::int64_t& to);

private:
    enum class State { Looking, Cut, Whole };
    bool Route(const std::uint8_t* data, std::int32_t count);

    std::int64_t m_size;
    TSink m_keep, m_pass;
    State m_state = State::Looking;
    std::uint8_t m_head[128] = {};
    std::int32_t m_held = 0;
    std::int64_t m_pos = 0;  // of the next byte routed
    std::int64_t m_from = 0, m_to = 0;
};
