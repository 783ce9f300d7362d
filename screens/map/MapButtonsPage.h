#pragma once

#include "os/core/OwnedPtr.h"
#include "os/core/Vector.h"
#include "screens/PageContext.h"
#include "screens/map/MapControlKinds.h"
#include "ui/lists/TreeListModel.h"
#include "ui/screen/SoftKeyDialog.h"

#include <cstdint>

namespace ui {
class TreeListView;
}

// The page's working copy of one kind's choices: shown in every state (1), hidden in every
// state (2) or per state (3, one byte a state indexed by state id). A kind row toggled
// between all and none keeps its per-state bytes, so the choice comes back.
struct MapControlSelection {
    static constexpr uint32_t allShown = 1;
    static constexpr uint32_t allHidden = 2;
    static constexpr uint32_t perStateMode = 3;

    int32_t kindId = -1;
    uint32_t mode = 0;
    os::Vector<uint8_t> perState;

    void load(Settings& settings, int32_t id);
    // stateId -1 (or any negative id) for the kind row.
    void toggle(int32_t stateId);
    // 1 on, 2 off, 3 partly on.
    uint32_t checkState(int32_t stateId) const;
    void save(Settings& settings) const;
    // 1, 2 or 3 from the bytes; the mode itself without bytes.
    uint32_t combinedMode() const;
};

// The rows of the map buttons page: one per map control kind in table order, with one
// child row per state for the kinds that have several. A row's item id is the kind id in
// the low 16 bits and, for a state row, the state id + 1 in the high 16 bits.
class MapButtonsListModel : public ui::TreeListModel {
public:
    // Without a transport for talks the talks kind is left out.
    MapButtonsListModel(ImageCache& cache, Settings& settings, bool talksTransport);
    ~MapButtonsListModel() override;

    const ImageKey* indentImage(int32_t row) override;
    const ImageKey* expanderImage(int32_t row, bool pressed) override;
    const ImageKey& backgroundImage(int32_t row, bool pressed) override;
    const ImageKey* iconImage(int32_t row, ImageKey& buffer, bool pressed) override;
    const ImageKey* rightPartImage(int32_t row, bool pressed) override;
    const ImageKey* overlayImage(int32_t) override { return nullptr; }
    bool hasRightPart(int32_t row) override { return itemAt(row) != nullptr; }
    void paintText(int32_t row, const SkinBox& box, os::Canvas* canvas, gfx::Rect& rect, bool measureOnly) override;

    // The check state of a row: 1 on, 2 off, 3 partly on; 0 outside the rows.
    uint32_t rowCheckState(int32_t row) const;
    // Toggles the row's kind or state.
    void toggleRow(int32_t row);
    void saveAll() const;
    // The kinds listed, in page order.
    uint32_t kindRowCount() const { return m_kindRows; }
    static int32_t kindOf(int32_t itemId) { return itemId & 0xFFFF; }
    // -1 for a kind row.
    static int32_t stateOf(int32_t itemId) { return (itemId >> 16) - 1; }
    const MapControlSelection& selection(uint32_t kindId) const { return m_selections[kindId]; }

private:
    Settings& m_settings;
    MapControlSelection m_selections[MapControlKind::kindCount];
    os::Vector<os::OwnedPtr<ui::TreeItem>> m_items;
    uint32_t m_kindRows = 0;
};

// "Map buttons": which map controls the map shows, and in which of their states. Every
// soft button writes the choices first; "Map" then returns straight to the map.
class MapButtonsPage : public ui::SoftKeyDialog {
public:
    MapButtonsPage(Settings& settings, bool talksTransport);
    ~MapButtonsPage() override;

    // A click (from either soft button) writes every kind's choice before the dialog
    // goes back or to the map; a checked row (19) toggles it.
    void onNotify(ui::Control* sender, const ui::ControlNotification& notification) override;

    MapButtonsListModel& model() const { return *m_model; }
    ui::TreeListView* list() const { return m_list; }

private:
    ui::TreeListView* m_list = nullptr;
    MapButtonsListModel* m_model = nullptr;
};

// Builds the page, runs it by the context's modal run and destroys it.
void showMapButtonsPage(const screens::PageContext& context, bool talksTransport);
