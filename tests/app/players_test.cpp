// The web, PDF, Flash, RealAudio, media and OLE viewers of the main window
// and the stop controls, with a scripted media device and scripted prompts.
#include "app_fixture.h"
#include "players_fixture.h"
#include "scripted_media.h"

#include "app/preview.h"
#include "app/tools/extractpdf.h"
#include "app/tools/wav2mp3.h"
#include "test_support/modal_driver.h"
#include "test_support/patience.h"
#include "test_support/office_support.h"
#include "test_support/run_command.h"

#include "media/mplayer.h"
#include "pdf/pdfviewer.h"
#include "web/webbrowser.h"

#include "rtl/unicode.h"

#include <QApplication>
#include <QAbstractButton>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPrintDialog>
#include <QSpinBox>
#include <QGuiApplication>
#include <QHostAddress>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QTcpServer>
#include <QTimer>
#include <QTest>
#include <QWheelEvent>

#include <filesystem>
#include <fstream>
#include <regex>
#include <tuple>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Pixels of an image close to a colour.
int CountColour(const QImage& image, QRgb colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (std::abs(qRed(p) - qRed(colour)) < 40 && std::abs(qGreen(p) - qGreen(colour)) < 40
                && std::abs(qBlue(p) - qBlue(colour)) < 40)
                ++n;
        }
    return n;
}

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

} // namespace

class PlayersTest : public AppTest {
protected:
    // The window goes before the scripted device its players use.
    ~PlayersTest() override
    {
        delete form;
        form = nullptr;
    }
    TForm1& Show()
    {
        WriteDefaults();
        TForm1& f = ShowMainWindow();
        f.SetBounds(0, 0, 1000, 800);
        QCoreApplication::processEvents();
        return f;
    }
    // Puts a fixture into the test's folder under a name of the test's choice.
    std::string Copy(const std::string& fixture, const std::string& as = "")
    {
        const std::string name = as.empty() ? fixture : as;
        dir.Write(name, PlayerFixtureBytes(fixture));
        return dir.Path(name);
    }
    void View(const std::string& path)
    {
        form->CurrentFile = path;
        form->ViewCurrentFile();
        form->FinishPdfOpen();
        QCoreApplication::processEvents();
    }
    std::string Panel(int i) const { return form->StatusBar1->Panel(i).Text; }
    std::string PdfStatus(int i) const { return form->sbpdf->Panel(i).Text; }
    std::vector<std::string> Messages() const { return prompts->Messages(); }

    ScopedScriptedMedia media;
};

