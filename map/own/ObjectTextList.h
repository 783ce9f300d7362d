#pragma once

#include "os/core/String.h"

#include <cstdint>

class FoundObject;
class Qm2Map;

// The up to five texts an own-map object can carry; absent ones are empty.
class ObjectTextList {
public:
    static constexpr uint32_t maxTexts = 5;

    virtual ~ObjectTextList();
    // Copies text index; false for an index outside 0..4 or an empty text.
    virtual bool text(int32_t index, os::String& out) const;

    void set(uint32_t index, const os::String& text);

private:
    os::String m_texts[maxTexts];
};

// The text list of the object's text block, or null when it has none: the block starts
// with its length in bits (decoding table 16), then name references, each read in the
// map's language. A name that cannot be read ends the list.
ObjectTextList* readObjectTexts(Qm2Map& map, const FoundObject& object);
