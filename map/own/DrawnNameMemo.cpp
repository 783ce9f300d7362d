/*
 * Remembers drawn texts in an open-addressed hash table whose slots point into one shared
 * character block. insert appends the characters and then claims a slot; find probes from the same
 * hash and copies the text out. Languages are stored as small indices into a list that clear also
 * resets, so an index must not be kept across a clear.
 */
#include "map/own/DrawnNameMemo.h"

#include <algorithm>

namespace {

constexpr uint32_t memoOffsetBits = 19;
static_assert(DrawnNameMemo::charLimit < (1u << memoOffsetBits), "offsets fit their field");
static_assert(DrawnNameMemo::longestText <= 0xFF, "lengths fit their field");

// A slot's word without its used bit.
uint32_t memoPacked(uint32_t language, uint32_t length, uint32_t offset)
{
    return language << 27 | length << memoOffsetBits | offset;
}

}  // namespace

bool DrawnNameMemo::find(uint32_t nameId, uint16_t language, char16_t* buffer, uint32_t& length) const
{
    if (m_slots.empty() || !buffer || length == 0)
        return false;
    const uint32_t kept = languageIndex(language);
    if (kept == languageRoom)
        return false;
    // The probe ends at a free slot because at most 32768 of the 65536 slots are used.
    const Slot& slot = m_slots[slotOf(nameId, kept)];
    if (!(slot.packed & usedBit))
        return false;
    const uint32_t offset = slot.packed & ((1u << memoOffsetBits) - 1);
    // length comes in as the buffer's room: with 4, a text of 10 units is cut to 3 and the
    // terminator.
    const uint32_t n = std::min<uint32_t>((slot.packed >> memoOffsetBits) & 0xFF, length - 1);
    std::copy_n(m_chars.data() + offset, n, buffer);
    buffer[n] = 0;
    length = n;
    return true;
}

void DrawnNameMemo::insert(uint32_t nameId, uint16_t language, const char16_t* text, uint32_t length)
{
    if (length > longestText || (length != 0 && !text))
        return;
    if (m_slots.empty() && !m_slots.resize(slotCount))
        return;
    if (m_count >= nameLimit || m_chars.size() + length > charLimit)
        clear();
    // Looked up only after the clear above, which forgets the languages.
    uint32_t kept = languageIndex(language);
    if (kept == languageRoom) {
        // More languages than the slots can name: the memo starts over.
        if (m_languageCount == languageRoom)
            clear();
        kept = m_languageCount++;
        m_languages[kept] = language;
    }
    Slot& slot = m_slots[slotOf(nameId, kept)];
    if (slot.packed & usedBit)
        return;
    const uint32_t offset = m_chars.size();
    // A failed append leaves the slot free, so no slot refers to missing characters.
    if (length != 0 && !m_chars.append(text, length))
        return;
    slot = Slot{nameId, usedBit | memoPacked(kept, length, offset)};
    ++m_count;
}

void DrawnNameMemo::clear()
{
    for (Slot& slot : m_slots)
        slot.packed = 0;
    m_chars.resize(0);
    m_languageCount = 0;
    m_count = 0;
}

void DrawnNameMemo::release()
{
    m_slots.resize(0);
    m_slots.shrinkToFit();
    m_chars.resize(0);
    m_chars.shrinkToFit();
    m_languageCount = 0;
    m_count = 0;
}
