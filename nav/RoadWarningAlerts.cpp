/*
 * Picks the road warnings that matter to the moving car, shows them in turn and announces them by
 * voice or signal. Each update first handles the speed limit of the current road, the rotation of
 * the shown alert and at most one sound; the database is queried again only after enough metres or
 * when forced. Three lists share the work: m_pending remembers warnings already taken up, m_sound
 * those still to be announced, m_visual those to rotate through. An announced warning leaves
 * m_sound but stays in m_pending, so it is not repeated. Drawing uses a separate cache of the map
 * area.
 */
#include "nav/RoadWarningAlerts.h"

#include "gfx/Canvas.h"
#include "render/painter/DirectionArrows.h"
#include "render/painter/MapPainter.h"
#include "skin/SkinPackage.h"
#include "skin/images/ImageCache.h"
#include "skin/images/ImageNameRegistry.h"
#include "ui/settings/Settings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// index is written only when the result is true; callers leave it uninitialised and must test the
// result first.
bool AlertList::find(const RoadWarning& warning, int32_t& index) const
{
    for (size_t i = 0; i < m_warnings.size(); ++i) {
        if (RoadWarning::equals(m_warnings[i], warning)) {
            index = int32_t(i);
            return true;
        }
    }
    return false;
}

void AlertList::addUnique(const RoadWarning& warning)
{
    int32_t index;
    if (find(warning, index))
        return;
    m_warnings.push_back(warning);
    // The refresh runs only for a warning that was really added, so adding a known one again costs
    // no redraw.
    if (m_refresh)
        m_refresh();
}

bool AlertList::remove(const RoadWarning& warning)
{
    int32_t index;
    if (!find(warning, index))
        return false;
    m_warnings.erase(m_warnings.begin() + index);
    return true;
}

void AlertList::removeKeepingCurrent(const RoadWarning& warning)
{
    // The current index moves only when it falls off the end: with three warnings and current 2, a
    // removal makes it 1. Removing the last warning gives -1, which means no alert is shown.
    if (remove(warning) && m_current >= int32_t(m_warnings.size()))
        m_current = int32_t(m_warnings.size()) - 1;
}

void AlertList::clear()
{
    // Taken before the index is reset, since the screen needs a redraw only if an alert was
    // showing.
    const bool shown = m_current >= 0;
    m_warnings.clear();
    m_current = -1;
    if (shown && m_refresh)
        m_refresh();
}

int32_t WarningThresholds::visualFor(const RoadWarning& warning) const
{
    return warning.kind == 11 ? limitsVisual : warnsVisual;
}

int32_t WarningThresholds::soundFor(const RoadWarning& warning) const
{
    return warning.kind == 11 ? limitsSound : warnsSound;
}

bool warningQualifies(const RoadWarning& warning, int32_t threshold, float speed)
{
    if (threshold == WarningThresholds::off)
        return false;
    // The threshold is a margin over the warning's speed in km/h: a warning for 60 with threshold
    // 10 qualifies from 70 on. The off and always values are handled before the sum, so they never
    // act as margins.
    return threshold == WarningThresholds::always || speed >= float(warning.speed + threshold);
}

// Returns the wtype of the voice message. Kinds 0 to 3 share one code, as do 4 and 11, and 0 means
// the kind has no spoken form, on which voice gives up.
int32_t warningVoiceCode(int32_t kind)
{
    switch (kind) {
    case 0:
    case 1:
    case 2:
    case 3: return 1;
    case 4:
    case 11: return 2;
    case 5: return 4;
    case 6: return 8;
    case 7: return 16;
    case 8: return 32;
    case 9: return 64;
    case 10: return 256;
    default: return 0;
    }
}

bool warningVoiceHasDistance(int32_t kind)
{
    return kind >= 0 && kind <= 10;
}

bool warningVoiceHasSpeed(int32_t kind)
{
    return (kind >= 0 && kind <= 4) || kind == 11;
}

