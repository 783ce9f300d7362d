#pragma once

#include "gfx/geometry/Point.h"
#include "os/core/String.h"
#include "ui/keyboard/SearchPanel.h"
#include "ui/lists/ListModel.h"

#include <cstdint>
#include <vector>

class WaypointStore;
struct SearchResultInfo;
struct Waypoint;

namespace places {

// The visible waypoints of the store whose names the typed pattern finds at a word start,
// nearest to the main map's centre first. The waypoints stay the store's: the rows are
// pointers into its list, valid until the next rebuild. While a row is listed, the
// waypoint's sortDistance holds its rounded distance in metres from the centre.
class WaypointListModel : public ui::ListModel, public ui::PatternFilter {
public:
    WaypointListModel(ImageCache& cache, WaypointStore& store);
    ~WaypointListModel() override;

    int32_t itemCount() const override { return int32_t(m_rows.size()); }
    void paintRowContent(os::Canvas* canvas, gfx::Rect& rect, bool measureOnly) override;
    int32_t contentHeight() const override;

    // Takes the pattern and lists the waypoints again.
    void setPattern(const CharPattern& pattern) override;
    // Lists the store's waypoints again with the present pattern, measured from the main
    // map view's centre as it is now.
    void rebuild();

    // The row's waypoint; null outside the rows.
    Waypoint* waypointAt(int32_t row) const;
    // The characters that may follow the typed text and the fragments matched.
    SearchResultInfo& searchInfo() { return info(); }
    const gfx::Point& centre() const { return m_centre; }
    // Rows show no distance in edit mode.
    void setEditMode(bool on) { m_editMode = on; }
    // The distance text of a row in the application's units; empty in edit mode.
    os::String distanceText(int32_t row) const;

private:
    WaypointStore& m_store;
    std::vector<Waypoint*> m_rows;
    gfx::Point m_centre;
    bool m_editMode = false;
};

}  // namespace places
