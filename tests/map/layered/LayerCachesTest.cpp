#include "LayerNetworkFixture.h"

#include "map/layered/CachedMapLayer.h"
#include "map/layered/RouteSearchCore.h"
#include "os/core/MemoryManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace layertest {

TEST(LayerRecordCacheTest, EvictsTheLeastRecentlyUsedKey)
{
    LayerRecordCache<uint32_t> cache(2048);
    for (uint32_t key = 0; key < 2048; ++key)
        cache.put(key, key * 10);
    // A hit renews key 0, so the 2,049th key evicts key 1, not the oldest inserted.
    ASSERT_NE(cache.get(0), nullptr);
    cache.put(2048, 1);
    EXPECT_EQ(cache.count(), 2048u);
    EXPECT_NE(cache.get(0), nullptr);
    EXPECT_EQ(cache.get(1), nullptr);
    EXPECT_EQ(*cache.get(2), 20u);
    EXPECT_EQ(cache.get(5000), nullptr);
    EXPECT_EQ(cache.count(), 2048u);
    EXPECT_FALSE(cache.remove(5000));
    EXPECT_TRUE(cache.remove(2));
    EXPECT_FALSE(cache.remove(2));
    uint32_t oldest = 0;
    ASSERT_TRUE(cache.popLeastRecent(oldest));
    EXPECT_EQ(oldest, 30u);
    // release(1) evicts exactly one entry.
    const uint32_t before = cache.count();
    EXPECT_EQ(cache.release(1), sizeof(uint32_t));
    EXPECT_EQ(cache.count(), before - 1);
    cache.clear();
    EXPECT_EQ(cache.count(), 0u);
    EXPECT_EQ(cache.get(0), nullptr);
}

TEST(LayerRecordCacheTest, ArrayCacheKeepsToItsByteBudget)
{
    LayerArrayCache<gfx::Point> cache(2048, CachedMapLayer::geometryBudget);
    std::vector<gfx::Point> points(10000, gfx::Point{3, 4});
    cache.putArray(1, points.data(), 10000);
    cache.putArray(2, points.data(), 10000);
    EXPECT_EQ(cache.bytesUsed(), 160000u);
    // 10,000 more points pass the budget: the least recent array goes.
    cache.putArray(3, points.data(), 10000);
    EXPECT_EQ(cache.get(1), nullptr);
    ASSERT_NE(cache.get(3), nullptr);
    EXPECT_EQ(cache.get(3)->items[9999].y, 4);
    EXPECT_EQ(cache.bytesUsed(), 160000u);
    // More than the whole budget: everything goes and nothing is stored.
    std::vector<gfx::Point> huge(24577);
    cache.putArray(4, huge.data(), 24577);
    EXPECT_EQ(cache.count(), 0u);
    EXPECT_EQ(cache.bytesUsed(), 0u);
    cache.putArray(5, points.data(), 100);
    EXPECT_TRUE(cache.remove(5));
    EXPECT_EQ(cache.bytesUsed(), 0u);

    LayerArrayCache<gfx::MapPoint> cache3D(2048, CachedMapLayer::geometry3DBudget);
    std::vector<gfx::MapPoint> tooMany(21846);
    cache3D.putArray(1, tooMany.data(), 21846);
    EXPECT_EQ(cache3D.count(), 0u);
    cache3D.putArray(1, tooMany.data(), 21845);
    EXPECT_EQ(cache3D.bytesUsed(), 262140u);
}

TEST(CachedMapLayerTest, CachesRecordsNamesAndPlainGeometry)
{
    LayerFixture f(squareScene(20));
    CachedMapLayer layer(f.header.get(), f.streams.get());
    LayerElement e;
    layer.readElement(2, e);
    os::Vector<gfx::Point> points;
    layer.elementPoints(e, points);
    EXPECT_EQ(layer.cachedGeometry(), 1u);
    os::Vector<gfx::Point> again;
    layer.elementPoints(e, again);
    EXPECT_EQ(std::vector<gfx::Point>(again.begin(), again.end()), std::vector<gfx::Point>(points.begin(), points.end()));
    // A compound's geometry is read every time; its parts' (e2, e3) are cached.
    layer.readElement(1, e);
    layer.elementPoints(e, points);
    os::Vector<gfx::MapPoint> points3;
    layer.elementPoints3D(e, points3);
    EXPECT_EQ(layer.cachedGeometry(), 2u);
    EXPECT_EQ(layer.cachedGeometry3D(), 0u);

    // Names: one entry per language; an empty name is not kept; -1 never reaches the cache.
    os::String name;
    layer.nameIn(2, english, name);
    EXPECT_EQ(text(name), u"Bridge");
    layer.nameIn(2, german, name);
    EXPECT_EQ(text(name), u"Br\u00FCcke");
    layer.nameIn(-1, german, name);
    EXPECT_TRUE(name.isEmpty());
    layer.nameIn(7, german, name);
    EXPECT_TRUE(name.isEmpty());
    EXPECT_EQ(layer.cachedNames(), 2u);

    // Details come back with their names from the cache.
    ElementDetails first;
    ElementDetails second;
    layer.readElement(2, e);
    layer.elementDetails(e, first);
    layer.elementDetails(e, second);
    EXPECT_EQ(text(second.name1), u"Main Street");
    EXPECT_EQ(second.valueD, first.valueD);
    EXPECT_EQ(second.pairB, 9);

    // A low-memory request empties every cache; the next reads fill them again.
    LayerNode node;
    layer.readNode(3, node);
    EXPECT_GT(layer.cachedNodes(), 0u);
    os::MemoryManager::instance().releaseMemory(1);
    EXPECT_EQ(layer.cachedNodes(), 0u);
    EXPECT_EQ(layer.cachedElements(), 0u);
    EXPECT_EQ(layer.cachedGeometry(), 0u);
    EXPECT_EQ(layer.cachedNames(), 0u);
    layer.readNode(3, node);
    EXPECT_EQ(node.x, 1000 << 7);
    EXPECT_EQ(layer.cachedNodes(), 1u);
}

