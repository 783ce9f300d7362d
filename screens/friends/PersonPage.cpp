/*
 * Shows one person's page: avatar and name, a foldable profile table, and a column of buttons for
 * location, messages, devices, privacy and friendship. refresh() is the centre: loadUser() and
 * loadRequest() copy the service's data into members, updateView() turns those members into
 * captions, pictures and visibility, and listenToTalk() follows the talk. m_relation decides which
 * controls are shown, so it has to be loaded before updateView() runs. onNotify() maps the pressed
 * control to an action, and the actions that change the person or the request call refresh() to
 * read the result back.
 */
#include "screens/friends/PersonPage.h"

#include "gfx/Canvas.h"
#include "os/text/DateTime.h"
#include "os/text/Locale.h"
#include "os/text/Translator.h"
#include "os/sys/ApplicationLink.h"
#include "screens/friends/DevicesPage.h"
#include "screens/friends/FriendMarker.h"
#include "screens/friends/FriendsProfileDialog.h"
#include "screens/friends/PrivacyMenu.h"
#include "screens/friends/FriendsTexts.h"
#include "screens/friends/IconButton.h"
#include "screens/friends/SectionButton.h"
#include "screens/talks/TalkDialog.h"
#include "services/friends/FriendsService.h"
#include "services/friends/UserDirectory.h"
#include "services/talks/TalkManager.h"
#include "skin/SkinStyle.h"
#include "skin/box/SkinBox.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/images/SkinDrawing.h"
#include "skin/text/Font.h"
#include "skin/text/TextLayoutVariants.h"
#include "skin/text/TextPainter.h"
#include "gps/UnitOptions.h"
#include "ui/controls/ControlEvent.h"
#include "ui/MessageBox.h"
#include "ui/TextInputDialog.h"
#include "ui/layout/GridLayout.h"
#include "ui/lists/ScrollView.h"
#include "ui/screen/CommandButton.h"
#include "ui/widgets/Label.h"

#include <algorithm>

