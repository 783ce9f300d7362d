#pragma once

#include "screens/PageContext.h"
#include "ui/screen/SoftKeyDialog.h"

#include <functional>

namespace ui {
class Control;
class ScrollColumn;
class ScrollView;
}

namespace settings {

// The frame of every settings page: Back and Map in the title bar and a scrolling column
// of framed rows below. The items write their values as they change, so the page only
// opens, scrolls and closes: Back (or the back key) answers 0, Map 2 and unwinds to the
// map screen.
class SettingsPage : public ui::SoftKeyDialog {
public:
    explicit SettingsPage(const os::String& englishTitle);
    ~SettingsPage() override;

    // A row around content (a setting item or a panel of items) at the end of the column;
    // an empty title gives a row without a header. The row is returned.
    ui::Control* addRow(const os::String& englishTitle, ui::Control* content);
    ui::ScrollColumn* column() const { return m_column; }
    ui::ScrollView* scrollView() const { return m_view; }

private:
    ui::ScrollView* m_view;
    ui::ScrollColumn* m_column;
};

// The reset confirmation: Ok returns every setting to its default (the working settings
// file goes too) and ends the application through quit; Cancel or back change nothing.
class ResetSettingsDialog : public ui::SoftKeyDialog {
public:
    explicit ResetSettingsDialog(std::function<void()> quit);
    void accept() override;
    void onCreate() override;
    int32_t registerButtons(int32_t position) override;
    ui::Control* warningImage() const { return m_warningImage; }

private:
    std::function<void()> m_quit;
    ui::Control* m_warningImage = nullptr;
};

// Runs the reset confirmation through the page's modal run; true when Ok
// was chosen.
bool confirmSettingsReset(const screens::PageContext& page, std::function<void()> quit);

}
