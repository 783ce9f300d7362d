#pragma once

#include "os/sys/TimerListener.h"
#include "ui/forms/TextEdit.h"

#include <cstdint>

namespace ui {

// A text edit that, in password mode, shows bullets but lets the character just typed at
// the end be seen for one second. Any other edit hides it at once.
class MaskedTextEdit : public TextEdit, public os::TimerListener {
public:
    static constexpr uint32_t revealMilliseconds = 1000;

    using TextEdit::TextEdit;
    ~MaskedTextEdit() override;

    void setText(const os::String& text) override;
    bool insertChar(os::Char character) override;
    bool insertText(const os::String& text) override;
    bool deleteBack() override;
    os::String displayText() const override;

    void setRevealLast(bool on);
    bool revealsLast() const { return m_revealLast; }
    int32_t revealTimer() const { return m_revealTimer; }

    // os::TimerListener.
    void onTimer(int32_t timerId) override;

private:
    void stopTimer();

    bool m_revealLast = false;
    int32_t m_revealTimer = -1;
};

}  // namespace ui
