/*
 * Checks the online map layers from the bare interface up to layers working together: the neutral
 * answers of the base, the lookup of a layer by kind, a composite that forwards to its children,
 * and user jams that are marked, applied and read back through per-map views. The lookup goes
 * through static slots and setting callbacks of OnlineDataLayer, which outlive a single test, so
 * LayersBench clears them in its destructor. Doubles for the host, the clock and the session port
 * let a test drive the layers by hand.
 */
#include "services/cache/StoreCounter.h"
#include "services/jams/JamsService.h"
#include "services/jams/OnlineDataComposite.h"
#include "services/jams/RoadEventsLayer.h"

#include "map/atlas/MapObjectId.h"
#include "os/io/FileSystem.h"

#include "os/TempDeviceRoot.h"
#include "support/JamsDoubles.h"
#include "support/SessionDoubles.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace onlinelayerstest {

using jams::JamsService;
using jams::OnlineDataComposite;
using jams::RoadEventsLayer;

// Implements nothing beyond what the interface demands.
class BareLayer : public OnlineDataLayer {
public:
    uint32_t elementState(uint32_t, uint32_t&, uint32_t&, uint32_t&) override { return stateNone; }
};

TEST(OnlineLayerInterfaceTest, TheBaseAnswersItsNeutralValues)
{
    BareLayer layer;
    EXPECT_EQ(layer.level(), 0u);
    EXPECT_TRUE(layer.init());
    // 77 is a marker value: when levelForRatio answers false, the caller's variable must come back
    // untouched.
    uint8_t level = 77;
    EXPECT_FALSE(layer.levelForRatio(3, 2, level));
    EXPECT_EQ(level, 77);
    EXPECT_EQ(layer.kindBits(), 0u);
    EXPECT_EQ(layer.status(), 0);
    EXPECT_EQ(layer.forMap(0), nullptr);
}

// Plays a setting that is on; the tests pass a null callback for one that is off.
bool settingOn() { return true; }

// Declaration order matters: session is built on port, so port stands before it and outlives it,
// and root stands first so that it is destroyed last.
struct LayersBench {
    LayersBench()
        : session(nullptr, 0, port)
    {
        root.makeFolder(root.data("cache"));
    }
    // The tests declare their layers after the bench, so those layers are already destroyed when
    // this runs. Without the reset the static slots would carry pointers to dead objects into the
    // next test.
    ~LayersBench()
    {
        for (uint32_t kind : {1u, 8u, 64u})
            OnlineDataLayer::setForKind(kind, nullptr);
        OnlineDataLayer::setJamsShownOnMap(nullptr);
        OnlineDataLayer::setJamsUsedForRouting(nullptr);
        session.stop();
    }
    os::Path cache() const { return os::Path(os::FileSystem::dataFolder(), u"cache"); }

    TempDeviceRoot root;
    sessiontest::PumpedPort port;
    sessiontest::TestSession session;
    jamstest::MovableClock clock;
    cache::StoreCounter counter;
    jamstest::FakeHost host;
};

