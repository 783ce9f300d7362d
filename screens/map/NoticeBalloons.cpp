/*
 * Builds the balloons that announce friendship and message notices on the map, and carries out
 * what their buttons ask for. A show function takes one waiting notice from the host's services,
 * builds a balloon around it and hands that to the host, which owns it from then on. The shared
 * base lays out icon, title, text and buttons; the derived balloons reveal the optional buttons
 * and handle clicks. A click calls a service first and hides the balloon last, because hiding
 * deletes it and its members must not be touched afterwards.
 */
#include "screens/map/NoticeBalloons.h"

#include "screens/map/ServiceButtons.h"

#include "gfx/Canvas.h"
#include "os/sys/Phone.h"
#include "os/text/Format.h"
#include "os/text/Translator.h"
#include "skin/SkinStyle.h"
#include "skin/box/SkinBox.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/images/SkinDrawing.h"
#include "skin/text/Font.h"
#include "skin/text/TextLayout.h"
#include "ui/controls/ControlEvent.h"
#include "ui/layout/GridLayout.h"
#include "ui/layout/MarginPanel.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/ImageButtonBase.h"
#include "ui/widgets/ImageControls.h"
#include "ui/widgets/Label.h"

#include <algorithm>

NoticeServices::~NoticeServices() = default;

namespace {

// What the notice balloons reach before the application has installed its services.
class NoNoticeServices final : public NoticeServices {
public:
    // Answering false means no notice is waiting, so showFriendNotice returns before it builds a
    // balloon; the null record of takeMessageNotice does the same for messages.
    bool takeFriendNotice(friends::FriendsItem&) override { return false; }
    void clearFriendNotices() override {}
    void showFriendsPage(const os::String&, uint32_t) override {}
    bool friendPlace(uint32_t, gfx::Point&, gfx::Point&) override { return false; }
    bool canReceiveMessages() override { return false; }
    os::RefPtr<MessageNoticeRecord> takeMessageNotice() override { return {}; }
    void clearMessageNotices() override {}
    void openTalk(const os::String&, const talks::TalkKey&) override {}
    void showUserPosition(const gfx::Point&, const os::String&, const gfx::Point&) override {}
    void showMessageLocation(const os::String&, const os::String&, const gfx::Point&) override {}
    // Calling needs nothing from the application, so it works here while the other actions do
    // nothing.
    void call(const os::String& number) override { os::Phone::instance().call(number); }
};

}  // namespace

NoticeServices& NoticeServices::none()
{
    // Holds no state: every caller may share it.
    static NoNoticeServices nothing;
    return nothing;
}

NoticeBalloonHost::~NoticeBalloonHost() = default;

