#pragma once

#include "os/formats/SettingsFile.h"
#include "os/core/String.h"

// Base of every typed setting: registers itself in the settings registry at construction.
// The destructor of each concrete class unregisters it (so its line is formatted while its
// own save operation still exists).
class Setting : public os::SettingsEntry {
public:
    explicit Setting(const os::String& key);
    ~Setting() override;

    // Removes the setting from the registry, when the registry still exists.
    void unregister();

protected:
    // The store of the registry (opened on first use).
    static os::SettingsStore& store();
    // Whether a change may be written at once: no batch open and write-through allowed.
    static bool writesThrough(bool noWriteThrough);
};
