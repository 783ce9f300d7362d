#include "FuzzSupport.h"

#include "os/io/MemoryInputStream.h"
#include "services/jams/JamsService.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// The atlas's traffic-record operation as the walk reaches it: every block must lie inside
// the buffer, come for an item that exists and be read whole.
struct RecordingApply {
    const uint8_t* begin;
    const uint8_t* end;
    uint32_t items;
    uint32_t calls = 0;

    void operator()(uint32_t index, const uint8_t* bytes, size_t length)
    {
        if (index >= items)
            fuzz::fail("a block for an item that does not exist");
        if (bytes < begin || bytes > end || length > size_t(end - bytes))
            fuzz::fail("a block past the buffer");
        os::MemoryInputStream stream(bytes, uint32_t(length));
        uint8_t scratch[256];
        size_t total = 0;
        for (uint32_t n; (n = stream.read(scratch, sizeof scratch)) != 0;)
            total += n;
        if (total != length)
            fuzz::fail("a block read short");
        ++calls;
    }
};

}

// A map records buffer (blocks of a u8 item index, 255 ending the buffer, a u24 length
// and the bytes), after a first byte that gives the pending store's item count. The walk
// ends in bounds and hands on only whole blocks of existing items.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint32_t items = data[0] % 65;
    std::vector<uint8_t> buffer(data + 1, data + size);
    RecordingApply apply {buffer.data(), buffer.data() + buffer.size(), items};
    const uint32_t applied = jams::JamsService::walkMapRecords(
        buffer, items, [&apply](uint32_t index, const uint8_t* bytes, size_t length) { apply(index, bytes, length); });
    if (applied != apply.calls)
        fuzz::fail("the walk's count is its calls");
    if (applied > buffer.size() / 4)
        fuzz::fail("every block takes at least its four header bytes");
    return 0;
}