namespace noticeballoons {

// Longer names are cut before they go into a notice's text.
constexpr uint32_t longestName = 200;

// Returns a reference, so the callers can also pass its address where a pressed picture is wanted
// as a pointer.
const ImageKey& picture(NamedImage image)
{
    return namedImage(image);
}

os::String translated(const os::Char* text)
{
    return os::Translator::instance().translate(text);
}

// The translated text serves as the format, so each translation has to keep exactly one %ls for
// the name. If formatting fails, the bare format is returned instead of an empty notice.
os::String noticeWithName(const os::Char* text, const os::String& name)
{
    const os::String format = translated(text);
    // A name of 250 characters is cut to its first 200, which leaves over 800 of the buffer's 1024
    // for the wording.
    const os::String shown = name.length() > longestName ? name.substr(0, longestName) : name;
    os::Char buffer[1024];
    if (os::formatWide(buffer, 1024, format.c_str(), shown.c_str()) < 0)
        return format;
    return os::String(buffer);
}

// Answers 0 without a style, for a number at or past the font count, and for a missing font, so
// callers need no checks of their own.
int16_t lineHeightOfFont(uint32_t fontNumber)
{
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    if (!style || fontNumber >= style->fontCount())
        return 0;
    Font* font = style->font(fontNumber);
    return font ? font->lineHeight() : 0;
}

// A wrapped label of the width that then takes the size of its wrapped text.
ui::Label* wrappedLabel(ImageCache& cache, const os::String& text, uint32_t fontNumber, uint32_t colour, int32_t width)
{
    const int16_t lineHeight = lineHeightOfFont(fontNumber);
    auto* label = new ui::Label(nullptr, cache, text, lineHeight, ui::Align::Left, fontNumber, colour, false,
                                new TextLayout, false);
    // The first layout wraps the text at this fixed width and finds the height; the second, with
    // automatic width, shrinks the label to its longest line. Switching the automatic width on
    // earlier would leave no width to wrap at. The lower bound of 1 covers narrow screens, where
    // the subtractions in the constructor can go below zero.
    label->setBounds(label->origin(), ui::ControlSize{std::max(width, 1), lineHeight});
    label->setAutoHeight(true);
    label->layout();
    label->setAutoWidth(true);
    label->layout();
    return label;
}

// A pass-through margin holder around one child.
ui::MarginPanel* margins(ui::Control* child, int32_t horizontal, int32_t vertical)
{
    auto* panel = new ui::MarginPanel(nullptr, 0, horizontal, vertical, vertical);
    ui::Control::addChild(panel, child);
    return panel;
}

// A bar of one colour that takes no touches.
class SolidBar : public ui::Control {
public:
    explicit SolidBar(uint32_t colour)
        : Control(nullptr, ui::Align::FillWidth)
        , m_colour(colour)
    {
    }
    bool acceptsFocus(const Control*) const override { return false; }
    void paint(os::Canvas& canvas) override { canvas.fillRect(getRect(), m_colour); }
    uint32_t colour() const { return m_colour; }

private:
    uint32_t m_colour;
};

} // namespace noticeballoons

