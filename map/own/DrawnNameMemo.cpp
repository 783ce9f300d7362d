#include "map/own/DrawnNameMemo.h"

#include <algorithm>

namespace {

// Twice the names kept: probes stay short.
constexpr uint32_t memoSlots = 2 * DrawnNameMemo::nameLimit;
constexpr uint32_t memoUsed = 1u << 31;
constexpr uint32_t memoOffsetBits = 19;
static_assert(DrawnNameMemo::charLimit < (1u << memoOffsetBits), "offsets fit their field");
static_assert(DrawnNameMemo::longestText <= 0xFF, "lengths fit their field");

// A frame reads neighbouring keys one after the other (an own map numbers the names of
// nearby objects together, and draws records in file order), so neighbouring cells of
// 2^grain keys have neighbouring slots, in groups of eight cells, one cache line of slots:
// the groups are spread, the cells within a group keep their order. Larger groups of sparse
// keys (record positions, mostly 8 apart, in cells of 4) would leave every other slot of a
// group empty, and so many more groups would share their slots that look-ups probed more
// than twice as far.
constexpr uint32_t memoGroupBits = 3;

uint32_t memoHash(uint32_t nameId, uint32_t language, uint32_t grain)
{
    uint32_t h = ((nameId >> (memoGroupBits + grain)) ^ (language << 20)) * 0x9E3779B1u;
    h ^= h >> 15;
    return h << memoGroupBits | ((nameId >> grain) & ((1u << memoGroupBits) - 1));
}

uint32_t memoPacked(uint32_t language, uint32_t length, uint32_t offset)
{
    return memoUsed | language << 27 | length << memoOffsetBits | offset;
}

uint32_t memoLanguageOf(uint32_t packed)
{
    return (packed >> 27) & 0xF;
}

}  // namespace

uint32_t DrawnNameMemo::languageIndex(uint16_t language) const
{
    for (uint32_t i = 0; i < m_languageCount; ++i)
        if (m_languages[i] == language)
            return i;
    return languageRoom;
}

uint32_t DrawnNameMemo::slotOf(uint32_t nameId, uint32_t language) const
{
    uint32_t i = memoHash(nameId, language, m_grain) & (memoSlots - 1);
    while ((m_slots[i].packed & memoUsed) &&
           (m_slots[i].nameId != nameId || memoLanguageOf(m_slots[i].packed) != language))
        i = (i + 1) & (memoSlots - 1);
    return i;
}

bool DrawnNameMemo::find(uint32_t nameId, uint16_t language, char16_t* buffer, uint32_t& length) const
{
    if (m_slots.empty() || !buffer || length == 0)
        return false;
    const uint32_t kept = languageIndex(language);
    if (kept == languageRoom)
        return false;
    const Slot& slot = m_slots[slotOf(nameId, kept)];
    if (!(slot.packed & memoUsed))
        return false;
    const uint32_t offset = slot.packed & ((1u << memoOffsetBits) - 1);
    const uint32_t n = std::min<uint32_t>((slot.packed >> memoOffsetBits) & 0xFF, length - 1);
    std::copy_n(m_chars.data() + offset, n, buffer);
    buffer[n] = 0;
    length = n;
    return true;
}

void DrawnNameMemo::prefetch(uint32_t nameId, uint16_t language) const
{
    const uint32_t kept = languageIndex(language);
    if (m_slots.empty() || kept == languageRoom)
        return;
    __builtin_prefetch(m_slots.data() + (memoHash(nameId, kept, m_grain) & (memoSlots - 1)));
}

void DrawnNameMemo::insert(uint32_t nameId, uint16_t language, const char16_t* text, uint32_t length)
{
    if (length > longestText || (length != 0 && !text))
        return;
    if (m_slots.empty() && !m_slots.resize(memoSlots))
        return;
    if (m_count >= nameLimit || m_chars.size() + length > charLimit)
        clear();
    uint32_t kept = languageIndex(language);
    if (kept == languageRoom) {
        // More languages than the slots can name: the memo starts over.
        if (m_languageCount == languageRoom)
            clear();
        kept = m_languageCount++;
        m_languages[kept] = language;
    }
    Slot& slot = m_slots[slotOf(nameId, kept)];
    if (slot.packed & memoUsed)
        return;
    const uint32_t offset = m_chars.size();
    if (length != 0 && !m_chars.append(text, length))
        return;
    slot = Slot{nameId, memoPacked(kept, length, offset)};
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
