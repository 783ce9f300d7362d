#pragma once

#include "gps/UnitOptions.h"
#include "os/core/OwnedPtr.h"
#include "os/core/String.h"
#include "os/core/Vector.h"
#include "screens/DataFields.h"
#include "screens/PageContext.h"
#include "screens/gauges/GaugeDrawing.h"
#include "screens/map/GaugeTile.h"
#include "screens/map/MainPage.h"

#include <cstdint>

namespace clients {
struct Forecast;
}

namespace ui {
class Button;
class ImageButtonBase;
class Label;
}

namespace gauges {

class ForecastSource;

// A gauge cell of the weather page: never takes the focus, and shows a press only when
// it opens something.
class WeatherGaugeCell : public GaugeTile {
public:
    using GaugeTile::GaugeTile;

    void onPress(ui::ControlEvent& event) override;
    void onRelease(ui::ControlEvent& event) override;
    bool acceptsFocus(const ui::Control* control) const override;

    bool clickable = false;
};

// The body of the page's "More" cell: the weather provider's logo, no value.
class WeatherMoreProvider final : public DataFieldProvider {
public:
    void draw(os::Canvas& canvas, int32_t size, int32_t x, int32_t y, int32_t width, int32_t height,
              const UnitOptions& units, int32_t extension) override;
    void valueText(os::String& value, os::String& unit, const UnitOptions& units) override;
};

// The weather page of the main ring (page 4): the present's temperature, pressure and
// wind in a row, the sky as a large picture with the last update under it, and four
// forecast days with a "More" cell that opens the provider's page for the place. The
// forecast comes from the weather service behind the source (null: the application has
// none); message 49 tells that a new one is current.
class WeatherPage : public MainPage {
public:
    // An update that never answers shows "Updating..." no longer than this.
    static constexpr uint32_t updatingLimit = 60000;

    // source null: the data fields' forecast source.
    WeatherPage(const screens::PageContext& context, MainPageState& state, uint32_t returnCommand,
                ForecastSource* source = nullptr);
    ~WeatherPage() override;

    void onCreate() override;
    void onClose() override;
    bool onMessage(int32_t id, uintptr_t payload) override;
    void layout(int32_t width, int32_t height) override;
    void onNotify(ui::Control* sender, const ui::ControlNotification& notification) override;
    void onTimer(int32_t timerId) override;
    void paint(os::Canvas& canvas) override;
    void drawPage(os::Canvas& canvas) override;

    // force: ask the service for a new forecast unless this page's update still runs;
    // otherwise show the current forecast's place and last update.
    void refresh(bool force);
    void onWeatherUpdated();
    void updateStatus();
    // The place name for the interface language; empty without a forecast.
    os::String placeName(const clients::Forecast* forecast) const;
    // The provider's page for the city (its home page for city 0) on the site
    // ("WeatherReferenceUrl"); empty when the site is no http or https address.
    static os::String referenceUrl(const os::String& site, uint32_t cityId);

    bool isUpdating() const { return m_updating; }
    int32_t updatingTimer() const { return m_updatingTimer; }
    WeatherGaugeCell* temperatureCell() const { return m_temperatureCell; }
    WeatherGaugeCell* pressureCell() const { return m_pressureCell; }
    WeatherGaugeCell* windCell() const { return m_windCell; }
    WeatherGaugeCell* cloudinessCell() const { return m_cloudinessCell; }
    const os::Vector<WeatherGaugeCell*>& forecastCells() const { return m_forecastCells; }
    ui::Label* weekdayLabel() const { return m_weekdayLabel; }
    ui::Label* statusLabel() const { return m_statusLabel; }
    ui::ImageButtonBase* refreshButton() const { return m_refreshButton; }
    ui::Button* backButton() const { return m_backButton; }
    ui::Button* mapButton() const { return m_mapButton; }
    DataField& moreField() { return m_moreField; }

private:
    const clients::Forecast* currentForecast();
    WeatherGaugeCell* makeCell(DataField* field, uint32_t style, int32_t size, uint32_t titleFont,
                               uint32_t compactTitleFont);
    void setProviderFonts(DataField* field, uint32_t unit, uint32_t compactUnit, uint32_t value,
                          uint32_t compactValue);
    void layOutPortrait(ui::Control* root, int32_t conditionsHeight);
    void layOutLandscape(ui::Control* root, int32_t conditionsHeight, int32_t width, int32_t height);
    void stopUpdatingTimer();
    void openMore();
    void repaint();

    screens::PageContext m_context;
    ForecastSource* m_source;
    UnitOptions m_units;
    TileGaugeDrawing m_drawing;
    ui::Control* m_layoutRoot = nullptr;
    WeatherGaugeCell* m_temperatureCell = nullptr;
    WeatherGaugeCell* m_pressureCell = nullptr;
    WeatherGaugeCell* m_windCell = nullptr;
    WeatherGaugeCell* m_cloudinessCell = nullptr;
    os::Vector<WeatherGaugeCell*> m_forecastCells;
    ui::Button* m_mapButton = nullptr;
    ui::Button* m_backButton = nullptr;
    ui::ImageButtonBase* m_refreshButton = nullptr;
    ui::Label* m_weekdayLabel = nullptr;
    ui::Label* m_statusLabel = nullptr;
    bool m_updating = false;
    int32_t m_updatingTimer = -1;
    int32_t m_columnTitleWidth = 0;
    DataField m_moreField;
};

}  // namespace gauges
