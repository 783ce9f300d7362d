#pragma once

#include "screens/PageContext.h"
#include "screens/settings/SettingItems.h"
#include "screens/settings/SettingsPage.h"

#include "gfx/geometry/Point.h"

#include <functional>

class ImageCache;

namespace ui {
class Button;
}

namespace settings {

// Told of the friends service's state: 0 connecting, 1 online, 2 off. Application thread.
class FriendsStateListener {
public:
    virtual ~FriendsStateListener() = default;
    virtual void onServiceState(uint32_t state) = 0;
};

// The friends service as its settings page drives it; the application adapts its service.
// Application thread.
class FriendsSettingsService {
public:
    enum State : uint32_t { connecting = 0, online = 1, off = 2 };
    virtual ~FriendsSettingsService() = default;
    virtual void turnOn() = 0;
    virtual void turnOff() = 0;
    virtual void forgetCredentials() = 0;
    virtual uint32_t state() = 0;
    virtual bool hasCredentials() = 0;
    // The kept login token goes: the FriendsToken setting and the protected file behind it.
    virtual void forgetStoredToken() = 0;
    virtual void setExchangePeriod(uint32_t seconds) = 0;
    virtual void setPositionSource(bool useGps, const gfx::Point& manual) = 0;
    virtual void setPublishing(bool publish, bool showPublic) = 0;
    virtual void addStateListener(FriendsStateListener* listener) = 0;
    virtual void removeStateListener(FriendsStateListener* listener) = 0;
};

// What the page opens and asks besides the service.
struct FriendsPageActions {
    std::function<void()> showProfile;
    std::function<void()> showDevices;
    // The position picker; false when the user cancelled.
    std::function<bool(gfx::Point& picked)> selectPosition;
    std::function<bool(const os::String& question)> askYesNo;
    // A question whose confirming button is named; true when confirmed.
    std::function<bool(const os::String& message, const os::String& confirm)> askConfirmation;
};

// The periods of the exchange slider's ten steps in seconds; a step past them gives 10, a
// period not among them reads as step 4.
uint32_t exchangeFrequencyValue(int32_t step);
int32_t exchangeFrequencyStep(uint32_t seconds);

// The manual position: the stored one (kept doubled) unless absent or always asked; else
// the picker's, stored doubled. False when the picker was cancelled.
bool ensureManualPosition(Settings& settings, gfx::Point& position, bool alwaysAsk, const FriendsPageActions& actions);

// "Turn on Kestrun.Friends": the user's change turns the service on or off (forgetting the
// login when off); a state the service reports is shown and stored without either.
class FriendsTurnOnItem : public CheckSettingItem, public FriendsStateListener {
public:
    FriendsTurnOnItem(ui::Control* parent, const screens::PageContext& page, FriendsSettingsService& service);
    ~FriendsTurnOnItem() override;
    void onServiceState(uint32_t state) override;

private:
    FriendsSettingsService& m_service;
    bool m_fromService = false;
};

// "Hide offline users on map" (FriendsHideOffline).
class HideOfflineItem : public CheckSettingItem {
public:
    HideOfflineItem(ui::Control* parent, const screens::PageContext& page);
};

// The exchange period slider, titled with the period of its step.
class ExchangeFrequencyRow : public RangeSettingRow {
public:
    ExchangeFrequencyRow(ui::Control* parent, const screens::PageContext& page, FriendsSettingsService& service);
    os::String valueText(int32_t first, int32_t second) override;
};

// "Publish my location" (0) and "Show other people locations" (1): the second needs the
// first; the service hears both after every change.
class PublishPanel : public MultiCheckSettingItem {
public:
    static constexpr int32_t publishIndex = 0;
    static constexpr int32_t showPublicIndex = 1;

    PublishPanel(ui::Control* parent, const screens::PageContext& page, FriendsSettingsService& service,
                 const FriendsPageActions& actions);
    void setChecked(int32_t index, bool checked) override;
    void handleEvent(ui::ControlEvent& event) override;
    // The rule after option index changed; fromCode for a change made by setChecked.
    void enforcePublishing(int32_t index, bool fromCode);

private:
    FriendsSettingsService& m_service;
    const FriendsPageActions& m_actions;
    bool m_enforcing = false;
};

// "Kestrun friends": the service's switch, profile, devices and login, what is hidden on
// the map, the exchange period, privacy, publishing and the position source.
class FriendsSettingsPage : public SettingsPage, public FriendsStateListener {
public:
    FriendsSettingsPage(const screens::PageContext& page, FriendsSettingsService& service, FriendsPageActions actions);
    ~FriendsSettingsPage() override;

    void onServiceState(uint32_t state) override;
    void onNotify(ui::Control* sender, const ui::ControlNotification& notification) override;

    // The manual position choice took effect: the position button follows it.
    void setManualPosition(bool manual);

    FriendsTurnOnItem* turnOnItem() const { return m_turnOn; }
    ExchangeFrequencyRow* exchangeRow() const { return m_exchange; }
    PublishPanel* publishPanel() const { return m_publish; }
    GroupSettingItem* privacyGroup() const { return m_privacy; }
    GroupSettingItem* positionGroup() const { return m_position; }
    ui::Button* profileButton() const { return m_profile; }
    ui::Button* devicesButton() const { return m_devices; }
    ui::Button* forgetButton() const { return m_forget; }
    ui::Button* positionButton() const { return m_positionButton; }

private:
    Settings& m_settings;
    FriendsSettingsService& m_service;
    FriendsPageActions m_actions;
    FriendsTurnOnItem* m_turnOn = nullptr;
    ExchangeFrequencyRow* m_exchange = nullptr;
    PublishPanel* m_publish = nullptr;
    GroupSettingItem* m_privacy = nullptr;
    GroupSettingItem* m_position = nullptr;
    ui::Button* m_profile = nullptr;
    ui::Button* m_devices = nullptr;
    ui::Button* m_forget = nullptr;
    ui::Button* m_positionButton = nullptr;
};

// Builds the page, runs it through the page's modal run and destroys it.
void runFriendsSettings(const screens::PageContext& page, FriendsSettingsService& service, FriendsPageActions actions);

}
