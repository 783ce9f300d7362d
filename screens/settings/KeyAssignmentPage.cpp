/*
 * Lists the map's key actions with the key bound to each and, in the editing mode, changes those
 * bindings. A row leads to its action through the list model, and the action number indexes both
 * the live binding table and the table of defaults. A menu choice comes back through onMenuCommand
 * to runCommand, which either changes the table at once or starts the capture mode, where the next
 * named key event ends in assign. The model and the page share one KeyBindings object, so a change
 * in the table shows up in the rows without being copied. Changes end in saveAndRefresh, which
 * saves first and then lays the page out again.
 */
#include "screens/settings/KeyAssignmentPage.h"
#include "gfx/Canvas.h"

#include "gfx/Canvas.h"
#include "os/text/Translator.h"
#include "screens/map/KeyBindings.h"
#include "skin/SkinStyle.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/images/SkinDrawing.h"
#include "skin/text/Font.h"
#include "skin/text/ItemTexts.h"
#include "skin/text/TextLayout.h"
#include "ui/controls/ControlEvent.h"
#include "ui/layout/GridLayout.h"
#include "ui/lists/BoxMinimum.h"
#include "ui/lists/ListView.h"
#include "ui/lists/ScrollView.h"
#include "ui/menus/PopupMenu.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/Label.h"

#include <algorithm>

