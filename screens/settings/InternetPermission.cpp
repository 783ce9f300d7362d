/*
 * Decides whether online services and update downloads may use the connection, asking the user
 * when the stored setting leaves it open. Each check goes from the setting to a remembered answer
 * and then to a prompt, which has to run on the application thread; a worker posts it and waits
 * for its done event. A setting of 0 allows, 1 asks and other values refuse. Answers meant to last
 * are written to the settings by the prompts, the others are kept in memory under m_answersLock.
 */
#include "screens/settings/InternetPermission.h"

#include "ui/settings/Settings.h"

#include "os/sys/TickCount.h"
#include "os/text/Translator.h"

namespace settings {

namespace {

os::String translated(const char16_t* text) { return os::Translator::instance().translate(text); }

// askAllow's answers as result codes: always allow 1, allow 2, forbid or back 3.
int32_t allowResult(int32_t answer) { return answer == 2 ? 1 : answer == 1 ? 2 : 3; }

}  // namespace

// Asks about online services. Its result uses allowResult's codes, and only "always allow" reaches
// the settings.
class InternetPermission::ServicesPrompt : public ApplicationThreadPrompt {
public:
    ServicesPrompt(InternetPermission& owner)
        : m_owner(owner)
    {
    }
    void run() override
    {
        // A second run that arrives while the question is open returns at once, so the user does
        // not see the same question twice.
        if (busy.exchange(true))
            return;
        const int32_t code =
            allowResult(m_owner.m_host.askAllow(translated(u"To use online services, Internet connection needed, continue?")));
        if (code == alwaysAllow)
            m_owner.m_settings.CanUseInternetForServices.set(0);
        // The order matters: the waiting asker reads result as soon as done is set, and busy must
        // be clear by then so that the prompt can be run again.
        result = code;
        busy = false;
        done.set();
    }

private:
    InternetPermission& m_owner;
};

class InternetPermission::RoamingPrompt : public ApplicationThreadPrompt {
public:
    RoamingPrompt(InternetPermission& owner)
        : m_owner(owner)
    {
    }
    // Set by the asker before the prompt runs and read on the application thread: 1 asks about
    // updates, other values about online services.
    std::atomic<uint32_t> kind {0};
    void run() override
    {
        if (busy.exchange(true))
            return;
        const bool updates = kind.load() == 1;
        const int32_t code = allowResult(m_owner.m_host.askAllow(translated(
            updates ? u"You are in roaming, traffic tariffs can be higher, allow updates download?"
                    : u"You are in roaming, traffic tariffs can be higher, allow online services to use Internet?")));
        // "Always allow" writes 0 to the setting of the kind that was asked about, so later checks
        // pass without a question.
        if (code == alwaysAllow)
            (updates ? m_owner.m_settings.UpdateRoamingDownload : m_owner.m_settings.CanUseInternetForServicesInRoaming).set(0);
        result = code;
        busy = false;
        done.set();
    }

private:
    InternetPermission& m_owner;
};

class InternetPermission::UpdateGprsPrompt : public ApplicationThreadPrompt {
public:
    UpdateGprsPrompt(InternetPermission& owner)
        : m_owner(owner)
    {
    }
    void run() override
    {
        if (busy.exchange(true))
            return;
        // Never (or back) 1, not this time 2, use GPRS 3.
        const int32_t answer = m_owner.m_host.askUseGprs(translated(u"Are you sure that you want to use GPRS to download updates?"));
        // These codes differ from allowResult's: here 1 is the lasting refusal and 3 the
        // permission.
        const int32_t code = answer == 2 ? 3 : answer == 1 ? 2 : 1;
        // The stored 2 makes mayDownloadUpdatesOverGprs refuse from now on without asking.
        if (code == 1)
            m_owner.m_settings.ForbidGPRSInUpdater.set(2);
        result = code;
        busy = false;
        done.set();
    }

private:
    InternetPermission& m_owner;
};

InternetPermission::InternetPermission(Settings& settings, PromptHost& host)
    : m_settings(settings)
    , m_host(host)
    , m_servicesPrompt(new ServicesPrompt(*this))
    , m_roamingPrompt(new RoamingPrompt(*this))
    , m_gprsPrompt(new UpdateGprsPrompt(*this))
{
    // Workers ask these while they connect. Loaded here, on the application thread, a
    // worker's read takes the loaded value and never reaches the settings file.
    m_settings.CanUseInternetForServices.get();
    m_settings.CanUseInternetForServicesInRoaming.get();
    m_settings.UpdateRoamingDownload.get();
    m_settings.ForbidGPRSInUpdater.get();
}

InternetPermission::~InternetPermission() = default;

ApplicationThreadPrompt& InternetPermission::servicesPrompt() { return *m_servicesPrompt; }
ApplicationThreadPrompt& InternetPermission::updateGprsPrompt() { return *m_gprsPrompt; }

// Returns true when the prompt was run or has finished, and false when cancel was set; the answer
// itself is left in prompt.result.
bool InternetPermission::runPromptOnApplicationThread(ApplicationThreadPrompt& prompt, os::Event* cancel)
{
    if (cancel && cancel->isSet())
        return false;
    // Posting and waiting here would block the very thread that has to show the question. Running
    // it directly also sets done, which releases a worker waiting for the same prompt.
    if (m_host.isApplicationThread()) {
        m_host.dismissPopup();
        prompt.run();
        return true;
    }
    // Must come before posting, or the done event of an earlier question would end the wait with
    // an old answer.
    prompt.done.reset();
    prompt.result = 0;
    m_host.postPrompt(&prompt);
    for (;;) {
        // Waits in short steps so that a cancel is noticed while the question is still open.
        if (prompt.done.wait(waitStepMs))
            return true;
        if (cancel && cancel->isSet())
            return false;
    }
}

void InternetPermission::onPromptMessage(ApplicationThreadPrompt* prompt)
{
    // A prompt that the application thread already ran for its asker is not asked again.
    if (!prompt || prompt->done.isSet())
        return;
    m_host.dismissPopup();
    prompt->run();
}

// Services are asked about once, and the answer holds until forgetServicesAnswer. m_servicesLock
// is held during the question so that workers queue up, while m_answersLock is held just for short
// looks at the remembered answer.
bool InternetPermission::mayUseInternetForServices(os::Event* cancel)
{
    const int32_t value = m_settings.CanUseInternetForServices.get();
    if (value == 0)
        return true;
    if (value != 1)
        return false;
    {
        std::lock_guard<std::mutex> guard(m_answersLock);
        if (m_services.known)
            return m_services.allowed;
    }
    if (m_host.isRoaming())
        return mayUseServicesInRoaming(nullptr);
    std::unique_lock<std::mutex> lock(m_servicesLock, std::defer_lock);
    if (m_host.isApplicationThread()) {
        // A worker waits with the question: the application thread joins that question
        // rather than waiting for the worker (which waits for the application thread).
        if (!lock.try_lock()) {
            if (!runPromptOnApplicationThread(*m_servicesPrompt, cancel))
                return false;
            // The joined answer is used but not remembered here; that is left to the holder of the
            // lock.
            const int32_t code = m_servicesPrompt->result.load();
            return code != none && code != forbid;
        }
    } else {
        lock.lock();
    }
    {
        // Looked up again because another thread may have got the answer while this one waited for
        // the lock; without this the user would be asked twice.
        std::lock_guard<std::mutex> guard(m_answersLock);
        if (m_services.known)
            return m_services.allowed;
    }
    if (!runPromptOnApplicationThread(*m_servicesPrompt, cancel))
        return false;
    const int32_t code = m_servicesPrompt->result.load();
    // No answer is a refusal for this call only, and the next call asks again.
    if (code == none)
        return false;
    std::lock_guard<std::mutex> guard(m_answersLock);
    m_services.known = true;
    m_services.allowed = code != forbid;
    return m_services.allowed;
}

// Kind 0 is online services and kind 1 updates, each with its own setting and remembered answer;
// other kinds pass.
bool InternetPermission::mayDownloadInRoaming(os::Event* cancel, uint32_t kind)
{
    if (!m_host.isRoaming() || kind > 1)
        return true;
    const int32_t value = (kind == 0 ? m_settings.CanUseInternetForServicesInRoaming : m_settings.UpdateRoamingDownload).get();
    if (value == 0)
        return true;
    if (value != 1)
        return false;
    // Held during the question because both kinds share one prompt, and a second caller would
    // otherwise overwrite its kind.
    std::lock_guard<std::mutex> lock(m_roamingLock);
    // Read after taking the lock: an earlier tick could lie before the stored one, and the
    // unsigned difference would become huge.
    const uint32_t now = os::tickCount();
    {
        std::lock_guard<std::mutex> guard(m_answersLock);
        Remembered& answer = m_roaming[kind];
        if (answer.known && now - answer.stored < roamingAnswerMs)
            return answer.allowed;
        answer.known = false;
    }
    m_roamingPrompt->kind = kind;
    if (!runPromptOnApplicationThread(*m_roamingPrompt, cancel))
        return false;
    const int32_t code = m_roamingPrompt->result.load();
    if (code == none)
        return false;
    std::lock_guard<std::mutex> guard(m_answersLock);
    // Stamped with a fresh tick, so the time the user took to answer does not shorten the answer's
    // life.
    m_roaming[kind] = {true, code != forbid, os::tickCount()};
    return code != forbid;
}

bool InternetPermission::mayDownloadUpdatesOverGprs(os::Event* cancel)
{
    if (m_host.connectionKind() != 1)
        return true;
    const int32_t value = m_settings.ForbidGPRSInUpdater.get();
    if (value == 0)
        return true;
    if (value != 1)
        return false;
    {
        std::lock_guard<std::mutex> guard(m_answersLock);
        if (m_gprs.known)
            return m_gprs.allowed;
    }
    // In roaming the roaming question takes the place of the GPRS one.
    if (m_host.isRoaming())
        return mayDownloadUpdatesInRoaming(cancel);
    if (!runPromptOnApplicationThread(*m_gprsPrompt, cancel))
        return false;
    const int32_t code = m_gprsPrompt->result.load();
    std::lock_guard<std::mutex> guard(m_answersLock);
    // Both refusals are remembered alike, and this answer has no time limit, so its tick stays 0.
    if (code == 1 || code == 2) {
        m_gprs = {true, false, 0};
        return false;
    }
    if (code == 3) {
        m_gprs = {true, true, 0};
        return true;
    }
    return false;
}

// With onlyRefusal a remembered permission stays. The stored setting is not touched, so a lasting
// answer survives this call.
void InternetPermission::forgetServicesAnswer(bool onlyRefusal)
{
    std::lock_guard<std::mutex> guard(m_answersLock);
    if (!onlyRefusal || !m_services.allowed)
        m_services = {};
}

void InternetPermission::forgetUpdateGprsAnswer(bool onlyRefusal)
{
    std::lock_guard<std::mutex> guard(m_answersLock);
    if (!onlyRefusal || !m_gprs.allowed)
        m_gprs = {};
}

}
