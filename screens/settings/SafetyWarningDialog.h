#pragma once

#include "screens/settings/StartupAnnouncement.h"
#include "ui/screen/SoftKeyDialog.h"

#include <functional>

namespace ui {
class CheckBox;
}

namespace settings {

// "WARNING", shown at each start while "ShowSafetyWarning" holds: the driver alone answers
// for driving safely. Ok is the only way forward (Back is shown disabled); with "Don't
// show" ticked, Ok turns the warning off for later starts. The back key closes it and
// stores nothing.
class SafetyWarningDialog : public ui::SoftKeyDialog {
public:
    SafetyWarningDialog();

    void onCreate() override;
    void onShown() override;
    void onClose() override;
    void accept() override;

    ui::CheckBox* dontShowBox() const { return m_dontShow; }

private:
    ui::CheckBox* m_dontShow = nullptr;
    StartupAnnouncement m_announcement;
};

// Runs the warning through run (the application's modal show).
void runSafetyWarning(const std::function<void(Window*)>& run);

}
