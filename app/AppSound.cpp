#include "app/AppSound.h"

#include "app/ContentFolders.h"
#include "gps/GpsHub.h"
#include "os/text/DateTime.h"
#include "ui/settings/Settings.h"

AppSound::AppSound(Settings& settings, os::SoundDevice& device, std::function<void()> wake)
    : m_settings(settings)
    , m_rules(device)
    , m_output(device)
    , m_queue(m_rules, m_output, std::move(wake))
    , m_control(settings, device, &m_queue)
    , m_gpsVoice(
          m_queue, [] { return GpsHub::instance().isRunning(); },
          [] { return os::DateTime::now(true).fieldsToTimeT(); })
{
    m_queue.setMuteSource(&m_control);
}

AppSound::~AppSound() { stop(); }

void AppSound::start()
{
    if (m_started)
        return;
    // The first voices folder that holds the pack.
    const os::String pack = m_settings.VoicePack.get();
    os::List<os::String> folders;
    ContentFolders::voicesCandidates(folders);
    for (const os::String& folder : folders)
        if (m_rules.selectPack(folder, pack))
            break;
    m_control.startSound();
    m_started = true;
}

void AppSound::stop()
{
    if (!m_started)
        return;
    m_control.stopSound();
    m_started = false;
}
