/*
 * Carries the reports of GPS sources to the listeners subscribed to them, through channels kept by
 * source name. The post methods store a report in its channel under the lock and ask for one
 * message; onMessage then hands out what is pending. Listeners are called with the lock held and
 * may subscribe or unsubscribe from within a call, so while a delivery runs, emptied channels are
 * only marked and the sources they leave only noted for stopping. attach initialises the sources
 * and registers for messages, start connects channels to sources, and stop and detach undo both.
 */
#include "gps/GpsHub.h"

#include "gps/GpsFix.h"
#include "gps/GpsListener.h"
#include "gps/GpsSource.h"
#include "gps/SystemGpsSource.h"
#include "os/sys/Progress.h"
#include "os/core/ScopedLock.h"
#include "os/text/Translator.h"
#include "ui/Application.h"

#include <vector>

namespace {

// Forwards to the application object if there is one. Without it registration gives 0, which the
// hub takes as not registered, and messages are dropped.
class ApplicationPort : public GpsHub::MessagePort {
public:
    int32_t registerHandler(os::MessageHandler* handler) override
    {
        os::Application* application = os::Application::instance();
        return application ? application->registerHandler(handler) : 0;
    }
    void unregisterHandler(int32_t& id) override
    {
        if (os::Application* application = os::Application::instance())
            application->unregisterHandler(id);
        id = 0;
    }
    void postMessage(int32_t id, uintptr_t payload) override
    {
        if (os::Application* application = os::Application::instance())
            application->postMessage(id, payload);
    }
};

// Built on first use, which for a hub without its own port is inside the hub's constructor; the
// port is therefore destroyed after a static hub that uses it.
ApplicationPort& applicationPort()
{
    static ApplicationPort port;
    return port;
}

const os::Char* const systemSourceName = u"Operating system (GPS API)";

}

GpsHub& GpsHub::instance()
{
    static GpsHub hub;
    return hub;
}

GpsHub::GpsHub(MessagePort* port)
    : m_port(port ? port : &applicationPort())
{
    m_channels.reserve(10);
    addProvider(&systemGpsSourceProvider());
}

GpsHub::~GpsHub()
{
    os::ScopedLock lock(m_mutex);
    for (GpsChannel* channel : m_channels)
        delete channel;
    m_channels.resize(0);
}

uint32_t GpsHub::channelCount() const
{
    os::ScopedLock lock(m_mutex);
    uint32_t count = 0;
    for (const GpsChannel* channel : m_channels)
        count += channel->retired ? 0 : 1;
    return count;
}

void GpsHub::addProvider(GpsSourceProvider* provider)
{
    if (!provider)
        return;
    os::ScopedLock lock(m_mutex);
    // A provider listed twice would have its source initialised and searched twice.
    for (GpsSourceProvider* known : m_providers)
        if (known == provider)
            return;
    m_providers.push_back(provider);
}

void GpsHub::removeProvider(GpsSourceProvider* provider)
{
    os::ScopedLock lock(m_mutex);
    uint32_t index = 0;
    if (m_providers.indexOf(provider, index))
        m_providers.erase(index);
}

void GpsHub::attach()
{
    GpsSource* sources[enumerateLimit];
    uint32_t count = enumerateLimit;
    enumerateSources(sources, count);
    for (uint32_t i = 0; i < count; ++i)
        sources[i]->init();
    bool wake = false;
    {
        os::ScopedLock lock(m_mutex);
        if (m_messageId == 0)
            m_messageId = m_port->registerHandler(this);
        // Reports that arrived before the id was known get their wake-up now.
        bool queued = false;
        for (const GpsChannel* channel : m_channels)
            queued = queued || channel->statusPending || channel->satellitesPending || channel->hasQueuedFix();
        // needsWakeup marks a message as under way, so it is asked only when something is queued;
        // otherwise later reports would wait for a message that was not sent.
        wake = queued && needsWakeup();
    }
    if (wake)
        postWakeup();
}

