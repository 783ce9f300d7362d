#include "services/cache/DataCacheStore.h"

#include "services/cache/CacheFileBytes.h"
#include "services/cache/CacheFileStore.h"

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
    : m_folder(folder)
{
    if (!os::FileSystem::isDirectory(m_folder) && !os::FileSystem::createDirectory(m_folder, false))
        throw os::IOException(os::String::concat(u"Couldn't create directory: ", m_folder.text()));
    if (clear || (load && !this->load())) {
        os::FileSystem::remove(storeFile(), false);
        CacheFileStore::removeMatchingFiles(m_folder, u"map*");
    }
}

os::Path DataCacheStore::storeFile() const
{
    return os::Path(m_folder, os::String::format(u"%lss.data", os::String(u"jam")));
}

MapJamFile* DataCacheStore::itemAt(uint32_t index) const
{
    return index < m_items.size() ? m_items[index].get() : nullptr;
}

MapJamFile* DataCacheStore::itemFor(uint32_t mapIndex) const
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

MapJamFile* DataCacheStore::addItem(uint32_t mapIndex)
{
    m_items.emplace_back(new MapJamFile(m_folder));
    m_items.back()->mapIndex = mapIndex;
    return m_items.back().get();
}

bool DataCacheStore::hasData() const
{
    for (const os::OwnedPtr<MapJamFile>& item : m_items) {
        if (!item->isEmpty())
            return true;
    }
    return false;
}

bool DataCacheStore::hasDataFor(uint32_t mapIndex) const
{
    MapJamFile* item = itemFor(mapIndex);
    return item && !item->isEmpty();
}

int DataCacheStore::elementLevel(uint32_t mapIndex, uint32_t element, uint8_t& level, uint32_t& numerator,
                                 uint32_t& denominator) const
{
    MapJamFile* item = itemFor(mapIndex);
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
    MapJamFile* item = itemFor(mapIndex);
    return item && item->thresholds.levelForRatio(a, b, level);
}

void DataCacheStore::save() const
{
    std::vector<uint8_t> out;
    CacheFileBytes::appendU32(out, magic);
    out.push_back(version);
    CacheFileBytes::appendU32(out, uint32_t(positionX));
    CacheFileBytes::appendU32(out, uint32_t(positionY));
    out.push_back(useDistance ? 1 : 0);
    CacheFileBytes::appendU32(out, uint32_t(m_items.size()));
    for (const os::OwnedPtr<MapJamFile>& item : m_items)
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
    uint32_t count = cursor.u32();
    // Every record takes its bytes: a count beyond them is damage, not a reason to allocate.
    if (uint64_t(count) * MapJamFile::recordSize != cursor.remaining())
        throwDamagedStore();
    for (uint32_t i = 0; i < count; ++i) {
        os::OwnedPtr<MapJamFile> item(new MapJamFile(m_folder));
        item->readRecord(cursor);
        // Lookups search by map index: records out of order are not ours.
        if (!m_items.empty() && m_items.back()->mapIndex >= item->mapIndex)
            throwDamagedStore();
        m_items.push_back(std::move(item));
    }
}

bool DataCacheStore::load()
{
    m_items.clear();
    try {
        std::vector<uint8_t> bytes;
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
