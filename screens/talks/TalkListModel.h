#pragma once

#include "map/common/CharPattern.h"
#include "os/core/String.h"
#include "services/friends/FriendsList.h"
#include "services/friends/FriendsService.h"
#include "skin/images/ImageKey.h"
#include "ui/keyboard/SearchPanel.h"
#include "ui/lists/ListModel.h"

#include <cstdint>
#include <vector>

namespace contacts {
class ContactsStore;
}

namespace talks {

class Talk;
class TalkManager;

// One listed talk with what its row shows.
struct TalkRow {
    Talk* talk = nullptr;
    os::String name;
    // Kind None when the row has no picture.
    ImageKey avatar;
    bool online = false;
    // False for a friends talk while the friends service is not online.
    bool available = true;
};

// The talks of the manager whose names pass the typed pattern: those with unread messages
// first, then the most recent. A phone number found in the address book shows the contact's
// name, a friend the friend's name and avatar. Rebuilt when the friends list or the friends
// service's state changes and when the pattern changes; the owner rebuilds it when talks
// change.
class TalkListModel : public ui::ListModel, public ui::PatternFilter {
public:
    // The service and the store may be null (no friends service, no address book).
    TalkListModel(TalkManager& manager, friends::FriendsService* service, contacts::ContactsStore* store,
        ImageCache& cache);
    ~TalkListModel() override;
    TalkListModel(const TalkListModel&) = delete;
    TalkListModel& operator=(const TalkListModel&) = delete;

    int32_t itemCount() const override { return int32_t(m_rows.size()); }
    void paintRowContent(os::Canvas* canvas, gfx::Rect& rect, bool measureOnly) override;
    const SkinBox& rowBox() const override;
    void onSkinChanged() override;

    void rebuild();
    // Stores the pattern and rebuilds.
    void setPattern(const CharPattern& pattern) override;
    // The talk of the current row when that row is available.
    Talk* currentTalk() const;
    // Removes the row's talk from the manager and rebuilds.
    void deleteTalkAt(int32_t index);
    const TalkRow* row(int32_t index) const
    {
        return index >= 0 && size_t(index) < m_rows.size() ? &m_rows[size_t(index)] : nullptr;
    }

private:
    class FriendsWatch : public friends::FriendsListListener, public friends::FriendsServiceListener {
    public:
        explicit FriendsWatch(TalkListModel& model)
            : m_model(model)
        {
        }
        void friendsChanged() override { m_model.rebuild(); }
        void stateChanged(uint32_t) override { m_model.rebuild(); }

    private:
        TalkListModel& m_model;
    };

    void rowAvatar(TalkRow& row);
    void loadBoxes();
    void paintCounter(os::Canvas& canvas, const gfx::Rect& avatar, bool online, uint32_t count);

    TalkManager& m_manager;
    friends::FriendsService* m_service;
    contacts::ContactsStore* m_store;
    FriendsWatch m_watch {*this};
    std::vector<TalkRow> m_rows;
    SkinBox m_disabledBox;
};

}
