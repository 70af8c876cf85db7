#include "mediadevice.h"

#include "statedlength.h"

#include "win/fileops.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

namespace {

TMediaDeviceFactory& Factory()
{
    static TMediaDeviceFactory factory;
    return factory;
}

std::function<bool()>& AudioProbe()
{
    static std::function<bool()> probe;
    return probe;
}

// The file as the player reads it, counting the bytes read: how a load is
// seen to move on. GStreamer reads on its own threads; the window's thread
// reads the count.
class CountingFile final : public QFile {
public:
    explicit CountingFile(std::shared_ptr<std::atomic<std::uint64_t>> bytesRead) : m_bytesRead(std::move(bytesRead)) {}

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 n = QFile::readData(data, maxSize);
        if (n > 0)
            *m_bytesRead += static_cast<std::uint64_t>(n);
        return n;
    }

private:
    std::shared_ptr<std::atomic<std::uint64_t>> m_bytesRead;
};

// The threads players live on, each until its player is gone (window's
// thread only).
std::set<QThread*>& PlayerThreads()
{
    static std::set<QThread*> threads;
    return threads;
}

// Calls from a player's thread to the window's, until the window's side
// closes it: what was posted before then is dropped with the inbox.
class Mailbox {
public:
    explicit Mailbox(QObject* inbox) : m_inbox(inbox) {}

    template <class F>
    void Post(F&& call)
    {
        std::lock_guard lock(m_mutex);
        if (m_inbox)
            QMetaObject::invokeMethod(m_inbox, std::forward<F>(call), Qt::QueuedConnection);
    }

    void Close()
    {
        std::lock_guard lock(m_mutex);
        m_inbox = nullptr;
    }

private:
    std::mutex m_mutex;
    QObject* m_inbox;
};

// The newest video frame on its way to the window: a slow window skips
// frames instead of queueing them up.
struct FrameSlot {
    std::mutex mutex;
    QVideoFrame frame;
    bool pending = false;
};

// What the player knows, read on its thread and sent with each message.
struct PlayerFacts {
    std::int64_t position = 0;
    std::int64_t duration = 0;
    bool hasAudio = false;
    bool hasVideo = false;
};

// Where a player's thread is in its load, as the window's thread reads it.
enum class PlayerStep { Queued, AwaitingDevices, Opening, Opened };

// One player with its sound output, on a thread of its own. Everything but
// the thread and the context is made, used and deleted on that thread: a
// player that changes state waits there for the sound server, and a server
// that does not answer holds that thread alone, never the window's.
struct PlayerHost {
    QThread* thread = nullptr;
    // Lives on the thread; calls run there through it.
    QObject* context = nullptr;
    QMediaPlayer* player = nullptr;
    QAudioOutput* audio = nullptr;
    QVideoSink* sink = nullptr;
    CountingFile* file = nullptr;
    std::atomic<PlayerStep> step = PlayerStep::Queued;

    template <class F>
    void Run(F&& call)
    {
        QMetaObject::invokeMethod(context, std::forward<F>(call), Qt::QueuedConnection);
    }

    PlayerFacts Facts() const
    {
        return {player->position(), player->duration(), player->hasAudio(), player->hasVideo()};
    }
};

// Qt's list of sound devices, started on a thread of its own that lives as
// long as the program. Starting it connects to the sound server and waits
// for its answer, which a server that is stopped never gives (the client
// gives up after 30 s, or never): started on the window's thread it held the
// window for as long. Players wait on their own threads until it has
// started; the window's thread only asks whether it has.
class SoundDevices {
public:
    static SoundDevices& Instance()
    {
        static SoundDevices* devices = new SoundDevices();
        return *devices;
    }

    // Starts the list, once, without waiting (window's thread).
    void Start()
    {
        if (m_thread)
            return;
        m_thread = new QThread();
        m_thread->setObjectName(QStringLiteral("sound devices"));
        auto* context = new QObject();
        context->moveToThread(m_thread);
        m_thread->start();
        QMetaObject::invokeMethod(context, [this] {
            QMediaDevices::audioOutputs();
            std::lock_guard lock(m_mutex);
            m_started = true;
            m_startedChanged.notify_all();
        }, Qt::QueuedConnection);
    }

