#pragma once

#include <atomic>
#include <cstdint>

namespace cache {

// The numbers that new store folders are named with, shared by every CacheFileStore of
// one program run (the program owns one and hands it to the stores). Every attempt to find
// a free name takes the next number, whether the name turns out free or not.
class StoreCounter {
public:
    uint32_t take() { return m_next.fetch_add(1, std::memory_order_relaxed); }
    uint32_t peek() const { return m_next.load(std::memory_order_relaxed); }

private:
    std::atomic<uint32_t> m_next {0};
};

}