WarningThresholds warningThresholds(Settings& settings)
{
    WarningThresholds t;
    // The visual settings are switches that turn alerts on, the sound settings are mutes that turn
    // them off, hence the opposite order of the two branches. The settings are read on each call,
    // so a change takes effect at the next check.
    t.warnsVisual = settings.WarnsVisualAlert.get() ? settings.WarnsVisualBroadcast.get() : WarningThresholds::off;
    t.warnsSound = settings.WarnsSoundMute.get() ? WarningThresholds::off : settings.WarnsSoundBroadcast.get();
    t.limitsVisual =
        settings.SpeedLimitsVisualAlert.get() ? settings.SpeedLimitsVisualBroadcast.get() : WarningThresholds::off;
    t.limitsSound =
        settings.SpeedLimitsSoundMute.get() ? WarningThresholds::off : settings.SpeedLimitsSoundBroadcast.get();
    return t;
}

// WarningVoiceRequest

WarningVoiceRequest::WarningVoiceRequest()
    : VoiceEventSource(roadWarningKind, 3, VoiceMessage::warning)
{
}

// Returns a new request that the caller owns, or null for a kind without a voice code. Distance
// and speed are left at 0 where the kind does not speak them.
WarningVoiceRequest* WarningVoiceRequest::voice(const RoadWarning& warning, int32_t metres)
{
    const int32_t code = warningVoiceCode(warning.kind);
    if (code == 0)
        return nullptr;
    auto* request = new WarningVoiceRequest;
    request->code = code;
    request->distance = warningVoiceHasDistance(warning.kind) ? metres : 0;
    request->speed = warningVoiceHasSpeed(warning.kind) ? warning.speed : 0;
    return request;
}

WarningVoiceRequest* WarningVoiceRequest::signal()
{
    auto* request = new WarningVoiceRequest;
    request->code = signalCode;
    return request;
}

VoiceMessage WarningVoiceRequest::message() const
{
    VoiceMessage m;
    m.msg = VoiceMessage::warning;
    m.type = uint32_t(form);
    m.then = VoiceMessage::thenNo;
    m.wtype = uint32_t(code);
    m.dist = distance;
    m.speed = speed;
    return m;
}

VoiceEvent* WarningVoiceRequest::buildEvents(VoiceRules& rules)
{
    // The signal is a single sample and needs no voice pack; a spoken message without one yields
    // null.
    if (isSignal()) {
        const os::String name(signalSample);
        return new VoiceEvent(name, kind, rules.sampleDuration(name));
    }
    return rules.hasVoicePack() ? rules.messageEvents(message(), kind) : nullptr;
}

// RoadWarningAlerts

namespace {

constexpr int32_t lastCameraKind = 4;
constexpr uint32_t greenArrow = 0xFF00FF00;
constexpr uint32_t redArrow = 0xFFFF0000;
constexpr uint32_t maxDrawnLevel = 9;

bool isLimit(const RoadWarning& warning)
{
    return warning.kind == RoadWarningAlerts::speedLimitKind;
}

int32_t indexOf(const std::vector<RoadWarning>& list, const RoadWarning& warning)
{
    for (size_t i = 0; i < list.size(); ++i) {
        if (RoadWarning::equals(list[i], warning))
            return int32_t(i);
    }
    return -1;
}

void eraseFirst(std::vector<RoadWarning>& list, const RoadWarning& warning)
{
    // The lists hold copies, so a warning is looked up by RoadWarning::equals, and one that is
    // absent is ignored.
    const int32_t i = indexOf(list, warning);
    if (i >= 0)
        list.erase(list.begin() + i);
}

ImageKey warningKey(bool notification, int32_t slotKind, int32_t speed, bool withSpeed)
{
    // Kind 4 at 60 gives "n_warn_4_60.png" for the panel with its speed, and "warn_4.png" for the
    // map without it. The longest name with two full 32-bit numbers still fits the 48 characters.
    char name[48];
    if (withSpeed)
        std::snprintf(name, sizeof(name), "%swarn_%d_%d.png", notification ? "n_" : "", slotKind, speed);
    else
        std::snprintf(name, sizeof(name), "%swarn_%d.png", notification ? "n_" : "", slotKind);
    os::Char wide[48] = {};
    for (size_t i = 0; name[i] && i + 1 < sizeof(wide) / sizeof(wide[0]); ++i)
        wide[i] = os::Char(uint8_t(name[i]));
    const int32_t slot = warningImageIndex(notification, slotKind, withSpeed ? speed : 0);
    ImageKey key;
    // A negative slot from warningImageIndex falls back to the first image slot, so the unsigned
    // sum cannot wrap below the base.
    ImageKey::initNamed(key, wide, warningImageBase + uint32_t(std::max(slot, 0)), 0);
    return key;
}

// The rectangle grown by its own width on both sides and its own height above and below.
gfx::Rect tripledRect(const gfx::Rect& r)
{
    // Width and height are taken in 64 bits because the span of two 32-bit coordinates can
    // overflow. A side of 100 .. 200 becomes 0 .. 300, and results past the int32 range stop at
    // its ends.
    const int64_t w = int64_t(r.maxX) - r.minX;
    const int64_t h = int64_t(r.maxY) - r.minY;
    auto clamp = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    return gfx::Rect{clamp(r.minX - w), clamp(r.minY - h), clamp(r.maxX + w), clamp(r.maxY + h)};
}

}  // namespace

