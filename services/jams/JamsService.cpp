/*
 * Fetches the traffic jams of the open atlas, keeps them in two data sets and makes new data
 * current in one step. requestUpdate prepares the pending jam store and queues a request; the
 * answer arrives through onReply, onData and onFinished, which posts dataReadyMessage on success.
 * updateRoutingMap then hands the map records to the atlas, whose writes come back through a
 * TrafficJamView into the pending route store, and commits both sets. The refresh timer's state
 * decides whether a request may go out and what status reports. Where both locks are needed,
 * m_lock is taken before m_bufferLock.
 */
#include "services/jams/JamsService.h"

#include "services/cache/SessionClock.h"
#include "services/jams/ExchangeScheduler.h"
#include "services/jams/JamsChannelHandler.h"
#include "services/jams/OnlineDataView.h"
#include "services/session/ServicesSession.h"

#include "map/Map.h"
#include "os/core/Exception.h"
#include "os/io/FileSystem.h"
#include "os/io/MemoryInputStream.h"
#include "os/text/Translator.h"

namespace jams {

namespace {

os::String translatedText(const char16_t* text) { return os::Translator::instance().translate(text); }

// The traffic jams of one component map: the painter's and the router's reading side over
// the service's current stores, and the atlas's writing side (the map's records hand their
// values and path codes to the service's pending route store).
class TrafficJamView : public OnlineDataView {
public:
    TrafficJamView(JamsService& service, uint32_t mapIndex)
        : OnlineDataView(mapIndex)
        , m_service(service)
    {
    }

    os::SharedRef<cache::DataCacheStore> codes() override { return m_service.jamData().acquire(); }
    bool elementTime(uint32_t directedKey, uint32_t& time) override
    {
        return m_service.routeValue(mapIndex(), directedKey, time);
    }
    bool routeText(uint32_t directedKey, os::String& text) override
    {
        return m_service.routeText(mapIndex(), directedKey, text);
    }
    // Writes go to the pending route store while routeText and elementTime read the current one,
    // so a value written here can't be read back through a view until updateRoutingMap has
    // committed.
    bool setRouteText(uint32_t directedKey, const os::String& text) override
    {
        return m_service.setRouteText(mapIndex(), directedKey, text);
    }
    bool setValue(uint32_t directedKey, uint32_t value) override
    {
        return m_service.setRouteValue(mapIndex(), directedKey, value);
    }
    bool levelForRatio(int32_t a, int32_t b, uint8_t& level) override
    {
        return m_service.jamData().acquire()->levelForRatio(mapIndex(), a, b, level);
    }
    void forEachElement(const gfx::Rect& area, const ElementVisitor& visit, uint32_t) override
    {
        // The reference is held for the whole walk, so the item stays valid even if a commit makes
        // another store current meanwhile.
        os::SharedRef<cache::DataCacheStore> store = m_service.jamData().acquire();
        const cache::MapJamData* item = store->itemFor(mapIndex());
        if (!item || item->isEmpty())
            return;
        // The rectangle only decides whether the map is visited at all. Once it meets the area,
        // every element the item walks is passed on, so the visitor may get elements outside the
        // area.
        const gfx::Rect rect {item->rect[0], item->rect[1], item->rect[2], item->rect[3]};
        if (gfx::Rect::intersectsInclusive(rect, area))
            item->forEach(visit);
    }

