#pragma once

// Settings pages run modally on the built-in skin through the real dispatcher: each step
// of a run taps a control found by its caption, one step per turn of the message loop.

#include "os/core/OwnedPtr.h"
#include "os/sys/AppMessage.h"
#include "os/sys/MainThreadTask.h"
#include "skin/SkinPackage.h"
#include "skin/SkinStyle.h"
#include "skin/images/ImageCache.h"
#include "ui/forms/CheckBox.h"
#include "ui/lists/ScrollView.h"
#include "ui/screen/Dialog.h"

#include "support/ControlFinder.h"
#include "support/PageContextFixture.h"
#include "support/ScreenHarness.h"
#include "support/SettingsFileTest.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace test_support {

using Step = std::function<void(ui::Dialog&)>;

class ModalPageTest : public SettingsFileTest {
protected:
    static constexpr int32_t stepMessage = 981;
    static constexpr int32_t mainThreadTaskMessage = os::AppMessage::callMessage;

    void SetUp() override
    {
        std::filesystem::copy_file(KESTRUN_BUILT_IN_SKIN, root.native("Kestrun.qs2"));
        package = std::make_unique<SkinPackage>(&cache);
        ASSERT_EQ(package->load(os::Path(wide("\\Kestrun.qs2")), ScreenKey {480, 800, 254}, false),
                  SkinPackage::loaded);
        restartApplication();
    }
    // A fresh application (and dispatcher) for each modal run of a table.
    void restartApplication()
    {
        app.reset();
        app = std::make_unique<ScreenTestApplication>(&cache);
        app->onMessageHook = [this](int32_t id, uintptr_t payload) -> int32_t {
            if (id == stepMessage) {
                runStep();
                return 1;
            }
            // As the application runs a worker's task: run, then deleted.
            if (id == mainThreadTaskMessage) {
                os::OwnedPtr<os::MainThreadTask> task(reinterpret_cast<os::MainThreadTask*>(payload));
                if (task)
                    task->run();
                return 1;
            }
            return 0;
        };
    }
    void TearDown() override
    {
        app.reset();
        package.reset();
        SkinStyle::releaseCurrent();
    }

    // Runs the dialog modally with the steps, one per loop turn; a dialog still open after
    // them is cancelled and counted as stuck.
    void run(ui::Dialog& dialog, std::vector<Step> steps)
    {
        m_dialog = &dialog;
        m_steps = std::move(steps);
        m_next = 0;
        stuck = false;
        dialog.layout(480, 800);
        app->postMessage(stepMessage, 0);
        app->runModal(&dialog);
        m_dialog = nullptr;
    }

    // Taps the control showing the caption (a check box on its mark), scrolled into view
    // first when the page scrolls.
    void tap(ui::Dialog& dialog, const char16_t* caption, ui::ScrollView* view = nullptr)
    {
        // As the frame before the tap laid the page out.
        dialog.root()->layout();
        ui::Control* control = test_support::findControlByCaption(dialog.root(), os::String(caption));
        ASSERT_NE(control, nullptr) << utf8(os::String(caption));
        if (view && (control->getRect().maxY >= view->getRect().maxY || control->getRect().minY < view->getRect().minY)) {
            // The control to the middle of the view, as far as the content lets it go.
            const int32_t middle = (view->getRect().minY + view->getRect().maxY) / 2;
            const int32_t most = std::max(0, view->contentHeight() - view->viewHeight());
            view->scrollTo(std::clamp(view->scrollOffset() + control->getRect().centerY() - middle, 0, most));
            dialog.root()->layout();
        }
        bool tapped;
        if (dynamic_cast<ui::CheckBox*>(control))
            tapped = test_support::tapCheckMark(app->dispatcher(), control);
        else if (test_support::tapOption(app->dispatcher(), control))
            tapped = true;
        else
            tapped = test_support::tapCentre(app->dispatcher(), control);
        ASSERT_TRUE(tapped) << utf8(os::String(caption));
    }

    PageContextFixture pages;
    ImageCache& cache = pages.images;
    ScreenSizeBridge screenSize {480, 800};
    std::unique_ptr<SkinPackage> package;
    std::unique_ptr<ScreenTestApplication> app;
    bool stuck = false;

private:
    void runStep()
    {
        if (!m_dialog || m_dialog->isClosed())
            return;
        if (m_next >= m_steps.size()) {
            stuck = true;
            m_dialog->cancel();
            return;
        }
        m_steps[m_next++](*m_dialog);
        // After the step's input, so that the input is taken first.
        app->postMessage(stepMessage, 0);
    }

    ui::Dialog* m_dialog = nullptr;
    std::vector<Step> m_steps;
    size_t m_next = 0;
};

}
