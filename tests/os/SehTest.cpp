/*
 * Checks how processor faults become os::ESEH exceptions, in two stages. The first tests pass
 * hand-built fault records to translateSEH and compare the thrown object's fields and report text.
 * The SehThreadTest fixture then makes real faults: a FaultingThread faults in its body, its
 * onSehException hook picks a result, and the reporter stores fault and result in g_reported,
 * where the test waits for them. The remaining tests run bodies through callWithFaultTranslation
 * on several kinds of thread, and use child processes to check that a fault outside a scope still
 * ends the process with SIGFPE.
 */
#include "os/core/ESEH.h"
#include "os/sys/Event.h"
#include "os/core/FaultScope.h"
#include "os/core/Mutex.h"
#include "os/core/ScopedLock.h"
#include "os/sys/Thread.h"
#include "os/core/Types.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <pthread.h>
#include <string>
#include <vector>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

namespace {

// Eight digits is a minimum width: 0x1234 becomes "0x00001234", while a longer 64-bit address is
// printed in full.
std::string hex(uintptr_t value)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%08llx", static_cast<unsigned long long>(value));
    return text;
}

// The default address is the one the expected texts below spell as "[0x00401000]".
os::FaultRecord record(uint32_t code, uintptr_t address = 0x401000)
{
    os::FaultRecord r;
    r.code = code;
    r.address = address;
    return r;
}

// Both information words are filled whatever the count says, so a test that passes a count of 0 or
// 1 shows that the count decides, not the contents.
os::FaultRecord accessRecord(bool write, uintptr_t target, uint32_t words = 2)
{
    os::FaultRecord r = record(os::faultAccessViolation);
    r.informationCount = words;
    r.information[0] = write ? 1 : 0;
    r.information[1] = target;
    return r;
}

// Runs translateSEH and returns the exception it threw.
std::optional<os::ESEH> translate(const os::FaultRecord& r, os::FaultReportCallback callback = nullptr,
                                  uintptr_t context = 0)
{
    try {
        // A throw leaves before the comparison is made. An empty result therefore means that
        // translateSEH returned, and a return value other than 0 fails the test as well.
        EXPECT_EQ(os::translateSEH(r, callback, context), 0);
    } catch (const os::ESEH& fault) {
        return fault;
    }
    return std::nullopt;
}

