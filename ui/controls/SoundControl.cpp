/*
 * Keeps one unowned pointer to the press feedback and forwards presses to it while it is set.
 */
#include "ui/controls/SoundControl.h"

namespace ui {

namespace {
PressFeedback*& installedFeedback()
{
    static PressFeedback* feedback = nullptr;
    return feedback;
}
}  // namespace

void SoundControl::install(PressFeedback* feedback)
{
    installedFeedback() = feedback;
}

void SoundControl::withdraw(PressFeedback* feedback)
{
    // A withdrawal that comes after another install must not remove the newer feedback.
    if (installedFeedback() == feedback)
        installedFeedback() = nullptr;
}

PressFeedback* SoundControl::installed() { return installedFeedback(); }

void SoundControl::onControlPressed()
{
    if (PressFeedback* feedback = installedFeedback())
        feedback->onControlPressed();
}

}  // namespace ui