TEST_F(PlayersTest, EachKindOfFileShowsInItsPanelOrSaysWhyNot)
{
    // The fixture "letter.doc" holds the compound-file signature and then text.
    const char* const kDamagedDocument = "Failed to open this file! The document is damaged or is no office document.";
    TForm1& f = Show();
    struct Row {
        const char* fixture;
        const char* name;
        ScriptedMedia media; // registered unless refused
        const char* panel;
        const char* status; // nullptr: the path (a successful view)
        bool stopEnabled;
        int kind;
    };
    const Row rows[] = {
        {"page.html", "page.html", {}, "Panelbs", nullptr, false, 0},
        {"page.mht", "page.mht", {}, "Panelbs", nullptr, false, 0},
        {"sample.pdf", "sample.pdf", {}, "PanelPdf", nullptr, false, 0},
        {"tune.mp3", "tune.mp3", {500, false, false, -1}, "PanelBlank", nullptr, true, 3},
        {"tone.wma", "tone.wma", {1000, false, false, -1}, "PanelBlank", nullptr, true, 3},
        {"note.mid", "note.mid", {500, false, false, -1}, "PanelBlank", nullptr, true, 3},
        {"clip.avi", "clip.avi", {1000, false, true, -1}, "ScrollAvi", nullptr, true, 3},
        {"clip.mpg", "clip.mpg", {1000, false, true, -1}, "ScrollAvi", nullptr, true, 3},
        {"tone.rm", "tone.rm", {1000, false, false, -1}, "ScrollBoxReal", nullptr, true, 1},
        {"junk.mp3", "junk.mp3", {500, true, false, -1}, "PanelBlank",
            "Failed to play this file! The stream holds no media the player knows.", false, 0},
        {"movie.swf", "movie.swf", {}, "PanelFlash", "Failed to play this file!", false, 0},
        {"letter.doc", "letter.doc", {}, "PanelBlank", kDamagedDocument, false, 0},
        {"letter.doc", "sheet.xls", {}, "PanelBlank", kDamagedDocument, false, 0},
        // The metafile names a network stream the player refuses: shown as text.
        {"stream.ram", "stream.ram", {500, true, false, -1}, "PanelRichedit", nullptr, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        f.stopClick(nullptr);
        f.PlayingKind = 0;
        f.PanelHex->BringToFront();
        const std::string path = Copy(row.fixture, row.name);
        media.library.files[path] = row.media;
        View(path);
        EXPECT_EQ(FrontPreviewPanel(), row.panel);
        EXPECT_EQ(Panel(0), row.status ? std::string(row.status) : path);
        EXPECT_EQ(f.Caption(), "Vistrel 1.0 - " + path);
        EXPECT_EQ(f.stop->Enabled(), row.stopEnabled);
        EXPECT_EQ(f.Stopplay1->Enabled(), row.stopEnabled);
        EXPECT_EQ(f.PlayingKind, row.kind);
    }
    EXPECT_NE(f.richedit->Text().find("rtsp://example.invalid/stream.rm"), std::string::npos);
    EXPECT_EQ(media.library.played,
        (std::vector<std::string> {dir.Path("tune.mp3"), dir.Path("tone.wma"), dir.Path("note.mid"),
            dir.Path("clip.avi"), dir.Path("clip.mpg"), dir.Path("tone.rm")}));
}

// Without an audio device a RealAudio sound says so, as MP3, WAV, WMA and
// MIDI do, where it showed its bytes as text; a RealMedia video still plays.
TEST_F(PlayersTest, RealAudioWithoutAnAudioDeviceSaysSo)
{
    TForm1& f = Show();
    media.audioOutput = false;
    for (const std::string name : {"tone.ra", "tone.rm", "tune.mp3"}) {
        SCOPED_TRACE(name);
        f.richedit->SetText("earlier");
        const std::string path = Copy(name == "tune.mp3" ? name : "tone.rm", name);
        media.library.files[path] = {1000, false, false, -1};
        View(path);
        EXPECT_EQ(Panel(0), "Failed to play this file! There is no audio device to play the sound on.");
        EXPECT_EQ(FrontPreviewPanel(), "PanelBlank");
        EXPECT_EQ(f.richedit->Text(), "earlier");
        EXPECT_FALSE(f.stop->Enabled());
    }
    // A RealAudio file whose codec the player has no decoder for: nothing
    // could be heard of it either way, and its bytes are no text.
    f.richedit->SetText("earlier");
    const std::string undecodable = Copy("tone.rm", "lpc.ra");
    media.library.files[undecodable] = {1000, true, false, -1};
    View(undecodable);
    EXPECT_EQ(Panel(0), "Failed to play this file! There is no audio device to play the sound on.");
    EXPECT_EQ(FrontPreviewPanel(), "PanelBlank");
    EXPECT_EQ(f.richedit->Text(), "earlier");
    // A RealMedia video is told by the streams its header lists, whatever
    // its extension says.
    const std::string video = Copy("clip.rm", "clip.ra");
    media.library.files[video] = {1000, false, true, -1};
    View(video);
    EXPECT_EQ(FrontPreviewPanel(), "ScrollBoxReal");
    EXPECT_EQ(Panel(0), video);
    EXPECT_TRUE(f.stop->Enabled());
    f.stopClick(nullptr);
}

// A RealMedia file the player refuses (a codec without a decoder, a damaged
// stream) says why, as any other refused sound does, where its binary bytes
// filled the text view; a metafile of addresses under the same extensions
// is still shown as the text it is.
TEST_F(PlayersTest, ARefusedRealMediaFileSaysWhyAndAMetafileShowsAsText)
{
    TForm1& f = Show();
    media.audioOutput = true;
    for (const std::string name : {"refused.ra", "refused.rm"}) {
        SCOPED_TRACE(name);
        f.richedit->SetText("earlier");
        const std::string path = Copy("tone.rm", name);
        media.library.files[path] = {1000, true, false, -1};
        View(path);
        EXPECT_EQ(Panel(0), "Failed to play this file! The stream holds no media the player knows.");
        EXPECT_EQ(FrontPreviewPanel(), "PanelBlank");
        EXPECT_EQ(f.richedit->Text(), "earlier");
        EXPECT_FALSE(f.stop->Enabled());
    }
    // Without an audio device too, a metafile is text, not a sound.
    media.audioOutput = false;
    const std::string meta = Copy("stream.ram", "stream.ra");
    media.library.files[meta] = {500, true, false, -1};
    View(meta);
    EXPECT_EQ(FrontPreviewPanel(), "PanelRichedit");
    EXPECT_NE(f.richedit->Text().find("rtsp://example.invalid/stream.rm"), std::string::npos);
    EXPECT_EQ(Panel(0), meta);
}

TEST_F(PlayersTest, StopNeverRaisesAndLeavesThePlayingKind)
{
    TForm1& f = Show();
    const std::string song = Copy("tune.mp3");
    const std::string junk = Copy("junk.mp3");
    media.library.files[song] = {5000, false, false, -1};
    View(song);
    ASSERT_EQ(f.mp->Mode(), mpPlaying);
    f.stop->Click();
    EXPECT_EQ(f.mp->Mode(), mpStopped);
    EXPECT_EQ(media.library.stops, 1);
    EXPECT_FALSE(f.stop->Enabled());
    EXPECT_FALSE(f.Stopplay1->Enabled());
    EXPECT_EQ(f.PlayingKind, 3);

    // Already stopped, and after a refused file (no file open): nothing to do.
    f.Stopplay1->Click();
    View(junk);
    EXPECT_EQ(f.mp->Mode(), mpNotReady);
    EXPECT_NO_THROW(f.stopClick(nullptr));
    EXPECT_EQ(media.library.stops, 1);

    // A RealAudio view stops the MCI player first; a Flash view stops RealAudio.
    const std::string real = Copy("tone.rm");
    media.library.files[real] = {5000, false, false, -1};
    View(song);
    View(real);
    EXPECT_EQ(media.library.stops, 2);
    EXPECT_TRUE(f.real->Playing());
    View(Copy("movie.swf"));
    EXPECT_FALSE(f.real->Playing());
    EXPECT_EQ(f.PlayingKind, 1);
}

TEST_F(PlayersTest, VideoPlaysInTheVideoWindow)
{
    TForm1& f = Show();
    const std::string clip = Copy("clip.avi");
    media.library.files[clip] = {1000, false, true, -1};
    View(clip);
    EXPECT_EQ(f.mp->Display(), f.Panel1);
    EXPECT_EQ(FrontPreviewPanel(), "ScrollAvi");
    // The window is black until frames come.
    const QImage shot = f.Panel1->Widget()->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(CountColour(shot, qRgb(0, 0, 0)), shot.width() * shot.height());
}

// A file that fails after it has played a while (a damaged stream, a
// decoding error) says so with the player's reason where it stood still
// before, ends its stop controls, and plays again from the start when asked.
TEST_F(PlayersTest, AFileThatFailsWhilePlayingSaysWhyAndPlaysAgain)
{
    TForm1& f = Show();
    ManualClock& clock = UseManualClock();
    const std::string failed = std::string("Playing stopped: the file failed while it played! ") + kScriptedStreamError;
    struct Row {
        const char* fixture;
        ScriptedMedia media;
        const char* panel;
        int kind;
    };
    const Row rows[] = {
        {"tune.mp3", {5000, false, false, 1500}, "PanelBlank", 3},
        {"clip.avi", {5000, false, true, 700}, "ScrollAvi", 3},
        {"tone.rm", {5000, false, false, 900}, "ScrollBoxReal", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fixture);
        const std::string path = Copy(row.fixture);
        media.library.files[path] = row.media;
        View(path);
        const auto playing = [&] { return row.kind == 3 ? f.mp->Mode() == mpPlaying : f.real->Playing(); };
        ASSERT_TRUE(playing());
        clock.Advance(static_cast<std::uint64_t>(row.media.failAtMs) - 1);
        EXPECT_TRUE(playing());
        EXPECT_EQ(Panel(0), path);
        clock.Advance(1);
        EXPECT_FALSE(playing());
        EXPECT_EQ(Panel(0), failed);
        EXPECT_FALSE(f.stop->Enabled());
        EXPECT_FALSE(f.Stopplay1->Enabled());
        EXPECT_EQ(f.PlayingKind, row.kind);
        EXPECT_EQ(FrontPreviewPanel(), row.panel);
        if (row.kind == 3) {
            EXPECT_EQ(f.mp->Mode(), mpNotReady);
            EXPECT_EQ(f.mp->ErrorMessage(), kScriptedStreamError);
        } else {
            const QString status = QString::fromStdString("Stopped at 0:00 / 0:05 with an error: ") + kScriptedStreamError;
            bool said = false;
            for (const QLabel* label : f.real->Widget()->findChildren<QLabel*>())
                said = said || label->text() == status;
            EXPECT_TRUE(said);
        }
        EXPECT_NO_THROW(f.stopClick(nullptr));
        // Asked again, the player loads the file anew and plays it from the
        // start, up to its failure.
        const size_t plays = media.library.played.size();
        if (row.kind == 3)
            f.mp->Play();
        else
            f.real->DoPlay();
        EXPECT_TRUE(playing());
        EXPECT_EQ(media.library.played.size(), plays + 1);
        EXPECT_EQ(media.library.played.back(), path);
        f.stopClick(nullptr);
    }

    // A sound that fails while another file is on view names itself and
    // leaves that view alone.
    const std::string song = Copy("tune.mp3", "song.mp3");
    media.library.files[song] = {5000, false, false, 400};
    View(song);
    View(Copy("page.html"));
    clock.Advance(400);
    EXPECT_EQ(FrontPreviewPanel(), "Panelbs");
    EXPECT_EQ(Panel(0), song + ": " + failed);
    EXPECT_EQ(f.mp->Mode(), mpNotReady);
}

// A file whose data stops before the length it states (a download cut
// short) plays to where its data stops; at that end the pane says where it
// ended and that the file may be cut, and shows that position, not the
// length. A whole file, and one ending within the slack players leave at a
// whole file's end, says nothing and shows its length.
TEST_F(PlayersTest, AFileEndingShortOfItsStatedLengthSaysSoAtItsEnd)
{
    TForm1& f = Show();
    ManualClock& clock = UseManualClock();
    const std::string cut = ": the file ends before its stated length; it may be cut or damaged.";
    struct Row {
        const char* fixture;
        ScriptedMedia media;
        int kind;
        const char* said; // nullptr: nothing said, the position is the length
    };
    const Row rows[] = {
        {"clip.avi", {.lengthMs = 4000, .video = true, .endAtMs = 2000}, 3, "Playing ended at 0:02 of 0:04"},
        {"tune.mp3", {.lengthMs = 4000, .endAtMs = 1960}, 3, "Playing ended at 0:01 of 0:04"},
        {"tone.rm", {.lengthMs = 4000, .endAtMs = 2000}, 1, "Playing ended at 0:02 of 0:04"},
        {"clip.avi", {.lengthMs = 4000, .video = true}, 3, nullptr},
        {"tune.mp3", {.lengthMs = 4000, .endAtMs = 3500}, 3, nullptr},
        {"tune.mp3", {.lengthMs = 4000, .endAtMs = 3499}, 3, "Playing ended at 0:03 of 0:04"},
        // Over ten minutes the slack is a hundredth of the length.
        {"tune.mp3", {.lengthMs = 600000, .endAtMs = 594000}, 3, nullptr},
        {"tune.mp3", {.lengthMs = 600000, .endAtMs = 593999}, 3, "Playing ended at 9:53 of 10:00"},
        {"tone.rm", {.lengthMs = 4000, .endAtMs = 3600}, 1, nullptr},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(n));
        const std::string path = Copy(row.fixture, std::to_string(n++) + row.fixture);
        media.library.files[path] = row.media;
        View(path);
        const auto playing = [&] { return row.kind == 3 ? f.mp->Mode() == mpPlaying : f.real->Playing(); };
        ASSERT_TRUE(playing());
        const std::int64_t end = row.media.endAtMs >= 0 ? row.media.endAtMs : row.media.lengthMs;
        clock.Advance(static_cast<std::uint64_t>(end) - 1);
        EXPECT_TRUE(playing());
        EXPECT_TRUE(f.stop->Enabled());
        clock.Advance(1);
        EXPECT_FALSE(playing());
        const std::string said = row.said ? row.said + cut : "";
        EXPECT_EQ(Panel(0), row.said ? said : path);
        // Nothing plays any more: there is nothing to stop.
        EXPECT_FALSE(f.stop->Enabled());
        EXPECT_FALSE(f.Stopplay1->Enabled());
        if (row.kind == 3) {
            EXPECT_EQ(f.mp->Mode(), mpStopped);
            EXPECT_EQ(f.mp->EndedShort(), row.said != nullptr);
            EXPECT_EQ(f.mp->EndedShortMessage(), said);
            EXPECT_EQ(f.mp->Position(), row.said ? end : row.media.lengthMs);
            EXPECT_EQ(f.mp->Length(), row.media.lengthMs);
        } else {
            EXPECT_EQ(f.real->EndedShortMessage(), said);
            // The control's own status line says it too, or shows the length.
            const QString status = QString::fromStdString(row.said ? said : "Stopped 0:04 / 0:04");
            bool shown = false;
            for (const QLabel* label : f.real->Widget()->findChildren<QLabel*>())
                shown = shown || label->text() == status;
            EXPECT_TRUE(shown);
        }
        f.stopClick(nullptr);
    }
}

