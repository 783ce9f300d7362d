/*
 * Feeds the input as a jam stream to TQR::readJams() together with a generated network and a store
 * that keeps nothing but checks each key it is given. The network is built once and shared by all
 * runs; the store is new for each run.
 */
#include "FuzzCheck.h"
#include "LayerNetworkWriter.h"
#include "MemoryStreamSource.h"

#include "map/layered/LayerFileHeader.h"
#include "map/layered/MapLayer.h"
#include "map/layered/OnlineDataStore.h"
#include "map/layered/TrafficJams.h"
#include "os/io/MemoryInputStream.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

class CountingStore : public OnlineDataStore {
public:
    bool setValue(uint32_t key, uint32_t) override
    {
        check(key);
        return true;
    }
    void setParts(uint32_t key, const os::Vector<uint16_t>&) override { check(key); }
    void check(uint32_t key) const
    {
        // Each element has two keys, so a network of 300 elements accepts 0 to 599.
        if (key >= 2 * elementCount)
            fuzz::fail("a key past the network reached the store");
    }
    bool isEnabled() override { return true; }
    void visitKeys(const gfx::Rect&, OnlineKeyVisitor&, uint32_t) override {}
    uint32_t elementCount = 0;
};

// A network of 300 elements from the fixture writer, made once.
struct Network {
    Network()
        : file(mapwriter::buildLayerFile(mapwriter::randomLayerScene(300, 3)))
        , source(file.bytes.data(), file.bytes.size())
    {
        // The header is parsed from its own position in the file, while the source covers the file
        // from its start.
        os::MemoryInputStream headerStream(file.bytes.data() + file.headerPosition,
            uint32_t(file.bytes.size() - file.headerPosition));
        header = std::make_unique<LayerFileHeader>(headerStream, source, file.headerPosition, 1033);
        streams = std::make_unique<LayerStreams>(source);
        layer = std::make_unique<MapLayer>(header.get(), streams.get());
    }
    // The order of these members matters: source points into the bytes of file, and header,
    // streams and layer are built on what precedes them. Destruction runs the other way.
    mapwriter::LayerFile file;
    fuzz::MemoryStreamSource source;
    std::unique_ptr<LayerFileHeader> header;
    std::unique_ptr<LayerStreams> streams;
    std::unique_ptr<MapLayer> layer;
};

}

// A traffic-jam stream for a fixture network: ids and indices past the network's tables
// must be refused with TQR::JamFormatException before any key reaches the store.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Network network;
    CountingStore store;
    // Must be set before reading starts, since with a count of zero check() would reject every
    // key.
    store.elementCount = network.layer->elementCount();
    os::MemoryInputStream stream(data, uint32_t(size));
    try {
        TQR::readJams({network.layer.get(), &store}, &stream);
    } catch (const TQR::JamFormatException&) {
    }
    return 0;
}
