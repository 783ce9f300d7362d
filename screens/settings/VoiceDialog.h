#pragma once

#include "os/core/OwnedPtr.h"
#include "os/core/String.h"
#include "os/sys/MessageHandler.h"
#include "os/sys/TimerListener.h"
#include "ui/lists/EditableRowPainter.h"
#include "ui/lists/ListModel.h"
#include "ui/screen/SoftKeyDialog.h"

#include <cstdint>
#include <functional>

class ImageCache;
class TextLayout;
class VoicePackDownloadHandle;

namespace ui {
class ListView;
}

namespace settings {

class VoiceDialog;
class VoicePackChoices;

// One row per voice pack, its display name in one line.
class VoicePackListModel : public ui::ListModel {
public:
    VoicePackListModel(ImageCache& cache, VoicePackChoices& packs, const VoiceDialog& dialog);
    ~VoicePackListModel() override;

    int32_t itemCount() const override;
    // The pack's own row picture when the skin has it, else the list's.
    void paintRowBackground(os::Canvas& canvas, gfx::Rect& rect) override;
    void paintRowContent(os::Canvas* canvas, gfx::Rect& rect, bool measureOnly) override;
    int32_t contentHeight() const override;

private:
    VoicePackChoices& m_packs;
    const VoiceDialog& m_dialog;
    os::OwnedPtr<TextLayout> m_layout;
};

// Takes every tap on a row for the dialog; while a sample plays taps do nothing.
class VoicePackRowPainter : public ui::EditableRowPainter {
public:
    VoicePackRowPainter(ImageCache& cache, VoiceDialog& dialog);

    bool onRowPressed(int32_t row, ui::ControlEvent& event) override;
    bool onRowReleased(int32_t row, ui::ControlEvent& event) override;
    bool onRowClicked(int32_t row, ui::ControlEvent& event) override;

    bool playing() const { return m_playing != 0; }
    void setPlaying(bool on) { m_playing = on; }

private:
    VoiceDialog& m_dialog;
    uint8_t m_playing = 0;
};

// "Voice": every pack installed or offered. A tap on an installed pack chooses it and
// plays a sample; one offered is downloaded and installed after a question, with the
// progress overlay (which can cancel it); an installed pack with a newer version offered
// is updated after a question. Ok keeps the list's row as the pack in use, Cancel the one
// in use when the dialog opened.
class VoiceDialog : public ui::SoftKeyDialog {
public:
    static constexpr uint32_t playbackInterval = 200;
    static constexpr uint32_t progressInterval = 500;

    struct Hooks {
        // Null: the program's question and message boxes.
        std::function<bool(const os::String& question)> askYesNo;
        std::function<void(const os::String& text)> showMessage;
    };

    VoiceDialog(VoicePackChoices& packs, int32_t openedIndex, Hooks hooks = {});
    ~VoiceDialog() override;

    void onCreate() override;
    void onShown() override;
    int32_t registerButtons(int32_t position) override;
    void onNotify(ui::Control* sender, const ui::ControlNotification& notification) override;
    void accept() override;
    void cancel() override;
    bool onMessage(int32_t id, uintptr_t payload) override;
    // The playback watch and the install progress.
    void onTick(int32_t timerId);
    // The install's end, under the id the dialog registered.
    void onInstallMessage(int32_t id, uintptr_t result);

    void onRowTapped(int32_t row);
    // The list's row after an accept, else the pack in use when the dialog opened.
    int32_t resultIndex() const;

    ui::ListView* list() const { return m_list; }
    int32_t currentRow() const;
    bool playing() const { return m_painter && m_painter->playing(); }
    bool installing() const { return bool(m_task); }
    int32_t messageId() const { return m_messageId; }

private:
    class InstallMessages : public os::MessageHandler {
    public:
        explicit InstallMessages(VoiceDialog& dialog)
            : m_dialog(dialog)
        {
        }
        int32_t onMessage(int32_t id, uintptr_t payload) override;

    private:
        VoiceDialog& m_dialog;
    };

    class Ticks : public os::TimerListener {
    public:
        explicit Ticks(VoiceDialog& dialog)
            : m_dialog(dialog)
        {
        }
        void onTimer(int32_t timerId) override { m_dialog.onTick(timerId); }

    private:
        VoiceDialog& m_dialog;
    };

    void reloadKeepingRows();
    void watchPlayback();
    void selectAndPlay(int32_t row);
    bool askUpdate(int32_t row, bool selectAfter);
    void startInstall(int32_t row, int32_t previous, bool selectAfter, bool ask);
    void updateProgress();
    void endInstall();
    void setCurrentRow(int32_t row);
    int32_t defaultRow() const;
    bool ask(const os::String& question);
    void tell(const os::String& text);

    VoicePackChoices& m_packs;
    Hooks m_hooks;
    int32_t m_openedIndex;
    int32_t m_previousIndex = -1;
    int32_t m_installingIndex = -1;
    os::String m_installingName;
    ui::ListView* m_list = nullptr;
    VoicePackListModel* m_model = nullptr;
    os::OwnedPtr<VoicePackRowPainter> m_painter;
    uint8_t m_unmuted = 0;
    int32_t m_playbackTimer = -1;
    int32_t m_progressTimer = -1;
    InstallMessages m_messages {*this};
    Ticks m_ticks {*this};
    int32_t m_messageId = 0;
    os::OwnedPtr<VoicePackDownloadHandle> m_task;
    uint32_t m_lastState = 0;
    uint8_t m_cancelled = 0;
    uint8_t m_selectAfter = 0;
    uint8_t m_accepted = 0;
};

}
