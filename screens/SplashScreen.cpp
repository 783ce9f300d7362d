/*
 * Draws the start-up picture into an off-screen 32-bit frame and fades it out when start-up is
 * done. show and resize lead to rebuild, which fills the frame, places the two text panels if a
 * skin is loaded and composes everything; setText later redraws only the status strip. notify(0)
 * starts the end timer, which starts the fade timer, which finally posts closeMessage. paint
 * copies the fade frame if there is one, else the base frame, and m_lock keeps it from reading a
 * frame that is being redrawn.
 */
#include "screens/SplashScreen.h"

#include "gfx/Canvas.h"
#include "gfx/bitmap/BlendBlit.h"
#include "os/core/ProgramVersion.h"
#include "os/sys/ApplicationLink.h"
#include "os/sys/TickCount.h"
#include "os/text/Translator.h"
#include "skin/SkinStyle.h"
#include "skin/images/CachedImage.h"
#include "skin/images/ImageCache.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/images/SkinDrawing.h"
#include "skin/text/Font.h"
#include "ui/Application.h"
#include "ui/widgets/Label.h"

#include <algorithm>
#include <cstring>

namespace {

// The maker's block: placeholders, nothing answers at them.
constexpr const char16_t* splashWebAddress = u"" KESTRUN_MAKER_WEB_ADDRESS;
constexpr const char16_t* splashCopyright = u"\u00A9 2026 Kestrun Navigation";
constexpr uint32_t splashStatusFont = 46;
constexpr uint32_t splashInfoFont = 4;
constexpr uint32_t splashTextColour = 0xFFFFFFFF;
// The frames are opaque: the fade blends over the colour, not over nothing.
constexpr uint32_t splashOpaque = 0xFF000000;

// Holds the lock for a scope.
class SplashHold {
public:
    // Unlocks on every way out of the scope, such as the early return in paint.
    explicit SplashHold(os::Mutex& lock)
        : m_lock(lock)
    {
        m_lock.lock();
    }
    ~SplashHold() { m_lock.unlock(); }
    SplashHold(const SplashHold&) = delete;
    SplashHold& operator=(const SplashHold&) = delete;

private:
    os::Mutex& m_lock;
};

int32_t splashLineHeight(uint32_t font)
{
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    // The number is checked against the style's font count before the lookup. A result of 0 leaves
    // a panel with only its 12 pixels of padding.
    if (!style || font >= style->fontCount() || !style->font(font))
        return 0;
    return style->font(font)->lineHeight();
}

// Stops the timer (an id of -1 is none).
void splashRemoveTimer(int32_t& id)
{
    if (id == -1)
        return;
    if (os::Application* application = os::Application::instance())
        application->removeTimer(id);
    id = -1;
}

int32_t splashAddTimer(uint32_t interval, os::TimerListener* listener)
{
    os::Application* application = os::Application::instance();
    // -1 is the same "no timer" mark that splashRemoveTimer skips.
    return application ? application->addTimer(interval, listener) : -1;
}

}  // namespace

SplashScreen::SplashScreen(const os::String& version, std::function<uint32_t()> now, ImageCache* images)
    : m_now(now ? std::move(now) : std::function<uint32_t()>([] { return os::tickCount(); }))
    , m_images(images)
{
    os::Translator& translator = os::Translator::instance();
    // Three lines of text, which placePanels relies on for the height of the block; a fourth line
    // needs a change there too.
    m_info = os::String(splashWebAddress);
    m_info.append(u"\r\n");
    m_info.append(translator.translate(splashCopyright));
    m_info.append(u"\r\n");
    m_info.append(translator.translate(u"version "));
    m_info.append(version);
    // Taken before the pictures load, so loading counts towards the minimum time on screen.
    m_start = m_now();
    loadPictures();
}

SplashScreen::~SplashScreen()
{
    // The timers hold this object as their listener and must not outlive it.
    splashRemoveTimer(m_endTimer);
    splashRemoveTimer(m_fadeTimer);
}

ImageCache* SplashScreen::images() const
{
    // A cache given at construction goes before the application's. The result can be null, which
    // callers check.
    if (m_images)
        return m_images;
    os::Application* application = os::Application::instance();
    return application ? application->imageCache() : nullptr;
}

void SplashScreen::loadPictures()
{
    // Cleared first, so a skin without these pictures gets the default colour and no background
    // instead of keeping the previous ones.
    m_background.reset();
    m_colour = defaultColour;
    ImageCache* cache = images();
    if (!cache)
        return;
    if (ImageRef picture = cache->get(namedImage(NamedImage::splash_bg)))
        if (os::Canvas* canvas = picture.canvas())
            m_background.reset(canvas->copy());
    // The fill colour is the picture's top left pixel without its top byte: 0xFF102030 becomes
    // 0x102030. The format check matters because the pixel is read as one 32-bit value.
    if (ImageRef picture = cache->get(namedImage(NamedImage::splash_color)))
        if (os::Canvas* canvas = picture.canvas(); canvas && canvas->isValid() && canvas->format() == os::format32 &&
                                                     canvas->width() > 0 && canvas->height() > 0)
            m_colour = canvas->row(0)[0] & 0x00FFFFFFu;
}

