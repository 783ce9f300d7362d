/*
 * Implements a tile that tracks presses, reports clicks and leaves the drawing of its data field
 * to a GaugeFieldDrawing, and fills the gauge menu. The tile keeps only a reference to the
 * drawing, which must therefore outlive it.
 */
#include "screens/map/GaugeTile.h"

#include "screens/DataFields.h"
#include "screens/map/MapMenus.h"
#include "ui/controls/ControlEvent.h"

GaugeFieldDrawing::~GaugeFieldDrawing() = default;

void GaugeFieldDrawing::drawDataField(os::Canvas&, uint32_t, gfx::Point, ui::ControlSize, DataField&, uint32_t,
                                      uint32_t, bool, void*, const int32_t*)
{
}

// One shared object that draws nothing, for tiles that need a drawing reference but have no real
// one.
GaugeFieldDrawing& GaugeFieldDrawing::none()
{
    static GaugeFieldDrawing nothing;
    return nothing;
}

GaugeTile::GaugeTile(Control* parent, GaugeFieldDrawing& drawing)
    : Control(parent, ui::Align::FillBoth)
    , m_drawing(drawing)
{
}

GaugeTile::~GaugeTile() = default;

void GaugeTile::onClick(ui::ControlEvent& event)
{
    event.notify(clickedNotification, this);
    event.handled = 1;
}

void GaugeTile::onPress(ui::ControlEvent& event)
{
    pressed = true;
    event.handled = 1;
}

void GaugeTile::onRelease(ui::ControlEvent& event)
{
    pressed = false;
    event.handled = 1;
}

uint32_t GaugeTile::drawingState() const
{
    if (!pressed)
        return frameStyle;
    // The default style 1 becomes 10 while pressed; only style 8 becomes 9.
    return frameStyle == 8 ? 9 : 10;
}

void GaugeTile::paint(os::Canvas& canvas)
{
    if (!field)
        return;
    // With the default fonts, layout 1 is drawn in font 50 and other layouts in font 51.
    m_drawing.drawDataField(canvas, layout, origin(), size(), *field, drawingState(), drawingFont(), drawFlag,
                            drawExtra, margins);
}

void buildGaugeMenu(const DataField* field, ui::PopupMenu& menu)
{
    using mapmenus::addPopupItem;
    addPopupItem(menu, u"Select gauge", u"sm_select_gauge.png", u"sm_select_gauge_p.png", u"sm_select_gauge.png", 1,
                 false);
    // Without a field the reset item counts as not resettable; it stays in the menu with its flag
    // set, so the commands remain 1 to 4.
    const bool resettable = field && field->resettable();
    addPopupItem(menu, u"Reset gauge", u"sm_reset_gauge.png", u"sm_reset_gauge_p.png", u"sm_reset_gauge_d.png", 2,
                 !resettable);
    addPopupItem(menu, u"Reset all gauges", u"sm_reset_gauges.png", u"sm_reset_gauges_p.png", u"sm_reset_gauges.png",
                 3, false);
    addPopupItem(menu, u"Default gauges", u"sm_revert_gauges_default.png", u"sm_revert_gauges_default_p.png",
                 u"sm_revert_gauges_default.png", 4, false);
}
