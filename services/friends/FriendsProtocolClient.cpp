/*
 * Writes the requests of the friends service and holds them until the session collects them. A
 * client method composes its body in a BodyWriter and gives it to FriendsRequestQueue::enqueue,
 * which puts a request id in front where one is wanted and wakes the session. The session side
 * takes requests out through produce, oldest first, with the type travelling beside the body as
 * subKind. One recursive lock guards the queue and the id counter, and begin and end let a caller
 * hold it across several calls. Buffers that may carry credentials are overwritten before they are
 * released.
 */
#include "services/friends/FriendsProtocolClient.h"

#include "services/session/PacketStrings.h"
#include "services/session/ServicesSession.h"

#include "os/core/Wipe.h"
#include "os/io/ByteBufferOutputStream.h"
#include "os/io/DataWriter.h"
#include "os/io/OutputStream.h"

#include <algorithm>
#include <chrono>

namespace friends {

namespace {

// A request body written field by field, little-endian.
class BodyWriter {
public:
    // The buffer starts at this size; bodies with credentials pass a capacity that fits them
    // whole, so that it need not grow.
    explicit BodyWriter(uint32_t capacity = 64)
        : m_out(capacity)
        , m_writer(m_out)
    {
    }
    BodyWriter& u8(uint8_t v)
    {
        m_writer.write(&v, 1);
        return *this;
    }
    BodyWriter& u16(uint16_t v)
    {
        m_writer.writeInt16(int16_t(v));
        return *this;
    }
    BodyWriter& u32(uint32_t v)
    {
        m_writer.writeInt32(int32_t(v));
        return *this;
    }
    BodyWriter& i64(int64_t v)
    {
        m_writer.writeInt64(v);
        return *this;
    }
    BodyWriter& text(const os::String& t)
    {
        session::writeShortString(m_writer, t);
        return *this;
    }
    BodyWriter& point(const gfx::Point& p) { return u32(uint32_t(p.x)).u32(uint32_t(p.y)); }
    BodyWriter& bytes(const uint8_t* data, uint32_t size)
    {
        m_writer.write(data, size);
        return *this;
    }
    std::vector<uint8_t> take()
    {
        // The bytes pass through an os::Vector on the way to the result, and that copy is
        // overwritten because it may hold a password.
        os::Vector<uint8_t> bytes;
        m_out.takeBytes(bytes);
        std::vector<uint8_t> out(bytes.begin(), bytes.end());
        os::wipeMemory(bytes.data(), bytes.size());
        return out;
    }

private:
    os::ByteBufferOutputStream m_out;
    os::DataWriter m_writer;
};

// The request types are not part of the body: produce hands them out as subKind. Answers are
// numbered separately in FriendsProtocol, so a request type does not name its answer.
constexpr uint8_t typeLogin = 0;
constexpr uint8_t typeSetPrivacy = 4;
constexpr uint8_t typeSendFriendshipRequest = 5;
constexpr uint8_t typeAnswerFriendshipRequest = 6;
constexpr uint8_t typePositionReport = 9;
constexpr uint8_t typeLogout = 20;
constexpr uint8_t typeSendMessage = 22;
constexpr uint8_t typeConfirmMessages = 25;
constexpr uint8_t typeGetMessages = 28;
constexpr uint8_t typeSearchUsers = 30;
constexpr uint8_t typeGetUserProfile = 32;
constexpr uint8_t typeCancelFriendshipRequest = 35;
constexpr uint8_t typeBreakFriendship = 36;
constexpr uint8_t typeRenameFriend = 39;
constexpr uint8_t typeRenameDevice = 40;
constexpr uint8_t typeRegister = 41;
constexpr uint8_t typeUpdateProfile = 42;
constexpr uint8_t typeGetUsers = 43;

// Lists longer than their count field are cut to it.
template <typename T>
uint32_t countOf(const std::vector<T>& list, uint32_t limit)
{
    // With a limit of 0xFFFF, a list of 70000 gives 65535. Without the cut, the 16-bit count would
    // read 4464 while 70000 entries followed it.
    return list.size() > limit ? limit : uint32_t(list.size());
}

}

FriendsRequestQueue::FriendsRequestQueue(session::ServicesSession* session)
    : m_session(session)
{
}

// Returns the id placed in front of the body, or 0 for a request that takes none.
uint32_t FriendsRequestQueue::enqueue(uint8_t type, bool takesId, std::vector<uint8_t> body)
{
    uint32_t id = 0;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        if (takesId) {
            // Incremented before use, so the first id is 1 and 0 stays free to mean no id until
            // the counter wraps. Taking the id and queuing happen under one lock, so ids enter the
            // queue in rising order.
            id = ++m_lastId;
            const uint8_t idBytes[4] = {uint8_t(id), uint8_t(id >> 8), uint8_t(id >> 16), uint8_t(id >> 24)};
            // A new buffer of the final size, and the old one overwritten: an insert that
            // grew the vector would free a copy of the body (a password) as it was.
            std::vector<uint8_t> withId;
            withId.reserve(body.size() + 4);
            withId.insert(withId.end(), idBytes, idBytes + 4);
            withId.insert(withId.end(), body.begin(), body.end());
            os::wipeMemory(body.data(), body.size());
            body.swap(withId);
        }
        m_queue.push_back({type, std::move(body)});
    }
    // The guard's scope has ended, so this call's hold on the lock is gone before a woken session
    // thread comes for the request.
    if (m_session)
        m_session->wake();
    return id;
}

