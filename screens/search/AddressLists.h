#pragma once

#include "map/FoundObject.h"
#include "map/MapTypes.h"
#include "map/common/CharPattern.h"
#include "os/core/OwnedPtr.h"
#include "os/core/String.h"
#include "ui/keyboard/SearchPanel.h"
#include "ui/lists/ListModel.h"

#include <cstdint>
#include <vector>

class AddressItem;
class Map;
class NameSearchContext;

namespace search {

// The results of one level search, the levels' lists one after another as the search
// handed them over. Owns the search's context, which owns the lists.
class LevelResultIterator final : public SearchResultIterator {
public:
    explicit LevelResultIterator(NameSearchContext* context);
    ~LevelResultIterator() override;
    AddressItem* current() override;
    AddressItem* next() override;

private:
    void skipEmpty();
    os::OwnedPtr<NameSearchContext> m_context;
    uint32_t m_list = 0;
    uint32_t m_index = 0;
};

// Address items read from a search lazily: a new source loads one screenful (at least 5);
// rows beyond what was read are read when drawn or asked for.
class AddressItemLoader {
public:
    static constexpr uint32_t firstLoad = 5;

    void setSource(os::OwnedPtr<SearchResultIterator> source, uint32_t screenRows);
    // Reads until item n exists or the source ends; true when item n exists.
    bool loadUpTo(uint32_t n);
    AddressItem* itemAt(uint32_t index);
    bool hasSource() const { return m_source.get() != nullptr; }
    uint32_t loadedCount() const { return uint32_t(m_items.size()); }
    bool exhausted() const { return !m_source || m_exhausted; }
    void release();

private:
    os::OwnedPtr<SearchResultIterator> m_source;
    std::vector<AddressItem*> m_items;
    bool m_exhausted = true;
};

// The rows of one address level: the name (in the language the typed letters matched
// when the default one does not hold them), the display name in brackets when it differs,
// and the address down to the level the page gives; cities and districts with the picture
// of their size class.
class AddressLevelListModel : public ui::ListModel {
public:
    static constexpr uint8_t noAddressText = 0xFF;
    static constexpr uint32_t detailsLength = 63;

    explicit AddressLevelListModel(ImageCache& cache);
    ~AddressLevelListModel() override;

    int32_t itemCount() const override;
    bool hasMoreItems() const override;
    void paintRowContent(os::Canvas* canvas, gfx::Rect& rect, bool measureOnly) override;
    int32_t contentHeight() const override;

    void setSource(os::OwnedPtr<SearchResultIterator> source);
    bool hasSource() const { return m_items.hasSource(); }
    void setPattern(const CharPattern& pattern) { m_pattern = pattern; }
    AddressItem* itemAt(uint32_t index) { return m_items.itemAt(index); }
    bool loadUpTo(uint32_t n) { return m_items.loadUpTo(n); }
    void setAddressTextLevel(uint8_t level) { m_addressTextLevel = level; }
    // The row's title and details as drawn.
    void rowTexts(AddressItem& item, os::String& title, os::String& details) const;

private:
    uint8_t m_addressTextLevel = noAddressText;
    CharPattern m_pattern;
    AddressItemLoader m_items;
};

// The buildings or crossings of a street: part B (the house number or the crossing
// street) as title with the distance, and for a number that a neighbouring row shares, the
// start of the house-number text that tells the two apart.
class AddressObjectListModel : public ui::ListModel {
public:
    enum Type : uint8_t { buildings = 0, crossings = 1 };

    AddressObjectListModel(ImageCache& cache, Type type);
    ~AddressObjectListModel() override;

    int32_t itemCount() const override;
    bool hasMoreItems() const override;
    void paintRowContent(os::Canvas* canvas, gfx::Rect& rect, bool measureOnly) override;
    int32_t contentHeight() const override;

    void setSource(os::OwnedPtr<SearchResultIterator> source);
    bool hasSource() const { return m_items.hasSource(); }
    void setPattern(const CharPattern& pattern) { m_pattern = pattern; }
    AddressItem* itemAt(uint32_t index) { return m_items.itemAt(index); }
    // The object of the row; false past the end.
    bool item(uint32_t index, FoundObject& out);
    void rowTexts(uint32_t index, os::String& title, os::String& details);
    Type type() const { return m_type; }
    void setReferencePoint(const gfx::Point& point) { m_reference = point; }

private:
    Type m_type;
    CharPattern m_pattern;
    AddressItemLoader m_items;
    gfx::Point m_reference;
};

// The object record of an item, completed from the map when its details were not loaded.
FoundObject addressObjectOf(Map* map, AddressItem& item);

// The list of one address level with its keyboard: every key searches the level again
// under the parent, and the letters that can follow become the keyboard's filter.
class AddressLevelPanel : public ui::SearchPanel {
public:
    AddressLevelPanel(ui::Control* parent, ImageCache& cache, uint32_t listIndex);
    ~AddressLevelPanel() override;

    const SearchResultInfo* computeResults() override;
    void showKeyboard(bool automatic) override;

    // Searches with the typed text (null: the pattern as it is); nothing when neither the
    // parent nor the letters changed since the last search.
    void search(const os::String* typed);
    void setParent(AddressItem* parent, bool reset);
    AddressItem* parent() const { return m_parent; }
    // Clears the typed letters and searches again.
    void resetList();
    void setLevelRange(uint32_t from, uint32_t to);
    uint32_t fromLevel() const { return m_from; }
    uint32_t toLevel() const { return m_to; }
    uint32_t listIndex() const { return m_listIndex; }
    AddressItem* selectedItem();
    bool hasExactlyOne();
    bool searched() const { return m_searched; }
    AddressLevelListModel& levelModel() { return *m_levelModel; }
    const SearchResultInfo& info() const { return m_info; }
    // The pattern typed, as the keyboard built it.
    void setPattern(const CharPattern& pattern);

private:
    bool patternChanged() const;
    void refresh();

    AddressLevelListModel* m_levelModel;
    SearchResultInfo m_info;
    AddressItem* m_parent = nullptr;
    AddressItem* m_searchedParent = nullptr;
    os::String m_searchedText;
    uint32_t m_listIndex;
    uint32_t m_from;
    uint32_t m_to;
    bool m_searched = false;
};

// The buildings or the crossings of the chosen street with their keyboard.
class AddressObjectPanel : public ui::SearchPanel {
public:
    AddressObjectPanel(ui::Control* parent, ImageCache& cache, AddressObjectListModel::Type type);
    ~AddressObjectPanel() override;

    const SearchResultInfo* computeResults() override;
    void showKeyboard(bool automatic) override;

    // Searches the street's children; with a name, the row whose part B equals it becomes
    // the current one.
    void search(const os::String* select);
    void setStreet(AddressItem* street, bool reset);
    AddressItem* street() const { return m_street; }
    void resetList();
    bool hasNoItems();
    bool hasExactlyOne();
    AddressItem* selectedItem();
    bool selectedObject(FoundObject& out);
    AddressObjectListModel& objectModel() { return *m_objectModel; }
    AddressObjectListModel::Type type() const { return m_objectModel->type(); }
    const SearchResultInfo& info() const { return m_info; }

private:
    bool patternChanged() const;
    void refresh();

    AddressObjectListModel* m_objectModel;
    SearchResultInfo m_info;
    AddressItem* m_street = nullptr;
    AddressItem* m_searchedStreet = nullptr;
    os::String m_searchedText;
    bool m_searched = false;
};

}  // namespace search
