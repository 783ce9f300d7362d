#pragma once

#include "gfx/geometry/Rect.h"
#include "map/common/CharPattern.h"
#include "os/core/String.h"
#include "ui/controls/Control.h"
#include "ui/forms/TextEdit.h"
#include "ui/widgets/ImagePanel.h"

#include <cstdint>

class ImageCache;
struct SearchResultInfo;

namespace ui {

class ImageButtonBase;
class KeyboardEdit;
class Label;
class ListModel;
class ListView;
class MultiLayoutKeyboard;
class PageSwitcher;

// Told which page of a search panel is shown: true for the keyboard page.
class SearchPageListener {
public:
    virtual ~SearchPageListener() = default;
    virtual void onSearchPageShown(bool keyboardPage) = 0;
};

// What a list model that filters its own items offers its search panel: the pattern to
// filter by, and the characters that can follow it with the words they matched.
class PatternFilter {
public:
    virtual ~PatternFilter() = default;
    // Filters the items again; each item's text goes through matchText.
    virtual void setPattern(const CharPattern& pattern) = 0;
    const CharPattern& pattern() const { return m_pattern; }
    SearchResultInfo& info() { return *m_info; }

    // Whether the text matches the pattern at a word start; records what can follow.
    bool matchText(const os::String& text);

protected:
    PatternFilter();
    CharPattern m_pattern;
    os::OwnedPtr<SearchResultInfo> m_info;
};

// The single-line edit box of a search row: the typed letters, and after them a hint (the
// matched words).
class SearchEdit : public TextEdit {
public:
    SearchEdit(Control* parent, ImageCache& cache);
};

// A search row: the edit box, the result counter and the page toggle (the down arrow on
// the keyboard page, the up arrow on the list page).
class SearchEditRow : public ImagePanel {
public:
    SearchEditRow(Control* parent, ImageCache& cache, KeyboardEdit& panel, bool listPage);

    void handleEvent(ControlEvent& event) override;
    SearchEdit* edit() const { return m_edit; }
    Label* counter() const { return m_counter; }
    ImageButtonBase* toggle() const { return m_toggle; }

private:
    KeyboardEdit& m_panel;
    SearchEdit* m_edit = nullptr;
    Label* m_counter = nullptr;
    ImageButtonBase* m_toggle = nullptr;
};

// The first results, above the keyboard.
class QuickResultList : public Control {
public:
    static constexpr uint32_t rowTappedNotification = 19;
    static constexpr uint32_t emptyTappedNotification = 21;

    QuickResultList(Control* parent, ListView& list, ListModel& model);

    void setBounds(gfx::Point origin, ControlSize size) override;
    bool acceptsFocus(const Control* control) const override;
    void onClick(ControlEvent& event) override;
    void onPress(ControlEvent& event) override;
    void onMove(ControlEvent& event) override;
    void paint(os::Canvas& canvas) override;

    void setEmptyFlag(bool empty) { m_emptyFlag = empty; }
    bool emptyFlag() const { return m_emptyFlag; }
    int32_t rowCapacity() const { return m_rowCapacity; }

private:
    ListView& m_list;
    ListModel& m_model;
    int32_t m_rowCapacity = 1;
    bool m_emptyFlag = false;
};

// The keyboard-and-list pair of a searchable list: each key typed adds a position that
// accepts every character of the key to the pattern, the owner searches again, and its
// answer's next characters become the keyboard's filter. Page 0 holds a search row, the
// first results and the keyboard; page 1 the full list. The page follows the results
// until the user chooses one, and typing a character lets it follow again.
class KeyboardEdit : public Control {
public:
    static constexpr uint32_t patternChangedNotification = 10;
    static constexpr int32_t maximumCounted = 30;

    ~KeyboardEdit() override;

    void layout() override;
    void handleEvent(ControlEvent& event) override;
    void onCommandKey(ControlEvent& event) override;
    void onKey(ControlEvent& event) override;

    virtual void itemsArrived();
    virtual void showList(bool automatic);
    virtual void showKeyboard(bool automatic);
    virtual void onPatternChanged(ControlEvent* event);
    virtual void setCounterText(const os::String& text) = 0;
    // The search for the pattern; its info, or null when it has none.
    virtual const SearchResultInfo* computeResults() = 0;
    virtual void applyAllowedCharacters(const SearchResultInfo* info, bool keepAllKeys);

    void removeLastPosition(ControlEvent* event);
    void resetList();
    void updateCounter();
    void setKind10KeysDisabled(bool disabled);
    void setPageListener(SearchPageListener* listener) { m_pageListener = listener; }

    const CharPattern& pattern() const { return m_pattern; }
    bool pageChosenByUser() const { return m_pageChosenByUser; }
    bool isKeyboardPageShown() const;
    MultiLayoutKeyboard* keyboard() const { return m_keyboard; }
    ListView* list() const { return m_list; }
    ListModel& model() const { return *m_model; }
    QuickResultList* quickList() const { return m_quickList; }
    PageSwitcher* pages() const { return m_pages; }

protected:
    KeyboardEdit(Control* parent, ListModel* model, bool caseSensitive);

    PageSwitcher* m_pages = nullptr;
    QuickResultList* m_quickList = nullptr;
    MultiLayoutKeyboard* m_keyboard = nullptr;
    ListView* m_list = nullptr;
    ListModel* m_model = nullptr;
    bool m_pageChosenByUser = false;
    CharPattern m_pattern;
    SearchPageListener* m_pageListener = nullptr;

private:
    void typed(ControlEvent& event);
};

// The search panel every searchable list uses: the two search rows around the pages,
// counting the results and showing the typed letters with the matched words.
class SearchPanel : public KeyboardEdit {
public:
    SearchPanel(Control* parent, ImageCache& cache, ListModel* model, uint16_t languageId, bool numericOnly,
                bool caseSensitive, bool cellular);

    void handleEvent(ControlEvent& event) override;
    void onPatternChanged(ControlEvent* event) override;
    void setCounterText(const os::String& text) override;

    void showPatternText(const CharPattern& pattern);
    void showResultText(const CharPattern& pattern, const SearchResultInfo* info);

    SearchEditRow* keyboardRow() const { return m_keyboardRow; }
    SearchEditRow* listRow() const { return m_listRow; }
    const gfx::Rect& dragTolerance() const { return m_dragTolerance; }

private:
    SearchEditRow* m_keyboardRow = nullptr;
    SearchEditRow* m_listRow = nullptr;
    gfx::Rect m_dragTolerance;
};

// The panel of a list model that filters its own items.
class ListSearchPanel : public SearchPanel {
public:
    ListSearchPanel(Control* parent, ImageCache& cache, ListModel* model, PatternFilter& filter);

    void itemsArrived() override;
    void showKeyboard(bool automatic) override;
    const SearchResultInfo* computeResults() override;

private:
    PatternFilter& m_filter;
};

}  // namespace ui
