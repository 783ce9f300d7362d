#pragma once

#include "screens/PageContext.h"
#include "screens/talks/ChatListModel.h"
#include "screens/talks/PositionSourcePicker.h"

#include "services/talks/TalkManager.h"

#include "gfx/geometry/Point.h"
#include "os/core/String.h"
#include "os/sys/AppMessage.h"
#include "ui/screen/Dialog.h"

#include <cstdint>
#include <vector>

namespace ui {
class Button;
class Control;
class ImageButtonBase;
class ImagePanel;
class Label;
class MultiLayoutKeyboard;
class TextEdit;
}

namespace talks {

// The pages the talk screens open besides the position picker's: the place display of a
// message's position. The application installs its implementation (none: nothing shown).
class PlacePages : public PositionPickingPages {
public:
    // Shows the point as a found place titled name, with the description.
    virtual void showPlace(const os::String& name, const os::String& description, const gfx::Point& point) = 0;

    static PlacePages* current();
    static void setCurrent(PlacePages* pages);
};

// What the symbol counter shows for the characters left (negative: too many).
struct SymbolCounter {
    bool panelShown = false;
    os::String text;
    // The excess colour instead of the normal one.
    bool excess = false;
    // No character key can be typed.
    bool keysLocked = false;
    bool sendEnabled = false;
    bool okEnabled = true;

    // The panel shows under 21 left while the keyboard is open; "%d symbols left" or
    // "%d excess symbols" by the count.
    static SymbolCounter of(int32_t remaining, bool keyboardShown, bool editorEmpty);
};

// Whether the keyboard types capitals with the caret at caret: at the start, not after the
// first character, else after ". ", "! " or "? ".
bool capitalsAt(const os::String& text, uint32_t caret);

// The screen of one talk: "Talk with %ls" over the talk's messages as bubbles and the
// composer (the editor, the keyboard toggle, Cancel, Attach and Send, the keyboard). It
// stays in step with the talk while open, reports the incoming messages it shows as read
// and keeps the unsent text and position in the talk's draft. The talk stays the
// manager's. Application thread.
class TalkDialog : public ui::Dialog, public TalkManagerListener, public TalkListener, public HistoryConsumer {
public:
    static constexpr int32_t showTalkMessage = os::AppMessage::showTalkDialogMessage;
    static constexpr int32_t counterThreshold = 21;
    static constexpr uint32_t placeNameLimit = 50;

    // manager may be null (no read reports, no send results); pages may be null (no place
    // display and no position picker). The position picker runs through the context.
    TalkDialog(const screens::PageContext& context, TalkManager* manager, Talk& talk, PlacePages* pages = nullptr);
    ~TalkDialog() override;
    TalkDialog(const TalkDialog&) = delete;
    TalkDialog& operator=(const TalkDialog&) = delete;

    // Runs a dialog for the talk modally (application message 86); nothing for null.
    static void openForTalk(const screens::PageContext& context, Talk* talk);

    Talk& talk() const { return m_talk; }

    // Window and screen.
    void onShown() override;
    void onDeactivate() override;
    bool onKey(uint16_t key) override;
    void layout(int32_t width, int32_t height) override;
    bool handleCommand(uint16_t command) override;
    void beforeDispatch(ui::ControlEvent& event) override;
    void onNotify(ui::Control* sender, const ui::ControlNotification& notification) override;
    // With text in the editor sends it and stays; else closes with result 1.
    void accept() override;

    // Listeners.
    void onMessageStatus(int32_t requestId, const FriendsDataRecord& record) override;
    void onMessages(Talk& talk, const std::vector<FriendsDataRecord>& records) override;
    void onHistory(bool reset, const std::vector<FriendsDataRecord>& records) override;
    void onHistoryFailed(const os::String& text) override;

    // The composer.
    void showComposer(bool show);
    void updateSymbolCounter();
    void saveDraft();
    FriendsDataRecord buildRecord() const;
    void send();
    void clearComposer(bool close);
    void toggleAttachment();
    void updateCapitals();
    void scrollToLast();
    // A tap on the current bubble: a failed message is offered again, a position shown.
    void messageAction();
    // The keyboard's key of the kind with its text, as if typed.
    void typeKey(int32_t kind, const os::String& text);

    ChatListModel& messages() const { return *m_model; }
    ChatListView* messageList() const { return m_list; }
    ui::TextEdit* editor() const { return m_editor; }
    ui::MultiLayoutKeyboard* keyboard() const { return m_keyboard; }
    ui::Button* cancelButton() const { return m_cancel; }
    ui::Button* attachButton() const { return m_attach; }
    ui::Button* sendButton() const { return m_send; }
    ui::ImageButtonBase* keyboardToggle() const { return m_toggle; }
    ui::ImagePanel* counterPanel() const { return m_counterPanel; }
    ui::Label* counterLabel() const { return m_counterLabel; }
    bool composerShown() const;
    const gfx::Point& attachedPosition() const { return m_attached; }

    // The place a message's position is shown as: the text up to 50 characters (47 and
    // "..." beyond), and "Received from %ls at %ls:\n%ls" with the local time.
    static os::String placeName(const os::String& text);
    static os::String placeDescription(const os::String& sender, const os::DateTime& time, const os::String& text);

private:
    void buildControls();
    void setTitleText();
    uint32_t caret() const;

    screens::PageContext m_context;
    TalkManager* m_manager;
    Talk& m_talk;
    PlacePages* m_pages;
    ChatListModel* m_model = nullptr;
    ChatListView* m_list = nullptr;
    ui::Control* m_listBox = nullptr;
    ui::TextEdit* m_editor = nullptr;
    ui::ImagePanel* m_counterPanel = nullptr;
    ui::Label* m_counterLabel = nullptr;
    ui::ImageButtonBase* m_toggle = nullptr;
    ui::Button* m_cancel = nullptr;
    ui::Button* m_attach = nullptr;
    ui::Button* m_send = nullptr;
    ui::MultiLayoutKeyboard* m_keyboard = nullptr;
    gfx::Point m_attached;
    uint32_t m_counterColours[2] = {};
};

// Opens the talk with the key: the talk manager's talk, made (and named with name when
// that is not empty) when there is none, shown in a modal TalkDialog until it is closed.
// Returns at once when no talk is found or made.
void openTalkDialog(const screens::PageContext& context, const os::String& name, const TalkKey& key);

}
