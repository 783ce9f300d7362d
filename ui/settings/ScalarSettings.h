#pragma once

#include "ui/settings/Setting.h"
#include "os/core/ByteBuffer.h"
#include "os/core/String.h"

#include <cstdint>

// A setting of one value: read from the file on first use, written through on change
// unless noWriteThrough is set or a batch is open.
template <typename T>
class ScalarSetting : public Setting {
public:
    ScalarSetting(const os::String& key, const T& defaultValue, bool noWriteThrough = false);
    ~ScalarSetting() override;

    // The value, read from the file on first use (defaultValue when the file lacks it).
    const T& get(const T& defaultValue);
    const T& get() { return get(m_defaultValue); }
    // Changes the value; nothing happens when it is loaded and equal.
    void set(const T& value);

    bool load(os::SettingsStore& store, const os::String& text) override;
    void save(os::SettingsStore& store, os::String& out) override;
    void reset() override;

    const T& defaultValue() const { return m_defaultValue; }
    bool isLoaded() const { return m_loaded; }
    bool noWriteThrough() const { return m_noWriteThrough; }

protected:
    // Whether the file holds a value for the key (reads it into value when it does).
    bool isStoredValue();

    T m_defaultValue;
    bool m_noWriteThrough;
    T m_value;
    bool m_loaded = false;
};

extern template class ScalarSetting<bool>;
extern template class ScalarSetting<int32_t>;
extern template class ScalarSetting<os::String>;
extern template class ScalarSetting<os::ByteBuffer>;
extern template class ScalarSetting<uint64_t>;

// Stored as 0 or 1; any non-zero integer reads as true.
class BoolSetting : public ScalarSetting<bool> {
public:
    using ScalarSetting<bool>::ScalarSetting;
    bool isStored() { return isStoredValue(); }
};

class IntSetting : public ScalarSetting<int32_t> {
public:
    using ScalarSetting<int32_t>::ScalarSetting;
};

// An integer holding an enumeration value.
class EnumSetting : public ScalarSetting<int32_t> {
public:
    using ScalarSetting<int32_t>::ScalarSetting;
    bool isStored() { return isStoredValue(); }
};

class StringSetting : public ScalarSetting<os::String> {
public:
    using ScalarSetting<os::String>::ScalarSetting;
    bool isStored() { return isStoredValue(); }
};

class BinarySetting : public ScalarSetting<os::ByteBuffer> {
public:
    using ScalarSetting<os::ByteBuffer>::ScalarSetting;
};

class U64Setting : public ScalarSetting<uint64_t> {
public:
    using ScalarSetting<uint64_t>::ScalarSetting;
};

// Claims the lines of a key that is no longer used, so that they are consumed on reading
// and dropped at the next write. Its value is a constant fixed at construction.
class RetiredSetting : public Setting {
public:
    RetiredSetting(const os::String& key, int32_t value);
    ~RetiredSetting() override;

    int32_t value() const { return m_value; }

    bool load(os::SettingsStore& store, const os::String& text) override;
    void save(os::SettingsStore& store, os::String& out) override;
    void reset() override;

private:
    int32_t m_value;
};