// A load is given up only once it stops moving on, however long it takes:
// a machine busy with other work loads slowly, and a sound or a video that
// loads slowly must not be called broken. Time is the test clock, moved on
// a quarter of a second at a time while the player waits.
constexpr std::int64_t kDayMs = std::int64_t(24) * 3600 * 1000;

TEST_F(PlayersTest, ALoadIsGivenUpOnlyWhenItStopsMovingOn)
{
    TForm1& f = Show();
    ScopedManualClock time;
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, [&] { time.clock.Advance(250); });
    ticks.start(1);
    struct Row {
        const char* fixture;
        const char* name;
        ScriptedMedia media;
        bool plays;
    };
    const Row rows[] = {
        // A minute of loading that moves on all along, of files a day long,
        // so that the ticks that carried the load do not also play them to
        // their end before they are looked at.
        {"tune.mp3", "slow.mp3", {kDayMs, false, false, -1, 60000, -1}, true},
        {"clip.avi", "slow.avi", {kDayMs, false, true, -1, 30000, -1}, true},
        // Stops moving on after two seconds and would never load.
        {"tune.mp3", "stuck.mp3", {500, false, false, -1, 60000, 2000}, false},
        {"clip.avi", "stuck.avi", {1000, false, true, -1, 60000, 0}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = Copy(row.fixture, row.name);
        media.library.files[path] = row.media;
        const std::uint64_t start = time.clock.NowMs();
        View(path);
        // The window goes on while the file loads, and says so.
        EXPECT_TRUE(f.mp->Opening());
        EXPECT_EQ(Panel(0), row.media.video ? "Loading the video..." : "Loading the sound...");
        ASSERT_TRUE(WaitPatiently([&] { return !f.mp->Opening(); },
            [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); }, std::chrono::seconds(60)));
        const std::uint64_t took = time.clock.NowMs() - start;
        if (row.plays) {
            EXPECT_EQ(Panel(0), path);
            EXPECT_EQ(f.mp->Mode(), mpPlaying);
            EXPECT_GE(took, static_cast<std::uint64_t>(row.media.loadMs));
        } else {
            EXPECT_EQ(Panel(0), "Failed to play this file! The player stopped loading the file.");
            EXPECT_EQ(f.mp->Mode(), mpNotReady);
            // Ten seconds with no progress after the last, and not the
            // whole time the file would have taken.
            EXPECT_GE(took, static_cast<std::uint64_t>(row.media.stallAtMs) + kMediaLoadStallMs);
            EXPECT_LT(took, static_cast<std::uint64_t>(row.media.loadMs));
        }
        f.stopClick(nullptr);
    }
    EXPECT_EQ(media.library.played, (std::vector<std::string> {dir.Path("slow.mp3"), dir.Path("slow.avi")}));
}

// A RealMedia file that loads says whether a sound or a video comes by the
// streams its header lists, not by its extension: a sound named .rm said a
// video was loading.
TEST_F(PlayersTest, ARealMediaLoadSaysWhetherASoundOrAVideoComes)
{
    TForm1& f = Show();
    ScopedManualClock time;
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, [&] { time.clock.Advance(250); });
    ticks.start(1);
    const struct {
        const char* fixture;
        const char* name;
        bool video;
    } rows[] = {
        {"tone.rm", "tone.rm", false},
        {"tone.rm", "tone.ra", false},
        {"clip.rm", "clip.rm", true},
        {"clip.rm", "clip.ra", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = Copy(row.fixture, row.name);
        // Two seconds of loading, of a file a day long (as above).
        media.library.files[path] = {kDayMs, false, row.video, -1, 2000, -1};
        View(path);
        EXPECT_TRUE(f.real->Opening());
        EXPECT_EQ(Panel(0), row.video ? "Loading the video..." : "Loading the sound...");
        ASSERT_TRUE(WaitPatiently([&] { return !f.real->Opening(); },
            [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); }, std::chrono::seconds(60)));
        EXPECT_TRUE(f.real->Playing());
        f.stopClick(nullptr);
    }
}

// ---- web pages ------------------------------------------------------------------------------

TEST_F(PlayersTest, WebPageShowsItsLocalPictureAndStyleAndNeverFetchesTheRemoteOne)
{
    TForm1& f = Show();
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    std::string page = PlayerFixtureBytes("page.html");
    const std::string remote = "http://127.0.0.1:9/";
    page.replace(page.find(remote), remote.size(), "http://127.0.0.1:" + std::to_string(server.serverPort()) + "/");
    dir.Write("site/page.html", page);
    Copy("pic.png", "site/pic.png");
    Copy("style.css", "site/style.css");
    View(dir.Path("site/page.html"));
    EXPECT_TRUE(f.bs->Offline());
    EXPECT_EQ(f.bs->LocationName(), dir.Path("site/page.html"));
    EXPECT_NE(f.bs->PageText().find("A saved web page"), std::string::npos);
    const QImage shot = f.bs->Widget()->grab().toImage();
    EXPECT_GE(CountColour(shot, qRgb(255, 0, 0)), 32 * 32);
    EXPECT_GT(CountColour(shot, qRgb(0, 0, 255)), 20); // the heading, blue by the style sheet
    EXPECT_FALSE(server.waitForNewConnection(300));
}

