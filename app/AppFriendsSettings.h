#pragma once

#include "screens/settings/FriendsSettingsPage.h"
#include "services/friends/FriendsService.h"

#include <vector>

// The application's friends service as its settings page drives it; without a service
// (no services connection) it is off and takes nothing. Application thread.
class AppFriendsSettings final : public settings::FriendsSettingsService, public friends::FriendsServiceListener {
public:
    explicit AppFriendsSettings(friends::FriendsService* service);
    ~AppFriendsSettings() override;

    void turnOn() override;
    void turnOff() override;
    void forgetCredentials() override;
    uint32_t state() override;
    bool hasCredentials() override;
    void forgetStoredToken() override;
    void setExchangePeriod(uint32_t seconds) override;
    void setPositionSource(bool useGps, const gfx::Point& manual) override;
    void setPublishing(bool publish, bool showPublic) override;
    void addStateListener(settings::FriendsStateListener* listener) override;
    void removeStateListener(settings::FriendsStateListener* listener) override;

    // friends::FriendsServiceListener.
    void stateChanged(uint32_t state) override;

private:
    friends::FriendsService* m_service;
    std::vector<settings::FriendsStateListener*> m_listeners;
};
