#include "FuzzSupport.h"

#include "os/core/Exception.h"
#include "services/cache/DataCacheStore.h"
#include "services/jams/JamsChannelHandler.h"
#include "services/jams/JamsChannelListener.h"
#include "services/session/PacketInputStream.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

class CountingJamsListener : public jams::JamsChannelListener {
public:
    void onFinished(uint32_t, uint32_t result) override
    {
        if (result > 2)
            fuzz::fail("results are 0, 1 or 2");
        ++finished;
    }
    void onReply(uint8_t, uint8_t) override {}
    void onData(std::vector<uint8_t>&& records) override
    {
        if (records.size() > jams::JamsChannelHandler::maxRecordBytes)
            fuzz::fail("the records buffer stays within its cap");
    }
    int finished = 0;
};

}

// A run of channel-1 packets for request 1 into the handler, whose target is a real
// pending road-events store of five maps: each packet is a sub-kind byte (1, 2 or 3 by its
// low bits), a length byte and that many payload bytes after the request id. Decoding
// stays in bounds, never loops and writes only the target.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    cache::DataCacheStore store(cache::DataCacheStore::InMemory(), os::Path(u"\\jamsfuzz"), false, false);
    for (uint32_t map : {0u, 2u, 3u, 7u, 40u})
        store.addItem(map);
    CountingJamsListener listener;
    jams::JamsChannelHandler handler(nullptr);
    handler.setListener(&listener);
    handler.setTarget(&store);
    handler.setCurrentRequest(1);
    size_t at = 0;
    while (at + 2 <= size) {
        const uint8_t subKind = uint8_t(1 + data[at] % 3);
        const size_t length = data[at + 1] < size - at - 2 ? data[at + 1] : size - at - 2;
        std::vector<uint8_t> payload = {1, 0, 0, 0};
        payload.insert(payload.end(), data + at + 2, data + at + 2 + length);
        at += 2 + length;
        session::PacketInputStream stream(payload.data(), uint32_t(payload.size()));
        try {
            handler.onPacket(stream, 1, subKind, uint32_t(payload.size()));
        } catch (const os::IOException&) {
            // A payload too short for its fields is the session's parse failure.
        }
        if (handler.currentRequest() == jams::JamsChannelHandler::noRequest)
            handler.setCurrentRequest(1);
    }
    uint8_t level = 0;
    uint32_t numerator = 0, denominator = 0;
    for (uint32_t i = 0; i < store.itemCount(); ++i) {
        cache::MapJamData* item = store.itemAt(i);
        item->forEach([&](uint32_t element, uint8_t, uint8_t) {
            store.elementLevel(item->mapIndex, element, level, numerator, denominator);
        });
    }
    return 0;
}