void GpsHub::detach()
{
    // The sources have to be stopped before they are deinitialised below, and a running hub
    // delivers its last reports here, while the handler is still registered.
    stop();
    {
        os::ScopedLock lock(m_mutex);
        if (m_messageId != 0)
            m_port->unregisterHandler(m_messageId);
        m_messageId = 0;
    }
    GpsSource* sources[enumerateLimit];
    uint32_t count = enumerateLimit;
    enumerateSources(sources, count);
    for (uint32_t i = 0; i < count; ++i)
        sources[i]->deinit();
}

// On entry count is the room in the array, on return the number of sources written. Providers
// without a source take no room. The result is false when the array is full before the last
// provider was asked: with room for 2 and a third provider left, count is 2 and the answer false.
bool GpsHub::enumerateSources(GpsSource** sources, uint32_t& count)
{
    os::ScopedLock lock(m_mutex);
    const uint32_t room = count;
    count = 0;
    for (GpsSourceProvider* provider : m_providers) {
        if (count >= room)
            return false;
        if (GpsSource* source = provider->source())
            sources[count++] = source;
    }
    return true;
}

GpsSource* GpsHub::findSource(const os::String& name)
{
    // The empty name stands for the default source, which resolve handles before it comes here.
    if (name.isEmpty())
        return nullptr;
    GpsSource* sources[enumerateLimit];
    uint32_t count = enumerateLimit;
    enumerateSources(sources, count);
    for (uint32_t i = 0; i < count; ++i)
        if (sources[i]->name() == name)
            return sources[i];
    return nullptr;
}

// Prefers the system source, then the COM ports, then the first source in provider order whose
// kind is not 0, 3 or 4; null when nothing fits.
GpsSource* GpsHub::findDefaultSource()
{
    if (GpsSource* source = findSource(os::String(systemSourceName)))
        return source;
    if (GpsSource* source = findSource(os::String(u"COM ports")))
        return source;
    GpsSource* sources[enumerateLimit];
    uint32_t count = enumerateLimit;
    enumerateSources(sources, count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t kind = gpsSourceKind(sources[i]->name());
        if (kind != 0 && kind != 3 && kind != 4)
            return sources[i];
    }
    return nullptr;
}

GpsSource* GpsHub::resolve(const os::String& name)
{
    return name.isEmpty() ? m_defaultSource : findSource(name);
}

void GpsHub::start(GpsSource* defaultSource)
{
    os::ScopedLock lock(m_mutex);
    // While the hub runs, a second start changes nothing, not even the default source.
    if (m_running.load())
        return;
    m_running.store(true);
    m_defaultSource = defaultSource;
    for (uint32_t i = 0; i < m_channels.size(); ++i) {
        GpsChannel* channel = m_channels[i];
        if (channel->retired)
            continue;
        // resolve ends in enumerateSources, which takes m_mutex again while it is held here, so
        // the lock must be one that its owner can take repeatedly.
        channel->source = resolve(channel->name);
        if (channel->source)
            channel->source->start(this);
    }
}

void GpsHub::stop()
{
    // The sources are stopped without the lock: a host's location service may wait in its
    // stop for its own thread, which may be waiting for the lock to post a report.
    std::vector<GpsSource*> stopping;
    {
        os::ScopedLock lock(m_mutex);
        if (!m_running.load())
            return;
        // Cleared before the sources are stopped, so a channel added from now on does not start
        // its source.
        m_running.store(false);
        for (GpsChannel* channel : m_channels)
            if (channel->source)
                stopping.push_back(channel->source);
    }
    for (GpsSource* source : stopping)
        source->stop();
    {
        os::ScopedLock lock(m_mutex);
        // Until here the channels kept their sources, so reports sent while stopping were still
        // stored; later ones find no channel and are dropped.
        for (GpsChannel* channel : m_channels)
            channel->source = nullptr;
    }
    // Hands out those last reports directly instead of waiting for a message.
    deliverPending();
}

// Called with the lock held. Retired channels are passed over, so a name whose channel is about to
// go gets a new one.
GpsChannel* GpsHub::findChannel(const os::String& name) const
{
    for (GpsChannel* channel : m_channels)
        if (!channel->retired && channel->name == name)
            return channel;
    return nullptr;
}

