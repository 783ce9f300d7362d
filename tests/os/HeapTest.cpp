/*
 * Tests the program heap, its recovery from failed allocations and the handlers that are asked to
 * give memory back. failNextHeapAttempts makes a set number of coming attempts fail; the heap then
 * asks the handlers registered with MemoryManager, tries again, and at last returns null or ends
 * the process with status 3. Handlers note each request in g_requests, which the tests compare
 * with the expected sizes and order. Cases that end the process run in a child, whose exit status
 * and error output are matched. The fixture disarms failures and removes handlers after each test,
 * since both are process-wide.
 */
#include "os/sys/Event.h"
#include "os/core/Heap.h"
#include "os/core/LowMemoryHandler.h"
#include "os/core/MemoryManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t MiB = 1024 * 1024;

// What the handlers were asked, recorded without touching the heap (it may be failing).
struct Requests {
    // Fixed arrays take the place of a vector, because growing one would call the heap under test.
    static constexpr int capacity = 32;
    size_t bytes[capacity];
    int tags[capacity];
    std::atomic<int> count{0};

    void add(int tag, size_t size)
    {
        // fetch_add gives each caller its own slot, even from several threads. Requests past the
        // capacity still raise the count but are not stored, so readers must clamp it.
        int i = count.fetch_add(1);
        if (i < capacity) {
            bytes[i] = size;
            tags[i] = tag;
        }
    }
    // Building the vector may itself use the program heap, so call this once the injected failures
    // are used up or switched off.
    std::vector<size_t> sizes() const { return std::vector<size_t>(bytes, bytes + std::min(count.load(), capacity)); }
    std::vector<int> order() const { return std::vector<int>(tags, tags + std::min(count.load(), capacity)); }
};

// Global because a plain function registered as handler has no object in which to keep its notes.
Requests g_requests;

// Handler in the form of a plain function; its requests carry the tag 0.
void recordRequest(size_t bytes)
{
    g_requests.add(0, bytes);
}

// Records its tag with each request, so a test can read off the order in which several handlers
// were asked.
class TaggedHandler : public os::LowMemoryHandler {
public:
    explicit TaggedHandler(int tag)
        : m_tag(tag)
    {
    }
    void release(size_t bytes) override { g_requests.add(m_tag, bytes); }

private:
    int m_tag;
};

class HeapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_requests.count = 0;
        // In this style the child of a death test runs the test binary anew instead of going on
        // from a bare fork, which matters in a program that also starts threads.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
    void TearDown() override
    {
        // Failures left over, such as the 100 of the zero-byte test, are cancelled first, so that
        // they hit neither the clean-up nor the next test.
        os::failNextHeapAttempts(0);
        for (os::LowMemoryHandler* handle : m_handles)
            os::MemoryManager::instance().removeHandler(handle);
    }
    os::LowMemoryHandler* add(os::LowMemoryHandler* handler)
    {
        // The manager's return value is the handle to remove later. For a function or member
        // handler it is the one way to name the handler.
        m_handles.push_back(os::MemoryManager::instance().addHandler(handler));
        return m_handles.back();
    }
    os::LowMemoryHandler* addRecorder()
    {
        m_handles.push_back(os::MemoryManager::instance().addHandler(&recordRequest));
        return m_handles.back();
    }

    std::vector<os::LowMemoryHandler*> m_handles;
};

TEST_F(HeapTest, ZeroBytesGiveNullWithoutAskingHandlers)
{
    addRecorder();
    // With failures armed, any real attempt would fail and ask the recorder. The count of 0 shows
    // that a size of zero is answered before the heap is tried.
    os::failNextHeapAttempts(100);
    EXPECT_EQ(os::allocate(0), nullptr);
    EXPECT_EQ(os::reallocate(nullptr, 0), nullptr);
    EXPECT_EQ(g_requests.count, 0);
}

TEST_F(HeapTest, BlocksAreAlignedAndUsable)
{
    for (size_t size : {size_t(1), size_t(7), size_t(8), size_t(100), size_t(4096), size_t(300000)}) {
        SCOPED_TRACE(size);
        auto* block = static_cast<unsigned char*>(os::allocate(size));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 8, 0u);
        // Writing the full size and reading the last byte shows that the block is as large as
        // asked.
        std::memset(block, 0xA5, size);
        EXPECT_EQ(block[size - 1], 0xA5);
        os::free(block);
    }
    os::free(nullptr);
}

