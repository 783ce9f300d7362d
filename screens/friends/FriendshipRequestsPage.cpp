/*
 * Gathers friendship requests into grouped, sorted rows and shows them on a page that opens the
 * user behind a row. The model copies each request out of the service's view, refreshes accepted
 * ones from the friends list and then sorts; the group headers rely on that order. A notice from
 * either service list rebuilds the rows at once, so a row pointer or index holds only until the
 * next notice.
 */
#include "screens/friends/FriendshipRequestsPage.h"

#include "os/text/Translator.h"
#include "screens/friends/FriendMarker.h"
#include "services/friends/FriendsData.h"
#include "services/friends/FriendsService.h"
#include "skin/box/SkinBox.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/images/SkinDrawing.h"
#include "skin/text/TextPainter.h"
#include "ui/controls/ControlEvent.h"
#include "ui/layout/GridLayout.h"
#include "ui/lists/ListView.h"
#include "ui/lists/RowDrawing.h"
#include "ui/screen/CommandButton.h"
#include "ui/widgets/Button.h"

#include <algorithm>
#include <climits>

namespace friends {

namespace {

constexpr uint32_t requestHeaderFont = 2;
constexpr uint16_t noSoftCommand = 0xFFFF;

os::String requestsText(const char16_t* text)
{
    return os::Translator::instance().translate(text);
}

// Row coordinates are added in 64 bits and limited here, so a sum beyond the int32_t range stops
// at its end instead of overflowing.
int32_t requestRowClamp(int64_t value)
{
    return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

}  // namespace

FriendshipRequestsModel::FriendshipRequestsModel(FriendsService& service, ImageCache& cache)
    : ListModel(cache, false)
    , m_service(service)
    , m_cache(cache)
{
    setEmptyText(requestsText(u"The list of friendship requests is empty."));
    // Filled by hand once, since the listeners added next report only later changes.
    reload();
    m_service.friendshipRequests().addListener(this);
    m_service.friendsList().addListener(this);
}

FriendshipRequestsModel::~FriendshipRequestsModel()
{
    m_service.friendshipRequests().removeListener(this);
    m_service.friendsList().removeListener(this);
}

// The number is also the sorting rank, so changing it moves the group in the list. Direction
// counts only while the state is 0: an accepted request gives 2 whether it was sent or received.
uint32_t FriendshipRequestsModel::groupOf(const FriendsItem& item)
{
    if (item.state == 0)
        return item.direction == 0 ? 0 : 1;
    if (item.state == 1)
        return 2;
    if (item.state == 2)
        return 3;
    return 4;
}

os::String FriendshipRequestsModel::groupTitle(uint32_t group)
{
    switch (group) {
    case 0:
        return requestsText(u"Incoming requests");
    case 1:
        return requestsText(u"Outgoing requests");
    case 2:
        return requestsText(u"Accepted requests");
    case 3:
        return requestsText(u"Rejected requests");
    default:
        // Group 4 has no title, so its first row gets a header strip without text.
        return os::String();
    }
}

void FriendshipRequestsModel::reload()
{
    setHasNewItems(true);
    m_rows.clear();
    {
        // The view lives only inside this block and is released before the sorting; the rows hold
        // copies of the items and don't need it afterwards.
        FriendshipRequestsViewRef view = m_service.friendshipRequests().view();
        for (FriendsItem* item = view->next(); item; item = view->next()) {
            FriendshipRequestRow row;
            row.item = *item;
            row.name = item->name;
            row.text = item->text;
            if (item->state == 1) {
                FriendsListViewRef friends = m_service.friendsList().view();
                // An accepted request whose user is not in the friends list keeps the request's
                // own name and text, stays offline and has the default avatar key.
                if (FriendsUser* user = friends->findUser(item->userId)) {
                    row.name = user->displayName();
                    row.online = user->isOnline();
                    row.text = requestsText(user->status() == 2 ? u"Please define privacy mode for your new friend!"
                                                                : u"Now is your friend.");
                    if (user->fields().field(FriendsUser::avatarField).isSet)
                        ImageKey::initAvatar(row.avatar, user->id(), 1);
                }
            } else {
                row.avatar = namedImage(NamedImage::np_avatar_no_offline);
            }
            m_rows.push_back(std::move(row));
        }
    }
    // Sorting uses the name stored in the request, which for an accepted one can differ from the
    // display name shown. Requests equal in group and name keep the order in which the view gave
    // them.
    std::stable_sort(m_rows.begin(), m_rows.end(), [](const FriendshipRequestRow& a, const FriendshipRequestRow& b) {
        const uint32_t groupA = groupOf(a.item);
        const uint32_t groupB = groupOf(b.item);
        if (groupA != groupB)
            return groupA < groupB;
        return a.item.name.compareNoCase(b.item.name) < 0;
    });
}

bool FriendshipRequestsModel::isGroupStart(int32_t row) const
{
    if (row < 0 || size_t(row) >= m_rows.size())
        return false;
    // Comparing with the row above is enough because reload sorts by group: groups 0, 0, 2 put
    // headers on rows 0 and 2. Row 0 is tested first, so the index below it is never read.
    return row == 0 || groupOf(m_rows[size_t(row)].item) != groupOf(m_rows[size_t(row) - 1].item);
}

bool FriendshipRequestsModel::currentItem(FriendsItem& item) const
{
    // Without a valid selection the caller's item is left as it was.
    const FriendshipRequestRow* row = rowAt(selectedIndex());
    if (!row)
        return false;
    item = row->item;
    return true;
}

// Measuring and drawing share one path, so both place the header, picture and text alike.
// Measuring ends by setting the rectangle's bottom; drawing leaves the rectangle unchanged.
void FriendshipRequestsModel::paintRowContent(os::Canvas* canvas, gfx::Rect& rect, bool measureOnly)
{
    const int32_t index = currentRow();
    const FriendshipRequestRow* row = rowAt(index);
    if (!row)
        return;
    const bool measure = measureOnly || !canvas;
    os::Canvas& target = canvas ? *canvas : measuringCanvas();
    gfx::Rect content = rect;
    // The group's header strip above its first row.
    if (isGroupStart(index)) {
        SkinBox header(ImageSize{1, 1});
        imageKeyBox(m_cache, header, namedImage(NamedImage::np_friends_list_header), {1, 1});
        // At least 1, so the strip keeps some height even when its picture has none. The height is
        // taken off the content when measuring too, otherwise the first row of a group would come
        // out too short.
        const int32_t height = std::max(header.naturalHeight, 1);
        const gfx::Rect strip{rect.minX, rect.minY, rect.maxX, requestRowClamp(int64_t(rect.minY) + height)};
        if (!measure)
            ui::drawHeaderStrip(target, m_cache, strip, namedImage(NamedImage::np_friends_list_header), header,
                                groupTitle(groupOf(row->item)), requestHeaderFont);
        content.minY = strip.maxY;
    }
    // Starts empty and is passed to a measuring call, which gives the avatar's size; the text's
    // left edge depends on that width, so this comes before the text.
    gfx::Rect picture{content.minX, content.minY, content.minX, content.minY};
    drawAvatar(target, m_cache, picture, row->avatar, true, row->online, nullptr, true);
    const int32_t pictureWidth = std::max(picture.width(), 0);
    const int32_t pictureHeight = std::max(picture.height(), 0);
    SkinBox textBox(ImageSize{1, 1});
    imageKeyBox(m_cache, textBox, namedImage(NamedImage::np_text), {1, 1});
    gfx::Rect text = content;
    text.minX = requestRowClamp(int64_t(content.minX) + pictureWidth + textBox.left(0));
    ui::drawTitleDetail(target, text, measure, row->name, row->text, textBox);
    if (measure) {
        // The taller of text and picture decides, counted from below the header: with the row at
        // 100, a header of 20, text of 30 and a picture of 48, the bottom is 120 + 48 = 168.
        rect.maxY = requestRowClamp(int64_t(content.minY) + std::max(std::max(text.height(), 0), pictureHeight));
        return;
    }
    gfx::Rect drawn{content.minX, content.minY, content.minX + pictureWidth, content.minY + pictureHeight};
    drawAvatar(target, m_cache, drawn, row->avatar, false, row->online, nullptr, true);
}

FriendshipRequestsPage::FriendshipRequestsPage(const screens::PageContext& pageContext,
                                               const FriendsPagesContext& context)
    : FriendsPage(*context.service, requestsText(u"Friendship requests"))
    , m_pageContext(pageContext)
    , m_context(context)
{
    auto* grid = new ui::GridLayout(client(), 0, 0, ui::Align::FillBoth);
    m_model = new FriendshipRequestsModel(*context.service, cache());
    // The list is built on the model, so the model has to exist first; its constructor has already
    // loaded the rows by then.
    m_list = new ui::ListView(grid, ui::ScrollViewContext{cache(), nullptr, nullptr, true}, m_model, true, false);
    ui::GridLayout::addChild(grid, m_list, 0, 0);
    m_mapButton = addMapOrOkButton(true);
    m_backButton = addBackOrCancelButton(true);
    createClientArea(false, true);
    m_findButton = addSoftButton(requestsText(u"Find new friends"), namedImage(NamedImage::bm_friends_find_new),
                                 namedImage(NamedImage::bm_friends_find_new_p),
                                 &namedImage(NamedImage::bm_friends_find_new_d), noSoftCommand);
    setFocus(m_mapButton);
}

FriendshipRequestsPage::~FriendshipRequestsPage() = default;

void FriendshipRequestsPage::onDeactivate()
{
    // The notices of new requests have been seen here.
    service().friendshipRequests().clearNotices();
}

void FriendshipRequestsPage::onNotify(ui::Control* sender, const ui::ControlNotification& notification)
{
    // The base page sees each notification first, also those without a sender, which go no further
    // here.
    FriendsPage::onNotify(sender, notification);
    if (!sender)
        return;
    if (notification.code == 1) {
        if (sender == m_mapButton) {
            accept();
        } else if (sender == m_backButton) {
            back();
        } else if (sender == m_findButton) {
            findFriendByLogin(m_pageContext, m_context);
            // The search may have led to a new request, so the rows are rebuilt when the call
            // returns.
            m_model->reload();
        }
        return;
    }
    if (notification.code != ui::ListView::itemChosen || sender != m_list)
        return;
    // A copy, not a row pointer: a notice arriving while the user's page is open rebuilds the
    // rows, and the name and id passed on must outlast that.
    FriendsItem item;
    if (!m_model->currentItem(item))
        return;
    showFriendsPage(m_pageContext, m_context, item.name, item.userId);
    m_model->reload();
}

}  // namespace friends
