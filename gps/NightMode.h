#pragma once

#include "gps/GpsFix.h"

#include <cstdint>

class ImageCache;
class SkinSource;

namespace os {
class Application;
}

// What the automatic night mode reads of the position road: whether the position filter
// holds the position on a road of kind 67 (a tunnel), and the position processor's latest
// fix. The application implements it over its filter and processor; before they exist it
// answers "no mark" and an empty fix.
class NightModeSources {
public:
    virtual ~NightModeSources();
    virtual bool onRoadKind67() = 0;
    virtual GpsFix latestFix() = 0;
};

// The day and night style of the skin: the NightMode setting (1 day, 2 night, 3 automatic)
// turned into the style shown. In automatic mode the style follows sunrise and sunset at
// the latest usable fix, with a hold-off of 15 seconds between two sun-based choices, and
// turns to night at once on a kind-67 road, going back to what was shown before when the
// stretch ends without a usable fix. Application thread only.
class NightModeSwitch {
public:
    static constexpr int32_t dayMode = 1;
    static constexpr int32_t nightMode = 2;
    static constexpr int32_t automaticMode = 3;

    // skin null: the style is not loaded, only the variant for the next load is chosen.
    NightModeSwitch(NightModeSources& sources, SkinSource* skin, ImageCache* images, os::Application* application);
    ~NightModeSwitch();
    NightModeSwitch(const NightModeSwitch&) = delete;
    NightModeSwitch& operator=(const NightModeSwitch&) = delete;

    void setSkin(SkinSource* skin) { m_skin = skin; }

    // True at once for the current mode; otherwise stores the mode and applies it.
    bool setNightMode(int32_t mode);
    // The mode a day/night toggle moves to; 0 before the mode was read.
    int32_t nextNightMode() const;
    static int32_t nextNightMode(int32_t current, int32_t previous, bool nightShown);
    // Brings the shown style in line with the mode; true when nothing had to change.
    bool applyNightMode();
    // Asks the skin for its night or day style (with the hold-off, a choice within 15 s of
    // the previous one is ignored); when the style changed the pictures are dropped, the
    // skin listeners told and a redraw requested.
    bool selectStyleVariant(bool night, bool holdOff);

    int32_t currentMode() const { return m_current; }
    int32_t previousMode() const { return m_previous; }
    // 0 none, 1 day, 2 night: the style shown before a kind-67 stretch.
    int32_t rememberedStyle() const { return m_remembered; }

    // Whether a fix may decide the sun-based style: it carries time and position, is not
    // simulated, and its quality is not 1, 2 or 4.
    static bool isUsableFix(const GpsFix& fix);
    // The sun-based style at the fix's time and place: 1 day, 2 night, 0 for no decision
    // (a sun event of -100 or less).
    static int32_t sunStyle(const GpsFix& fix);

private:
    // The mode of the setting, with anything outside 1..3 stored back as automatic.
    int32_t readMode();
    bool applyAutomatic();
    bool nightShown() const;

    NightModeSources& m_sources;
    SkinSource* m_skin;
    ImageCache* m_images;
    os::Application* m_application;
    int32_t m_current = 0;
    int32_t m_previous = 0;
    int32_t m_remembered = 0;
};
