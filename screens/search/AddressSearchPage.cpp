/*
 * Runs the address search as a page of fields, one per address level from country to street and
 * then building or crossing, each opening its own list. m_chosen holds the item picked at each
 * level and m_object the final building or crossing. chooseItem stores a pick, forgets what lay
 * below it and moves on through lists with a single entry; updateFields then shows the result.
 * showSelected turns m_step into a place on the map or, in pick mode, closes the page with the
 * picked record. saveState writes the choices to the settings, and they are restored only for the
 * same map data.
 */
#include "screens/search/AddressSearchPage.h"

#include "map/Map.h"
#include "map/search/AddressItem.h"
#include "map/search/MultilingualName.h"
#include "os/text/Translator.h"
#include "render/overlays/OverlaySources.h"
#include "render/view/ScaleLadder.h"
#include "screens/search/AddressRecords.h"
#include "screens/search/RememberedPlaces.h"
#include "skin/images/ImageNameRegistry.h"
#include "ui/MessageBox.h"
#include "ui/controls/ControlEvent.h"
#include "ui/forms/PageSwitcher.h"
#include "ui/layout/GridLayout.h"
#include "ui/lists/ListView.h"
#include "ui/settings/Settings.h"
#include "ui/settings/SettingsRegistry.h"
#include "ui/widgets/Button.h"

#include <algorithm>

