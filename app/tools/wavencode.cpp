#include "wavencode.h"

#include "rtl/streams.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <iterator>
#include <string>
#include <cstring>
#include <vector>

// The samples are handed to the encoder as they lie in the file: WAV is
// little-endian, like the machines this runs on.
static_assert(std::endian::native == std::endian::little);

namespace {

// The start of a WAV file as the converter reads it in one go: the RIFF
// header and the first chunk's header with the first 16 bytes of its data.
//
//   offset  size  field
//        0    12  "RIFF", size, "WAVE"      not checked
//       12     4  chunk id                  must be "fmt "
//       16     4  chunk size                bytes beyond 16 are skipped
//       20     2  format tag                1: PCM, 3: IEEE floating point
//       22     2  channels                  1 mono, 2 stereo, 3 to 8 mixed to stereo
//       24     4  samples per second
//       28     4  bytes per second          not used
//       32     2  block align               not used
//       34     2  bits per sample           8 (unsigned), 16, 24 or 32; 32 or 64 floating point
//
// The extensible format (tag 0xFFFE) follows with its extension, which
// names the real format in its sub-format:
//
//       36     2  extension size            22
//       38     2  valid bits per sample     not used
//       40     4  channel mask              the channels' speaker positions
//       44    16  sub-format GUID           PCM's or floating point's
//
// Then chunks of an 8-byte header (id, size) and their data, padded to an
// even size, up to the chunk "data".
constexpr std::size_t kHeadSize = 36;
constexpr std::size_t kFmtId = 12;
constexpr std::size_t kFmtSize = 16;
constexpr std::size_t kFormatTag = 20;
constexpr std::size_t kChannels = 22;
constexpr std::size_t kSampleRate = 24;
constexpr std::size_t kBitsPerSample = 34;
constexpr std::uint32_t kFmtFieldsSize = 16;
constexpr std::size_t kChunkHeaderSize = 8;
constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
constexpr std::uint32_t kExtensibleFieldsSize = 40;
constexpr std::size_t kExtensionSize = 24;
constexpr std::size_t kChannelMask = 4;
constexpr std::size_t kSubFormat = 8;
// The sub-formats are GUIDs that hold the format tag in their first two
// bytes: KSDATAFORMAT_SUBTYPE_PCM is 00000001-0000-0010-8000-00AA00389B71,
// KSDATAFORMAT_SUBTYPE_IEEE_FLOAT 00000003-..., the rest alike. Here is the
// rest as it lies in the file.
constexpr std::uint8_t kSubFormatTail[14] = {
    0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr std::uint16_t kMaxBitsPerSample = 32;
constexpr float kFloatScale = 32768.0f;
constexpr WORD kBitRate = 192;
constexpr std::uint32_t kRates[] = {32000, 44100, 48000};

std::uint16_t U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t U32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8
        | static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Reads count bytes; Ok, NotWave when the input ends first, ReadFailed.
TWaveResult ReadExactly(TWaveInput& in, std::uint8_t* buffer, std::size_t count)
{
    std::size_t done = 0;
    while (done < count) {
        const std::int64_t n = in.Read(buffer + done, static_cast<std::int64_t>(count - done));
        if (n < 0)
            return TWaveResult::ReadFailed;
        if (n == 0)
            return TWaveResult::NotWave;
        done += static_cast<std::size_t>(n);
    }
    return TWaveResult::Ok;
}

struct TResultMessage {
    TWaveResult result;
    const char* text;
};
constexpr TResultMessage kMessages[] = {
    {TWaveResult::NotWave, "This is not a valid Wave file"},
    {TWaveResult::Compressed, "Cannot handle compressed Wave file"},
    {TWaveResult::UnsupportedRate, "Unsuported sample rate"},
    {TWaveResult::UnsupportedSize, "Cannot handle samples of this size"},
    {TWaveResult::UnsupportedChannels, "Cannot handle a Wave file of %u channels"},
    {TWaveResult::ReadFailed, "Cannot read the Wave file"},
    {TWaveResult::EncodeFailed, "Cannot perform compression"},
};

} // namespace

std::int64_t TMemoryWaveInput::Read(void* buffer, std::int64_t count)
{
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), m_size - m_pos);
    if (n > 0)
        std::memcpy(buffer, m_data + m_pos, n);
    m_pos += n;
    return static_cast<std::int64_t>(n);
}

