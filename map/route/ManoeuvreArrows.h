#pragma once

#include "map/route/Iterator.h"
#include "map/route/RoutePoint.h"

#include <vector>

class MapPainterView;

namespace route {

// The arrows of a route's manoeuvres on the map: walks the route's arrow items (each a
// manoeuvre carrying its arrow path, from the end of the route backwards with the distance
// to its end growing) and makes the manoeuvres that lie closer together than the merge
// distance one arrow whose path joins theirs. Each arrow is a copy of the last manoeuvre
// merged into it; its manoeuvre path walks the joined points. The path buffer is the
// iterator's own.
class ManoeuvreArrowIterator final : public Iterator<RoutePoint> {
public:
    ManoeuvreArrowIterator(IteratorPtr<RoutePoint> items, float mergeDistance);

    const RoutePoint* current() const override { return m_arrow.manoeuvre ? &m_arrow : nullptr; }
    void next() override;
    Iterator<RoutePoint>* clone() const override;

    // Twice the larger of 40 m and the ground length of 25 pixels at the view's scale.
    static float mergeDistance(const MapPainterView& view);

private:
    ManoeuvreArrowIterator(const ManoeuvreArrowIterator& other);
    void buildArrow();
    // Joins item's path to the front of the buffer.
    void mergeItem(std::vector<RoutePoint> local, float gap, const RoutePoint& item);

    IteratorPtr<RoutePoint> m_items;
    float m_mergeDistance;
    RoutePoint m_item;
    RoutePoint m_arrow;
    std::vector<RoutePoint> m_buffer;
};

}  // namespace route
