/*
 * Turns a lane model into picture keys and a progress value, and paints them as a strip above an
 * approach bar. setLanes does the conversion and raises the layout flag when the strip's size has
 * to change; setBounds then computes the size and clears the flag. Painting reads the stored keys
 * and progress, not the model, so the model need not outlive setLanes. The lane and arrow lists
 * share one index and must stay equally long.
 */
#include "screens/map/LanesPanel.h"

#include "gfx/Canvas.h"
#include "nav/LaneModel.h"
#include "screens/map/MapGauge.h"
#include "skin/box/SkinBox.h"
#include "skin/images/ImageCache.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/images/SkinDrawing.h"
#include "ui/widgets/ImageControls.h"

#include <algorithm>
#include <cmath>

namespace {

ImageKey lanePictureKey(const LaneRecord& lane, bool withArrow)
{
    ImageKey key;
    const os::String name = lanePictureName(lane, withArrow);
    ImageKey::initNamed(key, name.c_str(), uint32_t(laneImageId(lane, withArrow)), 1);
    return key;
}

// With a total of 800 and 200 left, the result is 75. The negated comparison also catches a NaN
// total. The result may fall outside 0-100, for example when the distance exceeds the total;
// filledWidth limits it later.
float approachPercent(const LaneModel& lanes)
{
    const float total = lanes.totalDistance();
    if (!(total > 0.0f) || !std::isfinite(total))
        return 0.0f;
    const float percent = (total - lanes.distance()) / total * 100.0f;
    return std::isfinite(percent) ? percent : 0.0f;
}

int32_t laneWidth(ImageCache& cache, NamedImage piece)
{
    return ui::pictureSize(cache, namedImage(piece)).width;
}

}  // namespace

LanesPanel::LanesPanel(Control* parent, ImageCache& cache)
    : Control(parent, 0)
    , m_cache(cache)
{
}

LanesPanel::~LanesPanel() = default;

int32_t LanesPanel::filledWidth(int32_t width, float progress)
{
    // A NaN would pass through the clamp, and converting it to an integer is undefined, so it is
    // refused here.
    if (width <= 0 || !std::isfinite(progress))
        return 0;
    // Halves round up: 150 wide at 75 percent gives 112.5 and so 113. At 120 percent the clamp
    // holds the result at 150.
    const float filled = std::floor(float(width) * progress / 100.0f + 0.5f);
    return int32_t(std::clamp(filled, 0.0f, float(width)));
}

void LanesPanel::setLanes(const LaneModel& lanes)
{
    const uint32_t n = std::min<uint32_t>(lanes.laneCount(), LaneModel::maxLanes);
    m_progress = approachPercent(lanes);
    // Compared before the lists are cleared, while they still hold the old count. Going from 4
    // lanes to 1 raises no flag, since paint draws nothing below two.
    if (n != m_laneImages.size() && n >= 2)
        m_needsLayout = true;
    m_laneImages.resize(0);
    m_arrowImages.resize(0);
    for (uint32_t i = 0; i < n; ++i) {
        const LaneRecord& lane = lanes.lane(i);
        m_laneImages.push_back(lanePictureKey(lane, false));
        // A lane with none of these route bits set gets a default key as a placeholder, which
        // keeps both lists on the same index.
        m_arrowImages.push_back((lane.route & 0x7F) ? lanePictureKey(lane, true) : ImageKey());
    }
}

ui::ControlSize LanesPanel::ownSize() const
{
    // Signed, so that n - 2 can go below zero and be raised to 0 instead of wrapping around.
    const int64_t n = m_laneImages.size();
    // The two end pieces stand for the outer lanes: with ends of 40 and centres of 36, four lanes
    // give 40 + 2 x 36 + 40 = 152.
    const int64_t width = int64_t(laneWidth(m_cache, NamedImage::mb_lanes_bg_left)) +
                          std::max<int64_t>(n - 2, 0) * laneWidth(m_cache, NamedImage::mb_lanes_bg_center) +
                          laneWidth(m_cache, NamedImage::mb_lanes_bg_right);
    const int64_t height = int64_t(ui::pictureSize(m_cache, namedImage(NamedImage::mb_lanes_bg_center)).height) +
                           overlayBox(m_cache, namedImage(NamedImage::mb_lanes_progress_bg)).naturalHeight;
    return ui::ControlSize{int32_t(std::min<int64_t>(width, INT32_MAX)), int32_t(std::min<int64_t>(height, INT32_MAX))};
}

