/*
 * Ties an object's registration for skin changes to its lifetime, as far as an application object
 * exists.
 */
#include "ui/SkinListener.h"

#include "ui/Application.h"

SkinListener::SkinListener()
{
    if (os::Application* application = os::Application::instance())
        application->addSkinListener(this);
}

SkinListener::~SkinListener()
{
    if (os::Application* application = os::Application::instance())
        application->removeSkinListener(this);
}
