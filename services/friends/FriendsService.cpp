/*
 * Runs the friends connection: it logs in with a password or a stored token, builds the components
 * that handle the answers, and retries with growing delays when the connection breaks. Answers
 * arrive on the session thread, and work that touches settings or the host's windows is queued as
 * a task for the application thread. m_lock guards the state flags, credentials and last error; it
 * is recursive because the guarded methods call one another. Work that runs later first checks a
 * shared alive flag, and a generation number makes outdated reconnects do nothing.
 */
#include "services/friends/FriendsService.h"

#include "services/session/ServicesSession.h"
#include "ui/DataFolders.h"
#include "ui/settings/Settings.h"

#include "os/core/Exception.h"
#include "os/core/Wipe.h"
#include "os/io/DataWriter.h"
#include "os/io/FileInputStream.h"
#include "os/io/FileOutputStream.h"
#include "os/io/FileSystem.h"
#include "os/io/MemoryOutputStream.h"
#include "os/text/TextConversion.h"
#include "os/text/Translator.h"

#include <algorithm>
#include <cstring>

namespace friends {

namespace {

// Limit in bytes on what is read from the token file; anything after that is ignored.
constexpr uint32_t tokenFileLimit = 4096;

}

// Overwrites the characters only when this text is their sole holder, since zeroing shared ones
// would also blank the other holders' text. Otherwise it just lets go of its reference.
void wipeText(os::String& text)
{
    if (text.referenceCount() == 1)
        os::wipeMemory(text.at(0), size_t(text.length()) * sizeof(os::Char));
    text.clear();
}

// The token itself lives in a file, while the setting FriendsToken holds only a marker saying that
// the file is in use.
FriendsTokenStore::FriendsTokenStore(DataFolders& folders, Settings& settings)
    : m_folders(folders)
    , m_settings(settings)
{
}

os::Path FriendsTokenStore::path()
{
    return os::Path::join(m_folders.gpsDataFolder(), os::String(fileName));
}

// The setting decides: empty means no token, the marker means the file holds it, and any other
// value is the token itself. A missing or unreadable file gives an empty text.
os::String FriendsTokenStore::read()
{
    const os::String value = m_settings.FriendsToken.get();
    if (value.isEmpty())
        return os::String();
    if (value != os::String(marker)) {
        // A token kept in the setting by an older version: it moves into the file.
        os::String legacy = os::String::detachCopy(value);
        // If this write fails, the setting still holds the token, so the next read tries the move
        // again.
        write(legacy);
        return legacy;
    }
    const os::Path file = path();
    if (!os::FileSystem::isRegularFileNoLink(file))
        return os::String();
    os::String token;
    try {
        os::FileInputStream stream(file.text());
        char bytes[tokenFileLimit + 1];
        uint32_t count = 0;
        // A read may return fewer bytes than asked for, so it repeats until the end of the file or
        // the limit. The buffer has one byte more for the closing zero.
        while (count < tokenFileLimit) {
            const uint32_t got = stream.read(bytes + count, tokenFileLimit - count);
            if (got == 0)
                break;
            count += got;
        }
        stream.close();
        bytes[count] = 0;
        os::fromUtf8(token, bytes, count);
        os::wipeMemory(bytes, sizeof bytes);
    } catch (const os::Exception&) {
        return os::String();
    }
    return token;
}

// Writes a temporary file and puts it in place of the old one only when complete, so a failure
// leaves the earlier file and setting as they were. The marker is set last: it must not point to a
// file that was never written. An empty token means forget().
void FriendsTokenStore::write(const os::String& token)
{
    if (token.isEmpty()) {
        forget();
        return;
    }
    os::ByteBuffer utf8;
    if (os::toUtf8Buffer(token, utf8) <= 0)
        return;
    const os::Path target = path();
    const os::Path temporary = os::FileSystem::temporaryFor(target);
    try {
        os::OwnedPtr<os::FileOutputStream> stream(os::FileSystem::createTemporary(temporary, 0600));
        const char* data = reinterpret_cast<const char*>(utf8.data());
        uint32_t left = static_cast<uint32_t>(std::strlen(data));
        while (left > 0) {
            const uint32_t written = stream->write(data, left);
            // Without this, a stream that accepts nothing would keep the loop running forever; the
            // exception leads to the cleanup below.
            if (written == 0)
                throw os::IOException(u"Couldn't write the token file");
            data += written;
            left -= written;
        }
        // Closed before the replacement, so that an error on closing is caught while the old file
        // is still in place.
        stream->close();
        stream.reset();
        os::FileSystem::replaceWithTemporary(temporary, target);
    } catch (const os::Exception&) {
        os::FileSystem::remove(temporary, false);
        os::wipeMemory(utf8.data(), utf8.size());
        return;
    }
    os::wipeMemory(utf8.data(), utf8.size());
    m_settings.FriendsToken.set(os::String(marker));
}

// The cleared setting alone is enough to make read() return nothing.
void FriendsTokenStore::forget()
{
    os::FileSystem::remove(path(), false);
    m_settings.FriendsToken.set(os::String());
}

// The components are built in the order of their references: PublicPeople needs the friends list,
// and UserDirectory needs the friends list, PublicPeople and OwnAccount.
FriendsService::FriendsService(session::ServicesSession& session, session::NoticePort& port, Settings& settings,
                               DataFolders& folders, FriendsServiceHost& host, PendingRequestList::Clock clock)
    : m_session(session)
    , m_settings(settings)
    , m_host(host)
    , m_tokens(folders, settings)
    , m_listeners(port)
    , m_tasks(port)
    , m_requests(*this, std::move(clock))
    , m_client(new FriendsProtocolClient(&session))
    , m_reporter(new PositionReporter(&session))
    , m_protocol(new FriendsProtocol)
    , m_alive(std::make_shared<bool>(true))
{
    m_protocol->addHandler(this);
    // Every answer reaches the service first, then the components in this order.
    m_friendsList.reset(new FriendsList(*m_client, m_requests, port, settings, host));
    m_protocol->addHandler(m_friendsList.get());
    m_messages.reset(new FriendsMessages(*m_client, m_requests, port));
    m_protocol->addHandler(m_messages.get());
    m_friendshipRequests.reset(new FriendshipRequests(*m_client, m_requests, port, host));
    m_protocol->addHandler(m_friendshipRequests.get());
    m_publicPeople.reset(new PublicPeople(*m_client, m_requests, *m_friendsList, port, settings, host));
    m_protocol->addHandler(m_publicPeople.get());
    m_ownAccount.reset(new OwnAccount(*m_client, m_requests, port, host));
    m_protocol->addHandler(m_ownAccount.get());
    m_userDirectory.reset(new UserDirectory(*m_client, m_requests, *m_friendsList, *m_publicPeople, *m_ownAccount, port));
    m_protocol->addHandler(m_userDirectory.get());
    // Connected to the session last, so that no answer arrives while the list of handlers is still
    // being filled. Channel 2 carries requests and answers, channel 5 the position reports.
    m_session.setChannelHandler(m_protocol.get(), 2);
    m_session.setChannelProducer(&m_reporter->producer(), 5);
    m_session.setChannelProducer(&m_client->producer(), 2);
}

FriendsService::~FriendsService()
{
    *m_alive = false;
    if (m_listening)
        m_session.removeListener(this);
    if (m_ticking)
        m_host.stopTicks();
    // The session must let go of the protocol and both queues before anything they use is
    // destroyed.
    m_session.setChannelHandler(nullptr, 2);
    m_session.setChannelProducer(nullptr, 5);
    m_session.setChannelProducer(nullptr, 2);
    m_protocol->removeHandler(m_ownAccount.get());
    m_protocol->removeHandler(m_publicPeople.get());
    m_protocol->removeHandler(m_friendsList.get());
    m_protocol->removeHandler(m_userDirectory.get());
    m_protocol->removeHandler(m_messages.get());
    m_protocol->removeHandler(m_friendshipRequests.get());
    m_protocol->removeHandler(this);
    // UserDirectory goes first because it refers to three of the others, and PublicPeople goes
    // before the friends list it refers to.
    m_userDirectory.reset();
    m_ownAccount.reset();
    m_publicPeople.reset();
    m_friendsList.reset();
    m_messages.reset();
    m_friendshipRequests.reset();
    wipeText(m_password);
    wipeText(m_token);
}

os::String FriendsService::translated(const char16_t* text)
{
    return os::Translator::instance().translate(text);
}

void FriendsService::notifyState(uint32_t state)
{
    m_listeners.notify([state](FriendsServiceListener& listener) { listener.stateChanged(state); });
}

// The token from the last login comes before the file, which is read only when FriendsRT is on.
// The result may share its characters with m_token.
os::String FriendsService::storedToken()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_token.isEmpty())
        return m_token;
    if (m_settings.FriendsRT.get())
        return m_tokens.read();
    return os::String();
}

