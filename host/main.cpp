// kestrun: the Linux host of the Kestrun library. It plays the phone: it loads the
// library, hands it the host's services and feeds it input until the program ends.

#include "host/BasicServices.h"
#include "host/Console.h"
#include "host/ContactsService.h"
#include "host/DeviceFolder.h"
#include "host/DirectoryListerService.h"
#include "host/EventScript.h"
#include "host/FrameStore.h"
#include "host/HeadlessFrontEnd.h"
#include "host/HostOptions.h"
#include "host/HostRoot.h"
#include "host/LocationService.h"
#include "host/ProgramLibrary.h"
#include "host/ScreenService.h"
#include "host/ScreenSize.h"
#include "host/Session.h"
#include "host/SoundService.h"
#include "host/SoundSink.h"
#include "host/WavWriter.h"
#include "host/WindowFrontEnd.h"
#include "platform/kestrun/IKestrunApplication.h"
#include "platform/kestrun/KestrunClassIds.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>

using namespace host;

namespace {

// Exit status 1 is for a start that failed on the machine, such as a file that cannot be read; 2
// is for a command line or event script that does not parse.
constexpr int exitStartFailed = 1;
constexpr int exitBadCommandLine = 2;

// Does not return, so the code after a failed check can rely on the check having held.
[[noreturn]] void fail(const std::string& message)
{
    Console::error("kestrun: " + message);
    endHost(exitStartFailed);
}

// An XDG_DATA_HOME of /data gives /data/kestrun/device; a relative one is passed over, as it would
// depend on the working folder. Without it HOME is used, and when that is missing too the empty
// result makes prepareRoot fail.
std::string defaultRoot()
{
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && data[0] == '/')
        return std::string(data) + "/kestrun/device";
    const char* home = std::getenv("HOME");
    if (!home || !home[0])
        return std::string();
    return std::string(home) + "/.local/share/kestrun/device";
}

bool isFolder(const std::string& path)
{
    struct stat info;
    // stat follows links, so a link to a folder counts as one.
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The default content: installed beside the executable, else the source tree's.
std::string defaultContent()
{
    // For an executable in /usr/bin this is /usr/share/kestrun/content.
    std::string installed = executableFolder() + "/../share/kestrun/content";
    if (isFolder(installed))
        return installed;
#ifdef KESTRUN_CONTENT_DIR
    // Fixed at build time and not checked here; prepareRoot installs it only if the folder exists.
    return KESTRUN_CONTENT_DIR;
#else
    return std::string();
#endif
}

// Creates the device root and fills an empty one with the default content. Returns its
// real path.
std::string prepareRoot(const HostOptions& options)
{
    std::string root = options.root.empty() ? defaultRoot() : options.root;
    if (root.empty())
        fail("no device root: give --root DIR or set HOME");
    std::string error;
    // Asked before the root is made or filled. It alone decides whether content is copied, so a
    // root that already holds files keeps them as they are.
    bool fresh = isEmptyFolder(root);
    if (!makeFolders(root, error))
        fail(error);
    std::string content = options.content.empty() ? defaultContent() : options.content;
    // A content folder named by the user must exist, even when the root is not empty and nothing
    // will be copied. A missing default one is passed over, and the root stays empty.
    if (!options.content.empty() && !isFolder(content))
        fail("the content folder " + content + " does not exist");
    if (fresh && !content.empty() && isFolder(content)) {
        if (!copyFolderTree(content, root, error))
            fail("cannot install the default content: " + error);
        Console::out("kestrun: installed the default content into " + root);
    }
    // realpath needs an existing path, hence after makeFolders. The environment variable and the
    // host's own services then all get the same absolute path.
    char resolved[PATH_MAX];
    if (!::realpath(root.c_str(), resolved))
        fail("cannot resolve the device root " + root);
    return resolved;
}

}

