#pragma once

#include "os/core/String.h"
#include "skin/images/ImageKey.h"
#include "ui/controls/Control.h"

#include <cstdint>

class ImageCache;
class MapOverlaySource;
class Settings;

// The family of text plates over the map: a panel showing a value and a unit in two skin
// fonts over an optional background picture. A touch that hits a panel is taken, so it
// never reaches the map beneath.
class InfoPanel : public ui::Control {
public:
    // Colours of the style's table for the base painter.
    static constexpr uint32_t textColourNumber = 19;
    static constexpr uint32_t shadowColourNumber = 20;

    InfoPanel(Control* parent, ImageCache& cache, int32_t width, int32_t height, uint32_t valueFont,
              uint32_t unitFont);
    ~InfoPanel() override;

    virtual void text(os::String& value, os::String& unit) const = 0;
    virtual void paintContent(os::Canvas& canvas);
    virtual void paintBackground(os::Canvas& canvas);

    void paint(os::Canvas& canvas) override;
    void onAttached(Control* parent) override;
    void onClick(ui::ControlEvent& event) override;
    void onPress(ui::ControlEvent& event) override;
    void onRelease(ui::ControlEvent& event) override;

    // The size; a width of 0 fills the cell's width, a height of 0 its height.
    void setSize(int32_t width, int32_t height);
    void sizeToBackground();

    uint32_t valueFont() const { return m_valueFont; }
    uint32_t unitFont() const { return m_unitFont; }
    const ImageKey& background() const { return m_background; }

protected:
    ImageCache& cache() const { return m_cache; }
    void setBackground(const ImageKey& key) { m_background = key; }

private:
    ImageCache& m_cache;
    ImageKey m_background;
    uint32_t m_valueFont;
    uint32_t m_unitFont;
};

// Draws a panel's value and unit over its rectangle in its fonts, a "/" unit stacked.
void drawPanelValue(const InfoPanel& panel, os::Canvas& canvas, const os::String& value, const os::String& unit,
                    uint32_t colour, uint32_t shadowColour, bool leftAligned);

// A panel that fills the width of its cell.
class TextPanel : public InfoPanel {
public:
    TextPanel(Control* parent, ImageCache& cache, int32_t height, uint32_t valueFont, uint32_t unitFont);
    ~TextPanel() override;

    // Colour 19 of the style's table.
    virtual uint32_t textColour() const;
};

// A panel drawn on a nine-patch icon that gives its size, text box, colours and alignment.
class IconPanel : public TextPanel {
public:
    IconPanel(Control* parent, ImageCache& cache, const ImageKey& icon, uint32_t valueFont, uint32_t unitFont);
    ~IconPanel() override;

    void layout() override;
    void onAttached(Control* parent) override;
    void paintContent(os::Canvas& canvas) override;
    void paintBackground(os::Canvas& canvas) override;

    const ImageKey& icon() const { return m_icon; }

private:
    ImageKey m_icon;
};

// A strip of text across the map: the wide picture spans the bar while the text needs the
// room, a short text gets the narrow plate centred around it, and only what was drawn
// takes touches (none while the text is empty).
class InfoBar : public IconPanel {
public:
    InfoBar(Control* parent, ImageCache& cache, MapOverlaySource& source, const ImageKey& wide, const ImageKey& plate);
    ~InfoBar() override;

    void onAttached(Control* parent) override;
    void layout() override;
    bool hitTest(gfx::Point point) const override;
    void paintBackground(os::Canvas& canvas) override;

    const ImageKey& plate() const { return m_plate; }
    const gfx::Rect& touchRect() const { return m_touchRect; }
    // Where the bar is drawn: the whole bar, or the plate around a short text (narrow);
    // empty without a text.
    gfx::Rect shownRect(bool& narrow);

protected:
    MapOverlaySource& source() const { return m_source; }

private:
    MapOverlaySource& m_source;
    ImageKey m_plate;
    gfx::Rect m_touchRect;
};

// The street into which the next manoeuvre turns.
class TopInfoBar : public InfoBar {
public:
    TopInfoBar(Control* parent, ImageCache& cache, MapOverlaySource& source);
    ~TopInfoBar() override;
    void text(os::String& value, os::String& unit) const override;
};

// The next route point; without a route the street the car is on (while the position is
// locked on roads), else the compass point of the course.
class BottomInfoBar : public InfoBar {
public:
    BottomInfoBar(Control* parent, ImageCache& cache, Settings& settings, MapOverlaySource& source);
    ~BottomInfoBar() override;
    void text(os::String& value, os::String& unit) const override;

private:
    Settings& m_settings;
};
