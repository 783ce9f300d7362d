/*
 * Drives the COM exports as a host does: get a factory from DllGetClassObject, create an instance,
 * call it, release both. Numeric handles link such calls to C++ objects: a test registers a
 * listener under a kind and passes the number on, and live handles must deliver while stale,
 * foreign or invented ones do nothing. The ComServerTest fixture compares the module's object
 * count before and after, so an unreleased instance fails its test. The KestrunApplicationTest
 * cases run the program's own thread against a fake host; they wait for it to end, then withdraw
 * its listener and destroy the application.
 */
#include "FakeHost.h"
#include "support/ApplicationTestPeer.h"
#include "StartupEnvironment.h"
#include "TestApplication.h"

#include "app/Application.h"
#include "app/ApplicationThread.h"
#include "app/HandleRegistry.h"
#include "app/HostServices.h"
#include "ui/settings/Settings.h"
#include "os/sys/SoundCompletionListener.h"
#include "app/com/ComServer.h"
#include "app/com/ModuleCounters.h"
#include "gps/HostLocationListener.h"
#include "os/sys/HostEventListener.h"
#include "platform/com/IClassFactory.h"
#include "platform/kestrun/IAddressBookContactProcessor.h"
#include "platform/kestrun/IGPSEvents.h"
#include "platform/kestrun/IKestrunApplication.h"
#include "platform/kestrun/ISoundEvents.h"
#include "platform/kestrun/IUserEventsProccessor.h"
#include "platform/kestrun/KestrunClassIds.h"
#include "screens/ContactInfo.h"
#include "screens/ContactProcessor.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Kind = HandleRegistry::Kind;

// Matches no class and no interface, so the tests use it both as a class id and as an interface
// id.
constexpr GUID unknownId = makeGuid("00000000-1111-2222-3333-444444444444");

// The caller owns the one reference in the result and has to release it. A failure is recorded
// without ending the test, so callers that go on to use the pointer check it for null.
IClassFactory* factoryOf(const GUID& classId)
{
    void* object = nullptr;
    EXPECT_EQ(DllGetClassObject(classId, IClassFactory::iid, &object), S_OK);
    return static_cast<IClassFactory*>(object);
}

// Makes one instance through a temporary factory and returns it with a single reference, which the
// caller releases. The instance does not need its factory to stay alive. The cast from void* is
// valid because the object was asked for by the id of the same Interface.
template <typename Interface>
Interface* create(const GUID& classId)
{
    IClassFactory* factory = factoryOf(classId);
    if (!factory)
        return nullptr;
    void* object = nullptr;
    EXPECT_EQ(factory->CreateInstance(nullptr, Interface::iid, &object), S_OK);
    factory->Release();
    return static_cast<Interface*>(object);
}

// Ties a class id to the interface its instances are expected to answer, with a name for the
// failure trace.
struct ComClass {
    const char* name;
    GUID classId;
    GUID interfaceId;
};

// The tests that loop over this table pick up a new row by themselves, but the thread test at the
// end picks rows with a literal 5 that has to follow the table's size.
const ComClass comClasses[] = {
    {"KestrunApplication", kestrun_clsid::KestrunApplication, IKestrunApplication::iid},
    {"SoundEvents", kestrun_clsid::SoundEvents, ISoundEvents::iid},
    {"UserEventsProccessor", kestrun_clsid::UserEventsProccessor, IUserEventsProccessor::iid},
    {"GPSEvents", kestrun_clsid::GPSEvents, IGPSEvents::iid},
    {"AddressBookContactProcessor", kestrun_clsid::AddressBookContactProcessor, IAddressBookContactProcessor::iid},
};

// Records every input call as text.
class RecordingListener : public os::HostEventListener {
public:
    void touchDown(int32_t x, int32_t y) override { add("touchDown", x, y); }
    void touchUp(int32_t x, int32_t y) override { add("touchUp", x, y); }
    void touchMove(int32_t x, int32_t y) override { add("touchMove", x, y); }
    void orientationChanged() override { add("orientationChanged"); }
    void foreground() override { add("foreground"); }
    void background() override { add("background"); }
    void multiTouchBegin(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override
    {
        add("multiTouchBegin", x1, y1, x2, y2);
    }
    void multiTouchProcess(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override
    {
        add("multiTouchProcess", x1, y1, x2, y2);
    }
    void multiTouchEnd(int32_t x, int32_t y) override { add("multiTouchEnd", x, y); }
    void backKeyPress() override { add("backKeyPress"); }

    // Returns a copy made under the lock, so the caller can compare it while other threads still
    // add calls.
    std::vector<std::string> calls()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_calls;
    }
    size_t count()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_calls.size();
    }

private:
    // Joins the name and the numbers with single spaces: add("touchUp", 3, -4) stores "touchUp 3
    // -4", and without values just the name is stored. The text is built before the lock is taken,
    // which keeps the locked part short.
    template <typename... Values>
    void add(const char* name, Values... values)
    {
        std::string call = name;
        ((call += " " + std::to_string(values)), ...);
        std::lock_guard<std::mutex> guard(m_lock);
        m_calls.push_back(call);
    }

    std::mutex m_lock;
    std::vector<std::string> m_calls;
};

// Fails in touchDown alone; the other calls are still recorded by the base class, so a test can
// see whether they arrive after the failure.
class ThrowingListener : public RecordingListener {
public:
    void touchDown(int32_t, int32_t) override { throw std::runtime_error("broken listener"); }
};

