// The players with a sound server that stops answering: a PulseAudio of the
// test's own (a null sink, in a folder of the test's), stopped with SIGSTOP
// as a server hangs. The window's thread must never wait for it: a player
// changes state only on a thread of its own. A watchdog resumes the server
// after a while, so a window held by it still ends the test, which then
// fails. Skipped, saying why, where PulseAudio cannot be started.
#include "app_fixture.h"
#include "players_fixture.h"
#include "test_support/patience.h"

#include "media/mediadevice.h"
#include "media/mplayer.h"

#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

void Pump() { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); }

std::string FindProgram(const char* name)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= dirs.size();) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

bool Connects(const std::string& socketPath)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// PulseAudio with a null sink, serving this process alone.
class SoundServer {
public:
    // Empty once the server answers; else why it does not.
    std::string Start(const std::string& folder)
    {
        const std::string program = FindProgram("pulseaudio");
        if (program.empty())
            return "PulseAudio is not installed";
        const std::string socketPath = folder + "/native";
        ::setenv("PULSE_RUNTIME_PATH", folder.c_str(), 1);
        ::setenv("PULSE_STATE_PATH", folder.c_str(), 1);
        ::setenv("PULSE_SERVER", ("unix:" + socketPath).c_str(), 1);
        std::vector<std::string> args = {program, "-n", "--daemonize=no", "--exit-idle-time=-1", "--system=false",
            "--log-target=stderr", "--log-level=error", "-L", "module-null-sink",
            "-L", "module-native-protocol-unix socket=" + socketPath + " auth-anonymous=1"};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&m_pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
            return program + " cannot be started";
        if (!WaitPatiently([&] { return Connects(socketPath); }))
            return program + " started but never took connections on " + socketPath;
        return {};
    }

    void Pause() { ::kill(m_pid, SIGSTOP); }
    void Resume() { ::kill(m_pid, SIGCONT); }

    ~SoundServer()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGCONT);
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }

private:
    pid_t m_pid = -1;
};

// Resumes the server after 25 s unless the test is done first, and says
// whether it had to. A client of a server that does not answer gives up on
// its own after 30 s; a window held until then would go on by itself.
class Watchdog {
public:
    explicit Watchdog(SoundServer& server)
        : m_thread([this, &server] {
              std::unique_lock lock(m_mutex);
              if (!m_done.wait_for(lock, std::chrono::seconds(25), [this] { return m_cancelled; })) {
                  m_fired = true;
                  server.Resume();
              }
          })
    {
    }
    ~Watchdog() { Cancel(); }

    // Whether the server had to be resumed for the window to go on.
    bool Cancel()
    {
        {
            std::lock_guard lock(m_mutex);
            m_cancelled = true;
        }
        m_done.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        return m_fired;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_cancelled = false;
    std::atomic<bool> m_fired = false;
    std::thread m_thread;
};

// The longest the window's thread went without answering while it was
// watched: a timer every 10 ms must keep firing, and whatever the window is
// asked to do (choosing a file, Stop) must return at once. A click is
// answered in the same turn of the event loop that brings it.
class Responsiveness {
public:
    using Clock = std::chrono::steady_clock;

    Responsiveness()
    {
        QObject::connect(&m_ticker, &QTimer::timeout, [this] { Note(); });
        m_ticker.start(10);
    }

    // Runs an action as the window's event loop would, and times it: an
    // action that waits in a loop of its own, which lets the timer fire but
    // holds back the user's input, counts whole.
    template <class F>
    void Do(F&& action)
    {
        Note();
        const auto start = Clock::now();
        action();
        m_longest = std::max(m_longest, Clock::now() - start);
        Note();
    }

    // Pumps the event loop for a while.
    void Watch(std::chrono::milliseconds span)
    {
        const auto until = Clock::now() + span;
        while (Clock::now() < until)
            Do(Pump);
    }

