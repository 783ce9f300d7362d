#pragma once

#include "ui/widgets/Button.h"

#include <cstdint>

namespace ui {

// A soft button of a screen's command bar: a captioned button with a command id, whose
// caption wraps to at most two lines. A drag or flick that starts on it goes no further.
class CommandButton : public Button {
public:
    CommandButton(Control* parent, ImageCache& cache, const os::String& caption, const ImageKey& normal,
                  const ImageKey* pressed, const ImageKey* disabled, uint16_t command);

    void onMove(ControlEvent& event) override;
    void onFlick(ControlEvent& event) override;

    uint16_t command() const { return m_command; }
    void setCommand(uint16_t command) { m_command = command; }

    static constexpr uint32_t softButtonFont = 20;
    static constexpr int32_t maxCaptionLines = 2;

private:
    uint16_t m_command;
};

}  // namespace ui
