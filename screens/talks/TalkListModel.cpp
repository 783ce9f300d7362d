/*
 * Turns the manager's talks into filtered, sorted rows and paints them. The rows are made only in
 * rebuild, which the constructor, setPattern, deleteTalkAt and the friends listeners call. A row
 * keeps its own copy of the name, avatar key and online state but only points to its talk, whose
 * last text and unread count are read at paint time, so rows must be rebuilt once a talk is
 * removed. Painting follows currentRow, while currentTalk follows selectedIndex.
 */
#include "screens/talks/TalkListModel.h"

#include "map/MapTypes.h"
#include "os/text/DateTime.h"
#include "os/text/Translator.h"
#include "screens/contacts/ContactsStore.h"
#include "screens/friends/FriendMarker.h"
#include "services/friends/FriendsData.h"
#include "services/talks/Talk.h"
#include "services/talks/TalkManager.h"
#include "skin/box/SkinBox.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/images/SkinDrawing.h"
#include "skin/text/TextPainter.h"
#include "ui/lists/RowDrawing.h"

#include <algorithm>
#include <climits>

namespace talks {

namespace {

// Callers add in 64 bits and come back through here, so a sum past the range stops at the limit:
// 2147483640 + 20 gives 2147483647 instead of overflowing.
int32_t talkRowClamp(int64_t value) { return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); }

// Unread talks first, then the later last message.
bool rowBefore(const TalkRow& a, const TalkRow& b)
{
    const bool au = a.talk->hasUnread(), bu = b.talk->hasUnread();
    if (au != bu)
        return au;
    // Two talks with equal times give false both ways, as std::sort requires of its comparison.
    // Their order among themselves is not fixed, since that sort is not stable.
    return os::DateTime::compare(a.talk->lastTime(), b.talk->lastTime()) > 0;
}

}

TalkListModel::TalkListModel(TalkManager& manager, friends::FriendsService* service, contacts::ContactsStore* store,
    ImageCache& cache)
    : ListModel(cache, false)
    , m_manager(manager)
    , m_service(service)
    , m_store(store)
{
    loadBoxes();
    setEmptyText(os::Translator::instance().translate(u"The list of talks is empty."));
    rebuild();
    // Listening starts last, so a friends event meets a model that already has its boxes and first
    // rows.
    if (m_service) {
        m_service->friendsList().addListener(&m_watch);
        m_service->addListener(&m_watch);
    }
}

TalkListModel::~TalkListModel()
{
    // The service must outlive the model: it is used here, and without the removal it would go on
    // calling a destroyed m_watch.
    if (m_service) {
        m_service->removeListener(&m_watch);
        m_service->friendsList().removeListener(&m_watch);
    }
}

void TalkListModel::onSkinChanged() { loadBoxes(); }

void TalkListModel::loadBoxes()
{
    const NamedImage normal = NamedImage::np_friends_list_pad, pressed = NamedImage::np_friends_list_pad_p;
    // One normal and pressed pair is repeated through the array. The disabled pad is not part of
    // it and gets its own box, which rowBox picks.
    const NamedImage pads[boxCount] = {normal, pressed, normal, pressed, normal, pressed, normal, pressed};
    loadRowImagesFrom(pads);
    imageKeyBox(cache(), m_disabledBox, namedImage(NamedImage::np_friends_list_pad_d), {1, 1});
}

void TalkListModel::setPattern(const CharPattern& pattern)
{
    m_pattern = pattern;
    rebuild();
}

void TalkListModel::rebuild()
{
    // The selection is an index into the rows, so its talk has to be read before they are cleared.
    // It is null when the selected row is unavailable.
    Talk* remembered = currentTalk();
    setHasNewItems(true);
    *m_info = SearchResultInfo();
    m_rows.clear();
    // Only state 1 counts as online; without a service each friends talk is listed as unavailable.
    const bool online = m_service && m_service->state() == 1;
    for (uint32_t i = 0; i < m_manager.talkCount(); ++i) {
        Talk* talk = m_manager.talkAt(i);
        if (!talk)
            continue;
        TalkRow row;
        row.talk = talk;
        row.name = talk->displayName();
        row.available = talk->key().transport != TalkKey::friendsService || online;
        // This can replace the row's name, so it has to run before the pattern is matched.
        rowAvatar(row);
        // The pattern filters the names the rows show (an address-book name, not the number).
        if (!matchText(row.name))
            continue;
        m_rows.push_back(std::move(row));
    }
    m_info->normalise();
    std::sort(m_rows.begin(), m_rows.end(), rowBefore);
    // After sorting, the old index may stand for another talk, so the selection is found again by
    // the talk's address. If the pattern dropped that talk, the index is not set here.
    if (remembered) {
        for (size_t i = 0; i < m_rows.size(); ++i) {
            if (m_rows[i].talk == remembered)
                setSelectedIndex(int32_t(i));
        }
    }
}

