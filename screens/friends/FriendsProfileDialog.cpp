/*
 * Edits the user's own profile on a copy and sends the whole copy back when accepted. The rows
 * table drives the work: the constructor builds one labelled field per entry, fillRows() puts the
 * loaded values in, and accept() checks the input, clears the entries and writes them again from
 * the fields. Sex, birth date and ICQ take their own paths, while the other rows are plain text.
 * Save arrives through onNotify() and ends in the same accept(). Two helpers at the end run this
 * dialog and the devices page of the own account.
 */
#include "screens/friends/FriendsProfileDialog.h"

#include "os/text/DateTime.h"
#include "os/text/Translator.h"
#include "screens/friends/DevicesPage.h"
#include "services/friends/FriendsService.h"
#include "services/friends/OwnAccount.h"
#include "skin/images/ImageNameRegistry.h"
#include "ui/MessageBox.h"
#include "ui/controls/ControlEvent.h"
#include "ui/forms/ComboBox.h"
#include "ui/forms/LabeledEdit.h"
#include "ui/forms/TextInputField.h"
#include "ui/lists/ScrollView.h"
#include "ui/screen/CommandButton.h"
#include "ui/widgets/Label.h"

#include <algorithm>

namespace friends {

namespace {

constexpr int32_t sexChoice = -1;
constexpr int32_t dateChoice = -2;
// The font of the labelled fields.
constexpr uint32_t fieldFont = 43;
constexpr uint32_t maxFieldLength = 43;
constexpr uint16_t saveCommand = 0xFFFF;

os::String profileText(const char16_t* text)
{
    return os::Translator::instance().translate(text);
}

}  // namespace

// The order here is the order on screen, and m_rows[i] belongs to rows[i]. The first number is the
// profile entry, which does not follow the row order: counted from 0, "Phone" is row 7 but entry
// 10. Entries must not repeat, as row() returns the first match.
const FriendsProfileDialog::Row FriendsProfileDialog::rows[rowCount] = {
    {u"Nick", 0, 0},          {u"Sex", 5, sexChoice},         {u"Birthdate", 18, dateChoice},
    {u"Country", 1, 0},       {u"City", 2, 0},                {u"Occupation", 6, 0},
    {u"Education", 7, 0},     {u"Phone", 10, 3},              {u"ICQ", 8, 2},
    {u"Skype", 9, 0},         {u"Www", 11, 0},                {u"Twitter", 12, 0},
    {u"LiveInternet", 13, 0}, {u"LiveJournal", 14, 0},        {u"Vkontakte", 15, 0},
    {u"Odnoklassniki", 16, 0}, {u"Facebook", 17, 0},          {u"Google", 19, 0},
    {u"Mailru", 20, 0},       {u"Yandex", 21, 0},             {u"WindowsLive", 22, 0},
};

FriendsProfileDialog::FriendsProfileDialog(FriendsService& service)
    : SoftKeyDialog(profileText(u"Profile"), true, true, false)
    , m_service(service)
{
    m_service.ownAccount().profile(m_fields);
    auto* view = new ui::ScrollView(client(), ui::ScrollViewContext{cache(), nullptr, nullptr, true}, true, false);
    view->setAlignment(ui::Align::FillBoth);
    auto* column = new ui::ScrollColumn(view, true);
    int32_t captionWidth = 0;
    for (uint32_t i = 0; i < rowCount; ++i) {
        const Row& row = rows[i];
        const os::String caption = profileText(row.caption);
        ui::LabeledEdit* edit = nullptr;
        if (row.inputKind == sexChoice) {
            edit = ui::LabeledEdit::createComboBox(nullptr, cache(), caption, nullptr, nullptr);
            // m_sexBox and m_birthdate get set only because the table holds a row of each kind;
            // fillRows() and accept() use both without a null check.
            m_sexBox = static_cast<ui::ComboBox*>(edit->field());
            m_sexBox->addItem(profileText(u"Male"), 1);
            m_sexBox->addItem(profileText(u"Female"), 0);
            // A profile without entry 5 has no sex chosen.
            m_sexBox->setSelectedIndex(-1);
        } else if (row.inputKind == dateChoice) {
            m_birthdate = new ui::DateField(nullptr, cache(), caption, fieldFont,
                                            &namedImage(NamedImage::np_labeled_editbox), true);
            edit = new ui::LabeledEdit(nullptr, cache(), caption, m_birthdate);
        } else {
            edit = ui::LabeledEdit::createInputField(nullptr, cache(), caption, 1, row.inputKind);
            static_cast<ui::TextEdit*>(edit->field())->setMaximumLength(maxFieldLength);
        }
        edit->setAlignment(ui::Align::FillWidth);
        m_rows[i] = edit;
        ui::Control::addChild(column, edit);
        if (edit->label())
            captionWidth = std::max(captionWidth, edit->label()->width());
    }
    // The widest caption sets the label width for all rows, so widths of 40, 95 and 60 all become
    // 95 and the fields line up. This takes a second pass, once every caption is known.
    for (ui::LabeledEdit* edit : m_rows)
        edit->setLabelWidth(captionWidth);
    createClientArea(true, false);
    m_saveButton = addSoftButton(profileText(u"Save"), namedImage(NamedImage::bm_friends_save_profile),
                                 namedImage(NamedImage::bm_friends_save_profile_p), nullptr, saveCommand);
    fillRows();
}

FriendsProfileDialog::~FriendsProfileDialog() = default;

ui::LabeledEdit* FriendsProfileDialog::row(uint32_t field) const
{
    for (uint32_t i = 0; i < rowCount; ++i)
        if (rows[i].field == field)
            return m_rows[i];
    return nullptr;
}

// Null for the sex row, whose field is a combo box and must not be cast to a text field; also null
// for an entry without a row.
ui::TextEdit* FriendsProfileDialog::textField(uint32_t field) const
{
    if (field == sexField)
        return nullptr;
    ui::LabeledEdit* edit = row(field);
    return edit ? static_cast<ui::TextEdit*>(edit->field()) : nullptr;
}

void FriendsProfileDialog::fillRows()
{
    for (const Row& row : rows) {
        const ProfileField& value = m_fields.field(row.field);
        // An entry that is not set leaves its row empty, or the sex box without a choice.
        if (!value.isSet)
            continue;
        if (row.field == sexField) {
            m_sexBox->selectByValue(value.flag ? 1 : 0);
        } else if (row.field == birthField) {
            const os::DateTime date(int64_t(value.number));
            m_birthdate->setDate(date.day, date.month, date.year);
        } else if (row.field == icqField) {
            textField(row.field)->setText(os::String::format(u"%d", value.number));
        } else {
            textField(row.field)->setText(value.text);
        }
    }
}

bool FriendsProfileDialog::readIcq(const os::String& text, int32_t& number)
{
    bool failed = false;
    number = text.toInt(&failed);
    // 999999999 passes and 1000000000 does not; text that toInt() reports as failed is refused
    // whatever number it left.
    return !failed && number < 1000000000;
}

void FriendsProfileDialog::accept()
{
    // Both checks come before m_fields is changed, so refused input leaves the copy as it was and
    // the dialog open.
    const os::String nick = textField(0)->text();
    if (nick.isEmpty()) {
        showMessageText(profileText(u"Enter your nick name!"));
        return;
    }
    const os::String icqText = textField(icqField)->text();
    int32_t icq = 0;
    // An empty ICQ text is allowed and leaves the entry unset.
    if (!icqText.isEmpty() && !readIcq(icqText, icq)) {
        showMessageText(profileText(u"Icq incorrect!"));
        return;
    }
    // Everything the rows show is written anew; the avatar (3) and entry 4 stay as loaded.
    for (const Row& row : rows)
        if (row.field != 0)
            m_fields.clear(row.field);
    m_fields.setText(0, nick);
    // With nothing chosen the entry stays cleared. Male is value 1 and stored as true, matching
    // fillRows().
    if (m_sexBox->selectedIndex() >= 0)
        m_fields.setFlag(sexField, m_sexBox->selectedValue() == 1);
    if (!m_birthdate->text().isEmpty()) {
        // The parts go in as year, month, day, while setDate() in fillRows() takes day, month,
        // year.
        const os::DateTime date(m_birthdate->year(), m_birthdate->month(), m_birthdate->day(), 0, 0, 0, 0, true);
        m_fields.setNumber(birthField, int32_t(date.fieldsToTimeT()));
    }
    for (const Row& row : rows) {
        if (row.field == 0 || row.field == sexField || row.field == birthField)
            continue;
        const os::String text = textField(row.field)->text();
        // An emptied field is skipped, and since its entry was cleared above, the old value
        // disappears from the profile.
        if (text.isEmpty())
            continue;
        if (row.field == icqField)
            m_fields.setNumber(icqField, icq);
        else
            m_fields.setText(row.field, text);
    }
    m_service.ownAccount().updateProfile(m_fields);
    SoftKeyDialog::accept();
}

void FriendsProfileDialog::onNotify(ui::Control* sender, const ui::ControlNotification& notification)
{
    SoftKeyDialog::onNotify(sender, notification);
    if (notification.code == 1 && sender && sender == m_saveButton)
        accept();
}

void showFriendsProfile(const screens::PageContext& context, FriendsService& service)
{
    FriendsProfileDialog dialog(service);
    context.modal.runModal(dialog);
}

void showOwnDevices(const screens::PageContext& context, FriendsService& service, const PositionFilter* filter)
{
    ProfileFieldTable profile;
    service.ownAccount().profile(profile);
    // The nick, entry 0, goes in as the name; the null at the end leaves the page without an
    // openPosition callback.
    DevicesPage page(service, service.ownAccount().userId(), profile.field(0).text, true, filter, nullptr);
    context.modal.runModal(page);
}

}  // namespace friends