    // Forwarded to the service.
    void start() override { m_service.start(); }
    void stop() override { m_service.stop(); }
    int32_t status() override { return m_service.status(); }
    uint32_t lastUpdate() override { return m_service.lastUpdate(); }
    void statusText(os::String& out) override { m_service.statusText(out); }
    void detailText(os::String& out) override { m_service.detailText(out); }
    void refresh() override { m_service.refresh(); }
    bool updateRoutingMap(Map& atlas) override { return m_service.updateRoutingMap(atlas); }
    uint32_t level() const override { return m_service.level(); }
    uint32_t kindBits() override { return m_service.kindBits(); }
    void forgetSession() override { m_service.forgetSession(); }

private:
    // Not owned: the service must outlive its views.
    JamsService& m_service;
};

}  // namespace

// Members are initialised in the order of their declaration, and the session file stands before
// the data sets. The comma expression loads it first, so that both expired calls see the stored
// time of the last exchange. Moving the file or the clock below the data sets in the header would
// break this.
JamsService::JamsService(const os::Path& cacheFolder, cache::StoreCounter& counter, session::ServicesSession& session,
                         JamsServiceHost& host, const cache::SessionClock& clock, ExchangeScheduler* scheduler)
    : m_cacheFolder(cacheFolder)
    , m_session(session)
    , m_host(host)
    , m_clock(clock)
    , m_scheduler(scheduler)
    , m_sessionFile(os::Path(cacheFolder, u"jam.session"), clock)
    , m_jamData(cacheFolder, u"jam", counter, true, (m_sessionFile.load(), expired(clock.tickCount())))
    , m_routeData(cacheFolder, u"route", counter, true, expired(clock.tickCount()))
    , m_timer(*this)
{
}

// Takes the channel handler, the producer and the listener back from the session, which would
// otherwise keep pointers into a destroyed object.
JamsService::~JamsService() { stop(); }

uint32_t JamsService::now() const { return m_clock.tickCount(); }

// The difference is unsigned, so it holds when the tick counter wraps: with a last exchange at
// 0xFFFFFF00 and a time of 100 the age is 356 ms. An age of exactly expiryMs is not yet expired.
bool JamsService::expired(uint32_t at) const
{
    // Without a last exchange the data are as old as can be.
    return m_sessionFile.lastActivity == 0 || at - m_sessionFile.lastActivity > expiryMs;
}

void JamsService::onTimer() { m_timer.tick(now()); }

// Gives null before start and after stop. Each call allocates a new view that the service keeps no
// record of.
OnlineDataLayer* JamsService::forMap(uint32_t mapIndex)
{
    if (!m_started)
        return nullptr;
    return new TrafficJamView(*this, mapIndex);
}

void JamsService::start()
{
    if (m_started)
        return;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_started = true;
        try {
            m_sessionFile.load();
        } catch (const os::Exception&) {
            // A session file that can't be read counts as no exchange at all: with a zero time
            // expired returns true, and both sets are reloaded as old.
            m_sessionFile.sessionId = 0;
            m_sessionFile.lastActivity = 0;
        }
        // The age is judged once for both sets, so that the jam codes and the route data can't
        // fall on different sides of the limit.
        const bool old = expired(now());
        m_jamData.reload(old);
        m_routeData.reload(old);
        m_stopEvent.reset();
    }
    if (m_jamData.acquire()->hasData())
        m_host.postMessage(jamsChangedMessage, 3);
    // The timer starts as not allowed; onConnectionChanged then moves it to requestNow if the
    // session permits connections. The requestUpdate further down checks this state, so it has to
    // be settled first.
    m_timer.setState(RefreshTimer::notAllowed, now());
    m_session.addListener(this);
    onConnectionChanged(m_session.connectionAllowed());
    m_handler.reset(new JamsChannelHandler(&m_session));
    m_producer.reset(new JamsChannelProducer(&m_session, m_host));
    // The handler gets its listener, and the producer its handler, before the session learns of
    // either, so the first packet already finds both connected.
    m_handler->setListener(this);
    m_producer->setReplyHandler(m_handler.get());
    m_session.setChannelHandler(m_handler.get(), 1);
    m_session.setChannelProducer(m_producer.get(), 1);
    requestUpdate(false);
    if (m_scheduler)
        m_scheduler->start(true, false);
}

