/*
 * Connects the program to a host: setHost queries the root interface, fetches the services from it
 * one by one and attaches them to their wrappers. The bridge methods hold no logic of their own
 * beyond forwarding to a wrapper, so until setHost has succeeded they give the wrappers' neutral
 * answers. The holder keeps its own references to the host and the root, and each wrapper keeps
 * those to its service.
 */
#include "app/HostServices.h"

#include "platform/host/IHostRoot.h"

#include <algorithm>

namespace {

using FetchService = HRESULT (IHostRoot::*)(IUnknown**);

}

HostServices::HostServices() = default;

HostServices::~HostServices()
{
    // The bridge must not go on pointing at a destroyed object; a different bridge installed since
    // is left alone.
    if (&os::HostBridge::current() == this)
        os::HostBridge::install(nullptr);
    // Lets go of the services before the root and host they came from; the wrappers' own
    // destructors would run only after this body.
    detachAll();
    if (m_root)
        m_root->Release();
    if (m_host)
        m_host->Release();
}

HostServices& HostServices::instance()
{
    static HostServices services;
    return services;
}

void HostServices::setHost(IUnknown* host)
{
    // Comes before the check for the same host, so a repeated call puts this bridge back if it was
    // replaced.
    os::HostBridge::install(this);
    if (host == m_host)
        return;
    // The old host may hold the last reference to the new one, so this precedes the releases.
    if (host)
        host->AddRef();
    if (m_root)
        m_root->Release();
    if (m_host)
        m_host->Release();
    m_host = host;
    // The query below may fail or not run at all, and m_root would then still point at the
    // released interface.
    m_root = nullptr;

    void* root = nullptr;
    // A successful query returns a pointer that is already referenced, so m_root keeps it without
    // another AddRef.
    if (host && succeeded(host->QueryInterface(IHostRoot::iid, &root)))
        m_root = static_cast<IHostRoot*>(root);
    if (!m_root) {
        // Services of an earlier host must not outlive it.
        detachAll();
        return;
    }

    // Pairs each getter of the root with the wrapper it fills. A new service needs a row here and
    // an entry in detachAll; without the latter it would stay attached after the host is
    // withdrawn.
    const struct {
        FetchService fetch;
        HostServiceWrapper* wrapper;
    } services[] = {
        {&IHostRoot::textSink, &m_textSink},
        {&IHostRoot::screen, &m_screen},
        {&IHostRoot::soundOutput, &m_soundOutput},
        {&IHostRoot::network, &m_network},
        {&IHostRoot::deviceInfo, &m_deviceInfo},
        {&IHostRoot::power, &m_power},
        {&IHostRoot::browser, &m_browser},
        {&IHostRoot::storage, &m_storage},
        {&IHostRoot::eventSource, &m_eventSource},
        {&IHostRoot::messageBox, &m_messageBox},
        {&IHostRoot::clipboard, &m_clipboard},
        {&IHostRoot::location, &m_location},
        {&IHostRoot::orientation, &m_orientation},
        {&IHostRoot::contacts, &m_contacts},
        {&IHostRoot::phone, &m_phone},
        {&IHostRoot::directoryLister, &m_directoryLister},
        {&IHostRoot::locale, &m_locale},
    };
    for (const auto& service : services) {
        IUnknown* object = nullptr;
        HRESULT result = (m_root->*service.fetch)(&object);
        // A failed getter empties its wrapper, which would otherwise keep the previous host's
        // service.
        service.wrapper->attach(succeeded(result) ? object : nullptr);
        // The wrapper has taken its own reference, so the getter's is given back, even if the
        // object came with a failure.
        if (object)
            object->Release();
    }
}

// May run repeatedly: attaching null to a wrapper that is already empty does nothing.
void HostServices::detachAll()
{
    HostServiceWrapper* wrappers[] = {
        &m_textSink,    &m_screen,   &m_soundOutput, &m_network,         &m_deviceInfo, &m_power,
        &m_browser,     &m_storage,  &m_eventSource, &m_messageBox,      &m_clipboard,  &m_location,
        &m_orientation, &m_contacts, &m_phone,       &m_directoryLister, &m_locale,
    };
    for (HostServiceWrapper* wrapper : wrappers)
        wrapper->attach(nullptr);
}

// The smaller of the two axes; the wrapper answers 254 for both, so the result is 254.
int32_t HostServices::screenResolution()
{
    return std::min(m_screen.horizontalResolution(), m_screen.verticalResolution());
}

HRESULT HostServices::presentFrame(const void* pixels, uint32_t byteCount, int32_t width, int32_t height)
{
    return m_screen.present(pixels, byteCount, width, height);
}

HRESULT HostServices::playSound(const void* samples, uint32_t byteLength, uint32_t sampleRate, uint32_t channels)
{
    return m_soundOutput.play(samples, byteLength, sampleRate, channels);
}

HRESULT HostServices::setSoundCompletionListener(os::SoundCompletionListener* listener)
{
    return m_soundOutput.setCompletionListener(listener);
}

HRESULT HostServices::registerEventListener(os::HostEventListener* listener)
{
    return m_eventSource.registerListener(listener);
}

void HostServices::unregisterEventListener(os::HostEventListener* listener)
{
    m_eventSource.unregisterListener(listener);
}

// A ComException from making the strings passes through to the caller, here and in announceBox.
void HostServices::showMessageBox(const os::String& caption, const os::String& text)
{
    m_messageBox.show(caption, text);
}

void HostServices::announceBox(const os::String& caption, const os::String& text, int32_t answerX, int32_t answerY,
                               bool exitQuestion)
{
    m_messageBox.announce(caption, text, answerX, answerY, exitQuestion);
}

void HostServices::announceBoxClosed()
{
    m_messageBox.announceClosed();
}

bool HostServices::sendTextMessage(const os::String& number, const os::String& text)
{
    return m_phone.sendText(number, text);
}
