#pragma once

#include "map/PointPools.h"

class Map;

namespace render {

// What the pieces that draw one frame share: the frame's point pools and the map set the
// frame shows (null when none is open). The renderer makes one for each frame around pool
// storage it keeps (capacity stays, entries never do) and hands it to the painter's
// beginFrame and to the surroundings; the pools are emptied when the frame starts and when
// it ends, so two frames, or two renderers, never see each other's points.
class FrameContext {
public:
    FrameContext(PointPools& pools, const Map* map);
    ~FrameContext();
    FrameContext(const FrameContext&) = delete;
    FrameContext& operator=(const FrameContext&) = delete;

    PointPools& pools() const { return m_pools; }
    const Map* map() const { return m_map; }

private:
    PointPools& m_pools;
    const Map* m_map;
};

}  // namespace render
