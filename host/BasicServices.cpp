/*
 * Puts the host's small service interfaces on top of Linux calls, environment variables, the
 * console and the shared Desktop object. Text that comes in as BSTR is turned into UTF-8 before
 * use, and strings handed back go through giveString, which makes a new one for the caller.
 * Services that act through the front end keep a plain reference to the Desktop, so it must
 * outlive them. Requests for phone features such as dialling print a line and succeed.
 */
#include "host/BasicServices.h"

#include "host/Console.h"
#include "host/Desktop.h"
#include "host/Utf.h"

#include <cstdlib>
#include <fstream>
#include <ifaddrs.h>
#include <net/if.h>
#include <spawn.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves it to the program to declare this. openUrl passes it on so that xdg-open runs with
// the host's own environment, including the display variables.
extern char** environ;

namespace host {

namespace {

// Stores a new string for the caller.
HRESULT giveString(const std::string& text, BSTR* out)
{
    // Tested before newBstr, so a null out pointer never leads to a string that nobody owns.
    if (!out)
        return E_POINTER;
    *out = newBstr(text);
    return *out ? S_OK : E_OUTOFMEMORY;
}

// Tries the first line of /etc/machine-id, then the host name, then a fixed word, so the result is
// never empty.
std::string machineId()
{
    std::ifstream file("/etc/machine-id");
    std::string id;
    if (file && std::getline(file, id) && !id.empty())
        return id;
    // A name that is cut short may come back without a terminator. The zeroed buffer and the size
    // less one keep the last byte zero, so the conversion to a string always ends.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) == 0 && name[0])
        return name;
    return "unknown";
}

}

HRESULT TextSinkService::send(BSTR text)
{
    Console::out(bstrToUtf8(text));
    return S_OK;
}

// Looks for one interface that has an address, is up and running and is not the loopback. A
// machine with only "lo" up answers 0.
HRESULT NetworkService::isConnected(BOOL* connected)
{
    if (!connected)
        return E_POINTER;
    *connected = 0;
    ifaddrs* list = nullptr;
    // A list that cannot be read counts as not connected, not as an error of the call.
    if (::getifaddrs(&list) != 0)
        return S_OK;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        unsigned flags = entry->ifa_flags;
        // ifa_addr may be null for an interface without an address. Any address family counts.
        if (entry->ifa_addr && (flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK)) {
            *connected = 1;
            // Leaves only the loop, so that the list is still released below.
            break;
        }
    }
    ::freeifaddrs(list);
    return S_OK;
}

HRESULT NetworkService::isCellular(BOOL* cellular)
{
    if (!cellular)
        return E_POINTER;
    *cellular = 0;
    return S_OK;
}

HRESULT DeviceInfoService::identity(BSTR* text)
{
    return giveString("Linux-" + machineId(), text);
}

PowerService::PowerService(Desktop& desktop)
    : m_desktop(desktop)
{
}

HRESULT PowerService::keepAwake(BOOL awake)
{
    // BOOL is an integer type: any value but zero means true.
    m_desktop.keepAwake(awake != 0);
    return S_OK;
}

BrowserService::BrowserService(bool openUrls)
    : m_openUrls(openUrls)
{
}

HRESULT BrowserService::openUrl(BSTR url)
{
    std::string text = bstrToUtf8(url);
    // Without permission to open URLs the request still succeeds, and the printed line is its only
    // effect.
    if (!m_openUrls) {
        Console::out("Open URL: " + text);
        return S_OK;
    }
    // No shell: the URL is one argument of xdg-open, and "--" keeps it from being an option.
    char program[] = "xdg-open";
    char separator[] = "--";
    // The array points into text and the two local buffers, which therefore have to stay alive
    // until the spawn call is done. The null entry ends the list.
    char* argv[] = {program, separator, text.data(), nullptr};
    pid_t child = 0;
    // posix_spawnp searches PATH and returns the error number itself, with zero for success.
    if (::posix_spawnp(&child, program, nullptr, nullptr, argv, environ) != 0) {
        Console::error("kestrun: cannot run xdg-open for " + text);
        return E_FAIL;
    }
    // xdg-open returns quickly; waiting keeps no zombie behind.
    int status = 0;
    ::waitpid(child, &status, 0);
    // Success means that xdg-open was started; its exit status plays no part in the result.
    return S_OK;
}

