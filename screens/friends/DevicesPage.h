#pragma once

#include "gfx/geometry/Point.h"
#include "screens/friends/FriendsPage.h"

#include <cstdint>
#include <functional>

class PositionFilter;

namespace ui {
class Button;
class ListView;
}

namespace friends {

class DevicesListModel;

// The devices of one user with each one's last place ("Your devices" for the own account,
// else "Friend devices"). A tapped row with a known place opens that device's position
// through the opener the caller gives (device id, the user's name, the point); the row of
// the device this program runs on opens nothing.
class DevicesPage : public FriendsPage {
public:
    using PositionOpener = std::function<void(int64_t deviceId, const os::String& name, const gfx::Point& point)>;

    DevicesPage(FriendsService& service, uint32_t userId, const os::String& name, bool isOwn,
                const PositionFilter* filter, PositionOpener opener);
    ~DevicesPage() override;

    void onNotify(ui::Control* sender, const ui::ControlNotification& notification) override;
    // What a tap on the current row does.
    void openCurrentDevice();

    DevicesListModel& model() const { return *m_model; }
    ui::ListView* list() const { return m_list; }
    ui::Button* leftButton() const { return m_leftButton; }
    ui::Button* rightButton() const { return m_rightButton; }

private:
    os::String m_name;
    PositionOpener m_opener;
    ui::ListView* m_list = nullptr;
    // Owned by the list.
    DevicesListModel* m_model = nullptr;
    ui::Button* m_leftButton = nullptr;
    ui::Button* m_rightButton = nullptr;
};

}  // namespace friends
