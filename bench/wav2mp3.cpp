// The WAV to MP3 converter against lame at the same settings.
//
// Has the fixture script make a 10-minute 44.1 kHz stereo WAV with sox, then
// times, in alternating pairs on the same warm file, a click on "Convert" in
// the converter window (offscreen) against
// `lame --quiet --cbr -b 192 -m s -o -t -q 3`. Both use the same encoder,
// so only our reading and writing may cost. The two MP3 files must be equal.
// Last line: the ratio (goal: at most 1.05).
#include "bench_prompts.h"
#include "bench_support.h"

#include "app/tools/wav2mp3.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {
using bench::Quoted;
constexpr double kGoal = 1.05;
} // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    EnsureQtApplication(&argc, argv);
    new TApplication();
    bench::CountingPrompts& prompts = bench::InstallCountingPrompts();

    const std::string dir = bench::DataDir() + "/wav2mp3_";
    const std::string wav = dir + "10min.wav";
    if (!bench::EnsureConvertFixture("wav10", wav))
        return 1;
    const std::string ourMp3 = dir + "ours.mp3";
    const std::string peerMp3 = dir + "peer.mp3";

    TFormWav2Mp3 form(nullptr);
    form.Show();
    form.Edit1->SetText(wav);
    form.Edit2->SetText(ourMp3);
    // Each run writes its MP3 anew (the file of the run before is removed
    // first, not timed); ours says nothing when it succeeds, and its file
    // must equal lame's.
    const bench::Side ours = bench::WritesFile(ourMp3,
        [&] {
            const double seconds = bench::TimeCall([&] { form.EncodeClick(form.Encode); });
            bench::CheckWork(prompts.messages == 0, "the converter said: " + prompts.last);
            return seconds;
        },
        -1, "the converter");
    const bench::Side peer = bench::WritesFile(peerMp3,
        [&] {
            const double seconds = bench::TimeCommand(
                "lame --quiet --cbr -b 192 -m s -o -t -q 3 " + Quoted(wav) + " " + Quoted(peerMp3));
            bench::CheckWork(bench::Run("cmp -s " + Quoted(ourMp3) + " " + Quoted(peerMp3)),
                "our MP3 differs from lame's");
            return seconds;
        },
        -1, "lame");
    const bench::PairTimes t = bench::Alternate(ours, peer, 5);
    std::filesystem::remove(ourMp3);
    std::filesystem::remove(peerMp3);
    bench::PrintPair("wav2mp3 10 minutes of 44.1 kHz stereo", "lame", t);
    bench::PrintRatioLine(t.ratio, kGoal);
    return 0;
}
