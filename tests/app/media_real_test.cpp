// Two short WAVs played through Qt Multimedia (GStreamer underneath) as a
// playlist, to the wrap-around: the real device loads, plays, ends with its
// position at its length, and the next tick moves on. Offscreen and without
// a sound card, as in CI. The timer's ticks are given by the test once each
// entry has ended, so the test lasts little more than the sound.
#include "app_fixture.h"
#include "players_fixture.h"
#include "test_support/patience.h"

#include "media/mediadevice.h"
#include "media/mplayer.h"

#include <QImage>
#include <QLabel>
#include <QVideoFrame>
#include <QVideoSink>

#include <chrono>
#include <set>
#include <thread>


namespace {

void Pump() { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); }

// Pumps messages until the player's entry has ended.
bool PlaysToTheEnd(TMediaPlayer& player)
{
    return WaitPatiently(
        [&] { return player.Mode() == mpStopped && player.Length() > 0 && player.Position() == player.Length(); }, Pump);
}

// Pumps messages until the player's load has ended (the window does not
// wait for it).
bool LoadEnds(TForm1& f)
{
    return WaitPatiently([&] { return !f.mp->Opening(); }, Pump);
}

// Answers whether the machine has an audio device, for the test's life.
class ScopedAudioOutput {
public:
    explicit ScopedAudioOutput(bool present) { SetAudioOutputProbe([present] { return present; }); }
    ~ScopedAudioOutput() { SetAudioOutputProbe(nullptr); }
};

} // namespace

class RealMediaTest : public AppTest {
protected:
    // Views a video and gives the sink its frames go to (null for none).
    QVideoSink* ViewVideo(TForm1& f, const std::string& path)
    {
        f.CurrentFile = path;
        f.ViewCurrentFile();
        EXPECT_TRUE(LoadEnds(f));
        EXPECT_EQ(FrontPreviewPanel(), "ScrollAvi");
        return f.Panel1->Widget()->findChild<QVideoSink*>();
    }

    // Views a RealMedia file and answers whether its load ended.
    bool ViewRealMedia(TForm1& f, const std::string& path)
    {
        f.CurrentFile = path;
        f.ViewCurrentFile();
        return WaitPatiently([&] { return !f.real->Opening(); }, Pump);
    }

    // Keeps each different frame the sink is given, as its bytes: a frozen
    // video gives one.
    static void CollectFrames(QVideoSink* sink, std::set<QByteArray>& frames)
    {
        QObject::connect(sink, &QVideoSink::videoFrameChanged, [&frames](const QVideoFrame& frame) {
            const QImage image = frame.toImage();
            frames.insert(QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes()));
        });
    }

    // Stops what plays and closes the main window and its forms, for the
    // next round's fresh window.
    void CloseMainWindow(TForm1& f)
    {
        f.stop->Click();
        delete form;
        form = nullptr;
        delete Form3;
        delete frmAddFilter;
        delete Form6;
    }
};