void SplashScreen::show(int32_t width, int32_t height)
{
    setClosed(false);
    m_width = width;
    m_height = height;
    if (!m_frame)
        rebuild(width, height);
}

void SplashScreen::renderBase(int32_t width, int32_t height)
{
    m_frame.reset(new os::Canvas(os::format32, std::max(width, 1), std::max(height, 1)));
    m_frame->fill(m_colour | splashOpaque);
}

// Takes no lock itself; rebuild and setText hold it around the call.
void SplashScreen::compose()
{
    if (!m_frame || !m_frame->isValid())
        return;
    if (m_background && m_background->isValid()) {
        // Centred across and aligned to the top. A picture wider than the frame gets a negative x:
        // 320 in a frame of 240 starts at -40 and overhangs equally on both sides.
        const int32_t x = (m_frame->width() - m_background->width()) / 2;
        os::blendBlit(m_background->bitmap(), *m_frame, x, 0, m_background->width(), m_background->height(), 0, 0,
                      os::blendOptions(255, true));
    }
    // The two labels are made and dropped together, so testing m_status covers m_infoLabel as
    // well.
    if (!m_status)
        return;
    ImageCache* cache = images();
    if (cache) {
        const gfx::Rect status = m_status->getRect();
        const gfx::Rect info = m_infoLabel->getRect();
        drawImageKeyInRect(*cache, *m_frame, info, namedImage(NamedImage::splash_copy), 255);
        drawImageKeyInRect(*cache, *m_frame, status, namedImage(NamedImage::splash_status), 255);
    }
    m_infoLabel->paint(*m_frame);
    m_status->paint(*m_frame);
}

void SplashScreen::buildPanels()
{
    ImageCache* cache = images();
    // Early in start-up the cache or the skin may be absent. Nothing is built then, and setText
    // and rebuild try again later.
    if (m_status || !cache || !SkinStyle::current())
        return;
    m_status.reset(new ui::Label(nullptr, *cache, os::String(), 0, 0, splashStatusFont, splashTextColour, true,
                                 nullptr, false));
    m_infoLabel.reset(new ui::Label(nullptr, *cache, m_info, 0, 0, splashInfoFont, splashTextColour, false, nullptr,
                                    false));
    placePanels();
}

void SplashScreen::placePanels()
{
    if (!m_status || !m_frame)
        return;
    // From the bottom: the maker's block of three lines, the status line above it.
    const int32_t width = m_frame->width();
    // With line heights of 20 and 30 in a frame 320 high, the block is 72 high and starts at 248,
    // and the status line is 42 high and starts at 206. On a very low frame both tops stop at 0.
    const int32_t infoHeight = 3 * splashLineHeight(splashInfoFont) + 12;
    const int32_t statusHeight = splashLineHeight(splashStatusFont) + 12;
    const int32_t infoTop = std::max(m_frame->height() - infoHeight, 0);
    const int32_t statusTop = std::max(infoTop - statusHeight, 0);
    m_infoLabel->setBounds(gfx::Point {0, infoTop}, ui::ControlSize {width, infoHeight});
    m_infoLabel->layout();
    m_status->setBounds(gfx::Point {0, statusTop}, ui::ControlSize {width, statusHeight});
    m_status->layout();
}

void SplashScreen::rebuild(int32_t width, int32_t height)
{
    {
        SplashHold hold(m_lock);
        // An old fade frame would hide the new picture, since paint prefers it.
        m_fadeFrame.reset();
        renderBase(width, height);
        if (SkinStyle::current()) {
            if (!m_status)
                buildPanels();
            // Needed for panels that already existed, whose bounds still fit the previous frame
            // size.
            placePanels();
        }
        if (m_status)
            m_status->setText(m_text);
        compose();
    }
    // Requested after the lock is released, because paint takes the same lock.
    os::requestRedraw(false);
}

void SplashScreen::paintStatus()
{
    if (!m_status || !m_frame)
        return;
    SplashHold hold(m_lock);
    const gfx::Rect r = m_status->getRect();
    // Wipes the strip first; otherwise the new text would be drawn over the old letters.
    m_frame->fillRect(r.minX, r.minY, r.width(), r.height(), m_colour | splashOpaque);
    if (ImageCache* cache = images())
        drawImageKeyInRect(*cache, *m_frame, r, namedImage(NamedImage::splash_status), 255);
    m_status->paint(*m_frame);
}

