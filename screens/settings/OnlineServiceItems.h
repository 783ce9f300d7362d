#pragma once

#include "screens/PageContext.h"
#include "screens/settings/SettingItems.h"

#include "ui/layout/LayoutPanel.h"

#include <functional>

class ImageCache;

namespace clients {
class RoadEventsClient;
}

namespace settings {

// "ShowOnlinePOI": storing either value also clears "FirstPropertiesOpening", so the
// object-information page never asks its first-use question afterwards.
class OnlinePoiBinding : public BoolSettingBinding {
public:
    explicit OnlinePoiBinding(Settings& settings);
    void write(const int32_t& value) override;

private:
    Settings& m_settings;
};

// "EnableEvents": storing the value makes the road-events client join or leave its channel
// at once, then the map draws again. The client is asked for each write (may be none).
class EventsDisplayBinding : public BoolSettingBinding {
public:
    using ClientSource = std::function<clients::RoadEventsClient*()>;
    EventsDisplayBinding(BoolSetting& setting, ClientSource client);
    void write(const int32_t& value) override;

private:
    ClientSource m_client;
};

// Stores the value and redraws the map ("AutoWeatherUpdate", "ShowWeatherOnMap").
class RedrawingBinding : public BoolSettingBinding {
public:
    using BoolSettingBinding::BoolSettingBinding;
    void write(const int32_t& value) override;
};

// The option index of a two-way group over an owned bool binding: 0 false, 1 true.
class WeatherIndexBinding : public SettingBinding {
public:
    explicit WeatherIndexBinding(SettingBinding* wrapped)
        : m_wrapped(wrapped)
    {
    }
    int32_t read() override { return m_wrapped->read() != 0 ? 1 : 0; }
    void write(const int32_t& value) override { m_wrapped->write(value != 0 ? 1 : 0); }

private:
    os::OwnedPtr<SettingBinding> m_wrapped;
};

class OnlinePoiItem : public CheckSettingItem {
public:
    OnlinePoiItem(ui::Control* parent, const screens::PageContext& page);
};

class EventsDisplayItem : public CheckSettingItem {
public:
    EventsDisplayItem(ui::Control* parent, const screens::PageContext& page, EventsDisplayBinding::ClientSource client);
};

// "Allow Kestrun.SMS receipt" and "Show Kestrun.SMS pop-up window automatically".
class SmsSettingsGroup : public MultiCheckSettingItem {
public:
    SmsSettingsGroup(ui::Control* parent, const screens::PageContext& page);
};

// "Update weather manualy" (0) or "Update weather automaticaly" (1): "AutoWeatherUpdate".
class WeatherUpdateGroup : public GroupSettingItem {
public:
    WeatherUpdateGroup(ui::Control* parent, const screens::PageContext& page);
};

class WeatherOnMapItem : public CheckSettingItem {
public:
    WeatherOnMapItem(ui::Control* parent, const screens::PageContext& page);
};

// The weather group with the framed "Show weather on map" item below it.
class WeatherSettingsPanel : public ui::FlowPanel {
public:
    WeatherSettingsPanel(ui::Control* parent, const screens::PageContext& page);
    WeatherUpdateGroup* updateGroup() const { return m_update; }
    WeatherOnMapItem* onMapItem() const { return m_onMap; }

private:
    WeatherUpdateGroup* m_update;
    WeatherOnMapItem* m_onMap;
};

}
