#pragma once

#include "screens/PageContext.h"
#include "gps/GpsReceiverRecord.h"
#include "os/core/OwnedPtr.h"
#include "os/core/Vector.h"
#include "ui/screen/SoftKeyDialog.h"

#include <cstdint>
#include <functional>
#include <memory>

class GpsHub;

namespace os {
class MainThreadTask;
class Progress;
}

namespace ui {
class Label;
}

namespace settings {

class GpsSearchThread;

// Hands a finished search's task to the application thread (message 34 by default).
using GpsTaskPoster = std::function<void(os::MainThreadTask* task)>;

// "GPS settings autodetect": searches the hub's sources on a worker thread, shows the
// outcome and saves the found sources (and the chosen one) when accepted. The dialog never
// goes away under its search: Back, Cancel and destruction cancel the search's progress and
// wait for the thread, and a completion arriving after the dialog has gone does nothing.
class GpsAutodetectDialog : public ui::SoftKeyDialog {
public:
    GpsAutodetectDialog(Settings& settings, GpsHub& hub, bool atStartup, GpsTaskPoster poster = {});
    ~GpsAutodetectDialog() override;

    void onCreate() override;
    void accept() override;
    void cancel() override;

    // Starts the search unless one runs.
    void startSearch();
    bool isSearching() const { return m_thread != nullptr; }
    // The search's outcome on the application thread: bit 0 found, bit 1 cancelled.
    void onSearchFinished(uint32_t flags);

    bool wasFound() const { return m_found; }
    bool wasCancelled() const { return m_cancelled; }
    const GpsReceiverRecord& result() const { return m_result; }
    ui::Label* firstLine() const { return m_firstLine; }
    ui::Label* secondLine() const { return m_secondLine; }
    // The progress of the running search (null when none), for its display's cancel.
    os::Progress* progress() const { return m_progress.get(); }

private:
    void showResult();
    void updateButtons();
    void saveResult(bool setSource);
    void stopSearch();

    Settings& m_settings;
    GpsHub& m_hub;
    GpsTaskPoster m_poster;
    bool m_atStartup;
    bool m_found = false;
    bool m_cancelled = false;
    uint8_t m_cancelFlag = 0;
    GpsReceiverRecord m_result;
    os::Vector<GpsReceiverRecord> m_records;
    std::unique_ptr<GpsSearchThread> m_thread;
    std::unique_ptr<os::Progress> m_progress;
    // The completion's way back to the dialog: emptied when the dialog goes.
    std::shared_ptr<GpsAutodetectDialog*> m_self;
    ui::Label* m_firstLine = nullptr;
    ui::Label* m_secondLine = nullptr;
};

// The description of the found sources joined with ";" (untranslated names).
os::String describeGpsSources(GpsHub& hub, const os::Vector<GpsReceiverRecord>& records);

// Runs the dialog modally; its result (1 Ok, 0 Back or Cancel).
int32_t runGpsAutodetect(const screens::PageContext& page, GpsHub& hub, bool atStartup,
                         GpsTaskPoster poster = {});

}
