#include "ui/MessageBox.h"

#include "os/sys/HostBridge.h"
#include "ui/Application.h"

namespace {

os::String applicationName()
{
    os::Application* application = os::Application::instance();
    return application ? application->appName() : os::String();
}

void showOnHost(const os::String& text)
{
    os::HostBridge::current().showMessageBox(applicationName(), text);
}

}

void vshowMessage(const os::Char* format, os::FormatArgs args)
{
    showOnHost(os::String::format(format, args));
}

void showMessageText(const os::String& text)
{
    showOnHost(text);
}

void vshowNotice(const os::Char* format, os::FormatArgs args)
{
    showOnHost(os::String::format(format, args));
}

bool vaskYesNo(const os::Char*, os::FormatArgs)
{
    return false;
}

int32_t askQuitQuestion()
{
    return 1;
}
