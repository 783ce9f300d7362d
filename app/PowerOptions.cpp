#include "app/PowerOptions.h"

#include "ui/settings/Settings.h"
#include "os/sys/PowerManager.h"

void PowerOptions::onSuspend()
{
    // Turning the GPS off on suspend joins here with the GPS hub.
    os::PowerManager::instance()->setKeepAwake(false);
}

void PowerOptions::onResume()
{
    os::PowerManager::instance()->setKeepAwake(Settings::instance().KeepBackLightOn.get() ? 1 : 0);
}
