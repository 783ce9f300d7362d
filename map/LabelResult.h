#pragma once

#include <cstdint>

// What Map::objectLabel tells beside the text of a line object: the road-number kind (0 a
// plain name), a word the labels do not read, and the index of the character at which a
// road number splits into the part inside its box and the part after it (-1 none).
struct LabelResult {
    uint32_t numberKind = 0;
    uint32_t spare = 0;
    int32_t splitIndex = -1;
};
