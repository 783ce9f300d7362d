/*
 * Runs the screen of one talk: a bubble list fed by the talk and its history, and a composer whose
 * text and position are kept as the talk's draft. Key input, from the on-screen keyboard or from
 * hardware, passes through onNotify, which edits the text, saves the draft and so refreshes the
 * symbol counter. Listener callbacks merge records into the model, report them as read, re-sort
 * and, where wanted, scroll to the end. The controls must exist before history is fetched, because
 * the callbacks use them. The two open functions keep the dialog on the stack for the length of
 * its modal run.
 */
#include "screens/talks/TalkDialog.h"

#include "services/talks/TalkTexts.h"

#include "os/text/Translator.h"
#include "skin/images/ImageNameRegistry.h"
#include "ui/MessageBox.h"
#include "ui/controls/ControlEvent.h"
#include "ui/forms/TextEdit.h"
#include "ui/keyboard/Keyboard.h"
#include "ui/keyboard/MultiLayoutKeyboard.h"
#include "ui/layout/GridLayout.h"
#include "ui/widgets/Button.h"
#include "skin/images/SkinDrawing.h"
#include "ui/widgets/ImagePanel.h"
#include "ui/widgets/Label.h"

#include <algorithm>

namespace talks {

namespace {

// Not owned, and null until setCurrent is called. The open functions read it when they create a
// dialog, so a later change does not reach a dialog that is already open.
PlacePages* g_placePages = nullptr;

constexpr uint32_t editorFont = 43;
constexpr uint32_t buttonFont = 42;
constexpr uint32_t counterFont = 2;
// These key codes are compared with the high byte of a command in handleCommand.
constexpr uint8_t backspaceKey = 8;
constexpr uint8_t leftKey = 37;
constexpr uint8_t rightKey = 39;
constexpr uint32_t placeKindFriend = 9;

os::String translated(const os::Char* text)
{
    return os::Translator::instance().translate(text);
}

// The button is made without a parent, and buildControls places it with GridLayout::addChild.
ui::Button* chatButton(ImageCache& cache, const os::Char* caption)
{
    auto* button = new ui::Button(nullptr, cache, translated(caption), namedImage(NamedImage::sm_chat_button),
                                  &namedImage(NamedImage::sm_chat_button_p), &namedImage(NamedImage::sm_chat_button_d),
                                  buttonFont);
    button->setAlignment(ui::Align::FillWidth);
    // The composer starts closed; showComposer reveals the three buttons together with the
    // keyboard.
    button->setHidden(true);
    return button;
}

}  // namespace

PlacePages* PlacePages::current()
{
    return g_placePages;
}

void PlacePages::setCurrent(PlacePages* pages)
{
    g_placePages = pages;
}

// Derives the whole counter state from one number. With 21 left the panel stays hidden, with 20 it
// shows while the keyboard is open. At 0 the character keys lock but a non-empty text can still be
// sent; at -3 the text reads "3 excess symbols" and both Send and OK are disabled.
SymbolCounter SymbolCounter::of(int32_t remaining, bool keyboardShown, bool editorEmpty)
{
    SymbolCounter counter;
    counter.panelShown = remaining < TalkDialog::counterThreshold && keyboardShown;
    if (remaining < 0) {
        // The negation runs in 64 bits because INT32_MIN has no positive int32_t counterpart;
        // -2147483648 becomes 2147483647 here.
        const int32_t excess = int32_t(-int64_t(remaining) > INT32_MAX ? INT32_MAX : -int64_t(remaining));
        counter.text = os::String::format(
            translatedPluralPattern(u"%d excess symbol", u"%d excess symbols", excess).c_str(), excess);
        counter.excess = true;
    } else {
        counter.text = os::String::format(
            translatedPluralPattern(u"%d symbol left", u"%d symbols left", remaining).c_str(), remaining);
    }
    // Locks at 0 already, one step before sending is refused, so that typing stops at the limit.
    counter.keysLocked = remaining < 1;
    counter.sendEnabled = remaining >= 0 && !editorEmpty;
    counter.okEnabled = remaining >= 0;
    return counter;
}

// Looks at the two characters before the caret. In "Hi. " with the caret at 4 they are "." and a
// space, which gives capitals; at 3, directly after the full stop, it gives none.
bool capitalsAt(const os::String& text, uint32_t caret)
{
    if (caret == 0)
        return true;
    // With the caret at 1 there is no second character to look at, and caret - 2 would wrap round
    // as an unsigned value. A caret beyond the text is refused for the same reason: it would read
    // outside the string.
    if (caret == 1 || caret > text.length())
        return false;
    const os::Char end = text.c_str()[caret - 2];
    return text.c_str()[caret - 1] == u' ' && (end == u'.' || end == u'!' || end == u'?');
}

// The context is copied into the dialog, while the talk, the manager and the pages are only
// referred to and must outlive it.
TalkDialog::TalkDialog(const screens::PageContext& context, TalkManager* manager, Talk& talk, PlacePages* pages)
    : ui::Dialog(os::String(), true, true, true)
    , m_context(context)
    , m_manager(manager)
    , m_talk(talk)
    , m_pages(pages)
{
    setTitleText();
    buildControls();
    // Listening and the first fetch come after buildControls, since the callbacks use m_model and
    // m_list without a null test.
    if (m_manager)
        m_manager->addListener(this);
    m_talk.addListener(this);
    // The first page of messages.
    m_model->fetchMore();
    updateSymbolCounter();
}

// Undoes both registrations of the constructor. The talk lives on after the dialog and would
// otherwise keep a pointer to a destroyed listener.
TalkDialog::~TalkDialog()
{
    if (m_manager)
        m_manager->removeListener(this);
    m_talk.removeListener(this);
}

void TalkDialog::setTitleText()
{
    // The name is only ever an argument: a name holding "%" stays as it is.
    setTitle(os::String::format(translatedPattern(u"Talk with %ls").c_str(), m_talk.displayName()), nullptr);
}

// Lays out a grid three columns wide: messages, editor, buttons and keyboard from top to bottom.
// The editor and the attachment start from the talk's draft, so unsent work reappears here.
void TalkDialog::buildControls()
{
    ImageCache& images = cache();
    auto* grid = new ui::GridLayout(client(), 0, 0, ui::Align::FillBoth);

    // Row 0: the messages, and the counter over their bottom edge.
    m_listBox = new ui::Control(nullptr, ui::Align::FillBoth);
    // The dialog is the consumer of this history, so the pages the model asks for arrive in
    // onHistory or onHistoryFailed.
    HistoryRequestRef history = m_talk.openHistory(*this);
    m_model = new ChatListModel(images, m_talk, history, m_manager);
    m_list = new ChatListView(m_listBox, ui::ScrollViewContext {images, this}, m_model);
    m_list->setAlignment(ui::Align::FillBoth);
    m_counterPanel = new ui::ImagePanel(m_listBox, images, namedImage(NamedImage::sm_chat_msg_length_warning), true);
    m_counterPanel->setAlignment(ui::Align::Bottom | ui::Align::FillWidth);
    m_counterPanel->setHidden(true);
    m_counterLabel = new ui::Label(m_counterPanel, images, os::String(), 0, ui::Align::FillWidth, counterFont, 0, true,
                                   nullptr, true);
    ui::GridLayout::addChild(grid, m_listBox, 0, 0, 3);

    // Row 1: the editor and the keyboard toggle.
    auto* editPanel = new ui::ImagePanel(nullptr, images, namedImage(NamedImage::np_search_bg), true);
    editPanel->setAlignment(ui::Align::FillWidth);
    auto* editGrid = new ui::GridLayout(editPanel, 0, 0, ui::Align::FillWidth);
    m_editor = new ui::TextEdit(nullptr, images, m_talk.draftText(), ui::TextEdit::FixedLines, 2, false, editorFont,
                                false, &namedImage(NamedImage::np_searchlist_editbox));
    m_editor->setAlignment(ui::Align::FillWidth);
    // Puts the caret behind the restored draft, so typing continues where the text ends.
    m_editor->setCaret(m_editor->text().length());
    m_toggle = new ui::ImageButtonBase(nullptr, images, namedImage(NamedImage::sm_key_up),
                                       &namedImage(NamedImage::sm_key_up_p));
    ui::GridLayout::addChild(editGrid, m_editor, 0, 0);
    ui::GridLayout::addChild(editGrid, m_toggle, 1, 0);
    ui::GridLayout::addChild(grid, editPanel, 0, 1, 3);

    // Row 2: Cancel, Attach and Send; row 3: the keyboard.
    m_cancel = chatButton(images, u"Cancel");
    m_attach = chatButton(images, u"Attach");
    m_attach->setCheckedImage(&namedImage(NamedImage::sm_chat_button_active));
    m_send = chatButton(images, u"Send");
    ui::GridLayout::addChild(grid, m_cancel, 0, 2, 1, 1, true);
    ui::GridLayout::addChild(grid, m_attach, 1, 2, 1, 1, true);
    ui::GridLayout::addChild(grid, m_send, 2, 2, 1, 1, true);
    m_keyboard = ui::createTextKeyboard(nullptr, images, os::Translator::instance().languageId());
    m_keyboard->setHidden(true);
    ui::GridLayout::addChild(grid, m_keyboard, 0, 3, 3, 1, true);

    gfx::Point draft;
    // m_attached counts only while the Attach button is checked, so the two are set together.
    if (m_talk.draftPosition(draft)) {
        m_attached = draft;
        m_attach->setChecked(true);
    }
    // The counter's colours are the first and second state records of its picture.
    SkinBox counterBox(ImageSize {1, 1});
    // The box is needed only to read colours from the picture. The corner colours of states 0 and
    // 1 become the normal and the excess text colour; updateSymbolCounter swaps just that one and
    // keeps the label's outline and shadow.
    imageKeyBox(images, counterBox, namedImage(NamedImage::sm_chat_msg_length_warning), {1, 1});
    m_counterColours[0] = counterBox.colours[0].corner;
    m_counterColours[1] = counterBox.colours[1].corner;
    m_counterLabel->setColours({m_counterColours[0], counterBox.colours[0].row, counterBox.colours[0].column});

    addBackOrCancelButton(true);
    addMapOrOkButton(false);
    recreateTitleBar();
    registerFocusable(m_list, 0);
    registerFocusable(m_keyboard, 1);
    setFocus(m_list);
}

// With a range selected, its end counts as the caret.
uint32_t TalkDialog::caret() const
{
    return m_editor->selectionEnd();
}

// The keyboard's hidden flag is the only record of whether the composer is open; no separate state
// has to be kept in step with it.
bool TalkDialog::composerShown() const
{
    return !m_keyboard->isHidden();
}

void TalkDialog::openForTalk(const screens::PageContext& context, Talk* talk)
{
    if (!talk)
        return;
    TalkDialog dialog(context, TalkManager::current(), *talk, PlacePages::current());
    context.modal.runModal(dialog);
}

void TalkDialog::layout(int32_t width, int32_t height)
{
    ui::Dialog::layout(width, height);
    m_list->layout();
}

// Clears the model's count of rows inserted above before moving to the last row. With no messages
// the selected index becomes -1.
void TalkDialog::scrollToLast()
{
    m_model->acknowledgeNewItems();
    m_model->setSelectedIndex(m_model->itemCount() - 1);
    m_list->scrollToCurrent();
}

// A draft with text or a position reopens the composer, which scrolls to the last message itself;
// otherwise only the scroll is needed.
void TalkDialog::onShown()
{
    ui::Dialog::onShown();
    if (!m_editor->text().isEmpty() || m_attach->isChecked())
        showComposer(true);
    else
        scrollToLast();
    updateCapitals();
}

// Drops the notifications the manager holds for this talk when the dialog is deactivated.
void TalkDialog::onDeactivate()
{
    const TalkKey key = m_talk.key();
    if (m_manager)
        m_manager->dropNotifications(key);
    ui::Dialog::onDeactivate();
}

// The hidden flags change first, then the root is laid out, then the list, so that scrolling works
// with the list's new height. Closing leaves the scroll position alone and returns the focus to
// the list.
void TalkDialog::showComposer(bool show)
{
    if (show)
        m_toggle->setImages(namedImage(NamedImage::sm_key_down), &namedImage(NamedImage::sm_key_down_p));
    else
        m_toggle->setImages(namedImage(NamedImage::sm_key_up), &namedImage(NamedImage::sm_key_up_p));
    for (ui::Control* control : {static_cast<ui::Control*>(m_cancel), static_cast<ui::Control*>(m_attach),
                                 static_cast<ui::Control*>(m_send), static_cast<ui::Control*>(m_keyboard)})
        control->setHidden(!show);
    root()->layout();
    m_list->layout();
    if (show) {
        scrollToLast();
        setFocus(m_keyboard);
    } else {
        setFocus(m_list);
    }
    // Comes after the keyboard's flag has changed, because the counter panel depends on
    // composerShown.
    updateSymbolCounter();
}

// Builds the record both for sending and for counting, so the symbol counter measures what send
// would pass on, attachment included. The time is taken anew on each call.
FriendsDataRecord TalkDialog::buildRecord() const
{
    FriendsDataRecord record;
    record.flags = FriendsDataRecord::unread;
    record.text = m_editor->text();
    record.time = os::DateTime::now(true);
    if (m_attach->isChecked()) {
        record.hasPosition = true;
        record.position = m_attached;
    }
    return record;
}

// Must run after a change of the text, the attachment or the keyboard's visibility. saveDraft and
// showComposer end with it, so their callers need no call of their own.
void TalkDialog::updateSymbolCounter()
{
    const SymbolCounter counter =
        SymbolCounter::of(m_talk.remainingChars(buildRecord()), composerShown(), m_editor->text().isEmpty());
    m_counterPanel->setHidden(!counter.panelShown);
    m_counterLabel->setText(counter.text);
    m_counterLabel->setColours({m_counterColours[counter.excess ? 1 : 0], m_counterLabel->outlineColour(),
                                m_counterLabel->shadowColour()});
    // The panel may just have appeared or vanished, so the box it shares with the list is laid out
    // again.
    m_listBox->layout();
    // Static, so the pointer handed to the keyboard stays valid after this method returns. The
    // empty list locks the character keys, while null lifts the restriction.
    static const os::Vector<os::Char> nothing;
    m_keyboard->setAllowedCharacters(counter.keysLocked ? &nothing : nullptr);
    m_send->setDisabled(!counter.sendEnabled);
    if (rightButton())
        rightButton()->setDisabled(!counter.okEnabled);
}

// Mirrors the composer into the talk. An unchecked Attach button also removes a position saved
// earlier, so a detached point does not come back with the next dialog.
void TalkDialog::saveDraft()
{
    m_talk.setDraftText(m_editor->text());
    if (m_attach->isChecked())
        m_talk.setDraftPosition(m_attached);
    else
        m_talk.clearDraftPosition();
    updateSymbolCounter();
}

// Does nothing without text, even when a position is attached. Otherwise the new message joins the
// list at once, without waiting for a status callback.
void TalkDialog::send()
{
    if (m_editor->text().isEmpty())
        return;
    FriendsDataRecord record = buildRecord();
    m_talk.send(record);
    // Follows the talk's send, so the model stores the record as that call leaves it. The added
    // record gets its place in the display order from resort.
    m_model->addOrUpdate(record);
    m_model->resort();
    // Empties the editor and the saved draft but leaves the keyboard open for the next message.
    clearComposer(false);
    scrollToLast();
}

// Only the text decides: with a position attached but no text the dialog closes, and the position
// stays in the draft.
void TalkDialog::accept()
{
    if (!m_editor->text().isEmpty()) {
        send();
        return;
    }
    ui::Dialog::accept();
}

void TalkDialog::clearComposer(bool close)
{
    m_editor->setText(os::String());
    m_attach->setChecked(false);
    m_keyboard->setHasText(false);
    updateCapitals();
    if (close)
        showComposer(false);
    else
        saveDraft();
}

// A second press detaches without opening the picker. Without pages an unchecked button stays
// unchecked.
void TalkDialog::toggleAttachment()
{
    if (m_attach->isChecked()) {
        m_attach->setChecked(false);
        return;
    }
    if (!m_pages)
        return;
    PositionSourceTarget target(*m_pages);
    pickPositionSource(m_context, target, *m_pages);
    // Copied even when nothing was picked, which has no effect on the message or the draft: both
    // read m_attached only while the button is checked.
    m_attached = target.point;
    if (target.picked)
        m_attach->setChecked(true);
}

// Sets the shift state both on and off from the text before the caret, so it replaces a shift the
// user chose by hand.
void TalkDialog::updateCapitals()
{
    m_keyboard->setShift(capitalsAt(m_editor->text(), caret()));
}

// Sends hardware keys down the same path as the on-screen keyboard, so draft saving, capitals and
// the counter need no second implementation.
void TalkDialog::typeKey(int32_t kind, const os::String& text)
{
    ui::KeyNotification key(m_keyboard, kind, text);
    onNotify(m_keyboard, key);
}

// The base class handles the notification first and may close the dialog, hence the isClosed test.
// A null sender is dropped because leftButton or rightButton can be null too and would compare
// equal to it.
void TalkDialog::onNotify(ui::Control* sender, const ui::ControlNotification& notification)
{
    ui::Dialog::onNotify(sender, notification);
    if (!sender || isClosed())
        return;
    switch (notification.code) {
    case ui::ControlNotification::clicked:
        if (sender == rightButton())
            accept();
        else if (sender == leftButton())
            back();
        else if (sender == m_toggle)
            showComposer(m_keyboard->isHidden());
        else if (sender == m_cancel)
            clearComposer(true);
        else if (sender == m_attach) {
            toggleAttachment();
            saveDraft();
        } else if (sender == m_send)
            send();
        return;
    case ui::TextEdit::tappedNotification:
        if (sender != m_editor)
            return;
        // Goes by the caret, not by the length: text that stands only behind the caret counts as
        // none.
        m_keyboard->setHasText(caret() > 0);
        if (m_keyboard->isHidden())
            showComposer(true);
        return;
    // The character and backspace keys change the text and save the draft, while the caret keys
    // only move. Enter sends instead of inserting a line break.
    case ui::KeyNotification::code: {
        const auto& key = static_cast<const ui::KeyNotification&>(notification);
        switch (key.kind) {
        case ui::KeyKind::character:
            // Takes just the first character of the key's text and ignores an empty one.
            if (!key.text.isEmpty())
                m_editor->insertChar(key.text.c_str()[0]);
            saveDraft();
            break;
        case ui::KeyKind::backspace:
            m_editor->deleteBack();
            saveDraft();
            break;
        case ui::KeyKind::enter:
            send();
            break;
        case ui::KeyKind::caretLeft:
            // The 64-bit signed step yields -1 at caret 0, where unsigned arithmetic would wrap to
            // 4294967295.
            m_editor->setCaret(int64_t(caret()) - 1);
            break;
        case ui::KeyKind::caretRight:
            m_editor->setCaret(int64_t(caret()) + 1);
            break;
        default:
            break;
        }
        // Kinds from nextLanguage upwards leave the shift state as it is.
        if (key.kind < ui::KeyKind::nextLanguage)
            updateCapitals();
        m_keyboard->setHasText(caret() > 0);
        return;
    }
    case ChatListView::itemChosen:
        if (sender == m_list)
            messageAction();
        return;
    default:
        return;
    }
}

// Typing on a hardware keyboard opens the composer if it was closed. The base class has the first
// claim on the key.
bool TalkDialog::onKey(uint16_t key)
{
    if (ui::Dialog::onKey(key))
        return true;
    const os::Char c = os::Char(key);
    // Return (13), Tab (9) and Escape (27) are not text and stay unhandled here, as does a
    // character the keyboard does not accept.
    if (c == 13 || c == 9 || c == 27 || !m_keyboard->acceptsCharacter(c))
        return false;
    typeKey(ui::KeyKind::character, os::String(c));
    showComposer(true);
    return true;
}

// The key code sits in the high byte, and the low byte must not be zero. For example 0x2501 has
// code 37 and moves the caret left, while 0x2500 is not handled.
bool TalkDialog::handleCommand(uint16_t command)
{
    if (ui::Dialog::handleCommand(command))
        return true;
    const uint8_t code = uint8_t(command >> 8);
    if ((command & 0xFF) == 0)
        return false;
    if (code == backspaceKey) {
        // The back key deletes while there is text; with none it leaves the dialog.
        if (m_editor->text().isEmpty())
            return false;
        typeKey(ui::KeyKind::backspace, os::String());
        return true;
    }
    if (code == leftKey || code == rightKey) {
        typeKey(code == leftKey ? ui::KeyKind::caretLeft : ui::KeyKind::caretRight, os::String());
        return true;
    }
    return false;
}

void TalkDialog::beforeDispatch(ui::ControlEvent& event)
{
    // The editor's caret blinks while the focus is on the keyboard or the list.
    if (event.type == ui::ControlEvent::Blink) {
        m_editor->setCaretAlways(event.phase != 0);
        // Blink events end here and do not reach the base class.
        event.handled = 1;
        return;
    }
    ui::Dialog::beforeDispatch(event);
}

// Works on a copy of the current record. The failed flag is tested before the position, so a
// failed message with a position offers resending and does not open the place.
void TalkDialog::messageAction()
{
    FriendsDataRecord record;
    if (!m_model->currentRecord(record))
        return;
    if (record.flags & FriendsDataRecord::failed) {
        const int32_t answer =
            askYesNoDoNotAsk(translated(u"Delivery has failed. Do you want to send this message again?"),
                                 translated(u"Yes"), translated(u"No"), translated(u"Delete message"), 0);
        // Kept apart from the record because resend is given that record; the model's entry must
        // be found by the id it had before.
        const int32_t requestId = record.requestId;
        // Answer 0 resends and answer 2 deletes the message from the talk and the list; other
        // answers change nothing. If resend returns false, the list keeps the failed record.
        if (answer == 0) {
            if (m_talk.resend(requestId, record))
                m_model->replaceRecord(requestId, record);
        } else if (answer == 2) {
            m_talk.discard(requestId);
            m_model->removeRecord(requestId);
        }
        return;
    }
    if (!record.hasPosition || !m_pages)
        return;
    m_pages->showPlace(placeName(record.text), placeDescription(m_talk.displayName(), record.time, record.text),
                       record.position);
}

// The limit includes the dots: 50 characters stay as they are, 51 become the first 47 plus "...".
os::String TalkDialog::placeName(const os::String& text)
{
    if (text.length() <= placeNameLimit)
        return text;
    os::String name = text.substr(0, placeNameLimit - 3);
    name.append(os::String(u"..."));
    return name;
}

os::String TalkDialog::placeDescription(const os::String& sender, const os::DateTime& time, const os::String& text)
{
    const os::String when = time.toLocal().format(u"%d %B %Y - %H:%M:%S");
    // The message text is passed as an argument, so a "%" in it is not read as a format.
    return os::String::format(translatedPattern(u"Received from %ls at %ls:\n%ls").c_str(), sender, when, text);
}

// Merging does not order the rows, so resort follows before the jump to the newest one. The jump
// happens even if the user was reading older messages.
void TalkDialog::onMessages(Talk&, const std::vector<FriendsDataRecord>& records)
{
    m_model->mergeRecords(records);
    m_model->reportRead(records);
    m_model->resort();
    scrollToLast();
}

// A reset replaces the whole list and ends at the newest message. Without one, the page is merged
// in and the list is not scrolled, so the user keeps their place when older messages arrive.
void TalkDialog::onHistory(bool reset, const std::vector<FriendsDataRecord>& records)
{
    if (reset)
        m_model->clear();
    m_model->mergeRecords(records);
    m_model->reportRead(records);
    m_model->resort();
    if (reset)
        scrollToLast();
}

void TalkDialog::onHistoryFailed(const os::String&)
{
    m_model->setHistoryFailed();
}

void TalkDialog::onMessageStatus(int32_t requestId, const FriendsDataRecord& record)
{
    m_model->resort();
    m_model->replaceRecord(requestId, record);
}

// The name is used only when no talk with the key is found; an existing talk is opened without
// passing it on. The call returns once the modal dialog has closed.
void openTalkDialog(const screens::PageContext& context, const os::String& name, const TalkKey& key)
{
    TalkManager* manager = TalkManager::current();
    if (!manager)
        return;
    Talk* talk = manager->findTalk(key);
    if (!talk)
        talk = manager->findOrCreateTalk(key, name);
    if (!talk)
        return;
    TalkDialog dialog(context, manager, *talk, PlacePages::current());
    context.modal.runModal(dialog);
}

}