TEST(CachedMapLayerTest, RoutingLayerAppliesItsProfileToCopiesOnly)
{
    mapwriter::LayerScene scene = squareScene(20);
    // e0 lacks the routable bit: forbidden under the default profile.
    scene.elements[0].attribute = 0x00010002;
    scene.elements[2].attribute = 0x40010002;
    LayerFixture f(scene);
    RoutingMapLayer layer(f.header.get(), f.streams.get());
    LayerElement e;
    layer.readElement(0, e);
    EXPECT_FALSE(e.forwardOk);
    EXPECT_FALSE(e.backwardOk);
    EXPECT_EQ(e.length, 700u);
    EXPECT_EQ(e.endNode, 3u);
    layer.CachedMapLayer::readElement(0, e);
    EXPECT_TRUE(e.forwardOk);
    EXPECT_TRUE(e.backwardOk);
    // The compound's mask lacks bit 8 (0x8000FF): forbidden too.
    layer.readElement(1, e);
    EXPECT_FALSE(e.forwardOk);
    // A node whose elements are all forbidden lists none.
    LayerNode node;
    layer.readNode(0, node);
    os::Vector<LayerElement> list;
    EXPECT_EQ(layer.nodeElements(node, list), 0u);
    layer.readNode(1, node);
    EXPECT_EQ(layer.nodeElements(node, list), 1u);
    EXPECT_EQ(list[0].index, 2u);
    // Hub costs use the profile mask as the key.
    EXPECT_EQ(layer.hubCost(0, 1, 0x999), 120u);
}

TEST(CachedMapLayerTest, FlushesFromAnotherThreadDuringASearchChangeNothing)
{
    const mapwriter::LayerScene scene = mapwriter::randomLayerScene(3000, 11);
    LayerFixture f(scene);
    RoutingMapLayer layer(f.header.get(), f.streams.get());
    const auto search = [&](uint32_t from, uint32_t to) {
        RouteNodeStore store(layer);
        RouteSearchCore core(store);
        core.compound = 0;
        core.run(from, 0);
        core.run(to, 1);
        return core.best();
    };
    const uint32_t expected = search(0, 900);
    ASSERT_NE(expected, SearchLabel::none);

    // Flushes between settled nodes, in the middle of the search.
    struct FlushingHook : SearchHook {
        bool settled(uint32_t, uint32_t, RouteNodeInfo&, uint32_t) override
        {
            os::MemoryManager::instance().releaseMemory(1);
            ++flushes;
            return true;
        }
        uint32_t flushes = 0;
    };
    {
        RouteNodeStore store(layer);
        RouteSearchCore core(store);
        core.compound = 0;
        FlushingHook hook;
        core.hook = &hook;
        core.run(0, 0);
        core.run(900, 1);
        core.hook = nullptr;
        EXPECT_EQ(core.best(), expected);
        EXPECT_GT(hook.flushes, 100u);
        EXPECT_LT(layer.cachedElements(), 20u);
    }

    std::atomic<bool> done{false};
    std::atomic<uint32_t> flushes{0};
    std::thread flusher([&] {
        while (!done.load()) {
            os::MemoryManager::instance().releaseMemory(1);
            flushes.fetch_add(1);
        }
    });
    // Keeps searching until the other thread has flushed many times meanwhile.
    uint32_t result = 0;
    do {
        result = search(0, 900);
        EXPECT_EQ(result, expected);
    } while (flushes.load() < 50 && result == expected);
    done.store(true);
    flusher.join();
}

TEST(CachedMapLayerTest, SharedObjectsGoWithTheirLastUse)
{
    const mapwriter::LayerFile file = mapwriter::buildLayerFile(squareScene(20));
    maptest::Log log;
    maptest::MemorySource source(file.bytes, &log);
    os::MemoryInputStream headerStream(file.bytes.data() + file.headerPosition,
        uint32_t(file.bytes.size() - file.headerPosition));
    auto* header = new LayerFileHeader(headerStream, source, file.headerPosition, english);
    auto* streams = new LayerStreams(source);
    auto* layer = new LayeredRoadLayer(header, streams);
    header->addUse();
    streams->addUse();
    layer->addUse();
    EXPECT_EQ(layer->useCount(), 2u);
    layer->releaseUse();
    LayerNode node;
    layer->readNode(1, node);
    EXPECT_EQ(node.index, 1u);
    layer->releaseUse();
    header->releaseUse();
    streams->releaseUse();
    // The header's name stream and the five layer streams are still open.
    EXPECT_EQ(log.openStreams, 6);
    header->releaseUse();
    streams->releaseUse();
    EXPECT_EQ(log.openStreams, 0);
}

}
