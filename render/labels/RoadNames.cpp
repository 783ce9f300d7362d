/*
 * Turns the scattered screen pieces of one named road into a path that a label can follow. A group
 * links every piece it accepts to the nodes at its two ends; joining then merges pieces at nodes
 * that hold exactly two, and the path search starts from the longest piece and walks outwards
 * through the remaining junctions. Nodes only borrow their pieces, so links are corrected before a
 * piece is given up, and a reset moves both kinds to spare lists for the next road. The rest are
 * helpers that rank road types, copy label text and edit point vectors.
 */
#include "render/labels/RoadNames.h"

#include "os/core/FastMath.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <utility>

namespace render {

namespace {

// Clamped after each segment, so the sum cannot wrap: at UINT32_MAX - 5, a segment of 10 gives
// UINT32_MAX, not 4.
uint32_t roadPieceLength(const gfx::Point* points, uint32_t n)
{
    uint32_t length = 0;
    for (uint32_t i = 1; i < n; ++i)
        length = uint32_t(std::min<uint64_t>(uint64_t(length) + roadSegmentLength(points[i - 1], points[i]), UINT32_MAX));
    return length;
}

// skipLast leaves out points at the end of the source, which would be written first: A B C with
// skipLast 1 appends B A. It must not exceed the size, or the unsigned start index wraps.
void appendRoadReversed(os::Vector<gfx::Point>& out, const os::Vector<gfx::Point>& points, uint32_t skipLast)
{
    for (uint32_t i = points.size() - skipLast; i-- > 0;)
        out.push_back(points[i]);
}

bool isHighSurrogate(char16_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}

}  // namespace

uint32_t roadSegmentLength(const gfx::Point& a, const gfx::Point& b)
{
    // The differences are taken in 64 bits, since two coordinates of opposite sign can lie further
    // apart than 32 bits hold.
    const int64_t dx = int64_t(b.x) - a.x, dy = int64_t(b.y) - a.y;
    // With both extents below 2^30 the length stays below 2^30 * 1.415, about 1.52 billion, which
    // fits 32 bits.
    if (std::llabs(dx) < (int64_t(1) << 30) && std::llabs(dy) < (int64_t(1) << 30))
        return os::hypot(int32_t(dx), int32_t(dy));
    return uint32_t(std::min(std::hypot(double(dx), double(dy)), double(UINT32_MAX)));
}

// Types without a case of their own share class 19. The order of the classes is not that of the
// type numbers: type 12 ranks before type 4, and type 0 gets 12.
uint32_t lineLabelClass(uint32_t type)
{
    switch (type) {
    case 1: return 1;
    case 2: return 2;
    case 3: return 3;
    case 12: return 4;
    case 4: return 5;
    case 67: return 6;
    case 5: return 7;
    case 9: return 8;
    case 8: return 9;
    case 11: return 10;
    case 6: return 11;
    case 0: return 12;
    case 73: return 13;
    case 7: return 14;
    case 66: return 15;
    case 10: return 16;
    case 22: return 17;
    case 72: return 18;
    default: return 19;
    }
}

uint32_t copyRoadName(char16_t (&field)[LineLabelRecord::textRoom], const char16_t* text)
{
    // A null text leaves n at 0 and the field becomes an empty string. Counting stops at 63, which
    // keeps a unit free for the terminator; a text of exactly 63 units is not cut, so the
    // surrogate test below passes it by.
    uint32_t n = 0;
    while (text && text[n] && n < LineLabelRecord::textRoom - 1)
        ++n;
    // A cut through a surrogate pair drops its first half too.
    if (n == LineLabelRecord::textRoom - 1 && text[n] && isHighSurrogate(text[n - 1]))
        --n;
    std::copy(text, text + n, field);
    field[n] = 0;
    return n;
}

RoadPiece::RoadPiece(const gfx::Point* source, uint32_t n)
{
    points.append(source, n);
    length = roadPieceLength(source, n);
}

void RoadPiece::assign(const gfx::Point* source, uint32_t n)
{
    points.resize(0);
    points.append(source, n);
    length = roadPieceLength(source, n);
    // A recycled piece may still carry the mark of an earlier path search.
    used = 0;
}

// The four cases cover the ways two pieces can be oriented at a shared end; the first that matches
// wins. The result runs from one outer end to the other, and a false return leaves this piece
// unchanged.
bool RoadPiece::joinWith(const RoadPiece& b)
{
    if (points.empty() || b.points.empty())
        return false;
    os::Vector<gfx::Point> joined;
    // The shared point is kept once: pieces of 3 and 4 points join to 6.
    joined.reserve(points.size() + b.points.size() - 1);
    if (first() == b.first()) {
        // Both start at the joint: P A and P B become A P B.
        appendRoadReversed(joined, points, 0);
        joined.append(b.points.data() + 1, b.count() - 1);
    } else if (first() == b.last()) {
        joined.append(b.points.data(), b.count());
        joined.append(points.data() + 1, count() - 1);
    } else if (last() == b.last()) {
        joined.append(points.data(), count());
        // Both finish at the joint: A P and B P become A P B, the skipped last point being the
        // second P.
        appendRoadReversed(joined, b.points, 1);
    } else if (last() == b.first()) {
        joined.append(points.data(), count());
        joined.append(b.points.data() + 1, b.count() - 1);
    } else {
        return false;
    }
    points.swap(joined);
    // Joining neither adds nor removes a segment, so the lengths add up without measuring again.
    length = uint32_t(std::min<uint64_t>(uint64_t(length) + b.length, UINT32_MAX));
    return true;
}

RoadNode::RoadNode(int32_t nodeX, int32_t nodeY, RoadPiece* firstPiece)
    : x(nodeX)
    , y(nodeY)
{
    pieces.push_back(firstPiece);
}

void RoadNode::reset(int32_t nodeX, int32_t nodeY, RoadPiece* firstPiece)
{
    x = nodeX;
    y = nodeY;
    pieces.resize(0);
    pieces.push_back(firstPiece);
}

RoadNameGroup::RoadNameGroup(uint32_t objectId, const char16_t* text)
    : m_objectId(objectId)
{
    setText(text ? text : u"", text ? uint32_t(std::char_traits<char16_t>::length(text)) : 0);
}

RoadNameGroup::RoadNameGroup(uint32_t objectId, const os::String& text)
    : m_objectId(objectId)
{
    setText(text.c_str(), text.length());
}

void RoadNameGroup::setText(const char16_t* text, uint32_t length)
{
    m_text.resize(0);
    // If the units cannot be stored, the group takes the empty name rather than part of one.
    if (!m_text.append(text, length))
        m_text.resize(0);
    m_text.push_back(0);
}

void RoadNameGroup::reset(uint32_t objectId, const os::String& text)
{
    reset(objectId, text.c_str(), text.length());
}

// The map is left as it was, so a group reused for a road of another map needs setMap as well.
void RoadNameGroup::reset(uint32_t objectId, const char16_t* text, uint32_t length)
{
    m_objectId = objectId;
    m_spanBound = 0;
    setText(text, length);
    // The owning pointers move to the spare lists before the vectors are emptied; resizing first
    // would destroy the pieces and nodes.
    for (os::OwnedPtr<RoadPiece>& piece : m_pieces)
        m_sparePieces.push_back(std::move(piece));
    for (os::OwnedPtr<RoadNode>& node : m_nodes)
        m_spareNodes.push_back(std::move(node));
    m_pieces.resize(0);
    m_nodes.resize(0);
}

// The vector holds pointers, not pieces, so the returned address stays valid while m_pieces grows.
// The nodes depend on that.
RoadPiece* RoadNameGroup::newPiece(const gfx::Point* points, uint32_t n)
{
    if (m_sparePieces.empty()) {
        m_pieces.push_back(os::OwnedPtr<RoadPiece>(new RoadPiece(points, n)));
    } else {
        m_pieces.push_back(std::move(m_sparePieces.back()));
        m_sparePieces.resize(m_sparePieces.size() - 1);
        m_pieces.back()->assign(points, n);
    }
    return m_pieces.back().get();
}

RoadNode* RoadNameGroup::newNode(const gfx::Point& at, RoadPiece* piece)
{
    if (m_spareNodes.empty()) {
        m_nodes.push_back(os::OwnedPtr<RoadNode>(new RoadNode(at.x, at.y, piece)));
    } else {
        m_nodes.push_back(std::move(m_spareNodes.back()));
        m_spareNodes.resize(m_spareNodes.size() - 1);
        m_nodes.back()->reset(at.x, at.y, piece);
    }
    return m_nodes.back().get();
}

// addPiece makes no second node at a point, so the first match is the only one.
RoadNode* RoadNameGroup::nodeAt(const gfx::Point& p) const
{
    for (const os::OwnedPtr<RoadNode>& node : m_nodes)
        if (node->x == p.x && node->y == p.y)
            return node.get();
    return nullptr;
}

void RoadNameGroup::addPiece(const gfx::Point* points, uint32_t n)
{
    if (n < 2 || points[0] == points[n - 1])
        return;
    // A segment 3 across and 4 down adds 7 though its length is 5, so the sum never falls below
    // the true length.
    for (uint32_t i = 1; i < n; ++i)
        m_spanBound += uint64_t(std::llabs(int64_t(points[i].x) - points[i - 1].x)) +
                       uint64_t(std::llabs(int64_t(points[i].y) - points[i - 1].y));
    RoadPiece* piece = newPiece(points, n);
    bool atFirst = false, atLast = false;
    for (os::OwnedPtr<RoadNode>& node : m_nodes) {
        const gfx::Point at{node->x, node->y};
        if (at == piece->first() || at == piece->last()) {
            node->pieces.push_back(piece);
            atFirst = atFirst || at == piece->first();
            atLast = atLast || at == piece->last();
        }
    }
    // New nodes are made after the loop, because newNode grows the vector the loop walks. Closed
    // pieces were turned away above, so the two ends always need separate nodes.
    if (!atFirst)
        newNode(piece->first(), piece);
    if (!atLast)
        newNode(piece->last(), piece);
}

// Nodes are not touched here: the caller first takes the piece out of any node that stays in the
// group, or that node would point at a spare.
void RoadNameGroup::removePiece(RoadPiece* piece)
{
    for (uint32_t i = 0; i < m_pieces.size(); ++i) {
        if (m_pieces[i].get() == piece) {
            // Kept with its storage for the next road.
            m_sparePieces.push_back(std::move(m_pieces[i]));
            m_pieces.erase(i);
            return;
        }
    }
}

void RoadNameGroup::removeNode(uint32_t index)
{
    m_spareNodes.push_back(std::move(m_nodes[index]));
    m_nodes.erase(index);
}

void RoadNameGroup::joinAtSimpleNodes()
{
    // A node holds two pieces only when there are two: a lone piece (most roads of a
    // frame) is left without reading its nodes.
    if (m_pieces.size() < 2)
        return;
    uint32_t i = 0;
    // The index advances only past nodes that are kept. After a removal another node stands at i,
    // or the list has ended.
    while (i < m_nodes.size()) {
        RoadNode& node = *m_nodes[i];
        if (node.pieces.size() != 2) {
            ++i;
            continue;
        }
        RoadPiece* a = node.pieces[0];
        RoadPiece* b = node.pieces[1];
        const gfx::Point at{node.x, node.y};
        // The far ends are read before joining, which changes the ends of a.
        const gfx::Point aEnd = a->first() == at ? a->last() : a->first();
        const gfx::Point bEnd = b->first() == at ? b->last() : b->first();
        RoadNode* far = nodeAt(bEnd);
        // Both pieces run between the same two points and would close a ring, so both go, and the
        // far node must forget them first.
        if (aEnd == bEnd) {
            removeNode(i);
            if (far) {
                uint32_t k;
                if (far->pieces.indexOf(a, k))
                    far->pieces.erase(k);
                if (far->pieces.indexOf(b, k))
                    far->pieces.erase(k);
            }
            removePiece(a);
            removePiece(b);
            continue;
        }
        // The far ends differ here, so this node's point is the only one they share and exactly
        // one case of joinWith applies.
        a->joinWith(*b);
        if (far) {
            uint32_t k;
            // The joined piece now ends where b did, so a takes b's place and the far node's piece
            // count stays the same.
            if (far->pieces.indexOf(b, k))
                far->pieces[k] = a;
        }
        removeNode(i);
        removePiece(b);
    }
}

RoadNameGroup::Extension RoadNameGroup::extendPath(os::Vector<gfx::Point>& out, RoadPiece* start, RoadNode*& node,
                                                   const RoadNode* other, bool front)
{
    RoadPiece* current = start;
    for (;;) {
        // A dead end at the front still lets the caller extend the back, while a node of exactly
        // two pieces ends the whole path from either side.
        if (!node || node->pieces.size() < 2)
            return front ? Extension::goOn : Extension::ended;
        if (node->pieces.size() == 2)
            return Extension::ended;
        const gfx::Point otherAt{other->x, other->y};
        const gfx::Point joint = front ? current->first() : current->last();
        RoadPiece* best = nullptr;
        uint32_t bestLength = 0;
        // Equal lengths keep the earlier candidate, and a piece of length 0 is never chosen here,
        // since bestLength starts at 0.
        for (RoadPiece* candidate : node->pieces) {
            if (candidate->length > bestLength && !candidate->used && candidate != current &&
                candidate->hasEndAt(joint) && !candidate->hasEndAt(otherAt)) {
                best = candidate;
                bestLength = candidate->length;
            }
        }
        // With no candidate the node's first piece is tried, and the next test refuses it if it is
        // the current one, already used or touching the path's other end.
        RoadPiece* taken = best ? best : node->pieces[0];
        if (taken == current || taken->used || taken->hasEndAt(otherAt))
            return front ? Extension::goOn : Extension::ended;
        const gfx::Point pathEnd = front ? out[0] : out.back();
        if (front) {
            // The joint is already in the path, so it is left out: A B P put before P Q gives A B
            // P Q. A piece stored the other way round is reversed first.
            if (taken->last() == pathEnd) {
                insertPoints(out, 0, taken->points.data(), 0, taken->count() - 1);
            } else if (taken->first() == pathEnd) {
                os::Vector<gfx::Point> reversed;
                appendRoadReversed(reversed, taken->points, 0);
                insertPoints(out, 0, reversed.data(), 0, reversed.size() - 1);
            } else {
                return Extension::ended;
            }
        } else {
            if (taken->first() == pathEnd)
                out.append(taken->points.data() + 1, taken->count() - 1);
            else if (taken->last() == pathEnd)
                appendRoadReversed(out, taken->points, 1);
            else
                return Extension::ended;
        }
        // The mark bounds the walk, as no piece can be taken twice.
        taken->used = 1;
        const gfx::Point nodePoint{node->x, node->y};
        // The walk moves to the far end of the piece taken. A null result stops it at the top of
        // the loop.
        node = nodeAt(taken->first() == nodePoint ? taken->last() : taken->first());
        current = taken;
    }
}

void RoadNameGroup::longestPath(os::Vector<gfx::Point>& out)
{
    out.resize(0);
    for (os::OwnedPtr<RoadPiece>& piece : m_pieces)
        piece->used = 0;
    if (m_pieces.empty())
        return;
    RoadPiece* start = m_pieces[0].get();
    for (os::OwnedPtr<RoadPiece>& piece : m_pieces)
        if (piece->length > start->length)
            start = piece.get();
    // From here on out holds at least the longest piece, whichever return is taken.
    out.append(start->points.data(), start->count());
    RoadNode* s = nodeAt(out[0]);
    RoadNode* e = nodeAt(out.back());
    if (!s || !e)
        return;
    start->used = 1;
    RoadNode* front = s;
    // An ended front walk leaves the back as it is.
    if (extendPath(out, start, front, e, true) == Extension::ended)
        return;
    // The front node may have moved on; a front walk that ran off the graph keeps S.
    const RoadNode* frontNode = front ? front : s;
    RoadNode* back = e;
    extendPath(out, start, back, frontNode, false);
}

// Unlike reset, this destroys the pieces and nodes instead of sparing them, and keeps the id, text
// and span bound.
void RoadNameGroup::clear()
{
    m_pieces.resize(0);
    m_nodes.resize(0);
}

bool insertPoints(os::Vector<gfx::Point>& vector, uint32_t index, const gfx::Point* source, uint32_t first,
                  uint32_t count)
{
    if (count == 0)
        return true;
    index = std::min(index, vector.size());
    os::Vector<gfx::Point> tail;
    // The tail is set aside before the cut, so a failure here leaves the vector untouched.
    // Inserting X Y at 1 into A B C gives A X Y B C. The source must not lie in the vector itself,
    // whose points from index on are dropped before it is read.
    if (!tail.append(vector.data() + index, vector.size() - index))
        return false;
    vector.resize(index);
    return vector.append(source + first, count) && vector.append(tail.data(), tail.size());
}

bool insertPoint(os::Vector<gfx::Point>& vector, uint32_t index, const gfx::Point& point)
{
    return vector.insertAt(std::min(index, vector.size()), point);
}

bool erasePoint(os::Vector<gfx::Point>& vector, uint32_t index)
{
    // An index past the end returns false and changes nothing.
    return index < vector.size() && vector.erase(index);
}

bool PathPoint::fromPoints(os::Vector<PathPoint>& out, const os::Vector<gfx::Point>& points)
{
    if (!resize(out, points.size()))
        return false;
    for (uint32_t i = 0; i < points.size(); ++i) {
        out[i].x = points[i].x;
        out[i].y = points[i].y;
        out[i].origin = i;
    }
    return true;
}

gfx::Point PathPoint::at(const os::Vector<PathPoint>& vector, uint32_t i)
{
    return gfx::Point{vector[i].x, vector[i].y};
}

PathPoint& PathPoint::recordAt(os::Vector<PathPoint>& vector, uint32_t i)
{
    return vector[i];
}

bool PathPoint::resize(os::Vector<PathPoint>& vector, uint32_t n)
{
    const uint32_t old = vector.size();
    if (!vector.resize(n))
        return false;
    // Runs only when the vector grew; records that were there before keep their values.
    for (uint32_t i = old; i < n; ++i)
        vector[i] = PathPoint{};
    return true;
}

}  // namespace render
