#include "MemoryStreamSource.h"

#include "map/atlas/RecordBlockReader.h"

#include <cstddef>
#include <cstdint>

// The input: u8 block position, then the bytes; the header is read at the position and
// every record (up to a bound) read back, then the block skipped.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    auto* reader = new RecordBlockReader(new fuzz::MemoryStreamSource(data, size));
    const uint32_t position = data[0];
    if (reader->readHeader(position)) {
        BlockRecord record;
        const uint32_t count = reader->recordCount() < 4096 ? reader->recordCount() : 4096;
        for (uint32_t i = 0; i <= count; ++i)
            reader->readRecord(i, record);
    }
    reader->skip(position);
    reader->release();
    return 0;
}
