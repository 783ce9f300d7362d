#include "FuzzCheck.h"

#include "gfx/Canvas.h"
#include "os/core/OwnedPtr.h"
#include "skin/images/ImageNameRegistry.h"
#include "support/ScreenHarness.h"
#include "ui/controls/ControlEvent.h"
#include "ui/screen/CommandButton.h"
#include "ui/screen/PopupDialog.h"
#include "ui/screen/ProgressOverlay.h"
#include "ui/screen/Screen.h"
#include "ui/screen/SoftKeyDialog.h"
#include "ui/widgets/Button.h"

#include <cstddef>
#include <cstdint>

// The input is a timeline for a screen with soft buttons, a title button and a probe:
// touches, two-finger events, flicks and swipes, soft keys, commands and keys, clock steps,
// progress calls, hints, layouts at any size, and popups and soft-key dialogs opened and
// closed. After each step the screen's timer fields must match the clock's running timers,
// and when the screen closes no timer may be left.
namespace {

struct Timeline {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool empty() const { return at >= size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
    uint16_t word() { return uint16_t(byte() << 8 | byte()); }
    int32_t coordinate(int32_t extent)
    {
        const uint8_t b = byte();
        if (b == 255)
            return -1;
        if (b == 254)
            return extent + 50;
        return int32_t(b) * extent / 253;
    }
};

// A control that takes touches and reports clicks.
class FuzzProbe : public ui::Control {
public:
    explicit FuzzProbe(ui::Control* parent)
        : ui::Control(parent, ui::Align::Left | ui::Align::Top)
    {
    }
    bool acceptsFocus(const ui::Control* control) const override { return control == this; }
    void onPress(ui::ControlEvent& e) override { e.handled = 1; }
    void onRelease(ui::ControlEvent& e) override { e.handled = 1; }
    void onLongPress(ui::ControlEvent& e) override { e.handled = 1; }
    void onClick(ui::ControlEvent& e) override
    {
        e.notify(ui::ControlNotification::clicked, this);
        e.handled = 1;
    }
};

class FuzzScreen : public ui::Screen {
public:
    FuzzScreen()
        : ui::Screen(os::String(u"Fuzz"), true, true, false)
    {
        probe = new FuzzProbe(client());
        createClientArea(true, false);
        addSoftButton(os::String(u"One"), namedImage(NamedImage::tm_ok), namedImage(NamedImage::tm_ok_p), nullptr,
                      0x0201);
        addSoftButton(os::String(u"Two"), namedImage(NamedImage::tm_ok), namedImage(NamedImage::tm_ok_p), nullptr,
                      0x0301);
        addBackOrCancelButton(true);
    }
    void layout(int32_t width, int32_t height) override
    {
        ui::Screen::layout(width, height);
        probe->setBounds({100, 300}, {80, 60});
    }
    FuzzProbe* probe;
};

uint32_t runningScreenTimers(ui::Screen& screen)
{
    uint32_t n = 0;
    for (int32_t id : {screen.refreshTimer(), screen.longPressTimer(), screen.repeatTimer(), screen.balloonTimer()})
        n += id != -1;
    return n;
}

struct World {
    World()
        : bridge(480, 800)
        , application(nullptr)
    {
    }
    ScreenSizeBridge bridge;
    ScreenTestApplication application;
};

World& world()
{
    static World* instance = new World;
    return *instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    World& w = world();
    ManualClock& clock = w.application.clock;
    Timeline t{data, size};
    os::OwnedPtr<FuzzScreen> screen(new FuzzScreen);
    screen->layout(480, 800);
    screen->onActivate();
    os::OwnedPtr<ui::Dialog> dialog;
    uint8_t cancelled = 0;
    uint8_t aborted = 0;
    os::Canvas canvas(os::format32, 48, 80);
    for (int steps = 0; !t.empty() && steps < 2000; ++steps) {
        ui::Screen& s = *screen;
        switch (t.byte() % 24) {
        case 0:
            s.onPointerDown(t.coordinate(480), t.coordinate(800));
            break;
        case 1:
            s.onPointerMove(t.coordinate(480), t.coordinate(800), t.byte() & 3);
            break;
        case 2:
            s.onPointerUp(t.coordinate(480), t.coordinate(800));
            break;
        case 3:
            s.onMultiTouchBegin(t.coordinate(480), t.coordinate(800), t.coordinate(480), t.coordinate(800));
            break;
        case 4:
            s.onMultiTouchEnd(t.coordinate(480), t.coordinate(800));
            break;
        case 5:
            s.onSoftKeyDown(t.word());
            break;
        case 6:
            s.onCommand(t.word());
            break;
        case 7:
            s.onKey(t.word());
            break;
        case 8:
            clock.advance(uint64_t(t.byte()) * 20);
            break;
        case 9:
            s.showProgress(os::String(u"Caption"), t.byte() & 1 ? os::String(u"Title") : os::String(), &cancelled);
            break;
        case 10:
            s.setProgressValue(int32_t(uint32_t(t.word()) << 16 | t.word()), t.byte() & 1 ? &aborted : nullptr);
            break;
        case 11:
            s.hideProgress();
            break;
        case 12:
            s.showHint(t.coordinate(480), t.coordinate(800), os::String(u"%n%ls hint"));
            break;
        case 13:
            s.layout(t.coordinate(480), t.coordinate(800));
            break;
        case 14:
            s.onFlick(t.coordinate(480), t.coordinate(800), float(int8_t(t.byte())), float(int8_t(t.byte())));
            break;
        case 15:
            s.onSwipe(t.coordinate(480), t.coordinate(800), int8_t(t.byte()));
            break;
        case 16:
            s.tapAt(t.coordinate(480), t.coordinate(800));
            break;
        case 17:
            s.onMessage(t.byte() & 1 ? ui::Screen::closeTopMessage : int32_t(t.word()), t.byte());
            break;
        case 18: {
            auto* popup = new ui::PopupDialog(os::String(u"Popup"), 0);
            const uint8_t children = t.byte() % 4;
            for (uint8_t i = 0; i < children; ++i) {
                auto* child = new ui::Control(popup->content(), t.byte() & 0x3F);
                child->setBounds({0, 0}, {t.coordinate(480), t.coordinate(800)});
            }
            dialog.reset(popup);
            dialog->layout(t.coordinate(480), t.coordinate(800));
            dialog->paint(canvas);
            break;
        }
        case 19: {
            auto* softKey = new ui::SoftKeyDialog(os::String(u"Dialog"), t.byte() & 1, t.byte() & 1, t.byte() & 1);
            softKey->build();
            dialog.reset(softKey);
            break;
        }
        case 20:
            if (dialog) {
                const uint16_t command = t.word();
                dialog->onSoftKeyDown(command);
                dialog->onCommand(command);
                dialog->onPointerDown(t.coordinate(480), t.coordinate(800));
                dialog->onPointerUp(t.coordinate(480), t.coordinate(800));
            }
            break;
        case 21:
            dialog.reset();
            break;
        case 22:
            s.focusNext();
            break;
        default:
            s.paint(canvas);
            break;
        }
        if (runningScreenTimers(s) + (dialog ? runningScreenTimers(*dialog) : 0) != clock.count())
            fuzz::fail("a timer field and the running timers disagree");
    }
    dialog.reset();
    screen->onDeactivate();
    screen->onClose();
    if (clock.count() != 0)
        fuzz::fail("a timer outlived the screen's close");
    screen.reset();
    return 0;
}
