/*
 * Connects the form controls to setting bindings: check box, combo box, text field, option group,
 * check list and range bar. Binding reads the stored value into the control once; after that, each
 * change is shown first and then written through the binding. Most items first ask the binding
 * whether it takes the action over. Writes go through writeInBatch, which puts the control back
 * when a binding refuses the value. Calls qualified with the ui base class change only the
 * display, which keeps loading and restoring from writing again.
 */
#include "screens/settings/SettingItems.h"

#include "ui/controls/ControlEvent.h"
#include "ui/forms/CheckBox.h"
#include "ui/forms/OptionGroup.h"
#include "ui/settings/SettingsRegistry.h"
#include "ui/widgets/ImagePanel.h"

namespace settings {

os::String SetSettingException::message() const
{
    return os::String::concat(os::String::concat(os::String(u"Can't set "), m_key), os::String(u" setting."));
}

// Runs write inside a registry batch and saves afterwards, whether write succeeds, is refused or
// fails otherwise. A SetSettingException ends here, after restore has put the control back. Any
// other exception is passed on after the save, without calling restore.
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
    // Takes ownership at once, so a binding turned away because the item already has one is
    // deleted on return. The other bind methods do the same.
    os::OwnedPtr<SettingBinding> owned(binding);
    if (m_binding || !owned)
        return;
    ui::CheckBox::setChecked(owned->read() != 0);
    // Kept only after the value has been shown, so loading cannot be taken for a user's change.
    m_binding = std::move(owned);
}

void CheckSettingItem::setChecked(bool state)
{
    // Asked before anything changes: when the binding takes over, the box keeps its old state.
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
    // The null test matters: a wrapper around a null binding would pass bind's check and then fail
    // on its first read.
    bind(binding ? new SettingRefBinding(binding) : nullptr);
}

void ComboSettingItem::setSelectedIndex(int32_t index)
{
    const int32_t previous = selectedIndex();
    ui::ComboBox::setSelectedIndex(index);
    // Compared with the index the base really ended on, so a call that leaves the selection alone
    // writes nothing.
    if (!m_binding || previous == selectedIndex())
        return;
    // What is stored is the entry's value, not its position. In the elevation list "Meters" is
    // entry 0 but stores 1.
    const int32_t value = selectedValue();
    writeInBatch([&] { m_binding->write(value); }, [&] { ui::ComboBox::setSelectedIndex(previous); });
}

void ComboSettingItem::chooseItem(ui::ControlEvent& event)
{
    // Gets the index selected before the base handles the choice.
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
    // Compares the text the field now holds, not the argument, since the base may have kept
    // something else.
    if (!m_binding || previous == this->text())
        return;
    const os::String now = this->text();
    writeInBatch([&] { m_binding->writeText(now); }, [&] { ui::TextEdit::setText(previous); });
}

// Shared by the three keyboard edits: remembers the text, lets the base edit it, then writes the
// result. The return value is the edit's own answer, even when the write was refused and the old
// text came back.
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

GroupSettingItem::GroupSettingItem(ui::Control* parent, ImageCache& cache, const os::String& title, bool withHeader)
    : ui::GroupBox(parent, cache, title, true, withHeader)
{
}

GroupSettingItem::~GroupSettingItem() = default;

void GroupSettingItem::bind(SettingBinding* binding)
{
    os::OwnedPtr<SettingBinding> owned(binding);
    if (m_binding || !owned)
        return;
    ui::GroupBox::setChecked(owned->read(), true);
    m_binding = std::move(owned);
}

void GroupSettingItem::bindSetting(SettingBinding* binding)
{
    // ValueRefBinding does not forward overridesEdit, so a setting bound this way never takes a
    // choice over. A binding given straight to bind still can.
    bind(binding ? new ValueRefBinding(binding) : nullptr);
}

void GroupSettingItem::setChecked(int32_t index, bool checked)
{
    // One option is always chosen: unchecking is not a choice, and rows that don't exist
    // have no index to store.
    if (!checked || index < 0 || index >= count())
        return;
    if (m_binding && m_binding->overridesEdit(index)) {
        m_binding->performEdit();
        return;
    }
    const bool wasChecked = isChecked(index);
    const int32_t previous = selectedIndex();
    ui::GroupBox::setChecked(index, true);
    // Choosing the option that is already checked writes nothing.
    if (!m_binding || wasChecked)
        return;
    writeInBatch([&] { m_binding->write(index); }, [&] { ui::GroupBox::setChecked(previous, true); });
}

// The path for user input, where the base has already moved the selection by the time the binding
// is asked. The previous index is therefore taken first, to put back when the binding takes over
// or refuses. The stored value is the option's index.
void GroupSettingItem::handleEvent(ui::ControlEvent& event)
{
    const int32_t previous = selectedIndex();
    ui::GroupBox::handleEvent(event);
    // Handling the event may have removed this item, so wasRemoved is tested before m_binding is
    // touched.
    if (!event.handled || event.wasRemoved(this) || !m_binding)
        return;
    ui::ControlNotification* last = event.lastNotification();
    if (!last || last->code != ui::OptionGroup::chosenNotification)
        return;
    const int32_t index = selectedIndex();
    if (index < 0)
        return;
    if (m_binding->overridesEdit(index)) {
        ui::GroupBox::setChecked(previous, true);
        m_binding->performEdit();
        return;
    }
    writeInBatch([&] { m_binding->write(index); }, [&] { ui::GroupBox::setChecked(previous, true); });
}

MultiCheckSettingItem::MultiCheckSettingItem(ui::Control* parent, ImageCache& cache, const os::String& title,
                                             bool withHeader)
    : ui::GroupBox(parent, cache, title, false, withHeader)
{
}

