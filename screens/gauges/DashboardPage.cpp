/*
 * Runs two full-screen pages of gauge tiles: a trip-computer grid in a big or small form, and a
 * route page with four tiles above the list of route points. Each tile shows one data field, and
 * its index is also its index in the settings list, so a choice is saved under the number of the
 * tile. A tap stores the selected index and opens the menu through the dialogs object; the chosen
 * command comes back to onMenuCommand, which works on that stored index. The dashboard holds its
 * tiles either in the current grid or under a hidden parking control, and a new grid takes them
 * over before the old one is deleted. The route page builds its tiles once and changes only their
 * fields.
 */
#include "screens/gauges/DashboardPage.h"

#include "os/text/Translator.h"
#include "screens/DataFields.h"
#include "screens/gauges/DataFieldCategoriesPage.h"
#include "screens/gauges/NavigationFields.h"
#include "screens/map/GaugeTile.h"
#include "screens/map/InfoPanels.h"
#include "screens/map/ManeuverPanel.h"
#include "screens/map/MapMenus.h"
#include "screens/map/MapOverlaySource.h"
#include "screens/map/MapScreen.h"
#include "screens/routes/RoutePointsModel.h"
#include "screens/routes/RouteWidget.h"
#include "skin/SkinStyle.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/text/ItemTexts.h"
#include "ui/Application.h"
#include "ui/MessageBox.h"
#include "ui/controls/ControlEvent.h"
#include "ui/layout/GridLayout.h"
#include "ui/lists/ListModel.h"
#include "ui/lists/ListView.h"
#include "ui/menus/PopupMenu.h"
#include "ui/settings/Settings.h"
#include "ui/settings/SettingsRegistry.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/ColourTile.h"
#include "ui/widgets/ImageButtonBase.h"
#include "ui/widgets/ImageControls.h"

#include <algorithm>

