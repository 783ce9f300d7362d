/*
 * Ties the round map buttons to their pictures and actions. A button gives its base class a fixed
 * set of pictures at construction, and those with changing state override normalImage and
 * pressedImage to ask the map view, the services or the settings again at each call. The action
 * sits in activate, which passes the request to the host or its services. The 2D/3D and recording
 * buttons ask for a redraw afterwards, because their picture depends on what was just switched.
 * The buttons hold the host by reference, so it must outlive them.
 */
#include "screens/map/MapButtons.h"

#include "render/view/MapView.h"
#include "screens/map/MapButtonHost.h"
#include "skin/images/ImageNameRegistry.h"
#include "os/text/Translator.h"
#include "ui/MessageBox.h"
#include "ui/controls/ControlEvent.h"
#include "ui/settings/Settings.h"

MapButtonServices::~MapButtonServices() = default;

namespace {

// What the map buttons read before the application has installed its services: no layer,
// no update, no talk, friends off, no weather and no road-event report.
class NoButtonServices final : public MapButtonServices {
public:
    bool isMuted() override { return false; }
    void toggleTrackRecording() override {}
    bool dataLayerStatus(uint32_t, int32_t&, int32_t&) override { return false; }
    bool dataLayerTexts(uint32_t, os::String&, os::String&) override { return false; }
    bool updateWaitingToInstall() override { return false; }
    bool currentUpdateTask(int32_t&, int32_t&) override { return false; }
    int64_t productsWithUpdates() override { return 0; }
    bool usesContentAtlas() override { return true; }
    int64_t unreadTalks() override { return 0; }
    void openTalkList() override {}
    // The interface reserves 1 for online, so 2 reads as not online.
    int32_t friendsState() override { return 2; }
    int64_t pendingFriendNews() override { return 0; }
    bool currentWeatherIcon(os::String&) override { return false; }
    void openWeatherPage() override {}
    bool canReportRoadEvent() override { return false; }
    void openRoadEventAtReference() override {}
};

}  // namespace

// The object is built at the first call and lives until program exit, so callers may keep the
// reference but must not delete it.
MapButtonServices& MapButtonServices::none()
{
    // Holds no state: every caller may share it.
    static NoButtonServices nothing;
    return nothing;
}

MapButtonHost::~MapButtonHost() = default;

namespace viewbuttons {

// Returns the reference from namedImage unchanged, so the picture overrides below can return it in
// turn without a copy of their own.
const ImageKey& picture(NamedImage image)
{
    return namedImage(image);
}

// Map buttons whose pictures come from their state have no caption of their own.
constexpr uint32_t noButtonCommand = 0;
// The MapButton constructor takes a font in any case, although the buttons that use this one pass
// an empty caption.
constexpr uint32_t buttonFont = 23;

} // namespace viewbuttons


// The third picture, for which the zoom buttons have a separate "_d" form, repeats the normal one
// here. The action travels as menuCommand, which is why activate is empty in this class.
MenuMapButton::MenuMapButton(Control* parent, ImageCache& cache, Settings& settings)
    : MapButton(parent, cache, settings, viewbuttons::picture(NamedImage::mb_menu),
                viewbuttons::picture(NamedImage::mb_menu_p),
                viewbuttons::picture(NamedImage::mb_menu), u"Menu", menuCommand, menuFont)
{
}

MenuMapButton::~MenuMapButton() = default;

AutoPositionButton::AutoPositionButton(Control* parent, ImageCache& cache, Settings& settings, MapButtonHost& host)
    : MapControl(parent, cache, settings, viewbuttons::picture(NamedImage::mb_auto_position_off),
                 viewbuttons::picture(NamedImage::mb_auto_position_off_p))
    , m_host(host)
{
}

AutoPositionButton::~AutoPositionButton() = default;

void AutoPositionButton::activate()
{
    m_host.resumeFollowing();
}

