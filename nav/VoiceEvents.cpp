/*
 * Turns requests to speak into named samples and plays them one after another on a sound thread. A
 * fired request enters a locked list, where it may join or displace queued ones, and the wake
 * callback then runs. On the sound thread, speakPass loops over nextEvent, which hands out the
 * rest of the current chain before it takes the most urgent request and has it build a new one.
 * Requests and events are singly linked raw pointers, owned by the queue while they hang in it and
 * by the taker afterwards.
 */
#include "nav/VoiceEvents.h"

#include "nav/SamplePlayer.h"
#include "os/sys/Event.h"

#include <cstdio>

namespace {

class QueueLock {
public:
    explicit QueueLock(os::Mutex& m)
        : m_mutex(m)
    {
        m_mutex.lock();
    }
    ~QueueLock() { m_mutex.unlock(); }
    QueueLock(const QueueLock&) = delete;
    QueueLock& operator=(const QueueLock&) = delete;

private:
    os::Mutex& m_mutex;
};

// Widens each byte to one UTF-16 unit without decoding, so the text must be 7-bit ASCII.
os::String ascii(const char* text)
{
    std::u16string s;
    for (const char* p = text; *p; ++p)
        s += char16_t(*p);
    return os::String(s.c_str());
}

}  // namespace

// VoiceEvent

VoiceEvent::VoiceEvent(const os::String& name_, uint32_t kind_, uint32_t duration_, VoiceEvent* following)
    : name(name_)
    , kind(kind_)
    , next(following)
    , duration(duration_)
{
    // A following event's duration already covers its own tail, so adding it once gives the whole
    // rest: 300 ms before a chain of 700 ms makes 1000.
    if (following) {
        duration += following->duration;
        following->startsChain = false;
    }
}

void VoiceEvent::append(VoiceEvent* head, VoiceEvent* event)
{
    if (!head || !event)
        return;
    VoiceEvent* last = head;
    for (VoiceEvent* e = head;; e = e->next) {
        // The event's duration is added to each predecessor. With samples of 300 and 200 ms the
        // chain reads 500, 200; after appending 400 it reads 900, 600, 400.
        e->duration += event->duration;
        last = e;
        if (!e->next)
            break;
    }
    last->next = event;
    event->startsChain = false;
}

void VoiceEvent::deleteChain(VoiceEvent* head)
{
    // An event does not delete its successor, so a chain has to be freed here. The link is read
    // before the delete; a null head does nothing.
    while (head) {
        VoiceEvent* next = head->next;
        delete head;
        head = next;
    }
}

// An unknown payload gives an empty name, which buildEvents turns into no event at all.
os::String gpsStateSoundName(uint32_t payload)
{
    switch (payload) {
    case 0: return ascii("GPSMissing");
    case 1: return ascii("GPSPoor");
    case 2: return ascii("GPSConnected");
    default: return os::String();
    }
}

os::String routeSoundName(uint32_t payload)
{
    switch (payload) {
    case 0: return ascii("RouteOut");
    case 1: return ascii("RouteCalculated");
    case 2: return ascii("RouteViaPoint");
    case 3: return ascii("RouteEnd");
    default: return os::String();
    }
}

// VoiceEventSource

VoiceEventSource::VoiceEventSource(uint32_t kind_, uint32_t priority_, uint32_t payload_)
    : kind(kind_)
    , priority(priority_)
    , payload(payload_)
{
}

bool VoiceEventSource::joinQueued(VoiceEventSource&) { return false; }

bool VoiceEventSource::replaces(const VoiceEventSource& queued) const
{
    return kind != guidanceKind && queued.kind == kind;
}

VoiceEvent* VoiceEventSource::buildEvents(VoiceRules& rules)
{
    os::String name;
    switch (kind) {
    case gpsStateKind: name = gpsStateSoundName(payload); break;
    case proximityKind: {
        char text[24];
        // The mask keeps the number to four hex digits, so the text is 15 characters and fits the
        // buffer: payload 0x1A gives "Proximity0x001A". A pack without that sound falls back to
        // the general one below.
        std::snprintf(text, sizeof(text), "Proximity0x%04X", payload & 0xFFFF);
        name = ascii(text);
        if (!rules.knowsSound(name))
            name = ascii("Proximity");
        break;
    }
    case routeKind: name = routeSoundName(payload); break;
    case textMessageKind: name = ascii("SMS"); break;
    case friendsKind: name = ascii(payload == 1 ? "SMS" : "Friends"); break;
    default: break;
    }
    // Kinds without a case above, such as roadWarningKind, end here too. Null means there is
    // nothing to speak, and the caller still owns the request.
    if (name.isEmpty())
        return nullptr;
    return new VoiceEvent(name, kind, rules.sampleDuration(name));
}

// GuidanceVoiceRequest

