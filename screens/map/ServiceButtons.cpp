/*
 * Turns the condition of five services into map buttons. In each class state() reduces what the
 * service reports to a small number, normalImage() and pressedImage() choose a picture from that
 * number, and activate() passes the tap to the host or its services. Four of the classes ask their
 * service afresh at each call and keep no copy of the answer. The GPS button differs: it stores
 * flags from the last position notice and combines them with whether the hub is running now.
 */
#include "screens/map/ServiceButtons.h"

#include "gps/GpsFix.h"
#include "gps/GpsHub.h"
#include "os/text/Translator.h"
#include "screens/map/MapButtonHost.h"
#include "skin/SkinStyle.h"
#include "skin/box/SkinBox.h"
#include "skin/images/SkinDrawing.h"
#include "skin/text/Font.h"
#include "ui/Application.h"
#include "ui/Dispatcher.h"
#include "ui/layout/GridLayout.h"
#include "ui/layout/MarginPanel.h"
#include "ui/settings/Settings.h"
#include "ui/widgets/Label.h"

#include <algorithm>
#include <cstdint>

namespace servicebuttons {

const ImageKey& picture(NamedImage image)
{
    return namedImage(image);
}

// The buttons built on MapButton pass this as their command, since they act through their own
// activate().
constexpr uint32_t noCommand = 0;

// A count from a service as the caption shows it: none at or below 0, and never beyond
// what a 32-bit count holds.
os::String countText(int64_t count)
{
    if (count <= 0)
        return os::String();
    if (count > INT32_MAX)
        count = INT32_MAX;
    return os::String::format(u"%u", uint32_t(count));
}

gfx::Point centreOf(const ui::Control& control)
{
    const gfx::Rect r = control.getRect();
    // Half the width is added to the left edge, so two large edges are not summed. Edges 10 and 49
    // give 10 + 19 = 29, rounded down.
    return {r.minX + (r.maxX - r.minX) / 2, r.minY + (r.maxY - r.minY) / 2};
}

// Gives 0 when there is no style, when the number is past the style's last font, or when that font
// is missing, so callers need no check of their own.
int16_t fontLineHeight(uint32_t fontNumber)
{
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    if (!style || fontNumber >= style->fontCount())
        return 0;
    Font* font = style->font(fontNumber);
    return font ? font->lineHeight() : 0;
}

} // namespace servicebuttons


// The GPS button.

SatellitesButton::SatellitesButton(Control* parent, ImageCache& cache, Settings& settings, MapButtonHost& host,
                                   GpsHub* hub)
    : MapButton(parent, cache, settings, servicebuttons::picture(NamedImage::mb_satellites_on),
                servicebuttons::picture(NamedImage::mb_satellites_on_p),
                servicebuttons::picture(NamedImage::mb_satellites_on), os::String(), servicebuttons::noCommand, font)
    , m_host(host)
    , m_hub(hub)
{
    // The same pointer is used again in the destructor to unsubscribe, so a hub that is given must
    // outlive the button.
    if (m_hub)
        m_hub->addListener(this, os::String(), 0xFFFFFFFFu, true);
}

SatellitesButton::~SatellitesButton()
{
    if (m_hub)
        m_hub->removeListener(this);
}

bool SatellitesButton::running() const
{
    return m_hub && m_hub->isRunning();
}

