#pragma once

#include "ui/screen/Dialog.h"

#include <cstdint>

namespace ui {
class Button;
class Label;
}

// The progress of a download: a status line, what was downloaded and is left, the speed
// and the time left, a message line and up to four buttons (pause, resume, cancel,
// install). It refreshes itself every 500 ms while it is shown. A value of all ones shows
// "-".
class DownloadProgressDialog : public ui::Dialog {
public:
    static constexpr uint64_t unknown = ~uint64_t(0);
    static constexpr uint32_t refreshMs = 500;

    DownloadProgressDialog();
    ~DownloadProgressDialog() override;

    void setStatusText(const os::String& text);
    void setMessage(const os::String& text);
    void setDownloaded(uint64_t bytes);
    void setLeft(uint64_t bytes);
    void setSpeed(uint64_t bytesPerSecond);
    void setRemainingTime(uint64_t seconds);
    // 0 Pause and Cancel; 1 Resume and Cancel; 2 Install update; 3 and 4 as 0 and 1 with
    // the message line.
    void setButtonMode(int32_t mode);

    const os::String& statusText() const;
    const os::String& messageText() const;
    const os::String& downloadedText() const;
    const os::String& leftText() const;
    const os::String& speedText() const;
    const os::String& remainingText() const;
    bool isButtonShown(int32_t index) const;
    bool isMessageShown() const;
    ui::Button* button(int32_t index) const { return index >= 0 && index < 4 ? m_buttons[index] : nullptr; }

    // The speed and time texts the dialog shows.
    static os::String speedTextOf(uint64_t bytesPerSecond);
    static os::String timeTextOf(uint64_t seconds);

    void onCreate() override;
    void onTimer(int32_t id) override;
    void onNotify(ui::Control* sender, const ui::ControlNotification& notification) override;
    // Runs the button's action as a press of it does.
    void press(int32_t index);

protected:
    // Builds the four buttons; called once the dialog's own operations are in effect.
    void createButtons();
    virtual ui::Button* createPauseButton(ui::Control* parent) = 0;
    virtual ui::Button* createResumeButton(ui::Control* parent) = 0;
    virtual ui::Button* createCancelButton(ui::Control* parent) = 0;
    virtual ui::Button* createInstallButton(ui::Control* parent) = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual bool cancelDownload() = 0;
    virtual void install() = 0;
    virtual void refresh() = 0;

private:
    ui::Label* m_status;
    ui::Label* m_values[4];
    ui::Label* m_message;
    ui::Button* m_buttons[4] = {};
    int32_t m_timer = -1;
};
