/*
 * Shares a fixed progress scale among steps by moving their boundaries, and hands out child
 * progresses that cover one step's stretch.
 */
#include "map/atlas/indexer/ProgressPlan.h"

#include "os/sys/Progress.h"

#include <algorithm>

ProgressPlan::ProgressPlan() = default;

int32_t ProgressPlan::setWeight(int32_t s, int32_t w)
{
    if (s < 0 || s >= steps)
        return 0;
    const int32_t cur = weight(s);
    if (w == cur)
        return cur;
    const int32_t base = boundary(m_current);
    const int32_t remaining = m_total - base;
    // Nothing after the current step to rescale, or nothing left to rescale from.
    if (m_current + 1 >= steps || remaining - cur == 0)
        return cur;
    // Copied first, since weight() reads the boundaries that the next loop overwrites.
    int32_t old[steps];
    for (int32_t j = 0; j < steps; ++j)
        old[j] = weight(j);
    int32_t last = cur;
    // From the initial plan, setWeight(0, 10) turns each later 5 into (5 * 20 + 13) / 25 = 4,
    // giving boundaries 10, 14, 18, 22, 26.
    for (int32_t j = m_current + 1; j < steps; ++j) {
        if (j == s)
            last = w;
        else if (old[j] <= 1)
            last = old[j];
        else
            last = (old[j] * (remaining - w) + (remaining - cur + 1) / 2) / (remaining - cur);
        m_boundaries[j] = boundary(j - 1) + last;
    }
    return last;
}

os::Progress ProgressPlan::stepProgress(const os::Progress& build, int32_t s, int32_t range) const
{
    const int32_t last = std::clamp(s, 0, steps);
    return os::Progress::child(build, boundary(last - 1), boundary(last), 0, std::max(range, 1));
}