    std::chrono::milliseconds LongestHold() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(m_longest);
    }

private:
    void Note()
    {
        const auto now = Clock::now();
        m_longest = std::max(m_longest, now - m_last);
        m_last = now;
    }

    QTimer m_ticker;
    Clock::time_point m_last = Clock::now();
    Clock::duration m_longest {};
};

constexpr std::chrono::milliseconds kAnswerWithin(200);

} // namespace

class SoundServerTest : public AppTest {
protected:
    void SetUp() override
    {
        if (const std::string why = server.Start(dir.Root()); !why.empty())
            GTEST_SKIP() << "No sound server for the test: " << why;
        WriteDefaults();
        for (const char* fixture : {"cut.wav", "tune.mp3", "one.wav"})
            dir.Write(fixture, PlayerFixtureBytes(fixture));
        // A second of RealMedia sound, as a RealAudio file.
        dir.Write("tone.ra", PlayerFixtureBytes("tone.rm"));
        dir.Write("note.txt", "hello\n");
    }

    void View(TForm1& f, const char* name)
    {
        f.CurrentFile = dir.Path(name);
        f.ViewCurrentFile();
    }

    SoundServer server;
};

TEST_F(SoundServerTest, OtherFilesAreChosenWhileTheServerDoesNotAnswer)
{
    TForm1& f = ShowMainWindow();
    View(f, "cut.wav");
    ASSERT_TRUE(WaitPatiently([&] { return f.mp->Mode() == mpPlaying && f.mp->Position() > 200; }, Pump));

    server.Pause();
    Watchdog watchdog(server);
    Responsiveness window;
    // The player that plays is let go, and a text file shows.
    window.Do([&] { View(f, "note.txt"); });
    EXPECT_EQ(f.StatusBar1->Panel(0).Text, dir.Path("note.txt"));
    // A sound cannot load: its output waits for the server. The window
    // says it loads, then that the server does not answer, and gives the
    // load up once it has not moved on for 10 s.
    window.Do([&] { View(f, "tune.mp3"); });
    EXPECT_EQ(f.StatusBar1->Panel(0).Text, "Loading the sound...");
    EXPECT_TRUE(f.stop->Enabled());
    EXPECT_TRUE(WaitPatiently([&] { return f.StatusBar1->Panel(0).Text != "Loading the sound..."; },
        [&] { window.Do(Pump); }, std::chrono::milliseconds(kMediaLoadStallMs)));
    EXPECT_EQ(f.StatusBar1->Panel(0).Text,
        "The sound server does not answer. It plays once loaded; choose another file or Stop to give it up.");
    // Another file is chosen at once, and the load is given up.
    window.Do([&] { View(f, "note.txt"); });
    EXPECT_EQ(f.StatusBar1->Panel(0).Text, dir.Path("note.txt"));
    EXPECT_FALSE(f.mp->Opening());
    window.Do([&] { View(f, "tune.mp3"); });
    window.Do([&] { f.stop->Click(); });
    EXPECT_FALSE(f.mp->Opening());
    EXPECT_FALSE(f.stop->Enabled());
    window.Do([&] { View(f, "tune.mp3"); });
    EXPECT_TRUE(WaitPatiently([&] { return !f.mp->Opening(); }, [&] { window.Do(Pump); }, std::chrono::seconds(20)));
    EXPECT_EQ(f.StatusBar1->Panel(0).Text, "Failed to play this file! The sound server does not answer.");
    EXPECT_EQ(f.mp->Mode(), mpNotReady);
    EXPECT_FALSE(f.stop->Enabled());
    window.Do([&] { View(f, "note.txt"); });
    EXPECT_EQ(f.StatusBar1->Panel(0).Text, dir.Path("note.txt"));
    EXPECT_LE(window.LongestHold(), kAnswerWithin) << "the window waited for the sound server";
    EXPECT_FALSE(watchdog.Cancel()) << "the window waited for the sound server";

    // Once the server answers again, the next sound plays to its end.
    server.Resume();
    View(f, "one.wav");
    ASSERT_TRUE(WaitPatiently([&] { return !f.mp->Opening(); }, Pump));
    ASSERT_EQ(f.mp->Mode(), mpPlaying);
    EXPECT_TRUE(WaitPatiently([&] { return f.mp->Mode() == mpStopped; }, Pump));
    EXPECT_EQ(f.mp->Position(), f.mp->Length());
    EXPECT_EQ(f.StatusBar1->Panel(0).Text, dir.Path("one.wav"));
}