// The whole usable size of a block may be written (a sanitizer build reports exactly the
// size asked for), also after the block was resized.
TEST_F(HeapTest, UsableSizeCoversTheRequestAndMayBeFilled)
{
    EXPECT_EQ(os::usableSize(nullptr), 0u);
    for (size_t size : {size_t(1), size_t(26), size_t(100), size_t(300000)}) {
        SCOPED_TRACE(size);
        auto* block = static_cast<unsigned char*>(os::allocate(size));
        size_t room = os::usableSize(block);
        ASSERT_GE(room, size);
        // Filling up to usableSize would damage neighbouring blocks if it promised more room than
        // there is.
        std::memset(block, 0x5A, room);
        block = static_cast<unsigned char*>(os::reallocate(block, size + 40));
        // The last byte of the old request must survive the resize.
        EXPECT_EQ(block[size - 1], 0x5A);
        room = os::usableSize(block);
        ASSERT_GE(room, size + 40);
        std::memset(block, 0x3C, room);
        EXPECT_EQ(block[room - 1], 0x3C);
        os::free(block);
    }
}

TEST_F(HeapTest, ReallocateKeepsTheSmallerOfOldAndNewSize)
{
    // Resizing a null block is an allocation.
    auto* block = static_cast<unsigned char*>(os::reallocate(nullptr, 16));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 16; ++i)
        block[i] = static_cast<unsigned char>(i);
    // A jump from 16 bytes to 1 MiB is likely to move the block, so the contents have to be
    // copied.
    block = static_cast<unsigned char*>(os::reallocate(block, 1 << 20));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(block[i], i);
    block = static_cast<unsigned char*>(os::reallocate(block, 4));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(block[i], i);
    // Resizing to zero returns null and the test treats the block as gone: it is not freed again.
    EXPECT_EQ(os::reallocate(block, 0), nullptr);
}

// The size is rounded up to whole MiB and multiplied by the number of the round. For MiB + 1 bytes
// that makes 2 MiB, then 4 MiB.
TEST_F(HeapTest, RecoveryAsksHandlersForGrowingMultiplesOfTheGranularity)
{
    struct Case {
        size_t size;
        uint32_t failures;
        std::vector<size_t> asked;
    };
    const Case cases[] = {
        {100, 1, {1 * MiB}},
        {100, 3, {1 * MiB, 2 * MiB, 3 * MiB}},
        {MiB, 2, {1 * MiB, 2 * MiB}},
        {MiB + 1, 2, {2 * MiB, 4 * MiB}},
        {MiB * 3 / 2, 5, {2 * MiB, 4 * MiB, 6 * MiB, 8 * MiB, 10 * MiB}},
    };
    addRecorder();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " bytes, " << c.failures << " failures");
        g_requests.count = 0;
        // Each failed attempt leads to one request and one retry. Three failures thus give three
        // requests, and the fourth attempt succeeds.
        os::failNextHeapAttempts(c.failures);
        void* block = os::allocate(c.size);
        EXPECT_NE(block, nullptr);
        EXPECT_EQ(g_requests.sizes(), c.asked);
        os::free(block);
    }
}

TEST_F(HeapTest, ReallocateRecoversTheSameWayAndKeepsContents)
{
    addRecorder();
    auto* block = static_cast<char*>(os::allocate(8));
    // Eight bytes include the terminator, so the string comparison after the resize covers the
    // whole old block.
    std::memcpy(block, "kestrun", 8);
    os::failNextHeapAttempts(2);
    block = static_cast<char*>(os::reallocate(block, 100));
    ASSERT_NE(block, nullptr);
    EXPECT_STREQ(block, "kestrun");
    EXPECT_EQ(g_requests.sizes(), (std::vector<size_t>{1 * MiB, 2 * MiB}));
    os::free(block);
}

TEST_F(HeapTest, MayFailAllocateGivesNullAtOnce)
{
    addRecorder();
    // One failure is enough: with the flag set, allocate does not retry, so null comes back and
    // the recorder stays unasked.
    os::failNextHeapAttempts(1);
    EXPECT_EQ(os::allocate(100, true), nullptr);
    EXPECT_EQ(g_requests.count, 0);
    // A null block makes reallocate an allocate, with the same rule.
    os::failNextHeapAttempts(1);
    EXPECT_EQ(os::reallocate(nullptr, 100, true), nullptr);
    EXPECT_EQ(g_requests.count, 0);
}