RoadWarningAlerts::RoadWarningAlerts(RoadWarningAlertEnvironment& environment, Settings& settings)
    : m_environment(environment)
    , m_settings(settings)
    , m_visual([this] { m_environment.refreshMapScreen(); })
{
    m_drawArea.setEmpty();
}

ImageKey RoadWarningAlerts::mapIconKey(const RoadWarning& warning)
{
    const bool withSpeed = warning.kind == 4 || isLimit(warning);
    return warningKey(false, warning.kind, warning.speed, withSpeed);
}

ImageKey RoadWarningAlerts::panelIconKey(const RoadWarning& warning)
{
    // The panel draws kinds 0 to 3 with the kind 4 picture and kind 4 with the speed limit
    // picture, both with the speed. A kind 2 warning for 60 therefore uses "n_warn_4_60.png"; its
    // own picture comes from currentAlertSmallIcon.
    if (warning.kind >= 0 && warning.kind <= 3)
        return warningKey(true, 4, warning.speed, true);
    if (warning.kind == 4 || isLimit(warning))
        return warningKey(true, speedLimitKind, warning.speed, true);
    return warningKey(true, warning.kind, 0, false);
}

void RoadWarningAlerts::reset()
{
    m_queryPoint = {};
    m_currentPoint = {};
    // With a query distance of 0 the next update that reaches the look-ahead queries at once,
    // wherever the car is.
    m_queryDistance = 0.0f;
    m_pending.clear();
    m_sound.clear();
    m_visual.clear();
}

bool RoadWarningAlerts::isApproached(const RoadWarning& warning) const
{
    return RoadWarning::isAhead(warning, m_currentPoint, m_course);
}