TEST_F(RealMediaTest, TwoWavsPlayInTurnToTheWrapAround)
{
    // GStreamer plays to no output where the machine has no sound card.
    ScopedAudioOutput audio(true);
    WriteDefaults();
    dir.Write("music/one.wav", PlayerFixtureBytes("one.wav"));
    dir.Write("music/two.wav", PlayerFixtureBytes("two.wav"));
    dir.Write("mlist/lindex.txt", "Two\r\n1\r\n");
    dir.Write("mlist/m1.txt", dir.Path("music/one.wav") + "\r\n" + dir.Path("music/two.wav") + "\r\n");
    TForm1& f = ShowMainWindow();
    f.PlayAPlaylist1->Items(0)->Click();
    ASSERT_TRUE(f.Timer1->Enabled());
    ASSERT_TRUE(LoadEnds(f));
    // The test gives the ticks itself.
    f.Timer1->SetEnabled(false);
    EXPECT_EQ(f.mp->FileName, dir.Path("music/one.wav"));
    EXPECT_EQ(f.mp->Mode(), mpPlaying);
    EXPECT_EQ(f.mp->Length(), 500);
    EXPECT_TRUE(f.stop->Enabled());

    f.Timer1Timer(nullptr); // still playing: nothing changes
    EXPECT_EQ(f.PlaylistIndex, 0);
    ASSERT_TRUE(PlaysToTheEnd(*f.mp));
    f.Timer1Timer(nullptr);
    ASSERT_TRUE(LoadEnds(f));
    EXPECT_EQ(f.PlaylistIndex, 1);
    EXPECT_EQ(f.mp->FileName, dir.Path("music/two.wav"));
    EXPECT_EQ(f.mp->Mode(), mpPlaying);
    ASSERT_TRUE(PlaysToTheEnd(*f.mp));
    f.Timer1Timer(nullptr);
    ASSERT_TRUE(LoadEnds(f));
    EXPECT_EQ(f.PlaylistIndex, 0);
    EXPECT_EQ(f.mp->FileName, dir.Path("music/one.wav"));
    EXPECT_EQ(f.mp->Mode(), mpPlaying);
    f.stop->Click();
    EXPECT_EQ(f.mp->Mode(), mpStopped);
    EXPECT_FALSE(f.stop->Enabled());
}

TEST_F(RealMediaTest, WithoutAnAudioDeviceASoundSaysItCannotBePlayed)
{
    ScopedAudioOutput audio(false);
    WriteDefaults();
    dir.Write("music/one.wav", PlayerFixtureBytes("one.wav"));
    TForm1& f = ShowMainWindow();
    const std::string reason = "Failed to play this file! There is no audio device to play the sound on.";

    f.CurrentFile = dir.Path("music/one.wav");
    f.ViewCurrentFile();
    ASSERT_TRUE(LoadEnds(f));
    EXPECT_EQ(f.StatusBar1->Panel(0).Text, reason);
    EXPECT_FALSE(f.stop->Enabled());
    EXPECT_NE(f.mp->Mode(), mpPlaying);

    // A video with sound still shows its pictures.
    dir.Write("clip.mpg", PlayerFixtureBytes("clip.mpg"));
    f.CurrentFile = dir.Path("clip.mpg");
    f.ViewCurrentFile();
    ASSERT_TRUE(LoadEnds(f));
    EXPECT_EQ(FrontPreviewPanel(), "ScrollAvi");
    EXPECT_EQ(f.StatusBar1->Panel(0).Text, dir.Path("clip.mpg"));
    EXPECT_TRUE(f.stop->Enabled());
    f.stop->Click();
}

TEST_F(RealMediaTest, AFileCutShortSaysWhereItEndedAndAWholeOneSaysNothing)
{
    // Four seconds of MJPEG in AVI, of a WAV, an MP3 and a WMA, each cut to
    // half its bytes (scripts/make-cut-media-fixtures.sh). GStreamer
    // measures the AVI, the WAV and the MP3 by the data it finds, whose end
    // looks ordinary; the headers state four seconds. It takes the WMA's length from its header
    // and ends where the data does, which the player took for the length.
    ScopedAudioOutput audio(true);
    WriteDefaults();
    TForm1& f = ShowMainWindow();
    for (const char* fixture : {"cut-mjpeg.avi", "cut.wav", "cut.mp3", "cut.wma", "clip.avi", "one.wav", "tune.mp3"}) {
        SCOPED_TRACE(fixture);
        const bool cut = std::string(fixture).starts_with("cut");
        dir.Write(fixture, PlayerFixtureBytes(fixture));
        f.CurrentFile = dir.Path(fixture);
        f.ViewCurrentFile();
        ASSERT_TRUE(LoadEnds(f));
        ASSERT_EQ(f.mp->Mode(), mpPlaying);
        ASSERT_TRUE(WaitPatiently([&] { return f.mp->Mode() != mpPlaying; }, Pump));
        EXPECT_EQ(f.mp->Mode(), mpStopped);
        EXPECT_EQ(f.mp->EndedShort(), cut);
        if (cut) {
            EXPECT_GE(f.mp->Length(), 4000);
            EXPECT_LT(f.mp->Length(), 4100);
            EXPECT_GT(f.mp->Position(), 1000);
            EXPECT_LT(f.mp->Position(), 2500);
            EXPECT_EQ(f.StatusBar1->Panel(0).Text, MediaEndedShortText(f.mp->Position(), f.mp->Length()));
            EXPECT_TRUE(f.StatusBar1->Panel(0).Text.starts_with("Playing ended at 0:01 of 0:04: "));
            EXPECT_FALSE(f.stop->Enabled());
        } else {
            EXPECT_EQ(f.mp->Position(), f.mp->Length());
            EXPECT_EQ(f.StatusBar1->Panel(0).Text, dir.Path(fixture));
        }
    }
}

