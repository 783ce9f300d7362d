/*
 * Shows the receiver's current state as a sky picture, text rows, a status line and signal bars.
 * Data arrives through the hub's listener calls, which copy it under m_dataLock, set m_dirty and
 * ask for a redraw. The next paint sees m_dirty and runs updateTexts, which writes the labels,
 * refills SignalBars and lays the tree out again. The order in onCreate matters: the controls and
 * the satellite buffer must exist before the page subscribes to the hub. onClose goes the other
 * way, unsubscribing before it empties the buffer.
 */
#include "screens/gauges/GpsStatusPage.h"

#include "gfx/Canvas.h"
#include "gps/GeoidGrid.h"
#include "gps/GpsHub.h"
#include "gps/ValueFormat.h"
#include "map/common/ObjectAttributes.h"
#include "os/core/Exception.h"
#include "os/core/FastMath.h"
#include "os/core/ScopedLock.h"
#include "os/text/Translator.h"
#include "skin/SkinStyle.h"
#include "skin/images/GradientPictures.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/images/SkinDrawing.h"
#include "skin/text/Font.h"
#include "skin/text/TextLayoutVariants.h"
#include "ui/Application.h"
#include "ui/controls/ControlEvent.h"
#include "ui/layout/GridLayout.h"
#include "ui/layout/MarginPanel.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/Label.h"

#include <algorithm>
#include <cmath>

namespace gauges {

namespace {

// These four are indexes for SkinStyle::font, so they have to match the order of the fonts in the
// loaded skin.
constexpr uint32_t infoHeaderFont = 76;
constexpr uint32_t infoTextFont = 77;
constexpr uint32_t diagramHeaderFont = 78;
constexpr uint32_t earthFont = 79;
constexpr uint32_t everyGpsEvent = 0xFFFFFFFF;
constexpr double skyPi = 3.14159265358979323846;
const os::Char statusMissingValue[] = u"-";

os::String satellitesText(const os::Char* text)
{
    return os::Translator::instance().translate(text);
}

// Gives 0 when there is no current style, no fonts or no such font, so the page can still be built
// without a skin; the labels then start with no height.
int32_t statusFontLineHeight(uint32_t index)
{
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    if (!style || style->fontCount() == 0)
        return 0;
    Font* font = style->font(index);
    return font ? font->lineHeight() : 0;
}

int32_t statusStyleFontHeight()
{
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    return style ? style->defaultFontHeight() : 0;
}

int32_t statusSpaceAdvance(uint32_t index)
{
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    if (!style || style->fontCount() == 0)
        return 0;
    Font* font = style->font(index);
    // A negative width is raised to 0, because the result is used as the gap between a row's
    // entries and must not pull them over each other.
    return font ? std::max(font->measureGlyphs(u" ", 1).width, 0) : 0;
}

int32_t statusHorizontalMargin()
{
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    // The skin's margin is unsigned, so it is capped at 65536 before the cast; a huge value in the
    // skin would otherwise turn negative as an int32_t.
    return style ? int32_t(std::min<uint32_t>(style->data().layout.horizontalMargin, 1u << 16)) : 0;
}

// A label sized to its text.
ui::Label* statusFittedLabel(ImageCache& cache, const os::String& text, int32_t height, uint32_t font, uint32_t colour)
{
    auto* label = new ui::Label(nullptr, cache, text, height, 0, font, colour, true, nullptr, false);
    label->setAutoWidth(true);
    return label;
}

// The status line's label: sized to its text, but never wider than its line; a status wider
// than the line ("No connection to GPS receiver." in portrait) wraps between its words.
class StatusLineLabel : public ui::Label {
public:
    StatusLineLabel(ImageCache& cache, int32_t height, uint32_t font, uint32_t colour)
        : ui::Label(nullptr, cache, os::String(), height, 0, font, colour, false,
                    new SeparatorTextLayout(u' ', true, false), false)
    {
        setAutoWidth(true);
        setAutoHeight(true);
    }

