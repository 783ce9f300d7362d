#include "screens/settings/OnlineServiceItems.h"

#include "screens/map/MapScreen.h"
#include "services/clients/RoadEventsClient.h"

#include "os/text/Translator.h"
#include "skin/images/ImageNameRegistry.h"
#include "ui/forms/FramePanel.h"
#include "ui/settings/Settings.h"

namespace settings {

namespace {

os::String onlineItemText(const char16_t* key)
{
    return os::Translator::instance().translate(key);
}

}  // namespace

OnlinePoiBinding::OnlinePoiBinding()
    : BoolSettingBinding(Settings::instance().ShowOnlinePOI)
{
}

void OnlinePoiBinding::write(const int32_t& value)
{
    BoolSettingBinding::write(value);
    Settings::instance().FirstPropertiesOpening.set(false);
}

EventsDisplayBinding::EventsDisplayBinding(ClientSource client)
    : BoolSettingBinding(Settings::instance().EnableEvents)
    , m_client(std::move(client))
{
}

void EventsDisplayBinding::write(const int32_t& value)
{
    BoolSettingBinding::write(value);
    if (clients::RoadEventsClient* client = m_client ? m_client() : nullptr)
        client->applySetting(false);
    MapScreen::requestRedraw(false);
}

void RedrawingBinding::write(const int32_t& value)
{
    BoolSettingBinding::write(value);
    MapScreen::requestRedraw(false);
}

OnlinePoiItem::OnlinePoiItem(ui::Control* parent, ImageCache& cache)
    : CheckSettingItem(parent, cache, onlineItemText(u"Enable downloading up to date POI information via the Internet?"),
                       0, checkItemFont)
{
    bind(new OnlinePoiBinding);
}

EventsDisplayItem::EventsDisplayItem(ui::Control* parent, ImageCache& cache, EventsDisplayBinding::ClientSource client)
    : CheckSettingItem(parent, cache, onlineItemText(u"Enable events displaying"), 0, checkItemFont)
{
    bind(new EventsDisplayBinding(std::move(client)));
}

SmsSettingsGroup::SmsSettingsGroup(ui::Control* parent, ImageCache& cache)
    : MultiCheckSettingItem(parent, cache, os::String(), false)
{
    setAlignment(36);
    Settings& settings = Settings::instance();
    addRow(onlineItemText(u"Allow Kestrun.SMS receipt"), 0, 0);
    addBinding(new BoolSettingBinding(settings.KestrunMessageEnabled));
    addRow(onlineItemText(u"Show Kestrun.SMS pop-up window automatically"), 1, 0);
    addBinding(new BoolSettingBinding(settings.KestrunMessageShowBalloon));
    load();
}

WeatherUpdateGroup::WeatherUpdateGroup(ui::Control* parent, ImageCache& cache)
    : GroupSettingItem(parent, cache, os::String(), false)
{
    addRow(onlineItemText(u"Update weather manualy"), 0, 0);
    addRow(onlineItemText(u"Update weather automaticaly"), 1, 0);
    bind(new WeatherIndexBinding(new RedrawingBinding(Settings::instance().AutoWeatherUpdate)));
}

WeatherOnMapItem::WeatherOnMapItem(ui::Control* parent, ImageCache& cache)
    : CheckSettingItem(parent, cache, onlineItemText(u"Show weather on map"), 0, checkItemFont)
{
    bind(new RedrawingBinding(Settings::instance().ShowWeatherOnMap));
}

WeatherSettingsPanel::WeatherSettingsPanel(ui::Control* parent, ImageCache& cache)
    : ui::FlowPanel(parent, 0, 36)
{
    // Items of a flow panel go in through add, which also makes them its children.
    m_update = new WeatherUpdateGroup(nullptr, cache);
    ui::LayoutPanel::add(this, m_update);
    m_onMap = new WeatherOnMapItem(nullptr, cache);
    auto* frame = new ui::FramePanel(nullptr, cache, os::String(), m_onMap, namedImage(NamedImage::np_group_box_alt_body),
                                     nullptr, 0);
    frame->setAlignment(65);
    ui::LayoutPanel::add(this, frame);
}

}
