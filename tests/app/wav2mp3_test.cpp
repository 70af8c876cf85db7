// The WAV to MP3 converter: its MP3 against lame's at the same settings, the
// chunk walk over spliced WAV files, the refusals, and what a failed
// conversion leaves on disk; the encoder library's calls; the reading fed
// to a recording encoder; and the fuzz corpus.
//
// Fixtures: tests/app/fixtures/convert, made by scripts/make-convert-fixtures.sh
// (sox for the WAV files; the MP3 files are lame's, run with
// --cbr -b 192 -m s|m -o -t -q 3).
#include "app/tools/wav2mp3.h"
#include "app/tools/wavencode.h"
#include "fuzz/wav_header_fuzz_one.h"
#include "test_support/file_size_limit.h"
#include "test_support/fuzz_corpus.h"
#include "test_support/named_temp_files.h"
#include "test_support/run_command.h"
#include "tool_form_fixture.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace {

// Every fixture path is built from this folder, which sits under the test data root that the build
// passes in as VISTREL_TEST_DATA.
const std::string kFixtures = std::string(VISTREL_TEST_DATA) + "/fixtures/convert/";

// Reads a whole fixture into memory, so tests can splice its bytes and compare an MP3 byte for
// byte.
std::string Fixture(const std::string& name) { return Slurp(kFixtures + name); }

// Writes v little-endian over the four bytes at at, which must already exist in s. WAV sizes and
// counts are stored in this order.
void PutU32(std::string& s, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s[at + i] = static_cast<char>(v >> (8 * i));
}
// The four little-endian bytes of v as a string, ready to be joined into a chunk header. For
// example, U32(16) gives "\x10\0\0\0".
std::string U32(std::uint32_t v)
{
    std::string s(4, '\0');
    PutU32(s, 0, v);
    return s;
}

// The parts of a WAV file as sox writes it: RIFF header, a 16-byte fmt
// chunk, the data chunk.
struct TWaveParts {
    // The "RIFF" tag, the RIFF size and "WAVE", copied unchanged, so a rebuilt file keeps the
    // source's RIFF size.
    std::string riff;    // 12 bytes
    std::string fmt;     // the fmt chunk's 16 bytes of fields
    std::string samples; // the data chunk's bytes
    // Cuts a file in the standard 44-byte layout: the fmt fields at 20, and the samples after the
    // data chunk's 8-byte header at 36.
    explicit TWaveParts(const std::string& wav)
        : riff(wav.substr(0, 12)), fmt(wav.substr(20, 16)), samples(wav.substr(44))
    {
        // The cuts above only hold if the fmt chunk is exactly 16 bytes and "data" follows it at
        // once; these checks fail the test otherwise.
        EXPECT_EQ(wav.substr(12, 8), "fmt " + U32(16));
        EXPECT_EQ(wav.substr(36, 4), "data");
    }
    // A file with extra bytes in the fmt chunk, chunks between fmt and data,
    // and a data chunk that claims claimed bytes.
    std::string Build(const std::string& fmtExtra, const std::string& between, std::uint32_t claimed) const
    {
        // The fmt size counts the extra bytes, so a converter that trusts it lands on the first
        // chunk of between. The data size is claimed as given, so it can differ from the bytes
        // that follow.
        return riff + "fmt " + U32(static_cast<std::uint32_t>(16 + fmtExtra.size())) + fmt + fmtExtra + between
            + "data" + U32(claimed) + samples;
    }
    // Rebuilds the file with its real data size and nothing added: the sox layout again.
    std::string Build() const { return Build("", "", static_cast<std::uint32_t>(samples.size())); }
};

// Each test gets a fresh TFormWav2Mp3 with scripted prompts and a temporary folder (dir).
class Wav2Mp3Form : public ToolFormTest<TFormWav2Mp3> {
protected:
    // Runs a conversion from input to output through the form's Encode control.
    void Convert(const std::string& input, const std::string& output) { Run(form->Encode, input, output); }
    // Only the prompts captioned "Wav2Mp3 ERROR", as their texts, so a test can tell error reports
    // from questions.
    std::vector<std::string> Messages() const { return ToolFormTest::Messages("Wav2Mp3 ERROR"); }
};

} // namespace

// Each output must equal lame's file byte for byte, at two channel counts and three sample rates.
TEST_F(Wav2Mp3Form, WritesTheMp3ThatLameWritesAtTheSameSettings)
{
    for (const char* name : {"stereo44100", "mono44100", "stereo48000", "mono32000"}) {
        SCOPED_TRACE(name);
        const std::string mp3 = dir.Path(std::string(name) + ".mp3");
        Convert(kFixtures + name + ".wav", mp3);
        EXPECT_EQ(dir.Read(std::string(name) + ".mp3"), Fixture(std::string(name) + ".mp3"));
        EXPECT_EQ(form->OutputFileName, mp3);
    }
    // No prompt at all: none of the outputs existed yet, so there was no replace question and no
    // error.
    EXPECT_TRUE(prompts->asked.empty());
}

