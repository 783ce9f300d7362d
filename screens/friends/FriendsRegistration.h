#pragma once

#include "screens/PageContext.h"
#include "services/friends/FriendsService.h"
#include "ui/screen/SoftKeyDialog.h"

#include "os/core/String.h"

#include <cstdint>

namespace ui {
class CommandButton;
class GroupBox;
class LabeledEdit;
class TextEdit;
}

namespace friends {

// Registers this device with the friends service, with a new account (mode 0) or on an
// account that exists (any other mode): the entries are checked, one request is sent, and
// the dialog waits (controls disabled, Cancel and back ignored) until the service answers
// or the request times out (code 255); the code becomes a message. Code 0 clears
// FriendsShowRegisterButton and closes with result 1. The password and verify texts are
// overwritten when the dialog goes.
class FriendsRegistrationDialog : public ui::SoftKeyDialog, public FriendsServiceListener {
public:
    static constexpr int32_t maximumLength = 43;
    static constexpr uint32_t choiceChanged = 9;
    // The symbols a login must not hold.
    static constexpr const char16_t* restrictedSymbols = u"@";
    // The service's web site, named in the device-already-registered text.
    static constexpr const char16_t* serviceSite = u"https://friends.kestrun.net";

    // A registration that succeeds clears FriendsShowRegisterButton in the context's settings.
    FriendsRegistrationDialog(const screens::PageContext& context, FriendsService& service, const os::String& login,
                              int32_t mode);
    ~FriendsRegistrationDialog() override;
    FriendsRegistrationDialog(const FriendsRegistrationDialog&) = delete;
    FriendsRegistrationDialog& operator=(const FriendsRegistrationDialog&) = delete;

    void onNotify(ui::Control* sender, const ui::ControlNotification& notification) override;
    void accept() override;
    void cancel() override;
    void back() override;
    void registrationResult(uint8_t code) override;

    os::String loginText() const;
    os::String passwordText() const;
    bool isBusy() const { return m_busy != 0; }
    // Whether "Register new account" is chosen.
    bool newAccountChosen() const;
    // Chooses "Register new account" (0) or "Register new device" (1), as a tap would.
    void choose(int32_t item);

    ui::TextEdit* loginEdit() const { return field(m_loginEdit); }
    ui::TextEdit* passwordEdit() const { return field(m_passwordEdit); }
    ui::TextEdit* verifyEdit() const { return field(m_verifyEdit); }
    ui::TextEdit* deviceEdit() const { return field(m_deviceEdit); }
    ui::LabeledEdit* verifyRow() const { return m_verifyEdit; }
    ui::GroupBox* modeChoice() const { return m_modeChoice; }
    ui::CommandButton* registerButton() const { return m_registerButton; }

    // The text shown for a failed registration's code in the mode; empty for code 0.
    static os::String failureText(uint8_t code, bool newAccount);

private:
    static ui::TextEdit* field(ui::LabeledEdit* row);
    void updateVerify();
    void setWaiting(bool waiting);

    Settings& m_settings;
    FriendsService& m_service;
    uint8_t m_busy = 0;
    ui::LabeledEdit* m_loginEdit = nullptr;
    ui::LabeledEdit* m_passwordEdit = nullptr;
    ui::LabeledEdit* m_verifyEdit = nullptr;
    ui::LabeledEdit* m_deviceEdit = nullptr;
    ui::GroupBox* m_modeChoice = nullptr;
    ui::CommandButton* m_registerButton = nullptr;
};

// Runs the registration dialog modally on the login (and mode) given; the login and the
// password rows' texts are copied out whatever the result. True when registered.
bool runFriendsRegistration(const screens::PageContext& context, FriendsService& service, os::String& login,
                            os::String& password, int32_t mode);

}
