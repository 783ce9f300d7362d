#pragma once

#include "skin/images/CachedImage.h"
#include "skin/images/ImageKey.h"
#include "ui/controls/Control.h"

#include <cstdint>

class ImageCache;

namespace ui {

// The horizontal slider: a skinned track with one thumb, or two that bound a range, over
// an integer range. Values are kept as floats so that a drag moves smoothly; every change
// of a rounded value during a drag or a key is reported as notification 13 with the value.
// A press on or near a thumb starts a drag; a release without a move puts the thumb back
// and the click that follows sets it at the tap; keys move the active thumb by one.
// A bar without a range, or narrower than its thumb, keeps its values and draws its thumbs
// at the start: no position is ever divided by a span of 0 or less.
class TrackBar : public Control {
public:
    static constexpr uint32_t valueChangedNotification = 13;
    enum Thumb : uint8_t { LowThumb = 0, HighThumb = 1 };
    // The high bytes of the command words: left and right move the active thumb, up and
    // down choose it.
    static constexpr uint8_t commandLeft = 37;
    static constexpr uint8_t commandUp = 38;
    static constexpr uint8_t commandRight = 39;
    static constexpr uint8_t commandDown = 40;

    TrackBar(Control* parent, ImageCache& cache, int32_t minimum, int32_t maximum, bool rangeMode);
    ~TrackBar() override;

    void layout() override;
    void setDisabled(bool disabled) override;
    bool getPressArea(gfx::Rect& area) const override;
    void onClick(ControlEvent& event) override;
    void onMove(ControlEvent& event) override;
    void onCommandKey(ControlEvent& event) override;
    void onPress(ControlEvent& event) override;
    void onRelease(ControlEvent& event) override;
    void paint(os::Canvas& canvas) override;
    virtual void paintThumbs(os::Canvas& canvas);
    // A thumb's value was committed (after a drag or a key); for derived pages.
    virtual void valueCommitted(uint8_t thumb) { (void)thumb; }

    // Clamps the value into the thumb's interval and pushes the other thumb to keep the
    // gap; with an event, a changed rounded value is reported. NaN changes nothing.
    void setValue(float value, ControlEvent* event, uint8_t thumb);
    void setValueInt(int32_t value, ControlEvent* event, uint8_t thumb);
    void setMinGap(float gap, ControlEvent* event);
    int32_t lowValue() const;
    int32_t highValue() const;
    float low() const { return m_low; }
    float high() const { return m_high; }
    uint8_t activeThumb() const { return m_activeThumb; }
    bool isDragging() const { return m_dragging != 0; }
    int32_t valueToPosition(uint8_t thumb) const;
    float positionToValue(int32_t x) const;
    const ImageRef& trackPicture() const { return m_track; }
    int32_t handleWidth() const { return m_handleWidth; }
    int32_t handleHeight() const { return m_handleHeight; }

private:
    void cancelDrag(ControlEvent* event);
    void commit(int32_t x, ControlEvent* event);
    void readHandleSize();
    void renderTrack(ImageRef& picture, const ImageKey& image);
    float& valueOf(uint8_t thumb) { return thumb == HighThumb ? m_high : m_low; }
    static int32_t uiScale();

    ImageCache& m_cache;
    uint8_t m_rangeMode;
    uint8_t m_activeThumb = LowThumb;
    int32_t m_minimum;
    int32_t m_maximum;
    float m_low;
    float m_high;
    float m_minGap = 0.0f;
    uint8_t m_dragging = 0;
    int32_t m_handleWidth = 0;
    int32_t m_handleHeight = 0;
    ImageRef m_track;
    // The image cache's clear count when the track pictures were drawn.
    uint32_t m_renderedClears = 0;
    ImageRef m_selected;
    int32_t m_pressLow = 0;
    int32_t m_pressHigh = 0;
    float m_startValue = 0.0f;
    uint8_t m_captured = 0;
};

}  // namespace ui
