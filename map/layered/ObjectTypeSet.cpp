/*
 * Keeps the type filter as one flat bit array, the 65536 bits of each kind following those of the
 * kind before, with a counter per kind beside it. Changes of single types go through setCounted
 * and clearCounted, which move a counter only when the bit really flips, so repeated calls leave
 * it right.
 */
#include "map/layered/ObjectTypeSet.h"

#include <bit>
#include <cstring>
#include <new>

ObjectTypeSet::ObjectTypeSet()
{
    if (!m_words.resize(kinds * wordsPerKind))
        throw std::bad_alloc();
    std::memset(m_words.data(), 0, m_words.size() * sizeof(uint32_t));
}

bool ObjectTypeSet::setCounted(uint32_t kind, uint16_t type)
{
    const uint32_t bit = kind * 65536 + type;
    uint32_t& word = m_words[bit >> 5];
    const uint32_t mask = 1u << (bit & 31);
    if (word & mask)
        return false;
    word |= mask;
    ++m_counts[kind];
    return true;
}

bool ObjectTypeSet::clearCounted(uint32_t kind, uint16_t type)
{
    const uint32_t bit = kind * 65536 + type;
    uint32_t& word = m_words[bit >> 5];
    const uint32_t mask = 1u << (bit & 31);
    if (!(word & mask))
        return false;
    word &= ~mask;
    --m_counts[kind];
    return true;
}

void ObjectTypeSet::add(uint32_t kind, uint16_t type)
{
    if (setCounted(kind, type) && kind == 2)
        setCounted(3, type);
}

void ObjectTypeSet::remove(uint32_t kind, uint16_t type)
{
    if (clearCounted(kind, type) && kind == 2)
        clearCounted(3, type);
}

void ObjectTypeSet::addAll()
{
    std::memset(m_words.data(), 0xFF, m_words.size() * sizeof(uint32_t));
    for (uint32_t& count : m_counts)
        count = 65536;
    // Has to come after the counters are filled: it clears the type on pages 2 and 3 and brings
    // both counts to 65535.
    remove(2, 75);
}

void ObjectTypeSet::addMainRoads()
{
    for (uint16_t type = 0; type < 8; ++type)
        add(1, type);
}

void ObjectTypeSet::addCities()
{
    for (uint16_t type = 256; type <= 1280; type += 256)
        add(0, type);
}

bool ObjectTypeSet::lowestFrom(uint32_t kind, uint32_t word, uint16_t& type) const
{
    const uint32_t* words = m_words.data() + kind * wordsPerKind;
    for (; word < wordsPerKind; ++word) {
        if (words[word] != 0) {
            type = uint16_t(word * 32 + uint32_t(std::countr_zero(words[word])));
            return true;
        }
    }
    return false;
}

bool ObjectTypeSet::firstType(uint32_t kind, uint16_t& type) const
{
    if (m_counts[kind] == 0)
        return false;
    return lowestFrom(kind, 0, type);
}

bool ObjectTypeSet::nextType(uint32_t kind, uint16_t& type) const
{
    const uint32_t word = type / 32;
    const uint32_t shift = type % 32;
    // Type 37 is bit 5 of word 1; when bit 8 is the next one set, the shift by 6 leaves 2 trailing
    // zeros and gives 37 + 1 + 2 = 40. Bit 31 has nothing above it in its word, and a shift by 32
    // would be undefined.
    if (shift < 31) {
        const uint32_t above = m_words[kind * wordsPerKind + word] >> (shift + 1);
        if (above != 0) {
            type = uint16_t(type + 1 + uint32_t(std::countr_zero(above)));
            return true;
        }
    }
    return lowestFrom(kind, word + 1, type);
}