TEST_F(RealMediaTest, AVideoChosenFirstAfterStartPlaysItsFrames)
{
    // Three seconds of MPEG-4 part 2 in AVI. Each round is a fresh window
    // whose first file is the video: its frames must go on arriving, not
    // stop at one (most runs of a dozen rounds froze once or more while the
    // video window was given after the load).
    WriteDefaults();
    dir.Write("clip.avi", PlayerFixtureBytes("mpeg4-first-choice.avi"));
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        TForm1& f = ShowMainWindow();
        auto* sink = ViewVideo(f, dir.Path("clip.avi"));
        ASSERT_NE(sink, nullptr);
        std::set<QByteArray> frames;
        CollectFrames(sink, frames);
        // A frozen video stops at one frame: the wait then runs out.
        EXPECT_TRUE(WaitPatiently([&] { return frames.size() >= 5; }, Pump)) << "the video froze";
        CloseMainWindow(f);
    }
}

TEST_F(RealMediaTest, ARealVideoChosenFirstAfterStartPlaysItsFrames)
{
    // Three seconds of RealVideo, the first file of a fresh window each
    // round, as a video after a sound is too: its picture's way out must
    // be in place before it loads, so that its frames go on arriving (given
    // after the load, the picture stayed black with the clock at 0:00 for
    // good in some starts).
    WriteDefaults();
    dir.Write("clip.rm", PlayerFixtureBytes("clip.rm"));
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        TForm1& f = ShowMainWindow();
        ASSERT_TRUE(ViewRealMedia(f, dir.Path("clip.rm")));
        EXPECT_EQ(FrontPreviewPanel(), "ScrollBoxReal");
        auto* sink = f.real->Widget()->findChild<QVideoSink*>();
        ASSERT_NE(sink, nullptr);
        std::set<QByteArray> frames;
        CollectFrames(sink, frames);
        EXPECT_TRUE(WaitPatiently([&] { return frames.size() >= 5; }, Pump)) << "the video froze";
        CloseMainWindow(f);
    }
}

TEST_F(RealMediaTest, RealMediaSoundsAndVideosInTurnPlayToTheirEnds)
{
    // The RealAudio control keeps its picture area from file to file: a
    // sound loaded with the last video's way out still given, then taken
    // away, stayed silent at 0:00 for good, and a video after a sound had
    // its way out only after its load and stayed black. Each must play to
    // its end, the video with its frames.
    ScopedAudioOutput audio(true);
    WriteDefaults();
    dir.Write("clip.rm", PlayerFixtureBytes("clip.rm"));
    dir.Write("tone.rm", PlayerFixtureBytes("tone.rm"));
    TForm1& f = ShowMainWindow();
    const auto statusShown = [&](const QString& text) {
        for (const QLabel* label : f.real->Widget()->findChildren<QLabel*>())
            if (label->text() == text)
                return true;
        return false;
    };
    for (const char* name : {"tone.rm", "clip.rm", "tone.rm", "clip.rm"}) {
        SCOPED_TRACE(name);
        const bool video = std::string(name) == "clip.rm";
        ASSERT_TRUE(ViewRealMedia(f, dir.Path(name)));
        std::set<QByteArray> frames;
        if (video) {
            auto* sink = f.real->Widget()->findChild<QVideoSink*>();
            ASSERT_NE(sink, nullptr);
            CollectFrames(sink, frames);
        }
        ASSERT_TRUE(WaitPatiently([&] { return !f.real->Playing(); }, Pump)) << "it never ended";
        EXPECT_TRUE(statusShown(video ? "Stopped 0:03 / 0:03" : "Stopped 0:01 / 0:01"));
        if (video)
            EXPECT_GE(frames.size(), 5u) << "the video froze";
    }
}

