#pragma once

#include "services/friends/FriendsList.h"
#include "services/friends/FriendsMessages.h"
#include "services/friends/FriendsNotices.h"
#include "services/friends/FriendshipRequests.h"
#include "services/friends/OwnAccount.h"
#include "services/friends/PublicPeople.h"
#include "services/friends/UserDirectory.h"
#include "services/friends/FriendsProtocol.h"
#include "services/friends/FriendsProtocolClient.h"
#include "services/friends/FriendsResponseHandler.h"
#include "services/friends/FriendsServiceHost.h"
#include "services/friends/PendingRequests.h"
#include "services/session/ServicesSessionListener.h"
#include "ui/SkinListener.h"

#include "os/core/OwnedPtr.h"
#include "os/core/String.h"
#include "os/io/Path.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class DataFolders;
class Settings;

namespace session {
class ServicesSession;
}

namespace friends {

// Told of the service's state (0 connecting, 1 online, 2 off) and of a registration's
// result (0 success, 255 no answer in time, else the server's code). Application thread.
class FriendsServiceListener {
public:
    virtual ~FriendsServiceListener() = default;
    virtual void stateChanged(uint32_t) {}
    virtual void registrationResult(uint8_t) {}
};


// The session token kept between runs: in a file of its own (owner-only permissions) in
// the GPS data folder, written by the atomic replace; the FriendsToken setting holds only
// a marker that says so. A token found in the setting itself (older versions) is taken,
// moved into the file and replaced by the marker.
class FriendsTokenStore {
public:
    static constexpr const char16_t* marker = u"<kept in friends.token>";
    static constexpr const char16_t* fileName = u"friends.token";

