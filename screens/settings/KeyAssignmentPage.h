#pragma once

#include "screens/PageContext.h"
#include "os/core/OwnedPtr.h"
#include "os/core/String.h"
#include "skin/box/SkinBox.h"
#include "ui/controls/Control.h"
#include "ui/lists/ListModel.h"
#include "ui/screen/SoftKeyDialog.h"

#include <cstdint>
#include <functional>
#include <vector>

class ImageCache;
class KeyBindings;
class TextLayout;

namespace ui {
class Button;
class Label;
class ListView;
class PopupMenu;
}

namespace settings {

// What the key assignment page uses of the program.
struct KeyAssignmentContext {
    // The binding table the map's key handling reads and saves; required, with its named
    // keys built (initKeyNames).
    KeyBindings* bindings = nullptr;
    // A question answered Yes (true) or No; null answers No.
    std::function<bool(const os::String& question)> askYesNo;
    // Runs a popup menu modally; the menu reports its choice to the page. Null shows no
    // menu.
    std::function<void(ui::PopupMenu& menu)> runMenu;
};

// The page's menu commands.
enum class KeyCommand : uint16_t {
    Assign = 1,
    Restore = 2,
    Delete = 3,
    RestoreAll = 4,
};

// One item of an action menu as the page builds it.
struct KeyMenuItem {
    KeyCommand command;
    bool disabled = false;
};

// The listed actions: all 68 (editing), or only those with a key (overview). Each row has
// the action's name at the left and its key cap at the right; in the editing list the
// fixed actions stand on their own row picture.
class KeyAssignmentListModel : public ui::ListModel {
public:
    KeyAssignmentListModel(ImageCache& cache, const KeyBindings& bindings, bool showAll);
    ~KeyAssignmentListModel() override;

    int32_t itemCount() const override { return int32_t(m_actions.size()); }
    void paintRowBackground(os::Canvas& canvas, gfx::Rect& rect) override;
    void paintRowContent(os::Canvas* canvas, gfx::Rect& rect, bool measureOnly) override;
    int32_t contentHeight() const override;

    // The action of the row; -1 outside the rows.
    int32_t actionAt(int32_t row) const;
    const std::vector<int32_t>& actions() const { return m_actions; }
    // The text of the action's key cap: the key's name, "0x.." of its first code when the
    // name is empty, empty without a key.
    os::String keyCapText(int32_t action) const;
    // The row's name: the translated action name or the stand-in for a missing one.
    static os::String actionTitle(int32_t action);

private:
    bool isFixedRow() const;

    const KeyBindings& m_bindings;
    bool m_showAll;
    std::vector<int32_t> m_actions;
    SkinBox m_fixedRowBox;
    os::OwnedPtr<TextLayout> m_layout;
    os::OwnedPtr<TextLayout> m_capLayout;
};

// The box over the darkened page while a key is awaited: "Choose a key", the prompt and a
// Cancel button. Hidden and disabled while the page is not capturing; it swallows taps
// that miss its button.
class KeyCapturePanel : public ui::Control {
public:
    KeyCapturePanel(ui::Control* parent, ImageCache& cache);

    void setBounds(gfx::Point origin, ui::ControlSize size) override;
    void paint(os::Canvas& canvas) override;
    // The Cancel button takes the focus while the panel is shown.
    bool acceptsFocus(const ui::Control* control) const override;
    void onTap(ui::ControlEvent& event) override;
    void onClick(ui::ControlEvent& event) override;

    ui::Button* cancelButton() const { return m_cancel; }
    ui::Label* titleLabel() const { return m_title; }
    ui::Label* promptLabel() const { return m_prompt; }

private:
    ImageCache& m_cache;
    ui::Label* m_title = nullptr;
    ui::Label* m_prompt = nullptr;
    ui::Button* m_cancel = nullptr;
};

// "Buttons": the map's key actions with their hardware keys. In the editing mode a row's
// menu assigns (by the next named key pressed), restores or deletes its key and the page
// menu restores every default; in the overview mode the page only lists the bound
// actions. Every change is saved at once.
class KeyAssignmentPage : public ui::SoftKeyDialog {
public:
    KeyAssignmentPage(ImageCache& cache, KeyAssignmentContext context, bool showAll);
    ~KeyAssignmentPage() override;

    void onNotify(ui::Control* sender, const ui::ControlNotification& notification) override;
    int32_t registerButtons(int32_t position) override;
    bool onKeyEvent(uint16_t keyWord, bool pressed, uint32_t flags) override;

    // The popup menus' choices.
    void onMenuCommand(uint16_t command, uint8_t& close) override;

    // Runs a command on the current row's action; true when it was one of the four.
    bool runCommand(KeyCommand command);
    // The items of the current row's menu; empty for a fixed action or the overview.
    std::vector<KeyMenuItem> actionMenuItems() const;
    void showActionMenu();
    void showPageMenu();
    void setCaptureMode(bool on);
    bool isCapturing() const { return m_capturing; }
    bool showsAll() const { return m_showAll; }
    // The action of the list's current row, -1 without one.
    int32_t currentAction() const;

    KeyAssignmentListModel& model() const { return *m_model; }
    ui::ListView* list() const { return m_list; }
    KeyCapturePanel* capturePanel() const { return m_capturePanel; }
    ui::Button* menuButton() const { return m_menuButton; }
    ui::Button* backButton() const { return m_backButton; }
    ui::Button* mapButton() const { return m_mapButton; }

private:
    bool isFixed(int32_t action) const;
    void assign(int32_t action, int32_t key, int32_t previousHolder);
    void saveAndRefresh();
    void runMenu(ui::PopupMenu& menu);

    KeyAssignmentContext m_context;
    bool m_showAll;
    bool m_capturing = false;
    KeyAssignmentListModel* m_model = nullptr;
    ui::ListView* m_list = nullptr;
    ui::Button* m_backButton = nullptr;
    ui::Button* m_mapButton = nullptr;
    ui::Button* m_menuButton = nullptr;
    KeyCapturePanel* m_capturePanel = nullptr;
};

// Builds the page, runs it modally and tells whether it closed by its Map button.
bool runKeyAssignmentPage(const screens::PageContext& page, KeyAssignmentContext context, bool showAll);

}
