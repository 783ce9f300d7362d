/*
 * Holds jam data per map as a list of items of one kind: file items that live in a folder, or
 * memory tables that may be persisted. The atlas sync rebuilds the list, lookups go through
 * itemFor, and save and load move a header and the item records through one store file. The list
 * must stay in ascending order of map index, because the lookup halves it. When load cannot read
 * or parse the store file, it deletes the file and empties the list.
 */
#include "services/cache/DataCacheStore.h"

#include "services/cache/CacheFileBytes.h"
#include "services/cache/CacheFileStore.h"
#include "services/cache/MapJamFile.h"
#include "services/cache/MapJamTable.h"

#include "map/atlas/AtlasCoverageList.h"

#include "os/core/Exception.h"
#include "os/io/ByteCursor.h"
#include "os/io/FileSystem.h"

namespace cache {

namespace {

// Headers of 33 bytes for far more maps than an atlas holds.
constexpr size_t jamStoreLimit = size_t(16) << 20;

void throwDamagedStore()
{
    throw os::IOException();
}

}

DataCacheStore::DataCacheStore(const os::Path& folder, bool load, bool clear)
    : m_kind(Kind::files)
    , m_folder(new OwnedFolder(folder))
{
    // A failed load is treated like a clear: without the records no item stands for the map files,
    // so they go too. The this-> is needed because the parameter hides the method.
    if (clear || (load && !this->load())) {
        os::FileSystem::remove(storeFile(), false);
        CacheFileStore::removeMatchingFiles(folder, u"map*");
    }
}

DataCacheStore::DataCacheStore(const os::Path& newFolder, const DataCacheStore& source)
    : positionX(source.positionX)
    , positionY(source.positionY)
    , useDistance(source.useDistance)
    , m_kind(Kind::files)
{
    // The kind fixes the concrete type of every item, so this test is what makes the static_cast
    // below valid.
    if (source.m_kind != Kind::files)
        throw os::IOException(u"Not a jam file store");
    m_folder.reset(new OwnedFolder(newFolder, *source.m_folder));
    for (const os::OwnedPtr<MapJamData>& item : source.m_items)
        m_items.emplace_back(new MapJamFile(newFolder, static_cast<const MapJamFile&>(*item)));
}

DataCacheStore::DataCacheStore(InMemory, const os::Path& folder, bool persist, bool clear)
    : m_kind(Kind::memory)
    , m_persist(persist)
    , m_path(folder)
{
    // clear wins over persist: the saved file goes and nothing is loaded. Otherwise a failed load
    // just leaves the list empty, so its answer is not needed.
    if (clear)
        os::FileSystem::remove(storeFile(), false);
    else if (persist)
        load();
}

DataCacheStore::DataCacheStore(InMemory, const DataCacheStore& source)
    : positionX(source.positionX)
    , positionY(source.positionY)
    , useDistance(source.useDistance)
    , m_kind(Kind::memory)
    , m_persist(source.m_persist)
    , m_path(source.folder())
{
    if (source.m_kind != Kind::memory)
        throw os::IOException(u"Not a road-events store");
    for (const os::OwnedPtr<MapJamData>& item : source.m_items)
        m_items.emplace_back(new MapJamTable(static_cast<const MapJamTable&>(*item)));
}

DataCacheStore::~DataCacheStore()
{
    // The items close their files before the folder may go.
    m_items.clear();
}

os::Path DataCacheStore::storeFile() const
{
    return os::Path(folder(), os::String::format(u"%lss.data", os::String(u"jam")));
}

MapJamData* DataCacheStore::itemAt(uint32_t index) const
{
    return index < m_items.size() ? m_items[index].get() : nullptr;
}

// Binary search over the range from low up to, but not including, high. With indexes 2, 5, 9 and
// mapIndex 9, middle 1 holds 5, low becomes 2, and middle 2 is the match.
MapJamData* DataCacheStore::itemFor(uint32_t mapIndex) const
{
    size_t low = 0;
    size_t high = m_items.size();
    while (low < high) {
        size_t middle = low + (high - low) / 2;
        uint32_t index = m_items[middle]->mapIndex;
        if (index == mapIndex)
            return m_items[middle].get();
        if (index < mapIndex)
            low = middle + 1;
        else
            high = middle;
    }
    return nullptr;
}

os::OwnedPtr<MapJamData> DataCacheStore::createItem() const
{
    if (m_kind == Kind::files)
        return os::OwnedPtr<MapJamData>(new MapJamFile(folder()));
    return os::OwnedPtr<MapJamData>(new MapJamTable());
}

// Appends without looking for the right place, so the caller must pass an index above the last
// item's. The store owns the returned item, which goes when the list is cleared.
MapJamData* DataCacheStore::addItem(uint32_t mapIndex)
{
    m_items.push_back(createItem());
    m_items.back()->mapIndex = mapIndex;
    return m_items.back().get();
}

void DataCacheStore::clearEachItem()
{
    for (os::OwnedPtr<MapJamData>& item : m_items)
        item->clear();
}

bool DataCacheStore::syncWithAtlas(Atlas* atlas)
{
    if (!atlas)
        return syncWithAtlas(nullptr, 0);
    AtlasCoverageList maps(*atlas);
    return syncWithAtlas(&maps, maps.count());
}

// Selects the maps first and rebuilds the list only when the distance test adds or drops one; then
// every item is a new object, also for maps that stay. Without a source the list is emptied and
// the answer is true, even if it was empty before.
bool DataCacheStore::syncWithAtlas(MapInfoSource* maps, uint32_t mapCount)
{
    if (!maps) {
        m_items.clear();
        return true;
    }
    struct Chosen {
        uint32_t index;
        MapInfoRecord info;
    };
    std::vector<Chosen> chosen;
    bool changed = false;
    const gfx::Point position {positionX, positionY};
    for (uint32_t i = 0; i < mapCount; ++i) {
        MapInfoRecord info;
        const uint32_t mask = MapInfoRecord::maskDate | MapInfoRecord::maskStamp | MapInfoRecord::maskRoutable |
                              MapInfoRecord::maskLocation | MapInfoRecord::maskRect;
        if (!maps->fillInfo(i, info, mask) || (!info.routable && !info.filled))
            continue;
        // A held map stays while distanceTo, given keepDistance, returns 0 or more; a new one must
        // also lie within chooseDistance. Separate limits can keep a map near the edge from coming
        // and going with small moves. Without useDistance each map gets distance 0.
        const float distance = useDistance ? maps->distanceTo(i, position, keepDistance) : 0.0f;
        const bool held = itemFor(i) != nullptr;
        // A NaN distance counts as beyond the limit.
        if (!(distance >= 0.0f)) {
            changed = changed || held;
            continue;
        }
        if (held) {
            chosen.push_back({i, info});
        } else if (distance <= chooseDistance) {
            chosen.push_back({i, info});
            changed = true;
        }
    }
    if (!changed)
        return false;
    // The first pass ran through rising indexes, so adding in the order of chosen keeps the list
    // sorted.
    m_items.clear();
    for (const Chosen& map : chosen) {
        MapJamData* item = addItem(map.index);
        item->year = map.info.year;
        item->month = map.info.month;
        item->day = map.info.day;
        item->dataStamp = map.info.dataStamp;
        // The map's area, so that area queries of the item find it.
        item->rect[0] = map.info.rect.minX;
        item->rect[1] = map.info.rect.minY;
        item->rect[2] = map.info.rect.maxX;
        item->rect[3] = map.info.rect.maxY;
    }
    return true;
}

bool DataCacheStore::hasData() const
{
    for (const os::OwnedPtr<MapJamData>& item : m_items) {
        if (!item->isEmpty())
            return true;
    }
    return false;
}

bool DataCacheStore::hasDataFor(uint32_t mapIndex) const
{
    MapJamData* item = itemFor(mapIndex);
    return item && !item->isEmpty();
}

// Answers 1 when the map has no item or the element no code, with the outputs untouched; 0 when
// code 0 sets only the level; 2 when level, numerator and denominator are all set.
int DataCacheStore::elementLevel(uint32_t mapIndex, uint32_t element, uint8_t& level, uint32_t& numerator,
                                 uint32_t& denominator) const
{
    MapJamData* item = itemFor(mapIndex);
    if (!item)
        return 1;
    uint8_t code = item->code(element);
    if (code == JamThresholds::absent)
        return 1;
    level = item->thresholds.level(code);
    if (code == 0)
        return 0;
    numerator = JamThresholds::factor(code);
    denominator = JamThresholds::denominator;
    return 2;
}

bool DataCacheStore::levelForRatio(uint32_t mapIndex, int32_t a, int32_t b, uint8_t& level) const
{
    MapJamData* item = itemFor(mapIndex);
    return item && item->thresholds.levelForRatio(a, b, level);
}

void DataCacheStore::commitItems()
{
    for (os::OwnedPtr<MapJamData>& item : m_items)
        item->commit();
}

void DataCacheStore::save() const
{
    if (m_kind == Kind::memory && !m_persist)
        return;
    std::vector<uint8_t> out;
    // The header takes 18 bytes: magic 4, version 1, the two position values 4 each, the distance
    // flag 1 and the item count 4. parse reads the fields in this same order, so both must change
    // together.
    CacheFileBytes::appendU32(out, magic);
    out.push_back(version);
    CacheFileBytes::appendU32(out, uint32_t(positionX));
    CacheFileBytes::appendU32(out, uint32_t(positionY));
    out.push_back(useDistance ? 1 : 0);
    CacheFileBytes::appendU32(out, uint32_t(m_items.size()));
    if (m_items.size() > 0xFFFFFFFFu)
        throw os::IOException(u"Too many maps for the jam store");
    for (const os::OwnedPtr<MapJamData>& item : m_items)
        item->writeRecord(out);
    CacheFileBytes::write(storeFile(), out);
}

void DataCacheStore::parse(const std::vector<uint8_t>& bytes)
{
    os::ByteCursor cursor(bytes.data(), bytes.size(), throwDamagedStore);
    if (cursor.u32() != magic || cursor.u8() != version)
        throwDamagedStore();
    positionX = cursor.i32();
    positionY = cursor.i32();
    useDistance = cursor.u8() != 0;
    // The products below are formed in 64 bits, so a huge count cannot wrap to a small one. File
    // records must fill the rest exactly; for memory records recordSize + 4 is only a lower bound.
    uint32_t count = cursor.u32();
    // Every record takes its bytes: a count beyond them is damage, not a reason to allocate.
    if (m_kind == Kind::files ? uint64_t(count) * MapJamData::recordSize != cursor.remaining()
                              : uint64_t(count) * (MapJamData::recordSize + 4) > cursor.remaining())
        throwDamagedStore();
    for (uint32_t i = 0; i < count; ++i) {
        os::OwnedPtr<MapJamData> item = createItem();
        item->readRecord(cursor);
        // Lookups search by map index: records out of order are not ours.
        if (!m_items.empty() && m_items.back()->mapIndex >= item->mapIndex)
            throwDamagedStore();
        m_items.push_back(std::move(item));
    }
    if (cursor.remaining() != 0)
        throwDamagedStore();
}

bool DataCacheStore::parseBytes(const std::vector<uint8_t>& bytes)
{
    m_items.clear();
    try {
        parse(bytes);
        return true;
    } catch (const os::IOException&) {
        m_items.clear();
        return false;
    }
}

bool DataCacheStore::load()
{
    // A memory store that is not persisted has nothing to read; that counts as success and leaves
    // its items as they are.
    if (m_kind == Kind::memory && !m_persist)
        return true;
    m_items.clear();
    try {
        std::vector<uint8_t> bytes;
        // A missing file takes the same path as a damaged one: the exception is caught below and
        // the caller gets false.
        if (!CacheFileBytes::read(storeFile(), jamStoreLimit, bytes))
            throwDamagedStore();
        parse(bytes);
        return true;
    } catch (const os::IOException&) {
        os::FileSystem::remove(storeFile(), false);
        m_items.clear();
        return false;
    }
}

}
