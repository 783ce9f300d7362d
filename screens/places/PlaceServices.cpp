#include "screens/places/PlaceServices.h"
#include "screens/places/StandAlonePlaces.h"

#include "gps/GpsHub.h"
#include "render/view/MapView.h"
#include "screens/map/MapMarker.h"
#include "screens/map/MapScreen.h"
#include "screens/talks/TalkListDialog.h"
#include "skin/images/ImageCache.h"
#include "ui/Application.h"
#include "ui/MessageBox.h"
#include "ui/settings/Settings.h"

namespace places {

namespace {

PlaceServices*& installedServices()
{
    static PlaceServices* services = nullptr;
    return services;
}

}  // namespace

PlaceServices::~PlaceServices() = default;

void runModalInApplication(Window& window)
{
    if (os::Application* application = os::Application::instance())
        application->runModal(&window);
}

bool askYesNoInMessageBox(const os::String& question)
{
    return ::askYesNo(u"%ls", question);
}

talks::Talk* pickTalkFromList(talks::TalkManager& manager, PlaceServices& pages)
{
    talks::TalkListServices services;
    services.manager = &manager;
    // The list runs through the places' own modal run, with the application's pictures.
    class PlacesModal final : public screens::ModalRunner {
    public:
        explicit PlacesModal(PlaceServices& pages)
            : m_pages(pages)
        {
        }
        void runModal(Window& window) override { m_pages.runModal(window); }

    private:
        PlaceServices& m_pages;
    };
    PlacesModal modal(pages);
    ImageCache own;
    os::Application* application = os::Application::instance();
    ImageCache* images = application && application->imageCache() ? application->imageCache() : &own;
    return talks::selectTalk(screens::PageContext {*images, modal, Settings::instance()}, services);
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

void StandAlonePlaces::runModal(Window& window)
{
    runModalInApplication(window);
}

bool StandAlonePlaces::askYesNo(const os::String& question)
{
    return askYesNoInMessageBox(question);
}

talks::Talk* StandAlonePlaces::pickTalk(talks::TalkManager& manager)
{
    return pickTalkFromList(manager, *this);
}

PlaceServices& placeServices()
{
    static StandAlonePlaces fallback;
    PlaceServices* services = installedServices();
    return services ? *services : fallback;
}

void setPlaceServices(PlaceServices* services)
{
    installedServices() = services;
}

}  // namespace places