TEST_F(RealMediaTest, AVideoWhoseFirstPictureIsSlowToMakeGoesOnPlaying)
{
    // The first picture made from a frame sets up the conversion's graphics,
    // which takes seconds on a busy machine; made while the frame was handed
    // over, it stopped the video on its first frame. Here it takes 600 ms.
    WriteDefaults();
    dir.Write("clip.avi", PlayerFixtureBytes("mpeg4-first-choice.avi"));
    int pictures = 0;
    SetVideoPictureHook([&pictures] {
        if (pictures++ == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
    });
    TForm1& f = ShowMainWindow();
    auto* sink = ViewVideo(f, dir.Path("clip.avi"));
    ASSERT_NE(sink, nullptr);
    std::set<qint64> frames;
    QObject::connect(sink, &QVideoSink::videoFrameChanged, [&frames](const QVideoFrame& frame) {
        if (frame.isValid())
            frames.insert(frame.startTime());
    });
    EXPECT_TRUE(WaitPatiently([&] { return frames.size() >= 5 || f.mp->Mode() != mpPlaying; }, Pump));
    EXPECT_GE(frames.size(), 5u) << "the video froze";
    EXPECT_EQ(f.mp->Mode(), mpPlaying);
    EXPECT_GT(pictures, 1) << "no frame was painted";
    f.stop->Click();
    SetVideoPictureHook(nullptr);
}

TEST_F(RealMediaTest, AFourTwoTwoVideoShowsItsPictures)
{
    // Lossless huffyuv decodes to planar 4:2:2, a format whose conversion
    // by the toolkit wrote past its picture: the program went down at the
    // first frame. Red on the left half, blue on the right.
    WriteDefaults();
    dir.Write("halves.avi", PlayerFixtureBytes("huffyuv-422.avi"));
    TForm1& f = ShowMainWindow();
    auto* sink = ViewVideo(f, dir.Path("halves.avi"));
    ASSERT_NE(sink, nullptr);
    int frames = 0;
    QObject::connect(sink, &QVideoSink::videoFrameChanged, [&frames] { ++frames; });
    ASSERT_TRUE(WaitPatiently([&] { return frames >= 2; }, Pump));

    // The window paints the frame it was last given: across its middle,
    // red where the picture begins and blue where it ends.
    auto* surface = qobject_cast<QWidget*>(sink->parent());
    ASSERT_NE(surface, nullptr);
    const QImage shown = surface->grab().toImage();
    const int row = shown.height() / 2;
    int first = -1, last = -1;
    for (int x = 0; x < shown.width(); ++x)
        if (shown.pixel(x, row) != qRgb(0, 0, 0)) {
            if (first < 0)
                first = x;
            last = x;
        }
    ASSERT_LT(first, last) << "no picture shown";
    const QRgb left = shown.pixel(first + (last - first) / 4, row);
    const QRgb right = shown.pixel(first + 3 * (last - first) / 4, row);
    EXPECT_GT(qRed(left), 200);
    EXPECT_LT(qBlue(left), 60);
    EXPECT_GT(qBlue(right), 200);
    EXPECT_LT(qRed(right), 60);
    f.stop->Click();
}
