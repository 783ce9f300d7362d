/*
 * Splits a fixed table of category rows into entries and keeps one display filter per entry,
 * mirrored in the settings. build must run first: it numbers the entries, indexes the type codes
 * and loads the records, and until then codes count as unknown and so as visible. Calls that name
 * a row go through entryRange, which turns it into a run of neighbouring entries. Changes go to
 * m_records and the settings, after which refreshDisplay rebuilds the painter's table. The filter
 * classes at the end put their own exceptions in front of the catalogue's answers.
 */
#include "search/PoiTypeCatalogue.h"

#include "map/Map.h"
#include "map/layered/ObjectTypeSet.h"
#include "ui/settings/Settings.h"
#include "ui/settings/SettingsRegistry.h"

#include <algorithm>
#include <cstring>

namespace {

// The table's literal form of a row. Of the default filter only the two upper limits vary by row;
// catalogueRows fills in the rest.
struct CatalogueTableRow {
    uint8_t depth;
    uint16_t categoryId;
    const char16_t* name;
    const char16_t* context;
    uint32_t kind;
    uint16_t code;
    uint8_t notPoint;
    uint32_t zoomMax;
    uint32_t labelsZoomMax;
};

constexpr CatalogueTableRow catalogueTable[] = {
#include "search/PoiTypeCatalogue.inc"
};
// row() checks its index against rowCount and then reads the vector unchecked, so a shorter table
// would be read past its end.
static_assert(sizeof(catalogueTable) / sizeof(catalogueTable[0]) == PoiTypeCatalogue::rowCount);

const std::vector<PoiCatalogueRow>& catalogueRows()
{
    // Built on the first call and never changed afterwards, so the pointers that row() hands out
    // stay valid.
    static const std::vector<PoiCatalogueRow> rows = [] {
        std::vector<PoiCatalogueRow> out;
        for (const CatalogueTableRow& t : catalogueTable) {
            PoiCatalogueRow r;
            r.depth = t.depth;
            r.categoryId = t.categoryId;
            r.name = t.name;
            r.context = t.context;
            r.kind = t.kind;
            r.code = t.code;
            r.notPoint = t.notPoint;
            // In field order: zoomMin 0, zoomMax, enabled, showLabels, labelsZoomMax.
            r.defaults = {0, t.zoomMax, 1, 1, t.labelsZoomMax};
            out.push_back(r);
        }
        return out;
    }();
    return rows;
}

// Both ends belong to the range. The sign is tested before the cast, because -1 would otherwise
// become 4294967295 and pass a large upper limit.
bool levelWithin(int32_t level, uint32_t low, uint32_t high)
{
    return level >= 0 && uint32_t(level) >= low && uint32_t(level) <= high;
}

// Settings are signed, so larger values are cut to 2147483647. A plain cast could turn negative,
// and build reads a negative stored maximum as an entry never set.
int32_t settingOf(uint32_t value)
{
    return int32_t(std::min<uint32_t>(value, INT32_MAX));
}

}  // namespace

bool PoiCatalogueRow::isGroup() const
{
    return code == PoiTypeCatalogue::groupCode;
}

PoiTypeCatalogue::PoiTypeCatalogue(Settings& settings, uint32_t maxLevel)
    : m_settings(settings)
    , m_maxLevel(maxLevel)
{
}

const PoiCatalogueRow* PoiTypeCatalogue::row(int32_t index)
{
    if (index < 0 || index >= rowCount)
        return nullptr;
    return &catalogueRows()[size_t(index)];
}

void PoiTypeCatalogue::build()
{
    m_codes.clear();
    m_firstRows.clear();
    const std::vector<PoiCatalogueRow>& rows = catalogueRows();
    for (size_t i = 0; i < rows.size();) {
        // A group row also ends a run, so the same id on both sides of a group gives two entries.
        // With a group at row 0, id 5 at rows 1 and 2 and id 6 at row 3, m_firstRows becomes {1,
        // 3}.
        if (rows[i].isGroup()) {
            ++i;
            continue;
        }
        const auto entry = uint16_t(m_firstRows.size());
        m_firstRows.push_back(uint16_t(i));
        const uint16_t id = rows[i].categoryId;
        for (; i < rows.size() && !rows[i].isGroup() && rows[i].categoryId == id; ++i)
            m_codes.push_back({rows[i].code, entry});
    }
    // The sort has to be stable: equal codes stay in table order, so entryOfCode and
    // refreshDisplay both settle on the earliest entry that holds a repeated code.
    std::stable_sort(m_codes.begin(), m_codes.end(),
                     [](const CodeEntry& a, const CodeEntry& b) { return a.code < b.code; });

    m_records.assign(m_firstRows.size(), PoiFilterRecord());
    for (uint32_t e = 0; e < m_records.size(); ++e) {
        const int32_t zoomMax = m_settings.FilterPOI_ZoomMax.get(e);
        // A stored maximum above the largest level is the mark of an entry never set.
        if (zoomMax >= 0 && uint32_t(zoomMax) <= m_maxLevel) {
            PoiFilterRecord& r = m_records[e];
            r.zoomMax = uint32_t(zoomMax);
            r.zoomMin = uint32_t(std::max(m_settings.FilterPOI_ZoomMin.get(e), 0));
            r.enabled = m_settings.FilterPOI_Enabled.get(e) ? 1 : 0;
            r.showLabels = m_settings.FilterPOI_ShowLabels.get(e) ? 1 : 0;
            r.labelsZoomMax = uint32_t(std::max(m_settings.FilterPOI_LabelsVisibleZoomMax.get(e), 0));
        } else {
            // The defaults are used without being written to the settings; setFilter stores them
            // when the entry is first changed.
            m_records[e] = rows[m_firstRows[e]].defaults;
        }
    }
    refreshDisplay();
}