namespace settings {

namespace {

constexpr uint32_t keyRowFont = 46;
constexpr uint32_t keyCapFont = 4;
constexpr uint32_t captureTitleFont = 41;
constexpr uint32_t capturePromptFont = 46;
constexpr uint32_t captureButtonFont = 42;
constexpr uint32_t captureTextColour = 0xFFFFFFFF;
constexpr uint32_t enterKeyCode = 13;
constexpr int32_t keyCapGap = 6;

os::String keyText(const char16_t* key)
{
    return os::Translator::instance().translate(key);
}

// Gives null when no style is current or the number is past its fonts. Height calculations then
// count 0 for that font and the key cap is drawn without its text.
Font* keyStyleFont(uint32_t number)
{
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    return style && number < style->fontCount() ? style->font(number) : nullptr;
}

int32_t keyFontHeight(uint32_t number)
{
    Font* font = keyStyleFont(number);
    return font ? font->lineHeight() : 0;
}

}  // namespace

// Maps rows to actions once, here: with the table keys {4, -1, 7} the overview gets the rows 0 and
// 2, the editing list 0, 1 and 2. The mapping is not rebuilt when a key changes, so in the editing
// list a row stays in place after its key is deleted.
KeyAssignmentListModel::KeyAssignmentListModel(ImageCache& cache, const KeyBindings& bindings, bool showAll)
    : ui::ListModel(cache, false)
    , m_bindings(bindings)
    , m_showAll(showAll)
    , m_layout(new TextLayout)
    , m_capLayout(new TextLayout)
{
    const std::vector<KeyBinding>& table = bindings.keyBindings();
    // The loop stops at the shorter of actionCount and the table, so the numbers stored in
    // m_actions are valid indexes into the table as it is now.
    for (int32_t action = 0; action < KeyBindings::actionCount && size_t(action) < table.size(); ++action)
        if (showAll || table[size_t(action)].key >= 0)
            m_actions.push_back(action);
    m_fixedRowBox = SkinBox(ImageSize{1, 1});
    imageKeyBox(cache, m_fixedRowBox, namedImage(NamedImage::np_key_binding_list_item), {1, 1});
}

KeyAssignmentListModel::~KeyAssignmentListModel() = default;

int32_t KeyAssignmentListModel::actionAt(int32_t row) const
{
    return row >= 0 && row < itemCount() ? m_actions[size_t(row)] : -1;
}

os::String KeyAssignmentListModel::actionTitle(int32_t action)
{
    const os::String name = keyActionName(action);
    return name.isEmpty() ? keyText(u"<Description is not defined>") : name;
}

// A binding's key is an index into namedKeys(), not a key code, so both tables are range checked.
// For an unnamed key whose first stroke has the code 0x1b the text is "0x1b"; with neither a name
// nor strokes it stays empty.
os::String KeyAssignmentListModel::keyCapText(int32_t action) const
{
    const std::vector<KeyBinding>& table = m_bindings.keyBindings();
    if (action < 0 || size_t(action) >= table.size())
        return os::String();
    const int32_t key = table[size_t(action)].key;
    const std::vector<NamedKey>& keys = m_bindings.namedKeys();
    if (key < 0 || size_t(key) >= keys.size())
        return os::String();
    const NamedKey& named = keys[size_t(key)];
    if (!named.name.isEmpty() || named.strokes.empty())
        return named.name;
    return os::String::format(u"0x%x", unsigned(named.strokes.front().code));
}

// Works on the row being handled through currentRow(), so it has a meaning only while the base
// class has a row set, as during painting. A row without an action does not count as fixed here,
// unlike in the page's isFixed.
bool KeyAssignmentListModel::isFixedRow() const
{
    const int32_t action = actionAt(currentRow());
    const std::vector<KeyBinding>& table = m_bindings.keyBindings();
    return action >= 0 && size_t(action) < table.size() && table[size_t(action)].changeable == 0;
}

// The special picture is drawn just for a fixed, unselected row of the editing list. A selected
// fixed row takes the base class background, so that the selection stays visible.
void KeyAssignmentListModel::paintRowBackground(os::Canvas& canvas, gfx::Rect& rect)
{
    const bool selected = (rowState() & 1) != 0;
    if (!m_showAll || selected || !isFixedRow()) {
        ui::ListModel::paintRowBackground(canvas, rect);
        return;
    }
    drawImageKeyInRect(cache(), canvas, rect, namedImage(NamedImage::np_key_binding_list_item), 255);
    // The rectangle goes back to the caller by reference, so the padding of this row's own picture
    // also applies to the content painted afterwards.
    m_fixedRowBox.applyPadding(rect, 0);
}

// The row must hold the tallest of the base content, the title font and the key cap picture: with
// 20, 24 and 30 the result is 30. Measuring in paintRowContent uses the same value.
int32_t KeyAssignmentListModel::contentHeight() const
{
    const ui::ControlSize cap = ui::boxMinimumSize(cache(), namedImage(NamedImage::sm_blank_key));
    return std::max({ui::ListModel::contentHeight(), keyFontHeight(keyRowFont), cap.height});
}

void KeyAssignmentListModel::paintRowContent(os::Canvas* canvas, gfx::Rect& rect, bool measureOnly)
{
    if (measureOnly || !canvas) {
        // Measuring changes nothing but the bottom edge. The sum is made in 64 bits and capped,
        // since a row far down a long list could otherwise overflow int32_t.
        rect.maxY = int32_t(std::min<int64_t>(int64_t(rect.minY) + contentHeight(), INT32_MAX));
        return;
    }
    const int32_t action = actionAt(currentRow());
    if (action < 0)
        return;
    // The key cap at the right, centred on the row, with the key's name in it.
    const ui::ControlSize cap = ui::boxMinimumSize(cache(), namedImage(NamedImage::sm_blank_key));
    // Half of the spare height goes above the cap: a 40 high row with a 30 high cap starts it 5
    // below the row's top. On a row narrower than the cap the left edge stops at the row's own
    // left edge.
    const int32_t capTop = rect.minY + (rect.height() - cap.height) / 2;
    const gfx::Rect capRect{std::max(rect.minX, rect.maxX - cap.width), capTop, rect.maxX, capTop + cap.height};
    drawImageKeyInRect(cache(), *canvas, capRect, namedImage(NamedImage::sm_blank_key), 255);
    const os::String capText = keyCapText(action);
    Font* capFont = keyStyleFont(keyCapFont);
    if (!capText.isEmpty() && capFont) {
        // In the colours of the row's own text.
        const SkinBox& box = rowBox();
        const TextSpan span{capText.c_str(), capText.c_str() + capText.length()};
        m_capLayout->draw(*canvas, capRect, *capFont, box.colours[0].corner, box.colours[0].row,
                          box.colours[0].column, span, SkinBox::AlignCentreX | SkinBox::AlignCentreY);
    }
    // The title gets what the cap leaves over. In a row from 0 to 320 with a 50 wide cap, the cap
    // starts at 270 and the title ends at 264. The lower limit keeps the width from turning
    // negative in a narrow row.
    gfx::Rect textRect = rect;
    textRect.maxX = std::max(rect.minX, capRect.minX - keyCapGap);
    const os::String title = actionTitle(action);
    ItemTexts texts;
    texts.title = title.c_str();
    texts.titleFont = keyStyleFont(keyRowFont);
    texts.titlePainter = m_layout.get();
    drawRowText(*canvas, textRect, texts, false, 0);
}

// The panel starts hidden and disabled, and setCaptureMode is what shows it. The prompt text has
// three lines, hence the height of three font lines here and again in setBounds.
KeyCapturePanel::KeyCapturePanel(ui::Control* parent, ImageCache& cache)
    : ui::Control(parent, 0)
    , m_cache(cache)
{
    m_title = new ui::Label(this, cache, keyText(u"Choose a key"), keyFontHeight(captureTitleFont), 0,
                            captureTitleFont, captureTextColour, true, nullptr, false);
    m_prompt = new ui::Label(this, cache, keyText(u"Press\nset\nkey"), keyFontHeight(capturePromptFont) * 3, 0,
                             capturePromptFont, captureTextColour, false, nullptr, false);
    m_cancel = ui::Button::create(this, cache, keyText(u"Cancel"), namedImage(NamedImage::sm_popup_menu_button_last),
                                  &namedImage(NamedImage::sm_popup_menu_button_last_p),
                                  namedImage(NamedImage::pm_close_menu), &namedImage(NamedImage::pm_close_menu_p),
                                  captureButtonFont);
    setHidden(true);
    setDisabled(true);
}

// With a parent the passed bounds are ignored and the parent's are taken, so whatever the parent's
// layout assigns, the panel covers it completely.
void KeyCapturePanel::setBounds(gfx::Point origin, ui::ControlSize size)
{
    // It covers the whole page; the texts and the button stand in a column in the middle.
    if (Control* top = parent()) {
        origin = top->origin();
        size = top->size();
    }
    ui::Control::setBounds(origin, size);
    // A twelfth of the width, but at least 8, serves as the side margin and as the gap between the
    // parts. A width of 240 gives a margin of 20 and 200 for the texts.
    const int32_t margin = std::max(8, size.width / 12);
    const int32_t width = std::max(0, size.width - 2 * margin);
    const int32_t titleHeight = keyFontHeight(captureTitleFont);
    const int32_t promptHeight = keyFontHeight(capturePromptFont) * 3;
    const ui::ControlSize button =
        ui::boxMinimumSize(m_cache, namedImage(NamedImage::sm_popup_menu_button_last));
    const int32_t buttonHeight = std::max(button.height, keyFontHeight(captureButtonFont) + 8);
    // Two gaps separate the three parts. With heights of 20, 60 and 40 and a margin of 20 the
    // column is 160 high and starts 80 down a 320 high page. A column taller than the page starts
    // at its top edge, so the title is not pushed out above.
    const int32_t total = titleHeight + promptHeight + buttonHeight + 2 * margin;
    int32_t y = origin.y + std::max(0, (size.height - total) / 2);
    m_title->setBounds({origin.x + margin, y}, {width, titleHeight});
    y += titleHeight + margin;
    m_prompt->setBounds({origin.x + margin, y}, {width, promptHeight});
    y += promptHeight + margin;
    // The button is at least half the text width and at least as wide as its picture needs, but
    // not wider than the texts.
    const int32_t buttonWidth = std::min(width, std::max(button.width, width / 2));
    m_cancel->setBounds({origin.x + (size.width - buttonWidth) / 2, y}, {buttonWidth, buttonHeight});
}

// The darkening comes before the children; the other way round it would dim the texts and the
// button as well.
void KeyCapturePanel::paint(os::Canvas& canvas)
{
    canvas.darkenRect(getRect());
    paintChildren(canvas);
}

bool KeyCapturePanel::acceptsFocus(const ui::Control* control) const
{
    return !isHidden() && !isDisabled() && control && control == m_cancel;
}

void KeyCapturePanel::onTap(ui::ControlEvent& event)
{
    event.handled = true;
}

void KeyCapturePanel::onClick(ui::ControlEvent& event)
{
    event.handled = true;
}

// The context is moved into the member first, because the model keeps a reference to its bindings;
// bindings is dereferenced here and must not be null.
KeyAssignmentPage::KeyAssignmentPage(ImageCache& cache, KeyAssignmentContext context, bool showAll)
    : ui::SoftKeyDialog(keyText(u"Buttons"), true, false, true)
    , m_context(std::move(context))
    , m_showAll(showAll)
{
    (void)cache;
    m_model = new KeyAssignmentListModel(this->cache(), *m_context.bindings, showAll);
    m_list = new ui::ListView(client(), ui::ScrollViewContext{this->cache()}, m_model, true, true);
    m_list->setAlignment(ui::Align::FillBoth);
    m_backButton = leftButton();
    m_mapButton = rightButton();
    if (showAll) {
        // The menu button stands beside the Map button.
        m_menuButton = new ui::Button(nullptr, this->cache(), os::String(), namedImage(NamedImage::bm_menu),
                                      &namedImage(NamedImage::bm_menu_p), 0);
        if (m_mapButton) {
            // The Map button has to leave its cell before it is added again, one column further
            // right, so that column 2 is free for the menu button.
            ui::Control::removeChild(titleGrid(), m_mapButton);
            ui::GridLayout::addChild(titleGrid(), m_menuButton, 2, 0);
            ui::GridLayout::addChild(titleGrid(), m_mapButton, 3, 0);
        } else {
            ui::GridLayout::addChild(titleGrid(), m_menuButton, 2, 0);
        }
        titleGrid()->layout();
    }
    // Its parent is the root and not the client area, so the panel's bounds also take in the title
    // bar with its buttons.
    m_capturePanel = new KeyCapturePanel(root(), this->cache());
    root()->layout();
}

KeyAssignmentPage::~KeyAssignmentPage() = default;

// Positions are handed out without gaps, because a missing button takes none. From position 0 in
// the overview, with both soft buttons present, the list gets 0, Back 1, Map 2 and Cancel 3, and 4
// is returned as the next free one. Cancel is registered even while hidden; the panel's
// acceptsFocus keeps the focus off it until capturing starts.
int32_t KeyAssignmentPage::registerButtons(int32_t position)
{
    registerFocusable(m_list, position);
    int32_t next = position + 1;
    for (ui::Control* control : {static_cast<ui::Control*>(m_backButton), static_cast<ui::Control*>(m_mapButton),
                                 static_cast<ui::Control*>(m_menuButton),
                                 static_cast<ui::Control*>(m_capturePanel->cancelButton())})
        if (control)
            registerFocusable(control, next++);
    if (root())
        setFocus(m_list);
    return next;
}

int32_t KeyAssignmentPage::currentAction() const
{
    return m_model->actionAt(m_model->selectedIndex());
}

// An action outside the table counts as fixed, so callers that test this first may index the table
// with the action.
bool KeyAssignmentPage::isFixed(int32_t action) const
{
    const std::vector<KeyBinding>& table = m_context.bindings->keyBindings();
    return action < 0 || size_t(action) >= table.size() || table[size_t(action)].changeable == 0;
}

// The list's itemChosen ends here in both modes. During capturing it opens no menu and just puts
// the focus back on Cancel, which Enter must be able to reach.
void KeyAssignmentPage::onNotify(ui::Control* sender, const ui::ControlNotification& notification)
{
    if (sender == m_list && notification.code == ui::ListView::itemChosen) {
        if (m_capturing) {
            if (root())
                setFocus(m_capturePanel->cancelButton());
        } else if (m_showAll) {
            showActionMenu();
        }
        return;
    }
    if (notification.code == ui::ControlNotification::clicked && sender) {
        // Cancelling leaves the table untouched and saves nothing. The focus is moved explicitly
        // because setCaptureMode(false) does not move it.
        if (sender == m_capturePanel->cancelButton()) {
            setCaptureMode(false);
            if (root())
                setFocus(m_list);
            return;
        }
        if (sender == m_menuButton) {
            showPageMenu();
            return;
        }
    }
    ui::SoftKeyDialog::onNotify(sender, notification);
}

// Restore is disabled when the action already has its default key, and Delete when it has no key.
// The default table is indexed by the same action number, so it must be at least as long as the
// live one.
std::vector<KeyMenuItem> KeyAssignmentPage::actionMenuItems() const
{
    const int32_t action = currentAction();
    if (!m_showAll || isFixed(action))
        return {};
    const KeyBinding& binding = m_context.bindings->keyBindings()[size_t(action)];
    const KeyBinding& fallback = m_context.bindings->defaultKeyBindings()[size_t(action)];
    return {KeyMenuItem{KeyCommand::Assign, false}, KeyMenuItem{KeyCommand::Restore, binding.key == fallback.key},
            KeyMenuItem{KeyCommand::Delete, binding.key < 0}};
}

// The menu is a local object of the caller, so the callback must be finished with it when it
// returns.
void KeyAssignmentPage::runMenu(ui::PopupMenu& menu)
{
    if (m_context.runMenu)
        m_context.runMenu(menu);
}

void KeyAssignmentPage::showActionMenu()
{
    const std::vector<KeyMenuItem> items = actionMenuItems();
    if (items.empty())
        return;
    ui::PopupMenu menu(*this, keyText(u"Select action"), 0, true);
    for (const KeyMenuItem& item : items) {
        // This number comes back as the command in onMenuCommand when the item is chosen.
        const uint16_t command = uint16_t(item.command);
        switch (item.command) {
        case KeyCommand::Assign:
            menu.addItem(keyText(u"Assign"), namedImage(NamedImage::sm_key_set), namedImage(NamedImage::sm_key_set_p),
                         namedImage(NamedImage::sm_key_set), command, item.disabled);
            break;
        case KeyCommand::Restore:
            menu.addItem(keyText(u"Restore"), namedImage(NamedImage::sm_key_reset),
                         namedImage(NamedImage::sm_key_reset_p), namedImage(NamedImage::sm_key_reset_d), command,
                         item.disabled);
            break;
        case KeyCommand::Delete:
            menu.addItem(keyText(u"Delete"), namedImage(NamedImage::sm_key_del), namedImage(NamedImage::sm_key_del_p),
                         namedImage(NamedImage::sm_key_del_d), command, item.disabled);
            break;
        case KeyCommand::RestoreAll:
            break;
        }
    }
    runMenu(menu);
}

void KeyAssignmentPage::showPageMenu()
{
    if (!m_showAll)
        return;
    ui::PopupMenu menu(*this, keyText(u"Select action"), 0, true);
    menu.addItem(keyText(u"Restore all"), namedImage(NamedImage::sm_key_reset_all),
                 namedImage(NamedImage::sm_key_reset_all_p), namedImage(NamedImage::sm_key_reset_all),
                 uint16_t(KeyCommand::RestoreAll), false);
    runMenu(menu);
}

// The menu is told to close even for an unknown number. The range test is enough before the cast
// because the KeyCommand values run from 1 to 4 without a gap; a new command must extend the range
// as well.
void KeyAssignmentPage::onMenuCommand(uint16_t command, uint8_t& close)
{
    close = 1;
    if (command >= uint16_t(KeyCommand::Assign) && command <= uint16_t(KeyCommand::RestoreAll))
        runCommand(KeyCommand(command));
}

// The result tells whether the command was recognised, not whether a binding changed: Delete
// without a current action also gives true.
bool KeyAssignmentPage::runCommand(KeyCommand command)
{
    if (!m_showAll)
        return false;
    KeyBindings& bindings = *m_context.bindings;
    std::vector<KeyBinding>& table = bindings.keyBindings();
    const int32_t action = currentAction();
    switch (command) {
    // This only opens the capture panel. The key is bound later, when onKeyEvent finds a named
    // one.
    case KeyCommand::Assign:
        if (!isFixed(action))
            setCaptureMode(true);
        return true;
    case KeyCommand::Restore: {
        if (action < 0)
            return true;
        const int32_t fallback = bindings.defaultKeyBindings()[size_t(action)].key;
        if (fallback >= 0) {
            // A key belongs to one action at a time, so the present holder of the default loses
            // it. If action 5 has the default key 12 and action 9 holds 12 now, 9 goes to -1 and 5
            // gets 12. The holder is looked up before the key is written to this action, since
            // afterwards the search could find the action itself.
            const int32_t holder = bindings.actionForKey(fallback);
            if (holder >= 0 && holder != action)
                table[size_t(holder)].key = -1;
        }
        table[size_t(action)].key = fallback;
        saveAndRefresh();
        return true;
    }
    case KeyCommand::Delete:
        if (action < 0)
            return true;
        table[size_t(action)].key = -1;
        saveAndRefresh();
        return true;
    case KeyCommand::RestoreAll:
        // Copies whole entries, so the changeable marks are taken from the defaults together with
        // the keys.
        table = bindings.defaultKeyBindings();
        saveAndRefresh();
        return true;
    }
    return false;
}

void KeyAssignmentPage::saveAndRefresh()
{
    m_context.bindings->saveKeyBindings();
    if (root())
        root()->layout();
}

// The panel is shown and enabled before the focus is set, because its acceptsFocus refuses Cancel
// while it is hidden or disabled. Switching off leaves the focus alone, so the caller has to place
// it.
void KeyAssignmentPage::setCaptureMode(bool on)
{
    m_capturing = on;
    m_capturePanel->setHidden(!on);
    m_capturePanel->setDisabled(!on);
    if (root()) {
        root()->layout();
        if (on)
            setFocus(m_capturePanel->cancelButton());
    }
}

// Clears the old holder and then sets the new one, so the key is not left on both actions. A
// previousHolder of -1 means that there is none to clear.
void KeyAssignmentPage::assign(int32_t action, int32_t key, int32_t previousHolder)
{
    std::vector<KeyBinding>& table = m_context.bindings->keyBindings();
    if (previousHolder >= 0)
        table[size_t(previousHolder)].key = -1;
    if (action >= 0)
        table[size_t(action)].key = key;
    if (root())
        setFocus(m_list);
    saveAndRefresh();
}

bool KeyAssignmentPage::onKeyEvent(uint16_t keyWord, bool pressed, uint32_t flags)
{
    // The key code is the high byte of the word: 0x0D00 gives 13, the Enter key. Enter goes on to
    // the dialog even during capturing so that it can press the focused Cancel button, which also
    // means it cannot be captured for a binding.
    const uint32_t code = keyWord >> 8;
    if (!m_capturing || code == enterKeyCode)
        return ui::SoftKeyDialog::onKeyEvent(keyWord, pressed, flags);
    KeyBindings& bindings = *m_context.bindings;
    const int32_t key = bindings.findNamedKey(code, pressed ? 1 : 0, flags);
    // Not a key a binding can name: swallowed, still waiting.
    if (key < 0)
        return true;
    // Capturing ends before any question is asked, so the panel does not cover the page meanwhile
    // and key events that reach this page go to the dialog again.
    setCaptureMode(false);
    const int32_t action = currentAction();
    const int32_t holder = bindings.actionForKey(key);
    // A free key, or the one this action already has, needs no question.
    if (holder < 0 || holder == action) {
        assign(action, key, -1);
        return true;
    }
    // A fixed action keeps its key without a question; the page returns to waiting for another
    // one.
    if (isFixed(holder)) {
        setCaptureMode(true);
        return true;
    }
    // Without an askYesNo callback the answer counts as No, and like a real No it leads back to
    // capturing with the table unchanged.
    const bool yes =
        m_context.askYesNo && m_context.askYesNo(keyText(u"This key is already responsible for another action. Continue?"));
    if (yes)
        assign(action, key, holder);
    else
        setCaptureMode(true);
    return true;
}

bool runKeyAssignmentPage(const screens::PageContext& context, KeyAssignmentContext own, bool showAll)
{
    KeyAssignmentPage page(context.images, std::move(own), showAll);
    context.modal.runModal(page);
    return page.dialogResult() == ui::Dialog::toMap;
}

}
