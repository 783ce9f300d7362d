#pragma once

#include "map/route/RoutePoint.h"
#include "nav/NavigationSession.h"
#include "os/core/OwnedPtr.h"
#include "os/core/Vector.h"
#include "ui/lists/ListModel.h"
#include "ui/lists/RowPainter.h"

#include <cstdint>
#include <vector>

class GpsHub;
class MapOverlaySource;
class Settings;

namespace ui {
class Control;
class ImageButtonBase;
}

namespace routes {

class RouteWidget;

// Row 0 of the route points list is the route widget: a press there is handed to the
// widget and the control inside it that took the press is remembered; the row's later
// events go to that control. Events of the other rows are the list's own.
class RouteWidgetRow : public ui::RowPainter {
public:
    explicit RouteWidgetRow(RouteWidget& widget);

    void paintAfterBackground(ui::ListModel&, os::Canvas*, gfx::Rect&, bool) override {}
    bool onRowPressed(int32_t row, ui::ControlEvent& event) override;
    bool onRowReleased(int32_t row, ui::ControlEvent& event) override;
    bool onRowClicked(int32_t row, ui::ControlEvent& event) override;

    ui::Control* pressedControl() const { return m_pressed; }

private:
    // The event handed to the widget's tree, its notifications moved to the list's event.
    void handOn(ui::ControlEvent& event, ui::Control* target);

    RouteWidget& m_widget;
    ui::Control* m_pressed = nullptr;
};

// The rows of the route as the driver meets it: the route widget, the start when the user
// set one, then the guidance items of the route (manoeuvres, via points, the destination),
// each with an icon, a name and its distance from the position. Items are pulled from the
// route's item iterator only as the list needs them (a screenful ahead, at least 5 rows);
// the list is rebuilt when the route changes or the car has passed its first item.
class RoutePointsModel : public ui::ListModel, private NavigationObserver {
public:
    static constexpr uint32_t itemFont = 48;
    static constexpr uint32_t distanceFont = 47;

    RoutePointsModel(ImageCache& cache, Settings& settings, MapOverlaySource& source, GpsHub* hub);
    ~RoutePointsModel() override;

    // Takes a fresh item iterator; the explicit start, when there is one, is the first item.
    void fill();
    // Pulls items until row index i has one; false when the route ends before it.
    bool ensureLoaded(int32_t i);
    // The item of list row r (1 .. loaded items); null otherwise.
    const route::RoutePoint* itemAt(int32_t row) const;
    ui::ImageButtonBase* stopButton() const;

    RouteWidget& widget() const { return *m_widget; }
    RouteWidgetRow& widgetRow() const { return *m_widgetRow; }
    uint32_t loadedItems() const { return uint32_t(m_items.size()); }
    bool hasExplicitStart() const { return m_hasExplicitStart; }
    // The icon, name and distance text a row shows.
    struct RowContent {
        ImageKey icon;
        bool junction = false;
        os::String name;
        float distance = 0;
    };
    bool rowContent(int32_t row, RowContent& content) const;

    int32_t itemCount() const override;
    bool hasMoreItems() const override;
    void beginRows(int32_t index) override;
    bool nextRow() override;
    int32_t currentRow() const override;
    int32_t paintRow(os::Canvas& canvas, const gfx::Rect& rect, bool measure) override;
    int32_t measureRow(int32_t width) override;
    void paintRowContent(os::Canvas* canvas, gfx::Rect& rect, bool measureOnly) override;

    void routeProgressed(uint32_t count) override;
    void routeChanged() override;
    void jamsChanged() override {}

private:
    void markChanged();

    MapOverlaySource& m_source;
    int32_t m_rowOverride = -1;
    os::OwnedPtr<RouteWidget> m_widget;
    os::OwnedPtr<RouteWidgetRow> m_widgetRow;
    route::IteratorPtr<route::RoutePoint> m_iterator;
    std::vector<route::RoutePoint> m_items;
    bool m_hasExplicitStart = false;
};

}  // namespace routes
