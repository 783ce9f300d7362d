/*
 * Loads the setting on construction; a virtual call there runs this class's own reload, not that
 * of a derived class.
 */
#include "app/MapOrientationOption.h"

#include "ui/settings/Settings.h"

MapOrientationOption::MapOrientationOption()
{
    reload();
}

void MapOrientationOption::reload()
{
    orientation = Settings::instance().MapOrientation.get();
}