// Call it for each position. Rotation and sound run before m_currentPoint is replaced, so they
// test the new course against the point stored by an earlier update. Without a position nothing
// changes at all.
void RoadWarningAlerts::update(RoadWarningRouteObserver& context)
{
    gfx::Point point;
    float course = 0.0f;
    float speed = 0.0f;
    bool speedValid = false;
    bool courseValid = false;
    if (!m_environment.estimatePosition(point, course, speed, speedValid, courseValid))
        return;
    if (m_environment.fixRegained())
        reset();
    // A negative course tells isAhead that there is no heading, so it leaves out the cone around
    // it.
    m_course = courseValid ? course : -1.0f;
    if (speedValid)
        updateRoadSpeedLimit(speed);
    rotateVisualAlert(speedValid ? speed : 0.0f);
    playDueSoundAlerts(speedValid ? speed : 0.0f);

    // The speed limit, rotation and sound above also run for a slow or standing car; the
    // look-ahead needs a course and, if the speed is known, at least minimumSpeed.
    if (!courseValid || (speedValid && speed < minimumSpeed))
        return;
    if (!speedValid)
        speed = assumedSpeed;
    m_currentPoint = point;
    // The car must have moved m_queryDistance metres from the last query point, unless the route
    // observer forces a new look.
    if (mapDistanceBetween(m_queryPoint, m_currentPoint) < m_queryDistance && !context.forced())
        return;
    context.clearForce();

    m_queryPoint = m_currentPoint;
    // The metres of one minute at this speed.
    m_queryDistance = speed * 60.0f / 3.6f;
    RoadWarningList found;
    RoadWarningDatabase* db = m_environment.database();
    if (!db)
        return;
    db->findNear(m_queryPoint, m_queryDistance, found);
    // Warnings off the route are dropped only when both a map and route objects are there;
    // otherwise the whole neighbourhood is kept.
    if (Map* atlas = m_environment.atlas()) {
        if (route::IteratorPtr<route::RoadObjects> objects = m_environment.routeRoadObjects())
            RoadWarningDatabase::keepNearRoute(found, std::move(objects), atlas);
    }

    const WarningThresholds thresholds = warningThresholds(m_settings);
    const bool anyOn = thresholds.warnsSound != WarningThresholds::off || thresholds.warnsVisual != WarningThresholds::off;
    float nearest = -1.0f;
    for (const RoadWarning& w : found.warnings) {
        // Speed limits come from the road being driven, through updateRoadSpeedLimit, not from the
        // database.
        if (isLimit(w))
            continue;
        const int32_t i = indexOf(m_pending, w);
        if (anyOn && RoadWarning::isAhead(w, m_queryPoint, m_course)) {
            m_visual.addUnique(w);
            // Only a warning not yet pending is queued for sound. One that was already announced
            // is still pending here and stays silent until it has left the approach.
            if (i == -1) {
                m_pending.push_back(w);
                m_sound.push_back(w);
            }
            continue;
        }
        // The warning is no longer ahead, or both warning alerts are off. Dropping it from every
        // list lets it alert afresh on a later approach.
        m_visual.removeKeepingCurrent(w);
        eraseFirst(m_sound, w);
        const float d = RoadWarning::distanceToAlertZone(w, m_queryPoint);
        if (i != -1 && d > 0.0f)
            m_pending.erase(m_pending.begin() + i);
        // The next look-ahead comes when the nearest warning not yet approached may be.
        if (nearest < 0.0f || d < nearest) {
            // A warning 1400 m away with an alert distance of 1000 m gives d = 400, so the next
            // query comes after 400 m instead of a full minute's drive.
            nearest = d;
            m_queryDistance = d;
        }
    }
}

void RoadWarningAlerts::updateRoadSpeedLimit(float speed)
{
    // Expiry has to come before the pending test further down: a limit that has just expired is
    // queued again in the same call, which arms its sound for the next time the car speeds up.
    expireSpeedLimitAlerts(speed, false);
    const WarningThresholds thresholds = warningThresholds(m_settings);
    if ((thresholds.limitsVisual == WarningThresholds::off && thresholds.limitsSound == WarningThresholds::off) ||
        !m_environment.atlas())
        return;
    int32_t limit = 0;
    if (!m_environment.currentRoadLimit(limit)) {
        expireSpeedLimitAlerts(0.0f, true);
        return;
    }
    // A changed limit ends the old alert whatever the speed, so that two limits do not stand side
    // by side.
    if (float(limit) != m_lastRoadLimit) {
        expireSpeedLimitAlerts(0.0f, true);
        m_lastRoadLimit = float(limit);
    }
    if (limit == 0)
        return;
    // A limit has no place on the map, so its position stays 0, 0 and the speed alone tells one
    // limit from another.
    const RoadWarning w{speedLimitKind, 0, 0, limit, 0, 0};
    if (indexOf(m_pending, w) >= 0)
        return;
    m_pending.push_back(w);
    m_visual.addUnique(w);
    m_sound.push_back(w);
}

