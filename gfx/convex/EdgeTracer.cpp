#include "gfx/convex/EdgeList.h"

namespace gfx {

namespace {

void store(const ScanTable& table, int32_t y, bool right, int32_t x)
{
    if (ScanRow* row = table.row(y))
        (right ? row->right : row->left).x = int16_t(x);
}

}  // namespace

void traceScanEdge(const ScanTable& table, const ShapeEdge& edge)
{
    if (edge.dy == 0)
        return;
    // A vertical edge (dx = 0) steps like one running to the left.
    const int32_t xStep = edge.dx >= 1 ? 1 : -1;
    const int32_t yStep = edge.dy > 0 ? 1 : -1;
    const bool right = edge.dy > 0;
    const int64_t absDx = edge.dx < 0 ? -int64_t(edge.dx) : edge.dx;
    const int64_t absDy = edge.dy < 0 ? -int64_t(edge.dy) : edge.dy;
    int32_t x = edge.from->x;
    int32_t y = edge.from->y;

    if (edge.yMajor) {
        int64_t decision = 2 * absDx - absDy;
        for (int64_t step = 0; step < absDy; ++step) {
            store(table, y, right, x);
            if (decision >= 0) {
                x += xStep;
                decision += 2 * (absDx - absDy);
            } else {
                decision += 2 * absDx;
            }
            y += yStep;
        }
        store(table, y, right, x);
        return;
    }

    // Flat edges write the outer end of each row's run: its last pixel when running
    // down-right or up-left, its first when running down-left or up-right.
    const bool lastOfRun = (xStep > 0) == (yStep > 0);
    int32_t held = x;
    int64_t decision = 2 * absDy - absDx;
    for (int64_t step = 0; step < absDx; ++step) {
        if (decision >= 0) {
            store(table, y, right, lastOfRun ? x : held);
            x += xStep;
            y += yStep;
            held = x;
            decision += 2 * (absDy - absDx);
        } else {
            x += xStep;
            decision += 2 * absDy;
        }
    }
    store(table, y, right, lastOfRun ? x : held);
}

}  // namespace gfx
