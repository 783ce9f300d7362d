#pragma once

#include "os/core/OwnedPtr.h"
#include "os/core/String.h"
#include "ui/lists/TreeListModel.h"

#include <cstdint>
#include <vector>

class StringSetting;

namespace ui {

// One category of the waypoint symbol list: its name and its symbol codes in list order.
struct SymbolCategory {
    const os::Char* name;
    uint16_t count;
    const uint16_t* codes;
};

// The eleven fixed categories, "Outdoors" to "Number", which hold every code 0 to 220 once.
const SymbolCategory* fixedSymbolCategories();
inline constexpr uint32_t fixedSymbolCategoryCount = 11;
// The symbol shown where a code has no picture of its own ("Waypoint").
inline constexpr uint16_t defaultWaypointSymbol = 18;

// The picture of a waypoint symbol; codes without one (221 and above) take "Waypoint"'s.
void waypointSymbolPicture(uint16_t code, ImageKey& out);
// The translated name of a symbol; empty for codes 221 and above.
os::String waypointSymbolText(uint16_t code);

// The ten symbols chosen last, most recent first, kept in a setting as each code + 1 and
// a blank. The owner keeps one for the program's life: the setting is read once.
class RecentSymbols {
public:
    static constexpr uint32_t capacity = 10;
    static constexpr uint16_t unused = 0xFFFF;

    explicit RecentSymbols(StringSetting& setting);

    // Reads the setting the first time; unreadable, repeated and out-of-range tokens are
    // passed over.
    void load();
    // Writes the list when it holds a symbol; an empty list leaves the setting alone.
    void save();
    // Puts a new code first (the tenth drops out); false for a code already listed.
    bool record(uint16_t code);

    uint32_t count() const { return m_count; }
    uint16_t at(uint32_t index) const { return index < capacity ? m_codes[index] : unused; }
    bool isLoaded() const { return m_loaded; }

private:
    StringSetting& m_setting;
    uint16_t m_codes[capacity];
    uint32_t m_count = 0;
    bool m_loaded = false;
};

// The grouped list of the waypoint dialog's symbol page: "Last Selected" (the recent
// symbols) when it holds any, then the eleven categories, each opening to its symbols.
// Row ids: the category in the low half, the symbol + 1 in the high half (0: a category).
class WaypointSymbolListModel : public TreeListModel {
public:
    static constexpr uint16_t categoryRow = 0xFFFF;

    WaypointSymbolListModel(ImageCache& cache, RecentSymbols& recent);
    ~WaypointSymbolListModel() override;

    // The row's symbol; categoryRow for a category.
    uint16_t symbolAt(int32_t row) const;
    // Records the row's symbol among the recent ones and shows it under "Last Selected".
    void chooseSymbol(int32_t row);
    // Opens or closes the current category row.
    void toggleCurrent() override;

    const ImageKey* indentImage(int32_t row) override;
    const ImageKey* expanderImage(int32_t row, bool pressed) override;
    const ImageKey& backgroundImage(int32_t row, bool pressed) override;
    const ImageKey* iconImage(int32_t row, ImageKey& buffer, bool pressed) override;
    const ImageKey* rightPartImage(int32_t, bool) override { return nullptr; }
    const ImageKey* overlayImage(int32_t) override { return nullptr; }
    void paintText(int32_t row, const SkinBox& box, os::Canvas* canvas, gfx::Rect& rect, bool measureOnly) override;

    // The caption of a row: the category's translated name or the symbol's.
    os::String caption(int32_t row) const;

private:
    TreeItem* addItem(TreeItem& parent, int32_t id);

    RecentSymbols& m_recent;
    std::vector<os::OwnedPtr<TreeItem>> m_owned;
};

}  // namespace ui
