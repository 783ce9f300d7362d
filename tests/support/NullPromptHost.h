#pragma once

#include "screens/settings/InternetPermission.h"

// The prompts' host of a user who answers No to everything, on the application thread,
// neither roaming nor on a cellular link; posted prompts and popups are left alone. Tests
// derive their hosts from it and answer only what they look at.
class NullPromptHost : public settings::PromptHost {
public:
    int32_t askAllow(const os::String&) override { return 0; }
    int32_t askUseGprs(const os::String&) override { return 0; }
    bool isApplicationThread() override { return true; }
    void postPrompt(settings::ApplicationThreadPrompt*) override {}
    void dismissPopup() override {}
    bool isRoaming() override { return false; }
    uint32_t connectionKind() override { return 2; }
};
