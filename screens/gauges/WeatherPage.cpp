/*
 * Runs the full-screen weather page: present conditions, a large sky picture, a forecast strip of
 * four days plus a "More" cell, and labels for the weekday and the last update. Creation makes the
 * cells, labels and refresh button without a parent; each layout pass then builds new grids for
 * the screen's orientation and moves those same controls into them. Forecast data comes through a
 * ForecastSource. A forced refresh sets the updating flag, starts a time limit and asks for data,
 * and a change message, an immediately available forecast or the timer ends that state. The title
 * and status line are rewritten from the current forecast at each of these steps, so the labels
 * must exist before the first refresh.
 */
#include "screens/gauges/WeatherPage.h"

#include "gfx/Canvas.h"
#include "os/sys/Browser.h"
#include "os/sys/Screen.h"
#include "os/text/Locale.h"
#include "os/text/Translator.h"
#include "screens/gauges/WeatherFields.h"
#include "screens/map/MapGauge.h"
#include "services/clients/Forecast.h"
#include "services/clients/WeatherService.h"
#include "skin/images/CachedImage.h"
#include "skin/images/GradientPictures.h"
#include "skin/images/ImageCache.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/images/SkinDrawing.h"
#include "skin/text/Font.h"
#include "ui/Application.h"
#include "ui/controls/ControlEvent.h"
#include "ui/layout/GridLayout.h"
#include "ui/settings/Settings.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/ImageButtonBase.h"
#include "ui/widgets/Label.h"

#include <algorithm>
#include <vector>

