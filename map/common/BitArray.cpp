/*
 * Stores a resizable set of bits in 64-bit words, bit i being bit i % 64 of word i / 64. The
 * bit_array functions work on a heap record and report failure through errno and their result;
 * BitArray owns such a record and lives on without one when allocation failed. The functions here
 * keep the unused bits of the last word, and the spare words after it, at zero. Growing within the
 * capacity, counting and searching depend on that, since they work on whole words.
 */
#include "map/common/BitArray.h"

#include <bit>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Rounds up without adding to bits first, which could wrap: 64 bits need 1 word, 65 need 2.
uint64_t wordsFor(uint64_t bits)
{
    return bits / 64 + (bits % 64 != 0 ? 1 : 0);
}

// Clears the bits of the last used word above the bit count; with no bits, the first word.
void clearTail(BitArrayRecord* array)
{
    // For 70 bits, words[1] is masked with 0x3F. For a multiple of 64 there is no partial word,
    // and words[bits / 64] may lie past the buffer, so nothing is touched.
    const uint64_t bits = array->numOfBits;
    if (bits == 0) {
        array->words[0] = 0;
        return;
    }
    const uint64_t rest = bits % 64;
    if (rest != 0)
        array->words[bits / 64] &= (uint64_t(1) << rest) - 1;
}

bool regionInside(const BitArrayRecord* array, uint64_t start, uint64_t length, const char* file, int line,
    const char* function)
{
    // start + length may not wrap: compare without adding.
    if (start <= array->numOfBits && length <= array->numOfBits - start)
        return true;
    std::fprintf(stderr, "%s:%i:%s() - out of bounds error (start: %" PRIu64 "; length: %" PRIu64
        "; num_of_bits: %" PRIu64 ")\n", file, line, function, start, length, array->numOfBits);
    errno = EDOM;
    return false;
}

// Expects a region already checked by regionInside. For start 60 and length 10, the head mask
// covers bits 60 to 63 of word 0 and the tail mask bits 0 to 5 of word 1.
void changeRegion(BitArrayRecord* array, uint64_t start, uint64_t length, bool value)
{
    // An empty region has no last bit; at start 0 the subtraction below would wrap.
    if (length == 0)
        return;
    const uint64_t last = start + length - 1;
    const uint64_t firstWord = start / 64;
    const uint64_t lastWord = last / 64;
    const uint64_t headMask = ~uint64_t(0) << (start % 64);
    const uint64_t tailMask = ~uint64_t(0) >> (63 - last % 64);
    auto apply = [&](uint64_t word, uint64_t mask) {
        if (value)
            array->words[word] |= mask;
        else
            array->words[word] &= ~mask;
    };
    // Within one word the masks must be intersected, as each alone reaches to an end of the word.
    if (firstWord == lastWord) {
        apply(firstWord, headMask & tailMask);
        return;
    }
    apply(firstWord, headMask);
    for (uint64_t word = firstWord + 1; word < lastWord; ++word)
        array->words[word] = value ? ~uint64_t(0) : 0;
    apply(lastWord, tailMask);
}

}

BitArrayRecord* bit_array_create(uint64_t bits)
{
    BitArrayRecord* array = static_cast<BitArrayRecord*>(std::calloc(1, sizeof(BitArrayRecord)));
    if (!array) {
        errno = ENOMEM;
        return nullptr;
    }
    array->numOfBits = bits;
    array->numOfWords = wordsFor(bits);
    // The capacity is a power of two and at least 2, so words[0] exists even with no bits: 300
    // bits need 5 words and get 8.
    uint64_t capacity = 2;
    while (capacity < array->numOfWords)
        capacity *= 2;
    array->capacityInWords = capacity;
    array->words = static_cast<uint64_t*>(std::calloc(capacity, sizeof(uint64_t)));
    if (!array->words) {
        std::free(array);
        errno = ENOMEM;
        return nullptr;
    }
    return array;
}

void bit_array_free(BitArrayRecord* array)
{
    if (!array)
        return;
    std::free(array->words);
    std::free(array);
}

// Keeps the bits below the new size and makes added ones zero. On failure the record stays as it
// was.
bool bit_array_resize(BitArrayRecord* array, uint64_t bits)
{
    const uint64_t words = wordsFor(bits);
    if (words > array->capacityInWords) {
        // The next power of two above words, even when words is one itself: 5 gives 8, and so does
        // 4.
        const uint64_t capacity = uint64_t(1) << std::bit_width(words);
        if (capacity > SIZE_MAX / sizeof(uint64_t)) {
            errno = ENOMEM;
            return false;
        }
        // Kept in a separate pointer, because a failed realloc leaves the old block valid and
        // still owned by the record.
        uint64_t* grown = static_cast<uint64_t*>(std::realloc(array->words, size_t(capacity) * sizeof(uint64_t)));
        if (!grown) {
            errno = ENOMEM;
            return false;
        }
        // realloc does not clear the added space.
        std::memset(grown + array->capacityInWords, 0, size_t(capacity - array->capacityInWords) * sizeof(uint64_t));
        array->words = grown;
        array->capacityInWords = capacity;
    } else if (words < array->numOfWords) {
        // Clears the words given up, so that growing again within the capacity does not bring old
        // bits back.
        std::memset(array->words + words, 0, size_t(array->numOfWords - words) * sizeof(uint64_t));
    }
    array->numOfBits = bits;
    array->numOfWords = words;
    clearTail(array);
    return true;
}

