#pragma once

#include "app/HostServiceWrapper.h"
#include "os/sys/Event.h"
#include "os/core/Mutex.h"
#include "platform/host/IHostContacts.h"

#include <atomic>
#include <cstdint>

class ContactProcessor;

// The phone's address book. One enumeration runs at a time; the caller waits until the
// host reports the end.
class HostContacts : public HostServiceWrapperOf<IHostContacts> {
public:
    HostContacts();

    // Has the host deliver every contact to the processor, on any thread, and returns the
    // count the host reports at the end; 0 without the service or when the host refuses.
    int32_t enumerate(ContactProcessor* processor);
    // The host's end of an enumeration, with the number of contacts delivered.
    void finished(int32_t count);

private:
    os::Event m_finished;
    os::Mutex m_lock;
    std::atomic<int32_t> m_count;
};