TEST_F(PlayersTest, StyleSheetsLinkedWithoutATypeApplyInPagesAndArchives)
{
    TForm1& f = Show();
    const std::string page = "<html><head><link rel=\"stylesheet\" href=\"style.css\"></head>"
                             "<body><h1>Styled heading</h1></body></html>";
    dir.Write("site/untyped.html", page);
    Copy("style.css", "site/style.css");
    const std::string mht = "MIME-Version: 1.0\r\n"
                            "Content-Type: multipart/related; boundary=\"b\"\r\n\r\n"
                            "--b\r\nContent-Type: text/html; charset=utf-8\r\n"
                            "Content-Location: http://example.com/page.html\r\n\r\n" + page + "\r\n"
                            "--b\r\nContent-Type: text/css\r\n"
                            "Content-Location: http://example.com/style.css\r\n\r\n"
                            + PlayerFixtureBytes("style.css") + "\r\n--b--\r\n";
    dir.Write("untyped.mht", mht);
    for (const std::string& path : {dir.Path("site/untyped.html"), dir.Path("untyped.mht")}) {
        SCOPED_TRACE(path);
        View(path);
        EXPECT_NE(f.bs->PageText().find("Styled heading"), std::string::npos);
        EXPECT_GT(CountColour(f.bs->Widget()->grab().toImage(), qRgb(0, 0, 255)), 20);
    }
}

TEST_F(PlayersTest, MhtArchiveShowsItsPageAndPictures)
{
    TForm1& f = Show();
    View(Copy("page.mht"));
    EXPECT_NE(f.bs->PageText().find("Archived caf\xC3\xA9"), std::string::npos);
    const QImage shot = f.bs->Widget()->grab().toImage();
    EXPECT_GE(CountColour(shot, qRgb(255, 0, 0)), 32 * 32); // by http Content-Location
    EXPECT_GE(CountColour(shot, qRgb(0, 0xC0, 0)), 24 * 24); // by Content-ID
}

TEST_F(PlayersTest, WebPageNamesAreTakenAsTheyStand)
{
    TForm1& f = Show();
    // '#' and '%' belong to the name; a FIFO is refused without waiting.
    dir.Write("odd#name%20.html", "<p>odd name</p>");
    View(dir.Path("odd#name%20.html"));
    EXPECT_NE(f.bs->PageText().find("odd name"), std::string::npos);
    // A name that is no UTF-8, and a picture named so, written escaped.
    dir.Write("caf\xE9.html", "<p>latin name</p><img src=\"pic%E9.png\" width=\"32\" height=\"32\">");
    Copy("pic.png", "pic\xE9.png");
    View(dir.Path("caf\xE9.html"));
    EXPECT_NE(f.bs->PageText().find("latin name"), std::string::npos);
    EXPECT_GE(CountColour(f.bs->Widget()->grab().toImage(), qRgb(255, 0, 0)), 32 * 32);
    ASSERT_EQ(::mkfifo(dir.Path("pipe.html").c_str(), 0600), 0);
    View(dir.Path("pipe.html"));
    EXPECT_TRUE(Panel(0).starts_with("Failed to open this file! It is a named pipe (FIFO)")) << Panel(0);
    // A page too large to lay out in reasonable time is not read at all.
    dir.Write("huge.html", "<p>");
    std::filesystem::resize_file(dir.Path("huge.html"), kMaxWebPageBytes + 1);
    View(dir.Path("huge.html"));
    EXPECT_NE(f.bs->PageText().find("too large"), std::string::npos);
}

// ---- PDF ------------------------------------------------------------------------------------

TEST_F(PlayersTest, PdfStepsZoomsFitsAndGoesToPages)
{
    TForm1& f = Show();
    View(Copy("sample.pdf"));
    EXPECT_EQ(PdfStatus(0), "1/3 pages");
    EXPECT_EQ(PdfStatus(1), "zoom:100%");
    struct Step {
        TToolButton* button;
        const char* pages;
        const char* zoom;
    };
    const Step steps[] = {
        {f.ToolButton12, "2/3 pages", "zoom:100%"},
        {f.ToolButton13, "3/3 pages", "zoom:100%"},
        {f.ToolButton12, "3/3 pages", "zoom:100%"}, // past the last page
        {f.ToolButton11, "2/3 pages", "zoom:100%"},
        {f.ToolButton3, "1/3 pages", "zoom:100%"},
        {f.ToolButton11, "1/3 pages", "zoom:100%"}, // before the first
        {f.ToolButton14, "1/3 pages", "zoom:125%"},
        {f.ToolButton14, "1/3 pages", "zoom:150%"},
        {f.ToolButton15, "1/3 pages", "zoom:125%"},
        {f.ToolButton19, "1/3 pages", "zoom:100%"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.button->Name());
        s.button->Click();
        EXPECT_EQ(PdfStatus(0), s.pages);
        EXPECT_EQ(PdfStatus(1), s.zoom);
    }
    // Fit width: the page (612 points, 816 pixels at 100 %) fills the
    // window's width less its margins; fit height fits the whole page.
    const QWidget* viewport = f.pv->Widget()->findChild<QWidget*>("qt_scrollarea_viewport");
    ASSERT_NE(viewport, nullptr);
    f.ToolButton23->Click();
    EXPECT_EQ(PdfStatus(1), "zoom:" + IntToStr(static_cast<int>((viewport->width() - 16) / 816.0 * 100)) + "%");
    f.ToolButton46->Click();
    EXPECT_LE(f.pv->Scale() * 1056, viewport->height());
    f.ToolButton19->Click();

    // Goto: a number goes there (clamped to the pages); a word leaves the
    // page as it was, and the status is refreshed either way.
    const std::pair<const char*, const char*> gotos[] = {{"3", "3/3 pages"}, {"zebra", "3/3 pages"},
        {"2", "2/3 pages"}, {"99", "3/3 pages"}, {"-4", "1/3 pages"}};
    for (const auto& [text, pages] : gotos) {
        f.sbpdf->SetPanelText(0, "stale");
        f.Edit2->SetText(text);
        f.ToolButton20->Click();
        EXPECT_EQ(PdfStatus(0), pages) << text;
    }
    // Enter in the page box goes as the button does: the page typed over
    // the page shown, on the main keyboard and the keypad.
    for (const auto& [key, text, pages] : {std::tuple {Qt::Key_Return, "2", "2/3 pages"},
             std::tuple {Qt::Key_Enter, "3", "3/3 pages"}, std::tuple {Qt::Key_Return, "1", "1/3 pages"}}) {
        f.Edit2->SetFocus();
        f.Edit2->SelectAll();
        QTest::keyClicks(f.Edit2->Widget(), text);
        QTest::keyClick(f.Edit2->Widget(), key);
        EXPECT_EQ(PdfStatus(0), pages) << text;
        EXPECT_EQ(f.pv->CurrentPageNo(), std::stoi(text));
        EXPECT_EQ(f.Edit2->Text(), text);
    }
}

TEST_F(PlayersTest, PdfWhoseNameIsNoUtf8Opens)
{
    TForm1& f = Show();
    View(Copy("sample.pdf", "r\xE9sum\xE9.pdf"));
    EXPECT_EQ(PdfStatus(0), "1/3 pages");
    EXPECT_EQ(f.pv->PageCount(), 3);
}

TEST_F(PlayersTest, PdfPasswordIsAskedForAndAWrongOneSaysSo)
{
    TForm1& f = Show();
    const std::string locked = Copy("locked.pdf");
    prompts->PushText("secret");
    View(locked);
    ASSERT_EQ(prompts->asked.size(), 1u);
    EXPECT_EQ(prompts->asked[0].kind, "input");
    EXPECT_EQ(prompts->asked[0].caption, "PASSWORD");
    EXPECT_EQ(prompts->asked[0].text, "password");
    EXPECT_EQ(prompts->asked[0].proposed, "");
    EXPECT_TRUE(prompts->asked[0].password);
    EXPECT_EQ(PdfStatus(0), "1/3 pages");
    EXPECT_EQ(Panel(0), locked);

    f.ToolButton12->Click();
    ASSERT_EQ(PdfStatus(0), "2/3 pages");
    // A wrong password is asked for again, saying so, until the right one.
    prompts->asked.clear();
    prompts->PushText("wrong");
    prompts->PushText("wrong again");
    prompts->PushText("secret");
    View(locked);
    ASSERT_EQ(prompts->asked.size(), 3u);
    EXPECT_EQ(prompts->asked[0].text, "password");
    EXPECT_EQ(prompts->asked[1].text, "The password is wrong. Type it again:");
    EXPECT_EQ(prompts->asked[2].text, "The password is wrong. Type it again:");
    EXPECT_TRUE(prompts->asked[2].password);
    EXPECT_EQ(PdfStatus(0), "1/3 pages");
    EXPECT_EQ(Panel(0), locked);
    // Cancelled after a wrong one, or at once: the document stays closed.
    prompts->PushText("wrong");
    prompts->PushCancel();
    View(locked);
    EXPECT_EQ(Panel(0), "Password wrong or the file is corrupt.Error Code=-2");
    EXPECT_EQ(PdfStatus(0), "0/0 pages");
    prompts->PushCancel();
    View(locked);
    EXPECT_EQ(Panel(0), "Password wrong or the file is corrupt.Error Code=-2");
    EXPECT_EQ(f.pv->PageCount(), 0);
}

