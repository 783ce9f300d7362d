/*
 * Asks the user directory for one person and hands over to that person's page when the answer
 * arrives. Both constructors build the content first, which registers the page as a listener, and
 * only then send the request, so an early answer is not missed. A login search brings ids: a user
 * already at hand is shown directly, another one costs a second request, and the received profile
 * then opens the page. Failures turn the status button into an error message.
 */
#include "screens/friends/UserLookupPage.h"

#include "screens/friends/IconButton.h"

#include "ui/controls/ControlEvent.h"

#include "os/sys/ApplicationLink.h"
#include "os/text/Translator.h"
#include "services/friends/OwnAccount.h"
#include "skin/images/ImageNameRegistry.h"
#include "ui/controls/ControlEvent.h"
#include "ui/widgets/Button.h"

namespace friends {

namespace {

constexpr uint32_t statusFont = 2;

os::String lookupText(const char16_t* text)
{
    return os::Translator::instance().translate(text, nullptr);
}

}  // namespace

UserLookupPage::UserLookupPage(const screens::PageContext& context, FriendsService& service,
                               const PersonPageServices& services, const os::String& name, uint32_t userId,
                               bool mapButton)
    : FriendsPage(service, name)
    , m_context(context)
    , m_services(services)
    , m_mapButton(mapButton)
    , m_name(name)
{
    buildContent();
    service.userDirectory().requestProfile(userId);
}

UserLookupPage::UserLookupPage(const screens::PageContext& context, FriendsService& service,
                               const PersonPageServices& services, const os::String& login, bool mapButton)
    : FriendsPage(service, login)
    , m_context(context)
    , m_services(services)
    , m_mapButton(mapButton)
    , m_name(login)
{
    buildContent();
    service.userDirectory().searchUsers(0, login, 1, 0);
}

UserLookupPage::~UserLookupPage()
{
    // Pairs with addListener in buildContent, so that a late answer cannot reach a destroyed page.
    service().userDirectory().removeListener(this);
}

void UserLookupPage::buildContent()
{
    // In the root control, so that the unavailable notice dims and disables it with the page.
    m_statusButton = new IconButton(rootControl(), cache(), lookupText(u"Loading, please wait..."),
                                        namedImage(NamedImage::sm_dialog_button),
                                        &namedImage(NamedImage::sm_dialog_button_p), nullptr,
                                        &namedImage(NamedImage::pm_friends_wait),
                                        &namedImage(NamedImage::pm_friends_wait_p), nullptr, statusFont);
    m_statusButton->setAlignment(ui::Align::FillWidth | ui::Align::Top | ui::Align::Left);
    createClientArea(false, false);
    m_backButton = addBackOrCancelButton(true);
    m_rightButton = addMapOrOkButton(m_mapButton);
    setFocus(m_rightButton);
    service().userDirectory().addListener(this);
    m_waiting = true;
}

void UserLookupPage::showError(const os::String& text)
{
    // Ending the wait also lets the status button close the page, see onNotify.
    m_waiting = false;
    m_statusButton->setImages(namedImage(NamedImage::pm_friends_error), &namedImage(NamedImage::pm_friends_error_p),
                              nullptr);
    m_statusButton->setCaption(text);
    m_statusButton->setDisabled(false);
    // The error text can need another height than the waiting text, so the page is laid out again
    // if it has a root.
    if (root())
        root()->updateLayout();
    os::requestRedraw(false);
}

void UserLookupPage::closeAs(int32_t dialogResult, int32_t windowResult)
{
    // Set before closing, so both results are in place when the modal run returns to the caller.
    setDialogResult(dialogResult);
    close(windowResult);
}

void UserLookupPage::usersFound(const std::vector<uint32_t>& ids)
{
    // One person page at a time; a closed lookup is over.
    if (m_personOpen || isClosed())
        return;
    if (ids.empty()) {
        showError(lookupText(u"No users found. You can go back and retry your search.\n"
                             u"Please be sure to enter valid login."));
        return;
    }
    // Further matches are ignored.
    const uint32_t userId = ids.front();
    bool atHand = userId == service().ownAccount().userId();
    if (!atHand) {
        // The inner block ends the life of the lookup reference before a person page is built or a
        // request is sent.
        UserLookupRef lookup = service().userDirectory().lookup();
        atHand = bool(lookup->findUser(userId));
    }
    if (!atHand) {
        // Still waiting, now for the profile.
        service().userDirectory().requestProfile(userId);
        return;
    }
    m_waiting = false;
    PersonPage page(m_context, service(), m_services, userId, m_mapButton);
    runPerson(page);
    // Both results are passed on unchanged, so the caller sees the outcome as if it had run the
    // person page itself.
    closeAs(page.dialogResult(), page.result());
}

// Shows the person from the received profile, without needing the user in the directory's lookup.
// Unlike usersFound it does not pass the person page's results on: this page always closes as
// accepted, with window result -2 when there is a map button and the person page was accepted, and
// 0 otherwise.
void UserLookupPage::profileReceived(uint32_t userId, const ProfileFieldTable& profile)
{
    if (m_personOpen || isClosed())
        return;
    m_waiting = false;
    PersonPage page(m_context, service(), m_services, userId, m_mapButton, profile);
    runPerson(page);
    // Left in any way, the lookup is over: the caller does not ask again.
    closeAs(accepted, m_mapButton && page.dialogResult() == accepted ? -2 : 0);
}

void UserLookupPage::runPerson(PersonPage& page)
{
    // The modal run returns only when the person page has closed, while the directory can still
    // deliver answers to this listener. The flag makes the handlers drop them, so no second person
    // page opens on top.
    m_personOpen = true;
    m_context.modal.runModal(page);
    m_personOpen = false;
}

void UserLookupPage::onProfileUnavailable(const os::String& text)
{
    if (m_personOpen || isClosed())
        return;
    // The service's own text is not shown.
    (void)text;
    showError(lookupText(u"Information is unavailable, please try again later."));
}

void UserLookupPage::onNotify(ui::Control* sender, const ui::ControlNotification& notification)
{
    FriendsPage::onNotify(sender, notification);
    if (notification.code != 1 || !sender)
        return;
    // The status button acts like the back button only once the wait has ended; until then its
    // notifications do nothing.
    if (sender == m_backButton || (sender == m_statusButton && !m_waiting))
        cancel();
    else if (sender == m_rightButton)
        closeAs(accepted, m_mapButton ? -2 : 0);
}

}  // namespace friends
