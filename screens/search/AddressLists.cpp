/*
 * Runs address searches and shows their results as lists that load rows in portions. A panel
 * passes its pattern to the global map, together with a parent item or street, and hands the
 * resulting iterator to its list model; the model's loader then pulls items from it as rows are
 * asked for. Each panel remembers the letters and the parent or street of its last search, so
 * asking for results again without a change starts no new search. One panel lists named levels
 * such as cities and streets, the other the buildings or crossings of one street.
 */
#include "screens/search/AddressLists.h"

#include "gps/UnitOptions.h"
#include "gps/ValueFormat.h"
#include "map/Map.h"
#include "map/MapMetrics.h"
#include "map/RenderStatistics.h"
#include "map/search/AddressItem.h"
#include "map/search/MultilingualName.h"
#include "map/search/NameSearchContext.h"
#include "map/search/SearchResultList.h"
#include "os/sys/TickCount.h"
#include "os/text/Translator.h"
#include "render/overlays/OverlaySources.h"
#include "skin/SkinStyle.h"
#include "skin/text/Font.h"
#include "skin/text/ItemTexts.h"
#include "skin/text/TextLayout.h"
#include "ui/Application.h"
#include "ui/lists/ListView.h"
#include "ui/lists/MatchedLetters.h"

#include <algorithm>

