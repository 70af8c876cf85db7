// The playing time a media file's own header states, read apart from the
// player: the player reports what it finds in the data, so a file cut short
// would seem whole to it (GStreamer measures these by their data). Known for
// AVI (frames times the time of a frame), WAV (bytes of sound over bytes a
// second) and an MP3 with a Xing or Info tag (frames times the samples of a
// frame over the sample rate).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

// Reads up to count bytes at offset into buffer and answers how many: fewer
// only where the file ends.
using TMediaHeaderRead = std::function<std::size_t(std::int64_t offset, void* buffer, std::size_t count)>;

// The stated length in milliseconds, or -1 when the file states none (another
// format, a header left unfilled by a writer that streamed, a damaged header).
std::int64_t StatedMediaLengthMs(const TMediaHeaderRead& read);
