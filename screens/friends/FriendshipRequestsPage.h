#pragma once

#include "screens/friends/FriendsPage.h"
#include "screens/friends/FriendsPages.h"
#include "services/friends/FriendsList.h"
#include "services/friends/FriendsRecords.h"
#include "services/friends/FriendshipRequests.h"
#include "skin/images/ImageKey.h"
#include "ui/lists/ListModel.h"

#include <cstdint>
#include <vector>

class ImageCache;

namespace ui {
class Button;
class CommandButton;
class ListView;
}

namespace friends {

// One request as the requests page shows it: an accepted request names the friend as the
// friends list does and says what is left to do.
struct FriendshipRequestRow {
    FriendsItem item;
    os::String name;
    ImageKey avatar;
    bool online = false;
    os::String text;
};

// Every friendship request the service knows, grouped: received and not answered, sent and
// not answered, accepted, rejected; by name without case inside a group. Each group's
// first row carries the group's header. Rebuilt on every notice of the requests or of the
// friends list.
class FriendshipRequestsModel : public ui::ListModel,
                                private FriendshipRequestsListener,
                                private FriendsListListener {
public:
    FriendshipRequestsModel(FriendsService& service, ImageCache& cache);
    ~FriendshipRequestsModel() override;

    int32_t itemCount() const override { return int32_t(m_rows.size()); }
    void paintRowContent(os::Canvas* canvas, gfx::Rect& rect, bool measureOnly) override;

    void reload();
    // The group of a request: 0 incoming, 1 outgoing, 2 accepted, 3 rejected, 4 other.
    static uint32_t groupOf(const FriendsItem& item);
    static os::String groupTitle(uint32_t group);
    // Whether the row carries its group's header.
    bool isGroupStart(int32_t row) const;
    bool currentItem(FriendsItem& item) const;
    const FriendshipRequestRow* rowAt(int32_t row) const
    {
        return row >= 0 && size_t(row) < m_rows.size() ? &m_rows[size_t(row)] : nullptr;
    }

private:
    void requestsChanged() override { reload(); }
    void friendsChanged() override { reload(); }

    FriendsService& m_service;
    ImageCache& m_cache;
    std::vector<FriendshipRequestRow> m_rows;
};

// "Friendship requests": a row opens the user's page, where the request is answered or
// cancelled; "Find new friends" searches a login. Leaving the page drops the queued notices
// of new requests.
class FriendshipRequestsPage : public FriendsPage {
public:
    FriendshipRequestsPage(const screens::PageContext& pageContext, const FriendsPagesContext& context);
    ~FriendshipRequestsPage() override;

    void onNotify(ui::Control* sender, const ui::ControlNotification& notification) override;
    void onDeactivate() override;

    FriendshipRequestsModel* model() const { return m_model; }
    ui::ListView* list() const { return m_list; }
    ui::Button* mapButton() const { return m_mapButton; }
    ui::Button* backButton() const { return m_backButton; }
    ui::CommandButton* findButton() const { return m_findButton; }

private:
    screens::PageContext m_pageContext;
    FriendsPagesContext m_context;
    // Owned by the control tree.
    ui::Button* m_mapButton = nullptr;
    ui::Button* m_backButton = nullptr;
    ui::CommandButton* m_findButton = nullptr;
    FriendshipRequestsModel* m_model = nullptr;
    ui::ListView* m_list = nullptr;
};

}  // namespace friends
