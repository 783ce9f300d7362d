#include "screens/SplashScreen.h"

#include "gfx/Canvas.h"

void SplashScreen::show(int32_t width, int32_t height)
{
    setClosed(false);
    resize(width, height);
}

void SplashScreen::notify(int32_t value)
{
    m_stage = value;
}

void SplashScreen::setText(const os::String& text)
{
    m_text = text;
}

void SplashScreen::resize(int32_t width, int32_t height)
{
    m_width = width;
    m_height = height;
}

void SplashScreen::paint(os::PopupSurface& canvas)
{
    canvas.fill(backgroundColour);
    // The progress bar: a third at the quick skin load, two thirds after the full one.
    int32_t barHeight = m_height / 80 + 2;
    int32_t barWidth = m_width * (m_stage + 1) / 3;
    canvas.fillRect(0, m_height - barHeight * 3, barWidth, barHeight, barColour);
}
