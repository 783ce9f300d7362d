/*
 * Connects each setting to the shared registry, which supplies the store and the batch state.
 */
#include "ui/settings/Setting.h"

#include "ui/settings/SettingsRegistry.h"

Setting::Setting(const os::String& key)
    : os::SettingsEntry(key)
{
    // The derived part does not exist yet, so add cannot rely on its load, save or reset.
    SettingsRegistry::instance()->add(this);
}

Setting::~Setting() = default;

void Setting::unregister()
{
    if (SettingsRegistry* registry = SettingsRegistry::existing())
        registry->remove(this);
}

os::SettingsStore& Setting::store()
{
    return SettingsRegistry::instance()->store();
}

bool Setting::writesThrough(bool noWriteThrough)
{
    return !noWriteThrough && SettingsRegistry::instance()->batchDepth() <= 0;
}