void RoadWarningAlerts::expireSpeedLimitAlerts(float speed, bool force)
{
    const WarningThresholds thresholds = warningThresholds(m_settings);
    // Off ends the alert; "always" lasts while the road's limit does; a threshold ends it
    // once the speed has fallen that far below the limit.
    auto done = [&](int32_t t, const RoadWarning& w) {
        if (force || t == WarningThresholds::off)
            return true;
        // With a limit of 50 and a threshold of 10 the alert starts at 60 but ends only below 40,
        // so a speed wavering around 60 does not set it off over and over.
        return t != WarningThresholds::always && speed + float(std::max(t, 0)) < float(w.speed);
    };
    // Runs backwards so that an erase does not shift the entries still to be visited.
    for (size_t k = m_pending.size(); k-- > 0;) {
        const RoadWarning w = m_pending[k];
        if (!isLimit(w))
            continue;
        const bool visualDone = done(thresholds.limitsVisual, w);
        const bool soundDone = done(thresholds.limitsSound, w);
        if (visualDone)
            m_visual.removeKeepingCurrent(w);
        if (soundDone)
            eraseFirst(m_sound, w);
        // Sound and visual may end at different speeds; the limit stays pending until both have,
        // and is not queued again before that.
        if (visualDone && soundDone)
            m_pending.erase(m_pending.begin() + int64_t(k));
    }
}

// The list must not be empty, as the index is taken modulo its size. The search starts after the
// current alert and ends with it: with three warnings and current 2 it tries 0, 1, 2. A lone
// qualifying alert therefore stays current, and none at all sets -1.
bool RoadWarningAlerts::stepVisualAlert(const WarningThresholds& thresholds, float speed)
{
    const std::vector<RoadWarning>& list = m_visual.warnings();
    const auto n = int32_t(list.size());
    const int32_t start = (m_visual.current() + 1) % n;
    for (int32_t k = 0; k < n; ++k) {
        const int32_t i = (start + k) % n;
        const RoadWarning& w = list[size_t(i)];
        if (isApproached(w) && warningQualifies(w, thresholds.visualFor(w), speed)) {
            m_visual.setCurrent(i);
            return true;
        }
    }
    m_visual.setCurrent(-1);
    return false;
}

bool RoadWarningAlerts::anyCameraQualifies(const WarningThresholds& thresholds, float speed) const
{
    for (const RoadWarning& w : m_visual.warnings()) {
        if (w.kind >= 0 && w.kind <= lastCameraKind && isApproached(w) &&
            warningQualifies(w, thresholds.warnsVisual, speed))
            return true;
    }
    return false;
}

void RoadWarningAlerts::rotateVisualAlert(float speed)
{
    const uint32_t now = m_environment.tickCount();
    // The unsigned difference stays right when the tick counter wraps past zero.
    if (now - m_visual.lastRotation() < rotationPeriod)
        return;
    m_visual.setLastRotation(now);
    const WarningThresholds thresholds = warningThresholds(m_settings);
    if (m_visual.warnings().empty() ||
        (thresholds.warnsVisual == WarningThresholds::off && thresholds.limitsVisual == WarningThresholds::off)) {
        m_visual.setCurrent(-1);
        return;
    }
    // Cameras go before the speed limit.
    if (stepVisualAlert(thresholds, speed) && isLimit(*currentAlert()) && anyCameraQualifies(thresholds, speed))
        stepVisualAlert(thresholds, speed);
    if (m_visual.current() >= 0)
        m_environment.refreshMapScreen();
}

void RoadWarningAlerts::playDueSoundAlerts(float speed)
{
    const WarningThresholds thresholds = warningThresholds(m_settings);
    if (thresholds.warnsSound == WarningThresholds::off && thresholds.limitsSound == WarningThresholds::off)
        return;
    const RoadWarning* chosen = nullptr;
    int64_t chosenDistance = 0;
    for (const RoadWarning& w : m_sound) {
        if (!isApproached(w) || !warningQualifies(w, thresholds.soundFor(w), speed))
            continue;
        // A speed limit wins at once over the others; among those the nearest to the last query
        // point is taken. What is not chosen stays queued for later updates.
        if (isLimit(w)) {
            chosen = &w;
            break;
        }
        const auto d = int64_t(mapDistanceBetween(m_queryPoint, w.point()));
        if (!chosen || d < chosenDistance) {
            chosen = &w;
            chosenDistance = d;
        }
    }
    if (!chosen)
        return;
    // chosen points into m_sound, so the warning is copied before the erase shifts the elements.
    // It leaves the queue even if announceWarning ends up saying nothing.
    const RoadWarning w = *chosen;
    announceWarning(w);
    eraseFirst(m_sound, w);
}

