#pragma once

#include "os/core/Vector.h"
#include "skin/images/ImageKey.h"
#include "ui/controls/Control.h"

#include <cstdint>

class ImageCache;
class LaneModel;

// The lanes of the junction ahead as a strip of skin pictures, left to right, the lanes the
// route uses with the route's arrow over them, and under the strip a thin bar that fills as
// the car nears the junction. It copies the lane model at every position and keeps nothing
// else; it paints only from two lanes on.
class LanesPanel : public ui::Control {
public:
    LanesPanel(Control* parent, ImageCache& cache);
    ~LanesPanel() override;

    void setLanes(const LaneModel& lanes);
    // The panel takes its own size, whatever is asked; clears needsLayout.
    void setBounds(gfx::Point origin, ui::ControlSize size) override;
    void paint(os::Canvas& canvas) override;

    // Set when the lane count changed to two or more, until the next setBounds.
    bool needsLayout() const { return m_needsLayout; }
    float progress() const { return m_progress; }
    const os::Vector<ImageKey>& laneImages() const { return m_laneImages; }
    const os::Vector<ImageKey>& arrowImages() const { return m_arrowImages; }
    // The panel's own size for the lanes it holds, never wider or higher than limit (when
    // the limit is positive).
    ui::ControlSize ownSize() const;
    // The filled width of the approach bar: floor(width x progress / 100 + 0.5) in single
    // precision, within [0, width].
    static int32_t filledWidth(int32_t width, float progress);

private:
    ImageCache& m_cache;
    bool m_needsLayout = false;
    float m_progress = 0;
    os::Vector<ImageKey> m_laneImages;
    os::Vector<ImageKey> m_arrowImages;
};
