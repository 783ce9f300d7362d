#pragma once

#include "os/sys/AppMessage.h"
#include "services/talks/FriendsTalk.h"
#include "services/talks/Talk.h"
#include "services/talks/TalksFile.h"
#include "services/talks/TextMessageTalk.h"

#include "services/friends/FriendsList.h"
#include "services/friends/FriendsMessages.h"
#include "services/friends/FriendsService.h"
#include "services/friends/UserDirectory.h"

#include "os/core/OwnedPtr.h"
#include "os/core/RefPtr.h"
#include "os/core/String.h"
#include "os/core/Vector.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class DataFolders;

namespace talks {

// A source of users' names for new friends talks, besides the friends list.
class FriendNames {
public:
    virtual ~FriendNames() = default;
    // The user's display name; empty when none is known.
    virtual os::String userName(uint32_t userId) = 0;
};

// One newly received unread message, queued for the map screen's balloon.
class NewMessageNotice : public os::RefCounted {
public:
    TalkKey key;
    // The talk's display name when the notice was made.
    os::String senderName;
    os::String text;
    bool hasPosition = false;
    gfx::Point position;
};

using NewMessageNoticeRef = os::RefPtr<NewMessageNotice>;

// Told when a send result changed a pending message (the talk dialogs).
class TalkManagerListener {
public:
    virtual ~TalkManagerListener() = default;
    virtual void onMessageStatus(int32_t requestId, const FriendsDataRecord& record) = 0;
};

// What the talk manager asks of the application. Application thread.
class TalkManagerHost {
public:
    // The application messages the manager posts to the top window.
    static constexpr int32_t talksChanged = 47;
    static constexpr int32_t newTalkMessage = os::AppMessage::newTalkMessage;
    static constexpr int32_t textMessageArrived = 1;

