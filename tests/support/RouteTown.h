/*
 * Serves a synthetic road network and object index from memory through the map interfaces the
 * route search uses. A caller fills a Town with nodes, two-way streets, a route and objects, then
 * calls buildIndex, and only then asks for cursors. A TownCursor walks the cell tree, and its
 * createQuery wraps one cell's objects in a TownQuery. Cells point at the Town's objects and
 * cursors refer to its cells, so the objects must stay put and the Town has to outlive its
 * cursors. Counters in the Town record what was asked of it.
 */
#pragma once

// A town for the search along the route: a jittered street grid whose streets run both
// ways, a route along one of its rows, and named objects in an index of square cells
// (top cells of topCell metres, split into leaves of a quarter of that).

#include "map/FoundObject.h"
#include "map/MapTypes.h"
#include "map/ObjectHitList.h"
#include "map/layered/MapObjectRef.h"
#include "render/geometry/GroundGeometry.h"
#include "render/view/MapUnits.h"
#include "search/RoutePoiSearch.h"

#include <cmath>
#include <functional>
#include <map>
#include <queue>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace routetown {

struct TownObject {
    TownObject(const gfx::Point& position, const std::string& name, uint16_t type = 0x2F01,
        std::vector<gfx::Point> shape = {})
        : position(position)
        , name(name)
        , type(type)
        , shape(std::move(shape))
    {
    }

    gfx::Point position;
    std::string name;
    uint16_t type = 0x2F01;
    // A line object's points; none for a point object.
    std::vector<gfx::Point> shape;
};

// The points of a line object, as its map resolves them.
class TownItem : public MapObjectItem {
public:
    const ObjectTextList* detailTexts() const override { return nullptr; }
    const MapObjectPointList* points() const override { return &list; }
    const MapObjectPointList* labelledPoints() const override { return nullptr; }
    StoredPointList list;
};

// The objects of one leaf cell; the references are the query's own.
class TownQuery : public MapQuery {
public:
    TownQuery(const gfx::Rect& rect, const std::vector<const TownObject*>& objects)
        : m_rect(rect)
    {
        for (const TownObject* o : objects) {
            MapObjectRef* ref = MapObjectRefPool::instance().acquire();
            FoundObject info;
            info.name = os::String(std::u16string(o->name.begin(), o->name.end()).c_str());
            info.names.set(1033, info.name);
            info.type = o->type;
            info.kind = o->shape.empty() ? 0 : 1;
            ref->setInfo(info);
            ref->position = o->position;
            if (!o->shape.empty()) {
                auto* item = new TownItem;
                for (const gfx::Point& p : o->shape)
                    item->list.add(p);
                ref->setItem(item);
            }
            m_refs.push_back(ref);
        }
    }
    ~TownQuery() override
    {
        for (MapObjectRef* ref : m_refs)
            ref->release();
    }
    // Null before the query is started and after the last object, when m_index equals the number
    // of references.
    MapObjectRef* current() override { return m_started && m_index < m_refs.size() ? m_refs[m_index] : nullptr; }
    bool next() override
    {
        if (m_index < m_refs.size())
            ++m_index;
        return current() != nullptr;
    }
    void rectangle(gfx::Rect& out) override { out = m_rect; }
    void reset() override
    {
        clearStarted();
        m_index = 0;
    }
    uint32_t kind() const override { return 99; }

private:
    gfx::Rect m_rect;
    std::vector<MapObjectRef*> m_refs;
    uint32_t m_index = 0;
};

// A tree of cells: top cells in a row-major grid, each with four leaves.
struct TownCell {
    gfx::Rect rect;
    // Indices into the Town's cells, not pointers, since that vector grows while the tree is
    // built. Empty for a leaf; a top cell has one to four, as buildIndex makes only leaves that
    // hold objects.
    std::vector<uint32_t> children;
    std::vector<const TownObject*> objects;
};

// The counts of what the cursors were asked, per cell.
struct CursorCounts {
    std::map<uint32_t, uint32_t> descends;
    std::map<uint32_t, uint32_t> queries;
    // descend, ascend, next and seek each add one, whether or not they succeed; first, reset and
    // createQuery add none.
    uint32_t operations = 0;
};

