#pragma once

#include "map/atlas/indexer/MapDescriptor.h"
#include "os/io/Path.h"

#include <cstdint>
#include <vector>

struct AtlasIndexHeader;
class MapFolderScan;
class IndexNameTable;
class ValueDictionary;

namespace os {
class InputStream;
class OutputStream;
}

// The index's file list: one 27-byte record per map, container or nested index that went
// into the index (name id, location word, size, stamp, stamp kind, date and time), and the
// index data stamp derived from it.
struct IndexFileRecord {
    static constexpr uint32_t size = 27;
    static constexpr uint32_t kindDataStamp = 1;
    static constexpr uint32_t kindChecksum = 2;
};

// The longest file name a file list record may name.
constexpr uint32_t maxFileListNameLength = 519;

// The name at name id of an index's file names (characters of the dictionary from byte
// namesAt, until character 0), separators turned into back-slashes. False when it lies
// outside the stream, is longer than maxLength or the id is 0xFFFFFFFF.
bool readIndexFileName(os::InputStream& stream, const ValueDictionary& chars, uint32_t namesAt, uint32_t nameId,
    uint32_t maxLength, os::String& out);

// The CRC-32 of 59 and, per record, the stamp and the date word: the index data stamp.
uint32_t fileListStamp(const std::vector<std::pair<uint32_t, uint32_t>>& stampsAndDates);

// Appends one record per descriptor at the stream's position; sets the header's record
// count (offset 56) and data stamp (offset 8).
void writeIndexFileList(AtlasIndexHeader& header, os::OutputStream& stream, const IndexNameTable& names,
    const os::Path& baseFolder, const std::vector<MapDescriptor>& maps);

// True when the index's file list no longer matches the scan and the files on disk; also
// for a list or names that run past the index's end. Throws os::IOException when a record
// for a whole container names a file that is no container.
bool fileListChanged(const AtlasIndexHeader& header, os::InputStream& stream, const os::Path& folder,
    const MapFolderScan& scan);

// 12 or 24: the header size of the container file; os::IOException "Cannot read qm3
// header" when it is none.
uint32_t containerHeaderSizeOf(const os::String& path);