void SplashScreen::setText(const os::String& text)
{
    // Kept without panels too: a rebuild with the skin shows it.
    m_text = text;
    // The skin may have arrived since the frame was made. The whole frame is composed then,
    // because the maker's block is still missing from it too.
    if (!m_status && m_frame) {
        buildPanels();
        if (m_status) {
            SplashHold hold(m_lock);
            compose();
        }
    }
    if (!m_status)
        return;
    m_status->setText(text);
    paintStatus();
}

void SplashScreen::notify(int32_t value)
{
    if (value == 0) {
        // An end already under way is not started again.
        if (m_endTimer != -1 || m_fadeTimer != -1)
            return;
        // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10
        // gives 32.
        const uint32_t elapsed = m_now() - m_start;
        // Waits for the rest of shownAtLeast, so after 500 ticks it is shownAtLeast - 500. Once
        // that time is over, lateEnd is used instead of a zero or wrapped interval.
        m_endTimer = splashAddTimer(elapsed >= shownAtLeast ? lateEnd : shownAtLeast - elapsed, this);
        return;
    }
    if (value == 1 && m_frame) {
        loadPictures();
        // The labels must go, because rebuild creates new ones from the current skin only when
        // m_status is empty.
        m_status.reset();
        m_infoLabel.reset();
        rebuild(m_frame->width(), m_frame->height());
    }
}

void SplashScreen::resize(int32_t width, int32_t height)
{
    m_width = width;
    m_height = height;
    // While the splash is closed only the size is stored; setClosed(false) applies it later.
    if (m_frame && (m_frame->width() != width || m_frame->height() != height) && !isClosed())
        rebuild(width, height);
}

void SplashScreen::setClosed(bool closed)
{
    // The base class comes first, since resize checks isClosed() before it rebuilds.
    os::Popup::setClosed(closed);
    if (!closed && m_width > 0 && m_height > 0)
        resize(m_width, m_height);
}

void SplashScreen::paint(os::PopupSurface& surface)
{
    SplashHold hold(m_lock);
    const os::Canvas* shown = m_fadeFrame ? m_fadeFrame.get() : m_frame.get();
    if (!shown || !shown->isValid()) {
        surface.fill(m_colour);
        return;
    }
    // The stride is in bytes and a pixel takes four, so 960 becomes 240 pixels per row.
    surface.copyFrame(shown->pixels(), shown->width(), shown->height(), shown->stride() / 4);
}

uint8_t SplashScreen::fadeAlpha(uint32_t step)
{
    // Also keeps the unsigned subtraction below from wrapping.
    if (step >= fadeSteps)
        return 50;
    // Falls evenly but is raised by 50 and capped at 255. If fadeSteps were 10, step 0 would give
    // 255, step 5 would give 127 + 50 = 177 and step 9 would give 75.
    return uint8_t(std::min<uint32_t>((fadeSteps - step) * 255 / fadeSteps + 50, 255));
}

void SplashScreen::blendFadeStep(const os::Canvas& frame, os::Canvas& fade, uint32_t colour, uint32_t step)
{
    // Each step starts again from the plain colour and the untouched frame, so the fading does not
    // add up from step to step.
    fade.fill(colour | splashOpaque);
    os::blendBlit(frame.bitmap(), fade, 0, 0, frame.width(), frame.height(), 0, 0,
                  os::blendOptions(fadeAlpha(step), false));
}

void SplashScreen::fadeStep()
{
    if (m_inFade || m_fadeCounter >= fadeSteps || !m_frame)
        return;
    m_inFade = true;
    {
        SplashHold hold(m_lock);
        // Made once and reused for later steps; after a rebuild in mid-fade the next step makes
        // one in the new size.
        if (!m_fadeFrame)
            m_fadeFrame.reset(new os::Canvas(os::format32, m_frame->width(), m_frame->height()));
        blendFadeStep(*m_frame, *m_fadeFrame, m_colour, m_fadeCounter);
    }
    m_inFade = false;
    os::requestRedraw(false);
}

void SplashScreen::onTimer(int32_t timerId)
{
    if (m_inTimer)
        return;
    m_inTimer = true;
    if (timerId == m_endTimer) {
        // The end timer is to act once, so it is removed before the fade timer starts.
        splashRemoveTimer(m_endTimer);
        m_fadeCounter = 0;
        m_fadeTimer = splashAddTimer(fadeInterval, this);
    } else if (timerId == m_fadeTimer) {
        if (m_fadeCounter >= fadeSteps) {
            {
                SplashHold hold(m_lock);
                m_fadeFrame.reset();
            }
            splashRemoveTimer(m_fadeTimer);
            // Posted as a message, so the closing is not carried out directly in this timer call.
            if (os::Application* application = os::Application::instance())
                application->postMessage(closeMessage, 0);
        } else {
            // Counted up before drawing, so steps 1 to fadeSteps - 1 are drawn. The tick that
            // reaches fadeSteps draws nothing, and the one after it ends the fade.
            ++m_fadeCounter;
            fadeStep();
        }
    }
    m_inTimer = false;
}