GuidanceVoiceRequest::GuidanceVoiceRequest(uint32_t priority_, uint32_t payload_)
    : VoiceEventSource(guidanceKind, priority_, payload_)
{
}

GuidanceVoiceRequest::~GuidanceVoiceRequest()
{
    // The joined requests belong to the one they joined.
    while (linked) {
        // Each joined request is cut off before its delete, so its own destructor finds nothing
        // linked. The chain is thus freed in a loop, without nested destructor calls.
        GuidanceVoiceRequest* next = linked->linked;
        linked->linked = nullptr;
        delete linked;
        linked = next;
    }
}

// Called on the newcomer, with the queued request as argument. On success the queued one owns the
// newcomer, which must not be queued separately as well.
bool GuidanceVoiceRequest::joinQueued(VoiceEventSource& queued)
{
    if (queued.kind != guidanceKind)
        return false;
    // The cast relies on every request of guidanceKind being a GuidanceVoiceRequest.
    auto& first = static_cast<GuidanceVoiceRequest&>(queued);
    GuidanceVoiceRequest* last = first.m_last ? first.m_last : &first;
    last->linked = this;
    // The former last one, or the first itself when nothing had joined, now has a successor. After
    // two joins the states read 2, 2, 4.
    last->linkState = linkedBefore;
    linkState = linkedLast;
    // A request that arrives with prompts linked behind it brings them along.
    GuidanceVoiceRequest* tail = this;
    while (tail->linked)
        tail = tail->linked;
    first.m_last = tail;
    // Only the first request keeps the tally and the tail pointer, so the newcomer hands over its
    // own and is reset. With 2 joined and a newcomer that counts 1, the total becomes 2 + 1 + 1 =
    // 4.
    first.m_joined += m_joined;
    m_last = nullptr;
    m_joined = 0;
    for (++first.m_joined; first.m_joined > VoiceQueue::capacity;) {
        // Guidance cannot grow one request for ever: the oldest joined one goes.
        GuidanceVoiceRequest* oldest = first.linked;
        first.linked = oldest->linked;
        // Without this cut the destructor would delete all the later prompts along with the oldest
        // one.
        oldest->linked = nullptr;
        delete oldest;
        --first.m_joined;
    }
    return true;
}

VoiceEvent* GuidanceVoiceRequest::buildEvents(VoiceRules& rules)
{
    // The rules get the first request itself and can reach the joined ones through linked.
    return rules.hasVoicePack() ? rules.guidanceEvents(*this) : nullptr;
}

// VoiceQueue

class VoiceQueue::SoundThread final : public os::PeriodicThread {
public:
    explicit SoundThread(VoiceQueue& queue)
        : m_queue(queue)
    {
        // No periodic passes are wanted; a pass is asked for through wakeUp.
        setPeriod(os::infinite);
    }
    // The stop belongs in this destructor: tick is overridden here and must not be called once
    // this part of the object is gone.
    ~SoundThread() override { stop(); }
    void wakeUp() { wake(); }

protected:
    void tick() override { m_queue.speakPass(); }

private:
    VoiceQueue& m_queue;
};

VoiceQueue::VoiceQueue(VoiceRules& rules, SampleOutput& output, std::function<void()> wake)
    : m_rules(rules)
    , m_output(output)
    , m_wake(std::move(wake))
{
}

VoiceQueue::~VoiceQueue()
{
    // The thread goes first because its pass takes from both lists freed below.
    stopThread();
    clearQueued();
    clearReady();
}

// Ownership passes to the queue in every case: a request refused because of muting is deleted
// here, so the caller must not use the pointer afterwards.
void VoiceQueue::fire(VoiceEventSource* request, bool force)
{
    if (!request)
        return;
    if (!force && m_control && m_control->isMuted()) {
        delete request;
        return;
    }
    request->forced = force;
    request->next = nullptr;
    QueueLock lock(m_lock);
    bool joined = false;
    // The walk holds the address of the link rather than the element, so removing the head needs
    // no special case. After a removal the link already names the next element and must not be
    // advanced.
    for (VoiceEventSource** link = &m_head; *link;) {
        VoiceEventSource* queued = *link;
        if (request->joinQueued(*queued)) {
            // The request is not touched again after a join, since trimming the joined prompts may
            // have deleted it.
            joined = true;
            break;
        }
        if (request->replaces(*queued)) {
            *link = queued->next;
            delete queued;
            --m_count;
            continue;
        }
        link = &queued->next;
    }
    if (!joined) {
        if (m_count >= capacity) {
            // The oldest unforced request of the lowest priority (the largest number) goes;
            // when every request is forced, the oldest of the lowest priority.
            VoiceEventSource** victim = nullptr;
            // The first pass considers unforced requests only. The strict comparison keeps the
            // oldest among equals: of unforced priorities 1, 3, 3 the first 3 goes. The newcomer
            // takes no part and enters even when its own priority is the lowest.
            for (int pass = 0; pass < 2 && !victim; ++pass)
                for (VoiceEventSource** link = &m_head; *link; link = &(*link)->next)
                    if ((pass == 1 || !(*link)->forced) && (!victim || (*link)->priority > (*victim)->priority))
                        victim = link;
            if (victim) {
                VoiceEventSource* dropped = *victim;
                *victim = dropped->next;
                delete dropped;
                --m_count;
            }
        }
        VoiceEventSource** tail = &m_head;
        while (*tail)
            tail = &(*tail)->next;
        *tail = request;
        ++m_count;
    }
    // The lock is still held here, so the callback must not wait for a thread that needs this
    // queue.
    if (m_wake)
        m_wake();
}