// Builds the balloon from top to bottom as rows of one grid and takes its own size from the
// finished grid. The header and body buttons start hidden; a derived constructor reveals them when
// its notice has a use for them.
NoticeBalloon::NoticeBalloon(Control* parent, ImageCache& cache, NoticeBalloonHost& host, const os::String& title,
                             const os::String& text, const os::String& acceptCaption,
                             const os::String& dismissCaption, const ImageKey& icon)
    : Control(parent, ui::Align::Left)
    , m_host(host)
{
    using namespace noticeballoons;
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    const int32_t u = style ? style->pixelScale() : 1;
    const int32_t width = std::max(host.balloonScreenWidth(), 0);
    // Text wraps at three quarters of the screen: a width of 320 gives 240, which at scale 1
    // leaves 232 for the text label, and 206 for the title beside an icon 24 wide. The product is
    // formed in 64 bits so that it cannot overflow.
    const int32_t wrapWidth = int32_t(int64_t(width) * 3 / 4);
    SkinBox box;
    imageKeyBox(cache, box, picture(NamedImage::np_balloon_body), ImageSize{1, 1});
    // Title and text take their colour from the skin's balloon body picture, so they change along
    // with the skin.
    const uint32_t colour = box.colours[0].corner;

    m_layoutGrid = new ui::GridLayout(this, 0, 0, 0);
    // Counts the rows actually added: the buttons land in row 3 below a text, and in row 2 when
    // there is none.
    uint32_t row = 0;

    // Title row: icon, wrapped title, and the header button that takes no room while hidden.
    auto* titleGrid = new ui::GridLayout(nullptr, 2 * u, 2 * u, ui::Align::FillWidth);
    auto* iconControl = new ui::ImageControl(nullptr, cache, icon);
    ui::GridLayout::addChild(titleGrid, iconControl, 0, 0);
    m_titleLabel = wrappedLabel(cache, title, 6, colour, wrapWidth - iconControl->width() - 10 * u);
    ui::GridLayout::addChild(titleGrid, m_titleLabel, 1, 0);
    ui::GridLayout::addChild(titleGrid, nullptr, 2, 0);
    m_headerButton = new ui::ImageButtonBase(nullptr, cache, picture(NamedImage::pm_message_balloon_goto_user),
                                             &picture(NamedImage::pm_message_balloon_goto_user_p));
    m_headerButton->setHidden(true);
    ui::GridLayout::addChild(titleGrid, m_headerButton, 3, 0, 1, 1, true);
    ui::GridLayout::addChild(m_layoutGrid, margins(titleGrid, 3 * u, u), 0, row++);

    // Separator: a dark line over a light one, as wide as the screen.
    auto* separator = new ui::GridLayout(nullptr, 0, 0, ui::Align::FillWidth | ui::Align::Top);
    for (uint32_t line = 0; line < 2; ++line) {
        auto* bar = new noticeballoons::SolidBar(line == 0 ? 0xFF656565u : 0xFFFAFAFAu);
        bar->setBounds(bar->origin(), ui::ControlSize{width, 1});
        bar->setAlignment(ui::Align::FillWidth);
        ui::GridLayout::addChild(separator, bar, 0, line);
    }
    ui::GridLayout::addChild(m_layoutGrid, margins(separator, u, 2 * u), 0, row++);

    // Text row, only with a text: the body button exists only here.
    if (!text.isEmpty()) {
        auto* textGrid = new ui::GridLayout(nullptr, 2 * u, 2 * u, ui::Align::FillWidth);
        m_textLabel = wrappedLabel(cache, text, 4, colour, wrapWidth - 8 * u);
        ui::GridLayout::addChild(textGrid, m_textLabel, 0, 0);
        ui::GridLayout::addChild(textGrid, nullptr, 1, 0);
        m_bodyButton = new ui::ImageButtonBase(nullptr, cache, picture(NamedImage::pm_message_balloon_goto_coords),
                                               &picture(NamedImage::pm_message_balloon_goto_coords_p));
        m_bodyButton->setHidden(true);
        ui::GridLayout::addChild(textGrid, m_bodyButton, 2, 0, 1, 1, true);
        ui::GridLayout::addChild(m_layoutGrid, margins(textGrid, 4 * u, 3 * u), 0, row++);
    }

    // The two wide buttons: the plate of a popup row with its icon in the icon column and
    // the caption beside it, as the message boxes' buttons.
    auto* buttons = new ui::GridLayout(nullptr, 0, 0, ui::Align::FillWidth);
    m_dismissButton = ui::Button::create(nullptr, cache, dismissCaption, picture(NamedImage::sm_popup_menu_button_left),
                                         &picture(NamedImage::sm_popup_menu_button_left_p),
                                         picture(NamedImage::pm_close_menu_popup),
                                         &picture(NamedImage::pm_close_menu_popup_p), buttonFont);
    m_acceptButton = ui::Button::create(nullptr, cache, acceptCaption, picture(NamedImage::sm_popup_menu_button_right),
                                        &picture(NamedImage::sm_popup_menu_button_right_p),
                                        picture(NamedImage::pm_ok_popup), &picture(NamedImage::pm_ok_popup_p),
                                        buttonFont);
    // Each as wide as its plate, icon and caption need (a filling button would size nothing).
    for (ui::Button* b : {m_dismissButton, m_acceptButton})
        b->setAlignment(ui::Align::Left);
    ui::GridLayout::addChild(buttons, m_dismissButton, 0, 0);
    ui::GridLayout::addChild(buttons, m_acceptButton, 1, 0);
    ui::GridLayout::addChild(m_layoutGrid, buttons, 0, row++);
    removeFromFocusChain(m_dismissButton);
    removeFromFocusChain(m_acceptButton);
    // The grid must be laid out before its size is read. The qualified call sets only the
    // balloon's own bounds and does not send the grid through a second layout.
    m_layoutGrid->layout();
    Control::setBounds(origin(), m_layoutGrid->size());
}

NoticeBalloon::~NoticeBalloon() = default;

// The grid has the last word on the size: it is offered the requested one, and the balloon then
// takes whatever the grid ended up with.
void NoticeBalloon::setBounds(gfx::Point origin, ui::ControlSize size)
{
    m_layoutGrid->setBounds(origin, size);
    Control::setBounds(origin, m_layoutGrid->size());
}

