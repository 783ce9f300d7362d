#include "FuzzCheck.h"
#include "FuzzSupport.h"

#include "gfx/Canvas.h"
#include "os/io/MemoryInputStream.h"
#include "os/sys/Screen.h"
#include "skin/SkinPackage.h"
#include "skin/SkinSource.h"
#include "skin/SkinStyle.h"
#include "skin/images/ImageCache.h"
#include "ui/controls/ControlEvent.h"
#include "ui/keyboard/KeyboardLayoutCatalogue.h"
#include "ui/keyboard/KeyboardLayoutReader.h"
#include "ui/keyboard/MultiLayoutKeyboard.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

// The input is one keyboard-layout file, served as every layout set of a skin. Its layouts
// are read into the catalogue, and read once more as a new skin's; one keyboard factory
// builds its keyboard from them at one screen size (480 x 800, 800 x 480 or 1 x 1) with the
// built-in skin's pictures, both picked by the input's size so that each seed keeps its
// bytes and a mutation of the size reaches the others; the keyboard is laid out, painted
// (into a band of rows; now and then whole), filtered and typed on. Every key rectangle must
// lie in the keyboard; in one input of four the skin is reloaded while the keyboard is open.
// Building and painting every keyboard at every size for each input took nearly all of its
// time, and the reading the input is for a twentieth of it.
namespace {

class LayoutFileSource : public SkinSource {
public:
    LayoutFileSource(const uint8_t* data, size_t size)
        : m_data(data)
        , m_size(uint32_t(size))
    {
    }
    int32_t load(const os::Path&, const ScreenKey&, bool) override { return 0; }
    os::InputStream* openFile(const os::String&) const override { return nullptr; }
    os::InputStream* openKeyboardLayout(const os::String&, uint32_t index) const override
    {
        return index == 0 ? new os::MemoryInputStream(m_data, m_size) : nullptr;
    }
    os::InputStream* openStyle(bool) const override { return nullptr; }
    os::InputStream* openPatternStrip(uint32_t) const override { return nullptr; }
    os::InputStream* openImage(int32_t) const override { return nullptr; }
    bool hasImage(int32_t) const override { return false; }
    int32_t flagIndex(const os::String&) const override { return -1; }
    void assignCountryImages(const os::String*, uint32_t) override {}
    const os::Vector<int32_t>& poiNumbers() const override { return m_numbers; }
    bool currentLayout(ScreenKey&) const override { return false; }

private:
    const uint8_t* m_data;
    uint32_t m_size;
    os::Vector<int32_t> m_numbers;
};

struct SkinFixture {
    ImageCache cache;
    os::OwnedPtr<SkinPackage> package;
};

SkinFixture& skin()
{
    static SkinFixture f;
    static bool loaded = [] {
        std::ifstream skinFile(KESTRUN_BUILT_IN_SKIN, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(skinFile)), std::istreambuf_iterator<char>());
        fuzz::writeDeviceFile("Kestrun.qs2", bytes.data(), bytes.size());
        SkinStyle::setVariant(true);
        f.package.reset(new SkinPackage(&f.cache));
        f.package->load(os::Path(u"\\Kestrun.qs2"), ScreenKey{480, 800, 254}, false);
        return true;
    }();
    (void)loaded;
    return f;
}

void send(ui::Control& control, uint32_t type, gfx::Point point)
{
    ui::ControlEvent event(type, point);
    event.currentPoint = point;
    control.handleEvent(event);
}

// The keyboard's own paint clips to its rectangle, so the cheap paints go to a band of the
// screen's width a few rows high: every drawing call still runs and is clipped there.
// Painting the whole screen at every step cost nearly all of an input's time.
void paintIn(ui::MultiLayoutKeyboard& keyboard, os::Canvas& whole, os::Canvas& band, bool wholePaint)
{
    keyboard.paint(wholePaint ? whole : band);
}

