/*
 * Builds a modal settings page from rows whose bindings translate between what a control shows and
 * what is stored or applied. A skin or a day/night style is first tried through the callbacks of
 * InterfaceContext; when that fails, the binding goes back to the previous state and throws
 * SetSettingException. The two hide-time sliders work in positions, which are converted to seconds
 * on their way to the settings. The page owns the context while the skin and style bindings keep
 * references to it, so they must not be used once the page is gone.
 */
#include "screens/settings/InterfacePage.h"

#include "screens/map/MapScreen.h"

#include "os/io/Path.h"
#include "os/text/Translator.h"
#include "skin/images/ImageNameRegistry.h"
#include "ui/controls/ControlEvent.h"
#include "ui/lists/ScrollView.h"
#include "ui/settings/Settings.h"
#include "ui/widgets/Button.h"

#include <algorithm>

namespace settings {

namespace {

// Position p stands for (p + 1) * 5 seconds, so positions 0 to 5 give 5 to 30 seconds and 6 is
// left for never.
constexpr int32_t hideTimeStep = 5;
constexpr int32_t hideTimeNever = 6;

os::String interfaceText(const char16_t* key)
{
    return os::Translator::instance().translate(key);
}

// Skin: an entry of the combo, by its index in the list the combo was filled from. Only
// those files can be chosen, so no stored path outside the skin folders is ever loaded.
class SkinFileBinding : public SettingBinding {
public:
    SkinFileBinding(StringSetting& skin, const InterfaceContext& context)
        : m_skin(skin)
        , m_context(context)
    {
    }
    // Both paths are made absolute and compared without regard to case, so a stored path that is
    // spelled differently still finds its entry. -1 means that no entry matches.
    int32_t read() override
    {
        const os::String current = os::Path(m_skin.get()).absolute().text();
        for (size_t i = 0; i < m_context.skinFiles.size(); ++i)
            if (os::Path(m_context.skinFiles[i]).absolute().text().compareNoCase(current) == 0)
                return int32_t(i);
        return -1;
    }
    void write(const int32_t& value) override
    {
        // An index outside the list changes neither the loaded skin nor the setting.
        if (value < 0 || size_t(value) >= m_context.skinFiles.size())
            return;
        const os::String chosen = os::Path(m_context.skinFiles[size_t(value)]).absolute().text();
        const os::String previous = m_skin.get();
        // The setting is written only after a successful load, so a failure keeps the stored path,
        // and the skin it names is loaded again to undo the attempt.
        if (!m_context.loadSkin || !m_context.loadSkin(chosen)) {
            if (m_context.loadSkin && !previous.isEmpty())
                m_context.loadSkin(previous);
            if (m_context.showMessage)
                m_context.showMessage(
                    os::String::format(interfaceText(u"Failed to open skin %ls due to errors.").c_str(), chosen));
            // Leaves before the setting is written and tells the caller that the choice was not
            // taken.
            throw SetSettingException(u"Skin");
        }
        // Listeners run while the setting still holds the old path, so they cannot read the new
        // one from it.
        if (m_context.skinChanged)
            m_context.skinChanged();
        m_skin.set(chosen);
        MapScreen::requestRedraw(false);
    }

private:
    StringSetting& m_skin;
    const InterfaceContext& m_context;
};

// The style group's option is the night mode minus one; a mode that cannot be applied
// gives way to the one before, silently.
class DayNightBinding : public SettingBinding {
public:
    explicit DayNightBinding(const InterfaceContext& context)
        : m_context(context)
    {
    }
    // Mode 2 (night) shows as option 1; without a callback option 2 (automatic) is shown.
    int32_t read() override { return m_context.nightMode ? m_context.nightMode() - 1 : 2; }
    void write(const int32_t& value) override
    {
        if (value < 0 || value > 2 || !m_context.setNightMode)
            return;
        // Must be read before the change, or there would be no mode to go back to; 3 (automatic)
        // stands in when it cannot be asked.
        const int32_t previous = m_context.nightMode ? m_context.nightMode() : 3;
        if (!m_context.setNightMode(value + 1)) {
            m_context.setNightMode(previous);
            throw SetSettingException(u"SkinType");
        }
        MapScreen::requestRedraw(false);
    }

private:
    const InterfaceContext& m_context;
};

// The title follows the stored time, however the thumb got there.
class HideTimeBinding : public EnumSettingBinding {
public:
    HideTimeBinding(EnumSetting& setting, RangeSettingRow& row)
        : EnumSettingBinding(setting)
        , m_row(row)
    {
    }
    int32_t read() override { return hideTimePosition(EnumSettingBinding::read()); }
    void write(const int32_t& value) override
    {
        // The time is stored first, so that the refreshed title can show the new value.
        EnumSettingBinding::write(hideTimeSeconds(value));
        m_row.refresh();
    }

private:
    RangeSettingRow& m_row;
};

}  // namespace

// For example, 12 seconds give 12 / 5 - 1 = 1, the 10-second step, while 3 seconds give -1, raised
// to 0. Zero and negative times mean never.
int32_t hideTimePosition(int32_t seconds)
{
    if (seconds < 1)
        return hideTimeNever;
    // Stored values the slider does not offer show at the step below, or at an end.
    return std::clamp(seconds / hideTimeStep - 1, 0, hideTimeNever);
}

// Position 2 gives (2 + 1) * 5 = 15 seconds. Positions below 0 count as 0, and from 6 on the
// result is 0, the stored form of never.
int32_t hideTimeSeconds(int32_t position)
{
    if (position >= hideTimeNever)
        return 0;
    return (std::max(position, 0) + 1) * hideTimeStep;
}

SkinSettingsPanel::SkinSettingsPanel(ui::Control* parent, const screens::PageContext& page,
                                     const InterfaceContext& context)
    : ui::GridLayout(parent, 0, 0, ui::Align::FillWidth)
{
    ImageCache& cache = page.images;
    m_combo = new ComboSettingItem(nullptr, cache, interfaceText(u"Skin"), false, nullptr, nullptr, nullptr, nullptr);
    for (size_t i = 0; i < context.skinFiles.size(); ++i) {
        const os::Path path = os::Path(context.skinFiles[i]).absolute();
        // The number given with each entry is its index in skinFiles, which SkinFileBinding reads
        // and writes, so the list must not change while the panel is in use.
        m_combo->addItem(path.fileName(), path.parentPath().text(), int32_t(i));
    }
    // A stored skin outside the list shows no entry rather than the first one.
    m_combo->setSelectedIndex(-1);
    m_combo->bindSetting(new SkinFileBinding(page.settings.Skin, context));
    ui::GridLayout::addChild(this, m_combo, 0, 0);
    m_style = new GroupSettingItem(nullptr, cache, os::String(), false);
    // The option numbers 0, 1 and 2 have to stay the night modes 1, 2 and 3 minus one, as
    // DayNightBinding expects.
    m_style->addRow(interfaceText(u"Day skin"), 0, 0);
    m_style->addRow(interfaceText(u"Night skin"), 1, 0);
    m_style->addRow(interfaceText(u"Auto"), 2, 0);
    m_style->bindSetting(new DayNightBinding(context));
    ui::GridLayout::addChild(this, m_style, 0, 1);
}

// Only the pointer to the English caption is kept, so it must outlive the row, as a string literal
// does.
HideTimeRow::HideTimeRow(ui::Control* parent, ImageCache& cache, EnumSetting& setting, const char16_t* englishCaption)
    : RangeSettingRow(parent, cache, 0, hideTimeNever,
                      os::String::format(interfaceText(u"after %d seconds").c_str(), hideTimeStep),
                      interfaceText(u"never"), false)
    , m_caption(englishCaption)
{
    item()->bind(new HideTimeBinding(setting, *this), nullptr);
    // Needed here because the base constructor cannot reach this class's valueText, and m_caption
    // is not set until after it.
    refresh();
}

// With the caption "Hide menu", position 1 gives "Hide menu (10 s)" and position 6 "Hide menu
// (never)", each part translated. The second thumb's value is ignored, as the row has one thumb.
os::String HideTimeRow::valueText(int32_t first, int32_t)
{
    const os::String caption = interfaceText(m_caption);
    const os::String time = first >= hideTimeNever
                                ? interfaceText(u"never")
                                : os::String::format(u"%d %ls", hideTimeSeconds(first), interfaceText(u"s"));
    return os::String::format(u"%ls (%ls)", caption, time);
}

HideButtonsRow::HideButtonsRow(ui::Control* parent, const screens::PageContext& page)
    : HideTimeRow(parent, page.images, page.settings.HideButtonsTime, u"Hide buttons")
{
}

HideMenuRow::HideMenuRow(ui::Control* parent, const screens::PageContext& page)
    : HideTimeRow(parent, page.images, page.settings.HideMenuTime, u"Hide menu")
{
}

InterfacePage::InterfacePage(const screens::PageContext& page, InterfaceContext context)
    : SettingsPage(u"Interface")
    , m_context(std::move(context))
{
    ImageCache& cache = page.images;
    m_mapButtons = ui::Button::create(column(), cache, interfaceText(u"Map buttons"),
                                      namedImage(NamedImage::sm_menu_button), &namedImage(NamedImage::sm_menu_button_p),
                                      namedImage(NamedImage::sm_settings), &namedImage(NamedImage::sm_settings_p), checkItemFont);
    m_mapButtons->setAlignment(ui::Align::FillWidth);
    // The panel gets the member, not the parameter, which has been moved from and ends with the
    // constructor.
    m_skins = new SkinSettingsPanel(nullptr, page, m_context);
    addRow(os::String(), m_skins);
    m_hideButtons = new HideButtonsRow(nullptr, page);
    addRow(os::String(), m_hideButtons);
    m_hideMenu = new HideMenuRow(nullptr, page);
    addRow(os::String(), m_hideMenu);
    auto* scrollBar = new CheckSettingItem(nullptr, cache, interfaceText(u"Show scroll bar"), 0, checkItemFont);
    scrollBar->bind(new BoolSettingBinding(page.settings.ShowScrollBar));
    addRow(os::String(), scrollBar);
}

void InterfacePage::onNotify(ui::Control* sender, const ui::ControlNotification& notification)
{
    // The base class handles the notification first, so its work is done before the map-buttons
    // page opens.
    SettingsPage::onNotify(sender, notification);
    if (sender == m_mapButtons && notification.code == ui::ControlNotification::clicked && m_context.openMapButtons)
        m_context.openMapButtons();
}

void showInterfacePage(const screens::PageContext& context, InterfaceContext own)
{
    // The page and the context inside it live on the stack until runModal returns.
    InterfacePage page(context, std::move(own));
    context.modal.runModal(page);
}

}