// The pictures are exchanged before the button appears, so the placeholder set in the constructor
// is not what the user sees.
void NoticeBalloon::showHeaderButton(const ImageKey& normal, const ImageKey& pressed)
{
    m_headerButton->setImages(normal, &pressed);
    m_headerButton->setHidden(false);
}

void NoticeBalloon::showBodyButton(const ImageKey& normal, const ImageKey& pressed)
{
    // A notice without text has no text row and so no body button; the call then does nothing.
    if (!m_bodyButton)
        return;
    m_bodyButton->setImages(normal, &pressed);
    m_bodyButton->setHidden(false);
}

// Gives the control that was clicked, or null when the event carries no notification or one of
// another kind. Both handlers return at once on null.
ui::Control* NoticeBalloon::clickedSender(const ui::ControlEvent& event)
{
    const ui::ControlNotification* last = event.lastNotification();
    if (!last || last->code != ui::ControlNotification::clicked)
        return nullptr;
    return last->sender;
}

// Friends notices.

os::String friendNoticeText(const friends::FriendsItem& item)
{
    using noticeballoons::noticeWithName;
    if (item.direction == 0 && item.state == 0)
        return noticeWithName(u"%ls wants to be your friend!", item.name);
    if (item.direction == 1 && item.state == 1)
        return noticeWithName(u"%ls has agreed to be your friend!", item.name);
    if (item.direction == 1 && item.state == 2)
        return noticeWithName(u"%ls has disagreed to be your friend.", item.name);
    return os::String();
}

// The name is copied character by character into the balloon's own string, so the balloon does not
// depend on the item it was built from, a local of showFriendNotice.
FriendNoticeBalloon::FriendNoticeBalloon(Control* parent, ImageCache& cache, NoticeBalloonHost& host,
                                         const os::String& title, const os::String& text, uint32_t userId,
                                         const os::String& userName)
    : NoticeBalloon(parent, cache, host, title, text, noticeballoons::translated(u"View"),
                    noticeballoons::translated(u"Hide"), noticeballoons::picture(NamedImage::mb_friends_on))
    , m_friendId(userId)
    , m_friendName(userName.c_str(), userName.length())
{
}

FriendNoticeBalloon::~FriendNoticeBalloon() = default;

void FriendNoticeBalloon::handleEvent(ui::ControlEvent& event)
{
    // The base class handles the event first; only then is its last notification read to see
    // whether one of the buttons was clicked.
    Control::handleEvent(event);
    ui::Control* sender = clickedSender(event);
    if (!sender)
        return;
    NoticeServices& services = host().noticeServices();
    if (sender == acceptButton()) {
        // Local copies keep the arguments valid for the whole call, whatever opening the page does
        // to the balloon.
        const os::String name = m_friendName;
        const uint32_t id = m_friendId;
        services.showFriendsPage(name, id);
        host().hideNoticeBalloon();
    } else if (sender == dismissButton()) {
        // Dismissing clears the waiting friend notices as a whole, not just the one on show;
        // accepting leaves the others waiting.
        services.clearFriendNotices();
        host().hideNoticeBalloon();
    }
}

void showFriendNotice(NoticeBalloonHost& host, ImageCache& cache, const ui::Control& friendsButton)
{
    friends::FriendsItem item;
    if (!host.noticeServices().takeFriendNotice(item))
        return;
    const os::String text = friendNoticeText(item);
    // The notice has already been taken at this point, so one without a wording is dropped and
    // does not come back as a balloon.
    if (text.isEmpty())
        return;
    const gfx::Point anchor = servicebuttons::centreOf(friendsButton);
    auto* balloon = new FriendNoticeBalloon(nullptr, cache, host, noticeballoons::translated(u"Kestrun.Friends"), text,
                                            item.userId, item.name);
    // The balloon is created without a parent and belongs to the host after this call, even if the
    // host decides not to show it. It is anchored at the centre of the friends button.
    host.showMessageBalloon(anchor.x, anchor.y, balloon, nullptr);
}

// Message notices.

