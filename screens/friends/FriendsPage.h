#pragma once

#include "services/friends/FriendsService.h"
#include "ui/controls/Control.h"
#include "ui/screen/Dialog.h"

#include <cstdint>

class ImageCache;

namespace ui {
class Label;
}

namespace friends {

// The notice "Service is unavailable" with the unavailable picture at its left, on the dialog
// button's plate, over a page dimmed to half brightness. It fills its parent; the plate is
// centred in it and drawn undimmed.
class ServiceUnavailablePanel : public ui::Control {
public:
    static constexpr uint32_t noticeFont = 4;

    ServiceUnavailablePanel(ui::Control* parent, ImageCache& cache);
    ~ServiceUnavailablePanel() override;

    void paint(os::Canvas& canvas) override;

    ui::Label* label() const { return m_label; }

private:
    ui::Label* m_label = nullptr;
};

// The base of every page of the friends UI. While the service is not online (off or still
// connecting) the page is dimmed, its controls are disabled and the unavailable notice lies
// over them; once online the notice goes and the page works as before. The page follows the
// service for its whole life, also while another page covers it; the first state is applied
// when the page is first shown.
class FriendsPage : public ui::Dialog, public FriendsServiceListener {
public:
    FriendsPage(FriendsService& service, const os::String& title);
    ~FriendsPage() override;
    FriendsPage(const FriendsPage&) = delete;
    FriendsPage& operator=(const FriendsPage&) = delete;

    void onShown() override;
    // States: 1 online, 0 connecting, 2 off.
    void stateChanged(uint32_t state) override;

    bool serviceUnavailable() const { return m_serviceUnavailable; }
    ServiceUnavailablePanel* unavailableOverlay() const { return m_unavailableOverlay; }

protected:
    FriendsService& service() const { return m_service; }

private:
    FriendsService& m_service;
    // Owned by the root control; kept only to take it away again.
    ServiceUnavailablePanel* m_unavailableOverlay = nullptr;
    bool m_serviceUnavailable = false;
};

}  // namespace friends