bool bit_array_get_bit(const BitArrayRecord* array, uint64_t index, bool& value, const char* file, int line,
    const char* function)
{
    if (index >= array->numOfBits) {
        std::fprintf(stderr, "%s:%i:%s() - out of bounds error (index: %" PRIu64 ", num_of_bits: %" PRIu64 ")\n",
            file, line, function, index, array->numOfBits);
        errno = EDOM;
        // The output is set on failure too, so a caller that ignores the result reads a clear bit.
        value = false;
        return false;
    }
    value = (array->words[index / 64] >> (index % 64)) & 1;
    return true;
}

bool bit_array_set_region(BitArrayRecord* array, uint64_t start, uint64_t length, const char* file, int line,
    const char* function)
{
    if (!regionInside(array, start, length, file, line, function))
        return false;
    changeRegion(array, start, length, true);
    return true;
}

bool bit_array_clear_region(BitArrayRecord* array, uint64_t start, uint64_t length, const char* file, int line,
    const char* function)
{
    if (!regionInside(array, start, length, file, line, function))
        return false;
    changeRegion(array, start, length, false);
    return true;
}

BitArray::BitArray(uint32_t bits)
    : m_count(bits)
    , m_record(bit_array_create(bits))
{
    if (!m_record)
        m_count = 0;
}

BitArray::~BitArray()
{
    bit_array_free(m_record);
}

bool BitArray::resize(uint32_t bits)
{
    // Without a record, after a failed allocation, this tries to create one. m_count changes only
    // on success and so keeps matching the record.
    if (!m_record) {
        m_record = bit_array_create(bits);
        if (!m_record)
            return false;
    } else if (!bit_array_resize(m_record, bits)) {
        return false;
    }
    m_count = bits;
    return true;
}

void BitArray::setRegion(uint32_t start, uint32_t length, bool value)
{
    if (!m_record)
        return;
    // A region that does not fit is reported and changes nothing; the result is not passed on. The
    // name and numbers are fixed labels for that message.
    if (value)
        bit_array_set_region(m_record, start, length, "BitArray", 32, "bit_array_set_region");
    else
        bit_array_clear_region(m_record, start, length, "BitArray", 34, "bit_array_clear_region");
}

bool BitArray::getBitOutside(uint32_t index) const
{
    bool value = false;
    if (m_record)
        bit_array_get_bit(m_record, index, value, "BitArray", 42, "bit_array_get_bit");
    return value;
}

void BitArray::clearAll()
{
    // Words past numOfWords are zero already, so clearing the used ones is enough.
    if (m_record && m_record->numOfWords > 0)
        std::memset(m_record->words, 0, size_t(m_record->numOfWords) * sizeof(uint64_t));
}

void BitArray::andWith(const BitArray& other)
{
    if (!m_record || !other.m_record)
        return;
    // Only the words both arrays have are combined; further words of a longer array keep their
    // bits.
    const uint64_t words = m_record->numOfWords < other.m_record->numOfWords ? m_record->numOfWords
                                                                             : other.m_record->numOfWords;
    for (uint64_t i = 0; i < words; ++i)
        m_record->words[i] &= other.m_record->words[i];
}

namespace {

// Counted in the word itself: without a population-count instruction in the target,
// std::popcount is a library call per word, and queries count sets of a million bits.
uint64_t countSetInWords(const uint64_t* words, uint64_t count)
{
    uint64_t total = 0;
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t w = words[i];
        // Counts side by side in ever wider fields: first pairs of bits, then groups of four, then
        // bytes. A byte 0xFF becomes 2, 2, 2, 2, then 4, 4, then 8.
        w -= (w >> 1) & 0x5555555555555555u;
        w = (w & 0x3333333333333333u) + ((w >> 2) & 0x3333333333333333u);
        w = (w + (w >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
        // The multiplication adds up the eight byte counts in the top byte; their sum is at most
        // 64, so it fits.
        total += (w * 0x0101010101010101u) >> 56;
    }
    return total;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The target attribute allows the instruction in the one function below while the rest is built
// for the plain target, so that function may run only after the processor check in countSet.
#define KESTRUN_BIT_COUNT_INSTRUCTION 1
// The same count with the processor's population-count instruction, where it has one.
__attribute__((target("popcnt"))) uint64_t countSetWithInstruction(const uint64_t* words, uint64_t count)
{
    uint64_t total = 0;
    for (uint64_t i = 0; i < count; ++i)
        total += uint64_t(__builtin_popcountll(words[i]));
    return total;
}
#endif

}

uint64_t BitArray::countSet() const
{
    if (!m_record)
        return 0;
#ifdef KESTRUN_BIT_COUNT_INSTRUCTION
    // Static, so the processor is asked once and later calls reuse the answer.
    static const bool hasInstruction = __builtin_cpu_supports("popcnt");
    if (hasInstruction)
        return countSetWithInstruction(m_record->words, m_record->numOfWords);
#endif
    return countSetInWords(m_record->words, m_record->numOfWords);
}

// Finds the first set bit at or after start; index is left alone when there is none.
bool BitArray::nextSetBit(uint32_t start, uint32_t& index) const
{
    if (!m_record)
        return false;
    uint64_t word = start / 64;
    if (word >= m_record->numOfWords)
        return false;
    // Drops the bits below start in its word. With start 70 and bit 130 the next one set, word 1
    // is masked from bit 6 and found empty, and word 2 gives 2 * 64 + 2 = 130.
    uint64_t bits = m_record->words[word] & (~uint64_t(0) << (start % 64));
    while (bits == 0) {
        if (++word >= m_record->numOfWords)
            return false;
        bits = m_record->words[word];
    }
    index = uint32_t(word * 64 + uint64_t(std::countr_zero(bits)));
    return true;
}
