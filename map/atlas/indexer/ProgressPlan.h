#pragma once

#include <cstdint>

namespace os {
class Progress;
}

// The steps of one progress bar and their shares: five boundaries on a fixed scale, the
// part after the last belonging to a sixth, implicit step. Re-weighting one step rescales
// the later steps so that the scale's end stays where it is.
class ProgressPlan {
public:
    static constexpr int32_t steps = 5;

    // Six steps of weight 5 over 30 units, before the first step.
    ProgressPlan();

    // Gives step s the weight w and rescales the other steps after the current one by
    // (R - w) / (R - present weight), R being what remains after the current step; answers
    // the weight computed last (the present weight when nothing changes).
    int32_t setWeight(int32_t s, int32_t w);

    int32_t boundary(int32_t k) const { return k < 0 ? 0 : k < steps ? m_boundaries[k] : m_total; }
    int32_t weight(int32_t k) const { return boundary(k) - boundary(k - 1); }
    int32_t total() const { return m_total; }
    int32_t current() const { return m_current; }
    void setCurrent(int32_t step) { m_current = step; }

    // The progress of step s (0 to 5, 5 being the part after the last boundary) as a child
    // of the build's progress, whose range is the plan's scale: the child's values 0 to
    // range cover the step's share of the bar.
    os::Progress stepProgress(const os::Progress& build, int32_t s, int32_t range) const;

private:
    int32_t m_boundaries[steps] = {5, 10, 15, 20, 25};
    int32_t m_total = 30;
    int32_t m_current = -1;
};