    void layout() override
    {
        // The text is measured in the line's width, so the label takes the width of its
        // longest line; before the line has a width, in the width of one line of text.
        const ui::Control* line = parent();
        const int32_t room = line && line->width() > 0 ? line->width() : 1 << 20;
        // The width has to be set before Label::layout runs, since that is the width in which the
        // text is wrapped.
        setSizeDirectly({room, height()});
        ui::Label::layout();
    }
};

}  // namespace

// --- SkyView ---

SkyView::SkyView(ui::Control* parent)
    : ui::Control(parent, ui::Align::FillBoth)
{
}

// The angles go into two arrays that run parallel to the children: layout pairs child i with entry
// i. Markers must therefore be added through this method, and a null marker adds neither a child
// nor angles, which keeps the two in step.
void SkyView::addMarker(ui::Control* marker, uint32_t azimuth, uint32_t elevation)
{
    if (!marker)
        return;
    ui::Control::addChild(this, marker);
    m_azimuths.push_back(azimuth);
    m_elevations.push_back(elevation);
}

// The distance from the centre shrinks linearly with elevation: 0 at 90 degrees, the full radius
// at 0. In a view of 200 by 100 the radius is 50, so azimuth 90 and elevation 30 give d = 50 * 60
// / 90 = 33.3 and the point (133, 50).
gfx::Point SkyView::project(uint32_t azimuth, uint32_t elevation) const
{
    const int32_t halfWidth = width() / 2;
    const int32_t halfHeight = height() / 2;
    const int32_t radius = std::min(halfWidth, halfHeight);
    // The elevation is converted to double before the subtraction, so a value above 90 gives a
    // negative distance instead of wrapping round as an unsigned number.
    const double d = double(radius) * (90.0 - double(elevation)) / 90.0;
    const float angle = float(skyPi * double(azimuth) / 180.0);
    const double dx = d * double(os::fastSin(angle));
    const double dy = d * double(os::fastCos(angle));
    // Screen y grows downwards, so the northward part is subtracted to put north at the top.
    // Adding 0.5 and taking the floor rounds to the nearest pixel on both sides of the centre:
    // -3.4 becomes -3.
    return {halfWidth + os::floorToIntDouble(dx + 0.5), halfHeight - os::floorToIntDouble(dy + 0.5)};
}

void SkyView::layout()
{
    // Both limits are needed: a child that was added without angles has no entry to read and stays
    // where it is.
    for (uint32_t i = 0; i < childCount() && i < m_azimuths.size(); ++i) {
        ui::Control* marker = child(i);
        const gfx::Point at = project(m_azimuths[i], m_elevations[i]);
        const ui::ControlSize size = marker->size();
        // Half the marker's size is taken off so that its middle, not its corner, lies on the
        // point. The sum is made in 64 bits and clamped below, so extreme origins cannot overflow.
        const int64_t x = int64_t(origin().x) + at.x - size.width / 2;
        const int64_t y = int64_t(origin().y) + at.y - size.height / 2;
        marker->setBounds({int32_t(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX)),
                           int32_t(std::clamp<int64_t>(y, INT32_MIN, INT32_MAX))},
                          size);
    }
}

// --- SignalBars ---

SignalBars::SignalBars(ui::Control* parent, ImageCache& cache)
    : ui::ImagePanel(parent, cache, namedImage(NamedImage::np_group_box_body), false)
{
    setAlignment(ui::Align::FillBoth);
    m_barBox = SkinBox(ImageSize{1, 1});
    // The green picture is measured for both colours: bar width, least height and label colour
    // come from its box even when a bar is shown yellow.
    imageKeyBox(cache, m_barBox, namedImage(NamedImage::np_gps_green), ImageSize{0, 0});
    // The bar picture's least size: its paddings, or its own size when it does not stretch.
    SkinBox::Size least{0, 0};
    m_barBox.outerSize(least, 0);
    if (!(m_barBox.stretchable & SkinBox::StretchX))
        least.width = std::max(least.width, m_barBox.naturalWidth);
    if (!(m_barBox.stretchable & SkinBox::StretchY))
        least.height = std::max(least.height, m_barBox.naturalHeight);
    // At least 1, because rebuildLine divides the free width by it.
    m_barWidth = std::max(least.width, 1);
    m_barMinHeight = std::max(least.height, 0);
}

SignalBars::~SignalBars()
{
    // The bars belong to the line that shows them.
    m_bars.resize(0);
}

// The label is child 0 since rebuildLine creates it as the panel's first child; adding another
// child before it would make this return null or the wrong label.
ui::Label* SignalBars::barLabel(uint32_t index) const
{
    ui::ImagePanel* panel = bar(index);
    return panel ? dynamic_cast<ui::Label*>(panel->child(0)) : nullptr;
}

