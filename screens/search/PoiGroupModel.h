#pragma once

#include "os/core/OwnedPtr.h"
#include "os/core/Vector.h"
#include "ui/lists/TreeListModel.h"

#include <cstdint>
#include <vector>

class Map;
class PoiTypeCatalogue;
class Settings;

namespace search {

// The point-of-interest categories as a folding tree under "All types". In search mode it
// lists the categories the map holds and a "History" group of the recently searched ones;
// in filter mode every point category with a check state telling whether its points are
// drawn (1 all shown, 2 all hidden, 3 partly shown).
class PoiGroupModel : public ui::TreeListModel {
public:
    enum Mode : uint32_t { filterMode = 0, searchMode = 1 };
    // The History group's pseudo catalogue row: never a real one.
    static constexpr int32_t historyRow = 536;
    static constexpr uint32_t historyLength = 10;

    struct Entry {
        uint32_t state = 0;
        uint32_t level = 0;
        int32_t row = 0;
    };

    // The settings keep the recently searched categories.
    PoiGroupModel(ImageCache& cache, Settings& settings, Mode mode, const PoiTypeCatalogue& catalogue, Map* map);
    ~PoiGroupModel() override;

    // Check states from the catalogue's display settings (filter mode).
    void updateStates();
    void toggleCurrent() override;
    uint32_t hitPart(int32_t row, gfx::Point point) override;

    const ImageKey* indentImage(int32_t row) override;
    const ImageKey* expanderImage(int32_t row, bool pressed) override;
    const ImageKey& backgroundImage(int32_t row, bool pressed) override;
    const ImageKey* iconImage(int32_t row, ImageKey& buffer, bool pressed) override;
    const ImageKey* rightPartImage(int32_t row, bool pressed) override;
    const ImageKey* overlayImage(int32_t row) override;
    bool hasChildren(int32_t row) override;
    bool hasRightPart(int32_t row) override;
    void paintText(int32_t row, const SkinBox& box, os::Canvas* canvas, gfx::Rect& rect, bool measureOnly) override;

    const std::vector<Entry>& entries() const { return m_entries; }
    // The History group's row; the row count when there is none.
    int32_t historyRowIndex() const { return m_historyRowIndex; }
    // The catalogue row of a shown row's entry; -1 outside the rows.
    int32_t catalogueRowAt(int32_t row) const;
    // The check state of a shown row's entry.
    uint32_t stateAt(int32_t row) const;
    bool isFoldable(int32_t row);
    // The translated caption of a shown row.
    os::String caption(int32_t row) const;

private:
    void buildEntries();
    void buildTree();
    int32_t fillSubtree(ui::TreeItem& node, int32_t entry);
    uint32_t groupState(int32_t entry, int32_t& next);
    bool anyGroupExpanded() const;
    void setExpandedBelow(ui::TreeItem& node, bool expanded);
    void refreshHistoryRows();
    ui::TreeItem* newItem(int32_t entry);
    const Entry* entryAt(int32_t row) const;
    bool isAfterHistory(int32_t row) const;
    bool isHistory(int32_t row) const;
    bool isGroupRow(int32_t row) const;

    Settings& m_settings;
    Mode m_mode;
    const PoiTypeCatalogue& m_catalogue;
    Map* m_map;
    std::vector<Entry> m_entries;
    bool m_historyEmpty = true;
    int32_t m_historyRowIndex = 0;
    ui::TreeItem* m_historyNode = nullptr;
    std::vector<os::OwnedPtr<ui::TreeItem>> m_items;
    // The entries shown under History, each an item of its own (an item is shown once).
    std::vector<os::OwnedPtr<ui::TreeItem>> m_historyItems;
};

}  // namespace search
