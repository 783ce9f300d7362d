/*
 * Keeps the single pointer through which the place pages reach the application, and falls back to
 * a StandAlonePlaces object, partly defined here, for as long as that pointer is null.
 */
#include "screens/places/PlaceServices.h"
#include "screens/places/StandAlonePlaces.h"

#include "gps/GpsHub.h"
#include "render/view/MapView.h"
#include "screens/map/MapMarker.h"
#include "screens/map/MapScreen.h"
#include "screens/talks/TalkListDialog.h"
#include "ui/MessageBox.h"

namespace places {

namespace {

PlaceServices*& installedServices()
{
    static PlaceServices* services = nullptr;
    return services;
}

}  // namespace

PlaceServices::~PlaceServices() = default;

bool askYesNoInMessageBox(const os::String& question)
{
    // The question goes in as an argument, so a percent sign inside it is not read as a format.
    return ::askYesNo(u"%ls", question);
}

bool StandAlonePlaces::gpsRunning()
{
    return GpsHub::instance().isRunning();
}

os::DateTime StandAlonePlaces::currentTime()
{
    return os::DateTime::now(true);
}

gfx::Point StandAlonePlaces::referencePoint()
{
    return MapScreen::referencePoint();
}

bool StandAlonePlaces::askYesNo(const os::String& question)
{
    return askYesNoInMessageBox(question);
}

talks::TalkListServices StandAlonePlaces::talkListServices(talks::TalkManager& manager)
{
    talks::TalkListServices services;
    services.manager = &manager;
    return services;
}

PlaceServices& placeServices()
{
    static StandAlonePlaces fallback;
    PlaceServices* services = installedServices();
    return services ? *services : fallback;
}

void setPlaceServices(PlaceServices* services)
{
    // Ownership does not move: the object must outlive its installation. Passing null brings the
    // fallback back.
    installedServices() = services;
}

}  // namespace places