    virtual ~TalkManagerHost() = default;
    virtual void postMessage(int32_t id) = 0;
    // The voice event "SMS": of the friends event source for friends messages, of the
    // message event source for text messages.
    virtual void fireSmsVoiceEvent(bool friendsSource) = 0;
    // Runs the task once on the application thread after the delay; a task may run after
    // the manager is gone, so it checks what it captured.
    virtual void runLater(uint32_t milliseconds, std::function<void()> task) = 0;
    // A save of the talks file failed (the old file stays); told once until a save works.
    virtual void reportSaveFailure(const os::String& text) = 0;
    // The talks file was found damaged or could not be read when the talks were loaded
    // (it is kept aside at the next save); the text names the file and the fault.
    virtual void reportFileProblem(const os::String& text) = 0;
};

// Every conversation of the user: talks with friends through the friends service and by
// text message through the host's phone, kept sorted by key and owned here. It feeds the
// talks with what the friends service reports, counts the unread messages, queues a notice
// for every new unread one and tells the application's windows when the talks changed.
// The talks are read from "KestrunTalks.bin" in the GPS data folder when the manager is
// made, saved about two seconds after a change and when it is destroyed. Application
// thread only; the friends service delivers its notifications there.
class TalkManager : public friends::UserDirectoryListener,
                    public friends::FriendsMessagesListener,
                    public friends::FriendsListListener,
                    public friends::FriendsServiceListener {
public:
    static constexpr uint32_t saveDelayMs = 2000;

    // Without folders no file is read or written; without a service there are no friends
    // talks that can send (their sends fail) and no names from the friends list; without a
    // host nothing is posted and no save is scheduled.
    TalkManager(DataFolders* folders = nullptr, friends::FriendsService* service = nullptr,
                TalkManagerHost* host = nullptr);
    virtual ~TalkManager();
    TalkManager(const TalkManager&) = delete;
    TalkManager& operator=(const TalkManager&) = delete;

    // The application's talk manager, installed by the application when it makes it; null
    // before and after.
    static TalkManager* current();
    static void setCurrent(TalkManager* manager);

    // Null when index is not below talkCount.
    Talk* talkAt(uint32_t index) const;
    // The talk whose key equals the given one, found by bisection; null when none.
    virtual Talk* findTalk(const TalkKey& key);
    // findTalk, else a new talk for the key (transports 0 and 2 only) named by name when
    // that is not empty, for a friends talk else by the friends list, else later by the
    // user's profile. The talk stays the manager's; null for other transports.
    virtual Talk* findOrCreateTalk(const TalkKey& key, const os::String& name);
    void removeTalk(const TalkKey& key);
    // False, the outputs untouched, when no talk has the key.
    bool talkSummary(const TalkKey& key, os::DateTime& lastTime, os::String& lastText,
                     uint32_t& unread) const;
    uint32_t talkCount() const { return m_talks.size(); }
    // Reports the ids read to the friends service (whatever the transport) and clears the
    // talk's unread marks.
    void markRead(const TalkKey& key, const std::vector<uint64_t>& messageIds);
    void addListener(TalkManagerListener* listener);
    void removeListener(TalkManagerListener* listener);
    uint32_t listenerCount() const { return m_listeners.size(); }
    // An incoming text message for the talk of the number; name, when not empty, names it.
    void receiveTextMessage(const os::String& number, const os::String& name, const FriendsDataRecord& record);
    uint32_t unreadCount() const { return m_unread; }
    // The oldest notice, taken out of the queue; null when there is none.
    NewMessageNoticeRef takeNotification();
    void clearNotifications();
    // Drops every notice of the talk with the key; the others keep their order.
    void dropNotifications(const TalkKey& key);
    // Transport -1: either; 0 text messages (the host's phone); 2 the friends service
    // online; anything else false.
    virtual bool canSend(int32_t transport = -1) const;
    // Incoming text messages never arrive on this platform; 2 the friends service online.
    bool canReceive(int32_t transport = -1) const;
    bool hasTransport() const { return canSend() || canReceive(); }

    // A new talk of the key's transport, not yet in the list; null for other transports.
    static os::OwnedPtr<Talk> createTalk(const TalkKey& key, friends::FriendsMessages* messages = nullptr);

    // Asked for the name of a new friends talk before the friends list (not owned).
    void setFriendNames(FriendNames* names) { m_friendNames = names; }

    // Writes the talks file now; false (reported once to the host) when it failed.
    bool save();
    // The talks file, when the manager has one.
    const TalksFile* file() const { return m_file.get(); }

    // The friends service's notifications (application thread).
    void profileReceived(uint32_t userId, const friends::ProfileFieldTable& fields) override;
    void messagesReceived(const std::vector<friends::MessageItem>& messages) override;
    void sendResult(uint32_t userId, uint32_t requestId, uint32_t status, int64_t messageId,
                    uint32_t serverTime) override;
    void friendsChanged() override;
    void stateChanged(uint32_t state) override;

private:
    friends::FriendsMessages* messages() const;
    Talk* insertTalk(os::OwnedPtr<Talk> talk);
    void sortTalks();
    // Hands the records to the talk and queues a notice for each incoming unread one;
    // whether one was queued.
    bool addWithNotices(Talk& talk, const std::vector<FriendsDataRecord>& records);
    void recountUnread();
    void post(int32_t id);
    // A save about two seconds from now, unless one is due already.
    void changed();
    void load();

    friends::FriendsService* m_service;
    TalkManagerHost* m_host;
    FriendNames* m_friendNames = nullptr;
    os::OwnedPtr<TalksFile> m_file;
    os::Vector<Talk*> m_talks;
    uint32_t m_unread = 0;
    os::Vector<TalkManagerListener*> m_listeners;
    std::deque<NewMessageNoticeRef> m_notices;
    // Shared with the scheduled save, which does nothing once the manager is gone.
    std::shared_ptr<TalkManager*> m_alive;
    bool m_saveDue = false;
    bool m_saveFailureReported = false;
};

}