TEST_F(Wav2Mp3Form, WalksTheChunksOfSplicedFilesToTheSameSamples)
{
    // Every case below splices this file's own samples, so each must give the same MP3 as
    // stereo44100.mp3.
    const TWaveParts base(Fixture("stereo44100.wav"));
    const auto samples = static_cast<std::uint32_t>(base.samples.size());
    // A LIST chunk of 4 bytes that holds only its "INFO" type.
    const std::string list = "LIST" + U32(4) + "INFO";
    struct Case {
        const char* name;
        std::string wav;
    } cases[] = {
        {"another chunk before data", base.Build("", list, samples)},
        // Its pad byte is skipped too.
        {"an odd-sized chunk before data", base.Build("", "junk" + U32(3) + "abc" + '\0', samples)},
        {"an 18-byte fmt chunk", base.Build(std::string(2, '\0'), "", samples)},
        // A truncated or streamed file: what it holds is converted.
        {"a data chunk longer than the file", base.Build("", "", samples + 100000)},
        {"a data chunk claiming 4 GB", base.Build("", list, 0xFFFFFFFFu)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dir.Write("in.wav", c.wav);
        // Removed first, because an existing output brings a replace question that no case here
        // answers.
        std::filesystem::remove(dir.Path("out.mp3"));
        Convert(dir.Path("in.wav"), dir.Path("out.mp3"));
        EXPECT_EQ(dir.Read("out.mp3"), Fixture("stereo44100.mp3"));
    }
    EXPECT_TRUE(prompts->asked.empty());
}

TEST_F(Wav2Mp3Form, RefusalsLeaveAnOlderMp3AndNoTemporaryFile)
{
    // Every case is a spliced file that the converter must refuse before it touches the older MP3.
    const TWaveParts base(Fixture("mono44100.wav"));
    std::string notFmt = base.Build();
    // The first chunk tag, at 12, no longer reads "fmt ".
    notFmt.replace(12, 4, "fmx ");
    // The extensible tag without the extension that names the sub-format.
    std::string extensibleCut = base.Build();
    // The format tag at 20 is set to the extensible tag while the fmt chunk keeps its 16 bytes, so
    // the extension that should follow is missing.
    extensibleCut.replace(20, 2, "\xfe\xff");
    // 24-bit float samples in the extensible format (sub-format
    // KSDATAFORMAT_SUBTYPE_IEEE_FLOAT): floating point comes in 32 or 64.
    std::string extensibleFloat = Fixture("mono44100_24bit.wav");
    // The 24-bit fixture is extensible. Its sub-format starts at 44, and this checks the first two
    // bytes there before they change.
    ASSERT_EQ(extensibleFloat.substr(44, 2), std::string("\x01\x00", 2));
    extensibleFloat[44] = 3;
    // A sub-format of another family than the format tags'.
    std::string extensibleOther = Fixture("mono44100_24bit.wav");
    // Changes a later byte of the sub-format, so it no longer matches the family the format tags
    // belong to.
    extensibleOther[50] = 0x11;
    std::string adpcm = base.Build();
    // Format tag 2 at 20, with the PCM fields of the fixture left as they were.
    adpcm[20] = 2;
    std::string channels = Fixture("channels8_32000.wav");
    // The channel count at 22 must read 8 before it is raised to 9 in the table below.
    ASSERT_EQ(channels[22], 8);
    std::string noChannel = base.Build();
    // A zero channel count at 22, with every other field still valid.
    noChannel[22] = 0;
    std::string noBits = base.Build();
    // Bits per sample live at 34. Both 0 and 40 are outside what the converter takes.
    noBits[34] = 0;
    std::string tooWide = base.Build();
    tooWide[34] = 40;
    // The real data size, for the case whose LIST chunk runs past the end.
    const auto samples = static_cast<std::uint32_t>(base.samples.size());
    struct Case {
        const char* name;
        std::string wav;
        const char* message;
    } cases[] = {
        {"22050 Hz", Fixture("mono22050.wav"), "Unsuported sample rate"},
        {"MS ADPCM", adpcm, "Cannot handle compressed Wave file"},
        {"the extensible format without its extension", extensibleCut, "This is not a valid Wave file"},
        {"a sub-format of another family", extensibleOther, "Cannot handle compressed Wave file"},
        {"24-bit float samples in the extensible format", extensibleFloat, "Cannot handle samples of this size"},
        {"9 channels", channels.replace(22, 1, 1, '\x09'), "Cannot handle a Wave file of 9 channels"},
        {"no channel", noChannel, "Cannot handle a Wave file of 0 channels"},
        {"samples of no bits", noBits, "Cannot handle samples of this size"},
        {"samples of 40 bits", tooWide, "Cannot handle samples of this size"},
        {"no fmt chunk first", notFmt, "This is not a valid Wave file"},
        {"no data chunk", base.Build().substr(0, 36), "This is not a valid Wave file"},
        {"a chunk running past the end", base.Build("", "LIST" + U32(0xFFFFFFFFu), samples).substr(0, 60),
            "This is not a valid Wave file"},
        {"shorter than a header", "RIFF", "This is not a valid Wave file"},
    };
    // For each case: one error message, the older MP3 untouched, and no temporary file left beside
    // it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared each round, so Messages() holds only this case's report.
        prompts->asked.clear();
        dir.Write("in.wav", c.wav);
        dir.Write("out.mp3", "an older MP3");
        Convert(dir.Path("in.wav"), dir.Path("out.mp3"));
        EXPECT_EQ(Messages(), std::vector<std::string> {c.message});
        EXPECT_EQ(dir.Read("out.mp3"), "an older MP3");
        // Exactly these two names prove that no partial or temporary output stayed in the folder.
        EXPECT_EQ(dir.Names(), (std::vector<std::string> {"in.wav", "out.mp3"}));
    }
}

