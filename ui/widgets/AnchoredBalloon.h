#pragma once

#include "gfx/geometry/Point.h"
#include "ui/controls/Control.h"

#include <cstdint>

class ImageCache;

namespace ui {

class ImagePanel;

// A speech balloon on "np_balloon_body.png" that hangs below a point of the screen and
// wraps one content control. It is centred under the point unless that would leave the
// screen, and its picture points at the anchor. A press on it never reaches what lies
// behind it.
class AnchoredBalloon : public Control {
public:
    // Takes the content (which may be null).
    AnchoredBalloon(ImageCache& cache, int32_t anchorX, int32_t anchorY, Control* content);

    void layout() override;
    void collectRects(os::Vector<gfx::Rect>& rects) const override;
    void handleEvent(ControlEvent& event) override;
    // Always true: the screen tells balloons from other controls by it.
    virtual bool isBalloon() const;

    gfx::Point anchor() const { return m_anchor; }
    ImagePanel* body() const { return m_body; }
    // The horizontal factor of the picture: the anchor's place across the balloon.
    float pointerFactor() const { return m_factor; }

private:
    ImageCache& m_cache;
    gfx::Point m_anchor;
    ImagePanel* m_body;
    float m_factor = 0.5f;
};

}  // namespace ui