// Forgets the satellites but keeps the panels in m_bars, which the next rebuildLine reuses. With
// the shown count at 0, a setBounds call in between leaves the heights of those panels alone.
void SignalBars::clear()
{
    m_records.resize(0);
    m_shownCount = 0;
}

void SignalBars::add(uint32_t id, int32_t signal, bool yellow)
{
    if (signal <= 0)
        return;
    m_records.push_back(Entry{id, signal, uint8_t(yellow ? 1 : 0)});
}

// Runs while the page is being painted, so an os::Exception is turned into a message here and
// updateTexts can still finish its layout. Other exception types pass through.
void SignalBars::rebuild()
{
    try {
        rebuildLine();
    } catch (const os::Exception& error) {
        if (os::Application* application = os::Application::instance())
            application->showMessage(satellitesText(u"Error"), error.message());
    }
}

// Builds a complete new line, moves the existing panels into it, creates the ones still lacking,
// and only then replaces the old line. Heights are not decided here but in setBounds.
void SignalBars::rebuildLine()
{
    auto* line = new LinePanel(nullptr, 0, ui::Align::FillBoth);
    // Owns the new line until release hands it over at the end.
    os::OwnedPtr<LinePanel> pending(line);
    const int32_t content = width() - box().horizontalPadding(0);
    // Whole bars only: a content width of 192 with bars 16 wide fits 12, and 200 still fits 12.
    // Without free width no bar is shown.
    const uint32_t fitting = content > 0 ? uint32_t(content / m_barWidth) : 0;
    m_shownCount = std::min<uint32_t>(m_records.size(), fitting);
    // The panels dropped here go with the previous line below.
    if (m_bars.size() > m_shownCount)
        m_bars.resize(m_shownCount);
    // The maximum is taken over the shown bars alone, so a stronger satellite that did not fit
    // does not make the visible bars shorter.
    m_maxSignal = 0;
    const int32_t labelHeight = std::max(m_barMinHeight - m_barBox.horizontalPadding(0), 0);
    for (uint32_t k = 0; k < m_shownCount; ++k) {
        const Entry& entry = m_records[k];
        m_maxSignal = std::max(m_maxSignal, entry.signal);
        const ImageKey& picture = namedImage(entry.yellow ? NamedImage::np_gps_yellow : NamedImage::np_gps_green);
        const os::String idText = os::String::format(u"%u", entry.id);
        ui::ImagePanel* panel = nullptr;
        if (k < m_bars.size()) {
            panel = m_bars[k];
            panel->setImage(picture, -1.0f, -1.0f);
            // A reused panel may have stood for another satellite, so both its picture and its
            // text are replaced.
            if (ui::Label* label = barLabel(k))
                label->setText(idText);
            // The panel must leave its old line before it joins the new one; otherwise deleting
            // the old line below would take it along.
            if (ui::Control* oldLine = panel->parent())
                ui::Control::removeChild(oldLine, panel);
        } else {
            panel = new ui::ImagePanel(nullptr, cache(), picture, false);
            panel->setAlignment(ui::Align::Bottom);
            new ui::Label(panel, cache(), idText, labelHeight, 0, infoTextFont, m_barBox.colours[0].corner, true,
                          nullptr, false);
            m_bars.push_back(panel);
        }
        // The height of 1 is a placeholder until setBounds computes the real one. The width set
        // here is final, as setBounds keeps it.
        panel->setBounds(panel->origin(), {m_barWidth, 1});
        ui::LayoutPanel::add(line, panel);
    }
    // An empty control takes the width left over, so the bars stay together at the start of the
    // line.
    ui::LayoutPanel::add(line, new ui::Control(nullptr, ui::Align::FillWidth));
    // Deleted only now, when the reused panels have moved out. Surplus panels are still its
    // children and go with it; on the first run the pointer is null and nothing happens.
    delete m_row;
    m_row = pending.release();
    ui::Control::addChild(this, m_row);
}