GpsChannel* GpsHub::channelOf(const GpsListener* listener) const
{
    for (GpsChannel* channel : m_channels)
        if (!channel->retired && channel->indexOf(listener) >= 0)
            return channel;
    return nullptr;
}

GpsChannel* GpsHub::channelOfSource(const GpsSource* source) const
{
    for (GpsChannel* channel : m_channels)
        if (!channel->retired && channel->source == source)
            return channel;
    return nullptr;
}

void GpsHub::addListener(GpsListener* listener, const os::String& sourceName, uint32_t mask, bool notifyNow)
{
    if (!listener)
        return;
    // A listener already subscribed is moved, not added twice. While the hub runs, it first hears
    // from its old channel that the connection is gone.
    removeListener(listener);
    os::ScopedLock lock(m_mutex);
    GpsChannel* channel = findChannel(sourceName);
    if (!channel) {
        channel = new GpsChannel;
        channel->name = sourceName;
        channel->status = noConnectionText();
        channel->source = m_running.load() ? resolve(sourceName) : nullptr;
        m_channels.push_back(channel);
        // The channel is already listed with its source set, so a report posted from within start
        // finds it.
        if (channel->source)
            channel->source->start(this);
    }
    channel->listeners.push_back({listener, mask, m_nextSerial++});
    if (!notifyNow)
        return;
    listener->statusChanged(channel->status);
    // With fixes still queued the oldest is given, not lastFix, which is already the newest: for a
    // queue of A and B the listener gets A now, then A and B in the delivery, and time does not
    // run backwards. The mask is not consulted for this first call.
    listener->positionChanged(channel->hasQueuedFix() ? channel->queue[channel->queueHead].fix : channel->lastFix);
    channel->satellitesPending = false;
    listener->satellitesChanged(channel->satellites.data(), channel->satellites.size());
}

void GpsHub::removeListener(GpsListener* listener)
{
    GpsSource* stopping = nullptr;
    {
        os::ScopedLock lock(m_mutex);
        GpsChannel* channel = channelOf(listener);
        if (!channel)
            return;
        // Erased before the callbacks, so a subscription the listener makes from within one of
        // them is not removed along with the old one.
        channel->listeners.erase(uint32_t(channel->indexOf(listener)));
        if (m_running.load()) {
            // The listener would otherwise keep the last status, position and satellites of a
            // source it no longer hears.
            listener->statusChanged(noConnectionText());
            listener->positionChanged(GpsFix(GpsFix::NoPosition));
            listener->satellitesChanged(nullptr, 0);
        }
        // The callbacks above may have subscribed to this channel again.
        if (!channel->listeners.empty() || channel->retired)
            return;
        if (m_running.load() && channel->source) {
            // Stopped once the lock is let go (after the delivery that runs now, if any).
            if (m_deliveryDepth > 0)
                m_pendingStops.push_back(channel->source);
            else
                stopping = channel->source;
        }
        // Cleared before the channel may live on as retired, so that stop does not collect this
        // source again and its late reports find no channel.
        channel->source = nullptr;
        deleteChannel(channel);
    }
    if (stopping)
        stopping->stop();
}

void GpsHub::stopPendingSources()
{
    os::Vector<GpsSource*> stopping;
    {
        os::ScopedLock lock(m_mutex);
        // An inner delivery leaves the list to the outermost one.
        if (m_deliveryDepth > 0)
            return;
        // Taken over under the lock, which also empties the list, so each entry is stopped once;
        // the stops themselves run without the lock.
        stopping.swap(m_pendingStops);
    }
    for (GpsSource* source : stopping)
        source->stop();
}

void GpsHub::deleteChannel(GpsChannel* channel)
{
    // deliverChannel may hold a reference to this very channel, and erasing it would shift the
    // indexes of the walk.
    if (m_deliveryDepth > 0) {
        // A delivery walks the channels: the channel goes when the walk ends.
        channel->retired = true;
        return;
    }
    for (uint32_t i = 0; i < m_channels.size(); ++i)
        if (m_channels[i] == channel) {
            m_channels.erase(i);
            break;
        }
    delete channel;
}

