#pragma once

#include "os/core/Vector.h"
#include "screens/map/MapControl.h"
#include "ui/controls/Control.h"

#include <cstdint>

class ImageCache;
class MapOverlaySource;
class Settings;

namespace ui {
class GridLayout;
}

// The map screen's one-second timer as its users see it: it runs while at least one user
// is registered.
class ClockTimer {
public:
    virtual ~ClockTimer();
    virtual void addClockUser() = 0;
    virtual void removeClockUser() = 0;
};

// The strip across the top of the map with the small status indicators and the clock at
// its right end. The visible items are spread over its width by flexible gaps; items that
// do not fit are dropped from the one before the last towards the first; with no item
// visible the bar hides itself.
class StatusBar : public ui::Control {
public:
    StatusBar(Control* parent, ImageCache& cache);
    ~StatusBar() override;

    // Appends an item (after a gap when the bar holds items already); the bar grows to the
    // tallest item.
    void addItem(Control* item);
    void setBounds(gfx::Point origin, ui::ControlSize size) override;
    void layout() override;
    void paint(os::Canvas& canvas) override;
    // Hides the bar when no item is visible, shows it otherwise; answers whether that changed.
    bool updateVisibility();

    uint32_t itemCount() const { return m_items.size(); }
    Control* item(uint32_t index) const { return index < m_items.size() ? m_items[index] : nullptr; }
    // The gap after item index (none after the last).
    Control* spacer(uint32_t index) const { return index < m_spacers.size() ? m_spacers[index] : nullptr; }
    int32_t barHeight() const { return m_height; }

private:
    gfx::Rect paddedRect() const;
    void placeGrid();

    ImageCache& m_cache;
    ui::GridLayout* m_grid;
    os::Vector<Control*> m_items;
    os::Vector<Control*> m_spacers;
    int32_t m_height = 0;
};

// The clock at the right end of the status bar: a map button whose caption is the local
// time. It keeps the map screen's one-second timer running while it is visible, so that
// the minute changes on time; a tap offers the other of the 12- and 24-hour forms.
class StatusClock : public MapButton {
public:
    static constexpr uint32_t clockFont = 8;
    static constexpr int32_t clockKind = 12;

    // Counts as one user of the timer (when given) from here on.
    StatusClock(Control* parent, ImageCache& cache, Settings& settings, MapOverlaySource& source, ClockTimer* timer);
    ~StatusClock() override;

    void layout() override;
    bool setHidden(bool hidden) override;
    void paint(os::Canvas& canvas) override;
    void activate() override;
    int32_t mapControlId() const override { return clockKind; }
    bool needsUpdate() const override;
    os::String caption() const override;

    // The one item of the "Clock format" menu: the form not in use.
    static os::String otherFormatCaption(Settings& settings);
    // Switches ClockFormat24H to the other form.
    static void switchFormat(Settings& settings);

    int32_t shownHour() const { return m_shownHour; }
    int32_t shownMinute() const { return m_shownMinute; }
    bool countsAsTimerUser() const { return m_timerUser; }
    // The timer goes before the clock (the map screen's end): the clock no longer calls it.
    void forgetTimer()
    {
        m_timer = nullptr;
        m_timerUser = false;
    }

private:
    void useTimer(bool use);

    MapOverlaySource& m_source;
    ClockTimer* m_timer;
    bool m_timerUser = false;
    int32_t m_shownHour = -1;
    int32_t m_shownMinute = -1;
};
