#pragma once

#include "os/core/String.h"
#include "screens/PageContext.h"
#include "ui/screen/PopupDialog.h"

#include <cstdint>

namespace ui {
class CheckBox;
class GridLayout;
class TextInputField;
class Button;
}

namespace friends {

class FriendsService;

// The login popup of the friends service: the login and the password (masked, never
// stored), "Remember password", and the registration. Registration mode 1 opens the
// registration of a new account at once, 2 that of this device. The password field's
// text is overwritten when the popup goes.
class FriendsLoginDialog : public ui::PopupDialog {
public:
    static constexpr int32_t maximumLength = 43;
    static constexpr uint32_t fieldFont = 10;
    static constexpr uint32_t buttonFont = 42;
    static constexpr uint32_t inputKind = 5;

    // The registration runs through the context, which holds the settings the popup reads.
    FriendsLoginDialog(const screens::PageContext& context, const os::String& login, const os::String& password,
                       bool remember, int32_t registrationMode);
    ~FriendsLoginDialog() override;
    FriendsLoginDialog(const FriendsLoginDialog&) = delete;
    FriendsLoginDialog& operator=(const FriendsLoginDialog&) = delete;

    void onCreate() override;
    void onShown() override;
    void onNotify(ui::Control* sender, const ui::ControlNotification& notification) override;
    // Keeps the popup open with a message while the login or the password is empty.
    void accept() override;

    os::String loginText() const;
    os::String passwordText() const;
    bool rememberChecked() const;
    // Runs the registration (0 new account, 1 this device) and takes its login and password;
    // nothing without a service.
    void openRegistration(int32_t mode);
    void setService(FriendsService* service) { m_service = service; }

    ui::TextInputField* loginField() const { return m_loginField; }
    ui::TextInputField* passwordField() const { return m_passwordField; }
    ui::CheckBox* rememberBox() const { return m_rememberBox; }
    ui::Button* registerButton() const { return m_registerButton; }
    ui::Button* okButton() const { return m_okButton; }
    ui::Button* cancelButton() const { return m_cancelButton; }
    int32_t registrationMode() const { return m_registrationMode; }

private:
    void relayout();

    screens::PageContext m_context;
    os::String m_login;
    os::String m_password;
    bool m_remember;
    int32_t m_registrationMode;
    ui::TextInputField* m_loginField = nullptr;
    ui::TextInputField* m_passwordField = nullptr;
    ui::CheckBox* m_rememberBox = nullptr;
    ui::Button* m_registerButton = nullptr;
    ui::Button* m_okButton = nullptr;
    ui::Button* m_cancelButton = nullptr;
    ui::GridLayout* m_grid = nullptr;
    FriendsService* m_service = nullptr;
};

// Application message 46: shows the service's last error (offering the registration for
// modes 1 and 2) unless the service is online, then the login popup, and turns the
// service on (Ok) or off (Cancel), storing the account settings in one batch. The caller
// has closed any open popup.
void showFriendsLogin(const screens::PageContext& context, FriendsService& service, int32_t mode);

}
