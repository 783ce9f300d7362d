/*
 * Lets the user pick a contact, or the number just typed, with a keyboard and a result list. A
 * change of the pattern makes the panel search the store, hand the cursor to the list model and
 * refresh the list; the model then pulls entries from the cursor as rows are needed, and a contact
 * is read only when its row is painted or asked for. Choosing, confirming or going back sets the
 * chosen entry first and then closes the page with result 1 or 0.
 */
#include "screens/contacts/ContactsDialog.h"

#include "os/text/Translator.h"
#include "skin/text/ItemTexts.h"
#include "skin/text/TextLayout.h"
#include "ui/controls/ControlEvent.h"
#include "ui/controls/ValueNotification.h"
#include "ui/layout/GridLayout.h"
#include "ui/lists/ListView.h"
#include "ui/lists/MatchedLetters.h"
#include "ui/widgets/Button.h"

#include <algorithm>

namespace contacts {

namespace {

constexpr uint32_t nameFont = 46;
constexpr uint32_t phoneFont = 47;
constexpr int32_t contactRowGap = 3;

os::String contactsText(const char16_t* text) { return os::Translator::instance().translate(text); }

}

os::String phoneKindText(int32_t kind)
{
    static constexpr const char16_t* kinds[] = {u"(work)", u"(work 2)", u"(mobile)", u"(home)", u"(home 2)",
        u"(car 2)", u"(assistant 2)", u"(radio 2)"};
    // The bound follows the table's eight texts: 2 gives "(mobile)", while 8 or -1 gives an empty
    // string, which secondLine treats as no kind.
    if (kind < 0 || kind > 7)
        return os::String();
    return contactsText(kinds[kind]);
}

// The list model.

ContactsListModel::ContactsListModel(ImageCache& cache, ContactsStore* store)
    : ListModel(cache, false)
    , m_store(store)
{
}

ContactsListModel::~ContactsListModel() = default;

os::String ContactsListModel::secondLine(const ContactInfo& contact)
{
    // The kind counts only when its presence bit is set; otherwise the line is the phone alone,
    // without a trailing space.
    const os::String kind =
        (contact.presentFields & ContactInfo::PhoneKind) ? phoneKindText(contact.phoneKind) : os::String();
    if (kind.isEmpty())
        return os::String::format(u"%ls", contact.phone.c_str());
    return os::String::format(u"%ls %ls", contact.phone.c_str(), kind.c_str());
}

void ContactsListModel::setSource(os::OwnedPtr<ContactCursor> cursor)
{
    // The rows point at entries delivered by the old cursor, so they are dropped together with it.
    m_rows.clear();
    m_cursor = std::move(cursor);
    // The argument is an index, not a count: with three rows per screen the larger value is 5, and
    // up to six rows are fetched.
    fetchUpTo(std::max(rowsPerScreen(), firstRows));
}

bool ContactsListModel::fetchUpTo(int32_t index)
{
    if (index < 0)
        return false;
    // Continues from the rows already held, so a row is taken from the cursor once. The entry is
    // stored before next() moves on, and a null entry ends the results.
    while (m_cursor && int32_t(m_rows.size()) <= index) {
        ContactRef* r = m_cursor->current();
        if (!r)
            break;
        m_rows.push_back(r);
        m_cursor->next();
    }
    return m_cursor && size_t(index) < m_rows.size();
}

ContactRef* ContactsListModel::itemAt(int32_t index)
{
    return fetchUpTo(index) ? m_rows[size_t(index)] : nullptr;
}

void ContactsListModel::paintRowContent(os::Canvas* canvas, gfx::Rect& rect, bool measureOnly)
{
    if (measureOnly || !canvas) {
        // Added in 64 bits and capped, because minY plus the height could overflow a 32-bit
        // coordinate.
        rect.maxY = int32_t(std::min<int64_t>(int64_t(rect.minY) + contentHeight(), INT32_MAX));
        return;
    }
    ContactRef* entry = itemAt(currentRow());
    if (!entry || !m_store)
        return;
    const ContactInfo& contact = m_store->contactAt(*entry);
    const os::String name = composeContactName(contact);
    const os::String phone = secondLine(contact);
    // The typed letters may lie in the name or in the number: both lines mark what they hold.
    TextLayout plain;
    ui::MatchedLetters matched(m_pattern);
    ItemTexts texts;
    texts.title = name.c_str();
    texts.titleFont = styleFont(nameFont);
    texts.titlePainter = &matched.layout(plain);
    texts.detail = phone.c_str();
    texts.detailFont = styleFont(phoneFont);
    texts.detailPainter = &matched.layout(plain);
    drawRowText(*canvas, rect, texts, false, contactRowGap);
}

// The search panel.

ContactsSearchPanel::ContactsSearchPanel(
    ui::Control* parent, ImageCache& cache, ContactsListModel* model, ContactsStore* store)
    : ui::SearchPanel(parent, cache, model, 0, false, false, false)
    , m_contacts(model)
    , m_store(store)
{
}

const SearchResultInfo* ContactsSearchPanel::computeResults()
{
    // The search appends its letters and fragments, so it must start from an empty result or those
    // of the previous pattern would remain.
    m_info = SearchResultInfo();
    os::OwnedPtr<ContactCursor> cursor;
    if (m_store)
        cursor = m_store->search(m_pattern, m_info);
    // The model gets its new rows and pattern before the list is told to append and reset, since
    // the list reads both from the model. A null cursor gives an empty list.
    m_contacts->setSource(std::move(cursor));
    m_contacts->setPattern(m_pattern);
    m_list->appendNewItems();
    resetList();
    showResultText(m_pattern, &m_info);
    // A closed store offers no letters: every key stays usable for a number.
    return m_store && m_store->isOpen() ? &m_info : nullptr;
}

void ContactsSearchPanel::setTypedText(const os::String& text)
{
    m_pattern.assign(text);
    onPatternChanged(nullptr);
}

// The page.

ContactsDialog::ContactsDialog(ContactsStore* store, const os::String& initialText)
    : SearchResultsPage(contactsText(u"Contacts"), 0)
    , m_store(store)
    , m_use(store ? store->pool() : m_ownPool)
{
    auto* grid = new ui::GridLayout(client(), 0, 0, ui::Align::FillBoth);
    m_model = new ContactsListModel(cache(), store);
    m_panel = new ContactsSearchPanel(nullptr, cache(), m_model, store);
    ui::GridLayout::addChild(grid, m_panel, 0, 0, 1, 1, true);
    createClientArea(false, false);
    m_cancelButton = addBackOrCancelButton(false);
    m_okButton = addMapOrOkButton(false);
    // The position advances only for a control that exists, so a missing button leaves no gap in
    // the focus order.
    int32_t position = 0;
    for (ui::Control* control : {static_cast<ui::Control*>(m_panel->list()), static_cast<ui::Control*>(m_cancelButton),
             static_cast<ui::Control*>(m_okButton)})
        if (control)
            registerFocusable(control, position++);
    // Both branches run onPatternChanged once, so the page starts with a search even when nothing
    // was typed.
    if (!initialText.isEmpty())
        m_panel->setTypedText(initialText);
    else
        m_panel->onPatternChanged(nullptr);
    setFocus(m_panel->list());
}

ContactsDialog::~ContactsDialog() = default;

ui::ListView* ContactsDialog::activeList() { return m_panel->list(); }

const ContactInfo& ContactsDialog::chosenContact()
{
    if (!m_chosen)
        return m_empty;
    // An entry made from a typed number carries its own contact and is returned here, without
    // asking the store; its number 0 does not refer to a stored record.
    if (m_chosen->loaded && m_chosen->contact)
        return *m_chosen->contact;
    return m_store ? m_store->contactAt(*m_chosen) : m_empty;
}

void ContactsDialog::finish(int32_t result)
{
    setDialogResult(result);
    close(0);
}

void ContactsDialog::onBack()
{
    // Cleared before closing, so chosen() reports a cancelled page and chosenContact() falls back
    // to the empty contact.
    m_chosen = nullptr;
    finish(0);
}

void ContactsDialog::choose(int32_t row)
{
    // The keyboard page is left even when the row turns out to be outside the list and nothing is
    // chosen.
    if (m_panel->isKeyboardPageShown())
        m_panel->showList(false);
    if (row < 0 || row >= m_model->itemCount())
        return;
    if (ContactRef* entry = m_model->itemAt(row)) {
        m_chosen = entry;
        finish(1);
    }
}

void ContactsDialog::confirm()
{
    // A row that can be fetched wins over the typed text; the selected index may be negative, for
    // which itemAt gives null.
    m_chosen = m_model->itemAt(m_model->selectedIndex());
    if (!m_chosen) {
        // The typed number, a blank for a position that accepts nothing.
        ContactRefPool& pool = m_store ? m_store->pool() : m_ownPool;
        m_chosen = pool.take(0);
        m_chosen->contact.reset(new ContactInfo);
        m_chosen->contact->phone = m_panel->pattern().firstLetters();
        if (!m_chosen->contact->phone.isEmpty())
            m_chosen->contact->presentFields = ContactInfo::Phone;
        // Marks the entry as complete: otherwise contactAt would read record 0 of the store in
        // place of the typed number.
        m_chosen->loaded = true;
    }
    finish(1);
}

void ContactsDialog::onNotify(ui::Control* sender, const ui::ControlNotification& notification)
{
    SearchResultsPage::onNotify(sender, notification);
    if (!sender)
        return;
    if (notification.code == ui::ControlNotification::clicked) {
        if (sender == m_cancelButton)
            onBack();
        else if (sender == m_okButton)
            confirm();
        return;
    }
    if (sender == m_panel->list() && notification.code == ui::ListView::itemChosen) {
        // The row comes from the notification when it carries a value, else from the model's
        // selection.
        const auto* chosen = dynamic_cast<const ui::ValueNotification*>(&notification);
        choose(chosen ? chosen->value : m_model->selectedIndex());
    }
}

}
