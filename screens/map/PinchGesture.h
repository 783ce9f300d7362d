#pragma once

#include "gfx/geometry/Point.h"
#include "render/view/MapView.h"

#include <cstdint>

// Turns the positions of two fingers on the map into a zoom, a turn and a centre for the
// map view. The caller sets the reference (the view's centre pixel and the screen), begins
// with the first two points, feeds every later pair to update and applies what it reads:
// pinchZoom, pinchRotation and pinchCentre, with growing for the final level choice.
//
// Nothing happens until the fingers have moved 10 mm in total; the zoom starts when their
// distance changed by 6 mm (60 to 150 pixels), a turn at more than 10 degrees and only
// before the zoom began; fingers that rest within 10 pixels for 18 samples change nothing.
class PinchGesture {
public:
    static constexpr int32_t historySize = 18;
    static constexpr int32_t restingPixels = 10;
    static constexpr int32_t minPanThreshold = 10;
    static constexpr int32_t startTurnDegrees = 10;
    static constexpr int32_t turnStepDegrees = 2;
    static constexpr float spreadFactor = 0.9f;

    struct Screen {
        int32_t width = 0;
        int32_t height = 0;
        int32_t dpi = 0;
    };

    PinchGesture();

    void setReference(const MapView& view, const gfx::Point& pixel, const Screen& screen);
    void begin(const MapView& view, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    // True when the pinch values changed.
    bool update(const MapView& view, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void end();

    // The zoom threshold and the 10 mm start distance for a density.
    static int32_t zoomThresholdFor(int32_t dpi);
    static int32_t startDistanceFor(int32_t dpi);

    bool active = false;
    bool moved = false;
    bool growing = false;
    bool rotating = false;
    bool zooming = false;
    bool panning = false;

    float pinchZoom = 1.0f;
    int32_t pinchRotation = 0;
    gfx::Point pinchCentre;

    int32_t zoomThreshold() const { return m_zoomThreshold; }
    int32_t panThreshold() const { return m_panThreshold; }
    int32_t startDistance() const { return m_startDistance; }

private:
    struct Sample {
        int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        bool valid = false;
    };

    void toReferenceOffset(const MapView& view, int64_t& x, int64_t& y) const;
    bool hasStarted(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    bool isResting(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    // Keeps the map point first touched by finger 1 under it.
    void updateCentre(int32_t x1, int32_t y1);

    Screen m_screen;
    MapView m_startView;
    int32_t m_zoomThreshold = 60;
    int32_t m_panThreshold = minPanThreshold;
    gfx::Point m_startMap1;
    gfx::Point m_startMid;
    gfx::Point m_referenceMap;
    int32_t m_startRotation = 0;
    int32_t m_startDistance = 1;
    int64_t m_startOffsetX = 0;
    int64_t m_startOffsetY = 0;
    int32_t m_startSin = 0;
    int32_t m_startCos = 32768;
    int32_t m_start[4] = {0, 0, 0, 0};
    gfx::Point m_referencePixel;
    int32_t m_applied[4] = {0, 0, 0, 0};
    bool m_hasApplied = false;
    Sample m_history[historySize];
    int32_t m_cursor = 0;
};
