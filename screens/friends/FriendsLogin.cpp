/*
 * Runs the friends login popup and carries its outcome into the settings and the service.
 * showFriendsLogin builds the dialog, gives it the service before running it, and reads the result
 * and texts while the dialog still exists; only then does it write settings and turn the service
 * on or off. Within the dialog, onCreate builds the controls, and the getters read those once they
 * exist and the constructor's values before that. Registration can start from onShown or from the
 * button, and it fills the same fields the user would type into.
 */
#include "screens/friends/FriendsLogin.h"

#include "screens/friends/FriendsRegistration.h"

#include "services/friends/FriendsService.h"
#include "skin/images/ImageNameRegistry.h"
#include "ui/MessageBox.h"
#include "ui/controls/ControlEvent.h"
#include "ui/forms/CheckBox.h"
#include "ui/forms/FramePanel.h"
#include "ui/forms/TextInputField.h"
#include "ui/layout/GridLayout.h"
#include "ui/settings/Settings.h"
#include "ui/settings/SettingsRegistry.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/ImageControls.h"

#include "ui/Application.h"
#include "os/text/Translator.h"

namespace friends {

namespace {

os::String translatedText(const char16_t* text)
{
    return os::Translator::instance().translate(text);
}

ui::TextInputField* makeField(ImageCache& cache, const os::String& text, const char16_t* title, const char16_t* hint)
{
    auto* field = new ui::TextInputField(nullptr, cache, text, ui::TextEdit::SingleLine, 0, FriendsLoginDialog::inputKind,
                                         translatedText(title), FriendsLoginDialog::fieldFont,
                                         &namedImage(NamedImage::np_editbox));
    field->setHint(translatedText(hint));
    field->setMaximumLength(FriendsLoginDialog::maximumLength);
    field->setAlignment(ui::Align::FillWidth);
    return field;
}

}

FriendsLoginDialog::FriendsLoginDialog(const screens::PageContext& context, const os::String& login,
                                       const os::String& password, bool remember, int32_t registrationMode)
    : ui::PopupDialog(translatedText(u"Kestrun.Friends"), 0)
    , m_context(context)
    , m_login(os::String::detachCopy(login))
    , m_password(os::String::detachCopy(password))
    , m_remember(remember)
    , m_registrationMode(registrationMode)
{
}

FriendsLoginDialog::~FriendsLoginDialog()
{
    // Nothing of a password stays behind in the popup's texts.
    wipeText(m_password);
    // The field is null when the popup goes without onCreate having run; then m_password was the
    // only text to wipe.
    if (m_passwordField) {
        // The text is fetched before the field is emptied, since afterwards the field could no
        // longer hand out what has to be overwritten.
        os::String typed = m_passwordField->text();
        m_passwordField->setText(os::String());
        wipeText(typed);
    }
}

// Two grids are nested. The inner one has the icons in column 0 and the fields in column 1, with
// the check box across both; the outer one stacks that frame, the register button and the
// Ok/Cancel pair. The numbers after the child are column, row and column span.
void FriendsLoginDialog::onCreate()
{
    ui::PopupDialog::onCreate();
    ImageCache& images = cache();
    auto* inner = new ui::GridLayout(nullptr, 0, 0, ui::Align::FillWidth);
    m_loginField = makeField(images, m_login, u"Login", u"Enter login");
    m_passwordField = makeField(images, m_password, u"Password", u"Enter password");
    m_passwordField->setPassword(true);
    ui::GridLayout::addChild(inner, new ui::ImageControl(nullptr, images, namedImage(NamedImage::np_friends_user)), 0, 0);
    ui::GridLayout::addChild(inner, m_loginField, 1, 0);
    ui::GridLayout::addChild(inner, new ui::ImageControl(nullptr, images, namedImage(NamedImage::np_friends_password)),
                             0, 1);
    ui::GridLayout::addChild(inner, m_passwordField, 1, 1);
    // No control goes into row 2; the check box follows in row 3.
    ui::GridLayout::addChild(inner, nullptr, 0, 2, 2);
    m_rememberBox = new ui::CheckBox(nullptr, images, translatedText(u"Remember password"), 0, fieldFont);
    m_rememberBox->setChecked(m_remember);
    m_rememberBox->setAlignment(ui::Align::FillWidth);
    ui::GridLayout::addChild(inner, m_rememberBox, 0, 3, 2);

    m_grid = new ui::GridLayout(rootControl(), 0, 0, ui::Align::FillBoth);
    auto* frame = new ui::FramePanel(nullptr, images, os::String(), inner,
                                     namedImage(NamedImage::np_friends_popup_group_box_without_header), nullptr, 0);
    ui::GridLayout::addChild(m_grid, frame, 0, 0, 2);
    m_registerButton = new ui::Button(nullptr, images, translatedText(u"Register"),
                                      namedImage(NamedImage::np_friends_create_acc),
                                      &namedImage(NamedImage::np_friends_create_acc_p), buttonFont);
    m_registerButton->setAlignment(ui::Align::FillWidth);
    ui::GridLayout::addChild(m_grid, m_registerButton, 0, 1, 2, 1, true);
    // The button is created even when the setting is off and is merely hidden. The setting does
    // not stop registration modes 1 and 2, which onShown starts without the button.
    if (!m_context.settings.FriendsShowRegisterButton.get())
        m_registerButton->setHidden(true);
    m_okButton = ui::makePopupOkButton(images, translatedText(u"Ok"));
    m_okButton->setAlignment(ui::Align::FillWidth);
    m_cancelButton = ui::makePopupCancelButton(images, translatedText(u"Cancel"));
    m_cancelButton->setAlignment(ui::Align::FillWidth);
    ui::GridLayout::addChild(m_grid, m_okButton, 0, 2);
    ui::GridLayout::addChild(m_grid, m_cancelButton, 1, 2);
    ui::GridLayout::addChild(m_grid, nullptr, 0, 3, 2);
    m_grid->layout();
}

void FriendsLoginDialog::relayout()
{
    if (m_grid)
        m_grid->layout();
    ui::ControlSize screen;
    getSize(screen);
    layout(screen.width, screen.height);
}

// The popup's modes are one higher than those of openRegistration: 1 becomes 0 (new account), 2
// becomes 1 (this device), and 0 opens nothing. The service must be set by now, or
// openRegistration returns at once.
void FriendsLoginDialog::onShown()
{
    ui::PopupDialog::onShown();
    if (m_registrationMode == 1)
        openRegistration(0);
    else if (m_registrationMode == 2)
        openRegistration(1);
}

void FriendsLoginDialog::onNotify(ui::Control* sender, const ui::ControlNotification& notification)
{
    ui::PopupDialog::onNotify(sender, notification);
    // The base class handles the notification first, so the popup may already be closed here. A
    // null sender is refused because it would compare equal to a button pointer that is still
    // null.
    if (notification.code != ui::ControlNotification::clicked || isClosed() || !sender)
        return;
    if (sender == m_okButton)
        accept();
    else if (sender == m_cancelButton)
        cancel();
    else if (sender == m_registerButton)
        openRegistration(0);
}

// The login is checked first, so with both fields empty only the login message appears. Returning
// without the base call is what keeps the popup open.
void FriendsLoginDialog::accept()
{
    if (loginText().isEmpty()) {
        showMessageText(translatedText(u"Please enter your login!"));
        return;
    }
    os::String typed = passwordText();
    // Emptiness is noted before the wipe, so the copy is already overwritten while the message is
    // on screen.
    const bool empty = typed.isEmpty();
    wipeText(typed);
    if (empty) {
        showMessageText(translatedText(u"Please enter your password!"));
        return;
    }
    ui::PopupDialog::accept();
}

os::String FriendsLoginDialog::loginText() const
{
    return m_loginField ? m_loginField->text() : os::String::detachCopy(m_login);
}

// Gives a detached copy because accept() wipes what it receives, while the field must keep its
// text for showFriendsLogin to read after the popup has run.
os::String FriendsLoginDialog::passwordText() const
{
    return m_passwordField ? os::String::detachCopy(m_passwordField->text()) : os::String::detachCopy(m_password);
}

bool FriendsLoginDialog::rememberChecked() const
{
    return m_rememberBox ? m_rememberBox->checked() : m_remember;
}

// The typed login goes in as the starting value and may come back changed; the password starts
// empty. The fields are replaced only on success, so a cancelled registration leaves the user's
// typing alone. The user still has to confirm with Ok.
void FriendsLoginDialog::openRegistration(int32_t mode)
{
    if (!m_service)
        return;
    os::String login = loginText();
    os::String password;
    const bool registered = runFriendsRegistration(m_context, *m_service, login, password, mode);
    if (registered && m_loginField && m_passwordField) {
        m_loginField->setText(login);
        m_passwordField->setText(password);
        if (m_registerButton)
            m_registerButton->setHidden(true);
        relayout();
    }
    wipeText(password);
}

void showFriendsLogin(const screens::PageContext& context, FriendsService& service, int32_t mode)
{
    // Declining the offer resets the mode to 0, so the plain login popup follows. With no error to
    // show, the mode is kept and the registration opens without a question.
    if (service.state() != FriendsService::online) {
        const os::String error = service.takeLastError();
        if (!error.isEmpty() && !showRegistrationOffer(error, mode != 0))
            mode = 0;
    }
    Settings& settings = context.settings;
    int32_t result = 0;
    os::String login;
    os::String password;
    bool remember = false;
    {
        // The password field starts empty even when "Remember password" was ticked. The block ends
        // the dialog's life, and with it its password texts, before any setting is written.
        FriendsLoginDialog dialog(context, settings.FriendsUserName.get(), os::String(), settings.FriendsRT.get(), mode);
        dialog.setService(&service);
        context.modal.runModal(dialog);
        result = dialog.dialogResult();
        login = dialog.loginText();
        password = dialog.passwordText();
        remember = dialog.rememberChecked();
    }
    SettingsRegistry::instance()->beginBatch();
    if (result == ui::Dialog::accepted) {
        settings.FriendsServiceEnabled.set(true);
        settings.FriendsUserName.set(login);
        settings.FriendsRT.set(remember);
        // The password is handed over before turnOn() below, which starts the login.
        service.setPassword(password);
        if (!remember)
            service.tokenStore().forget();
        // The service reads the user name from the settings as it logs in.
        service.turnOn();
    } else {
        // Any result other than accepted lands here, so dismissing the popup also disables the
        // service. The typed login is dropped; this branch itself sets only the enabled flag.
        settings.FriendsServiceEnabled.set(false);
        service.forgetCredentials();
        service.turnOff();
    }
    wipeText(password);
    saveSettings();
}

}
