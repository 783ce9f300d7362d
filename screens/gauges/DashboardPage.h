#pragma once

#include "gps/UnitOptions.h"
#include "os/core/OwnedPtr.h"
#include "os/core/Vector.h"
#include "os/sys/AppMessage.h"
#include "screens/PageContext.h"
#include "screens/gauges/GaugeDrawing.h"
#include "screens/map/MainPage.h"
#include "screens/map/MapPage.h"

#include <cstdint>

class BottomInfoBar;
class GpsHub;
class ManeuverPanel;
class MapOverlaySource;
class TopInfoBar;

class DataField;
class GaugeTile;
class StringListSetting;

namespace routes {
class RoutePointsModel;
}

namespace ui {
class Button;
class GridLayout;
class ListView;
class PopupMenu;
}

namespace gauges {

class RouteProgress;

// The gauge menu's commands.
enum GaugeCommand : uint16_t {
    selectGaugeCommand = 1,
    resetGaugeCommand = 2,
    resetAllGaugesCommand = 3,
    defaultGaugesCommand = 4,
    switchSizeCommand = 6,
};

inline constexpr uint32_t defaultDashboardCellCount = 32;
// The field ids of the dashboard's cells on a fresh start, and of the route page's four.
extern const os::Char* const defaultDashboardFields[defaultDashboardCellCount];
extern const os::Char* const defaultRoutePageFields[4];

// The questions and field choice the gauge pages ask; tests answer them themselves.
class GaugePageDialogs {
public:
    virtual ~GaugePageDialogs() = default;
    virtual bool chooseField(DataField*& field, bool& goToMap) = 0;
    virtual bool confirm(const os::Char* question) = 0;
    virtual bool resetAllFields() = 0;
    virtual void runMenu(ui::PopupMenu& menu) = 0;
};

// The pages' own questions: the field choice and the menus shown by the context's modal run.
class ModalGaugeDialogs final : public GaugePageDialogs {
public:
    explicit ModalGaugeDialogs(const screens::PageContext& context)
        : m_context(context)
    {
    }
    bool chooseField(DataField*& field, bool& goToMap) override;
    bool confirm(const os::Char* question) override;
    bool resetAllFields() override;
    void runMenu(ui::PopupMenu& menu) override;

private:
    screens::PageContext m_context;
};

// The trip-computer page: a full-screen grid of gauge cells, big or small, whose fields
// the user chooses, resets and reverts through the gauge menu. The choice of every cell
// is kept in "Gauges", the form in "BigGauges".
class DashboardPage : public MainPage {
public:
    static constexpr uint32_t refreshInterval = 2000;
    static constexpr int32_t bigCellWidth = 120;
    static constexpr int32_t bigCellHeight = 52;
    static constexpr int32_t smallCellWidth = 80;
    static constexpr int32_t smallCellHeight = 40;

    // The questions are asked through the context's modal run, or through the given dialogs.
    DashboardPage(const screens::PageContext& context, MainPageState& state, uint32_t returnCommand);
    DashboardPage(const screens::PageContext& context, MainPageState& state, uint32_t returnCommand,
                  GaugePageDialogs& dialogs);
    ~DashboardPage() override;

    void onCreate() override;
    void onClose() override;
    void layout(int32_t width, int32_t height) override;
    void onNotify(ui::Control* sender, const ui::ControlNotification& notification) override;
    void onMenuCommand(uint16_t command, uint8_t& close) override;
    void onTimer(int32_t timerId) override;
    bool doPageAction(int32_t action) override;
    void drawPage(os::Canvas& canvas) override;

    // Reads "Gauges": false with fewer than 32 entries. An id of no field keeps an empty
    // cell in its place, so the cells keep the indices of their entries.
    bool loadCells();
    // The 32 default cells, written to "Gauges" in one settings batch.
    void resetCells();
    // Cells with the next defaults up to count, each written to "Gauges".
    void addCells(uint32_t count);
    // Places the cells in a grid of the columns and rows the style and the screen give;
    // rebuilt only when they change, unless forced. The rest are parked.
    void arrangeCells(bool force = false);
    void setBig(bool big);
    void repaint();
    // The grid size for the form and a screen of the size.
    static void gridSize(bool big, int32_t screenWidth, int32_t screenHeight, uint32_t& columns, uint32_t& rows);

    bool isBig() const { return m_big; }
    uint32_t columns() const { return m_columns; }
    uint32_t rows() const { return m_rows; }
    uint32_t selectedCell() const { return m_selectedCell; }
    const os::Vector<GaugeTile*>& cells() const { return m_cells; }
    ui::Control* parking() const { return m_parking.get(); }
    ui::GridLayout* grid() const { return m_grid; }
    ui::Button* backButton() const { return m_backButton; }
    ui::Button* mapButton() const { return m_mapButton; }
    int32_t refreshTimerId() const { return m_refreshTimer; }

