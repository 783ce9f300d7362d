#pragma once

#include "MemoryStreamSource.h"
#include "map/layered/LayerFileHeader.h"
#include "os/core/Exception.h"
#include "os/io/MemoryInputStream.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace fuzz {

// A layered network block as the layer targets take it: a u32 header position, then the
// file. The header, its streams and the source over the file.
struct LayerInput {
    LayerInput(const uint8_t* data, size_t size)
    {
        if (size < 8)
            return;
        const uint32_t position = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16
            | uint32_t(data[3]) << 24;
        file = data + 4;
        fileSize = size - 4;
        headerPosition = position % fileSize;
        source = std::make_unique<MemoryStreamSource>(file, fileSize);
    }

    // Opens the header; null for input that the header refuses.
    LayerFileHeader* open(uint16_t language)
    {
        if (!source)
            return nullptr;
        os::MemoryInputStream headerStream(file + headerPosition, uint32_t(fileSize - headerPosition));
        try {
            header = std::make_unique<LayerFileHeader>(headerStream, *source, headerPosition, language);
        } catch (const os::Exception&) {
            return nullptr;
        }
        return header.get();
    }

    const uint8_t* file = nullptr;
    size_t fileSize = 0;
    uint64_t headerPosition = 0;
    std::unique_ptr<MemoryStreamSource> source;
    std::unique_ptr<LayerFileHeader> header;
};

}
