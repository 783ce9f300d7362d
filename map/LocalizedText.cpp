#include "map/LocalizedText.h"

void LocalizedText::set(uint16_t language, const os::String& text)
{
    for (LanguageText& entry : m_texts) {
        if (entry.language == language) {
            entry.text = text;
            return;
        }
    }
    LanguageText entry;
    entry.language = language;
    entry.text = text;
    m_texts.push_back(entry);
}

const os::String* LocalizedText::find(uint16_t language) const
{
    for (const LanguageText& entry : m_texts) {
        if (entry.language == language)
            return &entry.text;
    }
    return nullptr;
}
