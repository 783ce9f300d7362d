/*
 * Gathers the application's parts and the shared singletons into a new PageContext at each call,
 * and hands modal runs back to the application.
 */
#include "app/AppPageContext.h"

#include "app/Application.h"
#include "exchange/WaypointStore.h"
#include "render/overlays/OverlaySources.h"
#include "skin/images/ImageNameRegistry.h"
#include "ui/settings/Settings.h"

AppPageContext::AppPageContext(Application& application)
    : m_application(application)
{
}

screens::PageContext AppPageContext::context()
{
    ImageCache* images = m_application.imageCache();
    if (!images) {
        if (!m_noImages)
            m_noImages.reset(new ImageCache);
        images = m_noImages.get();
    }
    return {*images,
            *this,
            Settings::instance(),
            m_application.mapScreen(),
            render::overlaySources(),
            WaypointStore::instance(),
            ImageNameRegistry::instance()};
}

void AppPageContext::runModal(Window& window)
{
    m_application.showModal(&window);
}

screens::PageContext Application::pageContext()
{
    return m_pages.context();
}
