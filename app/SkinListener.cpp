/*
 * Registers a listener with the application for as long as the listener lives.
 */
#include "app/SkinListener.h"

#include "app/Application.h"

SkinListener::SkinListener()
{
    Application::instance().addSkinListener(this);
}

SkinListener::~SkinListener()
{
    // The application may already be gone, and then there is nothing to leave.
    if (Application* application = Application::existingInstance())
        application->removeSkinListener(this);
}
