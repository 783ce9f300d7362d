#pragma once

// The context a screen test opens its pages with: an image cache (the test's own or one of
// the fixture's), a modal run the test scripts, the settings the test started and the
// test's map screen (none unless the test sets one); the overlay sources, waypoints and
// picture names are the installed ones.

#include "exchange/WaypointStore.h"
#include "render/overlays/OverlaySources.h"
#include "screens/PageContext.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/images/ImageCache.h"
#include "ui/Application.h"
#include "ui/settings/Settings.h"

#include <functional>
#include <utility>

namespace test_support {

// Hands each page the code shows to `shows`, which runs it as the test wants; unset, the
// page returns at once as if closed. `opened` counts the pages shown.
class ScriptedModalRunner final : public screens::ModalRunner {
public:
    void runModal(Window& window) override
    {
        ++opened;
        if (shows)
            shows(window);
    }
    // From now on the pages run in the modal loop of the running test application.
    void runInApplication()
    {
        shows = [](Window& window) {
            if (os::Application* application = os::Application::instance())
                application->runModal(&window);
        };
    }

    std::function<void(Window&)> shows;
    int opened = 0;
};

class PageContextFixture {
public:
    // Over an empty image cache of the fixture's own.
    PageContextFixture()
        : images(m_ownImages)
    {
    }
    // Over the test's image cache.
    explicit PageContextFixture(ImageCache& cache)
        : images(cache)
    {
    }
    PageContextFixture(const PageContextFixture&) = delete;
    PageContextFixture& operator=(const PageContextFixture&) = delete;

    // Over the settings and the overlay sources of this moment: a test that starts the
    // settings again or installs other sources asks again.
    screens::PageContext context()
    {
        return {images,
                modal,
                Settings::instance(),
                mapScreen,
                render::overlaySources(),
                WaypointStore::instance(),
                ImageNameRegistry::instance()};
    }
    // As above, each page shown handed to `shows`.
    screens::PageContext context(std::function<void(Window&)> shows)
    {
        modal.shows = std::move(shows);
        return context();
    }

private:
    ImageCache m_ownImages;

public:
    ImageCache& images;
    ScriptedModalRunner modal;
    MapScreen* mapScreen = nullptr;
};

}  // namespace test_support
