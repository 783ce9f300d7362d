/*
 * Runs screens against queued input: a test queues touches, clock steps and a close, then a modal
 * run handles them in order. The application's message hook offers each message to the clock, then
 * to the close handler, then to the test's extra handler, and last to the top window. Screens
 * write layout, activation and close into a log they share by reference, so that log has to
 * outlive them.
 */
#pragma once

// The screen tests' fixture: the built-in skin, a 480 x 800 screen, an application with a
// clock of the test's own, and a screen with probes at fixed places.

#include "SkinFixture.h"
#include "support/ScreenHarness.h"
#include "support/ScreenProbe.h"
#include "ui/screen/Screen.h"

#include <memory>
#include <string>
#include <vector>

// A screen with one probe at (100, 300) sized 80 x 60 and a life log.
class ProbeScreen : public ui::Screen {
public:
    explicit ProbeScreen(std::vector<std::string>& log, std::string name = "s", bool closesOnUnwind = true)
        : ui::Screen(os::String(u"Probe"), true, true, false)
        , m_log(log)
        , m_name(std::move(name))
        , m_closesOnUnwind(closesOnUnwind)
    {
        probe = new ScreenProbe(client());
        registerFocusable(probe, 0);
    }

    bool closesOnUnwind() override { return m_closesOnUnwind; }
    void layout(int32_t width, int32_t height) override
    {
        m_log.push_back(m_name + ".layout");
        ui::Screen::layout(width, height);
        // Bounds are set here alone, so a test that calls the screen directly must lay it out
        // before touching the probe.
        probe->setBounds({100, 300}, {80, 60});
    }
    void onActivate() override
    {
        m_log.push_back(m_name + ".activate");
        ui::Screen::onActivate();
    }
    void onClose() override
    {
        // Written before the base class closes, for example "s.close 0".
        m_log.push_back(m_name + ".close " + std::to_string(result()));
        ui::Screen::onClose();
    }
    void onMenuCommand(uint16_t command, uint8_t& close) override
    {
        commands.push_back(command);
        close = 1;
    }

    ScreenProbe* probe = nullptr;
    std::vector<uint16_t> commands;

private:
    std::vector<std::string>& m_log;
    std::string m_name;
    bool m_closesOnUnwind;
};

class ScreenFixture : public BuiltInSkinFixture {
protected:
    static constexpr int32_t closeTopMessage = 950;

    void SetUp() override
    {
        BuiltInSkinFixture::SetUp();
        app = std::make_unique<ScreenTestApplication>(&cache);
        app->onMessageHook = [this](int32_t id, uintptr_t payload) -> int32_t {
            if (app->runClockStep(id, payload))
                return 1;
            if (id == closeTopMessage) {
                // The payload carries the result through intptr_t, so a negative one keeps its
                // sign; with no window open the message still counts as handled.
                if (Window* top = app->topWindow())
                    top->close(int32_t(intptr_t(payload)));
                return 1;
            }
            if (extraMessages && extraMessages(id, payload))
                return 1;
            if (Window* top = app->topWindow())
                return top->onMessage(id, payload) ? 1 : 0;
            return 0;
        };
    }
    void TearDown() override
    {
        // The application was given the address of the base fixture's cache, so it goes before the
        // base tears down.
        app.reset();
        BuiltInSkinFixture::TearDown();
    }

    os::HostEventListener& host() { return app->dispatcher(); }
    // Queues the message that closes the top window with the result.
    void postClose(int32_t result = 0) { app->postMessage(closeTopMessage, uintptr_t(intptr_t(result))); }

    ScreenSizeBridge bridge{480, 800};
    std::unique_ptr<ScreenTestApplication> app;
    std::function<bool(int32_t, uintptr_t)> extraMessages;
    std::vector<std::string> log;
};