MultiCheckSettingItem::~MultiCheckSettingItem() = default;

void MultiCheckSettingItem::addBinding(SettingBinding* binding)
{
    // The position in this list is the row number, so bindings must be added in row order. A null
    // binding keeps the place of a row that has no setting.
    m_bindings.emplace_back(binding);
}

SettingBinding* MultiCheckSettingItem::bindingAt(int32_t index) const
{
    return index >= 0 && size_t(index) < m_bindings.size() ? m_bindings[size_t(index)].get() : nullptr;
}

// Shows the stored states once; later calls do nothing. Bindings have to be added before it, and
// until it has run, changes to the rows are not written.
void MultiCheckSettingItem::load()
{
    if (m_loaded)
        return;
    for (size_t i = 0; i < m_bindings.size(); ++i)
        if (m_bindings[i])
            ui::GroupBox::setChecked(int32_t(i), m_bindings[i]->read() != 0);
    m_loaded = true;
}

void MultiCheckSettingItem::setChecked(int32_t index, bool checked)
{
    if (index < 0 || index >= count())
        return;
    SettingBinding* binding = bindingAt(index);
    if (binding && binding->overridesEdit(index)) {
        binding->performEdit();
        return;
    }
    const bool previous = isChecked(index);
    ui::GroupBox::setChecked(index, checked);
    if (!m_loaded || !binding || previous == checked)
        return;
    writeInBatch([&] { binding->write(checked ? 1 : 0); }, [&] { ui::GroupBox::setChecked(index, previous); });
}

void MultiCheckSettingItem::handleEvent(ui::ControlEvent& event)
{
    // Which row was toggled is known only after the base has handled the event, so the state of
    // every row is kept for a possible restore.
    std::vector<bool> before;
    for (int32_t i = 0; i < count(); ++i)
        before.push_back(isChecked(i));
    ui::GroupBox::handleEvent(event);
    if (!event.handled || event.wasRemoved(this) || !m_loaded)
        return;
    ui::ControlNotification* last = event.lastNotification();
    if (!last || last->code != ui::CheckBox::toggledNotification)
        return;
    const int32_t index = indexOf(last->sender);
    SettingBinding* binding = bindingAt(index);
    // A sender that is not one of the rows ends here, as bindingAt gives null for an index outside
    // the bindings.
    if (!binding || size_t(index) >= before.size())
        return;
    const bool now = isChecked(index);
    const bool previous = before[size_t(index)];
    writeInBatch([&] { binding->write(now ? 1 : 0); }, [&] { ui::GroupBox::setChecked(index, previous); });
}

RangeSettingItem::~RangeSettingItem() = default;

void RangeSettingItem::bind(SettingBinding* first, SettingBinding* second)
{
    os::OwnedPtr<SettingBinding> ownedFirst(first);
    os::OwnedPtr<SettingBinding> ownedSecond(second);
    // The first binding is required: without it the second is dropped as well, and deleted.
    if (m_first || !ownedFirst)
        return;
    setValue(float(ownedFirst->read()), nullptr, LowThumb);
    if (ownedSecond)
        setValue(float(ownedSecond->read()), nullptr, HighThumb);
    // Stored after both thumbs are set, so a thumb movement during loading finds no binding to
    // write to.
    m_first = std::move(ownedFirst);
    m_second = std::move(ownedSecond);
}

void RangeSettingItem::bindSettings(SettingBinding* first, SettingBinding* second)
{
    bind(first ? new SettingRefBinding(first) : nullptr, second ? new SettingRefBinding(second) : nullptr);
}

void RangeSettingItem::onThumbMoved(uint8_t thumb)
{
    // The high thumb writes to the second binding, any other thumb to the first. A high thumb
    // without a second binding writes nothing.
    SettingBinding* binding = thumb == HighThumb ? m_second.get() : m_first.get();
    if (binding && binding->overridesEdit(thumb)) {
        binding->performEdit();
        return;
    }
    if (!m_first || !binding)
        return;
    const int32_t value = thumb == HighThumb ? highValue() : lowValue();
    // A refused value leaves the thumb where the user put it; the refusing binding has
    // told the user. It goes no further than this item, like every other item's.
    writeInBatch([&] { binding->write(value); }, [] {});
}

RangeSettingRow::RangeSettingRow(ui::Control* parent, ImageCache& cache, int32_t minimum, int32_t maximum,
                                 const os::String& lowCaption, const os::String& highCaption, bool twoThumbs)
    : ui::TrackBoxGroup(parent, cache, new RangeSettingItem(nullptr, cache, minimum, maximum, twoThumbs), lowCaption,
                        highCaption)
    , m_item(static_cast<RangeSettingItem*>(trackBar()))
{
}

RangeSettingRow::RangeSettingRow(ui::Control* parent, ImageCache& cache, RangeSettingItem* bar,
                                 const os::String& lowCaption, const os::String& highCaption)
    : ui::TrackBoxGroup(parent, cache, bar, lowCaption, highCaption)
    , m_item(bar)
{
}

RangeSettingRow::~RangeSettingRow() = default;

os::String RangeSettingRow::valueText(int32_t, int32_t)
{
    return os::String();
}

// Also switches the header: it is hidden while the title is empty, as with the empty text from
// valueText above, and shown again once there is one.
os::String RangeSettingRow::formatTitle(int32_t low, int32_t high)
{
    os::String title = valueText(low, high);
    if (ui::ImagePanel* box = header())
        box->setHidden(title.isEmpty());
    return title;
}

}