// Scales the bars to the new size before the base class gets it, so the arrangement already works
// with the final heights.
void SignalBars::setBounds(gfx::Point origin, ui::ControlSize size)
{
    SkinBox::Size content{size.width, size.height};
    box().contentSize(content, 0);
    // The range is what a bar can grow by above its least height. With a content height of 100, a
    // bottom padding of 4 and a least height of 16 it is 80; a signal of 25 against a maximum of
    // 50 then gives 16 + 40 = 56, and the strongest bar gets 96.
    const int64_t range = int64_t(content.height) - box().bottom(0) - m_barMinHeight;
    for (uint32_t k = 0; k < m_shownCount && k < m_bars.size(); ++k) {
        ui::ImagePanel* panel = m_bars[k];
        int64_t height = m_barMinHeight;
        // Guards the division, and leaves the bars at their least height when there is no room to
        // grow. The product is made in 64 bits.
        if (m_maxSignal > 0 && range > 0)
            height += int64_t(m_records[k].signal) * range / m_maxSignal;
        panel->setBounds(panel->origin(), {panel->width(), int32_t(std::clamp<int64_t>(height, 0, INT32_MAX))});
    }
    ui::ImagePanel::setBounds(origin, size);
}

// --- GpsStatusPage ---

GpsStatusPage::GpsStatusPage(const screens::PageContext&, MainPageState& state, uint32_t returnCommand, GpsHub* hub)
    : MainPage(state, MainPageState::satellitesPage, satellitesText(u"Satellites"), true, true, true)
    , m_hub(hub ? hub : &GpsHub::instance())
{
    setReturnCommand(returnCommand);
}

// Covers a page destroyed without onClose; m_listening keeps the listener from being removed
// twice.
GpsStatusPage::~GpsStatusPage()
{
    if (m_listening)
        m_hub->removeListener(this);
}

void GpsStatusPage::onCreate()
{
    MainPage::onCreate();
    createClientArea(false, false);
    m_backButton = addBackOrCancelButton(true);
    m_mapButton = addMapOrOkButton(true);
    registerFocusable(m_backButton, 0);
    registerFocusable(m_mapButton, 1);
    buildContent();
    {
        os::ScopedLock hold(m_dataLock);
        m_satelliteCount = 0;
        // Clearing the flags marks every value as absent, so the rows show dashes until a fix
        // arrives.
        m_lastFix.fix.flags = 0;
        // satellitesChanged copies no more than this buffer holds, so it must have its size before
        // the page subscribes.
        m_satellites.resize(maxSatellites);
    }
    setFocus(m_backButton);
    m_units.refresh();
    m_hub->addListener(this, os::String(), everyGpsEvent, true);
    // Set after addListener has returned, so that a failed subscription is not undone later.
    m_listening = true;
    if (root())
        root()->layout();
}

void GpsStatusPage::onClose()
{
    MainPage::onClose();
    if (m_listening) {
        m_listening = false;
        // Called without m_dataLock held; the lock is taken only afterwards to empty the buffer.
        m_hub->removeListener(this);
    }
    os::ScopedLock hold(m_dataLock);
    m_satellites.resize(0);
    m_satelliteCount = 0;
}

// The row comes back without a parent, so the caller has to place it in a grid. The value label
// belongs to the row and fills the width that the caption leaves.
LinePanel* GpsStatusPage::makeInfoRow(const os::Char* caption, ui::Label*& value, uint32_t textColour)
{
    const int32_t height = statusStyleFontHeight();
    auto* row = new LinePanel(nullptr, statusSpaceAdvance(infoHeaderFont), ui::Align::FillWidth);
    ui::LayoutPanel::add(row, statusFittedLabel(cache(), satellitesText(caption), height, infoHeaderFont, textColour));
    value = new ui::Label(nullptr, cache(), os::String(), height, ui::Align::FillWidth, infoTextFont, textColour, true,
                          nullptr, false);
    ui::LayoutPanel::add(row, value);
    return row;
}

