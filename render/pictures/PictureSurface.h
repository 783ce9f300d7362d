#pragma once

#include "gfx/geometry/Point.h"
#include "render/painter/LineStyle.h"

#include <cstdint>

namespace os {
class Canvas;
}

namespace render {

// What the generated pictures draw with: the few canvas operations they need, so that a
// picture can be painted or recorded shape by shape. Colours are the canvas's 0xAARRGGBB
// words; polylines are open and one pixel wide.
class PictureSurface {
public:
    virtual ~PictureSurface() = default;
    virtual void fillPolygon(const gfx::Point* points, int32_t count, uint32_t colour) = 0;
    virtual void fillPolygonOutlined(const gfx::Point* points, int32_t count, uint32_t fill, uint32_t outline) = 0;
    virtual void drawPolyline(const gfx::Point* points, int32_t count, uint32_t colour) = 0;
    // The ellipse inscribed in the half-open rectangle of the two corners.
    virtual void fillEllipse(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour) = 0;
    virtual void fillEllipseOutlined(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t fill,
                                     uint32_t outline) = 0;
    // One quad of a wide line in the order left end, left start, right start, right end.
    virtual void fillLineQuad(const gfx::Point quad[4], LineStyle& style) = 0;
    // A join triangle with only its second edge outlined.
    virtual void fillJoinTriangle(const gfx::Point triangle[3], uint32_t fill, uint32_t outline,
                                  int32_t outlineWidth) = 0;
    virtual void setWideEdges(bool on) = 0;
    virtual bool smoothing() const = 0;
};

// The surface over a canvas.
class CanvasSurface : public PictureSurface {
public:
    explicit CanvasSurface(os::Canvas& canvas)
        : m_canvas(canvas)
    {
    }

    void fillPolygon(const gfx::Point* points, int32_t count, uint32_t colour) override;
    void fillPolygonOutlined(const gfx::Point* points, int32_t count, uint32_t fill, uint32_t outline) override;
    void drawPolyline(const gfx::Point* points, int32_t count, uint32_t colour) override;
    void fillEllipse(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour) override;
    void fillEllipseOutlined(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t fill,
                             uint32_t outline) override;
    void fillLineQuad(const gfx::Point quad[4], LineStyle& style) override;
    void fillJoinTriangle(const gfx::Point triangle[3], uint32_t fill, uint32_t outline,
                          int32_t outlineWidth) override;
    void setWideEdges(bool on) override;
    bool smoothing() const override;

private:
    os::Canvas& m_canvas;
};

}  // namespace render
