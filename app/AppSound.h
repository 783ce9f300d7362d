#pragma once

#include "nav/FolderVoiceRules.h"
#include "nav/GpsStateVoice.h"
#include "nav/SoundControl.h"
#include "nav/VoiceEvents.h"
#include "nav/VoicePackCatalogue.h"
#include "nav/VoicePackList.h"

#include "os/core/OwnedPtr.h"

#include <functional>

class Settings;

namespace os {
class HttpConnector;
class SoundDevice;
}

// The application's sound path: the installed voice packs with the catalogue's offers and
// the pack in use (the folder or pack name "VoicePack" gives, else the first of the
// interface language), the voice queue with its sound thread playing through the sound
// device, sound control (mute, volume, the controls' press feedback) and the GPS state
// announcements.
class AppSound {
public:
    // wake asks the application thread to wake the sound thread (it may be called on any
    // thread, with the voice queue's lock held); the application then calls wakeSoundThread.
    AppSound(Settings& settings, os::SoundDevice& device, std::function<void()> wake);
    ~AppSound();
    AppSound(const AppSound&) = delete;
    AppSound& operator=(const AppSound&) = delete;

    // Selects the voice pack and starts sound control and the sound thread.
    void start();
    // Stops speaking and the sound thread and gives the host its volume back.
    void stop();

    // Scans the voice packs again, merges the catalogue and selects the default pack.
    void reloadVoicePacks();
    // Where the catalogue's list comes from: "/voices/v2/vplist.txt" on the content server
    // ("ContentServerUrl"), fetched through the connector into the GPS data folder; the end
    // of a fetch arrives as fetchedMessage. Loads the list file there.
    void setCatalogueSource(os::OwnedPtr<os::HttpConnector> connector, int32_t fetchedMessage);
    // Fetches the list again on a worker thread; false when no source is set.
    bool fetchCatalogue();
    // The end of a fetch and the catalogue's list-changed message: the fetched list is
    // loaded and merged into the packs. True for those two messages.
    bool onCatalogueMessage(int32_t id, uintptr_t payload);
    // Makes pack index of the list the one in use and stores its folder in "VoicePack";
    // false (nothing changes) for a pack that is not installed.
    bool choosePack(int32_t index);
    // Downloads and installs the pack of the list's entry from the catalogue through the
    // catalogue's connector; the end arrives as messageId. Null when it cannot start.
    os::OwnedPtr<VoicePackDownloadHandle> installPack(int32_t index, int32_t messageId);
    // The rules of the pack in use, selecting the default pack first when none is; null
    // when there is no pack to speak with. Application thread (the sound thread reads
    // the rules, which swap their script under their own lock).
    VoiceRules* currentVoicePack();
    VoicePackList& voicePacks() { return m_packs; }
    VoicePackCatalogue& voicePackCatalogue() { return m_catalogue; }
    const VoicePackCatalogue& voicePackCatalogue() const { return m_catalogue; }
    const VoicePackList& voicePacks() const { return m_packs; }

    void wakeSoundThread() { m_queue.wakeSoundThread(); }
    VoiceQueue& queue() { return m_queue; }
    SoundControl& control() { return m_control; }
    const SoundControl& control() const { return m_control; }
    FolderVoiceRules& rules() { return m_rules; }
    // The listener the application subscribes to the GPS hub.
    GpsStateVoice& gpsVoice() { return m_gpsVoice; }

private:
    // The list's default pack for the setting and the interface language.
    bool selectDefaultPack();

    Settings& m_settings;
    FolderVoiceRules m_rules;
    VoicePackList m_packs;
    VoicePackCatalogue m_catalogue;
    DeviceSampleOutput m_output;
    VoiceQueue m_queue;
    SoundControl m_control;
    GpsStateVoice m_gpsVoice;
    bool m_started = false;
    os::OwnedPtr<os::HttpConnector> m_catalogueConnector;
    int32_t m_catalogueMessage = 0;
};
