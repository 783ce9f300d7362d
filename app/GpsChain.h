#pragma once

#include "os/core/OwnedPtr.h"

class AppGpsHooks;
class Application;
class DemoTrackProvider;
class FixProcessorRoadAhead;
class GpsFixProcessor;
class GpsPositionProcessor;
class GpsSwitch;
class KeyboardSimulationProvider;
class PositionFilter;
class RouteDemoSource;

// The GPS processing chain of the application: the position processor (the latest fix, its
// averages, the clock fix-ups), the position filter (where the vehicle is now), the switch
// between the position sources with the sources of the program's own (the demo track, the
// route demo, the keyboard simulation) and the hooks through which the chain reaches the
// application. Made with the application, so that the waypoints and the overlays read the
// position from the start; the road matcher of the fixes joins at the start-up step of the
// GPS chain.
class GpsChain {
public:
    explicit GpsChain(Application& application);
    ~GpsChain();
    GpsChain(const GpsChain&) = delete;
    GpsChain& operator=(const GpsChain&) = delete;

    // The road matcher of the fixes over the open map, and the roads ahead it gives the
    // position filter.
    void createFixProcessor();

    GpsPositionProcessor& positionProcessor() const { return *m_gpsPositionProcessor; }
    PositionFilter& positionFilter() const { return *m_positionFilter; }
    GpsSwitch& gpsSwitch() const { return *m_gpsSwitch; }
    AppGpsHooks& hooks() const { return *m_gpsHooks; }
    DemoTrackProvider& demoTrack() const { return *m_demoTrack; }
    RouteDemoSource& routeDemo() const { return *m_routeDemo; }
    KeyboardSimulationProvider& keyboardSimulation() const { return *m_keyboardSimulation; }
    // Null before the start-up step of the GPS chain.
    GpsFixProcessor* fixProcessor() const { return m_gpsFixProcessor.get(); }
    FixProcessorRoadAhead* fixRoadAhead() const { return m_fixProcessorRoadAhead.get(); }

private:
    Application& m_application;
    os::OwnedPtr<GpsFixProcessor> m_gpsFixProcessor;
    os::OwnedPtr<FixProcessorRoadAhead> m_fixProcessorRoadAhead;
    os::OwnedPtr<GpsPositionProcessor> m_gpsPositionProcessor;
    os::OwnedPtr<PositionFilter> m_positionFilter;
    os::OwnedPtr<GpsSwitch> m_gpsSwitch;
    os::OwnedPtr<AppGpsHooks> m_gpsHooks;
    os::OwnedPtr<KeyboardSimulationProvider> m_keyboardSimulation;
    // Kind 3 of the GpsSource setting: the track file of GpsDemoTrack played back.
    os::OwnedPtr<DemoTrackProvider> m_demoTrack;
    os::OwnedPtr<RouteDemoSource> m_routeDemo;
};
