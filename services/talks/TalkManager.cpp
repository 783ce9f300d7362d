#include "services/talks/TalkManager.h"

#include <algorithm>

namespace talks {

namespace {

TalkManager* g_talkManager = nullptr;

bool knownTransport(uint32_t transport)
{
    return transport == TalkKey::textMessage || transport == TalkKey::friendsService;
}

}  // namespace

TalkManager::~TalkManager()
{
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

Talk* TalkManager::findTalk(const TalkKey& key)
{
    if (!knownTransport(key.transport))
        return nullptr;
    Talk** found = std::lower_bound(m_talks.begin(), m_talks.end(), key,
                                    [](const Talk* talk, const TalkKey& k) { return TalkKey::less(talk->key(), k); });
    return found != m_talks.end() && (*found)->key().equals(key) ? *found : nullptr;
}

Talk* TalkManager::findOrCreateTalk(const TalkKey& key, const os::String& name)
{
    if (Talk* talk = findTalk(key))
        return talk;
    Talk* talk = createTalk(key, m_messages);
    if (!talk)
        return nullptr;
    if (!name.isEmpty())
        talk->setDisplayName(name);
    else if (key.transport == TalkKey::friendsService && m_friendNames)
        talk->setDisplayName(m_friendNames->userName(key.userId));
    if (!m_talks.push_back(talk)) {
        delete talk;
        return nullptr;
    }
    std::stable_sort(m_talks.begin(), m_talks.end(),
                     [](const Talk* a, const Talk* b) { return TalkKey::less(a->key(), b->key()); });
    for (uint32_t i = 0; i < m_listeners.size(); ++i)
        m_listeners[i]->onTalkChanged(*talk);
    return talk;
}

Talk* TalkManager::createTalk(const TalkKey& key, friends::FriendsMessages* messages)
{
    switch (key.transport) {
    case TalkKey::textMessage:
        return new TextMessageTalk(key);
    case TalkKey::friendsService:
        return new FriendsTalk(key, messages);
    default:
        return nullptr;
    }
}

void TalkManager::addListener(TalkListener* listener)
{
    if (listener && std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

void TalkManager::removeListener(TalkListener* listener)
{
    for (uint32_t i = 0; i < m_listeners.size(); ++i) {
        if (m_listeners[i] == listener) {
            m_listeners.erase(i);
            return;
        }
    }
}

}