TEST_F(HeapTest, MayFailReallocateAsksFiveTimesThenLeavesTheBlockAlone)
{
    addRecorder();
    auto* block = static_cast<char*>(os::allocate(8));
    std::memcpy(block, "intact", 7);
    // Six failures cover the first attempt and a retry after each of five requests. Unlike
    // allocate, a resize with the flag set does go through the handlers before it gives up.
    os::failNextHeapAttempts(6);
    EXPECT_EQ(os::reallocate(block, 100, true), nullptr);
    EXPECT_EQ(g_requests.sizes(), (std::vector<size_t>{1 * MiB, 2 * MiB, 3 * MiB, 4 * MiB, 5 * MiB}));
    // After a failed resize the old block still belongs to the caller, unchanged, and has to be
    // freed.
    EXPECT_STREQ(block, "intact");
    os::free(block);
}

// Death-test helpers: they report through write(2) so that nothing allocates.
void writeError(const char* text)
{
    // The result is stored because the C library may mark write so that ignoring it draws a
    // warning.
    ssize_t ignored = ::write(STDERR_FILENO, text, std::strlen(text));
    (void)ignored;
}

// Writes the recorded requests and the figures passed in as one line, built on the stack.
// Available memory differs between machines, so it is reduced to "some" or "none" for the match.
void reportOutOfMemory(const os::OutOfMemoryInfo& info)
{
    char line[256];
    int length = std::snprintf(line, sizeof line, "asked");
    // Eight entries of up to 21 characters after "asked" make 173, and the tail adds at most 49,
    // so the line fits into 256.
    for (int i = 0; i < std::min(g_requests.count.load(), 8); ++i)
        length += std::snprintf(line + length, sizeof line - static_cast<size_t>(length), " %zu", g_requests.bytes[i]);
    std::snprintf(line + length, sizeof line - static_cast<size_t>(length), "; requested %llu, available %s\n",
                  static_cast<unsigned long long>(info.requested), info.available > 0 ? "some" : "none");
    writeError(line);
}

// Stands for a callback that leaves by an exception instead of returning.
void throwFromOutOfMemory(const os::OutOfMemoryInfo&)
{
    throw 42;
}

// Numbers the reports, so that a second one would show up as "report 2".
std::atomic<int> g_reports{0};

// Like a message box, the report needs memory of its own.
void allocateInOutOfMemory(const os::OutOfMemoryInfo&)
{
    char line[64];
    std::snprintf(line, sizeof line, "report %d\n", ++g_reports);
    writeError(line);
    // Failures are still armed here, so this allocation runs out of memory inside the report on
    // the first one. The line after it must not appear in the output.
    os::allocate(50);
    writeError("report returned\n");
}

void reportFatal()
{
    writeError("fatal handler\n");
}

TEST_F(HeapTest, FailedAllocationReportsRequestAndEndsProcessWithStatus3)
{
    // 1000 failures outlast the six attempts. The pattern fixes the order too: five requests, then
    // the report, then the fatal handler. Reaching the _exit(0) would give the wrong status.
    EXPECT_EXIT(
        {
            addRecorder();
            os::setOutOfMemoryHandler(&reportOutOfMemory);
            os::setFatalHandler(&reportFatal);
            os::failNextHeapAttempts(1000);
            os::allocate(100);
            writeError("returned\n");
            ::_exit(0);
        },
        testing::ExitedWithCode(3),
        "asked 1048576 2097152 3145728 4194304 5242880; requested 100, available some\nfatal handler");
}

TEST_F(HeapTest, FailedReallocateWithoutMayFailEndsProcess)
{
    // The report names the new size of 300, not the 8 bytes the block had.
    EXPECT_EXIT(
        {
            os::setOutOfMemoryHandler(&reportOutOfMemory);
            void* block = os::allocate(8);
            os::failNextHeapAttempts(1000);
            os::reallocate(block, 300);
            ::_exit(0);
        },
        testing::ExitedWithCode(3), "requested 300");
}

TEST_F(HeapTest, ExceptionFromOutOfMemoryCallbackStillEndsProcess)
{
    // The exception must not escape from allocate: the fatal handler still runs and the status is
    // still 3.
    EXPECT_EXIT(
        {
            os::setOutOfMemoryHandler(&throwFromOutOfMemory);
            os::setFatalHandler(&reportFatal);
            os::failNextHeapAttempts(1000);
            os::allocate(100);
            ::_exit(0);
        },
        testing::ExitedWithCode(3), "fatal handler");
}

