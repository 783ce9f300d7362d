#pragma once

#include "ObjectDump.h"
#include "gfx/Canvas.h"
#include "os/core/RefPtr.h"
#include "render/FrameRenderer.h"
#include "render/MapScreen.h"
#include "render/painter/MapPainter.h"
#include "render/view/MapView.h"
#include "skin/SkinStyle.h"

#include <cstdint>
#include <string>
#include <vector>

class Map;

namespace rendermap {

// One map frame on a canvas of its own: the screen the tool shows, with the painter that
// draws it. requestRedraw marks the frame stale; draw has the frame renderer draw it.
class MapFrame final : public render::MapScreen, private render::FrameHost {
public:
    MapFrame(int32_t width, int32_t height);

    gfx::Rect mapArea() const override;
    const MapView& view() const override { return m_view; }
    void setView(const MapView& view) override { m_view = view; }
    void viewChanged() override { ++m_viewChanges; }
    void requestRedraw() override { m_stale = true; }

    // Centre, zoom, rotation and tilt of the view, then the change notice and a redraw.
    void showAt(double latitude, double longitude, float zoom, int32_t rotation, int32_t tilt);
    // Draws the frame when it is stale: the ground colour, then the frame renderer's stages.
    // With dumpCalls the map draws through an ObjectDump in front of the painter, which
    // keeps the calls as JSON.
    void draw(Map& map, const os::RefPtr<SkinStyle>& style, bool dumpCalls);
    bool isStale() const { return m_stale; }
    uint32_t viewChanges() const { return m_viewChanges; }

    const os::Canvas& canvas() const { return m_canvas; }
    render::MapPainter& painter() { return m_painter; }
    // The JSON of the painter's calls of the last frame drawn with dumpCalls.
    const std::string& dumpedCalls() const { return m_dump; }
    const std::vector<DumpedCall>& calls() const { return m_calls; }
    // Keep the placed labels of each frame drawn as JSON.
    void setLabelDump(bool on) { m_dumpLabels = on; }
    void setLabelsShown(bool on) { m_labelsShown = on; }
    // Smoothed lines and fills at the map screen's level.
    void setSmooth(bool on) { m_smooth = on; }
    // The JSON of the labels placed in the last frame drawn with the label dump on.
    const std::string& placedLabels() const { return m_labels; }

    // Metres on the ground per pixel at the centre of a flat view.
    double metresPerPixel() const;

private:
    ScreenSize size() const { return {m_screen.width, m_screen.height}; }

    // render::FrameHost: the call dump in front of the painter, the label dump after the
    // labels; no stage of the tool's stops or fails quietly.
    ::MapPainter& objectPainter(render::MapPainter& painter) override;
    void frameBegun(render::MapPainter&, os::Canvas&) override {}
    void labelsAttached(render::MapPainter&, os::Canvas&) override {}
    void drawWithOverlays(render::MapPainter&) override {}
    void drawWithLabels(render::MapPainter& painter, os::Canvas& canvas) override;
    void drawMarkers(render::MapPainter&, bool) override {}
    bool frameAborted() override { return false; }
    void stageFailed(os::Canvas& canvas) override;
    void stagesDone(render::MapPainter&, os::Canvas&) override {}

    render::ScreenRecord m_screen;
    MapView m_view;
    os::Canvas m_canvas;
    // The storage of the frames' point pools, kept for its capacity.
    PointPools m_pools;
    render::MapPainter m_painter;
    render::FrameRenderer m_renderer{m_painter};
    // The call dump of the frame being drawn with dumpCalls.
    os::OwnedPtr<ObjectDump> m_recorder;
    std::string m_dump;
    std::string m_labels;
    std::vector<DumpedCall> m_calls;
    uint32_t m_viewChanges = 0;
    bool m_stale = false;
    bool m_dumpLabels = false;
    bool m_labelsShown = true;
    bool m_smooth = false;
    uint8_t m_skyVariant = 0;
};

}  // namespace rendermap
