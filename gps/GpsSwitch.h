#pragma once

#include <cstdint>
#include <functional>

class GpsHub;
class GpsPositionProcessor;
class GpsSource;
class PositionFilter;

// What switching GPS on and off asks of the map screen: the GPS-off notice, the route demo
// (its mark and its source) and the switch-on question. The map screen installs one; the
// defaults hold while it does not exist.
class GpsSwitchScreen {
public:
    virtual ~GpsSwitchScreen() = default;
    virtual void onGpsOff() {}
    virtual bool routeDemoRunning() { return false; }
    virtual GpsSource* routeDemoSource() { return nullptr; }
    // The question whether to switch the receiver on; false without a screen.
    virtual bool askSwitchOn() { return false; }

    static GpsSwitchScreen& none();
};

// GPS on and off: the choice of the default channel's source and the start and stop of
// every subscribed source. Application thread only.
class GpsSwitch {
public:
    // The GpsSource setting, read at every choice.
    using SourceSetting = std::function<int32_t()>;

    GpsSwitch(GpsHub& hub, GpsPositionProcessor& processor, PositionFilter& filter, SourceSetting sourceSetting);

    // Not owned; null restores the defaults.
    void setScreen(GpsSwitchScreen* screen);

    // Off, both position stages reset, the source chosen, the switch-on question once per
    // run for a source that is switched off, and the hub started.
    void turnGpsOn();
    // The map screen's notice and the hub's stop; nothing while the hub is stopped.
    void turnGpsOff();
    // The route demo's source while it runs, else the source of the kind the setting
    // names, else the hub's default; null when there is none.
    GpsSource* chooseGpsSource();

    bool switchOnAsked() const { return m_switchOnAsked; }

private:
    GpsHub& m_hub;
    GpsPositionProcessor& m_processor;
    PositionFilter& m_filter;
    SourceSetting m_sourceSetting;
    GpsSwitchScreen* m_screen;
    bool m_switchOnAsked = false;
};
