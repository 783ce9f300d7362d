/*
 * Sizes a panel and its first child together. setBounds takes the paddings off the outer size,
 * gives the child the rest, and then wraps the panel round the size the child really took. A new
 * picture or a new first child goes through the same method. The stretched key and the box both
 * depend on the size, so refillBox changes them together, and paint relies on the key left by the
 * last call.
 */
#include "ui/widgets/ImagePanel.h"

#include "gfx/Canvas.h"
#include "skin/images/ImageCache.h"
#include "skin/images/SkinDrawing.h"
#include "ui/controls/ControlEvent.h"
#include "ui/widgets/ImageControls.h"

#include <algorithm>

namespace ui {

namespace {

int32_t clampPanel(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

ControlSize panelSize(const SkinBox::Size& s)
{
    return {std::max(s.width, 0), std::max(s.height, 0)};
}

}  // namespace

ImagePanel::ImagePanel(Control* parent, ImageCache& cache, const ImageKey& image, bool passAlignmentToChild)
    : Control(parent, 0)
    , m_cache(cache)
    , m_box(ImageSize{1, 1})
    , m_passAlignmentToChild(passAlignmentToChild)
{
    // setImage reads the stretched size and the effect out of m_image, so both must be filled in
    // before it is called.
    ImageKey::initStretched(m_image, {0, 0}, image, -1.0f, -1.0f);
    m_image.effect = image.effect;
    setImage(image, -1.0f, -1.0f);
}

void ImagePanel::setImage(const ImageKey& image, float scaleX, float scaleY)
{
    // The effect is carried over by hand, so a new picture keeps the one given at construction.
    ImageKey::Effect effect = m_image.effect;
    ImageKey::initStretched(m_image, {m_image.body.stretched.width, m_image.body.stretched.height}, image, scaleX,
                            scaleY);
    m_image.effect = effect;
    // Another picture can have other paddings, so the child and the panel are laid out again at
    // the present size.
    setBounds(origin(), size());
}

void ImagePanel::refillBox(ControlSize size)
{
    // paint blits the key's picture without scaling it, so the key must hold the panel's final
    // size.
    m_image.body.stretched.width = size.width;
    m_image.body.stretched.height = size.height;
    m_box = SkinBox(ImageSize{1, 1});
    imageKeyBox(m_cache, m_box, m_image, {size.width, size.height});
}

void ImagePanel::setBounds(gfx::Point origin, ControlSize size)
{
    size = {std::max(size.width, 0), std::max(size.height, 0)};
    Control* c = child(0);
    if (!c) {
        refillBox(size);
        SkinBox::Size s{size.width, size.height};
        // Going to the content size and back raises a request that is too small to the picture's
        // minimum.
        m_box.contentSize(s, 0);
        m_box.outerSize(s, 0);
        Control::setBounds(origin, panelSize(s));
        refillBox(this->size());
        return;
    }
    refillBox(size);
    SkinBox::Size content{size.width, size.height};
    m_box.contentSize(content, 0);
    // Kept in locals because the same offsets must be taken off again below. With paddings of 8 on
    // both sides, a panel at x 10 asked to be 100 wide puts its child at 18 with a width of 84.
    int32_t left = m_box.left(0);
    int32_t top = m_box.top(0);
    c->setBounds({clampPanel(int64_t(origin.x) + left), clampPanel(int64_t(origin.y) + top)}, panelSize(content));
    // The child's own layout may have removed it.
    if (c != child(0))
        return;
    // The child may have chosen another size or place, and the panel follows it: a child that
    // settled at 120 wide gives a panel 136 wide.
    SkinBox::Size outer{c->width(), c->height()};
    m_box.outerSize(outer, 0);
    gfx::Point childOrigin = c->origin();
    Control::setBounds({clampPanel(int64_t(childOrigin.x) - left), clampPanel(int64_t(childOrigin.y) - top)},
                       panelSize(outer));
    // The child can still be smaller than the padded area, for instance when the picture's minimum
    // is larger. It is then placed in that area by the box's text alignment, keeping its own fill
    // bits.
    if (int64_t(c->width()) < int64_t(width()) - m_box.horizontalPadding(0) ||
        int64_t(c->height()) < int64_t(height()) - m_box.verticalPadding(0)) {
        gfx::Rect padded = getRect();
        m_box.applyPadding(padded, 0);
        uint32_t own = c->getAlignment();
        c->setAlignment(m_box.textAlignFlags() | (own & Align::FillBoth));
        placeChild(this, c, &padded);
        // The borrowed alignment is taken back, unless the placing removed the child.
        if (c == child(0))
            c->setAlignment(own);
    }
    refillBox(this->size());
}

// Nothing is left to do here, as setBounds already places the child.
void ImagePanel::layout() {}

void ImagePanel::setAlignment(uint32_t alignment)
{
    // The getter makes the same choice, so a value set on the child is also read from the child.
    Control* c = child(0);
    if (c && m_passAlignmentToChild)
        c->setAlignment(alignment);
    else
        Control::setAlignment(alignment);
}

uint32_t ImagePanel::getAlignment() const
{
    Control* c = child(0);
    if (c && m_passAlignmentToChild)
        return c->getAlignment();
    return Control::getAlignment();
}

void ImagePanel::paint(os::Canvas& canvas)
{
    drawPicture(m_cache, canvas, m_image, origin());
    paintChildren(canvas);
}

void ImagePanel::onChildAdded(Control* added)
{
    // Only the first child is wrapped; later ones do not change the size.
    if (added != child(0))
        return;
    SkinBox::Size s{added->width(), added->height()};
    m_box.outerSize(s, 0);
    ControlSize wanted = panelSize(s);
    uint32_t bits = added->getAlignment();
    // A child that fills a direction keeps the panel's present extent there instead of shrinking
    // the panel to the child.
    if (bits & Align::FillWidth)
        wanted.width = width();
    if (bits & Align::FillHeight)
        wanted.height = height();
    setBounds(origin(), wanted);
}

// This handler and the four below only mark the event handled and send no notification.
void TitlePanel::onClick(ControlEvent& event)
{
    event.handled = 1;
}

void TitlePanel::onMove(ControlEvent& event)
{
    event.handled = 1;
}

void TitlePanel::onPress(ControlEvent& event)
{
    event.handled = 1;
}

void TitlePanel::onRelease(ControlEvent& event)
{
    event.handled = 1;
}

void TitlePanel::onFlick(ControlEvent& event)
{
    event.handled = 1;
}

}  // namespace ui
