/*
 * Shows the remembered places or the favourites as a list whose rows can be opened, picked,
 * deleted or cleared. The list model holds entries loaded from the store; deleting and clearing
 * change the store first and then reload the model, so that rows and stored entries stay in step.
 * One painter, owned by the page, serves both the model and the list view and passes its arrow and
 * delete actions back to the page. The action menu only records a choice, which the page carries
 * out once the menu is gone.
 */
#include "screens/search/HistoryPage.h"

#include "gps/UnitOptions.h"
#include "gps/ValueFormat.h"
#include "os/sys/ApplicationLink.h"
#include "os/text/Translator.h"
#include "render/geometry/GroundGeometry.h"
#include "render/view/MapView.h"
#include "exchange/WaypointStore.h"
#include "map/PlaceRecord.h"
#include "render/overlays/OverlaySources.h"
#include "screens/places/ObjectPropertiesPage.h"
#include "screens/search/PlaceLists.h"
#include "search/PlaceOpeners.h"
#include "screens/search/RememberedPlaces.h"
#include "search/HistoryStore.h"
#include "search/PoiTypeMatcher.h"
#include "skin/SkinStyle.h"
#include "skin/text/TextLayout.h"
#include "ui/MessageBox.h"
#include "ui/controls/ValueNotification.h"
#include "ui/layout/GridLayout.h"
#include "ui/lists/ListView.h"
#include "ui/lists/RowDrawing.h"
#include "ui/menus/PopupMenu.h"
#include "skin/images/ImageNameRegistry.h"
#include "ui/widgets/Button.h"

#include <algorithm>

