#pragma once

#include "app/Application.h"

#include <utility>

// What the tests see of the application object beyond what the program uses: the step,
// owner and progress observers, the state of the redraws, the notices, the deferred
// messages, the start-up and the quit, and a map screen of a test's own.
class ApplicationTestPeer {
public:
    static void setStepObserver(Application& app, Application::StepObserver observer)
    {
        app.setStepObserver(std::move(observer));
    }
    static void setOwnerObserver(Application& app, Application::OwnerObserver observer)
    {
        app.setOwnerObserver(std::move(observer));
    }
    static void setProgressObserver(Application& app, Application::ProgressObserver observer)
    {
        app.setProgressObserver(std::move(observer));
    }
    static bool isRedrawPending(const Application& app) { return app.isRedrawPending(); }
    static bool isImmediatePaint(const Application& app) { return app.isImmediatePaint(); }
    static RedrawThrottle& redrawThrottle(Application& app) { return app.redrawThrottle(); }
    static NoticeRegistry& noticeRegistry(Application& app) { return app.noticeRegistry(); }
    static uint32_t deferredMessageCount(const Application& app) { return app.deferredMessageCount(); }
    static bool isQuitting(const Application& app) { return app.isQuitting(); }
    static bool isFirstStart(const Application& app) { return app.isFirstStart(); }
    static bool isMapDataStarted(const Application& app) { return app.isMapDataStarted(); }
    static bool isMapDataReady(const Application& app) { return app.isMapDataReady(); }
    static bool hasFinishedStartup(const Application& app) { return app.hasFinishedStartup(); }
    static ModelIndex* modelIndex(const Application& app) { return app.modelIndex(); }
    static PowerOptions* powerOptions(const Application& app) { return app.powerOptions(); }
    static UiShell* shell(const Application& app) { return app.shell(); }
    static MapSession* mapSession(const Application& app) { return app.mapSession(); }
    static void useMapScreen(Application& app, MapScreen* screen) { app.useMapScreen(screen); }
    static void setStorageCardText(const os::String& text) { Application::setStorageCardText(text); }
};
