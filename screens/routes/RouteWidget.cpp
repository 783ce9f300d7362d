/*
 * Shows one of two faces below a title: a pressable "Create route" body, or gauges, a stop button
 * and the route strip. The update method compares the source's state with m_hasRoute and, when it
 * flips, replaces the body's content and lays the widget out again. Position and route notices go
 * through update, while a jam notice goes straight to the strip. The strip, info panel and stop
 * button pointers lead into the body's current content, so both build methods must renew or clear
 * them whenever they delete that content.
 */
#include "screens/routes/RouteWidget.h"

#include "gps/GpsHub.h"
#include "gps/ValueFormat.h"
#include "os/text/Translator.h"
#include "screens/map/MapGauges.h"
#include "screens/map/MapOverlaySource.h"
#include "screens/routes/IconPanel.h"
#include "screens/routes/RouteStrip.h"
#include "skin/SkinStyle.h"
#include "skin/box/SkinBox.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/images/SkinDrawing.h"
#include "skin/text/Font.h"
#include "ui/Application.h"
#include "ui/controls/ControlEvent.h"
#include "ui/controls/SoundControl.h"
#include "ui/settings/Settings.h"
#include "ui/widgets/ImageButtonBase.h"
#include "ui/widgets/ImageControls.h"
#include "ui/widgets/ImagePanel.h"
#include "ui/widgets/Label.h"

#include <algorithm>
#include <cmath>

