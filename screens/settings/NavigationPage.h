/*
 * Declares the routing settings page, the controls it is made of and the tables behind two of
 * them. Whoever opens the page supplies a NavigationContext with callbacks. The page keeps it and
 * hands references to the controls that have the route calculated again or need the distance unit.
 */
#pragma once

#include "screens/PageContext.h"
#include "screens/settings/SettingItems.h"
#include "screens/settings/SettingsPage.h"

#include "ui/layout/LayoutPanel.h"

#include <cstdint>
#include <functional>

class ImageCache;

namespace settings {

// What the navigation page reaches in the program.
struct NavigationContext {
    // Calculates the active route again (nothing without one).
    std::function<void()> recalculateRoute;
    // The distance unit of the program: 0 metric, else imperial.
    std::function<int32_t()> distanceUnit;
};

struct Vehicle {
    // Doubles as the translation key, so changing it also changes which translation is looked up.
    const char16_t* englishName;
    int32_t value;
};
// Each value equals the entry's index, such as 7 for Truck. Keep both in step when adding a
// vehicle.
inline constexpr Vehicle vehicleTable[] = {{u"Pedestrian", 0}, {u"Bicycle", 1}, {u"Car/Motorcycle", 2},
                                           {u"Taxi", 3},       {u"Bus", 4},     {u"Emergency", 5},
                                           {u"Delivery", 6},   {u"Truck", 7}};

// The lock-on-road distances by slider position, in metres and in feet; 65535 automatic.
struct LockOnRoadDistance {
    uint16_t metres;
    uint16_t feet;
};
// Entry 0 means no lock. The feet are round figures, not exact conversions: 50 m stands beside 150
// ft. The slider's last position is a separate constant, 6, and must remain the index of the
// automatic entry.
inline constexpr LockOnRoadDistance lockOnRoadTable[] = {{0, 0},     {20, 50},    {50, 150},      {100, 300},
                                                         {200, 600}, {500, 1500}, {65535, 65535}};

class VehicleItem : public ComboSettingItem {
public:
    VehicleItem(const screens::PageContext& page, const NavigationContext& context);
};

class RoutingStyleItem : public GroupSettingItem {
public:
    RoutingStyleItem(const screens::PageContext& page, const NavigationContext& context);
};

class RouteOptimizationItem : public GroupSettingItem {
public:
    RouteOptimizationItem(const screens::PageContext& page, const NavigationContext& context);
};

class AvoidancesItem : public MultiCheckSettingItem {
public:
    AvoidancesItem(const screens::PageContext& page, const NavigationContext& context);
};

class GuidancePromptRow : public RangeSettingRow {
public:
    explicit GuidancePromptRow(const screens::PageContext& page);
    os::String valueText(int32_t first, int32_t second) override;
};

// The slider runs against the distance: a higher position means fewer metres, from 100 down to 20.
class OffRouteRow : public RangeSettingRow {
public:
    explicit OffRouteRow(const screens::PageContext& page);
    os::String valueText(int32_t first, int32_t second) override;
};

class LockOnRoadRow : public RangeSettingRow {
public:
    LockOnRoadRow(const screens::PageContext& page, const NavigationContext& context);
    os::String valueText(int32_t first, int32_t second) override;

private:
    // Belongs to the page, which must outlive the row; valueText asks it for the unit.
    const NavigationContext& m_context;
};

// "Navigation": the vehicle, how routes are calculated and followed.
class NavigationPage : public SettingsPage {
public:
    NavigationPage(const screens::PageContext& page, NavigationContext context);

    VehicleItem* vehicle() const { return m_vehicle; }
    RoutingStyleItem* routingStyle() const { return m_style; }
    RouteOptimizationItem* optimization() const { return m_optimization; }
    AvoidancesItem* avoidances() const { return m_avoidances; }
    GuidancePromptRow* guidanceRow() const { return m_guidance; }
    OffRouteRow* offRouteRow() const { return m_offRoute; }
    LockOnRoadRow* lockOnRoadRow() const { return m_lock; }

private:
    // The items and their bindings refer to this very object, so the page must stay where it was
    // constructed while they are in use.
    NavigationContext m_context;
    VehicleItem* m_vehicle;
    RoutingStyleItem* m_style;
    RouteOptimizationItem* m_optimization;
    AvoidancesItem* m_avoidances;
    GuidancePromptRow* m_guidance;
    OffRouteRow* m_offRoute;
    LockOnRoadRow* m_lock;
};

void showNavigationPage(const screens::PageContext& page, NavigationContext context);

}