// The pictures are chosen from the parameter and not from m_zoomIn, because the base class is
// constructed before the members and m_zoomIn has no value yet at that point.
ZoomButton::ZoomButton(Control* parent, ImageCache& cache, Settings& settings, MapButtonHost& host, bool zoomIn)
    : MapButton(parent, cache, settings,
                viewbuttons::picture(zoomIn ? NamedImage::mb_zoom_in : NamedImage::mb_zoom_out),
                viewbuttons::picture(zoomIn ? NamedImage::mb_zoom_in_p : NamedImage::mb_zoom_out_p),
                viewbuttons::picture(zoomIn ? NamedImage::mb_zoom_in_d : NamedImage::mb_zoom_out_d), os::String(), viewbuttons::noButtonCommand,
                viewbuttons::buttonFont)
    , m_host(host)
    , m_zoomIn(zoomIn)
{
}

ZoomButton::~ZoomButton() = default;

bool ZoomButton::ignoresEvents(const ui::ControlEvent&) const
{
    return false;
}

// Sends the clicked notification before the base class handles the press. A disabled button sends
// none, but the base class still sees the event. The zoom itself is in activate, not here.
void ZoomButton::onPress(ui::ControlEvent& event)
{
    // The step comes with the press itself, not with the release.
    if (!isDisabled())
        event.notify(clickedNotification, this);
    MapButton::onPress(event);
}

// A held touch is treated as a fresh press, so each repeat sends one more clicked notification,
// and the disabled check in onPress applies to it too.
void ZoomButton::onLongPress(ui::ControlEvent& event)
{
    onPress(event);
}

// Goes to the base class's release handling instead of its click handling. The press has already
// sent the notification, and a second one here would zoom two steps for one tap.
void ZoomButton::onClick(ui::ControlEvent& event)
{
    MapButton::onRelease(event);
}

// The calls name MapButton explicitly: an unqualified normalImage() would dispatch back to this
// override and recurse without end.
const ImageKey& ZoomButton::normalImage() const
{
    return isFocused() ? MapButton::pressedImage() : MapButton::normalImage();
}

void ZoomButton::activate()
{
    if (m_zoomIn)
        m_host.zoomIn();
    else
        m_host.zoomOut();
}

ViewModeButton::ViewModeButton(Control* parent, ImageCache& cache, Settings& settings, MapButtonHost& host)
    : MapButton(parent, cache, settings, viewbuttons::picture(NamedImage::mb_3d),
                viewbuttons::picture(NamedImage::mb_3d_p), viewbuttons::picture(NamedImage::mb_3d_d),
                os::String(), viewbuttons::noButtonCommand, viewbuttons::buttonFont)
    , m_host(host)
{
}

ViewModeButton::~ViewModeButton() = default;

bool ViewModeButton::ignoresEvents(const ui::ControlEvent&) const
{
    return false;
}

// Decides both the picture and whether activate does anything, so the two cannot disagree. A flat
// view where tilting is not allowed is the one case that gives false.
bool ViewModeButton::isUsable() const
{
    // The button shows the mode, not the drawing: a 3D view drawn flat at a coarse level
    // still offers 2D; 3D is offered where the tilt table tilts the view.
    const MapView& view = m_host.buttonView();
    return view.isThreeDimensional() || view.tiltAllowed();
}

// Shows the mode a tap would switch to, not the current one: a three-dimensional view gets the 2D
// picture and a flat one the 3D picture.
const ImageKey& ViewModeButton::normalImage() const
{
    if (!isUsable())
        return viewbuttons::picture(NamedImage::mb_3d_d);
    return viewbuttons::picture(m_host.buttonView().isThreeDimensional() ? NamedImage::mb_2d : NamedImage::mb_3d);
}

// An unusable button returns the same picture as in normalImage, so pressing it shows no change.
const ImageKey& ViewModeButton::pressedImage() const
{
    if (!isUsable())
        return viewbuttons::picture(NamedImage::mb_3d_d);
    return viewbuttons::picture(m_host.buttonView().isThreeDimensional() ? NamedImage::mb_2d_p : NamedImage::mb_3d_p);
}

void ViewModeButton::activate()
{
    // Checked again here because the disabled picture alone does not stop the action from being
    // called.
    if (!isUsable())
        return;
    m_host.toggleMapView();
    // Must follow the toggle, since the button's picture is read from the view's new mode.
    m_host.requestButtonRedraw();
}

CompassButton::CompassButton(Control* parent, ImageCache& cache, Settings& settings, MapButtonHost& host)
    : MapControl(parent, cache, settings, viewbuttons::picture(NamedImage::mb_compass_0),
                 viewbuttons::picture(NamedImage::mb_compass_0))
    , m_host(host)
{
}

