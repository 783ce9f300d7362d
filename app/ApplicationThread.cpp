#include "app/ApplicationThread.h"

#include "app/Application.h"
#include "os/core/Heap.h"
#include "os/core/LowMemoryHandler.h"
#include "os/core/MemoryManager.h"

namespace {

// Under memory pressure the heap first gives its free memory back to the system.
void trimHeapOnLowMemory(size_t)
{
    os::trimHeap();
}

}

int32_t applicationMain(const os::String& commandLine, const os::Vector<os::String>& arguments)
{
    // The first thread to ask is the application thread for the life of the process: it
    // asks before the start-up makes any worker that could ask first.
    os::isApplicationThread();
    Application& application = Application::instance();
    application.setCommandLine(arguments);
    os::LowMemoryHandler* lowMemory = os::MemoryManager::instance().addHandler(&trimHeapOnLowMemory);
    application.run(commandLine, arguments);
    os::MemoryManager::instance().removeHandler(lowMemory);
    return 0;
}

ApplicationThread& ApplicationThread::instance()
{
    // Never destroyed: the thread ends the process while it runs.
    static ApplicationThread* thread = new ApplicationThread;
    return *thread;
}

void ApplicationThread::threadMain()
{
    applicationMain(os::String(), os::Vector<os::String>());
    os::Application::exitProcess(os::fatalExitCode);
}
