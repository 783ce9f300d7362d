#include "map/StyledPolyline.h"

#include <algorithm>

os::Vector<gfx::Point>& StyledPolyline::pool2D()
{
    static os::Vector<gfx::Point> pool;
    return pool;
}

os::Vector<StyledPolyline::Point3D>& StyledPolyline::pool3D()
{
    static os::Vector<Point3D> pool;
    return pool;
}

void StyledPolyline::release()
{
    if (--references == 0)
        delete this;
}

gfx::Point* StyledPolyline::appendPoints2D(uint32_t n)
{
    os::Vector<gfx::Point>& pool = pool2D();
    const uint32_t first = pool.size();
    if (!pool.appendDefault(n))
        return nullptr;
    index2D = int32_t(first);
    count = n;
    return pool.data() + first;
}

StyledPolyline::Point3D* StyledPolyline::appendPoints3D(uint32_t n)
{
    os::Vector<Point3D>& pool = pool3D();
    const uint32_t first = pool.size();
    if (!pool.appendDefault(n))
        return nullptr;
    index3D = int32_t(first);
    count = n;
    return pool.data() + first;
}

void StyledPolyline::copyPoints(std::vector<Point3D>& out) const
{
    out.clear();
    if (index3D != none && uint32_t(index3D) + count <= pool3D().size()) {
        const Point3D* p = pool3D().data() + index3D;
        out.assign(p, p + count);
    } else if (index2D != none && uint32_t(index2D) + count <= pool2D().size()) {
        const gfx::Point* p = pool2D().data() + index2D;
        for (uint32_t i = 0; i < count; ++i)
            out.push_back({p[i].x, p[i].y, 0});
    }
}

void StyledPolyline::reversePoints()
{
    if (index3D != none && uint32_t(index3D) + count <= pool3D().size())
        std::reverse(pool3D().data() + index3D, pool3D().data() + index3D + count);
    else if (index2D != none && uint32_t(index2D) + count <= pool2D().size())
        std::reverse(pool2D().data() + index2D, pool2D().data() + index2D + count);
}
