/*
 * Turns a catalogue row into the type codes a search filters by, and keeps the recently searched
 * categories in the settings. Both work on catalogue row numbers; one the catalogue doesn't know
 * changes neither filter nor settings.
 */
#include "screens/search/PoiCategories.h"

#include "map/layered/ObjectTypeSet.h"
#include "os/core/String.h"
#include "screens/search/PoiGroupModel.h"
#include "search/PoiTypeCatalogue.h"
#include "ui/settings/Settings.h"
#include "ui/settings/SettingsRegistry.h"

namespace search {

namespace {

bool sameName(const PoiCatalogueRow& a, const PoiCatalogueRow& b)
{
    return os::String(a.name ? a.name : u"") == os::String(b.name ? b.name : u"");
}

}  // namespace

void addPoiTypesOfRow(int32_t row, ObjectTypeSet& types, bool typeRow)
{
    const PoiCatalogueRow* first = PoiTypeCatalogue::row(row);
    if (!first)
        return;
    const uint8_t level = first->depth;
    for (int32_t i = row; i < PoiTypeCatalogue::rowCount; ++i) {
        const PoiCatalogueRow& current = *PoiTypeCatalogue::row(i);
        if (i > row) {
            // Only a run of neighbouring rows counts: the first other name ends it.
            if (typeRow && !sameName(current, *PoiTypeCatalogue::row(i - 1)))
                return;
            // The sub-tree ends at the next row no deeper than the start: after depth 1, depths 2,
            // 2, 1 take in two rows.
            if (!typeRow && current.depth <= level && row != 0)
                return;
        }
        if (!current.isGroup())
            types.add(current.kind, current.code);
    }
}

bool isPoiTypeRow(int32_t row)
{
    const PoiCatalogueRow* r = PoiTypeCatalogue::row(row);
    return r && !r->isGroup();
}

void addPoiRowToFindHistory(Settings& settings, int32_t row)
{
    const PoiCatalogueRow* r = PoiTypeCatalogue::row(row);
    if (row == 0 || !r || os::String(r->name ? r->name : u"") == os::String(u"Miscellaneous"))
        return;
    IntListSetting& recent = settings.FindHistoryItems;
    constexpr uint32_t length = PoiGroupModel::historyLength;
    SettingsRegistry::instance()->beginBatch();
    // An unlisted row pushes out the oldest; a listed one shifts only those before it: recording 3
    // in 5, 8, 3 gives 3, 5, 8.
    uint32_t from = length - 1;
    for (uint32_t i = 0; i < length; ++i) {
        if (recent.get(i, 0) == row) {
            from = i;
            break;
        }
    }
    for (uint32_t i = from; i > 0; --i)
        recent.set(i, recent.get(i - 1, 0));
    recent.set(0, row);
    saveSettings();
}

}  // namespace search
