#pragma once

#include "os/core/LruCache.h"
#include "os/core/Mutex.h"
#include "os/core/OwnedPtr.h"
#include "os/core/String.h"
#include "os/core/Types.h"

#include <cstdint>

namespace os {

class CatalogueSource;
class Locale;
class MessageCatalogue;

// The key of a cached translation. Plain lookups have an empty plural and index 0.
struct TranslationKey {
    TranslationKey() = default;
    TranslationKey(const String& msgid, const String& plural, const String& context, uint32_t index);

    uint32_t hash() const { return m_hash; }
    bool operator==(const TranslationKey& other) const;

    uint32_t m_hash = 0;
    String m_msgid;
    String m_plural;
    String m_context;
    uint32_t m_index = 0;
};

// The process-wide translator of user-visible texts: one message catalogue of the
// interface language, answered through a small cache of recent lookups. Any thread may
// translate; without a catalogue every text comes back as it was given (English).
class Translator {
public:
    static Translator& instance();

    Translator();
    ~Translator();
    Translator(const Translator&) = delete;
    Translator& operator=(const Translator&) = delete;

    // Makes the catalogue of the locale's language current. True when a catalogue is in use
    // (always for US English).
    bool setLanguage(const Locale& locale, const CatalogueSource& source);

    // Takes the source's catalogue of the locale's language; false when it has none, in
    // which case the catalogue open before stays in use, or a damaged one, which leaves no
    // catalogue in use (the English texts appear). Clears the cache either way.
    bool load(const Locale& locale, const CatalogueSource& source);

    // The translation of msgid in context (which may be null); msgid itself when there is none.
    // Every answer owns its text, so the calling thread may keep it.
    String translate(const Char* msgid, const Char* context = nullptr);

    // The plural form of a counted phrase for n; singular or plural by n == 1 when the
    // catalogue has no such form.
    String translatePlural(const Char* singular, const Char* plural, int32_t n,
                           const Char* context = nullptr);

    // As translatePlural with the absolute value of n.
    String translatePluralAbs(const Char* singular, const Char* plural, int32_t n,
                              const Char* context = nullptr);

    bool isLoaded() const { return m_loaded; }
    uint16_t languageId() const { return m_languageId; }

private:
    Mutex m_lock;
    bool m_loaded = false;
    uint16_t m_languageId = 0;
    OwnedPtr<MessageCatalogue> m_catalogue;
    LruCache<TranslationKey, String> m_cache;
};

}