void JamsService::stop()
{
    if (!m_started)
        return;
    // Cleared first, so that requestUpdate and forMap refuse from here on.
    m_started = false;
    if (m_handler) {
        // The listener goes first, then the decoding is cancelled and its target taken away,
        // because the pending store it writes into is dropped below.
        m_handler->setListener(nullptr);
        m_handler->cancel().store(true);
        m_handler->setTarget(nullptr);
    }
    // Set before m_lock is taken, since updateRoutingMap holds that lock while it applies records.
    // It checks the event again before committing, so a stop during the work leaves the pending
    // stores uncommitted, to be dropped here once the lock is free.
    m_stopEvent.set();
    // The session's registrations take the session lock: never while holding ours.
    m_session.setChannelHandler(nullptr, 1);
    m_session.setChannelProducer(nullptr, 1);
    m_session.removeListener(this);
    if (m_scheduler)
        m_scheduler->stop(true, false);
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_timer.setState(RefreshTimer::stopped, now());
        m_jamData.dropPending();
        m_routeData.dropPending();
        m_level = 0;
    }
    {
        std::lock_guard<std::mutex> guard(m_bufferLock);
        // The swap releases the memory, which clear would keep as capacity.
        std::vector<uint8_t>().swap(m_mapRecords);
    }
    // Destroyed only now that the session has been given null for channel 1.
    m_handler.reset();
    m_producer.reset();
}

bool JamsService::isEnabled() { return m_jamData.acquire()->hasData(); }

int32_t JamsService::status()
{
    const int32_t state = m_timer.state();
    switch (state) {
    case RefreshTimer::stopped:
        return 0;
    case RefreshTimer::notAllowed:
    case RefreshTimer::waiting: {
        // With no update under way the age alone decides. Data 12 minutes old, 720000 ms, are past
        // freshMs but within agingMs and give 3. Beyond 30 minutes the answer is 1, ten minutes
        // before expired starts to hold.
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        if (m_sessionFile.lastActivity == 0)
            return 1;
        const uint32_t age = now() - m_sessionFile.lastActivity;
        if (age <= freshMs)
            return 5;
        if (age <= agingMs)
            return 3;
        return 1;
    }
    default:
        return 4;
    }
}

uint32_t JamsService::lastUpdate()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_sessionFile.lastActivity;
}

void JamsService::statusText(os::String& out)
{
    switch (status()) {
    case 0:
        out = translatedText(u"Traffic jams information is not loaded.");
        break;
    case 1:
        out = translatedText(u"Traffic jams information is invalid.");
        break;
    case 3:
        out = translatedText(u"Traffic jams information is out of date.");
        break;
    case 4:
        out = translatedText(u"Updating traffic jams.");
        break;
    case 5:
        out = translatedText(u"Traffic jams information is up to date.");
        break;
    default:
        out = os::String();
        break;
    }
}

void JamsService::detailText(os::String& out)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    out = os::String();
    const os::String newline(u"\n");
    // Each line is added with its newline in front, so a text that isn't empty begins with one. A
    // level of 0, as after a stop or a change of maps, adds no line.
    if (m_level >= 1 && m_level <= 10) {
        const os::String phrase = os::Translator::instance().translatePlural(u"Traffic jams %d point",
                                                                             u"Traffic jams %d points", m_level);
        out = os::String::concat(os::String::concat(out, newline), os::String::format(phrase.c_str(), int32_t(m_level)));
    }
    if (!m_statusText.isEmpty())
        out = os::String::concat(os::String::concat(out, newline), m_statusText);
    // The session id is set by loading the file or by a commit, so this line is missing until an
    // exchange has been applied. Minutes are rounded down: 119 seconds show as 1.
    if (m_sessionFile.sessionId != 0) {
        const int32_t minutes = int32_t((now() - m_sessionFile.lastActivity) / 1000 / 60);
        out = os::String::concat(os::String::concat(out, newline),
                                 os::String::format(translatedText(u"Last updated %d min. ago").c_str(), minutes));
    }
}

void JamsService::refresh()
{
    // start queues a request of its own, but not as the user's, so a refresh that has to start the
    // service posts no notAllowedMessage.
    if (m_started)
        requestUpdate(true);
    else
        start();
}

void JamsService::setStatusText(const os::String& text)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_statusText = text;
}

