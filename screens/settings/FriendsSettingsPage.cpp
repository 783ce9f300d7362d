/*
 * Puts the settings of the friends service on one page and keeps stored settings, service and
 * controls in step. A user's change runs through a control's binding, which stores the value and,
 * where needed, informs the service, the map or the page. In the other direction the service
 * reports its state to listeners, and a flag keeps such a report from going back as a user's
 * command. Questions go through the page's actions, where an empty one counts as a refusal.
 * Listeners register in their constructors and must unregister in their destructors.
 */
#include "screens/settings/FriendsSettingsPage.h"

#include "screens/map/MapScreen.h"

#include "os/text/Translator.h"
#include "skin/images/ImageNameRegistry.h"
#include "ui/controls/ControlEvent.h"
#include "ui/forms/FramePanel.h"
#include "ui/layout/GridLayout.h"
#include "ui/lists/ScrollView.h"
#include "ui/settings/Settings.h"
#include "ui/widgets/Button.h"

#include <algorithm>
#include <limits>

namespace settings {

namespace {

// Periods in seconds; the slider's step is the index. The row's end captions depend on the ends of
// this table: the first entry is shown as seconds and the last, divided by 60, as minutes, so 60
// gives one minute.
constexpr uint32_t exchangePeriods[] = {1, 2, 3, 5, 10, 15, 20, 30, 45, 60};
constexpr int32_t exchangeSteps = int32_t(std::size(exchangePeriods));
// Step 4 is 10 seconds. It stands in for a step outside the table and for a period that is not in
// it.
constexpr int32_t defaultExchangeStep = 4;

os::String friendsText(const char16_t* key)
{
    return os::Translator::instance().translate(key);
}

// The manual position is kept doubled; doubling happens in 64 bits and is clamped to the
// stored range, so no point wraps to the other side of the world.
int32_t doubledCoordinate(int32_t value)
{
    // A value of 1500000000 doubles to 3000000000, is stored as 2147483647 and later reads back
    // halved as 1073741823.
    const int64_t doubled = int64_t(value) * 2;
    return int32_t(std::clamp<int64_t>(doubled, std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max()));
}

// An item in an untitled frame of its own.
ui::Control* framedFriendsItem(ImageCache& cache, ui::Control* item)
{
    auto* frame = new ui::FramePanel(nullptr, cache, os::String(), item, false, false, 0);
    frame->setAlignment(65);
    return frame;
}

ui::Button* friendsButton(ImageCache& cache, const char16_t* caption, NamedImage icon, NamedImage pressedIcon,
                          const ImageKey* disabledIcon)
{
    ui::Button* button =
        ui::Button::create(nullptr, cache, friendsText(caption), namedImage(NamedImage::sm_menu_button),
                           &namedImage(NamedImage::sm_menu_button_p), &namedImage(NamedImage::sm_menu_button_d),
                           namedImage(icon), &namedImage(pressedIcon), disabledIcon, checkItemFont);
    button->setAlignment(ui::Align::FillWidth);
    return button;
}

// FriendsServiceEnabled: the user's change turns the service on or off; the service's own
// state is only stored.
class TurnOnBinding : public BoolSettingBinding {
public:
    TurnOnBinding(BoolSetting& setting, FriendsSettingsService& service, const bool& fromService)
        : BoolSettingBinding(setting)
        , m_service(service)
        , m_fromService(fromService)
    {
    }
    void write(const int32_t& value) override
    {
        BoolSettingBinding::write(value);
        // Without this return, a service that reports itself off would be turned off again and
        // told to forget its credentials, which only the user's own switch-off may cause.
        if (m_fromService)
            return;
        if (value) {
            m_service.turnOn();
        } else {
            m_service.turnOff();
            m_service.forgetCredentials();
        }
        MapScreen::requestRedraw(false);
    }

private:
    FriendsSettingsService& m_service;
    // A reference to the item's flag, not a copy, so each write sees the flag as it is at that
    // moment.
    const bool& m_fromService;
};

// Both hide items: the map draws again without what is hidden.
class HideOnMapBinding : public BoolSettingBinding {
public:
    using BoolSettingBinding::BoolSettingBinding;
    void write(const int32_t& value) override
    {
        BoolSettingBinding::write(value);
        MapScreen::requestRedraw(false);
    }
};

// PositionsExchangeFrequency as a step of the slider; the row's title and the service follow.
class ExchangeFrequencyBinding : public SettingBinding {
public:
    ExchangeFrequencyBinding(IntSetting& period, ExchangeFrequencyRow& row, FriendsSettingsService& service)
        : m_period(period)
        , m_row(row)
        , m_service(service)
    {
    }
    int32_t read() override
    {
        return exchangeFrequencyStep(uint32_t(m_period.get()));
    }
    void write(const int32_t& value) override
    {
        IntSetting& period = m_period;
        // Step 6 stores 20 seconds. The service gets the period as read back from the setting, so
        // both hold the same number.
        period.set(int32_t(exchangeFrequencyValue(value)));
        m_row.refresh();
        m_service.setExchangePeriod(uint32_t(period.get()));
    }

private:
    IntSetting& m_period;
    ExchangeFrequencyRow& m_row;
    FriendsSettingsService& m_service;
};

// FriendsNewFriendsPrivacy by option: exact 1, rough 3, none 0, individual 2.
class PrivacyBinding : public SettingBinding {
public:
    explicit PrivacyBinding(EnumSetting& privacy)
        : m_privacy(privacy)
    {
    }
    // The reverse of the table in write(), so the two must be changed together. Stored 3 reads as
    // option 1, and writing option 1 stores 3 again. A stored value without a case of its own
    // reads as option 0.
    int32_t read() override
    {
        switch (m_privacy.get()) {
        case 0:
            return 2;
        case 2:
            return 3;
        case 3:
            return 1;
        default:
            return 0;
        }
    }
    void write(const int32_t& value) override
    {
        static constexpr int32_t stored[] = {1, 3, 0, 2};
        // A value outside the four options, such as -1, would index outside the table, so it
        // leaves the setting as it is.
        if (value < 0 || value >= int32_t(std::size(stored)))
            return;
        m_privacy.set(stored[value]);
    }

private:
    EnumSetting& m_privacy;
};

// FriendsUseFakePosition: the manual position needs a position first; the page's button and
// the service follow the choice.
class UseFakePositionBinding : public BoolSettingBinding {
public:
    UseFakePositionBinding(Settings& settings, FriendsSettingsPage& page, FriendsSettingsService& service,
                           const FriendsPageActions& actions)
        : BoolSettingBinding(settings.FriendsUseFakePosition)
        , m_settings(settings)
        , m_page(page)
        , m_service(service)
        , m_actions(actions)
    {
    }
    void write(const int32_t& value) override
    {
        const bool manual = value != 0;
        gfx::Point position;
        // Checked before the choice is stored: without a position, the exception leaves the
        // choice, the button and the service as they were. A position already stored is taken
        // without asking.
        if (manual && !ensureManualPosition(m_settings, position, false, m_actions))
            throw SetSettingException(u"UseFakePosition");
        BoolSettingBinding::write(value);
        m_page.setManualPosition(manual);
        m_service.setPositionSource(!manual, position);
    }

private:
    Settings& m_settings;
    FriendsSettingsPage& m_page;
    FriendsSettingsService& m_service;
    const FriendsPageActions& m_actions;
};

// Option 1 ("Specify position manually") is true; edits are the inner binding's to take.
class PositionSourceBinding : public SettingBinding {
public:
    explicit PositionSourceBinding(SettingBinding* inner)
        : m_inner(inner)
    {
    }
    int32_t read() override { return m_inner->read() != 0 ? 1 : 0; }
    void write(const int32_t& value) override { m_inner->write(value == 1 ? 1 : 0); }
    bool overridesEdit(int32_t argument) override { return m_inner->overridesEdit(argument); }
    void performEdit() override { m_inner->performEdit(); }

private:
    os::OwnedPtr<SettingBinding> m_inner;
};

}  // namespace

uint32_t exchangeFrequencyValue(int32_t step)
{
    if (step < 0 || step >= exchangeSteps)
        return exchangePeriods[defaultExchangeStep];
    return exchangePeriods[step];
}

int32_t exchangeFrequencyStep(uint32_t seconds)
{
    // Looks for an exact match, not the nearest one: 7 seconds gives the default step. The stored
    // period is not changed by this.
    for (int32_t step = 0; step < exchangeSteps; ++step)
        if (exchangePeriods[step] == seconds)
            return step;
    return defaultExchangeStep;
}

// Answers whether there is a manual position to use, asking for one when none is stored or
// alwaysAsk is set. The position is filled from the settings even when the answer is false, so
// callers should use it only on true.
bool ensureManualPosition(Settings& settings, gfx::Point& position, bool alwaysAsk, const FriendsPageActions& actions)
{
    position = {settings.FriendsFakePositionX.get() / 2, settings.FriendsFakePositionY.get() / 2};
    // The point 0, 0 counts as not set, while one nonzero coordinate is enough. The test is made
    // after halving, so a stored 1 counts as 0.
    if (!alwaysAsk && (position.x != 0 || position.y != 0))
        return true;
    gfx::Point picked;
    if (!actions.selectPosition || !actions.selectPosition(picked))
        return false;
    settings.FriendsFakePositionX.set(doubledCoordinate(picked.x));
    settings.FriendsFakePositionY.set(doubledCoordinate(picked.y));
    // Read back rather than copied from the picked point, so the caller gets the same clamped
    // position that later calls return.
    position = {settings.FriendsFakePositionX.get() / 2, settings.FriendsFakePositionY.get() / 2};
    return true;
}

FriendsTurnOnItem::FriendsTurnOnItem(ui::Control* parent, const screens::PageContext& page,
                                     FriendsSettingsService& service)
    : CheckSettingItem(parent, page.images, friendsText(u"Turn on Kestrun.Friends"), 0, checkItemFont)
    , m_service(service)
{
    bind(new TurnOnBinding(page.settings.FriendsServiceEnabled, service, m_fromService));
    m_service.addStateListener(this);
}

FriendsTurnOnItem::~FriendsTurnOnItem()
{
    m_service.removeStateListener(this);
}

void FriendsTurnOnItem::onServiceState(uint32_t state)
{
    // Every state other than off counts as on, unlike the page's profile and devices buttons,
    // which wait for online.
    const bool on = state != FriendsSettingsService::off;
    if (on == checked())
        return;
    // The flag is up just for this call, so that TurnOnBinding stores the value without commanding
    // the service.
    m_fromService = true;
    setChecked(on);
    m_fromService = false;
}

HideOfflineItem::HideOfflineItem(ui::Control* parent, const screens::PageContext& page)
    : CheckSettingItem(parent, page.images, friendsText(u"Hide offline users on map"), 0, checkItemFont)
{
    bind(new HideOnMapBinding(page.settings.FriendsHideOffline));
}

namespace {

os::String exchangeEndCaption(const char16_t* singular, const char16_t* plural, int32_t n)
{
    // The number serves twice: it picks the plural form and fills the %d where that form has one.
    // "One second" has none.
    const os::String form = os::Translator::instance().translatePluralAbs(singular, plural, n, u"Nominative");
    return os::String::format(form.c_str(), n);
}

}  // namespace

ExchangeFrequencyRow::ExchangeFrequencyRow(ui::Control* parent, const screens::PageContext& page,
                                           FriendsSettingsService& service)
    : RangeSettingRow(parent, page.images, 0, exchangeSteps - 1,
                      exchangeEndCaption(u"One second", u"%d seconds", int32_t(exchangePeriods[0])),
                      exchangeEndCaption(u"One minute", u"%d minutes", int32_t(exchangePeriods[exchangeSteps - 1] / 60)),
                      false)
{
    item()->bind(new ExchangeFrequencyBinding(page.settings.PositionsExchangeFrequency, *this, service), nullptr);
    refresh();
}

os::String ExchangeFrequencyRow::valueText(int32_t first, int32_t)
{
    return os::String::format(friendsText(u"Positions exchange frequency (%u sec)").c_str(),
                              exchangeFrequencyValue(first));
}

PublishPanel::PublishPanel(ui::Control* parent, const screens::PageContext& page, FriendsSettingsService& service,
                           const FriendsPageActions& actions)
    : MultiCheckSettingItem(parent, page.images, os::String(), false)
    , m_service(service)
    , m_actions(actions)
{
    Settings& settings = page.settings;
    // Row numbers, the order of the bindings, publishIndex and showPublicIndex belong together:
    // publishing is row 0, showing other people is row 1.
    addRow(friendsText(u"Publish my location"), 0, 0);
    addBinding(new BoolSettingBinding(settings.FriendsPublishLocation));
    addRow(friendsText(u"Show other people locations"), 1, 0);
    addBinding(new BoolSettingBinding(settings.FriendsShowPublicPeople));
    load();
}

void PublishPanel::setChecked(int32_t index, bool checked)
{
    const bool before = isChecked(index);
    MultiCheckSettingItem::setChecked(index, checked);
    // The rule runs only after loading and on a real change. Passing true marks the change as made
    // by code, which rules out the question to the user.
    if (isLoaded() && isChecked(index) != before)
        enforcePublishing(index, true);
}

void PublishPanel::handleEvent(ui::ControlEvent& event)
{
    // Both boxes are noted before the base class handles the event and compared afterwards, which
    // tells which one the user changed.
    const bool before[] = {isChecked(publishIndex), isChecked(showPublicIndex)};
    MultiCheckSettingItem::handleEvent(event);
    for (int32_t index : {publishIndex, showPublicIndex})
        if (isLoaded() && isChecked(index) != before[index])
            enforcePublishing(index, false);
}

// Keeps one rule: other people's locations are shown only while the own one is published. Ticking
// "show" without publishing asks the user, then either ticks both or takes the tick back; clearing
// "publish" also clears "show". A change from code asks nothing, so such a tick is taken back.
void PublishPanel::enforcePublishing(int32_t index, bool fromCode)
{
    // The rule's own ticks and clears come back through setChecked: they are part of this run.
    if (m_enforcing)
        return;
    m_enforcing = true;
    const bool publish = isChecked(publishIndex);
    const bool showPublic = isChecked(showPublicIndex);
    bool tell = true;
    if (index == showPublicIndex && showPublic && !publish) {
        const bool agreed =
            !fromCode && m_actions.askYesNo &&
            m_actions.askYesNo(friendsText(u"You have to publish your own location in order to view other people "
                                           u"locations (not just your friends). Do you want to publish your "
                                           u"location?"));
        if (agreed) {
            setChecked(publishIndex, true);
        } else {
            // A refused tick ends where it began, so the service has nothing new to hear.
            setChecked(showPublicIndex, false);
            tell = false;
        }
    } else if (index == publishIndex && !publish && showPublic) {
        setChecked(showPublicIndex, false);
    }
    // Both boxes are read afresh, since the rule may have changed one of them and the copies taken
    // at the start may be out of date.
    if (tell)
        m_service.setPublishing(isChecked(publishIndex), isChecked(showPublicIndex));
    m_enforcing = false;
}

FriendsSettingsPage::FriendsSettingsPage(const screens::PageContext& page, FriendsSettingsService& service,
                                         FriendsPageActions actions)
    : SettingsPage(u"Kestrun friends")
    , m_settings(page.settings)
    , m_service(service)
    , m_actions(std::move(actions))
{
    ImageCache& cache = page.images;
    Settings& settings = page.settings;
    m_turnOn = new FriendsTurnOnItem(nullptr, page, service);
    addRow(os::String(), m_turnOn);
    m_profile = friendsButton(cache, u"Profile", NamedImage::sm_profile, NamedImage::sm_profile_p, nullptr);
    ui::Control::addChild(column(), m_profile);
    m_devices = friendsButton(cache, u"Devices", NamedImage::pm_friends_devices, NamedImage::pm_friends_devices_p,
                              &namedImage(NamedImage::pm_friends_devices_d));
    ui::Control::addChild(column(), m_devices);
    m_forget = friendsButton(cache, u"Forget password", NamedImage::pm_friends_settings,
                             NamedImage::pm_friends_settings_p, &namedImage(NamedImage::pm_friends_settings_d));
    ui::Control::addChild(column(), m_forget);

    auto* hideOwn = new CheckSettingItem(nullptr, cache, friendsText(u"Hide own devices on map"), 0, checkItemFont);
    hideOwn->bind(new HideOnMapBinding(settings.FriendsHideOwnDevices));
    addRow(os::String(), hideOwn);

    auto* grid = new ui::GridLayout(nullptr, 0, 0, ui::Align::FillWidth);
    ui::GridLayout::addChild(grid, new HideOfflineItem(nullptr, page), 0, 0);
    m_exchange = new ExchangeFrequencyRow(nullptr, page, service);
    ui::GridLayout::addChild(grid, framedFriendsItem(cache, m_exchange), 0, 1);
    m_privacy = new GroupSettingItem(nullptr, cache, friendsText(u"Privacy for new friends"), true);
    m_privacy->addRow(friendsText(u"Share exact device location"), 0, 0);
    m_privacy->addRow(friendsText(u"Share rough device location"), 1, 0);
    m_privacy->addRow(friendsText(u"Do not share device location"), 2, 0);
    m_privacy->addRow(friendsText(u"Define individually"), 3, 0);
    // The row numbers above are the options that PrivacyBinding translates, so renumbering a row
    // means changing its tables too.
    m_privacy->bind(new PrivacyBinding(settings.FriendsNewFriendsPrivacy));
    ui::GridLayout::addChild(grid, m_privacy, 0, 2);
    addRow(os::String(), grid);

    m_publish = new PublishPanel(nullptr, page, service, m_actions);
    addRow(os::String(), m_publish);

    m_position = new GroupSettingItem(nullptr, cache, friendsText(u"Your position in Kestrun.Friends"), true);
    m_position->addRow(friendsText(u"Use GPS data"), 0, 0);
    m_position->addRow(friendsText(u"Specify position manually"), 1, 0);
    // The button exists before the binding that may enable or disable it, but it joins the column
    // after the group, so it stands below.
    m_positionButton = friendsButton(cache, u"Specify current position", NamedImage::pm_friends_find,
                                     NamedImage::pm_friends_find_p, &namedImage(NamedImage::pm_friends_find_d));
    m_positionButton->setDisabled(!settings.FriendsUseFakePosition.get());
    // The binding keeps a reference to the actions, so it is given the member; the constructor's
    // parameter has been moved from and ends with the constructor.
    m_position->bind(new PositionSourceBinding(new UseFakePositionBinding(m_settings, *this, service, m_actions)));
    addRow(os::String(), m_position);
    ui::Control::addChild(column(), m_positionButton);

    // Sets the buttons for the current state at once, so they do not depend on a report coming
    // later. It uses all three service buttons, so it has to stay after their creation.
    onServiceState(service.state());
    m_service.addStateListener(this);
}

FriendsSettingsPage::~FriendsSettingsPage()
{
    m_service.removeStateListener(this);
}

void FriendsSettingsPage::onServiceState(uint32_t state)
{
    const bool online = state == FriendsSettingsService::online;
    m_profile->setDisabled(!online);
    m_devices->setDisabled(!online);
    // "Forget password" does not depend on being online: it needs both the service's credentials
    // and the FriendsRT setting.
    m_forget->setDisabled(!(m_service.hasCredentials() && m_settings.FriendsRT.get()));
}

void FriendsSettingsPage::setManualPosition(bool manual)
{
    if (m_positionButton)
        m_positionButton->setDisabled(!manual);
}

void FriendsSettingsPage::onNotify(ui::Control* sender, const ui::ControlNotification& notification)
{
    SettingsPage::onNotify(sender, notification);
    if (notification.code != ui::ControlNotification::clicked || !sender || sender->isDisabled())
        return;
    if (sender == m_forget) {
        // An empty askConfirmation counts as a no, so the stored token is not dropped unasked.
        const bool confirmed =
            m_actions.askConfirmation &&
            m_actions.askConfirmation(friendsText(u"You will need to enter password on next login!"),
                                      friendsText(u"Forget password"));
        if (!confirmed)
            return;
        m_settings.FriendsRT.set(false);
        m_service.forgetStoredToken();
        m_forget->setDisabled(true);
    } else if (sender == m_profile) {
        if (m_actions.showProfile)
            m_actions.showProfile();
    } else if (sender == m_devices) {
        if (m_actions.showDevices)
            m_actions.showDevices();
    } else if (sender == m_positionButton) {
        gfx::Point position;
        // Passing true asks even when a position is stored, since this button is there to change
        // it. A refusal leaves the settings and the service alone.
        if (ensureManualPosition(m_settings, position, true, m_actions))
            m_service.setPositionSource(false, position);
    }
}

void runFriendsSettings(const screens::PageContext& context, FriendsSettingsService& service,
                        FriendsPageActions actions)
{
    // The page lives for the modal run only; on return its destructor takes it off the service's
    // listeners.
    FriendsSettingsPage page(context, service, std::move(actions));
    context.modal.runModal(page);
}

}
