#pragma once

#include "os/core/String.h"

#include <cstdint>
#include <functional>

namespace friends {

class PlaceDescriber;

// What the friends service and its components ask of the application; the application
// implements it. Everything here is called on the application thread, except
// requestMapRedraw, which the components also call from the services session's thread.
class FriendsServiceHost {
public:
    virtual ~FriendsServiceHost() = default;
    // Application message 46: show the login dialog (payload 0), or tell that the device
    // belongs to another account (payload 2).
    virtual void askForLogin(uint32_t payload) = 0;
    virtual void showMessageText(const os::String& text) = 0;
    // The exchange scheduler's friends flag.
    virtual void setExchangeUsed(bool used) = 0;
    virtual void stopAvatarDownloads() = 0;
    // The voice event "Friends".
    virtual void fireFriendsVoiceEvent() = 0;
    // The service's tick (onTimer) every period while it runs; stopTicks ends it.
    virtual void startTicks(uint32_t milliseconds) = 0;
    virtual void stopTicks() = 0;
    // Runs the task once on the application thread after the delay.
    virtual void runLater(uint32_t milliseconds, std::function<void()> task) = 0;

    // The map screen, when there is one, draws again: friends, devices, positions or public
    // people changed. Any thread.
    virtual void requestMapRedraw() = 0;
    // The avatar service fetches a user's avatar picture (the profile's avatar id) in a
    // size class: 0 map markers, 1 list rows, 2 the person page.
    virtual void requestAvatar(uint32_t userId, const os::String& avatarId, uint8_t sizeClass) = 0;
    // Application message 45: friendship-request notices wait for the map screen. Any thread.
    virtual void postFriendshipNotices() = 0;
    // What the map says about a point, for the place texts of devices; null while no map
    // can tell. Application thread.
    virtual PlaceDescriber* placeDescriber() = 0;
};

}
