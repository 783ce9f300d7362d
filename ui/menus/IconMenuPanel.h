#pragma once

#include "ui/menus/PagedIconMenu.h"

#include <cstdint>

namespace ui {

class GridLayout;
class ImagePanel;
class Label;
class MarginPanel;
class ScrollView;

// The icon menu of the full-screen menus: a title bar (the title between a "Back" button
// and a "Map" or "Exit" button) over a dialog background and a grid of icon buttons. The
// column count comes from the style or from the room; in scrolling mode every item stands
// in one grid that scrolls, its scroll offset kept in word 1 of the page store. Without
// scrolling it pages like its base, a page being what the grid's rows and columns hold.
class IconMenuPanel : public PagedIconMenu {
public:
    IconMenuPanel(ImageCache& cache, const os::String& title, bool scrolling, int32_t* pageStore, bool subMenu,
                  uint8_t opacity, uint32_t colour, uint32_t secondColour, uint32_t titleFont, uint32_t itemFont,
                  int32_t extraValue, uint32_t thirdColour);
    ~IconMenuPanel() override;

    // The title bar's left button; made on the first call, which also sets the back command.
    Button* backButton(uint16_t command);
    // The right button ("Exit" with exit, else "Map"), made on the first call with the
    // command as the cancel command; later calls return it unchanged.
    Button* mapOrExitButton(uint16_t command, bool exit);
    void saveScrollPosition();
    void restoreScrollPosition();

    // The column count for the widest item and the room in height.
    virtual int32_t columnCount(int32_t maxWidth, int32_t availableHeight);
    // Rows of the deriving panel above the items (none here); adds their height to
    // the content height.
    virtual void addLeadingRows(GridLayout& grid);

    bool focusCurrent() override;
    void setTitle(const os::String& title) override;
    void onSkinChanged() override;
    void onButtonCommand(Control* button, ControlEvent& event) override;
    void placeButtons() override;
    void prepareLayout() override;
    int32_t itemsPerPage() override;
    const ImageKey& buttonImage() const override;
    const ImageKey& buttonPressedImage() const override;
    const ImageKey& buttonDisabledImage() const override;
    bool acceptsFocus(const Control* control) const override;

    int32_t columns() const { return m_columns; }
    bool isCompact() const { return m_compact != 0; }
    bool isScrolling() const { return m_scrolling != 0; }
    int32_t contentHeight() const { return m_contentHeight; }
    int32_t availableHeight() const;
    GridLayout* buttonGrid() const { return m_buttonGrid; }
    ScrollView* scrollView() const { return m_scrollView; }
    ImagePanel* titlePanel() const { return m_titlePanel; }
    Label* titleLabel() const { return m_titleLabel; }
    int32_t extraValue() const { return m_extraValue; }
    uint32_t thirdColour() const { return m_thirdColour; }

    // The layout values of the current style that the grid reads.
    struct StyleValues {
        int32_t columns = 0;
        float rows = 0.0f;
        int32_t horizontalMargin = 0;
        int32_t bottomMargin = 0;
    };

protected:
    void addContentHeight(int32_t height) { m_contentHeight += height; }
    // The style's columns and rows (the sub-menu's or the main menu's) and margins.
    virtual StyleValues styleValues() const;
    // Whether some item's button background stretches in width and some in height.
    virtual bool stretchesBothWays() const;

private:

    Button* m_backButton = nullptr;
    Button* m_mapOrExitButton = nullptr;
    GridLayout* m_titleGrid = nullptr;
    GridLayout* m_mainGrid = nullptr;
    GridLayout* m_buttonGrid = nullptr;
    ImagePanel* m_titlePanel = nullptr;
    MarginPanel* m_contentInset = nullptr;
    Label* m_titleLabel = nullptr;
    ScrollView* m_scrollView = nullptr;
    int32_t m_columns = 1;
    uint8_t m_compact = 0;
    uint8_t m_scrolling;
    int32_t m_extraValue;
    uint32_t m_thirdColour;
    uint8_t m_subMenu;
    int32_t m_ownPageStore[2] = {0, 0};
    int32_t m_contentHeight = 0;
    bool m_mapFocused = false;
    bool m_backFocused = false;
};

}  // namespace ui