TEST_F(HeapTest, OutOfMemoryCallbackThatRunsOutAgainEndsProcessOnce)
{
    // The anchors make the match cover the whole output: one report, no "report returned", one
    // call of the fatal handler. The nested failure ends the process without starting a second
    // report.
    EXPECT_EXIT(
        {
            os::setOutOfMemoryHandler(&allocateInOutOfMemory);
            os::setFatalHandler(&reportFatal);
            os::failNextHeapAttempts(1000);
            os::allocate(100);
            ::_exit(0);
        },
        testing::ExitedWithCode(3), "^report 1\nfatal handler\n$");
}

TEST_F(HeapTest, FatalExitCallsHandlerAndEndsWithStatus3)
{
    // Called directly, without a failed allocation, fatalExit takes the same way out.
    EXPECT_EXIT(
        {
            os::setFatalHandler(&reportFatal);
            os::fatalExit();
        },
        testing::ExitedWithCode(3), "fatal handler");
}

TEST_F(HeapTest, FreeingAForeignPointerIsHeapMisuse)
{
    EXPECT_EXIT(
        {
            char* block = static_cast<char*>(os::allocate(64));
            os::free(block + 3);
            ::_exit(0);
        },
        testing::ExitedWithCode(3), "malloc fail!");
}

TEST_F(HeapTest, CallbacksReturnThePreviousOne)
{
    os::OutOfMemoryHandler before = os::setOutOfMemoryHandler(&reportOutOfMemory);
    // The second call puts the former callback back and at the same time shows that the first one
    // took effect, so later tests find the callbacks as they were.
    EXPECT_EQ(os::setOutOfMemoryHandler(before), &reportOutOfMemory);
    os::FatalHandler fatalBefore = os::setFatalHandler(&reportFatal);
    EXPECT_EQ(os::setFatalHandler(fatalBefore), &reportFatal);
}

