#pragma once

#include "screens/PageContext.h"
#include "screens/friends/FriendsPage.h"
#include "services/AvatarService.h"
#include "services/friends/FriendsData.h"
#include "services/friends/FriendsList.h"
#include "services/friends/FriendsRecords.h"
#include "services/friends/FriendshipRequests.h"
#include "services/talks/Talk.h"
#include "skin/images/ImageKey.h"
#include "skin/images/ImageNameRegistry.h"
#include "ui/forms/FramePanel.h"
#include "ui/widgets/Button.h"

#include <cstdint>
#include <functional>
#include <vector>

class PositionFilter;
class Window;

namespace gfx {
struct Point;
}

namespace talks {
class TalkManager;
}

namespace ui {
class CommandButton;
class GridLayout;
class Label;
}

namespace friends {

class SectionButton;

// What the person page reads besides the friends service; each may be null.
struct PersonPageServices {
    talks::TalkManager* talks = nullptr;
    AvatarService* avatars = nullptr;
    // The own position, for the distance to a friend and the order of the devices.
    PositionFilter* filter = nullptr;
    // A question with Yes and No; null asks through the message box.
    std::function<bool(const os::String& question)> askYesNo;
    // Opens the talk with a user, modally; null opens the talk dialog.
    std::function<void(const os::String& name, const talks::TalkKey& key)> openTalk;
    // Opens the position page of a device's place; null shows nothing.
    std::function<void(int64_t deviceId, const os::String& name, const gfx::Point& position)> openPosition;
};

// A user's avatar in its online or offline frame at the person page's large size.
class AvatarPicture : public ui::Control {
public:
    explicit AvatarPicture(ImageCache& cache);

    void paint(os::Canvas& canvas) override;
    // Takes the size the framed picture needs.
    void updateSize();
    void setPicture(const ImageKey& key, bool active);

