#pragma once

#include "gfx/geometry/Rect.h"
#include "os/core/ColorGradient.h"
#include "os/core/OwnedPtr.h"
#include "os/core/RefPtr.h"
#include "os/core/String.h"
#include "os/core/Vector.h"
#include "skin/ScreenKey.h"
#include "skin/style/ObjectStyleTable.h"
#include "skin/style/SkinStyleData.h"

#include <cstdint>

class Font;
class FontSet;
class SkinSource;
class SkinStyleReader;
class TextFitProbe;

// A tilted-view line profile made for one polyline level: the ramp from the level's
// second side colour over its line colour to its first side colour.
struct LineProfile {
    os::ColorGradient::TwoStop ramp;
    uint32_t levelIndex = 0;
    uint32_t type = 0;
};

// The same over the colours of two polyline levels.
struct LineProfilePair {
    os::ColorGradient::Paired ramp;
    uint32_t levelIndex = 0;
    uint32_t type = 0;
    uint32_t secondType = 0;
    uint8_t flip = 0;
};

// A drawing item filed under a height layer by the map drawing.
struct LayerItem {
    uint32_t kind = 0;
    uint32_t index = 0;
    int32_t value = 0;
    const void* object = nullptr;
};

// A width and height in pixels.
struct IconSize {
    int32_t width = 0;
    int32_t height = 0;
};

// The look of the skin that is not a picture, built from its style text: colours and
// widths, fonts, layout numbers, icon sizes and the map drawing's object styles. One style
// is current at a time; users hold it by counted reference (os::RefPtr), so a switch never
// frees a style in use. The count is plain: styles belong to the application thread.
class SkinStyle {
public:
    static constexpr uint32_t layerCount = 13;
    static constexpr uint32_t depthRuleCount = 10;
    // The shortest time between two throttled checks of the day/night variant.
    static constexpr int64_t selectThrottleSeconds = 15;
    using Clock = int64_t (*)();
    using OverlayHook = void (*)(SkinStyle& style, int32_t layer);

    // A new style from the reader's text, with a count of 1; null when the text is refused.
    static SkinStyle* parse(SkinStyleReader& reader, SkinSource& package);
    // Reads the style text of the current variant from the package and makes it current;
    // false (the current style kept) when the package has none or it is refused.
    static bool load(SkinSource& package);
    // Makes the variant (1 day, 0 night) current and loads it when it differs or no style
    // is current. With throttle, a check within 15 s of the last one does nothing. changed
    // tells whether a load was tried; false only when that load failed.
    static bool select(SkinSource& package, uint8_t variant, bool throttle, uint8_t* changed = nullptr);
    // A counted reference to the current style; null when none is loaded.
    static os::RefPtr<SkinStyle> current();
    static bool hasCurrent();
    // Drops the slot's reference and empties it.
    static void releaseCurrent();
    // The variant the next load reads: true day, false night.
    static void setVariant(bool day);
    static void setCurrentVariant(uint8_t variant) { setVariant(variant != 0); }
    // 1 for day, 0 for night.
    static uint8_t currentVariant();
    // The UTC clock of the throttle, in seconds since 1970; null restores the system's.
    // The time of the last check is forgotten.
    static void setClock(Clock clock);
    // A test hook: the probe told of texts that do not fit their boxes, given to the fonts
    // of the current style and of every style loaded later; null (the product) for none.
    static void setFitProbe(TextFitProbe* probe);
    // Colours 0, 1 and 6 of the current style; a current style is required.
    static Colour currentBackgroundColour();
    static Colour currentColour();
    static Colour currentOutlineColour();
    // The layer slot of a height in units of 256: 0 for 0, 2q on a multiple q of 512,
    // else 2q + 1 above 0 and 2q - 1 below.
    static int32_t layerIndex(int32_t value);

    void ref() { ++m_references; }
    bool unref() { return --m_references == 0; }
    uint32_t useCount() const { return m_references; }
    // Drops one reference; the last one destroys the style.
    void release();

    const SkinStyleData& data() const { return *m_data; }
    SkinStyleData& data() { return *m_data; }
    uint32_t version() const { return m_data->version; }

