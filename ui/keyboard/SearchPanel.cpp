/*
 * Runs an incremental search in which each key press narrows a list and the results decide which
 * keys can be pressed next. KeyboardEdit::handleEvent turns new notifications into changes of the
 * shared pattern; onPatternChanged then computes the results, filters the keyboard and lays out
 * again, and that layout updates the counter and may switch the page. A flag for the user's own
 * choice of page decides whether such automatic switches are obeyed. SearchPanel builds the two
 * pages and mirrors text and counter in both search rows, and ListSearchPanel gets its results
 * from a filter in the list model.
 */
#include "ui/keyboard/SearchPanel.h"

#include "map/MapTypes.h"
#include "os/core/Utility.h"
#include "os/text/Locale.h"
#include "skin/SkinStyle.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/text/Font.h"
#include "ui/controls/ControlEvent.h"
#include "ui/forms/PageSwitcher.h"
#include "ui/keyboard/MultiLayoutKeyboard.h"
#include "ui/layout/GridLayout.h"
#include "ui/lists/ListModel.h"
#include "ui/lists/ListView.h"
#include "ui/widgets/ImageButtonBase.h"
#include "ui/widgets/ImageControls.h"
#include "ui/widgets/Label.h"

#include <algorithm>

namespace ui {

namespace {

constexpr uint32_t counterFont = 2;
// Multiplied by the skin's pixel scale before use: at scale 2 a drag has to go 60 pixels from the
// press.
constexpr int32_t dragHalfSize = 30;

// The result is at least 1, also without a current style, so a size multiplied by it cannot shrink
// to zero.
int32_t logPixel()
{
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    return style ? std::max<int32_t>(style->pixelScale(), 1) : 1;
}

}  // namespace

// The pattern filter.

PatternFilter::PatternFilter()
    : m_info(new SearchResultInfo)
{
}

// Appends to the shared info without clearing it, so the findings of all items passed through add
// up, duplicates included. A text that does not match adds nothing.
bool PatternFilter::matchText(const os::String& text)
{
    uint32_t offset = 0;
    if (!m_pattern.isEmpty() && !m_pattern.find(text, offset, true))
        return false;
    SearchResultInfo& info = *m_info;
    const os::Char* t = text.c_str();
    const uint32_t n = text.length();
    // With nothing typed yet, what can follow is the first character of each word: "Main Road"
    // gives M and R. No fragments are recorded.
    if (m_pattern.isEmpty()) {
        for (uint32_t i = 0; i < n; ++i)
            if (!os::isWordSeparator(t[i]) && (i == 0 || os::isWordSeparator(t[i - 1])))
                info.nextCharacters.push_back(t[i]);
        return true;
    }
    const uint32_t length = m_pattern.length();
    uint32_t from = 0;
    while (from < n) {
        const os::String rest = text.substr(from);
        uint32_t at = 0;
        if (!m_pattern.find(rest, at, true))
            break;
        const uint32_t match = from + at;
        // The search ran on a cut-off rest, whose first character looks like the start of a text,
        // so the word start is tested again in the full text. For the pattern "a" in "aab" the
        // match at 0 counts, while the one at 1 follows a letter and is dropped.
        if (match == 0 || os::isWordSeparator(t[match - 1])) {
            info.fragments.push_back(text.substr(match, length));
            // A match that reaches the end of the text records 0 instead of a character. For the
            // pattern "ma", "Main" gives the fragment "Ma" and then i, while "Ma" alone gives 0.
            info.nextCharacters.push_back(match + length < n ? t[match + length] : os::Char(0));
        }
        // Going on one character after the match, not after its end, keeps the loop moving and
        // misses no later word start.
        from = match + 1;
    }
    return true;
}

// The edit box and the rows.

SearchEdit::SearchEdit(Control* parent, ImageCache& cache)
    : TextEdit(parent, cache, os::String(), TextEdit::SingleLine, 0, false, 10, false,
               &namedImage(NamedImage::np_searchlist_editbox))
{
}

// The parts are made without a parent and join the row through the grid, in the order edit box,
// counter, toggle.
SearchEditRow::SearchEditRow(Control* parent, ImageCache& cache, KeyboardEdit& panel, bool listPage)
    : ImagePanel(parent, cache, namedImage(NamedImage::np_search_bg), false)
    , m_panel(panel)
{
    auto* grid = new GridLayout(this, 0, 0, Align::FillWidth);
    m_edit = new SearchEdit(nullptr, cache);
    m_edit->setAlignment(Align::FillWidth);
    auto* counterPanel = new ImagePanel(nullptr, cache, namedImage(NamedImage::np_searchlist_counter), true);
    // Stays 0 when there is no style or the style lacks the font.
    int32_t counterHeight = 0;
    if (os::RefPtr<SkinStyle> style = SkinStyle::current())
        if (Font* f = style->font(counterFont))
            counterHeight = f->lineHeight();
    m_counter = new Label(counterPanel, cache, os::String(), counterHeight, 0, counterFont,
                          counterPanel->box().colours[0].corner, true, nullptr, false);
    const NamedImage normal = listPage ? NamedImage::sm_key_up : NamedImage::sm_key_down;
    const NamedImage pressed = listPage ? NamedImage::sm_key_up_p : NamedImage::sm_key_down_p;
    m_toggle = new ImageButtonBase(nullptr, cache, namedImage(normal), &namedImage(pressed));
    GridLayout::addChild(grid, m_edit, 0, 0);
    GridLayout::addChild(grid, counterPanel, 1, 0);
    GridLayout::addChild(grid, m_toggle, 2, 0);
    setAlignment(Align::FillWidth | Align::Top);
    // Both rows measure the same two pictures, whatever arrow they show, so they get equal heights
    // and the content below does not jump when the page changes.
    const int32_t tallest = std::max(pictureSize(cache, namedImage(NamedImage::np_editbox)).height,
                                     pictureSize(cache, namedImage(NamedImage::sm_key_up)).height);
    setBounds(origin(), {width(), tallest + box().verticalPadding(0)});
}

void SearchEditRow::handleEvent(ControlEvent& event)
{
    ImagePanel::handleEvent(event);
    // The blink is passed straight to the edit box and ends here, before any notification is
    // looked at.
    if (event.type == ControlEvent::Blink) {
        m_edit->setCaretAlways(event.phase != 0);
        event.handled = 1;
        return;
    }
    const ControlNotification* n = event.lastNotification();
    if (!n)
        return;
    // A tap on the edit box works like the toggle button. Both pass false to the panel, which
    // records the switch as the user's own choice.
    const bool toggled = (n->code == ControlNotification::clicked && n->sender == m_toggle) ||
                         (n->code == TextEdit::tappedNotification && n->sender == m_edit);
    if (!toggled)
        return;
    if (m_panel.isKeyboardPageShown())
        m_panel.showList(false);
    else
        m_panel.showKeyboard(false);
    layout();
}

// The quick list.

QuickResultList::QuickResultList(Control* parent, ListView& list, ListModel& model)
    : Control(parent, Align::FillBoth)
    , m_list(list)
    , m_model(model)
{
}

// Rounds up so that a partly visible last row is painted too: a height of 100 with rows of 30
// gives (100 + 29) / 30 = 4. The minimum of 1 avoids a division by zero.
void QuickResultList::setBounds(gfx::Point origin, ControlSize size)
{
    Control::setBounds(origin, size);
    const int32_t row = std::max(m_model.rowHeight(0), 1);
    m_rowCapacity = (this->height() + row - 1) / row;
}

bool QuickResultList::acceptsFocus(const Control* control) const
{
    return control == this && !isDisabled() && !isHidden();
}

// Finds the row by dividing by the height of row 0, so it relies on rows of equal height. The
// notifications name the full list as their sender, so a receiver can treat the tap as one on that
// list. A tap below the last row is taken but reports nothing.
void QuickResultList::onClick(ControlEvent& event)
{
    const int32_t rowHeight = std::max(m_model.rowHeight(0), 1);
    const int32_t row = (event.point.y - origin().y) / rowHeight;
    if (m_model.itemCount() == 0) {
        event.attach(new ControlNotification(emptyTappedNotification, &m_list));
    } else if (row >= 0 && row < m_model.itemCount()) {
        m_model.setSelectedIndex(row);
        event.attach(new ControlNotification(rowTappedNotification, &m_list));
    }
    event.handled = 1;
}

// Presses and moves are taken so that the panel can tell a drag from a tap.
void QuickResultList::onPress(ControlEvent& event)
{
    event.handled = 1;
}

void QuickResultList::onMove(ControlEvent& event)
{
    event.handled = 1;
}

void QuickResultList::paint(os::Canvas& canvas)
{
    const gfx::Rect r = getRect();
    if (m_emptyFlag) {
        m_model.paintEmptyRow(canvas, r);
        return;
    }
    // The capacity comes from setBounds, so painting relies on the bounds having been set first.
    const int32_t rows = std::min(m_model.itemCount(), m_rowCapacity);
    int32_t top = r.minY;
    m_model.beginRows(0);
    for (int32_t i = 0; i < rows && top < r.maxY; ++i) {
        gfx::Rect row{r.minX, top, r.maxX, top + m_model.rowHeight(i)};
        top += m_model.paintRow(canvas, row, false);
        // Leaves the loop and not the method, because endRows has to close what beginRows opened.
        if (!m_model.nextRow())
            break;
    }
    m_model.endRows();
}

// The keyboard edit.

KeyboardEdit::KeyboardEdit(Control* parent, ListModel* model, bool caseSensitive)
    : Control(parent, Align::FillBoth)
    , m_model(model)
    , m_pattern(os::String(), caseSensitive)
{
}

KeyboardEdit::~KeyboardEdit() = default;

// Without pages the keyboard page counts as shown, which makes showList and the physical key
// handlers return early.
bool KeyboardEdit::isKeyboardPageShown() const
{
    return !m_pages || m_pages->currentIndex() == 0;
}

// Two passes are needed: updateCounter reads the list's height, which the first pass sets, and may
// change the page, which the second pass then lays out. The empty flag set at the start is
// provisional, as updateCounter replaces it with the real state.
void KeyboardEdit::layout()
{
    if (m_quickList)
        m_quickList->setEmptyFlag(true);
    Control::layout();
    updateCounter();
    Control::layout();
}

void KeyboardEdit::itemsArrived()
{
    if (m_list)
        m_list->appendNewItems();
}

void KeyboardEdit::showList(bool automatic)
{
    if (automatic && m_pageChosenByUser)
        return;
    // Recorded before the test for the page, so that asking for the page already in view still
    // counts as a choice and stops automatic switches.
    if (!automatic)
        m_pageChosenByUser = true;
    if (!isKeyboardPageShown())
        return;
    m_pages->showChild(1);
    if (!setFocus(m_list))
        focusNext(nullptr);
    m_keyboard->setPressedKey(-1);
    // Reached only when the page really changed, so the listener does not hear of repeated
    // requests.
    if (m_pageListener)
        m_pageListener->onSearchPageShown(false);
}

void KeyboardEdit::showKeyboard(bool automatic)
{
    if (automatic && m_pageChosenByUser)
        return;
    if (!automatic)
        m_pageChosenByUser = true;
    if (isKeyboardPageShown()) {
        if (!m_keyboard->isFocused())
            setFocus(m_keyboard);
        return;
    }
    // While the list is reset and the page changes, the flag is held at true so that automatic
    // requests raised on the way are refused. The old value then comes back, so an automatic
    // switch is not mistaken for the user's choice.
    const bool chosen = m_pageChosenByUser;
    m_pageChosenByUser = true;
    resetList();
    m_pages->showChild(0);
    setFocus(m_keyboard);
    m_pageChosenByUser = chosen;
    if (m_pageListener)
        m_pageListener->onSearchPageShown(true);
}

void KeyboardEdit::onPatternChanged(ControlEvent* event)
{
    if (event)
        event->attach(new ControlNotification(patternChangedNotification, this));
    applyAllowedCharacters(computeResults(), false);
    layout();
}

// Null info lifts the filter, while info without next characters passes on an empty list, which is
// not the same.
void KeyboardEdit::applyAllowedCharacters(const SearchResultInfo* info, bool keepAllKeys)
{
    if (!info || keepAllKeys) {
        m_keyboard->setAllowedCharacters(nullptr);
    } else {
        const os::Locale* locale = os::Locale::instance();
        os::Vector<os::Char> allowed;
        for (os::Char c : info->nextCharacters) {
            allowed.push_back(c);
            if (m_pattern.isCaseSensitive() || c == 0)
                continue;
            // A pattern that ignores case has to allow both cases of a character: a adds A, and A,
            // being its own upper case, adds a. The 0 that marks the end of a text has no case and
            // is passed on alone.
            const os::Char upper = locale->toUpper(c);
            allowed.push_back(upper != c ? upper : locale->toLower(c));
        }
        m_keyboard->setAllowedCharacters(&allowed);
    }
    m_keyboard->setHasText(!m_pattern.isEmpty());
}

void KeyboardEdit::removeLastPosition(ControlEvent* event)
{
    // With nothing left to remove, no notification is sent and no search is run.
    if (m_pattern.isEmpty())
        return;
    m_pattern.removeLast();
    onPatternChanged(event);
}

void KeyboardEdit::resetList()
{
    m_model->setSelectedIndex(0);
    m_list->scrollToCurrent();
}

// Shows the count and lets it pick the page, always as an automatic request, so a page chosen by
// the user stays.
void KeyboardEdit::updateCounter()
{
    if (!m_model || !m_quickList)
        return;
    const int32_t n = m_model->itemCount();
    // The count is not final during a search, so the keyboard page is requested, and the cleared
    // flag keeps the quick list from painting its empty row.
    if (m_model->isSearching()) {
        setCounterText(os::String(u"..."));
        m_quickList->setEmptyFlag(false);
        showKeyboard(true);
        return;
    }
    // With 31 items the counter shows ">30"; with 12 it shows ">12" if more can come and "12" if
    // not.
    if (n > maximumCounted)
        setCounterText(os::String::format(u">%d", maximumCounted));
    else if (m_model->hasMoreItems())
        setCounterText(os::String::format(u">%d", n));
    else
        setCounterText(os::String::format(u"%d", n));
    m_quickList->setEmptyFlag(n == 0);
    // Only whole rows count here: a height of 320 with rows of 50 gives 6. Up to 6 final results
    // bring up the list; none, more, or an unfinished set bring up the keyboard.
    const int32_t perPage = m_list->height() / std::max(m_model->rowHeight(0), 1);
    if (n != 0 && n <= perPage && !m_model->hasMoreItems())
        showList(true);
    else
        showKeyboard(true);
}

void KeyboardEdit::setKind10KeysDisabled(bool disabled)
{
    m_keyboard->setKind10KeysEnabled(!disabled);
}

void KeyboardEdit::typed(ControlEvent& event)
{
    const ControlNotification* n = event.lastNotification();
    if (!n)
        return;
    if (n->code == KeyNotification::code) {
        const auto* key = static_cast<const KeyNotification*>(n);
        if (key->kind == KeyKind::character) {
            // Typing lets the results pick the page again, whereas backspace below pins the page
            // in view, so a result count changed by deleting does not switch it.
            m_pageChosenByUser = false;
            m_pattern.addAlternatives(key->text);
            onPatternChanged(&event);
        } else if (key->kind == KeyKind::backspace) {
            m_pageChosenByUser = true;
            removeLastPosition(&event);
        }
    } else if (n->code == TextEdit::textChangedNotification && n->sender) {
        if (auto* edit = dynamic_cast<TextEdit*>(n->sender)) {
            m_pattern.assign(edit->text());
            onPatternChanged(&event);
        }
    }
}

void KeyboardEdit::handleEvent(ControlEvent& event)
{
    // Only notifications added during this call are acted on; one that the event already carried
    // would otherwise change the pattern a second time.
    const uint32_t before = event.notifications.size();
    Control::handleEvent(event);
    if (!event.handled && event.type == ControlEvent::Key)
        onKey(event);
    else if (!event.handled && event.type == ControlEvent::CommandKey)
        onCommandKey(event);
    if (event.notifications.size() > before)
        typed(event);
}

// On the list page a backspace (low byte 8) is turned into the same notification the on-screen key
// sends, so typed handles both in one way.
void KeyboardEdit::onCommandKey(ControlEvent& event)
{
    if (isKeyboardPageShown() || (event.command & 0xFF) != 8 || m_pattern.isEmpty())
        return;
    event.attach(new KeyNotification(this, KeyKind::backspace, os::String()));
    event.handled = 1;
}

void KeyboardEdit::onKey(ControlEvent& event)
{
    if (isKeyboardPageShown())
        return;
    const os::Char c = os::Char(event.key);
    const os::Vector<os::Char>& allowed = m_keyboard->allowedCharacters();
    // The binary search holds only if the keyboard returns its allowed characters in ascending
    // order.
    if (!m_keyboard->acceptsCharacter(c) || !std::binary_search(allowed.begin(), allowed.end(), c))
        return;
    event.attach(new KeyNotification(this, KeyKind::character, os::String(c)));
    event.handled = 1;
}

// The search panel.

SearchPanel::SearchPanel(Control* parent, ImageCache& cache, ListModel* model, uint16_t languageId,
                         bool numericOnly, bool caseSensitive, bool cellular)
    : KeyboardEdit(parent, model, caseSensitive)
{
    // The pages are numbered in the order they are created here, and showList and showKeyboard
    // depend on it: the keyboard page has to be 0 and the list page 1.
    m_pages = new PageSwitcher(this);
    auto* keyboardPage = new GridLayout(m_pages, 0, 0, Align::FillBoth);
    auto* listPage = new Control(m_pages, Align::FillBoth);
    auto* listGrid = new GridLayout(listPage, 0, 0, Align::FillBoth);
    // The list starts under its search row, as the quick list does on the keyboard page; an
    // empty grid row would take the page's spare height and push the rows down to its middle.
    m_listRow = new SearchEditRow(nullptr, cache, *this, true);
    GridLayout::addChild(listGrid, m_listRow, 0, 0);
    m_list = new ListView(nullptr, ScrollViewContext{cache}, model, true, false);
    GridLayout::addChild(listGrid, m_list, 0, 1, 1, 1, true);
    m_keyboardRow = new SearchEditRow(nullptr, cache, *this, false);
    GridLayout::addChild(keyboardPage, m_keyboardRow, 0, 0);
    // Takes references to the list and the model, so the list has to exist by now and the model
    // must not be null.
    m_quickList = new QuickResultList(nullptr, *m_list, *model);
    GridLayout::addChild(keyboardPage, m_quickList, 0, 1, 1, 1, true);
    m_keyboard = createSearchKeyboard(nullptr, cache, languageId, numericOnly, cellular);
    GridLayout::addChild(keyboardPage, m_keyboard, 0, 2);
    m_pages->showChild(0);
    setFocus(m_keyboardRow);
}

void SearchPanel::setCounterText(const os::String& text)
{
    m_keyboardRow->counter()->setText(text);
    m_listRow->counter()->setText(text);
}

// Repeats the steps of the base version but updates the letters in both rows before the layout.
void SearchPanel::onPatternChanged(ControlEvent* event)
{
    if (event)
        event->attach(new ControlNotification(patternChangedNotification, this));
    applyAllowedCharacters(computeResults(), false);
    showPatternText(m_pattern);
    layout();
}

void SearchPanel::showPatternText(const CharPattern& pattern)
{
    const os::String letters = pattern.firstLetters();
    m_keyboardRow->edit()->setText(letters);
    m_listRow->edit()->setText(letters);
}

void SearchPanel::showResultText(const CharPattern& pattern, const SearchResultInfo* info)
{
    showPatternText(pattern);
    const os::String letters = pattern.firstLetters();
    // The hint is left empty when it would only repeat the typed letters.
    const os::String hint = info && info->text != letters ? info->text : os::String();
    m_keyboardRow->edit()->setHint(hint);
    m_listRow->edit()->setHint(hint);
}

void SearchPanel::handleEvent(ControlEvent& event)
{
    KeyboardEdit::handleEvent(event);
    if (event.type == ControlEvent::Blink) {
        m_keyboardRow->edit()->setCaretAlways(event.phase != 0);
        m_listRow->edit()->setCaretAlways(event.phase != 0);
    }
    // Drags are seen only because the quick list marks presses and moves as handled.
    if (!event.handled || event.target != m_quickList)
        return;
    if (event.type == ControlEvent::Press) {
        const int32_t half = dragHalfSize * logPixel();
        m_dragTolerance = gfx::Rect{event.point.x - half, event.point.y - half, event.point.x + half,
                                    event.point.y + half};
    } else if (event.type == ControlEvent::Move) {
        const gfx::Point p = event.currentPoint;
        const gfx::Rect& t = m_dragTolerance;
        // The right and bottom edges lie outside: at scale 1 a press at x = 100 allows 70 to 129,
        // and 130 opens the list as the user's choice.
        if (!(p.x >= t.minX && p.x < t.maxX && p.y >= t.minY && p.y < t.maxY))
            showList(false);
    }
}

// The list search panel.

ListSearchPanel::ListSearchPanel(Control* parent, ImageCache& cache, ListModel* model, PatternFilter& filter)
    : SearchPanel(parent, cache, model, 0, false, false, false)
    , m_filter(filter)
{
    // The first filtering has to wait for this constructor: computeResults is still pure virtual
    // while SearchPanel is being built, and m_filter is not yet bound.
    applyAllowedCharacters(computeResults(), false);
    m_list->setShowFocusMark(false);
}

// Filtering can remove the selected item, so the selection and the scroll position go back to the
// first one. The result belongs to the filter and is never null.
const SearchResultInfo* ListSearchPanel::computeResults()
{
    m_filter.setPattern(m_pattern);
    m_model->setSelectedIndex(0);
    m_list->scrollToCurrent();
    return &m_filter.info();
}

void ListSearchPanel::itemsArrived()
{
    m_filter.info().normalise();
    applyAllowedCharacters(computeResults(), false);
    m_list->appendNewItems();
    // Comes last because the count has to include the appended items; it may also switch the page.
    updateCounter();
}

void ListSearchPanel::showKeyboard(bool automatic)
{
    // Reuses the info of the last filtering without a new search, and does so even when the base
    // version then refuses an automatic request.
    applyAllowedCharacters(&m_filter.info(), false);
    SearchPanel::showKeyboard(automatic);
}

}  // namespace ui
