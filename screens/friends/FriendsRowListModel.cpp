/*
 * Keeps a list of self-drawing rows in step with the friends list and the own account: a notice
 * from either runs the subclass's reload. The constructor leaves the rows empty, because reload is
 * pure virtual and can't run before the subclass exists, so the first fill has to come from the
 * subclass or a later notice.
 */
#include "screens/friends/FriendsRowListModel.h"

#include "gfx/Canvas.h"
#include "services/friends/FriendsService.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/text/TextPainter.h"

namespace friends {

FriendsRowListModel::FriendsRowListModel(FriendsService& service, ImageCache& cache, bool cutPads)
    : ListModel(cache, false)
    , m_service(service)
    , m_cutPads(cutPads)
{
    loadPads();
    m_service.friendsList().addListener(&m_listWatch);
    m_service.ownAccount().addListener(&m_accountWatch);
}

FriendsRowListModel::~FriendsRowListModel()
{
    // No notice may reach the rows while they go.
    m_service.friendsList().removeListener(&m_listWatch);
    m_service.ownAccount().removeListener(&m_accountWatch);
    clearRows();
}

void FriendsRowListModel::onSkinChanged()
{
    loadPads();
}

void FriendsRowListModel::loadPads()
{
    const NamedImage normal = m_cutPads ? NamedImage::np_friends_list_pad_cut : NamedImage::np_friends_list_pad;
    const NamedImage pressed = m_cutPads ? NamedImage::np_friends_list_pad_cut_p : NamedImage::np_friends_list_pad_p;
    // First, middle, last and single rows all lie on the same pad, pressed or not.
    const NamedImage pads[boxCount] = {normal, pressed, normal, pressed, normal, pressed, normal, pressed};
    loadRowImagesFrom(pads);
}

void FriendsRowListModel::paintRowContent(os::Canvas* canvas, gfx::Rect& rect, bool measureOnly)
{
    FriendsRow* current = row(currentRow());
    if (!current)
        return;
    // A row's paint takes a reference, so a missing canvas is replaced by the measuring one, and
    // measuring is then forced.
    current->paint(canvas ? *canvas : measuringCanvas(), rect, rowState(), measureOnly || !canvas);
}

}  // namespace friends
