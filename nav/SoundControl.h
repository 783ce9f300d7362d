#pragma once

#include "ui/controls/SoundControl.h"

#include <atomic>
#include <cstdint>

class Settings;

namespace os {
class SoundDevice;
}

// The program's mute state and output volume. The volume is the host's (0 silent to 65,535
// full) through the sound device; the mute state is the program's own, mirrored in
// "SoundMute", and drops voice requests before they are queued. Runs on the application
// thread; isMuted may be read from any thread. While the sound runs (startSound to
// stopSound) it is the controls' press feedback.
class SoundControl final : public ui::PressFeedback {
public:
    // What sound control asks of the spoken-guidance side: empty the voice queue and the
    // chain of ready events, and start and stop the sound thread.
    class Speech {
    public:
        virtual ~Speech() = default;
        virtual void clearSpeech() = 0;
        virtual void startThread() = 0;
        virtual void stopThread() = 0;
    };

    static constexpr uint32_t volumeStep = 6553;
    static constexpr uint32_t maximumVolume = 65535;

    // None of the three is owned; speech may be null.
    SoundControl(Settings& settings, os::SoundDevice& device, Speech* speech);
    ~SoundControl() override;
    SoundControl(const SoundControl&) = delete;
    SoundControl& operator=(const SoundControl&) = delete;

    bool isMuted() const { return m_muted.load(std::memory_order_relaxed); }
    void toggleMute();
    void volumeUp();
    void volumeDown();
    // Unmutes first; the caller stores "LastSoundVolume" itself when it wants to.
    void setVolume(uint32_t volume);
    uint16_t currentVolume();
    // The low 16 bits of "LastSoundVolume".
    uint16_t lastVolume();
    // Stored with the volume in both 16-bit halves.
    void storeLastVolume(uint16_t volume);
    void restoreHostVolume();
    void stopSpeaking();
    // Every control calls it after handling a press; no click sound is made.
    void onControlPressed() override;

    void startSound();
    void stopSound();

private:
    Settings& m_settings;
    os::SoundDevice& m_device;
    Speech* m_speech;
    std::atomic<bool> m_muted{false};
};
