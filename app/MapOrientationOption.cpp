#include "app/MapOrientationOption.h"

#include "app/Settings.h"

MapOrientationOption::MapOrientationOption()
{
    reload();
}

void MapOrientationOption::reload()
{
    orientation = Settings::instance().MapOrientation.get();
}
