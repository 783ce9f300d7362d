/*
 * Keeps a sparse list in two parallel vectors: the values, and a flag per index telling a real
 * value from filler. Reads fetch single elements from the store on demand, set changes one and may
 * write it at once, and load and save convert between elements and text lines. Both vectors must
 * keep the same length, since the flag is tested at the index of its value.
 */
#include "ui/settings/ListSettings.h"

#include "ui/settings/SettingsValueOps.h"

template <typename T>
ListSetting<T>::ListSetting(const os::String& key, const T& defaultValue, bool noWriteThrough)
    : Setting(key)
    , m_defaultValue(defaultValue)
    , m_noWriteThrough(noWriteThrough)
{
}

template <typename T>
ListSetting<T>::~ListSetting()
{
    unregister();
}

// With two elements held, growTo(4) appends indices 2, 3 and 4. The filler stays unflagged, so get
// still looks it up and save skips it.
template <typename T>
void ListSetting<T>::growTo(uint32_t index)
{
    while (m_values.size() <= index) {
        m_values.push_back(m_defaultValue);
        m_loadedFlags.push_back(0);
    }
}

// A default used for a missing element is kept as loaded, so a later call with another default
// gets the first one. Use the reference briefly: growing or resetting the list may invalidate it.
template <typename T>
const T& ListSetting<T>::get(uint32_t index, const T& defaultValue)
{
    growTo(index);
    if (!m_loadedFlags[index]) {
        os::String qualifier = os::String::fromUInt(index);
        T value = defaultValue;
        if (!SettingsValueOps::get(store(), m_key, value, &qualifier))
            value = defaultValue;
        // The lookup may have loaded other elements and grown the list meanwhile.
        growTo(index);
        m_values[index] = value;
        m_loadedFlags[index] = 1;
    }
    return m_values[index];
}

// On false, value keeps what the caller put there, because the lookup works on a local copy.
template <typename T>
bool ListSetting<T>::find(uint32_t index, T& value)
{
    if (index < m_values.size() && m_loadedFlags[index]) {
        value = m_values[index];
        return true;
    }
    os::String qualifier = os::String::fromUInt(index);
    T stored = m_defaultValue;
    if (!SettingsValueOps::get(store(), m_key, stored, &qualifier))
        return false;
    growTo(index);
    m_values[index] = stored;
    m_loadedFlags[index] = 1;
    value = m_values[index];
    return true;
}

template <typename T>
void ListSetting<T>::set(uint32_t index, const T& value)
{
    growTo(index);
    // Equality counts only for a loaded element; filler that happens to equal the new value must
    // still be flagged and marked dirty.
    if (m_loadedFlags[index] && SettingsValueOps::equal(m_values[index], value))
        return;
    m_values[index] = value;
    m_loadedFlags[index] = 1;
    m_dirty = true;
    if (!writesThrough(m_noWriteThrough))
        return;
    os::String qualifier = os::String::fromUInt(index);
    SettingsValueOps::set(store(), m_key, m_values[index], &qualifier);
    m_dirty = false;
}

template <typename T>
bool ListSetting<T>::load(os::SettingsStore& store, const os::String& text)
{
    m_dirty = false;
    T value = m_defaultValue;
    os::String qualifier;
    if (!SettingsValueOps::parse(store, m_key, value, text, &qualifier))
        return false;
    bool failed = false;
    uint32_t index = qualifier.toUInt(&failed);
    if (failed)
        return false;
    // Refuse indices that only a damaged file holds: one line must not allocate gigabytes.
    if (index >= maxElements)
        return false;
    growTo(index);
    m_values[index] = value;
    m_loadedFlags[index] = 1;
    return true;
}

template <typename T>
void ListSetting<T>::save(os::SettingsStore& store, os::String& out)
{
    store.beginIndexedKey(m_key, out);
    for (uint32_t i = 0; i < m_values.size(); ++i) {
        if (!m_loadedFlags[i])
            continue;
        os::String qualifier = os::String::fromUInt(i);
        SettingsValueOps::format(store, m_key, m_values[i], out, &qualifier);
    }
    m_dirty = false;
}

template <typename T>
void ListSetting<T>::reset()
{
    m_values.resize(0);
    m_loadedFlags.resize(0);
    m_dirty = true;
}

// The template bodies are visible in this file only, so a further element type needs its own
// instantiation here to link.
template class ListSetting<os::String>;
template class ListSetting<bool>;
template class ListSetting<int32_t>;
template class ListSetting<os::ByteBuffer>;
