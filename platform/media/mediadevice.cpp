#include "mediadevice.h"

#include "statedlength.h"

#include "win/fileops.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QFile>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QThreadPool>
#include <QUrl>

#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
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
// seen to move on.
class CountingFile final : public QFile {
public:
    std::uint64_t BytesRead() const { return m_bytesRead; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 n = QFile::readData(data, maxSize);
        if (n > 0)
            m_bytesRead += static_cast<std::uint64_t>(n);
        return n;
    }

private:
    std::uint64_t m_bytesRead = 0;
};

// Qt Multimedia over GStreamer. The file reaches the player through a
// descriptor of ours (names that are not UTF-8 open too); GStreamer finds
// the format from the bytes.
class QtMediaDevice final : public TMediaDevice {
public:
    QtMediaDevice()
    {
        // Qt 6.4 fails every file that has sound when no audio output is
        // attached, also on a machine without a sound card.
        m_player.setAudioOutput(&m_audio);
        QObject::connect(&m_player, &QMediaPlayer::mediaStatusChanged, [this](QMediaPlayer::MediaStatus s) {
            ++m_events;
            switch (s) {
            case QMediaPlayer::LoadedMedia:
                if (m_state != TMediaLoadState::Loading)
                    break;
                // A sound without pictures and nothing to hear it on is
                // refused, not played to nowhere behind an empty pane.
                if (m_player.hasAudio() && !m_player.hasVideo() && !AudioOutputAvailable()) {
                    m_error = kNoAudioDevice;
                    m_state = TMediaLoadState::Refused;
                    break;
                }
                m_state = TMediaLoadState::Loaded;
                break;
            case QMediaPlayer::EndOfMedia:
                // Where the data ran out. The player has paused its pipeline
                // by now, and asked then the pipeline may answer short of
                // where it was (0:00 for an AVI cut at 1.6 s, with sound
                // through a sound server): the furthest position it told
                // while playing counts too.
                m_endedAt = std::max<std::int64_t>(m_player.position(), m_furthest);
                m_ended = true;
                m_playing = false;
                NotifyEnded();
                break;
            case QMediaPlayer::InvalidMedia:
                Fail(m_player.errorString());
                break;
            default: break;
            }
        });
        // What the player finds in the file counts as progress too. Streams
        // are found on GStreamer's threads: the count moves on this one.
        const auto found = [this] { ++m_events; };
        QObject::connect(&m_player, &QMediaPlayer::durationChanged, &m_player, found);
        QObject::connect(&m_player, &QMediaPlayer::hasAudioChanged, &m_player, found);
        QObject::connect(&m_player, &QMediaPlayer::hasVideoChanged, &m_player, found);
        QObject::connect(&m_player, &QMediaPlayer::tracksChanged, &m_player, found);
        QObject::connect(&m_player, &QMediaPlayer::positionChanged, &m_player, [this](qint64 position) {
            if (m_playing)
                m_furthest = std::max<std::int64_t>(m_furthest, position);
        });
        QObject::connect(&m_player, &QMediaPlayer::errorOccurred,
            [this](QMediaPlayer::Error, const QString& text) { Fail(text); });
    }

    ~QtMediaDevice() override
    {
        m_player.stop();
        m_player.setSourceDevice(nullptr);
    }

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
        m_file = std::make_unique<CountingFile>();
        if (!m_file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            m_file.reset();
            m_state = TMediaLoadState::Refused;
            m_error = "The file cannot be read.";
            return;
        }
        m_statedLengthMs = StatedMediaLengthMs([fd](std::int64_t offset, void* buffer, std::size_t count) {
            const ssize_t n = ::pread(fd, buffer, count, offset);
            return n > 0 ? static_cast<std::size_t>(n) : std::size_t{0};
        });
        // The address only names the source for Qt's messages; the bytes
        // come from the device.
        m_player.setSourceDevice(m_file.get(), QUrl(QStringLiteral("file:///media")));
    }

    void Unload() override
    {
        m_player.stop();
        m_player.setSourceDevice(nullptr);
        m_file.reset();
        m_state = TMediaLoadState::Empty;
        m_error.clear();
        m_playing = false;
        m_ended = false;
        m_failed = false;
        m_furthest = 0;
        m_statedLengthMs = -1;
    }

    TMediaLoadState State() const override { return m_state; }
    std::uint64_t LoadProgress() const override { return m_events + (m_file ? m_file->BytesRead() : 0); }
    std::string ErrorText() const override { return m_error; }

    void Play() override
    {
        if (m_state != TMediaLoadState::Loaded || m_failed)
            return;
        // Play after the end starts from the beginning, after Stop from
        // where it stopped.
        m_furthest = m_ended ? 0 : m_player.position();
        m_ended = false;
        m_playing = true;
        m_player.play();
    }

    void Stop() override
    {
        m_playing = false;
        m_player.pause();
    }

    bool Playing() const override { return m_playing; }
    bool Failed() const override { return m_failed; }

    bool Ended() const override { return m_ended; }

    std::int64_t PositionMs() const override
    {
        // An MPEG stream counts from its first time stamp and may run past
        // the length.
        return std::clamp<std::int64_t>(m_ended ? m_endedAt : m_player.position(), 0, LengthMs());
    }

    std::int64_t LengthMs() const override
    {
        // GStreamer takes the length of an AVI or a WAV from the data it
        // finds, so a file cut short seems whole to it; the header says more.
        return std::max<std::int64_t>({m_player.duration(), m_statedLengthMs, 0});
    }
    bool HasVideo() const override { return m_player.hasVideo(); }
    void SetVideoSink(QVideoSink* sink) override { m_player.setVideoSink(sink); }

private:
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

    QMediaPlayer m_player;
    QAudioOutput m_audio;
    std::unique_ptr<CountingFile> m_file;
    std::uint64_t m_events = 0;
    TMediaLoadState m_state = TMediaLoadState::Empty;
    std::string m_error;
    bool m_playing = false;
    bool m_ended = false;
    std::int64_t m_endedAt = 0;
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

void EndPlayerThreads()
{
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
}

std::unique_ptr<TMediaDevice> CreateMediaDevice()
{
    if (Factory())
        return Factory()();
    return std::make_unique<QtMediaDevice>();
}

void SetMediaDeviceFactory(TMediaDeviceFactory factory) { Factory() = std::move(factory); }
