/*
 * Builds the settings page for routing and ties its controls to stored settings through bindings.
 * A binding turns the stored number into the control's position on read and back on write. The
 * bindings for vehicle, style, optimization and avoidances also have the route calculated again
 * after storing, the lock-on-road binding asks for a map redraw, and those for guidance prompts
 * and off-route distance only store. The page takes over the NavigationContext before it creates
 * the items, because several of them keep references to it.
 */
#include "screens/settings/NavigationPage.h"

#include "screens/map/MapScreen.h"

#include "os/text/Translator.h"
#include "ui/settings/Settings.h"

#include <algorithm>

namespace settings {

namespace {

// The last slider position: (100 - 20) / 5 = 16.
constexpr int32_t offRouteSteps = 16;
// The index of the last entry of lockOnRoadTable. It bounds every access to the table, so the two
// must change together.
constexpr int32_t lockOnRoadAuto = 6;

os::String navigationText(const char16_t* key)
{
    return os::Translator::instance().translate(key);
}

// Stores the value, then has the active route calculated again.
template <typename Binding>
class Recalculating : public Binding {
public:
    // A template, so that one class can take whichever setting type its Binding base is
    // constructed from.
    template <typename Setting>
    Recalculating(Setting& setting, const NavigationContext& context)
        : Binding(setting)
        , m_context(context)
    {
    }
    // The order matters: a calculation that reads the setting has to find the new value.
    void write(const int32_t& value) override
    {
        Binding::write(value);
        recalculate();
    }

protected:
    void recalculate()
    {
        // Calling an empty std::function throws, so with no callback set the value is just stored.
        if (m_context.recalculateRoute)
            m_context.recalculateRoute();
    }

private:
    // Not a copy: the context must outlive the binding.
    const NavigationContext& m_context;
};
using RecalculatingIntBinding = Recalculating<IntSettingBinding>;
using RecalculatingEnumBinding = Recalculating<EnumSettingBinding>;
using RecalculatingBoolBinding = Recalculating<BoolSettingBinding>;

// Quick (0) or short (4); any other stored value than 0 reads as short.
class RouteOptimizationBinding : public RecalculatingEnumBinding {
public:
    RouteOptimizationBinding(EnumSetting& setting, const NavigationContext& context)
        : RecalculatingEnumBinding(setting, context)
    {
    }
    int32_t read() override { return EnumSettingBinding::read() != 0 ? 1 : 0; }
    // Position 1 is stored as 4 and reads back as 1. This calls the plain enum write, so it has to
    // start the calculation itself.
    void write(const int32_t& value) override
    {
        EnumSettingBinding::write(value == 1 ? 4 : 0);
        recalculate();
    }
};

// Positions 0 to 16 are 100 m down to 20 m in steps of 5.
class OffRouteBinding : public IntSettingBinding {
public:
    explicit OffRouteBinding(IntSetting& setting)
        : IntSettingBinding(setting)
    {
    }
    int32_t read() override
    {
        // A stored 85 gives 15 / 5 = 3, and 53 gives 47 / 5 = 9 because the division drops the
        // remainder. The subtraction is unsigned, so a value above 100 wraps to a huge number,
        // which the next line limits to 16.
        const uint32_t steps = (100u - uint32_t(IntSettingBinding::read())) / 5u;
        return int32_t(std::min<uint32_t>(steps, offRouteSteps));
    }
    void write(const int32_t& value) override
    {
        // Position 3 stores 85. The clamp keeps the stored distance between 20 and 100.
        IntSettingBinding::write(100 - std::clamp(value, 0, offRouteSteps) * 5);
    }
};

// Requests the redraw only after storing, so that drawing finds the new value.
class RedrawingIntBinding : public IntSettingBinding {
public:
    using IntSettingBinding::IntSettingBinding;
    void write(const int32_t& value) override
    {
        IntSettingBinding::write(value);
        MapScreen::requestRedraw(false);
    }
};

// The position of the stored distance's low 16 bits (-1 is automatic); a distance not in
// the table becomes automatic at once.
class LockOnRoadBinding : public RedrawingIntBinding {
public:
    explicit LockOnRoadBinding(IntSetting& setting)
        : RedrawingIntBinding(setting)
    {
    }
    int32_t read() override
    {
        // The mask turns a stored -1 into 65535, which matches the last table entry.
        const uint16_t distance = uint16_t(uint32_t(IntSettingBinding::read()) & 0xffffu);
        for (int32_t position = 0; position <= lockOnRoadAuto; ++position)
            if (lockOnRoadTable[position].metres == distance)
                return position;
        // Reading can therefore write: a stored 30 matches no entry, so 65535 is stored and a
        // redraw requested. The base write is named because this class's own write expects a
        // position, not a distance.
        RedrawingIntBinding::write(lockOnRoadTable[lockOnRoadAuto].metres);
        return lockOnRoadAuto;
    }
    void write(const int32_t& value) override
    {
        // Position 2 stores 50, and automatic is stored as 65535, not as -1. The clamp keeps the
        // index inside the table.
        RedrawingIntBinding::write(lockOnRoadTable[std::clamp(value, 0, lockOnRoadAuto)].metres);
    }
};

}  // namespace

// The entries go in before the binding, so that the stored vehicle has an entry to select.
VehicleItem::VehicleItem(const screens::PageContext& page, const NavigationContext& context)
    : ComboSettingItem(nullptr, page.images, navigationText(u"Vehicle"), false, nullptr, nullptr, nullptr, nullptr)
{
    for (const Vehicle& vehicle : vehicleTable)
        addItem(navigationText(vehicle.englishName), vehicle.value);
    // Only the stored vehicle may select an entry.
    setSelectedIndex(-1);
    bindSetting(new RecalculatingIntBinding(page.settings.RoutingVehicle, context));
}

RoutingStyleItem::RoutingStyleItem(const screens::PageContext& page, const NavigationContext& context)
    : GroupSettingItem(nullptr, page.images, os::String(), false)
{
    addRow(navigationText(u"Route on roads"), 0, 0);
    addRow(navigationText(u"Route on direct line"), 1, 0);
    bind(new RecalculatingIntBinding(page.settings.RoutingStyle, context));
}

// The rows are numbered 0 and 1 while the setting holds 0 or 4, hence the translating binding.
RouteOptimizationItem::RouteOptimizationItem(const screens::PageContext& page, const NavigationContext& context)
    : GroupSettingItem(nullptr, page.images, os::String(), false)
{
    addRow(navigationText(u"Prefer a quick way"), 0, 0);
    addRow(navigationText(u"Prefer a short way"), 1, 0);
    bindSetting(new RouteOptimizationBinding(page.settings.RoutingOptimization, context));
}

AvoidancesItem::AvoidancesItem(const screens::PageContext& page, const NavigationContext& context)
    : MultiCheckSettingItem(nullptr, page.images, os::String(), false)
{
    Settings& settings = page.settings;
    // Caption and setting stand side by side, so each row and its binding are added in the same
    // order.
    const struct {
        const char16_t* caption;
        BoolSetting& setting;
    } rows[] = {{u"Avoid U-turns", settings.RoutingAvoidUTurns},
                {u"Avoid toll roads", settings.RoutingAvoidTollRoads},
                {u"Avoid unpaved roads", settings.RoutingAvoidUnpavedRoads},
                {u"Avoid ferry connections", settings.RoutingAvoidFerryConnections}};
    int32_t index = 0;
    for (const auto& row : rows) {
        addRow(navigationText(row.caption), index++, 0);
        addBinding(new RecalculatingBoolBinding(row.setting, context));
    }
    // Comes last, once each row has its binding.
    load();
}

GuidancePromptRow::GuidancePromptRow(const screens::PageContext& page)
    : RangeSettingRow(nullptr, page.images, 0, 4, navigationText(u"More distance"), navigationText(u"Less distance"),
                      false)
{
    item()->bindSettings(new IntSettingBinding(page.settings.RoutingAMN), nullptr);
    refresh();
}

// The caption is the same at every position; the two end labels alone tell the direction.
os::String GuidancePromptRow::valueText(int32_t, int32_t)
{
    return navigationText(u"Guidance prompt");
}

// The end labels are the distances of positions 0 and 16 and have to agree with OffRouteBinding.
OffRouteRow::OffRouteRow(const screens::PageContext& page)
    : RangeSettingRow(nullptr, page.images, 0, offRouteSteps, os::String::format(navigationText(u"%d m").c_str(), 100),
                      os::String::format(navigationText(u"%d m").c_str(), 20), false)
{
    item()->bindSettings(new OffRouteBinding(page.settings.OffRouteSensitivity), nullptr);
    refresh();
}

// Uses the same formula as OffRouteBinding::write, so the text names the distance that gets
// stored: position 10 gives 100 - 50 = 50 m.
os::String OffRouteRow::valueText(int32_t first, int32_t)
{
    return os::String::format(navigationText(u"Off-route: %d m").c_str(), 100 - std::clamp(first, 0, offRouteSteps) * 5);
}

LockOnRoadRow::LockOnRoadRow(const screens::PageContext& page, const NavigationContext& context)
    : RangeSettingRow(nullptr, page.images, 0, lockOnRoadAuto, navigationText(u"Don't lock"), navigationText(u"Auto"),
                      false)
    , m_context(context)
{
    item()->bindSettings(new LockOnRoadBinding(page.settings.LockOnRoad), nullptr);
    refresh();
}

os::String LockOnRoadRow::valueText(int32_t first, int32_t)
{
    const int32_t position = std::clamp(first, 0, lockOnRoadAuto);
    os::String distance;
    if (position == 0) {
        distance = navigationText(u"Don't lock");
    } else if (position == lockOnRoadAuto) {
        distance = navigationText(u"Auto");
    } else {
        // Without a unit callback the text is metric. The unit is asked for on each call, so a
        // changed unit shows when the text is next made.
        const bool metric = !m_context.distanceUnit || m_context.distanceUnit() == 0;
        // The feet come from the table and are not converted: position 3 reads 100 m or 300 ft.
        const LockOnRoadDistance& row = lockOnRoadTable[position];
        distance = os::String::format(navigationText(u"Closer %d %ls").c_str(), int32_t(metric ? row.metres : row.feet),
                                      navigationText(metric ? u"m" : u"ft"));
    }
    return os::String::format(u"%ls%ls", navigationText(u"Lock on Road: "), distance);
}

NavigationPage::NavigationPage(const screens::PageContext& page, NavigationContext context)
    : SettingsPage(u"Navigation")
    , m_context(std::move(context))
{
    // The items get m_context, since the parameter has been moved from and would not outlive the
    // constructor.
    m_vehicle = new VehicleItem(page, m_context);
    addRow(os::String(), m_vehicle);
    // The vehicle has a page row to itself; the remaining items share this panel, in the order
    // they are added.
    auto* flow = new ui::FlowPanel(nullptr, 0, 36);
    m_style = new RoutingStyleItem(page, m_context);
    ui::LayoutPanel::add(flow, m_style);
    m_optimization = new RouteOptimizationItem(page, m_context);
    ui::LayoutPanel::add(flow, m_optimization);
    m_avoidances = new AvoidancesItem(page, m_context);
    ui::LayoutPanel::add(flow, m_avoidances);
    m_guidance = new GuidancePromptRow(page);
    ui::LayoutPanel::add(flow, m_guidance);
    m_offRoute = new OffRouteRow(page);
    ui::LayoutPanel::add(flow, m_offRoute);
    m_lock = new LockOnRoadRow(page, m_context);
    ui::LayoutPanel::add(flow, m_lock);
    addRow(os::String(), flow);
}

// The page lives on the stack, so no pointer to it may be used after this returns.
void showNavigationPage(const screens::PageContext& context, NavigationContext own)
{
    NavigationPage page(context, std::move(own));
    context.modal.runModal(page);
}

}
