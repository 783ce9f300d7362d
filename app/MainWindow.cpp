/*
 * Draws the map background and the last press, and gives static callers a way to the window
 * through g_mapScreen, which the constructor sets and the destructor clears. Input and map changes
 * store their state and request a redraw; paint later draws from that state. The first onShown
 * also runs the map-data initialisation.
 */
#include "app/MainWindow.h"

#include "app/Application.h"
#include "gfx/Canvas.h"
#include "os/text/Translator.h"

namespace {

MainWindow* g_mapScreen = nullptr;

}

MainWindow::MainWindow()
{
    g_mapScreen = this;
}

MainWindow::~MainWindow()
{
    // If a second window was constructed meanwhile, the pointer belongs to that one and must
    // survive this destructor.
    if (g_mapScreen == this)
        g_mapScreen = nullptr;
}

MainWindow* MainWindow::current()
{
    return g_mapScreen;
}

void MainWindow::refreshIfExists()
{
    if (g_mapScreen)
        g_mapScreen->refresh();
}

void MainWindow::layout(int32_t width, int32_t height)
{
    m_width = width;
    m_height = height;
}

void MainWindow::onShown()
{
    Application& application = Application::instance();
    // The flag is set before initMapData runs, so a nested onShown during the initialisation does
    // not start it again.
    if (!m_shownBefore) {
        // The splash screen stays up with the progress of the map data until it is ready.
        m_shownBefore = true;
        application.setPopupText(os::Translator::instance().translate(u"Drawing map..."));
        application.initMapData();
        application.flushDeferredMessages();
    }
    application.dismissPopup();
    os::requestRedraw();
}

void MainWindow::onActivate()
{
    os::requestRedraw();
}

bool MainWindow::onPointerDown(int32_t x, int32_t y)
{
    m_hasMark = true;
    m_markX = x;
    m_markY = y;
    os::requestRedraw();
    return true;
}

void MainWindow::paint(os::Canvas& canvas)
{
    canvas.fill(backgroundColour);
    // Half of 9 is 4 in integer division, so a press at x = 100 covers 96 to 104, with the pressed
    // pixel in the middle.
    if (m_hasMark)
        canvas.fillRect(m_markX - markSize / 2, m_markY - markSize / 2, markSize, markSize, markColour);
}

void MainWindow::onMapsChanged()
{
    ++m_mapChanges;
    os::requestRedraw();
}

void MainWindow::refresh()
{
    os::requestRedraw();
}

void MainWindow::bringToFront()
{
    Application& application = Application::instance();
    Window* top = application.topWindow();
    if (top && top != this && !top->isClosed())
        top->close(-2);
}
