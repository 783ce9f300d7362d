#pragma once

#include "services/friends/FriendsServiceHost.h"

#include <cstdint>
#include <functional>

// A friends service host that does nothing and is asked nothing back: no login dialog, no
// timers, no delayed tasks, no redraws or notices, no avatars and no map to describe
// places. For runs of the friends components without an application.
class QuietFriendsHost : public friends::FriendsServiceHost {
public:
    void askForLogin(uint32_t) override {}
    void showMessageText(const os::String&) override {}
    void setExchangeUsed(bool) override {}
    void stopAvatarDownloads() override {}
    void fireFriendsVoiceEvent() override {}
    void startTicks(uint32_t) override {}
    void stopTicks() override {}
    void runLater(uint32_t, std::function<void()>) override {}
    void requestMapRedraw() override {}
    void requestAvatar(uint32_t, const os::String&, uint8_t) override {}
    void postFriendshipNotices() override {}
    friends::PlaceDescriber* placeDescriber() override { return nullptr; }
};
