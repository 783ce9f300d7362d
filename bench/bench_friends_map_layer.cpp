// A friends map layer rebuild over 100, 1,000 and 10,000 friends' devices spread over the
// screen (position cache, lookup, grouping by overlap at the sample size, the sort), against
// the same grouping done with Boost.Geometry's rtree over the same rectangles: each device's
// rectangle is queried for the first overlapping marker and inserted when there is none.
#include "render/view/MapView.h"
#include "screens/friends/FriendsMapLayer.h"
#include "services/friends/FriendsList.h"
#include "services/friends/FriendsPositionCache.h"
#include "services/friends/FriendsProtocolClient.h"
#include "services/friends/FriendsServiceHost.h"
#include "services/friends/OwnAccount.h"
#include "services/friends/PublicPeople.h"
#include "services/friends/UserDirectory.h"
#include "ui/settings/Settings.h"
#include "support/QuietFriendsHost.h"

#include <benchmark/benchmark.h>
#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>

#include <map>
#include <mutex>
#include <random>
#include <vector>

namespace {

class ImmediatePort : public session::NoticePort {
public:
    int32_t registerHandler(os::MessageHandler* handler) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The map holds a bare pointer and does not own the handler, so a handler has to
        // unregister before it is destroyed.
        m_handlers[m_next] = handler;
        return m_next++;
    }
    void unregisterHandler(int32_t& id) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_handlers.erase(id);
        // Zero is never handed out as an id, so it can stand for not registered.
        id = 0;
    }
    void postMessage(int32_t id, uintptr_t payload) override
    {
        os::MessageHandler* handler = nullptr;
        {
            // The lock covers only the look-up. onMessage runs on the posting thread without it,
            // so it may call back into this port.
            std::lock_guard<std::mutex> guard(m_lock);
            auto found = m_handlers.find(id);
            if (found != m_handlers.end())
                handler = found->second;
        }
        if (handler)
            handler->onMessage(id, payload);
    }

private:
    std::mutex m_lock;
    std::map<int32_t, os::MessageHandler*> m_handlers;
    int32_t m_next = 1;
};

using QuietHost = QuietFriendsHost;

class Failures : public friends::RequestOwner {
public:
    bool handleRequestError(const friends::PendingRequestRef&, uint8_t) override { return true; }
};

// Draws nothing and gives each marker the same 96 by 40 size, so that the rebuild is measured
// without any text or bitmap work from the painter.
class SamplePainter : public friends::FriendMarkerPainter {
public:
    void measureSample(int32_t& width, int32_t& height) override
    {
        // This size has to agree with placeMarker below and with the 48 and 40 written out in
        // BM_Rebuild_rtree, or the two benchmarks would group different rectangles.
        width = 96;
        height = 40;
    }
    gfx::Rect placeMarker(os::Canvas&, const gfx::Point& at, const friends::FriendMarkerLook&) override
    {
        // The point is the middle of the marker's bottom edge: a marker at (100, 200) covers 52 to
        // 148 across and 160 to 200 down.
        return gfx::Rect{at.x - 48, at.y - 40, at.x + 48, at.y};
    }
};

const ScreenSize screen {480, 800};

// The declaration order is the construction order, and it matters: cache and directory take
// references to list, people and own, which must exist by then.
struct Scene {
    ImmediatePort port;
    QuietHost host;
    Failures failures;
    friends::PendingRequestList requests {failures};
    friends::FriendsProtocolClient client {nullptr};
    friends::FriendsList list {client, requests, port, Settings::instance(), host};
    friends::PublicPeople people {client, requests, list, port, Settings::instance(), host};
    friends::OwnAccount own {client, requests, port, host};
    friends::UserDirectory directory {client, requests, list, people, own, port};
    friends::FriendsPositionCache cache {list, people, own};
    MapView view;
    std::vector<gfx::Point> points;

