/*
 * Copies two unit settings into fields; later changes show only after reload().
 */
#include "app/UnitOptions.h"

#include "ui/settings/Settings.h"

UnitOptions::UnitOptions()
{
    reload();
}

void UnitOptions::reload()
{
    elevationUnit = Settings::instance().OptionElevationUnit.get();
    distanceUnit = Settings::instance().OptionDistanceUnit.get();
}
