#include "app/MainWindow.h"

#include "app/Application.h"
#include "gfx/Canvas.h"

void MainWindow::layout(int32_t width, int32_t height)
{
    m_width = width;
    m_height = height;
}

void MainWindow::onShown()
{
    // The start-up screen gives way once the main window is up; the map data's
    // initialisation, which keeps it while the maps open, comes with the maps.
    Application::instance().dismissPopup();
    requestRedraw();
}

void MainWindow::onActivate()
{
    requestRedraw();
}

bool MainWindow::onPointerDown(int32_t x, int32_t y)
{
    m_hasMark = true;
    m_markX = x;
    m_markY = y;
    requestRedraw();
    return true;
}

void MainWindow::paint(os::Canvas& canvas)
{
    canvas.fill(backgroundColour);
    if (m_hasMark)
        canvas.fillRect(m_markX - markSize / 2, m_markY - markSize / 2, markSize, markSize, markColour);
}
