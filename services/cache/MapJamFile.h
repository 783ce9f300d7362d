#pragma once

#include "services/cache/HashFile.h"
#include "services/cache/JamThresholds.h"

#include "os/io/Path.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace os {
class ByteCursor;
}

namespace cache {

// One map's jam codes kept on disk: a hashed file of road element id to code in the store
// folder, "map_<index>_0." or "map_<index>_1." by its generation flag, plus the 33-byte
// header record (map date and stamp, rectangle, index, thresholds, maxCode, idWidth) that
// the store file holds. Lookups read the stored entries; changes wait for commit, which
// writes them into the other generation and deletes the old one.
class MapJamFile {
public:
    static constexpr uint32_t recordSize = 33;
    static constexpr uint32_t noMap = 0xFFFFFFFF;

    explicit MapJamFile(const os::Path& folder);

    // The map's descriptor fields as the store keeps them.
    uint16_t year = 0;
    uint8_t month = 0;
    uint8_t day = 0;
    uint32_t dataStamp = 0;
    int32_t rect[4] = {0, 0, 0, 0};
    uint32_t mapIndex = noMap;
    JamThresholds thresholds;
    uint8_t maxCode = 0;
    uint8_t idWidth = 0;

    bool generation() const { return m_generation; }
    // The code of a stored element, JamThresholds::absent when it has none.
    uint8_t code(uint32_t element) const;
    void setCode(uint32_t element, uint8_t code);
    void removeCode(uint32_t element);
    // Every stored element with its code and level.
    void forEach(const std::function<void(uint32_t element, uint8_t code, uint8_t level)>& visit) const;
    // Closes the files and drops the pending changes.
    void clear();
    bool isEmpty() const { return m_codes.storedCount() == 0; }
    // Writes the pending changes into the other generation, opens it and deletes the old
    // files. Throws os::IOException when they cannot be written; the old ones stay open.
    void commit();

    void writeRecord(std::vector<uint8_t>& out) const;
    // Reads the header record, then attaches the files of the current flag or, failing
    // that, of the other. Throws os::IOException ("Can't assign to file for map: ...")
    // when neither opens, and on a short record.
    void readRecord(os::ByteCursor& cursor);
    os::String basePath(bool generation) const;

private:
    os::Path m_folder;
    bool m_generation = false;
    HashFile m_codes;
};

}
