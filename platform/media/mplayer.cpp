#include "mplayer.h"

#include "mediadevice.h"
#include "videosurface_p.h"

#include "rtl/clock.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QSpacerItem>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

std::string TimeText(std::int64_t ms)
{
    const std::int64_t s = ms / 1000;
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(s / 60), static_cast<long long>(s % 60));
    return text;
}

} // namespace

// Follows a load that goes on after Load returned, on a timer of the
// window's thread: nothing waits for it. Ends once the device has loaded or
// refused the file, or the load has not moved on for kMediaLoadStallMs; says
// so once before, after kMediaLoadQuietMs without moving on.
class MediaLoadWatch {
public:
    MediaLoadWatch(TMediaDevice& device, std::function<void()> onEnd, std::function<void()> onQuiet);
    ~MediaLoadWatch();

private:
    void Poll();
    void End();

    TMediaDevice& m_device;
    std::function<void()> m_onEnd;
    std::function<void()> m_onQuiet;
    std::unique_ptr<QTimer> m_poll;
    std::uint64_t m_progress = 0;
    std::uint64_t m_movedAt = 0;
    bool m_quiet = false;
};

namespace {

std::string MediaLoadWaitText(const TMediaDevice& device);
std::string MediaLoadFailure(TMediaDevice& device);

} // namespace

std::int64_t MediaEndSlackMs(std::int64_t lengthMs) { return std::max<std::int64_t>(500, lengthMs / 100); }

bool MediaEndedShort(const TMediaDevice& device)
{
    if (device.State() != TMediaLoadState::Loaded || !device.Ended() || device.Failed())
        return false;
    const std::int64_t length = device.LengthMs();
    return length - device.PositionMs() > MediaEndSlackMs(length);
}

std::string MediaEndedShortText(std::int64_t positionMs, std::int64_t lengthMs)
{
    return "Playing ended at " + TimeText(positionMs) + " of " + TimeText(lengthMs)
        + ": the file ends before its stated length; it may be cut or damaged.";
}

MediaLoadWatch::MediaLoadWatch(TMediaDevice& device, std::function<void()> onEnd, std::function<void()> onQuiet)
    : m_device(device), m_onEnd(std::move(onEnd)), m_onQuiet(std::move(onQuiet)), m_poll(std::make_unique<QTimer>())
{
    m_progress = device.LoadProgress();
    m_movedAt = CurrentClock().NowMs();
    QObject::connect(m_poll.get(), &QTimer::timeout, [this] { Poll(); });
    m_poll->start(5);
}

MediaLoadWatch::~MediaLoadWatch() = default;

void MediaLoadWatch::Poll()
{
    if (m_device.State() != TMediaLoadState::Loading) {
        End();
        return;
    }
    const std::uint64_t now = CurrentClock().NowMs();
    if (m_device.LoadProgress() != m_progress) {
        m_progress = m_device.LoadProgress();
        m_movedAt = now;
        return;
    }
    if (now - m_movedAt >= kMediaLoadStallMs) {
        End();
        return;
    }
    if (!m_quiet && now - m_movedAt >= kMediaLoadQuietMs) {
        m_quiet = true;
        if (m_onQuiet)
            m_onQuiet();
    }
}

void MediaLoadWatch::End()
{
    m_poll->stop();
    // The handler may delete this watch.
    const std::function<void()> onEnd = m_onEnd;
    if (onEnd)
        onEnd();
}

namespace {

std::string MediaLoadWaitText(const TMediaDevice& device)
{
    return device.AwaitsSoundServer() ? kSoundServerSilent : "The player does not move on with the file.";
}

std::string MediaLoadFailure(TMediaDevice& device)
{
    if (device.State() == TMediaLoadState::Loaded)
        return {};
    // The reason is said as a sentence of its own; the caller names the file.
    std::string reason;
    if (device.State() == TMediaLoadState::Loading)
        reason = device.AwaitsSoundServer() ? kSoundServerSilent : "The player stopped loading the file.";
    else
        reason = MediaReasonSentence(device.ErrorText(), "The file is no media the player can play.");
    device.Unload();
    return reason;
}

} // namespace

// ---- a player's load that goes on -----------------------------------------------------------

TMediaOpening::TMediaOpening(TObject* sender) : m_sender(sender) {}

TMediaOpening::~TMediaOpening() = default;

bool TMediaOpening::StartOpen(TMediaDevice& device, const std::string& fileName)
{
    CancelOpen();
    m_device = &device;
    device.Load(fileName);
    if (device.State() == TMediaLoadState::Loading) {
        m_load = std::make_unique<MediaLoadWatch>(device, [this] { EndOpen(); }, [this] {
            if (OnOpenWaits)
                OnOpenWaits(m_sender);
        });
        return false;
    }
    const std::string reason = MediaLoadFailure(device);
    if (!reason.empty())
        throw EMCIDeviceError(reason);
    return true;
}

