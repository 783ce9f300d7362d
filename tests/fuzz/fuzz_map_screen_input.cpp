/*
 * Drives one MapScreen per input through its start-up calls and then a loop in which each byte
 * picks an action and the bytes after it give the arguments. The skin, stub map and overlay
 * sources are built once and shared by later inputs, so the state an input could leave behind, the
 * global view and the map's throwing switch, is set again at the start of each run. The local
 * width, height and canvas follow each turn of the screen together. After the loop the screen is
 * painted until it reports itself up to date, and the frame counter then shows whether one more
 * paint did any rendering.
 */
#include "FuzzSupport.h"

#include "gfx/Canvas.h"
#include "map/Map.h"
#include "map/MapPainter.h"
#include "os/core/Exception.h"
#include "os/io/IOExceptions.h"
#include "render/overlays/OverlaySources.h"
#include "render/view/MapView.h"
#include "screens/map/MapScreen.h"
#include "skin/ScreenKey.h"
#include "skin/SkinPackage.h"
#include "skin/SkinStyle.h"
#include "support/PageContextFixture.h"
#include "support/NeutralMap.h"
#include "support/MapScreenTestPeer.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

// Bytes as the user's input to a map screen over a stub map on a 96 x 160 screen: touches,
// drags, pinches, turns, zoom and 2D/3D button taps, rotations and paints. The stub map
// draws a checkerboard or throws. Nothing may escape the screen, no paint may read outside
// a canvas (ASan), and after any input a paint of an unchanged view renders nothing.
namespace {

class StubMap : public NeutralMap {
public:
    StubMap()
        : NeutralMap(MapLocation(u"stub.qm2", 0, nullptr))
    {
    }
    void drawPass(MapPainter& painter, OnlineDataLayer*, uint32_t) override
    {
        // Tested before the pass, so a throwing map fails in whichever pass asks first.
        if (throws)
            throw os::FormatException();
        if (painter.pass() != 2)
            return;
        const gfx::Rect& v = painter.visibleRect();
        const int64_t cell = 40000;
        int drawn = 0;
        // Division truncates towards zero, so the extra cell at each end is needed: -50000 / 40000
        // gives -1 although the point lies in cell -2. The limit of 400 cells bounds the work when
        // the visible area is huge.
        for (int64_t y = v.minY / cell - 1; y <= v.maxY / cell + 1 && drawn < 400; ++y) {
            for (int64_t x = v.minX / cell - 1; x <= v.maxX / cell + 1 && drawn < 400; ++x, ++drawn) {
                const gfx::Rect r{int32_t(x * cell), int32_t(y * cell), int32_t((x + 1) * cell), int32_t((y + 1) * cell)};
                const gfx::Point p[4] = {{r.minX, r.minY}, {r.maxX, r.minY}, {r.maxX, r.maxY}, {r.minX, r.maxY}};
                painter.addArea(((x + y) & 1) ? 3 : 4, p, 4, r, nullptr, nullptr, 0, nullptr, false);
            }
        }
    }
    bool throws = false;
};

class StubSources : public render::OverlaySources {
public:
    Map* globalMap() const override { return map; }
    // Not owned; it points at the map inside the same static Fixture.
    Map* map = nullptr;
};

struct Fixture {
    os::OwnedPtr<SkinPackage> package;
    os::RefPtr<SkinStyle> style;
    StubMap map;
    StubSources sources;
    bool ready = false;
};

// Sets everything up on the first call and returns the same object afterwards. The skin file has
// to be written before the package loads it, and the current style is picked up only after that
// load. If there is none, ready stays false and later calls do not try again.
Fixture& fixture()
{
    static Fixture f;
    static bool made = false;
    if (!made) {
        made = true;
        fuzz::deviceRoot();
        std::ifstream skinFile(KESTRUN_BUILT_IN_SKIN, std::ios::binary);
        const std::vector<uint8_t> skin((std::istreambuf_iterator<char>(skinFile)), std::istreambuf_iterator<char>());
        fuzz::writeDeviceFile("Kestrun.qs2", skin.data(), skin.size());
        SkinStyle::setVariant(true);
        f.package.reset(new SkinPackage(nullptr));
        f.package->load(os::Path(u"\\Kestrun.qs2"), ScreenKey{480, 800, 254}, false);
        if (SkinStyle::hasCurrent())
            f.style = SkinStyle::current();
        f.sources.map = &f.map;
        render::setOverlaySources(&f.sources);
        f.ready = bool(f.style);
    }
    return f;
}

class Input {
public:
    Input(const uint8_t* data, size_t size)
        : m_data(data)
        , m_size(size)
    {
    }
    bool more() const { return m_at < m_size; }
    uint8_t byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    // A coordinate mostly on the screen, sometimes far off it.
    int32_t coordinate(int32_t extent)
    {
        // Bytes 0 to 249 spread over the extent with a margin of about 10 on both sides: for 96,
        // byte 0 gives -10, 125 gives 48 and 249 gives 105. Bytes 250 to 254 give 100000 and 255
        // gives -100000. An exhausted input reads as 0, hence -10.
        const uint8_t b = byte();
        if (b >= 250)
            return b == 255 ? -100000 : 100000;
        return int32_t(b) * (extent + 20) / 250 - 10;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fixture& f = fixture();
    if (!f.ready)
        fuzz::fail("the built-in skin loads");
    Input in(data, size);
    globalMapView() = MapView();
    // One first byte in eight, those with the low three bits clear, makes the map throw for the
    // whole run.
    f.map.throws = (in.byte() & 7) == 0;
    int32_t width = 96, height = 160;
    // Declared before the screen, so that the context the screen was given is destroyed after it.
    test_support::PageContextFixture pages;
    MapScreen screen(pages.context(), nullptr);
    screen.motion().setDpi(int32_t(in.byte()) * 4);
    screen.onCreate();
    screen.layout(width, height);
    screen.onShown();
    std::unique_ptr<os::Canvas> canvas(new os::Canvas(os::Canvas::format32, width, height));
    int paints = 0;
    // Only paints are capped; the other actions are bounded by the input, as each uses up at least
    // its own byte.
    while (in.more() && paints < 60) {
        const uint8_t op = in.byte();
        switch (op % 12) {
        case 0:
            screen.onPointerDown(in.coordinate(width), in.coordinate(height));
            break;
        case 1:
            // Up to 255 moves from one byte; once the input runs out, the remaining ones repeat
            // the point -10, -10.
            for (int i = 0, n = in.byte(); i < n; ++i)
                screen.onPointerMove(in.coordinate(width), in.coordinate(height), 1);
            break;
        case 2:
            screen.onPointerUp(in.coordinate(width), in.coordinate(height));
            break;
        case 3:
            screen.onMultiTouchBegin(in.coordinate(width), in.coordinate(height), in.coordinate(width),
                                     in.coordinate(height));
            break;
        case 4:
            screen.onMultiTouchMove(in.coordinate(width), in.coordinate(height), in.coordinate(width),
                                    in.coordinate(height));
            break;
        case 5:
            screen.onMultiTouchEnd(in.byte() & 1 ? -1 : in.coordinate(width), in.coordinate(height));
            break;
        case 6:
            // A turn of the screen, during a gesture or not.
            std::swap(width, height);
            // The layout and the canvas must both take the swapped size, or the next paint would
            // get a canvas that does not match the screen.
            screen.layout(width, height);
            canvas.reset(new os::Canvas(os::Canvas::format32, width, height));
            break;
        case 7:
            if (in.byte() & 1)
                screen.zoomIn();
            else
                screen.zoomOut();
            break;
        case 8:
            screen.toggleMapView();
            break;
        case 9:
            screen.motion().turnMap(int32_t(in.byte()) * 3 - 200, true, in.byte() & 1);
            break;
        case 10:
            screen.motion().setScaleLevel(int32_t(in.byte()) - 100, in.byte() & 1);
            break;
        default:
            screen.drawMap(*canvas);
            ++paints;
            break;
        }
    }
    // However the input left it, the frames settle, and then an unchanged view draws nothing.
    for (int i = 0; i < 300 && !MapScreenTestPeer::isUpToDate(screen); ++i)
        screen.drawMap(*canvas);
    if (width > 0 && height > 0) {
        const uint32_t frames = screen.framesRendered();
        // Read before the extra paint, because a screen that is still unsettled after 300 paints
        // may rightly render again and is not held to the check.
        const bool upToDate = MapScreenTestPeer::isUpToDate(screen);
        screen.drawMap(*canvas);
        if (upToDate && screen.framesRendered() != frames)
            fuzz::fail("an unchanged view renders no frame");
    }
    return 0;
}
