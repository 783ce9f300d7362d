/*
 * Switches GPS over to one chosen source. Turning on first stops a running hub, then resets the
 * processor and the filter so that nothing of the earlier run mixes with new fixes, and only then
 * chooses and starts the source.
 */
#include "gps/GpsSwitch.h"

#include "gps/GpsHub.h"
#include "gps/GpsPositionProcessor.h"
#include "gps/GpsSource.h"
#include "gps/PositionFilter.h"

GpsSwitchScreen& GpsSwitchScreen::none()
{
    static GpsSwitchScreen screen;
    return screen;
}

GpsSwitch::GpsSwitch(GpsHub& hub, GpsPositionProcessor& processor, PositionFilter& filter,
    SourceSetting sourceSetting)
    : m_hub(hub)
    , m_processor(processor)
    , m_filter(filter)
    , m_sourceSetting(std::move(sourceSetting))
    , m_screen(&GpsSwitchScreen::none())
{
}

void GpsSwitch::setScreen(GpsSwitchScreen* screen)
{
    m_screen = screen ? screen : &GpsSwitchScreen::none();
}

GpsSource* GpsSwitch::chooseGpsSource()
{
    if (m_screen->routeDemoRunning())
        return m_screen->routeDemoSource();
    // Indexes outside the table name no kind: the automatic choice.
    const os::String kind = gpsSourceKindName(m_sourceSetting ? m_sourceSetting() : -1);
    // A named kind is final: whatever findSource returns is used, null included, without trying
    // the default.
    if (!kind.isEmpty())
        return m_hub.findSource(kind);
    return m_hub.findDefaultSource();
}

void GpsSwitch::turnGpsOn()
{
    turnGpsOff();
    m_processor.reset();
    m_filter.reset();
    GpsSource* source = chooseGpsSource();
    if (!m_switchOnAsked) {
        if (source && !source->isSwitchedOn() && m_screen->askSwitchOn())
            source->switchOn();
        // Set even if no question was needed, so a source found switched off later is not asked
        // about.
        m_switchOnAsked = true;
    }
    m_hub.start(source);
}

void GpsSwitch::turnGpsOff()
{
    if (!m_hub.isRunning())
        return;
    m_screen->onGpsOff();
    m_hub.stop();
}