// True with a user name and either a password in memory or a token.
bool FriendsService::hasCredentials()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_settings.FriendsUserName.get().isEmpty())
        return false;
    if (!m_password.isEmpty())
        return true;
    os::String token = storedToken();
    const bool stored = !token.isEmpty();
    // When the text came from m_token it is shared, so this drops the reference and leaves the
    // member intact.
    wipeText(token);
    return stored;
}

// Starts a login and returns without waiting; the state stays connecting until onLoginResult. It
// does nothing when already turned on.
void FriendsService::connect()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_turnedOn)
        return;
    // Makes a waiting reconnect outdated: one scheduled as generation 4 finds 5 here and does
    // nothing.
    ++m_generation;
    m_lastError.clear();
    if (!hasCredentials()) {
        // Without credentials the service stays off, with no tick and no retry, until connect() is
        // called again.
        m_host.askForLogin(0);
        notifyState(off);
        return;
    }
    // Zeroed first, so bytes that writeIdentity leaves untouched go out as 0.
    uint8_t identity[FriendsProtocolClient::identitySize] = {};
    {
        os::MemoryOutputStream block(identity, sizeof identity);
        os::DataWriter writer(block);
        m_session.writeIdentity(writer);
    }
    os::String credential;
    uint8_t credentialKind = 0;
    // A password entered by the user wins over a token; the kind sent with the credential is 0 for
    // a password and 1 for a token.
    if (!m_password.isEmpty()) {
        credential = m_password;
    } else {
        credentialKind = 1;
        credential = storedToken();
    }
    {
        // The answer may come at once: the login is tracked before it can go out.
        auto hold = m_client->hold();
        const uint32_t id = m_client->login(m_settings.FriendsUserName.get(), credentialKind, credential, identity);
        m_requests.add(loginKind, id, this);
    }
    // A token read from its file is this text's alone: it is overwritten, not just freed.
    wipeText(credential);
    if (!m_ticking) {
        m_host.startTicks(tickMilliseconds);
        m_ticking = true;
    }
    m_host.setExchangeUsed(true);
    m_turnedOn = true;
    notifyState(connecting);
}