CompassButton::~CompassButton() = default;

// The double modulo brings negative angles into 0..359 first, as C++ keeps the sign in a
// remainder: -45 becomes 315 and gives sector 7. Doubling the angle keeps the 22.5 degree
// half-sector in whole numbers: 22 gives 89 / 90 = 0, and 23 gives 91 / 90 = 1. At 338 the
// division gives 721 / 90 = 8, which the last modulo turns into sector 0.
uint32_t CompassButton::sectorOf(int32_t rotation)
{
    const int32_t degrees = ((rotation % 360) + 360) % 360;
    // Rounded to the nearest eighth of a turn, a half rounding up; 360 is north again.
    return uint32_t((degrees * 2 + 45) / 90) % 8;
}

const ImageKey& CompassButton::normalImage() const
{
    // The order is tied to sectorOf: entry i is the picture for i * 45 degrees. The pressed table
    // below must keep the same order.
    static constexpr NamedImage sectors[8] = {
        NamedImage::mb_compass_0,   NamedImage::mb_compass_45,  NamedImage::mb_compass_90,
        NamedImage::mb_compass_135, NamedImage::mb_compass_180, NamedImage::mb_compass_225,
        NamedImage::mb_compass_270, NamedImage::mb_compass_315,
    };
    return viewbuttons::picture(sectors[sectorOf(m_host.buttonView().rotation)]);
}

const ImageKey& CompassButton::pressedImage() const
{
    static constexpr NamedImage sectors[8] = {
        NamedImage::mb_compass_0_p,   NamedImage::mb_compass_45_p,  NamedImage::mb_compass_90_p,
        NamedImage::mb_compass_135_p, NamedImage::mb_compass_180_p, NamedImage::mb_compass_225_p,
        NamedImage::mb_compass_270_p, NamedImage::mb_compass_315_p,
    };
    return viewbuttons::picture(sectors[sectorOf(m_host.buttonView().rotation)]);
}

void CompassButton::activate()
{
    m_host.showViewMenu();
}

SoundButton::SoundButton(Control* parent, ImageCache& cache, Settings& settings, MapButtonHost& host)
    : MapControl(parent, cache, settings, viewbuttons::picture(NamedImage::mb_sound_on),
                 viewbuttons::picture(NamedImage::mb_sound_on_p))
    , m_host(host)
{
}

SoundButton::~SoundButton() = default;

// Asks the service at each call and keeps no copy, so a mute made elsewhere shows at the next
// paint. Both picture methods go through this value.
int32_t SoundButton::state() const
{
    return m_host.buttonServices().isMuted() ? 1 : 0;
}

const ImageKey& SoundButton::normalImage() const
{
    return viewbuttons::picture(state() == 1 ? NamedImage::mb_sound_off : NamedImage::mb_sound_on);
}

const ImageKey& SoundButton::pressedImage() const
{
    return viewbuttons::picture(state() == 1 ? NamedImage::mb_sound_off_p : NamedImage::mb_sound_on_p);
}

void SoundButton::activate()
{
    m_host.showSoundMenu();
}

// The "on" pair is stored by MapControl, and only the "off" pair is kept here. The choice between
// them rests on isOn, which is pure virtual and so must not be called while this constructor runs.
ToggleMapControl::ToggleMapControl(Control* parent, ImageCache& cache, Settings& settings, const ImageKey& onNormal,
                                   const ImageKey& onPressed, const ImageKey& offNormal, const ImageKey& offPressed)
    : MapControl(parent, cache, settings, onNormal, onPressed)
    , m_offNormal(offNormal)
    , m_offPressed(offPressed)
{
}

ToggleMapControl::~ToggleMapControl() = default;

const ImageKey& ToggleMapControl::normalImage() const
{
    return isOn() ? MapControl::normalImage() : m_offNormal;
}

const ImageKey& ToggleMapControl::pressedImage() const
{
    return isOn() ? MapControl::pressedImage() : m_offPressed;
}

TrackRecordButton::TrackRecordButton(Control* parent, ImageCache& cache, Settings& settings, MapButtonHost& host)
    : ToggleMapControl(parent, cache, settings, viewbuttons::picture(NamedImage::mb_record_on),
                       viewbuttons::picture(NamedImage::mb_record_on_p),
                       viewbuttons::picture(NamedImage::mb_record_off), viewbuttons::picture(NamedImage::mb_record_off_p))
    , m_host(host)
{
}