    bool Started() const
    {
        std::lock_guard lock(m_mutex);
        return m_started;
    }

    // Waits until the list has started (a player's thread, never the
    // window's).
    void WaitStarted()
    {
        std::unique_lock lock(m_mutex);
        m_startedChanged.wait(lock, [this] { return m_started; });
    }

    // Ends the thread unless the sound server holds it; says whether it
    // ended by the deadline.
    bool End(const QDeadlineTimer& deadline)
    {
        if (!m_thread)
            return true;
        if (!Started())
            return false;
        m_thread->quit();
        if (!m_thread->wait(deadline))
            return false;
        delete m_thread;
        m_thread = nullptr;
        return true;
    }

private:
    QThread* m_thread = nullptr;
    mutable std::mutex m_mutex;
    std::condition_variable m_startedChanged;
    bool m_started = false;
};

// Starts a thread for a player. It ends once its player is retired; the
// window's thread then deletes it.
std::shared_ptr<PlayerHost> StartPlayerThread()
{
    auto host = std::make_shared<PlayerHost>();
    host->thread = new QThread();
    host->thread->setObjectName(QStringLiteral("media player"));
    host->context = new QObject();
    host->context->moveToThread(host->thread);
    QThread* thread = host->thread;
    PlayerThreads().insert(thread);
    QObject::connect(thread, &QThread::finished, thread, [thread] {
        PlayerThreads().erase(thread);
        thread->deleteLater();
    });
    thread->start();
    return host;
}

// Qt Multimedia over GStreamer. The file reaches the player through a
// descriptor of ours (names that are not UTF-8 open too); GStreamer finds
// the format from the bytes. Each file gets a player of its own on a thread
// of its own (PlayerHost); this side keeps what the player last told, so
// that nothing asked on the window's thread waits for the player.
class QtMediaDevice final : public TMediaDevice {
public:
    QtMediaDevice() { SoundDevices::Instance().Start(); }

    ~QtMediaDevice() override { Retire(); }

