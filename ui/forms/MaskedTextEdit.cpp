/*
 * Adds a brief look at the last typed character to a password edit. Each edit runs the base class
 * first and then setRevealLast(), which sets the flag and restarts or stops the timer;
 * displayText() only reads that flag.
 */
#include "ui/forms/MaskedTextEdit.h"

#include "os/sys/ApplicationLink.h"
#include "ui/Application.h"

namespace ui {

MaskedTextEdit::~MaskedTextEdit()
{
    stopTimer();
}

void MaskedTextEdit::stopTimer()
{
    if (m_revealTimer == -1)
        return;
    if (os::Application* application = os::Application::instance())
        application->removeTimer(m_revealTimer);
    m_revealTimer = -1;
}

// The old timer is removed first, so at most one runs and each new character gets its full time.
void MaskedTextEdit::setRevealLast(bool on)
{
    m_revealLast = on;
    stopTimer();
    if (on && isPassword())
        if (os::Application* application = os::Application::instance())
            m_revealTimer = application->addTimer(revealMilliseconds, this);
}

void MaskedTextEdit::onTimer(int32_t timerId)
{
    if (timerId != m_revealTimer)
        return;
    setRevealLast(false);
    os::requestRedraw(false);
}

void MaskedTextEdit::setText(const os::String& text)
{
    TextEdit::setText(text);
    setRevealLast(false);
}

bool MaskedTextEdit::insertChar(os::Char character)
{
    const bool changed = TextEdit::insertChar(character);
    // Only a character typed at the end is shown: with "ab" becoming "abc", selectionEnd() and the
    // length are both 3.
    setRevealLast(changed && selectionEnd() == m_text.length());
    return changed;
}

bool MaskedTextEdit::insertText(const os::String& text)
{
    const bool changed = TextEdit::insertText(text);
    setRevealLast(false);
    return changed;
}

bool MaskedTextEdit::deleteBack()
{
    const bool changed = TextEdit::deleteBack();
    setRevealLast(false);
    return changed;
}

os::String MaskedTextEdit::displayText() const
{
    os::String shown = TextEdit::displayText();
    if (!m_revealLast || shown.isEmpty() || shown.length() != m_text.length())
        return shown;
    // Detached before the last character is written in place, here making "c" visible at the end
    // of "abc".
    shown = os::String::detachCopy(shown);
    *shown.at(shown.length() - 1) = m_text.c_str()[m_text.length() - 1];
    return shown;
}

}  // namespace ui
