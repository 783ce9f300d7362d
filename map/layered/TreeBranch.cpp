/*
 * Makes the two decisions of an R-tree insertion: which branch takes a new box, and how the
 * branches of an overfull node are divided. Both weigh the area that boxes gain when joined.
 * Neither changes the tree; they hand back an index or group numbers, and the caller moves the
 * branches.
 */
#include "map/layered/TreeBranch.h"

#include <cmath>

uint32_t pickBranch(const gfx::Rect& box, const TreeBranch* branches, uint32_t count)
{
    uint32_t best = 0;
    double bestGrowth = 0, bestArea = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const double area = treeBoxArea(branches[i].rect);
        const double growth = treeBoxArea(treeBoxUnion(branches[i].rect, box)) - area;
        if (i == 0 || growth < bestGrowth || (growth == bestGrowth && area < bestArea)) {
            best = i;
            bestGrowth = growth;
            bestArea = area;
        }
    }
    return best;
}

void splitBranches(const TreeBranch* branches, uint32_t count, uint32_t minimumFill, uint8_t* group)
{
    constexpr uint8_t unassigned = 0xFF;
    // With 9 branches and a minimum of 4, a group stops at 5, which leaves 4 for the other.
    const uint32_t groupLimit = count - minimumFill;
    gfx::Rect all = branches[0].rect;
    for (uint32_t i = 1; i < count; ++i)
        all = treeBoxUnion(all, branches[i].rect);

    // Overlapping boxes give negative waste, but never below minus the area of the common box, so
    // this start value lies under any pair's.
    double worst = -treeBoxArea(all) - 1.0;
    uint32_t seedA = 0, seedB = 1;
    for (uint32_t i = 0; i < count; ++i) {
        for (uint32_t j = i + 1; j < count; ++j) {
            const double waste = treeBoxArea(treeBoxUnion(branches[i].rect, branches[j].rect)) -
                                 treeBoxArea(branches[i].rect) - treeBoxArea(branches[j].rect);
            if (waste > worst) {
                worst = waste;
                seedA = i;
                seedB = j;
            }
        }
    }
    for (uint32_t i = 0; i < count; ++i)
        group[i] = unassigned;
    gfx::Rect covers[2] = {branches[seedA].rect, branches[seedB].rect};
    double areas[2] = {treeBoxArea(covers[0]), treeBoxArea(covers[1])};
    uint32_t counts[2] = {1, 1};
    group[seedA] = 0;
    group[seedB] = 1;

    while (counts[0] + counts[1] < count && counts[0] < groupLimit && counts[1] < groupLimit) {
        double bestDiff = -1.0;
        uint32_t best = count;
        uint8_t bestGroup = 0;
        for (uint32_t k = 0; k < count; ++k) {
            if (group[k] != unassigned)
                continue;
            const double growth0 = treeBoxArea(treeBoxUnion(covers[0], branches[k].rect)) - areas[0];
            const double growth1 = treeBoxArea(treeBoxUnion(covers[1], branches[k].rect)) - areas[1];
            // Growths of 2 and 7 prefer group 0 with a difference of 5. Equal growths also prefer
            // group 0.
            const uint8_t preferred = growth1 - growth0 >= 0 ? 0 : 1;
            const double diff = std::abs(growth1 - growth0);
            // On equal differences, the branch whose preferred group is smaller at the moment goes
            // first, which helps to keep the groups even.
            if (diff > bestDiff || (diff == bestDiff && best < count && counts[preferred] < counts[bestGroup])) {
                bestDiff = diff;
                best = k;
                bestGroup = preferred;
            }
        }
        group[best] = bestGroup;
        // The cover and its area must follow each assignment, because the next round measures
        // growth against them.
        covers[bestGroup] = treeBoxUnion(covers[bestGroup], branches[best].rect);
        areas[bestGroup] = treeBoxArea(covers[bestGroup]);
        ++counts[bestGroup];
    }
    const uint8_t rest = counts[0] >= groupLimit ? 1 : 0;
    for (uint32_t k = 0; k < count; ++k)
        if (group[k] == unassigned)
            group[k] = rest;
}
