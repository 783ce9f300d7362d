#pragma once

#include "os/core/String.h"
#include "skin/images/ImageKey.h"
#include "ui/widgets/ImageButtonBase.h"

#include <cstdint>

struct SkinBox;

namespace friends {

// The wide button of the person page that leads to one section about the user: an icon at
// the left, a title over a caption of one or more lines, and a short value drawn inside the
// icon (unread messages, the number of devices). The icon comes from the first picture set
// while the value is empty and from the second while it holds text; within a set it follows
// the visual state. Texts are drawn as given: the page translates them before it sets them,
// then lays itself out again (setBounds measures the texts).
class SectionButton : public ui::ImageButtonBase {
public:
    // Both sets get the same three pictures.
    SectionButton(ui::Control* parent, ImageCache& cache, const os::String& title, const ImageKey& normal,
                  const ImageKey& pressed, const ImageKey& disabled);
    SectionButton(ui::Control* parent, ImageCache& cache, const os::String& title, const ImageKey& normal1,
                  const ImageKey& pressed1, const ImageKey& disabled1, const ImageKey& normal2,
                  const ImageKey& pressed2, const ImageKey& disabled2);
    ~SectionButton() override;

    void setBounds(gfx::Point origin, ui::ControlSize size) override;
    void paint(os::Canvas& canvas) override;

    // The icon to draw now.
    const ImageKey& currentPicture() const;
    // Draws, or with measure only measures, the title and the caption; measuring moves the
    // rectangle's bottom to the height they need inside the background's paddings.
    void layoutCaption(os::Canvas& canvas, gfx::Rect& rect, bool measure) const;
    // The value inside the icon, when there is one.
    void paintValue(os::Canvas& canvas, const gfx::Rect& rect, const SkinBox& background) const;

    const os::String& title() const { return m_title; }
    const os::String& caption() const { return m_caption; }
    const os::String& value() const { return m_value; }
    void setCaption(const os::String& caption) { m_caption = caption; }
    void setValue(const os::String& value) { m_value = value; }
    // The first set's pictures (normal, pressed, disabled), shown while the value is empty.
    void setFirstPictures(const ImageKey& normal, const ImageKey& pressed, const ImageKey& disabled)
    {
        m_pictures[SlotNormal] = normal;
        m_pictures[SlotPressed] = pressed;
        m_pictures[SlotDisabled] = disabled;
    }
    const ImageKey& picture(uint32_t slot) const { return m_pictures[slot < 6 ? slot : 0]; }

    // The style's font the value is drawn in.
    static constexpr uint32_t valueFont = 28;
    // The width the icon takes left of the caption (its own and the gap): 0 when the icon
    // lies in the background's second state.
    int32_t sideIconWidth(const SkinBox& background) const;
    // Where the icon is drawn in the button's rectangle.
    gfx::Rect iconRect(const gfx::Rect& rect, const SkinBox& background, const SkinBox& icon) const;

private:
    enum PictureSlot : uint32_t { SlotNormal = 0, SlotPressed = 1, SlotDisabled = 2 };

    const ImageKey& background() const;
    void backgroundBox(SkinBox& box, int32_t width, int32_t height) const;

    os::String m_title;
    os::String m_caption;
    os::String m_value;
    // Set 1 normal, pressed, disabled, then set 2 in the same order.
    ImageKey m_pictures[6];
};

}  // namespace friends
