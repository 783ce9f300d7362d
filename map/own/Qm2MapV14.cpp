#include "map/own/Qm2MapV14.h"

Qm2MapV14::Qm2MapV14(const MapLocation& location)
    : Qm2Map(location)
{
}

void Qm2MapV14::findByName(AddressItem&, NameMatcher&, uint32_t, SearchResultList&, SearchResultList&,
    os::InputStream*)
{
}

bool Qm2MapV14::hasSearchTableA() { return false; }
bool Qm2MapV14::hasSearchTableB() { return false; }
SearchResultList* Qm2MapV14::searchTopLevel(uint32_t, const CharPattern&, SearchResultInfo&) { return nullptr; }

bool Qm2MapV14::addressText(uint32_t value, os::String& out, bool withParents)
{
    if (value == m_addressValue && uint8_t(withParents) == m_addressWithParents && value != 0xFFFFFFFF) {
        out = m_addressText;
        return true;
    }
    out = os::String();
    return false;
}

void Qm2MapV14::prepareLevelRecord(uint32_t) {}
void Qm2MapV14::attachStreetName(FoundObject&) {}
void Qm2MapV14::searchLastLevel(AddressItem&, const CharPattern&, SearchResultInfo&) {}