// Binary search works because build appends the first rows in rising order. A row further inside
// an entry is not found and gives -1.
int32_t PoiTypeCatalogue::entryOfFirstRow(int32_t row) const
{
    const auto found = std::lower_bound(m_firstRows.begin(), m_firstRows.end(), row,
                                        [](uint16_t first, int32_t r) { return int32_t(first) < r; });
    if (found == m_firstRows.end() || *found != row)
        return -1;
    return int32_t(found - m_firstRows.begin());
}

// On false, first and last keep the caller's values. Example: groups at rows 0, 1 and 5 with
// depths 0, 1 and 1, and entries starting at rows 2, 4 and 6 with depth 2. For row 1 the first
// entry is 0; the subtree ends at row 5, the next type row is 6, which is entry 2, so the range is
// 0 to 1.
bool PoiTypeCatalogue::entryRange(int32_t index, uint32_t& first, uint32_t& last) const
{
    const PoiCatalogueRow* r = row(index);
    if (!r || m_firstRows.empty())
        return false;
    if (!r->isGroup()) {
        const int32_t entry = entryOfFirstRow(index);
        if (entry < 0)
            return false;
        first = last = uint32_t(entry);
        return true;
    }
    // The top row stands for the whole catalogue, whatever the depths of the rows below it.
    if (index == 0) {
        first = 0;
        last = uint32_t(m_firstRows.size() - 1);
        return true;
    }
    // The first entry after the group row, and the entry before the first one that
    // follows the group's subtree.
    int32_t i = index + 1;
    while (i < rowCount && row(i)->isGroup())
        ++i;
    const int32_t firstEntry = i < rowCount ? entryOfFirstRow(i) : -1;
    int32_t end = index + 1;
    while (end < rowCount && row(end)->depth > r->depth)
        ++end;
    while (end < rowCount && row(end)->isGroup())
        ++end;
    // When the subtree reaches the end of the table, the number of entries serves as the
    // one-past-last entry.
    const int32_t nextEntry = end < rowCount ? entryOfFirstRow(end) : int32_t(m_firstRows.size());
    // A group without type rows finds the same entry on both sides, so the range would be empty
    // and the call fails.
    if (firstEntry < 0 || nextEntry <= firstEntry)
        return false;
    first = uint32_t(firstEntry);
    last = uint32_t(nextEntry - 1);
    return true;
}

// Several entries are merged into the widest filter: ranges 3 to 8 and 5 to 12 give 3 to 12, and
// one enabled entry is enough to report the group as enabled.
bool PoiTypeCatalogue::getFilter(int32_t index, PoiFilterRecord& out) const
{
    uint32_t first = 0;
    uint32_t last = 0;
    if (!entryRange(index, first, last))
        return false;
    if (first == last) {
        out = m_records[first];
        return true;
    }
    // Neutral start values for the loop: the minimum starts at the top level, and the maxima and
    // flags start at zero.
    PoiFilterRecord combined{m_maxLevel, 0, 0, 0, 0};
    for (uint32_t e = first; e <= last; ++e) {
        const PoiFilterRecord& r = m_records[e];
        combined.enabled |= r.enabled;
        combined.showLabels |= r.showLabels;
        combined.zoomMin = std::min(combined.zoomMin, r.zoomMin);
        combined.zoomMax = std::max(combined.zoomMax, r.zoomMax);
        combined.labelsZoomMax = std::max(combined.labelsZoomMax, r.labelsZoomMax);
    }
    out = combined;
    return true;
}

