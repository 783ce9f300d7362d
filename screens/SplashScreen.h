#pragma once

#include "os/sys/Popup.h"
#include "os/core/String.h"

#include <cstdint>

// The start-up screen: drawn over everything while the program starts, with the progress
// text of the step that runs.
class SplashScreen : public os::Popup {
public:
    static constexpr uint32_t backgroundColour = 0x00142436;
    static constexpr uint32_t barColour = 0x00F0B428;

    void show(int32_t width, int32_t height) override;
    // Steps of the start-up; the bar grows with each.
    void notify(int32_t value) override;
    void setText(const os::String& text) override;
    void paint(os::PopupSurface& canvas) override;
    void resize(int32_t width, int32_t height) override;

    const os::String& text() const { return m_text; }
    int32_t stage() const { return m_stage; }

private:
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_stage = 0;
    os::String m_text;
};