namespace gauges {

// The position in this list is the cell index, so a small grid shows only the first entries. A
// grid with more than 32 places starts again at the front.
const os::Char* const defaultDashboardFields[defaultDashboardCellCount] = {
    u"speed", u"maxspeed", u"time", u"odometer", u"avespeed_moving", u"triptime_moving", u"triptime_stopped",
    u"tripodometer", u"avespeed_moving2", u"triptime_moving2", u"triptime_stopped2", u"tripodometer2", u"sunrise",
    u"sunset", u"x", u"y", u"hdop", u"vdop", u"satellites", u"gpsfix", u"glideratio", u"bearing", u"vspeed", u"elev",
    u"mapfile", u"mapsincache", u"protocolerrors", u"memory", u"azimuth", u"geoid", u"power", u"pointer"};

// The cells fill row by row: ete_final and speed above, eta_final and distance_final below.
const os::Char* const defaultRoutePageFields[4] = {u"ete_final", u"speed", u"eta_final", u"distance_final"};

namespace {

// The two rules between the route page's gauges and its list (0x00RRGGBB).
constexpr uint32_t lightRuleColour = 0x9B9B9B;
constexpr uint32_t darkRuleColour = 0x5F5F5F;

const os::Char endMarkerText[] = u"NO SETTINGS";
// Other notification codes end in the base class; the pages react to this one only.
constexpr uint32_t clickedCode = 1;
constexpr uint32_t menuCloseCommand = 0;
// This and the next code are compared with the high byte of a command: 0x0300 carries 3, whatever
// its low byte is.
constexpr uint8_t cancelCommandCode = 3;
constexpr uint8_t backCommandCode = 8;
constexpr uint16_t routeButtonCommand = 21;

os::String translatedCaption(const os::Char* text)
{
    return os::Translator::instance().translate(text);
}

// Without a style, or with a zero in it, the factor is 1, so cell sizes multiplied by it do not
// become 0.
int32_t styleLogPixel()
{
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    return style && style->logPixel != 0 ? style->logPixel : 1;
}

// Rounds up so that a partly visible cell still counts: 320 over 120 gives (320 + 119) / 120 = 3.
// A zero or negative argument gives 0, which gridSize then raises to 1.
uint32_t ceilingDivision(int64_t a, int64_t b)
{
    if (a <= 0 || b <= 0)
        return 0;
    // The sum is formed in 64 bits, and the cap is applied before the narrowing to 32 bits.
    return uint32_t(std::min<int64_t>((a + b - 1) / b, 4096));
}

// The cell's field id as it is written to the settings; empty for an empty cell.
os::String idOf(const DataField* field)
{
    return field ? os::String(field->id()) : os::String();
}

void addGaugeMenu(const DataField* field, ui::PopupMenu& menu)
{
    buildGaugeMenu(field, menu);
}

// Runs a change of several settings as one write of the file.
class SettingsBatch {
public:
    // The registry pointer is kept, so the destructor acts on the same condition as the
    // constructor. The settings to be grouped must be set while the object is in scope.
    SettingsBatch()
        : m_registry(SettingsRegistry::instance())
    {
        if (m_registry)
            m_registry->beginBatch();
    }
    ~SettingsBatch()
    {
        if (m_registry)
            saveSettings();
    }
    // A copy would save a second time at its own end without having begun a batch.
    SettingsBatch(const SettingsBatch&) = delete;
    SettingsBatch& operator=(const SettingsBatch&) = delete;

private:
    SettingsRegistry* m_registry;
};


}  // namespace

// The field is passed by address: the caller's present field goes in and the chosen one comes back
// through the same variable. The return value tells whether to use it.
bool ModalGaugeDialogs::chooseField(DataField*& field, bool& goToMap)
{
    return chooseDataField(m_context, &field, goToMap);
}

bool ModalGaugeDialogs::confirm(const os::Char* question)
{
    return askYesNo(question);
}

bool ModalGaugeDialogs::resetAllFields()
{
    return resetAllDataFields();
}

void ModalGaugeDialogs::runMenu(ui::PopupMenu& menu)
{
    m_context.modal.runModal(menu);
}

// The typed null selects the private constructor, which then falls back to the page's own dialogs.
DashboardPage::DashboardPage(const screens::PageContext& context, MainPageState& state, uint32_t returnCommand)
    : DashboardPage(context, state, returnCommand, static_cast<GaugePageDialogs*>(nullptr))
{
}

DashboardPage::DashboardPage(const screens::PageContext& context, MainPageState& state, uint32_t returnCommand,
                             GaugePageDialogs& dialogs)
    : DashboardPage(context, state, returnCommand, &dialogs)
{
}

// The own dialogs are built before m_dialogs, which may name them.
DashboardPage::DashboardPage(const screens::PageContext& context, MainPageState& state, uint32_t returnCommand,
                             GaugePageDialogs* dialogs)
    : MainPage(state, MainPageState::dashboardPage, translatedCaption(u"Dashboard"), true, true, true)
    , m_context(context)
    , m_modalDialogs(context)
    , m_dialogs(dialogs ? *dialogs : m_modalDialogs)
    , m_drawing(m_units)
{
    setReturnCommand(returnCommand);
}

DashboardPage::~DashboardPage()
{
    // The grid's cells go with the control tree, the parked ones with the parking control.
    m_cells.resize(0);
}

// The tile starts without a parent, so the caller must attach it at once to give it an owner. A
// null field is allowed and makes an empty cell.
GaugeTile* DashboardPage::makeCell(DataField* field)
{
    auto* cell = new GaugeTile(nullptr, m_drawing);
    cell->field = field;
    return cell;
}

// Collects the ids first and builds tiles only when there are enough, so a false return leaves
// m_cells as it was and onCreate can go on to resetCells. Tiles are appended, so m_cells must be
// empty before the call.
bool DashboardPage::loadCells()
{
    StringListSetting& gauges = m_context.settings.Gauges;
    os::Vector<os::String> ids;
    // The first missing index ends the list; it is only looked at, not held, so saving the
    // settings writes no entry for it. Earlier builds wrote the end marker itself to the file.
    const os::String endMarker(endMarkerText);
    for (uint32_t i = 0; i < StringListSetting::maxElements; ++i) {
        os::String id;
        if (!gauges.find(i, id) || id == endMarker)
            break;
        ids.push_back(id);
    }
    // With 31 entries nothing is built; with 40 all 40 become cells, and those without a place in
    // the grid stay parked.
    if (ids.size() < defaultDashboardCellCount)
        return false;
    // New tiles need an owner before a grid exists, so the parking control is made on first use
    // here and in the other methods that attach tiles to it.
    if (!m_parking)
        m_parking.reset(new ui::Control(nullptr, 0));
    for (const os::String& id : ids) {
        GaugeTile* cell = makeCell(findDataField(id.c_str()));
        ui::Control::addChild(m_parking.get(), cell);
        m_cells.push_back(cell);
    }
    return true;
}

// Deletes the tiles themselves, whether they are in the grid or parked. The pointers are dropped
// straight after, because tapCell, onNotify and onMenuCommand all read m_cells.
void DashboardPage::deleteCells()
{
    for (GaugeTile* cell : m_cells)
        delete cell;
    m_cells.resize(0);
}

// The new tiles are all parked when this returns. On a page already showing its grid, placeCells
// must follow, or the grid stays without them.
void DashboardPage::resetCells()
{
    deleteCells();
    if (!m_parking)
        m_parking.reset(new ui::Control(nullptr, 0));
    StringListSetting& gauges = m_context.settings.Gauges;
    SettingsBatch batch;
    for (uint32_t k = 0; k < defaultDashboardCellCount; ++k) {
        GaugeTile* cell = makeCell(findDataField(defaultDashboardFields[k]));
        ui::Control::addChild(m_parking.get(), cell);
        m_cells.push_back(cell);
        gauges.set(k, os::String(defaultDashboardFields[k]));
    }
}

// Only grows the list; a count not above the present size does nothing.
void DashboardPage::addCells(uint32_t count)
{
    if (!m_parking)
        m_parking.reset(new ui::Control(nullptr, 0));
    StringListSetting& gauges = m_context.settings.Gauges;
    while (m_cells.size() < count) {
        // The size before the push is the index of the new cell, which keeps tile and settings
        // entry together. Index 40 takes default 40 % 32 = 8, avespeed_moving2.
        const uint32_t index = m_cells.size();
        const os::Char* id = defaultDashboardFields[index % defaultDashboardCellCount];
        GaugeTile* cell = makeCell(findDataField(id));
        ui::Control::addChild(m_parking.get(), cell);
        m_cells.push_back(cell);
        gauges.set(index, os::String(id));
    }
}

// Columns and rows are decided separately: a nonzero number from the style wins, otherwise the
// screen is divided by the scaled cell size. At scale 1 and 320 x 240 without style numbers, the
// small form gives 4 x 6 and the big form 3 x 5.
void DashboardPage::gridSize(bool big, int32_t screenWidth, int32_t screenHeight, uint32_t& columns, uint32_t& rows)
{
    const int32_t scale = styleLogPixel();
    const int64_t cellWidth = int64_t(big ? bigCellWidth : smallCellWidth) * scale;
    const int64_t cellHeight = int64_t(big ? bigCellHeight : smallCellHeight) * scale;
    uint32_t styleColumns = 0;
    uint32_t styleRows = 0;
    if (os::RefPtr<SkinStyle> style = SkinStyle::current()) {
        const auto& layout = style->data().layout;
        styleColumns = big ? layout.tripCompBigGaugeColumns : layout.tripCompSmallGaugeColumns;
        styleRows = big ? layout.tripCompBigGaugeRows : layout.tripCompSmallGaugeRows;
    }
    columns = styleColumns != 0 ? std::min<uint32_t>(styleColumns, 4096) : ceilingDivision(screenWidth, cellWidth);
    rows = styleRows != 0 ? std::min<uint32_t>(styleRows, 4096) : ceilingDivision(screenHeight, cellHeight);
    // placeCells divides by the column count, so neither number may be 0, even when the screen
    // size is unknown or the height left is negative.
    columns = std::max<uint32_t>(columns, 1);
    rows = std::max<uint32_t>(rows, 1);
}

// Works out the grid size and rebuilds only on a change, as layout calls it each time. The first
// call from onCreate gets past the check because the stored size is still 0 x 0 and gridSize gives
// at least 1 x 1.
void DashboardPage::arrangeCells(bool force)
{
    os::ScreenSize screen{};
    if (os::Application* application = os::Application::instance())
        application->screenSize(screen);
    const int32_t titleButton = m_backButton ? m_backButton->width() : 0;
    uint32_t columns = 0;
    uint32_t rows = 0;
    gridSize(m_big, screen.width, screen.height - titleButton, columns, rows);
    if (!force && columns == m_columns && rows == m_rows)
        return;
    // The size is stored before placeCells lays out the root: should that layout lead back here,
    // the check above finds no change and returns.
    m_columns = columns;
    m_rows = rows;
    const uint64_t places = uint64_t(columns) * rows;
    // No more cells are made than the settings list can hold; places beyond that stay blank.
    if (m_cells.size() < places)
        addCells(uint32_t(std::min<uint64_t>(places, StringListSetting::maxElements)));
    placeCells();
}

// Moves every tile into a new grid or into parking, in index order. It relies on m_columns and
// m_rows being set and is called directly when the tiles changed but the grid size did not.
void DashboardPage::placeCells()
{
    if (!m_parking)
        m_parking.reset(new ui::Control(nullptr, 0));
    // Noted before anything moves, because clearFocus below drops it.
    ui::Control* focused = rootControl() ? rootControl()->getFocused() : nullptr;
    ui::GridLayout* oldGrid = m_grid;
    m_grid = new ui::GridLayout(client(), 0, 0, ui::Align::FillBoth);
    const uint64_t places = uint64_t(m_columns) * m_rows;
    uint32_t index = 0;
    for (; index < m_cells.size() && index < places; ++index) {
        GaugeTile* cell = m_cells[index];
        // With 3 columns, index 7 goes to row 2, column 1.
        const uint32_t row = index / m_columns;
        cell->setHidden(false);
        ui::GridLayout::addChild(m_grid, cell, index % m_columns, row);
        // Odd rows get the other frame style, but only from three rows on; with two rows all cells
        // look alike.
        cell->frameStyle = (row % 2 == 1 && m_rows >= 3) ? 1 : 0;
        cell->layout = m_big ? 0 : 1;
    }
    clearFocus();
    // Goes on where the grid ran out of places. The pressed state is cleared so that a tile does
    // not come back pressed when a larger grid shows it again.
    for (uint32_t rest = index; rest < m_cells.size(); ++rest) {
        GaugeTile* cell = m_cells[rest];
        cell->setHidden(true);
        cell->pressed = false;
        ui::Control::addChild(m_parking.get(), cell);
    }
    // The old grid may go only now: by this point both loops have given each tile a new parent, so
    // none is deleted with it.
    delete oldGrid;
    if (root())
        root()->layout();
    bool refocused = false;
    // The focus returns to its tile if that still has a place. If it was on a button or on a tile
    // now parked, the first cell gets it.
    for (uint32_t i = 0; i < index && !refocused; ++i)
        refocused = m_cells[i] == focused && setFocus(focused);
    if (!refocused && index > 0)
        setFocus(m_cells[0]);
}

// The order matters: the cells and the form must be known before arrangeCells, the client area
// must exist because the grid is built in it, and the Back button must exist because its size
// enters the calculation.
void DashboardPage::onCreate()
{
    MainPage::onCreate();
    if (!loadCells())
        resetCells();
    m_big = m_context.settings.BigGauges.get();
    if (!m_parking)
        m_parking.reset(new ui::Control(nullptr, 0));
    createClientArea(false, false);
    m_backButton = addBackOrCancelButton(true);
    m_mapButton = addMapOrOkButton(true);
    registerFocusable(m_backButton, 0);
    registerFocusable(m_mapButton, 1);
    arrangeCells();
    if (root())
        root()->layout();
    repaint();
    if (os::Application* application = os::Application::instance())
        m_refreshTimer = application->addTimer(refreshInterval, this);
    // The Back button takes the focus when there is no cell or the first one refuses it.
    if (m_cells.size() == 0 || !setFocus(m_cells[0]))
        setFocus(m_backButton);
}

void DashboardPage::onClose()
{
    MainPage::onClose();
    if (os::Application* application = os::Application::instance())
        application->removeTimer(m_refreshTimer);
    // With -1 stored, onTimer takes no later tick for the refresh timer.
    m_refreshTimer = -1;
}

void DashboardPage::layout(int32_t width, int32_t height)
{
    MainPage::layout(width, height);
    // The Back button stands for a page that is ready: a layout arriving earlier in onCreate,
    // before there is a client area for the grid, places nothing.
    if (m_backButton)
        arrangeCells();
}

void DashboardPage::onTimer(int32_t timerId)
{
    // The -1 means that no timer runs, so an id of -1 must not match it.
    if (timerId == m_refreshTimer && timerId != -1) {
        repaint();
        return;
    }
    MainPage::onTimer(timerId);
}

void DashboardPage::repaint()
{
    // The units are refreshed first so that the requested redraw starts from the current ones.
    m_units.refresh();
    if (os::Application* application = os::Application::instance())
        application->requestRedraw(false);
}

// The form is saved at once, so the page opens in it next time.
void DashboardPage::setBig(bool big)
{
    m_big = big;
    m_context.settings.BigGauges.set(big);
    arrangeCells();
    repaint();
}

// Action 0 selects the big form and 1 the small one; anything else is reported as not handled.
bool DashboardPage::doPageAction(int32_t action)
{
    if (action != 0 && action != 1)
        return false;
    setBig(action == 0);
    return true;
}

void DashboardPage::drawPage(os::Canvas&) {}

// The index is stored before the menu opens, since both the menu and its command handler read it.
// An empty cell becomes the selected one but opens no menu.
void DashboardPage::tapCell(uint32_t index)
{
    if (index >= m_cells.size())
        return;
    m_selectedCell = index;
    if (m_cells[index]->field)
        openGaugeMenu();
}

void DashboardPage::onNotify(ui::Control* sender, const ui::ControlNotification& notification)
{
    MainPage::onNotify(sender, notification);
    if (notification.code != clickedCode || !sender)
        return;
    if (sender == m_mapButton) {
        closeNoResult();
        return;
    }
    if (sender == m_backButton) {
        closeWithBack();
        return;
    }
    // The position in m_cells is the index that tapCell expects, so the list is searched for the
    // sender.
    for (uint32_t i = 0; i < m_cells.size(); ++i) {
        if (m_cells[i] == sender) {
            tapCell(i);
            return;
        }
    }
}

// Needs a valid m_selectedCell, which tapCell has checked. The menu offers only the form not in
// use, and its commands arrive in onMenuCommand. It is a local object, so it lives only as long as
// runMenu.
void DashboardPage::openGaugeMenu()
{
    ui::PopupMenu menu(*this, translatedCaption(u"Gauges"), menuCloseCommand, true);
    addGaugeMenu(m_cells[m_selectedCell]->field, menu);
    if (m_big)
        mapmenus::addPopupItem(menu, u"Small dashboard", u"sm_small_gauges.png", u"sm_small_gauges_p.png",
                               u"sm_small_gauges.png", switchSizeCommand, false);
    else
        mapmenus::addPopupItem(menu, u"Big dashboard", u"sm_big_gauges.png", u"sm_big_gauges_p.png",
                               u"sm_big_gauges.png", switchSizeCommand, false);
    m_dialogs.runMenu(menu);
}

void DashboardPage::onMenuCommand(uint16_t command, uint8_t& close)
{
    close = 1;
    // The index is checked again, as the list may have changed since the tap; a null cell makes
    // select and reset do nothing to a field.
    GaugeTile* cell = m_selectedCell < m_cells.size() ? m_cells[m_selectedCell] : nullptr;
    switch (command) {
    case selectGaugeCommand: {
        if (!cell)
            return;
        // The dialog works on a copy, so a cancelled choice leaves the cell alone. A null result
        // is ignored too: a cell cannot be emptied from here.
        DataField* field = cell->field;
        bool goToMap = false;
        if (m_dialogs.chooseField(field, goToMap) && field) {
            cell->field = field;
            m_context.settings.Gauges.set(m_selectedCell, idOf(field));
            repaint();
        }
        // Obeyed even when no field was chosen, since the dialog reports the two separately.
        if (goToMap)
            Window::close(0);
        return;
    }
    case resetGaugeCommand:
        if (cell && cell->field && cell->field->resettable() && cell->field->provider())
            cell->field->provider()->reset();
        repaint();
        return;
    case resetAllGaugesCommand:
        if (m_dialogs.resetAllFields())
            repaint();
        return;
    case defaultGaugesCommand:
        if (!m_dialogs.confirm(u"Do you really want to revert to default fields?"))
            return;
        {
            // The inner block ends the batch, and so saves, before the repaint below.
            SettingsBatch batch;
            resetCells();
            // A grid of 6 x 6 has 36 places, so four cells follow the 32 defaults: speed,
            // maxspeed, time and odometer again.
            if (m_columns * uint64_t(m_rows) > m_cells.size())
                addCells(uint32_t(std::min<uint64_t>(uint64_t(m_columns) * m_rows, StringListSetting::maxElements)));
            // Called directly because the grid size is unchanged: arrangeCells would return early
            // and leave the new tiles parked.
            placeCells();
        }
        repaint();
        return;
    case switchSizeCommand:
        setBig(!m_big);
        return;
    default:
        return;
    }
}

namespace {

// The overlays of the pages' map screen; plates that show nothing without one.
MapOverlaySource& routePageOverlays(MapOverlaySource* given, const MainPageState& state)
{
    // Given overlays come first, then those of the map screen, then the empty source. One of them
    // is always returned, so m_overlays is never null and is used unchecked.
    if (given)
        return *given;
    if (MapScreen* screen = state.mapScreen)
        return screen->overlaySource();
    return MapOverlaySource::empty();
}

}  // namespace

MainRoutePage::MainRoutePage(const screens::PageContext& context, MainPageState& state, uint32_t returnCommand,
                             GpsHub* hub)
    : MainRoutePage(context, state, returnCommand, hub, static_cast<GaugePageDialogs*>(nullptr), nullptr)
{
}

MainRoutePage::MainRoutePage(const screens::PageContext& context, MainPageState& state, uint32_t returnCommand,
                             GpsHub* hub, GaugePageDialogs& dialogs, MapOverlaySource* overlays)
    : MainRoutePage(context, state, returnCommand, hub, &dialogs, overlays)
{
}

// The own dialogs are built before m_dialogs, which may name them.
MainRoutePage::MainRoutePage(const screens::PageContext& context, MainPageState& state, uint32_t returnCommand,
                             GpsHub* hub, GaugePageDialogs* dialogs, MapOverlaySource* overlays)
    : MapPage(context.settings, state, MainPageState::routePage, translatedCaption(u"Route"))
    , m_context(context)
    , m_modalDialogs(context)
    , m_hub(hub)
    , m_overlays(&routePageOverlays(overlays, state))
    , m_dialogs(dialogs ? *dialogs : m_modalDialogs)
    , m_drawing(m_units)
{
    setReturnCommand(returnCommand);
}

MainRoutePage::~MainRoutePage() = default;

// Once the pointer is null, onNotify no longer asks the model for its stop button.
void MainRoutePage::onClose()
{
    MapPage::onClose();
    // The list view owns the model and goes with the page.
    m_routeModel = nullptr;
}

// The tiles must already exist, as only their fields are set. A missing entry takes the default of
// its own index, for example eta_final for entry 2, and that default is not written back.
void MainRoutePage::loadGauges()
{
    StringListSetting& gauges = m_context.settings.RPGauges;
    for (uint32_t k = 0; k < cellCount; ++k) {
        const os::String id = gauges.get(k, os::String(defaultRoutePageFields[k]));
        m_cells[k]->field = findDataField(id.c_str());
    }
}

// Builds one column on the root: street bar in row 0, manoeuvre with gauges in row 1, rules in row
// 2 and the list in row 3. The button row is a separate grid aligned to the bottom.
void MainRoutePage::onCreate()
{
    MapPage::onCreate();
    const int32_t s = styleLogPixel();
    auto* main = new ui::GridLayout(root(), 2 * s, 0, ui::Align::FillBoth);
    // The street of the next turn above, the next manoeuvre beside the four cells below it.
    m_topBar = new TopInfoBar(main, cache(), *m_overlays);
    ui::GridLayout::addChild(main, m_topBar, 0, 0);
    // The row is as high as the manoeuvre's picture; the four cells share what the
    // manoeuvre leaves of it.
    auto* holder = new ui::Control(main, ui::Align::FillWidth | ui::Align::Top);
    holder->setBounds(gfx::Point{}, ui::pictureSize(cache(), namedImage(NamedImage::mb_maneuver_gauge)));
    ui::GridLayout::addChild(main, holder, 0, 1);
    auto* middle = new ui::GridLayout(holder, 2 * s, 0, ui::Align::FillBoth);
    m_maneuver = new ManeuverPanel(middle, cache(), m_context.settings, *m_overlays);
    m_maneuver->setAlignment(ui::Align::Top | ui::Align::Left);
    ui::GridLayout::addChild(middle, m_maneuver, 0, 0);
    m_gaugeGrid = new ui::GridLayout(middle, 0, 0, ui::Align::FillBoth);
    ui::GridLayout::addChild(middle, m_gaugeGrid, 1, 0);
    for (uint32_t k = 0; k < cellCount; ++k) {
        m_cells[k] = new GaugeTile(nullptr, m_drawing);
        m_cells[k]->layout = 1;
        m_cells[k]->setAlignment(ui::Align::FillBoth);
        // Column is k % 2 and row is k / 2, so cell 2 starts the second row and cell 3 ends it.
        ui::GridLayout::addChild(m_gaugeGrid, m_cells[k], k % 2, (k / 2) % 2);
    }
    loadGauges();
    // Two rules, light over dark, between the gauges and the list.
    auto* rules = new ui::GridLayout(main, 0, 0, ui::Align::FillWidth | ui::Align::Top);
    ui::GridLayout::addChild(main, rules, 0, 2);
    uint32_t ruleRow = 0;
    // The order of this list is the order on screen, light in row 0 and dark in row 1. Each rule
    // is one scaled unit high and gets its width from FillWidth.
    for (uint32_t colour : {lightRuleColour, darkRuleColour}) {
        auto* rule = new ui::ColourTile(rules, colour, false);
        rule->setAlignment(ui::Align::FillWidth | ui::Align::Top);
        rule->setBounds(gfx::Point{}, ui::ControlSize{0, s});
        ui::GridLayout::addChild(rules, rule, 0, ruleRow++);
    }
    // The model is made first because the list takes it over. The row painter set below belongs to
    // the model as well, so it must not be used after the list is gone.
    m_routeModel = new routes::RoutePointsModel(cache(), m_context.settings, *m_overlays, m_hub);
    m_routeList =
        new ui::ListView(main, ui::ScrollViewContext{cache(), this, nullptr, true}, m_routeModel, false, true);
    m_routeList->setPainter(&m_routeModel->widgetRow());
    m_routeList->setAlignment(ui::Align::FillBoth);
    ui::GridLayout::addChild(main, m_routeList, 0, 3);
    auto* bottom = new ui::GridLayout(root(), 0, 0, ui::Align::FillWidth | ui::Align::Bottom);
    const ImageKey& backPressed = namedImage(NamedImage::bm_back_p);
    const ImageKey& mapPressed = namedImage(NamedImage::bm_map_p);
    m_backButton = new ui::Button(bottom, cache(), translatedCaption(u"Back"), namedImage(NamedImage::bm_back),
                                  &backPressed, 0);
    m_mapButtonControl = new ui::Button(bottom, cache(), translatedCaption(u"Map"), namedImage(NamedImage::bm_map),
                                        &mapPressed, 0);
    m_bottomBar = new BottomInfoBar(bottom, cache(), m_context.settings, *m_overlays);
    ui::GridLayout::addChild(bottom, m_backButton, 0, 0);
    ui::GridLayout::addChild(bottom, m_bottomBar, 1, 0);
    ui::GridLayout::addChild(bottom, m_mapButtonControl, 2, 0);
    // The numbers run from the list to Back to Map; the gauge cells are not registered here.
    registerFocusable(m_routeList, 0);
    registerFocusable(m_backButton, 1);
    registerFocusable(m_mapButtonControl, 2);
    setFocus(m_routeList);
    if (root())
        root()->layout();
}

// The closing message is consumed here and ends the page without a result; other messages go on to
// the base.
bool MainRoutePage::onMessage(int32_t id, uintptr_t payload)
{
    if (id == routeClosingMessage) {
        closeNoResult();
        return true;
    }
    return MapPage::onMessage(id, payload);
}

// The code is the high byte of the command. Cancel and back skip MapPage and go straight to
// MainPage, so 0x0800 is handled there while the rest takes the usual way.
bool MainRoutePage::onCommand(uint16_t command)
{
    const uint8_t code = uint8_t(command >> 8);
    if (code == cancelCommandCode || code == backCommandCode)
        return MainPage::onCommand(command);
    return MapPage::onCommand(command);
}

void MainRoutePage::drawPage(os::Canvas&) {}

void MainRoutePage::tapCell(uint32_t index)
{
    if (index >= cellCount)
        return;
    m_selectedCell = index;
    if (m_cells[index]->field)
        openGaugeMenu();
}

// There is no size entry as on the dashboard, since these four cells keep the small form.
void MainRoutePage::openGaugeMenu()
{
    ui::PopupMenu menu(*this, translatedCaption(u"Gauges"), menuCloseCommand, true);
    addGaugeMenu(m_cells[m_selectedCell]->field, menu);
    m_dialogs.runMenu(menu);
}

void MainRoutePage::onNotify(ui::Control* sender, const ui::ControlNotification& notification)
{
    MapPage::onNotify(sender, notification);
    if (notification.code != clickedCode || !sender)
        return;
    if (sender == m_mapButtonControl) {
        closeNoResult();
        return;
    }
    if (sender == m_backButton) {
        closeWithBack();
        return;
    }
    // The route widget's stop button ends the route (or the route demo) and goes back to
    // the map.
    if (m_routeModel && sender == m_routeModel->stopButton()) {
        m_overlays->stopRoute();
        closeWithBack();
        return;
    }
    for (uint32_t k = 0; k < cellCount; ++k) {
        if (m_cells[k] == sender) {
            tapCell(k);
            return;
        }
    }
}

void MainRoutePage::onMenuCommand(uint16_t command, uint8_t& close)
{
    // Only commands 1 to 4 belong to the gauges here. Command 0 and those above 4,
    // switchSizeCommand among them, go to the map page, which then decides about close.
    if (command > defaultGaugesCommand || command == 0) {
        MapPage::onMenuCommand(command, close);
        return;
    }
    close = 1;
    // The modulo keeps the index within the four tiles, so cell is not null once the page is
    // built.
    GaugeTile* cell = m_cells[m_selectedCell % cellCount];
    StringListSetting& gauges = m_context.settings.RPGauges;
    switch (command) {
    case selectGaugeCommand: {
        DataField* field = cell->field;
        bool goToMap = false;
        if (m_dialogs.chooseField(field, goToMap) && field) {
            cell->field = field;
            gauges.set(m_selectedCell, idOf(field));
        }
        if (goToMap)
            Window::close(0);
        break;
    }
    case resetGaugeCommand:
        if (cell->field && cell->field->resettable() && cell->field->provider())
            cell->field->provider()->reset();
        break;
    case resetAllGaugesCommand:
        m_dialogs.resetAllFields();
        break;
    case defaultGaugesCommand:
        // A refusal leaves at once, without the refresh at the end.
        if (!m_dialogs.confirm(u"Do you really want to revert to default fields?"))
            return;
        // The tiles stay and only their fields change, so no grid has to be rebuilt as on the
        // dashboard.
        for (uint32_t k = 0; k < cellCount; ++k) {
            m_cells[k]->field = findDataField(defaultRoutePageFields[k]);
            gauges.set(k, os::String(defaultRoutePageFields[k]));
        }
        break;
    }
    // Reached after a select, a reset or accepted defaults, also when the choice was cancelled.
    m_units.refresh();
    if (os::Application* application = os::Application::instance())
        application->requestRedraw(false);
}

}  // namespace gauges
