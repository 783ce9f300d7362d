#pragma once

#include "screens/map/BalloonManager.h"
#include "services/friends/FriendsList.h"

#include <vector>

// The friends list of the friends service as the map's balloons read it: a friend is a
// device shown in the list (by its 64-bit id), named by its user, placed where the list
// shows it. Changes of the list and of the positions reach the listeners.
class FriendsListDirectory final : public FriendDirectory, private friends::FriendsListListener {
public:
    explicit FriendsListDirectory(friends::FriendsList& list);
    ~FriendsListDirectory() override;
    FriendsListDirectory(const FriendsListDirectory&) = delete;
    FriendsListDirectory& operator=(const FriendsListDirectory&) = delete;

    bool findFriend(int64_t id, FriendSnapshot& out) override;
    void addListener(Listener* listener) override;
    void removeListener(Listener* listener) override;

private:
    void friendsChanged() override { tell(); }
    void positionsChanged() override { tell(); }
    void tell();

    friends::FriendsList& m_list;
    std::vector<Listener*> m_listeners;
};
