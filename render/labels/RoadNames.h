#pragma once

#include "gfx/geometry/Point.h"
#include "os/core/OwnedPtr.h"
#include "os/core/String.h"
#include "os/core/Vector.h"
#include "render/labels/LabelPath.h"
#include "render/style/StyleLookups.h"

#include <cstdint>

class Map;

namespace render {

// One road name of a frame: the road, its priority class and its text.
struct LineLabelRecord {
    static constexpr uint32_t textRoom = 64;

    // The text is written when the label is placed: a town frame makes thousands of records
    // and places few, so a new record leaves all but its first unit alone.
    LineLabelRecord() { text[0] = 0; }

    uint16_t type = 0;
    uint16_t lineClass = 0;
    Map* map = nullptr;
    uint32_t objectId = 0;
    uint16_t textWidth = 0;
    uint16_t textHeight = 0;
    LabelStyle style;
    uint32_t pathIndex = 0;
    // The index of the road object's first collected name, when the label was made with it.
    uint32_t roadName = UINT32_MAX;
    char16_t text[textRoom];
    uint16_t glyphCount = 0;
    // The collected name whose text the label takes when it is placed (most labels of a
    // frame never are); UINT32_MAX once text and glyphCount hold it.
    uint32_t textName = UINT32_MAX;
};

// The priority class (0 first, 19 last) of a road name by the road's type.
uint32_t lineLabelClass(uint32_t type);

// Copies at most 63 units of a terminated text into a 64-unit field, never ending on a lone
// high surrogate; returns the number of units copied.
uint32_t copyRoadName(char16_t (&field)[LineLabelRecord::textRoom], const char16_t* text);

// The length of the segment a-b in whole pixels; segments too long for 32-bit extents are
// measured in doubles, and lengths saturate.
uint32_t roadSegmentLength(const gfx::Point& a, const gfx::Point& b);

// One projected piece of a road.
struct RoadPiece {
    RoadPiece(const gfx::Point* points, uint32_t n);
    // Takes other points, keeping the storage.
    void assign(const gfx::Point* points, uint32_t n);

    uint32_t count() const { return points.size(); }
    const gfx::Point& first() const { return points[0]; }
    const gfx::Point& last() const { return points.back(); }
    bool hasEndAt(const gfx::Point& p) const { return first() == p || last() == p; }
    // Joins the other piece at a shared end point; false when they share none.
    bool joinWith(const RoadPiece& other);

    os::Vector<gfx::Point> points;
    uint32_t length = 0;
    uint8_t used = 0;
};

// An end point shared by pieces; the pieces are borrowed from the group.
struct RoadNode {
    RoadNode(int32_t x, int32_t y, RoadPiece* firstPiece);
    void reset(int32_t x, int32_t y, RoadPiece* firstPiece);

    int32_t x = 0;
    int32_t y = 0;
    os::Vector<RoadPiece*> pieces;
};

// The pieces of one road in a frame, with the nodes where their ends meet.
class RoadNameGroup {
public:
    RoadNameGroup(uint32_t objectId, const char16_t* text);
    RoadNameGroup(uint32_t objectId, const os::String& text);
    // Starts the group afresh for another road. Its pieces and nodes, and their storage,
    // are kept for the pieces to come: a frame's thousands of groups allocate once.
    void reset(uint32_t objectId, const os::String& text);
    // The same for length units of text, copied into storage the group keeps.
    void reset(uint32_t objectId, const char16_t* text, uint32_t length);

    // Ignores pieces of fewer than 2 points and closed ones.
    void addPiece(const gfx::Point* points, uint32_t n);
    // Joins the two pieces of every node that holds exactly two; rings so closed vanish.
    void joinAtSimpleNodes();
    // The longest piece, extended at both ends through junctions by the longest unused
    // pieces.
    void longestPath(os::Vector<gfx::Point>& out);
    void clear();

    uint32_t objectId() const { return m_objectId; }
    // The map of the road, for its group key.
    const Map* map() const { return m_map; }
    void setMap(const Map* map) { m_map = map; }
    os::String text() const { return m_text.empty() ? os::String() : os::String(m_text.data(), m_text.size() - 1); }
    // The terminated name, valid until the group is reset.
    const char16_t* textChars() const { return m_text.empty() ? u"" : m_text.data(); }
    uint32_t pieceCount() const { return m_pieces.size(); }
    // The sum of |dx| + |dy| over the segments of every piece added since the reset: no
    // path through the pieces spans more.
    uint64_t spanBound() const { return m_spanBound; }
    const RoadPiece& piece(uint32_t i) const { return *m_pieces[i]; }
    uint32_t nodeCount() const { return m_nodes.size(); }
    const RoadNode& node(uint32_t i) const { return *m_nodes[i]; }

private:
    RoadNode* nodeAt(const gfx::Point& p) const;
    RoadPiece* newPiece(const gfx::Point* points, uint32_t n);
    RoadNode* newNode(const gfx::Point& at, RoadPiece* piece);
    void removePiece(RoadPiece* piece);
    void removeNode(uint32_t index);
    void setText(const char16_t* text, uint32_t length);
    enum class Extension { goOn, ended };
    // One end of the path extended through node, never onto a piece that reaches other;
    // node follows the path's end. ended: the whole path is done.
    Extension extendPath(os::Vector<gfx::Point>& out, RoadPiece* start, RoadNode*& node, const RoadNode* other,
                         bool front);

    uint32_t m_objectId;
    const Map* m_map = nullptr;
    uint64_t m_spanBound = 0;
    // The name's units and a terminating zero; its storage is kept across resets.
    os::Vector<char16_t> m_text;
    os::Vector<os::OwnedPtr<RoadPiece>> m_pieces;
    os::Vector<os::OwnedPtr<RoadNode>> m_nodes;
    // Pieces and nodes of an earlier road, for reuse.
    os::Vector<os::OwnedPtr<RoadPiece>> m_sparePieces;
    os::Vector<os::OwnedPtr<RoadNode>> m_spareNodes;
};

// Inserts count points of source from first at index, clamped to the size.
bool insertPoints(os::Vector<gfx::Point>& vector, uint32_t index, const gfx::Point* source, uint32_t first,
                  uint32_t count);
bool insertPoint(os::Vector<gfx::Point>& vector, uint32_t index, const gfx::Point& point);
bool erasePoint(os::Vector<gfx::Point>& vector, uint32_t index);


}  // namespace render