// The position is a stack of frames, one per level, each naming the parent cell and the place
// among its children; the bottom frame uses noParent and indexes the top list. The stack is empty
// only when there are no top cells.
class TownCursor : public IndexCursor {
public:
    TownCursor(const std::vector<TownCell>& cells, const std::vector<uint32_t>& top, CursorCounts& counts)
        : m_cells(cells)
        , m_top(top)
        , m_counts(counts)
    {
        reset();
    }
    bool descend() override
    {
        ++m_counts.operations;
        if (m_stack.empty())
            return false;
        const uint32_t cell = currentCell();
        ++m_counts.descends[cell];
        if (m_cells[cell].children.empty())
            return false;
        m_stack.push_back({cell, 0});
        return true;
    }
    bool ascend() override
    {
        ++m_counts.operations;
        if (m_stack.size() <= 1)
            return false;
        m_stack.pop_back();
        return true;
    }
    bool next() override
    {
        ++m_counts.operations;
        if (m_stack.empty() || m_stack.back().position + 1 >= siblings().size())
            return false;
        ++m_stack.back().position;
        return true;
    }
    MapQuery* createQuery() override
    {
        if (m_stack.empty())
            return nullptr;
        const uint32_t cell = currentCell();
        ++m_counts.queries[cell];
        auto* query = new TownQuery(m_cells[cell].rect, m_cells[cell].objects);
        QueryRecord record;
        // Started before it is returned, because current() answers null until the query is
        // started. The cursor keeps no pointer to the query.
        query->start(0, 0, record);
        return query;
    }
    gfx::Rect cellRect() const override { return m_stack.empty() ? gfx::Rect{} : m_cells[currentCell()].rect; }
    bool first() override
    {
        if (m_stack.empty())
            return false;
        m_stack.back().position = 0;
        return true;
    }
    void reset() override
    {
        m_stack.clear();
        if (!m_top.empty())
            m_stack.push_back({noParent, 0});
    }
    // Path entry k is a position among the siblings at level k. With {2, 1}, the first pass moves
    // to the third top cell, and the second pushes a frame for its children and picks the second
    // child. A false answer leaves the cursor wherever the walk stopped, and depth 0 rests on the
    // first top cell.
    bool seek(const uint32_t* path, uint32_t depth) override
    {
        ++m_counts.operations;
        reset();
        for (uint32_t k = 0; k < depth; ++k) {
            if (k > 0 && (m_cells[currentCell()].children.empty()))
                return false;
            if (k > 0)
                m_stack.push_back({currentCell(), 0});
            if (path[k] >= siblings().size())
                return false;
            m_stack.back().position = path[k];
        }
        return !m_stack.empty();
    }
    bool hasCurrent() const override { return !m_stack.empty(); }

private:
    static constexpr uint32_t noParent = 0xFFFFFFFF;
    struct Frame {
        uint32_t parent;
        uint32_t position;
    };
    const std::vector<uint32_t>& siblings() const
    {
        return m_stack.back().parent == noParent ? m_top : m_cells[m_stack.back().parent].children;
    }
    uint32_t currentCell() const { return siblings()[m_stack.back().position]; }

    const std::vector<TownCell>& m_cells;
    const std::vector<uint32_t>& m_top;
    CursorCounts& m_counts;
    std::vector<Frame> m_stack;
};

class Town : public RoutePoiMaps {
public:
    struct Street {
        uint32_t from = 0;
        uint32_t to = 0;
        uint32_t length = 0;
        std::vector<gfx::Point> shape;
    };

    Town()
    {
        y0 = degreesToMapUnits(1.0);
        x0 = degreesToMapUnits(30.0);
        cos = cosMapLatitude(y0);
        // A map unit of longitude shrinks with the cosine of the latitude, which is fixed point
        // with 32768 for 1. The value at y0 serves the whole town, so distances hold only near
        // that latitude.
        east = double(metresPerMapUnit) * cos / 32768.0;
        north = double(metresPerMapUnit);
    }

    gfx::Point at(double eastMetres, double northMetres) const
    {
        return {x0 + int32_t(std::lround(eastMetres / east)), y0 + int32_t(std::lround(northMetres / north))};
    }
    double metres(const std::vector<gfx::Point>& shape) const
    {
        double sum = 0;
        for (size_t k = 1; k < shape.size(); ++k)
            sum += std::hypot((shape[k].x - shape[k - 1].x) * east, (shape[k].y - shape[k - 1].y) * north);
        return sum;
    }
    uint32_t addNode(const gfx::Point& p)
    {
        nodes.push_back(p);
        return uint32_t(nodes.size() - 1);
    }
    // A street both ways: ids k (a to b) and k + 1 (b to a, its shape reversed).
    uint32_t link(uint32_t a, uint32_t b, std::vector<gfx::Point> between = {})
    {
        std::vector<gfx::Point> shape{nodes[a]};
        shape.insert(shape.end(), between.begin(), between.end());
        shape.push_back(nodes[b]);
        const uint32_t length = uint32_t(std::lround(metres(shape)));
        streets.push_back({a, b, length, shape});
        streets.push_back({b, a, length, std::vector<gfx::Point>(shape.rbegin(), shape.rend())});
        return uint32_t(streets.size() - 2);
    }