namespace friends {

namespace {

constexpr uint32_t headerFont = 2;
constexpr uint32_t nameFont = 5;
constexpr uint32_t detailsFont = 2;
constexpr uint32_t buttonFont = 2;
// Given to the accept and reject buttons, which onNotify() recognises by their sender pointer and
// not by a command number.
constexpr uint16_t noCommand = 0xFFFF;

// The context goes to the translator with the text; updateView() passes "Friends" with "online"
// and "offline", while the other callers leave it null.
os::String tr(const char16_t* text, const char16_t* context = nullptr)
{
    return os::Translator::instance().translate(text, context);
}

// Returns 0 when there is no current style, the style has no fonts, or it gives none for the
// index. Labels built in that case simply start with a line height of 0.
int32_t fontLineHeight(uint32_t index)
{
    const os::RefPtr<SkinStyle> style = SkinStyle::current();
    if (!style || style->fontCount() == 0)
        return 0;
    Font* font = style->font(index);
    return font ? font->lineHeight() : 0;
}

uint32_t styleTextColour()
{
    const os::RefPtr<SkinStyle> style = SkinStyle::current();
    // The OR sets the top byte, which makes the colour opaque whatever the style stores there:
    // 0x00336699 becomes 0xFF336699. Without a style the text is opaque black.
    return style ? uint32_t(style->colour(1)) | 0xFF000000u : 0xFF000000u;
}

void showControl(ui::Control* control, bool shown)
{
    if (control)
        control->setHidden(!shown);
}

// "Label: text" lines of a section's caption.
os::String labelled(const char16_t* label, const os::String& text)
{
    // Just the label goes through the translator. The text is joined on as it is, so it has to be
    // finished and, where needed, already translated.
    return os::String::concat(os::String::concat(tr(label), os::String(u": ")), text);
}

os::String joinLines(const os::String& a, const os::String& b)
{
    return os::String::concat(os::String::concat(a, u'\n'), b);
}

}  // namespace

AvatarPicture::AvatarPicture(ImageCache& cache)
    : Control(nullptr, 0)
    , m_cache(cache)
{
}

// Stores the key and the flag without measuring anything. Call updateSize() afterwards, as
// updateView() does, or the control keeps the size of the previous picture.
void AvatarPicture::setPicture(const ImageKey& key, bool active)
{
    m_key = key;
    m_active = active;
}

void AvatarPicture::updateSize()
{
    gfx::Rect rect{0, 0, 0, 0};
    // Measures by running the same drawing routine as paint(), with the same key and flag but on
    // the measuring canvas, so that the size and the drawn picture follow the same rules. The
    // routine reports its extent through rect, and a negative extent is cut to 0 below.
    drawAvatar(measuringCanvas(), m_cache, rect, m_key, true, m_active, nullptr, true);
    setOriginAndSize(origin(), {std::max(rect.width(), 0), std::max(rect.height(), 0)});
}

void AvatarPicture::paint(os::Canvas& canvas)
{
    gfx::Rect rect = getRect();
    drawAvatar(canvas, m_cache, rect, m_key, false, m_active, nullptr, true);
}

// The frame has no caption of its own and wraps the details grid. onNotify() treats a press on it
// like one on the toggle button, so the whole panel folds and unfolds.
DetailsFrame::DetailsFrame(ImageCache& cache, ui::Control* grid)
    : FramePanel(nullptr, cache, os::String(), grid, false, true, 0)
{
}

PersonPage::PersonPage(const screens::PageContext& context, FriendsService& service, const PersonPageServices& services,
                       uint32_t userId, bool mapButton)
    : FriendsPage(service, os::String())
    , m_context(context)
    , m_services(services)
    , m_userId(userId)
    , m_mapButton(mapButton)
{
    // build() runs refresh(), which reads m_userId, m_services and the other members, so it has to
    // come after the initialisers.
    build();
}

PersonPage::PersonPage(const screens::PageContext& context, FriendsService& service, const PersonPageServices& services,
                       uint32_t userId, bool mapButton, const ProfileFieldTable& profile)
    : FriendsPage(service, os::String())
    , m_context(context)
    , m_services(services)
    , m_userId(userId)
    , m_profile(profile)
    , m_mapButton(mapButton)
{
    // The given profile fills the page until the directory knows the user: loadUser() returns
    // early for an unknown id and leaves m_name and m_profile alone. The name must be set before
    // build(), which already puts it into the title and the name label.
    m_name = profile.field(FriendsUser::nickField).text;
    build();
}

PersonPage::~PersonPage()
{
    // The talk is looked up again by its key because the page keeps no pointer to it. If there is
    // no such talk any more, there is nothing to remove.
    if (talks::Talk* talk = listenedTalk())
        talk->removeListener(this);
    // These calls mirror the addListener() calls in build(). The service, the talk manager and the
    // avatar source therefore have to outlive the page, because the destructor still calls into
    // them.
    service().friendsList().removeListener(this);
    service().friendshipRequests().removeListener(this);
    if (m_services.avatars)
        m_services.avatars->removeListener(this);
}

const ImageKey& PersonPage::image(NamedImage name) const
{
    return namedImage(name);
}

void PersonPage::build()
{
    m_online = 0;
    // A starting value for the first refresh(), which passes m_detailsCollapsed on to
    // setDetailsCollapsed(). The final state is chosen below.
    m_detailsCollapsed = true;
    buildLayout();
    refresh();
    // Has to follow refresh(), since the relation is not known before. A friend's page starts
    // folded and other pages start with the profile open.
    setDetailsCollapsed(m_relation == friendRelation);
    if (root())
        root()->updateLayout();
    // Listening starts after the controls exist and hold their first data, so a notification
    // cannot reach a page that is half built.
    service().friendsList().addListener(this);
    service().friendshipRequests().addListener(this);
    if (m_services.avatars)
        m_services.avatars->addListener(this);
}

void PersonPage::buildLayout()
{
    auto* view = new ui::ScrollView(client(), ui::ScrollViewContext{cache(), nullptr, nullptr, true}, true, false);
    view->setAlignment(ui::Align::FillBoth);
    auto* column = new ui::ScrollColumn(view, true);

    SkinBox textBox(ImageSize{1, 1});
    imageKeyBox(cache(), textBox, image(NamedImage::np_text), {1, 1});
    // The left margin of the text picture serves as the spacing of both grids. A negative margin
    // counts as 0.
    const int32_t spacing = std::max(textBox.left(0), 0);
    // Created without a parent, like the labels and section buttons below; the addChild() calls
    // place them in the tree later.
    m_detailsGrid = new ui::GridLayout(nullptr, spacing, spacing, ui::Align::FillWidth);
    m_detailsFrame = new DetailsFrame(cache(), m_detailsGrid);

    m_avatarPicture = new AvatarPicture(cache());
    m_avatarPicture->updateSize();
    m_headerLabel = new ui::Label(nullptr, cache(), os::String(u"unknown"), fontLineHeight(headerFont), ui::Align::Top,
                                  headerFont, 0xFF000000u, true, nullptr, true);
    m_headerLabel->setAutoWidth(true);
    m_statusLabel = new ui::Label(nullptr, cache(), os::String(), fontLineHeight(headerFont), 0, headerFont,
                                  0xFF808080u, true, nullptr, true);
    m_statusLabel->setAutoWidth(true);
    m_nameLabel = new ui::Label(nullptr, cache(), os::String(), fontLineHeight(nameFont),
                                ui::Align::FillWidth | ui::Align::Left, nameFont, styleTextColour(), false,
                                new LineLimitedTextLayout(2), true);
    m_nameLabel->setAutoHeight(true);
    m_editButton = new ui::Button(nullptr, cache(), tr(u"Edit"), image(NamedImage::np_friends_edit),
                                  &image(NamedImage::np_friends_edit_p), buttonFont);

    // The header: the avatar beside the header and online lines over the name, the rename
    // button at the right. The empty column after the online line takes the width the
    // others leave, so that the name has the whole width between avatar and button.
    auto* header = new ui::GridLayout(nullptr, spacing, 0, ui::Align::FillWidth | ui::Align::Top);
    ui::GridLayout::addChild(header, m_avatarPicture, 0, 0, 1, 2);
    ui::GridLayout::addChild(header, m_headerLabel, 1, 0);
    ui::GridLayout::addChild(header, m_statusLabel, 2, 0);
    ui::GridLayout::addChild(header, nullptr, 3, 0);
    ui::GridLayout::addChild(header, m_nameLabel, 1, 1, 3, 1);
    ui::GridLayout::addChild(header, m_editButton, 4, 0, 1, 2, true);
    // The header takes the first row across the three columns. It goes in before the profile rows,
    // because addProfileRow() appends at rowCount().
    ui::GridLayout::addChild(m_detailsGrid, header, 0, 0, 3, 1);

    // The table's order is the order of the rows on the page. The numbers are profile field
    // numbers, which also index m_captionLabels and m_valueLabels, so Birthdate can stand second
    // although its field is 18.
    static const struct {
        const char16_t* caption;
        uint32_t field;
    } rows[] = {
        {u"Sex", 5},          {u"Birthdate", 18},     {u"City", 2},          {u"Country", 1},
        {u"Occupation", 6},   {u"Education", 7},      {u"Phone", 10},        {u"Icq", 8},
        {u"Skype", 9},        {u"Www", 11},           {u"Twitter", 12},      {u"LiveInternet", 13},
        {u"LiveJournal", 14}, {u"Vkontakte", 15},     {u"Odnoklassniki", 16}, {u"Facebook", 17},
        {u"Google", 19},      {u"Mailru", 20},        {u"Yandex", 21},       {u"WindowsLive", 22},
    };
    for (const auto& row : rows)
        addProfileRow(tr(row.caption), row.field);

    m_detailsToggle = new ui::Button(nullptr, cache(), os::String(), image(NamedImage::np_friends_details_open),
                                     &image(NamedImage::np_friends_details_open), buttonFont);
    m_detailsToggle->setAlignment(ui::Align::FillWidth);
    // Must come after the profile rows: rowCount() then names the row below the last of them, and
    // the toggle ends up under the table.
    ui::GridLayout::addChild(m_detailsGrid, m_detailsToggle, 0, m_detailsGrid->rowCount(), 3, 1, true);

    m_locationButton = new SectionButton(nullptr, cache(), tr(u"Location"), image(NamedImage::pm_friends_location),
                                         image(NamedImage::pm_friends_location_p),
                                         image(NamedImage::pm_friends_location_d));
    m_messagesButton = new SectionButton(nullptr, cache(), tr(u"Messages"), image(NamedImage::pm_friends_not_sms),
                                         image(NamedImage::pm_friends_not_sms_p), image(NamedImage::pm_friends_not_sms),
                                         image(NamedImage::pm_friends_sms), image(NamedImage::pm_friends_sms_p),
                                         image(NamedImage::pm_friends_sms_d));
    m_devicesButton = new SectionButton(
        nullptr, cache(), tr(u"Devices"), image(NamedImage::pm_friends_not_devices),
        image(NamedImage::pm_friends_not_devices_p), image(NamedImage::pm_friends_not_devices),
        image(NamedImage::pm_friends_devices), image(NamedImage::pm_friends_devices_p),
        image(NamedImage::pm_friends_devices_d));
    m_privacyButton = new SectionButton(nullptr, cache(), tr(u"Privacy"), image(NamedImage::pm_friends_privacy_open),
                                        image(NamedImage::pm_friends_privacy_open_p),
                                        image(NamedImage::pm_friends_privacy_open_d));
    m_breakFriendshipButton = new IconButton(
        nullptr, cache(), tr(u"Break friendship"), image(NamedImage::sm_dialog_button),
        &image(NamedImage::sm_dialog_button_p), nullptr, &image(NamedImage::pm_friends_break_friendship),
        &image(NamedImage::pm_friends_break_friendship_p), nullptr, buttonFont);
    m_editProfileButton = new IconButton(
        nullptr, cache(), tr(u"Edit profile"), image(NamedImage::sm_dialog_button),
        &image(NamedImage::sm_dialog_button_p), nullptr, &image(NamedImage::pm_friends_edit_profile),
        &image(NamedImage::pm_friends_edit_profile_p), nullptr, buttonFont);

    ui::Control* stacked[] = {m_detailsFrame,  m_locationButton,        m_messagesButton,   m_devicesButton,
                              m_privacyButton, m_breakFriendshipButton, m_editProfileButton};
    // The array gives the order in which the column receives its children. The details frame keeps
    // the alignment it was made with; the buttons are stretched to the full width. Controls that
    // do not suit the relation are added as well and hidden later by updateView().
    for (ui::Control* control : stacked) {
        if (control != m_detailsFrame)
            control->setAlignment(ui::Align::FillWidth | ui::Align::Top);
        ui::Control::addChild(column, control);
    }

    createClientArea(false, false);
    m_backButton = addBackOrCancelButton(true);
    m_rightButton = addMapOrOkButton(m_mapButton);

    // In the root control with the other controls, so that the unavailable notice dims and
    // disables it with them.
    m_requestButton = new ui::Button(rootControl(), cache(), os::String(), image(NamedImage::bm_friends_send_request),
                                     &image(NamedImage::bm_friends_send_request_p), buttonFont);
    m_requestButton->setAlignment(ui::Align::FillWidth | ui::Align::Bottom);
    m_acceptButton = addSoftButton(tr(u"Accept"), image(NamedImage::bm_friends_request),
                                   image(NamedImage::bm_friends_request_p), nullptr, noCommand);
    m_rejectButton = addSoftButton(tr(u"Reject"), image(NamedImage::bm_friends_request_cancel),
                                   image(NamedImage::bm_friends_request_cancel_p), nullptr, noCommand);
}

// Adds one caption and value pair at the bottom of the grid. The value starts empty, and
// setDetailsCollapsed() fills it and decides whether the pair is visible.
void PersonPage::addProfileRow(const os::String& caption, uint32_t field)
{
    const int32_t height = fontLineHeight(detailsFont);
    const uint32_t colour = styleTextColour();
    auto* captionLabel = new ui::Label(nullptr, cache(), os::String::concat(caption, u':'), height,
                                       ui::Align::Right | ui::Align::Top, detailsFont, colour, true, nullptr, true);
    captionLabel->setAutoWidth(true);
    // Read once before either label is added, so that both land in the same row. The caption takes
    // column 0 and the value columns 1 and 2, which matches the three columns the header spans.
    const uint32_t row = m_detailsGrid->rowCount();
    ui::GridLayout::addChild(m_detailsGrid, captionLabel, 0, row, 1, 1, true);
    auto* valueLabel = new ui::Label(nullptr, cache(), os::String(), height,
                                     ui::Align::FillWidth | ui::Align::Top | ui::Align::Left, detailsFont, colour,
                                     false, nullptr, true);
    valueLabel->setAutoHeight(true);
    ui::GridLayout::addChild(m_detailsGrid, valueLabel, 1, row, 2, 1, true);
    // Stored by field number and not by row, so that setDetailsCollapsed() can find the labels
    // directly from a profile field.
    m_captionLabels[field] = captionLabel;
    m_valueLabels[field] = valueLabel;
}

talks::Talk* PersonPage::listenedTalk() const
{
    // Null both without a talk manager and when no talk with this person exists yet. The callers
    // treat the two cases alike.
    return m_services.talks ? m_services.talks->findTalk(talks::TalkKey::ofFriend(m_userId)) : nullptr;
}

void PersonPage::listenToTalk()
{
    // The talk can appear while the page is open (after the first message): listened to
    // once, whatever the number of refreshes.
    if (talks::Talk* talk = listenedTalk()) {
        // Removing first keeps a single registration over repeated refreshes. On the first pass
        // nothing has been added yet, so removeListener() is also called for a listener the talk
        // does not know.
        talk->removeListener(this);
        talk->addListener(this);
    }
}

void PersonPage::refresh()
{
    // The two loads fill the members that updateView() reads, so they come first. The talk comes
    // last because the view does not depend on it being listened to.
    loadUser();
    loadRequest();
    updateView();
    listenToTalk();
}

void PersonPage::loadUser()
{
    UserLookupRef lookup = service().userDirectory().lookup();
    uint32_t found = unresolvedRelation;
    const LookupUser user = lookup->findUser(m_userId, &found);
    // An unknown user keeps the name, profile and devices loaded earlier, so the page stays
    // readable. Just the relation changes: a friend or public person becomes goneRelation, while
    // the own account and an unresolved user stay as they were.
    if (!user) {
        if (m_relation == friendRelation || m_relation == publicRelation)
            m_relation = goneRelation;
        return;
    }
    // A relation above ownRelation is one this page has no view for and is treated as unresolved.
    m_relation = found <= ownRelation ? found : unresolvedRelation;
    m_name = user.displayName();
    m_online = user.isOnline() ? 1 : 0;
    m_privacyMode = user.status();
    // Cleared up front because the code below sets these only when it finds a device. Otherwise a
    // person who stopped sharing would keep the old place and device names.
    m_primaryPlace.reset();
    m_primaryDeviceId = 0;
    m_deviceNames.clear();
    m_profile = user.fields();
    m_avatarKey = ImageKey();
    const ProfileField& avatar = m_profile.field(FriendsUser::avatarField);
    if (avatar.isSet) {
        // The key is made from the user id, while the address of the picture comes from the
        // profile field. The handle of the download is kept so that onAvatarReady() can tell this
        // page's picture from others.
        ImageKey::initAvatar(m_avatarKey, m_userId, 2);
        if (m_services.avatars)
            m_avatarHandle = m_services.avatars->download(avatar.text, m_services.avatars->avatarSize(2), m_userId);
    }

    if (FriendsUser* friendsUser = user.friendsUser()) {
        // The own account's devices are the account's; a friend's are the user's own.
        if (m_relation == ownRelation) {
            for (FriendsDevice* device = lookup->own().nextDevice(); device; device = lookup->own().nextDevice())
                m_deviceNames.push_back(device->displayName());
        } else {
            for (FriendsDevice* device : friendsUser->devices())
                m_deviceNames.push_back(device->displayName());
        }
        // With no primary device the place stays reset, and updateLocation() then reports the
        // location as unknown. The id is stored beside the place because openLocation() passes on
        // both.
        if (FriendsDevice* primary = primaryDevice(*friendsUser, m_services.filter)) {
            m_primaryPlace = primary->place();
            m_primaryDeviceId = primary->id();
        }
        // Leaves before the loop below, which works on publicUser() and is meant for people who
        // have no friendsUser().
        return;
    }
    // A public person's devices carry no online state: the newest place stands for them.
    const DeviceOrderContext order = DeviceOrderContext::make(1, m_services.filter);
    PublicDevice* best = nullptr;
    for (PublicDevice* device : user.publicUser()->devices()) {
        m_deviceNames.push_back(device->displayName());
        // A positive result means that the current best sorts after this device, which then takes
        // over. On a tie the earlier device stays, and the first one is taken without comparing.
        if (!best || compareDevices(order, best->displayName(), best->place(), false, device->displayName(),
                                    device->place(), false) > 0)
            best = device;
    }
    if (best) {
        m_primaryPlace = best->place();
        m_primaryDeviceId = best->id();
    }
}

void PersonPage::loadRequest()
{
    FriendshipRequestsViewRef view = service().friendshipRequests().view();
    const FriendsItem* item = view->find(m_userId);
    // When nothing is found, m_request keeps its old contents. m_requestKnown therefore has to be
    // checked before m_request is read, as requestButtonState() does.
    m_requestKnown = item != nullptr;
    if (item)
        m_request = *item;
}

// Derives the state of the request controls from the relation and the loaded request. It stores
// nothing, so updateView() and onNotify() get the same answer from the same members.
uint32_t PersonPage::requestButtonState() const
{
    if (m_relation == ownRelation)
        return noRequest;
    // Requests make sense just for people who are not friends yet: public, gone or unresolved. A
    // friend therefore gets no request button.
    if (m_relation != publicRelation && m_relation != goneRelation && m_relation != unresolvedRelation)
        return noRequest;
    if (!m_requestKnown)
        return sendRequest;
    // Has to stand before the general test for state 2 below. Direction 0 is the other person's
    // request, and one that was turned down does not stop the user from sending their own: state 2
    // with direction 0 gives sendRequest, with direction 1 rejectedRequest.
    if (m_request.state == 2 && m_request.direction == 0)
        return sendRequest;
    // State 0 is a request still waiting for an answer. Direction 1, which sendFriendshipRequest()
    // sets, offers to cancel it; direction 0 shows the accept and reject buttons.
    if (m_request.state == 0)
        return m_request.direction != 0 ? cancelRequest : answerRequest;
    if (m_request.state == 2)
        return rejectedRequest;
    return noRequest;
}

void PersonPage::updateRequestButton(uint32_t state)
{
    showControl(m_acceptButton, state == answerRequest);
    showControl(m_rejectButton, state == answerRequest);
    // The single request button and the accept and reject pair exclude each other: answerRequest
    // shows the pair, noRequest shows neither, and the other states show the single button.
    showControl(m_requestButton, state != answerRequest && state != noRequest);
    m_requestButton->setDisabled(state == rejectedRequest);
    struct Look {
        NamedImage normal;
        NamedImage pressed;
        const char16_t* caption;
    };
    // Indexed by the request state, so the rows must stay in the order of sendRequest,
    // cancelRequest and rejectedRequest.
    static const Look looks[] = {
        {NamedImage::bm_friends_send_request, NamedImage::bm_friends_send_request_p, u"Send request"},
        {NamedImage::bm_friends_request_cancel, NamedImage::bm_friends_request_cancel_p, u"Cancel request"},
        {NamedImage::bm_friends_request_failure, NamedImage::bm_friends_request_failure_p,
         u"Your request was rejected"},
    };
    // Keeps the states without a row out of the table. The button is hidden in those states, so
    // its old look does not matter.
    if (state > rejectedRequest)
        return;
    const Look& look = looks[state];
    m_requestButton->setImages(image(look.normal), &image(look.pressed));
    m_requestButton->setCaption(tr(look.caption));
}

void PersonPage::updateView()
{
    setTitle(m_name, nullptr);
    updateRequestButton(requestButtonState());
    m_nameLabel->setText(m_name);
    // The active look is for a friend who is online and for the own account. The size is measured
    // right after, since another key can mean another picture size.
    m_avatarPicture->setPicture(m_avatarKey,
                                (m_relation == friendRelation && m_online == 1) || m_relation == ownRelation);
    m_avatarPicture->updateSize();
    // Other relations leave the old text in the label, which the lines below hide.
    if (m_relation == friendRelation)
        m_statusLabel->setText(tr(m_online == 1 ? u"online" : u"offline", u"Friends"));
    else if (m_relation == ownRelation)
        m_statusLabel->setText(tr(u"it's you"));
    const bool friendOrOwn = m_relation == friendRelation || m_relation == ownRelation;
    showControl(m_statusLabel, friendOrOwn);
    showControl(m_headerLabel, friendOrOwn);
    showControl(m_editButton, m_relation == friendRelation);
    // Passes the current state back in, not to change it but to rewrite the value texts and row
    // visibility from the newly loaded profile.
    setDetailsCollapsed(m_detailsCollapsed);
    updateLocation();
    updatePrivacy();
    updateMessages();
    updateDevices();
    showControl(m_breakFriendshipButton, m_relation == friendRelation);
    showControl(m_editProfileButton, m_relation == ownRelation);
    if (root())
        root()->updateLayout();
}

void PersonPage::updateLocation()
{
    // Visibility depends on the relation alone. A friend or public person without a known place
    // still sees the button, disabled and with a caption that says so.
    showControl(m_locationButton, m_relation == friendRelation || m_relation == publicRelation);
    if (m_primaryPlace.kind() == FriendsPlace::none) {
        m_locationButton->setCaption(tr(u"Location is unknown"));
        m_locationButton->setDisabled(true);
        return;
    }
    // Builds a caption of two lines, "Location: ..." and "Updated: ...", to which a known distance
    // adds a third.
    os::String caption = joinLines(labelled(u"Location", m_primaryPlace.text()),
                                   labelled(u"Updated", formatTimeAgo(os::DateTime(int64_t(m_primaryPlace.time())),
                                                                      m_online != 0)));
    // A distance needs an exact point to measure to and a filter to measure from, and it says
    // nothing about the own account. An empty result leaves the caption at two lines.
    if (m_primaryPlace.kind() == FriendsPlace::exact && m_relation != ownRelation && m_services.filter) {
        UnitOptions units;
        const os::String distance = formatDistanceFromHere(m_primaryPlace.point(), *m_services.filter, units);
        if (!distance.isEmpty())
            caption = joinLines(caption, labelled(u"Distance", distance));
    }
    m_locationButton->setCaption(caption);
    m_locationButton->setDisabled(false);
}

void PersonPage::updatePrivacy()
{
    showControl(m_privacyButton, m_relation == friendRelation);
    if (m_relation != friendRelation)
        return;
    struct Mode {
        const char16_t* caption;
        NamedImage normal;
        NamedImage pressed;
        NamedImage disabled;
    };
    static const Mode closed{u"Your location is hidden from %ls", NamedImage::pm_friends_privacy_closed,
                             NamedImage::pm_friends_privacy_closed_p, NamedImage::pm_friends_privacy_closed_d};
    static const Mode exact{u"Your exact location is visible to %ls", NamedImage::pm_friends_privacy_open,
                            NamedImage::pm_friends_privacy_open_p, NamedImage::pm_friends_privacy_open_d};
    static const Mode rough{u"Your rough location is visible to %ls", NamedImage::pm_friends_privacy_open_rough,
                            NamedImage::pm_friends_privacy_open_rough_p, NamedImage::pm_friends_privacy_open_rough_d};
    static const Mode undefined{u"You haven't defined privacy mode for %ls yet", NamedImage::pm_friends_privacy_closed,
                                NamedImage::pm_friends_privacy_closed_p, NamedImage::pm_friends_privacy_closed_d};
    // Modes 0, 1 and 3 have their own texts. Any other value, 2 included, falls through to the
    // undefined text, which shares its pictures with the hidden mode.
    const Mode& mode = m_privacyMode == 0 ? closed : m_privacyMode == 1 ? exact : m_privacyMode == 3 ? rough : undefined;
    // The translated text is the format; the name is only ever an argument.
    m_privacyButton->setCaption(os::String::format(tr(mode.caption).c_str(), m_name));
    m_privacyButton->setFirstPictures(image(mode.normal), image(mode.pressed), image(mode.disabled));
}

void PersonPage::updateMessages()
{
    showControl(m_messagesButton, m_relation == friendRelation);
    if (m_relation != friendRelation)
        return;
    // Set first as the fallback: the returns below, and a talk without a valid last time, leave
    // this caption in place.
    m_messagesButton->setCaption(tr(u"No messages"));
    if (!m_services.talks)
        return;
    os::DateTime lastTime;
    os::String lastText;
    uint32_t unread = 0;
    if (!m_services.talks->talkSummary(talks::TalkKey::ofFriend(m_userId), lastTime, lastText, unread))
        return;
    if (lastTime.isValid())
        m_messagesButton->setCaption(joinLines(labelled(u"Last message", formatTimeAgo(lastTime, false)), lastText));
    // No unread messages gives an empty value and not "0".
    m_messagesButton->setValue(unread == 0 ? os::String() : os::String::format(u"%u", unread));
}

void PersonPage::updateDevices()
{
    const bool shown = m_relation == friendRelation || m_relation == ownRelation;
    showControl(m_devicesButton, shown);
    if (!shown)
        return;
    // Handled apart because the code below reads m_deviceNames[0], which needs at least one entry.
    if (m_deviceNames.empty()) {
        m_devicesButton->setValue(os::String());
        m_devicesButton->setCaption(os::String::format(tr(u"%ls hasn't shared any devices").c_str(), m_name));
        return;
    }
    m_devicesButton->setValue(os::String::format(u"%u", uint32_t(m_deviceNames.size())));
    os::String caption = os::String::format(tr(u"1. %ls").c_str(), m_deviceNames[0]);
    // Translated once before the loop. The line break is part of the translated text, so with the
    // names "Phone" and "Tablet" the caption becomes "1. Phone", a line break and "2. Tablet", and
    // the value shows 2.
    const os::String further = tr(u"\n%d. %ls");
    for (size_t i = 1; i < m_deviceNames.size(); ++i)
        caption = os::String::concat(caption, os::String::format(further.c_str(), int32_t(i + 1), m_deviceNames[i]));
    m_devicesButton->setCaption(caption);
}

os::String PersonPage::profileValueText(uint32_t field, const ProfileField& value)
{
    // The field numbers are those of the row table in buildLayout(): 5 is Sex, 8 is Icq and 18 is
    // Birthdate. These keep their value in flag or number; the other fields are plain text.
    if (field == 5)
        return tr(value.flag ? u"Male" : u"Female");
    if (field == 8)
        return os::String::format(u"%d", value.number);
    if (field == 18) {
        // Seconds since 1970 in 32 bits: every value is a date the locale can show.
        os::String out;
        const os::DateTime date(int64_t(value.number));
        // Without a locale the date stays an empty string.
        if (os::Locale* locale = os::Locale::instance())
            locale->formatDate(date, out, 0);
        return out;
    }
    return value.text;
}

// Fills the profile rows as well as folding them. It therefore runs on each updateView(), and a
// newly loaded profile reaches the labels through it.
void PersonPage::setDetailsCollapsed(bool collapsed)
{
    m_detailsCollapsed = collapsed;
    bool anySet = false;
    for (uint32_t field : rowFields) {
        const ProfileField& value = m_profile.field(field);
        // Counts set fields even while folded. If it went by the visible rows, a folded table
        // would hide its own toggle and could not be opened again.
        anySet = anySet || value.isSet;
        const bool shown = !collapsed && value.isSet;
        showControl(m_captionLabels[field], shown);
        showControl(m_valueLabels[field], shown);
        // Hidden rows get their text too, and a field that is not set keeps its old text, which
        // stays unseen because its row is hidden.
        if (value.isSet && m_valueLabels[field])
            m_valueLabels[field]->setText(profileValueText(field, value));
    }
    if (collapsed)
        m_detailsToggle->setImages(image(NamedImage::np_friends_details_open),
                                   &image(NamedImage::np_friends_details_open_p));
    else
        m_detailsToggle->setImages(image(NamedImage::np_friends_details_close),
                                   &image(NamedImage::np_friends_details_close_p));
    showControl(m_detailsToggle, anySet);
    // One line of the name while folded, two unfolded, the last one cut short with "..".
    m_nameLabel->setTextLayout(new LineLimitedTextLayout(collapsed ? 1 : 2));
    if (root())
        root()->updateLayout();
}

void PersonPage::onAvatarReady(uint32_t requestId)
{
    // Avatar notices can concern other people's pictures. A negative handle means this page has no
    // download to wait for, and it is tested first because the cast would turn it into a large
    // positive number.
    if (m_avatarHandle < 0 || uint32_t(m_avatarHandle) != requestId)
        return;
    // The key is unchanged, but the picture behind it has arrived and may have another size, so
    // the control is measured again before the layout runs.
    m_avatarPicture->updateSize();
    if (root())
        root()->updateLayout();
    os::requestRedraw(false);
}

void PersonPage::onNotify(ui::Control* sender, const ui::ControlNotification& notification)
{
    FriendsPage::onNotify(sender, notification);
    // Other notification codes and notices without a sender end here, after the base class has had
    // its turn.
    if (notification.code != 1 || !sender)
        return;
    if (sender == m_backButton) {
        back();
    } else if (sender == m_rightButton) {
        accept();
    } else if (sender == m_requestButton) {
        // Worked out at the moment of the press, so the action fits the data the page holds now.
        // The rejected state has no branch, and its button is disabled.
        const uint32_t state = requestButtonState();
        if (state == sendRequest) {
            sendFriendshipRequest();
            refresh();
        } else if (state == cancelRequest) {
            cancelFriendshipRequest();
        }
    } else if (sender == m_acceptButton || sender == m_rejectButton) {
        // One call serves both buttons: the second argument is true for accept and false for
        // reject.
        service().friendshipRequests().answer(m_userId, sender == m_acceptButton);
        refresh();
    } else if (sender == m_locationButton) {
        openLocation();
    } else if (sender == m_messagesButton) {
        if (m_services.openTalk)
            m_services.openTalk(m_name, talks::TalkKey::ofFriend(m_userId));
        else
            talks::openTalkDialog(m_context, m_name, talks::TalkKey::ofFriend(m_userId));
        // Messages may have been read or written meanwhile. The refresh renews the caption and the
        // unread count, and it starts listening to a talk that came into being in the dialog.
        refresh();
    } else if (sender == m_privacyButton) {
        choosePrivacy();
    } else if (sender == m_devicesButton) {
        showDevices();
    } else if (sender == m_breakFriendshipButton) {
        breakFriendship();
    } else if (sender == m_editProfileButton) {
        showFriendsProfile(m_context, service());
        refresh();
    } else if (sender == m_editButton) {
        rename();
    } else if (sender == m_detailsToggle || sender == m_detailsFrame) {
        setDetailsCollapsed(!m_detailsCollapsed);
    }
}

// Returns true for yes. A handler in the services replaces the message box where one is given.
bool PersonPage::ask(const os::String& question) const
{
    if (m_services.askYesNo)
        return m_services.askYesNo(question);
    // The question is a finished text; a percent sign in a name stays as it is.
    return askYesNo(u"%ls", question);
}

// Returns once the window is closed, which is why the callers can keep their dialogs on the stack
// and read the result on the next line.
void PersonPage::runModal(Window& window) const { m_context.modal.runModal(window); }

void PersonPage::sendFriendshipRequest()
{
    const os::String title = os::String::format(tr(u"Friendship request for %ls").c_str(), m_name);
    const os::String initial =
        tr(u"Please accept me as your Kestrun friend so we can exchange our locations and chat online.");
    ui::KeyboardTextInputDialog dialog(title, initial, 512, 0, true);
    dialog.setRequireText(true);
    runModal(dialog);
    // A dialog that is not accepted changes nothing: no request is sent and m_request stays as it
    // was.
    if (dialog.dialogResult() != ui::Dialog::accepted)
        return;
    const os::String text = dialog.text();
    service().friendshipRequests().send(m_userId, m_name, text);
    // Shown as sent before the service answers.
    m_request = FriendsItem();
    // Direction 1 with state 0 is the combination that requestButtonState() turns into
    // cancelRequest.
    m_request.direction = 1;
    m_request.state = 0;
    m_request.userId = m_userId;
    m_request.name = m_name;
    m_request.text = text;
    m_request.requestId = -1;
    m_requestKnown = true;
}

void PersonPage::cancelFriendshipRequest()
{
    const os::String question = os::String::format(
        tr(u"Do you really want to cancel your request for a friendship with %ls?").c_str(), m_name);
    // A "no" leaves both the request and the view untouched, so no refresh is needed.
    if (!ask(question))
        return;
    service().friendshipRequests().cancel(m_userId);
    refresh();
}

void PersonPage::setPrivacyMode(uint32_t mode)
{
    // Choosing the mode that is already loaded sends nothing to the service.
    if (mode == m_privacyMode)
        return;
    FriendsList::PrivacyChange change;
    change.userId = m_userId;
    change.level = mode;
    // The list takes a set of changes; this page passes a set of one, for its own person.
    service().friendsList().setPrivacy({change});
    refresh();
}

void PersonPage::choosePrivacy()
{
    PrivacyMenu menu(tr(u"Privacy"));
    runModal(menu.menu());
    // The mode is read only after a choice was made; closing the menu without one keeps the
    // current setting.
    if (menu.chosen())
        setPrivacyMode(menu.mode());
}

void PersonPage::showDevices()
{
    // The relation is passed as a flag so that the page knows whether it lists the own account's
    // devices. It changes nothing that is shown here, and no refresh follows.
    DevicesPage page(service(), m_userId, m_name, m_relation == ownRelation, m_services.filter, nullptr);
    runModal(page);
}

void PersonPage::breakFriendship()
{
    const os::String question =
        os::String::format(tr(u"Are you sure you want to break a friendship with %ls?").c_str(), m_name);
    if (!ask(question))
        return;
    service().removeFriend(m_userId);
    // The relation is read again here. If the directory no longer finds the person, friendRelation
    // becomes goneRelation: the friend's buttons disappear, and with no request known the page
    // offers "Send request".
    refresh();
}

void PersonPage::rename()
{
    // Starts with the present name for editing. m_name is not set here; the refresh after
    // renameUser() reads it back from the directory.
    ui::KeyboardTextInputDialog dialog(tr(u"Enter new friend name"), m_name, 256, 0, true);
    dialog.setRequireText(true);
    runModal(dialog);
    if (dialog.dialogResult() != ui::Dialog::accepted)
        return;
    service().friendsList().renameUser(m_userId, dialog.text());
    refresh();
}

void PersonPage::openLocation()
{
    // Does nothing without a place or without a handler to show it. The place is tested here as
    // well as in updateLocation(), so the method does not rely on the button being disabled.
    if (m_primaryPlace.kind() == FriendsPlace::none || !m_services.openPosition)
        return;
    m_services.openPosition(m_primaryDeviceId, m_name, m_primaryPlace.point());
}

}  // namespace friends
