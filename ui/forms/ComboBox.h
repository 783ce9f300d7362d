#pragma once

#include "os/core/OwnedPtr.h"
#include "os/core/String.h"
#include "os/core/Vector.h"
#include "ui/controls/Control.h"

#include <cstdint>

class ImageCache;
class TextPainter;
struct ImageKey;

namespace ui {

class FramePanel;
class ListDialog;
class ImagePanel;
class Label;

// The drop-down choice: a framed field showing the chosen item's text; a tap runs the
// chooser (chooseItem) and reports notification 5 when the choice changed. Items carry a
// text, an optional second line and a value; pages select and read by value.
class ComboBox : public Control {
public:
    static constexpr uint32_t selectionChangedNotification = 5;

    struct Item {
        os::String text;
        os::String secondText;
        int32_t value = 0;
    };

    // Null images take the combo box pictures; the value layout goes to the value label.
    ComboBox(Control* parent, ImageCache& cache, const os::String& caption, bool noFrame, TextPainter* valueLayout,
             TextPainter* itemLayout, const ImageKey* normal, const ImageKey* pressed);
    ~ComboBox() override;

    void layout() override;
    bool acceptsFocus(const Control* control) const override { return control == this && !isDisabled(); }
    void onClick(ControlEvent& event) override;
    void onActivate(ControlEvent& event) override { onClick(event); }
    void onPress(ControlEvent& event) override;
    void onRelease(ControlEvent& event) override;
    void paint(os::Canvas& canvas) override;

    virtual void setSelectedIndex(int32_t index);
    // Runs the chooser over the items and returns when the user chose or cancelled.
    virtual void chooseItem(ControlEvent& event);
    // Runs the chooser modally; returns when it closed.
    virtual void runChooser(ListDialog& dialog);

    void addItem(const os::String& text, int32_t value);
    void addItem(const os::String& text, const os::String& secondText, int32_t value);
    void clearItems();
    // The first item with the value; nothing changes when none has it.
    void selectByValue(int32_t value);
    // Null when nothing valid is selected.
    const os::String* selectedText() const;
    int32_t selectedValue() const;
    int32_t selectedIndex() const { return m_selected; }
    int32_t itemCount() const { return int32_t(m_items.size()); }
    const Item* item(int32_t index) const;
    Label* valueLabel() const { return m_valueLabel; }
    FramePanel* frame() const { return m_frame; }
    ImagePanel* field() const { return m_field; }
    TextPainter& itemLayout() const { return *m_itemLayout; }
    const os::String& caption() const { return m_caption; }

private:
    void open(ControlEvent& event);

    int32_t m_selected = -1;
    ImagePanel* m_field = nullptr;
    Label* m_valueLabel = nullptr;
    os::OwnedPtr<TextPainter> m_itemLayout;
    FramePanel* m_frame = nullptr;
    const ImageKey* m_normal;
    const ImageKey* m_pressed;
    uint8_t m_pressedState = 0;
    uint8_t m_pressedLook = 0;
    os::Vector<os::OwnedPtr<Item>> m_items;
    os::String m_caption;
};

}  // namespace ui