namespace routes {

namespace {

// Routing on a direct line (the RoutingStyle setting).
constexpr int32_t directLineRouting = 1;
constexpr uint32_t createRouteLabelFlags = 49;
constexpr uint32_t opaqueBlack = 0xFF000000u;

// The height is 0 when there is no style, the number is past the style's fonts or the font is
// missing.
int32_t widgetLineHeight(uint32_t font)
{
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    if (!style || font >= style->fontCount())
        return 0;
    Font* f = style->font(font);
    return f ? f->lineHeight() : 0;
}

// The picture's key fills in a box that starts at one pixel; callers take the text alignment,
// corner colour and padding from it.
SkinBox pictureBox(ImageCache& cache, NamedImage name)
{
    SkinBox box(ImageSize{1, 1});
    imageKeyBox(cache, box, namedImage(name), ImageSize{1, 1});
    return box;
}

}  // namespace

RouteWidget::RouteWidget(Control* parent, ImageCache& cache, Settings& settings, MapOverlaySource& source, GpsHub* hub)
    : ui::FlowPanel(parent, 0, ui::Align::FillWidth | ui::Align::Top)
    , m_cache(cache)
    , m_settings(settings)
    , m_source(source)
    , m_hub(hub)
{
    // The header passes its alignment to the title, which fills its width.
    m_header = new ui::ImagePanel(nullptr, cache, namedImage(NamedImage::route_widget_header), true);
    m_header->setAlignment(ui::Align::FillWidth | ui::Align::Top);
    const SkinBox header = pictureBox(cache, NamedImage::route_widget_header);
    m_title = new ui::Label(m_header, cache, os::String(), widgetLineHeight(titleFont),
                            header.textAlignFlags() + ui::Align::FillWidth, titleFont, header.colours[0].corner, true,
                            nullptr, false);
    m_title->setEllipsis(true);
    m_body = new IconPanel(nullptr, cache, namedImage(NamedImage::route_widget_body),
                           namedImage(NamedImage::sm_create_route));
    m_body->setAlignment(ui::Align::FillBoth);
    ui::LayoutPanel::add(this, m_header);
    ui::LayoutPanel::add(this, m_body);
    // Forced, because m_hasRoute starts false: with no route an ordinary update would see no
    // change and leave the body without a face.
    update(true);
    if (m_hub)
        m_hub->addListener(this, os::String(), 0xFFFFFFFFu, true);
    // Registration comes last, so a notice finds the title, the body and a face in place.
    m_source.addRouteObserver(this);
}

RouteWidget::~RouteWidget()
{
    // Both registrations hold this widget's address, so they end before its members go.
    if (m_hub)
        m_hub->removeListener(this);
    m_source.removeRouteObserver(this);
}

void RouteWidget::update(bool force)
{
    updateTitle();
    // A running demo counts as a route here, even with no active one.
    const bool route = m_source.hasActiveRoute() || m_source.routeDemoRunning();
    // The title above is refreshed on each call; the face is rebuilt only when the route came or
    // went, so an ordinary position notice keeps the controls and their state.
    if (!force && route == m_hasRoute)
        return;
    m_hasRoute = route;
    if (route)
        buildRouteFace();
    else
        buildCreateRouteFace();
    layout();
}

void RouteWidget::updateTitle()
{
    os::String text;
    os::Translator& translator = os::Translator::instance();
    // The choices run from the most general: no route, then an unfinished route while the setting
    // asks for a direct line, then the name of the next point.
    if (!m_source.hasActiveRoute())
        text = translator.translate(u"No route");
    else if (!m_source.isRouteComplete() && m_settings.RoutingStyle.get() == directLineRouting)
        text = translator.translate(u"Route on direct line");
    else
        text = m_source.nextPointName();
    // Without a named point ahead the widget names the way the car is heading.
    if (text.isEmpty()) {
        // A course that is no number is taken as 0, so the direction index is computed from a
        // finite value.
        const float course = m_source.smoothedCourse();
        text = cardinalDirectionName(cardinalDirectionIndex(std::isfinite(course) ? course : 0.0f));
    }
    // Position notices come through here too, so a text that has not changed is not set again.
    if (text != m_title->text())
        m_title->setText(text);
}

void RouteWidget::buildCreateRouteFace()
{
    // The content of the other face goes with the panel that holds it.
    delete m_body->child(0);
    // These pointed into the content just deleted. The notices test m_strip, so it must be null
    // while this face shows.
    m_infoPanel = nullptr;
    m_strip = nullptr;
    m_stopButton = nullptr;
    m_body->setImage(namedImage(NamedImage::route_widget_empty_body), -1.0f, -1.0f);
    m_body->setIcon(namedImage(NamedImage::sm_create_route));
    auto* caption = new ui::Label(nullptr, m_cache, os::Translator::instance().translate(u"Create route"),
                                  widgetLineHeight(titleFont), createRouteLabelFlags, titleFont, opaqueBlack, true,
                                  nullptr, false);
    const SkinBox body = pictureBox(m_cache, NamedImage::route_widget_empty_body);
    // A corner colour of 0 means the skin gives none, and the caption keeps the opaque black it
    // was made with.
    if (body.colours[0].corner != 0)
        caption->setColours(ui::Label::Colours{body.colours[0].corner, 0, 0});
    Control::addChild(m_body, caption);
    updateTitle();
}

void RouteWidget::buildRouteFace()
{
    // Either face may be here, as a forced update can rebuild the route face over itself. The
    // pointers into the old content are set again below.
    delete m_body->child(0);
    auto* info = new ui::FlowPanel(nullptr, 0, ui::Align::FillBoth);
    auto* row = new ui::RowPanel(nullptr, 0, ui::Align::FillBoth);
    const RouteGauge::Pictures timeLeft{NamedImage::sm_time_left_gauge, NamedImage::sm_time_left_gauge,
                                        NamedImage::sm_time_left_gauge_title, NamedImage::sm_time_left_gauge_title};
    const RouteGauge::Pictures distance{NamedImage::sm_distance_gauge, NamedImage::sm_distance_gauge,
                                        NamedImage::sm_distance_gauge_title, NamedImage::sm_distance_gauge_title};
    const RouteGauge::Pictures arrival{NamedImage::sm_arrival_time_gauge, NamedImage::sm_arrival_time_gauge,
                                       NamedImage::sm_arrival_time_gauge_title,
                                       NamedImage::sm_arrival_time_gauge_title};
    for (ui::Control* gauge :
         {static_cast<ui::Control*>(new TimeLeftGauge(nullptr, m_cache, m_settings, m_source, gaugeValueFont,
                                    &timeLeft)),
          static_cast<ui::Control*>(new DistanceGauge(nullptr, m_cache, m_settings, m_source, gaugeValueFont,
                                    &distance)),
          static_cast<ui::Control*>(new ArrivalTimeGauge(nullptr, m_cache, m_settings, m_source, gaugeValueFont,
                                    &arrival))}) {
        gauge->setAlignment(ui::Align::FillBoth);
        ui::LayoutPanel::add(row, gauge);
    }
    const ImageKey& stopPressed = namedImage(NamedImage::stop_button_p);
    m_stopButton = new ui::ImageButtonBase(nullptr, m_cache, namedImage(NamedImage::stop_button), &stopPressed);
    ui::LayoutPanel::add(row, m_stopButton);
    // The strip reads its marks and stretches from the source as it is made. While it has no width
    // it holds one plain stretch; the first setBounds that changes the width asks for the traffic.
    m_strip = new RouteStrip(nullptr, m_cache, m_source, false);
    m_strip->setAlignment(ui::Align::FillWidth | ui::Align::Top);
    ui::LayoutPanel::add(info, m_strip);
    ui::LayoutPanel::add(info, row);
    m_infoPanel = info;
    // The content is attached once it is complete, with the strip above the row of gauges and the
    // stop button.
    Control::addChild(m_body, info);
    m_body->setImage(namedImage(NamedImage::route_widget_body), -1.0f, -1.0f);
    m_body->setIcon(noImageKey());
    updateTitle();
}

int32_t RouteWidget::ownHeight() const
{
    // The sum does not depend on the face, so the widget keeps its height when a route comes or
    // goes. With a stop button of 60, a flag of 20, padding of 10 and a header of 30 it is 60 + 2
    // * 20 + 10 + 30 = 140. The doubled flag matches RouteStrip::ownHeight for the widget's
    // pictures.
    const int64_t stop = ui::pictureSize(m_cache, namedImage(NamedImage::stop_button)).height;
    const int64_t strip = 2 * int64_t(ui::pictureSize(m_cache, namedImage(NamedImage::route_widget_flag)).height);
    const int64_t padding = pictureBox(m_cache, NamedImage::route_widget_body).verticalPadding(0);
    const int64_t header = m_header->height();
    return int32_t(std::clamp<int64_t>(stop + strip + padding + header, 0, INT32_MAX));
}

void RouteWidget::layout()
{
    // The height is set before the base class lays out, so the children share out the widget's own
    // height; the width stays as given.
    setSizeDirectly(ui::ControlSize{width(), ownHeight()});
    ui::FlowPanel::layout();
}

void RouteWidget::onClick(ui::ControlEvent& event)
{
    // With a route the panel as a whole is no button, and the event is left unhandled.
    if (m_hasRoute)
        return;
    event.notify(ui::ControlNotification::clicked, this);
    ui::SoundControl::onControlPressed();
    event.handled = 1;
}

void RouteWidget::onPress(ui::ControlEvent& event)
{
    if (m_hasRoute)
        return;
    m_body->setImage(namedImage(NamedImage::route_widget_empty_body_p), -1.0f, -1.0f);
    m_body->setIcon(namedImage(NamedImage::sm_create_route_p));
    event.handled = 1;
}

void RouteWidget::onRelease(ui::ControlEvent& event)
{
    // If a route came between press and release, the body already has the route face's picture,
    // which this check keeps from being overwritten.
    if (m_hasRoute)
        return;
    m_body->setImage(namedImage(NamedImage::route_widget_empty_body), -1.0f, -1.0f);
    m_body->setIcon(namedImage(NamedImage::sm_create_route));
    event.handled = 1;
}

void RouteWidget::positionChanged(const GpsFix&)
{
    update(false);
    // The strip reads the distance left when it paints, so the marker needs a redraw even when the
    // title and face stay the same.
    requestRedraw();
}

void RouteWidget::routeChanged()
{
    // The strip is refreshed before update, which may delete it. If update builds a new one
    // instead, that strip reads the route in its constructor.
    if (m_strip) {
        m_strip->updateMarks();
        m_strip->updateSegments();
    }
    update(false);
    requestRedraw();
}

void RouteWidget::jamsChanged()
{
    // The via-point marks depend on distances and not on traffic, so they are left alone.
    if (m_strip)
        m_strip->updateSegments();
}

void RouteWidget::requestRedraw()
{
    if (os::Application* application = os::Application::instance())
        application->requestRedraw(false);
}

}  // namespace routes
