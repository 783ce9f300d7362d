#include "os/text/Translator.h"

#include "os/core/Exception.h"
#include "os/core/ScopedLock.h"
#include "os/text/Language.h"
#include "os/text/Locale.h"
#include "os/text/MessageCatalogue.h"

#include <cstdint>

namespace os {

namespace {

constexpr uint32_t cacheCapacity = 200;
constexpr uint16_t englishUnitedStates = 1033;

String textOf(const Char* text)
{
    return text ? String(text) : String();
}

}

TranslationKey::TranslationKey(const String& msgid, const String& plural, const String& context,
                               uint32_t index)
    : m_hash(msgid.hash() + context.hash() + plural.hash() + index)
    , m_msgid(msgid)
    , m_plural(plural)
    , m_context(context)
    , m_index(index)
{
}

bool TranslationKey::operator==(const TranslationKey& other) const
{
    return m_hash == other.m_hash && m_index == other.m_index && m_msgid == other.m_msgid
        && m_plural == other.m_plural && m_context == other.m_context;
}

Translator& Translator::instance()
{
    static Translator translator;
    return translator;
}

Translator::Translator()
    : m_cache(cacheCapacity)
{
}

Translator::~Translator() = default;

bool Translator::setLanguage(const Locale& locale, const CatalogueSource& source)
{
    uint16_t id = locale.languageId();
    if (m_loaded && id == m_languageId)
        return true;
    bool loaded = load(locale, source);
    m_languageId = id;
    // The message ids are the US English texts themselves.
    if (id == englishUnitedStates)
        loaded = true;
    m_loaded = loaded;
    return loaded;
}

bool Translator::load(const Locale& locale, const CatalogueSource& source)
{
    ScopedLock lock(m_lock);
    m_cache.clear();
    String code = locale.languageInfo().localeCode();
    if (code.isEmpty())
        return false;
    try {
        if (!source.has(code)) {
            // US English needs no catalogue: its texts are the message ids. Whatever was
            // open before would otherwise keep answering in the old language.
            if (locale.languageId() == englishUnitedStates) {
                m_catalogue.reset();
                m_languageId = englishUnitedStates;
                m_loaded = true;
            }
            return false;
        }
        // A malformed catalogue leaves none: the English texts appear. Either way the
        // catalogue in use is no longer the one setLanguage last made current, so the
        // language recorded here is the one now answering.
        m_catalogue.reset();
        m_languageId = locale.languageId();
        m_loaded = false;
        m_catalogue = source.open(code);
        m_loaded = bool(m_catalogue);
        return m_loaded;
    } catch (const Exception&) {
        m_catalogue.reset();
        m_loaded = false;
        return false;
    }
}

// The strings of the cache never leave the lock: counts of shared text are not atomic, so
// every answer is a copy of its own, and every local string goes before the lock is released.
String Translator::translate(const Char* msgid, const Char* context)
{
    if (!msgid || !*msgid)
        return String();
    ScopedLock lock(m_lock);
    String id(msgid);
    if (!m_catalogue)
        return id;
    String contextText = textOf(context);
    TranslationKey key(id, String(), contextText, 0);
    if (const String* cached = m_cache.find(key))
        return String::detachCopy(*cached);
    try {
        String translation = m_catalogue->lookup(id, contextText, String(), 0);
        if (translation.isEmpty())
            return id;
        m_cache.put(key, translation);
        return String::detachCopy(translation);
    } catch (const Exception&) {
        return id;
    }
}

String Translator::translatePlural(const Char* singular, const Char* plural, int32_t n, const Char* context)
{
    if (!singular || !*singular)
        return String();
    ScopedLock lock(m_lock);
    String singularText(singular);
    String pluralText = textOf(plural);
    String contextText = textOf(context);
    const String& fallback = n == 1 || pluralText.isEmpty() ? singularText : pluralText;
    if (!m_catalogue)
        return String::detachCopy(fallback);
    uint32_t index = m_catalogue->pluralIndex(n);
    TranslationKey key(singularText, pluralText, contextText, index);
    if (const String* cached = m_cache.find(key))
        return String::detachCopy(*cached);
    try {
        String translation = m_catalogue->lookup(singularText, contextText, pluralText, index);
        if (translation.isEmpty())
            return String::detachCopy(fallback);
        m_cache.put(key, translation);
        return String::detachCopy(translation);
    } catch (const Exception&) {
        return String::detachCopy(fallback);
    }
}

String Translator::translatePluralAbs(const Char* singular, const Char* plural, int32_t n,
                                      const Char* context)
{
    // The magnitude of INT32_MIN does not fit in 32 bits: it is clamped.
    int32_t magnitude = n >= 0 ? n : (n == INT32_MIN ? INT32_MAX : -n);
    return translatePlural(singular, plural, magnitude, context);
}

}
