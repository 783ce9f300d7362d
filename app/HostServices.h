#pragma once

#include "app/HostBrowser.h"
#include "app/HostClipboard.h"
#include "app/HostContacts.h"
#include "app/HostDeviceInfo.h"
#include "app/HostDirectoryLister.h"
#include "app/HostEventSource.h"
#include "app/HostLocale.h"
#include "app/HostLocation.h"
#include "app/HostMessageBox.h"
#include "app/HostNetwork.h"
#include "app/HostOrientation.h"
#include "app/HostPhone.h"
#include "app/HostPower.h"
#include "app/HostScreen.h"
#include "app/HostSoundOutput.h"
#include "app/HostStorage.h"
#include "app/HostTextSink.h"
#include "os/sys/HostBridge.h"

class IHostRoot;
class IUnknown;

// The process-wide holder of the wrappers of the host's seventeen services. Every call of
// the program to its host goes through one of these wrappers; the platform library reaches
// them through the bridge this holder installs when it is given a host.
class HostServices : public os::HostBridge {
public:
    HostServices();
    ~HostServices() override;
    HostServices(const HostServices&) = delete;
    HostServices& operator=(const HostServices&) = delete;

    // The holder, built on first use and destroyed at exit.
    static HostServices& instance();

    // Takes the host's root object and hands each of its services to its wrapper. The
    // same host again changes nothing; a host without the root interface, or null, leaves
    // every wrapper empty.
    void setHost(IUnknown* host);

    HostTextSink& textSink() { return m_textSink; }
    HostScreen& screen() { return m_screen; }
    HostSoundOutput& soundOutput() { return m_soundOutput; }
    HostNetwork& network() { return m_network; }
    HostDeviceInfo& deviceInfo() { return m_deviceInfo; }
    HostPower& power() { return m_power; }
    HostBrowser& browser() { return m_browser; }
    HostMessageBox& messageBox() { return m_messageBox; }
    HostStorage& storage() { return m_storage; }
    HostEventSource& eventSource() { return m_eventSource; }
    HostClipboard& clipboard() { return m_clipboard; }
    HostLocation& location() { return m_location; }
    HostOrientation& orientation() { return m_orientation; }
    HostContacts& contacts() { return m_contacts; }
    HostPhone& phone() { return m_phone; }
    HostDirectoryLister& directoryLister() { return m_directoryLister; }
    HostLocale& locale() { return m_locale; }

    // os::HostBridge
    int32_t screenWidth() override { return m_screen.width(); }
    int32_t screenHeight() override { return m_screen.height(); }
    int32_t screenResolution() override;
    HRESULT presentFrame(const void* pixels, uint32_t byteCount, int32_t width, int32_t height) override;
    bool hasSoundOutput() override { return m_soundOutput.isAvailable(); }
    HRESULT playSound(const void* samples, uint32_t byteLength, uint32_t sampleRate, uint32_t channels) override;
    uint16_t soundVolume() override { return m_soundOutput.volume(); }
    HRESULT setSoundVolume(uint16_t volume) override { return m_soundOutput.setVolume(volume); }
    bool isSoundPlaying() override { return m_soundOutput.isPlaying(); }
    HRESULT setSoundCompletionListener(os::SoundCompletionListener* listener) override;
    bool hasSoundCompletionListener() override { return m_soundOutput.listenerHandle() != 0; }
    HRESULT registerEventListener(os::HostEventListener* listener) override;
    void unregisterEventListener(os::HostEventListener* listener) override;
    void showMessageBox(const os::String& caption, const os::String& text) override;
    void announceBox(const os::String& caption, const os::String& text, int32_t answerX, int32_t answerY,
                     bool exitQuestion) override;
    void announceBoxClosed() override;
    void openUrl(const os::String& url) override { m_browser.openUrl(url); }
    os::String clipboardText() override { return m_clipboard.text(); }
    void setClipboardText(const os::String& text) override { m_clipboard.setText(text); }
    HRESULT keepAwake(bool awake) override { return m_power.keepAwake(awake); }
    void callNumber(const os::String& number) override { m_phone.call(number); }
    bool sendTextMessage(const os::String& number, const os::String& text) override;
    bool isNetworkConnected() override { return m_network.isConnected(); }
    bool isNetworkCellular() override { return m_network.isCellular(); }
    os::String deviceIdentity() override { return m_deviceInfo.identity(); }
    os::String cultureName() override { return m_locale.cultureName(); }
    int64_t freeStorageBytes() override { return m_storage.freeSpace(); }

private:
    void detachAll();

    IUnknown* m_host = nullptr;
    IHostRoot* m_root = nullptr;
    // In the order the root object yields them.
    HostTextSink m_textSink;
    HostScreen m_screen;
    HostSoundOutput m_soundOutput;
    HostNetwork m_network;
    HostDeviceInfo m_deviceInfo;
    HostPower m_power;
    HostBrowser m_browser;
    HostStorage m_storage;
    HostEventSource m_eventSource;
    HostMessageBox m_messageBox;
    HostClipboard m_clipboard;
    HostLocation m_location;
    HostOrientation m_orientation;
    HostContacts m_contacts;
    HostPhone m_phone;
    HostDirectoryLister m_directoryLister;
    HostLocale m_locale;
};
