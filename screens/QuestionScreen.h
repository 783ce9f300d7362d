#pragma once

#include "os/core/String.h"
#include "ui/Window.h"

#include <cstdint>

// A modal question with Yes and No. The text goes to the host's message box when the
// screen appears; the left half of the screen is Yes, the right half No (a press and its
// release in the same half answer), and the back key answers No.
class QuestionScreen : public Window {
public:
    static constexpr int32_t yes = 1;
    static constexpr int32_t no = 2;
    static constexpr uint32_t backgroundColour = 0x00101820;
    static constexpr uint32_t yesColour = 0x00306830;
    static constexpr uint32_t noColour = 0x00683030;
    // The back key's command word.
    static constexpr uint16_t backCommand = (8 << 8) | 1;

    explicit QuestionScreen(const os::String& text);

    // Shows the question modally above the top window; yes or no.
    static int32_t ask(const os::String& text);

    int32_t answer() const { return m_answer; }
    const os::String& text() const { return m_text; }

    void layout(int32_t width, int32_t height) override;
    void onShown() override;
    bool onPointerDown(int32_t x, int32_t y) override;
    bool onPointerUp(int32_t x, int32_t y) override;
    bool onCommand(uint16_t command) override;
    void paint(os::Canvas& canvas) override;

private:
    // yes or no for the point.
    int32_t buttonAt(int32_t x) const;
    void answerWith(int32_t answer);

    os::String m_text;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_pressed = 0;
    int32_t m_answer = no;
};
