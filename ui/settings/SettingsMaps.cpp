/*
 * Implements a setting that holds many named values under one key, kept in a vector that is sorted
 * only when a lookup needs it. Reads, writes and loaded lines all add entries through put(), which
 * keeps names unique. A name missing in memory is looked up in the store.
 */
#include "ui/settings/SettingsMaps.h"

#include "ui/settings/SettingsValueOps.h"

#include <algorithm>

template <typename T>
SettingsMap<T>::SettingsMap(const os::String& key, const T& defaultValue, bool noWriteThrough)
    : Setting(key)
    , m_defaultValue(defaultValue)
    , m_noWriteThrough(noWriteThrough)
{
}

template <typename T>
SettingsMap<T>::~SettingsMap()
{
    // Done here and not left to the base class, so the entries still exist while the registry lets
    // go.
    unregister();
}

template <typename T>
void SettingsMap<T>::sortEntries()
{
    if (m_sorted)
        return;
    std::stable_sort(m_entries.begin(), m_entries.end(),
                     [](const Entry& a, const Entry& b) { return a.name.compare(b.name) < 0; });
    m_sorted = true;
}

template <typename T>
uint32_t SettingsMap<T>::search(const os::String& name) const
{
    // Needs sorted entries. The candidates are always those from low up to but excluding high.
    uint32_t low = 0;
    uint32_t high = m_entries.size();
    while (low < high) {
        uint32_t middle = low + (high - low) / 2;
        int order = m_entries[middle].name.compare(name);
        if (order == 0)
            return middle;
        if (order < 0)
            low = middle + 1;
        else
            high = middle;
    }
    return UINT32_MAX;
}

template <typename T>
uint32_t SettingsMap<T>::put(const os::String& name, const T& value)
{
    // A name beyond the last one keeps the order, so ascending input needs neither search nor
    // sort.
    if (m_sorted && (m_entries.empty() || name.compare(m_entries.back().name) > 0)) {
        m_entries.push_back(Entry{name, value});
        return m_entries.size() - 1;
    }
    sortEntries();
    uint32_t index = search(name);
    if (index != UINT32_MAX) {
        m_entries[index].value = value;
        return index;
    }
    m_entries.push_back(Entry{name, value});
    // The returned index holds only until the next sort.
    m_sorted = false;
    return m_entries.size() - 1;
}

template <typename T>
const T& SettingsMap<T>::get(const os::String& name, const T& defaultValue)
{
    sortEntries();
    uint32_t index = search(name);
    if (index != UINT32_MAX)
        return m_entries[index].value;
    T value = defaultValue;
    // A failed read may have changed value, hence the second assignment.
    if (!SettingsValueOps::get(store(), m_key, value, &name))
        value = defaultValue;
    // Even a default is remembered, so save() writes it too. The reference lasts only until
    // entries are added or sorted.
    return m_entries[put(name, value)].value;
}

template <typename T>
bool SettingsMap<T>::peek(const os::String& name, T& value)
{
    sortEntries();
    const uint32_t index = search(name);
    if (index != UINT32_MAX) {
        value = m_entries[index].value;
        return true;
    }
    // Unlike get(), this adds no entry.
    T stored = m_defaultValue;
    if (!SettingsValueOps::get(store(), m_key, stored, &name))
        return false;
    value = stored;
    return true;
}

template <typename T>
void SettingsMap<T>::set(const os::String& name, const T& value)
{
    uint32_t index = put(name, value);
    m_dirty = true;
    if (!writesThrough(m_noWriteThrough))
        return;
    SettingsValueOps::set(store(), m_key, m_entries[index].value, &name);
    // Cleared only after the write, so an exception leaves the map dirty.
    m_dirty = false;
}

template <typename T>
bool SettingsMap<T>::load(os::SettingsStore& store, const os::String& text)
{
    m_dirty = false;
    T value = m_defaultValue;
    os::String name;
    if (!SettingsValueOps::parse(store, m_key, value, text, &name))
        return false;
    // A repeated name replaces the earlier value.
    put(name, value);
    return true;
}

template <typename T>
void SettingsMap<T>::save(os::SettingsStore& store, os::String& out)
{
    store.beginIndexedKey(m_key, out);
    for (uint32_t i = 0; i < m_entries.size(); ++i)
        SettingsValueOps::format(store, m_key, m_entries[i].value, out, &m_entries[i].name);
    m_dirty = false;
}

template <typename T>
void SettingsMap<T>::reset()
{
    m_entries.resize(0);
    // An empty vector counts as sorted.
    m_sorted = true;
    m_dirty = true;
}

// The template bodies are visible only here, so another value type needs its own line.
template class SettingsMap<os::String>;
template class SettingsMap<int32_t>;
