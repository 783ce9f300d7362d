#include "screens/places/PlaceServices.h"

#include "gps/GpsHub.h"
#include "render/view/MapView.h"
#include "screens/map/MapMarker.h"
#include "screens/map/MapScreen.h"
#include "screens/talks/TalkListDialog.h"
#include "ui/Application.h"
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

talks::Talk* PlaceServices::pickTalk(talks::TalkManager& manager)
{
    talks::TalkListServices services;
    services.manager = &manager;
    services.runModal = [this](Window& window) { runModal(window); };
    return talks::selectTalk(services);
}

bool PlaceServices::gpsRunning()
{
    return GpsHub::instance().isRunning();
}

os::DateTime PlaceServices::currentTime()
{
    return os::DateTime::now(true);
}

gfx::Point PlaceServices::referencePoint()
{
    return MapScreen::referencePoint();
}

void PlaceServices::runModal(Window& window)
{
    if (os::Application* application = os::Application::instance())
        application->runModal(&window);
}

bool PlaceServices::askYesNo(const os::String& question)
{
    return ::askYesNo(u"%ls", question);
}

PlaceServices& placeServices()
{
    static PlaceServices fallback;
    PlaceServices* services = installedServices();
    return services ? *services : fallback;
}

void setPlaceServices(PlaceServices* services)
{
    installedServices() = services;
}

}  // namespace places
