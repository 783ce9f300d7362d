/*
 * Shows the driving warning as a modal dialog with three texts and a "Don't show" box. The
 * constructor lays everything out in one grid column, top to bottom. Showing and closing the
 * dialog start and end a startup announcement, and accepting it with the box ticked clears the
 * setting.
 */
#include "screens/settings/SafetyWarningDialog.h"

#include "os/text/Translator.h"
#include "skin/SkinStyle.h"
#include "ui/forms/CheckBox.h"
#include "ui/layout/GridLayout.h"
#include "ui/layout/MarginPanel.h"
#include "ui/settings/Settings.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/Label.h"

#include <algorithm>

namespace settings {

namespace {

constexpr uint32_t warningRed = 0xFFFF0000;
constexpr uint32_t classicCheckBox = 1;

os::String warningText(const char16_t* key)
{
    return os::Translator::instance().translate(key);
}

// Falls back to opaque black when no skin style is loaded.
uint32_t textColour()
{
    const os::RefPtr<SkinStyle> style = SkinStyle::current();
    return style ? uint32_t(style->colour(1)) : 0xFF000000;
}

}  // namespace

SafetyWarningDialog::SafetyWarningDialog(Settings& settings)
    : ui::SoftKeyDialog(warningText(u"WARNING"), true, true, true)
    , m_settings(settings)
{
    const os::RefPtr<SkinStyle> style = SkinStyle::current();
    // Scale for all margins, at least 1 even without a style. With a pixel scale of 2, the outer
    // margin of 10 becomes 20.
    const int32_t unit = style ? std::max<int32_t>(1, style->pixelScale()) : 1;
    auto* outer = new ui::MarginPanel(client(), ui::Align::FillBoth, 10 * unit, 10 * unit, 10 * unit);
    auto* grid = new ui::GridLayout(outer, 0, 0, 36);
    uint32_t row = 0;
    // Adds one text in its own margin panel. Each call takes the next grid row, so the order of
    // the calls is the order on screen.
    const auto line = [&](const char16_t* text, uint32_t font, uint32_t colour, uint32_t alignment, int32_t side,
                          int32_t top, int32_t bottom) {
        auto* margin = new ui::MarginPanel(nullptr, alignment, side * unit, top * unit, bottom * unit);
        // Each text wraps to the page's width and is as tall as its lines.
        auto* label = new ui::Label(margin, cache(), warningText(text), 0, alignment, font, colour, false, nullptr, true);
        label->setAutoHeight(true);
        ui::GridLayout::addChild(grid, margin, 0, row++);
    };
    line(u"Attention!", 5, warningRed, 36, 2, 2, 2);
    line(u"When used in vehicles, it is the sole responsibility of the driver to operate the vehicle in a safe "
         u"manner.",
         6, textColour(), 37, 2, 5, 5);
    line(u"It is unsafe to operate the controls of the application while you are driving.", 6, textColour(), 37, 4,
         2, 2);
    m_dontShow = new ui::CheckBox(nullptr, cache(), warningText(u"Don't show"), classicCheckBox, 10);
    m_dontShow->setAlignment(33);
    ui::GridLayout::addChild(grid, m_dontShow, 0, row++);
    if (ui::Button* back = leftButton()) {
        back->setCaption(warningText(u"Back"));
        back->setDisabled(true);
    }
}

void SafetyWarningDialog::onCreate()
{
    ui::SoftKeyDialog::onCreate();
    // Disabled again after the base's onCreate, so that Back stays off whatever state the base
    // gave its buttons.
    if (leftButton())
        leftButton()->setDisabled(true);
    setFocus(m_dontShow);
}

void SafetyWarningDialog::onShown()
{
    ui::SoftKeyDialog::onShown();
    m_announcement.announce(title(), warningText(u"Attention!"), rightButton());
}

void SafetyWarningDialog::onClose()
{
    // The announcement is told before the base closes the dialog, the reverse of the order in
    // onShown.
    m_announcement.closed();
    ui::SoftKeyDialog::onClose();
}

void SafetyWarningDialog::accept()
{
    // The setting is only ever cleared here. An unticked box leaves it as it was, and closing
    // without accept does not reach this line.
    if (m_dontShow->checked())
        m_settings.ShowSafetyWarning.set(false);
    ui::SoftKeyDialog::accept();
}

void runSafetyWarning(const screens::PageContext& page)
{
    SafetyWarningDialog dialog(page.settings);
    page.modal.runModal(dialog);
}

}
