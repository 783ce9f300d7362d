#pragma once

#include "os/core/Mutex.h"

#include <atomic>
#include <cstdint>

// Process-wide diagnostic words of map drawing, map handling and search: written by the
// code that does the work, read by the statistics fields. Times are milliseconds. Each
// word is written with plain stores or increments from whichever thread does the work.
struct RenderStatistics {
    using Time = std::atomic<uint32_t>;
    using Count = std::atomic<int32_t>;

    static inline Time poiRenderTime{0};
    static inline Time mapCoverTime{0};
    static inline Time mapOpeningTime{0};
    static inline Time mapRenderingTime{0};
    static inline Time fastRenderingTime{0};
    static inline Time jamsRenderingTime{0};
    static inline Time trackRenderingTime{0};
    static inline Time routesRenderingTime{0};
    static inline Time waypointRenderingTime{0};
    static inline Time labelsRenderingTime{0};
    static inline Time textRenderingTime{0};

    // Counters of the last frame; the painter clears them when it starts a frame.
    static inline Count pointObjects{0};
    static inline Count lineObjects{0};
    static inline Count areaObjects{0};
    static inline Count linePoints{0};
    static inline Count areaPoints{0};
    static inline Count rectanglePoints{0};
    static inline Count pointLabels{0};
    static inline Count lineLabels{0};
    static inline Count areaLabels{0};
    // Map blocks (cells or tree leaves) visited in the last frame.
    static inline Count blocks{0};

    // Changed only under `lock`.
    static inline Count mapRenderings{0};
    static os::Mutex lock;

    // The level drawn last (0 the most detailed) and its coordinate bits; -1 and 0 until a
    // map's draw pass sets them.
    static inline Count mapLevel{-1};
    static inline Count mapLevelBits{0};
    static inline Count mapsInCache{0};

    static inline Time nearestObjectsTime{0};
    static inline Time nearestFirstTime{0};
    static inline Time citySearchFirstTime{0};
    static inline Time streetSearchFirstTime{0};
    static inline Time buildingSearchFirstTime{0};
    static inline Time indexCheckTime{0};
    static inline Time indexingTime{0};

    static inline Time buildingsRenderingTime{0};
    static inline Count buildingTriangles{0};
    static inline Time glRenderingTime{0};
    static inline Count modelCount{0};
    static inline Time modelsLoadingTime{0};
    static inline Count modelsLoaded{0};
    static inline Count modelsUpdated{0};
    static inline Count textureMemory{0};
    static inline Count texturePoolFree{0};

    // Clears the counters of one frame (objects, points, labels, blocks).
    static void beginFrame();
};
