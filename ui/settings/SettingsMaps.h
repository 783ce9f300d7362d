#pragma once

#include "ui/settings/Setting.h"
#include "os/core/Relocatable.h"
#include "os/core/String.h"
#include "os/core/Vector.h"

#include <cstdint>
#include <type_traits>

template <typename T>
struct SettingsMapEntry {
    os::String name;
    T value;
};

template <typename T>
struct os::IsRelocatable<SettingsMapEntry<T>> : std::true_type {};

// A setting of values by name; each entry is one line qualified with its name. Entries are
// written in their current order; lookups sort them first.
template <typename T>
class SettingsMap : public Setting {
public:
    using Entry = SettingsMapEntry<T>;

    SettingsMap(const os::String& key, const T& defaultValue, bool noWriteThrough = false);
    ~SettingsMap() override;

    // The entry's value; a name not held yet is read from the file (defaultValue when the
    // file lacks it) and becomes an entry.
    const T& get(const os::String& name, const T& defaultValue);
    const T& get(const os::String& name) { return get(name, m_defaultValue); }
    // The entry's value, else what the file holds for the name, without making it an entry
    // (so that a look that changes nothing leaves the file as it was); false, with value
    // untouched, when neither has the name.
    bool peek(const os::String& name, T& value);
    void set(const os::String& name, const T& value);

    uint32_t size() const { return m_entries.size(); }
    const Entry& entryAt(uint32_t index) const { return m_entries[index]; }

    bool load(os::SettingsStore& store, const os::String& text) override;
    void save(os::SettingsStore& store, os::String& out) override;
    // Forgets every entry and marks the setting dirty.
    void reset() override;

private:
    uint32_t put(const os::String& name, const T& value);
    void sortEntries();
    // The index of the entry of name, or UINT32_MAX.
    uint32_t search(const os::String& name) const;

    T m_defaultValue;
    bool m_noWriteThrough;
    bool m_sorted = true;
    os::Vector<Entry> m_entries;
};

extern template class SettingsMap<os::String>;
extern template class SettingsMap<int32_t>;

class SettingsStringMap : public SettingsMap<os::String> {
public:
    using SettingsMap<os::String>::SettingsMap;
};

class SettingsIntMap : public SettingsMap<int32_t> {
public:
    using SettingsMap<int32_t>::SettingsMap;
};
