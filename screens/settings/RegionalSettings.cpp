/*
 * Builds the page that picks languages, keyboard layouts and six unit formats. A static table
 * gives each unit choice its caption and entries. UnitSettingItem fills a combo box from that
 * table and binds it to the matching member of the settings object. Picking an entry stores its
 * value through UnitBinding, which then reports the choice to the caller's callback. The page owns
 * the context that these bindings refer to, and closes itself to the map once the language has
 * changed.
 */
#include "screens/settings/RegionalSettings.h"

#include "screens/settings/KeyboardSettings.h"

#include "os/text/Translator.h"
#include "ui/settings/Settings.h"

#include <vector>

namespace settings {

namespace {

os::String regionalText(const char16_t* key)
{
    return os::Translator::instance().translate(key);
}

struct UnitOption {
    const char16_t* text;
    int32_t value;
};

struct UnitTable {
    const char16_t* caption;
    std::vector<UnitOption> options;
};

// The choice is used directly as the array index, so the tables must stay in the order of
// UnitChoice. The array is static, so the returned reference stays valid for later calls.
const UnitTable& unitTable(UnitChoice choice)
{
    static const UnitTable tables[] = {
        {u"Length, speed",
         {{u"Metric (meters, km, km/h)", 0},
          {u"Nautical (feet, nautical miles, knots)", 1},
          {u"Statute (feet, miles, mph)", 2}}},
        {u"Coordinates", {{u"ddd.ddddd\u00B0", 1}, {u"ddd\u00B0mm.mmm'", 2}, {u"ddd\u00B0mm'ss.s\"", 3}}},
        {u"Address format", {{u"Number, street", 0}, {u"Street, number", 1}}},
        {u"Azimuth", {{u"Degrees", 0}, {u"Cardinal direction", 1}}},
        // Display order, not value order: metres first, hectares before acres.
        {u"Elevation/altitude, depth", {{u"Meters", 1}, {u"Feet", 0}}},
        {u"Area",
         {{u"Square Meters, Square Kilometers", 0}, {u"Square Feet, Square Miles", 1}, {u"Hectares", 3}, {u"Acres", 2}}},
    };
    return tables[int32_t(choice)];
}

// Stores the value, then tells the program which choice changed.
template <typename Setting>
class UnitBinding : public IntegerSettingBinding<Setting> {
public:
    UnitBinding(Setting& setting, UnitChoice choice, const RegionalContext& context)
        : IntegerSettingBinding<Setting>(setting)
        , m_choice(choice)
        , m_context(context)
    {
    }
    // The setting is stored first, so the callback already reads the new value. If the store
    // throws, the callback does not run.
    void write(const int32_t& value) override
    {
        IntegerSettingBinding<Setting>::write(value);
        if (m_context.unitChanged)
            m_context.unitChanged(m_choice);
    }

private:
    UnitChoice m_choice;
    // A reference, not a copy: the context must outlive the binding. It is the page's own
    // m_context, handed down through UnitsPanel and UnitSettingItem.
    const RegionalContext& m_context;
};

SettingBinding* unitBinding(Settings& s, UnitChoice choice, const RegionalContext& context)
{
    switch (choice) {
    case UnitChoice::Distance:
        return new UnitBinding<EnumSetting>(s.OptionDistanceUnit, choice, context);
    case UnitChoice::Position:
        return new UnitBinding<EnumSetting>(s.OptionPositionFormat, choice, context);
    case UnitChoice::Address:
        return new UnitBinding<IntSetting>(s.OptionPA_StreetAddressFormat, choice, context);
    case UnitChoice::Azimuth:
        return new UnitBinding<EnumSetting>(s.OptionAzimuthFormat, choice, context);
    case UnitChoice::Elevation:
        return new UnitBinding<EnumSetting>(s.OptionElevationUnit, choice, context);
    case UnitChoice::Area:
        // Area leaves the switch for the return below, which also gives every path a result. A
        // choice added to the enum without its own case would be bound to the area unit too.
        break;
    }
    return new UnitBinding<EnumSetting>(s.OptionAreaUnit, choice, context);
}

}  // namespace

UnitSettingItem::UnitSettingItem(const screens::PageContext& page, UnitChoice choice, const RegionalContext& context)
    : ComboSettingItem(nullptr, page.images, regionalText(unitTable(choice).caption), false, nullptr, nullptr, nullptr,
                       nullptr)
    , m_choice(choice)
{
    for (const UnitOption& option : unitTable(choice).options)
        addItem(regionalText(option.text), option.value);
    // Clears the selection before binding, so that the entry shown comes from the stored value and
    // not from filling the list.
    ui::ComboBox::setSelectedIndex(-1);
    bindSetting(unitBinding(page.settings, choice, context));
}

UnitsPanel::UnitsPanel(ui::Control* parent, const screens::PageContext& page, const RegionalContext& context)
    : ui::GridLayout(parent, 0, 0, 36)
{
    for (int32_t row = 0; row < 6; ++row) {
        m_items[row] = new UnitSettingItem(page, UnitChoice(row), context);
        ui::GridLayout::addChild(this, m_items[row], 0, uint32_t(row));
    }
}

RegionalSettingsPage::RegionalSettingsPage(const screens::PageContext& page, RegionalContext context)
    : SettingsPage(u"Regional settings")
    , m_context(std::move(context))
{
    // The panels take m_context, not the parameter, which has been moved from by now.
    m_languages = new LanguagePanel(nullptr, page, m_context.languages, false);
    addRow(os::String(), m_languages);
    if (m_context.keyboards) {
        addRow(os::String(), new KeyboardLayoutPanel(nullptr, page, *m_context.keyboards));
        addRow(os::String(), new KeyboardLanguagesItem(nullptr, page, *m_context.keyboards));
    }
    m_units = new UnitsPanel(nullptr, page, m_context);
    addRow(os::String(), m_units);
}

void RegionalSettingsPage::onNotify(ui::Control* sender, const ui::ControlNotification& notification)
{
    SettingsPage::onNotify(sender, notification);
    // The base handler runs first and may already have closed the page, hence the isClosed test.
    // The result is set before close so that it is in place when the modal run ends.
    if (m_languages->languageChanged() && !isClosed()) {
        setDialogResult(toMap);
        close(0);
    }
}

bool runRegionalSettings(const screens::PageContext& context, RegionalContext own)
{
    RegionalSettingsPage page(context, std::move(own));
    context.modal.runModal(page);
    return page.languagePanel()->languageChanged();
}

}
