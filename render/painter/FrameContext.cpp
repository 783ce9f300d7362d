/*
 * Clears the borrowed pools on construction and destruction, so they must outlive the context.
 */
#include "render/painter/FrameContext.h"

namespace render {

FrameContext::FrameContext(PointPools& pools, const Map* map)
    : m_pools(pools)
    , m_map(map)
{
    m_pools.clear();
}

FrameContext::~FrameContext() { m_pools.clear(); }

}  // namespace render
