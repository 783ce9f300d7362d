// Applying FriendsPositions with 65,535 entries to the friends list, against updating the
// same ids in a std::unordered_map in the same run; and how long the session thread waits
// for the list's lock while a paint holds a UserLookup over 1,000 friends.
#include "services/friends/FriendsList.h"
#include "services/friends/FriendsProtocolClient.h"
#include "services/friends/FriendsServiceHost.h"
#include "services/friends/OwnAccount.h"
#include "services/friends/PublicPeople.h"
#include "services/friends/UserDirectory.h"
#include "ui/settings/Settings.h"
#include "support/QuietFriendsHost.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

// Messages are delivered at once, on the posting thread.
class ImmediatePort : public session::NoticePort {
public:
    int32_t registerHandler(os::MessageHandler* handler) override
    {
        // Ids count up from 1 and are not reused, so an id kept after its handler has gone cannot
        // reach a later handler.
        std::lock_guard<std::mutex> guard(m_lock);
        m_handlers[m_next] = handler;
        return m_next++;
    }
    // The caller's id is zeroed as well as dropped from the map. Since ids start at 1,
    // unregistering again with the zeroed id erases nothing.
    void unregisterHandler(int32_t& id) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_handlers.erase(id);
        id = 0;
    }
    void postMessage(int32_t id, uintptr_t payload) override
    {
        // The handler is looked up under the lock but called after the inner block has released
        // it. The mutex is not recursive, so a handler that posts, registers or unregisters from
        // onMessage would deadlock if the lock were still held. An id that is not registered is
        // dropped silently.
        os::MessageHandler* handler = nullptr;
        {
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

// The members are built in the order they are declared, and the later ones take references to the
// earlier ones: requests needs failures, list needs client, requests, port and host, and directory
// needs nearly all of them. Reordering them would hand out references to objects not yet built.
struct Parts {
    ImmediatePort port;
    QuietHost host;
    Failures failures;
    friends::PendingRequestList requests {failures};
    friends::FriendsProtocolClient client {nullptr};
    friends::FriendsList list {client, requests, port, Settings::instance(), host};
    friends::PublicPeople people {client, requests, list, port, Settings::instance(), host};
    friends::OwnAccount own {client, requests, port, host};
    friends::UserDirectory directory {client, requests, list, people, own, port};

    // Friend i becomes user 10 + i with one device, 1000 + i, so friend 3 is user 13 with device
    // 1003. The device ids must stay the same as those positions() makes, or the answers would
    // name devices the list was never given.
    explicit Parts(uint32_t friends)
    {
        std::vector<friends::UserUpdate> users;
        for (uint32_t i = 0; i < friends; ++i) {
            friends::UserUpdate u;
            u.userId = 10 + i;
            u.hasDevices = true;
            friends::DeviceUpdate d;
            d.deviceId = int64_t(1000) + i;
            d.hasStatus = true;
            d.status = 1;
            u.devices.push_back(d);
            users.push_back(u);
        }
        list.onFriendsUpdate(true, users, {});
    }
};

// Only x depends on round, which lets two answers differ for the same devices. With round 1, entry
// 3 is device 1003 at (22, 39), time 1700000003, rough because 3 is odd.
std::vector<friends::DevicePosition> positions(uint32_t n, int32_t round)
{
    std::vector<friends::DevicePosition> out(n);
    for (uint32_t i = 0; i < n; ++i) {
        out[i].deviceId = int64_t(1000) + i;
        out[i].point = gfx::Point {int32_t(i) * 7 + round, int32_t(i) * 13};
        out[i].time = int32_t(1700000000 + i);
        out[i].rough = (i & 1) != 0;
    }
    return out;
}

void BM_FriendsListPositions(benchmark::State& state)
{
    // The list is filled before the loop, so only applying the answer is timed. The same answer is
    // used in each iteration, so from the second one on it carries no new values.
    Parts parts(65535);
    const std::vector<friends::DevicePosition> answer = positions(65535, 1);
    for (auto _ : state)
        parts.list.onFriendsPositions(answer);
    state.SetItemsProcessed(int64_t(state.iterations()) * 65535);
}
BENCHMARK(BM_FriendsListPositions)->Unit(benchmark::kMillisecond);

// The peer: the same ids and places in a std::unordered_map of the same records.
void BM_UnorderedMapPositions(benchmark::State& state)
{
    std::unordered_map<int64_t, friends::FriendsPlace> places;
    // The map starts small and rehashes while it is filled below, all before the timed loop.
    places.reserve(16);
    for (uint32_t i = 0; i < 65535; ++i)
        places[int64_t(1000) + i];
    const std::vector<friends::DevicePosition> answer = positions(65535, 1);
    for (auto _ : state) {
        for (const friends::DevicePosition& p : answer) {
            // Looking up with find keeps an unknown id from adding an entry, which operator[]
            // would do.
            auto found = places.find(p.deviceId);
            if (found != places.end())
                found->second.setPosition(p.point, uint32_t(p.time), p.rough);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 65535);
}
BENCHMARK(BM_UnorderedMapPositions)->Unit(benchmark::kMillisecond);

// A paint takes a UserLookup and walks every device of 1,000 friends; meanwhile the session
// thread applies a position answer of one device and times how long it waits for the lock.
void BM_SessionWaitWhilePaintHoldsLookup(benchmark::State& state)
{
    Parts parts(1000);
    const std::vector<friends::DevicePosition> one = positions(1, 2);
    // Written here and read by the paint thread, which captures it and parts by reference. The
    // thread therefore has to be joined before this function returns.
    std::atomic<bool> stop {false};
    std::thread paint([&] {
        while (!stop) {
            // Declared inside the loop, so the reference is given up at the end of each turn and
            // the session thread gets a chance at the lock between two paints.
            friends::UserLookupRef lookup = parts.directory.lookup();
            uint32_t relation = 0;
            int64_t sum = 0;
            while (friends::LookupDevice device = lookup->nextDevice(&relation))
                sum += device.place()->point().x + device.displayName().length();
            benchmark::DoNotOptimize(sum);
        }
    });
    std::vector<double> waits;
    for (auto _ : state) {
        // The time taken covers the whole call, so it is the wait for the lock plus the work of
        // applying one position.
        const auto start = std::chrono::steady_clock::now();
        parts.list.onFriendsPositions(one);
        waits.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    // The flag has to be set before the join, since the paint loop has no other way to end.
    stop = true;
    paint.join();
    std::sort(waits.begin(), waits.end());
    if (!waits.empty()) {
        // The waits are sorted, so a rank is an index: of 2,000 waits the median is at 1000, the
        // 99th percentile at 1980 and the maximum at 1999. These counters are in milliseconds,
        // while the benchmark's own time is shown in microseconds.
        state.counters["wait_ms_median"] = waits[waits.size() / 2];
        state.counters["wait_ms_p99"] = waits[std::min(waits.size() - 1, waits.size() * 99 / 100)];
        state.counters["wait_ms_max"] = waits.back();
    }
}
// The fixed iteration count gives the percentiles the same number of samples in each run.
BENCHMARK(BM_SessionWaitWhilePaintHoldsLookup)->Unit(benchmark::kMicrosecond)->Iterations(2000);

}  // namespace
