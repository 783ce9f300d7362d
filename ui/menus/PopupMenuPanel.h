#pragma once

#include "ui/menus/PagedIconMenu.h"

#include <cstdint>

namespace ui {

class GridLayout;
class ImagePanel;
class Label;

// The icon menu of a popup: a header with the title over a body holding one column of the
// page's buttons and a "Cancel" row, standing in the middle of the screen over its
// darkened picture. Pages only go forward ("Next" on the last page leads back to the
// first); going back is the window's back command. A popup opens on its first page.
class PopupMenuPanel : public PagedIconMenu {
public:
    PopupMenuPanel(ImageCache& cache, const os::String& title, uint16_t cancelCommand, uint8_t opacity,
                   uint32_t colour, uint32_t secondColour, uint32_t titleFont, uint32_t itemFont);
    ~PopupMenuPanel() override;

    void addItem(const os::String& caption, const ImageKey& image, const ImageKey& pressedImage,
                 const ImageKey& disabledImage, uint16_t command, uint8_t disabled) override;
    bool focusCurrent() override;
    void setTitle(const os::String& title) override;
    void onButtonCommand(Control* button, ControlEvent& event) override;
    void placeButtons() override;
    void prepareLayout() override;
    int32_t itemsPerPage() override;
    bool hasPreviousPage(int32_t places) override;
    bool hasMorePages(int32_t places, bool withPrevious) override;
    const ImageKey& buttonImage() const override;
    const ImageKey& buttonPressedImage() const override;
    const ImageKey& buttonDisabledImage() const override;
    bool acceptsFocus(const Control* control) const override;
    void paint(os::Canvas& canvas) override;

    Button* cancelButton() const { return m_cancelButton; }
    GridLayout* listGrid() const { return m_listGrid; }
    ImagePanel* header() const { return m_header; }
    ImagePanel* body() const { return m_body; }
    Label* titleLabel() const { return m_titleLabel; }
    // The size of the column from the last layout.
    ControlSize columnSize() const { return m_columnSize; }

private:
    ControlSize screenSize() const;
    ControlSize measuredCancel() const;

    Button* m_cancelButton = nullptr;
    GridLayout* m_listGrid = nullptr;
    GridLayout* m_outerGrid = nullptr;
    ImagePanel* m_header = nullptr;
    ImagePanel* m_body = nullptr;
    Label* m_titleLabel = nullptr;
    Control* m_bottomSpacer = nullptr;
    Control* m_topSpacer = nullptr;
    ControlSize m_columnSize;
    bool m_cancelFocused = false;
};

}  // namespace ui
