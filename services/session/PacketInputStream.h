#pragma once

#include "os/io/MemoryInputStream.h"

#include <cstdint>

namespace session {

// The payload of one received packet, held in memory by the caller. Running out of data
// is a PacketParsingException, except in readUInt32, which counts missing bytes as zero.
class PacketInputStream : public os::MemoryInputStream {
public:
    PacketInputStream(const void* data, uint32_t size);

    // Takes what there is; throws when that is less than count.
    uint32_t read(void* buffer, uint32_t count) override;
    int32_t readByte() override;
    int32_t peekByte() override;
    bool seek(int64_t offset, int origin) override;
};

}
