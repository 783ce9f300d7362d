#pragma once

#include "gfx/geometry/MapPoint.h"
#include "gfx/geometry/Point.h"
#include "gfx/geometry/Rect.h"
#include "map/route/Iterator.h"
#include "os/core/RefPtr.h"
#include "os/core/String.h"

#include <cstdint>
#include <vector>

namespace route {

class Manoeuvre;
struct RoadPosition;

// A point of a route: a shape point, junction or manoeuvre point laid along the roads, or a
// target. Copied by value; copies share the manoeuvre record.
class RoutePoint {
public:
    // Bits of flags. Bits 0-7 hold the road class, 8-10 the road kind, 11-19 the turn angle
    // plus 180.
    static constexpr uint32_t roadKindShift = 8;
    static constexpr uint32_t turnAngleShift = 11;
    static constexpr uint32_t turnAngleMask = 0x1FFu << turnAngleShift;
    static constexpr uint32_t uTurnRightFlag = 1u << 20;
    static constexpr uint32_t isTargetFlag = 1u << 21;
    static constexpr uint32_t isRoadPointFlag = 1u << 22;
    // A guidance item; appended at the previous point's position it is dropped instead of
    // replacing that point.
    static constexpr uint32_t keepExistingFlag = 1u << 23;
    static constexpr uint32_t flag24 = 1u << 24;
    static constexpr uint32_t wideGroupingFlag = 1u << 25;
    static constexpr uint32_t flag26 = 1u << 26;
    // The road name changes at this point.
    static constexpr uint32_t nameChangesFlag = 1u << 27;

    RoutePoint() = default;
    // A road point: flags gives the bits beside the road kind and the heading; with a
    // manoeuvre the point is always a guidance item (keepExisting).
    RoutePoint(const gfx::MapPoint& position, uint32_t objectId, const os::String& name, const os::String& secondName,
        uint32_t flags, uint32_t roadKind, int32_t heading, float sectionLength, float routeDistance,
        uint32_t attribute, os::RefPtr<Manoeuvre> manoeuvre = {});
    // A copy of source with another object id and route distance.
    RoutePoint(const RoutePoint& source, uint32_t objectId, float routeDistance);
    RoutePoint(const RoutePoint&) = default;
    RoutePoint& operator=(const RoutePoint&) = default;
    virtual ~RoutePoint();

    // The point's own polyline (a target's): fills points and answers their number; a road
    // point has none.
    virtual uint32_t polyline(std::vector<gfx::Point>& points) const;
    // The two values of the route plan a target carries; 0 and 65535 for a road point.
    virtual uint8_t planByte() const;
    virtual uint16_t planValue() const;
    // The plan record of this point: its position, polyline, name and plan values.
    RoadPosition toRoadPosition() const;

    // A copy with another heading (clamped) and name-change bit.
    RoutePoint withHeading(int32_t heading, bool nameChanges) const;

    // -180..180, negative to the left.
    int32_t turnAngle() const { return int32_t((flags & turnAngleMask) >> turnAngleShift) - 180; }
    // Clamps to -180..180; the other bits stay.
    void setTurnAngle(int32_t degrees);
    bool has(uint32_t flag) const { return (flags & flag) != 0; }
    void set(uint32_t flag, bool on) { flags = on ? flags | flag : flags & ~flag; }
    // The same target bit and all three position words equal.
    bool isAtSamePlace(const RoutePoint& other) const;

    gfx::MapPoint position;
    uint32_t objectId = 0xFFFFFFFF;
    uint32_t attribute = 0;
    uint32_t flags = 0;
    os::String name;
    os::String secondName;
    // Metres from this point to the next one along the route.
    float sectionLength = 0;
    // Metres along the route (to the end of the leg or of the route, as its source says).
    float routeDistance = 0;
    os::RefPtr<Manoeuvre> manoeuvre;
};

// A route target: a route point that also carries the target's own polyline and the two
// values of its route plan.
class RoutePointEx : public RoutePoint {
public:
    RoutePointEx() = default;
    // A target from a plan record: its position, name and polyline, the target bit and
    // nothing else; the low byte of the record's first value and its second value.
    explicit RoutePointEx(const RoadPosition& plan);
    // A copy of source with another name.
    RoutePointEx(const RoutePointEx& source, const os::String& newName);
    RoutePointEx(const RoutePointEx&) = default;
    RoutePointEx& operator=(const RoutePointEx&) = default;
    ~RoutePointEx() override;

