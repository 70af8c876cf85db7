// The media players of the main window: the MCI media player (audio, and
// video in a display window) and the RealAudio control. Both play through
// the media device (mediadevice.h) and neither waits for a file to load:
// the media player's Open and the RealAudio control's DoPlay start the load
// and tell its end by an event (TMediaOpening), raising at once only when
// the file is refused at once.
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
// waits (TMediaOpening::OnOpenWaits).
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

// The load of a player's file, which goes on while the window does: the
// sound server behind the device may not answer for a long time, and the
// window must not wait for it. Unlike MCI's open, which waits for the
// device. A player starts a load with StartOpen; while it goes on Opening()
// is true, OnOpenWaits fires once it has not moved on for kMediaLoadQuietMs
// (OpenWaitText says what it waits for), and at its end the player's
// OpenEnded runs, then OnOpened (OpenError says why when the file was not
// loaded).
class TMediaOpening {
public:
    bool Opening() const { return m_load != nullptr; }
    // Why the last load that went on after it started failed, as a
    // sentence; empty when it loaded.
    const std::string& OpenError() const { return m_openError; }
    TNotifyEvent OnOpenWaits;
    std::string OpenWaitText() const;
    TNotifyEvent OnOpened;

protected:
    // The sender of the events.
    explicit TMediaOpening(TObject* sender);
    ~TMediaOpening();
    TMediaOpening(const TMediaOpening&) = delete;
    TMediaOpening& operator=(const TMediaOpening&) = delete;

    // Starts loading the file on the device, giving up a load that went on:
    // raises EMCIDeviceError when the file is refused at once; returns true
    // when it loaded at once, false while it loads on (Opening()).
    bool StartOpen(TMediaDevice& device, const std::string& fileName);
    // Gives up a load that goes on (the device keeps it until it is
    // unloaded) and forgets why the last one failed; returns whether one
    // went on.
    bool CancelOpen();
    // The load has ended: loaded, or not with OpenError saying why (the
    // device is unloaded then). Runs before OnOpened.
    virtual void OpenEnded(bool loaded) = 0;

private:
    void EndOpen();

    TObject* m_sender;
    TMediaDevice* m_device = nullptr;
    std::unique_ptr<MediaLoadWatch> m_load;
    std::string m_openError;
};

enum TMPModes { mpNotReady, mpStopped, mpPlaying, mpRecording, mpSeeking, mpPaused, mpOpen };

class TMediaPlayer : public TComponent, public TMediaOpening {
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
    // opened, else mpNotReady with OpenError saying why).
    void Open();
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
    void OpenEnded(bool loaded) override;

    std::unique_ptr<TMediaDevice> m_device;
    bool m_playWhenOpened = false;
    bool m_open = false;
    TComponentLink<TWinControl> m_display{this};
    VideoSurface* m_surface = nullptr;
};

// The RealAudio control: the name of the file playing and where it is, and
// the picture when the file has one.
class TRealAudio : public TWinControl, public TMediaOpening {
public:
    explicit TRealAudio(TComponent* owner);
    ~TRealAudio() override;

    const std::string& Source() const { return m_source; }
    void SetSource(const std::string& source);
    // Whether Source holds a picture, as its header says before it loads:
    // the picture's way out is then in place when the file loads, where one
    // given to a pipeline already loaded left the picture black, or frozen
    // on its first frame, in some starts. Playing follows what the load
    // found in the file either way.
    void SetExpectsVideo(bool video) { m_expectsVideo = video; }
    // Loads Source and plays it once loaded, without waiting for the load:
    // raises EMCIDeviceError when it is refused at once (a .ram metafile
    // names streams on the network: refused); else plays at once when it
    // loaded at once, or once its load ends (OnOpened; OpenError says why it
    // did not load).
    void DoPlay();
    // Stops playing, or gives up the load.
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
    void OpenEnded(bool loaded) override;
    // Shows and plays the file loaded.
    void Start();
    // The picture area, made when first needed: a video sink starts the
    // whole media framework.
    VideoSurface& Surface();

    std::string m_source;
    bool m_expectsVideo = false;
    std::unique_ptr<TMediaDevice> m_device;
    VideoSurface* m_surface = nullptr;
    QVBoxLayout* m_layout;
    QSpacerItem* m_spacer;
    QLabel* m_title;
    QLabel* m_status;
    QTimer* m_ticker;
};

// A device's reason as a sentence of its own, or a general one when it
// gives none.
std::string MediaReasonSentence(const std::string& reason, const char* fallback);
// Called each time a video window turns a frame into a picture, when it
// paints it; nullptr for nothing. Tests slow the picture down with it, as a
// busy machine does.
void SetVideoPictureHook(std::function<void()> hook);