// The first sound of the program starts the list of sound devices, which
// connects to the server: stopped, it never answers, and the window must
// not wait for it. Resumed during the load, the sound plays.
TEST_F(SoundServerTest, TheFirstSoundWaitsForAStoppedServerWithoutTheWindow)
{
    TForm1& f = ShowMainWindow();
    server.Pause();
    Watchdog watchdog(server);
    Responsiveness window;
    window.Do([&] { View(f, "one.wav"); });
    EXPECT_EQ(f.StatusBar1->Panel(0).Text, "Loading the sound...");
    window.Watch(std::chrono::milliseconds(kMediaLoadQuietMs + 500));
    EXPECT_TRUE(f.mp->Opening());
    EXPECT_EQ(f.StatusBar1->Panel(0).Text,
        "The sound server does not answer. It plays once loaded; choose another file or Stop to give it up.");
    window.Do([&] { View(f, "note.txt"); });
    EXPECT_EQ(f.StatusBar1->Panel(0).Text, dir.Path("note.txt"));
    window.Do([&] { View(f, "one.wav"); });
    EXPECT_EQ(f.StatusBar1->Panel(0).Text, "Loading the sound...");
    window.Watch(std::chrono::milliseconds(500));
    EXPECT_LE(window.LongestHold(), kAnswerWithin) << "the window waited for the sound server";

    // Threads the server holds are left at the program's end rather than
    // waited for.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(EndPlayerThreads(std::chrono::milliseconds(300)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_FALSE(watchdog.Cancel()) << "the window waited for the sound server";

    // The server answers while the sound loads: it plays to its end.
    server.Resume();
    ASSERT_TRUE(WaitPatiently([&] { return !f.mp->Opening(); }, Pump));
    ASSERT_EQ(f.mp->Mode(), mpPlaying);
    EXPECT_EQ(f.StatusBar1->Panel(0).Text, dir.Path("one.wav"));
    EXPECT_TRUE(WaitPatiently([&] { return f.mp->Mode() == mpStopped; }, Pump));
    EXPECT_EQ(f.mp->Position(), f.mp->Length());
}

