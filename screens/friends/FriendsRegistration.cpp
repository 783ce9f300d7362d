/*
 * Registers the device with the friends service, on a new or an existing account. The constructor
 * builds a form with a mode choice, and updateVerify() shows the second password row only for a
 * new account. accept() checks the fields in turn, hands them to the service and puts the dialog
 * in a waiting state that blocks leaving it. The answer comes back through registrationResult(),
 * which closes the dialog on success or shows failureText() and leaves the form open.
 * runFriendsRegistration() wraps this in one modal call and returns the login and password by
 * reference.
 */
#include "screens/friends/FriendsRegistration.h"

#include "os/text/Translator.h"
#include "skin/SkinStyle.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/text/Font.h"
#include "ui/Application.h"
#include "ui/MessageBox.h"
#include "ui/controls/ControlEvent.h"
#include "ui/forms/GroupBox.h"
#include "ui/forms/LabeledEdit.h"
#include "ui/forms/TextEdit.h"
#include "ui/lists/ScrollView.h"
#include "ui/screen/CommandButton.h"
#include "ui/settings/Settings.h"
#include "ui/widgets/Label.h"

#include <algorithm>

namespace friends {

namespace {

constexpr uint16_t registerCommand = 0xFFFE;
constexpr uint32_t registrationTextFont = 2;

os::String registrationText(const char16_t* text)
{
    return os::Translator::instance().translate(text);
}

// The top byte is forced to 0xFF: a style colour of 0x00112233 becomes 0xFF112233. Without a style
// the result is 0xFF000000.
uint32_t registrationTextColour()
{
    const os::RefPtr<SkinStyle> style = SkinStyle::current();
    return style ? uint32_t(style->colour(1)) | 0xFF000000u : 0xFF000000u;
}

int32_t registrationLineHeight()
{
    const os::RefPtr<SkinStyle> style = SkinStyle::current();
    Font* font = style ? style->font(registrationTextFont) : nullptr;
    return font ? font->lineHeight() : 0;
}

ui::LabeledEdit* makeRegistrationRow(ImageCache& cache, const char16_t* caption, int32_t inputKind, bool masked,
                                     const os::String& text, const char16_t* hint)
{
    ui::LabeledEdit* row = ui::LabeledEdit::createInputField(nullptr, cache, registrationText(caption), 1, inputKind);
    auto* edit = static_cast<ui::TextEdit*>(row->field());
    edit->setMaximumLength(FriendsRegistrationDialog::maximumLength);
    edit->setPassword(masked);
    edit->setText(text);
    if (hint)
        edit->setHint(registrationText(hint));
    row->setAlignment(ui::Align::FillWidth);
    return row;
}

// Overwrites the row's text before it is let go.
void wipeRow(ui::TextEdit* edit)
{
    if (!edit)
        return;
    os::String typed = edit->text();
    edit->setText(os::String());
    wipeText(typed);
}

}  // namespace

FriendsRegistrationDialog::FriendsRegistrationDialog(const screens::PageContext& context, FriendsService& service,
                                                     const os::String& login, int32_t mode)
    : SoftKeyDialog(registrationText(u"Register"), true, true, false)
    , m_settings(context.settings)
    , m_service(service)
{
    recreateTitleBar();
    auto* view = new ui::ScrollView(client(), ui::ScrollViewContext {cache(), nullptr, nullptr, true}, true, false);
    view->setAlignment(ui::Align::FillBoth);
    auto* column = new ui::ScrollColumn(view, true);

    auto* about = new ui::Label(
        nullptr, cache(),
        registrationText(
            u"You are going to register your device in Kestrun services. This will allow you to use the "
            u"Kestrun.Friends service which makes possible for people to see each other's movements in real time, "
            u"exchange favorite locations and chat online. You can create a new Kestrun account or register your "
            u"device on an existing account (if you have one). The registration will require an Internet connection."),
        registrationLineHeight(), ui::Align::FillWidth | ui::Align::Left, registrationTextFont,
        registrationTextColour(), false, nullptr, true);
    about->setAutoHeight(true);
    ui::Control::addChild(column, about);

    m_modeChoice = new ui::GroupBox(nullptr, cache(), os::String(), true, false);
    m_modeChoice->addRow(registrationText(u"Register new account"), 0, 0);
    m_modeChoice->addRow(registrationText(u"Register new device"), 1, 0);
    m_modeChoice->setAlignment(ui::Align::FillWidth);
    ui::Control::addChild(column, m_modeChoice);

    m_loginEdit = makeRegistrationRow(cache(), u"Login", 5, false, login, u"Enter login");
    m_passwordEdit = makeRegistrationRow(cache(), u"Password", 5, true, os::String(), u"Enter password");
    m_verifyEdit = makeRegistrationRow(cache(), u"Verify", 5, true, os::String(), u"Retype password");
    m_deviceEdit = makeRegistrationRow(cache(), u"Device", 0, false, os::String(), nullptr);
    ui::LabeledEdit* rows[] = {m_loginEdit, m_passwordEdit, m_verifyEdit, m_deviceEdit};
    int32_t captionWidth = 0;
    for (ui::LabeledEdit* row : rows) {
        ui::Control::addChild(column, row);
        if (row->label())
            captionWidth = std::max(captionWidth, row->label()->width());
    }
    for (ui::LabeledEdit* row : rows)
        row->setLabelWidth(captionWidth);

    createClientArea(true, false);
    m_registerButton = addSoftButton(registrationText(u"Register"), namedImage(NamedImage::bm_friends_registration),
                                     namedImage(NamedImage::bm_friends_registration_p), nullptr, registerCommand);
    m_modeChoice->setChecked(0, true);
    // Any mode other than 0 selects the second item, registering a device on an existing account.
    if (mode != 0)
        m_modeChoice->setChecked(1, true);
    // Hides the Verify row from the start when the dialog opens in the existing-account mode.
    updateVerify();
    m_service.addListener(this);
}

FriendsRegistrationDialog::~FriendsRegistrationDialog()
{
    // Unregistered first, so that no result is delivered to a dialog that is being taken down.
    m_service.removeListener(this);
    // The busy state belongs to the application and would outlast the dialog if it were destroyed
    // while waiting.
    if (m_busy)
        setWaiting(false);
    // The rows still exist here, as this body runs before the base class is destroyed.
    wipeRow(passwordEdit());
    wipeRow(verifyEdit());
}

ui::TextEdit* FriendsRegistrationDialog::field(ui::LabeledEdit* row)
{
    return row ? static_cast<ui::TextEdit*>(row->field()) : nullptr;
}

os::String FriendsRegistrationDialog::loginText() const
{
    return loginEdit() ? loginEdit()->text() : os::String();
}

os::String FriendsRegistrationDialog::passwordText() const
{
    return passwordEdit() ? passwordEdit()->text() : os::String();
}

// Item 0 is the new account. Without the mode choice the answer is false, which updateVerify()
// takes as a reason to hide the row.
bool FriendsRegistrationDialog::newAccountChosen() const
{
    return m_modeChoice && m_modeChoice->selectedIndex() == 0;
}

void FriendsRegistrationDialog::choose(int32_t item)
{
    if (m_modeChoice)
        m_modeChoice->setChecked(item, true);
    updateVerify();
}

void FriendsRegistrationDialog::updateVerify()
{
    if (!m_verifyEdit)
        return;
    const bool hidden = !newAccountChosen();
    // Unchanged visibility returns early, so the root is laid out only when the row really appears
    // or goes.
    if (m_verifyEdit->isHidden() == hidden)
        return;
    m_verifyEdit->setHidden(hidden);
    if (ui::Control* root = rootControl())
        root->layout();
}

void FriendsRegistrationDialog::onNotify(ui::Control* sender, const ui::ControlNotification& notification)
{
    SoftKeyDialog::onNotify(sender, notification);
    if (notification.code == 1 && sender && sender == m_registerButton)
        accept();
    else if (notification.code == choiceChanged)
        updateVerify();
}

// Checks run in the order login, password, verify, device, and the first failure shows its message
// and returns with the dialog open.
void FriendsRegistrationDialog::accept()
{
    // A second press while a registration is under way must not send another.
    if (m_busy)
        return;
    const os::String login = loginText();
    if (login.isEmpty()) {
        showMessageText(registrationText(u"Please enter your login!"));
        return;
    }
    // The first restricted character found is the one named in the message; its place in the login
    // does not matter.
    for (uint32_t i = 0; i < login.length(); ++i) {
        const char16_t c = login.c_str()[i];
        for (const char16_t* symbol = restrictedSymbols; *symbol; ++symbol) {
            if (c == *symbol) {
                showMessageText(os::String::format(
                    registrationText(u"You have specified a bad login: symbol '%c' is restricted.").c_str(),
                    int32_t(c)));
                return;
            }
        }
    }
    os::String password = passwordText();
    if (password.isEmpty()) {
        showMessageText(registrationText(u"Please enter a password."));
        return;
    }
    // From here on, every way out of the method wipes the local password copy first.
    const bool newAccount = newAccountChosen();
    if (newAccount) {
        // Compared only for a new account, since the row is hidden otherwise and whatever it still
        // holds does not count.
        os::String verify = verifyEdit()->text();
        const bool same = verify == password;
        wipeText(verify);
        if (!same) {
            wipeText(password);
            showMessageText(registrationText(u"Please retype a password."));
            return;
        }
    }
    const os::String device = deviceEdit()->text();
    if (device.isEmpty()) {
        wipeText(password);
        showMessageText(registrationText(u"Please enter a name for your device."));
        return;
    }
    m_service.registerAccount(login, password, device, os::String(), os::String(), newAccount);
    wipeText(password);
    // From now on only registrationResult() or the destructor ends the waiting state.
    setWaiting(true);
}

// Keeps three things in step: the dialog's own flag, the application's busy state and whether the
// root control is disabled. A missing application or root is passed over, but the flag is set
// regardless.
void FriendsRegistrationDialog::setWaiting(bool waiting)
{
    m_busy = waiting ? 1 : 0;
    if (os::Application* application = os::Application::instance())
        application->setBusy(waiting);
    if (ui::Control* root = rootControl())
        root->setDisabled(waiting);
}

// Ignored while waiting, as is back(): the dialog has to stay until the service has answered.
void FriendsRegistrationDialog::cancel()
{
    if (m_busy)
        return;
    SoftKeyDialog::cancel();
}

void FriendsRegistrationDialog::back()
{
    if (m_busy)
        return;
    SoftKeyDialog::back();
}

// Codes 50 and 51 depend on the mode. For a new account they mean a login already taken and a
// refused password; for an existing one both give the same text about the login and password pair,
// without telling which was wrong.
os::String FriendsRegistrationDialog::failureText(uint8_t code, bool newAccount)
{
    const char16_t* const pairInvalid =
        u"Registration failed: login/password pair is invalid. If you do not have a Kestrun account yet, please use "
        u"the \"Register new account\" mode.";
    switch (code) {
    case 0:
        return os::String();
    case 50:
        return registrationText(newAccount ? u"Registration failed: you have entered a login which is already owned by "
                                             u"someone else."
                                           : pairInvalid);
    case 51:
        return registrationText(newAccount ? u"Registration failed: you have entered a bad password. Please choose "
                                             u"another one."
                                           : pairInvalid);
    case 52:
        // Joined from three parts so that the text before and after is translated on its own and
        // serviceSite goes in unchanged.
        return os::String::concat(
            os::String::concat(
                registrationText(
                    u"Registration failed: your device is already registered. If you have registered this device "
                    u"before, you should use the previous Kestrun account. If you want to register this device on a "
                    u"new account, you should make sure it is not registered on an existing account (refer to "),
                os::String(serviceSite)),
            registrationText(u" Private Area page). If this doesn't help, please contact technical support."));
    case 255:
        return registrationText(u"Registration failed: server connection has timed out. Please make sure that you "
                                u"have a working Internet connection and try again.");
    // Any other code, such as 7, appears as a number in the message.
    default:
        return os::String::format(
            registrationText(u"Registration failed: unexpected error happened (code %d). Please try again later.")
                .c_str(),
            int32_t(code));
    }
}

void FriendsRegistrationDialog::registrationResult(uint8_t code)
{
    // A result that this dialog is not waiting for is ignored.
    if (!m_busy)
        return;
    // The waiting state is lifted before any message is shown, so neither the message nor another
    // try meets a busy application or a disabled root.
    setWaiting(false);
    if (code == 0) {
        ::showNotice(u"%ls", registrationText(u"Congratulations! Registration succeeded.").c_str());
        m_settings.FriendsShowRegisterButton.set(false);
        // The base class is called directly: this class's own accept() would check the fields and
        // register a second time, as the busy flag is already off.
        SoftKeyDialog::accept();
        return;
    }
    showMessageText(failureText(code, newAccountChosen()));
}

bool runFriendsRegistration(const screens::PageContext& context, FriendsService& service, os::String& login,
                            os::String& password, int32_t mode)
{
    FriendsRegistrationDialog dialog(context, service, login, mode);
    context.modal.runModal(dialog);
    // Both values are handed back whatever the outcome, so the caller has to look at the result to
    // know whether they were registered.
    login = dialog.loginText();
    // A copy of its own: the dialog overwrites its text as it goes.
    password = os::String::detachCopy(dialog.passwordText());
    // True after result code 0, the one case in which this dialog calls SoftKeyDialog::accept().
    return dialog.dialogResult() == ui::Dialog::accepted;
}

}
