/*
 * Builds the list of voice packs to choose from, first from folders on disk and then from what a
 * catalogue offers. scan comes first: it fills m_entries and picks the folder for new packs, which
 * merge, markInstalled and download rely on. A pack's identity starts from its folder name and is
 * then corrected by the header inside the folder. Callers address entries by index, but scan and
 * merge rebuild the vector and reset m_current, so earlier indexes no longer hold and a pack has
 * to be selected again.
 */
#include "nav/VoicePackList.h"

#include "nav/FolderVoiceRules.h"
#include "nav/VoicePackCatalogue.h"
#include "nav/VoicePackDownload.h"
#include "nav/VoiceRulesParser.h"
#include "os/core/Exception.h"
#include "os/io/FileIterator.h"
#include "os/io/FileSystem.h"
#include "os/io/Path.h"
#include "os/net/Url.h"
#include "os/text/Language.h"
#include "os/text/Translator.h"

#include <algorithm>

namespace {

// Indexed by VoicePackKey::Format, so the order must follow that enum: none, SPX, WAV.
const char16_t* const formatMarks[] = {u"", u"(SPX)", u"(WAV)"};

os::String joined(const os::String& folder, const char16_t* name)
{
    return os::Path(os::Path(folder), os::String(name)).text();
}

uint32_t countMatching(const os::String& folder, const char16_t* wildcard)
{
    return os::FileSystem::countFiles(os::Path(joined(folder, wildcard)));
}

// Appends " (SPX)" or " (WAV)" unless the text ends with it already.
void appendMark(VoicePackInfo& entry)
{
    // The upper bound also keeps the index inside formatMarks.
    if (entry.key.format == VoicePackKey::noFormat || entry.key.format > VoicePackKey::wavFormat)
        return;
    const os::String mark(formatMarks[entry.key.format]);
    if (!entry.displayText.endsWith(mark))
        entry.displayText = os::String::concat(os::String::concat(entry.displayText, u' '), mark);
}

// Applies the pack's header to entry (VoicePackList::readInfo). samples, when given, is the
// folder's sample format as detectFormat found it: the scan has listed the folder for it.
bool applyHeader(const os::String& folder, VoicePackInfo& entry, const uint32_t* samples)
{
    const os::String script = joined(folder, u"vmconfig.cfg");
    if (!os::FileSystem::isFile(os::Path(script)))
        return false;
    try {
        VoiceRulesParser::Header header;
        if (!VoiceRulesParser::readHeader(script, header))
            return false;
        // A header value replaces what entry holds, and a missing one leaves it, so a pack without
        // "name" keeps the name from its folder.
        if (const os::String* name = header.find(os::String(u"name")))
            entry.key.name = *name;
        if (const os::String* version = header.find(os::String(u"version"))) {
            uint32_t value = 0;
            // A text that does not start with a number counts as version 0, which makes any higher
            // catalogue version an update.
            entry.version = version->scanf(u"%u", &value) == 1 ? value : 0;
        }
        if (const os::String* format = header.find(os::String(u"format"))) {
            if (format->compareNoCase(os::String(u"spx")) == 0)
                entry.key.format = VoicePackKey::spxFormat;
            else if (format->compareNoCase(os::String(u"wav")) == 0)
                entry.key.format = VoicePackKey::wavFormat;
        }
        if (const os::String* language = header.find(os::String(u"langid"))) {
            uint32_t value = 0;
            // Read as hexadecimal, so "409" is 0x0409. A value over 16 bits is ignored, since
            // cutting it would turn 10409 into 0x0409 as well.
            if (language->scanf(u"%x", &value) == 1 && value <= 0xFFFF)
                entry.key.language = uint16_t(value);
        }
        // Reached when neither the folder name nor the header named a format. A caller without
        // samples, such as readInfo, pays for listing the folder here.
        if (entry.key.format == VoicePackKey::noFormat)
            entry.key.format = samples ? *samples : VoicePackList::detectFormat(folder);
        // Built last, because name and language may have changed above.
        entry.displayText = VoicePackList::displayText(entry.key);
        return true;
    } catch (const os::Exception&) {
        // The exception ends here, so one unreadable header does not break off a whole scan. The
        // caller still has the entry, marked by this version.
        entry.version = VoicePackInfo::brokenVersion;
        return false;
    }
}

}  // namespace

