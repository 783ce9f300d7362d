#pragma once

#include <cstdint>

namespace ui {

// What a scroll bar moves: the scroll view that owns it. Offsets are in the view's units.
class ScrollTarget {
public:
    virtual ~ScrollTarget() = default;
    virtual void scrollTo(int32_t offset) = 0;
    virtual void scrollBy(int32_t delta) = 0;
    virtual int32_t viewHeight() const = 0;
};

}  // namespace ui
