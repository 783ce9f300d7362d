/*
 * Builds the GPS objects and wires them together with references, plain pointers and callbacks.
 * The position processor comes first because the filter and the switch are constructed on it.
 * Settings are read inside the callbacks, not copied when the chain is built. The road matcher
 * joins later through createFixProcessor, which needs the position filter to exist already.
 */
#include "app/GpsChain.h"

#include "app/AppGpsHooks.h"
#include "app/Application.h"
#include "app/ContentFolders.h"
#include "exchange/GpxTrackReader.h"
#include "gps/DemoTrackSource.h"
#include "gps/FixProcessorRoadAhead.h"
#include "gps/GpsFixProcessor.h"
#include "gps/GpsHub.h"
#include "gps/GpsPositionProcessor.h"
#include "gps/GpsSwitch.h"
#include "gps/KeyboardSimulation.h"
#include "gps/PositionFilter.h"
#include "gps/RouteDemoSource.h"
#include "nav/NavigationSession.h"
#include "render/view/MapUnits.h"
#include "ui/settings/Settings.h"

#include <algorithm>

GpsChain::GpsChain(Application& application)
    : m_application(application)
{
    // Settings are read on the application thread only: at each fix and each reset.
    m_gpsPositionProcessor.reset(new GpsPositionProcessor(
        [] {
            Settings& settings = Settings::instance();
            return clampedProcessorOptions(settings.FixupClock.get(), settings.FixupClockThreshold.get(),
                settings.FixupTimezone.get(), settings.GPSEpoch.get());
        },
        nullptr, nullptr));
    m_gpsHooks.reset(new AppGpsHooks(m_application));
    m_positionFilter.reset(new PositionFilter(*m_gpsPositionProcessor, nullptr, [this] {
        Settings& settings = Settings::instance();
        PositionFilter::Options options;
        options.extrapolation = settings.GpsEnableExtrapolation.get();
        // Negative settings count as 0: -1 gives 0, while 2 stays 2.
        options.lockOnRoad = std::max(settings.LockOnRoad.get(), 0);
        options.timeFactor = trackerTimeFactor(m_gpsHooks && m_gpsHooks->routeDemoRunning(),
            settings.GpsSource.get(), settings.GpsDemoSpeed.get());
        return options;
    }));
    m_gpsSwitch.reset(new GpsSwitch(GpsHub::instance(), *m_gpsPositionProcessor, *m_positionFilter,
        [] { return Settings::instance().GpsSource.get(); }));
    // The hooks are handed over as plain pointers once all three receivers exist; m_gpsHooks keeps
    // the ownership.
    m_gpsPositionProcessor->setHooks(m_gpsHooks.get());
    m_positionFilter->setUpdateListener(m_gpsHooks.get());
    m_gpsSwitch->setScreen(m_gpsHooks.get());
    // Kind 4 of the GpsSource setting: the keyboard moves a vehicle from the map's centre.
    m_demoTrack.reset(new DemoTrackProvider(
        [] {
            Settings& settings = Settings::instance();
            return DemoTrackSource::Options{settings.GpsDemoTrack.get(), settings.GpsDemoStart.get(),
                settings.GpsDemoLoop.get(), settings.GpsDemoSpeed.get()};
        },
        openTrackFile));
    RouteDemoSource::Hooks demoHooks;
    demoHooks.options = [] {
        Settings& settings = Settings::instance();
        return RouteDemoSource::Options{settings.GpsEnableExtrapolation.get(), settings.GpsDemoSpeed.get()};
    };
    // The session is looked up at each call, since it may not exist yet when the chain is made;
    // without one there is no active route.
    demoHooks.hasActiveRoute = [this] {
        const NavigationSession* session = m_application.navigationSession();
        return session && session->hasActiveRoute();
    };
    demoHooks.postMessage = [this](int32_t id) { m_application.postMessage(id, 0); };
    demoHooks.folder = [] { return ContentFolders::tracksFolder(); };
    m_routeDemo.reset(new RouteDemoSource(std::move(demoHooks)));
    // The y value goes first in Place, then x, each halved before the conversion to degrees: a
    // stored 2000 is map point 1000.
    m_keyboardSimulation.reset(new KeyboardSimulationProvider([] {
        Settings& settings = Settings::instance();
        // The stored centre is twice the map point.
        return KeyboardSimulation::Place{float(mapUnitsToDegrees(settings.MapYc.get() / 2)),
            float(mapUnitsToDegrees(settings.MapXc.get() / 2))};
    }));
}

// Defined here, where the owned types are complete; the header only declares them.
GpsChain::~GpsChain() = default;

void GpsChain::createFixProcessor()
{
    // The map is fetched through a callback, so the matcher gets whichever map the application has
    // open when it asks.
    m_gpsFixProcessor.reset(new GpsFixProcessor([this] { return m_application.openMap(); }, [] {
        Settings& settings = Settings::instance();
        return GpsFixProcessor::Options{settings.RoutingVehicle.get(), settings.OffRouteSensitivity.get()};
    }));
    // Built on the fix processor made just above, so the order matters; the filter gets only a
    // pointer to it.
    m_fixProcessorRoadAhead.reset(
        new FixProcessorRoadAhead(*m_gpsFixProcessor, [this] { return m_application.openMap(); }));
    m_positionFilter->setRoadAhead(m_fixProcessorRoadAhead.get());
}
