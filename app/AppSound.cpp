/*
 * Joins voice packs, the speaking queue and sound control into one object that is built idle and
 * runs between start and stop. A scan of the voices folders fills the pack list, the catalogue
 * file adds its offers, and selecting a pack loads it into the rules object the queue was built
 * on. Catalogue fetches end as messages, which must be handed to onCatalogueMessage to take
 * effect.
 */
#include "app/AppSound.h"

#include "app/ContentFolders.h"
#include "nav/VoicePackDownload.h"
#include "gps/GpsHub.h"
#include "os/core/Exception.h"
#include "os/net/HttpConnector.h"
#include "os/net/Url.h"
#include "os/io/FileSystem.h"
#include "os/text/DateTime.h"
#include "os/text/Locale.h"
#include "ui/settings/Settings.h"

// The queue refers to the rules and the output, and the control and the GPS voice refer to the
// queue, so these members must stay declared in this order.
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
    // The queue is built before the control it asks about muting, so this link back can only be
    // set once both exist.
    m_queue.setMuteSource(&m_control);
}

AppSound::~AppSound() { stop(); }

void AppSound::start()
{
    if (m_started)
        return;
    // The rules get their pack before the sound thread runs, so the first event already finds a
    // voice.
    reloadVoicePacks();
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

void AppSound::reloadVoicePacks()
{
    os::List<os::String> candidates;
    ContentFolders::voicesCandidates(candidates);
    std::vector<os::String> folders;
    for (const os::String& folder : candidates)
        folders.push_back(folder);
    m_packs.scan(folders, os::Path(u"wav").absoluteToInstall().text());
    const os::Path list(ContentFolders::gpsDataFolder(), os::String(u"vplist.txt"));
    try {
        if (os::FileSystem::isFile(list))
            m_catalogue.load(list.text());
    } catch (const os::Exception&) {
        // A damaged list offers nothing.
    }
    // Reached also when the list file is absent or damaged: a pack is still selected without a
    // catalogue.
    m_packs.merge(m_catalogue);
    selectDefaultPack();
}

void AppSound::setCatalogueSource(os::OwnedPtr<os::HttpConnector> connector, int32_t fetchedMessage)
{
    m_catalogueConnector = std::move(connector);
    m_catalogueMessage = fetchedMessage;
    os::String url = m_settings.ContentServerUrl.get();
    // All trailing slashes go, so a setting ending in "//" still gives an address with one slash
    // before "voices".
    while (url.endsWith(u"/"))
        url = url.substr(0, url.length() - 1);
    url.append(os::String::format(u"/voices/v%d/vplist.txt", 2));
    const os::Path list(ContentFolders::gpsDataFolder(), os::String(u"vplist.txt"));
    m_catalogue.setSource(list.text(), os::Url(url), m_catalogueConnector.get(), fetchedMessage);
}

bool AppSound::fetchCatalogue() { return m_catalogueMessage != 0 && m_catalogue.startDownload(); }

bool AppSound::onCatalogueMessage(int32_t id, uintptr_t payload)
{
    // The test for 0 keeps a message with id 0 from being taken for a fetch before a source is
    // set.
    if (m_catalogueMessage != 0 && id == m_catalogueMessage) {
        m_catalogue.onMessage(id, payload);
        return true;
    }
    if (id != VoicePackCatalogue::listChangedMessage)
        return false;
    m_packs.merge(m_catalogue);
    return true;
}

bool AppSound::choosePack(int32_t index)
{
    if (!m_packs.select(index, m_rules))
        return false;
    // Stored only after the pack was accepted, so a refused choice leaves the setting as it was.
    m_settings.VoicePack.set(m_packs.at(uint32_t(index)).folder);
    return true;
}

os::OwnedPtr<VoicePackDownloadHandle> AppSound::installPack(int32_t index, int32_t messageId)
{
    if (index < 0 || uint32_t(index) >= m_packs.count())
        return os::OwnedPtr<VoicePackDownloadHandle>();
    return m_packs.download(uint32_t(index), messageId, m_catalogue, m_catalogueConnector.get());
}

bool AppSound::selectDefaultPack()
{
    // The setting may name the pack's folder, or, as a plain name, a pack folder in one
    // of the voices folders.
    os::String setting = m_settings.VoicePack.get();
    // A bare name such as "Anna" that is no listed folder is tried in each voices folder; a text
    // with a separator goes straight to the search by language.
    if (!setting.isEmpty() && m_packs.indexOfFolder(setting) < 0 && setting.find(os::Path::separator()) == os::npos) {
        os::List<os::String> folders;
        ContentFolders::voicesCandidates(folders);
        for (const os::String& folder : folders)
            if (m_rules.selectPack(folder, setting))
                return true;
    }
    int32_t language = m_settings.SystemLanguage.get();
    // 0xFFFF stands for no chosen language: the system's is used.
    if (language == 0xFFFF)
        language = int32_t(os::systemLanguageId());
    const int32_t index = m_packs.findDefault(setting, uint16_t(language));
    return m_packs.select(index, m_rules);
}

VoiceRules* AppSound::currentVoicePack()
{
    // A pack already in use is kept; the folders are consulted only when there is none.
    if (!m_rules.hasVoicePack() && !selectDefaultPack())
        return nullptr;
    return &m_rules;
}
