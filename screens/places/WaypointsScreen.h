#pragma once

#include "screens/PageContext.h"
#include "os/core/OwnedPtr.h"
#include "screens/search/SearchResultsPage.h"
#include "ui/keyboard/SearchPanel.h"
#include "ui/lists/EditableRowPainter.h"

#include <cstdint>

struct Waypoint;

namespace ui {
class Button;
class CommandButton;
}

namespace places {

class WaypointListModel;
class WaypointsScreen;

// The search field and keyboard over the waypoint list: each change of the typed text
// lists the waypoints again from the first row, and the characters that can follow become
// the keys left enabled, with the matched words shown after the typed letters.
class WaypointSearchPanel : public ui::ListSearchPanel {
public:
    WaypointSearchPanel(ui::Control* parent, ImageCache& cache, WaypointListModel* model);

    void onPatternChanged(ui::ControlEvent* event) override;
    // With no row left the typed letters themselves stay as the hint.
    void showKeyboard(bool automatic) override;

    // The pattern goes to the model, which lists again; its hints go to the keys and the
    // search rows.
    void applyFilter();
    // After a change of the waypoint set: filters again, lets the list take in the new
    // row count and counts the rows.
    void refresh();

private:
    WaypointListModel& m_waypoints;
};

// The rows' edit and delete buttons in edit mode and their arrows outside it, handed to
// the screen.
class WaypointRowPainter : public ui::ArrowRowPainter {
public:
    WaypointRowPainter(WaypointsScreen& screen, ImageCache& cache);

    void onEdit(int32_t row) override;
    bool onDelete(int32_t row) override;
    void onArrow(int32_t row) override;

private:
    WaypointsScreen& m_screen;
};

// The "Waypoints" screen: the store's waypoints nearest first under a search panel, with
// "Add waypoint", "Export" and "Import" below and Back and Edit/Done in the title bar. In
// browse mode a row opens the waypoint's route page and its arrow the properties of the
// places around it; in select mode either ends the screen with that waypoint. In edit mode
// rows are edited or deleted. The screen keeps no waypoints: it lists the store's again
// after each change.
class WaypointsScreen : public search::SearchResultsPage, public ui::SearchPageListener {
public:
    static constexpr uint16_t addCommand = 1;
    static constexpr uint16_t exportCommand = 2;
    static constexpr uint16_t importCommand = 3;
    // The close value of a screen that goes on closing because the waypoint dialog
    // was unwound.
    static constexpr int32_t unwindCloseValue = -1;

    WaypointsScreen(const screens::PageContext& page, bool selectMode);
    ~WaypointsScreen() override;

    // SearchResultsPage.
    ui::ListView* activeList() override;
    void showSelected() override;
    void onItemChosen() override {}
    void onBack() override;
    bool hasResult() override { return true; }
    void accept() override {}
    void onNotify(ui::Control* sender, const ui::ControlNotification& notification) override;
    // The soft buttons' commands.
    void onMenuCommand(uint16_t command, uint8_t& close) override;
    void onSearchPageShown(bool keyboardPage) override { onKeyboardShown(keyboardPage); }

    void onSoftButton(uint16_t command);
    void onKeyboardShown(bool shown);
    void onAddWaypoint();
    void importWaypoints();
    void setEditMode(bool on);
    // Rows are looked up with a bounds check: a row outside the list does nothing.
    void editAt(int32_t row);
    // True when the row's waypoint was deleted.
    bool deleteAt(int32_t row);
    // The row's arrow.
    void itemChosen(int32_t row);
    void updateButtons();
    // The current row's waypoint becomes the selected one (none outside the rows).
    void rememberCurrent();

    bool selectMode() const { return m_selectMode; }
    bool editMode() const { return m_editMode; }
    bool changed() const { return m_changed; }
    // The current row's waypoint, or the chosen one in select mode; null for none.
    Waypoint* selectedWaypoint() const { return m_selected; }
    WaypointListModel& model() const { return *m_model; }
    WaypointSearchPanel& panel() const { return *m_panel; }
    WaypointRowPainter& rowPainter() { return m_painter; }
    ui::Button* backButton() const { return m_backButton; }
    ui::Button* editButton() const { return m_editButton; }
    ui::CommandButton* addButton() const { return m_addButton; }
    ui::CommandButton* exportButton() const { return m_exportButton; }
    ui::CommandButton* importButton() const { return m_importButton; }

protected:
    // Asks the map screen to draw again (the waypoints on it changed).
    virtual void redrawMap();
    // The exchange-file commands behind "Export" and "Import"; import answers whether
    // waypoints were added to the store.
    virtual void exportFile();
    virtual bool importFile();

private:
    // The first change of the waypoint set redraws the map; later ones do not.
    void noteChange();
    void closeWith(int32_t dialogResult, int32_t closeValue);

    screens::PageContext m_page;
    bool m_selectMode;
    bool m_editMode = false;
    bool m_changed = false;
    Waypoint* m_selected = nullptr;
    WaypointRowPainter m_painter;
    // Owned by the control tree; the model by the panel's list.
    WaypointListModel* m_model = nullptr;
    WaypointSearchPanel* m_panel = nullptr;
    ui::Button* m_backButton = nullptr;
    ui::Button* m_editButton = nullptr;
    ui::CommandButton* m_addButton = nullptr;
    ui::CommandButton* m_exportButton = nullptr;
    ui::CommandButton* m_importButton = nullptr;
};

// The screen in browse mode, run modally; unwound (may be null) tells whether it closed
// with a non-zero close value (on the way back to the map).
void showWaypointsScreen(const screens::PageContext& page, bool* unwound);
// The screen in select mode; the chosen waypoint (the store's), or null.
Waypoint* pickWaypoint(const screens::PageContext& page);

}  // namespace places