TrackRecordButton::~TrackRecordButton() = default;

// Reads the stored setting, not the recording service, so the picture follows RecordTrack whoever
// changes it.
bool TrackRecordButton::isOn() const
{
    return settings().RecordTrack.get();
}

// The button does not write RecordTrack itself. If the service leaves the setting alone, as the
// one from none() does, the redraw shows the same picture as before.
void TrackRecordButton::activate()
{
    m_host.buttonServices().toggleTrackRecording();
    m_host.requestButtonRedraw();
}

WeatherButton::WeatherButton(Control* parent, ImageCache& cache, Settings& settings, MapButtonHost& host)
    : MapControl(parent, cache, settings, viewbuttons::picture(NamedImage::mb_weather_clear),
                 viewbuttons::picture(NamedImage::mb_weather_clear_p))
    , m_host(host)
{
}

WeatherButton::~WeatherButton() = default;

// Fills the two mutable members from the service's picture name and returns true only if the
// normal picture was found. On false the members keep their earlier values, so callers must not
// use them then.
bool WeatherButton::refreshForecast() const
{
    os::String name;
    if (!m_host.buttonServices().currentWeatherIcon(name) || name.isEmpty())
        return false;
    ImageNameRegistry& registry = ImageNameRegistry::instance();
    if (!registry.isSorted())
        return false;
    // The pressed form is the same name with "_p" before ".png".
    os::String pressedName = name;
    const os::String suffix = u".png";
    // The length test leaves a bare ".png" alone. "rain.png" becomes "rain_p.png", while a name
    // without the suffix stays as it is, so both lookups below find the same picture.
    if (name.length() > suffix.length() && name.endsWith(suffix)) {
        pressedName = name.substr(0, name.length() - suffix.length());
        pressedName.append(os::String(u"_p.png"));
    }
    const int32_t normal = registry.findByName(name);
    const int32_t pressed = registry.findByName(pressedName);
    // Only the normal picture is required. When the pressed one is missing, the normal picture
    // stands in for it.
    if (normal < 0)
        return false;
    m_forecastNormal = registry.at(uint32_t(normal));
    m_forecastPressed = pressed >= 0 ? registry.at(uint32_t(pressed)) : m_forecastNormal;
    return true;
}

// The returned reference may point to a member that the next call of either picture method
// overwrites, so it should not be kept across calls.
const ImageKey& WeatherButton::normalImage() const
{
    return refreshForecast() ? m_forecastNormal : viewbuttons::picture(NamedImage::mb_weather_none);
}

const ImageKey& WeatherButton::pressedImage() const
{
    return refreshForecast() ? m_forecastPressed : viewbuttons::picture(NamedImage::mb_weather_none_p);
}

void WeatherButton::activate()
{
    m_host.buttonServices().openWeatherPage();
}

RoadEventButton::RoadEventButton(Control* parent, ImageCache& cache, Settings& settings, MapButtonHost& host)
    : MapButton(parent, cache, settings, viewbuttons::picture(NamedImage::mb_event),
                viewbuttons::picture(NamedImage::mb_event_p),
                viewbuttons::picture(NamedImage::mb_event), os::String(), viewbuttons::noButtonCommand, viewbuttons::buttonFont)
    , m_host(host)
{
}

RoadEventButton::~RoadEventButton() = default;

// Reads infoMode at each call, so setting the flag is enough to change the pictures. Nothing here
// requests the redraw.
const ImageKey& RoadEventButton::normalImage() const
{
    return infoMode ? viewbuttons::picture(NamedImage::mb_event_info) : MapButton::normalImage();
}

const ImageKey& RoadEventButton::pressedImage() const
{
    return infoMode ? viewbuttons::picture(NamedImage::mb_event_info_p) : MapButton::pressedImage();
}

void RoadEventButton::activate()
{
    MapButtonServices& services = m_host.buttonServices();
    // The service is asked at the moment of the tap. A refusal ends in a message and never reaches
    // the event page, which also covers opening an existing event.
    if (!services.canReportRoadEvent()) {
        showMessageText(os::Translator::instance().translate(u"We can send no more event infos until offline."));
        return;
    }
    services.openRoadEventAtReference();
}
