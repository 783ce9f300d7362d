#pragma once

#include "os/core/String.h"
#include "platform/com/Bstr.h"

// Owns one BSTR for the length of a host call: a string handed to the host, or one that
// the host stored through out().
class BstrHolder {
public:
    BstrHolder() = default;
    // A copy of the text, embedded 0 code units included; an empty text gives an empty,
    // non-null string. Holds null when memory runs out.
    explicit BstrHolder(const os::String& text);
    BstrHolder(BstrHolder&& other) noexcept;
    BstrHolder(const BstrHolder&) = delete;
    BstrHolder& operator=(const BstrHolder&) = delete;
    ~BstrHolder();

    // Like the constructor, but running out of memory throws ComException(E_OUTOFMEMORY).
    static BstrHolder checked(const os::String& text);

    BSTR get() const { return m_string; }
    // Frees the held string and gives its slot to the host as an out-parameter.
    BSTR* out();
    os::String toString() const;

private:
    BSTR m_string = nullptr;
};

// The text of a BSTR over its whole length; a null BSTR gives the empty string.
os::String stringFromBstr(BSTR string);
