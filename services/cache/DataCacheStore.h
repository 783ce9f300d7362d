#pragma once

#include "services/cache/MapJamData.h"
#include "services/cache/OwnedFolder.h"

#include "os/core/OwnedPtr.h"
#include "os/core/SharedRef.h"
#include "os/io/Path.h"

#include <cstdint>
#include <vector>

class MapInfoSource;
class Atlas;

namespace cache {

// The traffic-jam codes of the chosen maps of one generation, one item per map in
// ascending map index, with the store file "jams.data" ("SJDS", version 2, the position,
// useDistance and the item records) in the store folder. Two kinds share it:
// - the jam store of the traffic-jam data set: every map's codes in hashed files of their
//   own (MapJamFile); the store file keeps only the headers;
// - the road-events store: the codes in memory (MapJamTable), saved whole into the store
//   file and only when the store is persistent.
// A store file that is damaged, of another version or names a map whose files are gone
// fails the load quietly: it is deleted (the jam store also deletes the per-map files) and
// the data is fetched again.
class DataCacheStore : public os::SharedCounted {
public:
    static constexpr uint32_t magic = 0x53444A53;
    static constexpr uint8_t version = 2;
    // A map enters the selection within this many metres and leaves it beyond the limit.
    static constexpr float chooseDistance = 100000.0f;
    static constexpr float keepDistance = 130000.0f;

    enum class Kind { files, memory };
    struct InMemory {};

    // The jam store over a folder (created when missing). With clear set, or with load set
    // and a load that fails, deletes jams.data and the per-map files ("map*").
    DataCacheStore(const os::Path& folder, bool load, bool clear);
    // A copy of a jam store in a new folder: the files are copied, every item attaches the
    // files of its own generation there; the folder takes the source's delete mark.
    DataCacheStore(const os::Path& newFolder, const DataCacheStore& source);
    // The road-events store: the folder is taken as it is. With clear set jams.data is
    // deleted, else with persist set the store is loaded.
    DataCacheStore(InMemory, const os::Path& folder, bool persist, bool clear);
    // A copy of a road-events store with every code.
    DataCacheStore(InMemory, const DataCacheStore& source);
    virtual ~DataCacheStore();
    DataCacheStore(const DataCacheStore&) = delete;
    DataCacheStore& operator=(const DataCacheStore&) = delete;

    int32_t positionX = 0;
    int32_t positionY = 0;
    bool useDistance = true;
    // Set by whoever writes into a pending store.
    bool modified = false;

    Kind kind() const { return m_kind; }
    bool persist() const { return m_persist; }
    const os::Path& folder() const { return m_folder ? m_folder->path() : m_path; }
    // The folder of a jam store (null for the road-events store).
    OwnedFolder* ownedFolder() const { return m_folder.get(); }
    os::Path storeFile() const;
    uint32_t itemCount() const { return uint32_t(m_items.size()); }
    MapJamData* itemAt(uint32_t index) const;
    MapJamData* itemFor(uint32_t mapIndex) const;
    // A new empty item of the store's kind, not added.
    os::OwnedPtr<MapJamData> createItem() const;
    // Appends a new empty item for the map; items must come in ascending map index.
    MapJamData* addItem(uint32_t mapIndex);
    void clearItems() { m_items.clear(); }
    void clear() { clearItems(); }
    // Clears the codes of every item, keeping the items.
    void clearEachItem();
    bool hasData() const;
    bool hasDataFor(uint32_t mapIndex) const;

    // Follows the maps of the atlas: with none every item goes; else a routable or listed
    // map within 100 km of the position (every such map without useDistance) is chosen, a
    // chosen one is kept until it is beyond 130 km. When the selection changes every item
    // is made anew, empty, from the map's descriptor. Returns whether it changed.
    bool syncWithAtlas(MapInfoSource* maps, uint32_t mapCount);
    bool syncWithAtlas(Atlas* atlas);

    // 1 when the map has no item or the element no code; 0 with level 4 for code 0; 2 with
    // the code's level and its factor as numerator / denominator.
    int elementLevel(uint32_t mapIndex, uint32_t element, uint8_t& level, uint32_t& numerator,
                     uint32_t& denominator) const;
    bool levelForRatio(uint32_t mapIndex, int32_t a, int32_t b, uint8_t& level) const;

    // Every file item's generation switch (the road-events store has none).
    void commitItems();
    // Replaces jams.data with the header and every item record (the road-events store only
    // when persistent); os::IOException on failure.
    void save() const;
    // Reads jams.data; on any failure deletes it, drops the items and returns false. The
    // road-events store reads only when persistent (else true).
    bool load();

    // The checks of load over bytes held in memory; false for damage (nothing deleted).
    bool parseBytes(const std::vector<uint8_t>& bytes);

private:
    void parse(const std::vector<uint8_t>& bytes);

    Kind m_kind;
    bool m_persist = false;
    os::OwnedPtr<OwnedFolder> m_folder;
    os::Path m_path;
    std::vector<os::OwnedPtr<MapJamData>> m_items;
};

}
