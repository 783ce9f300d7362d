#pragma once

#include "ui/Window.h"

#include <cstdint>

// The window the application shows first and keeps for its whole life, the map screen:
// the background of the screen, with a mark where the screen was last pressed. Its first
// appearance runs the map-data initialisation.
class MainWindow : public Window {
public:
    static constexpr uint32_t backgroundColour = 0x00203A56;
    static constexpr uint32_t markColour = 0x00FFFFFF;
    static constexpr int32_t markSize = 9;

    MainWindow();
    ~MainWindow() override;

    // The map screen while it exists, else null.
    static MainWindow* current();
    // Repaints the map screen when there is one.
    static void refreshIfExists();

    bool closesOnUnwind() override { return false; }
    void layout(int32_t width, int32_t height) override;
    void onShown() override;
    void onActivate() override;
    bool onPointerDown(int32_t x, int32_t y) override;
    void paint(os::Canvas& canvas) override;

    // The open map set changed.
    void onMapsChanged();
    void refresh();
    // Closes every window above the map screen.
    void bringToFront();
    // Whether a simulated drive along the route runs.
    bool isRouteDemoRunning() const { return false; }

    bool hasMark() const { return m_hasMark; }
    int32_t markX() const { return m_markX; }
    int32_t markY() const { return m_markY; }
    uint32_t mapChanges() const { return m_mapChanges; }

private:
    int32_t m_width = 0;
    int32_t m_height = 0;
    bool m_hasMark = false;
    bool m_shownBefore = false;
    int32_t m_markX = 0;
    int32_t m_markY = 0;
    uint32_t m_mapChanges = 0;
};