    uint32_t polyline(std::vector<gfx::Point>& points) const override;
    uint8_t planByte() const override { return m_planByte; }
    uint16_t planValue() const override { return m_planValue; }

private:
    std::vector<gfx::Point> m_polyline;
    uint8_t m_planByte = 0;
    uint16_t m_planValue = 65535;
};

// The other roads at a junction as four direction bytes (lowest first): whole degrees
// normalised into [0, 360) and halved; 0xFF marks an unused byte. Straight back (the halved
// value 90) is never stored, nor a value twice, nor more than four.
class OtherAngles {
public:
    static constexpr uint32_t none = 0xFFFFFFFFu;
    static constexpr uint32_t capacity = 4;

    // False when the angle was not stored.
    bool add(float degrees);
    uint32_t packed() const { return m_packed; }
    uint32_t count() const { return m_count; }
    // The halved value of a byte slot; 0xFF when unused.
    static uint8_t slot(uint32_t packed, uint32_t index) { return uint8_t(packed >> (8 * index)); }

private:
    uint32_t m_packed = none;
    uint32_t m_count = 0;
};

// The manoeuvre data of a route point: the points the manoeuvre covers, the rest of the
// leg after it, the names at its end, its box, the other roads and its turn class.
class Manoeuvre final : public os::RefCounted {
public:
    enum Kind : uint8_t { turnKind = 0, sidedTurnKind = 1, numberedTurnKind = 2, silentKind = 4 };
    // The side of a sided turn.
    enum Side : uint8_t { leftSide = 0, rightSide = 1, straightSide = 2 };

    using Path = IteratorPtr<RoutePoint>;

    static os::RefPtr<Manoeuvre> turn(int32_t angle, uint32_t sideRoads, Path path = {}, Path exit = {});
    static os::RefPtr<Manoeuvre> sidedTurn(uint32_t side, uint32_t number, int32_t angle, uint32_t sideRoads,
        Path path = {}, Path exit = {});
    static os::RefPtr<Manoeuvre> numberedTurn(uint32_t number, uint32_t sideRoads, Path path = {}, Path exit = {});
    static os::RefPtr<Manoeuvre> silent(Path path = {}, Path exit = {});
    // Kind, detail, class and side roads of source with clones of its paths.
    static os::RefPtr<Manoeuvre> copy(const Manoeuvre& source);
    static os::RefPtr<Manoeuvre> copyWithPaths(const Manoeuvre& source, Path path, Path exit);

    uint32_t side() const { return detail & 3; }
    // The number of a sided turn (its rank) or of a numbered turn (the exit).
    uint32_t number() const { return kind == numberedTurnKind ? detail : (detail >> 2) & 15; }

    Path path;
    Path exit;
    os::String name;
    os::String secondName;
    gfx::Rect bounds;
    uint32_t sideRoads = OtherAngles::none;
    uint8_t kind = turnKind;
    uint8_t detail = 0;
    int32_t turnClass = 0;

private:
    Manoeuvre() { bounds.setEmpty(); }
    // Takes the paths and reads names and box from a clone of the first.
    void setPaths(Path path, Path exit);
};

// The turn class of an angle (0 straight on, 1/2 keep left/right, 3/4 left/right, 5/6
// sharp, 9/10 U-turn right/left); a sided turn on the straight side below 60 degrees is 0.
int32_t turnClassOf(bool sided, bool straightSide, int32_t angle);

// The manoeuvre that starts at the iterator's point, merging the close points that follow
// it; the iterator is advanced. Null when the point has no manoeuvre data, when its
// manoeuvre is silent, or when the result goes straight on and allowStraight is false.
// name, angle and covered (the points merged) describe the result.
os::RefPtr<Manoeuvre> analyseManoeuvre(const IteratorPtr<RoutePoint>& points, bool allowStraight, os::String& name,
    int32_t& angle, uint32_t& covered);

}  // namespace route