size_t FriendsRequestQueue::size()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_queue.size();
}

// Waits until the queue has been emptied and returns false when the time runs out first; the
// requests then stay queued.
bool FriendsRequestQueue::flush(uint32_t milliseconds)
{
    std::unique_lock<std::recursive_mutex> lock(m_lock);
    if (m_queue.empty())
        return true;
    if (m_session)
        m_session->wake();
    // The wait gives up one level of the recursive lock, so the caller must not be between begin
    // and end: the queue would stay locked and produce on another thread could not empty it.
    return m_drained.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return m_queue.empty(); });
}

bool FriendsRequestQueue::hasData()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return !m_queue.empty();
}

void FriendsRequestQueue::begin()
{
    // Must be paired with end on the same thread. hasData and produce can still be called in
    // between because the mutex is recursive, while enqueue on other threads waits.
    m_lock.lock();
}

void FriendsRequestQueue::end()
{
    m_lock.unlock();
}

bool FriendsRequestQueue::produce(os::OutputStream& out, uint8_t& kind, uint8_t& subKind)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // With nothing queued, out, kind and subKind are left as they were.
    if (m_queue.empty())
        return false;
    Request request = std::move(m_queue.front());
    m_queue.pop_front();
    // The waiter in flush is notified early but needs m_lock to go on, so it does not see the
    // empty queue until this call is over.
    if (m_queue.empty())
        m_drained.notify_all();
    if (!request.body.empty())
        os::writeAll(out, request.body.data(), uint32_t(request.body.size()));
    // Login and Register bodies hold credentials: nothing of them stays behind here.
    os::wipeMemory(request.body.data(), request.body.size());
    // Requests use kind 1, the same kind that FriendsProtocol::parseResponse requires of answers.
    kind = 1;
    subKind = request.type;
    return true;
}

FriendsProtocolClient::FriendsProtocolClient(session::ServicesSession* session)
    : m_queue(session)
{
}

void FriendsProtocolClient::logout()
{
    // Logout has no body and no id, so the caller gets nothing to match an answer with.
    m_queue.enqueue(typeLogout, false, {});
}

void FriendsProtocolClient::confirmMessages(const std::vector<int64_t>& messageIds)
{
    BodyWriter body;
    // The count has 32 bits, so the list is not cut as in getUsers; an entry is the message id
    // followed by a 1, nine bytes together.
    body.u32(uint32_t(messageIds.size()));
    for (int64_t id : messageIds)
        body.i64(id).u8(1);
    m_queue.enqueue(typeConfirmMessages, false, body.take());
}

uint32_t FriendsProtocolClient::login(const os::String& login, uint8_t credentialKind, const os::String& credential,
                                      const uint8_t (&identity)[identitySize])
{
    // Room for all of it at once, as for a registration: the credential is never copied
    // into a buffer that is freed unwiped.
    const uint64_t capacity = identitySize + 5 + 3 * (uint64_t(login.length()) + credential.length());
    // The 5 covers two 2-byte text lengths and the kind byte. With a login of 10 characters and a
    // credential of 8, the capacity is identitySize + 5 + 54. The sum is kept in 64 bits and
    // capped by the short string limit before it is narrowed.
    BodyWriter body(uint32_t(std::min<uint64_t>(capacity, identitySize + 5 + 2 * uint64_t(session::shortStringLimit))));
    body.bytes(identity, identitySize).text(login).u8(credentialKind).text(credential);
    return m_queue.enqueue(typeLogin, true, body.take());
}

