/*
 * Builds and copies route points and targets, and turns the manoeuvre records they carry into turn
 * classes and grouped manoeuvres. The Manoeuvre factories fill a fresh record and finish in
 * setPaths, which derives names and box from the path. analyseManoeuvre walks the caller's
 * iterator, sums the headings of close points and passes the result to a factory, where
 * turnClassOf classifies it. The walk moves that iterator, so a caller that still needs the
 * earlier position must clone it first.
 */
#include "map/route/RoutePoint.h"

#include "map/route/RoadPosition.h"

#include <algorithm>
#include <cmath>

namespace route {

// The delegated copy shares source's manoeuvre record, so a change to that record shows in both
// points.
RoutePoint::RoutePoint(const RoutePoint& source, uint32_t id, float distance)
    : RoutePoint(source)
{
    objectId = id;
    routeDistance = distance;
}

RoutePoint::RoutePoint(const gfx::MapPoint& at, uint32_t id, const os::String& roadName, const os::String& second,
    uint32_t bits, uint32_t roadKind, int32_t heading, float section, float distance, uint32_t value,
    os::RefPtr<Manoeuvre> extra)
    : position(at)
    , objectId(id)
    , attribute(value)
    , flags((bits & ~(turnAngleMask | (7u << roadKindShift))) | ((roadKind & 7) << roadKindShift))
    , name(roadName)
    , secondName(second)
    , sectionLength(section)
    , routeDistance(distance)
    , manoeuvre(std::move(extra))
{
    setTurnAngle(heading);
    if (manoeuvre)
        flags |= keepExistingFlag;
}

RoutePoint::~RoutePoint() = default;

uint32_t RoutePoint::polyline(std::vector<gfx::Point>& points) const
{
    points.clear();
    return 0;
}

uint8_t RoutePoint::planByte() const { return 0; }

uint16_t RoutePoint::planValue() const { return 65535; }

// The virtual calls let a target fill in its own polyline and plan values even when it is reached
// through a RoutePoint reference.
RoadPosition RoutePoint::toRoadPosition() const
{
    RoadPosition plan;
    plan.point = position;
    polyline(plan.candidates);
    plan.name = name;
    plan.first = planByte();
    plan.second = planValue();
    return plan;
}

RoutePointEx::RoutePointEx(const RoadPosition& plan)
    : m_polyline(plan.candidates)
    , m_planByte(uint8_t(plan.first & 0xFF))
    , m_planValue(plan.second)
{
    position = plan.point;
    name = plan.name;
    flags = isTargetFlag;
    // Needed because zeroed angle bits read back as -180, not as straight on.
    setTurnAngle(0);
}

RoutePointEx::RoutePointEx(const RoutePointEx& source, const os::String& newName)
    : RoutePointEx(source)
{
    name = newName;
}

RoutePointEx::~RoutePointEx() = default;

uint32_t RoutePointEx::polyline(std::vector<gfx::Point>& points) const
{
    points = m_polyline;
    return uint32_t(points.size());
}

RoutePoint RoutePoint::withHeading(int32_t heading, bool nameChanges) const
{
    RoutePoint copy(*this);
    copy.setTurnAngle(heading);
    copy.set(nameChangesFlag, nameChanges);
    return copy;
}

void RoutePoint::setTurnAngle(int32_t degrees)
{
    // The offset keeps the stored value unsigned: -180 becomes 0, 0 becomes 180 and 180 becomes
    // 360, which fits the nine bits of the mask.
    const uint32_t stored = uint32_t(std::clamp(degrees, -180, 180) + 180);
    flags = (flags & ~turnAngleMask) | (stored << turnAngleShift);
}

bool RoutePoint::isAtSamePlace(const RoutePoint& other) const
{
    return has(isTargetFlag) == other.has(isTargetFlag) && position == other.position;
}

bool OtherAngles::add(float degrees)
{
    if (m_count >= capacity || !std::isfinite(degrees))
        return false;
    // Rounds down before wrapping, so -0.5 becomes -1, then 359, and is stored as 179. Halving
    // merges neighbours: 90 and 91 both give 45, and the second is refused.
    int64_t whole = int64_t(std::floor(double(degrees))) % 360;
    if (whole < 0)
        whole += 360;
    const uint32_t halved = uint32_t(whole / 2);
    if (halved == 90)
        return false;
    for (uint32_t i = 0; i < m_count; ++i)
        if (slot(m_packed, i) == halved)
            return false;
    const uint32_t shift = 8 * m_count;
    m_packed = (m_packed & ~(0xFFu << shift)) | (halved << shift);
    ++m_count;
    return true;
}

// Tests run from the widest angle down, so the first match decides. The bounds are exclusive: 150
// is still sharp (6) while 151 is a U-turn (9), and 5 still counts as straight.
int32_t turnClassOf(bool sided, bool straightSide, int32_t angle)
{
    if (sided && straightSide && std::abs(angle) < 60)
        return 0;
    if (angle > 150)
        return 9;
    if (angle < -150)
        return 10;
    if (angle > 110)
        return 6;
    if (angle < -110)
        return 5;
    if (angle > 45)
        return 4;
    if (angle < -45)
        return 3;
    if (angle > 5)
        return 2;
    if (angle < -5)
        return 1;
    return 0;
}

void Manoeuvre::setPaths(Path manoeuvrePath, Path exitPath)
{
    path = std::move(manoeuvrePath);
    exit = std::move(exitPath);
    if (!path)
        return;
    // Walks a clone so that the stored path keeps its position. The names are overwritten at each
    // step, so the last point's remain, even when empty; without a path, names and box stay empty.
    IteratorPtr<RoutePoint> walk(path->clone());
    for (; walk->isValid(); walk->next()) {
        const RoutePoint& p = *walk->current();
        gfx::Rect::extend(bounds, p.position.point());
        name = p.name;
        secondName = p.secondName;
    }
}

os::RefPtr<Manoeuvre> Manoeuvre::turn(int32_t angle, uint32_t sideRoads, Path path, Path exit)
{
    os::RefPtr<Manoeuvre> m(new Manoeuvre);
    m->kind = turnKind;
    m->sideRoads = sideRoads;
    m->turnClass = turnClassOf(false, false, angle);
    m->setPaths(std::move(path), std::move(exit));
    return m;
}

os::RefPtr<Manoeuvre> Manoeuvre::sidedTurn(uint32_t side, uint32_t number, int32_t angle, uint32_t sideRoads,
    Path path, Path exit)
{
    os::RefPtr<Manoeuvre> m(new Manoeuvre);
    m->kind = sidedTurnKind;
    // Side goes in bits 0-1 and number in bits 2-5, as side() and number() read them: side 1 with
    // number 3 gives 13. Numbers above 15 lose their high bits.
    m->detail = uint8_t((side & 3) | ((number & 15) << 2));
    m->sideRoads = sideRoads;
    m->turnClass = turnClassOf(true, (side & 3) == straightSide, angle);
    m->setPaths(std::move(path), std::move(exit));
    return m;
}

os::RefPtr<Manoeuvre> Manoeuvre::numberedTurn(uint32_t number, uint32_t sideRoads, Path path, Path exit)
{
    os::RefPtr<Manoeuvre> m(new Manoeuvre);
    m->kind = numberedTurnKind;
    m->detail = uint8_t(number);
    m->sideRoads = sideRoads;
    // A fixed class that turnClassOf never returns, so numbered turns stay distinct whatever their
    // angle.
    m->turnClass = 7;
    m->setPaths(std::move(path), std::move(exit));
    return m;
}

os::RefPtr<Manoeuvre> Manoeuvre::silent(Path path, Path exit)
{
    os::RefPtr<Manoeuvre> m(new Manoeuvre);
    m->kind = silentKind;
    m->setPaths(std::move(path), std::move(exit));
    return m;
}

// Names and box are not taken from source; setPaths derives them from the given path.
os::RefPtr<Manoeuvre> Manoeuvre::copyWithPaths(const Manoeuvre& source, Path path, Path exit)
{
    os::RefPtr<Manoeuvre> m(new Manoeuvre);
    m->kind = uint8_t(source.kind & 7);
    m->detail = source.detail;
    m->turnClass = source.turnClass;
    m->sideRoads = source.sideRoads;
    m->setPaths(std::move(path), std::move(exit));
    return m;
}

os::RefPtr<Manoeuvre> Manoeuvre::copy(const Manoeuvre& source)
{
    return copyWithPaths(source, source.path ? Path(source.path->clone()) : Path(),
        source.exit ? Path(source.exit->clone()) : Path());
}

namespace {

constexpr float groupingDistance = 40.0f;
constexpr float wideGroupingDistance = 300.0f;

bool isPositive(int32_t v) { return v > 0; }

float groupingLimit(const RoutePoint& p)
{
    return p.has(RoutePoint::wideGroupingFlag) ? wideGroupingDistance : groupingDistance;
}

}  // namespace

os::RefPtr<Manoeuvre> analyseManoeuvre(const IteratorPtr<RoutePoint>& points, bool allowStraight, os::String& name,
    int32_t& angle, uint32_t& covered)
{
    if (!isValid(points) || !points->current()->manoeuvre)
        return {};
    // A copy, because the iterator moves on below; it also holds the reference that keeps j alive.
    const RoutePoint start = *points->current();
    const Manoeuvre& j = *start.manoeuvre;
    name = start.name;
    angle = start.turnAngle();
    covered = 0;

    if (j.kind == Manoeuvre::numberedTurnKind) {
        points->next();
        // Runs on to the next point with a manoeuvre, however far, then also takes the road points
        // within that point's grouping limit. The angle stays the start's.
        while (points->isValid() && !points->current()->manoeuvre) {
            ++covered;
            points->next();
        }
        if (points->isValid()) {
            const RoutePoint& q = *points->current();
            if (name.isEmpty())
                name = q.name;
            float distance = q.sectionLength;
            const float limit = groupingLimit(q);
            points->next();
            ++covered;
            while (points->isValid() && points->current()->has(RoutePoint::isRoadPointFlag) && distance <= limit) {
                ++covered;
                distance += points->current()->sectionLength;
                points->next();
            }
        }
        return Manoeuvre::copy(j);
    }
    // Leaves here with the iterator still on the silent point, so a caller that loops has to step
    // past it itself.
    if (j.kind == Manoeuvre::silentKind)
        return {};

    // Holds the metres from the start to the point under test; a point exactly at the limit is
    // still merged.
    float distance = start.sectionLength;
    const float limit = groupingLimit(start);
    bool pure = j.kind == Manoeuvre::sidedTurnKind;
    bool merged = false;
    points->next();
    while (points->isValid()) {
        const RoutePoint& c = *points->current();
        if (!c.has(RoutePoint::isRoadPointFlag) || distance > limit)
            break;
        const int32_t a = c.turnAngle();
        // Keeps a clear bend the other way as a manoeuvre of its own: 30 followed 12 metres later
        // by -40 stops here, provided the second point's section exceeds 2 metres.
        if (c.sectionLength > 2.0f && distance > 5.0f && std::abs(angle) > 10 && std::abs(a) > 10
            && isPositive(a) != isPositive(angle))
            break;
        if (c.manoeuvre) {
            // At most one further manoeuvre is merged, and a numbered turn never is.
            if (merged || c.manoeuvre->kind == Manoeuvre::numberedTurnKind)
                break;
            merged = true;
            pure = false;
            if (!c.name.isEmpty())
                name = c.name;
        }
        ++covered;
        angle += a;
        distance += c.sectionLength;
        points->next();
    }

    // With nothing merged, a near reversal becomes a full U-turn whose side comes from the flag,
    // not from the sign of the angle.
    if (covered == 0 && std::abs(angle) > 140) {
        angle = start.has(RoutePoint::uTurnRightFlag) ? 180 : -180;
    } else {
        const int32_t own = start.turnAngle();
        // Merged points may strengthen the start's turn but not weaken or reverse it: 80 with -10
        // gives 70 and falls back to 80, while 80 with 20 stays 100.
        if (std::abs(angle) < std::abs(own) || isPositive(angle) != isPositive(own))
            angle = own;
    }

    os::RefPtr<Manoeuvre> result;
    // A sided turn that merged no other manoeuvre keeps its side, and the angle is forced to
    // agree: -10 on the left becomes -30, class 1. On the straight side it becomes 1 or -1, class
    // 0, so the result is dropped unless allowStraight is set.
    if (pure) {
        const uint32_t side = j.side();
        if (side == Manoeuvre::leftSide)
            angle = std::min(angle, -30);
        else if (side == Manoeuvre::rightSide)
            angle = std::max(angle, 30);
        else
            angle = angle <= 0 ? -1 : 1;
        result = Manoeuvre::sidedTurn(side, j.number(), angle, j.sideRoads);
    } else {
        result = Manoeuvre::turn(angle, j.sideRoads);
    }
    // The iterator has already moved past the merged points here, and name, angle and covered are
    // filled although the result is null.
    if (result->turnClass == 0 && !allowStraight)
        return {};
    return result;
}

}  // namespace route
