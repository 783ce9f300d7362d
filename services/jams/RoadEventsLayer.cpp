/*
 * Holds the user's marks in two memory data sets: codes per road element, and the values and route
 * texts that the maps write back through a UserJamView. beginUserJams empties both and prepares
 * pending codes, markUserJam fills them in, and updateRoutingMap commits them and offers them to
 * the atlas. Reads go to the acquired current data and writes to the pending data, so a mark shows
 * only after a commit.
 */
#include "services/jams/RoadEventsLayer.h"

#include "services/cache/SessionClock.h"
#include "services/jams/JamsService.h"
#include "services/jams/OnlineDataView.h"

#include "map/Map.h"
#include "map/atlas/MapObjectId.h"

namespace jams {

namespace {

// The user's jams on one component map.
class UserJamView : public OnlineDataView {
public:
    UserJamView(RoadEventsLayer& layer, uint32_t mapIndex, uint32_t lastApplied)
        : OnlineDataView(mapIndex)
        , m_layer(layer)
        , m_lastApplied(lastApplied)
    {
    }

    os::SharedRef<cache::DataCacheStore> codes() override { return m_layer.codes().acquire(); }
    bool elementTime(uint32_t directedKey, uint32_t& time) override
    {
        return m_layer.values().acquire()->value(mapIndex(), directedKey, time);
    }
    bool routeText(uint32_t directedKey, os::String& text) override
    {
        return m_layer.values().acquire()->text(mapIndex(), directedKey, text);
    }
    bool setRouteText(uint32_t directedKey, const os::String& text) override
    {
        cache::RouteDataStore* pending = m_layer.values().beginUpdate();
        const bool stored = pending->setText(mapIndex(), directedKey, text);
        // The flag is only raised here, so a write that stores nothing does not erase the note of
        // an earlier one that did.
        pending->modified = pending->modified || stored;
        return stored;
    }
    bool setValue(uint32_t directedKey, uint32_t value) override
    {
        cache::RouteDataStore* pending = m_layer.values().beginUpdate();
        const bool stored = pending->setValue(mapIndex(), directedKey, value);
        pending->modified = pending->modified || stored;
        return stored;
    }
    int32_t status() override { return 5; }
    uint32_t lastUpdate() override { return m_lastApplied; }
    uint32_t kindBits() override { return kindUserJams; }
    void forEachElement(const gfx::Rect&, const ElementVisitor& visit, uint32_t kindFlags) override
    {
        // The rectangle is not used as a filter; only the kind flags decide whether the map's item
        // is visited.
        if (!(kindFlags & kindUserJams))
            return;
        // The item points into the store, so this reference has to live until the visit ends.
        os::SharedRef<cache::DataCacheStore> store = m_layer.codes().acquire();
        if (const cache::MapJamData* item = store->itemFor(mapIndex()))
            item->forEach(visit);
    }

private:
    RoadEventsLayer& m_layer;
    uint32_t m_lastApplied;
};

}  // namespace

RoadEventsLayer::RoadEventsLayer(JamsServiceHost& host, const cache::SessionClock& clock)
    : m_host(host)
    , m_clock(clock)
    , m_codes(os::Path(), false, false)
    , m_values(os::Path(), false, false)
{
}

RoadEventsLayer::~RoadEventsLayer() = default;

void RoadEventsLayer::beginUserJams()
{
    // Clearing comes first because it drops pending data; after beginUpdate it would throw away
    // the set being built.
    clearUserJams();
    cache::DataCacheStore* pending = m_codes.beginUpdate();
    int32_t x = 0;
    int32_t y = 0;
    m_host.requestPosition(x, y);
    pending->positionX = x;
    pending->positionY = y;
    pending->useDistance = true;
    uint32_t count = 0;
    MapInfoSource* maps = m_host.atlasMaps(count);
    // Without a map list the count is forced to 0, so a null pointer is not paired with a nonzero
    // count.
    pending->syncWithAtlas(maps, maps ? count : 0);
}

void RoadEventsLayer::markUserJam(uint32_t objectId, uint8_t code)
{
    if (objectId == MapObjectId::none)
        return;
    uint32_t mapIndex = 0;
    const uint32_t element = MapObjectId::split(objectId, mapIndex);
    cache::DataCacheStore* pending = m_codes.beginUpdate();
    // A map that has no item in the pending codes is passed over, and the mark is lost without a
    // report.
    if (cache::MapJamData* item = pending->itemFor(mapIndex)) {
        item->setCode(element, code);
        pending->modified = true;
    }
}

void RoadEventsLayer::clearUserJams()
{
    // Pending data goes from both sets, or a later commit could publish marks or values from
    // before the clear.
    m_codes.dropPending();
    m_values.dropPending();
    m_codes.reload(true);
    m_values.reload(true);
}

bool RoadEventsLayer::applyToOpenAtlas()
{
    Map* atlas = m_host.openAtlas();
    return atlas && updateRoutingMap(*atlas);
}

OnlineDataLayer* RoadEventsLayer::forMap(uint32_t mapIndex)
{
    // The view refers back to this layer and must not outlive it. Its lastUpdate is fixed here and
    // does not follow later applies.
    return new UserJamView(*this, mapIndex, m_lastApplied.load());
}

bool RoadEventsLayer::isEnabled() { return m_codes.acquire()->hasData(); }

bool RoadEventsLayer::updateRoutingMap(Map& atlas)
{
    // The view given to applyJams reads the codes through acquire, so the marks have to be
    // committed before the loop.
    m_codes.commit();
    bool applied = false;
    {
        os::SharedRef<cache::DataCacheStore> current = m_codes.acquire();
        for (uint32_t i = 0; i < current->itemCount() && !applied; ++i) {
            const uint32_t mapIndex = current->itemAt(i)->mapIndex;
            UserJamView view(*this, mapIndex, m_lastApplied.load());
            applied = atlas.applyJams(mapIndex, &view, nullptr) != 0;
        }
    }
    // The maps write into the pending values during applyJams, so this commit follows the loop. It
    // and the new time stamp happen even when no map took the marks.
    m_values.commit();
    m_lastApplied.store(m_clock.tickCount());
    return applied;
}

}
