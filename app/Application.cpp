#include "app/Application.h"

#include "app/HostServices.h"
#include "app/MainWindow.h"
#include "os/ESEH.h"
#include "os/Exception.h"
#include "os/FileSystem.h"
#include "os/Path.h"
#include "os/ScopedLock.h"
#include "os/Screen.h"
#include "os/Translator.h"
#include "ui/MessageBox.h"
#include "ui/Window.h"

namespace {

std::atomic<Application*> g_application{nullptr};

os::Mutex& creationLock()
{
    static os::Mutex* lock = new os::Mutex;
    return *lock;
}

const os::Char* const applicationTitle = u"Kestrun Navigator";

os::Mutex& storageCardLock()
{
    static os::Mutex* lock = new os::Mutex;
    return *lock;
}

os::String& storageCardString()
{
    static os::String* text = new os::String(u"Card removed!");
    return *text;
}

// Set once the storage-card message has been shown.
std::atomic<bool> g_storageCardShown{false};

void onOutOfMemoryCallback(const os::OutOfMemoryInfo& info)
{
    if (Application* application = Application::existingInstance())
        application->onOutOfMemory(info);
}

void onFatalCallback()
{
    if (Application* application = Application::existingInstance())
        application->terminateProcess();
}

}

// A notice shown or changed from another thread, carried to the application thread.
struct Application::NoticeMessage {
    int32_t id = 0;
    os::String* title = nullptr;
    os::String* text = nullptr;
    uintptr_t a = 0;
    uintptr_t b = 0;

    ~NoticeMessage()
    {
        delete title;
        delete text;
    }
};

// A processor fault of another thread, with whether it is to be thrown again here.
struct Application::FaultMessage {
    os::ESEH fault;
    bool rethrow;
};

Application& Application::instance()
{
    if (Application* application = g_application.load())
        return *application;
    os::ScopedLock lock(creationLock());
    Application* application = g_application.load();
    if (!application)
        application = new Application;
    return *application;
}

Application* Application::existingInstance()
{
    return g_application.load();
}

void Application::destroyInstance()
{
    os::ScopedLock lock(creationLock());
    delete g_application.exchange(nullptr);
}

Application::Application()
    : m_redrawThrottle(*this)
{
    m_previousFatalHandler = os::setFatalHandler(&onFatalCallback);
    m_previousOutOfMemoryHandler = os::setOutOfMemoryHandler(&onOutOfMemoryCallback);
    m_previousFaultReporter = os::setThreadFaultReporter(&reportThreadFault);
    g_application.store(this);
}

Application::~Application()
{
    os::setThreadFaultReporter(m_previousFaultReporter);
    os::setOutOfMemoryHandler(m_previousOutOfMemoryHandler);
    os::setFatalHandler(m_previousFatalHandler);
    Application* self = this;
    g_application.compare_exchange_strong(self, nullptr);
    delete m_mainWindow;
    m_mainWindow = nullptr;
}

void Application::reportThreadFault(const os::ESEH& fault, uint32_t hookResult)
{
    Application* application = existingInstance();
    if (!application)
        return;
    auto* message = new FaultMessage{fault, hookResult != 0};
    application->postMessage(threadFaultMessage, uintptr_t(message));
}

Window* Application::activeTopWindow() const
{
    Window* top = topWindow();
    return top && !top->isClosed() ? top : nullptr;
}

void Application::showNewestNotice(Window* window)
{
    if (!window || window->isClosed())
        return;
    int32_t percent = 0;
    os::String title;
    os::String text;
    uint8_t* cancel = nullptr;
    {
        os::ScopedLock lock(m_spareLock);
        if (m_noticeRegistry.empty())
            return;
        m_noticeRegistry.get(m_noticeRegistry.newestId(), &percent, &title, &text, &cancel);
    }
    window->showNotice(title, text, cancel);
    window->setNoticeProgress(percent, cancel);
}

void Application::showModal(Window* window)
{
    bool noticeOpen;
    {
        os::ScopedLock lock(m_spareLock);
        noticeOpen = !m_noticeRegistry.empty();
    }
    if (noticeOpen) {
        if (Window* top = activeTopWindow())
            top->hideNotice();
    }
    showNewestNotice(window);
    os::Application::runModal(window);
    showNewestNotice(topWindow());
}

