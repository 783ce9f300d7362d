#pragma once

#include "screens/PageContext.h"
#include "screens/friends/FriendsPage.h"
#include "screens/friends/FriendsRowListModel.h"
#include "services/friends/PublicPeople.h"

#include <cstdint>
#include <vector>

namespace ui {
class Button;
class ListView;
}

namespace friends {

struct FriendsPagesContext;

// A person of the tapped group: the own devices ("My devices"), a friend or a public
// person; a person with several devices in the group shows their count and names.
class FriendsInPlaceRow : public FriendsRow {
public:
    explicit FriendsInPlaceRow(ImageCache& cache)
        : m_cache(cache)
    {
    }

    void paint(os::Canvas& canvas, gfx::Rect& rect, uint32_t rowState, bool measure) override;
    // The second line: the place for a person with one device; otherwise the translated
    // "%d devices" form for the count, ": " and the device names.
    os::String secondLine() const;

    bool other = false;
    bool own = false;
    bool hasAvatar = false;
    uint32_t avatarKey = 0;
    os::String avatarRef;
    int32_t deviceCount = 1;
    os::String deviceNames;

private:
    ImageCache& m_cache;
};

// The people of a group of devices: own row first, then friends ("Your friends"), then
// public people ("Other people"), each part in the devices' order. Devices whose users the
// service has not sent yet are asked for ten at a time as the list comes within ten rows of
// its end; each answer of the public people reloads the rows.
class FriendsInPlaceModel : public FriendsRowListModel, public PublicPeopleListener {
public:
    static constexpr uint32_t fetchBatch = 10;

    FriendsInPlaceModel(FriendsService& service, ImageCache& cache, const std::vector<int64_t>& deviceIds);
    ~FriendsInPlaceModel() override;

    void reload() override;
    void paintRowContent(os::Canvas* canvas, gfx::Rect& rect, bool measureOnly) override;
    // Done with the current row: asks for the next batch of missing users when near the end.
    void endRows() override;

    void positionsChanged() override { reload(); }
    void usersChanged() override;

    // Whether the row has a header strip above it, and its text.
    bool hasHeader(int32_t index) const;
    os::String headerText(int32_t index) const;
    FriendsInPlaceRow* placeRow(int32_t index) const { return static_cast<FriendsInPlaceRow*>(row(index)); }
    const std::vector<int64_t>& pendingIds() const { return m_pendingIds; }
    bool requested() const { return m_requested; }

private:
    std::vector<int64_t> m_ids;
    std::vector<int64_t> m_pendingIds;
    bool m_requested = false;
    bool m_headersShown = false;
    bool m_hasOwn = false;
};

// "Friends in place": the people of a tapped group of devices; a row opens its person's page.
class FriendsInPlacePage : public FriendsPage {
public:
    FriendsInPlacePage(const screens::PageContext& pageContext, const FriendsPagesContext& context,
                       const std::vector<int64_t>& deviceIds);
    ~FriendsInPlacePage() override;

    void onNotify(ui::Control* sender, const ui::ControlNotification& notification) override;

    FriendsInPlaceModel* model() const { return m_model; }
    ui::ListView* list() const { return m_list; }

private:
    screens::PageContext m_pageContext;
    const FriendsPagesContext& m_context;
    // Owned by the control tree.
    FriendsInPlaceModel* m_model = nullptr;
    ui::ListView* m_list = nullptr;
    ui::Button* m_backButton = nullptr;
    ui::Button* m_okButton = nullptr;
};

// A tap on a group marker: one device opens its owner's person page (a public person's
// through the device), several the "Friends in place" page.
void showFriendsInPlace(const screens::PageContext& pageContext, const FriendsPagesContext& context,
                        const std::vector<int64_t>& deviceIds);

}  // namespace friends