    void Load(const std::string& fileName) override
    {
        Unload();
        m_state = TMediaLoadState::Loading;
        // A FIFO or device is refused without waiting on it.
        const int fd = OpenRegularFile(fileName);
        if (fd < 0) {
            m_state = TMediaLoadState::Refused;
            m_error = SysErrorMessage(GetLastError()) + ".";
            return;
        }
        m_bytesRead = std::make_shared<std::atomic<std::uint64_t>>(0);
        auto file = std::make_unique<CountingFile>(m_bytesRead);
        if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            m_state = TMediaLoadState::Refused;
            m_error = "The file cannot be read.";
            return;
        }
        m_statedLengthMs = StatedMediaLengthMs([fd](std::int64_t offset, void* buffer, std::size_t count) {
            const ssize_t n = ::pread(fd, buffer, count, offset);
            return n > 0 ? static_cast<std::size_t>(n) : std::size_t{0};
        });
        m_host = StartPlayerThread();
        m_inbox = new QObject();
        m_mailbox = std::make_shared<Mailbox>(m_inbox);
        m_frames = std::make_shared<FrameSlot>();
        file->moveToThread(m_host->thread);
        m_host->file = file.release();
        const bool showVideo = !m_target.isNull();
        m_host->Run([host = m_host, mailbox = m_mailbox, frames = m_frames, this, showVideo] {
            // Runs on the player's thread: only host, mailbox and frames are
            // touched here; `this` is used on the window's thread, in calls
            // posted through the mailbox, which closes before it goes.
            host->step = PlayerStep::AwaitingDevices;
            SoundDevices::Instance().WaitStarted();
            host->audio = new QAudioOutput();
            host->player = new QMediaPlayer();
            // Qt 6.4 fails every file that has sound when no audio output is
            // attached, also on a machine without a sound card.
            host->player->setAudioOutput(host->audio);
            if (showVideo)
                AttachSink(this, host, mailbox, frames);
            QMediaPlayer* player = host->player;
            QObject::connect(player, &QMediaPlayer::mediaStatusChanged, player,
                [host, mailbox, this](QMediaPlayer::MediaStatus status) {
                    const PlayerFacts facts = host->Facts();
                    const QString error = host->player->errorString();
                    mailbox->Post([this, status, facts, error] { OnStatus(status, facts, error); });
                });
            // What the player finds in the file counts as progress too.
            const auto found = [host, mailbox, this] {
                const PlayerFacts facts = host->Facts();
                mailbox->Post([this, facts] { OnFound(facts); });
            };
            QObject::connect(player, &QMediaPlayer::durationChanged, player, found);
            QObject::connect(player, &QMediaPlayer::hasAudioChanged, player, found);
            QObject::connect(player, &QMediaPlayer::hasVideoChanged, player, found);
            QObject::connect(player, &QMediaPlayer::tracksChanged, player, found);
            QObject::connect(player, &QMediaPlayer::positionChanged, player, [mailbox, this](qint64 position) {
                mailbox->Post([this, position] { OnPosition(position); });
            });
            QObject::connect(player, &QMediaPlayer::errorOccurred, player,
                [mailbox, this](QMediaPlayer::Error, const QString& text) {
                    mailbox->Post([this, text] { Fail(text); });
                });
            // The address only names the source for Qt's messages; the bytes
            // come from the device.
            // Opening the file readies the pipeline, whose sound output
            // connects to the sound server first and waits for its answer
            // before a byte of the file is read.
            host->step = PlayerStep::Opening;
            player->setSourceDevice(host->file, QUrl(QStringLiteral("file:///media")));
            host->step = PlayerStep::Opened;
        });
    }

    void Unload() override
    {
        Retire();
        m_state = TMediaLoadState::Empty;
        m_error.clear();
        m_playing = false;
        m_ended = false;
        m_failed = false;
        m_furthest = 0;
        m_position = 0;
        m_duration = 0;
        m_hasAudio = false;
        m_hasVideo = false;
        m_statedLengthMs = -1;
        m_bytesRead.reset();
    }

    TMediaLoadState State() const override { return m_state; }

    bool AwaitsSoundServer() const override
    {
        // The list of devices, and the pipeline's sound output, which
        // connects when the pipeline readies and takes the first data, are
        // all a load waits for outside the process: one that stopped moving
        // on waits for the sound server (a file that cannot be read is
        // refused, it does not stall).
        return m_state == TMediaLoadState::Loading && m_host && m_host->step != PlayerStep::Queued;
    }
    std::uint64_t LoadProgress() const override { return m_events + (m_bytesRead ? m_bytesRead->load() : 0); }
    std::string ErrorText() const override { return m_error; }

    void Play() override
    {
        if (m_state != TMediaLoadState::Loaded || m_failed)
            return;
        // Play after the end starts from the beginning, after Stop from
        // where it stopped.
        m_furthest = m_ended ? 0 : m_position;
        m_ended = false;
        m_playing = true;
        m_host->Run([host = m_host] { host->player->play(); });
    }

    void Stop() override
    {
        m_playing = false;
        if (m_host)
            m_host->Run([host = m_host] {
                if (host->player)
                    host->player->pause();
            });
    }

    bool Playing() const override { return m_playing; }
    bool Failed() const override { return m_failed; }

    bool Ended() const override { return m_ended; }

    std::int64_t PositionMs() const override
    {
        // An MPEG stream counts from its first time stamp and may run past
        // the length.
        return std::clamp<std::int64_t>(m_ended ? m_endedAt : m_position, 0, LengthMs());
    }

    std::int64_t LengthMs() const override
    {
        // GStreamer takes the length of an AVI or a WAV from the data it
        // finds, so a file cut short seems whole to it; the header says more.
        return std::max<std::int64_t>({m_duration, m_statedLengthMs, 0});
    }
    bool HasVideo() const override { return m_hasVideo; }

    void SetVideoSink(QVideoSink* sink) override
    {
        m_target = sink;
        if (!m_host)
            return;
        if (sink)
            m_host->Run([host = m_host, mailbox = m_mailbox, frames = m_frames, this] {
                if (host->player && !host->sink)
                    AttachSink(this, host, mailbox, frames);
            });
        else
            m_host->Run([host = m_host] {
                if (host->player && host->sink) {
                    host->player->setVideoSink(nullptr);
                    delete host->sink;
                    host->sink = nullptr;
                }
            });
    }

