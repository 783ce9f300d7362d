/*
 * Passes the map view's change notices on to the virtual save methods, which write to the
 * settings; the flag of a notice is ignored.
 */
#include "app/MapPositionStore.h"

#include "ui/settings/Settings.h"

void MapPositionStore::saveZoom(int32_t zoom)
{
    Settings::instance().MapZoom.set(zoom);
}

// Doubling may wrap: 1500000000 is stored as -1294967296. Signed multiplication would be undefined
// behaviour there, and a reader of the setting has to allow for the lost top bit.
void MapPositionStore::saveCenter(int32_t x, int32_t y)
{
    // Unsigned arithmetic: the map range uses the whole 32 bits.
    Settings::instance().MapXc.set(int32_t(uint32_t(x) * 2u));
    Settings::instance().MapYc.set(int32_t(uint32_t(y) * 2u));
}

void MapPositionStore::levelChanged(int32_t level, int32_t)
{
    saveZoom(level);
}

void MapPositionStore::centerChanged(int32_t x, int32_t y, int32_t)
{
    saveCenter(x, y);
}
