/*
 * Builds and shows the list of people behind a group of device ids. The model looks each id up in
 * the user directory, folds the devices of one user into one row, sorts the rows and sets aside
 * the ids whose user is not known yet. When the list finishes a row near its end, a batch of those
 * ids is requested, and the notification that follows rebuilds rows, header flags and pending ids
 * together from the stored id list. The page puts the model in a list and opens a person's page
 * for a chosen row; the entry function skips the list when there is only one device.
 */
#include "screens/friends/FriendsInPlace.h"

#include "os/text/Translator.h"
#include "screens/friends/FriendMarker.h"
#include "screens/friends/FriendsPages.h"
#include "screens/friends/FriendsTexts.h"
#include "services/friends/FriendsData.h"
#include "services/friends/FriendsService.h"
#include "services/friends/UserDirectory.h"
#include "skin/box/SkinBox.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/images/SkinDrawing.h"
#include "skin/text/TextPainter.h"
#include "ui/controls/ControlEvent.h"
#include "ui/layout/GridLayout.h"
#include "ui/lists/ListView.h"
#include "ui/lists/RowDrawing.h"
#include "ui/widgets/Button.h"

#include <algorithm>
#include <climits>
#include <map>
#include <memory>

namespace friends {

namespace {

constexpr uint32_t inPlaceHeaderFont = 2;

os::String inPlaceText(const char16_t* text)
{
    return os::Translator::instance().translate(text);
}

// Pins a 64-bit sum at the 32-bit limits, so a row edge near the end of the range cannot wrap to
// the other side: 2147483640 + 48 becomes 2147483647.
int32_t inPlaceClamp(int64_t value)
{
    return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

}  // namespace

os::String FriendsInPlaceRow::secondLine() const
{
    // The own row takes the counted form even with one device, since its title is "My devices" and
    // the device's name would otherwise not appear in the row. Two devices A and B give,
    // untranslated, "2 devices: A, B".
    if (deviceCount < 2 && !own)
        return description();
    const os::String count = os::String::format(
        os::Translator::instance().translatePlural(u"One device", u"%d devices", deviceCount).c_str(), deviceCount);
    return os::String::concat(os::String::concat(count, os::String(u": ")), deviceNames);
}

// The avatar is measured first in both passes, because the text's left edge depends on its width.
// The measuring pass changes only rect's bottom edge; the drawing pass relies on rect already
// having its full height.
void FriendsInPlaceRow::paint(os::Canvas& canvas, gfx::Rect& rect, uint32_t, bool measure)
{
    ImageKey avatar;
    if (hasAvatar)
        ImageKey::initAvatar(avatar, avatarKey, 1);
    gfx::Rect picture {rect.minX, rect.minY, rect.minX, rect.minY};
    drawAvatar(canvas, m_cache, picture, avatar, true, online, nullptr, true);
    const int32_t pictureWidth = std::max(picture.width(), 0);
    const int32_t pictureHeight = std::max(picture.height(), 0);
    SkinBox textBox(ImageSize {1, 1});
    imageKeyBox(m_cache, textBox, namedImage(NamedImage::np_text), {1, 1});
    gfx::Rect text = rect;
    text.minX = inPlaceClamp(int64_t(rect.minX) + pictureWidth + textBox.left(0));
    ui::drawTitleDetail(canvas, text, measure, name, secondLine(), textBox);
    if (measure) {
        // The taller of text and picture sets the height: text 30 and picture 44 at minY 100 give
        // maxY 144.
        rect.maxY = inPlaceClamp(int64_t(rect.minY) + std::max(std::max(text.height(), 0), pictureHeight));
        return;
    }
    // Centres the picture in the row's height: a picture 44 high in a row 60 high starts 8 below
    // the top.
    gfx::Rect drawn {rect.minX, rect.minY + (rect.height() - pictureHeight) / 2, rect.minX + pictureWidth,
                     rect.minY + (rect.height() - pictureHeight) / 2 + pictureHeight};
    drawAvatar(canvas, m_cache, drawn, avatar, false, online, nullptr, true);
}

FriendsInPlaceModel::FriendsInPlaceModel(FriendsService& service, ImageCache& cache,
                                         const std::vector<int64_t>& deviceIds)
    : FriendsRowListModel(service, cache, true)
    , m_ids(deviceIds)
{
    setEmptyText(inPlaceText(u"No friends around."));
    // Compared as unsigned, so ids with the top bit set come last instead of first. This order
    // decides which device of a person reload meets first, and so which one supplies the place and
    // heads the list of names.
    std::sort(m_ids.begin(), m_ids.end(), [](int64_t a, int64_t b) { return uint64_t(a) < uint64_t(b); });
    reload();
    service.publicPeople().addListener(this);
}

FriendsInPlaceModel::~FriendsInPlaceModel()
{
    // Undoes the registration made in the constructor, as the service would otherwise keep a
    // pointer to a destroyed model.
    service().publicPeople().removeListener(this);
}

void FriendsInPlaceModel::usersChanged()
{
    // Lets endRows ask again; the reload then collects the ids that still have no user.
    m_requested = false;
    reload();
}

void FriendsInPlaceModel::reload()
{
    clearRows();
    m_pendingIds.clear();
    bool anyFriend = false;
    bool anyOther = false;
    m_hasOwn = false;
    // Rows by user id while the devices are walked, in the order first met.
    std::map<uint32_t, std::unique_ptr<FriendsInPlaceRow>> users;
    std::vector<FriendsInPlaceRow*> made;
    {
        UserLookupRef lookup = service().userDirectory().lookup();
        for (int64_t id : m_ids) {
            uint32_t relation = 0;
            const LookupDevice device = lookup->findDeviceWithPlace(id, &relation);
            if (!device)
                continue;
            // The relation is counted before the owner is checked, so a device whose user is still
            // pending already has a say in whether headers are shown.
            anyFriend = anyFriend || relation == friendRelation;
            anyOther = anyOther || relation == publicRelation;
            m_hasOwn = m_hasOwn || relation == ownRelation;
            const LookupUser user = device.owner();
            if (!user) {
                m_pendingIds.push_back(id);
                continue;
            }
            auto found = users.find(user.id());
            if (found != users.end()) {
                // A further device of a person already met adds only to the count and the names;
                // place and online state stay as the first device's pass set them.
                FriendsInPlaceRow& row = *found->second;
                ++row.deviceCount;
                row.deviceNames = os::String::concat(os::String::concat(row.deviceNames, os::String(u", ")),
                                                     device.displayName());
                continue;
            }
            auto row = std::make_unique<FriendsInPlaceRow>(cache());
            row->id = int64_t(user.id());
            row->own = relation == ownRelation;
            row->other = relation == publicRelation;
            row->name = row->own ? inPlaceText(u"My devices") : user.displayName();
            row->online = user.isOnline();
            if (device.place())
                row->place = *device.place();
            const ProfileField& avatar = user.fields().field(FriendsUser::avatarField);
            row->hasAvatar = avatar.isSet;
            row->avatarRef = avatar.text;
            row->avatarKey = avatarKeyOf(avatar.text);
            row->deviceNames = device.displayName();
            made.push_back(row.get());
            users.emplace(user.id(), std::move(row));
        }
    }
    // Headers need at least two kinds of people. Beside own devices either other kind is enough;
    // without them both friends and public people must be present, so a list of friends alone has
    // none.
    m_headersShown = m_hasOwn ? (anyFriend || anyOther) : (anyFriend && anyOther);
    const DeviceOrderContext context = DeviceOrderContext::make(0, nullptr);
    // Own row, friends and public people must each stay together, since hasHeader finds a new part
    // by comparing neighbouring rows. Within a part compareDevices decides, and ties keep the
    // order in which the people were met.
    std::stable_sort(made.begin(), made.end(), [&](const FriendsInPlaceRow* a, const FriendsInPlaceRow* b) {
        if (a->own != b->own)
            return a->own;
        if (a->other != b->other)
            return !a->other;
        return compareDevices(context, a->name, a->place, a->online, b->name, b->place, b->online) < 0;
    });
    for (FriendsInPlaceRow* row : made) {
        // The sorted vector only borrows the rows. Releasing each one here passes it to the list,
        // so the map does not delete it on leaving the function.
        appendRow(users[uint32_t(row->id)].release());
    }
}

// Marks the first row of each part after the own row. With an own row, two friends and one public
// person, rows 1 and 3 get a header.
bool FriendsInPlaceModel::hasHeader(int32_t index) const
{
    const FriendsInPlaceRow* current = placeRow(index);
    if (!current || !m_headersShown)
        return false;
    const int32_t first = m_hasOwn ? 1 : 0;
    if (index < first)
        return false;
    // Settled before the comparison below, which needs a preceding row; without an own row, index
    // 0 would ask for row -1.
    if (index == first)
        return true;
    return current->other != placeRow(index - 1)->other;
}

os::String FriendsInPlaceModel::headerText(int32_t index) const
{
    const FriendsInPlaceRow* current = placeRow(index);
    return inPlaceText(current && current->other ? u"Other people" : u"Your friends");
}

void FriendsInPlaceModel::paintRowContent(os::Canvas* canvas, gfx::Rect& rect, bool measureOnly)
{
    const int32_t index = currentRow();
    FriendsInPlaceRow* current = placeRow(index);
    if (!current)
        return;
    // With no canvas the call can only measure, whatever measureOnly says.
    const bool measure = measureOnly || !canvas;
    os::Canvas& target = canvas ? *canvas : measuringCanvas();
    gfx::Rect content = rect;
    if (hasHeader(index)) {
        SkinBox header(ImageSize {1, 1});
        imageKeyBox(cache(), header, namedImage(NamedImage::np_friends_list_header), {1, 1});
        const int32_t height = std::max(header.naturalHeight, 1);
        const gfx::Rect strip {rect.minX, rect.minY, rect.maxX, inPlaceClamp(int64_t(rect.minY) + height)};
        if (!measure)
            ui::drawHeaderStrip(target, cache(), strip, namedImage(NamedImage::np_friends_list_header), header,
                                headerText(index), inPlaceHeaderFont);
        content.minY = strip.maxY;
    }
    current->paint(target, content, rowState(), measure);
    // The content began below any header strip, so its bottom edge already includes it: minY 100,
    // strip 20 and content 48 give 168.
    if (measure)
        rect.maxY = content.maxY;
}

void FriendsInPlaceModel::endRows()
{
    const int32_t p = currentRow();
    const uint32_t n = uint32_t(itemCount());
    // True once fewer than ten rows remain, counting the current one: with 25 rows, from row 16
    // on. While a request is open no second one goes out, even if a reload has refilled the
    // pending ids.
    if (!m_requested && uint32_t(p) + fetchBatch > n && !m_pendingIds.empty()) {
        const size_t take = std::min<size_t>(fetchBatch, m_pendingIds.size());
        const std::vector<int64_t> batch(m_pendingIds.begin(), m_pendingIds.begin() + take);
        // Set before fetchUsers, so that if usersChanged ran inside that call, its clearing of the
        // flag would not be overwritten.
        m_requested = true;
        // Drops all pending ids, not just the batch; the next reload gathers those still without a
        // user.
        m_pendingIds.clear();
        service().publicPeople().fetchUsers(batch);
    }
    FriendsRowListModel::endRows();
}

// The page context is copied, but the friends context is kept by reference and must outlive the
// page.
FriendsInPlacePage::FriendsInPlacePage(const screens::PageContext& pageContext, const FriendsPagesContext& context,
                                       const std::vector<int64_t>& deviceIds)
    : FriendsPage(*context.service, inPlaceText(u"Friends in place"))
    , m_pageContext(pageContext)
    , m_context(context)
{
    auto* grid = new ui::GridLayout(client(), 0, 0, ui::Align::FillBoth);
    m_model = new FriendsInPlaceModel(*context.service, cache(), deviceIds);
    m_list = new ui::ListView(grid, ui::ScrollViewContext {cache(), nullptr, nullptr, true}, m_model, true, false);
    ui::GridLayout::addChild(grid, m_list, 0, 0);
    createClientArea(false, false);
    m_backButton = addBackOrCancelButton(true);
    m_okButton = addMapOrOkButton(false);
    setFocus(m_okButton);
}

FriendsInPlacePage::~FriendsInPlacePage() = default;

void FriendsInPlacePage::onNotify(ui::Control* sender, const ui::ControlNotification& notification)
{
    FriendsPage::onNotify(sender, notification);
    if (!sender)
        return;
    if (notification.code == 1) {
        if (sender == m_backButton) {
            cancel();
        } else if (sender == m_okButton) {
            setDialogResult(accepted);
            close(0);
        }
        return;
    }
    if (notification.code != ui::ListView::itemChosen || sender != m_list)
        return;
    const FriendsRow* current = m_model->row(m_model->selectedIndex());
    if (!current)
        return;
    showFriendsPage(m_pageContext, m_context, os::String(), uint32_t(current->id));
    // Rebuilds the rows after the person's page closes, so the row pointer above must not be used
    // from here on.
    m_model->reload();
}

void showFriendsInPlace(const screens::PageContext& pageContext, const FriendsPagesContext& context,
                        const std::vector<int64_t>& deviceIds)
{
    if (deviceIds.empty() || !context.service)
        return;
    if (deviceIds.size() == 1) {
        // The device's owner page is the default. The person page is chosen only when the device
        // and its user are both found and the relation is not public. The inner scope ends the
        // lookup before either page opens.
        bool ownerPage = true;
        uint32_t userId = 0;
        {
            UserLookupRef lookup = context.service->userDirectory().lookup();
            uint32_t relation = 0;
            const LookupDevice device = lookup->findDevice(deviceIds[0], &relation);
            const LookupUser user = device ? device.owner() : LookupUser();
            if (device && user && relation != publicRelation) {
                ownerPage = false;
                userId = user.id();
            }
        }
        if (ownerPage)
            showDeviceOwnerPage(pageContext, context, deviceIds[0]);
        else
            showPersonPage(pageContext, context, userId);
        return;
    }
    FriendsInPlacePage page(pageContext, context, deviceIds);
    pageContext.modal.runModal(page);
}

}  // namespace friends