// A PDF is read on a worker: a large file (a sparse one of zeros, which the
// library reads whole looking for a document in it) leaves the window
// answering, another file chosen meanwhile stops the reading and shows, and
// the large file, waited for, says it is no document.
TEST_F(PlayersTest, PdfOpensWhileTheWindowGoesOnAnswering)
{
    TForm1& f = Show();
    const std::string huge = dir.Path("huge.pdf");
    const std::string large = dir.Path("large.pdf");
    dir.Write("huge.pdf", "");
    ASSERT_EQ(::truncate(huge.c_str(), 6LL << 30), 0);
    dir.Write("large.pdf", "");
    ASSERT_EQ(::truncate(large.c_str(), 48LL << 20), 0);
    const std::string sample = Copy("sample.pdf");

    f.CurrentFile = huge;
    f.ViewCurrentFile();
    ASSERT_TRUE(f.pv->Opening());
    EXPECT_EQ(FrontPreviewPanel(), "PanelPdf");
    EXPECT_EQ(Panel(0), huge);
    EXPECT_EQ(PdfStatus(0), "Opening...");
    // The window's own commands run while it opens.
    f.ToolButton14->Click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.pv->Opening());
    // Another mode, or another file, drops it at once.
    f.Hex1->Click();
    EXPECT_FALSE(f.pv->Opening());
    f.Normal1->Click();
    ASSERT_TRUE(f.pv->Opening());
    // Another file chosen meanwhile: the huge one is dropped, never shown.
    View(sample);
    EXPECT_EQ(PdfStatus(0), "1/3 pages");
    EXPECT_EQ(Panel(0), sample);
    EXPECT_EQ(f.pv->FileName(), sample);

    View(large);
    EXPECT_EQ(Panel(0), "Failed to view this file! Error Code=-3");
    EXPECT_EQ(f.pv->PageCount(), 0);
}

// A document cut short on the disk while it is shown says so when its later
// pages are drawn, rather than showing them blank without a word.
TEST_F(PlayersTest, PdfChangedOnTheDiskWhileShownSaysSo)
{
    TForm1& f = Show();
    const std::string pdf = Copy("sample.pdf");
    View(pdf);
    ASSERT_EQ(f.pv->PageCount(), 3);
    std::ignore = f.pv->Widget()->grab();
    QCoreApplication::processEvents();
    EXPECT_EQ(Panel(0), pdf);
    EXPECT_FALSE(f.pv->FileChanged());

    const std::string bytes = dir.Read("sample.pdf");
    {
        // Written over where it lies, as an editor that keeps the file does.
        std::ofstream out(pdf, std::ios::binary | std::ios::trunc);
        out << bytes.substr(0, bytes.size() / 2);
    }
    f.pv->GotoLast();
    std::ignore = f.pv->Widget()->grab();
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.pv->FileChanged());
    EXPECT_EQ(Panel(0),
        "The file changed on the disk while it was shown: pages read from now on may be wrong or blank. Choose it "
        "again to see it as it is now.");
    // Chosen again, it is read as it is now.
    View(pdf);
    EXPECT_FALSE(f.pv->FileChanged());
}

// A PDF document or a picture on view whose file another program changes
// says so, every way: its name given to another file by a rename (as office
// suites, PDF tools and browsers save) or written over in place. What was
// read stays on view; chosen again, the file is read as it is now.
TEST_F(PlayersTest, AShownFileChangedOnTheDiskSaysSoEveryWay)
{
    TForm1& f = Show();
    const std::string documentReplaced = "Another file took this file's name while it was shown: this is the document "
                                         "as it was read. Choose it again to see the new one.";
    const std::string documentRewritten = "The file changed on the disk while it was shown: pages read from now on may "
                                          "be wrong or blank. Choose it again to see it as it is now.";
    const std::string pictureChanged = "The file changed on the disk while it was shown: this is the picture as it "
                                       "was read. Choose it again to see it as it is now.";
    const struct {
        const char* fixture;
        bool renamed;     // replaced by a rename, else written over in place
        bool namesPath;   // the words follow the file's path
        const std::string& says;
        const char* panel;
    } cases[] = {
        {"sample.pdf", true, true, documentReplaced, "PanelPdf"},
        {"sample.pdf", false, false, documentRewritten, "PanelPdf"},
        {"pic.png", true, true, pictureChanged, "PanelImg"},
        {"pic.png", false, true, pictureChanged, "PanelImg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + (c.renamed ? " renamed over" : " rewritten"));
        const std::string ext = std::filesystem::path(c.fixture).extension().string();
        const std::string path = Copy(c.fixture, "shown" + ext);
        View(path);
        f.FinishPictureDecode();
        ASSERT_EQ(Panel(0), path);
        const int pages = f.pv->PageCount();
        const int width = f.ImageWidth;
        const std::string bytes = dir.Read("shown" + ext);
        if (c.renamed) {
            // The same bytes in another file: the name, not the content, tells.
            dir.Write("new" + ext, bytes);
            std::filesystem::rename(dir.Path("new" + ext), path);
        } else {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out << bytes.substr(0, bytes.size() / 2);
        }
        ASSERT_TRUE(WaitFor([&] { return Panel(0) != path; }, 10000));
        EXPECT_EQ(Panel(0), c.namesPath ? path + ": " + c.says : c.says);
        EXPECT_EQ(FrontPreviewPanel(), c.panel);
        EXPECT_EQ(f.pv->PageCount(), pages);
        EXPECT_EQ(f.ImageWidth, width);

        dir.Write("shown" + ext, bytes);
        View(path);
        f.FinishPictureDecode();
        EXPECT_EQ(Panel(0), path);
    }
}

TEST_F(PlayersTest, WhileAPdfPasswordIsAskedForTheWindowShowsTheLockedFile)
{
    TForm1& f = Show();
    const std::string shown = Copy("sample.pdf");
    const std::string locked = Copy("locked.pdf");
    View(shown);
    ASSERT_GT(f.pv->PageCount(), 0);
    std::string front, status, pages;
    prompts->onAsk = [&](const ScriptedPrompts::Asked&) {
        front = FrontPreviewPanel();
        status = Panel(0) + " " + Panel(1);
        pages = PdfStatus(0);
    };
    prompts->PushCancel();
    View(locked);
    EXPECT_EQ(front, "PanelPdf");
    EXPECT_EQ(status, locked + " " + std::to_string(std::filesystem::file_size(locked)) + "Bytes");
    EXPECT_EQ(pages, "0/0 pages");
    EXPECT_EQ(f.pv->PageCount(), 0);
    prompts->onAsk = nullptr;
}

TEST_F(PlayersTest, PdfThatCannotBeReadShowsNoPagesOfTheDocumentBefore)
{
    TForm1& f = Show();
    View(Copy("sample.pdf"));
    ASSERT_EQ(f.pv->PageCount(), 3);
    f.ToolButton14->Click();
    ASSERT_EQ(PdfStatus(1), "zoom:125%");
    View(Copy("truncated.pdf"));
    EXPECT_EQ(Panel(0), "Failed to view this file! Error Code=-3");
    // Nor is its page count or zoom in the PDF status.
    EXPECT_EQ(PdfStatus(0), "0/0 pages");
    EXPECT_EQ(PdfStatus(1), "zoom:100%");
    EXPECT_EQ(FrontPreviewPanel(), "PanelPdf");
    EXPECT_EQ(f.pv->PageCount(), 0);
    EXPECT_EQ(f.pv->CanCopy(), 0);
    // No page of the sample is left on screen.
    const QImage shot = f.pv->Widget()->grab().toImage();
    EXPECT_EQ(CountColour(shot, qRgb(255, 255, 255)), 0);
    // Nor is the sample's permission to copy.
    f.SelectAll2->Click();
    f.Copy2->Click();
    EXPECT_EQ(Messages(), (std::vector<std::string> {"This document can not be copied."}));
}

// Find searches on a worker: the click returns at once with the search
// running, and its result comes through the window's loop; a text the
// document does not hold is said, as in the text view.
TEST_F(PlayersTest, PdfFindGoesToThePageOfTheWord)
{
    TForm1& f = Show();
    View(Copy("sample.pdf"));
    auto find = [&](const std::string& text) {
        prompts->PushText(text);
        f.ToolButton18->Click();
        EXPECT_TRUE(f.pv->Finding()) << text;
        EXPECT_EQ(PdfStatus(0), "Searching...");
        f.pv->FinishFind();
        EXPECT_FALSE(f.pv->Finding());
    };
    find("ZEBRA");
    EXPECT_EQ(prompts->asked.back().caption, "Find");
    EXPECT_EQ(prompts->asked.back().text, "Find String");
    EXPECT_EQ(f.pv->CurrentPageNo(), 3);
    EXPECT_EQ(PdfStatus(0), "3/3 pages");
    // A word found on every page: from the place found last, round the end.
    find("quick brown");
    EXPECT_EQ(f.pv->CurrentPageNo(), 3);
    f.pv->GotoFirst();
    f.Clearfindresult1->Click();
    const size_t said = Messages().size();
    find("no such words");
    EXPECT_EQ(f.pv->CurrentPageNo(), 1);
    ASSERT_EQ(Messages().size(), said + 1);
    EXPECT_EQ(Messages().back(), "No found!");
    prompts->PushCancel();
    f.ToolButton18->Click();
    EXPECT_FALSE(f.pv->Finding());
    EXPECT_EQ(f.pv->CurrentPageNo(), 1);

    // A search abandoned by a new document never reports.
    prompts->PushText("no such words");
    f.ToolButton18->Click();
    View(Copy("sample.pdf", "again.pdf"));
    EXPECT_FALSE(f.pv->Finding());
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(Messages().size(), said + 1);
}

TEST_F(PlayersTest, PdfCopyPutsTheSelectionOnTheClipboardWhenTheDocumentAllowsIt)
{
    TForm1& f = Show();
    View(Copy("sample.pdf"));
    QGuiApplication::clipboard()->setText("before");
    f.Copy2->Click(); // nothing selected: the clipboard keeps its text
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "before");
    f.SelectAll2->Click();
    f.Copy2->Click();
    const std::string copied = QGuiApplication::clipboard()->text().toStdString();
    EXPECT_NE(copied.find("Page 1 of the sample"), std::string::npos);
    EXPECT_NE(copied.find("Page 3 of the sample zebra"), std::string::npos);
    f.Clearselect1->Click();
    EXPECT_TRUE(f.pv->GetSelectedText().empty());

    View(Copy("nocopy.pdf"));
    EXPECT_EQ(PdfStatus(0), "1/3 pages");
    QGuiApplication::clipboard()->setText("before");
    f.SelectAll2->Click();
    f.Copy2->Click();
    EXPECT_EQ(Messages(), (std::vector<std::string> {"This document can not be copied."}));
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "before");
}

