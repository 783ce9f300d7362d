/*
 * Parses the stored name group table and answers which group a place belongs to. A bounds-checked
 * reader decodes the counts and texts for read, which checks the sizes, sorts the entries and
 * their parents, and stores the result in one go when everything has parsed. groupKey then relies
 * on that order for its binary searches and on both sides being in lower case. The key it hands
 * out is the address of a parent list inside the table, so keys can be compared only while the
 * table is neither read again nor destroyed.
 */
#include "map/search/NameGroupTable.h"

#include "os/io/ByteCursor.h"
#include "os/text/TextConversion.h"

#include <algorithm>

namespace {

constexpr uint32_t nameGroupTag = 0x53534951;  // "QISS"

// Every read here answers false instead of running past the data, so read can give up at the first
// failure. m_data is kept beside the cursor because text needs the start address of a whole run of
// characters.
class GroupTableReader {
public:
    GroupTableReader(const uint8_t* data, size_t size)
        : m_data(data)
        , m_cursor(data, size)
    {
    }

    bool varuint(uint32_t& out)
    {
        // Five groups of 7 bits hold 35 bits, so the sum is built in 64 bits and refused above 32
        // bits; a fifth byte with its continuation bit still set fails too. The bytes AC 02 give
        // 0x2C + (2 << 7) = 300.
        uint64_t value = 0;
        for (uint32_t shift = 0; shift < 35; shift += 7) {
            uint8_t b = 0;
            if (!m_cursor.tryU8(b))
                return false;
            value |= uint64_t(b & 0x7F) << shift;
            if ((b & 0x80) == 0) {
                if (value > 0xFFFFFFFFu)
                    return false;
                out = uint32_t(value);
                return true;
            }
        }
        return false;
    }
    bool count(bool wide, uint32_t& out)
    {
        // Version 1 stores this as a varuint, version 0 as a fixed 16-bit value.
        if (wide)
            return varuint(out);
        uint16_t v = 0;
        if (!m_cursor.tryU16(v))
            return false;
        out = v;
        return true;
    }
    // A length in characters, then that many UTF-8 characters.
    bool text(bool wide, os::String& out)
    {
        uint32_t characters = 0;
        // A character takes at least one byte, so a count above the bytes left is refused before
        // looping.
        if (!count(wide, characters) || characters > m_cursor.remaining())
            return false;
        const size_t start = m_cursor.position();
        for (uint32_t i = 0; i < characters; ++i) {
            const uint8_t* lead = nullptr;
            if (!m_cursor.tryTake(lead, 1))
                return false;
            // The lead byte decides how many bytes follow. They directly follow it in the buffer,
            // which lets the legality check read the whole character from lead.
            const uint32_t trailing = os::utf8TrailingBytes(*lead);
            const uint8_t* rest = nullptr;
            if (trailing > 3 || !m_cursor.tryTake(rest, trailing) || !os::isLegalUtf8(lead, trailing + 1))
                return false;
        }
        const size_t length = m_cursor.position() - start;
        out = os::String();
        if (length != 0)
            os::fromUtf8(out, reinterpret_cast<const char*>(m_data + start), uint32_t(length));
        // An empty result from bytes that were there means the conversion failed.
        if (length != 0 && out.isEmpty())
            return false;
        // Lower case here matches the lowering of the search texts in groupKey; without it, the
        // binary searches there would miss.
        out.toLower();
        return true;
    }
    os::ByteCursor& cursor() { return m_cursor; }

private:
    const uint8_t* m_data;
    os::ByteCursor m_cursor;
};

bool nameBefore(const NameGroupTable::Entry& a, const NameGroupTable::Entry& b) { return a.name.compare(b.name) < 0; }

bool textBefore(const os::String& a, const os::String& b) { return a.compare(b) < 0; }

}

