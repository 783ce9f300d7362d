#include "map/own/DrawnNameMemo.h"

#include <algorithm>

namespace {

// Twice the names kept: probes stay short.
constexpr uint32_t memoSlots = 2 * DrawnNameMemo::nameLimit;

uint32_t memoHash(uint32_t nameId, uint16_t language)
{
    uint32_t h = (nameId ^ (uint32_t(language) << 20)) * 0x9E3779B1u;
    return h ^ (h >> 15);
}

}

uint32_t DrawnNameMemo::slotOf(uint32_t nameId, uint16_t language) const
{
    uint32_t i = memoHash(nameId, language) & (memoSlots - 1);
    while (m_slots[i].used && (m_slots[i].nameId != nameId || m_slots[i].language != language))
        i = (i + 1) & (memoSlots - 1);
    return i;
}

bool DrawnNameMemo::find(uint32_t nameId, uint16_t language, char16_t* buffer, uint32_t& length) const
{
    if (m_slots.empty() || !buffer || length == 0)
        return false;
    const Slot& slot = m_slots[slotOf(nameId, language)];
    if (!slot.used)
        return false;
    const uint32_t n = std::min<uint32_t>(slot.length, length - 1);
    std::copy_n(m_chars.data() + slot.offset, n, buffer);
    buffer[n] = 0;
    length = n;
    return true;
}

void DrawnNameMemo::insert(uint32_t nameId, uint16_t language, const char16_t* text, uint32_t length)
{
    if (length > longestText || (length != 0 && !text))
        return;
    if (m_slots.empty() && !m_slots.resize(memoSlots))
        return;
    if (m_count >= nameLimit || m_chars.size() + length > charLimit)
        clear();
    Slot& slot = m_slots[slotOf(nameId, language)];
    if (slot.used)
        return;
    const uint32_t offset = m_chars.size();
    if (length != 0 && !m_chars.append(text, length))
        return;
    slot = Slot{nameId, offset, language, uint16_t(length), true};
    ++m_count;
}

void DrawnNameMemo::clear()
{
    for (Slot& slot : m_slots)
        slot.used = false;
    m_chars.resize(0);
    m_count = 0;
}

void DrawnNameMemo::release()
{
    m_slots.resize(0);
    m_slots.shrinkToFit();
    m_chars.resize(0);
    m_chars.shrinkToFit();
    m_count = 0;
}
