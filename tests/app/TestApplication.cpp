/*
 * Turns the calls an application and its windows receive into lines of text, so that a test can
 * compare a whole sequence at once. TestApplication logs its callbacks and passes some of them on
 * to hooks; RecordingWindow writes through record into a log that belongs to the test. Hooks run
 * after the entry is written, so whatever a hook logs comes behind the call that caused it.
 * HostScope puts a fake host in place around such a test.
 */
#include "TestApplication.h"

#include "app/HostServices.h"
#include "gfx/Canvas.h"
#include "os/core/Exception.h"

void TestApplication::onInit()
{
    log.push_back("onInit");
    if (onInitHook)
        onInitHook();
}

int32_t TestApplication::onExit()
{
    log.push_back("onExit");
    return exitResult;
}

int32_t TestApplication::onMessage(int32_t id, uintptr_t payload)
{
    // Only the id is kept, and in messages rather than in log. Without a hook the answer is 0.
    messages.push_back(id);
    return onMessageHook ? onMessageHook(id, payload) : 0;
}

void TestApplication::reportException(const os::Exception& exception)
{
    log.push_back("exception " + utf8(exception.message()));
}

void TestApplication::onInput(int32_t x, int32_t y)
{
    log.push_back("input " + std::to_string(x) + "," + std::to_string(y));
}

void TestApplication::onScreenChanged(const os::ScreenSize& size)
{
    log.push_back("screen " + std::to_string(size.width) + "x" + std::to_string(size.height));
}

void TestApplication::stopTrackRecording()
{
    log.push_back("stopTrackRecording");
    if (stopTrackRecordingHook)
        stopTrackRecordingHook();
}

void RecordingWindow::record(const std::string& what)
{
    // m_log refers to the caller's vector, so windows sharing it show their calls in one common
    // order. The vector must outlive the window.
    m_log.push_back(m_name + "." + what);
}

bool RecordingWindow::closesOnUnwind()
{
    // The one override that writes no entry: it only answers with the constructor's choice.
    return m_closesOnUnwind;
}

void RecordingWindow::onCreate()
{
    record("onCreate");
}

void RecordingWindow::layout(int32_t width, int32_t height)
{
    record("layout " + std::to_string(width) + "x" + std::to_string(height));
}

void RecordingWindow::onShown()
{
    record("onShown");
}

void RecordingWindow::onActivate()
{
    record("onActivate");
}

void RecordingWindow::onDeactivate()
{
    record("onDeactivate");
}

void RecordingWindow::onClose()
{
    record("onClose");
}

bool RecordingWindow::onPointerDown(int32_t x, int32_t y)
{
    record("down " + std::to_string(x) + "," + std::to_string(y));
    // Pointer and multi-touch handlers answer true for any position, even one outside the window.
    return true;
}

bool RecordingWindow::onPointerUp(int32_t x, int32_t y)
{
    record("up " + std::to_string(x) + "," + std::to_string(y));
    return true;
}

bool RecordingWindow::onPointerMove(int32_t x, int32_t y, uint32_t flags)
{
    // The flags follow the position as a plain decimal number, as in "move 10,20 0".
    record("move " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(flags));
    return true;
}

bool RecordingWindow::onMultiTouchBegin(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    record("pinchBegin " + std::to_string(x1) + "," + std::to_string(y1) + "," + std::to_string(x2) + "," +
           std::to_string(y2));
    return true;
}

bool RecordingWindow::onMultiTouchMove(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    record("pinchMove " + std::to_string(x1) + "," + std::to_string(y1) + "," + std::to_string(x2) + "," +
           std::to_string(y2));
    return true;
}

bool RecordingWindow::onMultiTouchEnd(int32_t x, int32_t y)
{
    record("pinchEnd " + std::to_string(x) + "," + std::to_string(y));
    return true;
}

void RecordingWindow::onSoftKeyDown(uint16_t command)
{
    record("softKey " + std::to_string(command));
}

bool RecordingWindow::onCommand(uint16_t command)
{
    record("command " + std::to_string(command));
    // The command is logged whether or not it is taken.
    return takesCommands;
}

bool RecordingWindow::onMessage(int32_t id, uintptr_t payload)
{
    record("message " + std::to_string(id));
    // The entry holds the id alone; a test that needs the payload must take it from messageHook.
    // Without a hook the message counts as not handled.
    return messageHook ? messageHook(id, payload) : false;
}

void RecordingWindow::paint(os::Canvas& canvas)
{
    record("paint");
    canvas.fill(colour);
}

void RecordingWindow::showNotice(const os::String& title, const os::String& text, uint8_t*)
{
    // The cancel pointer is left alone, so the window never cancels a notice.
    record("showNotice " + utf8(title) + "/" + utf8(text));
}

void RecordingWindow::setNoticeProgress(int32_t percent, uint8_t*)
{
    record("noticeProgress " + std::to_string(percent));
}

void RecordingWindow::setNoticeText(const os::String& title)
{
    record("noticeText " + utf8(title));
}

void RecordingWindow::hideNotice()
{
    record("hideNotice");
}

HostScope::HostScope(FakeHost& host)
{
    HostServices::instance().setHost(host.object());
}

HostScope::~HostScope()
{
    // Clears the host whichever one is set. Scopes therefore do not nest: the end of an inner one
    // leaves no host, not the outer one's.
    HostServices::instance().setHost(nullptr);
}
