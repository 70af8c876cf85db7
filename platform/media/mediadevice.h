// The device beneath the media players: loads one file, plays and stops it,
// and reports where it is. The program's device is Qt Multimedia; tests put
// a scripted device in its place.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QVideoSink;

enum class TMediaLoadState { Empty, Loading, Loaded, Refused };

class TMediaDevice {
public:
    virtual ~TMediaDevice() = default;
    // Starts loading a file (whatever was loaded goes); State tells when it
    // is loaded or refused. Loading may finish only while messages are pumped.
    virtual void Load(const std::string& fileName) = 0;
    // Lets go of the file.
    virtual void Unload() = 0;
    virtual TMediaLoadState State() const = 0;
    // A count that grows while the device moves on with a load (bytes read
    // from the file, what it found in them). A load that keeps it growing
    // is slow, one that stops growing is stuck.
    virtual std::uint64_t LoadProgress() const = 0;
    // Asked of a load that has stopped moving on: whether what it waits for
    // is the sound server (the sound output connects to it as the pipeline
    // readies).
    virtual bool AwaitsSoundServer() const { return false; }
    // Why the file was refused, or why it failed while playing.
    virtual std::string ErrorText() const = 0;
    virtual void Play() = 0;
    // Stops where it is.
    virtual void Stop() = 0;
    // Between Play and the end, a Stop or a failure.
    virtual bool Playing() const = 0;
    // The media failed while it played (a decoding error, the file gone).
    virtual bool Failed() const = 0;
    // Played to the end of the media (not stopped, not failed); until the
    // next Play or load.
    virtual bool Ended() const = 0;
    // Milliseconds from the start, within 0..LengthMs; once the end is
    // reached, where playing ended: short of the length when the data
    // stops before the length the file states.
    virtual std::int64_t PositionMs() const = 0;
    // The longer of the length the player finds in the data and the one the
    // file's header states (StatedMediaLengthMs).
    virtual std::int64_t LengthMs() const = 0;
    virtual bool HasVideo() const = 0;
    // Where the frames of a video go; nullptr for nowhere.
    virtual void SetVideoSink(QVideoSink* sink) = 0;

    // Called on the main thread once Failed() turns true, so that the
    // player can say that playing stopped rather than stand still.
    void SetOnFailed(std::function<void()> handler) { m_onFailed = std::move(handler); }
    // Called on the main thread once Ended() turns true, so that the player
    // can tell an end short of the stated length.
    void SetOnEnded(std::function<void()> handler) { m_onEnded = std::move(handler); }

protected:
    void NotifyFailed() const
    {
        if (m_onFailed)
            m_onFailed();
    }
    void NotifyEnded() const
    {
        if (m_onEnded)
            m_onEnded();
    }

private:
    std::function<void()> m_onFailed;
    std::function<void()> m_onEnded;
};

using TMediaDeviceFactory = std::function<std::unique_ptr<TMediaDevice>()>;

// Whether the machine has a device that plays sound (a sound card, or a
// sound server with an output). A file that is sound alone is refused
// without one, as MCI refuses it without a wave device: it would play to
// nowhere. Tests may answer in the machine's place; nullptr lets the machine
// answer again.
bool AudioOutputAvailable();
// What a sound refused for want of such a device says.
inline constexpr const char* kNoAudioDevice = "There is no audio device to play the sound on.";
void SetAudioOutputProbe(std::function<bool()> probe);

// Ends the threads the players leave running once they are gone: Qt's
// pooled threads (video frames are converted on them) and GStreamer's
// streaming threads, which wait in GLib's pool after their pipeline
// stopped. Left alone, each ends by itself after some idle seconds, at any
// moment, also while the process ends, where a leak check that stops every
// thread to read its stack fails when one ends under it. Called after the
// last player is destroyed and before the process ends. A thread held by a
// sound server that does not answer may never end: after `patience` the
// rest is left too, and false says so (the process then ends without
// waiting for them).
bool EndPlayerThreads(std::chrono::milliseconds patience = std::chrono::seconds(10));

// A new device of the kind in force: Qt Multimedia, or what a test set.
std::unique_ptr<TMediaDevice> CreateMediaDevice();
// Puts a factory in place of Qt Multimedia (nullptr restores it). Players
// made afterwards get their devices from it.
void SetMediaDeviceFactory(TMediaDeviceFactory factory);
