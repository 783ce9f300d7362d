#pragma once

#include "os/core/OwnedPtr.h"
#include "os/core/RefPtr.h"
#include "services/TrafficCounter.h"

class AppGuidance;
class AppNavigationEnvironment;
class AppSound;
class Application;
class BackgroundRouteWorker;
class NavigationSession;
class RouteDemoDrive;
class SessionRoadAhead;

// Navigation: the navigation session with its route worker, the roads ahead it gives the
// position filter, the route demo that drives it, and the sound path with the guidance it
// speaks. Made by the start-up step of the GPS chain; the sound joins at the sound step.
class Navigation {
public:
    explicit Navigation(Application& application);
    ~Navigation();
    Navigation(const Navigation&) = delete;
    Navigation& operator=(const Navigation&) = delete;

    // The sound path, started with the sound settings, and the guidance over it.
    void startSound();
    // Stops the sound path (the shut-down step; the object stays).
    void stopSound();
    // The guidance and the sound path go (without the shut-down).
    void releaseSound();
    // Cancels and joins the route worker and saves the active route (the session's end).
    void deleteSession();

    NavigationSession* session() const { return m_session.get(); }
    // Owned by the session; the application hands it the open map.
    BackgroundRouteWorker* routeWorker() const { return m_routeWorker; }
    SessionRoadAhead* sessionRoadAhead() const { return m_sessionRoadAhead.get(); }
    RouteDemoDrive* routeDemoDrive() const { return m_routeDemoDrive.get(); }
    AppSound* sound() const { return m_sound.get(); }

private:
    Application& m_application;
    // The roads ahead as the navigation session sees them (the route's road first).
    os::OwnedPtr<SessionRoadAhead> m_sessionRoadAhead;
    os::OwnedPtr<AppNavigationEnvironment> m_environment;
    BackgroundRouteWorker* m_routeWorker = nullptr;
    os::OwnedPtr<NavigationSession> m_session;
    // Made with the navigation session, which it drives.
    os::OwnedPtr<RouteDemoDrive> m_routeDemoDrive;
    // The traffic counter the sound's catalogue downloads count into, kept while the sound
    // path lives.
    os::RefPtr<TrafficCounter> m_soundCounter;
    os::OwnedPtr<AppSound> m_sound;
    os::OwnedPtr<AppGuidance> m_guidance;
};
