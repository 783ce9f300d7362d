/*
 * Passes a map's object names to a collector, either as offsets of a stored name index or one by
 * one. exportNames prefers the stored index when the extra tables list its parts; otherwise it
 * loads the sections that decoding needs and walks the cells of the last grid level. There
 * walkCellRecords decodes the records, and NameExportSink turns the named ones whose attribute
 * flag is set into lower-case entries with position, type, kind and representative point.
 */
#include "map/IndexNameCollector.h"
#include "map/own/ObjectIterator.h"
#include "map/own/Qm2Map.h"
#include "map/own/Qm2MapQuery.h"
#include "os/core/OwnedPtr.h"

namespace {

// Hands every named record of a cell to the collector.
class NameExportSink : public CellRecordSink {
public:
    NameExportSink(Qm2Map& map, IndexNameCollector& collector, uint32_t shift)
        : m_map(map)
        , m_collector(collector)
        , m_shift(shift)
    {
    }

    Answer record(uint32_t family, const DecodedRecord& decoded) override
    {
        char16_t name[64];
        uint32_t length = 64;
        // A name that cannot be read gives up the rest of this block, but walkCellRecords still
        // goes on to the cell's next block.
        if (!m_map.nameCharsAt(uint32_t(decoded.nameId), name, length, m_map.language()))
            return endBlock;
        if (length == 0 || !decoded.attributeFlag)
            return goOn;
        const gfx::Point point = representativePoint(family, decoded);
        IndexNameRecord out;
        out.id = decoded.position;
        out.point = point;
        out.type = uint16_t(decoded.type);
        out.kind = family;
        os::String lower(name, length);
        lower.toLower();
        out.name.assign(lower.c_str(), lower.length());
        m_collector.addName(out, m_map.rect(), m_shift, m_map.auxiliaryWord());
        return goOn;
    }

private:
    Qm2Map& m_map;
    IndexNameCollector& m_collector;
    uint32_t m_shift;
};

}

void Qm2Map::exportNames(IndexNameCollector& collector)
{
    if (gridLevelCount() == 0)
        return;
    const uint32_t base = m_header.extraTablesOffset;
    if (hasExtraTables() && extraTableWord(4) != 0 && extraTableWord(8) != 0 && extraTableWord(12) != 0) {
        // The words are stored relative to the extra tables block, so base is added to make them
        // file offsets.
        if (source())
            collector.addNameIndex(*source(), extraTableWord(12) + base, extraTableWord(4) + base,
                extraTableWord(8) + base, extraTableWord(0) + base, collector.language());
        return;
    }
    // The walk decodes the records: their names, types, attribute and point tables must be
    // loaded, whatever sections the map was opened with (the atlas build opens it with the
    // road graph's only).
    if (!loadSections(sectionNames | sectionObjectTypes | sectionAddresses | sectionRecords))
        return;
    const uint32_t level = gridLevelCount() - 1;
    os::OwnedPtr<ObjectIterator> cells(createObjectIterator(level, rect()));
    if (!cells)
        return;
    NameExportSink sink(*this, collector, levelShift(level));
    // The mask 7 is 4 + 2 + 1: areas with parallelograms, lines, and points.
    for (; !cells->atEnd(); cells->next())
        walkCellRecords(*this, cells->position(), level, 7, sink);
}