void TalkListModel::rowAvatar(TalkRow& row)
{
    // The row arrives with the talk's own display name, which stays when neither the address book
    // nor the friends list knows the other side.
    const TalkKey& key = row.talk->key();
    if (key.transport == TalkKey::textMessage) {
        ContactInfo contact;
        if (m_store && m_store->findByPhone(key.address, contact))
            row.name = contacts::composeContactName(contact);
        row.avatar = namedImage(NamedImage::np_avatar_sms);
        return;
    }
    if (!m_service)
        return;
    // The view is held in a local for as long as the user found through it is in use.
    friends::FriendsListViewRef view = m_service->friendsList().view();
    if (friends::FriendsUser* user = view->findUser(key.userId)) {
        row.online = user->isOnline();
        row.name = user->displayName();
        if (user->fields().field(friends::FriendsUser::avatarField).isSet)
            ImageKey::initAvatar(row.avatar, key.userId, 1);
    }
}

Talk* TalkListModel::currentTalk() const
{
    const TalkRow* current = row(selectedIndex());
    return current && current->available ? current->talk : nullptr;
}

void TalkListModel::deleteTalkAt(int32_t index)
{
    const TalkRow* doomed = row(index);
    if (!doomed)
        return;
    // The key is copied because it belongs to the talk that removeTalk takes out of the manager.
    const TalkKey key = doomed->talk->key();
    m_manager.removeTalk(key);
    rebuild();
}

const SkinBox& TalkListModel::rowBox() const
{
    const TalkRow* current = row(currentRow());
    if (current && !current->available)
        return m_disabledBox;
    return ListModel::rowBox();
}

void TalkListModel::paintCounter(os::Canvas& canvas, const gfx::Rect& avatar, bool online, uint32_t count)
{
    if (count == 0)
        return;
    const ImageKey& key =
        namedImage(online ? NamedImage::np_friend_chat_counter : NamedImage::np_friend_chat_counter_offline);
    // The counter sits over the avatar's top right quarter.
    const gfx::Rect corner{avatar.minX + avatar.width() / 2, avatar.minY, avatar.maxX, avatar.minY + avatar.height() / 2};
    SkinBox box(ImageSize{1, 1});
    // Halving a tiny avatar can leave nothing: one pixel of height gives a corner of height 0,
    // which is raised to 1 for the box.
    imageKeyBox(cache(), box, key, ImageSize{std::max(corner.width(), 1), std::max(corner.height(), 1)});
    drawImageKeyInRect(cache(), canvas, corner, key, 255);
    const uint32_t font = 2;
    drawBoxText(canvas, corner, box, os::String::format(u"%u", count), font, nullptr);
}

void TalkListModel::paintRowContent(os::Canvas* canvas, gfx::Rect& rect, bool measureOnly)
{
    const TalkRow* current = row(currentRow());
    if (!current)
        return;
    os::Canvas& target = canvas ? *canvas : measuringCanvas();
    // A missing canvas forces measuring even when measureOnly is false; the calls then get the
    // measuring canvas.
    const bool measure = measureOnly || !canvas;
    const os::String second = current->available ? current->talk->lastText() : os::String();
    gfx::Rect picture{rect.minX, rect.minY, rect.minX, rect.minY};
    // This pass only measures. The picture starts as an empty rectangle at the row's corner, and
    // the size it has afterwards places the text and the final picture.
    friends::drawAvatar(target, cache(), picture, current->avatar, true, current->online, nullptr, true);
    const int32_t pictureWidth = std::max(picture.width(), 0);
    const int32_t pictureHeight = std::max(picture.height(), 0);
    SkinBox textBox(ImageSize{1, 1});
    imageKeyBox(cache(), textBox, namedImage(NamedImage::np_text), {1, 1});
    gfx::Rect text = rect;
    text.minX = talkRowClamp(int64_t(rect.minX) + pictureWidth + textBox.left(0));
    ui::drawTitleDetail(target, text, measure, current->name, second, textBox);
    if (measure) {
        // The row is as tall as the taller of text and picture: with a top of 100, text of 30 and
        // a picture of 40, maxY becomes 140.
        rect.maxY = talkRowClamp(int64_t(rect.minY) + std::max(std::max(text.height(), 0), pictureHeight));
        return;
    }
    // Centres the picture vertically: in a row of height 60 from 100, a picture of height 40 runs
    // from 110 to 150.
    gfx::Rect drawn{rect.minX, rect.minY + (rect.height() - pictureHeight) / 2, rect.minX + pictureWidth,
        rect.minY + (rect.height() - pictureHeight) / 2 + pictureHeight};
    friends::drawAvatar(target, cache(), drawn, current->avatar, false, current->online, nullptr, true);
    // The counter overlaps the avatar, so it is painted after it.
    paintCounter(target, drawn, current->online, current->talk->unreadCount());
}

}