// Leaves the session listener in place, so the service can still reconnect; turnOff removes it. A
// second call returns at once, which lets reconnectLater call this after a caller already has.
void FriendsService::goOffline(bool logout)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_turnedOn)
        return;
    if (m_ticking) {
        m_host.stopTicks();
        m_ticking = false;
    }
    // Cleared under the lock so that a token-saving task still queued by onLoginResult finds the
    // service offline and writes nothing.
    m_online = false;
    m_requests.cancelAll();
    m_friendsList->clear();
    m_friendshipRequests->clear();
    m_publicPeople->clear();
    m_ownAccount->clear();
    // Queued after the pending requests are cancelled. Only a deliberate turn-off asks for it; the
    // paths for a broken connection pass false.
    if (logout)
        m_client->logout();
    m_host.setExchangeUsed(false);
    m_turnedOn = false;
    notifyState(off);
}

// Goes offline and schedules connect(). Each call waits the current delay and doubles it for the
// next: a delay of 1000 is used now and leaves 2000, up to lastBackoffMilliseconds. A successful
// login resets it.
void FriendsService::reconnectLater()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    goOffline(false);
    // Taken after going offline; a later connect(), turnOff() or reconnectLater() raises the
    // number and so cancels this attempt.
    const uint32_t generation = ++m_generation;
    const uint32_t delay = m_backoff;
    m_backoff = std::min(m_backoff * 2, lastBackoffMilliseconds);
    std::shared_ptr<bool> alive = m_alive;
    m_host.runLater(delay, [this, alive, generation] {
        // Must come before any member is used, the lock included, because the service may be gone
        // by the time this runs.
        if (!*alive)
            return;
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        if (generation == m_generation)
            connect();
    });
}

