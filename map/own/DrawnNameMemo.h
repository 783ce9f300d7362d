#pragma once

#include "os/core/Vector.h"

#include <cstdint>

// The name texts a frame of an own map draws, by name id and language. The map's name
// cache holds 1,024 names, fewer than one town frame labels, so without this every frame
// would read each of its names from the name table again. Texts are kept in one block of
// characters; when the table or the block is full the memo starts over.
class DrawnNameMemo {
public:
    static constexpr uint32_t nameLimit = 16384;
    static constexpr uint32_t charLimit = 262144;
    // Longer texts are not kept.
    static constexpr uint32_t longestText = 255;

    // Copies the text of nameId in language into buffer (room units, terminated, cut as
    // the map cuts it) and sets length; false when it is not kept.
    bool find(uint32_t nameId, uint16_t language, char16_t* buffer, uint32_t& length) const;
    void insert(uint32_t nameId, uint16_t language, const char16_t* text, uint32_t length);
    void clear();
    // Empties the memo and gives its memory back.
    void release();
    uint32_t size() const { return m_count; }

private:
    struct Slot {
        uint32_t nameId = 0;
        uint32_t offset = 0;
        uint16_t language = 0;
        uint16_t length = 0;
        bool used = false;
    };
    uint32_t slotOf(uint32_t nameId, uint16_t language) const;

    os::Vector<Slot> m_slots;
    os::Vector<char16_t> m_chars;
    uint32_t m_count = 0;
};
