/*
 * Decodes a view from the first twelve bytes and loads the rest into a track ring, then uses the
 * ring twice. The first use calls collectTrackStretches() directly and checks the stretches
 * against the point pool; the second draws through the painter's overlay pass and checks that the
 * pools are left empty. Style, ring and mutex are kept between runs, and each run overwrites the
 * whole ring.
 */
#include "FuzzCheck.h"

#include "gfx/Canvas.h"
#include "os/core/Mutex.h"
#include "render/overlays/RecentTrack.h"
#include "render/painter/MapPainter.h"
#include "render/painter/LineEnd.h"
#include "skin/SkinStyle.h"
#include "skin/StyleSource.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

const std::string trackStyleText = "Kestrun Skin Version 1.8\n"
                                   "polygons\n1 1 -1 FFFFFF 000000 000000 000000 FFFFFF\n"
                                   "polylines\n120 120 0 0 solid 3 FF8000 0 FF8000 none\n"
                                   "points\n1 1 -1 -1 -1 -1 -1 -1 true true none\n";

// The track's style, made current as the application's would be.
os::RefPtr<SkinStyle> trackStyle()
{
    static StyleSource source;
    source.dayStyle = trackStyleText;
    SkinStyle::setVariant(true);
    return SkinStyle::load(source) ? SkinStyle::current() : nullptr;
}

}  // namespace

// The input is a view (zoom, tilt, rotation, centre) followed by the bytes of the ring,
// zero-padded to its size; the ring is drawn through the overlay pass.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Null if the style does not load, in which case each run returns early.
    static os::RefPtr<SkinStyle> style = trackStyle();
    static auto ring = std::make_unique<render::RecentTrackRing>();
    static os::Mutex lock;
    if (size < 12 || !style)
        return 0;
    // Zoom lies from 0 to just under 29; bytes 30 and 128 give 1 + 0.5 = 1.5.
    const float zoom = float(data[0] % 29) + float(data[1]) / 256.0f;
    // Odd bytes give 90, even ones 25 to 65: 40 gives 65 and 42 gives 26.
    const int32_t tilt = data[2] & 1 ? 90 : 25 + data[2] % 41;
    const int32_t rotation = int32_t(data[3]) * 360 / 256;
    int32_t cx, cy;
    std::memcpy(&cx, data + 4, 4);
    std::memcpy(&cy, data + 8, 4);
    cy = std::max(-507349745, std::min(507349745, cy));
    // Exactly the file size, whatever the input's length, so read() has to accept it. Bad contents
    // show in isReadable(), not in its result.
    std::vector<uint8_t> bytes(render::RecentTrackRing::fileSize, 0);
    std::memcpy(bytes.data(), data + 12, std::min(size - 12, bytes.size()));
    if (!ring->read(bytes.data(), bytes.size()))
        fuzz::fail("a ring of the file size is read");

    const ScreenSize screen{96, 128};
    MapView view;
    view.setScreenSize(screen, true);
    view.setZoom(screen, 0, MapViewListener::none(), zoom, 0);
    view.setCenter(MapViewListener::none(), gfx::Point{cx, cy});
    view.setRotation(rotation);
    view.setTilt(screen, tilt);
    // Comes last, when size, zoom, centre, rotation and tilt are all set.
    view.updatePerspective(screen);

    os::Canvas canvas(os::Canvas::format32, screen.width, screen.height);
    render::MapPainter painter(render::ScreenRecord{screen.width, screen.height, 0}, nullptr, nullptr);
    PointPools pools;
    render::FrameContext frame(pools, nullptr);
    painter.beginFrame(frame, &canvas, view, style, render::ScreenRecord{screen.width, screen.height, 0});
    painter.prepare();

    gfx::Rect visible;
    view.visibleMapRectDoubled(screen, visible);
    os::Vector<render::TrackStretch> stretches;
    render::collectTrackStretches(*ring, visible, pools.plane, stretches);
    // The sum is made in 64 bits so that a huge index cannot wrap round and pass. A stretch needs
    // two points to form a line.
    for (const render::TrackStretch& s : stretches)
        if (uint64_t(s.planeIndex) + s.count > pools.plane.size() || s.count < 2)
            fuzz::fail("stretches lie in the plane pool");
    if (!ring->isReadable() && !stretches.empty())
        fuzz::fail("an unreadable ring gives nothing");
    // Removes the points collected above, so the emptiness check below judges the overlay pass
    // alone.
    pools.clear();

    render::setRecentTrack(ring.get(), &lock);
    painter.drawOverlays(false, false, true);
    // The ring and its mutex are registered only for the duration of the pass.
    render::setRecentTrack(nullptr, nullptr);
    if (!pools.isEmpty())
        fuzz::fail("the overlay pass empties the pools");
    painter.endFrame();
    return 0;
}
