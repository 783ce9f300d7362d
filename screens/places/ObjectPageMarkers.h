#pragma once

#include "os/core/Vector.h"
#include "ui/controls/Control.h"

#include <cstdint>

class ImageCache;

namespace ui {
class ImagePanel;
class RowPanel;
}

namespace places {

// The row of dots under the properties page: one per place the page can show (at most
// ten), the current place's dot highlighted.
class ObjectPageMarkers : public ui::Control {
public:
    static constexpr uint32_t maxDots = 10;

    ObjectPageMarkers(ui::Control* parent, ImageCache& cache);
    ~ObjectPageMarkers() override;

    void layout() override;
    void setCount(uint32_t count);
    // Indexes at or beyond the dots are ignored.
    void setCurrent(uint32_t index);

    uint32_t count() const { return m_dots.size(); }
    int32_t current() const { return m_current; }
    // Whether the dot shows the highlighted picture.
    bool isHighlighted(uint32_t index) const;

private:
    ImageCache& m_cache;
    ui::RowPanel* m_row;
    os::Vector<ui::ImagePanel*> m_dots;
    int32_t m_current = -1;
};

}  // namespace places
