// The friends' markers over the map picture: the layer regroups after each new frame of
// the map and after each friends notice, and otherwise only places its markers again.

#include "screens/map/MapScreen.h"

#include "os/text/DateTime.h"
#include "screens/map/MapScreenHost.h"
#include "ui/Application.h"
#include "ui/settings/Settings.h"

void MapScreen::friendsChangedIfExists()
{
    if (MapScreen* screen = current()) {
        screen->m_friendsRebuild = true;
        requestRedraw(false);
    }
}

void MapScreen::drawFriends(os::Canvas& canvas)
{
    const friends::FriendsMapSources sources = m_host ? m_host->friendsMapSources() : friends::FriendsMapSources{};
    if (!m_context.settings.FriendsServiceEnabled.get() || !sources.cache || !sources.directory) {
        if (m_friendsLayer)
            m_friendsLayer->reset();
        m_friendsRebuild = true;
        return;
    }
    os::Application* application = os::Application::instance();
    ImageCache* cache = application ? application->imageCache() : nullptr;
    if (!cache)
        return;
    if (!m_friendsLayer) {
        m_friendMarkers.reset(new friends::SkinFriendMarkerPainter(*cache));
        m_friendsLayer.reset(new friends::FriendsMapLayer(*m_friendMarkers, m_context.settings));
        m_friendsRebuild = true;
    }
    const bool rebuild = m_friendsRebuild || m_friendsFrame != m_framesRendered;
    m_friendsRebuild = false;
    m_friendsFrame = m_framesRendered;
    m_friendsLayer->draw(canvas, m_lastDrawnView, screenSize(), gfx::Point{0, 0}, rebuild, sources,
                         os::DateTime::now(true));
}

bool MapScreen::tapFriendMarker(int32_t x, int32_t y)
{
    if (!m_friendsLayer || !m_context.settings.FriendsServiceEnabled.get())
        return false;
    // A group marker lists its people; a marker of one device opens that device's balloon.
    std::vector<int64_t> ids;
    if (!m_friendsLayer->idsAt(gfx::Point{x, y}, ids))
        return false;
    if (ids.size() >= 2) {
        if (!m_host)
            return false;
        closeMapBalloon();
        m_host->showFriendsInPlace(ids);
        refresh();
        return true;
    }
    return showFriendBalloon(ids.front()) != nullptr;
}
