#include "screens/settings/SettingItems.h"

#include "ui/settings/SettingsRegistry.h"

namespace settings {

os::String SetSettingException::message() const
{
    return os::String::concat(os::String::concat(os::String(u"Can't set "), m_key), os::String(u" setting."));
}

void writeInBatch(const std::function<void()>& write, const std::function<void()>& restore)
{
    SettingsRegistry* registry = SettingsRegistry::instance();
    registry->beginBatch();
    try {
        write();
    } catch (const SetSettingException&) {
        restore();
    } catch (...) {
        saveSettings();
        throw;
    }
    saveSettings();
}

CheckSettingItem::~CheckSettingItem() = default;

void CheckSettingItem::bind(SettingBinding* binding)
{
    os::OwnedPtr<SettingBinding> owned(binding);
    if (m_binding || !owned)
        return;
    ui::CheckBox::setChecked(owned->read() != 0);
    m_binding = std::move(owned);
}

void CheckSettingItem::setChecked(bool state)
{
    if (m_binding && m_binding->overridesEdit(state ? 1 : 0)) {
        m_binding->performEdit();
        return;
    }
    const bool previous = checked();
    ui::CheckBox::setChecked(state);
    if (!m_binding || previous == state)
        return;
    writeInBatch([&] { m_binding->write(state ? 1 : 0); }, [&] { ui::CheckBox::setChecked(previous); });
}

ComboSettingItem::~ComboSettingItem() = default;

void ComboSettingItem::bind(SettingBinding* binding)
{
    os::OwnedPtr<SettingBinding> owned(binding);
    if (m_binding || !owned)
        return;
    selectByValue(owned->read());
    m_binding = std::move(owned);
}

void ComboSettingItem::bindSetting(SettingBinding* binding)
{
    bind(binding ? new SettingRefBinding(binding) : nullptr);
}

void ComboSettingItem::setSelectedIndex(int32_t index)
{
    const int32_t previous = selectedIndex();
    ui::ComboBox::setSelectedIndex(index);
    if (!m_binding || previous == selectedIndex())
        return;
    const int32_t value = selectedValue();
    writeInBatch([&] { m_binding->write(value); }, [&] { ui::ComboBox::setSelectedIndex(previous); });
}

void ComboSettingItem::chooseItem(ui::ControlEvent& event)
{
    if (m_binding && m_binding->overridesEdit(selectedIndex())) {
        m_binding->performEdit();
        return;
    }
    ui::ComboBox::chooseItem(event);
}

TextSettingItem::~TextSettingItem() = default;

void TextSettingItem::bind(SettingBinding* binding)
{
    os::OwnedPtr<SettingBinding> owned(binding);
    if (m_binding || !owned)
        return;
    ui::TextEdit::setText(owned->readText());
    m_binding = std::move(owned);
}

void TextSettingItem::setText(const os::String& text)
{
    const os::String previous = this->text();
    ui::TextEdit::setText(text);
    if (!m_binding || previous == this->text())
        return;
    const os::String now = this->text();
    writeInBatch([&] { m_binding->writeText(now); }, [&] { ui::TextEdit::setText(previous); });
}

bool TextSettingItem::editAndWrite(const std::function<bool()>& edit)
{
    const os::String previous = text();
    const bool changed = edit();
    if (!m_binding)
        return changed;
    const os::String now = text();
    writeInBatch([&] { m_binding->writeText(now); }, [&] { ui::TextEdit::setText(previous); });
    return changed;
}

bool TextSettingItem::insertChar(os::Char character)
{
    return editAndWrite([&] { return ui::TextEdit::insertChar(character); });
}

bool TextSettingItem::insertText(const os::String& text)
{
    return editAndWrite([&] { return ui::TextEdit::insertText(text); });
}

bool TextSettingItem::deleteBack()
{
    return editAndWrite([&] { return ui::TextEdit::deleteBack(); });
}

}