// Sorts each fix into flags that state(), picture() and caption() read later, and asks for a
// redraw only when something they depend on has changed. Fixes may arrive often, and most need not
// alter the button.
void SatellitesButton::positionChanged(const GpsFix& fix)
{
    const bool qualityValid = fix.has(GpsFix::QualityValid);
    // Quality 3 with an hdop of 2.5 is good. The same quality with an hdop of 12 is neither good
    // nor none, and state() then gives 2.
    const bool good = fix.has(GpsFix::HdopValid | GpsFix::QualityValid) && (fix.quality == 3 || fix.quality == 5) &&
                      fix.hdop < 10.0f;
    // A missing quality counts the same as 0 or 1, so a fix without one reads as no connection.
    const bool none = !qualityValid || fix.quality == 0 || fix.quality == 1;
    const bool known = fix.has(GpsFix::SatellitesValid);
    // The count is compared only while it is known; a leftover number in a fix without a valid
    // count must not cause redraws. A count becoming known or unknown is a change in itself.
    const bool changed = good != m_goodFix || none != m_noFix || known != m_satellitesKnown ||
                         (known && fix.satellitesUsed != m_satellitesUsed);
    m_goodFix = good;
    m_noFix = none;
    m_satellitesKnown = known;
    m_satellitesUsed = fix.satellitesUsed;
    if (changed)
        m_host.requestButtonRedraw();
}

int32_t SatellitesButton::state() const
{
    // This comes first because the flags keep the values of the last fix after the hub stops;
    // without it a stopped hub could still look connected.
    if (!running())
        return 0;
    if (m_goodFix)
        return 3;
    // Until the first position arrives both flags are false, so a running hub gives 2.
    return m_noFix ? 1 : 2;
}

NamedImage SatellitesButton::picture(bool pressed) const
{
    // The numbered pictures go with a known satellite count. State 0 has no numbered picture, and
    // caption() is empty then too.
    const bool numbered = m_satellitesKnown;
    switch (state()) {
    case 0:
        return pressed ? NamedImage::mb_satellites_off_p : NamedImage::mb_satellites_off;
    case 1:
        if (numbered)
            return pressed ? NamedImage::mb_satellites_n_on_p : NamedImage::mb_satellites_n_on;
        return pressed ? NamedImage::mb_satellites_on_p : NamedImage::mb_satellites_on;
    case 2:
        if (numbered)
            return pressed ? NamedImage::mb_satellites_n_bad_p : NamedImage::mb_satellites_n_bad;
        return pressed ? NamedImage::mb_satellites_bad_p : NamedImage::mb_satellites_bad;
    default:
        if (numbered)
            return pressed ? NamedImage::mb_satellites_n_connected_p : NamedImage::mb_satellites_n_connected;
        return pressed ? NamedImage::mb_satellites_connected_p : NamedImage::mb_satellites_connected;
    }
}

const ImageKey& SatellitesButton::normalImage() const
{
    return servicebuttons::picture(picture(false));
}

const ImageKey& SatellitesButton::pressedImage() const
{
    return servicebuttons::picture(picture(true));
}

os::String SatellitesButton::caption() const
{
    // Follows the same two conditions as the numbered pictures. A known count of 0 is shown as
    // "0", unlike the counts that go through countText.
    if (!m_satellitesKnown || !running())
        return os::String();
    return os::String::format(u"%u", m_satellitesUsed);
}

void SatellitesButton::activate()
{
    m_host.showGpsMenu();
    m_host.requestButtonRedraw();
}

// The traffic-jams button.

JamsButton::JamsButton(Control* parent, ImageCache& cache, Settings& settings, MapButtonHost& host, uint32_t layerKind)
    : MapButton(parent, cache, settings, servicebuttons::picture(NamedImage::mb_jam_green),
                servicebuttons::picture(NamedImage::mb_jam_green_p),
                servicebuttons::picture(NamedImage::mb_jam_green), os::String(), servicebuttons::noCommand, font)
    , layerKind(layerKind)
    , m_host(host)
{
}

JamsButton::~JamsButton() = default;

int32_t JamsButton::state() const
{
    int32_t status = 0, level = 0;
    // A failed query is treated as status 0, whatever it may have left in the variable, and so
    // gives state 4, the disabled picture.
    if (!m_host.buttonServices().dataLayerStatus(layerKind, status, level))
        status = 0;
    // The layer's status numbers differ from the button's states: 0 becomes 4, 3 becomes 1, 4
    // becomes 2 and 5 becomes 3. Any other status gives 0, which picture() draws in its default
    // branch.
    switch (status) {
    case 0:
        return 4;
    case 3:
        return 1;
    case 4:
        return 2;
    case 5:
        return 3;
    default:
        return 0;
    }
}