bool TMemoryWaveInput::Skip(std::uint64_t count)
{
    m_pos += static_cast<std::size_t>(std::min<std::uint64_t>(count, m_size - m_pos));
    return true;
}

TFileWaveInput::~TFileWaveInput()
{
    if (m_handle >= 0)
        FileClose(m_handle);
}

bool TFileWaveInput::Open(const std::string& fileName)
{
    m_handle = FileOpen(fileName, fmOpenRead | fmShareDenyWrite);
    return m_handle >= 0;
}

std::int64_t TFileWaveInput::Read(void* buffer, std::int64_t count) { return FileRead(m_handle, buffer, count); }

bool TFileWaveInput::Skip(std::uint64_t count)
{
    // A chunk size is at most 2^32 bytes and a pad byte, so the move always
    // fits a signed 64-bit offset.
    return FileSeek(m_handle, static_cast<std::int64_t>(count), soCurrent) >= 0;
}

std::string WaveResultMessage(TWaveResult result, const TWaveFormat& format)
{
    for (const TResultMessage& m : kMessages) {
        if (m.result != result)
            continue;
        std::string text = m.text;
        if (const std::size_t at = text.find("%u"); at != std::string::npos)
            text.replace(at, 2, std::to_string(format.Channels));
        return text;
    }
    return {};
}

TWaveResult ReadWaveHeader(TWaveInput& in, TWaveFormat& format)
{
    std::uint8_t head[kHeadSize];
    if (const TWaveResult r = ReadExactly(in, head, sizeof head); r != TWaveResult::Ok)
        return r;
    if (std::memcmp(head + kFmtId, "fmt ", 4) != 0)
        return TWaveResult::NotWave;
    format.FormatTag = U16(head + kFormatTag);
    format.Channels = U16(head + kChannels);
    format.SampleRate = U32(head + kSampleRate);
    format.BitsPerSample = U16(head + kBitsPerSample);
    const std::uint32_t fmtSize = U32(head + kFmtSize);
    std::uint32_t fmtRead = kFmtFieldsSize;
    std::uint16_t sampleFormat = format.FormatTag;
    if (format.FormatTag == kFormatExtensible) {
        // Recorders write 16-bit PCM this way too; only the sub-format says
        // what the samples are.
        if (fmtSize < kExtensibleFieldsSize)
            return TWaveResult::NotWave;
        std::uint8_t extension[kExtensionSize];
        if (const TWaveResult r = ReadExactly(in, extension, sizeof extension); r != TWaveResult::Ok)
            return r;
        if (std::memcmp(extension + kSubFormat + 2, kSubFormatTail, sizeof kSubFormatTail) != 0)
            return TWaveResult::Compressed;
        sampleFormat = U16(extension + kSubFormat);
        format.ChannelMask = U32(extension + kChannelMask);
        fmtRead = kExtensibleFieldsSize;
    }
    if (sampleFormat != kFormatPcm && sampleFormat != kFormatFloat)
        return TWaveResult::Compressed;
    format.Float = sampleFormat == kFormatFloat;
    if (std::find(std::begin(kRates), std::end(kRates), format.SampleRate) == std::end(kRates))
        return TWaveResult::UnsupportedRate;
    if (format.Float ? format.BitsPerSample != 32 && format.BitsPerSample != 64
                     : format.BitsPerSample == 0 || format.BitsPerSample > kMaxBitsPerSample)
        return TWaveResult::UnsupportedSize;
    if (format.Channels == 0 || format.Channels > kMaxWaveChannels)
        return TWaveResult::UnsupportedChannels;

    if (fmtSize > fmtRead && !in.Skip(fmtSize - fmtRead))
        return TWaveResult::ReadFailed;
    for (;;) {
        std::uint8_t chunk[kChunkHeaderSize];
        // A file that ends before its "data" chunk holds no samples.
        if (const TWaveResult r = ReadExactly(in, chunk, sizeof chunk); r != TWaveResult::Ok)
            return r;
        const std::uint64_t size = U32(chunk + 4);
        if (std::memcmp(chunk, "data", 4) == 0) {
            format.DataSize = size;
            return TWaveResult::Ok;
        }
        // Chunks are padded to an even size; the sum is taken in 64 bits, so
        // a size of 0xFFFFFFFF does not wrap to 0 and walk in place.
        if (!in.Skip(size + (size & 1)))
            return TWaveResult::ReadFailed;
    }
}

