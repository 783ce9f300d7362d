#pragma once

#include "gfx/Canvas.h"
#include "os/core/OwnedPtr.h"
#include "os/core/RefPtr.h"
#include "render/overlays/Sky.h"
#include "render/painter/FrameContext.h"
#include "render/painter/MapPainter.h"

#include <cstdint>

class Map;
class MapView;
class SkinStyle;

namespace render {

// What a frame asks of the program it draws for, at fixed points of the stage order. The
// map screen implements it with its strips, controls, markers and error text; the render
// tool with its call and label dumps.
class FrameHost {
public:
    virtual ~FrameHost();

    // The painter the map's objects are handed to: the frame's own, or one that records
    // the calls in front of it.
    virtual ::MapPainter& objectPainter(MapPainter& painter) = 0;
    // The painter has begun the frame; preparing it comes next.
    virtual void frameBegun(MapPainter& painter, os::Canvas& canvas) = 0;
    // The label placer is attached (labels can be kept off parts of the screen); the stages
    // come next.
    virtual void labelsAttached(MapPainter& painter, os::Canvas& canvas) = 0;
    // What the program draws together with the overlays, before the labels.
    virtual void drawWithOverlays(MapPainter& painter) = 0;
    // Whole frames, after the labels: what goes with the placed labels.
    virtual void drawWithLabels(MapPainter& painter, os::Canvas& canvas) = 0;
    // The program's markers over the labels; a quick frame draws only the marked one.
    virtual void drawMarkers(MapPainter& painter, bool quick) = 0;
    // Whether the frame stops at the next stage.
    virtual bool frameAborted() = 0;
    // Called while the exception of a failed stage is handled: rethrow it to end the frame,
    // or return to go on with the next stage.
    virtual void stageFailed(os::Canvas& canvas) = 0;
    // Every stage has run, the view's overlays last; the painter ends the frame next.
    virtual void stagesDone(MapPainter& painter, os::Canvas& canvas) = 0;
};

// How one frame is drawn.
struct FrameRequest {
    os::Canvas* canvas = nullptr;
    const MapView* view = nullptr;
    // The map set whose objects are drawn (the frame context's), or null.
    Map* map = nullptr;
    os::RefPtr<SkinStyle> style;
    ScreenRecord screen;
    // The ground colour the canvas was filled with.
    uint32_t ground = 0;
    // A frame drawn while the map moves: objects and overlays, the selected label only.
    bool quick = false;
    // Quick frames: the jams drawn too.
    bool quickJams = false;
    // Only the strips of a moved picture: its labels and what goes with them stay.
    bool incremental = false;
    // Place the labels (whole frames).
    bool labels = true;
};

// One map frame through the painter, its stages in their one order: the map's objects, the
// overlays, the globe's rim, the labels, the markers, then the view's own overlays (route
// flags, sky or position cursor). The map screen and the render tool both draw with it; it
// keeps the sky pictures and the rim's profile between frames.
class FrameRenderer {
public:
    explicit FrameRenderer(MapPainter& painter);
    FrameRenderer(const FrameRenderer&) = delete;
    FrameRenderer& operator=(const FrameRenderer&) = delete;

    // Answers whether every stage ran (a stopped frame still draws the view's overlays).
    bool drawFrame(FrameContext& frame, FrameHost& host, const FrameRequest& request);

    // The sky pictures for the view: kept while the width stays and rebuild is false,
    // else made again (none for a view that is not tilted).
    void updateSky(int32_t width, bool tilted, bool rebuild);
    void releaseSky();

private:
    template <typename Stage>
    void guarded(FrameHost& host, os::Canvas& canvas, Stage stage);
    void drawGlobeRimOnce(const FrameContext& frame, os::Canvas& canvas);
    void drawViewOverlays(const FrameContext& frame, os::Canvas& canvas);

    MapPainter& m_painter;
    os::OwnedPtr<os::Canvas> m_sky;
    os::OwnedPtr<os::Canvas> m_haze;
    uint32_t m_skyTop = 0;
    RingMask m_rim;
    bool m_rimDrawn = false;
};

}  // namespace render
