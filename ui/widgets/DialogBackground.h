#pragma once

#include "ui/controls/Control.h"

#include <cstdint>

class ImageCache;

namespace ui {

// The background of a page: the skin's "np_bk_dlg.png" stretched over the control, or the
// style's dialog gradient when the skin has no such picture. It fills its parent.
class DialogBackground : public Control {
public:
    DialogBackground(Control* parent, ImageCache& cache, bool flag);

    void paint(os::Canvas& canvas) override;
    bool flag() const { return m_flag != 0; }

private:
    ImageCache& m_cache;
    uint8_t m_flag;
};

}  // namespace ui