Mp3EncoderSettings EncoderSettingsFor(const TWaveFormat& format)
{
    Mp3EncoderSettings s {};
    s.ConfigKind = kMp3ConfigMp3;
    s.SampleRate = format.SampleRate;
    s.Mode = format.Channels == 1 ? kMp3ModeMono : kMp3ModeStereo;
    s.BitRate = kBitRate;
    return s;
}

TMp3StreamEncoder::~TMp3StreamEncoder()
{
    if (m_stream)
        beCloseStream(m_stream);
}

bool TMp3StreamEncoder::Open(const Mp3EncoderSettings& settings)
{
    return beInitStream(&settings, &m_samplesPerChunk, &m_outputBufferSize, &m_stream) == kMp3Ok;
}

bool TMp3StreamEncoder::EncodeChunk(std::uint32_t samples, const short* pcm, std::uint8_t* output, std::uint32_t& produced)
{
    DWORD n = 0;
    const bool ok = beEncodeChunk(m_stream, samples, pcm, output, &n) == kMp3Ok;
    produced = n;
    return ok;
}

bool TMp3StreamEncoder::End(std::uint8_t* output, std::uint32_t& produced)
{
    DWORD n = 0;
    const bool ok = beDeinitStream(m_stream, output, &n) == kMp3Ok;
    produced = n;
    return ok;
}

namespace {

// Speaker positions, in the order of the bits of the extensible format's
// channel mask, and their share of the left and right outputs of a
// downmix to stereo: fronts go to their side whole, the centre and the
// surrounds at -3 dB (1/sqrt 2), a centre behind or above the listener at
// -3 dB again to either side, the low-frequency channel to neither.
struct TSpeaker {
    float left, right;
};
constexpr float kMinus3dB = 0.70710678f;
constexpr TSpeaker kSpeakers[] = {
    {1, 0},                  // front left
    {0, 1},                  // front right
    {kMinus3dB, kMinus3dB},  // front centre
    {0, 0},                  // low frequency
    {kMinus3dB, 0},          // back left
    {0, kMinus3dB},          // back right
    {1, 0},                  // front left of centre
    {0, 1},                  // front right of centre
    {0.5f, 0.5f},            // back centre
    {kMinus3dB, 0},          // side left
    {0, kMinus3dB},          // side right
    {0.5f, 0.5f},            // top centre
    {kMinus3dB, 0},          // top front left
    {0.5f, 0.5f},            // top front centre
    {0, kMinus3dB},          // top front right
    {kMinus3dB, 0},          // top back left
    {0.5f, 0.5f},            // top back centre
    {0, kMinus3dB},          // top back right
};

// The channel masks of files that name no positions, by channel count,
// as other players take them: 3.0, quadraphonic, 5.0, 5.1, 6.1 and 7.1.
constexpr std::uint32_t kDefaultMasks[kMaxWaveChannels + 1] = {0, 0x4, 0x3, 0x7, 0x33, 0x37, 0x3F, 0x70F, 0x63F};

}  // namespace

TSampleConverter::TSampleConverter(const TWaveFormat& format)
    : m_sampleBytes(format.SampleBytes()), m_channels(std::clamp<unsigned>(format.Channels, 1, kMaxWaveChannels)),
      m_float(format.Float), m_mixed(m_channels > 2)
{
    if (!m_mixed)
        return;
    // Channels take the mask's positions in the order of its bits; a
    // channel the mask has no position for is left out.
    std::uint32_t mask = format.ChannelMask ? format.ChannelMask : kDefaultMasks[m_channels];
    float sumLeft = 0, sumRight = 0;
    for (unsigned c = 0; c < m_channels && mask != 0; ++c) {
        const int position = std::countr_zero(mask);
        mask &= mask - 1;
        if (position >= static_cast<int>(std::size(kSpeakers)))
            break;
        m_left[c] = kSpeakers[position].left;
        m_right[c] = kSpeakers[position].right;
        sumLeft += m_left[c];
        sumRight += m_right[c];
    }
    // Full-scale channels together must not clip: the shares are scaled
    // down until the larger side's add up to 1.
    const float scale = std::max({sumLeft, sumRight, 1.0f});
    for (unsigned c = 0; c < m_channels; ++c) {
        m_left[c] /= scale;
        m_right[c] /= scale;
    }
}