bool TMediaOpening::CancelOpen()
{
    m_openError.clear();
    return std::exchange(m_load, nullptr) != nullptr;
}

void TMediaOpening::EndOpen()
{
    // The watch goes after the handlers have run.
    std::unique_ptr<MediaLoadWatch> load = std::move(m_load);
    m_openError = MediaLoadFailure(*m_device);
    OpenEnded(m_openError.empty());
    if (OnOpened)
        OnOpened(m_sender);
}

std::string TMediaOpening::OpenWaitText() const { return m_load ? MediaLoadWaitText(*m_device) : ""; }

std::string MediaReasonSentence(const std::string& reason, const char* fallback)
{
    if (reason.empty())
        return fallback;
    if (reason.back() == '.' || reason.back() == '!' || reason.back() == '?')
        return reason;
    return reason + '.';
}

namespace {

const char* const kStoppedWithoutReason = "The player stopped with an error.";

} // namespace

// ---- the MCI media player -----------------------------------------------------------------

TMediaPlayer::TMediaPlayer(TComponent* owner) : TComponent(owner), TMediaOpening(this) {}

TMediaPlayer::~TMediaPlayer()
{
    CancelOpen();
    m_device.reset();
    // The surface lies on the display window, which may be gone already.
    QPointer<QWidget> surface(m_surface);
    delete surface.data();
}

TMediaDevice& TMediaPlayer::Device()
{
    // The device is made on first use: a program that plays nothing never
    // starts the media framework.
    if (!m_device) {
        m_device = CreateMediaDevice();
        m_device->SetOnFailed([this] {
            if (OnFailure)
                OnFailure(this);
        });
        m_device->SetOnEnded([this] {
            if (EndedShort() && OnEndedShort)
                OnEndedShort(this);
            if (OnEnded)
                OnEnded(this);
        });
    }
    return *m_device;
}

void TMediaPlayer::SetDisplay(TWinControl* display)
{
    m_display = display;
    ShowVideo();
}

void TMediaPlayer::ShowVideo()
{
    QPointer<QWidget> alive(m_surface);
    if (!alive)
        m_surface = nullptr;
    QWidget* window = m_display ? m_display->ClientWidget() : nullptr;
    if (!window) {
        if (m_surface)
            m_surface->hide();
        if (m_device)
            m_device->SetVideoSink(nullptr);
        return;
    }
    if (!m_surface)
        m_surface = new VideoSurface(window);
    else if (m_surface->parentWidget() != window)
        m_surface->setParent(window);
    m_surface->FillParent();
    m_surface->show();
    Device().SetVideoSink(m_surface->Sink());
}

void TMediaPlayer::Open()
{
    Close();
    if (m_surface)
        m_surface->Clear();
    m_open = StartOpen(Device(), FileName);
}

void TMediaPlayer::OpenEnded(bool loaded)
{
    m_open = loaded;
    if (m_open && std::exchange(m_playWhenOpened, false)) {
        ShowVideo();
        m_device->Play();
    }
}

void TMediaPlayer::Close()
{
    CancelOpen();
    m_playWhenOpened = false;
    if (m_device)
        m_device->Unload();
    m_open = false;
}

void TMediaPlayer::Play()
{
    if (!m_open)
        throw EMCIDeviceError("No file is open on the media player.");
    // A device that failed plays nothing more until the file loads again;
    // one that loads for a while plays on OnOpened.
    if (m_device->Failed()) {
        Open();
        if (Opening()) {
            m_playWhenOpened = true;
            return;
        }
    }
    ShowVideo();
    m_device->Play();
}

void TMediaPlayer::Stop()
{
    if (!m_open)
        throw EMCIDeviceError("No file is open on the media player.");
    m_device->Stop();
}

TMPModes TMediaPlayer::Mode() const
{
    if (!m_open || m_device->Failed())
        return mpNotReady;
    return m_device->Playing() ? mpPlaying : mpStopped;
}

std::string TMediaPlayer::ErrorMessage() const
{
    if (!m_open || !m_device->Failed())
        return {};
    return MediaReasonSentence(m_device->ErrorText(), kStoppedWithoutReason);
}

bool TMediaPlayer::EndedShort() const { return m_open && MediaEndedShort(*m_device); }

std::string TMediaPlayer::EndedShortMessage() const
{
    return EndedShort() ? MediaEndedShortText(Position(), Length()) : std::string();
}

std::int64_t TMediaPlayer::Position() const
{
    if (!m_open)
        return 0;
    // Players stop a few milliseconds short of the length at a whole file's
    // end; only an end clearly short of it shows where it was.
    if (m_device->Ended() && !EndedShort())
        return m_device->LengthMs();
    return m_device->PositionMs();
}

