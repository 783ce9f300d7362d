#include "gps/UnitOptions.h"

#include "ui/settings/Settings.h"

UnitOptions::UnitOptions(bool allowLarge)
    : m_allowLargeUnits(allowLarge)
{
}

void UnitOptions::refresh()
{
    elevationUnit = Settings::instance().OptionElevationUnit.get();
    distanceUnit = Settings::instance().OptionDistanceUnit.get();
}

bool UnitOptions::allowLargeUnits() const
{
    return m_allowLargeUnits;
}