uint32_t FriendsService::nextBackoff()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_backoff;
}

void FriendsService::turnOn()
{
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        connect();
        // A registration may already have added the listener, and it must not be added twice.
        if (m_listening)
            return;
        m_listening = true;
    }
    // Called after the lock is released; the flag set under it already keeps other callers from
    // adding the listener again.
    m_session.addListener(this);
}

// Waits for the logout to be sent, so it can block for up to two flush time-outs.
void FriendsService::turnOff()
{
    bool wasOn = false;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        wasOn = m_turnedOn;
        // Raised even when the service is already off, because a reconnect may be waiting between
        // two attempts.
        ++m_generation;
        goOffline(true);
        // From here on wasOn means that the session listener has to be removed.
        if (wasOn && m_listening)
            m_listening = false;
        else
            wasOn = false;
    }
    // Done without the lock: answers handled on the session thread take it too, and would
    // otherwise block that thread while this waits for it.
    if (wasOn) {
        // The logout goes out before the session may stop with its last listener: a
        // drained queue only means that the session took it, and a stop that comes
        // before the session wrote it would drop it.
        if (m_client->flush(logoutFlushMilliseconds))
            m_session.waitSendQueueEmpty(logoutFlushMilliseconds);
        m_session.removeListener(this);
    }
    m_host.stopAvatarDownloads();
}

void FriendsService::setPassword(const os::String& password)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    wipeText(m_password);
    // An own copy, so that wipeText can later overwrite the characters instead of just dropping a
    // shared reference.
    m_password = os::String::detachCopy(password);
}

// Clears the password, the token in memory and the stored token together; with any of them left,
// connect() could still log in.
void FriendsService::forgetCredentials()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    wipeText(m_password);
    wipeText(m_token);
    m_tokens.forget();
}

// Being turned on but not yet online counts as connecting.
uint32_t FriendsService::state()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_online)
        return online;
    return m_turnedOn ? connecting : off;
}

bool FriendsService::isOnline()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_online;
}

// Only the period is marked present; the has-flags tell which parts a report contains.
void FriendsService::setExchangeFrequency(uint32_t seconds)
{
    PositionReportData data;
    data.hasPeriod = true;
    data.period = static_cast<int32_t>(seconds);
    m_reporter->report(data);
}

// Mode 1 stands for the real position and 0 for the given point. The coordinates go out as they
// are, while sendFullExchangeSettings halves the stored ones.
void FriendsService::setOwnPosition(bool useReal, int32_t x, int32_t y)
{
    PositionReportData data;
    data.hasPosition = true;
    data.positionMode = useReal ? 1 : 0;
    data.x = x;
    data.y = y;
    m_reporter->report(data);
}

void FriendsService::setPublishLocation(bool publish, bool showPublic)
{
    PositionReportData data;
    data.hasPublishMode = true;
    // 0 is not published, 1 published, 2 published with public people shown. Without publishing,
    // showPublic has no effect on the mode.
    data.publishMode = !publish ? 0 : (showPublic ? 2 : 1);
    m_reporter->report(data);
    if (!showPublic)
        m_publicPeople->clear();
}

uint32_t FriendsService::attentionCount()
{
    return m_friendsList->attentionCount() + m_friendshipRequests->newIncomingCount();
}

void FriendsService::removeFriend(uint32_t userId)
{
    m_friendshipRequests->forget(userId);
    m_friendsList->breakFriendship(userId);
}

