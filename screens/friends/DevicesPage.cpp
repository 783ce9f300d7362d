/*
 * Builds the page around a list of one user's devices and turns its events into actions. The two
 * buttons go back or accept, while a chosen row is looked up again in the directory by its id, so
 * the position handed to the opener is the one known at that moment and not the one the row was
 * made with.
 */
#include "screens/friends/DevicesPage.h"

#include "os/text/Translator.h"
#include "screens/friends/DevicesListModel.h"
#include "services/friends/FriendsData.h"
#include "services/friends/FriendsService.h"
#include "services/friends/UserDirectory.h"
#include "ui/controls/ControlEvent.h"
#include "ui/layout/GridLayout.h"
#include "ui/lists/ListView.h"
#include "ui/widgets/Button.h"

namespace friends {

namespace {

// A free function because the title is needed for the base class, before any member of the page
// exists.
os::String devicesTitle(bool isOwn)
{
    return os::Translator::instance().translate(isOwn ? u"Your devices" : u"Friend devices");
}

}  // namespace

DevicesPage::DevicesPage(FriendsService& service, uint32_t userId, const os::String& name, bool isOwn,
                         const PositionFilter* filter, PositionOpener opener)
    : FriendsPage(service, devicesTitle(isOwn))
    , m_name(name)
    , m_opener(std::move(opener))
{
    auto* grid = new ui::GridLayout(client(), 0, 0, ui::Align::FillBoth);
    m_model = new DevicesListModel(service, cache(), userId, filter);
    // The list takes the model, so the model must be made first; m_model stays a plain pointer for
    // the page's own calls.
    m_list = new ui::ListView(grid, ui::ScrollViewContext{cache(), nullptr, nullptr, true}, m_model, true, false);
    ui::GridLayout::addChild(grid, m_list, 0, 0);
    createClientArea(false, false);
    m_leftButton = addBackOrCancelButton(true);
    m_rightButton = addMapOrOkButton(false);
    setFocus(m_rightButton);
    // Once more now that the list holds the model.
    m_model->reload();
}

DevicesPage::~DevicesPage() = default;

void DevicesPage::onNotify(ui::Control* sender, const ui::ControlNotification& notification)
{
    // The base class sees each notification first, including those handled below.
    FriendsPage::onNotify(sender, notification);
    if (notification.code == 1) {
        if (sender == m_leftButton)
            back();
        else if (sender == m_rightButton)
            accept();
        return;
    }
    if (notification.code == ui::ListView::itemChosen && sender == m_list)
        openCurrentDevice();
}

// Does nothing without a current row, for a device no longer found, or for one without a known
// place.
void DevicesPage::openCurrentDevice()
{
    int64_t deviceId = 0;
    if (!m_model->currentDeviceId(deviceId))
        return;
    gfx::Point point;
    {
        UserLookupRef lookup = service().userDirectory().lookup();
        LookupDevice device = lookup->findDevice(deviceId);
        FriendsPlace* place = device ? device.place() : nullptr;
        if (!place || place->kind() == FriendsPlace::none)
            return;
        // The point is copied out so that the opener runs after the lookup has ended.
        point = place->point();
    }
    // An empty opener must be caught here, since calling an empty std::function throws.
    if (deviceId == service().ownAccount().deviceId() || !m_opener)
        return;
    m_opener(deviceId, m_name, point);
}

}  // namespace friends