void JamsService::requestUpdate(bool byUser)
{
    if (!m_started || !m_host.openAtlas())
        return;
    const int32_t state = m_timer.state();
    if (state == RefreshTimer::stopped || state == RefreshTimer::notAllowed) {
        // A refused request always leaves the status text; the message to the application is sent
        // only when the user asked.
        setStatusText(translatedText(u"User disabled connection."));
        if (byUser)
            m_host.postMessage(notAllowedMessage, 1);
        return;
    }
    m_timer.setState(RefreshTimer::updating, now());
    setStatusText(os::String());
    // The decoding is abandoned and loses its target before the pending store is changed below.
    // onReply clears the flag and sets the target again once the server answers with data to come.
    m_handler->cancel().store(true);
    m_handler->setTarget(nullptr);
    cache::DataCacheStore* pending;
    bool mapsChanged;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        pending = m_jamData.beginUpdate();
        int32_t x = 0;
        int32_t y = 0;
        m_host.requestPosition(x, y);
        pending->positionX = x;
        pending->positionY = y;
        pending->useDistance = true;
        uint32_t count = 0;
        MapInfoSource* maps = m_host.atlasMaps(count);
        mapsChanged = pending->syncWithAtlas(maps, maps ? count : 0);
        if (mapsChanged) {
            // The new choice of maps must become current with the data, even when the
            // server sends no codes for them.
            pending->modified = true;
            // Zeroes the last exchange, so the expired call below returns true and the request for
            // the new maps goes out as a full one.
            forgetSessionLocked();
            m_level = 0;
            std::lock_guard<std::mutex> bufferGuard(m_bufferLock);
            // Blocks of map records name their map by item index, and the indexes of the old
            // choice of maps no longer fit the store.
            std::vector<uint8_t>().swap(m_mapRecords);
        }
        m_producer->setFull(expired(now()));
    }
    // The producer makes the new request the handler's current one and wakes the session.
    m_producer->queueRequest(*pending, mapsChanged);
}

void JamsService::setRequestId(uint32_t id)
{
    if (m_handler)
        m_handler->setCurrentRequest(id);
}

bool JamsService::routeValue(uint32_t mapIndex, uint32_t id, uint32_t& value)
{
    return m_routeData.acquire()->value(mapIndex, id, value);
}

bool JamsService::setRouteValue(uint32_t mapIndex, uint32_t id, uint32_t value)
{
    cache::RouteDataStore* pending = m_routeData.beginUpdate();
    const bool stored = pending->setValue(mapIndex, id, value);
    // The flag is only ever raised here: a refused write after a stored one must not hide that the
    // store has changed.
    pending->modified = pending->modified || stored;
    return stored;
}

bool JamsService::routeText(uint32_t mapIndex, uint32_t id, os::String& text)
{
    return m_routeData.acquire()->text(mapIndex, id, text);
}

bool JamsService::setRouteText(uint32_t mapIndex, uint32_t id, const os::String& text)
{
    cache::RouteDataStore* pending = m_routeData.beginUpdate();
    const bool stored = pending->setText(mapIndex, id, text);
    pending->modified = pending->modified || stored;
    return stored;
}

bool JamsService::updateRoutingMap(Map& atlas)
{
    // Held from the first block to the commit, so that requestUpdate and onReply can't change the
    // pending stores in between. The lock is recursive, and the atlas may come back into the
    // service through the view.
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_stopEvent.isSet())
        return false;
    bool applied = false;
    {
        std::lock_guard<std::mutex> bufferGuard(m_bufferLock);
        cache::DataCacheStore* pending = m_jamData.pending();
        // Without a pending store the count is 0 and no block is applied, so the lambda never uses
        // a null store.
        const uint32_t items = pending ? pending->itemCount() : 0;
        bool first = true;
        // With two items, the bytes 1, 3, 0, 0, then three data bytes and 255 give one call, for
        // item 1 with a length of 3; the 255 ends the walk.
        walkMapRecords(m_mapRecords, items, [&](uint32_t index, const uint8_t* bytes, size_t length) {
            // The route update is begun at the first usable block, so an exchange without map
            // records doesn't mark the route store as modified.
            if (first) {
                m_routeData.beginUpdate()->modified = true;
                first = false;
            }
            const uint32_t mapIndex = pending->itemAt(index)->mapIndex;
            TrafficJamView writer(*this, mapIndex);
            os::MemoryInputStream stream(bytes, uint32_t(length));
            if (atlas.applyJams(mapIndex, &writer, &stream))
                applied = true;
        });
        // Emptied once applied, so that another call can't apply the same records twice.
        std::vector<uint8_t>().swap(m_mapRecords);
    }
    if (m_stopEvent.isSet())
        return applied;
    try {
        // The session file is written last: if a commit throws, the new session id is neither
        // taken over nor saved. The error becomes the status text, and the timer goes back to
        // waiting either way.
        m_jamData.commit();
        m_routeData.commit();
        m_sessionFile.sessionId = m_session.sessionId();
        m_sessionFile.save();
    } catch (const os::Exception& e) {
        m_statusText = e.message();
    }
    m_timer.setState(RefreshTimer::waiting, now());
    return applied;
}

