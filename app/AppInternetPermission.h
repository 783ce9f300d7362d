#pragma once

#include "app/Application.h"
#include "screens/settings/InternetPermission.h"

#include "os/core/OwnedPtr.h"

#include <map>
#include <mutex>

// The application's decisions on internet use: the question boxes on the application
// thread, reached from workers through message 13, and the host's roaming and link kind.
class AppInternetPermission : public settings::PromptHost {
public:
    explicit AppInternetPermission(Application& application);
    ~AppInternetPermission() override;
    AppInternetPermission(const AppInternetPermission&) = delete;
    AppInternetPermission& operator=(const AppInternetPermission&) = delete;

    settings::InternetPermission& permission() { return *m_permission; }

    int32_t askAllow(const os::String& text) override;
    int32_t askUseGprs(const os::String& text) override;
    bool isApplicationThread() override;
    void postPrompt(settings::ApplicationThreadPrompt* prompt) override;
    void dismissPopup() override;
    bool isRoaming() override;
    uint32_t connectionKind() override;

private:
    class PromptCall;

    Application& m_application;
    os::OwnedPtr<settings::InternetPermission> m_permission;
    std::mutex m_callsLock;
    std::map<settings::ApplicationThreadPrompt*, os::OwnedPtr<PromptCall>> m_calls;
};