void FriendsService::onSkinChanged()
{
    // This is the friends list's own lock, not m_lock; it is held while the avatars are requested.
    std::lock_guard<std::recursive_mutex> guard(m_friendsList->dataLock());
    m_friendsList->requestAvatars();
}

// Sends period, position and publish mode in one report, taken from the settings; onFriendsUpdate
// calls it for each friends update.
void FriendsService::sendFullExchangeSettings()
{
    PositionReportData data;
    data.hasPeriod = true;
    data.period = m_settings.PositionsExchangeFrequency.get();
    data.hasPosition = true;
    data.positionMode = m_settings.FriendsUseFakePosition.get() ? 0 : 1;
    // Doubled map units to map units, rounding toward minus infinity.
    data.x = m_settings.FriendsFakePositionX.get() >> 1;
    // For example, 7 becomes 3 and -3 becomes -2, where a division by 2 would give -1.
    data.y = m_settings.FriendsFakePositionY.get() >> 1;
    data.hasPublishMode = true;
    data.publishMode = !m_settings.FriendsPublishLocation.get() ? 0 : (m_settings.FriendsShowPublicPeople.get() ? 2 : 1);
    m_reporter->report(data);
}

// A session error takes precedence over the service's own text, which is cleared either way. The
// session's error is only read, so it is reported again for as long as it lasts.
os::String FriendsService::takeLastError()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    os::String result;
    if (!m_session.lastError().isEmpty())
        result = translated(u"Server is unavailable. Check your Internet connection.");
    else if (!m_lastError.isEmpty())
        result = os::String::format(u"%ls\n", m_lastError.c_str());
    m_lastError.clear();
    return result;
}

// Works while the service is off: it adds the session listener and starts the tick itself, and
// onConnectionProblem undoes both when the result comes. The returned id is that of the request.
uint32_t FriendsService::registerAccount(const os::String& login, const os::String& password,
                                         const os::String& deviceName, const os::String& fourth,
                                         const os::String& fifth, bool newAccount)
{
    bool add = false;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        // Checked and set under one lock, so that of two simultaneous callers only one adds the
        // listener.
        add = !m_listening;
        m_listening = true;
    }
    if (add)
        m_session.addListener(this);
    uint32_t id = 0;
    {
        // As with the login, the request has to be tracked before its answer can arrive.
        auto hold = m_client->hold();
        id = m_client->registerAccount(login, password, deviceName, fourth, fifth, newAccount);
        m_requests.add(registrationKind, id, this);
    }
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // A registration needs the tick too, so that its pending request is swept while the service is
    // off.
    if (!m_ticking) {
        m_host.startTicks(tickMilliseconds);
        m_ticking = true;
    }
    return id;
}

void FriendsService::onTimer()
{
    m_requests.sweep();
}

void FriendsService::onLoginResult(uint32_t requestId, const UserUpdate&, int64_t, const os::String&,
                                   const os::String& token)
{
    // Ignores an answer whose id is not a pending login, such as one cancelled by going offline.
    if (!m_requests.take(requestId, loginKind))
        return;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_online = true;
        wipeText(m_token);
        // The argument is valid only during this call, and its reference count is not locked, so
        // the member gets its own characters.
        m_token = os::String::detachCopy(token);
        m_backoff = firstBackoffMilliseconds;
    }
    // Settings are written on the application thread.
    std::shared_ptr<bool> alive = m_alive;
    m_tasks.queue([this, alive] {
        if (!*alive)
            return;
        os::String kept;
        {
            std::lock_guard<std::recursive_mutex> guard(m_lock);
            // The service may have gone offline between the answer and this task.
            if (!m_online)
                return;
            kept = m_token;
        }
        if (m_settings.FriendsRT.get())
            m_tokens.write(kept);
        m_settings.FriendsShowRegisterButton.set(false);
    });
    notifyState(online);
}

