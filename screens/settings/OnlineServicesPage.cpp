/*
 * Builds the online services settings page and runs it, or the traffic-jams page, modally. The
 * context decides the rows: the jams and update panels need a permission object, the text-message
 * group needs a transport that can receive, and the friends row needs a callback that yields a
 * control. The rows are made once in the constructor, so a later change of the context adds or
 * removes none. Both run functions keep their page on the stack, so it lives just until the modal
 * run returns.
 */
#include "screens/settings/OnlineServicesPage.h"

#include "screens/settings/ApplicationUpdate.h"
#include "screens/settings/SettingItems.h"

#include "os/text/Translator.h"
#include "skin/images/ImageNameRegistry.h"
#include "ui/controls/ControlEvent.h"
#include "ui/forms/FramePanel.h"
#include "ui/layout/GridLayout.h"
#include "ui/lists/ScrollView.h"
#include "ui/widgets/Button.h"

namespace settings {

namespace {

// An item in the untitled frame the weather-on-map item has.
ui::Control* framedOnlineItem(ImageCache& cache, ui::Control* item)
{
    auto* frame = new ui::FramePanel(nullptr, cache, os::String(), item, namedImage(NamedImage::np_group_box_alt_body),
                                     nullptr, 0);
    frame->setAlignment(65);
    return frame;
}

}  // namespace

OnlineServicesPage::OnlineServicesPage(const screens::PageContext& page, OnlineServicesContext context)
    : SettingsPage(u"Online services")
    , m_context(std::move(context))
{
    ImageCache& cache = page.images;
    // The panel takes the permission object by reference while the context only points to it, so
    // that object must outlive the page. Without it neither this row nor the update row below is
    // made.
    if (m_context.permission)
        addRow(os::String(), new JamsAndInternetPanel(nullptr, page, *m_context.permission, m_context.jams));
    addRow(os::String(), new WeatherSettingsPanel(nullptr, page));
    if (m_context.canReceiveMessages) {
        m_sms = new SmsSettingsGroup(nullptr, page);
        addRow(os::String(), m_sms);
    }
    // One column of two cells: the indexes are column, then row, so road events stand at 0, 0 and
    // object information under them at 0, 1.
    auto* grid = new ui::GridLayout(nullptr, 0, 0, ui::Align::FillWidth);
    ui::GridLayout::addChild(grid, framedOnlineItem(cache, new EventsDisplayItem(nullptr, page, m_context.roadEvents)),
                             0, 0);
    ui::GridLayout::addChild(grid, framedOnlineItem(cache, new OnlinePoiItem(nullptr, page)), 0, 1);
    addRow(os::String(), grid);
    if (m_context.permission)
        addRow(os::String(), new ApplicationUpdatePanel(nullptr, page, *m_context.permission));
    // A missing callback and one that returns null end the same way, with no row.
    if (ui::Control* friends = m_context.friendsItem ? m_context.friendsItem() : nullptr)
        addRow(os::String(), friends);
    m_friendsButton = ui::Button::create(column(), cache, os::Translator::instance().translate(u"Friends settings"),
                                         namedImage(NamedImage::sm_menu_button),
                                         &namedImage(NamedImage::sm_menu_button_p),
                                         namedImage(NamedImage::sm_friends_search),
                                         &namedImage(NamedImage::sm_friends_search_p), checkItemFont);
    m_friendsButton->setAlignment(ui::Align::FillWidth);
}

void OnlineServicesPage::onNotify(ui::Control* sender, const ui::ControlNotification& notification)
{
    // The base sees every notification first, the friends click included; the callback runs after
    // it.
    SettingsPage::onNotify(sender, notification);
    if (sender == m_friendsButton && notification.code == ui::ControlNotification::clicked &&
        m_context.openFriendsSettings)
        m_context.openFriendsSettings();
}

void showOnlineServicesPage(const screens::PageContext& context, OnlineServicesContext own)
{
    OnlineServicesPage page(context, std::move(own));
    context.modal.runModal(page);
}

void runTrafficJamsPage(const screens::PageContext& context, InternetPermission& permission, JamsOptionsTarget target)
{
    TrafficJamsPage page(context, permission, std::move(target));
    context.modal.runModal(page);
}

}
