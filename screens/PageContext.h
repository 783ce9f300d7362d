#pragma once

class ImageCache;
class MapScreen;
class Settings;
class Window;

namespace screens {

// Shows a page until it closes: the application's modal run, or a test's.
class ModalRunner {
public:
    virtual void runModal(Window& window) = 0;

protected:
    ~ModalRunner() = default;
};

// What every page is opened with: the pictures it draws with, the modal run that shows it,
// the settings it reads and writes, and the map screen its results go to. A page's own
// arguments follow the context; what a page reaches beyond these comes in its own
// arguments, never through a global.
struct PageContext {
    ImageCache& images;
    ModalRunner& modal;
    Settings& settings;
    // Null while there is no map screen.
    MapScreen* mapScreen = nullptr;
};

}  // namespace screens
