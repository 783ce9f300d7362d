#pragma once

#include "screens/settings/SettingBinding.h"

#include "os/core/OwnedPtr.h"
#include "ui/forms/CheckBox.h"
#include "ui/forms/ComboBox.h"
#include "ui/forms/TextEdit.h"

#include <cstdint>
#include <functional>

namespace settings {

// Runs one write of an item inside its own batch of the settings registry (the batch's end
// saves the file). A SetSettingException runs the restore and goes no further; any other
// exception passes on after the batch has ended.
void writeInBatch(const std::function<void()>& write, const std::function<void()>& restore);

// A check box bound to a setting: every change of its state is written at once.
class CheckSettingItem : public ui::CheckBox {
public:
    using ui::CheckBox::CheckBox;
    ~CheckSettingItem() override;

    // The first binding wins: it is read and shown; a later one is deleted.
    void bind(SettingBinding* binding);
    void setChecked(bool checked) override;

private:
    os::OwnedPtr<SettingBinding> m_binding;
};

// A combo box bound to a setting: the value stored with the chosen entry is written.
class ComboSettingItem : public ui::ComboBox {
public:
    using ui::ComboBox::ComboBox;
    ~ComboSettingItem() override;

    void bind(SettingBinding* binding);
    // bind with the binding wrapped in a SettingRefBinding.
    void bindSetting(SettingBinding* binding);
    void setSelectedIndex(int32_t index) override;
    void chooseItem(ui::ControlEvent& event) override;

private:
    os::OwnedPtr<SettingBinding> m_binding;
};

// A text field bound to a text setting: the whole text is written at every change.
class TextSettingItem : public ui::TextEdit {
public:
    using ui::TextEdit::TextEdit;
    ~TextSettingItem() override;

    void bind(SettingBinding* binding);
    void setText(const os::String& text) override;
    bool insertChar(os::Char character) override;
    bool insertText(const os::String& text) override;
    bool deleteBack() override;

private:
    bool editAndWrite(const std::function<bool()>& edit);

    os::OwnedPtr<SettingBinding> m_binding;
};

}
