/*
 * Serves single values from memory once they are loaded. The loaded flag marks m_value as settled:
 * get, set, load and a successful isStoredValue raise it, and nothing here clears it. A changed
 * value stays dirty until save when it may not be written at once. The retired kind accepts its
 * lines but keeps nothing from them.
 */
#include "ui/settings/ScalarSettings.h"

#include "ui/settings/SettingsValueOps.h"

template <typename T>
ScalarSetting<T>::ScalarSetting(const os::String& key, const T& defaultValue, bool noWriteThrough)
    : Setting(key)
    , m_defaultValue(defaultValue)
    , m_noWriteThrough(noWriteThrough)
    , m_value(defaultValue)
{
}

template <typename T>
ScalarSetting<T>::~ScalarSetting()
{
    unregister();
}

template <typename T>
const T& ScalarSetting<T>::get(const T& defaultValue)
{
    if (!m_loaded) {
        // The first default sticks: for a missing integer key, get(5) followed by get(9) returns 5
        // both times.
        if (!SettingsValueOps::get(store(), m_key, m_value, nullptr))
            m_value = defaultValue;
        m_loaded = true;
        m_dirty = false;
    }
    return m_value;
}

template <typename T>
void ScalarSetting<T>::set(const T& value)
{
    if (m_loaded && SettingsValueOps::equal(m_value, value))
        return;
    m_value = value;
    m_loaded = true;
    m_dirty = true;
    if (!writesThrough(m_noWriteThrough))
        return;
    SettingsValueOps::set(store(), m_key, m_value, nullptr);
    m_dirty = false;
}

// Call this before get to tell a stored value from a default, since get raises the loaded flag in
// either case. A failed lookup leaves the flag clear, so the next call tries again.
template <typename T>
bool ScalarSetting<T>::isStoredValue()
{
    if (!m_loaded && SettingsValueOps::get(store(), m_key, m_value, nullptr)) {
        m_loaded = true;
        m_dirty = false;
    }
    return m_loaded;
}

template <typename T>
bool ScalarSetting<T>::load(os::SettingsStore& store, const os::String& text)
{
    if (!SettingsValueOps::parse(store, m_key, m_value, text, nullptr))
        return false;
    m_dirty = false;
    m_loaded = true;
    return true;
}

template <typename T>
void ScalarSetting<T>::save(os::SettingsStore& store, os::String& out)
{
    SettingsValueOps::format(store, m_key, m_value, out, nullptr);
    m_dirty = false;
}

// Goes through set, so the default is written at once when write-through is allowed, and nothing
// happens if it is already the loaded value.
template <typename T>
void ScalarSetting<T>::reset()
{
    set(m_defaultValue);
}

template class ScalarSetting<bool>;
template class ScalarSetting<int32_t>;
template class ScalarSetting<os::String>;
template class ScalarSetting<os::ByteBuffer>;
template class ScalarSetting<uint64_t>;

RetiredSetting::RetiredSetting(const os::String& key, int32_t value)
    : Setting(key)
    , m_value(value)
{
}

RetiredSetting::~RetiredSetting()
{
    unregister();
}

bool RetiredSetting::load(os::SettingsStore&, const os::String&)
{
    m_dirty = false;
    return true;
}

void RetiredSetting::save(os::SettingsStore&, os::String&)
{
    m_dirty = false;
}

void RetiredSetting::reset()
{
    m_dirty = false;
}
