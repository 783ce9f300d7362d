#pragma once

#include "screens/PageContext.h"

class Application;
class Window;

// The pages' modal run: the application's, which moves the newest open notice onto the
// page and back when it closes.
class AppModalRunner final : public screens::ModalRunner {
public:
    explicit AppModalRunner(Application& application)
        : m_application(application)
    {
    }
    void runModal(Window& window) override;

private:
    Application& m_application;
};
