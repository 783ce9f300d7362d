#pragma once

#include "gps/GpsFix.h"
#include "gps/GpsListener.h"
#include "gps/UnitOptions.h"
#include "os/core/Mutex.h"
#include "os/core/OwnedPtr.h"
#include "os/core/String.h"
#include "os/core/Vector.h"
#include "screens/map/MainPage.h"
#include "skin/box/SkinBox.h"
#include "ui/layout/LayoutPanel.h"
#include "ui/widgets/ImagePanel.h"

#include <cstdint>

class GpsHub;

namespace ui {
class Button;
class GridLayout;
class Label;
}

namespace gauges {

// Entries side by side in one line: widths added, the line as high as its tallest entry.
// A null entry is a spacer.
using LinePanel = ui::RowPanel;

// The sky picture's marker layer: each child is centred on the point of its azimuth
// (degrees clockwise from north) and elevation (degrees above the horizon), the horizon
// on the largest circle that fits, the zenith in the middle.
class SkyView : public ui::Control {
public:
    explicit SkyView(ui::Control* parent);

    // A marker at the azimuth and elevation; the view takes it as a child.
    void addMarker(ui::Control* marker, uint32_t azimuth, uint32_t elevation);
    void layout() override;
    // The point of the azimuth and elevation relative to the view's origin.
    gfx::Point project(uint32_t azimuth, uint32_t elevation) const;

private:
    os::Vector<uint32_t> m_azimuths;
    os::Vector<uint32_t> m_elevations;
};

// One bar per satellite with a signal, labelled with its id, as high as its signal is
// against the strongest one's; the bars that fit the width, from the first.
class SignalBars : public ui::ImagePanel {
public:
    struct Entry {
        uint32_t id = 0;
        int32_t signal = 0;
        uint8_t yellow = 0;
    };

    SignalBars(ui::Control* parent, ImageCache& cache);
    ~SignalBars() override;

    void clear();
    // Kept only with a signal above 0.
    void add(uint32_t id, int32_t signal, bool yellow);
    // A new line of the bars that fit; a failure shows its message and leaves the bars as
    // far as they got.
    void rebuild();
    void setBounds(gfx::Point origin, ui::ControlSize size) override;

    const os::Vector<Entry>& records() const { return m_records; }
    uint32_t shownCount() const { return m_shownCount; }
    int32_t maxSignal() const { return m_maxSignal; }
    ui::ImagePanel* bar(uint32_t index) const { return index < m_bars.size() ? m_bars[index] : nullptr; }
    ui::Label* barLabel(uint32_t index) const;
    int32_t barWidth() const { return m_barWidth; }
    int32_t barMinimumHeight() const { return m_barMinHeight; }

private:
    void rebuildLine();

    os::Vector<ui::ImagePanel*> m_bars;
    os::Vector<Entry> m_records;
    LinePanel* m_row = nullptr;
    SkinBox m_barBox;
    int32_t m_barWidth = 1;
    int32_t m_barMinHeight = 0;
    uint32_t m_shownCount = 0;
    int32_t m_maxSignal = 0;
};

// The satellites page of the main ring: the sky picture with its compass letters, the
// position, altitude and fix as text, the receiver's status and the signal bars, over the
// default position source. The listener calls only copy what they get and ask for a
// repaint; the texts and bars are rebuilt at the next paint.
class GpsStatusPage : public MainPage, public GpsListener {
public:
    static constexpr uint32_t maxSatellites = 32;

    // hub null: the process's hub.
    GpsStatusPage(const screens::PageContext& context, MainPageState& state, uint32_t returnCommand,
                  GpsHub* hub = nullptr);
    ~GpsStatusPage() override;

    void onCreate() override;
    void onClose() override;
    void layout(int32_t width, int32_t height) override;
    void paint(os::Canvas& canvas) override;
    void drawPage(os::Canvas& canvas) override;
    void onNotify(ui::Control* sender, const ui::ControlNotification& notification) override;

    void statusChanged(const os::String& text) override;
    void positionChanged(const GpsFix& fix) override;
    void satellitesChanged(const GpsSatellite* satellites, uint32_t count) override;

    void updateTexts();

    bool isDirty() const { return m_dirty; }
    uint32_t satelliteCount() const { return m_satelliteCount; }
    ui::Label* latitudeLabel() const { return m_latitude; }
    ui::Label* longitudeLabel() const { return m_longitude; }
    ui::Label* altitudeLabel() const { return m_altitude; }
    ui::Label* fixLabel() const { return m_fix; }
    ui::Label* statusLabel() const { return m_status; }
    SignalBars* signalBars() const { return m_signalBars; }
    SkyView* skyView() const { return m_skyView; }
    ui::Button* backButton() const { return m_backButton; }
    ui::Button* mapButton() const { return m_mapButton; }
    UnitOptions& units() { return m_units; }

private:
    void buildContent();
    // A caption and an empty value label side by side; value receives the value label.
    LinePanel* makeInfoRow(const os::Char* caption, ui::Label*& value, uint32_t textColour);
    void repaint();

    GpsHub* m_hub;
    os::Mutex m_dataLock;
    os::Vector<GpsSatellite> m_satellites;
    uint32_t m_satelliteCount = 0;
    TimedGpsFix m_lastFix;
    os::String m_statusText;
    UnitOptions m_units;
    ui::Button* m_mapButton = nullptr;
    ui::Button* m_backButton = nullptr;
    ui::Label* m_latitude = nullptr;
    ui::Label* m_longitude = nullptr;
    ui::Label* m_altitude = nullptr;
    ui::Label* m_fix = nullptr;
    ui::Label* m_status = nullptr;
    SkyView* m_skyView = nullptr;
    SignalBars* m_signalBars = nullptr;
    ui::GridLayout* m_contentGrid = nullptr;
    bool m_listening = false;
    bool m_dirty = true;
};

}  // namespace gauges
