#pragma once

#include "os/core/String.h"
#include "screens/PageContext.h"
#include "screens/search/SearchResultsPage.h"
#include "ui/keyboard/SearchPanel.h"
#include "ui/lists/EditableRowPainter.h"

#include <cstdint>
#include <functional>

namespace contacts {
class ContactsStore;
}
namespace friends {
class FriendsService;
}
class Window;
namespace ui {
class Button;
class CommandButton;
}

namespace talks {

class Talk;
class TalkListDialog;
class TalkListModel;
class TalkManager;

// What the talk list works with besides its page context. Empty functions take the defaults:
// the talk dialog run through the context, the message box; without a friend picker no
// friends talk can be made.
struct TalkListServices {
    TalkManager* manager = nullptr;
    friends::FriendsService* service = nullptr;
    contacts::ContactsStore* store = nullptr;
    std::function<bool(os::String& name, uint32_t& userId)> pickFriend;
    std::function<void(Talk& talk)> openTalk;
    std::function<void(const os::String& text)> showMessage;
};

// Deletes a row in edit mode through the dialog.
class TalkRowPainter : public ui::EditableRowPainter {
public:
    TalkRowPainter(TalkListDialog& dialog, ImageCache& cache);
    bool onDelete(int32_t row) override;

private:
    TalkListDialog& m_dialog;
};

// The search field over the talk list.
class TalkSearchPanel : public ui::ListSearchPanel {
public:
    TalkSearchPanel(ui::Control* parent, ImageCache& cache, TalkListModel* model);
    // After the talks changed: lists again, takes in the row count and counts the rows.
    void refresh();
};

// "Kestrun talks": every talk, unread first. In browse mode a row opens its talk and
// Edit/Done switches the deleting of rows; in select mode a row or Ok ends the dialog with
// its talk. "Create new talk" starts a talk with a contact's number or with a friend.
class TalkListDialog : public search::SearchResultsPage {
public:
    static constexpr uint16_t smsCommand = 1;
    static constexpr uint16_t friendsCommand = 2;
    static constexpr uint16_t createCommand = 3;

    TalkListDialog(const screens::PageContext& context, const TalkListServices& services, bool selectMode);
    ~TalkListDialog() override;

    ui::ListView* activeList() override;
    void showSelected() override {}
    void onItemChosen() override {}
    void onBack() override;
    bool hasResult() override { return true; }
    void accept() override;
    void onNotify(ui::Control* sender, const ui::ControlNotification& notification) override;
    bool onMessage(int32_t id, uintptr_t payload) override;
    void onDeactivate() override;
    void onMenuCommand(uint16_t command, uint8_t& close) override;

    // "Create new talk": the transports that can send now decide what follows.
    void createTalk();
    void onTransportChosen(uint16_t command);
    void setEditMode(bool on);
    bool deleteRow(int32_t row);
    void updateButtons();
    void openTalk(Talk& talk);

    bool selectMode() const { return m_selectMode; }
    bool editMode() const { return m_painter.isEditMode(); }
    TalkListModel& model() const { return *m_model; }
    TalkSearchPanel& panel() const { return *m_panel; }
    ui::Button* backButton() const { return m_backButton; }
    ui::Button* editButton() const { return m_editButton; }
    ui::Button* okButton() const { return m_okButton; }
    ui::CommandButton* createButton() const { return m_createButton; }

private:
    Talk* createSmsTalk();
    Talk* createFriendsTalk();
    void runModal(::Window& window);
    void afterChange();
    void finish(int32_t result);

    screens::PageContext m_context;
    TalkListServices m_services;
    bool m_selectMode;
    TalkRowPainter m_painter;
    TalkListModel* m_model = nullptr;
    TalkSearchPanel* m_panel = nullptr;
    ui::Button* m_backButton = nullptr;
    ui::Button* m_editButton = nullptr;
    ui::Button* m_okButton = nullptr;
    ui::CommandButton* m_createButton = nullptr;
};

// The list in browse mode, run modally.
void showTalkList(const screens::PageContext& context, const TalkListServices& services);
// The list in select mode: the chosen talk, null when none was chosen or its row is not
// available.
Talk* selectTalk(const screens::PageContext& context, const TalkListServices& services);

}