MessageNoticeBalloon::MessageNoticeBalloon(Control* parent, ImageCache& cache, NoticeBalloonHost& host,
                                           const os::RefPtr<MessageNoticeRecord>& message)
    : NoticeBalloon(parent, cache, host, message->senderName, message->text, noticeballoons::translated(u"Open"),
                    noticeballoons::translated(u"Ignore"), noticeballoons::picture(NamedImage::sms_unread))
    , m_message(message)
{
    using noticeballoons::picture;
    // The kind of talk decides the header button: a text message offers a call, a friends-service
    // message offers the sender's position, and for other kinds it stays hidden.
    if (m_message->key.transport == talks::TalkKey::textMessage) {
        showHeaderButton(picture(NamedImage::pm_message_balloon_call), picture(NamedImage::pm_message_balloon_call_p));
    } else if (m_message->key.transport == talks::TalkKey::friendsService) {
        gfx::Point position, place;
        // Both points are stored only when the place is known, and the button appears only then,
        // so the click handler never reads points that were not filled in.
        if (host.noticeServices().friendPlace(m_message->key.userId, position, place)) {
            m_userPosition = position;
            m_placePoint = place;
            showHeaderButton(picture(NamedImage::pm_message_balloon_goto_user),
                             picture(NamedImage::pm_message_balloon_goto_user_p));
        }
    }
    if (m_message->hasCoordinates)
        showBodyButton(picture(NamedImage::pm_message_balloon_goto_coords),
                       picture(NamedImage::pm_message_balloon_goto_coords_p));
}

MessageNoticeBalloon::~MessageNoticeBalloon() = default;

void MessageNoticeBalloon::handleEvent(ui::ControlEvent& event)
{
    Control::handleEvent(event);
    ui::Control* sender = clickedSender(event);
    if (!sender)
        return;
    NoticeServices& services = host().noticeServices();
    // Hiding deletes the balloon: what the handlers need is held here first.
    os::RefPtr<MessageNoticeRecord> message = m_message;
    // The host is fetched up front for the same reason as the message: it is needed for the hide
    // call after a service has run.
    NoticeBalloonHost& shownOn = host();
    if (sender == acceptButton()) {
        services.openTalk(message->senderName, message->key);
        shownOn.hideNoticeBalloon();
    } else if (sender == dismissButton()) {
        services.clearMessageNotices();
        shownOn.hideNoticeBalloon();
    } else if (sender == headerButton()) {
        if (message->key.transport == talks::TalkKey::textMessage) {
            const os::String number = os::Phone::filterNumber(message->key.address);
            // A number with no digit left places no call.
            bool digits = false;
            // The loop stops at the first digit: "+12" is accepted at index 1, while "+" alone
            // leaves the flag false.
            for (uint32_t i = 0; i < number.length() && !digits; ++i)
                digits = number.c_str()[i] >= u'0' && number.c_str()[i] <= u'9';
            if (digits)
                services.call(number);
        } else if (message->key.transport == talks::TalkKey::friendsService) {
            services.showUserPosition(m_userPosition, message->senderName, m_placePoint);
        }
        // The balloon closes on a header click in every case, also when no call was placed.
        shownOn.hideNoticeBalloon();
    } else if (bodyButton() && sender == bodyButton()) {
        services.showMessageLocation(message->senderName, message->text, message->coordinates);
        shownOn.hideNoticeBalloon();
    }
}

// Takes one waiting message and shows its balloon at the centre of the messages button. The
// message is shared by reference count, so it stays alive while the balloon holds it after this
// function returns.
void showMessageNotice(NoticeBalloonHost& host, ImageCache& cache, const ui::Control& messagesButton)
{
    os::RefPtr<MessageNoticeRecord> message = host.noticeServices().takeMessageNotice();
    if (!message)
        return;
    const gfx::Point anchor = servicebuttons::centreOf(messagesButton);
    auto* balloon = new MessageNoticeBalloon(nullptr, cache, host, message);
    host.showMessageBalloon(anchor.x, anchor.y, balloon, nullptr);
}
