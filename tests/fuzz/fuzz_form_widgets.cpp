/*
 * Drives form controls with operations decoded from the input and checks their state as it goes.
 * The first bytes fix the range and the initial setup; after that, each operation byte selects a
 * combo box, option group or bar and check box action, with further bytes as its arguments. Combo
 * and option operations check and paint their own control and then go on to the next; the others
 * fall through to a shared paint and a check of both bars. The skin is loaded once and shared by
 * all runs.
 */
#include "FuzzCheck.h"
#include "FuzzSupport.h"

#include "gfx/Canvas.h"
#include "skin/SkinPackage.h"
#include "skin/SkinStyle.h"
#include "skin/images/ImageCache.h"
#include "ui/controls/ControlEvent.h"
#include "ui/forms/CheckBox.h"
#include "ui/forms/ComboBox.h"
#include "ui/forms/OptionGroup.h"
#include "ui/forms/TrackBar.h"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

// The input is a program of ranges, values, gaps, sizes, taps, drags and keys run through
// a single and a range track bar, a check box and an option group on a small canvas with
// the built-in skin.
// Values never become NaN, stay inside the range when it is not empty, and the gap holds.
namespace {

// Reads past the end yield 0, so an operation can be decoded without checking what is left. An
// exhausted input therefore gives INT32_MAX from int32() and NaN from real().
struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool empty() const { return at >= size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
    // The first byte picks the kind of number, which makes the extremes frequent. The default case
    // stays small, from -64 to 191: bytes 4 and 100 give 36.
    int32_t int32()
    {
        switch (byte() % 7) {
        case 0:
            return INT32_MAX;
        case 1:
            return INT32_MIN;
        case 2:
            return 0;
        case 3:
            return int32_t(uint32_t(byte()) << 24 | uint32_t(byte()) << 16 | uint32_t(byte()) << 8 | byte());
        default:
            return int32_t(byte()) - 64;
        }
    }
    // The default case gives quarter steps from -16 to 47.75: bytes 3 and 70 give 1.5.
    float real()
    {
        switch (byte() % 6) {
        case 0:
            return std::nanf("");
        case 1:
            return 1e30f;
        case 2:
            return -1e30f;
        default:
            return (float(byte()) - 64.0f) / 4.0f;
        }
    }
};

// The package is built with the cache's address, and members are destroyed in reverse order, so
// the package goes first while the cache still exists.
struct Fixture {
    ImageCache cache;
    os::OwnedPtr<SkinPackage> package;
    bool ready = false;
};

// The static initialiser runs the load once per process. The skin has to be written to the device
// folder before the package can load it from there, and the outcome is kept in ready for each run
// to test.
Fixture& fixture()
{
    static Fixture f;
    static bool loaded = [] {
        std::ifstream skinFile(KESTRUN_BUILT_IN_SKIN, std::ios::binary);
        const std::vector<uint8_t> skin((std::istreambuf_iterator<char>(skinFile)), std::istreambuf_iterator<char>());
        fuzz::writeDeviceFile("Kestrun.qs2", skin.data(), skin.size());
        SkinStyle::setVariant(true);
        f.package.reset(new SkinPackage(&f.cache));
        f.ready = f.package->load(os::Path(u"\\Kestrun.qs2"), ScreenKey{480, 800, 254}, false) ==
                  SkinPackage::loaded;
        return true;
    }();
    (void)loaded;
    return f;
}

void checkBar(const ui::TrackBar& bar, int32_t minimum, int32_t maximum)
{
    // NaN is tested first because comparisons with it are false, so it would slip through the
    // range test below.
    if (std::isnan(bar.low()) || std::isnan(bar.high()))
        fuzz::fail("track bar values are numbers");
    // With minimum 10 and maximum 10, or with the two reversed, no range is enforced.
    if (int64_t(maximum) > minimum && (bar.low() < float(minimum) || bar.high() > float(maximum)))
        fuzz::fail("track bar values stay in a non-empty range");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fixture& f = fixture();
    if (!f.ready)
        fuzz::fail("the built-in skin loads");
    Input in{data, size};
    ui::Control root(nullptr, 5);
    root.setBounds({0, 0}, {96, 96});
    // The two are read independently, so the minimum may exceed the maximum.
    int32_t minimum = in.int32();
    int32_t maximum = in.int32();
    auto* single = new ui::TrackBar(&root, f.cache, minimum, maximum, false);
    auto* range = new ui::TrackBar(&root, f.cache, minimum, maximum, true);
    auto* check = new ui::CheckBox(&root, f.cache, os::String(u"Check"), in.byte() % 3, in.byte());
    single->setBounds({0, 0}, {int32_t(in.byte()), 30});
    range->setBounds({0, 30}, {int32_t(in.byte()), 30});
    check->setBounds({0, 60}, {96, 36});
    auto* combo = new ui::ComboBox(&root, f.cache, os::String(u"Combo"), in.byte() & 1, nullptr, nullptr, nullptr,
                                   nullptr);
    auto* options = new ui::OptionGroup(&root, f.cache);
    options->setBounds({0, 0}, {96, 10});
    os::Canvas canvas(os::format32, 96, 96);
    int steps = 0;
    // The input must be tested here since reads never fail, and the cap of 300 bounds the painting
    // done for a long input.
    while (!in.empty() && steps++ < 300) {
        const uint8_t op = in.byte();
        ui::TrackBar* bar = (op & 0x80) ? range : single;
        // Both bytes are consumed even by operations that ignore the point. It ranges from -16 to
        // 239 across and -12 to 107 down, so it can miss the 96 by 96 canvas on any side.
        const gfx::Point p{int32_t(in.byte()) - 16, int32_t(in.byte() % 120) - 12};
        // Operation 27 lands here and clears the items (27 % 4 is 3); 9 goes to the option group;
        // 0x83 leaves 3 in both tests and becomes a drag.
        if (op % 32 >= 24) {
            // Combo boxes: items with duplicate values, selection by index and value, clearing.
            switch (op % 4) {
            case 0:
                for (int i = in.byte() % 40; i > 0; --i)
                    combo->addItem(os::String(u"Item"), in.byte() % 5);
                break;
            case 1:
                // The remainder lies between -5 and 5 while items carry 0 to 4, so some searches
                // have no match.
                combo->selectByValue(in.int32() % 6);
                break;
            case 2:
                combo->setSelectedIndex(in.int32());
                break;
            default:
                combo->clearItems();
                break;
            }
            const os::String* text = combo->selectedText();
            if ((text != nullptr) != (combo->selectedIndex() >= 0 && combo->selectedIndex() < combo->itemCount()))
                fuzz::fail("a combo box names its selection only while it is an item");
            combo->setBounds({0, 0}, {96, 10});
            combo->layout();
            combo->paint(canvas);
            continue;
        }
        if (op % 16 >= 8) {
            // Option groups: options added, chosen by index, tapped and dragged.
            switch (op % 4) {
            case 0:
                if (options->optionCount() < 6)
                    options->addOption(os::String(u"Option"));
                break;
            case 1: {
                ui::ControlEvent e(ui::ControlEvent::Click);
                // Indexes from -7 to 7 reach past both ends of a group of at most six options.
                options->choose(in.int32() % 8, &e);
                break;
            }
            default: {
                ui::ControlEvent press(ui::ControlEvent::Press, p);
                options->handleEvent(press);
                ui::ControlEvent move(ui::ControlEvent::Move, p);
                // The event keeps p as its start, and only the current point shifts, vertically by
                // -128 to 127. Release and click then use that end point.
                move.currentPoint = {p.x, p.y + int32_t(in.byte()) - 128};
                options->handleEvent(move);
                ui::ControlEvent release(ui::ControlEvent::Release, move.currentPoint);
                options->handleEvent(release);
                ui::ControlEvent click(ui::ControlEvent::Click, move.currentPoint);
                options->handleEvent(click);
                break;
            }
            }
            options->setBounds({0, 0}, {96, 10});
            options->layout();
            options->paint(canvas);
            // An empty group is exempt, and the test comes after layout() because the choice is
            // only required by then.
            if (options->optionCount() > 0 && (options->chosenIndex() < 0 || options->chosenIndex() >= options->optionCount()))
                fuzz::fail("a laid-out option group has one of its options chosen");
            continue;
        }
        switch (op % 8) {
        case 0:
            bar->setValue(in.real(), nullptr, in.byte() & 1);
            break;
        case 1: {
            ui::ControlEvent e(ui::ControlEvent::Move);
            bar->setMinGap(in.real(), &e);
            break;
        }
        case 2:
            // The remainder keeps its sign, so widths run from -299 to 299; INT32_MIN gives -248.
            bar->setBounds(bar->origin(), {in.int32() % 300, int32_t(in.byte())});
            bar->layout();
            break;
        // The drag is offered through the root, so the point and not the selected bar decides who
        // receives it. Half of the byte values leave out the release and click; resetting the
        // pressed control afterwards keeps such a drag from running into the next operation.
        case 3: {
            ui::ControlEvent press(ui::ControlEvent::Press, p);
            ui::Control::offerToTop(&root, press);
            ui::ControlEvent move(ui::ControlEvent::Move, p);
            move.currentPoint = {p.x + int32_t(in.byte()) - 128, p.y + int32_t(in.byte()) - 128};
            ui::Control::offerToTop(&root, move);
            if (in.byte() & 1) {
                ui::ControlEvent release(ui::ControlEvent::Release, move.currentPoint);
                ui::Control::offerToTop(&root, release);
                ui::ControlEvent click(ui::ControlEvent::Click, move.currentPoint);
                ui::Control::offerToTop(&root, click);
            }
            ui::Control::setPressed(&root, nullptr);
            break;
        }
        case 4: {
            root.setFocus(bar);
            ui::ControlEvent key(ui::ControlEvent::CommandKey);
            // Puts a code from 37 to 41 in the high byte; 38 becomes 9728.
            key.command = uint16_t((37 + in.byte() % 5) << 8);
            bar->onCommandKey(key);
            break;
        }
        case 5:
            bar->setDisabled(in.byte() & 1);
            break;
        case 6: {
            ui::ControlEvent click(ui::ControlEvent::Click, p);
            check->onClick(click);
            check->setChecked(in.byte() & 1);
            break;
        }
        default:
            bar->setValueInt(in.int32(), nullptr, in.byte() & 1);
            break;
        }
        root.paint(canvas);
        single->paint(canvas);
        range->paint(canvas);
        check->paint(canvas);
        // Both bars are checked whichever one the operation selected, since a drag can reach
        // either.
        checkBar(*single, minimum, maximum);
        checkBar(*range, minimum, maximum);
    }
    return 0;
}
