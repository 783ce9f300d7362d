#include "map/own/Qm2MapV16.h"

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
MapQuery* Qm2MapV16::createQuery(const QueryRecord&) { return nullptr; }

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