// The outer grid has two columns: sky picture and info panel side by side in row 0, then the
// status header and the signal bars, each across both columns.
void GpsStatusPage::buildContent()
{
    m_contentGrid = new ui::GridLayout(client(), 0, 0, ui::Align::FillBoth);

    // The sky picture with the compass letters around it.
    const int32_t margin = statusHorizontalMargin();
    auto* skyFrame = new ui::MarginPanel(nullptr, 0, margin, margin, margin);
    auto* sky = new ui::GridLayout(skyFrame, 0, 0, 0);
    auto* earth = new ui::ImagePanel(nullptr, cache(), namedImage(NamedImage::np_satelities_earth), true);
    m_skyView = new SkyView(earth);
    // The picture covers columns and rows 1 to 3 of a five by five grid. That leaves an outer ring
    // in which each compass letter sits at the middle of its side, such as N at column 2, row 0.
    ui::GridLayout::addChild(sky, earth, 1, 1, 3, 3);
    const int32_t letterHeight = statusFontLineHeight(earthFont);
    const uint32_t letterColour = earth->box().colours[0].corner;
    struct Letter {
        const os::Char* text;
        uint32_t column;
        uint32_t row;
    };
    static const Letter letters[] = {{u"N", 2, 0}, {u"S", 2, 4}, {u"W", 0, 2}, {u"E", 4, 2}};
    for (const Letter& letter : letters)
        ui::GridLayout::addChild(
            sky, statusFittedLabel(cache(), satellitesText(letter.text), letterHeight, earthFont, letterColour), letter.column,
            letter.row);
    ui::GridLayout::addChild(m_contentGrid, skyFrame, 0, 0);

    // Position, altitude and fix.
    auto* info = new ui::ImagePanel(nullptr, cache(), namedImage(NamedImage::np_gps_status), true);
    auto* rows = new ui::GridLayout(info, 0, 0, ui::Align::FillBoth);
    const uint32_t infoColour = info->box().colours[1].corner;
    ui::GridLayout::addChild(rows, makeInfoRow(u"Latitude:", m_latitude, infoColour), 0, 2);
    ui::GridLayout::addChild(rows, makeInfoRow(u"Longitude:", m_longitude, infoColour), 0, 4);
    ui::GridLayout::addChild(rows, makeInfoRow(u"Altitude:", m_altitude, infoColour), 0, 6);
    ui::GridLayout::addChild(rows, makeInfoRow(u"Fix:", m_fix, infoColour), 0, 8);
    ui::GridLayout::addChild(rows, nullptr, 0, 9);
    ui::GridLayout::addChild(m_contentGrid, info, 1, 0);

    // The receiver's status.
    auto* header = new ui::ImagePanel(nullptr, cache(), namedImage(NamedImage::np_group_box_header), true);
    auto* statusLine = new LinePanel(header, 0, ui::Align::FillWidth | ui::Align::Top);
    m_status = new StatusLineLabel(cache(), statusFontLineHeight(diagramHeaderFont), diagramHeaderFont,
                                   header->box().colours[0].corner);
    // A spacer on each side of the label keeps the status centred in its line.
    ui::LayoutPanel::add(statusLine, nullptr);
    ui::LayoutPanel::add(statusLine, m_status);
    ui::LayoutPanel::add(statusLine, nullptr);
    ui::GridLayout::addChild(m_contentGrid, header, 0, 1, 2, 1);

    m_signalBars = new SignalBars(nullptr, cache());
    ui::GridLayout::addChild(m_contentGrid, m_signalBars, 0, 2, 2, 1);
    m_contentGrid->layout();
}

void GpsStatusPage::layout(int32_t width, int32_t height)
{
    // The number of bars that fit depends on the width, so a new size calls for a rebuild even
    // when no new data has come.
    m_dirty = true;
    MainPage::layout(width, height);
}

void GpsStatusPage::paint(os::Canvas& canvas)
{
    // Done before drawing, so this frame already shows the new data. The gradient then covers the
    // whole canvas and the controls are drawn over it.
    if (m_dirty)
        updateTexts();
    drawStyleGradient(cache(), canvas, gfx::Rect{0, 0, canvas.width(), canvas.height()});
    MainPage::paint(canvas);
}

// Left empty because the page's content consists of controls, which MainPage::paint handles.
void GpsStatusPage::drawPage(os::Canvas&) {}

void GpsStatusPage::onNotify(ui::Control* sender, const ui::ControlNotification& notification)
{
    MainPage::onNotify(sender, notification);
    if (notification.code != ui::ControlNotification::clicked || !sender)
        return;
    if (sender == m_mapButton)
        closeNoResult();
    else if (sender == m_backButton)
        closeWithBack();
}

void GpsStatusPage::repaint()
{
    if (os::Application* application = os::Application::instance())
        application->requestRedraw(false);
}

void GpsStatusPage::statusChanged(const os::String& text)
{
    {
        os::ScopedLock hold(m_dataLock);
        m_statusText = text;
        m_dirty = true;
    }
    // Called after the lock's block has ended, so the application is not entered with m_dataLock
    // held; the other listener calls do the same.
    repaint();
}

