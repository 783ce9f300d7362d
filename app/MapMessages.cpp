/*
 * Moves a text from a map reader to the application thread: post copies it into a call object, and
 * the message box opens when that object's run is called. Without an application, or with an empty
 * text, nothing is posted.
 */
#include "app/MapMessages.h"

#include "app/Application.h"
#include "ui/MessageBox.h"

namespace {

class ShowMapTextCall : public Application::PostedCall {
public:
    // The copy is made on the posting thread, so run does not depend on the caller's string.
    explicit ShowMapTextCall(const os::String& text)
        : m_text(os::String::detachCopy(text))
    {
    }
    void run() override { showMessageText(m_text); }

private:
    os::String m_text;
};

}

void ApplicationMapMessages::post(const os::String& text)
{
    Application* application = Application::existingInstance();
    if (!application || text.isEmpty())
        return;
    application->postMessage(Application::callMessage, uintptr_t(new ShowMapTextCall(text)));
}

ApplicationMapMessages& ApplicationMapMessages::instance()
{
    static ApplicationMapMessages sink;
    return sink;
}
