#include "support/PageContextFixture.h"
#include "support/NullMapScreenHost.h"
#include "FuzzSupport.h"

#include "gfx/Canvas.h"
#include "map/FoundObject.h"
#include "map/Map.h"
#include "map/MapPainter.h"
#include "map/ObjectHitList.h"
#include "os/core/Exception.h"
#include "os/text/DateTime.h"
#include "render/overlays/OverlaySources.h"
#include "render/view/MapView.h"
#include "screens/map/BalloonManager.h"
#include "screens/map/MapScreen.h"
#include "screens/map/MapScreenHost.h"
#include "skin/ScreenKey.h"
#include "skin/SkinPackage.h"
#include "skin/SkinStyle.h"
#include "support/NeutralMap.h"
#include "support/MapScreenTestPeer.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Bytes as taps, long presses, marker moves, balloon opens and closes, clicks on the
// balloons' parts, road events dated anywhere, friend-list changes, pans, turns and paints
// on a map screen over a stub map whose object queries answer records made of the same
// bytes (names of any length or none, any kind and type, 0 to 255 of them, often at one
// point) or throw. Nothing may escape, no freed balloon may be touched (ASan), a shown
// balloon is always the manager's and a child of the screen's balloon layer, and only an
// open friend's balloon listens to the friends.
namespace {

// The type is also a script for FuzzHits::item(): 0xDEAD makes it throw, and 0xBAD0 makes it fill
// the record and still answer false.
struct FuzzObject {
    std::u16string name;
    uint8_t kind = 0;
    uint16_t type = 0;
    gfx::Point at;
};

// Holds its own copy of the objects, so a hit list already handed out does not change when a later
// action replaces the map's objects.
class FuzzHits : public ObjectHitList {
public:
    explicit FuzzHits(std::vector<FuzzObject> objects)
        : m_objects(std::move(objects))
    {
    }
    uint32_t count() const override { return uint32_t(m_objects.size()); }
    bool item(uint32_t index, FoundObject& out, uint32_t) override
    {
        if (index >= m_objects.size())
            return false;
        const FuzzObject& o = m_objects[index];
        if (o.type == 0xDEAD)
            throw os::FormatException();
        out = FoundObject();
        out.name = os::String(o.name.c_str());
        out.objectId = index;
        out.kind = o.kind;
        out.type = o.type;
        out.labelPoint = o.at;
        out.nearestPoint = o.at;
        // The record is already filled when this answers false, so a caller that ignores the
        // answer would show an object that was refused.
        return o.type != 0xBAD0;
    }
    void setReferencePoint(const gfx::Point&) override {}
    // Scripted objects have names only.
    ObjectTextList* itemTexts(const FoundObject&) override { return nullptr; }
    uint32_t itemPoints(const FoundObject&, gfx::Point*, uint32_t) override { return 0; }
    const os::Vector<char16_t>* nextCharacters() const override { return nullptr; }

private:
    std::vector<FuzzObject> m_objects;
};

class FuzzMap : public NeutralMap {
public:
    FuzzMap()
        : NeutralMap(MapLocation(u"fuzz.qm2", 0, nullptr))
    {
    }
    // The search arguments are ignored: the answer depends on the script alone. A throw comes
    // before anything else, an empty script gives null instead of an empty list, and otherwise
    // each query gets a new list that the map does not keep.
    ObjectHitList* findObjectsNear(uint8_t, bool, int32_t, int32_t, float, const ObjectTypeSet&, const char16_t*,
                                   Progress*) override
    {
        if (throws)
            throw os::FormatException();
        if (objects.empty())
            return nullptr;
        return new FuzzHits(objects);
    }
    std::vector<FuzzObject> objects;
    bool throws = false;
};

// Friends that the bytes add, move and remove.
class FuzzDirectory : public FriendDirectory {
public:
    // An unknown id leaves out untouched, so the caller must look at the result first.
    bool findFriend(int64_t id, FriendSnapshot& out) override
    {
        auto found = friends.find(id);
        if (found == friends.end())
            return false;
        out = found->second;
        return true;
    }
    void addListener(Listener* listener) override { listeners.push_back(listener); }
    void removeListener(Listener* listener) override
    {
        listeners.erase(std::remove(listeners.begin(), listeners.end(), listener), listeners.end());
    }
    // friendsChanged() may close a balloon and so remove its listener, which would upset a loop
    // over the live list. The loop therefore runs over a copy and looks each listener up again
    // before calling it, since one removed earlier in the round may already be freed. A listener
    // added during the round waits for the next change.
    void changed()
    {
        const std::vector<Listener*> copy = listeners;
        for (Listener* listener : copy)
            if (std::find(listeners.begin(), listeners.end(), listener) != listeners.end())
                listener->friendsChanged();
    }
    std::map<int64_t, FriendSnapshot> friends;
    std::vector<Listener*> listeners;
};

// A host with one road event (anywhere in time), a report channel and the friends.
class FuzzHost : public NullMapScreenHost {
public:
    void initMapData() override {}
    void afterFirstFrame() override {}
    void onFirstFrame() override {}
    MapViewListener& positionStore() override { return MapViewListener::none(); }
    void closeMaps() override {}
    // The point and the distance asked for are ignored, so an event can be reported far from the
    // tap. Throwing takes precedence over having an event.
    bool roadEventNear(const gfx::Point&, float, gfx::Point& at, cache::RoadEventInfo& out) override
    {
        if (eventThrows)
            throw os::FormatException();
        if (!hasEvent)
            return false;
        at = eventAt;
        out = event;
        return true;
    }
    bool canSendRoadEventReport() override { return true; }
    bool sendRoadEventReport(const clients::RoadEventReport&) override
    {
        ++reports;
        return true;
    }
    FriendDirectory* friendDirectory() override { return &directory; }
    bool hasEvent = false;
    bool eventThrows = false;
    gfx::Point eventAt;
    cache::RoadEventInfo event;
    int reports = 0;
    FuzzDirectory directory;
};

class FuzzSources : public render::OverlaySources {
public:
    Map* globalMap() const override { return map; }
    Map* map = nullptr;
};

struct Fixture {
    os::OwnedPtr<SkinPackage> package;
    os::RefPtr<SkinStyle> style;
    FuzzMap map;
    FuzzSources sources;
    bool ready = false;
};

// The flag is set before the work, so a failed load is not repeated for each input. The result of
// load() is not read: ready depends on whether a current style exists afterwards. The overlay
// sources are registered by address, which stays valid because the fixture is static.
Fixture& fixture()
{
    static Fixture f;
    static bool made = false;
    if (!made) {
        made = true;
        fuzz::deviceRoot();
        std::ifstream skinFile(KESTRUN_BUILT_IN_SKIN, std::ios::binary);
        const std::vector<uint8_t> skin((std::istreambuf_iterator<char>(skinFile)), std::istreambuf_iterator<char>());
        fuzz::writeDeviceFile("Kestrun.qs2", skin.data(), skin.size());
        SkinStyle::setVariant(true);
        f.package.reset(new SkinPackage(nullptr));
        f.package->load(os::Path(u"\\Kestrun.qs2"), ScreenKey{480, 800, 254}, false);
        if (SkinStyle::hasCurrent())
            f.style = SkinStyle::current();
        f.sources.map = &f.map;
        render::setOverlaySources(&f.sources);
        f.ready = bool(f.style);
    }
    return f;
}

class Input {
public:
    Input(const uint8_t* data, size_t size)
        : m_data(data)
        , m_size(size)
    {
    }
    bool more() const { return m_at < m_size; }
    // Past the end this gives 0, so an action whose bytes run out still completes.
    uint8_t byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    uint16_t word() { return uint16_t(byte() | (uint16_t(byte()) << 8)); }
    // Bytes below 250 spread over the extent and about 10 pixels beyond each side. For an extent
    // of 96, byte 0 gives -10, 125 gives 48 and 249 gives 105. Bytes 250 to 254 give 100000 and
    // 255 gives -100000, far off the screen.
    int32_t coordinate(int32_t extent)
    {
        const uint8_t b = byte();
        if (b >= 250)
            return b == 255 ? -100000 : 100000;
        return int32_t(b) * (extent + 20) / 250 - 10;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

// The records the next query answers, around the centre of the view.
std::vector<FuzzObject> fuzzObjects(Input& in, const gfx::Point& centre)
{
    std::vector<FuzzObject> out;
    // The count is only an upper limit: the loop also stops when the bytes run out, so a claimed
    // 255 may give a handful of records or none.
    const int n = in.byte();
    for (int i = 0; i < n && in.more(); ++i) {
        FuzzObject o;
        const uint8_t nameKind = in.byte();
        // Kinds from 240 up give names of 1000 to 16000 letters. Below that the length is the kind
        // modulo 12 and the letter the kind modulo 26: 27 gives "bbb" and 24 gives an empty name.
        if (nameKind >= 240)
            o.name.assign(size_t(nameKind - 239) * 1000, u'n');
        else
            o.name.assign(nameKind % 12, char16_t(u'a' + nameKind % 26));
        o.kind = in.byte() % 5;
        o.type = in.word();
        const uint8_t spread = in.byte();
        // A quarter of the spread values put the object exactly at the centre, so that many share
        // one point. The others move it by -12416 to 12319 map units on each axis, and only they
        // use up two more bytes.
        o.at = spread < 64 ? centre
                           : gfx::Point{centre.x + int32_t(int8_t(in.byte())) * 97, centre.y + int32_t(int8_t(in.byte())) * 97};
        out.push_back(std::move(o));
    }
    return out;
}

// The listener count must match exactly: one while a friend's balloon is open and none otherwise.
// This catches a closed balloon that stayed registered as well as an open one that never
// registered. The marker is tested only while it is visible and picked.
void check(MapScreen& screen, const FuzzHost& host)
{
    MapBalloon* balloon = screen.balloonManager().balloon();
    if (balloon && balloon->parent() != MapScreenTestPeer::balloonLayer(screen))
        fuzz::fail("the open balloon sits in the balloon layer");
    const bool friendOpen = balloon && balloon->kind() == MapBalloon::friendKind;
    if (host.directory.listeners.size() != (friendOpen ? 1u : 0u))
        fuzz::fail("only an open friend's balloon listens to the friends");
    if (!screen.marker().isHidden() && screen.marker().isPicked() && screen.marker().itemCount() == 0)
        fuzz::fail("a picked marker has at least its point");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fixture& f = fixture();
    if (!f.ready)
        fuzz::fail("the built-in skin loads");
    Input in(data, size);
    // The view is global and the map belongs to the static fixture, so both would carry over from
    // the previous input. They are reset before the screen is built, to make the result depend on
    // these bytes alone.
    globalMapView() = MapView();
    f.map.throws = false;
    f.map.objects.clear();
    int32_t width = 96, height = 160;
    // Declared before the screen and so destroyed after it: the screen is given the host's address
    // and may use it until its own end.
    FuzzHost host;
    test_support::PageContextFixture pages;
    MapScreen screen(pages.context(), &host);
    screen.motion().setDpi(96);
    screen.onCreate();
    screen.layout(width, height);
    screen.onShown();
    std::unique_ptr<os::Canvas> canvas(new os::Canvas(os::Canvas::format32, width, height));
    int steps = 0;
    while (in.more() && steps++ < 80) {
        const uint8_t op = in.byte();
        // Read again at each step, because pans and cursor moves can shift the view and new
        // objects should land near what is shown.
        const gfx::Point centre{screen.view().centerX, screen.view().centerY};
        switch (op % 15) {
        case 0: {
            const int32_t x = in.coordinate(width), y = in.coordinate(height);
            screen.onPointerDownLast(x, y);
            screen.onPointerUpLast(x, y);
            break;
        }
        case 1:
            MapScreenTestPeer::onLongPress(screen, in.coordinate(width), in.coordinate(height));
            break;
        case 2: {
            const gfx::Point at = screen.view().screenToMap(gfx::Point{in.coordinate(width), in.coordinate(height)});
            // The signed byte lets the tolerance be negative as well as zero, from -128 to 127.
            const float tolerance = float(int8_t(in.byte()));
            if (in.byte() & 1) {
                PlaceRecord record;
                record.name = os::String(u"tapped");
                record.position = at;
                record.typeCode = in.word();
                screen.setCursorAt(at, tolerance, &record);
            } else {
                screen.setCursorAt(at, tolerance, nullptr);
            }
            break;
        }
        case 3:
            screen.closeMapBalloon();
            break;
        case 4: {
            PlaceRecord place;
            // Only the first record is used, but the call takes the bytes of all the records it
            // makes. With none, the place has no name and sits at the centre.
            const std::vector<FuzzObject> one = fuzzObjects(in, centre);
            place.name = one.empty() ? os::String() : os::String(one[0].name.c_str());
            place.position = one.empty() ? centre : one[0].at;
            place.objectKind = one.empty() ? 0 : one[0].kind;
            place.description = os::String(u"line\nline\nline\nline\nline");
            screen.showPlaceBalloon(place, in.byte() & 1);
            break;
        }
        case 5:
            screen.drawMap(*canvas);
            break;
        case 6:
            screen.motion().panByPixels({in.coordinate(width), in.coordinate(height)},
                               {in.coordinate(width), in.coordinate(height)});
            break;
        case 7:
            // The switch stays on until this action comes up again, so all the queries made by the
            // actions in between throw.
            f.map.throws = !f.map.throws;
            break;
        case 8:
            f.map.objects = fuzzObjects(in, centre);
            break;
        case 9:
            // The canvas is replaced along with the layout, so that later paints have a surface of
            // the screen's new size: 96 by 160 becomes 160 by 96 and back.
            std::swap(width, height);
            screen.layout(width, height);
            canvas.reset(new os::Canvas(os::Canvas::format32, width, height));
            break;
        case 10:
            screen.marker().setHidden(in.byte() & 1);
            break;
        case 11: {
            // A road event at a tapped point, created in the future, now or 100 years back.
            const uint8_t how = in.byte();
            // Bit 0 gives an event, and bits 1 and 2 together make the query throw: with how at 7
            // there is an event, yet asking for it throws. Bit 3 makes the description 40 times
            // longer, up to 10200 characters, and bit 4 puts the event in the future.
            host.hasEvent = how & 1;
            host.eventThrows = (how & 6) == 6;
            host.eventAt = screen.view().screenToMap(gfx::Point{in.coordinate(width), in.coordinate(height)});
            host.event.kind = int32_t(int8_t(in.byte()));
            host.event.lanes = in.byte();
            host.event.description = os::String(std::u16string(size_t(in.byte()) * (how & 8 ? 40 : 1), u'd').c_str());
            const uint32_t now = uint32_t(os::DateTime::now(true).toTimeT());
            // The future reaches 65535000 seconds, a little over two years. The past goes in steps
            // of 12623040 seconds, about 146 days; the arithmetic is unsigned, so a step back
            // beyond zero wraps round instead of going negative.
            host.event.time = (how & 16) ? now + uint32_t(in.word()) * 1000u : now - uint32_t(in.byte()) * 12623040u;
            break;
        }
        case 12: {
            // The friends list changes between frames.
            const int64_t id = in.byte() % 4;
            // A multiple of 3 removes the friend; anything else adds or overwrites it. Ids stay
            // within 0 to 3, the same range action 13 opens, so changes often hit the friend whose
            // balloon is showing.
            const uint8_t how = in.byte();
            if (how % 3 == 0) {
                host.directory.friends.erase(id);
            } else {
                // The index operator creates the friend if it is new. Inside this branch f is the
                // friend and hides the fixture of the same name.
                FriendSnapshot& f = host.directory.friends[id];
                f.id = id;
                f.name = os::String(std::u16string(size_t(in.byte()) * (how & 8 ? 50 : 1), u'f').c_str());
                f.online = how & 4;
                f.hasPosition = how & 16;
                f.position = screen.view().screenToMap(gfx::Point{in.coordinate(width), in.coordinate(height)});
            }
            // Told after the edit, so that a listener looking its friend up sees the new state, or
            // finds it gone.
            host.directory.changed();
            break;
        }
        case 13:
            // The friend need not exist, so this also asks for a balloon with no one to show.
            MapScreenTestPeer::showFriendBalloon(screen, in.byte() % 4);
            break;
        case 14:
            // A finger on one of the open balloon's parts, through the screen's input.
            if (MapBalloon* balloon = screen.balloonManager().balloon()) {
                const gfx::Rect r = balloon->getRect();
                // Bytes 0 to 255 map onto the whole width, both edges included: for a width of 50,
                // byte 128 gives 25 and byte 255 gives the right edge itself. A rectangle with no
                // width counts as 1 wide.
                const int32_t x = r.minX + int32_t(int64_t(in.byte()) * std::max(r.maxX - r.minX, 1) / 255);
                const int32_t y = r.minY + int32_t(int64_t(in.byte()) * std::max(r.maxY - r.minY, 1) / 255);
                uint16_t part = 0;
                // The finger goes down only where the balloon reports a part. After that the
                // balloon is not used again, since the click may have closed and freed it.
                if (!balloon->isHidden() && balloon->partAt(gfx::Point{x, y}, part)) {
                    screen.onPointerDown(x, y);
                    screen.onPointerUp(x, y);
                }
            }
            break;
        }
        check(screen, host);
    }
    // Other paints happen only when action 5 comes up, so this one makes sure that the state left
    // by the last action is drawn and checked before the screen closes.
    screen.drawMap(*canvas);
    check(screen, host);
    screen.onClose();
    return 0;
}
