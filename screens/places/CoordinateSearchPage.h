#pragma once

#include "screens/PageContext.h"
#include "screens/search/SearchResultsPage.h"

#include <cstdint>

namespace ui {
class Button;
class CoordinateEntry;
class ListView;
}

namespace places {

// "By coordinates": a latitude and a longitude typed or pasted into the coordinate entry,
// opened with "Result" on the "My route" page and remembered in the history. The page opens
// on the stored point (FindByCoordsLat, FindByCoordsLon), which the map's Find command sets
// to the map's centre, and shows it again after every result.
class CoordinateSearchPage : public search::SearchResultsPage {
public:
    static constexpr uint8_t pageId = 1;
    // The place of a coordinate result: no scale, kind 9, type 0.
    static constexpr uint16_t resultScale = 0xFFFF;
    static constexpr uint32_t resultKind = 9;

    explicit CoordinateSearchPage(const screens::PageContext& page);
    ~CoordinateSearchPage() override;

    void onNotify(ui::Control* sender, const ui::ControlNotification& notification) override;
    void accept() override;

    ui::ListView* activeList() override { return nullptr; }
    void showSelected() override { showResult(); }
    void onItemChosen() override {}
    void onBack() override { cancel(); }
    bool hasResult() override { return true; }

    // Opens the entered point and remembers it, then shows the stored point again.
    void showResult();
    // A new waypoint at the entered point through the waypoint dialog; true when added.
    bool saveAsWaypoint();
    void loadStoredPoint();

    ui::CoordinateEntry* entry() const { return m_entry; }
    ui::Button* resultButton() const { return m_resultButton; }
    ui::Button* backButton() const { return m_backButton; }

private:
    screens::PageContext m_page;
    Settings& m_settings;
    ui::Button* m_resultButton = nullptr;
    ui::Button* m_backButton = nullptr;
    ui::CoordinateEntry* m_entry = nullptr;
};

// Runs the page; closedByUnwind (may be null) tells whether a page opened from it sent the
// user to the map, which closed this one as well.
void showCoordinateSearch(const screens::PageContext& page, bool* closedByUnwind);

}  // namespace places
