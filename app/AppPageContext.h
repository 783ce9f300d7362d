#pragma once

#include "os/core/OwnedPtr.h"
#include "screens/PageContext.h"
#include "skin/images/ImageCache.h"

class Application;

// The context the application opens its pages with: its image cache, its modal run (the
// open notices hidden first, as for every window it shows), the settings, the installed
// overlay sources, the waypoint store and the image name registry.
class AppPageContext : public screens::ModalRunner {
public:
    explicit AppPageContext(Application& application);

    // Before the skin's image cache exists, the pages draw from an empty one of their own.
    screens::PageContext context();

    void runModal(Window& window) override;

private:
    Application& m_application;
    os::OwnedPtr<ImageCache> m_noImages;
};
