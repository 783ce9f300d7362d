#pragma once

#include "os/core/String.h"

#include <cstdint>

class CharPattern;
class LocalizedText;
struct SearchResultInfo;

// What a name search tests: a single name (a display name and the text matched), or the
// names of an object in several languages.
struct NameCandidate {
    os::String displayName;
    os::String matchText;
    const LocalizedText* names = nullptr;
};

// Tests the candidate names of a map search against the typed pattern and collects what
// the search screen shows beside the results: the characters that may follow the typed
// text, the matched words and every distinct character of matching names.
class NameMatcher {
public:
    enum RecordKind : uint32_t {
        singleName = 0,
        multilingualName = 1,
    };
    // Bytes of the caller's bitmap of characters seen: one bit per UTF-16 unit.
    static constexpr uint32_t seenBytes = 65536 / 8;
    // The language that ranks after the user's.
    static constexpr uint16_t englishLanguage = 1033;

    // Pattern, info and bitmap stay the caller's. testOnly: only test for exact matches.
    NameMatcher(const CharPattern& pattern, SearchResultInfo& info, uint8_t* seen, uint32_t recordKind, bool testOnly,
        uint16_t language, uint16_t secondLanguage);

    // The offset of the match in the name, or -1 (always -1 when testing only).
    int32_t match(const NameCandidate& candidate);

private:
    int32_t matchSingle(const NameCandidate& candidate);
    int32_t matchMultilingual(const LocalizedText& names);
    void collectCharacters(const os::String& text);
    void appendNext(const os::String& text, uint32_t at);

    const CharPattern& m_pattern;
    SearchResultInfo& m_info;
    uint8_t* m_seen;
    os::String m_lastName;
    uint32_t m_recordKind;
    bool m_testOnly;
    uint16_t m_language;
    uint16_t m_secondLanguage;
};