void GpsHub::purgeRetiredChannels()
{
    // Runs backwards so that an erase moves only entries already looked at; with three channels it
    // visits 2, 1, 0, with none it does not start.
    for (uint32_t i = m_channels.size(); i-- > 0;)
        if (m_channels[i]->retired) {
            delete m_channels[i];
            m_channels.erase(i);
        }
}

// Called with the lock held. A true answer also records the message as pending, so the caller must
// follow it with postWakeup. Ten fixes arriving before a delivery thus cost one message: the first
// call says true, the other nine false. Without a registered handler nothing is recorded, and
// attach catches up.
bool GpsHub::needsWakeup()
{
    if (m_wakeupPending || m_messageId == 0)
        return false;
    m_wakeupPending = true;
    return true;
}

void GpsHub::postWakeup()
{
    m_port->postMessage(m_messageId, 0);
}

void GpsHub::postStatus(GpsSource* source, const os::String& text)
{
    bool wake = false;
    {
        os::ScopedLock lock(m_mutex);
        GpsChannel* channel = channelOfSource(source);
        if (!channel)
            return;
        // A newer text replaces one not yet delivered, whereas fixes queue up one by one.
        channel->status = text;
        channel->statusPending = true;
        wake = needsWakeup();
    }
    if (wake)
        postWakeup();
}

void GpsHub::postPosition(GpsSource* source, const GpsFix& fix, uint32_t mask)
{
    bool wake = false;
    {
        os::ScopedLock lock(m_mutex);
        GpsChannel* channel = channelOfSource(source);
        if (!channel)
            return;
        // Stays after the queue is emptied, for listeners that subscribe later and want to be
        // notified at once.
        channel->lastFix = fix;
        channel->queue.push_back({fix, mask});
        wake = needsWakeup();
    }
    if (wake)
        postWakeup();
}

void GpsHub::postSatellites(GpsSource* source, const GpsSatellite* satellites, uint32_t count)
{
    bool wake = false;
    {
        os::ScopedLock lock(m_mutex);
        GpsChannel* channel = channelOfSource(source);
        if (!channel)
            return;
        // Without an array there is nothing to copy: the report then empties the channel's list.
        if (!satellites)
            count = 0;
        channel->satellites.resize(0);
        channel->satellites.append(satellites, count);
        channel->satellitesPending = true;
        wake = needsWakeup();
    }
    if (wake)
        postWakeup();
}

int32_t GpsHub::onMessage(int32_t id, uintptr_t)
{
    // After detach m_messageId is 0; a message still under way then matches nothing, and neither
    // does one with id 0.
    if (id != 0 && id == m_messageId)
        deliverPending();
    return 0;
}

void GpsHub::deliverPending()
{
    {
        os::ScopedLock lock(m_mutex);
        // A counter and not a flag, since a listener may set off another delivery from within a
        // call; only the outermost one clears up.
        ++m_deliveryDepth;
        // Walks by index and reads the size anew each time, because a listener may add channels
        // during the walk.
        for (uint32_t i = 0; i < m_channels.size(); ++i)
            if (!m_channels[i]->retired)
                deliverChannel(*m_channels[i]);
        // Still under the lock: a report from another thread was either stored before the walk
        // began or waits for the lock and then posts a new message.
        m_wakeupPending = false;
        if (--m_deliveryDepth == 0)
            purgeRetiredChannels();
    }
    stopPendingSources();
}

