#include "screens/map/MapOverlaySource.h"

RoadWarningAlertSource::~RoadWarningAlertSource() = default;

MapOverlaySource::~MapOverlaySource() = default;

const UnitOptions& MapOverlaySource::unitOptions()
{
    m_units.refresh();
    return m_units;
}

MapOverlaySource& MapOverlaySource::empty()
{
    static MapOverlaySource nothing;
    return nothing;
}
