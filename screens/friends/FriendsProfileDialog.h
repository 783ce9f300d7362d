#pragma once

#include "screens/PageContext.h"
#include "services/friends/FriendsRecords.h"
#include "ui/screen/SoftKeyDialog.h"

#include <cstdint>

class PositionFilter;
class Window;

namespace ui {
class CommandButton;
class ComboBox;
class DateField;
class LabeledEdit;
class TextEdit;
}

namespace friends {

class FriendsService;

// The own profile the friends service publishes: the nick, sex, birth date, home,
// occupation and the contact and network names, edited on a copy of the own account's
// profile and handed back whole on Ok or Save (entries 3 and 4 untouched); the nick must not
// be empty and the ICQ number must read as a decimal below 1,000,000,000.
class FriendsProfileDialog : public ui::SoftKeyDialog {
public:
    // The rows: caption, profile entry, input kind (-1: the sex choice, -2: the date).
    struct Row {
        const char16_t* caption;
        uint32_t field;
        int32_t inputKind;
    };
    static constexpr uint32_t rowCount = 21;
    static const Row rows[rowCount];
    static constexpr uint32_t sexField = 5;
    static constexpr uint32_t birthField = 18;
    static constexpr uint32_t icqField = 8;

    explicit FriendsProfileDialog(FriendsService& service);
    ~FriendsProfileDialog() override;

    void onNotify(ui::Control* sender, const ui::ControlNotification& notification) override;
    void accept() override;

    // The row of a profile entry, null for entries without one (3 and 4).
    ui::LabeledEdit* row(uint32_t field) const;
    // The text field of a text row, the choice box and the date field.
    ui::TextEdit* textField(uint32_t field) const;
    ui::ComboBox* sexBox() const { return m_sexBox; }
    ui::DateField* birthdateField() const { return m_birthdate; }
    ui::CommandButton* saveButton() const { return m_saveButton; }
    const ProfileFieldTable& fields() const { return m_fields; }

    // The ICQ text as the number it stands for: false when it does not read as one signed
    // decimal or is 1,000,000,000 or more.
    static bool readIcq(const os::String& text, int32_t& number);

private:
    void fillRows();

    FriendsService& m_service;
    ProfileFieldTable m_fields;
    ui::LabeledEdit* m_rows[rowCount] = {};
    ui::ComboBox* m_sexBox = nullptr;
    ui::DateField* m_birthdate = nullptr;
    ui::CommandButton* m_saveButton = nullptr;
};

// The own profile dialog, run through the context's modal run.
void showFriendsProfile(const screens::PageContext& context, FriendsService& service);
// The devices page of the own account ("Your devices").
void showOwnDevices(const screens::PageContext& context, FriendsService& service, const PositionFilter* filter);

}  // namespace friends
