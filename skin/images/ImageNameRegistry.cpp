/*
 * Builds the table of named skin pictures and finds its entries by file name. The constructor
 * numbers the definitions from 0 and puts each key at its id in m_keys, while m_entries holds
 * pointers to the same keys. sortByName reorders only the pointers, so look-ups by id work before
 * and after it, but findByName and findAllByName find nothing until it has run.
 */
#include "skin/images/ImageNameRegistry.h"

#include <algorithm>

namespace {

struct Definition {
    const os::Char* name;
    uint8_t required;
};

// The same list makes the NamedImage enum, so the definition at index i belongs to the enum value
// i. The empty u"" turns a plain literal into a UTF-16 one.
const Definition definitions[] = {
#define KESTRUN_IMAGE_NAME(identifier, name, required) {u"" name, required},
#include "skin/images/ImageNames.def"
#undef KESTRUN_IMAGE_NAME
};

static_assert(sizeof definitions / sizeof definitions[0] == namedImageCount);

// Code unit order of two zero-terminated names.
int compareNames(const os::Char* a, const os::Char* b)
{
    // When one name begins the other, the shorter comes first, as its closing zero is below any
    // other unit: "ab" precedes "abc".
    for (;; ++a, ++b) {
        if (*a != *b)
            return uint16_t(*a) < uint16_t(*b) ? -1 : 1;
        if (*a == 0)
            return 0;
    }
}

}

ImageNameRegistry& ImageNameRegistry::instance()
{
    // The language runs this construction once, even when several threads arrive together.
    static ImageNameRegistry registry;
    return registry;
}

ImageNameRegistry::ImageNameRegistry()
{
    m_entries.reserve(namedImageCount);
    for (uint32_t i = 0; i < namedImageCount; ++i)
        add(m_keys[i], definitions[i].name, definitions[i].required);
}

void ImageNameRegistry::add(ImageKey& key, const os::Char* name, uint8_t required)
{
    uint32_t id = m_nextId++;
    key.effect = ImageKey::Effect::None;
    ImageKey::initNamed(key, name, id, required);
    // The pointer stays valid because m_keys is a member array and the registry cannot be copied.
    m_entries.push_back(&key);
}

void ImageNameRegistry::sortByName()
{
    if (m_sorted)
        return;
    m_sorted = true;
    // Stable, so that the definitions of one name stay in id order.
    std::stable_sort(m_entries.begin(), m_entries.end(), [](const ImageKey* a, const ImageKey* b) {
        return compareNames(a->body.named.name, b->body.named.name) < 0;
    });
}

int32_t ImageNameRegistry::findByName(const os::String& fileName) const
{
    // The empty name is no picture's file name.
    if (!m_sorted || fileName.isEmpty() || fileName.length() >= ImageKey::nameCapacity)
        return -1;
    os::String wanted = fileName;
    wanted.toLower();
    const os::Char* name = wanted.c_str();
    const ImageKey* const* found = std::lower_bound(
        m_entries.begin(), m_entries.end(), name,
        [](const ImageKey* entry, const os::Char* key) { return compareNames(entry->body.named.name, key) < 0; });
    // The search stops at the first name not below the wanted one, which may be a different,
    // greater name.
    if (found == m_entries.end() || compareNames((*found)->body.named.name, name) != 0)
        return -1;
    return int32_t(found - m_entries.begin());
}

bool ImageNameRegistry::findAllByName(const os::String& fileName, uint32_t& first, uint32_t& end) const
{
    first = end = 0;
    int32_t index = findByName(fileName);
    if (index < 0)
        return false;
    const os::Char* name = m_entries[uint32_t(index)]->body.named.name;
    // Widens in both directions, so it does not matter which entry of the run was found: a run at
    // 5 to 7 gives first 5 and end 8.
    first = uint32_t(index);
    while (first > 0 && compareNames(m_entries[first - 1]->body.named.name, name) == 0)
        --first;
    end = uint32_t(index) + 1;
    while (end < m_entries.size() && compareNames(m_entries[end]->body.named.name, name) == 0)
        ++end;
    return true;
}