TEST_F(PlayersTest, PdfPageCounterAndPageBoxFollowThePageShown)
{
    TForm1& f = Show();
    View(Copy("sample.pdf"));
    EXPECT_EQ(f.Edit2->Text(), "1");
    QWidget* viewport = f.pv->Widget()->findChild<QWidget*>("qt_scrollarea_viewport");
    ASSERT_NE(viewport, nullptr);
    // The wheel scrolls down until the second page is the one shown.
    for (int turns = 0; turns < 200 && f.pv->CurrentPageNo() == 1; ++turns) {
        const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
        QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
            Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
    }
    ASSERT_EQ(f.pv->CurrentPageNo(), 2);
    EXPECT_EQ(PdfStatus(0), "2/3 pages");
    EXPECT_EQ(f.Edit2->Text(), "2");
    // A Find that lands on another page.
    prompts->PushText("ZEBRA");
    f.ToolButton18->Click();
    f.pv->FinishFind();
    EXPECT_EQ(PdfStatus(0), "3/3 pages");
    EXPECT_EQ(f.Edit2->Text(), "3");
    // The next document starts at its first page, in the box too.
    View(Copy("nocopy.pdf"));
    EXPECT_EQ(PdfStatus(0), "1/3 pages");
    EXPECT_EQ(f.Edit2->Text(), "1");
    // A document that cannot be read leaves the box empty.
    View(Copy("truncated.pdf"));
    EXPECT_EQ(f.Edit2->Text(), "");
}

