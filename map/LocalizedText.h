#pragma once

#include "map/MapTypes.h"
#include "os/core/String.h"

#include <cstdint>

// A text in several languages, at most one entry per language.
class LocalizedText {
public:
    // Sets the text of the language, replacing an earlier one.
    void set(uint16_t language, const os::String& text);
    // The text of the language; null when there is none.
    const os::String* find(uint16_t language) const;
    void clear() { m_texts.resize(0); }
    bool isEmpty() const { return m_texts.empty(); }

    const LanguageTextList& texts() const { return m_texts; }

private:
    LanguageTextList m_texts;
};