// Affects waiting requests only; events already built from that kind stay in the ready chain. A
// removed guidance request takes its joined prompts with it.
void VoiceQueue::removeQueued(uint32_t kind)
{
    QueueLock lock(m_lock);
    for (VoiceEventSource** link = &m_head; *link;) {
        if ((*link)->kind == kind) {
            VoiceEventSource* gone = *link;
            *link = gone->next;
            delete gone;
            --m_count;
        } else {
            link = &(*link)->next;
        }
    }
}

void VoiceQueue::clearQueued()
{
    QueueLock lock(m_lock);
    while (m_head) {
        VoiceEventSource* gone = m_head;
        m_head = gone->next;
        delete gone;
    }
    m_count = 0;
}

// An event that speakPass has already taken is in neither list, so its sample plays on.
void VoiceQueue::clearSpeech()
{
    clearQueued();
    clearReady();
}

void VoiceQueue::clearReady()
{
    QueueLock lock(m_lock);
    VoiceEvent::deleteChain(m_ready);
    m_ready = nullptr;
}

uint32_t VoiceQueue::queuedCount()
{
    QueueLock lock(m_lock);
    return m_count;
}

VoiceEventSource* VoiceQueue::takeNextRequest()
{
    QueueLock lock(m_lock);
    VoiceEventSource** best = nullptr;
    // A smaller number is more urgent, and the strict comparison leaves equals in order of
    // arrival: from priorities 3, 1, 2, 1 the first 1 is taken.
    for (VoiceEventSource** link = &m_head; *link; link = &(*link)->next)
        if (!best || (*link)->priority < (*best)->priority)
            best = link;
    if (!best)
        return nullptr;
    VoiceEventSource* taken = *best;
    *best = taken->next;
    taken->next = nullptr;
    --m_count;
    return taken;
}

VoiceEvent* VoiceQueue::nextEvent()
{
    // Without a voice pack the requests wait.
    if (!m_rules.hasVoicePack())
        return nullptr;
    {
        QueueLock lock(m_lock);
        // The rest of a started chain comes before the queue, so even a more urgent request waits
        // until the current prompt has been handed out.
        if (m_ready) {
            VoiceEvent* head = m_ready;
            m_ready = head->next;
            head->next = nullptr;
            return head;
        }
    }
    VoiceEventSource* request = takeNextRequest();
    if (!request)
        return nullptr;
    // Events are built without the lock, so other threads can fire while the rules work.
    VoiceEvent* head = request->buildEvents(m_rules);
    delete request;
    if (!head)
        return nullptr;
    QueueLock lock(m_lock);
    VoiceEvent::deleteChain(m_ready);
    // The head leaves alone and the rest waits for later calls: of A, B, C the caller gets A, and
    // B, C become the ready chain. Clearing next lets the caller delete just its own event.
    m_ready = head->next;
    head->next = nullptr;
    return head;
}

void VoiceQueue::speakPass()
{
    // No phone call can be in progress on this platform, so the pass never stops for one.
    while (VoiceEvent* e = nextEvent()) {
        // The figure runs to the end of the chain: for samples of 300 and 400 ms it shows 700,
        // then 400. Relaxed order is enough because no other data is published through it.
        m_currentDuration.store(e->duration, std::memory_order_relaxed);
        const os::String file = m_rules.sampleFile(e->name);
        // An event without a sample file is passed over in silence, and the chain goes on with the
        // next one.
        if (!file.isEmpty())
            m_output.playFile(file);
        delete e;
    }
    m_currentDuration.store(0, std::memory_order_relaxed);
}

void VoiceQueue::startThread()
{
    // The thread object is made on first use and kept by stopThread, so a later start reuses it.
    if (!m_thread)
        m_thread.reset(new SoundThread(*this));
    m_thread->startAndWait(true, 0.5f);
}

void VoiceQueue::stopThread()
{
    if (m_thread)
        m_thread->stop();
}

void VoiceQueue::wakeSoundThread()
{
    // Before the first startThread this does nothing, and the requests stay queued.
    if (m_thread)
        m_thread->wakeUp();
}

// DeviceSampleOutput

void DeviceSampleOutput::playFile(const os::String& file)
{
    SamplePlayer player(file, m_device);
    player.play();
}