int32_t JamsButton::trafficLevel() const
{
    int32_t status = 0, level = 0;
    if (!m_host.buttonServices().dataLayerStatus(layerKind, status, level))
        return 0;
    // The layer keeps the level in a byte.
    return int32_t(uint8_t(level));
}

NamedImage JamsButton::picture(bool pressed) const
{
    // A level matters to the picture only in state 3 and in the default branch; the outdated,
    // loading and disabled pictures have no numbered form.
    const bool numbered = trafficLevel() != 0;
    switch (state()) {
    case 1:
        return pressed ? NamedImage::mb_jam_yellow_p : NamedImage::mb_jam_yellow;
    case 2:
        return pressed ? NamedImage::mb_jam_load_p : NamedImage::mb_jam_load;
    case 3:
        if (numbered)
            return pressed ? NamedImage::mb_jam_n_green_p : NamedImage::mb_jam_n_green;
        return pressed ? NamedImage::mb_jam_green_p : NamedImage::mb_jam_green;
    case 4:
        return pressed ? NamedImage::mb_jam_disabled_p : NamedImage::mb_jam_disabled;
    default:
        if (numbered)
            return pressed ? NamedImage::mb_jam_n_red_p : NamedImage::mb_jam_n_red;
        return pressed ? NamedImage::mb_jam_red_p : NamedImage::mb_jam_red;
    }
}

const ImageKey& JamsButton::normalImage() const
{
    return servicebuttons::picture(picture(false));
}

const ImageKey& JamsButton::pressedImage() const
{
    return servicebuttons::picture(picture(true));
}

os::String JamsButton::caption() const
{
    const int32_t level = trafficLevel();
    // Level 0 leaves the caption empty rather than showing a zero.
    return level ? os::String::format(u"%d", level) : os::String();
}

void JamsButton::activate()
{
    // A tap that reaches a hidden button is dropped, so no menu opens for a control that is not on
    // screen.
    if (!isHidden())
        m_host.showJamsMenu();
}

// With no detail the title goes out as a plain hint. Otherwise a panel is built from the inside
// out: the title is measured first, the detail is fitted to the title's width, both go into a grid
// and the grid into a margin panel. Both forms point at the button's centre.
void JamsButton::showInfo(const os::String& title, const os::String& detail)
{
    const gfx::Point at = servicebuttons::centreOf(*this);
    if (detail.isEmpty()) {
        m_host.showHint(at.x, at.y, title);
        return;
    }
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    const int32_t u = style ? style->pixelScale() : 1;
    SkinBox box;
    // The balloon picture's box is read only for its colour, which both labels use for their text,
    // so a size of 1 by 1 is enough.
    imageKeyBox(cache(), box, servicebuttons::picture(NamedImage::np_balloon_body), ImageSize{1, 1});
    const uint32_t colour = box.colours[0].corner;

    auto* panel = new ui::MarginPanel(nullptr, 0, 4 * u, 4 * u, 4 * u);
    auto* grid = new ui::GridLayout(nullptr, 2 * u, 2 * u, 0);
    auto* titleLabel = new ui::Label(nullptr, cache(), title, servicebuttons::fontLineHeight(6), ui::Align::Left, 6, colour, false,
                                     nullptr, false);
    // Sized to its text: on one line, wrapped only past three quarters of the screen (a
    // label of no width wraps at every word, and the detail then at every few letters).
    os::ScreenSize screen{0, 0};
    if (os::Application* application = os::Application::instance())
        application->screenSize(screen);
    // At pixel scale 1 a screen 800 wide allows 600 - 8 = 592, and one 40 wide is raised from 22
    // to the floor of 40. With no application or no known width the limit is so large that
    // ordinary titles stay on one line.
    const int32_t widest = screen.width > 0 ? std::max<int32_t>(int32_t(int64_t(screen.width) * 3 / 4) - 8 * u, 40 * u)
                                            : (1 << 20);
    // The limit has to be set before layout(), which then fits the label to its text within it.
    titleLabel->setBounds(titleLabel->origin(), ui::ControlSize{widest, titleLabel->height()});
    titleLabel->setAutoWidth(true);
    titleLabel->setAutoHeight(true);
    titleLabel->layout();
    auto* detailLabel = new ui::Label(nullptr, cache(), detail, servicebuttons::fontLineHeight(4), ui::Align::Left, 4, colour, false,
                                      nullptr, false);
    // The detail starts from the title's finished size and may grow only in height, so it wraps at
    // the title's width. This needs the title's layout() to have run.
    detailLabel->setBounds(detailLabel->origin(), titleLabel->size());
    detailLabel->setAutoHeight(true);
    detailLabel->layout();
    ui::GridLayout::addChild(grid, titleLabel, 0, 0, 1, 1, false);
    ui::GridLayout::addChild(grid, detailLabel, 0, 1, 1, 1, false);
    ui::Control::addChild(panel, grid);
    // The panel is laid out before it is handed over, after both labels are in the grid, so that
    // its size takes in their final sizes.
    panel->layout();
    m_host.showMessageBalloon(at.x, at.y, panel, nullptr);
}

