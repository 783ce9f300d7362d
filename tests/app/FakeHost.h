#pragma once

#include "platform/com/Bstr.h"
#include "platform/host/IHostBrowser.h"
#include "platform/host/IHostClipboard.h"
#include "platform/host/IHostContacts.h"
#include "platform/host/IHostDeviceInfo.h"
#include "platform/host/IHostDirectoryLister.h"
#include "platform/host/IHostEventSource.h"
#include "platform/host/IHostLocale.h"
#include "platform/host/IHostLocation.h"
#include "platform/host/IHostMessageBox.h"
#include "platform/host/IHostNetwork.h"
#include "platform/host/IHostOrientation.h"
#include "platform/host/IHostPhone.h"
#include "platform/host/IHostPower.h"
#include "platform/host/IHostRoot.h"
#include "platform/host/IHostScreen.h"
#include "platform/host/IHostSoundOutput.h"
#include "platform/host/IHostStorage.h"
#include "platform/host/IHostTextSink.h"
#include "screens/ContactInfo.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// An in-process host for tests: a root object and a fake of each of the seventeen services,
// each its own object with its own reference count. It offers any subset of the services,
// records every call in order, and answers with values the test sets.

enum class HostService {
    TextSink,
    Screen,
    SoundOutput,
    Network,
    DeviceInfo,
    Power,
    Browser,
    Storage,
    EventSource,
    MessageBox,
    Clipboard,
    Location,
    Orientation,
    Contacts,
    Phone,
    DirectoryLister,
    Locale,
};

inline constexpr int hostServiceCount = 17;

class FakeHost;

// The text of a BSTR over its whole length; "<null>" marks a null BSTR.
std::u16string text(BSTR string);

// The IUnknown part shared by the fakes. The host owns the objects, so the count only shows
// whether the program's references are balanced: it is 0 when the program holds none.
template <typename Interface>
class FakeObject : public Interface {
public:
    explicit FakeObject(FakeHost& host, const char* name)
        : m_host(host)
        , m_name(name)
    {
    }

    HRESULT QueryInterface(const GUID& id, void** object) override;
    ULONG AddRef() override { return ++m_references; }
    ULONG Release() override;

    ULONG references() const { return m_references; }
    // A service object that lacks its own interface answers only IUnknown.
    bool offersInterface = true;
    // The result of every method after QueryInterface, AddRef and Release.
    HRESULT result = S_OK;

protected:
    void record(const char* method);
    FakeHost& m_host;

private:
    const char* m_name;
    std::atomic<ULONG> m_references{0};
};

class FakeTextSink : public FakeObject<IHostTextSink> {
public:
    using FakeObject::FakeObject;
    HRESULT send(BSTR text) override;
    std::vector<std::u16string> sent;
};

class FakeScreen : public FakeObject<IHostScreen> {
public:
    using FakeObject::FakeObject;
    HRESULT width(int32_t* pixels) override;
    HRESULT height(int32_t* pixels) override;
    HRESULT present(const void* pixels, uint32_t byteCount, int32_t width, int32_t height) override;

    int32_t screenWidth = 480;
    int32_t screenHeight = 800;
    struct Frame {
        const void* pixels;
        uint32_t byteCount;
        int32_t width;
        int32_t height;
        uint32_t firstPixel;
    };
    // Read by the test thread only while the program presents nothing.
    std::vector<Frame> frames;
    // Called on the presenting thread after each frame; set before the program starts.
    std::function<void()> onPresent;

    // A copy of the last frame presented, safe to read while the program draws.
    struct Presented {
        int32_t width = 0;
        int32_t height = 0;
        std::vector<uint32_t> pixels;
        uint32_t pixel(int32_t x, int32_t y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    };
    Presented lastPresented() const;

private:
    mutable std::mutex m_presentedLock;
    Presented m_presented;
};

class FakeSoundOutput : public FakeObject<IHostSoundOutput> {
public:
    using FakeObject::FakeObject;
    HRESULT play(const void* samples, uint32_t byteLength, uint32_t sampleRate, uint32_t channels) override;
    HRESULT volume(uint16_t* value) override;
    HRESULT setVolume(const uint16_t* value) override;
    HRESULT reserved4() override;
    HRESULT reserved5() override;
    HRESULT isPlaying(BOOL* playing) override;
    HRESULT setCompletionListener(uintptr_t listener) override;

