#pragma once

#include "os/core/String.h"

#include <cstdint>

namespace os {

// One row of the fixed table of the languages the system knows: the Windows language
// identifier (LCID) with its locale code ("de_DE", "az_Latn_AZ", "en_029"), the language
// code before the first underscore ("de"), a short upper-case code ("DE"; "EN" for en_US)
// and the native and English names.
//
// The table is built once and never changes, so lookups need no lock. Rows handed out
// by the lookups hold strings of their own, never blocks shared with the table, so they
// may be used on any thread.
class Language {
public:
    // Row 0, the empty row, followed by 181 languages.
    static constexpr uint32_t tableSize = 182;

    Language() = default;

    uint16_t id() const { return m_id; }
    const String& localeCode() const { return m_localeCode; }
    const String& languageCode() const { return m_languageCode; }
    const String& upperCode() const { return m_upperCode; }
    const String& nativeName() const { return m_nativeName; }
    const String& englishName() const { return m_englishName; }

    // Copies the id and the five texts.
    void assign(const Language& row);

    // The row at index in table order; row 0 for an index past the table.
    static Language row(uint32_t index);
    // The first row with the id; else the first row of the same primary language
    // (id & 0x3FF); else row 0.
    static Language byId(uint32_t id);
    // Copies the first row whose locale code equals code exactly (case-sensitive) and
    // returns true; copies row 0 and returns false when there is none.
    static bool byCode(const String& code, Language& row);

private:
    struct Table;
    static const Language& entry(uint32_t index);
    // A row whose strings share no block with the table.
    static Language detached(const Language& row);

    uint16_t m_id = 0;
    String m_localeCode;
    String m_languageCode;
    String m_upperCode;
    String m_nativeName;
    String m_englishName;
};

template <>
struct IsRelocatable<Language> : std::true_type {};

}
