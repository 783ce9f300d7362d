#include "app/AppPageContext.h"

#include "app/Application.h"
#include "ui/settings/Settings.h"

void AppModalRunner::runModal(Window& window)
{
    m_application.showModal(&window);
}

screens::PageContext Application::pageContext()
{
    // Pages open once the skin is loaded, which builds the image cache.
    return screens::PageContext {*m_imageCache, m_pageModal, Settings::instance()};
}