    struct Play {
        const void* samples;
        uint32_t byteLength;
        uint32_t sampleRate;
        uint32_t channels;
    };
    std::vector<Play> plays;
    uint16_t currentVolume = 0x8000;
    BOOL playing = 0;
    uintptr_t listener = 0;
};

class FakeNetwork : public FakeObject<IHostNetwork> {
public:
    using FakeObject::FakeObject;
    HRESULT isConnected(BOOL* connected) override;
    HRESULT isCellular(BOOL* cellular) override;
    BOOL connected = 1;
    BOOL cellular = 1;
};

class FakeDeviceInfo : public FakeObject<IHostDeviceInfo> {
public:
    using FakeObject::FakeObject;
    HRESULT identity(BSTR* text) override;
    std::u16string identityText = u"device-1";
};

class FakePower : public FakeObject<IHostPower> {
public:
    using FakeObject::FakeObject;
    HRESULT keepAwake(BOOL awake) override;
    std::vector<BOOL> requests;
};

class FakeBrowser : public FakeObject<IHostBrowser> {
public:
    using FakeObject::FakeObject;
    HRESULT openUrl(BSTR url) override;
    HRESULT requestUpdate() override;
    std::vector<std::u16string> urls;
};

class FakeStorage : public FakeObject<IHostStorage> {
public:
    using FakeObject::FakeObject;
    HRESULT freeSpace(uint64_t* bytes) override;
    uint64_t freeBytes = 5'000'000'000;
};

class FakeEventSource : public FakeObject<IHostEventSource> {
public:
    using FakeObject::FakeObject;
    HRESULT registerListener(uintptr_t listener) override;
    uintptr_t listener = 0;
};

class FakeMessageBox : public FakeObject<IHostMessageBox> {
public:
    using FakeObject::FakeObject;
    HRESULT show(BSTR caption, BSTR text) override;
    HRESULT announce(BSTR caption, BSTR text, int32_t answerX, int32_t answerY, BOOL exitQuestion) override;
    HRESULT closed() override;
    int closedCount = 0;
    std::vector<std::u16string> shown;  // caption, text, caption, text, ...
    // The boxes the program drew itself, as shown, with the points of their default answers.
    std::vector<std::u16string> announced;
    std::vector<std::pair<int32_t, int32_t>> answerPoints;
    std::vector<bool> exitQuestions;
    // Called on the program's thread for each such box (the test's way to answer it).
    std::function<void(int32_t x, int32_t y)> onAnnounce;
};

class FakeClipboard : public FakeObject<IHostClipboard> {
public:
    using FakeObject::FakeObject;
    HRESULT text(BSTR* value) override;
    HRESULT setText(BSTR value) override;
    std::u16string contents = u"clip";
    // Answer a null string instead of the contents.
    bool answersNull = false;
};

class FakeLocation : public FakeObject<IHostLocation> {
public:
    using FakeObject::FakeObject;
    HRESULT start() override;
    HRESULT stop() override;
    HRESULT setListener(uintptr_t listener) override;
    uintptr_t listener = 0;
};

class FakeOrientation : public FakeObject<IHostOrientation> {
public:
    using FakeObject::FakeObject;
    HRESULT query(int32_t request) override;
    std::vector<int32_t> requests;
};

class FakeContacts : public FakeObject<IHostContacts> {
public:
    using FakeObject::FakeObject;
    ~FakeContacts();
    HRESULT enumerate(uintptr_t caller, uintptr_t processor) override;

    std::vector<ContactInfo> contacts;
    // Deliver on a thread of the host's after enumerate has returned, as a real host may.
    bool deliversLater = false;
    // The most enumerations that were running at once.
    int mostAtOnce = 0;

private:
    void deliver(uintptr_t caller, uintptr_t processor);

    std::mutex m_lock;
    int m_running = 0;
    std::vector<std::thread> m_threads;
};

class FakePhone : public FakeObject<IHostPhone> {
public:
    using FakeObject::FakeObject;
    HRESULT call(BSTR number) override;
    HRESULT sendText(BSTR number, BSTR text) override;
    std::vector<std::u16string> calls;
    std::vector<std::u16string> texts;  // number, text, number, text, ...
};

class FakeDirectoryLister : public FakeObject<IHostDirectoryLister> {
public:
    using FakeObject::FakeObject;
    HRESULT begin(BSTR pattern, BOOL flag) override;
    HRESULT next(BOOL* found, BSTR* name) override;
    HRESULT isFile(BOOL* file) override;

