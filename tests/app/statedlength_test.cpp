// The playing time a media file's header states, read from files written by
// ffmpeg and sox (scripts/make-media-fixtures.sh,
// scripts/make-cut-media-fixtures.sh) and lame, whole and cut to half their
// bytes.
#include "players_fixture.h"

#include "media/statedlength.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

std::int64_t StatedLength(const std::string& bytes)
{
    return StatedMediaLengthMs([&](std::int64_t offset, void* buffer, std::size_t count) -> std::size_t {
        if (offset < 0 || static_cast<std::size_t>(offset) >= bytes.size())
            return 0;
        const std::size_t n = std::min(count, bytes.size() - static_cast<std::size_t>(offset));
        std::memcpy(buffer, bytes.data() + offset, n);
        return n;
    });
}

void PutLe32(std::string& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>(value >> (8 * i));
}

} // namespace

TEST(StatedMediaLength, IsWhatTheHeaderSaysWhetherOrNotTheDataIsAllThere)
{
    const struct {
        const char* fixture;
        std::int64_t ms;
    } rows[] = {
        {"cut-mjpeg.avi", 4000}, // 40 frames of 0.1 s, half of them gone
        {"cut.wav", 4000},       // 64,000 bytes of sound at 16,000 a second, half gone
        {"clip.avi", 1000},
        {"mpeg4-first-choice.avi", 3000},
        {"one.wav", 500},
        {"streamed.wav", -1},    // written to a pipe: sizes left all ones
        // Frames counted in an Info tag, less the encoder's added silence
        // (ffmpeg's behind an ID3v2 tag; LAME's at 8 kHz, a tenth of its
        // frames).
        {"cut.mp3", 4000},
        {"tune.mp3", 500},
        {"clip.mpg", -1},
        {"tone.wma", -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fixture);
        EXPECT_EQ(StatedLength(PlayerFixtureBytes(row.fixture)), row.ms);
    }
}

TEST(StatedMediaLength, AnAviPastOneGigabyteCountsItsFramesInTheExtendedHeader)
{
    std::string avi = PlayerFixtureBytes("cut-mjpeg.avi");
    const std::size_t avih = avi.find("avih");
    const std::size_t dmlh = avi.find("dmlh");
    // ffmpeg keeps the extended header's place in a JUNK chunk, and turns it
    // into the list it is once the file passes a gigabyte; as the JUNK it
    // is not read.
    const std::size_t odml = avi.rfind("JUNK", dmlh);
    ASSERT_NE(avih, std::string::npos);
    ASSERT_NE(dmlh, std::string::npos);
    ASSERT_EQ(avi.substr(odml + 8, 4), "odml");
    PutLe32(avi, dmlh + 8, 40);
    PutLe32(avi, avih + 8 + 16, 25);
    EXPECT_EQ(StatedLength(avi), 2500);
    // The main header counts the frames of the first part alone.
    avi.replace(odml, 4, "LIST");
    PutLe32(avi, dmlh + 8, 40);
    EXPECT_EQ(StatedLength(avi), 4000);
    PutLe32(avi, dmlh + 8, 0);
    EXPECT_EQ(StatedLength(avi), 2500);
    // No frames counted: no length stated.
    PutLe32(avi, avih + 8 + 16, 0);
    EXPECT_EQ(StatedLength(avi), -1);
}

TEST(StatedMediaLength, AHeaderCutOrForeignStatesNone)
{
    const std::string wav = PlayerFixtureBytes("cut.wav");
    const std::string avi = PlayerFixtureBytes("cut-mjpeg.avi");
    const std::string mp3 = PlayerFixtureBytes("cut.mp3");
    for (const std::string& bytes : {wav.substr(0, 30), avi.substr(0, avi.find("avih") + 20), std::string("RIFF"),
             mp3.substr(0, mp3.find("Info")), mp3.substr(10),
             std::string(), PlayerFixtureBytes("page.html")})
        EXPECT_EQ(StatedLength(bytes), -1);
}
