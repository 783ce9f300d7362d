#include "map/own/Qm2MapV16.h"

#include "map/common/CharPattern.h"
#include "map/layered/QueryRecord.h"
#include "map/own/Qm2MapQuery.h"
#include "map/search/SearchIndex.h"
#include "os/core/OwnedPtr.h"

Qm2MapV16::Qm2MapV16(const MapLocation& location)
    : Qm2Map(location)
{
}

void Qm2MapV16::findByName(AddressItem&, NameMatcher&, uint32_t, SearchResultList&, SearchResultList&,
    os::InputStream*)
{
}

bool Qm2MapV16::hasSearchTableA() { return false; }
bool Qm2MapV16::hasSearchTableB() { return header().hasFlag(OwnMapHeader::flagSearchTableB); }
// Short patterns and no pattern never take the rings here: frequent types go through the
// type index's tree of all objects, the others through the per-type trees.
MapQuery* Qm2MapV16::createQuery(const QueryRecord& record)
{
    if (!hasExtraTables())
        return nullptr;
    const uint32_t n = record.namePattern ? record.namePattern->length() : 0;
    if (n >= 2)
        return Qm2Map::createQuery(record);
    if (n > 0) {
        os::OwnedPtr<SearchIndex> index(openMapSearchIndex(*this));
        const float share = index ? index->matchShare(*record.namePattern, 1.0f) : 0;
        if (share == 0)
            return nullptr;
        if (share < 1.0f)
            return queryByIndex(record);
    }
    os::OwnedPtr<SearchIndex> index(openMapSearchIndex(*this));
    const float t = index && record.types ? index->typeShare(*record.types, 20.0f, 20) : 0;
    index = os::OwnedPtr<SearchIndex>();
    if (t < 20.0f)
        return queryWholeMap(record);
    return queryWholeMap(record, true);
}

bool Qm2MapV16::searchNearRecord(AddressItem&, const CharPattern&, SearchResultInfo&, AddressItem&,
    SearchResultList&, SearchResultList&)
{
    return false;
}

SearchResultList* Qm2MapV16::searchTopLevel(uint32_t, const CharPattern&, SearchResultInfo&) { return nullptr; }
bool Qm2MapV16::hasChildren(AddressItem&, uint32_t) { return false; }

bool Qm2MapV16::addressText(uint32_t, os::String& out, bool)
{
    out = os::String();
    return false;
}

void Qm2MapV16::prepareLevelRecord(uint32_t) {}
void Qm2MapV16::versionHook(SearchResultList&, uint32_t) {}
void Qm2MapV16::attachStreetName(FoundObject&) {}
void Qm2MapV16::searchLastLevel(AddressItem&, const CharPattern&, SearchResultInfo&) {}
uint32_t Qm2MapV16::houseIndexPosition() { return 0; }