private:
    // On the player's thread: the player's frames go to a sink of its own
    // there, and from it to the window's sink. The window's sink lives on
    // the window's thread, which a player never waits on. The device is
    // only named in calls posted to the window's thread.
    static void AttachSink(QtMediaDevice* device, const std::shared_ptr<PlayerHost>& host,
        const std::shared_ptr<Mailbox>& mailbox, const std::shared_ptr<FrameSlot>& frames)
    {
        host->sink = new QVideoSink();
        QObject::connect(host->sink, &QVideoSink::videoFrameChanged, host->sink,
            [mailbox, frames, device](const QVideoFrame& frame) {
                bool post = false;
                {
                    std::lock_guard lock(frames->mutex);
                    frames->frame = frame;
                    post = !frames->pending;
                    frames->pending = true;
                }
                if (post)
                    mailbox->Post([frames, device] { device->OnFrame(*frames); });
            });
        host->player->setVideoSink(host->sink);
    }

    // Lets the player go: it is stopped, unloaded and deleted on its own
    // thread, which then ends. Nothing it says afterwards arrives here.
    void Retire()
    {
        if (!m_host)
            return;
        m_mailbox->Close();
        m_mailbox.reset();
        delete m_inbox;
        m_inbox = nullptr;
        m_frames.reset();
        m_host->Run([host = std::move(m_host)] {
            if (host->player) {
                QObject::disconnect(host->player, nullptr, nullptr, nullptr);
                host->player->stop();
                host->player->setSourceDevice(nullptr);
                delete host->player;
            }
            delete host->audio;
            delete host->sink;
            delete host->file;
            host->context->deleteLater();
            host->thread->quit();
        });
        m_host.reset();
    }

    void OnStatus(QMediaPlayer::MediaStatus status, const PlayerFacts& facts, const QString& error)
    {
        OnFound(facts);
        switch (status) {
        case QMediaPlayer::LoadedMedia:
            if (m_state != TMediaLoadState::Loading)
                break;
            // A sound without pictures and nothing to hear it on is
            // refused, not played to nowhere behind an empty pane.
            if (facts.hasAudio && !facts.hasVideo && !AudioOutputAvailable()) {
                m_error = kNoAudioDevice;
                m_state = TMediaLoadState::Refused;
                break;
            }
            m_state = TMediaLoadState::Loaded;
            break;
        case QMediaPlayer::EndOfMedia:
            if (!m_playing)
                break;
            // Where the data ran out. The player has paused its pipeline
            // by now, and asked then the pipeline may answer short of
            // where it was (0:00 for an AVI cut at 1.6 s, with sound
            // through a sound server): the furthest position it told
            // while playing counts too.
            m_endedAt = std::max<std::int64_t>(facts.position, m_furthest);
            m_ended = true;
            m_playing = false;
            NotifyEnded();
            break;
        case QMediaPlayer::InvalidMedia: Fail(error); break;
        default: break;
        }
    }

    void OnFound(const PlayerFacts& facts)
    {
        ++m_events;
        m_duration = facts.duration;
        m_hasAudio = facts.hasAudio;
        m_hasVideo = facts.hasVideo;
        OnPosition(facts.position);
    }

    void OnPosition(std::int64_t position)
    {
        m_position = position;
        if (m_playing)
            m_furthest = std::max<std::int64_t>(m_furthest, position);
    }

    void OnFrame(FrameSlot& frames)
    {
        QVideoFrame frame;
        {
            std::lock_guard lock(frames.mutex);
            frame = std::move(frames.frame);
            frames.frame = QVideoFrame();
            frames.pending = false;
        }
        if (m_target)
            m_target->setVideoFrame(frame);
    }

    void Fail(const QString& text)
    {
        if (!text.isEmpty())
            m_error = text.toStdString();
        if (m_state == TMediaLoadState::Loading) {
            m_state = TMediaLoadState::Refused;
            return;
        }
        // Qt reports one failure twice (the error, then the status):
        // the player hears of it once.
        if (m_state == TMediaLoadState::Loaded && !m_failed) {
            m_failed = true;
            m_playing = false;
            NotifyFailed();
        }
    }

    // The player of the file loaded, and the way its messages come back.
    std::shared_ptr<PlayerHost> m_host;
    QObject* m_inbox = nullptr;
    std::shared_ptr<Mailbox> m_mailbox;
    std::shared_ptr<FrameSlot> m_frames;
    // Where the frames are shown.
    QPointer<QVideoSink> m_target;
    std::shared_ptr<std::atomic<std::uint64_t>> m_bytesRead;
    std::uint64_t m_events = 0;
    TMediaLoadState m_state = TMediaLoadState::Empty;
    std::string m_error;
    bool m_playing = false;
    bool m_ended = false;
    std::int64_t m_endedAt = 0;
    // What the player last told.
    std::int64_t m_position = 0;
    std::int64_t m_duration = 0;
    bool m_hasAudio = false;
    bool m_hasVideo = false;
    // The furthest position the player told since Play.
    std::int64_t m_furthest = 0;
    std::int64_t m_statedLengthMs = -1;
    bool m_failed = false;
};

} // namespace

