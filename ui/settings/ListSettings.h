#pragma once

#include "ui/settings/Setting.h"
#include "os/core/ByteBuffer.h"
#include "os/core/String.h"
#include "os/core/Vector.h"

#include <cstdint>

// A setting of one value per index 0, 1, 2, ...; each element is one line qualified with
// its index in decimal. Only elements that were read, set or loaded are written.
template <typename T>
class ListSetting : public Setting {
public:
    // Lines with an index at or above this are ignored when reading.
    static constexpr uint32_t maxElements = 65536;

    ListSetting(const os::String& key, const T& defaultValue, bool noWriteThrough = false);
    ~ListSetting() override;

    // Element index, read from the file on first use (defaultValue when the file lacks it).
    const T& get(uint32_t index, const T& defaultValue);
    const T& get(uint32_t index) { return get(index, m_defaultValue); }
    // Element index into value when it is held or the file has it; a missing element is not
    // held afterwards, so looking past the end of a list writes nothing back.
    bool find(uint32_t index, T& value);
    void set(uint32_t index, const T& value);
    // The number of elements held (read, set or loaded so far).
    uint32_t size() const { return m_values.size(); }

    bool load(os::SettingsStore& store, const os::String& text) override;
    void save(os::SettingsStore& store, os::String& out) override;
    // Forgets every element and marks the setting dirty; writes nothing at once.
    void reset() override;

    const T& defaultValue() const { return m_defaultValue; }

private:
    void growTo(uint32_t index);

    T m_defaultValue;
    bool m_noWriteThrough;
    os::Vector<T> m_values;
    os::Vector<uint8_t> m_loadedFlags;
};

extern template class ListSetting<os::String>;
extern template class ListSetting<bool>;
extern template class ListSetting<int32_t>;
extern template class ListSetting<os::ByteBuffer>;

class StringListSetting : public ListSetting<os::String> {
public:
    using ListSetting<os::String>::ListSetting;
};

class BoolListSetting : public ListSetting<bool> {
public:
    using ListSetting<bool>::ListSetting;
};

class IntListSetting : public ListSetting<int32_t> {
public:
    using ListSetting<int32_t>::ListSetting;
};

class BinaryListSetting : public ListSetting<os::ByteBuffer> {
public:
    using ListSetting<os::ByteBuffer>::ListSetting;
};
