#include "map/atlas/AtlasAddressSearch.h"

#include "map/atlas/Atlas.h"
#include "map/atlas/AtlasIndexCursor.h"
#include "map/search/AddressItem.h"
#include "map/search/SearchResultList.h"

#include <algorithm>
#include <new>

AddressLevelResults::AddressLevelResults() = default;
AddressLevelResults::~AddressLevelResults() = default;

SearchResultList* AddressLevelResults::at(uint32_t k)
{
    if (k >= slotCount)
        return nullptr;
    if (!m_slots[k])
        m_slots[k].reset(new SearchResultList);
    return m_slots[k].get();
}

bool AddressLevelResults::isEmpty() const
{
    for (const os::OwnedPtr<SearchResultList>& slot : m_slots)
        if (slot && !slot->isEmpty())
            return false;
    return true;
}

void AddressLevelResults::moveInto(NameSearchContext& context)
{
    for (uint32_t k = slotCount; k-- > 0;) {
        if (m_slots[k] && !m_slots[k]->isEmpty())
            context.addResults(k, m_slots[k].release());
    }
}

void Atlas::loadObjectDetails(AddressItem&, uint32_t) {}

AddressItem* Atlas::recordParent(AddressItem&) { return nullptr; }

uint32_t* Atlas::recordTypeScheme(uint32_t& out, AddressItem& record)
{
    const uint32_t key = uint32_t(record.mapIndex) << 16 | (record.entry & 0xFFFF);
    const auto found = std::lower_bound(m_addressSchemes.begin(), m_addressSchemes.end(), key,
        [](const AddressSchemePair& pair, uint32_t wanted) { return pair.key < wanted; });
    out = found != m_addressSchemes.end() && found->key == key ? found->value : defaultAddressScheme;
    return &out;
}

NameSearchContext* Atlas::searchAddress(uint32_t, const CharPattern&, SearchResultInfo&, AddressItem*, uint32_t,
    uint32_t)
{
    return nullptr;
}

bool Atlas::searchNearRecord(AddressItem&, const CharPattern&, SearchResultInfo&, AddressItem&, SearchResultList&,
    SearchResultList&)
{
    return false;
}

SearchResultList* Atlas::searchTopLevel(uint32_t, const CharPattern&, SearchResultInfo&) { return nullptr; }

SearchResultIterator* Atlas::searchChildren(AddressItem&, const CharPattern&, SearchResultInfo&, uint32_t, bool)
{
    return nullptr;
}

bool Atlas::hasChildren(AddressItem&, uint32_t) { return false; }

bool Atlas::readLevelMask(os::InputStream&, uint32_t, uint32_t& mask, uint32_t (&positions)[levelIndexCount])
{
    mask = 0;
    std::fill(std::begin(positions), std::end(positions), 0u);
    return false;
}

bool Atlas::searchComponentLevels(uint32_t, uint32_t, AddressItem&, const CharPattern&, SearchResultInfo&,
    AddressLevelResults&, AddressLevelResults&)
{
    return false;
}

bool Atlas::searchLevelIndexes(ComponentFile&, uint32_t, uint32_t, uint32_t, AddressItem&, const CharPattern&,
    SearchResultInfo&, AddressLevelResults&, AddressLevelResults&)
{
    return false;
}

bool Atlas::passesMergeTest(const ComponentFile&) const { return !m_mergeActive; }

ComponentFile* Atlas::componentFileOf(uint32_t mapIndex)
{
    std::vector<ComponentFile>& files = components();
    if (mapIndex >= m_componentOf.size()) {
        return files.empty() ? nullptr : &files[0];
    }
    const uint32_t k = m_componentOf[mapIndex];
    return k < files.size() ? &files[k] : nullptr;
}

void Atlas::mergeCity(AddressItem&) {}

IndexCursor* Atlas::createIndexCursor(const QueryRecord& record, uint32_t, bool flag)
{
    return createIndexCursor(record, m_header.rect(), flag);
}

IndexCursor* Atlas::createIndexCursor(const QueryRecord& record, const gfx::Rect& rect, bool flag)
{
    return new (std::nothrow) AtlasIndexCursor(*this, record, rect, flag);
}
