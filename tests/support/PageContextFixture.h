#pragma once

// One page context for a page test: a modal run the test can take over, the screen tests'
// image cache and the program's settings.

#include "screens/PageContext.h"
#include "ui/Application.h"
#include "ui/settings/Settings.h"

#include <functional>

class ImageCache;
class Window;

namespace test_support {

// Runs a page as the test says: its step when it set one, else nothing (the page is only
// built and left). Counts the pages it was given.
class TestModalRunner final : public screens::ModalRunner {
public:
    void runModal(Window& window) override
    {
        ++runs;
        if (onRun)
            onRun(window);
    }
    // From now on the pages run in the modal loop of the running test application.
    void runInApplication()
    {
        onRun = [](Window& window) {
            if (os::Application* application = os::Application::instance())
                application->runModal(&window);
        };
    }

    std::function<void(Window&)> onRun;
    int runs = 0;
};

// The context the pages under test are opened with. The settings are looked up when the
// context is made, so that a test that starts its settings again gets the new ones.
class PageContextFixture {
public:
    explicit PageContextFixture(ImageCache& images)
        : m_images(images)
    {
    }

    screens::PageContext context() { return screens::PageContext {m_images, modal, Settings::instance()}; }

    TestModalRunner modal;

private:
    ImageCache& m_images;
};

}  // namespace test_support
