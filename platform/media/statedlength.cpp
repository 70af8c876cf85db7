#include "statedlength.h"

#include <cstring>
#include <string>

namespace {

std::uint32_t Le32(const unsigned char* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// A chunk header of a RIFF file: its four-letter id and the size of its data.
struct Chunk {
    std::string id;
    std::uint32_t size = 0;
    std::int64_t data = 0; // where its data starts
};

// How far the search for a header goes: headers come before the media data,
// and a file with unknown chunks ahead of them is not read through.
constexpr int kMaxChunks = 64;

class RiffReader {
public:
    explicit RiffReader(const TMediaHeaderRead& read) : m_read(read) {}

    bool ReadChunk(std::int64_t at, Chunk& chunk) const
    {
        unsigned char head[8];
        if (m_read(at, head, sizeof head) != sizeof head)
            return false;
        chunk.id.assign(reinterpret_cast<const char*>(head), 4);
        chunk.size = Le32(head + 4);
        chunk.data = at + 8;
        return true;
    }

    // The next chunk's place: chunks are padded to an even size.
    static std::int64_t After(const Chunk& chunk) { return chunk.data + chunk.size + (chunk.size & 1); }

    // The first chunk named id (a LIST by its list type) among those from
    // begin up to end; false when there is none.
    bool Find(std::int64_t begin, std::int64_t end, const char* id, Chunk& found) const
    {
        std::int64_t at = begin;
        for (int i = 0; i < kMaxChunks && at + 8 <= end; ++i) {
            if (!ReadChunk(at, found))
                return false;
            if (found.id == id)
                return true;
            if (found.id == "LIST" && found.size >= 4 && ListType(found) == id) {
                found.data += 4;
                found.size -= 4;
                return true;
            }
            at = After(found);
        }
        return false;
    }

    std::string ListType(const Chunk& list) const
    {
        char type[4];
        if (m_read(list.data, type, sizeof type) != sizeof type)
            return {};
        return std::string(type, 4);
    }

    // A 32-bit field at offset within a chunk's data; false beyond it.
    bool Field(const Chunk& chunk, std::uint32_t offset, std::uint32_t& value) const
    {
        unsigned char bytes[4];
        if (offset + 4 > chunk.size || m_read(chunk.data + offset, bytes, sizeof bytes) != sizeof bytes)
            return false;
        value = Le32(bytes);
        return true;
    }

private:
    const TMediaHeaderRead& m_read;
};

constexpr std::int64_t kRiffHeader = 12;

// An AVI states its frames and the microseconds of a frame in its main
// header; a file past 1 GB (OpenDML) counts every frame in its extended
// header, the main one only those of its first part.
std::int64_t AviLengthMs(const RiffReader& riff, std::int64_t end)
{
    Chunk hdrl, avih;
    if (!riff.Find(kRiffHeader, end, "hdrl", hdrl) || !riff.Find(hdrl.data, hdrl.data + hdrl.size, "avih", avih))
        return -1;
    std::uint32_t usPerFrame = 0, frames = 0;
    if (!riff.Field(avih, 0, usPerFrame) || !riff.Field(avih, 16, frames))
        return -1;
    Chunk odml, dmlh;
    std::uint32_t allFrames = 0;
    if (riff.Find(hdrl.data, hdrl.data + hdrl.size, "odml", odml)
        && riff.Find(odml.data, odml.data + odml.size, "dmlh", dmlh) && riff.Field(dmlh, 0, allFrames)
        && allFrames > frames)
        frames = allFrames;
    if (usPerFrame == 0 || frames == 0)
        return -1;
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(frames) * usPerFrame / 1000);
}

// A WAV states the bytes of its sound in its data chunk's size, and the
// bytes of a second in its format. A writer that streamed leaves the size
// 0 or all ones.
std::int64_t WavLengthMs(const RiffReader& riff, std::int64_t end)
{
    Chunk fmt, data;
    std::uint32_t bytesPerSecond = 0;
    if (!riff.Find(kRiffHeader, end, "fmt ", fmt) || !riff.Field(fmt, 8, bytesPerSecond) || bytesPerSecond == 0)
        return -1;
    if (!riff.Find(kRiffHeader, end, "data", data) || data.size == 0 || data.size == 0xFFFFFFFFu)
        return -1;
    return static_cast<std::int64_t>(data.size) * 1000 / bytesPerSecond;
}

std::uint32_t Be32(const unsigned char* p)
{
    return (static_cast<std::uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

// An MP3 written by an encoder that went back to its start (LAME, ffmpeg)
// states its frames in a Xing or Info tag, in place of the first frame's
// sound. The first frame follows the ID3v2 tag, if any, at once; a file
// that starts otherwise states nothing here.
std::int64_t Mp3LengthMs(const TMediaHeaderRead& read)
{
    unsigned char id3[10];
    std::int64_t at = 0;
    if (read(0, id3, sizeof id3) == sizeof id3 && std::memcmp(id3, "ID3", 3) == 0) {
        // The tag's size is in four 7-bit bytes; a footer adds ten more.
        at = 10 + ((id3[6] & 0x7F) << 21 | (id3[7] & 0x7F) << 14 | (id3[8] & 0x7F) << 7 | (id3[9] & 0x7F));
        if (id3[5] & 0x10)
            at += 10;
    }
    // The frame header, its side information, the tag and its encoder's
    // extension at the most.
    unsigned char frame[192];
    if (read(at, frame, sizeof frame) != sizeof frame)
        return -1;
    // Frame sync, layer III.
    if (frame[0] != 0xFF || (frame[1] & 0xE0) != 0xE0 || ((frame[1] >> 1) & 3) != 1)
        return -1;
    const int version = (frame[1] >> 3) & 3; // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    const int rateIndex = (frame[2] >> 2) & 3;
    if (version == 1 || rateIndex == 3)
        return -1;
    static const int kRates[3] = {44100, 48000, 32000};
    const int rate = kRates[rateIndex] / (version == 3 ? 1 : version == 2 ? 2 : 4);
    const bool mono = (frame[3] >> 6) == 3;
    const int samplesPerFrame = version == 3 ? 1152 : 576;
    // The tag follows the frame's side information.
    const int tag = 4 + (version == 3 ? (mono ? 17 : 32) : (mono ? 9 : 17));
    if (std::memcmp(frame + tag, "Xing", 4) != 0 && std::memcmp(frame + tag, "Info", 4) != 0)
        return -1;
    const std::uint32_t flags = Be32(frame + tag + 4);
    const std::uint32_t frames = (flags & 1) ? Be32(frame + tag + 8) : 0;
    if (frames == 0)
        return -1;
    std::uint64_t samples = static_cast<std::uint64_t>(frames) * samplesPerFrame;
    // The encoder's extension (LAME's, which ffmpeg writes too) counts the
    // samples of silence the encoder added before and after the sound: a
    // tenth of a second or more at a low rate.
    const int extension = tag + 8 + ((flags & 1) ? 4 : 0) + ((flags & 2) ? 4 : 0) + ((flags & 4) ? 100 : 0)
        + ((flags & 8) ? 4 : 0);
    if (extension + 24 <= static_cast<int>(sizeof frame)
        && (std::memcmp(frame + extension, "LAME", 4) == 0 || std::memcmp(frame + extension, "Lavc", 4) == 0)) {
        const unsigned char* p = frame + extension + 21;
        const std::uint64_t added = ((p[0] << 4) | (p[1] >> 4)) + (((p[1] & 0x0F) << 8) | p[2]);
        if (added < samples)
            samples -= added;
    }
    return static_cast<std::int64_t>(samples * 1000 / rate);
}

} // namespace

std::int64_t StatedMediaLengthMs(const TMediaHeaderRead& read)
{
    unsigned char head[kRiffHeader];
    if (read(0, head, sizeof head) != sizeof head)
        return -1;
    if (std::memcmp(head, "RIFF", 4) != 0)
        return Mp3LengthMs(read);
    // The RIFF size as stated: the chunks are looked for within it, whether
    // or not the file still holds that much.
    const std::int64_t end = 8 + static_cast<std::int64_t>(Le32(head + 4));
    const RiffReader riff(read);
    if (std::memcmp(head + 8, "AVI ", 4) == 0)
        return AviLengthMs(riff, end);
    if (std::memcmp(head + 8, "WAVE", 4) == 0)
        return WavLengthMs(riff, end);
    return -1;
}
