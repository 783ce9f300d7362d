#pragma once

#include "app/FakeHost.h"
#include "ui/Application.h"
#include "ui/Window.h"
#include "support/Text.h"

#include <functional>
#include <string>
#include <vector>

// An application base with recording overrides, for tests that drive the dispatcher on
// the test thread. Messages go to onMessageHook when set.
class TestApplication : public os::Application {
public:
    os::String appName() const override { return os::String(u"Test App"); }
    void onOutOfMemory(const os::OutOfMemoryInfo&) override {}
    void checkStorage() override {}
    void terminate(bool) override {}
    void onInit() override;
    int32_t onExit() override;
    int32_t onMessage(int32_t id, uintptr_t payload) override;
    void onLowMemory(const os::OutOfMemoryInfo&) override {}
    void reportStructuredException(const os::ESEH&) override { log.push_back("fault"); }
    void reportException(const os::Exception& exception) override;
    void onInput(int32_t x, int32_t y) override;
    void onScreenChanged(const os::ScreenSize& size) override;
    void stopTrackRecording() override;

    std::function<int32_t(int32_t id, uintptr_t payload)> onMessageHook;
    std::function<void()> onInitHook;
    std::function<void()> stopTrackRecordingHook;
    int32_t exitResult = 0;
    std::vector<int32_t> messages;
    std::vector<std::string> log;
};

// A window that logs every call of the loop as "name.operation", into a log it may share
// with other windows.
class RecordingWindow : public Window {
public:
    RecordingWindow(std::vector<std::string>& log, std::string name, bool closesOnUnwind = true)
        : m_log(log)
        , m_name(std::move(name))
        , m_closesOnUnwind(closesOnUnwind)
    {
    }

    bool closesOnUnwind() override;
    void onCreate() override;
    void layout(int32_t width, int32_t height) override;
    void onShown() override;
    void onActivate() override;
    void onDeactivate() override;
    void onClose() override;
    bool onPointerDown(int32_t x, int32_t y) override;
    bool onPointerUp(int32_t x, int32_t y) override;
    bool onPointerMove(int32_t x, int32_t y, uint32_t flags) override;
    bool onMultiTouchBegin(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override;
    bool onMultiTouchMove(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override;
    bool onMultiTouchEnd(int32_t x, int32_t y) override;
    void onSoftKeyDown(uint16_t command) override;
    bool onCommand(uint16_t command) override;
    bool onMessage(int32_t id, uintptr_t payload) override;
    void paint(os::Canvas& canvas) override;
    void showNotice(const os::String& title, const os::String& text, uint8_t* cancel) override;
    void setNoticeProgress(int32_t percent, uint8_t* cancel) override;
    void setNoticeText(const os::String& title) override;
    void hideNotice() override;

    // The answer of onCommand.
    bool takesCommands = false;
    // Filled into the canvas by paint.
    uint32_t colour = 0x00112233;
    // Called by onMessage (after logging) when set.
    std::function<bool(int32_t id, uintptr_t payload)> messageHook;

private:
    void record(const std::string& what);

    std::vector<std::string>& m_log;
    std::string m_name;
    bool m_closesOnUnwind;
};

// Installs a fake host for the test's life and removes it again.
class HostScope {
public:
    explicit HostScope(FakeHost& host);
    ~HostScope();
};
