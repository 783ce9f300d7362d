/*
 * Declares the callbacks through which the friends server's answers reach the service and its
 * components. Handlers are registered with the protocol, and one answer is offered to several of
 * them, so a handler overrides just the answers it needs and checks that a request id is its own.
 */
#pragma once

#include "services/friends/FriendsRecords.h"

#include <cstdint>
#include <vector>

namespace friends {

// A receiver of the friends server's answers; every operation does nothing unless
// overridden. Arguments are valid only during the call. Called on the session thread.
class FriendsResponseHandler {
public:
    virtual ~FriendsResponseHandler() = default;
    virtual void onMessageAccepted(uint32_t, int64_t, uint32_t) {}
    virtual void onIncomingMessages(const std::vector<MessageItem>&) {}
    virtual void onMessages(uint32_t, const std::vector<MessageItem>&) {}
    virtual void onFriendsPositions(const std::vector<DevicePosition>&) {}
    virtual void onFriendsPresence(const std::vector<int64_t>&, const std::vector<int64_t>&,
                                   const std::vector<uint32_t>&, const std::vector<uint32_t>&)
    {
    }
    // The first argument is the request id and the last the token; a text kept after the call
    // needs a detached copy.
    virtual void onLoginResult(uint32_t, const UserUpdate&, int64_t, const os::String&, const os::String&) {}
    virtual void onSearchResults(uint32_t, const std::vector<UserSearchItem>&) {}
    virtual void onUserProfile(uint32_t, const ProfileFieldTable&) {}
    virtual void onFriendshipRequests(const std::vector<FriendsItem>&, const std::vector<FriendsItem>&,
                                      const std::vector<uint32_t>&)
    {
    }
    virtual void onFriendsUpdate(bool, const std::vector<UserUpdate>&, const std::vector<uint32_t>&) {}
    virtual void onPeoplePositions(const std::vector<DevicePosition>&, const std::vector<int64_t>&) {}
    virtual void onUsers(uint32_t, const std::vector<UserInfo>&) {}
    virtual void onOwnDevicesPositions(const std::vector<DevicePosition>&, const std::vector<int64_t>&) {}
    virtual void onOwnDevicesPresence(const std::vector<int64_t>&, const std::vector<int64_t>&) {}
    // Request id, then status code. FriendsService passes both to its pending requests, where 0
    // ends an ordinary request without a report.
    virtual void onRequestStatus(uint32_t, uint8_t) {}
};

}