uint32_t FriendsProtocolClient::answerFriendshipRequest(uint32_t userId, uint8_t answer)
{
    // The wire has 0 and 1 the other way round from the callers: 0 is sent as 1, 1 as 0, and other
    // answers as 255.
    const uint8_t wire = answer == 0 ? 1 : answer == 1 ? 0 : 255;
    BodyWriter body;
    body.u32(userId).u8(wire);
    return m_queue.enqueue(typeAnswerFriendshipRequest, true, body.take());
}

uint32_t FriendsProtocolClient::sendMessage(uint32_t userId, const os::String& text, bool hasPosition,
                                            const gfx::Point& position)
{
    BodyWriter body;
    // Two texts are sent, the same pair that the answer reader takes as extraText and text; the
    // caller's text is the second.
    body.u32(userId).text(os::String()).text(text).u8(hasPosition ? 1 : 0);
    // The point must follow exactly when the byte before it is 1, since nothing else tells that it
    // is there.
    if (hasPosition)
        body.point(position);
    return m_queue.enqueue(typeSendMessage, true, body.take());
}

uint32_t FriendsProtocolClient::searchUsers(uint8_t mode, const os::String& query, uint32_t first, uint32_t second)
{
    BodyWriter body;
    body.u8(mode).text(query).u32(first).u32(second);
    return m_queue.enqueue(typeSearchUsers, true, body.take());
}

uint32_t FriendsProtocolClient::getUserProfile(uint32_t userId)
{
    BodyWriter body;
    body.u32(userId);
    return m_queue.enqueue(typeGetUserProfile, true, body.take());
}

uint32_t FriendsProtocolClient::sendFriendshipRequest(uint32_t userId, const os::String& message)
{
    BodyWriter body;
    body.u32(userId).text(message);
    return m_queue.enqueue(typeSendFriendshipRequest, true, body.take());
}

uint32_t FriendsProtocolClient::cancelFriendshipRequest(uint32_t userId)
{
    BodyWriter body;
    body.u32(userId);
    return m_queue.enqueue(typeCancelFriendshipRequest, true, body.take());
}

uint32_t FriendsProtocolClient::setPrivacy(int64_t deviceId, const std::vector<PrivacyEntry>& entries)
{
    BodyWriter body;
    const uint32_t n = countOf(entries, 0xFFFF);
    // The device id is repeated with each entry, 13 bytes apiece, so two entries make a body of 28
    // bytes before the request id.
    body.u16(uint16_t(n));
    for (uint32_t i = 0; i < n; ++i)
        body.i64(deviceId).u32(entries[i].userId).u8(entries[i].level);
    return m_queue.enqueue(typeSetPrivacy, true, body.take());
}

uint32_t FriendsProtocolClient::breakFriendship(uint32_t userId)
{
    BodyWriter body;
    body.u32(userId);
    return m_queue.enqueue(typeBreakFriendship, true, body.take());
}

uint32_t FriendsProtocolClient::getMessages(uint32_t peerUserId, const os::DateTime& since, uint32_t pageSize,
                                            uint32_t pageNumber)
{
    const bool withTime = since.isValid();
    BodyWriter body;
    // The byte after the page number equals the number of pairs of a byte and a u32 that follow:
    // the peer under 1 and, when since is valid, the time under 3. The two tests of withTime must
    // agree. The body has 15 bytes without a time and 20 with one.
    body.u8(2).u32(pageSize).u32(pageNumber).u8(withTime ? 2 : 1).u8(1).u32(peerUserId);
    if (withTime)
        body.u8(3).u32(since.toTimeT());
    return m_queue.enqueue(typeGetMessages, true, body.take());
}

uint32_t FriendsProtocolClient::renameFriend(uint32_t userId, const os::String& name)
{
    BodyWriter body;
    body.u32(userId).text(name);
    return m_queue.enqueue(typeRenameFriend, true, body.take());
}

