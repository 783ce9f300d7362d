#pragma once

#include "skin/text/TextFitProbe.h"

#include <cstdio>
#include <string>

// The test runs' record of texts that did not fit their boxes: one line a text, appended to
// the file the host names (KESTRUN_FIT_LOG) as it is drawn: the misfit ("cut", "tall", "out"
// or "short"), the box as X,Y WxH and the text in UTF-8, tab-separated.
class TextFitLog : public TextFitProbe {
public:
    explicit TextFitLog(const std::string& path);
    ~TextFitLog() override;
    TextFitLog(const TextFitLog&) = delete;
    TextFitLog& operator=(const TextFitLog&) = delete;

    void textDidNotFit(Misfit misfit, const os::Char* text, uint32_t length, const gfx::Rect& box) override;

private:
    std::FILE* m_file = nullptr;
};
