#pragma once

#include "screens/friends/FriendsPage.h"
#include "screens/friends/PersonPage.h"
#include "services/friends/UserDirectory.h"

#include <cstdint>
#include <vector>

namespace ui {
class Button;
class IconButton;
}

namespace friends {

// The page between a request for a user the device does not know and that user's person
// page: "Loading, please wait..." until the server answers, then the person page of what
// it sent, run modally, after which this page closes with the person page's outcome; or
// the reason why nobody can be shown. Built by user id (it asks for the profile) or by
// login (it searches users by the login and takes the first one found). Application
// thread only; it stays a listener of the directory until it is destroyed, so a late
// answer is handled like an early one.
class UserLookupPage : public FriendsPage, private UserDirectoryListener {
public:
    // By user id, titled with the display name.
    UserLookupPage(const screens::PageContext& context, FriendsService& service, const PersonPageServices& services,
                   const os::String& name, uint32_t userId, bool mapButton);
    // By login.
    UserLookupPage(const screens::PageContext& context, FriendsService& service, const PersonPageServices& services,
                   const os::String& login, bool mapButton);
    ~UserLookupPage() override;

    void onNotify(ui::Control* sender, const ui::ControlNotification& notification) override;

    bool waiting() const { return m_waiting; }
    const os::String& name() const { return m_name; }
    ui::IconButton* statusButton() const { return m_statusButton; }
    ui::Button* backButton() const { return m_backButton; }
    ui::Button* rightButton() const { return m_rightButton; }

    void showError(const os::String& text);

private:
    // UserDirectoryListener.
    void usersFound(const std::vector<uint32_t>& ids) override;
    void searchFailed(const os::String& text) override { onProfileUnavailable(text); }
    void profileReceived(uint32_t userId, const ProfileFieldTable& profile) override;
    void profileFailed(const os::String& text) override { onProfileUnavailable(text); }

    void onProfileUnavailable(const os::String& text);
    void buildContent();
    void closeAs(int32_t dialogResult, int32_t windowResult);
    void runPerson(PersonPage& page);

    screens::PageContext m_context;
    PersonPageServices m_services;
    bool m_waiting = false;
    // A person page runs on top: further answers are not for this lookup any more.
    bool m_personOpen = false;
    bool m_mapButton;
    os::String m_name;

    // Owned by the control tree.
    ui::Button* m_backButton = nullptr;
    ui::Button* m_rightButton = nullptr;
    ui::IconButton* m_statusButton = nullptr;
};

}  // namespace friends
