#pragma once

#include "os/core/String.h"
#include "os/core/Vector.h"
#include "gfx/geometry/Rect.h"

#include <cstdint>
#include <functional>

class Map;

// The online data (traffic states and road events) a map draws beside its roads. The
// online services implement it.
class OnlineDataLayer {
public:
    // Answers of elementState.
    enum State : uint32_t {
        stateClosed = 0,
        stateNone = 1,
        stateScaled = 2,
    };

    virtual ~OnlineDataLayer();
    // The state of one direction of a road element (key = element x 2 + direction); level
    // comes in as 3 and goes out as the state level.
    virtual uint32_t elementState(uint32_t directedKey, uint32_t& level, uint32_t& first, uint32_t& second) = 0;
    virtual bool elementTime(uint32_t directedKey, uint32_t& time);
    virtual bool isEnabled();
    // The stamp of the layer's data: it grows whenever the data are renewed.
    virtual uint32_t level() const;
    // The ratio numerator / denominator by which the travel time of a road object is
    // scaled; both come in as 1, and the base leaves them so.
    virtual void objectRatio(uint32_t objectId, uint32_t& value, uint32_t& numerator, uint32_t& denominator)
    {
        (void)objectId;
        (void)value;
        (void)numerator;
        (void)denominator;
    }

    // Kinds of layers: the traffic jams (the jams service; 63 names it too), the user's
    // marked jams, and the joined layer of both that follows the jams settings.
    enum Kind : uint32_t {
        kindJams = 1,
        kindUserJams = 8,
        kindAllJams = 63,
        kindOnline = 64,
    };

    // The layer of a kind, installed by the online services: 1 and 63 the jams service
    // whatever the settings; 8 the user-jam layer while it holds data; 64 the joined
    // layer while jams are shown or used for routing, else as 8; other kinds below
    // kindCount whatever was installed for them. Null when none is.
    static OnlineDataLayer* forKind(uint32_t kind);
    static void setForKind(uint32_t kind, OnlineDataLayer* layer);
    static constexpr uint32_t kindCount = 9;

    // The instance of the layer for component map k of an atlas, owned by the caller;
    // null (the default) when the layer has nothing for that map.
    virtual OnlineDataLayer* forMap(uint32_t k);
    // The user's choice to show traffic jams on the map, answered by the function the
    // application installs; off until one is.
    static bool jamsShownOnMap();
    static void setJamsShownOnMap(bool (*shown)());
    // The user's choice to use traffic jams for routing, the same way.
    static bool jamsUsedForRouting();
    static void setJamsUsedForRouting(bool (*used)());

    // The 16-bit path codes that name the fine elements of a coarse road element (key =
    // element x 2 + direction); false (the default) when the layer has none.
    virtual bool elementPathCodes(uint32_t directedKey, os::Vector<uint16_t>& codes);

    // Applies the layer's received data to the map (the atlas; the route worker's, on its
    // thread); true when the map took them. The base has nothing to apply.
    virtual bool updateRoutingMap(Map& map)
    {
        (void)map;
        return false;
    }

    // The online side of a layer. A view (forMap) answers them with neutral values unless
    // it forwards them to its layer.
    // Joins and leaves the online source.
    virtual void start() {}
    virtual void stop() {}
    // The layer's own status code (0 when it has none), and the tick count of its last update.
    virtual int32_t status() { return 0; }
    virtual uint32_t lastUpdate() { return 0; }
    // The status in words, and the lines of detail (each begins with "\n").
    virtual void statusText(os::String& out) { out = os::String(); }
    virtual void detailText(os::String& out) { out = os::String(); }
    // Updates now on the user's behalf.
    virtual void refresh() {}
    // Bit kindJams and bit kindUserJams for the data the layer holds.
    virtual uint32_t kindBits() { return 0; }
    // Drops the server session, so that the next update asks for everything.
    virtual void forgetSession() {}
    // Calls the visitor with (element key, code, level) for every element of the bound map
    // whose data lies in the area, for layers whose kind is among the flags.
    using ElementVisitor = std::function<void(uint32_t element, uint8_t code, uint8_t level)>;
    virtual void forEachElement(const gfx::Rect& area, const ElementVisitor& visit, uint32_t kindFlags)
    {
        (void)area;
        (void)visit;
        (void)kindFlags;
    }
    virtual bool init() { return true; }
    // The level for the travel-time ratio a / b on the bound map; false (level untouched)
    // in the base.
    virtual bool levelForRatio(int32_t a, int32_t b, uint8_t& level)
    {
        (void)a;
        (void)b;
        (void)level;
        return false;
    }

    // Whether a stored value of a road element (elementTime) other than its cost gives a
    // traffic class, and which; none in the base.
    virtual bool acceptsValue(uint32_t value, uint32_t cost, int8_t& trafficClass)
    {
        (void)value;
        (void)cost;
        (void)trafficClass;
        return false;
    }
};