    // A tap on cell index: it becomes the selected one, and with a field the menu opens.
    void tapCell(uint32_t index);

private:
    // dialogs null: the page's own, run through the context.
    DashboardPage(const screens::PageContext& context, MainPageState& state, uint32_t returnCommand,
                  GaugePageDialogs* dialogs);

    GaugeTile* makeCell(DataField* field);
    void deleteCells();
    void placeCells();
    void openGaugeMenu();

    screens::PageContext m_context;
    ModalGaugeDialogs m_modalDialogs;
    GaugePageDialogs& m_dialogs;
    UnitOptions m_units;
    TileGaugeDrawing m_drawing;
    bool m_big = true;
    uint32_t m_columns = 0;
    uint32_t m_rows = 0;
    uint32_t m_selectedCell = 0;
    ui::GridLayout* m_grid = nullptr;
    os::OwnedPtr<ui::Control> m_parking;
    os::Vector<GaugeTile*> m_cells;
    ui::Button* m_mapButton = nullptr;
    ui::Button* m_backButton = nullptr;
    int32_t m_refreshTimer = -1;
};

// The route page: four small gauge cells configured like the dashboard's, the list of the
// route's points and the Back and Map buttons. The cells' fields are kept in "RPGauges".
class MainRoutePage : public MapPage {
public:
    static constexpr uint32_t cellCount = 4;
    static constexpr int32_t routeClosingMessage = os::AppMessage::closeRoutePageMessage;

    // overlays null: the map screen's, else plates that show nothing. The route widget
    // of the list follows the hub's positions when one is given. The questions are asked
    // through the context's modal run, or through the given dialogs.
    MainRoutePage(const screens::PageContext& context, MainPageState& state, uint32_t returnCommand,
                  GpsHub* hub = nullptr);
    MainRoutePage(const screens::PageContext& context, MainPageState& state, uint32_t returnCommand, GpsHub* hub,
                  GaugePageDialogs& dialogs, MapOverlaySource* overlays = nullptr);
    ~MainRoutePage() override;

    void onCreate() override;
    void onClose() override;
    bool onMessage(int32_t id, uintptr_t payload) override;
    bool onCommand(uint16_t command) override;
    void onNotify(ui::Control* sender, const ui::ControlNotification& notification) override;
    void onMenuCommand(uint16_t command, uint8_t& close) override;
    void drawPage(os::Canvas& canvas) override;

    // The four cells from "RPGauges" (each with its own default); an id of no field leaves
    // its cell empty.
    void loadGauges();
    void tapCell(uint32_t index);

    GaugeTile* cell(uint32_t index) const { return index < cellCount ? m_cells[index] : nullptr; }
    uint32_t selectedCell() const { return m_selectedCell; }
    ui::Button* backButton() const { return m_backButton; }
    ui::Button* mapButton() const { return m_mapButtonControl; }
    ui::ListView* routeList() const { return m_routeList; }
    // Null before the page is built and after it closed.
    routes::RoutePointsModel* routeModel() const { return m_routeModel; }
    ManeuverPanel* maneuverPanel() const { return m_maneuver; }
    TopInfoBar* topInfoBar() const { return m_topBar; }
    BottomInfoBar* bottomInfoBar() const { return m_bottomBar; }

private:
    // dialogs null: the page's own, run through the context.
    MainRoutePage(const screens::PageContext& context, MainPageState& state, uint32_t returnCommand, GpsHub* hub,
                  GaugePageDialogs* dialogs, MapOverlaySource* overlays);

    void openGaugeMenu();

    screens::PageContext m_context;
    ModalGaugeDialogs m_modalDialogs;
    GpsHub* m_hub;
    MapOverlaySource* m_overlays;
    ManeuverPanel* m_maneuver = nullptr;
    TopInfoBar* m_topBar = nullptr;
    BottomInfoBar* m_bottomBar = nullptr;
    GaugePageDialogs& m_dialogs;
    UnitOptions m_units;
    TileGaugeDrawing m_drawing;
    GaugeTile* m_cells[cellCount] = {};
    uint32_t m_selectedCell = 0;
    ui::GridLayout* m_gaugeGrid = nullptr;
    ui::ListView* m_routeList = nullptr;
    routes::RoutePointsModel* m_routeModel = nullptr;
    ui::Button* m_backButton = nullptr;
    ui::Button* m_mapButtonControl = nullptr;
};

}  // namespace gauges