TEST(SehTest, EachTranslatedCodeIsNamedInTheDescription)
{
    struct Case {
        uint32_t code;
        const char* name;
    };
    const Case cases[] = {
        {os::faultDatatypeMisalignment, "datatype misalignment"},
        {os::faultIllegalInstruction, "illegal instruction"},
        {os::faultArrayBoundsExceeded, "array bounds exceeded"},
        {os::faultFloatDivideByZero, "divide by zero (floating-point)"},
        {os::faultIntegerDivideByZero, "divide by zero (integer)"},
        {os::faultPrivilegedInstruction, "privileged instruction"},
        {os::faultStackOverflow, "stack overlow"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<os::ESEH> fault = translate(record(c.code));
        ASSERT_TRUE(fault);
        EXPECT_EQ(fault->code(), c.code);
        EXPECT_EQ(fault->address(), 0x401000u);
        // The whole text is compared, so the blanks before the line breaks count too. The handler
        // address is not fixed here and is taken from the fault itself.
        EXPECT_EQ(utf8(fault->report()), "Instruction at [0x00401000] \ncaused " + std::string(c.name) +
                                                ". \nHandler: [" + hex(fault->handler()) + "]. \n(Build )");
    }
}

TEST(SehTest, AccessViolationSaysWhetherItReadOrWrote)
{
    struct Case {
        bool write;
        const char* verb;
    };
    for (const Case& c : {Case{true, "writes to"}, Case{false, "reads from"}}) {
        SCOPED_TRACE(c.verb);
        // Word 0 of the record picks the verb, and word 1 is the address printed after it.
        std::optional<os::ESEH> fault = translate(accessRecord(c.write, 0x1234));
        ASSERT_TRUE(fault);
        EXPECT_EQ(utf8(fault->report()), "Instruction at [0x00401000] \n" + std::string(c.verb) +
                                                " \ninvalid address [0x00001234]. \nHandler: [" +
                                                hex(fault->handler()) + "]. \n(Build )");
    }
}

TEST(SehTest, FaultsOutsideTheTableAreNotTranslated)
{
    // An access violation is translated only when it carries both information words: counts of 1
    // and 0 return normally, and the same code with 2 words throws.
    EXPECT_FALSE(translate(accessRecord(true, 0x10, 1)));
    EXPECT_FALSE(translate(accessRecord(true, 0x10, 0)));
    EXPECT_FALSE(translate(record(0xC0000001u)));
    EXPECT_FALSE(translate(record(0)));
    EXPECT_TRUE(translate(accessRecord(false, 0x10, 2)));
}

// The context is the address of the caller's int, passed as an integer. The answer is static so
// that the pointer stays valid after the return, and an empty description gives null, so getting
// "seen" proves that a text was passed in.
const os::Char* countingCallback(const os::Char* description, uintptr_t context)
{
    ++*reinterpret_cast<int*>(context);
    static const os::Char answer[] = u"seen";
    return description && *description ? answer : nullptr;
}

TEST(SehTest, ReportHandsTheDescriptionAndContextToTheCallback)
{
    int calls = 0;
    std::optional<os::ESEH> fault =
        translate(record(os::faultIntegerDivideByZero), &countingCallback, reinterpret_cast<uintptr_t>(&calls));
    ASSERT_TRUE(fault);
    EXPECT_EQ(utf8(fault->report()), "seen");
    // One call in total: report() asks the callback once, and translating the record did not ask
    // it.
    EXPECT_EQ(calls, 1);
}

TEST(SehTest, MessageIsSehException)
{
    std::optional<os::ESEH> fault = translate(record(os::faultIllegalInstruction));
    ASSERT_TRUE(fault);
    const os::Exception& base = *fault;
    EXPECT_TRUE(base.message() == u"SEH exception");
}

TEST(SehTest, CopyOutlivesTheOriginal)
{
    os::FaultRecord r = accessRecord(true, 0xDEAD0);
    // Slots 0 and 1 already hold the direction and the target; the others get 102, 103 and so on.
    // The count stays 2, yet the copy must carry these slots too.
    for (uint32_t i = 2; i < os::FaultRecord::maxInformation; ++i)
        r.information[i] = 100 + i;
    auto original = std::make_unique<os::ESEH>(0x1000, r, 7);
    os::ESEH copy(*original);
    // The original is destroyed before anything is checked, so a copy that merely pointed into it
    // would be reading freed memory.
    original.reset();
    EXPECT_EQ(copy.handler(), 0x1000u);
    EXPECT_EQ(copy.context(), 7u);
    EXPECT_EQ(copy.information(1), 0xDEAD0u);
    for (uint32_t i = 2; i < os::FaultRecord::maxInformation; ++i)
        EXPECT_EQ(copy.information(i), 100 + i);
    // An index one past the last slot has to answer 0.
    EXPECT_EQ(copy.information(os::FaultRecord::maxInformation), 0u);
    EXPECT_NE(utf8(copy.report()).find("invalid address [0x000dead0]"), std::string::npos);
}

// What the process-wide fault reporter received.
struct Reported {
    // Guards fault and hookResult, which the reporter writes and the test reads.
    os::Mutex lock;
    std::optional<os::ESEH> fault;
    uint32_t hookResult = 0;
    os::Event arrived{true, false};
};
// Stays null when SetUp skips the test; TearDown relies on that. reportFault does not check it, so
// it has to be set before the reporter is installed.
Reported* g_reported = nullptr;

void reportFault(const os::ESEH& fault, uint32_t hookResult)
{
    os::ScopedLock lock(g_reported->lock);
    g_reported->fault = fault;
    g_reported->hookResult = hookResult;
    // Set last, once both values are stored, so that a waiter woken by it finds them complete.
    g_reported->arrived.set();
}

// The divisor is copied into volatile locals before use, so the compiler can neither work out the
// division in advance nor drop it.
int g_zero = 0;

// A thread whose body faults in the chosen way.
class FaultingThread : public os::Thread {
public:
    // The first four kinds fault at an instruction; raise only sends the thread a signal.
    enum class Kind { divide, write, read, overflow, raise };

    FaultingThread(Kind kind, uintptr_t target = 0)
        : m_kind(kind)
        , m_target(target)
    {
    }

    os::Event finished{true, false};
    // The atomics are shared between the faulting thread and the test's thread. A test that runs
    // the same object twice has to set hookCalls back to 0, because run() expects exactly 1.
    std::atomic<int> hookCalls{0};
    std::atomic<bool> hookOnFaultingThread{false};
    std::atomic<uint32_t> hookResult{1};
    std::atomic<bool> bodyReturned{false};

protected:
    void threadMain() override
    {
        // Stored before the fault, since the hook compares its own thread with this one.
        m_thread = std::this_thread::get_id();
        volatile int divisor = g_zero;
        volatile uintptr_t target = m_target;
        switch (m_kind) {
        case Kind::divide: {
            volatile int result = 1000 / divisor;
            (void)result;
            break;
        }
        case Kind::write:
            *reinterpret_cast<volatile int*>(target) = 1;
            break;
        case Kind::read: {
            volatile int value = *reinterpret_cast<volatile int*>(target);
            (void)value;
            break;
        }
        case Kind::overflow:
            recurse(1);
            break;
        case Kind::raise:
            ::raise(SIGFPE);
            break;
        }
        // Reached only if nothing faulted or the fault was resumed; run() expects it to stay
        // false.
        bodyReturned = true;
    }
    uint32_t onSehException(const os::ESEH&) override
    {
        ++hookCalls;
        hookOnFaultingThread = std::this_thread::get_id() == m_thread;
        return hookResult;
    }
    // Signalled from here and not at the end of threadMain, because a body that faults never gets
    // to its end.
    void onThreadFinished() override { finished.set(); }

private:
    // The volatile frame and the addition after the call keep each level on the stack. Depth
    // starts at 1 and grows, so the 0 case is not what ends it: an 8 MiB stack, for instance, is
    // used up by 512-byte frames in fewer than 16,384 levels.
    static int recurse(int depth)
    {
        volatile char frame[512];
        frame[0] = static_cast<char>(depth);
        if (depth == 0)
            return 0;
        return recurse(depth + 1) + frame[0];
    }

    Kind m_kind;
    uintptr_t m_target;
    std::thread::id m_thread;
};

class SehThreadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping returns from SetUp at once, before g_reported is made or the reporter replaced.
        if (!os::faultTranslationAvailable())
            GTEST_SKIP() << "the sanitizers own the fault signals";
        // In this style the child of a death test runs the test program anew, so it does not start
        // as a fork of a process that already had threads.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        g_reported = new Reported;
        m_previous = os::setThreadFaultReporter(&reportFault);
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown after a skipped SetUp too; then there is nothing to put back.
        if (!g_reported)
            return;
        // The reporter goes back before the object it writes to is deleted.
        os::setThreadFaultReporter(m_previous);
        delete g_reported;
        g_reported = nullptr;
    }

    // Runs the thread to its end and returns the fault that reached the reporter.
    std::optional<os::ESEH> run(FaultingThread& thread)
    {
        EXPECT_TRUE(thread.start());
        EXPECT_TRUE(thread.finished.wait(10000));
        EXPECT_TRUE(g_reported->arrived.wait(1000));
        // The body must not have resumed after the fault, and the hook must have run once, on the
        // thread that faulted.
        EXPECT_FALSE(thread.bodyReturned.load());
        EXPECT_EQ(thread.hookCalls, 1);
        EXPECT_TRUE(thread.hookOnFaultingThread.load());
        os::ScopedLock lock(g_reported->lock);
        // The result is copied before the lock is released, since locals are destroyed after the
        // return value is made.
        return g_reported->fault;
    }

    os::ThreadFaultReporter m_previous = nullptr;
};

