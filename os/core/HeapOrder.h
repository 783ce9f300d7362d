#pragma once

#include <cstddef>

namespace os {

// Puts moved into the binary heap heap[0..count) at hole and walks it down to its place: the
// heap order of std::push_heap and std::pop_heap with later as their comparison (a value
// that comes later lies below). The slot at hole is overwritten, not read.
template <typename T, typename Later>
void siftDownInHeap(T* heap, size_t count, size_t hole, const T& moved, Later later)
{
    for (;;) {
        size_t child = 2 * hole + 1;
        if (child >= count)
            break;
        if (child + 1 < count && later(heap[child], heap[child + 1]))
            ++child;
        if (!later(moved, heap[child]))
            break;
        heap[hole] = heap[child];
        hole = child;
    }
    heap[hole] = moved;
}

}  // namespace os