// The update button.

UpdateButton::UpdateButton(Control* parent, ImageCache& cache, Settings& settings, MapButtonHost& host)
    : MapControl(parent, cache, settings, servicebuttons::picture(NamedImage::mb_kestrun_update_idle),
                 servicebuttons::picture(NamedImage::mb_kestrun_update_idle_p))
    , m_host(host)
{
}

UpdateButton::~UpdateButton() = default;

// Sources are asked in order of urgency: an update waiting to install wins over a running task,
// and a task over products that merely have updates. A task whose numbers match no case falls
// through to the product count.
int32_t UpdateButton::state() const
{
    MapButtonServices& services = m_host.buttonServices();
    if (services.updateWaitingToInstall())
        return 3;
    int32_t progress = 0, reason = 0;
    if (services.currentUpdateTask(progress, reason)) {
        switch (progress) {
        case 0:
        case 1:
        case 2:
            return 1;
        case 5:
            return 3;
        case 4:
            // With progress 4 the reason decides: 1 is paused and 2 to 4 are errors. A reason of 7
            // leaves the switch, and the button then shows state 5 if products have updates,
            // otherwise 0.
            if (reason == 1)
                return 2;
            if (reason >= 2 && reason <= 4)
                return 4;
            break;
        default:
            break;
        }
    }
    return services.productsWithUpdates() > 0 ? 5 : 0;
}

NamedImage UpdateButton::picture(bool pressed) const
{
    switch (state()) {
    case 1:
        return pressed ? NamedImage::mb_kestrun_update_running_p : NamedImage::mb_kestrun_update_running;
    case 2:
        return pressed ? NamedImage::mb_kestrun_update_paused_p : NamedImage::mb_kestrun_update_paused;
    case 3:
        return pressed ? NamedImage::mb_kestrun_update_install_p : NamedImage::mb_kestrun_update_install;
    case 4:
        return pressed ? NamedImage::mb_kestrun_update_error_p : NamedImage::mb_kestrun_update_error;
    case 5:
        return pressed ? NamedImage::mb_kestrun_update_found_p : NamedImage::mb_kestrun_update_found;
    default:
        return pressed ? NamedImage::mb_kestrun_update_idle_p : NamedImage::mb_kestrun_update_idle;
    }
}

const ImageKey& UpdateButton::normalImage() const
{
    return servicebuttons::picture(picture(false));
}

const ImageKey& UpdateButton::pressedImage() const
{
    return servicebuttons::picture(picture(true));
}