TEST_F(SehThreadTest, IntegerDivisionByZeroReachesTheReporter)
{
    FaultingThread thread(FaultingThread::Kind::divide);
    std::optional<os::ESEH> fault = run(thread);
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->code(), os::faultIntegerDivideByZero);
    EXPECT_NE(fault->address(), 0u);
    EXPECT_EQ(g_reported->hookResult, 1u);
    EXPECT_NE(utf8(fault->report()).find("caused divide by zero (integer)"), std::string::npos);

    // The thread is idle again and can run once more; the hook's result travels along.
    g_reported->arrived.reset();
    // Both events stay set from the first run. Without the resets the waits in run() would return
    // at once and the old state would be checked.
    thread.finished.reset();
    thread.hookCalls = 0;
    thread.hookResult = 0;
    ASSERT_TRUE(run(thread));
    EXPECT_EQ(g_reported->hookResult, 0u);
}

TEST_F(SehThreadTest, BadAccessesSayWhatAndWhere)
{
    long page = sysconf(_SC_PAGESIZE);
    // A page without access serves the read and a read-only page the write, so each access faults
    // while its address is still mapped.
    void* noAccess = mmap(nullptr, static_cast<size_t>(page), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    void* readOnly = mmap(nullptr, static_cast<size_t>(page), PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(noAccess, MAP_FAILED);
    ASSERT_NE(readOnly, MAP_FAILED);
    struct Case {
        FaultingThread::Kind kind;
        uintptr_t target;
        uintptr_t written;
        const char* verb;
    };
    // The offsets 16 and 32 make the reported address differ from the start of the page, so a
    // report rounded down to the page would fail.
    const Case cases[] = {
        {FaultingThread::Kind::read, reinterpret_cast<uintptr_t>(noAccess) + 16, 0, "reads from"},
        {FaultingThread::Kind::write, reinterpret_cast<uintptr_t>(readOnly) + 32, 1, "writes to"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.verb);
        g_reported->arrived.reset();
        FaultingThread thread(c.kind, c.target);
        std::optional<os::ESEH> fault = run(thread);
        ASSERT_TRUE(fault);
        EXPECT_EQ(fault->code(), os::faultAccessViolation);
        EXPECT_EQ(fault->information(1), c.target);
#if defined(__x86_64__)
        // The direction word, and the text that rests on it, are compared on x86-64 only;
        // elsewhere the code and the address are what is checked.
        EXPECT_EQ(fault->information(0), c.written);
        std::string description = utf8(fault->report());
        EXPECT_NE(description.find(std::string(c.verb) + " \ninvalid address [" + hex(c.target) + "]"),
                  std::string::npos)
            << description;
#endif
    }
    munmap(noAccess, static_cast<size_t>(page));
    munmap(readOnly, static_cast<size_t>(page));
}

TEST_F(SehThreadTest, StackOverflowIsTranslated)
{
    FaultingThread thread(FaultingThread::Kind::overflow);
    // The hook still has to run although the body has used up its stack.
    std::optional<os::ESEH> fault = run(thread);
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->code(), os::faultStackOverflow);
    EXPECT_NE(utf8(fault->report()).find("caused stack overlow."), std::string::npos);
}

// The whole block runs in a child process. Its _exit(0) is reached only if the division did not
// kill it, and then the exit status does not match.
TEST_F(SehThreadTest, FaultOnAThreadTheProgramDidNotStartKeepsTheDefaultAction)
{
    EXPECT_EXIT(
        {
            // A program thread first, so that the fault handlers are in place.
            FaultingThread thread(FaultingThread::Kind::divide);
            thread.start();
            thread.finished.wait(10000);
            volatile int divisor = g_zero;
            volatile int result = 1000 / divisor;
            (void)result;
            ::_exit(0);
        },
        testing::KilledBySignal(SIGFPE), "");
}

// ::raise delivers SIGFPE without a faulting instruction, so it must end the process and not turn
// into an ESEH.
TEST_F(SehThreadTest, SignalSentToAProgramThreadIsNotAFault)
{
    EXPECT_EXIT(
        {
            FaultingThread thread(FaultingThread::Kind::raise);
            thread.start();
            thread.finished.wait(10000);
            ::_exit(0);
        },
        testing::KilledBySignal(SIGFPE), "");
}

void divideByZero(void*)
{
    volatile int divisor = g_zero;
    volatile int result = 7 / divisor;
    (void)result;
}

TEST_F(SehThreadTest, FaultScopeThrowsOnTheCallingThread)
{
    try {
        os::callWithFaultTranslation(&divideByZero, nullptr);
        // Reached only if the call returned without throwing.
        FAIL() << "no fault";
    } catch (const os::ESEH& fault) {
        EXPECT_EQ(fault.code(), os::faultIntegerDivideByZero);
    }
    // Outside the scope again: a later scope still works.
    EXPECT_THROW(os::callWithFaultTranslation(&divideByZero, nullptr), os::ESEH);
}

// The volatile target keeps the compiler from dropping the store.
void writeThroughNull(void*)
{
    volatile int* nowhere = nullptr;
    *nowhere = 1;
}

void doNothing(void*) {}

// The fault codes that scopes on the calling thread caught, in order.
std::vector<uint32_t> faultsInScopes()
{
    std::vector<uint32_t> caught;
    // The division comes again at the end to show that the two faults before it left translation
    // working on this thread.
    for (void (*body)(void*) : {&divideByZero, &writeThroughNull, &divideByZero}) {
        try {
            os::callWithFaultTranslation(body, nullptr);
            // A body that returns adds 0, so positions in the result match positions in the list.
            caught.push_back(0);
        } catch (const os::ESEH& fault) {
            caught.push_back(fault.code());
        }
    }
    return caught;
}

// The argument is the caller's vector; runOnRawThread joins the thread before the caller reads it.
void* faultsInScopesOnPthread(void* result)
{
    *static_cast<std::vector<uint32_t>*>(result) = faultsInScopes();
    return nullptr;
}

void* divideOutsideAScope(void*)
{
    divideByZero(nullptr);
    return nullptr;
}

void* divideAfterAScope(void*)
{
    // Each of the three bodies adds one entry, faulting or not, so 3 means that all scopes have
    // been left before the bare division.
    EXPECT_EQ(faultsInScopes().size(), 3u);
    divideByZero(nullptr);
    return nullptr;
}

// Runs body on a thread made with pthread_create, which the library knows nothing of.
void runOnRawThread(void* (*body)(void*), void* argument)
{
    pthread_t thread;
    // A failed creation returns here, before the join could use a thread id that was never set.
    ASSERT_EQ(pthread_create(&thread, nullptr, body, argument), 0);
    pthread_join(thread, nullptr);
}

// Uses up the stack as FaultingThread::recurse does, but as a free function it can be the body of
// a scope on another thread.
int overflowFrames(int depth)
{
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    if (depth == 0)
        return 0;
    return overflowFrames(depth + 1) + frame[0];
}

void overflowTheStack(void*)
{
    overflowFrames(1);
}

TEST_F(SehThreadTest, EachScopeOnAThreadKnowsItsStackForAnOverflow)
{
    // Scopes one after another on one thread, each overflowing: every one is an overflow,
    // not an access beside the stack, and a quiet scope between them changes nothing.
    std::vector<uint32_t> caught;
    // The overflows spend this thread's stack and not the test's. The vector is read only after
    // the join.
    std::thread([&] {
        for (void (*body)(void*) : {&overflowTheStack, &doNothing, &overflowTheStack, &overflowTheStack}) {
            try {
                os::callWithFaultTranslation(body, nullptr);
                caught.push_back(0);
            } catch (const os::ESEH& fault) {
                caught.push_back(fault.code());
            }
        }
    }).join();
    const std::vector<uint32_t> expected{os::faultStackOverflow, 0, os::faultStackOverflow, os::faultStackOverflow};
    EXPECT_EQ(caught, expected);
}

TEST_F(SehThreadTest, FaultScopesWorkOnThreadsTheLibraryDidNotStart)
{
    // The same order as the bodies in faultsInScopes: divide, write through null, divide.
    const std::vector<uint32_t> expected{os::faultIntegerDivideByZero, os::faultAccessViolation,
                                         os::faultIntegerDivideByZero};
    std::vector<uint32_t> onStdThread;
    std::thread([&] { onStdThread = faultsInScopes(); }).join();
    EXPECT_EQ(onStdThread, expected);

    std::vector<uint32_t> onPthread;
    runOnRawThread(&faultsInScopesOnPthread, &onPthread);
    EXPECT_EQ(onPthread, expected);
}

TEST_F(SehThreadTest, FaultOutsideAScopeOnAHostThreadKeepsTheDefaultAction)
{
    struct Case {
        const char* what;
        void* (*body)(void*);
    };
    const Case cases[] = {
        {"a thread that never entered a scope", &divideOutsideAScope},
        {"a thread that left its scopes", &divideAfterAScope},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The child must die by SIGFPE in both cases; if the division is survived, _exit(0) ends
        // it with the wrong status.
        EXPECT_EXIT(
            {
                // The handlers are in place before the host thread starts.
                os::callWithFaultTranslation(&doNothing, nullptr);
                runOnRawThread(c.body, nullptr);
                ::_exit(0);
            },
            testing::KilledBySignal(SIGFPE), "");
    }
}

}