    struct Entry {
        std::u16string name;
        bool file;
    };
    std::vector<Entry> entries;
    std::u16string pattern;
    BOOL flag = -1;

private:
    size_t m_next = 0;
};

class FakeLocale : public FakeObject<IHostLocale> {
public:
    using FakeObject::FakeObject;
    HRESULT cultureName(BSTR* name) override;
    std::u16string culture = u"ru_RU";
};

class FakeRoot : public FakeObject<IHostRoot> {
public:
    using FakeObject::FakeObject;
    HRESULT textSink(IUnknown** service) override;
    HRESULT screen(IUnknown** service) override;
    HRESULT soundOutput(IUnknown** service) override;
    HRESULT network(IUnknown** service) override;
    HRESULT deviceInfo(IUnknown** service) override;
    HRESULT power(IUnknown** service) override;
    HRESULT browser(IUnknown** service) override;
    HRESULT storage(IUnknown** service) override;
    HRESULT eventSource(IUnknown** service) override;
    HRESULT messageBox(IUnknown** service) override;
    HRESULT clipboard(IUnknown** service) override;
    HRESULT location(IUnknown** service) override;
    HRESULT orientation(IUnknown** service) override;
    HRESULT contacts(IUnknown** service) override;
    HRESULT phone(IUnknown** service) override;
    HRESULT directoryLister(IUnknown** service) override;
    HRESULT locale(IUnknown** service) override;

private:
    HRESULT fetch(HostService service, IUnknown** object);
};

class FakeHost {
    // First, so that the fakes can still record while they are destroyed.
    bool m_offered[hostServiceCount] = {};
    std::mutex m_lock;
    std::vector<std::string> m_calls;

public:
    static std::vector<HostService> allServices();

    // A host offering the given services; without a root, the host object refuses the root
    // interface.
    explicit FakeHost(const std::vector<HostService>& offered = allServices(), bool offersRoot = true);
    FakeHost(const FakeHost&) = delete;
    FakeHost& operator=(const FakeHost&) = delete;

    // The object handed to the program.
    IUnknown* object() { return &root; }

    bool offers(HostService service) const { return m_offered[int(service)]; }
    IUnknown* serviceObject(HostService service);
    // The count of the program's references to a service object.
    ULONG referencesTo(HostService service);
    // Every call so far as "service.method", in order.
    std::vector<std::string> calls();
    void record(std::string call);

    bool offersRoot;
    FakeRoot root{*this, "root"};
    FakeTextSink textSink{*this, "textSink"};
    FakeScreen screen{*this, "screen"};
    FakeSoundOutput soundOutput{*this, "soundOutput"};
    FakeNetwork network{*this, "network"};
    FakeDeviceInfo deviceInfo{*this, "deviceInfo"};
    FakePower power{*this, "power"};
    FakeBrowser browser{*this, "browser"};
    FakeStorage storage{*this, "storage"};
    FakeEventSource eventSource{*this, "eventSource"};
    FakeMessageBox messageBox{*this, "messageBox"};
    FakeClipboard clipboard{*this, "clipboard"};
    FakeLocation location{*this, "location"};
    FakeOrientation orientation{*this, "orientation"};
    FakeContacts contacts{*this, "contacts"};
    FakePhone phone{*this, "phone"};
    FakeDirectoryLister directoryLister{*this, "directoryLister"};
    FakeLocale locale{*this, "locale"};

};

template <typename Interface>
HRESULT FakeObject<Interface>::QueryInterface(const GUID& id, void** object)
{
    m_host.record(std::string(m_name) + ".QueryInterface");
    bool own = id == Interface::iid && offersInterface && (id != IHostRoot::iid || m_host.offersRoot);
    if (id == IUnknown::iid) {
        *object = static_cast<IUnknown*>(this);
    } else if (own) {
        *object = static_cast<Interface*>(this);
    } else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

template <typename Interface>
ULONG FakeObject<Interface>::Release()
{
    // An extra release would have freed a real object under its other users.
    if (m_references == 0) {
        m_host.record(std::string(m_name) + ".ReleaseWithoutReference");
        return 0;
    }
    return --m_references;
}

template <typename Interface>
void FakeObject<Interface>::record(const char* method)
{
    m_host.record(std::string(m_name) + "." + method);
}
