/*
 * Adapts the friends list to the directory that balloons read, and passes its changes on. It
 * listens to the list from construction to destruction, so the list must outlive it. Both kinds of
 * change end in tell, after which a listener asks findFriend for the new state.
 */
#include "screens/map/FriendsListDirectory.h"
#include "render/view/MapView.h"

#include <algorithm>

FriendsListDirectory::FriendsListDirectory(friends::FriendsList& list)
    : m_list(list)
{
    m_list.addListener(this);
}

FriendsListDirectory::~FriendsListDirectory()
{
    m_list.removeListener(this);
}

bool FriendsListDirectory::findFriend(int64_t id, FriendSnapshot& out)
{
    const friends::FriendsListViewRef view = m_list.view();
    friends::FriendsDevice* device = view->findDevice(id);
    if (!device)
        return false;
    out = FriendSnapshot();
    out.id = id;
    friends::FriendsUser* user = device->owner();
    out.userId = user ? user->id() : 0;
    // A device without an owner, or whose owner has an empty name, goes by its own name.
    out.name = user && !user->displayName().isEmpty() ? user->displayName() : device->displayName();
    out.online = device->isOnline();
    const friends::FriendsPlace& place = device->place();
    out.hasPosition = place.shownKind() != friends::FriendsPlace::none;
    out.position = place.shownPoint();
    return true;
}

void FriendsListDirectory::addListener(Listener* listener)
{
    // A listener is entered once, so it hears each change once.
    if (listener && std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

void FriendsListDirectory::removeListener(Listener* listener)
{
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
}

void FriendsListDirectory::tell()
{
    // A listener may leave while it hears the change (its balloon closes): walk a copy.
    const std::vector<Listener*> listeners = m_listeners;
    // Checked again before each call, since an earlier listener may have removed this one, which
    // may no longer exist.
    for (Listener* listener : listeners)
        if (std::find(m_listeners.begin(), m_listeners.end(), listener) != m_listeners.end())
            listener->friendsChanged();
}
