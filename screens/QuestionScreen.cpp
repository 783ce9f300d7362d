/*
 * Asks a Yes or No question by running a window modally and reading its answer after it closes. A
 * press remembers its half, and a release in the same half stores the answer and closes the
 * window.
 */
#include "screens/QuestionScreen.h"

#include "gfx/Canvas.h"
#include "os/core/Exception.h"
#include "os/sys/ApplicationLink.h"
#include "ui/Application.h"

QuestionScreen::QuestionScreen(const os::String& text)
    : m_text(text)
{
}

int32_t QuestionScreen::ask(const os::String& text)
{
    QuestionScreen screen(text);
    // Without an application nothing is shown and the initial answer, no, is returned.
    if (os::Application* application = os::Application::instance())
        application->runModal(&screen);
    return screen.answer();
}

void QuestionScreen::layout(int32_t width, int32_t height)
{
    m_width = width;
    m_height = height;
}

void QuestionScreen::onShown()
{
    os::Application* application = os::Application::instance();
    try {
        if (application)
            application->showMessage(application->appName(), m_text);
    } catch (const os::Exception&) {
        // A host without a message box: the screen still asks.
    }
    os::requestRedraw();
}

int32_t QuestionScreen::buttonAt(int32_t x) const
{
    // Only x counts, so the upper part of the screen answers too, although paint colours just the
    // lower half.
    return x < m_width / 2 ? yes : no;
}

void QuestionScreen::answerWith(int32_t answer)
{
    // The first answer stands; later input cannot change it or close the window twice.
    if (isClosed())
        return;
    m_answer = answer;
    close(0);
}

bool QuestionScreen::onPointerDown(int32_t x, int32_t)
{
    m_pressed = buttonAt(x);
    return true;
}

bool QuestionScreen::onPointerUp(int32_t x, int32_t)
{
    int32_t pressed = m_pressed;
    // Cleared before the test, so a release without a new press answers nothing.
    m_pressed = 0;
    if (pressed != 0 && pressed == buttonAt(x))
        answerWith(pressed);
    return true;
}

bool QuestionScreen::onCommand(uint16_t command)
{
    if (command != backCommand)
        return false;
    answerWith(no);
    return true;
}

void QuestionScreen::paint(os::Canvas& canvas)
{
    canvas.fill(backgroundColour);
    int32_t top = m_height / 2;
    int32_t half = m_width / 2;
    canvas.fillRect(0, top, half, m_height - top, yesColour);
    canvas.fillRect(half, top, m_width - half, m_height - top, noColour);
}