// A RealAudio file loads in its own player the same way: the window goes
// on, says why it waits, and gives the load up on another choice, on Stop,
// or once it has not moved on for 10 s. Resumed during the load, the
// server plays the file.
TEST_F(SoundServerTest, ARealAudioFileLoadsWithoutTheWindowWhileTheServerDoesNotAnswer)
{
    TForm1& f = ShowMainWindow();
    // The server has answered once: the device list is no reason to wait.
    View(f, "one.wav");
    ASSERT_TRUE(WaitPatiently([&] { return !f.mp->Opening(); }, Pump));
    ASSERT_EQ(f.mp->Mode(), mpPlaying);

    server.Pause();
    Watchdog watchdog(server);
    Responsiveness window;
    window.Do([&] { View(f, "tone.ra"); });
    EXPECT_EQ(f.StatusBar1->Panel(0).Text, "Loading the sound...");
    EXPECT_TRUE(f.real->Opening());
    EXPECT_TRUE(f.stop->Enabled());
    window.Watch(std::chrono::milliseconds(kMediaLoadQuietMs + 500));
    EXPECT_TRUE(f.real->Opening());
    EXPECT_EQ(f.StatusBar1->Panel(0).Text,
        "The sound server does not answer. It plays once loaded; choose another file or Stop to give it up.");
    window.Do([&] { View(f, "note.txt"); });
    EXPECT_EQ(f.StatusBar1->Panel(0).Text, dir.Path("note.txt"));
    EXPECT_FALSE(f.real->Opening());
    window.Do([&] { View(f, "tone.ra"); });
    window.Do([&] { f.stop->Click(); });
    EXPECT_FALSE(f.real->Opening());
    EXPECT_FALSE(f.stop->Enabled());
    window.Do([&] { View(f, "tone.ra"); });
    EXPECT_TRUE(
        WaitPatiently([&] { return !f.real->Opening(); }, [&] { window.Do(Pump); }, std::chrono::seconds(20)));
    EXPECT_EQ(f.StatusBar1->Panel(0).Text, "Failed to play this file! The sound server does not answer.");
    EXPECT_FALSE(f.real->Playing());
    EXPECT_FALSE(f.stop->Enabled());
    // Chosen again, it plays once the server answers.
    window.Do([&] { View(f, "tone.ra"); });
    window.Watch(std::chrono::milliseconds(300));
    EXPECT_TRUE(f.real->Opening());
    EXPECT_LE(window.LongestHold(), kAnswerWithin) << "the window waited for the sound server";
    EXPECT_FALSE(watchdog.Cancel()) << "the window waited for the sound server";

    server.Resume();
    ASSERT_TRUE(WaitPatiently([&] { return !f.real->Opening(); }, Pump));
    EXPECT_TRUE(f.real->Playing());
    EXPECT_EQ(FrontPreviewPanel(), "ScrollBoxReal");
    EXPECT_EQ(f.StatusBar1->Panel(0).Text, dir.Path("tone.ra"));
    EXPECT_TRUE(f.stop->Enabled());
    EXPECT_TRUE(WaitPatiently([&] { return !f.real->Playing(); }, Pump));
    EXPECT_TRUE(f.real->OpenError().empty());
    EXPECT_FALSE(f.stop->Enabled());
}

TEST_F(SoundServerTest, ACutSoundEndsWithTheServerAndItsServerStopsNearItsEnd)
{
    // Half of a four-second WAV: with the server answering, its early end
    // is said.
    TForm1& f = ShowMainWindow();
    View(f, "cut.wav");
    ASSERT_TRUE(WaitPatiently([&] { return !f.mp->Opening(); }, Pump));
    ASSERT_EQ(f.mp->Mode(), mpPlaying);
    ASSERT_TRUE(WaitPatiently([&] { return f.mp->Mode() != mpPlaying; }, Pump));
    EXPECT_TRUE(f.mp->EndedShort());
    EXPECT_EQ(f.StatusBar1->Panel(0).Text, MediaEndedShortText(f.mp->Position(), f.mp->Length()));
    EXPECT_TRUE(f.StatusBar1->Panel(0).Text.starts_with("Playing ended at 0:01 of 0:04: "));

    // Played again, the server stops just before the data ends: the window
    // goes on answering while the player waits, also when it is stopped.
    View(f, "cut.wav");
    ASSERT_TRUE(WaitPatiently([&] { return f.mp->Mode() == mpPlaying && f.mp->Position() > 1700; }, Pump));
    server.Pause();
    Watchdog watchdog(server);
    Responsiveness window;
    window.Watch(std::chrono::milliseconds(500));
    window.Do([&] { f.stop->Click(); });
    EXPECT_EQ(f.mp->Mode(), mpStopped);
    window.Do([&] { View(f, "note.txt"); });
    EXPECT_EQ(f.StatusBar1->Panel(0).Text, dir.Path("note.txt"));
    EXPECT_LE(window.LongestHold(), kAnswerWithin) << "the window waited for the sound server";
    EXPECT_FALSE(watchdog.Cancel()) << "the window waited for the sound server";
    server.Resume();
}
