#pragma once

#include "os/core/String.h"

#include <cstdint>
#include <vector>

class AddressIndexBuilderFactory;
class IndexClassTable;
class MapFolderScan;

namespace os {
class Progress;
}

// The most maps an index's map table holds: object ids keep 62 and 63 for themselves.
constexpr uint32_t maxIndexMaps = 62;

// Writes the folder's atlas index from the scan: every component map opened once (or
// taken over from a current nested atlas), its facts, names, texts and tables copied into
// the index. The index is written to a scratch file beside it and renamed over the old
// one only when complete, so a cancel or an error leaves the old index as it was.
// Returns 0 for a scan without maps (nothing written), -1 when cancelled, else the number
// of map table entries (the number of nested atlases when the first lies in a
// container). Maps that cannot be opened, and maps beyond the table's room, are appended
// to rejected. Throws TooManyRoutingMapsException (more than 62 routing maps, before any
// file is touched), CreateAtlasException and the stream's IOExceptions. With
// buildSearchIndex and builders, the address hierarchy section is built with them. With a
// class table, the type index keeps each type's objects as the table says; without one,
// every object.
int32_t createAtlas(MapFolderScan& scan, os::Progress& progress, std::vector<os::String>* rejected,
    bool buildSearchIndex, AddressIndexBuilderFactory* builders = nullptr, const IndexClassTable* classes = nullptr);
