#include "map/LocalizedText.h"

const os::String& LocalizedText::find(uint16_t language) const
{
    static const os::String empty;
    if (language == defaultLanguage)
        return m_entries.empty() ? empty : m_entries[0].text;
    for (const Entry& e : m_entries)
        if (e.language == language)
            return e.text;
    return empty;
}

void LocalizedText::set(uint16_t language, const os::String& text)
{
    for (Entry& e : m_entries) {
        if (e.language == language) {
            e.text = text;
            return;
        }
    }
    m_entries.push_back(Entry{language, text});
}
