#pragma once

namespace ui {

// What the sound code does when a control takes a press or a click.
class PressFeedback {
public:
    virtual ~PressFeedback() = default;
    virtual void onControlPressed() = 0;
};

// The press-feedback hook of the controls. The sound code installs its feedback when it
// starts; until then, and after it withdraws, the hook does nothing. Application thread.
class SoundControl {
public:
    static void install(PressFeedback* feedback);
    static void withdraw(PressFeedback* feedback);
    static void onControlPressed();
    // The feedback installed, or null.
    static PressFeedback* installed();
};

}  // namespace ui
