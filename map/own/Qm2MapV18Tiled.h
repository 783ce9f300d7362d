#pragma once

#include "map/own/Qm2MapV18.h"

// The common base of the version-19 classes: draws no traffic overlay.
class Qm2MapV18Tiled : public virtual Qm2MapV18 {
public:
    explicit Qm2MapV18Tiled(const MapLocation& location);
    ~Qm2MapV18Tiled() override;

    void drawDetails(MapPainter& painter, OnlineDataLayer* traffic) override;
};
