#pragma once

#include "services/cache/HashFile.h"
#include "services/cache/MapJamData.h"

#include "os/io/Path.h"

namespace cache {

// One map's jam codes kept on disk: a hashed file of road element id to code in the store
// folder, "map_<index>_0." or "map_<index>_1." by its generation flag. Lookups read the
// stored entries; changes wait for commit, which writes them into the other generation and
// deletes the old one.
class MapJamFile : public MapJamData {
public:
    explicit MapJamFile(const os::Path& folder);
    // A copy for another store folder (whose files were copied there): the header and the
    // generation flag, with the files of that flag attached in the new folder.
    MapJamFile(const os::Path& folder, const MapJamFile& source);

    bool generation() const { return m_generation; }
    uint8_t code(uint32_t element) const override;
    void setCode(uint32_t element, uint8_t code) override;
    void removeCode(uint32_t element) override;
    void forEach(const Visitor& visit) const override;
    // Closes the files and drops the pending changes.
    void clear() override;
    bool isEmpty() const override { return m_codes.storedCount() == 0; }
    // Writes the pending changes into the other generation, opens it and deletes the old
    // files. Throws os::IOException when they cannot be written; the old ones stay open.
    void commit() override;
    // Reads the header record, then attaches the files of the current flag or, failing
    // that, of the other. Throws os::IOException ("Can't assign to file for map: ...")
    // when neither opens, and on a short record.
    void readRecord(os::ByteCursor& cursor) override;
    os::String basePath(bool generation) const;

private:
    os::Path m_folder;
    bool m_generation = false;
    HashFile m_codes;
};

}
