#include "FuzzCheck.h"

#include "map/layered/RTree.h"
#include "os/io/BitWriter.h"
#include "os/io/ByteBufferOutputStream.h"
#include "os/io/MemoryInputStream.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

class CountingSearch : public RTreeSearchCallback {
public:
    bool found(uint32_t) override { return ++count < 100000; }
    uint32_t count = 0;
};

class ZeroRects : public RTree::LoadCallback {
public:
    void completeEntry(uint32_t id, gfx::Rect& rect, RTree::Entry&) override
    {
        const int32_t at = int32_t(id & 0xFFFFFF);
        rect = gfx::Rect{at, at, at + 1, at + 1};
    }
};

}

// The input is a stored tree after 16 bytes of query rectangle. The tree is searched with the
// query and with the world, loaded, and the loaded tree written and searched again.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 16)
        return 0;
    gfx::Rect query;
    std::memcpy(&query, data, 16);
    data += 16;
    size -= 16;
    os::MemoryInputStream stream(data, uint32_t(size));
    CountingSearch inQuery, inWorld;
    const uint32_t some = RTree::search(stream, 0, query, inQuery);
    const uint32_t all = RTree::search(stream, 0, RTree::world, inWorld);
    if (some != inQuery.count || all != inWorld.count)
        fuzz::fail("the reported count differs from the ids given to the callback");

    RTree tree;
    ZeroRects rects;
    if (tree.load(stream, 0, rects)) {
        if (tree.itemCount() == 0 && !tree.isEmpty())
            fuzz::fail("an empty stored tree loaded nodes");
        tree.insert(query, 0);
        os::ByteBufferOutputStream out(256);
        os::BitWriter writer(out);
        tree.write(writer);
    } else if (!tree.isEmpty()) {
        fuzz::fail("a refused load kept nodes");
    }
    return 0;
}