namespace search {

namespace {

constexpr uint32_t titleFont = 46;
constexpr uint8_t addressPageId = 3;
// The scale a crossing opens at, at least.
constexpr uint16_t crossingScale = 5;

os::String translated(const char16_t* english)
{
    return os::Translator::instance().translate(english);
}

struct FieldLook {
    const char16_t* caption;
    const char16_t* placeholder;
    NamedImage icon;
    NamedImage pressed;
    NamedImage disabled;
};

// Indexed by row: the levels from country to street, then buildings and crossings. The row number
// serves as level number across the page, so the order cannot change on its own.
const FieldLook fieldLooks[AddressSearchPage::fieldCount] = {
    {u"[Select country]", u"No country", NamedImage::sm_country, NamedImage::sm_country_p, NamedImage::sm_country_d},
    {u"[Select region]", u"No region", NamedImage::sm_region, NamedImage::sm_region_p, NamedImage::sm_region_d},
    {u"[Select parish]", u"No parish", NamedImage::sm_parish, NamedImage::sm_parish_p, NamedImage::sm_parish_d},
    {u"[Select city]", u"No city", NamedImage::sm_city, NamedImage::sm_city_p, NamedImage::sm_city_d},
    {u"[Select district]", u"No district", NamedImage::sm_district, NamedImage::sm_district_p,
     NamedImage::sm_district_d},
    {u"[Select street]", nullptr, NamedImage::sm_street, NamedImage::sm_street_p, NamedImage::sm_street_d},
    {u"[Select building]", nullptr, NamedImage::sm_building, NamedImage::sm_building_p, NamedImage::sm_building_d},
    {u"[Select crossing]", nullptr, NamedImage::sm_crossroad, NamedImage::sm_crossroad_p,
     NamedImage::sm_crossroad_d},
};

Map* searchedMap()
{
    return render::overlaySources().globalMap();
}

// Whether the item offers entries below it, asking the map where nothing is known.
bool offersEntries(AddressItem& item)
{
    Map* map = searchedMap();
    if (!map)
        return item.resolveKind(0) || item.resolveKind(1);
    return item.resolveKind(*map, 0) || item.resolveKind(*map, 1);
}

bool isPlaceholder(const AddressItem& item)
{
    return item.displayName() == os::String(AddressItem::noNameText);
}

}  // namespace

// A field row.

AddressFieldRow::AddressFieldRow(ui::Control* grid, ImageCache& cache, uint32_t index)
    : m_caption(translated(fieldLooks[index].caption))
{
    const FieldLook& look = fieldLooks[index];
    m_icon = new ui::Button(nullptr, cache, os::String(), namedImage(look.icon), &namedImage(look.pressed),
                            &namedImage(look.disabled), titleFont);
    m_panel = new ui::Button(nullptr, cache, m_caption, namedImage(NamedImage::np_find_by_addr),
                             &namedImage(NamedImage::np_find_by_addr_p), &namedImage(NamedImage::np_find_by_addr_d),
                             titleFont);
    auto* layout = static_cast<ui::GridLayout*>(grid);
    ui::GridLayout::addChild(layout, m_icon, 0, index, 1, 1, true);
    ui::GridLayout::addChild(layout, m_panel, 1, index, 1, 1, true);
    m_title = m_caption;
}

// Title and value share one button caption, split by a line break that an empty value leaves out.
// An enabled icon marks a row that holds a choice, and onNotify searches for it to find the
// deepest one.
void AddressFieldRow::show(const os::String& title, const os::String& value, bool panelEnabled, bool iconEnabled)
{
    m_title = title;
    m_value = value;
    os::String text = title;
    if (!value.isEmpty()) {
        text.append(u'\n');
        text.append(value);
    }
    m_panel->setCaption(text);
    m_panel->setDisabled(!panelEnabled);
    m_icon->setDisabled(!iconEnabled);
}

void AddressFieldRow::setVisible(bool visible)
{
    m_icon->setHidden(!visible);
    m_panel->setHidden(!visible);
}

bool AddressFieldRow::isVisible() const
{
    return !m_panel->isHidden();
}

bool AddressFieldRow::iconEnabled() const
{
    return !m_icon->isDisabled();
}

bool AddressFieldRow::panelEnabled() const
{
    return !m_panel->isDisabled();
}

// The page.

AddressSearchPage::ItemCacheUse::ItemCacheUse()
{
    // Matched by the releaseUser in the destructor, so the lifetime of this object is the span in
    // which it counts as a user of the item cache.
    AddressItemCache::instance().addUser();
}

AddressSearchPage::ItemCacheUse::~ItemCacheUse()
{
    AddressItemCache::instance().releaseUser();
}

AddressSearchPage::AddressSearchPage(const screens::PageContext& context, bool pickMode)
    : SearchResultsPage(os::String(u"By Address"), addressPageId)
    , m_context(context)
    , m_settings(context.settings)
    , m_pickMode(pickMode)
{
    ImageCache& cache = this->cache();
    Settings& settings = m_settings;
    // Bit n of each mask stands for level n + 1, so the four bits cover region, parish, city and
    // district; country and street have no bit.
    m_present = uint32_t(settings.PAMask.get()) & 0xF;
    m_skip = uint32_t(settings.PASkipMask.get()) & 0xF;
    m_shown = uint32_t(settings.PAVisibleMask.get()) & 0xF;
    m_objectType = settings.FindStreetObjectType.get() == 1 ? 1 : 0;

    auto* grid = new ui::GridLayout(client(), 0, 0, ui::Align::FillBoth);
    m_pages = new ui::PageSwitcher(grid);
    ui::GridLayout::addChild(grid, m_pages, 0, 0);
    // Creation order sets the page numbers: 0 the fields, 1 to levelCount the level lists, then
    // buildings and crossings. openStep and currentPage count on it.
    auto* fields = new ui::GridLayout(m_pages, 0, 0, ui::Align::FillBoth);
    for (uint32_t i = 0; i < fieldCount; ++i)
        m_fields[i] = os::OwnedPtr<AddressFieldRow>(new AddressFieldRow(fields, cache, i));
    for (uint32_t level = 0; level < levelCount; ++level)
        m_levels[level] = new AddressLevelPanel(m_pages, cache, level);
    m_objects[0] = new AddressObjectPanel(m_pages, cache, AddressObjectListModel::buildings);
    m_objects[1] = new AddressObjectPanel(m_pages, cache, AddressObjectListModel::crossings);
    createClientArea(false, false);
    m_backButton = addBackOrCancelButton(true);
    m_resultButton = addMapOrOkButton(true);
    m_resultButton->setCaption(translated(u"Result"));
    int32_t position = 0;
    for (const os::OwnedPtr<AddressFieldRow>& row : m_fields) {
        registerFocusable(row->icon(), position++);
        registerFocusable(row->panel(), position++);
    }
    registerFocusable(m_backButton, position++);
    registerFocusable(m_resultButton, position);

    Map* map = searchedMap();
    const uint32_t stamp = map ? map->dataStamp() : 0;
    // Saved items belong to the map data they were found in, so they are restored only when its
    // stamp is unchanged. Otherwise the search starts at the country list, where a lone country is
    // chosen at once.
    if (map && int32_t(stamp) == settings.FindByAddressMapCRC.get())
        restoreState();
    else
        chooseItem(0, nullptr);
    showFields();
    showFieldsPage();
}

AddressSearchPage::~AddressSearchPage() = default;

// Country and street count as present whatever the mask says. For the levels between, bit level -
// 1 decides, so a mask of 4 means the city only.
bool AddressSearchPage::present(uint32_t level) const
{
    if (level == 0 || level >= streetLevel)
        return true;
    return (m_present >> (level - 1)) & 1;
}

bool AddressSearchPage::skippable(uint32_t level) const
{
    return level >= 1 && level <= 4 && ((m_skip >> (level - 1)) & 1);
}

// A level can be present and still not in use: it then has no visible row, and chooseItem keeps an
// item of that level under the nearest level above that is in use.
bool AddressSearchPage::isInUse(uint32_t level) const
{
    if (level > m_lastLevel)
        return false;
    if (level >= 1 && level <= 4)
        return (m_shown >> (level - 1)) & 1;
    return true;
}

uint32_t AddressSearchPage::previousInUse(uint32_t level) const
{
    while (level > 0) {
        --level;
        if (isInUse(level))
            return level;
    }
    return 0;
}

// Returns the level itself when nothing in use follows, which chooseItem takes as the end of the
// chain.
uint32_t AddressSearchPage::nextInUse(uint32_t level) const
{
    for (uint32_t next = level + 1; next <= m_lastLevel; ++next)
        if (isInUse(next))
            return next;
    return level;
}

uint32_t AddressSearchPage::currentPage() const
{
    return uint32_t(std::max(m_pages->currentIndex(), 0));
}

ui::ListView* AddressSearchPage::activeList()
{
    const uint32_t page = currentPage();
    if (page >= 1 && page <= levelCount)
        return m_levels[page - 1]->list();
    if (page >= objectStep)
        return objectList().list();
    return nullptr;
}

bool AddressSearchPage::hasResult()
{
    return currentPage() >= objectStep;
}

void AddressSearchPage::setObjectType(uint32_t type)
{
    m_objectType = type == 1 ? 1 : 0;
}

// Unpacks the country's code into the level masks: bits 0 to 3 are the levels present, 4 to 7
// those shown, 8 to 11 those that cannot be skipped. An empty second or third group falls back to
// 4, the city. For code 0xD the region, city and district are present, only the city is shown, and
// region and district can be skipped (0xD & ~4 = 9).
void AddressSearchPage::onCountryChosen()
{
    AddressItem* country = m_chosen[0];
    const uint32_t w = country ? country->code : 0;
    m_present = w & 0xF;
    const uint32_t shownBits = (w >> 4) & 0xF;
    const uint32_t keptBits = (w >> 8) & 0xF;
    m_shown = m_present & (shownBits ? shownBits : 4);
    m_skip = m_present & ~(keptBits ? keptBits : 4);
    showFields();
    for (uint32_t level = 1; level <= streetLevel; ++level) {
        if (!present(level))
            continue;
        // A list also covers the skippable levels below its own, up to the next level that is
        // required. With code 0xD the city list spans levels 3 to 4, while the region list stays
        // at 1 because the city is required.
        uint32_t to = level;
        for (uint32_t next = level + 1; next <= 4; ++next) {
            if (present(next) && !skippable(next))
                break;
            if (present(next))
                to = next;
        }
        m_levels[level]->setLevelRange(level, to);
        m_levels[level]->levelModel().setAddressTextLevel(uint8_t(previousInUse(level) + 1));
    }
}

void AddressSearchPage::showFields()
{
    const bool countryChosen = m_chosen[0] != nullptr;
    m_fields[0]->setVisible(true);
    for (uint32_t row = 1; row < fieldCount; ++row) {
        // Both object rows, buildings and crossings, map to the one object level.
        const uint32_t level = std::min<uint32_t>(row, objectLevel);
        m_fields[row]->setVisible(countryChosen && isInUse(level));
    }
}

// The object is dropped whatever the level, since it belongs to a street at or below the levels
// being cleared.
void AddressSearchPage::forgetFrom(uint32_t level)
{
    for (uint32_t l = level; l < levelCount; ++l)
        m_chosen[l] = nullptr;
    m_hasObject = false;
}

bool AddressSearchPage::streetOffers(uint32_t type) const
{
    AddressItem* street = m_chosen[streetLevel];
    if (!street)
        return false;
    Map* map = searchedMap();
    return map ? street->resolveKind(*map, type) : street->resolveKind(type);
}

// Records a choice and follows it down for as long as the next list holds a single entry, so a
// street with one building needs no extra step. With a null item the level's list is reset and
// only a lone entry is accepted. Returns the level reached, which is objectLevel when a building
// or crossing was taken.
uint32_t AddressSearchPage::chooseItem(uint32_t level, AddressItem* item)
{
    // The item's own level overrides the caller's, because one list can hold items of several
    // levels. A district picked from the city list while districts are not in use is stored as the
    // city-level choice.
    if (item)
        level = std::min<uint32_t>(item->level, streetLevel);
    if (!isInUse(level))
        level = previousInUse(level);
    forgetFrom(level);
    if (!item) {
        m_levels[level]->resetList();
        if (!m_levels[level]->hasExactlyOne())
            return level;
    }
    uint32_t current = level;
    bool first = true;
    for (;;) {
        AddressItem* chosen = first && item ? item : m_levels[current]->selectedItem();
        first = false;
        if (!chosen)
            return current;
        // An atlas's index keeps its names folded: the field shows the name its map gives.
        if (!(chosen->flags & AddressItem::flagDetailsLoaded))
            if (Map* map = searchedMap())
                map->loadObjectDetails(*chosen, 0);
        m_chosen[current] = chosen;
        // The masks have to change before nextInUse is asked, as they decide which levels this
        // country has.
        if (current == 0)
            onCountryChosen();
        const uint32_t next = nextInUse(current);
        if (next == current)
            return current;
        if (next < objectLevel) {
            m_levels[next]->setParent(chosen, true);
            if (!m_levels[next]->hasExactlyOne())
                return current;
            current = next;
            continue;
        }
        // The building or crossing step: a lone entry of one kind is taken when the street
        // has none of the other.
        AddressObjectPanel* list = m_objects[m_objectType];
        list->setStreet(chosen, true);
        const uint32_t other = 1 - m_objectType;
        if (!list->hasNoItems()) {
            if (!list->hasExactlyOne() || streetOffers(other))
                return streetLevel;
        } else {
            // For a street with no buildings and one crossing, this branch takes the crossing and
            // switches m_objectType from 0 to 1.
            m_objects[other]->setStreet(chosen, true);
            if (!m_objects[other]->hasExactlyOne())
                return streetLevel;
            m_objectType = other;
            list = m_objects[other];
        }
        FoundObject object;
        if (!list->selectedObject(object))
            return streetLevel;
        m_object = object;
        m_hasObject = true;
        m_settings.FindStreetObjectType.set(int32_t(m_objectType));
        return objectLevel;
    }
}

// Walks the rows from the country down, carrying in enabled whether the next list can be opened. A
// filled row passes it on when its item has entries below, an empty one only when its level can be
// skipped. With a country chosen, an empty skippable region leaves the city row open, while an
// empty required city closes the street row.
void AddressSearchPage::updateFields()
{
    bool enabled = true;
    for (uint32_t level = 0; level < levelCount; ++level) {
        AddressFieldRow& row = *m_fields[level];
        if (!row.isVisible())
            continue;
        AddressItem* item = m_chosen[level];
        if (!item) {
            row.show(row.caption(), os::String(), enabled, false);
            enabled = enabled && level >= 1 && level <= 4 && skippable(level);
            continue;
        }
        if (isPlaceholder(*item) && fieldLooks[level].placeholder) {
            row.show(translated(fieldLooks[level].placeholder), os::String(), false, false);
            continue;
        }
        os::String value;
        item->composeAddress(value, uint8_t(level == 0 ? 0 : previousInUse(level) + 1));
        row.show(item->bestName(), value, true, true);
        enabled = offersEntries(*item);
    }
    const bool street = m_chosen[streetLevel] != nullptr;
    const uint32_t primary = m_objectType;
    for (uint32_t type = 0; type < 2; ++type) {
        AddressFieldRow& row = *m_fields[objectLevel + type];
        const bool offers = enabled && street && streetOffers(type);
        // Only the row of the current type can show the object. Its title is part B, the house
        // number or the crossing street.
        if (type == primary && m_hasObject)
            row.show(m_object.details[1], os::String(), offers, true);
        else
            row.show(row.caption(), os::String(), offers, false);
    }
    bool any = false;
    for (AddressItem* item : m_chosen)
        any = any || item != nullptr;
    const bool objectRows = m_fields[objectLevel]->panelEnabled() || m_fields[objectLevel + 1]->panelEnabled();
    m_resultButton->setDisabled(!(any || (m_hasObject && objectRows)));
}

// Opens the list of a step under the nearest chosen level above it. Buildings and crossings share
// objectStep and m_objectType picks between their pages, so the type has to be set before the
// call.
void AddressSearchPage::openStep(uint32_t page, bool reset)
{
    if (page >= 1 && page <= levelCount) {
        const uint32_t level = page - 1;
        AddressLevelPanel& list = *m_levels[level];
        if (level > 0) {
            AddressItem* parent = m_chosen[previousInUse(level)];
            if (!list.parent() || list.parent() != parent)
                list.setParent(parent, false);
        }
        if (reset)
            list.resetList();
        else
            list.search(nullptr);
        os::String title = level == 0 || !list.parent() ? translated(u"Select country")
                                                         : list.parent()->addressText(0);
        setTitle(title, nullptr);
        m_pages->showChild(int32_t(page));
        setFocus(&list);
    } else if (page == objectStep) {
        AddressObjectPanel& list = objectList();
        if (list.street() != m_chosen[streetLevel])
            list.setStreet(m_chosen[streetLevel], false);
        if (reset)
            list.resetList();
        else
            list.search(nullptr);
        setTitle(m_chosen[streetLevel] ? m_chosen[streetLevel]->addressText(0) : os::String(), nullptr);
        m_pages->showChild(int32_t(objectStep + m_objectType));
        setFocus(&list);
    }
    m_resultButton->setDisabled(true);
    if (ui::Control* top = root())
        top->updateLayout();
}

void AddressSearchPage::showFieldsPage()
{
    setTitle(translated(u"By Address"), nullptr);
    updateFields();
    m_pages->showChild(0);
    saveState(0);
    ui::Control* focus = m_resultButton;
    // The lowest row that can be opened gets the focus, as it is the next one to fill in; without
    // such a row the Result button gets it.
    for (uint32_t i = fieldCount; i-- > 0;)
        if (m_fields[i]->isVisible() && m_fields[i]->panelEnabled()) {
            focus = m_fields[i]->panel();
            break;
        }
    setFocus(focus);
    if (ui::Control* top = root())
        top->updateLayout();
}

void AddressSearchPage::onItemChosen()
{
    const uint32_t page = currentPage();
    if (page >= 1 && page <= levelCount) {
        AddressItem* item = m_levels[page - 1]->selectedItem();
        if (!item)
            return;
        const uint32_t itemLevel = std::min<uint32_t>(item->level, streetLevel);
        // chooseItem may go past the picked item. While the level reached still has entries below
        // it, the fields come back so that the search can go on; otherwise the selection is
        // complete and is shown.
        const uint32_t level = chooseItem(itemLevel, item);
        if (level < m_lastLevel && level < objectLevel && m_chosen[level] && offersEntries(*m_chosen[level])) {
            showFieldsPage();
            return;
        }
        m_step = level != itemLevel ? level + 1 : page;
        showSelected();
        return;
    }
    if (page >= objectStep) {
        FoundObject object;
        if (!objectList().selectedObject(object))
            return;
        m_object = object;
        m_hasObject = true;
        m_settings.FindStreetObjectType.set(int32_t(m_objectType));
        m_step = objectStep;
        showSelected();
    }
}

void AddressSearchPage::onBack()
{
    if (currentPage() == 0) {
        setDialogResult(cancelled);
        close(0);
        return;
    }
    showFieldsPage();
}

// Finds the place that m_step stands for. The result is its level, or objectStep, a value above
// objectLevel, when the step holds no item. A scale of 0xFFFF means that none was determined.
uint32_t AddressSearchPage::selectionPointAndScale(AddressItem*& item, gfx::Point& point, uint16_t& scale)
{
    scale = 0xFFFF;
    item = nullptr;
    if (m_step >= 1 && m_step <= levelCount) {
        item = m_chosen[m_step - 1];
        if (!item)
            return objectStep;
        gfx::Rect rect;
        item->bounds(point, rect, true);
        if (rect.minX == 0 && rect.maxX == 0)
            return m_step - 1;
        if (point.x == 0 && point.y == 0) {
            // Halving before adding keeps the sum within 32 bits. A box whose maxX is below its
            // minX wraps round the edge of the coordinate range, and its plain middle lies on the
            // far side: for minX 1,000,000,000 and maxX -1,000,000,000 that is 0, and adding 1 <<
            // 30 moves it to 1,073,741,824, just past minX and inside the box.
            point = gfx::Point{rect.minX / 2 + rect.maxX / 2, rect.minY / 2 + rect.maxY / 2};
            if (rect.maxX < rect.minX)
                point.x += 1 << 30;
        }
        if (rect.maxX < rect.minX)
            scale = uint16_t(maxScaleLevel() - 2);
        return m_step - 1;
    }
    point = m_object.labelPoint;
    scale = m_objectType == 1 ? crossingScale : uint16_t(scaleLevelForScale(m_object.levelShift));
    return objectLevel;
}

void AddressSearchPage::showSelected()
{
    // Without a given step the deepest filled one is used, stopping at the first level in use that
    // is empty. A country and a city with no levels in use between them give step 4; a street with
    // an object gives objectStep.
    if (m_step == 0) {
        uint32_t deepest = 0;
        for (uint32_t level = 0; level < levelCount; ++level) {
            if (!isInUse(level))
                continue;
            if (!m_chosen[level])
                break;
            deepest = level;
            m_step = deepest + 1;
        }
        if (m_step == levelCount && m_hasObject)
            m_step = objectStep;
    }
    if (m_step == 0)
        return;
    AddressItem* item = nullptr;
    gfx::Point point;
    uint16_t scale = 0xFFFF;
    const uint32_t level = selectionPointAndScale(item, point, scale);
    if (level > objectLevel)
        return;
    // In pick mode saveState also fills the picked record from m_step, so it has to run before the
    // page closes.
    saveState(level + 1);
    if (m_pickMode) {
        setDialogResult(accepted);
        close(0);
        return;
    }
    if (level < objectLevel) {
        const bool havePoint = point.x != 0 || point.y != 0;
        addressItemToHistory(m_context, *item, havePoint ? &point : nullptr, scale);
    } else {
        showAddressResultAndRemember(m_context, m_object, scale, m_objectType == 1);
    }
}

void AddressSearchPage::onNotify(ui::Control* sender, const ui::ControlNotification& notification)
{
    SearchResultsPage::onNotify(sender, notification);
    if (notification.code == ui::ListView::itemChosen) {
        onItemChosen();
        return;
    }
    if (notification.code != ui::ControlNotification::clicked || !sender)
        return;
    if (sender == m_backButton) {
        onBack();
        return;
    }
    if (sender == m_resultButton) {
        m_step = 0;
        // The deepest visible row with an enabled icon wins. The crossings row is tested apart
        // because both object rows lead to objectStep; for the others the step is the row plus
        // one, so the street, row 5, gives step 6.
        if (m_fields[objectLevel + 1]->isVisible() && m_fields[objectLevel + 1]->iconEnabled()) {
            m_step = objectStep;
        } else {
            for (uint32_t i = objectLevel + 1; i-- > 0;)
                if (m_fields[i]->isVisible() && m_fields[i]->iconEnabled()) {
                    m_step = std::min<uint32_t>(i + 1, objectStep);
                    break;
                }
        }
        if (m_step != 0)
            showSelected();
        return;
    }
    for (uint32_t i = 0; i < fieldCount; ++i) {
        if (sender == m_fields[i]->panel()) {
            if (i < levelCount) {
                openStep(i + 1, true);
            } else {
                setObjectType(i - levelCount);
                openStep(objectStep, true);
            }
            return;
        }
        if (sender == m_fields[i]->icon()) {
            m_step = std::min<uint32_t>(i + 1, objectStep);
            showSelected();
            return;
        }
    }
}

// The state kept in the settings.

void AddressSearchPage::saveState(uint32_t page)
{
    SettingsRegistry& registry = *SettingsRegistry::instance();
    Settings& settings = m_settings;
    // Everything up to endBatch is written as one batch, so a return added in between would leave
    // it open.
    registry.beginBatch();
    settings.PAMask.set(int32_t(m_present));
    settings.PAVisibleMask.set(int32_t(m_shown));
    settings.PASkipMask.set(int32_t(m_skip));
    settings.FindByAddressShowKeyboard.set(false);
    // The old records go first, because a level without a choice writes no record below and would
    // otherwise keep its earlier item.
    settings.FindPAItemData.reset();
    settings.FindPAItemStreet.reset();
    settings.FindStreetObjectInfo.set(os::ByteBuffer());
    settings.FindStreetObjectSearch.set(os::String());
    settings.PAItemSearch.reset();
    for (uint32_t level = 0; level < levelCount; ++level) {
        if (AddressItem* item = m_chosen[level]) {
            const std::vector<uint8_t> record = encodeAddressItem(*item, level == streetLevel);
            if (level == streetLevel)
                storeStreetRecord(settings.FindPAItemStreet, record);
            else
                settings.FindPAItemData.set(level, os::ByteBuffer(uint32_t(record.size()), record.data()));
        }
        os::String typed;
        m_levels[level]->pattern().toText(typed);
        settings.PAItemSearch.set(level, typed);
    }
    if (!m_pickMode && m_hasObject) {
        settings.FindStreetObjectInfo.set(encodeObjectRecord(m_object));
        os::String typed;
        objectList().pattern().toText(typed);
        settings.FindStreetObjectSearch.set(typed);
    }
    // A pick is given out as a FoundObject in both cases. For a level item the record is put
    // together from the item's point and its address text.
    if (m_pickMode && m_step != 0) {
        if (m_step <= levelCount && m_chosen[m_step - 1]) {
            AddressItem& item = *m_chosen[m_step - 1];
            m_pickedRecord = FoundObject();
            gfx::Rect rect;
            item.bounds(m_pickedRecord.labelPoint, rect, true);
            m_pickedRecord.house = item.addressText(0);
            m_picked = &m_pickedRecord;
        } else if (m_step == objectStep && m_hasObject) {
            m_pickedRecord = m_object;
            m_picked = &m_pickedRecord;
        }
    }
    if (page >= 1 && page <= objectStep) {
        const ui::KeyboardEdit& list = page == objectStep ? static_cast<ui::KeyboardEdit&>(objectList())
                                                          : static_cast<ui::KeyboardEdit&>(*m_levels[page - 1]);
        settings.FindByAddressShowKeyboard.set(!list.isKeyboardPageShown());
    }
    settings.FindByAddressPage.set(int32_t(page));
    Map* map = searchedMap();
    settings.FindByAddressMapCRC.set(int32_t(map ? map->dataStamp() : 0));
    registry.endBatch();
}

// Rebuilds the choices from the country down and stops at the first record that does not decode,
// keeping what was restored so far. One empty level in use is passed over, but two in a row end
// the loop: a country and a city come back without a region, while a missing region and parish
// leave the country alone.
void AddressSearchPage::restoreState()
{
    Settings& settings = m_settings;
    bool missedOne = false;
    for (uint32_t level = 0; level < levelCount; ++level) {
        std::vector<uint8_t> record;
        if (level == streetLevel) {
            record = loadStreetRecord(settings.FindPAItemStreet);
        } else {
            const os::ByteBuffer& stored = settings.FindPAItemData.get(level);
            record.assign(stored.data(), stored.data() + stored.size());
        }
        if (record.empty()) {
            if (level == 0)
                return;
            if (!isInUse(level))
                continue;
            if (missedOne)
                return;
            missedOne = true;
            continue;
        }
        // The record keeps the item's search parents, which are part of its identity in the
        // item cache, so it is decoded under them rather than under the level above.
        AddressItem* item = decodeAddressItem(record.data(), record.size(), nullptr);
        if (!item)
            return;
        if (!(item->flags & AddressItem::flagDetailsLoaded))
            if (Map* map = searchedMap())
                map->loadObjectDetails(*item, 0);
        m_chosen[level] = item;
        missedOne = false;
        // The country's masks have to be in place before the next level is tested with isInUse.
        if (level == 0)
            onCountryChosen();
        if (level > 0)
            m_levels[level]->setParent(m_chosen[previousInUse(level)], false);
    }
    const os::ByteBuffer& object = settings.FindStreetObjectInfo.get();
    if (object.size() != 0 && decodeObjectRecord(object.data(), object.size(), m_object))
        m_hasObject = true;
}

// Entry points.

bool checkPostalAddressData(Map* map)
{
    // Without a map the check fails silently; the message is for a map that has no address index.
    if (!map)
        return false;
    if (!map->hasAddressIndex()) {
        showWarning(u"Map does not include information about postal addresses, or format of such data is not "
                        u"supported.");
        return false;
    }
    return true;
}

void showAddressSearch(const screens::PageContext& context, bool* unwound)
{
    // Set at the start so that the caller has a defined value even when the check below stops the
    // search.
    if (unwound)
        *unwound = false;
    if (!checkPostalAddressData(searchedMap()))
        return;
    AddressSearchPage page(context, false);
    context.modal.runModal(page);
    if (unwound)
        *unwound = page.result() != 0;
}

}  // namespace search