bool VoicePackList::parseName(const os::String& name, VoicePackKey& key, os::String& displayText)
{
    const uint32_t tilde = name.find(u'~');
    if (tilde == os::npos || tilde == 0)
        return false;
    uint32_t language = 0;
    // The part before the tilde is hexadecimal and must fit 16 bits: "0409~Anna" gives 0x0409,
    // while "~Anna" was refused above for having no language.
    if (name.substr(0, tilde).scanf(u"%x", &language) != 1 || language > 0xFFFF)
        return false;
    VoicePackKey parsed;
    parsed.language = uint16_t(language);
    parsed.name = name.substr(tilde + 1);
    for (uint32_t format : {VoicePackKey::spxFormat, VoicePackKey::wavFormat}) {
        const os::String mark(formatMarks[format]);
        // "Anna (SPX)" loses its five-character mark and then the blank before it, leaving "Anna"
        // with spxFormat. Without a mark the format stays noFormat, to be settled by the header or
        // the samples.
        if (parsed.name.endsWith(mark)) {
            parsed.format = format;
            parsed.name = parsed.name.substr(0, parsed.name.length() - mark.length()).trimRight();
        }
    }
    // The outputs are written after every test has passed, so a refused name leaves the caller's
    // values untouched.
    key = parsed;
    displayText = VoicePackList::displayText(key);
    return true;
}

os::String VoicePackList::displayText(const VoicePackKey& key)
{
    const os::Language row = os::Language::byId(key.language);
    if (row.upperCode().isEmpty())
        return key.name;
    return os::String::format(u"[%ls] %ls", row.upperCode(), key.name);
}

uint32_t VoicePackList::detectFormat(const os::String& folder)
{
    // WAV is looked for first, so a folder holding both kinds counts as a WAV pack.
    if (countMatching(folder, u"*.wav") > 0)
        return VoicePackKey::wavFormat;
    if (countMatching(folder, u"*.spx") > 0)
        return VoicePackKey::spxFormat;
    return VoicePackKey::noFormat;
}

bool VoicePackList::readInfo(const os::String& folder, VoicePackInfo& entry)
{
    return applyHeader(folder, entry, nullptr);
}

void VoicePackList::insert(VoicePackInfo entry)
{
    // Packs alike in language and name would look the same in the list, so both get their format
    // mark. Just the display text changes; the key, by which entries are compared, does not.
    if (entry.key.format != VoicePackKey::noFormat) {
        bool twins = false;
        for (VoicePackInfo& other : m_entries) {
            if (other.key.language == entry.key.language && other.key.name == entry.key.name) {
                appendMark(other);
                twins = true;
            }
        }
        if (twins)
            appendMark(entry);
    }
    m_entries.push_back(std::move(entry));
}

void VoicePackList::scanSubfolders(const os::String& folder, bool builtIn)
{
    os::RefPtr<os::FileIterator> folders = os::FileSystem::listDirectory(os::Path(folder), os::String(u"*"), true);
    if (!folders)
        return;
    for (os::Path sub = folders->next(); sub.isValid(); sub = folders->next()) {
        const os::String path = sub.text();
        // A pack holds samples: the format they have, found once for the whole entry.
        const uint32_t samples = detectFormat(path);
        if (samples == VoicePackKey::noFormat)
            continue;
        VoicePackInfo entry;
        if (!parseName(sub.fileName(), entry.key, entry.displayText))
            continue;
        entry.folder = path;
        entry.installed = true;
        entry.builtIn = builtIn;
        // The result is not needed: a pack without a readable header stays in the list under what
        // its folder name says.
        applyHeader(path, entry, &samples);
        // applyHeader can return before it settles the format, for instance when there is no
        // header file.
        if (entry.key.format == VoicePackKey::noFormat)
            entry.key.format = samples;
        // The key is compared after the header was applied, since that can change it. With version
        // 4 listed, a second copy of version 3 is skipped; with version 3 listed, another version
        // 3 replaces it, so the folder scanned later wins a tie.
        const int32_t older = indexOfKey(entry.key);
        if (older >= 0) {
            if (m_entries[size_t(older)].version > entry.version)
                continue;
            m_entries.erase(m_entries.begin() + older);
        }
        insert(std::move(entry));
    }
}

