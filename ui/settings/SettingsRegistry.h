#pragma once

#include "os/core/Mutex.h"
#include "os/core/OwnedPtr.h"
#include "os/io/Path.h"
#include "os/formats/SettingsFile.h"
#include "os/core/Vector.h"

#include <cstdint>

class Setting;

// The process-wide list of settings: owns the settings file store, finds settings by key
// for it and counts open batches of changes. Created on first use, destroyed at exit.
class SettingsRegistry : public os::SettingsEntryList {
public:
    // The registry, created on first call.
    static SettingsRegistry* instance();
    // The registry, or null when none exists (never creates one).
    static SettingsRegistry* existing();
    // At exit: writes the file a last time, then deletes the store and the registry.
    static void destroy();

    // Where the file lives; a folder that is not absolute lies inside the data folder.
    // Takes effect when the store is created.
    void setLocation(const os::Path& folder, uint32_t version);
    // The store, opened on first call.
    os::SettingsFile& store();
    bool hasStore() const { return m_store.get() != nullptr; }

    void beginBatch();
    // Ends a batch; the end of the outermost one writes the file.
    void endBatch();

    void add(Setting* setting);
    // Deletes the working file, then resets every registered setting.
    void resetAll();

    os::SettingsEntry* find(const os::String& key) override;
    uint32_t entryCount() const override { return m_settings.size(); }
    os::SettingsEntry* entryAt(uint32_t index) const override;
    void remove(os::SettingsEntry* setting) override;
    int32_t batchDepth() const override { return m_batchDepth; }

private:
    SettingsRegistry() = default;
    ~SettingsRegistry() override;

    void sortSettings();

    int32_t m_batchDepth = 0;
    os::Mutex m_lock;
    os::Vector<Setting*> m_settings;
    // The settings before this count are in key order, those behind it in the order they
    // were added (the next look-up sorts them in).
    uint32_t m_sortedCount = 0;
    os::OwnedPtr<os::SettingsFile> m_store;
    os::Path m_folder;
    uint32_t m_version = 0;
};

// Closes a group of changes opened with SettingsRegistry::beginBatch.
void saveSettings();
