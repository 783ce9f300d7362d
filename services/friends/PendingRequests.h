#pragma once

#include "os/core/RefPtr.h"
#include "os/core/SharedRef.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace friends {

class RequestOwner;

// One sent request that waits for its answer: the component's kind, the protocol's
// request id, the deadline (UTC seconds) and who hears of its failure. Requests about a
// user keep the user's id (0xFFFFFFFF otherwise).
class PendingRequest : public os::SharedCounted {
public:
    // The kind a lookup takes for any kind.
    static constexpr uint32_t anyKind = 16;
    static constexpr uint32_t noUser = 0xFFFFFFFF;
    // Codes of failures that are not the server's.
    static constexpr uint8_t cancelled = 254;
    static constexpr uint8_t timedOut = 255;

    PendingRequest(uint32_t kind, uint32_t requestId, int64_t deadline, RequestOwner* owner, uint32_t userId = noUser)
        : kind(kind)
        , requestId(requestId)
        , deadline(deadline)
        , owner(owner)
        , userId(userId)
    {
    }
    virtual ~PendingRequest() = default;

    // The time-out of a kind: 15 s for answers to friendship requests, privacy changes,
    // broken friendships and registrations, 180 s for the others.
    static uint32_t timeoutSeconds(uint32_t kind);

    const uint32_t kind;
    const uint32_t requestId;
    const int64_t deadline;
    RequestOwner* const owner;
    const uint32_t userId;
};

using PendingRequestRef = os::RefPtr<PendingRequest>;

// Whoever is told about a failed request: a server status code, 254 when the service went
// offline, 255 when no answer came in time. False passes the failure to the list's owner.
class RequestOwner {
public:
    virtual ~RequestOwner() = default;
    virtual bool handleRequestError(const PendingRequestRef& request, uint8_t code) = 0;
};

// The requests that wait for answers, oldest first.
class PendingRequestList {
public:
    using Clock = std::function<int64_t()>;

    // The owner hears of every failure that no request's owner handled; the clock gives
    // UTC seconds (the system's when empty).
    PendingRequestList(RequestOwner& owner, Clock clock = Clock());

    // A new request of the kind with its deadline from now; returns it as added.
    PendingRequestRef add(uint32_t kind, uint32_t requestId, RequestOwner* owner, uint32_t userId = PendingRequest::noUser);
    void add(const PendingRequestRef& request);
    // The oldest request with the id and the kind (any kind for anyKind), taken out.
    PendingRequestRef take(uint32_t requestId, uint32_t kind);
    size_t size();
    int64_t now() const;

    // Every request whose deadline lies before now fails with 255, in list order, after
    // the lock is let go.
    void sweep();
    // Every request fails with 254, then the list is emptied (an owner may add a request
    // from its call; it goes with the rest).
    void cancelAll();
    // A status answer: the request with the id (any kind) fails with the code; an
    // unknown id is ignored. Returns whether a request was found.
    bool onRequestStatus(uint32_t requestId, uint8_t code);

private:
    void report(const PendingRequestRef& request, uint8_t code);

    RequestOwner& m_owner;
    Clock m_clock;
    std::recursive_mutex m_lock;
    std::deque<PendingRequestRef> m_requests;
};

}