void VoicePackList::scan(const std::vector<os::String>& voicesFolders, const os::String& installFolder)
{
    m_entries.clear();
    m_current = -1;
    std::vector<os::String> folders = voicesFolders;
    // Copied without the install folder, which is therefore not among the places where a download
    // may remove pack folders.
    m_scanned = voicesFolders;
    if (!installFolder.isEmpty())
        folders.push_back(installFolder);
    for (size_t i = 0; i < folders.size(); ++i) {
        const os::String& folder = folders[i];
        if (!os::FileSystem::isDirectory(os::Path(folder)))
            continue;
        // The install folder, when given, was appended last, so its position identifies it even if
        // the same path also occurs earlier.
        const bool isInstall = !installFolder.isEmpty() && i + 1 == folders.size();
        // Loose WAV files directly in the folder make a default pack; a single one is not enough.
        // Its key stays at the defaults, which is how findDefault recognises it.
        if (countMatching(folder, u"*.wav") >= 2) {
            VoicePackInfo pack;
            pack.displayText = os::Translator::instance().translate(u"<Default voice pack>");
            pack.folder = folder;
            pack.installed = true;
            pack.builtIn = true;
            m_entries.push_back(pack);
        }
        scanSubfolders(folder, isInstall);
        // Folders come in the caller's order and the first writable one is kept. The install
        // folder is left out, so new packs do not go there.
        if (m_voicesFolder.isEmpty() && !isInstall && !os::FileSystem::isReadOnly(os::Path(folder)))
            m_voicesFolder = folder;
    }
}

void VoicePackList::merge(const VoicePackCatalogue& catalogue)
{
    // Offers from an earlier merge are dropped first; otherwise a pack missing from the new
    // catalogue would stay listed.
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                        [](const VoicePackInfo& entry) { return !entry.installed; }),
        m_entries.end());
    // Erasing shifts the indexes, so the old current index could point to another pack.
    m_current = -1;
    for (uint32_t i = 0; i < catalogue.count(); ++i) {
        const VoicePackKey key = catalogue.keyAt(i);
        const uint32_t version = catalogue.at(i).version;
        const int32_t installed = indexOfKey(key);
        if (installed >= 0) {
            VoicePackInfo& entry = m_entries[size_t(installed)];
            // Equal versions are no update: installed 3 against offered 3 gives false, against 4
            // gives true.
            entry.updateAvailable = entry.version < version;
            continue;
        }
        VoicePackInfo entry;
        entry.key = key;
        entry.displayText = displayText(key);
        // The folder the pack would get once installed. download passes it on as the old folder,
        // and install sees that it equals its target.
        if (!m_voicesFolder.isEmpty())
            entry.folder = joined(m_voicesFolder, os::String::format(u"%.4x~%ls", uint32_t(key.language), key.name).c_str());
        entry.version = version;
        insert(std::move(entry));
    }
}

int32_t VoicePackList::indexOfFolder(const os::String& folder) const
{
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].folder == folder)
            return int32_t(i);
    return -1;
}

int32_t VoicePackList::indexOfKey(const VoicePackKey& key) const
{
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].key == key)
            return int32_t(i);
    return -1;
}

