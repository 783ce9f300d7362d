/*
 * Builds the objects behind the map view and takes them down in steps. The constructor makes the
 * options, the position store and the screen support, which createScreen later passes to the
 * screen. The destructor runs the four delete steps again, which is harmless for pointers already
 * reset.
 */
#include "app/MapSession.h"

#include "app/AppMapCommands.h"
#include "app/Application.h"
#include "app/MapOrientationOption.h"
#include "app/MapPositionStore.h"
#include "app/MapScreenSupport.h"
#include "gps/UnitOptions.h"
#include "gps/ValueFormat.h"
#include "screens/map/MapScreen.h"

MapSession::MapSession(Application& application)
    : m_application(application)
{
    m_unitOptions.reset(new UnitOptions);
    m_unitOptions->refresh();
    refreshFormatOptions();
    m_mapOrientationOption.reset(new MapOrientationOption);
    m_mapPositionStore.reset(new MapPositionStore);
    m_screenSupport.reset(new MapScreenSupport(m_application));
}

MapSession::~MapSession()
{
    deleteHolders();
    deleteScreen();
    deleteScreenSupport();
    deleteUnitOptions();
}

MapScreen& MapSession::createScreen()
{
    m_screen.reset(new MapScreen(m_application.pageContext(), m_screenSupport.get()));
    m_commands.reset(new AppMapCommands(m_application));
    m_screen->setCommandServices(m_commands.get());
    m_screen->setButtonServices(m_commands.get());
    return *m_screen;
}

void MapSession::deleteHolders()
{
    m_mapPositionStore.reset();
    m_mapOrientationOption.reset();
}

void MapSession::deleteScreen()
{
    // The screen goes before the commands, because createScreen gave it plain pointers to them.
    m_screen.reset();
    m_commands.reset();
}

void MapSession::deleteScreenSupport()
{
    // Belongs after deleteScreen, since the screen was given this object as a plain pointer.
    m_screenSupport.reset();
}

void MapSession::deleteUnitOptions()
{
    m_unitOptions.reset();
}
