/*
 * Runs the talk list page in two modes, browse and select, over one shared model and search panel.
 * The constructor builds these and the buttons; after that, clicks and row choices arrive in
 * onNotify, commands in onMenuCommand and the manager's change message in onMessage. Changes to
 * the talks go through afterChange or deleteRow, which rebuild the model's rows before they
 * refresh the panel and the buttons. The free functions at the end run the dialog modally, and
 * select mode reads the chosen talk from the model once the dialog has ended with result 1.
 */
#include "screens/talks/TalkListDialog.h"

#include "map/MapTypes.h"
#include "os/text/Translator.h"
#include "screens/contacts/ContactsDialog.h"
#include "screens/contacts/ContactsStore.h"
#include "screens/talks/TalkDialog.h"
#include "screens/talks/TalkListModel.h"
#include "services/talks/Talk.h"
#include "services/talks/TalkManager.h"
#include "skin/images/ImageNameRegistry.h"
#include "ui/MessageBox.h"
#include "ui/controls/ControlEvent.h"
#include "ui/layout/GridLayout.h"
#include "ui/lists/ListView.h"
#include "ui/menus/PopupMenu.h"
#include "ui/screen/CommandButton.h"
#include "ui/widgets/Button.h"

#include <vector>

namespace talks {

namespace {

os::String talkListText(const char16_t* text) { return os::Translator::instance().translate(text); }

}

// The dialog passes itself in while it is still being built, so only the reference is kept here
// and nothing may be called on it yet.
TalkRowPainter::TalkRowPainter(TalkListDialog& dialog, ImageCache& cache)
    : ui::EditableRowPainter(cache, false)
    , m_dialog(dialog)
{
}

bool TalkRowPainter::onDelete(int32_t row) { return m_dialog.deleteRow(row); }

// The model goes in twice because it is both the list's model and the filter for the typed
// pattern. It is dereferenced, so it must not be null.
TalkSearchPanel::TalkSearchPanel(ui::Control* parent, ImageCache& cache, TalkListModel* model)
    : ui::ListSearchPanel(parent, cache, model, *model)
{
}

// Both callers, afterChange and deleteRow, have the model rebuilt before they come here. The
// result info is computed first because the allowed characters and the result text are both set
// from it.
void TalkSearchPanel::refresh()
{
    const SearchResultInfo* info = computeResults();
    applyAllowedCharacters(info, false);
    showResultText(m_pattern, info);
    m_list->appendNewItems();
    updateCounter();
}

TalkListDialog::TalkListDialog(const screens::PageContext& context, const TalkListServices& services,
                               bool selectMode)
    : SearchResultsPage(talkListText(u"Kestrun talks"), 0)
    , m_context(context)
    , m_services(services)
    , m_selectMode(selectMode)
    , m_painter(*this, cache())
{
    auto* grid = new ui::GridLayout(client(), 0, 0, ui::Align::FillBoth);
    // The manager is dereferenced here and must not be null; showTalkList and selectTalk return
    // early without one.
    m_model = new TalkListModel(*m_services.manager, m_services.service, m_services.store, cache());
    m_model->setRowPainter(&m_painter);
    m_panel = new TalkSearchPanel(nullptr, cache(), m_model);
    m_panel->list()->setPainter(&m_painter);
    ui::GridLayout::addChild(grid, m_panel, 0, 0, 1, 1, true);
    createClientArea(false, false);
    m_createButton = addSoftButton(talkListText(u"Create new talk"), namedImage(NamedImage::bm_friends_new_talk),
        namedImage(NamedImage::bm_friends_new_talk_p), nullptr, createCommand);
    m_backButton = addBackOrCancelButton(true);
    // Ok exists only in select mode and Edit only in browse mode. The pointer of the absent button
    // stays null, so code that touches either one has to test it.
    if (m_selectMode) {
        m_panel->list()->setShowFocusMark(true);
        m_okButton = addMapOrOkButton(false);
    } else {
        m_editButton = addMapOrOkButton(true);
        // Gives the new button its first caption, so it has to come after m_editButton is set.
        setEditMode(false);
    }
    int32_t position = 0;
    // A null button is skipped before the position advances, so the order has no gaps: Ok 0, Back
    // 1, Create 2 in select mode, and Back 0, Edit 1, Create 2 in browse mode.
    for (ui::Control* control : {static_cast<ui::Control*>(m_okButton), static_cast<ui::Control*>(m_backButton),
             static_cast<ui::Control*>(m_editButton), static_cast<ui::Control*>(m_createButton)})
        if (control)
            registerFocusable(control, position++);
    setFocus(m_okButton ? static_cast<ui::Control*>(m_okButton) : m_backButton);
    m_panel->showList(false);
    updateButtons();
}

TalkListDialog::~TalkListDialog()
{
    // The painter goes before the list and the model that call it.
    m_panel->list()->setPainter(nullptr);
    m_model->setRowPainter(nullptr);
}

ui::ListView* TalkListDialog::activeList() { return m_panel->list(); }

void TalkListDialog::finish(int32_t result)
{
    // The result is 1 for an accepted row and 0 for going back; selectTalk returns a talk only for
    // 1.
    setDialogResult(result);
    close(0);
}

void TalkListDialog::onBack() { finish(0); }

void TalkListDialog::accept() { finish(1); }

void TalkListDialog::runModal(::Window& window) { m_context.modal.runModal(window); }

void TalkListDialog::updateButtons()
{
    const bool empty = m_model->itemCount() == 0;
    if (m_okButton)
        m_okButton->setDisabled(empty);
    if (m_editButton)
        m_editButton->setDisabled(empty);
}

void TalkListDialog::setEditMode(bool on)
{
    if (on)
        m_panel->showList(false);
    // The old mode is read before the painter takes the new one. Layout runs only on a real
    // change, while the caption is set on each call, which the constructor relies on.
    const bool changed = m_painter.isEditMode() != on;
    m_painter.setEditMode(on);
    if (m_editButton)
        m_editButton->setCaption(talkListText(on ? u"Done" : u"Edit"));
    if (changed)
        if (ui::Control* top = root())
            top->layout();
}

void TalkListDialog::afterChange()
{
    // The refresh starts the list over at its first row: the talk the user stood on is
    // found again among the new rows, so that a talk arriving above it does not take its
    // place. Only the address is compared: the talk may be gone from the manager by now.
    const TalkRow* before = m_model->row(m_model->selectedIndex());
    // The talk's address is copied out now because rebuild clears the rows, after which the row
    // pointer dangles.
    const Talk* current = before ? before->talk : nullptr;
    m_model->rebuild();
    m_panel->refresh();
    // The model's own rebuild restores only a talk whose row is available; this search also finds
    // an unavailable one. If a new unread talk lands on top, a talk that stood at row 2 is found
    // and selected at row 3. A talk that was removed or filtered out matches nothing.
    for (int32_t i = 0; current && i < m_model->itemCount(); ++i)
        if (m_model->row(i)->talk == current) {
            m_model->setSelectedIndex(i);
            m_panel->list()->scrollToCurrent();
            break;
        }
    updateButtons();
}

bool TalkListDialog::deleteRow(int32_t row)
{
    m_model->deleteTalkAt(row);
    // Edit mode ends with the last row: updateButtons is about to disable the Edit button, which
    // is also the one that would end the mode.
    if (m_model->itemCount() == 0)
        setEditMode(false);
    m_panel->refresh();
    updateButtons();
    return true;
}

void TalkListDialog::openTalk(Talk& talk)
{
    if (m_services.openTalk) {
        m_services.openTalk(talk);
    } else {
        TalkDialog dialog(m_context, m_services.manager, talk, PlacePages::current());
        runModal(dialog);
    }
    // New messages change the order and the counters.
    afterChange();
    // afterChange scrolls only when it finds the earlier talk again; this also brings the current
    // row into view when it does not.
    m_panel->list()->scrollToCurrent();
}

void TalkListDialog::createTalk()
{
    // The number of transports that can send decides the path: none shows a message, one is used
    // at once, and two bring up the menu.
    std::vector<uint16_t> transports;
    if (m_services.manager->canSend(TalkKey::textMessage))
        transports.push_back(smsCommand);
    if (m_services.manager->canSend(TalkKey::friendsService))
        transports.push_back(friendsCommand);
    if (transports.empty()) {
        const os::String text = talkListText(u"No message transport available right now!");
        if (m_services.showMessage)
            m_services.showMessage(text);
        else
            ::showMessageText(text);
        return;
    }
    // With only text messages available the vector is {1}, and onTransportChosen(1) leads straight
    // to the contact picker.
    if (transports.size() == 1) {
        onTransportChosen(transports[0]);
        return;
    }
    ui::PopupMenu menu(*this, talkListText(u"Select action"), 0, false);
    menu.addItem(talkListText(u"Create SMS talk"), namedImage(NamedImage::pm_friends_new_talk_sms),
        namedImage(NamedImage::pm_friends_new_talk_sms_p), namedImage(NamedImage::none), smsCommand, false);
    menu.addItem(talkListText(u"Create Kestrun.Friends talk"), namedImage(NamedImage::pm_friends_new_talk_friends),
        namedImage(NamedImage::pm_friends_new_talk_friends_p), namedImage(NamedImage::none), friendsCommand, false);
    runModal(menu);
}

void TalkListDialog::onMenuCommand(uint16_t command, uint8_t& close)
{
    close = 1;
    // createCommand belongs to the soft button; the other commands come from the menu in
    // createTalk. An unknown one creates no talk and ends in a plain refresh of the list.
    if (command == createCommand)
        createTalk();
    else
        onTransportChosen(command);
}

void TalkListDialog::onTransportChosen(uint16_t command)
{
    Talk* talk = nullptr;
    if (command == smsCommand)
        talk = createSmsTalk();
    else if (command == friendsCommand)
        talk = createFriendsTalk();
    // There is no talk when a picker was left without a choice, the contact has no phone number or
    // no friend picker was supplied.
    if (!talk) {
        afterChange();
        return;
    }
    if (!m_selectMode) {
        openTalk(*talk);
        return;
    }
    // selectTalk returns the talk of the selected row, not this pointer. The rows are therefore
    // rebuilt to take in a newly created talk, and its row is selected before the dialog ends.
    afterChange();
    for (int32_t i = 0; i < m_model->itemCount(); ++i) {
        if (m_model->row(i)->talk == talk)
            m_model->setSelectedIndex(i);
    }
    finish(1);
}

Talk* TalkListDialog::createSmsTalk()
{
    contacts::ContactsDialog picker(m_services.store, os::String());
    runModal(picker);
    if (picker.dialogResult() != 1)
        return nullptr;
    // The pool's entries go with the page: the contact is copied first.
    const ContactInfo contact = picker.chosenContact();
    // The talk's key is made from the phone number, so a contact without one cannot have a text
    // message talk.
    if (contact.phone.isEmpty())
        return nullptr;
    return m_services.manager->findOrCreateTalk(TalkKey::ofPhone(contact.phone), contacts::composeContactName(contact));
}

Talk* TalkListDialog::createFriendsTalk()
{
    os::String name;
    uint32_t userId = 0;
    // The name and the id are used only when the picker returns true.
    if (!m_services.pickFriend || !m_services.pickFriend(name, userId))
        return nullptr;
    return m_services.manager->findOrCreateTalk(TalkKey::ofFriend(userId), name);
}

void TalkListDialog::onNotify(ui::Control* sender, const ui::ControlNotification& notification)
{
    SearchResultsPage::onNotify(sender, notification);
    // A null sender must stop here: it would compare equal to whichever of Ok and Edit does not
    // exist in this mode.
    if (!sender)
        return;
    if (notification.code == ui::ControlNotification::clicked) {
        if (sender == m_okButton)
            accept();
        else if (sender == m_backButton)
            onBack();
        else if (sender == m_editButton)
            setEditMode(!m_painter.isEditMode());
        return;
    }
    if (sender != m_panel->list() || notification.code != ui::ListView::itemChosen)
        return;
    if (m_selectMode) {
        accept();
        return;
    }
    const TalkRow* row = m_model->row(m_model->selectedIndex());
    // A friends talk stays listed while its service is offline, but choosing it in browse mode
    // does nothing.
    if (!row || !row->available)
        return;
    if (Talk* talk = m_services.manager->findTalk(row->talk->key()))
        openTalk(*talk);
}

bool TalkListDialog::onMessage(int32_t id, uintptr_t payload)
{
    if (id == TalkManagerHost::talksChanged)
        afterChange();
    return SearchResultsPage::onMessage(id, payload);
}

void TalkListDialog::onDeactivate()
{
    m_services.manager->clearNotifications();
    SearchResultsPage::onDeactivate();
}

void showTalkList(const screens::PageContext& context, const TalkListServices& services)
{
    if (!services.manager)
        return;
    TalkListDialog dialog(context, services, false);
    context.modal.runModal(dialog);
}

Talk* selectTalk(const screens::PageContext& context, const TalkListServices& services)
{
    if (!services.manager)
        return nullptr;
    TalkListDialog dialog(context, services, true);
    context.modal.runModal(dialog);
    // The model is reached through the dialog, so the talk is read while the dialog still exists.
    // The pointer itself comes from the manager and does not depend on the dialog.
    return dialog.dialogResult() == 1 ? dialog.model().currentTalk() : nullptr;
}

}
