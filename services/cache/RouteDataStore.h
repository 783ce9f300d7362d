#pragma once

#include "services/cache/HashFile.h"
#include "services/cache/HashRecordFile.h"
#include "services/cache/OwnedFolder.h"

#include "os/core/OwnedPtr.h"
#include "os/core/SharedRef.h"
#include "os/core/String.h"
#include "os/io/Path.h"

#include <cstdint>
#include <map>
#include <vector>

namespace cache {

// Per map of the atlas, numeric values (u32) and texts keyed by u32 ids, with the store
// file "route.data" in the store folder. Two kinds share it:
// - the file store of the traffic-jam data: each map's values ("map_<i>_<g>.s") and texts
//   ("map_<i>_<g>.h", UTF-16 records) in hashed files of their own; route.data ("SRFS",
//   version 0) lists which map slots hold data. Lookups see committed data only.
// - the memory store of the road-events layer: everything in memory, saved whole into
//   route.data ("SRMS", version 0) and only when the store is persistent.
// A damaged or foreign store file fails the load quietly: the store is cleared, the file
// deleted (the file store's constructor also deletes the per-map files) and the data is
// fetched again.
class RouteDataStore : public os::SharedCounted {
public:
    static constexpr uint32_t fileMagic = 0x53465253;
    static constexpr uint32_t memoryMagic = 0x534D5253;
    static constexpr uint8_t version = 0;
    // Map slots beyond this are refused (an atlas has at most 64 component maps).
    static constexpr uint32_t maxMapSlots = 0x10000;
    // Texts are kept with a u16 character count: longer ones are cut.
    static constexpr uint32_t maxTextLength = 0xFFFF;

    enum class Kind { files, memory };
    struct InMemory {};

    // The file store over a folder (created when missing). With clear set, or with load
    // set and a load that fails, deletes route.data and the per-map files ("map*").
    RouteDataStore(const os::Path& folder, bool load, bool clear);
    // A copy of a file store in a new folder (files copied; each map opens its own
    // generation there); the folder takes the source's delete mark.
    RouteDataStore(const os::Path& newFolder, const RouteDataStore& source);
    // The memory store: the folder as it is; with clear set route.data is deleted, else the
    // store is loaded (only when persistent).
    RouteDataStore(InMemory, const os::Path& folder, bool persist, bool clear);
    RouteDataStore(InMemory, const RouteDataStore& source);
    virtual ~RouteDataStore();
    RouteDataStore(const RouteDataStore&) = delete;
    RouteDataStore& operator=(const RouteDataStore&) = delete;

    bool modified = false;

    Kind kind() const { return m_kind; }
    const os::Path& folder() const { return m_folder ? m_folder->path() : m_path; }
    OwnedFolder* ownedFolder() const { return m_folder.get(); }
    os::Path storeFile() const;
    uint32_t mapSlotCount() const { return m_kind == Kind::files ? uint32_t(m_files.size()) : uint32_t(m_tables.size()); }
    bool hasMap(uint32_t mapIndex) const;

    bool value(uint32_t mapIndex, uint32_t id, uint32_t& value) const;
    // True only for a text of at least one character.
    bool text(uint32_t mapIndex, uint32_t id, os::String& text) const;

    // Every map drops its data; no map slots remain.
    void clear();
    // Value 0 removes the id (the file store: a pending removal, which never cancels a
    // pending addition); false for a map index of maxMapSlots or more.
    bool setValue(uint32_t mapIndex, uint32_t id, uint32_t value);
    // An empty text removes the id.
    bool setText(uint32_t mapIndex, uint32_t id, const os::String& text);

    // The generation switch of every map of the file store (the memory store has none).
    // Throws os::IOException when files cannot be written; each map's old generation
    // stays intact and open.
    void commitMaps();
    void commitItems() { commitMaps(); }
    // The file store always writes; the memory store only when persistent.
    void save() const;
    bool load();
    // The checks of load over bytes held in memory; false for damage (nothing deleted).
    bool parseBytes(const std::vector<uint8_t>& bytes);

private:
    struct MapFiles {
        MapFiles(const os::Path& folder, uint32_t mapIndex);
        os::String generationBase(bool generation) const;
        void open();
        void commit();
        HashRecordFile texts;
        HashFile values;
        uint32_t mapIndex;
        os::String base;
        bool generation = false;
    };
    struct MapTable {
        std::map<uint32_t, uint32_t> values;
        std::map<uint32_t, os::String> texts;
    };

    MapFiles* filesFor(uint32_t mapIndex, bool create);
    MapTable* tableFor(uint32_t mapIndex, bool create);
    void parse(const std::vector<uint8_t>& bytes);

    Kind m_kind;
    bool m_persist = false;
    os::OwnedPtr<OwnedFolder> m_folder;
    os::Path m_path;
    std::vector<os::OwnedPtr<MapFiles>> m_files;
    std::vector<os::OwnedPtr<MapTable>> m_tables;
};

}
