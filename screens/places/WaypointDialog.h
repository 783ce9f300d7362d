#pragma once

#include "screens/PageContext.h"
#include "gfx/geometry/Point.h"
#include "os/core/OwnedPtr.h"
#include "os/core/String.h"
#include "skin/images/ImageKey.h"
#include "ui/forms/TextInputField.h"
#include "ui/screen/Dialog.h"

#include <cstdint>

struct Waypoint;
namespace os {
class DateTime;
}

namespace ui {
class Button;
class IconButton;
class LabeledEdit;
class PageSwitcher;
class RecentSymbols;
class TextEdit;
class TreeListView;
class WaypointSymbolListModel;
}

namespace places {

// The "Notify prior" field: the number alone as its text, shown with the unit after a blank
// ("500 m", "1640 ft"); an empty field shows nothing.
class NotifyDistanceField : public ui::TextInputField {
public:
    NotifyDistanceField(ui::Control* parent, ImageCache& cache, const os::String& title, bool metric);

    os::String displayText() const override;
    const os::String& unit() const { return m_unit; }

    // The text a stored distance in metres shows: "%d" of the metres (metric) or of the
    // feet, truncated; empty for 0 and below (no alert), and for what no int holds.
    static os::String textOfDistance(float metres, bool metric);
    // The metres a typed text stands for: an unsigned decimal number (what follows its
    // digits is ignored), in feet unless metric. -1 (no alert) for an empty text, a sign,
    // no digits, or a distance beyond maximumMetres.
    static float distanceOfText(const os::String& text, bool metric);
    static constexpr float maximumMetres = 1.0e6f;
    static constexpr float feetPerMetre = 3.2808399f;

private:
    os::String m_unit;
};

// The "Waypoint" dialog: the form (latitude, longitude, name, description, the notify
// distance and the symbol button) and the symbol page. It edits a waypoint it does not own;
// nothing is written to the waypoint before Ok or command 128. Soft key 128 on the form
// stores the fields and opens the waypoint's "My route" page; 129 deletes (after asking)
// on the form and goes back to the form from the symbol page.
class WaypointDialog : public ui::Dialog {
public:
    static constexpr uint8_t routePageCode = 0x80;
    static constexpr uint8_t deleteCode = 0x81;
    static constexpr int32_t formPage = 0;
    static constexpr int32_t symbolPage = 1;

    // recent may be null: the dialog then keeps its own list, read from the setting.
    WaypointDialog(const screens::PageContext& page, Waypoint& waypoint, bool existing, ui::RecentSymbols* recent);
    ~WaypointDialog() override;

    void onCreate() override;
    bool onCommand(uint16_t command) override;
    void onNotify(ui::Control* sender, const ui::ControlNotification& notification) override;
    void accept() override;
    void cancel() override;

    void showForm();
    void showSymbolPage();
    void confirm();
    void chooseSymbol(int32_t row);
    void setSymbol(uint16_t code);
    void copyCoordinates();
    void pasteCoordinates();
    void deleteAndClose();
    // Writes what the fields changed into the waypoint; an existing waypoint's store is
    // saved when anything changed. Nothing at all while the name is empty.
    void storeFields();

    int32_t currentPage() const;
    uint16_t currentSymbol() const { return m_symbol; }
    bool isMetric() const { return m_metric; }
    ui::TextEdit* latitudeEdit() const { return m_latitude; }
    ui::TextEdit* longitudeEdit() const { return m_longitude; }
    ui::TextEdit* nameEdit() const { return m_name; }
    ui::TextEdit* descriptionEdit() const { return m_description; }
    NotifyDistanceField* notifyField() const { return m_notify; }
    ui::Control* copyButton() const { return m_copy; }
    ui::Control* pasteButton() const { return m_paste; }
    ui::IconButton* symbolButton() const { return m_symbolButton; }
    ui::TreeListView* symbolList() const { return m_symbolList; }
    ui::WaypointSymbolListModel& symbolModel() const;
    const ImageKey& symbolPicture() const { return m_symbolPicture; }

private:
    void buildForm(ui::Control* page);
    void editCoordinates(bool longitude);
    void updateOkForName();
    void updateOkForSymbolRow();

    screens::PageContext m_page;
    Waypoint& m_waypoint;
    bool m_existing;
    bool m_metric;
    uint16_t m_symbol = 0;
    // What the coordinate and notify fields showed when the dialog opened.
    os::String m_shownLatitude;
    os::String m_shownLongitude;
    os::String m_shownNotifyText;
    os::OwnedPtr<ui::RecentSymbols> m_ownRecent;
    ImageKey m_symbolPicture;
    ui::PageSwitcher* m_pages = nullptr;
    ui::TextEdit* m_latitude = nullptr;
    ui::TextEdit* m_longitude = nullptr;
    ui::TextEdit* m_name = nullptr;
    ui::TextEdit* m_description = nullptr;
    NotifyDistanceField* m_notify = nullptr;
    ui::Control* m_copy = nullptr;
    ui::Control* m_paste = nullptr;
    ui::IconButton* m_symbolButton = nullptr;
    ui::TreeListView* m_symbolList = nullptr;
    ui::WaypointSymbolListModel* m_symbols = nullptr;
};

// A new waypoint at the point, edited in the dialog and added to the store (which is then
// saved) when accepted; otherwise it is destroyed, and the map's cursor forgets it first.
bool createWaypointAt(const screens::PageContext& page, const gfx::Point& position, const os::DateTime& time,
                      float altitude, bool altitudeKnown);
// Runs the dialog over the waypoint; closedByUnwind (may be null) tells whether a page
// opened from it closed it from outside. True when accepted.
bool editWaypoint(const screens::PageContext& page, Waypoint& waypoint, bool* closedByUnwind, bool existing);
// Hides the waypoint and saves the store, after a question when ask; false for No.
bool deleteWaypoint(WaypointStore& store, Waypoint& waypoint, bool ask);
// The proximity alerts take the store's waypoints again.
void updateWaypointProximity(WaypointStore& store);
// Saves the waypoint store; a failing write is reported through the store's reporter and
// leaves the old file whole.
void saveWaypoints(WaypointStore& store);

}  // namespace places