int TSampleConverter::Sample(const std::uint8_t* s) const
{
    if (m_float) {
        double value;
        if (m_sampleBytes == 4) {
            float f;
            std::memcpy(&f, s, 4);
            value = f;
        } else {
            std::memcpy(&value, s, 8);
        }
        // Beyond full scale is clipped; a NaN is silence.
        const double scaled = value * kFloatScale;
        if (std::isnan(scaled))
            return 0;
        return static_cast<int>(std::lround(std::clamp(scaled, -32768.0, 32767.0)));
    }
    switch (m_sampleBytes) {
    case 1: return (s[0] - 128) * 256;
    // The two most significant bytes of a little-endian sample.
    default: return static_cast<short>(static_cast<std::uint16_t>(s[m_sampleBytes - 2] | s[m_sampleBytes - 1] << 8));
    }
}

std::size_t TSampleConverter::Convert(const std::uint8_t* bytes, std::size_t count, short* pcm) const
{
    const std::size_t frames = count / FrameBytes();
    if (!m_mixed) {
        const std::size_t samples = frames * m_channels;
        if (m_sampleBytes == 2 && !m_float)
            std::memcpy(pcm, bytes, samples * 2);
        else
            for (std::size_t i = 0; i < samples; ++i)
                pcm[i] = static_cast<short>(Sample(bytes + i * m_sampleBytes));
        return samples;
    }
    for (std::size_t f = 0; f < frames; ++f) {
        const std::uint8_t* frame = bytes + f * FrameBytes();
        float left = 0, right = 0;
        for (unsigned c = 0; c < m_channels; ++c) {
            const auto s = static_cast<float>(Sample(frame + c * m_sampleBytes));
            left += m_left[c] * s;
            right += m_right[c] * s;
        }
        pcm[2 * f] = static_cast<short>(std::clamp(std::lround(left), -32768L, 32767L));
        pcm[2 * f + 1] = static_cast<short>(std::clamp(std::lround(right), -32768L, 32767L));
    }
    return frames * 2;
}

TWaveResult EncodeWaveData(TWaveInput& in, const TWaveFormat& format, TMp3Encoder& encoder, TMp3Output& out,
    const TWaveProgress& progress)
{
    const std::uint64_t dataSize = format.DataSize;
    const TSampleConverter converter(format);
    // A chunk's samples count every channel handed to the encoder: the
    // frames of a chunk, read whole, make at most that many.
    const std::uint32_t chunkFrames = std::max<std::uint32_t>(encoder.SamplesPerChunk() / converter.OutputChannels(), 1);
    std::vector<short> samples(std::size_t {chunkFrames} * converter.OutputChannels());
    std::vector<std::uint8_t> bytes(std::size_t {chunkFrames} * converter.FrameBytes());
    std::vector<std::uint8_t> mp3(encoder.OutputBufferSize());
    std::uint64_t consumed = 0;
    while (consumed < dataSize) {
        const std::uint64_t want = std::min<std::uint64_t>(bytes.size(), dataSize - consumed);
        std::size_t got = 0;
        while (got < want) {
            const std::int64_t n = in.Read(bytes.data() + got, static_cast<std::int64_t>(want - got));
            if (n < 0)
                return TWaveResult::ReadFailed;
            if (n == 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        const std::size_t count = converter.Convert(bytes.data(), got, samples.data());
        std::uint32_t produced = 0;
        if (!encoder.EncodeChunk(static_cast<std::uint32_t>(count), samples.data(), mp3.data(), produced)
            || produced > mp3.size())
            return TWaveResult::EncodeFailed;
        out.Write(mp3.data(), produced);
        consumed += got;
        if (progress && !progress(consumed))
            return TWaveResult::Cancelled;
        // A data chunk that claims more than the file holds ends with the
        // file: what was there is converted.
        if (got < want)
            break;
    }
    std::uint32_t produced = 0;
    if (!encoder.End(mp3.data(), produced) || produced > mp3.size())
        return TWaveResult::EncodeFailed;
    out.Write(mp3.data(), produced);
    return TWaveResult::Ok;
}
