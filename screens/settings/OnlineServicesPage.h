#pragma once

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
    OnlineServicesPage(ImageCache& cache, OnlineServicesContext context);

    void onNotify(ui::Control* sender, const ui::ControlNotification& notification) override;

    ui::Button* friendsButton() const { return m_friendsButton; }
    SmsSettingsGroup* smsGroup() const { return m_sms; }

private:
    OnlineServicesContext m_context;
    SmsSettingsGroup* m_sms = nullptr;
    ui::Button* m_friendsButton = nullptr;
};

// Builds the page, runs it through run (the application's modal show) and destroys it.
void showOnlineServicesPage(ImageCache& cache, OnlineServicesContext context, const std::function<void(Window*)>& run);
// The same for the traffic-jams page.
void runTrafficJamsPage(ImageCache& cache, InternetPermission& permission, JamsOptionsTarget target,
                        const std::function<void(Window*)>& run);

}