int32_t RoadWarningAlerts::distanceTravelledDuring(uint32_t milliseconds)
{
    const float v = m_environment.recentSpeed();
    if (v <= minimumSpeed)
        return 0;
    // Only the speed above minimumSpeed counts: 36 km/h over it for 3000 ms gives 30 m, rounded
    // down.
    return int32_t(std::floor((v - minimumSpeed) / 3.6f * float(milliseconds) / 1000.0f));
}

void RoadWarningAlerts::announceWarning(const RoadWarning& w)
{
    const bool limit = isLimit(w);
    if (limit ? m_settings.SpeedLimitsSoundMute.get() : m_settings.WarnsSoundMute.get()) {
        m_environment.removeQueuedVoice(VoiceEventSource::roadWarningKind);
        return;
    }
    // For a speed limit this number means nothing, as its point is 0, 0; the limit branch below is
    // taken before dist is compared.
    const auto dist = int32_t(mapDistanceBetween(m_queryPoint, w.point()));
    const int32_t soundType = limit ? m_settings.SpeedLimitsSoundType.get() : m_settings.WarnsSoundType.get();
    // Another sound type comes only from an edited settings file: nothing is said.
    os::OwnedPtr<WarningVoiceRequest> request;
    if (soundType == 0)
        request = os::OwnedPtr<WarningVoiceRequest>(WarningVoiceRequest::voice(w, dist));
    else if (soundType == 1)
        request = os::OwnedPtr<WarningVoiceRequest>(WarningVoiceRequest::signal());
    if (!request)
        return;
    // The metres driven while the message is spoken decide its form. With 800 m to go and 60 m
    // driven the normal form says 740; if the car would reach the point before the message ends,
    // the short form is used.
    const int32_t travelled = distanceTravelledDuring(m_environment.speakingTime(*request));
    if (limit) {
        request->form = WarningVoiceRequest::additionalForm;
    } else if (travelled >= dist) {
        request->form = WarningVoiceRequest::shortForm;
    } else {
        request->form = WarningVoiceRequest::normalForm;
        if (!request->isSignal())
            request->distance = dist - travelled;
    }
    // release gives up ownership, so the request must not be touched after this call.
    m_environment.fireVoice(request.release());
}

// The pointer leads into the alert list and holds only until that list changes. Null means no
// alert is shown.
const RoadWarning* RoadWarningAlerts::currentAlert() const
{
    const int32_t i = m_visual.current();
    if (i < 0 || i >= int32_t(m_visual.warnings().size()))
        return nullptr;
    return &m_visual.warnings()[size_t(i)];
}

bool RoadWarningAlerts::currentAlertIsCamera() const
{
    // Every alert that is not a speed limit counts here, so kinds above 4 do too, unlike in
    // anyCameraQualifies.
    const RoadWarning* w = currentAlert();
    return w && !isLimit(*w);
}

bool RoadWarningAlerts::currentAlertDistance(int32_t& metres) const
{
    if (!currentAlertIsCamera())
        return false;
    // Measured from the current point rather than the query point, so it keeps falling between two
    // queries.
    metres = int32_t(mapDistanceBetween(m_currentPoint, currentAlert()->point()));
    return true;
}

bool RoadWarningAlerts::currentAlertMuted() const
{
    const RoadWarning* w = currentAlert();
    // The condition groups as (w && isLimit(*w)), so without an alert the answer is the mute of
    // the warnings.
    return w && isLimit(*w) ? m_settings.SpeedLimitsSoundMute.get() : m_settings.WarnsSoundMute.get();
}

