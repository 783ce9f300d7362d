/*
 * Runs the waypoint list screen, either for browsing and editing or, in select mode, for picking
 * one waypoint. Row taps arrive through the list's notifications, while the edit, delete and arrow
 * parts of a row arrive through the row painter, which forwards them to the screen. After a change
 * to the store the handlers note it, refresh the panel and then update the buttons; the button
 * states depend on the refreshed row count. The selected waypoint is a borrowed pointer that has
 * to be taken again when rows change, since it is also the result of a pick.
 */
#include "screens/places/WaypointsScreen.h"

#include "screens/places/WaypointExchange.h"

#include "exchange/WaypointStore.h"
#include "map/MapTypes.h"
#include "map/PlaceRecord.h"
#include "os/text/DateTime.h"
#include "os/text/Translator.h"
#include "render/overlays/OverlaySources.h"
#include "screens/map/MapScreen.h"
#include "screens/places/ObjectPropertiesPage.h"
#include "screens/places/PlaceServices.h"
#include "screens/places/WaypointDialog.h"
#include "screens/places/WaypointListModel.h"
#include "screens/search/PlaceLists.h"
#include "screens/search/RememberedPlaces.h"
#include "skin/images/ImageNameRegistry.h"
#include "ui/controls/ControlEvent.h"
#include "ui/controls/ValueNotification.h"
#include "ui/layout/GridLayout.h"
#include "ui/lists/ListView.h"
#include "ui/screen/CommandButton.h"
#include "ui/widgets/Button.h"

#include <vector>

