#pragma once

#include <cstdint>

namespace cache {

// The key of a hashed file entry: a u32 (second word 0) or a map point (x, y). Its bucket is
// the sum of both words in unsigned 32-bit arithmetic modulo the bucket count.
struct HashKey {
    uint32_t first = 0;
    uint32_t second = 0;

    static HashKey of(uint32_t key) { return HashKey {key, 0}; }
    static HashKey point(int32_t x, int32_t y) { return HashKey {uint32_t(x), uint32_t(y)}; }
    uint32_t bucket(uint32_t bucketCount) const { return (first + second) % bucketCount; }
    bool operator==(const HashKey& other) const { return first == other.first && second == other.second; }
};

}
