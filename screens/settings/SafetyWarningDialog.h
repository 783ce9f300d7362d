#pragma once

#include "screens/PageContext.h"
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
    explicit SafetyWarningDialog(Settings& settings);

    void onCreate() override;
    void onShown() override;
    void onClose() override;
    void accept() override;

    ui::CheckBox* dontShowBox() const { return m_dontShow; }

private:
    Settings& m_settings;
    ui::CheckBox* m_dontShow = nullptr;
    StartupAnnouncement m_announcement;
};

// Runs the warning modally; "don't show again" clears the setting that shows it.
void runSafetyWarning(const screens::PageContext& page);

}
