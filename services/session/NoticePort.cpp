/*
 * Forwards handler registration and messages to the application object, looked up anew on each
 * call because there may be none; an id of 0 then stands for no registration.
 */
#include "services/session/NoticePort.h"

#include "ui/Application.h"

namespace session {

int32_t ApplicationNoticePort::registerHandler(os::MessageHandler* handler)
{
    os::Application* application = os::Application::instance();
    return application ? application->registerHandler(handler) : 0;
}

void ApplicationNoticePort::unregisterHandler(int32_t& id)
{
    os::Application* application = os::Application::instance();
    if (application && id != 0)
        application->unregisterHandler(id);
    // Cleared even without an application, so a second call with the same variable unregisters
    // nothing.
    id = 0;
}

void ApplicationNoticePort::postMessage(int32_t id, uintptr_t payload)
{
    if (os::Application* application = os::Application::instance())
        application->postMessage(id, payload);
}

}