// In these rows kinds 1 and 63 give the service throughout, and kind 8 gives the user-jam layer
// once a jam is marked. Kind 64 follows the settings: with at least one on it is the composite;
// with both off it is the user-jam layer if that has marks, otherwise nothing. "juju" is the row
// with marks but no setting.
TEST(OnlineLayersTest, KindsFollowTheJamsSettingsAndTheUserJams)
{
    struct Case {
        bool shown;
        bool used;
        bool userJams;
        // What kinds 1, 8, 63 and 64 answer: j the service, u the user-jam layer, c the
        // composite, - none.
        const char* answers;
    } cases[] = {
        {false, false, false, "j-j-"},
        {false, false, true, "juju"},
        {true, false, false, "j-jc"},
        {false, true, false, "j-jc"},
        {true, true, true, "jujc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answers);
        // A new bench for each row, so that the slots and callbacks of one row are cleared before
        // the next one registers its own.
        LayersBench bench;
        JamsService service(bench.cache(), bench.counter, bench.session, bench.host, bench.clock);
        RoadEventsLayer userJams(bench.host, bench.clock);
        OnlineDataComposite composite(false);
        composite.add(&userJams);
        composite.add(&service);
        OnlineDataLayer::setForKind(1, &service);
        OnlineDataLayer::setForKind(8, &userJams);
        OnlineDataLayer::setForKind(64, &composite);
        OnlineDataLayer::setJamsShownOnMap(c.shown ? &settingOn : nullptr);
        OnlineDataLayer::setJamsUsedForRouting(c.used ? &settingOn : nullptr);
        if (c.userJams) {
            userJams.beginUserJams();
            userJams.markUserJam(MapObjectId::make(0, 5), 1);
            userJams.updateRoutingMap(bench.host.atlas);
        }
        std::string answers;
        for (uint32_t kind : {1u, 8u, 63u, 64u}) {
            OnlineDataLayer* layer = OnlineDataLayer::forKind(kind);
            // A null answer and an unexpected pointer both become '-', so the string shows which
            // kind went wrong.
            answers += layer == &service ? 'j' : layer == &userJams ? 'u' : layer == &composite ? 'c' : '-';
        }
        EXPECT_EQ(answers, c.answers);
        EXPECT_EQ(OnlineDataLayer::forKind(2), nullptr);
        EXPECT_EQ(OnlineDataLayer::forKind(65), nullptr);
    }
}

TEST(OnlineLayersTest, CompositeForwardingAndViews)
{
    LayersBench bench;
    JamsService service(bench.cache(), bench.counter, bench.session, bench.host, bench.clock);
    RoadEventsLayer userJams(bench.host, bench.clock);
    OnlineDataComposite composite(false);
    composite.add(&userJams);
    composite.add(&service);
    // 9 is 8 from the user-jam layer plus 1 from the service.
    EXPECT_EQ(composite.kindBits(), 9u);

    // The service not started: a composite view holds the user-jam view only.
    {
        // forMap hands over a new view that the caller must delete, hence the OwnedPtr.
        os::OwnedPtr<OnlineDataLayer> view(composite.forMap(0));
        auto* views = dynamic_cast<OnlineDataComposite*>(view.get());
        ASSERT_NE(views, nullptr);
        EXPECT_EQ(views->childCount(), 1u);
        EXPECT_EQ(views->kindBits(), 8u);
    }
    // Through the composite the service starts; its status and texts lead.
    composite.start();
    EXPECT_TRUE(service.isStarted());
    service.onConnectionChanged(false);
    // A user-jam layer without marks reports 5 by itself, as the next test shows, so the 1 comes
    // from the service although the user-jam layer was added first.
    EXPECT_EQ(composite.status(), service.status());
    EXPECT_EQ(composite.status(), 1);
    os::String text;
    composite.detailText(text);
    EXPECT_EQ(utf8(text), "\nUser disabled connection.");
    composite.statusText(text);
    EXPECT_EQ(utf8(text), "Traffic jams information is invalid.");
    {
        os::OwnedPtr<OnlineDataLayer> view(composite.forMap(0));
        auto* views = dynamic_cast<OnlineDataComposite*>(view.get());
        ASSERT_NE(views, nullptr);
        EXPECT_EQ(views->childCount(), 2u);
        // A map without information answers "none" through every layer.
        uint32_t level = 3;
        uint32_t first = 0;
        uint32_t second = 0;
        // On stateNone the level passed in keeps its 3.
        EXPECT_EQ(view->elementState(42, level, first, second), OnlineDataLayer::stateNone);
        EXPECT_EQ(level, 3u);
        uint32_t time = 0;
        EXPECT_FALSE(view->elementTime(42, time));
        EXPECT_FALSE(view->isEnabled());
    }
    EXPECT_EQ(composite.level(), 0u);
    EXPECT_FALSE(composite.isEnabled());
    composite.stop();
    EXPECT_FALSE(service.isStarted());
    EXPECT_EQ(composite.status(), 0);
}

TEST(OnlineLayersTest, UserJamsMarkApplyAndRead)
{
    LayersBench bench;
    // Two rectangles, so that there are two maps to ask.
    bench.host.maps.rects = {gfx::Rect {0, 0, 100, 100}, gfx::Rect {0, 0, 100, 100}};
    RoadEventsLayer userJams(bench.host, bench.clock);
    EXPECT_FALSE(userJams.isEnabled());
    EXPECT_EQ(userJams.status(), 5);
    EXPECT_EQ(userJams.kindBits(), 8u);
    // Without a stream the map asks the store for its marked elements and sets their time.
    bench.host.atlas.action = [](uint32_t mapIndex, OnlineDataStore* store) -> uint32_t {
        // Collects the keys first; the values are set after the visit has ended, not while the
        // store is being walked.
        struct Keys : OnlineKeyVisitor {
            std::vector<uint32_t> keys;
            void visitKey(uint32_t key) override { keys.push_back(key); }
        } keys;
        store->visitKeys(gfx::Rect {0, 0, 100, 100}, keys, 63);
        for (uint32_t key : keys.keys)
            store->setValue(key, 1000 + mapIndex);
        // Zero says that this map had nothing marked, and the search then goes on to the next map.
        return keys.keys.empty() ? 0 : 1;
    };
    UserJamMarker& marker = userJams.marker();
    marker.beginUserJams();
    marker.markUserJam(MapObjectId::none, 1);
    marker.markUserJam(MapObjectId::make(1, 7), 1);
    // The clock is set just before applyToMap, and this tick must come back as lastUpdate from
    // both the layer and its view.
    bench.clock.ticks = 5000000;
    marker.applyToMap();
    EXPECT_TRUE(userJams.isEnabled());
    EXPECT_EQ(userJams.lastUpdate(), 5000000u);
    // Map 0 holds nothing, so map 1 was asked too; the id none marked nothing.
    ASSERT_EQ(bench.host.atlas.calls.size(), 2u);
    EXPECT_EQ(bench.host.atlas.calls[0].mapIndex, 0u);
    EXPECT_EQ(bench.host.atlas.calls[0].bytes, "-");
    EXPECT_EQ(bench.host.atlas.calls[1].mapIndex, 1u);
    os::OwnedPtr<OnlineDataLayer> view(userJams.forMap(1));
    EXPECT_TRUE(view->isEnabled());
    EXPECT_EQ(view->lastUpdate(), 5000000u);
    uint32_t level = 3;
    uint32_t first = 0;
    uint32_t second = 0;
    EXPECT_NE(view->elementState(7, level, first, second), OnlineDataLayer::stateNone);
    uint32_t time = 0;
    EXPECT_TRUE(view->elementTime(7, time));
    // The action stored 1000 + mapIndex, so map 1 gives 1001.
    EXPECT_EQ(time, 1001u);
    std::vector<uint32_t> seen;
    // The last argument selects kinds: 1 does not match the user jams' 8 and reports nothing,
    // while 8 reports element 7. Both calls append to seen, so the second check relies on the
    // first having added nothing.
    view->forEachElement(gfx::Rect {}, [&](uint32_t element, uint8_t, uint8_t) { seen.push_back(element); }, 1);
    EXPECT_TRUE(seen.empty());
    view->forEachElement(gfx::Rect {}, [&](uint32_t element, uint8_t, uint8_t) { seen.push_back(element); }, 8);
    EXPECT_EQ(seen, (std::vector<uint32_t> {7}));
    // A map without marks still yields a view object, just a disabled one.
    os::OwnedPtr<OnlineDataLayer> empty(userJams.forMap(0));
    EXPECT_FALSE(empty->isEnabled());
    // Clearing drops every mark.
    view.reset();
    marker.stop();
    EXPECT_FALSE(userJams.isEnabled());
}

}
