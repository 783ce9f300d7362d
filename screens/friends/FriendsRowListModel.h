#pragma once

#include "os/core/OwnedPtr.h"
#include "screens/friends/FriendsRow.h"
#include "services/friends/FriendsList.h"
#include "services/friends/OwnAccount.h"
#include "ui/lists/ListModel.h"

#include <cstdint>
#include <vector>

namespace friends {

class FriendsService;

// The list model behind the friends lists of users or devices with their last place: rows
// that draw themselves, rebuilt whole by the subclass's reload whenever the friends list or
// the own account changes. Rows lie on the friends pad pictures (the "cut" ones when asked).
class FriendsRowListModel : public ui::ListModel {
public:
    FriendsRowListModel(FriendsService& service, ImageCache& cache, bool cutPads);
    ~FriendsRowListModel() override;
    FriendsRowListModel(const FriendsRowListModel&) = delete;
    FriendsRowListModel& operator=(const FriendsRowListModel&) = delete;

    int32_t itemCount() const override { return int32_t(m_rows.size()); }
    void paintRowContent(os::Canvas* canvas, gfx::Rect& rect, bool measureOnly) override;
    void onSkinChanged() override;

    // Clears the rows, makes one per entry of the service's current view, sorts them and
    // lays the list out again: what is listed and in which order is the subclass's.
    virtual void reload() = 0;

    void clearRows() { m_rows.clear(); }
    void appendRow(FriendsRow* row) { m_rows.emplace_back(row); }
    FriendsRow* row(int32_t index) const
    {
        return index >= 0 && size_t(index) < m_rows.size() ? m_rows[size_t(index)].get() : nullptr;
    }
    bool cutPads() const { return m_cutPads; }

protected:
    FriendsService& service() const { return m_service; }

private:
    class ListWatch : public FriendsListListener {
    public:
        explicit ListWatch(FriendsRowListModel& model)
            : m_model(model)
        {
        }
        void friendsChanged() override { m_model.reload(); }
        void positionsChanged() override { m_model.reload(); }

    private:
        FriendsRowListModel& m_model;
    };
    class AccountWatch : public OwnAccountListener {
    public:
        explicit AccountWatch(FriendsRowListModel& model)
            : m_model(model)
        {
        }
        void positionsChanged() override { m_model.reload(); }
        void presenceChanged() override { m_model.reload(); }

    private:
        FriendsRowListModel& m_model;
    };

    void loadPads();

    FriendsService& m_service;
    ListWatch m_listWatch {*this};
    AccountWatch m_accountWatch {*this};
    bool m_cutPads;
    std::vector<os::OwnedPtr<FriendsRow>> m_rows;
};

}  // namespace friends
