#pragma once

#include "os/core/String.h"
#include "ui/screen/Dialog.h"

#include <cstdint>

namespace ui {
class ListView;
}

namespace search {

// The base of every search screen (history, waypoints, address, contacts, points of
// interest, coordinates): a full-screen dialog whose soft keys, accept and back go to five
// operations of the derived screen. Soft key 0x80 shows the selection, 0x81 goes back; a
// command counts only when its command byte is the one recorded when its key went down.
class SearchResultsPage : public ui::Dialog {
public:
    static constexpr uint8_t showSelectedCode = 0x80;
    static constexpr uint8_t backCommandCode = 0x81;
    static constexpr uint32_t titleLength = 1024;

    // The title is given translated.
    SearchResultsPage(const os::String& title, uint8_t id);
    ~SearchResultsPage() override;

    // The list the page shows at the moment; null when it shows none.
    virtual ui::ListView* activeList() = 0;
    // Shows or returns the current selection.
    virtual void showSelected() = 0;
    // A list row was activated.
    virtual void onItemChosen() = 0;
    virtual void onBack() = 0;
    // Whether the page holds a result.
    virtual bool hasResult() = 0;

    bool onCommand(uint16_t command) override;
    void accept() override;
    void back() override;

    // Replaces the stored title text; the title bar keeps what setTitle put there.
    void setTitleText(const os::String& text) { m_titleText = text; }
    const os::String& titleText() const { return m_titleText; }
    // Hides or shows the soft buttons' area; a change lays the screen out again.
    void setClientHidden(bool hidden);
    uint8_t pageId() const { return m_id; }

private:
    os::String m_titleText;
    uint8_t m_id;
};

}  // namespace search