void LanesPanel::setBounds(gfx::Point origin, ui::ControlSize)
{
    m_needsLayout = false;
    ui::ControlSize size = ownSize();
    // Never larger than the parent: a strip wider than the screen is cut at its edge.
    if (const Control* holder = parent()) {
        // A parent without a size yet sets no limit; otherwise the strip would collapse to
        // nothing.
        if (holder->width() > 0)
            size.width = std::min(size.width, holder->width());
        if (holder->height() > 0)
            size.height = std::min(size.height, holder->height());
    }
    Control::setBounds(origin, size);
}

void LanesPanel::paint(os::Canvas& canvas)
{
    const uint32_t n = m_laneImages.size();
    const gfx::Rect rect = getRect();
    if (n < 2 || rect.maxX <= rect.minX || rect.maxY <= rect.minY)
        return;
    const gfx::Rect previous = canvas.clipRect();
    // Narrows the clip to the panel, because the pictures are drawn at full size even where
    // setBounds cut the strip. The old clip is put back at the end.
    canvas.setClipRect(gfx::Rect{std::max(previous.minX, rect.minX), std::max(previous.minY, rect.minY),
                                 std::min(previous.maxX, rect.maxX), std::min(previous.maxY, rect.maxY)});
    int64_t x = rect.minX;
    auto blit = [&](const ImageKey& key) {
        ui::drawPicture(m_cache, canvas, key, gfx::Point{int32_t(std::min<int64_t>(x, INT32_MAX)), rect.minY});
    };
    const int32_t centreWidth = laneWidth(m_cache, NamedImage::mb_lanes_bg_center);
    blit(namedImage(NamedImage::mb_lanes_bg_left));
    x += laneWidth(m_cache, NamedImage::mb_lanes_bg_left);
    for (uint32_t i = 2; i < n; ++i) {
        blit(namedImage(NamedImage::mb_lanes_bg_center));
        x += centreWidth;
    }
    blit(namedImage(NamedImage::mb_lanes_bg_right));

    // Back to the left edge: the lanes go over the finished background and advance by their own
    // picture widths.
    x = rect.minX;
    for (uint32_t i = 0; i < n; ++i) {
        const ui::ControlSize lane = ui::pictureSize(m_cache, m_laneImages[i]);
        if (lane.width <= 0) {
            // A picture the skin lacks leaves a gap; the later lanes keep their places.
            x += centreWidth;
            continue;
        }
        blit(m_laneImages[i]);
        if (m_arrowImages[i].kind != ImageKey::Kind::None)
            blit(m_arrowImages[i]);
        x += lane.width;
    }

    gfx::Rect bar = rect;
    const ImageKey& background = namedImage(NamedImage::mb_lanes_progress_bg);
    const SkinBox least = overlayBox(m_cache, background);
    // The bar sits at the bottom at its natural height, or fills the panel if that is lower.
    bar.minY = std::max(rect.minY, rect.maxY - least.naturalHeight);
    drawImageKeyInRect(m_cache, canvas, bar, background, 255);
    SkinBox box;
    imageKeyBox(m_cache, box, background, ImageSize{std::max(bar.maxX - bar.minX, 1), std::max(bar.maxY - bar.minY, 1)});
    // Done after the background is drawn, because it shrinks bar in place to the area the fill may
    // cover.
    box.applyPadding(bar, 0);
    // An inner width of 140 at 50 percent is filled for 70; at 0 the check below skips the
    // picture.
    bar.maxX = bar.minX + filledWidth(bar.maxX - bar.minX, m_progress);
    if (bar.maxX > bar.minX && bar.maxY > bar.minY)
        drawImageKeyInRect(m_cache, canvas, bar, namedImage(NamedImage::mb_lanes_progress), 255);
    canvas.setClipRect(previous);
}
