/*
 * Keeps a modal window's title in step with one talk: the constructor builds the title and
 * subscribes to manager and talk, and each change reported for that talk builds it again. The
 * opening function finds or creates the talk first.
 */
#include "screens/TalkDialog.h"

#include "os/text/Translator.h"
#include "ui/Application.h"

TalkDialog::TalkDialog(talks::TalkManager* manager, talks::Talk& talk)
    : m_manager(manager)
    , m_talk(talk)
{
    updateTitle();
    if (m_manager)
        m_manager->addListener(this);
    m_talk.addListener(this);
}

TalkDialog::~TalkDialog()
{
    if (m_manager)
        m_manager->removeListener(this);
    m_talk.removeListener(this);
}

void TalkDialog::onTalkChanged(talks::Talk& talk)
{
    if (&talk == &m_talk)
        updateTitle();
}

void TalkDialog::updateTitle()
{
    // The name is only ever an argument: a name holding "%" stays as it is.
    const os::String format = os::Translator::instance().translate(u"Talk with %ls");
    m_title = os::String::format(format.c_str(), m_talk.displayName());
}

void openTalkDialog(const os::String& name, const talks::TalkKey& key)
{
    talks::TalkManager* manager = talks::TalkManager::current();
    if (!manager)
        return;
    talks::Talk* talk = manager->findTalk(key);
    if (!talk)
        talk = talks::TalkManager::current()->findOrCreateTalk(key, name);
    if (!talk)
        return;
    // The dialog lives on the stack for as long as runModal blocks; its destructor then
    // unsubscribes it before the pointers to it go stale.
    TalkDialog dialog(manager, *talk);
    if (os::Application* application = os::Application::instance())
        application->runModal(&dialog);
}
