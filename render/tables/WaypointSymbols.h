#pragma once

#include "os/core/String.h"

#include <cstdint>

namespace render {

// The English names of the waypoint symbols, by symbol index.
extern const os::Char* const waypointSymbolNames[];

// The translated name of the symbol; an index past the table leaves out as it was.
void waypointSymbolName(uint16_t index, os::String& out);

}  // namespace render
