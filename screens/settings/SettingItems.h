#pragma once

#include "screens/settings/SettingBinding.h"

#include "os/core/OwnedPtr.h"
#include "ui/forms/CheckBox.h"
#include "ui/forms/ComboBox.h"
#include "ui/forms/GroupBox.h"
#include "ui/forms/TextEdit.h"
#include "ui/forms/TrackBar.h"
#include "ui/forms/TrackBox.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace settings {

// Runs one write of an item inside its own batch of the settings registry (the batch's end
// saves the file). A SetSettingException runs the restore and goes no further; any other
// exception passes on after the batch has ended.
void writeInBatch(const std::function<void()>& write, const std::function<void()>& restore);

// The skin font of a check item's caption: the one the rows of group boxes and check lists
// use (font 0 draws no text).
inline constexpr uint32_t checkItemFont = 10;
// The skin font of the titles of framed rows and groups.
inline constexpr uint32_t rowTitleFont = 65;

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

// A single-choice group bound to a setting: the index of the chosen option is written.
class GroupSettingItem : public ui::GroupBox {
public:
    GroupSettingItem(ui::Control* parent, ImageCache& cache, const os::String& title, bool withHeader = true);
    ~GroupSettingItem() override;

    // The first binding wins; its value is the option to choose.
    void bind(SettingBinding* binding);
    // bind with the binding wrapped in a ValueRefBinding (no action taken over).
    void bindSetting(SettingBinding* binding);
    // A request to uncheck is ignored; choosing an option not chosen before writes it.
    void setChecked(int32_t index, bool checked) override;
    // A tap that chose an option writes its index, the same one again too.
    void handleEvent(ui::ControlEvent& event) override;

private:
    os::OwnedPtr<SettingBinding> m_binding;
};

// A block of check boxes, each bound to its own setting (one binding per row, in row
// order). Nothing is written before load has shown the values.
class MultiCheckSettingItem : public ui::GroupBox {
public:
    MultiCheckSettingItem(ui::Control* parent, ImageCache& cache, const os::String& title, bool withHeader = true);
    ~MultiCheckSettingItem() override;

    // The binding of the next row.
    void addBinding(SettingBinding* binding);
    // Shows every bound value once; later calls do nothing.
    void load();
    bool isLoaded() const { return m_loaded; }
    void setChecked(int32_t index, bool checked) override;
    void handleEvent(ui::ControlEvent& event) override;

private:
    SettingBinding* bindingAt(int32_t index) const;

    std::vector<os::OwnedPtr<SettingBinding>> m_bindings;
    bool m_loaded = false;
};

// A slider with one or two thumbs, each bound to its own setting: a committed thumb
// writes its rounded position.
class RangeSettingItem : public ui::TrackBar {
public:
    using ui::TrackBar::TrackBar;
    ~RangeSettingItem() override;

    // The first call wins (the second binding may be null); later ones delete theirs.
    void bind(SettingBinding* first, SettingBinding* second);
    // bind with each binding wrapped in a SettingRefBinding.
    void bindSettings(SettingBinding* first, SettingBinding* second);
    // The thumb's position is written through its binding; a refusal passes on and the
    // thumb stays where it was moved.
    void onThumbMoved(uint8_t thumb);
    void valueCommitted(uint8_t thumb) override { onThumbMoved(thumb); }

private:
    os::OwnedPtr<SettingBinding> m_first;
    os::OwnedPtr<SettingBinding> m_second;
};

// The framed row of a settings slider: the captions at the ends, the title from valueText.
class RangeSettingRow : public ui::TrackBoxGroup {
public:
    RangeSettingRow(ui::Control* parent, ImageCache& cache, int32_t minimum, int32_t maximum,
                    const os::String& lowCaption, const os::String& highCaption, bool twoThumbs);
    ~RangeSettingRow() override;

    // The title for the rounded thumb positions; empty here.
    virtual os::String valueText(int32_t first, int32_t second);
    // valueText; a row whose text is empty shows no title box.
    os::String formatTitle(int32_t low, int32_t high) override;
    // Recomputes the title from the thumbs.
    void refresh() { updateTitle(); }
    RangeSettingItem* item() const { return m_item; }

protected:
    // Over a bar made by the row (a derived one); it becomes a child.
    RangeSettingRow(ui::Control* parent, ImageCache& cache, RangeSettingItem* bar, const os::String& lowCaption,
                    const os::String& highCaption);

private:
    RangeSettingItem* m_item;
};

}
