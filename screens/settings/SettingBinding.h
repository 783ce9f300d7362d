#pragma once

#include "os/core/Exception.h"
#include "os/core/OwnedPtr.h"
#include "os/core/String.h"

#include "ui/settings/ScalarSettings.h"

#include <cstdint>

namespace settings {

// Thrown by a binding's write when the chosen value cannot be applied; the item that wrote
// catches it and shows its previous state again.
class SetSettingException : public os::Exception {
public:
    explicit SetSettingException(const os::String& key)
        : m_key(key)
    {
    }
    const os::String& key() const { return m_key; }
    os::String message() const override;

private:
    os::String m_key;
};

// What a setting item edits: one value read once when the item is bound and written at
// every change. A binding may take a user action over (overridesEdit, then performEdit in
// place of the item's edit). Values travel as a 32-bit integer (bools as 0 and 1) or a text.
class SettingBinding {
public:
    virtual ~SettingBinding() = default;
    virtual int32_t read() { return 0; }
    virtual os::String readText() { return os::String::fromInt(read()); }
    // May throw SetSettingException.
    virtual void write(const int32_t& value) { (void)value; }
    virtual void writeText(const os::String& text) { (void)text; }
    virtual bool overridesEdit(int32_t argument)
    {
        (void)argument;
        return false;
    }
    virtual void performEdit() {}
};

// The typed bindings over a member of the settings object (not owned: it outlives pages).
class BoolSettingBinding : public SettingBinding {
public:
    explicit BoolSettingBinding(BoolSetting& setting)
        : m_setting(setting)
    {
    }
    int32_t read() override { return m_setting.get() ? 1 : 0; }
    void write(const int32_t& value) override { m_setting.set(value != 0); }

private:
    BoolSetting& m_setting;
};

template <typename Setting>
class IntegerSettingBinding : public SettingBinding {
public:
    explicit IntegerSettingBinding(Setting& setting)
        : m_setting(setting)
    {
    }
    int32_t read() override { return m_setting.get(); }
    void write(const int32_t& value) override { m_setting.set(value); }

private:
    Setting& m_setting;
};
using IntSettingBinding = IntegerSettingBinding<IntSetting>;
using EnumSettingBinding = IntegerSettingBinding<EnumSetting>;

class StringSettingBinding : public SettingBinding {
public:
    explicit StringSettingBinding(StringSetting& setting)
        : m_setting(setting)
    {
    }
    os::String readText() override { return m_setting.get(); }
    void writeText(const os::String& text) override { m_setting.set(text); }

private:
    StringSetting& m_setting;
};

// Forwards to an owned inner binding; write hands on a copy of the value. The combo items
// wrap the bindings they are given in it.
class SettingRefBinding : public SettingBinding {
public:
    explicit SettingRefBinding(SettingBinding* inner)
        : m_inner(inner)
    {
    }
    int32_t read() override { return m_inner->read(); }
    os::String readText() override { return m_inner->readText(); }
    void write(const int32_t& value) override
    {
        const int32_t copy = value;
        m_inner->write(copy);
    }
    void writeText(const os::String& text) override { m_inner->writeText(text); }
    bool overridesEdit(int32_t argument) override { return m_inner->overridesEdit(argument); }
    void performEdit() override { m_inner->performEdit(); }

private:
    os::OwnedPtr<SettingBinding> m_inner;
};

// Forwards read and write only: the inner binding never takes an action over.
class ValueRefBinding : public SettingBinding {
public:
    explicit ValueRefBinding(SettingBinding* inner)
        : m_inner(inner)
    {
    }
    int32_t read() override { return m_inner->read(); }
    os::String readText() override { return m_inner->readText(); }
    void write(const int32_t& value) override { m_inner->write(value); }
    void writeText(const os::String& text) override { m_inner->writeText(text); }

private:
    os::OwnedPtr<SettingBinding> m_inner;
};

}