    // Fills the list with one named device for each friend and keeps the resulting screen points
    // for the rtree benchmark. Users and positions are gathered in the same loop, so entry i of
    // both, and of points, belongs to device 1000 + i.
    explicit Scene(uint32_t devices)
    {
        // The size is set first because the loop converts pixels through this view in both
        // directions.
        view.setScreenSize(screen, true);
        // Seeded with the device count, so both benchmarks get the same scene at the same size and
        // their marker counts can be compared.
        std::mt19937 random(devices);
        std::vector<friends::UserUpdate> users;
        std::vector<friends::DevicePosition> positions;
        for (uint32_t i = 0; i < devices; ++i) {
            friends::UserUpdate u;
            u.userId = 10 + i;
            u.hasFields = true;
            friends::ProfileFieldUpdate nick;
            nick.id = 0;
            // Zero-padded, so that the display order is the order of the points.
            nick.value.text = os::String::format(u"friend %05u", i);
            nick.value.isSet = true;
            u.fields.push_back(nick);
            u.hasDevices = true;
            friends::DeviceUpdate d;
            d.deviceId = int64_t(1000) + i;
            d.hasStatus = true;
            d.status = 1;
            d.hasName = true;
            d.name = u"Phone";
            u.devices.push_back(d);
            users.push_back(u);
            friends::DevicePosition p;
            p.deviceId = d.deviceId;
            // The remainders keep the pixel on the 480 by 800 screen. Inside braces the values are
            // drawn from left to right, so x takes the first random number and the scene is
            // repeatable.
            const gfx::Point pixel {int32_t(random() % 480), int32_t(random() % 800)};
            p.point = view.screenToMap(pixel);
            p.time = 1700000000;
            positions.push_back(p);
            // What is kept is the pixel after its trip to map coordinates and back, not the one
            // drawn at random, so any rounding in the stored position is in the rtree's input too.
            points.push_back(view.mapToScreen(p.point));
        }
        // The users go in before the positions, because a position names its device only by an id
        // that this update introduces.
        list.onFriendsUpdate(true, users, {});
        list.onFriendsPositions(positions);
    }
};

void BM_Rebuild_ours(benchmark::State& state)
{
    Scene scene(uint32_t(state.range(0)));
    SamplePainter painter;
    // One layer serves all iterations, so after the first one each update works on a layer that
    // already holds the markers of the same scene.
    friends::FriendsMapLayer layer(painter, Settings::instance());
    const friends::FriendsMapSources sources {&scene.cache, &scene.directory, &scene.people};
    for (auto _ : state) {
        layer.update(scene.view, screen, sources);
        benchmark::DoNotOptimize(layer.markers().data());
    }
    // Reported beside the time so that the number of groups can be checked against the rtree run.
    state.counters["markers"] = double(layer.markers().size());
}
BENCHMARK(BM_Rebuild_ours)->Name("Rebuild/ours")->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;
using BoxPoint = bg::model::point<int32_t, 2, bg::cs::cartesian>;
using Box = bg::model::box<BoxPoint>;

// Takes the devices in order, and each joins the earliest marker it overlaps or starts a new one.
// Only the rectangle of the device that started a marker is in the tree; devices that join later
// do not widen it.
void BM_Rebuild_rtree(benchmark::State& state)
{
    Scene scene(uint32_t(state.range(0)));
    size_t markers = 0;
    for (auto _ : state) {
        // The same screen points, the same sample rectangles; touching boxes intersect in
        // Boost, so they are shrunk by one pixel on the far sides.
        bgi::rtree<std::pair<Box, size_t>, bgi::rstar<16>> tree;
        // A group's index here is the second half of the pair stored in the tree, which is how a
        // hit leads back to its group.
        std::vector<std::vector<int64_t>> groups;
        for (size_t i = 0; i < scene.points.size(); ++i) {
            const gfx::Point p = scene.points[i];
            // For a point at (100, 200) the box runs from 52 to 147 across. A neighbour at x 196
            // starts at 148 and stays apart, while one at 195 starts at 147 and overlaps.
            const Box box(BoxPoint(p.x - 48, p.y - 40), BoxPoint(p.x + 47, p.y - 1));
            std::vector<std::pair<Box, size_t>> hits;
            tree.query(bgi::intersects(box), std::back_inserter(hits));
            if (hits.empty()) {
                // The insert comes before the push_back, while groups.size() is still the index
                // the new group is about to get.
                tree.insert({box, groups.size()});
                groups.push_back({int64_t(1000) + int64_t(i)});
            } else {
                // The tree returns hits in no promised order, so the lowest index is searched for
                // to find the marker that was made first.
                size_t first = hits[0].second;
                for (const auto& hit : hits)
                    first = std::min(first, hit.second);
                groups[first].push_back(int64_t(1000) + int64_t(i));
            }
        }
        markers = groups.size();
        benchmark::DoNotOptimize(groups.data());
    }
    state.counters["markers"] = double(markers);
}
BENCHMARK(BM_Rebuild_rtree)->Name("Rebuild/rtree")->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
