#pragma once

#include "os/core/String.h"
#include "os/core/Vector.h"
#include "ui/forms/FramePanel.h"
#include "ui/layout/MarginPanel.h"

#include <cstdint>

namespace ui {

class CheckBox;
class GridLayout;
class OptionGroup;

// The thin filled line between the columns of a group box; the margins inset the fill
// unless noInset is set.
class SeparatorLine : public MarginPanel {
public:
    SeparatorLine(Control* parent, int32_t horizontalMargin, int32_t topMargin, int32_t bottomMargin,
                  uint32_t colour, bool noInset);
    void paint(os::Canvas& canvas) override;
    uint32_t colour() const { return m_colour; }

private:
    uint32_t m_colour;
    uint8_t m_noInset;
};

// A framed, optionally titled block of choices: check-box rows in two columns, each
// checked on its own, or an option group of which one is chosen (fixed at construction).
// Every row carries a value of the page's own. Indices outside the rows do nothing.
class GroupBox : public FramePanel {
public:
    GroupBox(Control* parent, ImageCache& cache, const os::String& title, bool optionMode, bool withHeader);
    ~GroupBox() override;

    void setDisabled(bool disabled) override;
    bool isDisabled() const override { return m_disabled != 0; }
    void setAlignment(uint32_t alignment) override;
    virtual void setChecked(int32_t index, bool checked);

    // Column 0 or 1 (anything else counts as 1).
    void addRow(const os::String& caption, int32_t value, int32_t column);
    void insertRow(const os::String& caption, uint32_t gridColumn, uint32_t row, int32_t value);
    void addColumnSeparator();
    int32_t count() const;
    bool isChecked(int32_t index) const;
    int32_t selectedIndex() const;
    int32_t indexOf(const Control* control) const;
    int32_t setFocusOrder(Control* root, int32_t first);
    // The value given with the row, 0 outside the rows.
    int32_t valueAt(int32_t index) const;
    CheckBox* row(int32_t index) const;
    GridLayout* grid() const { return m_grid; }
    OptionGroup* options() const { return m_options; }

private:
    static Control* makeContent(ImageCache& cache, bool optionMode);

    ImageCache& m_cache;
    os::Vector<CheckBox*> m_rows;
    os::Vector<int32_t> m_values;
    GridLayout* m_grid = nullptr;
    OptionGroup* m_options = nullptr;
    uint32_t m_nextRow[2] = {0, 0};
    uint8_t m_optionMode;
    uint8_t m_disabled = 0;
};

}  // namespace ui
