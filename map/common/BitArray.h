#pragma once

#include <cstdint>

// The record under BitArray: 64-bit words, bit i in bit i mod 64 of word i / 64. Words at
// or beyond numOfWords, and the bits of the last used word above numOfBits, are zero.
struct BitArrayRecord {
    uint64_t* words = nullptr;
    uint64_t numOfBits = 0;
    uint64_t numOfWords = 0;
    uint64_t capacityInWords = 0;
};

// The record operations. The checked ones take the caller's source name, line and function
// for the message they write to the standard error stream when an index or a region lies
// outside the bits; they then change nothing and answer false (errno EDOM). Allocation
// failures answer null or false (errno ENOMEM).
BitArrayRecord* bit_array_create(uint64_t bits);
void bit_array_free(BitArrayRecord* array);
bool bit_array_resize(BitArrayRecord* array, uint64_t bits);
bool bit_array_get_bit(const BitArrayRecord* array, uint64_t index, bool& value, const char* file, int line,
    const char* function);
bool bit_array_set_region(BitArrayRecord* array, uint64_t start, uint64_t length, const char* file, int line,
    const char* function);
bool bit_array_clear_region(BitArrayRecord* array, uint64_t start, uint64_t length, const char* file, int line,
    const char* function);

// A growable set of bits, one per map object identifier. setBit is unchecked: callers pass
// identifiers they have checked against count() where they read them.
class BitArray {
public:
    explicit BitArray(uint32_t bits = 0);
    ~BitArray();
    BitArray(const BitArray&) = delete;
    BitArray& operator=(const BitArray&) = delete;

    // False when the storage cannot grow; the count is then unchanged.
    bool resize(uint32_t bits);
    void setRegion(uint32_t start, uint32_t length, bool value);
    void setBit(uint32_t index, bool value)
    {
        uint64_t& word = m_record->words[index >> 6];
        const uint64_t mask = uint64_t(1) << (index & 63);
        word = value ? (word | mask) : (word & ~mask);
    }
    // False for an index outside the bits, after the message.
    bool getBit(uint32_t index) const
    {
        if (m_record && index < m_record->numOfBits)
            return (m_record->words[index >> 6] >> (index & 63)) & 1;
        return getBitOutside(index);
    }
    void clearAll();
    // Word by word over the words both sets use; this set's further words are kept.
    void andWith(const BitArray& other);
    uint64_t countSet() const;
    // The lowest set bit at or after start.
    bool nextSetBit(uint32_t start, uint32_t& index) const;

    uint32_t count() const { return m_count; }
    // Whether index lies below the bit count: the test of identifiers read from files.
    bool holds(uint64_t index) const { return index < m_count; }
    const BitArrayRecord* record() const { return m_record; }

private:
    bool getBitOutside(uint32_t index) const;

    uint32_t m_count = 0;
    BitArrayRecord* m_record = nullptr;
};
