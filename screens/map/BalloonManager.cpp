#include "screens/map/BalloonManager.h"

#include "os/sys/ApplicationLink.h"
#include "ui/controls/Control.h"

BalloonManager::~BalloonManager()
{
    closeBalloon();
}

MapBalloon* BalloonManager::setBalloon(os::OwnedPtr<MapBalloon> balloon, ui::Control* layer)
{
    closeBalloon();
    if (!balloon || !acceptBalloon(*balloon))
        return nullptr;
    m_balloon = std::move(balloon);
    if (layer) {
        ui::Control::addChild(layer, m_balloon.get());
        m_balloon->layout();
    }
    os::requestRedraw(false);
    return m_balloon.get();
}

void BalloonManager::closeBalloon()
{
    if (!m_balloon)
        return;
    // Out of the layer first, so that the layer never holds a freed child.
    if (ui::Control* parent = m_balloon->parent())
        ui::Control::removeChild(parent, m_balloon.get());
    m_balloon.reset();
    os::requestRedraw(false);
}

void BalloonManager::updatePosition(const MapView& view, int32_t width, int32_t height)
{
    if (m_balloon)
        m_balloon->updatePosition(view, width, height);
}