int32_t VoicePackList::findDefault(const os::String& settingFolder, uint16_t systemLanguage) const
{
    // A setting that names a folder no longer listed falls through to the choice by language.
    if (!settingFolder.isEmpty()) {
        const int32_t byFolder = indexOfFolder(settingFolder);
        if (byFolder >= 0)
            return byFolder;
    }
    // The exact language gets a full pass of its own, so a later exact match beats an earlier one
    // that shares just the primary language.
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].key.language == systemLanguage)
            return int32_t(i);
    // The low ten bits of a Windows language id are the primary language: 0x0809 and 0x0409 both
    // give 0x009, so British and American English can stand in for each other.
    for (size_t i = 0; i < m_entries.size(); ++i)
        if ((m_entries[i].key.language & 0x3FF) == (systemLanguage & 0x3FF))
            return int32_t(i);
    // No pack speaks the language: the default pack, which speaks the program's own, before
    // a pack of some other language that happens to be listed first.
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].installed && m_entries[i].builtIn && m_entries[i].key == VoicePackKey())
            return int32_t(i);
    // Also the result for an empty list, and the entry chosen may be one that is not installed;
    // select refuses both.
    return 0;
}

bool VoicePackList::select(int32_t index, FolderVoiceRules& rules)
{
    if (index < 0 || size_t(index) >= m_entries.size() || !m_entries[size_t(index)].installed)
        return false;
    // The rules switch first, so when they refuse the folder m_current still names the pack in
    // use.
    if (!rules.selectFolder(m_entries[size_t(index)].folder))
        return false;
    m_current = index;
    return true;
}

void VoicePackList::markInstalled(uint32_t index)
{
    if (index >= m_entries.size() || m_voicesFolder.isEmpty())
        return;
    VoicePackInfo& entry = m_entries[index];
    entry.installed = true;
    entry.updateAvailable = false;
    entry.builtIn = false;
    // Has to give the same path as VoicePackDownload::packFolder. It is built before readInfo,
    // which may replace the name in the key with the header's.
    entry.folder =
        joined(m_voicesFolder, os::String::format(u"%.4x~%ls", uint32_t(entry.key.language), entry.key.name).c_str());
    // Without a version in the header, the entry keeps the one it had from before the
    // installation.
    readInfo(entry.folder, entry);
}

os::OwnedPtr<VoicePackDownloadHandle> VoicePackList::download(uint32_t index, int32_t messageId,
                                                              const VoicePackCatalogue& catalogue,
                                                              os::HttpConnector* connector) const
{
    if (index >= m_entries.size() || m_voicesFolder.isEmpty())
        return {};
    const VoicePackInfo& entry = m_entries[index];
    // The entry may come from disk alone, so the catalogue is searched by key, format included,
    // instead of by the list index.
    const int32_t offered = catalogue.indexOf(entry.key);
    if (offered < 0)
        return {};
    os::Url url;
    try {
        url.parse(catalogue.at(uint32_t(offered)).url);
    } catch (const os::InvalidURLException&) {
        return {};
    }
    if (!url.isValid())
        return {};
    const uint32_t announced = catalogue.at(uint32_t(offered)).size;
    // A pack the catalogue gives no size for is bounded by the unpacked limit.
    const uint64_t limit = announced != 0 ? announced : VoicePackUnpacker::maxBytes;
    // The folder of a built-in pack is not handed over as the old one, so the new pack is
    // installed beside it.
    const os::Path oldFolder = entry.builtIn ? os::Path() : os::Path(entry.folder);
    auto* job = new VoicePackDownload(url, entry.key, os::Path(m_voicesFolder), oldFolder, m_scanned, limit,
                                      connector);
    // The handle owns the job before the start, so a throw from start would still stop and delete
    // it. The caller must keep the handle, because destroying it ends the download.
    os::OwnedPtr<VoicePackDownloadHandle> handle(new VoicePackDownloadHandle(job));
    job->start(messageId);
    return handle;
}
