#pragma once

#include "services/cache/MapJamFile.h"

#include "os/core/OwnedPtr.h"
#include "os/io/Path.h"

#include <cstdint>
#include <vector>

namespace cache {

// The traffic-jam codes of the chosen maps of one generation: one MapJamFile per map in
// ascending map index, their headers kept in the store file "jams.data" ("SJDS", version 2,
// the position, useDistance and the item records) in the store folder. A store file that
// is damaged, of another version or names a map whose files are gone fails the load
// quietly: it is deleted with the per-map files and the data is fetched again.
class DataCacheStore {
public:
    static constexpr uint32_t magic = 0x53444A53;
    static constexpr uint8_t version = 2;

    // With clear set, or with load set and a load that fails, deletes jams.data and the
    // per-map files ("map*").
    DataCacheStore(const os::Path& folder, bool load, bool clear);

    int32_t positionX = 0;
    int32_t positionY = 0;
    bool useDistance = true;

    const os::Path& folder() const { return m_folder; }
    os::Path storeFile() const;
    uint32_t itemCount() const { return uint32_t(m_items.size()); }
    MapJamFile* itemAt(uint32_t index) const;
    MapJamFile* itemFor(uint32_t mapIndex) const;
    // Appends a new empty item for the map; items must come in ascending map index.
    MapJamFile* addItem(uint32_t mapIndex);
    void clearItems() { m_items.clear(); }
    bool hasData() const;
    bool hasDataFor(uint32_t mapIndex) const;

    // 1 when the map has no item or the element no code; 0 with level 4 for code 0; 2 with
    // the code's level and its factor as numerator / denominator.
    int elementLevel(uint32_t mapIndex, uint32_t element, uint8_t& level, uint32_t& numerator,
                     uint32_t& denominator) const;
    bool levelForRatio(uint32_t mapIndex, int32_t a, int32_t b, uint8_t& level) const;

    // Replaces jams.data with the header and every item record; os::IOException on failure.
    void save() const;
    // Reads jams.data; on any failure deletes it, drops the items and returns false.
    bool load();

private:
    void parse(const std::vector<uint8_t>& bytes);

    os::Path m_folder;
    std::vector<os::OwnedPtr<MapJamFile>> m_items;
};

}