TEST_F(HeapTest, NewestHandlerIsAskedFirst)
{
    add(new TaggedHandler(1));
    add(new TaggedHandler(2));
    os::LowMemoryHandler* third = add(new TaggedHandler(3));
    os::MemoryManager::instance().releaseMemory(4096);
    // The walk goes from the newest handler to the oldest and passes each the same byte count.
    EXPECT_EQ(g_requests.order(), (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(g_requests.sizes(), (std::vector<size_t>{4096, 4096, 4096}));

    g_requests.count = 0;
    // Removing one handler leaves the order of the others as it was.
    os::MemoryManager::instance().removeHandler(third);
    os::MemoryManager::instance().releaseMemory(1);
    EXPECT_EQ(g_requests.order(), (std::vector<int>{2, 1}));
}

TEST_F(HeapTest, RemovingAHandleTwiceOrAnUnknownHandleIsIgnored)
{
    // Not added through the fixture, because this test removes the handle itself.
    os::LowMemoryHandler* handle = os::MemoryManager::instance().addHandler(&recordRequest);
    os::MemoryManager::instance().removeHandler(handle);
    os::MemoryManager::instance().removeHandler(handle);
    os::MemoryManager::instance().removeHandler(nullptr);
    // This object lives on the stack and was never registered. Removing it must leave it alone;
    // deleting it would be an error.
    TaggedHandler stranger(9);
    os::MemoryManager::instance().removeHandler(&stranger);
    os::MemoryManager::instance().releaseMemory(1);
    EXPECT_EQ(g_requests.count, 0);
}

class Cache {
public:
    void shrink(size_t bytes) { freed += bytes; }
    size_t freed = 0;
};

TEST_F(HeapTest, MemberHandlerCallsTheObject)
{
    Cache cache;
    // The third way to register: an object together with a member function, which the manager's
    // adapter calls with the byte count.
    m_handles.push_back(os::MemoryManager::instance().addHandler(&cache, &Cache::shrink));
    os::MemoryManager::instance().releaseMemory(1000);
    EXPECT_EQ(cache.freed, 1000u);
}

// Inside its release it tries to grow a block of its own while the heap keeps failing.
class GreedyHandler : public os::LowMemoryHandler {
public:
    void release(size_t) override
    {
        ++calls;
        // depth is above 1 just while release runs inside itself; maxDepth keeps the highest value
        // for the test to check afterwards.
        ++depth;
        maxDepth = std::max(maxDepth, depth);
        // The flag lets the resize return null. Without it, this failure inside the handler would
        // end the process.
        void* grown = os::reallocate(block, 300, true);
        // On success the old pointer is no longer valid, so the new one replaces it; on failure
        // the old block stays in use.
        if (grown)
            block = grown;
        --depth;
    }
    void* block = nullptr;
    int calls = 0;
    int depth = 0;
    int maxDepth = 0;
};

TEST_F(HeapTest, HandlerThatAllocatesAndFailsCausesNoSecondWalk)
{
    auto* greedy = new GreedyHandler;
    greedy->block = os::allocate(8);
    add(greedy);
    void* block = os::allocate(8);
    // Enough failures for the outer request and for those the handler makes in each of its rounds.
    os::failNextHeapAttempts(1000);
    EXPECT_EQ(os::reallocate(block, 200, true), nullptr);
    // Switched off before the checks and the frees, so that nothing after this point meets an
    // injected failure.
    os::failNextHeapAttempts(0);
    // Once per round of the outer request; the inner requests found the walk running.
    EXPECT_EQ(greedy->calls, 5);
    EXPECT_EQ(greedy->maxDepth, 1);
    os::free(block);
    // The handler does not free its block, so the test does, while the handler is still registered
    // and its pointer can be read.
    os::free(greedy->block);
}

class SelfRemovingHandler : public os::LowMemoryHandler {
public:
    void release(size_t) override
    {
        // Counted before the removal, after which the object may no longer exist. The counter is
        // static for the same reason.
        ++calls;
        os::MemoryManager::instance().removeHandler(this);
    }
    static int calls;
};
int SelfRemovingHandler::calls = 0;

TEST_F(HeapTest, HandlerMayRemoveItselfDuringRelease)
{
    SelfRemovingHandler::calls = 0;
    add(new TaggedHandler(1));
    // Registered between two others and not noted in the fixture, since it removes itself.
    os::MemoryManager::instance().addHandler(new SelfRemovingHandler);
    add(new TaggedHandler(3));
    os::MemoryManager::instance().releaseMemory(1);
    os::MemoryManager::instance().releaseMemory(1);
    EXPECT_EQ(SelfRemovingHandler::calls, 1);
    // The first walk goes on to handler 1 after the middle one has removed itself; the second
    // meets just 3 and 1.
    EXPECT_EQ(g_requests.order(), (std::vector<int>{3, 1, 3, 1}));
}

// Holds a walk open: it signals that it was entered and then waits for permission to go on. The
// limit on the wait keeps a failing test from hanging.
class BlockingHandler : public os::LowMemoryHandler {
public:
    void release(size_t) override
    {
        ++calls;
        entered.set();
        proceed.wait(5000);
    }
    std::atomic<int> calls{0};
    os::Event entered{true, false};
    os::Event proceed{true, false};
};

TEST_F(HeapTest, RequestFromAnotherThreadWaitsForTheRunningWalk)
{
    auto* handler = new BlockingHandler;
    add(handler);
    std::thread walker([] { os::MemoryManager::instance().releaseMemory(1); });
    // The second thread may start only once the first walk is known to be running, or it could
    // begin a walk of its own.
    ASSERT_TRUE(handler->entered.wait(5000));
    std::atomic<bool> returned{false};
    std::thread second([&] {
        os::MemoryManager::instance().releaseMemory(1);
        returned = true;
    });
    ::usleep(50000);
    // The pause gives the second thread time to arrive. It must still be blocked, because the walk
    // it waits for has not ended.
    EXPECT_FALSE(returned.load());
    handler->proceed.set();
    walker.join();
    second.join();
    EXPECT_TRUE(returned.load());
    // The second request was satisfied by the walk already running; a walk of its own would have
    // made this 2.
    EXPECT_EQ(handler->calls, 1);
}

class AnnouncingHandler : public os::LowMemoryHandler {
public:
    // Uses write directly, since it runs while the process is being torn down.
    ~AnnouncingHandler() override { writeError("handler deleted\n"); }
    void release(size_t) override {}
};

TEST_F(HeapTest, HandlersStillRegisteredAtExitAreDeleted)
{
    // std::exit runs the destructors of static objects, during which the handler has to be
    // deleted; _exit would skip them.
    EXPECT_EXIT(
        {
            os::MemoryManager::instance().addHandler(new AnnouncingHandler);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "handler deleted");
}

TEST_F(HeapTest, InitMemoryPassesItsValueThrough)
{
    EXPECT_EQ(os::initMemory(0xC0FFEEu), 0xC0FFEEu);
}

TEST_F(HeapTest, MemoryFiguresComeFromTheSystem)
{
    uint64_t physical = os::availablePhysicalMemory();
    // Total memory, page count times page size, is the upper bound for what may be reported as
    // available.
    uint64_t total = static_cast<uint64_t>(sysconf(_SC_PHYS_PAGES)) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    EXPECT_GT(physical, 0u);
    EXPECT_LE(physical, total);
}

// The first field of statm is the size of the address space in pages. The result is 0 if the file
// cannot be opened or parsed, which the caller takes as "unknown".
uint64_t addressSpaceInUse()
{
    unsigned long long pages = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm) {
        if (std::fscanf(statm, "%llu", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    return pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

TEST_F(HeapTest, VirtualMemoryFollowsTheAddressSpaceLimit)
{
#ifdef KESTRUN_SANITIZED
    GTEST_SKIP() << "the sanitizers need address space beyond any limit set here";
#endif
    // The limit would burden all later tests, so it is set in a child. It allows 1 GiB beyond what
    // is in use, and the figure reported must be above 0 and within that. If the usage is unknown
    // or the limit cannot be set, the child exits with 0 and the test passes unchecked.
    EXPECT_EXIT(
        {
            constexpr uint64_t headroom = uint64_t(1) << 30;
            uint64_t used = addressSpaceInUse();
            rlimit limit{};
            getrlimit(RLIMIT_AS, &limit);
            limit.rlim_cur = static_cast<rlim_t>(used + headroom);
            if (used == 0 || setrlimit(RLIMIT_AS, &limit) != 0)
                ::_exit(0);
            uint64_t available = os::availableVirtualMemory();
            ::_exit(available > 0 && available <= headroom ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

#ifndef KESTRUN_SANITIZED

// Keeps the compiler from eliding the new-expressions under test.
void* volatile g_sink = nullptr;

TEST_F(HeapTest, OperatorNewUsesTheProgramHeap)
{
    addRecorder();
    // The single failure is met by new itself: one request of 1 MiB, then the retry succeeds. It
    // is used up before sizes() builds its vector.
    os::failNextHeapAttempts(1);
    auto* text = new char[100];
    g_sink = text;
    EXPECT_EQ(g_requests.sizes(), (std::vector<size_t>{1 * MiB}));
    delete[] text;

    os::failNextHeapAttempts(1);
    // The nothrow forms return null after one failure, as allocate does when it may fail, so a
    // single armed failure is enough for each.
    g_sink = new (std::nothrow) int(5);
    EXPECT_EQ(g_sink, nullptr);
    os::failNextHeapAttempts(1);
    g_sink = new (std::nothrow) int[4];
    EXPECT_EQ(g_sink, nullptr);
}

TEST_F(HeapTest, OperatorNewOfZeroBytesGivesDistinctBlocks)
{
    // The language requires a non-null pointer for zero bytes, distinct from other live ones, so
    // operator new cannot pass on the null that os::allocate(0) gives.
    void* first = ::operator new(0);
    void* second = ::operator new(0);
    EXPECT_NE(first, nullptr);
    EXPECT_NE(first, second);
    ::operator delete(first);
    ::operator delete(second);
}

// The alignment exceeds what plain new guarantees, so the aligned operators are chosen. It also
// rounds the size of 300 up to 512.
struct alignas(256) Wide {
    unsigned char bytes[300];
};

TEST_F(HeapTest, AlignedNewHonoursTheAlignment)
{
    // The blocks are all held at once, so eight different addresses are checked and not one reused
    // block.
    std::vector<Wide*> blocks;
    for (int i = 0; i < 8; ++i) {
        blocks.push_back(new Wide);
        g_sink = blocks.back();
        EXPECT_EQ(reinterpret_cast<uintptr_t>(blocks.back()) % 256, 0u);
        // Fills each block completely; the deletes that follow must still find an intact heap.
        std::memset(blocks.back()->bytes, i, sizeof blocks.back()->bytes);
    }
    for (Wide* block : blocks)
        delete block;
    Wide* array = new Wide[3];
    EXPECT_EQ(reinterpret_cast<uintptr_t>(array) % 256, 0u);
    delete[] array;

    // The aligned nothrow form obeys the same rule: one failure, then null.
    os::failNextHeapAttempts(1);
    g_sink = new (std::nothrow) Wide;
    EXPECT_EQ(g_sink, nullptr);
}

#endif

}