    const ImageKey& key() const { return m_key; }
    bool active() const { return m_active; }

private:
    ImageCache& m_cache;
    bool m_active = false;
    ImageKey m_key;
};

// The group-box frame without header around the header and the profile rows.
class DetailsFrame : public ui::FramePanel {
public:
    DetailsFrame(ImageCache& cache, ui::Control* grid);
};

// The page of one user of the friends service: a friend, a public person, the own account
// or a user known only by id (relation 0, 1, 2, 3 when no longer found, 5 not yet resolved).
// It shows the header (avatar, online state, name, rename), the profile rows, the location,
// messages, devices and privacy sections, the friendship buttons and the request button,
// and follows the friends list, the requests, the talk with the user and the avatar
// download for its whole life. Application thread only; the service's views are released
// before any control is touched.
class PersonPage : public FriendsPage,
                   private FriendsListListener,
                   private talks::TalkListener,
                   private FriendshipRequestsListener,
                   private AvatarListener {
public:
    static constexpr uint32_t friendRelation = 0;
    static constexpr uint32_t publicRelation = 1;
    static constexpr uint32_t ownRelation = 2;
    static constexpr uint32_t goneRelation = 3;
    static constexpr uint32_t unresolvedRelation = 5;

    // The request button's states.
    enum RequestState : uint32_t { sendRequest = 0, cancelRequest = 1, rejectedRequest = 2, answerRequest = 3,
                                   noRequest = 4 };

    // The profile fields that have a row, in the order of the rows.
    static constexpr uint32_t rowFields[20] = {5, 18, 2, 1, 6, 7, 10, 8, 9, 11, 12, 13, 14, 15, 16, 17, 19, 20, 21, 22};

    // The page's menus, dialogs and further pages run through the context.
    PersonPage(const screens::PageContext& context, FriendsService& service, const PersonPageServices& services,
               uint32_t userId, bool mapButton);
    // For a profile the server sent (the user lookup page): shown under relation 5 until a
    // refresh finds the user.
    PersonPage(const screens::PageContext& context, FriendsService& service, const PersonPageServices& services,
               uint32_t userId, bool mapButton, const ProfileFieldTable& profile);
    ~PersonPage() override;

    void onNotify(ui::Control* sender, const ui::ControlNotification& notification) override;

    // Reads the user, the request and the talk again and updates every control.
    void refresh();
    uint32_t requestButtonState() const;
    void setDetailsCollapsed(bool collapsed);
    // Asks for the request text and sends the request; the button shows "Cancel request"
    // at once. The caller refreshes.
    void sendFriendshipRequest();
    // Sends a new privacy mode for the friend and refreshes; the mode already set sends
    // nothing.
    void setPrivacyMode(uint32_t mode);
    // The user's devices, modally.
    void showDevices();
    // The text a profile field's value row shows.
    static os::String profileValueText(uint32_t field, const ProfileField& value);

    uint32_t userId() const { return m_userId; }
    uint32_t relation() const { return m_relation; }
    const os::String& name() const { return m_name; }
    uint32_t online() const { return m_online; }
    uint32_t privacyMode() const { return m_privacyMode; }
    bool detailsCollapsed() const { return m_detailsCollapsed; }
    const FriendsPlace& primaryPlace() const { return m_primaryPlace; }
    int64_t primaryDeviceId() const { return m_primaryDeviceId; }
    const std::vector<os::String>& deviceNames() const { return m_deviceNames; }
    int32_t avatarHandle() const { return m_avatarHandle; }

    SectionButton* locationButton() const { return m_locationButton; }
    SectionButton* messagesButton() const { return m_messagesButton; }
    SectionButton* devicesButton() const { return m_devicesButton; }
    SectionButton* privacyButton() const { return m_privacyButton; }
    ui::Button* breakFriendshipButton() const { return m_breakFriendshipButton; }
    ui::Button* editProfileButton() const { return m_editProfileButton; }
    ui::Button* requestButton() const { return m_requestButton; }
    ui::CommandButton* acceptButton() const { return m_acceptButton; }
    ui::CommandButton* rejectButton() const { return m_rejectButton; }
    ui::Button* detailsToggle() const { return m_detailsToggle; }
    ui::Button* editButton() const { return m_editButton; }
    AvatarPicture* avatarPicture() const { return m_avatarPicture; }
    ui::Label* headerLabel() const { return m_headerLabel; }
    ui::Label* statusLabel() const { return m_statusLabel; }
    ui::Label* nameLabel() const { return m_nameLabel; }
    ui::Label* captionLabel(uint32_t field) const { return field < 23 ? m_captionLabels[field] : nullptr; }
    ui::Label* valueLabel(uint32_t field) const { return field < 23 ? m_valueLabels[field] : nullptr; }
    // The talk with the user, which the page listens to; null for none.
    talks::Talk* listenedTalk() const;

private:
    // FriendsListListener.
    void friendsChanged() override { refresh(); }
    void positionsChanged() override { refresh(); }
    // TalkListener.
    void onMessages(talks::Talk&, const std::vector<talks::FriendsDataRecord>&) override { refresh(); }
    // FriendshipRequestsListener.
    void requestsChanged() override { refresh(); }
    // AvatarListener.
    void onAvatarReady(uint32_t requestId) override;

    void build();
    void buildLayout();
    void addProfileRow(const os::String& caption, uint32_t field);
    void loadUser();
    void loadRequest();
    void updateView();
    void updateLocation();
    void updatePrivacy();
    void updateMessages();
    void updateDevices();
    void updateRequestButton(uint32_t state);
    void listenToTalk();
    bool ask(const os::String& question) const;
    void runModal(Window& window) const;
    void cancelFriendshipRequest();
    void choosePrivacy();
    void breakFriendship();
    void rename();
    void openLocation();

    const ImageKey& image(NamedImage name) const;

    screens::PageContext m_context;
    PersonPageServices m_services;
    uint32_t m_userId;
    uint32_t m_relation = unresolvedRelation;
    os::String m_name;
    std::vector<os::String> m_deviceNames;
    FriendsPlace m_primaryPlace;
    int64_t m_primaryDeviceId = 0;
    uint32_t m_online = 0;
    uint32_t m_privacyMode = 0;
    bool m_requestKnown = false;
    FriendsItem m_request;
    int32_t m_avatarHandle = -1;
    ProfileFieldTable m_profile;
    ImageKey m_avatarKey;
    bool m_mapButton;
    bool m_detailsCollapsed = true;

    // Owned by the control tree.
    ui::Button* m_rightButton = nullptr;
    ui::Button* m_backButton = nullptr;
    SectionButton* m_locationButton = nullptr;
    SectionButton* m_messagesButton = nullptr;
    SectionButton* m_devicesButton = nullptr;
    SectionButton* m_privacyButton = nullptr;
    ui::Button* m_breakFriendshipButton = nullptr;
    ui::Button* m_editProfileButton = nullptr;
    ui::Button* m_requestButton = nullptr;
    ui::CommandButton* m_acceptButton = nullptr;
    ui::CommandButton* m_rejectButton = nullptr;
    DetailsFrame* m_detailsFrame = nullptr;
    ui::GridLayout* m_detailsGrid = nullptr;
    AvatarPicture* m_avatarPicture = nullptr;
    ui::Label* m_headerLabel = nullptr;
    ui::Label* m_statusLabel = nullptr;
    ui::Label* m_nameLabel = nullptr;
    ui::Button* m_editButton = nullptr;
    ui::Button* m_detailsToggle = nullptr;
    ui::Label* m_captionLabels[23] = {};
    ui::Label* m_valueLabels[23] = {};
};

}  // namespace friends
