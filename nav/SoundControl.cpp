/*
 * Ties the mute flag and the device volume to the settings. startSound() saves the device's volume
 * before it applies the stored one and brings the mute flag into line with its setting;
 * stopSound() ends speech and may restore the saved volume.
 */
#include "nav/SoundControl.h"

#include "os/sys/SoundDevice.h"
#include "ui/settings/Settings.h"

SoundControl::SoundControl(Settings& settings, os::SoundDevice& device, Speech* speech)
    : m_settings(settings)
    , m_device(device)
    , m_speech(speech)
{
}

SoundControl::~SoundControl() { ui::SoundControl::withdraw(this); }

void SoundControl::toggleMute()
{
    const bool muting = !isMuted();
    if (muting)
        stopSpeaking();
    m_muted.store(muting, std::memory_order_relaxed);
    m_settings.SoundMute.set(muting);
}

void SoundControl::volumeUp()
{
    if (isMuted())
        toggleMute();
    const uint32_t v = m_device.volume();
    // The test keeps the sum within range: 58982 still steps to 65535, while 58983 and above go
    // straight to the maximum.
    const uint32_t up = v < maximumVolume - volumeStep + 1 ? v + volumeStep : maximumVolume;
    storeLastVolume(uint16_t(up));
    m_device.setVolume(uint16_t(up));
}

void SoundControl::volumeDown()
{
    if (isMuted())
        return;
    const uint32_t v = m_device.volume();
    const uint32_t down = v >= volumeStep ? v - volumeStep : 0;
    storeLastVolume(uint16_t(down));
    m_device.setVolume(uint16_t(down));
}

void SoundControl::setVolume(uint32_t volume)
{
    if (isMuted())
        toggleMute();
    m_device.setVolume(uint16_t(volume & 0xFFFF));
}

uint16_t SoundControl::currentVolume() { return m_device.volume(); }

uint16_t SoundControl::lastVolume() { return uint16_t(uint32_t(m_settings.LastSoundVolume.get()) & 0xFFFF); }

void SoundControl::storeLastVolume(uint16_t volume)
{
    // A volume of 0x8000 is stored as 0x80008000, and lastVolume() reads back the lower half.
    m_settings.LastSoundVolume.set(int32_t(uint32_t(volume) << 16 | volume));
}

void SoundControl::restoreHostVolume() { m_device.restoreVolume(); }

void SoundControl::stopSpeaking()
{
    if (m_speech)
        m_speech->clearSpeech();
}

void SoundControl::onControlPressed()
{
    // Pressed controls make no click; the state is only read.
    (void)isMuted();
}

void SoundControl::startSound()
{
    // The device's stream selection does nothing on this platform; the setting is read.
    (void)m_settings.SoundStream.get();
    m_device.saveVolume();
    if (!m_settings.SoundDontChange.get())
        m_device.setVolume(lastVolume());
    if (m_speech)
        m_speech->startThread();
    if (isMuted() != m_settings.SoundMute.get())
        toggleMute();
    ui::SoundControl::install(this);
}

void SoundControl::stopSound()
{
    ui::SoundControl::withdraw(this);
    stopSpeaking();
    if (m_speech)
        m_speech->stopThread();
    // Restored only while the device still has the volume last stored; a different value means
    // that it was changed elsewhere or through setVolume(), and it is left alone.
    if (!m_settings.SoundDontChange.get() && lastVolume() == m_device.volume())
        restoreHostVolume();
}