void Application::runModal(Window* window)
{
    showModal(window);
}

int32_t Application::showNotice(const os::String& title, const os::String& text, uint8_t* cancel)
{
    int32_t id;
    {
        os::ScopedLock lock(m_spareLock);
        id = m_noticeRegistry.create();
        if (onApplicationThread())
            m_noticeRegistry.set(id, nullptr, &title, &text, &cancel);
    }
    if (!onApplicationThread()) {
        auto* message = new NoticeMessage;
        message->id = id;
        message->title = new os::String(title);
        message->text = new os::String(text);
        message->a = uintptr_t(cancel);
        postMessage(showNoticeMessage, uintptr_t(message));
        return id;
    }
    if (Window* top = activeTopWindow())
        top->showNotice(title, text, cancel);
    return id;
}

bool Application::showPostedNotice(NoticeMessage* message)
{
    uint8_t* cancel = reinterpret_cast<uint8_t*>(message->a);
    bool accepted;
    {
        os::ScopedLock lock(m_spareLock);
        accepted = m_noticeRegistry.set(message->id, nullptr, message->title, message->text, &cancel);
    }
    if (accepted) {
        if (Window* top = activeTopWindow())
            top->showNotice(*message->title, *message->text, cancel);
    }
    return true;
}

void Application::setNoticeProgress(int32_t id, int32_t percent, uint8_t* cancel)
{
    if (!onApplicationThread()) {
        auto* message = new NoticeMessage;
        message->id = id;
        message->a = uintptr_t(cancel);
        message->b = uintptr_t(uint32_t(percent));
        postMessage(updateNoticeMessage, uintptr_t(message));
        return;
    }
    bool newest;
    {
        os::ScopedLock lock(m_spareLock);
        newest = m_noticeRegistry.set(id, &percent, nullptr, nullptr, &cancel) && m_noticeRegistry.newestId() == id;
    }
    if (!newest)
        return;
    if (Window* top = activeTopWindow())
        top->setNoticeProgress(percent, cancel);
}

void Application::setNoticeText(int32_t id, const os::String& title)
{
    if (!onApplicationThread()) {
        auto* message = new NoticeMessage;
        message->id = id;
        message->title = new os::String(title);
        postMessage(updateNoticeMessage, uintptr_t(message));
        return;
    }
    bool newest;
    {
        os::ScopedLock lock(m_spareLock);
        newest = m_noticeRegistry.set(id, nullptr, &title, nullptr, nullptr) && m_noticeRegistry.newestId() == id;
    }
    if (!newest)
        return;
    if (Window* top = activeTopWindow())
        top->setNoticeText(title);
}

void Application::closeNotice(int32_t id)
{
    if (!onApplicationThread()) {
        postMessage(closeNoticeMessage, uintptr_t(uint32_t(id)));
        return;
    }
    {
        os::ScopedLock lock(m_spareLock);
        m_noticeRegistry.remove(id);
    }
    // Also when another notice was shown: an older one comes back with the next window.
    if (Window* top = activeTopWindow())
        top->hideNotice();
}

void Application::paint()
{
    m_redrawPending.store(0);
    os::Application::paint();
}

void Application::requestRedraw(bool immediate)
{
    if (!dispatcher().hasWindow())
        return;
    if (immediate && onApplicationThread()) {
        m_immediatePaint = 1;
        paint();
        m_immediatePaint = 0;
        return;
    }
    // Further requests before the paint are absorbed.
    if (m_redrawPending.exchange(1) == 0)
        postMessage(redrawMessage, 0);
}

os::String Application::appName() const
{
    return os::String(applicationTitle);
}

void Application::onOutOfMemory(const os::OutOfMemoryInfo& record)
{
    os::String format = os::Translator::instance().translate(
        u"Not enough free memory:\n %.3f MB are requested.\n %.3f MB are free (but may be highly "
        u"fragmented).\nPress ok to close application.");
    double requested = float(record.requested) / 1048576.0f;
    double available = float(record.available) / 1048576.0f;
    showFormattedMessage(format.c_str(), requested, available);
}

void Application::onLowMemory(const os::OutOfMemoryInfo& record)
{
    onOutOfMemory(record);
}