// The counter is atomic because the thread test reports stops from several threads at once.
class CountingCompletion : public os::SoundCompletionListener {
public:
    void playStopped() override { ++stops; }
    std::atomic<int> stops{0};
};

// Keeps the values of the latest position but every status, in order of arrival. The lock covers
// the writers; the fields are public and read without it, so a test reads them after the calls
// have returned or the calling threads have been joined.
class RecordingLocation : public HostLocationListener {
public:
    void position(float altitude, float course, float horizontalAccuracy, float verticalAccuracy, float latitude,
                  float longitude, float speed, int32_t year, int32_t month, int32_t day, int32_t hour,
                  int32_t minute, int32_t second, int32_t millisecond, float geoidSeparation) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The geoid separation is the last parameter, after the date and time, but is stored here
        // as the eighth float. Comparisons have to list it right after the speed.
        floats = {altitude, course, horizontalAccuracy, verticalAccuracy, latitude, longitude, speed, geoidSeparation};
        ints = {year, month, day, hour, minute, second, millisecond};
        ++positions;
    }
    void status(int32_t value) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        statuses.push_back(value);
    }

    std::vector<float> floats;
    std::vector<int32_t> ints;
    std::vector<int32_t> statuses;
    int positions = 0;

private:
    std::mutex m_lock;
};

// Stores a copy of each contact. As with the location recorder, the lock protects concurrent
// deliveries, and tests read the vector directly once those are over.
class CollectingContacts : public ContactProcessor {
public:
    void contact(const ContactInfo& info) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        contacts.push_back(info);
    }
    std::vector<ContactInfo> contacts;

private:
    std::mutex m_lock;
};

// A handle in the process-wide registry for the test's length.
class ScopedHandle {
public:
    // The object is passed as void*, so its static type is lost here. Callers first cast to the
    // interface that belongs to the kind, because a base class pointer may differ from the pointer
    // to the whole object. Declare the handle after its listener: it is then destroyed first, and
    // no handle outlives the object behind it.
    ScopedHandle(void* object, Kind kind) { m_registration.reset(object, kind); }
    uintptr_t value() const { return m_registration.handle(); }

private:
    HandleRegistration m_registration;
};

// The program's input listener goes with the application object; the host must not reach it after.
void withdrawInputListener()
{
    // Needs the application to be alive still, since the listener is its dispatcher; call this
    // before Application::destroyInstance. Without an application there is nothing to withdraw.
    if (Application* application = Application::existingInstance())
        HostServices::instance().eventSource().unregisterListener(&application->dispatcher());
}

// Every class has its own fixture object; the counts start from wherever other tests left them.
class ComServerTest : public ::testing::Test {
protected:
    // The count is shared by the whole process, so tests compare with this starting value instead
    // of zero. Together with the check in TearDown it requires each test to release all the
    // instances it creates.
    void SetUp() override { m_objectsBefore = ModuleCounters::objects(); }
    void TearDown() override { EXPECT_EQ(ModuleCounters::objects(), m_objectsBefore); }

    int32_t m_objectsBefore = 0;
};

}

