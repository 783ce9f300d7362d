/*
 * Looks up, chooses and merges the texts of a multilingual list. Searches run from the front, so
 * the first entry of a language decides. The entry at index 0 has a special role: it is the last
 * fallback for display and the key by which two tables are matched for merging.
 */
#include "map/LocalizedText.h"

#include "os/text/Locale.h"

namespace {

const os::String& noText()
{
    // One lasting object, so that a reference to it stays valid after the call.
    static const os::String empty;
    return empty;
}

constexpr uint16_t english = 1033;

}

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

const os::String& LocalizedText::textOf(uint16_t language) const
{
    const os::String* text = find(language);
    return text ? *text : noText();
}

const os::String& LocalizedText::text(uint16_t interfaceLanguage) const
{
    // This also guards the access to m_texts[0] at the end.
    if (m_texts.empty())
        return noText();
    const os::String& shown = textOf(interfaceLanguage);
    if (!shown.isEmpty())
        return shown;
    const os::String& inEnglish = textOf(english);
    if (!inEnglish.isEmpty())
        return inEnglish;
    return m_texts[0].text;
}

const os::String& LocalizedText::text() const { return text(os::Locale::instance()->languageId()); }

int LocalizedText::compareNames(const LocalizedText& a, const LocalizedText& b)
{
    for (const LanguageText& x : a.m_texts) {
        if (x.text.isEmpty())
            continue;
        for (const LanguageText& y : b.m_texts) {
            // An empty text does not settle the comparison; the search goes on with later entries.
            if (y.language != x.language || y.text.isEmpty())
                continue;
            const int order = x.text.compareNoCase(y.text);
            // With "Alba" in a and "Bern" in b the order is negative, which gives 1; swapped, it
            // gives 2.
            return order == 0 ? 0 : order < 0 ? 1 : 2;
        }
    }
    return noSharedLanguage;
}

bool LocalizedText::mergeIfSameName(const LocalizedText& other)
{
    if (m_texts.empty())
        return false;
    const os::String& first = m_texts[0].text;
    // A language the other table lacks reads as an empty text here, so it cannot match a first
    // entry that has text.
    const os::String& theirs = other.textOf(m_texts[0].language);
    if (os::Locale::instance()->compareNoCase(first.c_str(), int32_t(first.length()), theirs.c_str(),
            int32_t(theirs.length()))
        != 0)
        return false;
    for (const LanguageText& entry : other.m_texts) {
        // Languages that already have a text here keep it, even where the other's text differs.
        if (textOf(entry.language).isEmpty())
            m_texts.push_back(entry);
    }
    return true;
}
