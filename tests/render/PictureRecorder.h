/*
 * Turns drawing calls into a list of shapes in memory, so that a generated picture can be compared
 * as text instead of pixels. Each drawing override passes through one private append that copies
 * the points it is given; the text is built from the accumulated list only when asked for. Shapes
 * stay in call order, which is also painting order, and drawing only ever adds to the list.
 */
#pragma once

#include "render/pictures/PictureSurface.h"

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

// Records the shapes of a generated picture and writes them as lines for the cairo peer:
// "poly COLOUR x y ...", "line COLOUR x y ...", "ellipse COLOUR x0 y0 x1 y1".
class PictureRecorder : public render::PictureSurface {
public:
    struct Shape {
        std::string kind;
        uint32_t colour = 0;
        std::vector<gfx::Point> points;
    };

    void fillPolygon(const gfx::Point* p, int32_t n, uint32_t colour) override { add("poly", colour, p, n); }
    // The fill is recorded before the outline so that the outline lands on top. The outline
    // repeats the first point to close the line, and the check on n keeps p[0] from being read for
    // an empty polygon.
    void fillPolygonOutlined(const gfx::Point* p, int32_t n, uint32_t fill, uint32_t outline) override
    {
        add("poly", fill, p, n);
        if (n > 0) {
            std::vector<gfx::Point> closed(p, p + n);
            closed.push_back(p[0]);
            add("line", outline, closed.data(), int32_t(closed.size()));
        }
    }
    void drawPolyline(const gfx::Point* p, int32_t n, uint32_t colour) override { add("line", colour, p, n); }
    void fillEllipse(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour) override
    {
        const gfx::Point corners[2] = {{x0, y0}, {x1, y1}};
        add("ellipse", colour, corners, 2);
    }
    void fillEllipseOutlined(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t fill, uint32_t outline) override
    {
        const gfx::Point corners[2] = {{x0, y0}, {x1, y1}};
        add("ellipse", fill, corners, 2);
        add("ring", outline, corners, 2);
    }
    void fillLineQuad(const gfx::Point quad[4], render::LineStyle& style) override
    {
        add("poly", style.colour, quad, 4);
    }
    // The two unnamed arguments are dropped, so only the filled triangle reaches the record.
    void fillJoinTriangle(const gfx::Point t[3], uint32_t fill, uint32_t, int32_t) override
    {
        add("poly", fill, t, 3);
    }
    void setWideEdges(bool) override {}
    bool smoothing() const override { return false; }

    std::string dump() const
    {
        std::ostringstream out;
        for (const Shape& s : shapes) {
            // Only the low 24 bits are written, in decimal: 0xFF102030 comes out as 1056816.
            out << s.kind << ' ' << (s.colour & 0xFFFFFFu);
            for (const gfx::Point& p : s.points)
                out << ' ' << p.x << ' ' << p.y;
            out << '\n';
        }
        return out.str();
    }

    std::vector<Shape> shapes;

private:
    void add(const char* kind, uint32_t colour, const gfx::Point* p, int32_t n)
    {
        // A negative count is treated as zero and gives a shape without points.
        shapes.push_back({kind, colour, std::vector<gfx::Point>(p, p + (n > 0 ? n : 0))});
    }
};
