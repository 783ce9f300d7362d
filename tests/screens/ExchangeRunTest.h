#pragma once

// The file commands run modally on the built-in skin through the real dispatcher, the real
// file browser and the real message boxes: each step acts on the window on top, one step
// per turn of the message loop. Files are made and read back by gpsbabel where it can.

#include "os/io/FileSystem.h"
#include "render/view/MapUnits.h"
#include "ui/MessageBox.h"
#include "ui/controls/ControlEvent.h"
#include "ui/files/FileBrowser.h"
#include "ui/files/FolderListModel.h"
#include "ui/forms/ComboBox.h"
#include "ui/forms/TextInputField.h"
#include "ui/screen/Dialog.h"

#include "exchange/ExchangeTestSupport.h"
#include "support/ControlFinder.h"
#include "support/ModalPageTest.h"
#include "support/Text.h"
#include "support/Tools.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

namespace exchangeruntest {

using TopStep = std::function<void(ui::Screen& top)>;

class ExchangeRunTest : public test_support::ModalPageTest {
protected:
    static constexpr int32_t topStepMessage = 983;

    void SetUp() override
    {
        test_support::ModalPageTest::SetUp();
        app->onMessageHook = [this](int32_t id, uintptr_t payload) -> int32_t {
            if (id != topStepMessage)
                return 0;
            if (payload == m_run)
                runTopStep();
            return 1;
        };
        std::filesystem::create_directories(root.data("Files"));
    }

    // Runs the call with the steps; a window still open after them is closed and counted
    // as stuck, a step left over as unused.
    void runWith(std::vector<TopStep> steps, const std::function<void()>& call)
    {
        m_steps = std::move(steps);
        m_next = 0;
        stuck = false;
        messages.clear();
        ++m_run;
        app->postMessage(topStepMessage, m_run);
        call();
        unusedSteps = m_steps.size() - m_next;
    }

    void tapCaption(ui::Screen& top, const os::String& caption)
    {
        top.layout(480, 800);
        top.root()->layout();
        ui::Control* control = test_support::findControlByCaption(top.root(), caption);
        ASSERT_NE(control, nullptr) << utf8(caption);
        ASSERT_TRUE(test_support::tapCentre(app->dispatcher(), control)) << utf8(caption);
    }

    // A step that records the box's text and answers it with the caption.
    TopStep answer(const char16_t* caption)
    {
        return [this, caption](ui::Screen& top) {
            auto* box = dynamic_cast<ui::MessageBox*>(&top);
            ASSERT_NE(box, nullptr) << "no message box on top";
            messages.push_back(utf8(box->text()));
            // The box's button is clicked, not tapped: a tap is queued input, which a box
            // shown from inside another box's answer may see before it is laid out.
            top.layout(480, 800);
            ui::Control* button = test_support::findControlByCaption(top.root(), os::String(caption));
            ASSERT_NE(button, nullptr) << utf8(os::String(caption));
            box->onNotify(button, ui::ControlNotification(ui::ControlNotification::clicked, button));
        };
    }

    // A step that picks the file in the browser: the type row (save dialogs), the name and
    // Ok. The path is relative to the data folder; a name to save has no extension.
    TopStep chooseFile(const std::string& relative, int32_t typeIndex = -1)
    {
        return [this, relative, typeIndex](ui::Screen& top) {
            auto* browser = dynamic_cast<files::FileBrowser*>(&top);
            ASSERT_NE(browser, nullptr) << "no file browser on top";
            ++browsersShown;
            if (typeIndex >= 0) {
                browser->typeBox()->setSelectedIndex(typeIndex);
                browser->onNotify(browser->typeBox(), ui::ControlNotification(ui::ComboBox::selectionChangedNotification,
                                                                               browser->typeBox()));
            }
            const os::Path path = device(relative);
            browser->model().setCurrentFolder(path.parentPath());
            browser->reloadList();
            if (browser->nameField()) {
                // The type's extension is added to the typed name.
                browser->nameField()->setText(path.fileName());
            } else {
                browser->model().selectByName(path.fileName());
            }
            browser->updateButtons(false);
            // The replace question runs its own loop inside confirm: it takes the next step.
            nextStepFirst();
            browser->confirm();
        };
    }

    TopStep cancelBrowser()
    {
        return [this](ui::Screen& top) {
            auto* browser = dynamic_cast<files::FileBrowser*>(&top);
            ASSERT_NE(browser, nullptr) << "no file browser on top";
            ++browsersShown;
            browser->cancel();
        };
    }

    static os::Path device(const std::string& relative)
    {
        std::string text = relative;
        for (char& c : text)
            if (c == '/')
                c = '\\';
        return os::Path(os::FileSystem::dataFolder(), wide(text));
    }
    std::string native(const std::string& relative) const { return root.data(relative); }

    // gpsbabel's unicsv reading of the file in the format ("-r" for routes, "-t" tracks).
    static exchangetest::CsvTable gpsbabelRows(const std::string& format, const std::string& file,
                                               const std::string& kind = "")
    {
        return exchangetest::CsvTable(commandOutput("gpsbabel " + kind + " -i " + format + " -f " + quote(file) +
                                                    " -o unicsv,utc=0 -F - 2>/dev/null"));
    }
    // Writes the points (name, latitude, longitude per line) through gpsbabel as the
    // format's file; transform is "" for waypoints, "rte" or "trk".
    int gpsbabelWrite(const std::string& csvLines, const std::string& transform, const std::string& format,
                      const std::string& file)
    {
        const std::string csv = native("Files/points.csv");
        exchangetest::writeAll(csv, "name,lat,lon\n" + csvLines);
        std::string command = "gpsbabel -i unicsv,utc=0 -f " + quote(csv);
        if (!transform.empty())
            command += " -x transform," + transform + "=wpt,del";
        return ::run(command + " -o " + format + " -F " + quote(file) + " 2>/dev/null");
    }

    // A step that opens a window itself (not through a tap) posts the next step first, so
    // that the window's own loop runs it.
    void nextStepFirst()
    {
        m_posted = true;
        app->postMessage(topStepMessage, m_run);
    }

    std::vector<std::string> messages;
    uint32_t browsersShown = 0;
    size_t unusedSteps = 0;
    // The kind of the window left open, for the failure's message.
    std::string stuckWindow;

private:
    void runTopStep()
    {
        auto* top = dynamic_cast<ui::Screen*>(app->topWindow());
        // A window answered by the last step may still be on top while it closes.
        if (!top || top->isClosed())
            return;
        if (m_next >= m_steps.size()) {
            stuck = true;
            stuckWindow = typeid(*top).name();
            if (auto* box = dynamic_cast<ui::MessageBox*>(top))
                stuckWindow += ": " + utf8(box->text());
            if (auto* dialog = dynamic_cast<ui::Dialog*>(top))
                dialog->cancel();
            else
                top->close(0);
            app->postMessage(topStepMessage, m_run);
            return;
        }
        m_posted = false;
        m_steps[m_next++](*top);
        if (!m_posted)
            app->postMessage(topStepMessage, m_run);
    }

    std::vector<TopStep> m_steps;
    size_t m_next = 0;
    bool m_posted = false;
    uintptr_t m_run = 0;
};

inline double degreesOf(int32_t units)
{
    return mapUnitsToDegrees(units);
}

}  // namespace exchangeruntest