bool NameGroupTable::read(const uint8_t* data, size_t size)
{
    // The old content goes first and the new is built in locals, so a failure at any point below
    // leaves the table empty, not half filled.
    m_languages.clear();
    m_entries.clear();
    if (!data)
        return false;
    GroupTableReader r(data, size);
    uint32_t tag = 0;
    uint32_t version = 0;
    if (!r.cursor().tryU32(tag) || tag != nameGroupTag || !r.varuint(version) || version > 1)
        return false;
    const bool wide = version == 1;
    uint32_t perLanguage = 0;
    uint32_t languageCount = 0;
    if (wide) {
        if (!r.varuint(perLanguage) || !r.varuint(languageCount))
            return false;
    } else {
        uint16_t languages = 0;
        if (!r.cursor().trySkip(3) || !r.cursor().tryU32(perLanguage) || !r.cursor().tryU16(languages))
            return false;
        languageCount = languages;
    }
    // Every language takes at least a byte for its id and every entry at least two for its
    // name's length and parent count: the counts must fit what is left.
    const uint64_t least = uint64_t(languageCount) * (1 + uint64_t(perLanguage) * 2);
    if (least > r.cursor().remaining())
        return false;
    std::vector<uint16_t> languages;
    std::vector<std::vector<Entry>> entries(languageCount);
    for (uint32_t l = 0; l < languageCount; ++l) {
        uint32_t id = 0;
        if (!r.count(wide, id))
            return false;
        languages.push_back(uint16_t(id));
        std::vector<Entry>& list = entries[l];
        list.resize(perLanguage);
        for (Entry& e : list) {
            uint32_t parents = 0;
            // Each parent takes at least a byte for its length, so the count is held against the
            // bytes left before the resize allocates for it.
            if (!r.text(wide, e.name) || !r.count(wide, parents) || parents > r.cursor().remaining())
                return false;
            e.parents.resize(parents);
            for (os::String& p : e.parents) {
                if (!r.text(wide, p))
                    return false;
            }
            // groupKey looks parents up by binary search, which needs this order.
            std::sort(e.parents.begin(), e.parents.end(), textBefore);
        }
        // The stable sort keeps equally named entries in their stored order, which decides whose
        // parent list groupKey finds first.
        std::stable_sort(list.begin(), list.end(), nameBefore);
    }
    m_languages = std::move(languages);
    m_entries = std::move(entries);
    return true;
}

const std::vector<NameGroupTable::Entry>* NameGroupTable::entriesOf(uint16_t language) const
{
    // m_languages and m_entries run in parallel; if an id occurs twice, the first one answers.
    for (size_t i = 0; i < m_languages.size(); ++i) {
        if (m_languages[i] == language)
            return &m_entries[i];
    }
    return nullptr;
}

const std::vector<os::String>* NameGroupTable::groupKey(
    uint16_t language, const os::String& name, const os::String& parent, bool& shared) const
{
    shared = false;
    const std::vector<Entry>* list = entriesOf(language);
    if (!list || list->empty())
        return nullptr;
    os::String key = name;
    key.toLower();
    os::String parentKey = parent;
    parentKey.toLower();
    // A parent that is empty or just three spaces counts as no parent, and shared stays false for
    // it.
    if (parentKey.isEmpty() || parentKey.compare(os::String(u"   ")) == 0)
        return nullptr;
    Entry probe;
    probe.name = key;
    // Gives the first entry of that name, if there is one; equal names lie next to each other, so
    // the neighbours tell whether it is shared.
    const auto found = std::lower_bound(list->begin(), list->end(), probe, nameBefore);
    if (found == list->end() || found->name.compare(key) != 0)
        return nullptr;
    const size_t at = size_t(found - list->begin());
    // Set before any parent is checked, so shared can be true although the answer is null.
    shared = (at > 0 && (*list)[at - 1].name.compare(key) == 0) ||
        (at + 1 < list->size() && (*list)[at + 1].name.compare(key) == 0);
    auto holds = [&](const Entry& e) {
        return std::binary_search(e.parents.begin(), e.parents.end(), parentKey, textBefore);
    };
    for (size_t i = at; i < list->size() && (*list)[i].name.compare(key) == 0; ++i) {
        if (holds((*list)[i]))
            return &(*list)[i].parents;
    }
    for (size_t i = at; i-- > 0 && (*list)[i].name.compare(key) == 0;) {
        if (holds((*list)[i]))
            return &(*list)[i].parents;
    }
    return nullptr;
}
