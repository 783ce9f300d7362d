#pragma once

#include "screens/friends/FriendsPage.h"
#include "screens/friends/FriendsRowListModel.h"
#include "screens/friends/PersonPage.h"
#include "ui/lists/EditableRowPainter.h"

#include <cstdint>
#include <functional>

class Window;

namespace ui {
class Button;
class ListView;
}

namespace friends {

// A friend in the friends list: the avatar, the name, where and when the friend was last
// seen, and the privacy level given to the friend (2 while not defined).
class FriendsListRow : public FriendsRow {
public:
    explicit FriendsListRow(ImageCache& cache)
        : m_cache(cache)
    {
    }

    void paint(os::Canvas& canvas, gfx::Rect& rect, uint32_t rowState, bool measure) override;

    bool hasAvatar = false;
    uint32_t avatarKey = 0;
    uint32_t privacy = 2;

private:
    ImageCache& m_cache;
};

// The friends whose names contain the pattern (all for an empty one), online ones first,
// then in the order of the devices page.
class FriendsListModel : public FriendsRowListModel {
public:
    FriendsListModel(FriendsService& service, ImageCache& cache);
    ~FriendsListModel() override;

    void reload() override;
    void setPattern(const os::String& pattern);
    FriendsListRow* friendRow(int32_t index) const { return static_cast<FriendsListRow*>(row(index)); }

private:
    os::String m_pattern;
};

// The list icon of a privacy level, normal or pressed; unknown levels show the closed one.
const ImageKey& privacyListImage(uint32_t mode, bool pressed);

// The friends as rows. Browse mode ("Kestrun friends"): a row opens the friend's person
// page and the privacy icon at its right end changes what the friend sees of the own
// position. Select mode ("Select friend"): a row, or Ok, picks the friend.
class FriendsListPage : public FriendsPage {
public:
    // The privacy menu and the person pages run through the context.
    FriendsListPage(const screens::PageContext& context, FriendsService& service, const PersonPageServices& services,
                    bool selectMode);
    ~FriendsListPage() override;

    void onNotify(ui::Control* sender, const ui::ControlNotification& notification) override;
    void accept() override;

    // The friend picked in select mode; false until one was accepted.
    bool selection(uint32_t& userId) const;
    // The privacy icon of a row was tapped: the privacy menu for that friend.
    void onPrivacyTapped(int32_t row);

    bool selectMode() const { return m_selectMode; }
    FriendsListModel* model() const { return m_model; }
    ui::ListView* list() const { return m_list; }
    ui::Button* leftButton() const { return m_leftButton; }
    ui::Button* rightButton() const { return m_rightButton; }

private:
    class RowPainter : public ui::ActionImageRowPainter {
    public:
        RowPainter(FriendsListPage& page, ImageCache& cache)
            : ActionImageRowPainter(cache, false)
            , m_page(page)
        {
        }
        void onButton(int32_t row) override { m_page.onPrivacyTapped(row); }
        const ImageKey& actionImage(int32_t row, int32_t itemCount, bool pressed) override;

    private:
        FriendsListPage& m_page;
    };

    screens::PageContext m_context;
    PersonPageServices m_services;
    bool m_selectMode;
    bool m_hasSelection = false;
    uint32_t m_selectedUser = 0;
    os::OwnedPtr<RowPainter> m_painter;
    // Owned by the control tree.
    FriendsListModel* m_model = nullptr;
    ui::ListView* m_list = nullptr;
    ui::Button* m_leftButton = nullptr;
    ui::Button* m_rightButton = nullptr;
};

}  // namespace friends
