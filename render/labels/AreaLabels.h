#pragma once

#include "gfx/geometry/Point.h"
#include "gfx/geometry/Rect.h"
#include "os/core/OwnedPtr.h"
#include "os/core/String.h"
#include "os/core/Vector.h"

#include <cstdint>

namespace render {

// One clipped outline of a labelled area, in map units, open and running one way round,
// with its axis-parallel edges listed for the joining of touching pieces.
class AreaPiece {
public:
    static constexpr int32_t noPoint = 0x0FFFFFFF;

    // Repeated points and points inside straight horizontal or vertical runs are dropped; a
    // piece left with fewer than 3 points is empty.
    AreaPiece(const gfx::Point* outline, uint32_t count, uint32_t objectId, const os::String& name);

    // The edge lists and bounds again from the points, closing edge included.
    void rebuildEdges();
    // Removes middle points of straight axis runs and the spikes that joining leaves.
    void removeAxisRuns();
    // Joins the other piece in at a shared stretch of an axis-parallel edge; the other piece
    // is left empty. false when they share none.
    bool mergeFrom(AreaPiece& other);
    // The area centroid; (noPoint, noPoint) for a piece without area.
    gfx::Point centroid();

    bool isEmpty() const { return points.size() < 3; }

    os::Vector<gfx::Point> points;
    uint32_t objectId = 0;
    os::String name;
    os::Vector<uint32_t> verticalEdges;
    os::Vector<uint32_t> horizontalEdges;
    int32_t centroidX = noPoint;
    int32_t centroidY = noPoint;
    gfx::Rect bounds;

private:
    void joinAt(uint32_t edgeHere, AreaPiece& other, uint32_t edgeThere);
};

// The pieces of the frame's labelled areas, by object and name.
class AreaLabelStore {
public:
    // true for the first piece of that object and name: a label record is to be made.
    bool add(const gfx::Point* outline, uint32_t count, uint32_t objectId, const os::String& name);
    // Joins the touching pieces of every object and drops the emptied ones.
    void mergeTouching();
    // The pieces of one object (any name), smallest bounds first.
    void piecesOf(uint32_t objectId, os::Vector<AreaPiece*>& out) const;
    void clear();

    uint32_t pieceCount() const { return pieces.size(); }
    AreaPiece& piece(uint32_t i) const { return *pieces[i]; }

private:
    os::Vector<os::OwnedPtr<AreaPiece>> pieces;
    os::Vector<uint32_t> objectIds;
    os::Vector<AreaPiece*> scratch;
};

}  // namespace render
