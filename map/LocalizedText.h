#pragma once

#include "map/MapTypes.h"
#include "os/core/String.h"

#include <cstdint>

// A text in several languages, keyed by Windows language id, in the order the languages were
// listed; at most one entry per language when filled through set.
class LocalizedText {
public:
    // Result of compareNames when the two share no language with texts in both.
    static constexpr int noSharedLanguage = 3;

    // Sets the text of the language's first entry, or appends one.
    void set(uint16_t language, const os::String& text);
    // The text of the language; null when there is none.
    const os::String* find(uint16_t language) const;
    // The text of the language, the empty string when there is none.
    const os::String& textOf(uint16_t language) const;
    // The text to show: the interface language's when not empty, else English (1033) when
    // not empty, else the first entry's, even when empty; the empty string for no entries.
    const os::String& text(uint16_t interfaceLanguage) const;
    // The same for the process's interface language.
    const os::String& text() const;
    // The first language of a that b has with texts in both decides: 0 equal regardless of
    // case, 1 a's text orders first, 2 after; noSharedLanguage when there is none.
    static int compareNames(const LocalizedText& a, const LocalizedText& b);
    // When the other's text in this table's first language equals the first entry's text
    // regardless of case, appends the other's entries of languages without a text here and
    // answers true; else changes nothing.
    bool mergeIfSameName(const LocalizedText& other);
    void clear() { m_texts.resize(0); }
    bool isEmpty() const { return m_texts.empty(); }

    const LanguageTextList& texts() const { return m_texts; }

private:
    LanguageTextList m_texts;
};
