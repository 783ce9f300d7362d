#include "app/AppInternetPermission.h"

#include "ui/MessageBox.h"
#include "ui/settings/Settings.h"

#include "os/sys/NetworkState.h"
#include "os/sys/Phone.h"

// The payload of message 13 for one prompt; it lives as long as the permission's prompts.
class AppInternetPermission::PromptCall : public Application::PostedCall {
public:
    PromptCall(Application& application, settings::InternetPermission& permission,
               settings::ApplicationThreadPrompt& prompt)
        : m_application(application)
        , m_permission(permission)
        , m_prompt(prompt)
    {
    }
    void run() override
    {
        // Over the exit question or on the way out the question is cancelled: asked there, its
        // box would open inside the exit question's loop.
        if (m_application.isLeaving() && !m_prompt.done.isSet()) {
            m_prompt.result = settings::InternetPermission::none;
            m_prompt.done.set();
            return;
        }
        m_permission.onPromptMessage(&m_prompt);
    }

private:
    Application& m_application;
    settings::InternetPermission& m_permission;
    settings::ApplicationThreadPrompt& m_prompt;
};

AppInternetPermission::AppInternetPermission(Application& application)
    : m_application(application)
    , m_permission(new settings::InternetPermission(Settings::instance(), *this))
{
}

AppInternetPermission::~AppInternetPermission() = default;

int32_t AppInternetPermission::askAllow(const os::String& text) { return ::askAllow(text); }

int32_t AppInternetPermission::askUseGprs(const os::String& text) { return ::askUseGprs(text); }

// The application's own thread, whichever thread asked first: a worker's connection can
// ask before the application thread ever did.
bool AppInternetPermission::isApplicationThread() { return m_application.onApplicationThread(); }

void AppInternetPermission::postPrompt(settings::ApplicationThreadPrompt* prompt)
{
    PromptCall* call;
    {
        std::lock_guard<std::mutex> guard(m_callsLock);
        os::OwnedPtr<PromptCall>& slot = m_calls[prompt];
        if (!slot)
            slot.reset(new PromptCall(m_application, *m_permission, *prompt));
        call = slot.get();
    }
    m_application.postMessage(Application::callAfterPopupMessage, reinterpret_cast<uintptr_t>(call));
}

void AppInternetPermission::dismissPopup() { m_application.dismissPopup(); }

bool AppInternetPermission::isRoaming() { return os::Phone::instance().isRoaming(); }

uint32_t AppInternetPermission::connectionKind() { return os::NetworkState::instance().connectionKind(); }