TEST_F(Wav2Mp3Form, EightBitAndExtensibleFilesGiveTheMp3ThatLameWrites)
{
    // 16-bit stereo as recorders write it: the extensible tag, a 40-byte fmt
    // chunk naming PCM as its sub-format, a "fact" chunk before "data".
    const TWaveParts base(Fixture("stereo44100.wav"));
    // The 16 fmt fields plus a 24-byte extension make the 40 bytes the fmt chunk claims. The
    // "fact" value is 11025, the frame count of 44100 bytes of 16-bit stereo (4 bytes a frame).
    std::string extensibleFmt = base.fmt + std::string("\x16\x00\x10\x00\x03\x00\x00\x00", 8)
        + std::string("\x01\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71", 16);
    // The plain PCM tag at the start of the fields becomes the extensible tag.
    extensibleFmt.replace(0, 2, "\xfe\xff");
    const std::string extensible = base.riff + "fmt " + U32(40) + extensibleFmt + "fact" + U32(4) + U32(11025)
        + "data" + U32(static_cast<std::uint32_t>(base.samples.size())) + base.samples;
    struct Case {
        const char* name;
        std::string wav;
        const char* mp3;
    } cases[] = {
        // Unsigned samples widened to 16 bits, as lame reads them.
        {"8-bit mono", Fixture("mono44100_8bit.wav"), "mono44100_8bit.mp3"},
        {"16-bit stereo, extensible", extensible, "stereo44100.mp3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dir.Write("in.wav", c.wav);
        // Removed first, so no replace question is asked.
        std::filesystem::remove(dir.Path("out.mp3"));
        Convert(dir.Path("in.wav"), dir.Path("out.mp3"));
        // Both cases must equal lame's output. The extensible file holds the same samples as
        // stereo44100.wav, so it must give that file's MP3.
        EXPECT_TRUE(dir.Read("out.mp3") == Fixture(c.mp3));
    }
    EXPECT_TRUE(prompts->asked.empty());
}

namespace {

// The mean level of a sound file in dB as ffmpeg decodes it; NaN when
// ffmpeg cannot decode it.
double MeanVolume(const std::string& file)
{
    // Runs ffmpeg with the volumedetect filter, discarding its output; the report goes to stderr,
    // which is folded into what RunCommand returns.
    const std::string output = RunCommand("ffmpeg -hide_banner -nostats -i '" + file + "' -af volumedetect -f null - 2>&1");
    const std::size_t at = output.find("mean_volume: ");
    // 13 is the length of "mean_volume: ", so atof reads the number after it. With no report, the
    // result is NaN, which the callers assert against.
    return at == std::string::npos ? std::nan("") : std::atof(output.c_str() + at + 13);
}

} // namespace

// 8-bit and 24-bit input must be widened to the right scale. A level off by more than 1 dB from
// the WAV's would show a wrong shift.
TEST_F(Wav2Mp3Form, EightAndTwentyFourBitFilesSoundAsLoudAsTheirSource)
{
    for (const char* name : {"mono44100_8bit", "mono44100_24bit", "stereo44100"}) {
        SCOPED_TRACE(name);
        const std::string wav = kFixtures + name + ".wav";
        std::filesystem::remove(dir.Path("out.mp3"));
        Convert(wav, dir.Path("out.mp3"));
        // Measured on the source too, so the check does not depend on the fixture's exact level.
        const double source = MeanVolume(wav);
        const double mp3 = MeanVolume(dir.Path("out.mp3"));
        ASSERT_FALSE(std::isnan(source));
        ASSERT_FALSE(std::isnan(mp3)) << "ffmpeg cannot decode the MP3";
        EXPECT_NEAR(mp3, source, 1.0);
    }
    EXPECT_TRUE(prompts->asked.empty());
}

namespace {

// The samples of one channel of a sound file as ffmpeg decodes it (the
// first when there are more), and its channel count; no samples when
// ffmpeg cannot decode it.
struct TDecoded {
    // The decoded length of the first channel, in samples: the s16le byte count halved.
    std::size_t frames = 0;
    // Whatever ffprobe prints as the stream's channel count; atoi gives 0 when it prints nothing.
    int channels = 0;
};
TDecoded Decoded(const std::string& file)
{
    TDecoded d;
    // The pan filter keeps channel 0 alone, so the byte count does not depend on how many channels
    // the file has.
    const std::string raw = RunCommand("ffmpeg -hide_banner -loglevel error -i '" + file + "' -af 'pan=mono|c0=c0' -f s16le - 2>/dev/null");
    // Each decoded sample of 16-bit little-endian output is 2 bytes.
    d.frames = raw.size() / 2;
    const std::string probe = RunCommand("ffprobe -v error -show_entries stream=channels -of csv=p=0 '" + file + "'");
    d.channels = std::atoi(probe.c_str());
    return d;
}

} // namespace

// Each fixture holds a quarter second at 32000 Hz, which is 8000 frames. The MP3 may be longer
// only by less than 2 × 1152 = 2304 frames.
TEST_F(Wav2Mp3Form, EveryChannelCountFromOneToEightLastsAsLongAsItsWave)
{
    // sox's files of a quarter second at 32000 Hz: one channel gives a
    // mono MP3, more a stereo one, three to eight mixed down. The MP3 holds
    // the encoder's delay and its last frame's padding besides the sound:
    // less than two frames of 1152 samples more (a file of six channels
    // once came out three times as long, its channels read as stereo).
    for (int channels = 1; channels <= 8; ++channels) {
        SCOPED_TRACE(channels);
        // The fixture names run channels1_32000.wav to channels8_32000.wav.
        const std::string wav = kFixtures + "channels" + std::to_string(channels) + "_32000.wav";
        // Removed, so no replace question interrupts the conversion.
        std::filesystem::remove(dir.Path("out.mp3"));
        Convert(wav, dir.Path("out.mp3"));
        EXPECT_TRUE(prompts->asked.empty());
        const TDecoded source = Decoded(wav);
        const TDecoded mp3 = Decoded(dir.Path("out.mp3"));
        ASSERT_EQ(source.frames, 8000u);
        EXPECT_GE(mp3.frames, source.frames);
        EXPECT_LT(mp3.frames, source.frames + 2 * 1152);
        // One channel stays mono; every larger count becomes two.
        EXPECT_EQ(mp3.channels, channels == 1 ? 1 : 2);
    }
}

// Float input must be scaled to full-scale 16-bit. A matching level and length against the 16-bit
// tone and its MP3 shows that.
TEST_F(Wav2Mp3Form, FloatingPointSamplesAreEncoded)
{
    // sox's tone in 32- and 64-bit floating point sounds as its 16-bit twin
    // does.
    for (const char* name : {"mono44100_float", "mono44100_double"}) {
        SCOPED_TRACE(name);
        std::filesystem::remove(dir.Path("out.mp3"));
        Convert(kFixtures + name + ".wav", dir.Path("out.mp3"));
        EXPECT_TRUE(prompts->asked.empty());
        EXPECT_NEAR(MeanVolume(dir.Path("out.mp3")), MeanVolume(kFixtures + "mono44100.wav"), 1.0);
        // The MP3 must decode to exactly as many samples as lame's MP3 of the 16-bit twin.
        EXPECT_EQ(Decoded(dir.Path("out.mp3")).frames, Decoded(kFixtures + "mono44100.mp3").frames);
    }
}

// The input is reached three ways: its own path, a symlink named like an MP3, and a path with a
// "." component.
TEST_F(Wav2Mp3Form, RefusesToWriteOverItsInput)
{
    const std::string wav = Fixture("mono44100.wav");
    dir.Write("in.wav", wav);
    std::filesystem::create_symlink(dir.Path("in.wav"), dir.Path("link.mp3"));
    for (const std::string& output : {dir.Path("in.wav"), dir.Path("link.mp3"), dir.Root() + "./in.wav"}) {
        SCOPED_TRACE(output);
        prompts->asked.clear();
        Convert(dir.Path("in.wav"), output);
        // The same message for each way, and the input bytes stay as they were.
        EXPECT_EQ(Messages(), std::vector<std::string> {"The output file is the input file"});
        EXPECT_EQ(dir.Read("in.wav"), wav);
    }
    // No output or temporary file was created beside the input and the link.
    EXPECT_EQ(dir.Names(), (std::vector<std::string> {"in.wav", "link.mp3"}));
}

TEST_F(Wav2Mp3Form, AnOutputThatCannotBeWrittenIsReported)
{
    // Creates sub/dir, so "sub" exists as a folder with a file in it.
    dir.Write("sub/dir/keep", "");
    // The output's parent folder "missing" does not exist, so the file cannot be created.
    Convert(kFixtures + "mono44100.wav", dir.Path("missing/out.mp3"));
    const std::vector<std::string> messages = Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("Cannot create file"), std::string::npos) << messages[0];
    // A folder of the output's name is no file to replace.
    prompts->asked.clear();
    // The output path names an existing folder. The prompt for this has the tool's caption rather
    // than the error caption, so the check reads prompts->asked directly.
    Convert(kFixtures + "mono44100.wav", dir.Path("sub"));
    ASSERT_EQ(prompts->asked.size(), 1u);
    EXPECT_EQ(prompts->asked[0].caption, "Wav to MP3");
    EXPECT_EQ(prompts->asked[0].text, "\"" + dir.Path("sub") + "\" is a folder: no file can be written under its name.");
    // The folder is left as it was, with nothing written beside it.
    EXPECT_EQ(dir.Names(), std::vector<std::string> {"sub"});
}

