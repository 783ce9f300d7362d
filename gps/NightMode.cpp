/*
 * Turns the night mode setting into the skin variant on display. Fixed modes select their variant
 * directly, while automatic mode asks first about the road kind, then about the latest fix, and
 * compares the fix time with sunrise and sunset. Every path ends in one selection routine, which
 * refreshes pictures, listeners and screen only on a real change. The automatic choice is made
 * only when applyNightMode is called, so it has to be called again as the position and time move
 * on.
 */
#include "gps/NightMode.h"

#include "gps/SunTimes.h"
#include "os/sys/ApplicationLink.h"
#include "skin/SkinStyle.h"
#include "skin/images/ImageCache.h"
#include "ui/Application.h"
#include "ui/settings/Settings.h"

#include <cmath>

NightModeSources::~NightModeSources() = default;

NightModeSwitch::NightModeSwitch(NightModeSources& sources, SkinSource* skin, ImageCache* images,
                                 os::Application* application)
    : m_sources(sources)
    , m_skin(skin)
    , m_images(images)
    , m_application(application)
{
}

NightModeSwitch::~NightModeSwitch() = default;

int32_t NightModeSwitch::readMode()
{
    EnumSetting& setting = Settings::instance().NightMode;
    const int32_t mode = setting.get();
    if (mode >= dayMode && mode <= automaticMode)
        return mode;
    // 0 (never chosen) and anything a damaged file holds mean automatic, written back.
    setting.set(automaticMode);
    return automaticMode;
}

bool NightModeSwitch::setNightMode(int32_t mode)
{
    if (mode < dayMode || mode > automaticMode)
        mode = automaticMode;
    if (mode == m_current)
        return true;
    // The mode being left is kept because nextNightMode needs it to find the third mode of the
    // cycle.
    m_previous = m_current;
    m_current = mode;
    Settings::instance().NightMode.set(mode);
    return applyNightMode();
}

int32_t NightModeSwitch::nextNightMode(int32_t current, int32_t previous, bool nightShown)
{
    // From automatic the toggle goes to the opposite of what is shown, so the first press is
    // visible. With night shown the cycle runs automatic, day, night, automatic; with day shown it
    // runs automatic, night, day, automatic.
    switch (current) {
    case dayMode:
        return previous == nightMode ? automaticMode : nightMode;
    case nightMode:
        return previous == dayMode ? automaticMode : dayMode;
    case automaticMode:
        return nightShown ? dayMode : nightMode;
    default:
        return 0;
    }
}

int32_t NightModeSwitch::nextNightMode() const
{
    return nextNightMode(m_current, m_previous, nightShown());
}

bool NightModeSwitch::nightShown() const
{
    return SkinStyle::currentVariant() == 0;
}

bool NightModeSwitch::selectStyleVariant(bool night, bool holdOff)
{
    const uint8_t variant = night ? 0 : 1;
    if (!m_skin) {
        // Before the skin is read: the variant the first load takes.
        SkinStyle::setCurrentVariant(variant);
        return true;
    }
    uint8_t changed = 0;
    const bool result = SkinStyle::select(*m_skin, variant, holdOff, &changed);
    // Cached pictures belong to the old style, so they are dropped before listeners and the redraw
    // ask for new ones.
    if (changed) {
        if (m_images)
            m_images->clear();
        if (m_application)
            m_application->notifySkinListeners();
        os::requestRedraw(false);
    }
    return result;
}

bool NightModeSwitch::isUsableFix(const GpsFix& fix)
{
    if (!fix.has(GpsFix::TimeValid | GpsFix::PositionValid) || (fix.flags & GpsFix::Simulated))
        return false;
    return fix.quality != 1 && fix.quality != 2 && fix.quality != 4;
}

int32_t NightModeSwitch::sunStyle(const GpsFix& fix)
{
    const float rise = sunEventTime(fix.time, fix.longitude, fix.latitude, true);
    const float set = sunEventTime(fix.time, fix.longitude, fix.latitude, false);
    // Negated comparisons also catch a NaN, which would pass a plain "less or equal" test.
    if (!(rise > noSunEvent) || !(set > noSunEvent))
        return 0;
    os::DateTime midnight = fix.time;
    midnight.hour = 0;
    midnight.minute = 0;
    midnight.second = 0;
    midnight.milliseconds = 0;
    // Hours become whole seconds from midnight: 5.5 gives 19800, which is 05:30. A value below 0
    // or above 24 lands on the neighbouring date.
    const os::DateTime sunrise = midnight.addSeconds(int64_t(std::floor(double(rise) * 3600.0)));
    const os::DateTime sunset = midnight.addSeconds(int64_t(std::floor(double(set) * 3600.0)));
    const bool afterSunrise = os::DateTime::compare(fix.time, sunrise) >= 0;
    const bool afterSunset = os::DateTime::compare(fix.time, sunset) >= 0;
    // With sunrise at 05:00 and sunset at 19:00, day is the span between them, sunrise included
    // and sunset excluded.
    if (os::DateTime::compare(sunrise, sunset) < 0)
        return afterSunrise && !afterSunset ? dayMode : nightMode;
    // The day crosses midnight of the fix's date (UTC): night lies between sunset and sunrise.
    return afterSunset && !afterSunrise ? nightMode : dayMode;
}

bool NightModeSwitch::applyAutomatic()
{
    if (m_sources.onRoadKind67()) {
        // Stored only on the first call of a stretch; a later call would remember the night style
        // chosen here.
        if (m_remembered == 0)
            m_remembered = nightShown() ? nightMode : dayMode;
        return selectStyleVariant(true, false);
    }
    const GpsFix fix = m_sources.latestFix();
    const bool usable = isUsableFix(fix);
    if (m_remembered != 0) {
        // Cleared in either case: with a usable fix the sun decides below and the remembered style
        // is no longer needed.
        const int32_t remembered = m_remembered;
        m_remembered = 0;
        if (!usable)
            return selectStyleVariant(remembered == nightMode, false);
    }
    if (!usable) {
        // Without a usable fix the shown style stays; day is chosen only when no style is current
        // yet.
        if (!SkinStyle::hasCurrent())
            return selectStyleVariant(false, false);
        return true;
    }
    const int32_t style = sunStyle(fix);
    if (style == 0)
        return true;
    return selectStyleVariant(style == nightMode, true);
}

bool NightModeSwitch::applyNightMode()
{
    // The setting is read only until a mode is held; after that m_current decides.
    if (m_current == 0)
        m_current = readMode();
    switch (m_current) {
    case dayMode:
        return selectStyleVariant(false, false);
    case nightMode:
        return selectStyleVariant(true, false);
    default:
        return applyAutomatic();
    }
}
