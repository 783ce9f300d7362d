#pragma once

#include "os/core/String.h"
#include "os/core/Vector.h"
#include "ui/layout/GridLayout.h"
#include "ui/widgets/ImagePanel.h"

#include <cstdint>

class ImageCache;

namespace ui {

class Label;
class OptionGroup;

// One option of an option group: a segment picture (first, middle or last, normal, focused
// and chosen forms) around its caption.
class OptionItem : public ImagePanel {
public:
    enum Position : int32_t { FirstOption = 0, MiddleOption = 1, LastOption = 2 };

    OptionItem(Control* parent, ImageCache& cache, OptionGroup& group, int32_t index, int32_t position,
               const os::String& caption);

    void setHighlighted(bool highlighted) override;
    bool acceptsFocus(const Control*) const override { return false; }
    void onFocusLost(ControlEvent& event) override;
    void onFocusGained(ControlEvent& event) override;
    void onActivate(ControlEvent& event) override;
    void paint(os::Canvas& canvas) override;

    void updateImage();
    void setPosition(int32_t position) { m_position = position; }
    void setCheckedState(bool checked) { m_checked = checked; }
    bool isChosen() const { return m_checked != 0; }
    bool isJoined() const { return m_joined != 0; }
    int32_t position() const { return m_position; }
    Label* caption() const { return m_caption; }

private:
    Label* m_caption = nullptr;
    uint8_t m_joined = 0;
    OptionGroup& m_group;
    int32_t m_index;
    int32_t m_position;
    uint8_t m_checked = 0;
    uint8_t m_highlightedLook = 0;
};

// The single-choice column of the group box in option mode: options drawn as one
// segmented element with a round handle on the chosen one. A press anywhere on the
// options makes the following click choose (two options toggle wherever the click lands,
// more choose the one under the finger); only one in the handle column keeps the finger's
// moves, so a drag from a caption scrolls what lies behind; with joined pictures the handle can be dragged and
// chooses where it is dropped. Choosing reports notification 9 with the option.
class OptionGroup : public GridLayout {
public:
    static constexpr uint32_t chosenNotification = 9;

    OptionGroup(Control* parent, ImageCache& cache);
    ~OptionGroup() override;

    void layout() override;
    void handleEvent(ControlEvent& event) override;
    void onClick(ControlEvent& event) override;
    void onMove(ControlEvent& event) override;
    void onPress(ControlEvent& event) override;
    void onRelease(ControlEvent& event) override;
    void paint(os::Canvas& canvas) override;

    OptionItem* addOption(const os::String& caption);
    // Indices outside the options do nothing.
    void choose(int32_t index, ControlEvent* event);
    int32_t itemAt(gfx::Point point) const;
    bool chooseAt(gfx::Point point, ControlEvent* event);
    gfx::Point handlePoint(int32_t index) const;
    void setHandleY(int32_t y);
    int32_t setChainPositions(Control* root, int32_t position);

    int32_t chosenIndex() const { return m_chosen; }
    int32_t optionCount() const { return int32_t(m_items.size()); }
    OptionItem* option(int32_t index) const;
    int32_t handleY() const { return m_handleY; }
    bool isDraggingHandle() const { return m_dragging != 0; }
    ImageCache& cache() const { return m_cache; }

private:
    void readHandleSize();

    ImageCache& m_cache;
    os::Vector<OptionItem*> m_items;
    int32_t m_chosen = -1;
    int32_t m_handleY = -1;
    int32_t m_handleWidth = 0;
    int32_t m_handleHeight = 0;
    uint8_t m_dragging = 0;
    uint8_t m_captured = 0;
    uint8_t m_clickIgnored = 1;
};

}  // namespace ui
