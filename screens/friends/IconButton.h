#pragma once

#include "ui/widgets/Button.h"

#include <cstdint>

namespace friends {

// Between an icon and the caption beside it.
constexpr int32_t iconGap = 8;

// The width an icon takes left of a caption (its own and the gap) on a background of one
// state, which has no place of its own for it; 0 where the background's second state holds
// the icon.
int32_t sideIconWidth(ImageCache& cache, const SkinBox& background, const ImageKey& icon);

// The friends pages' captioned button with an icon ("Break friendship", "Edit profile", the
// lookup page's status). The icon lies in the background's second state, as on every icon
// button; a background of one state has no place of its own for it, so there the icon
// takes the left of the content area and the caption the room beside it, and the button
// grows to hold the icon.
class IconButton : public ui::IconButton {
public:
    using ui::IconButton::IconButton;

    void layout() override;
    void paint(os::Canvas& canvas) override;
    // The width the icon takes left of the caption (its own and the gap); 0 when the icon
    // lies in the background's second state or the button has no caption.
    int32_t sideIconWidth(const SkinBox& background, const ImageKey& icon) const;
};

}  // namespace friends
