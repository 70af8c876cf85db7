// A media device for tests, on the test clock: each file it knows has a
// length, and may be refused, carry video, fail part-way or have its data
// stop short of its length; position runs with CurrentClock() while it
// plays. A failure part-way and the end of the media are reported as the
// real device reports them, when a test's ManualClock gets there. It records
// every file it played.
#pragma once

#include "media/mediadevice.h"

#include "rtl/clock.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct ScriptedMedia {
    std::int64_t lengthMs = 500;
    bool refuse = false;
    bool video = false;
    std::int64_t failAtMs = -1; // fails while playing when it gets there
    std::int64_t loadMs = 0;    // loading takes this long on the test clock
    std::int64_t stallAtMs = -1; // loading stops moving on there, for good
    std::int64_t endAtMs = -1;   // its data stops there: it ends short of its length
};

// What a scripted failure part-way says, as GStreamer says it.
inline constexpr const char* kScriptedStreamError = "Internal data stream error.";

struct ScriptedMediaLibrary {
    std::map<std::string, ScriptedMedia> files; // by full path; unknown paths are refused
    std::vector<std::string> played;             // each Play, in order
    int stops = 0;
};

class ScriptedMediaDevice final : public TMediaDevice {
public:
    explicit ScriptedMediaDevice(ScriptedMediaLibrary& library) : m_library(library) {}
    ~ScriptedMediaDevice() override { CancelEvent(); }

    void Load(const std::string& fileName) override
    {
        Unload();
        const auto it = m_library.files.find(fileName);
        if (it == m_library.files.end() || it->second.refuse) {
            m_state = TMediaLoadState::Refused;
            return;
        }
        m_media = it->second;
        // As the real device: a sound alone is refused without a device to
        // hear it on.
        if (!m_media.video && !AudioOutputAvailable()) {
            m_state = TMediaLoadState::Refused;
            m_noAudio = true;
            return;
        }
        m_file = fileName;
        m_loadStart = CurrentClock().NowMs();
        m_state = m_media.loadMs > 0 ? TMediaLoadState::Loading : TMediaLoadState::Loaded;
    }
    void Unload() override
    {
        CancelEvent();
        m_noAudio = false;
        m_state = TMediaLoadState::Empty;
        m_playing = false;
        m_position = 0;
    }
    TMediaLoadState State() const override
    {
        if (m_state == TMediaLoadState::Loading && m_media.stallAtMs < 0 && Loaded() >= m_media.loadMs)
            m_state = TMediaLoadState::Loaded;
        return m_state;
    }
    std::uint64_t LoadProgress() const override
    {
        const std::int64_t loaded = m_media.stallAtMs < 0 ? Loaded() : std::min(Loaded(), m_media.stallAtMs);
        return static_cast<std::uint64_t>(loaded);
    }
    std::string ErrorText() const override
    {
        if (Failed())
            return kScriptedStreamError;
        if (m_state != TMediaLoadState::Refused)
            return "";
        return m_noAudio ? kNoAudioDevice : "The stream holds no media the player knows";
    }
    void Play() override
    {
        if (m_state != TMediaLoadState::Loaded)
            return;
        if (Elapsed() >= End())
            m_position = 0;
        m_start = CurrentClock().NowMs() - static_cast<std::uint64_t>(m_position);
        m_playing = true;
        m_library.played.push_back(m_file);
        ScheduleEvent();
    }
    void Stop() override
    {
        CancelEvent();
        m_position = Elapsed();
        m_playing = false;
        ++m_library.stops;
    }
    bool Playing() const override { return m_playing && !Failed() && Elapsed() < End(); }
    bool Failed() const override { return m_media.failAtMs >= 0 && Elapsed() >= m_media.failAtMs; }
    bool Ended() const override { return m_playing && !Failed() && Elapsed() >= End(); }
    std::int64_t PositionMs() const override { return Elapsed(); }
    std::int64_t LengthMs() const override { return m_state == TMediaLoadState::Loaded ? m_media.lengthMs : 0; }
    bool HasVideo() const override { return m_media.video; }
    void SetVideoSink(QVideoSink*) override {}

private:
    // Where playing ends: where the data stops, else the length.
    std::int64_t End() const
    {
        return m_media.endAtMs >= 0 ? std::min(m_media.endAtMs, m_media.lengthMs) : m_media.lengthMs;
    }

    // The failure, or else the end, is told once, when the test clock
    // reaches it while the media plays.
    void ScheduleEvent()
    {
        CancelEvent();
        auto* clock = dynamic_cast<ManualClock*>(&CurrentClock());
        const bool fails = m_media.failAtMs >= 0 && m_media.failAtMs <= End();
        const std::int64_t at = fails ? m_media.failAtMs : End();
        if (!clock || m_position >= at)
            return;
        m_eventClock = clock;
        m_eventTimer = clock->AddTimer(static_cast<std::uint32_t>(at - m_position), [this, fails] {
            CancelEvent();
            if (fails)
                NotifyFailed();
            else
                NotifyEnded();
        });
    }
    void CancelEvent()
    {
        if (m_eventClock)
            m_eventClock->RemoveTimer(m_eventTimer);
        m_eventClock = nullptr;
    }

    // How far the load has got on the test clock.
    std::int64_t Loaded() const
    {
        if (m_state == TMediaLoadState::Loaded)
            return m_media.loadMs;
        if (m_state != TMediaLoadState::Loading)
            return 0;
        return std::min<std::int64_t>(static_cast<std::int64_t>(CurrentClock().NowMs() - m_loadStart), m_media.loadMs);
    }

    std::int64_t Elapsed() const
    {
        if (m_state != TMediaLoadState::Loaded)
            return 0;
        std::int64_t t = m_playing ? static_cast<std::int64_t>(CurrentClock().NowMs() - m_start) : m_position;
        if (m_media.failAtMs >= 0)
            t = std::min(t, m_media.failAtMs);
        return std::min(t, End());
    }

    ScriptedMediaLibrary& m_library;
    ScriptedMedia m_media;
    std::string m_file;
    mutable TMediaLoadState m_state = TMediaLoadState::Empty;
    std::uint64_t m_loadStart = 0;
    bool m_playing = false;
    std::uint64_t m_start = 0;
    std::int64_t m_position = 0;
    bool m_noAudio = false;
    ManualClock* m_eventClock = nullptr;
    int m_eventTimer = 0;
};

// Makes every player created in its life play through the scripted device,
// which needs no sound card: the machine counts as having an audio device
// unless the test says otherwise (audioOutput).
class ScopedScriptedMedia {
public:
    ScopedScriptedMedia()
    {
        SetMediaDeviceFactory([this] { return std::make_unique<ScriptedMediaDevice>(library); });
        SetAudioOutputProbe([this] { return audioOutput; });
    }
    ~ScopedScriptedMedia()
    {
        SetAudioOutputProbe(nullptr);
        SetMediaDeviceFactory(nullptr);
    }
    ScriptedMediaLibrary library;
    bool audioOutput = true;
};
