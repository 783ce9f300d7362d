#pragma once

#include "os/core/String.h"
#include "ui/controls/Control.h"
#include "ui/forms/FramePanel.h"

#include <cstdint>

class ImageCache;

namespace ui {

class ImageButtonBase;
class Label;
class TrackBar;
class TrackBoxGroup;

// The number adjuster of the settings pages: a track bar between a left and a right arrow,
// with a caption under each end. An arrow click steps the low thumb by one; drags and taps
// work on the bar. Value changes of the bar reach valueChanged.
class TrackBox : public Control {
public:
    TrackBox(Control* parent, ImageCache& cache, int32_t minimum, int32_t maximum, const os::String& leftCaption,
             const os::String& rightCaption, bool rangeMode);
    // Takes a bar made by the caller (a derived one, say); it becomes a child.
    TrackBox(Control* parent, ImageCache& cache, TrackBar* trackBar, const os::String& leftCaption,
             const os::String& rightCaption);
    ~TrackBox() override;

    void layout() override;
    void setDisabled(bool disabled) override;
    void handleEvent(ControlEvent& event) override;
    virtual void valueChanged(int32_t value);

    static constexpr uint32_t partCount = 5;
    // 0 left arrow, 1 right arrow, 2 the bar, 3 and 4 the captions; null past them.
    Control* part(int32_t index) const;
    void setCaptions(const os::String& left, const os::String& right);
    TrackBar* trackBar() const { return m_trackBar; }
    ImageButtonBase* leftArrow() const { return m_leftArrow; }
    ImageButtonBase* rightArrow() const { return m_rightArrow; }
    Label* leftCaption() const { return m_leftCaption; }
    Label* rightCaption() const { return m_rightCaption; }
    void setOwner(TrackBoxGroup* owner) { m_owner = owner; }

private:
    void build(const os::String& leftCaption, const os::String& rightCaption);
    void applyCaptionColours();

    ImageCache& m_cache;
    ImageButtonBase* m_leftArrow = nullptr;
    ImageButtonBase* m_rightArrow = nullptr;
    Label* m_leftCaption = nullptr;
    Label* m_rightCaption = nullptr;
    TrackBar* m_trackBar;
    TrackBoxGroup* m_owner = nullptr;
};

// A track box in the titled group-box frame whose title follows the value.
class TrackBoxGroup : public FramePanel {
public:
    TrackBoxGroup(Control* parent, ImageCache& cache, TrackBar* trackBar, const os::String& leftCaption,
                  const os::String& rightCaption);

    // The title for the values; empty here, settings pages format their value.
    virtual os::String formatTitle(int32_t low, int32_t high);
    void updateTitle();
    TrackBar* trackBar() const;
    TrackBox* box() const { return m_box; }
    void setCaptions(const os::String& left, const os::String& right);

private:
    static TrackBox* makeBox(ImageCache& cache, TrackBar* trackBar, const os::String& left, const os::String& right);

    TrackBox* m_box;
};

}  // namespace ui
