#pragma once

#include "app/ContentFolders.h"
#include "app/DelayedTasks.h"
#include "screens/talks/TalkDialog.h"
#include "services/talks/MessageStore.h"
#include "services/talks/TalkManager.h"

#include "services/session/NoticePort.h"

#include "os/core/OwnedPtr.h"
#include "os/sys/TimerListener.h"

#include <cstdint>
#include <functional>
#include <map>

class Application;

// What the talk dialog reaches of the map and the place pages: the filtered position, the
// map marker and view, "Select position", the waypoints screen, the address search and
// history pages picking, and the properties page.
class AppTalkPlaces final : public talks::PlacePages {
public:
    explicit AppTalkPlaces(Application& application);
    ~AppTalkPlaces() override;
    AppTalkPlaces(const AppTalkPlaces&) = delete;
    AppTalkPlaces& operator=(const AppTalkPlaces&) = delete;

    bool estimatePosition(gfx::Point& out) override;
    bool markedPoint(gfx::Point& out) override;
    gfx::Point mapCentre() override;
    int32_t mapZoom() override;
    bool canSearchAddresses() override;
    bool selectPosition(const gfx::Point& start, int32_t zoom, gfx::Point& out) override;
    bool selectWaypoint(gfx::Point& out) override;
    bool pickAddress(gfx::Point& out) override;
    bool pickHistoryItem(gfx::Point& out) override;
    void bringMapToFront() override;
    void showPlace(const os::String& name, const os::String& description, const gfx::Point& point) override;

private:
    Application& m_application;
};

// The application's talk manager with what it asks of the application: messages 47, 55
// and 1 to the top window, the voice event "SMS", its delayed saves as timers of the
// application thread and a message box when the talks file cannot be saved. Made after the
// friends service (which may be null), deleted before it; installed as the current talk
// manager while it lives. The message store, when made, goes before the manager.
class AppTalks : public talks::TalkManagerHost, public talks::MessageStoreHost {
public:
    AppTalks(Application& application, friends::FriendsService* service);
    ~AppTalks() override;
    AppTalks(const AppTalks&) = delete;
    AppTalks& operator=(const AppTalks&) = delete;

    talks::TalkManager& manager() { return *m_manager; }

    void postMessage(int32_t id) override;
    void fireSmsVoiceEvent(bool friendsSource) override;
    void runLater(uint32_t milliseconds, std::function<void()> task) override;
    void reportSaveFailure(const os::String& text) override;
    void reportFileProblem(const os::String& text) override;

    // The message store, when the manager has a transport: it imports the old message file
    // of the GPS data folder and is listed among the text-message listeners.
    void createMessageStore();
    talks::MessageStore* messageStore() { return m_store.get(); }
    bool messagesEnabled() override;
    // The address book is not consulted yet: no name.
    os::String contactName(const os::String& number) override;

    // Message 86: the talk dialog of the talk in the value, when it is one of the manager's.
    void openTalk(uintptr_t payload);

private:
    Application& m_application;
    ContentDataFolders m_folders;
    DelayedTasks m_later;
    os::OwnedPtr<talks::TalkManager> m_manager;
    AppTalkPlaces m_places;
    session::ApplicationNoticePort m_port;
    os::OwnedPtr<talks::MessageStore> m_store;
    // At shut-down a failed save is not shown: the old file stays for the next start.
    bool m_closing = false;
};
