#include "services/talks/TalkManager.h"

#include "ui/DataFolders.h"

#include "os/core/Exception.h"
#include "os/text/Translator.h"

#include <algorithm>

namespace talks {

namespace {

TalkManager* g_talkManager = nullptr;

constexpr uint32_t serviceOnline = 1;
constexpr uint32_t serviceOff = 2;
constexpr uint32_t userNameField = 0;

bool knownTransport(uint32_t transport)
{
    return transport == TalkKey::textMessage || transport == TalkKey::friendsService;
}

bool keyLess(const Talk* a, const Talk* b)
{
    return TalkKey::less(a->key(), b->key());
}

}  // namespace

TalkManager::TalkManager(DataFolders* folders, friends::FriendsService* service, TalkManagerHost* host)
    : m_service(service)
    , m_host(host)
    , m_alive(std::make_shared<TalkManager*>(this))
{
    if (folders)
        m_file = os::OwnedPtr<TalksFile>(new TalksFile(folders->gpsDataFolder()));
    load();
    if (m_service) {
        m_service->userDirectory().addListener(this);
        m_service->messages().addListener(this);
        m_service->friendsList().addListener(this);
        m_service->addListener(this);
    }
}

TalkManager::~TalkManager()
{
    if (m_service) {
        m_service->removeListener(this);
        m_service->friendsList().removeListener(this);
        m_service->messages().removeListener(this);
        m_service->userDirectory().removeListener(this);
    }
    *m_alive = nullptr;
    save();
    if (g_talkManager == this)
        g_talkManager = nullptr;
    for (Talk* talk : m_talks)
        delete talk;
}

TalkManager* TalkManager::current()
{
    return g_talkManager;
}

void TalkManager::setCurrent(TalkManager* manager)
{
    g_talkManager = manager;
}

friends::FriendsMessages* TalkManager::messages() const
{
    return m_service ? &m_service->messages() : nullptr;
}

void TalkManager::load()
{
    if (!m_file)
        return;
    TalksFile::Talks talks = m_file->load(messages());
    if (!m_file->loadProblem().isEmpty() && m_host)
        m_host->reportFileProblem(m_file->loadProblem());
    for (os::OwnedPtr<Talk>& talk : talks) {
        // A second entry for a key already read is dropped.
        if (findTalk(talk->key()))
            continue;
        insertTalk(std::move(talk));
    }
    recountUnread();
}

Talk* TalkManager::talkAt(uint32_t index) const
{
    return index < m_talks.size() ? m_talks[index] : nullptr;
}

Talk* TalkManager::findTalk(const TalkKey& key)
{
    if (!knownTransport(key.transport))
        return nullptr;
    Talk** found = std::lower_bound(m_talks.begin(), m_talks.end(), key,
                                    [](const Talk* talk, const TalkKey& k) { return TalkKey::less(talk->key(), k); });
    return found != m_talks.end() && (*found)->key().equals(key) ? *found : nullptr;
}

os::OwnedPtr<Talk> TalkManager::createTalk(const TalkKey& key, friends::FriendsMessages* messages)
{
    switch (key.transport) {
    case TalkKey::textMessage:
        return os::OwnedPtr<Talk>(new TextMessageTalk(key));
    case TalkKey::friendsService:
        return os::OwnedPtr<Talk>(new FriendsTalk(key, messages));
    default:
        return {};
    }
}

Talk* TalkManager::insertTalk(os::OwnedPtr<Talk> talk)
{
    Talk* raw = talk.get();
    if (!m_talks.push_back(raw))
        return nullptr;
    talk.release();
    sortTalks();
    return raw;
}

void TalkManager::sortTalks()
{
    std::stable_sort(m_talks.begin(), m_talks.end(), keyLess);
}

Talk* TalkManager::findOrCreateTalk(const TalkKey& key, const os::String& name)
{
    if (Talk* talk = findTalk(key))
        return talk;
    os::OwnedPtr<Talk> made = createTalk(key, messages());
    if (!made)
        return nullptr;
    if (!name.isEmpty()) {
        made->setDisplayName(name);
    } else if (key.transport == TalkKey::friendsService) {
        if (m_friendNames)
            made->setDisplayName(m_friendNames->userName(key.userId));
        if (made->storedName().isEmpty() && m_service) {
            friends::FriendsListViewRef view = m_service->friendsList().view();
            if (friends::FriendsUser* user = view->findUser(key.userId))
                made->setDisplayName(os::String::detachCopy(user->displayName()));
            view = nullptr;
            // The name arrives with the profile.
            if (made->storedName().isEmpty())
                m_service->userDirectory().requestProfile(key.userId);
        }
    }
    Talk* talk = insertTalk(std::move(made));
    changed();
    return talk;
}

void TalkManager::removeTalk(const TalkKey& key)
{
    Talk* talk = findTalk(key);
    if (!talk)
        return;
    for (uint32_t i = 0; i < m_talks.size(); ++i) {
        if (m_talks[i] == talk) {
            m_talks.erase(i);
            break;
        }
    }
    delete talk;
    recountUnread();
    changed();
}

bool TalkManager::talkSummary(const TalkKey& key, os::DateTime& lastTime, os::String& lastText,
                              uint32_t& unread) const
{
    Talk* talk = const_cast<TalkManager*>(this)->findTalk(key);
    if (!talk)
        return false;
    lastTime = talk->lastTime();
    lastText = talk->lastText();
    unread = talk->unreadCount();
    return true;
}

void TalkManager::markRead(const TalkKey& key, const std::vector<uint64_t>& messageIds)
{
    Talk* talk = findTalk(key);
    if (!talk)
        return;
    if (friends::FriendsMessages* component = messages())
        component->confirm(std::vector<int64_t>(messageIds.begin(), messageIds.end()));
    talk->markRead(messageIds);
    recountUnread();
    changed();
}

void TalkManager::addListener(TalkManagerListener* listener)
{
    if (listener && std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

void TalkManager::removeListener(TalkManagerListener* listener)
{
    for (uint32_t i = 0; i < m_listeners.size(); ++i) {
        if (m_listeners[i] == listener) {
            m_listeners.erase(i);
            return;
        }
    }
}

bool TalkManager::addWithNotices(Talk& talk, const std::vector<FriendsDataRecord>& records)
{
    talk.addMessages(records);
    bool queued = false;
    for (const FriendsDataRecord& record : records) {
        if (!record.isIncoming() || !record.isUnread())
            continue;
        NewMessageNoticeRef notice(new NewMessageNotice);
        notice->key = talk.key();
        notice->senderName = talk.displayName();
        notice->text = record.text;
        notice->hasPosition = record.hasPosition;
        notice->position = record.position;
        m_notices.push_back(notice);
        queued = true;
    }
    return queued;
}

void TalkManager::receiveTextMessage(const os::String& number, const os::String& name, const FriendsDataRecord& record)
{
    Talk* talk = findOrCreateTalk(TalkKey::ofPhone(number), os::String());
    if (!talk)
        return;
    if (!name.isEmpty())
        talk->setDisplayName(name);
    const bool queued = addWithNotices(*talk, {record});
    recountUnread();
    post(TalkManagerHost::talksChanged);
    if (queued) {
        post(TalkManagerHost::newTalkMessage);
        if (m_host)
            m_host->fireSmsVoiceEvent(false);
    }
    changed();
}

void TalkManager::messagesReceived(const std::vector<friends::MessageItem>& items)
{
    if (items.empty())
        return;
    bool queued = false;
    size_t start = 0;
    // Runs of consecutive messages of one peer go to the peer's talk together.
    while (start < items.size()) {
        const uint32_t peer = items[start].peerUserId;
        size_t end = start;
        std::vector<FriendsDataRecord> run;
        while (end < items.size() && items[end].peerUserId == peer)
            run.push_back(items[end++].record);
        if (Talk* talk = findOrCreateTalk(TalkKey::ofFriend(peer), os::String()))
            queued = addWithNotices(*talk, run) || queued;
        start = end;
    }
    recountUnread();
    post(TalkManagerHost::talksChanged);
    if (queued) {
        post(TalkManagerHost::newTalkMessage);
        if (m_host)
            m_host->fireSmsVoiceEvent(true);
    }
    changed();
}

void TalkManager::sendResult(uint32_t userId, uint32_t requestId, uint32_t status, int64_t messageId,
                             uint32_t serverTime)
{
    Talk* talk = findTalk(TalkKey::ofFriend(userId));
    if (!talk)
        return;
    FriendsDataRecord record;
    if (!talk->applySendResult(status == 0, int32_t(requestId), uint64_t(messageId), os::DateTime(int64_t(serverTime)),
                               record))
        return;
    const os::Vector<TalkManagerListener*> listeners = m_listeners;
    for (TalkManagerListener* listener : listeners)
        listener->onMessageStatus(int32_t(requestId), record);
    recountUnread();
    changed();
}

void TalkManager::profileReceived(uint32_t userId, const friends::ProfileFieldTable& fields)
{
    Talk* talk = findTalk(TalkKey::ofFriend(userId));
    if (!talk)
        return;
    talk->setDisplayName(os::String::detachCopy(fields.field(userNameField).text));
    post(TalkManagerHost::talksChanged);
    changed();
}

void TalkManager::friendsChanged()
{
    if (!m_service)
        return;
    friends::FriendsListViewRef view = m_service->friendsList().view();
    for (Talk* talk : m_talks) {
        if (talk->key().transport != TalkKey::friendsService)
            continue;
        if (friends::FriendsUser* user = view->findUser(talk->key().userId))
            talk->setDisplayName(os::String::detachCopy(user->displayName()));
    }
}

void TalkManager::stateChanged(uint32_t state)
{
    if (state != serviceOff)
        return;
    for (Talk* talk : m_talks)
        talk->resetHistory();
}

void TalkManager::recountUnread()
{
    uint32_t total = 0;
    for (const Talk* talk : m_talks)
        total += talk->unreadCount();
    m_unread = total;
}

NewMessageNoticeRef TalkManager::takeNotification()
{
    if (m_notices.empty())
        return {};
    NewMessageNoticeRef notice = m_notices.front();
    m_notices.pop_front();
    return notice;
}

void TalkManager::clearNotifications()
{
    m_notices.clear();
}

void TalkManager::dropNotifications(const TalkKey& key)
{
    m_notices.erase(std::remove_if(m_notices.begin(), m_notices.end(),
                                   [&](const NewMessageNoticeRef& notice) { return notice->key.equals(key); }),
                    m_notices.end());
}

bool TalkManager::canSend(int32_t transport) const
{
    const bool online = m_service && m_service->state() == serviceOnline;
    switch (transport) {
    case -1:
    case int32_t(TalkKey::textMessage):
        // The host's phone can always take a text message.
        return true;
    case int32_t(TalkKey::friendsService):
        return online;
    default:
        return false;
    }
}

bool TalkManager::canReceive(int32_t transport) const
{
    const bool online = m_service && m_service->state() == serviceOnline;
    switch (transport) {
    case -1:
    case int32_t(TalkKey::friendsService):
        return online;
    default:
        // No incoming text-message source on this platform.
        return false;
    }
}

void TalkManager::post(int32_t id)
{
    if (m_host)
        m_host->postMessage(id);
}

void TalkManager::changed()
{
    if (!m_host || !m_file || m_saveDue)
        return;
    m_saveDue = true;
    std::weak_ptr<TalkManager*> alive = m_alive;
    m_host->runLater(saveDelayMs, [alive] {
        std::shared_ptr<TalkManager*> manager = alive.lock();
        if (manager && *manager) {
            (*manager)->m_saveDue = false;
            (*manager)->save();
        }
    });
}

bool TalkManager::save()
{
    if (!m_file)
        return true;
    std::vector<const Talk*> talks(m_talks.begin(), m_talks.end());
    try {
        m_file->save(talks);
    } catch (const os::Exception&) {
        if (m_host && !m_saveFailureReported) {
            m_saveFailureReported = true;
            m_host->reportSaveFailure(os::Translator::instance().translate(u"The talks could not be saved."));
        }
        return false;
    }
    m_saveFailureReported = false;
    return true;
}

}
