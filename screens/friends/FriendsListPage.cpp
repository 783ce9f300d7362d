/*
 * Shows the user's friends as a sorted list, either for browsing or for picking one friend. The
 * model copies what it needs from the service's friends view into rows, keeping only names that
 * contain the current pattern, and rebuilds them all on each reload. When browsing, a row painter
 * adds a privacy picture to the rows, a tap on it can change that friend's level, and a chosen row
 * opens the person's page. When picking, choosing a row or pressing the right button ends the
 * dialog, and the caller then reads the result through selection.
 */
#include "screens/friends/FriendsListPage.h"

#include "os/text/Translator.h"
#include "screens/friends/FriendMarker.h"
#include "screens/friends/FriendsTexts.h"
#include "screens/friends/PrivacyMenu.h"
#include "services/friends/FriendsData.h"
#include "services/friends/FriendsList.h"
#include "services/friends/FriendsService.h"
#include "skin/box/SkinBox.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/images/SkinDrawing.h"
#include "ui/controls/ControlEvent.h"
#include "ui/layout/GridLayout.h"
#include "ui/lists/ListView.h"
#include "ui/lists/RowDrawing.h"
#include "ui/widgets/Button.h"

#include <algorithm>
#include <climits>

namespace friends {

namespace {

os::String listText(const char16_t* text)
{
    return os::Translator::instance().translate(text);
}

// Keeps sums of row edges inside 32 bits by stopping at the limits instead of wrapping.
int32_t listRowClamp(int64_t value)
{
    return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Case-insensitive containment of the pattern in the name; an empty pattern matches all.
bool nameMatches(const os::String& name, const os::String& pattern)
{
    if (pattern.isEmpty())
        return true;
    // Works on copies because toLower changes the string in place. The pattern may sit anywhere in
    // the name: "AN" matches "Hanna".
    os::String lowerName = name;
    os::String lowerPattern = pattern;
    lowerName.toLower();
    lowerPattern.toLower();
    return lowerName.find(lowerPattern) != os::npos;
}

}  // namespace

// Modes 1, 2 and 3 have their own pictures; any other value, 0 included, falls back to the closed
// one.
const ImageKey& privacyListImage(uint32_t mode, bool pressed)
{
    switch (mode) {
    case 1:
        return namedImage(pressed ? NamedImage::pm_friends_list_privacy_open_p : NamedImage::pm_friends_list_privacy_open);
    case 2:
        return namedImage(pressed ? NamedImage::pm_friends_list_privacy_undefined_p
                                  : NamedImage::pm_friends_list_privacy_undefined);
    case 3:
        return namedImage(pressed ? NamedImage::pm_friends_list_privacy_rough_p
                                  : NamedImage::pm_friends_list_privacy_rough);
    default:
        return namedImage(pressed ? NamedImage::pm_friends_list_privacy_closed_p
                                  : NamedImage::pm_friends_list_privacy_closed);
    }
}

void FriendsListRow::paint(os::Canvas& canvas, gfx::Rect& rect, uint32_t, bool measure)
{
    ImageKey avatar;
    if (hasAvatar)
        ImageKey::initAvatar(avatar, uint32_t(id), 1);
    // Starts with zero width and height at the row's top-left corner; the measuring call moves the
    // right and bottom edges out, which gives the picture's size before the text is placed beside
    // it.
    gfx::Rect picture{rect.minX, rect.minY, rect.minX, rect.minY};
    drawAvatar(canvas, m_cache, picture, avatar, true, online, nullptr, true);
    const int32_t pictureWidth = std::max(picture.width(), 0);
    const int32_t pictureHeight = std::max(picture.height(), 0);
    SkinBox textBox(ImageSize{1, 1});
    imageKeyBox(m_cache, textBox, namedImage(NamedImage::np_text), {1, 1});
    gfx::Rect text = rect;
    text.minX = listRowClamp(int64_t(rect.minX) + pictureWidth + textBox.left(0));
    ui::drawTitleDetail(canvas, text, measure, name, description(), textBox);
    if (measure) {
        // The row is as high as the taller of its text and picture: 52 and 44 give 52. The drawing
        // pass needs this height already in rect to centre the picture.
        rect.maxY = listRowClamp(int64_t(rect.minY) + std::max(std::max(text.height(), 0), pictureHeight));
        return;
    }
    gfx::Rect drawn{rect.minX, rect.minY + (rect.height() - pictureHeight) / 2, rect.minX + pictureWidth,
                    rect.minY + (rect.height() - pictureHeight) / 2 + pictureHeight};
    drawAvatar(canvas, m_cache, drawn, avatar, false, online, nullptr, true);
}

FriendsListModel::FriendsListModel(FriendsService& service, ImageCache& cache)
    : FriendsRowListModel(service, cache, true)
{
    setEmptyText(listText(u"The list of friends is empty."));
    reload();
}

FriendsListModel::~FriendsListModel() = default;

// Each change of pattern rebuilds the rows from the service, so shortening the pattern brings back
// friends that a longer one had left out.
void FriendsListModel::setPattern(const os::String& pattern)
{
    m_pattern = pattern;
    reload();
}

void FriendsListModel::reload()
{
    clearRows();
    std::vector<FriendsListRow*> made;
    {
        FriendsListViewRef view = service().friendsList().view();
        // Each nextUser call moves the view on by one, so the same call both starts and advances
        // the loop, and null ends it.
        for (FriendsUser* user = view->nextUser(); user; user = view->nextUser()) {
            if (!nameMatches(user->displayName(), m_pattern))
                continue;
            // Nothing owns the new row until appendRow takes it below, so a row added to the
            // vector must also reach that loop.
            auto* row = new FriendsListRow(cache());
            row->id = int64_t(user->id());
            row->name = user->displayName();
            row->online = user->isOnline();
            row->privacy = user->status();
            row->hasAvatar = user->fields().field(FriendsUser::avatarField).isSet;
            row->avatarKey = user->avatarKey();
            // A friend without a primary device keeps the row's default place, and is still
            // listed.
            if (FriendsDevice* primary = primaryDevice(*user, nullptr))
                row->place = primary->place();
            made.push_back(row);
        }
    }
    const DeviceOrderContext context = DeviceOrderContext::make(0, nullptr);
    // The sort is stable, so friends that compareDevices finds equal stay in the order the view
    // gave them.
    std::stable_sort(made.begin(), made.end(), [&](const FriendsListRow* a, const FriendsListRow* b) {
        return compareDevices(context, a->name, a->place, a->online, b->name, b->place, b->online) < 0;
    });
    for (FriendsListRow* row : made)
        appendRow(row);
}

const ImageKey& FriendsListPage::RowPainter::actionImage(int32_t row, int32_t, bool pressed)
{
    // A row that does not exist gets the picture for mode 2, undefined, so the painter has an
    // image to return in any case.
    const FriendsListRow* current = m_page.model() ? m_page.model()->friendRow(row) : nullptr;
    return privacyListImage(current ? current->privacy : 2, pressed);
}

FriendsListPage::FriendsListPage(const screens::PageContext& context, FriendsService& service,
                                 const PersonPageServices& services, bool selectMode)
    : FriendsPage(service, listText(selectMode ? u"Select friend" : u"Kestrun friends"))
    , m_context(context)
    , m_services(services)
    , m_selectMode(selectMode)
{
    auto* grid = new ui::GridLayout(client(), 0, 0, ui::Align::FillBoth);
    m_model = new FriendsListModel(service, cache());
    m_list = new ui::ListView(grid, ui::ScrollViewContext{cache(), nullptr, nullptr, true}, m_model, true, false);
    ui::GridLayout::addChild(grid, m_list, 0, 0);
    // Only browsing gets the painter with its privacy pictures. It is given to both the model and
    // the list, so the destructor has to detach it from both.
    if (!selectMode) {
        m_painter.reset(new RowPainter(*this, cache()));
        m_model->setRowPainter(m_painter.get());
        m_list->setPainter(m_painter.get());
    } else {
        m_list->setShowFocusMark(true);
    }
    createClientArea(false, false);
    m_leftButton = addBackOrCancelButton(true);
    m_rightButton = addMapOrOkButton(!selectMode);
    setFocus(m_leftButton);
    // The model already loaded in its constructor; this second load runs with the list, painter
    // and buttons in place.
    m_model->reload();
}

FriendsListPage::~FriendsListPage()
{
    // The painter goes before the list that calls it.
    if (m_list)
        m_list->setPainter(nullptr);
    if (m_model)
        m_model->setRowPainter(nullptr);
}

// Returns false and leaves userId untouched until accept has recorded a row.
bool FriendsListPage::selection(uint32_t& userId) const
{
    if (!m_hasSelection)
        return false;
    userId = m_selectedUser;
    return true;
}

// Closes as accepted even when no row is selected, so the caller must check what selection returns
// and not rely on the dialog result alone.
void FriendsListPage::accept()
{
    if (const FriendsRow* current = m_model->row(m_model->selectedIndex())) {
        m_hasSelection = true;
        m_selectedUser = uint32_t(current->id);
    }
    setDialogResult(accepted);
    close(0);
}

void FriendsListPage::onPrivacyTapped(int32_t row)
{
    FriendsListRow* current = m_model->friendRow(row);
    if (!current)
        return;
    // The id and not the row pointer is kept across the menu, because a reload meanwhile would
    // replace the rows.
    const uint32_t userId = uint32_t(current->id);
    PrivacyMenu menu(current->name);
    m_context.modal.runModal(menu.menu());
    if (!menu.chosen())
        return;
    // The row may have gone while the menu was open.
    if (FriendsListRow* still = m_model->friendRow(row); still && uint32_t(still->id) == userId)
        still->privacy = menu.mode();
    // Sent even if the row has moved or gone, since the change is addressed by user id; the check
    // above only guards the picture shown in the list.
    FriendsList::PrivacyChange change;
    change.userId = userId;
    change.level = menu.mode();
    service().friendsList().setPrivacy({change});
}

void FriendsListPage::onNotify(ui::Control* sender, const ui::ControlNotification& notification)
{
    FriendsPage::onNotify(sender, notification);
    if (!sender)
        return;
    if (notification.code == 1) {
        if (sender == m_leftButton) {
            cancel();
        } else if (sender == m_rightButton) {
            if (m_selectMode) {
                accept();
            } else {
                setDialogResult(accepted);
                // Browsing closes with -1 where accept closes with 0; both set the accepted result
                // first.
                close(-1);
            }
        }
        return;
    }
    if (notification.code != ui::ListView::itemChosen || sender != m_list)
        return;
    if (m_selectMode) {
        accept();
        return;
    }
    const FriendsRow* current = m_model->row(m_model->selectedIndex());
    if (!current)
        return;
    // Copied before the page runs, since the row may not last as long as the page does.
    const uint32_t userId = uint32_t(current->id);
    {
        // The inner scope destroys the person's page before the list is reloaded, and the reload
        // then shows whatever was changed there.
        PersonPage page(m_context, service(), m_services, userId, true);
        m_context.modal.runModal(page);
    }
    m_model->reload();
}

}  // namespace friends