void GpsHub::deliverChannel(GpsChannel& channel)
{
    // The walk goes over a copy of the subscriptions: a listener removed meanwhile gets no
    // further call, one added (or added again) waits for the next delivery.
    std::vector<GpsChannel::Subscription> walk(channel.listeners.begin(), channel.listeners.end());
    auto stillSubscribed = [&channel](const GpsChannel::Subscription& s) {
        if (channel.retired)
            return false;
        const int32_t at = channel.indexOf(s.listener);
        return at >= 0 && channel.listeners[uint32_t(at)].serial == s.serial;
    };
    if (channel.statusPending) {
        // Copied, so the text handed to the listeners stays the same if the channel's status
        // changes during the calls.
        const os::String status = channel.status;
        for (const GpsChannel::Subscription& s : walk)
            if (stillSubscribed(s))
                s.listener->statusChanged(status);
        channel.statusPending = false;
    }
    while (channel.hasQueuedFix()) {
        // Taken off the queue before the calls, so a delivery started by a listener goes on with
        // the next fix instead of repeating this one; the copy survives changes to the queue.
        const GpsChannel::QueuedFix entry = channel.queue[channel.queueHead++];
        // With three fixes queued the head goes 1, 2, 3; at 3 it meets the size, and both return
        // to 0 before the last fix is handed out.
        if (!channel.hasQueuedFix()) {
            channel.queue.resize(0);
            channel.queueHead = 0;
        }
        // A listener gets the fix only if the entry's mask has every bit of its own: a mask of 3
        // accepts 7 but not 2, and a mask of 0 accepts everything.
        for (const GpsChannel::Subscription& s : walk)
            if ((s.mask & entry.mask) == s.mask && stillSubscribed(s))
                s.listener->positionChanged(entry.fix);
    }
    if (channel.satellitesPending && !channel.listeners.empty()) {
        // Cleared before the calls, so a satellite report posted during them counts as pending
        // again.
        channel.satellitesPending = false;
        // A copy: a listener may replace the channel's records during the calls.
        std::vector<GpsSatellite> records(channel.satellites.begin(), channel.satellites.end());
        for (const GpsChannel::Subscription& s : walk)
            if (stillSubscribed(s))
                s.listener->satellitesChanged(records.data(), uint32_t(records.size()));
    }
}

bool GpsHub::searchReceivers(os::Progress* progress, GpsReceiverRecord& best, os::Vector<GpsReceiverRecord>* found,
    bool passThrough)
{
    best.kind = 0;
    best.port = -1;
    best.speed = 0;
    os::Vector<GpsSourceProvider*> providers;
    {
        os::ScopedLock lock(m_mutex);
        // The search works on a copy, so the lock is not held while receivers are being looked
        // for.
        providers = m_providers;
    }
    int32_t total = 0;
    // The weights add up to the range of the progress display; counter later advances by the same
    // weights.
    for (GpsSourceProvider* provider : providers)
        if (GpsSource* source = provider->source())
            total += int32_t(source->searchWeight());
    if (progress)
        progress->setRange(0, total);
    int32_t counter = 0;
    bool bestIsVirtual = true;
    os::Translator& translator = os::Translator::instance();
    for (GpsSourceProvider* provider : providers) {
        // After cancelling, best and found keep what the sources searched so far have given,
        // although the result is false.
        if (progress && progress->isCancelled())
            return false;
        GpsSource* source = provider->source();
        if (!source)
            continue;
        if (progress) {
            progress->setValue(counter);
            if (!source->isVirtual())
                progress->setText(os::String::format(u"%ls %ls", translator.translate(u"Find:"),
                    translator.translate(source->name().c_str())));
        }
        if (found) {
            GpsReceiverRecord record;
            os::Vector<GpsReceiverRecord> results;
            const bool isVirtual = source->isVirtual();
            if (!isVirtual) {
                if (!source->search(progress, record, counter, source->searchWeight(), &results, passThrough))
                    results.resize(0);
            } else {
                record.kind = gpsSourceKind(source->name());
            }
            // The first record whose kind is not 0 stays the best one; until then each record
            // replaces the last.
            if (best.kind == 0) {
                best = record;
                bestIsVirtual = isVirtual;
            }
            // A real source whose search failed or found nothing still leaves one entry, as a
            // virtual one does, so the list names every source that was asked.
            if (results.empty())
                results.push_back(record);
            for (GpsReceiverRecord& result : results) {
                result.sourceName = source->name();
                found->push_back(result);
            }
        }
        counter += int32_t(source->searchWeight());
    }
    // A best record from a virtual source does not count as a receiver found.
    return best.kind != 0 && !bestIsVirtual;
}
