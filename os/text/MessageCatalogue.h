#pragma once

#include "os/core/OwnedPtr.h"
#include "os/core/String.h"

#include <cstdint>

namespace os {

// One catalogue of translated messages, as the translator asks it. Not locked: the owner
// serialises every call. Damaged data may throw os::Exception.
class MessageCatalogue {
public:
    virtual ~MessageCatalogue() = default;

    // The translation of msgid in context (empty: none); with a plural message id, form
    // number index of it. Empty when there is none.
    virtual String lookup(const String& msgid, const String& context, const String& plural,
                          uint32_t index) = 0;
    // The plural form for the count n by the catalogue's rule; 0 without a rule.
    virtual uint32_t pluralIndex(int32_t n) = 0;
};

// Where the translator finds the catalogue of a language; the files that hold catalogues
// are read above this folder.
class CatalogueSource {
public:
    virtual ~CatalogueSource() = default;

    // Whether there is a catalogue of the locale code ("ru_RU").
    virtual bool has(const String& localeCode) const = 0;
    // The catalogue of the locale code; null when there is none. A damaged one throws
    // os::Exception. The translator lets go of its catalogue first, so that a file read
    // anew is never read through the one it replaces.
    virtual OwnedPtr<MessageCatalogue> open(const String& localeCode) const = 0;
};

}
