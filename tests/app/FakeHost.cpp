/*
 * Plays the host for the tests: each service notes its calls, keeps the arguments for later checks
 * and answers from fields a test can set. The program reaches the services through FakeRoot, whose
 * accessors share fetch, which hands out only what FakeHost offers. Most methods fill their
 * outputs and then return result, so a test can make a call fail without losing the record of it.
 * FakeContacts also calls back into the program, at once or from a thread of its own, and
 * presented frames and recorded calls are kept under locks.
 */
#include "FakeHost.h"

#include "app/com/AddressBookContactProcessor.h"

#include <chrono>
#include <cstring>

// A null string becomes a visible marker, so tests can tell it from an empty one. The length comes
// from the BSTR itself, so embedded zeros are kept.
std::u16string text(BSTR string)
{
    if (!string)
        return u"<null>";
    return std::u16string(string, SysStringLen(string));
}

namespace {

// Allocates a new BSTR on each call. It belongs to whoever receives it, who has to free it with
// SysFreeString.
BSTR copyOf(const std::u16string& text)
{
    return SysAllocStringLen(text.data(), uint32_t(text.size()));
}

}

HRESULT FakeTextSink::send(BSTR text)
{
    record("send");
    // The :: is needed because the parameter hides the function of the same name. The contents are
    // copied, since the sender may free its string after the call.
    sent.push_back(::text(text));
    return result;
}

HRESULT FakeScreen::width(int32_t* pixels)
{
    record("width");
    *pixels = screenWidth;
    return result;
}

HRESULT FakeScreen::height(int32_t* pixels)
{
    record("height");
    *pixels = screenHeight;
    return result;
}

HRESULT FakeScreen::present(const void* pixels, uint32_t byteCount, int32_t width, int32_t height)
{
    record("present");
    uint32_t firstPixel = 0;
    // Fewer than four bytes hold no whole pixel, so firstPixel stays 0. Copying the bytes works
    // whatever the alignment of the buffer.
    if (pixels && byteCount >= 4)
        std::memcpy(&firstPixel, pixels, 4);
    // Keeps the bare address: good for comparing, but to be read only while the sender's buffer
    // still exists.
    frames.push_back({pixels, byteCount, width, height, firstPixel});
    // The signs are checked first, because -1 would turn into a huge number in the unsigned
    // product. In 64 bits the product can't overflow. A 480x800 frame needs 1536000 bytes; a
    // shorter one leaves the last good copy in place.
    if (pixels && width > 0 && height > 0 && byteCount >= uint64_t(width) * uint64_t(height) * 4) {
        std::lock_guard guard(m_presentedLock);
        m_presented.width = width;
        m_presented.height = height;
        m_presented.pixels.resize(size_t(width) * size_t(height));
        std::memcpy(m_presented.pixels.data(), pixels, m_presented.pixels.size() * 4);
    }
    // Runs after the lock is released, so the hook may call lastPresented without blocking itself.
    if (onPresent)
        onPresent();
    return result;
}

// Returns a copy made under the lock, so another thread never sees a half-replaced frame.
FakeScreen::Presented FakeScreen::lastPresented() const
{
    std::lock_guard guard(m_presentedLock);
    return m_presented;
}

HRESULT FakeSoundOutput::play(const void* samples, uint32_t byteLength, uint32_t sampleRate, uint32_t channels)
{
    record("play");
    // The samples are noted by address and not copied, so their contents can't be checked through
    // this record once the sender has freed them.
    plays.push_back({samples, byteLength, sampleRate, channels});
    return result;
}

HRESULT FakeSoundOutput::volume(uint16_t* value)
{
    record("volume");
    *value = currentVolume;
    return result;
}

HRESULT FakeSoundOutput::setVolume(const uint16_t* value)
{
    record("setVolume");
    // A later volume call answers with this value. It is stored even when result reports a
    // failure.
    currentVolume = *value;
    return result;
}

HRESULT FakeSoundOutput::reserved4()
{
    record("reserved4");
    return result;
}

HRESULT FakeSoundOutput::reserved5()
{
    record("reserved5");
    return result;
}

HRESULT FakeSoundOutput::isPlaying(BOOL* playing)
{
    record("isPlaying");
    *playing = this->playing;
    return result;
}