void FriendsService::onFriendshipRequests(const std::vector<FriendsItem>&, const std::vector<FriendsItem>& changed,
                                          const std::vector<uint32_t>&)
{
    // Only the second list triggers the voice event. The lists end with the call, so the task
    // captures none of them.
    if (changed.empty())
        return;
    std::shared_ptr<bool> alive = m_alive;
    m_tasks.queue([this, alive] {
        if (*alive)
            m_host.fireFriendsVoiceEvent();
    });
}

void FriendsService::onFriendsUpdate(bool, const std::vector<UserUpdate>&, const std::vector<uint32_t>&)
{
    sendFullExchangeSettings();
}

void FriendsService::onRequestStatus(uint32_t requestId, uint8_t code)
{
    m_requests.onRequestStatus(requestId, code);
}

// Decides which endings matter and passes those to onConnectionProblem on the application thread.
bool FriendsService::handleRequestError(const PendingRequestRef& request, uint8_t code)
{
    const uint32_t kind = request->kind;
    // A registration's dialog waits for its answer whatever ended the request.
    if (code == PendingRequest::cancelled && kind != registrationKind)
        return true;
    // Code 0 is an ordinary request's success and needs no action, but a registration has to
    // report it to its listeners.
    if (code == 0 && kind != loginKind && kind != registrationKind)
        return true;
    std::shared_ptr<bool> alive = m_alive;
    m_tasks.queue([this, alive, kind, code] {
        if (*alive)
            onConnectionProblem(kind, code);
    });
    return true;
}

// Treats three cases: a failed login, a finished registration, and any other failed request, which
// counts as a broken connection.
void FriendsService::onConnectionProblem(uint32_t kind, uint8_t code)
{
    if (kind == loginKind) {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        goOffline(false);
        // Codes 21, 22 and 23 ask the user instead of retrying, since the same credentials would
        // be refused again.
        if (code == 21 || code == 23) {
            m_lastError = translated(u"Authentication failed: wrong login/password");
            m_host.askForLogin(0);
        } else if (code == 22) {
            m_lastError = translated(u"Authentication failed: device is not registered as yours");
            m_host.askForLogin(2);
        } else if (code == PendingRequest::timedOut) {
            // Nothing was refused, so the credentials are kept for the next attempt.
            reconnectLater();
            m_lastError = translated(u"Authentication timed out");
        } else {
            // The next attempt therefore uses the stored token, or asks for a login when there is
            // none.
            wipeText(m_password);
            reconnectLater();
            m_lastError = os::String::format(translated(u"Unexpected error happened (code %d)").c_str(), int32_t(code));
        }
        return;
    }
    if (kind == registrationKind) {
        bool remove = false;
        {
            std::lock_guard<std::recursive_mutex> guard(m_lock);
            // A service that is turned on keeps its tick and its session listener.
            if (!m_turnedOn) {
                if (m_ticking) {
                    m_host.stopTicks();
                    m_ticking = false;
                }
                remove = m_listening;
                m_listening = false;
            }
        }
        if (remove)
            m_session.removeListener(this);
        // Sent for every registration result, with 0 for success, and after the lock is released.
        m_listeners.notify([code](FriendsServiceListener& listener) { listener.registrationResult(code); });
        return;
    }
    if (code == 0)
        return;
    os::String reason;
    if (code == 10)
        reason = translated(u"Session expired");
    else if (code == PendingRequest::timedOut)
        reason = translated(u"Server does not respond");
    else
        reason = os::String::format(translated(u"Unexpected error happened (code %d)").c_str(), int32_t(code));
    os::String shown;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_lastError = os::String::format(u"%ls%ls",
                                         translated(u"Kestrun.Friends connection has been broken: ").c_str(),
                                         reason.c_str());
        // Copied so that the message is shown without holding the lock.
        shown = m_lastError;
    }
    m_host.showMessageText(shown);
    // This also takes the service offline. The error text stays until it is taken or the next
    // connect() clears it.
    reconnectLater();
}

void FriendsService::onSessionClosed()
{
    std::shared_ptr<bool> alive = m_alive;
    m_tasks.queue([this, alive] {
        if (!*alive)
            return;
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        // A session that closes after turnOff must not bring the service back.
        if (m_turnedOn)
            reconnectLater();
    });
}

}
