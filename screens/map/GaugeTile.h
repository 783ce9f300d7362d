#pragma once

#include "ui/controls/Control.h"

#include <cstdint>

class DataField;
class UnitOptions;

namespace ui {
class PopupMenu;
}

// The dashboard's drawing of one data field in a tile, as the gauge tiles hand it over:
// the canvas, the layout, the tile's origin and size, the field, the drawing state, the font,
// the flag and extra word passed through, and the four margins. The dashboard installs
// its drawing; the base draws nothing.
class GaugeFieldDrawing {
public:
    virtual ~GaugeFieldDrawing();
    virtual void drawDataField(os::Canvas& canvas, uint32_t layout, gfx::Point origin, ui::ControlSize size,
                               DataField& field, uint32_t state, uint32_t font, bool drawFlag, void* drawExtra,
                               const int32_t margins[4]);
    static GaugeFieldDrawing& none();
};

// A tile of the dashboard and weather pages: fills its grid cell, remembers a press and
// draws its data field; a tile without a field draws nothing and still takes touches.
class GaugeTile : public ui::Control {
public:
    static constexpr uint32_t clickedNotification = 1;

    GaugeTile(Control* parent, GaugeFieldDrawing& drawing);
    ~GaugeTile() override;

    void onClick(ui::ControlEvent& event) override;
    void onPress(ui::ControlEvent& event) override;
    void onRelease(ui::ControlEvent& event) override;
    void paint(os::Canvas& canvas) override;

    // The drawing state: the frame style, or while pressed 9 after style 8 and 10 otherwise.
    uint32_t drawingState() const;
    uint32_t drawingFont() const { return layout == 1 ? layoutFont : font; }
    bool isPressed() const { return pressed; }

    DataField* field = nullptr;
    bool pressed = false;
    bool drawFlag = true;
    void* drawExtra = nullptr;
    uint32_t frameStyle = 1;
    uint32_t font = 51;
    uint32_t layoutFont = 50;
    int32_t margins[4] = {0, 0, 0, 0};
    uint32_t layout = 1;

private:
    GaugeFieldDrawing& m_drawing;
};

// The four gauge commands of a tile's menu: select, reset (only for a resettable field),
// reset all, defaults.
void buildGaugeMenu(const DataField* field, ui::PopupMenu& menu);
