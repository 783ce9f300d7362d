#include "app/AppGpsHooks.h"

#include "app/Application.h"
#include "app/MainWindow.h"

AppGpsHooks::AppGpsHooks(Application& application)
    : m_application(application)
{
}

void AppGpsHooks::refreshMapScreen()
{
    MainWindow::refreshIfExists();
}

void AppGpsHooks::fixProcessed(const TimedGpsFix&)
{
    m_application.requestRedraw(false);
}

bool AppGpsHooks::routeDemoRunning()
{
    MainWindow* mapScreen = MainWindow::current();
    return mapScreen && mapScreen->isRouteDemoRunning();
}

void AppGpsHooks::positionUpdated(bool)
{
    // The map screen follows the position once it draws one; until then a redraw.
    m_application.requestRedraw(false);
}
