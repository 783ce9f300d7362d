/*
 * Serves memory from the C allocator and, when a request fails, has MemoryManager release some
 * before trying again. Every attempt passes through tryAllocate or tryReallocate, which first
 * spend an injected failure if one is pending. A request that still fails returns null if the
 * caller allows it; otherwise reportOutOfMemory measures what is left, calls the out-of-memory
 * callback and goes on to fatalExit. The callbacks and the failure count are process-wide atomics,
 * while the reporting flag belongs to one thread.
 */
#include "os/core/Heap.h"

#include "os/core/MemoryManager.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

namespace os {

namespace {

constexpr unsigned releaseRounds = 5;
constexpr uintptr_t blockAlignment = 8;

std::atomic<uint32_t> g_injectedFailures{0};
std::atomic<OutOfMemoryHandler> g_outOfMemoryHandler{nullptr};
std::atomic<FatalHandler> g_fatalHandler{nullptr};

bool consumeInjectedFailure()
{
    uint32_t pending = g_injectedFailures.load(std::memory_order_relaxed);
    while (pending > 0) {
        // A failed exchange reloads pending, so the loop tests for zero again: two threads cannot
        // spend the same failure and the count cannot wrap below zero.
        if (g_injectedFailures.compare_exchange_weak(pending, pending - 1, std::memory_order_relaxed))
            return true;
    }
    return false;
}

void* tryAllocate(size_t size)
{
    if (consumeInjectedFailure())
        return nullptr;
    return std::malloc(size);
}

void* tryReallocate(void* block, size_t size)
{
    if (consumeInjectedFailure())
        return nullptr;
    return std::realloc(block, size);
}

// The request to the handlers in the given round: the size rounded up to the granularity,
// times the round number, saturating instead of wrapping.
size_t releaseRequest(size_t size, unsigned round)
{
    if (size > SIZE_MAX - (heapGranularity - 1))
        return SIZE_MAX;
    // The mask works because the granularity is a power of two. A size of 0x180000 becomes
    // 0x200000, and round 3 then asks for 0x600000.
    size_t rounded = (size + heapGranularity - 1) & ~(heapGranularity - 1);
    if (rounded > SIZE_MAX / round)
        return SIZE_MAX;
    return rounded * round;
}

// Set while this thread reports a shortage: the report itself may allocate, and a second
// failure there must end the process instead of reporting again without end.
thread_local bool t_reportingOutOfMemory = false;

[[noreturn]] void reportOutOfMemory(size_t size)
{
    if (t_reportingOutOfMemory)
        fatalExit();
    t_reportingOutOfMemory = true;
    OutOfMemoryInfo info;
    info.requested = size;
    info.available = std::min(availablePhysicalMemory(), availableVirtualMemory());
    try {
        callOutOfMemoryHandler(info);
    } catch (...) {
        // Nothing may stop the fatal path; the report is best effort.
    }
    fatalExit();
}

void checkBlock(const void* block)
{
    // malloc aligns its blocks to at least 8 bytes, so a remainder proves that the pointer did not
    // come from it.
    if (reinterpret_cast<uintptr_t>(block) % blockAlignment != 0)
        heapMisuse();
}

// Reads a small /proc file into buf without touching the heap (it may be exhausted).
size_t readProcFile(const char* path, char* buf, size_t capacity)
{
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    size_t length = 0;
    // One byte stays reserved for the terminator, so capacity must be at least 1. A short read
    // continues where it stopped.
    while (length + 1 < capacity) {
        ssize_t n = ::read(fd, buf + length, capacity - 1 - length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        length += static_cast<size_t>(n);
    }
    ::close(fd);
    buf[length] = '\0';
    return length;
}

uint64_t parseUnsigned(const char* text)
{
    while (*text == ' ' || *text == '\t')
        ++text;
    uint64_t value = 0;
    while (*text >= '0' && *text <= '9') {
        uint64_t digit = static_cast<uint64_t>(*text - '0');
        // Tested before multiplying, so that value * 10 + digit cannot wrap; a figure too large
        // saturates.
        if (value > (UINT64_MAX - digit) / 10)
            return UINT64_MAX;
        value = value * 10 + digit;
        ++text;
    }
    return value;
}

// Bytes of address space the process already uses (the first figure of /proc/self/statm, in pages).
uint64_t usedVirtualMemory()
{
    char buf[256];
    if (readProcFile("/proc/self/statm", buf, sizeof buf) == 0)
        return 0;
    long pageSize = ::sysconf(_SC_PAGESIZE);
    uint64_t pages = parseUnsigned(buf);
    if (pageSize <= 0 || pages > UINT64_MAX / static_cast<uint64_t>(pageSize))
        return 0;
    return pages * static_cast<uint64_t>(pageSize);
}

}

void* allocate(size_t size, bool mayFail)
{
    if (size == 0)
        return nullptr;
    void* block = tryAllocate(size);
    if (block || mayFail)
        return block;
    // Each round asks for more than the last: a 1-byte request asks for 1 MiB, then 2, up to 5
    // MiB, with a new attempt after each.
    for (unsigned round = 1; round <= releaseRounds && !block; ++round) {
        MemoryManager::instance().releaseMemory(releaseRequest(size, round));
        block = tryAllocate(size);
    }
    if (!block)
        reportOutOfMemory(size);
    return block;
}

void* reallocate(void* block, size_t size, bool mayFail)
{
    if (!block)
        return allocate(size, mayFail);
    checkBlock(block);
    // Handled here because what realloc does with size 0 varies; this null means freed, not
    // failed.
    if (size == 0) {
        std::free(block);
        return nullptr;
    }
    void* resized = tryReallocate(block, size);
    // The release rounds run even when mayFail is set; it only decides what happens after the last
    // one.
    for (unsigned round = 1; round <= releaseRounds && !resized; ++round) {
        MemoryManager::instance().releaseMemory(releaseRequest(size, round));
        resized = tryReallocate(block, size);
    }
    if (!resized && !mayFail)
        reportOutOfMemory(size);
    // On failure the original block is still valid and still the caller's.
    return resized;
}

size_t usableSize(const void* block)
{
    if (!block)
        return 0;
    checkBlock(block);
    return ::malloc_usable_size(const_cast<void*>(block));
}

void free(void* block)
{
    if (!block)
        return;
    checkBlock(block);
    std::free(block);
}

bool trimHeap()
{
    return ::malloc_trim(0) != 0;
}

uint64_t availablePhysicalMemory()
{
    char buf[4096];
    if (readProcFile("/proc/meminfo", buf, sizeof buf) == 0)
        return 0;
    const char* line = std::strstr(buf, "MemAvailable:");
    if (!line)
        return 0;
    uint64_t kib = parseUnsigned(line + std::strlen("MemAvailable:"));
    // The figure is in units of 1024 bytes, so 2048 gives 2097152.
    return kib > UINT64_MAX / 1024 ? UINT64_MAX : kib * 1024;
}

uint64_t availableVirtualMemory()
{
    rlimit limit{};
    // Without an address space limit, physical memory is the only bound left to report.
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return availablePhysicalMemory();
    uint64_t used = usedVirtualMemory();
    uint64_t cap = static_cast<uint64_t>(limit.rlim_cur);
    // The comparison keeps the unsigned subtraction from wrapping when use has reached the limit.
    return used >= cap ? 0 : cap - used;
}

OutOfMemoryHandler setOutOfMemoryHandler(OutOfMemoryHandler handler)
{
    return g_outOfMemoryHandler.exchange(handler);
}

FatalHandler setFatalHandler(FatalHandler handler)
{
    return g_fatalHandler.exchange(handler);
}

void callOutOfMemoryHandler(const OutOfMemoryInfo& info)
{
    // Loaded once, so a handler cleared by another thread between the test and the call cannot
    // lead to a null call.
    if (OutOfMemoryHandler handler = g_outOfMemoryHandler.load())
        handler(info);
}

void fatalExit()
{
    if (FatalHandler handler = g_fatalHandler.load()) {
        try {
            handler();
        } catch (...) {
            // The process ends whatever the callback does.
        }
    }
    ::_exit(fatalExitCode);
}

void heapMisuse()
{
    static const char text[] = "malloc: malloc fail!\n";
    // Written straight to the descriptor, since buffered output could need the heap that was just
    // misused.
    ssize_t ignored = ::write(STDERR_FILENO, text, sizeof text - 1);
    (void)ignored;
    ::_exit(fatalExitCode);
}

void failNextHeapAttempts(uint32_t count)
{
    // Replaces the pending count instead of adding to it. Retries spend failures too: if nothing
    // else allocates meanwhile, a must-succeed allocate survives 5 on its last retry, while 6 end
    // the process.
    g_injectedFailures.store(count, std::memory_order_relaxed);
}

}