uint32_t FriendsProtocolClient::renameDevice(int64_t deviceId, const os::String& name)
{
    BodyWriter body;
    body.i64(deviceId).text(name);
    return m_queue.enqueue(typeRenameDevice, true, body.take());
}

uint32_t FriendsProtocolClient::registerAccount(const os::String& login, const os::String& password,
                                                const os::String& deviceName, const os::String& fourth,
                                                const os::String& fifth, bool newAccount)
{
    // Room for all of it at once (a count and at most three bytes a character each), so
    // that no growing buffer leaves a copy of the password behind.
    uint64_t capacity = 1;
    // For five texts of 40 characters in total this gives 1 + 10 + 120 = 131 bytes, the 1 being
    // for the last byte of the body.
    for (const os::String* text : {&login, &password, &deviceName, &fourth, &fifth})
        capacity += 2 + 3 * uint64_t(text->length());
    BodyWriter body(uint32_t(std::min<uint64_t>(capacity, 5 * (2 + uint64_t(session::shortStringLimit)) + 1)));
    // The last byte is inverted: a new account is sent as 0, an existing one as 1.
    body.text(login).text(password).text(deviceName).text(fourth).text(fifth).u8(newAccount ? 0 : 1);
    return m_queue.enqueue(typeRegister, true, body.take());
}

uint32_t FriendsProtocolClient::updateProfile(const std::vector<ProfileFieldUpdate>& changes)
{
    BodyWriter body;
    body.u32(uint32_t(changes.size()));
    for (const ProfileFieldUpdate& change : changes) {
        // The second byte is 1 for a clear and 0 when a value follows, the form that fieldChange
        // reads in updates. The id is cut to one byte here while formOf gets it whole, so ids have
        // to stay below 256.
        body.u8(uint8_t(change.id)).u8(change.value.isSet ? 0 : 1);
        if (!change.value.isSet)
            continue;
        // The value carries no type on the wire, so its width must come from the same table the
        // reader uses.
        switch (ProfileFieldTable::formOf(change.id)) {
        case ProfileFieldTable::Form::flag:
            body.u8(change.value.flag ? 1 : 0);
            break;
        case ProfileFieldTable::Form::number:
            body.u32(uint32_t(change.value.number));
            break;
        case ProfileFieldTable::Form::text:
            body.text(change.value.text);
            break;
        }
    }
    return m_queue.enqueue(typeUpdateProfile, true, body.take());
}

uint32_t FriendsProtocolClient::getUsers(const std::vector<int64_t>& deviceIds)
{
    BodyWriter body;
    const uint32_t n = countOf(deviceIds, 0xFFFF);
    // At most 65535 devices are asked for; later ones in the list are dropped and the caller is
    // not told.
    body.u16(uint16_t(n));
    for (uint32_t i = 0; i < n; ++i)
        body.i64(deviceIds[i]);
    return m_queue.enqueue(typeGetUsers, true, body.take());
}

// The reporter has a queue of its own, so its reports have no fixed order relative to the client's
// requests, and flushing one queue does not wait for the other.
PositionReporter::PositionReporter(session::ServicesSession* session)
    : m_queue(session)
{
}

void PositionReporter::report(const PositionReportData& data)
{
    BodyWriter body;
    // The bits tell which parts follow, in the order period, position, publish mode. A period and
    // a publish mode without a position give 5.
    const uint8_t mask = uint8_t((data.hasPeriod ? 1 : 0) | (data.hasPosition ? 2 : 0) | (data.hasPublishMode ? 4 : 0));
    body.u8(mask);
    if (data.hasPeriod)
        body.u32(uint32_t(data.period));
    if (data.hasPosition) {
        // Any nonzero mode is sent as 1 and goes without coordinates; mode 0 is followed by the
        // point. A report of just a position in mode 0 is thus 1 + 1 + 8 = 10 bytes.
        const uint8_t mode = data.positionMode != 0 ? 1 : 0;
        body.u8(mode);
        if (mode == 0)
            body.point(gfx::Point {data.x, data.y});
    }
    if (data.hasPublishMode)
        body.u8(data.publishMode);
    // Reports take no request id, so the body begins with the mask and the caller gets nothing
    // back.
    m_queue.enqueue(typePositionReport, false, body.take());
}

}
