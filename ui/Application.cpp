/*
 * Runs the program's one application object around a dispatcher. Messages, timers, painting and
 * modal loops go on to the dispatcher, while handler ids, the popup and the skin listeners are
 * kept here. Construction publishes the instance; run then connects the host's input, calls onInit
 * and finishes with onExit. The popup calls change its state first and repaint afterwards, and
 * progress calls end in the notice hooks that a derived class can override.
 */
#include "ui/Application.h"

#include "os/sys/HostBridge.h"
#include "gfx/Canvas.h"
#include "os/core/ESEH.h"
#include "os/core/Exception.h"
#include "os/text/Format.h"
#include "os/core/Heap.h"
#include "os/sys/MessageHandler.h"
#include "os/sys/Popup.h"
#include "os/sys/TickCount.h"
#include "os/sys/TimerThread.h"
#include "ui/SkinListener.h"
#include "ui/Window.h"

#include <atomic>
#include <pthread.h>
#include <unistd.h>

namespace os {

namespace {

std::atomic<Application*> g_instance{nullptr};

// _exit ends the process without running atexit handlers or static destructors and without
// flushing stdio buffers.
void exitAtOnce(int exitCode)
{
    ::_exit(exitCode);
}

// Never null, because setProcessExit puts exitAtOnce in place of a null step; exitProcess
// therefore calls it unchecked.
std::atomic<Application::ProcessExit> g_processExit{&exitAtOnce};

// Handler ids count down from here, so the 0 that unregisterHandler leaves behind is not one of
// them.
constexpr int32_t firstHandlerId = -32;
// Below this many megabytes of physical memory no copy of the screen is made.
constexpr uint64_t canvasCopyMegabytes = 5;

uintptr_t currentThread()
{
    return uintptr_t(pthread_self());
}

}

Application::Application()
    : m_thread(currentThread())
{
    // Built before the instance is published, because postMessage uses the dispatcher without a
    // null check.
    m_dispatcher = new Dispatcher(*this);
    g_instance.store(this);
    ApplicationLink::install(this);
}

Application::~Application()
{
    // Comes while the dispatcher still exists, since hiding a shown popup repaints. Inside the
    // destructor this reaches the paint of this class, not an override.
    dismissPopup();
    Application* self = this;
    // Clears the pointer only if it still names this object, so a later instance would stay
    // published.
    g_instance.compare_exchange_strong(self, nullptr);
    ApplicationLink::withdraw(this);
    // The host's calls must not reach a dispatcher that is gone.
    HostBridge::current().unregisterEventListener(m_dispatcher);
    delete m_dispatcher;
    m_dispatcher = nullptr;
    delete m_popup;
    m_popup = nullptr;
}

Application* Application::instance()
{
    return g_instance.load();
}

bool Application::onApplicationThread() const
{
    return pthread_equal(pthread_t(m_thread), pthread_self()) != 0;
}

int32_t Application::run(const String& commandLine, const os::Vector<String>& arguments)
{
    m_commandLine = commandLine;
    // Emptied first, so that another run does not append to the earlier arguments.
    m_arguments.resize(0);
    for (const String& argument : arguments)
        m_arguments.push_back(argument);
    m_startTick = tickCount();

    // From here on the host may deliver input.
    HostBridge::current().registerEventListener(m_dispatcher);

    // A failed start-up is reported, and the application still shuts down in order.
    try {
        onInit();
    } catch (const ESEH& fault) {
        reportStructuredException(fault);
    } catch (const Exception& exception) {
        reportException(exception);
    }
    return onExit();
}

void Application::discardMessage(int32_t id, uintptr_t payload)
{
    (void)id;
    (void)payload;
}

void Application::discardPendingMessages()
{
    if (m_dispatcher)
        m_dispatcher->discardPending();
}

void Application::postMessage(int32_t id, uintptr_t payload)
{
    m_dispatcher->post(id, payload);
}

int32_t Application::sendMessage(int32_t id, uintptr_t payload)
{
    return m_dispatcher->dispatch(id, payload);
}

int32_t Application::registerHandler(MessageHandler* handler)
{
    // Each search starts again at -32 and so reuses gaps: with -32 and -34 taken, the new handler
    // gets -33.
    for (int32_t id = firstHandlerId;; --id) {
        bool taken = false;
        for (const HandlerEntry& entry : m_handlers) {
            if (entry.id == id) {
                taken = true;
                break;
            }
        }
        if (!taken) {
            m_handlers.push_back(HandlerEntry{id, handler});
            return id;
        }
    }
}

void Application::unregisterHandler(int32_t& id)
{
    // Ids are unique in the list, so the first match ends the search. An unknown id removes
    // nothing but is still set to 0.
    for (uint32_t index = 0; index < m_handlers.size(); ++index) {
        if (m_handlers[index].id == id) {
            m_handlers.erase(index);
            break;
        }
    }
    id = 0;
}

int32_t Application::dispatchRegistered(int32_t id, uintptr_t payload)
{
    // Returns straight from the handler's call, so a handler may unregister itself there without
    // upsetting the loop.
    for (const HandlerEntry& entry : m_handlers) {
        if (entry.id == id)
            return entry.handler->onMessage(id, payload);
    }
    return -1;
}

int32_t Application::addTimer(uint32_t interval, TimerListener* listener)
{
    return m_dispatcher->timerThread().add(interval, listener);
}

void Application::removeTimer(int32_t& id)
{
    m_dispatcher->timerThread().remove(id);
    id = -1;
}

void Application::addSkinListener(SkinListener* listener)
{
    m_skinListeners.push_back(listener);
}

void Application::removeSkinListener(SkinListener* listener)
{
    // The latest registration goes first.
    for (auto it = m_skinListeners.end(); it != m_skinListeners.begin();) {
        // Steps back before reading, since end() lies past the last entry. One call removes one
        // registration, so a listener added twice needs two calls.
        --it;
        if (*it == listener) {
            m_skinListeners.erase(it);
            return;
        }
    }
}

void Application::notifySkinListeners()
{
    // A listener may register or leave while it is told: walk a copy of the list.
    os::Vector<SkinListener*> listeners;
    for (SkinListener* listener : m_skinListeners)
        listeners.push_back(listener);
    for (SkinListener* listener : listeners) {
        // Looks in the live list just before each call, because an earlier listener may have
        // removed this one, which may no longer exist. Listeners added during the walk are not in
        // the copy and are not told this time.
        bool stillRegistered = false;
        for (SkinListener* current : m_skinListeners)
            stillRegistered = stillRegistered || current == listener;
        if (stillRegistered)
            listener->onSkinChanged();
    }
    requestRedraw(false);
}

ImageCache* Application::imageCache() const
{
    return nullptr;
}

void Application::flushDeferredMessages() {}

void Application::setBusy(bool busy)
{
    m_dispatcher->setBusy(busy);
}

bool Application::isBusy() const
{
    return m_dispatcher->isBusy();
}

Window* Application::topWindow() const
{
    return m_dispatcher->topWindow();
}

bool Application::allowsCanvasCopy(uint64_t availableBytes)
{
    // The shift drops fractions of a megabyte: 5242879 bytes count as 4 and are refused, 5242880
    // count as 5 and pass.
    return (availableBytes >> 20) >= canvasCopyMegabytes;
}

Canvas* Application::screenCanvasCopy() const
{
    const Canvas* canvas = m_dispatcher->canvas();
    if (!canvas || !allowsCanvasCopy(availablePhysicalMemory()))
        return nullptr;
    return canvas->copy();
}

void Application::showMessage(const String& caption, const String& text)
{
    HostBridge::current().showMessageBox(caption, text);
}

void Application::vshowFormattedMessage(const Char* format, FormatArgs args)
{
    // The popup belongs to the application thread; other threads (out of memory) only
    // show the box.
    if (onApplicationThread())
        dismissPopup();
    Char buffer[formattedMessageLength];
    int needed = 0;
    int written = vformatWide(buffer, formattedMessageLength, &needed, format, args);
    // A longer text keeps its first characters.
    uint32_t length = written < 0 ? formattedMessageLength : uint32_t(written);
    showMessage(appName(), String(buffer, length));
}

void Application::setPopup(Popup* popup)
{
    // A null or the current popup deletes nothing and just reopens the one held. A different popup
    // replaces it, and the old one is deleted.
    if (popup && popup != m_popup) {
        delete m_popup;
        m_popup = popup;
    }
    if (m_popup) {
        m_popup->setClosed(false);
        ScreenSize size = Dispatcher::screenSize();
        m_popup->show(size.width, size.height);
    }
}

void Application::notifyPopup(int32_t value)
{
    if (m_popup)
        m_popup->notify(value);
}

void Application::setPopupText(const String& text)
{
    if (!m_popup)
        return;
    m_popup->setText(text);
    // A closed popup keeps the new text without a repaint.
    if (isPopupShown())
        paint();
}

bool Application::isPopupShown() const
{
    return m_popup && !m_popup->isClosed();
}

void Application::dismissPopup()
{
    if (!isPopupShown())
        return;
    // Closed before painting, so the repaint already finds isPopupShown false. The object is kept
    // and setPopup can show it again.
    m_popup->setClosed(true);
    paint();
}

void Application::destroyPopup()
{
    delete m_popup;
    // Cleared before painting, so that nothing drawn can reach the deleted popup.
    m_popup = nullptr;
    paint();
}

void Application::terminateProcess()
{
    try {
        stopTrackRecording();
    } catch (const Exception&) {
        // The process ends whatever the last call did.
    }
    exitProcess(fatalExitCode);
}

Application::ProcessExit Application::setProcessExit(ProcessExit exit)
{
    // The returned step can be passed back later to restore it; null selects the default.
    return g_processExit.exchange(exit ? exit : &exitAtOnce);
}

void Application::exitProcess(int exitCode)
{
    g_processExit.load()(exitCode);
}

int32_t Application::beginProgress(const String& title, const String& text, uint8_t* cancel)
{
    // The base answers -1 and its other notice hooks ignore the id, so callers can make the whole
    // sequence of calls without a display.
    return showNotice(title, text, cancel);
}

void Application::setProgress(int32_t id, int32_t percent, uint8_t* cancel)
{
    setNoticeProgress(id, percent, cancel);
}

void Application::setProgressText(int32_t id, const String& text)
{
    setNoticeText(id, text);
}

void Application::endProgress(int32_t id)
{
    closeNotice(id);
}

void Application::runModal(Window* window)
{
    m_dispatcher->runModal(window);
}

void Application::screenSize(ScreenSize& size) const
{
    size = Dispatcher::screenSize();
}

int32_t Application::showNotice(const String&, const String&, uint8_t*)
{
    return -1;
}

void Application::setNoticeProgress(int32_t, int32_t, uint8_t*) {}
void Application::setNoticeText(int32_t, const String&) {}
void Application::closeNotice(int32_t) {}

void Application::paint()
{
    const uint32_t started = tickCount();
    m_dispatcher->paint();
    // Unsigned subtraction survives a wrap of the tick count: from 0xFFFFFFF0 to 0x10 gives 32.
    m_redrawTime = tickCount() - started;
}

void Application::onForeground() {}
void Application::onBackground() {}
void Application::onInput(int32_t, int32_t) {}
void Application::stopTrackRecording() {}
void Application::onScreenChanged(const ScreenSize&) {}

void Application::requestRedraw(bool)
{
}

}  // namespace os
