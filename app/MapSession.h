#pragma once

#include "os/core/OwnedPtr.h"

class AppMapCommands;
class Application;
class MapOrientationOption;
class MapPositionStore;
class MapScreen;
class MapScreenSupport;
class UnitOptions;

// The map as the driver sees it: the unit, orientation and position options the map view
// keeps, what the map screen and its drawing read of the application, the map screen's
// commands and the map screen itself, the main window. Made by the start-up step of the
// holders; the map screen joins at the main-window step.
class MapSession {
public:
    explicit MapSession(Application& application);
    ~MapSession();
    MapSession(const MapSession&) = delete;
    MapSession& operator=(const MapSession&) = delete;

    // The main window: the map screen with its commands; the caller runs it.
    MapScreen& createScreen();
    // The shut-down's steps, in the order they run.
    void deleteHolders();
    void deleteScreen();
    void deleteScreenSupport();
    void deleteUnitOptions();

    UnitOptions* unitOptions() const { return m_unitOptions.get(); }
    MapOrientationOption* mapOrientationOption() const { return m_mapOrientationOption.get(); }
    MapPositionStore* mapPositionStore() const { return m_mapPositionStore.get(); }
    // Null before the main-window step and after the shut-down deleted it.
    MapScreen* screen() const { return m_screen.get(); }

private:
    Application& m_application;
    os::OwnedPtr<UnitOptions> m_unitOptions;
    os::OwnedPtr<MapOrientationOption> m_mapOrientationOption;
    os::OwnedPtr<MapPositionStore> m_mapPositionStore;
    os::OwnedPtr<MapScreenSupport> m_screenSupport;
    os::OwnedPtr<AppMapCommands> m_commands;
    os::OwnedPtr<MapScreen> m_screen;
};
