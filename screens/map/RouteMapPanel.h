#pragma once

#include "gfx/geometry/Point.h"
#include "map/PointPools.h"
#include "os/core/OwnedPtr.h"
#include "os/sys/TimerListener.h"
#include "render/painter/MapPainter.h"
#include "render/view/MapView.h"
#include "ui/controls/Control.h"

#include <cstdint>

class Map;
class Settings;

namespace render {
class FrameContext;
class OverlaySources;
}

// The small map of the route pages: it renders the map around its view into an off-screen
// canvas of its own size only when something marked it dirty, and every paint copies that
// canvas. While the view moves (an animation or a drag) the render is quick: no route
// marks, only the selected label, no smoothing. A processor fault in a render step is
// caught and reported; the panel shows what was drawn so far.
class RouteMapPanel : public ui::Control {
public:
    // map may be null (nothing but the background is drawn); it must outlive the panel.
    RouteMapPanel(Control* parent, Map* map);
    ~RouteMapPanel() override;

    void setBounds(gfx::Point origin, ui::ControlSize size) override;
    void paint(os::Canvas& canvas) override;

    // Adopts the balloon as a child and renders again.
    void showBalloon(ui::Control* balloon);
    void closeBalloon();
    bool isCurrentBalloon(const ui::Control* control) const { return control && control == m_balloon; }

    MapView& view() { return m_view; }
    void markDirty() { m_dirty = true; }
    bool isDirty() const { return m_dirty; }
    const os::Canvas* offscreen() const { return m_canvas.get(); }
    // How many times the map was rendered.
    uint32_t renders() const { return m_renders; }
    // Faults caught in render steps.
    uint32_t caughtFaults() const { return m_caughtFaults; }

    gfx::Point markedPoint;
    bool showMarker = false;
    bool showRouteMarks = true;
    bool dragging = false;
    int32_t moving = 0;
    bool balloonsOff = false;

    // For tests: a step run inside the guarded render, after the map.
    void setRenderHook(void (*hook)(void* context), void* context)
    {
        m_hook = hook;
        m_hookContext = context;
    }

private:
    void render();
    void renderSteps(os::Canvas& target, bool fast);
    static void runRenderSteps(void* self);

    Map* m_map;
    MapView m_view;
    render::ScreenRecord m_screen;
    PointPools m_pools;
    render::MapPainter m_painter;
    os::OwnedPtr<os::Canvas> m_canvas;
    ui::Control* m_balloon = nullptr;
    bool m_dirty = true;
    bool m_fastFrame = false;
    render::FrameContext* m_frame = nullptr;
    bool m_frameBegun = false;
    uint32_t m_renders = 0;
    uint32_t m_caughtFaults = 0;
    void (*m_hook)(void*) = nullptr;
    void* m_hookContext = nullptr;
};

// Told after every step of a view animation.
class MapViewAnimationOwner {
public:
    virtual ~MapViewAnimationOwner();
    virtual void animationProgressed(bool finished) = 0;
};

// A timed move of a view: an application timer runs one step at a time and tells the owner
// after each; the timer goes when the move is finished or the animation is deleted.
class MapViewAnimation : public os::TimerListener {
public:
    static constexpr uint32_t stepInterval = 16;

    MapViewAnimation(MapView& view, MapViewAnimationOwner& owner, const ScreenSize& screen);
    ~MapViewAnimation() override;

    void onTimer(int32_t timerId) override;
    virtual bool step() = 0;
    virtual void start() = 0;

    void restartTimer(uint32_t interval);
    void stopTimer();
    int32_t timerId() const { return m_timerId; }

protected:
    MapView& m_view;
    MapViewAnimationOwner& m_owner;
    ScreenSize m_screen;

private:
    int32_t m_timerId = -1;
};

// Moves the view towards a target state, step by step.
class MapViewMoveTo : public MapViewAnimation {
public:
    // The settings give the zoom's smoothness and the overlays the distance unit, both read
    // at every step.
    MapViewMoveTo(MapView& view, MapViewAnimationOwner& owner, Settings& settings, render::OverlaySources& overlays,
                  const ScreenSize& screen, uint32_t speed, const MapView& target);

    // Starts the timer only when the view differs from the target.
    void start() override;
    bool step() override;

    uint32_t stepParameter;
    MapView target;

private:
    Settings& m_settings;
    render::OverlaySources& m_overlays;
};

// A move towards a target that keeps a map point on the pixel it had, while it is visible.
class MapViewFollowPoint : public MapViewMoveTo {
public:
    MapViewFollowPoint(MapView& view, MapViewAnimationOwner& owner, Settings& settings,
                       render::OverlaySources& overlays, const ScreenSize& screen, uint32_t speed,
                       const MapView& target, const gfx::Point* followed);

    bool step() override;

private:
    const gfx::Point* m_followed;
};
