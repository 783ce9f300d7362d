#pragma once

#include "os/core/String.h"
#include "platform/com/ComTypes.h"

#include <cstdint>

namespace os {

class HostEventListener;
class SoundCompletionListener;

// The platform library's one way to the host's services. The host-services layer of the
// application implements it and installs it at start-up; until then (and in tests that
// install nothing) every call answers as a host without that service would. Calls may come
// from any thread; an implementation forwards them to the host as they come.
class HostBridge {
public:
    virtual ~HostBridge() = default;

    // The installed bridge, or the one without services.
    static HostBridge& current();
    // Installs the bridge; null puts back the one without services. The caller keeps it
    // alive until it is replaced.
    static void install(HostBridge* bridge);

    // Screen. Sizes in pixels, -1 without the service; the resolution in dots per inch.
    virtual int32_t screenWidth() { return -1; }
    virtual int32_t screenHeight() { return -1; }
    virtual int32_t screenResolution() { return 254; }
    // Hands a frame to the host, which is done with the pixels when this returns.
    virtual HRESULT presentFrame(const void*, uint32_t, int32_t, int32_t) { return S_FALSE; }

    // Sound output.
    virtual bool hasSoundOutput() { return false; }
    virtual HRESULT playSound(const void*, uint32_t, uint32_t, uint32_t) { return S_FALSE; }
    virtual uint16_t soundVolume() { return 0xFFFF; }
    virtual HRESULT setSoundVolume(uint16_t) { return S_OK; }
    virtual bool isSoundPlaying() { return false; }
    // The listener told when a buffer has played, in place of the previous one; null
    // withdraws it. hasSoundCompletionListener says whether the host holds one.
    virtual HRESULT setSoundCompletionListener(SoundCompletionListener*) { return S_OK; }
    virtual bool hasSoundCompletionListener() { return false; }

    // Input: the listener the host's user events reach, in place of the previous one.
    virtual HRESULT registerEventListener(HostEventListener*) { return S_OK; }
    virtual void unregisterEventListener(HostEventListener*) {}

    virtual void showMessageBox(const String&, const String&) {}
    // The program shows a box of its own drawing: its caption, its text, the screen point
    // of its default answer and whether it is the exit question, for a host that answers
    // boxes in the user's stead (a scripted run, the quit of a closed window). The host
    // shows nothing itself.
    virtual void announceBox(const String&, const String&, int32_t, int32_t, bool) {}
    // The box announced last and still open has closed.
    virtual void announceBoxClosed() {}
    virtual void openUrl(const String&) {}
    virtual String clipboardText() { return String(); }
    virtual void setClipboardText(const String&) {}
    virtual HRESULT keepAwake(bool) { return S_OK; }
    virtual void callNumber(const String&) {}
    // Whether the host took the text message; without a host nothing is sent.
    virtual bool sendTextMessage(const String&, const String&) { return false; }
    virtual bool isNetworkConnected() { return false; }
    virtual bool isNetworkCellular() { return false; }
    // No host service of this platform reports roaming.
    virtual bool isRoaming() { return false; }
    // Empty without the service.
    virtual String deviceIdentity() { return String(); }
    // For example "ru_RU"; empty without the service.
    virtual String cultureName() { return String(); }
    // Free bytes of the storage; -1 without the service.
    virtual int64_t freeStorageBytes() { return -1; }
};

}  // namespace os