// Keeps the listener as a plain number and takes no reference, so a test that calls back through
// it must know that the listener still exists.
HRESULT FakeSoundOutput::setCompletionListener(uintptr_t listener)
{
    record("setCompletionListener");
    this->listener = listener;
    return result;
}

HRESULT FakeNetwork::isConnected(BOOL* connected)
{
    record("isConnected");
    *connected = this->connected;
    return result;
}

HRESULT FakeNetwork::isCellular(BOOL* cellular)
{
    record("isCellular");
    *cellular = this->cellular;
    return result;
}

HRESULT FakeDeviceInfo::identity(BSTR* text)
{
    record("identity");
    *text = copyOf(identityText);
    return result;
}

HRESULT FakePower::keepAwake(BOOL awake)
{
    record("keepAwake");
    // Every request is kept in order, repeats included, so tests can check that switching on and
    // off balances.
    requests.push_back(awake);
    return result;
}

HRESULT FakeBrowser::openUrl(BSTR url)
{
    record("openUrl");
    urls.push_back(::text(url));
    return result;
}

HRESULT FakeBrowser::requestUpdate()
{
    record("requestUpdate");
    return result;
}

HRESULT FakeStorage::freeSpace(uint64_t* bytes)
{
    record("freeSpace");
    *bytes = freeBytes;
    return result;
}

HRESULT FakeEventSource::registerListener(uintptr_t listener)
{
    record("registerListener");
    this->listener = listener;
    return result;
}

HRESULT FakeMessageBox::show(BSTR caption, BSTR text)
{
    record("show");
    // Each call adds two entries, caption first: the second box shown is at shown[2] and shown[3].
    shown.push_back(::text(caption));
    shown.push_back(::text(text));
    return result;
}

HRESULT FakeMessageBox::announce(BSTR caption, BSTR text, int32_t answerX, int32_t answerY, BOOL exitQuestion)
{
    record("announce");
    announced.push_back(::text(caption));
    announced.push_back(::text(text));
    answerPoints.emplace_back(answerX, answerY);
    // Any nonzero BOOL counts as true. This list and answerPoints grow by one per call while
    // announced grows by two, so call n has its caption at announced[2 * n].
    exitQuestions.push_back(exitQuestion != 0);
    // Called last, when everything is noted, so the hook can answer the box at once and already
    // find this call in the records.
    if (onAnnounce)
        onAnnounce(answerX, answerY);
    return result;
}

HRESULT FakeMessageBox::closed()
{
    record("closed");
    ++closedCount;
    return result;
}

// With answersNull the output is a null string, which is not the same case as empty contents.
HRESULT FakeClipboard::text(BSTR* value)
{
    record("text");
    *value = answersNull ? nullptr : copyOf(contents);
    return result;
}

HRESULT FakeClipboard::setText(BSTR value)
{
    record("setText");
    contents = ::text(value);
    return result;
}

HRESULT FakeLocation::start()
{
    record("start");
    return result;
}

HRESULT FakeLocation::stop()
{
    record("stop");
    return result;
}

HRESULT FakeLocation::setListener(uintptr_t listener)
{
    record("setListener");
    this->listener = listener;
    return result;
}

HRESULT FakeOrientation::query(int32_t request)
{
    record("query");
    requests.push_back(request);
    return result;
}

// The delivery threads use this object, so it has to wait for them. A std::thread destroyed while
// still joinable would also end the whole program.
FakeContacts::~FakeContacts()
{
    for (std::thread& thread : m_threads)
        thread.join();
}

HRESULT FakeContacts::enumerate(uintptr_t caller, uintptr_t processor)
{
    record("enumerate");
    // A failed start delivers nothing: neither contacts nor processFinished reach the caller, and
    // the call isn't counted as running.
    if (failed(result))
        return result;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Counted before any delivery begins, so two overlapping enumerations raise mostAtOnce to
        // 2 even if neither has sent a contact yet.
        ++m_running;
        if (m_running > mostAtOnce)
            mostAtOnce = m_running;
    }
    // Delivers before returning, so the caller gets all its callbacks while still inside
    // enumerate. The lock is free by then, which deliver needs because it takes it again at the
    // end.
    if (!deliversLater) {
        deliver(caller, processor);
        return result;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    // The two handles are captured by value, because the parameters are gone by the time the
    // thread uses them.
    m_threads.emplace_back([this, caller, processor] {
        // Long enough for a second enumeration to start if the program let it.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        deliver(caller, processor);
    });
    return result;
}