TEST_F(Wav2Mp3Form, AnExistingMp3IsReplacedOnlyOnYes)
{
    dir.Write("out.mp3", "an older MP3");
    const std::string question = "\"" + dir.Path("out.mp3") + "\" already exists.\nDo you want to replace it?";
    // Both No and Cancel must leave the older file. Each answer is queued before the conversion
    // that asks.
    for (int answer : {IDNO, IDCANCEL}) {
        prompts->asked.clear();
        prompts->PushButton(answer);
        Convert(kFixtures + "stereo44100.wav", dir.Path("out.mp3"));
        ASSERT_EQ(prompts->asked.size(), 1u);
        EXPECT_EQ(prompts->asked[0].caption, "Wav to MP3");
        EXPECT_EQ(prompts->asked[0].text, question);
        // The low four bits of the flags hold the button set: only Yes and No are offered.
        EXPECT_EQ(prompts->asked[0].flags & 0xF, MB_YESNO);
        EXPECT_EQ(dir.Read("out.mp3"), "an older MP3");
    }
    prompts->asked.clear();
    // Yes lets the conversion replace the file with lame's bytes, and leaves no other name beside
    // it.
    prompts->PushButton(IDYES);
    Convert(kFixtures + "stereo44100.wav", dir.Path("out.mp3"));
    ASSERT_EQ(prompts->asked.size(), 1u);
    EXPECT_EQ(dir.Read("out.mp3"), Fixture("stereo44100.mp3"));
    EXPECT_EQ(dir.Names(), std::vector<std::string> {"out.mp3"});
}

TEST_F(Wav2Mp3Form, AFullDiskLeavesTheOlderMp3AndNoPartialOne)
{
    dir.Write("out.mp3", "an older MP3");
    // The body runs once per kind of temporary file, and each run must reach the same outcome,
    // which is why it clears prompts->asked at its start.
    WithEachKindOfTemporaryFile([&] {
        prompts->asked.clear();
        prompts->PushButton(IDYES);
        {
            // The limit holds only in this inner scope, so the reads and checks after it run
            // without it.
            const FileSizeLimit full(1000);
            Convert(kFixtures + "stereo44100.wav", dir.Path("out.mp3"));
        }
        // Two prompts: the replace question, answered Yes, and then the error. The question is
        // dropped so Messages() sees only the error.
        ASSERT_EQ(prompts->asked.size(), 2u);
        EXPECT_EQ(prompts->asked[0].caption, "Wav to MP3");
        prompts->asked.erase(prompts->asked.begin());
        const std::vector<std::string> messages = Messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find("Cannot create file"), std::string::npos) << messages[0];
        // The failed write leaves the older MP3 whole, and no partial file next to it.
        EXPECT_EQ(dir.Read("out.mp3"), "an older MP3");
        EXPECT_EQ(dir.Names(), std::vector<std::string> {"out.mp3"});
    });
}

namespace {

// Ten seconds of stereo: the quarter second of the fixture forty times.
std::string LongWave()
{
    // The fixture holds 44100 bytes, a quarter second of 16-bit stereo at 44100 Hz; forty copies
    // make ten seconds, long enough for the message loop to run many times during a conversion.
    const TWaveParts base(Fixture("stereo44100.wav"));
    std::string samples;
    for (int i = 0; i < 40; ++i)
        samples += base.samples;
    // The data size is the joined length: 40 × 44100 = 1764000 bytes, well inside 32 bits.
    return base.riff + "fmt " + U32(16) + base.fmt + "data" + U32(static_cast<std::uint32_t>(samples.size())) + samples;
}

// Runs step from the message loop again and again while a conversion runs,
// until it answers true.
void WhileConverting(TFormWav2Mp3& form, std::function<bool()> step)
{
    // Parented to the form's widget, so it is deleted with the form.
    auto* timer = new QTimer(form.Widget());
    // The form is captured by reference and step is moved in, so they must outlive the timer's
    // firings.
    QObject::connect(timer, &QTimer::timeout, [&form, timer, step = std::move(step)] {
        // step is only called while a conversion runs. Ticks before or after one do nothing, and
        // the timer stops at step's first true.
        if (form.Converting() && step())
            timer->stop();
    });
    // An interval of 0 fires on each pass of the event loop, so step runs as often as the
    // converter lets the loop run.
    timer->start(0);
}

} // namespace

TEST_F(Wav2Mp3Form, TheWindowAnswersAndShowsProgressWhileItConverts)
{
    dir.Write("in.wav", LongWave());
    std::vector<int> positions;
    bool cancelShown = true;
    bool boxesLocked = true;
    // This step always answers false, so it samples every pass of the conversion.
    WhileConverting(*form, [&] {
        positions.push_back(form->ProgressBar1->Position());
        cancelShown = cancelShown && form->Encode->Caption() == "Cancel";
        boxesLocked = boxesLocked && !form->Edit1->Enabled() && !form->Browser->Enabled();
        return false;
    });
    Convert(dir.Path("in.wav"), dir.Path("out.mp3"));
    // Convert returns only after the conversion has ended, so the state seen here is the finished
    // one.
    EXPECT_FALSE(form->Converting());
    // The message loop ran many times, and saw the bar move on.
    ASSERT_GT(positions.size(), 10u);
    // The bar only moves forward.
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
    // The bar's scale runs up to 1000, the value checked once the conversion is done.
    EXPECT_LT(positions.front(), 100);
    EXPECT_GT(positions.back(), 500);
    EXPECT_TRUE(cancelShown);
    EXPECT_TRUE(boxesLocked);
    EXPECT_EQ(form->Encode->Caption(), "Convert");
    EXPECT_TRUE(form->Edit1->Enabled());
    EXPECT_EQ(form->ProgressBar1->Position(), 1000);
    EXPECT_TRUE(prompts->asked.empty());
    // Ten seconds at 192 kbit/s come to about 240000 bytes, so anything under 200000 means the
    // sound was cut short.
    EXPECT_GT(dir.Read("out.mp3").size(), 200000u);
}

