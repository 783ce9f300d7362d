/*
 * Connects the check boxes and option groups for online services to their stored settings. A
 * change goes from the item to its binding, which stores the value first and then carries out the
 * side effect, if it has one: clearing the first-use flag, informing the road-events client or
 * redrawing the map. The message settings have no side effect and use the plain binding.
 */
#include "screens/settings/OnlineServiceItems.h"

#include "screens/map/MapScreen.h"
#include "services/clients/RoadEventsClient.h"

#include "os/text/Translator.h"
#include "skin/images/ImageNameRegistry.h"
#include "ui/forms/FramePanel.h"
#include "ui/settings/Settings.h"

namespace settings {

namespace {

// The English caption is the lookup key, so its exact spelling decides which translation is found.
os::String onlineItemText(const char16_t* key)
{
    return os::Translator::instance().translate(key);
}

}  // namespace

// Keeps the whole settings object because write touches a second setting besides the one given to
// the base.
OnlinePoiBinding::OnlinePoiBinding(Settings& settings)
    : BoolSettingBinding(settings.ShowOnlinePOI)
    , m_settings(settings)
{
}

void OnlinePoiBinding::write(const int32_t& value)
{
    BoolSettingBinding::write(value);
    m_settings.FirstPropertiesOpening.set(false);
}

EventsDisplayBinding::EventsDisplayBinding(BoolSetting& setting, ClientSource client)
    : BoolSettingBinding(setting)
    , m_client(std::move(client))
{
}

// The client is not passed the value, so it has to be stored before the client is called.
void EventsDisplayBinding::write(const int32_t& value)
{
    BoolSettingBinding::write(value);
    // An empty source and a source that returns null are treated alike: the client is skipped, but
    // the map is still redrawn.
    if (clients::RoadEventsClient* client = m_client ? m_client() : nullptr)
        client->applySetting(false);
    MapScreen::requestRedraw(false);
}

void RedrawingBinding::write(const int32_t& value)
{
    BoolSettingBinding::write(value);
    MapScreen::requestRedraw(false);
}

OnlinePoiItem::OnlinePoiItem(ui::Control* parent, const screens::PageContext& page)
    : CheckSettingItem(parent, page.images,
                       onlineItemText(u"Enable downloading up to date POI information via the Internet?"),
                       0, checkItemFont)
{
    bind(new OnlinePoiBinding(page.settings));
}

EventsDisplayItem::EventsDisplayItem(ui::Control* parent, const screens::PageContext& page,
                                     EventsDisplayBinding::ClientSource client)
    : CheckSettingItem(parent, page.images, onlineItemText(u"Enable events displaying"), 0, checkItemFont)
{
    // The source is handed over instead of a client pointer, so the client is looked up at the
    // time of a change, not when the item is built.
    bind(new EventsDisplayBinding(page.settings.EnableEvents, std::move(client)));
}

SmsSettingsGroup::SmsSettingsGroup(ui::Control* parent, const screens::PageContext& page)
    : MultiCheckSettingItem(parent, page.images, os::String(), false)
{
    setAlignment(36);
    Settings& settings = page.settings;
    // Rows and bindings are added in pairs, in the same order; load follows when both pairs are in
    // place.
    addRow(onlineItemText(u"Allow Kestrun.SMS receipt"), 0, 0);
    addBinding(new BoolSettingBinding(settings.KestrunMessageEnabled));
    addRow(onlineItemText(u"Show Kestrun.SMS pop-up window automatically"), 1, 0);
    addBinding(new BoolSettingBinding(settings.KestrunMessageShowBalloon));
    load();
}

WeatherUpdateGroup::WeatherUpdateGroup(ui::Control* parent, const screens::PageContext& page)
    : GroupSettingItem(parent, page.images, os::String(), false)
{
    addRow(onlineItemText(u"Update weather manualy"), 0, 0);
    addRow(onlineItemText(u"Update weather automaticaly"), 1, 0);
    // The outer binding owns the inner one. Choosing option 1 passes 1 through to the inner
    // binding, which stores it and redraws the map.
    bind(new WeatherIndexBinding(new RedrawingBinding(page.settings.AutoWeatherUpdate)));
}

WeatherOnMapItem::WeatherOnMapItem(ui::Control* parent, const screens::PageContext& page)
    : CheckSettingItem(parent, page.images, onlineItemText(u"Show weather on map"), 0, checkItemFont)
{
    bind(new RedrawingBinding(page.settings.ShowWeatherOnMap));
}

WeatherSettingsPanel::WeatherSettingsPanel(ui::Control* parent, const screens::PageContext& page)
    : ui::FlowPanel(parent, 0, 36)
{
    ImageCache& cache = page.images;
    // Items of a flow panel go in through add, which also makes them its children.
    m_update = new WeatherUpdateGroup(nullptr, page);
    ui::LayoutPanel::add(this, m_update);
    m_onMap = new WeatherOnMapItem(nullptr, page);
    // The frame takes the item as its content, so the item must exist first, and the frame, not
    // the item, is added to the panel.
    auto* frame = new ui::FramePanel(nullptr, cache, os::String(), m_onMap, namedImage(NamedImage::np_group_box_alt_body),
                                     nullptr, 0);
    frame->setAlignment(65);
    ui::LayoutPanel::add(this, frame);
}

}