void FakeContacts::deliver(uintptr_t caller, uintptr_t processor)
{
    // Through the program's own contact events, as a real host does: the values are handles.
    auto* events = new AddressBookContactProcessor;
    for (const ContactInfo& info : contacts) {
        auto bstr = [](const os::String& text) {
            return SysAllocStringLen(text.c_str(), text.length());
        };
        BSTR first = bstr(info.firstName), middle = bstr(info.middleName), last = bstr(info.lastName);
        BSTR company = bstr(info.companyName), phone = bstr(info.phone);
        // The program's phone kinds back to the host's types.
        static const int32_t hostTypeOfKind[4] = {2, 3, 0, 1};
        // Kind 0 becomes type 2 and kind 3 becomes type 1. A kind outside 0 to 3 becomes type 0,
        // and the test comes before the index so that the table isn't read out of bounds.
        int32_t type = info.phoneKind >= 0 && info.phoneKind < 4 ? hostTypeOfKind[info.phoneKind] : 0;
        events->processContactInfo(processor, first, middle, last, company, phone, type);
        // The strings live only as long as the callback, so the program has to copy what it wants
        // to keep.
        for (BSTR text : {first, middle, last, company, phone})
            SysFreeString(text);
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Lowered before processFinished, so an enumeration started from within that callback
        // isn't counted as overlapping. The lock is released first as well, or such a call would
        // block on it.
        --m_running;
    }
    // Sent even when there are no contacts, then with a count of 0.
    events->processFinished(caller, int32_t(contacts.size()));
    events->Release();
}

HRESULT FakePhone::call(BSTR number)
{
    record("call");
    calls.push_back(::text(number));
    return result;
}

HRESULT FakePhone::sendText(BSTR number, BSTR text)
{
    record("sendText");
    texts.push_back(::text(number));
    texts.push_back(::text(text));
    return result;
}

HRESULT FakeDirectoryLister::begin(BSTR pattern, BOOL flag)
{
    record("begin");
    this->pattern = text(pattern);
    this->flag = flag;
    // Starts again from the first entry, so one lister can serve several searches. The pattern is
    // only noted: next returns all entries whatever it says.
    m_next = 0;
    return result;
}

HRESULT FakeDirectoryLister::next(BOOL* found, BSTR* name)
{
    record("next");
    // The end is told through found and a null name, while the return value remains result.
    // Further calls give the same answer.
    if (m_next >= entries.size()) {
        *found = 0;
        *name = nullptr;
        return result;
    }
    *found = 1;
    *name = copyOf(entries[m_next++].name);
    return result;
}

// Speaks of the entry that next returned last: after two calls m_next is 2 and entries[1] is
// meant. Before the first call the answer is 0.
HRESULT FakeDirectoryLister::isFile(BOOL* file)
{
    record("isFile");
    *file = m_next > 0 && entries[m_next - 1].file ? 1 : 0;
    return result;
}

HRESULT FakeLocale::cultureName(BSTR* name)
{
    record("cultureName");
    *name = copyOf(culture);
    return result;
}

// The output is cleared first, so a service that isn't offered leaves a null pointer beside
// E_NOINTERFACE. On success the caller gets a reference of its own and has to release it.
HRESULT FakeRoot::fetch(HostService service, IUnknown** object)
{
    record("fetch");
    *object = nullptr;
    if (!m_host.offers(service))
        return E_NOINTERFACE;
    *object = m_host.serviceObject(service);
    (*object)->AddRef();
    return S_OK;
}

