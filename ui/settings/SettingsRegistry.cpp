/*
 * Keeps registered settings in a list searched by key and ties them to the settings file. Settings
 * are appended as they come; find and remove first bring the list into key order, then search it
 * by halves. The store is opened on first need and gets this registry as the list it works on, so
 * setLocation has to run before anything reaches store(). m_lock is taken for the batch counter,
 * not for the list.
 */
#include "ui/settings/SettingsRegistry.h"

#include "ui/settings/Setting.h"
#include "os/io/IOExceptions.h"
#include "os/core/ScopedLock.h"

#include <algorithm>

namespace {

SettingsRegistry* registryInstance = nullptr;

// Looks at the key alone, so settings sharing a key count as equal; it must order as the
// comparison in find does.
bool keyLess(const Setting* a, const Setting* b)
{
    return a->key().compare(b->key()) < 0;
}

}

SettingsRegistry* SettingsRegistry::instance()
{
    if (!registryInstance)
        registryInstance = new SettingsRegistry();
    return registryInstance;
}

SettingsRegistry* SettingsRegistry::existing()
{
    return registryInstance;
}

void SettingsRegistry::destroy()
{
    SettingsRegistry* registry = registryInstance;
    if (!registry)
        return;
    // The write runs while registryInstance is still set, so a call to instance() from inside it
    // gets this registry and does not create another.
    try {
        registry->store().writeAll();
    } catch (const os::IOException&) {
        // A full or read-only storage keeps the last file that was written; the shut-down
        // goes on.
    }
    registryInstance = nullptr;
    delete registry;
}

// The settings are plain pointers and are not deleted here. m_store is declared after m_settings
// and so goes before the list it was given.
SettingsRegistry::~SettingsRegistry() = default;

void SettingsRegistry::setLocation(const os::Path& folder, uint32_t version)
{
    m_folder = folder;
    m_version = version;
}

os::SettingsFile& SettingsRegistry::store()
{
    if (!m_store.get()) {
        os::Path folder = m_folder.isAbsolute() ? m_folder : m_folder.absolute();
        // m_store stays null until open returns, so hasStore() is false meanwhile.
        m_store.reset(os::SettingsFile::open(folder, m_version, *this));
    }
    return *m_store.get();
}

void SettingsRegistry::beginBatch()
{
    os::ScopedLock lock(m_lock);
    ++m_batchDepth;
}

void SettingsRegistry::endBatch()
{
    bool write;
    {
        os::ScopedLock lock(m_lock);
        --m_batchDepth;
        write = m_batchDepth == 0;
    }
    // Written after the lock is released, so code reached from writeAll can take m_lock. With two
    // open batches the first end (2 to 1) writes nothing, the second (1 to 0) writes. An
    // IOException goes on to the caller, unlike in destroy.
    if (write)
        store().writeAll();
}

void SettingsRegistry::add(Setting* setting)
{
    if (m_settings.capacity() == 0) {
        m_settings.reserve(16);
    } else if (m_settings.freeCapacity() == 0) {
        uint32_t n = m_settings.size();
        // Grows by half: a full list of 16 asks for 24.
        m_settings.reserve(n + std::max<uint32_t>(1, n / 2));
    }
    m_settings.push_back(setting);
    if (m_store.get())
        m_store->settingAdded(setting);
}

void SettingsRegistry::sortSettings()
{
    // The ones added since the last look-up go in behind the settings of an equal key, as a
    // stable sort of the whole list puts them: a look-up between two additions sorted the
    // whole list again.
    for (uint32_t i = m_sortedCount; i < m_settings.size(); ++i) {
        Setting* setting = m_settings[i];
        // With keys a, c, e in order and a second c at index 3, upper_bound gives 2 and the list
        // becomes a, c, c, e, the newer c behind the older.
        Setting** at = std::upper_bound(m_settings.begin(), m_settings.begin() + i, setting, keyLess);
        const uint32_t position = static_cast<uint32_t>(at - m_settings.begin());
        if (position == i)
            continue;
        m_settings.erase(i);
        m_settings.insertAt(position, setting);
    }
    m_sortedCount = m_settings.size();
}

// With several settings of one key, the one the halving meets first is returned: for a, b, b, c
// that is index 2, the later b.
os::SettingsEntry* SettingsRegistry::find(const os::String& key)
{
    sortSettings();
    uint32_t low = 0;
    uint32_t high = m_settings.size();
    while (low < high) {
        uint32_t middle = low + (high - low) / 2;
        int order = m_settings[middle]->key().compare(key);
        if (order == 0)
            return m_settings[middle];
        if (order < 0)
            low = middle + 1;
        else
            high = middle;
    }
    return nullptr;
}

// Does not sort; a find or remove after an add can move settings to other indexes.
os::SettingsEntry* SettingsRegistry::entryAt(uint32_t index) const
{
    return m_settings[index];
}

// The entry's key is read for the search, so it must still be alive and its key unchanged since it
// was added. An entry that is not in the list changes nothing, and the store is not told.
void SettingsRegistry::remove(os::SettingsEntry* entry)
{
    sortSettings();
    // Several settings may share a key: remove this one, never another of the same key.
    auto range = std::equal_range(m_settings.begin(), m_settings.end(), static_cast<Setting*>(entry), keyLess);
    for (Setting** at = range.first; at != range.second; ++at) {
        if (*at != entry)
            continue;
        m_settings.erase(static_cast<uint32_t>(at - m_settings.begin()));
        m_sortedCount = m_settings.size();
        if (m_store.get())
            m_store->settingRemoved(entry);
        return;
    }
}

// The working file goes first, so anything a reset writes comes after the deletion. store() opens
// the store if nothing has yet.
void SettingsRegistry::resetAll()
{
    store().deleteWorkingFile();
    for (uint32_t i = 0; i < m_settings.size(); ++i)
        m_settings[i]->reset();
}

// Needs a beginBatch before it: without one the depth would go to -1 and nothing would be written.
void saveSettings()
{
    SettingsRegistry::instance()->endBatch();
}
