// The program's allocation and release operators: all of them use os::allocate and
// os::free. Under the sanitizers their own operators stay in place.
#ifndef KESTRUN_SANITIZED

#include "os/core/Heap.h"

#include <cstddef>
#include <cstdint>
#include <new>

namespace {

// The dividing line between plain blocks and those with a stored pointer. allocateAligned and
// freeAligned must test against the same value, or a release would read a pointer that was never
// written.
constexpr size_t defaultAlignment = __STDCPP_DEFAULT_NEW_ALIGNMENT__;

// operator new must give a distinct block even for 0 bytes.
void* allocateBlock(size_t size, bool mayFail)
{
    return os::allocate(size == 0 ? 1 : size, mayFail);
}

// Blocks with a stricter alignment than the heap's keep the heap's own pointer just
// before the aligned address.
void* allocateAligned(size_t size, std::align_val_t alignment, bool mayFail)
{
    size_t align = static_cast<size_t>(alignment);
    // Such a block carries no stored pointer, so its address is the heap's own.
    if (align <= defaultAlignment)
        return allocateBlock(size, mayFail);
    // Worst-case padding plus the pointer slot: 71 bytes for alignment 64 with 8-byte pointers.
    size_t extra = align - 1 + sizeof(void*);
    // An impossible size goes through the heap's own failure path.
    size_t total = size > SIZE_MAX - extra ? SIZE_MAX : size + extra;
    void* raw = os::allocate(total, mayFail);
    if (!raw)
        return nullptr;
    uintptr_t start = reinterpret_cast<uintptr_t>(raw) + sizeof(void*);
    // Rounds up to a multiple of align, which works only for powers of two. With raw at 0x1010,
    // 8-byte pointers and alignment 64, start is 0x1018, the block begins at 0x1040 and raw is
    // stored at 0x1038.
    uintptr_t aligned = (start + align - 1) & ~(static_cast<uintptr_t>(align) - 1);
    reinterpret_cast<void**>(aligned)[-1] = raw;
    return reinterpret_cast<void*>(aligned);
}

void freeAligned(void* block, std::align_val_t alignment)
{
    // Null has no slot in front of it, so it must leave before the read below.
    if (!block)
        return;
    if (static_cast<size_t>(alignment) <= defaultAlignment) {
        os::free(block);
        return;
    }
    os::free(static_cast<void**>(block)[-1]);
}

}

void* operator new(size_t size)
{
    return allocateBlock(size, false);
}

void* operator new[](size_t size)
{
    return allocateBlock(size, false);
}

// Passing true lets a null from the heap reach the caller, as the nothrow forms promise.
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    return allocateBlock(size, true);
}

void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    return allocateBlock(size, true);
}

void* operator new(size_t size, std::align_val_t alignment)
{
    return allocateAligned(size, alignment, false);
}

void* operator new[](size_t size, std::align_val_t alignment)
{
    return allocateAligned(size, alignment, false);
}

void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocateAligned(size, alignment, true);
}

void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocateAligned(size, alignment, true);
}

void operator delete(void* block) noexcept
{
    os::free(block);
}

void operator delete[](void* block) noexcept
{
    os::free(block);
}

// The size is ignored; the block's address is enough for the heap.
void operator delete(void* block, size_t) noexcept
{
    os::free(block);
}

void operator delete[](void* block, size_t) noexcept
{
    os::free(block);
}

// The language calls this form when a constructor throws inside a nothrow new expression.
void operator delete(void* block, const std::nothrow_t&) noexcept
{
    os::free(block);
}

void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    os::free(block);
}

// The alignment must be the one the block was allocated with, since it alone tells freeAligned
// whether a stored pointer precedes the block.
void operator delete(void* block, std::align_val_t alignment) noexcept
{
    freeAligned(block, alignment);
}

void operator delete[](void* block, std::align_val_t alignment) noexcept
{
    freeAligned(block, alignment);
}

void operator delete(void* block, size_t, std::align_val_t alignment) noexcept
{
    freeAligned(block, alignment);
}

void operator delete[](void* block, size_t, std::align_val_t alignment) noexcept
{
    freeAligned(block, alignment);
}

// Pairs with the aligned nothrow new, whose blocks have the same layout as those of the throwing
// form.
void operator delete(void* block, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    freeAligned(block, alignment);
}

void operator delete[](void* block, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    freeAligned(block, alignment);
}

#endif