void GpsStatusPage::positionChanged(const GpsFix& fix)
{
    {
        os::ScopedLock hold(m_dataLock);
        m_lastFix.assign(fix);
        m_dirty = true;
    }
    repaint();
}

// Each call replaces the whole list. A null pointer empties it, and a list of 40 is cut to the
// first 32.
void GpsStatusPage::satellitesChanged(const GpsSatellite* satellites, uint32_t count)
{
    {
        os::ScopedLock hold(m_dataLock);
        // Only while the page is open: the buffer is made by onCreate.
        const uint32_t kept = satellites ? std::min({count, maxSatellites, m_satellites.size()}) : 0;
        for (uint32_t i = 0; i < kept; ++i)
            m_satellites[i] = satellites[i];
        m_satelliteCount = kept;
        m_dirty = true;
    }
    repaint();
}

void GpsStatusPage::updateTexts()
{
    // Before buildContent there are no labels to write. Returning here leaves m_dirty set, so the
    // update is made at a later paint.
    if (!m_latitude)
        return;
    os::ScopedLock hold(m_dataLock);
    // Cleared under the lock and before the data is read: a listener call that comes in meanwhile
    // waits for the lock and then sets the flag again for the next paint.
    m_dirty = false;
    const GpsFix& fix = m_lastFix.fix;
    // The validity bit alone is not enough, as the numbers may still be NaN or infinite; such a
    // position shows dashes and is not used for the geoid lookup either.
    const bool position =
        fix.has(GpsFix::PositionValid) && std::isfinite(fix.latitude) && std::isfinite(fix.longitude);
    m_latitude->setText(position ? formatLatitude(fix.latitude) : os::String(statusMissingValue));
    m_longitude->setText(position ? formatLongitude(fix.longitude) : os::String(statusMissingValue));

    if (fix.has(GpsFix::AltitudeValid)) {
        float altitude = fix.altitude;
        // Without a geoid height from the receiver the altitude is taken as height above the
        // ellipsoid, and the grid's value is subtracted: 250 with a geoid height of 40 becomes
        // 210. Without a position there is nothing to look up, and the altitude stays as received.
        if (!fix.has(GpsFix::GeoidHeightValid) && position)
            altitude -= geoidHeight(fix.latitude, fix.longitude);
        os::String text;
        // Tested after the subtraction, so a NaN from the fix or from the grid ends as a dash.
        m_altitude->setText(std::isnan(altitude)
                                ? os::String(statusMissingValue)
                                : formatAltitudeText(text, altitude, altitudeMetres, m_units.elevationUnit, false));
    } else {
        m_altitude->setText(os::String(statusMissingValue));
    }

    const os::String quality = fix.has(GpsFix::QualityValid)
                                   ? satellitesText(gpsFixQualityName(fix.quality))
                                   : os::String(statusMissingValue);
    // The accuracy in metres is preferred, HDOP is the fallback, and with neither the whole row is
    // a dash even if the quality is known. The accuracy is rounded to whole metres before
    // formatting: 4.6 becomes 5.
    if (fix.has(GpsFix::HorizontalAccuracyValid) && std::isfinite(fix.horizontalAccuracy)) {
        const float metres = std::floor(fix.horizontalAccuracy + 0.5f);
        m_fix->setText(os::String::format(u"%ls, \u00B1%ls", quality, formatDistance(metres, m_units)));
    } else if (fix.has(GpsFix::HdopValid) && std::isfinite(fix.hdop)) {
        m_fix->setText(os::String::format(u"%ls, HDOP %.1f", quality, double(fix.hdop)));
    } else {
        m_fix->setText(os::String(statusMissingValue));
    }

    m_status->setText(m_statusText);

    // The bars are always filled from nothing: clear, one add per satellite, then rebuild, which
    // alone changes what is shown.
    m_signalBars->clear();
    for (uint32_t i = 0; i < m_satelliteCount; ++i) {
        const GpsSatellite& satellite = m_satellites[i];
        m_signalBars->add(uint32_t(satellite.number()), satellite.signal(), satellite.words[4] == 1);
    }
    m_signalBars->rebuild();
    // Needed after the rebuild: new texts change label sizes, and the bars keep their placeholder
    // height until a layout reaches SignalBars::setBounds.
    if (root())
        root()->layout();
}

}  // namespace gauges
