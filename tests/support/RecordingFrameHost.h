#pragma once

#include "map/MapPainter.h"
#include "render/FrameRenderer.h"
#include "render/painter/MapPainter.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// A frame host that writes down the hooks the frame renderer calls, in their order, and
// the pixels off the ground colour when the labels' companions are drawn. It can stop the frame from a
// given check of frameAborted on, make one of its own stages throw, and pass a failed
// stage's error on instead of taking it.
class RecordingFrameHost final : public render::FrameHost {
public:
    std::vector<std::string> calls;
    // frameAborted answers true from this check on (the first check is 1); 0 never.
    int abortFrom = 0;
    // The hook of this name throws a std::runtime_error: "overlays", "labels" or "markers".
    std::string failing;
    // stageFailed rethrows the error instead of taking it.
    bool rethrow = false;
    // The canvas's ground colour, and the pixels of another colour when drawWithLabels ran.
    uint32_t ground = 0;
    uint32_t drawnAtLabels = 0;

    ::MapPainter& objectPainter(render::MapPainter& painter) override
    {
        calls.push_back("objectPainter");
        return painter;
    }
    void frameBegun(render::MapPainter&, os::Canvas&) override { calls.push_back("frameBegun"); }
    void labelsAttached(render::MapPainter& painter, os::Canvas&) override
    {
        calls.push_back(painter.labelPlacer ? "labelsAttached" : "labelsAttached without a placer");
    }
    void drawWithOverlays(render::MapPainter&) override { stage("overlays"); }
    void drawWithLabels(render::MapPainter&, os::Canvas& canvas) override
    {
        drawnAtLabels = 0;
        for (int32_t y = 0; y < canvas.height(); ++y)
            for (int32_t x = 0; x < canvas.width(); ++x)
                drawnAtLabels += canvas.row(y)[x] != ground ? 1 : 0;
        stage("labels");
    }
    void drawMarkers(render::MapPainter&, bool quick) override { stage(quick ? "quick markers" : "markers"); }
    bool frameAborted() override
    {
        ++m_checks;
        return abortFrom != 0 && m_checks >= abortFrom;
    }
    void stageFailed(os::Canvas&) override
    {
        calls.push_back("stageFailed");
        if (rethrow)
            throw;
    }
    void stagesDone(render::MapPainter&, os::Canvas&) override { calls.push_back("stagesDone"); }

private:
    void stage(const std::string& name)
    {
        calls.push_back(name);
        if (failing == name)
            throw std::runtime_error(name + " failed");
    }

    int m_checks = 0;
};