namespace gauges {

namespace {

// Group number handed to the page's own "More" field.
constexpr uint32_t weatherGroup = 12;
// The Windows language identifier 0x0419; compared with the SystemLanguage setting and passed on
// when asking a forecast for its place name.
constexpr uint32_t russianLanguage = 1049;
constexpr uint32_t whiteText = 0xFFFFFFFFu;

// Skin style fonts of the page.
constexpr uint32_t dialogTitleButtonFont = 21;
constexpr uint32_t fullScreenDialogTitleFont = 39;
constexpr uint32_t gaugeTitleSmallFont = 50;
constexpr uint32_t weatherGaugeTitleBigFont = 68;
constexpr uint32_t weatherGaugeTitleSmallFont = 69;
constexpr uint32_t weatherGaugeDataFont = 70;
constexpr uint32_t weatherGaugeUnitsFont = 71;
constexpr uint32_t weatherForecastGaugeTitleFont = 73;
constexpr uint32_t weatherForecastGaugeDataFont = 74;
constexpr uint32_t weatherForecastGaugeUnitsFont = 75;

// Background styles of the gauge drawing.
constexpr uint32_t blueStyle = 2;
constexpr uint32_t lightBlueStyle = 3;
constexpr uint32_t brownStyle = 4;
constexpr uint32_t greenStyle = 5;
// The forecast strip uses three frame styles by position: the first day, the days between, and the
// "More" cell that ends the strip.
constexpr uint32_t firstForecastStyle = 6;
constexpr uint32_t middleForecastStyle = 7;
constexpr uint32_t lastForecastStyle = 8;

// Indexed by os::DateTime::weekday with Sunday at 0, so the order must not change. The English
// names are also the keys given to the translator.
const os::Char* const weekdayNames[7] = {u"Sunday", u"Monday", u"Tuesday", u"Wednesday",
                                         u"Thursday", u"Friday", u"Saturday"};

os::String weatherText(const os::Char* text)
{
    return os::Translator::instance().translate(text);
}

// A font that is not available counts as height 0, so layout sums still work without it.
int32_t pageFontLineHeight(uint32_t index)
{
    Font* font = overlayFont(index);
    return font ? font->lineHeight() : 0;
}

// Gives 0 for a missing font or empty text and clamps a negative measurement, so that the column
// widths summed from it are never reduced by a text.
int32_t pageTextWidth(uint32_t fontIndex, const os::String& text)
{
    Font* font = overlayFont(fontIndex);
    if (!font || text.isEmpty())
        return 0;
    return std::max(font->measureGlyphs(text.c_str(), text.length()).width, 0);
}

int32_t pageTextHeight(uint32_t fontIndex, const os::String& text)
{
    Font* font = overlayFont(fontIndex);
    if (!font || text.isEmpty())
        return 0;
    return std::max(font->measureGlyphs(text.c_str(), text.length()).height, 0);
}

SkinBox pageBox(ImageCache& cache, NamedImage name)
{
    return overlayBox(cache, namedImage(name));
}

// The least height of a nine-patch picture: its natural height when it does not stretch
// upwards, else its paddings.
int32_t leastHeight(const SkinBox& box)
{
    if (!(box.stretchable & SkinBox::StretchY))
        return box.naturalHeight;
    return box.verticalPadding(0);
}

// A missing picture or one with an invalid canvas counts as width 0; the layout then keeps no room
// for it instead of failing.
int32_t pictureWidth(ImageCache& cache, NamedImage name)
{
    ImageRef picture = cache.get(namedImage(name));
    return picture && picture->canvas.isValid() ? picture->canvas.width() : 0;
}

int32_t pictureHeight(ImageCache& cache, NamedImage name)
{
    ImageRef picture = cache.get(namedImage(name));
    return picture && picture->canvas.isValid() ? picture->canvas.height() : 0;
}

// A plain control that only holds a size in a grid.
ui::Control* layoutStrut(int32_t width, int32_t height, uint32_t alignment = 0)
{
    auto* control = new ui::Control(nullptr, alignment);
    control->setBounds({0, 0}, {std::max(width, 0), std::max(height, 0)});
    return control;
}

// Stays empty when no locale is set up, so callers get an empty title or date rather than an
// error.
os::String localDateText(const os::DateTime& local)
{
    os::String text;
    if (os::Locale* locale = os::Locale::instance())
        locale->formatDate(local, text, 0);
    return text;
}

// The page's forecast: the given source, else the data fields'.
ForecastSource* pageSource(ForecastSource* source)
{
    return source ? source : dataFieldSources().forecast;
}

// Takes the source as an argument because the constructor needs the date for the base class title,
// before m_source has been initialised. Without a source the time comes from os::DateTime::now.
os::DateTime pageLocalNow(ForecastSource* source)
{
    return source ? source->nowLocal() : os::DateTime::now(false);
}

bool isWebAddress(const os::String& url)
{
    os::String lower = url;
    lower.toLower();
    return lower.startsWith(os::String(u"http://")) || lower.startsWith(os::String(u"https://"));
}

}  // namespace

// --- WeatherGaugeCell ---

void WeatherGaugeCell::onPress(ui::ControlEvent& event)
{
    // Only a clickable cell shows the pressed state, but the event is marked handled for the other
    // cells too. On this page "More" is the one cell made clickable.
    if (clickable)
        pressed = true;
    event.handled = 1;
}

void WeatherGaugeCell::onRelease(ui::ControlEvent& event)
{
    if (clickable)
        pressed = false;
    event.handled = 1;
}

// Cells never take the focus; the page registers the back and map buttons for that.
bool WeatherGaugeCell::acceptsFocus(const ui::Control*) const
{
    return false;
}

// --- WeatherMoreProvider ---

void WeatherMoreProvider::draw(os::Canvas& canvas, int32_t size, int32_t x, int32_t y, int32_t width, int32_t height,
                               const UnitOptions&, int32_t)
{
    // Without an application or its image cache no picture can be fetched, so the cell's body
    // stays undrawn.
    os::Application* application = os::Application::instance();
    ImageCache* cache = application ? application->imageCache() : nullptr;
    if (!cache)
        return;
    int32_t screenWidth = 0;
    int32_t screenHeight = 0;
    os::Screen::metrics(&screenWidth, &screenHeight, nullptr);
    const ImageKey& body = namedImage(NamedImage::np_weather_gauge_last_body);
    SkinBox box;
    // Portrait needs a width strictly below the height, so a square screen counts as landscape, as
    // it does in WeatherPage::layout. The portrait box is asked for at least 1 x 1, even for an
    // empty cell.
    if (screenWidth < screenHeight)
        imageKeyBox(*cache, box, body, ImageSize{std::max(width, 1), std::max(height, 1)});
    else
        box = landscapeForecastBox(*cache, body, size, *this, width, height);
    ImageRef logo = cache->get(namedImage(NamedImage::weather_provider));
    if (!logo || !logo->canvas.isValid())
        return;
    // The right and bottom edges are added in 64 bits and capped at INT32_MAX / 2, so a large x
    // plus width cannot overflow. For x = 10 and width = 100 the right edge is 110; a negative
    // width counts as 0 and gives 10.
    gfx::Rect place{x, y, int32_t(std::min<int64_t>(int64_t(x) + std::max(width, 0), INT32_MAX / 2)),
                    int32_t(std::min<int64_t>(int64_t(y) + std::max(height, 0), INT32_MAX / 2))};
    // The padding comes off first, so the logo is aligned within the body's inner area and not
    // within the whole cell.
    box.applyPadding(place, 0);
    gfx::Point at;
    alignInRect(at, place, {logo->canvas.width(), logo->canvas.height()}, box.alignment);
    logo->canvas.bitmap().drawTo(canvas, at, 255, true);
}

// Leaves both strings as they were passed: the cell's content is the logo that draw() paints.
void WeatherMoreProvider::valueText(os::String&, os::String&, const UnitOptions&) {}

// --- WeatherPage ---

WeatherPage::WeatherPage(const screens::PageContext& context, MainPageState& state, uint32_t returnCommand,
                         ForecastSource* source)
    : MainPage(state, MainPageState::weatherPage, localDateText(pageLocalNow(pageSource(source))), true, true, true)
    , m_context(context)
    , m_source(pageSource(source))
    , m_drawing(m_units)
    , m_moreField(new WeatherMoreProvider, nullptr, weatherGroup, u"WeatherMore", StaticText{u"More", nullptr},
                  StaticText{u"", nullptr}, true, false, false)
{
    setReturnCommand(returnCommand);
}

WeatherPage::~WeatherPage()
{
    // The timer was registered with this page as its receiver, so it has to go before the page
    // does.
    stopUpdatingTimer();
    // The grids take the cells, labels and button over; a page that was never laid out
    // still holds them itself.
    std::vector<ui::Control*> made = {m_temperatureCell, m_pressureCell, m_windCell, m_cloudinessCell,
                                      m_weekdayLabel,    m_statusLabel,  m_refreshButton};
    for (WeatherGaugeCell* cell : m_forecastCells)
        made.push_back(cell);
    // A parent means that a grid owns the control and will delete it; deleting it here as well
    // would free it twice. Null entries come from a page closed before onCreate made its controls.
    for (ui::Control* control : made)
        if (control && !control->parent())
            delete control;
}

// Null stands alike for no source, no service and no forecast yet, so callers need just one test.
// The service is checked before the source is asked for its forecast.
const clients::Forecast* WeatherPage::currentForecast()
{
    return m_source && m_source->hasService() ? m_source->currentForecast() : nullptr;
}

// The fonts are stored in the field's provider, not in the cell, because the provider draws the
// value and unit. A null field or one without a provider is skipped.
void WeatherPage::setProviderFonts(DataField* field, uint32_t unit, uint32_t compactUnit, uint32_t value,
                                   uint32_t compactValue)
{
    DataFieldProvider* provider = field ? field->provider() : nullptr;
    if (!provider)
        return;
    provider->unitFont = unit;
    provider->compactUnitFont = compactUnit;
    provider->valueFont = value;
    provider->compactValueFont = compactValue;
}

// The cell gets no parent here. It belongs to the page until a layout pass puts it into a grid,
// and the destructor relies on that difference.
WeatherGaugeCell* WeatherPage::makeCell(DataField* field, uint32_t style, int32_t size, uint32_t titleFont,
                                        uint32_t compactTitleFont)
{
    auto* cell = new WeatherGaugeCell(nullptr, m_drawing);
    cell->field = field;
    cell->frameStyle = style;
    // The cloudiness cell passes -1 for the large picture; it is kept as 4294967295, which becomes
    // -1 again when converted back to a 32-bit signed size.
    cell->layout = uint32_t(size);
    cell->font = titleFont;
    cell->layoutFont = compactTitleFont;
    return cell;
}

// Order matters here: the labels come before the first refresh, which writes to them, and all the
// cells come before the layout pass at the end, which places them.
void WeatherPage::onCreate()
{
    MainPage::onCreate();
    // m_drawing was constructed on m_units, so the units are brought up to date before any cell
    // draws with them.
    m_units.refresh();
    m_statusLabel = new ui::Label(nullptr, cache(), os::String(), pageFontLineHeight(dialogTitleButtonFont), 0,
                                  dialogTitleButtonFont, whiteText, true, nullptr, false);
    m_statusLabel->setAlignment(ui::Align::FillWidth);
    m_weekdayLabel = new ui::Label(nullptr, cache(), os::String(), pageFontLineHeight(fullScreenDialogTitleFont), 0,
                                   fullScreenDialogTitleFont, whiteText, true, nullptr, false);
    m_weekdayLabel->setAlignment(ui::Align::FillWidth);
    // With automatic updates on, this starts a forced update at once; otherwise it just shows the
    // title and status of the forecast already there.
    refresh(m_context.settings.AutoWeatherUpdate.get());

    createClientArea(true, false);
    m_backButton = addBackOrCancelButton(true);
    m_mapButton = addMapOrOkButton(true);
    m_refreshButton = new ui::ImageButtonBase(nullptr, cache(), namedImage(NamedImage::weather_refresh),
                                              &namedImage(NamedImage::weather_refresh_p));
    registerFocusable(m_backButton, 0);
    registerFocusable(m_mapButton, 1);

    DataField* temperature = findDataField(u"WeatherTemperature");
    DataField* pressure = findDataField(u"WeatherPressure");
    DataField* wind = findDataField(u"WeatherWind");
    // The temperature's unit uses the same font as its number, while pressure and wind get a
    // separate units font.
    setProviderFonts(temperature, weatherGaugeDataFont, weatherGaugeDataFont, weatherGaugeDataFont,
                     weatherGaugeDataFont);
    setProviderFonts(pressure, weatherGaugeUnitsFont, weatherGaugeUnitsFont, weatherGaugeDataFont,
                     weatherGaugeDataFont);
    setProviderFonts(wind, weatherGaugeUnitsFont, weatherGaugeUnitsFont, weatherGaugeDataFont, weatherGaugeDataFont);
    m_temperatureCell = makeCell(temperature, greenStyle, 1, weatherGaugeTitleBigFont, weatherGaugeTitleSmallFont);
    m_pressureCell = makeCell(pressure, brownStyle, 1, weatherGaugeTitleBigFont, weatherGaugeTitleSmallFont);
    m_windCell = makeCell(wind, blueStyle, 1, weatherGaugeTitleBigFont, weatherGaugeTitleSmallFont);
    m_cloudinessCell = makeCell(findDataField(u"WeatherCloudiness"), lightBlueStyle, -1, weatherGaugeTitleBigFont,
                                weatherGaugeTitleSmallFont);
    // Reserves the height of the two text lines, weekday and status, that both layouts place over
    // the lower part of the sky cell. With line heights of 18 and 30 the margin is 48.
    m_cloudinessCell->margins[3] =
        pageFontLineHeight(dialogTitleButtonFont) + pageFontLineHeight(fullScreenDialogTitleFont);

    static const os::Char* const dayFields[4] = {u"WeatherForecastDay1", u"WeatherForecastDay2",
                                                 u"WeatherForecastDay3", u"WeatherForecastDay4"};
    // The cells are appended in day order, which fixes their place in the strip. "More" follows as
    // index 4, the index onNotify tests for.
    for (uint32_t day = 0; day < 4; ++day) {
        DataField* field = findDataField(dayFields[day]);
        setProviderFonts(field, weatherForecastGaugeUnitsFont, weatherForecastGaugeUnitsFont,
                         weatherForecastGaugeDataFont, weatherForecastGaugeDataFont);
        m_forecastCells.push_back(makeCell(field, day == 0 ? firstForecastStyle : middleForecastStyle, 1,
                                           weatherForecastGaugeTitleFont, weatherForecastGaugeTitleFont));
    }
    setProviderFonts(&m_moreField, weatherForecastGaugeUnitsFont, weatherForecastGaugeUnitsFont,
                     weatherForecastGaugeDataFont, weatherForecastGaugeDataFont);
    WeatherGaugeCell* more =
        makeCell(&m_moreField, lastForecastStyle, 1, weatherForecastGaugeTitleFont, weatherForecastGaugeTitleFont);
    more->clickable = true;
    m_forecastCells.push_back(more);
    // Each cell keeps a pointer to the page's member, so a layout pass changes the title width for
    // the whole strip by writing one value.
    for (WeatherGaugeCell* cell : m_forecastCells)
        cell->drawExtra = &m_columnTitleWidth;

    // Layout passes that ran before the cells existed returned early, so one is needed now to put
    // them into grids.
    if (root())
        root()->layout();
    setFocus(m_backButton);
}

void WeatherPage::onClose()
{
    // Stops the timer at closing so that it cannot fire on a closed page. The destructor's second
    // call then finds -1 and does nothing.
    stopUpdatingTimer();
    MainPage::onClose();
}

void WeatherPage::layout(int32_t width, int32_t height)
{
    MainPage::layout(width, height);
    // The first layout calls can come before onCreate has made the cells or the client area; there
    // is nothing to place then.
    if (!m_temperatureCell || !client())
        return;
    // The old tree is kept until the new grids have taken the shared controls. Deleting it first
    // would destroy the cells, labels and button along with it.
    ui::Control* old = m_layoutRoot;
    m_layoutRoot = new ui::Control(client(), ui::Align::FillBoth);
    ImageCache& images = cache();
    const SkinBox blueHeader = pageBox(images, NamedImage::np_gauge_blue_header);
    const SkinBox blueBody = pageBox(images, NamedImage::np_gauge_blue_body);
    // Header plus body, each the larger of what its picture needs and what its content needs with
    // padding. Example: a header picture of 20 against text 16 + 8 gives 24, a body of 30 against
    // a wind picture 40 + 10 gives 50, so the row is 74 high.
    const int32_t conditionsHeight =
        std::max(leastHeight(blueHeader), pageFontLineHeight(gaugeTitleSmallFont) + blueHeader.verticalPadding(0)) +
        std::max(leastHeight(blueBody),
                 pictureHeight(images, NamedImage::weather_wind_n) + blueBody.verticalPadding(0));
    int32_t screenWidth = width;
    int32_t screenHeight = height;
    os::Screen::metrics(&screenWidth, &screenHeight, nullptr);
    // The orientation is taken from the whole screen and not from the area passed in, which may
    // have another shape.
    if (screenWidth < screenHeight)
        layOutPortrait(m_layoutRoot, conditionsHeight);
    else
        layOutLandscape(m_layoutRoot, conditionsHeight, screenWidth, screenHeight);
    // The cells, labels and button have moved on; the old grids and struts go.
    delete old;
    if (root())
        root()->layout();
}

// Stacks three rows: conditions, sky, forecast strip. The labels and the refresh button sit in two
// further grids on the same root, aligned to the bottom, so they lie over the sky instead of
// taking a row from it.
void WeatherPage::layOutPortrait(ui::Control* layoutRoot, int32_t conditionsHeight)
{
    ImageCache& images = cache();
    for (WeatherGaugeCell* cell : m_forecastCells)
        cell->drawFlag = true;
    // The landscape pass may have left a width here; the strip's cells read it through their
    // pointer, so it is reset for portrait.
    m_columnTitleWidth = 0;
    auto* main = new ui::GridLayout(layoutRoot, 0, 0, ui::Align::FillBoth | ui::Align::Top | ui::Align::Left);
    auto* conditions = new ui::GridLayout(nullptr, 0, 0, ui::Align::FillWidth | ui::Align::Top | ui::Align::Left);
    ui::GridLayout::addChild(conditions, m_temperatureCell, 0, 0);
    ui::GridLayout::addChild(conditions, m_pressureCell, 1, 0);
    ui::GridLayout::addChild(conditions, m_windCell, 2, 0);
    // A strut of zero width in an extra column gives the row its height without taking any room
    // from the three cells.
    ui::GridLayout::addChild(conditions, layoutStrut(0, conditionsHeight), 3, 0);
    ui::GridLayout::addChild(main, conditions, 0, 0);
    ui::GridLayout::addChild(main, m_cloudinessCell, 0, 1);

    const SkinBox header = pageBox(images, NamedImage::np_weather_gauge_middle_header);
    const SkinBox body = pageBox(images, NamedImage::np_weather_gauge_middle_body);
    // Same rule as for the conditions row, but the body must hold a line of temperature text and
    // the small sky picture one above the other. "W" merely stands in for the height of that text.
    const int32_t forecastHeight =
        std::max(leastHeight(header), pageFontLineHeight(gaugeTitleSmallFont) + header.verticalPadding(0)) +
        std::max(leastHeight(body), pageTextHeight(weatherForecastGaugeDataFont, os::String(u"W")) +
                                        pictureHeight(images, NamedImage::weather_fair_sm) + body.verticalPadding(1));
    auto* forecast = new ui::GridLayout(nullptr, 0, 0, ui::Align::FillWidth | ui::Align::Bottom | ui::Align::Left);
    for (uint32_t i = 0; i < m_forecastCells.size(); ++i)
        ui::GridLayout::addChild(forecast, m_forecastCells[i], i, 0);
    ui::GridLayout::addChild(forecast, layoutStrut(0, forecastHeight), 5, 0);
    ui::GridLayout::addChild(main, forecast, 0, 2);

    const SkinBox skyBody = pageBox(images, NamedImage::np_gauge_light_blue_body);
    // The height kept free beneath the labels and the button, so that they end above the strip and
    // inside the sky's padding. A strip of 120 and a padding of 10 give 130.
    const int32_t below = forecastHeight + skyBody.verticalPadding(0);
    auto* labels = new ui::GridLayout(layoutRoot, 0, 0, ui::Align::FillWidth | ui::Align::Bottom);
    ui::GridLayout::addChild(labels, m_weekdayLabel, 0, 0);
    ui::GridLayout::addChild(labels, m_statusLabel, 0, 1);
    ui::GridLayout::addChild(labels, layoutStrut(0, below, ui::Align::FillWidth), 0, 2);

    auto* refresh = new ui::GridLayout(layoutRoot, 0, 0, ui::Align::Right | ui::Align::Bottom);
    ui::GridLayout::addChild(refresh, m_refreshButton, 0, 0);
    // Keeps the button clear of the sky body's right padding; the strut below it spans both
    // columns and lifts it by the same amount as the labels.
    ui::GridLayout::addChild(refresh, layoutStrut(skyBody.right(0), 0), 1, 0);
    ui::GridLayout::addChild(refresh, layoutStrut(0, below), 0, 1, 2, 1);
}

// Uses two columns: conditions above the sky on the left, and the forecast cells one below the
// other on the right, spanning both rows. The overlays are held off the right column by struts.
void WeatherPage::layOutLandscape(ui::Control* layoutRoot, int32_t conditionsHeight, int32_t width, int32_t height)
{
    ImageCache& images = cache();
    auto* main = new ui::GridLayout(layoutRoot, 0, 0, ui::Align::FillBoth | ui::Align::Top | ui::Align::Left);
    auto* conditions = new ui::GridLayout(nullptr, 0, 0, ui::Align::FillBoth | ui::Align::Top | ui::Align::Left);
    ui::GridLayout::addChild(conditions, m_temperatureCell, 0, 0);
    ui::GridLayout::addChild(conditions, m_pressureCell, 1, 0);
    ui::GridLayout::addChild(conditions, m_windCell, 2, 0);
    ui::GridLayout::addChild(main, conditions, 0, 0);

    const SkinBox header = pageBox(images, NamedImage::np_weather_gauge_middle_header);
    const SkinBox body = pageBox(images, NamedImage::np_weather_gauge_middle_body);
    // Adds up one forecast cell laid out sideways: a sample date, the header's padding, a long
    // sample temperature, the small sky picture and the body's left padding. Fixed samples keep
    // the width independent of the current forecast.
    const int32_t forecastWidth = pageTextWidth(weatherForecastGaugeTitleFont, os::String(u"00.00")) +
                                  header.horizontalPadding(0) +
                                  pageTextWidth(weatherForecastGaugeDataFont, os::String(u"-40\u00B0C")) +
                                  pictureWidth(images, NamedImage::weather_fair_sm) + body.left(0);
    // The sky is at most as wide as the screen is high and leaves the forecast its width. At 800 x
    // 480 with a forecast of 250 it is min(480, 550) = 480; at 600 x 480 it is 350. A screen
    // narrower than the forecast gives 0.
    const int32_t skyWidth = std::max(std::min(height, width - forecastWidth), 0);
    // The page's own area under the title bar: the sky takes what the conditions leave.
    const int32_t rootHeight = client() && client()->height() > 0 ? client()->height() : height;
    auto* sky = new ui::GridLayout(nullptr, 0, 0, ui::Align::Top | ui::Align::Left);
    ui::GridLayout::addChild(sky, m_cloudinessCell, 0, 0);
    // If the conditions are taller than the page, the difference is negative and layoutStrut turns
    // it into 0.
    ui::GridLayout::addChild(sky, layoutStrut(0, rootHeight - conditionsHeight), 1, 0);
    ui::GridLayout::addChild(sky, layoutStrut(skyWidth, 0), 0, 1);
    ui::GridLayout::addChild(main, sky, 0, 1);

    // The forecast column's titles are as wide as today's date or "More", whichever is wider.
    const os::DateTime today = pageLocalNow(m_source);
    const os::String todayText = os::String::format(u"%02d.%02d", today.day, today.month);
    // Set anew on each landscape pass, since the date and the translated "More" can both change in
    // width.
    m_columnTitleWidth = std::max(pageTextWidth(gaugeTitleSmallFont, todayText),
                                  pageTextWidth(gaugeTitleSmallFont, weatherText(u"More")));
    auto* forecast =
        new ui::GridLayout(nullptr, 0, 0, ui::Align::FillBoth | ui::Align::Bottom | ui::Align::Left);
    for (uint32_t i = 0; i < m_forecastCells.size(); ++i) {
        m_forecastCells[i]->drawFlag = false;
        ui::GridLayout::addChild(forecast, m_forecastCells[i], 0, i);
    }
    ui::GridLayout::addChild(main, forecast, 1, 0, 1, 2);

    const SkinBox skyBody = pageBox(images, NamedImage::np_gauge_light_blue_body);
    // The forecast stands beside the sky here, so the labels need to clear just the sky's own
    // padding, not a strip below it.
    const int32_t v = skyBody.verticalPadding(0);
    auto* labels = new ui::GridLayout(layoutRoot, 0, 0, ui::Align::FillWidth | ui::Align::Bottom);
    ui::GridLayout::addChild(labels, m_weekdayLabel, 0, 0);
    ui::GridLayout::addChild(labels, m_statusLabel, 0, 1);
    ui::GridLayout::addChild(labels, layoutStrut(0, v, ui::Align::FillWidth), 0, 2);
    // Fills the part right of the sky over all three label rows, so the texts stay within the sky.
    // With a width of 800 and a sky of 480 the strut is 320.
    ui::GridLayout::addChild(labels, layoutStrut(width - skyWidth, 0), 1, 0, 1, 3);

    auto* refresh = new ui::GridLayout(layoutRoot, 0, 0, ui::Align::Right | ui::Align::Bottom);
    ui::GridLayout::addChild(refresh, m_refreshButton, 0, 0);
    ui::GridLayout::addChild(refresh, layoutStrut(width - skyWidth + skyBody.right(0), 0), 1, 0);
    ui::GridLayout::addChild(refresh, layoutStrut(0, v), 0, 1, 2, 1);
}

// Unforced, it only shows what the source has now; forced, it starts an update. Without a service
// it leaves title and status as they are.
void WeatherPage::refresh(bool force)
{
    if (!m_source || !m_source->hasService())
        return;
    if (force) {
        // A second request while one is running is dropped, so repeated clicks neither ask again
        // nor extend the time limit.
        if (m_updating)
            return;
        m_updating = true;
        stopUpdatingTimer();
        if (os::Application* application = os::Application::instance())
            m_updatingTimer = application->addTimer(updatingLimit, this);
        m_source->requestUpdate();
        // The source may have a cached forecast ready right after the request. This call then ends
        // the updating state at once; otherwise it puts "Updating..." on the status line.
        onWeatherUpdated();
        return;
    }
    setTitle(placeName(currentForecast()), nullptr);
    updateStatus();
}

// Called for the change message and directly after a request. A null forecast leaves m_updating
// and the timer alone, so the page goes on waiting until data arrives or the limit runs out.
void WeatherPage::onWeatherUpdated()
{
    if (!m_source || !m_source->hasService())
        return;
    if (const clients::Forecast* forecast = currentForecast()) {
        m_updating = false;
        stopUpdatingTimer();
        setTitle(placeName(forecast), nullptr);
    }
    updateStatus();
}

void WeatherPage::updateStatus()
{
    // A refresh can run without the labels, which exist only once onCreate has made them.
    if (!m_statusLabel || !m_weekdayLabel)
        return;
    if (m_updating) {
        m_statusLabel->setText(weatherText(u"Updating..."));
        return;
    }
    os::String text;
    if (m_source && currentForecast()) {
        // Converted to local time before the date and weekday are read, so both agree: 22:30 UTC
        // on Saturday is 01:30 on Sunday at UTC+3. The range check below protects the name table
        // from a weekday outside 0 to 6.
        const os::DateTime last = m_source->lastUpdate().toLocal();
        text = os::String::format(u"%ls %ls", weatherText(u"Last update"), localDateText(last));
        if (last.weekday >= 0 && last.weekday < 7)
            m_weekdayLabel->setText(weatherText(weekdayNames[last.weekday]));
    }
    // Without a forecast the text is empty, which also clears an "Updating..." left by an update
    // that ran out of time.
    m_statusLabel->setText(text);
}

os::String WeatherPage::placeName(const clients::Forecast* forecast) const
{
    if (!forecast)
        return os::String();
    const int32_t language = m_context.settings.SystemLanguage.get();
    // Only Russian is asked for by its identifier; every other system language passes 0.
    return forecast->displayName(language == int32_t(russianLanguage) ? russianLanguage : 0);
}

// Returns an empty string for a site that is not a web address, which openMore takes as nothing to
// open. Without a city the result is the site's front page; with city 42 the path weather/42/ and
// a query are added.
os::String WeatherPage::referenceUrl(const os::String& site, uint32_t cityId)
{
    os::String base = site;
    if (!isWebAddress(base))
        return os::String();
    uint32_t length = base.length();
    // Removes all trailing slashes, since the formats below add their own; a setting with or
    // without one gives the same address.
    while (length > 0 && *base.charAt(length - 1) == u'/')
        --length;
    base = base.substr(0, length);
    if (cityId == 0)
        return os::String::format(u"%ls/", base);
    return os::String::format(u"%ls/weather/%u/?ref=kestrun", base, cityId);
}

bool WeatherPage::onMessage(int32_t id, uintptr_t payload)
{
    // The change message is consumed here; any other goes to the base page. The repaint is needed
    // because the cells read the forecast while drawing and hold no copy in this page.
    if (id == clients::WeatherService::currentChangedMessage) {
        onWeatherUpdated();
        repaint();
        return true;
    }
    return MainPage::onMessage(id, payload);
}

void WeatherPage::openMore()
{
    const clients::Forecast* forecast = currentForecast();
    // A missing forecast gives place 0, so "More" still opens the site's front page.
    const os::String url =
        referenceUrl(m_context.settings.WeatherReferenceUrl.get(), forecast ? forecast->placeId : 0);
    if (!url.isEmpty())
        os::openUrl(url);
}

void WeatherPage::onNotify(ui::Control* sender, const ui::ControlNotification& notification)
{
    MainPage::onNotify(sender, notification);
    if (notification.code != ui::ControlNotification::clicked || !sender)
        return;
    // Senders are told apart by pointer. The size test keeps index 4 valid while the strip has not
    // been filled.
    if (sender == m_mapButton)
        closeNoResult();
    else if (sender == m_backButton)
        closeWithBack();
    else if (m_forecastCells.size() == 5 && sender == m_forecastCells[4])
        openMore();
    else if (sender == m_refreshButton)
        refresh(true);
}

void WeatherPage::onTimer(int32_t timerId)
{
    // -1 means that no timer is running, so a negative id must not match it.
    if (timerId >= 0 && timerId == m_updatingTimer) {
        // The update never answered: show the last one again.
        stopUpdatingTimer();
        // Clearing the flag allows a new forced refresh. An answer that comes after the limit is
        // still shown, because onWeatherUpdated does not depend on the flag.
        m_updating = false;
        updateStatus();
        repaint();
        return;
    }
    MainPage::onTimer(timerId);
}

// Can be called repeatedly: the id goes back to -1 even when the application is gone, and later
// calls return at once.
void WeatherPage::stopUpdatingTimer()
{
    if (m_updatingTimer < 0)
        return;
    if (os::Application* application = os::Application::instance())
        application->removeTimer(m_updatingTimer);
    m_updatingTimer = -1;
}

void WeatherPage::paint(os::Canvas& canvas)
{
    // The gradient covers the whole canvas, so it has to be painted before the base page draws its
    // content over it.
    drawStyleGradient(cache(), canvas, gfx::Rect{0, 0, canvas.width(), canvas.height()});
    MainPage::paint(canvas);
}

// Empty because the content is drawn by the child controls and the background by paint().
void WeatherPage::drawPage(os::Canvas&) {}

void WeatherPage::repaint()
{
    if (os::Application* application = os::Application::instance())
        application->requestRedraw(false);
}

}  // namespace gauges