int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    HostOptions options;
    std::string error;
    if (!parseHostOptions(arguments, options, error)) {
        Console::error("kestrun: " + error);
        Console::error("Try 'kestrun --help'.");
        return exitBadCommandLine;
    }
    if (options.help) {
        std::fputs(hostUsage().c_str(), stdout);
        return 0;
    }

    // Read and checked before the device root is prepared, so a faulty script ends the run without
    // having created a folder.
    std::vector<ScriptEvent> script;
    if (!options.events.empty()) {
        std::string text;
        if (!readEventScriptFile(options.events, text, error))
            fail(error);
        if (!parseEventScript(text, options.width, options.height, script, error)) {
            Console::error("kestrun: " + options.events + ": " + error);
            return exitBadCommandLine;
        }
    }

    std::string root = prepareRoot(options);
    // The library reads its device root from the environment when it starts.
    ::setenv("KESTRUN_DEVICE_ROOT", root.c_str(), 1);
    // So does it the file that records the texts that do not fit their boxes.
    if (!options.fitLog.empty())
        ::setenv("KESTRUN_FIT_LOG", options.fitLog.c_str(), 1);

    // An empty option means that it was not given: the track and the contacts then stay empty, and
    // the WAV file is not opened.
    std::vector<GpsFix> track;
    if (!options.gps.empty() && !loadGpsTrack(options.gps, track, error))
        fail(error);
    std::vector<Contact> contacts;
    if (!options.contacts.empty() && !loadVCardFile(options.contacts, contacts, error))
        fail(error);
    WavWriter wav;
    if (!options.sound.empty() && !wav.open(options.sound, error))
        fail(error);

    ScreenSize screen(options.width, options.height);
    FrameStore frames;
    if (!options.latencyLog.empty() && !frames.openLatencyLog(options.latencyLog, error))
        fail(error);
    // The input object comes with the library; the front ends reach it through the session.
    Session session{options, frames, screen, nullptr, std::move(script)};

    std::unique_ptr<HeadlessFrontEnd> headless;
    std::unique_ptr<WindowFrontEnd> window;
    // Borrowed from whichever front end is made below; the services keep using it, so the front
    // end has to outlive them.
    Desktop* desktop = nullptr;
    std::unique_ptr<SoundSink> sink;
    if (options.headless) {
        // Blocked before any thread starts, so that only the front end receives them.
        HeadlessFrontEnd::blockQuitSignals();
        headless = std::make_unique<HeadlessFrontEnd>(session);
        desktop = headless.get();
        sink = std::make_unique<SilentSoundSink>();
    } else {
        window = std::make_unique<WindowFrontEnd>(session);
        // The window opens on this thread, the one that later calls run. It comes before
        // makeSoundSink, which depends on whether open found a sound device.
        if (!window->open(error))
            fail(error);
        desktop = window.get();
        sink = window->makeSoundSink();
    }

    std::string libraryPath = options.library.empty() ? executableFolder() + "/libKestrunCOM.so" : options.library;
    ProgramLibrary library;
    if (!library.load(libraryPath, error))
        fail(error);
    // Each object is asked for only when the one before it was made, so error keeps the message of
    // the first failure and a null contactEvents stands for a failure anywhere in the chain.
    auto* application =
        library.create<IKestrunApplication>(kestrun_clsid::KestrunApplication, "KestrunApplication", error);
    IUserEventsProccessor* input = application ? library.create<IUserEventsProccessor>(kestrun_clsid::UserEventsProccessor,
                                                                 "UserEventsProccessor", error)
                        : nullptr;
    auto* soundEvents = input ? library.create<ISoundEvents>(kestrun_clsid::SoundEvents, "SoundEvents", error) : nullptr;
    auto* gpsEvents = soundEvents ? library.create<IGPSEvents>(kestrun_clsid::GPSEvents, "GPSEvents", error) : nullptr;
    auto* contactEvents = gpsEvents ? library.create<IAddressBookContactProcessor>(
                                          kestrun_clsid::AddressBookContactProcessor, "AddressBookContactProcessor", error)
                                    : nullptr;
    if (!contactEvents)
        fail(error);
    // The front ends hold the session by reference and post input through this pointer, so it must
    // be set before the program starts and before run handles the first event.
    session.input = input;

    // The services live as long as the process: the program holds them until it ends it.
    DeviceFolder* device = new DeviceFolder(root);
    HostRoot::Services services;
    services.textSink = new TextSinkService;
    services.screen = new ScreenService(screen, frames, *desktop);
    // The sink is handed over here and is empty afterwards. The recorder is passed as a plain
    // pointer to main's local, or as null when no sound file was asked for.
    services.soundOutput = new SoundService(soundEvents, std::move(sink), options.sound.empty() ? nullptr : &wav);
    services.network = new NetworkService;
    services.deviceInfo = new DeviceInfoService;
    services.power = new PowerService(*desktop);
    services.browser = new BrowserService(options.openUrls);
    services.storage = new StorageService(root);
    services.eventSource = new EventSourceService(input);
    services.messageBox = new MessageBoxService(*desktop);
    services.clipboard = new ClipboardService(*desktop);
    services.location = new LocationService(gpsEvents, std::move(track), options.gpsSpeed, &frames);
    services.orientation = new OrientationService;
    services.contacts = new ContactsService(contactEvents, std::move(contacts));
    services.phone = new PhoneService;
    services.directoryLister = new DirectoryListerService(*device);
    services.locale = new LocaleService;
    auto* hostRoot = new HostRoot(services);

    // Comes after the services are in place, as the program may call them during its start. In
    // window mode, a task that another thread sends to the window meanwhile waits until run takes
    // it from the queue.
    HRESULT started = application->start(static_cast<IHostRoot*>(hostRoot));
    if (failed(started))
        fail("the program did not start");

    if (headless)
        headless->run();
    // Does not return: the process ends through endHost or by the program itself, so main needs no
    // exit status here.
    window->run();
}
