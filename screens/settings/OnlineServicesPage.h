#pragma once

#include "screens/PageContext.h"
#include "screens/settings/OnlineServiceItems.h"
#include "screens/settings/SettingsPage.h"
#include "screens/settings/TrafficJamsPage.h"

#include <functional>

class ImageCache;

namespace ui {
class Button;
}

namespace settings {

class InternetPermission;

// What the online services page reaches in the program.
struct OnlineServicesContext {
    InternetPermission* permission = nullptr;
    JamsOptionsTarget jams;
    EventsDisplayBinding::ClientSource roadEvents;
    // Some transport of the message store can receive messages: the text-message row shows.
    bool canReceiveMessages = false;
    // The friends service's own row, made by its owner; none while it gives nothing.
    std::function<ui::Control*()> friendsItem;
    // Opens the friends settings and returns when they close.
    std::function<void()> openFriendsSettings;
};

// "Online services": jams and connection, weather, text messages, road events and object
// information, application updates and the friends service, with a button to the friends
// settings.
class OnlineServicesPage : public SettingsPage {
public:
    OnlineServicesPage(const screens::PageContext& page, OnlineServicesContext context);

    void onNotify(ui::Control* sender, const ui::ControlNotification& notification) override;

    ui::Button* friendsButton() const { return m_friendsButton; }
    SmsSettingsGroup* smsGroup() const { return m_sms; }

private:
    OnlineServicesContext m_context;
    SmsSettingsGroup* m_sms = nullptr;
    ui::Button* m_friendsButton = nullptr;
};

// Builds the page, runs it through the page's modal run and destroys it.
void showOnlineServicesPage(const screens::PageContext& page, OnlineServicesContext context);
// The same for the traffic-jams page.
void runTrafficJamsPage(const screens::PageContext& page, InternetPermission& permission, JamsOptionsTarget target);

}
