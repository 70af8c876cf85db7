// The media players of the main window: the MCI media player (audio, and
// video in a display window) and the RealAudio control. Both play through
// the media device (mediadevice.h). The media player's Open starts the load
// and tells its end by an event; the RealAudio control's DoPlay waits,
// pumping messages, until the file is loaded or refused, and raises when it
// is refused.
#pragma once

#include "gui/controls.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TMediaDevice;
class VideoSurface;
class QLabel;
class QTimer;
class QVBoxLayout;
class QSpacerItem;
class MediaLoadWatch;

VISTREL_DECLARE_EXCEPTION(EMCIDeviceError, Exception)

// The longest a load may go without moving on (TMediaDevice::LoadProgress)
// before the file counts as refused, in milliseconds of CurrentClock(). A
// busy machine loads slowly but keeps moving on; only a stuck load ends.
constexpr std::uint64_t kMediaLoadStallMs = 10000;
// How long a load may go without moving on before the player says why it
// waits (TMediaPlayer::OnOpenWaits).
constexpr std::uint64_t kMediaLoadQuietMs = 2000;
// Why a load waits, or was given up, when its sound output waits for a sound
// server that does not answer.
inline constexpr const char* kSoundServerSilent = "The sound server does not answer.";

// How far short of the length a file may end and still count as played
// whole: at least half a second, and a hundredth of a long file. Whole files
// end within a few milliseconds of their length (sounds and videos of
// thirteen containers written by ffmpeg, sox and lame, from half a second to
// a minute, ended at most 5 ms short); the margin leaves room for the last
// frame of a slow video and for a header's rounding over hours.
std::int64_t MediaEndSlackMs(std::int64_t lengthMs);
// Whether the device played to the end of its media but ended clearly
// short of the length the file states: its data stops early.
bool MediaEndedShort(const TMediaDevice& device);
// What is said of a file that ended short: where it ended and the length it
// states, as minutes and seconds.
std::string MediaEndedShortText(std::int64_t positionMs, std::int64_t lengthMs);

enum TMPModes { mpNotReady, mpStopped, mpPlaying, mpRecording, mpSeeking, mpPaused, mpOpen };

class TMediaPlayer : public TComponent {
public:
    explicit TMediaPlayer(TComponent* owner);
    ~TMediaPlayer() override;

    std::string FileName;

    // The window a video plays in; nullptr for none.
    TWinControl* Display() const { return m_display; }
    void SetDisplay(TWinControl* display);

    // Opens FileName, closing the file open before, without waiting for the
    // load: raises EMCIDeviceError when the file is refused at once; returns
    // with the file open when it loaded at once, else with Opening() true,
    // and OnOpened fires when the load ends (Mode mpStopped when the file
    // opened, else mpNotReady with OpenError saying why). Unlike MCI's open,
    // which waits for the device: the sound server behind it may not answer
    // for a long time, and the window must not wait for it.
    void Open();
    bool Opening() const { return m_load != nullptr; }
    // Why the last load that went on after Open failed, as a sentence.
    const std::string& OpenError() const { return m_openError; }
    // The load has not moved on for a while; OpenWaitText says what it
    // waits for.
    TNotifyEvent OnOpenWaits;
    std::string OpenWaitText() const;
    TNotifyEvent OnOpened;
    // Closes the file, or gives up its load.
    void Close();
    // Raise EMCIDeviceError when no file is open. After a failure while
    // playing, Play opens the file again and plays it from the start
    // (raising EMCIDeviceError when it is refused now).
    void Play();
    void Stop();

    // mpNotReady without a file or after a failure while playing;
    // mpPlaying while it plays; mpStopped otherwise.
    TMPModes Mode() const;
    // In milliseconds; 0 without a file. Once the end is reached the
    // position is the length, unless the file ended short of it: then it
    // is where playing ended.
    std::int64_t Position() const;
    std::int64_t Length() const;

    // Called when the open file fails while it plays (a decoding error, a
    // damaged stream): Mode turns mpNotReady and ErrorMessage says why.
    TNotifyEvent OnFailure;
    // Why the open file failed while it played, as a sentence; empty
    // otherwise.
    std::string ErrorMessage() const;
    // Called when the open file plays to its end short of the length it
    // states (EndedShort): it may be cut or damaged.
    TNotifyEvent OnEndedShort;
    bool EndedShort() const;
    // Where such a file ended and the length it states, as a sentence;
    // empty otherwise.
    std::string EndedShortMessage() const;
    // Called when the open file has played to its end, whole or short
    // (after OnEndedShort).
    TNotifyEvent OnEnded;

private:
    TMediaDevice& Device();
    void ShowVideo();
    void EndOpen();

    std::unique_ptr<TMediaDevice> m_device;
    std::unique_ptr<MediaLoadWatch> m_load;
    std::string m_openError;
    bool m_playWhenOpened = false;
    bool m_open = false;
    TComponentLink<TWinControl> m_display{this};
    VideoSurface* m_surface = nullptr;
};

// The RealAudio control: the name of the file playing and where it is, and
// the picture when the file has one.
class TRealAudio : public TWinControl {
public:
    explicit TRealAudio(TComponent* owner);
    ~TRealAudio() override;

    const std::string& Source() const { return m_source; }
    void SetSource(const std::string& source);
    // Loads Source and plays it; raises EMCIDeviceError when it cannot be
    // played (a .ram metafile names streams on the network: refused).
    void DoPlay();
    void DoStop();
    bool Playing() const;
    // Called when the file fails while it plays; the status line and
    // ErrorMessage say why.
    TNotifyEvent OnFailure;
    // Why the file failed while it played, as a sentence; empty otherwise.
    std::string ErrorMessage() const;
    // Called when the file plays to its end short of the length it states;
    // the status line and EndedShortMessage say where it ended.
    TNotifyEvent OnEndedShort;
    bool EndedShort() const;
    std::string EndedShortMessage() const;
    // Called when the file has played to its end, whole or short (after
    // OnEndedShort).
    TNotifyEvent OnEnded;

private:
    void UpdateStatus();

    std::string m_source;
    std::unique_ptr<TMediaDevice> m_device;
    VideoSurface* m_surface = nullptr;
    QVBoxLayout* m_layout;
    QSpacerItem* m_spacer;
    QLabel* m_title;
    QLabel* m_status;
    QTimer* m_ticker;
};

// Loads a file into a device, pumping messages until it is loaded or
// refused or the load has not moved on for kMediaLoadStallMs; raises
// EMCIDeviceError unless it loaded. User input waits until the file is
// loaded; timers run.
void LoadMediaFile(TMediaDevice& device, const std::string& fileName);
// A device's reason as a sentence of its own, or a general one when it
// gives none.
std::string MediaReasonSentence(const std::string& reason, const char* fallback);
// Whether a file is loading: a timer that fires meanwhile leaves the players
// alone.
bool MediaFileLoading();

// Called each time a video window turns a frame into a picture, when it
// paints it; nullptr for nothing. Tests slow the picture down with it, as a
// busy machine does.
void SetVideoPictureHook(std::function<void()> hook);
