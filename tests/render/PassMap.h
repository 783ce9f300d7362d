#pragma once

#include "map/Map.h"
#include "map/MapPainter.h"
#include "support/NeutralMap.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A map that answers nothing but draws through a callback, so that a painter's pass
// protocol can be watched from Map::draw.
class PassMap : public NeutralMap {
public:
    explicit PassMap(std::function<void(MapPainter&)> drawing)
        : NeutralMap(MapLocation(u"pass.qm2", 0, nullptr))
        , m_drawing(std::move(drawing))
    {
    }

    void setMapRect(const gfx::Rect& rect) { setRect(rect); }

    void drawPass(MapPainter& painter, OnlineDataLayer*, uint32_t) override
    {
        if (m_drawing)
            m_drawing(painter);
    }

private:
    std::function<void(MapPainter&)> m_drawing;
};