HRESULT FakeRoot::textSink(IUnknown** service) { return fetch(HostService::TextSink, service); }
HRESULT FakeRoot::screen(IUnknown** service) { return fetch(HostService::Screen, service); }
HRESULT FakeRoot::soundOutput(IUnknown** service) { return fetch(HostService::SoundOutput, service); }
HRESULT FakeRoot::network(IUnknown** service) { return fetch(HostService::Network, service); }
HRESULT FakeRoot::deviceInfo(IUnknown** service) { return fetch(HostService::DeviceInfo, service); }
HRESULT FakeRoot::power(IUnknown** service) { return fetch(HostService::Power, service); }
HRESULT FakeRoot::browser(IUnknown** service) { return fetch(HostService::Browser, service); }
HRESULT FakeRoot::storage(IUnknown** service) { return fetch(HostService::Storage, service); }
HRESULT FakeRoot::eventSource(IUnknown** service) { return fetch(HostService::EventSource, service); }
HRESULT FakeRoot::messageBox(IUnknown** service) { return fetch(HostService::MessageBox, service); }
HRESULT FakeRoot::clipboard(IUnknown** service) { return fetch(HostService::Clipboard, service); }
HRESULT FakeRoot::location(IUnknown** service) { return fetch(HostService::Location, service); }
HRESULT FakeRoot::orientation(IUnknown** service) { return fetch(HostService::Orientation, service); }
HRESULT FakeRoot::contacts(IUnknown** service) { return fetch(HostService::Contacts, service); }
HRESULT FakeRoot::phone(IUnknown** service) { return fetch(HostService::Phone, service); }
HRESULT FakeRoot::directoryLister(IUnknown** service) { return fetch(HostService::DirectoryLister, service); }
HRESULT FakeRoot::locale(IUnknown** service) { return fetch(HostService::Locale, service); }

std::vector<HostService> FakeHost::allServices()
{
    std::vector<HostService> services;
    // Relies on the HostService values running from 0 to hostServiceCount - 1 without gaps.
    for (int i = 0; i < hostServiceCount; ++i)
        services.push_back(HostService(i));
    return services;
}

FakeHost::FakeHost(const std::vector<HostService>& offered, bool offersRoot)
    : offersRoot(offersRoot)
{
    // The enum value is the index into m_offered; naming a service twice changes nothing.
    for (HostService service : offered)
        m_offered[int(service)] = true;
}

// Returns a borrowed pointer without adding a reference; fetch adds the one for the program. The
// cast names the interface whose IUnknown is handed out. A new service needs a case here, or it
// ends at the null pointer below.
IUnknown* FakeHost::serviceObject(HostService service)
{
    switch (service) {
    case HostService::TextSink: return static_cast<IHostTextSink*>(&textSink);
    case HostService::Screen: return static_cast<IHostScreen*>(&screen);
    case HostService::SoundOutput: return static_cast<IHostSoundOutput*>(&soundOutput);
    case HostService::Network: return static_cast<IHostNetwork*>(&network);
    case HostService::DeviceInfo: return static_cast<IHostDeviceInfo*>(&deviceInfo);
    case HostService::Power: return static_cast<IHostPower*>(&power);
    case HostService::Browser: return static_cast<IHostBrowser*>(&browser);
    case HostService::Storage: return static_cast<IHostStorage*>(&storage);
    case HostService::EventSource: return static_cast<IHostEventSource*>(&eventSource);
    case HostService::MessageBox: return static_cast<IHostMessageBox*>(&messageBox);
    case HostService::Clipboard: return static_cast<IHostClipboard*>(&clipboard);
    case HostService::Location: return static_cast<IHostLocation*>(&location);
    case HostService::Orientation: return static_cast<IHostOrientation*>(&orientation);
    case HostService::Contacts: return static_cast<IHostContacts*>(&contacts);
    case HostService::Phone: return static_cast<IHostPhone*>(&phone);
    case HostService::DirectoryLister: return static_cast<IHostDirectoryLister*>(&directoryLister);
    case HostService::Locale: return static_cast<IHostLocale*>(&locale);
    }
    return nullptr;
}

// AddRef returns the new count, so taking a reference and dropping it reads the number without
// changing it. With two references counted, AddRef gives 3 and the result is 2.
ULONG FakeHost::referencesTo(HostService service)
{
    IUnknown* object = serviceObject(service);
    ULONG count = object->AddRef();
    object->Release();
    return count - 1;
}

// Hands out a copy, so a test can go through the list while other threads are still recording.
std::vector<std::string> FakeHost::calls()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_calls;
}

// The lock lets calls from several threads share one list, in the order in which they get it.
void FakeHost::record(std::string call)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_calls.push_back(std::move(call));
}
