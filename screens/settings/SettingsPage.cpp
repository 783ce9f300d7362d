/*
 * Builds the frame shared by the settings pages and the dialog that confirms a reset. The page's
 * constructor puts a scroll view into the client area and a column into that view; addRow then
 * frames each content control as a child of the column. The reset dialog lays its texts out in a
 * grid and is run modally by confirmSettingsReset. Its accept does the whole work, and the caller
 * only learns the result.
 */
#include "screens/settings/SettingsPage.h"

#include "screens/settings/SettingItems.h"

#include "os/text/Translator.h"
#include "skin/SkinStyle.h"
#include "ui/widgets/Button.h"
#include "ui/forms/FramePanel.h"
#include "skin/images/ImageNameRegistry.h"
#include "ui/layout/GridLayout.h"
#include "ui/layout/LayoutPanel.h"
#include "ui/layout/MarginPanel.h"
#include "ui/lists/ScrollView.h"
#include "ui/settings/SettingsRegistry.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/ImageControls.h"
#include "ui/widgets/Label.h"

#include <algorithm>

namespace settings {

namespace {

os::String pageText(const os::String& english)
{
    return os::Translator::instance().translate(english.c_str());
}

// The fallback serves when no skin style is current. The RefPtr holds the style while its colour
// is read.
uint32_t styleColour(uint32_t index, uint32_t fallback)
{
    const os::RefPtr<SkinStyle> style = SkinStyle::current();
    return style ? uint32_t(style->colour(index)) : fallback;
}

}  // namespace

SettingsPage::SettingsPage(const os::String& englishTitle)
    : ui::SoftKeyDialog(pageText(englishTitle), true, false, true)
{
    recreateTitleBar();
    m_view = new ui::ScrollView(client(), ui::ScrollViewContext{cache()}, false, false);
    m_view->setAlignment(ui::Align::FillBoth);
    m_column = new ui::ScrollColumn(m_view, true);
}

SettingsPage::~SettingsPage() = default;

ui::Control* SettingsPage::addRow(const os::String& englishTitle, ui::Control* content)
{
    // One flag decides the header, the alignment and whether the translator is asked, so an empty
    // title is never looked up.
    const bool titled = !englishTitle.isEmpty();
    auto* row = new ui::FramePanel(m_column, cache(), titled ? pageText(englishTitle) : os::String(), content, titled,
                                   false, rowTitleFont);
    row->setAlignment(titled ? 64 : 65);
    return row;
}

ResetSettingsDialog::ResetSettingsDialog(std::function<void()> quit)
    : ui::SoftKeyDialog(pageText(u"Reset settings"), true, true, true)
    , m_quit(std::move(quit))
{
    const os::RefPtr<SkinStyle> style = SkinStyle::current();
    // At least 1, so a missing style or a scale of 0 still leaves margins: a scale of 2 gives 8
    // around the grid and 20 for the spacer.
    const int32_t unit = style ? std::max<int32_t>(1, style->pixelScale()) : 1;
    auto* outer = new ui::MarginPanel(client(), ui::Align::FillBoth, 4 * unit, 4 * unit, 4 * unit);
    auto* grid = new ui::GridLayout(outer, 0, 0, 48);
    // Places are column, row and column span. The spacer fills row 0 across three columns, the
    // picture takes column 0 of row 1 with the warning over the other two, and the question spans
    // row 2.
    ui::GridLayout::addChild(grid, new ui::MarginPanel(nullptr, ui::Align::FillWidth, 0, 10 * unit, 0), 0, 0, 3);
    // The picture at its own size.
    m_warningImage = new ui::ImageControl(nullptr, cache(), namedImage(NamedImage::ds_warning));
    ui::GridLayout::addChild(grid, m_warningImage, 0, 1);
    auto* warning = new ui::MarginPanel(nullptr, 49, 2 * unit, 2 * unit, 2 * unit);
    new ui::Label(warning, cache(), pageText(u"WARNING: You will lose all your settings!"), 0, 49, 6,
                  styleColour(4, 0xFFC00000), false, nullptr, true);
    ui::GridLayout::addChild(grid, warning, 1, 1, 2);
    auto* question = new ui::Label(nullptr, cache(),
                                   pageText(u"Settings reset will require application restart, do you really want to "
                                            u"continue?"),
                                   0, 48, 4, styleColour(1, 0xFF000000), false, nullptr, true);
    ui::GridLayout::addChild(grid, question, 0, 2, 3);
}

void ResetSettingsDialog::onCreate()
{
    ui::SoftKeyDialog::onCreate();
    // A reset cannot be undone: the focus starts on Cancel.
    setFocus(leftButton());
}

// The right button comes first in the order: from position 5 it gets 5, the left one 6, and 7 is
// returned as the next free position.
int32_t ResetSettingsDialog::registerButtons(int32_t position)
{
    registerFocusable(rightButton(), position);
    registerFocusable(leftButton(), position + 1);
    return position + 2;
}

void ResetSettingsDialog::accept()
{
    // The reset comes before quit, so the defaults are in place when the application is told to
    // end. Without a registry the reset is skipped, but quit still runs.
    if (SettingsRegistry* registry = SettingsRegistry::instance())
        registry->resetAll();
    if (m_quit)
        m_quit();
    setDialogResult(accepted);
    // -1 also closes the page beneath, which offered the reset.
    close(-1);
}

// When this returns true, accept has already reset the settings and called quit, so a caller must
// not do either again.
bool confirmSettingsReset(const screens::PageContext& page, std::function<void()> quit)
{
    ResetSettingsDialog dialog(std::move(quit));
    page.modal.runModal(dialog);
    return dialog.dialogResult() == ui::Dialog::accepted;
}

}
