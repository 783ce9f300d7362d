#pragma once

#include "os/net/TlsPermissionHook.h"

#include <atomic>
#include <cstdint>

class InternetUsePrompt;

// Whether an online connection may be made, asked before every connection attempt: by the
// services connection's TLS socket and by every counting socket of the HTTP clients.
class ServicesPermissionHook : public os::TlsPermissionHook {
public:
    enum Answer : int32_t { allowed = 0, refusedByUser = 1, noNetwork = 2 };

    // The prompt (not owned; may be null: then only setInternetAllowed decides).
    explicit ServicesPermissionHook(InternetUsePrompt* prompt = nullptr);
    ~ServicesPermissionHook() override;

    // With skipPermissionCheck 0: refusedByUser when the user does not allow internet use
    // (the prompt may ask, ending its wait on cancel). Then noNetwork when the device has
    // no connection; else allowed.
    int32_t askPermission(uint8_t skipPermissionCheck, os::Event* cancel) override;
    int32_t check(bool skipPermissionCheck, os::Event* cancel) { return askPermission(skipPermissionCheck ? 1 : 0, cancel); }
    void setPrompt(InternetUsePrompt* prompt) { m_prompt = prompt; }

    // The user's permission for internet use (allowed until set otherwise).
    void setInternetAllowed(bool allowed) { m_internetAllowed = allowed; }
    bool isInternetAllowed() const { return m_internetAllowed; }

private:
    std::atomic<bool> m_internetAllowed{true};
    std::atomic<InternetUsePrompt*> m_prompt;
};
