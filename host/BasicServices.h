#pragma once

#include "host/HostObject.h"
#include "platform/host/IHostBrowser.h"
#include "platform/host/IHostClipboard.h"
#include "platform/host/IHostDeviceInfo.h"
#include "platform/host/IHostEventSource.h"
#include "platform/host/IHostLocale.h"
#include "platform/host/IHostMessageBox.h"
#include "platform/host/IHostNetwork.h"
#include "platform/host/IHostOrientation.h"
#include "platform/host/IHostPhone.h"
#include "platform/host/IHostPower.h"
#include "platform/host/IHostStorage.h"
#include "platform/host/IHostTextSink.h"
#include "platform/kestrun/IUserEventsProccessor.h"

#include <atomic>
#include <string>

// The small services of the host: each answers from the Linux machine or prints what a
// phone would have done.
namespace host {

class Desktop;

// Each text on its own line of standard output.
class TextSinkService : public HostObject<IHostTextSink> {
public:
    HRESULT send(BSTR text) override;
};

// Connected when a network interface other than the loopback is up; never cellular.
class NetworkService : public HostObject<IHostNetwork> {
public:
    HRESULT isConnected(BOOL* connected) override;
    HRESULT isCellular(BOOL* cellular) override;
};

// "Linux-" and the machine id (or the host name).
class DeviceInfoService : public HostObject<IHostDeviceInfo> {
public:
    HRESULT identity(BSTR* text) override;
};

class PowerService : public HostObject<IHostPower> {
public:
    explicit PowerService(Desktop& desktop);
    HRESULT keepAwake(BOOL awake) override;

private:
    Desktop& m_desktop;
};

// Prints the URL, or opens it with xdg-open.
class BrowserService : public HostObject<IHostBrowser> {
public:
    explicit BrowserService(bool openUrls);
    HRESULT openUrl(BSTR url) override;
    HRESULT requestUpdate() override;

private:
    bool m_openUrls;
};

// The free space of the file system that holds the device root.
class StorageService : public HostObject<IHostStorage> {
public:
    explicit StorageService(std::string root);
    HRESULT freeSpace(uint64_t* bytes) override;

private:
    std::string m_root;
};

// Hands the program's input listener to the user events object that the host feeds.
class EventSourceService : public HostObject<IHostEventSource> {
public:
    // events is referenced.
    explicit EventSourceService(IUserEventsProccessor* events);
    ~EventSourceService() override;
    HRESULT registerListener(uintptr_t listener) override;

private:
    IUserEventsProccessor* m_events;
};

class MessageBoxService : public HostObject<IHostMessageBox> {
public:
    explicit MessageBoxService(Desktop& desktop);
    HRESULT show(BSTR caption, BSTR text) override;
    HRESULT announce(BSTR caption, BSTR text, int32_t answerX, int32_t answerY, BOOL exitQuestion) override;
    HRESULT closed() override;

private:
    Desktop& m_desktop;
};

class ClipboardService : public HostObject<IHostClipboard> {
public:
    explicit ClipboardService(Desktop& desktop);
    HRESULT text(BSTR* value) override;
    HRESULT setText(BSTR value) override;

private:
    Desktop& m_desktop;
};

class OrientationService : public HostObject<IHostOrientation> {
public:
    HRESULT query(int32_t request) override;
};

// Prints calls and text messages.
class PhoneService : public HostObject<IHostPhone> {
public:
    HRESULT call(BSTR number) override;
    HRESULT sendText(BSTR number, BSTR text) override;
};

// The culture of LANG ("ru_RU.UTF-8" gives "ru_RU"); "en_US" when LANG is unset, "C" or
// "POSIX".
class LocaleService : public HostObject<IHostLocale> {
public:
    HRESULT cultureName(BSTR* name) override;
};

// The culture name of a LANG value, as LocaleService gives it.
std::string cultureOfLang(const char* lang);

}
