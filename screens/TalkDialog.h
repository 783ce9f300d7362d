#pragma once

#include "os/core/String.h"
#include "services/talks/TalkManager.h"
#include "ui/Window.h"

// The conversation with one correspondent: its title "Talk with %ls" with the talk's
// display name, the talk's messages and Send, Attach and Cancel. While it lives it listens
// to the talk manager and to the talk; it refers to the talk and does not own it.
class TalkDialog : public Window, public talks::TalkListener, public talks::TalkManagerListener {
public:
    // manager may be null (no talk manager to listen to).
    TalkDialog(talks::TalkManager* manager, talks::Talk& talk);
    ~TalkDialog() override;
    TalkDialog(const TalkDialog&) = delete;
    TalkDialog& operator=(const TalkDialog&) = delete;

    talks::Talk& talk() const { return m_talk; }
    const os::String& title() const { return m_title; }

    void onTalkChanged(talks::Talk& talk) override;
    void onMessageStatus(int32_t, const talks::FriendsDataRecord&) override {}

private:
    void updateTitle();

    talks::TalkManager* m_manager;
    talks::Talk& m_talk;
    os::String m_title;
};

// Opens the talk with the correspondent of the key: the talk manager's talk, made (and
// named with name when that is not empty) when there is none, shown in a modal TalkDialog
// until it is closed. Returns at once when no talk is found or made.
void openTalkDialog(const os::String& name, const talks::TalkKey& key);