bool RoadWarningAlerts::currentAlertPanelIcon(ImageKey& key) const
{
    const RoadWarning* w = currentAlert();
    if (!w)
        return false;
    key = panelIconKey(*w);
    return true;
}

bool RoadWarningAlerts::currentAlertSmallIcon(ImageKey& key) const
{
    if (!currentAlertIsCamera())
        return false;
    const RoadWarning& w = *currentAlert();
    if (w.kind < 0 || w.kind > 3)
        return false;
    key = warningKey(false, w.kind, 0, false);
    return true;
}

void RoadWarningAlerts::drawIcon(render::MapPainter& painter, const RoadWarning& warning)
{
    ImageCache* cache = m_environment.imageCache();
    os::Canvas* canvas = painter.canvas();
    if (!cache || !canvas || isLimit(warning))
        return;
    ImageRef picture = cache->get(mapIconKey(warning));
    if (!picture)
        return;
    const os::Canvas& image = picture->canvas;
    const gfx::Point at = painter.mapView().mapToScreen(warning.point());
    // The bottom centre of the picture sits on the point: a 32 by 40 image at 100, 100 is drawn
    // from 84, 60.
    image.bitmap().drawTo(*canvas, {at.x - image.width() / 2, at.y - image.height()}, 255, true);
}

void RoadWarningAlerts::drawDirection(render::MapPainter& painter, const RoadWarning& warning, uint32_t colour)
{
    os::Canvas* canvas = painter.canvas();
    if (!canvas || isLimit(warning) || warning.directionKind >= 2)
        return;
    const int32_t scale = std::max<int32_t>(painter.settings().uiScale, 1);
    const MapView& view = painter.mapView();
    const int32_t length = view.pixelsToMapUnits(28 * scale);
    // The compass angle (north 0, clockwise) turned a quarter back: the plane angle of the
    // arrow, clockwise from east, for a map whose y grows northwards.
    int32_t degrees = warning.direction - 90;
    if (degrees > 180)
        degrees -= 360;
    const double radians = degrees * 3.1415927 / 180.0;
    const auto dx = int32_t(std::floor(length * std::cos(radians) + 0.5));
    const auto dy = int32_t(std::floor(length * std::sin(radians) + 0.5));
    const gfx::Point from = warning.point();
    gfx::Point line[2] = {from, {int32_t(int64_t(from.x) + dx), int32_t(int64_t(from.y) - dy)}};
    render::drawDirectionArrows(view, *canvas, line, 2, colour, 0, 8 * scale, -8 * scale, 0, false, false);
    // A warning for both directions gets a second arrow with both offsets negated.
    if (warning.directionKind == 1) {
        line[1] = {int32_t(int64_t(from.x) - dx), int32_t(int64_t(from.y) + dy)};
        render::drawDirectionArrows(view, *canvas, line, 2, colour, 0, 8 * scale, -8 * scale, 0, false, false);
    }
}

void RoadWarningAlerts::draw(render::MapPainter& painter)
{
    if (uint32_t(std::max(painter.mapView().level, 0)) > maxDrawnLevel)
        return;
    const gfx::Rect area = tripledRect(painter.visibleRect());
    // The cached warnings serve for as long as the area queried last covers the one wanted now.
    if (!gfx::Rect::containsRect(m_drawArea, area)) {
        m_drawArea = area;
        m_drawCache.clear();
        if (RoadWarningDatabase* db = m_environment.database())
            db->findInRect(m_drawArea, m_drawCache);
    }
    for (const RoadWarning& w : m_drawCache) {
        if (!painter.isPointVisible(w.point()))
            continue;
        drawIcon(painter, w);
        drawDirection(painter, w, greenArrow);
    }
    // Drawn last, so the red arrow of an active warning lies over the green one at the same point.
    for (const RoadWarning& w : m_visual.warnings())
        drawDirection(painter, w, redArrow);
}

void updateRoadWarningAlerts(RoadWarningAlerts& alerts, RoadWarningRouteObserver& context)
{
    alerts.update(context);
}

void drawRoadWarnings(RoadWarningAlerts& alerts, render::MapPainter& painter)
{
    alerts.draw(painter);
}
