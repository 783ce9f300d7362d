/*
 * Stores each misfit report in arrival order and counts the reports of one kind, so a test can
 * check what the drawing announced.
 */
#pragma once

#include "skin/text/TextFitProbe.h"

#include <cstddef>
#include <vector>

// A fit probe that keeps what the drawing told it, in order.
struct RecordedMisfit {
    TextFitProbe::Misfit misfit;
    size_t length;
    gfx::Rect box;
};

class RecordingProbe : public TextFitProbe {
public:
    void textDidNotFit(Misfit misfit, const os::Char*, uint32_t length, const gfx::Rect& box) override
    {
        // The text itself is dropped; only its length is kept.
        misfits.push_back({misfit, length, box});
    }
    size_t count(Misfit misfit) const
    {
        size_t n = 0;
        for (const RecordedMisfit& m : misfits)
            n += m.misfit == misfit;
        return n;
    }
    std::vector<RecordedMisfit> misfits;
};