bool AudioOutputAvailable()
{
    if (AudioProbe())
        return AudioProbe()();
    // Until the list of devices has started (its sound server has not
    // answered yet) nothing is known: the load finds out.
    SoundDevices::Instance().Start();
    if (!SoundDevices::Instance().Started())
        return true;
    return !QMediaDevices::audioOutputs().isEmpty();
}

void SetAudioOutputProbe(std::function<bool()> probe) { AudioProbe() = std::move(probe); }

namespace {

// The threads of the process, as the system lists them.
std::size_t ThreadCount()
{
    std::error_code error;
    std::size_t count = 0;
    for (std::filesystem::directory_iterator it("/proc/self/task", error), end; !error && it != end; it.increment(error))
        ++count;
    return count;
}

} // namespace

bool EndPlayerThreads(std::chrono::milliseconds patience)
{
    // The players' own threads end once their players are deleted. One held
    // by a sound server that does not answer may never end: it is left to
    // the system, and so is the rest, which may wait on it.
    const QDeadlineTimer deadline(patience.count());
    const std::set<QThread*> players = PlayerThreads();
    bool ended = true;
    for (QThread* thread : players)
        if (thread->wait(deadline)) {
            PlayerThreads().erase(thread);
            delete thread;
        } else {
            ended = false;
        }
    if (!ended || !SoundDevices::Instance().End(deadline))
        return false;
    // Threads that ended before were handed to deleteLater.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Joins every pooled thread, once what runs on them is done.
    QThreadPool::globalInstance()->waitForDone();
    // GLib's idle threads are told to end, and from now on a thread ends as
    // soon as its pipeline lets it go instead of idling first. They end
    // after they have been told: the wait is for the system to list that
    // many fewer threads.
    const std::size_t idle = g_thread_pool_get_num_unused_threads();
    const std::size_t before = ThreadCount();
    g_thread_pool_set_max_unused_threads(0);
    g_thread_pool_stop_unused_threads();
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ThreadCount() + idle > before && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

std::unique_ptr<TMediaDevice> CreateMediaDevice()
{
    if (Factory())
        return Factory()();
    return std::make_unique<QtMediaDevice>();
}

void SetMediaDeviceFactory(TMediaDeviceFactory factory) { Factory() = std::move(factory); }