namespace places {

namespace {

// The place kind of a waypoint in place lists.
constexpr uint32_t waypointPlaceKind = 4;
// How many places around a waypoint its properties page shows.
constexpr uint32_t placesAroundWaypoint = 10;

os::String waypointsText(const char16_t* text)
{
    return os::Translator::instance().translate(text);
}

}  // namespace

// The search panel.

WaypointSearchPanel::WaypointSearchPanel(ui::Control* parent, ImageCache& cache, WaypointListModel* model)
    : ui::ListSearchPanel(parent, cache, model, *model)
    , m_waypoints(*model)
{
    applyFilter();
}

void WaypointSearchPanel::applyFilter()
{
    const SearchResultInfo* info = computeResults();
    applyAllowedCharacters(info, false);
    showResultText(m_pattern, info);
}

void WaypointSearchPanel::onPatternChanged(ui::ControlEvent* event)
{
    // Without an event there is nobody to notify, but the filter and layout are still brought up
    // to date.
    if (event)
        event->attach(new ui::ControlNotification(patternChangedNotification, this));
    applyFilter();
    layout();
}

// Callers run this after changing the store and read the model's item count afterwards; before it,
// the count still describes the old rows.
void WaypointSearchPanel::refresh()
{
    applyFilter();
    m_list->appendNewItems();
    updateCounter();
}

void WaypointSearchPanel::showKeyboard(bool automatic)
{
    SearchResultInfo& info = m_waypoints.searchInfo();
    // When the typed pattern finds nothing, its own letters are added as a fragment, so the result
    // text and allowed characters are worked out with the typed text included. The list is
    // normalised again because the fragment was appended at the end.
    if (m_waypoints.itemCount() == 0 && !m_pattern.isEmpty()) {
        info.fragments.push_back(m_pattern.firstLetters());
        info.normalise();
    }
    applyAllowedCharacters(&info, false);
    showResultText(m_pattern, &info);
    SearchPanel::showKeyboard(automatic);
}

// The row painter.

WaypointRowPainter::WaypointRowPainter(WaypointsScreen& screen, ImageCache& cache)
    : ui::ArrowRowPainter(cache, true)
    , m_screen(screen)
{
}

void WaypointRowPainter::onEdit(int32_t row)
{
    m_screen.editAt(row);
}

bool WaypointRowPainter::onDelete(int32_t row)
{
    return m_screen.deleteAt(row);
}

// The arrow does not do what a tap on the row does: outside select mode it opens the properties
// page with the places around the waypoint, while a tap opens the route page.
void WaypointRowPainter::onArrow(int32_t row)
{
    m_screen.itemChosen(row);
}

// The screen.

WaypointsScreen::WaypointsScreen(const screens::PageContext& page, bool selectMode)
    : SearchResultsPage(waypointsText(u"Waypoints"), 0)
    , m_page(page)
    , m_selectMode(selectMode)
    , m_painter(*this, cache())
{
    auto* grid = new ui::GridLayout(client(), 0, 0, ui::Align::FillBoth);
    m_model = new WaypointListModel(cache(), m_page.waypoints);
    // The same painter serves the model and, below, the list; the destructor has to detach it from
    // both.
    m_model->setRowPainter(&m_painter);
    m_panel = new WaypointSearchPanel(nullptr, cache(), m_model);
    m_panel->list()->setPainter(&m_painter);
    ui::GridLayout::addChild(grid, m_panel, 0, 0, 1, 1, true);

    createClientArea(false, false);
    m_addButton = addSoftButton(waypointsText(u"Add waypoint"), namedImage(NamedImage::bm_wp_add),
                                namedImage(NamedImage::bm_wp_add_p), nullptr, addCommand);
    m_exportButton = addSoftButton(waypointsText(u"Export"), namedImage(NamedImage::bm_wp_export),
                                   namedImage(NamedImage::bm_wp_export_p), &namedImage(NamedImage::bm_wp_export_d),
                                   exportCommand);
    m_importButton = addSoftButton(waypointsText(u"Import"), namedImage(NamedImage::bm_wp_import),
                                   namedImage(NamedImage::bm_wp_import_p), nullptr, importCommand);
    m_backButton = addBackOrCancelButton(true);
    m_editButton = addMapOrOkButton(true);
    m_editButton->setCaption(waypointsText(u"Edit"));
    int32_t position = 0;
    // This order is the focus order: back 0, edit 1, add 2, export 3, import 4. A button that was
    // not created takes no number, so the later ones move up without a gap.
    for (ui::Control* control : {static_cast<ui::Control*>(m_backButton), static_cast<ui::Control*>(m_editButton),
                                 static_cast<ui::Control*>(m_addButton), static_cast<ui::Control*>(m_exportButton),
                                 static_cast<ui::Control*>(m_importButton)})
        if (control)
            registerFocusable(control, position++);

    m_panel->showList(false);
    m_panel->setPageListener(this);
    updateButtons();
    rememberCurrent();
}

WaypointsScreen::~WaypointsScreen()
{
    // The painter goes before the list and the model that call it.
    m_panel->setPageListener(nullptr);
    m_panel->list()->setPainter(nullptr);
    m_model->setRowPainter(nullptr);
}

ui::ListView* WaypointsScreen::activeList()
{
    return m_panel->list();
}

// The two values answer different questions: dialogResult 1 tells pickWaypoint that a choice was
// made, while closeValue is 0 for an ordinary end and unwindCloseValue when a page opened from the
// edit dialog closed it from outside.
void WaypointsScreen::closeWith(int32_t dialogResult, int32_t closeValue)
{
    setDialogResult(dialogResult);
    close(closeValue);
}

void WaypointsScreen::onBack()
{
    m_selected = nullptr;
    closeWith(0, 0);
}

void WaypointsScreen::redrawMap()
{
    MapScreen::requestRedraw(false);
}

void WaypointsScreen::exportFile()
{
    exportWaypointFile();
}

bool WaypointsScreen::importFile()
{
    return importWaypointFile(m_page.waypoints);
}

void WaypointsScreen::noteChange()
{
    if (!m_changed)
        redrawMap();
    m_changed = true;
}

// Becomes null when the list is empty, because waypointAt rejects index 0 without rows.
void WaypointsScreen::rememberCurrent()
{
    m_selected = m_model->waypointAt(m_model->selectedIndex());
}

void WaypointsScreen::updateButtons()
{
    // Counts the rows the pattern lets through, so a search without matches disables these buttons
    // too. Add and Import stay enabled, as they can fill an empty list.
    const bool empty = m_model->itemCount() == 0;
    if (m_editButton)
        m_editButton->setDisabled(empty);
    if (m_exportButton)
        m_exportButton->setDisabled(empty);
}

void WaypointsScreen::showSelected()
{
    if (m_selectMode)
        return;
    if (const Waypoint* waypoint = m_model->waypointAt(m_model->selectedIndex()))
        search::showWaypointRoutePage(m_page, *waypoint);
}

void WaypointsScreen::itemChosen(int32_t row)
{
    Waypoint* waypoint = m_model->waypointAt(row);
    if (!waypoint)
        return;
    if (m_selectMode) {
        m_selected = waypoint;
        closeWith(1, 0);
        return;
    }
    PlaceRecord place;
    place.kind = waypointPlaceKind;
    // Keeps the low 14 bits of the type: 0x805A becomes 0x005A.
    place.typeCode = uint16_t(waypoint->type() & 0x3FFF);
    place.position = waypoint->position;
    place.firstPoint = waypoint->position;
    place.name = waypoint->name;
    place.description = waypoint->description;
    // The record refers back to the store's waypoint and does not own it.
    place.creatorRecord = waypoint;
    std::vector<PlaceRecord> around;
    search::findPlacesAround(m_page.settings, m_page.overlays.globalMap(), place, placesAroundWaypoint,
                             around);
    showObjectProperties(m_page, around, waypoint->position, 0, nullptr);
}

void WaypointsScreen::setEditMode(bool on)
{
    // Edit mode works on rows, so the keyboard page gives way to the list. The reverse holds in
    // onKeyboardShown, which ends edit mode; switching off does not call showList, so the two
    // cannot call each other in a loop.
    if (on)
        m_panel->showList(false);
    m_painter.setEditMode(on);
    m_model->setEditMode(on);
    if (m_editButton)
        m_editButton->setCaption(waypointsText(on ? u"Done" : u"Edit"));
    // Several handlers switch edit mode off without asking whether it was on; comparing before the
    // assignment spares them a needless layout.
    const bool changedMode = m_editMode != on;
    m_editMode = on;
    if (changedMode)
        if (ui::Control* top = root())
            top->layout();
}

void WaypointsScreen::editAt(int32_t row)
{
    Waypoint* waypoint = m_model->waypointAt(row);
    if (!waypoint)
        return;
    bool unwound = false;
    const bool accepted = editWaypoint(m_page, *waypoint, &unwound, true);
    // Deleting from the dialog is no acceptance, but the row must go all the same.
    if (accepted || waypoint->isHidden()) {
        noteChange();
        m_panel->refresh();
        // With no rows left updateButtons disables the Edit button, which is also the Done button.
        // Leaving edit mode first keeps the user from being stuck in it.
        if (m_model->itemCount() == 0)
            setEditMode(false);
        updateButtons();
    }
    // Closing comes last, after the list and buttons reflect the edit.
    if (unwound)
        closeWith(1, unwindCloseValue);
}

bool WaypointsScreen::deleteAt(int32_t row)
{
    Waypoint* waypoint = m_model->waypointAt(row);
    // Passes false for ask, so the row goes without a question. The waypoint is hidden, not
    // destroyed, and the pointer stays usable.
    if (!waypoint || !deleteWaypoint(m_page.waypoints, *waypoint, false))
        return false;
    noteChange();
    m_panel->refresh();
    if (m_model->itemCount() == 0)
        setEditMode(false);
    updateButtons();
    // The remembered pointer may be the waypoint just hidden, so it is taken again from the
    // refreshed rows.
    rememberCurrent();
    if (ui::Control* top = root())
        top->layout();
    return true;
}

void WaypointsScreen::onAddWaypoint()
{
    setEditMode(false);
    // Read before the dialog adds anything, to recognise the first row appearing. The count is
    // checked again after the refresh, because the new name may not match the typed pattern and
    // the list may still be empty.
    const bool wasEmpty = m_model->itemCount() == 0;
    const gfx::Point point = placeServices().referencePoint();
    if (createWaypointAt(m_page, point, os::DateTime::now(true), 0.0f, false)) {
        noteChange();
        m_panel->refresh();
        if (wasEmpty && m_model->itemCount() != 0 && !m_panel->isKeyboardPageShown())
            setFocus(m_panel->list());
        rememberCurrent();
    }
    updateButtons();
}

void WaypointsScreen::importWaypoints()
{
    setEditMode(false);
    if (!importFile())
        return;
    noteChange();
    // The import leaves saving to its caller, unlike createWaypointAt, which saves the store
    // itself. An import that failed halfway also gets here if records were handed over, so those
    // are saved too.
    saveWaypoints(m_page.waypoints);
    m_panel->refresh();
    m_panel->list()->scrollToCurrent();
    rememberCurrent();
    updateButtons();
}

void WaypointsScreen::onSoftButton(uint16_t command)
{
    switch (command) {
    case addCommand:
        onAddWaypoint();
        return;
    case exportCommand:
        setEditMode(false);
        exportFile();
        return;
    case importCommand:
        importWaypoints();
        return;
    default:
        return;
    }
}

void WaypointsScreen::onMenuCommand(uint16_t command, uint8_t& close)
{
    // A menu entry runs the same handler as its soft button. The menu is told to close even for a
    // command the handler ignores.
    onSoftButton(command);
    close = 1;
}

void WaypointsScreen::onKeyboardShown(bool shown)
{
    if (shown)
        setEditMode(false);
    setClientHidden(shown);
}

void WaypointsScreen::onNotify(ui::Control* sender, const ui::ControlNotification& notification)
{
    SearchResultsPage::onNotify(sender, notification);
    // The buttons may be null, and a null sender would compare equal to a missing back button and
    // close the screen.
    if (!sender)
        return;
    if (notification.code == ui::ControlNotification::clicked) {
        if (sender == m_backButton)
            onBack();
        else if (sender == m_editButton)
            setEditMode(!m_editMode);
        return;
    }
    if (sender != m_panel->list())
        return;
    if (notification.code == ui::ListView::selectionChanged) {
        rememberCurrent();
        return;
    }
    if (notification.code != ui::ListView::itemChosen)
        return;
    rememberCurrent();
    // From the keyboard page a chosen item just brings the list forward, so the route page or the
    // pick needs another choice there. In select mode the screen closes with 1 only if a waypoint
    // is remembered.
    if (m_panel->isKeyboardPageShown()) {
        m_panel->showList(false);
    } else if (!m_selectMode) {
        showSelected();
    } else if (m_selected) {
        closeWith(1, 0);
    }
}

// The entry points.

void showWaypointsScreen(const screens::PageContext& page, bool* unwound)
{
    // Cleared before the modal run so the caller's flag holds a defined value while the screen is
    // open.
    if (unwound)
        *unwound = false;
    WaypointsScreen screen(page, false);
    page.modal.runModal(screen);
    if (unwound)
        *unwound = screen.result() != 0;
}

Waypoint* pickWaypoint(const screens::PageContext& page)
{
    WaypointsScreen screen(page, true);
    page.modal.runModal(screen);
    // The screen is destroyed on return, but the waypoint belongs to the store, so the pointer
    // outlives it. Going back gives a dialog result of 0 and therefore null.
    return screen.dialogResult() == 1 ? screen.selectedWaypoint() : nullptr;
}

}  // namespace places