namespace search {

namespace {

constexpr uint32_t titleFontNumber = 46;
constexpr uint32_t detailFontNumber = 47;
constexpr uint8_t streetLevel = 5;
constexpr uint16_t english = 1033;

// The result may be null, so callers test it before use.
Map* addressMap()
{
    return render::overlaySources().globalMap();
}

// A missing font adds nothing to a row's height.
int32_t rowFontHeight(uint32_t number)
{
    Font* font = ui::ListModel::styleFont(number);
    return font ? font->lineHeight() : 0;
}

void setMeasured(gfx::Rect& rect, int64_t height)
{
    // The sum is made in 64 bits and capped, so a rectangle far down the list cannot overflow.
    rect.maxY = int32_t(std::min<int64_t>(int64_t(rect.minY) + height, INT32_MAX));
}

// Marks the application busy while a search or a load runs.
class BusyScope {
public:
    BusyScope()
        : m_app(os::Application::instance())
    {
        if (m_app)
            m_app->setBusy(true);
    }
    ~BusyScope()
    {
        // Running in the destructor covers early returns as well, such as a level search that
        // finds nothing changed.
        if (m_app)
            m_app->setBusy(false);
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    os::Application* m_app;
};

uint32_t screenRowsOf(const ui::ListModel& model)
{
    // A negative count becomes 0; converted directly, -1 would be 4294967295 and the first load
    // would read the whole result.
    return uint32_t(std::max(model.rowsPerScreen(), 0));
}

os::String noItemsText(const os::String& typed)
{
    return os::String::format(os::Translator::instance().translate(u"No items found: '%ls'").c_str(), typed);
}

void clearInfo(SearchResultInfo& info)
{
    info = SearchResultInfo();
}

}  // namespace

// The results of a level search.

LevelResultIterator::LevelResultIterator(NameSearchContext* context)
    : m_context(context)
{
    // The first list may be empty or begin with a row that could not be made, so the start is
    // moved to a usable row.
    skipEmpty();
}

LevelResultIterator::~LevelResultIterator() = default;

// Afterwards the position is either on an existing row or past the last list. With lists of 0 and
// 2 rows it starts at list 1, row 0; once row 1 is passed, the index equals the count, m_list
// becomes 2 and the iteration is over.
void LevelResultIterator::skipEmpty()
{
    // Rows are made as they are read; a row that could not be made is passed over.
    while (m_context && m_list < m_context->levelCount()) {
        const SearchResultList& list = m_context->resultsAt(m_list);
        if (m_index < list.itemCount() && list.itemAt(m_index))
            return;
        if (m_index < list.itemCount()) {
            ++m_index;
            continue;
        }
        ++m_list;
        m_index = 0;
    }
}

AddressItem* LevelResultIterator::current()
{
    if (!m_context || m_list >= m_context->levelCount())
        return nullptr;
    return m_context->resultsAt(m_list).itemAt(m_index);
}

AddressItem* LevelResultIterator::next()
{
    // At the end the position stays put, so further calls keep returning null.
    if (!current())
        return nullptr;
    ++m_index;
    skipEmpty();
    return current();
}

// Lazy loading.

void AddressItemLoader::release()
{
    // The rows came from the source, so they are dropped before it.
    m_items.clear();
    m_source.reset();
    m_exhausted = true;
}

void AddressItemLoader::setSource(os::OwnedPtr<SearchResultIterator> source, uint32_t screenRows)
{
    release();
    m_source = std::move(source);
    m_exhausted = !m_source;
    // The first portion is loaded at once because the models count only loaded rows: right after
    // this call, a count of 0 means that nothing was found.
    if (m_source)
        loadUpTo(std::max(firstLoad, screenRows));
}

// Makes row n available, which takes n + 1 items: for n = 20 it reads until 21 are held. The
// result tells whether row n exists.
bool AddressItemLoader::loadUpTo(uint32_t n)
{
    if (!m_source)
        return false;
    BusyScope busy;
    while (!m_exhausted && m_items.size() < size_t(n) + 1) {
        AddressItem* item = m_source->current();
        if (!item) {
            // The end is noticed only on reading past it. A result of exactly 21 rows loaded with
            // n = 20 still counts as having more until the next load finds nothing.
            m_exhausted = true;
            break;
        }
        m_items.push_back(item);
        m_source->next();
    }
    return m_items.size() > n;
}

AddressItem* AddressItemLoader::itemAt(uint32_t index)
{
    if (!m_source)
        return nullptr;
    // Asking for a row not yet loaded reads up to it, so this call can raise the model's item
    // count and take time.
    if (index >= m_items.size() && !loadUpTo(index))
        return nullptr;
    return m_items[index];
}

// The level rows.

AddressLevelListModel::AddressLevelListModel(ImageCache& cache)
    : ui::ListModel(cache, false)
{
}

AddressLevelListModel::~AddressLevelListModel() = default;

int32_t AddressLevelListModel::itemCount() const
{
    // This is the number of rows loaded so far, and it grows as the list asks for more;
    // hasMoreItems tells whether the source may still hold others.
    return m_items.hasSource() ? int32_t(m_items.loadedCount()) : 0;
}

bool AddressLevelListModel::hasMoreItems() const
{
    return !m_items.exhausted();
}

void AddressLevelListModel::setSource(os::OwnedPtr<SearchResultIterator> source)
{
    // The waiting text is set before the first load. A caller that wants another text for an empty
    // list must set it after this call.
    setEmptyText(os::Translator::instance().translate(u"Searching, please wait..."));
    m_items.setSource(std::move(source), screenRowsOf(*this));
}

void AddressLevelListModel::rowTexts(AddressItem& item, os::String& title, os::String& details) const
{
    // An atlas's index keeps its names folded: the row completes the item from its map.
    if (!(item.flags & AddressItem::flagDetailsLoaded))
        if (Map* map = addressMap())
            map->loadObjectDetails(item, 0);
    os::String name = item.name();
    const os::String display = item.displayName();
    uint32_t offset = 0;
    // With a pattern the row must show why it was found: if the item's name does not contain the
    // typed letters, the name that matched replaces it. Without a pattern an empty name falls back
    // to the English one, then to the display name.
    if (!m_pattern.isEmpty()) {
        if (name.isEmpty() || !m_pattern.find(name, offset, true))
            name = item.matchedName();
    } else {
        const MultilingualName* details = item.detailsIfAny();
        if (name.isEmpty() && details && details->language != english)
            name = item.nameInLanguage(english);
        if (name.isEmpty())
            name = display;
    }
    // The display name follows in brackets when it differs: the name "Munich" with the display
    // name "München" gives "Munich (München)".
    title = !display.isEmpty() && display != name
        ? os::String::format(u"%ls (%ls)", name, display)
        : name;
    details = os::String();
    if (m_addressTextLevel != noAddressText) {
        item.composeAddress(details, m_addressTextLevel);
        // Long addresses are cut to detailsLength characters.
        if (details.length() > detailsLength)
            details = details.substr(0, detailsLength);
    }
}

void AddressLevelListModel::paintRowContent(os::Canvas* canvas, gfx::Rect& rect, bool measureOnly)
{
    // When measuring, only the rectangle's lower edge is set and nothing is drawn or loaded.
    if (measureOnly || !canvas) {
        setMeasured(rect, contentHeight());
        return;
    }
    const int32_t row = currentRow();
    AddressItem* item = row >= 0 ? itemAt(uint32_t(row)) : nullptr;
    if (!item)
        return;
    os::String title, details;
    rowTexts(*item, title, details);
    // The row texts draw through a layout of their own (drawRowText leaves the painters as given).
    TextLayout layout;
    ui::MatchedLetters matched(m_pattern);
    ItemTexts texts;
    // The texts are held as bare pointers into title and details, which therefore have to live
    // until drawRowText returns.
    texts.title = title.c_str();
    texts.titleFont = styleFont(titleFontNumber);
    texts.titlePainter = &matched.layout(layout);
    texts.detail = details.isEmpty() ? nullptr : details.c_str();
    texts.detailFont = styleFont(detailFontNumber);
    texts.detailPainter = &layout;
    drawRowText(*canvas, rect, texts, false, 0);
}

int32_t AddressLevelListModel::contentHeight() const
{
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    const int32_t scale = style ? style->pixelScale() : 1;
    // Room for both lines is kept even when a row has no details, so rows are equally high. With a
    // base height of 40, fonts of 24 and 18 and a scale of 2 the result is max(40, 44) = 44.
    return std::max(baseRowHeight(), rowFontHeight(titleFontNumber) + rowFontHeight(detailFontNumber) + scale);
}

// The building and crossing rows.

FoundObject addressObjectOf(Map* map, AddressItem& item)
{
    // The details are completed before they are read below; without a map the object is made from
    // what the item already holds.
    if (map && !(item.flags & AddressItem::flagDetailsLoaded))
        map->loadObjectDetails(item, 0);
    FoundObject object;
    const MultilingualName& details = item.details();
    object.name = details.defaultName;
    object.names = details.names;
    object.labelPoint = details.point;
    object.nearestPoint = details.point;
    object.kind = 0;
    object.type = details.objectType;
    object.levelShift = details.scale;
    object.objectId = item.entry;
    object.locator = item.houseIndexOffset;
    // Part A is the street, part B the house number or the crossing street.
    AddressItem* street = item.parent;
    object.details[0] = street ? street->bestName() : os::String();
    object.details[1] = item.bestName();
    object.street = object.details[0];
    // The house text is the name that matched the search, while part B is the best name. Rows with
    // the same part B are told apart by this text.
    object.house = item.matchedName();
    return object;
}

AddressObjectListModel::AddressObjectListModel(ImageCache& cache, Type type)
    : ui::ListModel(cache, false)
    , m_type(type)
{
}

AddressObjectListModel::~AddressObjectListModel() = default;

int32_t AddressObjectListModel::itemCount() const
{
    return m_items.hasSource() ? int32_t(m_items.loadedCount()) : 0;
}

bool AddressObjectListModel::hasMoreItems() const
{
    return !m_items.exhausted();
}

void AddressObjectListModel::setSource(os::OwnedPtr<SearchResultIterator> source)
{
    setEmptyText(os::Translator::instance().translate(u"Searching, please wait..."));
    m_items.setSource(std::move(source), screenRowsOf(*this));
}

bool AddressObjectListModel::item(uint32_t index, FoundObject& out)
{
    AddressItem* found = itemAt(index);
    // When the row does not exist, out is left as it was.
    if (!found)
        return false;
    out = addressObjectOf(addressMap(), *found);
    return true;
}

void AddressObjectListModel::rowTexts(uint32_t index, os::String& title, os::String& details)
{
    title = os::String();
    details = os::String();
    FoundObject object;
    if (!item(index, object))
        return;
    title = object.details[1];
    if (m_type == crossings) {
        details = object.street;
        return;
    }
    // A number that the row above or below shares gets the start of its house-number text.
    bool shared = false;
    // Rows "12", "12", "14" give the first two a detail text and the third none. The row before
    // index 0 is -1 and is skipped; looking at the row after may load a further portion.
    for (int32_t neighbour : {int32_t(index) - 1, int32_t(index) + 1}) {
        FoundObject other;
        if (neighbour >= 0 && item(uint32_t(neighbour), other) && other.details[1] == title)
            shared = true;
    }
    if (!shared)
        return;
    const os::String& house = object.house;
    uint32_t end = house.length();
    // The text is cut at its first comma followed by a space, so "12 A, North" becomes "12 A";
    // without one it is used whole. Testing i + 1 against the length keeps an empty text from
    // wrapping below 0.
    for (uint32_t i = 0; i + 1 < house.length(); ++i)
        if (*house.charAt(i) == u',' && *house.charAt(i + 1) == u' ') {
            end = i;
            break;
        }
    details = house.substr(0, end);
}

void AddressObjectListModel::paintRowContent(os::Canvas* canvas, gfx::Rect& rect, bool measureOnly)
{
    if (measureOnly || !canvas) {
        setMeasured(rect, contentHeight());
        return;
    }
    const int32_t row = currentRow();
    FoundObject object;
    if (row < 0 || !item(uint32_t(row), object))
        return;
    os::String title, details;
    rowTexts(uint32_t(row), title, details);
    UnitOptions units;
    units.refresh();
    // The formatted distance is kept in a local because the row texts take only a pointer to its
    // characters.
    const os::String distance = formatDistance(MapMetrics::distanceMetres(m_reference, object.labelPoint), units);
    // The row texts draw through a layout of their own (drawRowText leaves the painters as given).
    TextLayout layout;
    ui::MatchedLetters matched(m_pattern);
    ItemTexts texts;
    texts.title = title.c_str();
    texts.titleFont = styleFont(titleFontNumber);
    texts.titlePainter = &matched.layout(layout);
    texts.detail = details.isEmpty() ? nullptr : details.c_str();
    texts.detailFont = styleFont(detailFontNumber);
    texts.detailPainter = &layout;
    texts.value = distance.c_str();
    texts.valueFont = styleFont(48);
    drawRowText(*canvas, rect, texts, false, 0);
}

int32_t AddressObjectListModel::contentHeight() const
{
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    const int32_t scale = style ? style->pixelScale() : 1;
    return std::max(baseRowHeight(), rowFontHeight(titleFontNumber) + rowFontHeight(detailFontNumber) + scale);
}

// The level panel.

AddressLevelPanel::AddressLevelPanel(ui::Control* parent, ImageCache& cache, uint32_t listIndex)
    : ui::SearchPanel(parent, cache, new AddressLevelListModel(cache), 0, false, false, false)
    , m_listIndex(listIndex)
    , m_from(listIndex)
    , m_to(listIndex)
{
    // The cast relies on the constructor having passed exactly this model type to the base class.
    m_levelModel = static_cast<AddressLevelListModel*>(&model());
    m_list->setShowFocusMark(false);
}

AddressLevelPanel::~AddressLevelPanel() = default;

bool AddressLevelPanel::patternChanged() const
{
    // The level range is not compared here, which is why setLevelRange clears m_searched itself.
    return !m_searched || m_searchedParent != m_parent || m_searchedText != m_pattern.firstLetters();
}

const SearchResultInfo* AddressLevelPanel::computeResults()
{
    if (patternChanged())
        search(nullptr);
    // The pointer leads to the panel's own member, which the next search overwrites.
    return &m_info;
}

void AddressLevelPanel::showKeyboard(bool automatic)
{
    // The keys allowed are those of the latest results, so they are applied before the keyboard
    // opens.
    applyAllowedCharacters(&m_info, false);
    SearchPanel::showKeyboard(automatic);
}

void AddressLevelPanel::setPattern(const CharPattern& pattern)
{
    // Nothing is searched yet; the next computeResults sees the different letters and does it.
    m_pattern = pattern;
}

void AddressLevelPanel::search(const os::String* typed)
{
    BusyScope busy;
    // A null text keeps the present pattern, which is how a search is repeated for a new parent or
    // level range.
    if (typed)
        m_pattern.assign(*typed);
    if (!patternChanged())
        return;
    const uint32_t started = os::tickCount();
    // The map fills this in during the search, so what the previous search left is cleared first.
    clearInfo(m_info);
    Map* map = addressMap();
    NameSearchContext* found = map ? map->searchAddress(1, m_pattern, m_info, m_parent, m_from, m_to) : nullptr;
    m_levelModel->setSource(os::OwnedPtr<SearchResultIterator>(found ? new LevelResultIterator(found) : nullptr));
    // The time taken includes loading the first portion, since setSource has already done that. It
    // is recorded as a street search from level 5 up and as a city search below.
    const uint32_t took = os::tickCount() - started;
    (m_from >= streetLevel ? RenderStatistics::streetSearchFirstTime : RenderStatistics::citySearchFirstTime)
        .store(took);
    m_searchedText = m_pattern.firstLetters();
    m_searchedParent = m_parent;
    m_searched = true;
    if (m_levelModel->itemCount() == 0) {
        // Setting an empty source puts the waiting text back, so the "No items found" text has to
        // come after it.
        m_levelModel->setSource(os::OwnedPtr<SearchResultIterator>());
        m_levelModel->setEmptyText(noItemsText(m_searchedText));
    } else {
        m_levelModel->setSelectedIndex(0);
        m_levelModel->setPattern(m_pattern);
    }
    refresh();
}

void AddressLevelPanel::refresh()
{
    // The info is normalised before the keyboard and the result text are given it.
    m_info.normalise();
    applyAllowedCharacters(&m_info, false);
    showResultText(m_pattern, &m_info);
    m_list->appendNewItems();
    m_list->scrollToCurrent();
}

void AddressLevelPanel::setParent(AddressItem* parent, bool reset)
{
    // Parents are compared by address. Without reset the old rows stay until computeResults
    // notices the new parent.
    const bool changed = parent != m_parent;
    m_parent = parent;
    if (reset && changed)
        resetList();
}

void AddressLevelPanel::resetList()
{
    // Clearing the flag forces a search even if the parent and the empty pattern are the same as
    // last time. The keyboard comes after it, so its keys fit the new results.
    m_searched = false;
    m_pattern = CharPattern();
    search(nullptr);
    showKeyboard(true);
}

void AddressLevelPanel::setLevelRange(uint32_t from, uint32_t to)
{
    if (from == m_from && to == m_to)
        return;
    m_from = from;
    m_to = to;
    m_searched = false;
}

AddressItem* AddressLevelPanel::selectedItem()
{
    const int32_t row = m_levelModel->selectedIndex();
    return row >= 0 ? m_levelModel->itemAt(uint32_t(row)) : nullptr;
}

bool AddressLevelPanel::hasExactlyOne()
{
    // Asking for two rows is enough and loads them if needed, so the answer does not depend on how
    // much of the result has been read.
    return m_levelModel->itemAt(0) && !m_levelModel->itemAt(1);
}

// The building and crossing panel.

AddressObjectPanel::AddressObjectPanel(ui::Control* parent, ImageCache& cache, AddressObjectListModel::Type type)
    : ui::SearchPanel(parent, cache, new AddressObjectListModel(cache, type), 0, false, false, false)
{
    m_objectModel = static_cast<AddressObjectListModel*>(&model());
    m_list->setShowFocusMark(false);
}

AddressObjectPanel::~AddressObjectPanel() = default;

bool AddressObjectPanel::patternChanged() const
{
    // As in the level panel, but the street takes the parent's place.
    return !m_searched || m_searchedStreet != m_street || m_searchedText != m_pattern.firstLetters();
}

const SearchResultInfo* AddressObjectPanel::computeResults()
{
    if (patternChanged())
        search(nullptr);
    return &m_info;
}

void AddressObjectPanel::showKeyboard(bool automatic)
{
    applyAllowedCharacters(&m_info, false);
    SearchPanel::showKeyboard(automatic);
}

// Unlike the level panel's search, the text here is not typed input: it names the object to select
// among the results, and it counts only when a search is actually run.
void AddressObjectPanel::search(const os::String* select)
{
    if (!m_street || !patternChanged())
        return;
    BusyScope busy;
    const uint32_t started = os::tickCount();
    clearInfo(m_info);
    Map* map = addressMap();
    SearchResultIterator* found =
        map ? map->searchChildren(*m_street, m_pattern, m_info, uint32_t(type()), false) : nullptr;
    // The model takes ownership of the iterator, which is null when there is no map.
    m_objectModel->setSource(os::OwnedPtr<SearchResultIterator>(found));
    RenderStatistics::buildingSearchFirstTime.store(os::tickCount() - started);
    m_searchedText = m_pattern.firstLetters();
    m_searchedStreet = m_street;
    m_searched = true;
    if (m_objectModel->itemCount() == 0) {
        const os::String typed = m_pattern.firstLetters();
        os::String text;
        // With nothing typed, an empty result means the street has no such data at all, so the
        // text names the street; otherwise it quotes the typed letters.
        if (m_pattern.isEmpty())
            text = os::String::format(
                os::Translator::instance()
                    .translate(type() == AddressObjectListModel::crossings
                                   ? u"Data about crossings with %ls street are missing"
                                   : u"Data about buildings on %ls street are missing")
                    .c_str(),
                m_street->bestName());
        else
            text = noItemsText(typed);
        m_objectModel->setSource(os::OwnedPtr<SearchResultIterator>());
        m_objectModel->setEmptyText(text);
    } else {
        int32_t current = 0;
        // Rows are loaded one after another until part B equals the wanted text: "7" among "5",
        // "7", "9" selects row 1. Without a match the whole result is read and row 0 is selected;
        // with no text the loop does not start.
        for (uint32_t i = 0; select && m_objectModel->itemAt(i); ++i) {
            FoundObject object;
            if (m_objectModel->item(i, object) && object.details[1] == *select) {
                current = int32_t(i);
                break;
            }
        }
        m_objectModel->setSelectedIndex(current);
        m_objectModel->setPattern(m_pattern);
    }
    refresh();
}

void AddressObjectPanel::refresh()
{
    m_info.normalise();
    applyAllowedCharacters(&m_info, false);
    showResultText(m_pattern, &m_info);
    m_list->appendNewItems();
    m_list->scrollToCurrent();
}

void AddressObjectPanel::setStreet(AddressItem* street, bool reset)
{
    const bool changed = street != m_street;
    m_street = street;
    // Distances in the rows are measured from the street's point. A null street leaves the former
    // reference in place.
    if (street)
        m_objectModel->setReferencePoint(street->point);
    if (reset && changed)
        resetList();
}

void AddressObjectPanel::resetList()
{
    m_searched = false;
    m_pattern = CharPattern();
    search(nullptr);
    showKeyboard(true);
}

bool AddressObjectPanel::hasNoItems()
{
    // Asking for the first row loads it if needed, so this does not rely on the loaded count.
    return !m_objectModel->itemAt(0);
}

bool AddressObjectPanel::hasExactlyOne()
{
    return m_objectModel->itemAt(0) && !m_objectModel->itemAt(1);
}

AddressItem* AddressObjectPanel::selectedItem()
{
    const int32_t row = m_objectModel->selectedIndex();
    return row >= 0 ? m_objectModel->itemAt(uint32_t(row)) : nullptr;
}

bool AddressObjectPanel::selectedObject(FoundObject& out)
{
    const int32_t row = m_objectModel->selectedIndex();
    // The object is built afresh for the caller; with no row selected, out is not touched.
    return row >= 0 && m_objectModel->item(uint32_t(row), out);
}

}  // namespace search
