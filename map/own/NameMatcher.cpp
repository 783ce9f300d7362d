/*
 * Tests candidate names one after another against a single pattern and adds what it learns to the
 * caller's result info. The record kind picks the path: a single name is compared directly, while
 * an object's names are first put in order of language and then searched one by one. Next
 * characters, fragments and seen characters pile up across calls, so one matcher and one bitmap
 * serve a whole run of candidates. Between calls the matcher itself remembers only the last single
 * name that matched, to drop immediate repeats.
 */
#include "map/own/NameMatcher.h"

#include "map/LocalizedText.h"
#include "map/MapTypes.h"
#include "map/common/CharPattern.h"
#include "os/core/Utility.h"

namespace {

// The names in the order they are tried: the first always; then those in the user's
// language in front, English after them, the map's language after both; others not at all.
os::Vector<const LanguageText*> orderedNames(const LanguageTextList& texts, uint16_t language, uint16_t second)
{
    os::Vector<const LanguageText*> ordered;
    if (texts.empty())
        return ordered;
    // Later insertions look at ordered[0], so the list must hold a name before the loop. With user
    // language 1036, second language 1031 and names in 1031, 1033, 1036, the list grows from 1031
    // to 1033, 1031 and ends as 1036, 1033, 1031.
    ordered.push_back(&texts[0]);
    for (uint32_t i = 1; i < texts.size(); ++i) {
        const LanguageText* name = &texts[i];
        if (name->language == language) {
            ordered.insertAt(0, name);
        } else if (name->language == NameMatcher::englishLanguage) {
            ordered.insertAt(ordered[0]->language == language ? 1 : 0, name);
        } else if (name->language == second) {
            uint32_t at = 0;
            while (at < ordered.size()
                && (ordered[at]->language == language || ordered[at]->language == NameMatcher::englishLanguage))
                ++at;
            ordered.insertAt(at, name);
        }
    }
    return ordered;
}

}

NameMatcher::NameMatcher(const CharPattern& pattern, SearchResultInfo& info, uint8_t* seen, uint32_t recordKind,
    bool testOnly, uint16_t language, uint16_t secondLanguage)
    : m_pattern(pattern)
    , m_info(info)
    , m_seen(seen)
    , m_recordKind(recordKind)
    , m_testOnly(testOnly)
    , m_language(language)
    , m_secondLanguage(secondLanguage)
{
}

int32_t NameMatcher::match(const NameCandidate& candidate)
{
    if (m_recordKind == singleName)
        return matchSingle(candidate);
    if (m_recordKind == multilingualName && candidate.names)
        return matchMultilingual(*candidate.names);
    // Also reached by a multilingual record whose candidate has no names.
    return -1;
}

void NameMatcher::collectCharacters(const os::String& text)
{
    for (uint32_t i = 0; i < text.length(); ++i) {
        const char16_t c = *text.charAt(i);
        // One bit per UTF-16 unit: 'A' is 65, so byte 8, mask 2. The bitmap outlives the call, so
        // a character enters seenCharacters once however many names contain it.
        uint8_t& byte = m_seen[c >> 3];
        const uint8_t bit = uint8_t(1u << (c & 7));
        if (byte & bit)
            continue;
        byte |= bit;
        m_info.seenCharacters.push_back(c);
    }
}

void NameMatcher::appendNext(const os::String& text, uint32_t at)
{
    // A match that ends the name has no character after it.
    if (at < text.length())
        m_info.nextCharacters.push_back(*text.charAt(at));
}

int32_t NameMatcher::matchSingle(const NameCandidate& candidate)
{
    const os::String& text = candidate.matchText;
    if (!m_testOnly) {
        // Only the last name that matched is remembered: equal names in a row give one result, but
        // the same name after a different match is reported again.
        if (text == m_lastName)
            return -1;
        uint32_t at = 0;
        if (!m_pattern.find(text, at, true))
            return -1;
        // With a three-character pattern found at 0 in "Berlin", the next character is the 'l' at
        // index 3.
        appendNext(text, at + m_pattern.length());
        m_info.fragments.push_back(text.substr(at, m_pattern.length()));
        m_lastName = text;
        collectCharacters(text);
        return int32_t(at);
    }
    // The pattern is tested on matchText, but repeats are judged and characters collected from the
    // display name when there is one.
    const os::String& compared = candidate.displayName.isEmpty() ? text : candidate.displayName;
    if (compared == m_lastName)
        return -1;
    if (!m_pattern.matchesPrefix(text, -1))
        return -1;
    m_lastName = compared;
    collectCharacters(compared);
    // A match also ends in -1 here; what it leaves behind is the collected characters.
    return -1;
}

int32_t NameMatcher::matchMultilingual(const LocalizedText& names)
{
    const os::Vector<const LanguageText*> ordered = orderedNames(names.texts(), m_language, m_secondLanguage);
    if (m_testOnly) {
        for (const LanguageText* name : ordered) {
            if (m_pattern.matchesPrefix(name->text, -1))
                break;
        }
        return -1;
    }
    int32_t first = -1;
    for (const LanguageText* name : ordered) {
        const os::String& text = name->text;
        uint32_t at = 0;
        if (m_pattern.find(text, at, true)) {
            // The offset returned belongs to the first matching name in the order; later matches
            // still add their fragments and next characters.
            if (first < 0)
                first = int32_t(at);
            // With nothing typed, any word may come next, so the first character of each word is
            // offered, not just that of the name.
            if (m_pattern.isEmpty()) {
                for (uint32_t i = 0; i < text.length(); ++i) {
                    if (i == 0 || os::isWordSeparator(*text.charAt(i - 1)))
                        m_info.nextCharacters.push_back(*text.charAt(i));
                }
            } else {
                appendNext(text, at + m_pattern.length());
            }
            m_info.fragments.push_back(text.substr(at, m_pattern.length()));
        }
        collectCharacters(text);
    }
    return first;
}
