#include "screens/places/PlaceServices.h"

#include "gps/GpsHub.h"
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

bool PlaceServices::gpsRunning()
{
    return GpsHub::instance().isRunning();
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
