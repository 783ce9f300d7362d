#pragma once

#include "ui/controls/Control.h"

#include <cstdint>

namespace ui {

// A container that shows one of its children at a time: the first one added until another
// is chosen; an index outside the children hides them all.
class PageSwitcher : public Control {
public:
    explicit PageSwitcher(Control* parent);

    void onChildAdded(Control* child) override;
    void showChild(int32_t index);
    int32_t currentIndex() const { return m_current; }

private:
    int32_t m_current = -1;
};

}  // namespace ui