TEST_F(PlayersTest, PdfCtrlCCopiesAsTheMenusCopyDoes)
{
    TForm1& f = Show();
    View(Copy("sample.pdf"));
    f.SelectAll2->Click();
    QGuiApplication::clipboard()->setText("before");
    QTest::keyClick(f.pv->Widget(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_NE(QGuiApplication::clipboard()->text().toStdString().find("Page 3 of the sample zebra"), std::string::npos);
    // A document that forbids copying says so, and the clipboard keeps its text.
    View(Copy("nocopy.pdf"));
    f.SelectAll2->Click();
    QGuiApplication::clipboard()->setText("before");
    QTest::keyClick(f.pv->Widget(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(Messages(), (std::vector<std::string> {"This document can not be copied."}));
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "before");
}

TEST_F(PlayersTest, PdfExtractTextOpensTheTextWindowForADocumentThatMayBeCopied)
{
    TForm1& f = Show();
    // The program makes the window at start-up.
    const std::unique_ptr<TfrmPDF> window(frmPDF = new TfrmPDF(nullptr));
    const std::string pdf = Copy("sample.pdf", "a.pdf");
    View(pdf);
    bool shown = false;
    WhenModal([&](QWidget* w) {
        ASSERT_EQ(w, frmPDF->Widget());
        shown = true;
        EXPECT_EQ(frmPDF->Edit1->Text(), pdf);
        EXPECT_EQ(frmPDF->Edit2->Text(), pdf + ".txt");
        ClickWidget(frmPDF->Button1->Widget());
        ClickWidget(frmPDF->Button2->Widget());
    });
    f.ExtracttextfromPDF2->Click();
    EXPECT_TRUE(shown);
    EXPECT_EQ(Messages(), (std::vector<std::string> {"Extract OK!"}));
    EXPECT_NE(dir.Read("a.pdf.txt").find("Page 3 of the sample zebra"), std::string::npos);

    prompts->asked.clear();
    View(Copy("nocopy.pdf"));
    f.ExtracttextfromPDF2->Click();
    EXPECT_EQ(Messages(),
        (std::vector<std::string> {"This document is not permitted to be copied.\nSo we can not get the text."}));
    frmPDF = nullptr;
}

TEST_F(PlayersTest, ConvertWavToMp3FromTheToolsMenuStartsFromTheCurrentFile)
{
    TForm1& f = Show();
    dir.Write("take.wav", PlayerFixtureBytes("../convert/mono44100.wav"));
    f.CurrentFile = dir.Path("take.wav");
    ASSERT_TRUE(f.ConvertWAVtoMP31->Enabled());
    bool shown = false;
    WhenModal([&](QWidget* w) {
        // The main window owns the converter while it is shown.
        TFormWav2Mp3* converter = nullptr;
        for (int i = 0; i < f.ComponentCount(); ++i)
            if (auto* c = dynamic_cast<TFormWav2Mp3*>(f.Component(i)); c && c->Widget() == w)
                converter = c;
        ASSERT_NE(converter, nullptr);
        shown = true;
        EXPECT_EQ(converter->Edit1->Text(), dir.Path("take.wav"));
        EXPECT_EQ(converter->Edit2->Text(), dir.Path("take.mp3"));
        ClickWidget(converter->Encode->Widget());
        ClickWidget(converter->Button2->Widget());
    });
    f.ConvertWAVtoMP31->Click();
    EXPECT_TRUE(shown);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(dir.Read("take.mp3"), PlayerFixtureBytes("../convert/mono44100.mp3"));
}

TEST_F(PlayersTest, PdfRotationTurnsThePages)
{
    TForm1& f = Show();
    View(Copy("sample.pdf"));
    // Where the red square (top left of the upright page) shows, as shares
    // of the page's width and height, the whole page fitted in the window.
    auto squareAt = [&]() -> QPointF {
        f.ToolButton46->Click();
        const QImage shot = f.pv->Widget()->grab().toImage();
        QRect page;
        long sx = 0, sy = 0, n = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QRgb p = shot.pixel(x, y);
                if (p == qRgb(255, 255, 255))
                    page |= QRect(x, y, 1, 1);
                if (qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60) {
                    sx += x;
                    sy += y;
                    ++n;
                }
            }
        if (n == 0 || page.isEmpty())
            return QPointF(-1, -1);
        return QPointF((double(sx) / n - page.left()) / page.width(), (double(sy) / n - page.top()) / page.height());
    };
    const QPointF upright = squareAt();
    EXPECT_LT(upright.x(), 0.2);
    EXPECT_LT(upright.y(), 0.2);
    // -90: a quarter turn to the left puts the top left corner at the bottom left.
    f.Rotate901->Click();
    const QPointF left = squareAt();
    EXPECT_LT(left.x(), 0.2);
    EXPECT_GT(left.y(), 0.8);
    // 90: to the top right; 180: to the bottom right.
    f.Rotate2->Click();
    const QPointF right = squareAt();
    EXPECT_GT(right.x(), 0.8);
    EXPECT_LT(right.y(), 0.2);
    f.Rotate1801->Click();
    const QPointF down = squareAt();
    EXPECT_GT(down.x(), 0.8);
    EXPECT_GT(down.y(), 0.8);
    f.Norotate1->Click();
    EXPECT_EQ(squareAt(), upright);
}

// Printing into a file: the pages chosen, each at its size, with their text
// as text (pdftotext reads it back).
TEST_F(PlayersTest, PdfPrintsThroughThePrintDialog)
{
    TForm1& f = Show();
    View(Copy("sample.pdf"));
    TPrintChoice choice;
    choice.OutputFile = dir.Path("printed.pdf");
    choice.FromPage = 2;
    choice.ToPage = 3;
    prompts->PushPrint(choice);
    f.Print1->Click();
    ASSERT_EQ(prompts->asked.back().kind, "print");
    EXPECT_EQ(prompts->asked.back().text, "sample.pdf");
    EXPECT_EQ(prompts->asked.back().proposed, "1-3");
    const std::string printed = dir.Read("printed.pdf");
    EXPECT_EQ(printed.compare(0, 5, "%PDF-"), 0);
    const std::string text = RunCommand("pdftotext -layout '" + dir.Path("printed.pdf") + "' -");
    EXPECT_EQ(Count(text, "Page 2 of the sample"), 1u) << text;
    EXPECT_EQ(Count(text, "Page 3 of the sample zebra"), 1u) << text;
    EXPECT_EQ(Count(text, "Page 1 of the sample"), 0u) << text;
    EXPECT_EQ(Count(text, "Line 30 of page 3: the quick brown fox jumps over the lazy dog."), 1u) << text;
    EXPECT_EQ(RunCommand("pdfinfo '" + dir.Path("printed.pdf") + "' | grep -E '^(Pages|Page size):'"),
        "Pages:           2\nPage size:       612 x 792 pts (letter)\n");
    // Cancelled: nothing printed.
    prompts->PushCancel();
    std::filesystem::remove(dir.Path("printed.pdf"));
    f.Print1->Click();
    EXPECT_FALSE(dir.Exists("printed.pdf"));
}

namespace {

std::vector<int> Pages(int from, int to)
{
    std::vector<int> out;
    for (int page = from; from <= to ? page <= to : page >= to; page += from <= to ? 1 : -1)
        out.push_back(page);
    return out;
}

std::vector<int> Joined(std::vector<std::vector<int>> parts)
{
    std::vector<int> out;
    for (const std::vector<int>& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

} // namespace

// The print dialog's copies, collation, order and pages are each printed
// as chosen, one page of the file for every sheet a printer would give.
TEST_F(PlayersTest, PdfPrintGivesTheCopiesPagesAndOrderChosen)
{
    TForm1& f = Show();
    View(Copy("many.pdf"));
    struct Case {
        const char* name;
        int from, to;
        std::vector<std::pair<int, int>> ranges;
        int copies;
        bool collate, reverse;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"pages 11 to 20, two copies, reversed", 11, 20, {}, 2, true, true, Joined({Pages(20, 11), Pages(20, 11)})},
        {"two copies not collated", 2, 4, {}, 2, false, false, {2, 2, 3, 3, 4, 4}},
        {"three copies not collated, reversed", 5, 6, {}, 3, false, true, {6, 6, 6, 5, 5, 5}},
        {"ranges, reversed", 0, 0, {{1, 2}, {118, 130}}, 1, true, true, {120, 119, 118, 2, 1}},
        {"the whole document", 0, 0, {}, 1, true, false, Pages(1, 120)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir.Path(std::string("printed ") + c.name + ".pdf");
        TPrintChoice choice;
        choice.OutputFile = out;
        choice.FromPage = c.from;
        choice.ToPage = c.to;
        choice.PageRanges = c.ranges;
        choice.Copies = c.copies;
        choice.Collate = c.collate;
        choice.Reverse = c.reverse;
        prompts->PushPrint(choice);
        f.Print1->Click();
        EXPECT_EQ(PrintedHeadings(out), c.expected);
        EXPECT_TRUE(Messages().empty());
    }
    // Pages the document does not have: said, and nothing written.
    TPrintChoice beyond;
    beyond.OutputFile = dir.Path("beyond.pdf");
    beyond.PageRanges = {{121, 200}};
    prompts->PushPrint(beyond);
    f.Print1->Click();
    EXPECT_FALSE(dir.Exists("beyond.pdf"));
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages().back(), "The document has none of the pages chosen: it has pages 1 to 120.");
}

// The red square at the top left of a printed sample page, as a share of
// the page's width and height where it stands; (-1, -1) without one. Grey
// is how many pixels are grey and dark (the text).
struct TPrintedPage {
    QPointF square {-1, -1};
    int dark = 0;
};
TPrintedPage LookAtPrinted(const std::string& pdf, const std::string& picture)
{
    RunCommand("pdftoppm -r 30 -png -f 1 -l 1 -singlefile '" + pdf + "' '" + picture + "'");
    const QImage image(QString::fromStdString(picture + ".png"));
    TPrintedPage out;
    long sx = 0, sy = 0, n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60) {
                sx += x;
                sy += y;
                ++n;
            }
            out.dark += qRed(p) < 128 && qRed(p) == qGreen(p) && qGreen(p) == qBlue(p);
        }
    if (n > 0 && !image.isNull())
        out.square = QPointF(double(sx) / n / image.width(), double(sy) / n / image.height());
    return out;
}

// A printed file keeps what the document shows and allows: the rotation
// shown, the colour mode asked, a password's document printed whole, and
// the rule of a document that forbids copying its text.
TEST_F(PlayersTest, PdfPrintKeepsTheRotationColourPasswordAndCopyRule)
{
    TForm1& f = Show();
    const auto print = [&](const std::string& name, bool grey) {
        TPrintChoice choice;
        choice.OutputFile = dir.Path(name);
        choice.FromPage = choice.ToPage = 1;
        choice.Grayscale = grey;
        prompts->PushPrint(choice);
        f.Print1->Click();
        return dir.Path(name);
    };
    View(Copy("sample.pdf"));
    const TPrintedPage upright = LookAtPrinted(print("upright.pdf", false), dir.Path("upright"));
    EXPECT_LT(upright.square.x(), 0.2);
    EXPECT_LT(upright.square.y(), 0.2);
    // Turned a quarter to the right: the page lies on its side, the square
    // at its top right.
    f.Rotate2->Click();
    const std::string turned = print("turned.pdf", false);
    EXPECT_EQ(RunCommand("pdfinfo '" + turned + "' | grep -E '^Page size:'"), "Page size:       792 x 612 pts (letter)\n");
    const TPrintedPage right = LookAtPrinted(turned, dir.Path("turned"));
    EXPECT_GT(right.square.x(), 0.8);
    EXPECT_LT(right.square.y(), 0.2);
    f.Norotate1->Click();
    // In greys: no red left, the text as dark as before, still text.
    const std::string grey = print("grey.pdf", true);
    const TPrintedPage greyPage = LookAtPrinted(grey, dir.Path("grey"));
    EXPECT_EQ(greyPage.square, QPointF(-1, -1));
    EXPECT_GT(greyPage.dark, upright.dark / 2);
    EXPECT_EQ(Count(RunCommand("pdftotext '" + grey + "' -"), "Page 1 of the sample"), 1u);
    // A document that needs its password prints with it.
    prompts->PushText("secret");
    View(Copy("locked.pdf"));
    ASSERT_EQ(f.pv->PageCount(), 3);
    const std::string unlocked = print("unlocked.pdf", false);
    EXPECT_EQ(Count(RunCommand("pdftotext '" + unlocked + "' -"), "Page 1 of the sample"), 1u);
    EXPECT_EQ(RunCommand("pdfinfo '" + unlocked + "' | grep -E '^Encrypted:'"), "Encrypted:       no\n");
    // A document that forbids copying its text gives a file that forbids it.
    View(Copy("nocopy.pdf"));
    const std::string nocopy = print("nocopy-printed.pdf", false);
    EXPECT_NE(RunCommand("pdfinfo '" + nocopy + "' | grep -E '^Encrypted:'").find("copy:no"), std::string::npos);
    EXPECT_EQ(Count(RunCommand("pdftotext '" + nocopy + "' -"), "Page 1 of the sample"), 1u);
    EXPECT_TRUE(Messages().empty());
}

// The real print dialog, as a user fills it: its choices reach the file.
TEST_F(PlayersTest, PdfPrintDialogsChoicesReachThePrintedFile)
{
    TForm1& f = Show();
    View(Copy("many.pdf"));
    f.pv->Goto(7);
    std::unique_ptr<TPromptService> scriptedService = Application->SetPrompts(CreateQtPromptService());
    struct Case {
        const char* name;
        std::function<void(QWidget*)> fill;
        std::vector<int> expected;
    };
    const auto find = [](QWidget* dialog, const char* name) {
        QWidget* w = dialog->findChild<QWidget*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    };
    const auto check = [&](QWidget* dialog, const char* name, bool on) {
        if (auto* button = qobject_cast<QAbstractButton*>(find(dialog, name)))
            button->setChecked(on);
    };
    const auto number = [&](QWidget* dialog, const char* name, int value) {
        if (auto* box = qobject_cast<QSpinBox*>(find(dialog, name)))
            box->setValue(value);
    };
    const Case cases[] = {
        {"pages 11 to 20, copies 2, reverse",
            [&](QWidget* d) {
                check(d, "printRange", true);
                number(d, "from", 11);
                number(d, "to", 20);
                number(d, "copies", 2);
                check(d, "reverse", true);
            },
            Joined({Pages(20, 11), Pages(20, 11)})},
        {"the current page, copies 3 not collated",
            [&](QWidget* d) {
                check(d, "printCurrentPage", true);
                number(d, "copies", 3);
                check(d, "collate", false);
            },
            {7, 7, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir.Path(std::string("dialog ") + c.name + ".pdf");
        WhenModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<QPrintDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            // Into a file, whatever printers the machine has.
            auto* printers = qobject_cast<QComboBox*>(find(dialog, "printers"));
            ASSERT_NE(printers, nullptr);
            printers->setCurrentIndex(printers->count() - 1);
            auto* file = qobject_cast<QLineEdit*>(find(dialog, "filename"));
            ASSERT_NE(file, nullptr);
            EXPECT_TRUE(file->isEnabled());
            // Each page keeps its size in a file: no paper to choose.
            EXPECT_FALSE(find(dialog, "properties")->isEnabled());
            file->setText(QString::fromStdString(out));
            c.fill(dialog);
            auto* buttons = dialog->findChild<QDialogButtonBox*>();
            ASSERT_NE(buttons, nullptr);
            ClickWidget(buttons->button(QDialogButtonBox::Ok));
        });
        f.Print1->Click();
        ExpectNoPendingModalSteps();
        EXPECT_EQ(PrintedHeadings(out), c.expected);
    }
    Application->SetPrompts(std::move(scriptedService));
    EXPECT_TRUE(Messages().empty());
}

// A long document prints on a worker while a progress window with Cancel is
// up and the window's loop goes on (the step below runs in it); Cancel stops
// the print after the page being printed, and the file chosen stays as it
// was.
TEST_F(PlayersTest, PdfPrintCancelledLeavesTheFileAsItWas)
{
    TForm1& f = Show();
    View(Copy("many.pdf"));
    ASSERT_EQ(f.pv->PageCount(), 120);
    dir.Write("printed.pdf", "the user's own file");
    TPrintChoice choice;
    choice.OutputFile = dir.Path("printed.pdf");
    prompts->PushPrint(choice);
    int shown = -1, of = -1;
    std::string label;
    WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QProgressDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        of = dialog->maximum();
        auto* cancel = dialog->findChild<QPushButton*>();
        ASSERT_NE(cancel, nullptr);
        EXPECT_EQ(cancel->text(), "Cancel");
        shown = dialog->value();
        label = dialog->labelText().toStdString();
        QTest::mouseClick(cancel, Qt::LeftButton);
    });
    f.Print1->Click();
    ExpectNoPendingModalSteps();
    EXPECT_EQ(of, 120);
    EXPECT_GE(shown, 0);
    EXPECT_LT(shown, 120);
    EXPECT_EQ(label.rfind("Printing page ", 0), 0u) << label;
    EXPECT_EQ(dir.Read("printed.pdf"), "the user's own file");
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(PlayersTest, PdfSelectModeSelectsTheTextUnderADrag)
{
    TForm1& f = Show();
    View(Copy("sample.pdf"));
    f.ToolButton16->Click();
    EXPECT_EQ(f.pv->WorkMode(), 1);
    EXPECT_FALSE(f.ToolButton17->Down());
    QWidget* viewport = f.pv->Widget()->findChild<QWidget*>("qt_scrollarea_viewport");
    ASSERT_NE(viewport, nullptr);
    // The heading of page 1 lies about 62 points (83 pixels) below the page's
    // top, from 100 points (133 pixels) to the right of its left edge.
    const int pageLeft = std::max(8, (viewport->width() - 816) / 2);
    QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(pageLeft + 120, 8 + 60));
    QTest::mouseMove(viewport, QPoint(pageLeft + 700, 8 + 100));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(pageLeft + 700, 8 + 100));
    EXPECT_EQ(Utf16ToUtf8(f.pv->GetSelectedText()), "Page 1 of the sample");
    // In drag mode the same drag moves the pages and selects nothing new.
    f.ToolButton17->Click();
    EXPECT_EQ(f.pv->WorkMode(), 0);
}