    // Builds the index over the objects; call after every object is added.
    void buildIndex(double topCellMetres)
    {
        // Leaves keep pointers into objects, so adding an object afterwards may move the vector
        // and leave them dangling; the index must then be built again before use.
        cells.clear();
        top.clear();
        if (objects.empty())
            return;
        gfx::Rect box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
        for (const TownObject& o : objects) {
            box.minX = std::min(box.minX, o.position.x);
            box.minY = std::min(box.minY, o.position.y);
            box.maxX = std::max(box.maxX, o.position.x);
            box.maxY = std::max(box.maxY, o.position.y);
        }
        // Half the side of a top cell in map units, which is the side of a leaf; at least 1
        // because it is a divisor below.
        const int32_t halfW = std::max(1, int32_t(topCellMetres / east / 2));
        const int32_t halfH = std::max(1, int32_t(topCellMetres / north / 2));
        // The leaves by column and row; an object on an edge between two leaves belongs to both.
        std::map<std::pair<int64_t, int64_t>, std::vector<const TownObject*>> leaves;
        for (const TownObject& o : objects) {
            const int64_t dx = int64_t(o.position.x) - box.minX;
            const int64_t dy = int64_t(o.position.y) - box.minY;
            const int64_t i = dx / halfW;
            const int64_t j = dy / halfH;
            // Tries the object's own leaf and the ones before it, keeping a neighbour only when
            // the object sits exactly on the shared edge. With halfW 100, dx 200 gives column 2
            // and also column 1, while dx 250 gives column 2 alone. An object on a corner can land
            // in four leaves, so a walk over the leaves may meet it more than once.
            for (int64_t jj : {j, j - 1})
                for (int64_t ii : {i, i - 1}) {
                    if (ii < 0 || jj < 0 || (ii != i && dx != i * halfW) || (jj != j && dy != j * halfH))
                        continue;
                    leaves[{jj, ii}].push_back(&o);
                }
        }
        std::map<std::pair<int64_t, int64_t>, uint32_t> parents;
        for (const auto& [key, list] : leaves) {
            // Keys are row first, so the map iterates in row-major order. Leaf row 3, column 4
            // belongs to top row 1, column 2.
            const std::pair<int64_t, int64_t> topKey{key.first / 2, key.second / 2};
            auto it = parents.find(topKey);
            if (it == parents.end()) {
                const int32_t x = int32_t(box.minX + topKey.second * 2 * halfW);
                const int32_t y = int32_t(box.minY + topKey.first * 2 * halfH);
                cells.push_back({gfx::Rect{x, y, x + 2 * halfW, y + 2 * halfH}, {}, {}});
                it = parents.emplace(topKey, uint32_t(cells.size() - 1)).first;
            }
            const int32_t x = int32_t(box.minX + key.second * halfW);
            const int32_t y = int32_t(box.minY + key.first * halfH);
            // The child's index is the size before the push that follows, so these steps must keep
            // their order.
            cells[it->second].children.push_back(uint32_t(cells.size()));
            cells.push_back({gfx::Rect{x, y, x + halfW, y + halfH}, {}, list});
        }
        for (const auto& [key, parent] : parents)
            top.push_back(parent);
    }

