#include "app/AppPageContext.h"

#include "app/Application.h"
#include "ui/settings/Settings.h"

AppPageContext::AppPageContext(Application& application)
    : m_application(application)
{
}

screens::PageContext AppPageContext::context()
{
    ImageCache* images = m_application.imageCache();
    return {images ? *images : m_noImages, *this, Settings::instance()};
}

void AppPageContext::runModal(Window& window)
{
    m_application.showModal(&window);
}
