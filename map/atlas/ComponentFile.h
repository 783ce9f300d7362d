#pragma once

#include "os/core/String.h"

#include <cstdint>
#include <memory>
#include <vector>

class Atlas;

namespace os {
class StreamSource;
}

// One file of an atlas: the index itself (first) or a nested atlas file whose maps the
// index took over, with the positions of that file's search structures.
struct ComponentFile {
    os::String path;
    // Where the file's index starts inside it (0 for a whole file).
    uint32_t offset = 0;
    uint16_t fileListCount = 0;
    uint16_t mapCount = 0;
    // The atlas map index of each of the file's maps; empty for the index itself.
    std::vector<uint16_t> mapIndices;
    uint32_t nameIndexPosition = 0;
    uint32_t patternIndexPosition = 0;
    uint32_t searchSectionPosition = 0;
    uint32_t searchSectionValue = 0;
    // The atlas for the index itself, else null.
    Atlas* owner = nullptr;
    // Opened on first use for a nested file.
    std::unique_ptr<os::StreamSource> streamFactory;
    // The language ids of a nested file's text pool.
    std::vector<uint16_t> languages;
    uint8_t flag = 0;

    ComponentFile();
    ~ComponentFile();
    ComponentFile(ComponentFile&&) noexcept;
    ComponentFile& operator=(ComponentFile&&) noexcept;
};
