#include "app/HostContacts.h"

#include "app/HandleRegistry.h"
#include "os/core/ScopedLock.h"
#include "os/core/Types.h"

HostContacts::HostContacts()
    : m_finished(false, false)
    , m_count(0)
{
}

int32_t HostContacts::enumerate(ContactProcessor* processor)
{
    if (!host())
        return 0;
    os::ScopedLock guard(m_lock);
    m_count = 0;
    // An end reported outside an enumeration must not end this one.
    m_finished.reset();
    // The host gets handles, valid for this enumeration only: contacts or an end that
    // arrive after it are refused, and removing them waits for deliveries in progress.
    HandleRegistration caller;
    HandleRegistration collector;
    caller.reset(this, HandleRegistry::Kind::ContactsCaller);
    collector.reset(processor, HandleRegistry::Kind::ContactProcessor);
    // A host that refuses the request will never report its end.
    if (failed(host()->enumerate(caller.handle(), collector.handle())))
        return 0;
    // No time-out: contacts may still be arriving at the processor, which must outlive them.
    m_finished.wait(os::infinite);
    return m_count;
}

void HostContacts::finished(int32_t count)
{
    m_count = count;
    m_finished.set();
}