    // Entry n of the font table (80 named fonts, then the text's own); past the table the
    // last entry.
    Font* font(uint32_t n) const { return fontClamped(n); }
    Font* fontClamped(uint32_t n) const { return fonts[n < fonts.size() ? n : fonts.size() - 1]; }
    uint32_t fontCount() const { return fonts.size(); }
    int16_t defaultFontHeight() const;
    int16_t dialogTitleFontHeight() const;
    // A font of the style's faces for that size and weight.
    Font* makeFont(int32_t pixelSize, uint8_t bold, uint8_t smoothing, uint32_t outlineWidth);
    // Colour n, 0 past the table.
    Colour colour(uint32_t n) const { return n < SkinStyleData::colourCount ? m_data->colours[n] : Colour{}; }
    // The width of colour n; a zero width past the table.
    WidthSpec colourWidthSpec(uint32_t n) const
    {
        return n < SkinStyleData::colourCount ? m_data->widths[n] : WidthSpec{};
    }
    // The interface scale factor, and the two-step scale derived from it.
    uint8_t pixelScale() const { return logPixel; }
    int32_t byLogPixel(int32_t a, int32_t b) const { return logPixel == 1 ? a : b; }
    IconSize pointIconSizeOf() const { return pointIconSize; }

    bool hasLineStyle(uint16_t key) const { return polylineStyles.find(key) != nullptr; }
    // The far-point rule of view level n (10 and above take rule 9, below 0 rule 0).
    const DepthLevelRule& depthRule(int32_t level) const;

    void setOverlayHook(int32_t layer, OverlayHook hook)
    {
        overlayHookLayer = layer;
        overlayHook = hook;
    }
    // Empties the layer buckets, makes extentRect empty in x and clears the overlay hook.
    void resetLayers();
    // Files a copy of the item in the bucket of layerIndex(value) + 4; values outside
    // -1024..2048 are filed at the nearest end.
    bool addLayerItem(int32_t value, const LayerItem& item);

    PolygonStyleTable polygonStyles;
    PolylineStyleTable polylineStyles;
    PointStyleTable pointStyles;
    // Sorted by first type.
    os::Vector<InterfacePointStyle> interfacePoints;
    PolylineStyleLevel defaultLineStyle;
    // The line of object type 304, refilled by every lookup of it.
    PolylineStyleLevel routeManeuverLineStyle;
    os::Vector<Font*> fonts;
    int32_t mapProgressBarHeight = 23;
    // The lists: pixels kept free below a list's viewport, whether list backgrounds are
    // left unpainted, the colour-table index they are painted with and the width of the
    // edit column of editable arrow rows.
    int32_t listViewportBottomMargin = 0;
    uint8_t listBackgroundOff = 0;
    uint32_t listBackgroundColour = 42;
    int32_t listEditWidth = 48;
    os::String imageSetNames[SkinStyleData::countryCount];
    uint8_t imageSetFlags[SkinStyleData::countryCount] = {};
    FillSpec backgroundFill;
    int32_t defaultPointImage = -1;
    int32_t interfaceImages[3] = {-1, -1, -1};
    FillSpec defaultAreaFill;
    // The skin's fill patterns; null without them.
    PatternStrip* brushes = nullptr;
    IconSize pointIconSize;
    IconSize primaryIconSize;
    IconSize secondaryIconSize;
    FillSpec noFill;
    PenSpec separatorPen;
    PenSpec framePen;
    uint8_t logPixel = 1;
    // The line colour's place in every line profile, a 16-bit fraction.
    struct ProfileParams {
        Colour colour = 0xFFFFFFFF;
        int32_t offset = -2;
        uint32_t weight = 0x5555;
    } profileParams;
    DepthLevelRule depthLevels[depthRuleCount];
    os::Vector<os::OwnedPtr<LineProfile>> lineProfiles;
    os::Vector<os::OwnedPtr<LineProfilePair>> lineProfilePairs;
    // Scratch of the map drawing, reset at the start of each frame.
    gfx::Rect extentRect;
    os::Vector<LayerItem> layerBuckets[layerCount];
    OverlayHook overlayHook = nullptr;
    int32_t overlayHookLayer = 0;
    // Fonts 63 down to 58: heading 6 first, heading 1 last.
    Font* htmlHeadingFonts[6] = {};

private:
    friend class os::RefPtr<SkinStyle>;

    SkinStyle(SkinStyleData* data, FontSet* fontSet, const ScreenKey& screen);
    ~SkinStyle();
    SkinStyle(const SkinStyle&) = delete;
    SkinStyle& operator=(const SkinStyle&) = delete;

    uint32_t m_references = 1;
    os::OwnedPtr<SkinStyleData> m_data;
    os::OwnedPtr<FontSet> m_fontSet;
};
