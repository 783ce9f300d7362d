#include "screens/DataFields.h"

#include "app/HostServices.h"
#include "app/Settings.h"
#include "app/SettingsRegistry.h"

uint32_t lastMapOpenDuration = 0;

namespace {

// The groups are filled with fields as the dashboard's providers arrive.
bool g_created = false;
bool g_skipOrientation = false;

}

void createDataFields()
{
    g_created = true;
}

void destroyDataFields()
{
    SettingsRegistry::instance()->beginBatch();
    g_created = false;
    saveSettings();
}

bool dataFieldsCreated()
{
    return g_created;
}

void initScreenOrientation()
{
    if (g_skipOrientation) {
        g_skipOrientation = false;
        return;
    }
    Settings::instance().SystemScreenOrientation.set(HostServices::instance().orientation().query());
}

void skipNextScreenOrientation()
{
    g_skipOrientation = true;
}