    FriendsTokenStore(DataFolders& folders, Settings& settings);
    os::Path path();
    // The stored token, empty when none.
    os::String read();
    // Writes the token into the file and the marker into the setting; an empty token
    // forgets.
    void write(const os::String& token);
    // Deletes the file and empties the setting.
    void forget();

private:
    DataFolders& m_folders;
    Settings& m_settings;
};

// Overwrites the characters of a text held only here, then empties it.
void wipeText(os::String& text);

// The client of the friends service on channels 2 and 5 of the services session: logs in
// with a password or a stored token, keeps the state (off, connecting, online), logs out,
// registers accounts, reports failures and sends the position-exchange settings.
class FriendsService : public FriendsResponseHandler,
                       public RequestOwner,
                       public session::ServicesSessionListener,
                       public SkinListener {
public:
    enum State : uint32_t { connecting = 0, online = 1, off = 2 };
    static constexpr uint32_t loginKind = 0;
    static constexpr uint32_t registrationKind = 13;
    static constexpr uint32_t tickMilliseconds = 5000;
    static constexpr uint32_t firstBackoffMilliseconds = 1000;
    static constexpr uint32_t lastBackoffMilliseconds = 60000;
    static constexpr uint32_t logoutFlushMilliseconds = 2000;

    FriendsService(session::ServicesSession& session, session::NoticePort& port, Settings& settings,
                   DataFolders& folders, FriendsServiceHost& host,
                   PendingRequestList::Clock clock = PendingRequestList::Clock());
    ~FriendsService() override;
    FriendsService(const FriendsService&) = delete;
    FriendsService& operator=(const FriendsService&) = delete;

    void turnOn();
    void turnOff();
    void setPassword(const os::String& password);
    // Forgets the password and the session token, the stored one too.
    void forgetCredentials();
    uint32_t state();
    bool hasCredentials();
    void setExchangeFrequency(uint32_t seconds);
    void setOwnPosition(bool useReal, int32_t x, int32_t y);
    void setPublishLocation(bool publish, bool showPublic);
    // The last failure's text with a line break, once; empty when none.
    os::String takeLastError();
    uint32_t registerAccount(const os::String& login, const os::String& password, const os::String& deviceName,
                             const os::String& fourth, const os::String& fifth, bool newAccount);
    void addListener(FriendsServiceListener* listener) { m_listeners.addListener(listener); }
    void removeListener(FriendsServiceListener* listener) { m_listeners.removeListener(listener); }
    bool isOnline();
    // Friends needing attention plus new incoming friendship requests.
    uint32_t attentionCount();
    // Forgets the user's friendship request, then breaks the friendship.
    void removeFriend(uint32_t userId);

    // The six components, each an answer handler after the service, in this order.
    FriendsList& friendsList() { return *m_friendsList; }
    FriendsMessages& messages() { return *m_messages; }
    FriendshipRequests& friendshipRequests() { return *m_friendshipRequests; }
    PublicPeople& publicPeople() { return *m_publicPeople; }
    OwnAccount& ownAccount() { return *m_ownAccount; }
    UserDirectory& userDirectory() { return *m_userDirectory; }

    FriendsProtocolClient& client() { return *m_client; }
    FriendsProtocol& protocol() { return *m_protocol; }
    PositionReporter& reporter() { return *m_reporter; }
    PendingRequestList& requests() { return m_requests; }
    FriendsTokenStore& tokenStore() { return m_tokens; }
    // The wait before the next reconnect.
    uint32_t nextBackoff();
    // The tick: the time-out sweep of the request list.
    void onTimer();

    // Answers, on the session thread.
    void onLoginResult(uint32_t requestId, const UserUpdate& user, int64_t deviceId, const os::String& deviceName,
                       const os::String& token) override;
    void onFriendshipRequests(const std::vector<FriendsItem>& all, const std::vector<FriendsItem>& changed,
                              const std::vector<uint32_t>& removed) override;
    void onFriendsUpdate(bool complete, const std::vector<UserUpdate>& users, const std::vector<uint32_t>&) override;
    void onRequestStatus(uint32_t requestId, uint8_t code) override;

    bool handleRequestError(const PendingRequestRef& request, uint8_t code) override;

    void onSessionClosed() override;
    void onSessionStarted() override {}
    void onConnectionChanged(bool) override {}

    // The friends' avatars are asked for again in the new skin's sizes.
    void onSkinChanged() override;

private:
    void connect();
    void goOffline(bool logout);
    void reconnectLater();
    void onConnectionProblem(uint32_t kind, uint8_t code);
    os::String storedToken();
    void notifyState(uint32_t state);
    void sendFullExchangeSettings();
    static os::String translated(const char16_t* text);

    session::ServicesSession& m_session;
    Settings& m_settings;
    FriendsServiceHost& m_host;
    FriendsTokenStore m_tokens;
    std::recursive_mutex m_lock;
    os::String m_lastError;
    bool m_turnedOn = false;
    bool m_online = false;
    bool m_listening = false;
    bool m_ticking = false;
    os::String m_password;
    os::String m_token;
    uint32_t m_backoff = firstBackoffMilliseconds;
    // Bumped by every connect and turnOff, so that a reconnect planned before runs only
    // while nothing else happened.
    uint32_t m_generation = 0;
    FriendsListenerList<FriendsServiceListener> m_listeners;
    FriendsTaskQueue m_tasks;
    PendingRequestList m_requests;
    os::OwnedPtr<FriendsProtocolClient> m_client;
    os::OwnedPtr<PositionReporter> m_reporter;
    os::OwnedPtr<FriendsProtocol> m_protocol;
    os::OwnedPtr<FriendsList> m_friendsList;
    os::OwnedPtr<FriendsMessages> m_messages;
    os::OwnedPtr<FriendshipRequests> m_friendshipRequests;
    os::OwnedPtr<PublicPeople> m_publicPeople;
    os::OwnedPtr<OwnAccount> m_ownAccount;
    os::OwnedPtr<UserDirectory> m_userDirectory;
    // False once the service is gone: tasks queued before see it and do nothing.
    std::shared_ptr<bool> m_alive;
};

}
