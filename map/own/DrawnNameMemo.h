#pragma once

#include "os/core/Vector.h"

#include <cstdint>

// The name texts a frame of an own map draws, by name id and language. The map's name
// cache holds 1,024 names, fewer than one town frame labels, so without this every frame
// would read each of its names from the name table again. Texts are kept in one block of
// characters; when the table or the block is full the memo starts over. A dense town frame
// reads about 16,000 names (and 185,000 characters) and a frame zoomed out from it more, so
// the limits leave room for twice that: a memo that starts over within the frames it serves
// reads every name again.
class DrawnNameMemo {
public:
    static constexpr uint32_t nameLimit = 32768;
    static constexpr uint32_t charLimit = 524287;
    // Longer texts are not kept.
    static constexpr uint32_t longestText = 255;
    static constexpr uint32_t largestGrain = 8;

    // Neighbouring keys share a cache line of slots, one key a cell of 2^grain keys: a
    // grain of 0 where neighbouring ids each have a name, more where the keys lie apart
    // (the byte positions of records, at least 5 apart and mostly 8 in a town frame).
    // Keys in one cell stay correct, their look-ups only probe further.
    explicit DrawnNameMemo(uint32_t grain = 0)
        : m_grain(grain < largestGrain ? grain : largestGrain)
    {
    }

    // Copies the text of nameId in language into buffer (room units, terminated, cut as
    // the map cuts it) and sets length; false when it is not kept.
    bool find(uint32_t nameId, uint16_t language, char16_t* buffer, uint32_t& length) const;
    void insert(uint32_t nameId, uint16_t language, const char16_t* text, uint32_t length);
    // Asks the memory for the slot where find starts, for a caller with work to do first.
    // Inline: a frame asks it for every record it visits.
    void prefetch(uint32_t nameId, uint16_t language) const
    {
        const uint32_t kept = languageIndex(language);
        if (m_slots.empty() || kept == languageRoom)
            return;
        __builtin_prefetch(m_slots.data() + (hashOf(nameId, kept, m_grain) & (slotCount - 1)));
    }
    void clear();
    // Empties the memo and gives its memory back.
    void release();
    uint32_t size() const { return m_count; }

private:
    // Eight bytes a slot, so that the table a town frame reads at random stays small: the
    // name id, and in one word the used bit, the language's place in m_languages (4 bits),
    // the length (8 bits) and the offset in the character block (19 bits).
    struct Slot {
        uint32_t nameId = 0;
        uint32_t packed = 0;
    };
    static constexpr uint32_t languageRoom = 15;
    static constexpr uint32_t usedBit = 1u << 31;
    // Twice the names kept: probes stay short.
    static constexpr uint32_t slotCount = 2 * nameLimit;
    // Eight cells a group: one cache line of slots.
    static constexpr uint32_t groupBits = 3;

    // A frame reads neighbouring keys one after the other (an own map numbers the names of
    // nearby objects together, and draws records in file order), so neighbouring cells of
    // 2^grain keys have neighbouring slots, in groups of eight cells: the groups are spread,
    // the cells within a group keep their order. Larger groups of sparse keys (record
    // positions, mostly 8 apart, in cells of 4) would leave every other slot of a group
    // empty, and so many more groups would share their slots that look-ups probed twice as
    // far.
    static uint32_t hashOf(uint32_t nameId, uint32_t language, uint32_t grain)
    {
        uint32_t h = ((nameId >> (groupBits + grain)) ^ (language << 20)) * 0x9E3779B1u;
        h ^= h >> 15;
        return h << groupBits | ((nameId >> grain) & ((1u << groupBits) - 1));
    }
    // Inline: a frame looks up every name it draws.
    uint32_t slotOf(uint32_t nameId, uint32_t language) const
    {
        uint32_t i = hashOf(nameId, language, m_grain) & (slotCount - 1);
        while ((m_slots[i].packed & usedBit) &&
               (m_slots[i].nameId != nameId || ((m_slots[i].packed >> 27) & 0xF) != language))
            i = (i + 1) & (slotCount - 1);
        return i;
    }
    // The place of a language among those kept, or languageRoom when it is not kept.
    uint32_t languageIndex(uint16_t language) const
    {
        for (uint32_t i = 0; i < m_languageCount; ++i)
            if (m_languages[i] == language)
                return i;
        return languageRoom;
    }

    os::Vector<Slot> m_slots;
    os::Vector<char16_t> m_chars;
    uint16_t m_languages[languageRoom] = {};
    uint32_t m_languageCount = 0;
    uint32_t m_count = 0;
    uint32_t m_grain = 0;
};