TEST_F(ComServerTest, UnknownClassIsNotAvailableAndCreatesNothing)
{
    // The pointer starts as its own address, which is certainly not null. The null check after the
    // call therefore proves that the call wrote the result even though it failed. The other
    // refusal tests use the same trick.
    void* object = &object;
    EXPECT_EQ(DllGetClassObject(unknownId, IClassFactory::iid, &object), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(object, nullptr);
    // An interface id as a class id is not a class either.
    EXPECT_EQ(DllGetClassObject(ISoundEvents::iid, IClassFactory::iid, &object), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(ModuleCounters::objects(), m_objectsBefore);
    EXPECT_EQ(DllRegisterServer(), S_OK);
    EXPECT_EQ(DllUnregisterServer(), S_OK);
}

TEST_F(ComServerTest, FactoryAnswersOnlyItsOwnInterfaces)
{
    for (const ComClass& comClass : comClasses) {
        SCOPED_TRACE(comClass.name);
        // These are ids of instance interfaces, which the class's factory must not claim as its
        // own.
        void* object = &object;
        // The factory made for a refused interface is released again (a leak shows under ASan).
        EXPECT_EQ(DllGetClassObject(comClass.classId, comClass.interfaceId, &object), E_NOINTERFACE);
        EXPECT_EQ(object, nullptr);

        ASSERT_EQ(DllGetClassObject(comClass.classId, IUnknown::iid, &object), S_OK);
        auto* unknown = static_cast<IUnknown*>(object);
        void* factory = nullptr;
        ASSERT_EQ(unknown->QueryInterface(IClassFactory::iid, &factory), S_OK);
        // Both interfaces have to come back as the same pointer: one object answers for both.
        EXPECT_EQ(factory, object);
        void* other = &other;
        EXPECT_EQ(unknown->QueryInterface(unknownId, &other), E_NOINTERFACE);
        EXPECT_EQ(other, nullptr);
        // DllGetClassObject gave the first reference and QueryInterface the second, so AddRef
        // makes three. The three releases that follow count down 2, 1, 0, and the last one ends
        // the factory.
        EXPECT_EQ(unknown->AddRef(), 3u);
        EXPECT_EQ(unknown->Release(), 2u);
        EXPECT_EQ(static_cast<IClassFactory*>(factory)->Release(), 1u);
        EXPECT_EQ(unknown->Release(), 0u);
        // Factories are not objects.
        EXPECT_EQ(ModuleCounters::objects(), m_objectsBefore);
    }
}

TEST_F(ComServerTest, CreateInstanceRefusesAggregationAndForeignInterfaces)
{
    for (const ComClass& comClass : comClasses) {
        SCOPED_TRACE(comClass.name);
        IClassFactory* factory = factoryOf(comClass.classId);
        ASSERT_NE(factory, nullptr);
        void* object = &object;

        // The outer object just has to be non-null to ask for aggregation; the factory itself is
        // at hand and serves as one.
        EXPECT_EQ(factory->CreateInstance(factory, comClass.interfaceId, &object), CLASS_E_NOAGGREGATION);
        EXPECT_EQ(object, nullptr);
        EXPECT_EQ(ModuleCounters::objects(), m_objectsBefore);

        // Set to non-null again, as the refusal above left null and would hide a missing write
        // here.
        object = &object;
        EXPECT_EQ(factory->CreateInstance(nullptr, unknownId, &object), E_NOINTERFACE);
        EXPECT_EQ(object, nullptr);
        EXPECT_EQ(ModuleCounters::objects(), m_objectsBefore);
        // An instance does not answer for the factory interface, although the factory that makes
        // it does.
        EXPECT_EQ(factory->CreateInstance(nullptr, IClassFactory::iid, &object), E_NOINTERFACE);
        EXPECT_EQ(ModuleCounters::objects(), m_objectsBefore);

        ASSERT_EQ(factory->CreateInstance(nullptr, comClass.interfaceId, &object), S_OK);
        // The refused calls above left the count alone, so exactly this one instance is added.
        EXPECT_EQ(ModuleCounters::objects(), m_objectsBefore + 1);
        auto* instance = static_cast<IUnknown*>(object);
        void* asUnknown = nullptr;
        // A successful query adds a reference. The instance now has two, which is why the releases
        // below return 1 and then 0.
        ASSERT_EQ(instance->QueryInterface(IUnknown::iid, &asUnknown), S_OK);
        EXPECT_EQ(asUnknown, object);
        void* refused = &refused;
        EXPECT_EQ(instance->QueryInterface(unknownId, &refused), E_NOINTERFACE);
        EXPECT_EQ(refused, nullptr);
        EXPECT_EQ(instance->Release(), 1u);
        EXPECT_EQ(instance->Release(), 0u);
        EXPECT_EQ(ModuleCounters::objects(), m_objectsBefore);
        factory->Release();
    }
}

TEST_F(ComServerTest, CanUnloadFollowsObjectsAndLocks)
{
    // DllCanUnloadNow looks at the totals for the process, not at this test's share. The answers
    // below make sense only from zero, so an instance or a lock left over from elsewhere stops the
    // test here.
    ASSERT_EQ(m_objectsBefore, 0);
    ASSERT_EQ(ModuleCounters::locks(), 0);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);

    auto* sound = create<ISoundEvents>(kestrun_clsid::SoundEvents);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    sound->Release();
    EXPECT_EQ(DllCanUnloadNow(), S_OK);

    IClassFactory* factory = factoryOf(kestrun_clsid::GPSEvents);
    // A factory alone does not keep the library; its lock does, until it is undone.
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    EXPECT_EQ(factory->LockServer(1), S_OK);
    // The factory goes while its lock stays: the lock belongs to the module and can be undone
    // later through another factory of the class.
    factory->Release();
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    factory = factoryOf(kestrun_clsid::GPSEvents);
    EXPECT_EQ(factory->LockServer(1), S_OK);
    EXPECT_EQ(factory->LockServer(0), S_OK);
    // Two locks and one unlock leave one, so the library still has to stay. The next unlock brings
    // the count to zero.
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    EXPECT_EQ(factory->LockServer(0), S_OK);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    factory->Release();
}

TEST_F(ComServerTest, UserEventsReachTheListenerOnlyOnceItIsSet)
{
    // Pairs a host call with the text RecordingListener stores for it, so one table serves the
    // rounds before, during and after the listener's registration.
    struct Post {
        std::function<HRESULT(IUserEventsProccessor&)> call;
        const char* arrives;
    };
    const Post posts[] = {
        {[](IUserEventsProccessor& p) { return p.postTouchDown(1, 2); }, "touchDown 1 2"},
        {[](IUserEventsProccessor& p) { return p.postTouchUp(3, -4); }, "touchUp 3 -4"},
        {[](IUserEventsProccessor& p) { return p.postTouchMove(5, 6); }, "touchMove 5 6"},
        {[](IUserEventsProccessor& p) { return p.postOrientationChanged(); }, "orientationChanged"},
        {[](IUserEventsProccessor& p) { return p.postForeground(); }, "foreground"},
        {[](IUserEventsProccessor& p) { return p.postBackground(); }, "background"},
        {[](IUserEventsProccessor& p) { return p.postMultiTouchBegin(1, 2, 3, 4); }, "multiTouchBegin 1 2 3 4"},
        {[](IUserEventsProccessor& p) { return p.postMultiTouchProcess(5, 6, 7, 8); }, "multiTouchProcess 5 6 7 8"},
        {[](IUserEventsProccessor& p) { return p.postMultiTouchEnd(9, 10); }, "multiTouchEnd 9 10"},
        {[](IUserEventsProccessor& p) { return p.postBackKeyPress(); }, "backKeyPress"},
    };

    auto* events = create<IUserEventsProccessor>(kestrun_clsid::UserEventsProccessor);
    ASSERT_NE(events, nullptr);
    RecordingListener listener;
    std::vector<std::string> expected;
    {
        // The inner block ends the registration while the events object still holds the handle's
        // value, which sets up the stale case below.
        ScopedHandle handle(static_cast<os::HostEventListener*>(&listener), Kind::EventListener);
        for (const Post& post : posts)
            EXPECT_EQ(post.call(*events), S_FALSE) << post.arrives;
        // S_FALSE means that nobody received the event. The handle is registered already, but the
        // events object has not been told about it.
        EXPECT_TRUE(listener.calls().empty());

        EXPECT_EQ(events->setEventListener(handle.value()), S_OK);
        for (const Post& post : posts) {
            EXPECT_EQ(post.call(*events), S_OK) << post.arrives;
            expected.push_back(post.arrives);
        }
        // Comparing whole lists also checks the order and that no event arrives twice.
        EXPECT_EQ(listener.calls(), expected);
    }
    // The handle is withdrawn: the stored value is stale now and is refused.
    for (const Post& post : posts)
        EXPECT_EQ(post.call(*events), S_FALSE) << post.arrives;
    // Nothing was added after the withdrawal, even though the listener object itself still exists.
    EXPECT_EQ(listener.calls(), expected);
    events->Release();
}

TEST_F(ComServerTest, HandlesNeverGivenOutAreIgnored)
{
    RecordingListener listener;
    CountingCompletion completion;
    RecordingLocation location;
    CollectingContacts contacts;
    // Live handles of other kinds must not be taken for the expected one.
    ScopedHandle inputHandle(static_cast<os::HostEventListener*>(&listener), Kind::EventListener);
    ScopedHandle soundHandle(static_cast<os::SoundCompletionListener*>(&completion), Kind::SoundCompletion);
    ScopedHandle locationHandle(static_cast<HostLocationListener*>(&location), Kind::LocationListener);
    ScopedHandle contactsHandle(static_cast<ContactProcessor*>(&contacts), Kind::ContactProcessor);

    auto* events = create<IUserEventsProccessor>(kestrun_clsid::UserEventsProccessor);
    auto* sound = create<ISoundEvents>(kestrun_clsid::SoundEvents);
    auto* gps = create<IGPSEvents>(kestrun_clsid::GPSEvents);
    auto* book = create<IAddressBookContactProcessor>(kestrun_clsid::AddressBookContactProcessor);
    ASSERT_TRUE(events && sound && gps && book);

    // Two numbers that were not handed out, the plain address of a live listener, and a live
    // handle with bit 32 set. The last one catches a lookup that cuts the value to 32 bits: handle
    // 5, for example, would come in as 0x100000005 and be taken for 5 again.
    const uintptr_t bogus[] = {0x7FFFFFF0u, 0xFFFFFFFFu, reinterpret_cast<uintptr_t>(&listener),
                               (uintptr_t(1) << 32) | inputHandle.value()};
    BSTR name = SysAllocString(u"Anna");
    for (uintptr_t value : bogus) {
        SCOPED_TRACE(value);
        // Setting a bad handle still returns S_OK; the refusal shows in the S_FALSE of the next
        // post.
        EXPECT_EQ(events->setEventListener(value), S_OK);
        EXPECT_EQ(events->postTouchDown(1, 1), S_FALSE);
        // Unlike the input posts, the sound, location and contact calls answer S_OK for an unknown
        // handle as well. Whether something got through can be told only from the recorders at the
        // end.
        EXPECT_EQ(sound->playStopped(value), S_OK);
        EXPECT_EQ(gps->statusChanged(value, 1), S_OK);
        EXPECT_EQ(gps->positionChanged(value, 1, 2, 3, 4, 5, 6, 7, 2024, 1, 2, 3, 4, 5, 6, 8), S_OK);
        EXPECT_EQ(book->processContactInfo(value, name, name, name, name, name, 0), S_OK);
        EXPECT_EQ(book->processFinished(value, 5), S_OK);
    }
    // Each kind's handle given to another kind's method.
    EXPECT_EQ(events->setEventListener(soundHandle.value()), S_OK);
    EXPECT_EQ(events->postBackKeyPress(), S_FALSE);
    EXPECT_EQ(sound->playStopped(locationHandle.value()), S_OK);
    EXPECT_EQ(gps->statusChanged(soundHandle.value(), 1), S_OK);
    EXPECT_EQ(book->processContactInfo(inputHandle.value(), name, name, name, name, name, 0), S_OK);
    EXPECT_EQ(book->processFinished(contactsHandle.value(), 5), S_OK);
    SysFreeString(name);

    // One check at the end covers all the calls above: none of the recorders may have seen
    // anything.
    EXPECT_TRUE(listener.calls().empty());
    EXPECT_EQ(completion.stops.load(), 0);
    EXPECT_EQ(location.positions, 0);
    EXPECT_TRUE(location.statuses.empty());
    EXPECT_TRUE(contacts.contacts.empty());
    // The four objects have different interface types; the list converts them to IUnknown so that
    // one loop can release them.
    for (IUnknown* object : std::initializer_list<IUnknown*>{events, sound, gps, book})
        object->Release();
}

TEST_F(ComServerTest, ListenerFailureDoesNotReachTheHost)
{
    ThrowingListener listener;
    ScopedHandle handle(static_cast<os::HostEventListener*>(&listener), Kind::EventListener);
    auto* events = create<IUserEventsProccessor>(kestrun_clsid::UserEventsProccessor);
    ASSERT_NE(events, nullptr);
    events->setEventListener(handle.value());
    // The exception from touchDown must be caught inside the call and come back as a result code,
    // since it cannot cross the COM boundary.
    EXPECT_EQ(events->postTouchDown(1, 2), E_FAIL);
    // The object stays usable.
    EXPECT_EQ(events->postTouchUp(1, 2), S_OK);
    // The failed call left no record and did not drop the listener, so the next event still
    // reaches it.
    EXPECT_EQ(listener.calls(), std::vector<std::string>{"touchUp 1 2"});
    events->Release();
}

TEST_F(ComServerTest, SoundAndLocationReportsReachTheirListeners)
{
    CountingCompletion completion;
    RecordingLocation location;
    ScopedHandle soundHandle(static_cast<os::SoundCompletionListener*>(&completion), Kind::SoundCompletion);
    ScopedHandle locationHandle(static_cast<HostLocationListener*>(&location), Kind::LocationListener);
    auto* sound = create<ISoundEvents>(kestrun_clsid::SoundEvents);
    auto* gps = create<IGPSEvents>(kestrun_clsid::GPSEvents);
    ASSERT_TRUE(sound && gps);

    EXPECT_EQ(sound->playStopped(soundHandle.value()), S_OK);
    EXPECT_EQ(sound->playStopped(soundHandle.value()), S_OK);
    // A report does not use up the handle: the same value delivers a second time.
    EXPECT_EQ(completion.stops.load(), 2);

    // All values differ, so two parameters swapped on the way would show up in the comparisons
    // below.
    EXPECT_EQ(gps->positionChanged(locationHandle.value(), 120.5f, 90.f, 5.f, 8.f, 55.75f, 37.62f, 13.9f, 2024, 3,
                                   17, 9, 41, 27, 350, 14.5f),
              S_OK);
    // The last argument, 14.5, is expected at the end of the floats, where RecordingLocation puts
    // it.
    EXPECT_EQ(location.floats, (std::vector<float>{120.5f, 90.f, 5.f, 8.f, 55.75f, 37.62f, 13.9f, 14.5f}));
    EXPECT_EQ(location.ints, (std::vector<int32_t>{2024, 3, 17, 9, 41, 27, 350}));

    // 0, 1 and 2 pass unchanged; anything else is taken as 3.
    for (int32_t status : {0, 1, 2, 3, 7, -1, INT32_MIN})
        EXPECT_EQ(gps->statusChanged(locationHandle.value(), status), S_OK);
    // Seven reports give seven entries: the values 3, 7, -1 and INT32_MIN all arrive as 3, and
    // none is dropped.
    EXPECT_EQ(location.statuses, (std::vector<int32_t>{0, 1, 2, 3, 3, 3, 3}));
    sound->Release();
    gps->Release();
}

TEST_F(ComServerTest, ContactFieldsAndPhoneKindsArriveTranslated)
{
    CollectingContacts collector;
    ScopedHandle handle(static_cast<ContactProcessor*>(&collector), Kind::ContactProcessor);
    auto* book = create<IAddressBookContactProcessor>(kestrun_clsid::AddressBookContactProcessor);
    ASSERT_NE(book, nullptr);

    BSTR first = SysAllocString(u"Anna");
    BSTR emptyText = SysAllocString(u"");
    BSTR last = SysAllocString(u"Petrova");
    BSTR phone = SysAllocString(u"+7 495 000");
    // Text after an embedded 0 is not part of the field.
    const char16_t withZero[] = u"Firm\0tail";
    // Nine characters: four of "Firm", the zero and four of "tail". The explicit length carries
    // the zero into the string, which SysAllocString would have cut there.
    BSTR company = SysAllocStringLen(withZero, 9);
    EXPECT_EQ(book->processContactInfo(handle.value(), first, emptyText, last, nullptr, phone, 2), S_OK);
    EXPECT_EQ(book->processContactInfo(handle.value(), nullptr, nullptr, nullptr, company, nullptr, 1), S_OK);
    // Null processor: nothing happens.
    EXPECT_EQ(book->processContactInfo(0, first, first, first, first, first, 0), S_OK);
    ASSERT_EQ(collector.contacts.size(), 2u);

    const ContactInfo& anna = collector.contacts[0];
    // The middle name was passed as an empty string and the company as null; neither sets its
    // flag. The phone kind is flagged here because a number came with it.
    EXPECT_EQ(anna.presentFields, uint32_t(ContactInfo::FirstName | ContactInfo::LastName | ContactInfo::Phone |
                                     ContactInfo::PhoneKind));
    EXPECT_EQ(text(anna.firstName), u"Anna");
    EXPECT_TRUE(anna.middleName.isEmpty());
    EXPECT_EQ(text(anna.lastName), u"Petrova");
    EXPECT_TRUE(anna.companyName.isEmpty());
    EXPECT_EQ(text(anna.phone), u"+7 495 000");
    // Type 2 was passed and is translated to kind 0.
    EXPECT_EQ(anna.phoneKind, 0);

    const ContactInfo& firm = collector.contacts[1];
    // No number was passed, so the phone kind is not flagged. The field is still filled in: type 1
    // became 3.
    EXPECT_EQ(firm.presentFields, uint32_t(ContactInfo::CompanyName));
    EXPECT_EQ(text(firm.companyName), u"Firm");
    EXPECT_EQ(firm.phoneKind, 3);

    // Pairs of the type passed in and the kind expected. Types 0 to 3 map to 2, 3, 0 and 1; values
    // outside that range, negative ones included, are treated like type 0 and give 2.
    const std::pair<int32_t, int32_t> kinds[] = {{0, 2}, {1, 3}, {2, 0}, {3, 1}, {4, 2}, {-1, 2}, {INT32_MAX, 2}};
    for (auto [type, kind] : kinds) {
        // Emptied each round, so that the size check shows this call delivered exactly one
        // contact.
        collector.contacts.clear();
        book->processContactInfo(handle.value(), first, nullptr, nullptr, nullptr, nullptr, type);
        ASSERT_EQ(collector.contacts.size(), 1u);
        EXPECT_EQ(collector.contacts[0].phoneKind, kind) << "type " << type;
    }
    for (BSTR string : {first, emptyText, last, phone, company})
        SysFreeString(string);
    book->Release();
}

TEST_F(ComServerTest, ContactsEndThroughTheProcessorReleasesTheEnumeration)
{
    FakeHost host({HostService::Contacts});
    ContactInfo anna;
    anna.firstName = os::String(u"Anna");
    anna.presentFields = ContactInfo::FirstName;
    anna.phoneKind = 1;
    host.contacts.contacts = {anna};
    host.contacts.deliversLater = true;
    // A separate object instead of HostServices::instance(), so the shared one keeps its own host.
    HostServices services;
    services.setHost(host.object());

    CollectingContacts collector;
    // The collector is checked straight after this call without any waiting, so enumerate may not
    // return until the delayed delivery has finished.
    EXPECT_EQ(services.contacts().enumerate(&collector), 1);
    ASSERT_EQ(collector.contacts.size(), 1u);
    EXPECT_EQ(text(collector.contacts[0].firstName), u"Anna");
    EXPECT_EQ(collector.contacts[0].phoneKind, 1);
}

// The bound on waiting for the program's thread: sanitizer builds on a busy machine run many
// times slower, and a test that gave up early would tear down under a running thread.
#ifdef KESTRUN_SANITIZED
constexpr std::chrono::seconds programWaitLimit{120};
#else
// The waits below poll and leave as soon as their condition holds; this limit is reached only when
// something fails.
constexpr std::chrono::seconds programWaitLimit{30};
#endif

TEST(KestrunApplicationTest, StartRunsOneApplicationThreadOnTheHostsServices)
{
    FakeHost host;
    HostScope scope(host);
    StartupEnvironment environment{StartupEnvironment::FirstStart::AnsweredBefore};
    // The exit function is replaced with one that does nothing, so that the program's end does not
    // take the test process with it. The previous one is kept and put back at the end.
    os::Application::ProcessExit previousExit = os::Application::setProcessExit([](int) {});

    HostEventSource& source = HostServices::instance().eventSource();
    // Another test may have left a handle here, so the wait below looks for a change from this
    // value and not for a non-zero one.
    uint32_t before = source.listenerHandle();
    auto* application = create<IKestrunApplication>(kestrun_clsid::KestrunApplication);
    ASSERT_NE(application, nullptr);
    EXPECT_EQ(application->start(host.object()), S_OK);
    // A repeated start has to succeed without starting the program again; the call counts below
    // confirm that.
    EXPECT_EQ(application->start(host.object()), S_OK);
    ApplicationThread& thread = ApplicationThread::instance();

    // The running program registers its input listener and hands the host the handle.
    auto deadline = std::chrono::steady_clock::now() + programWaitLimit;
    while (source.listenerHandle() == before && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // The loop also ends on the deadline, so the change is checked again. A withdrawn listener
    // would be a change too, hence the separate check for zero.
    ASSERT_NE(source.listenerHandle(), before);
    ASSERT_NE(source.listenerHandle(), 0u);
    EXPECT_TRUE(thread.isRunning());
    // The third start, this time with the program certainly running, is accepted like the second.
    EXPECT_EQ(application->start(host.object()), S_OK);
    // The back key below is meant for the map: until the start-up has ended a start-up dialog
    // may hold it (the receiver search shows a progress that takes no back key).
    deadline = std::chrono::steady_clock::now() + programWaitLimit;
    Application* program = nullptr;
    // The program's thread creates the application, so the pointer may be null for a while and is
    // fetched anew after each pause. The null test comes first to keep the start-up query off a
    // missing object.
    while (!(program && ApplicationTestPeer::hasFinishedStartup(*program)) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        program = Application::existingInstance();
    }
    ASSERT_TRUE(program && ApplicationTestPeer::hasFinishedStartup(*program));
    std::vector<std::string> calls = host.calls();
    // One thread ran the program once, and the same host was asked for its services once.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "eventSource.registerListener"), 1);
    // Three starts were made by now; a start that asked the host again would raise this count.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "root.fetch"), 17);

    // The host's back key, through its user events object and the handle it was given, ends the program.
    auto* events = create<IUserEventsProccessor>(kestrun_clsid::UserEventsProccessor);
    ASSERT_NE(events, nullptr);
    EXPECT_EQ(events->setEventListener(source.listenerHandle()), S_OK);
    // The program asks first in its skinned box; a touch where the box says its Yes is
    // answers Yes.
    host.messageBox.onAnnounce = [&](int32_t x, int32_t y) {
        events->postTouchDown(x, y);
        events->postTouchUp(x, y);
    };
    // S_OK says that the listener took the key. The end of the program comes later, on its own
    // thread, so it is waited for below.
    EXPECT_EQ(events->postBackKeyPress(), S_OK);
    deadline = std::chrono::steady_clock::now() + programWaitLimit;
    while (thread.isRunning() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_FALSE(thread.isRunning());
    {
        // A fresh copy, because the list taken earlier predates the question. Exactly one box may
        // have been announced.
        std::vector<std::string> now = host.calls();
        EXPECT_EQ(std::count(now.begin(), now.end(), "messageBox.announce"), 1);
    }
    // The end of the program's thread does not withdraw the listener: the host still holds the
    // current handle, so the test withdraws it below.
    EXPECT_EQ(host.eventSource.listener, source.listenerHandle());
    events->Release();
    application->Release();
    // The order matters: withdrawing needs the application's dispatcher, so it comes before the
    // application is destroyed. The real exit function returns last, when no program is left to
    // call it.
    withdrawInputListener();
    Application::destroyInstance();
    os::Application::setProcessExit(previousExit);
}

TEST(KestrunApplicationTest, HostWithoutRootInterfaceStillGetsARunningProgram)
{
    // The second argument makes a host that offers its services but not the root interface.
    FakeHost host(FakeHost::allServices(), false);
    HostScope scope(host);
    StartupEnvironment environment{StartupEnvironment::FirstStart::AnsweredBefore};
    // Without a screen there is nobody to answer the quit question.
    Settings::initialize();
    // Has to be set before the start, so the program finds it when the back key arrives. With the
    // question turned off, the key ends the program directly and no touch is needed.
    Settings::instance().QuitPromptDontAsk.set(true);
    os::Application::ProcessExit previousExit = os::Application::setProcessExit([](int) {});

    // Read before the start: the program's thread may register its listener before start
    // returns.
    HostEventSource& source = HostServices::instance().eventSource();
    uint32_t before = source.listenerHandle();
    auto* application = create<IKestrunApplication>(kestrun_clsid::KestrunApplication);
    ASSERT_NE(application, nullptr);
    EXPECT_EQ(application->start(host.object()), S_OK);
    // start succeeded, yet without the root interface the host's services cannot be obtained; the
    // screen stands for them here.
    EXPECT_FALSE(HostServices::instance().screen().isAvailable());

    // The host cannot be told the listener, but the program registered it all the same.
    auto deadline = std::chrono::steady_clock::now() + programWaitLimit;
    while (source.listenerHandle() == before && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_NE(source.listenerHandle(), before);
    ASSERT_NE(source.listenerHandle(), 0u);

    auto* events = create<IUserEventsProccessor>(kestrun_clsid::UserEventsProccessor);
    ASSERT_NE(events, nullptr);
    // The host was not given the handle, so the test takes it from the event source directly.
    events->setEventListener(source.listenerHandle());
    EXPECT_EQ(events->postBackKeyPress(), S_OK);
    ApplicationThread& thread = ApplicationThread::instance();
    deadline = std::chrono::steady_clock::now() + programWaitLimit;
    while (thread.isRunning() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // The loop above may have stopped on the deadline; this tells the two cases apart.
    EXPECT_FALSE(thread.isRunning());
    events->Release();
    application->Release();
    withdrawInputListener();
    Application::destroyInstance();
    os::Application::setProcessExit(previousExit);
}

TEST_F(ComServerTest, HostCallsEveryMethodFromSeveralThreadsAtOnce)
{
    // Two input listeners, because the threads keep switching the shared events object between
    // them.
    RecordingListener first, second;
    CountingCompletion completion;
    RecordingLocation location;
    CollectingContacts contacts;
    ScopedHandle firstHandle(static_cast<os::HostEventListener*>(&first), Kind::EventListener);
    ScopedHandle secondHandle(static_cast<os::HostEventListener*>(&second), Kind::EventListener);
    ScopedHandle locationHandle(static_cast<HostLocationListener*>(&location), Kind::LocationListener);
    ScopedHandle contactsHandle(static_cast<ContactProcessor*>(&contacts), Kind::ContactProcessor);

    auto* events = create<IUserEventsProccessor>(kestrun_clsid::UserEventsProccessor);
    auto* sound = create<ISoundEvents>(kestrun_clsid::SoundEvents);
    auto* gps = create<IGPSEvents>(kestrun_clsid::GPSEvents);
    auto* book = create<IAddressBookContactProcessor>(kestrun_clsid::AddressBookContactProcessor);
    ASSERT_TRUE(events && sound && gps && book);

    // Four threads of 300 rounds make 1200 rounds, the basis of the totals checked at the end.
    constexpr int threadCount = 4;
    constexpr int rounds = 300;
    std::atomic<int> delivered{0}, stopsAnswered{0}, wrongResults{0};
    std::atomic<bool> churning{true};
    std::atomic<uintptr_t> soundHandle{0};

    // The program withdraws and registers its sound listener while the host reports.
    std::thread churn([&] {
        // Lives inside the thread and is emptied at the end of each pass, so no sound handle is
        // left registered when the loop stops.
        HandleRegistration registration;
        while (churning) {
            // The new handle is published first and withdrawn a moment later, while soundHandle
            // keeps the old number. The reporting threads thus hit live and stale handles alike,
            // without knowing which.
            soundHandle = registration.reset(static_cast<os::SoundCompletionListener*>(&completion),
                                             Kind::SoundCompletion);
            std::this_thread::yield();
            registration.reset();
        }
    });

    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            BSTR name = SysAllocString(u"Anna");
            for (int i = 0; i < rounds; ++i) {
                // Objects come and go on every thread, through the exports and the factories.
                const ComClass& comClass = comClasses[(t + i) % 5];
                void* factory = nullptr;
                void* object = nullptr;
                // CreateInstance is reached only if the first call succeeded, so the factory
                // pointer is valid there. Either failure counts as one wrong result.
                if (DllGetClassObject(comClass.classId, IClassFactory::iid, &factory) != S_OK ||
                    static_cast<IClassFactory*>(factory)->CreateInstance(nullptr, comClass.interfaceId, &object) != S_OK)
                    ++wrongResults;
                // Lock and unlock come in pairs, so the total returns to zero however the threads
                // interleave; the last check of the test relies on it.
                if (factory) {
                    static_cast<IClassFactory*>(factory)->LockServer(1);
                    static_cast<IClassFactory*>(factory)->LockServer(0);
                    static_cast<IClassFactory*>(factory)->Release();
                }
                if (object)
                    static_cast<IUnknown*>(object)->Release();
                // Its answer depends on what the other threads are doing, so it is not checked;
                // the call is here to run alongside the changing counts.
                DllCanUnloadNow();

                // The shared objects, each method with live and bogus handles.
                events->setEventListener(i % 2 ? firstHandle.value() : secondHandle.value());
                // Ten posts a round; with both handles live for the whole test, none of them may
                // return S_FALSE.
                HRESULT results[] = {events->postTouchDown(t, i),     events->postTouchMove(t, i),
                                     events->postTouchUp(t, i),       events->postOrientationChanged(),
                                     events->postForeground(),        events->postBackground(),
                                     events->postMultiTouchBegin(1, 2, 3, 4),
                                     events->postMultiTouchProcess(1, 2, 3, 4),
                                     events->postMultiTouchEnd(t, i), events->postBackKeyPress()};
                for (HRESULT result : results) {
                    if (result == S_OK)
                        ++delivered;
                    else
                        ++wrongResults;
                }
                // The handle may be withdrawn at any moment, but the answer is S_OK either way, so
                // this count is exact while the number of delivered stops is not.
                if (sound->playStopped(soundHandle.load()) == S_OK)
                    ++stopsAnswered;
                sound->playStopped(0xFFFFFFF0u);
                // i % 5 runs through 0 to 4, so the status that is taken as 3 is covered too.
                gps->statusChanged(locationHandle.value(), i % 5);
                gps->positionChanged(locationHandle.value(), 1, 2, 3, 4, 5, 6, 7, 2024, 1, 2, 3, 4, 5, 6, 8);
                gps->statusChanged(uintptr_t(0xABCDEF01u), 1);
                book->processContactInfo(contactsHandle.value(), name, nullptr, name, nullptr, name, i % 4);
                book->processContactInfo(0x7FFFFFFFu, name, name, name, name, name, 0);
                book->processFinished(0x7FFFFFFEu, i);
            }
            SysFreeString(name);
        });
    }
    // The reporting threads are joined before the churn is told to stop, so the sound handle keeps
    // changing until the last report.
    for (std::thread& thread : threads)
        thread.join();
    churning = false;
    churn.join();

    EXPECT_EQ(wrongResults.load(), 0);
    EXPECT_EQ(stopsAnswered.load(), threadCount * rounds);
    // Only the sum is fixed: how the events split between the two listeners depends on timing.
    EXPECT_EQ(int(first.count() + second.count()), delivered.load());
    // 4 threads × 300 rounds × 10 posts make 12000 deliveries.
    EXPECT_EQ(delivered.load(), threadCount * rounds * 10);
    // An upper bound of 1200, as reports that met a withdrawn handle were ignored.
    EXPECT_LE(completion.stops.load(), threadCount * rounds);
    // One report per round with a live handle and one or more with invented numbers: exactly 1200
    // of each kind means that the live ones all arrived and the invented ones did not.
    EXPECT_EQ(location.positions, threadCount * rounds);
    EXPECT_EQ(int(location.statuses.size()), threadCount * rounds);
    EXPECT_EQ(int(contacts.contacts.size()), threadCount * rounds);
    for (IUnknown* object : std::initializer_list<IUnknown*>{events, sound, gps, book})
        object->Release();
    // After the shared objects are released, both counts have to be back. A counter that is not
    // updated atomically would probably drift under this load.
    EXPECT_EQ(ModuleCounters::objects(), m_objectsBefore);
    EXPECT_EQ(ModuleCounters::locks(), 0);
}
