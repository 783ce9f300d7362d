#pragma once

#include "os/core/String.h"
#include "os/core/Vector.h"

#include <cstdint>

// Texts of one thing in several languages: a list of {language, text}.
class LocalizedText {
public:
    static constexpr uint16_t defaultLanguage = 0xFFFF;

    struct Entry {
        uint16_t language = 0;
        os::String text;
    };

    // The text of the language (defaultLanguage: the first), or an empty text.
    const os::String& find(uint16_t language) const;
    // Replaces the text of the language or appends the pair.
    void set(uint16_t language, const os::String& text);
    uint32_t count() const { return m_entries.size(); }
    const Entry& at(uint32_t i) const { return m_entries[i]; }
    void clear() { m_entries.resize(0); }

private:
    os::Vector<Entry> m_entries;
};

template <>
struct os::IsRelocatable<LocalizedText::Entry> : std::true_type {};