    IndexCursor* createObjectCursor(const QueryRecord&, const gfx::Rect&, bool) override
    {
        // The query, rectangle and flag are ignored: the cursor covers the whole index. The answer
        // is null when buildIndex has not run or found no objects. All cursors add to the same
        // counts.
        ++cursorsMade;
        return top.empty() ? nullptr : new TownCursor(cells, top, counts);
    }
    bool loadRoadElement(uint32_t id, RoadElement& element, uint32_t mask) override
    {
        ++loads;
        if (id >= streets.size() || broken.count(id))
            return false;
        element.sourceNode = streets[id].from;
        element.targetNode = streets[id].to;
        element.length = streets[id].length;
        // Emptied even when geometry is not asked for, so a reused element does not keep the
        // previous street's shape.
        element.points.resize(0);
        if (mask & RoadElement::partGeometry)
            for (const gfx::Point& p : streets[id].shape)
                element.points.push_back(p);
        return true;
    }
    bool roadNodePosition(uint32_t node, gfx::Point& point) override
    {
        if (node >= nodes.size())
            return false;
        point = nodes[node];
        return true;
    }
    void exploreFromNode(uint32_t start, SideRoadVisitor& visitor) override
    {
        // The street lists are made on the first call and rebuilt only when the number of nodes
        // has changed, so link every street before exploring.
        if (outgoing.size() != nodes.size()) {
            outgoing.assign(nodes.size(), {});
            for (uint32_t id = 0; id < streets.size(); ++id)
                outgoing[streets[id].from].push_back(id);
        }
        std::vector<float> best(nodes.size(), 1e30f);
        std::vector<bool> settled(nodes.size(), false);
        using Item = std::pair<float, uint32_t>;
        std::priority_queue<Item, std::vector<Item>, std::greater<Item>> open;
        best[start] = 0;
        open.push({0.0f, start});
        while (!open.empty()) {
            const auto [d, m] = open.top();
            open.pop();
            // A node is pushed again whenever a shorter way to it is found; the older, longer
            // entries surface later and are dropped here.
            if (settled[m])
                continue;
            settled[m] = true;
            for (uint32_t id : outgoing[m]) {
                // Nodes settle in order of growing distance, so one refusal ends the whole search,
                // not just this street.
                if (!visitor.canContinue(d))
                    return;
                // Every street out of a settled node is reported, even the one leading back. With
                // nodes 0 and 1 linked over 100 m, a start at 0 gives visit(0, 0, 100, 0) and then
                // visit(1, 1, 100, 100).
                visitor.visit(m, id, float(streets[id].length), d);
                const uint32_t to = streets[id].to;
                if (d + float(streets[id].length) < best[to]) {
                    best[to] = d + float(streets[id].length);
                    open.push({best[to], to});
                }
            }
        }
    }
    bool isAccessRoad(const gfx::Point&, uint32_t, const RoadElement&, bool& nameMismatch) override
    {
        ++accessAsks;
        nameMismatch = false;
        return true;
    }

    int32_t x0 = 0;
    int32_t y0 = 0;
    int32_t cos = 32768;
    double east = 1;
    double north = 1;
    std::vector<gfx::Point> nodes;
    std::vector<Street> streets;
    std::vector<std::vector<uint32_t>> outgoing;
    os::Vector<uint32_t> route;
    std::vector<TownObject> objects;
    std::vector<TownCell> cells;
    std::vector<uint32_t> top;
    std::set<uint32_t> broken;
    CursorCounts counts;
    uint32_t cursorsMade = 0;
    uint32_t loads = 0;
    uint32_t accessAsks = 0;
};

// A jittered grid of columns x rows crossings spaced `spacing` metres apart; the route runs
// east along row `routeRow` over every column. Returns the street id of each route element.
inline void makeGridTown(Town& town, uint32_t seed, int columns, int rows, int routeRow, double spacing)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> jitter(-spacing * 0.2, spacing * 0.2);
    std::uniform_int_distribution<int> bend(0, 3);
    // The route row gets no northward jitter, so the route runs straight east at y0.
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < columns; ++i)
            town.addNode(town.at(i * spacing + jitter(random), (j - routeRow) * spacing + (j == routeRow ? 0 : jitter(random))));
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < columns; ++i) {
            // Nodes were added row by row, so with 5 columns, row 2, column 3 is node 13. This
            // needs a town that had no nodes before.
            const uint32_t at = uint32_t(j * columns + i);
            if (i + 1 < columns) {
                // About one in four of the east-west streets off the route gets a middle point,
                // moved north by 15% of the spacing. The coordinates are halved before they are
                // added, because the sum of two could overflow int32_t.
                std::vector<gfx::Point> between;
                if (j != routeRow && bend(random) == 0)
                    between.push_back({town.nodes[at].x / 2 + town.nodes[at + 1].x / 2,
                        town.nodes[at].y / 2 + town.nodes[at + 1].y / 2 + int32_t(spacing * 0.15 / town.north)});
                const uint32_t id = town.link(at, at + 1, between);
                if (j == routeRow)
                    town.route.push_back(id);
            }
            if (j + 1 < rows)
                town.link(at, at + uint32_t(columns));
        }
}

}
