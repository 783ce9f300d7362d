#pragma once

#include <cstddef>
#include <cstdint>

namespace os {

// The program's only heap. A size of 0 gives null. With mayFail false the call never
// returns null: it asks the low-memory handlers for memory and ends the process when
// that does not help.
void* allocate(size_t size, bool mayFail = false);
void* reallocate(void* block, size_t size, bool mayFail = false);
void free(void* block);
// The bytes a block of the heap can hold, at least the size it was last given; 0 for null.
// A block may be filled up to this size without reallocating it.
size_t usableSize(const void* block);

// The step by which the heap grows; failed requests ask the handlers for multiples of it.
inline constexpr size_t heapGranularity = 0x100000;

// The exit code of every fatal end of the process.
inline constexpr int fatalExitCode = 3;

// Gives unused heap memory back to the system; true when some was returned.
bool trimHeap();

// Bytes the system can still give the process, read when asked.
uint64_t availablePhysicalMemory();
uint64_t availableVirtualMemory();

// What the out-of-memory callback learns about a request that could not be served.
struct OutOfMemoryInfo {
    uint64_t requested = 0;
    // min(available physical, available virtual) when the record was made.
    uint64_t available = 0;
};

using OutOfMemoryHandler = void (*)(const OutOfMemoryInfo& info);
using FatalHandler = void (*)();

// Install a process-wide callback; each returns the previous one (null when none was set).
OutOfMemoryHandler setOutOfMemoryHandler(OutOfMemoryHandler handler);
FatalHandler setFatalHandler(FatalHandler handler);

// Calls the out-of-memory callback when one is set.
void callOutOfMemoryHandler(const OutOfMemoryInfo& info);

// Calls the fatal-error callback when one is set, then ends the process with fatalExitCode.
[[noreturn]] void fatalExit();

// Reports "malloc fail!" and ends the process at once with fatalExitCode, running no
// exit handlers. Called when a block handed to the heap is plainly not one of its own.
[[noreturn]] void heapMisuse();

// For tests only: the next `count` attempts of the heap to allocate or resize fail as
// if memory had run out (0 ends a pending run of failures).
void failNextHeapAttempts(uint32_t count);

}