void PoiTypeCatalogue::storeRecord(uint32_t entry, const PoiFilterRecord& r)
{
    m_settings.FilterPOI_Enabled.set(entry, r.enabled != 0);
    m_settings.FilterPOI_ShowLabels.set(entry, r.showLabels != 0);
    m_settings.FilterPOI_ZoomMin.set(entry, settingOf(r.zoomMin));
    m_settings.FilterPOI_ZoomMax.set(entry, settingOf(r.zoomMax));
    m_settings.FilterPOI_LabelsVisibleZoomMax.set(entry, settingOf(r.labelsZoomMax));
}

// The records and the settings are changed side by side, so look-ups see the new values at once. A
// zoomMax above m_maxLevel must not be passed, since the next build would take the stored value as
// never set.
bool PoiTypeCatalogue::setFilter(int32_t index, const PoiFilterRecord& record, uint32_t mask)
{
    uint32_t first = 0;
    uint32_t last = 0;
    if (!entryRange(index, first, last))
        return false;
    // Opened only after the range check, so the early return leaves no batch behind.
    SettingsRegistry::instance()->beginBatch();
    for (uint32_t e = first; e <= last; ++e) {
        PoiFilterRecord& r = m_records[e];
        // Without the full store, switching only enabled would leave the stored maximum marked as
        // never set, and the next build would load the defaults over the change.
        const int32_t stored = m_settings.FilterPOI_ZoomMax.get(e);
        // The first change of an entry stores its whole record.
        if (stored < 0 || uint32_t(stored) > m_maxLevel)
            storeRecord(e, r);
        if (mask & enabledBit) {
            r.enabled = record.enabled;
            m_settings.FilterPOI_Enabled.set(e, r.enabled != 0);
        }
        if (mask & labelBits) {
            r.labelsZoomMax = record.labelsZoomMax;
            r.showLabels = record.showLabels;
            m_settings.FilterPOI_LabelsVisibleZoomMax.set(e, settingOf(r.labelsZoomMax));
            m_settings.FilterPOI_ShowLabels.set(e, r.showLabels != 0);
        }
        if (mask & zoomBits) {
            r.zoomMin = record.zoomMin;
            r.zoomMax = record.zoomMax;
            m_settings.FilterPOI_ZoomMin.set(e, settingOf(r.zoomMin));
            m_settings.FilterPOI_ZoomMax.set(e, settingOf(r.zoomMax));
        }
        // Runs whatever the mask, so narrowing the zoom range alone also pulls the labels in: with
        // levels 3 to 10, a label limit of 15 becomes 10 and one of 1 becomes 3. The upper limit
        // is applied last and wins if the two ends are crossed.
        const uint32_t clamped = std::min(std::max(r.labelsZoomMax, r.zoomMin), r.zoomMax);
        if (clamped != r.labelsZoomMax) {
            r.labelsZoomMax = clamped;
            m_settings.FilterPOI_LabelsVisibleZoomMax.set(e, settingOf(clamped));
        }
    }
    saveSettings();
    refreshDisplay();
    return true;
}

// Writes the defaults out instead of clearing the settings. Each entry takes those of its first
// row, as build does.
bool PoiTypeCatalogue::resetToDefaults(int32_t index)
{
    uint32_t first = 0;
    uint32_t last = 0;
    if (!entryRange(index, first, last))
        return false;
    SettingsRegistry::instance()->beginBatch();
    for (uint32_t e = first; e <= last; ++e) {
        m_records[e] = catalogueRows()[m_firstRows[e]].defaults;
        storeRecord(e, m_records[e]);
    }
    saveSettings();
    refreshDisplay();
    return true;
}

// Gives the row's own defaults, for a group too; unlike getFilter it combines nothing and does not
// need build.
bool PoiTypeCatalogue::defaultFilter(int32_t index, PoiFilterRecord& out)
{
    const PoiCatalogueRow* r = row(index);
    if (!r)
        return false;
    out = r->defaults;
    return true;
}

bool PoiTypeCatalogue::mapHasTypes(int32_t index, Map* map) const
{
    uint32_t first = 0;
    uint32_t last = 0;
    if (!map || !entryRange(index, first, last))
        return false;
    for (uint32_t e = first; e <= last; ++e) {
        const int32_t start = m_firstRows[e];
        const PoiCatalogueRow& head = *row(start);
        // An entry has no stored length, so its rows are followed until the depth or the id
        // changes.
        for (int32_t i = start; i < rowCount && row(i)->depth == head.depth && row(i)->categoryId == head.categoryId;
             ++i) {
            if (map->hasPoiType(uint16_t(row(i)->kind), row(i)->code))
                return true;
        }
    }
    return false;
}

int32_t PoiTypeCatalogue::entryOfCode(uint16_t code) const
{
    const auto found = std::lower_bound(m_codes.begin(), m_codes.end(), code,
                                        [](const CodeEntry& c, uint16_t v) { return c.code < v; });
    if (found == m_codes.end() || found->code != code)
        return -1;
    return found->entry;
}

