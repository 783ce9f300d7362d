#pragma once

#include "services/InternetUsePrompt.h"
#include "services/clients/UpdateTrafficConnector.h"

#include "os/core/OwnedPtr.h"
#include "os/core/String.h"
#include "os/sys/Event.h"

#include <atomic>
#include <cstdint>
#include <mutex>

class Settings;

namespace settings {

// A question shown on the application thread while another thread waits for it (message
// 13 carries it there). The result is 0 until it was answered.
class ApplicationThreadPrompt {
public:
    virtual ~ApplicationThreadPrompt() = default;
    // Shows the question (at once back when it is already showing), sets the result, then
    // the done event.
    virtual void run() = 0;

    os::Event done {true, false};
    std::atomic<int32_t> result {0};
    std::atomic<bool> busy {false};
};

// What the prompts need of the application: the question boxes, the application thread
// and its message 13, and closing an open popup.
class PromptHost {
public:
    virtual ~PromptHost() = default;
    // 2 always allow, 1 allow, 0 forbid or back.
    virtual int32_t askAllow(const os::String& text) = 0;
    // 2 use GPRS, 1 not this time, 0 never or back.
    virtual int32_t askUseGprs(const os::String& text) = 0;
    virtual bool isApplicationThread() = 0;
    // Posts message 13 with the prompt (any thread).
    virtual void postPrompt(ApplicationThreadPrompt* prompt) = 0;
    virtual void dismissPopup() = 0;
    virtual bool isRoaming() = 0;
    // 0 no connection, 1 cellular, 2 other.
    virtual uint32_t connectionKind() = 0;
};

// The decisions on internet use: the online services at all, in roaming, and update
// downloads over a cellular link. Settings "CanUseInternetForServices",
// "CanUseInternetForServicesInRoaming", "UpdateRoamingDownload" and "ForbidGPRSInUpdater"
// hold 0 Allow, 1 Ask each time (the default), anything else Forbid. Answers to a
// question are remembered for the run (roaming ones for 10 s); a cancelled question
// refuses and remembers nothing.
class InternetPermission : public InternetUsePrompt, public clients::UpdateDownloadPermission {
public:
    enum Answer : int32_t { none = 0, alwaysAllow = 1, allowOnce = 2, forbid = 3 };
    static constexpr uint32_t waitStepMs = 250;
    static constexpr uint32_t roamingAnswerMs = 10000;

    InternetPermission(Settings& settings, PromptHost& host);
    ~InternetPermission() override;

    bool mayUseInternetForServices(os::Event* cancel) override;
    bool mayDownloadInRoaming(os::Event* cancel, uint32_t kind);
    bool mayUseServicesInRoaming(os::Event* cancel) { return mayDownloadInRoaming(cancel, 0); }
    bool mayDownloadUpdatesInRoaming(os::Event* cancel) override { return mayDownloadInRoaming(cancel, 1); }
    bool mayDownloadUpdatesOverGprs(os::Event* cancel) override;
    void forgetServicesAnswer(bool onlyRefusal);
    void forgetUpdateGprsAnswer(bool onlyRefusal);

    // True when the prompt ran to its end, false when the wait was cancelled.
    bool runPromptOnApplicationThread(ApplicationThreadPrompt& prompt, os::Event* cancel);
    // Message 13 on the application thread: runs the prompt unless it has already ended.
    void onPromptMessage(ApplicationThreadPrompt* prompt);

    ApplicationThreadPrompt& servicesPrompt();
    ApplicationThreadPrompt& updateGprsPrompt();

private:
    class ServicesPrompt;
    class RoamingPrompt;
    class UpdateGprsPrompt;
    struct Remembered {
        bool known = false;
        bool allowed = false;
        uint32_t stored = 0;
    };

    Settings& m_settings;
    PromptHost& m_host;
    std::mutex m_servicesLock;
    std::mutex m_roamingLock;
    std::mutex m_answersLock;
    Remembered m_services;
    Remembered m_roaming[2];
    Remembered m_gprs;
    os::OwnedPtr<ServicesPrompt> m_servicesPrompt;
    os::OwnedPtr<RoamingPrompt> m_roamingPrompt;
    os::OwnedPtr<UpdateGprsPrompt> m_gprsPrompt;
};

}