std::int64_t TMediaPlayer::Length() const { return m_open ? m_device->LengthMs() : 0; }

// ---- the RealAudio control ------------------------------------------------------------------

TRealAudio::TRealAudio(TComponent* owner) : TWinControl(owner), TMediaOpening(this)
{
    auto* w = new QWidget();
    m_layout = new QVBoxLayout(w);
    m_title = new QLabel(w);
    m_status = new QLabel(w);
    m_layout->addWidget(m_title);
    m_layout->addWidget(m_status);
    // Below the texts the rest of the control, or nothing when a picture
    // shows above them.
    m_spacer = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding);
    m_layout->addItem(m_spacer);
    m_ticker = new QTimer(w);
    m_ticker->setInterval(250);
    QObject::connect(m_ticker, &QTimer::timeout, [this] { UpdateStatus(); });
    SetWidget(w);
}

TRealAudio::~TRealAudio()
{
    CancelOpen();
    m_device.reset();
}

void TRealAudio::SetSource(const std::string& source)
{
    m_source = source;
    const size_t slash = source.rfind('/');
    m_title->setText(QString::fromStdString(slash == std::string::npos ? source : source.substr(slash + 1)));
}

void TRealAudio::DoPlay()
{
    if (!m_device) {
        m_device = CreateMediaDevice();
        m_device->SetOnFailed([this] {
            UpdateStatus();
            if (OnFailure)
                OnFailure(this);
        });
        m_device->SetOnEnded([this] {
            UpdateStatus();
            if (EndedShort() && OnEndedShort)
                OnEndedShort(this);
            if (OnEnded)
                OnEnded(this);
        });
    }
    if (m_surface)
        m_surface->Clear();
    // The picture's way out is given, or taken away, before the file loads:
    // changed on a pipeline already loaded, it left a picture black and a
    // sound silent, each at 0:00 for good.
    m_device->SetVideoSink(m_expectsVideo ? Surface().Sink() : nullptr);
    m_ticker->stop();
    if (StartOpen(*m_device, m_source))
        Start();
    else
        UpdateStatus();
}

void TRealAudio::OpenEnded(bool loaded)
{
    if (loaded)
        Start();
}

VideoSurface& TRealAudio::Surface()
{
    if (!m_surface) {
        m_surface = new VideoSurface(Widget());
        m_layout->insertWidget(0, m_surface, 1);
    }
    return *m_surface;
}

void TRealAudio::Start()
{
    // A picture its header did not announce gets its way out only now.
    if (m_device->HasVideo() && !m_expectsVideo)
        m_device->SetVideoSink(Surface().Sink());
    if (m_surface) {
        m_surface->setVisible(m_device->HasVideo());
        m_spacer->changeSize(0, 0, QSizePolicy::Minimum,
            m_device->HasVideo() ? QSizePolicy::Minimum : QSizePolicy::Expanding);
        m_layout->invalidate();
    }
    m_device->Play();
    m_ticker->start();
    UpdateStatus();
}

void TRealAudio::DoStop()
{
    if (CancelOpen())
        m_device->Unload();
    else if (m_device)
        m_device->Stop();
    m_ticker->stop();
    UpdateStatus();
}

bool TRealAudio::Playing() const { return m_device && m_device->Playing(); }

bool TRealAudio::EndedShort() const { return m_device && MediaEndedShort(*m_device); }

std::string TRealAudio::EndedShortMessage() const
{
    return EndedShort() ? MediaEndedShortText(m_device->PositionMs(), m_device->LengthMs()) : std::string();
}

std::string TRealAudio::ErrorMessage() const
{
    if (!m_device || m_device->State() != TMediaLoadState::Loaded || !m_device->Failed())
        return {};
    return MediaReasonSentence(m_device->ErrorText(), kStoppedWithoutReason);
}

void TRealAudio::UpdateStatus()
{
    if (!m_device || m_device->State() != TMediaLoadState::Loaded) {
        m_status->clear();
        return;
    }
    const std::int64_t length = m_device->LengthMs();
    const bool endedShort = MediaEndedShort(*m_device);
    // A whole file's end shows the length, where players stop a few
    // milliseconds short of it.
    const std::int64_t position = m_device->Ended() && !endedShort ? length : m_device->PositionMs();
    const std::string where = TimeText(position) + " / " + TimeText(length);
    if (endedShort)
        m_status->setText(QString::fromStdString(EndedShortMessage()));
    else if (m_device->Failed())
        m_status->setText(QString::fromStdString("Stopped at " + where + " with an error: " + ErrorMessage()));
    else
        m_status->setText(QString::fromStdString((m_device->Playing() ? "Playing " : "Stopped ") + where));
    if (!m_device->Playing())
        m_ticker->stop();
}