void exercise(ui::MultiLayoutKeyboard& keyboard, int32_t width, int32_t height, os::Canvas& canvas, os::Canvas& band,
              bool wholePaint)
{
    keyboard.setBounds({0, 0}, {width, height});
    const gfx::Rect bounds = keyboard.getRect();
    for (const gfx::Rect& r : keyboard.keyRects()) {
        const bool empty = r.maxX <= r.minX || r.maxY <= r.minY;
        if (!empty && (r.minX < bounds.minX || r.maxX > bounds.maxX + 1 || r.minY < bounds.minY ||
                       r.maxY > bounds.maxY + 1))
            fuzz::fail("key rectangles lie in the keyboard");
    }
    paintIn(keyboard, canvas, band, wholePaint);
    const uint32_t keys = std::min<uint32_t>(keyboard.keyRects().size(), 24);
    for (uint32_t i = 0; i < keys; ++i) {
        const gfx::Rect r = keyboard.keyRect(i);
        const gfx::Point p{r.minX + (r.maxX - r.minX) / 2, r.minY + (r.maxY - r.minY) / 2};
        send(keyboard, ui::ControlEvent::Press, p);
        send(keyboard, ui::ControlEvent::LongPress, p);
        // A key held down is painted once: each key of a layout is drawn alike.
        if (i == 0)
            paintIn(keyboard, canvas, band, wholePaint);
        send(keyboard, ui::ControlEvent::Move, {p.x, p.y - 20});
        send(keyboard, ui::ControlEvent::Release, {p.x, p.y - 20});
    }
    os::Vector<os::Char> filter;
    filter.push_back(0);
    keyboard.setAllowedCharacters(&filter);
    if (keyboard.canTypeAnything())
        fuzz::fail("a filter of one NUL types nothing");
    filter.push_back(u'a');
    filter.push_back(u' ');
    keyboard.setAllowedCharacters(&filter);
    paintIn(keyboard, canvas, band, wholePaint);
    keyboard.setAllowedCharacters(nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SkinFixture& f = skin();
    ui::KeyboardLayoutCatalogue& catalogue = ui::KeyboardLayoutCatalogue::instance();
    catalogue.reset();
    const LayoutFileSource source(data, size);
    catalogue.loadAll(&source);
    const int32_t sizes[3][2] = {{480, 800}, {800, 480}, {1, 1}};
    // The canvases live as long as the run: made per input they cost more than the keyboards.
    static os::Canvas canvases[3] = {{os::Canvas::format32, 480, 800}, {os::Canvas::format32, 800, 480},
                                     {os::Canvas::format32, 1, 1}};
    static os::Canvas bands[3] = {{os::Canvas::format32, 480, 4}, {os::Canvas::format32, 800, 4},
                                  {os::Canvas::format32, 1, 1}};
    // The keyboard and the size; one input in eight has its keyboard painted whole, which
    // takes longer than the rest. The paints into the band make every drawing call all the same.
    const size_t pick = size % 18;
    const bool whole = (size / 18) % 8 == 0;
    const int n = int(pick / 6);
    const auto& s = sizes[n];
    os::Screen::setSize(s[0], s[1]);
    os::Canvas& canvas = canvases[n];
    os::Canvas& band = bands[n];
    {
        ui::Control top(nullptr, 0);
        top.setBounds({0, 0}, {s[0], s[1]});
        ui::MultiLayoutKeyboard* keyboard = nullptr;
        switch (pick % 6) {
        case 0: keyboard = ui::createTextKeyboard(&top, f.cache, 0); break;
        case 1: keyboard = ui::createSearchKeyboard(&top, f.cache, 0, false, false); break;
        case 2: keyboard = ui::createSearchKeyboard(&top, f.cache, 0, false, true); break;
        case 3: keyboard = ui::createSearchKeyboard(&top, f.cache, 0, true, false); break;
        case 4: keyboard = ui::createKind2Keyboard(&top, f.cache); break;
        default: keyboard = ui::createKind3Keyboard(&top, f.cache); break;
        }
        exercise(*keyboard, s[0], s[1], canvas, band, whole);
        // A skin reload while the keyboard is open, in one input of four: the reload reads
        // the same bytes again, which cost as much as all the rest.
        if ((size / 144) % 4 == 0) {
            catalogue.reset();
            catalogue.loadAll(&source);
        }
    }
    catalogue.numericLayout().setExtraCharacters(nullptr);
    os::Screen::setSize(480, 800);
    return 0;
}