void UpdateButton::activate()
{
    // The state is read once, so the test below and the menu work from the same value even if the
    // service moves on meanwhile.
    const int32_t current = state();
    // Found updates without the content atlas get only a hint that names the menu to open; every
    // other case opens the update menu, which is told the state.
    if (current == 5 && !m_host.buttonServices().usesContentAtlas()) {
        showHint(os::Translator::instance().translate(u"Updates available. Go to the \"My kestrun\" menu for details."));
        return;
    }
    m_host.showUpdateMenu(current);
}

void UpdateButton::showHint(const os::String& text)
{
    const gfx::Point at = servicebuttons::centreOf(*this);
    m_host.showHint(at.x, at.y, text);
}

// The messages button.

MessagesButton::MessagesButton(Control* parent, ImageCache& cache, Settings& settings, MapButtonHost& host)
    : MapButton(parent, cache, settings, servicebuttons::picture(NamedImage::mb_sms_none),
                servicebuttons::picture(NamedImage::mb_sms_none_p),
                servicebuttons::picture(NamedImage::mb_sms_none), os::String(), servicebuttons::noCommand, font)
    , m_host(host)
{
}

MessagesButton::~MessagesButton() = default;

int32_t MessagesButton::state() const
{
    // Uses the same test as countText, above 0, so the unread picture and a visible count go
    // together.
    return m_host.buttonServices().unreadTalks() > 0 ? 1 : 0;
}

const ImageKey& MessagesButton::normalImage() const
{
    return servicebuttons::picture(state() == 1 ? NamedImage::mb_sms : NamedImage::mb_sms_none);
}

const ImageKey& MessagesButton::pressedImage() const
{
    return servicebuttons::picture(state() == 1 ? NamedImage::mb_sms_p : NamedImage::mb_sms_none_p);
}

os::String MessagesButton::caption() const
{
    return servicebuttons::countText(m_host.buttonServices().unreadTalks());
}

// Opens the list directly through the services, with no menu from the host in between.
void MessagesButton::activate()
{
    m_host.buttonServices().openTalkList();
}

// The friends button.

FriendsButton::FriendsButton(Control* parent, ImageCache& cache, Settings& settings, MapButtonHost& host)
    : MapButton(parent, cache, settings, servicebuttons::picture(NamedImage::mb_friends_off),
                servicebuttons::picture(NamedImage::mb_friends_off_p),
                servicebuttons::picture(NamedImage::mb_friends_off), os::String(), servicebuttons::noCommand, font)
    , m_host(host)
{
}

FriendsButton::~FriendsButton() = default;

// The user's setting is checked before the service, so a switched-off service reads as 0 whatever
// it reports. Trouble comes before news: with three news items pending and a friendsState() other
// than 1 the result is 3, not 2.
int32_t FriendsButton::state() const
{
    if (!settings().FriendsServiceEnabled.get())
        return 0;
    MapButtonServices& services = m_host.buttonServices();
    if (services.friendsState() != 1)
        return 3;
    return services.pendingFriendNews() > 0 ? 2 : 1;
}

NamedImage FriendsButton::picture(bool pressed) const
{
    switch (state()) {
    case 1:
        return pressed ? NamedImage::mb_friends_on_p : NamedImage::mb_friends_on;
    case 2:
        return pressed ? NamedImage::mb_friends_having_news_p : NamedImage::mb_friends_having_news;
    case 3:
        return pressed ? NamedImage::mb_friends_having_troubles_p : NamedImage::mb_friends_having_troubles;
    default:
        return pressed ? NamedImage::mb_friends_off_p : NamedImage::mb_friends_off;
    }
}

const ImageKey& FriendsButton::normalImage() const
{
    return servicebuttons::picture(picture(false));
}

const ImageKey& FriendsButton::pressedImage() const
{
    return servicebuttons::picture(picture(true));
}

os::String FriendsButton::caption() const
{
    return servicebuttons::countText(m_host.buttonServices().pendingFriendNews());
}

void FriendsButton::activate()
{
    // As with the jams button, a tap on a hidden button is ignored.
    if (!isHidden())
        m_host.showFriendsMenu();
}