void Application::reportException(const os::Exception& exception)
{
    showMessage(appName(), exception.message());
}

void Application::reportStructuredException(const os::ESEH& fault)
{
    fault.report();
}

os::String Application::storageCardText()
{
    os::ScopedLock lock(storageCardLock());
    return storageCardString();
}

void Application::setStorageCardText(const os::String& text)
{
    os::ScopedLock lock(storageCardLock());
    storageCardString() = text;
}

void Application::checkStorage()
{
    // The skin and map paths of the settings join this check once the settings exist.
    bool present = os::FileSystem::exists(os::Path(commandLine()));
    if (present || g_storageCardShown.load())
        return;
    g_storageCardShown.store(true);
    showMessage(appName(), storageCardText());
    terminate(false);
}

void Application::terminate(bool orderly)
{
    if (orderly) {
        // Recording the safe exit in the settings belongs here once the settings exist.
        if (m_mainWindow && !m_mainWindow->isClosed()) {
            m_mainWindow->onDeactivate();
            m_mainWindow->onClose();
        }
        onExit();
    }
    terminateProcess();
}

void Application::quit(bool a, bool b)
{
    // Storing the map view comes first once the map screen exists.
    if (!a && !b && askQuitQuestion() != 1)
        return;
    // Route guidance, the online data layer and the friends service stop here once they exist.
    postQuit();
}

void Application::postQuit()
{
    postMessage(quitStepMessage, 0);
}

void Application::screenMetrics(int32_t* width, int32_t* height, int32_t* resolution)
{
    int32_t ignored = 0;
    os::Screen::metrics(width, height, resolution ? resolution : &ignored);
}

int32_t Application::batteryState(bool* charging) const
{
    if (charging)
        *charging = m_charging != 0;
    return m_batteryPercent;
}

void Application::onInit()
{
    // Settings, skin, map data and the services start here once they exist.
    m_mainWindow = new MainWindow;
    showModal(m_mainWindow);
}

int32_t Application::onExit()
{
    delete m_mainWindow;
    m_mainWindow = nullptr;
    return 0;
}

bool Application::quitStep()
{
    Window* top = topWindow();
    if (!top)
        return true;
    if (top != m_mainWindow) {
        // One window per step: it unwinds, and the next step looks again.
        top->close(-2);
        postQuit();
        return true;
    }
    // Waiting for a route calculation and saving the profile belong here once they exist.
    m_mainWindow->close(0);
    return true;
}

int32_t Application::onMessage(int32_t id, uintptr_t payload)
{
    switch (id) {
    case terminateMessage:
        terminate(true);
        return false;
    case threadFaultMessage: {
        auto* message = reinterpret_cast<FaultMessage*>(payload);
        if (!message)
            return true;
        if (!message->rethrow) {
            message->fault.report();
            delete message;
            return true;
        }
        os::ESEH fault = message->fault;
        delete message;
        throw fault;
    }
    case checkStorageMessage:
        if (payload != 0 && !g_storageCardShown.load())
            checkStorage();
        return false;
    case ignoredMessage:
        return true;
    case quitRequestMessage:
        quit(false, false);
        return true;
    case redrawMessage:
        m_redrawThrottle.schedule();
        return true;
    case quitStepMessage:
        return quitStep();
    case destroyPopupMessage:
        destroyPopup();
        return true;
    case closeNoticeMessage:
        closeNotice(int32_t(uint32_t(payload)));
        return true;
    case showNoticeMessage: {
        auto* message = reinterpret_cast<NoticeMessage*>(payload);
        bool result = !message || showPostedNotice(message);
        delete message;
        return result;
    }
    case updateNoticeMessage: {
        auto* message = reinterpret_cast<NoticeMessage*>(payload);
        if (!message)
            return true;
        if (message->title)
            setNoticeText(message->id, *message->title);
        else
            setNoticeProgress(message->id, int32_t(uint32_t(message->b)), reinterpret_cast<uint8_t*>(message->a));
        delete message;
        return true;
    }
    default:
        break;
    }
    Window* top = topWindow();
    return top ? top->onMessage(id, payload) : false;
}

void requestRedraw(bool immediate)
{
    if (Application* application = Application::existingInstance())
        application->requestRedraw(immediate);
}