HRESULT BrowserService::requestUpdate()
{
    Console::out("Program update requested");
    return S_OK;
}

StorageService::StorageService(std::string root)
    : m_root(std::move(root))
{
}

HRESULT StorageService::freeSpace(uint64_t* bytes)
{
    if (!bytes)
        return E_POINTER;
    // The answer is f_bavail, the blocks open to ordinary users, times f_frsize, the unit they are
    // counted in. Both are widened to 64 bits before the multiplication: 1000 blocks of 4096 bytes
    // give 4096000.
    struct statvfs info;
    if (::statvfs(m_root.c_str(), &info) != 0)
        return E_FAIL;
    *bytes = uint64_t(info.f_bavail) * uint64_t(info.f_frsize);
    return S_OK;
}

// Takes a reference that the destructor gives back. A null events object is allowed;
// registerListener then answers E_FAIL.
EventSourceService::EventSourceService(IUserEventsProccessor* events)
    : m_events(events)
{
    if (m_events)
        m_events->AddRef();
}

EventSourceService::~EventSourceService()
{
    if (m_events)
        m_events->Release();
}

HRESULT EventSourceService::registerListener(uintptr_t listener)
{
    if (!m_events)
        return E_FAIL;
    return m_events->setEventListener(listener);
}

MessageBoxService::MessageBoxService(Desktop& desktop)
    : m_desktop(desktop)
{
}

// Holds the calling thread until the user has dismissed the message, as Desktop::showMessage does.
HRESULT MessageBoxService::show(BSTR caption, BSTR text)
{
    m_desktop.showMessage(bstrToUtf8(caption), bstrToUtf8(text));
    return S_OK;
}

// For a box that the program draws itself: the call returns at once, and closed tells the desktop
// later that the box is gone.
HRESULT MessageBoxService::announce(BSTR caption, BSTR text, int32_t answerX, int32_t answerY, BOOL exitQuestion)
{
    m_desktop.boxShown(bstrToUtf8(caption), bstrToUtf8(text), answerX, answerY, exitQuestion != 0);
    return S_OK;
}

HRESULT MessageBoxService::closed()
{
    m_desktop.boxClosed();
    return S_OK;
}

ClipboardService::ClipboardService(Desktop& desktop)
    : m_desktop(desktop)
{
}

HRESULT ClipboardService::text(BSTR* value)
{
    return giveString(m_desktop.clipboardText(), value);
}

HRESULT ClipboardService::setText(BSTR value)
{
    m_desktop.setClipboardText(bstrToUtf8(value));
    return S_OK;
}

// Accepts any request without acting on it.
HRESULT OrientationService::query(int32_t)
{
    return S_OK;
}

HRESULT PhoneService::call(BSTR number)
{
    Console::out("Phone call: " + bstrToUtf8(number));
    return S_OK;
}

HRESULT PhoneService::sendText(BSTR number, BSTR text)
{
    Console::out("Text message to " + bstrToUtf8(number) + ": " + bstrToUtf8(text));
    return S_OK;
}

// Gives "de_DE" for "de_DE.UTF-8" and leaves a bare "de" as it is. A null pointer counts as an
// empty value.
std::string cultureOfLang(const char* lang)
{
    std::string value = lang ? lang : "";
    // "ru_RU.UTF-8@euro": the language and territory only.
    size_t end = value.find_first_of(".@");
    if (end != std::string::npos)
        value.resize(end);
    // Compared after the cut, so "C.UTF-8" has become "C" and gives "en_US" as well.
    if (value.empty() || value == "C" || value == "POSIX")
        return "en_US";
    return value;
}

HRESULT LocaleService::cultureName(BSTR* name)
{
    return giveString(cultureOfLang(std::getenv("LANG")), name);
}

}
