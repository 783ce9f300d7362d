#pragma once

#include "gfx/geometry/Point.h"
#include "os/core/OwnedPtr.h"
#include "screens/PageContext.h"
#include "screens/search/SearchResultsPage.h"
#include "search/HistoryItem.h"
#include "ui/lists/EditableRowPainter.h"
#include "ui/lists/ListModel.h"

#include <cstdint>

class HistoryStore;
class TextLayout;

namespace ui {
class Button;
}

namespace search {

// The entries of one list of the history store (the history, most recent first, or the
// favourites, most used first and at most 100 shown), each with its distance from the
// reference point.
class HistoryListModel : public ui::ListModel {
public:
    static constexpr uint32_t favouritesShown = 100;

    HistoryListModel(ImageCache& cache, HistoryStore* store, bool favourites);
    ~HistoryListModel() override;

    int32_t itemCount() const override;
    void paintRowContent(os::Canvas* canvas, gfx::Rect& rect, bool measureOnly) override;
    int32_t contentHeight() const override;

    // Loads the list from the store again; the current row stays within the list.
    void reload();
    // The shown entry; null outside the rows.
    HistoryItem* itemAt(int32_t row);
    const gfx::Point& referencePoint() const { return m_reference; }
    void setReferencePoint(const gfx::Point& point) { m_reference = point; }
    bool favourites() const { return m_favourites; }
    // The distance text of a row ("" for the armed row in edit mode).
    os::String distanceText(int32_t row) const;
    void setArmedRow(int32_t row) { m_armed = row; }
    // The painter whose armed row, in edit mode, shows no distance; null for none.
    void setEditPainter(const ui::EditableRowPainter* painter) { m_editPainter = painter; }

private:
    HistoryStore* m_store;
    bool m_favourites;
    HistoryItemList m_items;
    gfx::Point m_reference;
    int32_t m_armed = -1;
    const ui::EditableRowPainter* m_editPainter = nullptr;
    os::OwnedPtr<TextLayout> m_layout;
};

class HistoryPage;

// Outside edit mode each row ends in the list arrow, which opens the entry's properties;
// in edit mode a row's mark arms it and its "Delete" button deletes it without a question.
class HistoryRowPainter : public ui::ArrowRowPainter {
public:
    HistoryRowPainter(HistoryPage& page, ImageCache& cache);

    bool onDelete(int32_t row) override;
    void onArrow(int32_t row) override;

private:
    HistoryPage& m_page;
};

// The "History" or "Favorites" page: a remembered place opens on "My route"; in edit mode
// rows are deleted one by one, and the action menu's "Clear list" empties the list shown.
// In select mode choosing a row ends the page with that entry.
class HistoryPage : public SearchResultsPage {
public:
    static constexpr uint16_t showCommand = 1;
    static constexpr uint16_t deleteCommand = 2;
    static constexpr uint16_t clearCommand = 64;
    static constexpr uint8_t actionMenuKey = 18;

    // The action menu runs through the context.
    HistoryPage(const screens::PageContext& context, HistoryStore* store, bool favourites, bool selectMode);
    ~HistoryPage() override;

    ui::ListView* activeList() override { return m_list; }
    void showSelected() override;
    void onItemChosen() override {}
    void onBack() override;
    bool hasResult() override { return true; }
    void accept() override;
    void onNotify(ui::Control* sender, const ui::ControlNotification& notification) override;
    bool onCommand(uint16_t command) override;

    // Ids of the action menu and the soft buttons; every id counts as handled.
    void onMenuCommand(uint16_t id);
    // The action menu's choice: kept, and carried out once the menu has closed.
    void onMenuCommand(uint16_t command, uint8_t& close) override;
    // Soft key 18: the action menu "Select action" with its one entry, "Clear list"
    // (disabled while the list is empty).
    void showActionMenu();
    void setEditMode(bool on);
    bool editMode() const { return m_editMode; }
    // Deletes the shown row's entry from the store: the entry itself, found again in the
    // file, so that a list changed behind the page loses no other entry.
    void deleteRow(int32_t row);
    // The row's entry on the properties page, among the places around it (a waypoint entry
    // as a waypoint, a point entry completed from the map object it was found as).
    void openRow(int32_t row);
    // After the question: deletes the current row.
    void deleteCurrent();
    // After the question: empties the list shown; the other list stays.
    void clearList();
    // The entry picked in select mode; null before.
    const HistoryItem* chosenItem() const { return m_chosen.get(); }
    HistoryListModel& model() const { return *m_model; }
    HistoryRowPainter& rowPainter() { return m_painter; }
    ui::ListView* list() const { return m_list; }
    ui::Button* editButton() const { return m_editButton; }
    ui::Button* backButton() const { return m_backButton; }

protected:
    // The questions before deleting; tests answer them.
    virtual bool confirmDelete(const HistoryItem& item);
    virtual bool confirmClear();

private:
    void pick();
    void refreshList();
    void updateAcceptBlock();

    screens::PageContext m_context;
    HistoryStore* m_store;
    bool m_favourites;
    bool m_selectMode;
    bool m_editMode = false;
    bool m_acceptBlocked = false;
    // The command chosen in the open action menu; 0 for none.
    uint16_t m_menuChoice = 0;
    os::OwnedPtr<HistoryItem> m_chosen;
    HistoryRowPainter m_painter;
    ui::ListView* m_list = nullptr;
    HistoryListModel* m_model = nullptr;
    ui::Button* m_backButton = nullptr;
    ui::Button* m_editButton = nullptr;
};

// The map screen's pages of the history and the favourites; unwound is set when the page
// closed on the way back to the map.
void showHistoryPage(const screens::PageContext& context, bool* unwound);
void showFavoritesPage(const screens::PageContext& context, bool* unwound);

}  // namespace search
