/*
 * Fills, orders and paints the rows for the devices of one user. A reload goes through the user
 * directory, makes one row per device, lets the lookup end and only then sorts and appends the
 * rows. Painting and the query for the selected device work from the rows, so a changed name or
 * online state shows only after another reload.
 */
#include "screens/friends/DevicesListModel.h"

#include "gfx/Canvas.h"
#include "os/text/Translator.h"
#include "screens/friends/FriendsTexts.h"
#include "services/friends/FriendsData.h"
#include "services/friends/FriendsService.h"
#include "services/friends/UserDirectory.h"
#include "skin/box/SkinBox.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/images/SkinDrawing.h"
#include "ui/lists/RowDrawing.h"
#include "ui/widgets/ImageControls.h"

#include <algorithm>

namespace friends {

namespace {

// Coordinates are summed in 64 bits and pinned to the int32_t range here, so an extreme rect
// saturates instead of overflowing.
int32_t deviceRowClamp(int64_t value)
{
    return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

}  // namespace

void DeviceRow::assign(FriendsDevice& device, bool current)
{
    // The name is detached because the row outlives the lookup through which the device was
    // reached.
    id = device.id();
    name = os::String::detachCopy(device.displayName());
    online = device.isOnline() || current;
    place = device.place();
    isCurrent = current;
}

os::String DeviceRow::description() const
{
    if (isCurrent)
        return os::Translator::instance().translate(u"Your current device.");
    return FriendsRow::description();
}

// With measure set only rect.maxY changes and no icon is drawn: a text 40 high beside an icon 24
// high gives a row of 40.
void DeviceRow::paint(os::Canvas& canvas, gfx::Rect& rect, uint32_t, bool measure)
{
    const ImageKey& icon = namedImage(online ? NamedImage::pm_friends_device_online
                                             : NamedImage::pm_friends_device_offline);
    SkinBox iconBox(ImageSize{1, 1});
    imageKeyBox(m_cache, iconBox, icon, {1, 1});
    const int32_t iconWidth = std::max(iconBox.naturalWidth, 0);
    const int32_t iconHeight = std::max(iconBox.naturalHeight, 0);
    SkinBox textBox(ImageSize{1, 1});
    imageKeyBox(m_cache, textBox, namedImage(NamedImage::np_text), {1, 1});
    gfx::Rect text = rect;
    // The text starts after the icon and the text box's left inset: minX 10, icon width 32 and
    // inset 4 give 46.
    text.minX = deviceRowClamp(int64_t(rect.minX) + iconWidth + textBox.left(0));
    ui::drawTitleDetail(canvas, text, measure, name, description(), textBox);
    if (measure) {
        rect.maxY = deviceRowClamp(int64_t(rect.minY) + std::max(std::max(text.height(), 0), iconHeight));
        return;
    }
    ui::drawPicture(m_cache, canvas, icon, {rect.minX, rect.minY});
}

DevicesListModel::DevicesListModel(FriendsService& service, ImageCache& cache, uint32_t userId,
                                   const PositionFilter* filter)
    : FriendsRowListModel(service, cache, false)
    , m_userId(userId)
    , m_filter(filter)
{
    setEmptyText(os::Translator::instance().translate(u"The list of devices is empty."));
    // Needs m_userId and m_filter, which the initializer list has set by now.
    reload();
}

DevicesListModel::~DevicesListModel() = default;

void DevicesListModel::reload()
{
    clearRows();
    std::vector<DeviceRow*> made;
    {
        // The lookup lives only in this block, so sorting and appending run after it has ended. An
        // unknown user leaves the list empty.
        UserLookupRef lookup = service().userDirectory().lookup();
        const int64_t current = service().ownAccount().deviceId();
        LookupUser user = lookup->findUser(m_userId);
        if (FriendsUser* found = user.friendsUser()) {
            for (FriendsDevice* device : found->devices()) {
                if (!device)
                    continue;
                auto* row = new DeviceRow(cache());
                row->assign(*device, device->id() == current);
                made.push_back(row);
            }
        }
    }
    const DeviceOrderContext context = DeviceOrderContext::make(1, m_filter);
    // Devices that compare equal keep the directory's order, so they don't swap places between
    // reloads.
    std::stable_sort(made.begin(), made.end(), [&](const DeviceRow* a, const DeviceRow* b) {
        return compareDevices(context, a->name, a->place, a->online, b->name, b->place, b->online) < 0;
    });
    for (DeviceRow* row : made)
        appendRow(row);
}

// Leaves id untouched when it answers false.
bool DevicesListModel::currentDeviceId(int64_t& id) const
{
    const FriendsRow* current = row(selectedIndex());
    if (!current)
        return false;
    id = current->id;
    return true;
}

}  // namespace friends