bool PoiTypeCatalogue::isTypeVisible(uint16_t code, int32_t level) const
{
    const int32_t entry = entryOfCode(code);
    if (entry < 0)
        return true;
    const PoiFilterRecord& r = m_records[size_t(entry)];
    return r.enabled && levelWithin(level, r.zoomMin, r.zoomMax);
}

// Does not look at enabled: a true result says nothing about whether the type's icon is shown.
// Labels start at the icon's lowest level but have their own upper limit.
bool PoiTypeCatalogue::isLabelVisible(uint16_t code, int32_t level) const
{
    const int32_t entry = entryOfCode(code);
    if (entry < 0)
        return true;
    const PoiFilterRecord& r = m_records[size_t(entry)];
    return r.showLabels && levelWithin(level, r.zoomMin, r.labelsZoomMax);
}

// Only codes with a zero low byte qualify: 0x0500 passes with high byte 5, 0x0501 fails, and
// 0x1200 fails because 18 is in none of the ranges.
bool PoiTypeCatalogue::isSettlementType(uint16_t code)
{
    const uint32_t high = code >> 8;
    return (code & 0xFF) == 0 && ((high >= 1 && high <= 17) || high == 20 || high == 21 || high == 30 || high == 31);
}

// The table is laid out in blocks of 65536 codes per kind, so kind 1 with code 2560 is at 68096.
// Bytes the catalogue does not set stay 1; its rows write 0, or 2 when notPoint is set. Area rows
// are also entered as 2 in a fourth block.
void PoiTypeCatalogue::fillIndexClassTable(uint8_t* table) const
{
    std::memset(table, 1, IndexClassTable::size);
    for (const PoiCatalogueRow& r : catalogueRows()) {
        if (r.isGroup() || r.kind > 2)
            continue;
        table[r.kind * 65536 + r.code] = r.notPoint ? 2 : 0;
        if (r.kind == 2)
            table[3 * 65536 + r.code] = 2;
    }
}

// Has to follow each change of m_records, since the painter reads only this copy. Going through
// m_codes leaves the entries sorted by type.
void PoiTypeCatalogue::refreshDisplay()
{
    m_display.resize(0);
    for (size_t i = 0; i < m_codes.size(); ++i) {
        // A repeated code keeps the entry its look-ups find: the first in the index.
        if (i > 0 && m_codes[i].code == m_codes[i - 1].code)
            continue;
        const PoiFilterRecord& r = m_records[m_codes[i].entry];
        PoiDisplayEntry d;
        d.type = m_codes[i].code;
        d.enabled = r.enabled;
        d.iconMinLevel = settingOf(r.zoomMin);
        d.iconMaxLevel = settingOf(r.zoomMax);
        d.labelMinLevel = settingOf(r.zoomMin);
        // Labels that are off get an empty range.
        d.labelMaxLevel = r.showLabels ? settingOf(r.labelsZoomMax) : -1;
        m_display.push_back(d);
    }
}

// Keeps a reference, so the catalogue has to outlive the filter.
SelectedTypeFilter::SelectedTypeFilter(const PoiTypeCatalogue& catalogue, uint16_t type)
    : m_catalogue(catalogue)
    , m_type(type)
{
}

bool SelectedTypeFilter::showsType(uint16_t type, int32_t level) const
{
    return type == m_type || m_catalogue.isTypeVisible(type, level);
}

bool SelectedTypeFilter::showsLabel(uint16_t type, int32_t level) const
{
    return type == m_type || m_catalogue.isLabelVisible(type, level);
}

// Only the icon rule is narrowed here; the inherited showsLabel still answers from the catalogue
// for types whose icon this refuses.
bool SettlementsAndTypeFilter::showsType(uint16_t type, int32_t level) const
{
    return type == m_type || (PoiTypeCatalogue::isSettlementType(type) && m_catalogue.isTypeVisible(type, level));
}

SettlementsAndSetFilter::SettlementsAndSetFilter(const PoiTypeCatalogue& catalogue, const ObjectTypeSet* types)
    : m_catalogue(catalogue)
    , m_types(types)
{
}

// A null set contains nothing, which leaves just the settlements to be shown.
bool SettlementsAndSetFilter::inSet(uint16_t type) const
{
    return m_types && m_types->contains(0, type);
}

bool SettlementsAndSetFilter::showsType(uint16_t type, int32_t level) const
{
    return inSet(type) || (PoiTypeCatalogue::isSettlementType(type) && m_catalogue.isTypeVisible(type, level));
}

bool SettlementsAndSetFilter::showsLabel(uint16_t type, int32_t level) const
{
    return inSet(type) || m_catalogue.isLabelVisible(type, level);
}
