#pragma once

#include "gfx/geometry/Point.h"
#include "os/core/RefPtr.h"
#include "os/core/String.h"
#include "services/friends/FriendsRecords.h"
#include "services/talks/Talk.h"
#include "skin/images/ImageKey.h"
#include "ui/controls/Control.h"

#include <cstdint>

class ImageCache;

namespace ui {
class GridLayout;
class ImageButtonBase;
class Label;
class Button;
}

// A new text or friends message waiting for the map: the talk it belongs to, the sender,
// the text and, when the message names a place, its map point.
struct MessageNoticeRecord : public os::RefCounted {
    virtual ~MessageNoticeRecord() = default;
    talks::TalkKey key;
    os::String senderName;
    os::String text;
    uint8_t hasCoordinates = 0;
    gfx::Point coordinates;
};

// What the notice balloons take from the friends service and the talk manager, and the
// pages their buttons open. The application installs its implementation; none() has no
// notices and opens nothing. Names and texts come from the online services and are drawn
// as text only. Application thread only.
class NoticeServices {
public:
    virtual ~NoticeServices();

    // Friends: one pending notice taken out; the whole list dropped.
    virtual bool takeFriendNotice(friends::FriendsItem& item) = 0;
    virtual void clearFriendNotices() = 0;
    // The friend's page when the user is a friend, else the friends page for that user.
    virtual void showFriendsPage(const os::String& name, uint32_t userId) = 0;
    // The latest position of a user of the friends list whose place is of a known kind,
    // with the place's map point; false otherwise.
    virtual bool friendPlace(uint32_t userId, gfx::Point& position, gfx::Point& placePoint) = 0;

    // Talks: whether messages can be received; the first pending notice taken out; the
    // whole list dropped; the talk of the key opened (found or made) modally.
    virtual bool canReceiveMessages() = 0;
    virtual os::RefPtr<MessageNoticeRecord> takeMessageNotice() = 0;
    virtual void clearMessageNotices() = 0;
    virtual void openTalk(const os::String& name, const talks::TalkKey& key) = 0;

    // The map: a user's position with its place, and a place a message names.
    virtual void showUserPosition(const gfx::Point& position, const os::String& name, const gfx::Point& placePoint) = 0;
    virtual void showMessageLocation(const os::String& name, const os::String& text, const gfx::Point& point) = 0;
    // A call to a number already reduced to digits and a leading "+".
    virtual void call(const os::String& number) = 0;

    static NoticeServices& none();
};

// Where the notice balloons are shown: the map screen's balloon slot, which adopts the
// content, and its width, which the texts wrap by.
class NoticeBalloonHost {
public:
    virtual ~NoticeBalloonHost();
    virtual NoticeServices& noticeServices() = 0;
    virtual int32_t balloonScreenWidth() const = 0;
    virtual void showMessageBalloon(int32_t anchorX, int32_t anchorY, ui::Control* content, ui::Control* focus) = 0;
    virtual void hideNoticeBalloon() = 0;
};

// The shared layout of the notice balloons: an icon and a wrapped title, a two-line
// separator, the wrapped text (only when there is one), and a dismiss and an accept button.
// The title and the text wrap at three quarters of the screen's width.
class NoticeBalloon : public ui::Control {
public:
    // The buttons' captions, in the message boxes' button font.
    static constexpr uint32_t buttonFont = 42;

    NoticeBalloon(Control* parent, ImageCache& cache, NoticeBalloonHost& host, const os::String& title,
                  const os::String& text, const os::String& acceptCaption, const os::String& dismissCaption,
                  const ImageKey& icon);
    ~NoticeBalloon() override;

    void setBounds(gfx::Point origin, ui::ControlSize size) override;
    void handleEvent(ui::ControlEvent& event) override = 0;

    void showHeaderButton(const ImageKey& normal, const ImageKey& pressed);
    // Nothing when the balloon has no text row (and so no body button).
    void showBodyButton(const ImageKey& normal, const ImageKey& pressed);

    ui::GridLayout* layoutGrid() const { return m_layoutGrid; }
    ui::Button* dismissButton() const { return m_dismissButton; }
    ui::Button* acceptButton() const { return m_acceptButton; }
    ui::ImageButtonBase* headerButton() const { return m_headerButton; }
    ui::ImageButtonBase* bodyButton() const { return m_bodyButton; }
    ui::Label* titleLabel() const { return m_titleLabel; }
    ui::Label* textLabel() const { return m_textLabel; }

protected:
    NoticeBalloonHost& host() const { return m_host; }
    // The sender of the last notification when it is a click, else null.
    static ui::Control* clickedSender(const ui::ControlEvent& event);

private:
    NoticeBalloonHost& m_host;
    ui::GridLayout* m_layoutGrid = nullptr;
    ui::Button* m_dismissButton = nullptr;
    ui::Button* m_acceptButton = nullptr;
    ui::ImageButtonBase* m_headerButton = nullptr;
    ui::ImageButtonBase* m_bodyButton = nullptr;
    ui::Label* m_titleLabel = nullptr;
    ui::Label* m_textLabel = nullptr;
};

// A friendship request or answer: "View" opens the user's page, "Hide" drops every
// pending friends notice.
class FriendNoticeBalloon : public NoticeBalloon {
public:
    FriendNoticeBalloon(Control* parent, ImageCache& cache, NoticeBalloonHost& host, const os::String& title,
                        const os::String& text, uint32_t userId, const os::String& userName);
    ~FriendNoticeBalloon() override;

    void handleEvent(ui::ControlEvent& event) override;

    uint32_t friendId() const { return m_friendId; }
    const os::String& friendName() const { return m_friendName; }

private:
    uint32_t m_friendId;
    os::String m_friendName;
};

// A new message: "Open" opens its talk, "Ignore" drops every pending message notice; the
// header button calls a text message's sender or shows a friend's position, the body button
// the place the message names.
class MessageNoticeBalloon : public NoticeBalloon {
public:
    MessageNoticeBalloon(Control* parent, ImageCache& cache, NoticeBalloonHost& host,
                         const os::RefPtr<MessageNoticeRecord>& message);
    ~MessageNoticeBalloon() override;

    void handleEvent(ui::ControlEvent& event) override;

    const MessageNoticeRecord& message() const { return *m_message; }
    const gfx::Point& userPosition() const { return m_userPosition; }
    const gfx::Point& placePoint() const { return m_placePoint; }

private:
    os::RefPtr<MessageNoticeRecord> m_message;
    gfx::Point m_userPosition;
    gfx::Point m_placePoint;
};

// The text of a friends notice, the name as an argument; empty for a kind and answer that
// make no notice.
os::String friendNoticeText(const friends::FriendsItem& item);

// Takes one pending notice and shows its balloon at the button's centre; nothing when none
// waits (or, for friends, when the notice makes no text: it is consumed).
void showFriendNotice(NoticeBalloonHost& host, ImageCache& cache, const ui::Control& friendsButton);
void showMessageNotice(NoticeBalloonHost& host, ImageCache& cache, const ui::Control& messagesButton);