TEST_F(Wav2Mp3Form, AConversionThatFailsLeavesTheBarEmpty)
{
    // A full bar after a conversion that made nothing would say it was done:
    // when the error is told and after it, the bar is empty.
    dir.Write("in.wav", Fixture("stereo44100.wav"));
    // Makes "folder" exist as a folder, for the case that converts into it.
    dir.Write("folder/keep", "");
    struct Case {
        const char* name;
        std::function<void()> convert;
    } cases[] = {
        {"over its input", [&] { Convert(dir.Path("in.wav"), dir.Path("in.wav")); }},
        {"into a folder", [&] { Convert(dir.Path("in.wav"), dir.Path("folder")); }},
        {"on a full disk", [&] {
             const FileSizeLimit full(1000);
             Convert(dir.Path("in.wav"), dir.Path("out.mp3"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A successful conversion first fills the bar to 1000, so a later 0 shows the failure
        // emptied it.
        std::filesystem::remove(dir.Path("good.mp3"));
        Convert(dir.Path("in.wav"), dir.Path("good.mp3"));
        ASSERT_EQ(form->ProgressBar1->Position(), 1000);
        prompts->asked.clear();
        // Starts at -1, so a failure that asked nothing shows up as -1, not 0.
        int atMessage = -1;
        // Records the bar at the moment the prompt shows, before the user could dismiss it.
        prompts->onAsk = [&](const ScriptedPrompts::Asked&) { atMessage = form->ProgressBar1->Position(); };
        c.convert();
        // Cleared, so the next round's good conversion is not recorded.
        prompts->onAsk = nullptr;
        // One message, an error or (into a folder) the refusal to write
        // under a folder's name.
        EXPECT_EQ(prompts->asked.size(), 1u);
        EXPECT_EQ(atMessage, 0);
        EXPECT_EQ(form->ProgressBar1->Position(), 0);
    }
}

TEST_F(Wav2Mp3Form, StoppingAConversionLeavesNoPartialFile)
{
    // Ten seconds of sound, so there is time to stop the conversion partway through.
    dir.Write("in.wav", LongWave());
    struct Way {
        const char* name;
        std::function<void(TFormWav2Mp3&)> stop;
    } ways[] = {
        {"Cancel", [](TFormWav2Mp3& f) { ClickWidget(f.Encode->Widget()); }},
        {"Close", [](TFormWav2Mp3& f) { ClickWidget(f.Button2->Widget()); }},
        {"Escape", [](TFormWav2Mp3& f) { PressKey(f.Widget(), Qt::Key_Escape); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        // Shown again each round, since Close in an earlier round may have hidden the form.
        form->Show();
        // An older MP3 must survive the stopped conversion. Its replace question is answered Yes
        // up front.
        dir.Write("out.mp3", "an older MP3");
        prompts->PushButton(IDYES);
        WhileConverting(*form, [&] {
            // Waits until the bar has moved, so the stop lands mid-conversion, not before it
            // starts.
            if (form->ProgressBar1->Position() == 0)
                return false;
            way.stop(*form);
            return true;
        });
        Convert(dir.Path("in.wav"), dir.Path("out.mp3"));
        EXPECT_FALSE(form->Converting());
        EXPECT_EQ(form->Encode->Caption(), "Convert");
        EXPECT_EQ(dir.Read("out.mp3"), "an older MP3");
        // Neither a partial MP3 nor a temporary file is left behind.
        EXPECT_EQ(dir.Names(), (std::vector<std::string> {"in.wav", "out.mp3"}));
    }
    // Only the question before replacing was asked, once a way.
    ASSERT_EQ(prompts->asked.size(), 3u);
    for (const auto& a : prompts->asked)
        EXPECT_EQ(a.caption, "Wav to MP3");
}

TEST_F(Wav2Mp3Form, ClosingTheModalWindowStopsTheConversionFirst)
{
    dir.Write("in.wav", LongWave());
    // Hidden, so ShowModal can show it again as a modal window.
    form->Hide();
    struct Way {
        const char* name;
        std::function<void(QWidget*)> close;
    } ways[] = {
        {"Escape", [](QWidget* w) { PressKey(w, Qt::Key_Escape); }},
        {"close box", [](QWidget* w) { PressCloseBox(w); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        // Runs once the modal window shows: it starts the conversion from inside the modal loop,
        // and the step closes the window while the conversion runs.
        WhenModal([&](QWidget* w) {
            WhileConverting(*form, [&] {
                if (form->ProgressBar1->Position() == 0)
                    return false;
                way.close(w);
                return true;
            });
            Convert(dir.Path("in.wav"), dir.Path("out.mp3"));
        });
        // Closing by either way ends the modal loop with mrCancel.
        EXPECT_EQ(form->ShowModal(), mrCancel);
        EXPECT_FALSE(form->Converting());
        // out.mp3 did not exist before, and the stopped conversion leaves no file of that name or
        // any other.
        EXPECT_EQ(dir.Names(), std::vector<std::string> {"in.wav"});
    }
    EXPECT_TRUE(prompts->asked.empty());
}

TEST_F(Wav2Mp3Form, EmptyBoxesOrAMissingInputDoNothing)
{
    // An empty input box, an empty output box, and an input that does not exist: none of them
    // shows a prompt or creates a file.
    Convert("", dir.Path("out.mp3"));
    Convert(kFixtures + "mono44100.wav", "");
    Convert(dir.Path("missing.wav"), dir.Path("out.mp3"));
    EXPECT_TRUE(prompts->asked.empty());
    EXPECT_TRUE(dir.Names().empty());
}

TEST_F(Wav2Mp3Form, ProposesTheCurrentWaveFileAndItsMp3Name)
{
    // Each call gives the current file, then the input and output the form should propose. The
    // upper-case .WAV is taken and its output gets ".mp3". An MP3, or no file, proposes nothing.
    ExpectProposal("/music/take one.WAV", "/music/take one.WAV", "/music/take one.mp3");
    ExpectProposal("/music/song.mp3", "", "");
    ExpectProposal("", "", "");
}

TEST_F(Wav2Mp3Form, TheDialogsFillTheBoxes)
{
    // The queued file answers the open dialog behind Browser. Picking it also sets the output box
    // to the same name with ".mp3".
    prompts->PushFiles({"/music/a.wav"});
    ClickWidget(form->Browser->Widget());
    EXPECT_EQ(form->Edit1->Text(), "/music/a.wav");
    EXPECT_EQ(form->Edit2->Text(), "/music/a.mp3");
    // The queued text answers the save dialog behind Button1, and replaces the proposed output
    // name.
    prompts->PushText("/elsewhere/b.mp3");
    ClickWidget(form->Button1->Widget());
    EXPECT_EQ(form->Edit2->Text(), "/elsewhere/b.mp3");
    ASSERT_EQ(prompts->asked.size(), 2u);
    // The text recorded for each dialog is its filter, in "description|pattern" form.
    EXPECT_EQ(prompts->asked[0].kind, "open");
    EXPECT_EQ(prompts->asked[0].caption, "Open a Wav file");
    EXPECT_EQ(prompts->asked[0].text, "wav(*.wav)|*.wav");
    EXPECT_EQ(prompts->asked[1].kind, "save");
    EXPECT_EQ(prompts->asked[1].caption, "Save as a MP3");
    EXPECT_EQ(prompts->asked[1].text, "MP3(*.mp3)|*.mp3");
    // A name typed without an extension gets the default one.
    prompts->PushText("/elsewhere/c");
    ClickWidget(form->Button1->Widget());
    EXPECT_EQ(form->Edit2->Text(), "/elsewhere/c.mp3");
    // A cancelled dialog changes nothing.
    prompts->PushCancel();
    ClickWidget(form->Browser->Widget());
    EXPECT_EQ(form->Edit1->Text(), "/music/a.wav");
}

namespace {

// Records what the converter hands the encoder; each chunk produces its
// sample count as text, the end "END".
class RecordingEncoder : public TMp3Encoder {
public:
    // Keeps the settings the converter chose, so tests can check them. Opening never fails.
    bool Open(const Mp3EncoderSettings& s) override
    {
        settings = s;
        return true;
    }
    // 2304 samples is the chunk size the encoder library reports, so the converter cuts the data
    // as it would for the real encoder.
    std::uint32_t SamplesPerChunk() const override { return 2304; }
    // 64 bytes is enough for the longest text Produce writes, such as "2304," (5 bytes).
    std::uint32_t OutputBufferSize() const override { return 64; }
    bool EncodeChunk(std::uint32_t n, const short* pcm, std::uint8_t* output, std::uint32_t& produced) override
    {
        // Recorded before the failure check, so the failing chunk is counted too.
        chunks.push_back(n);
        samples.insert(samples.end(), pcm, pcm + n);
        // failAt counts chunks from 1; 0 never fails.
        if (failAt && chunks.size() == failAt)
            return false;
        // Each chunk's output is its sample count and a comma, so the output bytes show the order
        // and sizes of the chunks.
        return Produce(std::to_string(n) + ",", output, produced);
    }
    bool End(std::uint8_t* output, std::uint32_t& produced) override
    {
        // Lets a test tell whether End was reached after a failure.
        ended = true;
        return Produce("END", output, produced);
    }

    Mp3EncoderSettings settings {};
    std::vector<std::uint32_t> chunks;
    std::vector<short> samples;
    std::size_t failAt = 0;
    bool ended = false;

private:
    // Copies text without a terminator and reports its length as the bytes produced. text must fit
    // the OutputBufferSize bytes.
    static bool Produce(const std::string& text, std::uint8_t* output, std::uint32_t& produced)
    {
        std::copy(text.begin(), text.end(), output);
        produced = static_cast<std::uint32_t>(text.size());
        return true;
    }
};

class StringOutput : public TMp3Output {
public:
    // Collects everything the converter writes, in order, with no file involved.
    void Write(const std::uint8_t* data, std::size_t size) override { bytes.append(reinterpret_cast<const char*>(data), size); }
    std::string bytes;
};

// A conversion's outcome: the result code, the recording encoder and the output.
struct Converted {
    TWaveResult result;
    RecordingEncoder encoder;
    StringOutput out;
};

// Reads the header, opens the encoder with settings derived from it, then encodes. A header that
// is not Ok stops before the encoder is opened.
void ConvertBytes(const std::string& wav, Converted& c)
{
    // The input reads straight from wav's bytes, so wav must outlive the call.
    TMemoryWaveInput in(reinterpret_cast<const std::uint8_t*>(wav.data()), wav.size());
    TWaveFormat format;
    c.result = ReadWaveHeader(in, format);
    if (c.result != TWaveResult::Ok)
        return;
    // Open's result is not checked, since RecordingEncoder always opens.
    c.encoder.Open(EncoderSettingsFor(format));
    c.result = EncodeWaveData(in, format, c.encoder, c.out);
}

} // namespace

TEST(WaveReading, HandsTheSamplesOverChunkByChunk)
{
    // 16-bit stereo: the samples are 44100 bytes from offset 44.
    const std::string wav = Fixture("stereo44100.wav");
    Converted c;
    ConvertBytes(wav, c);
    ASSERT_EQ(c.result, TWaveResult::Ok);
    // 44100 bytes: nine whole chunks of 2304 samples, then the 1314 left.
    std::vector<std::uint32_t> chunks(9, 2304);
    chunks.push_back(1314);
    EXPECT_EQ(c.encoder.chunks, chunks);
    std::string expected;
    for (std::uint32_t n : c.encoder.chunks)
        expected += std::to_string(n) + ",";
    // One output per chunk, in order, and End last.
    EXPECT_EQ(c.out.bytes, expected + "END");
    ASSERT_EQ(c.encoder.samples.size(), 22050u);
    // The samples reach the encoder exactly as stored, with nothing reordered or scaled.
    EXPECT_EQ(std::memcmp(c.encoder.samples.data(), wav.data() + 44, 44100), 0);
    // The record is packed: its fields are copied out before they are compared.
    const Mp3EncoderSettings s = c.encoder.settings;
    // Brace initialization copies each packed field into a value, so no reference to a misaligned
    // field is formed.
    EXPECT_EQ(DWORD {s.ConfigKind}, 0u);
    EXPECT_EQ(DWORD {s.SampleRate}, 44100u);
    EXPECT_EQ(WORD {s.BitRate}, 192);
    // None of these flags may be set; the OR of all four is zero only if none is.
    EXPECT_EQ(s.Private | s.Crc | s.Copyright | s.Original, 0);
}

TEST(WaveReading, ModeFollowsTheChannelCount)
{
    std::string wav = Fixture("mono44100.wav");
    // The channel count at 22 is rewritten each round. One channel gives mode 3; two, three and
    // eight channels all give mode 0.
    for (const auto& [channels, mode] : {std::pair {1, 3}, {2, 0}, {3, 0}, {8, 0}}) {
        SCOPED_TRACE(channels);
        wav[22] = static_cast<char>(channels);
        Converted c;
        ConvertBytes(wav, c);
        ASSERT_EQ(c.result, TWaveResult::Ok);
        EXPECT_EQ(c.encoder.settings.Mode, mode);
    }
}

TEST(WaveReading, MoreThanTwoChannelsAreMixedDownByTheirSpeakerPositions)
{
    // One frame of 16-bit samples 1000, 2000, ... (channel c: 1000 (c + 1)),
    // and the share of each channel in the left and right outputs before
    // the scaling that keeps full-scale channels from clipping: fronts
    // whole, the centre and surrounds at -3 dB (g), a back centre at -6 dB
    // to both sides, the low-frequency channel nowhere.
    constexpr float g = 0.70710678f;
    // A channel's weight in the left and right outputs.
    struct Share {
        float left, right;
    };
    struct Case {
        const char* layout;
        std::uint32_t mask;  // 0: none named, the count's usual layout
        std::vector<Share> shares;
    };
    const Case cases[] = {
        {"3.0", 0, {{1, 0}, {0, 1}, {g, g}}},
        {"quadraphonic", 0, {{1, 0}, {0, 1}, {g, 0}, {0, g}}},
        {"5.0", 0, {{1, 0}, {0, 1}, {g, g}, {g, 0}, {0, g}}},
        {"5.1", 0, {{1, 0}, {0, 1}, {g, g}, {0, 0}, {g, 0}, {0, g}}},
        {"6.1", 0, {{1, 0}, {0, 1}, {g, g}, {0, 0}, {0.5f, 0.5f}, {g, 0}, {0, g}}},
        {"7.1", 0, {{1, 0}, {0, 1}, {g, g}, {0, 0}, {g, 0}, {0, g}, {g, 0}, {0, g}}},
        {"4.0 named by its mask", 0x107, {{1, 0}, {0, 1}, {g, g}, {0.5f, 0.5f}}},
        {"5.1 named with side channels", 0x60F, {{1, 0}, {0, 1}, {g, g}, {0, 0}, {g, 0}, {0, g}}},
        {"a mask naming fewer positions than channels", 0x3, {{1, 0}, {0, 1}, {0, 0}}},
    };
    // A single frame is converted, and each output sample must come within 1 of the weighted sum
    // divided by the scale.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        TWaveFormat format;
        format.Channels = static_cast<std::uint16_t>(c.shares.size());
        format.ChannelMask = c.mask;
        format.BitsPerSample = 16;
        const TSampleConverter converter(format);
        ASSERT_EQ(converter.OutputChannels(), 2u);
        // One 16-bit sample per input channel: 2 bytes each.
        ASSERT_EQ(converter.FrameBytes(), 2 * c.shares.size());
        std::vector<std::uint8_t> frame;
        float left = 0, right = 0, sumLeft = 0, sumRight = 0;
        for (std::size_t i = 0; i < c.shares.size(); ++i) {
            // Channel i holds 1000 (i + 1), written little-endian.
            const int sample = 1000 * static_cast<int>(i + 1);
            frame.push_back(static_cast<std::uint8_t>(sample));
            frame.push_back(static_cast<std::uint8_t>(sample >> 8));
            left += c.shares[i].left * sample;
            right += c.shares[i].right * sample;
            sumLeft += c.shares[i].left;
            sumRight += c.shares[i].right;
        }
        // The larger weight sum becomes the divisor, never below 1. For 3.0 the left sum is 1 + g
        // ≈ 1.707, so left = (1000 + 3000g) / 1.707 ≈ 1828.
        const float scale = std::max({sumLeft, sumRight, 1.0f});
        short pcm[2] = {};
        // One byte more than a frame is passed. The spare byte is not a whole frame, so only the
        // two samples of the one frame come out.
        ASSERT_EQ(converter.Convert(frame.data(), frame.size() + 1, pcm), 2u);
        EXPECT_NEAR(pcm[0], left / scale, 1.0);
        EXPECT_NEAR(pcm[1], right / scale, 1.0);
    }
}

TEST(WaveReading, SamplesOfEveryKindBecomeSixteenBits)
{
    struct Case {
        const char* kind;
        std::uint16_t bits;
        bool isFloat;
        std::vector<std::uint8_t> bytes;
        std::vector<short> samples;
    };
    // The float's bytes in host order, as it sits in memory.
    auto f32 = [](float v) {
        std::vector<std::uint8_t> b(4);
        std::memcpy(b.data(), &v, 4);
        return b;
    };
    auto f64 = [](double v) {
        std::vector<std::uint8_t> b(8);
        std::memcpy(b.data(), &v, 8);
        return b;
    };
    // Joins several sample encodings into one byte buffer.
    auto join = [](std::initializer_list<std::vector<std::uint8_t>> parts) {
        std::vector<std::uint8_t> all;
        for (const auto& p : parts)
            all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    // Worked values: 8-bit 255 is 127 above the unsigned mid-point 128, so 127 × 256 = 32512.
    // 24-bit FF 34 12 keeps its top two bytes, 0x1234. Float 1.5 clips to 32767. 1/32768 becomes
    // 1.
    const Case cases[] = {
        {"8-bit unsigned", 8, false, {0, 128, 255}, {-32768, 0, 32512}},
        {"24-bit, upper 16 bits", 24, false, {0xFF, 0x34, 0x12, 0x00, 0x00, 0x80}, {0x1234, -32768}},
        {"32-bit float, clipped beyond full scale",
         32, true, join({f32(0.5f), f32(-1.0f), f32(1.5f), f32(-0.25f)}), {16384, -32768, 32767, -8192}},
        {"64-bit float", 64, true, join({f64(0.5), f64(-2.0), f64(1.0 / 32768)}), {16384, -32768, 1}},
        {"a NaN is silence", 32, true, f32(std::nanf("")), {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        TWaveFormat format;
        format.Channels = 1;
        format.BitsPerSample = c.bits;
        format.Float = c.isFloat;
        // One slot more than expected, filled with 7, so Convert's returned count is checked
        // against a buffer with room to spare. The spare slot is popped before the samples are
        // compared.
        std::vector<short> pcm(c.samples.size() + 1, 7);
        EXPECT_EQ(TSampleConverter(format).Convert(c.bytes.data(), c.bytes.size(), pcm.data()), c.samples.size());
        pcm.pop_back();
        EXPECT_EQ(pcm, c.samples);
    }
}

TEST(WaveReading, AnOddByteAtTheEndOfTheFileIsDropped)
{
    // A data chunk of 5 bytes in a file that ends after 3 of them.
    const std::string wav = Fixture("mono44100.wav").substr(0, 40) + U32(5) + "\x01\x02\x03";
    Converted c;
    ConvertBytes(wav, c);
    ASSERT_EQ(c.result, TWaveResult::Ok);
    // The 3 bytes give one 16-bit sample, 0x0201 read little-endian. The odd third byte is
    // dropped.
    EXPECT_EQ(c.encoder.chunks, std::vector<std::uint32_t> {1});
    EXPECT_EQ(c.encoder.samples, std::vector<short> {0x0201});
    EXPECT_EQ(c.out.bytes, "1,END");
}

TEST(WaveReading, AnEncoderFailureStopsTheConversion)
{
    Converted c;
    // The third chunk fails, and no chunk after it may reach the encoder.
    c.encoder.failAt = 3;
    ConvertBytes(Fixture("stereo44100.wav"), c);
    EXPECT_EQ(c.result, TWaveResult::EncodeFailed);
    EXPECT_EQ(c.encoder.chunks.size(), 3u);
    // After a failure, End is never called.
    EXPECT_FALSE(c.encoder.ended);
    // The message shown for an encoder failure.
    EXPECT_EQ(WaveResultMessage(c.result), "Cannot perform compression");
}

TEST(Mp3EncoderLibrary, RefusesWhatItCannotDo)
{
    // Zero-initialized, so every field not set here is 0.
    Mp3EncoderSettings s {};
    s.SampleRate = 44100;
    s.BitRate = 192;
    DWORD chunk = 0, size = 0;
    HMP3STREAM stream = nullptr;
    // A ConfigKind other than kMp3ConfigMp3 is refused, and so is mode 4.
    s.ConfigKind = 1;
    EXPECT_NE(beInitStream(&s, &chunk, &size, &stream), kMp3Ok);
    s.ConfigKind = kMp3ConfigMp3;
    s.Mode = 4;
    EXPECT_NE(beInitStream(&s, &chunk, &size, &stream), kMp3Ok);
    // A refused init leaves the stream handle null.
    EXPECT_EQ(stream, nullptr);

    s.Mode = kMp3ModeStereo;
    ASSERT_EQ(beInitStream(&s, &chunk, &size, &stream), kMp3Ok);
    // The chunk size the converter's RecordingEncoder also uses. The output buffer must hold at
    // least 7200 bytes.
    EXPECT_EQ(chunk, 2304u);
    EXPECT_GE(size, 7200u);
    // Two samples more than a chunk, so a call with chunk + 2 goes over the reported maximum.
    std::vector<short> pcm(chunk + 2);
    std::vector<BYTE> out(size);
    DWORD produced = 0;
    // More samples than a chunk are refused, and the stream stays usable for the call that
    // follows.
    EXPECT_NE(beEncodeChunk(stream, chunk + 2, pcm.data(), out.data(), &produced), kMp3Ok);
    EXPECT_EQ(beEncodeChunk(stream, chunk, pcm.data(), out.data(), &produced), kMp3Ok);
    EXPECT_EQ(beDeinitStream(stream, out.data(), &produced), kMp3Ok);
    // Ending the stream flushes the remaining frames into out.
    EXPECT_GT(produced, 0u);
    // An ended stream takes no more samples.
    EXPECT_NE(beEncodeChunk(stream, chunk, pcm.data(), out.data(), &produced), kMp3Ok);
    EXPECT_NE(beDeinitStream(stream, out.data(), &produced), kMp3Ok);
    // Closing still succeeds after the refused calls.
    EXPECT_EQ(beCloseStream(stream), kMp3Ok);
}

TEST(Mp3EncoderLibrary, DropsAnOddLastStereoSample)
{
    const std::string wav = Fixture("stereo44100.wav");
    // The fixture's 16-bit stereo samples, taken in place from the file's bytes at 44.
    const auto* pcm = reinterpret_cast<const short*>(wav.data() + 44);
    // Encodes the first samples in one chunk and ends the stream, returning every byte produced.
    auto encode = [&](DWORD samples) {
        Mp3EncoderSettings s {};
        s.SampleRate = 44100;
        s.BitRate = 192;
        DWORD chunk = 0, size = 0;
        HMP3STREAM stream = nullptr;
        EXPECT_EQ(beInitStream(&s, &chunk, &size, &stream), kMp3Ok);
        std::vector<BYTE> out(size);
        std::string mp3;
        DWORD produced = 0;
        EXPECT_EQ(beEncodeChunk(stream, samples, pcm, out.data(), &produced), kMp3Ok);
        mp3.append(reinterpret_cast<char*>(out.data()), produced);
        EXPECT_EQ(beDeinitStream(stream, out.data(), &produced), kMp3Ok);
        mp3.append(reinterpret_cast<char*>(out.data()), produced);
        beCloseStream(stream);
        return mp3;
    };
    // An odd count of interleaved stereo samples leaves half a frame: 2001 encodes as 2000, while
    // 2002 adds a whole frame and differs.
    EXPECT_EQ(encode(2001), encode(2000));
    EXPECT_NE(encode(2002), encode(2000));
}

TEST(WavHeaderFuzzCorpus, ReplaysEveryInput)
{
    // Feeds each stored corpus input to the harness, and requires that at least 5 were replayed.
    EXPECT_GE(ReplayFuzzCorpus("wav_header", [](const std::string& bytes) {
        WavHeaderFuzzOne(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }), 5);
}

TEST(WavHeaderFuzzCorpus, MutatedInputsNeverCrash)
{
    // Bytes changed in the header and the first chunks.
    RunMutatedInputs("wav-header-fuzz-last.bin", Fixture("mono44100.wav").substr(0, 600), 64, 4, 300, 20261211,
        [](const std::string& bytes) {
            // The test passes if no mutated input crashes the harness; the harness's result is not
            // checked.
            WavHeaderFuzzOne(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        });
}
