#pragma once

#include "map/FoundObject.h"
#include "os/core/OwnedPtr.h"
#include "os/core/String.h"
#include "screens/PageContext.h"
#include "screens/search/AddressLists.h"
#include "screens/search/SearchResultsPage.h"

#include <cstdint>

class ImageCache;
class Map;

namespace ui {
class Button;
class Control;
class PageSwitcher;
}

namespace search {

// One field of the address overview: the level's icon (shows the field's choice at once)
// and its text panel (opens the level's list) with the chosen name over its address.
class AddressFieldRow {
public:
    AddressFieldRow(ui::Control* grid, ImageCache& cache, uint32_t index);

    void show(const os::String& title, const os::String& value, bool panelEnabled, bool iconEnabled);
    void setVisible(bool visible);
    bool isVisible() const;
    bool iconEnabled() const;
    bool panelEnabled() const;
    const os::String& caption() const { return m_caption; }
    const os::String& title() const { return m_title; }
    const os::String& value() const { return m_value; }
    ui::Button* icon() const { return m_icon; }
    ui::Button* panel() const { return m_panel; }

private:
    ui::Button* m_icon;
    ui::Button* m_panel;
    os::String m_caption;
    os::String m_title;
    os::String m_value;
};

// The address search: the user narrows country, region, parish, city, district and street
// level by level, then picks a building or a crossing; the place opens on "My route" and
// enters the history. In pick mode the page only hands the chosen place back. What was
// chosen is kept in the settings while the map's data stamp stays the same.
class AddressSearchPage : public SearchResultsPage {
public:
    static constexpr uint32_t levelCount = 6;
    static constexpr uint32_t streetLevel = 5;
    static constexpr uint32_t objectLevel = 6;
    static constexpr uint32_t objectStep = 7;
    static constexpr uint32_t fieldCount = 8;
    static constexpr uint32_t resultNotification = 1;

    // The page keeps what was chosen in the context's settings.
    AddressSearchPage(const screens::PageContext& context, bool pickMode);
    ~AddressSearchPage() override;

    ui::ListView* activeList() override;
    void showSelected() override;
    void onItemChosen() override;
    void onBack() override;
    bool hasResult() override;
    void onNotify(ui::Control* sender, const ui::ControlNotification& notification) override;

    // The level to continue at after choosing the item at the level (or resetting it).
    uint32_t chooseItem(uint32_t level, AddressItem* item);
    void openStep(uint32_t page, bool reset);
    void showFieldsPage();
    void updateFields();
    void saveState(uint32_t page);
    void restoreState();

    bool isInUse(uint32_t level) const;
    AddressItem* chosenAt(uint32_t level) const { return level < levelCount ? m_chosen[level] : nullptr; }
    bool hasChosenObject() const { return m_hasObject; }
    const FoundObject& chosenObject() const { return m_object; }
    uint32_t currentPage() const;
    uint32_t step() const { return m_step; }
    void setStep(uint32_t step) { m_step = step; }
    uint32_t presentMask() const { return m_present; }
    uint32_t shownMask() const { return m_shown; }
    uint32_t skipMask() const { return m_skip; }
    AddressLevelPanel& levelList(uint32_t level) { return *m_levels[level]; }
    AddressObjectPanel& objectList() { return *m_objects[m_objectType]; }
    AddressFieldRow& field(uint32_t index) { return *m_fields[index]; }
    void setObjectType(uint32_t type);
    uint32_t objectType() const { return m_objectType; }
    // In pick mode, the place chosen when the page ended; null before.
    const FoundObject* pickedResult() const { return m_picked; }
    ui::Button* resultButton() const { return m_resultButton; }
    ui::Button* backButton() const { return m_backButton; }

private:
    void onCountryChosen();
    void showFields();
    uint32_t previousInUse(uint32_t level) const;
    uint32_t nextInUse(uint32_t level) const;
    bool present(uint32_t level) const;
    bool skippable(uint32_t level) const;
    void forgetFrom(uint32_t level);
    // The street's entries of the type (0 buildings, 1 crossings).
    bool streetOffers(uint32_t type) const;
    uint32_t selectionPointAndScale(AddressItem*& item, gfx::Point& point, uint16_t& scale);

    // The page's own use of the address-item cache: its chosen items live while it does.
    struct ItemCacheUse {
        ItemCacheUse();
        ~ItemCacheUse();
        ItemCacheUse(const ItemCacheUse&) = delete;
        ItemCacheUse& operator=(const ItemCacheUse&) = delete;
    };
    ItemCacheUse m_cacheUse;
    screens::PageContext m_context;
    Settings& m_settings;
    bool m_pickMode;
    ui::PageSwitcher* m_pages = nullptr;
    os::OwnedPtr<AddressFieldRow> m_fields[fieldCount];
    AddressLevelPanel* m_levels[levelCount] = {};
    AddressObjectPanel* m_objects[2] = {};
    AddressItem* m_chosen[levelCount] = {};
    FoundObject m_object;
    bool m_hasObject = false;
    FoundObject m_pickedRecord;
    const FoundObject* m_picked = nullptr;
    uint32_t m_step = 0;
    uint32_t m_lastLevel = objectLevel;
    uint32_t m_present = 0;
    uint32_t m_shown = 0;
    uint32_t m_skip = 0;
    uint32_t m_objectType = 0;
    ui::Button* m_backButton = nullptr;
    ui::Button* m_resultButton = nullptr;
};

// Whether the address search can open: a map with postal addresses; otherwise the
// warning is shown (no map: nothing).
bool checkPostalAddressData(Map* map);
// The Find menu's address search; unwound is set when the page closed to the map.
void showAddressSearch(const screens::PageContext& context, bool* unwound);

}  // namespace search