uint32_t JamsService::level() const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_level;
}

// The caller holds m_lock. The file is removed as well, or the next start would load the forgotten
// session again.
void JamsService::forgetSessionLocked()
{
    m_sessionFile.sessionId = 0;
    m_sessionFile.lastActivity = 0;
    os::FileSystem::remove(m_sessionFile.path(), false);
}

void JamsService::forgetSession()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    forgetSessionLocked();
}

void JamsService::onReply(uint8_t code, uint8_t level)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_statusText = os::String();
    m_level = level;
    switch (code) {
    // Only the time is renewed: the data at hand count as fresh again, and no target is set, as
    // nothing is to be decoded.
    case 5:
        m_sessionFile.lastActivity = now();
        m_timer.setState(RefreshTimer::waiting, now());
        return;
    case 6: {
        cache::DataCacheStore* pending = m_jamData.beginUpdate();
        // Both pending stores are emptied and marked as modified, so that the commit replaces the
        // old data even if nothing follows. The case then goes on to open the jam store for
        // decoding.
        pending->clearEachItem();
        pending->modified = true;
        cache::RouteDataStore* routes = m_routeData.beginUpdate();
        routes->clear();
        routes->modified = true;
        [[fallthrough]];
    }
    case 0:
        if (m_handler) {
            // Undoes the cancel of requestUpdate before the target is handed over, or the new
            // decoding would be abandoned at once.
            m_handler->cancel().store(false);
            m_handler->setTarget(m_jamData.beginUpdate());
        }
        return;
    default:
        m_statusText = os::String::format(translatedText(u"Server returns error code %d").c_str(), int32_t(code));
        m_timer.setState(RefreshTimer::waiting, now());
        return;
    }
}

void JamsService::onFinished(uint32_t requestId, uint32_t result)
{
    // Taken away before dataReadyMessage is posted, because the worker may commit the pending
    // store as soon as that message is handled.
    if (m_handler)
        m_handler->setTarget(nullptr);
    // Failed requests are acknowledged too, with their result code.
    if (m_producer)
        m_producer->queueAcknowledgement(requestId, uint8_t(result));
    if (result == 0) {
        {
            std::lock_guard<std::recursive_mutex> guard(m_lock);
            m_sessionFile.lastActivity = now();
        }
        m_host.postMessage(dataReadyMessage, kindJams);
        return;
    }
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // What was decoded before the failure is thrown away. Forgetting the session zeroes the last
    // exchange, so the next request asks for full data.
    if (cache::DataCacheStore* pending = m_jamData.pending())
        pending->clearItems();
    forgetSessionLocked();
}

void JamsService::onData(std::vector<uint8_t>&& records)
{
    std::lock_guard<std::mutex> guard(m_bufferLock);
    m_mapRecords = std::move(records);
}

void JamsService::onSessionStarted()
{
    if (m_producer)
        m_producer->setFull(true);
}

// Also called by start to take over the session's present state. Permission only changes the
// timer's state here; the request itself comes from start or through requestUpdateFromTimer.
void JamsService::onConnectionChanged(bool allowed)
{
    if (!allowed) {
        setStatusText(translatedText(u"User disabled connection."));
        m_timer.setState(RefreshTimer::notAllowed, now());
    } else {
        m_timer.setState(RefreshTimer::requestNow, now());
    }
}

// Goes out as a message because the timer's state also changes on the session thread, in onReply.
void JamsService::refreshStateChanged() { m_host.postMessage(refreshStateMessage, 0); }

}
