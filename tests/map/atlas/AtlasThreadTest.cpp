#include "AtlasFixture.h"

#include "map/atlas/Atlas.h"
#include "map/atlas/ComponentMapCache.h"
#include "os/core/MemoryManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using atlastest::AtlasFolder;

// The low-memory callback closes idle maps on a second thread while the atlas's thread
// opens, pins, releases and asks for maps.
TEST(AtlasThreadTest, LowMemoryFromAnotherThreadDuringMapUse)
{
    AtlasFolder folder;
    folder.writeAtlas(atlastest::atlasScene(8));
    std::unique_ptr<Atlas> atlas = folder.openAtlas();
    ASSERT_NE(atlas, nullptr);

    std::atomic<bool> done{false};
    std::atomic<int> releases{0};
    std::thread pressure([&] {
        while (!done.load()) {
            os::MemoryManager::instance().releaseMemory(1 << 16);
            releases.fetch_add(1);
        }
    });
    constexpr uint32_t counted = ComponentMapState::pinCounted;
    for (int round = 0; round < 300 || releases.load() < 50; ++round) {
        const uint32_t k = uint32_t(round) % 8;
        Map* pinned = atlas->mapAt(k, counted, true, false, nullptr, 0xFFFF);
        ASSERT_NE(pinned, nullptr);
        // Pinned: the callback leaves it alone, so it may be used freely.
        EXPECT_EQ(pinned->dataStamp(), atlastest::stampOf(k));
        if (round % 3 == 0)
            atlas->setLastDrawnMap(k, pinned);
        uint16_t year = 0;
        uint8_t month = 0;
        uint8_t day = 0;
        atlas->dataDate(year, month, day);
        atlas->maps().state(k)->releasePin(counted);
        atlas->mapAt((k + 3) % 8, 0, true, false, nullptr, 3);
        atlas->setLanguage(uint16_t(1033 + round % 2));
        atlas->countBusyMaps();
        if (round % 7 == 0)
            atlas->closeMap((k + 5) % 8);
    }
    done = true;
    pressure.join();
    EXPECT_LE(atlas->maps().openCount(), 8u);
}
