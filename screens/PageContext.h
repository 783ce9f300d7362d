#pragma once

class ImageCache;
class ImageNameRegistry;
class MapScreen;
class Settings;
class WaypointStore;
class Window;

namespace render {
class OverlaySources;
}

namespace screens {

// Shows a page until it closes: the application's modal run, or a test's.
class ModalRunner {
public:
    virtual void runModal(Window& window) = 0;

protected:
    ~ModalRunner() = default;
};

// What every page is opened with: the pictures it draws with, the modal run that shows it,
// the settings it reads and writes, the map screen its results go to, what the map
// drawing reads of the application (the opened atlas, the distance unit), the stored
// waypoints and the skin's picture names. A page's own
// arguments follow the context; what a page reaches beyond these comes in its own
// arguments, never through a global.
struct PageContext {
    ImageCache& images;
    ModalRunner& modal;
    Settings& settings;
    // Null while there is no map screen.
    MapScreen* mapScreen = nullptr;
    render::OverlaySources& overlays;
    WaypointStore& waypoints;
    ImageNameRegistry& imageNames;
};

}  // namespace screens
