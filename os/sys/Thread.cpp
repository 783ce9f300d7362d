/*
 * Runs a Thread's body on a POSIX thread that detaches itself at its end, and passes faults that
 * escape the body to the hook and the reporter. start hands a heap-allocated Record to the new
 * thread, and m_impl points to it while the body runs, which is how a second start is refused. The
 * thread clears m_impl, calls onThreadFinished and then frees the record; start frees it when no
 * thread was created.
 */
#include "os/sys/Thread.h"

#include "os/core/ESEH.h"
#include "os/core/Exception.h"
#include "os/core/FaultScope.h"
#include "os/core/Mutex.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <ctime>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace os {

namespace {

constexpr size_t requestedStackSize = 65535;

// Nice values for the rows idle, lowest, below normal, normal, above normal, highest and
// time critical. Raising the priority needs a privilege the process may lack; the thread
// then keeps the priority it inherited.
constexpr int niceValues[] = {19, 10, 5, 0, -5, -10, -20};
constexpr int normalIndex = 3;

std::atomic<ThreadFaultReporter> g_faultReporter{nullptr};

size_t threadStackSize()
{
    size_t size = requestedStackSize;
#ifdef KESTRUN_SANITIZED
    // The instrumentation needs far more stack.
    size *= 8;
#endif
    // Rounded up to whole pages, since some systems refuse other sizes: with 4096-byte pages,
    // 65535 becomes 65536.
    long page = sysconf(_SC_PAGESIZE);
    if (page > 0) {
        size_t pageSize = static_cast<size_t>(page);
        size = (size + pageSize - 1) / pageSize * pageSize;
    }
    size_t minimum = static_cast<size_t>(PTHREAD_STACK_MIN);
    return size < minimum ? minimum : size;
}

}

struct Thread::Record {
    Mutex mutex;
    pthread_t handle{};
    Thread* owner = nullptr;
    int priorityIndex = normalIndex;
};

Thread::Thread() = default;

Thread::~Thread() = default;

bool Thread::isRunning() const
{
    return m_impl.load() != nullptr;
}

int Thread::priorityIndex(float priority)
{
    // NaN would pass both clamps, and converting it to int is undefined.
    if (std::isnan(priority))
        return normalIndex;
    if (priority < -1.0f)
        priority = -1.0f;
    if (priority > 1.0f)
        priority = 1.0f;
    // Rounds to the nearest of seven rows: 0.5 gives floor(1.5 * 3 + 0.5) = 5, nice value -10.
    return static_cast<int>(std::floor((priority + 1.0f) * 3.0f + 0.5f));
}

int Thread::niceForPriorityIndex(int index)
{
    if (index < 0 || index > 6)
        return niceValues[normalIndex];
    return niceValues[index];
}

bool Thread::start(float priority)
{
    Record* record = new Record;
    record->owner = this;
    record->priorityIndex = priorityIndex(priority);
    Record* expected = nullptr;
    // Of several concurrent starts, one finds null here and goes on; the others discard their
    // record.
    if (!m_impl.compare_exchange_strong(expected, record)) {
        delete record;
        return false;
    }
    // The new thread frees the record under this lock, so it waits until the handle is stored.
    record->mutex.lock();
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, threadStackSize());
    int result = pthread_create(&record->handle, &attr, &Thread::threadProcedure, record);
    pthread_attr_destroy(&attr);
    record->mutex.unlock();
    if (result != 0) {
        m_impl.store(nullptr);
        delete record;
        return false;
    }
    return true;
}

void Thread::callThreadMain(void* self)
{
    static_cast<Thread*>(self)->threadMain();
}

void* Thread::threadProcedure(void* parameter)
{
    Record* record = static_cast<Record*>(parameter);
    Thread* owner = record->owner;
    // Best effort: a refused raise leaves the inherited priority.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), niceForPriorityIndex(record->priorityIndex));

    intptr_t exitCode = -1;
    try {
        callWithFaultTranslation(&Thread::callThreadMain, owner);
        exitCode = 0;
    } catch (const ESEH& fault) {
        uint32_t hookResult = owner->onSehException(fault);
        if (ThreadFaultReporter reporter = g_faultReporter.load())
            reporter(fault, hookResult);
    } catch (const Exception&) {
        // Dropped: the thread ends with exit code -1.
    }

    // Cleared before the hook, because WorkerThread's hook releases a waiting startAndWait, whose
    // Thread::start succeeds only with a null m_impl.
    owner->m_impl.store(nullptr);
    owner->onThreadFinished();

    // From here on only the record is touched: once onThreadFinished has run, the owner may
    // already be destroyed.
    record->mutex.lock();
    pthread_detach(record->handle);
    record->handle = pthread_t{};
    record->mutex.unlock();
    delete record;
    return reinterpret_cast<void*>(exitCode);
}

uint32_t Thread::onSehException(const ESEH&)
{
    return 1;
}

void Thread::onThreadFinished()
{
}

ThreadFaultReporter setThreadFaultReporter(ThreadFaultReporter reporter)
{
    return g_faultReporter.exchange(reporter);
}

void sleep(uint32_t milliseconds)
{
    timespec remaining{};
    remaining.tv_sec = static_cast<time_t>(milliseconds / 1000);
    remaining.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    // nanosleep writes the unslept time back, so a sleep interrupted by a signal goes on with the
    // rest.
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

bool isApplicationThread()
{
    // Initialised once, so a first call from a worker would mark that worker for good.
    static const pthread_t first = pthread_self();
    return pthread_equal(first, pthread_self()) != 0;
}

}
