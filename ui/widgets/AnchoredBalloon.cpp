/*
 * Lays out a balloon whose body panel holds the content, and swallows presses that nothing inside
 * it took. layout sizes the body from the screen, places the balloon around the anchor and then
 * tells the picture where across its width the anchor lies.
 */
#include "ui/widgets/AnchoredBalloon.h"

#include "skin/images/ImageNameRegistry.h"
#include "ui/Dispatcher.h"
#include "ui/controls/ControlEvent.h"
#include "ui/widgets/ImagePanel.h"

#include <algorithm>

namespace ui {

AnchoredBalloon::AnchoredBalloon(ImageCache& cache, int32_t anchorX, int32_t anchorY, Control* content)
    : Control(nullptr, 0)
    , m_cache(cache)
    , m_anchor{anchorX, anchorY}
{
    m_body = new ImagePanel(this, cache, namedImage(NamedImage::np_balloon_body), true);
    if (content)
        Control::addChild(m_body, content);
    // A virtual call in a constructor runs this class's own layout, and it needs m_body to be set.
    layout();
}

void AnchoredBalloon::layout()
{
    const os::ScreenSize screen = os::Dispatcher::screenSize();
    const int32_t sw = std::max(screen.width, 0);
    const int32_t sh = std::max(screen.height, 0);
    m_body->setBounds({0, 0}, {int32_t(int64_t(sw) * 3 / 4), int32_t(int64_t(sh) * 3 / 4)});
    const int32_t w = m_body->width();
    const int32_t h = m_body->height();
    int64_t x = int64_t(m_anchor.x) - w / 2;
    if (x < 0)
        x = 0;
    // Checked after the left edge, so a balloon wider than the screen gets a negative x. With sw
    // 480, w 360 and the anchor at 400, x goes from 220 to 120, and the factor below is 280 / 360,
    // about 0.78.
    if (x + w > sw)
        x = int64_t(sw) - w;
    const int64_t t = std::clamp<int64_t>(int64_t(m_anchor.x) - x, 0, w);
    // A body without width would divide by zero; it points from the middle.
    m_factor = w == 0 ? 0.5f : float(double(t) / double(w));
    m_body->setImage(namedImage(NamedImage::np_balloon_body), m_factor, -1.0f);
    setOriginAndSize({int32_t(x), m_anchor.y}, {w, h});
    placeChild(this, m_body, nullptr);
}

void AnchoredBalloon::collectRects(os::Vector<gfx::Rect>&) const {}

void AnchoredBalloon::handleEvent(ControlEvent& event)
{
    Control::handleEvent(event);
    // The base handling may have removed this balloon, so nothing of it is touched afterwards.
    if (event.wasRemoved(this))
        return;
    if (event.type == ControlEvent::Press && !event.handled && !event.target) {
        event.handled = 1;
        event.target = this;
    }
}

bool AnchoredBalloon::isBalloon() const
{
    return true;
}

}  // namespace ui