namespace search {

namespace {

os::String historyText(const char16_t* text)
{
    return os::Translator::instance().translate(text);
}

// The first row of the list whose entry is the same place; -1 when it is gone.
int32_t rowOfEntry(const HistoryItemList& list, const HistoryItem& item)
{
    for (uint32_t i = 0; i < list.size(); ++i)
        if (HistoryItem::sameEntry(list.at(i), item))
            return int32_t(i);
    return -1;
}

}  // namespace

// The model.

HistoryListModel::HistoryListModel(ImageCache& cache, HistoryStore* store, bool favourites)
    : ui::ListModel(cache, false)
    , m_store(store)
    , m_favourites(favourites)
    , m_layout(new TextLayout())
{
    // Distances are measured from the map's centre as it was when the model was built; reload does
    // not take it again.
    const MapView& view = globalMapView();
    m_reference = view.screenToMap(view.centerPixel());
    reload();
}

HistoryListModel::~HistoryListModel() = default;

// Without a store the list just becomes empty. A selection past the end moves to the last row:
// with rows 0 to 4 and row 4 selected, deleting one leaves a count of 4, so the selection becomes
// 3. When nothing is left it becomes -1, for which itemAt returns null.
void HistoryListModel::reload()
{
    m_items.clear();
    if (m_store)
        m_store->loadList(m_items, m_favourites);
    const int32_t count = itemCount();
    if (selectedIndex() >= count)
        setSelectedIndex(count - 1);
}

// Favourites count at most favouritesShown rows even if more were loaded. itemAt and distanceText
// check against this count, not against the size of m_items.
int32_t HistoryListModel::itemCount() const
{
    const uint32_t size = m_items.size();
    return int32_t(m_favourites ? std::min(size, favouritesShown) : size);
}

// The pointer leads into m_items, so it must not be used after reload; callers that need the entry
// for longer clone it.
HistoryItem* HistoryListModel::itemAt(int32_t row)
{
    if (row < 0 || row >= itemCount())
        return nullptr;
    return &m_items.at(uint32_t(row));
}

// The text stays empty for a row out of range, for the armed row and, in edit mode, for the
// painter's active row.
os::String HistoryListModel::distanceText(int32_t row) const
{
    if (row < 0 || row >= itemCount() || row == m_armed)
        return os::String();
    if (m_editPainter && m_editPainter->isEditMode() && row == m_editPainter->activeRow())
        return os::String();
    UnitOptions units;
    units.refresh();
    return formatDistance(greatCircleDistance(m_reference, m_items.at(uint32_t(row)).position), units);
}

int32_t HistoryListModel::contentHeight() const
{
    return ui::ListModel::baseRowHeight();
}

void HistoryListModel::paintRowContent(os::Canvas* canvas, gfx::Rect& rect, bool measureOnly)
{
    if (measureOnly) {
        // The sum is formed in 64 bits and capped, so a row far down cannot overflow: minY
        // 2147483600 with a height of 60 gives 2147483660, stored as 2147483647. Measuring needs
        // neither canvas nor item, hence its place before those checks.
        rect.maxY = int32_t(std::min<int64_t>(int64_t(rect.minY) + contentHeight(), INT32_MAX));
        return;
    }
    HistoryItem* item = itemAt(currentRow());
    if (!canvas || !item)
        return;
    ui::drawTypeIconRow(*canvas, rect, item->type, item->name, item->description, distanceText(currentRow()),
                        *m_layout, rowBox(), 3);
}

// The row painter.

HistoryRowPainter::HistoryRowPainter(HistoryPage& page, ImageCache& cache)
    : ui::ArrowRowPainter(cache, false)
    , m_page(page)
{
}

// Deletes at once, without the question that deleteCurrent asks.
bool HistoryRowPainter::onDelete(int32_t row)
{
    m_page.deleteRow(row);
    return true;
}

void HistoryRowPainter::onArrow(int32_t row)
{
    m_page.openRow(row);
}

// The page.

HistoryPage::HistoryPage(const screens::PageContext& context, HistoryStore* store, bool favourites, bool selectMode)
    : SearchResultsPage(historyText(favourites ? u"Favorites" : u"History"), 1)
    , m_context(context)
    , m_store(store)
    , m_favourites(favourites)
    , m_selectMode(selectMode)
    , m_painter(*this, cache())
{
    auto* grid = new ui::GridLayout(client(), 0, 0, ui::Align::FillBoth);
    m_model = new HistoryListModel(cache(), store, favourites);
    // The painter is set on the model twice because distanceText asks the edit painter for the
    // edit mode and the active row.
    m_model->setRowPainter(&m_painter);
    m_model->setEditPainter(&m_painter);
    m_list = new ui::ListView(grid, ui::ScrollViewContext{cache()}, m_model, true, true);
    m_list->setPainter(&m_painter);
    m_list->setShowFocusMark(false);
    ui::GridLayout::addChild(grid, m_list, 0, 0);
    createClientArea(false, false);
    m_backButton = addBackOrCancelButton(true);
    m_editButton = addMapOrOkButton(true);
    m_editButton->setCaption(historyText(u"Edit"));
    m_editButton->setDisabled(m_model->itemCount() == 0);
    registerFocusable(m_list, 0);
    registerFocusable(m_backButton, 1);
    registerFocusable(m_editButton, 2);
    updateAcceptBlock();
}

HistoryPage::~HistoryPage()
{
    // The painter goes before the list and the model that call it.
    m_list->setPainter(nullptr);
    m_model->setRowPainter(nullptr);
    m_model->setEditPainter(nullptr);
}

// Only select mode can block accepting, and only while no valid row is selected; otherwise the
// flag is false even for an empty list.
void HistoryPage::updateAcceptBlock()
{
    m_acceptBlocked = m_selectMode && m_model->itemAt(m_model->selectedIndex()) == nullptr;
}

void HistoryPage::onBack()
{
    // runHistoryPage reports result 0 as not unwound.
    setDialogResult(0);
    close(0);
}

void HistoryPage::pick()
{
    const HistoryItem* item = m_model->itemAt(m_model->selectedIndex());
    if (!item)
        return;
    // The page keeps its own copy, because the item belongs to the model's list. Without a valid
    // row the method has already returned and the page stays open.
    m_chosen = item->clone();
    setDialogResult(1);
    close(0);
}

void HistoryPage::accept()
{
    if (m_model->itemAt(m_model->selectedIndex()))
        showSelected();
    if (ui::Control* root = rootControl())
        root->layout();
    os::requestRedraw(false);
}

void HistoryPage::showSelected()
{
    const HistoryItem* item = m_model->itemAt(m_model->selectedIndex());
    if (!item)
        return;
    // The copy keeps the entry valid for as long as the opened place is shown, whatever happens to
    // the model's list meanwhile.
    const os::OwnedPtr<HistoryItem> shown = item->clone();
    // A point of interest opens with its type as the category.
    showHistoryItem(m_context, *shown,
                    shown->kind == 1 ? PoiTypeMatcher::single(shown->type) : os::OwnedPtr<PoiTypeMatcher>());
    // Opening remembers the entry again, which moves it to the front of the file: the page
    // follows, so that its rows stay the file's and a later delete hits the entry shown.
    m_model->reload();
    refreshList();
}

void HistoryPage::refreshList()
{
    m_list->appendNewItems();
    m_list->scrollToCurrent();
    os::requestRedraw(false);
}

// The row number is not used as the index in the store. Both lists are loaded afresh and the entry
// is looked up by sameEntry: if another entry was stored in front meanwhile, the one shown in row
// 2 is found and removed at index 3. If it is no longer stored, nothing is removed, but the model
// still reloads and drops the outdated row.
void HistoryPage::deleteRow(int32_t row)
{
    const HistoryItem* item = m_model->itemAt(row);
    if (!item || !m_store)
        return;
    HistoryItemList history, favourites;
    m_store->load(&history, &favourites);
    HistoryItemList& list = m_favourites ? favourites : history;
    const int32_t stored = rowOfEntry(list, *item);
    if (stored >= 0)
        m_store->removeAt(uint32_t(stored), m_favourites);
    m_model->reload();
    refreshList();
    // An empty list has nothing to edit, so edit mode ends and the Edit button is disabled.
    if (m_model->itemCount() == 0)
        setEditMode(false);
    m_editButton->setDisabled(m_model->itemCount() == 0);
}

bool HistoryPage::confirmDelete(const HistoryItem& item)
{
    return askYesNo(u"Are you sure you want to delete \"%ls\" from the list of objects?", item.name);
}

bool HistoryPage::confirmClear()
{
    return askYesNo(u"Are you sure you want to empty the list of objects?");
}

void HistoryPage::deleteCurrent()
{
    const HistoryItem* item = m_model->itemAt(m_model->selectedIndex());
    if (item && m_store && confirmDelete(*item)) {
        const bool wasEditing = m_editMode;
        const bool disabled = m_editButton->isDisabled();
        // The item pointer is stale from here on, since deleteRow reloads the model; the question
        // needed the name before that.
        deleteRow(m_model->selectedIndex());
        // Deleting through the question leaves the modes and the Edit button as they were.
        m_editMode = wasEditing;
        m_editButton->setDisabled(disabled);
        return;
    }
    refreshList();
}

void HistoryPage::clearList()
{
    if (m_store && confirmClear()) {
        m_store->saveList(HistoryItemList(), m_favourites);
        m_model->reload();
    }
    // No row is armed at -1, as real rows start at 0. This also happens when the user declines.
    m_model->setArmedRow(-1);
    refreshList();
}

// Opens the properties page for the entry and the places around it. Unlike showSelected, it does
// not reload the model afterwards.
void HistoryPage::openRow(int32_t row)
{
    const HistoryItem* item = m_model->itemAt(row);
    if (!item)
        return;
    const os::OwnedPtr<HistoryItem> entry = item->clone();
    // Line for kind 2, area for kinds 3 and 7, a point for every other kind.
    const uint32_t geometryKind = entry->kind == 2 ? 1 : (entry->kind == 3 || entry->kind == 7) ? 2 : 0;
    PlaceRecord place;
    place.kind = addressLevelOfKind(entry->kind);
    place.objectKind = geometryKind;
    place.position = entry->position;
    place.firstPoint = entry->position;
    place.typeCode = entry->type;
    place.name = entry->name;
    place.description = entry->description;
    Map* map = m_context.overlays.globalMap();
    // Declared outside the branch because place.creatorRecord may point to it; it has to live
    // until the search around the place and the properties page have finished.
    Waypoint waypoint;
    if (entry->kind == 1) {
        // Kind 1 has geometryKind 0, so the value passed here is 1. The record already carries the
        // entry's own data before the lookup.
        refindPlace(m_context.settings, map, entry->position, geometryKind + 1, entry->type, entry->name, place);
    } else if (entry->kind == 4) {
        waypoint.setType(entry->type);
        waypoint.name = entry->name;
        waypoint.description = entry->description;
        waypoint.position = entry->position;
        place.creatorRecord = &waypoint;
    }
    std::vector<PlaceRecord> around;
    findPlacesAround(m_context.settings, map, place, 10, around);
    places::showObjectProperties(m_context, around, entry->position, 0, nullptr);
}

void HistoryPage::setEditMode(bool on)
{
    // The page's flag and the painter's must change together: onNotify reads the first to ignore
    // row choices, distanceText the second to blank the active row.
    m_editMode = on;
    m_painter.setEditMode(on);
    m_model->setArmedRow(-1);
    m_editButton->setCaption(historyText(on ? u"Done" : u"Edit"));
    if (ui::Control* root = rootControl())
        root->layout();
}

void HistoryPage::onMenuCommand(uint16_t id)
{
    switch (id) {
    case showCommand:
        showSelected();
        return;
    case deleteCommand:
        deleteCurrent();
        return;
    case clearCommand:
        clearList();
        return;
    default:
        return;
    }
}

// Called while the menu is still open, so it only asks for closing and stores the command;
// showActionMenu runs it later.
void HistoryPage::onMenuCommand(uint16_t command, uint8_t& close)
{
    close = 1;
    m_menuChoice = command;
}

void HistoryPage::showActionMenu()
{
    const bool empty = m_model->itemCount() == 0;
    // Zero means no choice, so a menu dismissed without one leads to no command.
    m_menuChoice = 0;
    {
        ui::PopupMenu menu(*this, historyText(u"Select action"), 0, true);
        menu.addItem(historyText(u"Clear list"), namedImage(NamedImage::sm_delete_all_wp),
                     namedImage(NamedImage::sm_delete_all_wp_p), namedImage(NamedImage::sm_delete_all_wp_d),
                     clearCommand, empty);
        m_context.modal.runModal(menu);
    }
    // The choice is read and reset before the command runs, and the inner block has already
    // destroyed the menu, so the question asked by clearList does not appear over it.
    const uint16_t chosen = m_menuChoice;
    m_menuChoice = 0;
    // A disabled entry cannot be chosen; an empty list has nothing to clear either way.
    if (chosen == clearCommand && empty)
        return;
    if (chosen != 0)
        onMenuCommand(chosen);
}

bool HistoryPage::onCommand(uint16_t command)
{
    // The high byte is the key code and the low byte must not be zero. For 0x1201 the code is
    // 0x12, which opens the menu only if it equals both actionMenuKey and the current soft key
    // command; 0x1200 goes to the base class.
    const uint8_t code = uint8_t(command >> 8);
    if ((command & 0xFF) != 0 && code == actionMenuKey && code == softKeyCommand()) {
        showActionMenu();
        return true;
    }
    return SearchResultsPage::onCommand(command);
}

void HistoryPage::onNotify(ui::Control* sender, const ui::ControlNotification& notification)
{
    // The base class sees each notification first. A chosen row is then ignored in edit mode,
    // picked in select mode and opened otherwise.
    SearchResultsPage::onNotify(sender, notification);
    if (notification.code == ui::ListView::itemChosen && sender == m_list) {
        if (m_editMode)
            return;
        if (m_selectMode)
            pick();
        else
            accept();
        return;
    }
    if (notification.code != ui::ControlNotification::clicked || !sender)
        return;
    if (sender == m_editButton)
        setEditMode(!m_editMode);
    else if (sender == m_backButton)
        onBack();
    // Reached after a click from any sender; a chosen row returns earlier.
    updateAcceptBlock();
}

namespace {

void runHistoryPage(const screens::PageContext& context, bool favourites, bool* unwound)
{
    // Cleared before the page runs, so the caller's flag is defined throughout; a null pointer
    // means the caller does not want it.
    if (unwound)
        *unwound = false;
    // Select mode is off, so choosing a row opens the place instead of ending the page with it.
    HistoryPage page(context, HistoryStore::installed(), favourites, false);
    context.modal.runModal(page);
    if (unwound)
        *unwound = page.result() != 0;
}

}  // namespace

void showHistoryPage(const screens::PageContext& context, bool* unwound)
{
    runHistoryPage(context, false, unwound);
}

void showFavoritesPage(const screens::PageContext& context, bool* unwound)
{
    runHistoryPage(context, true, unwound);
}

}  // namespace search
