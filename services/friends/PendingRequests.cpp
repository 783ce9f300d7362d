/*
 * Tracks sent requests until an answer, a status, a time-out or a cancellation takes them out, and
 * passes failures to whoever must hear of them. Answer handlers call take, while the failure paths
 * end in report. The recursive lock guards the queue; a request's own fields are constant once it
 * is made.
 */
#include "services/friends/PendingRequests.h"

#include "os/text/DateTime.h"

#include <vector>

namespace friends {

uint32_t PendingRequest::timeoutSeconds(uint32_t kind)
{
    switch (kind) {
    case 4:
    case 9:
    case 10:
    case 13:
        return 15;
    default:
        return 180;
    }
}

PendingRequestList::PendingRequestList(RequestOwner& owner, Clock clock)
    : m_owner(owner)
    , m_clock(std::move(clock))
{
}

int64_t PendingRequestList::now() const
{
    return m_clock ? m_clock() : int64_t(os::DateTime::now(true).toTimeT());
}

PendingRequestRef PendingRequestList::add(uint32_t kind, uint32_t requestId, RequestOwner* owner, uint32_t userId)
{
    // Added at 1000, kind 15 gets the deadline 1180 and kind 9 gets 1015.
    PendingRequestRef request(
        new PendingRequest(kind, requestId, now() + PendingRequest::timeoutSeconds(kind), owner, userId));
    add(request);
    return request;
}

void PendingRequestList::add(const PendingRequestRef& request)
{
    if (!request)
        return;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_requests.push_back(request);
}

PendingRequestRef PendingRequestList::take(uint32_t requestId, uint32_t kind)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    for (auto it = m_requests.begin(); it != m_requests.end(); ++it) {
        // Id and kind must both match, so an answer of the wrong kind leaves the request waiting.
        if ((*it)->requestId == requestId && (kind == PendingRequest::anyKind || (*it)->kind == kind)) {
            PendingRequestRef found = *it;
            m_requests.erase(it);
            return found;
        }
    }
    return PendingRequestRef();
}

size_t PendingRequestList::size()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_requests.size();
}

void PendingRequestList::report(const PendingRequestRef& request, uint8_t code)
{
    // The request's owner is asked first; the list's owner hears of it when there is none or it
    // returns false.
    if (!request->owner || !request->owner->handleRequestError(request, code))
        m_owner.handleRequestError(request, code);
}

void PendingRequestList::sweep()
{
    const int64_t at = now();
    std::vector<PendingRequestRef> late;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        for (auto it = m_requests.begin(); it != m_requests.end();) {
            // The comparison is strict: a deadline of 1180 survives a sweep at 1180 and fails at
            // 1181.
            if ((*it)->deadline < at) {
                late.push_back(*it);
                it = m_requests.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const PendingRequestRef& request : late)
        report(request, PendingRequest::timedOut);
}

void PendingRequestList::cancelAll()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // The owners' calls may add to the list: walk a copy, then empty it.
    const std::deque<PendingRequestRef> requests = m_requests;
    for (const PendingRequestRef& request : requests)
        report(request, PendingRequest::cancelled);
    m_requests.clear();
}

bool PendingRequestList::onRequestStatus(uint32_t requestId, uint8_t code)
{
    // The request leaves the list before the report, so a later answer to it finds nothing to
    // take.
    PendingRequestRef request = take(requestId, PendingRequest::anyKind);
    if (!request)
        return false;
    report(request, code);
    return true;
}

}
