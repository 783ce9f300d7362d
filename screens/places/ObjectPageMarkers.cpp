/*
 * Draws a centred row of dots and swaps their pictures so that at most one is highlighted.
 * setCount throws the old dots away and builds plain ones, so setCurrent has to follow it before a
 * dot is lit. layout sizes the control from the row inside it.
 */
#include "screens/places/ObjectPageMarkers.h"

#include "skin/images/ImageNameRegistry.h"
#include "ui/layout/LayoutPanel.h"
#include "ui/widgets/ImagePanel.h"

#include <algorithm>

namespace places {

namespace {

const ImageKey& dotImage(bool highlighted)
{
    return namedImage(highlighted ? NamedImage::search_results_object_point_p : NamedImage::search_results_object_point);
}

}  // namespace

ObjectPageMarkers::ObjectPageMarkers(ui::Control* parent, ImageCache& cache)
    : Control(parent, ui::Align::FillWidth)
    , m_cache(cache)
    , m_row(new ui::RowPanel(this, 0, 0))
{
}

ObjectPageMarkers::~ObjectPageMarkers() = default;

void ObjectPageMarkers::layout()
{
    m_row->layout();
    const ui::ControlSize row = m_row->size();
    setOriginAndSize(origin(), ui::ControlSize{std::max(width(), row.width), row.height});
    // In a control 300 wide, a row of 100 starts 100 to the right; a row wider than the control
    // starts at its origin.
    gfx::Point centred{origin().x + std::max(width() - row.width, 0) / 2, origin().y};
    m_row->setBounds(centred, row);
}

void ObjectPageMarkers::setCount(uint32_t count)
{
    for (ui::ImagePanel* dot : m_dots)
        delete dot;
    m_dots.resize(0);
    m_current = -1;
    const uint32_t shown = std::min(count, maxDots);
    for (uint32_t i = 0; i < shown; ++i) {
        auto* dot = new ui::ImagePanel(nullptr, m_cache, dotImage(false), false);
        ui::LayoutPanel::add(m_row, dot);
        m_dots.push_back(dot);
    }
}

void ObjectPageMarkers::setCurrent(uint32_t index)
{
    if (index >= maxDots || index >= m_dots.size())
        return;
    // The old dot is put back before the new one is lit, so choosing the current dot again leaves
    // it highlighted.
    if (m_current >= 0 && uint32_t(m_current) < m_dots.size())
        m_dots[uint32_t(m_current)]->setImage(dotImage(false), -1.0f, -1.0f);
    m_dots[index]->setImage(dotImage(true), -1.0f, -1.0f);
    m_current = int32_t(index);
}

bool ObjectPageMarkers::isHighlighted(uint32_t index) const
{
    return index < m_dots.size() && int32_t(index) == m_current;
}

}  // namespace places
