#pragma once

#include "map/MapFormatException.h"

// A component map whose data stamp is not the one the atlas index records for it: the
// index must be rebuilt.
class IndexOutOfDateException : public MapFormatException {
public:
    IndexOutOfDateException() = default;
};
